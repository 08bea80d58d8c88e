/*
 * Supplies zero-initialised executor tables, with no executor set, for the safe read, type tree
 * and PPtr remap passes.
 */
#include "Runtime/Scripting/Serialization/ScriptFieldAccess.h"
const ScriptFieldExecutors& GetSafeReadExecutors() { static ScriptFieldExecutors e = {}; return e; }
const ScriptFieldExecutors& GetTypeTreeExecutors() { static ScriptFieldExecutors e = {}; return e; }
const ScriptFieldExecutors& GetRemapPPtrsExecutors() { static ScriptFieldExecutors e = {}; return e; }
