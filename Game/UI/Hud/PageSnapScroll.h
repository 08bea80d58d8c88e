// Turns a scroll view into pages: letting go of a drag glides to the nearest page, a fast flick
// that stayed on its page moves to the neighbouring one. A page range limits the snap targets.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventDispatch.h"

namespace Game
{
struct PageSnapScroll : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PageSnapScroll);
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IBeginDragReceiver);
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IEndDragReceiver);
    VANTIX_FIELD(int32_t, pageCount) = 1;
    VANTIX_FIELD(float, snapSpeed) = 10.0f;   // lerp factor per second of the glide
    VANTIX_FIELD(float, flingSpeed) = 800.0f; // release speed (units a second) of a flick
    VANTIX_FIELD(bool, snapHorizontally) = true;
    VANTIX_FIELD(bool, snapVertically) = true;
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::ScrollRect>, scrollView, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, pageStep, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(Vantix::ArrayRef<float>, pagePositions, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, captureStartPage, Vantix::kFieldNotSerialized) = true;
    VANTIX_FIELD(int32_t, startPage, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(bool, glidingHorizontally, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, glidingVertically, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(float, horizontalTarget, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, verticalTarget, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(int32_t, firstPage, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, pageLimit, Vantix::kFieldNotSerialized) = 1;

    void Awake();
    void Update();
    // One frame of the glides.
    void Step(float dt);
    void SetPageRange(int32_t first, int32_t last);
    int32_t GetPageCount() const { return pageCount; }
    bool IsGlidingHorizontally() const { return glidingHorizontally; }
    void SetGlidingHorizontally(bool v) { glidingHorizontally = v; }
    bool IsGlidingVertically() const { return glidingVertically; }
    void SetGlidingVertically(bool v) { glidingVertically = v; }
    void ReceiveBeginDrag(Vantix::Ref<ZavelEngine::UI::PointerData> data) { OnBeginDrag(); }
    void ReceiveEndDrag(Vantix::Ref<ZavelEngine::UI::PointerData> data) { OnEndDrag(); }
    void OnBeginDrag();
    void OnEndDrag();
    float GetPagePosition(int32_t page) const { return (*pagePositions)[page]; }

    // The page in [from, count) whose position is closest to x (the lower one on a tie); 0 when
    // the range is empty.
    static int32_t NearestPage(const Vantix::ArrayRef<float>& positions, int32_t from, int32_t count, float x);
    // The page a release at x with this velocity snaps to.
    int32_t ReleasePage(float x, ZavelEngine::Vector2 velocity) const;
};
} // namespace Game
