#include "Runtime/Scripting/ScriptingManager.h"

#include <algorithm>
#include <cstring>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/CommonClassCallbacks.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{

const char* const kEngineNamespaces[] = {"ZavelEngine", "ZavelEngine.Audio", "ZavelEngine.Experimental.Director"};

ScriptingClassPtr FindEngineCandidate(const char* name)
{
    for (const char* ns : kEngineNamespaces)
        if (ScriptingClassPtr k = Scripting::FindClassInAssemblies("ZavelEngine.dll", ns, name))
            return k;
    return nullptr;
}
}

// =====================================================================================
// [SECTION] ScriptingManager
// =====================================================================================
ScriptingManager::ScriptingManager(MemLabelId label) : GlobalGameManager(label)
{
    GetManagerRegistry().Set(kCodeManagerSlot, this);
}

ScriptingManager::~ScriptingManager()
{
    SetLogRewriteHook(nullptr);
    if (GetManagerRegistry().Get(kCodeManagerSlot) == this)
        GetManagerRegistry().Set(kCodeManagerSlot, nullptr);
}

ScriptingObjectPtr ScriptingManager::InstantiateClassOrNull(ScriptingClassPtr klass)
{
    return klass != nullptr ? Scripting::InstantiateClass(klass) : nullptr;
}

void ScriptingManager::FillCoreClassTable()
{
    CoreScriptingClasses& c = m_Core;
    c = CoreScriptingClasses();
    Scripting::RunCommonClassBuilders(&c);
    if (ScriptingClassPtr engineObject = Scripting::FindClassInAssemblies("ZavelEngine.dll", "ZavelEngine", "Object"))
        c.engineImage = Scripting::GetClassImage(engineObject);
    const char* lib = "mscorlib.dll";
    struct Entry { ScriptingClassPtr* slot; const char* ns; const char* name; };
    const Entry entries[] = {
        {&c.enum_, "System", "Enum"}, {&c.iEnumerator, "System.Collections", "IEnumerator"}, {&c.systemObject, "System", "Object"},
        {&c.intPtr, "System", "IntPtr"}, {&c.uInt16, "System", "UInt16"}, {&c.uInt32, "System", "UInt32"}, {&c.int16, "System", "Int16"},
        {&c.int64, "System", "Int64"}, {&c.boolean, "System", "Boolean"}, {&c.multicastDelegate, "System", "MulticastDelegate"},
        {&c.hashtable, "System.Collections", "Hashtable"}, {&c.arrayList, "System.Collections", "ArrayList"},
        {&c.dateTime, "System", "DateTime"}, {&c.iDictionary, "System.Collections", "IDictionary"}, {&c.iList, "System.Collections", "IList"},
        {&c.byte, "System", "Byte"}, {&c.char_, "System", "Char"}, {&c.int32, "System", "Int32"}, {&c.string, "System", "String"},
        {&c.single, "System", "Single"},
    };
    for (const Entry& e : entries)
        *e.slot = GetRequiredScriptingClass(lib, e.ns, e.name);
    c.floatArray = c.single != nullptr ? Scripting::GetArrayClass(c.single, 1) : nullptr;
    c.double_ = GetRequiredScriptingClass(lib, "System", "Double");
    c.iEnumeratorMoveNext = Scripting::GetMethodOrLog(lib, "System.Collections", "IEnumerator", "MoveNext");
    c.iEnumeratorGetCurrent = Scripting::GetMethodOrLog(lib, "System.Collections", "IEnumerator", "get_Current");
    c.iDisposableDispose = Scripting::GetMethodOrLog(lib, "System", "IDisposable", "Dispose");
}

void ScriptingManager::BuildClassTable()
{
    dynamic_array<int> ids(kMemTempAlloc);
    ClassRegistry::FindAllDerivedClasses(0, ids, false);
    int highest = -1;
    for (int id : ids)
        highest = std::max(highest, id);
    m_ClassIDToClass.assign((size_t)(highest + 1 > 0 ? highest + 1 : 1), nullptr);
    m_ClassToID.clear();
    ScriptingClassPtr engineObject = Scripting::FindClassInAssemblies("ZavelEngine.dll", "ZavelEngine", "Object");
    auto candidate = [&](int id) -> ScriptingClassPtr {
        const char* name = ClassRegistry::ClassNameForID(id);
        if (name == nullptr || *name == 0 || engineObject == nullptr)
            return nullptr;
        ScriptingClassPtr k = FindEngineCandidate(name);
        return k != nullptr && Scripting::IsSubclassOf(k, engineObject) ? k : nullptr;
    };
    for (int id : ids)
    {
        ScriptingClassPtr own = candidate(id);
        ScriptingClassPtr entry = own;
        for (int base = id; entry == nullptr && base > 0;)
        {
            base = ClassRegistry::GetBaseClassID(base);
            if (base < 0)
                break;
            entry = candidate(base);
        }
        m_ClassIDToClass[(size_t)id] = entry;
        if (own != nullptr)
            AddClassIDMapping(id, own);
    }
    AddClassIDMapping(kScriptingKindCollision, FindEngineCandidate("Collision"));
    AddClassIDMapping(kScriptingKindCollision2D, FindEngineCandidate("Collision2D"));
    AddClassIDMapping(kScriptingKindBoolean, m_Core.boolean);
    AddClassIDMapping(kScriptingKindInt32, m_Core.int32);
    AddClassIDMapping(kScriptingKindSingle, m_Core.single);
    std::stable_sort(m_ClassToID.begin(), m_ClassToID.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_ClassToID.erase(std::unique(m_ClassToID.begin(), m_ClassToID.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                      m_ClassToID.end());
}

void ScriptingManager::AddClassIDMapping(int classID, ScriptingClassPtr klass)
{
    if (klass != nullptr)
        m_ClassToID.push_back({klass, classID});
}

int ScriptingManager::FindClassID(ScriptingClassPtr klass) const
{
    auto it = std::lower_bound(m_ClassToID.begin(), m_ClassToID.end(), klass, [](const auto& p, ScriptingClassPtr k) { return p.first < k; });
    return it != m_ClassToID.end() && it->first == klass ? it->second : -1;
}

CodeScriptCache* ScriptingManager::FindScriptCache(uint32_t key, ScriptingClassPtr klass) { return FindRegisteredScriptCache(key, klass); }
void ScriptingManager::RegisterScriptCache(CodeScriptCache* cache) { ::RegisterScriptCache(cache); }
void ScriptingManager::ReleaseScriptCache(CodeScriptCache* cache) { CodeScriptCache::Release(cache); }

// -------------------------------------------------------------------------------------
// Script set
// -------------------------------------------------------------------------------------
void ScriptingManager::RegisterScript(const CodeScript& script)
{
    Mutex::AutoLock lock(m_ScriptsMutex);
    m_Scripts.insert(script.GetInstanceID());
}

size_t ScriptingManager::GetScriptCount()
{
    Mutex::AutoLock lock(m_ScriptsMutex);
    return m_Scripts.size();
}

std::vector<InstanceID> ScriptingManager::GetScriptIDs()
{
    Mutex::AutoLock lock(m_ScriptsMutex);
    return std::vector<InstanceID>(m_Scripts.begin(), m_Scripts.end());
}

namespace
{
// Walks the set in id order; ids whose object is gone are erased. The lock is not held while an
// asset is found or loaded.
template<class Match>
CodeScript* FindScript(std::set<InstanceID>& scripts, Mutex& mutex, Match match)
{
    InstanceID next;
    {
        Mutex::AutoLock lock(mutex);
        if (scripts.empty())
            return nullptr;
        next = *scripts.begin();
    }
    for (;;)
    {
        InstanceID current = next;
        // Resolved once, outside the lock: a load may run code that registers scripts.
        Object* object = Object::FindOrLoadByInstanceID(current);
        CodeScript* script = object != nullptr && object->IsDerivedFrom(CodeScript::kClassID) ? static_cast<CodeScript*>(object) : nullptr;
        {
            Mutex::AutoLock lock(mutex);
            auto it = scripts.upper_bound(current);
            bool last = it == scripts.end();
            if (!last)
                next = *it;
            if (object == nullptr)
                scripts.erase(current);
            if (script != nullptr && match(*script))
                return script;
            if (last)
                return nullptr;
        }
    }
}
}

CodeScript* ScriptingManager::FindScriptByClassName(const char* name)
{
    return FindScript(m_Scripts, m_ScriptsMutex, [name](CodeScript& s) { return s.GetScriptClassName() == name; });
}

CodeScript* ScriptingManager::FindScriptByClass(ScriptingClassPtr klass)
{
    if (klass == nullptr)
        return nullptr;
    return FindScript(m_Scripts, m_ScriptsMutex, [klass](CodeScript& s) { return s.GetClass() == klass; });
}

template<class TransferFunction> void ScriptingManager::TransferScripts(TransferFunction& transfer)
{
    std::vector<PPtr<CodeScript>> scripts;
    if (!transfer.IsReading())
    {
        Mutex::AutoLock lock(m_ScriptsMutex);
        for (InstanceID id : m_Scripts)
            scripts.push_back(PPtr<CodeScript>(id));
    }
    if constexpr (std::is_same_v<TransferFunction, TypeTreeTransfer>)
    {
        transfer.BeginField("m_Scripts", "set", &m_Scripts, 0);
        transfer.BeginArray("Array", "Array", nullptr, 0);
        PPtr<CodeScript> prototype;
        transfer.Transfer(prototype, "data");
        transfer.EndArray();
        transfer.EndField();
    }
    else
        transfer.Transfer(scripts, "m_Scripts");
    if (TransferStoresReferences(transfer))
    {
        Mutex::AutoLock lock(m_ScriptsMutex);
        m_Scripts.clear();
        for (const PPtr<CodeScript>& s : scripts)
            if (!s.IsNull())
                m_Scripts.insert(s.GetInstanceID());
    }
}

// =====================================================================================
// [SECTION] CodeManager
// =====================================================================================
ZAVEL_IMPLEMENT_CLASS(CodeManager)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(CodeManager)

CodeManager::CodeManager(MemLabelId label) : ScriptingManager(label) {}
CodeManager::~CodeManager() {}

template<class TransferFunction> void CodeManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    TransferScripts(transfer);
    transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
}

ScriptingClassPtr CodeManager::FindClassInImages(const char* nameSpace, const char* name) const
{
    if (ScriptingClassPtr k = rt_class_from_name(rt_get_corlib(), nameSpace, name))
        return k;
    for (ScriptingImagePtr image : m_Images)
        if (image != nullptr)
            if (ScriptingClassPtr k = rt_class_from_name(image, nameSpace, name))
                return k;
    return nullptr;
}

void CodeManager::PostLoadActivate(int)
{
    m_Images.assign(m_AssemblyNames.size(), nullptr);
    for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
    {
        if (m_AssemblyNames[i].empty())
            continue;
        m_Images[i] = rt_domain_loaded_image(Scripting::GetDomain(), m_AssemblyNames[i].c_str());
    }
    {
        ScriptingInvocation catcher("ZavelEngine.dll", "ZavelEngine", "UnhandledExceptionHandler", "RegisterUECatcher");
        ScriptingExceptionPtr exception = nullptr;
        catcher.Invoke(&exception);
    }
    FillCoreClassTable();
    BuildClassTable();
    SetLogRewriteHook(&ScriptingLogStackTraceHook);
}

CodeManager* GetCodeManagerPtr()
{
    Object* o = GetManagerRegistry().Get(kCodeManagerSlot);
    return o != nullptr && o->GetDynamicClassID() == CodeManager::kClassID ? static_cast<CodeManager*>(o) : nullptr;
}

CodeManager& GetCodeManager() { return *GetCodeManagerPtr(); }

ScriptingManager* GetScriptingManagerPtr() { return GetCodeManagerPtr(); }

// =====================================================================================
// [SECTION] Engine class of a managed class
// =====================================================================================
int EngineClassIDForManagedClass(ScriptingClassPtr klass)
{
    const CommonScriptingClasses& common = GetCommonScriptingClasses();
    ScriptingClassPtr engineObject = common.object;
    if (engineObject == nullptr || !Scripting::IsSubclassOf(klass, engineObject))
        return -1;
    ScriptingClassPtr behaviour = common.codeBehaviour;
    ScriptingClassPtr scriptable = common.scriptableObject;
    int id = -1;
    for (ScriptingClassPtr c = klass; c != nullptr && Scripting::IsSubclassOf(c, engineObject); c = Scripting::GetParentClass(c))
    {
        const char* name = Scripting::GetClassName(c);
        if (strcmp(name, "ScriptableObject") == 0 && strcmp(Scripting::GetClassNamespace(c), "ZavelEngine") == 0)
            name = "CodeBehaviour";
        id = ClassRegistry::FindClassIDByCString(name);
        bool isScript = Scripting::HasParentClass(c, behaviour) || Scripting::HasParentClass(c, scriptable);
        if (id >= 0 && ClassRegistry::IsDerivedFrom(id, 114) != isScript)
            id = -1;
        if (id >= 0)
            return id;
    }
    return id;
}

// =====================================================================================
// [SECTION] Runtime start and shutdown
// =====================================================================================
// The built-in registration (InstallBuiltinRegistration) has registered every internal call before
// this runs, so every name is known before the first managed method.
bool InitializeScriptingRuntime(const char* assembliesFolder, const char* configFolder, int argc, const char** argv)
{
    if (!rt_init(assembliesFolder, configFolder, argc, argv))
        return false;
    rt_jit_init_version(Vantix::kRootDomainName, Vantix::kRuntimeVersion);
    return true;
}

void ShutdownScriptingRuntime()
{
    SetLogRewriteHook(nullptr);
    rt_jit_cleanup(rt_get_root_domain());
}
