// Walks a navigation agent along a list of points taken two at a time: the agent is placed on
// the first point of each pair and sent to the second, and the next pair starts once it has
// arrived. A lone last point (an odd count) only places the agent there. Stops the agent at the
// end. Main thread only; the engine steps it once a frame.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine/Navigation/Navigation.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixCoroutine.h"

namespace Game
{
struct NavPathWalker
{
    // What counts as arrived: within the stopping distance of a complete path.
    static bool HasArrived(float remaining, float stoppingDistance, int32_t pathStatus);
    static Vantix::Ref<Vantix::Iterator> Walk(Vantix::Ref<ZavelEngine::NavMeshAgent> agent,
                                              Vantix::ArrayRef<ZavelEngine::Vector3> points);
};
} // namespace Game
