// Rewards, bundles and the catalogue, what a trunk yields, the world's counted event and the
// image loader, over the repository's data and a services root on a fixed clock. Cash piles
// are reckoned by hand from the rounding rule (leading digit, the rest zeros).
#include <cctype>
#include <chrono>
#include <string>
#include <thread>

#include "Game/Achievements/AchievementTracker.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/DevConsole/ConsoleButtons.h"
#include "Game/DevConsole/ConsoleInputButtons.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Rewards.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Services/ResourceCache.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/TrunkContents.h"
#include "Game/World/WorldRoutine.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixException.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;
namespace ZE = ZavelEngine;

void QueueTexturesClassRegistrations();
void QueueSpritesClassRegistrations();

namespace
{
// Before any test of the binary, so the registry the first fixture builds knows textures
// whichever test comes first.
struct TextureClasses : ::testing::Environment
{
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueueTexturesClassRegistrations();
        QueueSpritesClassRegistrations();
    }
};
[[maybe_unused]] ::testing::Environment* const s_TextureClasses = ::testing::AddGlobalTestEnvironment(new TextureClasses);

int64_t s_Now = 0;
int64_t FixedNow() { return s_Now; }
int64_t NoOffset() { return 0; }

class WorldRewardTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        GameRoot::ResetForTests();
        s_Now = 1700000000000;
        GameClock::SetTimeSource(&FixedNow, &NoOffset);
        Ref<DirectoryMasterDataSource> md = Vantix::New<DirectoryMasterDataSource>();
        md->root = Str(GameTest::ContentFolder().c_str());
        Singleton<MasterDataManager>::Create(md.As<MasterDataSource>());
        Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
        texts->root = Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
        Singleton<Localization>::Create(texts.As<LocalizationSource>(), Str("English"), 8);
        Singleton<MessageBus>::Create();
        state = Vantix::New<PlayerState>();
        root = Singleton<GameServices>::Create(state.Get(), false);
        data = Singleton<MasterDataManager>::GetInstance()->GetData();
    }
    void TearDown() override
    {
        state = nullptr;
        root = nullptr;
        data = nullptr;
        GameRoot::ResetForTests();
        GameClock::SetTimeSource(nullptr);
        CoreApiFixture::TearDown();
    }
    // Trunk contents under the type's icon name, no cash and no card factor unless given.
    Ref<ArtReference> Contents(const char* type, std::initializer_list<int32_t> counts, float w1, float w2, float w3)
    {
        Ref<ArtReference> a = Vantix::New<ArtReference>();
        int32_t* fields[] = {&a->count1, &a->count2, &a->count3, &a->count4, &a->count5, &a->count6};
        int32_t i = 0;
        for (int32_t c : counts)
            *fields[i++] = c;
        a->tuning = Vantix::New<ArtReferenceTuning>();
        a->tuning->first = w1;
        a->tuning->second = w2;
        a->tuning->third = w3;
        data->artReferences->Set(ArtNames::ToIconName(Str(type)), a);
        data->GetTrunkSettings()->cardFactors->Set(Str(type), 0);
        return a;
    }
    // "class:id:count" for every card reward, "cash:amount:style" for every cash pile, in order.
    static std::string Describe(Ref<RewardBundle> bundle)
    {
        std::string out;
        for (Ref<Reward> r : *bundle->GetRewards())
        {
            if (Ref<CashReward> cash = r.TryAs<CashReward>(); cash.Get() != nullptr)
                out += "cash:" + cash->amount.ToString() + ":" + std::to_string(cash->style) + " ";
            else if (Ref<CabbieCardReward> cards = r.TryAs<CabbieCardReward>(); cards.Get() != nullptr)
                out += "cards:" + cards->cabbieId->ToUTF8() + ":" + cards->amount.ToString() + " ";
        }
        return out;
    }

    Vantix::Root<PlayerState> state;
    Vantix::Root<GameServices> root;
    Vantix::Root<MasterData> data;
};

TEST_F(WorldRewardTest, BundlesGrantEachRewardOnceAndOneAtATime)
{
    Ref<RewardBundle> bundle = Vantix::New<RewardBundle>();
    bundle->AddReward(Vantix::New<CashReward>(BigInt(250)));
    bundle->AddReward(Vantix::New<TrunkReward>(Str("wooden"), 2));
    bundle->AddReward(Vantix::New<TrunkItemReward>(Str("golden_key"), 3));
    EXPECT_EQ(bundle->GetDescription()->ToUTF8(), "3");
    EXPECT_EQ(bundle->GetTitle()->ToUTF8(), "Rewards");
    bundle->GetRewards()->Clear(); // a copy
    EXPECT_EQ(bundle->GetItemCount(), 3);

    bundle->GrantFirst();
    EXPECT_EQ(root->GetCash(), BigInt(250));
    EXPECT_EQ(bundle->GetDescription()->ToUTF8(), "2");
    bundle->Grant();
    bundle->Grant(); // refused with one error line
    EXPECT_EQ(m_Log.Count("granted already"), 1);
    EXPECT_EQ(state->pendingTrunkTypes->Count(), 2);
    EXPECT_EQ(root->GetTrunks()->GetItemCount(Str("golden_key")), 3);

    Ref<RewardBundle> empty = Vantix::New<RewardBundle>();
    EXPECT_FALSE(empty->HasRewards());
    EXPECT_THROW(empty->GetFirst(), Vantix::ManagedException);
    EXPECT_THROW(empty->GrantFirst(), Vantix::ManagedException);

    // A count beyond 32 bits is refused before anything changes.
    Ref<TrunkItemReward> huge = Vantix::New<TrunkItemReward>(Str("golden_key"), 1);
    huge->SetAmount(BigInt::Parse("5000000000"));
    EXPECT_THROW(huge->Grant(), Vantix::ManagedException);
    EXPECT_FALSE(huge->granted);
    EXPECT_EQ(root->GetTrunks()->GetItemCount(Str("golden_key")), 3);
}

TEST_F(WorldRewardTest, TheCatalogueAsksTheTablesInOrder)
{
    struct Case
    {
        const char* id;
        const char* nameKey; // nullptr: none
        const char* kind;
        const char* icon;
    } cases[] = {
        {"gift", "trunk.gift", RewardCatalogue::kKindKeyTable, "Sprites/Trunks/Paper"}, // secondary table
        {"wooden", "trunk.wooden", RewardCatalogue::kKindKeyTable, "Sprites/Trunks/Wooden"},
        {"coin", "Sprites/Coin", RewardCatalogue::kKindKeyList1, ""},
        {"banner", "Sprites/Banner", RewardCatalogue::kKindKeyList2, ""},
        {"nothing", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        auto text = [](StringRef s) { return s.Get() != nullptr ? s->ToUTF8() : std::string("<null>"); };
        EXPECT_EQ(text(RewardCatalogue::GetNameKey(Str(c.id))), c.nameKey != nullptr ? c.nameKey : "<null>") << c.id;
        EXPECT_EQ(text(RewardCatalogue::GetKindNameKey(Str(c.id))), c.kind != nullptr ? c.kind : "<null>") << c.id;
        EXPECT_EQ(text(RewardCatalogue::GetIcon(Str(c.id))), c.icon != nullptr ? c.icon : "<null>") << c.id;
    }
    // The art's second resource, by art name: null when the reference gives none.
    StringRef woodenArt = data->GetTrunkSettings()->trunkTypes->Get(Str("wooden"))->artName;
    Ref<ArtReference> wooden = data->FindArtReference(woodenArt);
    ASSERT_TRUE(wooden.Get() != nullptr);
    EXPECT_EQ(RewardCatalogue::GetIconResource(woodenArt).Get(), nullptr);
    wooden->iconResource = Str("Sprites/Trunks/WoodenOpen");
    EXPECT_EQ(RewardCatalogue::GetIconResource(woodenArt)->ToUTF8(), "Sprites/Trunks/WoodenOpen");
    EXPECT_THROW(RewardCatalogue::GetIconResource(Str("nothing")), Vantix::ManagedException) << "no art reference";

    // An id in the secondary table and in art list 1 is the secondary table's.
    data->GetTrunkSettings()->artList1->Get(0)->id = Str("gift");
    EXPECT_EQ(RewardCatalogue::GetKindNameKey(Str("gift"))->ToUTF8(), RewardCatalogue::kKindKeyTable);
    // Art list 2 also holds the amount cards' currency icons.
    EXPECT_EQ(RewardCatalogue::GetAllIds()->Count(), 5 + ArtNames::kCurrencyKindCount);

    // An item no table knows: empty subtitle, the name token replaced by nothing.
    Ref<TrunkItemReward> unknown = Vantix::New<TrunkItemReward>(Str("nothing"), 1);
    EXPECT_EQ(unknown->GetSubtitle()->ToUTF8(), "");
    EXPECT_EQ(unknown->GetDescription()->ToUTF8(), " for your trunks");
    EXPECT_EQ(Vantix::New<TrunkReward>(Str("wooden"), 1)->GetDescription()->ToUTF8(), "Wooden trunk");
    // A trunk type without a name shows its count in whole units, as the premium reward does.
    EXPECT_EQ(Vantix::New<TrunkReward>(Str("nothing"), 3)->GetDescription()->ToUTF8(), "3");
    EXPECT_EQ(Vantix::New<PremiumCurrencyReward>(3)->GetDescription()->ToUTF8(), "3");
}

TEST_F(WorldRewardTest, CashSplitsIntoRoundedPilesOfAtLeastOneHundred)
{
    struct Case
    {
        const char* amount;
        int32_t piles;
        const char* expected;
    } cases[] = {
        // 4567: part 1 = 4000, part 2 = R(567) / 2 = 250, part 3 = R(67) = 60 -> 100.
        {"4567", 0, "cash:4500:0 "},
        {"4567", 1, "cash:4000:0 "},
        {"4567", 3, "cash:4000:0 cash:250:1 cash:250:1 "},
        {"4567", 5, "cash:4000:0 cash:250:1 cash:250:1 cash:100:2 cash:100:2 "},
        {"50", 2, "cash:100:0 cash:100:1 "},
        // 98765: 90000, R(8765) / 2 = 4000, R(765) = 700.
        {"98765", 4, "cash:90000:0 cash:4000:1 cash:4000:1 cash:700:2 "},
    };
    for (const Case& c : cases)
    {
        Ref<RewardBundle> bundle = Vantix::New<RewardBundle>();
        TrunkContents::AddCashPiles(bundle, BigInt::Parse(c.amount), c.piles);
        EXPECT_EQ(Describe(bundle), c.expected) << c.amount << " in " << c.piles;
    }
}

TEST_F(WorldRewardTest, TrunksDrawDistinctCabbiesByRarityWithinWhatExists)
{
    // ann is common, bo rare, cy epic: one cabbie of each rarity.
    struct Case
    {
        const char* name;
        std::initializer_list<int32_t> counts; // drawn, guaranteed 2, minimum 2, guaranteed 3, minimum 3, base total
        float w1, w2, w3;
        const char* expected;
    } cases[] = {
        // Three epic draws, one epic cabbie: the two left over become common draws, limited to one.
        {"overflow", {3, 0, 0, 0, 0, 0}, 0, 0, 1, "cards:ann:1 cards:cy:1 "},
        // One guaranteed rare card, a minimum of three: the rare cabbie gets the two missing.
        {"minimum", {1, 1, 3, 0, 0, 0}, 1, 0, 0, "cards:bo:3 "},
        // A total of ten: every missing card goes to the common cabbie the draws favour.
        {"total", {1, 0, 0, 0, 0, 10}, 1, 0, 0, "cards:ann:10 "},
        // Nothing picked: the total's cards are dropped.
        {"none", {0, 0, 0, 0, 0, 5}, 1, 0, 0, ""},
    };
    for (const Case& c : cases)
    {
        Contents(c.name, c.counts, c.w1, c.w2, c.w3);
        EXPECT_EQ(Describe(TrunkContents::Generate(Str(c.name), 6)), c.expected) << c.name;
    }

    // Each discovery adds the type's card factor (at least one discovery counts).
    Contents("factor", {1, 0, 0, 0, 0, 2}, 1, 0, 0);
    data->GetTrunkSettings()->cardFactors->Set(Str("factor"), 3);
    EXPECT_EQ(Describe(TrunkContents::Generate(Str("factor"), 6)), "cards:ann:5 ");
    // An offer opens by its art name: the factor is that of the type drawn with that art.
    Contents("offer_art", {1, 0, 0, 0, 0, 2}, 1, 0, 0);
    Ref<TrunkSettings> trunks = data->GetTrunkSettings();
    trunks->cardFactors->Remove(Str("offer_art"));
    trunks->cardFactors->Set(Str("boxed"), 3);
    Ref<TrunkDefinition> boxed = Vantix::New<TrunkDefinition>();
    boxed->artName = Str("offer_art");
    trunks->trunkTypes->Set(Str("boxed"), boxed);
    EXPECT_EQ(Describe(TrunkContents::Generate(Str("offer_art"), 6)), "cards:ann:5 ");
    EXPECT_EQ(m_Log.Count("No card factor"), 0);

    EXPECT_FALSE(TrunkContents::Generate(Str("unknown"), 6)->HasRewards());
    EXPECT_EQ(m_Log.Count("unknown_icon"), 1);
}

TEST_F(WorldRewardTest, TheSpecialTrunkDrawsItsOneCabbieAndPaysItsFixedCash)
{
    Ref<GeneralSettings> general = data->GetGeneralSettings();
    general->specialCabbieId = Str("special");
    general->key = Str("cy");
    general->amount = BigInt(4567);
    Ref<ArtReference> a = Contents("special", {3, 0, 0, 0, 0, 0}, 0, 0, 1);
    a->amountRange = System::Array<float>::New(2);
    (*a->amountRange)[0] = 10;
    (*a->amountRange)[1] = 20;
    // Six slots, one cabbie: five piles of the fixed amount, then the cabbie's card.
    EXPECT_EQ(Describe(TrunkContents::Generate(Str("special"), 6)),
              "cash:4000:0 cash:250:1 cash:250:1 cash:100:2 cash:100:2 cards:cy:1 ");
    // One slot taken by the cabbie: a single pile.
    EXPECT_EQ(Describe(TrunkContents::Generate(Str("special"), 1)), "cash:4500:0 cards:cy:1 ");
}

TEST_F(WorldRewardTest, SpecialItemsComeWithTheirChance)
{
    Ref<ArtReference> a = Contents("bonus", {0, 0, 0, 0, 0, 0}, 1, 0, 0);
    EXPECT_EQ(TrunkContents::PickSpecialItem(Str("bonus"))->ToUTF8(), ""); // no list
    a->entries = Vantix::New<Vantix::List<StringRef>>();
    a->entries->Add(Str("paper"));
    a->percentage = 100;
    EXPECT_EQ(TrunkContents::PickSpecialItem(Str("bonus"))->ToUTF8(), "paper");
    a->percentage = -1;
    EXPECT_EQ(TrunkContents::PickSpecialItem(Str("bonus"))->ToUTF8(), "");
    EXPECT_EQ(TrunkContents::PickSpecialItem(Str("unknown"))->ToUTF8(), "");
}

TEST_F(WorldRewardTest, TheConsoleOpensTrunksAndGrantsWhatTheyHold)
{
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    console->isEnabled = true;
    root->stateHost->savePending = false;
    console->GenerateTrunkContents(Str("wooden"), 0, true); // nothing, not even a line
    EXPECT_EQ(m_Log.Count("Trunk contents"), 0);
    EXPECT_FALSE(root->stateHost->savePending);

    Contents("pair", {2, 0, 0, 0, 0, 0}, 1, 0, 0);
    Contents("bonus", {0, 1, 0, 0, 0, 0}, 1, 0, 0);
    Ref<ArtReference> pair = data->artReferences->Get(Str("pair_icon"));
    pair->entries = Vantix::New<Vantix::List<StringRef>>();
    pair->entries->Add(Str("bonus"));
    pair->percentage = 100;

    Ref<ZE::GameObject> panel = ZE::GameObject::Create(Str("panel"));
    Ref<TrunkContentsButton> button = panel->AddComponent<TrunkContentsButton>();
    button->typeId = Str("pair");
    button->countField = panel->AddComponent<ZE::UI::InputField>();
    button->countField->SetTextValue(Str("2"));
    button->bonusToggle = panel->AddComponent<ZE::UI::Toggle>();
    button->bonusToggle->SetSwitchedOn(true);
    button->OnClick();
    // Two trunks of the one common cabbie, each with a bonus trunk of the rare one.
    ASSERT_TRUE(state->cabbies->ContainsKey(Str("ann")));
    EXPECT_EQ(state->cabbies->Get(Str("ann"))->cardCount, 2);
    EXPECT_EQ(state->cabbies->Get(Str("bo"))->cardCount, 2);
    EXPECT_EQ(m_Log.Count("CabbieCardReward"), 1); // one line lists every reward
    EXPECT_TRUE(root->stateHost->savePending);
}

TEST_F(WorldRewardTest, TheWorldRoutineCountsAtMostOnceEveryThirtySeconds)
{
    Ref<ZE::GameObject> world = ZE::GameObject::Create(Str("world"));
    Ref<WorldRoutineTrigger> trigger = world->AddComponent<WorldRoutineTrigger>();
    EXPECT_EQ(WorldRoutineTrigger::GetInstance().Get(), trigger.Get());
    Ref<ZE::GameObject> panel = ZE::GameObject::Create(Str("panel"));
    panel->AddComponent<ZE::UI::Button>();
    Ref<WorldRoutineButton> button = panel->AddComponent<WorldRoutineButton>();
    button->Start();
    Ref<ZE::UI::Button> ui = panel->GetComponent<ZE::UI::Button>();

    const int64_t waits[] = {0, 29999, 1, 40000};
    for (int64_t w : waits)
    {
        s_Now += w;
        ui->FireClick();
    }
    // Started at the first press, the third (30000 ms later) and the last.
    EXPECT_EQ(trigger->runs, 3);
    EXPECT_EQ(root->GetStats()->GetCounterN(WorldRoutineTrigger::kStatisticsCounter), BigInt(3));
    EXPECT_EQ(root->GetRewardCycle()->GetProgressCounter(WorldRoutineTrigger::kRewardCycleCounter), BigInt(3));

    ZE::Object::DestroyImmediate(world);
    EXPECT_EQ(WorldRoutineTrigger::GetInstance().Get(), nullptr);
    EXPECT_THROW(button->OnClick(), Vantix::ManagedException); // no world: a null reference
}

class ImageLoaderTest : public WorldRewardTest
{
protected:
    void SetUp() override
    {
        WorldRewardTest::SetUp();
        SetGfxDevice(&Device()); // textures upload to a device that records
        resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
        GetManagerRegistry().Set(kResourceManagerSlot, resources);
        loader = Singleton<ImageLoader>::Create();
    }
    void TearDown() override
    {
        ReleasePreloadManager();
        GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
        loader = nullptr;
        WorldRewardTest::TearDown();
        SetGfxDevice(nullptr);
    }
    // Lives as long as the process: textures the collector frees later may still release on it.
    static RecordingGfxDevice& Device()
    {
        static RecordingGfxDevice* device = new RecordingGfxDevice();
        return *device;
    }
    // A 4x2 texture among the resources under the path (the table keeps paths in lower case).
    Ref<ZE::Texture2D> AddTexture(std::string path)
    {
        Ref<ZE::Texture2D> t = ZE::Texture2D::Create(4, 2);
        for (char& c : path)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        resources->AddResource(path, PPtr<Object>(t->GetInstanceID()));
        return t;
    }

    // Frames, with the loading thread's results integrated, until the image shows a sprite.
    void FramesUntilShown(ImageRef image)
    {
        for (int i = 0; i < 5000 && !ZE::Object::OperatorBool(image->GetSprite()); ++i)
        {
            GetPreloadManager()->UpdateFrame();
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    ResourceManager* resources = nullptr;
    Vantix::Root<ImageLoader> loader;
};

TEST_F(ImageLoaderTest, ImagesLoadIntoTheirTargetsAndComeFromTheCacheAfterwards)
{
    EXPECT_TRUE(ImageLoader::IsReleaseModeFor(1899));
    EXPECT_FALSE(ImageLoader::IsReleaseModeFor(1900));
    Ref<ImageLoaderHost> host = ImageLoader::GetHost();
    ASSERT_TRUE(ZE::Object::OperatorBool(host));

    Ref<ZE::Texture2D> texture = AddTexture("Images/Trunks/wooden");
    Ref<ZE::GameObject> screen = ZE::GameObject::Create(Str("screen"));
    Ref<ZE::UI::Image> first = screen->AddComponent<ZE::UI::Image>();
    Ref<ZE::UI::Image> second = screen->AddComponent<ZE::UI::Image>();
    static int s_Called;
    s_Called = 0;
    ImageLoadedCallback called = System::Delegate<void(ImageRef)>::From([](ImageRef) { ++s_Called; });
    ImageLoader::LoadImageWithPrefix5(first, Str("wooden"), called);
    FramesUntilShown(first);
    Ref<ZE::Sprite> sprite = first->GetSprite();
    ASSERT_TRUE(ZE::Object::OperatorBool(sprite));
    EXPECT_EQ(sprite->get_texture().Get(), texture.Get());
    EXPECT_FLOAT_EQ(sprite->get_rect().m_Width, 4.0f);
    EXPECT_FLOAT_EQ(sprite->get_pivot().x, 0.0f);
    EXPECT_EQ(s_Called, 1);

    // Served from the cache at once: the same sprite, no frame needed.
    ImageLoader::LoadImageWithPrefix5(second, Str("wooden"), called);
    EXPECT_EQ(second->GetSprite().Get(), sprite.Get());
    EXPECT_EQ(s_Called, 2);

    // Blank names load nothing through prefix 5; prefix 4 asks for the path as it is.
    const int32_t before = ResourceCache::Count();
    ImageLoader::LoadImageWithPrefix5(first, Str("   "), nullptr);
    EXPECT_EQ(ResourceCache::Count(), before);
    ImageLoader::LoadImageWithPrefix4(first, Str("   "));
    EXPECT_EQ(ResourceCache::Count(), before + 1);

    // A path without a texture leaves the target alone.
    Ref<ZE::UI::Image> third = screen->AddComponent<ZE::UI::Image>();
    ImageLoader::LoadImageWithPrefix1(third, Str("missing"));
    for (int i = 0; i < 3; ++i)
    {
        GetPreloadManager()->UpdateFrame();
        Frame();
    }
    EXPECT_EQ(third->GetSprite().Get(), nullptr);
}

TEST_F(ImageLoaderTest, ACabbieImageIsReleasedWhenItsLastTargetLetsGo)
{
    AddTexture("Images/Cabbies/cabbie_cy_art");
    Ref<ZE::GameObject> screen = ZE::GameObject::Create(Str("screen"));
    StringRef path = ImageLoader::CabbieArtPath(Str("cy"));
    for (const bool release : {true, false})
    {
        ImageLoader::SetReleaseModeForTests(release);
        Ref<ZE::UI::Image> a = screen->AddComponent<ZE::UI::Image>();
        Ref<ZE::UI::Image> b = screen->AddComponent<ZE::UI::Image>();
        ImageLoader::LoadCabbieImage(a, Str("cy"), a, nullptr);
        ImageLoader::LoadCabbieImage(b, Str("cy"), b, nullptr);
        FramesUntilShown(a);
        FramesUntilShown(b);
        EXPECT_EQ(ImageLoader::WaitingCount(path), 2);
        ASSERT_TRUE(ImageLoader::GetHost()->spriteCache->ContainsKey(path));
        // Both loads waited at once: the second to finish takes the first one's sprite.
        Ref<ZE::Sprite> sprite = ImageLoader::GetHost()->spriteCache->Get(path);
        EXPECT_EQ(a->GetSprite().Get(), sprite.Get());
        EXPECT_EQ(b->GetSprite().Get(), sprite.Get());

        ImageLoader::ReleaseCabbieImage(a, Str("cy"));
        EXPECT_TRUE(ZE::Object::OperatorBool(sprite)); // b still shows it
        ImageLoader::ReleaseCabbieImage(b, Str("cy"));
        EXPECT_EQ(ImageLoader::WaitingCount(path), 0);
        EXPECT_TRUE(ImageLoader::UnregisterTarget(path, a)); // nothing waits any more
        // Release mode unloads the texture and destroys the sprite; large devices keep both.
        EXPECT_EQ(ImageLoader::GetHost()->spriteCache->ContainsKey(path), !release) << release;
        EXPECT_EQ(ZE::Object::OperatorBool(sprite), !release) << release;
        if (release)
            AddTexture("Images/Cabbies/cabbie_cy_art"); // the next round loads it again
    }

    Ref<ZE::UI::Image> a = screen->AddComponent<ZE::UI::Image>();
    EXPECT_THROW(ImageLoader::LoadCabbieImage(a, Str("nobody"), nullptr, nullptr), Vantix::ManagedException);

    // The console loads every cabbie's and district's image without a target.
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    console->isEnabled = true;
    const int32_t before = ResourceCache::Count();
    console->PreloadImages();
    // ann and bo have art of their own; cy's is loaded already.
    EXPECT_EQ(ResourceCache::Count(), before + 2 + data->GetDistrictDefinitions()->Count());

    // At quit the host can be destroyed before a screen lets go of its image.
    ImageLoader::LoadCabbieImage(a, Str("cy"), a, nullptr);
    FramesUntilShown(a);
    ZE::Object::DestroyImmediate(ImageLoader::GetHost()->get_gameObject());
    EXPECT_NO_THROW(ImageLoader::ReleaseCabbieImage(a, Str("cy")));
    EXPECT_NO_THROW(ImageLoader::ReleaseDistrictArt(Str("market")));
}

// The cache keeps its entries for the process, so a request left in one would own its native
// operation to the end (the leak checker's report at quit): a finished load lets go of it and
// keeps the texture, and the host lets go of the loads still running when it goes.
TEST_F(ImageLoaderTest, LoadsLetGoOfTheirRequestsOnceDoneOrWhenTheHostGoes)
{
    Ref<ZE::Texture2D> texture = AddTexture("Images/Events/fair");
    AddTexture("Images/Events/parade");
    Ref<ZE::GameObject> screen = ZE::GameObject::Create(Str("screen"));
    Ref<ZE::UI::Image> first = screen->AddComponent<ZE::UI::Image>();
    ImageLoader::LoadImageWithPrefix6(first, Str("fair"));
    Ref<ResourceCacheEntry> entry = ResourceCache::GetOrLoadAsync(Str("Images/Events/fair"));
    Ref<ZE::ResourceRequest> request = entry->request;
    ASSERT_NE(request.Get(), nullptr) << "not preloaded: the load makes a request";
    ASSERT_NE(request->m_Ptr, nullptr);
    FramesUntilShown(first);
    ASSERT_TRUE(ZE::Object::OperatorBool(first->GetSprite()));
    EXPECT_EQ(request->m_Ptr, nullptr) << "the finished request still owns its operation";
    // Without the sprite cache a second load makes its sprite from the entry's texture.
    ImageLoader::GetHost()->cacheEnabled = false;
    Ref<ZE::UI::Image> second = screen->AddComponent<ZE::UI::Image>();
    ImageLoader::LoadImageWithPrefix6(second, Str("fair"));
    FramesUntilShown(second);
    ASSERT_TRUE(ZE::Object::OperatorBool(second->GetSprite()));
    EXPECT_EQ(second->GetSprite()->get_texture().Get(), texture.Get());

    Ref<ZE::UI::Image> third = screen->AddComponent<ZE::UI::Image>();
    ImageLoader::LoadImageWithPrefix6(third, Str("parade"));
    Ref<ZE::ResourceRequest> pending = ResourceCache::GetOrLoadAsync(Str("Images/Events/parade"))->request;
    ASSERT_NE(pending.Get(), nullptr);
    ASSERT_NE(pending->m_Ptr, nullptr);
    ZE::Object::DestroyImmediate(ImageLoader::GetHost()->get_gameObject());
    EXPECT_EQ(pending->m_Ptr, nullptr) << "a load cut short by the host's end still owns its operation";
}

// Keys are the folder followed by the object's name; a name seen before keeps its first object,
// and a preloaded path is served without a load.
TEST_F(ImageLoaderTest, PreloadedObjectsAreKeptFirstAndServedWithoutALoad)
{
    Ref<ZE::Texture2D> first = AddTexture("Images/Pre/first");
    first->set_name(Str("cab"));
    ResourceCache::PreloadFolder(Str("Images/Pre/"));
    const int32_t count = ResourceCache::Count();
    Ref<ZE::Texture2D> later = AddTexture("Images/Pre/later");
    later->set_name(Str("cab"));
    ResourceCache::PreloadFolder(Str("Images/Pre/"));
    EXPECT_EQ(ResourceCache::Count(), count);

    Ref<ResourceCacheEntry> entry = ResourceCache::GetOrLoadAsync(Str("Images/Pre/cab"));
    EXPECT_EQ(entry->preloaded.Get(), first.Get());
    EXPECT_EQ(entry->request.Get(), nullptr) << "a preloaded path started a load";
    EXPECT_EQ(ResourceCache::Count(), count);
}
} // namespace

namespace
{
// Values grow with the level the console shows (the discovery count, at least 1, plus its
// offset); the threshold table names the item that covers a premium-currency shortfall.
TEST_F(WorldRewardTest, ScaledValuesAndTheCoveringThresholdFollowTheHandWorkedFigures)
{
    const struct
    {
        int32_t base, step, level, expected;
    } scaled[] = {
        {10, 5, 1, 10}, {10, 5, 4, 25}, {10, 0, 9, 10}, {10, -3, 3, 4},
        {INT32_MAX, 1, 2, INT32_MIN}, // wraps as 32-bit integers do
    };
    for (const auto& c : scaled)
        EXPECT_EQ(RewardCatalogue::ScaleValue(c.base, c.step, c.level), c.expected) << c.base << "+" << c.step << "x(" << c.level << "-1)";

    Ref<TrunkSettings> trunks = data->GetTrunkSettings();
    trunks->levelStep = 5;
    Ref<TrunkSecondaryRecord> secondary = Vantix::New<TrunkSecondaryRecord>();
    secondary->number = 10;
    trunks->secondaryTable->Set(Str("scaled"), secondary);
    Ref<ArtListRecord1> item = Vantix::New<ArtListRecord1>();
    item->id = Str("scaledItem");
    item->number = 100;
    trunks->artList1->Add(item);
    EXPECT_EQ(RewardCatalogue::GetEffectiveLevel(), 1); // no discoveries yet
    EXPECT_EQ(RewardCatalogue::GetSecondaryScaledValue(Str("scaled")), 10);
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    console->discoveryOffset = 3; // the console shows level 4
    EXPECT_EQ(RewardCatalogue::GetEffectiveLevel(), 4);
    EXPECT_EQ(RewardCatalogue::GetSecondaryScaledValue(Str("scaled")), 25);
    EXPECT_EQ(RewardCatalogue::GetArtList1ScaledValue(Str("scaledItem")), 115);
    EXPECT_THROW(RewardCatalogue::GetSecondaryScaledValue(Str("nothing")), Vantix::ManagedException);
    EXPECT_THROW(RewardCatalogue::GetArtList2ScaledValue(Str("nothing")), Vantix::ManagedException);
    EXPECT_EQ(RewardCatalogue::GetTrunkTypeValue(Str("wooden")), trunks->GetTrunkTypeValue(Str("wooden")));

    // The art lists' fields by id: the same columns the name and icon lookups read.
    item->firstText = Str("item.name");
    item->secondText = Str("item.text");
    item->thirdText = Str("item_object");
    item->fourthText = Str("item_icon");
    Ref<ArtListRecord2> decoration = Vantix::New<ArtListRecord2>();
    decoration->id = Str("scaledDecoration");
    decoration->secondText = Str("decoration.text");
    decoration->value = 2.5f;
    decoration->thirdText = Str("decoration_icon");
    if (trunks->artList2.Get() == nullptr)
        trunks->artList2 = Vantix::New<Vantix::List<Ref<ArtListRecord2>>>();
    trunks->artList2->Add(decoration);
    EXPECT_EQ(RewardCatalogue::FindArtList1(Str("scaledItem")).Get(), item.Get());
    EXPECT_EQ(RewardCatalogue::FindArtList1(Str("scaledDecoration")).Get(), nullptr);
    EXPECT_EQ(RewardCatalogue::GetArtList1Name(Str("scaledItem"))->ToUTF8(), "item.name");
    EXPECT_EQ(RewardCatalogue::GetArtList1Text(Str("scaledItem"))->ToUTF8(), "item.text");
    EXPECT_EQ(RewardCatalogue::GetArtList1Object(Str("scaledItem"))->ToUTF8(), "item_object");
    EXPECT_EQ(RewardCatalogue::GetArtList1Icon(Str("scaledItem"))->ToUTF8(), RewardCatalogue::GetIcon(Str("scaledItem"))->ToUTF8());
    EXPECT_EQ(RewardCatalogue::FindArtList2(Str("scaledDecoration")).Get(), decoration.Get());
    EXPECT_EQ(RewardCatalogue::GetArtList2Text(Str("scaledDecoration"))->ToUTF8(), "decoration.text");
    EXPECT_FLOAT_EQ(RewardCatalogue::GetArtList2Float(Str("scaledDecoration")), 2.5f);
    EXPECT_EQ(RewardCatalogue::GetArtList2Icon(Str("scaledDecoration"))->ToUTF8(), "decoration_icon");
    EXPECT_THROW(RewardCatalogue::GetArtList2Text(Str("scaledItem")), Vantix::ManagedException) << "not in list 2";
    EXPECT_THROW(RewardCatalogue::GetTrunkTypeValue(Str("scaled")), Vantix::ManagedException) << "not a trunk type";

    trunks->thresholdTable = Vantix::New<Vantix::List<Ref<ThresholdRecord>>>();
    EXPECT_THROW(RewardCatalogue::FindCoveringThreshold(BigInt(1)), Vantix::ManagedException); // empty table
    for (auto [id, threshold] : {std::pair{"hundred", 100}, std::pair{"fifty", 50}, std::pair{"twoHundred", 200},
                                 std::pair{"alsoFifty", 50}, std::pair{"alsoTwoHundred", 200}})
    {
        Ref<ThresholdRecord> r = Vantix::New<ThresholdRecord>();
        r->id = Str(id);
        r->threshold = threshold;
        r->value = threshold * 2;
        trunks->thresholdTable->Add(r);
    }
    state->premium = BigInt(40);
    const struct
    {
        int64_t amount; // shortfall = amount - 40
        const char* id;
    } covering[] = {
        {100, "hundred"},        // 60 -> the first threshold of at least 60
        {540, "alsoTwoHundred"}, // 500: none covers it -> the last in threshold order
        {10, "fifty"},           // negative: the lowest threshold, the first of equals
        {90, "fifty"},           // exactly 50
        {91, "hundred"},
    };
    for (const auto& c : covering)
        EXPECT_EQ(RewardCatalogue::FindCoveringThreshold(BigInt(c.amount))->ToUTF8(), c.id) << c.amount;
    EXPECT_EQ(RewardCatalogue::GetThresholdValue(Str("twoHundred")), 400);
    EXPECT_EQ(RewardCatalogue::FindThresholdRecord(Str("none")).Get(), nullptr);
    EXPECT_THROW(RewardCatalogue::GetThresholdValue(Str("none")), Vantix::ManagedException);
}
} // namespace
