/*
 * Checks the rule for realtime environment lighting, the scene range list, and the joining and
 * splitting of per-scene lightmap mappings. A mapping holds arrays that refer to one another by
 * index: systems point at renderers and atlases, while renderers, atlases and terrain chunks point
 * back at systems. Appending or removing a scene therefore has to shift those indices together,
 * and the tests trace them through small scenes built by MakeScene.
 */
#include <gtest/gtest.h>

#include "Runtime/Graphics/LightmapSceneRecords.h"

namespace
{
TEST(GISwitches, EnvironmentIsRealtimeOnlyWhenRealtimeLightmapsDriveIt)
{
    // True needs realtime lightmaps and either mode 0 or no baked lightmaps. The fields are
    // ordered mode, baked, realtime, whereas the function takes realtime first.
    struct Case { uint32_t mode; bool baked; bool realtime; bool expected; };
    const Case cases[] = {
        {0, true, true, true}, {1, true, true, false}, {1, false, true, true},
        {0, true, false, false}, {1, false, false, false}, {0, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, IsEnvironmentLightingRealtime(c.realtime, c.mode, c.baked)) << c.mode << c.baked << c.realtime;
}

TEST(SceneRanges, SingleRangeWithCountZeroKeepsTheList)
{
    dynamic_array<SceneRange> ranges;
    AddSceneRange(ranges, 7, 0, 2);
    AddSceneRange(ranges, 8, 2, 3);
    // A count of 0 leaves both ranges alone, while the later call with count 4 replaces the whole
    // list by one range with a default key.
    SetSingleSceneRange(ranges, 9, 0);
    ASSERT_EQ(2u, ranges.size());
    EXPECT_EQ(8, ranges[1].sceneHandle);
    EXPECT_EQ(2, ranges[1].firstIndex);
    SetSingleSceneRange(ranges, 9, 4);
    ASSERT_EQ(1u, ranges.size());
    EXPECT_EQ(9, ranges[0].sceneHandle);
    EXPECT_EQ(4, ranges[0].count);
    EXPECT_EQ(Hash128(), ranges[0].sceneKey);
}

// One scene's mapping: `systems` systems of `renderersPerSystem` renderers each, system s in
// atlas s / systemsPerAtlas, and optional terrain chunks naming a first system.
EnlightenSceneMapping MakeScene(int systems, int renderersPerSystem, int systemsPerAtlas, std::initializer_list<int> chunkFirstSystems = {}, int idBase = 100)
{
    EnlightenSceneMapping m;
    for (int s = 0; s < systems; ++s)
    {
        EnlightenSystemInformation sys;
        // System s owns the renderers from s * renderersPerSystem on, without gaps, so ranges of
        // neighbouring systems meet.
        sys.rendererIndex = uint32_t(s * renderersPerSystem);
        sys.rendererSize = uint32_t(renderersPerSystem);
        sys.atlasIndex = s / systemsPerAtlas;
        sys.inputSystemHash = Hash128(uint32_t(idBase + s), 0, 0, 0);
        m.m_Systems.push_back(sys);
        for (int r = 0; r < renderersPerSystem; ++r)
        {
            EnlightenRendererInformation info;
            // Ids run upwards from idBase, so scenes joined in one test need bases far enough
            // apart to keep their renderers distinct.
            info.renderer = PPtr<Object>(InstanceID(idBase + s * renderersPerSystem + r));
            info.systemId = s;
            m.m_Renderers.push_back(info);
        }
    }
    // Rounds the number of atlases up: 3 systems at 2 per atlas give two atlases, the second
    // starting at system 2 and holding one system.
    for (int a = 0; a * systemsPerAtlas < systems; ++a)
    {
        EnlightenSystemAtlasInformation atlas;
        atlas.firstSystemId = a * systemsPerAtlas;
        atlas.atlasSize = 64;
        m.m_SystemAtlases.push_back(atlas);
    }
    for (int first : chunkFirstSystems)
    {
        EnlightenTerrainChunksInformation chunk;
        chunk.firstSystemId = first;
        chunk.numChunksInX = 1;
        chunk.numChunksInY = 1;
        m.m_TerrainChunks.push_back(chunk);
    }
    // Lookups by renderer id go through this map, so it is built after the last renderer has been
    // added.
    m.BuildRendererIndexMap();
    return m;
}

TEST(SceneMapping, AppendShiftsEveryIndexPastTheTarget)
{
    // 3 renderers, 2 systems, 1 atlas in the target; 2 renderers in 1 system and 1 atlas appended.
    EnlightenSceneMapping target = MakeScene(2, 1, 2);
    // The copy keeps system 1 and then gets its own id, 102. Raising that system's size to 2 makes
    // its range cover renderers 1 and 2.
    target.m_Renderers.push_back(target.m_Renderers[1]);
    target.m_Renderers[2].renderer = PPtr<Object>(InstanceID(102));
    target.m_Systems[1].rendererSize = 2;
    target.m_Probesets.push_back(Hash128(1, 0, 0, 0));
    EnlightenSceneMapping source = MakeScene(1, 2, 1, {0}, 500);
    source.m_Probesets.push_back(Hash128(2, 0, 0, 0));

    AppendSceneMapping(target, 42, source);

    ASSERT_EQ(3u, target.m_Systems.size());
    // The source's indices all start at 0, so the results equal the target's old sizes: 3
    // renderers, 1 atlas and 2 systems.
    EXPECT_EQ(3u, target.m_Systems[2].rendererIndex);
    EXPECT_EQ(1, target.m_Systems[2].atlasIndex);
    ASSERT_EQ(5u, target.m_Renderers.size());
    EXPECT_EQ(2, target.m_Renderers[3].systemId);
    EXPECT_EQ(2, target.m_Renderers[4].systemId);
    ASSERT_EQ(2u, target.m_SystemAtlases.size());
    EXPECT_EQ(2, target.m_SystemAtlases[1].firstSystemId);
    ASSERT_EQ(1u, target.m_TerrainChunks.size());
    EXPECT_EQ(2, target.m_TerrainChunks[0].firstSystemId);
    // Probe sets are not joined: both sides had one, and the count stays at one.
    EXPECT_EQ(1u, target.m_Probesets.size());
    ASSERT_EQ(1u, target.m_SceneRanges.size());
    EXPECT_EQ(42, target.m_SceneRanges[0].sceneHandle);
    // Scene ranges count systems, not renderers: the new scene starts at system 2 and has one.
    EXPECT_EQ(2, target.m_SceneRanges[0].firstIndex);
    EXPECT_EQ(1, target.m_SceneRanges[0].count);
    // The lookup sees the appended renderers.
    ASSERT_NE(nullptr, target.FindRendererInformation(InstanceID(501)));
    EXPECT_EQ(2, target.FindRendererInformation(InstanceID(501))->systemId);
}

// Three scenes appended in turn to an empty mapping: 2, 3 and 1 systems, two renderers each,
// two systems per atlas, the middle scene with two terrain chunks.
EnlightenSceneMapping ThreeScenes()
{
    // The scenes own systems 0-1, 2-4 and 5, and renderers 0-3, 4-9 and 10-11. The chunks end up
    // naming systems 2, 4 and 5.
    EnlightenSceneMapping m;
    AppendSceneMapping(m, 1, MakeScene(2, 2, 2, {}, 100));
    AppendSceneMapping(m, 2, MakeScene(3, 2, 2, {0, 2}, 200));
    AppendSceneMapping(m, 3, MakeScene(1, 2, 2, {0}, 300));
    return m;
}

TEST(SceneMapping, RemovingTheMiddleSceneShiftsTheLastBack)
{
    EnlightenSceneMapping m = ThreeScenes();
    ASSERT_EQ(6u, m.m_Systems.size());
    ASSERT_EQ(4u, m.m_SystemAtlases.size());  // scene 1: atlas 0; scene 2: atlases 1, 2; scene 3: atlas 3
    ASSERT_EQ(3u, m.m_TerrainChunks.size());

    // The argument is a position in m_SceneRanges, not a scene handle. The returned pair tells the
    // caller which atlas indices to correct: those from 3 on move by -2.
    const std::pair<int32_t, int32_t> shift = RemoveSceneMapping(m, 1);
    EXPECT_EQ(3, shift.first);   // one past atlases 1 and 2
    EXPECT_EQ(-2, shift.second);

    ASSERT_EQ(2u, m.m_SceneRanges.size());
    EXPECT_EQ(3, m.m_SceneRanges[1].sceneHandle);
    // Three systems and six renderers went, so scene 3's first system moves from 5 to 2 and its
    // first renderer from 10 to 4.
    EXPECT_EQ(2, m.m_SceneRanges[1].firstIndex);
    ASSERT_EQ(3u, m.m_Systems.size());
    EXPECT_EQ(4u, m.m_Systems[2].rendererIndex);
    EXPECT_EQ(1, m.m_Systems[2].atlasIndex);
    ASSERT_EQ(6u, m.m_Renderers.size());
    EXPECT_EQ(2, m.m_Renderers[4].systemId);
    EXPECT_EQ(PPtr<Object>(InstanceID(300)), m.m_Renderers[4].renderer);
    ASSERT_EQ(2u, m.m_SystemAtlases.size());
    EXPECT_EQ(2, m.m_SystemAtlases[1].firstSystemId);
    // Both of scene 2's chunks (two in a row) went; scene 3's chunk moved down.
    ASSERT_EQ(1u, m.m_TerrainChunks.size());
    EXPECT_EQ(2, m.m_TerrainChunks[0].firstSystemId);
    EXPECT_EQ(nullptr, m.FindRendererInformation(InstanceID(200)));
    ASSERT_NE(nullptr, m.FindRendererInformation(InstanceID(301)));

    // The last scene is removed here, so no atlas has to move and the pair is (-1, 0). A refused
    // removal returns the same pair, so the sizes are needed to tell the two apart.
    EXPECT_EQ((std::pair<int32_t, int32_t>(-1, 0)), RemoveSceneMapping(m, 1));
    EXPECT_EQ(2u, m.m_Systems.size());
    EXPECT_TRUE(m.m_TerrainChunks.empty());
}

TEST(SceneMapping, RangesOutsideTheMappingLeaveItUnchanged)
{
    EnlightenSceneMapping m = ThreeScenes();
    // The range would claim systems 5 to 54 of six. The calls after it try a position past the end
    // and a negative one.
    m.m_SceneRanges[2].count = 50;  // as if read from a damaged file
    const size_t systems = m.m_Systems.size(), renderers = m.m_Renderers.size();
    EXPECT_EQ((std::pair<int32_t, int32_t>(-1, 0)), RemoveSceneMapping(m, 2));
    EXPECT_EQ((std::pair<int32_t, int32_t>(-1, 0)), RemoveSceneMapping(m, 3));
    EXPECT_EQ((std::pair<int32_t, int32_t>(-1, 0)), RemoveSceneMapping(m, -1));
    m.m_SceneRanges[2].count = 1;
    // Now the scene range is valid, but its system claims 99 renderers starting at 10 where twelve
    // exist. The removal must be refused before anything is changed.
    m.m_Systems[5].rendererSize = 99;
    EXPECT_EQ((std::pair<int32_t, int32_t>(-1, 0)), RemoveSceneMapping(m, 2));
    EXPECT_EQ(systems, m.m_Systems.size());
    EXPECT_EQ(renderers, m.m_Renderers.size());
    EXPECT_EQ(3u, m.m_SceneRanges.size());

    // Indices from a damaged file shift by wrapping, without overflow.
    m.m_Systems[5].rendererSize = 2;
    m.m_Renderers.back().systemId = INT32_MIN;
    m.m_TerrainChunks.back().firstSystemId = INT32_MAX;
    RemoveSceneMapping(m, 0);
    // Scene 0 had two systems, so the index drops by 2. Signed subtraction would overflow;
    // unsigned arithmetic wraps INT32_MIN to 2147483646.
    EXPECT_EQ(int32_t(uint32_t(INT32_MIN) - 2u), m.m_Renderers.back().systemId);
}
} // namespace
