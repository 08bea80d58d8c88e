// The skinned mesh renderer: skinning through bone transforms and blend shapes, the visible list
// and the frame's passes, bounds in root space, draws that read the skinned buffer in place of
// the mesh's first stream, the cloth's input and results, the module's start-up, and on Mesa a
// mesh posed by bones drawn where the bones put it, skinned on the CPU and on the device.
#include "Runtime/Graphics/MeshRendering/SkinnedMeshRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Runtime/Animation/AnimationBindingCache.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/AnimationSetBindings.h"
#include "Runtime/Animation/Animator.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/Avatar.h"
#include "Runtime/Animation/Korvath/ClipMuscle.h"
#include "Runtime/Animation/Korvath/ConstantBuilder.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Tests/AnimatorSceneSupport.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Hash/Crc32.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Graphics/MeshRendering/BlendShapeBinding.h"
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Graphics/RendererRenderNode.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Meshes/MeshSkinning.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Physics/Cloth.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/EngineServices/PlayerLoopServices.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/Loading/LoadingModule.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

void QueueMeshesClassRegistrations();
void QueueMeshRenderingClassRegistrations();
void RegisterMeshRenderingModule();

namespace
{
std::mutex s_LogLock;
std::vector<std::string> s_Log;

void CaptureLog(const char* message, const char*, int, bool)
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.push_back(message != nullptr ? message : "");
}

class SkinnedRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::RecordMainThreadID();
        static bool built = false;
        if (!built)
        {
            ClassRegistry::StaticInitialize();
            QueueObjectModelClassRegistrations();
            QueueRendererClassRegistrations();
            QueueMeshesClassRegistrations();
            QueueMeshRenderingClassRegistrations();
            QueueAnimationClasses(); // renderers posed by an Animator
            RegisterQueuedObjectModelClasses();
            // The clip class makes a module (and the blend-shape binding with it): a test
            // creates the module it needs.
            UnregisterBlendshapePropertyBinding();
            DestroyAnimationModule();
            built = true;
        }
        ResetLogStateForTests();
        SetConsoleHook([](int, const char*, va_list) { return 0; });
        RegisterLogHandler(&CaptureLog);
        {
            std::lock_guard<std::mutex> lock(s_LogLock);
            s_Log.clear();
        }
        SetGfxDevice(&m_Device);
    }
    void TearDown() override
    {
        for (size_t i = m_Created.size(); i-- > 0;)
            if (Object* o = Object::FindLiveObjectLocked(m_Created[i]))
            {
                if (o->GetDynamicClassID() != Transform::kClassID)
                    o->CleanupBeforeDelete();
                Object::DestroyAndFree(o);
            }
        m_Created.clear();
        Renderer::ResetSceneUpdateListsForTests();
        GetRendererScene().Clear();
        Mesh::ResetMeshIDsForTests();
        SetGfxDevice(nullptr);
        GetManagerRegistry().Set(kPlayerSettingsSlot, nullptr);
        ResetLogStateForTests();
        UnregisterBlendshapePropertyBinding();
        DestroyAnimationModule();
    }
    // The blend-shape binding as the class initialisation registers it with an animation module.
    IAnimationBinding& RegisteredBinding()
    {
        CreateAnimationModule();
        RegisterBlendshapePropertyBinding();
        IAnimationBinding* binding = GetBlendshapePropertyBinding();
        EXPECT_NE(binding, nullptr);
        return *binding;
    }
    bool LogContains(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(s_LogLock);
        for (const std::string& line : s_Log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    template<class T> T* Make()
    {
        auto* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Created.push_back(o->GetInstanceID());
        return o;
    }
    GameObject* MakeGameObject(const Vector3f& position = Vector3f(0, 0, 0))
    {
        auto* go = Make<GameObject>();
        auto* t = Make<Transform>();
        go->AddComponentInternal(*t);
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        t->SetPosition(position);
        return go;
    }
    static Transform* TransformOf(GameObject* go) { return static_cast<Transform*>(go->GetComponentDerivedFrom(Transform::kClassID)); }
    template<class T> T* Add(GameObject* go)
    {
        T* c = Make<T>();
        c->SetDefaultValues();
        go->AttachComponent(*c); // activates it
        return c;
    }
    // Three vertices: vertex 0 on bone 0, vertex 1 on bone 1, vertex 2 on bone 0; identity bind
    // poses; one blend shape lifting vertex 0 by 1 along z at full weight (100).
    Mesh* SkinnedFixture()
    {
        Mesh* mesh = Make<Mesh>();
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
    // A renderer of the fixture whose bone 1 sits at `bone1`.
    SkinnedMeshRenderer* MakeRenderer(Mesh* mesh, const Vector3f& bone1, GameObject* owner = nullptr)
    {
        auto* renderer = Add<SkinnedMeshRenderer>(owner != nullptr ? owner : MakeGameObject());
        renderer->SetMesh(mesh);
        Transform* bones[2] = {TransformOf(MakeGameObject()), TransformOf(MakeGameObject(bone1))};
        renderer->SetBones(bones, 2);
        return renderer;
    }
    static std::vector<Vector3f> Positions(const uint8_t* bytes, size_t count, size_t stride)
    {
        std::vector<Vector3f> out(count);
        for (size_t i = 0; i < count; ++i)
            std::memcpy(&out[i], bytes + i * stride, sizeof(Vector3f));
        return out;
    }

    RecordingGfxDevice m_Device;
    std::vector<InstanceID> m_Created;
};
} // namespace

TEST_F(SkinnedRendererTest, SkinsThroughItsBoneTransformsAndBlendShapes)
{
    Mesh* mesh = SkinnedFixture();
    SkinnedMeshRenderer* renderer = MakeRenderer(mesh, Vector3f(10, 0, 0));
    renderer->SetBlendShapeWeight(0, 50.0f);
    // Bone matrices are the bones' own world matrices; a bone whose Transform is gone reads identity.
    Matrix4x4f bones[2];
    ASSERT_TRUE(renderer->GetBoneMatrices(bones, 2));
    EXPECT_EQ(Vector3f(10, 0, 0), bones[1].GetPosition());
    EXPECT_FALSE(renderer->GetBoneMatrices(bones, 3)) << "more bones than listed";
    ASSERT_TRUE(renderer->SkinNow());
    const dynamic_array<uint8_t>& out = renderer->GetSkinnedVertices();
    ASSERT_EQ(3u * 12u, out.size());
    const std::vector<Vector3f> v = Positions(out.data(), 3, 12);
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

TEST_F(SkinnedRendererTest, WithoutBoneTransformsTheBonesComeFromAnAnimator)
{
    Mesh* mesh = SkinnedFixture();
    auto* renderer = Add<SkinnedMeshRenderer>(MakeGameObject());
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
    EXPECT_EQ(Vector3f(0, 1, 0), Positions(renderer->GetSkinnedVertices().data(), 3, 12)[1]);
    EXPECT_FALSE(renderer->PrepareSkinForRoot(Matrix4x4f())) << "no Animator, no pose";
}

namespace
{
// A renderer on an Animator that keeps its skeleton to itself (no transform hierarchy).
// Skeleton: node 0 the root, node 1 "Bone" at rest at the origin; the clip holds Bone at (0, 3, 0).
class SkinnedAnimatorTest : public SkinnedRendererTest, public AnimatorSceneBuilder
{
protected:
    void TearDown() override
    {
        SkinnedRendererTest::TearDown();
        ReleaseBlocks();
    }
    Object* MakeObject(int classID) override
    {
        Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
        o->SetDefaultValues();
        m_Created.push_back(o->GetInstanceID());
        return o;
    }
    using AnimatorSceneBuilder::MakeGameObject;
    using SkinnedRendererTest::MakeGameObject;

    Avatar* MakeBoneAvatar()
    {
        using namespace korvath;
        auto* a = new memory::ChainedAllocator(8192);
        m_Blocks.push_back(a);
        Skeleton* s = CreateSkeleton(2, 0, *a);
        SkeletonPose* pose = CreateSkeletonPose(s, *a);
        SkeletonPose* rest = CreateSkeletonPose(s, *a);
        s->m_Node[0].m_ParentId = -1;
        s->m_Node[1].m_ParentId = 0;
        s->m_ID[0] = 0;
        s->m_ID[1] = ComputeNameId("Bone");
        for (int i = 0; i < 2; ++i)
            pose->m_X[i] = rest->m_X[i] = math::xform(math::float4(0, 0, 0, 0), math::float4(0, 0, 0, 1), math::float4(1, 1, 1, 1));
        AvatarConstant* c = CreateAvatarConstant(s, pose, rest, nullptr, nullptr, -1, math::xform(), *a);
        uint32_t* ids = build::Array(*a, c->m_SkeletonNameIDCount, c->m_SkeletonNameIDArray, 2u);
        ids[0] = ComputeNameId("Root");
        ids[1] = ComputeNameId("Bone");
        return LoadAvatar(c, a);
    }
    AnimationClip* MakeBoneClip()
    {
        using namespace korvath;
        AnimationClip* clip = MakeClip("Raise");
        memory::ChainedAllocator& a = clip->GetClipAllocator();
        ClipMuscleConstant& muscle = StartLoopingClip(clip);
        const float frame[3] = {0, 3, 0};
        GenericBinding b;
        b.path = ComputeNameId("Bone");
        b.attribute = uint32_t(kBindPosition);
        b.classID = 4;
        clip->m_ClipBindingConstant.genericBindings.push_back(b);
        Clip* data = a.Construct<Clip>();
        data->m_DenseClip.m_FrameCount = 2;
        data->m_DenseClip.m_CurveCount = 3;
        data->m_DenseClip.m_SampleRate = 1.0f;
        float* samples = build::Array(a, data->m_DenseClip.m_SampleCount, data->m_DenseClip.m_SampleArray, 6u);
        ValueDelta* deltas = build::Array(a, muscle.m_ValueArrayDeltaCount, muscle.m_ValueArrayDelta, 3u);
        for (uint32_t i = 0; i < 3; ++i)
        {
            samples[i] = samples[3 + i] = frame[i];
            deltas[i].m_Start = deltas[i].m_Stop = frame[i];
        }
        muscle.m_Clip.Set(data);
        return clip;
    }
};
} // namespace

// Without bone transforms the skin matrices are a job after the Animator's pose, which the
// Animator then waits for in place of its own fence; the vertices follow the animated bone.
TEST_F(SkinnedAnimatorTest, TheSkinJobFollowsTheAnimatorsPoseOnAnyNumberOfWorkers)
{
    ASSERT_EQ(JobScheduler::Get(), nullptr);
    CreateAnimationModule();
    GameObject* root = MakeGameObject("Root");
    AddChild(TransformOf(root), "Bone");
    auto* animator = static_cast<Animator*>(MakeObject(Animator::kClassID));
    root->AttachComponent(*animator);
    animator->SetHasTransformHierarchy(false);
    animator->SetAvatar(MakeBoneAvatar());
    animator->AssignController(MakeOneStateController(MakeBoneClip()));
    ASSERT_TRUE(animator->IsReady());
    Mesh* mesh = SkinnedFixture();
    mesh->GetBoneNameHashes().push_back(0);
    mesh->GetBoneNameHashes().push_back(korvath::ComputeNameId("Bone"));
    auto* renderer = Add<SkinnedMeshRenderer>(root);
    renderer->SetMesh(mesh);
    for (int workers : {0, 1, 3})
    {
        SCOPED_TRACE(workers);
        if (workers > 0)
            JobScheduler::Create(workers);
        animator->Update(0.25f);
        SkinMeshInfo* info = renderer->PrepareSkin(0);
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(renderer->IsBoundToAnimator());
        const JobFence& waited = animator->GetEvaluationFence();
        EXPECT_EQ(waited.group, info->fence.group);
        EXPECT_EQ(waited.version, info->fence.version);
        if (workers > 0)
        {
            EXPECT_FALSE(info->fence.IsEmpty()) << "scheduled on the workers";
        }
        ASSERT_TRUE(renderer->DispatchSkin(info, true));
        std::vector<Vector3f> p = Positions(renderer->GetSkinnedVertices().data(), 3, 12);
        EXPECT_EQ(Vector3f(1, 0, 0), p[0]) << "on the root";
        EXPECT_EQ(Vector3f(0, 4, 0), p[1]) << "on the raised bone";
        // Offscreen bounds come from the same pose: the raised bone's box reaches y 4.
        renderer->SetUpdateWhenOffscreen(true);
        const AABB box = renderer->GetWorldAABB();
        EXPECT_NEAR(4.0f, box.GetMax().y, 1e-5f);
        EXPECT_NEAR(1.0f, box.GetMax().x, 1e-5f);
        EXPECT_NEAR(0.0f, box.GetMin().y, 1e-5f);
        renderer->SetUpdateWhenOffscreen(false);

        // The Animator letting go of its pose waits for a job still pending on it.
        info = renderer->PrepareSkin(0);
        ASSERT_NE(info, nullptr);
        animator->ReleaseBindings();
        EXPECT_FALSE(renderer->IsBoundToAnimator());
        EXPECT_TRUE(IsFenceDone(info->fence));
        ASSERT_TRUE(renderer->DispatchSkin(info, true));
        EXPECT_EQ(Vector3f(0, 4, 0), Positions(renderer->GetSkinnedVertices().data(), 3, 12)[1]);
        if (JobScheduler::Get() != nullptr)
            JobScheduler::Destroy();
        animator->Rebind();
        ASSERT_TRUE(animator->IsReady());
    }
}

// The CPU deformations of a frame run as jobs: without workers and with any number of them the
// renderers get the same vertices.
TEST_F(SkinnedRendererTest, CpuSkinningGivesTheSameVerticesOnAnyNumberOfWorkers)
{
    ASSERT_EQ(JobScheduler::Get(), nullptr);
    Mesh* mesh = SkinnedFixture();
    std::vector<SkinnedMeshRenderer*> renderers;
    for (int i = 0; i < 4; ++i)
        renderers.push_back(MakeRenderer(mesh, Vector3f(float(i + 1), 0, 0)));
    Renderer::ProcessPendingSceneUpdates(true);
    for (SkinnedMeshRenderer* r : renderers)
        r->RendererBecameVisible();
    std::vector<std::vector<uint8_t>> reference;
    for (int workers : {0, 1, 3})
    {
        SCOPED_TRACE(workers);
        if (workers > 0)
            JobScheduler::Create(workers);
        EXPECT_EQ(4, SkinnedMeshRenderer::UpdateAllSkinnedMeshes(true));
        if (JobScheduler::Get() != nullptr)
            JobScheduler::Destroy();
        std::vector<std::vector<uint8_t>> vertices;
        for (SkinnedMeshRenderer* r : renderers)
            vertices.emplace_back(r->GetSkinnedVertices().begin(), r->GetSkinnedVertices().end());
        ASSERT_FALSE(vertices[0].empty()) << "skinned on the CPU";
        EXPECT_NE(vertices[0], vertices[1]) << "each renderer's own bones";
        if (reference.empty())
            reference = vertices;
        else
            EXPECT_EQ(reference, vertices);
    }
}

TEST_F(SkinnedRendererTest, VisibleEnabledRenderersInTheSceneAreSkinnedOnceAFrame)
{
    Mesh* mesh = SkinnedFixture();
    std::vector<SkinnedMeshRenderer*> renderers;
    for (int i = 0; i < 3; ++i)
        renderers.push_back(MakeRenderer(mesh, Vector3f(1, 0, 0)));
    Renderer::ProcessPendingSceneUpdates(true);
    for (SkinnedMeshRenderer* r : renderers)
        ASSERT_NE(-1, r->GetSceneHandle()) << "skinned renderers join the renderer scene";
    EXPECT_EQ(0, SkinnedMeshRenderer::UpdateAllSkinnedMeshes(true)) << "nothing visible yet";
    for (SkinnedMeshRenderer* r : renderers)
        r->RendererBecameVisible();
    // Disabling leaves the scene, which makes the renderer invisible and drops it from the list.
    renderers[1]->SetEnabled(false);
    EXPECT_EQ(2u, SkinnedMeshRenderer::GetVisibleListSize());
    EXPECT_EQ(2, SkinnedMeshRenderer::UpdateAllSkinnedMeshes(true));
    EXPECT_NE(nullptr, renderers[0]->GetSkinnedVertexBuffer());
    EXPECT_EQ(nullptr, renderers[1]->GetSkinnedVertexBuffer()) << "disabled renderers are not skinned";

    renderers[2]->RendererBecameInvisible();
    EXPECT_FALSE(renderers[2]->IsInVisibleList());
    renderers[1]->SetEnabled(true);
    Renderer::ProcessPendingSceneUpdates(true);
    EXPECT_FALSE(renderers[1]->IsInVisibleList()) << "back in the scene, but not seen yet";
    renderers[1]->RendererBecameVisible();
    EXPECT_TRUE(renderers[1]->IsInVisibleList());
    // A renderer destroyed while listed leaves the list; so does a deactivated one.
    renderers[0]->CleanupBeforeDelete();
    EXPECT_EQ(1u, SkinnedMeshRenderer::GetVisibleListSize());
    renderers[1]->Deactivate(0);
    EXPECT_EQ(0u, SkinnedMeshRenderer::GetVisibleListSize());
}

TEST_F(SkinnedRendererTest, DrawsReadTheSkinnedBufferInPlaceOfTheMeshStream)
{
    Mesh* mesh = SkinnedFixture();
    // The owner is moved and scaled: skinned vertices are in root space without scale.
    GameObject* owner = MakeGameObject(Vector3f(0, 5, 0));
    TransformOf(owner)->SetLocalScale(Vector3f(2, 2, 2));
    SkinnedMeshRenderer* renderer = MakeRenderer(mesh, Vector3f(10, 0, 0), owner);
    RendererDrawContext context;
    context.device = &m_Device;
    // Drawn before the frame's pass reached it: skinned at once.
    renderer->DrawSubMesh(0, context);
    ASSERT_EQ(1u, m_Device.draws.size());
    ASSERT_NE(nullptr, renderer->GetSkinnedVertexBuffer());
    EXPECT_EQ(renderer->GetSkinnedVertexBuffer(), m_Device.draws[0].vertexBuffer);
    EXPECT_EQ(3, m_Device.draws[0].indexCount);
    const auto* buffer = static_cast<const RecordingGfxDevice::RecordedBuffer*>(renderer->GetSkinnedVertexBuffer());
    ASSERT_EQ(36u, buffer->data.size());
    const std::vector<Vector3f> v = Positions(buffer->data.data(), 3, 12);
    EXPECT_EQ(Vector3f(1, -5, 0), v[0]) << "bone 0 at the world origin, 5 below the root";
    EXPECT_EQ(Vector3f(10, -4, 0), v[1]);

    // The renderer's matrix is the root's position and rotation, not its scale.
    const Matrix4x4f& world = renderer->GetWorldMatrix();
    EXPECT_FLOAT_EQ(1.0f, world.Get(0, 0));
    EXPECT_FLOAT_EQ(5.0f, world.Get(1, 3));
    // World box: the bones' boxes in root space moved back by the root: x 0..10, y 0..1.
    const AABB box = renderer->GetWorldAABB();
    EXPECT_NEAR(0.0f, box.GetMin().x, 1e-5f);
    EXPECT_NEAR(10.0f, box.GetMax().x, 1e-5f);
    EXPECT_NEAR(1.0f, box.GetMax().y, 1e-5f);

    // The renderer's own values reach the device before its draw.
    m_Device.log.clear();
    m_Device.details.clear();
    renderer->GetWritablePropertySheet().SetVector(ShaderPropertyID("_Color"), Shaders::Vector4f{1, 2, 3, 4}, false);
    renderer->PropertySheetChanged();
    renderer->DrawSubMesh(0, context);
    const auto sheetAt = std::find(m_Device.log.begin(), m_Device.log.end(), "SetShaderPropertiesCopied");
    ASSERT_NE(m_Device.log.end(), sheetAt);
    EXPECT_NE(m_Device.log.end(), std::find(sheetAt, m_Device.log.end(), "DrawBuffers"));
    EXPECT_NE(m_Device.details.end(), std::find(m_Device.details.begin(), m_Device.details.end(), "sheet 1 2 3 4"));

    // Queued render nodes hold the mesh's data with the skinned buffer as stream 0.
    RenderNodeQueue queue;
    const int index = renderer->AddAsRenderNode(queue, 0, 0, 0);
    ASSERT_GE(index, 0);
    const RenderNode& node = queue.GetNode(index);
    EXPECT_EQ(kRendererSkinnedMesh, node.rendererType);
    const auto* data = static_cast<const MeshRenderNodeData*>(queue.GetNodeData(uint32_t(node.customDataOffset)));
    EXPECT_EQ(renderer->GetSkinnedVertexBuffer(), data->stream0Override);
    MeshBuffers buffers;
    ASSERT_TRUE(data->BuildDrawBuffers(1u, buffers, 0));
    EXPECT_EQ(renderer->GetSkinnedVertexBuffer(), buffers.streams[0].buffer);
    queue.Clear();

    // Without a mesh nothing is drawn or queued.
    m_Device.draws.clear();
    renderer->SetMesh(nullptr);
    renderer->DrawSubMesh(0, context);
    EXPECT_TRUE(m_Device.draws.empty());
    EXPECT_EQ(-1, renderer->AddAsRenderNode(queue, 0, 0, 0));
}

// A renderer queued as a render node before the frame's pass reached it is skinned then; one
// that cannot be skinned (its bones are all gone) is neither skinned nor queued.
TEST_F(SkinnedRendererTest, QueuedRenderNodesSkinFirstAndUnposableRenderersAreLeftOut)
{
    Mesh* mesh = SkinnedFixture();
    SkinnedMeshRenderer* renderer = MakeRenderer(mesh, Vector3f(10, 0, 0));
    RenderNodeQueue queue;
    const int index = renderer->AddAsRenderNode(queue, 0, 0, 0);
    ASSERT_GE(index, 0);
    ASSERT_NE(nullptr, renderer->GetSkinnedVertexBuffer());
    const auto* data = static_cast<const MeshRenderNodeData*>(queue.GetNodeData(uint32_t(queue.GetNode(index).customDataOffset)));
    EXPECT_EQ(renderer->GetSkinnedVertexBuffer(), data->stream0Override);
    const auto* buffer = static_cast<const RecordingGfxDevice::RecordedBuffer*>(renderer->GetSkinnedVertexBuffer());
    ASSERT_EQ(36u, buffer->data.size());
    EXPECT_EQ(Vector3f(10, 1, 0), Positions(buffer->data.data(), 3, 12)[1]);
    queue.Clear();

    SkinnedMeshRenderer* orphan = MakeRenderer(mesh, Vector3f(10, 0, 0));
    Transform* missing[2] = {nullptr, nullptr};
    orphan->SetBones(missing, 2);
    EXPECT_EQ(nullptr, orphan->PrepareSkin(0)) << "no bone to pose with";
    EXPECT_FALSE(orphan->SkinNow());
    EXPECT_EQ(-1, orphan->AddAsRenderNode(queue, 0, 0, 0));
    RendererDrawContext context;
    context.device = &m_Device;
    orphan->DrawSubMesh(0, context);
    EXPECT_TRUE(m_Device.draws.empty());
}

// A stored box is in the root's local space, scale included: the world box follows the root's
// full matrix, and the local box (in the renderer's position-and-rotation space) is scaled too.
TEST_F(SkinnedRendererTest, StoredBoundsFollowTheRootsScale)
{
    Mesh* mesh = SkinnedFixture();
    GameObject* owner = MakeGameObject(Vector3f(0, 5, 0));
    SkinnedMeshRenderer* renderer = MakeRenderer(mesh, Vector3f(10, 0, 0), owner);
    renderer->SetLocalBounds(AABB(Vector3f(1, 0, 0), Vector3f(1, 1, 1)));
    struct Case { float scale; Vector3f worldCenter, worldExtent, localCenter; };
    const Case cases[] = {
        {1.0f, {1, 5, 0}, {1, 1, 1}, {1, 0, 0}},
        {2.0f, {2, 5, 0}, {2, 2, 2}, {2, 0, 0}},
    };
    for (const Case& c : cases)
    {
        TransformOf(owner)->SetLocalScale(Vector3f(c.scale, c.scale, c.scale));
        const AABB world = renderer->GetWorldAABB();
        EXPECT_NEAR(c.worldCenter.x, world.m_Center.x, 1e-5f) << c.scale;
        EXPECT_NEAR(c.worldCenter.y, world.m_Center.y, 1e-5f) << c.scale;
        EXPECT_NEAR(c.worldExtent.x, world.m_Extent.x, 1e-5f) << c.scale;
        EXPECT_NEAR(c.worldExtent.y, world.m_Extent.y, 1e-5f) << c.scale;
        const Matrix4x4f& matrix = renderer->GetWorldMatrix();
        EXPECT_FLOAT_EQ(1.0f, matrix.Get(0, 0)) << "the renderer's matrix carries no scale";
        EXPECT_NEAR(c.localCenter.x, renderer->GetLocalAABB().m_Center.x, 1e-5f) << c.scale;
    }
}

// Bounds when updated off screen: every bind pose's bone box under its bone's matrix, a bone whose
// Transform is gone counting as identity, a bone no vertex leans on left out.
TEST_F(SkinnedRendererTest, OffscreenBoundsPlaceEveryBoneBoxAMissingBoneAtTheOrigin)
{
    Mesh* mesh = SkinnedFixture();
    mesh->GetSharedData().m_BindPose.resize_initialized(3); // bone 2 carries no vertex
    mesh->ClearDerivedSkinData();
    auto* renderer = Add<SkinnedMeshRenderer>(MakeGameObject());
    renderer->SetMesh(mesh);
    Transform* bones[3] = {TransformOf(MakeGameObject(Vector3f(0, 0, 5))), nullptr, TransformOf(MakeGameObject(Vector3f(50, 0, 0)))};
    renderer->SetBones(bones, 3);
    renderer->SetUpdateWhenOffscreen(true);
    // Bone 0's box (vertices 0 and 2) moved to z = 5, bone 1's (vertex 1) where it is.
    const AABB world = renderer->GetWorldAABB();
    const Vector3f min = world.m_Center - world.m_Extent, max = world.m_Center + world.m_Extent;
    EXPECT_NEAR(0.0f, min.x, 1e-5f);
    EXPECT_NEAR(1.0f, max.x, 1e-5f) << "the bone that carries no vertex adds nothing";
    EXPECT_NEAR(0.0f, min.y, 1e-5f);
    EXPECT_NEAR(1.0f, max.y, 1e-5f) << "the missing bone's box is placed at the origin";
    EXPECT_NEAR(0.0f, min.z, 1e-5f);
    EXPECT_NEAR(6.0f, max.z, 1e-5f) << "bone 0's box holds its blend shape's reach";
}

// A mesh without bone weights keeps its root's whole matrix; its type comes from that matrix, so
// scales that cancel up the hierarchy give an unscaled type.
TEST_F(SkinnedRendererTest, AnUnskinnedMeshTakesItsTypeFromTheRootsWholeMatrix)
{
    Mesh* mesh = Make<Mesh>();
    const Vector3f p[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    const uint32_t tri[3] = {0, 1, 2};
    ASSERT_TRUE(mesh->SetVertices(p, 3));
    ASSERT_TRUE(mesh->SetIndices32(tri, 3, 0, kPrimitiveTriangles));
    mesh->RecalculateBounds();
    GameObject* parent = MakeGameObject(Vector3f(0, 3, 0));
    GameObject* owner = MakeGameObject();
    ASSERT_TRUE(TransformOf(owner)->SetParent(TransformOf(parent), kLocalPositionStays));
    auto* renderer = Add<SkinnedMeshRenderer>(owner);
    renderer->SetMesh(mesh);
    renderer->SetQuality(1);
    struct Case
    {
        float parentScale, ownScale;
        int type;
    };
    const Case cases[] = {{2.0f, 0.5f, 0}, {2.0f, 1.0f, 1}, {-1.0f, 1.0f, 4}};
    for (const Case& c : cases)
    {
        TransformOf(parent)->SetLocalScale(Vector3f(c.parentScale, c.parentScale, c.parentScale));
        TransformOf(owner)->SetLocalScale(Vector3f(c.ownScale, c.ownScale, c.ownScale));
        renderer->SetLocalBounds(mesh->GetBounds());
        EXPECT_NEAR(3.0f + 0.5f * c.parentScale * c.ownScale, renderer->GetWorldAABB().m_Center.y, 1e-5f) << c.parentScale << " x " << c.ownScale;
        EXPECT_EQ(c.type, renderer->GetTransformType()) << c.parentScale << " x " << c.ownScale;
    }
}

// A mesh without bones is skinned as it is, except under a cloth, where its root's transform
// poses it.
TEST_F(SkinnedRendererTest, AClothsBonelessMeshIsPosedByItsRoot)
{
    Mesh* mesh = Make<Mesh>();
    const Vector3f p[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    const uint32_t tri[3] = {0, 1, 2};
    ASSERT_TRUE(mesh->SetVertices(p, 3));
    ASSERT_TRUE(mesh->SetIndices32(tri, 3, 0, kPrimitiveTriangles));
    for (bool clothed : {false, true})
    {
        GameObject* go = MakeGameObject(Vector3f(0, 7, 0));
        TransformOf(go)->SetLocalScale(Vector3f(2, 2, 2));
        auto* renderer = Add<SkinnedMeshRenderer>(go);
        renderer->SetMesh(mesh);
        // The link the module's cloth access makes.
        renderer->SetCloth(clothed ? Add<Cloth>(go) : nullptr);
        ASSERT_TRUE(renderer->SkinNow()) << clothed;
        const std::vector<Vector3f> v = Positions(renderer->GetSkinnedVertices().data(), 3, 12);
        EXPECT_EQ(clothed ? Vector3f(2, 0, 0) : Vector3f(1, 0, 0), v[0]) << clothed;
        EXPECT_EQ(clothed ? Vector3f(0, 2, 0) : Vector3f(0, 1, 0), v[1]) << clothed;
        renderer->SetCloth(nullptr);
    }
}

TEST_F(SkinnedRendererTest, AutomaticQualityTakesTheQualityLevelsBlendWeights)
{
    QueueQualityClassRegistrations();
    RegisterQueuedObjectModelClasses();
    // Vertex 1 leans 60 % on bone 1 (10 along x) and 40 % on bone 0 (at the origin).
    Mesh* mesh = SkinnedFixture();
    BoneInfluence& shared = mesh->GetSharedData().m_Skin[1];
    shared.weight[0] = 0.6f;
    shared.weight[1] = 0.4f;
    shared.boneIndex[1] = 0;
    mesh->ClearDerivedSkinData();
    SkinnedMeshRenderer* renderer = MakeRenderer(mesh, Vector3f(10, 0, 0));
    auto skinnedX = [&]() {
        EXPECT_TRUE(renderer->SkinNow());
        return Positions(renderer->GetSkinnedVertices().data(), 3, 12)[1].x;
    };
    EXPECT_NEAR(6.0f, skinnedX(), 1e-5f) << "without quality settings every influence counts";

    auto* quality = Make<QualitySettings>();
    quality->SetDefaultValues();
    GetManagerRegistry().Set(kQualitySettingsSlot, quality);
    struct Case
    {
        int level, quality;
        float x;
    } cases[] = {
        {0, 0, 10.0f}, // the fastest level skins with one bone: the strongest
        {3, 0, 6.0f},  // two bones
        {0, 4, 6.0f},  // the renderer's own setting wins
    };
    for (const Case& c : cases)
    {
        quality->SetCurrentIndexForLoad(c.level);
        renderer->SetQuality(c.quality);
        EXPECT_NEAR(c.x, skinnedX(), 1e-5f) << "level " << c.level << ", quality " << c.quality;
    }
    GetManagerRegistry().Set(kQualitySettingsSlot, nullptr);
}

TEST_F(SkinnedRendererTest, SkinsForACallersRootWithoutBlendShapes)
{
    Mesh* mesh = SkinnedFixture();
    SkinnedMeshRenderer* renderer = MakeRenderer(mesh, Vector3f(10, 0, 0), MakeGameObject(Vector3f(0, 5, 0)));
    renderer->SetBlendShapeWeight(0, 100.0f);
    Matrix4x4f toCaller;
    toCaller.SetTranslate(Vector3f(0, 0, -3));
    ASSERT_TRUE(renderer->PrepareSkinForRoot(toCaller));
    const std::vector<Vector3f> v = Positions(renderer->GetSkinnedVertices().data(), 3, 12);
    EXPECT_EQ(Vector3f(1, 0, -3), v[0]) << "the caller's matrix, not the root's, and no blend shape";
    EXPECT_EQ(Vector3f(10, 1, -3), v[1]);
}

TEST_F(SkinnedRendererTest, TheClothGetsSkinnedInputAndItsResultsAreUploaded)
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    const uint32_t before = callbacks.initialize.GetCount();
    RegisterMeshRenderingModule();
    ASSERT_EQ(callbacks.initialize.GetCount(), before + 1);
    CallbackArray::AnyFunction init = callbacks.initialize.Get(before);
    CallbackArray::AnyFunction second = callbacks.second.Get(callbacks.second.GetCount() - 1);
    CallbackArray::AnyFunction cleanup = callbacks.cleanup.Get(callbacks.cleanup.GetCount() - 1);
    PlayerLoopServices& services = GetPlayerLoopServices();
    services.skinning = nullptr;
    init();
    ASSERT_NE(nullptr, services.skinning);

    Mesh* mesh = SkinnedFixture();
    GameObject* go = MakeGameObject(Vector3f(4, 0, 0));
    SkinnedMeshRenderer* renderer = MakeRenderer(mesh, Vector3f(10, 0, 0), go);
    auto* cloth = Add<Cloth>(go);
    cloth->Create(); // the kit cloth needs the physics module; the renderer link does not
    EXPECT_FALSE(LogContains("Missing SkinnedMeshRenderer"));
    ASSERT_EQ(cloth, renderer->GetCloth());
    Renderer::ProcessPendingSceneUpdates(true);
    renderer->RendererBecameVisible();

    // The frame's step: renderers with a cloth are left to the cloth passes.
    EXPECT_EQ(0, SkinnedMeshRenderer::UpdateAllSkinnedMeshes(true));
    dynamic_array<SkinnedMeshRenderer*> clothed(kMemTempAlloc);
    EXPECT_EQ(1, SkinnedMeshRenderer::UpdateAllSkinnedMeshes(false, &clothed));
    ASSERT_EQ(1u, clothed.size());
    EXPECT_EQ(renderer, clothed[0]);
    ASSERT_EQ(36u, renderer->GetSkinnedVertices().size());
    // After the cloth's step its vertices (here: the skinned ones) reach the device and its
    // world bounds (at the origin without a kit cloth) become the root-space box.
    EXPECT_EQ(1, SkinnedMeshRenderer::UploadClothResults(clothed));
    const auto* buffer = static_cast<const RecordingGfxDevice::RecordedBuffer*>(renderer->GetSkinnedVertexBuffer());
    ASSERT_NE(nullptr, buffer);
    ASSERT_EQ(36u, buffer->data.size());
    EXPECT_EQ(0, std::memcmp(buffer->data.data(), renderer->GetSkinnedVertices().data(), 36));
    EXPECT_EQ(Vector3f(-4, 0, 0), renderer->GetLocalBounds().m_Center);
    // Under a scaled root the box is in the root's scaled space: the world box stays where the
    // cloth is.
    go->GetTransformPtr()->SetLocalScale(Vector3f(2, 2, 2));
    EXPECT_EQ(1, SkinnedMeshRenderer::UploadClothResults(clothed));
    EXPECT_EQ(Vector3f(-2, 0, 0), renderer->GetLocalBounds().m_Center);
    EXPECT_EQ(Vector3f(0, 0, 0), renderer->GetWorldAABB().m_Center);
    go->GetTransformPtr()->SetLocalScale(Vector3f(1, 1, 1));
    // The whole step, with a renderer without a cloth beside: both are skinned in one step.
    SkinnedMeshRenderer* plain = MakeRenderer(mesh, Vector3f(1, 0, 0));
    Renderer::ProcessPendingSceneUpdates(true);
    plain->RendererBecameVisible();
    EXPECT_EQ(2, SkinnedMeshRenderer::SkinVisibleRenderers());
    EXPECT_NE(nullptr, plain->GetSkinnedVertexBuffer());
    services.skinning();

    cloth->Release();
    EXPECT_EQ(nullptr, renderer->GetCloth());
    cleanup();
    EXPECT_EQ(nullptr, services.skinning);
    callbacks.initialize.Unregister(init);
    callbacks.second.Unregister(second);
    callbacks.cleanup.Unregister(cleanup);
}

// The binding lives from the class initialisation to the class clean-up, and only while an
// animation module exists to take it.
TEST_F(SkinnedRendererTest, BlendShapeBindingExistsOnlyWithTheAnimationModule)
{
    ASSERT_EQ(GetIAnimation(), nullptr);
    RegisterBlendshapePropertyBinding();
    EXPECT_EQ(GetBlendshapePropertyBinding(), nullptr) << "no module: nothing made";
    UnregisterBlendshapePropertyBinding();
    EXPECT_EQ(GetBlendshapePropertyBinding(), nullptr);

    CreateAnimationModule();
    RegisterBlendshapePropertyBinding();
    IAnimationBinding* binding = GetBlendshapePropertyBinding();
    ASSERT_NE(binding, nullptr);
    RegisterBlendshapePropertyBinding();
    EXPECT_EQ(GetBlendshapePropertyBinding(), binding) << "made once";
    UnregisterBlendshapePropertyBinding();
    EXPECT_EQ(GetBlendshapePropertyBinding(), nullptr);
    UnregisterBlendshapePropertyBinding(); // a second clean-up has nothing to free
    EXPECT_EQ(GetBlendshapePropertyBinding(), nullptr);
}

TEST_F(SkinnedRendererTest, BlendShapeCurvesBindByChannelNameHash)
{
    Mesh* mesh = SkinnedFixture();
    BlendShapeData& shapes = mesh->GetBlendShapes();
    shapes.channels[0].name.Assign("smile", 5, kMemString);
    shapes.channels[0].nameHash = ComputeCRC32("smile", 5);
    auto* renderer = Add<SkinnedMeshRenderer>(MakeGameObject());
    renderer->SetMesh(mesh);

    IAnimationBinding& binding = RegisteredBinding();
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
    // Only a whole element path names a channel: a field below it, or a missing bracket, does not.
    EXPECT_EQ("", BlendShapeSerializedPathToCurveAttribute(*renderer, "m_BlendShapeWeights.Array.data[0].x"));
    EXPECT_EQ("", BlendShapeSerializedPathToCurveAttribute(*renderer, "m_BlendShapeWeights.Array.data[0"));
    EXPECT_EQ("", BlendShapeSerializedPathToCurveAttribute(*renderer, "m_BlendShapeWeights.Array.data[+0]"));
    EXPECT_EQ("m_BlendShapeWeights.Array.data[2]", BlendShapeCurveAttributeToSerializedPath(2));
}

// The animation system reaches the two path translations through the binding interface.
TEST_F(SkinnedRendererTest, BlendShapeWeightPathsTranslateThroughTheBindingInterface)
{
    Mesh* mesh = SkinnedFixture();
    BlendShapeData& shapes = mesh->GetBlendShapes();
    const char* names[3] = {"brow", "jaw", "blink"};
    shapes.channels.resize_initialized(3);
    for (int i = 0; i < 3; ++i)
    {
        shapes.channels[i].name.Assign(names[i], std::strlen(names[i]), kMemString);
        shapes.channels[i].nameHash = ComputeCRC32(names[i], std::strlen(names[i]));
    }
    auto* renderer = Add<SkinnedMeshRenderer>(MakeGameObject());
    renderer->SetMesh(mesh);
    auto* plain = Add<MeshRenderer>(MakeGameObject());
    const IAnimationBinding& binding = RegisteredBinding();

    const struct
    {
        const char* path;
        const char* attribute;
    } cases[] = {
        {"m_BlendShapeWeights.Array.data[2]", "blendShape.blink"},
        {"m_BlendShapeWeights.Array.data[0]", "blendShape.brow"},
        {"m_BlendShapeWeights.Array.data[3]", ""}, // past the mesh's channels
        {"m_BlendShapeWeights.Array.data[]", ""},
        {"m_Materials.Array.data[0]", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.attribute, binding.SerializedPropertyPathToCurveAttribute(*renderer, c.path)) << c.path;
    // Another renderer class has no blend-shape weights; a renderer without a mesh has no channels.
    EXPECT_EQ("", binding.SerializedPropertyPathToCurveAttribute(*plain, "m_BlendShapeWeights.Array.data[0]"));
    renderer->SetMesh(nullptr);
    EXPECT_EQ("", binding.SerializedPropertyPathToCurveAttribute(*renderer, "m_BlendShapeWeights.Array.data[0]"));
    renderer->SetMesh(mesh);

    // A bound curve gives back the path of its weight.
    GenericBinding b;
    ASSERT_TRUE(binding.ParseAttribute("blendShape.jaw", false, b));
    intptr_t word = -1;
    ASSERT_EQ(kBindTypeFloat, binding.Bind(*renderer, b, word));
    CurveTarget bound;
    bound.target = reinterpret_cast<void*>(word);
    bound.object = renderer;
    EXPECT_EQ("m_BlendShapeWeights.Array.data[1]", binding.CurveAttributeToSerializedPath(bound));
    EXPECT_EQ("blendShape.jaw", binding.SerializedPropertyPathToCurveAttribute(*renderer, binding.CurveAttributeToSerializedPath(bound)));
}

// ---------------------------------------------------------------------------------------------
// On Mesa (skipped without an EGL display).

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "TestSupport/GfxDevice/MesaDevice.h"

namespace
{
const char* kSkinColorSource =
    "#ifdef VERTEX\n"
    "#version 300 es\n"
    "in vec4 in_POSITION0;\nin vec4 in_COLOR0;\nout vec4 c;\n"
    "uniform mat4 glstate_matrix_mvp;\n"
    "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; c = in_COLOR0; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "#version 300 es\n"
    "precision mediump float;\nin vec4 c;\nout vec4 color;\n"
    "void main() { color = c; }\n"
    "#endif\n";

class SkinnedRendererMesaTest : public SkinnedRendererTest
{
protected:
    void SetUp() override
    {
        SkinnedRendererTest::SetUp();
        if (!MesaDevice::Available())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
        ASSERT_TRUE(m_Mesa.Create());
    }
    void TearDown() override
    {
        m_Mesa.DestroyTargets();
        SkinnedRendererTest::TearDown(); // renderers and meshes delete their buffers on the device
        m_Mesa.Shutdown();
    }
    // The player settings' switch for skinning on the device (no settings: off).
    void AllowDeviceSkinning(bool allow)
    {
        if (m_Settings == nullptr)
        {
            QueueLoadingClassRegistrations();
            RegisterQueuedObjectModelClasses();
            m_Settings = Make<PlayerSettings>();
            m_Settings->SetDefaultValues();
            GetManagerRegistry().Set(kPlayerSettingsSlot, m_Settings);
        }
        m_Settings->gpuSkinning = allow;
    }
    MesaDevice m_Mesa;
    PlayerSettings* m_Settings = nullptr;
};
} // namespace

TEST_F(SkinnedRendererMesaTest, APosedMeshIsDrawnWhereItsBonesPutIt)
{
    // A green quad over x -1..-0.5: its left edge on bone 0, its right edge on bone 1. Bone 1
    // one unit to the right stretches it to x -1..0.5, columns 0..5 of an 8-pixel-wide target.
    Mesh* mesh = Make<Mesh>();
    mesh->GetSharedData().m_Skin.resize_initialized(4); // skinned layout: position and normal alone in stream 0
    const Vector3f p[4] = {{-1, -1, 0}, {-0.5f, -1, 0}, {-0.5f, 1, 0}, {-1, 1, 0}};
    const Vector3f n[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    const uint32_t colors[4] = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
    const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(mesh->SetVertices(p, 4));
    ASSERT_TRUE(mesh->SetNormals(n, 4));
    ASSERT_TRUE(mesh->SetColors32(colors, 4));
    ASSERT_TRUE(mesh->SetIndices32(quad, 6, 0, kPrimitiveTriangles));
    SharedMeshData& d = mesh->GetSharedData();
    for (int i = 0; i < 4; ++i)
    {
        d.m_Skin[size_t(i)].weight[0] = 1.0f;
        d.m_Skin[size_t(i)].boneIndex[0] = i == 1 || i == 2 ? 1 : 0;
    }
    d.m_BindPose.resize_initialized(2);
    SkinnedMeshRenderer* renderer = MakeRenderer(mesh, Vector3f(1, 0, 0));

    GfxDeviceGLES& device = *m_Mesa.Get();
    GpuProgramParameters params;
    GpuProgram* program = device.CreateGpuProgram(4, kSkinColorSource, std::strlen(kSkinColorSource), &params);
    ASSERT_NE(nullptr, program);
    GfxDepthState noDepth;
    noDepth.depthWrite = 0;
    noDepth.depthFunc = kFuncDisabled;
    GfxRasterState noCull;
    noCull.cullMode = kCullOff;
    AllowDeviceSkinning(true);
    const bool deviceSkins = GetGraphicsCaps().hasTransformFeedback;
    EXPECT_EQ(deviceSkins, renderer->CanUseGPUSkinning()) << "stream 0 holds the packed position and normal";
    for (bool onDevice : {false, true})
    {
        SCOPED_TRACE(onDevice ? "skinned on the device" : "skinned on the CPU");
        if (onDevice && !deviceSkins)
            continue;
        // Skinning comes before the cameras set their states (the device's pass resets them).
        ASSERT_TRUE(renderer->PrepareForDraw(onDevice));
        const float black[4] = {0, 0, 0, 0};
        ASSERT_NE(nullptr, m_Mesa.BindTarget(8, 2, black));
        device.SetDepthState(device.CreateDepthState(noDepth));
        device.SetRasterState(device.CreateRasterState(noCull));
        device.SetWorldMatrix(renderer->GetWorldMatrix());
        device.SetViewMatrix(Matrix4x4f());
        device.SetProjectionMatrix(Matrix4x4f());
        device.SetShaders(program, &params, nullptr, 0);
        RendererDrawContext context;
        context.device = &device;
        renderer->DrawSubMesh(0, context);
        const std::vector<uint8_t> px = m_Mesa.ReadBack(8, 2);
        ASSERT_EQ(size_t(64), px.size());
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(x < 6 ? 255 : 0, px[size_t(x) * 4 + 1]) << "column " << x;
        m_Mesa.DestroyTargets();
    }
    device.DestroyGpuProgram(program);
}

TEST_F(SkinnedRendererMesaTest, DeviceSkinningAgreesWithTheCpu)
{
    if (!GetGraphicsCaps().hasTransformFeedback)
        GTEST_SKIP() << "the context has no transform feedback";
    Mesh* mesh = Make<Mesh>();
    const int kVertices = 5;
    mesh->GetSharedData().m_Skin.resize_initialized(kVertices); // skinned layout from the start
    std::vector<Vector3f> p, n;
    std::vector<float> t;
    for (int i = 0; i < kVertices; ++i)
    {
        const float f = float(i);
        p.push_back(Vector3f(f, 1 - f, 0.5f * f));
        n.push_back(Vector3f(0, 0, 1));
        t.insert(t.end(), {1, 0, 0, i % 2 ? -1.0f : 1.0f});
    }
    ASSERT_TRUE(mesh->SetVertices(p.data(), kVertices));
    ASSERT_TRUE(mesh->SetNormals(n.data(), kVertices));
    ASSERT_TRUE(mesh->SetTangents(t.data(), kVertices));
    const uint32_t tri[3] = {0, 1, 2};
    ASSERT_TRUE(mesh->SetIndices32(tri, 3, 0, kPrimitiveTriangles));
    SharedMeshData& d = mesh->GetSharedData();
    for (int i = 0; i < kVertices; ++i)
    {
        BoneInfluence& b = d.m_Skin[size_t(i)];
        const float w[4] = {0.4f, 0.3f, 0.2f, 0.1f};
        for (int k = 0; k < 4; ++k)
        {
            b.weight[k] = i == 0 ? (k == 0 ? 1.0f : 0.0f) : w[k];
            b.boneIndex[k] = (i + k) % 3;
        }
    }
    d.m_BindPose.resize_initialized(3);
    d.m_BindPose[2].Get(0, 3) = -1.0f;

    auto* renderer = Add<SkinnedMeshRenderer>(MakeGameObject());
    renderer->SetMesh(mesh);
    Transform* bones[3];
    const Vector3f at[3] = {{1, 2, 3}, {0, 0, -1}, {-2, 1, 0}};
    for (int b = 0; b < 3; ++b)
        bones[b] = TransformOf(MakeGameObject(at[b]));
    bones[1]->SetRotation(Quaternionf(0, 0, 0.70710677f, 0.70710677f));
    renderer->SetBones(bones, 3);

    // The device skins only when the player settings allow it.
    EXPECT_FALSE(renderer->CanUseGPUSkinning()) << "no player settings";
    AllowDeviceSkinning(false);
    EXPECT_FALSE(renderer->SkinOnDevice()) << "GPU skinning off in the settings";
    AllowDeviceSkinning(true);

    ASSERT_TRUE(renderer->SkinNow());
    ASSERT_TRUE(renderer->SkinOnDevice());
    const dynamic_array<uint8_t>& cpu = renderer->GetSkinnedVertices();
    ASSERT_EQ(size_t(kVertices) * 40, cpu.size());
    GLDispatchGLES& api = m_Mesa.Get()->GetDispatch();
    api.BindArrayBuffer(static_cast<GfxBufferGLES*>(renderer->GetSkinnedVertexBuffer())->name);
    const float* gpu = static_cast<const float*>(api.gl.MapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(cpu.size()), GL_MAP_READ_BIT));
    ASSERT_NE(gpu, nullptr);
    const float* expected = reinterpret_cast<const float*>(cpu.data());
    for (size_t k = 0; k < cpu.size() / 4; ++k)
        EXPECT_NEAR(expected[k], gpu[k], 1e-4f) << "float " << k;
    api.gl.UnmapBuffer(GL_ARRAY_BUFFER);
    // The first vertex is bone 0 alone: its position moved by bone 0's translation.
    EXPECT_NEAR(1.0f, expected[0], 1e-5f);
}
