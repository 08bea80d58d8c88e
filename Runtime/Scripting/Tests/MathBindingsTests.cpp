// The math, curve, gradient and rect-offset internal calls through their registered names, and
// the float-to-half table conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Platform/Vantix/VantixString.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Scripting/Bindings/MathBindings.h"
#include "Runtime/Scripting/ScriptingApi.h"

using namespace Vantix;

namespace
{
// A handle wrapper as the bindings read it: the native record in the word at 16.
struct HandleWrapper
{
    // The word at 16 starts as null, the state a managed wrapper is in before its Init call has
    // stored a record there.
    alignas(16) unsigned char bytes[32] = {};
    RtObject* Get() { return reinterpret_cast<RtObject*>(bytes); }
    void* Handle() const
    {
        void* h;
        std::memcpy(&h, bytes + 16, sizeof h);
        return h;
    }
};

template<class Fn>
Fn Call(const char* name)
{
    // Fn has to match the registered function's signature, since the cast is not checked. A
    // missing name is reported together with the name asked for.
    const void* f = LookupInternalCall(name);
    EXPECT_NE(f, nullptr) << name;
    return reinterpret_cast<Fn>(const_cast<void*>(f));
}

// Gives "Class: message" for a managed exception and an empty string when the call returns
// normally.
template<class F>
std::string Raised(F f)
{
    try
    {
        f();
    }
    catch (const ManagedException& e)
    {
        return std::string(rt_class_get_name(e.Class())) + ": " + e.Message();
    }
    return "";
}

// Passed by address to the rect calls, so the order and size of the four floats are part of the
// contract.
struct Rect4
{
    float x, y, width, height;
};
} // namespace

class MathBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeCore();
        AttachCurrentThread();
        RegisterMathInternalCalls();
    }
};

TEST_F(MathBindingsTest, RectOffsetRecordLifecycleAndRemove)
{
    HandleWrapper offset;
    Call<void (*)(RtObject*)>("ZavelEngine.RectOffset::Init")(offset.Get());
    ASSERT_NE(offset.Handle(), nullptr);
    EXPECT_EQ(Call<int32_t (*)(RtObject*)>("ZavelEngine.RectOffset::get_left")(offset.Get()), 0); // created zeroed
    const char* setters[] = {"ZavelEngine.RectOffset::set_left", "ZavelEngine.RectOffset::set_right", "ZavelEngine.RectOffset::set_top",
                             "ZavelEngine.RectOffset::set_bottom"};
    // Stores 2, 3, 4 and 5 as left, right, top and bottom. The values all differ, so a setter that
    // wrote to the wrong field would change the sums below: horizontal is 2 + 3 = 5 and vertical
    // is 4 + 5 = 9.
    for (int i = 0; i < 4; ++i)
        Call<void (*)(RtObject*, int32_t)>(setters[i])(offset.Get(), i + 2);
    EXPECT_EQ(Call<int32_t (*)(RtObject*)>("ZavelEngine.RectOffset::get_bottom")(offset.Get()), 5);
    EXPECT_EQ(Call<int32_t (*)(RtObject*)>("ZavelEngine.RectOffset::get_horizontal")(offset.Get()), 5);
    EXPECT_EQ(Call<int32_t (*)(RtObject*)>("ZavelEngine.RectOffset::get_vertical")(offset.Get()), 9);
    Rect4 in{0, 0, 100, 50}, out{};
    // Remove shrinks the rect by the offsets: x is 0 + 2 and y is 0 + 4, the width is 100 - 5 = 95
    // and the height is 50 - 9 = 41.
    Call<void (*)(RtObject*, Rect4*, Rect4*)>("ZavelEngine.RectOffset::INTERNAL_CALL_Remove")(offset.Get(), &in, &out);
    EXPECT_EQ(out.x, 2.0f);
    EXPECT_EQ(out.y, 4.0f);
    EXPECT_EQ(out.width, 95.0f);
    EXPECT_EQ(out.height, 41.0f);

    // Cleanup frees the record and clears the field: a second Cleanup is harmless and every
    // accessor now raises "GetRef" instead of reading freed memory.
    auto cleanup = Call<void (*)(RtObject*)>("ZavelEngine.RectOffset::Cleanup");
    cleanup(offset.Get());
    EXPECT_EQ(offset.Handle(), nullptr);
    cleanup(offset.Get());
    // Cleanup also accepts a null wrapper without raising, while the accessors answer one with
    // "GetRef".
    cleanup(nullptr);
    EXPECT_EQ(Raised([&] { Call<int32_t (*)(RtObject*)>("ZavelEngine.RectOffset::get_top")(offset.Get()); }), "NullReferenceException: GetRef");
    EXPECT_EQ(Raised([&] { Call<void (*)(RtObject*, int32_t)>("ZavelEngine.RectOffset::set_top")(nullptr, 1); }), "NullReferenceException: GetRef");
}

TEST_F(MathBindingsTest, CurveAndGradientCleanupClearTheirPointer)
{
    HandleWrapper curve, gradient;
    // A null key array is valid and gives a curve without keys, as the length of 0 below confirms.
    Call<void (*)(RtObject*, RtArray*)>("ZavelEngine.AnimationCurve::Init")(curve.Get(), nullptr);
    Call<void (*)(RtObject*)>("ZavelEngine.Gradient::Init")(gradient.Get());
    ASSERT_NE(curve.Handle(), nullptr);
    ASSERT_NE(gradient.Handle(), nullptr);
    EXPECT_EQ(Call<int32_t (*)(RtObject*)>("ZavelEngine.AnimationCurve::get_length")(curve.Get()), 0);
    // The first pass frees both records; the second meets wrappers whose pointer is already null
    // and has to leave them so.
    for (int i = 0; i < 2; ++i)
    {
        Call<void (*)(RtObject*)>("ZavelEngine.AnimationCurve::Cleanup")(curve.Get());
        Call<void (*)(RtObject*)>("ZavelEngine.Gradient::Cleanup")(gradient.Get());
        EXPECT_EQ(curve.Handle(), nullptr);
        EXPECT_EQ(gradient.Handle(), nullptr);
    }
    EXPECT_EQ(Raised([&] { Call<float (*)(RtObject*, float)>("ZavelEngine.AnimationCurve::Evaluate")(curve.Get(), 0); }), "NullReferenceException: GetRef");
    // GetKey checks a negative index before the record, the upper bound after it.
    Keyframe key;
    // The curve has been cleaned up by now, so the message tells which check ran first: -1 raises
    // the index error although there is no record, and 0 gets past that check and fails on the
    // missing record.
    auto getKey = Call<void (*)(RtObject*, int32_t, Keyframe*)>("ZavelEngine.AnimationCurve::INTERNAL_CALL_GetKey_Internal");
    EXPECT_EQ(Raised([&] { getKey(curve.Get(), -1, &key); }), "IndexOutOfRangeException: GetKey");
    EXPECT_EQ(Raised([&] { getKey(curve.Get(), 0, &key); }), "NullReferenceException: GetRef");
}

TEST_F(MathBindingsTest, QuaternionAndBoundsCalls)
{
    Quaternionf q(1, 2, 3, 4), r;
    Call<void (*)(const Quaternionf*, Quaternionf*)>("ZavelEngine.Quaternion::INTERNAL_CALL_Inverse")(&q, &r);
    // Only x, y and z change sign. The squared length here is 1 + 4 + 9 + 16 = 30 and the result
    // is not divided by it, so the call gives a true inverse for unit quaternions only.
    EXPECT_EQ(r, Quaternionf(-1, -2, -3, 4));
    Quaternionf zero(0, 0, 0, 0);
    // Starts far from the expected zeros, so a call that left its output untouched would fail.
    Vector3f euler(9, 9, 9);
    Call<void (*)(const Quaternionf*, Vector3f*)>("ZavelEngine.Quaternion::INTERNAL_CALL_Internal_ToEulerRad")(&zero, &euler);
    EXPECT_NEAR(euler.x, 0.0f, 1e-4f); // a near-zero rotation reads as the identity
    EXPECT_NEAR(euler.y, 0.0f, 1e-4f);
    EXPECT_NEAR(euler.z, 0.0f, 1e-4f);

    // A centre and half sizes, not a minimum and maximum: this box spans 0 to 2 in x, -1 to 3 in y
    // and -2 to 4 in z.
    struct Box
    {
        Vector3f center, extents;
    } box{{1, 1, 1}, {1, 2, 3}};
    auto contains = Call<int32_t (*)(const Box*, const Vector3f*)>("ZavelEngine.Bounds::INTERNAL_CALL_Internal_Contains");
    // The first point is the box's maximum corner, and the faces count as inside. The second lies
    // 3.0001 from the centre in z, just over the half size of 3.
    const Vector3f onCorner(2, 3, 4), outside(2, 3, 4.0001f);
    EXPECT_EQ(contains(&box, &onCorner), 1);
    EXPECT_EQ(contains(&box, &outside), 0);
}

TEST_F(MathBindingsTest, LayerNamesAndHashText)
{
    auto nameToLayer = Call<int32_t (*)(String*)>("ZavelEngine.LayerMask::NameToLayer");
    EXPECT_EQ(nameToLayer(Str("NoSuchLayer").Get()), -1);
    // A null string gives the same -1 as an unknown name and raises nothing.
    EXPECT_EQ(nameToLayer(nullptr), -1);

    auto toText = Call<String* (*)(uint32_t, uint32_t, uint32_t, uint32_t)>("ZavelEngine.Hash128::Internal_Hash128ToString");
    // Each word is written lowest byte first, so 0x01234567 becomes 67452301. Zeros are kept,
    // which makes the text 32 digits long for any value.
    EXPECT_EQ(toText(0x01234567u, 0x89ABCDEFu, 0, 0xFFFFFFFFu)->ToUTF8(), "67452301efcdab8900000000ffffffff");
}

TEST_F(MathBindingsTest, FloatToHalfTruncatesByTheExponentTables)
{
    struct Case
    {
        // Inputs are given as bit patterns so that -0, infinity and NaN are exact.
        uint32_t floatBits;
        uint16_t half;
    } cases[] = {
        {0x3F800000u, 0x3C00}, // 1
        {0x47800000u, 0x7C00}, // 65536 overflows to infinity
        {0x477FE000u, 0x7BFF}, // 65504, the largest half
        {0xC0000000u, 0xC000}, // -2
        {0x3F000000u, 0x3800}, // 0.5
        {0x3F801000u, 0x3C00}, // 1 + 2^-11: truncated, not rounded up
        {0x33800000u, 0x0001}, // 2^-24, the smallest half denormal
        {0x38800000u, 0x0400}, // 2^-14, the smallest normal half
        {0x32000000u, 0x0000}, // 2^-27 flushes to zero
        {0xB2000000u, 0x8000}, // ... keeping its sign
        {0x80000000u, 0x8000}, // -0
        {0x7F800000u, 0x7C00}, // infinity
        {0x7FC00000u, 0x7E00}, // NaN keeps mantissa bits
    };
    // For 0x477FE000 the float exponent field is 142, or 15 without its bias of 127; with the half
    // bias of 15 it becomes 30, which gives 0x7800. The mantissa 0x7FE000 shifted right by 13 is
    // 0x3FF, so the result is 0x7BFF. For 0x3F801000 the same shift turns mantissa 0x1000 into 0,
    // which is why that value comes out as exactly 1.
    for (const Case& c : cases)
    {
        float f;
        // Copies the bits unchanged; a plain assignment would convert the integer's value to a
        // float.
        std::memcpy(&f, &c.floatBits, 4);
        EXPECT_EQ(FloatToHalf(f), c.half) << std::hex << c.floatBits;
    }
}

TEST_F(MathBindingsTest, EveryMathCallIsRegisteredUnderItsManagedName)
{
    // A sample across the classes, written with full parameter lists, where & marks an argument
    // passed by reference.
    const char* names[] = {
        "ZavelEngine.Mathf::GammaToLinearSpace(System.Single)",
        "ZavelEngine.Mathf::PerlinNoise(System.Single,System.Single)",
        "ZavelEngine.Quaternion::INTERNAL_CALL_LookRotation(ZavelEngine.Vector3&,ZavelEngine.Vector3&,ZavelEngine.Quaternion&)",
        "ZavelEngine.Matrix4x4::INTERNAL_CALL_TRS(ZavelEngine.Vector3&,ZavelEngine.Quaternion&,ZavelEngine.Vector3&,ZavelEngine.Matrix4x4&)",
        "ZavelEngine.Bounds::INTERNAL_CALL_Internal_IntersectRay(ZavelEngine.Ray&,ZavelEngine.Bounds&,System.Single&)",
        "ZavelEngine.AnimationCurve::GetKeys()",
        "ZavelEngine.RectOffset::get_horizontal()",
    };
    for (const char* n : names)
        EXPECT_NE(LookupInternalCall(n), nullptr) << n;
}
