/*
 * Shows the prestige result, counting the multiplier from its old value to the new total, and
 * cleans up the flow when it closes. The popup picks the message for this prestige and hands it to
 * the view, which moves on by named events: the count starts, the collect becomes ready, the
 * collect is done. The view reads the old multiplier from its flow variable during the count, so
 * that variable has to stay until the popup's close takes it.
 */
#include "Game/UI/Popups/PrestigeResultPopup.h"

#include <cmath>
#include <limits>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Popups/PopupAnimation.h"
#include "Game/UI/Popups/MessagePopup.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine/Core/Scene.h"

namespace Game
{
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;

namespace
{
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
void Broadcast(const char* message)
{
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(message), nullptr, ZavelEngine::SendMessageOptions::DontRequireReceiver);
}
StringRef Signed(StringRef number) { return System::String::Concat(Str(PrestigeResultView::kMultiplierSign).Get(), number.Get()); }
StringRef WholeMultiplier(double x) { return Signed(Texts()->FormatShortDouble(true, 0, 7, false, x)); }
double TotalMultiplier() { return GameServices::Get()->GetBoosts()->GetPrestigeMultiplier(); }
} // namespace

// ---- PrestigeResultView ----

void PrestigeResultView::Setup(StringRef id, StringRef messageKey)
{
    // Each branch also undoes what the other one shows, so the view can be set up again for a
    // different speaker.
    if (!System::String::Equals(id.Get(), Str(MessagePopup::kNoCabbieId).Get()))
    {
        cabbieId = id;
        if (HudUtil::Alive(portrait))
        {
            HudUtil::SetActive(portrait->get_gameObject(), true);
            // Set before the image is asked for; the other way round, the placeholder could cover
            // a portrait already in place.
            portrait->SetSprite(placeholder);
        }
        if (HudUtil::Alive(narratorPanel))
            HudUtil::SetActive(narratorPanel->get_gameObject(), false);
        ImageLoader::LoadCabbieImage(portrait, id, portrait, nullptr);
        HudUtil::SetText(nameText, Singleton<MasterDataManager>::GetInstance()->GetNameLookup()->GetCabbieName(id));
    }
    else
    {
        // Left empty so that the end of the collect releases no image, as none was asked for here.
        cabbieId = System::String::Empty();
        if (HudUtil::Alive(portrait))
            HudUtil::SetActive(portrait->get_gameObject(), false);
        if (HudUtil::Alive(narratorPanel))
            HudUtil::SetActive(narratorPanel->get_gameObject(), true);
        HudUtil::SetText(nameText, Texts()->Get(Str(MessagePopup::kNarratorNameKey)));
    }
    HudUtil::SetText(messageText, Texts()->Get(messageKey));
    const double x = HudUtil::Flow()->GetVariableDouble(Str(HudNames::kOldMultiplierVariable));
    // There is no counting up from infinity, so the total goes up at once.
    if (std::isinf(x) && x > 0)
        HudUtil::SetText(valueText, WholeMultiplier(TotalMultiplier()));
    else
    {
        HudUtil::SetText(valueText, WholeMultiplier(x));
        collectReady = false;
    }
    PopupAnimation::AfterIntro(this, animator, PopupNames::kPrestigeCountEvent, kCountDelaySeconds);
    PopupAnimation::AfterIntro(this, animator, PopupNames::kPrestigeCollectReadyEvent, kCountDelaySeconds + countDuration);
}

void PrestigeResultView::Update()
{
    Ref<FlowController> flow = HudUtil::Flow();
    // Brings the flow to the state that belongs to this view, but holds the trigger back while the
    // flow reports a transition.
    if (!flow->HasTransitioned() && !flow->IsFixedMachineInState(Str(kFlowState)))
        flow->TriggerTransition(Str(kFlowTrigger));
    if (flow->GetCondition(Str(kPauseCondition)))
    {
        if (HudUtil::Alive(animator) && animator->get_enabled())
            animator->set_enabled(false);
        return;
    }
    if (HudUtil::Alive(animator) && !animator->get_enabled())
        animator->set_enabled(true);
    ShowCount(ZavelEngine::Time::get_time());
}

void PrestigeResultView::ShowCount(float now)
{
    if (!counting)
        return;
    const double from = HudUtil::Flow()->GetVariableDouble(Str(HudNames::kOldMultiplierVariable));
    const double to = TotalMultiplier();
    // An infinite end would make the interpolation below infinite or not a number, so the total is
    // shown without counting.
    if ((std::isinf(from) && from > 0) || (std::isinf(to) && to > 0))
    {
        HudUtil::SetText(valueText, WholeMultiplier(to));
        return;
    }
    // A duration of zero or less goes straight to the end instead of dividing by it. Counting from
    // 10 to 23 over 2 s, the time 1 s after the start gives t = 0.5 and 16.5, shown as 16; times
    // past the end stay at 23.
    float t = countDuration > 0.0f ? (now - countStartTime) / countDuration : 1.0f;
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    const double v = std::nearbyint(from + (to - from) * t); // halves go to the even neighbour
    // A value that is still not finite has no whole number to show, so the last text stays.
    if (!std::isfinite(v))
        return;
    HudUtil::SetText(valueText, Signed(Texts()->FormatBigNumber(Vantix::BigInteger::FromDouble(v), true, 0, 7, 3)));
}

void PrestigeResultView::StartCounting()
{
    counting = true;
    countStartTime = ZavelEngine::Time::get_time();
}

void PrestigeResultView::Collect()
{
    // Taps and the back button both lead here; only the first press after the collect is ready
    // plays the sound and starts the closing.
    if (!collectReady || collected)
        return;
    collected = true;
    SoundEffectPlayer::Play(Str(kCollectSound));
    // The popup closes in OnCollectDone, reached through the clip's end event or, without a
    // playing animator, by a delayed call after kOutroSeconds.
    PopupAnimation::Play(this, animator, kCollectTrigger, PopupNames::kPrestigeCollectedEvent);
}

void PrestigeResultView::OnCollectDone()
{
    if (!System::String::IsNullOrEmpty(cabbieId.Get()))
        ImageLoader::ReleaseCabbieImage(portrait, cabbieId);
    if (HudUtil::Alive(popup))
        popup->Close();
}

// Can free the HUD before the popup closes. The close clears the condition and sends the same
// message again, so receivers must cope with getting it twice.
void PrestigeResultView::UnblockHud()
{
    HudUtil::Flow()->SetCondition(Str(HudNames::kHudBlockedCondition), false);
    Broadcast(PrestigeResultPopup::kFirstCloseMessage);
}

void PrestigeResultView::BroadcastSecond() { Broadcast(PrestigeResultPopup::kSecondCloseMessage); }

// ---- PrestigeResultPopup ----

void PrestigeResultPopup::Start()
{
    // Even with nothing to show the full close runs, as it takes the multiplier variables; left in
    // place, they would make the dispatcher open this popup again.
    if (!ShowIfPending())
        Close();
}

bool PrestigeResultPopup::ShowIfPending()
{
    Ref<FlowController> flow = HudUtil::Flow();
    if (!flow->HasVariable(Str(HudNames::kNewMultiplierVariable)) || !flow->HasVariable(Str(HudNames::kOldMultiplierVariable)))
        return false;
    flow->SetVariableBool(Str(HudNames::kPopupOpenVariable), true);
    // The general settings' list entries are the prestige messages in prestige order: a cabbie
    // id and a message key each.
    Vantix::ListRef<Ref<GeneralListEntry>> messages = Singleton<MasterDataManager>::GetInstance()->GetData()->GetGeneralSettings()->entries;
    const int32_t length = messages.Get() != nullptr ? messages->Count() : 0;
    const Vantix::BigInteger n = GameServices::Get()->GetStats()->GetCounterN(10);
    // Capped while still a big integer, so the narrowing cannot overflow. With 3 entries, a
    // counter of 2 picks index 1 and a counter of 7 the last one, index 2; a counter of zero or an
    // empty list gives no message.
    const int32_t i = n <= Vantix::BigInteger(int64_t{length}) ? static_cast<int32_t>(n.ToInt64()) : length;
    if (i < 1)
        return false; // no message to show
    Ref<GeneralListEntry> record = (*messages)[i - 1];
    if (System::String::IsNullOrEmpty(record->first.Get()) || System::String::IsNullOrEmpty(record->second.Get()))
        return false;
    if (!HudUtil::Alive(view))
        return false;
    HudUtil::SetActive(view->get_gameObject(), true);
    view->Setup(record->first, record->second);
    return true;
}

void PrestigeResultPopup::Close()
{
    Ref<FlowController> flow = HudUtil::Flow();
    flow->SetVariableBool(Str(HudNames::kPopupOpenVariable), false);
    // Taken before the close trigger fires, so the popup is no longer due once the machine is idle
    // again. Each is checked first because the close also runs when one is missing.
    if (flow->HasVariable(Str(HudNames::kNewMultiplierVariable)))
        flow->TakeVariableDouble(Str(HudNames::kNewMultiplierVariable));
    if (flow->HasVariable(Str(HudNames::kOldMultiplierVariable)))
        flow->TakeVariableDouble(Str(HudNames::kOldMultiplierVariable));
    flow->SetCondition(Str(HudNames::kHudBlockedCondition), false);
    Broadcast(kFirstCloseMessage);
    Broadcast(kSecondCloseMessage);
    if (HudUtil::Alive(view))
        HudUtil::SetActive(view->get_gameObject(), false);
    // Goes out after the view is hidden, unlike the two messages before it.
    Broadcast(kThirdCloseMessage);
    flow->TriggerTransition(Str(kCloseTrigger));
}

bool PrestigeResultPopup::OnBack()
{
    if (HudUtil::Alive(view) && view->get_gameObject()->get_activeInHierarchy())
    {
        // Back acts as a press on the collect. The answer is true even while the collect is not
        // ready and ignores the press.
        view->Collect();
        return true;
    }
    return false;
}
} // namespace Game

// The delayed calls find these methods by name, so a renamed one must be changed in PopupNames as
// well.
VANTIX_DEFINE(Game::PrestigeResultView, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PrestigeResultView", Vantix::kTypePublic)
{
    VANTIX_METHOD(StartCounting);
    VANTIX_METHOD(SetCollectReady);
    VANTIX_METHOD(Collect);
    VANTIX_METHOD(OnCollectDone);
    VANTIX_METHOD(UnblockHud);
    VANTIX_METHOD(BroadcastSecond);
}
VANTIX_DEFINE(Game::PrestigeResultPopup, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PrestigeResultPopup", Vantix::kTypePublic)
{
    VANTIX_METHOD(Close);
    VANTIX_METHOD(OnBack);
}
