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

void ActionPopup::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    Ref<FlowController> flow = HudUtil::Flow();
    Ref<PopupRequest> request = flow->HasVariable(Str(kRequestVariable)) ? flow->GetVariableAs<PopupRequest>(Str(kRequestVariable)) : nullptr;
    if (request.Get() == nullptr)
    {
        GameLog::Error(Vantix::Format("{0} | {1}", Str(kNoRequestContext), Str(kNoRequestText)));
        return;
    }
    pictureId = request->featuredCabbieId;
    HudUtil::SetText(titleText, request->title.Get() != nullptr ? request->title : System::String::Empty());
    HudUtil::SetText(bodyText, request->message.Get() != nullptr ? request->message : System::String::Empty());
    if (!System::String::IsNullOrEmpty(request->confirmCaption.Get()))
        HudUtil::SetText(captionText, request->confirmCaption);
    if (HudUtil::Alive(picture))
    {
        HudUtil::SetActive(picture->get_gameObject(), request->imageSetup.Get() != nullptr);
        if (request->imageSetup.Get() != nullptr)
        {
            request->imageSetup->Invoke(picture);
            pictureId = request->featuredCabbieId; // the setter names the portrait it loaded
        }
    }
    action = request->confirmAction;
    if (HudUtil::Alive(button))
    {
        Ref<ActionPopup> self = this;
        button->get_onClick()->AddListener(System::Delegate<void()>::From([self]() { self->OnButton(); }));
    }
}

void ActionPopup::OnButton()
{
    if (action.Get() != nullptr)
        action->Invoke();
}

void ActionPopup::OnDestroy()
{
    if (HudUtil::Alive(picture) && !System::String::IsNullOrEmpty(pictureId.Get()))
        ImageLoader::ReleaseCabbieImage(picture, pictureId);
}
} // namespace Game

VANTIX_DEFINE(Game::ActionPopup, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ActionPopup", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnButton);
}
