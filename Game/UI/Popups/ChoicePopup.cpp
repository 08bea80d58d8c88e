/*
 * Shows a popup with two choices, using the one-button popup's static helpers to read the request,
 * fill the texts and wire both buttons. Open and Start share that popup's flow variable, so a
 * later request from either opener replaces the one stored before.
 */
#include "Game/UI/Popups/ChoicePopup.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Popups/ActionPopup.h"
#include "Game/World/ImageLoader.h"

namespace Game
{
using Vantix::Ref;

void ChoicePopup::Open(Ref<PopupRequest> request)
{
    Ref<FlowController> flow = HudUtil::Flow();
    flow->SetVariable(Vantix::Str(ActionPopup::kRequestVariable), request);
    flow->TriggerTransition(Vantix::Str(kOpenTrigger));
}

void ChoicePopup::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    Ref<PopupRequest> request = ActionPopup::ReadRequest(kNoRequestContext);
    if (request.Get() == nullptr)
        return;
    pictureId = ActionPopup::ShowTexts(request, titleText, bodyText, picture);
    // Copied out of the request, so the buttons keep their actions even if the flow variable is
    // later overwritten.
    firstAction = request->confirmAction;
    secondAction = request->secondAction;
    Ref<ChoicePopup> self = this;
    ActionPopup::WireButton(firstButton, firstCaptionText, request->confirmCaption, request->hideButtons,
                            System::Delegate<void()>::From([self]() { self->OnFirstButton(); }));
    // Both buttons obey the same hideButtons flag; one cannot be hidden alone through the request.
    ActionPopup::WireButton(secondButton, secondCaptionText, request->secondCaption, request->hideButtons,
                            System::Delegate<void()>::From([self]() { self->OnSecondButton(); }));
}

void ChoicePopup::OnFirstButton()
{
    if (firstAction.Get() != nullptr)
        firstAction->Invoke();
}

// A choice without an action does nothing when clicked.
void ChoicePopup::OnSecondButton()
{
    if (secondAction.Get() != nullptr)
        secondAction->Invoke();
}

void ChoicePopup::OnDestroy()
{
    // Needs both a living image and an id, so a popup that never got a request releases nothing.
    if (HudUtil::Alive(picture) && !System::String::IsNullOrEmpty(pictureId.Get()))
        ImageLoader::ReleaseCabbieImage(picture, pictureId);
}
} // namespace Game

VANTIX_DEFINE(Game::ChoicePopup, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ChoicePopup", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnFirstButton);
    VANTIX_METHOD(OnSecondButton);
}
