/*
 * Turns rewards into localised text, grants cabbie cards, orders cabbie lists and broadcasts
 * reward notices. Cabbie names come from the name lookup or, in the card description, from the
 * cabbie's definition, and are put into Localization texts as token and value pairs. A grant goes
 * through GameServices, which receives the cards and is marked dirty before the reward counts as
 * granted. Notices are sent over MessageBus by separate calls.
 */
#include "Game/Economy/Rewards.h"

#include "Game/Core/MessageBus.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/ProgressHelpers.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
Ref<MasterData> Master() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }

// Builds the flat array of token, value, token, value that GetWithReplacements is given. The order
// of the items is kept, so each token must stand directly before its value.
Vantix::ArrayRef<StringRef> Pairs(std::initializer_list<StringRef> items)
{
    Vantix::ArrayRef<StringRef> a = System::Array<StringRef>::New(static_cast<int32_t>(items.size()));
    int32_t i = 0;
    for (StringRef s : items)
        (*a)[i++] = s;
    return a;
}
} // namespace

StringRef RewardLine::GetText() const
{
    if (kind < 0 || kind > 5)
        return Vantix::Str("");
    const StringRef a = Vantix::Format("{0}", amount);
    // The kind is part of the text key, so kind 3 reads reward.line.3. A new kind needs both a
    // text and a wider range check above.
    const StringRef key = Vantix::Str((std::string(kKeyPrefix) + std::to_string(kind)).c_str());
    if (kind <= 1)
    {
        StringRef name;
        // An id without a known name is shown as it is, so the sentence still says which cabbie is
        // meant.
        if (!Singleton<MasterDataManager>::GetInstance()->GetNameLookup()->TryGetCabbieName(cabbieId, name))
            name = cabbieId;
        return Texts()->GetWithReplacements(key, Pairs({Vantix::Str(RewardAmountToken), a, Vantix::Str(RewardNameToken), name}));
    }
    return Texts()->GetWithReplacements(key, Pairs({Vantix::Str(RewardAmountToken), a}));
}

void CabbieCardReward::Init(StringRef id, int32_t count)
{
    cabbieId = id;
    amount = BigInt(count);
    // Looked up when the reward is set up, before its own cards are added, so isNew still holds
    // after Grant. Init can set the flag but does not clear it.
    if (!GameServices::Get()->GetCabbies()->IsOwned(id))
        isNew = true;
}

StringRef CabbieCardReward::GetNameTextImpl()
{
    StringRef name;
    if (Singleton<MasterDataManager>::GetInstance()->GetNameLookup()->TryGetCabbieName(cabbieId, name))
        return name;
    return cabbieId;
}

void CabbieCardReward::GrantImpl()
{
    if (granted)
    {
        LogUtil::ErrorWithContext(Vantix::Str("CabbieCardReward.Grant"), Vantix::Format("The cards of {0} were granted already", cabbieId));
        return;
    }
    const int64_t count = amount.ToInt64(); // OverflowException beyond 64 bits
    // Both range checks come before AddCards, so an amount that does not fit throws with no cards
    // added and granted still false. An amount of 3000000000 passes ToInt64 and is stopped here.
    if (count > INT32_MAX || count < INT32_MIN)
        Vantix::Throw<System::OverflowException>("Card amount does not fit a 32-bit integer");
    GameServices::Get()->GetCabbies()->AddCards(cabbieId, static_cast<int32_t>(count));
    GameServices::Get()->MarkDirty();
    // Set last, so an exception from the calls above does not leave the reward marked as granted.
    granted = true;
}

StringRef CabbieCardReward::GetDescriptionImpl()
{
    Ref<CabbieDefinition> def;
    if (!Master()->GetCabbieDefinitions()->TryGetValue(cabbieId, def))
    {
        GameLog::Warning(Vantix::Format("No cabbie {0} for a card reward", cabbieId));
        return Vantix::Str("");
    }
    StringRef name = Texts()->Get(def->nameKey);
    // The rarity is inserted under its enum name and does not go through Localization.
    StringRef rarity = Vantix::Enum::ToString(def->rarity);
    return Texts()->GetWithReplacements(Vantix::Str(kDescriptionKey), Pairs({Vantix::Str(kRarityToken), rarity, Vantix::Str(kNameToken), name}));
}

StringRef CabbieCardReward::GetTypeTitle() { return Texts()->Get(Vantix::Str(kDescriptionKey)); }

StringRef CabbieCardReward::GetAmountText()
{
    StringRef number = Texts()->FormatBigNumber(amount, true, 2, 7, 3); // a count: whole cards
    return Vantix::Str((number->ToUTF8() + kSeparator + GetNameText()->ToUTF8()).c_str());
}

void CabbieOrdering::Sort(ListRef<Ref<CabbieHandle>> list, int16_t key, int32_t direction)
{
    if (key == 1 && direction == 1)
        list->Sort([](const Ref<CabbieHandle>& a, const Ref<CabbieHandle>& b) {
            // The times are compared, not subtracted: a 64-bit difference cut down to the
            // comparer's int could come out with the wrong sign.
            const int64_t x = a->GetAcquiredTime(), y = b->GetAcquiredTime();
            return x < y ? -1 : (x > y ? 1 : 0);
        });
    else if (key == 1 && direction == 2)
        list->Sort([](const Ref<CabbieHandle>& a, const Ref<CabbieHandle>& b) {
            const int64_t x = a->GetAcquiredTime(), y = b->GetAcquiredTime();
            return x > y ? -1 : (x < y ? 1 : 0);
        });
    else
        LogUtil::ErrorWithContext(Vantix::Str("CabbieOrdering.Sort"), Vantix::Format("No ordering for key {0} and direction {1}", key, direction));
}

void CabbieOrdering::SortForDistrict(ListRef<Ref<CabbieHandle>> list, StringRef districtId)
{
    Ref<ProgressHelpers> helpers = Singleton<MasterDataManager>::GetInstance()->GetProgressHelpers();
    ListRef<Ref<CabbieHandle>> groups[4];
    for (auto& g : groups)
        g = Vantix::New<Vantix::List<Ref<CabbieHandle>>>();
    // The first matching test decides the group, so a cabbie that is a first key and also has a
    // synergy lands in group 0 only and appears once in the result.
    for (Ref<CabbieHandle> h : *list)
    {
        // A shared tag counts only when it has a bonus table: a plain common tag is no synergy.
        const int32_t group = ProgressHelpers::IsDistrictFirstKey(districtId, h->id)    ? 0
                              : ProgressHelpers::IsDistrictSecondKey(districtId, h->id) ? 1
                              : helpers->HasSynergy(districtId, h->id)                  ? 2
                                                                                        : 3;
        groups[group]->Add(h);
    }
    // Cleared only after the groups hold all the handles. The caller's own list object is
    // refilled, in group order.
    list->Clear();
    for (auto& g : groups)
    {
        g->Sort([](const Ref<CabbieHandle>& a, const Ref<CabbieHandle>& b) {
            // The handle's own value: a cabbie without a record or a definition sorts as 0.
            const float x = a->GetLevelValue(0), y = b->GetLevelValue(0);
            return x > y ? -1 : (x < y ? 1 : 0);
        });
        list->AddRange(g);
    }
}

namespace
{
void Announce(int32_t kind, StringRef id, double amount)
{
    Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance();
    // Without a message bus the notice is dropped without an error.
    if (bus.Get() == nullptr)
        return;
    Ref<RewardNotice> notice = Vantix::New<RewardNotice>();
    notice->kind = kind;
    notice->id = id;
    notice->amount = amount;
    bus->Broadcast(Vantix::Str(RewardNotice::kMessage), notice.As<System::Object>());
}
} // namespace

void RewardNotice::AnnounceCards(StringRef cabbieId, int32_t count) { Announce(0, cabbieId, count); }
void RewardNotice::AnnounceContainers(StringRef typeId, int32_t count) { Announce(1, typeId, count); }
// A double holds whole numbers exactly up to 2^53, so a larger amount may reach the listeners
// rounded.
void RewardNotice::AnnouncePremium(int64_t amount) { Announce(2, nullptr, static_cast<double>(amount)); }
} // namespace Game

VANTIX_DEFINE(Game::RewardNotice, System::Object, "Assembly-CSharp.dll", "Game", "RewardNotice", Vantix::kTypePublic) {}
VANTIX_DEFINE_STRUCT(Game::RewardLine, "Assembly-CSharp.dll", "Game", "RewardLine") {}
VANTIX_DEFINE(Game::CabbieCardReward, Game::Reward, "Assembly-CSharp.dll", "Game", "CabbieCardReward", Vantix::kTypePublic) {}
