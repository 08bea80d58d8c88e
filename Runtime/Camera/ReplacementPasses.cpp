#include "Runtime/Camera/ReplacementPasses.h"
#include "Runtime/Graphics/RendererPassProperties.h"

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
        int subShader;      // of `shader`: its active one, or the one whose tag matched
        int pass;           // -1: every pass of the sub-shader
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

    // The shadow-caster pass of one sub-shader; -1 without one there (a caster the shader takes
    // from a fallback lies in another shader and cannot be applied as a pass of this one).
    int ShadowCasterPass(Shader& shader, int subShader)
    {
        int passIndex = -1;
        Quarnelle::RuntimePass* pass = shader.GetShadowCasterPassToUse(subShader, passIndex);
        Quarnelle::RuntimeShader* runtime = shader.GetRuntime();
        if (pass == nullptr || runtime == nullptr || passIndex < 0)
            return -1;
        const auto& passes = runtime->GetSubShader((size_t)subShader).passes;
        return (size_t)passIndex < passes.size() && passes[(size_t)passIndex].get() == pass ? passIndex : -1;
    }

    // The replacement's sub-shader whose tag value matches the material's shader's, or -1.
    int MatchingSubShader(Shader& replacement, Material& material, int tagID)
    {
        Shader* own = material.GetShader();
        if (own == nullptr || own->GetRuntime() == nullptr || replacement.GetRuntime() == nullptr)
            return -1;
        const auto& tags = own->GetRuntime()->GetActiveSubShader().tags;
        auto it = tags.find(tagID);
        return it == tags.end() ? -1 : replacement.FindSubShaderWithTag(tagID, it->second);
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
        // With a tag, the replacement's sub-shader named by the material's shader's tag value.
        const int subShader = replacement != nullptr && tagID >= 0 ? MatchingSubShader(*shader, *material, tagID) : shader->GetActiveSubShaderIndex();
        if (subShader < 0)
            return false;
        const int pass = ShadowCasterPass(*shader, subShader);
        if (pass < 0)
            return false;
        (void)w2c;
        entries.push_back({DepthPassSortKey(subShader, r->GetStaticBatchIndex(), depth, material->GetInstanceID()), (uint32_t)entries.size(), &node,
                           slot, material, shader, subShader, pass, r->GetSortKey(), r->GetCanvasSortValue()});
        return true;
    }

    // Applies one pass of the entry's sub-shader with the material's values, then draws the
    // node's slot.
    bool Draw(GfxDevice& device, const PassEntry& e, int pass)
    {
        if (!ApplyPassWithRendererProperties(e.material->GetCore(), e.shader->GetRuntime(), e.subShader, pass, e.node->renderer->GetCustomProperties(),
                                             Shaders::GetDefaultPassContext(), device))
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

namespace
{
    void AddReplacementEntry(std::vector<PassEntry>& entries, const Matrix4x4f& w2c, const VisibleRenderer& node, int slot, Shader& replacement,
                             int tagID)
    {
        BaseRenderer* r = node.renderer;
        const float depth = CameraDepth(w2c, node.worldAABB.m_Center);
        Material* material = FindObjectOfType<Material>(r->GetMaterialID(slot));
        if (material == nullptr)
            material = Material::GetDefaultMaterial();
        if (material == nullptr)
            return;
        const int subShader = tagID >= 0 ? MatchingSubShader(replacement, *material, tagID) : replacement.GetActiveSubShaderIndex();
        if (subShader < 0)
            return;
        entries.push_back({DepthPassSortKey(subShader, r->GetStaticBatchIndex(), depth, material->GetInstanceID()), (uint32_t)entries.size(), &node,
                           slot, material, &replacement, subShader, -1, r->GetSortKey(), r->GetCanvasSortValue()});
    }

    int DrawReplacementEntries(const Matrix4x4f& w2c, std::vector<PassEntry>& entries, Shader& replacement);
}

int RenderSceneShaderReplacement(Camera& camera, const CullResults& cull, Shader* replacement, const std::string& tag)
{
    if (replacement == nullptr || replacement->GetRuntime() == nullptr)
        return 0;
    const int tagID = GetReplacementTagID(tag);
    const Matrix4x4f& w2c = camera.GetWorldToCameraMatrix();
    std::vector<PassEntry> entries;
    for (const VisibleRenderer& node : cull.visibleNodes)
        for (int slot = 0; slot < node.renderer->GetMaterialCount(); ++slot)
            AddReplacementEntry(entries, w2c, node, slot, *replacement, tagID);
    return DrawReplacementEntries(w2c, entries, *replacement);
}

int RenderSceneShaderReplacement(Camera& camera, const dynamic_array<DrawCandidate>& objects, Shader* replacement, const std::string& tag)
{
    if (replacement == nullptr || replacement->GetRuntime() == nullptr)
        return 0;
    const int tagID = GetReplacementTagID(tag);
    const Matrix4x4f& w2c = camera.GetWorldToCameraMatrix();
    std::vector<PassEntry> entries;
    for (const DrawCandidate& o : objects)
        AddReplacementEntry(entries, w2c, *o.visibleNode, o.materialIndex, *replacement, tagID);
    return DrawReplacementEntries(w2c, entries, *replacement);
}

namespace
{
int DrawReplacementEntries(const Matrix4x4f& w2c, std::vector<PassEntry>& entries, Shader& shader)
{
    Shader* replacement = &shader;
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
    Quarnelle::RuntimeShader& runtime = *replacement->GetRuntime();
    int draws = 0;
    for (const PassEntry& e : entries)
    {
        const int passes = (int)runtime.GetSubShader((size_t)e.subShader).passes.size();
        for (int p = 0; p < passes; ++p)
            draws += Draw(device, e, p) ? 1 : 0;
    }
    return draws;
}
} // namespace
