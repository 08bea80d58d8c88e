/*
 * Turns a change on a rectangle into a queued rebuild of the layout root above it, and resolves
 * the sizes that a rectangle's components report. MarkForRebuild climbs the parents, binds a
 * pooled LayoutRebuildRequest to the root it finds and offers it to RebuildScheduler. Rebuild then
 * runs four recursive walks over that root, and OnLayoutPassDone gives the request back to the
 * pool. RebuildImmediately runs the same walks at once, without the queue. LayoutSizeQuery stands
 * apart from this path and picks one value among the active providers of a rectangle.
 */
#include "Managed/ZavelEngine.UI/Layout/LayoutProtocol.h"

#include <algorithm>
#include <string>

#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
namespace
{
using ComponentList = ListRef<Ref<Component>>;

// Clearing the request on release keeps an idle pooled object from holding on to a rectangle.
void UnbindOnRelease(Ref<LayoutRebuildRequest> r) { r->Unbind(); }

// Created once for the process; main thread only.
ObjectReusePool<LayoutRebuildRequest>& RequestPool()
{
    static ObjectReusePool<LayoutRebuildRequest> s_Pool(nullptr, &UnbindOnRelease);
    return s_Pool;
}

void MarkFromReapply(Ref<RectTransform> rect) { LayoutRebuildRequest::MarkForRebuild(rect); }

// The class's initialisation: rectangles whose driven properties must be applied again
// (after loading, for example) are marked for rebuild.
void EnsureReapplyListener()
{
    // The initialiser of a static local runs once, on the first call, so calling this from both
    // entry points adds no second listener.
    static bool s_Listening = [] {
        RectTransform::AddReapplyDrivenProperties(System::Delegate<void(Ref<RectTransform>)>::From(&MarkFromReapply));
        return true;
    }();
    (void)s_Listening;
}

template<class T>
bool HasActiveComponent(Ref<Component> on)
{
    if (!IsAlive(on))
        return false;
    // The list is borrowed from the pool to avoid an allocation per query, and it is given back
    // before returning, whether or not a component was found.
    ComponentList list = ListReusePool<Ref<Component>>::Get();
    ActiveComponentsOf<T>(on, list);
    const bool any = list->Count() > 0;
    ListReusePool<Ref<Component>>::Release(list);
    return any;
}

Ref<RectTransform> AsRect(Ref<Transform> t) { return t.TryAs<RectTransform>(); }

using InputStep = void (*)(Ref<ILayoutSizeProvider>);
using DriveStep = void (*)(Ref<ILayoutDriver>);
void HorizontalInput(Ref<ILayoutSizeProvider> p) { p->ComputeHorizontalInput(); }
void VerticalInput(Ref<ILayoutSizeProvider> p) { p->ComputeVerticalInput(); }
void DriveX(Ref<ILayoutDriver> d) { d->DriveHorizontal(); }
void DriveY(Ref<ILayoutDriver> d) { d->DriveVertical(); }

// Bottom-up: children before the providers of their parent. A subtree whose top has no active
// provider is skipped (drivers below it are roots of their own).
void InputWalk(Ref<RectTransform> rect, InputStep step)
{
    // AsRect gives null for a child that has a plain Transform, so the walk ends at such a child.
    if (!IsAlive(rect))
        return;
    // Each level of the recursion needs its own list: the providers found here are still to be
    // stepped after the children's calls have returned.
    ComponentList list = ListReusePool<Ref<Component>>::Get();
    ActiveComponentsOf<ILayoutSizeProvider>(rect, list);
    if (list->Count() > 0)
    {
        const int32_t children = rect->get_childCount();
        for (int32_t i = 0; i < children; ++i)
            InputWalk(AsRect(rect->GetChild(i)), step);
        for (int32_t i = 0; i < list->Count(); ++i)
            step(list->At(i).TryAs<ILayoutSizeProvider>());
    }
    ListReusePool<Ref<Component>>::Release(list);
}

// Top-down: self drivers first, then the others, then the children.
void DriveWalk(Ref<RectTransform> rect, DriveStep step)
{
    if (!IsAlive(rect))
        return;
    ComponentList list = ListReusePool<Ref<Component>>::Get();
    ActiveComponentsOf<ILayoutDriver>(rect, list);
    if (list->Count() > 0)
    {
        // A self driver may resize this rectangle, and a group on the same object then divides the
        // resulting size among its children. Running the group first would make it use the old
        // size.
        for (int32_t i = 0; i < list->Count(); ++i)
            if (list->At(i).TryAs<ILayoutSelfDriver>().Get() != nullptr)
                step(list->At(i).TryAs<ILayoutDriver>());
        for (int32_t i = 0; i < list->Count(); ++i)
            if (list->At(i).TryAs<ILayoutSelfDriver>().Get() == nullptr)
                step(list->At(i).TryAs<ILayoutDriver>());
        // The children come last because the drivers above may just have set their rectangles,
        // which the children's own drivers start from.
        const int32_t children = rect->get_childCount();
        for (int32_t i = 0; i < children; ++i)
            DriveWalk(AsRect(rect->GetChild(i)), step);
    }
    ListReusePool<Ref<Component>>::Release(list);
}

// Widths are final before heights are measured, so a provider whose height depends on its width,
// such as wrapped text, can measure against the width it was just given.
void RunWalks(Ref<RectTransform> root)
{
    InputWalk(root, &HorizontalInput);
    DriveWalk(root, &DriveX);
    InputWalk(root, &VerticalInput);
    DriveWalk(root, &DriveY);
}

float ReadMinWidth(Ref<ILayoutSizeProvider> p) { return p->MinWidth(); }
float ReadPreferredWidth(Ref<ILayoutSizeProvider> p) { return p->PreferredWidth(); }
float ReadFlexibleWidth(Ref<ILayoutSizeProvider> p) { return p->FlexibleWidth(); }
float ReadMinHeight(Ref<ILayoutSizeProvider> p) { return p->MinHeight(); }
float ReadPreferredHeight(Ref<ILayoutSizeProvider> p) { return p->PreferredHeight(); }
float ReadFlexibleHeight(Ref<ILayoutSizeProvider> p) { return p->FlexibleHeight(); }
} // namespace

// ---- rebuild requests -------------------------------------------------------------------------

void LayoutRebuildRequest::Bind(Ref<RectTransform> rect)
{
    root = rect;
    // The hash is copied so that the key and the equality test do not have to touch the root
    // again, which may be destroyed while the request waits.
    cachedHash = rect.Get() != nullptr ? rect->GetHashCode() : 0;
}

void LayoutRebuildRequest::Unbind()
{
    root = nullptr;
    cachedHash = 0;
}

int32_t LayoutRebuildRequest::PooledOutstanding() { return RequestPool().GetCountActive(); }

void LayoutRebuildRequest::MarkForRebuild(Ref<RectTransform> rect)
{
    EnsureReapplyListener();
    if (!IsAlive(rect))
        return;
    // Climbs while the direct parent has an active child driver, and stops at the first one
    // without. For a button in a row group in a column group in a plain panel, the root is the
    // column. A group above the panel is not reached.
    Ref<RectTransform> candidate = rect;
    for (;;)
    {
        Ref<RectTransform> parent = AsRect(candidate->get_parentInternal());
        if (!IsAlive(parent) || !HasActiveComponent<ILayoutChildDriver>(parent))
            break;
        candidate = parent;
    }
    // No parent drives this rectangle and it has no active driver of its own, so a rebuild would
    // have nothing to place.
    if (candidate.Get() == rect.Get() && !HasActiveComponent<ILayoutDriver>(rect))
        return;
    Ref<LayoutRebuildRequest> request = RequestPool().Get();
    request->Bind(candidate);
    // A request that was not queued gets no OnLayoutPassDone call, so it goes back to the pool
    // here. Otherwise PooledOutstanding would keep growing.
    if (!RebuildScheduler::TryQueueLayoutRebuild(request.TryAs<IRebuildable>()))
        RequestPool().Release(request);
}

void LayoutRebuildRequest::RebuildImmediately(Ref<RectTransform> rect)
{
    EnsureReapplyListener();
    Ref<LayoutRebuildRequest> request = RequestPool().Get();
    request->Bind(rect);
    // The request is returned on both paths, and an exception from a component still reaches the
    // caller. A dead rectangle does nothing, as both kinds of walk return on it.
    try
    {
        RunWalks(request->root);
    }
    catch (...)
    {
        RequestPool().Release(request);
        throw;
    }
    RequestPool().Release(request);
}

void LayoutRebuildRequest::Rebuild(RebuildStage stage)
{
    if (stage == RebuildStage::LayoutPass)
        RunWalks(root);
}

// Releasing also unbinds, so the request has no root after this call and must not be used further.
void LayoutRebuildRequest::OnLayoutPassDone() { RequestPool().Release(Ref<LayoutRebuildRequest>(this)); }

// Equal to anything whose hash code is the root's: another request for the same root, or the root
// (any engine object with that instance id) itself.
bool LayoutRebuildRequest::Equals(Ref<System::Object> other)
{
    if (other.Get() == nullptr)
        return false;
    if (Ref<LayoutRebuildRequest> r = other.TryAs<LayoutRebuildRequest>(); r.Get() != nullptr)
        return r->cachedHash == cachedHash;
    if (Ref<ZavelEngine::Object> o = other.TryAs<ZavelEngine::Object>(); o.Get() != nullptr)
        return o->GetHashCode() == cachedHash;
    return ObjectHash(reinterpret_cast<const RtObject*>(other.Get())) == cachedHash;
}

StringRef LayoutRebuildRequest::ToString()
{
    const std::string rootText = root.Get() != nullptr ? root->ToString()->ToUTF8() : std::string("Null");
    return Str(("(Layout Rebuilder for) " + rootText).c_str());
}

// ---- size query -------------------------------------------------------------------------------

float LayoutSizeQuery::MinSizeOf(Ref<RectTransform> rect, int32_t axis) { return axis == 0 ? MinWidthOf(rect) : MinHeightOf(rect); }
float LayoutSizeQuery::PreferredSizeOf(Ref<RectTransform> rect, int32_t axis)
{
    return axis == 0 ? PreferredWidthOf(rect) : PreferredHeightOf(rect);
}
float LayoutSizeQuery::FlexibleSizeOf(Ref<RectTransform> rect, int32_t axis)
{
    return axis == 0 ? FlexibleWidthOf(rect) : FlexibleHeightOf(rect);
}
float LayoutSizeQuery::MinWidthOf(Ref<RectTransform> rect) { return ResolveProperty(rect, &ReadMinWidth, 0); }
float LayoutSizeQuery::PreferredWidthOf(Ref<RectTransform> rect)
{
    // Preferred is never less than min: with min 50 and preferred 30 the answer is 50. The two
    // values are resolved separately and may come from different providers. PreferredHeightOf
    // works the same way.
    return std::max(ResolveProperty(rect, &ReadMinWidth, 0), ResolveProperty(rect, &ReadPreferredWidth, 0));
}
float LayoutSizeQuery::FlexibleWidthOf(Ref<RectTransform> rect) { return ResolveProperty(rect, &ReadFlexibleWidth, 0); }
float LayoutSizeQuery::MinHeightOf(Ref<RectTransform> rect) { return ResolveProperty(rect, &ReadMinHeight, 0); }
float LayoutSizeQuery::PreferredHeightOf(Ref<RectTransform> rect)
{
    return std::max(ResolveProperty(rect, &ReadMinHeight, 0), ResolveProperty(rect, &ReadPreferredHeight, 0));
}
float LayoutSizeQuery::FlexibleHeightOf(Ref<RectTransform> rect) { return ResolveProperty(rect, &ReadFlexibleHeight, 0); }

float LayoutSizeQuery::ResolveProperty(Ref<RectTransform> rect, Selector selector, float defaultValue)
{
    Ref<ILayoutSizeProvider> source;
    return ResolveProperty(rect, selector, defaultValue, source);
}

float LayoutSizeQuery::ResolveProperty(Ref<RectTransform> rect, Selector selector, float defaultValue, Ref<ILayoutSizeProvider>& source)
{
    // Cleared first, so the caller sees null when no provider supplied the result.
    source = nullptr;
    if (!IsAlive(rect))
        return 0;
    float best = defaultValue;
    // The smallest int32_t, written as a subtraction because 2147483648 does not fit the type as a
    // literal. Any higher priority replaces the default, even with a smaller value: default 10 and
    // one provider reporting 5 give 5.
    int32_t bestPriority = -2147483647 - 1;
    ComponentList list = ListReusePool<Ref<Component>>::Get();
    rect->GetComponents(TypeOf<ILayoutSizeProvider>(), list);
    for (int32_t i = 0; i < list->Count(); ++i)
    {
        Ref<ILayoutSizeProvider> p = list->At(i).TryAs<ILayoutSizeProvider>();
        if (p.Get() == nullptr)
            continue;
        if (Ref<Behaviour> b = list->At(i).TryAs<Behaviour>(); b.Get() != nullptr && !b->get_isActiveAndEnabled())
            continue;
        const int32_t priority = p->LayoutPriority();
        if (priority < bestPriority)
            continue;
        const float value = selector(p);
        // A negative value is skipped before its priority is recorded, so a provider without an
        // opinion does not block lower ones. If priority 1 reports -1 and priority 0 reports 40,
        // the result is 40.
        if (value < 0)
            continue;
        if (priority > bestPriority)
        {
            best = value;
            bestPriority = priority;
            source = p;
        }
        else if (value > best)
        {
            // On equal priority the larger value wins, and on a full tie the earlier component
            // stays the source.
            best = value;
            source = p;
        }
    }
    ListReusePool<Ref<Component>>::Release(list);
    return best;
}
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

VANTIX_DEFINE_STRUCT(ZavelEngine::DrivenRectRecorder, "ZavelEngine.dll", "ZavelEngine", "DrivenRectRecorder") {}
VANTIX_DEFINE_INTERFACE(ILayoutSizeProvider, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ILayoutSizeProvider") {}
VANTIX_DEFINE_INTERFACE(ILayoutDriver, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ILayoutDriver") {}
VANTIX_DEFINE_INTERFACE(ILayoutChildDriver, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ILayoutChildDriver") {}
VANTIX_DEFINE_INTERFACE(ILayoutSelfDriver, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ILayoutSelfDriver") {}
VANTIX_DEFINE_INTERFACE(ILayoutExclusion, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ILayoutExclusion") {}
VANTIX_DEFINE(LayoutRebuildRequest, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "LayoutRebuildRequest", kTypePublic) {}
// Abstract and sealed together is how .NET metadata describes a static class, one that is neither
// created nor derived from.
VANTIX_DEFINE(LayoutSizeQuery, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "LayoutSizeQuery", kTypePublic | kTypeAbstract | kTypeSealed) {}
