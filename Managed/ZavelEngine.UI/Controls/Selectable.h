// Selectable: the base of every interactive control. Pointer, selection and navigation events
// give it one of four visual states, shown by tinting a graphic, swapping an image's sprite or
// firing animator triggers; it takes part in the event system's selection and finds its
// neighbours for directional navigation among every enabled selectable.
//
// The controls sit in an inline namespace: the managed engine API still carries small stand-ins
// of the same managed names for the game's code.
#pragma once

#include "Managed/ZavelEngine.UI/Controls/SelectableValues.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventDispatch.h"
#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine/UI/Canvas.h"

namespace ZavelEngine
{
struct Animator;
}

namespace ZavelEngine::UI
{

inline namespace Controls
{
struct Selectable;

// The values are bits: 1 searches left and right, 2 up and down.
enum class NavigationMode : int32_t
{
    Off = 0,
    LeftRight = 1,
    UpDown = 2,
    AllDirections = 3,
    ExplicitTargets = 4,
};

struct NavigationSettings
{
    VANTIX_STRUCT(NavigationSettings);
    VANTIX_FIELD(NavigationMode, mode, ZAVEL_UI_STORED()) = NavigationMode::Off;
    VANTIX_FIELD(Ref<Selectable>, selectOnUp, ZAVEL_UI_STORED());
    VANTIX_FIELD(Ref<Selectable>, selectOnDown, ZAVEL_UI_STORED());
    VANTIX_FIELD(Ref<Selectable>, selectOnLeft, ZAVEL_UI_STORED());
    VANTIX_FIELD(Ref<Selectable>, selectOnRight, ZAVEL_UI_STORED());

    // All directions, no explicit targets.
    static NavigationSettings GetDefault();

    NavigationMode GetMode() const { return mode; }
    void SetMode(NavigationMode m) { mode = m; }
    Ref<Selectable> GetSelectOnUp() const { return selectOnUp; }
    void SetSelectOnUp(Ref<Selectable> s) { selectOnUp = s; }
    Ref<Selectable> GetSelectOnDown() const { return selectOnDown; }
    void SetSelectOnDown(Ref<Selectable> s) { selectOnDown = s; }
    Ref<Selectable> GetSelectOnLeft() const { return selectOnLeft; }
    void SetSelectOnLeft(Ref<Selectable> s) { selectOnLeft = s; }
    Ref<Selectable> GetSelectOnRight() const { return selectOnRight; }
    void SetSelectOnRight(Ref<Selectable> s) { selectOnRight = s; }

    // Equal modes and pairwise equal targets by engine-object equality.
    bool EqualsNavigation(const NavigationSettings& other) const;
    friend bool operator==(const NavigationSettings& a, const NavigationSettings& b) { return a.EqualsNavigation(b); }
};

enum class VisualState : int32_t
{
    Normal = 0,
    Highlighted = 1,
    Pressed = 2,
    Disabled = 3,
};
enum class TransitionKind : int32_t
{
    Off = 0,
    Tint = 1,
    SwapSprite = 2,
    Animate = 3,
};

struct Selectable : UIComponent
{
    VANTIX_OBJECT(Selectable);
    VANTIX_IMPLEMENTS(IMoveReceiver);
    VANTIX_IMPLEMENTS(IPointerDownReceiver);
    VANTIX_IMPLEMENTS(IPointerUpReceiver);
    VANTIX_IMPLEMENTS(IPointerEnterReceiver);
    VANTIX_IMPLEMENTS(IPointerExitReceiver);
    VANTIX_IMPLEMENTS(ISelectReceiver);
    VANTIX_IMPLEMENTS(IDeselectReceiver);
    VANTIX_FIELD(NavigationSettings, navigation, ZAVEL_UI_STORED());
    VANTIX_FIELD(TransitionKind, transition, ZAVEL_UI_STORED()) = TransitionKind::Tint;
    VANTIX_FIELD(TintSettings, colors, ZAVEL_UI_STORED());
    VANTIX_FIELD(StateSprites, spriteState, ZAVEL_UI_STORED());
    VANTIX_FIELD(Ref<StateTriggers>, animationTriggers, ZAVEL_UI_STORED());
    VANTIX_FIELD(bool, interactable, ZAVEL_UI_STORED()) = true;
    VANTIX_FIELD(Ref<Drawing::Graphic>, highlightGraphic,
                 ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("m_HighlightGraphic")));
    VANTIX_FIELD(bool, allowedByGroups, Vantix::kFieldPrivate) = true;
    VANTIX_FIELD(VisualState, visualState, Vantix::kFieldPrivate) = VisualState::Normal;
    VANTIX_FIELD(ListRef<Ref<CanvasGroup>>, groupScratch, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, pointerOver, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, pointerHeld, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, holdsSelection, Vantix::kFieldPrivate) = false;

    Selectable();

    // Every enabled selectable, in the order they were enabled (the live list; static storage,
    // which the collector scans).
    static inline ListRef<Ref<Selectable>> enabledSelectables;
    static ListRef<Ref<Selectable>> GetEnabledList();

    NavigationSettings GetNavigation() const { return navigation; }
    void SetNavigation(NavigationSettings v);
    TransitionKind GetTransition() const { return transition; }
    void SetTransition(TransitionKind v);
    TintSettings GetColors() const { return colors; }
    void SetColors(TintSettings v);
    StateSprites GetSpriteState() const { return spriteState; }
    void SetSpriteState(StateSprites v);
    Ref<StateTriggers> GetAnimationTriggers() const { return animationTriggers; }
    void SetAnimationTriggers(Ref<StateTriggers> v);
    Ref<Drawing::Graphic> GetHighlightGraphic() const { return highlightGraphic; }
    void SetHighlightGraphic(Ref<Drawing::Graphic> v);
    bool GetInteractable() const { return interactable; }
    // Turning it on clears the primary event system's selection when it is this control.
    void SetInteractable(bool v);
    // The highlight graphic when it is an Image, else null.
    Ref<Drawing::Image> GetHighlightImage();
    void SetHighlightImage(Ref<Drawing::Image> image);
    bool GetPointerOver() const { return pointerOver; }
    void SetPointerOver(bool v) { pointerOver = v; }
    bool GetPointerHeld() const { return pointerHeld; }
    void SetPointerHeld(bool v) { pointerHeld = v; }
    bool GetHoldsSelection() const { return holdsSelection; }
    void SetHoldsSelection(bool v) { holdsSelection = v; }
    VisualState GetVisualState() const { return visualState; }
    Ref<Animator> GetAnimator();

    VANTIX_OVERRIDE(void, Awake, ());
    VANTIX_OVERRIDE(void, OnEnable, ());
    VANTIX_OVERRIDE(void, OnDisable, ());
    VANTIX_OVERRIDE(void, OnDidApplyAnimationProperties, ()) { UpdateVisualState(false); }
    VANTIX_OVERRIDE(void, OnCanvasGroupChanged, ());

    VANTIX_VIRTUAL(bool, CanInteract, ()) { return allowedByGroups && interactable; }
    VANTIX_VIRTUAL(void, ResetVisuals, ());
    VANTIX_VIRTUAL(void, ApplyTransition, (VisualState state, bool instant));
    VANTIX_VIRTUAL(Ref<Selectable>, NeighbourLeft, ());
    VANTIX_VIRTUAL(Ref<Selectable>, NeighbourRight, ());
    VANTIX_VIRTUAL(Ref<Selectable>, NeighbourUp, ());
    VANTIX_VIRTUAL(Ref<Selectable>, NeighbourDown, ());
    VANTIX_VIRTUAL(void, ReceiveMove, (Ref<AxisData> data));
    VANTIX_VIRTUAL(void, ReceivePointerDown, (Ref<PointerData> data));
    VANTIX_VIRTUAL(void, ReceivePointerUp, (Ref<PointerData> data));
    VANTIX_VIRTUAL(void, ReceivePointerEnter, (Ref<PointerData> data));
    VANTIX_VIRTUAL(void, ReceivePointerExit, (Ref<PointerData> data));
    VANTIX_VIRTUAL(void, ReceiveSelect, (Ref<EventData> data));
    VANTIX_VIRTUAL(void, ReceiveDeselect, (Ref<EventData> data));
    VANTIX_VIRTUAL(void, TakeSelection, ());

    // False when not active and enabled, else pointer over and held.
    bool IsHeldDown();
    // Obsolete: "Is Pressed no longer requires eventData".
    bool IsHeldDown(Ref<EventData>) { return IsHeldDown(); }
    void UpdateVisualState(bool instant);
    void AfterPropertyChange() { UpdateVisualState(false); }
    void DeriveVisualState(Ref<EventData> data);
    void RefreshFromEvent(Ref<EventData> data);
    bool ShouldHighlight(Ref<EventData> data);
    void TintTo(Color color, bool instant);
    void ShowStateSprite(Ref<Sprite> sprite);
    void FireStateTrigger(StringRef name);
    Ref<Selectable> FindInDirection(Vector3 worldDirection);
    static Vector3 RectEdgePoint(Ref<RectTransform> rect, Vector2 dir);
    static void SelectNeighbour(Ref<AxisData> data, Ref<Selectable> found);
};
} // namespace Controls
} // namespace ZavelEngine::UI

VANTIX_ENUM(ZavelEngine::UI::NavigationMode, "ZavelEngine.UI.dll", "ZavelEngine.UI", "NavigationMode", Off, LeftRight, UpDown,
            AllDirections, ExplicitTargets);
VANTIX_ENUM(ZavelEngine::UI::VisualState, "ZavelEngine.UI.dll", "ZavelEngine.UI", "VisualState", Normal, Highlighted, Pressed, Disabled);
VANTIX_ENUM(ZavelEngine::UI::TransitionKind, "ZavelEngine.UI.dll", "ZavelEngine.UI", "TransitionKind", Off, Tint, SwapSprite, Animate);
