// CPU per frame of the district list with 200 districts: the engine's frame (every behaviour's
// update, the list's culling, the cards' own updates) while the list scrolls a few pixels each
// frame, against the same list standing still and culled every frame all the same, so both do
// the same work (aim: scrolling costs at most 1.5x). The list left alone, which skips culling
// while its scroll position stays, is measured too. The world is
// the screen tests' fixture over the recording device with the repository's master data, its two
// locations holding 100 districts each, and a cabbie for each district the player owns (written
// to a scratch folder at start). The engine's log goes to the program's log file
// (bench_GameUI.log beside it): the game logs its start-up notes there, as the player does, and
// warnings and errors reach the console as well.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>

#include <nlohmann/json.hpp>

#include "Benchmarks/Support/BenchLog.h"
#include "Game/Economy/EconomyRecords.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Flow/FlowController.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Hud/ScreenRoot.h"
#include "Game/UI/Screens/DistrictCard.h"
#include "Game/UI/Screens/DistrictListScreen.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/UI/Screens/StateVisual.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutGroups.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Runtime/Objects/ClassRegistry.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
namespace fs = std::filesystem;

void QueueUICanvasClassRegistrations();
void QueueShadersClassRegistrations();
void QueueMeshesClassRegistrations();
void QueueTexturesClassRegistrations();
void QueueSpritesClassRegistrations();

namespace
{
constexpr int kDistricts = 200;
constexpr int kOwned = kDistricts / 4; // a quarter owned, as a player a few hours in
constexpr float kCardStep = 110.0f; // card height and gap, as the list's layout group stacks them
constexpr float kViewport = 1000.0f;

std::string BenchDistrict(int i) { return "bench_district_" + std::to_string(i); }
std::string BenchCabbie(int i) { return "bench_cabbie_" + std::to_string(i); }

// The repository's master data with every location holding half of 200 districts, and as many
// cabbies as the player owns districts (one drives in each).
std::string WriteLargeMasterData()
{
    const fs::path from = GameTest::ContentFolder();
    const fs::path to = fs::temp_directory_path() / ("zavel_bench_districts_" + std::to_string(::getpid()));
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
    std::ifstream in(from / "districtDefinitions" / "market.json");
    const nlohmann::ordered_json market = nlohmann::ordered_json::parse(in);
    const char* locations[] = {"old_town", "docks"};
    for (int l = 0; l < 2; ++l)
    {
        const fs::path path = to / "catalogueEntries" / (std::string(locations[l]) + ".json");
        std::ifstream li(path);
        nlohmann::ordered_json location = nlohmann::ordered_json::parse(li);
        li.close();
        nlohmann::ordered_json ids = nlohmann::ordered_json::array();
        for (int i = l * kDistricts / 2; i < (l + 1) * kDistricts / 2; ++i)
        {
            const std::string id = BenchDistrict(i);
            ids.push_back(id);
            nlohmann::ordered_json d = market;
            d["price"] = std::to_string(1000 * (i + 1));
            std::ofstream(to / "districtDefinitions" / (id + ".json")) << d.dump(2);
        }
        location["districtIds"] = ids;
        std::ofstream(path) << location.dump(2);
    }
    // The owned districts lie in the first location: its group lists their cabbies.
    std::ifstream ci(from / "cabbieDefinitions" / "ann.json");
    const nlohmann::ordered_json cabbie = nlohmann::ordered_json::parse(ci);
    std::ifstream gi(from / "groupDefinitions" / "downtown.json");
    nlohmann::ordered_json group = nlohmann::ordered_json::parse(gi);
    for (int i = 0; i < kOwned; ++i)
    {
        std::ofstream(to / "cabbieDefinitions" / (BenchCabbie(i) + ".json")) << cabbie.dump(2);
        group["cabbieIds"].push_back(BenchCabbie(i));
    }
    std::ofstream(to / "groupDefinitions" / "downtown.json") << group.dump(2);
    return to.string();
}

class World : public ScreenTest::ScreenFixture
{
public:
    World()
    {
        // The engine classes the screen's objects use, queued before the registry is built.
        ClassRegistry::StaticInitialize();
        QueueUICanvasClassRegistrations();
        QueueShadersClassRegistrations();
        QueueMeshesClassRegistrations();
        QueueTexturesClassRegistrations();
        QueueSpritesClassRegistrations();
        m_Folder = WriteLargeMasterData();
        SetUp();
        Build();
    }
    ~World() override { fs::remove_all(m_Folder); }
    void TestBody() override {}
    // Asked for by the fixture's set-up once it has cleared the log hooks and before the game
    // starts: from here the program's log goes to its file, the game's start-up notes included.
    std::string MasterDataFolder() override
    {
        SendBenchLogToFile();
        return m_Folder;
    }

    // The list left alone: it sees its scroll position unchanged and does not cull.
    void IdleFrame() { Frame(1.0f / 60.0f); }
    // Standing still, culled all the same (the frame's own update then finds nothing to do).
    void StillFrame()
    {
        screen->UpdateCulling(true);
        Frame(1.0f / 60.0f);
    }
    // A flick's worth of scrolling each frame, back and forth over the whole list.
    void ScrollingFrame()
    {
        m_Offset += m_Step;
        if (m_Offset < 0 || m_Offset > kCardStep * kDistricts - kViewport)
            m_Step = -m_Step;
        screen->scrollContent->set_anchoredPosition(ZE::Vector2(0, m_Offset));
        Frame(1.0f / 60.0f);
    }
    int32_t Cards() { return screen->GetCards()->Count(); }
    int32_t VisibleCards()
    {
        int32_t n = 0;
        for (Ref<DistrictCard> c : *screen->GetCards())
            n += c->IsVisible() ? 1 : 0;
        return n;
    }

private:
    Ref<SpriteStateVisual> Button(const char* name, Ref<ZE::GameObject> parent)
    {
        Ref<ZE::GameObject> go = Node(name, parent);
        Ref<SpriteStateVisual> v = go->AddComponent<SpriteStateVisual>();
        v->target = go->AddComponent<ZE::UI::Image>().As<ZE::UI::Graphic>();
        v->onSprite = NewSprite();
        v->pressedSprite = NewSprite();
        v->offSprite = NewSprite();
        return v;
    }
    Ref<DistrictCard> CardPrefab()
    {
        Ref<ZE::GameObject> root = Node("card", nullptr, 300, 100);
        Ref<DistrictCard> c = root->AddComponent<DistrictCard>();
        c->canvasGroup = root->AddComponent<ZE::CanvasGroup>();
        c->levelUpButton = Button("level up", root);
        c->cabbieSlotButton = Button("cabbie slot", root);
        c->buttonBackground = c->levelUpButton->target;
        c->maxLevelSprite = NewSprite();
        Ref<ZE::GameObject> price = Node("price", root);
        c->priceLayout = price->AddComponent<ZE::UI::HorizontalLayoutGroup>();
        c->captionText = With<TextKit::KitUiText>("caption", price);
        c->priceText = With<TextKit::KitUiText>("price", price);
        c->maxLevelText = With<TextKit::KitUiText>("max level", root);
        c->levelText = With<TextKit::KitUiText>("level", root);
        c->incomeText = With<TextKit::KitUiText>("income", root);
        c->districtImage = With<ZE::UI::Image>("district", root);
        c->portrait = With<ZE::UI::Image>("portrait", root);
        c->cabbieUpgradeBadge = Node("upgrade badge", root);
        return c;
    }
    void Build()
    {
        state->tutorialFlag1 = true;
        for (int i = 0; i < kOwned; ++i)
        {
            const std::string district = BenchDistrict(i), cabbie = BenchCabbie(i);
            Own(district.c_str(), 1 + i % 20);
            state->districts->Get(Str(district.c_str()))->assignedCabbie = Str(cabbie.c_str());
            Ref<CabbieRecord> c = Vantix::New<CabbieRecord>();
            c->id = Str(cabbie.c_str());
            c->assignedDistrict = Str(district.c_str());
            state->cabbies->Set(Str(cabbie.c_str()), c);
        }
        Ref<ZE::GameObject> root = Node("districts", nullptr, 300, kViewport);
        Ref<DistrictCard> prefab = CardPrefab();
        prefab->get_gameObject()->SetActive(false);
        screen = Node("list", root)->AddComponent<DistrictListScreen>();
        screen->screenRoot = root->AddComponent<ScreenRoot>();
        screen->cardPrefab = prefab;
        screen->ownedCountText = With<TextKit::KitUiText>("owned", root);
        screen->viewport = Node("viewport", root, 300, kViewport)->get_transform().As<ZE::RectTransform>();
        screen->scrollContent = Node("content", screen->viewport->get_gameObject(), 300, 100)->get_transform().As<ZE::RectTransform>();
        screen->container = screen->scrollContent->get_gameObject();
        for (int i = 0; i < 400 && !flow->HasVariable(Str(ScreenNames::kListBuiltVariable)); ++i)
            Frame(1.0f / 60.0f);
        int32_t i = 0;
        for (Ref<DistrictCard> c : *screen->GetCards())
            c->GetRectTransform()->set_anchoredPosition(ZE::Vector2(0, kViewport / 2 - 50.0f - kCardStep * static_cast<float>(i++)));
        screen->UpdateCulling(true);
        for (int f = 0; f < 10; ++f)
            Frame(1.0f / 60.0f);
    }

    std::string m_Folder;
    float m_Offset = 0;
    float m_Step = 7.0f;

public:
    Vantix::Root<DistrictListScreen> screen;
};

World& TheWorld()
{
    static World* world = new World();
    return *world;
}

void BM_DistrictListStill(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state)
        w.StillFrame();
    state.counters["cards"] = double(w.Cards());
    state.counters["visible"] = double(w.VisibleCards());
}
BENCHMARK(BM_DistrictListStill)->Unit(benchmark::kMicrosecond);

void BM_DistrictListIdle(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state)
        w.IdleFrame();
    state.counters["cards"] = double(w.Cards());
    state.counters["visible"] = double(w.VisibleCards());
}
BENCHMARK(BM_DistrictListIdle)->Unit(benchmark::kMicrosecond);

void BM_DistrictListScrolling(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state)
        w.ScrollingFrame();
    state.counters["cards"] = double(w.Cards());
    state.counters["visible"] = double(w.VisibleCards());
}
BENCHMARK(BM_DistrictListScrolling)->Unit(benchmark::kMicrosecond);
} // namespace

// Its own main: the test libraries this links carry the tests' main.
BENCHMARK_MAIN();
