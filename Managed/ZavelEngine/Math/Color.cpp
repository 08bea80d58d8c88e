/*
 * Holds the parts of the colour, layer, hash and gradient types that need the runtime or the
 * engine. Colour conversion, boxed comparison and text are worked out from the value's own fields,
 * with the gamma curves left to Mathf. Layer lookup and hash text are single internal calls, while
 * a gradient is tied to the engine from Init in its constructor to Cleanup in its finalizer.
 */
#include "Managed/ZavelEngine/Math/Color.h"

#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Platform/Vantix/VantixString.h"

using namespace Vantix;

namespace ZavelEngine
{
Color Color::GetLinear() const
{
    return Color(Mathf::GammaToLinearSpace(r), Mathf::GammaToLinearSpace(g), Mathf::GammaToLinearSpace(b), a);
}
Color Color::GetGamma() const
{
    return Color(Mathf::LinearToGammaSpace(r), Mathf::LinearToGammaSpace(g), Mathf::LinearToGammaSpace(b), a);
}

namespace
{
// Clamp01, times 255 in single precision, truncated toward zero; NaN survives the clamp and
// gives 0.
uint8_t ChannelToByte(float c) { return static_cast<uint8_t>(TruncateToInt32(Mathf::Clamp01(c) * 255.0f) & 0xFF); }
} // namespace

// Truncation means 0.5 becomes 127 (from 127.5), and ToColor then gives about 0.498, so a round
// trip can lose a little. Values outside 0 to 1 saturate: 1.5 gives 255 and -0.2 gives 0.
Color32 Color::ToColor32() const { return Color32(ChannelToByte(r), ChannelToByte(g), ChannelToByte(b), ChannelToByte(a)); }

bool Color::EqualsObject(Ref<System::Object> other) const
{
    RtObject* raw = reinterpret_cast<RtObject*>(other.Get());
    // The null test must come first because klass is read from the object. The class must match
    // exactly, so a boxed Color32 is unequal even when it shows the same colour.
    if (raw == nullptr || raw->klass != ClassOf<Color>())
        return false;
    // Compares channel by channel with FloatEquals, not with the Vector4 comparison behind
    // operator==.
    return EqualsValue(*static_cast<const Color*>(UnboxRaw(raw)));
}

// Three decimals are for display: channels that differ by less than that can print alike.
std::string Color::ToString() const { return Format("RGBA({0:F3}, {1:F3}, {2:F3}, {3:F3})", r, g, b, a)->ToUTF8(); }
std::string Color32::ToString() const { return Format("RGBA({0}, {1}, {2}, {3})", r, g, b, a)->ToUTF8(); }

int32_t LayerMask::NameToLayer(Ref<System::String> layerName)
{
    return VANTIX_ICALL(int32_t (*)(System::String*), "ZavelEngine.LayerMask::NameToLayer(System.String)")(layerName.Get());
}

Ref<System::String> Hash128::ToManagedString() const
{
    return Ref<System::String>(VANTIX_ICALL(System::String * (*)(uint32_t, uint32_t, uint32_t, uint32_t),
                                            "ZavelEngine.Hash128::Internal_Hash128ToString(System.UInt32,System.UInt32,System.UInt32,System.UInt32)")(
        m_u32_0, m_u32_1, m_u32_2, m_u32_3));
}
std::string Hash128::ToString() const
{
    Ref<System::String> s = ToManagedString();
    // A null string from the engine becomes an empty std::string instead of being dereferenced.
    return s == nullptr ? std::string() : s->ToUTF8();
}

Gradient::Gradient() { VANTIX_ICALL(void (*)(Gradient*), "ZavelEngine.Gradient::Init()")(this); }
Ref<Gradient> Gradient::New() { return Vantix::New<Gradient>(); }

// Counterpart of Init in the constructor; it does not reset m_Ptr itself.
void Gradient::Finalize()
{
    // The base finalizer has nothing to run; an exception from Cleanup travels on after it.
    VANTIX_ICALL(void (*)(Gradient*), "ZavelEngine.Gradient::Cleanup()")(this);
}
} // namespace ZavelEngine

VANTIX_DEFINE_STRUCT(ZavelEngine::Color, "ZavelEngine.dll", "ZavelEngine", "Color")
{
    VANTIX_METHOD(Lerp);
}
VANTIX_DEFINE_STRUCT(ZavelEngine::Color32, "ZavelEngine.dll", "ZavelEngine", "Color32")
{
}
VANTIX_DEFINE_STRUCT(ZavelEngine::LayerMask, "ZavelEngine.dll", "ZavelEngine", "LayerMask")
{
    VANTIX_METHOD(NameToLayer);
}
VANTIX_DEFINE_STRUCT(ZavelEngine::Hash128, "ZavelEngine.dll", "ZavelEngine", "Hash128") {}
VANTIX_DEFINE(ZavelEngine::Gradient, System::Object, "ZavelEngine.dll", "ZavelEngine", "Gradient", kTypePublic | kTypeSealed) {}
