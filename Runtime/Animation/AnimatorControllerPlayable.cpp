/*
 * Plays a controller as a node of the animation graph. Rebuild() creates input, memory and
 * workspace from the controller's constant, then the clip table and a layer mixer with one
 * cross-fade mixer per layer. PrepareFrame() rebuilds if the asset changed, advances the state
 * machines and sets the layer weights; Evaluate() then runs the inputs and copies curve-driven
 * parameters back into the memory. State machine messages reach the behaviours through Dispatch()
 * and the installed hooks, and a behaviour may tear this node down in mid-update.
 */
#include "Runtime/Animation/AnimatorControllerPlayable.h"

#include <algorithm>

#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animation/AnimationSetBindings.h"
#include "Runtime/Animation/Animator.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/ControllerMemory.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Core/Log/LogReport.h"

using namespace korvath;

namespace
{
// Main thread only; installed by the module registration.
StateMachineBehaviourHooks s_Hooks;

// Null when there is no controller, or when its animation set has not been built.
const ClipSet* ClipSetOf(const RuntimeAnimatorController* controller)
{
    const MergedBindingSet* set = controller ? controller->GetAnimationSet() : nullptr;
    return set ? set->clipSet : nullptr;
}

// These adapters let the state machine code call back through a plain user pointer without knowing
// the playable's type.
bool SenderIsValid(void* user) { return static_cast<AnimatorControllerPlayable*>(user)->IsValid(); }
bool SenderHasBehaviours(void* user) { return static_cast<AnimatorControllerPlayable*>(user)->HasBehaviours(); }
void SenderStateMachineMessage(void* user, uint32_t pathID, int32_t layer, uint32_t message)
{
    static_cast<AnimatorControllerPlayable*>(user)->SendStateMachineMessage(pathID, layer, message);
}
}

void SetStateMachineBehaviourHooks(const StateMachineBehaviourHooks& hooks) { s_Hooks = hooks; }
namespace
{
// Fallback for s_Hooks.instantiate: CreateBehaviours() uses it only when that hook is not set.
Object* (*s_CopyBehaviour)(Object&) = nullptr;

// A copy made for one node is a run-time object: hidden, never saved.
Object* CopyBehaviourForNode(Object& behaviour)
{
    Object* copy = s_CopyBehaviour ? s_CopyBehaviour(behaviour) : nullptr;
    if (copy != nullptr)
        copy->SetHideFlags(61);
    return copy;
}
} // namespace
void SetStateMachineBehaviourCopyFunction(Object* (*copy)(Object& source)) { s_CopyBehaviour = copy; }
const StateMachineBehaviourHooks& GetStateMachineBehaviourHooks() { return s_Hooks; }

AnimatorControllerPlayable::AnimatorControllerPlayable()
    : m_Behaviours(kMemDynamicArray), m_BehaviourIsCopy(kMemDynamicArray), m_MotionSetMixers(kMemAnimation), m_MixerStorage(kMemAnimation), m_ClipLengths(kMemAnimation),
      m_ClipIDs(kMemAnimation), m_ClipObjects(kMemAnimation), m_Replacements(kMemAnimation)
{
    // The context keeps a raw pointer to this node, so it is valid only at this address and for
    // this node's lifetime.
    m_MessageContext.m_UserData = this;
    m_MessageContext.m_IsValid = &SenderIsValid;
    m_MessageContext.m_HasBehaviours = &SenderHasBehaviours;
    m_MessageContext.m_SendStateMachineMessage = &SenderStateMachineMessage;
}

AnimatorControllerPlayable::~AnimatorControllerPlayable() { FreeControllerMemory(); }

// [SECTION] Controller and graph
void AnimatorControllerPlayable::SetController(RuntimeAnimatorController* controller)
{
    // The same controller is skipped only while its constant is also the one in use; a controller
    // whose asset was reloaded still goes through the full rebuild.
    if (controller == m_Controller && (controller == nullptr || m_Constant == controller->GetAsset()))
        return;
    m_Controller = controller;
    Rebuild();
}

// Rebuilds only the graph and keeps the controller memory, so parameters and state times carry
// over. If the new controller has a different constant, the next CheckControllerChanged() does the
// full Rebuild().
void AnimatorControllerPlayable::ReplaceController(RuntimeAnimatorController* controller)
{
    m_Controller = controller;
    BuildControllerGraph();
}

// Clears the pointers after destroying, so it can run again, as it does when DestroySelf() is
// followed by the destructor. The mixer tables go too, since they are laid out after the constant.
void AnimatorControllerPlayable::FreeControllerMemory()
{
    DestroyAnimationGraphScratch(m_Scratch, m_Allocator);
    m_Scratch = nullptr;
    DestroyControllerInput(m_Input, m_Allocator);
    DestroyControllerMemory(m_Memory, m_Allocator);
    DestroyControllerWorkspace(m_Workspace, m_Allocator);
    m_Input = nullptr;
    m_Memory = nullptr;
    m_Workspace = nullptr;
    m_Constant = nullptr;
    m_MotionSetMixers.clear();
    m_MixerStorage.clear();
}

void AnimatorControllerPlayable::Rebuild()
{
    FreeControllerMemory();
    const ControllerConstant* constant = m_Controller ? m_Controller->GetAsset() : nullptr;
    if (constant)
    {
        m_Constant = constant;
        m_Input = CreateControllerInput(constant, m_Allocator);
        m_Memory = CreateControllerMemory(constant, m_Allocator);
        m_Workspace = CreateControllerWorkspace(constant, m_Allocator);
        // A partial success is undone as a whole. This keeps the rule other methods rely on: a
        // non-null m_Constant means input, memory and workspace exist as well.
        if (!m_Input || !m_Memory || !m_Workspace)
            FreeControllerMemory();
    }
    // Runs without a constant too: the clip table is then refilled from the controller, or left
    // empty without one, and the old graph is taken down.
    BuildClipTable();
    BuildControllerGraph();
}

void AnimatorControllerPlayable::BuildClipTable()
{
    m_ClipLengths.clear();
    m_ClipIDs.clear();
    m_ClipObjects.clear();
    m_Replacements.clear();
    if (m_Controller)
    {
        // The blend-tree leaves index the controller's clip list.
        for (const PPtr<AnimationClip>& reference : m_Controller->GetAnimationClips())
        {
            // A clip that does not resolve still gets an entry, with ID 0 and length -1. Skipping
            // it would shift the later clips away from the indices the blend trees use.
            AnimationClip* clip = reference.Get();
            m_ClipObjects.push_back(clip);
            m_ClipIDs.push_back(clip ? clip->GetInstanceID() : 0);
            m_ClipLengths.push_back(clip && clip->GetMuscleClipConstant() ? clip->GetMuscleClipDuration() : -1.0f);
        }
        uint32_t count = 0;
        if (const ClipReplacement* pairs = m_Controller->GetClipReplacements(count))
            for (uint32_t i = 0; i < count; ++i)
            {
                ClipReplacement r = pairs[i];
                // A replacement that does not resolve to a clip leaves the original in place.
                r.m_ReplacementClip = FindObjectOfType<AnimationClip>(r.m_ReplacementInstanceID);
                if (!r.m_ReplacementClip)
                    r.m_ReplacementInstanceID = 0;
                m_Replacements.push_back(r);
            }
    }
    // The pointers are taken after the arrays are filled, because push_back may move their
    // storage. Any later change to the arrays must set them again.
    m_ClipTable.m_Lengths = m_ClipLengths.data();
    m_ClipTable.m_InstanceIDs = m_ClipIDs.data();
    m_ClipTable.m_ClipObjects = m_ClipObjects.data();
    m_ClipTable.m_Count = uint32_t(m_ClipLengths.size());
}

AnimationLayerMixerPlayable* AnimatorControllerPlayable::GetLayerMixer() const
{
    return dynamic_cast<AnimationLayerMixerPlayable*>(GetInput(0));
}

void AnimatorControllerPlayable::BuildControllerGraph()
{
    // Takes the old graph down first. Each input is disconnected before it is released and
    // destroyed, so this node keeps no connection to freed memory.
    for (uint32_t i = GetInputCount(); i > 0; --i)
        if (AnimationPlayable* in = GetInput(i - 1))
        {
            DisconnectPlayable(this, i - 1);
            ReleaseGraph(in);
            in->DestroyGraph(m_Allocator);
        }
    m_MotionSetMixers.clear();
    m_MixerStorage.clear();
    if (!m_Controller || !m_Constant)
        return;
    AnimationLayerMixerPlayable* layers = CreatePlayable<AnimationLayerMixerPlayable>(m_Allocator);
    if (!layers)
        return;
    // Reuses input 0 if the slot exists and otherwise adds one. GetLayerMixer() looks for the
    // mixer at input 0 only.
    ConnectPlayables(layers, this, -1, GetInputCount() > 0 ? 0 : -1);

    const ControllerConstant& k = *m_Constant;
    uint32_t total = 0;
    for (uint32_t j = 0; j < k.m_StateMachineCount; ++j)
        total += k.m_StateMachineArray[j]->m_MotionSetCount;
    // One flat array serves all state machines. It must reach its full size before the loop below
    // stores pointers into it.
    m_MixerStorage.resize_initialized(total, nullptr);
    m_MotionSetMixers.resize_initialized(k.m_StateMachineCount, MotionSetMixers());
    uint32_t at = 0;
    for (uint32_t j = 0; j < k.m_StateMachineCount; ++j)
    {
        m_MotionSetMixers[j].m_MotionSetCount = k.m_StateMachineArray[j]->m_MotionSetCount;
        // With motion set counts 2 and 1 the storage has 3 entries: the first state machine starts
        // at entry 0, the second at entry 2. Without any motion sets the pointer is null.
        m_MotionSetMixers[j].m_Mixers = total ? m_MixerStorage.data() + at : nullptr;
        at += m_MotionSetMixers[j].m_MotionSetCount;
    }
    for (uint32_t i = 0; i < k.m_LayerCount; ++i)
    {
        const LayerConstant& layer = *k.m_LayerArray[i];
        AnimationMixerPlayable* fade = CreateCrossFadeMixer(m_Allocator);
        // Mixers are connected in layer order, so input i of the layer mixer is layer i.
        // UpdateStateMachines() and BeginEvaluation() index the inputs by layer on that ground.
        ConnectPlayables(fade, layers, -1, -1);
        // Layers synced to one state machine differ in their motion set index, so each finds its
        // own slot. A layer with an index out of range keeps its mixer, but no state machine gets
        // to fill it.
        if (layer.m_StateMachineIndex < k.m_StateMachineCount &&
            layer.m_StateMachineMotionSetIndex < m_MotionSetMixers[layer.m_StateMachineIndex].m_MotionSetCount)
            m_MotionSetMixers[layer.m_StateMachineIndex].m_Mixers[layer.m_StateMachineMotionSetIndex] = fade;
    }
}

// Compares constants, not controllers, so it also notices an asset that was reloaded or released
// behind the same controller pointer.
void AnimatorControllerPlayable::CheckControllerChanged()
{
    if (m_Controller && m_Controller->GetAsset() != m_Constant)
        Rebuild();
}

// Evaluates each state machine once, however many layers share it, then turns the results into
// layer weights. Consumed triggers are cleared from the record before the loop and reset in the
// values after it.
void AnimatorControllerPlayable::UpdateStateMachines(float deltaTime)
{
    if (!m_Controller || !m_Constant || !m_Memory || !m_Workspace || !m_Input)
        return;
    const ControllerConstant& k = *m_Constant;
    ControllerWorkspace& w = *m_Workspace;
    ControllerMemory& m = *m_Memory;
    ClearConsumedTriggers(w);
    w.m_AnyIKOnFeet = false;
    const ClipSet* clipSet = ClipSetOf(m_Controller);
    (void)clipSet;
    for (uint32_t s = 0; s < k.m_StateMachineCount; ++s)
    {
        StateMachineInput in;
        in.m_LayerIndex = 0;
        // Gathers the layers driven by state machine s. The weight array belongs to the shared
        // workspace and is written again for the next state machine, so it holds good only for the
        // evaluation below.
        for (uint32_t l = 0; l < k.m_LayerCount; ++l)
        {
            const LayerConstant& layer = *k.m_LayerArray[l];
            if (layer.m_StateMachineIndex != s || layer.m_StateMachineMotionSetIndex >= w.m_MotionSetWeightCount)
                continue;
            float& weight = w.m_MotionSetWeights[layer.m_StateMachineMotionSetIndex];
            // Motion set 0 belongs to the layer that leads the state machine: it counts fully and
            // supplies the jump request and the layer index. A synced layer counts only if it
            // affects timing: at layer weight 0.5 it gives 0.5, otherwise 0.
            if (layer.m_StateMachineMotionSetIndex == 0)
            {
                weight = 1.0f;
                in.m_JumpRequest = &m_Input->m_JumpRequests[l];
                in.m_LayerIndex = int32_t(l);
            }
            else
                weight = layer.m_SyncedLayerAffectsTiming && l < m.m_LayerCount ? m.m_LayerWeights[l] : 0.0f;
        }
        in.m_DeltaTime = deltaTime;
        in.m_ClipReplacements = m_Replacements.empty() ? nullptr : m_Replacements.data();
        in.m_ClipReplacementCount = uint32_t(m_Replacements.size());
        in.m_Clips = &m_ClipTable;
        in.m_Speed = m_Input->m_Speed;
        in.m_Values = m.m_Values.Get();
        in.m_MotionSetWeights = w.m_MotionSetWeights;
        in.m_FirstEval = m.m_FirstEval;
        in.m_MessageContext = &m_MessageContext;
        in.m_Allocator = &m_Allocator;

        StateMachineWorkspace& smw = *w.m_StateMachineWorkspaces[s];
        smw.m_ValuesConstant = k.m_Values.Get();
        // All state machines record into the same workspace entry, which is why
        // ResetConsumedTriggers() is called once, after the loop.
        smw.m_TriggerConsumed = &w.m_TriggerConsumed;
        StateMachineOutput& out = *w.m_StateMachineOutputs[s];
        out.m_Playables = s < m_MotionSetMixers.size() ? &m_MotionSetMixers[s] : nullptr;
        EvaluateStateMachine(*k.m_StateMachineArray[s], in, out, *m.m_StateMachineMemory[s], smw);
        // A behaviour destroyed the controller or its animator.
        if (!IsValid() || m_Memory != &m)
            return;
        w.m_AnyIKOnFeet = w.m_AnyIKOnFeet || out.m_IKOnFeet;
    }
    ResetConsumedTriggers(w, *m.m_Values);

    AnimationLayerMixerPlayable* layers = GetLayerMixer();
    if (!layers)
        return;
    for (uint32_t l = 0; l < k.m_LayerCount; ++l)
    {
        const LayerConstant& layer = *k.m_LayerArray[l];
        // The base layer has full weight whatever its stored layer weight is.
        float weight = 1.0f;
        if (l > 0)
        {
            const StateMachineMemory& smm = *m.m_StateMachineMemory[layer.m_StateMachineIndex];
            const float autoWeight =
                layer.m_StateMachineMotionSetIndex < smm.m_MotionSetCount ? smm.m_MotionSetAutoWeightArray[layer.m_StateMachineMotionSetIndex] : 0.0f;
            // The state machine's automatic weight scales the weight set for the layer: 0.5 * 0.8
            // gives 0.4. If either is missing the layer gets 0.
            weight = autoWeight * (l < m.m_LayerCount ? m.m_LayerWeights[l] : 0.0f);
        }
        layers->SetInputWeight(l, weight);
        if (AnimationLayerSettings* settings = layers->GetLayerSettings(l))
            settings->additive = layer.m_LayerBlendingMode == 1;
    }
}

// m_FirstEval goes from 0 to 1 in PrepareFrame() on the first non-zero time step, and from 1 to 2
// here. In any other state this call changes nothing.
void AnimatorControllerPlayable::MarkFirstEvaluationDone()
{
    if (m_Controller && m_Memory && m_Memory->m_FirstEval == 1)
        m_Memory->m_FirstEval = 2;
}

// [SECTION] Parameters
uint32_t AnimatorControllerPlayable::ParameterIndex(uint32_t id, uint32_t& status, bool setter) const
{
    // Status 0 means that no error was found. The returned index is 0 on failure too, so callers
    // must look at the status first.
    status = 0;
    if (!IsValid() || !m_Constant)
    {
        status = kParameterNoControllerMemory;
        return 0;
    }
    const ValueArrayConstant* vc = m_Constant->m_Values.Get();
    const int32_t index = FindValueIndex(vc, id);
    if (index < 0)
    {
        status = kParameterNotFound;
        return 0;
    }
    // Only setters are refused for a parameter driven by a curve, since Evaluate() may overwrite
    // it. Getters read it as usual.
    if (setter)
    {
        const ClipSet* set = ClipSetOf(m_Controller);
        if (set && set->parameterMap && uint32_t(index) < set->parameterCount && set->parameterMap[index] != -1)
            status = kParameterDrivenByCurve;
    }
    return uint32_t(index);
}

namespace
{
bool IsBoolKind(uint32_t type) { return type == kBoolType || type == kTriggerType; }
}

// Turns a parameter ID into an index into the value array of its type. If a controller has an int
// parameter followed by a float, the float is parameter 1 but has index 0 among the floats.
// Callers use the result only with kParameterSuccess.
uint32_t AnimatorControllerPlayable::TypedValueIndex(uint32_t id, uint32_t type, bool setter, uint32_t& status) const
{
    const uint32_t i = ParameterIndex(id, status, setter);
    if (status)
        return 0;
    const ValueConstant& v = m_Constant->m_Values->m_ValueArray[i];
    const ValueArray& values = *m_Memory->m_Values;
    // Bools and triggers are stored in the same array, so a request for a bool accepts both;
    // floats and ints must match exactly.
    const bool typeMatches = type == kBoolType ? IsBoolKind(v.m_Type) : v.m_Type == type;
    const uint32_t count = type == kFloatType ? values.m_FloatCount : type == kInt32Type ? values.m_IntCount : values.m_BoolCount;
    status = typeMatches && v.m_Index < count ? kParameterSuccess : kParameterWrongType;
    return v.m_Index;
}

uint32_t AnimatorControllerPlayable::GetFloat(uint32_t id, float& out) const
{
    uint32_t status;
    const uint32_t i = TypedValueIndex(id, kFloatType, false, status);
    // On failure the output is set to 0 rather than left alone, and the memory is not touched,
    // since it may not exist.
    out = status == kParameterSuccess ? m_Memory->m_Values->m_FloatValues[i] : 0.0f;
    return status;
}

uint32_t AnimatorControllerPlayable::SetFloat(uint32_t id, float value)
{
    uint32_t status;
    const uint32_t i = TypedValueIndex(id, kFloatType, true, status);
    if (status == kParameterSuccess)
        m_Memory->m_Values->m_FloatValues[i] = value;
    return status;
}

uint32_t AnimatorControllerPlayable::GetInteger(uint32_t id, int32_t& out) const
{
    uint32_t status;
    const uint32_t i = TypedValueIndex(id, kInt32Type, false, status);
    out = status == kParameterSuccess ? m_Memory->m_Values->m_IntValues[i] : 0;
    return status;
}

uint32_t AnimatorControllerPlayable::SetInteger(uint32_t id, int32_t value)
{
    uint32_t status;
    const uint32_t i = TypedValueIndex(id, kInt32Type, true, status);
    if (status == kParameterSuccess)
        m_Memory->m_Values->m_IntValues[i] = value;
    return status;
}

uint32_t AnimatorControllerPlayable::GetBool(uint32_t id, bool& out) const
{
    uint32_t status;
    const uint32_t i = TypedValueIndex(id, kBoolType, false, status);
    out = status == kParameterSuccess && m_Memory->m_Values->m_BoolValues[i];
    return status;
}

uint32_t AnimatorControllerPlayable::SetBool(uint32_t id, bool value)
{
    uint32_t status;
    const uint32_t i = TypedValueIndex(id, kBoolType, true, status);
    if (status == kParameterSuccess)
        m_Memory->m_Values->m_BoolValues[i] = value;
    return status;
}

// A trigger is a bool value that the state machine update resets once it is consumed. Because the
// type check accepts both kinds, this also sets an ordinary bool, which then stays set.
uint32_t AnimatorControllerPlayable::SetTrigger(uint32_t id) { return SetBool(id, true); }
uint32_t AnimatorControllerPlayable::ResetTrigger(uint32_t id) { return SetBool(id, false); }

// [SECTION] Layer and state queries
bool AnimatorControllerPlayable::ValidateLayerIndex(int32_t layer) const
{
    // An invalid node fails silently; only a bad index on a working node is logged.
    if (!IsValid() || !m_Constant)
        return false;
    if (layer >= 0 && uint32_t(layer) < m_Constant->m_LayerCount)
        return true;
    ReportLogMessage(FormatLogString("Invalid Layer Index '%d'", layer).c_str(), 0, __FILE__, __LINE__, kLogModeScriptingWarning,
                     m_Controller ? m_Controller->GetInstanceID() : 0);
    return false;
}

uint32_t AnimatorControllerPlayable::GetLayerCount() const { return IsValid() && m_Constant ? m_Constant->m_LayerCount : 0u; }

// Returns null without logging, unlike ValidateLayerIndex(). Synced layers share a state machine,
// so different layers can yield the same memory.
const StateMachineMemory* AnimatorControllerPlayable::GetLayerStateMachineMemory(int32_t layer) const
{
    if (!IsValid() || !m_Constant || layer < 0 || uint32_t(layer) >= m_Constant->m_LayerCount)
        return nullptr;
    const uint32_t s = m_Constant->m_LayerArray[layer]->m_StateMachineIndex;
    return s < m_Memory->m_StateMachineCount ? m_Memory->m_StateMachineMemory[s].Get() : nullptr;
}

bool AnimatorControllerPlayable::IsInTransition(int32_t layer) const
{
    const StateMachineMemory* m = GetLayerStateMachineMemory(layer);
    return m && m->m_InTransition;
}

bool AnimatorControllerPlayable::GetStateInfo(int32_t layer, uint32_t stateIndex, PlayableStateInfo& out) const
{
    const StateMachineMemory* m = GetLayerStateMachineMemory(layer);
    if (!m)
        return false;
    const StateMachineConstant& sm = *m_Constant->m_StateMachineArray[m_Constant->m_LayerArray[layer]->m_StateMachineIndex];
    // The index may come from the memory without naming a real state, so it is checked before the
    // state array is read.
    if (stateIndex >= sm.m_StateCount)
        return false;
    const StateConstant& st = *sm.m_StateConstantArray[stateIndex];
    out.nameID = st.m_NameID;
    out.pathID = st.m_PathID;
    out.fullPathID = st.m_FullPathID;
    out.tagID = st.m_TagID;
    out.loop = st.m_Loop ? 1u : 0u;
    out.speed = st.m_Speed;
    // The description comes from the constant, but time, length and speed multiplier come from the
    // memory, which keeps separate sets for the current, next and exit states. This chain picks
    // the set that belongs to stateIndex.
    if (m->m_InTransition && stateIndex == m->m_NextStateIndex && stateIndex != m->m_CurrentStateIndex)
    {
        out.normalizedTime = m->m_NextStatePreviousTime;
        out.length = m->m_NextStateDuration;
        out.speedMultiplier = m->m_NextStateSpeedModifier;
    }
    else if (stateIndex == m->m_CurrentStateIndex)
    {
        out.normalizedTime = m->m_CurrentStatePreviousTime;
        out.length = m->m_CurrentStateDuration;
        out.speedMultiplier = m->m_CurrentStateSpeedModifier;
    }
    else
    {
        // The state just left: its time ran up to where the transition began.
        out.normalizedTime = m->m_TransitionStartTime;
        out.length = m->m_ExitStateDuration;
        out.speedMultiplier = m->m_ExitStateSpeedModifier;
    }
    return true;
}

bool AnimatorControllerPlayable::GetLayerStateInfo(int32_t layer, int32_t which, PlayableStateInfo& out) const
{
    if (!ValidateLayerIndex(layer))
        return false;
    const StateMachineMemory* m = GetLayerStateMachineMemory(layer);
    if (!m)
        return false;
    // 0 asks for the current state, 1 for the next one, which exists only during a transition, and
    // 2 for the exit state.
    switch (which)
    {
        case 0: return GetStateInfo(layer, m->m_CurrentStateIndex, out);
        case 1: return m->m_InTransition && GetStateInfo(layer, m->m_NextStateIndex, out);
        case 2: return GetStateInfo(layer, m->m_ExitStateIndex, out);
        default: return false;
    }
}

// [SECTION] Behaviours
void AnimatorControllerPlayable::CreateBehaviours(Animator* consumer)
{
    AnimatorController* controller = dynamic_cast<AnimatorController*>(m_Controller);
    // Fills the list only while it is empty, so repeated calls do not copy the behaviours again;
    // DestroyBehaviours() must run before a new set can be made.
    if (controller && m_Behaviours.empty() && m_Controller->GetAsset())
    {
        m_Consumer = consumer;
        const dynamic_array<BehaviourReference>& list = controller->GetStateMachineBehaviours();
        m_Behaviours.reserve(list.size());
        m_BehaviourIsCopy.reserve(list.size());
        for (const BehaviourReference& reference : list)
        {
            Object* object = Object::FindOrLoadByInstanceID(reference.m_InstanceID);
            Object* (*instantiate)(Object&) = s_Hooks.instantiate ? s_Hooks.instantiate : (s_CopyBehaviour ? &CopyBehaviourForNode : nullptr);
            // A copy is made only if the hooks can tell that the behaviour is not shared and a way
            // to copy it exists. Otherwise the node uses the controller's own behaviour.
            if (object && s_Hooks.isShared && instantiate && !s_Hooks.isShared(*object))
            {
                Object* copy = instantiate(*object);
                // A failed copy still takes a slot, with ID 0. Dispatch() uses positions from the
                // controller's index table, so the list must stay parallel to the controller's.
                m_Behaviours.push_back(copy ? copy->GetInstanceID() : 0);
                m_BehaviourIsCopy.push_back(copy ? 1 : 0);
            }
            else
            {
                m_Behaviours.push_back(reference.m_InstanceID);
                m_BehaviourIsCopy.push_back(0);
            }
        }
    }
    AnimationPlayable::CreateBehaviours(consumer);
}

void AnimatorControllerPlayable::DestroyBehaviours()
{
    // Copy first: destroying a behaviour may reach back into this node.
    dynamic_array<int32_t> ids(m_Behaviours);
    dynamic_array<uint8_t> copies(m_BehaviourIsCopy);
    m_Behaviours.clear();
    m_BehaviourIsCopy.clear();
    for (size_t i = 0; i < ids.size(); ++i)
    {
        // Only what CreateBehaviours copied: without a copy hook the list holds the controller's
        // own behaviours, which must survive every unbind.
        if (i >= copies.size() || !copies[i])
            continue;
        Object* object = Object::FindByInstanceID(ids[i], false);
        if (object && s_Hooks.isShared && s_Hooks.destroyImmediate && !s_Hooks.isShared(*object))
            s_Hooks.destroyImmediate(*object);
    }
}

uint32_t AnimatorControllerPlayable::Dispatch(uint32_t stateID, int32_t layer, uint32_t messageID, const AnimatorStateInfo* info,
                                              int32_t pathID, bool& any)
{
    AnimatorController* controller = dynamic_cast<AnimatorController*>(m_Controller);
    if (!controller)
        return 0;
    const StateMachineBehaviourVectorDescription& d = controller->GetBehaviourDescription();
    // Needs an exact match of state and layer. A state without behaviours on this layer ends here.
    const auto it = d.m_StateMachineBehaviourRanges.find(StateKey{stateID, layer});
    if (it == d.m_StateMachineBehaviourRanges.end())
        return 0;
    // Copied, so the loop bounds do not depend on the map while behaviours run.
    const StateRange range = it->second;
    const bool known = messageID == 1 || messageID == 2 || messageID == 4 || messageID == 8 || messageID == 16 || messageID == 32 ||
                       messageID == 64;
    for (uint32_t k = range.m_StartIndex; k < range.m_StartIndex + range.m_Count; ++k)
    {
        // IsValid() is tested first on each round, because the behaviour invoked before may have
        // destroyed the controller that owns the index array.
        if (!IsValid() || k >= d.m_StateMachineBehaviourIndices.size())
            break;
        const uint32_t b = d.m_StateMachineBehaviourIndices[k];
        if (b >= m_Behaviours.size())
            continue;
        // Looked up by ID each time, so a behaviour destroyed in the meantime is simply skipped.
        // Without a canReceive hook no behaviour gets the message.
        Object* behaviour = Object::FindByInstanceID(m_Behaviours[b], false);
        if (!behaviour || !s_Hooks.canReceive || !s_Hooks.canReceive(*behaviour))
            continue;
        // Messages are single values, not masks: 4 is accepted, while 3 (1 and 2 together) is
        // reported as unknown. The warning appears only if a behaviour could have received the
        // message.
        if (!known)
        {
            ReportLogMessage(FormatLogString("Unknow Message ID: %x", messageID).c_str(), 0, __FILE__, __LINE__, kLogModeScriptingWarning,
                             m_Consumer ? m_Consumer->GetInstanceID() : 0);
            continue;
        }
        // One behaviour returning 1 is enough to set any; the remaining ones are still called.
        if (s_Hooks.invoke && s_Hooks.invoke(*behaviour, messageID, m_Consumer, info, pathID, layer, this) == 1)
            any = true;
    }
    return 0;
}

// State messages carry a full state description and pass 0 as path ID. The result tells whether a
// behaviour's invoke call returned 1, not whether one was found.
bool AnimatorControllerPlayable::SendStateMessage(const PlayableStateInfo& info, int32_t layer, uint32_t messageID)
{
    AnimatorStateInfo managed;
    managed.fullPathHash = int32_t(info.fullPathID);
    managed.shortNameHash = int32_t(info.nameID);
    managed.normalizedTime = info.normalizedTime;
    managed.length = info.length;
    managed.speed = info.speed;
    managed.speedMultiplier = info.speedMultiplier;
    managed.tagHash = int32_t(info.tagID);
    managed.loop = int32_t(info.loop);
    managed.pathHash = int32_t(info.pathID);
    bool any = false;
    Dispatch(info.fullPathID, layer, messageID, &managed, 0, any);
    return any;
}

// The counterpart for state machines: there is no state description, and the path ID serves both
// as lookup key and as argument for the behaviour.
void AnimatorControllerPlayable::SendStateMachineMessage(uint32_t pathID, int32_t layer, uint32_t messageID)
{
    bool any = false;
    Dispatch(pathID, layer, messageID, nullptr, int32_t(pathID), any);
}

// [SECTION] Animation operations
void AnimatorControllerPlayable::PrepareFrame(const PlayableFrameData& frame)
{
    if (!m_Controller || GetInputCount() == 0 || !GetInput(0) || !m_Memory)
        return;
    CheckControllerChanged();
    // Tested again because the check above may have rebuilt the node, which leaves no memory when
    // the controller has lost its constant.
    if (!m_Memory)
        return;
    const float delta = float(frame.time - frame.previousTime);
    // A zero time step does not start the first evaluation, so updating in place before time moves
    // leaves the counter at 0.
    if (m_Memory->m_FirstEval == 0 && delta != 0.0f)
        m_Memory->m_FirstEval = 1;
    UpdateStateMachines(delta);
}

void AnimatorControllerPlayable::AllocateMemory(const AnimationGraphContext& c)
{
    AnimationPlayable::AllocateMemory(c);
    if (!m_Memory)
        return;
    // Scratch that does not fit the new context is replaced; scratch that fits is kept and only
    // grown.
    if (m_Scratch && !AnimationGraphScratchFits(*m_Scratch, c))
    {
        DestroyAnimationGraphScratch(m_Scratch, m_Allocator);
        m_Scratch = nullptr;
    }
    if (!m_Scratch)
        m_Scratch = CreateAnimationGraphScratch(c, m_Allocator);
    else
        GrowAnimationGraphScratch(*m_Scratch, m_Allocator);
}

void AnimatorControllerPlayable::Release()
{
    DestroyAnimationGraphScratch(m_Scratch, m_Allocator);
    m_Scratch = nullptr;
    // Dropping the controller before Rebuild() makes it a teardown: the memory is freed, the clip
    // table emptied and the input graph destroyed, with nothing created in their place.
    if (m_MemoryAllocated && m_Controller)
    {
        m_Controller = nullptr;
        Rebuild();
    }
    AnimationPlayable::Release();
}

void AnimatorControllerPlayable::Evaluate(const AnimationGraphContext& c, const AnimationGraphInput& in, AnimationGraphOutput& o)
{
    AnimationGraphInput child = in;
    // The inputs work with this node's scratch instead of the caller's; the rest of the input is
    // handed on as it came.
    child.scratch = m_Scratch;
    for (const Input& input : m_Inputs)
        if (input.playable)
            input.playable->Evaluate(c, child, o);
    if (!m_Controller || !m_Memory || !m_Constant || !o.values)
        return;
    // Curves that animate controller parameters write them back into the controller memory.
    const ClipSet* set = ClipSetOf(m_Controller);
    const ValueArrayConstant* vc = m_Constant->m_Values.Get();
    ValueArray& values = *m_Memory->m_Values;
    if (!set || !set->parameterMap || !vc)
        return;
    // The map is indexed by parameter and gives a slot among the evaluated floats, or -1 for none.
    // If parameterMap[2] is 5, evaluated float 5 goes to the memory entry of parameter 2. Slots
    // beyond the evaluated values and parameters that are not floats are skipped.
    for (uint32_t p = 0; p < vc->m_Count && p < set->parameterCount; ++p)
    {
        const int32_t slot = set->parameterMap[p];
        const ValueConstant& v = vc->m_ValueArray[p];
        if (slot < 0 || uint32_t(slot) >= o.values->m_FloatCount)
            continue;
        if (v.m_Type == kFloatType && v.m_Index < values.m_FloatCount)
            values.m_FloatValues[v.m_Index] = o.values->m_FloatValues[slot];
    }
}

void AnimatorControllerPlayable::CollectClips(dynamic_array<AnimationClip*>& clips)
{
    if (!m_Controller || !m_Memory)
        return;
    // A reference that does not resolve adds a null, so callers must expect null entries.
    for (const PPtr<AnimationClip>& reference : m_Controller->GetAnimationClips())
        clips.push_back(reference.Get());
}

void AnimatorControllerPlayable::BeginEvaluation(const AnimationGraphContext& c, const AnimationGraphOutput*)
{
    AnimationLayerMixerPlayable* layers = GetLayerMixer();
    if (!m_Controller || !layers || !m_Constant)
        return;
    // The change flags are cleared here for this node and its layer mixer, as the mixer's own
    // BeginEvaluation() is bypassed and its inputs are called directly.
    m_ConnectionsChanged = false;
    layers->ClearConnectionsChanged();
    for (uint32_t i = 0; i < layers->GetInputCount(); ++i)
        if (AnimationPlayable* layer = layers->GetInput(i))
        {
            layer->BeginEvaluation(c, layers->GetLayerOutput(i));
            // The mask points into the controller's constant and is set again at each start; it
            // must not be used after that constant is gone. Inputs beyond the layer count get no
            // mask.
            if (AnimationLayerSettings* s = layers->GetLayerSettings(i))
                s->bodyMask = i < m_Constant->m_LayerCount ? &m_Constant->m_LayerArray[i]->m_BodyMask : nullptr;
        }
}

void AnimatorControllerPlayable::CollectControllers(dynamic_array<AnimatorControllerPlayable*>& controllers)
{
    // Adds itself before its inputs, so an outer controller comes before those nested below it.
    controllers.push_back(this);
    AnimationPlayable::CollectControllers(controllers);
}

void AnimatorControllerPlayable::ReleaseMemory()
{
    DestroyAnimationGraphScratch(m_Scratch, m_Allocator);
    m_Scratch = nullptr;
    // If the asset changed, the rebuild happens here, before the base class releases memory across
    // the graph.
    CheckControllerChanged();
    AnimationPlayable::ReleaseMemory();
}

void AnimatorControllerPlayable::CollectObjectUsers(UserLinkList& users)
{
    // Links the caller to the controller's user list, over which NotifyUsers() announces a changed
    // or deleted controller.
    if (m_Controller)
        users.AddLink(m_Controller->GetUserList());
    AnimationPlayable::CollectObjectUsers(users);
}

Object* AnimatorControllerPlayable::GetAsset() const { return m_Controller; }

void AnimatorControllerPlayable::DestroySelf(memory::Allocator& alloc)
{
    // Must come first: the controller memory was created from m_Allocator and is reached only
    // through this node, which the base call disposes of.
    FreeControllerMemory();
    AnimationPlayable::DestroySelf(alloc);
}
