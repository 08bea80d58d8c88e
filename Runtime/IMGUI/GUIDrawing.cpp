/*
 * Draws nine-slice textured quads through a shared clip material and keeps the process-wide
 * objects this needs. A draw resolves the texture id, fetches the material, builds the vertices
 * and hands them to DrawGUIGeometry; the first fetch of a material also makes its shader and the
 * clip texture. Each object is cached by instance id and looked up again on use.
 * ResetGUIDrawingResources destroys them and clears the ids, so the next draw starts over.
 */
#include "Runtime/IMGUI/GUIDrawing.h"

#include <string>
#include <utility>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/CameraLayers.h"
#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Process-wide and never released; kept by instance id so a destroyed object is made again.
InstanceID s_ClipTextureID = 0;
InstanceID s_ClipMaterialID = 0;
InstanceID s_TextMaterialID = 0;
const int kHideAndDontSave = 61;
const int kFormatAlpha8 = 1;
std::vector<std::pair<std::string, InstanceID>> s_TextShaders;

// The built-in resources' shader; where they lack it (content built before, or none loaded), the
// same shader made once from the engine's own text and kept.
Shader* BuiltinGUIShader(const char* shaderName)
{
    BuiltinResourceManager& resources = GetBuiltinResourceManager();
    if (resources.IsReady())
        if (Object* o = Object::FindOrLoadByInstanceID(resources.Find(Shader::kClassID, shaderName)))
            if (o->IsDerivedFrom(Shader::kClassID))
                return static_cast<Shader*>(o);
    // An entry whose shader has been destroyed no longer resolves; the search goes on past it, and
    // a new entry is appended below.
    for (const auto& [name, id] : s_TextShaders)
        if (name == shaderName)
            if (Shader* s = PPtr<Shader>(id).Get())
                return s;
    const std::string& text = Shaders::GetBuiltinShaderText(shaderName);
    if (text.empty())
        return nullptr;
    auto* s = static_cast<Shader*>(ClassRegistry::CreateObject(Shader::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    s->SetHideFlags(kHideAndDontSave);
    // A shader that fails to parse is freed and not recorded, so a later call tries again.
    if (!s->SetScript(text, false))
    {
        Object::DestroyAndFree(s);
        return nullptr;
    }
    s_TextShaders.emplace_back(shaderName, s->GetInstanceID());
    return s;
}

Material* MaterialFromBuiltinShader(const char* shaderName, InstanceID& cache)
{
    if (Material* m = PPtr<Material>(cache).Get())
        return m;
    // A failed shader leaves the cache id untouched, so the material is attempted again on the
    // next call.
    Shader* shader = BuiltinGUIShader(shaderName);
    if (shader == nullptr)
        return nullptr;
    auto* m = static_cast<Material*>(ClassRegistry::CreateObject(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m->SetHideFlags(kHideAndDontSave);
    m->SetShader(shader);
    cache = m->GetInstanceID();
    // Every GUI shader multiplies its alpha by the clip texture: it must exist before any draws.
    GetGUIClipTexture();
    return m;
}

// Id 0 means no texture, and the dynamic_cast turns the id of some other kind of object into null.
Texture* ResolveTexture(int32_t textureID)
{
    return textureID != 0 ? dynamic_cast<Texture*>(Object::FindByInstanceID(textureID, false)) : nullptr;
}
} // namespace

Texture2D* GetGUIClipTexture()
{
    if (Texture2D* t = PPtr<Texture2D>(s_ClipTextureID).Get())
        return t;
    auto* t = static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    t->SetHideFlags(kHideAndDontSave);
    // The id is stored before InitTexture, so after a failed init later calls find this same
    // object and do not create one each time.
    s_ClipTextureID = t->GetInstanceID();
    if (!t->InitTexture(16, 16, kFormatAlpha8, 0, 1))
        return t;
    t->SetName("ZavelGUIClip");
    t->SetFilterMode(0);
    t->SetWrapMode(1);
    // One byte per texel and 16 per row: x 3, y 2 is byte 35, inside the frame, and gets 255.
    uint8_t* data = t->GetSharedData()->GetData();
    // Opaque inside, a transparent one-texel frame: sampling outside the clip rectangle fades out.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            data[y * 16 + x] = (x > 0 && x < 15 && y > 0 && y < 15) ? 255 : 0;
    // The loop wrote only the CPU copy; this sends it to the device, so it has to follow the
    // writes.
    t->UploadWithoutMips();
    // Done once per created texture: the early return above relies on the property still holding
    // the id from that time.
    Shaders::GetDefaultPassContext().properties.SetTextureIDAndDimension(ShaderPropertyID("_GUIClipTexture"),
                                                                         t->GetTextureID(), t->GetDimension());
    return t;
}

Material* GetGUIClipMaterial() { return MaterialFromBuiltinShader("Internal-GUITextureClip.shader", s_ClipMaterialID); }
Material* GetGUITextMaterial() { return MaterialFromBuiltinShader("Internal-GUITextureClipText.shader", s_TextMaterialID); }

// On false, width and height are left as they were, so callers that read them regardless must set
// them first.
bool GetGUITextureSize(int32_t textureID, float& width, float& height)
{
    Texture* t = ResolveTexture(textureID);
    if (t == nullptr)
        return false;
    width = float(t->GetDataWidth());
    height = float(t->GetDataHeight());
    return true;
}

namespace
{
// One nine-slice quad set through the clip material's passes.
bool DrawClipped(const GUIRectf& rect, Texture* texture, int left, int right, int top, int bottom, uint32_t color)
{
    Material* material = GetGUIClipMaterial();
    if (texture == nullptr || material == nullptr || !IsGfxDevice())
        return false;
    std::vector<GUIVertex> vertices;
    std::vector<uint16_t> indices;
    // The source rectangle 0 to 1 takes the whole texture. The borders are in pixels, hence the
    // texture's pixel size beside them.
    BuildGUITextureGeometry(GUIRect{rect.x, rect.y, rect.width, rect.height}, GUIRect{0, 0, 1, 1}, left, right, top, bottom,
                            texture->GetDataWidth(), texture->GetDataHeight(), color, vertices, indices);
    return DrawGUIGeometry(*material, *texture, vertices, indices);
}
} // namespace

bool DrawGUITextureById(const GUIRectf& rect, int32_t textureID, int left, int right, int top, int bottom, uint32_t color)
{
    return DrawClipped(rect, ResolveTexture(textureID), left, right, top, bottom, color);
}

void DrawGUIRect(const GUIRectf& rect, uint32_t color) { DrawClipped(rect, BuiltinTextures::GetWhiteTexture(), 0, 0, 0, 0, color); }

void ResetGUIDrawingResources()
{
    // Cleanup runs before the object is freed, and the id is zeroed even when no live object was
    // found.
    auto destroy = [](InstanceID& id) {
        if (Object* o = Object::FindLiveObjectLocked(id))
        {
            o->CleanupBeforeDelete();
            Object::DestroyAndFree(o);
        }
        id = 0;
    };
    // The materials go first, then the shaders they were given, then the clip texture.
    destroy(s_ClipMaterialID);
    destroy(s_TextMaterialID);
    for (auto& shader : s_TextShaders)
        destroy(shader.second);
    s_TextShaders.clear();
    destroy(s_ClipTextureID);
}
