// Loading the design data: the repository's data set, and each malformed form of a document.
#include <algorithm>

#include "Game/Common/Singleton.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/GameTestSupport.h"
#include "Platform/Vantix/VantixFormat.h"

using namespace Game;
using namespace GameTest;
using Vantix::Ref;
using Vantix::StringRef;
using BigInt = Vantix::BigInteger;

namespace
{
std::string U8(const StringRef& s) { return s.Get() ? s->ToUTF8() : std::string("<null>"); }
StringRef S(const char* s) { return Vantix::Str(s); }

// The full message of an exception and its inner ones.
std::string Chain(const Vantix::ManagedException& e)
{
    std::string text = e.Message();
    for (System::Exception* in = e.Object()->_innerException.Get(); in != nullptr; in = in->_innerException.Get())
        text += " <- " + (in->GetMessage().Get() ? in->GetMessage()->ToUTF8() : std::string());
    return text;
}

class MasterDataTest : public GameFixture
{
protected:
    Ref<MasterDataManager> Load(const DocumentSet& docs)
    {
        return Singleton<MasterDataManager>::Create(MakeSource(docs).As<MasterDataSource>());
    }
    // The load's failure text; empty when it loaded.
    std::string LoadError(const DocumentSet& docs)
    {
        try
        {
            Load(docs);
        }
        catch (const Vantix::ManagedException& e)
        {
            return Chain(e);
        }
        return std::string();
    }
};

TEST_F(MasterDataTest, TheRepositoryDataSetLoadsWithEveryKindOfValue)
{
    Ref<DirectoryMasterDataSource> source = Vantix::New<DirectoryMasterDataSource>();
    source->root = S(ContentFolder().c_str());
    Ref<MasterData> data = Singleton<MasterDataManager>::Create(source.As<MasterDataSource>())->GetData();

    EXPECT_EQ(data->GetGroupDefinitions()->Count(), 2);
    EXPECT_EQ(data->GetCatalogueEntries()->Count(), 2);
    EXPECT_EQ(data->GetDistrictDefinitions()->Count(), 4);
    EXPECT_EQ(data->GetCabbieDefinitions()->Count(), 3);
    // One definition for each machine the flow runs (the main flow, the HUD tabs, the notices, the popups...).
    ASSERT_EQ(data->GetFlowMachineDefinitions()->Count(), data->GetFlowSettings()->machineNames->Length());

    Ref<GroupDefinition> downtown = data->GetGroupDefinitions()->Get(S("downtown"));
    ASSERT_TRUE(downtown->firstColor.hasValue);
    EXPECT_FLOAT_EQ(downtown->firstColor.value.r, 0xF2 / 255.0f);
    EXPECT_FLOAT_EQ(downtown->secondColor.value.a, 1.0f);
    // The collection's locked cards need both tints of every group.
    EXPECT_TRUE(data->GetGroupDefinitions()->Get(S("harbour"))->secondColor.hasValue);

    // Enumerations by name and by number.
    EXPECT_EQ(data->GetCabbieDefinitions()->Get(S("ann"))->rarity, CabbieRarity::Common);
    EXPECT_EQ(data->GetCabbieDefinitions()->Get(S("bo"))->rarity, CabbieRarity::Rare);
    EXPECT_EQ(data->GetCabbieDefinitions()->Get(S("cy"))->rarity, CabbieRarity::Epic);

    EXPECT_EQ(data->GetGeneralSettings()->amount.ToString(), "1000000000000000000000");
    EXPECT_EQ(data->GetCatalogueEntries()->Get(S("docks"))->price.ToString(), "1000000");

    // Completion steps fill what the documents leave out.
    Ref<EnvironmentSettings> env = data->GetEnvironmentSettings();
    EXPECT_EQ(U8(env->featureTables->features->Get(S("Traffic"))), "density=0.5");
    EXPECT_EQ(env->featureTables->firstTable->Count(), 0);
    EXPECT_EQ(U8(env->featureTables->thirdTable->Get(S("Ambient"))->Get(S("standard"))), "Ambient");
    EXPECT_EQ(U8(env->links->second->FormatFirst(21)), "https://example.invalid/v/21/news");
    EXPECT_FALSE(env->links->first->HasBoth());

    Ref<FlowMachineDefinition> main = data->GetFlowMachineDefinitions()->Get(S("main"));
    EXPECT_EQ(U8(main->initialState), "boot");
    Ref<FlowStateDefinition> city = main->states->Get(S("city"));
    EXPECT_FLOAT_EQ(city->timedCondition.seconds, 2.5f);
    // Reaching the city ends the start-up: the flow may free unused assets from then on.
    ASSERT_EQ(city->enterConditions->Count(), 1);
    EXPECT_TRUE(city->enterConditions->Get(S(FlowController::kUnloadAllowedCondition)));
    // It frees them on entering the city and when a screen or a tab goes back home; nowhere else.
    std::vector<std::string> unloading;
    for (auto machine : *data->GetFlowMachineDefinitions())
        for (auto state : *machine.value->states)
            if (state.value->unloadUnusedAssets)
                unloading.push_back(U8(machine.key) + "/" + U8(state.key));
    std::sort(unloading.begin(), unloading.end());
    EXPECT_EQ(unloading, (std::vector<std::string>{"main/city", "screens/home", "tabs/home"}));
    EXPECT_EQ((*city->transitions)[0]->requiredTrue->Length(), 0);
    for (const char* key : {"loading", "city", "hud", "districts", "notice"})
        EXPECT_TRUE(data->GetFlowSettings()->scenes->ContainsKey(S(key))) << key;

    EXPECT_TRUE(MasterDataManager::ValidateCatalogueOrder());

    // Art names resolve through the art-reference folder table: a trunk type's art name with
    // the icon suffix names its sprite, its type id with the suffix what it holds.
    EXPECT_EQ(data->GetArtReferences()->Count(), 4);
    Ref<TrunkDefinition> wooden = data->GetTrunkSettings()->GetTrunkTypes()->Get(S("wooden"));
    Ref<ArtReference> art = data->FindArtReference(wooden->artName);
    ASSERT_NE(art.Get(), nullptr);
    EXPECT_EQ(U8(art->GetResourceName()), "Sprites/Trunks/Wooden");
    EXPECT_EQ(art->GetCount(0), 2);
    EXPECT_EQ(art->GetCount(1), 1);
    EXPECT_EQ(art->GetCount(6), 0);
    EXPECT_FLOAT_EQ(art->DrawAmount(0.5f), 250.0f);
    EXPECT_FLOAT_EQ(art->tuning->second, 0.2f);
    // One bound is no range; absent members take their defaults.
    Ref<ArtReference> paper = data->FindArtReference(S("trunk_paper"));
    ASSERT_NE(paper.Get(), nullptr);
    EXPECT_FLOAT_EQ(paper->DrawAmount(0.5f), 0.0f);
    EXPECT_EQ(paper->tuning.Get(), nullptr);
    EXPECT_EQ(data->FindArtReference(S("trunk_missing")).Get(), nullptr);
    EXPECT_EQ(data->FindArtReference(nullptr).Get(), nullptr);
    // The trunk rows and art lists are searched by id and amount.
    Ref<TrunkSettings> trunks = data->GetTrunkSettings();
    EXPECT_EQ(U8(trunks->FindArtList1(S("coin"))->firstText), "Sprites/Coin");
    EXPECT_EQ(trunks->FindArtList1(S("banner")).Get(), nullptr);
    EXPECT_EQ(U8(trunks->FindArtList2(S("banner"))->firstText), "Sprites/Banner");
    EXPECT_EQ(U8(trunks->FindRewardRow(BigInt(1500))->id), "large");
    EXPECT_EQ(U8(trunks->FindRewardRow(BigInt(999))->id), "small");
    EXPECT_EQ(U8(trunks->GetSecondaryTable()->Get(S("gift"))->GetArtName()), "trunk_paper");
    // Fares: the old town's rate and passenger values, the pickup settings' factor.
    Ref<CatalogueEntry> oldTown = data->GetCatalogueEntries()->Get(S("old_town"));
    EXPECT_EQ(oldTown->fareRate, BigInt(10));
    EXPECT_EQ(oldTown->GetPassengerValue(1), BigInt(5));
    EXPECT_EQ(oldTown->GetPassengerValue(7), BigInt(50)); // past the list: its last value (a marked special passenger's)
    EXPECT_FLOAT_EQ(data->GetPickupSettings()->fareFactor, 1.0f);
}

TEST_F(MasterDataTest, AbsentMembersTakeTheirDeclaredDefaults)
{
    DocumentSet docs = MinimalDocuments();
    docs.Add("Common", "environmentSettings", R"({"environmentKind": 2})");
    docs.Add("cabbieDefinitions", "plain", R"({"caption": "Plain"})");
    Ref<MasterData> data = Load(docs)->GetData();
    Ref<CabbieDefinition> plain = data->GetCabbieDefinitions()->Get(S("plain"));
    EXPECT_FLOAT_EQ(plain->imageScale, 1.0f);
    EXPECT_EQ(plain->rarity, CabbieRarity::Common);
    EXPECT_EQ(plain->tags.Get(), nullptr);
    EXPECT_FALSE(plain->firstColor.hasValue);
    Ref<EnvironmentSettings> env = data->GetEnvironmentSettings();
    EXPECT_EQ(env->environmentKind, 2);
    ASSERT_NE(env->links.Get(), nullptr);
    EXPECT_EQ(U8(env->serverAddress), "");
    ASSERT_NE(env->analytics.Get(), nullptr);
    EXPECT_EQ(env->featureTables->features->Count(), 0);
    // Empty folders give empty tables.
    EXPECT_EQ(data->GetDistrictDefinitions()->Count(), 0);
    EXPECT_EQ(data->GetArtReferences()->Count(), 0);
}

TEST_F(MasterDataTest, VersionLinksReplaceEveryTokenAndNeedBothTexts)
{
    struct Case
    {
        const char* first;
        const char* second;
        int32_t version;
        const char* formattedFirst;
        const char* formattedSecond;
        bool hasBoth;
    } cases[] = {
        {"", "b/{version}", 7, "", "b/7", false},
        {"a/{version}/x{version}", "", 12, "a/12/x12", "", false},
        {"plain", "v{version}", -3, "plain", "v-3", true},
    };
    for (const Case& c : cases)
    {
        Ref<VersionLinkTemplates> links = Vantix::New<VersionLinkTemplates>();
        links->first = S(c.first);
        links->second = S(c.second);
        EXPECT_EQ(U8(links->FormatFirst(c.version)), c.formattedFirst) << c.first;
        EXPECT_EQ(U8(links->FormatSecond(c.version)), c.formattedSecond) << c.second;
        EXPECT_EQ(links->HasBoth(), c.hasBoth) << c.first << " | " << c.second;
    }
    // A null text formats as the empty text.
    Ref<VersionLinkTemplates> unread = Vantix::New<VersionLinkTemplates>();
    unread->first = nullptr;
    EXPECT_EQ(U8(unread->FormatFirst(1)), "");
    EXPECT_FALSE(unread->HasBoth());
}

// The documents carry members that no rule reads; a record without them would fail the load on
// an unknown member.
TEST_F(MasterDataTest, MembersNoRuleReadsStillLoad)
{
    struct Case
    {
        const char* folder;
        const char* document;
        const char* json;
    } cases[] = {
        {"cabbieDefinitions", "zed", R"({"caption": "Zed", "extraField": "x"})"},
        {"catalogueEntries", "pier", R"({"districtIds": [], "extraField": "x"})"},
        {"artReferences", "crate_icon", R"({"extraField1": "x", "extraField2": "y", "extraField3": "z", "resourceName": "Crate"})"},
        {"Common", "levelCurveTables", R"({"tagRecords": {"speed": {"extraField": "x", "nameKey": "tag.speed"}}})"},
        {"Common", "trunkSettings", R"({"unusedValue": 1.5, "unusedNumber": 3, "extraField1": "x", "extraField2": "y"})"},
    };
    for (const Case& c : cases)
    {
        Game::ResetAllSingletons();
        DocumentSet docs = MinimalDocuments();
        docs.Add(c.folder, c.document, c.json);
        EXPECT_EQ(LoadError(docs), "") << c.folder << "/" << c.document;
    }
    // The last case's data is the one loaded.
    EXPECT_EQ(Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings()->unusedNumber, 3);
}

TEST_F(MasterDataTest, MalformedDocumentsFailNamingTheFileAndMember)
{
    struct Case
    {
        const char* name;
        const char* folder;
        const char* document;
        const char* json; // null: the document is left out
        std::vector<std::string> mentions;
    } cases[] = {
        {"unknown member", "Common", "newGameSettings", R"({"startingCash": 5, "startingCosh": 6})",
         {"newGameSettings", "startingCosh"}},
        {"wrong type", "Common", "newGameSettings", R"({"startingCash": "lots"})", {"newGameSettings", "startingCash"}},
        {"nested unknown member", "Common", "environmentSettings", R"({"links": {"second": {"thrid": ""}}})",
         {"environmentSettings", "links.second.thrid"}},
        {"missing document", "Common", "orderSettings", nullptr, {"orderSettings"}},
        {"malformed text", "Common", "generalSettings", R"({"key": )", {"generalSettings"}},
        {"bad enumeration name", "cabbieDefinitions", "zed", R"({"rarity": "Legendary"})", {"cabbieDefinitions", "zed", "rarity"}},
        {"bad colour in a folder entry", "groupDefinitions", "uptown", R"({"firstColor": "#0011223344"})",
         {"groupDefinitions/uptown", "firstColor"}},
        {"bad big integer", "districtDefinitions", "slums", R"({"price": "12x"})", {"districtDefinitions/slums", "price"}},
        {"unknown member of an art reference", "artReferences", "crate_icon", R"({"resourceName": "Crate", "tuning": {"fourth": 1}})",
         {"artReferences/crate_icon", "tuning.fourth"}},
        {"type name outside the allow-list", "Common", "cabbieArtDefaults", R"({"$type": "System.Exception"})",
         {"cabbieArtDefaults", "not allowed"}},
        {"type name of another record", "Common", "cabbieArtDefaults", R"({"$type": "Game.OrderSettings, Assembly-CSharp"})",
         {"cabbieArtDefaults", "not a Game.CabbieArtDefaults"}},
        {"a fixed table short of values", "Common", "drivingSettings", R"({"values": [1, 2, 3]})",
         {"drivingSettings", "3 values, not 36"}},
        {"world events without their five timings", "Common", "worldEventSettings", R"({"timings": [1]})",
         {"worldEventSettings", "1 timings"}},
    };
    for (const Case& c : cases)
    {
        Game::ResetAllSingletons();
        DocumentSet docs = MinimalDocuments();
        if (c.json != nullptr)
            docs.Add(c.folder, c.document, c.json);
        else
            for (auto& f : docs.folders)
                for (size_t i = 0; i < f.second.size(); ++i)
                    if (f.second[i].first == c.document)
                        f.second.erase(f.second.begin() + static_cast<long>(i));
        const std::string error = LoadError(docs);
        ASSERT_FALSE(error.empty()) << c.name;
        for (const std::string& m : c.mentions)
            EXPECT_NE(error.find(m), std::string::npos) << c.name << ": '" << m << "' not in: " << error;
    }
}

TEST_F(MasterDataTest, AFailedLoadLeavesNoHalfBuiltManagerAndStopsAtThatTable)
{
    DocumentSet docs = MinimalDocuments();
    docs.Add("Common", "generalSettings", R"({"nope": 1})");
    // The table order is the root's field order: what was read before the failing table is set,
    // nothing after it is.
    Ref<MasterData> root = Vantix::New<MasterData>();
    EXPECT_THROW(MasterDataManager::LoadAllTables(root, MakeSource(docs).As<MasterDataSource>()), Vantix::ManagedException);
    EXPECT_NE(root->GetNewGameSettings().Get(), nullptr);
    EXPECT_EQ(root->GetGeneralSettings().Get(), nullptr);
    EXPECT_EQ(root->GetOrderSettings().Get(), nullptr);

    // A manager whose load failed is not left registered half-built: readers see none, and a
    // later construction with good data succeeds.
    EXPECT_THROW(Load(docs), Vantix::ManagedException);
    EXPECT_FALSE(Singleton<MasterDataManager>::HasInstance());
    EXPECT_NE(Load(MinimalDocuments())->GetData()->GetGeneralSettings().Get(), nullptr);
}

TEST_F(MasterDataTest, CatalogueOrderNamesOnlyDefinedEntriesAndDistricts)
{
    DocumentSet docs = MinimalDocuments(0);
    docs.Add("Common", "orderSettings", R"({"orderedIds": ["a"]})");
    docs.Add("catalogueEntries", "a", R"({"districtIds": ["d1", "d2"]})");
    docs.Add("districtDefinitions", "d1", "{}");
    Load(docs);
    Lines().clear();
    EXPECT_FALSE(MasterDataManager::ValidateCatalogueOrder());
    EXPECT_EQ(CountLines("'d2'"), 1);

    Game::ResetAllSingletons();
    docs.Add("districtDefinitions", "d2", "{}");
    Load(docs);
    Lines().clear();
    EXPECT_TRUE(MasterDataManager::ValidateCatalogueOrder());
    EXPECT_TRUE(Lines().empty());

    Game::ResetAllSingletons();
    docs.Add("Common", "orderSettings", R"({"orderedIds": ["a", "b"]})");
    Load(docs);
    EXPECT_FALSE(MasterDataManager::ValidateCatalogueOrder());
    EXPECT_EQ(CountLines("'b'"), 1);
}

TEST_F(MasterDataTest, FolderTablesMustBeDictionariesKeyedByText)
{
    EXPECT_EQ(MasterDataManager::GetDictionaryValueType(S("t"), Vantix::ClassOf<Vantix::Dictionary<StringRef, Ref<GroupDefinition>>>()),
              Vantix::ClassOf<GroupDefinition>());
    try
    {
        MasterDataManager::GetDictionaryValueType(S("byNumber"), Vantix::ClassOf<Vantix::Dictionary<int32_t, Ref<GroupDefinition>>>());
        FAIL() << "a number-keyed folder table was accepted";
    }
    catch (const Vantix::ManagedException& e)
    {
        EXPECT_NE(e.Message().find("byNumber"), std::string::npos);
        EXPECT_NE(e.Message().find("Int32"), std::string::npos);
    }
    EXPECT_THROW(MasterDataManager::GetDictionaryValueType(S("list"), Vantix::ClassOf<Vantix::List<StringRef>>()),
                 Vantix::ManagedException);
}

// A folder table that fails names itself three times in its own text, before the cause's.
TEST_F(MasterDataTest, AFailedFolderTableNamesItselfBeforeTheCause)
{
    DocumentSet docs = MinimalDocuments();
    docs.Add("groupDefinitions", "uptown", R"({"firstColor": "#0011223344"})");
    try
    {
        Load(docs);
        FAIL() << "a bad folder entry was accepted";
    }
    catch (const Vantix::ManagedException& e)
    {
        const std::string outer = e.Message();
        System::Exception* inner = e.Object()->_innerException.Get();
        ASSERT_NE(inner, nullptr);
        const std::string cause = inner->GetMessage()->ToUTF8();
        ASSERT_GE(outer.size(), cause.size());
        ASSERT_EQ(outer.compare(outer.size() - cause.size(), cause.size(), cause), 0) << outer;
        const std::string own = outer.substr(0, outer.size() - cause.size());
        int names = 0;
        for (size_t at = own.find("groupDefinitions"); at != std::string::npos; at = own.find("groupDefinitions", at + 1))
            ++names;
        EXPECT_EQ(names, 3) << own;
    }
}
} // namespace

#include "Game/Server/AssetBundleService.h"
#include "Game/Services/ServerLinks.h"

namespace
{
TEST_F(MasterDataTest, ServerLinksEncodeTheUserAndMatchLocationsExactly)
{
    Ref<DirectoryMasterDataSource> source = Vantix::New<DirectoryMasterDataSource>();
    source->root = S(ContentFolder().c_str());
    Singleton<MasterDataManager>::Create(source.As<MasterDataSource>());
    EXPECT_EQ(U8(ServerLinks::UserRecordUrl(S("ann"))), "https://example.invalid/api/users/ann");
    // An id cannot leave its path segment or add a query.
    EXPECT_EQ(U8(ServerLinks::UserRecordUrl(S("../admin?all=1&x=#"))),
              "https://example.invalid/api/users/..%2Fadmin%3Fall%3D1%26x%3D%23");
    EXPECT_EQ(U8(ServerLinks::PostUrl()), "https://example.invalid/api/records");
    EXPECT_THROW(ServerLinks::PostUserRecord(Vantix::New<UserRecord>()), Vantix::ManagedException) << "a record without details";

    struct Location
    {
        const char* id;
        bool first;
    } locations[] = {{"old_town", true}, {"old_town_east", false}, {"the_old_town", false}, {"docks", false}, {"", false}};
    for (const Location& l : locations)
        EXPECT_EQ(ServerLinks::IsFirstLocation(S(l.id)), l.first) << l.id;

    struct Version
    {
        const char* text;
        bool starts;
    } versions[] = {{"12", true}, {"+12", true}, {" 12 ", true}, {"1.2", false}, {"0", false}, {"-3", false}, {"", false},
                    {"99999999999", false}, {"2147483648", false}};
    for (const Version& v : versions)
    {
        ArrayRef<StringRef> links = ServerLinks::ContentDownloadLinks(S(v.text));
        EXPECT_EQ(links.Get() != nullptr, v.starts) << v.text;
    }
    ArrayRef<StringRef> links = ServerLinks::ContentDownloadLinks(S("12"));
    EXPECT_EQ(U8((*links)[0]), "https://example.invalid/v/12/data");
    EXPECT_EQ(U8((*links)[1]), "https://example.invalid/v/12/news");

    // The travel check: the first location needs no download, a finished one is left alone.
    EXPECT_THROW(ServerLinks::CheckContentDownload(S("docks")), Vantix::ManagedException) << "no download service";
    Ref<AssetBundleService> download = Singleton<AssetBundleService>::Create();
    EXPECT_TRUE(ServerLinks::CheckContentDownload(S("old_town")));
    EXPECT_FALSE(download->IsStarted());
    download->Complete(nullptr);
    EXPECT_FALSE(ServerLinks::CheckContentDownload(S("old_town")));
}

TEST_F(MasterDataTest, UserRecordAnswersReachEveryCallbackOfTheChain)
{
    std::vector<std::string> heard;
    auto listener = [&heard](const char* who) {
        return UserRecordCallback::From([&heard, who](Ref<UserRecord> r) { heard.push_back(std::string(who) + ":" + U8(r->id)); });
    };
    UserRecordCallbackRef chain = UserRecordCallback::Combine(listener("a"), listener("b"));
    Ref<UserRecord> record = Vantix::New<UserRecord>();
    record->id = S("u1");
    ServerLinks::OnUserRecordReceived(chain, true, record);
    ServerLinks::OnUserRecordReceived(chain, false, nullptr); // a failed fetch: an empty record
    EXPECT_EQ(heard, (std::vector<std::string>{"a:u1", "b:u1", "a:<null>", "b:<null>"}));
    EXPECT_THROW(ServerLinks::OnUserRecordReceived(chain, true, Vantix::New<UserRecordDetails>()), Vantix::ManagedException);
    EXPECT_EQ(heard.size(), 4u);
}
} // namespace

#include "Game/Core/Localization.h"

namespace
{
TEST_F(MasterDataTest, LookupsAnswerFromTheDataAndRefuseDuplicateIds)
{
    Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
    texts->root = S((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
    Singleton<Localization>::Create(texts.As<LocalizationSource>(), S("English"), 8);
    Ref<DirectoryMasterDataSource> source = Vantix::New<DirectoryMasterDataSource>();
    source->root = S(ContentFolder().c_str());
    Ref<MasterDataManager> md = Singleton<MasterDataManager>::Create(source.As<MasterDataSource>());

    Ref<GroupLookup> groups = md->GetGroupLookup();
    EXPECT_EQ(U8(groups->GetGroupName(S("harbour"))), "Harbour");
    EXPECT_EQ(U8(groups->GetGroupName(S("moon"))), "moon");
    EXPECT_EQ(U8(groups->GetSecondLinkedGroupId(S("downtown"))), "harbour");
    EXPECT_EQ(U8(groups->GetFirstLinkedGroupId(S("downtown"))), "");

    Ref<DefinitionIndex> defs = md->GetDefinitionIndex();
    EXPECT_EQ(U8(defs->GetGroupOrNull(S("docks"))), "harbour");
    EXPECT_EQ(defs->GetGroupOrNull(S("nowhere")).Get(), nullptr);
    EXPECT_EQ(U8(defs->GetCatalogueOfMember(S("piers"))), "docks");
    EXPECT_EQ(U8(defs->GetCatalogueName(S("old_town"))), "Old Town");
    struct Order
    {
        const char* id;
        const char* next;
        const char* previous;
        int32_t position;
    } order[] = {{"old_town", "docks", "docks", 0}, {"docks", "old_town", "old_town", 1}, {"atlantis", "atlantis", "atlantis", 0}};
    for (const Order& o : order)
    {
        EXPECT_EQ(U8(defs->GetNextOrderedId(S(o.id))), o.next) << o.id;
        EXPECT_EQ(U8(defs->GetPreviousOrderedId(S(o.id))), o.previous) << o.id;
        EXPECT_EQ(defs->GetOrderPosition(S(o.id)), o.position) << o.id;
    }
    EXPECT_EQ(defs->GetCatalogueLastAmount(S("docks")).ToString(), "90000000");
    EXPECT_EQ(defs->GetCatalogueLastAmount(nullptr).ToString(), "0");

    Ref<NameLookup> names = md->GetNameLookup();
    EXPECT_EQ(U8(names->GetCabbieName(S("bo"))), "Bo");
    EXPECT_EQ(U8(names->GetGroupOfCabbie(S("cy"))), "harbour");
    EXPECT_EQ(U8(names->GetCabbieArtName(S("cy"))), "cabbie_cy_art");
    EXPECT_EQ(U8(names->GetCabbieArtName(S("ann"))), "cabbie_ann");
    struct Rarity
    {
        const char* name;
        int32_t rank;
    } rarities[] = {{"Common", 1}, {"Rare", 2}, {"Epic", 3}, {"Legendary", -1}, {"2", -1}};
    for (const Rarity& r : rarities)
        EXPECT_EQ(NameLookup::GetRarityRank(S(r.name)), r.rank) << r.name;
    EXPECT_EQ(NameLookup::GetRarityRank(nullptr), -1);

    // A cabbie listed by two groups stops the manager's construction.
    Game::ResetAllSingletons();
    DocumentSet docs = MinimalDocuments();
    docs.Add("groupDefinitions", "a", R"({"cabbieIds": ["x"]})").Add("groupDefinitions", "b", R"({"cabbieIds": ["x"]})");
    EXPECT_FALSE(LoadError(docs).empty());
    EXPECT_FALSE(Singleton<MasterDataManager>::HasInstance());
}
} // namespace

namespace
{
TEST_F(MasterDataTest, LevelCurvesClampLevelsAndFormatByDisplayKind)
{
    Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
    texts->root = S((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
    Singleton<Localization>::Create(texts.As<LocalizationSource>(), S("English"), 8);
    Ref<DirectoryMasterDataSource> source = Vantix::New<DirectoryMasterDataSource>();
    source->root = S(ContentFolder().c_str());
    Ref<LevelCurves> curves = Singleton<MasterDataManager>::Create(source.As<MasterDataSource>())->GetLevelCurves();
    struct Level
    {
        int32_t level;
        float value;
    } levels[] = {{-3, 0.05f}, {0, 0.05f}, {1, 0.1f}, {2, 0.2f}, {7, 0.7f}, {9, 0.7f}};
    for (const Level& l : levels)
        EXPECT_FLOAT_EQ(curves->GetValue(S("market"), l.level), l.value) << l.level;
    EXPECT_FLOAT_EQ(curves->GetDefaultValue(7), 1000.0f);
    EXPECT_FLOAT_EQ(curves->GetDefaultValue(40), 5100.0f); // past the end: the last
    EXPECT_THROW(curves->GetValue(S("unknown"), 0), Vantix::ManagedException);
    EXPECT_EQ(U8(curves->GetLabel(S("market"), true, false)), "+");
    EXPECT_EQ(U8(curves->GetLabel(S("market"), true, true)), "++");
    EXPECT_EQ(U8(curves->GetLabel(S("market"), false, true)), "-");
    EXPECT_EQ(U8(curves->GetLabel(S("unknown"), true, true)), "");
    EXPECT_EQ(U8(curves->GetNameText(S("piers"))), "Pier trips");
    EXPECT_EQ(U8(curves->GetFormattedValue(S("market"), true, 0.259f)), "+25%"); // percent, cut not rounded
    EXPECT_EQ(U8(curves->GetFormattedValue(S("piers"), true, 3.9f)), "+3");
    EXPECT_EQ(U8(curves->GetFormattedValue(S("piers"), false, 3.9f)), "+0");
    EXPECT_EQ(U8(curves->GetFormattedValue(S("unknown"), true, 1.0f)), "");
}
} // namespace

TEST_F(MasterDataTest, ProgressHelpersAnswerRatesSynergiesMilestonesAndDistrictOrder)
{
    DocumentSet docs = MinimalDocuments(0);
    docs.Add("Common", "orderSettings", R"({"orderedIds": ["b", "a"]})");
    docs.Add("Common", "milestoneSettings", R"({"districts": {"d1": {"2": {}, "5": {}, "9": {}}, "d2": null}})");
    docs.Add("Common", "levelCurveTables", R"({"tagRecords": {"fast": {"displayKind": 4}, "calm": {"displayKind": 1}}})");
    docs.Add("catalogueEntries", "a", R"({"districtIds": ["d1", "d2"]})");
    docs.Add("catalogueEntries", "b", R"({"districtIds": ["d3"]})");
    docs.Add("districtDefinitions", "d1", R"({"levelDurations": [7.5, 6], "tags": ["calm", "fast", "wet"],
                                              "firstKey": "one", "thirdKey": "three"})");
    docs.Add("districtDefinitions", "d2", "{}");
    docs.Add("districtDefinitions", "d3", "{}");
    docs.Add("cabbieDefinitions", "c1", R"({"tags": ["wet", "fast", "calm"]})");
    Ref<ProgressHelpers> p = Load(docs)->GetProgressHelpers();
    ASSERT_NE(p.Get(), nullptr);

    EXPECT_DOUBLE_EQ(ProgressHelpers::GetHourlyRate(S("d1")), 480.0);
    EXPECT_DOUBLE_EQ(ProgressHelpers::GetHourlyRate(S("nowhere")), 1.0);
    EXPECT_TRUE(ProgressHelpers::IsDistrictFirstKey(S("d1"), S("one")));
    EXPECT_FALSE(ProgressHelpers::IsDistrictSecondKey(S("d1"), S(""))) << "an empty second key matches nothing";
    EXPECT_EQ(U8(p->GetDistrictThirdKey(S("d1"))), "three");
    EXPECT_EQ(U8(p->GetDistrictThirdKey(S("nowhere"))), "");

    // "wet" is shared but has no curve; the cabbie's order decides between "fast" and "calm".
    EXPECT_TRUE(p->HasTag(S("d1"), S("c1"), S("wet")));
    EXPECT_FALSE(p->HasTag(S("d2"), S("c1"), S("wet")));
    EXPECT_TRUE(p->HasSynergy(S("d1"), S("c1")));
    EXPECT_FALSE(p->HasSynergy(S("d1"), S("nobody")));
    EXPECT_EQ(U8(p->FindSynergyOfKind(S("d1"), S("c1"), 4)), "fast");
    EXPECT_EQ(U8(p->FindSynergyOfKind(S("d1"), S("c1"), 1)), "calm");
    EXPECT_EQ(p->FindSynergyOfKind(S("d1"), S("c1"), 2).Get(), nullptr);

    const struct { int32_t level; int32_t reached; } milestones[] = {{0, 0}, {1, 1}, {4, 2}, {8, 3}, {2147483647, 3}};
    for (const auto& m : milestones)
        EXPECT_EQ(p->CountMilestonesReached(S("d1"), m.level), m.reached) << m.level;
    EXPECT_EQ(p->CountMilestonesReached(S("d2"), 10), 0);

    ListRef<StringRef> ids = p->GetOrderedDistrictIds();
    ASSERT_EQ(ids->Count(), 3);
    EXPECT_EQ(U8(ids->Get(0)), "d3");
    EXPECT_EQ(ids.Get(), p->GetOrderedDistrictIds().Get()) << "built once";
    EXPECT_EQ(p->GetDistrictNumber(S("d3")), 1);
    EXPECT_EQ(p->GetDistrictNumber(S("d2")), 3);
    EXPECT_THROW(p->GetDistrictNumber(S("nowhere")), Vantix::ManagedException);
}

TEST_F(MasterDataTest, CatalogueFieldsAreReadByIdAndAnUnknownPriceIsMinusOne)
{
    DocumentSet docs = MinimalDocuments(0);
    docs.Add("catalogueEntries", "a", R"({"districtIds": [], "price": 250, "kind": 2, "minSpawnInterval": 1.5,
        "maxSpawnInterval": 4, "pickupSetting1": 0.25, "pickupSetting2": 0.5, "pickupSetting3": 0.75,
        "pickupAmount1": 10, "pickupAmount2": "20", "pickupAmount3": 30, "pickupAltAmount3": 300,
        "kind0Chance": 0.5, "kind1Chance": 0.3, "idleChance": 0.2, "spawnChance": 0.05})");
    Ref<DefinitionIndex> defs = Load(docs)->GetDefinitionIndex();
    ASSERT_NE(defs.Get(), nullptr);
    EXPECT_EQ(defs->GetCatalogueKind(S("a")), 2);
    EXPECT_FLOAT_EQ(defs->GetCatalogueSpawnIntervalMin(S("a")), 1.5f);
    EXPECT_FLOAT_EQ(defs->GetCatalogueSpawnIntervalMax(S("a")), 4.0f);
    EXPECT_FLOAT_EQ(defs->GetCataloguePickupSetting1(S("a")), 0.25f);
    EXPECT_FLOAT_EQ(defs->GetCataloguePickupSetting2(S("a")), 0.5f);
    EXPECT_FLOAT_EQ(defs->GetCataloguePickupSetting3(S("a")), 0.75f);
    EXPECT_EQ(defs->GetCataloguePickupAmount1(S("a")).ToString(), "10");
    EXPECT_EQ(defs->GetCataloguePickupAmount2(S("a")).ToString(), "20");
    EXPECT_EQ(defs->GetCataloguePickupAmount3(S("a")).ToString(), "30");
    EXPECT_EQ(defs->GetCataloguePickupAltAmount3(S("a")).ToString(), "300");
    EXPECT_FLOAT_EQ(defs->GetCatalogueSpawnTuning1(S("a")), 0.5f);
    EXPECT_FLOAT_EQ(defs->GetCatalogueSpawnTuning2(S("a")), 0.3f);
    EXPECT_FLOAT_EQ(defs->GetCatalogueSpawnTuning3(S("a")), 0.2f);
    EXPECT_FLOAT_EQ(defs->GetCatalogueSpawnChance(S("a")), 0.05f);
    EXPECT_THROW(defs->GetCataloguePickupAmount1(S("nowhere")), Vantix::ManagedException);

    Vantix::BigInteger amount;
    EXPECT_TRUE(defs->TryGetCatalogueAmount(S("a"), amount));
    EXPECT_EQ(amount.ToString(), "250");
    EXPECT_FALSE(defs->TryGetCatalogueAmount(S("nowhere"), amount));
    EXPECT_EQ(amount.ToString(), "-1");
}

TEST_F(MasterDataTest, ScreenRecordsReadEveryFieldAndPairsBecomeTextPairs)
{
    DocumentSet docs = MinimalDocuments(0);
    docs.Add("Common", "progressScreenSettings", R"({"firstPairs": [{"key": "a", "value": "1"}, {"key": "b"}],
                                                    "secondPairs": [], "firstAmount": "123456789012345678901"})");
    docs.Add("Common", "generalSettings", R"({"popupText": "popup.text", "popupCabbieId": "cy", "screenSeconds": 30,
        "cashThreshold": 5000, "supportSubjectKey": "support.subject", "secondLink": "https://example.invalid/2",
        "entries": [{"first": "x", "second": "y"}, {"first": "z"}]})");
    docs.Add("Common", "rewardCycleSettings", R"({"firstEntryId": "e1", "entries": [{"id": "e1", "nextId": "e2", "goalKind": 7,
        "goalTarget": "99999999999999999999", "titleKey": "t1", "secondTitleKey": "t2", "progressTextKey": "t3", "fifthText": "t5",
        "items": [{"kind": 1, "amount": 4000000000}], "milestoneFractions": [0.25, 0.5]}]})");
    docs.Add("Common", "trunkSettings", R"({"trunkTypes": {"wooden": {"maxOpenNowCost": 12}}})");
    docs.Add("Common", "goalSettings", R"({"followUps": {"e1": ["e2"], "e2": []}})");
    Ref<MasterDataManager> manager = Load(docs);
    Ref<MasterData> data = manager->GetData();

    Ref<ProgressHelpers> p = manager->GetProgressHelpers();
    Vantix::ArrayRef<Ref<TextPair>> first = p->GetFirstPairArray();
    ASSERT_EQ(first->Length(), 2);
    EXPECT_EQ(U8((*first)[0]->key) + "=" + U8((*first)[0]->value), "a=1");
    EXPECT_EQ(U8((*first)[1]->value), "<null>") << "an absent text stays unset";
    EXPECT_EQ(first.Get(), p->GetFirstPairArray().Get()) << "built once";
    EXPECT_EQ(p->GetSecondPairArray()->Length(), 0);
    EXPECT_EQ(data->GetProgressScreenSettings()->firstAmount.ToString(), "123456789012345678901");

    Ref<GeneralSettings> general = data->GetGeneralSettings();
    EXPECT_EQ(U8(general->popupText), "popup.text");
    EXPECT_EQ(general->screenSeconds, 30);
    EXPECT_EQ(general->cashThreshold, 5000);
    EXPECT_EQ(U8(general->secondLink), "https://example.invalid/2");
    ASSERT_EQ(general->entries->Count(), 2);
    EXPECT_EQ(U8(general->entries->Get(1)->first), "z");

    Ref<RewardCycleSettings> cycle = data->GetRewardCycleSettings();
    EXPECT_EQ(U8(cycle->GetFirstEntryId()), "e1");
    Ref<RewardCycleEntry> entry = cycle->entries->Get(0);
    EXPECT_EQ(entry->goalKind, 7);
    EXPECT_EQ(entry->goalTarget.ToString(), "99999999999999999999");
    EXPECT_EQ(U8(entry->secondTitleKey) + U8(entry->progressTextKey) + U8(entry->fifthText), "t2t3t5");
    EXPECT_EQ(entry->items->Get(0)->amount, 4000000000);
    EXPECT_FLOAT_EQ((*entry->milestoneFractions)[1], 0.5f);

    // A goal has follow-ups only with a list that is not empty.
    Ref<GoalSettings> goals = data->GetGoalSettings();
    EXPECT_TRUE(goals->HasFollowUps(S("e1")));
    EXPECT_FALSE(goals->HasFollowUps(S("e2"))) << "an empty list";
    EXPECT_FALSE(goals->HasFollowUps(S("e3"))) << "not listed";
    EXPECT_FALSE(goals->HasFollowUps(nullptr));

    EXPECT_EQ(data->GetTrunkSettings()->GetTrunkTypeValue(S("wooden")), 12);
    EXPECT_THROW(data->GetTrunkSettings()->GetTrunkTypeValue(S("golden")), Vantix::ManagedException);

    // The records refuse members they do not declare.
    DocumentSet bad = MinimalDocuments(0);
    bad.Add("Common", "generalSettings", R"({"entries": [{"first": "x", "third": "y"}]})");
    Singleton<MasterDataManager>::ClearInstance();
    const std::string error = LoadError(bad);
    EXPECT_NE(error.find("third"), std::string::npos) << error;
}

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace
{
// The repository's data set as documents in memory, so a case can replace one of them.
Ref<TextMasterDataSource> ContentDocuments()
{
    namespace fs = std::filesystem;
    Ref<TextMasterDataSource> source = Vantix::New<TextMasterDataSource>();
    for (const fs::directory_entry& folder : fs::directory_iterator(ContentFolder()))
        for (const fs::directory_entry& file : fs::directory_iterator(folder.path()))
        {
            std::ifstream in(file.path());
            std::stringstream text;
            text << in.rdbuf();
            source->Add(S(folder.path().filename().c_str()), S(file.path().stem().c_str()), S(text.str().c_str()));
        }
    return source;
}

std::string Without(Ref<TextMasterDataSource> source, const char* folder, const char* name, const char* member)
{
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(U8(source->folders->Get(S(folder))->Get(S(name))));
    doc.erase(member);
    return doc.dump();
}
// The document with the record at `index` of its list `member` listed once more at the end.
std::string Repeating(Ref<TextMasterDataSource> source, const char* folder, const char* name, const char* member, size_t index)
{
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(U8(source->folders->Get(S(folder))->Get(S(name))));
    nlohmann::ordered_json copy = doc[member].at(index);
    doc[member].push_back(copy);
    return doc.dump();
}
} // namespace

TEST_F(MasterDataTest, ValidationNamesTheDocumentAndMemberOfEachProblem)
{
    for (const std::string& problem : MasterDataManager::Check(ContentDocuments().As<MasterDataSource>()))
        ADD_FAILURE() << "the repository's data: " << problem;
    struct Case
    {
        const char* what;
        void (*change)(Ref<TextMasterDataSource> s);
        const char* problem;
    } cases[] = {
        {"missing member", [](Ref<TextMasterDataSource> s) { s->Add(S("districtDefinitions"), S("market"), S(Without(s, "districtDefinitions", "market", "levelDurations").c_str())); },
         "MasterData/districtDefinitions/market: the member 'levelDurations' is missing"},
        {"missing member of the common folder", [](Ref<TextMasterDataSource> s) { s->Add(S("Common"), S("orderSettings"), S("{}")); },
         "MasterData/Common/orderSettings: the member 'orderedIds' is missing"},
        {"negative price", [](Ref<TextMasterDataSource> s) { s->Add(S("districtDefinitions"), S("lonely"), S(R"({"price": "-5", "levelDurations": [3.0]})")); },
         "MasterData/districtDefinitions/lonely: the price is negative (-5)"},
        {"district in no entry", [](Ref<TextMasterDataSource> s) { s->Add(S("districtDefinitions"), S("lonely"), S(R"({"levelDurations": [3.0]})")); },
         "MasterData/districtDefinitions/lonely: no catalogue entry lists this district"},
        {"no trip durations", [](Ref<TextMasterDataSource> s) { s->Add(S("districtDefinitions"), S("lonely"), S(R"({"levelDurations": []})")); },
         "MasterData/districtDefinitions/lonely: levelDurations is empty"},
        {"empty districts folder", [](Ref<TextMasterDataSource> s) { s->folders->Remove(S("districtDefinitions")); },
         "MasterData/districtDefinitions/: the folder has no documents"},
        {"negative cost", [](Ref<TextMasterDataSource> s) { s->Add(S("cabbieDefinitions"), S("zed"), S(R"({"levelValues": [1.0], "levelUpCosts": ["10", "-1"]})")); },
         "MasterData/cabbieDefinitions/zed: levelUpCosts[1] is negative (-1)"},
        {"empty prestige table", [](Ref<TextMasterDataSource> s) { s->Add(S("Common"), S("prestigeSettings"), S(R"({"levels": [], "bonusStep": "1", "requirementStep": "0"})")); },
         "MasterData/Common/prestigeSettings: levels is empty"},
        {"a table that cannot load", [](Ref<TextMasterDataSource> s) { s->folders->Get(S("Common"))->Remove(S("boostSettings")); },
         "boostSettings"},
        {"boost item listed twice", [](Ref<TextMasterDataSource> s) { s->Add(S("Common"), S("trunkSettings"), S(Repeating(s, "Common", "trunkSettings", "boostItems", 0).c_str())); },
         "MasterData/Common/trunkSettings: boostItems lists the id 'espresso' more than once"},
        {"achievement listed twice", [](Ref<TextMasterDataSource> s) { s->Add(S("Common"), S("achievementSettings"), S(Repeating(s, "Common", "achievementSettings", "achievements", 1).c_str())); },
         "MasterData/Common/achievementSettings: achievements lists the id 'crew' more than once"},
        {"follow-up of an unknown goal", [](Ref<TextMasterDataSource> s) { s->Add(S("Common"), S("goalSettings"), S(R"({"followUps": {"first_fare": ["two_districts"]}})")); },
         "MasterData/Common/goalSettings: followUps names the goal 'first_fare', which is no reward-cycle entry"},
        {"follow-up that is no goal", [](Ref<TextMasterDataSource> s) { s->Add(S("Common"), S("goalSettings"), S(R"({"followUps": {"first_fares": ["two_district"]}})")); },
         "MasterData/Common/goalSettings: followUps of 'first_fares' names the goal 'two_district', which is no reward-cycle entry"},
    };
    for (const Case& c : cases)
    {
        Ref<TextMasterDataSource> source = ContentDocuments();
        c.change(source);
        const std::vector<std::string> problems = MasterDataManager::Check(source.As<MasterDataSource>());
        bool found = false;
        std::string all;
        for (const std::string& p : problems)
        {
            found = found || p.find(c.problem) != std::string::npos;
            all += p + "\n";
        }
        EXPECT_TRUE(found) << c.what << ":\n" << all;
    }
    // The check leaves the instance slot as it found it.
    EXPECT_FALSE(Singleton<MasterDataManager>::HasInstance());
}
