// Loading game-state saves of every supported data version (fixtures written by
// Data/Saves/make_saves.py from the record's field list), the upgrade steps' rules, and what
// happens to a save that cannot be loaded.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Game/Economy/SaveMigrations.h"
#include "Game/Tests/GameTestSupport.h"

using namespace Game;
using Vantix::Ref;

// Migrations classes made for the registry's rules: what it takes, skips and refuses.
namespace MigrationProbe
{
// Raised only by Works, so after a run it tells how many steps really executed to success. The
// registry test sets it to zero before invoking.
int s_Ran = 0;
bool Works(Ref<MigrationPayload>) { ++s_Ran; return true; }
// Raises a managed exception, which the registry's Invoke is expected to turn into a plain false.
bool Throws(Ref<MigrationPayload>) { Vantix::Throw<System::InvalidOperationException>("broken step"); }
bool Refuses(Ref<MigrationPayload>) { return false; }
// Takes and returns an integer instead of taking a payload and returning a bool, so no step can be
// made from it.
int32_t WrongShape(int32_t v) { return v; }

// Carries no data; its methods are attached in the class definition further down, where the
// markers decide which of them are steps.
struct Steps : System::Object
{
    VANTIX_OBJECT(Steps);
};
// Has two steps that start from version 1, which leaves the registry no single way onward.
struct TwiceFromOne : System::Object
{
    VANTIX_OBJECT(TwiceFromOne);
};
struct BadSignature : System::Object
{
    VANTIX_OBJECT(BadSignature);
};

// Registers F as a method and marks it as a step between two versions. The attribute goes to
// LastMethod, so nothing may be registered between the two calls. Access is private by default
// because public methods are not taken as steps.
template<auto F, class T>
void Marked(Vantix::ClassBuilder<T>& b, const char* name, int32_t from, int32_t to, uint16_t access = Vantix::kMethodPrivate)
{
    b.template Method<F>(name, access);
    const Vantix::AttrSpec a = Vantix::Attr<MigrationAttribute>(from, to);
    Vantix::AddMethodAttribute(b.LastMethod(), a.klass(), a.text, a.instance);
}
} // namespace MigrationProbe

VANTIX_DEFINE(MigrationProbe::Steps, System::Object, "Assembly-CSharp.dll", "MigrationProbe", "Steps", 0)
{
    using namespace MigrationProbe;
    Marked<&Works>(b, "OneToTwo", 1, 2);
    Marked<&Throws>(b, "TwoToThree", 2, 3);
    Marked<&Refuses>(b, "ThreeToFour", 3, 4);
    // Carries a valid marker but is public, so version 7 must be absent from the registry.
    Marked<&Works>(b, "PublicIsNotAStep", 7, 8, Vantix::kMethodPublic);
    // Private and of the right shape, but without the attribute, so it is skipped too.
    b.template Method<&Works>("UnmarkedIsNotAStep", Vantix::kMethodPrivate);
}
VANTIX_DEFINE(MigrationProbe::TwiceFromOne, System::Object, "Assembly-CSharp.dll", "MigrationProbe", "TwiceFromOne", 0)
{
    MigrationProbe::Marked<&MigrationProbe::Works>(b, "A", 1, 2);
    // The target differs from that of "A", yet the two still clash, because steps are looked up by
    // the version they start from.
    MigrationProbe::Marked<&MigrationProbe::Works>(b, "B", 1, 3);
}
VANTIX_DEFINE(MigrationProbe::BadSignature, System::Object, "Assembly-CSharp.dll", "MigrationProbe", "BadSignature", 0)
{
    // The marker and the access are right, so only the signature can make Build refuse this class.
    MigrationProbe::Marked<&MigrationProbe::WrongShape>(b, "A", 1, 2);
}
using Vantix::Str;
namespace fs = std::filesystem;

namespace
{
// Returns the bytes unchanged, since binary mode does no line-ending conversion, so kept copies
// can be compared exactly. A file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test its own save folder and a small set of migration data, whose numbers the
// expected values below are worked out from.
class SaveMigrationTest : public GameTest::GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // The process id and the test name keep parallel runs apart. The folder is still emptied
        // first, as a process id can come round again.
        m_Dir = fs::temp_directory_path() / ("zavel-saves-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        // Requirements 0, 1000, 100000, 1000000 with bonuses 1, 2, 5, 9.
        m_Data.prestigeLevels = {{"0", "1"}, {"1000", "2"}, {"100000", "5"}, {"1000000", "9"}};
        // The dock thresholds are not in ascending order, so the upgrade has to sort them or
        // compare them all before it picks the highest one reached.
        m_Data.milestoneLevels["dock"] = {25, 5, 10};
        m_Data.milestoneLevels["pier"] = {5};
        m_Data.firstRewardEntry = "r1";
        // The chain runs r1, r2, r3. The pool matters once all three are claimed.
        m_Data.rewardEntries = {{"r1", "r2"}, {"r2", "r3"}, {"r3", ""}};
        m_Data.rewardPool = {"p1", "p2"};
    }
    void TearDown() override
    {
        // The folder goes first and the base fixture last, the reverse of SetUp.
        fs::remove_all(m_Dir);
        GameFixture::TearDown();
    }
    // A fixture copied into the test's folder as the save file.
    std::string Place(const char* fixture)
    {
        const fs::path target = m_Dir / "game.sav";
        // Tests work on a copy because loading can set a file aside and saving replaces it. The
        // name is the same each time, so a second call overwrites the earlier save.
        fs::copy_file(fs::path(ZAVEL_SOURCE_DIR) / "Game/Tests/Data/Saves" / fixture, target, fs::copy_options::overwrite_existing);
        return target.string();
    }
    fs::path m_Dir;
    MigrationData m_Data;
};

// Keeps a null string apart from an empty one, so a field that was never set does not match an
// expected "".
std::string Text(Vantix::StringRef s)
{
    return s == nullptr ? std::string("<null>") : s->ToUTF8();
}
} // namespace

TEST_F(SaveMigrationTest, EverySupportedVersionReachesTheCurrentOne)
{
    // The prestige values follow from lifetime earnings of 250000: the requirements 0, 1000 and
    // 100000 are met and 1000000 is not, so the third row applies, level 3 with bonus 5. The v31
    // save has the same earnings but keeps its stored level 0 and multiplier 1, which shows that
    // no step touched it. A refill time of -1 and the fixed text appear only for saves older than
    // 24.
    struct Case
    {
        const char* fixture;
        const char* prestigeLevel;
        double prestigeMultiplier;
        int64_t refillTime;
        const char* rewardEntry;
        const char* fixedText;
    } cases[] = {
        // 19 -> 31: every step from 19 on runs.
        {"v19.json", "3", 5.0, -1, "r2", GameStateMigrations::kStep22Text},
        {"v20.json", "3", 5.0, -1, "r2", GameStateMigrations::kStep22Text},
        {"v24.json", "3", 5.0, 123, "r2", ""},
        {"v28.json", "3", 5.0, 123, "r1", ""},
        {"v29.json", "3", 5.0, 123, "r1", ""},
        // Already current: no step runs.
        {"v31.json", "0", 1.0, 123, "r1", ""},
    };
    for (const Case& c : cases)
    {
        // Place runs as the argument, so each case loads its own fixture from the one shared path.
        GameStateLoad load = GameStateFile::Load(Place(c.fixture), m_Data);
        ASSERT_EQ(load.status, GameStateLoadStatus::Loaded) << c.fixture << ": " << load.message;
        Ref<PlayerState> s = load.state;
        EXPECT_EQ(s->cash, BigInt(1500)) << c.fixture;
        EXPECT_EQ(s->lifetimeEarnings, BigInt(250000)) << c.fixture;
        EXPECT_EQ(s->prestigeLevel.ToString(), c.prestigeLevel) << c.fixture;
        // Exactly one modifier: the upgrade must set the multiplier on a single entry and not
        // append another beside it.
        ASSERT_EQ(s->globalModifiers->Count(), 1) << c.fixture;
        EXPECT_EQ((*s->globalModifiers)[0]->multiplier, c.prestigeMultiplier) << c.fixture;
        EXPECT_EQ(s->chargeRefillTime, c.refillTime) << c.fixture;
        EXPECT_EQ(Text(s->currentRewardEntryId), c.rewardEntry) << c.fixture;
        EXPECT_EQ(Text(s->textFieldF), c.fixedText) << c.fixture;
        EXPECT_EQ((*s->cabbies)[Str("ann")]->level, 2) << c.fixture;
        EXPECT_EQ((*s->districts)[Str("dock")]->level, 12) << c.fixture;
        // Dock reached level 12 of thresholds 5, 10, 25: the highest one granted is 10 (not
        // the count 2, which would grant the milestones at 5 and 10 again).
        ASSERT_TRUE(s->milestoneProgress->ContainsKey(Str("dock"))) << c.fixture;
        EXPECT_EQ((*s->milestoneProgress)[Str("dock")], 10) << c.fixture;
        // Zero means that no threshold has been granted; the only one for pier is 5. The entry is
        // still present.
        EXPECT_EQ((*s->milestoneProgress)[Str("pier")], 0) << c.fixture;
    }
}

TEST_F(SaveMigrationTest, StepRulesOnSmallBodies)
{
    // Each body holds just the fields its step touches. A muted save gets both volumes at 0 and an
    // unmuted one gets 100, while the old "muted" key disappears. From 5 to 7 two steps run and
    // turn the numbers into strings, with the sign of -3 kept. From 0 to 1 a level of 0 is raised
    // to 1 and 4 stays. Starting at 40 fails because it lies above the target. In the last case
    // even the row that requires 0 is not awarded for earnings of 0.
    struct Case
    {
        const char* body;
        int32_t from;
        int32_t to;
        bool ok;
        const char* expected; // the upgraded body, when ok
    } cases[] = {
        {R"({"settings":{"muted":true}})", 14, 15, true, R"({"settings":{"notificationsOff":false,"volume1":0,"volume2":0}})"},
        {R"({"settings":{}})", 14, 15, true, R"({"settings":{"notificationsOff":false,"volume1":100,"volume2":100}})"},
        {R"({"cash":5,"premium":-3})", 5, 7, true, R"({"cash":"5","premium":"-3"})"},
        {R"({"globalModifiers":[{"value":2.5}]})", 2, 3, true, R"({"globalModifiers":[{"multiplier":2.5}]})"},
        {R"({"cabbies":{"a":{"level":0},"b":{"level":4}}})", 0, 1, true, R"({"cabbies":{"a":{"level":1},"b":{"level":4}}})"},
        // Everything earlier than 19 meets a step that refuses.
        {R"({})", 0, 31, false, nullptr},
        {R"({})", 18, 31, false, nullptr},
        {R"({})", 40, 31, false, nullptr},
        {R"([1,2])", 19, 31, false, nullptr},
        {R"({"cash": )", 19, 31, false, nullptr},
        // Earnings that are not a number are left alone and the upgrade goes on.
        {R"({"lifetimeEarnings":"lots"})", 30, 31, true, R"({"lifetimeEarnings":"lots"})"},
        // Earnings below every requirement leave the level alone.
        {R"({"lifetimeEarnings":"0","prestigeLevel":"7"})", 30, 31, true, R"({"lifetimeEarnings":"0","prestigeLevel":"7"})"},
    };
    for (const Case& c : cases)
    {
        // Upgrade rewrites its argument in place, so it gets a copy and the original stays
        // available for the comparison.
        std::string body = c.body;
        std::string error;
        EXPECT_EQ(GameStateMigrations::Upgrade(body, c.from, c.to, m_Data, error), c.ok) << c.body << " " << c.from;
        // Results are compared as text, so key order and compact output count as well as the
        // values.
        if (c.ok)
            EXPECT_EQ(body, c.expected) << c.from;
        else
        {
            // A failed upgrade hands the body back exactly as it came, even when some steps could
            // have run before the one that refused.
            EXPECT_EQ(body, c.body) << c.from;
            EXPECT_FALSE(error.empty()) << c.from;
        }
    }
}

TEST_F(SaveMigrationTest, WholeChainEndsInThePoolOnceEveryEntryIsClaimed)
{
    // "p2" is in the reward pool; "gone" is in neither the pool nor the chain and has to be
    // replaced.
    for (const char* current : {"p2", "gone"})
    {
        std::string body = std::string(R"({"claimedRewardIds":["r1","r2","r3"],"currentRewardEntryId":")") + current + "\"}";
        std::string error;
        ASSERT_TRUE(GameStateMigrations::Upgrade(body, 24, 25, m_Data, error)) << error;
        const bool p1 = body.find("\"currentRewardEntryId\":\"p1\"") != std::string::npos;
        const bool p2 = body.find("\"currentRewardEntryId\":\"p2\"") != std::string::npos;
        // Either pool entry is acceptable for "gone", so the test does not depend on how the
        // choice is made.
        EXPECT_TRUE(p1 || p2) << body;
        if (std::string(current) == "p2")
        {
            EXPECT_TRUE(p2) << body; // a pool entry already current is kept
        }
    }
}

TEST_F(SaveMigrationTest, UnloadableSaveIsKeptAsideAndNeverOverwritten)
{
    // The first two fail by version: 0 lies below the oldest upgradable version, 19, and 32 above
    // the current 31. The others carry content that the loader must refuse without crashing.
    const char* fixtures[] = {"v0.json", "v32.json", "hostile-wrong-type.json", "hostile-huge-count.json",
                              "hostile-negative-cards.json", "hostile-negative-cash.json", "hostile-not-json.json"};
    for (const char* fixture : fixtures)
    {
        const std::string path = Place(fixture);
        // Read before loading, because afterwards the bytes may exist only in the kept copy.
        const std::string original = ReadText(path);
        GameStateLoad load = GameStateFile::Load(path, m_Data);
        EXPECT_EQ(load.status, GameStateLoadStatus::Unreadable) << fixture;
        EXPECT_EQ(load.state, nullptr) << fixture;
        EXPECT_FALSE(load.message.empty()) << fixture;
        ASSERT_FALSE(load.keptCopyPath.empty()) << fixture;
        EXPECT_EQ(ReadText(load.keptCopyPath), original) << fixture;

        // The new game's first save goes to the path; the kept copy stays as it was.
        Ref<PlayerState> fresh = Vantix::New<PlayerState>();
        // A cash value to recognise the new state by when the path is loaded again.
        fresh->cash = BigInt(77);
        ASSERT_TRUE(GameStateFile::Save(path, fresh)) << fixture;
        EXPECT_EQ(ReadText(load.keptCopyPath), original) << fixture;
        GameStateLoad again = GameStateFile::Load(path, m_Data);
        ASSERT_EQ(again.status, GameStateLoadStatus::Loaded) << fixture;
        EXPECT_EQ(again.state->cash, BigInt(77));
        // Clears the kept copy so that the next fixture starts without one from this round.
        fs::remove(load.keptCopyPath);
    }
    // A second unreadable file does not replace the first kept copy.
    const std::string path = Place("v0.json");
    // Both loads use the same path, so the name of the kept copy cannot depend on the save's name
    // alone; otherwise the second would overwrite the first.
    const std::string first = GameStateFile::Load(path, m_Data).keptCopyPath;
    Place("v32.json");
    const std::string second = GameStateFile::Load(path, m_Data).keptCopyPath;
    EXPECT_NE(first, second);
    // Different contents prove that the first copy survived, and not merely that two names were
    // handed out.
    EXPECT_NE(ReadText(first), ReadText(second));
}

TEST_F(SaveMigrationTest, NoFileMeansANewGame)
{
    GameStateLoad load = GameStateFile::Load((m_Dir / "none.sav").string(), m_Data);
    // An absent file is a normal start and carries no message, unlike an unreadable one, which
    // must explain itself.
    EXPECT_EQ(load.status, GameStateLoadStatus::NoSave);
    EXPECT_TRUE(load.message.empty());
}

namespace
{
TEST_F(SaveMigrationTest, TheRegistryIsBuiltFromMarkedStaticNonPublicMethods)
{
    // the game state's steps: one from every version below the current one, each to the next
    MigrationRegistryMap game = GameStateMigrations::Registry();
    // The count together with the loop pins the keys to exactly 0 up to kCurrentVersion - 1: a gap
    // fails the loop, and an extra entry fails the count.
    ASSERT_EQ(game->Count(), GameStateMigrations::kCurrentVersion);
    for (int32_t v = 0; v < GameStateMigrations::kCurrentVersion; ++v)
        EXPECT_TRUE(game->ContainsKey(v)) << v;
    EXPECT_EQ(UsageRecordMigrations::Registry()->Count(), 1);

    // The probe classes are registered here, before ClassOf and Build are asked about them.
    Vantix::RegisterManagedClass<MigrationProbe::Steps>();
    Vantix::RegisterManagedClass<MigrationProbe::TwiceFromOne>();
    Vantix::RegisterManagedClass<MigrationProbe::BadSignature>();
    MigrationRegistryMap steps = MigrationRegistry::Build(Vantix::ClassOf<MigrationProbe::Steps>());
    EXPECT_EQ(steps->Count(), 3); // public and unmarked methods are not steps
    EXPECT_FALSE(steps->ContainsKey(7));

    // The payload stores only the addresses of root and data, as integers, so both locals must
    // stay alive until the last Invoke.
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    MigrationData data;
    Ref<MigrationPayload> payload = Vantix::New<MigrationPayload>();
    payload->m_Root = reinterpret_cast<intptr_t>(&root);
    payload->m_Data = reinterpret_cast<intptr_t>(&data);
    struct Case
    {
        int32_t from;
        bool ok;
        int32_t version;
    };
    MigrationProbe::s_Ran = 0;
    // The version moves on only when a step succeeds: from 1 it becomes 2, while the throwing step
    // stays at 2 and the refusing one at 3. Starting from -1 shows that Invoke writes the version
    // on failure as well.
    for (const Case& c : {Case{1, true, 2}, Case{2, false, 2}, Case{3, false, 3}})
    {
        int32_t version = -1;
        EXPECT_EQ(steps->Get(c.from)->Invoke(payload, version), c.ok) << c.from; // a throwing step is a failure
        EXPECT_EQ(version, c.version) << c.from;
    }
    // Of the three steps invoked only the one from version 1 uses Works; the public and unmarked
    // methods share that function, and a call to either would raise the count.
    EXPECT_EQ(MigrationProbe::s_Ran, 1);

    // two steps from one version, or a method of another shape, cannot make a registry
    EXPECT_THROW(MigrationRegistry::Build(Vantix::ClassOf<MigrationProbe::TwiceFromOne>()), Vantix::ManagedException);
    EXPECT_THROW(MigrationRegistry::Build(Vantix::ClassOf<MigrationProbe::BadSignature>()), Vantix::ManagedException);
}
TEST_F(SaveMigrationTest, TheMilestoneRebuildOrdersLevelsWithOneKeptComparison)
{
    GameStateMigrations::LevelComparison order = GameStateMigrations::MilestoneLevelComparison();
    EXPECT_EQ(order.Get(), GameStateMigrations::MilestoneLevelComparison().Get()); // made once
    struct Case
    {
        // Subtracting would get the extremes backwards: INT32_MIN - INT32_MAX wraps to 1 and
        // INT32_MAX - (-1) wraps to INT32_MIN, each with the wrong sign.
        int32_t a, b, sign;
    } cases[] = {{5, 10, -1}, {10, 5, 1}, {7, 7, 0}, {INT32_MIN, INT32_MAX, -1}, {INT32_MAX, -1, 1}}; // a - b would overflow
    for (const Case& c : cases)
    {
        const int32_t r = order->Invoke(c.a, c.b);
        // Reduces the result to -1, 0 or 1, because a comparison promises only its sign and not
        // its size.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    }
}
} // namespace
