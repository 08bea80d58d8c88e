/*
 * Keeps the set of registered screen-space elements, draws and hit-tests them for a camera, ties
 * cameras to the flare manager, and turns textured rectangles into vertices for a material to
 * draw. Element additions and removals only queue up; Render, HitTest and GetGUIElementCount apply
 * the queue before they read the set. The DrawGUITexture overloads meet in one that builds the
 * geometry and passes it to DrawGUIGeometry, which uploads it once and draws it for each usable
 * pass. The registry and the id of the default GUI material are the state kept between calls.
 */
#include "Runtime/Graphics/CameraLayers.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/LensFlares.h"
#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Meshes/VertexLayout.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/Texture.h"

ZAVEL_IMPLEMENT_CLASS(GUILayer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(GUILayer)
ZAVEL_IMPLEMENT_CLASS(FlareLayer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(FlareLayer)

namespace
{
// The element pointers are not owned. Queuing changes keeps the map stable while HitTest walks it,
// even if an element's own methods add or remove entries.
struct ElementRegistry
{
    // The id order also settles ties between elements with equal z.
    std::map<int32_t, GUIElement*> elements;  // ascending instance id
    struct Change { bool add; int32_t id; GUIElement* element; };
    std::vector<Change> pending;

    void Apply()
    {
        // Changes replay in the order they were queued, so an add followed by a remove of the same
        // id leaves nothing. emplace keeps an existing entry: adding id 5 twice keeps the first
        // pointer, while remove then add replaces it.
        for (const Change& c : pending)
        {
            if (c.add)
                elements.emplace(c.id, c.element);
            else
                elements.erase(c.id);
        }
        pending.clear();
    }
};
ElementRegistry& Registry()
{
    static ElementRegistry s_Registry;
    return s_Registry;
}

// Holds an instance id rather than a pointer, so each use resolves it anew and a material that no
// longer resolves is replaced.
InstanceID s_GUIMaterialID = 0;
const int kCameraClassID = 20;

Material* GetGUIMaterial()
{
    if (Material* m = PPtr<Material>(s_GUIMaterialID).Get())
        return m;
    Object* shader = GetBuiltinResourceManager().GetResource(Shader::kClassID, "Internal-GUITexture.shader");
    // Nothing is cached on this path, so the next call looks for the shader again.
    if (shader == nullptr)
        return nullptr;
    auto* m = static_cast<Material*>(ClassRegistry::CreateObject(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m->SetHideFlags(61);
    m->SetShader(static_cast<Shader*>(shader));
    s_GUIMaterialID = m->GetInstanceID();
    return m;
}

// The low edges belong to the rectangle and the high edges do not, so rectangles sharing an edge
// cannot both contain a point on it. With x 0 and width 10, 0 is inside and 10 is outside; a zero
// width contains nothing.
bool Contains(const GUIRect& r, float x, float y) { return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height; }
// Rounds halves upward, also below zero: 2.5 becomes 3 and -2.5 becomes -2.
float Snap(float v) { return std::floor(v + 0.5f); }
// v & (v - 1) clears the lowest set bit: 8 & 7 is 0, but 6 & 5 leaves 4. Zero and negative values
// are rejected first.
bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }
} // namespace

void AddGUIElement(int32_t instanceID, GUIElement* element) { Registry().pending.push_back({true, instanceID, element}); }
void RemoveGUIElement(int32_t instanceID) { Registry().pending.push_back({false, instanceID, nullptr}); }
size_t GetGUIElementCount()
{
    // Applied first so that the count includes changes still waiting in the queue.
    Registry().Apply();
    return Registry().elements.size();
}

int GUILayer::Render(const GUIRect& cameraPixelRect, uint32_t cullingMask)
{
    ElementRegistry& registry = Registry();
    registry.Apply();
    if (registry.elements.empty())
        return 0;
    std::vector<GUIElement*> sorted;
    for (auto& entry : registry.elements)
        sorted.push_back(entry.second);
    // The list arrives in ascending id order and the sort is stable, so elements with equal z are
    // drawn in id order on each call.
    std::stable_sort(sorted.begin(), sorted.end(), [](GUIElement* a, GUIElement* b) { return a->GetLocalZ() < b->GetLocalZ(); });
    GfxDevice& device = GetGfxDevice();
    // The device's setting is remembered here and put back after the loop, so the caller's sRGB
    // state survives.
    const bool sRGB = device.GetSRGBWrite();
    device.SetSRGBWrite(false);
    int drawn = 0;
    // A layer must lie in 0 to 31 for the shift to be defined. The result counts the elements
    // asked to draw.
    for (GUIElement* e : sorted)
        if (cullingMask & (1u << e->GetLayer()))
        {
            e->DrawGUIElement(cameraPixelRect);
            ++drawn;
        }
    device.SetSRGBWrite(sRGB);
    return drawn;
}

GUIElement* GUILayer::HitTest(const Vector3f& viewport, float screenWidth, float screenHeight, const GUIRect& cameraPixelRect,
                              uint32_t cullingMask)
{
    // Written as a negated range test so that NaN coordinates are rejected too. Exactly 1.0 is
    // already outside.
    if (!(viewport.x >= 0.0f && viewport.x < 1.0f && viewport.y >= 0.0f && viewport.y < 1.0f))
        return nullptr;
    // Turns the viewport fraction into pixels to match the element rectangles: 0.5 on a screen 800
    // wide gives 400.
    const float x = viewport.x * screenWidth, y = viewport.y * screenHeight;
    ElementRegistry& registry = Registry();
    registry.Apply();
    // Elements on layer 2 can never be hit, whatever the culling mask says, though Render still
    // draws them.
    const uint32_t mask = cullingMask & ~(1u << 2);
    GUIElement* best = nullptr;
    for (auto& entry : registry.elements)
    {
        GUIElement* e = entry.second;
        if ((mask & (1u << e->GetLayer())) == 0 || !Contains(e->GetScreenRect(cameraPixelRect), x, y))
            continue;
        // The comparison is strict, so among hits with equal z the one with the lowest id is kept.
        if (best == nullptr || e->GetLocalZ() > best->GetLocalZ())
            best = e;
    }
    return best;
}

// Looks for a camera component on the same game object; without a game object or a camera nothing
// is registered.
void FlareLayer::AddToManager()
{
    if (GetGameObjectPtr())
        if (Component* camera = GetGameObjectPtr()->GetComponentByExactClassID(kCameraClassID))
            GetFlareManager().AddCamera(camera);
}

// Looks the camera up again instead of remembering it, so the removal reaches the manager only
// while the component can still be found on the game object.
void FlareLayer::RemoveFromManager()
{
    if (GetGameObjectPtr())
        if (Component* camera = GetGameObjectPtr()->GetComponentByExactClassID(kCameraClassID))
            GetFlareManager().RemoveCamera(camera);
}

void QueueCameraLayersClassRegistrations()
{
    ClassRegistry::QueueRegistration(GUILayer::kClassID, &GUILayer::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(FlareLayer::kClassID, &FlareLayer::RegisterClass, nullptr, nullptr, nullptr);
}

void BuildGUITextureGeometry(const GUIRect& screen, const GUIRect& src, int left, int right, int top, int bottom, int W, int H,
                             uint32_t color, std::vector<GUIVertex>& vertices, std::vector<uint16_t>& indices)
{
    // Edges are snapped, not the size, so rectangles that share an edge meet on the same pixel.
    // With x 10.4 and width 5.2 the edges land on 10 and 16.
    const float X0 = Snap(screen.x), X1 = Snap(screen.x + screen.width);
    const float Y0 = Snap(screen.y), Y1 = Snap(screen.y + screen.height);
    const float U0 = src.x, U1 = src.x + src.width, V0 = src.y, V1 = src.y + src.height;
    vertices.clear();
    indices.clear();
    if (left == 0 && right == 0 && top == 0 && bottom == 0)
    {
        // V runs against screen y: the edge at Y1 takes V0 and the edge at Y0 takes V1.
        vertices = {{Vector3f(X0, Y1, 0), color, U0, V0}, {Vector3f(X1, Y1, 0), color, U1, V0},
                    {Vector3f(X0, Y0, 0), color, U0, V1}, {Vector3f(X1, Y0, 0), color, U1, V1}};
        indices = {0, 2, 1, 1, 2, 3};
        return;
    }
    // At least 1, so that a texture of size zero does not cause a division by zero below.
    const float w = float(std::max(W, 1)), h = float(std::max(H, 1));
    // Border columns keep their pixel width and the middle one stretches. For a rectangle from 0
    // to 100 with borders of 10 and a full-width source on a 64 texel texture, xs is 0, 10, 90,
    // 100 and us is 0, 0.15625, 0.84375, 1.
    const float xs[4] = {X0, X0 + float(left), X1 - float(right), X1};
    const float us[4] = {U0, U0 + float(left) / w, U1 - float(right) / w, U1};
    // Rows start at Y1, so the bottom border comes first and pairs with V0, as in the plain quad.
    const float ys[4] = {Y1, Y1 - float(bottom), Y0 + float(top), Y0};
    const float vs[4] = {V0, V0 + float(bottom) / h, V1 - float(top) / h, V1};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            vertices.push_back(GUIVertex{Vector3f(xs[column], ys[row], 0), color, us[column], vs[row]});
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
        {
            // k is the first corner of the cell in the 4 by 4 grid. Row 1, column 2 gives k = 6
            // and the triangles 6, 10, 7 and 7, 10, 11.
            const uint16_t k = uint16_t(4 * row + column);
            const uint16_t tri[6] = {k, uint16_t(k + 4), uint16_t(k + 1), uint16_t(k + 1), uint16_t(k + 4), uint16_t(k + 5)};
            indices.insert(indices.end(), tri, tri + 6);
        }
}

void GetGUIMainTextureScale(const Texture* t, float& sx, float& sy)
{
    // Set before any test, so that every early return leaves a scale of 1.
    sx = sy = 1.0f;
    if (t == nullptr || t->GetDimension() != 2 || t->GetLightmapFormat() == 6)
        return;
    const int dw = t->GetDataWidth(), dh = t->GetDataHeight(), gw = t->GetGLWidth(), gh = t->GetGLHeight();
    // Needs no scale when both data sizes are powers of two or when the GL size equals the data
    // size.
    if ((IsPowerOfTwo(dw) && IsPowerOfTwo(dh)) || (gw == dw && gh == dh))
        return;
    // With mipmaps, the master texture limit moves the largest level used down by L. The clamp
    // keeps the shifts below defined.
    const int L = t->HasMipMap() ? std::clamp(GetMasterTextureLimit(), 0, 30) : 0;
    // Both sizes are shifted before dividing because halving integers rounds down: 101 data texels
    // in 128 at L = 1 give 50 / 64. If the GL size shifts to 0, the scale stays 1.
    if ((gw >> L) >= 1)
        sx = float(dw >> L) / float(gw >> L);
    if ((gh >> L) >= 1)
        sy = float(dh >> L) / float(gh >> L);
}

void SetGUIMainTexture(Shaders::ShaderPropertySheet& sheet, Texture* texture)
{
    const FastPropertyName mainTex = ShaderPropertyID("_MainTex");
    // A null texture is allowed here: it sets id 0 with dimension 2, and the scale call then
    // yields 1.
    sheet.SetTextureIDAndDimension(mainTex, texture ? texture->GetTextureID() : 0, texture ? texture->GetDimension() : 2);
    float sx, sy;
    GetGUIMainTextureScale(texture, sx, sy);
    sheet.SetTextureScaleOffset(mainTex, sx, sy, 0.0f, 0.0f);
}

bool DrawGUITexture(const GUIRect& screen, Texture* texture, const GUIRect& source, int left, int right, int top, int bottom,
                    uint32_t color, Material* material)
{
    Material* guiMaterial = GetGUIMaterial();
    if (texture == nullptr)
    {
        ErrorString("DrawGUITexture: texture is null");
        return false;
    }
    std::vector<GUIVertex> vertices;
    std::vector<uint16_t> indices;
    BuildGUITextureGeometry(screen, source, left, right, top, bottom, texture->GetDataWidth(), texture->GetDataHeight(), color,
                            vertices, indices);
    // The caller's material wins, and the default serves only when none was given. With neither
    // there is nothing to draw with.
    Material* m = material ? material : guiMaterial;
    if (m == nullptr)
        return false;
    return DrawGUIGeometry(*m, *texture, vertices, indices);
}

bool DrawGUIGeometry(Material& material, Texture& texture, const std::vector<GUIVertex>& vertices, const std::vector<uint16_t>& indices)
{
    Shaders::Material& core = material.GetCore();
    // Texture and scale are written to the material before the geometry is checked, so they stay
    // set on it even when nothing is drawn.
    material.SetTexture(ShaderPropertyID("_MainTex"), &texture);
    float sx, sy;
    GetGUIMainTextureScale(&texture, sx, sy);
    material.SetTextureScaleAndOffset(ShaderPropertyID("_MainTex"), sx, sy, 0.0f, 0.0f);
    if (vertices.empty() || indices.empty())
        return false;
    GfxDevice& device = GetGfxDevice();
    DynamicVBO& vbo = device.GetDynamicVBO();
    DynamicVBOChunkHandle chunk;
    // One upload serves all passes; if it fails, no pass is tried.
    if (!vbo.FillChunk(sizeof(GUIVertex), vertices.data(), uint32_t(vertices.size()), indices.data(), uint32_t(indices.size()), chunk))
        return false;
    // Position, colour and texture coordinate 0, as GUIVertex lays them out.
    const uint32_t kGUIChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);
    // The channel mask is constant, so the layout is looked up once and kept for later calls.
    static VertexLayout* const s_Layout = GetVertexLayoutCache().GetOrCreateForMask(kGUIChannels);
    bool drawn = false;
    for (int pass = 0; pass < core.GetPassCount(); ++pass)
    {
        const ChannelAssignment* channels = core.SetPass(pass, Shaders::GetDefaultPassContext(), device);
        if (channels == nullptr)
            continue;
        // The declaration depends on the channels the pass reads, so it is fetched for each pass.
        // A pass without channels or a declaration is skipped, and the others still draw.
        VertexDeclaration* declaration = s_Layout->GetVertexDeclaration(channels->sourceMask, nullptr);
        if (declaration == nullptr)
            continue;
        vbo.DrawChunk(chunk, *channels, kGUIChannels, declaration);
        drawn = true;
    }
    return drawn;
}

bool DrawGUITexture(const GUIRect& screen, Texture* texture, uint32_t color, Material* material)
{
    // The whole texture with no borders, which gives the plain four-vertex quad.
    return DrawGUITexture(screen, texture, GUIRect{0, 0, 1, 1}, 0, 0, 0, 0, color, material);
}

bool DrawGUITexture(const GUIRect& screen, Texture* texture, int left, int right, int top, int bottom, uint32_t color, Material* material)
{
    return DrawGUITexture(screen, texture, GUIRect{0, 0, 1, 1}, left, right, top, bottom, color, material);
}
