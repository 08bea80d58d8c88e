// The text component kit's two text components: one in the world, one on a UI canvas (a UI
// graphic, tinted and placed like the others). Setting the text they already show does nothing
// (no rebuild).
#pragma once

#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace TextKit
{
// A font of the kit: its glyph atlas is drawn with the font's own material unless a text sets
// another one.
struct KitFontAsset : ZavelEngine::ScriptableObject
{
    VANTIX_OBJECT(KitFontAsset);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Material>, material);
};

// The four corner colours of a text's vertex gradient.
struct KitColorGradient
{
    VANTIX_STRUCT(KitColorGradient);
    VANTIX_FIELD(ZavelEngine::Color, topLeft) = ZavelEngine::Color(1, 1, 1, 1);
    VANTIX_FIELD(ZavelEngine::Color, topRight) = ZavelEngine::Color(1, 1, 1, 1);
    VANTIX_FIELD(ZavelEngine::Color, bottomLeft) = ZavelEngine::Color(1, 1, 1, 1);
    VANTIX_FIELD(ZavelEngine::Color, bottomRight) = ZavelEngine::Color(1, 1, 1, 1);
    KitColorGradient() = default;
    KitColorGradient(ZavelEngine::Color tl, ZavelEngine::Color tr, ZavelEngine::Color bl, ZavelEngine::Color br)
        : topLeft(tl), topRight(tr), bottomLeft(bl), bottomRight(br)
    {
    }
    bool operator==(const KitColorGradient& o) const
    {
        return topLeft == o.topLeft && topRight == o.topRight && bottomLeft == o.bottomLeft && bottomRight == o.bottomRight;
    }
};

struct KitText : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(KitText);
    VANTIX_FIELD(Vantix::StringRef, m_Text, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_Version, Vantix::kFieldPrivate) = 0;
    Vantix::StringRef get_text() const;
    void SetText(Vantix::StringRef value);
    // Counts the changes that reached the component (a rebuild each).
    int32_t GetVersion() const { return m_Version; }
};

// Lays out and draws its glyphs through the UI text (the engine's text generator); without a
// font of its own it draws in the built-in font, sized to fit its rectangle.
struct KitUiText : ZavelEngine::UI::Drawing::Text
{
    VANTIX_OBJECT(KitUiText);
    VANTIX_FIELD(int32_t, m_Version, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(Vantix::Ref<KitFontAsset>, m_Font, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Material>, m_SharedMaterial, Vantix::kFieldPrivate);
    VANTIX_FIELD(KitColorGradient, m_ColorGradient, Vantix::kFieldPrivate);
    VANTIX_FIELD(ZavelEngine::Vector2, m_ShineOffset, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, m_Shining, Vantix::kFieldPrivate) = false;
    KitUiText();
    Vantix::StringRef get_text() const;
    VANTIX_OVERRIDE(void, SetText, (Vantix::StringRef value));
    VANTIX_OVERRIDE(void, OnEnable, ());
    // The glyphs of each character take the four corners of the gradient.
    VANTIX_OVERRIDE(void, OnPopulateMesh, (Vantix::Ref<ZavelEngine::UI::VertexHelper> vh));
    int32_t GetVersion() const { return m_Version; }
    // Changing the font, the material or the gradient rebuilds the text like a new text does.
    Vantix::Ref<KitFontAsset> get_font() const { return m_Font; }
    void set_font(Vantix::Ref<KitFontAsset> value);
    // The text's material; the font's own while none was set.
    Vantix::Ref<ZavelEngine::Material> get_fontSharedMaterial() const;
    void set_fontSharedMaterial(Vantix::Ref<ZavelEngine::Material> value);
    KitColorGradient get_colorGradient() const { return m_ColorGradient; }
    void set_colorGradient(KitColorGradient value);
    // A light band sweeping over the whole text, drawn while shining: the offset's x moves it
    // from the text's left (0) to its right (-1), beyond which it is out of sight; y is kept for
    // the caller. A change redraws the text like a new text.
    ZavelEngine::Vector2 get_shineOffset() const { return m_ShineOffset; }
    void set_shineOffset(ZavelEngine::Vector2 value);
    bool get_shining() const { return m_Shining; }
    void set_shining(bool value);
};
} // namespace TextKit

void RegisterTextKitClasses();
