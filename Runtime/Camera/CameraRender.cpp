// Rendering one culled camera: target and viewport, matrices and the camera's built-in shader
// values, the render loop, the after-render hooks and the per-frame clean-up; the stand-alone
// render scripts call; the clear and the skybox decision.
#include "Runtime/Camera/Camera.h"

#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderingCommandBuffer.h"
#include "Runtime/Camera/ReplacementPasses.h"
#include "Runtime/Graphics/CameraLayers.h"
#include "Runtime/Graphics/ImageFilters.h"
#include "Runtime/Graphics/LensFlares.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Graphics/Billboards.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Textures/Cubemap.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Both deferred variants count, so the depth-texture, HDR, filter-target and cube-map
    // decisions below treat them alike.
    bool IsDeferredPath(int path) { return path == kRenderPathLegacyDeferred || path == kRenderPathDeferred; }

    // A clip plane moved into the near plane tilts the projection's depth row toward x and y.
    bool IsObliqueProjection(const Matrix4x4f& projection) { return projection.Get(2, 0) != 0.0f || projection.Get(2, 1) != 0.0f; }

    // The antiAliasing value of the current quality level. With no quality settings it is 0, which
    // callers read as "no multisampling": ComputeHDRActive wants exactly 0, the back-buffer tests
    // want 2 or more.
    int QualityAntiAliasing()
    {
        const QualitySettings* quality = GetQualitySettings();
        return quality != nullptr ? quality->GetCurrent().antiAliasing : 0;
    }

    // The keyword lives in the default pass context and outlasts the camera that set it. Callers
    // therefore set it both ways for each render instead of only enabling it, or one camera's
    // state would leak into the next.
    void SetGlobalKeyword(const char* name, bool on)
    {
        ShaderKeywordSet& keywords = Shaders::GetDefaultPassContext().keywords;
        const int keyword = ShaderKeywordMap::GetOrCreate(name);
        if (on)
            keywords.Enable(keyword);
        else
            keywords.Disable(keyword);
    }

    // An enabled behaviour of the given class on the camera's game object.
    bool HasEnabledLayer(const Camera& camera, int classID)
    {
        GameObject* go = camera.GetGameObjectPtr();
        if (go == nullptr)
            return false;
        // The match is on the exact class, so a derived component is not found. The cast below
        // relies on classID naming a Behaviour class, as FlareLayer and GUILayer do here.
        Component* c = go->GetComponentByExactClassID(classID);
        return c != nullptr && static_cast<Behaviour*>(c)->GetEnabled();
    }

    // Hands the flare manager a snapshot of this camera's position, matrices and clip planes.
    // deltaTime drives the fading; the caller passes 1 when there is no time manager.
    void RenderCameraFlares(Camera& camera, float deltaTime)
    {
        FlareCameraView view;
        view.camera = static_cast<const Component*>(&camera);
        view.position = camera.GetPosition();
        view.worldToCamera = camera.GetWorldToCameraMatrix();
        view.worldToClip = camera.GetWorldToClipMatrix();
        view.nearClip = camera.GetNear();
        view.farClip = camera.GetFar();
        GetFlareManager().RenderFlares(view, deltaTime);
    }
}

// Decides which of the two depth textures this render needs and draws them. Render calls it before
// SetupRender, because each texture binds its own target and sets up the camera again for itself.
void Camera::RenderDepthTextures(CullResults& results)
{
    // Soft particles read the scene depth: on only where this camera has a depth texture.
    SetGlobalKeyword("SOFTPARTICLES_ON", false);
    const QualitySettings* quality = GetQualitySettings();
    // An orthographic camera never gets soft particles, whatever the quality level asks for.
    const bool softParticles = !GetOrthographic() && quality != nullptr && quality->GetCurrent().softParticles;
    const bool deferred = IsDeferredPath(results.renderingPath);
    // A deferred path turns the keyword on here, ahead of the early returns below, since its depth
    // may come from its own loop and leave mode at 0.
    if (softParticles && deferred)
        SetGlobalKeyword("SOFTPARTICLES_ON", true);
    // Any other bits of the camera's mode are dropped, so the mode == 0 test below means exactly
    // "neither texture wanted".
    int mode = m_DepthTextureMode & (kDepthTexDepthBit | kDepthTexDepthNormalsBit);
    // Deferred loops make their own depth-normals texture, and publish their depth as the depth
    // texture where the device samples depth surfaces; elsewhere a deferred frame gets a depth
    // texture of its own, which its lights read.
    if (deferred)
    {
        // With both bits requested, a deferred camera ends with mode 0 where native depth textures
        // exist and returns early below; elsewhere it ends with the depth bit alone.
        if (GetGraphicsCaps().hasNativeDepthTexture)
            mode &= ~kDepthTexDepthBit;
        else
            mode |= kDepthTexDepthBit;
        mode &= ~kDepthTexDepthNormalsBit;
    }
    // The screen-space shadow collector reconstructs each pixel from this camera's depth; an
    // oblique near plane would hand it depths the reconstruction does not expect.
    else if (results.screenSpaceShadowDepth && results.replacementShader == nullptr && !IsObliqueProjection(GetProjectionMatrix()))
        mode |= kDepthTexDepthBit;
    if (mode == 0 || !CanRender() || !GetGraphicsCaps().supportsRenderTextures)
        return;
    // An empty pixel rectangle would ask the pool for a texture without area, so nothing is drawn
    // for it.
    const RectInt px = GetPixelRectInt();
    if (px.width <= 0 || px.height <= 0)
        return;
    // On a forward path the keyword waits until here, when the depth pass is certain to be
    // attempted: every early return above leaves it off.
    if ((mode & kDepthTexDepthBit) && softParticles)
        SetGlobalKeyword("SOFTPARTICLES_ON", true);
    bool rendered = false;
    if (mode & kDepthTexDepthBit)
    {
        RenderDepthTexture(results);
        // The pool may have had no texture to give. The pointer is then null and the pass does not
        // count as rendered, so the target is not bound again on its account.
        rendered = m_DepthTexture != nullptr;
    }
    if (mode & kDepthTexDepthNormalsBit)
    {
        RenderDepthNormalsTexture(results);
        rendered = rendered || m_DepthNormalsTexture != nullptr;
    }
    // The GL devices keep the depth texture bound: the frame goes on in the camera's target.
    const int renderer = GetGfxDevice().GetRenderer();
    if (rendered && (renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x || renderer == kGfxRendererOpenGLCore))
        ActivateTarget();
}

// Works in a fixed order: take a texture, bind and clear it, set up the camera, draw, publish. The
// command buffers for the event before it run with the empty texture already bound, those for the
// event after it once shaders can read the result.
void Camera::RenderDepthTexture(CullResults& results)
{
    // Every opaque object's shadow-caster pass into a temporary depth texture the size of the
    // pixel rect, then published to shaders.
    const RectInt px = GetPixelRectInt();
    TempBufferPool& pool = GetTempBufferPool();
    // A texture still held from an earlier call goes back to the pool first; overwriting the
    // pointer would lose it. If the pool then returns null, m_DepthTexture is null too, which the
    // caller checks.
    if (m_DepthTexture != nullptr)
        pool.ReleaseTempBuffer(m_DepthTexture);
    m_DepthTexture = pool.GetTempBuffer(px.width, px.height, kDepthFormat24, kRTFormatDepth, 0, kTempReadWriteLinear, 1);
    if (m_DepthTexture == nullptr)
        return;
    m_DepthTexture->SetName("Camera DepthTexture");
    m_DepthTexture->SetFilterMode(0);
    RenderTexture::SetActive(m_DepthTexture);
    GfxDevice& device = GetGfxDevice();
    const float white[4] = {1, 1, 1, 1};
    // Pixels that no object covers keep the depth 1 written here.
    device.Clear(kGfxClearAll, white, 1.0f, 0);
    // Flags 0 leave out kRenderFlagSetRenderTarget, so the matrices and shader values change while
    // the depth texture stays bound. With that flag the scene's depth would land in the camera's
    // own target.
    SetupRenderWithCurrentMatrices(0);
    m_CommandBuffers->Execute(kCameraEventBeforeDepthTexture);
    RenderSceneDepthPass(*this, results, results.replacementShader, results.replacementTagID);
    Shaders::ShaderPropertySheet& globals = Shaders::GetDefaultPassContext().properties;
    // Both names receive the same texture. CameraRenderState later puts back only the first, so
    // the "_Last" name goes on meaning the camera that rendered most recently.
    for (const char* name : {"_CameraDepthTexture", "_LastCameraDepthTexture"})
        globals.SetTextureIDAndDimension(ShaderPropertyID(name), m_DepthTexture->GetTextureID(), m_DepthTexture->GetDimension());
    // Registered before the after-event runs, so GetBuiltinRenderTarget already finds the texture
    // under kBuiltinRTDepth when those command buffers execute.
    SetBuiltinRenderTexture(*m_RenderLoop, kBuiltinRTDepth, m_DepthTexture);
    m_CommandBuffers->Execute(kCameraEventAfterDepthTexture);
}

// Follows the same order as RenderDepthTexture, but draws with a replacement shader chosen by tag
// instead of the shadow-caster passes.
void Camera::RenderDepthNormalsTexture(CullResults& results)
{
    // Normals and depth packed into a colour texture: each object's "RenderType" sub-shader of
    // the built-in depth-normals shader, over a clear of (0.5, 0.5, 1, 1).
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/Camera-DepthNormalTexture") : nullptr;
    // Leaves before touching m_DepthNormalsTexture or any global, so without a usable shader the
    // camera renders on with no depth-normals texture.
    if (shader == nullptr || !shader->IsSupported())
        return;
    const RectInt px = GetPixelRectInt();
    TempBufferPool& pool = GetTempBufferPool();
    if (m_DepthNormalsTexture != nullptr)
        pool.ReleaseTempBuffer(m_DepthNormalsTexture);
    // The depth that shaders read is packed into the colour, so the 16-bit depth buffer only sorts
    // surfaces during this pass. The linear read-write mode keeps sRGB conversion from altering
    // the packed values.
    m_DepthNormalsTexture = pool.GetTempBuffer(px.width, px.height, kDepthFormat16, kRTFormatARGB32, 0, kTempReadWriteLinear, 1);
    if (m_DepthNormalsTexture == nullptr)
        return;
    m_DepthNormalsTexture->SetName("Camera DepthNormalsTexture");
    m_DepthNormalsTexture->SetFilterMode(0);
    RenderTexture::SetActive(m_DepthNormalsTexture);
    const float flat[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    GetGfxDevice().Clear(kGfxClearAll, flat, 1.0f, 0);
    // Again flags 0, so that the texture bound above stays the target.
    SetupRenderWithCurrentMatrices(0);
    m_CommandBuffers->Execute(kCameraEventBeforeDepthNormalsTexture);
    RenderSceneShaderReplacement(*this, results, shader, "RenderType");
    Shaders::ShaderPropertySheet& globals = Shaders::GetDefaultPassContext().properties;
    for (const char* name : {"_CameraDepthNormalsTexture", "_LastCameraDepthNormalsTexture"})
        globals.SetTextureIDAndDimension(ShaderPropertyID(name), m_DepthNormalsTexture->GetTextureID(), m_DepthNormalsTexture->GetDimension());
    SetBuiltinRenderTexture(*m_RenderLoop, kBuiltinRTDepthNormals, m_DepthNormalsTexture);
    m_CommandBuffers->Execute(kCameraEventAfterDepthNormalsTexture);
}

// Takes the view, projection and position together, so one SetupRender works from a consistent
// set. Render uses this when its caller supplies no matrices.
void Camera::GetMatrices(CameraMatrices& out) const
{
    out.worldToCamera = GetWorldToCameraMatrix();
    out.projection = GetProjectionMatrix();
    out.position = GetPosition();
}

// HDR needs the camera's own switch, a device, a supported HDR format and a path that allows it;
// failing any of these gives false. SetupRender stores the answer in m_HDRActive at each call.
bool Camera::ComputeHDRActive() const
{
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    GfxDevice* device = GetUncheckedGfxDevice();
    if (!m_HDR || device == nullptr)
        return false;
    const int format = device->GetDefaultHDRRenderTextureFormat();
    // The range check must come first, because format indexes the support table.
    if (format < 0 || format >= kRTFormatCount || !caps.supportsRenderTextureFormat[format])
        return false;
    const int path = GetRenderingPath();
    // Only kRenderPathDeferred depends on this capability; the legacy deferred path passes on.
    if (path == kRenderPathDeferred && !caps.hasHDRDeferredShading)
        return false;
    // Forward rendering gives up HDR when multisampling is on, while deferred paths ignore the
    // setting. With antiAliasing at 4, a forward camera gets false and a deferred one true.
    return QualityAntiAliasing() == 0 || IsDeferredPath(path);
}

// True when the camera must draw straight onto the back buffer instead of into a filter texture.
// SetupRender asks twice: to learn whether the filters need a grabbed copy, and to choose the
// current target.
bool Camera::RendersDirectlyToBackBuffer(bool filterTargetNeed) const
{
    if (filterTargetNeed || m_TargetTexture.Get() != nullptr)
        return false;
    // An explicit first colour buffer rules direct drawing out unless it is itself the back
    // buffer; a null one stands for the back buffer.
    if (m_TargetColorBuffers[0] != nullptr && !m_TargetColorBuffers[0]->backBuffer)
        return false;
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    // Multisampled drawing without automatic resolve has to happen in the back buffer itself,
    // whatever the clear flags are.
    if (QualityAntiAliasing() >= 2 && caps.hasMultiSample && !caps.hasMultiSampleAutoResolve)
        return true;
    // Cameras that clear only depth, or nothing, draw over the picture already there, so they must
    // work on the back buffer that holds it. A skybox or solid-colour clear replaces the picture
    // and needs nothing from it.
    return m_ClearFlags != kCameraClearSkybox && m_ClearFlags != kCameraClearSolidColor;
}

// Binds the current target texture or, without one, the camera's explicit buffers, with the back
// buffer filling the gaps. The result says whether colour goes to the back buffer, which
// SetupRender needs to choose the viewport.
bool Camera::ActivateTarget()
{
    GfxDevice& device = GetGfxDevice();
    if (m_CurrentTargetTexture != nullptr)
    {
        // m_CubeFace is -1 except while RenderToCubemap draws directly into a cube render texture;
        // then it selects the face to bind.
        RenderTexture::SetActive(m_CurrentTargetTexture, 0, m_CubeFace);
        RenderSurfaceBase* color = device.GetActiveRenderColorSurface(0);
        return color != nullptr && color->backBuffer;
    }
    RenderTargetSetup setup;
    // At least one slot is always set up. A count of 0 becomes 1, and that slot falls back to the
    // back buffer below if it holds no surface.
    setup.colorCount = std::clamp(m_TargetColorCount, 1, 8);
    for (int i = 0; i < setup.colorCount; ++i)
        setup.color[i] = m_TargetColorBuffers[i];
    if (setup.color[0] == nullptr)
        setup.color[0] = device.GetBackBufferColorSurface();
    setup.depth = m_TargetDepthBuffer != nullptr ? m_TargetDepthBuffer : device.GetBackBufferDepthSurface();
    // From here on the camera's target is the texture behind the first explicit buffer, and
    // GetBuiltinRenderTarget reports it.
    m_CurrentTargetTexture = m_TargetColorTextures[0];
    if (setup.color[0] != nullptr)
        device.SetRenderTargets(setup);
    return setup.color[0] != nullptr && setup.color[0]->backBuffer;
}

// Prepares the device and the shader globals for this camera, with renderFlags choosing the costly
// parts: preparing the filter chain and binding the target. It can run several times in one
// render, so the prepare flag is given only on the first full call; later calls reuse
// m_FilterTarget as that call left it.
void Camera::SetupRender(const CameraMatrices& matrices, int renderFlags)
{
    GfxDevice& device = GetGfxDevice();
    // Refreshed before the filter chain is prepared, since Prepare takes the result.
    m_HDRActive = ComputeHDRActive();
    SetGlobalKeyword("ZAVEL_HDR_ON", m_HDRActive);
    SetGlobalKeyword("ZAVEL_COLORSPACE_GAMMA", GetActiveColorSpace() != 1);

    // Whether the frame must go through a filter texture.
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    const int path = GetRenderingPath();
    bool filterTargetNeed = IsDeferredPath(path);
    // A forward camera needs a filter texture only if it has filters and the back buffer is not
    // multisampled without automatic resolve. In that case it draws directly and the filters get a
    // copy later.
    if (!filterTargetNeed)
        filterTargetNeed = !(caps.hasMultiSample && QualityAntiAliasing() > 1 && !caps.hasMultiSampleAutoResolve) && m_ImageFilters->HasFilters();
    RenderTexture* target = m_TargetTexture.Get();
    // The chain's texture takes over the sample count of the camera's target texture. Deferred
    // paths, cameras without a target texture and devices without multisampling use 1.
    const int filterAntiAliasing = target != nullptr && caps.hasMultiSample && !IsDeferredPath(path) ? target->GetAntiAliasing() : 1;
    // With image filters the frame draws into the chain's scene texture, not the target.
    if ((renderFlags & kRenderFlagPrepareImageFilters) && m_ImageFilters->HasFilters())
    {
        m_ImageFilters->Prepare(filterTargetNeed, m_HDRActive, filterAntiAliasing);
        m_FilterTarget = m_ImageFilters->GetFirstTexture();
        m_FiltersActive = m_FilterTarget != nullptr;
        // For example, a forward camera with filters, no target texture and antiAliasing 4 on a
        // device without automatic resolve has filterTargetNeed false. It therefore draws directly
        // to the back buffer, and RenderImageFilters must grab the picture before the chain can
        // read it.
        m_FiltersNeedGrab = m_FiltersActive && RendersDirectlyToBackBuffer(filterTargetNeed);
        // A camera that keeps the old colour would otherwise draw over whatever the filter texture
        // happens to contain, so the target's present picture is copied in first.
        // kRenderFlagNoTargetCopy skips this.
        if (m_FilterTarget != nullptr && target != nullptr && (m_ClearFlags == kCameraClearDepthOnly || m_ClearFlags == kCameraClearNothing) &&
            !(renderFlags & kRenderFlagNoTargetCopy))
            BlitCopy(target, m_FilterTarget);
    }
    // The choice runs from most to least specific: the chain's final output or first texture, then
    // the camera's target texture. If both are null, ActivateTarget uses the explicit buffers or
    // the back buffer.
    m_CurrentTargetTexture = nullptr;
    if (!RendersDirectlyToBackBuffer(filterTargetNeed))
        m_CurrentTargetTexture = (renderFlags & kRenderFlagFilterFinalOutput) ? m_ImageFilters->GetFinalOutput() : m_FilterTarget;
    if (m_CurrentTargetTexture == nullptr)
        m_CurrentTargetTexture = target;

    if (renderFlags & kRenderFlagSetRenderTarget)
    {
        // The texture is created on demand. If the device cannot use render textures or creation
        // fails, the null sends ActivateTarget to the explicit buffers or the back buffer.
        if (m_CurrentTargetTexture != nullptr && (!caps.supportsRenderTextures || (!m_CurrentTargetTexture->IsCreated() && !m_CurrentTargetTexture->Create())))
            m_CurrentTargetTexture = nullptr;
        const bool backBuffer = ActivateTarget();
        // A filter texture is the size of the camera's pixel rect: it is drawn whole.
        Rectf rect = GetScreenViewportRect();
        // Take a camera on the right half of an 800 by 600 screen, with the rectangle (400, 0,
        // 400, 600). Its filter texture is 400 by 600, so the viewport becomes (0, 0, 400, 600);
        // keeping the offset would put the picture outside the texture.
        if (!backBuffer && m_CurrentTargetTexture != nullptr && m_CurrentTargetTexture != target)
            rect = Rectf(0, 0, float(m_CurrentTargetTexture->GetDataWidth()), float(m_CurrentTargetTexture->GetDataHeight()));
        SetViewportFromRect(device, rect);
    }
    // The device gets its matrices before SetCameraShaderProperties, which goes back to the device
    // for the clip planes and the projection's sign.
    device.SetProjectionMatrix(matrices.projection);
    device.SetViewMatrix(matrices.worldToCamera);
    SetCameraShaderProperties(matrices);
    // Billboards face this camera.
    const QualitySettings* quality = GetQualitySettings();
    SetBillboardCameraParams(Shaders::GetDefaultPassContext().keywords, device.GetBuiltinParamValues(),
                             quality != nullptr && quality->GetCurrent().billboardsFaceCameraPosition, GetCameraToWorldMatrix(), matrices.position);
    // The shaders' time as of this render: a camera rendered from a script later in the frame
    // sees the time now, not the frame step's.
    if (const TimeManager* time = GetTimeManagerPtr())
        Quarnelle::UpdateTimeValues(device.GetBuiltinParamValues(), float(time->GetCurTime()), time->GetDeltaTime(), time->GetSmoothDeltaTime(),
                                    Shaders::ActiveColorSpace() == 1);
    // The scene's ambient light, which lit shaders add to every light's share.
    if (const RenderSettings* settings = GetRenderSettings())
        settings->SetupAmbientGlobals();
}

// With flags 0 this refreshes keywords, matrices, shader values and the choice of
// m_CurrentTargetTexture, but binds nothing: whatever target is active stays active.
void Camera::SetupRenderWithCurrentMatrices(int renderFlags)
{
    CameraMatrices matrices;
    GetMatrices(matrices);
    SetupRender(matrices, renderFlags);
}

// Leaves this camera current with its target bound. Nothing here remembers the previous camera or
// target, so a caller that needs them must keep them itself.
void Camera::SetupAsCurrent()
{
    GetCameraRegistry().SetCurrentCamera(this);
    SetupRenderWithCurrentMatrices(kRenderFlagStandalone | kRenderFlagSetRenderTarget);
}

// Fills the built-in values that shaders read for the camera. View, position and projection come
// from the matrices passed in; clip distances, screen size, orthographic size and aspect come from
// the camera itself.
void Camera::SetCameraShaderProperties(const CameraMatrices& matrices)
{
    GfxDevice& device = GetGfxDevice();
    BuiltinParamValues& values = device.GetBuiltinParamValues();
    auto setVector = [&](int index, float x, float y, float z, float w) {
        float* v = values.vectors[index];
        v[0] = x, v[1] = y, v[2] = z, v[3] = w;
    };
    const Vector3f& p = matrices.position;
    setVector(kShaderVecWorldSpaceCameraPos, p.x, p.y, p.z, 0.0f);
    Matrix4x4f flip;
    // The device's view space looks along negative z, while shaders expect distance in front of
    // the camera to be positive. A point 5 units ahead has z = -5 in matrices.worldToCamera and +5
    // after the flip.
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    const Matrix4x4f worldToCamera = flip * matrices.worldToCamera;
    values.matrices[kShaderMatWorldToCamera] = worldToCamera;
    Matrix4x4f::InvertFull(worldToCamera, values.matrices[kShaderMatCameraToWorld]);
    // Reflection probes look up with the view's rotation, mirrored vertically.
    Matrix4x4f reflection = worldToCamera;
    // Dropping the translation leaves the rotation alone, as a reflection lookup depends on
    // direction and not on where the camera stands.
    reflection.SetPosition(Vector3f(0, 0, 0));
    Matrix4x4f mirror;
    mirror.SetScale(Vector3f(1.0f, -1.0f, 1.0f));
    reflection = reflection * mirror;
    Shaders::GetDefaultPassContext().properties.SetMatrix(ShaderPropertyID("_Reflection"), reflection.GetPtr());
    UpdateDeviceCameraClipPlanes(device);
    const float n = GetNearAfterProjection();
    const float f = GetFarAfterProjection();
    // x tells shaders whether the device flips the projection, and w is the reciprocal of the far
    // distance. A far distance of 0 gives 1 there instead of a division by zero.
    setVector(kShaderVecProjectionParams, device.GetInvertProjectionMatrix() ? -1.0f : 1.0f, n, f, f != 0.0f ? 1.0f / f : 1.0f);
    const Rectf r = GetScreenViewportRect();
    const float w = r.width > 0.0f ? r.width : 1.0f, h = r.height > 0.0f ? r.height : 1.0f;
    // z and w hold one plus the size of a pixel: a width of 800 gives 1.00125. An empty rectangle
    // counts as size 1 for these two only; x and y still report the real size.
    setVector(kShaderVecScreenParams, r.width, r.height, 1.0f + 1.0f / w, 1.0f + 1.0f / h);
    const float nn = n != 0.0f ? n : 1.0f;
    const float ratio = f / nn;
    // Terms that turn a depth value d into a distance. With near 0.5 and far 100 the ratio is 200,
    // giving (-199, 200, -1.99, 2). Then 1 / (z * d + w) is 0.5 at d = 0 and 100 at d = 1, while 1
    // / (x * d + y) is the same distance as a fraction of far, 0.005 to 1. A near distance of 0 is
    // replaced by 1 to keep the ratio finite.
    setVector(kShaderVecZBufferParams, 1.0f - ratio, ratio, f != 0.0f ? (1.0f - ratio) / f : 0.0f, f != 0.0f ? ratio / f : 0.0f);
    const Matrix4x4f& proj = matrices.projection;
    // An orthographic projection has the bottom row (0, 0, 0, 1), which leaves w at 1. Testing the
    // matrix rather than the camera's setting also gives the right answer for projections supplied
    // by a caller.
    const bool ortho = proj.Get(3, 0) == 0.0f && proj.Get(3, 1) == 0.0f && proj.Get(3, 2) == 0.0f && proj.Get(3, 3) == 1.0f;
    const float size = GetOrthographicSize();
    setVector(kShaderVecOrthoParams, size * GetAspect(), size, 0.0f, ortho ? 1.0f : 0.0f);
    values.matrices[kShaderMatCameraProjection] = proj;
    Matrix4x4f::InvertFull(proj, values.matrices[kShaderMatCameraInvProjection]);
}

// Clearing each pointer makes a second call harmless and keeps one texture from going back to the
// pool twice.
void Camera::ReleaseDepthTextures()
{
    for (RenderTexture** texture : {&m_DepthTexture, &m_DepthNormalsTexture})
    {
        if (*texture != nullptr)
            GetTempBufferPool().ReleaseTempBuffer(*texture);
        *texture = nullptr;
    }
}

void Camera::AddImageFilter(const ImageFilterEntry& entry) { m_ImageFilters->AddImageFilter(entry); }

void Camera::RemoveImageFilter(void* object, ImageFilterCallback callback) { m_ImageFilters->RemoveImageFilter(object, callback); }

RenderTexture* Camera::GetBuiltinRenderTarget(int type) const
{
    // The camera target changes during a frame as filters come and go, so it is answered from
    // m_CurrentTargetTexture. Null means that no texture is the target, as when drawing to the
    // back buffer.
    return type == kBuiltinRTCameraTarget ? m_CurrentTargetTexture : GetBuiltinRenderTexture(*m_RenderLoop, type);
}

// Draws one camera from finished cull results: pre-render scripts, depth textures, setup, shadow
// maps, the render loop, post-render scripts, filters, then clean-up. The order matters, since
// each stage rebinds targets or changes globals that the next one sets again or reads.
void Camera::Render(CullResults& results, int renderFlags, const CameraMatrices* matrices)
{
    if (!CanRender() || !results.cullingComplete)
        return;
    // Script hooks run in the middle of a render and could ask for this same camera. A nested run
    // would overwrite the target, filter and loop state that the outer one still uses.
    if (m_IsRendering)
    {
        ReportLogMessage("Attempting to render from a camera that is currently rendering. Create a copy of the camera (Camera.CopyFrom) if "
                         "you wish to do this.",
                         0, __FILE__, __LINE__, kLogModeScriptingWarning, GetInstanceID());
        return;
    }
    GfxDevice* devicePtr = GetUncheckedGfxDevice();
    if (devicePtr == nullptr)
        return;
    GfxDevice& device = *devicePtr;
    // The frame is opened if necessary but not closed here. StandaloneRender and RenderToCubemap
    // open theirs beforehand and so know whether they have to end it.
    if (!device.IsInsideFrame())
        device.BeginFrame();

    m_IsRendering = true;
    const Vector3f position = GetPosition();
    const float dt = GetTimeManagerPtr() != nullptr ? GetTimeManagerPtr()->GetDeltaTime() : 0.0f;
    // Movement since this camera's last render, per second: 0.5 units in a step of 0.02 s gives
    // 25. Without a running clock the velocity is zero.
    m_Velocity = dt > 0.0f ? (position - m_LastPosition) * (1.0f / dt) : Vector3f(0, 0, 0);
    m_LastPosition = position;
    GetCameraRegistry().SetCurrentCamera(this);
    GetEngineCallbacks()[kCallbackCameraRender].Invoke(this);
    const bool callbacks = (renderFlags & kRenderFlagNoCallbacks) == 0;
    GameObject* go = GetGameObjectPtr();
    if (callbacks)
    {
        // The scripts' static event first, then the message, as scripts have always seen them.
        GetCameraRegistry().InvokePreRenderScripts(*this);
        if (go != nullptr)
            go->DispatchMessage(kOnPreRender);
    }
    // Read only after the pre-render scripts, so a camera they move is drawn from its new place.
    // The variable has function scope because matrices may point to it until the end.
    CameraMatrices own;
    if (matrices == nullptr)
    {
        GetMatrices(own);
        matrices = &own;
    }

    RenderDepthTextures(results);
    // The only call in a render that prepares the filter chain; it also replaces the state that
    // the depth textures left behind.
    SetupRender(*matrices, renderFlags | kRenderFlagPrepareImageFilters);
    RenderLoopHooks& hooks = GetRenderLoopHooks();
    // Deferred loops start their lights' shadow jobs themselves, once their receivers are known.
    const bool deferredPath = results.renderingPath == kRenderPathDeferred || results.renderingPath == kRenderPathLegacyDeferred;
    if (hooks.renderShadowMaps != nullptr && results.shadowCulling && !deferredPath)
    {
        hooks.renderShadowMaps(*this, results);
        // Drawing shadow maps changes the device's target and matrices, so the camera is set up
        // again. Without the prepare flag the filter textures chosen above are kept.
        SetupRender(*matrices, renderFlags);
    }
    // Lends the loop the matrices and flags in use, so it can repeat the setup in mid-frame. They
    // count only while hasSetup is true, that is during the dispatch, and the prepare flag is
    // removed so that a repeat cannot restart the filter chain.
    m_RenderLoop->hasSetup = true;
    m_RenderLoop->setup = *matrices;
    m_RenderLoop->setupFlags = renderFlags & ~kRenderFlagPrepareImageFilters;
    RenderLoopDispatch(*m_RenderLoop, results.renderingPath, results, false);
    m_RenderLoop->hasSetup = false;
    if (go != nullptr && callbacks)
        go->DispatchMessage(kOnPostRender);

    // A stand-alone render serves disabled cameras too. Otherwise the flag is read now, and again
    // further down, because a script may have disabled the camera during the render.
    if ((renderFlags & kRenderFlagStandalone) || GetEnabled())
    {
        GetCameraRegistry().InvokePostRenderScripts(*this);
        if (results.replacementShader == nullptr)
        {
            // Without a running clock flares take their full brightness at once.
            if (HasEnabledLayer(*this, FlareLayer::kClassID))
                RenderCameraFlares(*this, GetTimeManagerPtr() != nullptr ? dt : 1.0f);
            GetCameraRegistry().InvokeRenderObjectScripts(*this);
        }
    }
    // The final chain runs (or its textures go back) whenever the frame drew through filters.
    RenderImageFilters(false);

    // The filters are finished, so what follows sees the camera's real target, and the camera no
    // longer counts as rendering when the hook and the GUI run.
    m_CurrentTargetTexture = m_TargetTexture.Get();
    m_IsRendering = false;
    if ((renderFlags & kRenderFlagStandalone) || GetEnabled())
    {
        if (const auto after = GetRenderLoopHooks().afterCameraRender)
            after(*this);
        if (callbacks && HasEnabledLayer(*this, GUILayer::kClassID))
        {
            const Rectf r = GetScreenViewportRect();
            GUILayer::Render(GUIRect{r.x, r.y, r.width, r.height}, GetCullingMask());
        }
        m_CommandBuffers->Execute(kCameraEventAfterEverything);
    }
    // When a second eye follows, it draws the same intermediate renderers, so they are kept until
    // its render.
    if (!(renderFlags & kRenderFlagAnotherEyeFollows))
        m_IntermediateRenderers->ReleaseFrom(0);
    ReleaseTemporaryTextures();
}

// Gives back what one render borrowed: grab textures, built-in targets, command-buffer textures
// and depth textures. It comes last in Render, since the filters and the after-everything buffers
// may still read them.
void Camera::ReleaseTemporaryTextures()
{
    Quarnelle::ReleaseGrabTextures();
    ReleaseBuiltinRenderTextures(*m_RenderLoop);
    m_CommandBuffers->ReleaseTemporaryTextures();
    ReleaseDepthTextures();
    // Both eyes of a stereo frame share the shadow maps; the stereo path empties the cache.
    if (m_ShadowMapCache != nullptr && GetRenderLoopHooks().clearShadowMapCache != nullptr && !IsStereo())
        GetRenderLoopHooks().clearShadowMapCache(*this);
}

namespace
{
// What the caller's frame was drawing with, kept around a render outside the player loop: the
// viewport, the target, sRGB writing, the matrices, the current camera and the depth textures
// its shaders read (a property that was absent stays as the render leaves it).
struct CameraRenderState
{
    RectInt viewport;
    PPtr<RenderTexture> activeTarget;
    PPtr<Camera> currentCamera; // by id: a script may destroy it meanwhile
    bool sRGBWrite = false;
    Matrix4x4f view, world, projection;
    // Copies rather than pointers, because the render in between overwrites the entries in the
    // global sheet.
    Shaders::TexEnv depthTextures[2];
    bool hadDepthTexture[2] = {false, false};

    static const FastPropertyName& DepthName(int i)
    {
        // Created on first use instead of at program start, when the property names may not be
        // ready. The order fixes which index of the two arrays belongs to which texture.
        static const FastPropertyName names[2] = {ShaderPropertyID("_CameraDepthTexture"), ShaderPropertyID("_CameraDepthNormalsTexture")};
        return names[i];
    }

    void Save(GfxDevice& device)
    {
        viewport = device.GetViewport();
        activeTarget = PPtr<RenderTexture>(RenderTexture::GetActive());
        currentCamera = PPtr<Camera>(GetCameraRegistry().GetCurrentCamera());
        sRGBWrite = device.GetSRGBWrite();
        view = device.GetViewMatrix();
        world = device.GetWorldMatrix();
        projection = device.GetProjectionMatrix();
        Shaders::ShaderPropertySheet& globals = Shaders::GetDefaultPassContext().properties;
        for (int i = 0; i < 2; ++i)
        {
            const Shaders::TexEnv* env = globals.GetTexEnv(DepthName(i));
            hadDepthTexture[i] = env != nullptr;
            if (env != nullptr)
                depthTextures[i] = *env;
        }
    }

    // The order matters: the camera's setup writes its own matrices and shader values to the
    // device, so the saved values must follow it. The caller may have been drawing with other
    // matrices than its camera's.
    void Restore(GfxDevice& device) const
    {
        Camera* camera = currentCamera.Get();
        GetCameraRegistry().SetCurrentCamera(camera);
        // The caller's camera gets its shader values back before the device state.
        if (camera != nullptr)
            camera->SetupRenderWithCurrentMatrices(0);
        RenderTexture::SetActive(activeTarget.Get());
        device.SetSRGBWrite(sRGBWrite);
        Shaders::ShaderPropertySheet& globals = Shaders::GetDefaultPassContext().properties;
        for (int i = 0; i < 2; ++i)
            if (hadDepthTexture[i])
                globals.SetTextureIDAndDimension(DepthName(i), depthTextures[i].textureID, depthTextures[i].dimension);
        // Set after the target, because binding a target can change the viewport.
        device.SetViewport(viewport);
        device.SetProjectionMatrix(projection);
        device.SetViewMatrix(view);
        device.SetWorldMatrix(world);
        // The clip planes depend on the matrices just restored, so they are worked out last.
        UpdateDeviceCameraClipPlanes(device);
    }
};
} // namespace

// Renders this camera at once, outside the frame's camera pass, culling included. Unless
// kRenderFlagNoStateRestore is given, the caller's device state and current camera are put back
// afterwards.
void Camera::StandaloneRender(int renderFlags, Shader* replacement, const std::string& replacementTag)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return;
    PrepareRenderersForRender();
    // Canvases changed since the frame's own update are rebuilt before this camera draws them.
    const PlayerLoopCallbacks& loop = GetPlayerLoopCallbacks();
    loop.Call(kLoopCanvasPreRenderMode2);
    loop.Call(kLoopCanvasPreRenderMode1);
    GetEngineCallbacks()[kCallbackRendering].Invoke(this);
    CameraRegistry& registry = GetCameraRegistry();
    const bool keepState = (renderFlags & kRenderFlagNoStateRestore) == 0;
    CameraRenderState state;
    if (keepState)
        state.Save(*device);
    registry.SetCurrentCamera(this);
    // An aspect that was not set explicitly is derived afresh, since the target may have changed
    // size since the last render. This has to precede culling, which depends on the projection.
    if (m_ImplicitAspect)
        ResetAspect();
    CullResults results;
    CullStandalone(results, replacement, replacementTag);
    // Only the call that opened the frame may end it; inside a frame already under way, ending it
    // here would cut off the caller's drawing.
    const bool beganFrame = !device->IsInsideFrame();
    if (beganFrame)
        device->BeginFrame();
    // A lost device draws nothing: give back the frame this call began.
    if (!device->IsValidState())
    {
        if (beganFrame)
            device->EndFrame();
        return;
    }
    // A replacement shader suppresses the pre-render event and the render messages to the game
    // object, but Render still calls the registry's post-render hook.
    Render(results, renderFlags | kRenderFlagStandalone | (replacement != nullptr ? kRenderFlagNoCallbacks : 0));
    if (keepState)
        state.Restore(*device);
    if (beganFrame)
        device->EndFrame();
}

// Runs one half of the filter chain: the opaque filters in mid-frame, or the final filters at the
// end. Render's closing call also resets the filter state, so it matters even when only opaque
// filters exist.
void Camera::RenderImageFilters(bool opaqueOnly)
{
    if (!m_FiltersActive)
        return;
    // With no opaque filters the mid-frame call does nothing at all, and its command-buffer events
    // do not run either.
    if (opaqueOnly && m_ImageFilters->GetOpaqueFilters().empty())
        return;
    m_CommandBuffers->Execute(opaqueOnly ? kCameraEventBeforeImageEffectsOpaque : kCameraEventBeforeImageEffects);
    RenderTexture* target = m_TargetTexture.Get();
    // A frame drawn straight into the back buffer (multisampled without resolving textures) is
    // copied into the chain's input first.
    bool grabbed = false;
    if (m_FiltersNeedGrab)
    {
        // The opaque chain reads the first texture, the final chain the scene target it asks for
        // here. If there is no input texture, grabbed stays false and DoRender is told so.
        RenderTexture* input = opaqueOnly ? m_ImageFilters->GetFirstTexture() : m_ImageFilters->GetSceneTarget(false, true);
        if (input != nullptr)
        {
            // The copy reads what was drawn: the active surfaces drop their content flags first.
            GetGfxDevice().ClearActiveSurfaceFlags();
            const RectInt r = GetPixelRectInt();
            // The copy is limited to the smaller of the two sizes: a rectangle 1000 pixels wide
            // and a texture of 800 copy 800 columns.
            input->GrabPixels(r.x, r.y, std::min(r.width, input->GetDataWidth()), std::min(r.height, input->GetDataHeight()));
            input->CorrectVerticalTexelSize(false);
            grabbed = true;
        }
    }
    if (opaqueOnly)
    {
        // The chain leaves its output bound with the scene's depth: the rest of the frame draws
        // there (the target itself when no final chain follows).
        m_ImageFilters->DoRender(target, false, true, grabbed, false);
        // If final filters follow, the transparent part of the frame must reach them, so it draws
        // into the chain's second texture. Otherwise it can go straight to the target.
        m_FilterTarget = m_ImageFilters->GetFinalFilters().empty() ? nullptr : m_ImageFilters->GetSecondTexture();
        m_CurrentTargetTexture = m_FilterTarget != nullptr ? m_FilterTarget : target;
        // The chain's blits replaced the matrices and shader values. Flags 0 restore the camera's
        // own and leave the chain's output bound.
        SetupRenderWithCurrentMatrices(0);
    }
    else
    {
        // Also returns the chain's textures when only the opaque chain drew.
        m_ImageFilters->DoRender(target, false, false, grabbed, false);
        // Ends the chain for this render: a further call returns at once, and a later SetupRender
        // no longer picks a filter texture.
        m_FiltersActive = false;
        m_FiltersNeedGrab = false;
        m_FilterTarget = nullptr;
        m_CurrentTargetTexture = target;
    }
    m_CommandBuffers->Execute(opaqueOnly ? kCameraEventAfterImageEffectsOpaque : kCameraEventAfterImageEffects);
}

// Renders the faces selected by faceMask from the camera's position, temporarily turning this
// camera into a square 90-degree one. It returns false, before changing any camera setting, if the
// texture, the device or the temporary target will not do.
bool Camera::RenderToCubemap(Texture* texture, int faceMask, CustomCullingCallback customCull, int32_t customCullUserValue)
{
    // Each face renders into a temporary texture: a Cubemap reads it back into the face, a cube
    // render texture has it copied into the face.
    auto* cubemap = dynamic_cast<Cubemap*>(texture);
    // At most one of the two pointers is set. A null texture or one of another kind leaves both
    // null and ends in the error below.
    auto* cube = dynamic_cast<RenderTexture*>(texture);
    if (cubemap != nullptr)
    {
        if (!cubemap->IsReadable())
        {
            ErrorString("Unable to render to cubemap, make sure it's marked as'Readable'");
            return false;
        }
        const int format = cubemap->GetStoredFormat();
        if (format > 0 && format != kTexFormatARGB32 && format != kTexFormatRGB24)
        {
            ErrorStringObject("Unsupported cubemap format - needs to be ARGB32 or RGB24", GetInstanceID());
            return false;
        }
    }
    else if (cube == nullptr)
    {
        ErrorStringObject("A valid Cubemap texture or render texture must be provided", GetInstanceID());
        return false;
    }
    else if (cube->GetDimension() != kTexDimCUBE)
    {
        ErrorStringObject("Render texture must be a cubemap", GetInstanceID());
        return false;
    }
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr || !caps.supportsRenderTextures || !caps.hasRenderToCubemap)
        return false;
    const bool beganFrame = !device->IsInsideFrame();
    if (beganFrame)
        device->BeginFrame();
    if (!device->IsValidState())
    {
        if (beganFrame)
            device->EndFrame();
        return false;
    }
    PrepareRenderersForRender();
    // Without the blit-copy shader (a player built without it) a cube render texture takes its
    // faces directly rather than staying empty.
    ScriptMapper* mapper = GetScriptMapper();
    Material* blit = cube != nullptr && mapper != nullptr && mapper->FindShader("Hidden/BlitCopy") != nullptr ? GetBlitCopyMaterial() : nullptr;
    // A Cubemap is never direct, as its pixels must be read back from a texture. A cube render
    // texture is direct only when there is no material to copy with.
    const bool direct = cube != nullptr && blit == nullptr;
    const int size = cubemap != nullptr ? cubemap->GetDataWidth() : cube->GetDataWidth();
    // For a cube render texture the temporary one takes the same colour format and sample count,
    // so a face is drawn as it would be in the cube itself.
    RenderTexture* faceTarget =
        direct             ? cube
        : cubemap != nullptr ? GetTempBufferPool().GetTempBuffer(size, size, kDepthFormat24, kRTFormatDefault, 0, kTempReadWriteDefault, 1)
                             : GetTempBufferPool().GetTempBuffer(size, size, kDepthFormat24, cube->GetColorFormat(), 0, kTempReadWriteDefault,
                                                                 cube->GetAntiAliasing());
    if (faceTarget == nullptr)
    {
        ErrorStringObject("Error while rendering to cubemap - failed to get temporary render texture", GetInstanceID());
        if (beganFrame)
            device->EndFrame();
        return false;
    }

    CameraRegistry& registry = GetCameraRegistry();
    CameraRenderState state;
    // Saved before this camera becomes current, so that Restore returns to the caller's camera.
    state.Save(*device);
    registry.SetCurrentCamera(this);
    const float fov = m_FieldOfView, aspect = m_Aspect;
    const uint8_t implicitAspect = m_ImplicitAspect, fovOverride = m_FieldOfViewOverrideAllowed;
    const PPtr<RenderTexture> target = m_TargetTexture;
    MatrixState saved;
    SaveMatrixState(saved);
    const int renderingPath = m_RenderingPath;
    // With 90 degrees and a square aspect, each face covers exactly 45 degrees to every side of
    // its axis, so the six meet without gap or overlap. The implicit aspect and the override are
    // switched off to keep anything from changing this between faces.
    m_FieldOfView = 90.0f;
    m_Aspect = 1.0f;
    m_ImplicitAspect = 0;
    m_FieldOfViewOverrideAllowed = 0;
    // The fields were written directly, so the cached projection has to be marked stale by hand.
    MarkProjectionDirty();
    m_TargetTexture = PPtr<RenderTexture>(faceTarget);
    // The faces draw forward: a G-buffer per face is not worth its cost.
    if (IsDeferredPath(GetRenderingPath()))
        m_RenderingPath = kRenderPathForward;
    // The face rotations (rows): the faces look along +x, -x, +y, -y, +z, -z with the cube-map
    // orientation of each face. Their handedness is the opposite of a camera's, so culling flips.
    static const float kFaces[6][3][3] = {
        {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},  {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    };
    device->SetUserBackfaceMode(true);
    const Vector3f position = GetPosition();
    for (int face = 0; face < 6; ++face)
    {
        // Bit n selects face n: a mask of 5 draws only faces 0 and 2, +x and +y. Bits above the
        // sixth are ignored.
        if ((faceMask & (1 << face)) == 0)
            continue;
        m_CubeFace = direct ? face : -1;
        Matrix4x4f view;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                view.Get(r, c) = kFaces[face][r][c];
        Matrix4x4f translate;
        translate.SetPosition(-position);
        // World points are moved first and rotated second. For the +x face with the camera at (2,
        // 0, 0), the point (5, 0, 0) becomes (3, 0, 0) and then (0, 0, -3): three units ahead, as
        // view space looks along negative z.
        SetWorldToCameraMatrix(view * translate);
        CullResults results;
        CameraCullingRequest request;
        request.camera = this;
        // The force flag lets a disabled camera cull as well. Culling is repeated for each face
        // because each looks in a different direction.
        request.flags = kCullFlagForceEvenIfCameraIsNotActive | kCullFlagNeedsLighting;
        request.customCull = customCull;
        request.customCullUserValue = customCullUserValue;
        Cull(results, request);
        // No flag suppresses callbacks here, so the scripts' pre-render and post-render calls
        // happen once for every face drawn.
        Render(results, kRenderFlagStandalone | kRenderFlagSetRenderTarget);
        if (cubemap != nullptr)
        {
            // ReadPixels works on the active target, and Render may have left another one bound.
            RenderTexture::SetActive(faceTarget);
            cubemap->ReadPixels(face, 0, 0, faceTarget->GetDataWidth(), faceTarget->GetDataHeight(), 0, 0, false, false);
        }
        else if (!direct)
        {
            RenderTexture::SetActive(cube, 0, face);
            BlitWithMaterial(faceTarget, cube, blit, -1, false, face);
        }
    }
    device->SetUserBackfaceMode(false);
    // The camera's own fields go back before state.Restore, which sets up the caller's camera
    // again. If that is this same camera, it would otherwise be set up with the last face's view
    // and target.
    m_RenderingPath = renderingPath;
    m_FieldOfView = fov;
    m_Aspect = aspect;
    m_ImplicitAspect = implicitAspect;
    m_FieldOfViewOverrideAllowed = fovOverride;
    RestoreMatrixState(saved);
    m_ImplicitWorldToCamera = 1;
    // The last face's matrices are still cached, so all three are rebuilt from the restored values
    // when next asked for.
    m_DirtyWorldToCamera = m_DirtyProjection = m_DirtyWorldToClip = 1;
    m_TargetTexture = target;
    state.Restore(*device);
    m_CubeFace = -1;
    // Released only now that state.Restore has bound another target. In the direct case faceTarget
    // is the caller's own cube texture and must not enter the pool.
    if (!direct)
        GetTempBufferPool().ReleaseTempBuffer(faceTarget);
    if (cubemap != nullptr)
    {
        // Rendered faces hold sRGB colours.
        cubemap->SetColorSpace(1);
        // The faces were read back into the cube map's own pixels; a single upload after the loop
        // sends them to the device together.
        cubemap->UploadTexture(false);
    }
    if (beganFrame)
        device->EndFrame();
    return true;
}

// The first source that applies wins: an enabled Skybox component with a material, then the
// installed scene query, then the render settings. A component that is disabled or has no material
// falls through to the next.
Material* Camera::GetSkyboxMaterial() const
{
    GameObject* go = GetGameObjectPtr();
    if (go != nullptr)
        if (Skybox* sky = static_cast<Skybox*>(go->GetComponentDerivedFrom(Skybox::kClassID)))
            if (sky->GetEnabled())
                if (Material* m = sky->GetMaterial())
                    return m;
    // Once a query is installed its answer is final: a null from it means no skybox, and the
    // render settings are not consulted.
    if (SkyboxMaterialQuery query = GetSceneSkyboxMaterialQuery())
        return query();
    RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? settings->GetSkyboxMaterial() : nullptr;
}

void Camera::RenderSkybox()
{
    if (m_ClearFlags != kCameraClearSkybox)
        return;
    // Without a material neither the sky nor the two command-buffer events run, so buffers
    // attached to them depend on a skybox being drawn.
    if (Material* material = GetSkyboxMaterial())
    {
        m_CommandBuffers->Execute(kCameraEventBeforeSkybox);
        DrawSkybox(*material, *this);
        m_CommandBuffers->Execute(kCameraEventAfterSkybox);
    }
}
