/*
 * Shows a confirmation whose whole content lives in flow variables: Open writes them and fires the
 * trigger, Start turns them into texts and a picture, and Confirm fetches the callback from the
 * same place. Since the variables outlive one prompt, Open has to write or remove each of them.
 */
#include "Game/UI/Popups/CostPrompt.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Popups/InfoPanel.h"
#include "Game/World/ImageLoader.h"

namespace Game
{
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;

namespace
{
// Returns empty text for a variable that was never set, so a missing line is shown blank.
StringRef TextVariable(const Ref<FlowController>& flow, const char* name)
{
    return flow->HasVariable(Str(name)) ? flow->GetVariable(Str(name)).As<System::String>() : System::String::Empty();
}
} // namespace

void CostPrompt::Start()
{
    Ref<FlowController> flow = HudUtil::Flow();
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    // The title variable holds a localization key, while the two lines below are shown exactly as
    // the opener gave them.
    HudUtil::SetText(titleText, texts->Get(TextVariable(flow, kTitleKeyVariable)));
    HudUtil::SetText(firstLineText, TextVariable(flow, kFirstLineVariable));
    HudUtil::SetText(secondLineText, TextVariable(flow, kSecondLineVariable));
    HudUtil::SetActive(flagObject, flow->HasVariable(Str(kFlagVariable)) && flow->GetVariableBool(Str(kFlagVariable)));
    // Read without a HasVariable test, so the opener must have stored a cost, even if it is 0.
    cost = flow->GetVariableInt(Str(kCostVariable));
    // A cost of 0 shows the free text; 250 puts the formatted 250 in place of the amount token.
    HudUtil::SetText(costText, cost != 0 ? texts->GetWithReplacements(Str(kCostKey), HudUtil::Pair(kAmountToken, Localization::FormatFixed(cost, 0)))
                                         : texts->Get(Str(kFreeKey)));
    const bool hasPicture = flow->HasVariable(Str(kPictureVariable));
    if (hasPicture)
        ImageLoader::LoadImageWithPrefix1(picture, TextVariable(flow, kPictureVariable));
    if (HudUtil::Alive(picture))
        HudUtil::SetActive(picture->get_gameObject(), hasPicture);
}

// Static, as it needs nothing from the component: the callback comes from the flow.
void CostPrompt::Confirm()
{
    Ref<FlowController> flow = HudUtil::Flow();
    CostPromptCallback callback = flow->GetVariable(Str(kCallbackVariable)).As<System::Delegate<bool()>>();
    // A refusal is logged and leaves the prompt open, so the player can try again or back out.
    if (!callback->Invoke())
    {
        GameLog::Warning(Str(kRefusedWarning));
        return;
    }
    flow->TriggerTransition(Str(kCloseTrigger));
    // The opener that filled the information panel's texts (a store tile) shows what it granted
    // there next: the panel says what was bought and flies its reward to the HUD.
    if (flow->HasVariable(Str(InfoPanel::kTitleKeyVariable)))
        flow->TriggerTransition(Str(InfoPanel::kOpenTrigger));
}

void CostPrompt::Open(StringRef titleKey, StringRef firstLine, StringRef secondLine, bool flag, StringRef pictureName, int32_t amount,
                      CostPromptCallback callback)
{
    Ref<FlowController> flow = HudUtil::Flow();
    flow->SetVariable(Str(kTitleKeyVariable), titleKey.As<System::Object>());
    flow->SetVariable(Str(kFirstLineVariable), firstLine.As<System::Object>());
    flow->SetVariable(Str(kSecondLineVariable), secondLine.As<System::Object>());
    flow->SetVariableBool(Str(kFlagVariable), flag);
    // A prompt without a picture must not show the previous opener's.
    if (!System::String::IsNullOrEmpty(pictureName.Get()))
        flow->SetVariable(Str(kPictureVariable), pictureName.As<System::Object>());
    else if (flow->HasVariable(Str(kPictureVariable)))
        flow->TakeVariable(Str(kPictureVariable));
    flow->SetVariableInt(Str(kCostVariable), amount);
    flow->SetVariable(Str(kCallbackVariable), callback.As<System::Object>());
    // Fired last, when all the variables Start reads are in place.
    flow->TriggerTransition(Str(kOpenTrigger));
}
} // namespace Game

VANTIX_DEFINE(Game::CostPrompt, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CostPrompt", Vantix::kTypePublic) { VANTIX_METHOD(OnConfirm); }
