/*
 * Tests culling groups, which keep one state byte per sphere and report changes to an event sink.
 * ProcessCamera takes planes and a camera id, works out visibility and distance bands, and sends
 * the changes of that camera's groups in two calls per group, first the visible spheres and then
 * the others. The fixture installs a sink that stores the calls in a shared list, which SetUp
 * empties. Groups built by its helper are destroyed in TearDown, so a test that destroys one
 * itself must also take it off the fixture's list.
 */
#include "Runtime/Graphics/Tests/RenderServicesTestSupport.h"

#include <random>
#include <thread>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Graphics/CullingGroup.h"

namespace
{
struct SentEvents
{
    CullingGroup* group;
    std::vector<CullingGroupEvent> events;
};
// The sink is installed as a plain function and cannot carry a pointer to the fixture, so the list
// lives outside it.
std::vector<SentEvents> s_Sent;
void RecordEvents(CullingGroup& group, const CullingGroupEvent* events, int count)
{
    // The events are copied, so the tests can read them after ProcessCamera has returned. A call
    // with count 0 still adds an entry: the size of the list counts calls, not events.
    s_Sent.push_back(SentEvents{&group, std::vector<CullingGroupEvent>(events, events + count)});
}

// The half-space x >= 0.
const CullingGroupPlane kRightHalf[1] = {{Vector3f(1, 0, 0), 0.0f}};

class CullingGroupTest : public RenderServicesTest
{
protected:
    void SetUp() override
    {
        RenderServicesTest::SetUp();
        s_Sent.clear();
        SetCullingGroupEventSink(&RecordEvents);
    }
    void TearDown() override
    {
        for (CullingGroup* g : m_Groups)
            CullingGroup::Destroy(g);
        // Groups handed over by a finalizer wait here if no camera was processed afterwards; they
        // are not in m_Groups, so the loop above does not reach them.
        GetCullingGroupManager().DestroyPendingGroups();
        SetCullingGroupEventSink(nullptr);
        RenderServicesTest::TearDown();
    }
    CullingGroup* Make(int camera, std::initializer_list<CullingGroupSphere> spheres)
    {
        CullingGroup* g = CullingGroup::Create();
        g->targetCameraId = camera;
        std::vector<CullingGroupSphere> list(spheres);
        g->SetSpheres(list.data(), list.size());
        GetCullingGroupManager().Add(g);
        m_Groups.push_back(g);
        return g;
    }
    std::vector<CullingGroup*> m_Groups;
};

TEST_F(CullingGroupTest, VisibilityChangesAreSentInTwoPasses)
{
    CullingGroup* g = Make(7, {{5, 0, 0, 1}, {-5, 0, 0, 1}, {-0.5f, 0, 0, 1}});
    GetCullingGroupManager().ProcessCamera(kRightHalf, 1, 7);
    // Bit 7 means visible and the low bits hold the band. A sphere is in view while its distance
    // to the plane is at least -radius: 5 and -0.5 pass with radius 1, -5 does not.
    EXPECT_EQ(0x80, g->states[0]);
    EXPECT_EQ(0x00, g->states[1]);
    EXPECT_EQ(0x80, g->states[2]);  // touches the plane
    ASSERT_EQ(2u, s_Sent.size());
    // Spheres 0 and 2 changed from 0 to 0x80. Sphere 1 was 0 and stays 0, so it gives no event.
    ASSERT_EQ(2u, s_Sent[0].events.size());
    EXPECT_EQ(0, s_Sent[0].events[0].index);
    EXPECT_EQ(0, s_Sent[0].events[0].previousState);
    EXPECT_EQ(0x80, s_Sent[0].events[0].currentState);
    EXPECT_TRUE(s_Sent[1].events.empty());  // the second pass still calls, with 0 events

    // Sphere 0 leaves the view: not visible, so it comes in the second pass.
    g->spheres[0].x = -5;
    s_Sent.clear();
    GetCullingGroupManager().ProcessCamera(kRightHalf, 1, 7);
    ASSERT_EQ(2u, s_Sent.size());
    EXPECT_TRUE(s_Sent[0].events.empty());
    ASSERT_EQ(1u, s_Sent[1].events.size());
    EXPECT_EQ(0x80, s_Sent[1].events[0].previousState);
    EXPECT_EQ(0x00, s_Sent[1].events[0].currentState);
}

TEST_F(CullingGroupTest, DistanceBandsAndTheLastBand)
{
    // Bands by squared distance minus squared radius: thresholds 4 and 100.
    CullingGroup* g = Make(1, {{1, 0, 0, 0}, {5, 0, 0, 0}, {20, 0, 0, 0}});
    g->bandDistances = {4.0f, 100.0f};
    GetCullingGroupManager().ProcessCamera(kRightHalf, 1, 1);
    // The squared distances are 1, 25 and 400, and the band is the number of thresholds exceeded:
    // 0, 1 and 2.
    EXPECT_EQ(0x80 | 0, g->states[0]);
    EXPECT_EQ(0x80 | 1, g->states[1]);
    EXPECT_EQ(2, g->states[2]);  // beyond the last band: reported invisible although in view

    g->keepBeyondLastBand = true;
    GetCullingGroupManager().ProcessCamera(kRightHalf, 1, 1);
    EXPECT_EQ(0x80 | 2, g->states[2]);
}

TEST_F(CullingGroupTest, GroupsOfOtherCamerasGetTheirEventsFromTheirOwnCamera)
{
    CullingGroup* mine = Make(1, {{5, 0, 0, 1}});
    CullingGroup* other = Make(2, {{5, 0, 0, 1}});
    other->bandDistances = {1000.0f};
    GetCullingGroupManager().ProcessCamera(kRightHalf, 1, 1);
    // The band is 0 because 5 x 5 - 1 = 24 is below 1000. The sphere is in front of the plane, so
    // bit 7 would be set if this camera counted for the group.
    EXPECT_EQ(0x00, other->states[0]);  // bands computed, no visibility
    for (const SentEvents& s : s_Sent)
        EXPECT_EQ(mine, s.group);
    s_Sent.clear();
    GetCullingGroupManager().ProcessCamera(kRightHalf, 1, 2);
    ASSERT_EQ(2u, s_Sent.size());
    EXPECT_EQ(other, s_Sent[0].group);
    // The state is still 0 when camera 2 comes, so becoming visible is a change and is reported
    // now.
    EXPECT_EQ(1u, s_Sent[0].events.size());
}

TEST_F(CullingGroupTest, StatesAreTheSameWithAnyWorkerCount)
{
    std::mt19937 random(42);
    std::uniform_real_distribution<float> pos(-100.0f, 100.0f);
    // The spheres are made once, outside the loop, so each worker count gets the same input.
    std::vector<CullingGroupSphere> spheres(10000);
    for (CullingGroupSphere& s : spheres)
        s = CullingGroupSphere{pos(random), pos(random), pos(random), std::abs(pos(random)) * 0.05f};
    const CullingGroupPlane box[2] = {{Vector3f(1, 0, 0), 30.0f}, {Vector3f(0, -1, 0), 40.0f}};
    std::vector<uint8_t> reference;
    for (int workers : {0, 1, 4})
    {
        JobScheduler::Create(workers);
        // Group a has bands and group b has none, so both ways of computing a state are covered;
        // together they take the 10000 spheres in order.
        CullingGroup* a = Make(3, {});
        a->SetSpheres(spheres.data(), 6000);
        a->bandDistances = {100.0f, 2500.0f, 6400.0f};
        CullingGroup* b = Make(3, {});
        b->SetSpheres(spheres.data() + 6000, 4000);
        GetCullingGroupManager().ProcessCamera(box, 2, 3);
        JobScheduler::Destroy();
        std::vector<uint8_t> states = a->states;
        states.insert(states.end(), b->states.begin(), b->states.end());
        if (reference.empty())
        {
            reference = states;
            // Brute force against the planes and thresholds.
            for (size_t i = 0; i < spheres.size(); ++i)
            {
                const CullingGroupSphere& s = spheres[i];
                bool visible = s.x + 30.0f >= -s.radius && -s.y + 40.0f >= -s.radius;
                int band = 0;
                if (i < 6000)
                {
                    // Squares are subtracted, not lengths: distance 11 with radius 5 gives 121 -
                    // 25 = 96, which is still band 0.
                    const float q = s.x * s.x + s.y * s.y + s.z * s.z - s.radius * s.radius;
                    band = (q > 100.0f) + (q > 2500.0f) + (q > 6400.0f);
                    visible = visible && band < 3;
                }
                ASSERT_EQ(uint8_t((visible ? 0x80 : 0) | band), states[i]) << i;
            }
        }
        else
            EXPECT_EQ(reference, states) << workers << " workers";
        CullingGroup::Destroy(a);
        CullingGroup::Destroy(b);
        // Both groups are gone, so their pointers must leave the list or TearDown would destroy
        // them again. If an assertion above ends the test early, they are still listed and
        // TearDown destroys them.
        m_Groups.resize(m_Groups.size() - 2);
    }
}

TEST_F(CullingGroupTest, FinalizedGroupsAreDestroyedOnTheMainThreadBeforeCulling)
{
    CullingGroup* keep = Make(1, {{5, 0, 0, 1}});
    // Created without the helper, so that m_Groups does not hold a pointer that ProcessCamera will
    // destroy.
    CullingGroup* finalized = CullingGroup::Create();
    finalized->targetCameraId = 1;
    const CullingGroupSphere s{5, 0, 0, 1};
    finalized->SetSpheres(&s, 1);
    GetCullingGroupManager().Add(finalized);
    EXPECT_EQ(2u, GetCullingGroupManager().GetCount());

    std::thread finalizer([&] { CullingGroup::FinalizerFailure(finalized); });
    finalizer.join();
    EXPECT_EQ(1, LogCount("Culling group was not disposed."));
    EXPECT_EQ(2u, GetCullingGroupManager().GetCount());  // still registered until the main thread acts

    GetCullingGroupManager().ProcessCamera(kRightHalf, 1, 1);
    EXPECT_EQ(1u, GetCullingGroupManager().GetCount());
    EXPECT_EQ(0, keep->listIndex);
    // The finalized group has the same camera and a sphere in view, so it would have sent events
    // had it been culled before it was destroyed.
    for (const SentEvents& sent : s_Sent)
        EXPECT_EQ(keep, sent.group);
}
} // namespace
