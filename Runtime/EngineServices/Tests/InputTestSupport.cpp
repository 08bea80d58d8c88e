/*
 * Gives each test a known starting state for the class registry, the manager slots and the log.
 * ManagerTest registers missing classes, empties the manager slots before and after a test, and
 * destroys what Make created. LogCapture sends reported messages into one process-wide list behind
 * a mutex, so two captures alive at once would share and clear the same messages.
 */
#include "Runtime/EngineServices/Tests/InputTestSupport.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/LoadingModule.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"

namespace input_test
{
void EnsureClasses()
{
    ClassRegistry::StaticInitialize();
    bool queued = false;
    // One class stands for its whole group: if it is found, the group counts as registered.
    if (ClassRegistry::FindClass(GlobalGameManager::kClassID) == nullptr)
    {
        QueueObjectModelClassRegistrations();
        queued = true;
    }
    if (ClassRegistry::FindClass(PlayerSettings::kClassID) == nullptr)
    {
        QueueLoadingClassRegistrations();
        queued = true;
    }
    if (ClassRegistry::FindClass(InputManager::kClassID) == nullptr)
    {
        QueueInputClassRegistrations();
        queued = true;
    }
    if (ClassRegistry::FindClass(QualitySettings::kClassID) == nullptr)
    {
        QueueQualityClassRegistrations();
        queued = true;
    }
    if (queued)
    {
        ClassRegistry::RegisterAllQueued();
        GetManagerRegistry().InitializeClassIDs();
    }
}

void ManagerTest::SetUp()
{
    EnsureClasses();
    GetManagerRegistry().ClearAll();
}

void ManagerTest::TearDown()
{
    // The slots are emptied before the objects are destroyed, so none points to a freed manager.
    GetManagerRegistry().ClearAll();
    // IDs are kept instead of pointers, so an object the test already destroyed is simply not
    // found.
    for (InstanceID id : m_Created)
        if (Object* o = Object::FindLiveObjectLocked(id))
            Object::DestroyAndFree(o);
    m_Created.clear();
}

namespace
{
std::mutex& Guard()
{
    static std::mutex m;
    return m;
}
std::vector<std::string>& Messages()
{
    static std::vector<std::string> v;
    return v;
}
void Handler(const char* message, const char*, int, bool)
{
    std::lock_guard<std::mutex> lock(Guard());
    // A null message is stored as an empty string, since std::string cannot be built from null.
    Messages().push_back(message ? message : "");
}
}

LogCapture::LogCapture()
{
    ResetLogStateForTests();
    {
        std::lock_guard<std::mutex> lock(Guard());
        Messages().clear();
    }
    SetConsoleHook([](int, const char*, va_list) { return 0; });
    RegisterLogHandler(&Handler);
}

LogCapture::~LogCapture() { ResetLogStateForTests(); }

bool LogCapture::Contains(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(Guard());
    for (const std::string& m : Messages())
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

size_t LogCapture::Count() const
{
    std::lock_guard<std::mutex> lock(Guard());
    return Messages().size();
}
} // namespace input_test
