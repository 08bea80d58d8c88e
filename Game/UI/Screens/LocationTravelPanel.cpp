/*
 * Drives the panel for travelling between locations and the card that presents a new location's
 * cabbie. Both take their cue from flow variables: the new-location variable brings the card up
 * and holds back the attention animation until OnContinue takes it out, and the previous and next
 * buttons store their target in a variable before triggering the travel transition. RefreshAll
 * rebuilds the panel from game state on Start and on an enable that follows a disable. The card
 * holds one portrait at a time, which ReleasePortrait hands back, and it must become ready before
 * OnContinue accepts a tap.
 */
#include "Game/UI/Screens/LocationTravelPanel.h"

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Popups/MessageDialog.h"
#include "Game/UI/Popups/OfflineEarningsPopup.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/WorldPanels.h"
#include "Platform/Vantix/VantixBigInteger.h"

namespace Game
{
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
Ref<MasterDataManager> Master() { return Singleton<MasterDataManager>::GetInstance(); }
void Show(const Ref<TextKit::KitUiText>& text, StringRef value)
{
    if (HudUtil::Alive(text) && !System::String::Equals(text->get_text().Get(), value.Get()))
        text->SetText(value);
}
void Broadcast(const char* message) { Singleton<MessageBus>::GetInstance()->Broadcast(Str(message)); }
} // namespace

// ---- ArrivalCabbieCard ----

void ArrivalCabbieCard::Show(StringRef cabbie, StringRef locationId)
{
    // Shown for another cabbie, the card lets go of the portrait it held; nobody else would.
    if (!System::String::Equals(cabbieId.Get(), cabbie.Get()))
        ReleasePortrait();
    // The id records which portrait the card holds, and the load and the later release both use
    // it.
    cabbieId = cabbie;
    if (HudUtil::Alive(portrait))
        portrait->SetSprite(portraitPlaceholder);
    ImageLoader::LoadCabbieImage(portrait, cabbieId, portrait, nullptr);
    // Qualified because the member Show hides the free helper of the same name.
    Game::Show(cabbieNameText, Master()->GetNameLookup()->GetCabbieName(cabbieId));
    Game::Show(descriptionText, Singleton<Localization>::GetInstance()->Get(System::String::Concat(Str(kDescriptionPrefix).Get(), locationId.Get())));
    Game::Show(locationNameText, Master()->GetDefinitionIndex()->GetCatalogueName(locationId));
    // Each show starts the waiting time afresh, even for the same cabbie.
    ready = false;
    shownAt = GameClock::NowMilliseconds();
}

void ArrivalCabbieCard::ReleasePortrait()
{
    if (System::String::IsNullOrEmpty(cabbieId.Get()))
        return;
    ImageLoader::ReleaseCabbieImage(portrait, cabbieId);
    // Null means that no portrait is held: a second release does nothing, and Update stops waiting
    // for the card to become ready.
    cabbieId = nullptr;
}

void ArrivalCabbieCard::Update()
{
    // Kept up to date ahead of the early return, so the behaviour follows the blocking condition
    // even after the card is ready.
    const bool enabled = !HudUtil::Flow()->GetCondition(Str(HudNames::kBlockingCondition));
    if (HudUtil::Alive(blockedBehaviour) && blockedBehaviour->get_enabled() != enabled)
        blockedBehaviour->set_enabled(enabled);
    // A negative readySeconds switches the timer off, and the card then waits for a MarkReady from
    // elsewhere. With 1.5 and a show at 10000 ms, the first Update at or after 11500 ms makes it
    // ready.
    if (ready || readySeconds < 0.0f || cabbieId.Get() == nullptr)
        return;
    if (GameClock::NowMilliseconds() - shownAt >= GameClock::SecondsToMilliseconds(readySeconds))
        MarkReady();
}

// ---- LocationTravelPanel ----

void LocationTravelPanel::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    Singleton<MessageBus>::GetInstance()->AddBackHandler(Ref<BackHandler>(this));
    RefreshAll();
}

void LocationTravelPanel::OnDisable()
{
    if (HudUtil::Alive(canvasGroup))
        canvasGroup->set_alpha(0.0f);
    if (HudUtil::Alive(arrivalCard))
        arrivalCard->get_gameObject()->SetActive(false);
    // Game state may change while the panel is off, so the next OnEnable rebuilds everything,
    // including the card if its variable is still set.
    refreshDeferred = true;
}

void LocationTravelPanel::OnEnable()
{
    if (!refreshDeferred)
        return;
    RefreshAll();
    refreshDeferred = false;
}

// The picture goes first because its refresh may switch tutorialObjectA on, and the arrival card
// must be able to hide it again afterwards.
void LocationTravelPanel::RefreshAll()
{
    RefreshPicture();
    RefreshArrivalCard();
    RefreshNavigation();
}

void LocationTravelPanel::RefreshPicture()
{
    ImageLoader::LoadImageWithPrefix5(groupPicture, GameServices::Get()->GetCurrentGroupId(), nullptr);
    const bool pending = IsAttentionClaimed();
    if (HudUtil::Alive(attentionAnimator))
    {
        if (pending)
        {
            HudUtil::SetActive(attentionAnimator.As<ZE::Component>(), false);
        }
        else
        {
            // The object is activated before its trigger is set, so that the animator is running
            // when the trigger arrives.
            HudUtil::SetActive(attentionAnimator.As<ZE::Component>(), true);
            attentionAnimator->SetTrigger(Str(kAttentionTrigger));
        }
    }
    RefreshTutorialObjects();
}

void LocationTravelPanel::RefreshTutorialObjects()
{
    Ref<GameServices> services = GameServices::Get();
    // Hidden only while the secondary flag is set and the discovery record is at most 1: with the
    // flag set, a record of 1 hides both objects and 2 shows them.
    const bool shown = !services->GetTutorial()->GetSecondaryFlag() || services->GetStats()->GetDiscoveryRecord() > 1;
    HudUtil::SetActive(tutorialObjectA, shown);
    HudUtil::SetActive(tutorialObjectB, shown);
}

void LocationTravelPanel::RefreshArrivalCard()
{
    Ref<FlowController> flow = HudUtil::Flow();
    StringRef variable = Str(HudNames::kNewLocationCabbieVariable);
    // The variable is only looked at here, not taken, so the card comes back after a disable and
    // enable until the player continues.
    if (flow->HasVariable(variable))
    {
        flow->SetVariableBool(Str(kTravelBannerVariable), true);
        arrivalCard->get_gameObject()->SetActive(true);
        arrivalCard->Show(flow->GetVariable(variable).As<System::String>(), GameServices::Get()->GetCurrentLocationId());
        Broadcast(kArrivalShownMessage);
        HudUtil::SetActive(tutorialObjectA, false);
    }
    else
    {
        arrivalCard->get_gameObject()->SetActive(false);
        flow->SetVariableBool(Str(kTravelBannerVariable), false);
    }
}

void LocationTravelPanel::RefreshNavigation()
{
    StringRef current = GameServices::Get()->GetCurrentLocationId();
    Vantix::ListRef<StringRef> ordered = Master()->GetData()->GetOrderSettings()->GetOrderedIds();
    const int32_t n = ordered->Count();
    // The ends of the order have no neighbour: with A, B, C the previous button is hidden at A and
    // the next one at C. An empty list hides both, and the n > 0 test also guards the index.
    HudUtil::SetActive(previousButton, n > 0 && !System::String::Equals((*ordered)[0].Get(), current.Get()));
    HudUtil::SetActive(nextButton, n > 0 && !System::String::Equals((*ordered)[n - 1].Get(), current.Get()));
    if (HudUtil::Alive(nextTint))
    {
        StringRef next = Master()->GetDefinitionIndex()->GetNextOrderedId(current);
        // The tint is active while the next location is still undiscovered, the case in which
        // OnNext shows a message and does not travel.
        nextTint->SetActiveState(!GameServices::Get()->GetDiscoveries()->IsRecorded(next));
    }
}

void LocationTravelPanel::OnContinue()
{
    if (!arrivalCard->IsReady())
        return;
    Ref<FlowController> flow = HudUtil::Flow();
    StringRef variable = Str(HudNames::kNewLocationCabbieVariable);
    // Taken before the refreshes below. Left in place, it would make RefreshArrivalCard open the
    // card again and keep the attention animation claimed.
    if (flow->HasVariable(variable))
        flow->TakeVariable(variable);
    RefreshPicture();
    RefreshArrivalCard();
    Broadcast(kArrivalClosedMessage);
    // Repeated after the broadcast, so a change its listeners make at once to the tutorial or
    // discovery state is picked up.
    RefreshTutorialObjects();
    // The request is raised on each continue at or beyond this position in the order, not just at
    // the first one.
    if (Master()->GetDefinitionIndex()->GetOrderPosition(GameServices::Get()->GetCurrentLocationId()) >= kReviewFromPosition)
        flow->SetVariableBool(Str(HudNames::kReviewRequestVariable), true);
    SoundEffectPlayer::Play(Str(kContinueSound));
    // The card is already inactive here. Releasing clears its id, so the portrait is not held
    // while the card is closed.
    arrivalCard->ReleasePortrait();
}

// Unlike OnNext, this travels without asking whether the target is discovered.
void LocationTravelPanel::OnPrevious()
{
    SoundEffectPlayer::Play(Str(HudNames::kButtonSound));
    StringRef target = Master()->GetDefinitionIndex()->GetPreviousOrderedId(GameServices::Get()->GetCurrentLocationId());
    HudUtil::Flow()->SetVariable(Str(HudNames::kLocationVariable), target.As<System::Object>());
    HudUtil::Flow()->TriggerTransition(Str(kTravelTrigger));
}

void LocationTravelPanel::OnNext()
{
    SoundEffectPlayer::Play(Str(HudNames::kButtonSound));
    StringRef target = Master()->GetDefinitionIndex()->GetNextOrderedId(GameServices::Get()->GetCurrentLocationId());
    // Set ahead of the branch, so the target is in the flow both for the transition and for the
    // message, which is given no argument.
    HudUtil::Flow()->SetVariable(Str(HudNames::kLocationVariable), target.As<System::Object>());
    if (!GameServices::Get()->GetDiscoveries()->IsRecorded(target))
        MessageDialog::ShowLocationMessage();
    else
        HudUtil::Flow()->TriggerTransition(Str(kTravelTrigger));
}

// While the card is up this returns true even if the card is not ready and OnContinue does
// nothing, so an early back press is swallowed.
bool LocationTravelPanel::OnBack()
{
    if (!HudUtil::Alive(arrivalCard) || !arrivalCard->get_gameObject()->get_activeInHierarchy())
        return false;
    OnContinue();
    return true;
}

// Any one of three variables is a claim. The new-location and pending ones count by being present,
// the earned one by its amount: 0 alone gives false, 500 gives true. HasVariable comes first so
// that an absent amount is never read.
bool LocationTravelPanel::IsAttentionClaimed()
{
    Ref<FlowController> flow = HudUtil::Flow();
    StringRef earned = Str(OfflineEarningsPopup::kEarnedVariable);
    // Only a positive offline amount waits for the player; a zero one lets the attention play.
    return flow->HasVariable(Str(HudNames::kNewLocationCabbieVariable)) ||
           (flow->HasVariable(earned) && flow->GetVariableBigInt(earned) > Vantix::BigInteger(0)) ||
           flow->HasVariable(Str(OfflineEarningsPopup::kPendingVariable));
}

bool LocationTravelPanel::IsBannerShown()
{
    Ref<FlowController> flow = HudUtil::Flow();
    StringRef variable = Str(kTravelBannerVariable);
    // A variable that was never set reads as no banner.
    return flow->HasVariable(variable) && flow->GetVariableValue<bool>(variable);
}
} // namespace Game

VANTIX_DEFINE(Game::ArrivalCabbieCard, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ArrivalCabbieCard", Vantix::kTypePublic)
{
    VANTIX_METHOD(MarkReady);
}
VANTIX_DEFINE(Game::LocationTravelPanel, Game::BackHandler, "Assembly-CSharp.dll", "Game", "LocationTravelPanel", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnContinue);
    VANTIX_METHOD(OnPrevious);
    VANTIX_METHOD(OnNext);
    VANTIX_METHOD(OnLocationEntered);
    VANTIX_METHOD(OnTravelFinished);
    VANTIX_METHOD(OnGroupPictureChanged);
}
