#include "Runtime/Camera/ReplacementPasses.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/SceneCulling.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
    struct PassEntry
    {
        uint32_t sortKey;
        uint32_t order;     // entry order: the last tie-break, so the sort is total
        const VisibleRenderer* node;
        int materialIndex;
        Material* material;
        Shader* shader;
        int pass;           // -1: every pass of the active sub-shader
        uint32_t layeringValue;
        uint16_t sortingFudge;
    };

    int ActualQueue(Material& material)
    {
        if (material.GetCustomRenderQueue() >= 0)
            return material.GetCustomRenderQueue();
        Shader* shader = material.GetShader();
        const int queue = Shaders::GetShaderRenderQueue(shader != nullptr ? shader->GetRuntime() : nullptr);
        return queue >= 0 ? queue : 2000;
    }

    float CameraDepth(const Matrix4x4f& w2c, const Vector3f& c)
    {
        return w2c.Get(2, 0) * c.x + w2c.Get(2, 1) * c.y + w2c.Get(2, 2) * c.z + w2c.Get(2, 3);
    }

    // The shader's shadow-caster pass in its active sub-shader; -1 without one there.
    int ShadowCasterPass(Shader& shader)
    {
        int passIndex = -1;
        if (shader.GetShadowCasterPassToUse(shader.GetActiveSubShaderIndex(), passIndex) == nullptr)
            return -1;
        Quarnelle::RuntimeShader* runtime = shader.GetRuntime();
        if (runtime == nullptr || passIndex < 0 || passIndex >= runtime->GetPassCount())
            return -1;
        // Only a pass of the active sub-shader can be applied.
        int again = -1;
        Quarnelle::RuntimePass* pass = shader.GetShadowCasterPassToUse(shader.GetActiveSubShaderIndex(), again);
        return runtime->GetActiveSubShader().passes[(size_t)passIndex].get() == pass ? passIndex : -1;
    }

    bool AddDepthEntry(std::vector<PassEntry>& entries, const Matrix4x4f& w2c, const VisibleRenderer& node, int slot, float depth,
                       Shader* replacement, int tagID)
    {
        BaseRenderer* r = node.renderer;
        Material* material = FindObjectOfType<Material>(r->GetMaterialID(slot));
        if (material == nullptr || ActualQueue(*material) > kTransparentQueueThreshold)
            return false;
        Shader* shader = replacement != nullptr ? replacement : material->GetShader();
        if (shader == nullptr)
            return false;
        if (replacement != nullptr && tagID >= 0)
        {
            Shader* own = material->GetShader();
            // The tag value of the material's shader must name the replacement's active sub-shader.
            if (own == nullptr || own->GetRuntime() == nullptr || shader->GetRuntime() == nullptr)
                return false;
            const auto& tags = own->GetRuntime()->GetActiveSubShader().tags;
            auto it = tags.find(tagID);
            if (it == tags.end() || shader->FindSubShaderWithTag(tagID, it->second) != shader->GetActiveSubShaderIndex())
                return false;
        }
        const int pass = ShadowCasterPass(*shader);
        if (pass < 0)
            return false;
        (void)w2c;
        entries.push_back({DepthPassSortKey(0, r->GetStaticBatchIndex(), depth, material->GetInstanceID()), (uint32_t)entries.size(), &node, slot,
                           material, shader, pass, r->GetSortKey(), r->GetCanvasSortValue()});
        return true;
    }

    // Applies one pass of `shader` with the material's values, then draws the node's slot.
    bool Draw(GfxDevice& device, const PassEntry& e, int pass)
    {
        Shaders::Material& core = e.material->GetCore();
        Shaders::SharedMaterialData* shared = core.AcquireSharedMaterialDataForRender();
        Quarnelle::RuntimeShader* runtime = e.shader->GetRuntime();
        const bool ok = Quarnelle::ApplyPass(runtime, Shaders::GetErrorShaderRuntime(), pass, shared->properties, shared->keywords,
                                             Shaders::GetDefaultPassContext(), device);
        shared->Release(kMemMaterial);
        if (!ok)
            return false;
        RendererDrawContext context;
        context.device = &device;
        context.pass = pass;
        device.SetWorldMatrix(e.node->worldMatrix);
        e.node->renderer->DrawSubMesh(e.node->renderer->GetSubsetIndex(e.materialIndex), context);
        return true;
    }

    int DrawDepthEntries(Camera& camera, std::vector<PassEntry>& entries)
    {
        std::sort(entries.begin(), entries.end(), [](const PassEntry& a, const PassEntry& b) {
            return a.sortKey != b.sortKey ? a.sortKey < b.sortKey : a.order < b.order;
        });
        GfxDevice& device = GetGfxDevice();
        device.SetViewMatrix(camera.GetWorldToCameraMatrix());
        int draws = 0;
        for (const PassEntry& e : entries)
            draws += Draw(device, e, e.pass) ? 1 : 0;
        return draws;
    }
}

uint32_t DepthPassSortKey(int subShader, int staticBatchIndex, float cameraDepth, int32_t materialID)
{
    uint32_t depthBits;
    std::memcpy(&depthBits, &cameraDepth, 4);
    return ((uint32_t)(subShader & 0x1F) << 27) | ((uint32_t)(staticBatchIndex & 0xFF) << 19) | ((depthBits >> 22) << 9) |
           ((((uint32_t)materialID >> 1) & 0x1F) << 4);
}

int RenderSceneDepthPass(Camera& camera, const CullResults& cull, Shader* replacement, int replacementTagID)
{
    const Matrix4x4f& w2c = camera.GetWorldToCameraMatrix();
    std::vector<PassEntry> entries;
    entries.reserve(cull.visibleNodes.size() / 2 + 1);
    for (const VisibleRenderer& node : cull.visibleNodes)
    {
        if (node.renderer->GetCastShadows() == 3)
            continue;
        const float depth = CameraDepth(w2c, node.worldAABB.m_Center);
        for (int slot = 0; slot < node.renderer->GetMaterialCount(); ++slot)
            AddDepthEntry(entries, w2c, node, slot, depth, replacement, replacementTagID);
    }
    return DrawDepthEntries(camera, entries);
}

int RenderSceneDepthPass(Camera& camera, const dynamic_array<DrawCandidate>& objects, Shader* replacement, int replacementTagID)
{
    const Matrix4x4f& w2c = camera.GetWorldToCameraMatrix();
    std::vector<PassEntry> entries;
    for (const DrawCandidate& o : objects)
        AddDepthEntry(entries, w2c, *o.visibleNode, o.materialIndex, o.distance, replacement, replacementTagID);
    return DrawDepthEntries(camera, entries);
}

int RenderSceneShaderReplacement(Camera& camera, const CullResults& cull, Shader* replacement, const std::string& tag)
{
    if (replacement == nullptr || replacement->GetRuntime() == nullptr)
        return 0;
    const int tagID = GetReplacementTagID(tag);
    const Matrix4x4f& w2c = camera.GetWorldToCameraMatrix();
    std::vector<PassEntry> entries;
    for (const VisibleRenderer& node : cull.visibleNodes)
    {
        BaseRenderer* r = node.renderer;
        const float depth = CameraDepth(w2c, node.worldAABB.m_Center);
        for (int slot = 0; slot < r->GetMaterialCount(); ++slot)
        {
            Material* material = FindObjectOfType<Material>(r->GetMaterialID(slot));
            if (material == nullptr)
                material = Material::GetDefaultMaterial();
            if (material == nullptr)
                continue;
            int subShader = replacement->GetActiveSubShaderIndex();
            if (tagID >= 0)
            {
                Shader* own = material->GetShader();
                if (own == nullptr || own->GetRuntime() == nullptr)
                    continue;
                const auto& tags = own->GetRuntime()->GetActiveSubShader().tags;
                auto it = tags.find(tagID);
                subShader = it == tags.end() ? -1 : replacement->FindSubShaderWithTag(tagID, it->second);
            }
            // Passes apply to the active sub-shader only: other matches are not drawn.
            if (subShader < 0 || subShader != replacement->GetActiveSubShaderIndex())
                continue;
            entries.push_back({DepthPassSortKey(subShader, r->GetStaticBatchIndex(), depth, material->GetInstanceID()), (uint32_t)entries.size(),
                               &node, slot, material, replacement, -1, r->GetSortKey(), r->GetCanvasSortValue()});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const PassEntry& a, const PassEntry& b) {
        if (a.layeringValue != b.layeringValue)
            return a.layeringValue < b.layeringValue;
        if (a.sortKey != b.sortKey)
            return a.sortKey < b.sortKey;
        if (a.sortingFudge != b.sortingFudge)
            return a.sortingFudge > b.sortingFudge;
        return a.order < b.order;
    });
    GfxDevice& device = GetGfxDevice();
    device.SetViewMatrix(w2c);
    const int passes = replacement->GetRuntime()->GetPassCount();
    int draws = 0;
    for (const PassEntry& e : entries)
        for (int p = 0; p < passes; ++p)
            draws += Draw(device, e, p) ? 1 : 0;
    return draws;
}
