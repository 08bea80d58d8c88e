#include "Runtime/Camera/ReplacementPasses.h"
#include "Runtime/Graphics/RendererPassProperties.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/DrawCallBatcher.h"
#include "Runtime/Camera/ForwardShadows.h"
#include "Runtime/Graphics/RendererRenderNode.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/SceneCulling.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <unordered_map>
#include <vector>

namespace
{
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

    // The shadow-caster pass a sub-shader draws with: its own, else the shader's first one, which
    // may lie in another of its sub-shaders (passSubShader names it); false without either.
    bool ShadowCasterPass(Shader& shader, int subShader, int& passSubShader, int& passIndex)
    {
        Quarnelle::RuntimePass* pass = shader.GetShadowCasterPassToUse(subShader, passIndex);
        Quarnelle::RuntimeShader* runtime = shader.GetRuntime();
        if (pass == nullptr || runtime == nullptr || passIndex < 0)
            return false;
        auto holds = [&](size_t s) {
            const auto& passes = runtime->GetSubShader(s).passes;
            return (size_t)passIndex < passes.size() && passes[(size_t)passIndex].get() == pass;
        };
        if (holds((size_t)subShader))
        {
            passSubShader = subShader;
            return true;
        }
        for (size_t s = 0; s < runtime->GetSubShaderCount(); ++s)
            if (holds(s))
            {
                passSubShader = (int)s;
                return true;
            }
        return false;
    }

    // The replacement's sub-shader whose tag value matches the material's shader's, or -1.
    // The replacement's sub-shader whose tag has the material's value of it: the material's own
    // override, else its shader's active sub-shader's; -1 for none.
    int MatchingSubShader(Shader& replacement, Material& material, int tagID)
    {
        if (replacement.GetRuntime() == nullptr)
            return -1;
        int value = material.GetOwnTagValue(tagID);
        if (value < 0)
        {
            Shader* own = material.GetShader();
            if (own == nullptr || own->GetRuntime() == nullptr || own->GetRuntime()->GetSubShaderCount() == 0)
                return -1;
            const auto& tags = own->GetRuntime()->GetActiveSubShader().tags;
            auto it = tags.find(tagID);
            if (it == tags.end())
                return -1;
            value = it->second;
        }
        return replacement.FindSubShaderWithTag(tagID, value);
    }

    uint32_t PassFlags(Shader& shader, int subShader, int pass)
    {
        const auto& passes = shader.GetRuntime()->GetSubShader((size_t)subShader).passes;
        return pass >= 0 && (size_t)pass < passes.size() ? passes[(size_t)pass]->flags : DrawCallBatcher::kPassAllowsBatching;
    }

    struct PassEntry
    {
        uint32_t sortKey;
        int nodeIndex;
        int subShader;      // of `shader`: its active one, or the one whose tag matched
        Shader* shader;
        int materialIndex;
        float lodFade;
        uint32_t layeringValue; // replacement only
        uint16_t sortingFudge;  // replacement only
        uint32_t order;         // entry order: the last tie-break, so the sort is total
        Material* material;
        int pass;               // depth only: the shadow-caster pass
        int passSubShader;      // depth only: the sub-shader of `shader` that holds that pass
    };

} // namespace

class ScheduledScenePass
{
public:
    virtual ~ScheduledScenePass() = default;
    virtual int Draw() = 0;
};

namespace
{
    // What both passes share: one render node per renderer taking part (a renderer with several
    // materials is added once), the sort entries and their job, the global shader state the pass
    // draws with and the camera's view.
    class ScenePass : public ScheduledScenePass
    {
    public:
        // The sort order is a plain function, not a virtual one: the job may still be waiting to
        // start while a pass dropped undrawn is being destroyed.
        using EntryLess = bool (*)(const PassEntry&, const PassEntry&);
        ScenePass(const Matrix4x4f& worldToCamera, EntryLess less) : m_WorldToCamera(worldToCamera), m_Less(less) {}
        ~ScenePass() override { CompleteJobFence(m_SortFence); }

        // Takes the global state and starts the sort; the entries are the job's until Draw.
        void Schedule()
        {
            const Shaders::ShaderPassContext& live = Shaders::GetDefaultPassContext();
            m_Globals.CopyFrom(live);
            m_Globals.setStencil = live.setStencil;
            ScheduleJob(m_SortFence, &SortJob, this);
        }

    protected:
        void WaitForSort() { CompleteJobFence(m_SortFence); }

        // The renderer's node, added on first use with the visible node's matrix; -1 when the
        // renderer adds none.
        int NodeFor(const VisibleRenderer& visible, int tagID)
        {
            auto known = m_NodeOf.find(visible.renderer);
            if (known != m_NodeOf.end())
                return known->second;
            const int index = visible.renderer->AddAsRenderNode(m_Queue, 0, 0, tagID);
            m_NodeOf.emplace(visible.renderer, index);
            if (index < 0)
                return -1;
            RenderNode& node = m_Queue.GetNode(index);
            node.worldMatrix = visible.worldMatrix;
            node.transformType = visible.transformType;
            return index;
        }

        // The LOD fade and the mirrored-transform sign of the entry's node.
        void SetObjectState(GfxDevice& device, const PassEntry& e)
        {
            SetLODFade(device, e.lodFade, m_Globals.keywords);
            SetWorldTransformSign(device, (m_Queue.GetNode(e.nodeIndex).transformType & 4) != 0);
        }

        const ChannelAssignment* ApplyPass(GfxDevice& device, const PassEntry& e, int subShader, int pass) const
        {
            const RenderNode& node = m_Queue.GetNode(e.nodeIndex);
            return ApplyPassWithRendererProperties(e.material->GetCore(), e.shader->GetRuntime(), subShader, pass, node.customProperties,
                                                   m_Globals, device);
        }

        int SubMesh(const PassEntry& e) const { return m_Queue.GetNode(e.nodeIndex).renderer->GetSubsetIndex(e.materialIndex); }

        RenderNodeQueue m_Queue;
        std::unordered_map<BaseRenderer*, int> m_NodeOf;
        std::vector<PassEntry> m_Entries;
        Shaders::ShaderPassContext m_Globals{kMemShader};
        Matrix4x4f m_WorldToCamera;

    private:
        static void SortJob(void* data)
        {
            ScenePass& pass = *static_cast<ScenePass*>(data);
            std::sort(pass.m_Entries.begin(), pass.m_Entries.end(), pass.m_Less);
        }

        EntryLess m_Less;
        JobFence m_SortFence;
    };
} // namespace

// Every object that is not transparent with the shadow-caster pass of its shader (or of the
// replacement shader), sorted by the packed key.
class DepthPass : public ScenePass
{
public:
    DepthPass(const Matrix4x4f& worldToCamera, Shader* replacement, int tagID, bool breakBatches)
        : ScenePass(worldToCamera, &Less), m_Replacement(replacement), m_TagID(tagID), m_BreakBatches(breakBatches)
    {
    }

    void Reserve(size_t nodes) { m_Entries.reserve(nodes / 2 + 1); }

    void Add(const VisibleRenderer& visible, int slot, float depth)
    {
        BaseRenderer* r = visible.renderer;
        Material* material = FindObjectOfType<Material>(r->GetMaterialID(slot));
        if (material == nullptr || ActualQueue(*material) > kTransparentQueueThreshold)
            return;
        Shader* shader = m_Replacement != nullptr ? m_Replacement : material->GetShader();
        if (shader == nullptr || shader->GetRuntime() == nullptr)
            return;
        // With a tag, the replacement's sub-shader named by the material's shader's tag value.
        const int subShader = m_Replacement == nullptr ? shader->GetActiveSubShaderIndex()
                              : m_TagID >= 0           ? MatchingSubShader(*shader, *material, m_TagID)
                                                       : 0;
        if (subShader < 0)
            return;
        int passSubShader = -1, pass = -1;
        if (!ShadowCasterPass(*shader, subShader, passSubShader, pass))
            return;
        const int node = NodeFor(visible, m_TagID);
        if (node < 0)
            return;
        m_Entries.push_back({DepthPassSortKey(subShader, m_Queue.GetNode(node).staticBatchIndex, depth, material->GetInstanceID()), node, subShader, shader, slot,
                             visible.lodFade, 0, 0, (uint32_t)m_Entries.size(), material, pass, passSubShader});
    }

    int Draw() override
    {
        WaitForSort();
        GfxDevice& device = GetGfxDevice();
        device.SetViewMatrix(m_WorldToCamera);
        // Casters draw their depth-map variant; the change stays in the pass's own state.
        SetDirectionalHardShadowKeywords(m_Globals.keywords);
        DrawCallBatcher batcher(device, &m_Queue);
        batcher.SetPassContext(&m_Globals);
        const PassEntry* previous = nullptr;
        bool applied = false;
        int draws = 0;
        for (const PassEntry& e : m_Entries)
        {
            const RenderNode& node = m_Queue.GetNode(e.nodeIndex);
            const bool changed = previous == nullptr || e.lodFade != previous->lodFade || e.subShader != previous->subShader ||
                                 e.shader != previous->shader || e.material != previous->material ||
                                 node.propertySheetHash != m_Queue.GetNode(previous->nodeIndex).propertySheetHash ||
                                 node.customProperties != m_Queue.GetNode(previous->nodeIndex).customProperties;
            if (changed)
            {
                batcher.Flush();
                SetObjectState(device, e);
                const ChannelAssignment* channels = ApplyPass(device, e, e.passSubShader, e.pass);
                applied = channels != nullptr;
                if (applied)
                    batcher.SetCurrentPass(e.material, e.pass, PassFlags(*e.shader, e.passSubShader, e.pass), channels);
                else
                    batcher.ForgetCurrentPass();
            }
            else if (m_BreakBatches)
                batcher.Flush(); // renderer nodes never ask to keep a batch
            previous = &e;
            if (!applied)
                continue;
            batcher.AddRenderNode(e.nodeIndex, SubMesh(e), e.pass);
            ++draws;
        }
        batcher.Flush();
        return draws;
    }

private:
    static bool Less(const PassEntry& a, const PassEntry& b) { return a.sortKey != b.sortKey ? a.sortKey < b.sortKey : a.order < b.order; }

    Shader* m_Replacement;
    int m_TagID;
    bool m_BreakBatches;
};

// Every object with the replacement shader's sub-shader that its tag selects, every pass of it.
class ReplacementPass : public ScenePass
{
public:
    ReplacementPass(const Matrix4x4f& worldToCamera, Shader& replacement, int tagID)
        : ScenePass(worldToCamera, &Less), m_Replacement(replacement), m_TagID(tagID)
    {
    }

    void Reserve(size_t nodes) { m_Entries.reserve(nodes / 4 + 1); }

    void Add(const VisibleRenderer& visible, int slot, float depth)
    {
        BaseRenderer* r = visible.renderer;
        Material* material = FindObjectOfType<Material>(r->GetMaterialID(slot));
        if (material == nullptr)
            material = Material::GetDefaultMaterial();
        if (material == nullptr)
            return;
        // Without a tag every object takes the replacement's first sub-shader.
        const int subShader = m_TagID >= 0 ? MatchingSubShader(m_Replacement, *material, m_TagID) : 0;
        if (subShader < 0)
            return;
        const int node = NodeFor(visible, m_TagID);
        if (node < 0)
            return;
        m_Entries.push_back({DepthPassSortKey(subShader, m_Queue.GetNode(node).staticBatchIndex, depth, material->GetInstanceID()), node, subShader,
                             &m_Replacement, slot, visible.lodFade, r->GetSortKey(), r->GetCanvasSortValue(), (uint32_t)m_Entries.size(),
                             material, -1, -1});
    }

    int Draw() override
    {
        WaitForSort();
        GfxDevice& device = GetGfxDevice();
        device.SetViewMatrix(m_WorldToCamera);
        DrawCallBatcher batcher(device, &m_Queue);
        batcher.SetPassContext(&m_Globals);
        Quarnelle::RuntimeShader& runtime = *m_Replacement.GetRuntime();
        int draws = 0;
        for (const PassEntry& e : m_Entries)
        {
            batcher.Flush();
            SetObjectState(device, e);
            const int passes = (int)runtime.GetSubShader((size_t)e.subShader).passes.size();
            for (int p = 0; p < passes; ++p)
            {
                batcher.Flush();
                const ChannelAssignment* channels = ApplyPass(device, e, e.subShader, p);
                if (channels == nullptr)
                {
                    batcher.ForgetCurrentPass();
                    continue;
                }
                batcher.SetCurrentPass(e.material, p, PassFlags(m_Replacement, e.subShader, p), channels);
                batcher.AddRenderNode(e.nodeIndex, SubMesh(e), p);
                ++draws;
            }
        }
        batcher.Flush();
        return draws;
    }

private:
    static bool Less(const PassEntry& a, const PassEntry& b)
    {
        if (a.layeringValue != b.layeringValue)
            return a.layeringValue < b.layeringValue;
        if (a.sortKey != b.sortKey)
            return a.sortKey < b.sortKey;
        if (a.sortingFudge != b.sortingFudge)
            return a.sortingFudge > b.sortingFudge;
        return a.order < b.order;
    }

    Shader& m_Replacement;
    int m_TagID;
};

uint32_t DepthPassSortKey(int subShader, int staticBatchIndex, float cameraDepth, int32_t materialID)
{
    uint32_t depthBits;
    std::memcpy(&depthBits, &cameraDepth, 4);
    return ((uint32_t)(subShader & 0x1F) << 27) | ((uint32_t)(staticBatchIndex & 0xFF) << 19) | ((depthBits >> 22) << 9) |
           ((((uint32_t)materialID >> 1) & 0x1F) << 4);
}

namespace
{
    // Passes live in temporary job memory from scheduling until drawn.
    template<class Pass, class... Args>
    Pass* NewPass(Args&&... args)
    {
        void* memory = ZAVEL_MALLOC(kMemTempJobAlloc, sizeof(Pass));
        return new (memory) Pass(std::forward<Args>(args)...);
    }

    ScheduledScenePass* Scheduled(ScenePass* pass)
    {
        pass->Schedule();
        return pass;
    }
} // namespace

int DrawScheduledScenePass(ScheduledScenePass* pass)
{
    if (pass == nullptr)
        return 0;
    const int draws = pass->Draw();
    pass->~ScheduledScenePass();
    ZAVEL_FREE(kMemTempJobAlloc, pass);
    return draws;
}

ScheduledScenePass* ScheduleSceneDepthPass(Camera& camera, const CullResults& cull, Shader* replacement, int replacementTagID, bool breakBatches)
{
    const Matrix4x4f& w2c = camera.GetWorldToCameraMatrix();
    DepthPass* pass = NewPass<DepthPass>(w2c, replacement, replacementTagID, breakBatches);
    pass->Reserve(cull.visibleNodes.size());
    for (const VisibleRenderer& node : cull.visibleNodes)
    {
        if (node.renderer->GetCastShadows() == 3)
            continue;
        const float depth = CameraDepth(w2c, node.worldAABB.m_Center);
        for (int slot = 0; slot < node.renderer->GetMaterialCount(); ++slot)
            pass->Add(node, slot, depth);
    }
    return Scheduled(pass);
}

int RenderSceneDepthPass(Camera& camera, const CullResults& cull, Shader* replacement, int replacementTagID, bool breakBatches)
{
    return DrawScheduledScenePass(ScheduleSceneDepthPass(camera, cull, replacement, replacementTagID, breakBatches));
}

int RenderSceneDepthPass(Camera& camera, const dynamic_array<DrawCandidate>& objects, Shader* replacement, int replacementTagID, bool breakBatches)
{
    DepthPass* pass = NewPass<DepthPass>(camera.GetWorldToCameraMatrix(), replacement, replacementTagID, breakBatches);
    pass->Reserve(objects.size());
    for (const DrawCandidate& o : objects)
        pass->Add(*o.visibleNode, o.materialIndex, o.distance);
    return DrawScheduledScenePass(Scheduled(pass));
}

ScheduledScenePass* ScheduleSceneShaderReplacement(Camera& camera, const CullResults& cull, Shader* replacement, const std::string& tag)
{
    if (replacement == nullptr || replacement->GetRuntime() == nullptr)
        return nullptr;
    const Matrix4x4f& w2c = camera.GetWorldToCameraMatrix();
    ReplacementPass* pass = NewPass<ReplacementPass>(w2c, *replacement, GetReplacementTagID(tag));
    pass->Reserve(cull.visibleNodes.size());
    for (const VisibleRenderer& node : cull.visibleNodes)
        for (int slot = 0; slot < node.renderer->GetMaterialCount(); ++slot)
            pass->Add(node, slot, CameraDepth(w2c, node.worldAABB.m_Center));
    return Scheduled(pass);
}

int RenderSceneShaderReplacement(Camera& camera, const CullResults& cull, Shader* replacement, const std::string& tag)
{
    return DrawScheduledScenePass(ScheduleSceneShaderReplacement(camera, cull, replacement, tag));
}

int RenderSceneShaderReplacement(Camera& camera, const dynamic_array<DrawCandidate>& objects, Shader* replacement, const std::string& tag)
{
    if (replacement == nullptr || replacement->GetRuntime() == nullptr)
        return 0;
    ReplacementPass* pass = NewPass<ReplacementPass>(camera.GetWorldToCameraMatrix(), *replacement, GetReplacementTagID(tag));
    pass->Reserve(objects.size());
    for (const DrawCandidate& o : objects)
        pass->Add(*o.visibleNode, o.materialIndex, o.distance); // the list's own sorting distance, as the depth pass takes it
    return DrawScheduledScenePass(Scheduled(pass));
}
