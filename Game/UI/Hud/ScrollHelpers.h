// Helpers list screens attach to scroll views: bring an item to the top of its list, tell when
// the view has almost stopped, and lock a two-way view to the axis a drag started along.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventDispatch.h"
#include "Platform/Vantix/VantixCoroutine.h"

namespace Game
{
struct ScrollToItem : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ScrollToItem);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::ScrollRect>, scrollView);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, content);
    VANTIX_FIELD(float, topMargin) = 0.0f; // kept between the top of the content's range and the item
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::RectTransform>, itemRect, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::RectTransform>, contentRect, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Coroutine>, glide, Vantix::kFieldNotSerialized);
    // Where the running glide put the content and what it still has to cover, read back after
    // each step: the next step goes on from there, whatever else moves the content meanwhile.
    VANTIX_FIELD(ZavelEngine::Vector2, glideCurrent, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector2, glideDelta, Vantix::kFieldNotSerialized);

    // The glide's speed: this share of the remaining distance a second.
    static constexpr float kGlideRate = 5.0f;

    void Bind(Vantix::Ref<ZavelEngine::UI::ScrollRect> view, Vantix::Ref<ZavelEngine::GameObject> contentObject);
    void Rebind() { Bind(scrollView, content); }
    void ScrollTo(bool immediate);
    // One glide step towards the offset from the state the last step left; false once it has
    // finished.
    bool GlideStep(ZavelEngine::Vector2 offset, float dt);
    Vantix::Ref<Vantix::Iterator> Glide(ZavelEngine::Vector2 offset);

private:
    bool ClampNormalized();
    // Reads the content's position into the glide state.
    void ReadGlideState(ZavelEngine::Vector2 offset);
};

// Whether the view has almost stopped (below about 38.7 units a second).
struct ScrollSettleFlag : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ScrollSettleFlag);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::ScrollRect>, scrollView);
    VANTIX_FIELD(bool, settled) = true;
    static constexpr float kSettledSquaredSpeed = 1500.0f;
    void Update();
    bool IsSettled() const { return settled; }
};

struct DragAxisLock : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DragAxisLock);
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IDragReceiver);
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IEndDragReceiver);
    VANTIX_FIELD(bool, clampOnLock) = true;
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::ScrollRect>, scrollView, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, locked, Vantix::kFieldNotSerialized) = false;
    void Awake();
    void ReceiveDrag(Vantix::Ref<ZavelEngine::UI::PointerData> data);
    void ReceiveEndDrag(Vantix::Ref<ZavelEngine::UI::PointerData> data) { OnEndDrag(); }
    // The axis of a drag from the press to the pointer: 0 none yet, 1 vertical, 2 horizontal.
    static int32_t AxisOf(ZavelEngine::Vector2 drag, float threshold);
    void OnDrag(ZavelEngine::Vector2 drag);
    void OnEndDrag();
    bool IsLocked() const { return locked; }
};
} // namespace Game
