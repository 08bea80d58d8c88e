// The layout protocol: size providers report min, preferred and flexible sizes per axis; drivers
// set rectangles (groups their children's, fitters their own). A change marks the layout root
// above a rectangle for rebuild; the scheduler's layout pass then walks that root in the fixed
// order horizontal input, horizontal drive, vertical input, vertical drive.
// Axis 0 is horizontal (width), axis 1 vertical (height). Main thread only.
#pragma once

#include "Managed/ZavelEngine.UI/Core/UIComponent.h"
#include "Managed/ZavelEngine.UI/Rebuild/RebuildScheduler.h"
#include "Managed/ZavelEngine/Core/RectOffset.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"

namespace ZavelEngine
{
// Records which rect-transform properties a component drives: a tooling aid, nothing at run time.
struct DrivenRectRecorder
{
    VANTIX_STRUCT(DrivenRectRecorder);
    VANTIX_FIELD(int32_t, m_Unused) = 0;
    void Add(Ref<Object>, Ref<RectTransform>, int32_t) {}
    void Clear() {}
};
} // namespace ZavelEngine

namespace ZavelEngine::UI
{
struct ILayoutSizeProvider : System::Object
{
    VANTIX_INTERFACE(ILayoutSizeProvider);
    VANTIX_ABSTRACT(void, ComputeHorizontalInput, ());
    VANTIX_ABSTRACT(void, ComputeVerticalInput, ());
    // Negative: no opinion on that property.
    VANTIX_ABSTRACT(float, MinWidth, ());
    VANTIX_ABSTRACT(float, PreferredWidth, ());
    VANTIX_ABSTRACT(float, FlexibleWidth, ());
    VANTIX_ABSTRACT(float, MinHeight, ());
    VANTIX_ABSTRACT(float, PreferredHeight, ());
    VANTIX_ABSTRACT(float, FlexibleHeight, ());
    VANTIX_ABSTRACT(int32_t, LayoutPriority, ());
};

struct ILayoutDriver : System::Object
{
    VANTIX_INTERFACE(ILayoutDriver);
    VANTIX_ABSTRACT(void, DriveHorizontal, ());
    VANTIX_ABSTRACT(void, DriveVertical, ());
};
// Drives its children: a parent with one makes its children part of its layout root.
struct ILayoutChildDriver : ILayoutDriver
{
    VANTIX_INTERFACE(ILayoutChildDriver);
};
// Drives its own rectangle; on one object these run before the other drivers.
struct ILayoutSelfDriver : ILayoutDriver
{
    VANTIX_INTERFACE(ILayoutSelfDriver);
};
struct ILayoutExclusion : System::Object
{
    VANTIX_INTERFACE(ILayoutExclusion);
    VANTIX_ABSTRACT(bool, IsExcluded, ());
};

// The order to rebuild the layout under one root; pooled, at most one queued per root.
struct LayoutRebuildRequest : System::Object
{
    VANTIX_OBJECT(LayoutRebuildRequest);
    VANTIX_IMPLEMENTS(IKeyedRebuildable);
    VANTIX_FIELD(Ref<RectTransform>, root, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, cachedHash, Vantix::kFieldPrivate) = 0;

    static void MarkForRebuild(Ref<RectTransform> rect);
    static void RebuildImmediately(Ref<RectTransform> root);
    // Requests made and not yet returned to the pool (for tests and diagnostics).
    static int32_t PooledOutstanding();

    void Rebuild(RebuildStage stage);
    Ref<Transform> GetElementTransform() { return root; }
    void OnLayoutPassDone();
    void OnGraphicPassDone() {}
    bool IsElementDestroyed() { return !IsAlive(root); }
    int32_t RebuildKey() { return cachedHash; }
    int32_t GetHashCode() const { return cachedHash; }
    bool Equals(Ref<System::Object> other);
    Vantix::StringRef ToString();

    Ref<RectTransform> GetRoot() const { return root; }
    void Bind(Ref<RectTransform> rect);
    void Unbind();
};

// Resolves a rectangle's sizes from all of its active size providers.
struct LayoutSizeQuery : System::Object
{
    VANTIX_OBJECT(LayoutSizeQuery);
    using Selector = float (*)(Ref<ILayoutSizeProvider>);

    static float MinSizeOf(Ref<RectTransform> rect, int32_t axis);
    static float PreferredSizeOf(Ref<RectTransform> rect, int32_t axis);
    static float FlexibleSizeOf(Ref<RectTransform> rect, int32_t axis);
    static float MinWidthOf(Ref<RectTransform> rect);
    static float PreferredWidthOf(Ref<RectTransform> rect);
    static float FlexibleWidthOf(Ref<RectTransform> rect);
    static float MinHeightOf(Ref<RectTransform> rect);
    static float PreferredHeightOf(Ref<RectTransform> rect);
    static float FlexibleHeightOf(Ref<RectTransform> rect);
    static float ResolveProperty(Ref<RectTransform> rect, Selector selector, float defaultValue);
    static float ResolveProperty(Ref<RectTransform> rect, Selector selector, float defaultValue, Ref<ILayoutSizeProvider>& source);
};

// Drops every behaviour that is not active and enabled; components that are not behaviours stay.
inline void RemoveInactiveBehaviours(ListRef<Ref<Component>> list)
{
    for (int32_t i = list->Count() - 1; i >= 0; --i)
        if (Ref<Behaviour> b = list->At(i).template TryAs<Behaviour>(); b.Get() != nullptr && !b->get_isActiveAndEnabled())
            list->RemoveAt(i);
}

// Every component of the object, enabled or not, that implements T, minus the inactive behaviours.
template<class T>
void ActiveComponentsOf(Ref<Component> on, ListRef<Ref<Component>> out)
{
    out->Clear();
    if (!IsAlive(on))
        return;
    on->GetComponents(TypeOf<T>(), out);
    RemoveInactiveBehaviours(out);
}
} // namespace ZavelEngine::UI
