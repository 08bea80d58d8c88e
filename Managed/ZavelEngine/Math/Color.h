// ZavelEngine.Color (four floats, not clamped), Color32 (four bytes, r the low byte of the word),
// LayerMask, Hash128 and the managed handle ZavelEngine.Gradient.
#pragma once

#include "Managed/ZavelEngine/Math/Vector.h"

namespace ZavelEngine
{
struct Color32;

struct Color
{
    VANTIX_STRUCT(Color);
    VANTIX_FIELD(float, r) = 0;
    VANTIX_FIELD(float, g) = 0;
    VANTIX_FIELD(float, b) = 0;
    VANTIX_FIELD(float, a) = 0;

    constexpr Color() = default;
    constexpr Color(float nr, float ng, float nb, float na) : r(nr), g(ng), b(nb), a(na) {}
    // The three-channel constructor (..ctorRGB): opaque.
    constexpr Color(float nr, float ng, float nb) : r(nr), g(ng), b(nb), a(1.0f) {}

    static constexpr Color GetRed() { return Color(1, 0, 0, 1); }
    static constexpr Color GetGreen() { return Color(0, 1, 0, 1); }
    static constexpr Color GetBlue() { return Color(0, 0, 1, 1); }
    static constexpr Color GetWhite() { return Color(1, 1, 1, 1); }
    static constexpr Color GetBlack() { return Color(0, 0, 0, 1); }
    static constexpr Color GetYellow() { return Color(1, 0.92156863f, 0.015686275f, 1); }
    static constexpr Color GetCyan() { return Color(0, 1, 1, 1); }
    static constexpr Color GetGray() { return Color(0.5f, 0.5f, 0.5f, 1); }
    static constexpr Color GetClear() { return Color(0, 0, 0, 0); }

    static Color Lerp(Color x, Color y, float t)
    {
        t = Mathf::Clamp01(t);
        return Color(x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t);
    }
    float GetGrayscale() const { return (0.299f * r + 0.587f * g) + 0.114f * b; }
    // Colour-space conversions of r, g and b through the engine (internal calls); alpha unchanged.
    Color GetLinear() const;
    Color GetGamma() const;
    float GetMaxColorComponent() const { return Mathf::MaxFloat(Mathf::MaxFloat(r, g), b); }

    static Color Multiply(Color x, Color y) { return Color(x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a); }
    // Scales all four channels, alpha included.
    static Color MultiplyScalar(Color c, float f) { return Color(c.r * f, c.g * f, c.b * f, c.a * f); }
    static bool IsEqual(Color x, Color y) { return Vector4::IsEqual(x.ToVector4(), y.ToVector4()); }
    static bool NotEquals(Color x, Color y) { return !IsEqual(x, y); }
    constexpr Vector4 ToVector4() const { return Vector4(r, g, b, a); }
    static constexpr Color FromVector4(Vector4 v) { return Color(v.x, v.y, v.z, v.w); }
    Color32 ToColor32() const;

    bool EqualsValue(Color o) const { return FloatEquals(r, o.r) && FloatEquals(g, o.g) && FloatEquals(b, o.b) && FloatEquals(a, o.a); }
    bool EqualsObject(Vantix::Ref<System::Object> other) const;
    int32_t GetHashCode() const { return ToVector4().GetHashCode(); }
    std::string ToString() const;
};
static_assert(sizeof(Color) == 16, "shared with the engine's colour");

struct Color32
{
    VANTIX_STRUCT(Color32);
    VANTIX_FIELD(uint8_t, r) = 0;
    VANTIX_FIELD(uint8_t, g) = 0;
    VANTIX_FIELD(uint8_t, b) = 0;
    VANTIX_FIELD(uint8_t, a) = 0;

    constexpr Color32() = default;
    constexpr Color32(uint8_t nr, uint8_t ng, uint8_t nb, uint8_t na) : r(nr), g(ng), b(nb), a(na) {}

    Color ToColor() const { return Color(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }
    bool EqualsValue(Color32 o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    int32_t GetHashCode() const { return static_cast<int32_t>(r | (g << 8) | (b << 16) | (static_cast<uint32_t>(a) << 24)); }
    std::string ToString() const;
};
static_assert(sizeof(Color32) == 4, "one 32-bit word, r the low byte");

inline Color operator*(Color x, Color y) { return Color::Multiply(x, y); }
inline Color operator*(Color c, float f) { return Color::MultiplyScalar(c, f); }
inline bool operator==(Color x, Color y) { return Color::IsEqual(x, y); }
inline bool operator!=(Color x, Color y) { return Color::NotEquals(x, y); }

// Bit n selects layer n.
struct LayerMask
{
    VANTIX_STRUCT(LayerMask);
    VANTIX_FIELD(int32_t, m_Mask) = 0;

    int32_t GetValue() const { return m_Mask; }
    int32_t ToInt() const { return m_Mask; }
    static LayerMask FromInt(int32_t mask)
    {
        LayerMask m;
        m.m_Mask = mask;
        return m;
    }
    // The layer number of a layer name, -1 when no layer has it (internal call).
    static int32_t NameToLayer(Vantix::Ref<System::String> layerName);
};

struct Hash128
{
    VANTIX_STRUCT(Hash128);
    VANTIX_FIELD(uint32_t, m_u32_0) = 0;
    VANTIX_FIELD(uint32_t, m_u32_1) = 0;
    VANTIX_FIELD(uint32_t, m_u32_2) = 0;
    VANTIX_FIELD(uint32_t, m_u32_3) = 0;

    constexpr Hash128() = default;
    constexpr Hash128(uint32_t u0, uint32_t u1, uint32_t u2, uint32_t u3) : m_u32_0(u0), m_u32_1(u1), m_u32_2(u2), m_u32_3(u3) {}
    // 32 lowercase hex digits, the sixteen bytes in memory order (internal call).
    Vantix::Ref<System::String> ToManagedString() const;
    std::string ToString() const;
};

// A handle to a native colour gradient, created by the constructor (also the one the serializer
// runs before copying a stored gradient in) and released once by the finalizer (on the main
// thread, where the runtime runs finalizers).
struct Gradient : System::Object
{
    VANTIX_OBJECT(Gradient);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr;

    Gradient();

    static Vantix::Ref<Gradient> New();
    void Finalize();
};
} // namespace ZavelEngine

ZAVEL_MANAGED_VALUE_EQUALITY(::ZavelEngine::Color);
ZAVEL_MANAGED_VALUE_EQUALITY(::ZavelEngine::Color32);
