/*
 * Keeps a toggle's flag, its check graphic and its group in agreement. Clicks, submits and setters
 * lead to ApplyState, which stores the flag, lets the group settle the other members, fades the
 * graphic and then raises the event. The group calls back into ApplyState to switch members off,
 * so the two recurse into each other and rely on the flag being stored first. JoinGroup handles
 * entering and leaving, and a toggle is added only while active and enabled.
 */
#include "Managed/ZavelEngine.UI/Controls/Toggle.h"

#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"
#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Platform/Vantix/VantixException.h"

using namespace Vantix;

namespace ZavelEngine::UI::inline Controls
{
// Created up front because ApplyState invokes the event without a null check.
Toggle::Toggle() { valueChangedEvent = New<ValueEvent>(); }

// The join stores the group itself: storing it first would hide the old group from the join, which
// would then keep the toggle as a member and not tell the new group that an on member arrived.
void Toggle::SetGroup(Ref<ToggleGroup> newGroup)
{
    JoinGroup(newGroup, true);
    ShowCheckGraphic(true);
}

void Toggle::ApplyState(bool value, bool notify)
{
    // Also ends the recursion with the group: members that are already off return here and raise
    // no event.
    if (value == switchedOn)
        return;
    // Must come before the group is told. If A is on and B is switched on, the group calls A's
    // ApplyState(false), and A stays off only because HasAnyOn already finds B on. A's event then
    // fires before B's.
    switchedOn = value;
    if (IsAlive(group) && IsActiveAndEnabled())
    {
        if (switchedOn)
            group->OnMemberSwitchedOn(Ref<Toggle>(this));
        else if (!group->HasAnyOn() && !group->GetAllowAllOff())
        {
            // The group needs one member on: this one stays.
            switchedOn = true;
            // A refused switch-off still runs on to the code below, so the graphic is shown as on
            // and, with notify, listeners receive true.
            group->OnMemberSwitchedOn(Ref<Toggle>(this));
        }
    }
    ShowCheckGraphic(effect == ToggleEffect::Immediate);
    if (notify)
        valueChangedEvent->Invoke(switchedOn);
}

void Toggle::ShowCheckGraphic(bool instant)
{
    if (!IsAlive(checkGraphic))
        return;
    checkGraphic->FadeAlpha(switchedOn ? 1.0f : 0.0f, instant ? 0.0f : 0.1f, true);
}

void Toggle::FlipIfInteractive()
{
    if (!IsActiveAndEnabled() || !CanInteract())
        return;
    ApplyState(!switchedOn, true);
}

void Toggle::ReceivePointerClick(Ref<PointerData> data)
{
    if (data->pressedButton == PointerButton::Left)
        FlipIfInteractive();
}

void Toggle::ReceiveSubmit(Ref<EventData>) { FlipIfInteractive(); }

// Leaves the current group, optionally stores the new one, then joins whatever the field holds.
// Enabling passes the field itself and disabling passes null, both with setField false, so the
// stored group survives a disable and is rejoined later.
void Toggle::JoinGroup(Ref<ToggleGroup> newGroup, bool setField)
{
    Ref<ToggleGroup> old = group;
    if (IsAlive(group))
        group->RemoveMember(Ref<Toggle>(this));
    if (setField)
        group = newGroup;
    if (IsAlive(group) && IsActiveAndEnabled())
        group->AddMember(Ref<Toggle>(this));
    // Only a real change of group switches the other members off. On enable newGroup equals old,
    // so a toggle that is on rejoins without disturbing them.
    if (IsAlive(newGroup) && !SameEngineObject(newGroup, old) && switchedOn && IsActiveAndEnabled())
        group->OnMemberSwitchedOn(Ref<Toggle>(this));
}

void Toggle::OnEnableImpl()
{
    Selectable::OnEnableImpl();
    JoinGroup(group, false);
    ShowCheckGraphic(true);
}

void Toggle::OnDisableImpl()
{
    JoinGroup(nullptr, false);
    Selectable::OnDisableImpl();
}

void Toggle::OnDidApplyAnimationPropertiesImpl()
{
    if (IsAlive(checkGraphic))
    {
        const bool visible = !Mathf::Approximately(checkGraphic->GetCanvasRenderer()->GetColor().a, 0.0f);
        if (visible != switchedOn)
        {
            // An animation may write the flag directly, leaving the graphic at its former alpha.
            // Putting the flag back to what the graphic shows makes ApplyState see a change: flag
            // true with alpha 0 becomes false, then ApplyState(true) runs the group, fade and
            // event steps.
            switchedOn = visible;
            ApplyState(!visible, true);
        }
    }
    Selectable::OnDidApplyAnimationPropertiesImpl();
}

// ---- group --------------------------------------------------------------------------------------

ToggleGroup::ToggleGroup() { members = New<System::Collections::Generic::List<Ref<Toggle>>>(); }

void ToggleGroup::AddMember(Ref<Toggle> toggle)
{
    if (!members->Contains(toggle))
        members->Add(toggle);
}

void ToggleGroup::RemoveMember(Ref<Toggle> toggle)
{
    if (members->Contains(toggle))
        members->Remove(toggle);
}

void ToggleGroup::CheckMember(Ref<Toggle> toggle)
{
    if (!IsAlive(toggle) || !members->Contains(toggle))
    {
        const std::string message = "Toggle " + ObjectName(Ref<Object>(reinterpret_cast<Object*>(toggle.Get()))) + " is not part of ToggleGroup " +
                                    ObjectName(Ref<Object>(reinterpret_cast<Object*>(this)));
        Throw<System::ArgumentException>(message.c_str());
    }
}

void ToggleGroup::OnMemberSwitchedOn(Ref<Toggle> toggle)
{
    CheckMember(toggle);
    // ApplyState raises events whose handlers may change the membership, so the count is read
    // again on each pass.
    for (int32_t i = 0; i < members->Count(); ++i)
    {
        Ref<Toggle> other = members->At(i);
        if (!SameEngineObject(other, toggle))
            other->ApplyState(false, true);
    }
}

bool ToggleGroup::HasAnyOn()
{
    for (int32_t i = 0; i < members->Count(); ++i)
        if (members->At(i)->GetSwitchedOn())
            return IsAlive(members->At(i));
    return false;
}

Ref<Iterator> ToggleGroup::GetOnMembers()
{
    for (int32_t i = 0; i < members->Count(); ++i)
        if (members->At(i)->GetSwitchedOn())
            co_yield Ref<System::Object>(reinterpret_cast<System::Object*>(members->At(i).Get()));
}

void ToggleGroup::TurnAllOff()
{
    const bool allowed = allowAllOff;
    // Without this, ApplyState would switch the last member that is on back on. The group's own
    // setting is put back after the loop.
    allowAllOff = true;
    for (int32_t i = 0; i < members->Count(); ++i)
        members->At(i)->ApplyState(false, true);
    allowAllOff = allowed;
}
} // namespace ZavelEngine::UI::Controls

using namespace ZavelEngine::UI;

VANTIX_DEFINE(Toggle, Selectable, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Toggle", Vantix::kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("UI/Toggle", 31));
}
VANTIX_DEFINE(ToggleGroup, UIComponent, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ToggleGroup", Vantix::kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("UI/Toggle Group", 32));
}
