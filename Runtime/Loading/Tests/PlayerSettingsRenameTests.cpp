// The converting read of player settings stored with older field names. Kept apart from the
// other player-settings tests: the passes and the object model's reference header cannot share
// a translation unit yet, so the stored layout is described here without the class.
#include <gtest/gtest.h>

#include "Runtime/Loading/Tests/LoadingPassTestSupport.h"

namespace
{
// An older stored layout: fields under their old names, and no "cloudEnabled".
struct OldSettings
{
    std::string iPhoneBundleIdentifier = "com.old.game";
    std::string iPhoneBundleVersion = "2.5";
    bool enableHWStatistics = false;
    int32_t defaultWebScreenWidth = 800;
    int32_t defaultWebScreenHeight = 450;
    static const char* GetTypeString() { return "PlayerSettings"; }
    template<class T> void Transfer(T& t)
    {
        t.Transfer(iPhoneBundleIdentifier, "iPhoneBundleIdentifier");
        t.Transfer(iPhoneBundleVersion, "iPhoneBundleVersion");
        t.Transfer(enableHWStatistics, "enableHWStatistics");
        t.Align();
        t.Transfer(defaultWebScreenWidth, "defaultWebScreenWidth");
        t.Transfer(defaultWebScreenHeight, "defaultWebScreenHeight");
    }
};
// The current names of the same fields, as the class's body visits them.
struct CurrentSettings
{
    std::string bundleIdentifier = "com.Company.ProductName";
    std::string bundleVersion = "1.0";
    bool submitAnalytics = true;
    int32_t defaultScreenWidthWeb = 960;
    int32_t defaultScreenHeightWeb = 600;
    bool cloudEnabled = true;
    static const char* GetTypeString() { return "PlayerSettings"; }
    template<class T> void Transfer(T& t)
    {
        t.Transfer(defaultScreenWidthWeb, "defaultScreenWidthWeb");
        t.Transfer(defaultScreenHeightWeb, "defaultScreenHeightWeb");
        t.Transfer(submitAnalytics, "submitAnalytics");
        t.Align();
        t.Transfer(bundleIdentifier, "bundleIdentifier");
        t.Transfer(bundleVersion, "bundleVersion");
        t.Transfer(cloudEnabled, "cloudEnabled");
    }
};

TEST(PlayerSettingsRename, ClassInitialisationRegistersTheOldFieldNames)
{
    EnsureLoadingClasses(); // runs the class initialisation once per program
    const std::set<std::string>* old = FindRenamedFieldOldNames("PlayerSettings", "submitAnalytics");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->count("enableHWStatistics"), 1u);

    OldSettings stored;
    CurrentSettings back;
    ConvertBody(stored, back);
    EXPECT_EQ(back.bundleIdentifier, "com.old.game");
    EXPECT_EQ(back.bundleVersion, "2.5");
    EXPECT_FALSE(back.submitAnalytics);
    EXPECT_EQ(back.defaultScreenWidthWeb, 800);
    EXPECT_EQ(back.defaultScreenHeightWeb, 450);
    EXPECT_TRUE(back.cloudEnabled); // absent from the stored tree: keeps its value
}
}
