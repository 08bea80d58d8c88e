// Animation curves, gradients and animation events through the engine's curve bindings, and the
// release of their native records.
#include <gtest/gtest.h>

#include <limits>

#include "Managed/ZavelEngine/Math/AnimationCurve.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Tests/MathTestSupport.h"
#include "Platform/Vantix/VantixString.h"
#include "Runtime/Scripting/Bindings/DebugBindings.h"
#include "Runtime/Scripting/Bindings/MathBindings.h"

using namespace ZavelEngine;
using Vantix::Ref;

namespace
{
Ref<System::Array<Keyframe>> Keys(std::initializer_list<Keyframe> keys)
{
    auto a = System::Array<Keyframe>::New(static_cast<int32_t>(keys.size()));
    int32_t i = 0;
    for (const Keyframe& k : keys)
        (*a)[i++] = k;
    return a;
}
} // namespace

class MathCurve : public ManagedMathTest
{
protected:
    void SetUp() override
    {
        ManagedMathTest::SetUp();
        RegisterMathInternalCalls();
        RegisterDebugInternalCalls();
    }
};

TEST_F(MathCurve, LinearCurveKeysTangentsAndEvaluation)
{
    Ref<AnimationCurve> line = AnimationCurve::Linear(0, 0, 2, 4);
    ASSERT_EQ(line->get_length(), 2);
    const Keyframe k0 = line->GetItem(0), k1 = line->GetItem(1);
    EXPECT_EQ(k0.GetInTangent(), 0.0f);
    EXPECT_EQ(k0.GetOutTangent(), 2.0f);
    EXPECT_EQ(k1.GetInTangent(), 2.0f);
    EXPECT_EQ(k1.GetOutTangent(), 0.0f);
    EXPECT_EQ(k1.GetTime(), 2.0f);
    EXPECT_EQ(k1.GetValue(), 4.0f);
    EXPECT_NEAR(line->Evaluate(1), 2.0f, 1e-6f);
    EXPECT_EQ(line->Evaluate(5), 4.0f); // clamped after the last key

    auto keys = line->GetKeysProperty();
    ASSERT_EQ(keys->Length(), 2);
    EXPECT_EQ((*keys)[1].GetValue(), 4.0f);
    (*keys)[1].SetValue(100); // a copy: the curve keeps its key
    EXPECT_EQ(line->GetItem(1).GetValue(), 4.0f);

    Keyframe k(1, 2);
    k.SetTangentMode(3);
    EXPECT_EQ(k.GetTangentMode(), 0); // not stored
}

TEST_F(MathCurve, InvalidKeysAreDroppedAndTheRestSorted)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Ref<AnimationCurve> curve = AnimationCurve::New(Keys({Keyframe(2, 20), Keyframe(nan, 5), Keyframe(1, 10), Keyframe(3, inf)}));
    ASSERT_EQ(curve->get_length(), 2);
    EXPECT_EQ(curve->GetItem(0).GetTime(), 1.0f);
    EXPECT_EQ(curve->GetItem(1).GetTime(), 2.0f);
}

TEST_F(MathCurve, EmptyCurveAndIndexErrors)
{
    Ref<AnimationCurve> empty = AnimationCurve::NewEmpty();
    EXPECT_EQ(empty->get_length(), 0);
    EXPECT_EQ(empty->GetKeysProperty()->Length(), 0);
    EXPECT_EQ(Raised([&] { empty->GetItem(0); }), "IndexOutOfRangeException: GetKey");
    EXPECT_EQ(Raised([&] { empty->GetItem(-1); }), "IndexOutOfRangeException: GetKey");
    Ref<AnimationCurve> fromNull = AnimationCurve::New(nullptr);
    EXPECT_EQ(fromNull->get_length(), 0);
}

TEST_F(MathCurve, FinalizingTwiceFreesOnceAndLeavesNoRecordBehind)
{
    // Cleanup clears the pointer it freed: a second finalization (or a use afterwards) finds no
    // record instead of freeing or reading it again.
    Ref<AnimationCurve> curve = AnimationCurve::Linear(0, 0, 1, 1);
    ASSERT_NE(curve->m_Ptr, nullptr);
    curve->Finalize();
    EXPECT_EQ(curve->m_Ptr, nullptr);
    curve->Finalize();
    EXPECT_EQ(Raised([&] { curve->Evaluate(0.5f); }), "NullReferenceException: GetRef");
    EXPECT_EQ(Raised([&] { curve->get_length(); }), "NullReferenceException: GetRef");
    EXPECT_EQ(Raised([&] { curve->GetItem(0); }), "NullReferenceException: GetRef");
    EXPECT_EQ(Raised([&] { curve->GetItem(-1); }), "IndexOutOfRangeException: GetKey"); // checked before the record

    Ref<Gradient> gradient = Gradient::New();
    ASSERT_NE(gradient->m_Ptr, nullptr);
    gradient->Finalize();
    EXPECT_EQ(gradient->m_Ptr, nullptr);
    gradient->Finalize();
}

namespace
{
__attribute__((noinline)) void MakeGarbageCurves(int n)
{
    for (int i = 0; i < n; ++i)
    {
        AnimationCurve::Linear(0, 0, 1, static_cast<float>(i));
        Gradient::New();
    }
}
} // namespace

TEST_F(MathCurve, CollectedWrappersReleaseTheirRecordsWhenTheMainThreadRunsFinalizers)
{
    MakeGarbageCurves(64);
    Vantix::CollectGarbage();
    // Nothing runs until the main thread's step; then each wrapper releases its record once
    // (the address sanitizer build checks that nothing is freed twice).
    EXPECT_GT(Vantix::RunPendingFinalizers(), 0);
    Vantix::CollectGarbage();
    Vantix::RunPendingFinalizers();
}

TEST_F(MathCurve, AnimationEventFieldsAndSourceChecks)
{
    auto e = Vantix::New<AnimationEvent>();
    EXPECT_EQ(e->GetFunctionName()->ToUTF8(), "");
    EXPECT_EQ(e->GetStringParameter()->ToUTF8(), "");
    EXPECT_EQ(e->GetObjectReferenceParameter(), nullptr);
    e->SetData(Vantix::Str("hello"));
    EXPECT_EQ(e->GetStringParameter()->ToUTF8(), "hello");
    e->SetStringParameter(Vantix::Str("bye"));
    EXPECT_EQ(e->GetData()->ToUTF8(), "bye");

    // Reading the animator records of an event fired by the legacy component logs one error each
    // and still returns the (zero) record.
    ReportedMessages log;
    e->m_Source = kAnimationEventSourceLegacy;
    EXPECT_TRUE(e->IsFiredByLegacy());
    EXPECT_FALSE(e->IsFiredByAnimator());
    const AnimatorStateInfo info = e->GetAnimatorStateInfo();
    EXPECT_EQ(info.m_FullPath, 0);
    e->GetAnimatorClipInfo();
    e->GetAnimationState();
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_EQ(log.types[0], 0); // errors
    EXPECT_NE(log.messages[0], log.messages[1]);
    e->m_Source = kAnimationEventSourceAnimator;
    e->GetAnimationState();
    EXPECT_EQ(log.messages.size(), 3u);

    e->SetFunctionName(Vantix::Str("OnStep"));
    e->SetTime(0.5f);
    const uint32_t expected = static_cast<uint32_t>(Vantix::Str("OnStep")->GetHashCode()) * 33u + static_cast<uint32_t>(FloatHash(0.5f));
    EXPECT_EQ(e->GetHashCode(), static_cast<int32_t>(expected));
    e->SetFunctionName(nullptr);
    EXPECT_EQ(RaisedClass([&] { e->GetHashCode(); }), "NullReferenceException");
}
