/*
 * Draws a debugging view of one GI system after a camera has rendered: a wire box around the
 * target object and a panel with the chosen texture, overlaid with the target's lightmap UVs.
 * Creating the state installs the camera hook. For each camera the hook gathers the manager, scene
 * mapping, viewport and time for RenderGIDebugOverlay, which may first advance to the next target.
 * Objects are kept by instance id and looked up at each use, so one destroyed elsewhere is
 * noticed.
 */
#include "Runtime/GI/Realtime/GIDebugOverlay.h"

#include <algorithm>
#include <new>
#include <set>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/EngineServices/Modules/ITerrainManager.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/EngineServices/PlayerClock.h"
#include "Runtime/GI/Realtime/EnlightenRuntimeManager.h"
#include "Runtime/GfxDevice/EnlightenSceneMapping.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/ImagePixels.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
constexpr int kTerrainComponentClassID = 218; // reached through ITerrainManager

GIDebugOverlayState* s_State = nullptr;

// The overlay's materials, made on first use and kept (hidden): box colour, texture panel, UVs.
enum { kMaterialColor, kMaterialTextureUV, kMaterialUVs, kMaterialCount };
// Instance ids, with 0 for a material not yet made.
int32_t s_Materials[kMaterialCount] = {};
const char* const kShaderNames[kMaterialCount] = {"Unlit/Color", "Hidden/GIDebug/TextureUV", "Hidden/GIDebug/UV1sAsPositions"};

// Returns the live material or makes a new one, also after the earlier one was destroyed. The
// result is null while the script mapper or shader is unavailable; the id then stays 0 and the
// next call tries again.
Material* OverlayMaterial(int kind)
{
    if (Object* o = s_Materials[kind] != 0 ? Object::FindLiveObjectLocked(s_Materials[kind]) : nullptr)
        return static_cast<Material*>(o);
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(kShaderNames[kind]) : nullptr;
    Material* m = shader != nullptr ? Material::CreateMaterial(shader, 61) : nullptr;
    s_Materials[kind] = m != nullptr ? m->GetInstanceID() : 0;
    return m;
}

void DestroyOverlayMaterials()
{
    for (int32_t& id : s_Materials)
    {
        if (Object* o = id != 0 ? Object::FindLiveObjectLocked(id) : nullptr)
            Object::DestroyAndFree(o);
        id = 0;
    }
}

// Clears the id even if the texture is already gone, which makes the next draw create a new one.
void DestroyDebugTexture(GIDebugOverlayState& state)
{
    if (Object* o = state.debugTexture != 0 ? Object::FindLiveObjectLocked(state.debugTexture) : nullptr)
        Object::DestroyAndFree(o);
    state.debugTexture = 0;
}

void InitState(void*) { CreateGIDebugOverlayState(); }
void CleanupState(void*) { DestroyGIDebugOverlayState(); }
// Ties the overlay's life to static initialisation: the state and the hook are set up and torn
// down by this pair.
StaticInitRegistrar s_StateRegistrar(&InitState, &CleanupState, 0, nullptr);

// The target's world box and the mesh its lightmap UVs come from; false for other objects.
bool TargetGeometry(Object& target, AABB& bounds, Mesh*& mesh)
{
    // A true result can still come with a null mesh; the caller then draws the box and leaves out
    // the UV lines.
    mesh = nullptr;
    if (auto* renderer = dynamic_cast<MeshRenderer*>(&target))
    {
        bounds = renderer->GetWorldAABB();
        mesh = renderer->GetCachedMesh();
        return true;
    }
    ITerrainManager* terrains = GetITerrainManager();
    if (terrains != nullptr && target.IsDerivedFrom(kTerrainComponentClassID))
    {
        bounds = terrains->TerrainWorldBounds(&target);
        mesh = terrains->TerrainQuadMesh(&target);
        return true;
    }
    return false;
}

void DrawWireBox(GfxDevice& device, const AABB& box)
{
    const Vector3f lo = box.GetMin(), hi = box.GetMax();
    // Bits 0, 1 and 2 of the index pick the high side in x, y and z, so corner 5 is (hi.x, lo.y,
    // hi.z).
    auto corner = [&](int i) { return Vector3f(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z); };
    device.ImmediateBegin(kPrimitiveLines);
    // Joins each corner to those that differ by setting one clear bit: corner 1 goes to 3 and 5.
    // Taking only clear bits draws each of the 12 edges once.
    for (int a = 0; a < 8; ++a)
        for (int bit : {1, 2, 4})
            if ((a & bit) == 0)
            {
                const Vector3f p = corner(a), q = corner(a | bit);
                device.ImmediateVertex(p.x, p.y, p.z);
                device.ImmediateVertex(q.x, q.y, q.z);
            }
    device.ImmediateEnd();
}

void DrawScreenQuad(GfxDevice& device, float x, float y, float w, float h)
{
    // The corners run around the outline, as a quad primitive needs; a crossed order would fold
    // it. Texture v grows along with y.
    const float xs[4] = {x, x, x + w, x + w}, ys[4] = {y, y + h, y + h, y};
    const float us[4] = {0, 0, 1, 1}, vs[4] = {0, 1, 1, 0};
    device.ImmediateBegin(kPrimitiveQuads);
    for (int i = 0; i < 4; ++i)
    {
        device.ImmediateTexCoordAll(us[i], vs[i], 0.0f);
        device.ImmediateVertex(xs[i], ys[i], 0.0f);
    }
    device.ImmediateEnd();
}

bool ApplyPass0(Material& material, GfxDevice& device)
{
    return material.GetCore().SetPass(0, Shaders::GetDefaultPassContext(), device);
}
} // namespace

GIDebugOverlayState* GetGIDebugOverlayState() { return s_State; }

// Placement new puts the state in memory from the GI label, so the matching destroy must call the
// destructor itself and free with the same label. The hook is set even when the state already
// exists.
void CreateGIDebugOverlayState()
{
    if (s_State == nullptr)
        s_State = new (ZAVEL_MALLOC(kMemGI, sizeof(GIDebugOverlayState))) GIDebugOverlayState();
    GetRenderLoopHooks().afterCameraRender = &RenderGIDebugOverlayForCamera;
}

void DestroyGIDebugOverlayState()
{
    // Cleared only if it is still this overlay's function, so a hook installed by someone else
    // survives. It goes before the state it uses.
    if (GetRenderLoopHooks().afterCameraRender == &RenderGIDebugOverlayForCamera)
        GetRenderLoopHooks().afterCameraRender = nullptr;
    if (s_State == nullptr)
        return;
    DestroyDebugTexture(*s_State);
    DestroyOverlayMaterials();
    s_State->~GIDebugOverlayState();
    ZAVEL_FREE(kMemGI, s_State);
    s_State = nullptr;
}

std::vector<std::pair<int32_t, Hash128>> CollectGIDebugTargets(const EnlightenSceneMapping& mapping)
{
    std::vector<std::pair<int32_t, Hash128>> out;
    std::set<int32_t> seen;
    for (const EnlightenRendererInformation& info : mapping.m_Renderers)
    {
        const int32_t id = info.renderer.GetInstanceID();
        // The order of the tests matters: a renderer is marked as seen only after its system index
        // proves valid, so an entry with a bad index does not block a later good one. The first
        // valid entry for a renderer wins.
        if (id == 0 || info.systemId < 0 || size_t(info.systemId) >= mapping.m_Systems.size() || !seen.insert(id).second)
            continue;
        out.emplace_back(id, mapping.m_Systems[size_t(info.systemId)].inputSystemHash);
    }
    return out;
}

bool AdvanceGIDebugTarget(GIDebugOverlayState& state, const std::vector<std::pair<int32_t, Hash128>>& targets, double now)
{
    if (!state.autoAdvance || state.hold || now <= state.nextAdvanceTime)
        return false;
    // Counted from now, not from the missed deadline, so a long pause causes one step rather than
    // a burst. It is set before the empty check, so an empty list also waits out the interval.
    state.nextAdvanceTime = now + state.advanceInterval;
    if (targets.empty())
        return false;
    // With three targets, -1 goes to 0, 0 to 1 and 2 back to 0. An index left over from a longer
    // list, such as 7, also restarts at 0.
    state.currentIndex = state.currentIndex + 1 >= int(targets.size()) || state.currentIndex < 0 ? 0 : state.currentIndex + 1;
    state.target = targets[size_t(state.currentIndex)].first;
    state.systemHash = targets[size_t(state.currentIndex)].second;
    return true;
}

bool RenderGIDebugOverlay(GIDebugOverlayState& state, EnlightenRuntimeManager& manager, GfxDevice& device,
                          const EnlightenSceneMapping& mapping, const Rectf& screen, double now)
{
    if (state.autoAdvance && !state.hold)
        AdvanceGIDebugTarget(state, CollectGIDebugTargets(mapping), now);
    Object* target = state.target != 0 ? Object::FindLiveObjectLocked(state.target) : nullptr;
    if (target == nullptr)
        return false;

    // A new picture only when what it shows changed.
    const Hash128 key = manager.ComputeDebugTextureKey(state.systemHash, state.textureType);
    // A failed creation leaves the id at 0, so it is tried again on the next call even though the
    // key is the same. The old texture is destroyed before its replacement is made.
    if (key != state.lastTextureKey || state.debugTexture == 0)
    {
        DestroyDebugTexture(state);
        if (Texture2D* texture = manager.CreateDebugTexture(state.systemHash, state.textureType))
        {
            texture->SetHideFlags(61);
            texture->SetFilterMode(state.filterMode);
            state.debugTexture = texture->GetInstanceID();
        }
        state.lastTextureKey = key;
    }
    auto* texture = state.debugTexture != 0 ? static_cast<Texture2D*>(Object::FindLiveObjectLocked(state.debugTexture)) : nullptr;

    DeviceMatrixScope saved(device);
    bool drew = false;
    AABB bounds;
    Mesh* mesh = nullptr;
    const bool hasGeometry = TargetGeometry(*target, bounds, mesh);
    Material* color = OverlayMaterial(kMaterialColor);
    if (hasGeometry && color != nullptr)
    {
        // One percent larger, so the lines do not coincide with faces lying on the bounds.
        bounds.m_Extent = bounds.m_Extent * 1.01f;
        color->SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{125 / 255.0f, 176 / 255.0f, 250 / 255.0f, 95 / 255.0f});
        device.SetWorldMatrix(Matrix4x4f::identity);
        if (ApplyPass0(*color, device))
        {
            DrawWireBox(device, bounds);
            drew = true;
        }
    }

    // The panel: at (5, 5), fitted into the screen less 10 pixels, keeping the texture's aspect.
    if (texture == nullptr || texture->GetDataWidth() <= 0 || texture->GetDataHeight() <= 0 || screen.width <= 10 || screen.height <= 10)
        return drew;
    const float tw = float(texture->GetDataWidth()), th = float(texture->GetDataHeight());
    // The smaller ratio makes both sides fit. On an 810 x 610 screen a 256 x 128 texture has
    // ratios 3.125 and 4.6875, giving a panel of 800 x 400. The check above rules out division by
    // zero.
    const float scale = std::min((screen.width - 10.0f) / tw, (screen.height - 10.0f) / th);
    const float pw = tw * scale, ph = th * scale;
    // From here on coordinates are screen pixels, so the world-space box has to be drawn before
    // this point.
    LoadPixelMatrix(Rectf(0, 0, screen.width, screen.height), device, true, false);
    if (color != nullptr)
    {
        // The box material is reused in white for a quad one pixel larger on each side. Drawn
        // first, it remains visible only as a border around the panel.
        color->SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{1, 1, 1, 1});
        if (ApplyPass0(*color, device))
            DrawScreenQuad(device, 4.0f, 4.0f, pw + 2.0f, ph + 2.0f);
    }
    if (Material* panel = OverlayMaterial(kMaterialTextureUV))
    {
        const bool linear = GetActiveColorSpace() == 1;
        const Vector4f decode = Textures::GetTextureHDRDecodeValues(0, linear);
        panel->SetTexture(ShaderPropertyID("_MainTex"), texture);
        panel->SetFloat(ShaderPropertyID("_StaticUV1"), 0.0f);
        panel->SetColor(ShaderPropertyID("_Decode_HDR"), Shaders::Vector4f{decode.x, decode.y, decode.z, decode.w});
        panel->SetFloat(ShaderPropertyID("_ConvertToLinearSpace"), linear ? 1.0f : 0.0f);
        if (ApplyPass0(*panel, device))
        {
            DrawScreenQuad(device, 5.0f, 5.0f, pw, ph);
            drew = true;
        }
    }
    // The lightmap UVs over the panel, as lines.
    Material* uvs = OverlayMaterial(kMaterialUVs);
    if (mesh != nullptr && uvs != nullptr)
    {
        uvs->SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{1, 1, 1, 1});
        uvs->SetFloat(ShaderPropertyID("_StaticUV1"), 0.0f);
        Matrix4x4f place;
        place.SetTranslate(Vector3f(5.0f, 5.0f, 0.0f));
        Matrix4x4f size;
        size.SetScale(Vector3f(pw, ph, 1.0f));
        // Scales first and then moves, so unit coordinates cover the panel: (0.5, 0.5) on an 800 x
        // 400 panel lands at (405, 205).
        device.SetWorldMatrix(place * size);
        // The previous setting is put back after the draw, whether or not the pass could be
        // applied.
        const bool wireframe = device.GetWireframe();
        device.SetWireframe(true);
        if (ApplyPass0(*uvs, device))
            drew = DrawMeshSubset(device, *mesh, 0) || drew;
        device.SetWireframe(wireframe);
    }
    return drew;
}

void RenderGIDebugOverlayForCamera(Camera& camera)
{
    GIDebugOverlayState* state = GetGIDebugOverlayState();
    EnlightenRuntimeManager* manager = GetEnlightenRuntimeManager();
    if (state == nullptr || manager == nullptr || GetRuntimeModeFlag() == 0)
        return;
    // Without a target and without advancing there is nothing to look at.
    if (state->target == 0 && !state->autoAdvance)
        return;
    // Stands in when there are no lightmap settings; with no renderers in it, advancing finds no
    // targets and keeps the current one.
    static const EnlightenSceneMapping kEmpty;
    const LightmapSettings* settings = GetLightmapSettings();
    RenderGIDebugOverlay(*state, *manager, GetGfxDevice(), settings != nullptr ? settings->GetEnlightenSceneMapping() : kEmpty,
                         camera.GetScreenViewportRect(), GetTimeSinceStartup());
}
