// The rebuild scheduler: components that changed queue themselves, and everything queued is
// rebuilt once per frame just before the canvases are drawn: the layout queue (parents first, three
// stages), then rectangle clipping through the clip provider roster, then the graphic queue (two
// stages). Guards refuse re-entrant changes from inside a pass; they are not locks.
//
// The passes run from the canvas will-render event (Canvas.willRenderCanvases), which the
// scheduler joins when it is first made.
#pragma once

#include "Managed/ZavelEngine.UI/Core/UICollections.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace ZavelEngine::UI
{
enum class RebuildStage : int32_t
{
    BeforeLayout = 0,
    LayoutPass = 1,
    AfterLayout = 2,
    BeforeRender = 3,
    LateBeforeRender = 4,
};

struct IRebuildable : System::Object
{
    VANTIX_INTERFACE(IRebuildable);
    VANTIX_ABSTRACT(void, Rebuild, (RebuildStage stage));
    VANTIX_ABSTRACT(Ref<Transform>, GetElementTransform, ());
    VANTIX_ABSTRACT(void, OnLayoutPassDone, ());
    VANTIX_ABSTRACT(void, OnGraphicPassDone, ());
    VANTIX_ABSTRACT(bool, IsElementDestroyed, ());
};

// An element that stands for a key rather than for itself: two elements of one class with equal
// keys are one queue entry (a layout request per root).
struct IKeyedRebuildable : IRebuildable
{
    VANTIX_INTERFACE(IKeyedRebuildable);
    VANTIX_ABSTRACT(int32_t, RebuildKey, ());
};

// What rectangle clipping needs of a clip provider.
struct IClipProvider : System::Object
{
    VANTIX_INTERFACE(IClipProvider);
    VANTIX_ABSTRACT(void, ApplyClipping, ());
};

// The enabled clip providers, run once in every rebuild pass. One instance for the process.
struct ClipperRoster : System::Object
{
    VANTIX_OBJECT(ClipperRoster);
    static Ref<ClipperRoster> GetShared();
    static void RegisterClipper(Ref<IClipProvider> provider);
    static void UnregisterClipper(Ref<IClipProvider> provider);
    void RunClipping();
    int32_t Count() const;
};

struct RebuildScheduler : System::Object
{
    VANTIX_OBJECT(RebuildScheduler);
    VANTIX_FIELD(bool, layoutPassRunning, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, graphicPassRunning, Vantix::kFieldPrivate) = false;

    static Ref<RebuildScheduler> GetShared();
    static bool TryQueueLayoutRebuild(Ref<IRebuildable> element);
    static void QueueLayoutRebuild(Ref<IRebuildable> element) { TryQueueLayoutRebuild(element); }
    static bool TryQueueGraphicRebuild(Ref<IRebuildable> element);
    static void QueueGraphicRebuild(Ref<IRebuildable> element) { TryQueueGraphicRebuild(element); }
    static void Dequeue(Ref<IRebuildable> element);
    static bool IsLayoutPassRunning();
    static bool IsGraphicPassRunning();
    // The will-render handler: the whole pass.
    static void RunPasses();

    static int32_t CountAncestors(Ref<Transform> t);
    static int32_t CompareByDepth(const Ref<IRebuildable>& a, const Ref<IRebuildable>& b);
    static bool IsValidForRebuild(Ref<IRebuildable> element);
    // Empties both queues and the clip roster, without calling any hook: test isolation.
    static void ResetForTests();
    int32_t LayoutQueueCount() const;
    int32_t GraphicQueueCount() const;

private:
    void Passes();
    void DropInvalidElements();
};
} // namespace ZavelEngine::UI

VANTIX_ENUM(ZavelEngine::UI::RebuildStage, "ZavelEngine.UI.dll", "ZavelEngine.UI", "RebuildStage", BeforeLayout, LayoutPass, AfterLayout,
            BeforeRender, LateBeforeRender);
