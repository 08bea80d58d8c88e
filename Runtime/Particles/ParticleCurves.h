// Value types of the particle modules: the xorshift generator, the two polynomial forms a
// keyframed curve is turned into (evaluated, integrated and searched without a key search),
// MinMaxCurve (constant, curve, or a random mix of two) and MinMaxGradient with the packed
// 8-bit colour arithmetic every module shares.
//
// Everything here is plain data plus const evaluation, so a system's update job may evaluate its
// modules' curves while another system's job evaluates its own.
#pragma once

#include <cstdint>
#include <cstring>

#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

// [SECTION] Random numbers

// xorshift-128. A module that needs a stable value per particle seeds a fresh generator with
// (particle seed + the module's constant), so the value is recomputed, never stored.
struct ParticleRandom
{
    uint32_t x = 0, y = 1, z = 0x6C078966u, w = 0x714ACB3Fu;

    ParticleRandom() = default;
    explicit ParticleRandom(uint32_t seed) { Seed(seed); }
    void Seed(uint32_t s)
    {
        x = s;
        y = s * 1812433253u + 1u;
        z = s * 88293849u + 1812433254u;
        w = s * 1790253981u + 1900727103u;
    }
    uint32_t NextUInt()
    {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
    // [0, 1]: the largest draw gives exactly 1.
    float NextFloat() { return ToFloat(NextUInt()); }
    static float ToFloat(uint32_t u)
    {
        static const uint32_t kBits = 0x34000001u;
        float scale;
        std::memcpy(&scale, &kBits, 4);
        return float(u & 0x7FFFFFu) * scale;
    }
    // A process-wide counter for systems without a fixed seed: 4920, 4921, ... Any thread.
    static uint32_t NextAutoSeed();
    static void ResetAutoSeedForTests();
};

// First output of a generator seeded with s, in [0, 1) (scaled by 2^-23).
float ParticleRandom01(uint32_t s);
// First NextFloat of a fresh generator seeded with s.
inline float ParticleRandomFloat(uint32_t s)
{
    ParticleRandom r(s);
    return r.NextFloat();
}

// [SECTION] Polynomial forms

struct ValueRange
{
    float min = 1e30f * 1e30f;   // +infinity
    float max = -(1e30f * 1e30f);
    void Expand(float v)
    {
        min = v < min ? v : min;
        max = v > max ? v : max;
    }
};
inline void ExpandRange(ValueRange& range, float x) { range.Expand(x); }

// Real roots of a x^3 + b x^2 + c x + d; returns how many were written (0 to 3).
int SolveCubic(float a, float b, float c, float d, float roots[3]);

// The cubic of the key pair as the curve evaluates it, in time since the first key:
// (a, b, c, d) with value ((a h + b) h + c) h + d.
void HermiteSegment(const Keyframe& left, const Keyframe& right, float out[4]);

// A curve of at most three keys spanning 0..1 as two cubic segments; the scale is multiplied in.
struct TwoSegmentCubicCurve
{
    float segments[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    float split = 1.0f;
    float splitIntegral = 0.0f; // doubly integrated form only

    static bool IsValid(const AnimationCurve& curve);
    bool Build(const AnimationCurve& curve, float scale);
    void Integrate();
    void DoubleIntegrate();

    float Evaluate(float t) const
    {
        const float* s = t > split ? segments[1] : segments[0];
        const float h = t > split ? t - split : t;
        return ((s[0] * h + s[1]) * h + s[2]) * h + s[3];
    }
    float EvaluateIntegral(float t) const;
    float EvaluateDoubleIntegral(float t) const;
    ValueRange GetIntegralRange() const;
    ValueRange GetDoubleIntegralRange() const;
};

// Up to eight cubic segments with running integral constants; built on demand.
struct PiecewiseCubicCurve
{
    enum { kMaxSegments = 8 };
    float segments[kMaxSegments][4] = {};
    float integralAtStart[kMaxSegments] = {};
    float doubleIntegralAtStart[kMaxSegments] = {};
    float endTimes[kMaxSegments] = {};
    int32_t count = 1;

    static bool IsValid(const AnimationCurve& curve);
    bool Build(const AnimationCurve& curve, float scale);
    void Integrate();
    void DoubleIntegrate();

    float EvaluateIntegral(float t) const;
    float EvaluateDoubleIntegral(float t) const;
    ValueRange GetIntegralRange() const;
    ValueRange GetDoubleIntegralRange() const;

private:
    void FillIntegralTable();
    int FindSegment(float t, float& h) const;
};

// The curve becomes two flat keys of the value and the form is rebuilt from it.
void SetConstantCurve(AnimationCurve& curve, TwoSegmentCubicCurve& form, float value);

// [SECTION] MinMaxCurve

enum MinMaxCurveMode : int16_t
{
    kMinMaxScalar = 0,
    kMinMaxCurve = 1,
    kMinMaxRandomBetweenCurves = 2,
    kMinMaxRandomBetweenScalars = 3,
};

class MinMaxCurve
{
public:
    MinMaxCurve();
    MinMaxCurve(const MinMaxCurve&) = default;
    MinMaxCurve& operator=(const MinMaxCurve&) = default;

    // Value at normalised time t with random weight r; the mode tests keep this order.
    float Evaluate(float t, float r) const
    {
        if (mode == kMinMaxRandomBetweenScalars)
            return (1.0f - r) * (FirstKeyValue(minCurve) * scalar) + r * (scalar * FirstKeyValue(maxCurve));
        if (mode == kMinMaxScalar)
            return scalar;
        if (isOptimized)
            return (1.0f - r) * minForm.Evaluate(t) + r * maxForm.Evaluate(t);
        return EvaluateSlow(t, r);
    }
    float EvaluateSlow(float t, float r) const;

    // Rebuilds both fast forms; call after any change of scalar, mode or keys.
    bool BuildOptimized();
    void BuildPiecewise(PiecewiseCubicCurve out[2]) const;
    bool SupportsPiecewise() const;
    // Closed-form evaluation (for the procedural simulation) is possible.
    bool SupportsProcedural() const { return isOptimized || SupportsPiecewise(); }

    // The two forms (max, min) turned in place into their first or second integrals.
    static void IntegrateOptimized(TwoSegmentCubicCurve forms[2]);
    static void DoubleIntegrateOptimized(TwoSegmentCubicCurve forms[2]);
    static void IntegratePiecewise(PiecewiseCubicCurve forms[2]);
    static void DoubleIntegratePiecewise(PiecewiseCubicCurve forms[2]);

    ValueRange GetValueRange() const;
    ValueRange GetIntegralRange() const;
    ValueRange GetDoubleIntegralRange() const;

    // Constant mode with the given value; forms rebuilt.
    void SetScalar(float value)
    {
        scalar = value;
        mode = kMinMaxScalar;
        BuildOptimized();
    }
    void SetRandomBetweenScalars(float low, float high);
    void SetCurve(const AnimationCurve& curve, float multiplier);

    static const char* GetTypeString() { return "MinMaxCurve"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(scalar, "scalar");
        transfer.Transfer(maxCurve, "maxCurve");
        transfer.Transfer(minCurve, "minCurve");
        int16_t state = mode;
        transfer.Transfer(state, "minMaxState");
        transfer.Align();
        if (transfer.IsReading())
        {
            // Unknown modes from a file act as a constant.
            mode = (state >= kMinMaxScalar && state <= kMinMaxRandomBetweenScalars) ? MinMaxCurveMode(state) : kMinMaxScalar;
            BuildOptimized();
        }
    }

    TwoSegmentCubicCurve maxForm;
    TwoSegmentCubicCurve minForm;
    float scalar = 1.0f;
    MinMaxCurveMode mode = kMinMaxScalar;
    bool isOptimized = false;
    AnimationCurve maxCurve;
    AnimationCurve minCurve;

private:
    static float FirstKeyValue(const AnimationCurve& c) { return c.GetKeyCount() > 0 ? c.GetKey(0).value : 0.0f; }
};

// [SECTION] Colours

// Packed colours: r in bits 0-7 ... a in bits 24-31. f is 0..256.
inline uint32_t PackedColorLerp(uint32_t a, uint32_t b, uint32_t f)
{
    const uint32_t lo = (a & 0x00FF00FFu) + ((((b & 0x00FF00FFu) - (a & 0x00FF00FFu)) * f) >> 8);
    const uint32_t hi = (a & 0xFF00FF00u) + f * (((b >> 8) & 0x00FF00FFu) - ((a >> 8) & 0x00FF00FFu));
    return (lo & 0x00FF00FFu) | (hi & 0xFF00FF00u);
}
// Each channel v' = (v x (g + 1)) >> 8: white leaves v unchanged.
inline uint32_t PackedColorMultiply(uint32_t v, uint32_t g)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const uint32_t c = (v >> shift) & 0xFFu, k = (g >> shift) & 0xFFu;
        out |= ((c * (k + 1u)) >> 8) << shift;
    }
    return out;
}
inline uint32_t GradientTime16(float t)
{
    if (t > 1.0f)
        return 65535u;
    return uint32_t(int32_t((t > 0.0f ? t : 0.0f) * 65535.0f + 0.5f));
}
// Direct evaluation of a gradient (start colours, script queries).
uint32_t EvaluateGradient16(const Gradient& gradient, uint32_t t16);
// Evaluation of its merged fixed-point form (per-particle loops).
uint32_t EvaluateFastGradient(const GradientFastTable& table, uint32_t t16);

enum MinMaxGradientMode : int16_t
{
    kGradientColor = 0,
    kGradientGradient = 1,
    kGradientRandomBetweenColors = 2,
    kGradientRandomBetweenGradients = 3,
};

// The stored forms of a colour ("ColorRGBA": one word whose bytes are r, g, b, a in every byte
// order) and of a gradient ("GradientNEW"), for the particle records.
struct StoredColor32
{
    Color32& color;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        uint32_t rgba;
        std::memcpy(&rgba, &color, 4);
        bool swapped = false;
        if constexpr (requires { TransferFunction::IsSwapping(); })
            swapped = TransferFunction::IsSwapping();
        else if constexpr (TransferFunction::IsSafeReading())
            swapped = (transfer.GetFlags() & 0x200) != 0; // byte-swapped file
        // A swapping stream swaps the word; swap it before and after so the bytes stay r, g, b, a.
        if (swapped && !transfer.IsReading())
            rgba = __builtin_bswap32(rgba);
        transfer.Transfer(rgba, "rgba");
        if (transfer.IsReading())
        {
            if (swapped)
                rgba = __builtin_bswap32(rgba);
            color = Color32::FromPacked(rgba); // r is the lowest byte, as in the file
        }
    }
};

struct StoredGradient
{
    Gradient& gradient;
    static const char* GetTypeString() { return "GradientNEW"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        static const char* const kKeys[8] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
        static const char* const kColorTimes[8] = {"ctime0", "ctime1", "ctime2", "ctime3", "ctime4", "ctime5", "ctime6", "ctime7"};
        static const char* const kAlphaTimes[8] = {"atime0", "atime1", "atime2", "atime3", "atime4", "atime5", "atime6", "atime7"};
        Gradient& g = gradient;
        for (int i = 0; i < Gradient::kMaxNumKeys; ++i)
        {
            StoredColor32 key{g.m_Keys[i]};
            transfer.Transfer(key, kKeys[i], 1);
        }
        for (int i = 0; i < Gradient::kMaxNumKeys; ++i)
            transfer.Transfer(g.m_ColorTimes[i], kColorTimes[i], 1);
        for (int i = 0; i < Gradient::kMaxNumKeys; ++i)
            transfer.Transfer(g.m_AlphaTimes[i], kAlphaTimes[i], 1);
        transfer.Transfer(g.m_NumColorKeys, "m_NumColorKeys", 1);
        transfer.Transfer(g.m_NumAlphaKeys, "m_NumAlphaKeys", 1);
        transfer.Align();
        if (transfer.IsReading())
            g.ValidateKeyCounts();
    }
};

struct MinMaxGradient
{
    Gradient maxGradient;
    Gradient minGradient;
    Color32 minColor = Color32(255, 255, 255, 255);
    Color32 maxColor = Color32(255, 255, 255, 255);
    int16_t mode = kGradientColor;

    // Colour at time t with the 8-bit weight w, by the direct gradient form.
    uint32_t Evaluate(uint32_t w, float t) const;

    // The forms one update call evaluates; `max` always, `min` in RandomBetweenGradients.
    struct Fast
    {
        GradientFastTable max;
        GradientFastTable min;
    };
    void BuildFastGradients(Fast& out) const;
    uint32_t EvaluateFast(const Fast& fast, uint32_t w, float t) const;
    // The RandomBetweenGradients value: min and max at t mixed by w, from the gradients or from
    // their fast forms.
    static uint32_t MixGradients(const Gradient& min, const Gradient& max, uint32_t w, float t);
    static uint32_t MixFastGradients(const GradientFastTable& min, const GradientFastTable& max, uint32_t w, float t);

    static const char* GetTypeString() { return "MinMaxGradient"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        StoredGradient maxStored{maxGradient}, minStored{minGradient};
        transfer.Transfer(maxStored, "maxGradient");
        transfer.Transfer(minStored, "minGradient");
        StoredColor32 minStoredColor{minColor}, maxStoredColor{maxColor};
        transfer.Transfer(minStoredColor, "minColor");
        transfer.Transfer(maxStoredColor, "maxColor");
        transfer.Transfer(mode, "minMaxState");
        transfer.Align();
    }
};

// [SECTION] Helpers

// The matrix that carries a module-space vector into simulation space, when one is needed:
// world-space module values in a local simulation (world to local), or local values in a world
// simulation (local to world).
bool SelectSpaceMatrix(Matrix4x4f& out, bool simulatesInWorld, bool moduleInWorldSpace, const Matrix4x4f& localToWorld,
                       const Matrix4x4f& worldToLocal);
bool SelectSpaceMatrixPair(Matrix4x4f& first, Matrix4x4f& second, bool simulatesInWorld, bool moduleInWorldSpace,
                           const Matrix4x4f& localToWorld, const Matrix4x4f& worldToLocal);
// (scale, offset) with value x scale + offset mapping min to 0 and max to 1.
inline void MakeRangeRemap(float min, float max, float& scale, float& offset)
{
    scale = 1.0f / (max - min);
    offset = -min / (max - min);
}
