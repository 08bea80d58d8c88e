/*
 * Shows the cabbie at the head of the reveal queue and steps through the queue one claim at a
 * time. Refresh only reads the head; OnClaim removes it and starts the claim animation, and
 * OnClaimAnimationDone then shows the new head or closes the screen. The three portrait layers
 * hold the picture of cabbieId, which must be released with that same id before another takes its
 * place.
 */
#include "Game/UI/Popups/NewCabbieReveal.h"

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Popups/PopupAnimation.h"
#include "Game/World/ImageLoader.h"

namespace Game
{
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;

void NewCabbieReveal::Start()
{
    names = Singleton<MasterDataManager>::GetInstance()->GetNameLookup();
    Refresh();
}

void NewCabbieReveal::Update()
{
    if (!refreshPending)
        return;
    refreshPending = false;
    Refresh();
}

void NewCabbieReveal::Refresh()
{
    // A refresh may come before Start has fetched the lookup, so it is fetched here when missing.
    if (names.Get() == nullptr)
        names = Singleton<MasterDataManager>::GetInstance()->GetNameLookup();
    // Reopens claiming for the cabbie about to be shown.
    claimed = false;
    Ref<CabbieFacade> cabbies = GameServices::Get()->GetCabbies();
    Vantix::ListRef<StringRef> waiting = cabbies->GetRevealQueue();
    if (waiting.Get() == nullptr || waiting->Count() == 0)
        return; // nothing waits (the dispatcher opens the screen only when something does)
    // The next cabbie takes the layers' claims: the previous one's picture is let go here, or it
    // would stay held until the screen closed on a later cabbie.
    StringRef next = (*waiting)[0];
    // The same cabbie shown again keeps its claims. Only a different id at the head releases the
    // old picture, and this must happen before cabbieId is overwritten.
    if (!System::String::IsNullOrEmpty(cabbieId.Get()) && !System::String::Equals(cabbieId.Get(), next.Get()))
        for (const Ref<ZavelEngine::UI::Image>& layer : {portraitLayer1, portraitLayer2, portraitLayer3})
            ImageLoader::ReleaseCabbieImage(layer, cabbieId);
    cabbieId = next;
    StringRef name;
    names->TryGetCabbieName(cabbieId, name);
    HudUtil::SetText(nameText, name);
    for (const Ref<ZavelEngine::UI::Image>& layer : {portraitLayer1, portraitLayer2, portraitLayer3})
        if (HudUtil::Alive(layer))
            layer->SetSprite(placeholder);
    for (const Ref<ZavelEngine::UI::Image>& layer : {portraitLayer1, portraitLayer2, portraitLayer3})
        ImageLoader::LoadCabbieImage(layer, cabbieId, layer, nullptr);
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    // Waiting cabbies count as owned already, so with 10 owned and 3 waiting this one is number 8.
    // Each claim shortens the queue by one, so the next two are 9 and 10.
    const int32_t position = cabbies->GetOwnedCount() - waiting->Count() + 1;
    const int32_t total = Singleton<MasterDataManager>::GetInstance()->GetData()->GetCabbieDefinitions()->Count();
    // Tokens and replacements alternate, so two replacements need four slots.
    Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(4);
    (*pairs)[0] = Str(kPositionToken);
    (*pairs)[1] = Localization::FormatFixed(position, 0);
    (*pairs)[2] = Str(kTotalToken);
    (*pairs)[3] = Localization::FormatFixed(total, 0);
    HudUtil::SetText(countText, texts->GetWithReplacements(Str(kCountKey), pairs));
    // Cabbie "ann" has its description under the key "ann.description".
    HudUtil::SetText(descriptionText, texts->Get(System::String::Concat(cabbieId.Get(), Str(kDescriptionSuffix).Get())));
    SoundEffectPlayer::Play(Str(kPresentSound1));
    SoundEffectPlayer::Play(Str(kPresentSound2));
    SoundEffectPlayer::Play(Str(kPresentSound3));
    PopupAnimation::AfterIntro(this, animator, PopupNames::kRevealClaimReadyEvent);
}

void NewCabbieReveal::OnClaim()
{
    // Clicks before EnableClaim, and repeated clicks during the claim animation, do nothing.
    if (!claimEnabled || claimed)
        return;
    claimed = true;
    Ref<GameServices> services = GameServices::Get();
    // The entry leaves the queue before the animation starts, so OnClaimAnimationDone finds the
    // next cabbie at the head. Marking the services dirty comes after, once the change is made.
    services->GetCabbies()->RemoveReveal(cabbieId);
    services->MarkDirty();
    SoundEffectPlayer::Play(Str(kClickSound));
    PopupAnimation::Play(this, animator, kClaimTrigger, PopupNames::kRevealClaimedEvent);
}

void NewCabbieReveal::OnClaimAnimationDone()
{
    Vantix::ListRef<StringRef> waiting = GameServices::Get()->GetCabbies()->GetRevealQueue();
    if (waiting.Get() != nullptr && waiting->Count() > 0)
    {
        // The new cabbie's contents go in before the trigger, so the animation brings in the right
        // one.
        Refresh();
        if (PopupAnimation::Plays(animator))
            animator->SetTrigger(Str(kNextTrigger));
        return;
    }
    HudUtil::Flow()->TriggerTransition(Str(kCloseTrigger));
    // No refresh has run since the last claim, so cabbieId still names the picture the layers
    // hold.
    for (const Ref<ZavelEngine::UI::Image>& layer : {portraitLayer1, portraitLayer2, portraitLayer3})
        ImageLoader::ReleaseCabbieImage(layer, cabbieId);
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(kFinishedMessage), nullptr, ZavelEngine::SendMessageOptions::DontRequireReceiver);
}
} // namespace Game

VANTIX_DEFINE(Game::NewCabbieReveal, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "NewCabbieReveal", Vantix::kTypePublic)
{
    VANTIX_METHOD(EnableClaim);
    VANTIX_METHOD(OnClaim);
    VANTIX_METHOD(OnClaimAnimationDone);
}
