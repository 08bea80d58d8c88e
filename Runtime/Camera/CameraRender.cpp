// Rendering one culled camera: target and viewport, matrices and the camera's built-in shader
// values, the render loop, the after-render hooks and the per-frame clean-up; the stand-alone
// render scripts call; the clear and the skybox decision.
#include "Runtime/Camera/Camera.h"

#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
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
}

void Camera::SetupRender(int renderFlags)
{
    GfxDevice& device = GetGfxDevice();
    m_CurrentTargetTexture = m_TargetTexture.Get();
    if (renderFlags & kRenderFlagSetRenderTarget)
    {
        RenderTexture* target = m_CurrentTargetTexture;
        if (target != nullptr && !target->IsCreated() && !target->Create())
            target = nullptr;
        m_CurrentTargetTexture = target;
        RenderTargetSetup setup;
        if (target != nullptr)
        {
            setup.color[0] = target->GetColorSurface();
            setup.depth = target->GetDepthSurface();
        }
        else
        {
            setup.color[0] = m_TargetColorBuffers[0] != nullptr ? m_TargetColorBuffers[0] : device.GetBackBufferColorSurface();
            setup.depth = m_TargetDepthBuffer != nullptr ? m_TargetDepthBuffer : device.GetBackBufferDepthSurface();
        }
        setup.colorCount = 1;
        if (setup.color[0] != nullptr)
            device.SetRenderTargets(setup);
        SetViewportFromRect(device, GetScreenViewportRect());
    }
    device.SetProjectionMatrix(GetProjectionMatrix());
    device.SetViewMatrix(GetWorldToCameraMatrix());
    SetCameraShaderProperties(*this, device);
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
    GameObject* go = GetGameObjectPtr();
    if (go != nullptr)
        go->DispatchMessage(kOnPreRender);

    SetupRender(renderFlags);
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
        if (results.replacementShader == nullptr)
            GetCameraRegistry().InvokeRenderObjectScripts(*this);

    m_CurrentTargetTexture = m_TargetTexture.Get();
    m_IsRendering = false;
    m_IntermediateRenderers->ReleaseFrom(0);
    ReleaseTemporaryTextures();
}

void Camera::ReleaseTemporaryTextures()
{
    ReleaseBuiltinRenderTextures(*m_RenderLoop);
    if (m_ShadowMapCache != nullptr && GetRenderLoopHooks().clearShadowMapCache != nullptr)
        GetRenderLoopHooks().clearShadowMapCache(*this);
}

void Camera::StandaloneRender(int renderFlags, Shader* replacement, const std::string& replacementTag)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return;
    Renderer::ProcessPendingSceneUpdates(false);
    CameraRegistry& registry = GetCameraRegistry();
    Camera* previous = registry.GetCurrentCamera();
    const RectInt viewport = device->GetViewport();
    const Matrix4x4f world = device->GetWorldMatrix(), view = device->GetViewMatrix(), projection = device->GetProjectionMatrix();
    registry.SetCurrentCamera(this);
    if (m_ImplicitAspect)
        ResetAspect();
    CullResults results;
    CullStandalone(results, replacement, replacementTag);
    const bool beganFrame = !device->IsInsideFrame();
    if (beganFrame)
        device->BeginFrame();
    Render(results, renderFlags | kRenderFlagStandalone);
    registry.SetCurrentCamera(previous);
    device->SetViewport(viewport);
    device->SetProjectionMatrix(projection);
    device->SetViewMatrix(view);
    device->SetWorldMatrix(world);
    if (beganFrame)
        device->EndFrame();
}

Material* Camera::GetSkyboxMaterial() const
{
    GameObject* go = GetGameObjectPtr();
    if (go != nullptr)
        if (Skybox* sky = static_cast<Skybox*>(go->GetComponentDerivedFrom(Skybox::kClassID)))
            if (sky->GetEnabled())
                if (Material* m = sky->GetMaterial())
                    return m;
    SkyboxMaterialQuery query = GetSceneSkyboxMaterialQuery();
    return query != nullptr ? query() : nullptr;
}

void Camera::RenderSkybox()
{
    if (m_ClearFlags != kCameraClearSkybox)
        return;
    if (Material* material = GetSkyboxMaterial())
        DrawSkybox(*material, *this);
}
