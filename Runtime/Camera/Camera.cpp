#include "Runtime/Camera/Camera.h"

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/GfxDevice/ExternalSurfaces.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Player/Modules/ModuleInterfaces.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/Screen/ScreenManager.h"
#include "Runtime/Serialization/SafeReadTransfer.h"

#include <algorithm>
#include <cmath>
#include <vector>

ZAVEL_IMPLEMENT_CLASS(Camera)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Camera)

namespace
{
    // The enabled cameras, kept in depth order (stable for equal depths); main thread.
    std::vector<Camera*> s_Cameras;

    // Whole pixels: the edges are rounded, not the size, so neighbouring rects meet.
    RectInt RoundRectToPixels(const Rectf& r)
    {
        auto round = [](float v) { return std::isfinite(v) && std::fabs(v) < 1e9f ? (int)std::floor(v + 0.5f) : 0; };
        RectInt out;
        out.x = round(r.x);
        out.y = round(r.y);
        out.width = round(r.x + r.width) - out.x;
        out.height = round(r.y + r.height) - out.y;
        return out;
    }

    void RenderCamerasOfDisplay(int displayIndex) { GetCameraRegistry().RenderCamerasOfDisplay(displayIndex); }
    void DetachSurfacesFromAllCameras(RenderSurfaceBase* color, RenderSurfaceBase* depth)
    {
        GetCameraRegistry().DetachSurfaces(color, depth);
    }

    void InstallCameraServices()
    {
        GetPlayerLoopServices().renderCamerasOfDisplay = &RenderCamerasOfDisplay;
        SetSurfaceDetachHandler(&DetachSurfacesFromAllCameras);
    }
    void Nothing() {}
    void RemoveCameraServices()
    {
        if (GetPlayerLoopServices().renderCamerasOfDisplay == &RenderCamerasOfDisplay)
            GetPlayerLoopServices().renderCamerasOfDisplay = nullptr;
        SetSurfaceDetachHandler(nullptr);
        s_Cameras.clear();
    }
}

// =====================================================================================
// [SECTION] Life cycle
// =====================================================================================
Camera::Camera(MemLabelId label) : Behaviour(label) {}

Camera::~Camera()
{
    if (m_InRegistry)
        GetCameraRegistry().Remove(this);
}

void Camera::SetDefaultValues()
{
    m_FieldOfView = 60.0f;
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_OrthographicSize = 5.0f;
    m_Orthographic = false;
    m_Depth = 0.0f;
    m_ClearFlags = kCameraClearSkybox;
    m_BackGroundColor = ColorRGBAf(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 5.0f / 255.0f);
    m_NormalizedViewPortRect = Rectf(0, 0, 1, 1);
    m_CullingMask.m_Bits = 0xFFFFFFFFu;
    m_EventMask = 0xFFFFFFFFu;
    m_RenderingPath = -1;
    m_TargetDisplay = 0;
    m_TargetEye = 3;
    m_TargetTexture = PPtr<RenderTextureReference>();
    m_HDR = false;
    m_OcclusionCulling = true;
    m_StereoSeparation = 0.022f;
    m_StereoConvergence = 10.0f;
    m_StereoMirrorMode = false;
}

void Camera::CheckConsistency()
{
    m_RenderingPath = std::clamp(m_RenderingPath, -1, 3);
    if (!m_Orthographic && m_NearClip < 0.01f)
        m_NearClip = 0.01f;
    if (m_FarClip < m_NearClip + 0.01f)
        m_FarClip = m_NearClip + 0.01f;
}

void Camera::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    if (!(mode & 1) && m_InRegistry)
    {
        GetCameraRegistry().Remove(this);
        GetCameraRegistry().Add(this);
    }
    m_DirtyWorldToCamera = m_DirtyProjection = m_DirtyWorldToClip = 1;
    if (m_ImplicitAspect)
        ResetAspect();
}

void Camera::AddToManager()
{
    GetCameraRegistry().Add(this);
    if (m_ImplicitAspect)
        ResetAspect();
    GameObject* go = GetGameObjectPtr();
    Transform* t = go ? go->GetTransformPtr() : nullptr;
    m_LastPosition = t ? t->GetPosition() : Vector3f(0, 0, 0);
    m_Velocity = Vector3f(0, 0, 0);
    // A camera for a display that does not exist switches itself off.
    const PlayerLoopServices& services = GetPlayerLoopServices();
    const int displays = services.getDisplayCount ? services.getDisplayCount() : 1;
    if (m_TargetDisplay >= displays)
        SetEnabled(false);
}

void Camera::RemoveFromManager() { GetCameraRegistry().Remove(this); }

void Camera::InitializeClass() { RegisterRenamedField("Camera", "is ortho graphic", "orthographic"); }
void Camera::CleanupClass() {}

// =====================================================================================
// [SECTION] Settings
// =====================================================================================
void Camera::SetNormalizedViewportRect(const Rectf& rect)
{
    m_NormalizedViewPortRect = rect;
    if (m_ImplicitAspect)
        ResetAspect();
}

void Camera::SetDepth(float depth)
{
    m_Depth = depth;
    if (m_InRegistry)
        GetCameraRegistry().Sort();
}

void Camera::SetTargetBuffers(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    std::fill(std::begin(m_TargetColorBuffers), std::end(m_TargetColorBuffers), nullptr);
    m_TargetColorBuffers[0] = color;
    m_TargetColorCount = 1;
    m_TargetDepthBuffer = depth;
    if (m_ImplicitAspect)
        ResetAspect();
}

void Camera::ResetAspect()
{
    const Rectf r = GetScreenViewportRect();
    m_Aspect = r.height != 0.0f ? r.width / r.height : 1.0f;
    m_ImplicitAspect = 1;
    m_DirtyProjection = m_DirtyWorldToClip = 1;
}

Rectf Camera::GetScreenViewportRect() const
{
    float w = 0, h = 0;
    if (m_TargetColorBuffers[0] != nullptr)
    {
        w = (float)m_TargetColorBuffers[0]->width;
        h = (float)m_TargetColorBuffers[0]->height;
    }
    else if (ScreenManager* screen = GetScreenManagerPtr())
    {
        w = (float)screen->GetWidth();
        h = (float)screen->GetHeight();
    }
    else if (GfxDevice* device = GetUncheckedGfxDevice(); device && device->GetBackBufferColorSurface())
    {
        w = (float)device->GetBackBufferColorSurface()->width;
        h = (float)device->GetBackBufferColorSurface()->height;
    }
    const Rectf& v = m_NormalizedViewPortRect;
    const float x = v.x * w, y = v.y * h, rw = v.width * w, rh = v.height * h;
    Rectf r;
    r.x = std::max(x, 0.0f);
    r.y = std::max(y, 0.0f);
    r.width = std::max(0.0f, std::min(x + rw, w) - r.x);
    r.height = std::max(0.0f, std::min(y + rh, h) - r.y);
    return r;
}

bool Camera::CanRender() const
{
    const Rectf& v = m_NormalizedViewPortRect;
    if (v.width <= 0.00001f || v.height <= 0.00001f)
        return false;
    if (v.x >= 1.0f || v.x + v.width <= 0.0f || v.y >= 1.0f || v.y + v.height <= 0.0f)
        return false;
    if (m_FarClip <= m_NearClip)
        return false;
    if (!m_Orthographic && m_NearClip <= 0.0f)
        return false;
    if (m_Orthographic ? std::fabs(m_OrthographicSize) < 0.000001f : std::fabs(m_FieldOfView) < 0.000001f)
        return false;
    return true;
}

// =====================================================================================
// [SECTION] Matrices and conversions
// =====================================================================================
Matrix4x4f Camera::GetWorldToCameraMatrix() const
{
    Matrix4x4f m;
    m.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    const GameObject* go = GetGameObjectPtr();
    const Transform* t = go != nullptr ? go->GetTransformPtr() : nullptr;
    if (t != nullptr)
        m.MultiplyInPlace(t->GetWorldToLocalMatrixNoScale());
    return m;
}

Matrix4x4f Camera::GetCameraToWorldMatrix() const
{
    Matrix4x4f m;
    Matrix4x4f::InvertFull(GetWorldToCameraMatrix(), m);
    return m;
}

Matrix4x4f Camera::GetProjectionMatrix() const
{
    Matrix4x4f m;
    if (m_Orthographic)
        m.SetOrtho(-m_OrthographicSize * m_Aspect, m_OrthographicSize * m_Aspect, -m_OrthographicSize, m_OrthographicSize, m_NearClip,
                   m_FarClip);
    else
        m.SetPerspective(m_FieldOfView, m_Aspect, m_NearClip, m_FarClip);
    return m;
}

Matrix4x4f Camera::GetWorldToClipMatrix() const { return GetProjectionMatrix() * GetWorldToCameraMatrix(); }

bool Camera::ScreenToWorldPoint(const Vector3f& screen, Vector3f& out) const
{
    out = Vector3f(0, 0, 0);
    const RectInt r = RoundRectToPixels(GetScreenViewportRect());
    if (r.width <= 0 || r.height <= 0)
        return false;
    Matrix4x4f clipToWorld;
    Matrix4x4f::InvertFull(GetWorldToClipMatrix(), clipToWorld);
    const float nx = (screen.x - (float)r.x) * 2.0f / (float)r.width - 1.0f;
    const float ny = (screen.y - (float)r.y) * 2.0f / (float)r.height - 1.0f;
    const Vector4f q = clipToWorld.Multiply(Vector4f(nx, ny, 0.95f, 1.0f));
    if (std::fabs(q.w) <= 0.0000001f)
        return false;
    const Vector3f onPlane(q.x / q.w, q.y / q.w, q.z / q.w);
    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    const Vector3f position(cameraToWorld.m_Data[12], cameraToWorld.m_Data[13], cameraToWorld.m_Data[14]);
    const Vector3f forward(-cameraToWorld.m_Data[8], -cameraToWorld.m_Data[9], -cameraToWorld.m_Data[10]);
    const float d = Dot(onPlane - position, forward);
    if (std::fabs(d) < 0.000001f)
        return false;
    const bool orthographic = clipToWorld.m_Data[3] == 0.0f && clipToWorld.m_Data[7] == 0.0f && clipToWorld.m_Data[11] == 0.0f &&
                              clipToWorld.m_Data[15] == 1.0f;
    out = orthographic ? onPlane + forward * (screen.z - d) : position + (onPlane - position) * (screen.z / d);
    return true;
}

void Camera::ScreenPointToRay(const Vector3f& screen, Vector3f& origin, Vector3f& direction) const
{
    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    const Vector3f position(cameraToWorld.m_Data[12], cameraToWorld.m_Data[13], cameraToWorld.m_Data[14]);
    Vector3f nearPoint, farPoint;
    if (!ScreenToWorldPoint(Vector3f(screen.x, screen.y, m_NearClip), nearPoint))
    {
        origin = position;
        direction = Vector3f(0, 0, 1);
        return;
    }
    origin = nearPoint;
    if (m_Orthographic)
    {
        direction = NormalizeSafe(Vector3f(-cameraToWorld.m_Data[8], -cameraToWorld.m_Data[9], -cameraToWorld.m_Data[10]), Vector3f(0, 0, 1));
        return;
    }
    if (!ScreenToWorldPoint(Vector3f(screen.x, screen.y, m_NearClip + 1000.0f), farPoint))
    {
        origin = position;
        direction = Vector3f(0, 0, 1);
        return;
    }
    direction = NormalizeSafe(farPoint - nearPoint, Vector3f(0, 0, 1));
}

// =====================================================================================
// [SECTION] Clear
// =====================================================================================
uint32_t Camera::ClearMaskForFlags(uint32_t clearFlags)
{
    switch (clearFlags)
    {
    case kCameraClearSkybox:
    case kCameraClearSolidColor: return kGfxClearAll;
    case kCameraClearDepthOnly: return kGfxClearDepth | kGfxClearStencil;
    case kCameraClearNothing: return 0;
    default: return kGfxClearAll;
    }
}

void Camera::Clear(bool colorOnly)
{
    uint32_t mask = ClearMaskForFlags(m_ClearFlags);
    if (colorOnly)
        mask &= kGfxClearColor;
    GfxDevice* device = GetUncheckedGfxDevice();
    if (mask == 0 || device == nullptr)
        return;
    ColorRGBAf c = m_BackGroundColor;
    if (GetActiveColorSpace() == 1)
        c = ColorRGBAf(GammaToLinearSpace(c.r), GammaToLinearSpace(c.g), GammaToLinearSpace(c.b), c.a);
    const float color[4] = {c.r, c.g, c.b, c.a};
    device->SetScissorRect(RoundRectToPixels(GetScreenViewportRect()));
    device->Clear(mask, color, 1.0f, 0);
    device->DisableScissor();
}

// =====================================================================================
// [SECTION] Registry
// =====================================================================================
CameraRegistry& GetCameraRegistry()
{
    static CameraRegistry registry;
    return registry;
}

void CameraRegistry::Add(Camera* camera)
{
    if (camera == nullptr || camera->m_InRegistry)
        return;
    // After the cameras of the same depth.
    auto it = std::upper_bound(s_Cameras.begin(), s_Cameras.end(), camera,
                               [](const Camera* a, const Camera* b) { return a->GetDepth() < b->GetDepth(); });
    s_Cameras.insert(it, camera);
    camera->m_InRegistry = true;
}

void CameraRegistry::Remove(Camera* camera)
{
    if (camera == nullptr || !camera->m_InRegistry)
        return;
    std::erase(s_Cameras, camera);
    camera->m_InRegistry = false;
}

void CameraRegistry::Sort()
{
    std::stable_sort(s_Cameras.begin(), s_Cameras.end(), [](const Camera* a, const Camera* b) { return a->GetDepth() < b->GetDepth(); });
}

size_t CameraRegistry::GetCount() const { return s_Cameras.size(); }
Camera* CameraRegistry::Get(size_t index) const { return index < s_Cameras.size() ? s_Cameras[index] : nullptr; }

void CameraRegistry::RenderCamerasOfDisplay(int displayIndex)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return;
    // A copy: rendering may enable or disable cameras.
    const std::vector<Camera*> cameras = s_Cameras;
    for (Camera* camera : cameras)
    {
        if (!camera->m_InRegistry || camera->GetTargetDisplay() != displayIndex || !camera->CanRender())
            continue;
        RenderTargetSetup setup;
        setup.color[0] = camera->GetTargetColorBuffer() ? camera->GetTargetColorBuffer() : device->GetBackBufferColorSurface();
        setup.depth = camera->GetTargetColorBuffer() ? camera->GetTargetDepthBuffer() : device->GetBackBufferDepthSurface();
        setup.colorCount = 1;
        if (setup.color[0] == nullptr)
            continue;
        device->SetRenderTargets(setup);
        device->SetViewport(RoundRectToPixels(camera->GetScreenViewportRect()));
        camera->m_IsRendering = true;
        camera->Clear(false);
        camera->m_IsRendering = false;
    }
}

void CameraRegistry::DetachSurfaces(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    for (Camera* camera : s_Cameras)
    {
        RenderSurfaceBase* c = camera->GetTargetColorBuffer();
        RenderSurfaceBase* d = camera->GetTargetDepthBuffer();
        if ((c && (c == color || c == depth)) || (d && (d == color || d == depth)))
            camera->SetTargetBuffers(nullptr, nullptr);
    }
}

void QueueCameraClassRegistrations()
{
    ClassRegistry::QueueRegistration(Camera::kClassID, &Camera::RegisterClass, &Camera::InitializeClass, nullptr,
                                     &Camera::CleanupClass);
}

void RegisterCameraModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&InstallCameraServices);
    callbacks.second.Register(&Nothing);
    callbacks.cleanup.Register(&RemoveCameraServices);
}
