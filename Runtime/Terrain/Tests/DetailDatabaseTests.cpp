// Detail layers: billboard geometry moved into the packed atlas, patch meshes thinned by the
// ordered dither, placement that depends on the patch and not on the run, and layers whose
// prototype is unusable left out.
#include <algorithm>
#include <string>

#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/VertexData.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/Tests/TerrainTestSupport.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
int Flat(int, int) { return 0; }
}

class DetailDatabaseTest : public TerrainTest
{
protected:
    // Two 2 x 2 patches of 8 x 8 cells; layer 0 (a grass billboard) has one object in every cell
    // of both patches.
    DetailDatabase& Grass(TerrainData* data, bool withTexture = true)
    {
        DetailDatabase& d = data->GetDetailDatabase();
        EXPECT_TRUE(d.SetPatchGrid(2, 8));
        d.GetDetailPrototypes().resize(1);
        DetailPrototype& p = d.GetDetailPrototypes()[0];
        p.renderMode = 0;
        if (withTexture)
        {
            auto* texture = Make<Texture2D>();
            EXPECT_TRUE(texture->InitTexture(16, 16, kTexFormatRGBA32, 0));
            p.prototypeTexture = PPtr<Texture2D>(texture);
        }
        for (DetailPatch& patch : d.GetPatches())
        {
            patch.layerIndices.push_back(0);
            patch.numberOfObjects.resize_initialized(64, 1);
        }
        return d;
    }
    std::vector<Vector3f> Positions(Mesh& mesh)
    {
        std::vector<Vector3f> out(mesh.GetVertexCount());
        mesh.GetVertices(out.data());
        return out;
    }
    void Drop(Mesh* mesh)
    {
        if (mesh)
            m_Created.push_back(mesh->GetInstanceID());
    }
};

TEST_F(DetailDatabaseTest, BillboardsMoveIntoTheAtlas)
{
    TerrainData* data = MakeTerrainData(0, Vector3f(1, 1, 1), Flat);
    DetailDatabase& d = Grass(data);
    d.RefreshPrototypes();
    EXPECT_FALSE(d.ArePrototypesDirty());
    const DetailPrototype& p = d.GetDetailPrototypes()[0];
    ASSERT_EQ(p.vertices.size(), 4u);
    EXPECT_EQ(p.triangles.size(), 6u);
    EXPECT_EQ(p.colors[1], Color32(255, 255, 255, 255));
    ASSERT_NE(d.GetAtlasTexture(), nullptr);
    m_Created.push_back(d.GetAtlasTexture()->GetInstanceID());
    // The only texture fills the atlas: its uvs keep their corners.
    EXPECT_EQ(d.GetAtlasTexture()->GetDataWidth(), 16);
    EXPECT_EQ(p.uvs[2].x, 1.0f);
}

// Upright blades are often seen edge on, where anisotropic filtering of their few texels costs a
// software rasteriser seconds a frame; the atlas keeps it off even where quality forces it on.
// Packed while loading (the loading thread cannot register objects): the next refresh registers
// the atlas and moves the uvs into the stored rectangles, the ones a refresh would pack itself.
TEST_F(DetailDatabaseTest, AnAtlasPackedWhileLoadingIsRegisteredByTheNextRefresh)
{
    auto twoBillboards = [&](TerrainData* data) -> DetailDatabase& {
        DetailDatabase& d = Grass(data);
        auto* small = Make<Texture2D>();
        EXPECT_TRUE(small->InitTexture(8, 8, kTexFormatRGBA32, 0));
        d.GetDetailPrototypes().resize(2);
        d.GetDetailPrototypes()[1].prototypeTexture = PPtr<Texture2D>(small);
        return d;
    };
    DetailDatabase& plain = twoBillboards(MakeTerrainData(0, Vector3f(1, 1, 1), Flat));
    plain.RefreshPrototypes();
    m_Created.push_back(plain.GetAtlasTexture()->GetInstanceID());

    DetailDatabase& loaded = twoBillboards(MakeTerrainData(0, Vector3f(1, 1, 1), Flat));
    for (const DetailPrototype& p : loaded.GetDetailPrototypes())
        loaded.GetPreloadTextureAtlasData().push_back(p.prototypeTexture);
    loaded.SetPrototypesDirty(false);
    loaded.SetupThreaded();
    EXPECT_TRUE(loaded.ArePrototypesDirty());
    EXPECT_EQ(loaded.GetAtlasTexture(), nullptr) << "not registered on the loading thread";
    EXPECT_EQ(loaded.GetAtlasRects().size(), 8u);
    loaded.RefreshPrototypes();
    Texture2D* atlas = loaded.GetAtlasTexture();
    ASSERT_NE(atlas, nullptr);
    m_Created.push_back(atlas->GetInstanceID());
    EXPECT_FALSE(loaded.ArePrototypesDirty());
    EXPECT_TRUE(loaded.GetAtlasRects().empty()) << "the rectangles are freed once applied";
    EXPECT_EQ(atlas->GetHideFlags(), 61);
    EXPECT_EQ(atlas->GetSettings().m_WrapMode, 1);
    EXPECT_EQ(atlas->GetDataWidth(), plain.GetAtlasTexture()->GetDataWidth());
    for (size_t i = 0; i < 2; ++i)
        for (size_t q = 0; q < 4; ++q)
        {
            EXPECT_EQ(loaded.GetDetailPrototypes()[i].uvs[q].x, plain.GetDetailPrototypes()[i].uvs[q].x) << i << " " << q;
            EXPECT_EQ(loaded.GetDetailPrototypes()[i].uvs[q].y, plain.GetDetailPrototypes()[i].uvs[q].y) << i << " " << q;
        }

    // A listed texture that is not loaded: nothing is packed while loading.
    DetailDatabase& missing = twoBillboards(MakeTerrainData(0, Vector3f(1, 1, 1), Flat));
    missing.GetPreloadTextureAtlasData().push_back(missing.GetDetailPrototypes()[0].prototypeTexture);
    missing.GetPreloadTextureAtlasData().push_back(PPtr<Texture2D>());
    missing.SetupThreaded();
    EXPECT_TRUE(missing.GetAtlasRects().empty());
    EXPECT_EQ(missing.GetAtlasTexture(), nullptr);
}

TEST_F(DetailDatabaseTest, TheAtlasIsNotFilteredAnisotropicallyEvenWhenQualityForcesIt)
{
    struct ForcedAniso
    {
        int mode = GetAnisotropicFilteringMode();
        ForcedAniso() { SetAnisotropicFiltering(2); }
        ~ForcedAniso() { SetAnisotropicFiltering(mode); }
    } forced;
    TerrainData* data = MakeTerrainData(0, Vector3f(1, 1, 1), Flat);
    DetailDatabase& d = Grass(data);
    d.GetDetailPrototypes()[0].renderMode = 2;
    d.RefreshPrototypes();
    Texture2D* atlas = d.GetAtlasTexture();
    ASSERT_NE(atlas, nullptr);
    m_Created.push_back(atlas->GetInstanceID());
    EXPECT_EQ(atlas->GetSettings().GetEffectiveAniso(), 1);
}

TEST_F(DetailDatabaseTest, PatchMeshesThinByTheDitherAndRepeatThemselves)
{
    TerrainData* data = MakeTerrainData(0, Vector3f(1, 1, 1), Flat);
    DetailDatabase& d = Grass(data);
    d.RefreshPrototypes();
    m_Created.push_back(d.GetAtlasTexture()->GetInstanceID());
    const Vector3f size(16, 1, 16);
    Mesh* full = d.CreatePatchMesh(0, 0, size, 0, 1.0f);
    Drop(full);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->GetVertexCount(), 64u * 4u);
    // Half density: exactly the cells whose dither value is 32 or more, half of them.
    Mesh* half = d.CreatePatchMesh(0, 0, size, 0, 0.5f);
    Drop(half);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->GetVertexCount(), 32u * 4u);
    // Same patch, same mesh; another patch, other places.
    Mesh* again = d.CreatePatchMesh(0, 0, size, 0, 1.0f);
    Drop(again);
    EXPECT_EQ(Positions(*again), Positions(*full));
    Mesh* other = d.CreatePatchMesh(1, 0, size, 0, 1.0f);
    Drop(other);
    ASSERT_NE(other, nullptr);
    std::vector<Vector3f> a = Positions(*full), b = Positions(*other);
    for (Vector3f& p : b)
        p.x -= 8; // the next patch along x, moved back
    EXPECT_NE(a, b);
    // Every object stands inside its patch.
    for (const Vector3f& p : a)
    {
        EXPECT_GE(p.x, 0);
        EXPECT_LT(p.x, 8);
        EXPECT_GE(p.z, 0);
        EXPECT_LT(p.z, 8);
    }
    // A billboard's corner offsets are its tangents' x and y, in quad order.
    StrideIterator<float> tangents = full->GetChannelIterator<float>(kShaderChannelTangent, kChannelFormatFloat, 4);
    ASSERT_FALSE(tangents.IsNull());
    const float* corner[4] = {&tangents[0], &tangents[1], &tangents[2], &tangents[3]};
    EXPECT_LT(corner[0][0], 0);
    EXPECT_EQ(corner[0][1], 0);
    EXPECT_LT(corner[1][0], 0);
    EXPECT_GT(corner[1][1], 0);
    EXPECT_EQ(corner[2][0], -corner[0][0]);
    EXPECT_EQ(corner[2][1], corner[1][1]);
    EXPECT_EQ(corner[3][1], 0);
    // The generator is left where the patch's last cell (k = 63, one instance: two values)
    // ended, seeded by k + (y + N x) * 1013.
    uint32_t s[4] = {63u + (0 + 2 * 1) * 1013u, 0, 0, 0};
    for (int i = 1; i < 4; ++i)
        s[i] = s[i - 1] * 1812433253u + 1u;
    for (int step = 0; step < 2; ++step)
    {
        const uint32_t t = s[0] ^ (s[0] << 11);
        s[0] = s[1], s[1] = s[2], s[2] = s[3];
        s[3] = s[3] ^ (s[3] >> 19) ^ t ^ (t >> 8);
    }
    EXPECT_EQ(std::vector<uint32_t>(d.GetRandomState(), d.GetRandomState() + 4), std::vector<uint32_t>(s, s + 4));
    // Nothing of another render mode, nothing outside the grid.
    EXPECT_EQ(d.CreatePatchMesh(0, 0, size, 1, 1.0f), nullptr);
    EXPECT_EQ(d.CreatePatchMesh(5, 0, size, 0, 1.0f), nullptr);
}

TEST_F(DetailDatabaseTest, UnusablePrototypesAddNothing)
{
    TerrainData* data = MakeTerrainData(0, Vector3f(1, 1, 1), Flat);
    DetailDatabase& d = Grass(data, false);
    d.GetDetailPrototypes()[0].usePrototypeMesh = 0;
    d.RefreshPrototypes();
    if (d.GetAtlasTexture())
        m_Created.push_back(d.GetAtlasTexture()->GetInstanceID());
    EXPECT_TRUE(d.GetDetailPrototypes()[0].vertices.empty());
    EXPECT_EQ(d.CreatePatchMesh(0, 0, Vector3f(16, 1, 16), 0, 1.0f), nullptr);
    // A mesh prototype without a prototype object is emptied too.
    d.GetDetailPrototypes()[0].usePrototypeMesh = 1;
    d.RefreshPrototypes();
    EXPECT_TRUE(d.GetDetailPrototypes()[0].vertices.empty());
    EXPECT_FALSE(d.IsPatchEmpty(0, 0));
    EXPECT_TRUE(d.IsPatchEmpty(9, 9));
}

// Counts that would pass 65000 vertices are cut with one warning per layer and build; the mesh
// holds exactly what was placed, also when the density thins the cells after the cut.
TEST_F(DetailDatabaseTest, AnOverfullPatchIsCutBelowTheVertexLimit)
{
    TerrainData* data = MakeTerrainData(0, Vector3f(1, 1, 1), Flat);
    DetailDatabase& d = Grass(data);
    ASSERT_TRUE(d.SetPatchGrid(1, 16));
    d.GetPatches()[0].layerIndices.push_back(0);
    d.GetPatches()[0].numberOfObjects.resize_initialized(256, 255);
    d.RefreshPrototypes();
    m_Created.push_back(d.GetAtlasTexture()->GetInstanceID());
    const std::string warning = "exceeding the limit (65k)";
    struct Case
    {
        float density;
        size_t exactVertices; // 0: at most the limit, however many
    };
    for (const Case c : {Case{1.0f, 65000}, Case{0.5f, 0}})
    {
        ClearLog();
        Mesh* mesh = d.CreatePatchMesh(0, 0, Vector3f(16, 1, 16), 0, c.density);
        Drop(mesh);
        ASSERT_NE(mesh, nullptr) << c.density;
        EXPECT_TRUE(LogContains(warning)) << c.density;
        EXPECT_EQ(LogCount(), 1) << c.density;
        const size_t vertices = mesh->GetVertexCount();
        if (c.exactVertices != 0)
            EXPECT_EQ(vertices, c.exactVertices);
        else
        {
            EXPECT_LE(vertices, 65000u);
            EXPECT_GT(vertices, 60000u) << "the cut leaves the patch nearly full";
        }
        // Six indices per quad placed, each naming a vertex written.
        dynamic_array<uint32_t> indices(kMemTempAlloc);
        mesh->GetTriangles(indices);
        EXPECT_EQ(indices.size(), vertices / 4 * 6) << c.density;
        EXPECT_EQ(vertices % 4, 0u);
        uint32_t largest = 0;
        for (uint32_t i : indices)
            largest = std::max(largest, i);
        EXPECT_EQ(largest + 1, vertices) << c.density;
    }
}
