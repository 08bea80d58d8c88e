// Mathf, Random and the attribute classes: rounding, clamps, the damped spring against the
// independent table, the guarded float-to-int conversions, and the calls into the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Matrix4x4.h"
#include "Managed/ZavelEngine/Tests/MathTestSupport.h"
#include "Platform/Vantix/VantixString.h"
#include "Platform/Vantix/VantixTime.h"
#include "Runtime/Core/Utilities/EngineRandom.h"
#include "Runtime/Scripting/Bindings/ApplicationBindings.h"
#include "Runtime/Scripting/Bindings/MathBindings.h"

using namespace ZavelEngine;

namespace
{
// Checks scalar helpers, the random generator and attribute objects, partly against table rows
// from MathExpected.inc and partly against hand-picked edge values. The fixture brings the managed
// runtime up and then registers the math and random internal calls before each test body runs. The
// random tests work on the one engine-wide generator state, so they set or seed it before relying
// on what is drawn. EXPECT_SAME_FLOAT compares bits and accepts any NaN for a NaN, while EXPECT_EQ
// takes -0 and 0 as equal and fails on NaN, so the two are not interchangeable.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
#include "Managed/ZavelEngine/Tests/MathExpected.inc"
} // namespace

class MathScalar : public ManagedMathTest
{
protected:
    void SetUp() override
    {
        // The base step initialises the runtime core, attaches this thread and registers the math
        // classes; the internal calls are added on top of that. gtest repeats all of it for each
        // test in the process.
        ManagedMathTest::SetUp();
        RegisterMathInternalCalls();
        RegisterRandomInternalCalls();
    }
};

TEST_F(MathScalar, RoundHalfToEvenMatchesTheIndependentTable)
{
    for (const RoundCase& c : kRoundCases)
    {
        // The bit comparison also tells -0 from 0, which the integer check below cannot do.
        EXPECT_SAME_FLOAT(Mathf::Round(c.value), c.rounded) << c.value;
        // The cast limits the table: a rounded value outside the int32_t range would make the
        // expectation itself undefined.
        EXPECT_EQ(Mathf::RoundToInt(c.value), static_cast<int32_t>(c.rounded)) << c.value;
    }
    // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Adding a half and flooring
    // would give 3 for 2.5.
    EXPECT_EQ(Mathf::Round(2.5f), 2.0f);
    EXPECT_EQ(Mathf::Round(3.5f), 4.0f);
    EXPECT_EQ(Mathf::Round(-2.5f), -2.0f);
    EXPECT_EQ(Mathf::RoundToInt(0.5f), 0);
    EXPECT_EQ(Mathf::RoundToInt(1.5f), 2);
}

TEST_F(MathScalar, FloatToIntConversionsAreDefinedOutsideTheIntRange)
{
    // A plain conversion of these is undefined; they saturate and NaN gives 0.
    const int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
    // The last two rows tell the three conversions apart: -1.5 gives ceil -1, floor -2 and, as a
    // tie, the even -2, while 7.25 gives 8, 7 and 7.
    struct Case
    {
        float value;
        int32_t ceil, floor, round;
    } cases[] = {
        {kNaN, 0, 0, 0},
        {kInf, kMax, kMax, kMax},
        {-kInf, kMin, kMin, kMin},
        {3e9f, kMax, kMax, kMax},
        {-3e9f, kMin, kMin, kMin},
        {2147483520.0f, 2147483520, 2147483520, 2147483520}, // the largest float below 2^31
        {-2147483648.0f, kMin, kMin, kMin},
        {-1.5f, -1, -2, -2},
        {7.25f, 8, 7, 7},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Mathf::CeilToInt(c.value), c.ceil) << c.value;
        EXPECT_EQ(Mathf::FloorToInt(c.value), c.floor) << c.value;
        EXPECT_EQ(Mathf::RoundToInt(c.value), c.round) << c.value;
    }
}

TEST_F(MathScalar, ApproximatelyClampsInterpolationSignAndWrap)
{
    // The rows pin a tolerance that grows with the operands: a gap of 0.5 passes at 1e6, yet
    // 0.000002 fails at 1. Near zero a tiny absolute limit takes over, lying between 1e-38 and
    // 1e-37.
    struct Approx
    {
        float a, b;
        bool expected;
    } approx[] = {
        {1.0f, 1.0000009f, true}, {1.0f, 1.000002f, false}, {0.0f, 1e-37f, false}, {0.0f, 1e-38f, true}, {-5.0f, -5.0f, true},
        {1e6f, 1e6f + 0.5f, true}, {kNaN, kNaN, false},
    };
    for (const Approx& c : approx)
        EXPECT_EQ(Mathf::Approximately(c.a, c.b), c.expected) << c.a << " " << c.b;

    // Min greater than max: below min gives min, above max gives max (the min test first).
    EXPECT_EQ(Mathf::ClampFloat(5, 10, 0), 10.0f);
    EXPECT_EQ(Mathf::ClampFloat(20, 10, 0), 0.0f);
    EXPECT_EQ(Mathf::ClampInt(5, 10, 0), 10);
    EXPECT_EQ(Mathf::ClampInt(-3, -2, 4), -2);
    // A NaN has to come out as NaN, not be pulled to 0 or 1.
    EXPECT_TRUE(std::isnan(Mathf::Clamp01(kNaN)));
    // Equal ends leave no span to divide by, so the result is 0 even for 7, which lies past them.
    EXPECT_EQ(Mathf::InverseLerp(3, 3, 7), 0.0f);
    EXPECT_EQ(Mathf::InverseLerp(2, 4, 3.5f), 0.75f);
    // The factor 2 is clamped to 1, giving 5; unclamped it would be 1 + 4 * 2 = 9.
    EXPECT_EQ(Mathf::Lerp(1, 5, 2), 5.0f);
    // Sign has no zero result: both zeros count as positive, and NaN lands on the negative side,
    // as a value >= 0 test would decide.
    EXPECT_EQ(Mathf::Sign(0.0f), 1.0f);
    EXPECT_EQ(Mathf::Sign(-0.0f), 1.0f);
    EXPECT_EQ(Mathf::Sign(kNaN), -1.0f);
    EXPECT_EQ(Mathf::Sign(-2.0f), -1.0f);
    // Wrapping subtracts whole lengths, rounded down: -0.5 + 2 = 1.5 and 7.5 - 3 * 2 = 1.5, so
    // negative input still ends up in [0, 2).
    EXPECT_EQ(Mathf::WrapFloat(-0.5f, 2), 1.5f);
    EXPECT_EQ(Mathf::WrapFloat(7.5f, 2), 1.5f);
    EXPECT_TRUE(std::isnan(Mathf::WrapFloat(1, 0)));
    EXPECT_EQ(Mathf::MinFloat(kNaN, 1), 1.0f); // a only when a < b
    EXPECT_EQ(Mathf::MaxInt(-3, 2), 2);
    EXPECT_EQ(Mathf::LogBase(8, 2), 3.0f);
    // A bare quotient of logarithms would give infinity for base 1 and a zero for base 0, so NaN
    // here needs its own handling. The value 1 with base 0 is the exception and gives 0.
    EXPECT_TRUE(std::isnan(Mathf::LogBase(8, 1)));
    EXPECT_TRUE(std::isnan(Mathf::LogBase(8, 0)));
    EXPECT_EQ(Mathf::LogBase(1, 0), 0.0f);
}

TEST_F(MathScalar, SmoothDampMatchesTheIndependentTable)
{
    for (const SmoothDampCase& c : kSmoothDampCases)
    {
        // SmoothDamp reads the velocity and writes the new one back through the reference, so the
        // constant table row is copied first.
        float velocity = c.velocity;
        const float out = Mathf::SmoothDamp(c.current, c.target, velocity, c.smoothTime, c.maxSpeed, c.deltaTime);
        EXPECT_SAME_FLOAT(out, c.out) << c.current << " -> " << c.target;
        EXPECT_SAME_FLOAT(velocity, c.outVelocity) << c.current << " -> " << c.target;
    }
    // Smooth time 0 behaves as 0.0001; a step past the target stops on it with velocity 0.
    float v1 = 3, v2 = 3;
    // Each call overwrites its velocity, so the two calls need separate variables with the same
    // start value.
    EXPECT_SAME_FLOAT(Mathf::SmoothDamp(1, 2, v1, 0, kInf, 0.01f), Mathf::SmoothDamp(1, 2, v2, 0.0001f, kInf, 0.01f));
    EXPECT_SAME_FLOAT(v1, v2);
    float v = 50;
    // At speed 50 a step of 0.1 could cover about 5 units, while only 0.1 is left to the target.
    EXPECT_EQ(Mathf::SmoothDamp(9.9f, 10, v, 0.2f, kInf, 0.1f), 10.0f);
    EXPECT_EQ(v, 0.0f);
}

TEST_F(MathScalar, EngineHelpersThroughTheirInternalCalls)
{
    // 0.04045 is the last input of the linear segment, hence the plain division. Above 1 a simple
    // 2.2 power takes over from the sRGB curve.
    EXPECT_EQ(Mathf::GammaToLinearSpace(0.04045f), 0.04045f / 12.92f);
    EXPECT_EQ(Mathf::GammaToLinearSpace(2), std::pow(2.0f, 2.2f));
    EXPECT_EQ(Mathf::GammaToLinearSpace(1), 1.0f);
    EXPECT_NEAR(Mathf::GammaToLinearSpace(0.5f), 0.21404114f, 1e-6f);
    EXPECT_EQ(Mathf::LinearToGammaSpace(-1), 0.0f);
    EXPECT_EQ(Mathf::LinearToGammaSpace(0.002f), 0.002f * 12.92f);
    EXPECT_NEAR(Mathf::LinearToGammaSpace(0.21404114f), 0.5f, 1e-6f);
    const Color linear = Color(0.5f, 0.04045f, 1, 0.25f).GetLinear();
    EXPECT_NEAR(linear.r, 0.21404114f, 1e-6f);
    EXPECT_EQ(linear.a, 0.25f); // alpha stays
    EXPECT_NEAR(linear.GetGamma().r, 0.5f, 1e-6f);

    const int32_t kMin = std::numeric_limits<int32_t>::min();
    // Pairs of input and result. Exact powers return themselves and negatives give 0. (1 << 30) +
    // 1 needs 2^31, which int32_t cannot hold, so the minimum value is expected.
    const int32_t powers[][2] = {{0, 0}, {1, 1}, {5, 8}, {1024, 1024}, {1025, 2048}, {-7, 0}, {(1 << 30) + 1, kMin}, {kMin, 0}};
    for (const auto& p : powers)
        EXPECT_EQ(Mathf::NextPowerOfTwo(p[0]), p[1]) << p[0];

    // Noise: deterministic, on lattice points exactly the offset, inside the documented band.
    EXPECT_EQ(Mathf::PerlinNoise(3, 7), 0.69f / 1.483f);
    // Starting at -4.3 takes the walk through negative x as well, while y stays between about 97
    // and 103.
    for (float x = -4.3f; x < 4; x += 0.37f)
    {
        const float n = Mathf::PerlinNoise(x, x * 0.7f + 100.0f);
        EXPECT_GE(n, -0.05f);
        EXPECT_LE(n, 1.05f);
        EXPECT_EQ(n, Mathf::PerlinNoise(x, x * 0.7f + 100.0f));
    }
    // A NaN coordinate gives the lattice value, about 0.465, and does not spread into the result.
    EXPECT_EQ(Mathf::PerlinNoise(kNaN, 1), 0.69f / 1.483f);
}

TEST_F(MathScalar, RandomFloatRangeIncludesBothEndsIntRangeExcludesTheUpper)
{
    // A zero state draws t = 0, which gives the upper end exactly.
    EngineRandomState& state = GetEngineRandomState();
    state = EngineRandomState{0, 0, 0, 0};
    // The draw t weights the lower end and 1 - t the upper one, so t = 0 yields 4 and t = 1 yields
    // -2.5.
    EXPECT_EQ(Random::Range(-2.5f, 4), 4.0f);
    // A state whose next word has all 23 low bits set draws t = 1: the lower end exactly.
    uint32_t w = 0;
    // With the other three words zero, the next word depends on w alone. The search stops at
    // 0x7FFFF0: shifted right by 19 it is 15, which fills the four clear low bits.
    while (((w ^ (w >> 19)) & 0x7FFFFFu) != 0x7FFFFFu)
        ++w;
    state = EngineRandomState{0, 0, 0, w};
    EXPECT_EQ(Random::get_value(), 1.0f);
    // Reading the value above advanced the generator, so the state is put back before the second
    // draw.
    state = EngineRandomState{0, 0, 0, w};
    EXPECT_EQ(Random::Range(-2.5f, 4), -2.5f);

    SeedEngineRandom(20261216);
    bool seen[3] = {};
    for (int i = 0; i < 1000; ++i)
    {
        const float f = Random::Range(1, 2);
        ASSERT_TRUE(f >= 1 && f <= 2) << f;
        const int32_t n = Random::RangeInt(0, 3);
        ASSERT_TRUE(n >= 0 && n < 3) << n;
        // The assertion above leaves the test on a bad n, so this index stays within the three
        // elements.
        seen[n] = true;
        // With reversed ends the second argument is still the excluded one: 10 can come up, 0
        // cannot.
        const int32_t reversed = Random::RandomRangeInt(10, 0);
        ASSERT_TRUE(reversed >= 1 && reversed <= 10) << reversed;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
    // Equal ends: that value, and the generator does not move.
    const EngineRandomState before = GetEngineRandomState();
    // The state was copied, not referenced, so a draw made here would show as a changed w.
    EXPECT_EQ(Random::RangeInt(5, 5), 5);
    EXPECT_EQ(GetEngineRandomState().w, before.w);
}

TEST_F(MathScalar, RandomNonNegativeInt64ReadsEightSamplesLittleEndian)
{
    // Two generators with one seed give the same sequence, so the twin supplies the expected
    // samples without disturbing the tested one.
    auto generator = Vantix::Random::Create(1234);
    auto twin = Vantix::Random::Create(1234);
    uint64_t expected = 0;
    // Sample i fills bits 8 * i upwards: samples 1 and 2 in that order would form 0x0201.
    for (int i = 0; i < 8; ++i)
        expected |= static_cast<uint64_t>(twin->Next() % 256) << (8 * i);
    // Clearing the top bit keeps the signed result from being negative.
    expected &= 0x7FFFFFFFFFFFFFFFull;
    const int64_t v = Mathf::RandomNonNegativeInt64(generator);
    EXPECT_GE(v, 0);
    EXPECT_EQ(static_cast<uint64_t>(v), expected);
    EXPECT_EQ(RaisedClass([] { Mathf::RandomNonNegativeInt64(nullptr); }), "NullReferenceException");
}

TEST_F(MathScalar, AttributesKeepTheirValues)
{
    auto range = RangeAttribute::New(-1, 5);
    EXPECT_EQ(range->min, -1.0f);
    EXPECT_EQ(range->max, 5.0f);

    auto up = DefaultValueAttribute::New(Vantix::Str("Vector3.up").As<System::Object>());
    auto up2 = DefaultValueAttribute::New(Vantix::Str("Vector3.up").As<System::Object>());
    auto none = DefaultValueAttribute::New(nullptr);
    auto none2 = DefaultValueAttribute::New(nullptr);
    EXPECT_TRUE(up->EqualsObject(up2.As<System::Object>())); // texts compare by value
    EXPECT_EQ(up->GetHashCode(), up2->GetHashCode());
    EXPECT_FALSE(up->EqualsObject(none.As<System::Object>()));
    EXPECT_TRUE(none->EqualsObject(none2.As<System::Object>()));
    // With null on the left there is no held value to ask for the comparison, so this direction is
    // a case of its own.
    EXPECT_FALSE(none->EqualsObject(up.As<System::Object>()));
    EXPECT_FALSE(up->EqualsObject(Vantix::Str("Vector3.up").As<System::Object>())); // not an attribute
    EXPECT_EQ(none->GetValue(), nullptr);

    EXPECT_EQ(RuntimeInitializeOnLoadMethodAttribute::New()->GetLoadType(), 0);
    auto beforeScene = RuntimeInitializeOnLoadMethodAttribute::New(1);
    EXPECT_EQ(beforeScene->GetLoadType(), 1);
    beforeScene->SetLoadType(0);
    EXPECT_EQ(beforeScene->GetLoadType(), 0);
}
