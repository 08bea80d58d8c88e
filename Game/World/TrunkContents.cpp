/*
 * Rolls what a trunk gives: cabbie cards and cash. Generate sorts the cabbies into three rarity
 * pools, settles how many different ones to pick from each, hands out extra copies until
 * CardTarget is met, and lets AddCashPiles use the slots left over. The order matters, because
 * copies go only to cabbies already picked and the number of piles depends on how many were.
 * CountCards and LeastCash work from the same data and the player's progress without drawing,
 * while PickSpecialItem makes a roll of its own.
 */
#include "Game/World/TrunkContents.h"

#include <cmath>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Money.h"
#include "Game/Economy/Rewards.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
using ZavelEngine::Random;
using Cards = DictionaryRef<StringRef, int32_t>; // picked cabbie -> cards, in pick order
// Data can ask for any total; a trunk stops there so one opening never runs for minutes.
constexpr int64_t kMaxCards = 100000;

Ref<MasterData> Data() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }

// A float of the data as an int: NaN gives 0, values beyond the range its ends.
int32_t ClampToInt(float v)
{
    // NaN compares false with both limits below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(v))
        return 0;
    // As a float this constant is 2147483648, the first value too large for the cast, hence the >=
    // test.
    if (v >= 2147483647.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Callers index with the result at once, so count must be at least 1.
int32_t RandomIndex(int32_t count) { return Random::RangeInt(0, count); }

// Adds copies one by one to cabbies already in the map. Each copy is drawn independently, so one
// cabbie may get several, and no new id appears. With an empty map the cards are lost; a count of
// zero or less does nothing.
void GiveRandom(Cards picked, int32_t cards)
{
    if (picked->Count() == 0)
        return;
    // The ids are copied out so they can be drawn by index; they stay valid because only the
    // values change below.
    Vantix::ArrayRef<StringRef> keys = System::Array<StringRef>::New(picked->Count());
    int32_t i = 0;
    for (auto kv : *picked)
        (*keys)[i++] = kv.key;
    for (int32_t n = 0; n < cards; ++n)
    {
        StringRef id = (*keys)[RandomIndex(keys->Length())];
        picked->Set(id, picked->Get(id) + 1);
    }
}

int32_t CardsIn(Cards picked)
{
    int32_t n = 0;
    for (auto kv : *picked)
        n += kv.value;
    return n;
}

// Third band 3, second band 2, else 1 (x past every band draws nothing: 0).
int32_t DrawRarity(float c1, float c2, float c3)
{
    // The arguments are running totals, not single weights: weights 70, 25 and 5 arrive as 70, 95
    // and 100, and an x of 80 gives 2. If all are zero, x is 0 and falls in no band.
    const float x = Random::Range(0.0f, c3);
    if (x < c1)
        return 1;
    if (x < c2)
        return 2;
    if (x < c3)
        return 3;
    return 0;
}

// The card factor of a trunk type. An offer opens by its art name, so a name that is no type's
// takes the factor of the type drawn with that art.
bool FindCardFactor(Ref<TrunkSettings> settings, StringRef trunkType, int32_t& factor)
{
    if (settings->cardFactors.Get() == nullptr || trunkType.Get() == nullptr)
        return false;
    if (settings->cardFactors->TryGetValue(trunkType, factor))
        return true;
    if (settings->trunkTypes.Get() == nullptr)
        return false;
    // A type with matching art but no factor does not end the search; a later type with the same
    // art may still supply one.
    for (auto kv : *settings->trunkTypes)
        if (kv.value.Get() != nullptr && kv.value->artName.Get() != nullptr && System::String::Equals(kv.value->artName.Get(), trunkType.Get()) &&
            settings->cardFactors->TryGetValue(kv.key, factor))
            return true;
    return false;
}

// How many cards the trunk should reach: the base, the per-type factor for each discovery and the
// owned districts' trunk curve at their reached milestones.
int64_t CardTarget(Ref<ArtReference> def, StringRef trunkType)
{
    int64_t factor = 0;
    Ref<TrunkSettings> settings = Data()->GetTrunkSettings();
    int32_t f = 0;
    // A missing factor is logged and counts as 0, leaving the base and the curve part to set the
    // target.
    if (FindCardFactor(settings, trunkType, f))
        factor = f;
    else
        LogUtil::ErrorWithContext(Vantix::Str("TrunkContents.Generate"), Vantix::Format("No card factor for trunk type {0}", trunkType));
    Ref<GameServices> services = GameServices::Get();
    // At least 1, so a player without discoveries still gets the factor once.
    const int64_t discoveries = std::max<int64_t>(1, services->GetDiscoverySummary()->GetCount());
    Ref<LevelCurves> curves = Singleton<MasterDataManager>::GetInstance()->GetLevelCurves();
    double curveSum = 0.0;
    for (Ref<DistrictHandle> h : *services->GetDistricts()->GetOwnedDistrictHandles())
        if (StringRef table = h->GetMilestone(4); table.Get() != nullptr)
            curveSum += curves->GetValue(table, h->GetReachedMilestoneCount());
    // Rounded down after summing: two districts at 1.5 add 3, not 2.
    const double floored = std::floor(curveSum);
    // NaN or infinity from the curves counts as 0, and the clamp keeps both the cast and the sum
    // below within 64 bits.
    const int64_t curvePart = std::isfinite(floored) ? static_cast<int64_t>(std::clamp(floored, -1e15, 1e15)) : 0;
    // A base of 10, a factor of 2 with 5 discoveries and a curve part of 3 give 23.
    const int64_t target = static_cast<int64_t>(def->GetCount(5)) + factor * discoveries + curvePart;
    if (target > kMaxCards)
        LogUtil::ErrorWithContext(Vantix::Str("TrunkContents.Generate"), Vantix::Format("A {0} trunk would hold {1} cards; it holds {2}", trunkType, target, kMaxCards));
    return std::min(target, kMaxCards);
}
} // namespace

// An unknown trunk type gives an empty bundle, not null. slotCount affects only how the cash is
// split, never the cards.
Ref<RewardBundle> TrunkContents::Generate(StringRef trunkType, int32_t slotCount)
{
    Ref<RewardBundle> bundle = Vantix::New<RewardBundle>();
    Ref<ArtReference> def = Data()->FindArtReference(trunkType);
    if (def.Get() == nullptr)
    {
        LogUtil::ErrorWithContext(Vantix::Str("TrunkContents.Generate"), Vantix::Format("No trunk contents under {0}", ArtNames::ToIconName(trunkType)));
        return bundle;
    }

    int32_t cashSeconds = 0;
    // A range without both ends leaves 0 seconds and so no cash, not even the fixed amount of the
    // special trunk.
    if (def->amountRange.Get() != nullptr && def->amountRange->Length() >= 2)
        cashSeconds = Random::RangeInt(ClampToInt((*def->amountRange)[0]), ClampToInt((*def->amountRange)[1]));

    Ref<GeneralSettings> general = Data()->GetGeneralSettings();
    // The special trunk has general->key as its one candidate and pays general->amount in place of
    // income.
    const bool special = general.Get() != nullptr && general->specialCabbieId.Get() != nullptr && trunkType.Get() != nullptr &&
                         System::String::Equals(general->specialCabbieId.Get(), trunkType.Get());
    ListRef<StringRef> candidates = Vantix::New<Vantix::List<StringRef>>();
    if (special)
        candidates->Add(general->key);
    else
        for (auto kv : *Data()->GetCabbieDefinitions())
            candidates->Add(kv.key);
    ListRef<StringRef> byRarity[3] = {Vantix::New<Vantix::List<StringRef>>(), Vantix::New<Vantix::List<StringRef>>(),
                                      Vantix::New<Vantix::List<StringRef>>()};
    for (StringRef id : *candidates)
    {
        Ref<CabbieDefinition> cabbie;
        if (!Data()->GetCabbieDefinitions()->TryGetValue(id, cabbie))
        {
            LogUtil::ErrorWithContext(Vantix::Str("TrunkContents.Generate"), Vantix::Format("No cabbie definition for {0}", id));
            continue;
        }
        const int32_t rank = NameLookup::GetRarityRank(Vantix::Str(Vantix::EnumGetName(Vantix::ClassOf<CabbieRarity>(), static_cast<int64_t>(cabbie->rarity))));
        // A cabbie of another rank enters no pool and cannot be drawn.
        if (rank >= 1 && rank <= 3)
            byRarity[rank - 1]->Add(id);
    }

    // The rarity draw: the guaranteed cards, then weighted draws for the rest.
    int32_t counts[3] = {0, def->GetCount(1), def->GetCount(3)};
    Ref<ArtReferenceTuning> w = def->tuning.Get() != nullptr ? def->tuning : Vantix::New<ArtReferenceTuning>();
    const float c1 = w->first, c2 = w->first + w->second, c3 = c2 + w->third;
    // The total includes the guaranteed cards: 5 with 1 and 1 guaranteed leaves 3 draws. If the
    // guarantees exceed the total, they all stay and nothing more is drawn.
    const int64_t draws = static_cast<int64_t>(def->GetCount(0)) - counts[1] - counts[2];
    for (int64_t i = 0; i < draws; ++i)
        if (const int32_t r = DrawRarity(c1, c2, c3); r > 0)
            ++counts[r - 1];

    // Never more of a rarity than it has cabbies: the excess becomes first-rarity draws.
    for (int32_t r = 1; r <= 2; ++r)
        if (counts[r] > byRarity[r]->Count())
        {
            // With counts of 2, 3 and 1 and a single second-rarity cabbie, this gives 4, 1 and 1.
            counts[0] += counts[r] - byRarity[r]->Count();
            counts[r] = byRarity[r]->Count();
        }
    // The first rarity has no other pool to pass its excess to, so it is cut here; the fill below
    // adds only what the target still needs.
    counts[0] = std::min(counts[0], byRarity[0]->Count());

    Cards picked[3];
    for (int32_t r = 0; r < 3; ++r)
    {
        picked[r] = Vantix::New<Vantix::Dictionary<StringRef, int32_t>>();
        for (int32_t n = 0; n < counts[r] && byRarity[r]->Count() > 0; ++n)
        {
            const int32_t at = RandomIndex(byRarity[r]->Count());
            picked[r]->Set(byRarity[r]->Get(at), 1);
            // Removing the pick keeps a cabbie from being picked twice, so each one starts with
            // exactly one card.
            byRarity[r]->RemoveAt(at);
        }
    }
    // GetCount(2) is the card total for the second rarity, and each picked cabbie already holds
    // one: a total of 10 with 3 picked spreads 7 more. The next line does the same for the third.
    GiveRandom(picked[1], std::max(0, def->GetCount(2) - counts[1]));
    GiveRandom(picked[2], std::max(0, def->GetCount(4) - counts[2]));

    // Fill up to the target; each missing card goes where a new rarity draw puts it.
    const int64_t target = CardTarget(def, trunkType);
    int64_t cards = static_cast<int64_t>(CardsIn(picked[0])) + CardsIn(picked[1]) + CardsIn(picked[2]);
    // Only copies are added, so the number of different cabbies used for the slots below does not
    // change. A drawn rarity without picks passes its card to the first, then the second, then the
    // third. The counter rises even when a card is dropped, which is what ends the loop if nothing
    // was picked.
    for (; cards < target; ++cards)
    {
        const int32_t r = DrawRarity(c1, c2, c3);
        if (r == 3 && picked[2]->Count() > 0)
            GiveRandom(picked[2], 1);
        else if (r == 2 && picked[1]->Count() > 0)
            GiveRandom(picked[1], 1);
        else if (picked[0]->Count() > 0)
            GiveRandom(picked[0], 1);
        else if (picked[1]->Count() > 0)
            GiveRandom(picked[1], 1);
        else
            GiveRandom(picked[2], 1); // nothing picked at all: the card is dropped
    }

    if (cashSeconds > 0)
    {
        // An income of 7200 an hour is 2 a second, which is then multiplied by the seconds drawn.
        const double perSecond = GameServices::Get()->GetDistricts()->GetIncomePerHour() / 3600.0;
        BigInt amount = special ? general->amount : BigInt(cashSeconds) * Money::FromDouble(perSecond);
        const int32_t distinct = picked[0]->Count() + picked[1]->Count() + picked[2]->Count();
        // Each different cabbie takes one slot: 5 slots with 3 cabbies leave 2 piles. With no slot
        // left the cash still comes, as one merged reward.
        AddCashPiles(bundle, amount, slotCount < 1 ? 0 : slotCount - distinct);
    }
    for (const Cards& rarity : picked)
        for (auto kv : *rarity)
            bundle->AddReward(Vantix::New<CabbieCardReward>(kv.key, kv.value));
    return bundle;
}

// Draws nothing, so repeated calls agree while the data and the player's progress stay the same.
// An unknown type gives 0.
int64_t TrunkContents::CountCards(StringRef trunkType)
{
    Ref<ArtReference> def = Data()->FindArtReference(trunkType);
    // The draws come first; the total fills them up.
    return def.Get() != nullptr ? std::max<int64_t>(CardTarget(def, trunkType), def->GetCount(0)) : 0;
}

BigInt TrunkContents::LeastCash(StringRef trunkType)
{
    Ref<ArtReference> def = Data()->FindArtReference(trunkType);
    if (def.Get() == nullptr || def->amountRange.Get() == nullptr || def->amountRange->Length() < 2)
        return BigInt(0);
    // Takes the lower end whichever way round the data lists them.
    const int32_t seconds = std::min(ClampToInt((*def->amountRange)[0]), ClampToInt((*def->amountRange)[1]));
    // Generate adds no cash for such seconds either.
    if (seconds <= 0)
        return BigInt(0);
    const double perSecond = GameServices::Get()->GetDistricts()->GetIncomePerHour() / 3600.0;
    const BigInt amount = BigInt(seconds) * Money::FromDouble(perSecond);
    // AddCashPiles raises each part to the same minimum, so the figure here follows it.
    return amount < BigInt(kLeastPile) ? BigInt(kLeastPile) : amount;
}

void TrunkContents::AddCashPiles(Ref<RewardBundle> bundle, const BigInt& amount, int32_t piles)
{
    const BigInt least(kLeastPile);
    auto atLeast = [&](const BigInt& v) { return v < least ? least : v; };
    // If 1234 rounds to 1000, and what remains to 200 and then 30, the parts are 1000, 100 and 30;
    // the middle one is halved because it is meant to be paid twice.
    const BigInt first = Money::RoundToLeadingDigit(amount);
    const BigInt half = Money::RoundToLeadingDigit(amount - first) / BigInt(2);
    const BigInt third = Money::RoundToLeadingDigit(amount - first - BigInt(2) * half);
    // Rounding up can make a remainder zero or negative, and the minimum replaces such a part.
    const BigInt part[3] = {atLeast(first), atLeast(half), atLeast(third)};
    if (piles < 1)
    {
        // The merged reward is the first part and both halves, 1200 in that example; the third
        // part is left out.
        bundle->AddReward(Vantix::New<CashReward>(part[0] + BigInt(2) * part[1], 0));
        return;
    }
    for (int32_t i = 0; i < piles; ++i)
    {
        // Five piles would be 1000, 100, 100, 30 and 30. The number of piles thus decides the sum
        // paid, which need not equal amount.
        const int32_t style = i == 0 ? 0 : (i <= 2 ? 1 : 2);
        bundle->AddReward(Vantix::New<CashReward>(part[style], style));
    }
}

StringRef TrunkContents::PickSpecialItem(StringRef trunkType)
{
    Ref<ArtReference> def = Data()->FindArtReference(trunkType);
    if (def.Get() == nullptr || def->entries.Get() == nullptr || def->entries->Count() == 0)
        return Vantix::Str("");
    // The percentage is on a scale of 100: 25 accepts draws up to 0.25, and then one entry is
    // drawn by index.
    if (Random::Range(0.0f, 1.0f) <= def->percentage / 100.0f)
        return def->entries->Get(RandomIndex(def->entries->Count()));
    return Vantix::Str("");
}
} // namespace Game
