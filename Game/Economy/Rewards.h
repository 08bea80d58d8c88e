// Rewards the screens list: a reward line's localised sentence, the cabbie card reward (a reward
// item that grants cards of one cabbie once) and the orderings of cabbie lists.
#pragma once

#include "Game/Economy/GameServices.h"
#include "Game/World/Reward.h"

namespace Game
{
// One line of a reward: kinds 0 and 1 name a cabbie; six kinds, each with its own text.
struct RewardLine
{
    VANTIX_STRUCT(RewardLine);
    VANTIX_FIELD(int64_t, reference) = 0;
    VANTIX_FIELD(int32_t, kind) = 0;
    VANTIX_FIELD(StringRef, cabbieId);
    VANTIX_FIELD(double, amount) = 0.0;

    static constexpr const char* RewardAmountToken = "{amount}";
    static constexpr const char* RewardNameToken = "{name}";
    static constexpr const char* kKeyPrefix = "reward.line.";
    // The localised text; an unknown kind gives the empty string. The amount is written in the
    // invariant form, so a text never depends on the device's culture.
    StringRef GetText() const;
};

// A reward the screens announce, broadcast on the message bus: kind 0 cabbie cards (id = the
// cabbie), 1 containers (id = the container type), 2 premium currency (no id).
struct RewardNotice : System::Object
{
    VANTIX_OBJECT(RewardNotice);
    VANTIX_FIELD(int32_t, kind) = 0;
    VANTIX_FIELD(StringRef, id);
    VANTIX_FIELD(double, amount) = 0.0;

    static constexpr const char* kMessage = "OnRewardNotice";
    static void AnnounceCards(StringRef cabbieId, int32_t count);
    static void AnnounceContainers(StringRef typeId, int32_t count);
    static void AnnouncePremium(int64_t amount);
};

// Grants cards of one cabbie once.
struct CabbieCardReward : Reward
{
    VANTIX_OBJECT(CabbieCardReward);
    VANTIX_FIELD(StringRef, cabbieId);

    static constexpr const char* kDescriptionKey = "reward.cards.description";
    static constexpr const char* kRarityToken = "{rarity}";
    static constexpr const char* kNameToken = "{name}";
    static constexpr const char* kSeparator = " x ";

    CabbieCardReward() = default;
    CabbieCardReward(StringRef id, int32_t count) { Init(id, count); }
    void Init(StringRef id, int32_t count);
    StringRef GetCabbieId() { return cabbieId; }
    VANTIX_OVERRIDE(StringRef, GetId, ()) { return cabbieId; }
    VANTIX_OVERRIDE(StringRef, GetNameText, ());
    VANTIX_OVERRIDE(int32_t, GetKind, ()) { return 0; }
    // Adds the cards once; a second grant is an error and changes nothing.
    VANTIX_OVERRIDE(void, Grant, ());
    VANTIX_OVERRIDE(StringRef, GetDescription, ());
    static StringRef GetTypeTitle();
    StringRef GetAmountText();
};

struct CabbieOrdering
{
    // Key 1 sorts by acquisition time, direction 1 earliest first, 2 latest first; anything else
    // is an error and leaves the list as it was.
    static void Sort(ListRef<Ref<CabbieHandle>> list, int16_t key, int32_t direction);
    // The district's featured cabbies first, then those sharing one of its tags, then the rest;
    // each group by the value a trip earns at the cabbie's level, highest first.
    static void SortForDistrict(ListRef<Ref<CabbieHandle>> list, StringRef districtId);
};
} // namespace Game
