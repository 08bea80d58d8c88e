// The canvas manager: the sorting canvases in manager order and, per canvas, the renderers whose
// state changed. Its six player-loop hooks lay out screen-space canvases, place camera-mode ones,
// tell scripts canvases are about to render, bring each canvas's batches up to date, hand camera
// and world canvases to the cameras as per-frame renderers and draw overlay canvases over each
// display. One instance, made at start-up by the canvas module; main thread only.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

class Camera;

namespace UI
{
class Canvas;
class CanvasRenderer;

class CanvasManager
{
public:
    CanvasManager() = default;
    CanvasManager(const CanvasManager&) = delete;
    CanvasManager& operator=(const CanvasManager&) = delete;
    // Renderers still listed forget the list: a later manager must be able to take them.
    ~CanvasManager();
    void AddCanvas(Canvas* canvas);
    void RemoveCanvas(Canvas* canvas);
    void SortCanvases();
    int GetRenderOrder(const Canvas* canvas) const;
    void MarkAllForRecollect();
    void AddDirtyRenderer(Canvas* canvas, CanvasRenderer* renderer);
    void RemoveDirtyRenderer(Canvas* canvas, CanvasRenderer* renderer);
    void RemoveCanvasEntry(Canvas* canvas);
    // Drops the renderer from the changed list it is in (a renderer going away).
    void ForgetRenderer(CanvasRenderer* renderer);
    void SyncDirtyRenderers(Canvas* canvas);

    // The frame passes.
    void UpdateCanvasRectTransforms();
    void UpdateCameraPlacements();
    void UpdateCanvases();
    void EmitWorldCanvases();
    void EmitCameraCanvases();
    void EmitCanvasesForCamera(Camera& camera);
    void RenderOverlays(int display);

    const std::vector<Canvas*>& GetCanvases() const { return m_Canvases; }
    size_t GetDirtyRendererCount(Canvas* canvas) const;

private:
    std::vector<Canvas*> m_Canvases;
    // Per canvas, its changed renderers in the order they changed; each renderer knows its place
    // (it is in one list at most), so adding and removing are constant time.
    std::map<Canvas*, std::vector<CanvasRenderer*>> m_DirtyRenderers;
    // The storage of the last synced list, given to the next one.
    std::vector<CanvasRenderer*> m_SpareDirtyList;
};

// Null before InitializeCanvasManager and after CleanupCanvasManager.
CanvasManager* GetCanvasManager();
void InitializeCanvasManager();
void CleanupCanvasManager();

// True when a runs before b in the manager's list.
bool RootCanvasLess(Canvas* a, Canvas* b);
// Order of nested canvases within their parent.
bool NestedCanvasLess(Canvas* a, Canvas* b);

// Screen size in pixels of the current display; tests may fix it (w or h < 0 restores).
void GetCanvasScreenSize(int& width, int& height);
void SetCanvasScreenSizeForTests(int width, int height);

// "SendWillRenderCanvases" of ZavelEngine.Canvas, invoked at the start of the canvas update.
// The managed runtime answers it by name; a test may replace the call (null restores).
typedef void (*WillRenderCanvasesFunction)();
void SetWillRenderCanvasesForTests(WillRenderCanvasesFunction f);

// "zavel_GUIZTestMode": 4 (less or equal) while canvases go to cameras, 8 (always) for overlays.
void SetGUIZTestMode(float mode);

} // namespace UI
