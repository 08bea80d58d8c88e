#include "Runtime/Meshes/Tests/MeshTestSupport.h"

#include "Runtime/Meshes/MeshComponents.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Animation/AnimationBindingCache.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Core/Hash/Crc32.h"
#include "Runtime/Meshes/BlendShapeBinding.h"
#include "Runtime/Meshes/MeshPhysics.h"
#include "Runtime/Physics/Cloth.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/Transform.h"

namespace
{
class MeshComponentTest : public MeshTest
{
protected:
    template<class T> T* Add(GameObject* go)
    {
        auto* c = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        c->SetDefaultValues();
        m_Components.push_back(c->GetInstanceID());
        go->AttachComponent(*c);
        return c;
    }
    GameObject* MakeGameObject()
    {
        auto* go = static_cast<GameObject*>(ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_GameObjects.push_back(go->GetInstanceID());
        auto* t = static_cast<Transform*>(ClassRegistry::CreateObject(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Components.push_back(t->GetInstanceID());
        go->AddComponentInternal(*t);
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        return go;
    }
    void TearDown() override
    {
        for (std::vector<int>* list : {&m_Components, &m_GameObjects})
            for (size_t i = list->size(); i-- > 0;)
                if (Object* o = Object::FindLiveObjectLocked((*list)[i]))
                {
                    if (o->GetDynamicClassID() != Transform::kClassID)
                        o->CleanupBeforeDelete();
                    Object::DestroyAndFree(o);
                }
        MeshTest::TearDown();
    }
    std::vector<int> m_Components, m_GameObjects;
};
} // namespace

TEST_F(MeshTest, SubsetBoundsUniteTheNamedSubMeshesAndClampIndices)
{
    Mesh* mesh = MakeMesh();
    std::vector<Vector3f> p;
    for (int i = 0; i < 6; ++i)
        p.push_back(Vector3f(float(i * 10), 0, 0));
    ASSERT_TRUE(mesh->SetVertices(p.data(), 6));
    mesh->SetSubMeshCount(3);
    const uint32_t s0[2] = {0, 1}, s1[2] = {2, 3}, s2[2] = {4, 5};
    ASSERT_TRUE(mesh->SetIndices32(s0, 2, 0, kPrimitiveLines));
    ASSERT_TRUE(mesh->SetIndices32(s1, 2, 1, kPrimitiveLines));
    ASSERT_TRUE(mesh->SetIndices32(s2, 2, 2, kPrimitiveLines));
    const uint32_t union02[3] = {2, 0, 2};
    AABB box = ComputeSubsetBounds(*mesh, union02, 3, 3);
    EXPECT_FLOAT_EQ(25.0f, box.m_Center.x);
    EXPECT_FLOAT_EQ(25.0f, box.m_Extent.x);
    // A stored subset index past the submeshes names the last one instead of reading past them.
    const uint32_t far[2] = {1, 900};
    box = ComputeSubsetBounds(*mesh, far, 2, 2);
    EXPECT_FLOAT_EQ(35.0f, box.m_Center.x);
    EXPECT_FLOAT_EQ(15.0f, box.m_Extent.x);
    box = ComputeSubsetBounds(*mesh, far + 1, 1, 1);
    EXPECT_FLOAT_EQ(45.0f, box.m_Center.x);
}

namespace
{
// A two-vertex skinned mesh: vertex 0 on bone 0, vertex 1 on bone 1, one blend shape lifting
// vertex 0 by 1 along z.
Mesh* SkinnedFixture(Mesh* mesh)
{
    const Vector3f p[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    const uint32_t tri[3] = {0, 1, 2};
    EXPECT_TRUE(mesh->SetVertices(p, 3));
    EXPECT_TRUE(mesh->SetIndices32(tri, 3, 0, kPrimitiveTriangles));
    SharedMeshData& d = mesh->GetSharedData();
    d.m_Skin.resize_initialized(3);
    d.m_Skin[0].weight[0] = 1.0f;
    d.m_Skin[1].weight[0] = 1.0f;
    d.m_Skin[1].boneIndex[0] = 1;
    d.m_Skin[2].weight[0] = 1.0f;
    d.m_BindPose.resize_initialized(2); // identity
    BlendShapeData& shapes = mesh->GetBlendShapes();
    BlendShapeVertex v;
    v.vertex = Vector3f(0, 0, 1);
    shapes.vertices.push_back(v);
    MeshBlendShape frame;
    frame.vertexCount = 1;
    shapes.shapes.push_back(frame);
    shapes.fullWeights.push_back(100.0f);
    MeshBlendShapeChannel channel;
    channel.frameCount = 1;
    shapes.channels.push_back(channel);
    return mesh;
}
} // namespace

TEST_F(MeshComponentTest, SkinnedRendererSkinsThroughItsBoneTransformsAndBlendShapes)
{
    Mesh* mesh = SkinnedFixture(MakeMesh("Skinned"));
    GameObject* go = MakeGameObject();
    auto* renderer = Add<SkinnedMeshRenderer>(go);
    renderer->SetMesh(mesh);
    GameObject* bone0 = MakeGameObject();
    GameObject* bone1 = MakeGameObject();
    auto* t1 = static_cast<Transform*>(bone1->GetComponentDerivedFrom(Transform::kClassID));
    t1->SetPosition(Vector3f(10, 0, 0));
    Transform* bones[2] = {static_cast<Transform*>(bone0->GetComponentDerivedFrom(Transform::kClassID)), t1};
    renderer->SetBones(bones, 2);
    renderer->SetBlendShapeWeight(0, 50.0f);
    ASSERT_TRUE(renderer->SkinNow());
    const dynamic_array<uint8_t>& out = renderer->GetSkinnedVertices();
    ASSERT_EQ(3u * 12u, out.size());
    Vector3f v[3];
    std::memcpy(v, out.data(), sizeof(v));
    EXPECT_EQ(Vector3f(1, 0, 0.5f), v[0]); // half the shape, bone 0 at the origin
    EXPECT_EQ(Vector3f(10, 1, 0), v[1]);   // bone 1 moved by 10 along x

    // Bounds from the per-bone boxes under the bone transforms: vertex 1 at (10, 1, 0) is the far end.
    renderer->SetUpdateWhenOffscreen(true);
    const AABB bounds = renderer->GetLocalBounds();
    EXPECT_FLOAT_EQ(10.0f, bounds.GetMax().x);
    EXPECT_FLOAT_EQ(0.0f, bounds.GetMin().x);
    EXPECT_FLOAT_EQ(1.0f, bounds.GetMax().y);
    renderer->SetUpdateWhenOffscreen(false);
    renderer->SetLocalBounds(AABB(Vector3f(1, 2, 3), Vector3f(1, 1, 1)));
    EXPECT_EQ(Vector3f(1, 2, 3), renderer->GetLocalBounds().m_Center);

    // Weights past the mesh's channels are refused and read as 0.
    renderer->SetBlendShapeWeight(3, 1.0f);
    EXPECT_TRUE(LogContains("Array index (3) is out of bounds (size=1)"));
    EXPECT_EQ(0.0f, renderer->GetBlendShapeWeight(3));
    EXPECT_EQ(50.0f, renderer->GetBlendShapeWeight(0));

    // Influences naming a bone the mesh has no bind pose for stop the skinning.
    mesh->GetSharedData().m_Skin[2].boneIndex[0] = 2;
    mesh->ClearDerivedSkinData();
    EXPECT_FALSE(renderer->SkinNow());
    EXPECT_TRUE(LogContains("Bone influences do not match bones."));

    // The dying mesh leaves the renderer without one.
    mesh->CleanupBeforeDelete();
    EXPECT_EQ(nullptr, renderer->GetMesh());
}

TEST_F(MeshComponentTest, WithoutBoneTransformsTheBonesComeFromAnAnimator)
{
    Mesh* mesh = SkinnedFixture(MakeMesh("Rig"));
    GameObject* go = MakeGameObject();
    auto* renderer = Add<SkinnedMeshRenderer>(go);
    renderer->SetMesh(mesh);
    // Bone name hashes that do not match the bind poses are refused before any Animator is sought.
    EXPECT_FALSE(renderer->BindToAnimator());
    EXPECT_TRUE(LogContains("Bones do not match bindpose."));
    mesh->GetBoneNameHashes().push_back(11);
    mesh->GetBoneNameHashes().push_back(12);
    // No Animator on the object or above it: no binding, and the mesh skins unposed.
    EXPECT_FALSE(renderer->BindToAnimator());
    ASSERT_TRUE(renderer->SkinNow());
    EXPECT_FALSE(renderer->IsBoundToAnimator());
    Vector3f v[3];
    std::memcpy(v, renderer->GetSkinnedVertices().data(), sizeof(v));
    EXPECT_EQ(Vector3f(0, 1, 0), v[1]);
}

TEST_F(MeshComponentTest, VisibleEnabledRenderersAreSkinnedOnceAFrame)
{
    Mesh* mesh = SkinnedFixture(MakeMesh("Crowd"));
    std::vector<SkinnedMeshRenderer*> renderers;
    for (int i = 0; i < 3; ++i)
    {
        auto* r = Add<SkinnedMeshRenderer>(MakeGameObject());
        r->SetMesh(mesh);
        renderers.push_back(r);
    }
    EXPECT_EQ(0, SkinnedMeshRenderer::UpdateAllSkinnedMeshes()) << "nothing visible yet";
    for (SkinnedMeshRenderer* r : renderers)
        r->BecameVisible();
    renderers[1]->SetEnabled(false);
    EXPECT_EQ(2u, SkinnedMeshRenderer::GetVisibleListSize());
    EXPECT_EQ(2, SkinnedMeshRenderer::UpdateAllSkinnedMeshes());
    EXPECT_FALSE(renderers[0]->GetSkinnedVertices().empty());
    EXPECT_TRUE(renderers[1]->GetSkinnedVertices().empty()) << "disabled renderers are not skinned";

    renderers[2]->BecameInvisible();
    renderers[1]->SetEnabled(true);
    EXPECT_TRUE(renderers[1]->IsInVisibleList());
    EXPECT_FALSE(renderers[2]->IsInVisibleList());
    // A renderer destroyed while listed leaves the list.
    renderers[0]->CleanupBeforeDelete();
    EXPECT_EQ(1u, SkinnedMeshRenderer::GetVisibleListSize());
    renderers[1]->BecameInvisible();
    EXPECT_EQ(0u, SkinnedMeshRenderer::GetVisibleListSize());
}

TEST_F(MeshComponentTest, BlendShapeCurvesBindByChannelNameHash)
{
    Mesh* mesh = SkinnedFixture(MakeMesh("Face"));
    BlendShapeData& shapes = mesh->GetBlendShapes();
    shapes.channels[0].name.Assign("smile", 5, kMemString);
    shapes.channels[0].nameHash = ComputeCRC32("smile", 5);
    GameObject* go = MakeGameObject();
    auto* renderer = Add<SkinnedMeshRenderer>(go);
    renderer->SetMesh(mesh);

    IAnimationBinding& binding = GetBlendshapePropertyBinding();
    GenericBinding b;
    ASSERT_TRUE(binding.ParseAttribute("blendShape.smile", false, b));
    EXPECT_EQ(ComputeCRC32("smile", 5), b.attribute);
    EXPECT_FALSE(binding.ParseAttribute("BlendShape.smile", false, b));
    EXPECT_FALSE(binding.ParseAttribute("blendShape.smile", true, b));
    ASSERT_TRUE(binding.ParseAttribute("blendShape.smile", false, b));
    intptr_t word = -5;
    ASSERT_EQ(kBindTypeFloat, binding.Bind(*renderer, b, word));
    EXPECT_EQ(0, word);
    CurveTarget target;
    target.target = reinterpret_cast<void*>(word);
    target.object = renderer;
    EXPECT_EQ(0.0f, binding.GetFloatValue(target)); // no weight stored yet
    binding.SetFloatValue(target, 40.0f);
    EXPECT_EQ(40.0f, renderer->GetBlendShapeWeight(0));

    GenericBinding missing;
    ASSERT_TRUE(binding.ParseAttribute("blendShape.frown", false, missing));
    EXPECT_EQ(kBindFailed, binding.Bind(*renderer, missing, word));

    EXPECT_EQ("blendShape.smile", BlendShapeSerializedPathToCurveAttribute(*renderer, "m_BlendShapeWeights.Array.data[0]"));
    EXPECT_EQ("", BlendShapeSerializedPathToCurveAttribute(*renderer, "m_BlendShapeWeights.Array.data[1]"));
    EXPECT_EQ("m_BlendShapeWeights.Array.data[2]", BlendShapeCurveAttributeToSerializedPath(2));
}

TEST_F(MeshComponentTest, ClothFindsTheSkinnedRendererBesideIt)
{
    InstallMeshPhysicsHooks();
    Mesh* mesh = SkinnedFixture(MakeMesh("Cape"));
    GameObject* go = MakeGameObject();
    auto* renderer = Add<SkinnedMeshRenderer>(go);
    renderer->SetMesh(mesh);
    auto* cloth = Add<Cloth>(go);
    cloth->Create(); // the kit cloth needs the physics module; the renderer link does not
    EXPECT_FALSE(LogContains("Missing SkinnedMeshRenderer"));
    EXPECT_EQ(cloth, renderer->GetCloth());
    cloth->Release();
    EXPECT_EQ(nullptr, renderer->GetCloth());
    RemoveMeshPhysicsHooks();
}
