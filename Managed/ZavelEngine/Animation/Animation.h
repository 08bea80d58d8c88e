// The animation share of the managed engine API: the animator's by-name parameters, the
// transition description the animator hands to scripts, the scriptable state-machine behaviour
// and the director's playable handle. Each engine operation is one internal call; the managed
// logic is the name tests and the playable's validity, bounds and equality rules.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/AnimationCurve.h"

// A virtual method whose managed name differs from its C++ name (managed overloads share one
// name; C++ slots cannot).
#define ZAVEL_VIRTUAL_NAMED(Ret, Name, ManagedName, Params) ZAVEL_VIRTUAL_NAMED_I_(__COUNTER__, Ret, Name, ManagedName, Params)
#define ZAVEL_VIRTUAL_NAMED_I_(N, Ret, Name, ManagedName, Params)                                           \
    VANTIX_MEMBER_CHECK_(N);                                                                                \
    static inline ::Vantix::VirtualSlot VantixSlot_##Name;                                                  \
    VANTIX_SLOT_CALLERS_(Name);                                                                             \
    static void VantixMemberAt(VANTIX_MEMBER_INDEX_(N), ::Vantix::ClassBuilder<VantixSelf>& b)              \
    {                                                                                                       \
        b.template Virtual<&VantixSelf::Name##Impl>(ManagedName, VantixSlot_##Name);                        \
    }                                                                                                       \
    template<class C>                                                                                       \
    static void VantixBindAt(VANTIX_MEMBER_INDEX_(N), ::Vantix::InterfaceBinder<C>& b)                      \
    {                                                                                                       \
        b.template Bind<decltype(&VantixSelf::Name##Impl), VantixCall_##Name>(VantixSlot_##Name, ManagedName); \
    }                                                                                                       \
    Ret Name##Impl Params

namespace ZavelEngine
{
namespace Experimental::Director
{
struct AnimatorControllerPlayable;
}

struct RuntimeAnimatorController : Object
{
    VANTIX_OBJECT(RuntimeAnimatorController);
};

struct Animator : Behaviour
{
    VANTIX_OBJECT(Animator);

    // A missing parameter, one of another type or one driven by a curve: nothing changes.
    void SetFloat(Vantix::StringRef name, float value);
    void SetFloat(Vantix::StringRef name, float value, float dampTime, float deltaTime);
    bool GetBool(Vantix::StringRef name);
    void SetBool(Vantix::StringRef name, bool value);
    void SetInteger(Vantix::StringRef name, int32_t value);
    void SetTrigger(Vantix::StringRef name);
    void ResetTrigger(Vantix::StringRef name);
    float get_speed();
    void set_speed(float value);
    Ref<RuntimeAnimatorController> get_runtimeAnimatorController();
    void set_runtimeAnimatorController(Ref<RuntimeAnimatorController> value);
    bool get_isInitialized();
    static int32_t StringToHash(Vantix::StringRef name);
    void Update(float deltaTime);
    void Rebind();
};

struct AnimatorTransitionInfo
{
    VANTIX_STRUCT(AnimatorTransitionInfo);
    VANTIX_FIELD(int32_t, m_FullPath) = 0;
    VANTIX_FIELD(int32_t, m_UserName) = 0;
    VANTIX_FIELD(int32_t, m_Name) = 0;
    VANTIX_FIELD(float, m_NormalizedTime) = 0;
    VANTIX_FIELD(bool, m_AnyState) = false;
    VANTIX_FIELD(int32_t, m_TransitionType) = 0;

    bool IsName(Vantix::StringRef name) const;
    bool IsUserName(Vantix::StringRef name) const;
    int32_t get_fullPathHash() const { return m_FullPath; }
    int32_t get_nameHash() const { return m_Name; }
    int32_t get_userNameHash() const { return m_UserName; }
    float get_normalizedTime() const { return m_NormalizedTime; }
    bool get_anyState() const { return m_AnyState; }
    bool get_entry() const { return (m_TransitionType & 2) != 0; }
    bool get_exit() const { return (m_TransitionType & 4) != 0; }
};
static_assert(sizeof(AnimatorTransitionInfo) == 24, "filled by the engine");

// Base of the behaviours on animator states. The engine calls whichever of the two forms of a
// callback a script overrides; the bodies here do nothing.
struct StateMachineBehaviour : ScriptableObject
{
    using Playable = Experimental::Director::AnimatorControllerPlayable;
    VANTIX_OBJECT(StateMachineBehaviour);
    VANTIX_VIRTUAL(void, OnStateEnter, (Ref<Animator> animator, AnimatorStateInfo stateInfo, int32_t layerIndex)) {}
    VANTIX_VIRTUAL(void, OnStateExit, (Ref<Animator> animator, AnimatorStateInfo stateInfo, int32_t layerIndex)) {}
    VANTIX_VIRTUAL(void, OnStateUpdate, (Ref<Animator> animator, AnimatorStateInfo stateInfo, int32_t layerIndex)) {}
    VANTIX_VIRTUAL(void, OnStateMove, (Ref<Animator> animator, AnimatorStateInfo stateInfo, int32_t layerIndex)) {}
    VANTIX_VIRTUAL(void, OnStateIK, (Ref<Animator> animator, AnimatorStateInfo stateInfo, int32_t layerIndex)) {}
    VANTIX_VIRTUAL(void, OnStateMachineEnter, (Ref<Animator> animator, int32_t stateMachinePathHash)) {}
    VANTIX_VIRTUAL(void, OnStateMachineExit, (Ref<Animator> animator, int32_t stateMachinePathHash)) {}
    // The forms with the controller playable (registered under the same managed names).
    ZAVEL_VIRTUAL_NAMED(void, OnStateEnterPlayable, "OnStateEnter", (Ref<Animator>, AnimatorStateInfo, int32_t, Ref<Playable>)) {}
    ZAVEL_VIRTUAL_NAMED(void, OnStateExitPlayable, "OnStateExit", (Ref<Animator>, AnimatorStateInfo, int32_t, Ref<Playable>)) {}
    ZAVEL_VIRTUAL_NAMED(void, OnStateUpdatePlayable, "OnStateUpdate", (Ref<Animator>, AnimatorStateInfo, int32_t, Ref<Playable>)) {}
    ZAVEL_VIRTUAL_NAMED(void, OnStateMovePlayable, "OnStateMove", (Ref<Animator>, AnimatorStateInfo, int32_t, Ref<Playable>)) {}
    ZAVEL_VIRTUAL_NAMED(void, OnStateIKPlayable, "OnStateIK", (Ref<Animator>, AnimatorStateInfo, int32_t, Ref<Playable>)) {}
    ZAVEL_VIRTUAL_NAMED(void, OnStateMachineEnterPlayable, "OnStateMachineEnter", (Ref<Animator>, int32_t, Ref<Playable>)) {}
    ZAVEL_VIRTUAL_NAMED(void, OnStateMachineExitPlayable, "OnStateMachineExit", (Ref<Animator>, int32_t, Ref<Playable>)) {}

    // Called by the runtime when a subclass registers: a callback declared as a plain method would
    // hide the slot and never be called.
    template<class T>
    static void VantixCompleteClass(Vantix::ClassBuilder<T>&)
    {
        ZAVEL_REFUSE_HIDDEN_SLOT_(OnStateEnter)
        ZAVEL_REFUSE_HIDDEN_SLOT_(OnStateExit)
        ZAVEL_REFUSE_HIDDEN_SLOT_(OnStateUpdate)
        ZAVEL_REFUSE_HIDDEN_SLOT_(OnStateMove)
        ZAVEL_REFUSE_HIDDEN_SLOT_(OnStateIK)
        ZAVEL_REFUSE_HIDDEN_SLOT_(OnStateMachineEnter)
        ZAVEL_REFUSE_HIDDEN_SLOT_(OnStateMachineExit)
    }
};

namespace Experimental::Director
{
enum class PlayState : int32_t
{
    Paused = 0,
    Playing = 1,
};

// A handle of an engine playable; valid while the handle is set. Disposing (or finalizing)
// releases the engine playable once.
struct Playable : System::Object
{
    VANTIX_OBJECT(Playable);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr;
    VANTIX_FIELD(int32_t, m_UniqueId, Vantix::kFieldPrivate) = 0;

    // The two constructors: the engine playable is made unless createNative is false.
    static Ref<Playable> Create(bool createNative = true);
    void Construct(bool createNative);

    bool IsValid() const { return m_Ptr != nullptr; }
    int32_t GetHashCode() const { return m_UniqueId; }
    void Dispose();
    void Finalize();

    static bool Connect(Ref<Playable> source, Ref<Playable> target) { return Connect(source, target, -1, -1); }
    static bool Connect(Ref<Playable> source, Ref<Playable> target, int32_t sourceOutputPort, int32_t targetInputPort);
    static void Disconnect(Ref<Playable> target, int32_t inputPort);
    float GetInputWeight(int32_t inputIndex);
    void SetInputWeight(int32_t inputIndex, float weight);
    void GetInputs(Vantix::ListRef<Ref<Playable>> inputList);
    void GetOutputs(Vantix::ListRef<Ref<Playable>> outputList);

    double get_time();
    void set_time(double value);
    PlayState get_state();
    void set_state(PlayState value);
    Ref<Playable> GetInput(int32_t inputPort);
    Vantix::ArrayRef<Ref<Playable>> GetInputs();
    int32_t get_inputCount();
    int32_t get_outputCount();
    void ClearInputs();
    Ref<Playable> GetOutput(int32_t outputPort);
    Vantix::ArrayRef<Ref<Playable>> GetOutputs();
    intptr_t GetUniqueIDInternal(); // the engine's identity of the native playable

    // Two empty playables (null or not valid) are equal; a live one equals only a live one with
    // the engine's same unique id.
    static bool SameHandle(Ref<Playable> a, Ref<Playable> b);
    static bool OperatorEquals(Ref<Playable> a, Ref<Playable> b) { return SameHandle(a, b); }
    static bool OperatorNotEquals(Ref<Playable> a, Ref<Playable> b) { return !SameHandle(a, b); }
    bool Equals(Ref<System::Object> other);

    static void CheckValid(Ref<Playable> playable, const char* parameterName);
    void CheckInputBounds(int32_t inputIndex, bool acceptAny);

private:
    void ReleaseEnginePlayable();
};

struct AnimationPlayable : Playable
{
    VANTIX_OBJECT(AnimationPlayable);
};

struct AnimatorControllerPlayable : AnimationPlayable
{
    VANTIX_OBJECT(AnimatorControllerPlayable);
};
} // namespace Experimental::Director
} // namespace ZavelEngine

VANTIX_ENUM(ZavelEngine::Experimental::Director::PlayState, "ZavelEngine.dll", "ZavelEngine.Experimental.Director", "PlayState", Paused,
            Playing);
