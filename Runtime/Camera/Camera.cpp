/*
 * Holds a camera's settings and turns them, with its transform, into view, projection and clip
 * matrices, a pixel rectangle and conversions between world, screen and viewport space. Setters
 * mark matrices as stale, and the const getters rebuild them on the next read unless an explicit
 * matrix has replaced the derived one. The size of the current target feeds the viewport
 * rectangle, which feeds the implicit aspect ratio and so the projection. Changes of depth or
 * target take a registered camera out of the camera registry and add it again. Render texture code
 * reaches the cameras through hooks installed at class initialization, so a released texture does
 * not stay bound as a target.
 */
#include "Runtime/Camera/Camera.h"

#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderingCommandBuffer.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Graphics/ImageFilters.h"
#include "Runtime/Graphics/LODGroupManager.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/EngineServices/PlayerLoopServices.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>
#include <cmath>

ZAVEL_IMPLEMENT_CLASS(Camera)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Camera)

namespace
{
    // The cast relies on InitializeClass registering this handler under Camera's own class ID, so
    // the receiver is a Camera.
    void OnCameraTransformChanged(void* receiver, int, MessageData&) { static_cast<Camera*>(receiver)->TransformChanged(); }
}

// =====================================================================================
// [SECTION] Life cycle
// =====================================================================================
Camera::Camera(MemLabelId label) : Behaviour(label)
{
    // These four objects belong to the camera and live until its destructor, so other methods use
    // them without a null check.
    m_RenderLoop = CreateRenderLoop(*this);
    m_IntermediateRenderers = new IntermediateRendererList();
    m_CommandBuffers = new CameraEventCommandBuffers(kCameraEventCount);
    m_ImageFilters = new ImageFilters();
}

Camera::~Camera()
{
    // Unregistered cameras left the registry on the main thread (CleanupBeforeDelete); their
    // destructor may run on the batch-delete thread and must not touch the registry.
    if (GetInstanceID() != 0)
        GetCameraRegistry().RemoveCamera(*this);
    delete m_IntermediateRenderers;
    delete m_CommandBuffers;
    delete m_ImageFilters;
    DestroyRenderLoop(m_RenderLoop);
    // CleanupBeforeDelete normally frees this first and leaves the pointer null, which makes this
    // a no-op. It still covers a camera destroyed without that step.
    if (m_ShadowMapCache != nullptr && GetRenderLoopHooks().destroyShadowMapCache != nullptr)
        GetRenderLoopHooks().destroyShadowMapCache(m_ShadowMapCache);
    m_ShadowMapCache = nullptr;
}

// Writes the fields directly instead of through the setters, so the registry is not touched and no
// aspect is computed. The single MarkProjectionDirty at the end stands in for the marks the
// setters would have made.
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
    m_TargetTexture = PPtr<RenderTexture>();
    m_HDR = false;
    m_OcclusionCulling = true;
    m_StereoSeparation = 0.022f;
    m_StereoConvergence = 10.0f;
    m_StereoMirrorMode = false;
    MarkProjectionDirty();
}

// Near is corrected before far because the far limit is derived from it. A perspective camera
// loaded with near 0 and far 0 ends with near 0.01 and far 0.02. An orthographic camera may keep a
// zero or negative near plane, since its projection does not divide by that distance.
void Camera::CheckConsistency()
{
    Super::CheckConsistency();
    m_RenderingPath = std::clamp(m_RenderingPath, -1, 3);
    if (!m_Orthographic && m_NearClip < 0.01f)
        m_NearClip = 0.01f;
    if (m_FarClip < m_NearClip + 0.01f)
        m_FarClip = m_NearClip + 0.01f;
}

// Loading writes fields without the setters, so the cached matrices may belong to older values and
// are marked stale here. An implicit aspect is measured again too, because the loaded viewport
// rectangle or target may differ.
void Camera::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    if (!(mode & 1))
        ReAddToRegistry();
    m_DirtyWorldToCamera = m_DirtyProjection = m_DirtyWorldToClip = 1;
    if (m_ImplicitAspect)
        ResetAspect();
}

void Camera::CleanupBeforeDelete()
{
    // This runs while the object is still whole and on the main thread. What is released here must
    // not be left to the destructor, which may run on another thread.
    m_CommandBuffers->RemoveAll();
    // Out of the registry first: releasing the target below walks the registered cameras, and
    // this one is going.
    GetCameraRegistry().RemoveCamera(*this);
    // The camera's target goes with it (reported, and the back buffer made active, when it is the
    // active texture); its surfaces are made again when something renders into it.
    if (RenderTexture* target = m_TargetTexture.Get())
        target->Release();
    m_IntermediateRenderers->ReleaseFrom(0);
    ReleaseTemporaryTextures();
    // The shadow maps are device surfaces: freed here on the main thread, not by the destructor
    // (which the batch-delete thread may run while the main thread frees other surfaces).
    if (m_ShadowMapCache != nullptr && GetRenderLoopHooks().destroyShadowMapCache != nullptr)
        GetRenderLoopHooks().destroyShadowMapCache(m_ShadowMapCache);
    // Cleared so that the destructor does not free the cache a second time.
    m_ShadowMapCache = nullptr;
    GetLODGroupManager().RemoveCamera(this);
    // The base class comes last, after the camera's own references to other systems have been
    // dropped.
    Super::CleanupBeforeDelete();
}

// Starts motion tracking from the present position with zero velocity, so the distance from
// wherever the camera was last enabled does not count as movement.
void Camera::AddToManager()
{
    GetCameraRegistry().AddCamera(*this);
    if (m_ImplicitAspect)
        ResetAspect();
    m_LastPosition = GetPosition();
    m_Velocity = Vector3f(0, 0, 0);
    // A camera for a display that does not exist switches itself off.
    const PlayerLoopServices& services = GetPlayerLoopServices();
    // Without a shell callback one display is assumed: target display 0 stays enabled and target
    // display 1 switches the camera off.
    const int displays = services.getDisplayCount ? services.getDisplayCount() : 1;
    if (m_TargetDisplay >= displays)
        SetEnabled(false);
}

void Camera::RemoveFromManager() { GetCameraRegistry().RemoveCamera(*this); }

// Removes and adds the camera so that the registry takes it in again with its new depth or target.
// A camera that is not registered is left alone; otherwise changing a setting on a disabled camera
// would enrol it.
void Camera::ReAddToRegistry()
{
    CameraRegistry& registry = GetCameraRegistry();
    if (!registry.Contains(*this))
        return;
    registry.RemoveCamera(*this);
    registry.AddCamera(*this);
}

namespace
{
// Plain function that fits the hook signature and forwards to the registry, which passes the
// release on to the cameras concerned.
void ReleaseCameraTargets(RenderSurfaceBase* surface, RenderTexture* texture)
{
    GetCameraRegistry().ReleaseRenderTextureTargets(surface, texture);
}

// Binding the back buffer restores the rendering camera's rectangle, else the whole screen.
bool BackBufferViewport(RectInt& out)
{
    // Being current is not enough: the camera must also be in the middle of rendering, or the
    // whole screen is used. With neither a rendering camera nor a screen manager the result is
    // false and out is left untouched.
    Camera* current = GetCameraRegistry().GetCurrentCamera();
    if (current != nullptr && current->IsRendering())
    {
        out = current->GetPixelRectInt();
        return true;
    }
    if (ScreenManager* screen = GetScreenManagerPtr())
    {
        out = RectInt{0, 0, screen->GetWidth(), screen->GetHeight()};
        return true;
    }
    return false;
}
} // namespace

// Connects the class to the rest of the engine: transform changes arrive through the message
// handler, and render texture code calls back through the two hooks. CleanupClass installs empty
// hooks again.
void Camera::InitializeClass()
{
    RegisterRenamedField("Camera", "is ortho graphic", "orthographic");
    RegisterMessageHandler(kClassID, kOnTransformChanged, &OnCameraTransformChanged, kOnTransformChanged.parameterKind);
    RenderTextureCameraHooks hooks;
    hooks.releaseTargets = &ReleaseCameraTargets;
    hooks.backBufferViewport = &BackBufferViewport;
    SetRenderTextureCameraHooks(hooks);
}

void Camera::CleanupClass() { SetRenderTextureCameraHooks(RenderTextureCameraHooks()); }

// =====================================================================================
// [SECTION] Settings
// =====================================================================================
void Camera::SetNormalizedViewportRect(const Rectf& rect)
{
    // The rectangle is stored as given, even when it reaches outside 0 to 1; GetScreenViewportRect
    // does the clipping. An aspect set explicitly is not affected by the new shape.
    m_NormalizedViewPortRect = rect;
    if (m_ImplicitAspect)
        ResetAspect();
}

void Camera::SetDepth(float depth)
{
    // The registry has to see the new depth, so the camera is entered again after the field is
    // written, not before.
    m_Depth = depth;
    ReAddToRegistry();
}

void Camera::SetNearClipPlane(float v)
{
    m_NearClip = v;
    MarkProjectionDirty();
}

void Camera::SetFarClipPlane(float v)
{
    m_FarClip = v;
    MarkProjectionDirty();
}

void Camera::SetFieldOfView(float degrees)
{
    m_FieldOfView = degrees;
    m_FieldOfViewOverrideAllowed = 0;
    MarkProjectionDirty();
}

void Camera::SetOrthographic(bool v)
{
    m_Orthographic = v;
    MarkProjectionDirty();
}

void Camera::SetOrthographicSize(float v)
{
    m_OrthographicSize = v;
    MarkProjectionDirty();
}

// Fixes the aspect: from here on viewport and target changes leave it alone, until ResetAspect
// makes it implicit again.
void Camera::SetAspect(float aspect)
{
    m_Aspect = aspect;
    m_ImplicitAspect = 0;
    MarkProjectionDirty();
}

// Derives the aspect from the clipped viewport in pixels. A left half of a 1920 by 1080 screen
// gives 960 / 1080, about 0.89. A viewport without height gives 1, which avoids a division by
// zero.
void Camera::ResetAspect()
{
    const Rectf r = GetScreenViewportRect();
    m_Aspect = r.height != 0.0f ? r.width / r.height : 1.0f;
    m_ImplicitAspect = 1;
    MarkProjectionDirty();
}

// Shadows cannot reach past the far plane: a quality distance of 150 with far 1000 gives 150, and
// with far 100 gives 100. Without quality settings the distance counts as 0. The farPlane output
// is optional.
float Camera::GetShadowDistance(float* farPlane) const
{
    if (farPlane != nullptr)
        *farPlane = m_FarClip;
    const QualitySettings* quality = GetQualitySettings();
    const float distance = quality != nullptr ? quality->GetCurrent().shadowDistance : 0.0f;
    return std::min(m_FarClip, distance);
}

void Camera::AddCommandBuffer(int event, RenderingCommandBuffer* buffer) { m_CommandBuffers->Add(event, buffer); }
void Camera::RemoveCommandBuffer(int event, RenderingCommandBuffer* buffer) { m_CommandBuffers->Remove(event, buffer); }

// Copies exactly 32 floats, one per layer, so the caller's array must really hold that many; the
// size in the parameter is not checked by the language.
void Camera::SetLayerCullDistances(const float distances[32]) { std::copy(distances, distances + 32, m_LayerCullDistances); }

void Camera::SetReplacementShader(Shader* shader, const std::string& tag)
{
    m_ReplacementShader = PPtr<Shader>(shader);
    m_ReplacementTag = tag;
}

Shader* Camera::GetReplacementShader() const { return m_ReplacementShader.Get(); }

// Returns the path that can really be used, which may differ from the stored one. The player
// setting is resolved first, so a deferred path coming from there passes the same checks as one
// set on the camera.
int Camera::GetRenderingPath() const
{
    int path = m_RenderingPath;
    if (path == kRenderPathUsePlayerSettings)
    {
        const PlayerSettings* settings = GetPlayerSettings();
        path = settings != nullptr ? settings->m_MobileRenderingPath : kRenderPathForward;
    }
    if (path != kRenderPathLegacyDeferred && path != kRenderPathDeferred)
        return path;
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    const bool supported = path == kRenderPathDeferred ? caps.hasDeferredShadingSupport : caps.hasLegacyDeferredSupport;
    if (!supported || !caps.supportsRenderTextures)
        return kRenderPathForward;
    // Deferred paths are given up for orthographic cameras and for projections whose depth row
    // depends on x or y, as with an oblique near plane. An explicit matrix is tested as well,
    // since it is read through the getter.
    const Matrix4x4f& p = GetProjectionMatrix();
    if (m_Orthographic || p.Get(2, 0) != 0.0f || p.Get(2, 1) != 0.0f)
        return kRenderPathForward;
    return path;
}

// =====================================================================================
// [SECTION] Matrices
// =====================================================================================
Vector3f Camera::GetPosition() const
{
    const GameObject* go = GetGameObjectPtr();
    const Transform* t = go != nullptr ? go->GetTransformPtr() : nullptr;
    return t != nullptr ? t->GetPosition() : Vector3f(0, 0, 0);
}

// Just marks the caches, so many moves between two reads cost one rebuild. The projection does not
// depend on the transform and stays valid. With an explicit view matrix the first flag has no
// effect, because the getter also asks for the implicit flag.
void Camera::TransformChanged() { m_DirtyWorldToCamera = m_DirtyWorldToClip = 1; }

// Rebuilds the cached view matrix when it is stale and still derived from the transform. Although
// const, it writes the cache, so a first read after a change is not a pure read.
const Matrix4x4f& Camera::GetWorldToCameraMatrix() const
{
    if (m_DirtyWorldToCamera && m_ImplicitWorldToCamera)
    {
        Matrix4x4f m;
        // View space looks down negative z, while the transform's forward is positive z, hence the
        // flip. A point 5 units ahead gets view z of -5. The transform's scale is left out so that
        // a scaled object does not distort the view.
        m.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        const GameObject* go = GetGameObjectPtr();
        const Transform* t = go != nullptr ? go->GetTransformPtr() : nullptr;
        if (t != nullptr)
            m.MultiplyInPlace(t->GetWorldToLocalMatrixNoScale());
        m_WorldToCamera = m;
        m_DirtyWorldToCamera = 0;
    }
    return m_WorldToCamera;
}

// Inverts the view matrix instead of reading the transform, so an explicit view matrix is
// honoured. The inverse is not cached; callers that need several parts of it should keep the
// result.
Matrix4x4f Camera::GetCameraToWorldMatrix() const
{
    Matrix4x4f m;
    Matrix4x4f::InvertFull(GetWorldToCameraMatrix(), m);
    return m;
}

// The orthographic size is half the view height: size 5 with aspect 2 spans 10 units vertically
// and 20 horizontally. The planes are parameters so that GetProjectionForNear can ask for another
// near plane without changing the camera.
void Camera::BuildProjection(float nearPlane, float farPlane, Matrix4x4f& out) const
{
    if (m_Orthographic)
        out = MakeOrthoMatrix(-m_OrthographicSize * m_Aspect, m_OrthographicSize * m_Aspect, -m_OrthographicSize, m_OrthographicSize,
                              nearPlane, farPlane);
    else
        out = MakePerspectiveMatrix(m_FieldOfView, m_Aspect, nearPlane, farPlane);
}

const Matrix4x4f& Camera::GetProjectionMatrix() const
{
    if (m_DirtyProjection && m_ImplicitProjection)
    {
        BuildProjection(m_NearClip, m_FarClip, m_Projection);
        m_DirtyProjection = 0;
    }
    return m_Projection;
}

const Matrix4x4f& Camera::GetWorldToClipMatrix() const
{
    if (m_DirtyWorldToClip)
    {
        // The view matrix is applied first and the projection second. Calling the getters here
        // also refreshes either input if it is stale, so both need not be read beforehand.
        m_WorldToClip = GetProjectionMatrix() * GetWorldToCameraMatrix();
        m_DirtyWorldToClip = 0;
    }
    return m_WorldToClip;
}

// Replaces the derived view matrix. While the implicit flag is off, transform changes no longer
// alter it.
void Camera::SetWorldToCameraMatrix(const Matrix4x4f& m)
{
    m_WorldToCamera = m;
    m_ImplicitWorldToCamera = 0;
    m_DirtyWorldToClip = 1;
}

// Replaces the derived projection; later changes to field of view, aspect or clip planes do not
// alter this matrix while the implicit flag is off.
void Camera::SetProjectionMatrix(const Matrix4x4f& m)
{
    m_Projection = m;
    m_ImplicitProjection = 0;
    m_DirtyWorldToClip = 1;
    // An oblique near plane is not a base for other near planes.
    if (m.Get(2, 0) == 0.0f && m.Get(2, 1) == 0.0f)
    {
        m_BaseProjection = m;
        m_ImplicitBaseProjection = 0;
    }
}

// Gives the camera's projection with another near plane and the same opening. Derived projections
// are simply built again; an explicit base has to be taken apart and its frustum rebuilt.
void Camera::GetProjectionForNear(float nearPlane, Matrix4x4f& out) const
{
    if (m_ImplicitBaseProjection)
    {
        if (m_DirtyBaseProjection)
        {
            BuildProjection(m_NearClip, m_FarClip, m_BaseProjection);
            m_DirtyBaseProjection = 0;
        }
        BuildProjection(nearPlane, m_FarClip, out);
        return;
    }
    const Matrix4x4f& b = m_BaseProjection;
    const float n = m_NearClip;
    // Recovers the frustum edges from the base matrix: xs is the width at the near plane, and cx
    // is the right edge as a fraction of it, 0.5 when centred. Scaling by s moves those edges to
    // the new plane. With near 0.3, b(0,0) = 1 and b(0,2) = 0, xs is 0.6; asking for near 0.6
    // gives s = 2 and edges -0.6 and 0.6, which again yields 1 for (0,0). The value of n cancels
    // out, but it must not be zero.
    const float s = nearPlane / n;
    const float xs = 2.0f * n / b.Get(0, 0);
    const float ys = 2.0f * n / b.Get(1, 1);
    const float cx = (b.Get(0, 2) + 1.0f) * 0.5f;
    const float cy = (b.Get(1, 2) + 1.0f) * 0.5f;
    out = MakeFrustumMatrix(s * xs * (cx - 1.0f), s * xs * cx, s * ys * (cy - 1.0f), s * ys * cy, nearPlane, m_FarClip);
}

// Works from the arguments and ignores an explicit projection matrix. The field of view and aspect
// arguments count for perspective alone; an orthographic camera uses its own size and aspect.
void Camera::GetProjectionFor(float nearPlane, float farPlane, float fieldOfView, float aspect, Matrix4x4f& out) const
{
    if (m_Orthographic)
        out = MakeOrthoMatrix(-m_OrthographicSize * m_Aspect, m_OrthographicSize * m_Aspect, -m_OrthographicSize, m_OrthographicSize,
                              nearPlane, farPlane);
    else
        out = MakePerspectiveMatrix(fieldOfView, aspect, nearPlane, farPlane);
}

namespace
{
    // True when the upper 3x3 part holds more than a diagonal, as in off-centre or oblique
    // projections.
    bool HasOffDiagonal3x3(const Matrix4x4f& p)
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (r != c && p.Get(r, c) != 0.0f)
                    return true;
        return false;
    }
}

// Reads the near distance back out of an explicit projection, which need not agree with
// m_NearClip. A derived projection, or one with off-diagonal terms, reports the field instead.
float Camera::GetNearAfterProjection() const
{
    const Matrix4x4f& p = GetProjectionMatrix();
    if (m_ImplicitProjection || HasOffDiagonal3x3(p))
        return m_NearClip;
    // The near plane is row 3 plus row 2 of the matrix, and dividing by the length of its normal
    // gives a distance. For near 1 and far 3 the entries are (2,2) = -2, (2,3) = -3, (3,2) = -1
    // and (3,3) = 0: the normal has length 3 and the result is 3 / 3 = 1.
    const Vector3f sum(p.Get(3, 0) + p.Get(2, 0), p.Get(3, 1) + p.Get(2, 1), p.Get(3, 2) + p.Get(2, 2));
    return -(p.Get(3, 3) + p.Get(2, 3)) / Magnitude(sum);
}

float Camera::GetFarAfterProjection() const
{
    const Matrix4x4f& p = GetProjectionMatrix();
    if (m_ImplicitProjection || HasOffDiagonal3x3(p))
        return m_FarClip;
    // The far plane is row 3 minus row 2. With the same near 1 and far 3 the normal has length 1
    // and the result is 3 / 1 = 3.
    const Vector3f diff(p.Get(3, 0) - p.Get(2, 0), p.Get(3, 1) - p.Get(2, 1), p.Get(3, 2) - p.Get(2, 2));
    return (p.Get(3, 3) - p.Get(2, 3)) / Magnitude(diff);
}

// Goes through the getters so that stale view and projection matrices are rebuilt before they are
// copied. The implicit flags travel along, because they decide whether the copies survive a
// restore.
void Camera::SaveMatrixState(MatrixState& state) const
{
    state.worldToCamera = GetWorldToCameraMatrix();
    state.projection = GetProjectionMatrix();
    state.baseProjection = m_BaseProjection;
    state.implicitWorldToCamera = m_ImplicitWorldToCamera;
    state.implicitProjection = m_ImplicitProjection;
    state.implicitBaseProjection = m_ImplicitBaseProjection;
}

void Camera::RestoreMatrixState(const MatrixState& state)
{
    m_WorldToCamera = state.worldToCamera;
    m_Projection = state.projection;
    m_BaseProjection = state.baseProjection;
    m_ImplicitWorldToCamera = state.implicitWorldToCamera;
    m_ImplicitProjection = state.implicitProjection;
    m_ImplicitBaseProjection = state.implicitBaseProjection;
    // Everything is marked stale, which is harmless for explicit matrices: the getters rebuild
    // just the implicit ones. Those follow the transform and settings at the time of the next
    // read, not at the time of the save.
    m_DirtyWorldToCamera = m_DirtyProjection = m_DirtyWorldToClip = m_DirtyBaseProjection = 1;
}

// =====================================================================================
// [SECTION] Viewport and targets
// =====================================================================================
namespace
{
    // The size of a display other than the main one, when the shell has it (at most 8).
    bool DisplaySize(int display, int& width, int& height)
    {
        const PlayerLoopServices& services = GetPlayerLoopServices();
        // Display 0 is refused on purpose, so the main display is measured through the screen
        // manager instead. On failure the outputs keep their old values.
        if (display <= 0 || display >= 8 || services.getDisplayCount == nullptr || services.getDisplayRenderingSize == nullptr ||
            display >= services.getDisplayCount())
            return false;
        services.getDisplayRenderingSize(display, &width, &height);
        return true;
    }
}

// Measures the first target that applies: target texture, colour surface that is not the back
// buffer, secondary display, screen, device back buffer. The order matters, since a camera drawing
// into a texture must not take its size from the screen. If none is there, the result is an empty
// rectangle.
Rectf Camera::GetScreenViewportRect() const
{
    float w = 0, h = 0;
    if (RenderTexture* target = m_TargetTexture.Get())
    {
        w = (float)target->GetDataWidth();
        h = (float)target->GetDataHeight();
    }
    else if (m_TargetColorBuffers[0] != nullptr && !m_TargetColorBuffers[0]->backBuffer)
    {
        w = (float)m_TargetColorBuffers[0]->width;
        h = (float)m_TargetColorBuffers[0]->height;
    }
    else if (int dw = 0, dh = 0; DisplaySize(m_TargetDisplay, dw, dh))
    {
        w = (float)dw;
        h = (float)dh;
    }
    else if (ScreenManager* screen = GetScreenManagerPtr())
    {
        w = (float)screen->GetWidth();
        h = (float)screen->GetHeight();
    }
    else if (GfxDevice* device = GetUncheckedGfxDevice(); device && device->GetBackBufferColorSurface())
    {
        // Headless tools without a screen manager draw into the device's back buffer.
        w = (float)device->GetBackBufferColorSurface()->width;
        h = (float)device->GetBackBufferColorSurface()->height;
    }
    const Rectf& v = m_NormalizedViewPortRect;
    const float x = v.x * w, y = v.y * h, rw = v.width * w, rh = v.height * h;
    Rectf r;
    // Clips to the target by moving the edges, not by shifting the rectangle. On a target 1000
    // wide, x = -0.25 with width 0.5 covers -250 to 250 and becomes x = 0, width 250. The outer
    // maximum turns a rectangle wholly outside into size zero instead of a negative one.
    r.x = std::max(x, 0.0f);
    r.y = std::max(y, 0.0f);
    r.width = std::max(0.0f, std::min(x + rw, w) - r.x);
    r.height = std::max(0.0f, std::min(y + rh, h) - r.y);
    return r;
}

RectInt Camera::GetPixelRectInt() const { return RoundRectToPixels(GetScreenViewportRect()); }

// Rejects settings that would give an empty picture or a degenerate matrix: a viewport too small
// or wholly off the target, clip planes out of order, a perspective near plane at or behind the
// eye, or a view size of practically zero. The size is tested by magnitude, so negative values
// pass.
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

// A null texture means the back buffer. If there is no device either, both surfaces are passed on
// as null.
void Camera::SetTargetTexture(RenderTexture* texture)
{
    RenderSurfaceBase* color = nullptr;
    RenderSurfaceBase* depth = nullptr;
    if (texture != nullptr)
    {
        color = texture->GetColorSurface();
        depth = texture->GetDepthSurface();
    }
    else if (GfxDevice* device = GetUncheckedGfxDevice())
    {
        color = device->GetBackBufferColorSurface();
        depth = device->GetBackBufferDepthSurface();
    }
    RenderTexture* textures[1] = {texture};
    SetTargetBuffers(1, &color, depth, textures);
}

// Common end point of the target setters. At least one colour entry is read even for a count of 0,
// so colors must point to one or more elements; textures may be null.
void Camera::SetTargetBuffers(int count, RenderSurfaceBase* const* colors, RenderSurfaceBase* depth, RenderTexture* const* textures)
{
    count = std::clamp(count, 1, 8);
    bool unchanged = count == m_TargetColorCount && depth == m_TargetDepthBuffer;
    for (int i = 0; i < count && unchanged; ++i)
        unchanged = colors[i] == m_TargetColorBuffers[i];
    RenderTexture* first = textures != nullptr ? textures[0] : nullptr;
    const InstanceID firstID = first != nullptr ? first->GetInstanceID() : 0;
    // Setting the same texture again does nothing. Without a texture both IDs are 0 and say
    // nothing, so the surfaces, their count and the depth buffer must match as well.
    if (firstID == m_TargetTexture.GetInstanceID() && (first != nullptr || unchanged))
        return;
    CameraRegistry& registry = GetCameraRegistry();
    // Both facts have to be taken before the fields are overwritten and the camera leaves the
    // registry; afterwards the old state can no longer be read.
    const bool wasCurrent = registry.GetCurrentCamera() == this;
    const bool hadTarget = m_TargetTexture.Get() != nullptr || m_TargetColorTextures[0] != nullptr;
    m_TargetTexture = PPtr<RenderTexture>(first);
    for (int i = 0; i < 8; ++i)
    {
        // All eight slots are written, so a change from four targets to one leaves no pointer to
        // an old surface behind.
        m_TargetColorBuffers[i] = i < count ? colors[i] : nullptr;
        m_TargetColorTextures[i] = i < count && textures != nullptr ? textures[i] : nullptr;
    }
    m_TargetColorCount = count;
    m_TargetDepthBuffer = depth;
    // The aspect is measured after the new targets are stored, because GetScreenViewportRect reads
    // them.
    if (m_ImplicitAspect)
        ResetAspect();
    ReAddToRegistry();
    // Makes the camera current again after the re-entry, but just when it went from one texture
    // target to another. A switch to or from the back buffer does not do so.
    if (wasCurrent && hadTarget && (m_TargetTexture.Get() != nullptr || m_TargetColorTextures[0] != nullptr))
        registry.SetCurrentCamera(this);
}

void Camera::SetTargetBuffers(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    RenderTexture* none[1] = {nullptr};
    SetTargetBuffers(1, &color, depth, none);
}

void Camera::OnRenderTextureReleased(RenderSurfaceBase* surface, RenderTexture* texture)
{
    RenderTexture* target = m_TargetTexture.Get();
    // A persistent texture stays assigned while its surfaces go away, so the surface pointers
    // alone are dropped. The viewport is still measured from the texture.
    if (texture != nullptr && texture == target && texture->IsPersistent())
    {
        m_TargetColorBuffers[0] = nullptr;
        m_TargetDepthBuffer = nullptr;
        m_TargetColorCount = 1;
        return;
    }
    // The null tests matter: a null surface would otherwise match an empty slot and a null texture
    // would match a camera without one.
    const bool ours = (texture != nullptr && texture == target) ||
                      (surface != nullptr && (surface == m_TargetColorBuffers[0] || surface == m_TargetDepthBuffer));
    if (!ours)
        return;
    // Falls back to the back buffer before reporting, so the camera no longer refers to the
    // released surfaces when the error is logged.
    SetTargetTexture(nullptr);
    ErrorStringObject("Releasing render texture that is set as Camera.targetTexture!", GetInstanceID());
}

// =====================================================================================
// [SECTION] Conversions
// =====================================================================================
bool Camera::WorldToScreenPoint(const Vector3f& world, Vector3f& out) const
{
    // The output is zeroed first, so callers that ignore the result get a defined point.
    out = Vector3f(0, 0, 0);
    const RectInt r = GetPixelRectInt();
    const Vector4f h = GetWorldToClipMatrix().Multiply(Vector4f(world, 1.0f));
    // A w near zero means the point lies in the plane through the eye, where the perspective
    // division has no usable result.
    if (std::fabs(h.w) <= 0.0000001f)
        return false;
    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    const Vector3f p = cameraToWorld.GetPosition();
    const Vector3f a = cameraToWorld.GetAxisZ();
    // Maps -1 to 1 onto the pixel rectangle: 0.5 in a rectangle at x = 0 with width 800 gives 1.5
    // * 800 * 0.5 = 600.
    out.x = (float)r.x + (h.x / h.w + 1.0f) * (float)r.width * 0.5f;
    out.y = (float)r.y + (h.y / h.w + 1.0f) * (float)r.height * 0.5f;
    // The depth is in world units along the viewing direction, with the sign turned because the
    // camera's z axis points backwards. A point behind the camera gives a negative z and still
    // returns true.
    out.z = -Dot(world - p, a);
    return true;
}

// Inverse of WorldToScreenPoint: screen.z is the distance from the camera along its viewing
// direction, not a depth buffer value.
bool Camera::ScreenToWorldPoint(const Vector3f& screen, Vector3f& out) const
{
    out = Vector3f(0, 0, 0);
    const RectInt r = GetPixelRectInt();
    if (r.width <= 0 || r.height <= 0)
        return false;
    Matrix4x4f clipToWorld;
    Matrix4x4f::InvertFull(GetWorldToClipMatrix(), clipToWorld);
    const float nx = (screen.x - (float)r.x) * 2.0f / (float)r.width - 1.0f;
    const float ny = (screen.y - (float)r.y) * 2.0f / (float)r.height - 1.0f;
    // Unprojects the pixel at an arbitrary clip depth of 0.95. This gives some point on the
    // pixel's line of sight, which is then moved to the wanted distance.
    const Vector4f q = clipToWorld.Multiply(Vector4f(nx, ny, 0.95f, 1.0f));
    if (std::fabs(q.w) <= 0.0000001f)
        return false;
    const Vector3f onPlane(q.x / q.w, q.y / q.w, q.z / q.w);
    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    const Vector3f position = cameraToWorld.GetPosition();
    const Vector3f forward = -cameraToWorld.GetAxisZ();
    const float d = Dot(onPlane - position, forward);
    if (std::fabs(d) < 0.000001f)
        return false;
    // Orthographic is recognised from the matrix and not from m_Orthographic, so an explicit
    // projection of the other kind converts correctly too.
    const bool orthographic = clipToWorld.Get(3, 0) == 0.0f && clipToWorld.Get(3, 1) == 0.0f && clipToWorld.Get(3, 2) == 0.0f &&
                              clipToWorld.Get(3, 3) == 1.0f;
    // Perspective scales the offset from the eye: with d = 50 and screen.z = 10 the point lies a
    // fifth of the way out. Orthographic lines of sight are parallel, so the point slides along
    // forward by the difference.
    out = orthographic ? onPlane + forward * (screen.z - d) : position + (onPlane - position) * (screen.z / d);
    return true;
}

// Viewport conversions measure against the unrounded pixel rect (screen ones against the rounded).
Vector3f Camera::ScreenToViewportPoint(const Vector3f& s) const
{
    const Rectf r = GetScreenViewportRect();
    // An empty viewport divides by 1 instead of 0.
    const float w = r.width != 0.0f ? r.width : 1.0f;
    const float h = r.height != 0.0f ? r.height : 1.0f;
    return Vector3f((s.x - r.x) / w, (s.y - r.y) / h, s.z);
}

Vector3f Camera::WorldToViewportPoint(const Vector3f& world) const
{
    Vector3f screen;
    // The result is not checked: on failure the screen point is the zero vector and is converted
    // like any other.
    WorldToScreenPoint(world, screen);
    return ScreenToViewportPoint(screen);
}

Vector3f Camera::ViewportToWorldPoint(const Vector3f& v) const
{
    const Rectf r = GetScreenViewportRect();
    Vector3f out;
    ScreenToWorldPoint(Vector3f(r.x + v.x * r.width, r.y + v.y * r.height, v.z), out);
    return out;
}

Vector3f Camera::ViewportToCameraPoint(const Vector3f& v) const
{
    Matrix4x4f inverse;
    Matrix4x4f::InvertFull(GetProjectionMatrix(), inverse);
    const Vector4f p = inverse.Multiply(Vector4f(2.0f * v.x - 1.0f, 2.0f * v.y - 1.0f, 2.0f * (v.z - m_NearClip) / m_FarClip - 1.0f, 1.0f));
    if (std::fabs(p.w) > 0.0000001f)
        return Vector3f(p.x / p.w, p.y / p.w, v.z);
    // With no usable w the point is put on the viewing axis at the requested depth.
    return Vector3f(0, 0, v.z);
}

// The ray starts on the near plane, not at the eye. If the pixel cannot be unprojected, as with an
// empty viewport, it starts at the camera position and points along world z.
void Camera::ScreenPointToRay(const Vector3f& screen, Vector3f& origin, Vector3f& direction) const
{
    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    const Vector3f position = cameraToWorld.GetPosition();
    Vector3f nearPoint, farPoint;
    if (!ScreenToWorldPoint(Vector3f(screen.x, screen.y, m_NearClip), nearPoint))
    {
        origin = position;
        direction = Vector3f(0, 0, 1);
        return;
    }
    origin = nearPoint;
    // Orthographic rays share one direction, so no second point is needed.
    if (m_Orthographic)
    {
        direction = NormalizeSafe(-cameraToWorld.GetAxisZ(), Vector3f(0, 0, 1));
        return;
    }
    // A second point 1000 units beyond the near plane on the same pixel gives the direction; the
    // long baseline keeps rounding errors in it small.
    if (!ScreenToWorldPoint(Vector3f(screen.x, screen.y, m_NearClip + 1000.0f), farPoint))
    {
        origin = position;
        direction = Vector3f(0, 0, 1);
        return;
    }
    direction = NormalizeSafe(farPoint - nearPoint, Vector3f(0, 0, 1));
}

// Measures the distance between the two lower viewport corners projected onto the far plane. If
// both conversions fail, both points are zero and so is the width.
float Camera::GetFrustumWidthAtFar() const
{
    const RectInt r = GetPixelRectInt();
    Vector3f a, b;
    ScreenToWorldPoint(Vector3f((float)r.x, (float)r.y, m_FarClip), a);
    ScreenToWorldPoint(Vector3f((float)(r.x + r.width), (float)r.y, m_FarClip), b);
    return Magnitude(b - a);
}

// =====================================================================================
// [SECTION] Clear
// =====================================================================================
uint32_t Camera::ClearMaskForFlags(uint32_t clearFlags)
{
    switch (clearFlags)
    {
    // The skybox case clears colour as well, so pixels hold a defined value before a sky is drawn.
    // Unknown flags are treated the same way.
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
    // A depth-only camera has no colour bit, so a colour-only request leaves an empty mask and
    // returns without touching the device.
    if (colorOnly)
        mask &= kGfxClearColor;
    GfxDevice* device = GetUncheckedGfxDevice();
    if (mask == 0 || device == nullptr)
        return;
    ColorRGBAf c = m_BackGroundColor;
    // Converts the colour channels for linear rendering; alpha is not a colour and stays as it is.
    if (GetActiveColorSpace() == 1)
        c = ColorRGBAf(GammaToLinearSpace(c.r), GammaToLinearSpace(c.g), GammaToLinearSpace(c.b), c.a);
    const float color[4] = {c.r, c.g, c.b, c.a};
    // The scissor confines the clear to this camera's rectangle, so cameras sharing a target do
    // not wipe each other's area. It is switched off again so that later drawing is not cut off.
    device->SetScissorRect(GetPixelRectInt());
    device->Clear(mask, color, 1.0f, 0);
    device->DisableScissor();
}

// =====================================================================================
// [SECTION] Registration
// =====================================================================================
void QueueCameraClassRegistrations()
{
    // Just queues the class. InitializeClass and CleanupClass are handed over as callbacks, so the
    // message handler and hooks are not installed by this call itself.
    ClassRegistry::QueueRegistration(Camera::kClassID, &Camera::RegisterClass, &Camera::InitializeClass, nullptr,
                                     &Camera::CleanupClass);
}
