/*
 * Draws objects flattened into lightmap space with their materials' meta pass, reads the picture
 * back and hands it over as RGBA bytes. The albedo and emission entry points check the device and
 * then share one path: render, read back, and either copy the picture or dilate and halve it.
 * Alpha carries the coverage: the target is cleared to 0, and dilation treats a texel with alpha 0
 * as a hole to fill from its neighbours. The render step changes the device's matrices, wireframe
 * and sRGB state and puts them back before it returns.
 */
#include "Runtime/GI/Realtime/GIMetaPass.h"
#include "Runtime/GI/Realtime/GIObjectLookup.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/EngineServices/Modules/ITerrainManager.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
enum MetaMode { kMetaAlbedo, kMetaEmission };
constexpr int kLightModeMeta = 11;

void SetGlobalVector(const char* name, float x, float y, float z, float w)
{
    // Goes into the same default pass context that SetPass is given later, so these values must be
    // set before any pass is applied.
    Shaders::GetDefaultPassContext().properties.SetVector(ShaderPropertyID(name), Shaders::Vector4f{x, y, z, w}, false);
}

void SetBuiltinVector(GfxDevice& device, const char* name, const Vector4f& v)
{
    int index = -1;
    // A name that is not a built-in vector is ignored; a known one is written straight into the
    // device's parameter values.
    if (!FindBuiltinVector(name, index))
        return;
    float* out = device.GetBuiltinParamValues().vectors[index];
    out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = v.w;
}

bool DrawsInMode(const Material& material, MetaMode mode, uint32_t metaFlags)
{
    if (mode == kMetaAlbedo)
        return true;
    const uint32_t flags = material.GetLightmapFlags();
    // Black emission overrides the other flags. Otherwise a kind must be both asked for and set on
    // the material: a request for real-time emission alone skips a material that only emits into
    // baked lightmaps.
    if (flags & kGIMaterialEmissionIsBlack)
        return false;
    return ((metaFlags & kGIMetaRealtimeEmission) && (flags & kGIMaterialRealtimeEmissive)) ||
           ((metaFlags & kGIMetaBakedEmission) && (flags & kGIMaterialBakedEmissive));
}

// The terrain material's main texture tiling, saved and (when built) in its drawing values.
void SetMainTextureScaleOffset(Material& material, FastPropertyName id, const float scale[2], const float offset[2])
{
    ZavelTexEnv& env = material.GetSavedProperties().GetOrAddTexEnv(id);
    env.scale[0] = scale[0], env.scale[1] = scale[1], env.offset[0] = offset[0], env.offset[1] = offset[1];
    if (material.IsCoreBuilt())
        material.GetCore().SetTextureScaleAndOffset(id, scale[0], scale[1], offset[0], offset[1]);
}

void DrawMetaObjects(GfxDevice& device, const GIMetaObject* objects, size_t count, MetaMode mode, uint32_t metaFlags)
{
    float boost = 1.0f;
    // Without lightmap settings the boost stays 1 and the output is unscaled.
    if (const LightmapSettings* settings = GetLightmapSettings())
        boost = settings->GetGISettings().m_AlbedoBoost;
    const bool swap = (metaFlags & kGIMetaSwapVertexControl) != 0;
    SetGlobalVector("zavel_MetaVertexControl", swap ? 1.0f : 0.0f, swap ? 0.0f : 1.0f, 0, 0);
    // In albedo mode x is 1 whatever the flags say, while y follows the emission flags in both
    // modes.
    SetGlobalVector("zavel_MetaFragmentControl", (metaFlags & kGIMetaAlbedo) || mode == kMetaAlbedo ? 1.0f : 0.0f,
                    metaFlags & (kGIMetaRealtimeEmission | kGIMetaBakedEmission) ? 1.0f : 0.0f, 0, 0);
    // A boost of 2 gives 0.5; a boost of 0 would divide by zero and is taken as 1.
    const float oneOverBoost = boost != 0.0f ? 1.0f / boost : 1.0f;
    SetGlobalVector("zavel_OneOverOutputBoost", oneOverBoost, oneOverBoost, oneOverBoost, oneOverBoost);
    SetGlobalVector("zavel_MaxOutputValue", 0.97f, 0.97f, 0.97f, 0.97f);
    const float linear = GetActiveColorSpace() == 1 ? 1.0f : 0.0f;
    SetGlobalVector("zavel_UseLinearSpace", linear, linear, linear, linear);

    // Static, so the message is printed once per run instead of for every object, sub-mesh and
    // draw round.
    static bool s_ReportedMissingPass = false;
    for (size_t i = 0; i < count; ++i)
    {
        const GIMetaObject& object = objects[i];
        // (material, sub-mesh) pairs: a mesh renderer's slots, or a terrain's material on its
        // GI quad with "_MainTex" moved onto the record's chunk while it is drawn.
        MeshRenderer* renderer = FindLoadedMeshRenderer(object.instanceID);
        ITerrainManager* terrains = GetITerrainManager();
        // The terrain lookup runs only when the ID is not a loaded mesh renderer, so at most one
        // of the two is set.
        Object* target = renderer == nullptr && terrains != nullptr ? FindLoadedTerrain(object.instanceID) : nullptr;
        const bool isTerrain = target != nullptr;
        Mesh* mesh = nullptr;
        Mesh* additional = nullptr;
        std::vector<std::pair<Material*, int>> pairs;
        if (renderer != nullptr)
        {
            mesh = renderer->GetCachedMesh();
            additional = renderer->GetAdditionalVertexStreams();
            for (int m = 0; m < renderer->GetMaterialCount(); ++m)
                pairs.emplace_back(renderer->GetMaterial(m), renderer->GetSubsetIndex(m));
        }
        Material* terrainMaterial = nullptr;
        if (isTerrain)
        {
            mesh = terrains->TerrainQuadMesh(target);
            terrainMaterial = terrains->TerrainMaterial(target);
            if (terrainMaterial != nullptr)
            {
                SetMainTextureScaleOffset(*terrainMaterial, *terrains->MainTexPropertyId(), object.mainTextureScale,
                                          object.mainTextureOffset);
                pairs.emplace_back(terrainMaterial, 0);
            }
        }
        // An ID that matches no loaded renderer or terrain leaves the mesh null and is passed
        // over.
        if (mesh == nullptr || pairs.empty())
            continue;
        SetBuiltinVector(device, "zavel_LightmapST", object.lightmapST);
        // The object's one rectangle goes under both names, so the shader finds it whichever of
        // the two it reads.
        SetBuiltinVector(device, "zavel_DynamicLightmapST", object.lightmapST);
        for (const auto& [material, subset] : pairs)
        {
            if (material == nullptr)
                continue;
            int pass = GetMetaPassIndex(*material);
            Material* drawn = material;
            if (pass < 0)
            {
                // Only materials without a meta pass need the default one.
                drawn = Material::GetDefaultMaterial();
                // A pass index is only valid for the material it was found on, so it is looked up
                // again for the default material.
                pass = drawn != nullptr ? GetMetaPassIndex(*drawn) : -1;
            }
            if (drawn == nullptr || pass < 0)
            {
                if (!s_ReportedMissingPass)
                    PrintfConsole("GI: material does not have Meta pass, and could not find default material. Object will not be affecting GI.\n");
                s_ReportedMissingPass = true;
                continue;
            }
            // Asks the object's own material even when the default one is drawn in its place, so
            // its emission flags still decide whether it appears.
            if (!DrawsInMode(*material, mode, metaFlags))
                continue;
            if (!drawn->GetCore().SetPass(pass, Shaders::GetDefaultPassContext(), device))
                continue;
            DrawMeshSubset(device, *mesh, subset, additional);
        }
        if (terrainMaterial != nullptr)
        {
            // The chunk's tiling was written into the material itself and would show in later
            // draws. It goes to scale 1 and offset 0, not to a remembered value.
            const float one[2] = {1, 1}, zero[2] = {0, 0};
            SetMainTextureScaleOffset(*terrainMaterial, *terrains->MainTexPropertyId(), one, zero);
        }
    }
}

// The picture of the objects in the mode, read back as RGBA bytes; false without a texture.
bool RenderMetaImage(MetaMode mode, int width, int height, const GIMetaObject* objects, size_t count, uint32_t metaFlags,
                     std::vector<uint8_t>& image)
{
    GfxDevice& device = GetGfxDevice();
    TempBufferPool& pool = GetTempBufferPool();
    // Albedo is stored as the project's colours (sRGB in linear projects), emission linear. A
    // depth buffer of its own keeps the back buffer's from being bound with it.
    RenderTexture* target = pool.GetTempBuffer(width, height, kDepthFormat24, kRTFormatARGB32, 0,
                                               mode == kMetaAlbedo ? kTempReadWriteDefault : kTempReadWriteLinear, 1);
    // No device state has been changed yet, so there is nothing to restore.
    if (target == nullptr)
        return false;
    // Remembers whether the frame was opened here, so that a frame the caller already has open is
    // not ended below.
    const bool beganFrame = !device.IsInsideFrame();
    if (beganFrame)
        device.BeginFrame();
    const bool sRGBWrite = device.GetSRGBWrite();
    // Encoding on write has to match the target: on for an sRGB albedo target, off for linear
    // emission.
    device.SetSRGBWrite(target->GetSRGB());
    RenderTexture::SetActive(target);
    const float clear[4] = {0, 0, 0, 0};
    device.Clear(kGfxClearColor | kGfxClearDepth | kGfxClearStencil, clear, 1.0f, 0);
    // Saved before the projection, view and world are replaced, and put back after the read.
    const Matrix4x4f view = device.GetViewMatrix(), world = device.GetWorldMatrix(), projection = device.GetProjectionMatrix();
    Matrix4x4f ortho;
    // Maps the unit square onto the whole target. With view and world at identity, a vertex placed
    // at (0.5, 0.5) lands in the middle of the picture.
    ortho.SetOrtho(0, 1, 0, 1, -1, 1);
    device.SetProjectionMatrix(ortho);
    device.SetViewMatrix(Matrix4x4f());
    device.SetWorldMatrix(Matrix4x4f());
    DrawMetaObjects(device, objects, count, mode, metaFlags);
    // Again in wireframe: thin triangles still reach the texels they cross.
    const bool wireframe = device.GetWireframe();
    device.SetWireframe(true);
    DrawMetaObjects(device, objects, count, mode, metaFlags);
    device.SetWireframe(wireframe);
    image.assign(size_t(width) * size_t(height) * 4, 0);
    // Must run while the target is still active and before it goes back to the pool.
    const bool read = device.CaptureScreenshot(0, 0, width, height, image.data(), image.size());
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    pool.ReleaseTempBuffer(target);
    if (beganFrame)
        device.EndFrame();
    device.SetSRGBWrite(sRGBWrite);
    // The target that was active before is not remembered, so a caller drawing into one of its own
    // has to activate it again.
    RenderTexture::SetActive(nullptr);
    return read;
}

bool RenderGI(MetaMode mode, int width, int height, const GIMetaObject* objects, size_t count, uint8_t* destination, int halvings,
              int dilationPasses, uint32_t metaFlags, bool postProcess, const uint32_t* texelIds)
{
    // The destination is written only on success. It needs width x height x 4 bytes without
    // post-processing, and each halving quarters that: 256 x 128 with 2 halvings ends as 64 x 32,
    // or 8192 bytes. A 100 x 100 picture with 3 halvings is refused because 100 is not a multiple
    // of 8.
    if (width <= 0 || height <= 0 || destination == nullptr || halvings < 0 || dilationPasses < 0)
        return false;
    // Halving needs even sides at every step.
    if (postProcess && halvings > 0 && (width % (1 << std::min(halvings, 30)) != 0 || height % (1 << std::min(halvings, 30)) != 0))
        return false;
    std::vector<uint8_t> image;
    if (!RenderMetaImage(mode, width, height, objects, count, metaFlags, image))
        return false;
    if (postProcess)
        PostProcessGIImage(image.data(), width, height, halvings, dilationPasses, texelIds, destination);
    else
        std::memcpy(destination, image.data(), image.size());
    return true;
}
} // namespace

bool RenderGIAlbedo(int width, int height, const GIMetaObject* objects, size_t count, uint8_t* destination, int halvings,
                    int dilationPasses, uint32_t metaFlags, bool postProcess, const uint32_t* texelIds)
{
    const GfxDevice* device = GetUncheckedGfxDevice();
    // A null renderer draws nothing that could be read back, so it is refused like a missing
    // device.
    if (device == nullptr || device->GetRenderer() == kGfxRendererNull)
    {
        ErrorString("Error: Global Illumination requires a graphics device to render albedo.");
        return false;
    }
    return RenderGI(kMetaAlbedo, width, height, objects, count, destination, halvings, dilationPasses, metaFlags, postProcess, texelIds);
}

bool RenderGIEmission(int width, int height, const GIMetaObject* objects, size_t count, uint8_t* destination, int halvings,
                      int dilationPasses, uint32_t metaFlags, bool postProcess, const uint32_t* texelIds)
{
    // Emission fails without a message here, where albedo reports an error.
    if (GetUncheckedGfxDevice() == nullptr)
        return false;
    return RenderGI(kMetaEmission, width, height, objects, count, destination, halvings, dilationPasses, metaFlags, postProcess, texelIds);
}

bool FindMetaPass(const Material& material, const Quarnelle::RuntimePass*& pass, int& index)
{
    pass = nullptr;
    index = -1;
    const Shader* shader = material.GetShader();
    const Quarnelle::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntime() : nullptr;
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
        return false;
    const auto& passes = runtime->GetActiveSubShader().passes;
    // Searches from the end, so the last meta pass wins when there are several. Empty slots are
    // skipped, and the index counts within the active sub-shader's passes. The returned pointer
    // stays owned by the shader.
    for (size_t i = passes.size(); i-- > 0;)
        if (passes[i] && Quarnelle::GetPassLightMode(*passes[i]) == kLightModeMeta)
        {
            pass = passes[i].get();
            index = int(i);
            return true;
        }
    return false;
}

int GetMetaPassIndex(const Material& material)
{
    const Quarnelle::RuntimePass* pass = nullptr;
    int index = -1;
    // The index is -1 when nothing is found, which DrawMetaObjects takes as the cue to try the
    // default material.
    FindMetaPass(material, pass, index);
    return index;
}

// =====================================================================================
// [SECTION] Post-processing
// =====================================================================================
void DilateGIImage(const uint8_t* source, uint8_t* destination, int width, int height, const uint32_t* texelIds)
{
    // Reads only the source and writes only the destination, so the two must not overlap. A texel
    // filled in this pass cannot feed its neighbours until the next one, which limits growth to
    // one texel per pass.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
            if (source[at + 3] != 0)
            {
                std::memcpy(destination + at, source + at, 4);
                continue;
            }
            std::memset(destination + at, 0, 4);
            const uint32_t id = texelIds != nullptr ? texelIds[size_t(y) * size_t(width) + size_t(x)] : 0;
            float total = 0.0f, sums[3] = {0, 0, 0};
            int counted = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    const size_t n = size_t(ny) * size_t(width) + size_t(nx);
                    // With an ID table, colour spreads only between texels of equal ID, which
                    // keeps neighbouring regions from bleeding into each other. Without one, every
                    // covered neighbour counts.
                    if (texelIds != nullptr && texelIds[n] != id)
                        continue;
                    const uint8_t* t = source + n * 4;
                    if (t[3] == 0)
                        continue;
                    const float a = t[3] / 255.0f;
                    total += a;
                    ++counted;
                    for (int c = 0; c < 3; ++c)
                        sums[c] += a * (t[c] / 255.0f);
                }
            // The hole stays all zero and a later pass may reach it. Past this point total is
            // above 0, because each counted neighbour has a nonzero alpha.
            if (counted == 0)
                continue;
            // Colour is weighted by alpha. Neighbours with red 200 at alpha 255 and red 100 at
            // alpha 51 give (200 + 0.2 x 100) / 1.2, stored as 183, and an alpha of 153, the mean
            // over the counted neighbours only.
            for (int c = 0; c < 3; ++c)
                destination[at + size_t(c)] = uint8_t(std::clamp(255.0f * sums[c] / total, 0.0f, 255.0f));
            destination[at + 3] = uint8_t(std::clamp(255.0f * total / float(counted), 0.0f, 255.0f));
        }
}

void HalveGIImage(uint8_t* image, int width, int height)
{
    // Works in place: sources are addressed with the old row width and results packed with the new
    // one. An odd last row or column is dropped.
    const int w = width / 2, h = height / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
            {
                auto at = [&](int sx, int sy) { return unsigned(image[(size_t(sy) * size_t(width) + size_t(sx)) * 4 + size_t(c)]); };
                // A plain mean, rounded down and not weighted by alpha: one texel of 200 beside
                // three empty ones gives 50.
                const unsigned sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
                // Rows read ahead of the ones written: output (x, y) lies at or before its sources.
                image[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = uint8_t(sum >> 2);
            }
}

void PostProcessGIImage(const uint8_t* image, int width, int height, int halvings, int dilationPasses, const uint32_t* texelIds,
                        uint8_t* destination)
{
    const size_t bytes = size_t(width) * size_t(height) * 4;
    dynamic_array<uint8_t> a(kMemTempAlloc), b(kMemTempAlloc);
    // Works on copies, so the input is left alone and the destination is written only once, at the
    // final size.
    a.assign(image, image + bytes);
    b.resize_initialized(bytes, 0);
    uint8_t* current = a.data();
    uint8_t* other = b.data();
    for (int pass = 0; pass < dilationPasses; ++pass)
    {
        DilateGIImage(current, other, width, height, texelIds);
        // After the swap current names the newest result, whichever buffer holds it; with no
        // passes it is still the copied input.
        std::swap(current, other);
    }
    int w = width, h = height;
    // Halving follows dilation because the ID table is laid out for the full size, and because
    // filled borders keep empty texels from darkening the averages. It stops before a side would
    // reach 0: 8 x 2 with 3 halvings ends as 4 x 1.
    for (int i = 0; i < halvings && w >= 2 && h >= 2; ++i)
    {
        HalveGIImage(current, w, h);
        w /= 2;
        h /= 2;
    }
    std::memcpy(destination, current, size_t(w) * size_t(h) * 4);
}
