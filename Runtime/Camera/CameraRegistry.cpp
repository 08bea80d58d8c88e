/*
 * Keeps the cameras in two depth-sorted lists, on-screen and render-to-texture, draws them each
 * frame, and connects that work to the player loop and the graphics code. Cameras are held by
 * instance ID and looked up at each use, so one destroyed meanwhile is skipped. While a pass runs,
 * additions and removals are queued, and they are applied when it ends. The current camera, set
 * before each camera is culled, is the shared state that blits, temporary textures, grab passes
 * and halos read. RegisterCameraModule has to run before the engine's initialize callbacks, which
 * install the services; the cleanup callback takes them out again.
 */
#include "Runtime/Camera/CameraRegistry.h"

#include "Runtime/EngineServices/Screen/ScreenManager.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/GfxDevice/DrawUtil.h"
#include "Runtime/GfxDevice/ExternalSurfaces.h"
#include "Runtime/Graphics/Halos.h"
#include "Runtime/Graphics/ImageFilters.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Graphics/TrailRenderer.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/EngineServices/Modules/IParticleSystem.h"
#include "Runtime/EngineServices/PlayerLoopServices.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Textures/RenderTexture.h"

#include <algorithm>

namespace
{
    // Gives null for an ID that no longer belongs to a camera, so callers test the result before
    // using it.
    Camera* Resolve(InstanceID id) { return FindObjectOfType<Camera>(id); }

    // Removes every occurrence and does nothing if there is none, so callers can clear an ID from
    // a list without asking whether it is there.
    void EraseID(std::vector<InstanceID>& list, InstanceID id) { std::erase(list, id); }
}

// The registry is built on the first call and lives until the program exits.
CameraRegistry& GetCameraRegistry()
{
    static CameraRegistry s_Registry;
    return s_Registry;
}

// =====================================================================================
// [SECTION] Membership
// =====================================================================================
void CameraRegistry::AddCamera(Camera& camera)
{
    const InstanceID id = camera.GetInstanceID();
    // During a pass the lists stay as they are and the request is queued. The last request wins:
    // adding cancels a queued removal, and RemoveCamera cancels a queued addition, so an ID waits
    // in at most one queue.
    if (m_Rendering)
    {
        EraseID(m_PendingRemove, id);
        if (std::find(m_PendingAdd.begin(), m_PendingAdd.end(), id) == m_PendingAdd.end())
            m_PendingAdd.push_back(id);
        return;
    }
    // Clearing the ID from everywhere first lets a camera already present be added again after its
    // depth or target changed: it moves to its new place and is never listed twice.
    EraseID(m_PendingAdd, id);
    EraseID(m_PendingRemove, id);
    EraseID(m_Onscreen, id);
    EraseID(m_Offscreen, id);
    std::vector<InstanceID>& list = camera.GetTargetTexture() == nullptr ? m_Onscreen : m_Offscreen;
    // Before the first camera of greater depth: equal depths keep the order of addition.
    auto at = std::find_if(list.begin(), list.end(), [&](InstanceID other) {
        // IDs that no longer resolve are passed over and do not affect the position. With depths
        // -1, 0, 0, 5, a new camera of depth 0 goes in before the 5, behind both zeros; one of
        // depth 5 finds nothing deeper and goes to the end.
        Camera* c = Resolve(other);
        return c != nullptr && c->GetDepth() > camera.GetDepth();
    });
    list.insert(at, id);
}

void CameraRegistry::RemoveCamera(Camera& camera)
{
    const InstanceID id = camera.GetInstanceID();
    EraseID(m_PendingAdd, id);
    EraseID(m_PendingRemove, id);
    // The ID stays in its list until the pass ends, when ApplyPendingChanges erases it.
    if (m_Rendering)
        m_PendingRemove.push_back(id);
    else
    {
        EraseID(m_Onscreen, id);
        EraseID(m_Offscreen, id);
    }
    if (m_Current == id)
        m_Current = m_Onscreen.empty() ? 0 : m_Onscreen.front();
}

// Looks at the two lists and not at the queues: during a pass a newly added camera is not yet
// contained, and a removed one still is.
bool CameraRegistry::Contains(const Camera& camera) const
{
    const InstanceID id = camera.GetInstanceID();
    return std::find(m_Onscreen.begin(), m_Onscreen.end(), id) != m_Onscreen.end() ||
           std::find(m_Offscreen.begin(), m_Offscreen.end(), id) != m_Offscreen.end();
}

// Call it only after m_Rendering is cleared; otherwise AddCamera would put each camera straight
// back into the queue.
void CameraRegistry::ApplyPendingChanges()
{
    // The queue is swapped into a local list, which leaves the member empty before the work
    // starts. The additions need this most, as AddCamera itself erases from m_PendingAdd and would
    // disturb a loop over it.
    std::vector<InstanceID> removals;
    removals.swap(m_PendingRemove);
    for (InstanceID id : removals)
    {
        // Erased before the fallback is chosen, so the front of the on-screen list cannot be the
        // camera being removed. With no on-screen camera left, the current ID becomes 0, meaning
        // none.
        EraseID(m_Onscreen, id);
        EraseID(m_Offscreen, id);
        if (m_Current == id)
            m_Current = m_Onscreen.empty() ? 0 : m_Onscreen.front();
    }
    std::vector<InstanceID> additions;
    additions.swap(m_PendingAdd);
    // A camera destroyed since it was queued is dropped. The others are sorted by the depth and
    // target they have now, not those they had when queued.
    for (InstanceID id : additions)
        if (Camera* camera = Resolve(id))
            AddCamera(*camera);
}

Camera* CameraRegistry::GetCurrentCamera() const { return Resolve(m_Current); }
void CameraRegistry::SetCurrentCamera(Camera* camera) { m_Current = camera != nullptr ? camera->GetInstanceID() : 0; }

// On-screen cameras come first, then the off-screen ones, each group in depth order. An ID that no
// longer resolves leaves a null entry, so callers must test each pointer.
std::vector<Camera*> CameraRegistry::GetAllCameras() const
{
    std::vector<Camera*> out;
    for (const std::vector<InstanceID>* list : {&m_Onscreen, &m_Offscreen})
        for (InstanceID id : *list)
            out.push_back(Resolve(id));
    return out;
}

// =====================================================================================
// [SECTION] Rendering
// =====================================================================================
void CameraRegistry::RenderOffscreenCameras()
{
    m_Rendering = true;
    // The loop walks a copy, so a change to m_Offscreen cannot invalidate it.
    const std::vector<InstanceID> cameras = m_Offscreen;
    for (InstanceID id : cameras)
    {
        Camera* camera = Resolve(id);
        // Set before culling, so that code asking for the current camera during cull and render
        // gets this one. A disabled camera also becomes current here, though it is not drawn.
        m_Current = camera != nullptr ? id : 0;
        if (camera == nullptr || !camera->GetEnabled())
            continue;
        CullResults results;
        camera->CullForRender(results);
        // Asked again because the camera may have been switched off while it was being culled.
        if (camera->GetEnabled())
            camera->Render(results, Camera::kRenderFlagSetRenderTarget);
    }
    // The hook is optional. It runs while m_Rendering is still set, so cameras added or removed by
    // it are queued too.
    if (GetRenderLoopHooks().updateReflectionProbes != nullptr)
        GetRenderLoopHooks().updateReflectionProbes();
    // The flag is cleared first, since ApplyPendingChanges relies on AddCamera changing the lists
    // directly.
    m_Rendering = false;
    ApplyPendingChanges();
}

// Draws the on-screen cameras in depth order. For a display other than 0 every camera is skipped,
// but the queued changes are still applied at the end.
void CameraRegistry::RenderCamerasOfDisplay(int displayIndex)
{
    m_Rendering = true;
    const std::vector<InstanceID> cameras = m_Onscreen;
    for (InstanceID id : cameras)
    {
        Camera* camera = Resolve(id);
        if (camera == nullptr)
        {
            m_Current = 0;
            continue;
        }
        // Only display 0 is active on this platform.
        if (camera->GetTargetDisplay() != displayIndex || displayIndex != 0)
            continue;
        RendererScene& scene = GetRendererScene();
        // Done again for every camera, because drawing the one before may have changed the scene.
        scene.RebuildIfDirty();
        // Set after the display test, so a camera of another display does not become current,
        // unlike in the off-screen pass.
        m_Current = id;
        // The stereo path receives no cull results from here; only the ordinary path below culls
        // first and passes them on.
        if (camera->GetEnabled() && camera->IsStereo())
            camera->RenderStereo(Camera::kRenderFlagSetRenderTarget);
        else if (camera->GetEnabled())
        {
            CullResults results;
            camera->CullForRender(results);
            if (camera->GetEnabled())
                camera->Render(results, Camera::kRenderFlagSetRenderTarget);
        }
        // Runs after the block that owns the cull results has closed, so renderers leave the scene
        // when this camera's results are gone.
        scene.FlushPendingRemovals();
    }
    m_Rendering = false;
    ApplyPendingChanges();
}

// Drops the renderers that live for one frame: those shared by all cameras, held by the scene, and
// those drawn for a single camera, held in that camera's own list.
void CameraRegistry::ClearPerFrameRenderers()
{
    GetRendererScene().ApplyDirtyBounds();
    GetRendererScene().ReleaseIntermediateRenderers();
    for (const std::vector<InstanceID>* list : {&m_Offscreen, &m_Onscreen})
        for (InstanceID id : *list)
            if (Camera* camera = Resolve(id))
                camera->GetIntermediateRenderers().ReleaseFrom(0);
}

void CameraRegistry::AddRenderable(CameraRenderable* renderable, int queue) { m_Renderables.emplace(queue, renderable); }

// The container is keyed by queue and not by renderable, so all of it is searched and every entry
// for the pointer goes. Taking the iterator that erase returns keeps the loop valid.
void CameraRegistry::RemoveRenderable(CameraRenderable* renderable)
{
    for (auto it = m_Renderables.begin(); it != m_Renderables.end();)
        it = it->second == renderable ? m_Renderables.erase(it) : std::next(it);
}

void CameraRegistry::InvokeRenderObjectScripts(Camera& camera)
{
    if (m_RenderObjectCallback != nullptr)
        m_RenderObjectCallback(camera);
}

// Only on-screen cameras take their shape from the screen. The list is walked directly, so
// ResetAspect must not add or remove cameras.
void CameraRegistry::NotifyScreenSizeChanged()
{
    for (InstanceID id : m_Onscreen)
        if (Camera* camera = Resolve(id))
            camera->ResetAspect();
}

void CameraRegistry::ReleaseRenderTextureTargets(RenderSurfaceBase* surface, RenderTexture* texture)
{
    // A copy, because a camera that loses its target may be filed again as on-screen, which would
    // change m_Offscreen during the loop.
    const std::vector<InstanceID> cameras = m_Offscreen;
    for (InstanceID id : cameras)
        if (Camera* camera = Resolve(id))
            camera->OnRenderTextureReleased(surface, texture);
}

// Forgets the cameras and renderables without destroying them; the registry holds only IDs and
// borrowed pointers.
void CameraRegistry::Destroy()
{
    m_Current = 0;
    m_Onscreen.clear();
    m_Offscreen.clear();
    m_PendingAdd.clear();
    m_PendingRemove.clear();
    m_Renderables.clear();
    m_Rendering = false;
}

// =====================================================================================
// [SECTION] Player loop services
// =====================================================================================
namespace
{
    void RenderCamerasOfDisplayService(int displayIndex) { GetCameraRegistry().RenderCamerasOfDisplay(displayIndex); }
    void CameraPreRenderService() { GetCameraRegistry().PreRender(); }

    // Before the frame's cameras: renderers enabled last frame join the scene.
    void RendererSceneMaintenance()
    {
        // The joins come first, so the bounds update that follows already includes the renderers
        // they brought in.
        Renderer::ProcessPendingSceneUpdates(true);
        GetRendererScene().ApplyDirtyBounds();
    }

    // After rendering: visibility changes are reported and per-frame renderers go.
    void EndOfFrameRenderers()
    {
        // Visibility is closed while the per-frame renderers are still in the scene; the next call
        // releases them.
        GetRendererScene().EndFrameVisibility();
        GetCameraRegistry().ClearPerFrameRenderers();
    }

}

// Takes surfaces away from the cameras that draw into them. One match is enough to reset both of a
// camera's buffers, so it never keeps half of a pair.
void DetachSurfacesFromAllCameras(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    {
        for (Camera* camera : GetCameraRegistry().GetAllCameras())
        {
            if (camera == nullptr)
                continue;
            RenderSurfaceBase* c = camera->GetTargetColorBuffer();
            RenderSurfaceBase* d = camera->GetTargetDepthBuffer();
            // The null tests matter: with a null depth argument, a camera that has no depth buffer
            // would otherwise match and lose its colour buffer.
            if ((c && (c == color || c == depth)) || (d && (d == color || d == depth)))
                camera->SetTargetBuffers(nullptr, nullptr);
        }
    }
}

namespace
{
    // The blits of image filters cover the current camera's pixel rectangle.
    bool CurrentCameraPixelRect(float& x, float& y, float& width, float& height)
    {
        // Without a current camera the query returns false and leaves the outputs untouched, so
        // the caller must check the result first. The two queries below follow the same rule.
        Camera* camera = GetCameraRegistry().GetCurrentCamera();
        if (camera == nullptr)
            return false;
        const Rectf r = camera->GetScreenViewportRect();
        x = r.x, y = r.y, width = r.width, height = r.height;
        return true;
    }

    // Temporary textures of size 0 take the current camera's pixel size.
    bool CurrentCameraPixelSize(int& width, int& height)
    {
        Camera* camera = GetCameraRegistry().GetCurrentCamera();
        if (camera == nullptr)
            return false;
        const RectInt r = camera->GetPixelRectInt();
        width = r.width, height = r.height;
        return true;
    }

    // Grab passes copy the current camera's viewport of the active target into pooled textures,
    // which go back to the pool when the camera's frame ends.
    class PooledGrabTextures : public Quarnelle::GrabTextureProvider
    {
    public:
        // Returns the ID of the filled texture, or 0 if nothing was grabbed; width and height are
        // written only on success. The size comes from the device's active viewport, while the
        // camera only decides whether the format is HDR.
        int GrabCurrentTarget(int& width, int& height) override
        {
            GfxDevice* device = GetUncheckedGfxDevice();
            Camera* camera = GetCameraRegistry().GetCurrentCamera();
            if (device == nullptr || camera == nullptr)
                return 0;
            const RectInt viewport = device->GetViewport();
            if (viewport.width <= 0 || viewport.height <= 0)
                return 0;
            // An HDR frame is grabbed without clamping its colours.
            RenderTexture* texture = GetTempBufferPool().GetTempBuffer(viewport.width, viewport.height, kDepthFormat24,
                                                                       camera->IsHDRActive() ? kRTFormatDefaultHDR : kRTFormatDefault, 0);
            if (texture == nullptr)
                return 0;
            // A pooled texture may not have its surfaces yet. If they cannot be made it goes back
            // to the pool at once, since it is not in m_Held and ReleaseTexture would never find
            // it.
            if (!texture->IsCreated() && !texture->Create())
            {
                GetTempBufferPool().ReleaseTempBuffer(texture);
                return 0;
            }
            texture->SetName("GrabPass Temp");
            texture->SetFilterMode(1);
            device->GrabIntoRenderTexture(texture->GetColorSurface(), texture->GetDepthSurface(), viewport.x, viewport.y, viewport.width,
                                          viewport.height);
            width = viewport.width, height = viewport.height;
            m_Held.push_back(texture);
            return texture->GetTextureID();
        }
        // An ID that is not held is ignored. The loop ends right after the erase, which shifts the
        // later elements.
        void ReleaseTexture(int textureID) override
        {
            for (size_t i = 0; i < m_Held.size(); ++i)
                if (m_Held[i]->GetTextureID() == textureID)
                {
                    GetTempBufferPool().ReleaseTempBuffer(m_Held[i]);
                    m_Held.erase(m_Held.begin() + std::ptrdiff_t(i));
                    return;
                }
        }

    private:
        // Textures handed out and not yet returned. They belong to the pool, and this list only
        // ties an ID back to its texture.
        std::vector<RenderTexture*> m_Held;
    };
    PooledGrabTextures s_Grabs;
}

namespace
{
    bool CurrentCameraView(Matrix4x4f& worldToCamera)
    {
        Camera* camera = GetCameraRegistry().GetCurrentCamera();
        if (camera == nullptr)
            return false;
        worldToCamera = camera->GetWorldToCameraMatrix();
        return true;
    }
}

// Hands out pointers to functions and to the static s_Grabs, which stay valid until
// RemoveCameraQueries clears them. A query added here needs its reset there.
void InstallCameraQueries()
{
    DrawUtil::SetCurrentCameraViewQuery(&CurrentCameraView);
    SetCameraPixelRectQuery(&CurrentCameraPixelRect);
    SetTempBufferCameraSizeQuery(&CurrentCameraPixelSize);
    Quarnelle::SetGrabTextureProvider(&s_Grabs);
}

void RemoveCameraQueries()
{
    DrawUtil::SetCurrentCameraViewQuery(nullptr);
    SetCameraPixelRectQuery(nullptr);
    SetTempBufferCameraSizeQuery(nullptr);
    Quarnelle::SetGrabTextureProvider(nullptr);
}

namespace
{
    // The halos of the scene, drawn by the forward loop when it reaches their queue.
    struct HaloRenderable : CameraRenderable
    {
        void RenderRenderable(const CullResults& results) override
        {
            // The view and culling mask come from the current camera, so nothing is drawn without
            // one. Of the replacement shader only its presence is passed on.
            if (Camera* camera = GetCameraRegistry().GetCurrentCamera())
                GetHaloManager().Render(camera->GetWorldToCameraMatrix(), camera->GetCullingMask(), results.replacementShader != nullptr);
        }
    };
    HaloRenderable s_Halos;
    constexpr int kHaloRenderQueue = 3000;
} // namespace

void AddHaloRenderable(CameraRegistry& registry)
{
    // Removing first keeps a single entry when the services are installed more than once;
    // otherwise the halos could be drawn twice.
    registry.RemoveRenderable(&s_Halos);
    registry.AddRenderable(&s_Halos, kHaloRenderQueue);
}

namespace
{
    // The engine's list for trails: the visible trails of a camera get their strips for its view
    // in shared chunks while it culls, so their draws find them current.
    void PrepareTrailsForCamera(BaseRenderer* const* renderers, int count, Camera* camera)
    {
        // The device is tested here because GetGfxDevice is called below; without one the trails
        // are left unprepared.
        if (camera == nullptr || count <= 0 || !IsGfxDevice())
            return;
        dynamic_array<TrailRenderer*> trails(kMemTempAlloc);
        trails.reserve(size_t(count));
        // The type test makes the static_cast valid, and null entries are skipped. Space for count
        // entries is reserved up front, so the list does not grow while it is filled.
        for (int i = 0; i < count; ++i)
            if (renderers[i] != nullptr && renderers[i]->GetRendererType() == kRendererTrail)
                trails.push_back(static_cast<TrailRenderer*>(renderers[i]));
        if (!trails.empty())
            TrailRenderer::PrepareRenderers(GetGfxDevice(), trails.data(), int(trails.size()), camera->GetWorldToCameraMatrix());
    }

    // The main surface took a new size: on-screen cameras take its shape.
    void ScreenSizeChanged() { GetCameraRegistry().NotifyScreenSizeChanged(); }

    void InstallCameraServices()
    {
        PlayerLoopServices& services = GetPlayerLoopServices();
        services.cameraPreRender = &CameraPreRenderService;
        services.renderCamerasOfDisplay = &RenderCamerasOfDisplayService;
        services.rendererSceneMaintenance = &RendererSceneMaintenance;
        services.releaseIntermediateRenderers = &EndOfFrameRenderers;
        SetSurfaceDetachHandler(&DetachSurfacesFromAllCameras);
        InstallCameraQueries();
        AddHaloRenderable(GetCameraRegistry());
        SetScreenSizeChangedListener(&ScreenSizeChanged);
        // Each renderer type has its own callback slot, found by adding the type to the base
        // index. The Contains test stops a second installation from preparing the trails twice.
        CallbackArray& trails = GetEngineCallbacks()[int(kCallbackRendererEmit) + int(kRendererTrail)];
        if (!trails.ContainsTyped(&PrepareTrailsForCamera))
            trails.RegisterTyped(&PrepareTrailsForCamera);
    }
    void Nothing() {}
    void RemoveCameraServices()
    {
        SetScreenSizeChangedListener(nullptr);
        PlayerLoopServices& services = GetPlayerLoopServices();
        // A service slot is cleared only if it still holds the function installed here, so a
        // replacement set by other code stays in place.
        if (services.cameraPreRender == &CameraPreRenderService)
            services.cameraPreRender = nullptr;
        if (services.renderCamerasOfDisplay == &RenderCamerasOfDisplayService)
            services.renderCamerasOfDisplay = nullptr;
        if (services.rendererSceneMaintenance == &RendererSceneMaintenance)
            services.rendererSceneMaintenance = nullptr;
        if (services.releaseIntermediateRenderers == &EndOfFrameRenderers)
            services.releaseIntermediateRenderers = nullptr;
        SetSurfaceDetachHandler(nullptr);
        RemoveCameraQueries();
        GetEngineCallbacks()[int(kCallbackRendererEmit) + int(kRendererTrail)].UnregisterTyped(&PrepareTrailsForCamera);
        // The registry is emptied after its services and queries are disconnected, so none of them
        // is still installed when the lists go.
        GetCameraRegistry().Destroy();
        // Renderers still alive leave the scene themselves; only the per-frame ones go here.
        GetRendererScene().ReleaseIntermediateRenderers();
    }
}

// Only registers the callbacks; the services are installed when the initialize callbacks run. The
// second stage has no work for cameras and gets an empty function.
void RegisterCameraModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&InstallCameraServices);
    callbacks.second.Register(&Nothing);
    callbacks.cleanup.Register(&RemoveCameraServices);
}

// The particle step runs first, so scene updates it leaves pending are processed in the same call.
void PrepareRenderersForRender()
{
    RunParticlesPreRenderStep();
    Renderer::ProcessPendingSceneUpdates(false);
}
