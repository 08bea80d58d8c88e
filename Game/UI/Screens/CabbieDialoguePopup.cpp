/*
 * Runs one opening of a cabbie's dialogue popup, from reading the cabbie in a flow variable to
 * announcing that it has closed. Start and later re-enabling both lead to Setup, which picks the
 * line and claims the portraits. Update then answers the flow's conditions and the auto-advance,
 * and Continue either plays the exit or goes on to Finish. Finish works once per opening, and
 * Setup makes it possible again.
 */
#include "Game/UI/Screens/CabbieDialoguePopup.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/UI/AnimatorTriggers.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace SN = ScreenNames;
namespace ZE = ZavelEngine;
using Vantix::Str;

namespace
{
float EngineTime() { return ZE::Time::get_time(); }
float (*s_TimeSource)() = &EngineTime;
} // namespace

void CabbieDialoguePopup::SetTimeSourceForTests(float (*source)()) { s_TimeSource = source != nullptr ? source : &EngineTime; }

void CabbieDialoguePopup::Start()
{
    // Start runs once per object, so the click gets a single listener however often the popup is
    // reopened.
    if (ZE::Object::OperatorBool(continueButton))
    {
        Ref<CabbieDialoguePopup> self(this);
        continueButton->GetClickEvent()->AddListener(System::Delegate<void()>::From([self]() { self->Continue(); }));
    }
    Setup();
}

void CabbieDialoguePopup::OnEnable()
{
    // The first enabling comes before Start and finds dirty false, so Setup runs from Start alone.
    // After a disabling dirty is true, and Start will not run again, so the setup happens here.
    if (!dirty)
        return;
    Setup();
    dirty = false;
}

void CabbieDialoguePopup::OnDisable()
{
    introFinished = false;
    dirty = true;
}

void CabbieDialoguePopup::Setup()
{
    openedAt = s_TimeSource();
    continued = false;
    introFinished = false;
    finished = false;
    cabbieId = HudUtil::Flow()->GetVariable(Str(SN::kCabbieIdVariable)).As<System::String>();
    definition = Singleton<MasterDataManager>::GetInstance()->GetData()->GetCabbieDefinitions()->Get(cabbieId);
    // A cabbie that drives nowhere (not owned) has no district to speak for: the handle wrote
    // its error line.
    StringRef district = GameServices::Get()->GetCabbieHandle(cabbieId)->GetAssignedDistrict();
    if (System::String::IsNullOrEmpty(district.Get()))
        return;
    Ref<DistrictFacade> districts = GameServices::Get()->GetDistricts();
    // Advanced before it is read, so this opening uses the new cursor; in the other order it would
    // use the old one.
    districts->AdvanceMilestoneCursor(district);
    const StringRef line = BuildLine(cabbieId, districts->GetMilestoneCursor(district));
    if (!System::String::Equals(lineText->get_text().Get(), line.Get()))
        lineText->SetText(line);
    // One claim on the portrait for the popup, held by portrait A and released on finish.
    portraitA->SetSprite(placeholder);
    portraitB->SetSprite(placeholder);
    ImageLoader::LoadCabbieImage(portraitA, cabbieId, portraitA, nullptr);
    ImageLoader::LoadCabbieImage(portraitB, cabbieId, portraitA, nullptr);
    ImageLoader::LoadCabbiePortrait(extraPicture, cabbieId);
    // A definition without the second portrait's place leaves it where the popup puts it.
    Vantix::ArrayRef<float> offsets = definition->GetSecondImageOffsets();
    if (offsets.Get() != nullptr && offsets->Length() >= 2)
        portraitB->GetRectTransform()->set_anchoredPosition(ZE::Vector2((*offsets)[0], (*offsets)[1]));
    if (OptionalColor tint = definition->GetSecondImageTint(); tint.HasValue())
        portraitB->SetColor(tint.Value());
}

StringRef CabbieDialoguePopup::BuildLine(StringRef cabbie, int32_t number)
{
    // For cabbie "c7" and number 3 the key becomes "cabbie_line.c7.3".
    StringRef key = Str(kLineKeyTemplate)->Replace(Str(kNumberToken).Get(), Vantix::Format("{0}", number).Get());
    key = key->Replace(Str(kCabbieToken).Get(), cabbie.Get());
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    StringRef line = texts->Get(key);
    // A missing text can come back empty or as the key itself; both lead to the default line.
    if (System::String::IsNullOrEmpty(line.Get()) || System::String::Equals(line.Get(), key.Get()))
        return texts->Get(Str(kFallbackLineKey));
    return line;
}

void CabbieDialoguePopup::Continue()
{
    // An early continue is dropped, not remembered. With openedAt 10 and a minimum of 3 seconds, a
    // tap at 12.5 does nothing, and one at 13 counts if the intro has ended. After that the first
    // continue plays the exit and a second closes at once.
    if (s_TimeSource() < openedAt + minimumTime || !introFinished)
        return;
    // A popup given no animator has no exit to play: the first continue closes it, or the
    // player's first tap would seem to do nothing.
    if (continued || animator.Get() == nullptr)
    {
        Finish();
        return;
    }
    continued = true;
    AnimatorTriggers::SetEnumTrigger(animator, DialogueAnimation::Leave);
}

void CabbieDialoguePopup::Update()
{
    Ref<FlowController> flow = HudUtil::Flow();
    if (flow->GetCondition(Str(kFinishCondition)))
    {
        Finish();
        flow->SetCondition(Str(kFinishCondition), false);
        return;
    }
    if (flow->GetCondition(Str(SN::kPoseRefreshCondition)))
    {
        // Cleared even when no animator is there to take the pose, so the request does not stay
        // behind.
        flow->SetCondition(Str(SN::kPoseRefreshCondition), false);
        if (!continued && animator.Get() != nullptr)
            AnimatorTriggers::SetEnumTrigger(animator, definition->flag ? DialogueAnimation::Lean : DialogueAnimation::Stand);
    }
    // Continue may still refuse because the intro is running; it is then tried again in the next
    // frame until continued is set.
    if (autoAdvance && !continued && s_TimeSource() > openedAt + autoAdvanceDelay)
        Continue();
}

void CabbieDialoguePopup::Finish()
{
    // Once per opening: a second finish would close whatever the flow shows next.
    if (finished)
        return;
    // Set before the broadcast, so a receiver that leads back here finds the work already taken.
    finished = true;
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(kClosedMessage), cabbieId.As<System::Object>());
    HudUtil::Flow()->TriggerTransition(Str(kCloseTrigger));
    ImageLoader::ReleaseCabbieImage(portraitA, cabbieId);
}
} // namespace Game

VANTIX_DEFINE(Game::CabbieDialoguePopup, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CabbieDialoguePopup", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnIntroFinished);
    VANTIX_METHOD(Continue);
}
