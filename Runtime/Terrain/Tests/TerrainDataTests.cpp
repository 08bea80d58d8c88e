// The terrain data asset: its stored form read from hand-written bytes in both byte orders, the
// checks that refuse unusable parts, defaults, and the users set with its change notices.
#include "Runtime/Terrain/TerrainData.h"

#include <string>

#include "Runtime/Objects/GameObject.h"
#include "Runtime/Serialization/ObjectReadTarget.h"
#include "Runtime/Serialization/Tests/SerializationTestHelpers.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Terrain/Terrain.h"
#include "Runtime/Terrain/Tests/TerrainTestSupport.h"
#include "TestSupport/Serialization/ObjectBytes.h"
#include "TestSupport/Serialization/StreamBytes.h"

namespace
{
// The stored form written field by field from the format tables; the knobs break one rule each.
struct StoredTerrainData
{
    // The defaults agree with each other: 289 samples are 17 * 17, and 12 detail counts are three
    // layers of 2 * 2 samples for the single patch. A new default must keep these products, or the
    // tests that expect a clean read start with a refused part.
    bool bigEndian = false;
    int32_t heightCount = 289, width = 17, height = 17, levels = 0, errorCount = 1, minMaxCount = 2;
    int32_t patchCount = 1, patchSamples = 2, numberOfObjects = 12;
    uint32_t treeInstanceCount = 1;

    // Writes a null reference as a 32-bit zero and a 64-bit zero, 12 bytes in all. The record
    // sizes given below count on this width.
    static void PPtr(ByteWriter& w) { w.I32(0).Put(int64_t(0)); }

    std::vector<uint8_t> Write() const
    {
        ByteWriter w(bigEndian);
        // The length is 6 and no terminator is stored. Length and text take 10 bytes, so Align
        // adds two before the next field.
        w.U32(6).Raw("Ground", 6).Align(); // m_Name
        // SplatDatabase
        w.U32(1);
        PPtr(w), PPtr(w);
        // The nine floats differ from each other so that a shifted read shows up: the first two
        // are tileSize, and the fifth to eighth are specularMetallic, whose w is 0.75.
        w.F32(20).F32(10).F32(1).F32(2).F32(0.5f).F32(0.25f).F32(0.125f).F32(0.75f).F32(0.3f);
        w.U32(1), PPtr(w); // m_AlphaTextures
        // Alphamap resolution, base map resolution, colour space, then the metallic and smoothness
        // requirements as single bytes. The two flags differ so that swapping them would fail the
        // read test.
        w.I32(256).I32(128).I32(1).U8(1).U8(0).Align();
        // DetailDatabase
        w.U32(1); // m_Patches
        w.F32(8).F32(1).F32(8).F32(8).F32(1).F32(8);
        // The layer numbers are stored as 0, 2, 1, so a layer's number is not its position. Code
        // that indexes the counts by layer number instead of by position gives wrong results here.
        w.U32(3).U8(0).U8(2).U8(1).Align(); // three layers: one byte of padding
        w.U32(uint32_t(numberOfObjects));
        // Each count equals its own slot, so a value read back tells where it came from: a 7 can
        // only be slot 7, the fourth sample of the second stored layer.
        for (int i = 0; i < numberOfObjects; ++i)
            w.U8(uint8_t(i));
        w.Align();
        w.U32(3); // m_DetailPrototypes, 92 bytes each
        for (int p = 0; p < 3; ++p)
        {
            // Two references (24 bytes), six floats (24), two colours (32) and three 4-byte fields
            // (12) make up the 92 bytes of one record.
            PPtr(w), PPtr(w);
            // The last float is bendFactor. It takes the record's number, so reading with a wrong
            // stride would give a wrong value in record 2.
            w.F32(1).F32(2).F32(1).F32(2).F32(10).F32(float(p));
            w.F32(0.1f).F32(0.2f).F32(0.3f).F32(1).F32(0.4f).F32(0.5f).F32(0.6f).F32(1);
            // Only record 1 sets usePrototypeMesh, although its prototype reference is null. A
            // current file has to keep that stored value and not work it out from the reference.
            w.F32(1).I32(2).I32(p == 1 ? 1 : 0);
        }
        w.I32(patchCount).I32(patchSamples);
        w.U32(1).F32(0).F32(90).F32(0); // m_RandomRotations
        w.F32(0.7f).F32(0.6f).F32(0.5f).F32(0); // WavingGrassTint
        w.F32(0.5f).F32(0.25f).F32(2);
        w.U32(treeInstanceCount); // m_TreeInstances, 36 bytes each
        // At most one record is written whatever the count says. An inflated treeInstanceCount
        // therefore promises more data than follows, while a count of 0 writes none.
        for (uint32_t i = 0; i < treeInstanceCount && i < 1; ++i)
        {
            w.F32(0.5f).F32(0).F32(0.25f).F32(1.5f).F32(2).F32(0);
            w.U8(10).U8(20).U8(30).U8(40); // colour bytes keep their order in both byte orders
            w.U8(255).U8(128).U8(64).U8(255);
            w.I32(0);
        }
        w.U32(1), PPtr(w), w.F32(0.8f); // m_TreePrototypes
        w.U32(0);                       // m_PreloadTextureAtlasData
        // Heightmap
        w.U32(uint32_t(heightCount));
        // As many samples are written as the count states, so a changed heightCount leaves the
        // later fields readable and conflicts only with the grid size. The default's last sample
        // is 288 * 10 = 2880, well within int16_t.
        for (int i = 0; i < heightCount; ++i)
            w.Put(int16_t(i * 10));
        w.Align(); // 289 samples: two bytes of padding
        w.U32(uint32_t(errorCount));
        for (int i = 0; i < errorCount; ++i)
            w.F32(0.5f);
        w.U32(uint32_t(minMaxCount));
        // The first value is the minimum and the second the maximum, as fractions of full height:
        // the tallest sample is 2880 / 32766, about 0.088.
        for (int i = 0; i < minMaxCount; ++i)
            w.F32(i == 0 ? 0.0f : 0.088f);
        w.I32(width).I32(height).F32(2).I32(levels); // thickness before levels
        w.F32(2).F32(600).F32(3);
        return w.bytes;
    }
};
} // namespace

// Adds nothing to the TerrainTest fixture; it gives the tests below a suite name of their own.
class TerrainDataTest : public TerrainTest
{
};

namespace
{
// The node at a path of field names ("m_Heightmap/m_Scale"), searched child by child.
TypeTreeCursor FindNode(TypeTreeCursor node, const std::string& path)
{
    // For "m_Heightmap/m_Scale" the first pass takes characters 0 to 10 and moves from to 12. The
    // second finds no further slash, takes the rest up to 19 and sets from to 20, which ends the
    // loop. A name that is not found leaves an invalid cursor, which also ends it, so callers must
    // check IsValid.
    size_t from = 0;
    while (node.IsValid() && from <= path.size())
    {
        const size_t to = std::min(path.find('/', from), path.size());
        const std::string name = path.substr(from, to - from);
        // A leaf has no first child to ask for. The default cursor stands for "no match" and skips
        // the sibling loop.
        TypeTreeCursor child = node.ChildCount() > 0 ? node.FirstChild() : TypeTreeCursor();
        while (child.IsValid() && name != child.GetName())
            child = child.NextSibling();
        node = child;
        // Steps over the slash. After the last name this lands one past the path's size, which is
        // why the loop condition can use <= without searching for an extra name.
        from = to + 1;
    }
    return node;
}
} // namespace

namespace
{
// A detail layer as files before "usePrototypeMesh" stored it (layout version 1).
struct DetailPrototypeV1
{
    PPtr<GameObject> prototype;
    PPtr<Texture2D> prototypeTexture;
    float minWidth = 1, maxWidth = 2, minHeight = 1, maxHeight = 2, noiseSpread = 10, bendFactor = 1;
    ColorRGBAf healthyColor = ColorRGBAf(1, 1, 1, 1), dryColor = ColorRGBAf(1, 1, 1, 1);
    float lightmapFactor = 1;
    // The last field of this layout. There is no usePrototypeMesh after it, so a reader of the
    // current type must supply that value itself.
    int32_t renderMode = 1;

    // Uses the type name of the current record, so the two differ by version and fields and not by
    // type.
    static const char* GetTypeString() { return "DetailPrototype"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The version is what tells the reader that the mesh flag is absent and has to be derived.
        // The field names below must stay equal to the current ones for their values to carry
        // over.
        transfer.SetVersion(1);
        transfer.Transfer(prototype, "prototype");
        transfer.Transfer(prototypeTexture, "prototypeTexture");
        transfer.Transfer(minWidth, "minWidth");
        transfer.Transfer(maxWidth, "maxWidth");
        transfer.Transfer(minHeight, "minHeight");
        transfer.Transfer(maxHeight, "maxHeight");
        transfer.Transfer(noiseSpread, "noiseSpread");
        transfer.Transfer(bendFactor, "bendFactor");
        transfer.Transfer(healthyColor, "healthyColor");
        transfer.Transfer(dryColor, "dryColor");
        transfer.Transfer(lightmapFactor, "lightmapFactor");
        transfer.Transfer(renderMode, "renderMode");
    }
};
// Wraps either layer type under one type name and one field name, so an array written with
// DetailPrototypeV1 can be read as an array of DetailPrototype.
template<class Layer> struct DetailLayers
{
    dynamic_array<Layer> layers{kMemTempAlloc};
    static const char* GetTypeString() { return "DetailLayers"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { transfer.Transfer(layers, "m_DetailPrototypes"); }
};
} // namespace

// Layers of old files draw their prototype's mesh exactly when the prototype exists; a current
// file keeps what it stored.
TEST_F(TerrainDataTest, OldDetailLayersDrawTheMeshOfAPrototypeThatExists)
{
    GameObject* bush = MakeGameObject("Bush");
    DetailLayers<DetailPrototypeV1> old;
    old.layers.resize_initialized(3);
    old.layers[0].prototype = PPtr<GameObject>(bush);
    // This reference is set but resolves to nothing, while layer 2 keeps its default reference.
    // Together they show that the flag follows the object's existence and not merely a non-null
    // id.
    old.layers[1].prototype = PPtr<GameObject>(InstanceID(123456)); // no such object
    // Differs from the default of 1, so the check below proves that the old render mode is carried
    // over.
    old.layers[2].renderMode = 2;
    DetailLayers<DetailPrototype> read;
    ConvertThroughTree(old, read);
    ASSERT_EQ(read.layers.size(), 3u);
    EXPECT_EQ(read.layers[0].usePrototypeMesh, 1);
    EXPECT_EQ(read.layers[1].usePrototypeMesh, 0);
    EXPECT_EQ(read.layers[2].usePrototypeMesh, 0);
    EXPECT_EQ(read.layers[2].renderMode, 2);

    DetailLayers<DetailPrototype> current;
    current.layers.resize_initialized(1);
    // A live prototype with the flag off is the combination that the upgrade for old files would
    // turn into 1. Staying 0 shows that the upgrade is limited to the old version.
    current.layers[0].usePrototypeMesh = 0;
    current.layers[0].prototype = PPtr<GameObject>(bush);
    DetailLayers<DetailPrototype> back;
    ConvertThroughTree(current, back);
    ASSERT_EQ(back.layers.size(), 1u);
    EXPECT_EQ(back.layers[0].usePrototypeMesh, 0);
}

// The layout a converting reader compares against: the three records hidden from the editor,
// the detail records at layout version 2, vectors and colours in flow style.
TEST_F(TerrainDataTest, TypeTreeCarriesTheRecordsFlagsAndVersions)
{
    auto* data = Make<TerrainData>();
    TypeTree tree;
    BuildTypeTreeForObject(*data, tree, 0);
    EXPECT_STREQ(tree.Root().GetTypeName(), "TerrainData");
    const struct
    {
        // Paths follow the tree's own nesting: an array field holds an Array node, whose data
        // child describes one element.
        const char* path;
        const char* type;
        // Expected bits after masking with 0x200001; a node's other flag bits are not compared.
        // The vector and colour rows expect both bits, the remaining rows only the low one.
        uint32_t flags;
        int version;
    } nodes[] = {
        {"m_SplatDatabase", "SplatDatabase", 1, 1},
        {"m_DetailDatabase", "DetailDatabase", 1, 2},
        {"m_Heightmap", "Heightmap", 1, 1},
        {"m_SplatDatabase/m_Splats/Array/data/tileSize", "Vector2f", 0x200001, 1},
        {"m_SplatDatabase/m_Splats/Array/data/texture/m_PathID", "SInt64", 1, 1},
        {"m_DetailDatabase/m_DetailPrototypes/Array/data", "DetailPrototype", 1, 2},
        {"m_DetailDatabase/m_DetailPrototypes/Array/data/healthyColor", "ColorRGBA", 0x200001, 1},
        {"m_DetailDatabase/WavingGrassTint", "ColorRGBA", 0x200001, 1},
        {"m_Heightmap/m_Scale", "Vector3f", 0x200001, 1},
        {"m_Heightmap/m_Thickness", "float", 1, 1},
    };
    for (const auto& n : nodes)
    {
        const TypeTreeCursor node = FindNode(tree.Root(), n.path);
        // Stops the test here, because the checks after it read from the node.
        ASSERT_TRUE(node.IsValid()) << n.path;
        EXPECT_STREQ(node.GetTypeName(), n.type) << n.path;
        EXPECT_EQ(node.GetMetaFlags() & 0x200001u, n.flags) << n.path;
        EXPECT_EQ(node.GetNode().m_Version, n.version) << n.path;
    }
    // The stored order keeps the thickness before the levels.
    const TypeTreeCursor thickness = FindNode(tree.Root(), "m_Heightmap/m_Thickness");
    ASSERT_TRUE(thickness.NextSibling().IsValid());
    EXPECT_STREQ(thickness.NextSibling().GetName(), "m_Levels");
}

TEST_F(TerrainDataTest, StoredFormReadsInBothByteOrdersAndWritesBack)
{
    // The same values are laid out in each byte order, and the expectations below do not depend on
    // which one was read.
    for (bool big : {false, true})
    {
        StoredTerrainData stored;
        stored.bigEndian = big;
        const std::vector<uint8_t> bytes = stored.Write();
        auto* data = Make<TerrainData>();
        ReadObjectBytes(*data, bytes, big);
        EXPECT_STREQ(data->GetName(), "Ground");

        const SplatDatabase& splat = data->GetSplatDatabase();
        // The size is asserted before the element is touched, here and for the other arrays, so a
        // failed read ends the test instead of indexing an empty array.
        ASSERT_EQ(splat.GetSplatPrototypes().size(), 1u);
        EXPECT_EQ(splat.GetSplatPrototypes()[0].tileSize.x, 20);
        EXPECT_EQ(splat.GetSplatPrototypes()[0].specularMetallic.w, 0.75f);
        EXPECT_EQ(splat.GetAlphaTextures().size(), 1u);
        EXPECT_EQ(splat.GetAlphamapResolution(), 256);
        EXPECT_EQ(splat.GetBaseMapResolution(), 128);
        EXPECT_EQ(splat.GetColorSpace(), 1);
        EXPECT_TRUE(splat.GetMaterialRequiresMetallic());
        EXPECT_FALSE(splat.GetMaterialRequiresSmoothness());

        DetailDatabase& detail = data->GetDetailDatabase();
        ASSERT_EQ(detail.GetPatches().size(), 1u);
        EXPECT_EQ(detail.GetPatches()[0].layerIndices.size(), 3u);
        EXPECT_EQ(detail.GetPatches()[0].bounds.m_Extent.y, 1);
        EXPECT_EQ(detail.GetCount(0, 0, 2, 3), 7); // layer 2 is the second stored: counts 4..7
        ASSERT_EQ(detail.GetDetailPrototypes().size(), 3u);
        EXPECT_EQ(detail.GetDetailPrototypes()[2].bendFactor, 2);
        EXPECT_EQ(detail.GetDetailPrototypes()[1].usePrototypeMesh, 1);
        EXPECT_EQ(detail.GetDetailPrototypes()[0].dryColor.g, 0.5f);
        EXPECT_EQ(detail.GetPatchSamples(), 2);
        EXPECT_EQ(detail.GetWavingGrassSpeed(), 2);

        TreeDatabase& trees = data->GetTreeDatabase();
        ASSERT_EQ(trees.GetInstances().size(), 1u);
        EXPECT_EQ(trees.GetInstances()[0].heightScale, 2);
        EXPECT_EQ(trees.GetInstances()[0].color, Color32(10, 20, 30, 40)) << big;
        EXPECT_EQ(trees.GetInstances()[0].lightmapColor, Color32(255, 128, 64, 255));
        ASSERT_EQ(trees.GetPrototypes().size(), 1u);
        EXPECT_EQ(trees.GetPrototypes()[0].bendFactor, 0.8f);

        const Heightmap& h = data->GetHeightmap();
        EXPECT_EQ(h.GetWidth(), 17);
        EXPECT_EQ(h.GetThickness(), 2);
        EXPECT_EQ(h.GetLevels(), 0);
        EXPECT_EQ(h.GetScale().y, 600);
        // The raw sample equals ten times its index, so (1, 2) must give index 2 + 17 = 19 and the
        // value 190. Swapping the axes would give index 35 and 350.
        EXPECT_EQ(h.GetRawHeight(1, 2), (2 + 1 * 17) * 10); // (x, z) at z + x * height
        EXPECT_EQ(h.GetPrecomputedError(0, 0, 0), 0.5f);
        // A consistent record must pass the checks without a message in either byte order.
        EXPECT_EQ(LogCount(), 0);
        // WriteObjectBytes takes no byte order, so its result is compared with the little-endian
        // input only. Comparing whole buffers also covers field order and padding, which the
        // getters cannot show.
        if (!big)
        {
            EXPECT_EQ(WriteObjectBytes(*data), bytes);
        }
    }
}

TEST_F(TerrainDataTest, NewDataRoundTripsWithItsDefaults)
{
    auto* data = Make<TerrainData>();
    const std::vector<uint8_t> bytes = WriteObjectBytes(*data);
    auto* copy = Make<TerrainData>();
    ReadObjectBytes(*copy, bytes, false);
    EXPECT_EQ(copy->GetSplatDatabase().GetAlphamapResolution(), 512);
    EXPECT_EQ(copy->GetSplatDatabase().GetBaseMapResolution(), 512);
    // A new asset holds -1 here, unlike the 1 in the hand-written record, so the value must
    // survive as a signed number.
    EXPECT_EQ(copy->GetSplatDatabase().GetColorSpace(), -1);
    EXPECT_TRUE(copy->GetSplatDatabase().GetMaterialRequiresMetallic());
    EXPECT_TRUE(copy->GetSplatDatabase().GetMaterialRequiresSmoothness());
    EXPECT_EQ(copy->GetDetailDatabase().GetPatchSamples(), 8);
    EXPECT_EQ(copy->GetDetailDatabase().GetPatchCount(), 0);
    EXPECT_EQ(copy->GetDetailDatabase().GetWavingGrassStrength(), 0.5f);
    EXPECT_EQ(copy->GetDetailDatabase().GetWavingGrassTint().r, 0.7f);
    EXPECT_EQ(copy->GetHeightmap().GetThickness(), 1);
    EXPECT_EQ(copy->GetHeightmap().GetScale().x, 1);
    EXPECT_TRUE(copy->GetHeightmap().GetHeights().empty());
    // An asset with no samples and no patches is a valid state: the checks that refuse mismatched
    // counts must stay silent for it.
    EXPECT_EQ(LogCount(), 0);
}

// Counts and sizes that do not fit together are refused with the asset named; the part stays
// empty, so nothing indexes past what was read.
TEST_F(TerrainDataTest, InconsistentStoredPartsAreReportedAndLeftEmpty)
{
    // Each row changes one knob of a record that is otherwise consistent. For example, 288 samples
    // cannot fill 17 * 17, and 8 counts cannot cover three layers of 2 * 2 samples.
    const struct
    {
        const char* what;
        void (*corrupt)(StoredTerrainData&);
        // Heightmap and detail data are judged separately: refusing one must leave the other as it
        // was read.
        bool heightmapKept, detailKept;
    } cases[] = {
        {"sample count", [](StoredTerrainData& s) { s.heightCount = 288; }, false, true},
        {"grid versus levels", [](StoredTerrainData& s) { s.levels = 1; }, false, true},
        {"negative levels", [](StoredTerrainData& s) { s.levels = -3; }, false, true},
        {"grid not square", [](StoredTerrainData& s) { s.height = 16; }, false, true},
        {"error table", [](StoredTerrainData& s) { s.errorCount = 0; }, false, true},
        {"min-max table", [](StoredTerrainData& s) { s.minMaxCount = 4; }, false, true},
        {"detail grid", [](StoredTerrainData& s) { s.patchCount = 2; }, true, false},
        {"detail counts", [](StoredTerrainData& s) { s.numberOfObjects = 8; }, true, false},
        {"negative patch samples", [](StoredTerrainData& s) { s.patchSamples = -2; }, true, false},
    };
    for (const auto& c : cases)
    {
        // Without this, a message from the previous case could satisfy the log check of this one.
        ClearLog();
        StoredTerrainData stored;
        c.corrupt(stored);
        auto* data = Make<TerrainData>();
        ReadObjectBytes(*data, stored.Write(), false);
        EXPECT_TRUE(LogContains("Terrain data 'Ground'")) << c.what;
        EXPECT_EQ(data->GetHeightmap().GetWidth() == 17, c.heightmapKept) << c.what;
        EXPECT_EQ(data->GetHeightmap().GetHeights().empty(), !c.heightmapKept) << c.what;
        EXPECT_EQ(data->GetDetailDatabase().GetPatches().size() == 1, c.detailKept) << c.what;
        // The point lies far outside the 17 * 17 grid, so the lookup ends at the last sample: 2880
        // * 600 / 32766 is about 52.7. With the heightmap refused there is no sample to use and
        // the height is 0.
        EXPECT_EQ(data->GetHeightmap().GetHeight(100, 100), c.heightmapKept ? 2880 * 600 / 32766.0f : 0.0f) << c.what;
    }

    // A count larger than the bytes left is a corrupt file, never an allocation.
    ClearLog();
    StoredTerrainData inflated;
    // At 36 bytes each, 0x10000000 records would need about 9.7 GB, more than a 32-bit byte size
    // can hold, while the data contains one record. The reader has to compare the count with the
    // remaining bytes before it sizes the array.
    inflated.treeInstanceCount = 0x10000000;
    auto* data = Make<TerrainData>();
    ReadObjectBytes(*data, inflated.Write(), false);
    EXPECT_TRUE(data->GetTreeDatabase().GetInstances().empty());
}

TEST_F(TerrainDataTest, ConsistencyDropsTreesAndDetailLayersBeyondTheirPrototypes)
{
    auto* data = Make<TerrainData>();
    ReadObjectBytes(*data, StoredTerrainData().Write(), false);
    // With one prototype the only valid index is 0, so 1 is the first value out of range.
    data->GetTreeDatabase().GetInstances()[0].index = 1; // one prototype only
    // Leaves prototypes 0 and 1. The patch stores its layers as 0, 2, 1, so the layer that lost
    // its prototype sits in the middle and its removal has to close a gap.
    data->GetDetailDatabase().GetDetailPrototypes().pop_back();
    ClearLog();
    data->CheckConsistency();
    EXPECT_TRUE(data->GetTreeDatabase().GetInstances().empty());
    const DetailPatch& patch = data->GetDetailDatabase().GetPatches()[0];
    ASSERT_EQ(patch.layerIndices.size(), 2u); // layer 2 went with its counts
    EXPECT_EQ(patch.numberOfObjects.size(), 8u);
    // Slot 4 held the first count of layer 2, which was 4. Once those four counts are gone it
    // holds the first count of layer 1, which was written as 8.
    EXPECT_EQ(patch.numberOfObjects[4], 8); // layer 1's counts moved up
    EXPECT_TRUE(LogContains("Detail removed: invalid detail layer 2"));
}

TEST_F(TerrainDataTest, ConsistencyClampsTreePositionsAndReportsEachMissingPrototypeOnce)
{
    auto* data = Make<TerrainData>();
    ReadObjectBytes(*data, StoredTerrainData().Write(), false);
    // A reference to the database's own array: the edits below change the asset itself, and the
    // checks after CheckConsistency see its result.
    auto& trees = data->GetTreeDatabase().GetInstances();
    // Copied before the array is cleared, since the element it comes from does not outlive that
    // call.
    TreeInstance kept = trees[0];
    // x lies below and z above the range 0 to 1, so they must become 0 and 1; y is within it and
    // must not change.
    kept.position = Vector3f(-0.2f, 0.5f, 1.3f);
    trees.clear();
    // Index 7 occurs twice and -1 tests the lower bound. Three of the four trees go, but only two
    // distinct prototypes are missing.
    for (int32_t index : {7, -1, 0, 7})
    {
        TreeInstance t = kept;
        t.index = index;
        trees.push_back(t);
    }
    ClearLog();
    data->CheckConsistency();
    ASSERT_EQ(trees.size(), 1u);
    EXPECT_EQ(trees[0].index, 0);
    EXPECT_EQ(trees[0].position.x, 0.0f);
    EXPECT_EQ(trees[0].position.y, 0.5f);
    EXPECT_EQ(trees[0].position.z, 1.0f);
    EXPECT_TRUE(LogContains("Tree removed: invalid prototype -1"));
    EXPECT_TRUE(LogContains("Tree removed: invalid prototype 7"));
    // Two messages for three removed trees: the second tree with index 7 adds none.
    EXPECT_EQ(LogCount(), 2);
}

TEST_F(TerrainDataTest, UsersStaySortedAndHearChangesInIdOrder)
{
    auto* data = Make<TerrainData>();
    GameObject* a = MakeGameObject("A");
    GameObject* b = MakeGameObject("B");
    GameObject* plain = MakeGameObject("Plain");
    // Added in a different order from their creation, so the list has to be sorted by the set and
    // not by the order of the calls.
    EXPECT_TRUE(data->AddUser(b));
    EXPECT_TRUE(data->AddUser(plain));
    EXPECT_TRUE(data->AddUser(a));
    // Adding a listed user again returns false and leaves the size at 3.
    EXPECT_FALSE(data->AddUser(a));
    EXPECT_FALSE(data->RemoveUser(nullptr));
    ASSERT_EQ(data->GetUsers().size(), 3u);
    EXPECT_TRUE(std::is_sorted(data->GetUsers().begin(), data->GetUsers().end()));
    EXPECT_TRUE(data->HasUser(plain));
    EXPECT_TRUE(data->RemoveUser(plain));
    EXPECT_FALSE(data->HasUser(plain));

    // Terrains hear a change through their handler: 2 accumulates, 8 drops the sets at once.
    Terrain* ta = Make<Terrain>();
    a->AttachComponent(*ta);
    Terrain* tb = Make<Terrain>();
    b->AttachComponent(*tb);
    data->NotifyUsers(kTerrainChangedTreeInstances);
    EXPECT_EQ(ta->GetDirtyFlags(), 2u);
    EXPECT_EQ(tb->GetDirtyFlags(), 2u);
    data->NotifyUsers(kTerrainChangedFlushEverythingImmediately);
    EXPECT_EQ(ta->GetDirtyFlags(), 2u); // 8 is not accumulated

    // A user that no longer resolves is skipped and stays listed.
    const InstanceID gone = b->GetInstanceID();
    tb->RemoveFromManager();
    // Makes sure that b is listed before it is destroyed. The result is ignored, so it does not
    // matter whether the line above left it in the list.
    data->AddUser(b);
    // The component is detached before it is freed, so that b does not keep a pointer to a freed
    // terrain when it is destroyed in turn.
    b->RemoveComponentAtIndex(b->GetComponentIndex(tb));
    Object::DestroyAndFree(tb);
    Object::DestroyAndFree(b);
    data->NotifyUsers(kTerrainChangedHeightmap);
    // The heightmap change is bit 1, added to the 2 still pending from the tree change. That ta
    // receives it shows that the unresolved user did not stop the notice.
    EXPECT_EQ(ta->GetDirtyFlags(), 3u);
    // The search needs the list to be sorted, so this also relies on the order having been kept.
    EXPECT_TRUE(std::binary_search(data->GetUsers().begin(), data->GetUsers().end(), gone));
}

namespace
{
// Only the tree fields of a detail database record, at a chosen layout version.
struct StoredTreeFields
{
    // A runtime value and not a constant, so one type can stand for both layouts.
    int version = 2;
    dynamic_array<TreeInstance> instances{kMemTempAlloc};
    dynamic_array<TreePrototype> prototypes{kMemTempAlloc};
    // Takes the name of the real record, so it can be converted into a DetailDatabase although it
    // stores only two of its fields.
    static const char* GetTypeString() { return "DetailDatabase"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(instances, "m_TreeInstances");
        transfer.Transfer(prototypes, "m_TreePrototypes");
    }
};
} // namespace

// Files whose detail record is of layout 1 stored their trees' sizes with the prefab's scale in.
TEST_F(TerrainDataTest, TreesOfALayoutOneDetailRecordIgnoreTheirPrefabsScale)
{
    for (int version : {1, 2})
    {
        StoredTreeFields stored;
        stored.version = version;
        TreeInstance tree;
        tree.position = Vector3f(0.5f, 0, 0.25f);
        // The sizes are the same for both versions and must arrive unchanged. The old layout is
        // marked by GetIgnorePrefabScale and not by rescaling the trees.
        tree.widthScale = tree.heightScale = 1.5f;
        tree.index = 0;
        stored.instances.push_back(tree);
        TreePrototype prototype;
        prototype.bendFactor = 0.5f;
        stored.prototypes.push_back(prototype);
        // The detail record stores the trees but passes them on to this database through the
        // pointer it is given. It is declared first so that it outlives the DetailDatabase that
        // points to it.
        TreeDatabase trees(nullptr);
        DetailDatabase detail(nullptr, &trees);
        ConvertThroughTree(stored, detail);
        EXPECT_EQ(trees.GetIgnorePrefabScale(), version == 1) << version;
        ASSERT_EQ(trees.GetInstances().size(), 1u) << version;
        EXPECT_EQ(trees.GetInstances()[0].widthScale, 1.5f) << version;
        ASSERT_EQ(trees.GetPrototypes().size(), 1u) << version;
        EXPECT_EQ(trees.GetPrototypes()[0].bendFactor, 0.5f) << version;
    }
}
