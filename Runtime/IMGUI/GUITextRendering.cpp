// The GUI's text over the text module: fonts by instance id, the module's cached layouts as
// generators, cursor questions, and drawing a layout through the GUI text clip material. The GUI
// module installs this table when it starts, unless a table is already in place.
#include "Runtime/IMGUI/GUITextRendering.h"

#include <vector>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/IMGUI/GUIClipStack.h"
#include "Runtime/IMGUI/GUIText.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/ITextRendering.h"

namespace
{
using TextRendering::TextMeshGeneratorEntry;

const int kHideAndDontSave = 61;
const int kTextAlignmentOfAnchor = 3;
const float kTabSize = 4.0f;
// The family the built-in font stands for, looked up among the installed fonts when the
// built-in resources lack it.
const char* const kBuiltinFontFamilies[] = {"Liberation Sans", "Arial"};
InstanceID s_SystemFontID = 0;

Font* ResolveFont(int32_t id) { return id != 0 ? FindObjectOfType<Font>(id) : nullptr; }

TextMeshGeneratorEntry* Entry(GUITextGenerator* generator) { return reinterpret_cast<TextMeshGeneratorEntry*>(generator); }

Rectf ToRectf(const GUIRectf& r) { return Rectf(r.x, r.y, r.width, r.height); }

bool FontExists(int32_t font) { return ResolveFont(font) != nullptr; }

// A dynamic font over the installed family, made once and kept for the process.
Font* SystemBuiltinFont()
{
    if (Font* f = ResolveFont(s_SystemFontID))
        return f;
    auto* font = static_cast<Font*>(ClassRegistry::CreateObject(Font::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    auto* texture = static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (font == nullptr || texture == nullptr)
        return nullptr;
    font->SetHideFlags(kHideAndDontSave);
    texture->SetHideFlags(kHideAndDontSave);
    font->SetName("Arial");
    font->m_ConvertCase = Font::kDynamicConvertCase;
    font->m_FontSize = 16;
    font->m_FontNames.assign(std::begin(kBuiltinFontFamilies), std::end(kBuiltinFontFamilies));
    font->m_Texture = PPtr<Texture>(texture->GetInstanceID());
    font->PostLoadActivate(3);
    s_SystemFontID = font->GetInstanceID();
    return font;
}

int32_t BuiltinFont()
{
    if (Font* f = GetBuiltinFont())
        return f->GetInstanceID();
    Font* f = SystemBuiltinFont();
    return f != nullptr ? f->GetInstanceID() : 0;
}

void FontMetrics(int32_t id, float& lineSpacing, int32_t& fontSize)
{
    Font* f = ResolveFont(id);
    lineSpacing = f != nullptr ? f->m_LineSpacing : 0.0f;
    fontSize = f != nullptr ? f->m_FontSize : 0;
}

GUITextGenerator* GetGenerator(const GUITextRequest& r)
{
    TextRendering::ITextRendering* module = GetITextRendering();
    Font* font = ResolveFont(r.font);
    if (module == nullptr || font == nullptr)
        return nullptr;
    UTF16String text;
    text.BorrowManagedChars(r.text, int32_t(r.length));
    const Color32 color(uint8_t(r.color), uint8_t(r.color >> 8), uint8_t(r.color >> 16), uint8_t(r.color >> 24));
    return reinterpret_cast<GUITextGenerator*>(module->GetTextMeshGenerator(text, font, r.alignment, kTextAlignmentOfAnchor, r.richText,
                                                                            true, color, r.fontSize, r.fontStyle, r.wrapWidth,
                                                                            kTabSize, 1.0f, r.pixelsPerPoint));
}

Vector2f RenderedSize(GUITextGenerator* g)
{
    return g != nullptr ? Vector2f(Entry(g)->textRect.width, Entry(g)->textRect.height) : Vector2f(0, 0);
}

Vector2f CursorPosition(GUITextGenerator* g, const GUIRectf& rect, int32_t index)
{
    TextRendering::ITextRendering* module = GetITextRendering();
    return g != nullptr && module != nullptr ? module->GetCursorPosition(*Entry(g), ToRectf(rect), index) : Vector2f(rect.x, rect.y);
}

int32_t CursorIndex(GUITextGenerator* g, const GUIRectf& rect, Vector2f point)
{
    TextRendering::ITextRendering* module = GetITextRendering();
    return g != nullptr && module != nullptr ? module->GetCursorIndexAtPosition(*Entry(g), ToRectf(rect), point) : 0;
}

int32_t CharactersThatFit(const uint16_t* text, size_t length, int32_t font, int32_t fontSize, int32_t fontStyle, float width)
{
    TextRendering::ITextRendering* module = GetITextRendering();
    Font* f = ResolveFont(font);
    if (module == nullptr || f == nullptr)
        return 0;
    return module->GetCharacterCountForWidth(f, text, int(length), fontSize, fontStyle, width);
}

// The layout's first sub-mesh (the font's glyphs) as GUI triangles, moved to the rectangle's
// anchor point; the vertex colours carry the style's and the rich text's colours.
void Draw(GUITextGenerator* g, const GUIRectf& rect, const ColorRGBAf& color, int32_t fontID)
{
    TextMeshGeneratorEntry* entry = Entry(g);
    Font* font = ResolveFont(fontID);
    Material* material = GetGUITextMaterial();
    if (entry == nullptr || entry->mesh == nullptr || font == nullptr || material == nullptr || !IsGfxDevice())
        return;
    Texture* texture = font->GetTexture();
    if (texture == nullptr)
        return;
    const Mesh& mesh = *entry->mesh;
    const uint32_t count = mesh.GetVertexCount();
    if (count == 0 || mesh.GetSubMeshCount() == 0)
        return;
    std::vector<Vector3f> positions(count);
    std::vector<uint32_t> colors(count, 0xFFFFFFFFu);
    std::vector<float> uvs(size_t(count) * 2, 0.0f);
    mesh.GetVertices(positions.data());
    mesh.GetColors32(colors.data());
    mesh.GetUVs(0, uvs.data(), 2);
    dynamic_array<uint32_t> indices(kMemTempAlloc);
    mesh.GetTriangles(indices, 0);
    if (indices.empty())
        return;

    const Vector2f offset = TextRendering::GetEntryAnchorOffset(*entry, ToRectf(rect));
    Shaders::Material& core = material->GetCore();
    material->SetTexture(ShaderPropertyID("_MainTex"), texture);
    core.SetTextureScaleAndOffset(ShaderPropertyID("_MainTex"), 1.0f, 1.0f, 0.0f, 0.0f);
    core.SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{color.r, color.g, color.b, color.a});
    GfxDevice& device = GetGfxDevice();
    for (int pass = 0; pass < core.GetPassCount(); ++pass)
    {
        if (!core.SetPass(pass, Shaders::GetDefaultPassContext(), device))
            continue;
        device.ImmediateBegin(kPrimitiveTriangles);
        for (uint32_t i : indices)
        {
            if (i >= count)
                continue;
            const uint32_t c = colors[i];
            device.ImmediateColor((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, (c >> 24) / 255.0f);
            device.ImmediateTexCoordAll(uvs[size_t(i) * 2], uvs[size_t(i) * 2 + 1], 0);
            device.ImmediateVertex(positions[i].x + offset.x, positions[i].y + offset.y, 0);
        }
        device.ImmediateEnd();
    }
}

const GUITextFunctions kTextModuleFunctions = {&FontExists,    &BuiltinFont,    &FontMetrics,       &GetGenerator, &RenderedSize,
                                               &CursorPosition, &CursorIndex,   &CharactersThatFit, &Draw};
} // namespace

const GUITextFunctions* GetTextModuleGUITextFunctions() { return &kTextModuleFunctions; }
