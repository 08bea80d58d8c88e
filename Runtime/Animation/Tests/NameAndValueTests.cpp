// Name ids and value-array operations.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Animation/Korvath/ConstantBuilder.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Korvath/ValueArray.h"
#include "Runtime/Core/Hash/Crc32.h"

using namespace korvath;
using math::float4;

TEST(NameHash, MatchesStandardCrc32)
{
    struct Case
    {
        const char* name;
        uint32_t id;
    } cases[] = {{"abc", 0x352441C2u}, {"", 0u}, {"123456789", 0xCBF43926u}};
    for (const Case& c : cases)
        EXPECT_EQ(ComputeNameId(c.name), c.id) << c.name;
    // These names are checked against the engine's own CRC over the characters without the
    // terminator, so both must agree on polynomial, bit order and length.
    for (const char* n : {"Speed", "Base Layer.Run", "RootQ.w"})
        EXPECT_EQ(ComputeNameId(n), ComputeCRC32(n, std::strlen(n))) << n;
    EXPECT_NE(ComputeNameId("t"), ComputeNameId("T"));
}

// Start and finish each run once, around all the pieces. Finishing between pieces would give ids
// that cannot be continued. Lengths are passed explicitly, so a piece needs no terminator.
TEST(NameHash, RunningValueContinuesAcrossJoinedNames)
{
    uint32_t r = NameIdUpdate(NameIdStart(), "Base Layer", 10);
    r = NameIdUpdate(r, "/", 1);
    r = NameIdUpdate(r, "Idle", 4);
    EXPECT_EQ(NameIdFinish(r), ComputeNameId("Base Layer/Idle"));
}

// Entries are looked up by position, so inserting or reordering names ahead of these breaks the
// lookups. An index past the entries gives 0, which is also the id of the empty name.
TEST(NameHash, PredefinedTableByIndex)
{
    EXPECT_EQ(GetPredefinedNameId(0), ComputeNameId("T"));
    EXPECT_EQ(GetPredefinedNameId(43), ComputeNameId("GravityWeight"));
    EXPECT_EQ(GetPredefinedNameId(102), ComputeNameId("DynamicCurve"));
    EXPECT_STREQ(GetPredefinedNameTable()[92].name, "PositionX");
    EXPECT_EQ(GetPredefinedNameId(103), 0u);
}

TEST(NameHash, FindValueIndexReturnsFirstPosition)
{
    memory::KorvathAllocator alloc(kMemTempAlloc);
    ValueArrayConstant* c = CreateValueArrayConstant(kFloatType, 3, alloc);
    // Id 7 appears twice, at 0 and 2, and the lower position must win. A missing id and a null
    // constant both give -1.
    c->m_ValueArray[0].m_ID = 7;
    c->m_ValueArray[1].m_ID = 9;
    c->m_ValueArray[2].m_ID = 7;
    EXPECT_EQ(FindValueIndex(c, 7), 0);
    EXPECT_EQ(FindValueIndex(c, 9), 1);
    EXPECT_EQ(FindValueIndex(c, 8), -1);
    EXPECT_EQ(FindValueIndex(nullptr, 7), -1);
    // Released by hand, unlike the arrays in the fixture below, which are left to their chained
    // allocator.
    DestroyValueArrayConstant(c, alloc);
}

class ValueArrayTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so whatever a test allocates here goes away
    // with it and no array is destroyed singly.
    memory::ChainedAllocator alloc{4096};
    ValueArrayConstant* constant = nullptr;
    void SetUp() override
    {
        constant = build::ParameterLayout(alloc, {{1, 0, kFloatType, 0}, {2, 0, kBoolType, 0}, {3, 0, kTriggerType, 0},
                                                  {4, 0, kQuaternionType, 0}, {5, 0, kLastType, 0}, {6, 0, kInt32Type, 0},
                                                  {7, 0, kPositionType, 0}, {8, 0, kScaleType, 0}});
    }
};

TEST_F(ValueArrayTest, CreationCountsSectionsByKind)
{
    // Bool and trigger parameters share the bool section, hence a count of 2. Quaternions start as
    // the identity and scales as one, so an unwritten value is neutral rather than zero.
    ValueArray* v = CreateValueArray(constant, alloc);
    EXPECT_EQ(v->m_FloatCount, 1u);
    EXPECT_EQ(v->m_BoolCount, 2u);
    EXPECT_EQ(v->m_QuaternionCount, 1u);
    EXPECT_EQ(v->m_QuaternionValues[0], float4(0, 0, 0, 1));
    EXPECT_EQ(v->m_ScaleValues[0], float4(1, 1, 1, 1));
    ValueArrayMask* m = CreateValueArrayMask(constant, alloc);
    // The mask has no bool section although the values have two bools, so a mask's m_BoolValues
    // must not be indexed with the value array's count.
    EXPECT_EQ(m->m_BoolCount, 0u);
    EXPECT_TRUE(m->m_BoolValues.IsNull());
    EXPECT_EQ(m->m_FloatCount, 1u);
    EXPECT_EQ(m->m_QuaternionCount, 1u);
}

TEST_F(ValueArrayTest, AccumulateAndFinish)
{
    ValueArray* out = CreateValueArray(constant, alloc);
    ValueArray* a = CreateValueArray(constant, alloc);
    ValueArray* b = CreateValueArray(constant, alloc);
    ValueArray* defaults = CreateValueArray(constant, alloc);
    // `out`, `w` and `ready` carry the running blend from call to call, so both accumulate calls
    // and the finish must get the same three.
    ValueArrayWeight* w = CreateValueArrayWeight(constant, alloc);
    ValueArrayMask* ready = CreateValueArrayMask(constant, alloc);
    ValueArrayMask* mask = CreateValueArrayMask(constant, alloc);
    SetValueArrayMask(mask, true);
    a->m_FloatValues[0] = 2;
    b->m_FloatValues[0] = 4;
    a->m_IntValues[0] = 5;
    b->m_IntValues[0] = 7;
    a->m_QuaternionValues[0] = float4(0, 0, 0, 1);
    b->m_QuaternionValues[0] = float4(0, 0, 0, -1); // same rotation, other hemisphere
    defaults->m_FloatValues[0] = 10;
    // Floats add up as 0.3 * 2 + 0.5 * 4 = 2.6. The second quaternion is flipped first, giving 0.3
    // + 0.5 = 0.8; unflipped it would be -0.2. A fresh `out` already holds w = 1, so the first
    // input has to replace that value, not add to it.
    ValueArrayAccumulate(out, w, ready, a, mask, 0.3f);
    ValueArrayAccumulate(out, w, ready, b, mask, 0.5f);
    EXPECT_NEAR(out->m_FloatValues[0], 2.6f, 1e-6f);
    EXPECT_NEAR(w->m_FloatValues[0], 0.8f, 1e-6f);
    EXPECT_NEAR(out->m_QuaternionValues[0].w, 0.8f, 1e-6f); // aligned, not cancelled
    // The missing weight of 0.2 is filled from the defaults: 2.6 + 0.2 * 10 = 4.6. The sum is not
    // divided by its weight.
    ValueArrayFinishBlend(out, ready, w, defaults);
    EXPECT_NEAR(out->m_FloatValues[0], 4.6f, 1e-5f);
    EXPECT_NEAR(out->m_QuaternionValues[0].w, 1.0f, 1e-5f);
    EXPECT_EQ(out->m_IntValues[0], 7); // greater weight wins

    // New arrays are needed because the ones above already hold a finished blend. A later input
    // replaces an int only with a strictly greater weight.
    ValueArray* ints = CreateValueArray(constant, alloc);
    ValueArrayWeight* iw = CreateValueArrayWeight(constant, alloc);
    ValueArrayMask* ir = CreateValueArrayMask(constant, alloc);
    ValueArrayAccumulate(ints, iw, ir, a, mask, 0.3f);
    ValueArrayAccumulate(ints, iw, ir, b, mask, 0.3f);
    EXPECT_EQ(ints->m_IntValues[0], 5); // equal weights keep the earlier input
}

TEST_F(ValueArrayTest, LayerBlendCases)
{
    // Override moves the float from base to input, 1 + 0.51 * (3 - 1) = 2.02, while additive adds
    // the scaled input, 1 + 0.5 * 3 = 2.5. An int cannot be mixed, so override picks one side and
    // additive leaves the base at 1.
    struct Case
    {
        bool additive;
        float weight;
        float expectFloat;
        int32_t expectInt;
        float expectQuatW; // base (0, 0, 0, 2), input the identity
    } cases[] = {
        {false, 0.5f, 2.0f, 1, 1.0f},   // base 1 (int base 1), input 3
        {false, 0.51f, 2.02f, 3, 1.0f}, // int switches above 0.5
        {false, 1.0f, 3.0f, 3, 1.0f},   // override of weight 1 copies exactly
        {true, 0.0f, 1.0f, 1, 2.0f},    // additive weight 0 keeps the base; the product is not normalized
        {true, 0.5f, 2.5f, 1, 2.0f},
    };
    for (const Case& c : cases)
    {
        ValueArray* out = CreateValueArray(constant, alloc);
        ValueArray* def = CreateValueArray(constant, alloc);
        ValueArray* in = CreateValueArray(constant, alloc);
        ValueArrayMask* m = CreateValueArrayMask(constant, alloc);
        ValueArrayMask* untouched = CreateValueArrayMask(constant, alloc);
        SetValueArrayMask(m, true);
        SetValueArrayMask(untouched, true);
        def->m_FloatValues[0] = 1;
        def->m_IntValues[0] = 1;
        in->m_FloatValues[0] = 3;
        in->m_IntValues[0] = 3;
        // The base has length 2 so that normalizing shows: override must end at w = 1, additive
        // must keep 2.
        def->m_QuaternionValues[0] = float4(0, 0, 0, 2);
        ValueArrayLayerBlend(def, in, m, c.additive, out, untouched, c.weight);
        EXPECT_NEAR(out->m_QuaternionValues[0].w, c.expectQuatW, 1e-5f) << c.weight;
        EXPECT_NEAR(out->m_FloatValues[0], c.expectFloat, 1e-5f) << c.weight;
        EXPECT_EQ(out->m_IntValues[0], c.expectInt) << c.weight;
        // All entries were set to true before the blend, so a false one marks a value that this
        // layer wrote.
        EXPECT_FALSE(untouched->m_FloatValues[0]);
    }
}

TEST_F(ValueArrayTest, SubtractCopyAndDamper)
{
    ValueArray* v = CreateValueArray(constant, alloc);
    ValueArrayMask* m = CreateValueArrayMask(constant, alloc);
    SetValueArrayMask(m, true);
    // The raw components have a squared length of 0.95, so they are normalized to make a unit
    // rotation before the subtraction.
    v->m_QuaternionValues[0] = math::qnormalize(float4(0.2f, 0.3f, 0.1f, 0.9f));
    // Output and both operands are the same array, so the operation has to work in place. A
    // rotation taken from itself leaves the identity.
    ValueArraySubtract(v, v, m);
    EXPECT_NEAR(v->m_QuaternionValues[0].w, 1.0f, 1e-5f);
    EXPECT_NEAR(v->m_QuaternionValues[0].x, 0.0f, 1e-5f);

    ValueArrayConstant* three = CreateValueArrayConstant(kFloatType, 3, alloc);
    ValueArrayConstant* two = CreateValueArrayConstant(kFloatType, 2, alloc);
    ValueArray* src = CreateValueArray(three, alloc);
    ValueArray* dst = CreateValueArray(two, alloc);
    for (int i = 0; i < 3; ++i)
        src->m_FloatValues[i] = float(i + 1);
    // The source has three floats and the target two. The copy has to stop at the shorter one, or
    // it would write past the target.
    ValueArrayCopy(src, dst);
    EXPECT_EQ(dst->m_FloatValues[1], 2.0f);

    // Starting at 0 with target 10, the expected values match 10 * |dt| / (dampTime + |dt|): 10 *
    // 1 / 2 = 5 for either sign of dt, and 10 * 1 / 1 = 10, a jump straight to the target, without
    // damping.
    struct DamperCase
    {
        float dampTime, dt, expect;
    } dampers[] = {{1, 1, 5}, {1, -1, 5}, {0, 1, 10}};
    for (const DamperCase& d : dampers)
    {
        Damper damper{d.dampTime, 0.0f};
        damper.Update(10.0f, d.dt);
        EXPECT_FLOAT_EQ(damper.value, d.expect);
    }
}
