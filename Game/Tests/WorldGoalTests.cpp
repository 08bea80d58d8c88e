// The reward cycle's goals in the world: what a delivered passenger counts towards them (every
// kind counts as a passenger; kinds 1 and 2 also in the goal of the two special kinds), and the
// message cards the game's goals carry.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/Economy/GameServices.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/Tests/WorldSceneFixture.h"
#include "Game/World/WorldComponents.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Platform/Vantix/VantixException.h"

namespace WorldDeliveryGoalTest
{
using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

class DeliveryGoalTest : public WorldTest::WorldSceneFixture
{
};

template<class Pin>
void Deliver(int times)
{
    Ref<Pin> pin = ZE::GameObject::Create(Str("pin"))->AddComponent<Pin>();
    for (int i = 0; i < times; ++i)
        pin->OnDelivered(nullptr);
}

// Goal kind 8 counts passengers of any kind, kind 9 those of kinds 1 and 2.
TEST_F(DeliveryGoalTest, EachKindOfPassengerMovesTheGoalsThatCountIt)
{
    struct Case
    {
        const char* name;
        void (*deliver)(int);
        int64_t anyKind, specialKinds;
    } cases[] = {
        {"ordinary", &Deliver<OrdinaryPassengerPin>, 3, 0},
        {"kind one", &Deliver<KindOnePassengerPin>, 3, 3},
        {"special", &Deliver<SpecialPassengerPin>, 3, 3},
    };
    try
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Ref<RewardCycleFacade> cycle = root->GetRewardCycle();
            const BigInt anyBefore = cycle->service->GetGoalValue(8), specialBefore = cycle->service->GetGoalValue(9);
            c.deliver(3);
            EXPECT_EQ(cycle->service->GetGoalValue(8) - anyBefore, BigInt(c.anyKind));
            EXPECT_EQ(cycle->service->GetGoalValue(9) - specialBefore, BigInt(c.specialKinds));
        }
    }
    catch (const Vantix::ManagedException& e)
    {
        FAIL() << e.Message();
    }
    // The first goal of a new game is five fares of any kind: the nine deliveries reached it.
    Ref<RewardCycleFacade> cycle = root->GetRewardCycle();
    ASSERT_EQ(cycle->GetCurrentEntry()->goalKind, 8);
    EXPECT_TRUE(cycle->IsCurrentGoalReached());
}

// Each card belongs to a goal of the cycle, is told by a cabbie of the game and has its two texts
// in every language.
TEST(GoalMessageContent, EveryCardNamesAGoalACabbieAndTextsInEveryLanguage)
{
    namespace fs = std::filesystem;
    const std::string data = GameTest::ContentFolder();
    const nlohmann::json cycle = nlohmann::json::parse(std::ifstream(data + "/Common/rewardCycleSettings.json"));
    ASSERT_TRUE(cycle.contains("goalMessages"));
    std::vector<nlohmann::json> languages;
    for (const char* file : {"lang_english.json", "lang_german.json"})
        languages.push_back(nlohmann::json::parse(std::ifstream(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization/" + file)));
    int cards = 0;
    for (const auto& [goal, list] : cycle["goalMessages"].items())
    {
        bool known = false;
        for (const nlohmann::json& e : cycle["entries"])
            known = known || e["id"] == goal;
        EXPECT_TRUE(known) << goal;
        for (const nlohmann::json& card : list)
        {
            ++cards;
            EXPECT_TRUE(fs::exists(data + "/cabbieDefinitions/" + card["value"].get<std::string>() + ".json")) << goal;
            for (const nlohmann::json& texts : languages)
                for (const char* key : {"titleKey", "bodyKey"})
                    EXPECT_TRUE(texts.contains(card[key].get<std::string>())) << goal << " " << card[key];
        }
    }
    EXPECT_GT(cards, 0);
}
} // namespace WorldDeliveryGoalTest
