// Camera culling: the culling parameters of a camera, and the scene culling that finds the
// visible renderers of every renderer list as jobs. Each list is split into ranges of at least
// 256 nodes; a range job keeps the nodes that pass the layer, LOD, planes and layer-distance
// tests, writing them from its range's start; the combine step closes the gaps. The result is in
// list order and ascending node order whatever the number of workers.
//
//   Camera::Cull -> parameters -> pending scene updates -> ScheduleSceneCulling (jobs)
//     -> lighting hook: lights, shadow-caster culling jobs after the scene culling's fence
//     -> combine job after the culling jobs: visibleNodes records (node jobs), the
//        "OnWillRenderObject" and typed renderer lists
//     -> wait -> scene visibility -> typed lists' owners -> "OnWillRenderObject"
//     -> visibleNodes transforms (main thread) -> per-object light lists
#include "Runtime/Camera/Camera.h"

#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/CullingFilters.h"
#include "Runtime/Camera/SceneCulling.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/CullingGroup.h"
#include "Runtime/Graphics/LODGroupManager.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/EngineServices/Modules/ITerrainManager.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/Shaders/Quarnelle/TagRegistry.h"

#include <algorithm>
#include <cstring>

// =====================================================================================
// [SECTION] Parameters and results
// =====================================================================================
void CullingParameters::SetPlanes(const Plane* planes, int count)
{
    if (count > kMaxCullingPlanes)
        count = kMaxCullingPlanes;
    cullingPlaneCount = count;
    for (int i = 0; i < count; ++i)
        cullingPlanes[i] = planes[i];
    packedGroupCount = (count + 3) / 4;
    for (int g = 0; g < packedGroupCount; ++g)
        for (int k = 0; k < 4; ++k)
        {
            int i = g * 4 + k;
            if (i >= count)
                i = count - 1; // the last plane repeated
            const Plane& p = planes[i];
            cullingPlanesTransposed[g][0][k] = p.normal.x;
            cullingPlanesTransposed[g][1][k] = p.normal.y;
            cullingPlanesTransposed[g][2][k] = p.normal.z;
            cullingPlanesTransposed[g][3][k] = p.distance;
        }
}

CullResults::CullResults()
{
    for (dynamic_array<int32_t>& v : visibleIndices)
        v.set_memory_label(kMemTempJobAlloc);
}

CullResults::~CullResults()
{
    if (lighting != nullptr && GetRenderLoopHooks().releaseCameraLighting != nullptr)
        GetRenderLoopHooks().releaseCameraLighting(*this);
    lighting = nullptr;
}

// =====================================================================================
// [SECTION] Scene culling jobs
// =====================================================================================
namespace
{
    enum { kMinNodesPerCullingJob = 256 };
    using ListCullingJob = SceneCullingData::ListJob;

    void CullRangeJob(void* data, unsigned index)
    {
        ListCullingJob& job = *static_cast<ListCullingJob*>(data);
        const JobRange& r = job.ranges[index];
        const CullingParameters& params = *job.params;
        const RendererSceneNode* nodes = job.list->nodes;
        const AABB* boxes = job.list->boxes;
        int32_t* out = job.output + r.start;
        int n = 0;
        for (size_t i = r.start; i < r.start + r.count; ++i)
        {
            if (!NodePassesLayerAndLOD(nodes[i], params))
                continue;
            if (!BoxIntersectsPackedPlanes(boxes[i], params.cullingPlanesTransposed, params.packedGroupCount))
                continue;
            if (!NodeWithinLayerDistance(nodes[i].layer, boxes[i], params))
                continue;
            out[n++] = (int32_t)i;
        }
        if (params.customCull != nullptr && n > 0)
            n = std::clamp(params.customCull(params, nodes, boxes, out, n, params.customCullUserValue), 0, n);
        job.kept[index] = n;
    }

    // Moves the kept indices of ranges 1, 2, ... down behind those of range 0.
    void CombineRangesJob(void* data)
    {
        ListCullingJob& job = *static_cast<ListCullingJob*>(data);
        int total = job.rangeCount > 0 ? job.kept[0] : 0;
        for (int i = 1; i < job.rangeCount; ++i)
        {
            std::memmove(job.output + total, job.output + job.ranges[i].start, sizeof(int32_t) * (size_t)job.kept[i]);
            total += job.kept[i];
        }
        job.total = total;
    }
}

void ScheduleSceneCullingJobs(JobFence& sceneCullingFence, const JobFence& waitFor, CullResults& results, SceneCullingData& data)
{
    int lists = 0;
    for (int l = 0; l < kCullListCount; ++l)
        lists += results.lists[l].count > 0 ? 1 : 0;
    JobFenceGroup group;
    BeginFenceGroup(group, lists);
    for (int l = 0; l < kCullListCount; ++l)
    {
        const CullingList& list = results.lists[l];
        dynamic_array<int32_t>& out = results.visibleIndices[l];
        out.resize_uninitialized(list.count);
        ListCullingJob& job = data.lists[l];
        job = ListCullingJob();
        job.list = &list;
        job.params = &results.parameters;
        job.output = out.data();
        job.rangeCount = ConfigureJobRanges(job.ranges, list.count, kMinNodesPerCullingJob);
        if (job.rangeCount > 0)
            AddFenceGroupJob(group, &CullRangeJob, &job, job.rangeCount, waitFor, &CombineRangesJob);
    }
    EndFenceGroup(group);
    sceneCullingFence = group.fence;
}

void CompleteSceneCullingJobs(JobFence& sceneCullingFence, CullResults& results, const SceneCullingData& data)
{
    CompleteJobFence(sceneCullingFence);
    for (int l = 0; l < kCullListCount; ++l)
        results.visibleIndices[l].resize_uninitialized((size_t)data.lists[l].total);
}

void CullSceneLists(CullResults& results)
{
    SceneCullingData data;
    JobFence fence;
    ScheduleSceneCullingJobs(fence, JobFence(), results, data);
    CompleteSceneCullingJobs(fence, results, data);
}

void SendWillRenderObject(const dynamic_array<BaseRenderer*>& renderers)
{
    if (renderers.empty())
        return;
    // Scripts may disable renderers from their handlers: the scene stays put meanwhile.
    RendererScene& scene = GetRendererScene();
    scene.SetLocked(true);
    for (BaseRenderer* r : renderers)
        if (auto* component = dynamic_cast<Renderer*>(r))
            if (GameObject* go = component->GetGameObjectPtr())
                go->DispatchMessage(kOnWillRenderObject);
    scene.SetLocked(false);
}

namespace
{
    enum { kMinNodesPerCombineJob = 500 };

    struct SceneCullingCombine;
    // One renderer list's share of the combine: its node jobs' ranges and the visible positions
    // each job found needing more than its record ("OnWillRenderObject" or a typed list).
    struct CombineList
    {
        SceneCullingCombine* owner = nullptr;
        const RendererSceneNode* nodes = nullptr;
        const int32_t* visible = nullptr;
        size_t offset = 0;
        size_t count = 0;
        JobRange ranges[kMaxJobRanges];
        int rangeCount = 0;
        dynamic_array<int32_t> outputs[kMaxJobRanges];
    };

    // Temporary-job work block of one camera's combine, alive until the combine job completes.
    struct SceneCullingCombine
    {
        CullResults* results = nullptr;
        const SceneCullingData* culling = nullptr;
        bool wanted[kVisibleRendererTypeCount] = {};
        CombineList lists[kCullListCount];
        dynamic_array<BaseRenderer*> typed[kVisibleRendererTypeCount];

        SceneCullingCombine()
        {
            for (CombineList& l : lists)
                for (dynamic_array<int32_t>& o : l.outputs)
                    o.set_memory_label(kMemTempJobAlloc);
            for (dynamic_array<BaseRenderer*>& t : typed)
                t.set_memory_label(kMemTempJobAlloc);
        }
        bool Wanted(const BaseRenderer* r) const
        {
            const unsigned type = (unsigned)r->GetRendererType();
            return type < (unsigned)kVisibleRendererTypeCount && wanted[type];
        }
    };

    // Writes the renderer and LOD fade of its range of `visibleNodes`; the transforms are the
    // main thread's, after the scripts have run.
    void CombineNodeJob(void* data, unsigned index)
    {
        CombineList& list = *static_cast<CombineList*>(data);
        const SceneCullingCombine& combine = *list.owner;
        const CullingParameters& p = combine.results->parameters;
        const JobRange& r = list.ranges[index];
        dynamic_array<int32_t>& out = list.outputs[index];
        VisibleRenderer* records = combine.results->visibleNodes.data() + list.offset;
        for (size_t i = r.start; i < r.start + r.count; ++i)
        {
            const RendererSceneNode& node = list.nodes[list.visible[i]];
            BaseRenderer* renderer = node.renderer;
            if (node.messageFlag || combine.Wanted(renderer))
                out.push_back((int32_t)i);
            VisibleRenderer& v = records[i];
            v.renderer = renderer;
            v.lodFade = node.lodMask != 0 && p.lodFades != nullptr && node.lodGroupIndex < p.lodGroupCount
                            ? GetLODFade(node.lodMask, p.lodVisibility[node.lodGroupIndex], p.lodFades[node.lodGroupIndex])
                            : 0.0f;
            v.lateLights = false;
        }
    }

    // After the visibility jobs: lays the lists out in `visibleNodes`, fills the records in node
    // jobs, then gathers, in list and node order, the renderers that want "OnWillRenderObject" and
    // those of the types someone listens to.
    void CombineVisibleJob(void* data)
    {
        SceneCullingCombine& combine = *static_cast<SceneCullingCombine*>(data);
        CullResults& results = *combine.results;
        size_t total = 0;
        for (int l = 0; l < kCullListCount; ++l)
        {
            CombineList& list = combine.lists[l];
            list.owner = &combine;
            list.nodes = results.lists[l].nodes;
            list.visible = combine.culling->lists[l].output;
            list.count = (size_t)combine.culling->lists[l].total;
            list.offset = total;
            total += list.count;
        }
        results.visibleNodes.resize_uninitialized(total);
        EngineCallbacks& engine = GetEngineCallbacks();
        for (int t = 0; t < kVisibleRendererTypeCount; ++t)
            combine.wanted[t] = engine[kCallbackRendererEmit + t].GetCount() > 0;

        JobFence fences[kCullListCount];
        for (int l = 0; l < kCullListCount; ++l)
        {
            CombineList& list = combine.lists[l];
            list.rangeCount = ConfigureJobRanges(list.ranges, list.count, kMinNodesPerCombineJob);
            if (list.rangeCount > 0)
                ScheduleJobForEach(fences[l], &CombineNodeJob, &list, list.rangeCount);
        }
        for (JobFence& f : fences)
            CompleteJobFence(f);

        results.willRenderObject.clear();
        for (const CombineList& list : combine.lists)
            for (int j = 0; j < list.rangeCount; ++j)
                for (int32_t i : list.outputs[j])
                {
                    const RendererSceneNode& node = list.nodes[list.visible[i]];
                    if (node.messageFlag)
                        results.willRenderObject.push_back(node.renderer);
                    if (combine.Wanted(node.renderer))
                        combine.typed[(int)node.renderer->GetRendererType()].push_back(node.renderer);
                }
    }
}

void CompleteSceneCulling(Camera* camera, CullResults& results)
{
    SceneCullingData data;
    JobFence sceneCulling;
    ScheduleSceneCullingJobs(sceneCulling, JobFence(), results, data);
    SceneCullingCombine combine;
    combine.results = &results;
    combine.culling = &data;
    JobFence combined;
    ScheduleJobDepends(combined, &CombineVisibleJob, &combine, sceneCulling);
    // The light hand-off runs while the scene is culled: the lights on this thread, their
    // casters' culling as jobs chained on the scene culling's fence.
    RenderLoopHooks& hooks = GetRenderLoopHooks();
    const bool lighting = camera != nullptr && results.shadowCulling;
    results.screenSpaceShadowDepth = false;
    if (lighting && hooks.cullLights != nullptr)
        hooks.cullLights(*camera, results, sceneCulling);
    CompleteSceneCullingJobs(sceneCulling, results, data);
    // What follows reaches scripts (became-visible, "OnWillRenderObject"), which may change the
    // renderers and the scene arrays those jobs read: they finish first.
    if (lighting && hooks.completeShadowCasterCulling != nullptr)
        hooks.completeShadowCasterCulling(results);
    CompleteJobFence(combined);

    const dynamic_array<int32_t>& sceneVisible = results.visibleIndices[kCullListScene];
    GetRendererScene().OnCullingVisibility(nullptr, 0, sceneVisible.data(), sceneVisible.size());
    EngineCallbacks& engine = GetEngineCallbacks();
    engine[kCallbackCullingShadows].Invoke(&results.parameters, &results);

    // Modules that draw a kind of renderer themselves get the visible ones of their kind.
    for (int type = 0; type < kVisibleRendererTypeCount; ++type)
        if (!combine.typed[type].empty())
            engine[kCallbackRendererEmit + type].Invoke(static_cast<BaseRenderer* const*>(combine.typed[type].data()),
                                                        (int)combine.typed[type].size(), camera);

    SendWillRenderObject(results.willRenderObject);

    // Transforms last, so what the typed lists' owners and the scripts changed is what renders.
    for (VisibleRenderer& v : results.visibleNodes)
    {
        BaseRenderer* renderer = v.renderer;
        v.worldMatrix = renderer->GetWorldMatrix(); // refreshes dirty transform info first
        v.worldAABB = renderer->GetWorldAABB();
        v.localAABB = renderer->GetLocalAABB();
        v.transformType = renderer->GetTransformType();
    }

    if (lighting && hooks.buildObjectLightLists != nullptr)
        hooks.buildObjectLightLists(results);
}

// =====================================================================================
// [SECTION] Camera culling
// =====================================================================================
void Camera::ComputeFrustumPlanes(Plane planes[6], const Matrix4x4f& worldToClip, float& farBase, bool force, float farDistance) const
{
    ExtractProjectionPlanes(worldToClip, planes);
    if (!m_ImplicitWorldToCamera && !force)
    {
        farBase = planes[kPlaneFrustumFar].distance - farDistance;
        return;
    }
    // Near and far from the transform: exact even for an oblique or odd projection.
    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    Vector3f a = cameraToWorld.GetAxisZ();
    const float len = Magnitude(a);
    a = len >= 0.00001f ? a / len : Vector3f(0, 0, 0);
    const Vector3f p = GetPosition();
    planes[kPlaneFrustumNear].normal = -a;
    planes[kPlaneFrustumNear].distance = Dot(a, p) - m_NearClip;
    planes[kPlaneFrustumFar].normal = a;
    planes[kPlaneFrustumFar].distance = -Dot(a, p);
    farBase = planes[kPlaneFrustumFar].distance;
    planes[kPlaneFrustumFar].distance = farBase + farDistance;
}

void Camera::SetLODParameters(CullingParameters& params, const Plane* planes, int planeCount) const
{
    params.isOrthographic = GetOrthographic();
    params.lodPosition = GetPosition();
    params.lodFieldOfView = GetFieldOfView();
    params.lodOrthoSize = GetOrthographicSize();
    params.cameraPixelHeight = (int32_t)GetScreenViewportRect().height;
    params.SetPlanes(planes, planeCount);
    params.layerCullMode = kLayerCullNone;
    params.cullingMask = GetCullingMask();
}

void Camera::ComputeCullingParameters(CullingParameters& params) const
{
    params.worldToClipMatrix = GetWorldToClipMatrix();
    params.position = GetPosition();
    Plane planes[6];
    float farBase = 0.0f;
    ComputeFrustumPlanes(planes, params.worldToClipMatrix, farBase, false, GetFar());
    SetLODParameters(params, planes, 6);
    params.layerCullNormal = planes[kPlaneFrustumFar].normal;
    const float* distances = GetLayerCullDistances();
    if (GetLayerCullSpherical())
    {
        std::memcpy(params.layerFarCullDistances, distances, sizeof(params.layerFarCullDistances));
        params.layerCullMode = kLayerCullSpherical;
    }
    else
    {
        for (int i = 0; i < 32; ++i)
            params.layerFarCullDistances[i] = farBase + (distances[i] != 0.0f ? distances[i] : GetFar());
        params.layerCullMode = kLayerCullPlanar;
    }
}

void Camera::CullStandalone(CullResults& results, Shader* replacement, const std::string& replacementTag)
{
    int flags = kCullFlagForceEvenIfCameraIsNotActive | kCullFlagNeedsLighting;
    if (m_OcclusionCulling)
        flags |= kCullFlagOcclusionCull;
    CameraCullingRequest request;
    request.camera = this;
    request.flags = flags;
    request.replacementShader = replacement;
    request.replacementTagID = replacement != nullptr && !replacementTag.empty() ? GetReplacementTagID(replacementTag) : -1;
    Cull(results, request);
}

void Camera::CullForRender(CullResults& results)
{
    int flags = kCullFlagNeedsLighting;
    if (m_OcclusionCulling)
        flags |= kCullFlagOcclusionCull;
    CameraCullingRequest request;
    request.camera = this;
    request.flags = flags;
    Cull(results, request);
}

void Camera::Cull(CullResults& results, int flags, Shader* replacement, int replacementTagID)
{
    CameraCullingRequest request;
    request.camera = this;
    request.flags = flags;
    request.replacementShader = replacement;
    request.replacementTagID = replacementTagID;
    Cull(results, request);
}

void Camera::Cull(CullResults& results, const CameraCullingRequest& request)
{
    const int flags = request.flags;
    Shader* replacement = request.replacementShader;
    const int replacementTagID = request.replacementTagID;
    if (m_IsCulling)
    {
        ErrorStringObject("Recursive culling with the same camera is not possible.", GetInstanceID());
        return;
    }
    if (!CanRender())
        return;
    GameObject* go = GetGameObjectPtr();
    if (go != nullptr)
        go->DispatchMessage(kOnPreCull);
    GetCameraRegistry().InvokePreCullScripts(*this);
    if ((go == nullptr || !go->IsActiveInHierarchy() || !GetEnabled()) && (flags & kCullFlagForceEvenIfCameraIsNotActive) == 0)
        return;

    m_IsCulling = true;
    // This engine has no occlusion data: the occlusion flag changes nothing.
    ComputeCullingParameters(results.parameters);
    results.parameters.customCull = request.customCull;
    results.parameters.customCullUserValue = request.customCullUserValue;
    results.renderingPath = GetRenderingPath();
    results.shadowCulling = (flags & kCullFlagNeedsLighting) != 0;

    // Terrains hand this camera their patches as intermediate renderers, before the culling
    // groups and the scene's pending changes.
    if (ITerrainManager* terrains = GetITerrainManager(); terrains != nullptr && results.parameters.cullingMask != 0)
        terrains->CullTerrainsForCamera(*this, results.parameters);

    // Culling groups test their spheres against this camera's planes.
    {
        static_assert(sizeof(CullingGroupPlane) == sizeof(Plane), "the planes are handed over as they are");
        CullingGroupPlane planes[kMaxCullingPlanes];
        for (int i = 0; i < results.parameters.cullingPlaneCount; ++i)
            planes[i] = CullingGroupPlane{results.parameters.cullingPlanes[i].normal, results.parameters.cullingPlanes[i].distance};
        GetCullingGroupManager().ProcessCamera(planes, results.parameters.cullingPlaneCount, GetInstanceID());
    }

    Renderer::ProcessPendingSceneUpdates(false);
    RendererScene& scene = GetRendererScene();
    scene.ApplyDirtyBounds();
    results.lists[kCullListScene] = {scene.GetNodes(), scene.GetBoxes(), scene.GetNodeCount()};
    IntermediateRendererList& sceneIntermediate = scene.GetIntermediateRenderers();
    results.lists[kCullListSceneIntermediate] = {sceneIntermediate.GetNodes(), sceneIntermediate.GetBoxes(), sceneIntermediate.Count()};
    results.lists[kCullListCameraIntermediate] = {m_IntermediateRenderers->GetNodes(), m_IntermediateRenderers->GetBoxes(),
                                                  m_IntermediateRenderers->Count()};

    // The mesh trees the terrains chose above, in their own list.
    results.terrainTreeNodes.clear();
    results.terrainTreeBounds.clear();
    if (ITerrainManager* terrains = GetITerrainManager(); terrains != nullptr && results.parameters.cullingMask != 0)
        terrains->CollectTreeNodes(*this, results.terrainTreeNodes, results.terrainTreeBounds);
    results.lists[kCullListTerrainTrees] = {results.terrainTreeNodes.data(), results.terrainTreeBounds.data(), results.terrainTreeNodes.size()};

    // This camera's LOD levels of every group (the global manager's; groups index its arrays).
    {
        LODCameraParameters lod;
        lod.camera = this;
        lod.position = results.parameters.lodPosition;
        lod.fieldOfView = results.parameters.lodFieldOfView;
        lod.orthographic = results.parameters.isOrthographic;
        lod.orthographicSize = results.parameters.lodOrthoSize;
        TimeManager* time = GetTimeManagerPtr();
        const double now = time != nullptr ? time->GetRealtimeSinceStartup() : 0.0;
        const uint8_t* masks = nullptr;
        const float* fades = nullptr;
        size_t count = 0;
        GetLODGroupManager().ComputeForCamera(lod, time != nullptr ? time->GetDeltaTime() : 0.0f, now, masks, fades, count);
        results.parameters.lodVisibility = masks;
        results.parameters.lodFades = fades;
        results.parameters.lodGroupCount = count;
        GetLODGroupManager().RemoveStaleCameras(now);
    }

    if (replacement != nullptr)
    {
        results.replacementShader = replacement;
        results.replacementTagID = replacementTagID;
    }
    else
    {
        results.replacementShader = GetReplacementShader();
        results.replacementTagID = results.replacementShader != nullptr && !m_ReplacementTag.empty() ? GetReplacementTagID(m_ReplacementTag) : -1;
    }

    CompleteSceneCulling(this, results);
    results.cullingComplete = true;
    m_IsCulling = false;
}

int GetReplacementTagID(const std::string& tag) { return tag.empty() ? -1 : Quarnelle::TagRegistry::GetID(tag); }
