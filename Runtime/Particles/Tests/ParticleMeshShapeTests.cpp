// Mesh shapes: where particles are born on a mesh, and how the triangle table treats what a mesh
// holds.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Graphics/MeshRendering/SkinnedMeshRenderer.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Particles/Tests/ParticleTestSupport.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"

namespace
{
class MeshShapeTest : public ParticleTest
{
protected:
    // Two triangles in the z = 0 plane: a large one (area 3) left of x = 0 and a small one
    // (area 1) right of x = 10. Corner colours: red on the large one, blue on the small one.
    Mesh* MakeTwoTriangles(int topology = kPrimitiveTriangles)
    {
        auto* mesh = static_cast<Mesh*>(Make(Mesh::kClassID));
        const Vector3f p[6] = {{-3, 0, 0}, {0, 0, 0}, {0, 2, 0}, {10, 0, 0}, {12, 0, 0}, {10, 1, 0}};
        const uint32_t red = 0xFF0000FFu, blue = 0xFFFF0000u;
        const uint32_t colors[6] = {red, red, red, blue, blue, blue};
        EXPECT_TRUE(mesh->SetVertices(p, 6));
        EXPECT_TRUE(mesh->SetColors32(colors, 6));
        mesh->SetSubMeshCount(1);
        const uint32_t indices[6] = {0, 1, 2, 3, 4, 5};
        EXPECT_TRUE(mesh->SetIndices32(indices, 6, 0, topology));
        return mesh;
    }

    ParticleSystem* MakeMeshEmitter(Mesh* mesh, int placement)
    {
        ParticleSystem* ps = MakeSystem("MeshEmitter");
        ps->GetInitialModule().maxNumParticles = 100000;
        ps->GetInitialModule().startSpeed.SetScalar(0.0f);
        ShapeModule& shape = ps->GetShapeModule();
        shape.enabled = true;
        shape.type = kShapeMesh;
        shape.mesh = mesh;
        shape.placementMode = placement;
        return ps;
    }
};
} // namespace

TEST_F(MeshShapeTest, EmissionSpreadsOverTrianglesByAreaOrByCorner)
{
    // Placements 1 (edge) and 2 (face) pick a triangle by area: 3 of 4 land on the large one.
    // Placement 0 picks one of the six corners: half on each triangle.
    struct Case
    {
        int placement;
        double largeShare;
    };
    const Case cases[] = {{2, 0.75}, {1, 0.75}, {0, 0.5}};
    const int n = 8000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "placement " << c.placement);
        ParticleSystem* ps = MakeMeshEmitter(MakeTwoTriangles(), c.placement);
        ps->Emit(n);
        const ParticleBuffer& b = ps->GetParticleBuffer();
        ASSERT_EQ(b.Count(), size_t(n));
        int large = 0;
        for (size_t i = 0; i < b.Count(); ++i)
        {
            const Vector3f& p = b.position[i];
            const bool onLarge = p.x <= 1e-4f;
            if (onLarge)
            {
                ++large;
                // Inside the triangle (-3,0) (0,0) (0,2): above y = 0, left of x = 0, below the hypotenuse.
                EXPECT_TRUE(p.y >= -1e-4f && p.x <= 1e-4f && p.y <= (p.x + 3.0f) * 2.0f / 3.0f + 1e-4f) << p.x << ", " << p.y;
            }
            else
                EXPECT_TRUE(p.x >= 10.0f - 1e-4f && p.x <= 12.0f + 1e-4f && p.y >= -1e-4f && p.y <= 1.0f + 1e-4f) << p.x << ", " << p.y;
        }
        // Binomial share: five standard deviations of n draws.
        const double share = double(large) / n;
        const double sigma = std::sqrt(c.largeShare * (1.0 - c.largeShare) / n);
        EXPECT_NEAR(share, c.largeShare, 5.0 * sigma);
        ps->Clear();
    }
}

TEST_F(MeshShapeTest, VertexColoursTintTheParticles)
{
    ParticleSystem* ps = MakeMeshEmitter(MakeTwoTriangles(), 0);
    ps->Emit(200);
    const ParticleBuffer& b = ps->GetParticleBuffer();
    for (size_t i = 0; i < b.Count(); ++i)
        EXPECT_EQ(b.color[i], b.position[i].x < 5.0f ? 0xFF0000FFu : 0xFFFF0000u) << "white start colour times the corner colour";
    ps->Clear();
    ps->GetShapeModule().useMeshColors = false;
    ps->Emit(20);
    for (size_t i = 0; i < b.Count(); ++i)
        EXPECT_EQ(b.color[i], 0xFFFFFFFFu);
    ps->Clear();
}

// A renderer shape takes each sub-mesh's colour from the "_Color" of the renderer's material in
// that slot; a mesh without vertex colours is tinted by it rather than left white.
TEST_F(MeshShapeTest, RendererShapesTintEachSubMeshByItsMaterialColour)
{
    auto* mesh = static_cast<Mesh*>(Make(Mesh::kClassID));
    const Vector3f p[6] = {{-3, 0, 0}, {0, 0, 0}, {0, 2, 0}, {10, 0, 0}, {12, 0, 0}, {10, 1, 0}};
    ASSERT_TRUE(mesh->SetVertices(p, 6));
    mesh->SetSubMeshCount(2);
    const uint32_t left[3] = {0, 1, 2}, right[3] = {3, 4, 5};
    ASSERT_TRUE(mesh->SetIndices32(left, 3, 0, kPrimitiveTriangles));
    ASSERT_TRUE(mesh->SetIndices32(right, 3, 1, kPrimitiveTriangles));

    auto* red = static_cast<Material*>(Make(Material::kClassID));
    red->SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{1, 0, 0, 1});
    auto* blue = static_cast<Material*>(Make(Material::kClassID));
    blue->SetColor(ShaderPropertyID("_Color"), Shaders::Vector4f{0, 0, 2, 0.5f}); // clamped to 1
    auto* renderer = static_cast<MeshRenderer*>(Make(MeshRenderer::kClassID));
    MakeGameObject("Statue")->AttachComponent(*renderer);
    renderer->SetMaterialCount(2);
    renderer->SetMaterial(red->GetInstanceID(), 0);
    renderer->SetMaterial(blue->GetInstanceID(), 1);
    renderer->SetMeshInstanceID(mesh->GetInstanceID());
    ASSERT_EQ(renderer->GetCachedMesh(), mesh);

    ParticleSystem* ps = MakeSystem("StatueEmitter");
    ps->GetInitialModule().maxNumParticles = 1000;
    ps->GetInitialModule().startSpeed.SetScalar(0.0f);
    ShapeModule& shape = ps->GetShapeModule();
    shape.enabled = true;
    shape.type = kShapeMeshRenderer;
    shape.meshRenderer = renderer;
    for (int placement : {0, 2})
    {
        SCOPED_TRACE(testing::Message() << "placement " << placement);
        shape.placementMode = placement;
        ps->Emit(100);
        const ParticleBuffer& b = ps->GetParticleBuffer();
        ASSERT_EQ(b.Count(), 100u);
        for (size_t i = 0; i < b.Count(); ++i)
            EXPECT_EQ(b.color[i], b.position[i].x < 5.0f ? 0xFF0000FFu : 0x80FF0000u) << "white start colour times the material's";
        ps->Clear();
    }

    // Without mesh colours every row is white.
    shape.useMeshColors = false;
    shape.BuildTriangleTable();
    ps->Emit(20);
    for (size_t i = 0; i < ps->GetParticleBuffer().Count(); ++i)
        EXPECT_EQ(ps->GetParticleBuffer().color[i], 0xFFFFFFFFu);
    ps->Clear();

    // The procedural bounds of a mesh shape span the cached box, times the shape scale.
    Vector3f lo(0, 0, 0), hi(0, 0, 0);
    float near = 0.0f, far = 0.0f;
    shape.ComputeBounds(lo, hi, Vector3f(2, 1, 1), near, far);
    EXPECT_NEAR(lo.x, 2.0f * (shape.sampling.boxCentre.x - shape.sampling.boxExtent.x), 1e-4f);
    EXPECT_NEAR(hi.x, 2.0f * (shape.sampling.boxCentre.x + shape.sampling.boxExtent.x), 1e-4f);
    EXPECT_GT(hi.x - lo.x, 20.0f) << "the statue is 15 wide";

    // A stored sub-mesh index past the cached mesh's is kept to its last sub-mesh, which alone emits.
    shape.useMeshMaterialIndex = true;
    shape.meshMaterialIndex = 5;
    shape.Validate();
    EXPECT_EQ(shape.meshMaterialIndex, 1);
    shape.BuildTriangleTable();
    ps->Emit(20);
    for (size_t i = 0; i < ps->GetParticleBuffer().Count(); ++i)
        EXPECT_GE(ps->GetParticleBuffer().position[i].x, 10.0f - 1e-4f);
    ps->Clear();
}

TEST_F(MeshShapeTest, MeshesThatCannotBeSampledLeaveParticlesAtTheEmitter)
{
    // Line lists give no triangle table; a strip counts only its non-degenerate triangles.
    ParticleSystem* lines = MakeMeshEmitter(MakeTwoTriangles(kPrimitiveLines), 2);
    lines->Emit(10);
    EXPECT_TRUE(lines->GetShapeModule().sampling.triangles.empty());
    for (size_t i = 0; i < lines->GetParticleCount(); ++i)
        EXPECT_EQ(lines->GetParticleBuffer().position[i], Vector3f(0, 0, 0));
    lines->Clear();

    auto* strip = static_cast<Mesh*>(Make(Mesh::kClassID));
    const Vector3f p[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    ASSERT_TRUE(strip->SetVertices(p, 4));
    strip->SetSubMeshCount(1);
    const uint32_t indices[5] = {0, 1, 2, 2, 3};
    ASSERT_TRUE(strip->SetIndices32(indices, 5, 0, kPrimitiveTriangleStrip));
    ParticleSystem* ps = MakeMeshEmitter(strip, 2);
    ps->Emit(1);
    EXPECT_EQ(ps->GetShapeModule().sampling.triangles.size(), 1u);
    EXPECT_NEAR(ps->GetShapeModule().sampling.totalArea, 0.5f, 1e-6f);
    ps->Clear();

    // A mesh that changes rebuilds the table through the mesh's message.
    const uint32_t other[3] = {1, 3, 2};
    ASSERT_TRUE(strip->SetIndices32(other, 3, 0, kPrimitiveTriangles));
    strip->NotifyObjectUsers(kOnDidModifyMesh);
    ASSERT_EQ(ps->GetShapeModule().sampling.triangles.size(), 1u);
    EXPECT_EQ(ps->GetShapeModule().sampling.triangles[0].index[1], 3);

    // A triangle list keeps its degenerate triangles as rows (of area 0, found by corner only).
    const uint32_t withDegenerate[6] = {1, 3, 2, 0, 0, 1};
    ASSERT_TRUE(strip->SetIndices32(withDegenerate, 6, 0, kPrimitiveTriangles));
    strip->NotifyObjectUsers(kOnDidModifyMesh);
    ASSERT_EQ(ps->GetShapeModule().sampling.triangles.size(), 2u);
    EXPECT_EQ(ps->GetShapeModule().sampling.triangles[1].area, 0.0f);
    EXPECT_NEAR(ps->GetShapeModule().sampling.totalArea, 0.5f, 1e-6f);
}

// A skinned renderer's mesh is sampled at the pose its bones have when the update starts: a
// triangle bound to a bone that moves is found where the bone took it, and a mesh without bind
// poses is sampled as it is.
TEST_F(MeshShapeTest, SkinnedMeshesAreSampledAtTheCurrentPose)
{
    auto* mesh = static_cast<Mesh*>(Make(Mesh::kClassID));
    const Vector3f p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    ASSERT_TRUE(mesh->SetVertices(p, 3));
    mesh->SetSubMeshCount(1);
    const uint32_t tri[3] = {0, 1, 2};
    ASSERT_TRUE(mesh->SetIndices32(tri, 3, 0, kPrimitiveTriangles));
    SharedMeshData& d = mesh->GetSharedData();
    d.m_Skin.resize_initialized(3);
    for (BoneInfluence& b : d.m_Skin)
        b.weight[0] = 1.0f; // every vertex on bone 0
    d.m_BindPose.resize_initialized(1); // identity

    GameObject* boneObject = MakeGameObject("Bone");
    Transform* bone = boneObject->GetTransformPtr();
    bone->SetPosition(Vector3f(20, 0, 0));
    ParticleSystem* ps = MakeSystem("SkinEmitter");
    ps->GetInitialModule().maxNumParticles = 1000;
    ps->GetInitialModule().startSpeed.SetScalar(0.0f);
    ps->GetSettings().moveWithTransform = true;
    auto* skinned = static_cast<SkinnedMeshRenderer*>(Make(SkinnedMeshRenderer::kClassID));
    skinned->SetDefaultValues();
    MakeGameObject("Body")->AttachComponent(*skinned);
    skinned->SetMesh(mesh);
    skinned->SetBones(&bone, 1);
    ShapeModule& shape = ps->GetShapeModule();
    shape.enabled = true;
    shape.type = kShapeSkinnedMeshRenderer;
    shape.skinnedMeshRenderer = skinned;
    shape.placementMode = 2; // inside triangles
    auto expectAround = [&](float x0, const char* why) {
        ps->Emit(50);
        const ParticleBuffer& b = ps->GetParticleBuffer();
        ASSERT_EQ(b.Count(), 50u) << why;
        for (size_t i = 0; i < b.Count(); ++i)
        {
            EXPECT_GE(b.position[i].x, x0 - 1e-4f) << why;
            EXPECT_LE(b.position[i].x, x0 + 1 + 1e-4f) << why;
            EXPECT_LE(b.position[i].x - x0 + b.position[i].y, 1 + 1e-4f) << why;
        }
        ps->Clear();
    };
    expectAround(20, "the bone carries the triangle to x = 20");
    bone->SetPosition(Vector3f(-5, 0, 0));
    expectAround(-5, "the next emission follows the bone");
    EXPECT_EQ(shape.sampling.skinning, nullptr) << "the pose is held only around an emission";

    d.m_BindPose.clear();
    expectAround(0, "no bind poses: the mesh as it is");

    // The emitter follows the skin's root bone, or the renderer's own transform without one.
    skinned->GetGameObject().GetTransformPtr()->SetPosition(Vector3f(3, 0, 0));
    for (const auto& [root, x] : {std::pair<Transform*, float>{nullptr, 3.0f}, {bone, -5.0f}})
    {
        skinned->SetRootBone(root);
        Matrix4x4f m;
        ps->UpdateEmitterMatrix(m);
        EXPECT_FLOAT_EQ(m.GetPosition().x, x);
    }
}
