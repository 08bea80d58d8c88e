// The time manager's three clocks driven by a manual platform clock.
#include "Runtime/Player/Tests/CoreTestSupport.h"

#include <cmath>
#include <limits>

#include "Runtime/EngineServices/PlayerClock.h"
#include "Runtime/EngineServices/TimeManager.h"

namespace
{
class TimeManagerTest : public PlayerCoreTest
{
protected:
    // One frame: the clock moves, the dynamic clock updates, the fixed loop runs; returns the
    // number of fixed steps.
    int Frame(TimeManager& t, double seconds)
    {
        AdvanceClock(seconds);
        t.Update();
        int steps = 0;
        // StepFixedTime has to be called until it returns false: that last call puts the manager
        // back on the dynamic clock.
        while (t.StepFixedTime())
            ++steps;
        return steps;
    }
};
}

TEST_F(TimeManagerTest, AfterAResetTheFirstFrameHoldsTheSecondTakesANominalStepThenMeasuredTime)
{
    TimeManager& t = InstallTimeManager();
    EXPECT_EQ(t.GetDeltaTime(), 0.02f); // the reset's nominal delta
    AdvanceClock(0.5);
    t.Update();
    // The first frame is counted and unscaled time moves by the full 0.5 s, but game time stays at
    // 0.
    EXPECT_EQ(t.GetCurTime(), 0.0);
    EXPECT_EQ(t.GetFrameCount(), 1);
    EXPECT_EQ(t.GetRenderFrameCount(), 1);
    EXPECT_DOUBLE_EQ(t.GetUnscaledTime(), 0.5);

    t.SetTimeScale(2.0f);
    AdvanceClock(0.5);
    t.Update();
    // The measured 0.5 s is replaced by the nominal 0.02 s, then scaled by 2, giving 0.04.
    EXPECT_EQ(t.GetCurTime(), (double)(2.0f * 0.02f));
    EXPECT_EQ(t.GetSmoothDeltaTime(), t.GetDeltaTime()); // the filter restarts from the delta

    // From now on measured time, scaled: 0.1 s at scale 2.
    AdvanceClock(0.1);
    t.Update();
    EXPECT_NEAR(t.GetCurTime(), 0.04 + 0.2, 1e-6);
    EXPECT_EQ(t.GetFrameCount(), 3);
}

TEST_F(TimeManagerTest, AtScaleOneGameTimeFollowsRealTimeWithoutDrift)
{
    TimeManager& t = InstallTimeManager();
    // Two empty frames use up the held and the nominal frame, so measured time starts with the
    // next one. Other tests here open the same way.
    Frame(t, 0.0);
    Frame(t, 0.0);
    const double base = t.GetCurTime();
    const double clockAtBase = ManualTimeSinceStartup();
    for (int i = 0; i < 10000; ++i)
        Frame(t, 1.0 / 60.0);
    // The comparison is exact on purpose: adding up 10000 rounded float deltas would be expected
    // to drift away from the clock.
    EXPECT_EQ(t.GetCurTime() - base, ManualTimeSinceStartup() - clockAtBase);
}

TEST_F(TimeManagerTest, ALongFrameIsClampedAndBoundsTheFixedSteps)
{
    TimeManager& t = InstallTimeManager();
    Frame(t, 0.0);
    Frame(t, 0.0);
    const double before = t.GetCurTime();
    // The 2 s are cut to a third of a second, and 0.3333 / 0.02 is about 16.7, hence 16 or 17
    // steps depending on the remainder carried in. Without the limit there would be about 100.
    const int steps = Frame(t, 2.0);
    EXPECT_EQ(t.GetCurTime() - before, (double)0.33333334f);
    EXPECT_LE(steps, 17);
    EXPECT_GE(steps, 16);
    EXPECT_FALSE(t.IsUsingFixedTimeStep()); // the loop ends on the dynamic clock
}

TEST_F(TimeManagerTest, ScaleZeroStopsGameTimeButNotTheCounters)
{
    TimeManager& t = InstallTimeManager();
    t.SetTimeScale(0.0f);
    EXPECT_EQ(Frame(t, 0.1), 1); // the first fixed step after a reset always runs, at time 0
    EXPECT_EQ(t.GetFixedTime(), 0.0);
    int steps = 0;
    for (int i = 0; i < 20; ++i)
        steps += Frame(t, 0.1);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(t.GetCurTime(), 0.0);
    EXPECT_EQ(t.GetDeltaTime(), 0.0f);
    // A delta of 0 has no inverse; the manager gives 1 rather than infinity.
    EXPECT_EQ(t.GetInvDeltaTime(), 1.0f);
    // One frame before the loop and 20 in it make 21, and 21 * 0.1 s gives the 2.1 s of the
    // real-time clocks below.
    EXPECT_EQ(t.GetFrameCount(), 21);
    EXPECT_NEAR(t.GetUnscaledTime(), 2.1, 1e-9);
    EXPECT_NEAR(t.GetRealtimeSinceStartup(), 2.1, 1e-9);
}

TEST_F(TimeManagerTest, UpdatesInTheSameInstantStillAdvanceAtANonZeroScale)
{
    TimeManager& t = InstallTimeManager();
    Frame(t, 0.0);
    Frame(t, 0.0);
    const double before = t.GetCurTime();
    t.Update();
    // The clock has not moved, yet the delta is raised to a small minimum so that it is not 0
    // while the scale is above 0.
    EXPECT_EQ(t.GetCurTime() - before, (double)1e-5f);
    EXPECT_GT(t.GetDeltaTime(), 0.0f);
}

TEST_F(TimeManagerTest, TimeScaleRangeIsCheckedAndFixedStepsAreClamped)
{
    TimeManager& t = InstallTimeManager();
    CoreLogCapture log;
    struct Case { float scale; bool accepted; };
    for (Case c : {Case{100.0f, true}, Case{100.0001f, false}, Case{-0.0001f, false},
                   Case{std::numeric_limits<float>::quiet_NaN(), false}, Case{0.0f, true}})
    {
        // Setting 3 before each case makes a refusal visible: the old scale stays. Both limits, 0
        // and 100, are accepted, while NaN is refused like a value out of range, so three of the
        // five cases log the message.
        t.SetTimeScale(3.0f);
        t.SetTimeScale(c.scale);
        EXPECT_EQ(t.GetTimeScale(), c.accepted ? c.scale : 3.0f) << c.scale;
    }
    EXPECT_EQ(log.Count("Time.timeScale is out of range. Needs to be between 0 and 100."), 3);

    struct Step { float set, stored; };
    // Unlike the scale, a fixed step out of range is not refused but moved to the nearest limit,
    // 0.0001 or 10, and the inverse follows the stored value rather than the one passed in.
    for (Step s : {Step{0.0f, 0.0001f}, Step{20.0f, 10.0f}, Step{0.05f, 0.05f}})
    {
        t.SetFixedDeltaTime(s.set);
        EXPECT_EQ(t.GetFixedDeltaTime(), s.stored);
        EXPECT_EQ(t.GetFixedClock().inverseDeltaTime, 1.0f / s.stored);
    }
    t.SetFixedDeltaTime(0.02f);
    t.SetMaximumDeltaTime(1.0f / 3.0f);
    // The maximum delta may not be smaller than the fixed step, so raising the step from 0.02 to
    // 0.5 pulls the maximum up from a third to 0.5.
    t.SetFixedDeltaTime(0.5f);
    EXPECT_EQ(t.GetMaximumDeltaTime(), 0.5f);
}

TEST_F(TimeManagerTest, ASceneLoadNeverAddsItsDurationToGameTime)
{
    TimeManager& t = InstallTimeManager();
    for (int i = 0; i < 5; ++i)
        Frame(t, 0.1);
    t.DidFinishLoadingLevel();
    const double before = t.GetCurTime();
    // The frame after a load is held like the first one after a reset, and the next takes the
    // nominal 0.02 s although 0.1 s passed.
    Frame(t, 7.0); // the load took 7 s
    EXPECT_EQ(t.GetCurTime(), before);
    EXPECT_EQ(t.GetTimeSinceLevelLoad(), 0.0);
    Frame(t, 0.1);
    EXPECT_EQ(t.GetTimeSinceLevelLoad(), (double)0.02f);
}

TEST_F(TimeManagerTest, FirstFixedStepAfterAResetRunsAtTimeZero)
{
    TimeManager& t = InstallTimeManager();
    // One millisecond is far less than a 0.02 s step, so the step below runs only because it is
    // the first after the reset.
    AdvanceClock(0.001);
    t.Update();
    ASSERT_TRUE(t.StepFixedTime());
    // During a fixed step the general getters read the fixed clock, which is why the delta is the
    // fixed 0.02.
    EXPECT_EQ(t.GetCurTime(), 0.0);
    EXPECT_EQ(t.GetDeltaTime(), 0.02f);
    EXPECT_TRUE(t.IsUsingFixedTimeStep());
    EXPECT_FALSE(t.StepFixedTime());
}

TEST_F(TimeManagerTest, StoredSettingsAreReadInOrderAndClampedAfterLoad)
{
    // "Fixed Timestep", "Maximum Allowed Timestep", "m_TimeScale": three little-endian floats.
    Bytes b;
    // The step of 20 is cut to 10, and the maximum of 0.25 is then raised to 10 to match it. Three
    // floats make the 12 bytes consumed.
    b.F32(20.0f).F32(0.25f).F32(0.5f);
    TimeManager* t = Make<TimeManager>();
    EXPECT_EQ(ReadStreamBody(*t, b.data), 12u);
    t->CheckConsistency();
    t->PostLoadActivate(0);
    EXPECT_EQ(t->GetFixedDeltaTime(), 10.0f);
    EXPECT_EQ(t->GetMaximumDeltaTime(), 10.0f);
    EXPECT_EQ(t->GetTimeScale(), 0.5f);
    EXPECT_EQ(t->GetFixedClock().inverseDeltaTime, 0.1f);

    Bytes cut;
    // Only 4 of the 12 bytes are present.
    cut.F32(0.02f);
    TimeManager* u = Make<TimeManager>();
    EXPECT_EQ(ReadStreamBody(*u, cut.data), 0u); // a short body is an error, not a read past the end
}
