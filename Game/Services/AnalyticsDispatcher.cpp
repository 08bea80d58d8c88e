/*
 * Creates one backend object per descriptor in the settings and passes each call on to them in
 * list order. The constructor finds the class by name, checks it, constructs the object and
 * attaches it before it joins m_Backends. AnalyticsSession turns pauses and resumes into session
 * starts and ends, reported through the dispatcher singleton. AnalyticsSessionTracker drives it
 * from application callbacks with the time of the game clock.
 */
#include "Game/Services/AnalyticsDispatcher.h"

#include <cmath>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
namespace
{
constexpr const char* kGameNamespace = "Game";

// A class of that name (the game's own first, then any loaded image) that is an analytics
// backend; anything else is refused before an object is made.
Vantix::RtClass* BackendClass(const std::string& name)
{
    Vantix::RtClass* k = Vantix::FindClassAnywhere(kGameNamespace, name.c_str());
    if (k == nullptr)
    {
        // The last dot splits namespace and class: "A.B.C" is looked up as class C in namespace
        // A.B. This is tried only after the whole text was not found as a class name in the game's
        // namespace.
        const size_t dot = name.find_last_of('.');
        if (dot != std::string::npos)
            k = Vantix::FindClassAnywhere(name.substr(0, dot).c_str(), name.substr(dot + 1).c_str());
    }
    if (k == nullptr)
        Vantix::ThrowFormat(Vantix::ClassOf<System::Exception>(), "No analytics backend type %s", name.c_str());
    // An abstract class can implement the interface but cannot be instantiated, so it is refused
    // too.
    if (!Vantix::IsAssignableTo(k, Vantix::ClassOf<IAnalyticsBackend>()) || (k->flags & Vantix::kTypeAbstract) != 0)
        Vantix::ThrowFormat(Vantix::ClassOf<System::Exception>(), "%s is no analytics backend", name.c_str());
    return k;
}
} // namespace

AnalyticsDispatcher::AnalyticsDispatcher(Ref<AnalyticsSettings> settings)
{
    m_Backends = Vantix::New<Vantix::List<Ref<IAnalyticsBackend>>>();
    Singleton<AnalyticsDispatcher>::Construct(this);
    for (const Ref<AnalyticsBackendDescriptor>& d : *settings->backends)
    {
        Vantix::RtClass* k = BackendClass(d->typeName.Get() != nullptr ? d->typeName->ToUTF8() : std::string());
        RtObject* o = Vantix::AllocObject(k);
        // An exception from the backend's constructor comes back through exc. It is raised again
        // here so that a half-built backend is neither attached nor listed.
        RtObject* exc = nullptr;
        Vantix::RunDefaultConstructor(o, &exc);
        if (exc != nullptr)
            Vantix::Raise(reinterpret_cast<System::Exception*>(exc));
        Ref<IAnalyticsBackend> backend = Ref<System::Object>(reinterpret_cast<System::Object*>(o)).As<IAnalyticsBackend>();
        backend->Attach(Ref<AnalyticsDispatcher>(this), d->settings);
        m_Backends->Add(backend);
    }
}

void AnalyticsDispatcher::LogEvent(StringRef name, EventParameters parameters)
{
    // The backends share one map object, so an entry changed by one would be seen by those after
    // it.
    for (const Ref<IAnalyticsBackend>& b : *m_Backends)
        b->LogEvent(name, parameters);
}

void AnalyticsDispatcher::SessionStarted()
{
    for (const Ref<IAnalyticsBackend>& b : *m_Backends)
        b->SessionStarted();
}

void AnalyticsDispatcher::SessionEnded(int32_t seconds)
{
    for (const Ref<IAnalyticsBackend>& b : *m_Backends)
        b->SessionEnded(seconds);
}

void AnalyticsDispatcher::NotifyBackendsA()
{
    for (const Ref<IAnalyticsBackend>& b : *m_Backends)
        b->NotifyA();
}

void AnalyticsDispatcher::NotifyBackendsB()
{
    for (const Ref<IAnalyticsBackend>& b : *m_Backends)
        b->NotifyB();
}

void LogAnalyticsBackend::Attach(Ref<AnalyticsDispatcher>, BackendSettings settings)
{
    // The default is set first, so null settings or settings without the "prefix" key leave it in
    // place.
    prefix = Vantix::Str("analytics");
    StringRef p;
    if (settings.Get() != nullptr && settings->TryGetValue(Vantix::Str("prefix"), p))
        prefix = p;
}

void LogAnalyticsBackend::LogEvent(StringRef name, EventParameters parameters)
{
    GameLog::Info(Vantix::Format("{0}: {1} ({2} values)", prefix, name, parameters.Get() != nullptr ? parameters->Count() : 0));
}

void LogAnalyticsBackend::SessionStarted() { GameLog::Info(Vantix::Format("{0}: session started", prefix)); }
void LogAnalyticsBackend::SessionEnded(int32_t seconds) { GameLog::Info(Vantix::Format("{0}: session of {1} s", prefix, seconds)); }

void AnalyticsSession::OnPause(bool paused, int64_t nowMilliseconds)
{
    Ref<AnalyticsDispatcher> dispatcher = Singleton<AnalyticsDispatcher>::GetInstance();
    if (!paused)
    {
        if (running)
            return;
        // The state changes before the dispatcher is told, and also when there is none, so the
        // session length is counted from the resume in either case.
        startMilliseconds = nowMilliseconds;
        running = true;
        if (dispatcher.Get() != nullptr)
            dispatcher->SessionStarted();
        return;
    }
    if (!running)
        return;
    running = false;
    // In the default rounding mode 2500 ms becomes 2 s and 3500 ms becomes 4 s.
    const double seconds = std::nearbyint(static_cast<double>(nowMilliseconds - startMilliseconds) / 1000.0); // halves to even
    // The limits are applied before the cast because converting a double outside the int32_t range
    // is undefined. A clock that went backwards gives 0.
    const int32_t whole = seconds > 2147483647.0 ? 2147483647 : (seconds < 0 ? 0 : static_cast<int32_t>(seconds));
    if (dispatcher.Get() != nullptr)
        dispatcher->SessionEnded(whole);
}

void AnalyticsSessionTracker::Start()
{
    m_Session = Vantix::New<AnalyticsSession>();
    m_Session->OnPause(false, GameClock::NowMilliseconds());
}

void AnalyticsSessionTracker::OnApplicationPause(bool paused)
{
    // m_Session is null until Start has run; a pause or resume before that is ignored.
    if (m_Session.Get() != nullptr)
        m_Session->OnPause(paused, GameClock::NowMilliseconds());
}
} // namespace Game

VANTIX_DEFINE_INTERFACE(Game::IAnalyticsBackend, "Assembly-CSharp.dll", "Game", "IAnalyticsBackend") {}
VANTIX_DEFINE(Game::LogAnalyticsBackend, System::Object, "Assembly-CSharp.dll", "Game", "LogAnalyticsBackend", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::AnalyticsDispatcher, System::Object, "Assembly-CSharp.dll", "Game", "AnalyticsDispatcher", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::AnalyticsSession, System::Object, "Assembly-CSharp.dll", "Game", "AnalyticsSession", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::AnalyticsSessionTracker, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AnalyticsSessionTracker",
              Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(OnApplicationPause);
    // Quitting takes the pause path: a running session is ended and reported, while one already
    // ended by a pause is not reported again.
    VANTIX_METHOD(OnApplicationQuit);
}
