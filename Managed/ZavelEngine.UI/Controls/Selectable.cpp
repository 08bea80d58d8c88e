/*
 * Tracks how a control should look from pointer and selection events, shows that look by tint,
 * sprite or animator trigger, and finds the control that a directional move should select next.
 * Event handlers set a flag and call RefreshFromEvent, which derives the state; UpdateVisualState
 * may replace it with Disabled before ApplyTransition shows it. Enabling adds a control to one
 * shared list and disabling removes it, and FindInDirection searches that list. Canvas groups on
 * the object and its parents can block interaction, which also shows as Disabled.
 */
#include "Managed/ZavelEngine.UI/Controls/Selectable.h"

#include <limits>

#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"
#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Quaternion.h"
#include "Managed/ZavelEngine/UI/Canvas.h"

using namespace Vantix;

namespace ZavelEngine::UI::inline Controls
{
NavigationSettings NavigationSettings::GetDefault()
{
    NavigationSettings n;
    n.mode = NavigationMode::AllDirections;
    return n;
}

// The four targets are compared whatever the mode, so a different target counts as a change even
// when the mode does not use it.
bool NavigationSettings::EqualsNavigation(const NavigationSettings& o) const
{
    return mode == o.mode && SameEngineObject(selectOnUp, o.selectOnUp) && SameEngineObject(selectOnDown, o.selectOnDown) &&
           SameEngineObject(selectOnLeft, o.selectOnLeft) && SameEngineObject(selectOnRight, o.selectOnRight);
}


namespace
{
// Made on first use, as the static constructor would.
ListRef<Ref<Selectable>>& EnabledSelectables()
{
    if (Selectable::enabledSelectables.Get() == nullptr)
        Selectable::enabledSelectables = New<System::Collections::Generic::List<Ref<Selectable>>>();
    return Selectable::enabledSelectables;
}

// True for an empty string as well as for null.
bool IsNull(StringRef s) { return System::String::IsNullOrEmpty(s.Get()); }
} // namespace

Selectable::Selectable()
{
    navigation = NavigationSettings::GetDefault();
    colors = TintSettings::GetDefault();
    animationTriggers = New<StateTriggers>();
    // Reused by each canvas group check, so walking up the parents does not make a new list every
    // time.
    groupScratch = New<System::Collections::Generic::List<Ref<CanvasGroup>>>();
}

// This is the live list, not a copy: enabling or disabling a control while looping over it changes
// the list under the loop.
ListRef<Ref<Selectable>> Selectable::GetEnabledList() { return EnabledSelectables(); }

// ---- properties ---------------------------------------------------------------------------------

void Selectable::SetNavigation(NavigationSettings v)
{
    // Setting an equal value does nothing, so the visuals are not refreshed needlessly. The
    // setters below follow the same pattern.
    if (SetIfChanged(navigation, v))
        AfterPropertyChange();
}
void Selectable::SetTransition(TransitionKind v)
{
    if (SetIfChanged(transition, v))
        AfterPropertyChange();
}
void Selectable::SetColors(TintSettings v)
{
    if (SetIfChanged(colors, v))
        AfterPropertyChange();
}
void Selectable::SetSpriteState(StateSprites v)
{
    if (SetIfChanged(spriteState, v))
        AfterPropertyChange();
}
void Selectable::SetAnimationTriggers(Ref<StateTriggers> v)
{
    if (SetReferenceIfChanged(animationTriggers, v))
        AfterPropertyChange();
}
void Selectable::SetHighlightGraphic(Ref<Drawing::Graphic> v)
{
    if (SetReferenceIfChanged(highlightGraphic, v))
        AfterPropertyChange();
}

void Selectable::SetInteractable(bool v)
{
    if (!SetIfChanged(interactable, v))
        return;
    if (v)
    {
        Ref<EventSystem> system = EventSystem::GetPrimary();
        if (IsAlive(system) && SameEngineObject(system->GetSelectedGameObject(), get_gameObject()))
            system->SetSelectedGameObject(nullptr);
    }
    AfterPropertyChange();
}

// Null both when there is no live graphic and when the graphic is of another kind than Image.
Ref<Drawing::Image> Selectable::GetHighlightImage()
{
    if (!IsAlive(highlightGraphic))
        return nullptr;
    return highlightGraphic.TryAs<Drawing::Image>();
}

// Writes the field directly, without the change check and refresh of SetHighlightGraphic.
void Selectable::SetHighlightImage(Ref<Drawing::Image> image) { highlightGraphic = Ref<Drawing::Graphic>(image.Get()); }

Ref<Animator> Selectable::GetAnimator() { return get_gameObject()->GetComponent<Animator>(); }

// ---- life cycle ---------------------------------------------------------------------------------

void Selectable::AwakeImpl()
{
    // An assigned graphic is kept; only a missing one is filled from the same object.
    if (!IsAlive(highlightGraphic))
        highlightGraphic = get_gameObject()->GetComponent<Drawing::Graphic>();
}

void Selectable::OnEnableImpl()
{
    UIComponent::OnEnableImpl();
    EnabledSelectables()->Add(Ref<Selectable>(this));
    visualState = holdsSelection ? VisualState::Highlighted : VisualState::Normal;
    // Instant, so a control appears in its state at once instead of fading into it.
    UpdateVisualState(true);
}

void Selectable::OnDisableImpl()
{
    // Taken off the list first, so navigation no longer finds it. ResetVisuals then clears the
    // flags, or the control could come back looking pressed or hovered.
    EnabledSelectables()->Remove(Ref<Selectable>(this));
    ResetVisuals();
    UIComponent::OnDisableImpl();
}

void Selectable::OnCanvasGroupChangedImpl()
{
    // Interaction is allowed unless a group reached on the way up refuses it; with no groups at
    // all it stays allowed.
    bool allowed = true;
    for (Ref<Transform> t = get_transform(); IsAlive(t); t = t->get_parentInternal())
    {
        t->get_gameObject()->GetComponents<CanvasGroup>(groupScratch);
        bool stopHere = false;
        for (int32_t i = 0; i < groupScratch->Count(); ++i)
        {
            Ref<CanvasGroup> group = groupScratch->At(i);
            // One refusal settles the answer, so parents need not be looked at.
            if (!group->get_interactable())
            {
                allowed = false;
                stopHere = true;
            }
            // Ends the walk after this object, but its remaining groups are still checked. A group
            // that allows interaction and ignores its parents thus keeps the control usable under
            // a parent group that refuses.
            if (group->get_ignoreParentGroups())
                stopHere = true;
        }
        if (stopHere)
            break;
    }
    // Only a real change refreshes the visuals, and then with the normal fade.
    if (allowed != allowedByGroups)
    {
        allowedByGroups = allowed;
        UpdateVisualState(false);
    }
}

// ---- visual state -------------------------------------------------------------------------------

bool Selectable::IsHeldDown() { return IsActiveAndEnabled() && pointerOver && pointerHeld; }

void Selectable::UpdateVisualState(bool instant)
{
    // Disabled replaces a local copy only. visualState keeps the derived state, which shows again
    // once the control can be used.
    VisualState state = visualState;
    if (IsActiveAndEnabled() && !CanInteract())
        state = VisualState::Disabled;
    ApplyTransition(state, instant);
}

bool Selectable::ShouldHighlight(Ref<EventData> data)
{
    // A held control is Pressed, which takes precedence over Highlighted.
    if (!IsActiveAndEnabled() || IsHeldDown())
        return false;
    if (data.Get() != nullptr)
        if (Ref<PointerData> pointer = data.TryAs<PointerData>(); pointer.Get() != nullptr)
        {
            Ref<GameObject> press = pointer->GetPressTarget();
            const bool pressedHere = SameEngineObject(press, get_gameObject());
            // Besides selection, three cases highlight: the press began here and the pointer slid
            // off while held; the pointer is over without being held and the press target is this
            // object; or it is over with nothing pressed. A pointer arriving with a press begun on
            // another object therefore does not highlight this one.
            return holdsSelection || (pointerHeld && !pointerOver && pressedHere) || (!pointerHeld && pointerOver && pressedHere) ||
                   (!pointerHeld && pointerOver && press.Get() == nullptr);
        }
    // Without pointer data there is no press target to judge by, so selection or hovering is
    // enough.
    return holdsSelection || pointerOver;
}

void Selectable::DeriveVisualState(Ref<EventData> data)
{
    if (IsHeldDown())
        visualState = VisualState::Pressed;
    else if (ShouldHighlight(data))
        visualState = VisualState::Highlighted;
    else
        visualState = VisualState::Normal;
}

void Selectable::RefreshFromEvent(Ref<EventData> data)
{
    // The handlers set their flags before this check, so the flags follow events even while the
    // visuals do not.
    if (!IsActiveAndEnabled())
        return;
    DeriveVisualState(data);
    UpdateVisualState(false);
}

void Selectable::ApplyTransitionImpl(VisualState state, bool instant)
{
    Color color(0.0f, 0.0f, 0.0f, 1.0f);
    Ref<Sprite> sprite;
    StringRef trigger = Str("");
    Ref<StateTriggers> triggers = animationTriggers;
    // Gives a null name when there is no trigger set, which FireStateTrigger then ignores.
    auto name = [&](StringRef (StateTriggers::*get)() const) { return triggers.Get() != nullptr ? ((*triggers).*get)() : StringRef(); };
    switch (state)
    {
    // Leaves the sprite null, so in SwapSprite mode the override is removed and the image shows
    // its own sprite.
    case VisualState::Normal:
        color = colors.GetNormalColor();
        trigger = name(&StateTriggers::GetNormalTrigger);
        break;
    case VisualState::Highlighted:
        color = colors.GetHighlightedColor();
        sprite = spriteState.GetHighlightedSprite();
        trigger = name(&StateTriggers::GetHighlightedTrigger);
        break;
    case VisualState::Pressed:
        color = colors.GetPressedColor();
        sprite = spriteState.GetPressedSprite();
        trigger = name(&StateTriggers::GetPressedTrigger);
        break;
    case VisualState::Disabled:
        color = colors.GetDisabledColor();
        sprite = spriteState.GetDisabledSprite();
        trigger = name(&StateTriggers::GetDisabledTrigger);
        break;
    default: break;
    }
    // An object inactive in the hierarchy gets no transition at all.
    if (!get_gameObject()->get_activeInHierarchy())
        return;
    switch (transition)
    {
    case TransitionKind::Tint: TintTo(color * colors.GetColorFactor(), instant); break;
    case TransitionKind::SwapSprite: ShowStateSprite(sprite); break;
    case TransitionKind::Animate: FireStateTrigger(trigger); break;
    default: break;
    }
}

void Selectable::TintTo(Color color, bool instant)
{
    if (!IsAlive(highlightGraphic))
        return;
    highlightGraphic->FadeColor(color, instant ? 0.0f : colors.GetFadeDuration(), true, true);
}

void Selectable::ShowStateSprite(Ref<Sprite> sprite)
{
    Ref<Drawing::Image> image = GetHighlightImage();
    if (image.Get() == nullptr)
        return;
    image->SetOverrideSprite(sprite);
}

void Selectable::FireStateTrigger(StringRef trigger)
{
    Ref<Animator> animator = GetAnimator();
    // The name check also covers the trigger set used below: ApplyTransition and ResetVisuals pass
    // a null name when that set is missing.
    if (!IsAlive(animator) || !animator->get_isActiveAndEnabled() || !IsAlive(animator->get_runtimeAnimatorController()) || IsNull(trigger))
        return;
    Ref<StateTriggers> t = animationTriggers;
    // An animator trigger stays set until a transition uses it up, so leftovers of earlier states
    // are cleared; otherwise one could fire later and override the new state.
    animator->ResetTrigger(t->GetNormalTrigger());
    animator->ResetTrigger(t->GetPressedTrigger());
    animator->ResetTrigger(t->GetHighlightedTrigger());
    animator->ResetTrigger(t->GetDisabledTrigger());
    animator->SetTrigger(trigger);
}

void Selectable::ResetVisualsImpl()
{
    Ref<StateTriggers> triggers = animationTriggers;
    StringRef normal = triggers.Get() != nullptr ? triggers->GetNormalTrigger() : StringRef();
    // Forgets pointer and selection together, so the next enable starts from Normal unless a
    // select event comes first.
    pointerOver = pointerHeld = holdsSelection = false;
    switch (transition)
    {
    // White leaves the graphic's own colour unchanged. These calls go around ApplyTransition,
    // which would do nothing if the object is already inactive when it is being disabled.
    case TransitionKind::Tint: TintTo(Color(1.0f, 1.0f, 1.0f, 1.0f), true); break;
    case TransitionKind::SwapSprite: ShowStateSprite(nullptr); break;
    case TransitionKind::Animate: FireStateTrigger(normal); break;
    default: break;
    }
}

// ---- events -------------------------------------------------------------------------------------

void Selectable::ReceivePointerDownImpl(Ref<PointerData> data)
{
    if (data->pressedButton != PointerButton::Left)
        return;
    Ref<EventSystem> system = EventSystem::GetPrimary();
    // A control with navigation off, or one that cannot be used, is not selected by a press.
    if (CanInteract() && navigation.GetMode() != NavigationMode::Off && IsAlive(system))
        system->SetSelectedGameObject(get_gameObject(), data);
    // Set after the selection, which can itself trigger a refresh through the select event; the
    // refresh below then has both flags and gives Pressed if the pointer is over the control.
    pointerHeld = true;
    RefreshFromEvent(data);
}

void Selectable::ReceivePointerUpImpl(Ref<PointerData> data)
{
    if (data->pressedButton != PointerButton::Left)
        return;
    // With the pointer still over the control this leads from Pressed to Highlighted, as the press
    // target is normally this object or already cleared.
    pointerHeld = false;
    RefreshFromEvent(data);
}

void Selectable::ReceivePointerEnterImpl(Ref<PointerData> data)
{
    pointerOver = true;
    RefreshFromEvent(data);
}

void Selectable::ReceivePointerExitImpl(Ref<PointerData> data)
{
    pointerOver = false;
    RefreshFromEvent(data);
}

void Selectable::ReceiveSelectImpl(Ref<EventData> data)
{
    holdsSelection = true;
    RefreshFromEvent(data);
}

void Selectable::ReceiveDeselectImpl(Ref<EventData> data)
{
    holdsSelection = false;
    RefreshFromEvent(data);
}

void Selectable::TakeSelectionImpl()
{
    Ref<EventSystem> system = EventSystem::GetPrimary();
    // A selection change already under way must finish before another is asked for.
    if (!IsAlive(system) || system->IsChangingSelection())
        return;
    system->SetSelectedGameObject(get_gameObject());
}

// ---- navigation ---------------------------------------------------------------------------------

void Selectable::ReceiveMoveImpl(Ref<AxisData> data)
{
    // Goes through the virtual neighbour lookups, so a derived control such as Scrollbar can
    // answer differently for its own axis.
    switch (data->GetDirection())
    {
    case NavigationDirection::Left: SelectNeighbour(data, NeighbourLeft()); break;
    case NavigationDirection::Up: SelectNeighbour(data, NeighbourUp()); break;
    case NavigationDirection::Right: SelectNeighbour(data, NeighbourRight()); break;
    case NavigationDirection::Down: SelectNeighbour(data, NeighbourDown()); break;
    default: break;
    }
}

namespace
{
// The mode is read as bits: 1 for left and right, 2 for up and down. ExplicitTargets is ruled out
// first, so that its number is not taken for directions.
bool HasBit(NavigationMode mode, int32_t bit) { return mode != NavigationMode::ExplicitTargets && (int32_t(mode) & bit) != 0; }
} // namespace

Ref<Selectable> Selectable::NeighbourLeftImpl()
{
    // The assigned target is returned as it is, even null or disabled; SelectNeighbour makes the
    // check.
    if (navigation.GetMode() == NavigationMode::ExplicitTargets)
        return navigation.GetSelectOnLeft();
    // The control's rotation is applied, so left means its own left: turned by 90 degrees, it
    // searches along the turned axis.
    return HasBit(navigation.GetMode(), 1) ? FindInDirection(get_transform()->get_rotation() * Vector3(-1, 0, 0)) : nullptr;
}

Ref<Selectable> Selectable::NeighbourRightImpl()
{
    if (navigation.GetMode() == NavigationMode::ExplicitTargets)
        return navigation.GetSelectOnRight();
    return HasBit(navigation.GetMode(), 1) ? FindInDirection(get_transform()->get_rotation() * Vector3(1, 0, 0)) : nullptr;
}

Ref<Selectable> Selectable::NeighbourUpImpl()
{
    if (navigation.GetMode() == NavigationMode::ExplicitTargets)
        return navigation.GetSelectOnUp();
    return HasBit(navigation.GetMode(), 2) ? FindInDirection(get_transform()->get_rotation() * Vector3(0, 1, 0)) : nullptr;
}

Ref<Selectable> Selectable::NeighbourDownImpl()
{
    if (navigation.GetMode() == NavigationMode::ExplicitTargets)
        return navigation.GetSelectOnDown();
    return HasBit(navigation.GetMode(), 2) ? FindInDirection(get_transform()->get_rotation() * Vector3(0, -1, 0)) : nullptr;
}

Vector3 Selectable::RectEdgePoint(Ref<RectTransform> rect, Vector2 dir)
{
    if (!IsAlive(rect))
        return Vector3(0, 0, 0);
    // Scales the larger component to 1 so that the point lands on the rect's edge. For a 100 by 40
    // rect centred on 0, (0.6, 0.8) becomes (0.75, 1) and gives (37.5, 20). A zero direction skips
    // the division and gives the centre.
    if (dir != Vector2(0, 0))
        dir = dir / Mathf::MaxFloat(Mathf::Abs(dir.x), Mathf::Abs(dir.y));
    const Rect r = rect->get_rect();
    const Vector2 centre = r.GetPosition() + r.GetSize() * 0.5f;
    return Vector3(centre.x + r.GetWidth() * dir.x * 0.5f, centre.y + r.GetHeight() * dir.y * 0.5f, 0.0f);
}

Ref<Selectable> Selectable::FindInDirection(Vector3 worldDirection)
{
    const Vector3 dir = worldDirection.GetNormalized();
    Ref<Transform> own = get_transform();
    // The edge point is computed in the control's own space, so the world direction is turned back
    // into it first.
    const Vector3 localDir = Quaternion::Inverse(own->get_rotation()) * dir;
    const Vector3 origin = own->TransformPoint(RectEdgePoint(own.TryAs<RectTransform>(), Vector2(localDir.x, localDir.y)));
    Ref<Selectable> best;
    // Lower than any real score, so the first candidate that qualifies is taken.
    float bestScore = -std::numeric_limits<float>::infinity();
    ListRef<Ref<Selectable>> all = EnabledSelectables();
    for (int32_t i = 0; i < all->Count(); ++i)
    {
        Ref<Selectable> s = all->At(i);
        // Skips the control itself and those that could not be used or have navigation switched
        // off.
        if (s.Get() == this || !IsAlive(s) || !s->CanInteract() || s->GetNavigation().GetMode() == NavigationMode::Off)
            continue;
        Ref<Transform> t = s->get_transform();
        Vector3 centre(0, 0, 0);
        if (Ref<RectTransform> rect = t.TryAs<RectTransform>(); rect.Get() != nullptr)
        {
            const Rect r = rect->get_rect();
            // The rect's middle, not its pivot, so controls with different pivots compare evenly.
            // Without a rect the transform's own origin serves.
            centre = Vector3(r.GetX() + r.GetWidth() * 0.5f, r.GetY() + r.GetHeight() * 0.5f, 0.0f);
        }
        const Vector3 v = t->TransformPoint(centre) - origin;
        const float d = Vector3::Dot(dir, v);
        // Drops candidates behind or exactly beside the starting edge. It also drops one lying on
        // the origin itself, which would make the score below divide by zero.
        if (d <= 0.0f)
            continue;
        // The cosine of the angle over the distance: near and in line both count.
        const float score = d / v.GetSqrMagnitude();
        // Heading along x, a control at (10, 0) scores 10 / 100 = 0.1, while one at (4, 4) scores
        // 4 / 32 = 0.125 and wins although it is off the line. On a tie the one earlier in the
        // list stays.
        if (score > bestScore)
        {
            best = s;
            bestScore = score;
        }
    }
    // Null when nothing lies in that direction.
    return best;
}

void Selectable::SelectNeighbour(Ref<AxisData> data, Ref<Selectable> found)
{
    // Without a usable neighbour the event is left alone, so the move selects nothing new.
    if (IsAlive(found) && found->IsActiveAndEnabled())
        data->SetSelection(found->get_gameObject());
}
} // namespace ZavelEngine::UI::Controls

using namespace ZavelEngine::UI;

VANTIX_DEFINE_STRUCT(NavigationSettings, "ZavelEngine.UI.dll", "ZavelEngine.UI", "NavigationSettings") { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Selectable, UIComponent, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Selectable", Vantix::kTypePublic)
{
    VANTIX_STATIC(enabledSelectables);
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("UI/Selectable", 70));
}
