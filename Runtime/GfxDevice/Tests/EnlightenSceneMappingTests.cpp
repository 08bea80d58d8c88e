/*
 * Checks the lookups, scene ranges, lightmap transform and serialization of EnlightenSceneMapping.
 * The fixture fills the arrays by hand, with each record pointing at others by index: a renderer
 * names its system, a system names its renderer range and atlas, and a terrain names its first
 * chunk system. BuildRendererIndexMap then derives the id lookup from the renderer array, so it
 * has to run after the renderers are filled, changed or read back. The first tests query the
 * intact fixture or small mappings of their own, and a table of cases then breaks one index at a
 * time. The last tests send mappings through streams, a type tree, an id remap and a byte-exact
 * fixture.
 */
#include "Runtime/GfxDevice/EnlightenSceneMapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "Runtime/Serialization/PPtrRemapTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/Tests/SerializationTestHelpers.h"

namespace
{
// The number sits in the first and the last constructor argument, so hashes made from different
// numbers differ at both ends.
Hash128 H(uint32_t n)
{
    return Hash128(n, 0, 0, n);
}

// The system id is repeated in the last component of the ST, so renderers of different systems
// also differ there when arrays are compared after a round trip.
EnlightenRendererInformation Renderer(InstanceID id, int32_t systemId, uint32_t hash)
{
    EnlightenRendererInformation r;
    r.renderer.SetInstanceID(id);
    r.systemId = systemId;
    r.instanceHash = H(hash);
    r.dynamicLightmapSTInSystem = Vector4f(1.0f, 1.0f, 0.0f, float(systemId));
    return r;
}

// The input hash number doubles as atlasOffsetX, which gives each fixture system its own offset to
// compare. atlasOffsetY keeps its default.
EnlightenSystemInformation System(uint32_t rendererIndex, uint32_t rendererSize, int32_t atlasIndex, uint32_t inputHash, uint32_t radiosityHash)
{
    EnlightenSystemInformation s;
    s.rendererIndex = rendererIndex;
    s.rendererSize = rendererSize;
    s.atlasIndex = atlasIndex;
    s.atlasOffsetX = int32_t(inputHash);
    s.inputSystemHash = H(inputHash);
    s.radiositySystemHash = H(radiosityHash);
    return s;
}

constexpr InstanceID kTerrainID = 200;

// Two renderers in system 0; a 2 x 2 terrain (id 200) of chunk systems 1-4 with one renderer
// each (renderers 3-6); system 5 holds renderer 2, which has the terrain's id too, so the
// index map's entry for the terrain (its lowest index) is not the terrain's first chunk renderer.
struct SceneMappingTest : ::testing::Test
{
    void SetUp() override
    {
        // Positions matter here: the system ranges below refer to these indices, and the second
        // argument of each entry is an index into the system array. The hash numbers are index +
        // 1, so a returned hash tells which renderer answered.
        const EnlightenRendererInformation renderers[] = {Renderer(100, 0, 1), Renderer(101, 0, 2), Renderer(kTerrainID, 5, 3),
                                                          Renderer(kTerrainID, 1, 4), Renderer(kTerrainID, 2, 5),
                                                          Renderer(kTerrainID, 3, 6), Renderer(kTerrainID, 4, 7)};
        for (const EnlightenRendererInformation& r : renderers)
            mapping.m_Renderers.push_back(r);
        // An entry's position is its system id. Input hashes run 10-15 and radiosity hashes 20-25,
        // so a lookup that mixed up the two would give a visibly wrong number. Systems 0 and 5 use
        // atlas 0, and systems 1-4 use atlas 1.
        const EnlightenSystemInformation systems[] = {System(0, 2, 0, 10, 20), System(3, 1, 1, 11, 21), System(4, 1, 1, 12, 22),
                                                      System(5, 1, 1, 13, 23), System(6, 1, 1, 14, 24), System(2, 1, 0, 15, 25)};
        for (const EnlightenSystemInformation& s : systems)
            mapping.m_Systems.push_back(s);
        mapping.m_Probesets.push_back(H(40));
        EnlightenSystemAtlasInformation atlas;
        atlas.atlasSize = 256;
        atlas.atlasHash = H(30);
        mapping.m_SystemAtlases.push_back(atlas);
        // The same local is changed and pushed again. The first entry kept the default
        // firstSystemId, while this one starts at system 1.
        atlas.atlasSize = 128;
        atlas.atlasHash = H(31);
        atlas.firstSystemId = 1;
        mapping.m_SystemAtlases.push_back(atlas);
        EnlightenTerrainChunksInformation terrain;
        terrain.firstSystemId = 1;
        terrain.numChunksInX = 2;
        terrain.numChunksInY = 2;
        mapping.m_TerrainChunks.push_back(terrain);
        // The map is built from m_Renderers as it stands at this moment. A test that changes
        // renderer ids or removes renderers has to build it again before looking up by id.
        mapping.BuildRendererIndexMap();
    }

    EnlightenSceneMapping mapping;
};

TEST_F(SceneMappingTest, SystemIndexGivesItsRendererRange)
{
    // Pointers are compared rather than contents, so the result has to be the element inside the
    // mapping's own array and not an equal copy.
    EXPECT_EQ(&mapping.m_Renderers[0], mapping.GetRenderersInSystem(0));
    EXPECT_EQ(2, mapping.GetRendererCountInSystem(0));
    EXPECT_EQ(&mapping.m_Renderers[2], mapping.GetRenderersInSystem(5));
    EXPECT_EQ(1, mapping.GetRendererCountInSystem(5));
    // Covers the value just below the range, the first index past the six systems, and the most
    // negative int.
    for (int32_t bad : {-1, 6, INT32_MIN})
    {
        EXPECT_EQ(nullptr, mapping.GetRenderersInSystem(bad)) << bad;
        EXPECT_EQ(0, mapping.GetRendererCountInSystem(bad)) << bad;
    }
}

TEST_F(SceneMappingTest, RendererLookupsGoThroughTheIndexMap)
{
    EXPECT_EQ(&mapping.m_Renderers[1], mapping.FindRendererInformation(101));
    // Two hops: id 101 gives renderer 1, whose systemId 0 gives the system with input hash 10.
    EXPECT_EQ(H(10), mapping.GetInputSystemHashForRenderer(101));
    // The terrain's id appears five times; the map keeps the lowest index.
    EXPECT_EQ(&mapping.m_Renderers[2], mapping.FindRendererInformation(kTerrainID));
    // Index 2 is the renderer in system 5, so the answer is hash 15 and not 11, the hash of the
    // terrain's first chunk system.
    EXPECT_EQ(H(15), mapping.GetInputSystemHashForRenderer(kTerrainID));
    EXPECT_EQ(nullptr, mapping.FindRendererInformation(99));
    EXPECT_EQ(Hash128(), mapping.GetInputSystemHashForRenderer(99));
    EXPECT_EQ(Hash128(), mapping.GetInstanceHash(99));
    EXPECT_EQ(H(2), mapping.GetInstanceHash(101));
    // A terrain answers its first chunk's renderer, not the index map's entry.
    EXPECT_EQ(H(4), mapping.GetInstanceHash(kTerrainID));
}

TEST(SceneMappingIndexMap, DuplicatedIdsMapToTheirLowestIndex)
{
    EnlightenSceneMapping mapping;
    // Id 7 sits at indices 0 and 2, id 3 at 1 and 4, and id -5 at 3.
    for (InstanceID id : {7, 3, 7, -5, 3})
        mapping.m_Renderers.push_back(Renderer(id, 0, 0));
    mapping.BuildRendererIndexMap();
    typedef std::vector<std::pair<InstanceID, int32_t>> Pairs;
    // The map iterates in ascending id order with one entry per id. Negative ids sort first, and
    // the value is the lowest index at which the id occurs.
    const Pairs expected = {{-5, 3}, {3, 1}, {7, 0}};
    EXPECT_EQ(expected, Pairs(mapping.m_RendererIndexMap.begin(), mapping.m_RendererIndexMap.end()));
    EXPECT_EQ(&mapping.m_Renderers[0], mapping.FindRendererInformation(7));

    // Rebuilding after a change forgets what is gone.
    mapping.m_Renderers.resize(1);
    // Only renderer 0, with id 7, is left. An entry for id 3 surviving from the first build would
    // still say index 1, which is now past the end of the array.
    mapping.BuildRendererIndexMap();
    EXPECT_EQ(nullptr, mapping.FindRendererInformation(3));
    EXPECT_EQ(&mapping.m_Renderers[0], mapping.FindRendererInformation(7));
}

TEST_F(SceneMappingTest, SystemHashLookupsTakeTheFirstSystemAndItsAtlas)
{
    EXPECT_EQ(3, mapping.FindSystemIndex(H(13)));
    EXPECT_EQ(&mapping.m_Systems[3], mapping.FindSystem(H(13)));
    EXPECT_EQ(&mapping.m_SystemAtlases[1], mapping.FindSystemAtlas(H(13)));
    // Takes the atlas from the system record itself, with no hash search. System 5 has atlasIndex
    // 0. A null system gives a null atlas, so the result of a failed FindSystem can be passed
    // straight on.
    EXPECT_EQ(&mapping.m_SystemAtlases[0], mapping.GetSystemAtlas(&mapping.m_Systems[5]));
    EXPECT_EQ(nullptr, mapping.GetSystemAtlas(nullptr));
    EXPECT_EQ(-1, mapping.FindSystemIndex(H(99)));
    EXPECT_EQ(nullptr, mapping.FindSystem(H(99)));
    EXPECT_EQ(nullptr, mapping.FindSystemAtlas(H(99)));

    // A second system with the same input hash is never found by it.
    mapping.m_Systems[4].inputSystemHash = H(12);
    // Moving system 4 to the other atlas makes the atlas lookup show which duplicate was taken:
    // atlas 1 means system 2, and atlas 0 would mean system 4.
    mapping.m_Systems[4].atlasIndex = 0;
    EXPECT_EQ(2, mapping.FindSystemIndex(H(12)));
    EXPECT_EQ(&mapping.m_Systems[2], mapping.FindSystem(H(12)));
    EXPECT_EQ(&mapping.m_SystemAtlases[1], mapping.FindSystemAtlas(H(12)));
}

TEST_F(SceneMappingTest, RadiosityHashesFillTheOutputInSystemOrder)
{
    dynamic_array<Hash128> out(kMemTempAlloc);
    // An element left over from earlier use must not survive: the call replaces the contents of
    // the array instead of appending to them.
    out.push_back(H(77));
    mapping.GetRadiositySystemHashes(out);
    const std::vector<Hash128> expected = {H(20), H(21), H(22), H(23), H(24), H(25)};
    EXPECT_EQ(expected, std::vector<Hash128>(out.begin(), out.end()));

    EnlightenSceneMapping empty;
    // The array still holds the six hashes from above, so a mapping without systems has to clear
    // it rather than return early and leave them.
    empty.GetRadiositySystemHashes(out);
    EXPECT_TRUE(out.empty());
    // With no systems there is nothing to match, so even a default-constructed hash gives the
    // not-found results.
    EXPECT_EQ(-1, empty.FindSystemIndex(Hash128()));
    EXPECT_EQ(nullptr, empty.FindSystem(Hash128()));
    EXPECT_EQ(nullptr, empty.FindSystemAtlas(Hash128()));
}

TEST_F(SceneMappingTest, TerrainChunksAreFoundByTheTerrainsFirstRenderer)
{
    // The outputs start at -7, a value no lookup here produces, so a written output can be told
    // from an untouched one.
    int32_t first = -7, x = -7, y = -7;
    EXPECT_TRUE(mapping.GetTerrainChunks(kTerrainID, first, &x, &y));
    EXPECT_EQ(1, first);
    EXPECT_EQ(2, x);
    EXPECT_EQ(2, y);
    first = -7;
    // The two count pointers are optional. The first system index is still delivered when both are
    // null.
    EXPECT_TRUE(mapping.GetTerrainChunks(kTerrainID, first, nullptr, nullptr));
    EXPECT_EQ(1, first);

    first = x = y = -7;
    // Id 100 belongs to an ordinary renderer. A failed lookup returns false and leaves all three
    // outputs as they were.
    EXPECT_FALSE(mapping.GetTerrainChunks(100, first, &x, &y));
    EXPECT_EQ(-7, first);
    EXPECT_EQ(-7, x);
    EXPECT_EQ(-7, y);

    // Only the first chunk system names the terrain's grid.
    EXPECT_TRUE(mapping.GetTerrainChunkCounts(x, y, H(11)));
    EXPECT_EQ(2, x);
    EXPECT_EQ(2, y);
    x = y = -7;
    // Hash 12 is a chunk of this terrain but its second one, and hash 10 is a system outside the
    // terrain. Both are refused, and x keeps its old value.
    EXPECT_FALSE(mapping.GetTerrainChunkCounts(x, y, H(12)));
    EXPECT_FALSE(mapping.GetTerrainChunkCounts(x, y, H(10)));
    EXPECT_EQ(-7, x);
}

// A terrain of x by y chunk systems, chunk j holding input hash 100 + j.
EnlightenSceneMapping MakeTerrain(int32_t x, int32_t y)
{
    EnlightenSceneMapping mapping;
    // Renderer j and system j are paired one to one, so the chunk number, the system index and the
    // renderer index are all equal.
    for (int32_t j = 0; j < x * y; ++j)
    {
        mapping.m_Renderers.push_back(Renderer(kTerrainID, j, 0));
        mapping.m_Systems.push_back(System(uint32_t(j), 1, 0, uint32_t(100 + j), 0));
    }
    // firstSystemId is left at its default, and the chunk systems above start at index 0, so the
    // two have to agree for the grid to be found.
    EnlightenTerrainChunksInformation terrain;
    terrain.numChunksInX = x;
    terrain.numChunksInY = y;
    mapping.m_TerrainChunks.push_back(terrain);
    // The renderer index map is not built here. The callers use only the terrain chunk lookups,
    // which find their renderer through the first chunk system. Looking up a renderer by id would
    // need BuildRendererIndexMap first.
    return mapping;
}

TEST(SceneMappingTerrain, ChunkUVSTIsTheChunksCellInTheGrid)
{
    struct Case { int32_t x, y, chunk; Vector4f st; };
    // The scale is (1/x, 1/y) and the offset is (column/x, row/y), with column = chunk % x and row
    // = chunk / x. For 3 x 2 and chunk 4, column and row are both 1, which gives the offset (1/3,
    // 1/2). The single-row and single-column grids would expose swapped sides.
    const Case cases[] = {
        {1, 1, 0, Vector4f(1.0f, 1.0f, 0.0f, 0.0f)},
        {2, 2, 1, Vector4f(0.5f, 0.5f, 0.5f, 0.0f)},
        {2, 2, 2, Vector4f(0.5f, 0.5f, 0.0f, 0.5f)},
        {3, 2, 4, Vector4f(1.0f / 3.0f, 0.5f, 1.0f / 3.0f, 0.5f)},
        {4, 1, 3, Vector4f(0.25f, 1.0f, 0.75f, 0.0f)},
        {1, 4, 3, Vector4f(1.0f, 0.25f, 0.0f, 0.75f)},
    };
    for (const Case& c : cases)
    {
        const EnlightenSceneMapping mapping = MakeTerrain(c.x, c.y);
        Vector4f st(-1.0f, -1.0f, -1.0f, -1.0f);
        EXPECT_TRUE(mapping.GetTerrainChunkUVST(st, kTerrainID, H(uint32_t(100 + c.chunk))));
        EXPECT_EQ(c.st, st) << c.x << "x" << c.y << " chunk " << c.chunk;
    }

    EnlightenSceneMapping mapping = MakeTerrain(2, 2);
    Vector4f st(-1.0f, -1.0f, -1.0f, -1.0f);
    // The four chunks hold hashes 100-103, so 104 is the first one past them. The next call has a
    // valid chunk hash but an id that is not the terrain's. Neither may write to st.
    EXPECT_FALSE(mapping.GetTerrainChunkUVST(st, kTerrainID, H(104)));
    EXPECT_FALSE(mapping.GetTerrainChunkUVST(st, 100, H(101)));
    EXPECT_EQ(Vector4f(-1.0f, -1.0f, -1.0f, -1.0f), st);
}

TEST(SceneMappingTerrain, AnEmptyGridIsSkippedAndTheSearchGoesOn)
{
    EnlightenSceneMapping mapping = MakeTerrain(2, 2);
    EnlightenTerrainChunksInformation empty;
    empty.numChunksInX = 0;
    empty.numChunksInY = 2;
    // Both entries now begin at system 0 and so match the same terrain id, with the 0 x 2 grid
    // coming first. It has no cells to search or divide by, so the UV lookup has to move on to the
    // 2 x 2 entry, where chunk 3 is column 1, row 1.
    mapping.m_TerrainChunks.insert(mapping.m_TerrainChunks.begin(), empty);
    Vector4f st;
    EXPECT_TRUE(mapping.GetTerrainChunkUVST(st, kTerrainID, H(103)));
    EXPECT_EQ(Vector4f(0.5f, 0.5f, 0.5f, 0.5f), st);
    // The chunk lookups that do not walk the grid answer the first entry.
    int32_t x = -1, y = -1;
    EXPECT_TRUE(mapping.GetTerrainChunkCounts(x, y, H(100)));
    EXPECT_EQ(0, x);
    EXPECT_EQ(2, y);
}

// Indices in a mapping come from scene files: one that points outside its array is "not found".
TEST_F(SceneMappingTest, IndicesOutsideTheirArraysAreNotFollowed)
{
    // Each case damages its own copy of the fixture, and check then runs against that copy after
    // its index map has been rebuilt.
    struct Case
    {
        const char* name;
        std::function<void(EnlightenSceneMapping&)> corrupt;
        std::function<void(const EnlightenSceneMapping&)> check;
    };
    const Case cases[] = {
        {"renderer's system", [](EnlightenSceneMapping& m) { m.m_Renderers[1].systemId = 6; },
         [](const EnlightenSceneMapping& m) {
             // Index 6 is one past the last system. Only the hop to the system fails: the renderer
             // itself is still found by id, so its own hash is returned.
             EXPECT_EQ(Hash128(), m.GetInputSystemHashForRenderer(101));
             EXPECT_EQ(H(2), m.GetInstanceHash(101));
         }},
        {"system's renderer range", [](EnlightenSceneMapping& m) { m.m_Systems[5].rendererSize = 0xFFFFFFFFu; },
         [](const EnlightenSceneMapping& m) {
             // The range starts at renderer 2, and 2 + 0xFFFFFFFF wraps to 1 in 32 bits. A plain
             // check of that sum against the seven renderers would accept it, so the size has to
             // be tested without the overflow.
             EXPECT_EQ(nullptr, m.GetRenderersInSystem(5));
             EXPECT_EQ(0, m.GetRendererCountInSystem(5));
         }},
        {"system's atlas", [](EnlightenSceneMapping& m) { m.m_Systems[3].atlasIndex = 2; },
         [](const EnlightenSceneMapping& m) { EXPECT_EQ(nullptr, m.FindSystemAtlas(H(13))); }},
        {"terrain's first system", [](EnlightenSceneMapping& m) { m.m_TerrainChunks[0].firstSystemId = 6; },
         [](const EnlightenSceneMapping& m) {
             int32_t first = 0, x = 0, y = 0;
             Vector4f st;
             // System 6 does not exist, so none of the three terrain lookups can reach a first
             // chunk.
             EXPECT_FALSE(m.GetTerrainChunks(kTerrainID, first, &x, &y));
             EXPECT_FALSE(m.GetTerrainChunkCounts(x, y, H(11)));
             EXPECT_FALSE(m.GetTerrainChunkUVST(st, kTerrainID, H(11)));
             EXPECT_EQ(H(3), m.GetInstanceHash(kTerrainID)); // falls back to the index map
         }},
        {"terrain's first renderer", [](EnlightenSceneMapping& m) { m.m_Systems[1].rendererIndex = 7; },
         [](const EnlightenSceneMapping& m) {
             // Index 7 is one past the last renderer. The terrain is recognised by the id of that
             // renderer, so without it there is no match.
             int32_t first = 0;
             EXPECT_FALSE(m.GetTerrainChunks(kTerrainID, first, nullptr, nullptr));
         }},
        {"chunks past the last system", [](EnlightenSceneMapping& m) { m.m_TerrainChunks[0].numChunksInY = 1000000; },
         [](const EnlightenSceneMapping& m) {
             Vector4f st;
             // The grid claims two million chunks, but only the systems from index 1 to 5 exist.
             // The search for an unknown hash has to end with the array, while hash 13 at system 3
             // is a real chunk and is still found.
             EXPECT_FALSE(m.GetTerrainChunkUVST(st, kTerrainID, H(99)));
             EXPECT_TRUE(m.GetTerrainChunkUVST(st, kTerrainID, H(13)));
         }},
        {"negative grid sides", [](EnlightenSceneMapping& m) { m.m_TerrainChunks[0].numChunksInX = m.m_TerrainChunks[0].numChunksInY = -2; },
         [](const EnlightenSceneMapping& m) {
             Vector4f st;
             // The product of -2 and -2 is 4, a plausible chunk count, so each side has to be
             // checked on its own. Hash 12 is the second chunk and would be found if only the
             // product were tested.
             EXPECT_FALSE(m.GetTerrainChunkUVST(st, kTerrainID, H(12)));
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps one case's damage from leaking into the next.
        EnlightenSceneMapping copy = mapping;
        c.corrupt(copy);
        copy.BuildRendererIndexMap();
        c.check(copy);
    }
}

TEST_F(SceneMappingTest, SceneRangesCoverAllSystemsOfTheScene)
{
    // The single range starts at 0 and counts the fixture's six systems, not its seven renderers.
    // The argument becomes the scene handle.
    mapping.ResetSceneRanges(5);
    ASSERT_EQ(1u, mapping.m_SceneRanges.size());
    const SceneRange& range = mapping.m_SceneRanges[0];
    EXPECT_EQ(Hash128(), range.sceneKey);
    EXPECT_EQ(5, range.sceneHandle);
    EXPECT_EQ(0, range.firstIndex);
    EXPECT_EQ(6, range.count);
    EXPECT_EQ(0, mapping.FindSceneRange(5));
    EXPECT_EQ(-1, mapping.FindSceneRange(6));

    EnlightenSceneMapping empty;
    EXPECT_EQ(-1, empty.FindSceneRange(0));
    empty.m_SceneRanges.push_back(range);
    // A range that is already there has to go when the mapping has no systems. SetSingleSceneRange
    // behaves differently for a count of zero: it leaves the array alone.
    empty.ResetSceneRanges(5);
    EXPECT_TRUE(empty.m_SceneRanges.empty());
}

TEST(SceneRanges, FindFirstOfTheSceneAndSetSingleKeepsAnArrayForCountZero)
{
    dynamic_array<SceneRange> ranges(kMemTempAlloc);
    for (int32_t handle : {3, 5, 5})
    {
        SceneRange r;
        r.sceneHandle = handle;
        r.firstIndex = int32_t(ranges.size());
        ranges.push_back(r);
    }
    // Handles 3, 5, 5 sit at positions 0, 1 and 2, so the search for 5 stops at the first match.
    EXPECT_EQ(1, FindSceneRangeIndex(ranges, 5));
    EXPECT_EQ(0, FindSceneRangeIndex(ranges, 3));
    EXPECT_EQ(-1, FindSceneRangeIndex(ranges, 4));

    // A count of zero changes nothing, so all three ranges stay. The next call, with a count of 4,
    // replaces them all with one range starting at 0.
    SetSingleSceneRange(ranges, 9, 0);
    EXPECT_EQ(3u, ranges.size());
    SetSingleSceneRange(ranges, 9, 4);
    ASSERT_EQ(1u, ranges.size());
    EXPECT_EQ(9, ranges[0].sceneHandle);
    EXPECT_EQ(0, ranges[0].firstIndex);
    EXPECT_EQ(4, ranges[0].count);
}

// A batch mesh id of 0 stands for a renderer that is not statically batched, which is how the fake
// starts out.
struct FakeRenderer : EnlightenRendererDrawQuery
{
    InstanceID batchMesh = 0;
    Vector4f tilingOffset;
    InstanceID GetStaticBatchMeshInstanceID() const override { return batchMesh; }
    Vector4f GetLightmapTilingOffsetDynamic() const override { return tilingOffset; }
};

TEST(SceneMappingLightmapST, StaticBatchedRenderersUndoTheirOwnTilingOffset)
{
    EnlightenRendererInformation info = Renderer(1, 0, 0);
    info.dynamicLightmapSTInSystem = Vector4f(2.0f, 4.0f, 0.25f, 0.5f);
    EXPECT_EQ(info.dynamicLightmapSTInSystem, GetDynamicLightmapSTInSystem(nullptr, info));

    FakeRenderer renderer;
    renderer.tilingOffset = Vector4f(0.5f, 0.25f, 0.125f, 0.75f);
    // The renderer has a tiling offset of its own, but without a batch mesh it is ignored and the
    // stored ST comes back unchanged.
    EXPECT_EQ(info.dynamicLightmapSTInSystem, GetDynamicLightmapSTInSystem(&renderer, info));

    renderer.batchMesh = 33;
    const Vector4f st = GetDynamicLightmapSTInSystem(&renderer, info);
    // The scale is the stored scale divided by the renderer's own: 2 / 0.5 = 4 and 4 / 0.25 = 16.
    // The offset takes away the renderer's own offset at that new scale: 0.25 - 0.125 * 4 = -0.25
    // and 0.5 - 0.75 * 16 = -11.5.
    EXPECT_EQ(Vector4f(4.0f, 16.0f, 0.25f - 2.0f * 0.25f, 0.5f - 4.0f * 3.0f), st);
    // A lightmap UV the batch carries as uv * scale + offset lands where the unbatched UV would.
    const float u = 0.3f, v = 0.6f;
    const Vector4f& own = renderer.tilingOffset;
    // For u = 0.3 both sides are 0.85: 0.3 * 2 + 0.25, and (0.3 * 0.5 + 0.125) * 4 - 0.25. The
    // tolerance is there because 0.3 and 0.6 have no exact float value.
    EXPECT_NEAR(u * 2.0f + 0.25f, (u * own.x + own.z) * st.x + st.z, 1e-5f);
    EXPECT_NEAR(v * 4.0f + 0.5f, (v * own.y + own.w) * st.y + st.w, 1e-5f);
}

// ---------------------------------------------------------------------------------------------
// Serialization

void ExpectSameSerializedArrays(const EnlightenSceneMapping& a, const EnlightenSceneMapping& b)
{
    // The sizes are asserted before each loop because the loop indexes b with a's count. A failed
    // ASSERT leaves only this helper, so the calling test carries on.
    ASSERT_EQ(a.m_Renderers.size(), b.m_Renderers.size());
    for (size_t i = 0; i < a.m_Renderers.size(); ++i)
    {
        EXPECT_EQ(a.m_Renderers[i].renderer.GetInstanceID(), b.m_Renderers[i].renderer.GetInstanceID());
        EXPECT_EQ(a.m_Renderers[i].dynamicLightmapSTInSystem, b.m_Renderers[i].dynamicLightmapSTInSystem);
        EXPECT_EQ(a.m_Renderers[i].systemId, b.m_Renderers[i].systemId);
        EXPECT_EQ(a.m_Renderers[i].instanceHash, b.m_Renderers[i].instanceHash);
    }
    ASSERT_EQ(a.m_Systems.size(), b.m_Systems.size());
    for (size_t i = 0; i < a.m_Systems.size(); ++i)
    {
        const EnlightenSystemInformation& x = a.m_Systems[i];
        const EnlightenSystemInformation& y = b.m_Systems[i];
        EXPECT_TRUE(x.rendererIndex == y.rendererIndex && x.rendererSize == y.rendererSize && x.atlasIndex == y.atlasIndex &&
                    x.atlasOffsetX == y.atlasOffsetX && x.atlasOffsetY == y.atlasOffsetY &&
                    x.inputSystemHash == y.inputSystemHash && x.radiositySystemHash == y.radiositySystemHash)
            << "system " << i;
    }
    EXPECT_EQ(std::vector<Hash128>(a.m_Probesets.begin(), a.m_Probesets.end()), std::vector<Hash128>(b.m_Probesets.begin(), b.m_Probesets.end()));
    ASSERT_EQ(a.m_SystemAtlases.size(), b.m_SystemAtlases.size());
    for (size_t i = 0; i < a.m_SystemAtlases.size(); ++i)
    {
        EXPECT_EQ(a.m_SystemAtlases[i].atlasSize, b.m_SystemAtlases[i].atlasSize);
        EXPECT_EQ(a.m_SystemAtlases[i].atlasHash, b.m_SystemAtlases[i].atlasHash);
        EXPECT_EQ(a.m_SystemAtlases[i].firstSystemId, b.m_SystemAtlases[i].firstSystemId);
    }
    ASSERT_EQ(a.m_TerrainChunks.size(), b.m_TerrainChunks.size());
    // Compared as raw bytes, so padding or a member that is not serialized would count as a
    // difference too if the record ever gained one.
    for (size_t i = 0; i < a.m_TerrainChunks.size(); ++i)
        EXPECT_EQ(0, std::memcmp(&a.m_TerrainChunks[i], &b.m_TerrainChunks[i], sizeof(EnlightenTerrainChunksInformation)));
}

TEST_F(SceneMappingTest, StreamRoundTripKeepsTheSerializedArrays)
{
    // Gives the source a scene range, so that the empty array after reading shows that ranges are
    // not carried by the stream.
    mapping.ResetSceneRanges(4);
    const dynamic_array<uint8_t> bytes = WriteToBytes(mapping, 0);
    EnlightenSceneMapping back;
    // The reader's return value has to equal the stream's size, so a field skipped or read twice
    // would show up here.
    EXPECT_EQ(bytes.size(), ReadFromBytes<StreamReadTransfer>(back, bytes, 0));
    // The index map is not among the serialized arrays, so lookups by id work only after it is
    // rebuilt from the renderers just read.
    back.BuildRendererIndexMap();
    ExpectSameSerializedArrays(mapping, back);
    EXPECT_TRUE(back.m_SceneRanges.empty()); // not serialized
    EXPECT_EQ(H(4), back.GetInstanceHash(kTerrainID));
    EXPECT_EQ(&back.m_Renderers[1], back.FindRendererInformation(101));

    // The same bytes big-endian, and through the converting read of the stored type tree.
    const dynamic_array<uint8_t> swapped = WriteToBytes<SwappedStreamWriteTransfer>(mapping, 0);
    EnlightenSceneMapping backSwapped;
    EXPECT_EQ(swapped.size(), ReadFromBytes<SwappedStreamReadTransfer>(backSwapped, swapped, 0));
    ExpectSameSerializedArrays(mapping, backSwapped);
    EnlightenSceneMapping converted;
    ConvertThroughTree(mapping, converted, true);
    ExpectSameSerializedArrays(mapping, converted);
}

TEST_F(SceneMappingTest, TypeTreeNamesTheArraysAndRecords)
{
    TypeTree tree;
    BuildTypeTreeForStruct(mapping, tree, 0);
    const char* const arrays[][2] = {{"m_Renderers", "EnlightenRendererInformation"},
                                     {"m_Systems", "EnlightenSystemInformation"},
                                     {"m_Probesets", "Hash128"},
                                     {"m_SystemAtlases", "EnlightenSystemAtlasInformation"},
                                     {"m_TerrainChunks", "EnlightenTerrainChunksInformation"}};
    // The cursor moves in step with the table, so the order of the arrays is tested as well as
    // their names. No sixth field may follow, which keeps the scene ranges and the index map out
    // of the tree.
    TypeTreeCursor field = tree.Root().FirstChild();
    for (const auto& a : arrays)
    {
        ASSERT_TRUE(field.IsValid());
        EXPECT_STREQ(a[0], field.GetName());
        const TypeTreeCursor element = field.FirstChild().FirstChild().NextSibling(); // vector > Array > size, data
        EXPECT_STREQ("data", element.GetName());
        EXPECT_STREQ(a[1], element.GetTypeName()) << a[0];
        field = field.NextSibling();
    }
    EXPECT_FALSE(field.IsValid());

    std::vector<std::string> rendererFields;
    // Goes from the root to m_Renderers, its Array node, the size node, then the sibling data
    // node, and lists that record's fields in order.
    for (TypeTreeCursor c = tree.Root().FirstChild().FirstChild().FirstChild().NextSibling().FirstChild(); c.IsValid(); c = c.NextSibling())
        rendererFields.push_back(std::string(c.GetName()) + ":" + c.GetTypeName());
    const std::vector<std::string> expected = {"renderer:PPtr<Object>", "dynamicLightmapSTInSystem:Vector4f", "systemId:int",
                                               "instanceHash:Hash128"};
    EXPECT_EQ(expected, rendererFields);
}

// Shifts each id by 1000, so a remapped reference can be told from the fixture ids, which are 100
// to 200.
struct OffsetIDs : GenerateIDFunctor
{
    int32_t GenerateInstanceID(int32_t id, uint32_t) override { return id + 1000; }
};

TEST_F(SceneMappingTest, RemapPassVisitsEveryRendererReference)
{
    OffsetIDs functor;
    PPtrRemapTransfer remap(0, &functor, true);
    remap.Transfer(mapping, "Base");
    for (size_t i = 0; i < mapping.m_Renderers.size(); ++i)
        EXPECT_GT(mapping.m_Renderers[i].renderer.GetInstanceID(), 1000) << i;
    // The old map is keyed by the ids from before the remap. After the rebuild id 101 is found as
    // 1101, which also shows that its reference was shifted exactly once.
    mapping.BuildRendererIndexMap();
    EXPECT_EQ(&mapping.m_Renderers[1], mapping.FindRendererInformation(1101));
}

// A one-renderer, one-system mapping written by hand from the field tables: little-endian, the
// renderer reference as an in-memory clone stores it (file id = instance id, path id 0).
const uint8_t kSmallMapping[] = {
    // m_Renderers: 1 entry
    0x01, 0x00, 0x00, 0x00,
    0x2A, 0x00, 0x00, 0x00,                          // renderer.m_FileID = 42
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // renderer.m_PathID = 0
    0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E,  // dynamicLightmapSTInSystem = (0.5, 0.25,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x3F,  //                              0, 0.75)
    0x00, 0x00, 0x00, 0x00,                          // systemId = 0
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, // instanceHash
    // m_Systems: 1 entry
    0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00,                          // rendererIndex = 0
    0x01, 0x00, 0x00, 0x00,                          // rendererSize = 1
    0x00, 0x00, 0x00, 0x00,                          // atlasIndex = 0
    0x08, 0x00, 0x00, 0x00,                          // atlasOffsetX = 8
    0x10, 0x00, 0x00, 0x00,                          // atlasOffsetY = 16
    0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, // inputSystemHash
    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, // radiositySystemHash
    // m_Probesets: 1 entry
    0x01, 0x00, 0x00, 0x00,
    0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40,
    // m_SystemAtlases: 1 entry
    0x01, 0x00, 0x00, 0x00,
    0x40, 0x00, 0x00, 0x00,                          // atlasSize = 64
    0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, // atlasHash
    0x00, 0x00, 0x00, 0x00,                          // firstSystemId = 0
    // m_TerrainChunks: empty
    0x00, 0x00, 0x00, 0x00,
};

// Builds the 16 ascending bytes used for each hash in the table above: Bytes(0x11) is 0x11 to
// 0x20. Each hash there starts at a different value, so a mixed-up field would not match.
Hash128 Bytes(uint8_t first)
{
    Hash128 h;
    for (int i = 0; i < 16; ++i)
        h.u.bytes[i] = uint8_t(first + i);
    return h;
}

TEST(SceneMappingFixture, HandWrittenBytesReadAndWriteBack)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(kSmallMapping, kSmallMapping + sizeof(kSmallMapping));
    EnlightenSceneMapping mapping;
    EXPECT_EQ(sizeof(kSmallMapping), ReadFromBytes<StreamReadTransfer>(mapping, bytes, 0));
    mapping.BuildRendererIndexMap();

    const EnlightenRendererInformation* renderer = mapping.FindRendererInformation(42);
    // Asserted rather than expected, because the lines below dereference the pointer.
    ASSERT_NE(nullptr, renderer);
    EXPECT_EQ(Vector4f(0.5f, 0.25f, 0.0f, 0.75f), renderer->dynamicLightmapSTInSystem);
    EXPECT_EQ(Bytes(0x01), renderer->instanceHash);
    EXPECT_EQ(Bytes(0x11), mapping.GetInputSystemHashForRenderer(42));
    const EnlightenSystemInformation* system = mapping.FindSystem(Bytes(0x11));
    ASSERT_NE(nullptr, system);
    EXPECT_EQ(8, system->atlasOffsetX);
    EXPECT_EQ(16, system->atlasOffsetY);
    EXPECT_EQ(1, mapping.GetRendererCountInSystem(0));
    EXPECT_EQ(Bytes(0x21), system->radiositySystemHash);
    ASSERT_EQ(1u, mapping.m_Probesets.size());
    EXPECT_EQ(Bytes(0x31), mapping.m_Probesets[0]);
    const EnlightenSystemAtlasInformation* atlas = mapping.GetSystemAtlas(system);
    ASSERT_NE(nullptr, atlas);
    EXPECT_EQ(64, atlas->atlasSize);
    EXPECT_EQ(Bytes(0x41), atlas->atlasHash);
    EXPECT_TRUE(mapping.m_TerrainChunks.empty());

    const dynamic_array<uint8_t> written = WriteToBytes(mapping, 0);
    // The sizes have to match before memcmp, which reads written.size() bytes from both buffers.
    // Equal bytes then show that writing reproduces the layout exactly.
    ASSERT_EQ(sizeof(kSmallMapping), written.size());
    EXPECT_EQ(0, std::memcmp(kSmallMapping, written.data(), written.size()));
}

TEST(SceneMappingFixture, InflatedCountIsRefusedWithoutAllocating)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(kSmallMapping, kSmallMapping + sizeof(kSmallMapping));
    bytes[0] = 0xFF; // m_Renderers count 0x7FFFFFFF-ish: more than the bytes left
    bytes[1] = 0xFF;
    bytes[2] = 0xFF;
    bytes[3] = 0x7F;
    EnlightenSceneMapping mapping;
    // The return value is not tested, since the read cannot complete. What counts is the state
    // left behind: no renderers, and a mapping whose index map can still be built and searched.
    ReadFromBytes<StreamReadTransfer>(mapping, bytes, 0);
    mapping.BuildRendererIndexMap();
    EXPECT_TRUE(mapping.m_Renderers.empty());
    EXPECT_EQ(nullptr, mapping.FindRendererInformation(42));
}
}
