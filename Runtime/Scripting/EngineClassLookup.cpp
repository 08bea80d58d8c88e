#include "Runtime/Scripting/EngineClassLookup.h"

#include "Runtime/Scripting/ScriptingInvocation.h"

ScriptingClassPtr GetCommonScriptingClassByName(const char* name)
{
    return Scripting::FindClassInAssemblies("ZavelEngine.dll", "ZavelEngine", name);
}
