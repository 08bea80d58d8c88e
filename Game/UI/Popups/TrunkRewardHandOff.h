// The trunk opening's hand-off to the reward reveal (TrunkRewardViews.h).
#pragma once

#include "Game/Economy/Rewards.h"
#include "Game/UI/Kit/ScratchCard.h"
#include "Game/UI/Kit/TrunkOpeningScreen.h"
#include "Game/UI/Popups/TrunkRewardViews.h"

namespace Game
{
// On the trunk opening: when it closes, the rewards its scratch cards revealed (the bonus card's
// too) go to the reveal, one entry each: a cabbie's cards, premium currency or cash.
struct TrunkRewardHandOff : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TrunkRewardHandOff);
    VANTIX_FIELD(Vantix::Ref<TrunkOpeningScreen>, screen);

    static constexpr const char* kCardsKey = "reward.line.0";
    static constexpr const char* kCashKey = "reward.line.2";
    static constexpr const char* kPremiumKey = "reward.line.3";
    static constexpr const char* kAmountToken = "{amount}";
    static constexpr const char* kNameToken = "{name}";

    // The close button, after the opening's own close.
    void OnClose();
    // The entry of a revealed card; false for a card that showed nothing.
    static bool EntryOf(const Vantix::Ref<ScratchCard>& card, TrunkRewardEntry& entry);
};
} // namespace Game
