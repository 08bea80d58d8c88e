/*
 * Connects managed ZavelEngine.Application and ZavelEngine.Debug members to native player
 * functions. The thunks hold no state: they convert strings with NewString and StringToUTF8,
 * convert bools with BoolArg and BoolResult, and hand plain integers through.
 * RegisterApplicationPlayerInternalCalls binds them by name and then installs ShutdownEngine as
 * the unhandled-exception hook.
 */
#include "Runtime/Player/Bindings/ApplicationPlayerBindings.h"

#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/EngineServices/Platform/DeviceInfo.h"
#include "Runtime/EngineServices/Platform/PlatformHelpers.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Scripting/Bindings/DebugBindings.h"
#include "Runtime/Scripting/InternalCallConventions.h"

namespace
{
ScriptingStringPtr Icall_Application_get_version() { return Scripting::NewString(GetApplicationVersion().c_str()); }
ScriptingStringPtr Icall_Application_get_bundleIdentifier() { return Scripting::NewString(GetBundleIdentifier().c_str()); }
int32_t Icall_Application_get_installMode() { return GetInstallMode(); }
int32_t Icall_Application_get_systemLanguage() { return GetSystemLanguage(); }
int32_t Icall_Application_get_internetReachability() { return GetInternetReachability(); }
void Icall_Application_OpenURL(RtObject* url)
{
    // A null managed string opens nothing, and the test keeps it from reaching StringToUTF8.
    if (url != nullptr)
        OpenURLInSystem(Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(url)));
}
void Icall_Application_set_runInBackground(int32_t run) { SetRunInBackground(Scripting::BoolArg(run)); }

int32_t Icall_Debug_get_isDebugBuild()
{
    // Without build settings the answer is false: the null test comes first, so isDebugBuild is
    // read only from settings that exist.
    const BuildSettings* settings = GetBuildSettingsPtr();
    return Scripting::BoolResult(settings != nullptr && settings->isDebugBuild);
}
} // namespace

void RegisterApplicationPlayerInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    // The cast to const void* drops each thunk's signature, so the compiler cannot check a row
    // against the managed declaration. Change a thunk's parameters only together with its managed
    // side. RegisterPreferenceInternalCalls also binds the five Application getters, through
    // thunks with the same bodies, so keep the two in step.
    const Entry entries[] = {
        {"ZavelEngine.Application::get_version", reinterpret_cast<const void*>(&Icall_Application_get_version)},
        {"ZavelEngine.Application::get_bundleIdentifier", reinterpret_cast<const void*>(&Icall_Application_get_bundleIdentifier)},
        {"ZavelEngine.Application::get_installMode", reinterpret_cast<const void*>(&Icall_Application_get_installMode)},
        {"ZavelEngine.Application::get_systemLanguage", reinterpret_cast<const void*>(&Icall_Application_get_systemLanguage)},
        {"ZavelEngine.Application::get_internetReachability", reinterpret_cast<const void*>(&Icall_Application_get_internetReachability)},
        {"ZavelEngine.Application::OpenURL", reinterpret_cast<const void*>(&Icall_Application_OpenURL)},
        {"ZavelEngine.Application::set_runInBackground", reinterpret_cast<const void*>(&Icall_Application_set_runInBackground)},
        {"ZavelEngine.Debug::get_isDebugBuild", reinterpret_cast<const void*>(&Icall_Debug_get_isDebugBuild)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
    // An exception nothing caught on the main thread stops the player through its own shutdown.
    SetUnhandledExceptionShutdownHook(&ShutdownEngine);
}
