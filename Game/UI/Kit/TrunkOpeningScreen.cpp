#include "Game/UI/Kit/TrunkOpeningScreen.h"

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Rewards.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/RewardFlight.h"
#include "Game/UI/Kit/ScratchCard.h"
#include "Game/UI/Kit/TrunkDetailsPopup.h"
#include "Game/UI/Popups/MessagePopup.h"
#include "Game/World/TrunkContents.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Particles/ParticleSystem.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
namespace ZE = ZavelEngine;
using ZE::Object;
using Vantix::Str;

namespace
{
Ref<ScratchSettings> OpeningSettings() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings()->GetScratchSettings(); }
Ref<FlowController> Flow() { return Singleton<FlowController>::GetInstance(); }
void PlaySound(const char* id) { SoundEffectPlayer::Play(Str(id)); }
bool Blank(StringRef s) { return s.Get() == nullptr || s->length == 0; }
// A card that holds a reward; the others are hidden at the start.
bool Shown(Ref<ScratchCard> card) { return card->get_gameObject()->get_activeSelf(); }
} // namespace

void TrunkOpeningScreen::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    Setup();
    RefreshExtraButton(true);
}

void TrunkOpeningScreen::Close() { Flow()->TriggerTransition(Str(KitNames::kCloseTrunkTrigger)); }

void TrunkOpeningScreen::Setup()
{
    if (effects.Get() != nullptr)
        for (Ref<ZE::ParticleSystem> e : *effects)
            ResetEffect(e);
    if (Object::OperatorBool(finishedPanel))
        finishedPanel->SetActive(false);
    if (Object::OperatorBool(scratchingPanel))
        scratchingPanel->SetActive(true);

    Ref<FlowController> flow = Flow();
    if (flow->HasVariable(Str(KitNames::kOpenKindVariable)))
        openKind = flow->TakeVariableInt(Str(KitNames::kOpenKindVariable));
    else
        LogUtil::ErrorWithContext(Str("TrunkOpeningScreen"), Str("No open kind was given"));
    if (!flow->HasVariable(Str(KitNames::kOpenedTrunkVariable)))
    {
        LogUtil::ErrorWithContext(Str("TrunkOpeningScreen"), Str("No trunk was given to open"));
        Close();
        return;
    }
    StringRef trunk = flow->TakeVariable(Str(KitNames::kOpenedTrunkVariable)).As<System::String>();
    Ref<TutorialFacade> tutorial = GameServices::Get()->GetTutorial();
    if (tutorial->GetSessionFlagC())
    {
        trunk = Singleton<MasterDataManager>::GetInstance()->GetData()->GetGeneralSettings()->GetSpecialCabbieId();
        tutorial->SetSessionFlagC(false);
    }
    if (Blank(trunk))
    {
        LogUtil::ErrorWithContext(Str("TrunkOpeningScreen"), Str("The trunk to open has no name"));
        Close();
        return;
    }
    const std::string name = trunk->ToUTF8();
    markedTrunk = name.find(kMarkerA) != std::string::npos || name.find(kMarkerB) != std::string::npos;

    const int32_t cardCount = cards.Get() != nullptr ? cards->Count() : 0;
    rewards = TrunkContents::Generate(trunk, cardCount);
    bonusTrunkId = TrunkContents::PickSpecialItem(trunk);
    if (!Blank(bonusTrunkId))
    {
        if (Ref<SystemRegistry> registry = GameRoot::Registry(); registry.Get() != nullptr)
            registry->RegisterActivity(false);
        bonusState = openKind == 2 ? 3 : openKind == 1 ? 4 : bonusState;
    }
    if (Object::OperatorBool(bonusObject))
        bonusObject->SetActive(bonusState == 3 || bonusState == 4);
    if (!Blank(bonusTrunkId))
    {
        bonusRewards = TrunkContents::Generate(bonusTrunkId, 1);
        for (Ref<Reward> r : *bonusRewards->GetRewards())
            if (r.TryAs<CabbieCardReward>().Get() != nullptr)
            {
                bonusItem = r;
                break;
            }
        if (Object::OperatorBool(bonusCard))
        {
            bonusCard->SetOwner(Ref<TrunkOpeningScreen>(this));
            bonusCard->ShowCabbie(bonusItem, true, true);
        }
    }

    // Every reward is granted now, in bundle order, whether or not a card shows it.
    Vantix::RootedVector<Ref<Reward>> taken;
    while (rewards->HasRewards())
    {
        taken.push_back(rewards->GetFirst());
        rewards->GrantFirst();
    }
    GameServices::Get()->MarkDirty();

    ListRef<Ref<ScratchCard>> free = Vantix::New<Vantix::List<Ref<ScratchCard>>>();
    if (cards.Get() != nullptr)
        for (Ref<ScratchCard> c : *cards)
        {
            c->SetOwner(Ref<TrunkOpeningScreen>(this));
            free->Add(c);
        }
    Ref<ArtReference> art = Singleton<MasterDataManager>::GetInstance()->GetData()->FindArtReference(trunk);
    const bool priceFlag = art.Get() != nullptr && art->flag;
    shownRewards = 0;
    for (Ref<Reward>& reward : taken)
    {
        if (free->Count() == 0)
        {
            LogUtil::ErrorWithContext(Str("TrunkOpeningScreen"), Vantix::Format("The {0} trunk has more rewards than cards", trunk));
            break;
        }
        const int32_t at = ZE::Random::RandomRangeInt(0, free->Count());
        Ref<ScratchCard> card = free->Get(at);
        free->RemoveAt(at);
        ++shownRewards;
        if (reward.TryAs<CabbieCardReward>().Get() != nullptr)
            card->ShowCabbie(reward, true, false);
        else if (reward.TryAs<PremiumCurrencyReward>().Get() != nullptr)
        {
            const int32_t k = 0; // premium currency is currency kind 0
            card->ShowCurrency(reward->GetAmount() * Vantix::BigInteger(100), priceFlag ? (k == 0 ? 1 : 2) : k);
        }
        else
            card->ShowCash(reward->GetAmount());
    }
    if (taken.empty())
        LogUtil::ErrorWithContext(Str("TrunkOpeningScreen"), Vantix::Format("The {0} trunk holds no rewards", trunk));
    // A card no reward reached would turn up a blank face: it leaves the row.
    for (Ref<ScratchCard> c : *free)
        c->get_gameObject()->SetActive(false);
}

void TrunkOpeningScreen::RefreshExtraButton(bool force)
{
    if (revealAllUsed || GameRoot::Registry().Get() == nullptr)
        return;
    const bool available = SystemRegistry::IsFeatureComponentActive() || GameServices::Get()->GetTutorial()->GetSessionFlagA();
    if (available == extraShownAvailable && !force)
        return;
    if (Object::OperatorBool(extraButtonImage))
        extraButtonImage->SetSprite(available ? availableSprite : unavailableSprite);
    if (Object::OperatorBool(extraAnimator) && extraAnimator->get_isInitialized())
        extraAnimator->SetTrigger(Str(available ? kExtraAvailableTrigger : kExtraUnavailableTrigger));
    if (Object::OperatorBool(extraTint))
        extraTint->SetInteractable(available);
    if (Object::OperatorBool(extraStateTint))
        extraStateTint->SetActiveState(!available);
    extraShownAvailable = available;
}

void TrunkOpeningScreen::Update()
{
    RefreshExtraButton(false);
    if (allRevealed)
        return;
    const int64_t now = GameClock::NowMilliseconds();
    if (scratchPending)
    {
        scratchPending = false;
        Ref<ScratchSettings> settings = OpeningSettings();
        if (lastSparkleTime + static_cast<int64_t>(settings->effectInterval * 1000.0f) < now)
        {
            Ref<ZE::ParticleSystem> e = NextEffect();
            lastSparkleTime = now;
            PlaceEffect(e, scratchX, scratchY);
        }
        if (lastSoundTime + static_cast<int64_t>(settings->soundInterval * 1000.0f) < now)
        {
            lastSoundTime = now;
            PlaySound(KitNames::kScratchSound);
        }
    }
    if (cards.Get() == nullptr)
        return;
    for (Ref<ScratchCard> c : *cards)
        if (Shown(c) && !c->IsRevealed() && !c->IsFinished())
            return;
    allRevealed = true;
    ShowFinishPanel();
}

void TrunkOpeningScreen::ShowFinishPanel()
{
    if (Object::OperatorBool(scratchingPanel))
        scratchingPanel->SetActive(false);
    if (Object::OperatorBool(finishedPanel))
        finishedPanel->SetActive(true);
}

bool TrunkOpeningScreen::IsInProgress() { return !Object::OperatorBool(finishedPanel) || !finishedPanel->get_activeSelf(); }

void TrunkOpeningScreen::OnScratch(float x, float y)
{
    scratchX = x;
    scratchY = y;
    scratchPending = true;
}

Ref<ZE::ParticleSystem> TrunkOpeningScreen::NextEffect()
{
    if (effects.Get() == nullptr || effects->Count() == 0)
    {
        LogUtil::ErrorWithContext(Str("TrunkOpeningScreen"), Str("No sparkle effects to place"));
        return nullptr;
    }
    Ref<ZE::ParticleSystem> e = effects->Get(nextEffect);
    if (Object::OperatorBool(e))
        ResetEffect(e);
    nextEffect = (nextEffect + 1) % effects->Count();
    return e;
}

void TrunkOpeningScreen::PlaceEffect(Ref<ZE::ParticleSystem> effect, float x, float y)
{
    if (!Object::OperatorBool(effect))
        return;
    effect->get_gameObject()->SetActive(false);
    const ZE::Vector3 p = effect->get_transform()->get_position();
    effect->get_transform()->set_position(ZE::Vector3(x, y, p.z));
    effect->get_gameObject()->SetActive(true);
    effect->Play(true);
}

void TrunkOpeningScreen::ResetEffect(Ref<ZE::ParticleSystem> effect)
{
    if (!Object::OperatorBool(effect))
        return;
    effect->get_gameObject()->SetActive(false);
    effect->Clear(true);
    effect->Stop(true);
}

void TrunkOpeningScreen::RevealCard(Ref<ScratchCard> card, float delay)
{
    const float width = card->GetCoverSize().x;
    for (int32_t i = 0; i < 2; ++i)
    {
        const ZE::Vector3 at = card->GetCoverPosition();
        PlaceEffect(NextEffect(), at.x + ZE::Random::Range(-0.25f, 0.25f) * width, at.y + ZE::Random::Range(-0.25f, 0.25f) * width);
    }
    card->RevealAfter(delay);
}

void TrunkOpeningScreen::OnCardRevealed(Ref<ScratchCard> card)
{
    if (Object::OperatorBool(bonusCard))
        bonusCard->RefreshIfSameCabbie(card);
    if (cards.Get() != nullptr)
        for (Ref<ScratchCard> c : *cards)
            c->RefreshIfSameCabbie(card);
}

void TrunkOpeningScreen::OnRevealAllTap()
{
    if (revealAllUsed)
        return;
    revealAllUsed = true;
    if (Object::OperatorBool(revealAllButton))
    {
        revealAllButton->SetInteractable(false);
        revealAllButton->get_gameObject()->SetActive(false);
    }
    if (Ref<SystemRegistry> registry = GameRoot::Registry(); registry.Get() != nullptr)
        registry->RegisterActivity(false);
    CollectCurrency();
    Invoke(Str(kRevealAllMethod), OpeningSettings()->revealAllDelay);
    // The extra card is withdrawn.
    if (Object::OperatorBool(extraButtonImage))
        extraButtonImage->SetSprite(unavailableSprite);
    if (Object::OperatorBool(extraTint))
        extraTint->SetInteractable(false);
    if (Object::OperatorBool(extraStateTint))
        extraStateTint->SetActiveState(true);
    if (Object::OperatorBool(extraAnimator) && extraAnimator->get_isInitialized())
        extraAnimator->set_enabled(false);
    if (Object::OperatorBool(bonusObject))
        if (Ref<ZE::UI::Selectable> offer = bonusObject->GetComponentInChildren<ZE::UI::Selectable>(); Object::OperatorBool(offer))
            offer->SetInteractable(false);
}

void TrunkOpeningScreen::CollectCurrency()
{
    if (cards.Get() == nullptr)
        return;
    bool sent = false;
    for (Ref<ScratchCard> c : *cards)
    {
        if (c->GetState() != 2)
            continue;
        RewardFlyRequest request;
        request.startPosition = c->GetCoverPosition();
        request.amount = c->GetAmount();
        request.kind = 5;
        Singleton<MessageBus>::GetInstance()->Broadcast(Str(KitNames::kRewardFlyMessage),
                                                          Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(request))));
        sent = true;
    }
    if (sent)
        PlaySound(KitNames::kFlySound);
}

void TrunkOpeningScreen::RevealAll()
{
    if (cards.Get() != nullptr)
        for (Ref<ScratchCard> c : *cards)
            if (Shown(c) && !c->IsFinished())
                RevealCard(c, 0.5f);
    PlaySound(KitNames::kScratchSound);
    allRevealed = true;
    ShowFinishPanel();
}

void TrunkOpeningScreen::OnExtraTap()
{
    if (revealAllUsed)
        return;
    if (Blank(bonusTrunkId))
    {
        LogUtil::ErrorWithContext(Str("TrunkOpeningScreen"), Str("No bonus card was drawn"));
        return;
    }
    Ref<TutorialFacade> tutorial = GameServices::Get()->GetTutorial();
    if (tutorial->GetSessionFlagA())
    {
        tutorial->SetSessionFlagA(false);
        ClaimBonus(true);
        GameServices::Get()->MarkDirty();
        return;
    }
    if (GameRoot::Registry().Get() == nullptr)
        return;
    if (!SystemRegistry::IsFeatureComponentActive())
    {
        // The same notice the trunk details give when no reward can be asked for now.
        Ref<Localization> texts = Singleton<Localization>::GetInstance();
        MessagePopup::ShowWithDefaultCabbie(texts->Get(Str(TrunkDetailsPopup::kUnavailableTitleKey)),
                                            texts->Get(Str(TrunkDetailsPopup::kUnavailableTextKey)));
        return;
    }
    PlaySound(KitNames::kRequestSound);
    bonusRequested = true;
    Flow()->SetVariable(Str("rewardRequest"), Str(kRewardRequestName).As<System::Object>());
    Flow()->TriggerTransition(Str("startRewardRequest"));
}

void TrunkOpeningScreen::ClaimBonus(bool fromTutorial)
{
    if (bonusRewards.Get() == nullptr || !bonusRewards->HasRewards())
        return;
    while (bonusRewards->HasRewards())
        bonusRewards->GrantFirst();
    GameServices::Get()->MarkDirty();
    ShowBonusCard(fromTutorial);
}

void TrunkOpeningScreen::ShowBonusCard(bool fromTutorial)
{
    if (Object::OperatorBool(bonusObject))
        bonusObject->SetActive(false);
    if (!Object::OperatorBool(bonusCard))
        return;
    bonusCard->get_gameObject()->SetActive(true);
    bonusCard->ResetMask();
    bonusCard->ShowCabbie(bonusItem, false, false);
    RevealCard(bonusCard, fromTutorial ? 0.2f : 0.5f);
    PlaySound(KitNames::kScratchSound);
}

void TrunkOpeningScreen::OnCloseTap()
{
    Close();
    if (Object::OperatorBool(trunkImage) && Object::OperatorBool(trunkImage->GetSprite()))
        ZE::Resources::UnloadAsset(trunkImage->GetSprite()->get_texture().As<Object>());
    if (markedTrunk)
        Flow()->SetVariableBool(Str(KitNames::kMarkedTrunkVariable), true);
}
} // namespace Game

VANTIX_DEFINE(Game::TrunkOpeningScreen, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TrunkOpeningScreen", Vantix::kTypePublic)
{
    VANTIX_METHOD(RevealAll);
    VANTIX_METHOD(OnRevealAllTap);
    VANTIX_METHOD(OnExtraTap);
    VANTIX_METHOD(OnCloseTap);
    VANTIX_METHOD(OnRewardGranted);
    VANTIX_METHOD(OnRewardGrantedB);
    VANTIX_METHOD(OnRewardGrantedC);
    VANTIX_METHOD(OnAdWatched);
    VANTIX_METHOD(OnAdFirstButton);
    VANTIX_METHOD(OnAdSecondButton);
}
