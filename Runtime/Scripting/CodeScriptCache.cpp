/*
 * Builds a shared record for a managed script class: its script type, its callable methods by
 * slot, direct invokers for the per-frame slots and a few flags. GetOrCreateCodeScriptCache hashes
 * a name key, looks the class up in a registry guarded by one mutex and builds a record when none
 * is there. Build sorts the class into a type, collects its methods with those of its bases,
 * checks their signatures and reports those it turns down. Holders count their references and give
 * them back through Release, which unregisters and frees a record once its last holder is gone.
 */
#include "Runtime/Scripting/CodeScriptCache.h"

#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "Platform/Vantix/VantixApiDirect.h"
#include "Runtime/Core/Hash/MurmurHash.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/Serialization/SerializationCommands.h"

namespace
{
// The lookup hash and the nameHash set by Build have to use this same seed, or a cache would be
// filed under a key that no lookup computes.
constexpr uint32_t kCacheKeySeed = 0xd00dd00d;
constexpr int kScriptErrorMode = 2052;

// ---- method-name registry --------------------------------------------------------------------
ScriptingMethod ValidateOnRenderImage(ScriptingMethod method, ScriptingClassPtr klass, Object* behaviour);
ScriptingMethod ValidateOnSerializeNetworkView(ScriptingMethod method, ScriptingClassPtr klass, Object* behaviour);
ScriptingMethod ValidateOnNetworkInstantiate(ScriptingMethod method, ScriptingClassPtr klass, Object* behaviour);
ScriptingMethod ValidateOnAudioFilterRead(ScriptingMethod method, ScriptingClassPtr klass, Object* behaviour);

// The index is the method's slot in CodeScriptCache::methods. Start and Main stand twice: once for
// the plain call and once for the coroutine slot, which also takes a method that returns an
// enumerator. A null entry is a slot without a name, and Build passes over it.
const char* s_MethodNames[kScriptCommonSlotCount + 1] = {
    "Update", "LateUpdate", "FixedUpdate", "Awake", "Start", "Main", "OnRenderObject", "OnEnable", "OnDisable", "OnDisableINTERNAL",
    "Start", "Main", "OnRenderImage", "OnDrawGizmos", "OnGUI", "OnValidate", "OnSerializeNetworkView", "OnNetworkInstantiate",
    "OnDestroy", "OnAudioFilterRead", "OnDidApplyAnimationProperties", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
// Runs parallel to s_MethodNames: entry 12 belongs to OnRenderImage, 16 and 17 to the network
// methods and 19 to OnAudioFilterRead. A named slot with null here gets the default check in
// Build, which allows no parameters.
ScriptMethodValidator s_Validators[kScriptCommonSlotCount + 1] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    &ValidateOnRenderImage, nullptr, nullptr, nullptr, &ValidateOnSerializeNetworkView, &ValidateOnNetworkInstantiate,
    nullptr, &ValidateOnAudioFilterRead, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

void (*s_RPCCallback)(const char*) = nullptr;

// ---- registry of caches ----------------------------------------------------------------------
Mutex& RegistryMutex()
{
    // Made on first use and never deleted, so a cache released during static destruction at exit
    // still finds its lock; the registry below is kept the same way.
    static Mutex* s_Mutex = new Mutex();
    return *s_Mutex;
}
// Key hash -> the caches of that hash (more than one only when two class names collide).
std::map<uint32_t, std::vector<CodeScriptCache*>>& Registry()
{
    static auto* s_Registry = new std::map<uint32_t, std::vector<CodeScriptCache*>>();
    return *s_Registry;
}

// Registry lock held.
CodeScriptCache* FindLocked(uint32_t key, ScriptingClassPtr klass)
{
    // The hash only narrows the search and the class pointer decides, so classes with colliding
    // names keep separate caches. Null matches null, which lets all missing classes share one
    // cache.
    auto it = Registry().find(key);
    if (it == Registry().end())
        return nullptr;
    for (CodeScriptCache* c : it->second)
        if (c->klass == klass)
            return c;
    return nullptr;
}

void RegisterLocked(CodeScriptCache* cache)
{
    // Keeps at most one cache per class in the registry. If the class already has one there, this
    // cache stays out with its flag still false. No reference is added either way.
    if (cache->registered || FindLocked(cache->nameHash, cache->klass) != nullptr)
        return;
    Registry()[cache->nameHash].push_back(cache);
    cache->registered = true;
}

void UnregisterLocked(CodeScriptCache* cache)
{
    auto it = Registry().find(cache->nameHash);
    if (it != Registry().end())
    {
        std::vector<CodeScriptCache*>& list = it->second;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == cache)
            {
                list.erase(list.begin() + (ptrdiff_t)i);
                break;
            }
        // An emptied list goes too, so the map holds no keys without caches.
        if (list.empty())
            Registry().erase(it);
    }
    cache->registered = false;
}

void DestroyCache(CodeScriptCache* cache)
{
    // The exchange takes the pointer out in one step, leaving null behind, so the commands cannot
    // be destroyed twice.
    if (SerializationCommandCache* commands = cache->commandCache.exchange(nullptr))
        DestroySerializationCommandCache(commands);
    DestroyScriptMethodsByName(cache->methodsByName);
    // Build placed the object in a block from MemAlloc, so the destructor is called by hand and
    // the block goes back under the same label.
    cache->~CodeScriptCache();
    MemFree(cache, kMemScriptManager);
}

// ---- errors ----------------------------------------------------------------------------------
void ReportScriptError(const std::string& message, Object* behaviour)
{
    ScriptingManager* manager = GetScriptingManagerPtr();
    // A missing behaviour or manager is passed on as ID 0, so errors can be reported before the
    // manager exists.
    ReportLogMessage(message.c_str(), 0, "Runtime/Scripting/CodeScriptCache", __LINE__, kScriptErrorMode,
                     behaviour != nullptr ? behaviour->GetInstanceID() : 0, manager != nullptr ? manager->GetInstanceID() : 0);
}

ScriptingClassPtr ParameterClass(ScriptingMethod method, int index)
{
    return Scripting::ClassFromType(Scripting::GetMethodParameterType(method, index));
}

bool ReturnsEnumerator(ScriptingMethod method)
{
    ScriptingClassPtr enumerator = rt_class_from_name(rt_get_corlib(), "System.Collections", "IEnumerator");
    ScriptingClassPtr ret = Scripting::ClassFromType(Scripting::GetMethodReturnType(method));
    // If either class cannot be resolved, the method counts as an ordinary one.
    return ret != nullptr && enumerator != nullptr && Scripting::IsSubclassOf(ret, enumerator);
}

ScriptingClassPtr CoreClass(ScriptingClassPtr CoreScriptingClasses::*member, const char* ns, const char* name)
{
    // The manager's stored class comes first; without a manager, or while that field is empty, the
    // class is looked up by name in the core library.
    if (ScriptingManager* manager = GetScriptingManagerPtr())
        if (ScriptingClassPtr k = manager->GetCoreClasses().*member)
            return k;
    return rt_class_from_name(rt_get_corlib(), ns, name);
}

// Like the other validators, gives back the method to store in the slot, or null to leave the slot
// empty once the parameter check has reported why.
ScriptingMethod ValidateOnRenderImage(ScriptingMethod method, ScriptingClassPtr klass, Object* behaviour)
{
    ScriptingClassPtr rt = GetCommonScriptingClasses().renderTexture;
    return CheckScriptMethodParameters2(method, klass, rt, rt, behaviour) ? method : nullptr;
}

ScriptingMethod ValidateOnSerializeNetworkView(ScriptingMethod method, ScriptingClassPtr klass, Object* behaviour)
{
    ScriptingClassPtr stream = GetCommonScriptingClasses().bitStream;
    // The message info is optional. A method with one parameter is checked against the stream
    // alone; other counts go to the two-parameter check, so a method with none or three is told it
    // needs exactly 2.
    if (Scripting::GetMethodParameterCount(method) == 1)
        return CheckScriptMethodParameters(method, klass, &stream, 1, behaviour) ? method : nullptr;
    return CheckScriptMethodParameters2(method, klass, stream, GetCommonScriptingClasses().networkMessageInfo, behaviour) ? method : nullptr;
}

ScriptingMethod ValidateOnNetworkInstantiate(ScriptingMethod method, ScriptingClassPtr klass, Object* behaviour)
{
    ScriptingClassPtr info = GetCommonScriptingClasses().networkMessageInfo;
    return CheckScriptMethodParameters(method, klass, &info, 1, behaviour) ? method : nullptr;
}

ScriptingMethod ValidateOnAudioFilterRead(ScriptingMethod method, ScriptingClassPtr klass, Object* behaviour)
{
    ScriptingClassPtr floats = CoreClass(&CoreScriptingClasses::floatArray, "System", "Single");
    // The fallback lookup yields System.Single itself, which has rank 0 and is turned into a
    // one-dimensional array class here. A class that already has a rank is used as it is.
    if (floats != nullptr && !rt_class_get_rank(floats))
        floats = Scripting::GetArrayClass(floats, 1);
    ScriptingClassPtr int32 = CoreClass(&CoreScriptingClasses::int32, "System", "Int32");
    return CheckScriptMethodParameters2(method, klass, floats, int32, behaviour) ? method : nullptr;
}

// The methods of the class and its bases up to and including ZavelEngine.Object.
void CollectMethods(ScriptingClassPtr klass, std::vector<ScriptingMethod>& out)
{
    ScriptingClassPtr engineObject = GetCommonScriptingClasses().object;
    // Starts at the class and moves up, so the methods of a derived class come before those of its
    // bases. Build relies on that order to let overrides win.
    for (ScriptingClassPtr k = klass; k != nullptr; k = Scripting::GetParentClass(k))
    {
        Scripting::GetAllMethods(k, out);
        if (k == engineObject)
            break;
    }
}

struct CStringLess
{
    // Compares the text, because equal method names from two classes may be different pointers and
    // still have to meet under one key.
    bool operator()(const char* a, const char* b) const { return strcmp(a, b) < 0; }
};

// Is a one-parameter message method acceptable for the message record?
bool AcceptsMessageParameter(const NativeMessage& message, ScriptingClassPtr parameterClass)
{
    const int kind = message.parameterKind;
    // A message that names its script class is matched against exactly that class first. A
    // mismatch is not final, as the wider rules below may still accept the parameter.
    if (message.scriptParameterClass != nullptr && *message.scriptParameterClass != 0 && parameterClass != nullptr)
    {
        ScriptingManager* manager = GetScriptingManagerPtr();
        ScriptingImagePtr image = manager != nullptr ? manager->GetCoreClasses().engineImage : nullptr;
        ScriptingClassPtr named = image != nullptr ? rt_class_from_name(image, "ZavelEngine", message.scriptParameterClass)
                                                   : Scripting::FindClassInAssemblies("ZavelEngine.dll", "ZavelEngine", message.scriptParameterClass);
        if (named != nullptr && named == parameterClass)
            return true;
    }
    if (parameterClass == CoreClass(&CoreScriptingClasses::systemObject, "System", "Object"))
        return true;
    ScriptingManager* manager = GetScriptingManagerPtr();
    // Kinds from 100000 up are compared by equality with the manager's ID for the parameter's
    // class.
    if (kind >= 100000 && manager != nullptr && manager->FindClassID(parameterClass) == kind)
        return true;
    if (kind >= 0 && kind < ClassRegistry::kClassIDRange)
    {
        int engineClass = EngineClassIDForManagedClass(parameterClass);
        // The sent kind has to derive from the declared class, so a method may ask for a base
        // class of what it is sent but not for a more specific one.
        if (engineClass >= 0 && ClassRegistry::IsDerivedFrom(kind, engineClass))
            return true;
    }
    // Reached when no rule above matched: a message that carries a managed object takes whatever
    // class the method declares.
    return kind == kMessageManagedObject;
}
} // namespace

// =====================================================================================
// [SECTION] Messages of the script types
// =====================================================================================
std::string GetScriptTypeErrorMessage(int type, const char* className)
{
    const char* format = nullptr;
    switch (type)
    {
    case kScriptTypeScriptMissing: return "The referenced script on this Behaviour is missing!";
    case kScriptTypeClassIsGeneric: format = "The class named '%s' is generic. Generic CodeBehaviours are not supported!"; break;
    case kScriptTypeClassIsInterface: format = "The class named '%s' is an interface. The script can't be an interface!"; break;
    case kScriptTypeClassIsAbstract: format = "The class named '%s' is abstract. The script class can't be abstract!"; break;
    case kScriptTypeClassNotFound: format = "The class named '%s' does not exist!"; break;
    case kScriptTypeNothingDerived: format = "The class named '%s' is not derived from CodeBehaviour or ScriptableObject!"; break;
    case kScriptTypeNotInitialized: format = "The class named '%s' is not yet initialized!"; break;
    // Types without a message, the two usable ones among them, give an empty string.
    default: return std::string();
    }
    return FormatLogString(format, className != nullptr && *className != 0 ? className : "Unknown");
}

// =====================================================================================
// [SECTION] Keys and registry
// =====================================================================================
std::string GetCodeScriptCacheKey(ScriptingClassPtr klass)
{
    // A fixed key, so each class that was not found leads to the same hash.
    if (klass == nullptr)
        return "ClassNotFound";
    std::string name = Scripting::GetClassName(klass);
    // Walks outwards and puts each enclosing class in front: Inner becomes Middle+Inner and then
    // Outer+Middle+Inner. Nested classes of the same name in different outer classes thus get
    // different keys.
    for (ScriptingClassPtr outer = Scripting::GetDeclaringClass(klass); outer != nullptr; outer = Scripting::GetDeclaringClass(outer))
        name = std::string(Scripting::GetClassName(outer)) + "+" + name;
    const char* image = Scripting::GetClassImageName(klass);
    return FormatLogString("%s:%s:%s", image != nullptr ? image : "", Scripting::GetClassNamespace(klass), name.c_str());
}

uint32_t HashCodeScriptCacheKey(const std::string& key) { return MurmurHash2A(key.data(), (unsigned)key.size(), kCacheKeySeed); }

CodeScriptCache* FindRegisteredScriptCache(uint32_t key, ScriptingClassPtr klass)
{
    Mutex::AutoLock lock(RegistryMutex());
    // No reference is added, so the result stays valid only while someone else holds the cache.
    return FindLocked(key, klass);
}

void RegisterScriptCache(CodeScriptCache* cache)
{
    Mutex::AutoLock lock(RegistryMutex());
    RegisterLocked(cache);
}

size_t GetRegisteredScriptCacheCount()
{
    Mutex::AutoLock lock(RegistryMutex());
    size_t n = 0;
    // Counts caches rather than keys, as one key may hold several.
    for (auto& entry : Registry())
        n += entry.second.size();
    return n;
}

void ResetScriptCacheRegistryForTests()
{
    Mutex::AutoLock lock(RegistryMutex());
    for (auto& entry : Registry())
        for (CodeScriptCache* c : entry.second)
            c->registered = false;
    // Only the registry is emptied. The caches themselves stay with their holders, their flags
    // cleared so that Release does not look for them here.
    Registry().clear();
}

CodeScriptCache* GetOrCreateCodeScriptCache(ScriptingClassPtr klass, Object* behaviour)
{
    // The behaviour is only the context for errors. These are reported while a class is built, so
    // later calls for a registered class return its cache without repeating them.
    const std::string key = GetCodeScriptCacheKey(klass);
    const uint32_t hash = HashCodeScriptCacheKey(key);
    {
        Mutex::AutoLock lock(RegistryMutex());
        if (CodeScriptCache* found = FindLocked(hash, klass))
        {
            // Taken under the lock, where Release also counts down, so the cache cannot be freed
            // between being found and being held.
            found->refCount.fetch_add(1);
            return found;
        }
    }
    // Built outside the lock (it reports errors and walks metadata); another thread may have
    // registered the same class meanwhile, in which case its cache wins.
    CodeScriptCache* built = CodeScriptCache::Build(key.c_str(), klass, behaviour);
    CodeScriptCache* result = built;
    {
        Mutex::AutoLock lock(RegistryMutex());
        // The second lookup is what keeps two threads from ending up with two caches for one
        // class.
        if (CodeScriptCache* found = FindLocked(hash, klass))
            result = found;
        else
            RegisterLocked(built);
        result->refCount.fetch_add(1);
    }
    // The losing cache was never registered, so letting go of it does not touch the registry.
    if (result != built)
        CodeScriptCache::Release(built);
    return result;
}

// =====================================================================================
// [SECTION] Cache records
// =====================================================================================
CodeScriptCache::CodeScriptCache() : methods(kMemDynamicArray) {}

void CodeScriptCache::Retain(CodeScriptCache* cache)
{
    if (cache == nullptr)
        return;
    cache->refCount.fetch_add(1);
    RegisterScriptCache(cache);
}

void CodeScriptCache::Release(CodeScriptCache* cache)
{
    if (cache == nullptr)
        return;
    int32_t remaining;
    {
        // Counting down and unregistering happen under one lock, so no lookup can pick up a cache
        // that is on its way out.
        Mutex::AutoLock lock(RegistryMutex());
        remaining = cache->refCount.fetch_sub(1) - 1;
        // The one reference left on a registered cache is the registry's own. With two holders the
        // count is 3: the first release leaves 2, the second leaves 1, which is taken off here to
        // reach 0.
        if (remaining == 1 && cache->registered)
        {
            UnregisterLocked(cache);
            remaining = cache->refCount.fetch_sub(1) - 1;
        }
        else if (remaining == 0 && cache->registered)
            UnregisterLocked(cache); // registered without a reference of its own: never left dangling
    }
    // Done outside the lock; by now the cache is out of the registry and cannot be found.
    if (remaining == 0)
        DestroyCache(cache);
}

CodeScriptCache* CodeScriptCache::Build(const char* key, ScriptingClassPtr klass, Object* behaviour)
{
    void* memory = MemAlloc(sizeof(CodeScriptCache), 16, kMemScriptManager, 0, __FILE__, __LINE__);
    CodeScriptCache* cache = new (memory) CodeScriptCache();
    cache->klass = klass;
    cache->nameHash = MurmurHash2A(key, (unsigned)strlen(key), kCacheKeySeed);

    // This and the early returns below leave the method table empty, so only the two usable types
    // get slots. The first test that matches decides: an abstract generic class is reported as
    // abstract.
    if (klass == nullptr)
    {
        cache->scriptType = kScriptTypeScriptMissing;
        return cache;
    }
    if (Scripting::IsAbstract(klass))
    {
        cache->scriptType = kScriptTypeClassIsAbstract;
        return cache;
    }
    if (Scripting::IsGenericTypeDefinition(klass) || Scripting::IsGenericInstance(klass))
    {
        cache->scriptType = kScriptTypeClassIsGeneric;
        return cache;
    }
    if (Scripting::HasParentClass(klass, GetCommonScriptingClasses().codeBehaviour))
        cache->scriptType = kScriptTypeCodeBehaviourDerived;
    else if (Scripting::HasParentClass(klass, GetCommonScriptingClasses().scriptableObject))
        cache->scriptType = kScriptTypeScriptableObjectDerived;
    else
    {
        cache->scriptType = kScriptTypeNothingDerived;
        return cache;
    }

    MessageHandler* handler = MessageHandler::Get();
    const int messageCount = handler != nullptr ? handler->GetMessageCount() : 0;
    // The fixed slots come first, then one slot per engine message: message 3 sits at
    // kScriptCommonSlotCount + 3. The count is read once, so messages added later have no slot in
    // this cache.
    cache->methods.resize_initialized((size_t)(kScriptCommonSlotCount + messageCount), nullptr);

    std::vector<ScriptingMethod> collected;
    CollectMethods(klass, collected);
    std::map<const char*, ScriptingMethod, CStringLess> byName;
    // Runs backwards so that the most derived method is written last and wins. With Derived.Update
    // at 0 and Base.Update at 1, the base is stored first and then replaced. Static methods are
    // left out.
    for (size_t i = collected.size(); i-- > 0;)
        if (Scripting::IsInstanceMethod(collected[i]))
            byName[Scripting::GetMethodName(collected[i])] = collected[i];

    const char* className = Scripting::GetClassName(klass);
    for (int i = 0; i < kScriptCommonSlotCount; ++i)
    {
        if (s_MethodNames[i] == nullptr)
            continue;
        auto it = byName.find(s_MethodNames[i]);
        if (it == byName.end())
            continue;
        ScriptingMethod m = it->second;
        // A validator takes over all checks for its slot, the coroutine test included, and a null
        // from it leaves the slot empty.
        if (s_Validators[i] != nullptr)
            cache->methods[(size_t)i] = s_Validators[i](m, klass, behaviour);
        else if (Scripting::GetMethodParameterCount(m) > 0)
            ReportScriptError(std::string("Script error (") + className + "): " + s_MethodNames[i] + "() can not take parameters.", behaviour);
        else if (ReturnsEnumerator(m) && i != kScriptSlotCoroutineStart && i != kScriptSlotCoroutineMain)
        {
            // An enumerator Start or Main is skipped here without an error, because its coroutine
            // slot accepts it. A plain Start passes for both slots. Other methods, such as an
            // enumerator Update, are reported and dropped.
            if (i != kScriptSlotStart && i != kScriptSlotMain)
                ReportScriptError(std::string("Script error (") + className + "): " + s_MethodNames[i] + "() can not be a coroutine.", behaviour);
        }
        else
            cache->methods[(size_t)i] = m;
    }

    // The loop uses one index for both methods and frameCalls, so the per-frame slots have to be
    // the first three.
    static_assert(kScriptSlotUpdate == 0 && kScriptSlotLateUpdate == 1 && kScriptSlotFixedUpdate == 2);
    for (int i = 0; i < kScriptFrameSlotCount; ++i)
    {
        ScriptingMethod m = cache->methods[(size_t)i];
        if (RtInvoker invoker = rt_method_get_direct_invoker(m))
            cache->frameCalls[i] = CodeScriptCache::FrameCall{invoker, m};
    }

    for (int id = 0; id < messageCount; ++id)
    {
        NativeMessage message = handler->MessageAt(id);
        // Messages not meant for scripts, and unused IDs without a name, keep a null slot.
        if ((message.options & kSendToScripts) == 0 || message.name == nullptr)
            continue;
        auto it = byName.find(message.name);
        if (it == byName.end())
            continue;
        ScriptingMethod m = it->second;
        const int params = Scripting::GetMethodParameterCount(m);
        std::string middle;
        bool accepted = false;
        // A method without parameters is accepted even if the message carries one, while two or
        // more are refused outright. A single parameter is allowed only if the message sends one
        // and the types fit.
        if (params >= 2)
            middle = "The message must have 0 or 1 parameters.\n";
        else if (params == 0)
            accepted = true;
        else if (message.parameterKind == kMessageNoParameter)
            middle = "The message may not have any parameters.\n";
        else if (AcceptsMessageParameter(message, ParameterClass(m, 0)))
            accepted = true;
        else
        {
            std::string type;
            // Kinds from 100000 up are named by the script class in the message; the others have a
            // name in the class registry.
            if (message.parameterKind >= 100000)
                type = message.scriptParameterClass != nullptr ? message.scriptParameterClass : "";
            else
                type = ClassRegistry::ClassNameForID(message.parameterKind);
            middle = "This message parameter has to be of type: " + type + "\n";
        }
        // A refused method leaves its slot null, so the message is treated as if the class did not
        // define it.
        if (accepted)
            cache->methods[(size_t)(kScriptCommonSlotCount + id)] = m;
        else
            ReportScriptError(std::string("Script error: ") + message.name + "\n" + middle + "The message will be ignored.", behaviour);
    }

    // Runs once per built cache, so classes built before the callback was set are not reported to
    // it. Base class methods are included and names are not merged, so the callback can get the
    // same name more than once.
    if (s_RPCCallback != nullptr)
        if (ScriptingClassPtr rpc = GetCommonScriptingClasses().rpc)
        {
            std::vector<ScriptingMethod> all;
            CollectMethods(klass, all);
            for (ScriptingMethod m : all)
                if (Scripting::IsInstanceMethod(m) && Scripting::MethodHasAttribute(m, rpc))
                    s_RPCCallback(Scripting::GetMethodName(m));
        }

    cache->isStateMachineBehaviour = Scripting::HasParentClass(klass, GetCommonScriptingClasses().stateMachineBehaviour);
    cache->isSharedBetweenAnimators = Scripting::ClassHasAttribute(klass, GetCommonScriptingClasses().sharedBetweenAnimatorsAttribute);
    return cache;
}

// =====================================================================================
// [SECTION] Method names and signature checks
// =====================================================================================
void RegisterScriptMethodName(int index, ScriptMethodValidator validator, const char* name)
{
    if (index < 0 || index >= kScriptCommonSlotCount)
        return;
    // Takes effect for caches built afterwards; existing ones keep the methods they found. Only
    // the pointer is kept, so the name has to live as long as the table uses it.
    s_MethodNames[index] = name;
    s_Validators[index] = validator;
}

const char* GetScriptMethodName(int index) { return index >= 0 && index < kScriptCommonSlotCount ? s_MethodNames[index] : nullptr; }

void SetRPCMethodRegistrationCallback(void (*callback)(const char* methodName)) { s_RPCCallback = callback; }

bool CheckScriptMethodParameters(ScriptingMethod method, ScriptingClassPtr klass, ScriptingClassPtr const* requiredTypes, int count, Object* behaviour)
{
    const char* className = klass != nullptr ? Scripting::GetClassName(klass) : "";
    const char* methodName = Scripting::GetMethodName(method);
    // The count has to match exactly. Testing it first also keeps the loop below within the
    // method's parameters.
    if (Scripting::GetMethodParameterCount(method) != count)
    {
        std::string head = FormatLogString("Script error (%s): %s.\n", className, methodName);
        ReportScriptError(FormatLogString("%sThe function must have exactly %i parameters.\n%s", head.c_str(), count, "The function will be ignored."),
                          behaviour);
        return false;
    }
    ScriptingClassPtr systemObject = CoreClass(&CoreScriptingClasses::systemObject, "System", "Object");
    for (int i = 0; i < count; ++i)
    {
        ScriptingClassPtr p = ParameterClass(method, i);
        // Tests from the required type towards the declared one, so a method may declare a base
        // class of what it will be passed, and System.Object fits anywhere. A parameter whose
        // class cannot be resolved fails.
        if (p != nullptr && (p == systemObject || Scripting::IsSubclassOf(requiredTypes[i], p)))
            continue;
        // The first mismatch ends the check, but the message lists the whole expected signature,
        // its types joined by "and".
        std::string text = FormatLogString("Script error(%s): %s.\n", className, methodName) + "The function parameters have to be of type: ";
        for (int j = 0; j < count; ++j)
        {
            if (j > 0)
                text += " and ";
            text += requiredTypes[j] != nullptr ? Scripting::GetClassName(requiredTypes[j]) : "";
        }
        text += ".\nThe function will be ignored.";
        ReportScriptError(text, behaviour);
        return false;
    }
    return true;
}

bool CheckScriptMethodParameters2(ScriptingMethod method, ScriptingClassPtr klass, ScriptingClassPtr a, ScriptingClassPtr b, Object* behaviour)
{
    // The array order is the parameter order, here and in the variants below.
    ScriptingClassPtr types[2] = {a, b};
    return CheckScriptMethodParameters(method, klass, types, 2, behaviour);
}

bool CheckScriptMethodParameters3(ScriptingMethod method, ScriptingClassPtr klass, ScriptingClassPtr a, ScriptingClassPtr b, ScriptingClassPtr c,
                                  Object* behaviour)
{
    ScriptingClassPtr types[3] = {a, b, c};
    return CheckScriptMethodParameters(method, klass, types, 3, behaviour);
}

bool CheckScriptMethodParameters4(ScriptingMethod method, ScriptingClassPtr klass, ScriptingClassPtr a, ScriptingClassPtr b, ScriptingClassPtr c,
                                  ScriptingClassPtr d, Object* behaviour)
{
    // The count passed on has to equal the array's length, since the check reads that many
    // entries.
    ScriptingClassPtr types[4] = {a, b, c, d};
    return CheckScriptMethodParameters(method, klass, types, 4, behaviour);
}
