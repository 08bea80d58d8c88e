// The lighting manager: its stored form (current and older layouts), the checked GI mapping,
// lightmap ranges of additive scenes with the renumbering of renderer indices.
#include "Runtime/Lighting/LightmapSettings.h"

#include <map>

#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Lighting/Tests/LightingTestSupport.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/Tests/SerializationTestHelpers.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "Runtime/Textures/Texture2D.h"
#include "TestSupport/Serialization/ObjectBytes.h"
#include "TestSupport/Serialization/StreamBytes.h"

namespace
{
// The stored manager from the format table: one renderer, system, probe set, atlas and terrain
// chunk grid, no probes, two lightmaps.
struct StoredSettings
{
    // The defaults agree with each other: the one system covers renderer 0 and uses atlas 0, and
    // that atlas starts at system 0. Changing a single field is therefore enough to make the
    // mapping invalid.
    int32_t systemId = 0, rendererSize = 1, atlasIndex = 0, atlasFirstSystem = 0, chunksX = 1;

    // Fields go out in the manager's own stored order. The order, widths and padding must be
    // exact, because one test compares these bytes with what the manager writes back.
    std::vector<uint8_t> Write() const
    {
        ByteWriter w;
        // Writes 16 bytes of which only the first is chosen: 0xA0 gives A0, 01, 02 up to 0F.
        // Distinct first bytes let a test tell which hash landed in which field.
        auto hash = [&](uint8_t first) {
            for (int b = 0; b < 16; ++b)
                w.U8(b == 0 ? first : uint8_t(b));
        };
        w.U32(1); // m_Renderers
        // The zero int32 and int64 pair is an empty object reference. The four floats are powers
        // of two, so they are exact in binary and can be compared with ==.
        w.I32(0).Put<int64_t>(0).F32(0.5f).F32(0.25f).F32(0.125f).F32(0.0625f).I32(systemId);
        hash(0xA0);
        w.U32(1); // m_Systems
        // In order: first renderer, renderer count, atlas index, then the atlas offsets 3 and 4.
        // The offsets differ so that swapped X and Y would show.
        w.U32(0).U32(uint32_t(rendererSize)).I32(atlasIndex).I32(3).I32(4);
        hash(0xB0);
        hash(0xC0);
        w.U32(1); // m_Probesets
        hash(0xD0);
        w.U32(1); // m_SystemAtlases
        w.I32(64);
        hash(0xE0);
        w.I32(atlasFirstSystem);
        w.U32(1); // m_TerrainChunks
        w.I32(0).I32(chunksX).I32(1);
        w.I32(0).Put<int64_t>(0); // m_LightProbes
        w.U32(2); // m_Lightmaps
        // Two lightmaps with two empty references each make four.
        for (int i = 0; i < 4; ++i)
            w.I32(0).Put<int64_t>(0);
        w.I32(2); // m_LightmapsMode
        // Four floats, the environment mode, then baked off and realtime on. The flags are single
        // bytes, so Align pads after them before the next int. Their opposite values would expose
        // a swap.
        w.F32(2).F32(0.5f).F32(1.5f).F32(0.75f).U32(1).U8(0).U8(1).Align(); // m_GISettings
        w.I32(50); // m_RuntimeCPUUsage
        return w.bytes;
    }
};

// Older layouts: the version, the mode when it existed, and the GI settings block of its time.
struct OldSettings
{
    static const char* GetTypeString() { return "LightmapSettings"; }
    int version = 1, giVersion = 1;
    int mode = 2;
    int dynamicEnv = -1; // -1: the old switch absent
    struct OldGI
    {
        int version;
        int dynamicEnv;
        static const char* GetTypeString() { return "GISettings"; }
        template<class T> void Transfer(T& t)
        {
            t.SetVersion(version);
            // The tests expect 3 back from each old layout, which shows that the GI block was
            // really read and not left at its defaults.
            float bounce = 3;
            t.Transfer(bounce, "m_BounceScale");
            // With -1 the field is left out altogether, from the type tree as well as from the
            // bytes, which differs from storing false. With 0 it is present and false.
            if (dynamicEnv >= 0)
            {
                bool on = dynamicEnv != 0;
                t.Transfer(on, "m_DynamicEnv");
            }
        }
    };
    template<class T> void Transfer(T& t)
    {
        t.SetVersion(version);
        t.Transfer(mode, "m_LightmapsMode");
        OldGI gi{giVersion, dynamicEnv};
        t.Transfer(gi, "m_GISettings");
    }
};

// Reads an old layout into a current manager. The same Transfer of the stored struct yields both
// the type tree and the bytes, so the two agree; the safe read then uses that tree to match the
// old fields to the current ones.
void ConvertInto(OldSettings& stored, LightmapSettings& settings)
{
    TypeTree tree;
    BuildTypeTreeForStruct(stored, tree, 0);
    dynamic_array<uint8_t> bytes = WriteToBytes(stored, 0);
    // The reader works on the memory of bytes, which must stay alive and unchanged until the
    // transfer is done.
    MemoryCacherRead reader(bytes.data(), bytes.size(), 256);
    SafeReadTransfer transfer;
    transfer.SetupRead(tree.Root(), &reader, 0, bytes.size(), 0, kMemTempAlloc);
    settings.TransferSafeRead(transfer);
}

// The entries are default-constructed, as the tests look at counts and indices and not at
// textures. A count of 0 gives an empty array.
dynamic_array<LightmapData> Lightmaps(int count)
{
    dynamic_array<LightmapData> out(kMemTempAlloc);
    out.resize_initialized(size_t(count), LightmapData());
    return out;
}

// Renderer lightmap words by object, as the renderer module would keep them.
std::map<Object*, uint32_t> s_Words;
// The hooks below capture nothing, so what they read and count lives in file-level variables,
// which SetUp resets to keep tests apart.
std::vector<Object*> s_SceneRenderers;
int s_LoadedScenes = 0, s_Resyncs = 0;

// Replaces the renderer and GI side of the lighting manager with hooks over the tables above, so
// index shifts can be followed without real renderers.
class LightmapSettingsTest : public LightingTest
{
protected:
    void SetUp() override
    {
        // The base comes first: it registers the classes that Make needs further down.
        LightingTest::SetUp();
        s_Words.clear();
        s_SceneRenderers.clear();
        s_LoadedScenes = s_Resyncs = 0;
        LightmapSettingsHooks hooks;
        // Returning false marks an object as having no lightmap word. Managers passed in the same
        // list as the renderers take this path.
        hooks.getRendererLightmapIndex = [](Object& o, uint32_t& word) {
            auto it = s_Words.find(&o);
            if (it == s_Words.end())
                return false;
            word = it->second;
            return true;
        };
        hooks.setRendererLightmapIndex = [](Object& o, uint32_t word) { s_Words[&o] = word; };
        hooks.forEachSceneRenderer = [](void (*visit)(Object&, void*), void* context) {
            for (Object* o : s_SceneRenderers)
                visit(*o, context);
        };
        hooks.loadSceneGI = [](int) { ++s_LoadedScenes; };
        hooks.resynchronizeGI = [] { ++s_Resyncs; };
        SetLightmapSettingsHooks(hooks);
        m_Current = Make<LightmapSettings>();
        GetManagerRegistry().Set(kLightmapSettingsSlot, m_Current);
    }
    void TearDown() override
    {
        // The slot and the hooks are cleared before the base destroys the objects; otherwise the
        // registry would still point at a destroyed manager. This also covers tests that put their
        // own manager in the slot.
        GetManagerRegistry().Set(kLightmapSettingsSlot, nullptr);
        SetLightmapSettingsHooks(LightmapSettingsHooks());
        LightingTest::TearDown();
    }
    // A renderer stand-in with its lightmap word.
    Object* Renderer(uint32_t baked, uint32_t realtime)
    {
        // LightProbes is just a convenient Object here, since the hooks know it by its pointer
        // alone. Baked takes the low 16 bits and realtime the high 16: (2, 1) is stored as
        // 0x00010002. A baked value above 0xFFFF would spill into the realtime half.
        Object* o = Make<LightProbes>();
        s_Words[o] = baked | (realtime << 16);
        s_SceneRenderers.push_back(o);
        return o;
    }
    static uint32_t Baked(Object* o) { return s_Words[o] & 0xFFFF; }
    static uint32_t Realtime(Object* o) { return s_Words[o] >> 16; }
    // A scene's manager with lightmaps and `systems` systems, one atlas each.
    LightmapSettings* SceneSettings(int lightmaps, int systems)
    {
        LightmapSettings* s = Make<LightmapSettings>();
        s->SetLightmaps(Lightmaps(lightmaps));
        EnlightenSceneMapping& m = s->GetEnlightenSceneMapping();
        // System i owns renderer i and atlas i, and atlas i starts at system i. Indices begin at 0
        // in each scene, so a merge has to shift all of them to keep the mapping valid.
        for (int i = 0; i < systems; ++i)
        {
            EnlightenRendererInformation r;
            r.systemId = i;
            m.m_Renderers.push_back(r);
            EnlightenSystemInformation info;
            info.rendererIndex = uint32_t(i);
            info.rendererSize = 1;
            info.atlasIndex = i;
            m.m_Systems.push_back(info);
            EnlightenSystemAtlasInformation atlas;
            atlas.firstSystemId = i;
            m.m_SystemAtlases.push_back(atlas);
        }
        // Checks the starting point, so that a later failure points to the merge and not to this
        // setup. With no systems the empty mapping must pass too.
        EXPECT_TRUE(Lightmapping::IsValidMapping(m));
        return s;
    }
    // The manager that SetUp puts in the slot. Tests that install another one leave this one
    // unused until tear-down.
    LightmapSettings* m_Current = nullptr;
};
} // namespace

TEST_F(LightmapSettingsTest, StoredFormReadsEachFieldAndWritesTheSameBytes)
{
    LightmapSettings* s = Make<LightmapSettings>();
    const std::vector<uint8_t> bytes = StoredSettings().Write();
    ReadObjectBytes(*s, bytes, false);
    const EnlightenSceneMapping& m = s->GetEnlightenSceneMapping();
    ASSERT_EQ(m.m_Renderers.size(), 1u);
    // The last of four floats, so it is right only if the fields before it were read with the
    // right widths.
    EXPECT_EQ(m.m_Renderers[0].dynamicLightmapSTInSystem.w, 0.0625f);
    EXPECT_EQ(m.m_Renderers[0].instanceHash.u.bytes[0], 0xA0);
    ASSERT_EQ(m.m_Systems.size(), 1u);
    EXPECT_EQ(m.m_Systems[0].atlasOffsetY, 4);
    // The second of the system's two hashes; 0xB0 here would mean that they were swapped.
    EXPECT_EQ(m.m_Systems[0].radiositySystemHash.u.bytes[0], 0xC0);
    EXPECT_EQ(m.m_Probesets[0].u.bytes[0], 0xD0);
    EXPECT_EQ(m.m_SystemAtlases[0].atlasSize, 64);
    EXPECT_EQ(m.m_TerrainChunks[0].numChunksInY, 1);
    EXPECT_EQ(s->GetLightmaps().size(), 2u);
    EXPECT_EQ(s->GetLightmapsMode(), 2);
    EXPECT_EQ(s->GetGISettings().m_BounceScale, 2.0f);
    EXPECT_EQ(s->GetGISettings().m_TemporalCoherenceThreshold, 0.75f);
    EXPECT_EQ(s->GetGISettings().m_EnvironmentLightingMode, 1u);
    EXPECT_FALSE(s->GetGISettings().m_EnableBakedLightmaps);
    EXPECT_TRUE(s->GetGISettings().m_EnableRealtimeLightmaps);
    EXPECT_EQ(s->GetRuntimeCPUUsage(), 50);
    // The round trip also covers the fields not checked one by one above.
    EXPECT_EQ(WriteObjectBytes(*s), bytes);
    EXPECT_EQ(LogCount(), 0);
}

TEST_F(LightmapSettingsTest, MappingIndicesAreCheckedOnRead)
{
    // With one renderer, one system and one atlas, 0 is the only valid index. A size of 2 reaches
    // past the single renderer (0 + 2 > 1), and a 2 by 1 terrain grid asks for two chunks.
    const struct
    {
        const char* what;
        void (*corrupt)(StoredSettings&);
    } cases[] = {
        {"renderer's system", [](StoredSettings& s) { s.systemId = 1; }},
        {"negative system", [](StoredSettings& s) { s.systemId = -1; }},
        {"system's renderers", [](StoredSettings& s) { s.rendererSize = 2; }},
        {"system's atlas", [](StoredSettings& s) { s.atlasIndex = 1; }},
        {"atlas's system", [](StoredSettings& s) { s.atlasFirstSystem = 5; }},
        {"terrain chunks", [](StoredSettings& s) { s.chunksX = 2; }},
    };
    for (const auto& c : cases)
    {
        // LogContains searches everything captured so far, so without this an earlier case's
        // message would satisfy a later one.
        ClearLog();
        StoredSettings stored;
        c.corrupt(stored);
        LightmapSettings* s = Make<LightmapSettings>();
        s->SetName("Town");
        ReadObjectBytes(*s, stored.Write(), false);
        // One bad index drops the whole mapping, not just the entry that holds it.
        EXPECT_TRUE(s->GetEnlightenSceneMapping().m_Systems.empty()) << c.what;
        EXPECT_TRUE(s->GetEnlightenSceneMapping().m_Renderers.empty()) << c.what;
        EXPECT_EQ(s->GetLightmaps().size(), 2u) << c.what; // the rest of the manager stays
        EXPECT_TRUE(LogContains("the real-time GI mapping is invalid")) << c.what;
    }
}

TEST_F(LightmapSettingsTest, OlderLayoutsAreBroughtUpToDate)
{
    // The stored mode is 2 in every row: versions 1 and 3 turn it into 1, while version 6 keeps
    // it. Version 1 leaves realtime lightmaps off. In the version 3 rows the old switch maps
    // inversely to the environment mode: off gives 1 and on gives 0.
    const struct
    {
        int version, giVersion, dynamicEnv;
        int mode;
        bool baked, realtime;
        uint32_t environment;
    } cases[] = {
        {1, 1, -1, 1, true, false, 0},
        {3, 1, 0, 1, true, true, 1},
        {3, 1, 1, 1, true, true, 0},
        {6, 2, 0, 2, true, true, 0}, // the switch is not read from the current block
    };
    for (const auto& c : cases)
    {
        LightmapSettings* s = Make<LightmapSettings>();
        OldSettings stored;
        stored.version = c.version;
        stored.giVersion = c.giVersion;
        stored.dynamicEnv = c.dynamicEnv;
        ConvertInto(stored, *s);
        EXPECT_EQ(s->GetLightmapsMode(), c.mode) << c.version;
        EXPECT_EQ(s->GetGISettings().m_EnableBakedLightmaps, c.baked) << c.version;
        EXPECT_EQ(s->GetGISettings().m_EnableRealtimeLightmaps, c.realtime) << c.version;
        EXPECT_EQ(s->GetGISettings().m_EnvironmentLightingMode, c.environment) << c.version << " " << c.dynamicEnv;
        EXPECT_EQ(s->GetGISettings().m_BounceScale, 3.0f);
    }
}

TEST_F(LightmapSettingsTest, ScenesAppendAndRemoveTheirLightmaps)
{
    // The ranges become 0 to 2 for scene 1, 3 to 4 for scene 2 and 5 to 8 for scene 3. The empty
    // append succeeds and adds nothing, so the total is 3 + 2 + 4 = 9.
    ASSERT_TRUE(m_Current->AppendLightmaps(1, Lightmaps(3)));
    ASSERT_TRUE(m_Current->AppendLightmaps(2, Lightmaps(2)));
    ASSERT_TRUE(m_Current->AppendLightmaps(3, Lightmaps(4)));
    EXPECT_TRUE(m_Current->AppendLightmaps(4, Lightmaps(0)));
    EXPECT_EQ(m_Current->GetLightmapTextureIDCount(), 9u);

    // Scene 9 was never appended, so nothing moves.
    EXPECT_EQ(m_Current->RemoveLightmapsOfScene(9), kNoRenumbering);
    // Scene 2 held indices 3 and 4. Those from 5 on move down by 2, which puts the start of scene
    // 3 at 3 and leaves 7 lightmaps.
    const LightmapIndexRenumbering r = m_Current->RemoveLightmapsOfScene(2);
    EXPECT_EQ(RenumberingThreshold(r), 5u);
    EXPECT_EQ(RenumberingDelta(r), -2);
    EXPECT_EQ(m_Current->GetLightmaps().size(), 7u);
    EXPECT_EQ(m_Current->GetLightmapSceneRanges()[1].firstIndex, 3);
    EXPECT_EQ(m_Current->RemoveLightmapsOfScene(3), kNoRenumbering); // the last range
    EXPECT_EQ(m_Current->GetLightmapTextureIDCount(), 3u);

    // 3 + 65531 = 65534 would pass the limit.
    EXPECT_FALSE(m_Current->AppendLightmaps(5, Lightmaps(65531)));
    EXPECT_TRUE(LogContains("Can't append 65531 lightmaps, since that would exceed the 65533 lightmaps limit."));
    // A refused append leaves the list as it was.
    EXPECT_EQ(m_Current->GetLightmaps().size(), 3u);
    // 3 + 65530 = 65533 is exactly the limit and is still accepted.
    EXPECT_TRUE(m_Current->AppendLightmaps(5, Lightmaps(65530)));
}

TEST_F(LightmapSettingsTest, RenumberingSkipsReservedIndices)
{
    // Indices from 5 up drop by 2, so 4 stays and 5 becomes 3. 0xFFFD is the highest value that
    // still moves; 0xFFFE and 0xFFFF are reserved and must come through unchanged, or a renderer
    // without a lightmap would suddenly point at one.
    const LightmapIndexRenumbering down2 = MakeRenumbering(5, -2);
    const uint32_t cases[][2] = {{4, 4}, {5, 3}, {9, 7}, {0xFFFD, 0xFFFB}, {0xFFFE, 0xFFFE}, {0xFFFF, 0xFFFF}};
    for (const auto& c : cases)
        EXPECT_EQ(RenumberLightmapIndex(c[0], down2), c[1]) << c[0];
    EXPECT_EQ(RenumberLightmapIndex(7, kNoRenumbering), 7u);
}

TEST_F(LightmapSettingsTest, AdditiveScenesShiftTheirRenderersAndUnloadsRenumberTheRest)
{
    // The first scene: 2 lightmaps and 1 system, made current by a single load.
    LightmapSettings* first = SceneSettings(2, 1);
    GetManagerRegistry().Set(kLightmapSettingsSlot, first);
    Object* a = Renderer(1, 0);
    // The last argument is 0 for the single load; the later calls pass 1 and 5, and both are
    // treated as additive. Even the single load records a range, so later scenes know where to
    // start.
    LightmapSettings::OnSceneObjectsLoaded(1, {first, a}, 0);
    EXPECT_EQ(first->GetLightmapSceneRanges().size(), 1u);
    EXPECT_EQ(s_LoadedScenes, 1);

    // Two additive scenes of 3 lightmaps and 2 systems each.
    Object* b = Renderer(0, 1);
    // Both halves hold reserved values, to show that neither the shift on load nor the renumbering
    // on unload touches them.
    Object* reserved = Renderer(0xFFFE, 0xFFFF);
    LightmapSettings* second = SceneSettings(3, 2);
    LightmapSettings::OnSceneObjectsLoaded(2, {second, b, reserved}, 1);
    Object* c = Renderer(2, 0);
    LightmapSettings* third = SceneSettings(3, 2);
    LightmapSettings::OnSceneObjectsLoaded(3, {third, c}, 5);
    // Baked indices shift by the lightmaps already present and realtime ones by the atlases. For b
    // that is 0 + 2 = 2 and 1 + 1 = 2; for c it is 2 + (2 + 3) = 7 and 0 + (1 + 2) = 3.
    EXPECT_EQ(Baked(b), 2u);
    EXPECT_EQ(Realtime(b), 2u);
    EXPECT_EQ(Baked(c), 7u);
    EXPECT_EQ(Realtime(c), 3u);
    EXPECT_EQ(Baked(reserved), 0xFFFEu);
    EXPECT_EQ(Realtime(reserved), 0xFFFFu);
    // A reference into the current manager, so the checks after each unload see the changed
    // mapping without fetching it again.
    const EnlightenSceneMapping& m = first->GetEnlightenSceneMapping();
    // 1 + 2 + 2 systems. The third scene's start at 3, so its second system uses atlas 1 + 3 = 4
    // and its first renderer belongs to system 0 + 3 = 3.
    ASSERT_EQ(m.m_Systems.size(), 5u);
    EXPECT_EQ(m.m_Systems[4].atlasIndex, 4);
    EXPECT_EQ(m.m_Renderers[3].systemId, 3);
    EXPECT_TRUE(Lightmapping::IsValidMapping(m));
    // The renderers' GI lookups read the same record the merge wrote.
    EXPECT_EQ(m.FindSceneRange(3), 2);
    // System 3 covers one renderer, starting at index 3, so the lookup must return the address of
    // that merged entry.
    EXPECT_EQ(m.GetRenderersInSystem(3), &m.m_Renderers[3]);

    // Unloading the middle scene moves the third down by 3 lightmaps and 2 atlases.
    LightmapSettings::OnSceneUnloading(2);
    // c goes back from 7 to 4 and from 3 to 1. The renderer a, at 1, lies below the first moved
    // index, 2 + 3 = 5, and keeps its value.
    EXPECT_EQ(Baked(c), 4u);
    EXPECT_EQ(Realtime(c), 1u);
    EXPECT_EQ(Baked(a), 1u);
    EXPECT_EQ(Baked(reserved), 0xFFFEu);
    EXPECT_EQ(s_Resyncs, 1);
    ASSERT_EQ(m.m_Systems.size(), 3u);
    EXPECT_TRUE(Lightmapping::IsValidMapping(m));
    EXPECT_EQ(m.FindSceneRange(2), -1);
    EXPECT_EQ(m.FindSceneRange(3), 1);
    // The third scene's second system had atlas 4 and now has 4 - 2 = 2, and that atlas must point
    // back to system 2.
    EXPECT_EQ(m.m_Systems[2].atlasIndex, 2);
    EXPECT_EQ(m.m_SystemAtlases[2].firstSystemId, 2);

    // The last scene renumbers nothing.
    LightmapSettings::OnSceneUnloading(3);
    EXPECT_EQ(Baked(a), 1u);
    EXPECT_EQ(first->GetLightmaps().size(), 2u);
    EXPECT_EQ(m.m_Systems.size(), 1u);
    EXPECT_EQ(LogCount(), 0);
}

TEST_F(LightmapSettingsTest, AdditiveSceneRules)
{
    LightmapSettings* first = SceneSettings(1, 0);
    first->SetLightmapsMode(1);
    GetManagerRegistry().Set(kLightmapSettingsSlot, first);

    // Nothing baked: no warning and no offsets, but its probes are taken.
    LightmapSettings* empty = SceneSettings(0, 0);
    // The mode differs from the current one on purpose: with no lightmaps in the scene, that must
    // not cause a warning.
    empty->SetLightmapsMode(2);
    LightProbes* probes = Make<LightProbes>();
    LightProbeData data;
    data.m_Positions.push_back(Vector3f(1, 2, 3));
    ASSERT_TRUE(probes->SetData(data, dynamic_array<StoredSphericalHarmonicsL2>(kMemTempAlloc)));
    empty->SetLightProbes(probes);
    Object* r = Renderer(0, 0);
    LightmapSettings::OnSceneObjectsLoaded(2, {empty, r}, 1);
    EXPECT_EQ(LogCount(), 0);
    // The current manager holds one lightmap, so a shift would have made this 1.
    EXPECT_EQ(Baked(r), 0u);
    // The current manager was never given probes, so it takes those of the loaded scene.
    EXPECT_EQ(first->GetLightProbes(), probes);

    // A different mode warns and keeps the current one.
    LightmapSettings* other = SceneSettings(1, 0);
    other->SetLightmapsMode(0);
    LightmapSettings::OnSceneObjectsLoaded(3, {other}, 1);
    EXPECT_TRUE(LogContains("The loaded level has a different lightmaps mode than the current one. Current: 1. Loaded: 0. Will use: 1."));
    EXPECT_EQ(first->GetLightmapsMode(), 1);
    // The mismatch is only a warning: the scene's lightmap is still appended, giving 1 + 1 = 2.
    EXPECT_EQ(first->GetLightmaps().size(), 2u);
}

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Lighting/LightmapBindings.h"
#include "Runtime/Shaders/ShaderKeywords.h"

TEST_F(LightmapSettingsTest, RendererLightmapKeywordsAndTextures)
{
    m_Current->SetLightmaps(Lightmaps(2));
    // The cases below expect the first texture of a triple in the dynamic lightmap slot and the
    // third in the normal slot. The IDs are all different, so a wrong triple or member shows.
    const LightmapSettings::TextureTriple triples[2] = {{11, 12, 13}, {21, 22, 23}};
    m_Current->SetRealtimeLightmapTextures(triples, 2);
    // Both lookups are asserted because the results index values.textures below, where -1 would be
    // out of range.
    int dynamicIndex = -1, normalIndex = -1;
    ASSERT_TRUE(FindBuiltinTexture("zavel_DynamicLightmap", dynamicIndex));
    ASSERT_TRUE(FindBuiltinTexture("zavel_DynamicNormal", normalIndex));

    // Reserved indices switch a lightmap kind off. Realtime index 1 picks the second triple, hence
    // 21, and only the mode 2 row expects a normal texture. In the last row 5 and 7 lie past the
    // two entries of each table: the keywords stay on, but the textures are 0.
    const struct
    {
        int mode;
        uint32_t baked, realtime;
        std::vector<int> on;
        int dynamicTexture, normalTexture;
    } cases[] = {
        {1, 0xFFFE, 0xFFFF, {kKeywordLightmapOff, kKeywordDirLightmapOff, kKeywordDynamicLightmapOff}, 0, 0},
        {0, 0xFFFF, 1, {kKeywordLightmapOff, kKeywordDirLightmapOff, kKeywordDynamicLightmapOn}, 21, 0},
        {2, 1, 0, {kKeywordLightmapOn, kKeywordDirLightmapSeparate, kKeywordDynamicLightmapOn}, 11, 13},
        {1, 5, 7, {kKeywordLightmapOn, kKeywordDirLightmapCombined, kKeywordDynamicLightmapOn}, 0, 0}, // beyond the tables
    };
    for (const auto& c : cases)
    {
        m_Current->SetLightmapsMode(c.mode);
        ShaderKeywordSet keywords;
        // Enabled beforehand so that the rows without a baked lightmap prove the call also clears
        // a stale keyword.
        keywords.Enable(kKeywordLightmapOn);
        BuiltinParamValues values;
        ApplyRendererLightmaps(*m_Current, c.baked, c.realtime, keywords, values);
        // Walks the whole keyword range, so a keyword left on by mistake fails as surely as a
        // missing one.
        for (int bit = kKeywordLightmapOff; bit <= kKeywordDynamicLightmapOn; ++bit)
            EXPECT_EQ(keywords.IsEnabled(bit), std::find(c.on.begin(), c.on.end(), bit) != c.on.end()) << c.baked << " bit " << bit;
        EXPECT_EQ(values.textures[dynamicIndex].textureID, c.dynamicTexture) << c.baked;
        EXPECT_EQ(values.textures[normalIndex].textureID, c.normalTexture) << c.baked;
    }
    EXPECT_EQ(GetDynamicLightmapDecodeValues(1), Vector4f(5.0f, 1.0f, 0, 0));
    EXPECT_EQ(GetDynamicLightmapDecodeValues(0).y, 0.45454547f);
    EXPECT_FALSE(UsesLightProbes(1, 3, 0xFFFF, true, true));
    EXPECT_TRUE(UsesLightProbes(1, 0xFFFE, 0xFFFF, true, false));
    // Differs from the call before it only in the first argument: 1 gives light probes, 2 does
    // not.
    EXPECT_FALSE(UsesLightProbes(2, 0xFFFE, 0xFFFF, true, false));
}

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

// The pass's decode values land under the two names the shaders read.
TEST_F(LightmapSettingsTest, DecodeValuesGoUnderTheirPropertyNames)
{
    // The registry is process-wide and may already exist; the test cleans it up only if it created
    // it.
    const bool made = !FastPropertyName::RegistryExists();
    if (made)
        FastPropertyName::InitRegistry();
    // Has to follow the creation of the registry and precede the call that stores values under the
    // property names.
    LightmapShaderPropertiesInit();
    Shaders::ShaderPropertySheet sheet(kMemTempAlloc);
    SetLightmapDecodeProperties(*m_Current, 1, sheet);
    const struct
    {
        // The expected vectors come from the same getters the renderer code offers, so this checks
        // which name gets which value, not the numbers themselves.
        const char* name;
        Vector4f expected;
    } cases[] = {{"zavel_Lightmap_HDR", GetLightmapDecodeValues(*m_Current, 1)}, {"zavel_DynamicLightmap_HDR", GetDynamicLightmapDecodeValues(1)}};
    for (const auto& c : cases)
    {
        const int pos = sheet.FindPosition(Shaders::kShaderPropVector, ShaderPropertyID(c.name));
        ASSERT_GE(pos, 0) << c.name;
        // The sheet returns its own vector type, so the components are copied into the global
        // Vector4f before comparing.
        const Shaders::Vector4f v = sheet.GetVectorAt(pos);
        EXPECT_EQ(Vector4f(v.x, v.y, v.z, v.w), c.expected) << c.name;
    }
    if (made)
        FastPropertyName::CleanupRegistry();
}
