// Toggle: a two-state selectable. A left click or a submit flips its flag, a check graphic fades
// in when on and out when off, and a bool event reports every change. Toggles that join a toggle
// group keep at most one member on and, unless the group allows all off, at least one.
#pragma once

#include "Managed/ZavelEngine.UI/Controls/Selectable.h"
#include "Managed/ZavelEngine.UI/Rebuild/RebuildScheduler.h"
#include "Managed/ZavelEngine/Diagnostics/Attributes.h"
#include "Managed/ZavelEngine/Diagnostics/Events.h"
#include "Platform/Vantix/VantixCoroutine.h"

namespace ZavelEngine::UI::inline Controls
{
struct ToggleGroup;

enum class ToggleEffect : int32_t
{
    Immediate = 0,
    Fading = 1,
};

struct Toggle : Selectable
{
    VANTIX_OBJECT(Toggle);
    VANTIX_IMPLEMENTS(IPointerClickReceiver);
    VANTIX_IMPLEMENTS(ISubmitReceiver);
    VANTIX_IMPLEMENTS(IRebuildable);
    using ValueEvent = Events::SerializedEventT<bool>;
    VANTIX_FIELD(ToggleEffect, effect, ZAVEL_UI_STORED()) = ToggleEffect::Fading;
    VANTIX_FIELD(Ref<Drawing::Graphic>, checkGraphic, ZAVEL_UI_STORED());
    VANTIX_FIELD(Ref<ToggleGroup>, group, ZAVEL_UI_STORED());
    VANTIX_FIELD(Ref<ValueEvent>, valueChangedEvent, ZAVEL_UI_STORED());
    VANTIX_FIELD(bool, switchedOn, ZAVEL_UI_STORED(ZAVEL_UI_FORMERLY("m_IsActive"), Vantix::Attr<TooltipAttribute>("Is the toggle currently on or off?"))) = false;

    Toggle();

    ToggleEffect GetEffect() const { return effect; }
    void SetEffect(ToggleEffect e) { effect = e; }
    Ref<Drawing::Graphic> GetCheckGraphic() const { return checkGraphic; }
    void SetCheckGraphic(Ref<Drawing::Graphic> g) { checkGraphic = g; }
    Ref<ValueEvent> GetValueChangedEvent() const { return valueChangedEvent; }
    Ref<ToggleGroup> GetGroup() const { return group; }
    void SetGroup(Ref<ToggleGroup> newGroup);
    bool GetSwitchedOn() const { return switchedOn; }
    void SetSwitchedOn(bool value) { ApplyState(value, true); }
    void SwitchTo(bool value) { ApplyState(value, true); }

    void ApplyState(bool value, bool notify);
    void ShowCheckGraphic(bool instant);
    void FlipIfInteractive();
    void JoinGroup(Ref<ToggleGroup> newGroup, bool setField);
    void ReceivePointerClick(Ref<PointerData> data);
    void ReceiveSubmit(Ref<EventData> data);

    VANTIX_OVERRIDE(void, OnEnable, ());
    VANTIX_OVERRIDE(void, Start, ()) { ShowCheckGraphic(true); }
    VANTIX_OVERRIDE(void, OnDisable, ());
    VANTIX_OVERRIDE(void, OnDidApplyAnimationProperties, ());

    // IRebuildable: nothing to rebuild.
    void Rebuild(RebuildStage) {}
    void OnLayoutPassDone() {}
    void OnGraphicPassDone() {}
    bool IsElementDestroyed() { return WasDestroyed(); }
    Ref<Transform> GetElementTransform() { return get_transform(); }
};

struct ToggleGroup : UIComponent
{
    VANTIX_OBJECT(ToggleGroup);
    VANTIX_FIELD(bool, allowAllOff, ZAVEL_UI_STORED()) = false;
    VANTIX_FIELD(ListRef<Ref<Toggle>>, members, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);

    ToggleGroup();
    bool GetAllowAllOff() const { return allowAllOff; }
    void SetAllowAllOff(bool v) { allowAllOff = v; }
    ListRef<Ref<Toggle>> GetMembers() const { return members; }
    void AddMember(Ref<Toggle> toggle);
    void RemoveMember(Ref<Toggle> toggle);
    // ArgumentException unless the toggle is a live member.
    void CheckMember(Ref<Toggle> toggle);
    // Every other member goes off.
    void OnMemberSwitchedOn(Ref<Toggle> toggle);
    bool HasAnyOn();
    // The members that are on, in list order, looked at when enumerated.
    Ref<Vantix::Iterator> GetOnMembers();
    // Every member off, even when the group does not allow it.
    void TurnAllOff();
};
} // namespace ZavelEngine::UI::Controls

VANTIX_ENUM(ZavelEngine::UI::ToggleEffect, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ToggleEffect", Immediate, Fading);
