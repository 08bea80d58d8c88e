/*
 * Collects UI elements that need a layout or graphic rebuild and serves them in one run when the
 * canvases are about to render. A run drops destroyed elements, takes the layout queue through its
 * stages with parents first, applies rectangle clipping, then takes the graphic queue through its
 * own stages. The queues and the clip provider list live in static storage, while the shared
 * scheduler holds the two flags that guard the queues during a pass. The first request for the
 * shared scheduler also hooks the run to the canvas event, so the queueing calls go through it.
 */
#include "Managed/ZavelEngine.UI/Rebuild/RebuildScheduler.h"

#include <string>

#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
namespace
{
// Keyed elements of one class with one key are one entry; any other element is itself.
bool SameRebuildEntry(const Ref<IRebuildable>& a, const Ref<IRebuildable>& b)
{
    if (a.Get() == b.Get())
        return true;
    if (a.Get() == nullptr || b.Get() == nullptr)
        return false;
    Ref<IKeyedRebuildable> ka = a.TryAs<IKeyedRebuildable>(), kb = b.TryAs<IKeyedRebuildable>();
    if (ka.Get() == nullptr || kb.Get() == nullptr)
        return false;
    // Two elements of one class with key 7 count as one entry; the same key on another class stays
    // separate.
    return reinterpret_cast<RtObject*>(a.Get())->klass == reinterpret_cast<RtObject*>(b.Get())->klass && ka->RebuildKey() == kb->RebuildKey();
}
int32_t RebuildEntryHash(const Ref<IRebuildable>& a)
{
    // Entries that compare equal must hash alike, so a keyed element hashes by its key alone.
    // Elements of different classes may then collide, and SameRebuildEntry tells them apart.
    if (Ref<IKeyedRebuildable> k = a.TryAs<IKeyedRebuildable>(); k.Get() != nullptr)
        return k->RebuildKey();
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(a.Get()) >> 4);
}

// The scheduler's and the roster's lists: static storage, scanned by the collector; main thread.
IndexedList<IRebuildable>& LayoutQueue()
{
    static IndexedList<IRebuildable> s_Queue(&SameRebuildEntry, &RebuildEntryHash);
    return s_Queue;
}
IndexedList<IRebuildable>& GraphicQueue()
{
    static IndexedList<IRebuildable> s_Queue(&SameRebuildEntry, &RebuildEntryHash);
    return s_Queue;
}
IndexedList<IClipProvider>& ClipProviders()
{
    static IndexedList<IClipProvider> s_Providers;
    return s_Providers;
}

std::string ElementName(const Ref<IRebuildable>& e)
{
    // Engine objects give their own name, other elements their class name. The element is
    // dereferenced, so callers rule out null first.
    if (Ref<Object> o = e.TryAs<Object>(); o.Get() != nullptr)
        return ObjectName(o);
    return reinterpret_cast<RtObject*>(e.Get())->klass->name;
}

Ref<Object> LogContext(const Ref<IRebuildable>& e)
{
    Ref<Transform> t = e->GetElementTransform();
    return Ref<Object>(t.Get());
}

void RunStage(IndexedList<IRebuildable>& queue, RebuildStage stage)
{
    // The count is read again at each step because layout requests are still accepted during the
    // layout pass. Dequeue refuses to remove from a queue whose pass is running, which keeps the
    // indexes steady.
    for (int32_t i = 0; i < queue.GetCount(); ++i)
    {
        Ref<IRebuildable> e = queue.GetItem(i);
        // A managed exception from one element is logged and the loop moves on. The element stays
        // queued, so it still gets the later stages and the done hook.
        try
        {
            if (RebuildScheduler::IsValidForRebuild(e))
                e->Rebuild(stage);
        }
        catch (const ManagedException& ex)
        {
            Ref<Object> context;
            // Asking a failed element for its transform can raise as well. The context then stays
            // null and the first exception is still logged.
            try
            {
                context = LogContext(queue.GetItem(i));
            }
            catch (const ManagedException&)
            {
            }
            Debug::LogException(Ref<System::Exception>(ex.Object()), Ref<System::Object>(context.Get()));
        }
    }
}
} // namespace

// ---- clip provider roster ---------------------------------------------------------------------

Ref<ClipperRoster> ClipperRoster::GetShared()
{
    static Ref<ClipperRoster> s_Shared = New<ClipperRoster>();
    return s_Shared;
}

void ClipperRoster::RegisterClipper(Ref<IClipProvider> provider)
{
    GetShared();
    if (provider.Get() == nullptr)
        return;
    // Registering the same provider twice leaves one entry. Null is ignored here, whereas the
    // scheduler's queueing calls raise on it.
    ClipProviders().AddUnique(provider);
}

void ClipperRoster::UnregisterClipper(Ref<IClipProvider> provider)
{
    GetShared();
    if (provider.Get() != nullptr)
        ClipProviders().Remove(provider);
}

void ClipperRoster::RunClipping()
{
    for (int32_t i = 0; i < ClipProviders().GetCount(); ++i)
        ClipProviders().GetItem(i)->ApplyClipping();
}

int32_t ClipperRoster::Count() const { return ClipProviders().GetCount(); }

// ---- scheduler --------------------------------------------------------------------------------

Ref<RebuildScheduler> RebuildScheduler::GetShared()
{
    // The initializer of a local static runs once, so the handler is attached a single time
    // however often this is called.
    static Ref<RebuildScheduler> s_Shared = [] {
        Ref<RebuildScheduler> made = New<RebuildScheduler>();
        // The passes run when the canvases are about to render.
        Vantix::AddHandler(ZavelEngine::Canvas::willRenderCanvases,
                           System::Delegate<void()>::From([] { RunPasses(); }));
        return made;
    }();
    return s_Shared;
}

bool RebuildScheduler::TryQueueLayoutRebuild(Ref<IRebuildable> element)
{
    GetShared();
    // A null entry would only be dropped at the next run: refuse it where the fault is.
    if (element.Get() == nullptr)
        ThrowArgumentNull("element");
    // Unlike the graphic queue, this one has no check for a running pass: a layout rebuild may
    // request further layout rebuilds.
    return LayoutQueue().AddUnique(element);
}

bool RebuildScheduler::TryQueueGraphicRebuild(Ref<IRebuildable> element)
{
    Ref<RebuildScheduler> s = GetShared();
    if (element.Get() == nullptr)
        ThrowArgumentNull("element");
    // Only the graphic pass itself blocks new entries. Requests made during the layout stages or
    // clipping are accepted and served later in the same run.
    if (s->graphicPassRunning)
    {
        Debug::LogError(Str(("Trying to add " + ElementName(element) + " for graphic rebuild while we are already inside a graphic rebuild loop. This is not supported.").c_str()));
        return false;
    }
    return GraphicQueue().AddUnique(element);
}

void RebuildScheduler::Dequeue(Ref<IRebuildable> element)
{
    Ref<RebuildScheduler> s = GetShared();
    if (element.Get() == nullptr)
        ThrowArgumentNull("element");
    // The two queues are guarded separately: during the layout pass the layout removal is refused
    // with an error, yet the graphic removal below still goes through. Each hook runs with its
    // removal, even if the element was not queued.
    if (s->layoutPassRunning)
        Debug::LogError(Str(("Trying to remove " + ElementName(element) + " from rebuild list while we are already inside a rebuild loop. This is not supported.").c_str()));
    else
    {
        // Removed before the hook: a keyed element may forget its key in the hook.
        LayoutQueue().Remove(element);
        element->OnLayoutPassDone();
    }
    if (s->graphicPassRunning)
        Debug::LogError(Str(("Trying to remove " + ElementName(element) + " from rebuild list while we are already inside a rebuild loop. This is not supported.").c_str()));
    else
    {
        GraphicQueue().Remove(element);
        element->OnGraphicPassDone();
    }
}

bool RebuildScheduler::IsLayoutPassRunning() { return GetShared()->layoutPassRunning; }
bool RebuildScheduler::IsGraphicPassRunning() { return GetShared()->graphicPassRunning; }
int32_t RebuildScheduler::LayoutQueueCount() const { return LayoutQueue().GetCount(); }
int32_t RebuildScheduler::GraphicQueueCount() const { return GraphicQueue().GetCount(); }

// A root gives 0 and its grandchild 2. A null or destroyed transform also gives 0, so it sorts
// with the roots.
int32_t RebuildScheduler::CountAncestors(Ref<Transform> t)
{
    if (!IsAlive(t))
        return 0;
    int32_t n = 0;
    for (Ref<Transform> p = t->get_parentInternal(); IsAlive(p); p = p->get_parentInternal())
        ++n;
    return n;
}

int32_t RebuildScheduler::CompareByDepth(const Ref<IRebuildable>& a, const Ref<IRebuildable>& b)
{
    // Negative when a is nearer the root: depths 1 and 3 give -2, which puts a first.
    return CountAncestors(a->GetElementTransform()) - CountAncestors(b->GetElementTransform());
}

bool RebuildScheduler::IsValidForRebuild(Ref<IRebuildable> element)
{
    if (element.Get() == nullptr)
        return false;
    // A reference to an engine object can be non-null after the object was destroyed, so these
    // need the liveness test; for other elements non-null is enough.
    if (Ref<Object> o = element.TryAs<Object>(); o.Get() != nullptr)
        return IsAlive(o);
    return true;
}

void RebuildScheduler::DropInvalidElements()
{
    IndexedList<IRebuildable>& layout = LayoutQueue();
    // Walking backwards means a removal never disturbs the lower indexes still to be visited.
    for (int32_t i = layout.GetCount() - 1; i >= 0; --i)
    {
        Ref<IRebuildable> e = layout.GetItem(i);
        if (e.Get() == nullptr)
            layout.RemoveAt(i);
        else if (e->IsElementDestroyed())
        {
            layout.RemoveAt(i);
            e->OnLayoutPassDone();
        }
    }
    IndexedList<IRebuildable>& graphic = GraphicQueue();
    for (int32_t i = graphic.GetCount() - 1; i >= 0; --i)
    {
        Ref<IRebuildable> e = graphic.GetItem(i);
        if (e.Get() == nullptr)
            graphic.RemoveAt(i);
        else if (e->IsElementDestroyed())
        {
            graphic.RemoveAt(i);
            e->OnGraphicPassDone();
        }
    }
}

void RebuildScheduler::RunPasses() { GetShared()->Passes(); }

void RebuildScheduler::ResetForTests()
{
    LayoutQueue().Clear();
    GraphicQueue().Clear();
    ClipProviders().Clear();
    // A flag left set would make later queue calls log errors and refuse, so both are cleared with
    // the lists. The done hooks are not called for the dropped entries.
    GetShared()->layoutPassRunning = false;
    GetShared()->graphicPassRunning = false;
}

void RebuildScheduler::Passes()
{
    // Must come before the sort, since CompareByDepth dereferences both elements without a null
    // check.
    DropInvalidElements();
    layoutPassRunning = true;
    IndexedList<IRebuildable>& layout = LayoutQueue();
    layout.Sort(&CompareByDepth);
    // Each stage covers the whole queue before the next begins: with parent P and child C the
    // order is P, C for BeforeLayout, then P, C for LayoutPass.
    for (RebuildStage stage : {RebuildStage::BeforeLayout, RebuildStage::LayoutPass, RebuildStage::AfterLayout})
        RunStage(layout, stage);
    // The flag is still set while the hooks run, so a Dequeue from inside one cannot shift the
    // list under this loop.
    for (int32_t i = 0; i < layout.GetCount(); ++i)
        layout.GetItem(i)->OnLayoutPassDone();
    layout.Clear();
    layoutPassRunning = false;

    // Clipping works from rectangles that the layout stages may have just changed, so it follows
    // them. It precedes the graphic pass so that rebuilds it triggers can still be queued for this
    // run.
    ClipperRoster::GetShared()->RunClipping();

    graphicPassRunning = true;
    IndexedList<IRebuildable>& graphic = GraphicQueue();
    // The graphic queue is not sorted by depth, so a graphic rebuild must not count on its parent
    // having gone first.
    for (RebuildStage stage : {RebuildStage::BeforeRender, RebuildStage::LateBeforeRender})
        RunStage(graphic, stage);
    for (int32_t i = 0; i < graphic.GetCount(); ++i)
        graphic.GetItem(i)->OnGraphicPassDone();
    graphic.Clear();
    graphicPassRunning = false;
}
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

// These definitions stand at global scope, and the using directive above lets them name the types
// unqualified.
VANTIX_DEFINE_INTERFACE(IRebuildable, "ZavelEngine.UI.dll", "ZavelEngine.UI", "IRebuildable") {}
VANTIX_DEFINE_INTERFACE(IKeyedRebuildable, "ZavelEngine.UI.dll", "ZavelEngine.UI", "IKeyedRebuildable") {}
VANTIX_DEFINE_INTERFACE(IClipProvider, "ZavelEngine.UI.dll", "ZavelEngine.UI", "IClipProvider") {}
VANTIX_DEFINE(ClipperRoster, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ClipperRoster", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(RebuildScheduler, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "RebuildScheduler", kTypePublic | kTypeSealed) {}
