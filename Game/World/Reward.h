// What the game hands to the player once: the reward base the screens show and grant without
// knowing the kind, bundles of several rewards, counted trunk items, cash and trunks, and the
// catalogue that finds an item id's names and icon in whichever trunk table holds it.
#pragma once

#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
using Vantix::Ref;
using Vantix::DictionaryRef;
using Vantix::ListRef;
using Vantix::StringRef;
using BigInt = Vantix::BigInteger;

struct ArtListRecord1;
struct ArtListRecord2;
struct ThresholdRecord;

struct Reward : System::Object
{
    VANTIX_OBJECT(Reward);
    VANTIX_FIELD(bool, granted) = false;
    VANTIX_FIELD(bool, isNew) = false; // read by the reward screens; the cabbie card reward sets it
    VANTIX_FIELD(BigInt, amount);

    static constexpr const char* kAmountToken = "{amount}";

    VANTIX_VIRTUAL(void, Grant, ()) {}
    VANTIX_VIRTUAL(StringRef, GetTitle, ()) { return Vantix::Str(""); }
    VANTIX_VIRTUAL(StringRef, GetSubtitle, ()) { return Vantix::Str(""); }
    VANTIX_VIRTUAL(StringRef, GetDescription, ()) { return Vantix::Str(""); }
    VANTIX_VIRTUAL(int32_t, GetCount, ()) { return 0; }
    VANTIX_VIRTUAL(StringRef, GetIconName, ()) { return Vantix::Str(""); }
    VANTIX_VIRTUAL(StringRef, GetId, ()) { return nullptr; }
    VANTIX_VIRTUAL(StringRef, GetNameText, ()) { return Vantix::Str(""); }
    VANTIX_VIRTUAL(int32_t, GetKind, ()) { return -1; }

    BigInt GetAmount() const { return amount; }
    void SetAmount(const BigInt& value) { amount = value; }
    bool IsSecondFlagSet() const { return isNew; }

protected:
    // True (and an error line naming the reward) when it was granted before.
    bool RefuseSecondGrant(const char* context);
};

struct RewardBundle : Reward
{
    VANTIX_OBJECT(RewardBundle);
    VANTIX_FIELD(ListRef<Ref<Reward>>, rewards);

    static constexpr const char* kTitleKey = "reward.bundle.title";

    RewardBundle();
    void AddReward(Ref<Reward> reward) { rewards->Add(reward); }
    // A copy: changing it leaves the bundle as it is.
    ListRef<Ref<Reward>> GetRewards();
    bool HasRewards() const { return rewards->Count() > 0; }
    int32_t GetItemCount() const { return rewards->Count(); }
    // Index 0; an empty bundle raises IndexOutOfRangeException.
    Ref<Reward> GetFirst();
    // Grants the first reward and takes it off the list (the screens grant one at a time).
    void GrantFirst();
    VANTIX_OVERRIDE(void, Grant, ());
    VANTIX_OVERRIDE(StringRef, GetTitle, ());
    VANTIX_OVERRIDE(StringRef, GetSubtitle, ()) { return GetTitle(); }
    VANTIX_OVERRIDE(StringRef, GetDescription, ());
};

struct TrunkItemReward : Reward
{
    VANTIX_OBJECT(TrunkItemReward);
    VANTIX_FIELD(StringRef, itemId);

    static constexpr const char* kDescriptionKey = "reward.item.description";
    static constexpr const char* kNameToken = "{name}";

    TrunkItemReward() = default;
    TrunkItemReward(StringRef id, int32_t count) { Init(id, count); }
    void Init(StringRef id, int32_t count);
    StringRef GetItemId() const { return itemId; }
    // An amount beyond 32 bits raises OverflowException before anything changes.
    VANTIX_OVERRIDE(void, Grant, ());
    VANTIX_OVERRIDE(StringRef, GetTitle, ()) { return GetSubtitle(); }
    VANTIX_OVERRIDE(StringRef, GetSubtitle, ());
    VANTIX_OVERRIDE(StringRef, GetDescription, ());
    VANTIX_OVERRIDE(StringRef, GetIconName, ());
    VANTIX_OVERRIDE(StringRef, GetId, ()) { return itemId; }
};

struct CashReward : Reward
{
    VANTIX_OBJECT(CashReward);
    VANTIX_FIELD(int32_t, style) = 2; // money format style: 0 a single pile, 1 and 2 the smaller ones

    static constexpr const char* kIconName = "reward_cash";
    static constexpr const char* kTitleKey = "reward.cash.title";
    static constexpr const char* kDescriptionKey = "reward.cash.description";

    CashReward() = default;
    explicit CashReward(const BigInt& value, int32_t moneyStyle = 2) : style(moneyStyle) { amount = value; }
    VANTIX_OVERRIDE(void, Grant, ());
    VANTIX_OVERRIDE(StringRef, GetTitle, ());
    VANTIX_OVERRIDE(StringRef, GetSubtitle, ()) { return GetTitle(); }
    VANTIX_OVERRIDE(StringRef, GetDescription, ());
    VANTIX_OVERRIDE(int32_t, GetCount, ()) { return 1; }
    VANTIX_OVERRIDE(StringRef, GetIconName, ()) { return Vantix::Str(kIconName); }
};

// Adds premium currency; the bonus pickups build it for their premium kind.
struct PremiumCurrencyReward : Reward
{
    VANTIX_OBJECT(PremiumCurrencyReward);

    static constexpr const char* kIconName = "reward_premium";
    static constexpr const char* kTitleKey = "reward.premium.title";

    PremiumCurrencyReward() = default;
    explicit PremiumCurrencyReward(int32_t count) { SetAmount(BigInt(count)); }
    VANTIX_OVERRIDE(void, Grant, ());
    VANTIX_OVERRIDE(StringRef, GetTitle, ());
    VANTIX_OVERRIDE(StringRef, GetSubtitle, ()) { return GetTitle(); }
    VANTIX_OVERRIDE(StringRef, GetDescription, ());
    VANTIX_OVERRIDE(int32_t, GetCount, ()) { return 1; }
    VANTIX_OVERRIDE(StringRef, GetIconName, ()) { return Vantix::Str(kIconName); }
};

// Gives the player trunks of one type; the amount is the number of trunks.
struct TrunkReward : Reward
{
    VANTIX_OBJECT(TrunkReward);
    VANTIX_FIELD(StringRef, trunkType);

    static constexpr const char* kTitleKey = "reward.trunk.title";
    static constexpr const char* kDescriptionKey = "reward.trunk.description";
    static constexpr const char* kNameToken = "{name}";

    TrunkReward() = default;
    TrunkReward(StringRef type, int32_t count)
        : trunkType(type)
    {
        amount = BigInt(count);
    }
    StringRef GetTrunkType() const { return trunkType; }
    VANTIX_OVERRIDE(void, Grant, ());
    VANTIX_OVERRIDE(StringRef, GetTitle, ());
    VANTIX_OVERRIDE(StringRef, GetSubtitle, ()) { return GetTitle(); }
    VANTIX_OVERRIDE(StringRef, GetDescription, ());
    VANTIX_OVERRIDE(StringRef, GetIconName, ());
    VANTIX_OVERRIDE(StringRef, GetId, ()) { return trunkType; }
};

struct ArtNames
{
    static StringRef ToIconName(StringRef artName);

    // The currency kinds an amount card shows: 0 premium currency, 1 premium currency from a
    // priced trunk, 2 any other currency from a priced trunk. Each names a record of the trunk
    // settings' second art list, whose art name is the kind's icon under the icons folder.
    static constexpr int32_t kCurrencyKindCount = 3;
    static constexpr const char* kCurrencyArtIds[kCurrencyKindCount] = {"currency_premium", "currency_premium_priced", "currency_priced"};
    // The record id of a currency kind; null for a kind outside 0..2.
    static StringRef GetCurrencyArtId(int32_t kind);
    // True for the ids above: their records are icons, not cash chests a shop sells.
    static bool IsCurrencyArtId(StringRef id);
    // The art name of the id's record in the second art list; null when the list lacks it.
    static StringRef GetCurrencyArtName(StringRef id);
};

// Looks an id up in the trunk settings' secondary table, trunk types, art list 1 and art list 2,
// in that order: the first table that knows the id answers.
struct RewardCatalogue
{
    static constexpr const char* kKindKeyTable = "reward.kind.trunk";
    static constexpr const char* kKindKeyList1 = "reward.kind.item";
    static constexpr const char* kKindKeyList2 = "reward.kind.decoration";

    // Null when no table knows the id.
    static StringRef GetNameKey(StringRef id);
    static StringRef GetKindNameKey(StringRef id);
    // The icon resource; null when no table knows the id or its art has no reference.
    static StringRef GetIcon(StringRef id);
    // The second resource of the art reference under the art name's icon name; null when the
    // reference gives none, KeyNotFoundException when there is no such reference.
    static StringRef GetIconResource(StringRef artName);
    // Keys of the secondary table and trunk types, then the ids of art lists 1 and 2.
    static ListRef<StringRef> GetAllIds();

    // The level the values scale with: the console's view of the discovery count, at least 1.
    static int32_t GetEffectiveLevel();
    // Base value + level step x (level - 1), wrapping in 32 bits as the data's integers do.
    static int32_t ScaleValue(int32_t baseValue, int32_t levelStep, int32_t level);
    // The trunk type's integer; an id that is no trunk type: KeyNotFoundException.
    static int32_t GetTrunkTypeValue(StringRef id);
    // An id the secondary table lacks: KeyNotFoundException; one an art list lacks:
    // NullReferenceException.
    static int32_t GetSecondaryScaledValue(StringRef id);
    static int32_t GetArtList1ScaledValue(StringRef id);
    static int32_t GetArtList2ScaledValue(StringRef id);
    // The art lists' record of the id (null when none) and its fields: a name key, a text, the
    // object (list 1) or float (list 2), the icon. An id the list lacks: NullReferenceException.
    static Ref<ArtListRecord1> FindArtList1(StringRef id);
    static StringRef GetArtList1Name(StringRef id);
    static StringRef GetArtList1Text(StringRef id);
    static StringRef GetArtList1Object(StringRef id);
    static StringRef GetArtList1Icon(StringRef id);
    static Ref<ArtListRecord2> FindArtList2(StringRef id);
    static StringRef GetArtList2Text(StringRef id);
    static float GetArtList2Float(StringRef id);
    static StringRef GetArtList2Icon(StringRef id);
    // The threshold record of the id (null when none); its value (NullReferenceException then).
    static Ref<ThresholdRecord> FindThresholdRecord(StringRef id);
    static int32_t GetThresholdValue(StringRef id);
    // The item covering what `amount` exceeds the player's premium currency by: the first record
    // by threshold (table order among equals) whose threshold reaches the shortfall, else the
    // last. An empty table: InvalidOperationException.
    static StringRef FindCoveringThreshold(const BigInt& amount);
};
} // namespace Game
