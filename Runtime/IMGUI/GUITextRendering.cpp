// The GUI's text over the text module: fonts by instance id, the module's cached layouts as
// generators, cursor questions, and drawing a layout through the GUI text clip material. The GUI
// module installs this table when it starts, unless a table is already in place.
#include "Runtime/IMGUI/GUITextRendering.h"

#include <vector>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/IMGUI/GUIClipStack.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/IMGUI/GUIText.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshRenderingData.h"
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
// GUI text puts tab stops sixteen spaces apart (text meshes use their own setting).
const float kTabSize = 16.0f;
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

// Position, colour and the first texture coordinates: what the text clip shader reads.
const uint32_t kTextChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);

// Every sub-mesh of the layout's mesh with the device's current pass and matrices.
void DrawTextMesh(GfxDevice& device, Mesh& mesh)
{
    MeshBuffers buffers;
    if (!mesh.GetMeshBuffers(buffers, kTextChannels, nullptr, false) || buffers.streamCount == 0 || buffers.vertexDecl == nullptr)
        return;
    VertexStreamSource streams[kMaxMeshBufferStreams];
    for (uint32_t i = 0; i < buffers.streamCount; ++i)
        streams[i] = VertexStreamSource{buffers.streams[i].buffer, buffers.streams[i].stride};
    const ChannelAssignment channels = StandardChannelAssignment(kTextChannels);
    for (size_t subMesh = 0; subMesh < mesh.GetSubMeshCount(); ++subMesh)
    {
        DrawBuffersRange range;
        if (!mesh.GetSubMeshDrawBuffersRange(subMesh, false, range))
            continue;
        device.DrawBuffers(buffers.indexBuffer, streams, int(buffers.streamCount), &range, 1, buffers.vertexDecl, channels);
    }
}

// The layout's mesh through the text clip material, moved to the rectangle's anchor point by the
// view matrix; the vertex colours carry the style's and the rich text's colours.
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
    Mesh& mesh = *entry->mesh;
    if (mesh.GetVertexCount() == 0 || mesh.GetSubMeshCount() == 0)
        return;

    const Vector2f offset = TextRendering::GetEntryAnchorOffset(*entry, ToRectf(rect));
    Shaders::Material& core = material->GetCore();
    material->SetTexture(ShaderPropertyID("_MainTex"), texture);
    core.SetTextureScaleAndOffset(ShaderPropertyID("_MainTex"), 1.0f, 1.0f, 0.0f, 0.0f);
    core.SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{color.r, color.g, color.b, color.a});
    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f savedView = device.GetViewMatrix(), savedWorld = device.GetWorldMatrix();
    Matrix4x4f view;
    view.SetTranslate(Vector3f(offset.x, offset.y, 0.0f));
    device.SetViewMatrix(view);
    for (int pass = 0; pass < core.GetPassCount(); ++pass)
        if (core.SetPass(pass, Shaders::GetDefaultPassContext(), device))
            DrawTextMesh(device, mesh);
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
}

const GUITextFunctions kTextModuleFunctions = {&FontExists,    &BuiltinFont,    &FontMetrics,       &GetGenerator, &RenderedSize,
                                               &CursorPosition, &CursorIndex,   &CharactersThatFit, &Draw};
} // namespace

const GUITextFunctions* GetTextModuleGUITextFunctions() { return &kTextModuleFunctions; }
