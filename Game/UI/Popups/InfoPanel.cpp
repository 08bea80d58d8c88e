/*
 * Turns the flow variables set by an opener into the panel's texts, picture, duration line and
 * reward flight on every enabling. Text keys and the picture's name are read and left in the flow,
 * so enabling the panel again shows them again. The token, its value and the reward are taken and
 * the duration id is blanked, so each setting of those acts once.
 */
#include "Game/UI/Popups/InfoPanel.h"

#include <algorithm>
#include <cmath>

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/RewardFlight.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;

namespace
{
// Reads without taking, so the variable is still there at the next enabling.
StringRef TextOf(const Ref<FlowController>& flow, const char* name) { return flow->GetVariable(Str(name)).As<System::String>(); }
} // namespace

void InfoPanel::Fill()
{
    Ref<FlowController> flow = HudUtil::Flow();
    // The opener always sets the four keys; a panel enabled before its first opening shows nothing.
    if (!flow->HasVariable(Str(kTitleKeyVariable)))
        return;
    StringRef title = TextOf(flow, kTitleKeyVariable);
    StringRef subtitle = TextOf(flow, kSubtitleKeyVariable);
    StringRef body = TextOf(flow, kBodyKeyVariable);
    StringRef fourth = TextOf(flow, kFourthKeyVariable);
    // Both start empty, so an opener that passes no token gets the plain body at the token test
    // below.
    StringRef token = System::String::Empty();
    StringRef value = System::String::Empty();
    if (flow->HasVariable(Str(kTokenVariable)))
        token = flow->TakeVariable(Str(kTokenVariable)).As<System::String>();
    if (flow->HasVariable(Str(kValueVariable)))
        value = flow->TakeVariable(Str(kValueVariable)).As<System::String>();
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    HudUtil::SetText(text1, texts->Get(title));
    HudUtil::SetText(text2, texts->Get(subtitle));
    if (System::String::IsNullOrEmpty(token.Get()))
        HudUtil::SetText(bodyText, texts->Get(body));
    else
    {
        // The replacements go in as a flat list, token first and its replacement second. A null
        // value becomes an empty string, which leaves a gap where the token stood.
        Vantix::ArrayRef<StringRef> pair = System::Array<StringRef>::New(2);
        (*pair)[0] = token;
        (*pair)[1] = value.Get() != nullptr ? value : System::String::Empty();
        HudUtil::SetText(bodyText, texts->GetWithReplacements(body, pair));
    }
    HudUtil::SetText(text4, texts->Get(fourth));
    const bool hasImage = flow->HasVariable(Str(kImageVariable));
    if (hasImage)
        ImageLoader::LoadImageWithPrefix1(image, TextOf(flow, kImageVariable));
    // With no image variable the picture is hidden, as a former opening may have left one showing.
    if (HudUtil::Alive(image))
        HudUtil::SetActive(image->get_gameObject(), hasImage);
    if (flow->HasVariable(Str(kDurationVariable)))
    {
        StringRef id = TextOf(flow, kDurationVariable);
        if (!System::String::IsNullOrEmpty(id.Get()))
        {
            // The boost packs' table: its first value is the pack's duration in seconds.
            Ref<ArtListRecord1> pack = Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings()->FindArtList1(id);
            // An unknown id throws, which also skips the reward below.
            if (pack.Get() == nullptr)
                Vantix::ThrowFormat(Vantix::ClassOf<System::KeyNotFoundException>(), "No boost pack %s", id->ToUTF8().c_str());
            // Whole minutes, the fraction dropped.
            const double seconds = static_cast<double>(pack->firstValue);
            // 5400 seconds give 90, 90 give 1 and 59 give 0. Zero, negative, infinite and NaN
            // values give 0, and the cap keeps the cast within int64_t.
            const int64_t minutes = std::isfinite(seconds) && seconds > 0.0 ? static_cast<int64_t>(std::min(seconds, 1e15)) / 60 : 0;
            HudUtil::SetText(durationText, Vantix::Format("{0}{1}", minutes, Str(kMinutesSuffix)));
            if (HudUtil::Alive(animator))
                animator->SetTrigger(Str(kDurationTrigger));
            // Blanked, not removed: at the next enabling the variable exists but its empty id
            // skips this block, so the trigger is not set again.
            flow->SetVariable(Str(kDurationVariable), System::String::Empty().As<System::Object>());
        }
    }
    if (flow->HasVariable(Str(kRewardVariable)))
    {
        RewardFlyRequest request;
        // Taken, so a later enabling does not fly the same reward again.
        request.amount = flow->TakeVariableBigInt(Str(kRewardVariable));
        if (HudUtil::Alive(rewardSource))
            request.startPosition = rewardSource->get_transform()->get_position();
        request.kind = kRewardKind;
        Singleton<MessageBus>::GetInstance()->Broadcast(Str(KitNames::kRewardFlyMessage), Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(request))),
                                                        ZavelEngine::SendMessageOptions::DontRequireReceiver);
    }
}
} // namespace Game

VANTIX_DEFINE(Game::InfoPanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "InfoPanel", Vantix::kTypePublic)
{
    VANTIX_METHOD(Fill);
}
