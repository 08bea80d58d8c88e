// The local game-services provider: sign-in, reports kept across a restart, leaderboards ranked
// from a record file written by hand, and damaged record files kept aside untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "Platform/Foundation/Tests/ScratchFolder.h"
#include "Platform/Services/GameCenterService.h"
#include "Platform/Services/LocalGameServices.h"

namespace
{
// Binary mode keeps the bytes as they are, so a kept file can be compared exactly. A file that
// cannot be opened reads as an empty string, which fails the comparisons below.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the service is started on it.
    std::ofstream(path, std::ios::binary) << text;
}

// The provider's state is global, so each test begins from a reset and ends by stopping the
// provider before resetting it. The scratch folder is a member and outlives TearDown, so the
// record's folder is still there when the provider stops.
class LocalGameServicesTest : public ::testing::Test
{
protected:
    void SetUp() override { GameKit::ResetForTests(); }
    void TearDown() override
    {
        GameKit::StopLocalGameServices();
        GameKit::ResetForTests();
    }
    // The zavel folder does not exist at first: tests that write the record by hand create it, the
    // others leave that to the provider.
    std::string RecordPath() const { return scratch.path + "/zavel/game-services.json"; }
    ScratchFolder scratch;
};

// The restart is a stop and a second start on the same path, with no reset between them. What is
// read afterwards is compared with what was reported before.
TEST_F(LocalGameServicesTest, AnAchievementReportedBeforeARestartIsStillThere)
{
    ASSERT_TRUE(GameKit::StartLocalGameServices(RecordPath()).started);
    ASSERT_TRUE(GameKit::IsAvailable());
    bool signedIn = false;
    // True only when the callback ran with neither a view to present nor an error; a callback that
    // never ran leaves it false.
    GameKit::Authenticate([&](bool presentView, GameKit::Error error) { signedIn = !presentView && !error; });
    EXPECT_TRUE(signedIn); // answered at once
    EXPECT_TRUE(GameKit::IsAuthenticated());
    std::string playerID = GameKit::GetLocalPlayerID().value_or("");
    EXPECT_FALSE(playerID.empty());
    EXPECT_FALSE(GameKit::GetLocalPlayerAlias().value_or("").empty());

    GameKit::Achievement first;
    first.identifier = "first_fare";
    first.percentComplete = 100.0;
    // Starts as an error, so a callback that is never called fails the check just as a refused
    // report does.
    GameKit::Error reported = std::string("not answered");
    GameKit::ReportAchievement(first, [&](GameKit::Error e) { reported = e; });
    EXPECT_FALSE(reported) << *reported;
    GameKit::Score score;
    score.leaderboardIdentifier = "fares";
    score.value = 42;
    score.playerID = playerID;
    GameKit::ReportScore(score, [](GameKit::Error) {});

    GameKit::StopLocalGameServices();
    EXPECT_FALSE(GameKit::IsAvailable());
    ASSERT_TRUE(GameKit::StartLocalGameServices(RecordPath()).error.empty());
    EXPECT_EQ(GameKit::GetLocalPlayerID().value_or(""), playerID); // the same player after a restart
    std::vector<GameKit::Achievement> achievements;
    GameKit::LoadAchievements([&](std::vector<GameKit::Achievement> a, GameKit::Error) { achievements = a; });
    ASSERT_EQ(achievements.size(), 1u);
    EXPECT_EQ(achievements[0].identifier, "first_fare");
    EXPECT_TRUE(achievements[0].IsCompleted());
    GameKit::LeaderboardAnswer board;
    GameKit::LeaderboardQuery fares;
    fares.identifier = "fares";
    // The callback fills a local that is read on the next line, so the test relies on the answer
    // arriving before LoadScores returns.
    GameKit::LoadScores(fares, [&](GameKit::LeaderboardAnswer a) { board = a; });
    ASSERT_EQ(board.scores.size(), 1u);
    EXPECT_EQ(board.scores[0].value, 42);
}

// Feeds the provider values that could spoil its own record file, then starts it again: the file
// must load without an error, holding adjusted values where the reported ones were out of range.
TEST_F(LocalGameServicesTest, WhateverIsReportedIsSavedSoThatTheNextStartReadsItBack)
{
    ASSERT_TRUE(GameKit::StartLocalGameServices(RecordPath()).started);
    struct Report
    {
        std::string id;
        double percent;
        bool saved; // the report's own answer
    } reports[] = {
        {"over", 150.0, true},
        {"nan", std::nan(""), true},
        {std::string(2000, 'x'), 10.0, false}, // longer than the file keeps: said so, the rest saved
        {"bytes \xff\xfe", 20.0, true},       // not UTF-8
    };
    for (const Report& r : reports)
    {
        GameKit::Achievement a;
        a.identifier = r.id;
        a.percentComplete = r.percent;
        GameKit::Error error = std::string("not answered");
        GameKit::ReportAchievement(a, [&](GameKit::Error e) { error = e; });
        // An empty error means saved, so the negated error must equal the flag: the 2000-character
        // identifier has to be refused, the other three accepted.
        EXPECT_EQ(!error, r.saved) << r.id.substr(0, 10) << ": " << error.value_or("");
    }
    // Two hundred reports of one player's scores keep one line in the file: the best.
    for (int i = 0; i < 200; ++i)
    {
        GameKit::Score score;
        score.leaderboardIdentifier = "fares";
        // The values run from 0 to 149 and then from 0 to 49 again. The best comes at i = 149 with
        // fifty lower ones after it, so keeping the latest score instead of the best would leave
        // 49.
        score.value = i % 150;
        score.playerID = GameKit::GetLocalPlayerID().value_or("");
        GameKit::ReportScore(score, [](GameKit::Error) {});
    }
    GameKit::StopLocalGameServices();

    GameKit::LocalGameServicesStart again = GameKit::StartLocalGameServices(RecordPath());
    EXPECT_TRUE(again.error.empty()) << again.error;
    std::vector<GameKit::Achievement> achievements;
    GameKit::LoadAchievements([&](std::vector<GameKit::Achievement> a, GameKit::Error) { achievements = a; });
    // Four were reported and the overlong one was refused. The rest come back in the order of
    // reporting: 150 percent limited to 100, and the not-a-number percentage stored as 0.
    ASSERT_EQ(achievements.size(), 3u);
    EXPECT_EQ(achievements[0].percentComplete, 100.0);
    EXPECT_EQ(achievements[1].percentComplete, 0.0);
    const std::string text = GameKit::LocalGameServicesRecordText();
    // The comma ends the number, so this looks for a line with the score 1 and does not match 149.
    EXPECT_EQ(text.find("\"value\": 1,"), std::string::npos);
    EXPECT_NE(text.find("\"value\": 149"), std::string::npos);
}

// On "fares" ann has 30, me has 25 (the 10 is dropped) and bo has 5, which gives ranks 1, 2 and 3.
// The 99 bo has on "tips" must not count here.
TEST_F(LocalGameServicesTest, LeaderboardsRankEachPlayersBestScore)
{
    std::filesystem::create_directories(scratch.path + "/zavel");
    WriteAll(RecordPath(), R"({"version": 1, "player": {"id": "L:me", "alias": "me"}, "achievements": [],
        "scores": [
          {"leaderboard": "fares", "value": 10, "date": 0, "player": "L:me"},
          {"leaderboard": "fares", "value": 30, "date": 0, "player": "L:ann"},
          {"leaderboard": "fares", "value": 25, "date": 0, "player": "L:me"},
          {"leaderboard": "fares", "value": 5, "date": 0, "player": "L:bo"},
          {"leaderboard": "tips", "value": 99, "date": 0, "player": "L:bo"}]})");
    ASSERT_TRUE(GameKit::StartLocalGameServices(RecordPath()).error.empty());
    GameKit::LeaderboardQuery query;
    query.identifier = "fares";
    // Ranks count from 1. Five are asked for from rank 2, but only ranks 2 and 3 exist, so the
    // answer is shorter than the range.
    query.rangeStart = 2;
    query.rangeLength = 5;
    GameKit::LeaderboardAnswer board;
    GameKit::LoadScores(query, [&](GameKit::LeaderboardAnswer a) { board = a; });
    EXPECT_FALSE(board.error);
    // Counts ranked players, not lines: the file has four "fares" lines from three players.
    EXPECT_EQ(board.maxRange, 3u);
    ASSERT_EQ(board.scores.size(), 2u); // ranks 2 and 3
    EXPECT_EQ(board.scores[0].playerID, "L:me");
    EXPECT_EQ(board.scores[0].value, 25);
    EXPECT_EQ(board.scores[0].rank, 2);
    EXPECT_EQ(board.scores[1].playerID, "L:bo");
    ASSERT_TRUE(board.localPlayerScore.has_value());
    // The local player is the one named in the record's "player" entry, L:me.
    EXPECT_EQ(board.localPlayerScore->rank, 2);
}

TEST_F(LocalGameServicesTest, ADamagedRecordIsKeptAsideAndNeverOverwritten)
{
    // Each text breaks one rule: not JSON, another version, a number as player id, a percentage
    // above 100, a score given as a string, a score too large for a signed 64-bit integer, and an
    // object where a list belongs. A percentage too high is limited when reported but counts as
    // damage when read from the file.
    const char* const damaged[] = {
        "not json at all",
        R"({"version": 2, "player": {"id": "x", "alias": "y"}, "achievements": [], "scores": []})",
        R"({"version": 1, "player": {"id": 5, "alias": "y"}, "achievements": [], "scores": []})",
        R"({"version": 1, "player": {"id": "x", "alias": "y"}, "achievements": [{"id": "a", "percent": 500, "hidden": false, "date": 0}], "scores": []})",
        R"({"version": 1, "player": {"id": "x", "alias": "y"}, "achievements": [], "scores": [{"leaderboard": "f", "value": "7", "date": 0, "player": "x"}]})",
        R"({"version": 1, "player": {"id": "x", "alias": "y"}, "achievements": [], "scores": [{"leaderboard": "f", "value": 18446744073709551615, "date": 0, "player": "x"}]})",
        R"({"version": 1, "player": {"id": "x", "alias": "y"}, "achievements": {}, "scores": []})",
    };
    for (const char* text : damaged)
    {
        SCOPED_TRACE(text);
        // Clears the file kept aside by the previous case; otherwise the name ending in .damaged
        // would be taken and this case would get a numbered one.
        std::filesystem::remove_all(scratch.path + "/zavel");
        std::filesystem::create_directories(scratch.path + "/zavel");
        WriteAll(RecordPath(), text);
        GameKit::LocalGameServicesStart start = GameKit::StartLocalGameServices(RecordPath());
        // Damage does not stop the provider: it starts with a new record and tells of the damage
        // in the error text, so both fields must be checked.
        EXPECT_TRUE(start.started);
        EXPECT_NE(start.error.find("is damaged"), std::string::npos) << start.error;
        EXPECT_NE(start.error.find(RecordPath() + ".damaged"), std::string::npos) << start.error;
        EXPECT_EQ(ReadAll(RecordPath() + ".damaged"), text);

        // The new record works and is saved beside the damaged one, which stays as it was.
        GameKit::Achievement a;
        a.identifier = "after";
        a.percentComplete = 10;
        GameKit::Error error = std::string("not answered");
        GameKit::ReportAchievement(a, [&](GameKit::Error e) { error = e; });
        EXPECT_FALSE(error);
        // Read before the provider is stopped: a report must be on disk by the time it is
        // answered.
        EXPECT_NE(ReadAll(RecordPath()).find("\"after\""), std::string::npos);
        EXPECT_EQ(ReadAll(RecordPath() + ".damaged"), text);
        GameKit::StopLocalGameServices();
    }

    // A second damaged file does not replace the first one kept aside.
    WriteAll(RecordPath(), "{broken");
    GameKit::LocalGameServicesStart again = GameKit::StartLocalGameServices(RecordPath());
    EXPECT_NE(again.error.find(".damaged.1"), std::string::npos) << again.error;
    // The last round of the loop left its .damaged file in place, so this one gets the next free
    // name.
    EXPECT_EQ(ReadAll(RecordPath() + ".damaged.1"), "{broken");
}
} // namespace
