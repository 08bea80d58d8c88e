// The deferred shading loop: every opaque object with a DEFERRED pass writes its surface into
// four G-buffer targets that share the camera target's depth and stencil; each visible light is
// then drawn as a screen rectangle or a closed volume that reads them and accumulates into the
// lighting target (G-buffer 3), limited by stencil to deferred pixels on the layers it lights; a
// final pass turns the lighting target into the camera's colour (not in HDR, where target 3 is
// the camera target itself). Objects without a DEFERRED pass go back to the forward loop.
// The light pass is shared with the legacy deferred loop.
#include "Runtime/Camera/DeferredShared.h"
#include "Runtime/Camera/ForwardShadows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/DrawCallBatcher.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderingCommandBuffer.h"
#include "Runtime/Camera/ReplacementPasses.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/ImageFilters.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/ImagePixels.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/Loading/PlayerSettings.h"

namespace
{
// Slots in the table that SetBuiltinRenderTexture fills. The geometry pass adds the target's index
// to kBuiltinRTGBuffer0, so G-buffers 0 to 3 use slots 10 to 13 and those numbers must stay free
// for them.
enum
{
    kBuiltinRTDepthNormalsSlot = 4,
    kBuiltinRTResolvedDepth = 5,
    kBuiltinRTGBuffer0 = 10,
};

// Hidden materials and meshes the loops make once and keep by instance id (fetched again when
// the id no longer resolves).
int32_t s_DeferredMaterialID = 0;
int32_t s_CombineDepthNormalsID = 0;
int32_t s_VolumeMeshIDs[kDeferredVolumeMeshCount] = {};

// Built-in keyword indices (the fixed first entries of the keyword map).
enum
{
    // The light pass turns these keywords off with a loop from kKeywordSpot to
    // kKeywordPointCookie, so the five values must stay contiguous, with those two at the ends.
    kKeywordSpot = 0,
    kKeywordDirectional = 1,
    kKeywordDirectionalCookie = 2,
    kKeywordPoint = 3,
    kKeywordPointCookie = 4,
};

// Id 0 means "not made yet" and skips the lookup. Keeping ids instead of pointers lets a caller
// notice that the object has been destroyed: it gets null and makes or fetches the object again.
template<class T> T* Resolve(int32_t id)
{
    return id != 0 ? FindObjectOfType<T>(id) : nullptr;
}

} // namespace

void SetBuiltinVectorByName(GfxDevice& device, const char* name, float x, float y, float z, float w)
{
    int index = -1;
    // A name that is not a built-in vector is ignored without a message, so a misspelt name shows
    // up as a shader value that does not change.
    if (!FindBuiltinVector(name, index))
        return;
    float* v = device.GetBuiltinParamValues().vectors[index];
    v[0] = x, v[1] = y, v[2] = z, v[3] = w;
}

void SetBuiltinMatrixByName(GfxDevice& device, const char* name, const Matrix4x4f& m)
{
    int index = -1;
    if (FindBuiltinMatrix(name, index))
        device.GetBuiltinParamValues().matrices[index] = m;
}

namespace
{
// The sheet belongs to the default pass context, the same one the geometry and light passes hand
// to SetPass, so what is set here is in place for the passes applied afterwards.
Shaders::ShaderPropertySheet& Globals() { return Shaders::GetDefaultPassContext().properties; }

void SetGlobalTexture(const char* name, int textureID, int dimension)
{
    Globals().SetTextureIDAndDimension(ShaderPropertyID(name), textureID, dimension);
}

void SetGlobalFloat(const char* name, float value) { Globals().SetFloat(ShaderPropertyID(name), false, value); }

void SetGlobalVector(const char* name, float x, float y, float z, float w)
{
    Globals().SetVector(ShaderPropertyID(name), Shaders::Vector4f{x, y, z, w}, false);
}

Material* UpdateSettingsMaterial(int step, int32_t& cacheID, int minimumPasses)
{
    GraphicsSettings* settings = GetGraphicsSettings();
    BuiltinShaderSettings* s = settings != nullptr ? settings->GetBuiltinShaderSettings(step) : nullptr;
    // With mode 0 the feature is switched off: the cached material is left alone and null goes
    // back. RenderDeferredShadingLoop then returns without drawing, and for reflections a null
    // material selects per-object probes.
    if (s == nullptr || s->m_Mode == 0)
        return nullptr;
    Material* cache = Resolve<Material>(cacheID);
    s->CreateMaterial(cache, minimumPasses);
    // The id is stored again after CreateMaterial, so that the next call finds whatever material
    // is in use now; 0 makes it start afresh.
    cacheID = cache != nullptr ? cache->GetInstanceID() : 0;
    // A kept material whose shader has gone draws nothing.
    return cache != nullptr && cache->GetShader() != nullptr ? cache : nullptr;
}

float SRGBToLinear(float v)
{
    if (v <= 0.04045f)
        return v / 12.92f;
    if (v < 1.0f)
        return std::pow((v + 0.055f) / 1.055f, 2.4f);
    if (v == 1.0f)
        return 1.0f;
    return std::pow(v, 2.2f);
}


// Demands exactly one colour target: with the four G-buffer targets still bound the answer is
// false even if the first one matches, and the light pass binds its own target.
bool SurfacesBound(GfxDevice& device, RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    return device.GetActiveRenderTargetCount() == 1 && device.GetActiveRenderColorSurface(0) == color &&
           device.GetActiveRenderDepthSurface() == depth;
}
} // namespace

// Reads what is bound on the device at this moment, so it has to run before the loop binds its
// G-buffer; every later return to the camera target relies on this record.
DeferredCameraTarget CaptureDeferredCameraTarget(GfxDevice& device, Camera& camera)
{
    DeferredCameraTarget t;
    t.texture = camera.GetCurrentTargetTexture();
    if (t.texture != nullptr && !t.texture->IsCreated())
        t.texture->Create();
    t.color = device.GetActiveRenderColorSurface(0);
    t.depth = device.GetActiveRenderDepthSurface();
    const RectInt px = camera.GetPixelRectInt();
    // The size comes from the surface, so the G-buffer matches the surface it shares depth with.
    // The viewport is kept apart because it may cover just part of that surface.
    t.width = t.color != nullptr ? t.color->width : px.width;
    t.height = t.color != nullptr ? t.color->height : px.height;
    t.viewport = device.GetViewport();
    return t;
}

// Binds the given colours with the camera's own depth surface. Without a discard flag the load
// actions are left as they are; with one, the caller promises to overwrite the contents, as the
// clear in RenderGBufferPass does.
void BindDeferredSurfaces(GfxDevice& device, const DeferredCameraTarget& target, RenderSurfaceBase* const* colors, int count, uint32_t discard)
{
    RenderTargetSetup setup;
    setup.colorCount = count;
    for (int i = 0; i < count && i < kMaxSupportedRenderTargets; ++i)
    {
        setup.color[i] = colors[i];
        // The null test protects this write to the surface; the null entry itself has already gone
        // into the setup, so callers fill gaps before they bind.
        if ((discard & kDeferredDiscardColor) != 0 && colors[i] != nullptr)
            setup.colorLoadAction[i] = colors[i]->loadAction = 2;
    }
    setup.depth = target.depth;
    if ((discard & kDeferredDiscardDepth) != 0 && target.depth != nullptr)
        setup.depthLoadAction = target.depth->loadAction = 2;
    device.SetRenderTargets(setup);
    // Set with every bind, so that drawing stays inside the camera's area whichever targets were
    // bound before.
    device.SetViewport(target.viewport);
}

void BindDeferredCameraTarget(GfxDevice& device, const DeferredCameraTarget& target)
{
    RenderSurfaceBase* color = target.color;
    BindDeferredSurfaces(device, target, &color, 1);
}


// Returns null when the pool has no buffer or the buffer cannot be created. In the second case it
// goes back to the pool here, so callers have nothing to release and need just a null test.
RenderTexture* GetNamedTempBuffer(int width, int height, int depthFormat, int colorFormat, uint32_t flags, int readWrite, const char* name)
{
    RenderTexture* t = GetTempBufferPool().GetTempBuffer(width, height, depthFormat, colorFormat, flags, readWrite, 1);
    if (t == nullptr)
        return nullptr;
    t->SetName(name);
    t->SetFilterMode(0);
    // A buffer from the pool may already exist on the device; Create runs for those that do not.
    if (!t->IsCreated() && !t->Create())
    {
        GetTempBufferPool().ReleaseTempBuffer(t);
        return nullptr;
    }
    return t;
}

namespace
{
// Generated stand-ins for the built-in light volumes when the resource file lacks them: closed
// meshes that enclose the unit sphere (point), the unit cone along +z (spot) and the unit cube.
Mesh* MakeVolumeMesh(int kind)
{
    std::vector<Vector3f> v;
    std::vector<uint32_t> tris;
    if (kind == kDeferredVolumeIcosahedron || kind == kDeferredVolumeIcosphere)
    {
        // The golden ratio: the twelve points (±1, ±t, 0) and their rotations are the corners of a
        // regular icosahedron. They all lie at the same distance from the centre, so normalising
        // them keeps the shape regular.
        const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
        v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
        tris = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2, 10, 7, 6, 7, 1, 8,
                3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
        for (Vector3f& p : v)
            p = Normalize(p);
        if (kind == kDeferredVolumeIcosphere)
        {
            // One subdivision step splits each of the 20 faces into 4, which gives 80 triangles.
            // Edge midpoints are pushed out to the unit sphere and are not shared between faces,
            // so the 12 vertices grow by 3 per face to 72.
            std::vector<uint32_t> finer;
            auto mid = [&](uint32_t a, uint32_t b) {
                v.push_back(Normalize(v[a] + v[b]));
                return uint32_t(v.size() - 1);
            };
            for (size_t i = 0; i < tris.size(); i += 3)
            {
                const uint32_t a = tris[i], b = tris[i + 1], c = tris[i + 2];
                const uint32_t ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
                // One triangle for each old corner and one for the middle, all wound the same way
                // round as the face they replace.
                finer.insert(finer.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
            }
            tris.swap(finer);
        }
        // Scale out until every face lies at least 1 from the centre.
        float nearest = 1.0f;
        // The corners are on the unit sphere but the flat faces cut inside it. For the icosahedron
        // the nearest face is about 0.795 from the centre, so dividing by that moves the corners
        // out to about 1.26. Without it, surfaces near the edge of a light's range would fall
        // outside the volume and stay unlit.
        for (size_t i = 0; i < tris.size(); i += 3)
        {
            const Vector3f n = Normalize(Cross(v[tris[i + 1]] - v[tris[i]], v[tris[i + 2]] - v[tris[i]]));
            nearest = std::min(nearest, std::fabs(Dot(n, v[tris[i]])));
        }
        for (Vector3f& p : v)
            p = p / nearest;
    }
    else if (kind == kDeferredVolumePyramid)
    {
        // The apex is at the origin and the square base spans -1 to 1 at z = 1, so a cone of
        // radius 1 at z = 1 fits inside. The first four triangles are the sides and the last two
        // close the base; the stencil marking needs the volume closed.
        v = {{0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
        tris = {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4, 1, 2, 3, 1, 3, 4};
    }
    else
    {
        // The bits of i choose the corner: bit 0 is x, bit 1 is y, bit 2 is z. For example i = 5
        // gives (0.5, -0.5, 0.5).
        for (int i = 0; i < 8; ++i)
            v.push_back(Vector3f(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f));
        tris = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    }
    auto* mesh = static_cast<Mesh*>(ClassRegistry::CreateObject(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (mesh == nullptr)
        return nullptr;
    // ReleaseDeferredResources looks for this same value to recognise generated meshes, so the two
    // places must change together.
    mesh->SetHideFlags(61);
    // If either upload fails the mesh is destroyed at once, so a mesh with vertices but no
    // triangles does not reach the cache.
    if (!mesh->SetVertices(v.data(), v.size()) || !mesh->SetIndices32(tris.data(), tris.size(), 0, kPrimitiveTriangles))
    {
        Object::DestroyAndFree(mesh);
        return nullptr;
    }
    mesh->RecalculateBounds();
    return mesh;
}

// Indexed by the volume kind, so the order has to follow the kDeferredVolume constants.
const char* const kVolumeMeshNames[kDeferredVolumeMeshCount] = {"icosahedron.fbx", "icosphere.fbx", "pyramid.fbx", "Cube.fbx"};
} // namespace

// =====================================================================================
// [SECTION] Shared resources
// =====================================================================================
Mesh* GetDeferredVolumeMesh(int kind)
{
    // The kind indexes both the id cache and the name table, so the range is checked before either
    // is read.
    if (kind < 0 || kind >= kDeferredVolumeMeshCount)
        return nullptr;
    if (Mesh* mesh = Resolve<Mesh>(s_VolumeMeshIDs[kind]))
        return mesh;
    // Without the built-in resource file (or the mesh in it) a generated stand-in serves.
    Object* builtin = Object::FindOrLoadByInstanceID(GetBuiltinResourceManager().Find(Mesh::kClassID, kVolumeMeshNames[kind]));
    // The type is checked before the cast, because the id is resolved as a plain Object.
    Mesh* mesh = builtin != nullptr && builtin->IsDerivedFrom(Mesh::kClassID) ? static_cast<Mesh*>(builtin) : nullptr;
    if (mesh == nullptr)
        mesh = MakeVolumeMesh(kind);
    // If no mesh could be found or made, 0 is stored and the next call tries the whole sequence
    // again. Callers must cope with null; DrawLightShape draws nothing in that case.
    s_VolumeMeshIDs[kind] = mesh != nullptr ? mesh->GetInstanceID() : 0;
    return mesh;
}

void ReleaseDeferredResources()
{
    for (int32_t* id : {&s_DeferredMaterialID, &s_CombineDepthNormalsID})
    {
        // Resolved again before destroying, since the material may already have been destroyed
        // elsewhere while its id stayed here.
        if (Material* m = Resolve<Material>(*id))
            Object::DestroyAndFree(m);
        *id = 0;
    }
    for (int32_t& id : s_VolumeMeshIDs)
    {
        // Meshes from the built-in resource file are shared and must survive. Generated ones are
        // told apart by the hide flags set in MakeVolumeMesh and by not being persistent.
        if (Mesh* m = Resolve<Mesh>(id))
            if (m->GetHideFlags() == 61 && !m->IsPersistent())
                Object::DestroyAndFree(m);
        // Cleared for both sorts of mesh, so a later GetDeferredVolumeMesh starts with a fresh
        // lookup.
        id = 0;
    }
    ReleaseDeferredReflectionResources();
    ReleaseLegacyDeferredMaterial();
}

// Two passes are the minimum because the loop uses pass 0 to draw the lights and pass 1 for the
// final pass.
Material* GetDeferredShadingMaterial() { return UpdateSettingsMaterial(GraphicsSettings::kDeferred, s_DeferredMaterialID, 2); }

// Returns the layers that at least one light leaves out; these are the layers that need a stencil
// mark. Masks 0xFFFFFFFF and 0xFFFFFEFF leave 0xFFFFFEFF in common, so the result is 0x100, layer
// 8. Without lights the result is 0.
uint32_t CollectLightExcludedLayers(const dynamic_array<DeferredLightSource>& lights)
{
    uint32_t lit = 0xFFFFFFFFu;
    for (const DeferredLightSource& l : lights)
        if (l.cullingMask != 0)
            lit &= l.cullingMask;
    return ~lit;
}

// Writes the indices of the matching passes to out, 16 at most, and returns how many there are. A
// missing shader or runtime gives 0, which RenderGBufferPass treats like an object without a
// DEFERRED pass.
int DeferredShadingPassOfSubShader(const DrawCandidate& o, int lightMode, int (&out)[16])
{
    Quarnelle::RuntimeShader* runtime = o.shader != nullptr ? o.shader->GetRuntime() : nullptr;
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
        return 0;
    // The low 15 bits hold the sub-shader index; bit 0x8000 is a separate flag that
    // RenderGBufferPass reads for the transform's sign. The value 0x7FFF or an index past the end
    // falls back to the shader's active sub-shader.
    int sub = o.subShaderWord & 0x7FFF;
    if (sub == 0x7FFF || sub >= int(runtime->GetSubShaderCount()))
        sub = runtime->GetActiveSubShaderIndex();
    int count = 0;
    const auto& passes = runtime->GetSubShader(sub).passes;
    for (size_t i = 0; i < passes.size() && count < 16; ++i)
        if (Quarnelle::GetPassLightMode(*passes[i]) == lightMode)
            out[count++] = int(i);
    return count;
}

// =====================================================================================
// [SECTION] Light shapes
// =====================================================================================
void DrawScreenRectQuad(Camera& camera, GfxDevice& device, float x0, float x1, float y0, float y1, float depth)
{
    // The orthographic matrix loaded below replaces the device's matrices; the scope puts them
    // back when the function ends, so the next light volume is drawn with the camera's again.
    DeviceMatrixScope saved(device);
    // The corners go round the rectangle, (x0,y0), (x0,y1), (x1,y1), (x1,y0), as a quad needs.
    // Taking them row by row would make it cross itself.
    const float xs[4] = {x0, x0, x1, x1};
    const float ys[4] = {y0, y1, y1, y0};
    Vector3f points[4];
    for (int i = 0; i < 4; ++i)
        points[i] = camera.ViewportToCameraPoint(Vector3f(xs[i], ys[i], depth));
    LoadFullScreenOrthoMatrix(false, device, -1.0f, camera.GetFar());
    device.ImmediateBegin(kPrimitiveQuads);
    for (int i = 0; i < 4; ++i)
    {
        // Each corner carries its camera-space point in the normal. All four points lie at the
        // same depth, so interpolation gives every pixel the camera-space point on its own view
        // ray.
        device.ImmediateNormal(points[i].x, points[i].y, points[i].z);
        device.ImmediateVertex(xs[i], ys[i], 0.0f);
    }
    device.ImmediateEnd();
}

// Point lights use a sphere-like mesh and spot lights a pyramid. Directional and area lights use
// the screen rectangle whatever asQuad says, and asQuad forces that rectangle for the other two.
void DrawLightShape(Camera& camera, GfxDevice& device, const DeferredLightSource& source, bool asQuad)
{
    const SharedLightData& light = *source.light;
    Mesh* mesh = nullptr;
    Matrix4x4f matrix;
    if (!asQuad && light.m_Type == kLightPoint)
    {
        matrix.SetScale(Vector3f(light.m_Range, light.m_Range, light.m_Range));
        matrix.SetPosition(light.GetPosition());
        // screenRect[3] is the height of the light's rectangle in viewport units. A light taller
        // than a quarter of the view gets the finer mesh, which wraps the sphere more tightly and
        // shades fewer pixels in vain; a height of 0.2 keeps the 20-face mesh.
        mesh = GetDeferredVolumeMesh(source.screenRect[3] > 0.25f ? kDeferredVolumeIcosphere : kDeferredVolumeIcosahedron);
    }
    else if (!asQuad && light.m_Type == kLightSpot)
    {
        // The cotangent is a divisor below, so 0 is replaced by 1.
        const float c = light.m_CotanHalfSpotAngle != 0.0f ? light.m_CotanHalfSpotAngle : 1.0f;
        Matrix4x4f scale;
        // Range divided by the cotangent is the cone's radius at its far end. With a range of 10,
        // a 90 degree spot has cotangent 1 and a base reaching ±10; at 60 degrees the cotangent is
        // about 1.73 and the base reaches about ±5.8.
        scale.SetScale(Vector3f(light.m_Range / c, light.m_Range / c, light.m_Range));
        matrix = light.m_LightToWorld * scale;
        mesh = GetDeferredVolumeMesh(kDeferredVolumePyramid);
    }
    else
    {
        // The rectangle is x, y, width and height, hence the sums for the far edges. Its depth is
        // set slightly beyond the near plane.
        const float* r = source.screenRect;
        DrawScreenRectQuad(camera, device, r[0], r[0] + r[2], r[1], r[1] + r[3], camera.GetNearAfterProjection() * 1.001f);
        return;
    }
    if (mesh == nullptr)
        return;
    // This matrix stays on the device after the draw; RenderDeferredLight sets identity again
    // before the next light.
    device.SetWorldMatrix(matrix);
    // The closed volume whole: every sub-mesh of it.
    for (size_t i = 0; i < mesh->GetSubMeshCount(); ++i)
        DrawMeshSubset(device, *mesh, int(i));
}

// Prepares the marking draw for a closed volume. Both faces are drawn and each face lying behind
// the stored surface flips the volume bit. A surface inside has the back face alone behind it: one
// flip, marked. A surface beyond the volume gets no flip, and one in front of it gets two, which
// cancel.
void SetupVolumeStencilMarkStates(GfxDevice& device, uint32_t layerBits, uint32_t refBits)
{
    // Its program only feeds positions: colour writes are off below.
    ::Material* fallback = ::Material::GetDefaultMaterial();
    if (fallback != nullptr && fallback->GetShader() != nullptr)
        fallback->GetCore().SetPass(0, Shaders::GetDefaultPassContext(), device);
    GfxBlendState blend;
    // The marking draw must leave the light accumulated so far untouched; it changes nothing but
    // stencil.
    blend.renderTargetWriteMask = 0;
    device.SetBlendState(device.CreateBlendState(blend));
    GfxRasterState raster;
    raster.cullMode = kCullOff;
    device.SetRasterState(device.CreateRasterState(raster));
    GfxDepthState depth;
    // Depth is tested but not written, because the following lights and the light shader still
    // need the depth of the scene.
    depth.depthWrite = 0;
    depth.depthFunc = kFuncLEqual;
    device.SetDepthState(device.CreateDepthState(depth));
    GfxStencilState stencil;
    stencil.stencilEnable = 1;
    stencil.readMask = 0xFF;
    // Limits the invert to the volume bit; the other bits were written by the geometry pass and
    // are still needed by later lights.
    stencil.writeMask = kStencilLightVolume;
    // With layer bits the test compares the full stencil value: a pixel equal to the reference
    // fails, so the depth-fail flip does not happen there. Without layer bits every pixel takes
    // part.
    stencil.stencilFuncFront = stencil.stencilFuncBack = uint8_t(layerBits != 0 ? kFuncNotEqual : kFuncAlways);
    stencil.stencilZFailOpFront = stencil.stencilZFailOpBack = kStencilOpInvert;
    device.SetStencilState(device.CreateStencilState(stencil), int(layerBits | refBits));
}

// Takes back the zero write mask of the marking step, which would otherwise stay on the device
// until some other code sets a blend state.
void RestoreColorWrites(GfxDevice& device)
{
    GfxBlendState blend;
    device.SetBlendState(device.CreateBlendState(blend));
}

// =====================================================================================
// [SECTION] The light pass
// =====================================================================================
Texture* SetLightCookie(const SharedLightData& light, ::Material& material)
{
    // The fallback to the scene's spot cookie does not look at the light's type, so the texture
    // slot is filled the same way for all lights.
    Texture* cookie = light.GetCookie();
    if (cookie == nullptr)
        if (const RenderSettings* settings = GetRenderSettings())
            cookie = settings->GetSpotCookie();
    // Set even when there is none, so that no light draws with the previous light's cookie.
    material.SetTexture(ShaderPropertyID("_LightTexture0"), cookie);
    return cookie;
}

// Fetches or builds the meshes before the first light is drawn, so no loading or mesh creation
// happens between state changes. The cube is not in the list because DrawLightShape does not use
// it.
void LoadLightVolumeMeshes()
{
    for (int kind : {kDeferredVolumeIcosahedron, kDeferredVolumeIcosphere, kDeferredVolumePyramid})
        GetDeferredVolumeMesh(kind);
}

// Draws one light. Shader inputs come first, then the shadow map, which may move the device to
// other targets and matrices; after that target and matrices are put right, the volume is marked
// if the plan asks for it, and the planned passes are drawn. info.source, its light and
// setup.material must not be null.
void RenderDeferredLight(RenderLoop& loop, const DeferredLightPassSetup& setup, const LightShadowInfo& info, DeviceStencilState* disabledStencil,
                         const Matrix4x4f& view, const Matrix4x4f& projection)
{
    const DeferredLightSource& source = *info.source;
    Camera& camera = *loop.camera;
    GfxDevice& device = GetGfxDevice();
    const RenderLoopHooks& hooks = GetRenderLoopHooks();
    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    ::Material* material = setup.material;
    Shaders::Material& core = material->GetCore();
    const FastPropertyName srcBlend = ShaderPropertyID("_SrcBlend"), dstBlend = ShaderPropertyID("_DstBlend");
    const SharedLightData& light = *source.light;
    const int type = light.m_Type;
    const int baked = DeferredLightBakedMode(type, light.m_ActuallyLightmapped, light.m_Lightmapping);

    // Light-type keywords.
    for (int k = kKeywordSpot; k <= kKeywordPointCookie; ++k)
        context.keywords.Disable(k);
    // A spot light has the same keyword with and without a cookie; directional and point lights
    // have one for each case. An area light leaves all five off.
    const bool cookie = light.m_HasCookie;
    if (type == kLightSpot)
        context.keywords.Enable(kKeywordSpot);
    else if (type == kLightDirectional)
        context.keywords.Enable(cookie ? kKeywordDirectionalCookie : kKeywordDirectional);
    else if (type == kLightPoint)
        context.keywords.Enable(cookie ? kKeywordPointCookie : kKeywordPoint);

    // An area light has no projection of its own: the matrix stays as it was.
    if (type != kDeferredLightArea)
        SetBuiltinMatrixByName(device, "_LightMatrix0",
                               DeferredLightMatrix(type, light.m_WorldToLight, light.m_CookieSize, light.m_CotanHalfSpotAngle, light.m_Range));
    SetLightCookie(light, *material);

    // The plan settles everything that depends on the light's kind and place: quad or volume, the
    // marking step, the number of passes and their stencil, cull and depth settings. The near and
    // far plane flags matter because a volume cut by a plane is no longer closed on screen.
    const DeferredLightPlan plan = PlanDeferredLight(type, baked, source.intersectsNear, source.intersectsFar, source.cullingMask, setup.layerTable);
    SetGlobalFloat("_LightAsQuad", plan.asQuad ? 1.0f : 0.0f);
    const Vector3f position = light.GetPosition(), direction = light.GetForward();
    // Guards the division in the next constant. For a range of 10 the w component is 0.01, so
    // squared distance times w reaches 1 exactly at the light's range.
    const float range = light.m_Range > 0.0f ? light.m_Range : 1.0f;
    SetGlobalVector("_LightPos", position.x, position.y, position.z, 1.0f / (range * range));
    SetGlobalVector("_LightDir", direction.x, direction.y, direction.z, 0.0f);
    const ColorRGBAf& color = light.m_GpuLight.color;
    SetGlobalVector("_LightColor", color.r, color.g, color.b, color.a);
    if (Texture* attenuation = BuiltinTextures::GetAttenuationTexture())
        material->SetTexture(ShaderPropertyID("_LightTextureB0"), attenuation);

    // Shadows through the lighting module; unshadowed otherwise.
    bool shadowed = false;
    LightShadowRequest request;
    request.job = info.job;
    request.cached = info.cached;
    request.forwardReceivers = setup.hasShadowReceivers;
    // Shadows need a finished preparation, either a job or a cached map, and the lighting module's
    // hook. If one is missing the light is still drawn, without shadows.
    if (info.shadowsPrepared && (info.job != nullptr || info.cached != nullptr) && hooks.setupDeferredLightShadows != nullptr &&
        loop.cull != nullptr)
    {
        // The previous light leaves its stencil test on the device; it must be off before the hook
        // may render a shadow map.
        device.SetStencilState(disabledStencil, 0);
        shadowed = hooks.setupDeferredLightShadows(camera, *loop.cull, source.lightIndex, request, device, context);
        // The hook may leave the light's own matrices on the device. The light shapes below need
        // the camera's, and the winding has to be normal for the cull modes to mean what the plan
        // intended.
        device.SetViewMatrix(view);
        device.SetProjectionMatrix(projection);
        device.SetNegativeScaleWinding(false);
    }
    // Keywords from an earlier shadowed light would otherwise stay on and make this one read a
    // shadow map that is not its own.
    if (!shadowed)
        ResetShadowKeywords(context.keywords);

    // The lighting target, rebound after a shadow map moved the device elsewhere.
    if (!SurfacesBound(device, setup.lightTarget, setup.depth))
    {
        // The load actions keep their defaults: this target already holds the light of earlier
        // lights, so its contents must survive the switch. Lights that did not disturb the binding
        // skip this altogether.
        RenderTargetSetup s;
        s.colorCount = 1;
        s.color[0] = setup.lightTarget;
        s.depth = setup.depth;
        device.SetRenderTargets(s);
        device.SetViewport(setup.viewport);
    }
    device.SetWorldMatrix(Matrix4x4f::identity);

    if (plan.markVolume)
    {
        // Marking comes before the lighting passes, which then test the marked bit, and it passes
        // false so that the volume itself is drawn.
        SetupVolumeStencilMarkStates(device, plan.layerBits, kStencilDeferredObject | kStencilNotBaked);
        DrawLightShape(camera, device, source, false);
        RestoreColorWrites(device);
    }

    const float strength = light.m_Shadows.m_Strength;
    for (int pass = 0; pass < plan.passCount; ++pass)
    {
        // The four fade values are split between two constants. The first pass puts z and w into
        // _LightShadowData and zeros into the lightmap fade; a later pass of a light with a baked
        // mode has them the other way round. A light without a baked mode keeps the first layout
        // in all passes.
        const bool swap = baked != 0 && pass != 0;
        SetBuiltinVectorByName(device, "zavel_LightmapFade", setup.fade[0], setup.fade[1], swap ? setup.fade[2] : 0.0f, swap ? setup.fade[3] : 0.0f);
        // The first component is the light left in full shadow: strength 0.8 gives 0.2, and
        // strength 0 gives 1, no darkening at all.
        SetBuiltinVectorByName(device, "_LightShadowData", 1.0f - strength, setup.fade[1], swap ? 0.0f : setup.fade[2], swap ? 0.0f : setup.fade[3]);
        if (setup.blendProperties)
        {
            // The blend factors are material values, so they have to be set before SetPass applies
            // the pass. HDR accumulates with 1 and 1, the other mode with 2 and 0, because the two
            // modes store light differently in the target.
            material->SetFloat(srcBlend, setup.hdr ? 1.0f : 2.0f);
            material->SetFloat(dstBlend, setup.hdr ? 1.0f : 0.0f);
        }
        // The stencil, raster and depth states below come after this call, so that they hold over
        // whatever states the shader pass itself sets.
        if (!core.SetPass(setup.lightPass, context, device))
            continue;
        GfxStencilState stencil;
        stencil.stencilEnable = 1;
        stencil.readMask = uint8_t(plan.readMask);
        stencil.writeMask = uint8_t(plan.writeMask);
        stencil.stencilFuncFront = stencil.stencilFuncBack = kFuncEqual;
        // Zeroes the bits in the write mask whether the pixel passes or fails the tests, so the
        // volume mark is gone once this light is drawn and cannot show up in the next light's
        // marking.
        if (plan.zeroMarkedBit)
            stencil.stencilPassOpFront = stencil.stencilFailOpFront = stencil.stencilZFailOpFront = stencil.stencilPassOpBack =
                stencil.stencilFailOpBack = stencil.stencilZFailOpBack = kStencilOpZero;
        // References differ per pass, and the read mask limits the comparison to the bits the plan
        // cares about.
        device.SetStencilState(device.CreateStencilState(stencil), int(plan.references[pass]));
        GfxRasterState raster;
        raster.cullMode = plan.cullMode;
        device.SetRasterState(device.CreateRasterState(raster));
        GfxDepthState depth;
        depth.depthWrite = 0;
        depth.depthFunc = uint8_t(plan.depthCompare);
        device.SetDepthState(device.CreateDepthState(depth));
        DrawLightShape(camera, device, source, plan.asQuad);
    }
    // A map (or an eye's collected texture) no later pass reads goes back to the pool now.
    if (request.passTexture != 0 && hooks.releaseShadowTexture != nullptr)
        hooks.releaseShadowTexture(camera, request.passTexture);
}

// Wraps the drawing of all lights: device state that would disturb the shapes is set aside, each
// light is drawn through RenderDeferredLight, and keywords, stencil and wireframe are put back
// afterwards.
void RenderDeferredLights(RenderLoop& loop, const DeferredLightPassSetup& setup)
{
    Camera& camera = *loop.camera;
    GfxDevice& device = GetGfxDevice();
    LoadLightVolumeMeshes();

    if (setup.normals != nullptr)
    {
        SetGlobalTexture("_CameraNormalsTexture", setup.normals->GetTextureID(), setup.normals->GetDimension());
        SetGlobalTexture("_LastCameraNormalsTexture", setup.normals->GetTextureID(), setup.normals->GetDimension());
    }
    // The light shapes must be filled even when the camera draws in wireframe, or light would
    // reach the pixels under the lines and no others.
    const bool wireframe = device.GetWireframe();
    device.SetWireframe(false);
    device.SetNegativeScaleWinding(false);
    GfxStencilState off;
    // A default state object, made once and shared by all lights and the clean-up below.
    DeviceStencilState* disabledStencil = device.CreateStencilState(off);
    DeviceMatrixScope savedMatrices(device);
    device.SetWorldMatrix(Matrix4x4f::identity);
    camera.GetCommandBuffers().Execute(kCameraEventBeforeLighting);

    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    // Read after the BeforeLighting command buffers have run. Each light gets these copies,
    // because a shadow map can replace the device's matrices between two lights.
    const Matrix4x4f view = device.GetViewMatrix(), projection = device.GetProjectionMatrix();

    // The main light goes last.
    if (setup.shadowInfos != nullptr)
    {
        for (const LightShadowInfo& info : setup.shadowInfos->lights)
            RenderDeferredLight(loop, setup, info, disabledStencil, view, projection);
        // A null source means there is no main light.
        if (setup.shadowInfos->mainLight.source != nullptr)
            RenderDeferredLight(loop, setup, setup.shadowInfos->mainLight, disabledStencil, view, projection);
    }

    // Later forward drawing uses the same keyword set and must not inherit the last light's type
    // or shadow settings.
    for (int k = kKeywordSpot; k <= kKeywordPointCookie; ++k)
        context.keywords.Disable(k);
    ResetShadowKeywords(context.keywords);
    device.SetStencilState(disabledStencil, 0);
    device.SetWireframe(wireframe);
    if (setup.legacyFadeAfterLights)
        SetBuiltinVectorByName(device, "zavel_LightmapFade", setup.fade[0], setup.fade[1], 1.0f, 1.0f);
    camera.GetCommandBuffers().Execute(kCameraEventAfterLighting);
}

// =====================================================================================
// [SECTION] Depth helpers
// =====================================================================================
RenderTexture* ResolveDeferredDepth(RenderLoop& loop, int width, int height, int depthFormat)
{
    // Copies depth to a separate texture on the OpenGL renderers. On others it returns null, and
    // the main loop then uses the depth texture of the camera's target.
    GfxDevice& device = GetGfxDevice();
    const int renderer = device.GetRenderer();
    if (renderer != kGfxRendererOpenGLES3x && renderer != kGfxRendererOpenGLCore)
        return nullptr;
    RenderTexture* depth = GetNamedTempBuffer(width, height, depthFormat, kRTFormatDepth, 4, kTempReadWriteLinear, "Deferred Depth");
    if (depth == nullptr)
        return nullptr;
    SetBuiltinRenderTexture(loop, kBuiltinRTResolvedDepth, depth);
    // The loop calls this after RenderLeftoverDepth, so the copy also contains the forward objects
    // drawn there.
    device.ResolveDepthIntoTexture(depth->GetColorSurface(), depth->GetDepthSurface());
    return depth;
}

// Adds the depth of objects without a DEFERRED pass, which the geometry pass left out. The depth
// texture and the main light's shadows would otherwise see whatever lies behind them.
void RenderLeftoverDepth(RenderLoop& loop, const dynamic_array<DrawCandidate>& objects, RenderSurfaceBase* color, RenderSurfaceBase* depth,
                         const RectInt& viewport, bool cameraWantsDepth)
{
    if (objects.empty())
        return;
    dynamic_array<DrawCandidate> selected(kMemTempAlloc);
    selected.reserve(objects.size() / 4 + 1);
    for (const DrawCandidate& o : objects)
    {
        // When the camera asked for a depth texture, all leftovers count. Otherwise the depth
        // serves shadows alone, so objects that do not receive them, or have no shadow caster pass
        // to draw depth with, are dropped.
        if (!cameraWantsDepth)
        {
            const BaseRenderer* r = o.visibleNode != nullptr ? o.visibleNode->renderer : nullptr;
            int casters[16];
            if (r == nullptr || !r->GetReceiveShadows() || DeferredShadingPassOfSubShader(o, kPassShadowCaster, casters) == 0)
                continue;
        }
        selected.push_back(o);
    }
    // Returns before the render targets are changed, so an empty selection leaves the bindings as
    // they were.
    if (selected.empty())
        return;
    GfxDevice& device = GetGfxDevice();
    RenderTargetSetup s;
    s.colorCount = 1;
    s.color[0] = color;
    s.depth = depth;
    device.SetRenderTargets(s);
    device.SetViewport(viewport);
    const bool bias = GetGraphicsCaps().needsDepthPassBias;
    // The bias is a global device setting, so it is set back to zero after the pass; left on, it
    // would shift all later draws.
    if (bias)
        device.SetGlobalDepthBias(1.0f, 0.0f);
    RenderSceneDepthPass(*loop.camera, selected, nullptr, -1);
    if (bias)
        device.SetGlobalDepthBias(0.0f, 0.0f);
}

RenderTexture* RenderCombinedDepthNormals(RenderLoop& loop)
{
    ::Material* material = Resolve<::Material>(s_CombineDepthNormalsID);
    // The material is made on first use and found by id afterwards. If the shader is missing, the
    // function returns null before anything is bound, and the next call tries again.
    if (material == nullptr)
    {
        ScriptMapper* mapper = GetScriptMapper();
        Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/Internal-CombineDepthNormals") : nullptr;
        if (shader == nullptr)
            return nullptr;
        material = static_cast<::Material*>(ClassRegistry::CreateObject(::Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        if (material == nullptr)
            return nullptr;
        material->SetHideFlags(61);
        material->SetShader(shader);
        s_CombineDepthNormalsID = material->GetInstanceID();
    }
    const RectInt px = loop.camera->GetPixelRectInt();
    RenderTexture* texture = GetNamedTempBuffer(px.width, px.height, kDepthFormatNone, kRTFormatARGB32, 0, kTempReadWriteLinear, "Camera DepthNormals");
    if (texture == nullptr)
        return nullptr;
    RenderTexture::SetActive(texture);
    const float clear[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    GetGfxDevice().Clear(kGfxClearColor, clear, 1.0f, 0);
    // The blit has no source texture, so its input can come just from textures set globally
    // before. The loop therefore calls this after the depth and normals textures have been set.
    BlitWithMaterial(nullptr, texture, material, 0, false);
    SetBuiltinRenderTexture(loop, kBuiltinRTDepthNormalsSlot, texture);
    SetGlobalTexture("_CameraDepthNormalsTexture", texture->GetTextureID(), texture->GetDimension());
    SetGlobalTexture("_LastCameraDepthNormalsTexture", texture->GetTextureID(), texture->GetDimension());
    return texture;
}

// =====================================================================================
// [SECTION] The loop
// =====================================================================================
namespace
{
// What the geometry pass hands to the rest of the loop. In HDR targets[3] is null while
// surfaces[3] is the camera's colour, so code that needs the light target must test the surface
// and not the texture.
struct GBufferResult
{
    RenderTexture* targets[4] = {};
    RenderSurfaceBase* surfaces[4] = {};
    bool hasShadowReceivers = false; // a forward leftover receives shadows
    // Grows with deferred and leftover receivers within the shadow distance; the shadow
    // preparation uses it after the pass.
    ShadowReceiverBounds receivers;
};

bool NoBakedLighting(const DrawCandidate& o)
{
    const BaseRenderer* r = o.visibleNode != nullptr ? o.visibleNode->renderer : nullptr;
    // The low 16 bits are the lightmap index, and 0xFFFE and 0xFFFF both count as "none". For
    // 0x00010003 the index is 3, so the object has baked light and the result is false. An object
    // without a renderer counts as using no light probes.
    const uint32_t lightmap = o.lightmapIndices & 0xFFFF;
    return (r == nullptr || r->GetLightProbeUsage() == 0) && lightmap >= 0xFFFE;
}

// Creates and clears the targets, then draws the sorted objects with as few state changes as it
// can. Objects without a DEFERRED pass are appended to leftovers in the same order. Alongside it
// collects the bounds of shadow receivers, which is why shadows are prepared after this pass.
void RenderGBufferPass(RenderLoop& loop, const DeferredCameraTarget& target, const LayerStencilTable& table, const dynamic_array<DrawCandidate>& objects,
                       dynamic_array<DrawCandidate>& leftovers, GBufferResult& out, bool hdr, bool deferredReflections, float shadowDistance)
{
    Camera& camera = *loop.camera;
    GfxDevice& device = GetGfxDevice();
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    device.SetNegativeScaleWinding(false);
    GfxStencilState geometry;
    geometry.stencilEnable = 1;
    geometry.readMask = 0xFF;
    geometry.writeMask = kStencilGeometryWriteMask;
    // Each drawn pixel takes the object's stencil reference, limited by the write mask; the light
    // pass later reads those bits to decide which pixels a light may touch.
    geometry.stencilPassOpFront = geometry.stencilPassOpBack = kStencilOpReplace;
    DeviceStencilState* geometryStencil = device.CreateStencilState(geometry);

    // Targets 2 and 3 use the format with 10 bits per colour channel if the device has it, and 8
    // bits otherwise.
    const bool wide = caps.supportsRenderTextureFormat[kRTFormatA2R10G10B10];
    const int linear = caps.forceLinearGBuffer ? kTempReadWriteLinear : kTempReadWriteDefault;
    for (int i = 0; i < 4; ++i)
    {
        if (i == 3 && hdr)
        {
            // In HDR light goes straight into the camera's colour, so no temporary target is made
            // for slot 3.
            out.surfaces[3] = target.color;
            continue;
        }
        const int format = i < 2 ? kRTFormatARGB32 : (wide ? kRTFormatA2R10G10B10 : kRTFormatARGB32);
        out.targets[i] = GetNamedTempBuffer(target.width, target.height, kDepthFormatNone, format, 0, i < 2 ? linear : kTempReadWriteLinear, "Deferred GBuffer");
        if (out.targets[i] != nullptr)
        {
            SetBuiltinRenderTexture(loop, kBuiltinRTGBuffer0 + i, out.targets[i]);
            out.surfaces[i] = out.targets[i]->GetColorSurface();
        }
    }
    const float zero[4] = {0, 0, 0, 0};
    const bool keepTarget = camera.GetClearFlags() == kCameraClearNothing;
    if (hdr)
    {
        BindDeferredCameraTarget(device, target);
        // In HDR the camera's background must be drawn before the geometry, since slot 3 is the
        // visible image. The clear to zero further down therefore binds three targets only, which
        // keeps this background.
        camera.Clear(true);
    }
    // A missing target leaves its slot to the first one (nothing is drawn into null surfaces).
    RenderSurfaceBase* bound[4];
    for (int i = 0; i < 4; ++i)
        bound[i] = out.surfaces[i] != nullptr ? out.surfaces[i] : out.surfaces[0];
    // The clear below overwrites the targets (and the depth unless the camera keeps it), so
    // their old contents need not be loaded. The rebind after it keeps what the clear wrote.
    const uint32_t discard = kDeferredDiscardColor | (keepTarget ? 0u : uint32_t(kDeferredDiscardDepth));
    BindDeferredSurfaces(device, target, bound, hdr ? 3 : 4, discard);
    // A camera that clears nothing keeps its depth and stencil, so what was drawn earlier still
    // hides the new geometry. The G-buffer colours are cleared in either case.
    device.Clear(keepTarget ? kGfxClearColor : kGfxClearAll, zero, 1.0f, 0);
    if (hdr)
        BindDeferredSurfaces(device, target, bound, 4);

    device.SetViewMatrix(loop.worldToCamera);
    camera.GetCommandBuffers().Execute(kCameraEventBeforeGBuffer);

    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    DrawCallBatcher batcher(device);
    LightmapSTTracker lightmapST(batcher);
    const RenderLoopHooks& hooks = GetRenderLoopHooks();
    BatchStateKey lastKey;
    // Start values that match no real pass or reference, so the first object sets its full state.
    // The ambient index starts at -2 so that it also differs from an index of -1.
    int lastPass = -1;
    uint32_t lastReference = 0xFFFFFFFFu;
    int lastAmbientObject = -2;
    // The reflection pass lights every object later, so the geometry pass sees neutral probes;
    // without it each object carries its own probes into the G-buffer.
    ForwardReflectionBlend lastReflection;
    // With the reflection pass active, or without the hook or cull results, objects get no probes
    // of their own.
    const bool perObjectProbes = !deferredReflections && hooks.getReflectionProbeBlend != nullptr && loop.cull != nullptr;
    if (deferredReflections)
    {
        const Vector4f neutral = Textures::GetTextureHDRDecodeValues(0, false);
        for (ForwardReflectionProbe& p : lastReflection.probes)
        {
            p.textureID = BuiltinTextures::GetBlackCubeTextureID();
            p.hdrDecode[0] = neutral.x;
            p.hdrDecode[1] = neutral.y;
            p.hdrDecode[2] = neutral.z;
            p.hdrDecode[3] = neutral.w;
        }
        SetReflectionProbeProperties(lastReflection, context, device);
    }
    bool reflectionSent = false;
    // The third row of the view matrix is the camera's depth axis in world space.
    // BeyondShadowDistance needs it to measure how far an object's box reaches along the view
    // direction.
    const Vector3f viewAxis(loop.worldToCamera.Get(2, 0), loop.worldToCamera.Get(2, 1), loop.worldToCamera.Get(2, 2));
    leftovers.reserve(leftovers.size() + objects.size() / 16);
    out.hasShadowReceivers = false;
    for (const DrawCandidate& o : objects)
    {
        const BaseRenderer* renderer = o.visibleNode != nullptr ? o.visibleNode->renderer : nullptr;
        int passes[16];
        const int passCount = o.material != nullptr ? DeferredShadingPassOfSubShader(o, kPassDeferred, passes) : 0;
        // An object without a visible node counts as within the shadow distance. Those beyond it
        // do not widen the receiver bounds, and their stencil reference records the fact for the
        // light pass.
        const bool beyond = o.visibleNode != nullptr &&
                            BeyondShadowDistance(o.viewDepth, o.visibleNode->worldAABB.m_Extent, viewAxis, shadowDistance);
        const bool receives = !beyond && renderer != nullptr && renderer->GetReceiveShadows();
        if (passCount == 0)
        {
            if (receives)
            {
                // The visible node is certain to exist here, because receives is true just for
                // objects with a renderer, and the renderer comes from the node.
                out.receivers.Grow(o.visibleNode->worldAABB);
                out.hasShadowReceivers = true;
            }
            leftovers.push_back(o);
            continue;
        }
        const BatchStateKey key = MakeBatchStateKey(o);
        const bool keyChanged = BatchStateKeyDiffers(key, lastKey);
        if (keyChanged)
        {
            // Pending draws were collected under the old state, so they have to go out before any
            // device value changes. The same rule explains the other flushes in this loop.
            batcher.Flush();
            lastKey = key;
            SetLODFade(device, o.visibleNode->lodFade);
            SetWorldTransformSign(device, (o.subShaderWord & 0x8000) != 0);
        }
        else
        {
            // Equal state still breaks the batch for shaders that disable batching (always, or
            // for LOD-faded objects).
            const int fadeMode = o.shader->GetRuntime() != nullptr ? o.shader->GetRuntime()->GetDisableBatching() : 0;
            if (fadeMode == 1 || (fadeMode == 2 && o.visibleNode->lodFade != 0.0f))
                batcher.Flush();
        }
        if (renderer != nullptr)
            lightmapST.Update(*renderer, o.staticBatchIndex);
        // The object's ambient and probe lighting, which the geometry pass writes into target 3.
        // Sent again only when it differs from what the last set-up sent, so objects that share
        // it stay in one batch.
        if (hooks.setupForwardLight != nullptr && loop.cull != nullptr && o.visibleIndex != lastAmbientObject &&
            !(lastAmbientObject >= 0 && hooks.sameForwardBaseLights != nullptr &&
              hooks.sameForwardBaseLights(*loop.cull, lastAmbientObject, o.visibleIndex)))
        {
            batcher.Flush();
            hooks.setupForwardLight(*loop.cull, -1, o.visibleIndex, kForwardLightBase, device, context);
            lastAmbientObject = o.visibleIndex;
            // Forces the pass to be applied again, so that the new lighting values reach the
            // shader even when the material is unchanged.
            lastPass = -1;
        }
        if (perObjectProbes)
        {
            ForwardReflectionBlend reflection;
            hooks.getReflectionProbeBlend(*loop.cull, o.visibleIndex, reflection);
            // The flag covers the first object, whose probes might happen to equal the default
            // blend and would then not be sent at all.
            if (!reflectionSent || !(reflection == lastReflection))
            {
                batcher.Flush();
                lastReflection = reflection;
                reflectionSent = true;
                SetReflectionProbeProperties(reflection, context, device);
                lastPass = -1;
            }
        }
        // The reference packs what the light pass needs to know about the object: whether it has
        // baked light, whether it is beyond the shadow distance, and the mark for its layer from
        // the table.
        const uint32_t reference = DeferredStencilReference(NoBakedLighting(o), beyond, renderer != nullptr ? renderer->GetLayer() : 0, table);
        Shaders::Material& core = o.material->GetCore();
        bool applied = false;
        for (int i = 0; i < passCount; ++i)
        {
            if (passes[i] != lastPass || reference != lastReference)
                batcher.Flush();
            // The pass is kept for the next object when pass index, stencil reference, state key
            // and material are all unchanged; then its draw simply joins the batch.
            if (passes[i] != lastPass || reference != lastReference || keyChanged || !batcher.IsCurrentPass(&core, passes[i]))
            {
                batcher.Flush();
                const ChannelAssignment* channels = SetCandidatePass(o, passes[i], context, device);
                if (channels == nullptr)
                {
                    // The pass could not be applied, so the device's state belongs to no known
                    // pass. Forgetting it makes the next object set up everything again instead of
                    // batching onto it.
                    batcher.ForgetCurrentPass();
                    lastPass = -1;
                    continue;
                }
                // Stencil is set after the pass so that it holds over the pass's own state. Global
                // reference bits are added in so that other users of the stencil keep theirs.
                device.SetStencilState(geometryStencil, int(reference | uint32_t(device.GetGlobalStencilRefBits())));
                batcher.SetCurrentPass(&core, passes[i], GetCandidatePassFlags(o, passes[i]), channels);
                lastPass = passes[i];
                lastReference = reference;
            }
            applied = true;
            batcher.Add(*o.visibleNode, o.subMeshIndex, passes[i]);
        }
        // An object whose passes all failed to apply has drawn nothing and does not widen the
        // receiver bounds.
        if (applied && receives)
            out.receivers.Grow(o.visibleNode->worldAABB);
    }
    lightmapST.Reset();
    // The last batch still needs the geometry stencil state, so it goes out before stencil is
    // turned off.
    batcher.Flush();
    GfxStencilState off;
    device.SetStencilState(device.CreateStencilState(off), 0);
    camera.GetCommandBuffers().Execute(kCameraEventAfterGBuffer);
}

void RenderDeferredFinalPass(Camera& camera, const DeferredCameraTarget& target, ::Material& material, RenderTexture* lightBuffer)
{
    GfxDevice& device = GetGfxDevice();
    device.SetNegativeScaleWinding(false);
    // Binds the camera's colour, which is cleared next and takes the resolved light afterwards;
    // until this point the frame's light sits in a temporary target when not in HDR.
    BindDeferredCameraTarget(device, target);
    const bool wireframe = device.GetWireframe();
    device.SetWireframe(false);
    SetGlobalFloat("_StencilNonBackground", 128.0f);
    camera.Clear(true);
    // If the light buffer could not be made, a white texture takes its place, so the shader does
    // not read one left over from another camera.
    if (lightBuffer != nullptr)
        SetGlobalTexture("_LightBuffer", lightBuffer->GetTextureID(), lightBuffer->GetDimension());
    else if (Texture2D* white = BuiltinTextures::GetWhiteTexture())
        SetGlobalTexture("_LightBuffer", white->GetTextureID(), kTexDim2D);
    camera.GetCommandBuffers().Execute(kCameraEventBeforeFinalPass);
    {
        DeviceMatrixScope saved(device);
        BlitWithMaterial(nullptr, target.texture, &material, 1, false);
    }
    camera.GetCommandBuffers().Execute(kCameraEventAfterFinalPass);
    device.SetWireframe(wireframe);
}
} // namespace

// Publishes the depth texture under both names. The size guards turn a zero width or height into
// 1; without a camera target, a width of 1920 gives a texel size of 1/1920.
void SetDeferredDepthTextures(int textureID, int dimension, int width, int height, const RenderTexture* cameraTarget)
{
    // The shaders' "_TexelSize" of the depth texture is the camera target's.
    const float texelW = cameraTarget != nullptr ? cameraTarget->GetTexelSizeX() : 1.0f / float(std::max(width, 1));
    const float texelH = cameraTarget != nullptr ? cameraTarget->GetTexelSizeY() : 1.0f / float(std::max(height, 1));
    for (const char* name : {"_CameraDepthTexture", "_LastCameraDepthTexture"})
    {
        Globals().SetTextureFromID(ShaderPropertyID(name), textureID, width, height, texelW, texelH);
        // The call above takes no dimension, so textures that are not plain 2D need this second
        // call to correct it.
        if (dimension != kTexDim2D)
            Globals().SetTextureIDAndDimension(ShaderPropertyID(name), textureID, dimension);
    }
}

// Without render settings the ambient colour is black. In colour space 1 red, green and blue are
// converted to linear and alpha stays as it is.
void SetDeferredAmbient(GfxDevice& device)
{
    ColorRGBAf ambient(0, 0, 0, 0);
    if (const RenderSettings* settings = GetRenderSettings())
        ambient = settings->GetScaledAmbientSky();
    if (GetActiveColorSpace() == 1)
        ambient = ColorRGBAf(SRGBToLinear(ambient.r), SRGBToLinear(ambient.g), SRGBToLinear(ambient.b), ambient.a);
    SetBuiltinVectorByName(device, "zavel_Ambient", ambient.r, ambient.g, ambient.b, ambient.a);
}

// Fills lightFade for the caller and sets the fade centre on the device. The no-fade values are
// written first, so the array is complete even when no hook is installed.
void SetDeferredShadowFade(GfxDevice& device, Camera& camera, float lightFade[4])
{
    const Vector3f position = camera.GetPosition();
    float center[4] = {position.x, position.y, position.z, 0.0f};
    // What the shadow code gives for a fade distance of 0 at full strength.
    const float noFade[4] = {0.0f, std::numeric_limits<float>::infinity(), 0.0f, 1.0f};
    std::copy(noFade, noFade + 4, lightFade);
    if (const auto fade = GetRenderLoopHooks().getCameraShadowFade)
        fade(camera, center, lightFade);
    SetBuiltinVectorByName(device, "zavel_ShadowFadeCenterAndType", center[0], center[1], center[2], center[3]);
}

float GetDeferredShadowDistance(const Camera& camera)
{
    return camera.GetShadowDistance();
}

// Runs the whole deferred frame for one camera: sort, geometry pass, shadow preparation, depth,
// reflections, lights, final pass. If the material or a camera surface is missing it returns
// early, with outputs at their defaults and leftovers untouched, so callers cannot take a filled
// result for granted.
void RenderDeferredShadingLoop(RenderLoop& loop, const dynamic_array<DrawCandidate>& opaqueObjects, dynamic_array<DrawCandidate>& leftovers,
                               DeferredLoopOutputs& outputs)
{
    outputs = DeferredLoopOutputs();
    ::Material* material = GetDeferredShadingMaterial();
    if (material == nullptr)
        return;
    Camera& camera = *loop.camera;
    GfxDevice& device = GetGfxDevice();
    const GraphicsCapabilities& caps = GetGraphicsCaps();

    // The order; the jobs of the sort finish before the geometry pass reads it.
    const int sortMode = camera.GetOpaqueSortMode();
    // Mode 1 sorts by distance, mode 0 leaves the choice to the device's capabilities, and other
    // modes go without distance buckets.
    const bool useDistanceBucket = sortMode == 1 || (sortMode == 0 && !caps.autoOpaqueSortingOff);
    // Declared before the sort so that every return waits for its jobs before the records go.
    dynamic_array<DrawCandidate> objects(kMemTempAlloc);
    // A copy is sorted, so the caller's list keeps its order. The jobs work on this array, so
    // nothing may read or change it before sort.Wait.
    objects.assign(opaqueObjects.begin(), opaqueObjects.end());
    DeferredSortJob sort;
    BeginSortDeferredRenderObjects(sort, objects, useDistanceBucket);

    // Shadow fade and ambient while the sort's workers run.
    const float shadowDistance = GetDeferredShadowDistance(camera);
    float fade[4];
    SetDeferredShadowFade(device, camera, fade);
    SetDeferredAmbient(device);

    DeferredCameraTarget target = CaptureDeferredCameraTarget(device, camera);
    if (target.color == nullptr || target.depth == nullptr)
        return;

    const RenderLoopHooks& hooks = GetRenderLoopHooks();
    dynamic_array<DeferredLightSource> lights(kMemTempAlloc);
    bool hasMain = false;
    if (hooks.getDeferredLights != nullptr && loop.cull != nullptr)
        hasMain = hooks.getDeferredLights(*loop.cull, lights);
    LayerStencilTable table;
    // Has to exist before the geometry pass, which writes the layer marks into stencil. The light
    // pass gets the same table, since the marks mean nothing without it.
    BuildLayerStencilTable(table, CollectLightExcludedLayers(lights));
    ::Material* reflections = GetDeferredReflectionsMaterial();
    SetBuiltinVectorByName(device, "zavel_LightmapFade", fade[0], fade[1], 1.0f, 1.0f);
    // From here on the sorted array may be read; the work above was placed before the wait because
    // it does not touch it.
    sort.Wait();

    const bool hdr = camera.GetHDR();
    GBufferResult gbuffer;
    RenderGBufferPass(loop, target, table, objects, leftovers, gbuffer, hdr, reflections != nullptr, shadowDistance);
    // G-buffer 0 is reported unless the depth copy below succeeds; depthIsResolved tells the
    // caller which of the two it got.
    outputs.depthTexture = gbuffer.targets[0];
    // A small margin around the receivers, so that surfaces lying exactly on the bounds are not
    // lost to rounding.
    gbuffer.receivers.Widen(0.01f);
    LightShadowInfoList shadowInfos;
    PrepareLightShadowInfos(shadowInfos, lights, hasMain, gbuffer.receivers, GetQualityShadowsSetting(), loop.camera, loop.cull);

    // Depth for what the forward loop draws later and for the light shaders.
    const bool wantsDepth = (camera.GetDepthTextureMode() & kDepthTexDepthBit) != 0;
    // The main light is expected at index 0 of the list, and it counts here if it is a directional
    // light with shadows turned on.
    const bool mainShadowed = hasMain && !lights.empty() && lights[0].light != nullptr && lights[0].light->m_Type == kLightDirectional &&
                              lights[0].light->m_Shadows.m_Type != kShadowNone;
    if (caps.hasNativeDepthTexture && (wantsDepth || mainShadowed) && gbuffer.surfaces[0] != nullptr)
    {
        RenderLeftoverDepth(loop, leftovers, gbuffer.surfaces[0], target.depth, target.viewport, wantsDepth);
        // The leftover depth was drawn with G-buffer 0 as its colour target, so in HDR the
        // camera's colour is bound again.
        if (hdr)
            BindDeferredCameraTarget(device, target);
    }
    int depthID = 0, depthDimension = kTexDim2D;
    if (RenderTexture* resolved = ResolveDeferredDepth(loop, target.width, target.height,
                                                       target.texture != nullptr ? target.texture->GetDepthFormat() : kDepthFormat24))
    {
        outputs.depthTexture = resolved;
        outputs.depthIsResolved = true;
        depthID = resolved->GetTextureID();
        depthDimension = resolved->GetDimension();
    }
    else if (target.texture != nullptr)
        depthID = target.texture->GetDepthTextureID();
    if (caps.hasNativeDepthTexture && depthID != 0)
        SetDeferredDepthTextures(depthID, depthDimension, target.width, target.height, target.texture);
    static const char* const kGBufferNames[4] = {"_CameraGBufferTexture0", "_CameraGBufferTexture1", "_CameraGBufferTexture2",
                                                 "_CameraGBufferTexture3"};
    for (int i = 0; i < 4; ++i)
    {
        // In HDR there is no texture for slot 3, so the name is given the camera's target texture,
        // which holds the light in that mode.
        if (gbuffer.targets[i] != nullptr)
            SetGlobalTexture(kGBufferNames[i], gbuffer.targets[i]->GetTextureID(), gbuffer.targets[i]->GetDimension());
        else if (i == 3 && target.texture != nullptr)
            SetGlobalTexture(kGBufferNames[i], target.texture->GetTextureID(), target.texture->GetDimension());
    }

    // Reflections are composed into the light target before the lights add to it. With no
    // reflection material the probes are already in the G-buffer.
    if (reflections != nullptr)
    {
        RenderTexture* buffer = RenderDeferredReflections(loop, *reflections, target.depth, target.viewport, hdr);
        RenderSurfaceBase* light = gbuffer.surfaces[3];
        ComposeDeferredReflections(loop, *reflections, buffer, light, target.depth, target.viewport, hdr);
    }

    // During the geometry pass the last two fade values were 1; the real ones are set now that
    // lighting starts.
    SetBuiltinVectorByName(device, "zavel_LightmapFade", fade[0], fade[1], fade[2], fade[3]);
    // Without a light target the whole light pass is skipped, while the final pass below still
    // runs.
    if (gbuffer.surfaces[3] != nullptr)
    {
        DeferredLightPassSetup setup;
        setup.shadowInfos = &shadowInfos;
        setup.material = material;
        setup.lightPass = 0;
        setup.blendProperties = true;
        setup.hdr = hdr;
        setup.lightTarget = gbuffer.surfaces[3];
        setup.depth = target.depth;
        setup.viewport = target.viewport;
        setup.normals = gbuffer.targets[2];
        setup.layerTable = table;
        setup.hasShadowReceivers = gbuffer.hasShadowReceivers;
        for (int i = 0; i < 4; ++i)
            setup.fade[i] = fade[i];
        RenderDeferredLights(loop, setup);
    }

    if (hdr)
    {
        // In HDR the light is already in the camera's colour and no final pass is drawn, but both
        // events still run so that command buffers attached to them work in either mode.
        camera.GetCommandBuffers().Execute(kCameraEventBeforeFinalPass);
        camera.GetCommandBuffers().Execute(kCameraEventAfterFinalPass);
    }
    else
        RenderDeferredFinalPass(camera, target, *material, gbuffer.targets[3]);

    if (camera.GetDepthTextureMode() & kDepthTexDepthNormalsBit)
        outputs.depthNormalsTexture = RenderCombinedDepthNormals(loop);

    // The forward loop draws next and expects the camera's target to be bound; the steps above may
    // have left another one.
    BindDeferredCameraTarget(device, target);
    // Done after the lights, which needed the stencil marks until now.
    if (camera.GetClearStencilAfterGBuffer())
    {
        const float black[4] = {0, 0, 0, 0};
        device.Clear(kGfxClearStencil, black, 1.0f, 0);
    }
    device.SetViewMatrix(loop.worldToCamera);
    device.SetNegativeScaleWinding(false);
    SetWorldTransformSign(device, false);
    // Comes last because the light pass reads these records.
    ReleaseLightShadowInfos(shadowInfos);
}
