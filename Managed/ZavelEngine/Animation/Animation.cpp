#include "Managed/ZavelEngine/Animation/Animation.h"

#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine
{
// ---- Animator -------------------------------------------------------------------------------
void Animator::SetFloat(StringRef name, float value)
{
    VANTIX_ICALL(void (*)(Animator*, RtObject*, float), "ZavelEngine.Animator::SetFloatString(System.String,System.Single)")(this, Raw(name),
                                                                                                                           value);
}
void Animator::SetFloat(StringRef name, float value, float dampTime, float deltaTime)
{
    VANTIX_ICALL(void (*)(Animator*, RtObject*, float, float, float),
                 "ZavelEngine.Animator::SetFloatStringDamp(System.String,System.Single,System.Single,System.Single)")(this, Raw(name), value,
                                                                                                                     dampTime, deltaTime);
}
bool Animator::GetBool(StringRef name)
{
    return VANTIX_ICALL(int32_t (*)(Animator*, RtObject*), "ZavelEngine.Animator::GetBoolString(System.String)")(this, Raw(name)) != 0;
}
void Animator::SetBool(StringRef name, bool value)
{
    VANTIX_ICALL(void (*)(Animator*, RtObject*, int32_t), "ZavelEngine.Animator::SetBoolString(System.String,System.Boolean)")(this, Raw(name),
                                                                                                                             Flag(value));
}
void Animator::SetInteger(StringRef name, int32_t value)
{
    VANTIX_ICALL(void (*)(Animator*, RtObject*, int32_t), "ZavelEngine.Animator::SetIntegerString(System.String,System.Int32)")(this, Raw(name),
                                                                                                                              value);
}
void Animator::SetTrigger(StringRef name)
{
    VANTIX_ICALL(void (*)(Animator*, RtObject*), "ZavelEngine.Animator::SetTriggerString(System.String)")(this, Raw(name));
}
void Animator::ResetTrigger(StringRef name)
{
    VANTIX_ICALL(void (*)(Animator*, RtObject*), "ZavelEngine.Animator::ResetTriggerString(System.String)")(this, Raw(name));
}
float Animator::get_speed() { return VANTIX_ICALL(float (*)(Animator*), "ZavelEngine.Animator::get_speed()")(this); }
void Animator::set_speed(float value) { VANTIX_ICALL(void (*)(Animator*, float), "ZavelEngine.Animator::set_speed(System.Single)")(this, value); }
Ref<RuntimeAnimatorController> Animator::get_runtimeAnimatorController()
{
    return Wrap<RuntimeAnimatorController>(
        VANTIX_ICALL(RtObject* (*)(Animator*), "ZavelEngine.Animator::get_runtimeAnimatorController()")(this));
}
void Animator::set_runtimeAnimatorController(Ref<RuntimeAnimatorController> value)
{
    VANTIX_ICALL(void (*)(Animator*, RtObject*),
                 "ZavelEngine.Animator::set_runtimeAnimatorController(ZavelEngine.RuntimeAnimatorController)")(this, Raw(value));
}
bool Animator::get_isInitialized() { return VANTIX_ICALL(int32_t (*)(Animator*), "ZavelEngine.Animator::get_isInitialized()")(this) != 0; }
int32_t Animator::StringToHash(StringRef name)
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.Animator::StringToHash(System.String)")(Raw(name));
}
void Animator::Update(float deltaTime) { VANTIX_ICALL(void (*)(Animator*, float), "ZavelEngine.Animator::Update(System.Single)")(this, deltaTime); }
void Animator::Rebind() { VANTIX_ICALL(void (*)(Animator*), "ZavelEngine.Animator::Rebind()")(this); }

// ---- state and transition descriptions ------------------------------------------------------
bool AnimatorStateInfo::IsName(Ref<System::String> name) const
{
    const int32_t h = Animator::StringToHash(name);
    return h == m_FullPath || h == m_Name || h == m_Path;
}
bool AnimatorStateInfo::IsTag(Ref<System::String> tag) const { return Animator::StringToHash(tag) == m_Tag; }

bool AnimatorTransitionInfo::IsName(StringRef name) const
{
    return Animator::StringToHash(name) == m_Name || Animator::StringToHash(name) == m_FullPath;
}
bool AnimatorTransitionInfo::IsUserName(StringRef name) const { return Animator::StringToHash(name) == m_UserName; }

// ---- Playable -------------------------------------------------------------------------------
namespace Experimental::Director
{
Ref<Playable> Playable::Create(bool createNative)
{
    Ref<Playable> p = New<Playable>();
    p->Construct(createNative);
    return p;
}

void Playable::Construct(bool createNative)
{
    m_Ptr = nullptr;
    m_UniqueId = VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Experimental.Director.Playable::GenerateUniqueId()")();
    if (createNative)
        VANTIX_ICALL(void (*)(Playable*), "ZavelEngine.Experimental.Director.Playable::InstantiateEnginePlayable()")(this);
}

void Playable::ReleaseEnginePlayable()
{
    // Once only: a disposed handle is zero, so the finalizer that follows has nothing to do.
    if (m_Ptr == nullptr)
        return;
    VANTIX_ICALL(void (*)(Playable*), "ZavelEngine.Experimental.Director.Playable::ReleaseEnginePlayable()")(this);
    m_Ptr = nullptr;
}
void Playable::Dispose() { ReleaseEnginePlayable(); }
void Playable::Finalize() { ReleaseEnginePlayable(); }

bool Playable::SameHandle(Ref<Playable> a, Ref<Playable> b)
{
    const bool aEmpty = a.Get() == nullptr || !a->IsValid();
    const bool bEmpty = b.Get() == nullptr || !b->IsValid();
    if (aEmpty || bEmpty)
        return aEmpty && bEmpty;
    return a->GetUniqueIDInternal() == b->GetUniqueIDInternal();
}

bool Playable::Equals(Ref<System::Object> other) { return SameHandle(this, other.TryAs<Playable>()); }

void Playable::CheckValid(Ref<Playable> playable, const char* parameterName)
{
    if (playable.Get() == nullptr || !playable->IsValid())
        Throw<System::NullReferenceException>(
            Format("Playable '{0}' is null or has been disposed.", Str(parameterName))->ToUTF8().c_str());
}

void Playable::CheckInputBounds(int32_t inputIndex, bool acceptAny)
{
    if (inputIndex == -1 && acceptAny)
        return;
    if (inputIndex < 0)
        Throw<System::IndexOutOfRangeException>("Index must be greater than 0");
    const int32_t count = GetInputs()->Length();
    if (inputIndex < count)
        return;
    Throw<System::IndexOutOfRangeException>(
        Format("inputIndex {0} is greater than the number of available inputs ({1}).", inputIndex, count)->ToUTF8().c_str());
}

bool Playable::Connect(Ref<Playable> source, Ref<Playable> target, int32_t sourceOutputPort, int32_t targetInputPort)
{
    CheckValid(source, "source");
    source->CheckInputBounds(sourceOutputPort, true);
    target->CheckInputBounds(targetInputPort, true); // a null target raises here
    return VANTIX_ICALL(int32_t (*)(RtObject*, RtObject*, int32_t, int32_t),
                        "ZavelEngine.Experimental.Director.Playable::ConnectInternal(ZavelEngine.Experimental.Director.Playable,"
                        "ZavelEngine.Experimental.Director.Playable,System.Int32,System.Int32)")(Raw(source), Raw(target), sourceOutputPort,
                                                                                                  targetInputPort) != 0;
}

void Playable::Disconnect(Ref<Playable> target, int32_t inputPort)
{
    CheckValid(target, "target");
    target->CheckInputBounds(inputPort, false);
    VANTIX_ICALL(void (*)(RtObject*, int32_t),
                 "ZavelEngine.Experimental.Director.Playable::DisconnectInternal(ZavelEngine.Experimental.Director.Playable,System.Int32)")(
        Raw(target), inputPort);
}

float Playable::GetInputWeight(int32_t inputIndex)
{
    CheckInputBounds(inputIndex, false);
    return VANTIX_ICALL(float (*)(Playable*, int32_t), "ZavelEngine.Experimental.Director.Playable::GetInputWeightInternal(System.Int32)")(
        this, inputIndex);
}
void Playable::SetInputWeight(int32_t inputIndex, float weight)
{
    CheckInputBounds(inputIndex, false);
    VANTIX_ICALL(void (*)(Playable*, int32_t, float),
                 "ZavelEngine.Experimental.Director.Playable::SetInputWeightInternal(System.Int32,System.Single)")(this, inputIndex, weight);
}
void Playable::GetInputs(ListRef<Ref<Playable>> inputList)
{
    inputList->Clear();
    VANTIX_ICALL(void (*)(Playable*, RtObject*), "ZavelEngine.Experimental.Director.Playable::GetInputsInternal(System.Object)")(
        this, Raw(inputList));
}
void Playable::GetOutputs(ListRef<Ref<Playable>> outputList)
{
    outputList->Clear();
    VANTIX_ICALL(void (*)(Playable*, RtObject*), "ZavelEngine.Experimental.Director.Playable::GetOutputsInternal(System.Object)")(
        this, Raw(outputList));
}
double Playable::get_time() { return VANTIX_ICALL(double (*)(Playable*), "ZavelEngine.Experimental.Director.Playable::get_time()")(this); }
void Playable::set_time(double value)
{
    VANTIX_ICALL(void (*)(Playable*, double), "ZavelEngine.Experimental.Director.Playable::set_time(System.Double)")(this, value);
}
PlayState Playable::get_state()
{
    return static_cast<PlayState>(VANTIX_ICALL(int32_t (*)(Playable*), "ZavelEngine.Experimental.Director.Playable::get_state()")(this));
}
void Playable::set_state(PlayState value)
{
    VANTIX_ICALL(void (*)(Playable*, int32_t),
                 "ZavelEngine.Experimental.Director.Playable::set_state(ZavelEngine.Experimental.Director.PlayState)")(
        this, static_cast<int32_t>(value));
}
Ref<Playable> Playable::GetInput(int32_t inputPort)
{
    return Wrap<Playable>(VANTIX_ICALL(RtObject* (*)(Playable*, int32_t), "ZavelEngine.Experimental.Director.Playable::GetInput(System.Int32)")(
        this, inputPort));
}
ArrayRef<Ref<Playable>> Playable::GetInputs()
{
    return ArrayRef<Ref<Playable>>(reinterpret_cast<System::Array<Ref<Playable>>*>(
        VANTIX_ICALL(RtObject* (*)(Playable*), "ZavelEngine.Experimental.Director.Playable::GetInputs()")(this)));
}
int32_t Playable::get_inputCount()
{
    return VANTIX_ICALL(int32_t (*)(Playable*), "ZavelEngine.Experimental.Director.Playable::get_inputCount()")(this);
}
int32_t Playable::get_outputCount()
{
    return VANTIX_ICALL(int32_t (*)(Playable*), "ZavelEngine.Experimental.Director.Playable::get_outputCount()")(this);
}
void Playable::ClearInputs() { VANTIX_ICALL(void (*)(Playable*), "ZavelEngine.Experimental.Director.Playable::ClearInputs()")(this); }
Ref<Playable> Playable::GetOutput(int32_t outputPort)
{
    return Wrap<Playable>(VANTIX_ICALL(RtObject* (*)(Playable*, int32_t), "ZavelEngine.Experimental.Director.Playable::GetOutput(System.Int32)")(
        this, outputPort));
}
ArrayRef<Ref<Playable>> Playable::GetOutputs()
{
    return ArrayRef<Ref<Playable>>(reinterpret_cast<System::Array<Ref<Playable>>*>(
        VANTIX_ICALL(RtObject* (*)(Playable*), "ZavelEngine.Experimental.Director.Playable::GetOutputs()")(this)));
}
intptr_t Playable::GetUniqueIDInternal()
{
    return VANTIX_ICALL(intptr_t (*)(Playable*), "ZavelEngine.Experimental.Director.Playable::GetUniqueIDInternal()")(this);
}
} // namespace Experimental::Director
} // namespace ZavelEngine

using namespace ZavelEngine;
using namespace ZavelEngine::Experimental::Director;

VANTIX_DEFINE(RuntimeAnimatorController, ZavelEngine::Object, "ZavelEngine.dll", "ZavelEngine", "RuntimeAnimatorController", kTypePublic) {}
VANTIX_DEFINE(Animator, Behaviour, "ZavelEngine.dll", "ZavelEngine", "Animator", kTypePublic | kTypeSealed)
{
    VANTIX_PROPERTY(speed);
    VANTIX_METHOD(SetTrigger);
}
VANTIX_DEFINE_STRUCT(AnimatorTransitionInfo, "ZavelEngine.dll", "ZavelEngine", "AnimatorTransitionInfo") {}
VANTIX_DEFINE(StateMachineBehaviour, ScriptableObject, "ZavelEngine.dll", "ZavelEngine", "StateMachineBehaviour", kTypePublic | kTypeAbstract) {}
VANTIX_DEFINE(Playable, System::Object, "ZavelEngine.dll", "ZavelEngine.Experimental.Director", "Playable", kTypePublic)
{
    VANTIX_METHOD(Dispose);
}
VANTIX_DEFINE(AnimationPlayable, Playable, "ZavelEngine.dll", "ZavelEngine.Experimental.Director", "AnimationPlayable", kTypePublic) {}
VANTIX_DEFINE(AnimatorControllerPlayable, AnimationPlayable, "ZavelEngine.dll", "ZavelEngine.Experimental.Director",
              "AnimatorControllerPlayable", kTypePublic | kTypeSealed) {}

void RegisterZavelEngineHumanBoneClasses();

void RegisterZavelEngineAnimationClasses()
{
    RegisterZavelEngineHumanBoneClasses();
    RegisterManagedClass<RuntimeAnimatorController>();
    RegisterManagedClass<Animator>();
    RegisterManagedClass<AnimatorTransitionInfo>();
    RegisterManagedClass<StateMachineBehaviour>();
    RegisterManagedClass<PlayState>();
    RegisterManagedClass<Playable>();
    RegisterManagedClass<AnimationPlayable>();
    RegisterManagedClass<AnimatorControllerPlayable>();
}
