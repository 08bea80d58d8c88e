// The managed game-services platform over the real native layer: requests reach the native side,
// whose answers come back through the callbacks it calls by name, with its record layouts.
#include <zlib.h>

#include <iterator>
#include <string>
#include <vector>

#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Social/GameCenterPlatform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Services/GameCenterService.h"
#include "Platform/Vantix/VantixString.h"
#include "Runtime/EngineServices/Platform/GameCenter.h"
#include "Runtime/Player/GameCenterImages.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

using namespace Vantix;
using namespace ZavelEngine::SocialPlatforms;
using namespace ZavelEngine::SocialPlatforms::GameCenter;

namespace
{
// Shared by all Recorder callbacks and cleared in SetUp, so a test sees just its own answers, in
// the order they arrived.
std::vector<std::string> s_Heard;

class GameCenterPlatformTest : public CoreApiFixture
{
protected:
    // Three layers keep state between tests: the scripted framework, the native service and the
    // managed platform. All are reset once the core fixture is up, and TearDown resets them in
    // reverse order while it still is.
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        GameKit::ResetForTests();
        ResetGameCenterForTests();
        GameCenterPlatform::ResetForTests();
        s_Heard.clear();
    }
    void TearDown() override
    {
        GameCenterPlatform::ResetForTests();
        ResetGameCenterForTests();
        GameKit::ResetForTests();
        CoreApiFixture::TearDown();
    }
};

// Turns an answer into text, so true for "friends" becomes "friends:yes". The callback keeps the
// bare pointer and reads it when it fires, so pass a string literal or text that lives as long.
BoolCallback Recorder(const char* what)
{
    return System::Delegate<void(bool)>::From([what](bool ok) { s_Heard.push_back(std::string(what) + (ok ? ":yes" : ":no")); });
}

GcUserProfile Profile(const char* name, const char* id)
{
    GcUserProfile p;
    p.userName = name;
    p.userID = id;
    p.isFriend = 1;
    return p;
}

// Builds the record for a native-to-managed call by method name with one integer, which serves as
// a count, a slot index or a yes/no depending on the method. Other payloads are added by the
// caller.
GameCenterCall Named(const char* method, int32_t arg)
{
    GameCenterCall c;
    c.method = method;
    c.hasInt = true;
    c.intArg = arg;
    return c;
}
} // namespace

TEST_F(GameCenterPlatformTest, WithoutTheServiceRequestsAnswerAtOnceAndOnce)
{
    // The framework is absent: the native layer answers the authentication with a failure at once.
    GameCenterPlatform::Authenticate(Recorder("first"));
    GameCenterPlatform::Authenticate(Recorder("second"));
    EXPECT_EQ(s_Heard, (std::vector<std::string>{"first:no", "second:no"}));
    EXPECT_FALSE(GameCenterPlatform::GetLocalUser()->authenticated);
    // A late answer finds the callback already used.
    CallGameCenterPlatform(Named("AuthenticateCallbackWrapper", 1));
    EXPECT_EQ(s_Heard.size(), 2u);

    // Requests that need a player answer with nothing, at once.
    int32_t got = -1;
    GameCenterPlatform::LoadAchievements(
        System::Delegate<void(ArrayRef<Ref<AchievementRecord>>)>::From([&got](ArrayRef<Ref<AchievementRecord>> a) { got = a->Length(); }));
    EXPECT_EQ(got, 0);
    GameCenterPlatform::ReportProgress(Str("first-fare"), 100, Recorder("progress"));
    EXPECT_EQ(s_Heard.back(), "progress:no");
    // One line for each of the two requests refused above, the achievement load and the progress
    // report.
    EXPECT_EQ(m_Log.Count("Not authenticated"), 2);
}

TEST_F(GameCenterPlatformTest, FriendRecordsArriveInTheirSlots)
{
    // Nothing is answered here, even without a signed-in player; the one expected entry comes from
    // the trigger call at the end.
    GameCenterPlatform::LoadFriends(Recorder("friends"));
    // Announces the number of records and has to come before them, since SetFriends stores into
    // slots of that list. With 2, the valid indexes are 0 and 1.
    CallGameCenterPlatform(Named("ClearFriends", 2));
    GameCenterCall ann = Named("SetFriends", 0);
    ann.user = Profile("Ann", "G:1");
    GameCenterCall bob = Named("SetFriends", 1);
    bob.user = Profile("Bob", "G:2");
    GameCenterCall stray = Named("SetFriends", 7); // outside the announced list: logged, not stored
    stray.user = Profile("Eve", "G:9");
    for (const GameCenterCall& c : {ann, bob, stray})
        CallGameCenterPlatform(c);
    CallGameCenterPlatform(Named("TriggerFriendsCallbackWrapper", 1));

    EXPECT_EQ(s_Heard, (std::vector<std::string>{"friends:yes"}));
    ArrayRef<Ref<PlayerProfile>> friends = GameCenterPlatform::GetLocalUser()->friends;
    ASSERT_EQ(friends->Length(), 2);
    EXPECT_EQ((*friends)[0]->userName->ToUTF8(), "Ann");
    EXPECT_EQ((*friends)[1]->id->ToUTF8(), "G:2");
    EXPECT_TRUE((*friends)[1]->isFriend);
    EXPECT_EQ(m_Log.Count("Failed to store a player profile"), 1);
}

// A second description load of the same size refills the array the first one made; another
// size makes a new one.
TEST_F(GameCenterPlatformTest, DescriptionsOfTheSameCountReuseTheirArray)
{
    // Set by hand because the framework is absent in this test and no sign-in could succeed.
    GameCenterPlatform::GetLocalUser()->authenticated = true;
    ArrayRef<Ref<AchievementInfo>> heard;
    // Registered once for all three triggers. This callback stays in place after it is called,
    // unlike the one for authentication, and the last trigger relies on that.
    GameCenterPlatform::LoadAchievementDescriptions(
        System::Delegate<void(ArrayRef<Ref<AchievementInfo>>)>::From([&heard](ArrayRef<Ref<AchievementInfo>> a) { heard = a; }));
    const auto describe = [](int32_t index, const char* id) {
        GameCenterCall c = Named("SetAchievementDescription", index);
        GcAchievementDescription d;
        d.identifier = id;
        c.description = d;
        CallGameCenterPlatform(c);
    };
    // Sends the name alone, without the integer that Named would add.
    const auto trigger = [] {
        GameCenterCall c;
        c.method = "TriggerAchievementDescriptionCallback";
        CallGameCenterPlatform(c);
    };
    CallGameCenterPlatform(Named("ClearAchievementDescriptions", 2));
    describe(0, "first-fare");
    describe(1, "night-shift");
    trigger();
    ASSERT_NE(heard.Get(), nullptr);
    ASSERT_EQ(heard->Length(), 2);
    // Keeps the first array so that the later checks can compare identity and not just contents.
    const ArrayRef<Ref<AchievementInfo>> first = heard;

    CallGameCenterPlatform(Named("ClearAchievementDescriptions", 2));
    // Only slot 0 is written this time. Slot 1 still shows "night-shift" because an unchanged
    // count keeps the array together with its old entries.
    describe(0, "airport-run");
    trigger();
    EXPECT_EQ(heard.Get(), first.Get());
    EXPECT_EQ((*heard)[0]->id->ToUTF8(), "airport-run");
    EXPECT_EQ((*heard)[1]->id->ToUTF8(), "night-shift"); // kept from the first load

    // No descriptions follow, so the slots of the new array were never filled and just its length
    // is checked.
    CallGameCenterPlatform(Named("ClearAchievementDescriptions", 3));
    trigger();
    EXPECT_NE(heard.Get(), first.Get());
    EXPECT_EQ(heard->Length(), 3);
}

TEST_F(GameCenterPlatformTest, ScoresKeepAll64BitsAndTheirDate)
{
    // A score crosses the native boundary as two 32-bit words and is rebuilt as high times 2^32
    // plus the low word read as unsigned. For low 5 and high -1 that is -4294967296 + 5 =
    // -4294967291.
    struct Case
    {
        int32_t low, high;
        int64_t value;
    } cases[] = {
        {INT32_MIN, 0, 2147483648LL}, // bit 31 set: the low word is unsigned
        {-1, 1, 0x1FFFFFFFFLL},
        {5, -1, -4294967291LL},
    };
    for (const Case& c : cases)
    {
        GcScoreData d;
        d.valueLow = c.low;
        d.valueHigh = c.high;
        EXPECT_EQ(d.ToEntry()->value, c.value) << c.low << " " << c.high;
    }
    // Records left at their defaults carry a zero time, which converts to the start of the Unix
    // epoch and not to the earliest managed date.
    GcScoreData epoch;
    EXPECT_EQ(epoch.ToEntry()->date.Year(), 1970);
    GcAchievementData never;
    EXPECT_EQ(never.ToRecord()->lastReportedDate.Year(), 1970);
}

// The value classes' defaults the platform and the game rely on, and their text forms.
TEST_F(GameCenterPlatformTest, SocialValueClassesStartFromTheirDefaults)
{
    Ref<ScoreBoard> board = New<ScoreBoard>();
    EXPECT_EQ(board->get_range().from, 1);
    EXPECT_EQ(board->get_range().count, 10);
    EXPECT_EQ(board->get_userScope(), 0);
    EXPECT_EQ(board->get_timeScope(), 2);
    EXPECT_EQ(board->get_userIDs()->Length(), 0);
    EXPECT_EQ(board->scores->Length(), 0);
    EXPECT_EQ(board->localUserScore->rank, -1);
    board->set_range(ScoreRange(11, 5));
    EXPECT_EQ(board->ToString()->ToUTF8(),
              "ID: 'unknown' Title: 'unknown' Loading: 'False' Range: [11,5] MaxRange: 0 Scores: 0 UserScope: 0 TimeScope: 2 UserFilter: 0");

    // The cast comes before the shift, since 1 << 40 would overflow an int; the value
    // 1099511627776 also shows that the text form prints more than 32 bits.
    Ref<ScoreEntry> entry = New<ScoreEntry>(Str("fares"), int64_t(1) << 40);
    EXPECT_EQ(entry->rank, -1);
    EXPECT_EQ(entry->formattedValue->ToUTF8(), "");
    EXPECT_EQ(entry->userID->ToUTF8(), kDefaultUserId);
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // date at the end out of the comparison.
    EXPECT_EQ(entry->ToString()->ToUTF8().rfind("Rank: '-1' Value: '1099511627776' Category: 'fares' PlayerID: '0' Date: '", 0), 0u);

    Ref<AchievementRecord> record = New<AchievementRecord>(Str("first-fare"), 50.0);
    EXPECT_FALSE(record->get_completed());
    EXPECT_FALSE(record->get_hidden());
    // A record made by script starts at tick 0, while one converted from native data without a
    // date starts in 1970.
    EXPECT_EQ(record->get_lastReportedDate().Ticks(), 0) << "the earliest date";
    EXPECT_EQ(record->ToString()->ToUTF8().rfind("first-fare - 50 - False - False - ", 0), 0u) << record->ToString()->ToUTF8();
    EXPECT_EQ(New<AchievementRecord>()->id->ToUTF8(), kDefaultAchievementId);

    static RecordingGfxDevice* device = new RecordingGfxDevice(); // outlives textures the collector frees late
    // The default profile image is a texture, so a device has to be in place before get_image
    // creates it.
    SetGfxDevice(device);
    Ref<PlayerProfile> profile = New<PlayerProfile>();
    EXPECT_EQ(profile->get_state(), 3);
    EXPECT_FALSE(profile->get_isFriend());
    EXPECT_EQ(profile->ToString()->ToUTF8(), "0 - Player - False - 3");
    Ref<ZavelEngine::Texture2D> image = profile->get_image().TryAs<ZavelEngine::Texture2D>();
    ASSERT_NE(image.Get(), nullptr);
    EXPECT_EQ(image->get_width(), 32);
    EXPECT_EQ(image->get_height(), 32);
    EXPECT_EQ(profile->get_image().Get(), image.Get()) << "made once";
    // A profile the platform fills keeps the image it was given.
    EXPECT_EQ(New<PlayerProfile>(Str("Ann"), Str("G:1"), true, 0, nullptr)->get_image().Get(), nullptr);
    // Destroyed while the device is still set, because releasing a texture can need it; only then
    // is the device taken away.
    ZavelEngine::Object::DestroyImmediate(image);
    SetGfxDevice(nullptr);
}

namespace
{
// A PNG of 2 x 2 opaque red pixels, written from the format's chunk tables.
std::string RedPng()
{
    // PNG stores its integers with the highest byte first, so 2 is written as 0, 0, 0, 2.
    auto be32 = [](std::string& s, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            s.push_back(char((v >> shift) & 0xff));
    };
    // Writes length, type, data and checksum in that order. The length counts the data alone,
    // while the CRC covers type and data, which is why the two are joined in body first.
    auto chunk = [&](std::string& png, const char* type, const std::string& data) {
        be32(png, uint32_t(data.size()));
        std::string body = std::string(type) + data;
        png += body;
        be32(png, uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    std::string header;
    be32(header, 2);
    be32(header, 2);
    // Completes the 13 header bytes after the two sizes. The list form of std::string keeps the
    // zero bytes, where a C string would end at the first one.
    header += std::string{8, 6, 0, 0, 0}; // 8 bits, RGBA
    // Each row is one filter byte plus two pixels of four bytes, 9 bytes in all, so 18 bytes go
    // into the compressor.
    std::string rows;
    for (int y = 0; y < 2; ++y)
        rows += std::string{0, char(255), 0, 0, char(255), char(255), 0, 0, char(255)}; // filter 0, two pixels
    // compressBound gives the worst-case size for the buffer; compress then overwrites size with
    // the length really used, and the buffer is cut to it so the chunk has no trailing padding.
    uLongf size = compressBound(uLong(rows.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()), uLong(rows.size()));
    packed.resize(size);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}
} // namespace

TEST_F(GameCenterPlatformTest, PhotosAndTheDefaultUserImageReachScriptsAsTextures)
{
    static RecordingGfxDevice* device = new RecordingGfxDevice(); // outlives textures the collector frees late
    SetGfxDevice(device);
    SetGameCenterImageTextureHook(&GameCenterImageTexture); // as the player's start-up installs it
    struct Case
    {
        const char* name;
        bool isDefault;
        // The size in points decides only whether a texture can be made. The photo case says 50 x
        // 50 but yields 2 x 2, and a width of 0 leads to the default image although its PNG is
        // good.
        int width, height; // the photo's size in points
        std::string png;
        int textureWidth, textureHeight;
    } cases[] = {
        {"default", true, 76, 76, "", 76, 76},
        {"photo", false, 50, 50, RedPng(), 2, 2},     // the decoded picture's own size
        {"damaged", false, 50, 50, "not a png", 8, 8}, // the image loader's placeholder
        {"no size", false, 0, 50, RedPng(), 76, 76},   // cannot be a texture: the default image
    };
    GameCenterPlatform::LoadFriends(Recorder("friends"));
    CallGameCenterPlatform(Named("ClearFriends", int32_t(std::size(cases))));
    for (int i = 0; i < int(std::size(cases)); ++i)
    {
        GameCenterCall set = Named("SetFriends", i);
        set.user = Profile(cases[i].name, "G:1");
        set.user->image.isDefault = cases[i].isDefault;
        set.user->image.width = cases[i].width;
        set.user->image.height = cases[i].height;
        set.user->image.png = cases[i].png;
        // Whatever the call prints while it handles the picture is captured and dropped, which
        // keeps the test output readable.
        testing::internal::CaptureStdout();
        CallGameCenterPlatform(set);
        testing::internal::GetCapturedStdout();
    }
    CallGameCenterPlatform(Named("TriggerFriendsCallbackWrapper", 1));
    ArrayRef<Ref<PlayerProfile>> friends = GameCenterPlatform::GetLocalUser()->friends;
    ASSERT_EQ(friends->Length(), int32_t(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i)
    {
        Ref<ZavelEngine::Texture2D> image = (*friends)[i]->get_image().TryAs<ZavelEngine::Texture2D>();
        ASSERT_NE(image.Get(), nullptr) << cases[i].name;
        EXPECT_EQ(image->get_width(), cases[i].textureWidth) << cases[i].name;
        EXPECT_EQ(image->get_height(), cases[i].textureHeight) << cases[i].name;
        // Each texture is released here, before the device is removed at the end of the test.
        ZavelEngine::Object::DestroyImmediate(image);
    }
    // The hook and the device are process-wide, so they are cleared to keep them from reaching
    // later tests.
    SetGameCenterImageTextureHook(nullptr);
    SetGfxDevice(nullptr);
}

// The static entry reaches the one game-services platform and forwards to it.
TEST_F(GameCenterPlatformTest, TheSocialEntryForwardsToTheGameServicesPlatform)
{
    Ref<ISocialService> active = SocialFacade::get_Active();
    ASSERT_NE(active.Get(), nullptr);
    EXPECT_NE(Ref<System::Object>(active).TryAs<GameCenterPlatform>().Get(), nullptr);
    // A second request must hand out the same object, since callbacks and the local user live with
    // one platform.
    EXPECT_EQ(SocialFacade::get_Active().Get(), active.Get());
    EXPECT_EQ(SocialFacade::get_localUser().Get(), GameCenterPlatform::GetLocalUser().Get());

    SocialFacade::ReportProgress(Str("first-fare"), 100, Recorder("progress"));
    SocialFacade::get_localUser()->Authenticate(Recorder("login"));
    EXPECT_EQ(s_Heard, (std::vector<std::string>{"progress:no", "login:no"})); // no service: both fail at once
}

namespace
{
// At file level because the scripted answer below captures nothing and still has to leave its
// queries where the test can read them.
std::vector<GameKit::LeaderboardQuery> s_Queries;
}

// A board's load: refused before sign-in; then the native answers fill the board through its
// leaderboard object, the callback hears it, and a user filter takes the users' form.
TEST_F(GameCenterPlatformTest, ABoardLoadFillsTheBoardAndAnswersItsCallback)
{
    Ref<ScoreBoard> board = GameCenterPlatform::CreateLeaderboard();
    EXPECT_EQ(board->get_id()->ToUTF8(), kDefaultLeaderboardId);
    EXPECT_EQ(GameCenterPlatform::CreateAchievement()->id->ToUTF8(), kDefaultAchievementId);
    // Before sign-in the load is refused within the call itself: the callback hears no, and the
    // board is not left marked as loading.
    GameCenterPlatform::LoadScores(board, Recorder("board"));
    EXPECT_FALSE(GameCenterPlatform::GetLoading(board));
    EXPECT_EQ(s_Heard, (std::vector<std::string>{"board:no"}));
    s_Heard.clear();

    s_Queries.clear();
    // From here on the scripted framework is available and signed in, and it answers each
    // leaderboard query with one score after recording the query.
    GameKit::EditScript([](GameKit::Script& s) {
        s.available = true;
        s.authenticated = true;
        s.localPlayer = {std::string("Me"), std::string("G:1"), false};
        s.players.push_back({std::string("Ann"), std::string("G:2"), false});
        s.answerLeaderboard = [](const GameKit::LeaderboardQuery& q) {
            s_Queries.push_back(q);
            GameKit::LeaderboardAnswer a;
            // 2147483648 is one more than a signed 32-bit integer can hold, so the score reaches
            // the board intact only if both of its words are joined correctly.
            a.scores.push_back({q.identifier, 2147483648LL, 1.5e9, "2G", "G:2", 1});
            a.localPlayerScore = a.scores[0];
            a.maxRange = 42;
            a.title = "Fares";
            return a;
        };
    });
    board->set_id(Str("fares"));
    board->set_range(ScoreRange(5, 20));
    GameCenterPlatform::LoadScores(board, Recorder("board"));
    EXPECT_TRUE(GameCenterPlatform::GetLoading(board));
    // The answer arrives in two steps. Running the completions ends the loading state, and the
    // loop below then delivers the queued calls to the managed side, after which the board and its
    // callback are checked.
    GameKit::RunPendingCompletions();
    EXPECT_FALSE(GameCenterPlatform::GetLoading(board));
    while (GetQueuedGameCenterCallbackCount() > 0)
        DeliverGameCenterCallback();
    EXPECT_EQ(s_Heard, (std::vector<std::string>{"board:yes"}));
    ASSERT_NE(board->scores.Get(), nullptr);
    ASSERT_EQ(board->scores->Length(), 1);
    EXPECT_EQ((*board->scores)[0]->value, 2147483648LL);
    EXPECT_EQ((*board->scores)[0]->userID->ToUTF8(), "G:2");
    EXPECT_EQ(board->localUserScore->value, 2147483648LL);
    EXPECT_EQ(board->maxRange, 42u);
    EXPECT_EQ(board->title->ToUTF8(), "Fares");
    ASSERT_EQ(s_Queries.size(), 1u);
    EXPECT_EQ(s_Queries[0].identifier, "fares");
    EXPECT_EQ(s_Queries[0].rangeStart, 5);
    EXPECT_EQ(s_Queries[0].rangeLength, 20);
    // No users were set on this board, so the range form was used; the next load sets userIDs and
    // must carry them in the query.
    EXPECT_TRUE(s_Queries[0].playerIDs.empty());

    // A user filter asks for those players' scores.
    Ref<ScoreBoard> friends = GameCenterPlatform::CreateLeaderboard();
    ArrayRef<StringRef> ids = System::Array<StringRef>::New(1);
    (*ids)[0] = Str("G:2");
    friends->userIDs = ids;
    GameCenterPlatform::LoadScores(friends, Recorder("friends"));
    GameKit::RunPendingCompletions();
    ASSERT_EQ(s_Queries.size(), 2u);
    EXPECT_EQ(s_Queries[1].playerIDs, (std::vector<std::string>{"G:2"}));

    // Only a score board can be loaded.
    try
    {
        // The parameter accepts a plain object, so a wrong kind of board shows up only at run
        // time, as a failed cast.
        GameCenterPlatform::LoadScores(New<System::Object>(), Recorder("other"));
        ADD_FAILURE() << "another kind of board was loaded";
    }
    catch (const ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::InvalidCastException>());
    }
    // The answer to the friends load is still queued, so it is delivered here and not left over
    // when the fixture resets.
    while (GetQueuedGameCenterCallbackCount() > 0)
        DeliverGameCenterCallback();
}
