// The shared, reference-counted record of one managed script class: its class handle, what kind
// of script it is, the table of well-known methods (28 names, then one slot per native message),
// the state-machine flags and the serialization command cache of its fields.
//
// Caches are found through a registry keyed by a hash of the class's full name; the class itself
// is compared too, so two classes whose names hash alike never share a cache.
//
// Threads: caches are taken and dropped on the main thread and on the loading thread. The
// registry and every reference-count change that can take a cache out of it run under the
// registry lock, so a cache found by one thread is never freed by another in between. A built
// cache is read-only except for the one-time publication of its command cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <iterator> // dynamic_array.h uses std::distance without including it
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class Object;
struct SerializationCommandCache;
struct ScriptMethodsByName;

enum CodeScriptType
{
    kScriptTypeCodeBehaviourDerived = 0,
    kScriptTypeScriptableObjectDerived = 1,
    kScriptTypeEditorScriptableObjectDerived = 2,
    kScriptTypeNotInitialized = -1,
    kScriptTypeNothingDerived = -2,
    kScriptTypeClassNotFound = -3,
    kScriptTypeClassIsAbstract = -4,
    kScriptTypeClassIsInterface = -5,
    kScriptTypeClassIsGeneric = -6,
    kScriptTypeScriptMissing = -7,
};

inline bool IsValidScriptType(int type) { return type >= 0 && type <= 2; }
std::string GetScriptTypeErrorMessage(int type, const char* className);

// Slots of the common part of the method table.
enum ScriptMethodSlot
{
    kScriptSlotUpdate = 0,
    kScriptSlotLateUpdate = 1,
    kScriptSlotFixedUpdate = 2,
    kScriptSlotAwake = 3,
    kScriptSlotStart = 4,
    kScriptSlotMain = 5,
    kScriptSlotRenderObject = 6,
    kScriptSlotOnEnable = 7,
    kScriptSlotOnDisable = 8,
    kScriptSlotOnDisableInternal = 9,
    kScriptSlotCoroutineStart = 10,
    kScriptSlotCoroutineMain = 11,
    kScriptSlotRenderImage = 12,
    kScriptSlotDrawGizmos = 13,
    kScriptSlotGUI = 14,
    kScriptSlotValidateProperties = 15,
    kScriptSlotSerializeNetView = 16,
    kScriptSlotNetworkInstantiate = 17,
    kScriptSlotOnDestroy = 18,
    kScriptSlotAudioFilterRead = 19,
    kScriptSlotDidApplyAnimationProperties = 20,
    kScriptSlotStateEnter = 21,
    kScriptSlotStateMachineExit = 27,
    kScriptCommonSlotCount = 28,
};

// The typed invoker of a method without parameters: invoker(method, self, nullptr).
typedef RtObject* (*ScriptFrameInvoker)(const Vantix::RtMethod* method, void* self, void** args);
constexpr int kScriptFrameSlotCount = 3;

// A signature validator: the method when acceptable, else null (it reports the error itself).
typedef ScriptingMethod (*ScriptMethodValidator)(ScriptingMethod method, ScriptingClassPtr klass, Object* behaviour);

struct CodeScriptCache
{
    std::atomic<int32_t> refCount{1};
    ScriptingClassPtr klass = nullptr;
    dynamic_array<ScriptingMethod> methods;
    int32_t scriptType = kScriptTypeNotInitialized;
    uint32_t nameHash = 0;
    bool isStateMachineBehaviour = false;
    bool isSharedBetweenAnimators = false;
    // Published once by compare-and-swap; destroyed with the cache.
    std::atomic<SerializationCommandCache*> commandCache{nullptr};
    // Set while the registry holds the cache (its own reference).
    bool registered = false;
    // The instance methods found by name for messages (ScriptMethodCalls.cpp), made on first use
    // and kept as long as the cache: a class's methods never change once it is registered, and a
    // behaviour whose script changes gets another cache. Main thread only.
    ScriptMethodsByName* methodsByName = nullptr;
    // Update, LateUpdate and FixedUpdate (slots 0 to 2) with their typed invokers, null where the
    // slot is empty: the per-frame walk calls them without the runtime's invoke.
    struct FrameCall
    {
        ScriptFrameInvoker invoker = nullptr;
        ScriptingMethod method = nullptr;
    };
    FrameCall frameCalls[kScriptFrameSlotCount];

    CodeScriptCache();

    // Builds a new cache (reference count 1, not registered). `behaviour` only gives error
    // messages their object.
    static CodeScriptCache* Build(const char* key, ScriptingClassPtr klass, Object* behaviour);
    static void Retain(CodeScriptCache* cache);
    // Drops one reference; the cache leaves the registry when only the registry's is left, and is
    // freed when none is left.
    static void Release(CodeScriptCache* cache);

    ScriptingMethod GetMethod(int slot) const { return (size_t)slot < methods.size() ? methods[(size_t)slot] : nullptr; }
};

// "<image>:<namespace>:<name>" (nested classes "Outer+Inner"), "ClassNotFound" for null.
std::string GetCodeScriptCacheKey(ScriptingClassPtr klass);
uint32_t HashCodeScriptCacheKey(const std::string& key);

// The cache of a class (null allowed), found or built and registered. The result carries one
// reference for the caller, taken atomically with the look-up: release it with
// CodeScriptCache::Release.
CodeScriptCache* GetOrCreateCodeScriptCache(ScriptingClassPtr klass, Object* behaviour);

// Registry access for the scripting manager: the registered cache of a key and class or null
// (no reference taken); registration keeps an existing cache.
CodeScriptCache* FindRegisteredScriptCache(uint32_t key, ScriptingClassPtr klass);
void RegisterScriptCache(CodeScriptCache* cache);
size_t GetRegisteredScriptCacheCount();
// Test hook: forgets every registered cache (without freeing those still referenced).
void ResetScriptCacheRegistryForTests();

// Method-name registry: names and validators of the 28 common slots (21 to 27 filled at start-up
// by the animation module).
void RegisterScriptMethodName(int index, ScriptMethodValidator validator, const char* name);
const char* GetScriptMethodName(int index);

bool CheckScriptMethodParameters(ScriptingMethod method, ScriptingClassPtr klass, ScriptingClassPtr const* requiredTypes,
                                 int count, Object* behaviour);
bool CheckScriptMethodParameters2(ScriptingMethod method, ScriptingClassPtr klass, ScriptingClassPtr a, ScriptingClassPtr b, Object* behaviour);
bool CheckScriptMethodParameters3(ScriptingMethod method, ScriptingClassPtr klass, ScriptingClassPtr a, ScriptingClassPtr b,
                                  ScriptingClassPtr c, Object* behaviour);
bool CheckScriptMethodParameters4(ScriptingMethod method, ScriptingClassPtr klass, ScriptingClassPtr a, ScriptingClassPtr b,
                                  ScriptingClassPtr c, ScriptingClassPtr d, Object* behaviour);

// Frees the look-ups by name of a cache that goes away (null allowed).
void DestroyScriptMethodsByName(ScriptMethodsByName* methods);

// The networking module's hook for remote-call methods found while a cache is built.
void SetRPCMethodRegistrationCallback(void (*callback)(const char* methodName));
