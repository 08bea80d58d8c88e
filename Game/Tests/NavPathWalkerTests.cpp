// The path walker over an agent whose engine calls are stand-ins: the pairs it walks, a lone
// last point, waiting for a pending path and for arrival, and the stop at the end.
#include <string>
#include <vector>

#include "Game/Components/NavPathWalker.h"
#include "Game/GameRegistration.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixInternalCalls.h"

using namespace Game;
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace
{
// A scripted agent: a new destination is pending for one query, then the remaining distance
// falls by one a query from 2 to 0.
struct ScriptedAgent
{
    std::vector<std::string> actions;
    int pendingQueries = 0;
    float remaining = 0;
};
ScriptedAgent s_Agent;

std::string Name(const ZE::Vector3* v) { return std::to_string(static_cast<int>(v->x)); }
int32_t Warp(RtObject*, ZE::Vector3* v)
{
    s_Agent.actions.push_back("warp " + Name(v));
    return 1;
}
int32_t SetDestination(RtObject*, ZE::Vector3* v)
{
    s_Agent.actions.push_back("to " + Name(v));
    s_Agent.pendingQueries = 1;
    s_Agent.remaining = 2;
    return 1;
}
int32_t PathPending(RtObject*) { return s_Agent.pendingQueries-- > 0 ? 1 : 0; }
float Remaining(RtObject*)
{
    const float r = s_Agent.remaining;
    if (s_Agent.remaining > 0)
        s_Agent.remaining -= 1;
    return r;
}
float Stopping(RtObject*) { return 0; }
int32_t Status(RtObject*) { return 0; }
void Stop(RtObject*) { s_Agent.actions.push_back("stop"); }

class NavPathWalkerTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        const std::pair<const char*, const void*> calls[] = {
            {"ZavelEngine.NavMeshAgent::INTERNAL_CALL_Warp", reinterpret_cast<const void*>(&Warp)},
            {"ZavelEngine.NavMeshAgent::INTERNAL_CALL_SetDestination", reinterpret_cast<const void*>(&SetDestination)},
            {"ZavelEngine.NavMeshAgent::get_pathPending", reinterpret_cast<const void*>(&PathPending)},
            {"ZavelEngine.NavMeshAgent::get_remainingDistance", reinterpret_cast<const void*>(&Remaining)},
            {"ZavelEngine.NavMeshAgent::get_stoppingDistance", reinterpret_cast<const void*>(&Stopping)},
            {"ZavelEngine.NavMeshAgent::get_pathStatus", reinterpret_cast<const void*>(&Status)},
            {"ZavelEngine.NavMeshAgent::StopInternal", reinterpret_cast<const void*>(&Stop)},
        };
        for (const auto& [name, fn] : calls)
            Vantix::AddInternalCall(name, fn);
        s_Agent = ScriptedAgent();
    }
};

TEST_F(NavPathWalkerTest, WalksThePairsAndOnlyPlacesTheAgentOnALoneLastPoint)
{
    struct Case
    {
        int points;
        std::vector<std::string> actions;
        int steps; // MoveNext calls that answered true
    };
    // Each leg: the end-of-frame wait, one frame pending, then frames until the remaining
    // distance seen before the frame is 0 (2, 1, 0 over three queries).
    const Case cases[] = {
        {0, {"stop"}, 0},
        {1, {"warp 0", "stop"}, 0},
        {2, {"warp 0", "to 1", "stop"}, 4},
        {3, {"warp 0", "to 1", "warp 2", "stop"}, 4},
        {4, {"warp 0", "to 1", "warp 2", "to 3", "stop"}, 8},
    };
    for (const Case& c : cases)
    {
        s_Agent = ScriptedAgent();
        Vantix::ArrayRef<ZE::Vector3> points = System::Array<ZE::Vector3>::New(c.points);
        for (int i = 0; i < c.points; ++i)
            (*points)[i] = ZE::Vector3(static_cast<float>(i), 0, 0);
        Ref<Vantix::Iterator> walk = NavPathWalker::Walk(Vantix::New<ZE::NavMeshAgent>(), points);
        int steps = 0;
        while (steps < 100 && walk->MoveNext())
            ++steps;
        EXPECT_EQ(s_Agent.actions, c.actions) << c.points << " points";
        EXPECT_EQ(steps, c.steps) << c.points << " points";
    }
}

TEST(NavPathWalkerArrival, NeedsACompletePathWithinTheStoppingDistance)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(NavPathWalker::HasArrived(0.5f, 0.5f, 0));
    EXPECT_TRUE(NavPathWalker::HasArrived(0.0f, 0.5f, 0));
    EXPECT_FALSE(NavPathWalker::HasArrived(0.51f, 0.5f, 0));
    EXPECT_FALSE(NavPathWalker::HasArrived(0.0f, 0.5f, 1)); // partial path
    EXPECT_FALSE(NavPathWalker::HasArrived(inf, inf, 0));   // distance not known yet
}
} // namespace
