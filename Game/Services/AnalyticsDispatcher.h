// Sends every analytics event to each backend the master data lists, in list order, and
// measures foreground sessions. Backends are named by class name in the data; only classes
// that implement IAnalyticsBackend can be named, so the data cannot make the game create
// anything else. Main thread only.
#pragma once

#include "Game/MasterData/MasterDataRecords.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct AnalyticsDispatcher;
using BackendSettings = DictionaryRef<StringRef, StringRef>;
using EventParameters = DictionaryRef<StringRef, Ref<System::Object>>;

struct IAnalyticsBackend : System::Object
{
    VANTIX_INTERFACE(IAnalyticsBackend);
    // Called once after construction with the descriptor's settings (may be null).
    VANTIX_ABSTRACT(void, Attach, (Ref<AnalyticsDispatcher> dispatcher, BackendSettings settings));
    VANTIX_ABSTRACT(void, LogEvent, (StringRef name, EventParameters parameters));
    VANTIX_ABSTRACT(void, SessionStarted, ());
    VANTIX_ABSTRACT(void, SessionEnded, (int32_t seconds));
    // Two notices without arguments the game itself never sends; backends may ignore them.
    VANTIX_ABSTRACT(void, NotifyA, ());
    VANTIX_ABSTRACT(void, NotifyB, ());
};

// Writes each call as a game log line.
struct LogAnalyticsBackend : System::Object
{
    VANTIX_OBJECT(LogAnalyticsBackend);
    VANTIX_IMPLEMENTS(IAnalyticsBackend);
    VANTIX_FIELD(StringRef, prefix);
    void Attach(Ref<AnalyticsDispatcher> dispatcher, DictionaryRef<StringRef, StringRef> settings);
    void LogEvent(StringRef name, DictionaryRef<StringRef, Ref<System::Object>> parameters);
    void SessionStarted();
    void SessionEnded(int32_t seconds);
    void NotifyA() {}
    void NotifyB() {}
};

struct AnalyticsDispatcher : System::Object
{
    VANTIX_OBJECT(AnalyticsDispatcher);
    VANTIX_FIELD(ListRef<Ref<IAnalyticsBackend>>, m_Backends, Vantix::kFieldPrivate);

    // Raises an exception naming a type that is unknown or no analytics backend.
    explicit AnalyticsDispatcher(Ref<AnalyticsSettings> settings);
    void LogEvent(StringRef name, DictionaryRef<StringRef, Ref<System::Object>> parameters);
    void SessionStarted();
    void SessionEnded(int32_t seconds);
    void NotifyBackendsA();
    void NotifyBackendsB();
    int32_t BackendCount() const { return m_Backends->Count(); }
};

// Foreground sessions: a start on resume, an end with its whole seconds (halves to even) on
// pause; repeated pauses or resumes report once.
struct AnalyticsSession : System::Object
{
    VANTIX_OBJECT(AnalyticsSession);
    VANTIX_FIELD(int64_t, startMilliseconds) = 0;
    VANTIX_FIELD(bool, running) = false;
    void OnPause(bool paused, int64_t nowMilliseconds);
};

struct AnalyticsSessionTracker : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AnalyticsSessionTracker);
    VANTIX_FIELD(Ref<AnalyticsSession>, m_Session, Vantix::kFieldPrivate);
    void Start();
    void OnApplicationPause(bool paused);
    void OnApplicationQuit() { OnApplicationPause(true); }
};
} // namespace Game
