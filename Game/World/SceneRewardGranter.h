// Rewards the game server holds for the player (currency, cabbie cards, trunk items): asked for at
// most every 30 seconds, added to the saved state, then listed in a popup with a cabbie picture.
#pragma once

#include "Game/Flow/PopupRequest.h"

#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace ZavelEngine::UI
{
inline namespace Drawing
{
struct Image;
}
} // namespace ZavelEngine::UI

namespace Game
{
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;

// One record of the server's list: kind 0 currency, 1 trunk item, 2 cabbie cards; the amount is
// a big integer as text.
struct ServerRewardRecord : System::Object
{
    VANTIX_OBJECT(ServerRewardRecord);
    VANTIX_FIELD(int32_t, kind) = 0;
    VANTIX_FIELD(StringRef, id);
    VANTIX_FIELD(StringRef, amount);
};

struct ServerRewardList : System::Object
{
    VANTIX_OBJECT(ServerRewardList);
    VANTIX_FIELD(ListRef<Ref<ServerRewardRecord>>, rewards);
};

// The image callback of a reward popup: the featured cabbie's picture, hidden until it has loaded.
struct RewardPopupImage : System::Object
{
    VANTIX_OBJECT(RewardPopupImage);
    VANTIX_FIELD(Ref<PopupRequest>, popup);
    void SetImage(Ref<ZavelEngine::UI::Image> image);
    static void ShowLoaded(Ref<ZavelEngine::UI::Image> image);
};

struct RewardGranter : System::Object
{
    VANTIX_OBJECT(RewardGranter);
    VANTIX_FIELD(int64_t, lastRequestTime) = 0;

    static constexpr int64_t kRequestInterval = 30000; // ms
    static constexpr int32_t kMaxCount = 1073741823;   // 2^30 - 1
    static constexpr const char* kRequestPath = "/rewards/pending";
    static constexpr const char* kCashId = "cash";
    static constexpr const char* kPremiumId = "gems";
    static constexpr const char* kTitleKey = "server_reward.title";
    static constexpr const char* kTextKey = "server_reward.text";
    static constexpr const char* kButtonKey = "server_reward.button";
    static constexpr const char* kLinesToken = "{rewards}";
    // The list shows in the one-button notice over every screen (its button closes it); the
    // flow takes the trigger only while a game is loaded.
    static constexpr const char* kPopupVariable = PopupRequest::kVariable;
    static constexpr const char* kPopupTrigger = "showServerRewards";
    static constexpr const char* kSeparator = " x ";
    static constexpr const char* kLineSeparator = "\n";

    RewardGranter();
    // Asks the server unless it was asked less than 30 s ago. True when it asked.
    bool PollServerRewards();
    void OnServerAnswer(bool ok, Ref<System::Object> answer);
    // Grants the records; when any was granted, saves and shows the popup.
    void GrantRewards(ListRef<Ref<ServerRewardRecord>> records);
    static bool GrantCurrency(StringRef id, const Vantix::BigInteger& amount);
    static bool GrantCabbieCards(StringRef id, const Vantix::BigInteger& amount);
    static bool GrantTrunkItems(StringRef id, const Vantix::BigInteger& amount);
    // Into [-2^30, 2^30 - 1].
    static int32_t ClampAmount(const Vantix::BigInteger& amount);
    static StringRef DescribeRewards(ListRef<Ref<ServerRewardRecord>> records);
    static Ref<PopupRequest> ShowRewardPopup(ListRef<Ref<ServerRewardRecord>> records);
};
} // namespace Game
