/*
 * Implements a world text and a UI text that share one pattern: a setter compares the new value
 * with the held one, returns if they are equal, and otherwise stores it and raises m_Version. The
 * UI text also marks what has to be redone: everything for a font, the material alone for a
 * material, the vertices alone for gradient and shine. Its mesh comes from the base Text, and
 * gradient and shine are then multiplied into the vertex colours. The registration at the end
 * makes the types known to the managed runtime.
 */
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

#include <algorithm>
#include <cmath>

#include "Managed/ZavelEngine.UI/Graphics/VertexHelper.h"
#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Managed/ZavelEngine/Text/TextRendering.h"
#include "Platform/Vantix/VantixInternalCalls.h"

namespace TextKit
{
namespace
{
// The engine's built-in dynamic font, or null when the built-in resources have none.
Vantix::Ref<ZavelEngine::Font> DefaultFont()
{
    return ZavelEngine::Wrap<ZavelEngine::Font>(VANTIX_ICALL(RtObject * (*)(), "ZavelEngine.Font::GetDefault()")());
}

// Returns whether the text changed. Null is taken as the empty string, so m_Text is not null after
// a set. Before the first set it may be null, and the null test then lets even an empty text count
// as a change.
bool Assign(KitText& self, Vantix::StringRef value)
{
    Vantix::StringRef text = value.Get() != nullptr ? value : System::String::Empty();
    if (self.m_Text.Get() != nullptr && System::String::Equals(text.Get(), self.m_Text.Get()))
        return false;
    self.m_Text = text;
    ++self.m_Version;
    return true;
}
} // namespace

Vantix::StringRef KitText::get_text() const
{
    return m_Text.Get() != nullptr ? m_Text : System::String::Empty();
}

void KitText::SetText(Vantix::StringRef value)
{
    Assign(*this, value);
}

KitUiText::KitUiText()
{
    // A kit text fits its rectangle: the content gives it no size of its own.
    Vantix::Ref<ZavelEngine::UI::FontSettings> font = GetFontSettings();
    // Best fit picks a size between m_MinSize and m_MaxSize, so both limits have to be set along
    // with the flag.
    font->m_FontSize = 36;
    font->m_BestFit = true;
    font->m_MinSize = 8;
    font->m_MaxSize = 72;
    font->m_Alignment = 4; // middle centre
    font->m_RichText = false;
}

Vantix::StringRef KitUiText::get_text() const
{
    return m_Text.Get() != nullptr ? m_Text : System::String::Empty();
}

// Same rule as Assign, but storing the text is left to the base setter. An equal text returns
// before the base is reached, so it causes no rebuild.
void KitUiText::SetTextImpl(Vantix::StringRef value)
{
    Vantix::StringRef text = value.Get() != nullptr ? value : System::String::Empty();
    if (m_Text.Get() != nullptr && System::String::Equals(text.Get(), m_Text.Get()))
        return;
    ++m_Version;
    Text::SetTextImpl(text);
}

void KitUiText::OnEnableImpl()
{
    // The font is looked up here, on the main thread: the constructor also runs on the loading
    // thread, where no asset may be loaded.
    if (!ZavelEngine::Object::OperatorBool(GetFont()))
        GetFontSettings()->m_Font = DefaultFont();
    Text::OnEnableImpl();
}

// Compares by reference, not by content. The font's material may change along with the glyphs,
// hence SetAllDirty rather than a narrower mark.
void KitUiText::set_font(Vantix::Ref<KitFontAsset> value)
{
    if (value.Get() == m_Font.Get())
        return;
    m_Font = value;
    ++m_Version;
    SetAllDirty();
}

Vantix::Ref<ZavelEngine::Material> KitUiText::get_fontSharedMaterial() const
{
    // The early return covers two cases: a material was set, or there is neither material nor font
    // and the result is null.
    if (m_SharedMaterial.Get() != nullptr || m_Font.Get() == nullptr)
        return m_SharedMaterial;
    return m_Font->material;
}

// Setting null drops the override, and the getter falls back to the font's own material.
void KitUiText::set_fontSharedMaterial(Vantix::Ref<ZavelEngine::Material> value)
{
    if (value.Get() == m_SharedMaterial.Get())
        return;
    m_SharedMaterial = value;
    ++m_Version;
    MarkMaterialDirty();
}

namespace
{
ZavelEngine::Color32 Tinted(ZavelEngine::Color32 c, const ZavelEngine::Color& by)
{
    // Adding 0.5 before the cut to an integer rounds to nearest: 201 at 0.5 gives 101. The clamp
    // keeps factors above 1 from wrapping round: 200 at 2 gives 255, not 144.
    auto scale = [](uint8_t v, float f) { return uint8_t(std::clamp(float(v) * f + 0.5f, 0.0f, 255.0f)); };
    return ZavelEngine::Color32(scale(c.r, by.r), scale(c.g, by.g), scale(c.b, by.b), scale(c.a, by.a));
}
} // namespace

void KitUiText::OnPopulateMeshImpl(Vantix::Ref<ZavelEngine::UI::VertexHelper> vh)
{
    // The base lays the glyphs out first; what follows only recolours its vertices. A white
    // gradient without shine would change no colour, so that case leaves early.
    Text::OnPopulateMeshImpl(vh);
    const KitColorGradient white;
    const bool gradient = !(m_ColorGradient == white);
    if (!gradient && !m_Shining)
        return;
    // Each glyph is one quad of four vertices: its corners take the gradient's corners.
    const int32_t count = vh->GetVertexCount() & ~3;
    ZavelEngine::UIVertex quad[4];
    // The shine's band spans a fifth of the text on each side of its centre, which travels from
    // just before the text's left edge to just past its right edge.
    float textMin = 0, textMax = 0;
    for (int32_t i = 0; m_Shining && i < count; ++i)
    {
        vh->ReadVertex(quad[0], i);
        textMin = i == 0 ? quad[0].position.x : std::min(textMin, quad[0].position.x);
        textMax = i == 0 ? quad[0].position.x : std::max(textMax, quad[0].position.x);
    }
    // For a text from x 0 to 100, halfBand is 20. Offset 0 puts the centre at -20, -0.5 at 50 and
    // -1 at 120, so at both ends the band only touches the text's edge.
    const float halfBand = (textMax - textMin) * 0.2f;
    const float centre = textMin - halfBand + (-m_ShineOffset.x) * (textMax - textMin + 2.0f * halfBand);
    for (int32_t first = 0; first < count; first += 4)
    {
        float minX = 0, maxX = 0, minY = 0, maxY = 0;
        for (int32_t k = 0; k < 4; ++k)
        {
            vh->ReadVertex(quad[k], first + k);
            const ZavelEngine::Vector3 p = quad[k].position;
            minX = k == 0 ? p.x : std::min(minX, p.x);
            maxX = k == 0 ? p.x : std::max(maxX, p.x);
            minY = k == 0 ? p.y : std::min(minY, p.y);
            maxY = k == 0 ? p.y : std::max(maxY, p.y);
        }
        for (int32_t k = 0; k < 4; ++k)
        {
            if (gradient)
            {
                // Corners are told apart by position against the quad's middle, not by vertex
                // index, so the order in which the base emits them does not matter.
                const bool right = quad[k].position.x > (minX + maxX) * 0.5f;
                const bool top = quad[k].position.y > (minY + maxY) * 0.5f;
                const ZavelEngine::Color& corner = top ? (right ? m_ColorGradient.topRight : m_ColorGradient.topLeft)
                                                       : (right ? m_ColorGradient.bottomRight : m_ColorGradient.bottomLeft);
                quad[k].color = Tinted(quad[k].color, corner);
            }
            // A text of no width has a halfBand of zero, and this test keeps it out of the
            // division. Without shine both extents stay zero as well.
            if (m_Shining && halfBand > 0.0f)
            {
                // lit is 1 at the centre and falls to 0 at the band's edge. Halfway out it is 0.5,
                // which cuts blue to 0.7 and turns white yellowish.
                const float lit = std::max(0.0f, 1.0f - std::fabs(quad[k].position.x - centre) / halfBand);
                quad[k].color = Tinted(quad[k].color, ZavelEngine::Color(1.0f, 1.0f, 1.0f - 0.6f * lit, 1.0f));
            }
            vh->WriteVertex(quad[k], first + k);
        }
    }
}

void KitUiText::set_shineOffset(ZavelEngine::Vector2 value)
{
    if (value.x == m_ShineOffset.x && value.y == m_ShineOffset.y)
        return;
    m_ShineOffset = value;
    ++m_Version;
    // The offset only affects vertex colours, so the material is left alone.
    MarkVerticesDirty();
}

void KitUiText::set_shining(bool value)
{
    if (value == m_Shining)
        return;
    m_Shining = value;
    ++m_Version;
    MarkVerticesDirty();
}

void KitUiText::set_colorGradient(KitColorGradient value)
{
    if (value == m_ColorGradient)
        return;
    m_ColorGradient = value;
    ++m_Version;
    MarkVerticesDirty();
}
} // namespace TextKit

VANTIX_DEFINE(TextKit::KitText, ZavelEngine::CodeBehaviour, "TextKit.dll", "TextKit", "KitText", Vantix::kTypePublic) { VANTIX_METHOD(SetText); }
VANTIX_DEFINE(TextKit::KitUiText, ZavelEngine::UI::Drawing::Text, "TextKit.dll", "TextKit", "KitUiText", Vantix::kTypePublic)
{
    VANTIX_PROPERTY(font);
    VANTIX_PROPERTY(fontSharedMaterial);
    VANTIX_PROPERTY(colorGradient);
    VANTIX_PROPERTY(shineOffset);
    VANTIX_PROPERTY(shining);
}
VANTIX_DEFINE(TextKit::KitFontAsset, ZavelEngine::ScriptableObject, "TextKit.dll", "TextKit", "KitFontAsset", Vantix::kTypePublic) {}
VANTIX_DEFINE_STRUCT(TextKit::KitColorGradient, "TextKit.dll", "TextKit", "KitColorGradient") {}

void RegisterTextKitClasses()
{
    Vantix::RegisterManagedClass<TextKit::KitText>();
    Vantix::RegisterManagedClass<TextKit::KitUiText>();
    Vantix::RegisterManagedClass<TextKit::KitFontAsset>();
    Vantix::RegisterManagedClass<TextKit::KitColorGradient>();
}
