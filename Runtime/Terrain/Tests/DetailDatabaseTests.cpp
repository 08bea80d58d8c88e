// Detail layers: billboard geometry moved into the packed atlas, patch meshes thinned by the
// ordered dither, placement that depends on the patch and not on the run, and layers whose
// prototype is unusable left out.
#include "Runtime/Meshes/Mesh.h"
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
