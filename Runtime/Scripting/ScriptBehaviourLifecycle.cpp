#include "Runtime/Scripting/ScriptBehaviourLifecycle.h"

#include "Platform/Vantix/VantixApiDirect.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/ScriptCoroutine.h"
#include "Runtime/Scripting/ScriptMethodCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingRuntimeCalls.h"

namespace
{
// Start is due at the first delayed-call pass after the behaviour joined its managers.
constexpr int kStartCallMode = kRunFixedFrameRate | kRunDynamicFrameRate | kRunStartupFrame;
constexpr float kStartCallDelay = -10.0f;

[[gnu::noinline, gnu::cold]] void LogSlotException(const CodeBehaviour& behaviour, ScriptingExceptionPtr exception)
{
    Scripting::LogException(exception, behaviour.GetInstanceID(), std::string());
}

// The slots called here take nothing: the runtime's entry calls the method's typed invoker, made
// when the method registered, without an invocation object or further layers between.
inline void InvokeSlotMethod(CodeBehaviour& behaviour, ScriptingMethod method, ScriptingObjectPtr instance)
{
    void* none[1] = {nullptr};
    ScriptingExceptionPtr exception = nullptr;
    rt_api_runtime_invoke(method, instance, none, &exception);
    if (exception != nullptr) [[unlikely]]
        LogSlotException(behaviour, exception);
}

void InvokeSlot(CodeBehaviour& behaviour, int slot) { InvokeSlotMethod(behaviour, behaviour.GetMethod(slot), behaviour.GetInstance()); }

// The managed instance still points to this behaviour (the wrapper's layout is fixed).
bool WrapsBehaviour(ScriptingObjectPtr instance, const CodeBehaviour& behaviour)
{
    return instance != nullptr && static_cast<Vantix::EngineObjectWrapper*>(instance)->m_CachedPtr == &behaviour;
}

// What a behaviour outside the fast case (not started, not in its managers, an asset, a rebuilt
// or released instance) goes through: every check, then the runtime's invoke.
[[gnu::noinline]] void UpdateSlotChecked(CodeBehaviour& behaviour, int slot)
{
    // Only assets can be excluded: the flag word is at hand, the script cache is not.
    ScriptingObjectPtr instance = behaviour.GetInstance();
    if (instance == nullptr || (behaviour.IsPersistent() && behaviour.IsExcludedInstance()))
        return;
    if (!behaviour.m_DidStart) [[unlikely]]
    {
        ScriptCalls::CallStart(behaviour);
        instance = behaviour.GetInstance(); // Start may have rebuilt or released it
    }
    if (!WrapsBehaviour(instance, behaviour))
        return;
    ScriptingMethod method = behaviour.GetMethod(slot);
    GameObject* go = behaviour.GetGameObjectPtr();
    if (method != nullptr && go != nullptr && go->IsActiveInHierarchy()) // IsActive, one call fewer
        InvokeSlotMethod(behaviour, method, instance);
}

// Every behaviour of every update list comes through here each frame, inlined into the three
// overrides. A behaviour added to its managers is enabled with its game object active (the
// managers' own rule), and one that is not an asset cannot be excluded; once it has started,
// what is left to check per call is that its instance is still its own. All of that lies in the
// behaviour's first two cache lines, which the walk fetches ahead. The method's typed invoker is
// then called straight, an exception caught and logged as the runtime's invoke would report it.
[[gnu::always_inline]] inline void UpdateSlot(CodeBehaviour& behaviour, int slot)
{
    ScriptingObjectPtr instance = behaviour.GetInstance();
    const CodeScriptCache* cache = behaviour.GetScriptCache();
    if (behaviour.m_DidStart && behaviour.IsAddedToManager() && !behaviour.IsPersistent() && cache != nullptr &&
        WrapsBehaviour(instance, behaviour)) [[likely]]
    {
        const CodeScriptCache::FrameCall& call = cache->frameCalls[slot];
        if (call.invoker != nullptr) [[likely]]
        {
            try
            {
                call.invoker(call.method, instance, nullptr);
            }
            catch (...)
            {
                LogSlotException(behaviour, rt_exception_from_current());
            }
            return;
        }
    }
    UpdateSlotChecked(behaviour, slot);
}

// Behaviours with OnRenderObject, kept by the behaviours as they join and leave their managers.
// Never destroyed: behaviours may outlive static destruction.
BehaviourList& RenderObjectList()
{
    static BehaviourList* s_List = new BehaviourList();
    return *s_List;
}

bool CallSlot(CodeBehaviour& behaviour, int slot) { return ScriptCalls::CallMethod(behaviour, behaviour.GetMethod(slot)); }

bool HasStart(const CodeBehaviour& b)
{
    return b.GetMethod(kScriptSlotCoroutineStart) != nullptr || b.GetMethod(kScriptSlotCoroutineMain) != nullptr;
}

int ExecutionOrderOf(const CodeBehaviour& behaviour)
{
    CodeScript* script = behaviour.GetScript();
    return script != nullptr ? script->GetExecutionOrder() : 0;
}

// ScriptableObject kinds, and state-machine behaviours that are shared or not assets, are enabled
// together with their Awake.
bool EnablesWithAwake(const CodeBehaviour& b)
{
    CodeScriptCache* cache = b.GetScriptCache();
    if (cache == nullptr)
        return false;
    if (cache->isStateMachineBehaviour)
        return cache->isSharedBetweenAnimators || !b.IsPersistent();
    return cache->scriptType == kScriptTypeScriptableObjectDerived || cache->scriptType == kScriptTypeEditorScriptableObjectDerived;
}
}

// =====================================================================================
// [SECTION] Entry points
// =====================================================================================
namespace ScriptCalls
{
bool IsInstanceAlive(const CodeBehaviour& behaviour) { return WrapsBehaviour(behaviour.GetInstance(), behaviour); }

void CallAwake(CodeBehaviour& behaviour)
{
    behaviour.m_DidAwake = true;
    if (behaviour.GetMethod(kScriptSlotAwake) != nullptr && !CallSlot(behaviour, kScriptSlotAwake))
        behaviour.SetEnabled(false);
}

void CallStart(CodeBehaviour& behaviour)
{
    if (behaviour.m_DidStart)
        return;
    behaviour.m_DidStart = true;
    if (ScriptingMethod main = behaviour.GetMethod(kScriptSlotCoroutineMain))
        InvokeMethodOrCoroutineChecked(behaviour, main, nullptr);
    // Main may have rebuilt the instance: the table is read again.
    if (ScriptingMethod start = behaviour.GetMethod(kScriptSlotCoroutineStart))
        InvokeMethodOrCoroutineChecked(behaviour, start, nullptr);
}

void CallStartDelayed(Object* behaviour, void*) { CallStart(*static_cast<CodeBehaviour*>(behaviour)); }

void CallUpdateMethod(CodeBehaviour& behaviour, int slot) { UpdateSlotChecked(behaviour, slot); }

void CallOnRenderObject(CodeBehaviour& behaviour)
{
    // Only a script that has the message and is active is started here: the camera asks every
    // script, and the others start in their own frame step.
    if (behaviour.GetInstance() == nullptr || behaviour.GetMethod(kScriptSlotRenderObject) == nullptr || !behaviour.IsActive())
        return;
    if (!behaviour.m_DidStart)
        CallStart(behaviour);
    if (behaviour.IsActive()) // Start may have turned it off
        InvokeSlot(behaviour, kScriptSlotRenderObject);
}

void CallOnRenderObjectOfListed()
{
    // By instance id: a call may disable or destroy any behaviour of the list.
    BehaviourList& list = RenderObjectList();
    dynamic_array<InstanceID> ids(kMemDynamicArray);
    for (BehaviourListNode* n = list.head.next; n != &list.head; n = n->next)
        ids.push_back(n->owner->GetInstanceID());
    for (InstanceID id : ids)
    {
        Object* o = Object::FindLiveObjectLocked(id);
        if (o != nullptr && o->IsDerivedFrom(CodeBehaviour::kClassID))
            CallOnRenderObject(*static_cast<CodeBehaviour*>(o));
    }
}

void RenderImageFilter(CodeBehaviour& behaviour, Object* source, Object* destination)
{
    if (behaviour.GetInstance() == nullptr || behaviour.IsExcludedInstance())
        return;
    if (!behaviour.m_DidStart)
        CallStart(behaviour);
    ScriptingMethod method = behaviour.GetMethod(kScriptSlotRenderImage);
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    invocation.object = behaviour.GetInstance();
    invocation.objectInstanceIDContextForException = behaviour.GetInstanceID();
    invocation.arguments.AddObject(Scripting::GetOrCreateScriptingObject(source));
    invocation.arguments.AddObject(Scripting::GetOrCreateScriptingObject(destination));
    invocation.InvokeIgnoringException();
}

void AddToManagerLists(CodeBehaviour& behaviour)
{
    const int order = ExecutionOrderOf(behaviour);
    if (behaviour.GetMethod(kScriptSlotUpdate) != nullptr)
        GetBehaviourManager().AddBehaviour(behaviour.m_UpdateNode, order);
    if (behaviour.GetMethod(kScriptSlotFixedUpdate) != nullptr)
        GetFixedBehaviourManager().AddBehaviour(behaviour.m_FixedUpdateNode, order);
    if (behaviour.GetMethod(kScriptSlotLateUpdate) != nullptr)
        GetLateBehaviourManager().AddBehaviour(behaviour.m_LateUpdateNode, order);
    if (behaviour.GetMethod(kScriptSlotRenderObject) != nullptr)
    {
        behaviour.m_RenderObjectNode.RemoveFromList();
        RenderObjectList().PushBack(behaviour.m_RenderObjectNode);
    }
    if (behaviour.GetMethod(kScriptSlotGUI) != nullptr)
    {
        // Without the immediate-mode GUI module OnGUI has no caller.
        if (const auto addListener = GetCodeBehaviourGUIHooks().addListener)
            addListener(behaviour);
        else
            PrintfConsole("OnGUI function detected on CodeBehaviour, but not called, because IMGUI module is stripped.\n");
    }
}

void RemoveFromManagerLists(CodeBehaviour& behaviour)
{
    behaviour.m_UpdateNode.RemoveFromList();
    behaviour.m_FixedUpdateNode.RemoveFromList();
    behaviour.m_LateUpdateNode.RemoveFromList();
    behaviour.m_GUINode.RemoveFromList();
    behaviour.m_RenderObjectNode.RemoveFromList();
}

bool WillUnloadScriptableObject(CodeBehaviour& behaviour)
{
    if (behaviour.GetScript() == nullptr || behaviour.GetInstance() == nullptr)
        return true;
    if (behaviour.GetScriptCache() != nullptr && EnablesWithAwake(behaviour))
    {
        if (behaviour.GetMethod(kScriptSlotOnDisable) != nullptr)
            CallSlot(behaviour, kScriptSlotOnDisable);
        if (IsInstanceAlive(behaviour) && behaviour.GetMethod(kScriptSlotOnDisableInternal) != nullptr)
            CallSlot(behaviour, kScriptSlotOnDisableInternal);
    }
    return IsInstanceAlive(behaviour);
}
}

// =====================================================================================
// [SECTION] CodeBehaviour overrides
// =====================================================================================
using namespace ScriptCalls;

namespace
{
// A script may destroy its own behaviour in any call; the registry then no longer holds it and
// only its id may be read. A behaviour that is not registered yet is checked as before.
struct AliveCheck
{
    explicit AliveCheck(const CodeBehaviour* behaviour)
        : self(behaviour), id(behaviour->GetInstanceID()), registered(Object::FindLiveObjectLocked(id) == behaviour)
    {
    }
    bool operator()() const { return (!registered || Object::FindLiveObjectLocked(id) == self) && IsInstanceAlive(*self); }

    const CodeBehaviour* self;
    InstanceID id;
    bool registered;
};
}

void CodeBehaviour::PostLoadActivate(int mode)
{
    const AliveCheck alive(this);
    if (GameObject* go = GetGameObjectPtr())
        go->CheckSupportedMessages();
    if (GetInstance() == nullptr)
        return Super::PostLoadActivate(mode);
    const bool excluded = IsExcludedInstance();
    const bool active = IsActive();
    if ((mode & 0x10) != 0 && active && !excluded && GetMethod(kScriptSlotDidApplyAnimationProperties) != nullptr)
        InvokeSlot(*this, kScriptSlotDidApplyAnimationProperties);
    if (!excluded && GetEnabled() && active)
        return Super::PostLoadActivate(mode); // joins the managers, where Awake and OnEnable run

    if (!m_DidAwake)
    {
        const bool awakeNow = !excluded && active;
        const bool alsoEnable = EnablesWithAwake(*this);
        if (awakeNow || alsoEnable)
        {
            CallAwake(*this);
            if (!alive())
                return;
            if (alsoEnable && GetMethod(kScriptSlotOnEnable) != nullptr)
            {
                CallSlot(*this, kScriptSlotOnEnable);
                if (!alive())
                    return;
            }
        }
    }
    Super::PostLoadActivate(mode);
}

void CodeBehaviour::AddToManager()
{
    const AliveCheck alive(this);
    if (GetInstance() == nullptr || IsExcludedInstance())
        return;
    if (HasStart(*this))
        GetDelayedCallManager().CallDelayed(&CallStartDelayed, GetInstanceID(), nullptr, nullptr, kStartCallMode,
                                            kStartCallDelay, 0.0f);
    AddToManagerLists(*this);
    if (!m_DidAwake)
    {
        CallAwake(*this);
        if (!alive() || !GetEnabled())
            return;
    }
    if (GetMethod(kScriptSlotOnEnable) != nullptr)
    {
        if (IsActive())
            InvokeSlot(*this, kScriptSlotOnEnable);
        if (!alive() || !GetEnabled())
            return;
    }
    EnableRenderAndAudioHooks();
}

void CodeBehaviour::EnableRenderAndAudioHooks()
{
    if (GetMethod(kScriptSlotRenderImage) != nullptr && GetGameObjectPtr() != nullptr)
        if (const auto add = GetCodeBehaviourCameraHooks().addImageFilter)
            add(*this);
    SetAudioFilterBypass(false);
}

void CodeBehaviour::RemoveFromManager()
{
    const AliveCheck alive(this);
    RemoveFromManagerLists(*this);
    if (GetInstance() != nullptr && GetMethod(kScriptSlotRenderImage) != nullptr && GetGameObjectPtr() != nullptr)
        if (const auto remove = GetCodeBehaviourCameraHooks().removeImageFilter)
            remove(*this);
    if (IsExcludedInstance() || GetInstance() == nullptr)
        return;
    if (alive() && m_DidAwake && GetMethod(kScriptSlotOnDisable) != nullptr)
        CallSlot(*this, kScriptSlotOnDisable);
    if (alive() && m_DidAwake && GetMethod(kScriptSlotOnDisableInternal) != nullptr)
        CallSlot(*this, kScriptSlotOnDisableInternal);
    if (alive() && HasStart(*this))
        GetDelayedCallManager().CancelCallDelayed(GetInstanceID(), &CallStartDelayed, nullptr, nullptr);
    // The filter keeps running through OnDisable; a behaviour that OnDisable destroyed has none.
    if (alive())
        SetAudioFilterBypass(true);
}

void CodeBehaviour::Update() { UpdateSlot(*this, kScriptSlotUpdate); }
void CodeBehaviour::LateUpdate() { UpdateSlot(*this, kScriptSlotLateUpdate); }
void CodeBehaviour::FixedUpdate() { UpdateSlot(*this, kScriptSlotFixedUpdate); }

void CodeBehaviour::WillDestroyComponent()
{
    if (m_IsDestroying)
    {
        ReportLogMessage("DestroyImmediate should not be called on the same game object when destroying a CodeBehaviour", 0,
                         __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    m_IsDestroying = true;
    if (GetInstance() == nullptr || !m_DidAwake)
        return;
    int type = GetScriptType();
    if (type == kScriptTypeScriptableObjectDerived || type == kScriptTypeEditorScriptableObjectDerived)
    {
        if (GetMethod(kScriptSlotOnDisable) != nullptr)
            CallSlot(*this, kScriptSlotOnDisable);
        if (IsInstanceAlive(*this) && GetMethod(kScriptSlotOnDisableInternal) != nullptr)
            CallSlot(*this, kScriptSlotOnDisableInternal);
    }
    if (IsInstanceAlive(*this) && GetMethod(kScriptSlotOnDestroy) != nullptr)
        CallSlot(*this, kScriptSlotOnDestroy);
}

void CodeBehaviour::Deactivate(int operation)
{
    StopAllCoroutines(*this);
    Super::Deactivate(operation);
}

void CodeBehaviour::ResetWithOwner()
{
    if (GetInstance() != nullptr && GetRuntimeModeFlag() == 0)
        CallMethodByName(*this, "Reset");
}

uint32_t CodeBehaviour::GetSupportedMessages() { return ScriptCalls::GetSupportedMessages(*this); }

bool CodeBehaviour::DoGUI(int layoutFlag, int skinMode, int displayIndex)
{
    if (GetInstance() == nullptr || GetMethod(kScriptSlotGUI) == nullptr)
        return false;
    if (!m_DidStart)
    {
        const AliveCheck alive(this);
        CallStart(*this);
        // Start may have destroyed the behaviour or released its instance.
        if (!alive())
            return false;
    }
    const ScriptingMethod method = GetMethod(kScriptSlotGUI);
    const auto onGUI = GetCodeBehaviourGUIHooks().onGUI;
    return method != nullptr && onGUI != nullptr && onGUI(*this, displayIndex, layoutFlag, skinMode, method);
}
