/*
 * Exercises the quality level list from its built-in defaults through loading, clamping,
 * preference lookup and pushing to the engine, and then the conversion of older stored layouts.
 * The fixture installs hooks and a preference reader that record into file-level statics, so a
 * test drives a QualitySettings object and reads what came out of it from s_Applied and
 * s_KeysRead. The stream tests build their bytes by hand, so those helpers must follow the field
 * order and padding of the format exactly. The stored-layout templates near the end describe old
 * versions to the converting reader, and their Transfer order has to match the bytes written
 * beside them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Foundation/Folders.h"
#include "Platform/UIKit/UserDefaults.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/EngineServices/Platform/PlatformPreferences.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/EngineServices/Tests/InputByteFixture.h"
#include "Runtime/EngineServices/Tests/InputTestSupport.h"

using namespace input_test;

namespace
{
// Starts with values that the levels in these tests don't push, so a field still at -1 shows that
// its hook was not called. Tests that need a fresh start assign Applied() again.
struct Applied
{
    int anisotropic = -1, textureQuality = -1, maximumLOD = -1;
    float lodBias = -1.0f;
    bool reload = false;
};
Applied s_Applied;
// One entry for each call of the preference reader, in call order, so both the key and the number
// of lookups can be checked.
std::vector<std::string> s_KeysRead;
// Counts only while s_HasPreference is true. SetUp clears that flag but leaves this number alone,
// so a test that wants a saved preference must set both.
int s_StoredPreference = 0;
bool s_HasPreference = false;

class QualitySettingsTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the hooks and the test object
        // live entirely inside its lifetime.
        ManagerTest::SetUp();
        s_Applied = Applied();
        s_KeysRead.clear();
        s_HasPreference = false;
        QualityApplyHooks hooks;
        // The lambdas capture nothing and write to the statics above, so they hold no pointer to
        // the fixture object.
        hooks.setAnisotropicFilteringMode = [](int m) { s_Applied.anisotropic = m; };
        hooks.setGlobalTextureQuality = [](int q, bool reload) { s_Applied.textureQuality = q; s_Applied.reload = reload; };
        hooks.setLODBias = [](float b) { s_Applied.lodBias = b; };
        hooks.setMaximumLODLevel = [](int l) { s_Applied.maximumLOD = l; };
        SetQualityApplyHooks(hooks);
        SetQualityPreferenceReader([](const std::string& key, int defaultValue) {
            s_KeysRead.push_back(key);
            // Handing back defaultValue is how a missing key looks to the caller. Returning 0
            // instead would read as a saved choice of the first level.
            return s_HasPreference ? s_StoredPreference : defaultValue;
        });
        // Built after the hooks and the reader are in place. The fixture keeps a plain pointer and
        // does not delete the object itself.
        quality = Make<QualitySettings>();
        ASSERT_NE(quality, nullptr);
    }
    void TearDown() override
    {
        // The hooks and the reader are installed through free functions rather than on the test
        // object, so they are replaced here and don't carry over into the next test.
        SetQualityApplyHooks(QualityApplyHooks());
        SetQualityPreferenceReader(nullptr);
        ManagerTest::TearDown();
    }
    QualitySettings* quality = nullptr;
};

TEST_F(QualitySettingsTest, SixDefaultLevelsFromTheLevelConstructor)
{
    EXPECT_STREQ(ClassRegistry::ClassNameForID(47), "QualitySettings");
    EXPECT_EQ(ClassRegistry::GetBaseClassID(47), GlobalGameManager::kClassID);
    EXPECT_TRUE(quality->GetLevels().empty()); // the factory leaves the list empty
    // The global getter gives null until the manager is put in its slot, and afterwards that same
    // object. Making the object alone does not register it.
    EXPECT_EQ(GetQualitySettings(), nullptr);
    GetManagerRegistry().Set(kQualitySettingsSlot, quality);
    EXPECT_EQ(GetQualitySettings(), quality);

    quality->SetDefaultValues();
    const std::vector<QualitySetting>& l = quality->GetLevels();
    ASSERT_EQ(l.size(), 6u);
    // With six levels, index 5 is the last one, so the defaults start on "Fantastic".
    EXPECT_EQ(quality->GetCurrentIndex(), 5);
    // The arrays run in parallel with one entry per level. Index 3, for example, is "Good" with 2
    // pixel lights, shadow distance 40, blend weights 2 and a vSync count of 1.
    const char* names[] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
    const int pixelLights[] = {0, 0, 1, 2, 3, 4};
    const float distances[] = {15, 20, 20, 40, 70, 150};
    const int blend[] = {1, 2, 2, 2, 4, 4};
    const int aniso[] = {0, 0, 1, 1, 2, 2};
    const int vsync[] = {0, 0, 0, 1, 1, 1};
    const float lodBias[] = {0.3f, 0.4f, 0.7f, 1.0f, 1.5f, 2.0f};
    const int budget[] = {4, 16, 64, 256, 1024, 4096};
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(l[i].name, names[i]);
        EXPECT_EQ(l[i].pixelLightCount, pixelLights[i]);
        EXPECT_EQ(l[i].shadowDistance, distances[i]);
        EXPECT_EQ(l[i].blendWeights, blend[i]);
        EXPECT_EQ(l[i].anisotropicTextures, aniso[i]);
        EXPECT_EQ(l[i].vSyncCount, vsync[i]);
        // Compared exactly, without a tolerance, so the defaults must hold the same
        // single-precision values as these literals.
        EXPECT_EQ(l[i].lodBias, lodBias[i]);
        EXPECT_EQ(l[i].particleRaycastBudget, budget[i]);
        // True for the last two levels only, "Beautiful" and "Fantastic"; the billboard flag below
        // already begins at "Good".
        EXPECT_EQ(l[i].softParticles, i >= 4);
        EXPECT_EQ(l[i].billboardsFaceCameraPosition, i >= 3);
        EXPECT_EQ(l[i].shadowProjection, 1);
        EXPECT_EQ(l[i].shadowCascade2Split, 0.33333334f);
        EXPECT_EQ(l[i].shadowCascade4Split.z, 0.46666667f);
        EXPECT_EQ(l[i].asyncUploadBufferSize, 4);
    }
    EXPECT_EQ(l[5].shadowCascades, 4);
    EXPECT_EQ(l[4].antiAliasing, 2);
    EXPECT_EQ(l[0].textureQuality, 1);
    EXPECT_EQ(l[2].textureQuality, 0);
    EXPECT_EQ(quality->GetCurrent().name, "Fantastic");
}

// One level in the stream form, from the layout table.
void PutLevel(Bytes& b, const char* name, int pixelLights, int antiAliasing, bool softVegetation, int vSync, float lodBias, int maxLOD)
{
    b.Str(name).Align();
    b.I32(pixelLights).I32(1).I32(2).I32(1).I32(2); // shadows, resolution, projection, cascades
    // The third float is read back as shadowCascade2Split (0.25) and the last three as the vector
    // shadowCascade4Split, whose y is 0.2.
    b.F32(40.0f).F32(2.0f).F32(0.25f).F32(0.1f).F32(0.2f).F32(0.5f);
    b.I32(2).I32(0).I32(1).I32(antiAliasing); // blend weights, texture quality, anisotropic
    // The first, second and fourth flags are read back as softParticles, softVegetation and
    // billboardsFaceCameraPosition. The third is false between true neighbours in the "High"
    // level, so a reader that slips by one place fails the test.
    b.Bool(true).Bool(softVegetation).Bool(false).Bool(true).Align();
    // The closing 8 is read back as asyncUploadBufferSize. Being the last field of a level, it
    // comes out wrong if any earlier field was read with the wrong size.
    b.I32(vSync).F32(lodBias).I32(maxLOD).I32(256).I32(3).I32(8).Align();
}

TEST_F(QualitySettingsTest, StreamFormReadsHandWrittenBytesAndWritesThemBack)
{
    Bytes b;
    // The current index, 1, comes first and then the number of levels, 2. The index counts from
    // zero and so selects "High".
    b.I32(1).I32(2);
    PutLevel(b, "Low", 1, 0, false, 0, 0.5f, 1);
    PutLevel(b, "High", 4, 4, true, 2, 2.5f, 3);
    b.I32(2); // stripped maximum LOD level
    ASSERT_TRUE(StreamRead(*quality, b.data));

    ASSERT_EQ(quality->GetLevels().size(), 2u);
    EXPECT_EQ(quality->GetCurrentIndex(), 1);
    EXPECT_EQ(quality->GetStrippedMaximumLODLevel(), 2);
    const QualitySetting& high = quality->GetCurrent();
    EXPECT_EQ(high.name, "High");
    EXPECT_EQ(high.pixelLightCount, 4);
    EXPECT_EQ(high.shadowCascades, 2);
    EXPECT_EQ(high.shadowCascade2Split, 0.25f);
    EXPECT_EQ(high.shadowCascade4Split.y, 0.2f);
    EXPECT_EQ(high.antiAliasing, 4);
    EXPECT_TRUE(high.softParticles);
    EXPECT_TRUE(high.softVegetation);
    EXPECT_TRUE(high.billboardsFaceCameraPosition);
    EXPECT_EQ(high.vSyncCount, 2);
    EXPECT_EQ(high.lodBias, 2.5f);
    EXPECT_EQ(high.maximumLODLevel, 3);
    EXPECT_EQ(high.asyncUploadBufferSize, 8);
    EXPECT_EQ(quality->GetLevels()[0].name, "Low");
    EXPECT_FALSE(quality->GetLevels()[0].softVegetation);

    // The written bytes must equal the input in full, padding included, so a field that is read
    // but not written, or written in another place, shows up here.
    EXPECT_EQ(StreamWrite(*quality), b.data);

    // A count beyond the bytes is refused.
    Bytes bad;
    // Announces a million levels with no bytes behind them. The read has to return false and leave
    // the list empty rather than hold levels made from nothing.
    bad.I32(0).I32(1000000);
    QualitySettings* other = Make<QualitySettings>();
    LogCapture log;
    EXPECT_FALSE(StreamRead(*other, bad.data));
    EXPECT_TRUE(other->GetLevels().empty());
}

TEST_F(QualitySettingsTest, TypeTreeFollowsTheLayoutTable)
{
    quality->SetDefaultValues();
    TypeTree tree;
    TypeTreeTransfer transfer(tree, 0, quality, sizeof(QualitySettings));
    quality->TransferTypeTree(transfer);
    EXPECT_EQ(tree.Root().GetNode().m_Version, 5);
    std::vector<std::string> lines = TreeLines(tree);
    std::vector<std::string> top;
    // A nested field's path contains dots, as in "m_QualitySettings.Array.data", so a line without
    // a dot is a top-level field.
    for (const std::string& l : lines)
        if (l.find('.') == std::string::npos)
            top.push_back(l);
    // Compares whole vectors, so the order and the number of the top-level fields count as well as
    // their text.
    EXPECT_EQ(top, (std::vector<std::string>{"m_CurrentQuality int 0x800 1", "m_QualitySettings vector 0x8800 1",
                                             "m_StrippedMaximumLODLevel int 0x0 1"}));
    // A selection of the nested lines. Each is searched for anywhere in the tree, so this part
    // does not fix their order.
    const char* expected[] = {"m_QualitySettings.Array.data QualitySetting 0x8800 2",
                              "m_QualitySettings.Array.data.softVegetation bool 0x801 1",
                              "m_QualitySettings.Array.data.shadowCascade4Split Vector3f 0x200800 1",
                              "m_QualitySettings.Array.data.billboardsFaceCameraPosition bool 0x4800 1", // the alignment after the bools
                              "m_QualitySettings.Array.data.asyncUploadBufferSize int 0x4800 1"};
    for (const char* line : expected)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << testing::PrintToString(lines);
}

TEST_F(QualitySettingsTest, ConsistencyCheckClampsEveryLevel)
{
    quality->SetDefaultValues();
    // The inputs come first and the expected results follow in the same order. The rows are filled
    // by position, so a new field needs a place in both halves and in every row.
    struct Case
    {
        int antiAliasing, cascades, blend, textureQuality, vSync, maxLOD, pixelLights, shadows;
        float lodBias, distance;
        int expAntiAliasing, expCascades, expBlend, expTextureQuality, expVSync, expMaxLOD, expPixelLights, expShadows;
        float expLodBias, expDistance;
    };
    // Values between two permitted steps drop to the lower one: antiAliasing 3 becomes 2, 5
    // becomes 4 and 9 becomes 8, and 3 cascades become 2. Values outside a range go to its nearest
    // end, so textureQuality 12 becomes 10, maxLOD 9 becomes 7 and a cascade count of 0 becomes 1.
    // The rows with values already in range show that those stay unchanged.
    const Case cases[] = {
        {3, 3, 3, 12, 5, 9, -2, 7, -1.0f, -3.0f, 2, 2, 2, 10, 2, 7, 0, 2, 0.0f, 0.0f},
        {1, 0, 0, -1, -1, -1, 3, -1, 0.5f, 5.0f, 0, 1, 1, 0, 0, 0, 3, 0, 0.5f, 5.0f},
        {5, 4, 4, 3, 1, 2, 0, 1, 1.0f, 0.0f, 4, 4, 4, 3, 1, 2, 0, 1, 1.0f, 0.0f},
        {9, 7, 9, 0, 2, 7, 8, 2, 0.0f, 1.0f, 8, 4, 4, 0, 2, 7, 8, 2, 0.0f, 1.0f},
        {-4, 2, 2, 0, 0, 0, 0, 0, 2.0f, 1.0f, 0, 2, 2, 0, 0, 0, 0, 0, 2.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        // Every row overwrites all the fields it checks, so level 0 can be reused without
        // leftovers. The reference is read again after CheckConsistency, which therefore has to
        // correct the levels in place and not rebuild a filled list.
        QualitySetting& q = quality->GetLevels()[0];
        q.antiAliasing = c.antiAliasing;
        q.shadowCascades = c.cascades;
        q.blendWeights = c.blend;
        q.textureQuality = c.textureQuality;
        q.vSyncCount = c.vSync;
        q.maximumLODLevel = c.maxLOD;
        q.pixelLightCount = c.pixelLights;
        q.shadows = c.shadows;
        q.lodBias = c.lodBias;
        q.shadowDistance = c.distance;
        // The negated distance gives this field a sign opposite to the other one: 3 in the first
        // row, -5 in the second. Only the lower bound of 0 is checked.
        q.shadowNearPlaneOffset = -c.distance;
        quality->CheckConsistency();
        EXPECT_EQ(q.antiAliasing, c.expAntiAliasing) << c.antiAliasing;
        EXPECT_EQ(q.shadowCascades, c.expCascades) << c.cascades;
        EXPECT_EQ(q.blendWeights, c.expBlend) << c.blend;
        EXPECT_EQ(q.textureQuality, c.expTextureQuality);
        EXPECT_EQ(q.vSyncCount, c.expVSync);
        EXPECT_EQ(q.maximumLODLevel, c.expMaxLOD);
        EXPECT_EQ(q.pixelLightCount, c.expPixelLights);
        EXPECT_EQ(q.shadows, c.expShadows);
        EXPECT_EQ(q.lodBias, c.expLodBias);
        EXPECT_EQ(q.shadowDistance, c.expDistance);
        EXPECT_GE(q.shadowNearPlaneOffset, 0.0f);
    }

    // The current index stays inside the list; an empty list gets the "Good" level.
    for (auto [stored, expected] : {std::pair{-4, 0}, {9, 5}, {3, 3}})
    {
        // SetCurrentIndexForLoad accepts an index outside the list, and the consistency check
        // brings it back: with six levels -4 becomes 0, 9 becomes 5 and 3 stays.
        quality->SetCurrentIndexForLoad(stored);
        quality->CheckConsistency();
        EXPECT_EQ(quality->GetCurrentIndex(), expected) << stored;
    }
    quality->GetLevels().clear();
    // Index 4 has no level to point at once the list is cleared. The check must add a level before
    // it settles the index, which ends at 0.
    quality->SetCurrentIndexForLoad(4);
    quality->CheckConsistency();
    ASSERT_EQ(quality->GetLevels().size(), 1u);
    EXPECT_EQ(quality->GetCurrent().name, "Good");
    EXPECT_EQ(quality->GetCurrentIndex(), 0);
}

TEST_F(QualitySettingsTest, SavedPreferenceChoosesTheLevelAfterLoad)
{
    quality->SetDefaultValues();
    struct Case
    {
        bool stored;
        int preference;
        int serialized;
        int expected;
    };
    // Without a preference the serialized index 2 stays. A saved value wins over the serialized
    // one and is clamped to the list: -3 gives 0 and 99 gives 5. The last row shows that a saved 0
    // is a real choice and does not mean "nothing saved".
    const Case cases[] = {{false, 0, 2, 2}, {true, -3, 2, 0}, {true, 99, 2, 5}, {true, 4, 1, 4}, {true, 0, 5, 0}};
    for (const Case& c : cases)
    {
        s_HasPreference = c.stored;
        s_StoredPreference = c.preference;
        quality->SetCurrentIndexForLoad(c.serialized);
        // Activation both picks the level and applies it, so the recorded anisotropic mode must
        // already belong to the level just chosen.
        quality->PostLoadActivate(0);
        EXPECT_EQ(quality->GetCurrentIndex(), c.expected) << c.preference;
        EXPECT_EQ(s_Applied.anisotropic, quality->GetCurrent().anisotropicTextures);
    }
    // Five cases and five lookups: the preference is read once per activation, whether or not one
    // is stored.
    EXPECT_EQ(s_KeysRead.size(), 5u);
    EXPECT_EQ(s_KeysRead[0], "ZavelGraphicsQuality");

    // The program reads the platform's preference store (here one without a file).
    SetQualityPreferenceReader(nullptr);
    // Points the store at a path that is not expected to exist, so no saved value is found and the
    // serialized 3 stays.
    SetUserConfigFolderForTests("/nonexistent/zavel-quality-tests");
    UserDefaults::ResetForTests();
    quality->SetCurrentIndexForLoad(3);
    quality->RestoreSavedQualityLevel();
    EXPECT_EQ(quality->GetCurrentIndex(), 3);
    // A number saved under the same key now overrides the 3 that is still the current index.
    SetPreferenceInt("ZavelGraphicsQuality", 1);
    quality->RestoreSavedQualityLevel();
    EXPECT_EQ(quality->GetCurrentIndex(), 1);
    UserDefaults::SetString("ZavelGraphicsQuality", "4"); // not a number: the default
    // If the text were converted the index would become 4. Staying at 2 shows that the serialized
    // index is what the lookup falls back to.
    quality->SetCurrentIndexForLoad(2);
    quality->RestoreSavedQualityLevel();
    EXPECT_EQ(quality->GetCurrentIndex(), 2);
    // Undone here because TearDown restores only the hooks and the reader. The checks above are
    // EXPECTs, which don't leave the test on failure, so these lines still run.
    UserDefaults::ResetForTests();
    SetUserConfigFolderForTests("");
}

TEST_F(QualitySettingsTest, ApplyPushesTheCurrentLevelsGlobals)
{
    quality->SetDefaultValues();
    quality->SetCurrentIndexForLoad(2);
    // Acts as a lower bound on the level's own maximum LOD: level 2 has 0, so 2 is pushed, while
    // the 5 set further down is above the bound and passes unchanged.
    quality->SetStrippedMaximumLODLevel(2);
    quality->ApplySettings();
    EXPECT_EQ(s_Applied.anisotropic, 1);
    EXPECT_EQ(s_Applied.textureQuality, 0);
    EXPECT_TRUE(s_Applied.reload);
    EXPECT_EQ(s_Applied.lodBias, 0.7f);
    EXPECT_EQ(s_Applied.maximumLOD, 2); // the stripped floor over the level's 0
    quality->GetLevels()[2].maximumLODLevel = 5;
    quality->ApplySettings();
    EXPECT_EQ(s_Applied.maximumLOD, 5);

    // Without receivers nothing is pushed and nothing fails.
    SetQualityApplyHooks(QualityApplyHooks());
    // Back to -1, so that values recorded by the earlier calls can't be taken for a new push.
    s_Applied = Applied();
    quality->ApplySettings();
    EXPECT_EQ(s_Applied.anisotropic, -1);

    // The setter raises a negative distance to 0 and writes into the current level, index 2 here,
    // as the check through GetLevels shows.
    quality->SetShadowDistance(-5.0f);
    EXPECT_EQ(quality->GetShadowDistance(), 0.0f);
    quality->SetShadowDistance(33.0f);
    EXPECT_EQ(quality->GetLevels()[2].shadowDistance, 33.0f);
    // The setter does not clamp, unlike CheckConsistency, which turns a negative count into 0.
    quality->SetPixelLightCount(-7); // stored as given
    EXPECT_EQ(quality->GetCurrent().pixelLightCount, -7);
}

// Stored layouts of older versions for the converting reader.
template<int Version, bool WithSync>
struct StoredLevel
{
    std::string name;
    int32_t pixelLightCount = 0;
    bool syncToVBL = false;
    static const char* GetTypeString() { return "QualitySetting"; }
    // The strings name the fields for the converting read. With WithSync false, syncToVBL is
    // absent from the layout altogether, which differs from being stored as false.
    template<class TF> void Transfer(TF& t)
    {
        t.SetVersion(Version);
        t.Transfer(name, "name");
        t.Transfer(pixelLightCount, "pixelLightCount");
        if (WithSync)
        {
            t.Transfer(syncToVBL, "syncToVBL");
            t.Align();
        }
    }
};
// A negative sync writes no flag at all, to pair with the layouts whose WithSync is false. 0 and 1
// write the flag and its padding, as StoredLevel does when WithSync is true.
void PutStoredLevel(Bytes& b, const char* name, int pixelLights, int sync)
{
    b.Str(name).I32(pixelLights);
    if (sync >= 0)
        b.Bool(sync != 0).Align();
}

struct StoredQualityV4
{
    int32_t m_CurrentQuality = 0;
    std::vector<StoredLevel<1, true>> m_QualitySettings{StoredLevel<1, true>()};
    int32_t m_DefaultMobileQuality = 0;
    // Gives the type name of the settings class, not of this struct, so the old layout is
    // presented under the name the settings were stored with.
    static const char* GetTypeString() { return "QualitySettings"; }
    template<class TF> void Transfer(TF& t)
    {
        t.SetVersion(4);
        t.Transfer(m_CurrentQuality, "m_CurrentQuality");
        t.Transfer(m_QualitySettings, "m_QualitySettings");
        t.Transfer(m_DefaultMobileQuality, "m_DefaultMobileQuality");
    }
};

TEST_F(QualitySettingsTest, ConvertingReadOfVersionFourRenamesSixLevels)
{
    Bytes b;
    // A current index of 0 and a count of 6. The 3 written after the levels is the mobile default,
    // and the differing values show which of the two the conversion uses.
    b.I32(0).I32(6);
    // Pixel lights run from 10 to 15 and the sync flag alternates 0, 1, so level 4 must come back
    // with 14 lights and level 1 with a vSyncCount of 1.
    for (int i = 0; i < 6; ++i)
        PutStoredLevel(b, "old", i + 10, i % 2);
    b.I32(3);
    ConvertingRead<StoredQualityV4>(*quality, b.data);
    const std::vector<QualitySetting>& l = quality->GetLevels();
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(quality->GetCurrentIndex(), 3); // from "m_DefaultMobileQuality"
    // All six were stored as "old". A list of exactly six gets the standard names by position.
    EXPECT_EQ(l[0].name, "Fastest");
    EXPECT_EQ(l[5].name, "Fantastic");
    EXPECT_EQ(l[4].pixelLightCount, 14);
    EXPECT_EQ(l[0].vSyncCount, 0); // "syncToVBL" of a version-1 level
    EXPECT_EQ(l[1].vSyncCount, 1);
    // The default list has 0.4 at index 1, so 0.3 proves that the missing field did not come from
    // there.
    EXPECT_EQ(l[1].lodBias, 0.3f); // absent: the level constructor's value

    // Five levels keep their names.
    Bytes five;
    five.I32(0).I32(5);
    for (int i = 0; i < 5; ++i)
        PutStoredLevel(five, "mine", 1, 1);
    five.I32(1);
    // A new object, so that nothing from the six-level read can be mistaken for a result of this
    // one.
    QualitySettings* other = Make<QualitySettings>();
    ConvertingRead<StoredQualityV4>(*other, five.data);
    ASSERT_EQ(other->GetLevels().size(), 5u);
    EXPECT_EQ(other->GetLevels()[4].name, "mine");
    EXPECT_EQ(other->GetCurrentIndex(), 1);
}

// The levels are six separate named fields instead of a list, so the bytes hold no count. Version
// changes only the number passed to SetVersion, which lets both instantiations read the same
// bytes.
template<int Version>
struct StoredQualityNamed
{
    StoredLevel<2, false> Fastest, Fast, Simple, Good, Beautiful, Fantastic;
    int32_t m_DefaultMobileQuality = 0;
    static const char* GetTypeString() { return "QualitySettings"; }
    template<class TF> void Transfer(TF& t)
    {
        t.SetVersion(Version);
        t.Transfer(Fastest, "Fastest");
        t.Transfer(Fast, "Fast");
        t.Transfer(Simple, "Simple");
        t.Transfer(Good, "Good");
        t.Transfer(Beautiful, "Beautiful");
        t.Transfer(Fantastic, "Fantastic");
        t.Transfer(m_DefaultMobileQuality, "m_DefaultMobileQuality");
    }
};

TEST_F(QualitySettingsTest, ConvertingReadOfNamedLevelsBuildsSixOverTheDefaults)
{
    Bytes b;
    const char* stored[] = {"a", "b", "c", "d", "e", "f"};
    // Lights run from 20 to 25, so index 3 must return 23. The -1 leaves out the sync flag, as
    // StoredLevel<2, false> expects.
    for (int i = 0; i < 6; ++i)
        PutStoredLevel(b, stored[i], 20 + i, -1);
    b.I32(4);
    for (int version : {3, 2})
    {
        QualitySettings* q = Make<QualitySettings>();
        q->SetDefaultValues();
        q->GetLevels().resize(2); // replaced, not merged
        // The version is a template argument and must be known at compile time, so the loop
        // variable can only choose between two written-out calls.
        if (version == 3)
            ConvertingRead<StoredQualityNamed<3>>(*q, b.data);
        else
            ConvertingRead<StoredQualityNamed<2>>(*q, b.data);
        const std::vector<QualitySetting>& l = q->GetLevels();
        ASSERT_EQ(l.size(), 6u) << version;
        EXPECT_EQ(q->GetCurrentIndex(), 4);
        EXPECT_EQ(l[0].name, "a");
        EXPECT_EQ(l[5].name, "f");
        EXPECT_EQ(l[3].pixelLightCount, 23);
        EXPECT_EQ(l[5].shadowDistance, 150.0f); // the default list's, not the level constructor's
        // The old layout has no sync field, so the 1 is the default list's value for its fourth
        // level.
        EXPECT_EQ(l[3].vSyncCount, 1);
        // Version 2 data turns the projection to 0, while version 3 keeps the default of 1. This
        // is the one result here that depends on the version.
        EXPECT_EQ(l[2].shadowProjection, version == 2 ? 0 : 1);
    }
}
}
