/*
 * Checks the player settings object as data and as a source of global answers. Each test gets a
 * fresh object from the fixture, changes a few fields and looks at defaults, the stored byte
 * layout, clamping, reference remapping or autorotation. The colour space and cursor tests also go
 * through process-wide state: graphics hooks, the manager registry and the cursor state. Hooks
 * must be set before the call under test, and the settings have to be registered before the global
 * colour space query can see them. Tear-down resets the hooks and cursor so that one test does not
 * affect the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Loading/Tests/LoadingObjectTestSupport.h"
#include "Runtime/Loading/Tests/LoadingTestSupport.h"
#include "Runtime/Objects/EditorExtension.h"

namespace
{
class PlayerSettingsTest : public LoadingObjectTest
{
protected:
    void SetUp() override
    {
        LoadingObjectTest::SetUp();
        m_Settings = Make<PlayerSettings>();
        ASSERT_NE(m_Settings, nullptr);
    }
    void TearDown() override
    {
        // The hooks are process-wide, so they go back to empty ones before the next test.
        SetPlayerSettingsGraphicsHooks(PlayerSettingsGraphicsHooks());
        DestroyCursorState();
        LoadingObjectTest::TearDown();
    }
    PlayerSettings* m_Settings = nullptr;
};

TEST_F(PlayerSettingsTest, RegisteredWithItsDefaults)
{
    EXPECT_STREQ(ClassRegistry::ClassNameForID(129), "PlayerSettings");
    EXPECT_EQ(ClassRegistry::GetBaseClassID(129), GlobalGameManager::kClassID);
    EXPECT_EQ(m_Settings->GetDynamicClassID(), 129);

    // The fields are spoiled first, so the checks below prove that SetDefaultValues writes them
    // and do not merely see what construction left.
    m_Settings->defaultScreenWidth = 1;
    m_Settings->bundleIdentifier = "x";
    m_Settings->cloudEnabled = true;
    m_Settings->companyName = "Maker"; // defaulted at construction only
    m_Settings->SetDefaultValues();
    PlayerSettings& s = *m_Settings;
    EXPECT_EQ(s.defaultScreenOrientation, 4);
    EXPECT_EQ(s.accelerometerFrequency, 60);
    EXPECT_EQ(s.defaultScreenWidth, 1024);
    EXPECT_EQ(s.defaultScreenHeightWeb, 600);
    EXPECT_EQ(s.iosShowActivityIndicatorOnLoading, -1);
    EXPECT_EQ(s.macFullscreenMode, 2);
    EXPECT_TRUE(s.submitAnalytics);
    EXPECT_TRUE(s.n3dsEnableSharedListOpt);
    EXPECT_TRUE(s.m_SupportedAspectRatios.others);
    EXPECT_EQ(s.bundleIdentifier, "com.Company.ProductName");
    EXPECT_EQ(s.bundleVersion, "1.0");
    EXPECT_FALSE(s.cloudEnabled);
    EXPECT_EQ(s.defaultCursor.m_InstanceID, 0);
    EXPECT_EQ(s.companyName, "Maker");
}

TEST_F(PlayerSettingsTest, StreamFormAlignsWhereTheLayoutSaysAndRoundTrips)
{
    m_Settings->AndroidProfiler = true;
    m_Settings->companyName = "Maker";
    m_Settings->m_ActiveColorSpace = 1;
    m_Settings->xboxSpeechDB = 0xA1B2C3D4u;
    m_Settings->m_SupportedAspectRatios.ratio5x4 = false;
    m_Settings->preloadedAssets.push_back(PPtr<Object>(-6));
    m_Settings->cloudProjectId = "cloud";
    m_Settings->cloudEnabled = true;

    ByteTransfer w(false);
    m_Settings->Transfer(w);
    EXPECT_EQ(w.version, 8);
    // Nested values add their own steps to the 91 fields: 91 + 2 + 5 + 8 + 1 = 107. The last 1
    // stands for the single preloaded asset, so pushing another above would change the total.
    EXPECT_EQ(w.steps.size(), 91u + 2 /* hotspot x, y */ + 5 /* ratios */ + 2 * 4 /* reference ids */ + 1 /* asset */);
    // The leading flag takes one byte and three of padding. The company name is stored as its
    // length, 5, then its letters, then three zeros that bring 5 bytes up to 8.
    const uint8_t head[] = {1, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 60, 0, 0, 0, 5, 0, 0, 0, 'M', 'a', 'k', 'e', 'r', 0, 0, 0};
    ASSERT_GE(w.bytes.size(), sizeof(head));
    EXPECT_EQ(memcmp(w.bytes.data(), head, sizeof(head)), 0);
    EXPECT_EQ(w.bytes.back(), 1); // "cloudEnabled" is last and not padded

    PlayerSettings* back = Make<PlayerSettings>();
    // Reads back from the same buffer into a second object. Ending exactly at the end without a
    // failure shows that reading consumes the same bytes, padding included, as writing produced.
    w.Rewind();
    back->Transfer(w);
    EXPECT_FALSE(w.failed);
    EXPECT_TRUE(w.AtEnd());
    EXPECT_TRUE(back->AndroidProfiler);
    EXPECT_EQ(back->companyName, "Maker");
    EXPECT_EQ(back->m_ActiveColorSpace, 1);
    EXPECT_EQ(back->xboxSpeechDB, 0xA1B2C3D4u);
    EXPECT_FALSE(back->m_SupportedAspectRatios.ratio5x4);
    ASSERT_EQ(back->preloadedAssets.size(), 1u);
    EXPECT_EQ(back->preloadedAssets[0].GetInstanceID(), -6);
    EXPECT_EQ(back->cloudProjectId, "cloud");
    EXPECT_TRUE(back->cloudEnabled);

    // Every field in the stored order, with the texts the layout uses.
    const char* order[] = {"AndroidProfiler", "companyName", "defaultCursor", "cursorHotspot", "m_VirtualRealitySplashScreen",
                           "Override IPod Music", "Prepare IOS For Recording", "xboxSpeechDB", "ps3SplashScreen",
                           "m_SupportedAspectRatios", "4:3", "Others", "bundleIdentifier", "preloadedAssets",
                           "virtualRealitySupported", "cloudProjectId", "cloudEnabled"};
    // The position never goes back between names, so this checks order as well as presence. A name
    // stored too early is not found again and runs the search to the end.
    size_t at = 0;
    for (const char* name : order)
    {
        while (at < w.steps.size() && w.steps[at] != name)
            ++at;
        EXPECT_LT(at, w.steps.size()) << name;
    }
}

TEST_F(PlayerSettingsTest, ConsistencyCheckClampsRenderingPathAndColorSpace)
{
    // Each row is the path and colour space put in, then the two expected out. 7 becomes 3 and -2
    // becomes 0, while -1 becomes 0 and 5 becomes 1, so the ranges are 0 to 3 and 0 to 1.
    const int cases[][4] = {{7, -1, 3, 0}, {-2, 5, 0, 1}, {2, 1, 2, 1}, {0, 0, 0, 0}};
    for (const auto& c : cases)
    {
        m_Settings->m_RenderingPath = c[0];
        m_Settings->m_ActiveColorSpace = c[1];
        m_Settings->CheckConsistency();
        EXPECT_EQ(m_Settings->m_RenderingPath, c[2]);
        EXPECT_EQ(m_Settings->m_ActiveColorSpace, c[3]);
    }
}

TEST_F(PlayerSettingsTest, RemapVisitsTheFourReferencesInOrder)
{
    m_Settings->defaultCursor.m_InstanceID = 2;
    m_Settings->m_VirtualRealitySplashScreen.m_InstanceID = 4;
    m_Settings->ps3SplashScreen.m_InstanceID = 6;
    m_Settings->preloadedAssets.push_back(PPtr<Object>(8));
    m_Settings->preloadedAssets.push_back(PPtr<Object>(10));
    RecordingRemapTransfer remap;
    remap.table[8] = 80;
    m_Settings->Transfer(remap);
    // The array of preloaded assets is the fourth reference field and is visited element by
    // element, so four fields give five IDs.
    EXPECT_EQ(remap.seen, (std::vector<InstanceID>{2, 4, 6, 8, 10}));
    EXPECT_EQ(m_Settings->preloadedAssets[0].GetInstanceID(), 80);
}

TEST_F(PlayerSettingsTest, AutorotationByOrientation)
{
    m_Settings->allowedAutorotateToPortraitUpsideDown = false;
    m_Settings->allowedAutorotateToLandscapeLeft = false;
    // The two permissions cleared above answer false at indices 1 and 3; the other two keep their
    // default of true.
    const bool expected[] = {true, false, true, false};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_Settings->GetAutorotationAllowed(i), expected[i]) << i;
    for (int bad : {4, -1})
    {
        LogCapture log;
        EXPECT_FALSE(m_Settings->GetAutorotationAllowed(bad));
        EXPECT_TRUE(log.Contains("orientation out of range"));
    }
}

// The hook lambdas capture nothing, so the tests steer their answers through these variables.
bool s_SRGB = false;
bool s_Device = false;

TEST_F(PlayerSettingsTest, ColorSpaceNeedsSettingsAndSRGBSupport)
{
    SetPlayerSettingsGraphicsHooks({nullptr, [] { return s_SRGB; }});
    m_Settings->m_ActiveColorSpace = 1;
    // The settings are not registered yet, so the answer is -1, whatever the object itself holds.
    EXPECT_EQ(GetActiveColorSpace(), -1);
    GetManagerRegistry().Set(kPlayerSettingsSlot, m_Settings);
    EXPECT_EQ(GetPlayerSettings(), m_Settings);
    s_SRGB = false;
    // A requested colour space of 1 falls back to 0 while sRGB is not supported.
    EXPECT_EQ(GetActiveColorSpace(), 0);
    s_SRGB = true;
    EXPECT_EQ(GetActiveColorSpace(), 1);
}

TEST_F(PlayerSettingsTest, TheColorSpaceIsAskedFromSeveralThreadsAtOnce)
{
    // Canvas batching jobs ask beside the main thread (the thread sanitizer sees the cache).
    SetPlayerSettingsGraphicsHooks({nullptr, [] { return true; }});
    m_Settings->m_ActiveColorSpace = 1;
    GetManagerRegistry().Set(kPlayerSettingsSlot, m_Settings);
    // Starts at -2, which is none of the answers -1, 0 and 1, so a thread that wrote nothing would
    // show. Each thread writes its own element and is joined before the values are read, so no
    // lock is needed.
    std::vector<int> seen(4, -2);
    std::vector<std::thread> askers;
    for (size_t t = 0; t < seen.size(); ++t)
        askers.emplace_back([&seen, t] {
            for (int i = 0; i < 1000; ++i)
                seen[t] = GetActiveColorSpace();
        });
    for (std::thread& a : askers)
        a.join();
    for (int s : seen)
        EXPECT_EQ(s, 1);
    EXPECT_EQ(GetCachedActiveColorSpace(), 1);
}

TEST_F(PlayerSettingsTest, PostLoadInstallsTheDefaultCursorOnlyWithADevice)
{
    SetPlayerSettingsGraphicsHooks({[] { return s_Device; }, nullptr});
    EditorExtension* texture = Make<EditorExtension>();
    m_Settings->defaultCursor.m_InstanceID = texture->GetInstanceID();
    m_Settings->cursorHotspot = Vector2f(5.0f, 6.0f);
    struct Case
    {
        bool device;
        int mode;
        bool installs;
    };
    // With a device, modes 1 and 2 install the cursor while 0 and 3 do not; without a device, mode
    // 1 does not either.
    const Case cases[] = {{false, 1, false}, {true, 0, false}, {true, 3, false}, {true, 1, true}, {true, 2, true}};
    for (const Case& c : cases)
    {
        // Drops the cursor left by the previous case, which would otherwise count as installed in
        // this one.
        DestroyCursorState();
        s_Device = c.device;
        m_Settings->PostLoadActivate(c.mode);
        CursorState* state = GetCursorState();
        bool installed = state != nullptr && state->texture == texture->GetInstanceID();
        EXPECT_EQ(installed, c.installs) << c.device << " " << c.mode;
        if (installed)
        {
            EXPECT_EQ(state->hotSpotX, 5.0f);
        }
    }
}
}
