/*
 * Applies sizes for the fitters and asks for a layout rebuild when a setting changes.
 * LayoutElement and ContentSizeFitter only queue a request; the content fitter's size is written
 * later, when the drive passes call FitAlongAxis for each axis. AspectRatioFitter instead writes
 * its rectangle at once in ApplyAspect, under a flag that stops re-entry. Both fitters record the
 * rectangle in their tracker before they write it, and clear the tracker when disabled.
 */
#include "Managed/ZavelEngine.UI/Layout/LayoutFitters.h"

#include <cmath>

#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixFormat.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
// An inactive or disabled element makes no request here; its values count again once OnEnable
// calls this.
void LayoutElement::MarkDirty()
{
    if (IsActiveAndEnabled())
        LayoutRebuildRequest::MarkForRebuild(get_transform().TryAs<RectTransform>());
}

// Looks the transform up on first use and again whenever the cached one is no longer alive.
Ref<RectTransform> ContentSizeFitter::GetRectTransform()
{
    if (!IsAlive(m_Rect))
        m_Rect = get_transform().TryAs<RectTransform>();
    return m_Rect;
}

void ContentSizeFitter::MarkDirty()
{
    if (IsActiveAndEnabled())
        LayoutRebuildRequest::MarkForRebuild(GetRectTransform());
}

// Requests the rebuild directly instead of through MarkDirty, so it does not depend on the
// IsActiveAndEnabled test while the component is being turned off.
void ContentSizeFitter::OnDisableImpl()
{
    m_Tracker.Clear();
    LayoutRebuildRequest::MarkForRebuild(GetRectTransform());
}

// Axis 0 is the width, 1 the height. An Unchanged axis returns before the tracker entry, so it is
// neither recorded nor written.
void ContentSizeFitter::FitAlongAxis(int32_t axis)
{
    const FitSize fit = axis == 0 ? m_HorizontalFit : m_VerticalFit;
    if (fit == FitSize::Unchanged)
        return;
    Ref<RectTransform> rect = GetRectTransform();
    m_Tracker.Add(Ref<Object>(this), rect, 0);
    const float size = fit == FitSize::Minimum ? LayoutSizeQuery::MinSizeOf(rect, axis) : LayoutSizeQuery::PreferredSizeOf(rect, axis);
    rect->SetSizeKeepingAnchors(axis, size);
}

Ref<RectTransform> AspectRatioFitter::GetRectTransform()
{
    if (!IsAlive(m_Rect))
        m_Rect = get_transform().TryAs<RectTransform>();
    return m_Rect;
}

void AspectRatioFitter::MarkDirty()
{
    if (IsActiveAndEnabled())
        ApplyAspect();
}

void AspectRatioFitter::OnDisableImpl()
{
    m_Tracker.Clear();
    LayoutRebuildRequest::MarkForRebuild(GetRectTransform());
}

// Zero when there is no live RectTransform parent; SizeDeltaFor then returns the wanted size
// itself.
Vector2 AspectRatioFitter::ParentSize()
{
    Ref<RectTransform> parent = GetRectTransform()->get_parentInternal().TryAs<RectTransform>();
    return IsAlive(parent) ? parent->get_rect().GetSize() : Vector2::GetZero();
}

// A rectangle's size is its size delta plus the parent span between its anchors, solved here for
// the delta. With size 200, parent 300 and anchors 0 and 1 the result is -100; with equal anchors
// it is 200.
float AspectRatioFitter::SizeDeltaFor(float size, int32_t axis)
{
    Ref<RectTransform> rect = GetRectTransform();
    return size - ParentSize().GetItem(axis) * (rect->get_anchorMax().GetItem(axis) - rect->get_anchorMin().GetItem(axis));
}

namespace
{
// Clears the flag on every way out of the scope. It holds a reference, so the flag must outlive
// it.
struct ApplyingScope
{
    bool& flag;
    explicit ApplyingScope(bool& f) : flag(f) { flag = true; }
    ~ApplyingScope() { flag = false; }
};
}

void AspectRatioFitter::ApplyAspect()
{
    // The size set below notifies a dimension change that lands here again; the nested call
    // would set the same values, or, where the size is not a number (never equal to itself),
    // notify again until the stack ran out.
    if (!IsActiveAndEnabled() || m_Applying)
        return;
    ApplyingScope applying(m_Applying);
    // Cleared before the mode is looked at, so switching to Off also drops what an earlier mode
    // recorded.
    m_Tracker.Clear();
    Ref<RectTransform> rect = GetRectTransform();
    // Sizes follow from the ratio by plain division (a ratio of 0 gives a width of 0); one that is
    // infinite or not a number is not set, since nothing could draw or lay out such a rectangle.
    const auto keepsSize = [&] {
        // The flag stays set after the first report, so a bad ratio met again on later dimension
        // changes does not flood the log.
        if (!m_ReportedRatio)
            Debug::LogError(Format("AspectRatioFitter on {0}: no finite size follows from the aspect ratio {1}; the rectangle keeps its size",
                                   get_gameObject()->get_name(), m_AspectRatio),
                            Ref<System::Object>(this));
        m_ReportedRatio = true;
    };
    switch (m_AspectMode)
    {
    case AspectFitMode::WidthDrivesHeight:
    {
        m_Tracker.Add(Ref<Object>(this), rect, 0);
        // Width 200 at ratio 2 gives height 100. A ratio of 0 gives infinity, or not a number for
        // a zero width, and is refused below.
        const float height = rect->get_rect().GetWidth() / m_AspectRatio;
        if (std::isfinite(height))
            rect->SetSizeKeepingAnchors(1, height);
        else
            keepsSize();
        break;
    }
    case AspectFitMode::HeightDrivesWidth:
    {
        m_Tracker.Add(Ref<Object>(this), rect, 0);
        const float width = rect->get_rect().GetHeight() * m_AspectRatio;
        if (std::isfinite(width))
            rect->SetSizeKeepingAnchors(0, width);
        else
            keepsSize();
        break;
    }
    case AspectFitMode::FitInsideParent:
    case AspectFitMode::CoverParent:
    {
        m_Tracker.Add(Ref<Object>(this), rect, 0);
        const Vector2 parent = ParentSize();
        // The first test asks whether the rectangle, at full parent height, is narrower than the
        // parent. For a 300 by 100 parent at ratio 2 it is (200 < 300): fitting inside then takes
        // the height and becomes 200 wide, while covering takes the width and becomes 150 high.
        const bool byWidth = (parent.y * m_AspectRatio < parent.x) != (m_AspectMode == AspectFitMode::FitInsideParent);
        const float size = byWidth ? parent.x / m_AspectRatio : parent.y * m_AspectRatio;
        if (!std::isfinite(size))
        {
            keepsSize();
            break;
        }
        // The anchors go first because SizeDeltaFor reads them back. Once they span the parent, a
        // delta of 0 fills it on one axis and the computed delta sets the other.
        rect->set_anchorMin(Vector2::GetZero());
        rect->set_anchorMax(Vector2::GetOne());
        rect->set_anchoredPosition(Vector2::GetZero());
        const Vector2 delta = byWidth ? Vector2(0, SizeDeltaFor(size, 1)) : Vector2(SizeDeltaFor(size, 0), 0);
        if (std::isfinite(delta.x) && std::isfinite(delta.y))
            rect->set_sizeDelta(delta);
        else
            keepsSize();
        break;
    }
    default:
        break;
    }
}
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

VANTIX_DEFINE(LayoutElement, UIComponent, "ZavelEngine.UI.dll", "ZavelEngine.UI", "LayoutElement", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("Layout/Layout Element", 140));
}
VANTIX_DEFINE(ContentSizeFitter, UIComponent, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ContentSizeFitter", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("Layout/Content Size Fitter", 141));
}
VANTIX_DEFINE(AspectRatioFitter, UIComponent, "ZavelEngine.UI.dll", "ZavelEngine.UI", "AspectRatioFitter", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("Layout/Aspect Ratio Fitter", 142));
}
