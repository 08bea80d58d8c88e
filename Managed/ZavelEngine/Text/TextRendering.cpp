#include "Managed/ZavelEngine/Text/TextRendering.h"

#include <algorithm>
#include <cstddef>

#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

VANTIX_ENUM(ZavelEngine::FontStyle, "ZavelEngine.dll", "ZavelEngine", "FontStyle", Normal, Bold, Italic, BoldAndItalic);
VANTIX_ENUM(ZavelEngine::TextAnchor, "ZavelEngine.dll", "ZavelEngine", "TextAnchor", UpperLeft, UpperCenter, UpperRight, MiddleLeft,
            MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight);
VANTIX_ENUM(ZavelEngine::TextAlignment, "ZavelEngine.dll", "ZavelEngine", "TextAlignment", Left, Center, Right);
VANTIX_ENUM(ZavelEngine::HorizontalWrapMode, "ZavelEngine.dll", "ZavelEngine", "HorizontalWrapMode", Wrap, Overflow);
VANTIX_ENUM(ZavelEngine::VerticalWrapMode, "ZavelEngine.dll", "ZavelEngine", "VerticalWrapMode", Truncate, Overflow);
VANTIX_DEFINE_STRUCT(ZavelEngine::CharacterInfo, "ZavelEngine.dll", "ZavelEngine", "CharacterInfo") {}
VANTIX_DEFINE_STRUCT(ZavelEngine::UIVertex, "ZavelEngine.dll", "ZavelEngine", "UIVertex")
{
    VANTIX_STATIC(s_DefaultColor);
    VANTIX_STATIC(s_DefaultTangent);
    VANTIX_STATIC(simpleVert);
}
VANTIX_DEFINE_STRUCT(ZavelEngine::UICharInfo, "ZavelEngine.dll", "ZavelEngine", "UICharInfo") {}
VANTIX_DEFINE_STRUCT(ZavelEngine::UILineInfo, "ZavelEngine.dll", "ZavelEngine", "UILineInfo") {}
VANTIX_DEFINE_STRUCT(ZavelEngine::TextGenerationSettings, "ZavelEngine.dll", "ZavelEngine", "TextGenerationSettings") {}
VANTIX_DEFINE(ZavelEngine::Font, ZavelEngine::Object, "ZavelEngine.dll", "ZavelEngine", "Font", kTypePublic | kTypeSealed)
{
    VANTIX_STATIC(s_TextureRebuilt);
    VANTIX_METHOD(InvokeTextureRebuilt_Internal);
}
VANTIX_DEFINE(ZavelEngine::TextGenerator, System::Object, "ZavelEngine.dll", "ZavelEngine", "TextGenerator", kTypePublic | kTypeSealed)
{
    VANTIX_METHOD(Dispose);
    b.Implements<System::IDisposableTag>(); // after Dispose: its slot takes the method of that name
}
VANTIX_DEFINE(ZavelEngine::TextMesh, ZavelEngine::Component, "ZavelEngine.dll", "ZavelEngine", "TextMesh", kTypePublic | kTypeSealed) {}

namespace ZavelEngine
{
static_assert(sizeof(UIVertex) == 60, "the engine's vertex record");
static_assert(sizeof(UICharInfo) == 12, "the engine's character record");
static_assert(sizeof(UILineInfo) == 12, "the engine's line record");

Vantix::DelegateRef<void(Ref<Font>)> Font::s_TextureRebuilt;

Color32 UIVertex::s_DefaultColor = Color32(255, 255, 255, 255);
Vector4 UIVertex::s_DefaultTangent = Vector4(1, 0, 0, -1);
UIVertex UIVertex::simpleVert = [] {
    UIVertex v;
    v.position = Vector3(0, 0, 0);
    v.normal = Vector3(0, 0, -1);
    v.color = UIVertex::s_DefaultColor;
    v.uv0 = Vector2(0, 0);
    v.uv1 = Vector2(0, 0);
    v.tangent = UIVertex::s_DefaultTangent;
    return v;
}();

void Font::add_textureRebuilt(Vantix::DelegateRef<void(Ref<Font>)> handler) { AddHandler(s_TextureRebuilt, handler); }
void Font::remove_textureRebuilt(Vantix::DelegateRef<void(Ref<Font>)> handler) { RemoveHandler(s_TextureRebuilt, handler); }

Ref<Material> Font::get_material()
{
    return Wrap<Material>(VANTIX_ICALL(RtObject * (*)(Font*), "ZavelEngine.Font::get_material()")(this));
}
bool Font::HasCharacter(char16_t c)
{
    return VANTIX_ICALL(int32_t (*)(Font*, uint16_t), "ZavelEngine.Font::HasCharacter(System.Char)")(this, uint16_t(c)) != 0;
}
bool Font::get_dynamic() { return VANTIX_ICALL(int32_t (*)(Font*), "ZavelEngine.Font::get_dynamic()")(this) != 0; }
int32_t Font::get_fontSize() { return VANTIX_ICALL(int32_t (*)(Font*), "ZavelEngine.Font::get_fontSize()")(this); }

void Font::InvokeTextureRebuilt_Internal(Ref<Font> font)
{
    if (s_TextureRebuilt)
        s_TextureRebuilt->Invoke(font);
    if (font && font->m_FontTextureRebuildCallback)
        font->m_FontTextureRebuildCallback->Invoke();
}

// Floats compare approximately so tiny differences reuse the last layout; the out-of-bounds flag
// takes no part.
bool TextGenerationSettings::Equals(const TextGenerationSettings& o) const
{
    auto near = [](float a, float b) { return Mathf::Approximately(a, b); };
    return near(color.r, o.color.r) && near(color.g, o.color.g) && near(color.b, o.color.b) && near(color.a, o.color.a) &&
           fontSize == o.fontSize && near(scaleFactor, o.scaleFactor) && resizeTextMinSize == o.resizeTextMinSize &&
           resizeTextMaxSize == o.resizeTextMaxSize && near(lineSpacing, o.lineSpacing) && fontStyle == o.fontStyle && richText == o.richText &&
           textAnchor == o.textAnchor && alignByGeometry == o.alignByGeometry && resizeTextForBestFit == o.resizeTextForBestFit &&
           updateBounds == o.updateBounds && horizontalOverflow == o.horizontalOverflow && verticalOverflow == o.verticalOverflow &&
           near(generationExtents.x, o.generationExtents.x) && near(generationExtents.y, o.generationExtents.y) && near(pivot.x, o.pivot.x) &&
           near(pivot.y, o.pivot.y) && ZavelEngine::Object::CompareBaseObjects(font, o.font);
}

TextGenerator::TextGenerator(int32_t initialCapacity)
{
    static_assert(offsetof(TextGenerator, m_Ptr) == 16, "the engine finds the native result right after the header");
    const int32_t capacity = std::max(initialCapacity, 0);
    m_Verts = New<System::Collections::Generic::List<UIVertex>>((capacity + 1) * 4);
    m_Characters = New<System::Collections::Generic::List<UICharInfo>>(capacity + 1);
    m_Lines = New<System::Collections::Generic::List<UILineInfo>>(20);
    VANTIX_ICALL(void (*)(TextGenerator*), "ZavelEngine.TextGenerator::Init()")(this);
}

void TextGenerator::Dispose()
{
    if (m_Ptr == nullptr)
        return;
    VANTIX_ICALL(void (*)(TextGenerator*), "ZavelEngine.TextGenerator::Dispose_cpp()")(this);
    m_Ptr = nullptr;
}

bool TextGenerator::Populate(Vantix::StringRef str, const TextGenerationSettings& settings)
{
    if (m_HasGenerated && System::String::Equals(str.Get(), m_LastString.Get()) && settings.Equals(m_LastSettings))
        return m_LastValid;
    return PopulateAlways(str, settings);
}

TextGenerationSettings TextGenerator::ValidatedSettings(TextGenerationSettings settings)
{
    if (ZavelEngine::Object::OperatorBool(settings.font) && settings.font->get_dynamic())
        return settings;
    if (settings.fontSize != 0 || settings.fontStyle != 0)
    {
        Debug::LogWarning(Str("Font size and style overrides are only supported for dynamic fonts."));
        settings.fontSize = 0;
        settings.fontStyle = 0;
    }
    if (settings.resizeTextForBestFit)
    {
        Debug::LogWarning(Str("BestFit is only supported for dynamic fonts."));
        settings.resizeTextForBestFit = false;
    }
    return settings;
}

bool TextGenerator::PopulateAlways(Vantix::StringRef str, const TextGenerationSettings& requested)
{
    m_LastString = str;
    m_HasGenerated = true;
    m_CachedVerts = false;
    m_CachedCharacters = false;
    m_CachedLines = false;
    m_LastSettings = requested;
    const TextGenerationSettings settings = ValidatedSettings(requested);
    Color color = settings.color;
    m_LastValid = VANTIX_ICALL(int32_t (*)(TextGenerator*, RtObject*, RtObject*, Color*, int32_t, float, float, int32_t, int32_t, int32_t,
                                           int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, float, float, float, float, int32_t, int32_t),
                               "ZavelEngine.TextGenerator::INTERNAL_CALL_Populate_Internal_cpp(ZavelEngine.TextGenerator,System.String,"
                               "ZavelEngine.Font,ZavelEngine.Color&,System.Int32,System.Single,System.Single,ZavelEngine.FontStyle,"
                               "System.Boolean,System.Boolean,System.Int32,System.Int32,System.Int32,System.Int32,System.Boolean,"
                               "ZavelEngine.TextAnchor,System.Single,System.Single,System.Single,System.Single,System.Boolean,"
                               "System.Boolean)")(
                      this, reinterpret_cast<RtObject*>(str.Get()), Raw(settings.font), &color, settings.fontSize, settings.scaleFactor,
                      settings.lineSpacing, settings.fontStyle, Flag(settings.richText), Flag(settings.resizeTextForBestFit),
                      settings.resizeTextMinSize, settings.resizeTextMaxSize, settings.verticalOverflow, settings.horizontalOverflow,
                      Flag(settings.updateBounds), settings.textAnchor, settings.generationExtents.x, settings.generationExtents.y,
                      settings.pivot.x, settings.pivot.y, Flag(settings.generateOutOfBounds), Flag(settings.alignByGeometry)) != 0;
    return m_LastValid;
}

Rect TextGenerator::get_rectExtents()
{
    Rect r;
    VANTIX_ICALL(void (*)(TextGenerator*, Rect*), "ZavelEngine.TextGenerator::INTERNAL_get_rectExtents(ZavelEngine.Rect&)")(this, &r);
    return r;
}
int32_t TextGenerator::get_vertexCount() { return VANTIX_ICALL(int32_t (*)(TextGenerator*), "ZavelEngine.TextGenerator::get_vertexCount()")(this); }
int32_t TextGenerator::get_characterCount()
{
    return VANTIX_ICALL(int32_t (*)(TextGenerator*), "ZavelEngine.TextGenerator::get_characterCount()")(this);
}
int32_t TextGenerator::get_lineCount() { return VANTIX_ICALL(int32_t (*)(TextGenerator*), "ZavelEngine.TextGenerator::get_lineCount()")(this); }

void TextGenerator::GetVertices(ListRef<UIVertex> vertices)
{
    VANTIX_ICALL(void (*)(TextGenerator*, RtObject*), "ZavelEngine.TextGenerator::GetVerticesInternal(System.Object)")(
        this, reinterpret_cast<RtObject*>(vertices.Get()));
}
void TextGenerator::GetCharacters(ListRef<UICharInfo> characters)
{
    VANTIX_ICALL(void (*)(TextGenerator*, RtObject*), "ZavelEngine.TextGenerator::GetCharactersInternal(System.Object)")(
        this, reinterpret_cast<RtObject*>(characters.Get()));
}
void TextGenerator::GetLines(ListRef<UILineInfo> lines)
{
    VANTIX_ICALL(void (*)(TextGenerator*, RtObject*), "ZavelEngine.TextGenerator::GetLinesInternal(System.Object)")(
        this, reinterpret_cast<RtObject*>(lines.Get()));
}

ListRef<UIVertex> TextGenerator::get_verts()
{
    GetVertices(m_Verts);
    return m_Verts;
}
ListRef<UICharInfo> TextGenerator::get_characters()
{
    GetCharacters(m_Characters);
    return m_Characters;
}
ListRef<UILineInfo> TextGenerator::get_lines()
{
    GetLines(m_Lines);
    return m_Lines;
}

ListRef<UIVertex> TextGenerator::GetVerticesCached()
{
    if (!m_CachedVerts)
    {
        GetVertices(m_Verts);
        m_CachedVerts = true;
    }
    return m_Verts;
}
ListRef<UICharInfo> TextGenerator::GetCharactersCached()
{
    if (!m_CachedCharacters)
    {
        GetCharacters(m_Characters);
        m_CachedCharacters = true;
    }
    return m_Characters;
}
ListRef<UILineInfo> TextGenerator::GetLinesCached()
{
    if (!m_CachedLines)
    {
        GetLines(m_Lines);
        m_CachedLines = true;
    }
    return m_Lines;
}

int32_t TextGenerator::GetVisibleCharacterCount()
{
    if (System::String::IsNullOrEmpty(m_LastString.Get()))
        return 0;
    return std::min(m_LastString->length, std::max(0, (get_vertexCount() - 4) / 4));
}

// Laid out without limits on the overflowing axis, then measured.
float TextGenerator::GetPreferredWidth(Vantix::StringRef str, TextGenerationSettings settings)
{
    settings.horizontalOverflow = int32_t(HorizontalWrapMode::Overflow);
    settings.verticalOverflow = int32_t(VerticalWrapMode::Overflow);
    settings.updateBounds = true;
    Populate(str, settings);
    return get_rectExtents().m_Width;
}
float TextGenerator::GetPreferredHeight(Vantix::StringRef str, TextGenerationSettings settings)
{
    settings.verticalOverflow = int32_t(VerticalWrapMode::Overflow);
    settings.updateBounds = true;
    Populate(str, settings);
    return get_rectExtents().m_Height;
}
} // namespace ZavelEngine

void RegisterZavelEngineTextRenderingClasses()
{
    using namespace ZavelEngine;
    RegisterManagedClass<FontStyle>();
    RegisterManagedClass<TextAnchor>();
    RegisterManagedClass<TextAlignment>();
    RegisterManagedClass<HorizontalWrapMode>();
    RegisterManagedClass<VerticalWrapMode>();
    RegisterManagedClass<CharacterInfo>();
    RegisterManagedClass<UIVertex>();
    RegisterManagedClass<UICharInfo>();
    RegisterManagedClass<UILineInfo>();
    RegisterManagedClass<TextGenerationSettings>();
    RegisterManagedClass<Font>();
    RegisterManagedClass<TextGenerator>();
    RegisterManagedClass<TextMesh>();
}
