#include <gtest/gtest.h>
#include <ctime>
#include <string>

#include "Runtime/Core/Utilities/Clipboard.h"
#include "Runtime/Core/Utilities/DateTime.h"
#include "Runtime/Core/Utilities/EngineRandom.h"
#include "Runtime/Core/Utilities/PreferenceFlags.h"
#include "Runtime/Core/Utilities/RuntimePlatform.h"

TEST(ChecksumHelpers, DateTimeSplitsTheSeconds)
{
    EXPECT_TRUE(DateTime().IsZero());
    const DateTime t = DateTime::FromSeconds(0x123456789ABCLL);
    EXPECT_EQ(t.highSeconds, 0x1234);
    EXPECT_EQ(t.reserved, 0);
    EXPECT_EQ(t.lowSeconds, 0x56789ABCu);
    EXPECT_EQ(t.ToSeconds(), 0x123456789ABCLL);
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const DateTime now = DateTime::Now();
    EXPECT_GE(now.ToSeconds(), before);
    EXPECT_LT(DateTime::FromSeconds(5), DateTime::FromSeconds(0x100000000LL));
}

TEST(ChecksumHelpers, ClipboardKeepsACopy)
{
    std::string text = "copied";
    SetClipboardText(text);
    text[0] = 'X';
    EXPECT_EQ(GetClipboardText(), "copied");
    SetClipboardText("");
    EXPECT_EQ(GetClipboardText(), "");
}

namespace
{
    std::string g_LastKey, g_LastValue;
    bool FakeGet(const char*, std::string& out) { out = "yes"; return true; }
    void FakeSet(const char* key, const char* value) { g_LastKey = key; g_LastValue = value; }
}

TEST(ChecksumHelpers, PreferenceFlagsAreCaseSensitiveYesAndNo)
{
    ResetInProcessPreferences();
    EXPECT_TRUE(GetPreferenceFlag("absent", true));
    EXPECT_FALSE(GetPreferenceFlag("absent", false));
    SetPreferenceFlag("on", true);
    SetPreferenceFlag("off", false);
    EXPECT_TRUE(GetPreferenceFlag("on", false));
    EXPECT_FALSE(GetPreferenceFlag("off", true));

    static const PreferenceStringStore fake = {FakeGet, FakeSet};
    SetPreferenceStringStore(&fake);
    EXPECT_TRUE(GetPreferenceFlag("whatever", false));
    SetPreferenceFlag("k", false);
    EXPECT_EQ(g_LastKey, "k");
    EXPECT_EQ(g_LastValue, "no");
    SetPreferenceStringStore(nullptr);

    EXPECT_TRUE(GetPreferenceFlag("on", false)); // back on the in-process store
    ResetInProcessPreferences();
}

TEST(ChecksumHelpers, PreferenceFlagWithCapitalYesGivesTheDefault)
{
    static const PreferenceStringStore capital = {
        [](const char*, std::string& out) { out = "Yes"; return true; },
        [](const char*, const char*) {}};
    SetPreferenceStringStore(&capital);
    EXPECT_FALSE(GetPreferenceFlag("k", false));
    EXPECT_TRUE(GetPreferenceFlag("k", true));
    SetPreferenceStringStore(nullptr);
}

TEST(ChecksumHelpers, RandomSeedAndPlatform)
{
    SeedEngineRandom(1);
    const EngineRandomState& s = GetEngineRandomState();
    EXPECT_EQ(s.x, 1u);
    EXPECT_EQ(s.y, 1812433254u);
    EXPECT_EQ(s.z, 88293849u + 1812433254u);
    EXPECT_EQ(s.w, 1790253981u + 1900727103u);
    SeedEngineRandom(0x80000000u);
    EXPECT_EQ(s.y, 0x80000000u * 1812433253u + 1u); // wraps in 32 bits
    static_assert(GetRuntimePlatform() == 8);
}
