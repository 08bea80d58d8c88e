/*
 * Drives small pieces of a screen: texts, panels and hiders that react to messages, a fill bar,
 * and objects that remove themselves at start. The message-driven panel, cash text and scene
 * hiders put their own game object on the shared MessageBus in Start, and their handlers take the
 * payload as a plain object and cast it. Cash and the statistics counter are read from
 * GameServices, with a remembered value or a dirty flag sparing the label or target needless
 * updates.
 */
#include "Game/UI/Kit/SmallKitComponents.h"

#include <algorithm>
#include <cmath>


#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/UI/Kit/UiUtil.h"
#include "Game/UI/Screens/ShopTiles.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
namespace ZE = ZavelEngine;
using ZE::Object;
using Vantix::Str;

namespace
{
void Listen(Ref<ZE::GameObject> go) { Singleton<MessageBus>::GetInstance()->AddListener(go); }
// A null list means no exceptions, so hiders without any may leave the field unassigned.
bool IsException(ListRef<Ref<ZE::GameObject>> exceptions, Ref<ZE::GameObject> sender)
{
    if (exceptions.Get() != nullptr)
        for (Ref<ZE::GameObject> e : *exceptions)
            if (Object::OperatorEquals(e.As<Object>(), sender.As<Object>()))
                return true;
    return false;
}
} // namespace

void MessageTextPanel::Start() { Listen(get_gameObject()); }
void MessageTextPanel::SetFirstText(Ref<System::Object> text) { firstText->SetText(text.As<System::String>()); }
void MessageTextPanel::SetSecondText(Ref<System::Object> text) { secondText->SetText(text.As<System::String>()); }
void MessageTextPanel::HidePanel() { panel->SetActive(false); }
// When several panels receive the same message, at most the sender's own stays open: a message
// from B closes A's panel and flips B's.
void MessageTextPanel::TogglePanelFor(Ref<System::Object> sender)
{
    if (Object::OperatorEquals(sender.As<Object>(), get_gameObject().As<Object>()))
        panel->SetActive(!panel->get_activeSelf());
    else
        panel->SetActive(false);
}

// Needs a Button on the same game object. The address is built at click time, so a url changed
// after Start is still honoured.
void UrlButton::Start()
{
    Ref<UrlButton> self(this);
    get_gameObject()->GetComponent<ZE::UI::Button>()->GetClickEvent()->AddListener(System::Delegate<void()>::From([self]() { self->OnClick(); }));
}
void UrlButton::OnClick() { ZE::Application::OpenURL(TransformUrl(url)); }

void StateMessageBroadcaster::OnEnter()
{
    // Null is tested first because the length is read through the reference.
    if (enterMessage.Get() != nullptr && enterMessage->length > 0)
        Singleton<MessageBus>::GetInstance()->Broadcast(enterMessage);
}
void StateMessageBroadcaster::OnExit()
{
    if (exitMessage.Get() != nullptr && exitMessage->length > 0)
        Singleton<MessageBus>::GetInstance()->Broadcast(exitMessage);
}

void FillBar::SetFill(float fraction)
{
    if (!ZavelEngine::Object::OperatorBool(fill))
        return;
    // NaN has to be caught before the clamp, which would pass it through; a 0 / 0 progress thus
    // counts as empty.
    const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    const ZavelEngine::Vector2 low = fill->get_anchorMin();
    ZavelEngine::Vector2 high = fill->get_anchorMax();
    // Interpolates between the fill's left anchor and the track's right edge at 1. With low.x 0.2
    // and f 0.5, high.x becomes 0.2 + 0.5 * 0.8 = 0.6.
    high.x = low.x + f * (1.0f - low.x);
    fill->set_anchorMax(high);
    if (fill->get_gameObject()->get_activeSelf() != (f > 0.0f))
        fill->get_gameObject()->SetActive(f > 0.0f);
}

// Inverts SetFill from the anchors, as no fraction is stored: (0.6 - 0.2) / 0.8 gives back 0.5. A
// left anchor at 1 or beyond leaves no track to divide by, and a hidden fill counts as 0.
float FillBar::GetFill() const
{
    if (!ZavelEngine::Object::OperatorBool(fill))
        return 0.0f;
    const float low = fill->get_anchorMin().x;
    return low >= 1.0f || !fill->get_gameObject()->get_activeSelf() ? 0.0f : (fill->get_anchorMax().x - low) / (1.0f - low);
}

// The text and the suggestion are each optional, and a suggestion object without a
// CashChestSuggestion is passed over. The format arguments match those of CashText, so both write
// an amount alike.
void AmountDisplay::SetAmount(Vantix::BigInteger amount)
{
    if (ZavelEngine::Object::OperatorBool(amountText))
        amountText->SetText(Singleton<Localization>::GetInstance()->FormatMoney(amount, 7, 2, 3));
    if (!get_enabled())
        set_enabled(true);
    if (ZavelEngine::Object::OperatorBool(suggestion))
        if (Ref<CashChestSuggestion> chest = suggestion->GetComponent<CashChestSuggestion>(); ZavelEngine::Object::OperatorBool(chest))
            chest->SetTarget(amount);
}

void CashText::Start() { Listen(get_gameObject()); }
// While the pause condition holds, shown keeps its old value, so a change made meanwhile is still
// noticed on the first frame after it clears.
void CashText::Update()
{
    if (Singleton<FlowController>::GetInstance()->GetCondition(Str(kPauseCondition)))
        return;
    if (shown != GameServices::Get()->GetCash())
        Refresh();
}
void CashText::Refresh()
{
    shown = GameServices::Get()->GetCash();
    label->SetText(Singleton<Localization>::GetInstance()->FormatMoney(shown, 7, 2, 3));
}
// Expects a boxed BigInteger. With a value of 500 while the cash is 800, the label reads 800 at
// once, and shown, now 500, makes the next unpaused Update refresh.
void CashText::OnCashChanged(Ref<System::Object> value)
{
    // The label shows the current cash; the value only decides whether the next frame redraws.
    shown = Vantix::Unbox<Vantix::BigInteger>(reinterpret_cast<RtObject*>(Vantix::CheckNotNull(value.Get())));
    label->SetText(Singleton<Localization>::GetInstance()->FormatMoney(GameServices::Get()->GetCash(), 7, 2, 3));
}

// Reads the master data once, in Start, so that data must be available by then; a later change of
// kind has no effect.
void EnvironmentObjectRemover::Start()
{
    const int32_t kind = Singleton<MasterDataManager>::GetInstance()->GetData()->GetEnvironmentSettings()->environmentKind;
    if (kind == 2 || kind == 3)
        Object::Destroy(get_gameObject().As<Object>());
}
// Destroys only this component and leaves its game object in place, whereas ObjectRemover takes
// the whole object.
void SelfRemovingComponent::Start() { Object::Destroy(Ref<Object>(this)); }
void ObjectRemover::Start() { Object::Destroy(get_gameObject().As<Object>()); }

void SceneCanvasHider::Start() { Listen(get_gameObject()); }
void SceneCanvasHider::Hide() { UiUtil::HideCanvasGroup(group); }
// The sender must be a game object. Exceptions are checked first, so an exempt sender never hides
// the group; the scene compared is the group's, not this component's, so the two may live apart.
void SceneCanvasHider::HideForScene(Ref<System::Object> sender)
{
    Ref<ZE::GameObject> g = sender.As<ZE::GameObject>();
    if (IsException(exceptions, g))
        return;
    if (Vantix::CheckNotNull(g.Get())->GetSceneHandle() == group->get_gameObject()->GetSceneHandle())
        Hide();
}

void SceneObjectHider::Start() { Listen(get_gameObject()); }
void SceneObjectHider::Hide()
{
    if (target->get_activeSelf())
        target->SetActive(false);
}
// Follows the same rule as SceneCanvasHider, but measures against the target's scene and
// deactivates the target instead of hiding a canvas group.
void SceneObjectHider::HideForScene(Ref<System::Object> sender)
{
    Ref<ZE::GameObject> g = sender.As<ZE::GameObject>();
    if (IsException(exceptions, g))
        return;
    if (Vantix::CheckNotNull(g.Get())->GetSceneHandle() == target->GetSceneHandle())
        Hide();
}

// Compares before switching, so a counter going from 1 to 5 leaves an active target untouched;
// only crossing zero toggles it.
void StatisticIndicator::Refresh()
{
    const bool on = GameServices::Get()->GetStats()->GetCounterN(kCounter) > Vantix::BigInteger(0);
    if (target->get_activeSelf() != on)
        target->SetActive(on);
}
void StatisticIndicator::Update()
{
    if (!dirty)
        return;
    // Cleared before the refresh, so a MarkDirty arriving during it survives and earns another
    // refresh on the next frame.
    dirty = false;
    Refresh();
}
} // namespace Game

VANTIX_DEFINE(Game::MessageTextPanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "MessageTextPanel", Vantix::kTypePublic)
{
    VANTIX_METHOD(SetFirstText);
    VANTIX_METHOD(SetSecondText);
    VANTIX_METHOD(HidePanel);
    VANTIX_METHOD(TogglePanelFor);
}
VANTIX_DEFINE(Game::UrlButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "UrlButton", Vantix::kTypePublic) { VANTIX_METHOD(OnClick); }
VANTIX_DEFINE(Game::StateMessageBroadcaster, ZavelEngine::StateMachineBehaviour, "Assembly-CSharp.dll", "Game", "StateMessageBroadcaster", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::AmountDisplay, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AmountDisplay", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::CashText, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CashText", Vantix::kTypePublic) { VANTIX_METHOD(OnCashChanged); }
VANTIX_DEFINE(Game::EnvironmentObjectRemover, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "EnvironmentObjectRemover", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::SelfRemovingComponent, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SelfRemovingComponent", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ObjectRemover, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ObjectRemover", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::SceneCanvasHider, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SceneCanvasHider", Vantix::kTypePublic)
{
    VANTIX_METHOD(Hide);
    // Has the same effect as Hide, to which it forwards in the header; both names must stay listed
    // for callers that use either.
    VANTIX_METHOD(HideAlso);
    VANTIX_METHOD(HideForScene);
}
VANTIX_DEFINE(Game::SceneObjectHider, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SceneObjectHider", Vantix::kTypePublic)
{
    VANTIX_METHOD(HideRequest);
    VANTIX_METHOD(HideForScene);
}
VANTIX_DEFINE(Game::FillBar, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "FillBar", Vantix::kTypePublic) {}
// This type and the three after it add no fields or methods of their own.
VANTIX_DEFINE(Game::EmptyComponentA, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "EmptyComponentA", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::EmptyComponentB, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "EmptyComponentB", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::EmptyComponentC, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "EmptyComponentC", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::MarkerComponent, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "MarkerComponent", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::StatisticIndicator, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "StatisticIndicator", Vantix::kTypePublic)
{
    // Only raises the flag; the counter is read later, in Update.
    VANTIX_METHOD(MarkDirty);
}
