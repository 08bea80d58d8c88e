// Tap cash in a scene on a fixed game clock: a tap on an ordinary object of the city pays, only
// so many taps pay in a window and the count starts over once it has run out, the drawn amount
// stays within its bounds, and taps on passengers, signs and pickups are not paid.
#include "Game/Common/Singleton.h"
#include "Game/Components/BonusPickup.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/WorldSceneFixture.h"
#include "Game/World/TapCashReward.h"
#include "Game/World/WorldComponents.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Platform/Vantix/VantixException.h"

namespace WorldTapCashTest
{
using namespace Game;
using Vantix::Ref;
namespace ZE = ZavelEngine;

// Runs TapCashReward inside the shared world scene, with settings small enough to add up by hand:
// 5 cash a tap, three taps in 60 seconds. SetUp writes them into the live master data, Start then
// adds the component and runs a frame, and the tests tap objects directly and compare cash with
// the amount held before. The last test needs no component and checks the amount formula by
// itself.
class TapCashTest : public WorldTest::WorldSceneFixture
{
protected:
    void SetUp() override
    {
        try
        {
            SetUpWorldScene();
            // A fatal assertion inside a helper leaves just that helper, so without this check
            // SetUp would go on to use singletons that may not exist.
            if (HasFatalFailure())
                return;
            settings = Singleton<MasterDataManager>::GetInstance()->GetData()->GetRewardEffectSettings();
            settings->tapAmount = 5;
            // A most of 0 turns the random draw off: each paid tap is worth exactly 5.
            settings->tapAmountMax = 0;
            settings->tapsPerWindow = 3;
            settings->tapWindow = 60.0f;
        }
        catch (const Vantix::ManagedException& e)
        {
            FAIL() << e.Message();
        }
    }
    Ref<TapCashReward> Start()
    {
        Ref<TapCashReward> reward = Place("tap cash")->AddComponent<TapCashReward>();
        Frame();
        return reward;
    }
    Vantix::Root<RewardEffectSettings> settings;
};

TEST_F(TapCashTest, TapsPayUpToTheWindowsLimitAndTheCountStartsOverAfterIt)
{
    Ref<TapCashReward> reward = Start();
    Ref<ZE::GameObject> lamp = Place("lamp");
    const BigInt start = root->GetCash();
    for (int i = 0; i < 4; ++i)
        reward->OnObjectTapped(lamp);
    EXPECT_EQ(root->GetCash(), start + BigInt(15)) << "the fourth tap in the window is not paid";
    Advance(59.0f);
    Frame();
    reward->OnObjectTapped(lamp);
    EXPECT_EQ(root->GetCash(), start + BigInt(15)) << "still inside the window";
    // 59 + 1.5 = 60.5 seconds, just past the window of 60, so one more tap brings the gain from 15
    // to 20.
    Advance(1.5f);
    Frame();
    reward->OnObjectTapped(lamp);
    EXPECT_EQ(root->GetCash(), start + BigInt(20)) << "a new window";
}

TEST_F(TapCashTest, TapsThatOtherPartsHandleAndABaseOfZeroPayNothing)
{
    Ref<TapCashReward> reward = Start();
    const BigInt start = root->GetCash();
    Ref<ZE::GameObject> pin = Place("pin");
    pin->AddComponent<OrdinaryPassengerPin>();
    Ref<ZE::GameObject> sign = Place("sign");
    sign->AddComponent<EarnableMarker>();
    Ref<ZE::GameObject> pickup = Place("pickup");
    pickup->AddComponent<BonusPickup>();
    Ref<ZE::GameObject> head = Place("head");
    // The head has no pin component of its own; its tap is ignored because its parent is a
    // passenger.
    head->get_transform()->SetParent(pin->get_transform());
    for (Ref<ZE::GameObject> handled : {pin, sign, pickup, head})
        reward->OnObjectTapped(handled);
    reward->OnObjectTapped(nullptr);
    EXPECT_EQ(root->GetCash(), start);
    // Unchanged cash alone would not show this: a counted but unpaid tap would shorten the window
    // for real ones.
    EXPECT_EQ(reward->tapsInWindow, 0) << "ignored taps do not count against the window";
    settings->tapAmount = 0;
    reward->OnObjectTapped(Place("lamp"));
    EXPECT_EQ(root->GetCash(), start);
}

TEST_F(TapCashTest, ADrawnAmountStaysBetweenOneAndTheMost)
{
    struct Case
    {
        double drawn;
        int32_t base, most, amount;
    };
    // Each limit once: 0.0 is raised to 1, -7.9 becomes 7, 45.0 is cut to 20, and a most of 0 pays
    // the base of 5 whatever was drawn.
    for (const Case& c : {Case{0.0, 5, 20, 1}, Case{-7.9, 5, 20, 7}, Case{45.0, 5, 20, 20}, Case{3.0, 5, 0, 5}})
        EXPECT_EQ(TapCashReward::AmountFor(c.drawn, c.base, c.most), c.amount) << c.drawn << " " << c.most;
    EXPECT_DOUBLE_EQ(TapCashReward::Gaussian(0.0, 0.0, 0.3, 0.7), 0.0) << "a spread of 0 draws 0";
}
} // namespace WorldTapCashTest
