/*
 * Moves scroll views and watches or limits their movement. ScrollToItem needs Bind to cache the
 * item's and the content's rectangles before ScrollTo can measure the distance and either place
 * the content at once or start the Glide coroutine. Each GlideStep covers a share of the remaining
 * distance, then reads the position back for the next step. ScrollSettleFlag samples the view's
 * speed on each update, while DragAxisLock turns one axis off once a drag has a clear direction
 * and turns both on when it ends.
 */
#include "Game/UI/Hud/ScrollHelpers.h"

#include <cmath>

#include "Game/Input/InputUtil.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace
{
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
} // namespace

// ---- ScrollToItem ----

void ScrollToItem::Bind(Ref<ZE::UI::ScrollRect> view, Ref<ZE::GameObject> contentObject)
{
    scrollView = view;
    content = contentObject;
    // The item is the object this component sits on. If either transform is not a RectTransform,
    // its field stays null and ScrollTo moves nothing.
    itemRect = get_transform().TryAs<ZE::RectTransform>();
    contentRect = HudUtil::Alive(content) ? content->get_transform().TryAs<ZE::RectTransform>() : nullptr;
    set_enabled(false);
}

// Corrects at most one axis per call: horizontal is tested only when vertical is within 0 to 1.
// True means the content had passed an end, which finishes a glide.
bool ScrollToItem::ClampNormalized()
{
    const float v = scrollView->GetVerticalNormalizedPosition();
    if (v > 1.0f || v < 0.0f)
    {
        scrollView->SetVerticalNormalizedPosition(Clamp(v, 0.0f, 1.0f));
        return true;
    }
    const float h = scrollView->GetHorizontalNormalizedPosition();
    if (h > 1.0f || h < 0.0f)
    {
        scrollView->SetHorizontalNormalizedPosition(Clamp(h, 0.0f, 1.0f));
        return true;
    }
    return false;
}

void ScrollToItem::ScrollTo(bool immediate)
{
    set_enabled(true);
    if (!HudUtil::Alive(scrollView) || contentRect.Get() == nullptr || itemRect.Get() == nullptr)
        return;
    Ref<ZE::Transform> view = scrollView->get_transform();
    const ZE::Vector3 c = view->InverseTransformPoint(contentRect->get_position());
    const ZE::Vector3 i = view->InverseTransformPoint(itemRect->get_position());
    ZE::Vector2 offset(c.x - i.x, c.y - i.y);
    // Keeps the content's present x when the view does not scroll sideways, so only y moves.
    if (!scrollView->GetHorizontal())
        offset.x = contentRect->get_anchoredPosition().x;
    const float height = contentRect->get_rect().GetHeight();
    // With topMargin 20, an offset of 300 puts the content at y 280, while an offset of 5 is
    // raised to 20 and ends at y 0.
    offset.y = offset.y < topMargin ? topMargin : offset.y > height ? height : offset.y;
    if (offset.y == 0.0f)
    {
        set_enabled(false);
        return;
    }
    if (immediate)
    {
        contentRect->set_anchoredPosition(ZE::Vector2(offset.x, offset.y - topMargin));
        scrollView->SetVerticalNormalizedPosition(Clamp(scrollView->GetVerticalNormalizedPosition(), 0.0f, 1.0f));
        scrollView->SetHorizontalNormalizedPosition(Clamp(scrollView->GetHorizontalNormalizedPosition(), 0.0f, 1.0f));
        set_enabled(false);
        return;
    }
    // Glides share glideCurrent and glideDelta, so a second one running beside the first would
    // overwrite its state.
    if (glide.Get() != nullptr)
        StopCoroutine(glide);
    glide = StartCoroutine(Glide(offset).As<System::Object>());
}

void ScrollToItem::ReadGlideState(ZE::Vector2 offset)
{
    glideCurrent = contentRect->get_anchoredPosition();
    // The delta is position minus target. At y 100 with offset 300 and topMargin 20 it is 100 -
    // 300 + 20 = -180, and subtracting shares of it leads to y 280.
    glideDelta = ZE::Vector2(glideCurrent.x - offset.x, glideCurrent.y - offset.y + topMargin);
}

bool ScrollToItem::GlideStep(ZE::Vector2 offset, float dt)
{
    // Only y decides the end. Steps shrink with the distance, so without this one-unit tolerance
    // the glide would creep on towards the target.
    if (std::fabs(glideDelta.y) <= 1.0f)
    {
        set_enabled(false);
        return false;
    }
    // With dt 0.02 a step covers 0.02 * 5 = 0.1 of the distance, so a delta of -180 becomes -162.
    glideCurrent = ZE::Vector2(glideCurrent.x - glideDelta.x * dt * kGlideRate, glideCurrent.y - glideDelta.y * dt * kGlideRate);
    contentRect->set_anchoredPosition(glideCurrent);
    if (HudUtil::Alive(scrollView) && ClampNormalized())
    {
        set_enabled(false);
        return false;
    }
    ReadGlideState(offset);
    return true;
}

Ref<Vantix::Iterator> ScrollToItem::Glide(ZE::Vector2 offset)
{
    ReadGlideState(offset);
    while (GlideStep(offset, ZE::Time::get_deltaTime()))
        co_yield nullptr;
}

// ---- ScrollSettleFlag ----

void ScrollSettleFlag::Update()
{
    if (HudUtil::Alive(scrollView))
        settled = scrollView->GetVelocity().GetSqrMagnitude() <= kSettledSquaredSpeed;
}

// ---- DragAxisLock ----

void DragAxisLock::Awake() { scrollView = GetComponent<ZE::UI::ScrollRect>(); }

int32_t DragAxisLock::AxisOf(ZE::Vector2 drag, float threshold)
{
    if (drag.GetSqrMagnitude() <= threshold * threshold)
        return 0;
    // 57.29578 turns radians into degrees, and the absolute value treats up and down alike. A drag
    // of (10, 30) is about 71.6 degrees, or 0.80, and rounds to 1, vertical; (-30, 10) is about
    // 161.6 degrees, or 1.80, and rounds to 2, horizontal.
    const float a = std::fabs(std::atan2(drag.y, drag.x) * 57.29578f) / 90.0f;
    const float rounded = std::nearbyint(a); // 45 and 135 degrees go to the even neighbour
    return rounded == 1.0f ? 1 : 2;
}

void DragAxisLock::ReceiveDrag(Ref<ZE::UI::PointerData> data)
{
    // Measured from the press point, not from the previous event, so a slow drag still grows past
    // the threshold.
    if (data.Get() != nullptr)
        OnDrag(ZE::Vector2(data->screenPoint.x - data->pressPoint.x, data->screenPoint.y - data->pressPoint.y));
}

void DragAxisLock::OnDrag(ZE::Vector2 drag)
{
    if (locked || !HudUtil::Alive(scrollView))
        return;
    const int32_t axis = AxisOf(drag, InputUtil::GetDragThreshold());
    if (axis == 0)
        return;
    const ZE::Vector2 v = scrollView->GetVelocity();
    if (axis == 1)
    {
        scrollView->SetHorizontal(false);
        if (clampOnLock)
        {
            // The blocked axis is brought into range and loses its speed, while the free axis
            // keeps the speed read above.
            scrollView->SetHorizontalNormalizedPosition(Clamp(scrollView->GetHorizontalNormalizedPosition(), 0.0f, 1.0f));
            scrollView->SetVelocity(ZE::Vector2(0.0f, v.y));
        }
    }
    else
    {
        scrollView->SetVertical(false);
        if (clampOnLock)
        {
            scrollView->SetVerticalNormalizedPosition(Clamp(scrollView->GetVerticalNormalizedPosition(), 0.0f, 1.0f));
            scrollView->SetVelocity(ZE::Vector2(v.x, 0.0f));
        }
    }
    locked = true;
}

void DragAxisLock::OnEndDrag()
{
    if (HudUtil::Alive(scrollView))
    {
        // Both axes come on whatever they were before the drag, which suits only views meant to
        // scroll both ways.
        scrollView->SetVertical(true);
        scrollView->SetHorizontal(true);
    }
    locked = false;
}
} // namespace Game

VANTIX_DEFINE(Game::ScrollToItem, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ScrollToItem", Vantix::kTypePublic)
{
    VANTIX_METHOD(Rebind);
    VANTIX_METHOD(ScrollTo);
}
VANTIX_DEFINE(Game::ScrollSettleFlag, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ScrollSettleFlag", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DragAxisLock, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DragAxisLock", Vantix::kTypePublic) {}
