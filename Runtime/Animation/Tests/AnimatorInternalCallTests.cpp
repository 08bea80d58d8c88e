// The Animator's internal calls as managed code reaches them: by name, with the wrapper as self
// (instance id then native pointer), managed strings hashed on every call, booleans as 32-bit
// values; a null or destroyed animator raises NullReferenceException and changes nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Animation/Animator.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Tests/AnimatorSceneSupport.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "TestSupport/Scripting/InternalCallSupport.h"

// Declared at global scope, outside the unnamed namespace, because the fixture below takes this
// function's address as a template argument and it must name the one defined elsewhere.
void RegisterAnimatorInternalCalls();

namespace
{
// The full list of expected registrations. The first test compares the registered count with 15,
// so a call added to the registration needs both a name here and a new count.
const char* const kNames[] = {
    "ZavelEngine.Animator::get_isInitialized",   "ZavelEngine.Animator::get_speed",
    "ZavelEngine.Animator::set_speed",           "ZavelEngine.Animator::get_runtimeAnimatorController",
    "ZavelEngine.Animator::set_runtimeAnimatorController", "ZavelEngine.Animator::StringToHash",
    "ZavelEngine.Animator::SetFloatString",      "ZavelEngine.Animator::SetBoolString",
    "ZavelEngine.Animator::GetBoolString",       "ZavelEngine.Animator::SetIntegerString",
    "ZavelEngine.Animator::SetTriggerString",    "ZavelEngine.Animator::ResetTriggerString",
    "ZavelEngine.Animator::SetFloatStringDamp",  "ZavelEngine.Animator::Update",
    "ZavelEngine.Animator::Rebind",
};

using InternalCallTest::Call;
using InternalCallTest::Wrapper;

class AnimatorInternalCallTest : public InternalCallTest::Fixture<AnimatorSceneTest, &RegisterAnimatorInternalCalls>
{
protected:
    ScriptingStringPtr Str(const char* s) { return Scripting::NewString(s); }
};
}

TEST_F(AnimatorInternalCallTest, ExactlyTheFifteenNamesAreRegisteredAndResolve)
{
    // The count catches a registration that is not in the list, and the loop catches a listed name
    // that is not registered; neither check alone proves the two sets equal.
    EXPECT_EQ(Vantix::InternalCallCount(), 15u);
    for (const char* name : kNames)
        EXPECT_NE(rt_lookup_internal_call(name), nullptr) << name;
    // A name that carries its parameter list must resolve to the same function as the bare name.
    EXPECT_EQ(rt_lookup_internal_call("ZavelEngine.Animator::SetTriggerString(System.String)"),
              rt_lookup_internal_call("ZavelEngine.Animator::SetTriggerString"));
}

TEST_F(AnimatorInternalCallTest, ParametersSpeedAndUpdateReachTheAnimator)
{
    Scene s = MakeScene();
    Wrapper self(s.animator);
    // The managed side sees a signed 32-bit hash while ComputeNameId is compared as unsigned, so
    // the results are cast to uint32_t below. A null string and an empty one both hash to 0.
    auto hash = Call<int32_t (*)(ScriptingStringPtr)>("ZavelEngine.Animator::StringToHash");
    EXPECT_EQ(hash(nullptr), 0);
    EXPECT_EQ(hash(Str("")), 0);
    EXPECT_EQ(uint32_t(hash(Str("Speed"))), korvath::ComputeNameId("Speed"));
    // A zero unit inside the name ends what is hashed.
    EXPECT_EQ(uint32_t(hash(Scripting::NewStringWithLength("Speed\0X", 7))), korvath::ComputeNameId("Speed"));

    EXPECT_EQ(Call<int32_t (*)(RtObject*)>("ZavelEngine.Animator::get_isInitialized")(self.Get()), 1);
    Call<void (*)(RtObject*, ScriptingStringPtr, float)>("ZavelEngine.Animator::SetFloatString")(self.Get(), Str("Speed"), 1.0f);
    float speed = 0.0f;
    s.animator->GetFloat(korvath::ComputeNameId("Speed"), speed);
    EXPECT_EQ(speed, 1.0f);
    // Names the controller does not have change nothing and raise nothing.
    Call<void (*)(RtObject*, ScriptingStringPtr)>("ZavelEngine.Animator::SetTriggerString")(self.Get(), Str("Jump"));
    EXPECT_EQ(Call<int32_t (*)(RtObject*, ScriptingStringPtr)>("ZavelEngine.Animator::GetBoolString")(self.Get(), Str("Jump")), 0);
    // Speed stands at 1 from the call above. Moving toward 0 with both time arguments at 0.1
    // covers half the distance and leaves 0.5, which the blend at the end of this test relies on.
    Call<void (*)(RtObject*, ScriptingStringPtr, float, float, float)>("ZavelEngine.Animator::SetFloatStringDamp")(self.Get(), Str("Speed"),
                                                                                                                   0.0f, 0.1f, 0.1f);
    s.animator->GetFloat(korvath::ComputeNameId("Speed"), speed);
    EXPECT_NEAR(speed, 0.5f, 1e-6f);

    auto setSpeed = Call<void (*)(RtObject*, float)>("ZavelEngine.Animator::set_speed");
    auto getSpeed = Call<float (*)(RtObject*)>("ZavelEngine.Animator::get_speed");
    setSpeed(self.Get(), -1.0f);
    EXPECT_EQ(getSpeed(self.Get()), 0.0f) << "negative speeds store 0";
    // NaN compares false with every number, so a plain "less than 0" test would let it through; it
    // has to be stored as 0 as well.
    setSpeed(self.Get(), NAN);
    EXPECT_EQ(getSpeed(self.Get()), 0.0f);
    setSpeed(self.Get(), 2.0f);
    EXPECT_EQ(getSpeed(self.Get()), 2.0f);

    Call<void (*)(RtObject*, float)>("ZavelEngine.Animator::Update")(self.Get(), 0.125f); // twice the speed: t = 0.25
    // Speed 0.5 blends walk (x = t) and run (x = 3t) in equal parts, which gives 2t. The update of
    // 0.125 at speed 2 reaches t = 0.25, so bone 4 stands at x = 0.5.
    EXPECT_NEAR(s.bones[4]->GetLocalPosition().x, 0.25f * 2.0f, 1e-4f); // Speed 0.5: x = 2t
}

TEST_F(AnimatorInternalCallTest, ControllerAssignmentAndRebind)
{
    Scene s = MakeScene();
    Wrapper self(s.animator), none;
    auto set = Call<void (*)(RtObject*, RtObject*)>("ZavelEngine.Animator::set_runtimeAnimatorController");
    auto get = Call<RtObject* (*)(RtObject*)>("ZavelEngine.Animator::get_runtimeAnimatorController");
    Wrapper same(s.controller);
    // Moves bone 0 to x = 0.5 (2t at the default Speed of 0.5), so the check after the assignment
    // can tell a kept pose from a reset one.
    s.animator->Update(0.25f);
    set(self.Get(), same.Get());
    EXPECT_TRUE(s.animator->IsReady()) << "the controller already assigned: no rebind";
    EXPECT_NEAR(s.bones[0]->GetLocalPosition().x, 0.5f, 1e-4f);
    set(self.Get(), nullptr);
    EXPECT_EQ(s.animator->GetController(), nullptr);
    EXPECT_EQ(get(self.Get()), nullptr);
    set(self.Get(), same.Get());
    // Assigning the controller again after null has to restore it on the native side before Rebind
    // is called, and the animator must then be ready.
    EXPECT_EQ(s.animator->GetController(), s.controller);
    Call<void (*)(RtObject*)>("ZavelEngine.Animator::Rebind")(self.Get());
    EXPECT_TRUE(s.animator->IsReady());
}

TEST_F(AnimatorInternalCallTest, NullOrDestroyedAnimatorRaises)
{
    Scene s = MakeScene();
    Wrapper dead; // a wrapper whose native object is gone
    auto update = Call<void (*)(RtObject*, float)>("ZavelEngine.Animator::Update");
    auto trigger = Call<void (*)(RtObject*, ScriptingStringPtr)>("ZavelEngine.Animator::SetTriggerString");
    // Covers a wrapper without a native object and a null self, the latter also on a call that
    // takes a string argument.
    EXPECT_THROW(update(dead.Get(), 0.1f), Vantix::ManagedException);
    EXPECT_THROW(update(nullptr, 0.1f), Vantix::ManagedException);
    EXPECT_THROW(trigger(nullptr, Str("Speed")), Vantix::ManagedException);
    // Had an update of 0.1 reached the scene's animator, bone 0 would stand at x = 0.2, well
    // outside the tolerance.
    EXPECT_NEAR(s.bones[0]->GetLocalPosition().x, 0.0f, 1e-6f) << "nothing was evaluated";
}
