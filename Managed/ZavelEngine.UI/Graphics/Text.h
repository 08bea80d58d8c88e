// Text: a string drawn in an engine font. The engine's text generator lays it out; the text
// copies the glyph quads, scaled to canvas units and pixel-snapped, into the vertex helper. The
// font texture registry regenerates the texts of a font whose glyph texture the engine rebuilt.
#pragma once

#include "Managed/ZavelEngine.UI/Layout/LayoutProtocol.h"
#include "Managed/ZavelEngine.UI/Masking/Masking.h"
#include "Managed/ZavelEngine/Core/SerializationCallbacks.h"
#include "Managed/ZavelEngine/Text/TextRendering.h"

namespace ZavelEngine::UI
{
inline namespace Drawing
{
// The font settings of one text.
struct FontSettings : System::Object
{
    VANTIX_OBJECT(FontSettings);
    // Takes part in serialization for the load side: OnAfterDeserialize brings the three sizes
    // into range.
    VANTIX_IMPLEMENTS(ISerializationCallbackReceiver);
    VANTIX_FIELD(Ref<Font>, m_Font, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(), Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("font"));
    // The zero initial values are not usable defaults. CreateDefault fills in the working ones,
    // such as size 14 and line spacing 1.
    VANTIX_FIELD(int32_t, m_FontSize, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("fontSize")) = 0;
    VANTIX_FIELD(int32_t, m_FontStyle, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("fontStyle")) = 0;
    VANTIX_FIELD(bool, m_BestFit, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = false;
    // After a load, 0 <= m_MinSize <= m_FontSize <= m_MaxSize <= kMaxFontSize holds. The setters
    // in Text store what they are given and do not clamp.
    VANTIX_FIELD(int32_t, m_MinSize, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = 0;
    VANTIX_FIELD(int32_t, m_MaxSize, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = 0;
    // Runs from 0 to 8, row by row from the top left; AnchorPivotFor turns it into a pivot and
    // maps other values to (0, 0).
    VANTIX_FIELD(int32_t, m_Alignment, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("alignment")) = 0;
    VANTIX_FIELD(bool, m_AlignByGeometry, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = false;
    VANTIX_FIELD(bool, m_RichText, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("richText")) = false;
    VANTIX_FIELD(int32_t, m_HorizontalOverflow, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = 0;
    VANTIX_FIELD(int32_t, m_VerticalOverflow, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = 0;
    VANTIX_FIELD(float, m_LineSpacing, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = 0;

    // Upper bound used when loaded sizes are clamped.
    static constexpr int32_t kMaxFontSize = 300;
    static Ref<FontSettings> CreateDefault();
    void OnBeforeSerialize() {}
    void OnAfterDeserialize();
};

// Holds the string and its settings, and acts both as a drawn graphic and as a source of layout
// sizes. The drawing side fills a vertex helper, the layout side only measures, and each has its
// own generator.
struct Text : MaskedGraphic
{
    VANTIX_OBJECT(Text);
    VANTIX_IMPLEMENTS(ILayoutSizeProvider);
    // Created by the constructor and read without a null test by GetFont and the other accessors,
    // so it must not be null. GetFontSettings hands out this same object; changes made through it
    // mark nothing dirty.
    VANTIX_FIELD(Ref<FontSettings>, m_FontData, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>());
    VANTIX_FIELD(StringRef, m_Text, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>());
    // Glyphs for drawing. Created on first use and not serialized, so use GetTextGenerator rather
    // than the field, which can be null.
    VANTIX_FIELD(Ref<TextGenerator>, m_TextCache, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    // Used for measuring, and likewise created on first use.
    VANTIX_FIELD(Ref<TextGenerator>, m_TextCacheForLayout, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    // True while OnPopulateMeshImpl is generating and copying glyphs; a font rebuild reported in
    // that time is ignored by this text.
    VANTIX_FIELD(bool, m_DisableFontTextureRebuiltCallback, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;
    // Scratch space for one quad, allocated once and refilled for each glyph instead of allocating
    // per quad.
    VANTIX_FIELD(Vantix::ArrayRef<UIVertex>, m_TempVerts, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);

    Text();

    VANTIX_VIRTUAL(StringRef, GetText, ()) { return m_Text; }
    VANTIX_VIRTUAL(void, SetText, (StringRef value));
    Ref<Font> GetFont() const { return m_FontData->m_Font; }
    void SetFont(Ref<Font> value);
    Ref<FontSettings> GetFontSettings() const { return m_FontData; }
    Ref<TextGenerator> GetTextGenerator();
    Ref<TextGenerator> GetLayoutTextGenerator();
    // Generator pixels per canvas unit; multiply units by it to get pixels, divide pixels by it to
    // get units.
    float GetPixelsPerUnit();
    TextGenerationSettings BuildGeneratorSettings(Vector2 extents);
    static Vector2 AnchorPivotFor(int32_t anchor);
    float GetPreferredWidth();
    float GetPreferredHeight();
    // Called by FontTextureRegistry for each text listed under the rebuilt font.
    void HandleFontTextureRebuilt();

    bool GetRichText() const { return m_FontData->m_RichText; }
    void SetRichText(bool v);
    bool GetBestFit() const { return m_FontData->m_BestFit; }
    void SetBestFit(bool v);
    int32_t GetBestFitMinSize() const { return m_FontData->m_MinSize; }
    void SetBestFitMinSize(int32_t v);
    int32_t GetBestFitMaxSize() const { return m_FontData->m_MaxSize; }
    void SetBestFitMaxSize(int32_t v);
    int32_t GetAlignment() const { return m_FontData->m_Alignment; }
    void SetAlignment(int32_t v);
    bool GetAlignByGeometry() const { return m_FontData->m_AlignByGeometry; }
    void SetAlignByGeometry(bool v);
    int32_t GetFontSize() const { return m_FontData->m_FontSize; }
    void SetFontSize(int32_t v);
    int32_t GetHorizontalOverflow() const { return m_FontData->m_HorizontalOverflow; }
    void SetHorizontalOverflow(int32_t v);
    int32_t GetVerticalOverflow() const { return m_FontData->m_VerticalOverflow; }
    void SetVerticalOverflow(int32_t v);
    float GetLineSpacing() const { return m_FontData->m_LineSpacing; }
    void SetLineSpacing(float v);
    int32_t GetFontStyle() const { return m_FontData->m_FontStyle; }
    void SetFontStyle(int32_t v);

    VANTIX_OVERRIDE(Ref<Texture>, GetMainTexture, ());
    VANTIX_OVERRIDE(void, OnPopulateMesh, (Ref<VertexHelper> vh));
    VANTIX_OVERRIDE(void, ApplyGeometry, ());
    VANTIX_OVERRIDE(void, OnEnable, ());
    VANTIX_OVERRIDE(void, OnDisable, ());

    // ILayoutSizeProvider
    void ComputeHorizontalInput() {}
    // Nothing is prepared in the two input steps: PreferredWidth and PreferredHeight build
    // settings and query the layout generator on each call.
    void ComputeVerticalInput() {}
    // The minimum sizes are zero, so the text itself does not stop a layout from shrinking it
    // below its preferred size.
    float MinWidth() { return 0; }
    float PreferredWidth() { return GetPreferredWidth(); }
    float FlexibleWidth() { return -1; }
    float MinHeight() { return 0; }
    float PreferredHeight() { return GetPreferredHeight(); }
    float FlexibleHeight() { return -1; }
    int32_t LayoutPriority() { return 0; }

private:
    // For settings that change both the look and the measured size. A setter that marks only one
    // of the two has to call that one itself.
    void MarkVerticesAndLayout();
};

// Per font, the texts drawn with it; they regenerate when the engine rebuilds its texture.
struct FontTextureRegistry : System::Object
{
    // Has no instance state; the dictionary and the event handler are statics in the source file,
    // shared by all texts.
    VANTIX_OBJECT(FontTextureRegistry);
    // Does nothing for a text without a font; SetFont tracks it once a font is assigned.
    static void Track(Ref<Text> text);
    // Must be called while the text still holds the font it was tracked under.
    static void Untrack(Ref<Text> text);
    static void OnFontTextureRebuilt(Ref<Font> font);
    // Counts fonts with at least one tracked text, not the texts themselves.
    static int32_t TrackedFontCount();
    static int32_t TextCountOf(Ref<Font> font);
    // Forgets every font and leaves the font event: test isolation.
    static void ResetForTests();
};
} // namespace Drawing
} // namespace ZavelEngine::UI
