/*
 * Runs one rewarded advertisement from request to outcome, as a small state machine stepped every
 * frame. Reset puts it into the waiting state; Step then tries to start an advertisement until one
 * starts or the wait runs out. After a start, inProgress and delayTimer take over, and the
 * advertisement's callbacks set watched and restart the delay. The delay's end, the timeout and
 * the two buttons all go through Leave, which fires the flow trigger first and then the message.
 * The source stored by OpenAdScreen stays in a flow variable until LogOutcome takes it.
 */
#include "Game/UI/Popups/RewardedAdScreen.h"

#include "Platform/Vantix/VantixFormat.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/Services/Analytics.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Kit/UiUtil.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Core/Scene.h"

namespace Game
{
using Vantix::Ref;
using Vantix::Str;

namespace
{
Ref<BoostSettings> Settings() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetBoostSettings(); }
} // namespace

void RewardedAdScreen::OpenAdScreen(Vantix::StringRef source)
{
    Ref<FlowController> flow = HudUtil::Flow();
    // Set before the transition, so the source is already there when the screen opens.
    flow->SetVariable(Str(kSourceVariable), source);
    flow->TriggerTransition(Str(kOpenTrigger));
}

void RewardedAdScreen::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    Reset();
}

void RewardedAdScreen::OnEnable()
{
    // Only OnDisable sets the flag, so the first enable does nothing here and leaves the first
    // reset to Start.
    if (!resetPending)
        return;
    Reset();
    resetPending = false;
}

void RewardedAdScreen::OnDisable()
{
    resetPending = true;
    if (HudUtil::Alive(artImage))
        UiUtil::SetGraphicAlpha(artImage.As<ZavelEngine::UI::Graphic>(), 0.0f);
    ImageLoader::ReleaseArtImage(artName);
    HudUtil::Flow()->TryUnloadUnusedAssets();
}

void RewardedAdScreen::Reset()
{
    inProgress = false;
    delayTimer = 0;
    if (HudUtil::Alive(canvasGroup))
        canvasGroup->set_alpha(0.0f);
    adStarted = false;
    waitTimer = 0;
    // Comes after the panel's alpha is cleared: if the load finishes within the call,
    // OnArtLoaded's alpha of 1 must not be overwritten.
    PickNewArt();
    HudUtil::SetActive(root, false);
    HudUtil::SetActive(waitingObject, true);
}

void RewardedAdScreen::PickNewArt()
{
    Ref<AdArtSettings> settings = Singleton<MasterDataManager>::GetInstance()->GetData()->GetAdArtSettings();
    Vantix::ListRef<Vantix::StringRef> names = settings.Get() != nullptr ? settings->GetArtNames() : nullptr;
    const int32_t count = names.Get() != nullptr ? names->Count() : 0;
    // With no settings or an empty list, the current name and picture stay as they are.
    if (count == 0)
        return;
    // One picture needs no draw: the game's seeded random stream stays as it was.
    Vantix::StringRef picked = names->At(count > 1 ? ZavelEngine::Random::RandomRangeInt(0, count) : 0);
    if (!System::String::IsNullOrEmpty(artName.Get()) && !System::String::Equals(artName.Get(), picked.Get()))
        ImageLoader::ReleaseArtImage(artName);
    artName = picked;
    if (!HudUtil::Alive(artImage))
        return;
    UiUtil::SetGraphicAlpha(artImage.As<ZavelEngine::UI::Graphic>(), 0.0f);
    Ref<RewardedAdScreen> self(this);
    ImageLoader::LoadArtImage(artImage, artName,
                              System::Delegate<void(Ref<ZavelEngine::UI::Image>)>::From([self](Ref<ZavelEngine::UI::Image> image) { self->OnArtLoaded(image); }));
}

// A load that ends without a live sprite leaves the alphas as they were. Unused assets are let go
// just while no advertisement has started.
void RewardedAdScreen::OnArtLoaded(Ref<ZavelEngine::UI::Image> image)
{
    if (HudUtil::Alive(image) && HudUtil::Alive(image->GetSprite()))
    {
        if (HudUtil::Alive(canvasGroup))
            canvasGroup->set_alpha(1.0f);
        UiUtil::SetGraphicAlpha(image.As<ZavelEngine::UI::Graphic>(), 1.0f);
    }
    if (!adStarted)
        HudUtil::Flow()->TryUnloadUnusedAssets();
}

// Two timers run here: waitTimer counts the search for an advertisement, delayTimer the time since
// the start or the latest callback. Nothing advances while the flow reports a transition.
void RewardedAdScreen::Step(float dt)
{
    Ref<FlowController> flow = HudUtil::Flow();
    if (flow->HasTransitioned())
        return;
    if (inProgress)
    {
        delayTimer += dt;
        // With adDelaySeconds at 2 and frames of 0.5 s, the screen leaves on the fourth frame
        // after the last callback, because each callback sets the timer back to 0.
        if (delayTimer >= Settings()->adDelaySeconds)
        {
            inProgress = false;
            delayTimer = 0;
            GameLog::Info(Str("Rewarded ad: delay over"));
            if (watched)
                Leave(kWatchedTrigger, kWatchedMessage);
            else
            {
                Leave(kNotWatchedTrigger, kNotWatchedMessage);
                LogOutcome(kOutcomeNotWatched);
            }
        }
    }
    if (adStarted)
        return;
    waitTimer += dt;
    // Checked before another attempt, so the frame that reaches the limit starts nothing. Setting
    // adStarted makes later frames return above, so the timeout can't come twice.
    if (waitTimer >= Settings()->adWaitSeconds)
    {
        // Nothing to show in time: the reward is granted as if the advertisement was watched.
        adStarted = true;
        Leave(kWatchedTrigger, kWatchedMessage);
        LogOutcome(kOutcomeTimedOut);
        return;
    }
    Ref<SystemRegistry> registry = ComponentSingleton<SystemRegistry>::GetInstanceOrNull();
    if (!HudUtil::Alive(registry) || !SystemRegistry::IsFeatureComponentActive() || flow->GetCondition(Str(kExclusionCondition)))
        return;
    HudUtil::SetActive(root, true);
    HudUtil::SetActive(waitingObject, false);
    // The state is set before the show call, so a callback that arrives during that call finds
    // inProgress true and its watched mark isn't wiped afterwards.
    inProgress = true;
    watched = false;
    delayTimer = 0;
    // When this returns false, adStarted stays false and the next frame tries again, while
    // waitTimer keeps running towards the timeout.
    if (registry->ShowFeatureComponent())
    {
        Singleton<MessageBus>::GetInstance()->Broadcast(Str(kStartedMessage));
        adStarted = true;
    }
}

void RewardedAdScreen::Callback(const char* text, bool value)
{
    if (inProgress)
        watched = true;
    delayTimer = 0;
    GameLog::Info(Vantix::Format("{0}{1}", Str(text), value ? Str("True") : Str("False")));
}

void RewardedAdScreen::OnFirstButton()
{
    // Cleared first, so the delay in Step can't expire later and leave a second time with another
    // outcome.
    inProgress = false;
    Leave(kFirstButtonTrigger, kFirstButtonMessage);
    LogOutcome(kOutcomeFirstButton);
}

void RewardedAdScreen::OnSecondButton()
{
    inProgress = false;
    Leave(kSecondButtonTrigger, kSecondButtonMessage);
    LogOutcome(kOutcomeSecondButton);
}

void RewardedAdScreen::Leave(const char* trigger, const char* message)
{
    HudUtil::Flow()->TriggerTransition(Str(trigger));
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(message));
}

void RewardedAdScreen::LogOutcome(const char* outcome)
{
    Ref<FlowController> flow = HudUtil::Flow();
    Vantix::StringRef source = flow->HasVariable(Str(kSourceVariable)) ? flow->TakeVariable(Str(kSourceVariable)).As<System::String>()
                                                                         : System::String::Empty();
    if (System::String::IsNullOrEmpty(source.Get()))
        source = Str(kDefaultSource);
    // Names and values alternate: a screen opened with source "shop" and left by the first button
    // logs source, shop, outcome, first_button. A missing or empty source is logged as unknown.
    Vantix::ArrayRef<Ref<System::Object>> parameters = System::Array<Ref<System::Object>>::New(4);
    (*parameters)[0] = Str(kSourceParameter);
    (*parameters)[1] = source;
    (*parameters)[2] = Str(kOutcomeParameter);
    (*parameters)[3] = Str(outcome);
    if (Ref<Analytics> analytics = Singleton<Analytics>::GetInstance(); analytics.Get() != nullptr)
        analytics->LogEvent(Str(kAnalyticsEvent), parameters);
}
} // namespace Game

VANTIX_DEFINE(Game::RewardedAdScreen, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RewardedAdScreen", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnFirstButton);
    VANTIX_METHOD(OnSecondButton);
    VANTIX_METHOD(OnRewardedAdClosed);
    VANTIX_METHOD(OnRewardedAdRewarded);
}
