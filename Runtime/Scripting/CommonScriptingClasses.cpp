#include "Runtime/Scripting/CommonScriptingClasses.h"

#include <cstring>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Scripting/CommonClassCallbacks.h"

namespace
{
// Published before the look-ups run, so a look-up that reaches back into the table sees it.
CommonScriptingClasses* s_Table = nullptr;
// The callbacks go on the manager's lists once per process, however often the table is released.
bool s_CallbacksRegistered = false;

// The core library wins over the engine assembly; the assembly name is not searched by.
RtClass* FindEngineClass(const char* ns, const char* name)
{
    if (RtClass* k = rt_class_from_name(rt_get_corlib(), ns, name))
        return k;
    return rt_class_from_name(rt_domain_loaded_image(rt_get_root_domain(), kCommonScriptingAssembly), ns, name);
}

RtClass* LookupClass(const char* ns, const char* name, CommonScriptingEntryKind kind)
{
    RtClass* k = FindEngineClass(ns, name);
    if (k == nullptr && kind == kCommonClassRequired)
        ReportLogMessage(FormatLogString("Unable to find type [%s]%s.%s", kCommonScriptingAssembly, ns, name).c_str(), 0,
                         __FILE__, __LINE__, kLogModeError, 0);
    return k;
}

// The first method of the name, any parameter count, in the class or its bases.
RtMethod* LookupMethod(const char* ns, const char* klass, const char* method, CommonScriptingEntryKind kind)
{
    RtMethod* found = nullptr;
    for (RtClass* k = FindEngineClass(ns, klass); k != nullptr && found == nullptr; k = rt_class_get_parent(k))
        found = rt_class_get_method_from_name(k, method, -1);
    if (found == nullptr && kind == kCommonMethodLogged)
        ReportLogMessage(FormatLogString("Unable to find method %s in [%s]%s.%s", method, kCommonScriptingAssembly, ns, klass).c_str(),
                         0, __FILE__, __LINE__, kLogModeError, 0);
    return found;
}
} // namespace

void BuildCommonScriptingClasses(void*)
{
    void* memory = MemAlloc(sizeof(CommonScriptingClasses), 16, kMemScriptManager, 0, __FILE__, __LINE__);
    std::memset(memory, 0, sizeof(CommonScriptingClasses));
    CommonScriptingClasses* previous = s_Table;
    CommonScriptingClasses* table = static_cast<CommonScriptingClasses*>(memory);
    s_Table = table;
    if (previous != nullptr)
        MemFree(previous, kMemScriptManager);

#define ZAVEL_LOOKUP_CLASS(field, ns, name, kind) table->field = LookupClass(ns, name, kind);
#define ZAVEL_LOOKUP_METHOD(field, ns, klass, method, kind) table->field = LookupMethod(ns, klass, method, kind);
    ZAVEL_COMMON_SCRIPTING_ENTRIES(ZAVEL_LOOKUP_CLASS, ZAVEL_LOOKUP_METHOD)
#undef ZAVEL_LOOKUP_CLASS
#undef ZAVEL_LOOKUP_METHOD
}

void ReleaseCommonScriptingClasses()
{
    if (s_Table == nullptr)
        return;
    MemFree(s_Table, kMemScriptManager);
    s_Table = nullptr;
}

const CommonScriptingClasses& GetCommonScriptingClasses()
{
    if (s_Table == nullptr)
    {
        BuildCommonScriptingClasses(nullptr);
        if (!s_CallbacksRegistered)
        {
            s_CallbacksRegistered = true;
            Scripting::RegisterCommonClassCallbacks(&BuildCommonScriptingClasses, &ReleaseCommonScriptingClasses);
        }
    }
    return *s_Table;
}

const CommonScriptingClasses* PeekCommonScriptingClasses() { return s_Table; }

void ResetCommonScriptingClassesForTests()
{
    ReleaseCommonScriptingClasses();
    s_CallbacksRegistered = false;
}
