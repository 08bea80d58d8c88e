/*
 * Carries a message from a static call to the popup on screen and manages the portrait's picture
 * while it is shown. Show stores the texts and fires the transition; enabling the popup requests a
 * refresh, and Update passes it on to Refresh, which consumes the variables. OnContinue either
 * feeds the next queued message through the same variables or closes the popup. Through all of
 * this cabbieId names the picture the portrait holds, so it must change together with the loads
 * and releases.
 */
#include "Game/UI/Popups/MessagePopup.h"

#include "Game/Audio/SoundEffects.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Popups/PopupAnimation.h"
#include "Game/UI/Popups/PopupQueue.h"
#include "Game/UI/Popups/UiTypewriterText.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/WorldEffects.h"
#include "Game/World/WorldComponents.h"

namespace Game
{
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;

// All three values are in place before the trigger, so the popup never opens on a half-set
// message.
void MessagePopup::Show(StringRef title, StringRef cabbie, StringRef body)
{
    Ref<FlowController> flow = HudUtil::Flow();
    flow->SetVariable(Str(kTitleVariable), title);
    flow->SetVariable(Str(kBodyVariable), body);
    flow->SetVariable(Str(kCabbieVariable), cabbie);
    flow->TriggerTransition(Str(kOpenTrigger));
}

void MessagePopup::ShowWithDefaultCabbie(StringRef title, StringRef body) { Show(title, Str(kDefaultCabbieId), body); }

void MessagePopup::SkipIntroNext() { HudUtil::Flow()->SetVariableBool(Str(kSkipIntroVariable), true); }

void MessagePopup::MarkFlag() { HudUtil::Flow()->SetVariableBool(Str(kFlagVariable), true); }

bool MessagePopup::IsOpen() { return HudUtil::Flow()->GetCondition(Str(kOpenCondition)); }

void MessagePopup::Update()
{
    if (!refreshPending)
        return;
    refreshPending = false;
    // The screen shown again without a new opening keeps what it shows: each opening's
    // variables are taken once.
    if (HudUtil::Flow()->HasVariable(Vantix::Str(kTitleVariable)))
        Refresh();
}

// Needs the three message variables to be set: Update tests the title first, and OnContinue calls
// Show just before.
void MessagePopup::Refresh()
{
    Ref<FlowController> flow = HudUtil::Flow();
    HudUtil::SetText(titleText, flow->TakeVariable(Str(kTitleVariable)).As<System::String>());
    StringRef body = flow->TakeVariable(Str(kBodyVariable)).As<System::String>();
    HudUtil::SetText(bodyText, body);
    const StringRef previous = cabbieId; // the cabbie whose picture the portrait holds
    cabbieId = flow->TakeVariable(Str(kCabbieVariable)).As<System::String>();

    // An absent variable means a normal opening, with the typewriter restarted. True jumps past
    // the intro and turns the typewriter off, so the body stands complete at once.
    if (flow->HasVariable(Str(kSkipIntroVariable)))
    {
        if (flow->TakeVariableBool(Str(kSkipIntroVariable)))
        {
            SkipIntro();
            if (HudUtil::Alive(typewriter))
                typewriter->set_enabled(false);
        }
        else if (HudUtil::Alive(typewriter) && typewriter->get_enabled())
            // The typewriter goes on where it was, but on this body: left alone it would type the
            // last message's rest over it.
            typewriter.As<UiTypewriterText>()->Replace(body);
    }
    else if (HudUtil::Alive(typewriter))
    {
        Ref<UiTypewriterText> writer = typewriter.As<UiTypewriterText>();
        // Runs after the new body was set above, so the typing starts over on this message.
        writer->Restart();
        writer->set_enabled(true);
    }

    // The id "none" picks the narrator and skips the lookup. An id missing from the definitions is
    // logged and replaced by "ann", so the popup still shows a teller.
    const bool narrator = System::String::Equals(cabbieId.Get(), Str(kNoCabbieId).Get());
    if (!narrator && !Singleton<MasterDataManager>::GetInstance()->GetData()->GetCabbieDefinitions()->ContainsKey(cabbieId))
    {
        LogUtil::ErrorWithContext(Str(kUnknownCabbieContext), Vantix::Format("{0}{1}", Str(kUnknownCabbiePrefix), cabbieId));
        cabbieId = Str(kDefaultCabbieId);
    }
    // Empty means no picture is held, so neither the next refresh nor closing tries to release
    // one.
    if (narrator)
        cabbieId = System::String::Empty();
    // Another cabbie (or the narrator) takes the popup's place: the portrait lets go of the
    // previous picture, or it would stay held after the popup closes.
    if (HudUtil::Alive(portrait) && !System::String::IsNullOrEmpty(previous.Get()) && !System::String::Equals(previous.Get(), cabbieId.Get()))
        ImageLoader::ReleaseCabbieImage(portrait, previous);
    if (!narrator)
    {
        HudUtil::SetActive(portrait, true);
        HudUtil::SetActive(narratorPanel, false);
        HudUtil::SetActive(narratorObject, false);
        if (HudUtil::Alive(portrait))
        {
            // The placeholder covers the former face until the load supplies the new one.
            portrait->SetSprite(placeholderSprite);
            // The portrait holds the picture, so another screen's release cannot unload it
            // while the popup shows it.
            ImageLoader::LoadCabbieImage(portrait, cabbieId, portrait, nullptr);
        }
        HudUtil::SetText(nameText, Singleton<MasterDataManager>::GetInstance()->GetNameLookup()->GetCabbieName(cabbieId));
    }
    else
    {
        HudUtil::SetActive(portrait, false);
        HudUtil::SetActive(narratorObject, true);
        HudUtil::SetActive(narratorPanel, true);
        HudUtil::SetText(nameText, Singleton<Localization>::GetInstance()->Get(Str(kNarratorNameKey)));
    }
}

// The continue button is blocked first, until SetReady is called at the intro's end.
void MessagePopup::SkipIntro()
{
    ready = false;
    if (PopupAnimation::Plays(animator))
    {
        animator->SetTrigger(Str(kSkipAnimatorTrigger));
        // A step of zero time makes the animator act on the trigger now, so no frame of the normal
        // intro shows.
        animator->Update(0.0f);
    }
    else
        PopupAnimation::AfterIntro(this, animator, PopupNames::kMessageReadyEvent, 0.0f);
}

void MessagePopup::OnContinue()
{
    if (!ready)
        return;
    Ref<PopupQueue> queue = Vantix::CheckNotNull(PopupQueue::GetInstanceOrNull().Get());
    SoundEffectPlayer::Play(Str(HudNames::kButtonSound));
    if (queue->HasQueued())
    {
        Ref<QueuedMessage> next = queue->Dequeue();
        Show(next->title, next->cabbieId, next->body);
        // The popup is already on screen, so the message is shown at once instead of waiting for
        // Update. Refresh takes the variables, so a later refresh request finds no title and
        // changes nothing.
        refreshPending = false;
        Refresh();
        return;
    }
    HudUtil::Flow()->TriggerTransition(Str(kCloseTrigger));
    // The release needs the id, so it comes before the id is cleared.
    if (HudUtil::Alive(portrait) && !System::String::IsNullOrEmpty(cabbieId.Get()))
        ImageLoader::ReleaseCabbieImage(portrait, cabbieId);
    cabbieId = System::String::Empty(); // held no longer
}
} // namespace Game

VANTIX_DEFINE(Game::MessagePopup, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "MessagePopup", Vantix::kTypePublic)
{
    VANTIX_METHOD(SetReady);
    VANTIX_METHOD(OnContinue);
    VANTIX_METHOD(Refresh);
    VANTIX_METHOD(RequestRefresh);
}
