/*
 * Shows trunk rewards and sends the request that makes a collected reward fly. When the trunk
 * opening closes, its finished scratch cards become entries, which RewardRevealView queues in a
 * flow variable and shows one at a time. Showing an entry means writing it to the entry variable
 * and firing the open trigger; the view then reads it back in Start or OnEnable. Collecting sends
 * the fly and schedules the close, and the close opens the next waiting entry. The preview reads
 * the same entry variable, while the catalogue view looks its reward up by id and sends its fly as
 * soon as it starts.
 */
#include "Game/UI/Popups/TrunkRewardViews.h"
#include "Game/UI/Popups/TrunkRewardHandOff.h"

#include <string>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/Rewards.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/RewardFlight.h"
#include "Game/UI/Kit/ScratchCard.h"
#include "Game/UI/Kit/TrunkOpeningScreen.h"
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
    // With the prefix flag set, a text of "5" reads "+ 5". The null check above gives the
    // concatenation a real string in either case.
    HudUtil::SetText(text, entry.prefixFlag != 0 ? System::String::Concat(Str(TrunkRewardEntry::kPrefixText).Get(), line.Get()) : line);
    // Exactly one of the two slots is shown. The other is hidden explicitly because a cached scene
    // may still have it active from the previous entry.
    Ref<ZE::UI::Image> shown = entry.alternateFlag != 0 ? second : first;
    Ref<ZE::UI::Image> other = entry.alternateFlag != 0 ? first : second;
    ImageLoader::LoadImageWithPrefix1(shown, entry.pictureName);
    if (HudUtil::Alive(shown))
        HudUtil::SetActive(shown->get_gameObject(), true);
    if (HudUtil::Alive(other))
        HudUtil::SetActive(other->get_gameObject(), false);
}

// The request is boxed because the bus carries objects. Having no listener is allowed, so a fly
// sent while nothing listens is simply not drawn.
void SendFly(const RewardFlyRequest& request)
{
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(KitNames::kRewardFlyMessage), Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(request))),
                                                    ZE::SendMessageOptions::DontRequireReceiver);
}

// A missing object gives the zero vector, so the fly still goes out, only from the origin.
ZE::Vector3 PositionOf(const Ref<ZE::GameObject>& go) { return HudUtil::Alive(go) ? go->get_transform()->get_position() : ZE::Vector3(); }
} // namespace

// ---- RewardPreviewView ----

void RewardPreviewView::Start() { ShowEntry(ReadEntry(), rewardText, firstPicture, secondPicture); }

// Only announces the closing; no transition is fired here, so leaving the preview is up to whoever
// listens.
void RewardPreviewView::Close()
{
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(kClosedMessage), nullptr, ZE::SendMessageOptions::DontRequireReceiver);
}

void RewardPreviewView::WatchAd() { RewardedAdScreen::OpenAdScreen(Str(kAdSource)); }

// ---- RewardRevealView ----

void RewardRevealView::Start() { Show(); }

void RewardRevealView::OnEnable()
{
    // The first enabling comes before Start, which does the first show, so dirty is still false
    // then. Only a view that was disabled in between has to read the new entry here.
    if (!dirty)
        return;
    dirty = false;
    Show();
}

void RewardRevealView::OnDisable()
{
    dirty = true;
    CancelInvoke(Str(kCloseMethod)); // a close meant for the reward that was shown
}

void RewardRevealView::Show()
{
    // The entry is copied into the view, so Collect works on the reward on screen even if the flow
    // variable is written again.
    entry = ReadEntry();
    // Arms Collect for this reward; left true from the reward before, it would make the button do
    // nothing.
    collected = false;
    // Collect may have hidden this object for the previous reward. The pictures need no such step
    // because ShowEntry activates the one in use.
    if (HudUtil::Alive(thirdObject))
        HudUtil::SetActive(thirdObject, true);
    ShowEntry(entry, rewardText, firstPicture, secondPicture);
}

namespace
{
// Returns the waiting list, or null when there is none and create is false, so that merely asking
// never makes one. A variable holding some other type counts as no list, and with create set it is
// replaced by a new one.
Vantix::ListRef<Ref<System::Object>> Queue(bool create)
{
    Ref<FlowController> flow = HudUtil::Flow();
    const StringRef name = Str(RewardRevealView::kQueueVariable);
    if (flow->HasVariable(name))
        if (Vantix::ListRef<Ref<System::Object>> q = flow->GetVariable(name).TryAs<Vantix::List<Ref<System::Object>>>(); q.Get() != nullptr)
            return q;
    if (!create)
        return nullptr;
    Vantix::ListRef<Ref<System::Object>> q = Vantix::New<Vantix::List<Ref<System::Object>>>();
    flow->SetVariable(name, q.As<System::Object>());
    return q;
}
} // namespace

void RewardRevealView::Present(const TrunkRewardEntry& e)
{
    // The entry is queued even when nothing is showing, which keeps a single path through
    // ShowNext. Presenting A, B and C in a row opens the reveal for A and leaves B and C waiting,
    // so Waiting() gives 2.
    Queue(true)->Add(Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(e))));
    Ref<FlowController> flow = HudUtil::Flow();
    if (!(flow->HasVariable(Str(kShowingVariable)) && flow->GetVariableBool(Str(kShowingVariable))))
        ShowNext();
}

int32_t RewardRevealView::Waiting()
{
    Vantix::ListRef<Ref<System::Object>> q = Queue(false);
    return q.Get() != nullptr ? q->Count() : 0;
}

void RewardRevealView::ShowNext()
{
    Ref<FlowController> flow = HudUtil::Flow();
    Vantix::ListRef<Ref<System::Object>> q = Queue(false);
    const bool next = q.Get() != nullptr && q->Count() > 0;
    // Cleared when the queue is empty; otherwise the next Present would take the reveal for busy
    // and its entry would wait with nothing to open it.
    flow->SetVariableBool(Str(kShowingVariable), next);
    if (!next)
        return;
    // The entry must be in its variable before the trigger fires, because the view reads it as it
    // opens.
    flow->SetVariable(Str(TrunkRewardEntry::kVariable), q->Get(0));
    q->RemoveAt(0);
    flow->TriggerTransition(Str(kOpenTrigger));
}

// Each table is searched only for its own flag: "cash" gives 13 normally, but with alternate set
// it is not found, is logged and gives 0. A null key is treated as an empty one and ends the same
// way.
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
    // The view stays open for closeDelay after collecting, so a second press must not send another
    // fly or schedule another close.
    if (collected)
        return;
    collected = true;
    RewardFlyRequest request;
    request.amount = entry.amount;
    // The flags are tested in this order, so an entry with both set is handled as a prefixed one.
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
        // The fly leaves from the reward's own place: its pictures go with it. They are hidden,
        // not destroyed: the cached scene shows the next reward with them.
        if (HudUtil::Alive(firstPicture))
            HudUtil::SetActive(firstPicture->get_gameObject(), false);
        if (HudUtil::Alive(secondPicture))
            HudUtil::SetActive(secondPicture->get_gameObject(), false);
        if (HudUtil::Alive(thirdObject))
            HudUtil::SetActive(thirdObject, false);
        const bool alternate = entry.alternateFlag != 0;
        request.startPosition = PositionOf(alternate ? alternateTarget : normalTarget);
        request.kind = 14;
        // Here the fly carries one item instead of the entry's amount, and the key picks its icon.
        // A cash entry from the hand-off has no flags set, so it comes this way with amount 1 and
        // icon 13, whatever its sum.
        request.amount = Vantix::BigInteger(int64_t{1});
        request.secondaryTarget = true;
        request.itemValueOverride = IconVariant(alternate ? entry.keyB : entry.keyA, alternate);
    }
    SendFly(request);
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(kCollectedMessage), nullptr, ZE::SendMessageOptions::DontRequireReceiver);
    SoundEffectPlayer::Play(Str(kCollectSound));
    // Called by name after closeDelay seconds, so the constant must match the method registered at
    // the end of the file. OnDisable cancels it by the same name.
    Invoke(Str(kCloseMethod), closeDelay);
}

void RewardRevealView::CloseNow()
{
    // Close comes first: ShowNext may fire the open trigger at once, and a close after it would
    // apply to the next reward.
    HudUtil::Flow()->TriggerTransition(Str(kCloseTrigger));
    ShowNext();
}

// ---- TrunkRewardHandOff ----

bool TrunkRewardHandOff::EntryOf(const Ref<ScratchCard>& card, TrunkRewardEntry& e)
{
    // Cards that are missing or not fully scratched yield no entry and leave e untouched.
    if (!HudUtil::Alive(card) || !card->IsFinished())
        return false;
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    // The caller reuses one entry for all cards, so it is reset before filling. It may be partly
    // filled when the result is false and must then be ignored.
    e = TrunkRewardEntry();
    e.amount = card->GetAmount();
    switch (card->GetState())
    {
    case 1:
    {
        // The state alone is not enough: the reward must really be a cabbie card reward and have
        // an id, or the card is skipped.
        Ref<CabbieCardReward> cards = card->rewardItem.Get() != nullptr ? card->rewardItem.TryAs<CabbieCardReward>() : nullptr;
        StringRef name = card->GetCabbieId();
        if (cards.Get() == nullptr || name.Get() == nullptr)
            return false;
        // The name starts out as the cabbie's id, which is what the line shows if the lookup
        // leaves it unchanged.
        Singleton<MasterDataManager>::GetInstance()->GetNameLookup()->TryGetCabbieName(card->GetCabbieId(), name);
        e.amount = cards->GetAmount();
        Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(4);
        (*pairs)[0] = Str(kAmountToken);
        (*pairs)[1] = Str(e.amount.ToString().c_str());
        (*pairs)[2] = Str(kNameToken);
        (*pairs)[3] = name;
        e.text = texts->GetWithReplacements(Str(kCardsKey), pairs);
        e.keyA = Str("card");
        return true;
    }
    case 2: // premium currency, shown in hundredths
        // Only the text is divided: an amount of 250 reads as 2, because integer division drops
        // the rest, while the entry keeps 250.
        e.text = texts->GetWithReplacements(Str(kPremiumKey), HudUtil::Pair(kAmountToken, Str((e.amount / Vantix::BigInteger(100)).ToString().c_str())));
        e.keyA = Str("premium");
        return true;
    case 3:
        e.text = texts->GetWithReplacements(Str(kCashKey), HudUtil::Pair(kAmountToken, texts->FormatMoney(e.amount, 7, 2, 3)));
        e.keyA = Str("cash");
        return true;
    default: return false;
    }
}

void TrunkRewardHandOff::OnClose()
{
    if (!HudUtil::Alive(screen))
        return;
    // The first entry presented may open the reveal at once and the rest queue behind it in card
    // order, with the bonus card last.
    TrunkRewardEntry e;
    if (screen->cards.Get() != nullptr)
        for (Ref<ScratchCard> card : *screen->cards)
            if (EntryOf(card, e))
                RewardRevealView::Present(e);
    if (EntryOf(screen->bonusCard, e))
        RewardRevealView::Present(e);
}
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
    // The id may be missing, in which case it is null; FindReward accepts that and finds nothing,
    // which leads to the error below.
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
    // The fly leaves without waiting for a button, so Continue has only the transitions left to
    // do.
    request.startPosition = HudUtil::Alive(flySource) ? flySource->get_position() : ZE::Vector3();
    request.amount = Vantix::BigInteger(amount);
    request.kind = 15;
    request.specialItem = true; // flies as the reveal's prefixed reward does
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
    // The follow-up trigger is read before the close fires, and the close goes first so that this
    // view is left before the next one opens.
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
    // Must stay registered under this name, since Collect's delayed call finds the method by name.
    VANTIX_METHOD(CloseAfterDelay);
}
VANTIX_DEFINE(Game::TrunkRewardHandOff, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TrunkRewardHandOff", Vantix::kTypePublic) { VANTIX_METHOD(OnClose); }
VANTIX_DEFINE(Game::CatalogueRewardView, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CatalogueRewardView", Vantix::kTypePublic) { VANTIX_METHOD(OnContinue); }
