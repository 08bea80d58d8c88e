// How animation reaches managed code: animation events and state machine behaviour messages call
// script methods by name through the scripting bridge, and script fields are animated through the
// binding cache's script hooks. The module installs all of them when it registers, so the
// program has them without any test help.
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationBindingCache.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/Animator.h"
#include "Runtime/Animation/AnimatorControllerPlayable.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptCoroutine.h"
#include "Runtime/Scripting/ScriptMethodCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

namespace
{
// ECMA-335 element type codes of the parameters an event handler may take.
enum
{
    // The numbers must equal what Scripting::GetTypeKind returns, since CallAnimationEvent and
    // ScriptReferenceFieldClass compare them directly. An enum parameter has a code of its own
    // that is not listed here, which is why CallAnimationEvent recognises enums by their class
    // instead.
    kTypeInt32 = 8,
    kTypeSingle = 12,
    kTypeString = 14,
    kTypeClass = 18,
};

CodeBehaviour* AsScript(Object& object) { return dynamic_cast<CodeBehaviour*>(&object); }

// [SECTION] Animation events
void ReportEventParameterError(CodeBehaviour& behaviour, const AnimationEvent& event)
{
    ErrorStringObject(FormatAnimationEventParameterError(event.functionName.c_str(), behaviour.GetScriptClassName().c_str()).c_str(),
                      behaviour.GetInstanceID());
}

// The managed event record, in the managed class's field order: time, function name, string,
// object, float, int, message options, source, animation state, state info, clip info.
ScriptingObjectPtr NewManagedAnimationEvent(ScriptingClassPtr klass, const AnimationEvent& event)
{
    // Everything below addresses the managed fields by position, not by name, so the order in
    // which the managed class declares them is part of the contract. Moving or inserting a field
    // there shifts every index used here. The highest index written is 10, hence the demand for at
    // least 11 fields.
    std::vector<ScriptingFieldPtr> fields;
    Scripting::GetFields(klass, fields);
    if (fields.size() < 11)
    {
        ReportLogMessageOnce("The managed AnimationEvent class lacks the event record's fields", kLogModeError, 0);
        return nullptr;
    }
    ScriptingObjectPtr managed = Scripting::InstantiateClass(klass);
    if (!managed)
        return nullptr;
    char* base = reinterpret_cast<char*>(managed);
    // Offsets are counted from the start of the managed object, the same base that the pointer
    // cast above gives.
    auto at = [&](int index) { return base + Scripting::GetFieldOffset(fields[size_t(index)]); };
    // Copies exactly sizeof(value) bytes with no conversion, so the C++ type of each argument has
    // to match the width and layout of the managed field. That is the reason for the explicit
    // int32_t and ScriptingObjectPtr in some calls: a bool or a bare nullptr would deduce another
    // type.
    auto put = [&](int index, const auto& value) { std::memcpy(at(index), &value, sizeof(value)); };
    put(0, event.time);
    put(1, Scripting::NewString(event.functionName.c_str()));
    put(2, Scripting::NewString(event.data.c_str()));
    const InstanceID objectID = event.objectReferenceParameter.m_InstanceID;
    // Instance id 0 means that the event carries no object, and the managed field then gets null
    // without a lookup.
    put(3, objectID != 0 ? Scripting::GetScriptingObjectForInstanceID(objectID) : ScriptingObjectPtr(nullptr));
    put(4, event.floatParameter);
    put(5, event.intParameter);
    put(6, event.messageOptions);
    put(7, int32_t(event.clipSender ? 2 : 0));
    // Written as 2 when a clip sender is present and 0 otherwise, so it agrees with field 10,
    // which is filled in under the same condition.
    put(8, ScriptingObjectPtr(nullptr)); // no legacy animation state reaches an animator's event
    // Fields 9 and 10 are written only if their sender exists; otherwise they keep what
    // InstantiateClass left in them.
    if (event.stateSender)
        put(9, *event.stateSender);
    if (event.clipSender)
    {
        // Works on a copy, so clearing the id of a vanished clip changes only the managed record
        // and not the sender's own data. The rest of the clip info is still handed over.
        AnimatorClipInfo clip = *event.clipSender;
        // The clip may be gone by the time its event is handed over.
        if (clip.clipInstanceID != 0 && Object::FindLiveObjectLocked(clip.clipInstanceID) == nullptr)
            clip.clipInstanceID = 0;
        put(10, clip);
    }
    return managed;
}

// Calls the event's function on one component. A component that is no script, has no managed
// instance or lacks the method is skipped without a message; a method whose parameters do not fit
// is reported and not called. The parameter type alone decides which of the event's values is
// passed: with floatParameter 0.5 and intParameter 3, a handler taking a float receives 0.5 and
// one taking an int or an enum receives 3.
void CallAnimationEvent(Component& component, AnimationEvent& event)
{
    CodeBehaviour* behaviour = dynamic_cast<CodeBehaviour*>(&component);
    if (!behaviour || !behaviour->GetInstance())
        return;
    ScriptingMethod method = ScriptCalls::FindMethod(*behaviour, event.functionName.c_str());
    if (!method)
        return;
    ScriptingInvocation invocation(method);
    invocation.object = behaviour->GetInstance();
    invocation.objectInstanceIDContextForException = behaviour->GetInstanceID();
    const int count = Scripting::GetMethodParameterCount(method);
    // The count is tested first because only parameter 0 is examined below. A handler without
    // parameters passes both tests and is called with an empty argument list.
    if (count > 1)
    {
        ReportEventParameterError(*behaviour, event);
        return;
    }
    if (count == 1)
    {
        ScriptingTypePtr type = Scripting::GetMethodParameterType(method, 0);
        ScriptingClassPtr klass = Scripting::ClassFromType(type);
        const int kind = Scripting::GetTypeKind(type);
        ScriptingClassPtr objectClass = GetCommonScriptingClasses().object;
        ScriptingClassPtr eventClass = GetAnimationScriptingClasses().animationEvent;
        if (kind == kTypeSingle)
            invocation.arguments.AddFloat(event.floatParameter);
        else if (kind == kTypeInt32 || (klass && Scripting::IsEnum(klass)))
            invocation.arguments.AddInt(event.intParameter);
        else if (kind == kTypeString)
            invocation.arguments.AddString(event.data.c_str());
        else if (kind == kTypeClass && klass && eventClass && klass == eventClass)
        {
            // Without a record the handler is not called at all, rather than being called with a
            // null event.
            ScriptingObjectPtr record = NewManagedAnimationEvent(eventClass, event);
            if (!record)
                return;
            invocation.arguments.AddObject(record);
        }
        else if (kind == kTypeClass && klass && objectClass && Scripting::IsSubclassOf(klass, objectClass))
        {
            // A null wrapper, from id 0 or from a failed lookup, is passed on as a null argument.
            // Only an existing object of the wrong class is an error, for example a Texture
            // referenced by an event whose handler takes a Material.
            const InstanceID id = event.objectReferenceParameter.m_InstanceID;
            ScriptingObjectPtr wrapper = id != 0 ? Scripting::GetScriptingObjectForInstanceID(id) : nullptr;
            // A reference to an object of another class is the handler's error, not a null argument.
            if (wrapper && !Scripting::HasParentClass(Scripting::GetObjectClass(wrapper), klass))
            {
                ReportEventParameterError(*behaviour, event);
                return;
            }
            invocation.arguments.AddObject(wrapper);
        }
        else
        {
            ReportEventParameterError(*behaviour, event);
            return;
        }
    }
    // A handler must not destroy objects the animator is still walking.
    const bool forbidden = IsDestroyImmediateForbidden();
    // The previous state is saved and put back instead of simply being cleared, because a handler
    // may itself run inside a call that already forbids destruction. Clearing the flag here would
    // lift the ban for that outer call too.
    SetDestroyImmediateForbidden(true);
    ScriptingObjectPtr result = invocation.InvokeChecked();
    SetDestroyImmediateForbidden(forbidden);
    // A handler's return value is used only to start a coroutine, and not when the handler threw.
    // It comes after the flag is restored, so starting the coroutine is not covered by the ban set
    // for the handler.
    if (result && invocation.exception == nullptr)
        ScriptCalls::StartCoroutineFromResult(*behaviour, method, result);
}

// [SECTION] Script fields
Component* FindScriptBehaviour(GameObject& go, int32_t scriptInstanceID)
{
    // Components are searched in their order on the object and the first match wins, so with two
    // behaviours of the same script only the first one is found.
    for (int i = 0; i < go.GetComponentCount(); ++i)
        if (CodeBehaviour* b = dynamic_cast<CodeBehaviour*>(&go.GetComponentAtIndex(i)))
            if (b->GetScriptReference().GetInstanceID() == scriptInstanceID)
                return b;
    return nullptr;
}

// The engine class of a top-level reference field of the script, looked up by name from the
// class up its bases: -1 unless the field holds a class type.
int32_t ScriptReferenceFieldClass(const void* scriptClass, const char* fieldName, int32_t& managedOffset)
{
    // Starts at the script's own class and moves to its bases, so a field declared in the derived
    // class hides one of the same name further up. The first name match ends the search even when
    // its type is unsuitable: an int field in the derived class gives -1 although a base may have
    // a reference field of that name.
    for (ScriptingClassPtr c = static_cast<ScriptingClassPtr>(const_cast<void*>(scriptClass)); c; c = Scripting::GetParentClass(c))
    {
        std::vector<ScriptingFieldPtr> fields;
        Scripting::GetFields(c, fields);
        for (ScriptingFieldPtr field : fields)
        {
            if (std::strcmp(Scripting::GetFieldName(field), fieldName) != 0)
                continue;
            ScriptingTypePtr type = Scripting::GetFieldType(field);
            if (Scripting::GetTypeKind(type) != kTypeClass)
                return -1;
            // Set before the engine class is known, so the offset can be written although the
            // result is -1. Callers have to go by the return value.
            managedOffset = int32_t(Scripting::GetFieldOffset(field));
            ScriptingClassPtr fieldClass = Scripting::ClassFromType(type);
            return fieldClass ? EngineClassIDForManagedClass(fieldClass) : -1;
        }
    }
    return -1;
}

// The table of the script's serialized fields: the behaviour's type tree marks the fields of its
// managed instance, so nested fields ("m_Color.r") bind and fields the script does not serialize
// do not.
PropertyTable* BuildScriptPropertyTable(CodeBehaviour& behaviour, ScriptingClassPtr klass)
{
    // The class info supplies the native size of the behaviour's class, which the type tree
    // transfer needs along with the object itself.
    const ClassInfo* info = ClassRegistry::FindClass(behaviour.GetDynamicClassID());
    if (info == nullptr)
        return nullptr;
    TypeTree tree;
    TypeTreeTransfer transfer(tree, 0, &behaviour, size_t(info->size));
    behaviour.TransferTypeTree(transfer);
    return BuildPropertyTableFromTree(tree, kScriptBehaviourClassID, klass, &ScriptReferenceFieldClass);
}

// Resolves one curve binding to a field of this behaviour's managed instance. The property table
// depends only on the script class, so it is built from the first instance bound and then found in
// the cache for later ones; the instance is passed separately to the match. On failure the target
// is marked unbound as well as the failure code being returned, so that it is not left with an
// older kind.
int32_t BindScriptField(Component& component, const GenericBinding& binding, bool objectReference, CurveTarget& out)
{
    CodeBehaviour* behaviour = dynamic_cast<CodeBehaviour*>(&component);
    ScriptingObjectPtr instance = behaviour ? behaviour->GetInstance() : nullptr;
    ScriptingClassPtr klass = behaviour ? behaviour->GetClass() : nullptr;
    AnimationBindingCache* cache = AnimationBindingCache::Get();
    if (!instance || !klass || !cache)
    {
        out.kind = kTargetUnbound;
        return kBindFailed;
    }
    const PropertyTable* table = cache->FindScriptTable(klass);
    if (!table)
    {
        PropertyTable* built = BuildScriptPropertyTable(*behaviour, klass);
        cache->AddScriptTable(built);
        table = built;
    }
    if (!table)
    {
        out.kind = kTargetUnbound;
        return kBindFailed;
    }
    return MatchPropertyTable(*table, binding.attribute, objectReference, behaviour, instance, out);
}

int32_t GetScriptObjectReference(const CurveTarget& target)
{
    // The target points at the reference field itself, not at the object it refers to, hence the
    // extra dereference. An unbound target and a null field both read as 0.
    ScriptingObjectPtr value = target.target ? *static_cast<ScriptingObjectPtr*>(target.target) : nullptr;
    return value ? Scripting::GetInstanceIDFromWrapper(value) : 0;
}

// Returns true only if the field was changed. Writing the object that is already there, or id 0 to
// a field that is already null, returns false and leaves the field alone.
bool SetScriptObjectReference(const CurveTarget& target, int32_t instanceID)
{
    if (!target.target)
        return false;
    // Bound by reference, so the assignment below writes straight into the script instance's
    // memory.
    ScriptingObjectPtr& field = *static_cast<ScriptingObjectPtr*>(target.target);
    ScriptingObjectPtr value = instanceID ? Scripting::GetScriptingObjectForInstanceID(instanceID) : nullptr;
    if (field == value)
        return false;
    field = value;
    return true;
}

// [SECTION] Script behaviour enabled flag
// Curves of custom kind 24 drive a script behaviour's enabled flag: read as 1 or 0, and any value
// away from 0 switches it on. Only float curves of "m_Enabled" are generated for the kind.
class CodeBehaviourPropertyBinding final : public IAnimationBinding
{
public:
    float GetFloatValue(const CurveTarget& target) const override
    {
        // A target whose object is missing or is not a script reads as 0, the same as a disabled
        // behaviour.
        CodeBehaviour* b = Target(target);
        return b && b->GetEnabled() ? 1.0f : 0.0f;
    }
    void SetFloatValue(const CurveTarget& target, float value) const override
    {
        // The small band around 0 absorbs rounding in sampled curves: 0.0005 switches the
        // behaviour off, while 0.5 and -0.5 both switch it on.
        if (CodeBehaviour* b = Target(target))
            b->SetEnabled(value > 0.001f || value < -0.001f);
    }
    // Object references have no meaning for a flag. ParseAttribute and Bind both refuse object
    // reference curves, so these two overrides only complete the interface.
    void SetObjectReferenceValue(const CurveTarget&, int32_t) const override {}
    int32_t GetObjectReferenceValue(const CurveTarget&) const override { return 0; }
    bool ParseAttribute(const std::string& attribute, bool isObjectReference, GenericBinding& binding) const override
    {
        if (isObjectReference || attribute != "m_Enabled")
            return false;
        // The binding stores the hash of the name and not the text.
        binding.attribute = korvath::ComputeNameId("m_Enabled");
        return true;
    }
    int32_t Bind(Component& component, const GenericBinding& binding, intptr_t& targetWord) const override
    {
        if (binding.isPPtrCurve || !dynamic_cast<CodeBehaviour*>(&component))
            return kBindFailed;
        // No address is needed, because the accessors reach the behaviour through the target's
        // object and use GetEnabled and SetEnabled. Going through SetEnabled rather than writing a
        // raw flag lets the behaviour handle the change itself.
        targetWord = 0;
        return kBindTypeBool;
    }

private:
    static CodeBehaviour* Target(const CurveTarget& target) { return target.object ? dynamic_cast<CodeBehaviour*>(target.object) : nullptr; }
};

// Stateless: one instance for the life of the process, so it needs no clean-up.
const CodeBehaviourPropertyBinding s_CodeBehaviourPropertyBinding;

// [SECTION] State machine behaviours
bool BehaviourIsShared(Object& object)
{
    // The null tests must stay ahead of the flag in the expression below, since the flag is read
    // through the script cache.
    CodeBehaviour* b = AsScript(object);
    // Not a script, or no copy can be made: the listed object is used as it is.
    return !b || !b->GetScriptCache() || b->GetScriptCache()->isSharedBetweenAnimators;
}

void DestroyBehaviourCopy(Object& object) { DestroyObjectImmediate(&object, false); }

bool BehaviourCanReceive(Object& object)
{
    // InvokeBehaviour does not repeat the instance and enabled tests, so this has to be asked
    // before a message is sent.
    CodeBehaviour* b = AsScript(object);
    return b && b->GetInstance() && b->GetEnabled();
}

// Turns a message flag into a method slot. Exactly one of the bits from 1 to 64 must be set: 4 is
// bit 2 and gives the third slot, OnStateUpdate, whereas 0, 3 (two bits) and 128 give -1. The bit
// order has to agree with the registration order in RegisterBehaviourMessageNames.
int SlotOfMessage(uint32_t messageID)
{
    for (int bit = 0; bit < 7; ++bit)
        if (messageID == (1u << bit))
            return kScriptSlotStateEnter + bit;
    return -1;
}

// Returns -1 if the behaviour has no method for the message, 0 if the method threw and 1 if it ran
// through. The presence of stateInfo selects the argument list, so the caller must supply it for
// the five state messages (1 to 16) and pass null for the two state machine messages (32 and 64),
// which receive pathID instead.
int InvokeBehaviour(Object& object, uint32_t messageID, Animator* animator, const AnimatorStateInfo* stateInfo, int32_t pathID,
                    int32_t layer, AnimatorControllerPlayable*)
{
    CodeBehaviour* b = AsScript(object);
    const int slot = SlotOfMessage(messageID);
    ScriptingMethod method = b && slot >= 0 ? b->GetMethod(slot) : nullptr;
    if (!method)
        return -1;
    ScriptingInvocation invocation(method);
    invocation.object = b->GetInstance();
    invocation.objectInstanceIDContextForException = b->GetInstanceID();
    invocation.arguments.AddObject(Scripting::GetOrCreateScriptingObject(animator));
    // The optional last parameter, the controller node, is counted here because an argument has to
    // be supplied for it even though it is null.
    const int count = Scripting::GetMethodParameterCount(method);
    if (stateInfo)
    {
        // A local copy gives AddStruct a writable address without exposing the caller's const
        // record, and it stays alive until the invocation has returned.
        AnimatorStateInfo copy = *stateInfo;
        invocation.arguments.AddStruct(&copy);
        invocation.arguments.AddInt(layer);
        if (count == 4)
            invocation.arguments.AddObject(nullptr); // no managed wrapper of the controller node exists
        ScriptingExceptionPtr exception = nullptr;
        invocation.Invoke(&exception);
        return exception ? 0 : 1;
    }
    invocation.arguments.AddInt(pathID);
    if (count == 3)
        invocation.arguments.AddObject(nullptr);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception);
    return exception ? 0 : 1;
}

// The state-message and state-machine-message signature checks of the method cache.
bool ParameterIs(ScriptingMethod method, int index, const char* nameSpace, const char* name)
{
    // The class must match exactly by name and namespace; a base class such as Object in place of
    // Animator does not count. The index has to be below the method's parameter count, which the
    // callers make sure of by testing the count first.
    ScriptingClassPtr klass = Scripting::ClassFromType(Scripting::GetMethodParameterType(method, index));
    return klass && std::strcmp(Scripting::GetClassName(klass), name) == 0 && std::strcmp(Scripting::GetClassNamespace(klass), nameSpace) == 0;
}

ScriptingMethod CheckStateMessage(ScriptingMethod method, ScriptingClassPtr, Object*)
{
    const int n = Scripting::GetMethodParameterCount(method);
    if (n != 3 && n != 4)
        return method;
    // The fourth parameter is looked at only if there is one, as the test for n == 3 ends the
    // expression early. Returning null rejects the method, for example when the layer is declared
    // as a float.
    const bool ok = ParameterIs(method, 0, "ZavelEngine", "Animator") && ParameterIs(method, 1, "ZavelEngine", "AnimatorStateInfo") &&
                    ParameterIs(method, 2, "System", "Int32") &&
                    (n == 3 || ParameterIs(method, 3, "ZavelEngine.Experimental.Director", "AnimatorControllerPlayable"));
    return ok ? method : nullptr;
}

ScriptingMethod CheckStateMachineMessage(ScriptingMethod method, ScriptingClassPtr, Object*)
{
    const int n = Scripting::GetMethodParameterCount(method);
    if (n != 2 && n != 3)
        return method;
    // Same pattern as CheckStateMessage, with the path id as an Int32 in place of the state info
    // and layer.
    const bool ok = ParameterIs(method, 0, "ZavelEngine", "Animator") && ParameterIs(method, 1, "System", "Int32") &&
                    (n == 2 || ParameterIs(method, 2, "ZavelEngine.Experimental.Director", "AnimatorControllerPlayable"));
    return ok ? method : nullptr;
}

void RegisterBehaviourMessageNames()
{
    // The position in the list is the message's bit number, so the order is fixed: SlotOfMessage
    // maps 1 to OnStateEnter and 16 to OnStateIK. The two state machine messages follow as bits 5
    // and 6 (32 and 64) and are registered apart because their signature differs.
    const char* const names[] = {"OnStateEnter", "OnStateExit", "OnStateUpdate", "OnStateMove", "OnStateIK"};
    for (int i = 0; i < 5; ++i)
        RegisterScriptMethodName(kScriptSlotStateEnter + i, &CheckStateMessage, names[i]);
    RegisterScriptMethodName(kScriptSlotStateEnter + 5, &CheckStateMachineMessage, "OnStateMachineEnter");
    RegisterScriptMethodName(kScriptSlotStateEnter + 6, &CheckStateMachineMessage, "OnStateMachineExit");
}

// Installs the hooks a second time after RegisterAnimationModule has done so, which also brings
// them back if an initialize pass follows a cleanup. InstallAnimationScriptingHooks must therefore
// tolerate being run repeatedly.
void AnimationModuleInitialize() { InstallAnimationScriptingHooks(); }
void AnimationModuleSecond() {}
void AnimationModuleCleanup() { RemoveAnimationScriptingHooks(); }
} // namespace

void InstallAnimationScriptingHooks()
{
    SetAnimationEventCallFunction(&CallAnimationEvent);
    AnimationScriptBindingHooks script;
    script.findBehaviour = &FindScriptBehaviour;
    script.bindScriptField = &BindScriptField;
    script.getObjectReference = &GetScriptObjectReference;
    script.setObjectReference = &SetScriptObjectReference;
    SetAnimationScriptBindingHooks(script);
    StateMachineBehaviourHooks behaviours;
    behaviours.isShared = &BehaviourIsShared;
    behaviours.instantiate = nullptr; // the engine's object copy, installed by the player, makes the copies
    behaviours.destroyImmediate = &DestroyBehaviourCopy;
    behaviours.canReceive = &BehaviourCanReceive;
    behaviours.invoke = &InvokeBehaviour;
    SetStateMachineBehaviourHooks(behaviours);
    RegisterBehaviourMessageNames();
}

void RegisterScriptBehaviourAnimationBindings()
{
    // Does nothing while no animation interface exists, so the call has to come after that
    // interface is set up. The const_cast only satisfies the parameter type: the binding has no
    // data members and its overrides are const.
    if (IAnimation* animation = GetIAnimation())
        animation->RegisterAnimationBinding(kScriptBehaviourClassID, kScriptBehaviourEnabledCustomKind,
                                            const_cast<CodeBehaviourPropertyBinding*>(&s_CodeBehaviourPropertyBinding));
}

void RemoveAnimationScriptingHooks()
{
    // Puts empty hook records in place of the installed ones, so that no function of this module
    // stays reachable through them after cleanup. The message names registered with the script
    // method cache are not taken back here.
    SetAnimationEventCallFunction(nullptr);
    SetAnimationScriptBindingHooks(AnimationScriptBindingHooks());
    SetStateMachineBehaviourHooks(StateMachineBehaviourHooks());
}

void RegisterAnimationModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&AnimationModuleInitialize);
    callbacks.second.Register(&AnimationModuleSecond);
    callbacks.cleanup.Register(&AnimationModuleCleanup);
    // The hooks are there from registration on: scripts can run before the initialize pass.
    InstallAnimationScriptingHooks();
}
