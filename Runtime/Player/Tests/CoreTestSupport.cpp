/*
 * Builds the engine state a player-core test runs on and takes it down again. SetUp fills the
 * class registry where needed, then puts platform time on a hand-set clock and empties the loop
 * tables; TearDown destroys the test's objects before it clears the registry slots and the clock
 * source. Time moves only through AdvanceClock, so frame lengths are exact. The rest parses an
 * object body from raw bytes and passes log messages to the live CoreLogCapture through one
 * file-scope pointer.
 */
#include "Runtime/Player/Tests/CoreTestSupport.h"

#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/EngineServices/PlayerClock.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/Player/PlayerModule.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"

namespace
{
double ReadManualClock() { return ManualTimeSinceStartup(); }

// Other fixtures of this binary register their own classes; add only what is missing.
void EnsureClasses()
{
    ClassRegistry::StaticInitialize();
    bool queued = false;
    if (ClassRegistry::FindClass(GlobalGameManager::kClassID) == nullptr)
    {
        QueueObjectModelClassRegistrations();
        queued = true;
    }
    if (ClassRegistry::FindClass(TimeManager::kClassID) == nullptr)
    {
        QueuePlayerClassRegistrations();
        queued = true;
    }
    if (queued)
    {
        ClassRegistry::RegisterAllQueued();
        // Runs only after the queued classes are registered, and only when something was added.
        GetManagerRegistry().InitializeClassIDs();
    }
    if (MessageHandler::Get() == nullptr)
    {
        MessageHandler::Create();
        GetMessageHandler().Finalize();
    }
    GameObject::InitializeClass();
}
}

void PlayerCoreTest::SetUp()
{
    EnsureClasses();
    SetManualTimeSinceStartup(0.0);
    SetTimeSinceStartupSource(&ReadManualClock);
    ClearPlayerLoopCallbacks();
    ResetPlayerLoopServices();
}

void PlayerCoreTest::TearDown()
{
    // Pass 0 destroys components and pass 1 everything else, newest first. Objects are looked up
    // by ID because one may be gone already, destroyed by the test or along with another object.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = m_Created.size(); i-- > 0;)
            if (Object* o = Object::FindLiveObjectLocked(m_Created[i]))
                if ((pass == 0) == o->IsDerivedFrom(Component::kClassID))
                    Object::DestroyAndFree(o);
    m_Created.clear();
    // Covers objects that were put straight into a slot. One created with Make is already freed by
    // the loop above, so a test that puts such an object in one of these slots must empty the slot
    // before this runs.
    for (int slot : {kTimeManagerSlot, kDelayedCallManagerSlot, kBuildSettingsSlot})
        if (Object* o = GetManagerRegistry().Get(slot))
            Object::DestroyAndFree(o);
    GetManagerRegistry().ClearAll();
    RemoveTimeManagerClocks();
    SetTimeSinceStartupSource(nullptr);
    ClearPlayerLoopCallbacks();
    ResetPlayerLoopServices();
}

TimeManager& PlayerCoreTest::InstallTimeManager()
{
    auto* t = static_cast<TimeManager*>(ClassRegistry::CreateObject(TimeManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    t->SetDefaultValues();
    t->PostLoadActivate(0);
    GetManagerRegistry().Set(kTimeManagerSlot, t);
    InstallTimeManagerClocks();
    // Comes last, once the manager is in its slot and its clocks are installed, so each test
    // starts from a fresh reset: the first frame is held and the second is nominal.
    t->ResetTime(true);
    return *t;
}

void PlayerCoreTest::AdvanceClock(double seconds) { SetManualTimeSinceStartup(ManualTimeSinceStartup() + seconds); }

template<class T> size_t ReadStreamBody(T& object, const std::vector<uint8_t>& bytes)
{
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    StreamReadTransfer r;
    r.SetupRead(0, kMemBaseObject, &source, 0, bytes.size());
    object.Transfer(r);
    // A read past the end shows up as 0 bytes, so a caller can tell it from a complete body.
    return r.GetCache().HasError() ? 0 : r.GetCache().Finish();
}
// The template body lives in this source file and the header only declares it, so each further
// type needs its own line here or the tests using it will not link.
template size_t ReadStreamBody<TimeManager>(TimeManager&, const std::vector<uint8_t>&);
template size_t ReadStreamBody<BuildSettings>(BuildSettings&, const std::vector<uint8_t>&);

#include "Runtime/Core/Log/LogReport.h"

namespace
{
CoreLogCapture* s_Capture = nullptr;
// The handler is registered once and stays for the process; between captures s_Capture is null and
// messages are ignored.
bool s_HandlerRegistered = false;
void CaptureLog(const char* message, const char*, int, bool)
{
    if (s_Capture != nullptr)
        s_Capture->messages.push_back(message != nullptr ? message : "");
}
}

CoreLogCapture::CoreLogCapture()
{
    if (!s_HandlerRegistered)
        s_HandlerRegistered = RegisterLogHandler(&CaptureLog);
    s_Capture = this;
}

CoreLogCapture::~CoreLogCapture() { s_Capture = nullptr; }

int CoreLogCapture::Count(const std::string& part) const
{
    int n = 0;
    // Counts messages that contain the text, so two matches in one message still add 1.
    for (const std::string& m : messages)
        n += m.find(part) != std::string::npos ? 1 : 0;
    return n;
}
