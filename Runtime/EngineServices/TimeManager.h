// TimeManager (5, manager slot 7): the one owner of game time. Once a frame it turns the
// platform clock (GetTimeSinceStartup) into a scaled, clamped step of the dynamic clock; the
// fixed-step loop advances the fixed clock behind it; readers see the active clock, a copy of
// whichever of the two is current. Main thread only.
//
// Precision: clock times, zero times and offsets are 64-bit; the scale, steps and deltas are
// 32-bit, and a product of the scale and a step is widened before it is added to a clock.
#pragma once

#include <cstdint>

#include "Runtime/Objects/GameManager.h"

struct TimeClock
{
    double currentTime = 0.0;
    double previousTime = 0.0;
    float deltaTime = 0.0f;
    float smoothDeltaTime = 0.0f;
    float smoothingWeight = 0.0f; // dynamic clock only
    float inverseDeltaTime = 0.0f;
};

class TimeManager : public GlobalGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(TimeManager, GlobalGameManager, 5)
public:
    static constexpr float kDefaultFixedTimestep = 0.02f;
    static constexpr float kDefaultMaximumTimestep = 1.0f / 3.0f; // 0.33333334
    static constexpr float kMinimumFixedTimestep = 0.0001f;
    static constexpr float kMaximumFixedTimestep = 10.0f;
    static constexpr float kMaximumTimeScale = 100.0f;

    explicit TimeManager(MemLabelId label);

    void PostLoadActivate(int mode) override;
    void CheckConsistency() override;
    void SetDefaultValues() override;

    virtual void Update();
    bool StepFixedTime();
    void ResetTime(bool playing);
    void SetTimeScale(float scale);
    void SetFixedDeltaTime(float seconds);
    void SetMaximumDeltaTime(float seconds);
    void DidFinishLoadingLevel();
    void NotifyPauseChanged() { m_FirstFrameAfterReset = true; }
    double GetRealtimeSinceStartup() const;

    // The active clock.
    double GetCurTime() const { return m_ActiveTime.currentTime; }
    float GetDeltaTime() const { return m_ActiveTime.deltaTime; }
    float GetSmoothDeltaTime() const { return m_ActiveTime.smoothDeltaTime; }
    float GetInvDeltaTime() const { return m_ActiveTime.inverseDeltaTime; }
    double GetTimeSinceLevelLoad() const { return m_ActiveTime.currentTime + m_LevelLoadOffset; }
    // The other two.
    const TimeClock& GetFixedClock() const { return m_FixedTime; }
    const TimeClock& GetDynamicClock() const { return m_DynamicTime; }
    double GetFixedTime() const { return m_FixedTime.currentTime; }
    float GetFixedDeltaTime() const { return m_FixedTime.deltaTime; }
    float GetMaximumDeltaTime() const { return m_MaximumTimestep; }
    float GetTimeScale() const { return m_TimeScale; }
    int GetFrameCount() const { return m_FrameCount; }
    int GetRenderFrameCount() const { return m_RenderFrameCount; }
    double GetUnscaledTime() const { return m_UnscaledTime; }
    double GetUnscaledDeltaTime() const { return m_UnscaledDeltaTime; }
    bool IsUsingFixedTimeStep() const { return m_ActiveIsFixed; }

    // Written by the player loop before every update; the time manager itself does not use it.
    void SetFrameRateHint(int hint) { m_FrameRateHint = hint; }
    int GetFrameRateHint() const { return m_FrameRateHint; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_FixedTime.deltaTime, "Fixed Timestep", 0x800);
        transfer.Transfer(m_MaximumTimestep, "Maximum Allowed Timestep", 0x800);
        transfer.Transfer(m_TimeScale, "m_TimeScale", 0x800);
    }

private:
    void ActivateDynamic() { m_ActiveTime = m_DynamicTime; m_ActiveIsFixed = false; }

    TimeClock m_FixedTime;
    TimeClock m_DynamicTime;
    TimeClock m_ActiveTime;
    bool m_FirstFrame = true;
    bool m_FirstFrameAfterReset = true;
    bool m_FirstFixedStep = true;
    bool m_ActiveIsFixed = false;
    int32_t m_FrameCount = 0;
    int32_t m_RenderFrameCount = 0;
    double m_ZeroTime = 0.0;
    double m_RealZeroTime = 0.0;
    double m_LevelLoadOffset = 0.0;
    double m_UnscaledTime = 0.0;
    double m_UnscaledDeltaTime = 0.0;
    float m_TimeScale = 1.0f;
    float m_MaximumTimestep = kDefaultMaximumTimestep;
    int32_t m_FrameRateHint = -1;
};

// Manager slot 7; null when no time manager was loaded or made.
TimeManager* GetTimeManagerPtr();
TimeManager& GetTimeManager();

// Points the delayed calls and the 3D physics at the time manager's clocks (start-up), and back
// at their own stand-ins (shutdown).
void InstallTimeManagerClocks();
void RemoveTimeManagerClocks();
