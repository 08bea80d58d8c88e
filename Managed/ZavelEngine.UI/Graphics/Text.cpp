/*
 * Turns a string and its font settings into glyph quads, and keeps those quads valid when a font's
 * texture is rebuilt. Setters change the shared FontSettings object and mark vertices, layout or
 * both; mesh building then runs one text generator, while the preferred sizes come from a second
 * one. An enabled text is entered in a registry keyed by font instance id, and the font event
 * reaches it through that registry. Since the registry finds a text by its current font, a text
 * must be untracked before its font changes and tracked again afterwards.
 */
#include "Managed/ZavelEngine.UI/Graphics/Text.h"

#include "Managed/ZavelEngine/Math/Mathf.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
inline namespace Drawing
{
namespace
{
using TextList = ListRef<Ref<Text>>;
// Font instance id to its texts; static storage, scanned by the collector.
DictionaryRef<int32_t, TextList>& Registry()
{
    static DictionaryRef<int32_t, TextList> s_Registry = New<System::Collections::Generic::Dictionary<int32_t, TextList>>();
    return s_Registry;
}
DelegateRef<void(Ref<Font>)>& RebuiltHandler()
{
    // One stored delegate serves both subscribing and unsubscribing, so the removal names the same
    // handler that was added.
    static DelegateRef<void(Ref<Font>)> s_Handler = System::Delegate<void(Ref<Font>)>::From(&FontTextureRegistry::OnFontTextureRebuilt);
    return s_Handler;
}
} // namespace

// ---- FontSettings
Ref<FontSettings> FontSettings::CreateDefault()
{
    Ref<FontSettings> s = New<FontSettings>();
    s->m_FontSize = 14;
    s->m_LineSpacing = 1.0f;
    s->m_FontStyle = 0;
    s->m_BestFit = false;
    s->m_MinSize = 10;
    s->m_MaxSize = 40;
    s->m_Alignment = 0;
    s->m_HorizontalOverflow = 0;
    s->m_VerticalOverflow = 0;
    s->m_RichText = true;
    s->m_AlignByGeometry = false;
    return s;
}

void FontSettings::OnAfterDeserialize()
{
    // The font size is clamped first because it bounds the other two. Loaded values of size 400,
    // minimum 350 and maximum 20 become 300, 300 and 300, which keeps minimum <= size <= maximum.
    m_FontSize = std::clamp(m_FontSize, 0, kMaxFontSize);
    m_MinSize = std::clamp(m_MinSize, 0, m_FontSize);
    m_MaxSize = std::clamp(m_MaxSize, m_FontSize, kMaxFontSize);
}

// ---- Text
Text::Text()
{
    m_FontData = FontSettings::CreateDefault();
    m_Text = Str("");
    m_TempVerts = System::Array<UIVertex>::New(4);
    SetUseLegacyMesh(false);
}

void Text::SetTextImpl(StringRef value)
{
    // Null and empty count as the same value: null is stored as an empty string, and clearing a
    // text that is already empty marks nothing.
    if (System::String::IsNullOrEmpty(value.Get()))
    {
        if (System::String::IsNullOrEmpty(m_Text.Get()))
            return;
        m_Text = Str("");
        MarkVerticesDirty();
        return;
    }
    if (System::String::Equals(m_Text.Get(), value.Get()))
        return;
    m_Text = value;
    MarkVerticesDirty();
    MarkLayoutDirty();
}

void Text::SetFont(Ref<Font> value)
{
    if (SameEngineObject(m_FontData->m_Font, value))
        return;
    // Untrack looks up the list by the font the text holds now, so it has to run before the
    // assignment. After it, the text would be searched for under the new font and stay listed
    // under the old one.
    FontTextureRegistry::Untrack(Ref<Text>(this));
    m_FontData->m_Font = value;
    FontTextureRegistry::Track(Ref<Text>(this));
    SetAllDirty();
}

Ref<TextGenerator> Text::GetTextGenerator()
{
    if (m_TextCache.Get() == nullptr)
    {
        // The current text length is passed to the new generator; a null or empty text takes the
        // constructor without a length. The generator is then kept, however the text changes
        // later.
        const int32_t length = m_Text.Get() != nullptr ? m_Text->length : 0;
        m_TextCache = length != 0 ? New<TextGenerator>(length) : New<TextGenerator>();
    }
    return m_TextCache;
}

Ref<TextGenerator> Text::GetLayoutTextGenerator()
{
    // Measuring has its own generator, so a layout query does not overwrite the glyphs held by the
    // one used for drawing.
    if (m_TextCacheForLayout.Get() == nullptr)
        m_TextCacheForLayout = New<TextGenerator>();
    return m_TextCacheForLayout;
}

void Text::MarkVerticesAndLayout()
{
    MarkVerticesDirty();
    MarkLayoutDirty();
}

void Text::SetRichText(bool v)
{
    if (SetIfChanged(m_FontData->m_RichText, v))
        MarkVerticesAndLayout();
}
void Text::SetBestFit(bool v)
{
    if (SetIfChanged(m_FontData->m_BestFit, v))
        MarkVerticesAndLayout();
}
void Text::SetBestFitMinSize(int32_t v)
{
    if (SetIfChanged(m_FontData->m_MinSize, v))
        MarkVerticesAndLayout();
}
void Text::SetBestFitMaxSize(int32_t v)
{
    if (SetIfChanged(m_FontData->m_MaxSize, v))
        MarkVerticesAndLayout();
}
void Text::SetAlignment(int32_t v)
{
    if (SetIfChanged(m_FontData->m_Alignment, v))
        MarkVerticesAndLayout();
}
void Text::SetAlignByGeometry(bool v)
{
    // This setter marks the vertices alone; the layout is not asked to measure again.
    if (SetIfChanged(m_FontData->m_AlignByGeometry, v))
        MarkVerticesDirty();
}
void Text::SetFontSize(int32_t v)
{
    if (SetIfChanged(m_FontData->m_FontSize, v))
        MarkVerticesAndLayout();
}
void Text::SetHorizontalOverflow(int32_t v)
{
    if (SetIfChanged(m_FontData->m_HorizontalOverflow, v))
        MarkVerticesAndLayout();
}
void Text::SetVerticalOverflow(int32_t v)
{
    if (SetIfChanged(m_FontData->m_VerticalOverflow, v))
        MarkVerticesAndLayout();
}
void Text::SetLineSpacing(float v)
{
    // The comparison is exact, with no tolerance. NaN equals nothing, so setting it marks the text
    // dirty on every call.
    if (m_FontData->m_LineSpacing == v)
        return;
    m_FontData->m_LineSpacing = v;
    MarkVerticesAndLayout();
}
void Text::SetFontStyle(int32_t v)
{
    if (SetIfChanged(m_FontData->m_FontStyle, v))
        MarkVerticesAndLayout();
}

// Gives the factor between generator pixels and canvas units. A dynamic font uses the canvas
// scale. A font that is not dynamic has glyphs of one fixed size, so the ratio of sizes is used: a
// font made at 32 and shown at 16 gives 2, and the mesh code then halves each position.
float Text::GetPixelsPerUnit()
{
    Ref<Canvas> canvas = GetCanvas();
    if (!IsAlive(canvas))
        return 1.0f;
    Ref<Font> font = GetFont();
    if (IsAlive(font) && !font->get_dynamic())
    {
        // Callers divide by this result, so a size of zero or less falls back to 1 rather than
        // giving a zero or infinite factor.
        if (m_FontData->m_FontSize <= 0 || font->get_fontSize() <= 0)
            return 1.0f;
        return static_cast<float>(font->get_fontSize()) / static_cast<float>(m_FontData->m_FontSize);
    }
    return canvas->get_scaleFactor();
}

Vector2 Text::AnchorPivotFor(int32_t anchor)
{
    // Anchors count in rows of three from the top left: the column gives x as 0, 0.5 or 1, the row
    // gives y as 1, 0.5 or 0. Anchor 5 is the middle row, right column, hence (1, 0.5).
    switch (anchor)
    {
    case 0: return Vector2(0, 1);
    case 1: return Vector2(0.5f, 1);
    case 2: return Vector2(1, 1);
    case 3: return Vector2(0, 0.5f);
    case 4: return Vector2(0.5f, 0.5f);
    case 5: return Vector2(1, 0.5f);
    case 6: return Vector2(0, 0);
    case 7: return Vector2(0.5f, 0);
    case 8: return Vector2(1, 0);
    default: return Vector2(0, 0);
    }
}

TextGenerationSettings Text::BuildGeneratorSettings(Vector2 extents)
{
    TextGenerationSettings s;
    s.generationExtents = extents;
    Ref<Font> font = GetFont();
    // Sizes are passed for a dynamic font only. For other fonts these fields keep their initial
    // values, and the requested size takes effect through the scale factor below.
    if (IsAlive(font) && font->get_dynamic())
    {
        s.fontSize = m_FontData->m_FontSize;
        s.resizeTextMinSize = m_FontData->m_MinSize;
        s.resizeTextMaxSize = m_FontData->m_MaxSize;
    }
    s.textAnchor = m_FontData->m_Alignment;
    s.alignByGeometry = m_FontData->m_AlignByGeometry;
    // The mesh and preferred size code divide by this same value, so both sides must keep using
    // GetPixelsPerUnit.
    s.scaleFactor = GetPixelsPerUnit();
    s.color = GetColor();
    s.font = font;
    s.pivot = GetRectTransform()->get_pivot();
    s.richText = m_FontData->m_RichText;
    s.lineSpacing = m_FontData->m_LineSpacing;
    s.fontStyle = m_FontData->m_FontStyle;
    s.resizeTextForBestFit = m_FontData->m_BestFit;
    s.updateBounds = false;
    s.horizontalOverflow = m_FontData->m_HorizontalOverflow;
    s.verticalOverflow = m_FontData->m_VerticalOverflow;
    s.generateOutOfBounds = false;
    return s;
}

Ref<Texture> Text::GetMainTextureImpl()
{
    // The font's own texture holds the glyphs, so it comes before the texture of an assigned
    // material.
    Ref<Font> font = GetFont();
    if (IsAlive(font))
        if (Ref<Material> m = font->get_material(); IsAlive(m))
            if (Ref<Texture> t = m->get_mainTexture(); IsAlive(t))
                return t;
    if (Ref<Material> assigned = GetAssignedMaterial(); assigned.Get() != nullptr)
        return assigned->get_mainTexture();
    return Graphic::GetMainTextureImpl();
}

void Text::ApplyGeometryImpl()
{
    if (IsAlive(GetFont()))
        Graphic::ApplyGeometryImpl();
}

void Text::OnPopulateMeshImpl(Ref<VertexHelper> vh)
{
    if (!IsAlive(GetFont()))
        return;
    // Generating glyphs can itself make the engine rebuild the font texture, which calls back into
    // this text. The flag makes HandleFontTextureRebuilt return, so the generator is not
    // invalidated while its vertices are being read.
    m_DisableFontTextureRebuiltCallback = true;
    const Rect rect = GetRectTransform()->get_rect();
    const TextGenerationSettings settings = BuildGeneratorSettings(Vector2(rect.GetWidth(), rect.GetHeight()));
    GetTextGenerator()->Populate(GetText(), settings);
    const Vector2 pivot = AnchorPivotFor(m_FontData->m_Alignment);
    // The point of the rectangle that the alignment refers to is snapped, and the whole text moves
    // by the difference. If 50.5 snaps to 51, each vertex shifts by 0.5, so the spacing between
    // glyphs is unchanged.
    const Vector2 reference(Mathf::Lerp(rect.GetXMin(), rect.GetXMax(), pivot.x), Mathf::Lerp(rect.GetYMin(), rect.GetYMax(), pivot.y));
    const Vector2 snapped = SnapPoint(reference);
    const Vector2 offset(snapped.x - reference.x, snapped.y - reference.y);
    ListRef<UIVertex> verts = GetTextGenerator()->GetVerticesCached();
    const float unitsPerPixel = 1.0f / GetPixelsPerUnit();
    // The generator's last four vertices are left out: 20 vertices give 16, or four quads. With
    // fewer than four vertices the count is negative and the loop does not run.
    const int32_t count = verts->Count() - 4;
    // This compares the squared length, so shifts shorter than about 0.00001 units are skipped.
    const bool shift = offset.x * offset.x + offset.y * offset.y >= 1e-10f;
    vh->Reset();
    UIVertex* quad = m_TempVerts->Data();
    for (int32_t i = 0; i < count; ++i)
    {
        // The slot runs 0 to 3 and starts again. AppendQuad copies the values out, which is why
        // one four-vertex array can serve for each quad.
        const int32_t slot = i & 3;
        quad[slot] = verts->At(i);
        quad[slot].position.x *= unitsPerPixel;
        quad[slot].position.y *= unitsPerPixel;
        quad[slot].position.z *= unitsPerPixel;
        if (shift)
        {
            quad[slot].position.x += offset.x;
            quad[slot].position.y += offset.y;
        }
        if (slot == 3)
            vh->AppendQuad(m_TempVerts);
    }
    m_DisableFontTextureRebuiltCallback = false;
}

float Text::GetPreferredWidth()
{
    // The width is measured with zero extents, so it does not depend on the current rectangle.
    const TextGenerationSettings s = BuildGeneratorSettings(Vector2(0, 0));
    return GetLayoutTextGenerator()->GetPreferredWidth(m_Text, s) / GetPixelsPerUnit();
}

float Text::GetPreferredHeight()
{
    // The height is measured for the width the rectangle has now, so the width must be settled
    // before this is asked.
    const TextGenerationSettings s = BuildGeneratorSettings(Vector2(GetRectTransform()->get_rect().GetWidth(), 0));
    return GetLayoutTextGenerator()->GetPreferredHeight(m_Text, s) / GetPixelsPerUnit();
}

void Text::HandleFontTextureRebuilt()
{
    if (WasDestroyed())
    {
        FontTextureRegistry::Untrack(Ref<Text>(this));
        return;
    }
    if (m_DisableFontTextureRebuiltCallback)
        return;
    // Cached vertices may hold texture coordinates from before the rebuild. They are dropped even
    // for an inactive text, ahead of the test below.
    GetTextGenerator()->Invalidate();
    if (!IsActiveAndEnabled())
        return;
    // While a layout or graphic pass is running the geometry is applied at once; otherwise the
    // text is marked dirty for a later rebuild.
    if (RebuildScheduler::IsGraphicPassRunning() || RebuildScheduler::IsLayoutPassRunning())
        ApplyGeometry();
    else
        SetAllDirty();
}

void Text::OnEnableImpl()
{
    MaskedGraphic::OnEnableImpl();
    // A text that was not tracked has missed font rebuilds, so its cached glyphs are not reused on
    // enabling.
    GetTextGenerator()->Invalidate();
    FontTextureRegistry::Track(Ref<Text>(this));
}

void Text::OnDisableImpl()
{
    FontTextureRegistry::Untrack(Ref<Text>(this));
    MaskedGraphic::OnDisableImpl();
}

// ---- FontTextureRegistry
void FontTextureRegistry::Track(Ref<Text> text)
{
    Ref<Font> font = text->GetFont();
    if (font.Get() == nullptr)
        return;
    DictionaryRef<int32_t, TextList>& registry = Registry();
    TextList list;
    if (!registry->TryGetValue(font->GetInstanceID(), list))
    {
        // The engine event is held only while some font is registered: the first entry subscribes,
        // and removal of the last one unsubscribes.
        if (registry->Count() == 0)
            Font::add_textureRebuilt(RebuiltHandler());
        list = New<System::Collections::Generic::List<Ref<Text>>>();
        registry->Set(font->GetInstanceID(), list);
    }
    // A text may be tracked twice, by OnEnable and by SetFont, but is listed once, so one rebuild
    // notifies it once.
    for (int32_t i = 0; i < list->Count(); ++i)
        if (list->At(i).Get() == text.Get())
            return;
    list->Add(text);
}

void FontTextureRegistry::Untrack(Ref<Text> text)
{
    Ref<Font> font = text->GetFont();
    if (font.Get() == nullptr)
        return;
    DictionaryRef<int32_t, TextList>& registry = Registry();
    TextList list;
    if (!registry->TryGetValue(font->GetInstanceID(), list))
        return;
    for (int32_t i = 0; i < list->Count(); ++i)
        if (list->At(i).Get() == text.Get())
        {
            list->RemoveAt(i);
            break;
        }
    if (list->Count() != 0)
        return;
    // An emptied list is removed with its key, so the registry's count is the number of fonts that
    // have texts, which the unsubscribe test relies on.
    registry->Remove(font->GetInstanceID());
    if (registry->Count() == 0)
        Font::remove_textureRebuilt(RebuiltHandler());
}

void FontTextureRegistry::OnFontTextureRebuilt(Ref<Font> font)
{
    TextList list;
    if (font.Get() == nullptr || !Registry()->TryGetValue(font->GetInstanceID(), list))
        return;
    for (int32_t i = 0; i < list->Count(); ++i)
        list->At(i)->HandleFontTextureRebuilt();
}

void FontTextureRegistry::ResetForTests()
{
    // The handler is attached exactly when the registry has entries, so it is taken off under that
    // condition, before the entries are cleared.
    if (Registry()->Count() != 0)
        Font::remove_textureRebuilt(RebuiltHandler());
    Registry()->Clear();
}

int32_t FontTextureRegistry::TrackedFontCount() { return Registry()->Count(); }

int32_t FontTextureRegistry::TextCountOf(Ref<Font> font)
{
    TextList list;
    return font.Get() != nullptr && Registry()->TryGetValue(font->GetInstanceID(), list) ? list->Count() : 0;
}
} // namespace Drawing
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

VANTIX_DEFINE(FontSettings, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "FontSettings", kTypePublic)
{
    b.Attr<SerializableAttribute>();
}
VANTIX_DEFINE(Text, MaskedGraphic, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Text", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("UI/Text"));
}
// Sealed and abstract together describe a static class: it has no instances and its state lives in
// function statics.
VANTIX_DEFINE(FontTextureRegistry, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "FontTextureRegistry", kTypePublic | kTypeSealed | kTypeAbstract) {}
