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
#include "Runtime/Player/TimeManager.h"

#include <cmath>

namespace
{
    void SetBuiltinVector(GfxDevice& device, int index, float x, float y, float z, float w)
    {
        float* v = device.GetBuiltinParamValues().vectors[index];
        v[0] = x, v[1] = y, v[2] = z, v[3] = w;
    }

    // The camera's own values for shaders: position, projection and screen parameters.
    void SetCameraShaderProperties(Camera& camera, GfxDevice& device)
    {
        const Vector3f p = camera.GetPosition();
        SetBuiltinVector(device, kShaderVecWorldSpaceCameraPos, p.x, p.y, p.z, 0.0f);
        BuiltinParamValues& values = device.GetBuiltinParamValues();
        Matrix4x4f flip;
        flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        const Matrix4x4f worldToCamera = flip * camera.GetWorldToCameraMatrix();
        values.matrices[kShaderMatWorldToCamera] = worldToCamera;
        Matrix4x4f::InvertFull(worldToCamera, values.matrices[kShaderMatCameraToWorld]);
        const float n = camera.GetNearAfterProjection();
        const float f = camera.GetFarAfterProjection();
        SetBuiltinVector(device, kShaderVecProjectionParams, 1.0f, n, f, f != 0.0f ? 1.0f / f : 1.0f);
        const Rectf r = camera.GetScreenViewportRect();
        const float w = r.width > 0.0f ? r.width : 1.0f, h = r.height > 0.0f ? r.height : 1.0f;
        SetBuiltinVector(device, kShaderVecScreenParams, r.width, r.height, 1.0f + 1.0f / w, 1.0f + 1.0f / h);
        const float nn = n != 0.0f ? n : 1.0f;
        const float ratio = f / nn;
        SetBuiltinVector(device, kShaderVecZBufferParams, 1.0f - ratio, ratio, f != 0.0f ? (1.0f - ratio) / f : 0.0f, f != 0.0f ? ratio / f : 0.0f);
        const Matrix4x4f& proj = camera.GetProjectionMatrix();
        const bool ortho = proj.Get(3, 0) == 0.0f && proj.Get(3, 1) == 0.0f && proj.Get(3, 2) == 0.0f && proj.Get(3, 3) == 1.0f;
        const float size = camera.GetOrthographicSize();
        SetBuiltinVector(device, kShaderVecOrthoParams, size * camera.GetAspect(), size, 0.0f, ortho ? 1.0f : 0.0f);
        values.matrices[kShaderMatCameraProjection] = proj;
        Matrix4x4f::InvertFull(proj, values.matrices[kShaderMatCameraInvProjection]);
    }

    // An enabled behaviour of the given class on the camera's game object.
    bool HasEnabledLayer(const Camera& camera, int classID)
    {
        GameObject* go = camera.GetGameObjectPtr();
        if (go == nullptr)
            return false;
        Component* c = go->GetComponentByExactClassID(classID);
        return c != nullptr && static_cast<Behaviour*>(c)->GetEnabled();
    }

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

void Camera::RenderDepthTextures(CullResults& results)
{
    int mode = m_DepthTextureMode & (kDepthTexDepthBit | kDepthTexDepthNormalsBit);
    // Deferred loops make their own depth-normals texture.
    if (results.renderingPath == kRenderPathDeferred || results.renderingPath == kRenderPathLegacyDeferred)
        mode &= ~kDepthTexDepthNormalsBit;
    if (mode == 0 || !CanRender() || !GetGraphicsCaps().supportsRenderTextures)
        return;
    const RectInt px = GetPixelRectInt();
    if (px.width <= 0 || px.height <= 0)
        return;
    if (mode & kDepthTexDepthBit)
        RenderDepthTexture(results);
    if (mode & kDepthTexDepthNormalsBit)
        RenderDepthNormalsTexture(results);
}

void Camera::RenderDepthTexture(CullResults& results)
{
    // Every opaque object's shadow-caster pass into a temporary depth texture the size of the
    // pixel rect, then published to shaders.
    const RectInt px = GetPixelRectInt();
    TempBufferPool& pool = GetTempBufferPool();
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
    device.Clear(kGfxClearAll, white, 1.0f, 0);
    SetupRender(0);
    m_CommandBuffers->Execute(kCameraEventBeforeDepthTexture);
    RenderSceneDepthPass(*this, results, results.replacementShader, results.replacementTagID);
    Shaders::ShaderPropertySheet& globals = Shaders::GetDefaultPassContext().properties;
    for (const char* name : {"_CameraDepthTexture", "_LastCameraDepthTexture"})
        globals.SetTextureIDAndDimension(ShaderPropertyID(name), m_DepthTexture->GetTextureID(), m_DepthTexture->GetDimension());
    SetBuiltinRenderTexture(*m_RenderLoop, kBuiltinRTDepth, m_DepthTexture);
    m_CommandBuffers->Execute(kCameraEventAfterDepthTexture);
}

void Camera::RenderDepthNormalsTexture(CullResults& results)
{
    // Normals and depth packed into a colour texture: each object's "RenderType" sub-shader of
    // the built-in depth-normals shader, over a clear of (0.5, 0.5, 1, 1).
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/Camera-DepthNormalTexture") : nullptr;
    if (shader == nullptr || !shader->IsSupported())
        return;
    const RectInt px = GetPixelRectInt();
    TempBufferPool& pool = GetTempBufferPool();
    if (m_DepthNormalsTexture != nullptr)
        pool.ReleaseTempBuffer(m_DepthNormalsTexture);
    m_DepthNormalsTexture = pool.GetTempBuffer(px.width, px.height, kDepthFormat16, kRTFormatARGB32, 0, kTempReadWriteLinear, 1);
    if (m_DepthNormalsTexture == nullptr)
        return;
    m_DepthNormalsTexture->SetName("Camera DepthNormalsTexture");
    m_DepthNormalsTexture->SetFilterMode(0);
    RenderTexture::SetActive(m_DepthNormalsTexture);
    const float flat[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    GetGfxDevice().Clear(kGfxClearAll, flat, 1.0f, 0);
    SetupRender(0);
    m_CommandBuffers->Execute(kCameraEventBeforeDepthNormalsTexture);
    RenderSceneShaderReplacement(*this, results, shader, "RenderType");
    Shaders::ShaderPropertySheet& globals = Shaders::GetDefaultPassContext().properties;
    for (const char* name : {"_CameraDepthNormalsTexture", "_LastCameraDepthNormalsTexture"})
        globals.SetTextureIDAndDimension(ShaderPropertyID(name), m_DepthNormalsTexture->GetTextureID(), m_DepthNormalsTexture->GetDimension());
    SetBuiltinRenderTexture(*m_RenderLoop, kBuiltinRTDepthNormals, m_DepthNormalsTexture);
    m_CommandBuffers->Execute(kCameraEventAfterDepthNormalsTexture);
}

void Camera::SetupRender(int renderFlags)
{
    GfxDevice& device = GetGfxDevice();
    // With image filters the frame draws into the chain's scene texture, not the target.
    if ((renderFlags & kRenderFlagPrepareImageFilters) && m_ImageFilters->HasFilters())
    {
        m_ImageFilters->Prepare(false, false, 1);
        m_FilterTarget = m_ImageFilters->GetFirstTexture();
        m_FiltersActive = m_FilterTarget != nullptr;
    }
    m_CurrentTargetTexture = m_FilterTarget != nullptr ? m_FilterTarget : m_TargetTexture.Get();
    if (renderFlags & kRenderFlagSetRenderTarget)
    {
        RenderTexture* target = m_CurrentTargetTexture;
        if (target != nullptr && !target->IsCreated() && !target->Create())
            target = nullptr;
        m_CurrentTargetTexture = target;
        if (target != nullptr)
            RenderTexture::SetActive(target, 0, m_CubeFace);
        else
        {
            RenderTargetSetup setup;
            setup.color[0] = m_TargetColorBuffers[0] != nullptr ? m_TargetColorBuffers[0] : device.GetBackBufferColorSurface();
            setup.depth = m_TargetDepthBuffer != nullptr ? m_TargetDepthBuffer : device.GetBackBufferDepthSurface();
            setup.colorCount = 1;
            if (setup.color[0] != nullptr)
                device.SetRenderTargets(setup);
        }
        SetViewportFromRect(device, GetScreenViewportRect());
    }
    device.SetProjectionMatrix(GetProjectionMatrix());
    device.SetViewMatrix(GetWorldToCameraMatrix());
    SetCameraShaderProperties(*this, device);
    // The scene's ambient light, which lit shaders add to every light's share.
    if (const RenderSettings* settings = GetRenderSettings())
        settings->SetupAmbientGlobals();
}

void Camera::Render(CullResults& results, int renderFlags)
{
    if (!CanRender() || !results.cullingComplete)
        return;
    if (m_IsRendering)
    {
        WarningStringMsg("Attempting to render from a camera that is currently rendering. Create a copy of the camera (Camera.CopyFrom) if "
                         "you wish to do this.");
        return;
    }
    GfxDevice* devicePtr = GetUncheckedGfxDevice();
    if (devicePtr == nullptr)
        return;
    GfxDevice& device = *devicePtr;
    if (!device.IsInsideFrame())
        device.BeginFrame();

    m_IsRendering = true;
    const Vector3f position = GetPosition();
    const float dt = GetTimeManagerPtr() != nullptr ? GetTimeManagerPtr()->GetDeltaTime() : 0.0f;
    m_Velocity = dt > 0.0f ? (position - m_LastPosition) * (1.0f / dt) : Vector3f(0, 0, 0);
    m_LastPosition = position;
    GetCameraRegistry().SetCurrentCamera(this);
    GetEngineCallbacks()[kCallbackCameraRender].Invoke(this);
    GameObject* go = GetGameObjectPtr();
    if (go != nullptr)
        go->DispatchMessage(kOnPreRender);

    RenderDepthTextures(results);
    SetupRender(renderFlags | kRenderFlagPrepareImageFilters);
    RenderLoopHooks& hooks = GetRenderLoopHooks();
    if (hooks.renderShadowMaps != nullptr && results.shadowCulling)
    {
        hooks.renderShadowMaps(*this, results);
        SetupRender(renderFlags);
    }
    RenderLoopDispatch(*m_RenderLoop, results.renderingPath, results, false);
    if (go != nullptr)
        go->DispatchMessage(kOnPostRender);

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

    m_CurrentTargetTexture = m_TargetTexture.Get();
    m_IsRendering = false;
    if ((renderFlags & kRenderFlagStandalone) || GetEnabled())
    {
        if (HasEnabledLayer(*this, GUILayer::kClassID))
        {
            const Rectf r = GetScreenViewportRect();
            GUILayer::Render(GUIRect{r.x, r.y, r.width, r.height}, GetCullingMask());
        }
        m_CommandBuffers->Execute(kCameraEventAfterEverything);
    }
    if (!(renderFlags & kRenderFlagAnotherEyeFollows))
        m_IntermediateRenderers->ReleaseFrom(0);
    ReleaseTemporaryTextures();
}

void Camera::ReleaseTemporaryTextures()
{
    Quarnelle::ReleaseGrabTextures();
    ReleaseBuiltinRenderTextures(*m_RenderLoop);
    m_CommandBuffers->ReleaseTemporaryTextures();
    for (RenderTexture** texture : {&m_DepthTexture, &m_DepthNormalsTexture})
    {
        if (*texture != nullptr)
            GetTempBufferPool().ReleaseTempBuffer(*texture);
        *texture = nullptr;
    }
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
    Shaders::TexEnv depthTextures[2];
    bool hadDepthTexture[2] = {false, false};

    static const FastPropertyName& DepthName(int i)
    {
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

    void Restore(GfxDevice& device) const
    {
        GetCameraRegistry().SetCurrentCamera(currentCamera.Get());
        RenderTexture::SetActive(activeTarget.Get());
        device.SetSRGBWrite(sRGBWrite);
        Shaders::ShaderPropertySheet& globals = Shaders::GetDefaultPassContext().properties;
        for (int i = 0; i < 2; ++i)
            if (hadDepthTexture[i])
                globals.SetTextureIDAndDimension(DepthName(i), depthTextures[i].textureID, depthTextures[i].dimension);
        device.SetViewport(viewport);
        device.SetProjectionMatrix(projection);
        device.SetViewMatrix(view);
        device.SetWorldMatrix(world);
    }
};
} // namespace

void Camera::StandaloneRender(int renderFlags, Shader* replacement, const std::string& replacementTag)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return;
    PrepareRenderersForRender();
    GetEngineCallbacks()[kCallbackRendering].Invoke(this);
    CameraRegistry& registry = GetCameraRegistry();
    CameraRenderState state;
    state.Save(*device);
    registry.SetCurrentCamera(this);
    if (m_ImplicitAspect)
        ResetAspect();
    CullResults results;
    CullStandalone(results, replacement, replacementTag);
    const bool beganFrame = !device->IsInsideFrame();
    if (beganFrame)
        device->BeginFrame();
    Render(results, renderFlags | kRenderFlagStandalone);
    state.Restore(*device);
    if (beganFrame)
        device->EndFrame();
}

void Camera::RenderImageFilters(bool opaqueOnly)
{
    if (!m_FiltersActive)
        return;
    if (opaqueOnly && m_ImageFilters->GetOpaqueFilters().empty())
        return;
    m_CommandBuffers->Execute(opaqueOnly ? kCameraEventBeforeImageEffectsOpaque : kCameraEventBeforeImageEffects);
    RenderTexture* target = m_TargetTexture.Get();
    if (opaqueOnly)
    {
        // The chain leaves its output bound with the scene's depth: the rest of the frame draws
        // there (the target itself when no final chain follows).
        m_ImageFilters->DoRender(target, false, true, false, false);
        m_FilterTarget = m_ImageFilters->GetFinalFilters().empty() ? nullptr : m_ImageFilters->GetSecondTexture();
        m_CurrentTargetTexture = m_FilterTarget != nullptr ? m_FilterTarget : target;
        SetupRender(0);
    }
    else
    {
        // Also returns the chain's textures when only the opaque chain drew.
        m_ImageFilters->DoRender(target, false, false, false, false);
        m_FiltersActive = false;
        m_FilterTarget = nullptr;
        m_CurrentTargetTexture = target;
    }
    m_CommandBuffers->Execute(opaqueOnly ? kCameraEventAfterImageEffectsOpaque : kCameraEventAfterImageEffects);
}

bool Camera::RenderToCubemap(RenderTexture* cube, int faceMask)
{
    if (cube == nullptr)
    {
        ErrorStringObject("A valid Cubemap texture or render texture must be provided", GetInstanceID());
        return false;
    }
    if (cube->GetDimension() != kTexDimCUBE)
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
    PrepareRenderersForRender();

    CameraRegistry& registry = GetCameraRegistry();
    CameraRenderState state;
    state.Save(*device);
    registry.SetCurrentCamera(this);
    const float fov = m_FieldOfView, aspect = m_Aspect;
    const uint8_t implicitAspect = m_ImplicitAspect;
    const PPtr<RenderTexture> target = m_TargetTexture;
    MatrixState saved;
    SaveMatrixState(saved);
    m_FieldOfView = 90.0f;
    m_Aspect = 1.0f;
    m_ImplicitAspect = 0;
    MarkProjectionDirty();
    m_TargetTexture = PPtr<RenderTexture>(cube);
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
        if ((faceMask & (1 << face)) == 0)
            continue;
        m_CubeFace = face;
        Matrix4x4f view;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                view.Get(r, c) = kFaces[face][r][c];
        Matrix4x4f translate;
        translate.SetPosition(-position);
        SetWorldToCameraMatrix(view * translate);
        CullResults results;
        Cull(results, kCullFlagForceEvenIfCameraIsNotActive | kCullFlagNeedsLighting, nullptr, -1);
        Render(results, kRenderFlagStandalone | kRenderFlagSetRenderTarget);
    }
    device->SetUserBackfaceMode(false);
    m_CubeFace = -1;
    m_FieldOfView = fov;
    m_Aspect = aspect;
    m_ImplicitAspect = implicitAspect;
    RestoreMatrixState(saved);
    m_ImplicitWorldToCamera = 1;
    m_DirtyWorldToCamera = m_DirtyProjection = m_DirtyWorldToClip = 1;
    m_TargetTexture = target;
    state.Restore(*device);
    if (beganFrame)
        device->EndFrame();
    return true;
}

Material* Camera::GetSkyboxMaterial() const
{
    GameObject* go = GetGameObjectPtr();
    if (go != nullptr)
        if (Skybox* sky = static_cast<Skybox*>(go->GetComponentDerivedFrom(Skybox::kClassID)))
            if (sky->GetEnabled())
                if (Material* m = sky->GetMaterial())
                    return m;
    if (SkyboxMaterialQuery query = GetSceneSkyboxMaterialQuery())
        return query();
    RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? settings->GetSkyboxMaterial() : nullptr;
}

void Camera::RenderSkybox()
{
    if (m_ClearFlags != kCameraClearSkybox)
        return;
    if (Material* material = GetSkyboxMaterial())
    {
        m_CommandBuffers->Execute(kCameraEventBeforeSkybox);
        DrawSkybox(*material, *this);
        m_CommandBuffers->Execute(kCameraEventAfterSkybox);
    }
}
