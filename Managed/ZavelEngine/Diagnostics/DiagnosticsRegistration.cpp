#include "Managed/ZavelEngine/ZavelEngineRegistration.h"

#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Diagnostics/StackTrace.h"
#include "Platform/Vantix/VantixApi.h"

void RegisterZavelEngineDiagnosticsClasses()
{
    using namespace ZavelEngine;
    Vantix::RegisterManagedClass<LogType>();
    Vantix::RegisterManagedClass<ILogSink>();
    Vantix::RegisterManagedClass<IScriptLogger>();
    Vantix::RegisterManagedClass<ScriptLogger>();
    Vantix::RegisterManagedClass<DebugLogHandler>();
    Vantix::RegisterManagedClass<Debug>();
    Vantix::RegisterManagedClass<EngineString>();
    Vantix::RegisterManagedClass<StackTraceUtility>();
    Vantix::RegisterManagedClass<UnhandledExceptionHandler>();
    Vantix::RegisterManagedClass<Application>();
    Vantix::RegisterManagedClass<PreferencesException>();
    Vantix::RegisterManagedClass<PlayerPrefs>();
    Vantix::RegisterManagedClass<Screen>();
    Vantix::RegisterManagedClass<SystemInfo>();
    Vantix::RegisterManagedClass<QualitySettings>();
    Vantix::RegisterManagedClass<AssemblyIsEditorAssembly>();
}
