#include "Managed/ZavelEngine.UI/Layout/LayoutFitters.h"

#include <cmath>

#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixFormat.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
void LayoutElement::MarkDirty()
{
    if (IsActiveAndEnabled())
        LayoutRebuildRequest::MarkForRebuild(get_transform().TryAs<RectTransform>());
}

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

void ContentSizeFitter::OnDisableImpl()
{
    m_Tracker.Clear();
    LayoutRebuildRequest::MarkForRebuild(GetRectTransform());
}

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

Vector2 AspectRatioFitter::ParentSize()
{
    Ref<RectTransform> parent = GetRectTransform()->get_parentInternal().TryAs<RectTransform>();
    return IsAlive(parent) ? parent->get_rect().GetSize() : Vector2::GetZero();
}

float AspectRatioFitter::SizeDeltaFor(float size, int32_t axis)
{
    Ref<RectTransform> rect = GetRectTransform();
    return size - ParentSize().GetItem(axis) * (rect->get_anchorMax().GetItem(axis) - rect->get_anchorMin().GetItem(axis));
}

namespace
{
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
    m_Tracker.Clear();
    const bool fits = m_AspectMode >= AspectFitMode::WidthDrivesHeight && m_AspectMode <= AspectFitMode::CoverParent;
    if (fits && !(m_AspectRatio > 0.0f && std::isfinite(m_AspectRatio)))
    {
        // No size follows from such a ratio: the rectangle keeps the one it has.
        if (!m_ReportedRatio)
            Debug::LogError(Format("AspectRatioFitter on {0}: the aspect ratio {1} is not a positive number; the rectangle keeps its size",
                                   get_gameObject()->get_name(), m_AspectRatio),
                            Ref<System::Object>(this));
        m_ReportedRatio = true;
        return;
    }
    Ref<RectTransform> rect = GetRectTransform();
    switch (m_AspectMode)
    {
    case AspectFitMode::WidthDrivesHeight:
    {
        m_Tracker.Add(Ref<Object>(this), rect, 0);
        const float height = rect->get_rect().GetWidth() / m_AspectRatio;
        if (std::isfinite(height))
            rect->SetSizeKeepingAnchors(1, height);
        break;
    }
    case AspectFitMode::HeightDrivesWidth:
    {
        m_Tracker.Add(Ref<Object>(this), rect, 0);
        const float width = rect->get_rect().GetHeight() * m_AspectRatio;
        if (std::isfinite(width))
            rect->SetSizeKeepingAnchors(0, width);
        break;
    }
    case AspectFitMode::FitInsideParent:
    case AspectFitMode::CoverParent:
    {
        m_Tracker.Add(Ref<Object>(this), rect, 0);
        rect->set_anchorMin(Vector2::GetZero());
        rect->set_anchorMax(Vector2::GetOne());
        rect->set_anchoredPosition(Vector2::GetZero());
        const Vector2 parent = ParentSize();
        const Vector2 delta = (parent.y * m_AspectRatio < parent.x) != (m_AspectMode == AspectFitMode::FitInsideParent)
                                  ? Vector2(0, SizeDeltaFor(parent.x / m_AspectRatio, 1))
                                  : Vector2(SizeDeltaFor(parent.y * m_AspectRatio, 0), 0);
        if (std::isfinite(delta.x) && std::isfinite(delta.y))
            rect->set_sizeDelta(delta);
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
