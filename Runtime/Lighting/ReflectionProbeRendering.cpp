// Realtime reflection-probe rendering: the request queues, the per-frame processing, cube and
// planar renders through one hidden camera, the glossy convolution and the pool of render
// contexts. Main thread; one request runs at a time.
//
// A realtime render: RequestRender queues kind 0 (faces; six one-face steps when time-sliced per
// face), kind 1 and kind 2 (the two convolution steps, the second also finishing); Update runs
// all immediate requests and one time-sliced request per frame. The context is held from the
// first step to the finish, then goes back to the pool.
#include "Runtime/Lighting/ReflectionProbes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Rectf.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubeMapFilters.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
// Raised and lowered by RenderCubeProbe around its camera work; the planar path does not touch it.
int s_ProbeRendersInProgress = 0;

int CurrentFrame()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}

// Falls back to one bounce without render settings. The value sets how many times a whole render
// repeats and whether RenderFaces blacks out the other probes.
int ReflectionBounces()
{
    const RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? settings->m_ReflectionBounces : 1;
}

// A negative colour space becomes 0, so the pool key and the comparison in LinearNotHDR work on a
// non-negative value.
int ColorSpace() { return std::max(GetActiveColorSpace(), 0); }

// Decides both the sRGB flag of a new texture and the matching field of the pool key. The two must
// agree, or a pooled context could be handed out with the wrong read/write conversion.
bool LinearNotHDR(const ReflectionProbe& probe) { return ColorSpace() == 1 && !probe.hdr; }

// Swaps the quality level's shadow distance for the probe's while it renders.
struct ShadowDistanceScope
{
    // Without quality levels there is no distance to swap; m_Set then stays false and the
    // destructor restores nothing.
    explicit ShadowDistanceScope(float distance)
    {
        if (QualitySettings* q = GetQualitySettings(); q != nullptr && !q->GetLevels().empty())
        {
            m_Saved = q->GetShadowDistance();
            m_Set = true;
            q->SetShadowDistance(distance);
        }
    }
    ~ShadowDistanceScope()
    {
        if (m_Set)
            if (QualitySettings* q = GetQualitySettings())
                q->SetShadowDistance(m_Saved);
    }
    float m_Saved = 0.0f;
    bool m_Set = false;
};

// Camera settings shared by cube and planar renders; the background goes through 8 bits per
// channel with alpha 1, as the probe's stored colour would.
void SetupCamera(Camera& camera, const ReflectionProbe& probe)
{
    camera.SetNear(probe.nearClip);
    camera.SetFar(probe.farClip);
    // Clamps first, then snaps to a step of 1/255: 0.5 gives 127.5, rounds to 128 and comes back
    // as about 0.502, while 1.7 ends as 1.
    auto to8 = [](float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f; };
    const ColorRGBAf& c = probe.backgroundColor;
    camera.SetBackgroundColor(ColorRGBAf(to8(c.r), to8(c.g), to8(c.b), 1.0f));
    camera.SetCullingMask(probe.cullingMask);
    camera.SetClearFlags(uint32_t(probe.clearFlags));
    camera.SetOcclusionCulling(probe.occlusionCulling);
    // Square, as cube faces need. RenderPlanarProbe sets its own aspect afterwards, so this
    // function has to run before that.
    camera.SetAspect(1.0f);
}

// Probe textures carry the name of the probe's game object, so a frame debugger tells them apart.
std::string ProbeTextureName(const ReflectionProbe& probe, const char* fallback)
{
    const GameObject* go = PPtr<GameObject>(probe.gameObject).Get();
    return go != nullptr && go->GetName()[0] != '\0' ? std::string(go->GetName()) : std::string(fallback);
}
} // namespace

int GetReflectionProbeRendersInProgress() { return s_ProbeRendersInProgress; }

// =====================================================================================
// [SECTION] Requests
// =====================================================================================
int32_t ReflectionProbe::RequestRender(int timeSlicing, int32_t target, bool force)
{
    // A request made while a render is under way gets that render's start frame and queues
    // nothing. This keeps a probe that is refreshed every frame from piling up steps while its
    // sliced render is still running.
    if (renderPending && !force)
        return renderStartFrame;
    ReflectionProbes& probes = GetReflectionProbes();
    renderPending = false;
    // A forced restart drops the context of the render it replaces; back in the pool, or no
    // later render could ever take it again.
    if (renderContext != nullptr)
        renderContext->free = true;
    renderContext = nullptr;
    targetTexture = target;
    if (timeSlicing == kNoTimeSlicing)
        RequestImmediateRender();
    else
    {
        // The single-face masks are 1, 2, 4, 8, 16 and 32, which together make 63. Update takes
        // one sliced step per call, so with nothing else queued this path needs eight updates (six
        // faces, two convolutions) against three for the all-faces path.
        if (timeSlicing == kIndividualFaces)
            for (int face = 0; face < 6; ++face)
                probes.Enqueue(ProbeRenderRequest::kRenderFaces, this, 1 << face);
        else
            probes.Enqueue(ProbeRenderRequest::kRenderFaces, this, 63);
        probes.Enqueue(ProbeRenderRequest::kConvolveFirst, this, 63);
        probes.Enqueue(ProbeRenderRequest::kConvolveSecondAndFinish, this, 63);
        // Enqueue silently drops a probe that is not registered. Marking such a probe as pending
        // would make every later unforced request return early, waiting for a finish that never
        // comes.
        renderPending = index >= 0;
    }
    renderStartFrame = CurrentFrame();
    return renderStartFrame;
}

void ReflectionProbe::RequestImmediateRender()
{
    // Set in any mode, though only a realtime probe is queued here; FinishRender clears it.
    dirty = true;
    if (mode == kRealtime)
        GetReflectionProbes().Enqueue(ProbeRenderRequest::kWholeRender, this, 63);
}

void ReflectionProbes::Enqueue(int kind, ReflectionProbe* probe, int faceMask)
{
    // Only registered probes get in, because the queues hold bare pointers that are followed on a
    // later update.
    if (probe == nullptr || std::find(m_Probes.begin(), m_Probes.end(), probe) == m_Probes.end())
        return;
    ProbeRenderRequest request;
    request.probe = probe;
    request.faceMask = faceMask;
    request.kind = kind;
    if (kind == ProbeRenderRequest::kWholeRender)
    {
        // One whole render per probe is enough. The request carries no target of its own:
        // targetTexture is read from the probe when the render finishes, so a later call that
        // changed it is still honoured.
        for (const ProbeRenderRequest& r : m_Immediate)
            if (r.probe == probe && r.kind == ProbeRenderRequest::kWholeRender)
                return;
        m_Immediate.push_back(request);
        probe->renderPending = true;
    }
    else
        m_TimeSliced.push_back(request);
}

void ReflectionProbes::Update()
{
    // Requesting only queues, so the list stays as it is while it is walked.
    for (ReflectionProbe* p : m_Probes)
        if (p->refreshMode == 1 && p->mode == ReflectionProbe::kRealtime)
            p->RequestRender(p->timeSlicingMode, 0, false);
    // Comes before the early return below, so it also happens on updates where realtime probes are
    // switched off.
    Rebuild();
    const QualitySettings* quality = GetQualitySettings();
    // Holds 1 or 0 once an update has run. On 0 the queues are left as they are, and their
    // requests run when the quality level allows realtime probes again.
    m_RealtimeFlagCache = quality != nullptr && !quality->GetLevels().empty() && quality->GetCurrent().realtimeReflectionProbes ? 1 : 0;
    if (m_RealtimeFlagCache == 0)
        return;
    // Requests made while these run wait for the next update. The two lists trade places and
    // keep their storage, so a probe refreshed every frame costs no allocation.
    m_Executing.clear();
    m_Executing.swap(m_Immediate);
    for (size_t i = 0; i < m_Executing.size(); ++i)
        ExecuteRequest(m_Executing[i]);
    m_Executing.clear();
    if (!m_TimeSliced.empty())
    {
        // Copied because pop_front destroys the element, and popped before running so that the
        // queue no longer holds the step while it executes.
        const ProbeRenderRequest front = m_TimeSliced.front();
        m_TimeSliced.pop_front();
        ExecuteRequest(front);
    }
}

void ReflectionProbes::ExecuteRequest(const ProbeRenderRequest& request)
{
    ReflectionProbe* probe = request.probe;
    // A probe that has lost its index since it was queued is passed over, and its step is simply
    // used up.
    if (probe == nullptr || probe->index < 0)
        return;
    switch (request.kind)
    {
        case ProbeRenderRequest::kRenderFaces:
            RenderFaces(*probe, request.faceMask);
            break;
        case ProbeRenderRequest::kConvolveFirst:
            // Normally the context is still held from the face step. AcquireRenderContext never
            // returns null, so the result is used unchecked.
            if (probe->renderContext == nullptr)
                probe->renderContext = AcquireRenderContext(*probe);
            // The first step filters mip 1 alone and is not the final pass; the second continues
            // from mip 2, which reads what was written here.
            probe->renderContext->Convolve(1, 63, 1, 1, false);
            break;
        case ProbeRenderRequest::kConvolveSecondAndFinish:
            if (probe->renderContext == nullptr)
                probe->renderContext = AcquireRenderContext(*probe);
            // The last mip of -1 means down to the end of the chain; Convolve turns it into
            // INT_MAX.
            probe->renderContext->Convolve(1, 63, 2, -1, true);
            FinishRender(*probe);
            break;
        case ProbeRenderRequest::kWholeRender:
            // Every bounce goes through FinishRender, so its result is published before the next
            // bounce draws and can show up in it. The context returns to the pool each time and is
            // taken again by the next bounce. Two bounces run six steps within a single update.
            for (int bounce = 0; bounce < ReflectionBounces(); ++bounce)
            {
                ExecuteRequest({probe, 63, ProbeRenderRequest::kRenderFaces});
                ExecuteRequest({probe, 63, ProbeRenderRequest::kConvolveFirst});
                ExecuteRequest({probe, 63, ProbeRenderRequest::kConvolveSecondAndFinish});
            }
            break;
        default:
            break;
    }
}

// =====================================================================================
// [SECTION] Rendering
// =====================================================================================
void ReflectionProbes::RenderFaces(ReflectionProbe& probe, int faceMask)
{
    // With one bounce a probe must not see the reflections of others (or its own last result).
    const bool oneBounce = ReflectionBounces() == 1;
    if (oneBounce)
    {
        m_ProbesSeenBlack = true;
        Rebuild();
    }
    if (probe.renderContext == nullptr)
        probe.renderContext = AcquireRenderContext(probe);
    // A target the device could not make draws nothing (rather than into the back buffer).
    RenderTexture* target = probe.renderContext->GetTarget();
    if (target != nullptr && (target->IsCreated() || target->Create()))
    {
        if (probe.type == ReflectionProbe::kCube)
            RenderCubeProbe(probe, *target, faceMask);
        else if (probe.type == ReflectionProbe::kPlanar)
            RenderPlanarProbe(probe, *target);
    }
    // Undone even when nothing could be drawn. Sliced steps are separate updates, so the black
    // state must not outlast this call and show in ordinary rendering between them.
    if (oneBounce)
    {
        m_ProbesSeenBlack = false;
        Rebuild();
    }
}

void ReflectionProbes::RenderCubeProbe(ReflectionProbe& probe, RenderTexture& target, int faceMask)
{
    // The first argument is true only when all six faces are redrawn. A single-face step, such as
    // mask 4, must keep the faces that earlier steps drew.
    if (target.IsCreated())
        target.DiscardContents(faceMask == 63, true);
    Camera* camera = GetProbeCamera();
    if (camera == nullptr)
        return;
    // The camera is shared between probes and between both kinds of render, so the pose and the
    // projection are set each time; a planar render leaves it orthographic. The identity rotation
    // keeps the cube aligned to the world axes.
    camera->GetGameObject().GetTransformPtr()->SetPositionAndRotation(probe.position, Quaternionf::identity());
    camera->SetOrthographic(false);
    ++s_ProbeRendersInProgress;
    {
        // The inner block puts the old shadow distance back before the counter drops.
        ShadowDistanceScope shadows(probe.shadowDistance);
        SetupCamera(*camera, probe);
        camera->RenderToCubemap(&target, faceMask);
    }
    --s_ProbeRendersInProgress;
}

void ReflectionProbes::RenderPlanarProbe(ReflectionProbe& probe, RenderTexture& target)
{
    Camera* camera = GetProbeCamera();
    if (camera == nullptr)
        return;
    // The camera stands nearClip in front of the probe and looks back at it. With nearClip 0.3 it
    // sits at position + 0.3 * forward facing -forward, which puts its near plane exactly through
    // the probe's position.
    const Vector3f viewForward = -Normalize(probe.forward);
    const Vector3f viewUp = -Normalize(probe.up);
    Matrix3x3f axes;
    // Crossing up with forward gives the right axis, so the three form a proper rotation that a
    // quaternion can hold; a mirrored set could not be converted.
    axes.SetAxes(Cross(viewUp, viewForward), viewUp, viewForward);
    camera->GetGameObject().GetTransformPtr()->SetPositionAndRotation(probe.position + Normalize(probe.forward) * probe.nearClip,
                                                            RotationMatrixToQuaternion(axes));
    ShadowDistanceScope shadows(probe.shadowDistance);
    SetupCamera(*camera, probe);
    camera->SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
    camera->SetOrthographic(true);
    // The floor of 0.01 keeps a flat or negative scale from giving an empty view or a division by
    // zero. A scale of 4 by 2 gives size 2 and aspect 2, so the view has the probe's proportions.
    const float sx = std::max(probe.lossyScale.x, 0.01f), sy = std::max(probe.lossyScale.y, 0.01f);
    camera->SetOrthographicSize(sy);
    camera->SetAspect(sx / sy);
    camera->SetTargetTexture(&target);
    CullResults results;
    // The probe camera is kept disabled, so culling has to be forced.
    camera->Cull(results, Camera::kCullFlagForceEvenIfCameraIsNotActive | Camera::kCullFlagNeedsLighting, nullptr, -1);
    camera->Render(results, Camera::kRenderFlagStandalone | Camera::kRenderFlagSetRenderTarget);
    // Detached again so that the shared camera does not keep pointing at a texture that returns to
    // the pool or is destroyed.
    camera->SetTargetTexture(nullptr);
}

void ProbeRenderContext::Convolve(int flags, int faceMask, int firstMip, int lastMip, bool finalPass)
{
    RenderTexture* t = GetTarget();
    RenderTexture* s = GetScratch();
    // Without mips, or at a width of one texel, there is no level below the top to filter. The
    // render still finishes, with its sharp image.
    if (t == nullptr || s == nullptr || !t->GetMipMap() || t->GetDataWidth() < 2)
        return;
    CubeBlur(t, s, flags, faceMask, firstMip, lastMip < 0 ? INT_MAX : lastMip, finalPass);
}

// Textures are held by id and looked up on each use, so one destroyed elsewhere shows up as null
// instead of a dangling pointer.
RenderTexture* ProbeRenderContext::GetTarget() const { return PPtr<RenderTexture>(target).Get(); }
RenderTexture* ProbeRenderContext::GetScratch() const { return PPtr<RenderTexture>(scratch).Get(); }

void ReflectionProbes::FinishRender(ReflectionProbe& probe)
{
    // The result goes either to the target texture given with the request or to a texture the
    // probe owns. With no result, neither is touched and only the bookkeeping below runs.
    ProbeRenderContext* context = probe.renderContext;
    RenderTexture* result = context != nullptr ? context->GetTarget() : nullptr;
    RenderTexture* target = PPtr<RenderTexture>(probe.targetTexture).Get();
    if (result != nullptr && target != nullptr)
    {
        // Blending the result with itself at weight 1 amounts to a plain copy.
        CubeBlend(result, result, target, 1.0f);
        // The probe's own texture is no longer needed once the render goes to an outside target;
        // the id is cleared so that a later render without a target creates a new one.
        if (Object* own = Object::FindLiveObjectLocked(probe.realtimeTexture))
            DestroyObjectImmediate(own);
        probe.realtimeTexture = 0;
        probe.realtimeTextureValid = false;
    }
    else if (result != nullptr)
    {
        RenderTexture* own = PPtr<RenderTexture>(probe.realtimeTexture).Get();
        if (own == nullptr)
        {
            // Uses the same depth choice as the context's target, because the swap below may put
            // this texture into the pool in that role.
            own = CreateProbeTexture(probe, "Reflection Probe", !ProbeTexturesUseMipMaps());
            probe.realtimeTexture = own != nullptr ? own->GetInstanceID() : 0;
        }
        // Without the copy shader the rendered texture itself becomes the probe's, and the
        // probe's old one (same format: same key) goes to the pool in its place.
        if (own != nullptr && !CubeBlend(result, result, own, 1.0f))
        {
            // If the result has id 40 and the probe's old texture id 31, the probe now holds 40
            // and the context 31. Both ids must change together, or the next render from the pool
            // would draw into a texture the probe is showing.
            probe.realtimeTexture = result->GetInstanceID();
            context->target = own->GetInstanceID();
        }
        probe.realtimeTextureValid = probe.realtimeTexture != 0;
        probe.renderPending = false;
        probe.lastUpdatedFrame = CurrentFrame();
    }
    // Cleared for every outcome, including a missing result, so that later requests are not turned
    // away.
    probe.renderPending = false;
    Rebuild();
    probe.dirty = false;
    // Comes last: once marked free, the context can be taken by another render, which would
    // overwrite the result before it was copied.
    ReleaseContext(probe);
}

void ReflectionProbes::ReleaseContext(ReflectionProbe& probe)
{
    // The context stays in m_Contexts, which owns it; only Destroy deletes it.
    if (probe.renderContext != nullptr)
        probe.renderContext->free = true;
    probe.renderContext = nullptr;
}

// =====================================================================================
// [SECTION] Contexts, textures and the camera
// =====================================================================================
bool ProbeTexturesUseMipMaps()
{
    // This one answer drives several choices that must match: whether textures get mips, whether
    // targets get depth, and so whether Convolve does anything.
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    const GfxDevice* device = GetUncheckedGfxDevice();
    if (device != nullptr && device->GetRenderer() == kGfxRendererOpenGLES20)
        return caps.hasRenderTextureMipMaps;
    return caps.shaderCapsLevel > 20;
}

RenderTexture* CreateProbeTexture(const ReflectionProbe& probe, const char* name, bool depth)
{
    auto* rt = static_cast<RenderTexture*>(ClassRegistry::CreateObject(RenderTexture::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (rt == nullptr)
        return nullptr;
    rt->SetHideFlags(61);
    rt->SetName(ProbeTextureName(probe, name).c_str());
    const int size = std::clamp(probe.resolution, 1, 2048);
    rt->SetWidth(size);
    rt->SetHeight(size);
    const GfxDevice* device = GetUncheckedGfxDevice();
    rt->SetColorFormat(probe.hdr ? (device ? device->GetDefaultHDRRenderTextureFormat() : kRTFormatARGBHalf)
                                 : (device ? device->GetDefaultRenderTextureFormat() : kRTFormatARGB32));
    rt->SetDepthFormat(depth ? kDepthFormat24 : kDepthFormatNone);
    rt->SetDimension(probe.type == ReflectionProbe::kCube ? kTexDimCUBE : kTexDim2D);
    rt->SetSRGBReadWrite(LinearNotHDR(probe));
    const bool mips = ProbeTexturesUseMipMaps();
    rt->SetMipMap(mips);
    // The convolution writes the lower mips itself; automatic generation would replace them with
    // plain downsampled copies.
    rt->SetGenerateMips(false);
    if (mips)
        rt->SetFilterMode(2);
    rt->SetAnisoLevel(0);
    // The outcome is not checked here, because RenderFaces tests the target and tries to create it
    // again before drawing.
    rt->Create();
    rt->PostLoadActivate(4);
    return rt;
}

ProbeRenderContext* ReflectionProbes::AcquireRenderContext(const ReflectionProbe& probe)
{
    // The key gathers what shapes the textures (type, size, format and sRGB flag) plus the
    // device's own value, so a context is reused only where its textures fit. Values are copied to
    // fixed-width types first, so equal settings hash the same bytes.
    Hash128 key;
    const GfxDevice* device = GetUncheckedGfxDevice();
    const uint64_t deviceKey = device != nullptr ? device->GetContextKeyValue() : 0;
    const int32_t type = probe.type, resolution = probe.resolution, colorSpace = ColorSpace();
    const uint8_t hdr = probe.hdr ? 1 : 0, srgb = LinearNotHDR(probe) ? 1 : 0;
    key.AppendValue(deviceKey);
    key.AppendValue(type);
    key.AppendValue(resolution);
    key.AppendValue(hdr);
    key.AppendValue(colorSpace);
    key.AppendValue(srgb);
    // A context that has lost either texture is never matched; it stays in the list until Destroy.
    for (ProbeRenderContext* c : m_Contexts)
        if (c->free && c->key == key && c->GetTarget() != nullptr && c->GetScratch() != nullptr)
        {
            c->free = false;
            return c;
        }
    auto* c = new ProbeRenderContext();
    c->key = key;
    c->free = false;
    // The camera draws whole scenes into the target: it keeps a depth buffer unless it needs
    // the mip chain the convolution writes (manual mips cannot go with depth).
    RenderTexture* target = CreateProbeTexture(probe, "Reflection Probe Target", !ProbeTexturesUseMipMaps());
    // No depth here: the scratch texture only serves the convolution, and no camera draws into it.
    RenderTexture* scratch = CreateProbeTexture(probe, "Reflection Probe Scratch", false);
    // A texture that could not be made is stored as id 0. The context is still returned, and its
    // steps then find no texture and draw or filter nothing.
    c->target = target ? target->GetInstanceID() : 0;
    c->scratch = scratch ? scratch->GetInstanceID() : 0;
    m_Contexts.push_back(c);
    return c;
}

Camera* ReflectionProbes::GetProbeCamera()
{
    // Made on first use and kept by id, so if the camera object is destroyed the next render
    // builds a new one.
    if (Camera* camera = PPtr<Camera>(m_ProbeCamera).Get())
        return camera;
    GameObject* go = CreateGameObjectWithHideFlags("Reflection Probes Camera", true, 61, "Transform", "Camera", (const char*)nullptr);
    Camera* camera = go != nullptr ? static_cast<Camera*>(go->GetComponentByExactClassID(Camera::kClassID)) : nullptr;
    if (camera == nullptr)
        return nullptr;
    // Disabled so that it draws only when a probe render calls it, not as part of the normal
    // frame.
    camera->SetEnabled(false);
    m_ProbeCamera = camera->GetInstanceID();
    return camera;
}

void ReflectionProbes::Destroy()
{
    // The probes' pointers go first, since the contexts they refer to are deleted just below.
    for (ReflectionProbe* p : m_Probes)
        p->renderContext = nullptr;
    for (ProbeRenderContext* c : m_Contexts)
    {
        for (InstanceID id : {c->target, c->scratch})
            if (Object* o = Object::FindLiveObjectLocked(id))
                DestroyObjectImmediate(o);
        delete c;
    }
    m_Contexts.clear();
    m_Immediate.clear();
    m_Executing.clear();
    m_TimeSliced.clear();
    // Destroying the game object takes the camera component and its transform with it.
    if (Camera* camera = PPtr<Camera>(m_ProbeCamera).Get())
        if (GameObject* go = camera->GetGameObjectPtr())
            DestroyObjectImmediate(go);
    m_ProbeCamera = 0;
    // Neither of the values Update stores, so it marks the setting as not yet read.
    m_RealtimeFlagCache = -1;
    m_ProbesSeenBlack = false;
}
