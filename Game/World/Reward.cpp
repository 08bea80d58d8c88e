/*
 * Pays rewards into the player's trunks, cash or premium currency and builds the texts and icon
 * names shown for them. A single reward's grant first asks RefuseSecondGrant, then changes
 * GameServices, marks it dirty and sets its granted flag last, so an exception on the way leaves
 * the flag clear. A bundle passes the grant on to its members, which keep flags of their own.
 * Names and icons for item ids come from RewardCatalogue, which searches the trunk settings in a
 * fixed order and also scales the records' numbers by level.
 */
#include "Game/World/Reward.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Trunks.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
// Fetched anew on each call. Of the callers below, only GetCurrencyArtName tests the result for
// null; the others dereference it at once, so the master data must be loaded before the catalogue
// is asked.
Ref<TrunkSettings> Trunks() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings(); }

// Lays out one replacement as token, then value, the order GetWithReplacements is given
// throughout: TokenPair("{name}", "Box") yields the two elements "{name}" and "Box".
Vantix::ArrayRef<StringRef> TokenPair(const char* token, StringRef value)
{
    Vantix::ArrayRef<StringRef> a = System::Array<StringRef>::New(2);
    (*a)[0] = Vantix::Str(token);
    (*a)[1] = value;
    return a;
}
} // namespace

// Only reads the flag. The calling grant has to set it once its payout has gone through, or the
// next call would pay again.
bool Reward::RefuseSecondGrant(const char* context)
{
    if (!granted)
        return false;
    LogUtil::ErrorWithContext(Vantix::Str(context), Vantix::Str("The reward was granted already"));
    return true;
}

RewardBundle::RewardBundle()
    : rewards(Vantix::New<Vantix::List<Ref<Reward>>>())
{
}

ListRef<Ref<Reward>> RewardBundle::GetRewards()
{
    // The list is new but its elements are the same reward objects, so granting one through the
    // copy also marks it as granted for the bundle.
    ListRef<Ref<Reward>> copy = Vantix::New<Vantix::List<Ref<Reward>>>();
    for (Ref<Reward> r : *rewards)
        copy->Add(r);
    return copy;
}

Ref<Reward> RewardBundle::GetFirst() { return rewards->Get(0); }

void RewardBundle::GrantFirst()
{
    // Granted before it is removed: if the grant raises, the reward stays at index 0. A bundle of
    // three holds two afterwards, and the next call grants the former second one. The bundle's own
    // flag is not touched here.
    rewards->Get(0)->Grant();
    rewards->RemoveAt(0);
}

void RewardBundle::GrantImpl()
{
    if (RefuseSecondGrant("RewardBundle.Grant"))
        return;
    // Rewards already handed out by GrantFirst have left the list, so this loop pays just the
    // remainder.
    for (Ref<Reward> r : *rewards)
        r->Grant(); // a null reward raises NullReferenceException
    // Set after the loop, so a member that raises leaves the bundle ungranted. On a repeated call
    // the members paid before the failure are held back by their own flags.
    granted = true;
}

StringRef RewardBundle::GetTitleImpl() { return Texts()->Get(Vantix::Str(kTitleKey)); }
// The description is the bare number of rewards still in the list: a bundle of three reads "3",
// and "2" after one GrantFirst.
StringRef RewardBundle::GetDescriptionImpl() { return Vantix::Format("{0}", rewards->Count()); }

// Leaves the granted flag as it is, so giving a spent reward a new id and count does not make it
// payable again.
void TrunkItemReward::Init(StringRef id, int32_t count)
{
    amount = BigInt(count);
    itemId = id;
}

void TrunkItemReward::GrantImpl()
{
    if (RefuseSecondGrant("TrunkItemReward.Grant"))
        return;
    const int32_t count = amount.ToInt32(); // OverflowException before anything changes
    GameServices::Get()->GetTrunks()->AddItems(itemId, count);
    GameServices::Get()->MarkDirty();
    granted = true;
}

// Names the kind of item rather than the item itself, and GetTitle returns the same text. An id
// that no table knows gives an empty string, not null.
StringRef TrunkItemReward::GetSubtitleImpl()
{
    StringRef key = RewardCatalogue::GetKindNameKey(itemId);
    return key.Get() != nullptr ? Texts()->Get(key) : Vantix::Str("");
}

StringRef TrunkItemReward::GetDescriptionImpl()
{
    StringRef key = RewardCatalogue::GetNameKey(itemId);
    // An unknown id still produces the description sentence, with an empty name in place of the
    // token.
    StringRef name = key.Get() != nullptr ? Texts()->Get(key) : Vantix::Str("");
    return Texts()->GetWithReplacements(Vantix::Str(kDescriptionKey), TokenPair(kNameToken, name));
}

StringRef TrunkItemReward::GetIconNameImpl() { return RewardCatalogue::GetIcon(itemId); }

void CashReward::GrantImpl()
{
    if (RefuseSecondGrant("CashReward.Grant"))
        return;
    Ref<GameServices> services = GameServices::Get();
    // The sum is a big integer, so it cannot wrap however large the balance grows: 200 in hand and
    // an amount of 50 store 250.
    services->SetCash(services->GetCash() + amount);
    services->MarkDirty();
    granted = true;
}

StringRef CashReward::GetTitleImpl() { return Texts()->Get(Vantix::Str(kTitleKey)); }

StringRef CashReward::GetDescriptionImpl()
{
    return Texts()->GetWithReplacements(Vantix::Str(kDescriptionKey), TokenPair(kAmountToken, Texts()->FormatMoney(amount, 7, 2, 3)));
}

void PremiumCurrencyReward::GrantImpl()
{
    if (RefuseSecondGrant("PremiumCurrencyReward.Grant"))
        return;
    Ref<GameServices> services = GameServices::Get();
    services->SetPremiumCurrency(services->GetPremiumCurrency() + amount);
    services->MarkDirty();
    granted = true;
}

StringRef PremiumCurrencyReward::GetTitleImpl() { return Texts()->Get(Vantix::Str(kTitleKey)); }
StringRef PremiumCurrencyReward::GetDescriptionImpl() { return Texts()->FormatBigNumber(amount, true, 2, 7, 3); }

void TrunkReward::GrantImpl()
{
    if (RefuseSecondGrant("TrunkReward.Grant"))
        return;
    Ref<TrunkFacade> trunks = GameServices::Get()->GetTrunks();
    // AddTrunk hands over one trunk per call, so an amount of 3 runs for given = 0, 1 and 2. An
    // amount of zero or less adds none, yet the reward still counts as granted.
    for (BigInt given(0); given < amount; given = given + BigInt(1))
        trunks->AddTrunk(trunkType);
    GameServices::Get()->MarkDirty();
    granted = true;
}

StringRef TrunkReward::GetTitleImpl() { return Texts()->Get(Vantix::Str(kTitleKey)); }

StringRef TrunkReward::GetDescriptionImpl()
{
    // With a known type the text carries the trunk's name and not the amount; the number alone is
    // shown when no table has a name key for the type.
    StringRef key = RewardCatalogue::GetNameKey(trunkType);
    if (key.Get() != nullptr)
        return Texts()->GetWithReplacements(Vantix::Str(kDescriptionKey), TokenPair(kNameToken, Texts()->Get(key)));
    return Texts()->FormatBigNumber(amount, true, 2, 7, 3); // a count: whole units
}

StringRef TrunkReward::GetIconNameImpl() { return RewardCatalogue::GetIcon(trunkType); }

// GetIconResource uses this result as a dictionary key, so a change to the format or the suffix
// also changes which art references it finds.
StringRef ArtNames::ToIconName(StringRef artName) { return Vantix::Format("{0}{1}", artName, Vantix::Str(ArtReference::kIconSuffix)); }

StringRef ArtNames::GetCurrencyArtId(int32_t kind)
{
    // The range check has to come before the array read; kinds 0, 1 and 2 pass, while -1 and 3
    // return null.
    if (kind < 0 || kind >= kCurrencyKindCount)
        return nullptr;
    return Vantix::Str(kCurrencyArtIds[kind]);
}

bool ArtNames::IsCurrencyArtId(StringRef id)
{
    // Compares the characters, not the references, so an equal string from another source matches.
    // The null test protects ToUTF8 and makes a null id answer false.
    for (const char* currency : kCurrencyArtIds)
        if (id.Get() != nullptr && id->ToUTF8() == currency)
            return true;
    return false;
}

StringRef ArtNames::GetCurrencyArtName(StringRef id)
{
    Ref<TrunkSettings> t = Trunks();
    Ref<ArtListRecord2> r = t.Get() != nullptr ? t->FindArtList2(id) : Ref<ArtListRecord2>();
    return r.Get() != nullptr ? r->firstText : StringRef();
}

// A table that is absent is passed over like one that lacks the id. The first record found ends
// the search even if its own key is null, so a later table cannot fill the gap.
StringRef RewardCatalogue::GetNameKey(StringRef id)
{
    Ref<TrunkSettings> t = Trunks();
    Ref<TrunkSecondaryRecord> secondary;
    if (t->secondaryTable.Get() != nullptr && t->secondaryTable->TryGetValue(id, secondary))
        return secondary->nameKey;
    Ref<TrunkDefinition> type;
    if (t->trunkTypes.Get() != nullptr && t->trunkTypes->TryGetValue(id, type))
        return type->nameKey;
    if (Ref<ArtListRecord1> r = t->FindArtList1(id); r.Get() != nullptr)
        return r->firstText;
    if (Ref<ArtListRecord2> r = t->FindArtList2(id); r.Get() != nullptr)
        return r->firstText;
    return nullptr;
}

StringRef RewardCatalogue::GetKindNameKey(StringRef id)
{
    Ref<TrunkSettings> t = Trunks();
    // The secondary table and the trunk types share one kind key. The search order must stay that
    // of GetNameKey, or an id present in two tables could get the kind of one record and the name
    // of another.
    if ((t->secondaryTable.Get() != nullptr && t->secondaryTable->ContainsKey(id)) || (t->trunkTypes.Get() != nullptr && t->trunkTypes->ContainsKey(id)))
        return Vantix::Str(kKindKeyTable);
    if (t->FindArtList1(id).Get() != nullptr)
        return Vantix::Str(kKindKeyList1);
    if (t->FindArtList2(id).Get() != nullptr)
        return Vantix::Str(kKindKeyList2);
    return nullptr;
}

// Reaches the icon by two routes: the secondary table and the trunk types give an art name that is
// resolved through the art references, while the art lists hold the icon text itself and return it
// directly.
StringRef RewardCatalogue::GetIcon(StringRef id)
{
    Ref<TrunkSettings> t = Trunks();
    StringRef artName;
    Ref<TrunkSecondaryRecord> secondary;
    Ref<TrunkDefinition> type;
    if (t->secondaryTable.Get() != nullptr && t->secondaryTable->TryGetValue(id, secondary))
        artName = secondary->artName;
    else if (t->trunkTypes.Get() != nullptr && t->trunkTypes->TryGetValue(id, type))
        artName = type->artName;
    else if (Ref<ArtListRecord1> r = t->FindArtList1(id); r.Get() != nullptr)
        return r->fourthText;
    else if (Ref<ArtListRecord2> r = t->FindArtList2(id); r.Get() != nullptr)
        return r->thirdText;
    else
        return nullptr;
    Ref<ArtReference> art = Singleton<MasterDataManager>::GetInstance()->GetData()->FindArtReference(artName);
    return art.Get() != nullptr ? art->GetResourceName() : StringRef();
}

StringRef RewardCatalogue::GetIconResource(StringRef artName)
{
    DictionaryRef<StringRef, Ref<ArtReference>> art = Singleton<MasterDataManager>::GetInstance()->GetData()->GetArtReferences();
    // Stricter than GetIcon: the art name is first turned into its icon name, and an absent
    // dictionary or key raises instead of giving null.
    return Vantix::CheckNotNull(art.Get())->Get(ArtNames::ToIconName(artName))->iconResource;
}

ListRef<StringRef> RewardCatalogue::GetAllIds()
{
    Ref<TrunkSettings> t = Trunks();
    // Nothing filters the list, so an id held by two tables appears twice.
    ListRef<StringRef> ids = Vantix::New<Vantix::List<StringRef>>();
    if (t->secondaryTable.Get() != nullptr)
        for (auto kv : *t->secondaryTable)
            ids->Add(kv.key);
    if (t->trunkTypes.Get() != nullptr)
        for (auto kv : *t->trunkTypes)
            ids->Add(kv.key);
    if (t->artList1.Get() != nullptr)
        for (Ref<ArtListRecord1> r : *t->artList1)
            ids->Add(r->id);
    if (t->artList2.Get() != nullptr)
        for (Ref<ArtListRecord2> r : *t->artList2)
            ids->Add(r->id);
    return ids;
}

int32_t RewardCatalogue::GetEffectiveLevel()
{
    // When a console instance exists its count is returned as it stands; the lower bound below
    // applies to the plain discovery count, where 0 becomes 1 and 7 stays 7.
    if (Ref<DevConsole> console = Singleton<DevConsole>::GetInstance(); console.Get() != nullptr)
        return console->GetEffectiveDiscoveryCount();
    const int32_t count = GameServices::Get()->GetDiscoveryCount();
    return count < 1 ? 1 : count;
}

int32_t RewardCatalogue::ScaleValue(int32_t baseValue, int32_t levelStep, int32_t level)
{
    // Level 1 adds nothing. Base 10, step 3 and level 4 give 3 steps and 10 + 3 x 3 = 19. The
    // arithmetic is unsigned because signed overflow is undefined in C++, while unsigned wraps.
    const uint32_t steps = static_cast<uint32_t>(level) - 1u;
    return static_cast<int32_t>(static_cast<uint32_t>(baseValue) + static_cast<uint32_t>(levelStep) * steps);
}

int32_t RewardCatalogue::GetTrunkTypeValue(StringRef id) { return Trunks()->GetTrunkTypeValue(id); }

int32_t RewardCatalogue::GetSecondaryScaledValue(StringRef id)
{
    Ref<TrunkSettings> t = Trunks();
    // The level step is one setting shared by the three scaled getters; just the base number comes
    // from the id's own record.
    return ScaleValue(t->secondaryTable->Get(id)->number, t->GetLevelStep(), GetEffectiveLevel());
}

int32_t RewardCatalogue::GetArtList1ScaledValue(StringRef id)
{
    Ref<TrunkSettings> t = Trunks();
    Ref<ArtListRecord1> r = t->FindArtList1(id);
    return ScaleValue(Vantix::CheckNotNull(r.Get())->number, t->GetLevelStep(), GetEffectiveLevel());
}

int32_t RewardCatalogue::GetArtList2ScaledValue(StringRef id)
{
    Ref<TrunkSettings> t = Trunks();
    Ref<ArtListRecord2> r = t->FindArtList2(id);
    return ScaleValue(Vantix::CheckNotNull(r.Get())->number, t->GetLevelStep(), GetEffectiveLevel());
}

Ref<ThresholdRecord> RewardCatalogue::FindThresholdRecord(StringRef id)
{
    ListRef<Ref<ThresholdRecord>> table = Trunks()->GetThresholdTable();
    // Empty rows are skipped and ids are compared by content. With duplicate ids the earliest row
    // wins.
    if (table.Get() != nullptr)
        for (Ref<ThresholdRecord> r : *table)
            if (r.Get() != nullptr && System::String::Equals(r->id.Get(), id.Get()))
                return r;
    return nullptr;
}

int32_t RewardCatalogue::GetThresholdValue(StringRef id)
{
    Ref<ThresholdRecord> r = FindThresholdRecord(id);
    return Vantix::CheckNotNull(r.Get())->value;
}

Ref<ArtListRecord1> RewardCatalogue::FindArtList1(StringRef id) { return Trunks()->FindArtList1(id); }
// Each of these getters repeats the search for its one field; a caller that wants several fields,
// or has to cope with an unknown id, can hold the record from FindArtList1 instead.
StringRef RewardCatalogue::GetArtList1Name(StringRef id) { return Vantix::CheckNotNull(FindArtList1(id).Get())->firstText; }
StringRef RewardCatalogue::GetArtList1Text(StringRef id) { return Vantix::CheckNotNull(FindArtList1(id).Get())->secondText; }
StringRef RewardCatalogue::GetArtList1Object(StringRef id) { return Vantix::CheckNotNull(FindArtList1(id).Get())->thirdText; }
StringRef RewardCatalogue::GetArtList1Icon(StringRef id) { return Vantix::CheckNotNull(FindArtList1(id).Get())->fourthText; }
Ref<ArtListRecord2> RewardCatalogue::FindArtList2(StringRef id) { return Trunks()->FindArtList2(id); }
StringRef RewardCatalogue::GetArtList2Text(StringRef id) { return Vantix::CheckNotNull(FindArtList2(id).Get())->secondText; }
float RewardCatalogue::GetArtList2Float(StringRef id) { return Vantix::CheckNotNull(FindArtList2(id).Get())->value; }
StringRef RewardCatalogue::GetArtList2Icon(StringRef id) { return Vantix::CheckNotNull(FindArtList2(id).Get())->thirdText; }

StringRef RewardCatalogue::FindCoveringThreshold(const BigInt& amount)
{
    // Zero or negative when the player can already pay; the lowest threshold at or above that
    // value is then chosen.
    const BigInt shortfall = amount - GameServices::Get()->GetPremiumCurrency();
    ListRef<Ref<ThresholdRecord>> table = Trunks()->GetThresholdTable();
    if (table.Get() == nullptr || table->Count() == 0)
        Vantix::Throw<System::InvalidOperationException>("Sequence contains no elements");
    // In threshold order, table order among equals: the covering record is the lowest threshold
    // that reaches the shortfall (the earliest of equals); with none, the last record in that
    // order is the highest threshold (the latest of equals).
    Ref<ThresholdRecord> covering, last;
    // One pass replaces sorting. With thresholds 100, 50 and 500, a shortfall of 70 picks 100,
    // since 50 is too small and 500 is not lower than 100. A shortfall of 900 is covered by none,
    // so the record with 500 is returned.
    for (Ref<ThresholdRecord> r : *table)
    {
        // The strict comparison keeps the earlier of two equal thresholds, whereas the >= for the
        // last record below moves on to the later one.
        if (shortfall <= BigInt(static_cast<int64_t>(r->threshold)) && (covering.Get() == nullptr || r->threshold < covering->threshold))
            covering = r;
        if (last.Get() == nullptr || r->threshold >= last->threshold)
            last = r;
    }
    return covering.Get() != nullptr ? covering->id : last->id;
}
} // namespace Game

// Each definition repeats the base class from the header's struct, so a change of base has to be
// made in both places.
VANTIX_DEFINE(Game::Reward, System::Object, "Assembly-CSharp.dll", "Game", "Reward", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RewardBundle, Game::Reward, "Assembly-CSharp.dll", "Game", "RewardBundle", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TrunkItemReward, Game::Reward, "Assembly-CSharp.dll", "Game", "TrunkItemReward", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::CashReward, Game::Reward, "Assembly-CSharp.dll", "Game", "CashReward", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TrunkReward, Game::Reward, "Assembly-CSharp.dll", "Game", "TrunkReward", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::PremiumCurrencyReward, Game::Reward, "Assembly-CSharp.dll", "Game", "PremiumCurrencyReward", Vantix::kTypePublic) {}
