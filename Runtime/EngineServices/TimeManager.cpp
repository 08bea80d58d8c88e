/*
 * Keeps a dynamic clock that follows real time frame by frame and a fixed clock that catches up
 * with it in equal steps. Update moves the dynamic clock; StepFixedTime then moves the fixed one
 * until it would overtake, and the clock that advanced last becomes the active one. Resets and
 * level loads set first-frame flags that keep the time spent loading out of game time. The free
 * functions at the end look the manager up in its registry slot and serve its times to delayed
 * calls and physics.
 */
#include "Runtime/EngineServices/TimeManager.h"

#include <cmath>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Physics/PhysicsTime.h"
#include "Runtime/EngineServices/PlayerClock.h"

ZAVEL_IMPLEMENT_CLASS(TimeManager)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(TimeManager)

namespace
{
// 1e-5 as the single-precision value the comparisons use.
const float kMinimumStep = 1e-5f;

float ClampFixedTimestep(float d)
{
    if (!(d >= TimeManager::kMinimumFixedTimestep)) // NaN clamps low too
        return TimeManager::kMinimumFixedTimestep;
    return d > TimeManager::kMaximumFixedTimestep ? TimeManager::kMaximumFixedTimestep : d;
}
}

TimeManager::TimeManager(MemLabelId label) : GlobalGameManager(label)
{
    // Must come before ResetTime, which divides by this step.
    m_FixedTime.deltaTime = kDefaultFixedTimestep;
    ResetTime(GetRuntimeModeFlag() != 0);
}

void TimeManager::SetDefaultValues()
{
    m_FixedTime.deltaTime = kDefaultFixedTimestep;
    m_TimeScale = 1.0f;
    m_MaximumTimestep = kDefaultMaximumTimestep;
}

void TimeManager::CheckConsistency()
{
    // The fixed step is clamped first because the maximum is then compared with it. A maximum
    // below the step, or NaN, is raised to the step.
    m_FixedTime.deltaTime = ClampFixedTimestep(m_FixedTime.deltaTime);
    if (m_MaximumTimestep < m_FixedTime.deltaTime || std::isnan(m_MaximumTimestep))
        m_MaximumTimestep = m_FixedTime.deltaTime;
}

void TimeManager::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // Only the step itself is taken as given; the values that depend on it are rebuilt from it.
    // The step must not be zero here.
    m_FixedTime.inverseDeltaTime = 1.0f / m_FixedTime.deltaTime;
    m_FixedTime.smoothDeltaTime = m_FixedTime.deltaTime;
}

void TimeManager::ResetTime(bool playing)
{
    m_FixedTime.currentTime = m_FixedTime.previousTime = 0.0;
    m_DynamicTime.currentTime = m_DynamicTime.previousTime = 0.0;
    // While playing, the first frame already sees a plausible step of 0.02 and its inverse 50,
    // before any time has been measured.
    m_DynamicTime.deltaTime = playing ? 0.02f : 0.0f;
    m_DynamicTime.inverseDeltaTime = playing ? 50.0f : 0.0f;
    m_DynamicTime.smoothDeltaTime = 0.0f;
    m_DynamicTime.smoothingWeight = 0.0f;
    ActivateDynamic();
    m_FixedTime.inverseDeltaTime = 1.0f / m_FixedTime.deltaTime;
    m_FirstFrame = m_FirstFrameAfterReset = m_FirstFixedStep = true;
    m_FrameCount = m_RenderFrameCount = 0;
    // Both start points are equal now but drift apart later: Update moves m_ZeroTime every time it
    // advances game time, while m_RealZeroTime stays until the next reset.
    m_ZeroTime = m_RealZeroTime = GetTimeSinceStartup();
    m_UnscaledTime = m_UnscaledDeltaTime = 0.0;
    m_LevelLoadOffset = 0.0;
}

void TimeManager::Update()
{
    ++m_FrameCount;
    ++m_RenderFrameCount;

    const double now = GetTimeSinceStartup();
    const double unscaled = now - m_RealZeroTime;
    m_UnscaledDeltaTime = unscaled - m_UnscaledTime;
    m_UnscaledTime = unscaled;

    // The first frame updates only the counters and the unscaled time. After a reset the second
    // Update assumes a step of 0.02 times the scale, and the third is the first to use measured
    // time.
    if (m_FirstFrame)
    {
        m_FirstFrame = false;
        return;
    }

    const double c = m_DynamicTime.currentTime;
    double t;
    if (m_FirstFrameAfterReset)
        t = c + (double)(m_TimeScale * 0.02f);
    else
    {
        // m_ZeroTime was set to the last reading minus the last game time, so elapsed is the real
        // time since then. With a last reading of 10.0 and game time 4.0 it is 6.0; at 10.5
        // candidate is 4.5 and elapsed 0.5.
        const double candidate = now - m_ZeroTime;
        const double elapsed = candidate - c;
        // The limit applies to real time before scaling, so with a maximum of 0.25 and a scale of
        // 2 a frame can add 0.5 seconds of game time.
        if (elapsed > (double)m_MaximumTimestep)
            t = c + (double)(m_MaximumTimestep * m_TimeScale);
        else if (elapsed < (double)kMinimumStep)
            t = c + (double)(m_TimeScale * kMinimumStep);
        else if (std::fabs(m_TimeScale - 1.0f) <= 1e-6f)
            t = candidate; // game time follows real time without accumulated rounding
        else
            t = c + (double)(m_TimeScale * (float)elapsed);
    }

    TimeClock& d = m_DynamicTime;
    d.previousTime = c;
    d.currentTime = t;
    d.deltaTime = (float)(t - c);
    // A paused game has a step of 0, so the inverse becomes 1 instead of a division by zero.
    d.inverseDeltaTime = d.deltaTime > kMinimumStep ? 1.0f / d.deltaTime : 1.0f;
    // The weight grows 0.2, 0.36, 0.488 towards 1, so k falls from 1 through about 0.56 and 0.41
    // towards 0.2. The first frame therefore sets the average outright, and no start value is
    // mixed in.
    d.smoothingWeight = d.smoothingWeight * 0.8f + 0.2f;
    const float k = 0.2f / d.smoothingWeight;
    d.smoothDeltaTime = (1.0f - k) * d.smoothDeltaTime + k * d.deltaTime;
    ActivateDynamic();
    // Moves the start point so that the next candidate continues from t, whichever branch produced
    // it.
    m_ZeroTime = now - t;

    if (m_FirstFrameAfterReset)
    {
        m_FirstFrameAfterReset = false;
        // Lets the next frame start the average again with k = 1, so the assumed step leaves no
        // trace in it.
        d.smoothingWeight = 0.0f;
    }
}

// The first step after a reset runs without advancing the clock. With a step of 0.02 and dynamic
// time at 0.05, calls give 0, 0.02 and 0.04, and then false because 0.06 would overtake.
bool TimeManager::StepFixedTime()
{
    const double next = m_FixedTime.currentTime + (double)m_FixedTime.deltaTime;
    if (next > m_DynamicTime.currentTime)
    {
        if (!m_FirstFixedStep)
        {
            // Once no step is due, readers of the active clock see frame time again.
            ActivateDynamic();
            return false;
        }
        m_FixedTime.previousTime = m_FixedTime.currentTime;
    }
    else
    {
        m_FixedTime.previousTime = m_FixedTime.currentTime;
        if (!m_FirstFixedStep)
            m_FixedTime.currentTime = next;
    }
    m_ActiveTime = m_FixedTime;
    m_ActiveIsFixed = true;
    m_FirstFixedStep = false;
    return true;
}

void TimeManager::SetTimeScale(float scale)
{
    // Written as a negated range check so that NaN is refused as well. Zero is accepted and pauses
    // game time; a refused value leaves the old scale in place.
    if (!(scale >= 0.0f && scale <= kMaximumTimeScale))
    {
        ReportLogMessage("Time.timeScale is out of range. Needs to be between 0 and 100.", 0, __FILE__, __LINE__,
                         kLogModeError, 0);
        return;
    }
    m_TimeScale = scale;
}

void TimeManager::SetFixedDeltaTime(float seconds)
{
    const float d = ClampFixedTimestep(seconds);
    m_FixedTime.deltaTime = d;
    m_FixedTime.inverseDeltaTime = 1.0f / d;
    m_FixedTime.smoothDeltaTime = d;
    // Keeps the maximum at or above the new step, the same rule that CheckConsistency enforces.
    if (m_MaximumTimestep < d)
        m_MaximumTimestep = d;
}

void TimeManager::SetMaximumDeltaTime(float seconds)
{
    // Never below the fixed step: otherwise a frame could owe more steps than it may run.
    m_MaximumTimestep = std::isnan(seconds) || seconds < m_FixedTime.deltaTime ? m_FixedTime.deltaTime : seconds;
}

void TimeManager::DidFinishLoadingLevel()
{
    // Added to the dynamic time, this gives 0 at the moment of loading and then the time since.
    // The flags below make the next two Updates ignore the measured time, so a long load does not
    // become one large step.
    m_LevelLoadOffset = -m_DynamicTime.currentTime;
    m_FirstFrame = true;
    m_FirstFrameAfterReset = true;
}

// Counts from the last ResetTime and ignores the time scale.
double TimeManager::GetRealtimeSinceStartup() const { return GetTimeSinceStartup() - m_RealZeroTime; }

// =====================================================================================
// [SECTION] Registry and clock installation
// =====================================================================================
TimeManager* GetTimeManagerPtr()
{
    Object* o = GetManagerRegistry().Get(kTimeManagerSlot);
    // The slot holds a plain Object, so the class is checked before the cast; an empty slot or
    // another class gives null.
    return o != nullptr && o->IsDerivedFrom(TimeManager::kClassID) ? static_cast<TimeManager*>(o) : nullptr;
}

// Requires a time manager in the slot. Callers that may run without one use GetTimeManagerPtr and
// test for null.
TimeManager& GetTimeManager() { return *GetTimeManagerPtr(); }

namespace
{
// Without a time manager the readers fall back to what they had before one existed.
double GameTime() { TimeManager* t = GetTimeManagerPtr(); return t ? t->GetCurTime() : 0.0; }
double FixedTime() { TimeManager* t = GetTimeManagerPtr(); return t ? t->GetFixedTime() : 0.0; }
double DynamicTime() { TimeManager* t = GetTimeManagerPtr(); return t ? t->GetDynamicClock().currentTime : 0.0; }
int FrameCount() { TimeManager* t = GetTimeManagerPtr(); return t ? t->GetFrameCount() : 0; }

// Looks the manager up on every call, so replacing it needs no new installation. Without one, the
// step 0.02 and the inverse 50 still agree with each other.
struct TimeManagerPhysicsTime : PhysicsTimeSource
{
    float GetFixedDeltaTime() const override { TimeManager* t = GetTimeManagerPtr(); return t ? t->GetFixedDeltaTime() : 0.02f; }
    double GetCurTime() const override { return GameTime(); }
    double GetFixedTime() const override { return FixedTime(); }
    float GetDeltaTime() const override { TimeManager* t = GetTimeManagerPtr(); return t ? t->GetDeltaTime() : 0.02f; }
    float GetInvDeltaTime() const override { TimeManager* t = GetTimeManagerPtr(); return t ? t->GetInvDeltaTime() : 50.0f; }
};
// Has static storage because its address is handed out as the physics time source.
TimeManagerPhysicsTime s_PhysicsTime;
}

void InstallTimeManagerClocks()
{
    DelayedCallClock clock;
    clock.gameTime = &GameTime;
    clock.fixedTime = &FixedTime;
    clock.dynamicTime = &DynamicTime;
    clock.frameCount = &FrameCount;
    SetDelayedCallClock(clock);
    SetPhysicsTimeSource(&s_PhysicsTime);
}

void RemoveTimeManagerClocks()
{
    SetDelayedCallClock(DelayedCallClock());
    SetPhysicsTimeSource(nullptr);
}
