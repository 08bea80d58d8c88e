/*
 * Walk is a coroutine that waits twice per pair of points, first for the path to be computed and
 * then for HasArrived to accept the agent's state.
 */
#include "Game/Components/NavPathWalker.h"

#include <cmath>
#include <limits>

namespace Game
{
bool NavPathWalker::HasArrived(float remaining, float stoppingDistance, int32_t pathStatus)
{
    // The smallest positive single: in effect remaining <= stopping distance.
    return !std::isinf(remaining) && remaining - stoppingDistance <= std::numeric_limits<float>::denorm_min() && pathStatus == 0;
}

Vantix::Ref<Vantix::Iterator> NavPathWalker::Walk(Vantix::Ref<ZavelEngine::NavMeshAgent> agent, Vantix::ArrayRef<ZavelEngine::Vector3> points)
{
    int32_t leg = 0;
    // Five points give the legs 0 to 1 and 2 to 3, then a warp to point 4 and the break. An empty
    // list goes straight to Stop.
    while (leg < points->Length())
    {
        agent->Warp((*points)[leg]);
        ++leg;
        if (leg >= points->Length())
            break; // a lone last point has nowhere to walk to
        agent->SetDestination((*points)[leg]);
        co_yield Vantix::New<ZavelEngine::WaitForEndOfFrame>();
        while (agent->get_pathPending())
            co_yield nullptr;
        float remaining = agent->get_remainingDistance();
        while (!HasArrived(remaining, agent->get_stoppingDistance(), agent->get_pathStatus()))
        {
            remaining = agent->get_remainingDistance();
            co_yield nullptr;
        }
        ++leg;
    }
    agent->Stop();
}
} // namespace Game
