/*
 * Gives managed code integer preferences and facts about the application through stateless thunks.
 * The preference calls turn the managed key into UTF-8 before passing it to the platform
 * functions, and the application getters return strings or plain integers.
 * RegisterPreferenceInternalCalls binds both groups by name.
 */
#include "Runtime/Player/Bindings/PreferenceBindings.h"

#include <string>

#include "Runtime/Player/Platform/DeviceInfo.h"
#include "Runtime/Player/Platform/PlatformPreferences.h"
#include "Runtime/Scripting/InternalCallConventions.h"

namespace
{
// A null managed string becomes an empty one, so a null key is passed on as an empty key and is
// not rejected here.
std::string Utf8(RtObject* s) { return s != nullptr ? Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(s)) : std::string(); }

// The answer of SetPreferenceInt is returned, so the managed caller can see a refused write.
int32_t Icall_PlayerPrefs_TrySetInt(RtObject* key, int32_t value) { return Scripting::BoolResult(SetPreferenceInt(Utf8(key), value)); }
// The default travels with the key, so the choice between a stored value and the default is made
// in GetPreferenceInt.
int32_t Icall_PlayerPrefs_GetInt(RtObject* key, int32_t defaultValue) { return GetPreferenceInt(Utf8(key), defaultValue); }

// If the getter returns a temporary string, it lives until the end of the full expression, so the
// c_str pointer stays valid throughout NewString.
ScriptingStringPtr Icall_Application_get_version() { return Scripting::NewString(GetApplicationVersion().c_str()); }
ScriptingStringPtr Icall_Application_get_bundleIdentifier() { return Scripting::NewString(GetBundleIdentifier().c_str()); }
int32_t Icall_Application_get_installMode() { return GetInstallMode(); }
int32_t Icall_Application_get_systemLanguage() { return GetSystemLanguage(); }
int32_t Icall_Application_get_internetReachability() { return GetInternetReachability(); }
} // namespace

void RegisterPreferenceInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.PlayerPrefs::TrySetInt", reinterpret_cast<const void*>(&Icall_PlayerPrefs_TrySetInt)},
        {"ZavelEngine.PlayerPrefs::GetInt", reinterpret_cast<const void*>(&Icall_PlayerPrefs_GetInt)},
        {"ZavelEngine.Application::get_version", reinterpret_cast<const void*>(&Icall_Application_get_version)},
        {"ZavelEngine.Application::get_bundleIdentifier", reinterpret_cast<const void*>(&Icall_Application_get_bundleIdentifier)},
        {"ZavelEngine.Application::get_installMode", reinterpret_cast<const void*>(&Icall_Application_get_installMode)},
        {"ZavelEngine.Application::get_systemLanguage", reinterpret_cast<const void*>(&Icall_Application_get_systemLanguage)},
        {"ZavelEngine.Application::get_internetReachability", reinterpret_cast<const void*>(&Icall_Application_get_internetReachability)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
