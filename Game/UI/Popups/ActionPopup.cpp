/*
 * Shows a popup from a request that travels through a flow variable: Open stores it and fires the
 * trigger, and Start reads it back, fills the texts and picture and wires the button. The static
 * helpers hold no state, which lets the two-button popup use them too. The picture id that
 * ShowTexts returns is kept until OnDestroy releases the image.
 */
#include "Game/UI/Popups/ActionPopup.h"

#include "Platform/Vantix/VantixFormat.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/World/ImageLoader.h"

namespace Game
{
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;

Ref<PopupRequest> ActionPopup::ReadRequest(const char* context)
{
    Ref<FlowController> flow = HudUtil::Flow();
    // Asks for the variable before reading it, so an absent one becomes null and takes the same
    // error path as a stored null.
    Ref<PopupRequest> request = flow->HasVariable(Str(kRequestVariable)) ? flow->GetVariableAs<PopupRequest>(Str(kRequestVariable)) : nullptr;
    if (request.Get() == nullptr)
        GameLog::Error(Vantix::Format("{0} | {1}", Str(context), Str(kNoRequestText)));
    return request;
}

StringRef ActionPopup::ShowTexts(Ref<PopupRequest> request, Ref<ZavelEngine::UI::Text> title, Ref<ZavelEngine::UI::Text> body,
                                 Ref<ZavelEngine::UI::Image> image)
{
    // A null title or message is written as empty text, so the text placed in the template does
    // not show through.
    HudUtil::SetText(title, request->title.Get() != nullptr ? request->title : System::String::Empty());
    HudUtil::SetText(body, request->message.Get() != nullptr ? request->message : System::String::Empty());
    if (HudUtil::Alive(image))
    {
        // The picture's object is activated before the setup delegate runs on it, and hidden when
        // the request brings no setup.
        HudUtil::SetActive(image->get_gameObject(), request->imageSetup.Get() != nullptr);
        if (request->imageSetup.Get() != nullptr)
            request->imageSetup->Invoke(image);
    }
    return request->featuredCabbieId; // the setter names the portrait it loaded
}

// An empty caption keeps the text the button already has. A hidden button is still wired, so
// showing it later is enough to make it work.
void ActionPopup::WireButton(Ref<ZavelEngine::UI::Button> target, Ref<ZavelEngine::UI::Text> caption, StringRef captionText, bool hide,
                             Vantix::DelegateRef<void()> handler)
{
    if (!System::String::IsNullOrEmpty(captionText.Get()))
        HudUtil::SetText(caption, captionText);
    if (!HudUtil::Alive(target))
        return;
    target->GetClickEvent()->AddListener(handler);
    if (hide)
        HudUtil::SetActive(target->get_gameObject(), false);
}

void ActionPopup::Open(Ref<PopupRequest> request)
{
    Ref<FlowController> flow = HudUtil::Flow();
    // Stored before the trigger, because the opened popup reads it in Start.
    flow->SetVariable(Str(kRequestVariable), request);
    flow->TriggerTransition(Str(kOpenTrigger));
}

void ActionPopup::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    Ref<PopupRequest> request = ReadRequest(kNoRequestContext);
    if (request.Get() == nullptr)
        return;
    pictureId = ShowTexts(request, titleText, bodyText, picture);
    action = request->confirmAction;
    Ref<ActionPopup> self = this;
    WireButton(button, captionText, request->confirmCaption, request->hideButtons,
               System::Delegate<void()>::From([self]() { self->OnButton(); }));
}

// Runs the request's action if there is one. It does not close the popup itself.
void ActionPopup::OnButton()
{
    if (action.Get() != nullptr)
        action->Invoke();
}

void ActionPopup::OnDestroy()
{
    // After a Start without a request the id is still unset, so nothing is released.
    if (HudUtil::Alive(picture) && !System::String::IsNullOrEmpty(pictureId.Get()))
        ImageLoader::ReleaseCabbieImage(picture, pictureId);
}
} // namespace Game

VANTIX_DEFINE(Game::ActionPopup, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ActionPopup", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnButton);
}
