// What a trunk yields when it is opened: cabbie cards drawn by rarity (guaranteed and minimum
// counts, a total that grows with the player's progress) and cash piles worth a random number of
// seconds of income. The contents come from the art reference under the trunk type's icon name.
#pragma once

#include "Game/World/Reward.h"

namespace Game
{
struct TrunkContents
{
    // The bundle of one trunk: cash piles first, then one card reward per picked cabbie (rarity
    // 1, then 2, then 3). A type without contents writes an error line and gives an empty bundle.
    static Ref<RewardBundle> Generate(StringRef trunkType, int32_t slotCount);
    // A random element of the type's special item list with the type's percentage chance, else "".
    static StringRef PickSpecialItem(StringRef trunkType);
    // Cash of `seconds` of income split into piles for `piles` slots (fewer than 1: one pile).
    static void AddCashPiles(Ref<RewardBundle> bundle, const BigInt& amount, int32_t piles);
    // What a trunk of the type holds now, for the trunk's details to promise: the cards Generate
    // fills up to, and the least cash it gives (its shortest cash time of income, one pile at
    // least; 0 when it holds no cash). A type without contents holds nothing.
    static int64_t CountCards(StringRef trunkType);
    static BigInt LeastCash(StringRef trunkType);
    static constexpr int64_t kLeastPile = 100;
};
} // namespace Game
