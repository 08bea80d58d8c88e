// The registry of enabled cameras: on-screen cameras (no target texture) and off-screen cameras,
// each list in ascending depth (equal depths keep the order of addition), kept as instance ids so
// a destroyed camera is simply skipped. Cameras added or removed while the registry renders wait
// in pending lists until the render ends. It also holds the renderables drawn at a render-queue
// position (halos) and the after-render script hooks. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Runtime/Objects/BaseObject.h"

class Camera;
class RenderTexture;
struct CullResults;
struct RenderSurfaceBase;

// Something drawn by the forward loop when it reaches the renderable's queue.
class CameraRenderable
{
public:
    virtual ~CameraRenderable() {}
    virtual void RenderRenderable(const CullResults& results) = 0;
};

class CameraRegistry
{
public:
    void AddCamera(Camera& camera);
    void RemoveCamera(Camera& camera);
    bool Contains(const Camera& camera) const;
    void ApplyPendingChanges();

    void RenderOffscreenCameras();
    // The frame's step before the displays: the off-screen cameras render (their textures are
    // then ready for the displays' cameras).
    void PreRender() { RenderOffscreenCameras(); }
    void RenderCamerasOfDisplay(int displayIndex);
    // Deletes the per-frame renderers of the scene and of every camera.
    void ClearPerFrameRenderers();

    Camera* GetCurrentCamera() const;
    void SetCurrentCamera(Camera* camera);
    bool IsRendering() const { return m_Rendering; }

    const std::vector<InstanceID>& GetOnscreenCameras() const { return m_Onscreen; }
    const std::vector<InstanceID>& GetOffscreenCameras() const { return m_Offscreen; }
    // On-screen then off-screen cameras that still resolve.
    std::vector<Camera*> GetAllCameras() const;
    size_t GetCount() const { return m_Onscreen.size() + m_Offscreen.size(); }

    void AddRenderable(CameraRenderable* renderable, int queue);
    void RemoveRenderable(CameraRenderable* renderable);
    const std::multimap<int, CameraRenderable*>& GetRenderables() const { return m_Renderables; }

    // After-render hooks (scripts' render-object calls), called after each camera renders.
    typedef void (*RenderObjectCallback)(Camera& camera);
    void SetRenderObjectCallback(RenderObjectCallback callback) { m_RenderObjectCallback = callback; }
    void InvokeRenderObjectScripts(Camera& camera);
    // Pre-render hook (scripts' camera event), called as each camera starts to render, unless a
    // stand-alone render with a replacement shader asked for no callbacks.
    void SetPreRenderCallback(RenderObjectCallback callback) { m_PreRenderCallback = callback; }
    void InvokePreRenderScripts(Camera& camera)
    {
        if (m_PreRenderCallback != nullptr)
            m_PreRenderCallback(camera);
    }
    // Post-render hook (scripts' camera event), called after each camera renders, also under a
    // replacement shader (which skips the render-object calls).
    void SetPostRenderCallback(RenderObjectCallback callback) { m_PostRenderCallback = callback; }
    void InvokePostRenderScripts(Camera& camera)
    {
        if (m_PostRenderCallback != nullptr)
            m_PostRenderCallback(camera);
    }
    // Before-cull hook (scripts' camera events), called before each camera culls.
    void SetPreCullCallback(RenderObjectCallback callback) { m_PreCullCallback = callback; }
    void InvokePreCullScripts(Camera& camera)
    {
        if (m_PreCullCallback != nullptr)
            m_PreCullCallback(camera);
    }

    // Every on-screen camera re-derives its aspect from the new screen size.
    void NotifyScreenSizeChanged();
    // Cameras drawing into a released texture or surface let go of it.
    void ReleaseRenderTextureTargets(RenderSurfaceBase* surface, RenderTexture* texture);
    void Destroy();

private:
    InstanceID m_Current = 0;
    std::vector<InstanceID> m_Onscreen;
    std::vector<InstanceID> m_Offscreen;
    std::vector<InstanceID> m_PendingAdd;
    std::vector<InstanceID> m_PendingRemove;
    bool m_Rendering = false;
    std::multimap<int, CameraRenderable*> m_Renderables;
    RenderObjectCallback m_RenderObjectCallback = nullptr;
    RenderObjectCallback m_PreCullCallback = nullptr;
    RenderObjectCallback m_PostRenderCallback = nullptr;
    RenderObjectCallback m_PreRenderCallback = nullptr;
};

// The scene's halos, drawn at render queue 3000 (installed with the camera module; once only).
void AddHaloRenderable(CameraRegistry& registry);
CameraRegistry& GetCameraRegistry();
// Before a render outside the frame's camera pass (stand-alone and cube-map renders): the particle
// module's pre-render step (no particle job runs meanwhile), then renderers enabled or changed
// since the last frame join the scene.
void PrepareRenderersForRender();
// Every camera drawing into the colour or the depth surface goes back to the back buffer.
void DetachSurfacesFromAllCameras(RenderSurfaceBase* color, RenderSurfaceBase* depth);
// The current camera's pixel rectangle and size for blits and temporary textures, and pooled
// textures for grab passes; installed with the camera module (tests that render without the
// module call them too).
void InstallCameraQueries();
void RemoveCameraQueries();
