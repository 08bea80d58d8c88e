// ZavelEngine.Mathf (float helpers), ZavelEngine.Random (the engine's global generator) and the
// small attribute classes that carry numbers and defaults as metadata.
//
// Precision is part of the contract: the trigonometric and exponential helpers widen to double,
// call the C library and round back to float; clamps, interpolation and the damped spring stay in
// single precision in the order written here.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "Platform/Vantix/VantixObject.h"

namespace Vantix
{
struct Random;
}

namespace ZavelEngine
{
// Float to int32 the way the phone hardware the API was made for converts: truncation toward
// zero, saturating at the int32 limits, NaN giving 0. (A plain C++ conversion of an out-of-range
// value is undefined.)
inline int32_t TruncateToInt32(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The float limits the scripting layer reads once: the runtime flushes denormals, so Mathf's
// epsilon is the smallest normal float.
struct FloatConstants
{
    static constexpr float MinNormal = 1.17549435e-38f;    // 2^-126
    static constexpr float MinDenormal = 1.40129846e-45f;  // 2^-149
    static constexpr bool IsDenormalFlushToZero = true;
};

struct Mathf : System::Object
{
    VANTIX_OBJECT(Mathf);

    static float Epsilon;

    static float MinFloat(float a, float b) { return a < b ? a : b; }
    static float MaxFloat(float a, float b) { return a > b ? a : b; }
    static int32_t MinInt(int32_t a, int32_t b) { return a < b ? a : b; }
    static int32_t MaxInt(int32_t a, int32_t b) { return a > b ? a : b; }

    static float Sin(float f) { return static_cast<float>(std::sin(static_cast<double>(f))); }
    static float Cos(float f) { return static_cast<float>(std::cos(static_cast<double>(f))); }
    static float Acos(float f) { return static_cast<float>(std::acos(static_cast<double>(f))); }
    static float Atan2(float y, float x) { return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x))); }
    static float Pow(float f, float p) { return static_cast<float>(std::pow(static_cast<double>(f), static_cast<double>(p))); }
    static float Exp(float p) { return static_cast<float>(std::exp(static_cast<double>(p))); }
    static float Log(float f) { return static_cast<float>(std::log(static_cast<double>(f))); }
    static float LogBase(float f, float p);

    static float Sqrt(float f) { return std::sqrt(f); }
    static float Abs(float f) { return std::fabs(f); }
    static float Ceil(float f) { return std::ceil(f); }
    static float Floor(float f) { return std::floor(f); }
    static int32_t CeilToInt(float f) { return TruncateToInt32(std::ceil(f)); }
    static int32_t FloorToInt(float f) { return TruncateToInt32(std::floor(f)); }
    static float Round(float f) { return static_cast<float>(RoundHalfEven(f)); }
    static int32_t RoundToInt(float f) { return TruncateToInt32(RoundHalfEven(f)); }
    // Round half to even in double precision on the widened value.
    static double RoundHalfEven(double a);

    // -1 below zero, else 1 (0 and -0 give 1; NaN fails the test and gives -1).
    static float Sign(float f) { return f >= 0.0f ? 1.0f : -1.0f; }
    static float ClampFloat(float value, float min, float max)
    {
        if (value < min)
            return min;
        if (value > max)
            return max;
        return value;
    }
    static int32_t ClampInt(int32_t value, int32_t min, int32_t max)
    {
        if (value < min)
            return min;
        if (value > max)
            return max;
        return value;
    }
    static float Clamp01(float value)
    {
        if (value < 0.0f)
            return 0.0f;
        return value > 1.0f ? 1.0f : value;
    }
    static float Lerp(float a, float b, float t) { return (b - a) * Clamp01(t) + a; }
    static float InverseLerp(float a, float b, float value)
    {
        if (a == b)
            return 0.0f;
        return Clamp01((value - a) / (b - a));
    }
    static float WrapFloat(float t, float length) { return t - Floor(t / length) * length; }
    static bool Approximately(float a, float b)
    {
        return Abs(b - a) < MaxFloat(1e-6f * MaxFloat(Abs(a), Abs(b)), Epsilon * 8.0f);
    }
    // One step of a critically damped spring towards target; writes the new velocity.
    static float SmoothDamp(float current, float target, float& currentVelocity, float smoothTime, float maxSpeed,
                            float deltaTime);

    // Internal calls (the engine's colour-space, power-of-two and noise helpers).
    static float GammaToLinearSpace(float value);
    static float LinearToGammaSpace(float value);
    static int32_t NextPowerOfTwo(int32_t value);
    static float PerlinNoise(float x, float y);

    // Eight bytes from the generator, read little-endian, top bit cleared. Null raises.
    static int64_t RandomNonNegativeInt64(Vantix::Ref<Vantix::Random> generator);
};

// The engine's global random generator (internal calls; the engine owns the state).
struct Random : System::Object
{
    VANTIX_OBJECT(Random);

    // A float in [min, max], both ends included.
    static float Range(float min, float max);
    // An int in [min, max), the upper end excluded (min when they are equal).
    static int32_t RangeInt(int32_t min, int32_t max);
    static int32_t RandomRangeInt(int32_t min, int32_t max);
    // A float in [0, 1].
    static float get_value();
};

// [Range(min, max)] on a float or int field.
struct RangeAttribute : System::Attribute
{
    VANTIX_OBJECT(RangeAttribute);
    VANTIX_FIELD(float, min) = 0;
    VANTIX_FIELD(float, max) = 0;

    RangeAttribute() = default;
    RangeAttribute(float low, float high) : min(low), max(high) {}
    static Vantix::Ref<RangeAttribute> New(float min, float max);
};

// The documented default of an optional parameter (a text such as "Vector3.up"); never evaluated.
struct DefaultValueAttribute : System::Attribute
{
    VANTIX_OBJECT(DefaultValueAttribute);
    VANTIX_FIELD(Vantix::Ref<System::Object>, DefaultValue, Vantix::kFieldPrivate);

    static Vantix::Ref<DefaultValueAttribute> New(Vantix::Ref<System::Object> value);
    Vantix::Ref<System::Object> GetValue() const { return DefaultValue; }
    bool EqualsObject(Vantix::Ref<System::Object> other) const;
    int32_t GetHashCode() const;
};

// Marks a static method for the engine's start-up method manager, which runs it once the first
// scene has loaded: load type 1 before the scene's objects wake, 0 after. The build resolves the
// marks into the manager's table; nothing reads the attribute at run time.
struct RuntimeInitializeOnLoadMethodAttribute : System::Attribute
{
    VANTIX_OBJECT(RuntimeInitializeOnLoadMethodAttribute);
    VANTIX_FIELD(int32_t, loadType, Vantix::kFieldPrivate) = 0;

    static Vantix::Ref<RuntimeInitializeOnLoadMethodAttribute> New() { return New(0); }
    static Vantix::Ref<RuntimeInitializeOnLoadMethodAttribute> New(int32_t loadType);
    void SetLoadType(int32_t value) { loadType = value; }
    int32_t GetLoadType() const { return loadType; }
};

// Marks members of the engine API; carries nothing.
struct ApiMarkerAttribute : System::Attribute
{
    VANTIX_OBJECT(ApiMarkerAttribute);
};
// Two further field-less markers the API declares and never attaches.
struct ApiTypeMarkerAttribute : System::Attribute
{
    VANTIX_OBJECT(ApiTypeMarkerAttribute);
};
struct ApiMemberMarkerAttribute : System::Attribute
{
    VANTIX_OBJECT(ApiMemberMarkerAttribute);
};
} // namespace ZavelEngine
