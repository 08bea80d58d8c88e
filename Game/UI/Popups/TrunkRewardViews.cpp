#include "Game/UI/Popups/TrunkRewardViews.h"

#include <string>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/RewardFlight.h"
#include "Game/UI/Popups/RewardedAdScreen.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;
namespace ZE = ZavelEngine;

namespace
{
TrunkRewardEntry ReadEntry() { return HudUtil::Flow()->GetVariableValue<TrunkRewardEntry>(Str(TrunkRewardEntry::kVariable)); }

// Line, picture and picture slot of an entry (both entry views).
void ShowEntry(const TrunkRewardEntry& entry, const Ref<ZE::UI::Text>& text, const Ref<ZE::UI::Image>& first, const Ref<ZE::UI::Image>& second)
{
    StringRef line = entry.text.Get() != nullptr ? entry.text : System::String::Empty();
    HudUtil::SetText(text, entry.prefixFlag != 0 ? System::String::Concat(Str(TrunkRewardEntry::kPrefixText).Get(), line.Get()) : line);
    Ref<ZE::UI::Image> shown = entry.alternateFlag != 0 ? second : first;
    Ref<ZE::UI::Image> other = entry.alternateFlag != 0 ? first : second;
    ImageLoader::LoadImageWithPrefix1(shown, entry.pictureName);
    if (HudUtil::Alive(shown))
        HudUtil::SetActive(shown->get_gameObject(), true);
    if (HudUtil::Alive(other))
        HudUtil::SetActive(other->get_gameObject(), false);
}

void SendFly(const RewardFlyRequest& request)
{
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(KitNames::kRewardFlyMessage), Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(request))),
                                                    ZE::SendMessageOptions::DontRequireReceiver);
}

ZE::Vector3 PositionOf(const Ref<ZE::GameObject>& go) { return HudUtil::Alive(go) ? go->get_transform()->get_position() : ZE::Vector3(); }
} // namespace

// ---- RewardPreviewView ----

void RewardPreviewView::Start() { ShowEntry(ReadEntry(), rewardText, firstPicture, secondPicture); }

void RewardPreviewView::Close()
{
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(kClosedMessage), nullptr, ZE::SendMessageOptions::DontRequireReceiver);
}

void RewardPreviewView::WatchAd() { RewardedAdScreen::OpenAdScreen(Str(kAdSource)); }

// ---- RewardRevealView ----

void RewardRevealView::Start()
{
    entry = ReadEntry();
    ShowEntry(entry, rewardText, firstPicture, secondPicture);
}

int32_t RewardRevealView::IconVariant(StringRef key, bool alternate)
{
    // The reward keys of the trunk settings and the icons they fly with.
    static const std::pair<const char*, int32_t> normal[] = {{"cash", 13}, {"premium", 14}, {"card", 11}, {"trunk", 12}};
    static const std::pair<const char*, int32_t> second[] = {{"boost", 15}, {"chest", 16}};
    const std::string k = key.Get() != nullptr ? key->ToUTF8() : std::string();
    if (!k.empty())
    {
        if (!alternate)
        {
            for (const auto& [name, variant] : normal)
                if (k == name)
                    return variant;
        }
        else
        {
            for (const auto& [name, variant] : second)
                if (k == name)
                    return variant;
        }
    }
    GameLog::Error(Str((std::string(alternate ? kKeyBError : kKeyAError) + k).c_str()));
    return 0;
}

void RewardRevealView::Collect()
{
    if (collected)
        return;
    collected = true;
    RewardFlyRequest request;
    request.amount = entry.amount;
    if (entry.prefixFlag != 0)
    {
        request.startPosition = HudUtil::Alive(firstTarget) ? firstTarget->get_position() : ZE::Vector3();
        request.kind = 15;
        request.specialItem = true;
    }
    else if (entry.secondTargetFlag != 0)
    {
        request.startPosition = PositionOf(secondTarget);
        request.kind = 13;
    }
    else
    {
        // The fly leaves from the reward's own place: its pictures go with it.
        if (HudUtil::Alive(firstPicture))
            ZE::Object::Destroy(firstPicture->get_gameObject());
        if (HudUtil::Alive(secondPicture))
            ZE::Object::Destroy(secondPicture->get_gameObject());
        if (HudUtil::Alive(thirdObject))
            ZE::Object::Destroy(thirdObject);
        const bool alternate = entry.alternateFlag != 0;
        request.startPosition = PositionOf(alternate ? alternateTarget : normalTarget);
        request.kind = 14;
        request.amount = Vantix::BigInteger(int64_t{1});
        request.secondaryTarget = true;
        request.itemValueOverride = IconVariant(alternate ? entry.keyB : entry.keyA, alternate);
    }
    SendFly(request);
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(kCollectedMessage), nullptr, ZE::SendMessageOptions::DontRequireReceiver);
    SoundEffectPlayer::Play(Str(kCollectSound));
    Invoke(Str(kCloseMethod), closeDelay);
}

void RewardRevealView::CloseNow() { HudUtil::Flow()->TriggerTransition(Str(kCloseTrigger)); }
// ---- CatalogueRewardView ----

Ref<TrunkListRecord> CatalogueRewardView::FindReward(StringRef id)
{
    Vantix::ListRef<Ref<TrunkListRecord>> rows = Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings()->rewardRows;
    if (rows.Get() != nullptr && id.Get() != nullptr)
        for (Ref<TrunkListRecord> row : *rows)
            if (row.Get() != nullptr && System::String::Equals(row->id.Get(), id.Get()))
                return row;
    return nullptr;
}

void CatalogueRewardView::Start()
{
    Ref<FlowController> flow = HudUtil::Flow();
    StringRef id = flow->HasVariable(Str(kRewardIdVariable)) ? flow->GetVariable(Str(kRewardIdVariable)).As<System::String>() : StringRef();
    Ref<TrunkListRecord> record = FindReward(id);
    if (record.Get() == nullptr)
    {
        // Ids come from the reward flow; a wrong one shows nothing and flies nothing.
        GameLog::Error(System::String::Concat(Str(kUnknownReward).Get(), id.Get() != nullptr ? id.Get() : System::String::Empty().Get()));
        return;
    }
    amount = record->amount;
    HudUtil::SetText(amountText, Singleton<Localization>::GetInstance()->GetWithReplacements(
                                     Str(kAmountKey), HudUtil::Pair(kAmountToken, Localization::FormatFixed(amount, 0))));
    ImageLoader::LoadImageWithPrefix1(picture, record->secondText);

    RewardFlyRequest request;
    request.startPosition = HudUtil::Alive(flySource) ? flySource->get_position() : ZE::Vector3();
    request.amount = Vantix::BigInteger(amount);
    request.kind = 15;
    request.popupStyleA = true;
    SendFly(request);
}

void CatalogueRewardView::Continue()
{
    Ref<FlowController> flow = HudUtil::Flow();
    if (!flow->HasVariable(Str(kNextTriggerVariable)))
    {
        flow->TriggerTransition(Str(kCloseTrigger));
        return;
    }
    StringRef next = flow->TakeVariable(Str(kNextTriggerVariable)).As<System::String>();
    flow->TriggerTransition(Str(kCloseTrigger));
    flow->TriggerTransition(next);
}
} // namespace Game

VANTIX_DEFINE_STRUCT(Game::TrunkRewardEntry, "Assembly-CSharp.dll", "Game", "TrunkRewardEntry") {}
VANTIX_DEFINE(Game::RewardPreviewView, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RewardPreviewView", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnClose);
    VANTIX_METHOD(OnWatchAd);
}
VANTIX_DEFINE(Game::RewardRevealView, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RewardRevealView", Vantix::kTypePublic)
{
    VANTIX_METHOD(Collect);
    VANTIX_METHOD(CloseAfterDelay);
}
VANTIX_DEFINE(Game::CatalogueRewardView, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CatalogueRewardView", Vantix::kTypePublic) { VANTIX_METHOD(OnContinue); }
