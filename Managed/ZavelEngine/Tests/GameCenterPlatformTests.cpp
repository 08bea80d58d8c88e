// The managed game-services platform over the real native layer: requests reach the native side,
// whose answers come back through the callbacks it calls by name, with its record layouts.
#include <string>
#include <vector>

#include "Managed/ZavelEngine/Social/GameCenterPlatform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Services/GameCenterService.h"
#include "Platform/Vantix/VantixString.h"
#include "Runtime/Player/Platform/GameCenter.h"

using namespace Vantix;
using namespace ZavelEngine::SocialPlatforms;
using namespace ZavelEngine::SocialPlatforms::GameCenter;

namespace
{
std::vector<std::string> s_Heard;

class GameCenterPlatformTest : public CoreApiFixture
{
protected:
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
    EXPECT_EQ(m_Log.Count("Not authenticated"), 2);
}

TEST_F(GameCenterPlatformTest, FriendRecordsArriveInTheirSlots)
{
    GameCenterPlatform::LoadFriends(Recorder("friends"));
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

TEST_F(GameCenterPlatformTest, ScoresKeepAll64BitsAndTheirDate)
{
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
    GcScoreData epoch;
    EXPECT_EQ(epoch.ToEntry()->date.Year(), 1970);
    GcAchievementData never;
    EXPECT_EQ(never.ToRecord()->lastReportedDate.Year(), 1970);
}
