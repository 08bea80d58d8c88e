// What the UI system stands on: the UI component base (engine messages as overridable hooks, the
// live test) and the records one input event travels in: the consumable root, the base record
// of an event system, the navigation record, the pointer record and the raycast hit.
#pragma once

#include "Managed/ZavelEngine.UI/Core/UICollections.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixAttributes.h"

namespace ZavelEngine
{
struct Camera;
}

namespace ZavelEngine::UI
{
using Vantix::StringRef;

struct EventSystem;
struct InputModule;
struct Raycaster;

// The component menu entry of a UI component class: its label and its position in the menu.
struct ComponentMenuAttribute : System::Attribute
{
    VANTIX_OBJECT(ComponentMenuAttribute);
    VANTIX_FIELD(StringRef, menuName);
    VANTIX_FIELD(int32_t, componentOrder);
    ComponentMenuAttribute() {}
    explicit ComponentMenuAttribute(const char* name) : ComponentMenuAttribute(name, 0) {}
    ComponentMenuAttribute(const char* name, int32_t order);
};

// The base of the event system, the input modules, the raycasters and the drawn and interactive
// UI components. Every hook but IsActiveAndEnabled is an engine message called by its name.
struct UIComponent : CodeBehaviour
{
    VANTIX_OBJECT(UIComponent);
    VANTIX_VIRTUAL(void, Awake, ()) {}
    VANTIX_VIRTUAL(void, OnEnable, ()) {}
    VANTIX_VIRTUAL(void, Start, ()) {}
    VANTIX_VIRTUAL(void, OnDisable, ()) {}
    VANTIX_VIRTUAL(void, OnDestroy, ()) {}
    VANTIX_VIRTUAL(bool, IsActiveAndEnabled, ()) { return get_isActiveAndEnabled(); }
    VANTIX_VIRTUAL(void, OnRectTransformDimensionsChange, ()) {}
    VANTIX_VIRTUAL(void, OnBeforeTransformParentChanged, ()) {}
    VANTIX_VIRTUAL(void, OnTransformParentChanged, ()) {}
    VANTIX_VIRTUAL(void, OnDidApplyAnimationProperties, ()) {}
    VANTIX_VIRTUAL(void, OnCanvasGroupChanged, ()) {}
    VANTIX_VIRTUAL(void, OnCanvasHierarchyChanged, ()) {}
    // Whether the native component is gone (the wrapper compares equal to null).
    bool WasDestroyed() { return !Object::IsNativeObjectAlive(Ref<Object>(this)); }
};

enum class NavigationDirection : int32_t
{
    Left = 0,
    Up = 1,
    Right = 2,
    Down = 3,
    None = 4,
};
enum class PointerButton : int32_t
{
    Left = 0,
    Right = 1,
    Middle = 2,
};
// What a mouse button did this frame.
enum class ButtonFrameState : int32_t
{
    Pressed = 0,
    Released = 1,
    PressedAndReleased = 2,
    Unchanged = 3,
};

struct ConsumableEventData : System::Object
{
    VANTIX_OBJECT(ConsumableEventData);
    VANTIX_FIELD(bool, consumed, Vantix::kFieldPrivate) = false;
    VANTIX_VIRTUAL(void, ClearConsumed, ()) { consumed = false; }
    VANTIX_VIRTUAL(void, Consume, ()) { consumed = true; }
    VANTIX_VIRTUAL(bool, IsConsumed, ()) { return consumed; }
};

// An event record owned by one event system.
struct EventData : ConsumableEventData
{
    VANTIX_OBJECT(EventData);
    VANTIX_FIELD(Ref<EventSystem>, ownerSystem, Vantix::kFieldPrivate);
    // The only constructor: a record always belongs to an event system.
    explicit EventData(Ref<EventSystem> owner) { ownerSystem = owner; }
    Ref<EventSystem> GetOwnerSystem() const { return ownerSystem; }
    Ref<InputModule> GetActiveModule();
    Ref<GameObject> GetSelection();
    void SetSelection(Ref<GameObject> selection);
};

// A navigation move.
struct AxisData : EventData
{
    VANTIX_OBJECT(AxisData);
    VANTIX_FIELD(Vector2, moveAmount, Vantix::kFieldPrivate);
    VANTIX_FIELD(NavigationDirection, direction, Vantix::kFieldPrivate) = NavigationDirection::None;
    explicit AxisData(Ref<EventSystem> owner) : EventData(owner) {}
    Vector2 GetMoveAmount() const { return moveAmount; }
    void SetMoveAmount(Vector2 v) { moveAmount = v; }
    NavigationDirection GetDirection() const { return direction; }
    void SetDirection(NavigationDirection d) { direction = d; }
};

// One hit of a raycaster.
struct RaycastHitInfo
{
    VANTIX_STRUCT(RaycastHitInfo);
    VANTIX_FIELD(Ref<GameObject>, hitObject);
    VANTIX_FIELD(Ref<Raycaster>, raycaster);
    VANTIX_FIELD(float, hitDistance) = 0;
    VANTIX_FIELD(float, appendIndex) = 0; // entries in the result list when this one was appended
    VANTIX_FIELD(int32_t, drawDepth) = 0;
    VANTIX_FIELD(int32_t, sortingLayerId) = 0;
    VANTIX_FIELD(int32_t, sortingOrder) = 0;
    VANTIX_FIELD(Vector3, worldPosition);
    VANTIX_FIELD(Vector3, worldNormal);
    VANTIX_FIELD(Vector2, screenPoint);

    // The raycaster is tested first, then the object.
    bool IsComplete() const;
    void ClearAll();
    StringRef ToString() const;
    bool operator==(const RaycastHitInfo& o) const;
};

// One pointer: a touch finger or one mouse button.
struct PointerData : EventData
{
    VANTIX_OBJECT(PointerData);
    VANTIX_FIELD(Ref<GameObject>, pressTarget, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<Ref<GameObject>>, hoverChain);
    VANTIX_FIELD(Ref<GameObject>, enterTarget);
    VANTIX_FIELD(Ref<GameObject>, lastPressTarget, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<GameObject>, rawPressTarget);
    VANTIX_FIELD(Ref<GameObject>, dragTarget);
    VANTIX_FIELD(RaycastHitInfo, pointerCurrentRaycast);
    VANTIX_FIELD(RaycastHitInfo, pointerPressRaycast);
    VANTIX_FIELD(bool, clickEligible) = false;
    VANTIX_FIELD(int32_t, pointerKey) = -1;
    VANTIX_FIELD(Vector2, screenPoint);
    VANTIX_FIELD(Vector2, moveDelta);
    VANTIX_FIELD(Vector2, pressPoint);
    // Obsolete: "Use either pointerCurrentRaycast.worldPosition or pointerPressRaycast.worldPosition".
    VANTIX_FIELD(Vector3, worldPosition);
    // Obsolete: "Use either pointerCurrentRaycast.worldNormal or pointerPressRaycast.worldNormal".
    VANTIX_FIELD(Vector3, worldNormal);
    VANTIX_FIELD(float, lastClickTime) = 0; // unscaled seconds of the last press
    VANTIX_FIELD(int32_t, clickStreak) = 0;
    VANTIX_FIELD(Vector2, scrollAmount);
    VANTIX_FIELD(bool, dragThresholdOn) = true;
    VANTIX_FIELD(bool, isDragging) = false;
    VANTIX_FIELD(PointerButton, pressedButton) = PointerButton::Left;

    explicit PointerData(Ref<EventSystem> owner) : EventData(owner)
    {
        hoverChain = Vantix::New<System::Collections::Generic::List<Ref<GameObject>>>();
    }

    Ref<GameObject> GetPressTarget() const { return pressTarget; }
    Ref<GameObject> GetLastPressTarget() const { return lastPressTarget; }
    // Every write of the press target goes through here: the old one becomes the last one.
    void SetPressTarget(Ref<GameObject> target);
    bool HasMoved() const { return moveDelta.GetSqrMagnitude() > 0.0f; }
    bool HasScrolled() const { return scrollAmount.GetSqrMagnitude() > 0.0f; }
    Ref<Camera> GetEnterCamera();
    Ref<Camera> GetPressCamera();
    StringRef ToString();
};
} // namespace ZavelEngine::UI

VANTIX_ENUM(ZavelEngine::UI::NavigationDirection, "ZavelEngine.UI.dll", "ZavelEngine.UI", "NavigationDirection", Left, Up, Right, Down, None);
VANTIX_ENUM(ZavelEngine::UI::PointerButton, "ZavelEngine.UI.dll", "ZavelEngine.UI", "PointerButton", Left, Right, Middle);
VANTIX_ENUM(ZavelEngine::UI::ButtonFrameState, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ButtonFrameState", Pressed, Released,
            PressedAndReleased, Unchanged);
