// [SECTION] Manager list and dirty sets
// [SECTION] Frame passes
// [SECTION] Start-up, hooks and shutdown
#include "Runtime/UICanvas/CanvasManager.h"

#include <algorithm>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/PluginInterfaceRegistry.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/Scripting/CommonClassCallbacks.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/UICanvas/Canvas.h"
#include "Runtime/UICanvas/CanvasGroup.h"
#include "Runtime/UICanvas/CanvasRenderer.h"

namespace UI
{
namespace
{
// The one instance, owned here. The hooks further down are plain functions without a user pointer,
// so this variable is their only way to the manager, and each tests it for null before use.
CanvasManager* s_Manager = nullptr;
int s_TestWidth = -1, s_TestHeight = -1;
WillRenderCanvasesFunction s_WillRenderOverride = nullptr;
} // namespace

CanvasManager* GetCanvasManager() { return s_Manager; }

// [SECTION] Manager list and dirty sets

bool RootCanvasLess(Canvas* a, Canvas* b)
{
    const int ma = a->GetRenderMode(), mb = b->GetRenderMode();
    // Canvases of different modes are never less than each other, whichever way round they are
    // asked. SortCanvases swaps neighbours only, so a canvas cannot pass one of another mode:
    // overlay 5, world, overlay 1 stays as it is.
    if (ma != mb)
        return false;
    // The farther plane runs first: a canvas at distance 100 comes before one at 50.
    if (ma == kRenderModeScreenSpaceCamera)
        return a->GetPlaneDistance() > b->GetPlaneDistance();
    if (ma == kRenderModeWorldSpace)
        return false;
    return a->GetSortingCanvas()->GetSortingOrder() < b->GetSortingCanvas()->GetSortingOrder();
}

bool NestedCanvasLess(Canvas* a, Canvas* b)
{
    // The keys are tried in turn: the cached sorting layer (left out when a is an overlay canvas),
    // the sorting order, then the nested order.
    if (a->GetRenderMode() != kRenderModeScreenSpaceOverlay && a->GetCachedSortingLayerValue() != b->GetCachedSortingLayerValue())
        return a->GetCachedSortingLayerValue() < b->GetCachedSortingLayerValue();
    const int16_t oa = a->GetSortingCanvas()->GetSortingOrder(), ob = b->GetSortingCanvas()->GetSortingOrder();
    if (oa != ob)
        return oa < ob;
    // A nested order of -1 sorts after every other value: of 2 and -1 the 2 runs first, and two
    // canvases with -1 compare as equal.
    if (a->GetNestedOrder() == -1.0f)
        return false;
    return b->GetNestedOrder() == -1.0f || a->GetNestedOrder() < b->GetNestedOrder();
}

void CanvasManager::AddCanvas(Canvas* canvas)
{
    if (canvas == nullptr)
        return;
    // Only an overlay canvas is placed by its order on arrival; the other modes are appended.
    if (canvas->GetRenderMode() != kRenderModeScreenSpaceOverlay)
    {
        m_Canvases.push_back(canvas);
        return;
    }
    const int16_t order = canvas->GetSortingCanvas()->GetSortingOrder();
    // Stops at the first greater order, so a newcomer goes behind those equal to it: adding order
    // 2 to 0, 2, 2, 5 inserts it just before the 5. When none is greater, the search yields the
    // end and the insertion appends.
    auto at = std::find_if(m_Canvases.begin(), m_Canvases.end(), [order](Canvas* c) { return c->GetSortingCanvas()->GetSortingOrder() > order; });
    m_Canvases.insert(at, canvas);
}

void CanvasManager::RemoveCanvas(Canvas* canvas)
{
    auto it = std::find(m_Canvases.begin(), m_Canvases.end(), canvas);
    if (it != m_Canvases.end())
        m_Canvases.erase(it);
    // Done even when the canvas was not in m_Canvases, because AddDirtyRenderer makes entries for
    // canvases without asking whether they are listed. An entry left behind would keep a dead
    // canvas as its key.
    RemoveCanvasEntry(canvas);
}

// An insertion sort by neighbour swaps. Camera-mode canvases at plane distances 50, 100, 75 become
// 100, 50, 75 after the first round and 100, 75, 50 after the second.
void CanvasManager::SortCanvases()
{
    // The comparison is not a strict weak order across modes: a stable insertion keeps equal
    // elements in place where the standard sort may not terminate cleanly on such input.
    for (size_t i = 1; i < m_Canvases.size(); ++i)
        for (size_t j = i; j > 0 && RootCanvasLess(m_Canvases[j], m_Canvases[j - 1]); --j)
            std::swap(m_Canvases[j], m_Canvases[j - 1]);
}

int CanvasManager::GetRenderOrder(const Canvas* canvas) const
{
    // For a canvas that is not listed the result is the size of the list, one past the last valid
    // position, not a negative number.
    auto it = std::find(m_Canvases.begin(), m_Canvases.end(), canvas);
    return int(it - m_Canvases.begin());
}

namespace
{
// The manager's list does not hold nested canvases, so they are reached through their parents, to
// any depth. Each canvas has an instruction list of its own and must be flagged separately.
void MarkRecollectRecursive(Canvas* canvas)
{
    canvas->GetInstructionList().dirtyFlags |= kCanvasRecollect;
    for (Canvas* nested : canvas->GetNestedCanvases())
        MarkRecollectRecursive(nested);
}
} // namespace

void CanvasManager::MarkAllForRecollect()
{
    for (Canvas* c : m_Canvases)
        MarkRecollectRecursive(c);
}

CanvasManager::~CanvasManager()
{
    for (auto& entry : m_DirtyRenderers)
        for (CanvasRenderer* r : entry.second)
            r->m_DirtyCanvas = nullptr;
}

void CanvasManager::AddDirtyRenderer(Canvas* canvas, CanvasRenderer* renderer)
{
    // A refused renderer loses nothing: MarkDirty has stored the bits before it calls here, and as
    // m_DirtyCanvas stays null a later MarkDirty tries again.
    if (canvas == nullptr || canvas->GetGameObjectPtr() == nullptr || !canvas->GetGameObjectPtr()->IsActiveInHierarchy())
        return;
    if (renderer->m_DirtyCanvas == canvas)
        return;
    if (renderer->m_DirtyCanvas != nullptr)
        RemoveDirtyRenderer(renderer->m_DirtyCanvas, renderer);
    std::vector<CanvasRenderer*>& list = m_DirtyRenderers[canvas];
    renderer->m_DirtyCanvas = canvas;
    // The slot is read before the push, so it is the position the renderer is about to take: the
    // third one gets 2.
    renderer->m_DirtyIndex = list.size();
    list.push_back(renderer);
}

void CanvasManager::RemoveDirtyRenderer(Canvas* canvas, CanvasRenderer* renderer)
{
    if (canvas == nullptr || renderer->m_DirtyCanvas != canvas)
        return;
    // Cleared before the look-up, so the renderer counts as unlisted on every path below and
    // MarkDirty can add it again.
    renderer->m_DirtyCanvas = nullptr;
    auto it = m_DirtyRenderers.find(canvas);
    if (it == m_DirtyRenderers.end())
        return;
    std::vector<CanvasRenderer*>& list = it->second;
    const size_t at = renderer->m_DirtyIndex;
    // Removal trusts the stored slot only if this renderer really stands there; otherwise the swap
    // below would throw out another one.
    if (at >= list.size() || list[at] != renderer)
        return;
    // The last one moves into the gap.
    list[at] = list.back();
    // Removing B from A, B, C, D leaves A, D, C, and D must learn its new slot 1 or its own
    // removal would fail the check above. When the renderer is itself the last, it is copied onto
    // itself and popped.
    list[at]->m_DirtyIndex = at;
    list.pop_back();
}

void CanvasManager::RemoveCanvasEntry(Canvas* canvas)
{
    if (canvas == nullptr)
        return;
    auto it = m_DirtyRenderers.find(canvas);
    if (it == m_DirtyRenderers.end())
        return;
    // The renderers outlive the entry. With m_DirtyCanvas still set, MarkDirty would return early
    // and they could not join a set again. Their dirty bits are left alone.
    for (CanvasRenderer* r : it->second)
        r->m_DirtyCanvas = nullptr;
    m_DirtyRenderers.erase(it);
}

void CanvasManager::ForgetRenderer(CanvasRenderer* renderer) { RemoveDirtyRenderer(renderer->m_DirtyCanvas, renderer); }

void CanvasManager::SyncDirtyRenderers(Canvas* canvas)
{
    if (canvas == nullptr)
        return;
    auto it = m_DirtyRenderers.find(canvas);
    if (it == m_DirtyRenderers.end())
        return;
    // A sync may not change the list (setters run only from scripts), but take it out first so
    // that nothing can invalidate the walk; a renderer changed during it joins the next one.
    std::vector<CanvasRenderer*> renderers;
    // The local vector takes the waiting renderers, and the map's entry gets the spare storage,
    // which is empty but keeps its capacity.
    renderers.swap(it->second);
    it->second.swap(m_SpareDirtyList);
    // All of them are released before the first sync runs, in a loop of its own. A renderer marked
    // dirty during the walk then enters the map's fresh list instead of being taken for one still
    // waiting.
    for (CanvasRenderer* r : renderers)
        r->m_DirtyCanvas = nullptr;
    for (CanvasRenderer* r : renderers)
        r->SyncToCanvas();
    // Clearing keeps the capacity, so handing this vector over as the spare saves the next sync's
    // list from growing from nothing.
    renderers.clear();
    m_SpareDirtyList.swap(renderers);
}

size_t CanvasManager::GetDirtyRendererCount(Canvas* canvas) const
{
    auto it = m_DirtyRenderers.find(canvas);
    return it != m_DirtyRenderers.end() ? it->second.size() : 0;
}

// [SECTION] Frame passes

void GetCanvasScreenSize(int& width, int& height)
{
    if (s_TestWidth >= 0 && s_TestHeight >= 0)
    {
        width = s_TestWidth;
        height = s_TestHeight;
        return;
    }
    ScreenManager* screen = GetScreenManagerPtr();
    // Without a screen manager the size is 0 by 0, so callers must be ready for zero before they
    // divide by it.
    width = screen != nullptr ? screen->GetWidth() : 0;
    height = screen != nullptr ? screen->GetHeight() : 0;
}

void SetCanvasScreenSizeForTests(int width, int height)
{
    s_TestWidth = width;
    s_TestHeight = height;
}

void SetWillRenderCanvasesForTests(WillRenderCanvasesFunction f) { s_WillRenderOverride = f; }

void SetGUIZTestMode(float mode)
{
    // Property ids live in the name registry; without one there is nothing to look up and the call
    // does nothing.
    if (!FastPropertyName::RegistryExists())
        return;
    // Set several times a frame: the id is looked up by name once per name registry and thread.
    thread_local FastPropertyName id;
    thread_local uint32_t generation = 0;
    // An id belongs to the registry that issued it. A rebuilt registry has another generation,
    // which forces a new look-up even though the old id still looks valid.
    if (!id.IsValid() || generation != FastPropertyName::RegistryGeneration())
    {
        id = ShaderPropertyID("zavel_GUIZTestMode");
        generation = FastPropertyName::RegistryGeneration();
    }
    Shaders::GetDefaultPassContext().properties.SetFloat(id, false, mode);
}

namespace
{
struct UIScriptingMethods
{
    ScriptingMethod sendWillRenderCanvases = nullptr;
};
void FillUIScriptingMethods(UIScriptingMethods& m)
{
    m.sendWillRenderCanvases = Scripting::GetMethodOrLog("ZavelEngine.dll", "ZavelEngine", "Canvas", "SendWillRenderCanvases");
}

// Looked up once, again whenever the scripting classes are rebuilt.
const UIScriptingMethods& GetUIScriptingMethods() { return Scripting::GetModuleClassTable<UIScriptingMethods, &FillUIScriptingMethods>(); }

void SendWillRenderCanvases()
{
    if (s_WillRenderOverride != nullptr)
    {
        s_WillRenderOverride();
        return;
    }
    const UIScriptingMethods& methods = GetUIScriptingMethods();
    // A missing managed method only skips the script callback; the canvas update that called this
    // goes on.
    if (methods.sendWillRenderCanvases == nullptr)
        return;
    ScriptingInvocation invocation(methods.sendWillRenderCanvases);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception); // a managed exception is logged there
}

// The passes walk a copy: a script or a layout change may add or remove canvases meanwhile.
std::vector<Canvas*> Snapshot(const std::vector<Canvas*>& list) { return list; }

// Compares pointers without following them, so it may be asked about a canvas that was destroyed
// after the snapshot was taken.
bool IsListed(const std::vector<Canvas*>& list, Canvas* c) { return std::find(list.begin(), list.end(), c) != list.end(); }
} // namespace

void CanvasManager::UpdateCanvasRectTransforms()
{
    for (Canvas* c : Snapshot(m_Canvases))
        if (IsListed(m_Canvases, c))
            c->UpdateCanvasRectTransform(false);
}

void CanvasManager::UpdateCameraPlacements()
{
    // The order of the conditions matters: the list test must pass before GetRenderMode is called,
    // as an earlier step of the walk may have removed this canvas.
    for (Canvas* c : Snapshot(m_Canvases))
        if (IsListed(m_Canvases, c) && c->GetRenderMode() == kRenderModeScreenSpaceCamera)
            c->UpdateCameraPlacement();
}

void CanvasManager::UpdateCanvases()
{
    // Scripts run before the snapshot is taken, so a canvas they add is batched in this same
    // update, and the renderer changes they make are already waiting.
    SendWillRenderCanvases();
    for (Canvas* c : Snapshot(m_Canvases))
        if (IsListed(m_Canvases, c))
            c->UpdateBatches(false);
}

void CanvasManager::EmitWorldCanvases()
{
    SetGUIZTestMode(4.0f);
    // The canvases of a pass are handed one counter in turn, which starts at 0 for every pass.
    // World canvases are given no camera here, while EmitCameraCanvases passes each canvas its
    // own.
    uint16_t counter = 0;
    for (Canvas* c : Snapshot(m_Canvases))
        if (c->GetRenderMode() == kRenderModeWorldSpace)
            c->EmitToCamera(nullptr, counter, false);
}

void CanvasManager::EmitCameraCanvases()
{
    SetGUIZTestMode(4.0f);
    uint16_t counter = 0;
    for (Canvas* c : Snapshot(m_Canvases))
        if (c->GetRenderMode() == kRenderModeScreenSpaceCamera)
            c->EmitToCamera(c->GetCamera(), counter, false);
}

// The single-camera form of the two passes above. World canvases go to the given camera,
// camera-mode ones only if it is theirs, and both kinds share one counter in manager order.
void CanvasManager::EmitCanvasesForCamera(Camera& camera)
{
    SetGUIZTestMode(4.0f);
    uint16_t counter = 0;
    for (Canvas* c : Snapshot(m_Canvases))
    {
        const int mode = c->GetRenderMode();
        if (mode == kRenderModeWorldSpace || (mode == kRenderModeScreenSpaceCamera && c->GetCamera() == &camera))
            c->EmitToCamera(&camera, counter, true);
    }
}

void CanvasManager::RenderOverlays(int display)
{
    int w = 0, h = 0;
    GetCanvasScreenSize(w, h);
    // Only the device state depends on a device; the canvases are walked either way.
    if (IsGfxDevice())
    {
        GfxDevice& device = GetGfxDevice();
        device.SetViewport(RectInt{0, 0, w, h});
        const float fw = float(w), fh = float(h);
        float* v = device.GetBuiltinParamValues().vectors[kShaderVecScreenParams];
        v[0] = fw;
        v[1] = fh;
        // The last two components hold 1 + 1/size: a width of 1920 gives about 1.00052. A size of
        // 0 gives 1 instead of a division by zero.
        v[2] = fw > 0.0f ? 1.0f + 1.0f / fw : 1.0f;
        v[3] = fh > 0.0f ? 1.0f + 1.0f / fh : 1.0f;
    }
    SetGUIZTestMode(8.0f);
    for (Canvas* c : Snapshot(m_Canvases))
        if (c->GetTargetDisplay() == display && c->GetRenderMode() == kRenderModeScreenSpaceOverlay)
            c->RenderOverlay();
}

void Canvas::ReleaseAllBatchData()
{
    // Searches all canvas objects instead of the manager's list, so nested canvases release their
    // buffers too, and it works without a manager.
    dynamic_array<Object*> canvases(kMemTempAlloc);
    Object::FindAllObjectsOfClass(Canvas::kClassID, canvases, false);
    for (Object* o : canvases)
        static_cast<Canvas*>(o)->ReleaseBatchData();
}

// [SECTION] Start-up, hooks and shutdown

namespace
{
void LayoutHook()
{
    if (s_Manager != nullptr)
        s_Manager->UpdateCanvasRectTransforms();
}
void PlacementHook()
{
    if (s_Manager != nullptr)
        s_Manager->UpdateCameraPlacements();
}
void UpdateHook()
{
    if (s_Manager != nullptr)
        s_Manager->UpdateCanvases();
}
void WorldHook()
{
    if (s_Manager != nullptr)
        s_Manager->EmitWorldCanvases();
}
void CameraHook()
{
    if (s_Manager != nullptr)
        s_Manager->EmitCameraCanvases();
}
void OverlayHook(int display)
{
    if (s_Manager != nullptr)
        s_Manager->RenderOverlays(display);
}
// A camera rendered on its own (the engine's list for stand-alone renders): canvases are placed and
// updated, then the ones it draws are handed to it.
void StandaloneCameraHook(Camera* camera)
{
    if (s_Manager == nullptr || camera == nullptr)
        return;
    // Emission comes last, so that the camera receives batches which already hold this update's
    // changes.
    s_Manager->UpdateCameraPlacements();
    s_Manager->UpdateCanvases();
    s_Manager->EmitCanvasesForCamera(*camera);
}
// The device is going: canvas buffers are deleted through it while it lives.
void DeviceEvent(int eventType, int)
{
    if (eventType == kGfxDeviceEventShutdown || eventType == kGfxDeviceEventBeforeReset)
        Canvas::ReleaseAllBatchData();
}
PluginGraphicsInterface* GraphicsInterface()
{
    // Null when the interface registry or the graphics interface in it is missing; start-up and
    // clean-up then leave the device callback out.
    PluginInterfaces* interfaces = GetPluginInterfaces();
    return interfaces != nullptr ? static_cast<PluginGraphicsInterface*>(interfaces->GetInterface(kPluginGraphicsInterfaceGUID)) : nullptr;
}
} // namespace

void InitializeCanvasManager()
{
    // May run again: an existing manager is kept, the loop slots are simply overwritten, and the
    // callbacks below are guarded against a second registration.
    if (s_Manager == nullptr)
        s_Manager = new (ZAVEL_MALLOC_ALIGNED(kMemRenderer, sizeof(CanvasManager), 16)) CanvasManager();
    PlayerLoopCallbacks& loop = GetPlayerLoopCallbacks();
    loop.Set(kLoopCanvasUpdate, &LayoutHook);
    loop.Set(kLoopCanvasUpdateMode1, &PlacementHook);
    loop.Set(kLoopCanvasWillRender, &UpdateHook);
    loop.Set(kLoopCanvasPreRenderMode2, &WorldHook);
    loop.Set(kLoopCanvasPreRenderMode1, &CameraHook);
    loop.SetDisplay(kLoopCanvasDrawOverlay, &OverlayHook);
    CallbackArray& render = GetEngineCallbacks()[kCallbackRendering];
    if (!render.ContainsTyped(&StandaloneCameraHook))
        render.RegisterTyped(&StandaloneCameraHook);
    if (PluginGraphicsInterface* graphics = GraphicsInterface())
    {
        // Taken out before it is put in, so that a repeated start leaves one registration and the
        // event is handled once.
        graphics->UnregisterDeviceEventCallback(&DeviceEvent);
        graphics->RegisterDeviceEventCallback(&DeviceEvent);
    }
}

void CleanupCanvasManager()
{
    // Every way into the manager is closed before the manager itself is destroyed.
    PlayerLoopCallbacks& loop = GetPlayerLoopCallbacks();
    loop.Set(kLoopCanvasUpdate, nullptr);
    loop.Set(kLoopCanvasUpdateMode1, nullptr);
    loop.Set(kLoopCanvasWillRender, nullptr);
    loop.Set(kLoopCanvasPreRenderMode2, nullptr);
    loop.Set(kLoopCanvasPreRenderMode1, nullptr);
    loop.SetDisplay(kLoopCanvasDrawOverlay, nullptr);
    GetEngineCallbacks()[kCallbackRendering].UnregisterTyped(&StandaloneCameraHook);
    if (PluginGraphicsInterface* graphics = GraphicsInterface())
        graphics->UnregisterDeviceEventCallback(&DeviceEvent);
    if (s_Manager != nullptr)
    {
        // The object was built by placement new in memory from the kMemRenderer label, so its
        // destructor is called by hand and the memory goes back under the same label. The
        // destructor needs the listed renderers to be alive still, as it writes to them.
        s_Manager->~CanvasManager();
        ZAVEL_FREE(kMemRenderer, s_Manager);
        s_Manager = nullptr;
    }
}
} // namespace UI

// The canvas classes in the engine's start-up list. The canvas class's start-up callback makes the
// manager and fills the player-loop hooks.
void QueueUICanvasClassRegistrations()
{
    using namespace UI;
    ClassRegistry::QueueRegistration(CanvasRenderer::kClassID, &CanvasRenderer::RegisterClass, &CanvasRenderer::InitializeClass, nullptr, nullptr);
    // The only class of the three to bring a clean-up callback as well.
    ClassRegistry::QueueRegistration(Canvas::kClassID, &Canvas::RegisterClass, &Canvas::InitializeClass, nullptr, &Canvas::CleanupClass);
    ClassRegistry::QueueRegistration(CanvasGroup::kClassID, &CanvasGroup::RegisterClass, &CanvasGroup::InitializeClass, nullptr, nullptr);
}

namespace
{
// The canvas module starts with the canvas class (its start-up callback); its entries in the
// module lists do nothing, as every module takes one in each.
void UICanvasModuleStep() {}
} // namespace

void RegisterUICanvasModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&UICanvasModuleStep);
    callbacks.second.Register(&UICanvasModuleStep);
    callbacks.cleanup.Register(&UICanvasModuleStep);
}
