/*
 * Passes three finished texts through flow variables to a dialog that takes them when it is
 * enabled. Each preset localises its texts first and hands them to Open, which sets the variables
 * and fires the transition. The flow is the only link between the static presets and the dialog
 * instance, so a preset needs no reference to it.
 */
#include "Game/UI/Popups/MessageDialog.h"

#include "Game/Audio/SoundEffects.h"
#include "Game/Core/Localization.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;

namespace
{
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
// The variables must be set before the trigger, because the dialog looks for them as soon as it is
// enabled.
void Open(StringRef title, StringRef body, StringRef button, const char* trigger)
{
    Ref<FlowController> flow = HudUtil::Flow();
    flow->SetVariable(Str(MessageDialog::kTitleVariable), title);
    flow->SetVariable(Str(MessageDialog::kBodyVariable), body);
    flow->SetVariable(Str(MessageDialog::kButtonVariable), button);
    flow->TriggerTransition(Str(trigger));
}
// Prefix "dialog.tip.body" and number 2 give "dialog.tip.body_2".
StringRef NumberedKey(StringRef prefix, int32_t n) { return Vantix::Format("{0}{1}{2}", prefix, Str(MessageDialog::kKeySeparator), n); }
} // namespace

// Testing the title is enough, since Open sets all three variables together and Fill takes them
// together.
bool MessageDialog::HasOpening() { return HudUtil::Flow()->HasVariable(Str(kTitleVariable)); }

void MessageDialog::Fill()
{
    Ref<FlowController> flow = HudUtil::Flow();
    StringRef title = flow->TakeVariable(Str(kTitleVariable)).As<System::String>();
    StringRef body = flow->TakeVariable(Str(kBodyVariable)).As<System::String>();
    StringRef button = flow->TakeVariable(Str(kButtonVariable)).As<System::String>();
    HudUtil::SetText(titleText, title);
    HudUtil::SetText(bodyText, body);
    HudUtil::SetText(buttonText, button);
}

void MessageDialog::ShowFixedA()
{
    Open(Texts()->Get(Str(kFixedATitleKey)), Texts()->Get(Str(kFixedABodyKey)), Texts()->Get(Str(kFixedAButtonKey)), kOpenTrigger);
}

void MessageDialog::ShowFixedC()
{
    Open(Texts()->Get(Str(kFixedCTitleKey)), Texts()->Get(Str(kFixedCBodyKey)), Texts()->Get(Str(kFixedCButtonKey)), kFixedCTrigger);
}

// The caller must have put the location's id in the flow beforehand. It is taken here, so each
// call needs it set anew. The catalogue name, not the id, replaces the token in the body.
void MessageDialog::ShowLocationMessage()
{
    StringRef location = HudUtil::Flow()->TakeVariable(Str(HudNames::kLocationVariable)).As<System::String>();
    StringRef name = Singleton<MasterDataManager>::GetInstance()->GetDefinitionIndex()->GetCatalogueName(location);
    StringRef body = Texts()->GetWithReplacements(Str(kLocationBodyKey), HudUtil::Pair(kLocationToken, name));
    Open(Texts()->Get(Str(kLocationTitleKey)), body, Texts()->Get(Str(kLocationButtonKey)), kLocationTrigger);
}

// Numbering starts at 1 and must have no gaps: with keys 1, 2 and 4 the result is 3, and key 4 is
// never reached.
int32_t MessageDialog::CountNumberedKeys(StringRef prefix)
{
    int32_t n = 1;
    while (Texts()->HasKey(NumberedKey(prefix, n)))
        ++n;
    return n;
}

void MessageDialog::ShowRandomTip()
{
    SoundEffectPlayer::Play(Str(kTipSound));
    const int32_t n = CountNumberedKeys(Str(kTipBodyPrefix));
    // The upper bound is exclusive: with tips 1 to 3 the count is 4 and the pick is 1, 2 or 3.
    StringRef key = NumberedKey(Str(kTipBodyPrefix), ZavelEngine::Random::RandomRangeInt(1, n));
    Open(Texts()->Get(Str(kTipTitleKey)), Texts()->Get(key), Texts()->Get(Str(kTipButtonKey)), kOpenTrigger);
    // The tip is already open by now, so a missing registry costs only the activity call.
    if (Ref<SystemRegistry> registry = ComponentSingleton<SystemRegistry>::GetInstanceOrNull(); HudUtil::Alive(registry))
        registry->RegisterActivity(false);
}
} // namespace Game

VANTIX_DEFINE(Game::MessageDialog, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "MessageDialog", Vantix::kTypePublic)
{
    VANTIX_METHOD(Fill);
}
