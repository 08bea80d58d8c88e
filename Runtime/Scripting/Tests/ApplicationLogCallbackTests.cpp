// The engine side of the managed log callback: every logged message, on whichever thread logs it,
// reaches ZavelEngine.Application.CallLogCallback with the main-thread flag, once per message.
#include <atomic>
#include <mutex>
#include <thread>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixString.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Scripting/Bindings/ApplicationBindings.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace ScriptingTest
{
// Stand-in for the managed application class: records what the engine hands it.
struct Application : System::Object
{
    VANTIX_OBJECT(Application);
    static std::mutex s_Lock;
    static std::vector<std::string> s_Messages;
    static std::vector<bool> s_MainThread;
    static std::atomic<bool> s_LogAgain;

    static void CallLogCallback(Vantix::StringRef message, Vantix::StringRef, int32_t, bool isMainThread)
    {
        {
            std::lock_guard<std::mutex> held(s_Lock);
            s_Messages.push_back(message->ToUTF8());
            s_MainThread.push_back(isMainThread);
        }
        if (s_LogAgain.load()) // a handler that logs: the writer must not call back into it
            LogString("logged from inside the callback");
    }
};
std::mutex Application::s_Lock;
std::vector<std::string> Application::s_Messages;
std::vector<bool> Application::s_MainThread;
std::atomic<bool> Application::s_LogAgain{false};
} // namespace ScriptingTest

VANTIX_DEFINE(ScriptingTest::Application, System::Object, "ZavelEngine.dll", "ZavelEngine", "Application", Vantix::kTypePublic)
{
    VANTIX_METHOD(CallLogCallback);
}

namespace
{
class ApplicationLogCallbackTest : public ScriptingFixture
{
protected:
    void SetUp() override
    {
        Vantix::ClassOf<ScriptingTest::Application>(); // before the engine builds its class table
        ScriptingFixture::SetUp();
        std::lock_guard<std::mutex> held(ScriptingTest::Application::s_Lock);
        ScriptingTest::Application::s_Messages.clear();
        ScriptingTest::Application::s_MainThread.clear();
        ScriptingTest::Application::s_LogAgain = false;
    }
    void TearDown() override
    {
        SetApplicationLogCallbackDefined(false);
        ScriptingFixture::TearDown();
    }
    std::vector<std::string> Heard()
    {
        std::lock_guard<std::mutex> held(ScriptingTest::Application::s_Lock);
        return ScriptingTest::Application::s_Messages;
    }
};
} // namespace

TEST_F(ApplicationLogCallbackTest, MessagesReachTheManagedCallbackWithTheirThread)
{
    LogString("before");
    SetApplicationLogCallbackDefined(true);
    SetApplicationLogCallbackDefined(true); // listed once: one call per message
    LogString("on main");
    std::thread attached([] {
        ScriptingThreadPtr t = Scripting::AttachThread(Scripting::GetDomain());
        LogString("on attached worker");
        Scripting::DetachThread(t);
    });
    attached.join();
    // A thread the runtime does not know never runs managed code.
    std::thread bare([] { LogString("on bare worker"); });
    bare.join();

    EXPECT_EQ(Heard(), (std::vector<std::string>{"on main", "on attached worker"}));
    std::lock_guard<std::mutex> held(ScriptingTest::Application::s_Lock);
    EXPECT_EQ(ScriptingTest::Application::s_MainThread, (std::vector<bool>{true, false}));
}

TEST_F(ApplicationLogCallbackTest, LoggingFromTheCallbackDoesNotComeBack)
{
    SetApplicationLogCallbackDefined(true);
    ScriptingTest::Application::s_LogAgain = true;
    LogString("outer");
    LogString("second");
    EXPECT_EQ(Heard(), (std::vector<std::string>{"outer", "second"}));

    SetApplicationLogCallbackDefined(false);
    LogString("after switching off");
    EXPECT_EQ(Heard().size(), 2u);
}
