// Classes of the managed engine assembly ("ZavelEngine" namespace) that the bridge classifies
// scripts by; null when the assembly lacks them.
#pragma once

#include "Runtime/Scripting/ScriptingTypes.h"

ScriptingClassPtr GetCommonScriptingClassByName(const char* name);
