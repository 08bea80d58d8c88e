#include "Managed/ZavelEngine.UI/Controls/Toggle.h"

#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"
#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Platform/Vantix/VantixException.h"

using namespace Vantix;

namespace ZavelEngine::UI::Controls
{
Toggle::Toggle() { onValueChanged = New<ValueEvent>(); }

void Toggle::SetGroup(Ref<ToggleGroup> group)
{
    m_Group = group;
    JoinGroup(group, true);
    ShowCheckGraphic(true);
}

void Toggle::ApplyState(bool value, bool notify)
{
    if (value == m_IsOn)
        return;
    m_IsOn = value;
    if (IsAlive(m_Group) && IsActiveAndEnabled())
    {
        if (m_IsOn)
            m_Group->OnMemberSwitchedOn(Ref<Toggle>(this));
        else if (!m_Group->HasAnyOn() && !m_Group->GetAllowAllOff())
        {
            // The group needs one member on: this one stays.
            m_IsOn = true;
            m_Group->OnMemberSwitchedOn(Ref<Toggle>(this));
        }
    }
    ShowCheckGraphic(toggleTransition == ToggleEffect::Immediate);
    if (notify)
        onValueChanged->Invoke(m_IsOn);
}

void Toggle::ShowCheckGraphic(bool instant)
{
    if (!IsAlive(graphic))
        return;
    graphic->FadeAlpha(m_IsOn ? 1.0f : 0.0f, instant ? 0.0f : 0.1f, true);
}

void Toggle::FlipIfInteractive()
{
    if (!IsActiveAndEnabled() || !CanInteract())
        return;
    ApplyState(!m_IsOn, true);
}

void Toggle::ReceivePointerClick(Ref<PointerData> data)
{
    if (data->pressedButton == PointerButton::Left)
        FlipIfInteractive();
}

void Toggle::ReceiveSubmit(Ref<EventData>) { FlipIfInteractive(); }

void Toggle::JoinGroup(Ref<ToggleGroup> newGroup, bool setField)
{
    Ref<ToggleGroup> old = m_Group;
    if (IsAlive(m_Group))
        m_Group->RemoveMember(Ref<Toggle>(this));
    if (setField)
        m_Group = newGroup;
    if (IsAlive(m_Group) && IsActiveAndEnabled())
        m_Group->AddMember(Ref<Toggle>(this));
    if (IsAlive(newGroup) && !SameEngineObject(newGroup, old) && m_IsOn && IsActiveAndEnabled())
        m_Group->OnMemberSwitchedOn(Ref<Toggle>(this));
}

void Toggle::OnEnableImpl()
{
    Selectable::OnEnableImpl();
    JoinGroup(m_Group, false);
    ShowCheckGraphic(true);
}

void Toggle::OnDisableImpl()
{
    JoinGroup(nullptr, false);
    Selectable::OnDisableImpl();
}

void Toggle::OnDidApplyAnimationPropertiesImpl()
{
    if (IsAlive(graphic))
    {
        const bool visible = !Mathf::Approximately(graphic->GetCanvasRenderer()->GetColor().a, 0.0f);
        if (visible != m_IsOn)
        {
            m_IsOn = visible;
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
    const bool allowed = m_AllowSwitchOff;
    m_AllowSwitchOff = true;
    for (int32_t i = 0; i < members->Count(); ++i)
        members->At(i)->ApplyState(false, true);
    m_AllowSwitchOff = allowed;
}
} // namespace ZavelEngine::UI::Controls

using namespace ZavelEngine::UI;

VANTIX_DEFINE(Toggle, Selectable, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Toggle", Vantix::kTypePublic)
{
    b.Attr<ComponentMenuAttribute>("UI/Toggle");
}
VANTIX_DEFINE(ToggleGroup, UIComponent, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ToggleGroup", Vantix::kTypePublic)
{
    b.Attr<ComponentMenuAttribute>("UI/Toggle Group");
}
