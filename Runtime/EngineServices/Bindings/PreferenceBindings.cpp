/*
 * Script calls that read and write integer preferences come through here. Each wrapper turns the
 * managed key into UTF-8 and passes it to the platform preference functions, and the registration
 * function binds the wrappers to their managed names.
 */
#include "Runtime/EngineServices/Bindings/PreferenceBindings.h"

#include <string>

#include "Runtime/EngineServices/Platform/PlatformPreferences.h"
#include "Runtime/Scripting/InternalCallConventions.h"

namespace
{
// A null key becomes an empty string, so the preference functions get a valid std::string either
// way.
std::string Utf8(RtObject* s) { return s != nullptr ? Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(s)) : std::string(); }

int32_t Icall_PlayerPrefs_TrySetInt(RtObject* key, int32_t value) { return Scripting::BoolResult(SetPreferenceInt(Utf8(key), value)); }
int32_t Icall_PlayerPrefs_GetInt(RtObject* key, int32_t defaultValue) { return GetPreferenceInt(Utf8(key), defaultValue); }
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
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
