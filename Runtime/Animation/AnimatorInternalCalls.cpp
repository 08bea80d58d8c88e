// The native side of ZavelEngine.Animator: the fifteen internal calls the managed class resolves
// by name. Instance calls map their wrapper to the native animator first (null or destroyed:
// NullReferenceException with an empty message); names are hashed on every call; parameter
// statuses are dropped. Main thread (managed code runs there).
#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Animation/Animator.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"

using Scripting::BoolArg;
using Scripting::BoolResult;

namespace
{
// Callers dereference the result unchecked, so they rely on the mapping never returning null to
// them.
Animator* Self(RtObject* self) { return Scripting::ScriptingObjectToNative<Animator>(self); }

// Gives the signed form of a parameter id, since scripts hold it as an int. A null name yields 0
// and raises nothing, so the setters below pass id 0 on to the animator.
int32_t HashName(ScriptingStringPtr name)
{
    if (name == nullptr)
        return 0;
    const std::string utf8 = Scripting::StringToUTF8(name);
    // A name with an embedded zero, such as "Run", zero, "Fast", gets the same id as "Run". The
    // cast keeps the bits: id 0xFFFFFFFF becomes -1, and the uint32_t casts below turn it back.
    return int32_t(korvath::ComputeNameId(utf8.c_str())); // stops at the first zero byte
}

// Booleans cross to managed code as int32_t, so they pass through BoolResult on the way out and
// BoolArg on the way in.
int32_t Icall_Animator_get_isInitialized(RtObject* self) { return BoolResult(Self(self)->IsReady()); }
float Icall_Animator_get_speed(RtObject* self) { return Self(self)->GetSpeed(); }
void Icall_Animator_set_speed(RtObject* self, float value) { Self(self)->SetSpeed(value); }

RtObject* Icall_Animator_get_runtimeAnimatorController(RtObject* self)
{
    return Scripting::GetOrCreateScriptingObject(Self(self)->GetController());
}

void Icall_Animator_set_runtimeAnimatorController(RtObject* self, RtObject* value)
{
    Animator* animator = Self(self);
    // A null value is a legal argument here, unlike a null self, so it is tested before its cached
    // pointer is read.
    Object* native = value != nullptr ? Scripting::GetCachedPtrFromWrapper(value) : nullptr;
    // The cast gives null both for a null value and for an object of another type, so
    // AssignController gets null in either case.
    animator->AssignController(dynamic_cast<RuntimeAnimatorController*>(native));
}

// Takes no wrapper, so it works without an animator. It shares HashName with the string setters,
// so both compute the same id for a name.
int32_t Icall_Animator_StringToHash(ScriptingStringPtr name) { return HashName(name); }

void Icall_Animator_SetFloatString(RtObject* self, ScriptingStringPtr name, float value)
{
    // The wrapper is mapped before the name is hashed, so a bad wrapper raises before any string
    // conversion; the other calls that take a name keep this order.
    Animator* a = Self(self);
    a->SetFloat(uint32_t(HashName(name)), value);
}

void Icall_Animator_SetBoolString(RtObject* self, ScriptingStringPtr name, int32_t value)
{
    Animator* a = Self(self);
    a->SetBool(uint32_t(HashName(name)), BoolArg(value));
}

int32_t Icall_Animator_GetBoolString(RtObject* self, ScriptingStringPtr name)
{
    Animator* a = Self(self);
    // Starts as false because the outcome of GetBool is ignored: if it writes nothing, the script
    // reads false.
    bool value = false;
    a->GetBool(uint32_t(HashName(name)), value);
    return BoolResult(value);
}

void Icall_Animator_SetIntegerString(RtObject* self, ScriptingStringPtr name, int32_t value)
{
    Animator* a = Self(self);
    a->SetInteger(uint32_t(HashName(name)), value);
}

void Icall_Animator_SetTriggerString(RtObject* self, ScriptingStringPtr name)
{
    Animator* a = Self(self);
    a->SetTrigger(uint32_t(HashName(name)));
}

void Icall_Animator_ResetTriggerString(RtObject* self, ScriptingStringPtr name)
{
    Animator* a = Self(self);
    a->ResetTrigger(uint32_t(HashName(name)));
}

void Icall_Animator_SetFloatStringDamp(RtObject* self, ScriptingStringPtr name, float value, float dampTime, float deltaTime)
{
    Animator* a = Self(self);
    // The times go through as given, so any limit on zero or negative values is up to
    // SetFloatDamped.
    a->SetFloatDamped(uint32_t(HashName(name)), value, dampTime, deltaTime);
}

// Runs the graph and output stages before returning, even for a disabled animator. Animation
// events, behaviour messages and IK callbacks can therefore run script code inside this call.
// While the game runs, an animator in unscaled mode takes the frame's unscaled delta, if a source
// is set, instead of deltaTime.
void Icall_Animator_Update(RtObject* self, float deltaTime) { Self(self)->Update(deltaTime); }

void Icall_Animator_Rebind(RtObject* self)
{
    Animator* a = Self(self);
    a->RebindFromScript();
}
} // namespace

// The casts to const void* erase each signature, so the compiler can't check it against the
// managed declaration: change a parameter or return type on both sides together.
void RegisterAnimatorInternalCalls()
{
    Scripting::RegisterInternalCall("ZavelEngine.Animator::get_isInitialized", reinterpret_cast<const void*>(&Icall_Animator_get_isInitialized));
    Scripting::RegisterInternalCall("ZavelEngine.Animator::get_speed", reinterpret_cast<const void*>(&Icall_Animator_get_speed));
    Scripting::RegisterInternalCall("ZavelEngine.Animator::set_speed", reinterpret_cast<const void*>(&Icall_Animator_set_speed));
    Scripting::RegisterInternalCall("ZavelEngine.Animator::get_runtimeAnimatorController",
                                    reinterpret_cast<const void*>(&Icall_Animator_get_runtimeAnimatorController));
    Scripting::RegisterInternalCall("ZavelEngine.Animator::set_runtimeAnimatorController",
                                    reinterpret_cast<const void*>(&Icall_Animator_set_runtimeAnimatorController));
    Scripting::RegisterInternalCall("ZavelEngine.Animator::StringToHash", reinterpret_cast<const void*>(&Icall_Animator_StringToHash));
    Scripting::RegisterInternalCall("ZavelEngine.Animator::SetFloatString", reinterpret_cast<const void*>(&Icall_Animator_SetFloatString));
    Scripting::RegisterInternalCall("ZavelEngine.Animator::SetBoolString", reinterpret_cast<const void*>(&Icall_Animator_SetBoolString));
    Scripting::RegisterInternalCall("ZavelEngine.Animator::GetBoolString", reinterpret_cast<const void*>(&Icall_Animator_GetBoolString));
    Scripting::RegisterInternalCall("ZavelEngine.Animator::SetIntegerString", reinterpret_cast<const void*>(&Icall_Animator_SetIntegerString));
    Scripting::RegisterInternalCall("ZavelEngine.Animator::SetTriggerString", reinterpret_cast<const void*>(&Icall_Animator_SetTriggerString));
    Scripting::RegisterInternalCall("ZavelEngine.Animator::ResetTriggerString",
                                    reinterpret_cast<const void*>(&Icall_Animator_ResetTriggerString));
    // The key holds only class and method, with no parameter list, so the damped variant needs a
    // name of its own beside SetFloatString.
    Scripting::RegisterInternalCall("ZavelEngine.Animator::SetFloatStringDamp",
                                    reinterpret_cast<const void*>(&Icall_Animator_SetFloatStringDamp));
    Scripting::RegisterInternalCall("ZavelEngine.Animator::Update", reinterpret_cast<const void*>(&Icall_Animator_Update));
    Scripting::RegisterInternalCall("ZavelEngine.Animator::Rebind", reinterpret_cast<const void*>(&Icall_Animator_Rebind));
}
