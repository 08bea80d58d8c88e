/*
 * Each page gets a position from 0 to 1 in the scroll view's normalised units, worked out once in
 * Awake. The start of a drag notes the page it left from and stops running glides; the release
 * picks a page from position and velocity and sets a target. Update then moves the view towards
 * that target frame by frame through Step. Awake must run before a drag, as it finds the scroll
 * view and makes the positions.
 */
#include "Game/UI/Hud/PageSnapScroll.h"

#include <cmath>

#include "Game/UI/Hud/HudUtil.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Mathf.h"

namespace Game
{
using Vantix::Ref;

void PageSnapScroll::Awake()
{
    scrollView = GetComponent<ZavelEngine::UI::ScrollRect>();
    if (HudUtil::Alive(scrollView))
        scrollView->SetInertia(true);
    if (pageCount < 1)
        pageCount = 1;
    pageLimit = pageCount;
    pagePositions = System::Array<float>::New(pageCount);
    if (pageCount >= 2)
    {
        // Both ends hold a page, so 5 pages lie at 0, 0.25, 0.5, 0.75 and 1. A single page skips
        // this, which also avoids a division by zero.
        pageStep = 1.0f / static_cast<float>(pageCount - 1);
        for (int32_t i = 0; i < pageCount; ++i)
            (*pagePositions)[i] = static_cast<float>(i) * pageStep;
    }
}

// The range is half-open: first 1 and last 3 allow pages 1 and 2. Awake resets pageLimit, so a
// limit set before it is lost.
void PageSnapScroll::SetPageRange(int32_t first, int32_t last)
{
    firstPage = first < 0 ? 0 : first;
    pageLimit = last < first ? first : last > pageCount ? pageCount : last;
}

int32_t PageSnapScroll::NearestPage(const Vantix::ArrayRef<float>& positions, int32_t from, int32_t count, float x)
{
    if (from >= count || positions.Get() == nullptr)
        return 0;
    int32_t best = from;
    float bestDistance = std::fabs((*positions)[from] - x);
    for (int32_t i = from + 1; i < count && i < positions->Length(); ++i)
    {
        const float d = std::fabs((*positions)[i] - x);
        if (d < bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

int32_t PageSnapScroll::ReleasePage(float x, ZavelEngine::Vector2 velocity) const
{
    int32_t p = NearestPage(pagePositions, firstPage, pageLimit, x);
    // Compared squared to spare a root: with flingSpeed 800, a release at 900 gives 810000 against
    // 640000 and counts as a flick.
    const float squared = velocity.x * velocity.x + velocity.y * velocity.y;
    if (p == startPage && squared > flingSpeed * flingSpeed)
    {
        if (velocity.x < 0.0f)
            p = startPage + 1;
        else if (velocity.x > 1.0f)
            p = startPage - 1;
        const int32_t last = pageLimit - 1;
        p = p > last ? last : p;
        p = p < firstPage ? firstPage : p;
    }
    return p;
}

void PageSnapScroll::OnBeginDrag()
{
    // Recorded once per drag, over all pages and not just the allowed range.
    if (captureStartPage && HudUtil::Alive(scrollView))
    {
        startPage = NearestPage(pagePositions, 0, pageCount, scrollView->GetHorizontalNormalizedPosition());
        captureStartPage = false;
    }
    // A glide left running would pull against the finger.
    glidingHorizontally = false;
    glidingVertically = false;
}

void PageSnapScroll::OnEndDrag()
{
    if (!HudUtil::Alive(scrollView))
        return;
    const float x = scrollView->GetHorizontalNormalizedPosition();
    const int32_t p = ReleasePage(x, scrollView->GetVelocity());
    // An empty range leaves no page to snap to.
    if (p >= 0 && p < pageCount)
    {
        // A release at or past either end starts no glide.
        if (scrollView->GetHorizontal() && snapHorizontally && x > 0.0f && x < 1.0f)
        {
            horizontalTarget = (*pagePositions)[p];
            glidingHorizontally = true;
        }
        const float y = scrollView->GetVerticalNormalizedPosition();
        if (scrollView->GetVertical() && snapVertically && y > 0.0f && y < 1.0f)
        {
            verticalTarget = (*pagePositions)[p];
            glidingVertically = true;
        }
    }
    captureStartPage = true;
}

void PageSnapScroll::Update() { Step(ZavelEngine::Time::get_deltaTime()); }

void PageSnapScroll::Step(float dt)
{
    if (!HudUtil::Alive(scrollView))
        return;
    if (glidingHorizontally)
    {
        // Covers a share of the remaining way: at snapSpeed 10 and a 0.02 s frame, 0.3 moves a
        // fifth of the way to 0.25, to 0.29.
        const float next = ZavelEngine::Mathf::Lerp(scrollView->GetHorizontalNormalizedPosition(), horizontalTarget, snapSpeed * dt);
        scrollView->SetHorizontalNormalizedPosition(next);
        if (ZavelEngine::Mathf::Approximately(next, horizontalTarget))
            glidingHorizontally = false;
    }
    if (glidingVertically)
    {
        const float next = ZavelEngine::Mathf::Lerp(scrollView->GetVerticalNormalizedPosition(), verticalTarget, snapSpeed * dt);
        scrollView->SetVerticalNormalizedPosition(next);
        if (ZavelEngine::Mathf::Approximately(next, verticalTarget))
            glidingVertically = false;
    }
}
} // namespace Game

VANTIX_DEFINE(Game::PageSnapScroll, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PageSnapScroll", Vantix::kTypePublic)
{
    VANTIX_METHOD(SetPageRange);
    VANTIX_METHOD(GetPageCount);
}
