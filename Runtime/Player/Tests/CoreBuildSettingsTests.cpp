// Build settings read from a hand-made stream body, their queries, and the rendering-API choice.
#include "Runtime/Player/Tests/CoreTestSupport.h"

#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/Player/EngineEntryPoints.h"

namespace
{
class BuildSettingsTest : public PlayerCoreTest
{
protected:
    // Written from the field table: scenes, plugins, seven bools (aligned), version, auth token,
    // class hashes, script hashes, graphics APIs.
    BuildSettings* ReadFixture(std::vector<int32_t> apis)
    {
        // Each call appends one field, so the order of these lines is the stored order; moving one
        // shifts every field after it.
        Bytes b;
        // The three paths differ in shape for the name lookup: a usual scene path, a nested one
        // with another extension, and a bare name with neither folder nor extension.
        b.I32(3).Str("Assets/Start.unity").Str("a/b/Game.x").Str("Menu");
        b.I32(1).Str("libfares");
        // Seven one-byte bools end off a four-byte boundary, so the padding must follow them or
        // the version string's length would be read from the wrong place.
        b.U8(0).U8(1).U8(1).U8(0).U8(0).U8(0).U8(0).Align();
        b.Str("5.3.4f1").Str("token");
        b.I32(1).I32(114);
        // The hash bytes run from 1 to 16, so byte 15 reads back as 16.
        for (int i = 0; i < 16; ++i)
            b.U8(uint8_t(i + 1));
        b.I32(0);
        b.I32((int32_t)apis.size());
        for (int32_t a : apis)
            b.I32(a);
        BuildSettings* s = Make<BuildSettings>();
        // The whole body has to be consumed; a skipped or surplus field shows up as a different
        // byte count.
        EXPECT_EQ(ReadStreamBody(*s, b.data), b.data.size());
        s->PostLoadActivate(0);
        // ChooseRenderingApis is passed no settings object, so the fixture has to sit in the
        // manager slot before it is called.
        GetManagerRegistry().Set(kBuildSettingsSlot, s);
        return s;
    }
};
}

TEST_F(BuildSettingsTest, FieldsAreReadInTheirStoredOrder)
{
    BuildSettings* s = ReadFixture({1, 16, 8});
    EXPECT_EQ(s->scenes, (std::vector<std::string>{"Assets/Start.unity", "a/b/Game.x", "Menu"}));
    // The level names are not in the body; they follow from the scene's index.
    EXPECT_EQ(s->levelNames, (std::vector<std::string>{"level0", "level1", "level2"}));
    EXPECT_EQ(s->preloadedPlugins, std::vector<std::string>{"libfares"});
    EXPECT_FALSE(s->hasShadows);
    EXPECT_TRUE(s->hasSoftShadows);
    EXPECT_FALSE(s->usesOnMouseEvents);
    EXPECT_EQ(s->authToken, "token");
    EXPECT_EQ(s->versionNumber, VersionStringToNumber("5.3.4f1"));
    EXPECT_EQ(s->GetRuntimeClassHash(114).u.bytes[15], 16);
    EXPECT_FALSE(s->GetRuntimeClassHash(115).IsValid());
    EXPECT_FALSE(s->GetScriptHash(Hash128(1, 2, 3, 4)).IsValid());
    // With three scenes the valid indices are 0 to 2; the ones just outside give an empty string.
    EXPECT_EQ(s->GetScenePathAt(-1), "");
    EXPECT_EQ(s->GetScenePathAt(3), "");
    EXPECT_EQ(s->GetScenePathAt(1), "a/b/Game.x");
}

TEST_F(BuildSettingsTest, ScenesAreFoundByFileNameOrByPathWithoutItsFirstFolder)
{
    BuildSettings* s = ReadFixture({});
    struct Case { const char* name; int index; };
    // "a/b/Game.x" answers to "Game" and "b/Game" in either case, but not to "a/b/Game", since the
    // first folder is dropped from the path.
    for (Case c : {Case{"Game", 1}, Case{"GAME", 1}, Case{"b/Game", 1}, Case{"a/b/Game", -1}, Case{"start", 0},
                   Case{"Menu", 2}, Case{"Nowhere", -1}})
        EXPECT_EQ(s->FindSceneIndexByName(c.name), c.index) << c.name;
}

TEST_F(BuildSettingsTest, RenderingApisFollowTheListAndFallBackToOpenGLES2)
{
    struct Case { std::vector<int32_t> list; int capacity; std::vector<int> expected; };
    // 16 maps to 4, 8 to 2 and 11 to 3, while 1, 5 and 6 map to nothing. The capacity bounds the
    // entries looked at, not only the results: {1, 16, 8} with capacity 2 stops after 16 and
    // yields just {4}. Duplicates are kept.
    for (const Case& c : {Case{{1, 16, 8}, 2, {4}}, Case{{1, 16, 8}, 3, {4, 2}}, Case{{}, 3, {2}},
                          Case{{11, 16, 8, 11}, 8, {3, 4, 2, 3}}, Case{{5, 6}, 2, {2}}})
    {
        ReadFixture(c.list);
        int out[8] = {};
        const int n = ChooseRenderingApis(c.capacity, out);
        EXPECT_EQ(std::vector<int>(out, out + n), c.expected);
        GetManagerRegistry().Set(kBuildSettingsSlot, nullptr);
    }
}

TEST_F(BuildSettingsTest, ACorruptCountLeavesTheListsEmptyAndIsReported)
{
    Bytes b;
    b.I32(0x7fffffff); // more scenes than bytes
    BuildSettings* s = Make<BuildSettings>();
    // A refused body counts as zero bytes consumed.
    EXPECT_EQ(ReadStreamBody(*s, b.data), 0u);
    EXPECT_TRUE(s->scenes.empty());
}
