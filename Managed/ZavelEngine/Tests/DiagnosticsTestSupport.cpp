#include "Managed/ZavelEngine/Tests/DiagnosticsTestSupport.h"

#include <mutex>

#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Diagnostics/StackTrace.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/Bindings/ApplicationBindings.h"
#include "Runtime/Scripting/Bindings/DebugBindings.h"

namespace
{
std::mutex s_Lock;
std::vector<LoggedMessage> s_Logged;

void Record(const char* message, const char* stackTrace, int type, bool mainThread)
{
    std::lock_guard<std::mutex> held(s_Lock);
    s_Logged.push_back({message, stackTrace, type, mainThread});
}

int QuietConsole(int, const char*, va_list) { return 0; }

void ResetManagedState()
{
    ZavelEngine::Application::s_LogCallbackHandler = nullptr;
    Vantix::Ref<ZavelEngine::IScriptLogger> logger = ZavelEngine::Debug::GetLogger();
    logger->set_logHandler(Vantix::New<ZavelEngine::DebugLogHandler>().As<ZavelEngine::ILogSink>());
    logger->set_logEnabled(true);
    logger->set_filterLogType(ZavelEngine::LogType::Log);
    ZavelEngine::StackTraceUtility::s_ProjectFolder = nullptr;
    System::AppDomain::get_CurrentDomain()->UnhandledException = nullptr;
}
} // namespace

void DiagnosticsTest::SetUp()
{
    Vantix::InitializeCore();
    Vantix::AttachCurrentThread();
    RegisterZavelEngineClasses();
    // Other fixtures of this program register stand-ins under the same names: start from an
    // empty table (and empty call sites) and leave one behind.
    Vantix::ResetInternalCalls();
    RegisterDebugInternalCalls();
    RegisterApplicationInternalCalls();
    RegisterRandomInternalCalls();
    ResetLogStateForTests();
    SetConsoleHook(&QuietConsole);
    // The bridge's table of engine classes reports what it misses once, when first built: there
    // is no scripting manager here, so it finds nothing, and the exception log falls back to
    // the runtime's own text.
    GetCommonScriptingClasses();
    RegisterLogHandler(&Record);
    {
        std::lock_guard<std::mutex> held(s_Lock);
        s_Logged.clear();
    }
    ResetManagedState();
}

void DiagnosticsTest::TearDown()
{
    ResetManagedState();
    ResetLogStateForTests();
    SetUnhandledExceptionShutdownHook(nullptr);
    Vantix::ResetInternalCalls();
}

std::vector<LoggedMessage> DiagnosticsTest::Logged() const
{
    std::lock_guard<std::mutex> held(s_Lock);
    return s_Logged;
}

int DiagnosticsTest::CountContaining(const std::string& part) const
{
    int n = 0;
    for (const LoggedMessage& m : Logged())
        n += m.message.find(part) != std::string::npos ? 1 : 0;
    return n;
}
