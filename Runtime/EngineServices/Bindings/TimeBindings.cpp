/*
 * Gives scripts their clock values and lets them change the time scale and the fixed step. The
 * getters share one template that fetches the time manager, applies a small lambda to it and
 * converts the answer, while the two setters forward to the manager directly. No time state is
 * kept here, so each call sees the manager's present values.
 */
#include "Runtime/EngineServices/Bindings/TimeBindings.h"

#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Scripting/InternalCallConventions.h"

namespace
{
// Before the global managers load there is no time manager: the clocks read 0, settings wait.
template<class R, class F>
R Read(F f)
{
    // The pointer is fetched again on each call, so reads start to work as soon as a manager
    // exists. The lambda runs only with a valid manager and needs no null check of its own.
    const TimeManager* t = GetTimeManagerPtr();
    return t != nullptr ? static_cast<R>(f(*t)) : R(0);
}

// Doubles narrowed to float, as the managed properties are single precision.
float Icall_Time_get_time() { return Read<float>([](const TimeManager& t) { return t.GetCurTime(); }); }
// A float has 24 significant bits, so long clocks get coarser: from 16384 seconds on, neighbouring
// values are 1/512 second apart. Subtracting two such readings is less exact than using a delta
// getter.
float Icall_Time_get_timeSinceLevelLoad() { return Read<float>([](const TimeManager& t) { return t.GetTimeSinceLevelLoad(); }); }
float Icall_Time_get_deltaTime() { return Read<float>([](const TimeManager& t) { return t.GetDeltaTime(); }); }
float Icall_Time_get_unscaledTime() { return Read<float>([](const TimeManager& t) { return t.GetUnscaledTime(); }); }
float Icall_Time_get_unscaledDeltaTime() { return Read<float>([](const TimeManager& t) { return t.GetUnscaledDeltaTime(); }); }
float Icall_Time_get_fixedDeltaTime() { return Read<float>([](const TimeManager& t) { return t.GetFixedDeltaTime(); }); }
float Icall_Time_get_timeScale() { return Read<float>([](const TimeManager& t) { return t.GetTimeScale(); }); }
float Icall_Time_get_realtimeSinceStartup() { return Read<float>([](const TimeManager& t) { return t.GetRealtimeSinceStartup(); }); }
void Icall_Time_set_fixedDeltaTime(float seconds)
{
    // With no manager the value is dropped and not applied later.
    if (TimeManager* t = GetTimeManagerPtr())
        t->SetFixedDeltaTime(seconds); // clamped there
}
void Icall_Time_set_timeScale(float scale)
{
    if (TimeManager* t = GetTimeManagerPtr())
        t->SetTimeScale(scale); // limits reported there
}
} // namespace

void RegisterTimeInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    // Getter and setter of a property are separate rows. The casts hide the signatures, so a float
    // wrapper must be paired with a managed method that also uses float.
    const Entry entries[] = {
        {"ZavelEngine.Time::get_time", reinterpret_cast<const void*>(&Icall_Time_get_time)},
        {"ZavelEngine.Time::get_timeSinceLevelLoad", reinterpret_cast<const void*>(&Icall_Time_get_timeSinceLevelLoad)},
        {"ZavelEngine.Time::get_deltaTime", reinterpret_cast<const void*>(&Icall_Time_get_deltaTime)},
        {"ZavelEngine.Time::get_unscaledTime", reinterpret_cast<const void*>(&Icall_Time_get_unscaledTime)},
        {"ZavelEngine.Time::get_unscaledDeltaTime", reinterpret_cast<const void*>(&Icall_Time_get_unscaledDeltaTime)},
        {"ZavelEngine.Time::get_fixedDeltaTime", reinterpret_cast<const void*>(&Icall_Time_get_fixedDeltaTime)},
        {"ZavelEngine.Time::set_fixedDeltaTime", reinterpret_cast<const void*>(&Icall_Time_set_fixedDeltaTime)},
        {"ZavelEngine.Time::get_timeScale", reinterpret_cast<const void*>(&Icall_Time_get_timeScale)},
        {"ZavelEngine.Time::set_timeScale", reinterpret_cast<const void*>(&Icall_Time_set_timeScale)},
        {"ZavelEngine.Time::get_realtimeSinceStartup", reinterpret_cast<const void*>(&Icall_Time_get_realtimeSinceStartup)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
