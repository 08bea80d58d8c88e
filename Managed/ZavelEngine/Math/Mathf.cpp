/*
 * Holds the out-of-line float math, the engine-backed random and colour helpers, and the
 * construction and equality of the small attributes. Logarithm, rounding and spring steps are
 * computed here, while noise, colour space, power-of-two and global random calls go to the engine
 * through a function looked up by its managed signature. The spring keeps its state in the
 * caller's velocity variable, which has to be handed back on the next step. The blocks at the end
 * describe the types to the runtime.
 */
#include "Managed/ZavelEngine/Math/Mathf.h"

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixGeneric.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixTime.h"

using namespace Vantix;

namespace ZavelEngine
{
// The flag is constexpr true, so this is 2^-126. Approximately multiplies it by 8 as its smallest
// tolerance: were that to flush to zero, comparing 0 with 0 would test 0 < 0 and fail.
float Mathf::Epsilon = FloatConstants::IsDenormalFlushToZero ? FloatConstants::MinNormal : FloatConstants::MinDenormal;

// Each early return covers a case where the plain quotient of logarithms would give another answer
// or leave unclear which NaN comes back. An ordinary call such as f = 8, p = 2 reaches the last
// line and gives 2.079 / 0.693 = 3.
float Mathf::LogBase(float f, float p)
{
    // The class library's Math.Log(a, newBase), special cases included.
    const double a = f, newBase = p;
    // NaN is the only value unequal to itself. The value is tested before the base, so its NaN is
    // the one returned when both are NaN.
    if (a != a)
        return static_cast<float>(a);
    if (newBase != newBase)
        return static_cast<float>(newBase);
    // log(1) is 0, so without this test a value of 8 would divide by zero and give infinity.
    if (newBase == 1.0)
        return std::numeric_limits<float>::quiet_NaN();
    // The logarithm of such a base is infinite, and the quotient for a value of 8 would be a zero.
    // A value of 1 is let through and does give zero.
    if (a != 1.0 && (newBase == 0.0 || newBase == std::numeric_limits<double>::infinity()))
        return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(std::log(a) / std::log(newBase));
}

// Splits off the fraction, treats an exact half by the parity of the integer part, and rounds the
// rest to nearest. 2.5 gives 2, 3.5 gives 4, -2.5 gives -2 and -3.5 gives -4. NaN fails both
// comparisons that could divert it and comes out of ceil as NaN.
double Mathf::RoundHalfEven(double a)
{
    double integral;
    const double fraction = std::modf(a, &integral);
    // fmod keeps the sign of its first argument, so -3 gives -1; comparing with 0 instead of 1
    // makes the parity test right for negative values too.
    const bool even = std::fmod(integral, 2.0) == 0.0;
    if (a >= 0.0)
    {
        // The sum is exact enough in double for a widened float just below one half: 0.49999997 +
        // 0.5 stays under 1 and floors to 0, where a float sum would round up to 1.
        if (fraction != 0.5)
            return std::floor(a + 0.5);
        return even ? integral : integral + 1.0;
    }
    if (fraction != -0.5)
        return std::ceil(a - 0.5);
    return even ? integral : integral - 1.0;
}

// Worked step: current 0, target 10, velocity 0, smoothTime 1, deltaTime 0.1 and a large maxSpeed
// give omega 2, x 0.2 and k about 0.819. Then change is -10, temp is -2, the output is 10 - 12 *
// 0.819, about 0.17, and the new velocity is 4 * 0.819, about 3.28.
float Mathf::SmoothDamp(float current, float target, float& currentVelocity, float smoothTime, float maxSpeed, float deltaTime)
{
    // Keeps the division below finite for a zero or negative time; omega is then about 20000 at
    // most.
    smoothTime = MaxFloat(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float x = omega * deltaTime;
    const float k = 1.0f / (((1.0f + x) + x * (0.48f * x)) + x * (x * (0.235f * x)));
    float change = current - target;
    // Limits the distance the spring sees, not the speed directly. With maxSpeed 10 and smoothTime
    // 1, a target 100 away is chased as a goal 10 away.
    const float maxChange = maxSpeed * smoothTime;
    change = ClampFloat(change, -maxChange, maxChange);
    const float goal = current - change;
    const float temp = (currentVelocity + omega * change) * deltaTime;
    float output = goal + (change + temp) * k;
    // Tests against the real target, not the limited goal. Moving up, both sides are true once the
    // output is beyond the target; moving down, both are false once it is at or below it.
    if ((target - current > 0.0f) == (output > target))
    {
        // The step would pass the target: stop on it.
        output = target;
        currentVelocity = (target - target) / deltaTime;
    }
    else
        currentVelocity = (currentVelocity - omega * temp) * k;
    return output;
}

float Mathf::GammaToLinearSpace(float value)
{
    // The string is the lookup key and the cast sets the calling signature, so the two must change
    // together.
    return VANTIX_ICALL(float (*)(float), "ZavelEngine.Mathf::GammaToLinearSpace(System.Single)")(value);
}
float Mathf::LinearToGammaSpace(float value)
{
    return VANTIX_ICALL(float (*)(float), "ZavelEngine.Mathf::LinearToGammaSpace(System.Single)")(value);
}
int32_t Mathf::NextPowerOfTwo(int32_t value)
{
    return VANTIX_ICALL(int32_t (*)(int32_t), "ZavelEngine.Mathf::NextPowerOfTwo(System.Int32)")(value);
}
float Mathf::PerlinNoise(float x, float y)
{
    return VANTIX_ICALL(float (*)(float, float), "ZavelEngine.Mathf::PerlinNoise(System.Single,System.Single)")(x, y);
}

int64_t Mathf::RandomNonNegativeInt64(Ref<Vantix::Random> generator)
{
    auto bytes = System::Array<uint8_t>::New(8);
    // The class library's NextBytes: one sample per byte, its value modulo 256.
    for (int32_t i = 0; i < 8; ++i)
        (*bytes)[i] = static_cast<uint8_t>(generator->Next() % 256);
    // Going from byte 7 down leaves byte 0 lowest: bytes 1, 2 and then zeros give 0x0201, or 513.
    uint64_t v = 0;
    for (int32_t i = 7; i >= 0; --i)
        v = (v << 8) | (*bytes)[i];
    // Masking maps eight 0xFF bytes to the int64 maximum; negating instead would have no answer
    // for the int64 minimum.
    return static_cast<int64_t>(v & 0x7FFFFFFFFFFFFFFFull);
}

float Random::Range(float min, float max)
{
    return VANTIX_ICALL(float (*)(float, float), "ZavelEngine.Random::Range(System.Single,System.Single)")(min, max);
}
int32_t Random::RandomRangeInt(int32_t min, int32_t max)
{
    return VANTIX_ICALL(int32_t (*)(int32_t, int32_t), "ZavelEngine.Random::RandomRangeInt(System.Int32,System.Int32)")(min, max);
}
// The metadata lists this name, while the engine's function is bound under RandomRangeInt.
int32_t Random::RangeInt(int32_t min, int32_t max) { return RandomRangeInt(min, max); }
float Random::get_value() { return VANTIX_ICALL(float (*)(), "ZavelEngine.Random::get_value()")(); }

Ref<RangeAttribute> RangeAttribute::New(float min, float max)
{
    Ref<RangeAttribute> a = Vantix::New<RangeAttribute>();
    a->min = min;
    a->max = max;
    return a;
}

Ref<RuntimeInitializeOnLoadMethodAttribute> RuntimeInitializeOnLoadMethodAttribute::New(int32_t loadType)
{
    Ref<RuntimeInitializeOnLoadMethodAttribute> a = Vantix::New<RuntimeInitializeOnLoadMethodAttribute>();
    a->SetLoadType(loadType);
    return a;
}

// A null value is accepted; equality and hashing each have a branch for it.
Ref<DefaultValueAttribute> DefaultValueAttribute::New(Ref<System::Object> value)
{
    Ref<DefaultValueAttribute> a = Vantix::New<DefaultValueAttribute>();
    a->DefaultValue = value;
    return a;
}

// An object that is not a DefaultValueAttribute is unequal, and two null defaults are equal.
// Otherwise the left default, known to be non-null by then, is compared through the runtime's
// object equality.
bool DefaultValueAttribute::EqualsObject(Ref<System::Object> other) const
{
    Ref<DefaultValueAttribute> o = other.TryAs<DefaultValueAttribute>();
    if (o == nullptr)
        return false;
    if (DefaultValue == nullptr)
        return o->DefaultValue == nullptr;
    return ObjectEquals(reinterpret_cast<const RtObject*>(DefaultValue.Get()), reinterpret_cast<const RtObject*>(o->DefaultValue.Get()));
}

int32_t DefaultValueAttribute::GetHashCode() const
{
    if (DefaultValue == nullptr)
        return ObjectHash(reinterpret_cast<const RtObject*>(this));
    return ObjectHash(reinterpret_cast<const RtObject*>(DefaultValue.Get()));
}
} // namespace ZavelEngine

// Lists a subset: Sin, LogBase and the internal-call wrappers, for instance, have no entry here.
VANTIX_DEFINE(ZavelEngine::Mathf, System::Object, "ZavelEngine.dll", "ZavelEngine", "Mathf", kTypePublic | kTypeSealed)
{
    VANTIX_STATIC(Epsilon);
    VANTIX_METHOD(MinFloat);
    VANTIX_METHOD(MaxFloat);
    VANTIX_METHOD(ClampFloat);
    VANTIX_METHOD(Clamp01);
    VANTIX_METHOD(Lerp);
    VANTIX_METHOD(InverseLerp);
    VANTIX_METHOD(Round);
    VANTIX_METHOD(RoundToInt);
    VANTIX_METHOD(Approximately);
    VANTIX_METHOD(SmoothDamp);
}
VANTIX_DEFINE(ZavelEngine::Random, System::Object, "ZavelEngine.dll", "ZavelEngine", "Random", kTypePublic | kTypeSealed)
{
    VANTIX_METHOD(Range);
    VANTIX_METHOD(RangeInt);
}
// Empty although the type has fields: those are declared with VANTIX_FIELD in the header, and
// these blocks list statics and methods.
VANTIX_DEFINE(ZavelEngine::RangeAttribute, System::Attribute, "ZavelEngine.dll", "ZavelEngine", "RangeAttribute", kTypePublic | kTypeSealed) {}
// Not marked sealed, unlike the other attributes defined here.
VANTIX_DEFINE(ZavelEngine::DefaultValueAttribute, System::Attribute, "ZavelEngine.dll", "ZavelEngine", "DefaultValueAttribute", kTypePublic)
{
    VANTIX_METHOD(GetValue);
    VANTIX_METHOD(EqualsObject);
    VANTIX_METHOD(GetHashCode);
}
VANTIX_DEFINE(ZavelEngine::RuntimeInitializeOnLoadMethodAttribute, System::Attribute, "ZavelEngine.dll", "ZavelEngine",
              "RuntimeInitializeOnLoadMethodAttribute", kTypePublic | kTypeSealed)
{
    VANTIX_METHOD(SetLoadType);
}
VANTIX_DEFINE(ZavelEngine::ApiMarkerAttribute, System::Attribute, "ZavelEngine.dll", "ZavelEngine", "ApiMarkerAttribute", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::ApiTypeMarkerAttribute, System::Attribute, "ZavelEngine.dll", "ZavelEngine", "ApiTypeMarkerAttribute", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::ApiMemberMarkerAttribute, System::Attribute, "ZavelEngine.dll", "ZavelEngine", "ApiMemberMarkerAttribute", kTypePublic | kTypeSealed) {}
