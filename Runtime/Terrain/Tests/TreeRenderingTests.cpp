// Terrain trees: prototype set-up from prefabs, the imposter atlas layout, the cull tree's
// leaves and billboard meshes, and the tree renderer's split into mesh trees and billboards with
// its cross-fade and shader properties.
#include <cmath>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshComponents.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainTreeRenderer.h"
#include "Runtime/Terrain/Tests/TerrainTestSupport.h"
#include "Runtime/Terrain/TreeCullTree.h"
#include "Runtime/Terrain/TreeImposter.h"
#include "Runtime/Terrain/TreeInstanceRenderer.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"

namespace
{
int Flat(int, int) { return 0; }

Shaders::Vector4f VectorOf(const Shaders::ShaderPropertySheet& sheet, const char* name)
{
    const int pos = sheet.FindPosition(Shaders::kShaderPropVector, ShaderPropertyID(name));
    return pos >= 0 ? sheet.GetVectorAt(pos) : Shaders::Vector4f{-99, -99, -99, -99};
}
} // namespace

class TreeRenderingTest : public TerrainTest
{
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        GetGraphicsCapabilities()->supportsRenderTextureFormat[0] = true; // billboards need the imposter's atlas
    }
    // A tree 4 high (bounds centre (0, 2, 0), extent (1, 2, 1)) with one material.
    GameObject* MakeTreePrefab(bool withMaterial = true)
    {
        auto* mesh = Make<Mesh>();
        const Vector3f v[4] = {Vector3f(-1, 0, -1), Vector3f(1, 0, 1), Vector3f(-1, 4, 1), Vector3f(1, 4, -1)};
        const uint16_t tri[6] = {0, 1, 2, 2, 1, 3};
        mesh->SetVertices(v, 4);
        mesh->SetIndices16(tri, 6, 0, kPrimitiveTriangles);
        mesh->RecalculateBounds();
        GameObject* go = MakeGameObject("Pine");
        auto* filter = Make<MeshFilter>();
        go->AttachComponent(*filter);
        filter->SetMesh(mesh);
        auto* renderer = Make<MeshRenderer>();
        go->AttachComponent(*renderer);
        if (withMaterial)
        {
            renderer->SetMaterialCount(1);
            renderer->SetMaterial(Make<Material>()->GetInstanceID(), 0);
        }
        return go;
    }
    // A 32 x 32 terrain (levels 1, scale 1) with trees at the given normalised (x, z).
    TerrainData* MakeForest(GameObject* prefab, const std::vector<Vector3f>& places, float scale = 1)
    {
        TerrainData* data = MakeTerrainData(1, Vector3f(1, 10, 1), &Flat);
        TreePrototype p;
        p.prefab = PPtr<GameObject>(prefab->GetInstanceID());
        data->GetTreeDatabase().GetPrototypes().push_back(p);
        for (const Vector3f& at : places)
        {
            TreeInstance t;
            t.position = at;
            t.widthScale = t.heightScale = scale;
            t.color = Color32(255, 255, 255, 255);
            t.lightmapColor = Color32(255, 255, 255, 255);
            data->GetTreeDatabase().GetInstances().push_back(t);
        }
        data->GetTreeDatabase().RebuildPrototypeData();
        return data;
    }
};

TEST_F(TreeRenderingTest, PrototypeDataComesFromThePrefabOrIsReported)
{
    TerrainData* data = MakeForest(MakeTreePrefab(), {Vector3f(0.5f, 0, 0.5f)});
    const TreePrototypeData& q = data->GetTreeDatabase().GetPrototypeData()[0];
    EXPECT_EQ(q.kind, 1);
    EXPECT_FLOAT_EQ(q.treeHeight, 4);
    EXPECT_FLOAT_EQ(q.treeTop, 4);
    EXPECT_FLOAT_EQ(q.billboardWidth, 1.9f);
    EXPECT_FLOAT_EQ(q.billboardAspect, 1.9f / 4);
    ASSERT_EQ(q.treeMaterials.size(), 1u);
    EXPECT_NE(q.treeMaterials[0], nullptr);
    EXPECT_EQ(q.treeMaterials[0]->GetHideFlags(), 61);
    // A shader without a billboard shader still gives a usable tree.
    EXPECT_TRUE(LogContains("The tree Pine must use the Nature/Soft Occlusion shader"));
    data->GetTreeDatabase().DestroyPrototypeMaterials();

    TerrainData* bare = MakeForest(MakeTreePrefab(false), {Vector3f(0.5f, 0, 0.5f)});
    EXPECT_EQ(bare->GetTreeDatabase().GetPrototypeData()[0].kind, 0);
    EXPECT_TRUE(LogContains("The tree Pine couldn't be instanced because it has no material."));
}

TEST_F(TreeRenderingTest, ImposterAtlasWidthRoundsToTheNearerPowerOfTwo)
{
    const float three[3] = {0.5f, 1, 2};
    ImposterRect rects[30];
    EXPECT_EQ(TreeImposter::LayOut(three, 3, rects), 512);
    EXPECT_NEAR(rects[0].width, 128.0 / 643 - 2.0 / 512, 1e-6);
    EXPECT_NEAR(rects[1].x, 128.0 / 643 + 1.0 / 512, 1e-6);
    EXPECT_NEAR(rects[2].width, 256.0 / 643 - 2.0 / 512, 1e-6);
    std::vector<float> thirty(30, 1.0f);
    EXPECT_EQ(TreeImposter::LayOut(thirty.data(), 30, rects), 2048);
}

TEST_F(TreeRenderingTest, CullTreeSplitsIntoLeavesButNotTreesOnOneSpot)
{
    GameObject* prefab = MakeTreePrefab();
    TerrainData* spot = MakeForest(prefab, std::vector<Vector3f>(501, Vector3f(0.5f, 0, 0.5f)));
    TreeCullNode* root = TreeCullTree::Build(spot->GetTreeDatabase(), Vector3f(0, 0, 0), Vector3f(32, 10, 32), 500);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->left, nullptr);
    EXPECT_EQ(root->instances.size(), 501u);
    delete root;
    spot->GetTreeDatabase().DestroyPrototypeMaterials();

    std::vector<Vector3f> row;
    for (int i = 0; i < 1000; ++i)
        row.push_back(Vector3f((i + 0.5f) / 1000, 0, 0.5f));
    TerrainData* line = MakeForest(prefab, row);
    root = TreeCullTree::Build(line->GetTreeDatabase(), Vector3f(0, 0, 0), Vector3f(32, 10, 32), 500);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->left, nullptr);
    EXPECT_EQ(root->planeNormal.x, 1);
    // Left holds the positive side of the plane through the middle.
    EXPECT_EQ(root->left->instances.size(), 500u);
    EXPECT_EQ(root->left->instances[0], 500);
    EXPECT_EQ(root->right->instances.size(), 500u);
    // A leaf's box covers its trees' boxes (bounds extent 1 across, 4 high).
    EXPECT_NEAR(root->right->boundsMin.x, 0.016f - 1, 1e-3);
    EXPECT_NEAR(root->right->boundsMax.y, 4, 1e-4);
    delete root;
    line->GetTreeDatabase().DestroyPrototypeMaterials();
}

TEST_F(TreeRenderingTest, FarLeavesBecomeBillboardMeshesSortedForTheCameraSide)
{
    std::vector<Vector3f> places;
    for (int i = 0; i < 4; ++i)
        places.push_back(Vector3f(0.25f + 0.1f * i, 0, 0.5f));
    TerrainData* data = MakeForest(MakeTreePrefab(), places);
    TerrainTreeRenderer renderer(data->GetTreeDatabase(), Vector3f(0, 0, 0));
    ASSERT_NE(renderer.GetCullTree(), nullptr);
    // Camera far off on +x: every tree is in billboard range, the one leaf is drawn whole.
    renderer.RenderFromView(Vector3f(200, 5, 16), Vector3f(-1, 0, 0), nullptr, 0, nullptr, 0, 0, 1000, 50, 5, nullptr);
    ASSERT_EQ(renderer.GetVisibleLeaves().size(), 1u);
    TreeCullNode* leaf = renderer.GetVisibleLeaves()[0];
    EXPECT_EQ(leaf->sortIndex, 5);
    Mesh* mesh = FindObjectOfType<Mesh>(leaf->mesh);
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->GetName(), "tree billboard");
    EXPECT_EQ(mesh->GetVertexCount(), 16u);
    EXPECT_TRUE(renderer.GetMeshTrees().empty());
    // From +x the farthest tree (smallest x) is drawn first.
    dynamic_array<uint32_t> indices(kMemTempAlloc);
    mesh->GetIndices(indices, 0);
    ASSERT_EQ(indices.size(), 24u);
    EXPECT_EQ(indices[0], 0u);
    EXPECT_EQ(indices[6], 4u);
    const InstanceID id = leaf->mesh;

    // Moving to the other side only re-sorts; the vertices stay.
    renderer.RenderFromView(Vector3f(-200, 5, 16), Vector3f(1, 0, 0), nullptr, 0, nullptr, 0, 0, 1000, 50, 5, nullptr);
    ASSERT_EQ(renderer.GetVisibleLeaves().size(), 1u);
    EXPECT_EQ(leaf->mesh, id);
    EXPECT_EQ(leaf->sortIndex, 3);
    mesh->GetIndices(indices, 0);
    EXPECT_EQ(indices[0], 12u);

    // Near: every tree is a mesh tree and the leaf mesh goes at the end of the frame.
    renderer.RenderFromView(Vector3f(12, 5, 16), Vector3f(1, 0, 0), nullptr, 0, nullptr, 0, 0, 1000, 50, 5, nullptr);
    EXPECT_TRUE(renderer.GetVisibleLeaves().empty());
    EXPECT_EQ(FindObjectOfType<Mesh>(id), nullptr);
    EXPECT_EQ(renderer.GetMeshTrees().size(), 4u);
}

TEST_F(TreeRenderingTest, MeshTreesFadeTowardsTheBillboardDistance)
{
    // Trees at horizontal distances 10, 20, 22.5 and 40 from the camera at x = 0.
    const float xs[4] = {10, 20, 22.5f, 40};
    std::vector<Vector3f> places;
    for (float x : xs)
        places.push_back(Vector3f(x / 32, 0, 0.5f)); // 40 lies past the 32-unit terrain: only distances matter
    TerrainData* forest = MakeForest(MakeTreePrefab(), places);
    forest->GetTreeDatabase().GetInstances()[1].widthScale = 0;
    TerrainTreeRenderer renderer(forest->GetTreeDatabase(), Vector3f(0, 0, 0));
    // B' = 20, fade 5, N = 25: 10 fades not at all, 22.5 is half faded, 40 is a billboard.
    renderer.RenderFromView(Vector3f(0, 2, 16), Vector3f(1, 0, 0), nullptr, 0, nullptr, 0, 0, 100, 20, 5, nullptr);
    const auto& meshTrees = renderer.GetMeshTrees();
    ASSERT_EQ(meshTrees.size(), 3u);
    EXPECT_EQ(meshTrees[0], 0);
    EXPECT_EQ(meshTrees[2], 2);
    // The zero-width tree's node is disabled: culling never draws it.
    ASSERT_NE(renderer.GetInstanceNode(1), nullptr);
    EXPECT_TRUE(renderer.GetInstanceNode(1)->disabled);
    EXPECT_FALSE(renderer.GetInstanceNode(0)->disabled);
    EXPECT_FLOAT_EQ(renderer.GetLastFade(0), 1);
    EXPECT_NEAR(renderer.GetLastFade(2), 0.5f, 1e-5);
    const Shaders::ShaderPropertySheet* props = renderer.GetTreeProperties(2);
    ASSERT_NE(props, nullptr);
    EXPECT_NEAR(VectorOf(*props, "_SquashAmount").x, 0.5f + 0.5f * 0.04f, 1e-5);
    EXPECT_FLOAT_EQ(VectorOf(*props, "_TreeInstanceScale").y, 1);

    // A billboard distance past the tree distance leaves only unfaded mesh trees.
    renderer.RenderFromView(Vector3f(0, 2, 16), Vector3f(1, 0, 0), nullptr, 0, nullptr, 0, 0, 30, 50, 5, nullptr);
    EXPECT_EQ(renderer.GetMeshTrees().size(), 3u);
    EXPECT_FLOAT_EQ(renderer.GetLastFade(2), 1);
    EXPECT_TRUE(renderer.GetBillboards().empty());
    forest->GetTreeDatabase().DestroyPrototypeMaterials();
}

TEST_F(TreeRenderingTest, WithoutRenderTexturesTreesPastTheBillboardDistanceAreNotDrawn)
{
    GetGraphicsCapabilities()->supportsRenderTextureFormat[0] = false;
    TerrainData* data = MakeForest(MakeTreePrefab(), {Vector3f(0.25f, 0, 0.5f), Vector3f(0.75f, 0, 0.5f)});
    TerrainTreeRenderer renderer(data->GetTreeDatabase(), Vector3f(0, 0, 0));
    ASSERT_FALSE(renderer.GetImposter()->IsSupported());
    // Trees at 8 and 24 from the camera; the billboard distance 16 bounds everything.
    renderer.RenderFromView(Vector3f(0, 2, 16), Vector3f(1, 0, 0), nullptr, 0, nullptr, 0, 0, 100, 16, 5, nullptr);
    ASSERT_EQ(renderer.GetMeshTrees().size(), 1u);
    EXPECT_EQ(renderer.GetMeshTrees()[0], 0);
    EXPECT_TRUE(renderer.GetBillboards().empty());
    EXPECT_TRUE(renderer.GetVisibleLeaves().empty());
    data->GetTreeDatabase().DestroyPrototypeMaterials();
}

TEST_F(TreeRenderingTest, LightsBeyondThoseGivenAreBlack)
{
    TerrainData* data = MakeForest(MakeTreePrefab(), {Vector3f(0.5f, 0, 0.5f)});
    TerrainTreeRenderer renderer(data->GetTreeDatabase(), Vector3f(0, 0, 0));
    TreeLight lights[3];
    for (int i = 0; i < 3; ++i)
        lights[i] = TreeLight{Vector3f(0, -1, 0), ColorRGBAf(1, 0.5f, 0.25f, 1)};
    renderer.RenderFromView(Vector3f(0, 2, 16), Vector3f(1, 0, 0), nullptr, 0, lights, 3, 0, 100, 20, 5, nullptr);
    const Shaders::ShaderPropertySheet& globals = Shaders::GetDefaultPassContext().properties;
    EXPECT_FLOAT_EQ(VectorOf(globals, "_TerrainTreeLightDirections2").y, 1);
    EXPECT_FLOAT_EQ(VectorOf(globals, "_TerrainTreeLightColors1").y, 0.5f);
    const Shaders::Vector4f off = VectorOf(globals, "_TerrainTreeLightColors3");
    EXPECT_EQ(off.x + off.y + off.z + off.w, 0);
    data->GetTreeDatabase().DestroyPrototypeMaterials();
}

TEST_F(TreeRenderingTest, ImposterAngleFactorsFollowThePitch)
{
    TerrainData* data = MakeForest(MakeTreePrefab(), {Vector3f(0.5f, 0, 0.5f)});
    TreeImposter imposter(data->GetTreeDatabase());
    ASSERT_TRUE(imposter.IsSupported());
    GameObject* eye = MakeGameObject("Eye", Camera::kClassID);
    auto* camera = static_cast<Camera*>(eye->GetComponentDerivedFrom(Camera::kClassID));
    ASSERT_NE(camera, nullptr);
    Transform& t = *eye->GetTransformPtr();

    const struct
    {
        float pitch, offset, fade, squash;
    } angles[] = {{90, 1, 1, 1}, {30, 1 - std::cos(30 * 0.017453292f), 0, 0.1f}, {65, 1 - std::cos(65 * 0.017453292f), 0.5f, 0.5f}};
    for (const auto& a : angles)
    {
        t.SetRotation(EulerToQuaternion(Vector3f(a.pitch * 0.017453292f, 0, 0)));
        imposter.UpdateForCamera(*camera);
        float offset = 0, squash = 0;
        EXPECT_NEAR(imposter.GetAngleFactors(offset, squash), a.fade, 1e-4) << a.pitch;
        EXPECT_NEAR(offset, a.offset, 1e-3) << a.pitch; // the pitch read back from the rotation
        EXPECT_NEAR(squash, a.squash, 1e-4) << a.pitch;
    }
    data->GetTreeDatabase().DestroyPrototypeMaterials();
}

// The atlas is drawn again only when the camera turns by 0.1 degree or more: into the moving
// texture while it turns, once more into the mip-mapped settled texture after 16 still updates.
TEST_F(TreeRenderingTest, ImposterRendersWhileTurningAndOnceMoreWhenSettled)
{
    GetGraphicsCapabilities()->supportsRenderTextures = true; // the atlases are made on the device
    GetGraphicsCapabilities()->hasRenderTextureMipMaps = true;
    TerrainData* data = MakeForest(MakeTreePrefab(), {Vector3f(0.5f, 0, 0.5f)});
    TreeImposter imposter(data->GetTreeDatabase());
    ASSERT_TRUE(imposter.IsSupported());
    RenderTexture* settled = imposter.GetCurrentTexture();
    ASSERT_NE(settled, nullptr);
    EXPECT_STREQ(settled->GetName(), "Tree Imposter Texture");
    EXPECT_EQ(settled->GetHideFlags(), 61);
    EXPECT_TRUE(settled->GetMipMap());
    EXPECT_FLOAT_EQ(settled->GetSettings().m_MipBias, -1);
    EXPECT_FALSE(settled->GetSRGB());
    GameObject* eye = MakeGameObject("Eye", Camera::kClassID);
    auto* camera = static_cast<Camera*>(eye->GetComponentDerivedFrom(Camera::kClassID));
    ASSERT_NE(camera, nullptr);
    Transform& t = *eye->GetTransformPtr();
    const float degree = 0.017453292f;
    size_t renders = 0;
    // One update at (pitch, yaw) in degrees: whether the texture changed, and whether it drew.
    auto update = [&](float pitch, float yaw, bool changed, bool drew, const char* what) {
        t.SetRotation(EulerToQuaternion(Vector3f(pitch * degree, yaw * degree, 0)));
        EXPECT_EQ(imposter.UpdateForCamera(*camera), changed) << what;
        EXPECT_EQ(m_Device.clears.size() > renders, drew) << what; // every rendering clears the atlas first
        renders = m_Device.clears.size();
    };

    update(10, 20, false, true, "the first update draws into the settled texture");
    EXPECT_TRUE(settled->IsCreated());
    update(10, 20, false, false, "a still camera draws nothing");
    update(10, 20.05f, false, false, "a turn below 0.1 degree draws nothing");
    update(10, 21, true, true, "the first turn switches to the moving texture");
    RenderTexture* moving = imposter.GetCurrentTexture();
    ASSERT_NE(moving, settled);
    EXPECT_FALSE(moving->GetMipMap());
    update(11, 21, false, true, "every turning update draws");
    for (int i = 0; i < 16; ++i)
        update(11, 21, false, false, "still");
    EXPECT_EQ(imposter.GetCurrentTexture(), moving);
    update(11, 21, true, true, "the 17th still update draws into the settled texture");
    EXPECT_EQ(imposter.GetCurrentTexture(), settled);
    for (int i = 0; i < 20; ++i)
        update(11, 21, false, false, "settled");
    // Across the half turn the yaw reads as -179.97 after 179.97: a turn of 0.06 degree.
    update(11, 179.97f, true, true, "turned");
    update(11, 180.03f, false, false, "a small turn across the half turn draws nothing");
    data->GetTreeDatabase().DestroyPrototypeMaterials();
}

TEST_F(TreeRenderingTest, MeshTreesKeepOneRendererEachUntilTheTreesChange)
{
    GameObject* prefab = MakeTreePrefab();
    TerrainData* forest = MakeForest(prefab, {Vector3f(0.25f, 0, 0.5f), Vector3f(0.75f, 0.5f, 0.5f)}, 2);
    TerrainTreeRenderer renderer(forest->GetTreeDatabase(), Vector3f(10, 0, 0));
    ASSERT_EQ(renderer.GetInstanceRendererCount(), 2u);
    TreeIntermediateRenderer* second = renderer.GetInstanceRenderer(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetInstance(), 1);
    EXPECT_EQ(second->GetKind(), int(TreeIntermediateRenderer::kLegacyTree));
    // At (0.75 x 32 + 10, 0.5 x 10, 16); the box (centre (0, 2, 0), extent (1, 2, 1)) scaled by 2.
    const AABB world = second->GetWorldAABB();
    EXPECT_EQ(world.m_Center, Vector3f(34, 9, 16));
    EXPECT_EQ(world.m_Extent, Vector3f(2, 4, 2));
    const TreePrototypeData& q = forest->GetTreeDatabase().GetPrototypeData()[0];
    ASSERT_EQ(second->GetMaterialCount(), 1);
    EXPECT_EQ(second->GetMaterialID(0), q.treeMaterials[0]->GetInstanceID());
    EXPECT_EQ(second->GetMaterialID(1), 0);

    // Both trees are near: their nodes go to the camera's list with the layer of the render.
    renderer.RenderFromView(Vector3f(26, 2, 16), Vector3f(1, 0, 0), nullptr, 0, nullptr, 0, 5, 100, 50, 5, nullptr);
    dynamic_array<RendererSceneNode> nodes(kMemTempAlloc);
    dynamic_array<AABB> boxes(kMemTempAlloc);
    renderer.AppendSceneNodes(nodes, boxes);
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(nodes[1].renderer, second);
    EXPECT_EQ(nodes[1].layer, 5);
    EXPECT_EQ(second->GetLayer(), 5);
    EXPECT_EQ(boxes[1].m_Center, world.m_Center);
    EXPECT_NE(second->GetCustomProperties(), nullptr);
    EXPECT_EQ(second->GetCastShadows(), 1);
    // Drawn by a render loop, a pass that names its channels gets exactly those (a colour the
    // tree mesh lacks from the device's default stream).
    GetGraphicsCapabilities()->defaultableVertexChannels = 1u << kShaderChannelColor;
    ChannelAssignment pass;
    pass.Bind(0, kShaderChannelVertex);
    pass.Bind(1, kShaderChannelColor);
    RendererDrawContext context;
    context.device = &m_Device;
    context.channels = &pass;
    second->DrawSubMesh(0, context);
    ASSERT_FALSE(m_Device.draws.empty());
    EXPECT_EQ(m_Device.draws.back().channelMask, pass.sourceMask);
    // Another frame keeps the same renderers.
    renderer.RenderFromView(Vector3f(26, 2, 16), Vector3f(1, 0, 0), nullptr, 0, nullptr, 0, 5, 100, 50, 5, nullptr);
    EXPECT_EQ(renderer.GetInstanceRenderer(1), second);

    // A third tree: the rebuild on the next render gives it a renderer too.
    TreeInstance extra = forest->GetTreeDatabase().GetInstances()[0];
    extra.position = Vector3f(0.5f, 0, 0.5f);
    forest->GetTreeDatabase().GetInstances().push_back(extra);
    renderer.RequestRebuild();
    EXPECT_TRUE(renderer.GetMeshTrees().empty());
    renderer.RenderFromView(Vector3f(26, 2, 16), Vector3f(1, 0, 0), nullptr, 0, nullptr, 0, 5, 100, 50, 5, nullptr);
    EXPECT_EQ(renderer.GetInstanceRendererCount(), 3u);
    EXPECT_EQ(renderer.GetMeshTrees().size(), 3u);

    // The prototype's mesh goes: the renderers draw nothing and cannot be drawn together; after a
    // rebuild the trees have no renderer and are never mesh trees.
    Mesh* mesh = FindObjectOfType<Mesh>(q.mesh);
    ASSERT_NE(mesh, nullptr);
    DestroyObjectImmediate(mesh);
    TreeIntermediateRenderer* first = renderer.GetInstanceRenderer(0);
    EXPECT_EQ(first->GetMesh(), nullptr);
    EXPECT_FALSE(first->CanDrawMultiple());
    renderer.RequestRebuild();
    renderer.RenderFromView(Vector3f(26, 2, 16), Vector3f(1, 0, 0), nullptr, 0, nullptr, 0, 5, 100, 50, 5, nullptr);
    EXPECT_EQ(renderer.GetInstanceRendererCount(), 0u);
    EXPECT_EQ(renderer.GetInstanceRenderer(0), nullptr);
    EXPECT_TRUE(renderer.GetMeshTrees().empty());
    forest->GetTreeDatabase().DestroyPrototypeMaterials();
}

TEST_F(TreeRenderingTest, PrototypeBoundsTakeThePrefabScaleUnlessTheDataIgnoresIt)
{
    // The tree is 4 high with extent (1, 2, 1); its prefab stands scaled (2, 3, 2).
    GameObject* prefab = MakeTreePrefab();
    prefab->GetTransformPtr()->SetLocalScale(Vector3f(2, 3, 2));
    const struct
    {
        bool ignore;
        Vector3f extent;
    } cases[] = {{false, Vector3f(2, 6, 2)}, {true, Vector3f(1, 2, 1)}};
    for (const auto& c : cases)
    {
        TerrainData* data = MakeTerrainData(0, Vector3f(1, 1, 1), &Flat);
        TreePrototype p;
        p.prefab = PPtr<GameObject>(prefab->GetInstanceID());
        data->GetTreeDatabase().GetPrototypes().push_back(p);
        data->GetTreeDatabase().SetIgnorePrefabScale(c.ignore);
        data->GetTreeDatabase().RebuildPrototypeData();
        const TreePrototypeData& q = data->GetTreeDatabase().GetPrototypeData()[0];
        EXPECT_EQ(q.kind, 1);
        EXPECT_EQ(q.boundsExtent, c.extent) << c.ignore;
        EXPECT_EQ(q.boundsCenter.y, c.extent.y) << c.ignore;
        // The billboard's shape stays that of the unscaled mesh.
        EXPECT_FLOAT_EQ(q.treeHeight, 4) << c.ignore;
        EXPECT_FLOAT_EQ(q.billboardWidth, 1.9f) << c.ignore;
        data->GetTreeDatabase().DestroyPrototypeMaterials();
    }
}

TEST_F(TreeRenderingTest, PrototypesThatCannotBeTreesAreReportedAndUnusable)
{
    GameObject* noMesh = MakeGameObject("Stump");
    noMesh->AttachComponent(*Make<MeshRenderer>());
    GameObject* lostMaterial = MakeTreePrefab();
    lostMaterial->SetName("Birch");
    static_cast<Renderer*>(lostMaterial->GetComponentDerivedFrom(Renderer::kClassID))->SetMaterial(987654321, 0);
    const struct
    {
        InstanceID prefab;
        const char* report;
    } cases[] = {
        {0, "A tree couldn't be loaded because the prefab is missing."},
        {noMesh->GetInstanceID(), "The tree Stump couldn't be instanced because the prefab contains no valid mesh renderer."},
        {lostMaterial->GetInstanceID(), "The tree Birch couldn't be instanced because one of the materials is missing."},
    };
    for (const auto& c : cases)
    {
        TerrainData* data = MakeTerrainData(0, Vector3f(1, 1, 1), &Flat);
        TreePrototype p;
        p.prefab = PPtr<GameObject>(c.prefab);
        data->GetTreeDatabase().GetPrototypes().push_back(p);
        ClearLog();
        data->GetTreeDatabase().RebuildPrototypeData();
        ASSERT_EQ(data->GetTreeDatabase().GetPrototypeData().size(), 1u);
        EXPECT_EQ(data->GetTreeDatabase().GetPrototypeData()[0].kind, 0) << c.report;
        EXPECT_TRUE(LogContains(c.report)) << c.report;
        EXPECT_EQ(data->GetTreeDatabase().GetPrototypeData()[0].treeMaterials.size(), 0u) << c.report;
    }
}

TEST_F(TreeRenderingTest, BillboardVerticesHoldTheCornersTheAtlasRectAndTheTint)
{
    // Tree 4 high (top 4), billboard width 1.9, drawn twice its size at (16, 1, 8).
    TerrainData* data = MakeForest(MakeTreePrefab(), {Vector3f(0.5f, 0.1f, 0.25f)}, 2);
    TreeInstance& tree = data->GetTreeDatabase().GetInstances()[0];
    tree.color = Color32(255, 128, 0, 255);
    tree.lightmapColor = Color32(255, 255, 255, 128);
    TreeImposter imposter(data->GetTreeDatabase());
    const ImposterRect rect = imposter.GetRect(0);
    ASSERT_GT(rect.width, 0);
    TreeCullContext context;
    context.database = &data->GetTreeDatabase();
    context.terrainSize = Vector3f(32, 10, 32);
    context.imposter = &imposter;
    for (bool linear : {false, true})
    {
        context.linearColor = linear;
        auto* mesh = Make<Mesh>();
        const int32_t list[1] = {0};
        TreeBillboards::BuildMesh(context, *mesh, list, 1, true);
        ASSERT_EQ(mesh->GetVertexCount(), 4u);
        Vector3f positions[4];
        mesh->GetVertices(positions);
        float uv0[8], uv1[8];
        ASSERT_TRUE(mesh->GetUVs(0, uv0, 2));
        ASSERT_TRUE(mesh->GetUVs(1, uv1, 2));
        // u, s, x offset, y offset per corner; M = max(4, 1.9) = 4 and the tree top is its height.
        const float expected[4][4] = {{rect.x, -4, -1.9f, 0}, {rect.x + rect.width, -4, 1.9f, 0}, {rect.x, 4, -1.9f, 8},
                                      {rect.x + rect.width, 4, 1.9f, 8}};
        for (int v = 0; v < 4; ++v)
        {
            EXPECT_EQ(positions[v], Vector3f(16, 1, 8)) << v;
            EXPECT_FLOAT_EQ(uv0[2 * v], expected[v][0]) << v;
            EXPECT_FLOAT_EQ(uv0[2 * v + 1], expected[v][1]) << v;
            EXPECT_FLOAT_EQ(uv1[2 * v], expected[v][2]) << v;
            EXPECT_NEAR(uv1[2 * v + 1], expected[v][3], 1e-5) << v;
        }
        // Colour times light colour; in linear space r, g and b leave sRGB (0.502 -> 0.216), a stays.
        uint32_t colours[4];
        ASSERT_TRUE(mesh->GetColors32(colours));
        const uint32_t g = linear ? 55 : 128;
        EXPECT_EQ(colours[3], 255u | g << 8 | 0u << 16 | 128u << 24) << linear;
        dynamic_array<uint32_t> indices(kMemTempAlloc);
        mesh->GetIndices(indices, 0);
        const uint32_t triangles[6] = {0, 1, 2, 2, 1, 3};
        ASSERT_EQ(indices.size(), 6u);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(indices[size_t(i)], triangles[i]);
        // The box the billboard can sweep: half its width around the trunk, its height above.
        EXPECT_NEAR(mesh->GetBounds().m_Center.x, 16, 1e-5);
        EXPECT_NEAR(mesh->GetBounds().m_Center.y, 5, 1e-5);
        EXPECT_NEAR(mesh->GetBounds().m_Center.z, 8, 1e-5);
        EXPECT_NEAR(mesh->GetBounds().m_Extent.x, 1.9f, 1e-5);
        EXPECT_NEAR(mesh->GetBounds().m_Extent.y, 4, 1e-5);
    }
    data->GetTreeDatabase().DestroyPrototypeMaterials();
}

TEST_F(TreeRenderingTest, ATreeAtTheNearDistanceIsABillboardAndALeafOutOfViewGivesUpItsMesh)
{
    // Trees at x = 16 and 15.5 on the terrain's middle line, one leaf.
    TerrainData* data = MakeForest(MakeTreePrefab(), {Vector3f(0.5f, 0, 0.5f), Vector3f(15.5f / 32, 0, 0.5f)});
    TreeCullNode* root = TreeCullTree::Build(data->GetTreeDatabase(), Vector3f(0, 0, 0), Vector3f(32, 10, 32), 500);
    ASSERT_NE(root, nullptr);
    TreeCullContext context;
    context.database = &data->GetTreeDatabase();
    context.terrainSize = Vector3f(32, 10, 32);
    dynamic_array<TreeCullNode*> leaves(kMemTempAlloc);
    dynamic_array<int32_t> billboards(kMemTempAlloc), meshTrees(kMemTempAlloc);
    auto classify = [&](const Vector3f& camera, const Plane* planes, int planeCount, float near2, float far2) {
        billboards.clear();
        meshTrees.clear();
        TreeCullTree::Classify(context, *root, planes, planeCount, camera, near2, far2, leaves, billboards, meshTrees);
    };

    // The camera 10 from the first tree, with the near distance 10: that tree is a billboard.
    classify(Vector3f(6, 2, 16), nullptr, 0, 100, 400);
    EXPECT_TRUE(leaves.empty()) << "the leaf is within the near distance";
    ASSERT_EQ(billboards.size(), 1u);
    EXPECT_EQ(billboards[0], 0);
    ASSERT_EQ(meshTrees.size(), 1u);
    EXPECT_EQ(meshTrees[0], 1);
    EXPECT_FLOAT_EQ(data->GetTreeDatabase().GetInstances()[0].distanceToCamera, 100);

    // From afar the leaf is one billboard mesh; out of view it goes at the end of that frame
    // and is made again when the leaf comes back.
    Plane onlyPastX100;
    onlyPastX100.normal = Vector3f(1, 0, 0);
    onlyPastX100.distance = -100;
    classify(Vector3f(200, 2, 16), nullptr, 0, 100, 1e6f);
    ASSERT_EQ(leaves.size(), 1u);
    TreeCullNode* leaf = leaves[0];
    const InstanceID first = leaf->mesh;
    ASSERT_NE(FindObjectOfType<Mesh>(first), nullptr);
    classify(Vector3f(200, 2, 16), &onlyPastX100, 1, 100, 1e6f);
    EXPECT_TRUE(leaves.empty());
    EXPECT_EQ(FindObjectOfType<Mesh>(first), nullptr);
    EXPECT_EQ(leaf->state, 0);
    classify(Vector3f(200, 2, 16), nullptr, 0, 100, 1e6f);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaf->state, 1);
    Mesh* again = FindObjectOfType<Mesh>(leaf->mesh);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetVertexCount(), 8u);
    const InstanceID second = leaf->mesh;
    EXPECT_NE(second, first);
    delete root; // and with it the leaf's mesh
    EXPECT_EQ(FindObjectOfType<Mesh>(second), nullptr);
    data->GetTreeDatabase().DestroyPrototypeMaterials();
}
