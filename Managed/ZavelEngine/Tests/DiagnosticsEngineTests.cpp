// The diagnostics classes in the engine's own flow: a scripting manager that loaded the engine
// assembly finds them by name, so managed log calls carry managed stack traces, exceptions are
// logged through the stack-trace helpers, and engine log messages reach script handlers.
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Diagnostics/StackTrace.h"
#include "Managed/ZavelEngine/Tests/DiagnosticsTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Scripting/Bindings/ApplicationBindings.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingModule.h"

using namespace Vantix;
using namespace ZavelEngine;

namespace EngineDiag
{
struct Meter
{
    __attribute__((noinline)) static void Complain()
    {
        Debug::LogWarning(Str("meter is off"));
        __asm__ volatile("" ::: "memory");
    }
    __attribute__((noinline)) static void Break() { Throw<System::InvalidOperationException>("meter broke"); }
};

std::vector<std::string> s_Heard;
void Hear(StringRef message, StringRef, ZavelEngine::LogType) { s_Heard.push_back(message->ToUTF8()); }
} // namespace EngineDiag

namespace
{
bool s_ProcessReady = false;

class EngineDiagnosticsTest : public DiagnosticsTest
{
protected:
    void SetUp() override
    {
        DiagnosticsTest::SetUp();
        if (!s_ProcessReady)
        {
            s_ProcessReady = true;
            ClassRegistry::StaticInitialize();
            QueueObjectModelClassRegistrations();
            QueueScriptingClassRegistrations();
            RegisterQueuedObjectModelClasses();
            char pattern[] = "/tmp/zavel-diagnostics-XXXXXX";
            const char* dir = mkdtemp(pattern);
            ASSERT_NE(dir, nullptr);
            const char* images[] = {"ZavelEngine.dll"};
            ASSERT_EQ(rt_write_managed_manifest(dir, images, 1), 1);
            ASSERT_TRUE(InitializeScriptingRuntime(dir, dir, 0, nullptr));
            std::filesystem::remove_all(dir);
        }
        GetManagerRegistry().ClearAll();
        InstallScriptingEngineHooks();
        m_Manager = static_cast<CodeManager*>(ClassRegistry::CreateObject(CodeManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Manager->SetAssemblyNames({"ZavelEngine.dll"});
        // The engine's class table reports what this test program lacks (the object model's
        // managed classes) while it is built, before the test looks at the log.
        GetCommonScriptingClasses();
        m_Manager->PostLoadActivate(0);
        Scripting::ResetStackTraceStateForTests();
        m_Mark = Logged().size();
        EngineDiag::s_Heard.clear();
    }
    void TearDown() override
    {
        SetApplicationLogCallbackDefined(false);
        if (m_Manager != nullptr)
            Object::DestroyAndFree(m_Manager);
        RemoveScriptingEngineHooks();
        GetManagerRegistry().ClearAll();
        DiagnosticsTest::TearDown();
    }
    std::vector<LoggedMessage> Since() const
    {
        std::vector<LoggedMessage> all = Logged();
        return std::vector<LoggedMessage>(all.begin() + static_cast<std::ptrdiff_t>(m_Mark), all.end());
    }
    CodeManager* m_Manager = nullptr;
    size_t m_Mark = 0;
};
} // namespace

TEST_F(EngineDiagnosticsTest, ManagedLogCallsCarryTheManagedStack)
{
    EngineDiag::Meter::Complain();
    std::vector<LoggedMessage> got = Since();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, "meter is off");
    EXPECT_EQ(got[0].type, 2);
    // The log's own frames come first, without location; the runtime's dispatch frames never show;
    // the code that logged is named next (with its location where the build keeps line tables).
    EXPECT_EQ(got[0].stackTrace.rfind("ZavelEngine.DebugLogHandler:LogFormat(LogType, Object, String, Array)\n"
                                      "ZavelEngine.ScriptLogger:Log(LogType, Object)\n"
                                      "ZavelEngine.Debug:LogWarning(Object)\n"
                                      "EngineDiag.Meter:Complain()",
                                      0),
              0u)
        << got[0].stackTrace;
}

TEST_F(EngineDiagnosticsTest, ExceptionsAreLoggedWithTheHelpersText)
{
    try
    {
        EngineDiag::Meter::Break();
    }
    catch (const ManagedException& e)
    {
        Debug::LogException(Ref<System::Exception>(e.Object()));
    }
    std::vector<LoggedMessage> got = Since();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, "InvalidOperationException: meter broke");
    EXPECT_EQ(got[0].type, 4);
    EXPECT_NE(got[0].stackTrace.find("EngineDiag.Meter.Break ()"), std::string::npos) << got[0].stackTrace;
}

TEST_F(EngineDiagnosticsTest, ScriptHandlersHearEngineMessagesFromTheMainThreadOnly)
{
    Application::AddLogMessageHandler(LogMessageCallback::From(&EngineDiag::Hear));
    LogString("from the main thread");
    std::thread worker([] {
        RtThread* attached = AttachCurrentThread();
        LogString("from a worker");
        DetachThread(attached);
    });
    worker.join();
    std::thread bare([] { LogString("from a bare worker"); });
    bare.join();
    EXPECT_EQ(EngineDiag::s_Heard, (std::vector<std::string>{"from the main thread"}));
    EXPECT_EQ(Since().size(), 3u); // every message still reached the engine's log
}

TEST_F(EngineDiagnosticsTest, TheCatcherIsSubscribedWhenTheAssembliesLoad)
{
    // PostLoadActivate ran RegisterUECatcher.
    EXPECT_NE(System::AppDomain::get_CurrentDomain()->UnhandledException.Get(), nullptr);
}
