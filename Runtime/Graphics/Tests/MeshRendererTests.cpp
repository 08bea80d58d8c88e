// The mesh renderer: the mesh its filter hands it, bounds that follow the mesh and the static
// batch, render nodes that keep the mesh's geometry and buffers alive until they are released,
// and sub-mesh draws through the device.
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Graphics/RendererRenderNode.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Graphics/MeshRendering/SkinnedMeshRenderer.h"
#include "Runtime/Meshes/MeshComponents.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/RendererBoundsQuery.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

// SetUp calls both of these once per process. They only queue classes, so the queued set still has
// to be registered before an object of one of them can be created.
void QueueMeshesClassRegistrations();
void QueueMeshRenderingClassRegistrations();

namespace
{
// Shared fixture: Make creates objects through the class registry and notes their instance IDs,
// and TearDown destroys whatever is still alive. Tests therefore need not delete what they make,
// and may also destroy an object themselves midway. A recording device stands in for the GPU, so
// draws can be read back as plain data.
class MeshRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::RecordMainThreadID();
        // The class registry is process-wide while a fixture object is built for each test, so a
        // static flag lets only the first SetUp fill it. The log state and the device are set
        // again for every test.
        static bool built = false;
        if (!built)
        {
            ClassRegistry::StaticInitialize();
            QueueObjectModelClassRegistrations();
            QueueRendererClassRegistrations();
            QueueMeshesClassRegistrations();
            QueueMeshRenderingClassRegistrations();
            // Registration comes after all four queue calls because it works on what they have
            // queued; Make looks classes up by ID and depends on this having run.
            RegisterQueuedObjectModelClasses();
            built = true;
        }
        ResetLogStateForTests();
        SetConsoleHook([](int, const char*, va_list) { return 0; });
        SetGfxDevice(&m_Device);
    }
    void TearDown() override
    {
        // Destruction runs newest first, so components go before the Transform and the game object
        // they were added to. The test decrements before the body runs: three entries give 2, 1,
        // 0, and an empty list gives no pass. Objects are found again by ID instead of a kept
        // pointer, so one that a test has already destroyed is passed over.
        for (size_t i = m_Created.size(); i-- > 0;)
            if (Object* o = Object::FindLiveObjectLocked(m_Created[i]))
            {
                // Every class but Transform gets its cleanup call before it is freed; that is
                // where a mesh tells its users that it is going.
                if (o->GetDynamicClassID() != Transform::kClassID)
                    o->CleanupBeforeDelete();
                Object::DestroyAndFree(o);
            }
        m_Created.clear();
        // The shared lists, the scene and the mesh ID counter outlive a test, so they are emptied
        // once the objects are gone. The device is taken away after the objects, since a dying
        // mesh may still have buffers to delete on it.
        Renderer::ResetSceneUpdateListsForTests();
        GetRendererScene().Clear();
        Mesh::ResetMeshIDsForTests();
        SetGfxDevice(nullptr);
        ResetLogStateForTests();
    }
    template<class T> T* Make()
    {
        // The instance ID passed in is 0, so the object's real ID is read back from it before
        // being recorded for TearDown.
        auto* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Created.push_back(o->GetInstanceID());
        return o;
    }
    GameObject* MakeGameObject()
    {
        // The object gets its Transform before it is activated. Tests that place an object, such
        // as the owner-space bounds test, take that Transform from it without a check.
        auto* go = Make<GameObject>();
        auto* t = Make<Transform>();
        go->AddComponentInternal(*t);
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        return go;
    }
    // Defaults are set before the component is attached. Attaching this way sends no add
    // announcement: a renderer added after a filter already has its mesh still has none when this
    // returns, and a test that wants the hand-over dispatches the message or activates the filter.
    template<class T> T* Add(GameObject* go)
    {
        T* c = Make<T>();
        c->SetDefaultValues();
        go->AttachComponent(*c);
        return c;
    }
    // Three quads side by side, one per sub-mesh: sub-mesh i spans x from 2i to 2i + 1.
    Mesh* MakeMesh()
    {
        // The 12 vertices are laid out four per quad, so sub-mesh i uses vertices 4i to 4i + 3 and
        // no two sub-meshes share one. Many expected numbers below rest on this layout.
        Mesh* mesh = Make<Mesh>();
        std::vector<Vector3f> p;
        for (int i = 0; i < 3; ++i)
            for (Vector3f v : {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)})
                p.push_back(Vector3f(v.x + 2.0f * float(i), v.y, v.z));
        EXPECT_TRUE(mesh->SetVertices(p.data(), p.size()));
        mesh->SetSubMeshCount(3);
        for (uint32_t i = 0; i < 3; ++i)
        {
            // Two triangles that share the quad's diagonal; for sub-mesh 1 they are 4, 5, 6 and 4,
            // 6, 7. Each sub-mesh thus has six indices, which take 12 bytes in the index buffer at
            // two bytes each.
            const uint32_t tris[6] = {4 * i, 4 * i + 1, 4 * i + 2, 4 * i, 4 * i + 2, 4 * i + 3};
            EXPECT_TRUE(mesh->SetIndices32(tris, 6, i, kPrimitiveTriangles));
        }
        // The box spans x from 0 to 5 and y from 0 to 1 with no depth, so its centre and its
        // extent are both (2.5, 0.5, 0).
        mesh->RecalculateBounds();
        return mesh;
    }

    // The mesh goes while its node is queued: the node's references keep its blocks until the
    // queue is cleared.
    static void ExpectNodeOutlivesMesh(RenderNodeQueue& queue, const MeshRenderNodeData& data, Mesh& mesh)
    {
        // The pointer is copied out first because the node data lives in the queue and cannot be
        // read once the queue is cleared.
        SharedMeshData* shared = data.sharedMesh;
        // With the test's own reference the count can still be read at the end. Mesh, node and
        // test hold three; the mesh's cleanup leaves two, clearing the queue leaves one, and the
        // last Release frees the block. This works out only when a single node in the queue holds
        // the block.
        shared->AddRef();
        mesh.CleanupBeforeDelete();
        EXPECT_EQ(2, shared->GetRefCount());
        queue.Clear();
        EXPECT_EQ(1, shared->GetRefCount());
        shared->Release();
    }

    RecordingGfxDevice m_Device;
    std::vector<InstanceID> m_Created;
};
} // namespace

// A frame appends node data once or twice per node: the buffer grows by doubling (or to the new
// length when that is more), so a frame of many nodes moves it a few times, not once a node.
TEST(RenderNodeQueueTest, NodeDataGrowsToTwiceItsCapacityOrTheNewLength)
{
    RenderNodeQueue queue;
    EXPECT_EQ(queue.AllocateNodeData(40), 0u);
    EXPECT_EQ(queue.GetNodeDataCapacity(), 40u) << "the first length";
    // The write position 40 is rounded up to 48 and the new end is 56. That does not fit in 40
    // bytes, and doubling to 80 is enough.
    EXPECT_EQ(queue.AllocateNodeData(8), 48u) << "16-byte aligned";
    EXPECT_EQ(queue.GetNodeDataCapacity(), 80u) << "twice the old capacity";
    // The end at 56 is rounded up to 64, and 64 + 200 = 264 is more than twice 80, so the length
    // itself becomes the capacity.
    EXPECT_EQ(queue.AllocateNodeData(200), 64u);
    EXPECT_EQ(queue.GetNodeDataCapacity(), 264u) << "the new length when more than twice";
    int moves = 0;
    // From 264 bytes the entries start at 272 and end at 272 + 16000 = 16272. Doubling passes 528,
    // 1056, 2112, 4224 and 8448 and stops at 16896, which is six moves for a thousand appends.
    for (int i = 0; i < 1000; ++i)
    {
        const size_t before = queue.GetNodeDataCapacity();
        queue.AllocateNodeData(16);
        moves += queue.GetNodeDataCapacity() != before ? 1 : 0;
    }
    EXPECT_LE(moves, 7);
}

// Follows one mesh through its whole link with a renderer: handed over by the filter, registered
// in the mesh's user list, edited, and destroyed. The last part covers the other order, where the
// filter has its mesh before a renderer exists.
TEST_F(MeshRendererTest, FilterHandsItsMeshToTheRendererWhoFollowsIt)
{
    Mesh* mesh = MakeMesh();
    GameObject* go = MakeGameObject();
    auto* filter = Add<MeshFilter>(go);
    auto* renderer = Add<MeshRenderer>(go);
    filter->SetMesh(mesh);
    EXPECT_EQ(mesh, renderer->GetCachedMesh());
    // The renderer is the one user counted here; the filter refers to the mesh without joining
    // that list.
    EXPECT_EQ(1u, mesh->CountObjectUsers());
    EXPECT_FLOAT_EQ(2.5f, renderer->GetLocalAABB().m_Extent.x);

    // The same mesh again changes nothing.
    renderer->ClearDirtyFlags();
    // The flags were cleared just before, so a dirty box after this call could only come from the
    // repeated assignment.
    filter->SetMesh(mesh);
    EXPECT_FALSE(renderer->IsBoundsDirty());

    // Mesh edits reach the renderer through the mesh's user list.
    mesh->RecalculateBounds();
    // The recalculated box equals the old one, yet the renderer is still marked: the notice
    // follows the edit and not a change in values.
    EXPECT_TRUE(renderer->IsBoundsDirty());

    // The dying mesh leaves the renderer without a mesh and a zero box.
    mesh->CleanupBeforeDelete();
    // Cleanup alone breaks the link, while the mesh object still exists. BoundsChanged is then
    // called so that the box read next is one worked out with no mesh.
    EXPECT_EQ(nullptr, renderer->GetCachedMesh());
    renderer->BoundsChanged();
    EXPECT_EQ(Vector3f(0, 0, 0), renderer->GetLocalAABB().m_Extent);

    // A renderer added later gets the filter's mesh when the filter activates.
    Mesh* other = MakeMesh();
    GameObject* second = MakeGameObject();
    auto* laterFilter = Add<MeshFilter>(second);
    // There is no renderer beside the filter yet, so the mesh can only be kept for later;
    // activating the filter is what passes it on.
    laterFilter->SetMesh(other);
    auto* later = Add<MeshRenderer>(second);
    laterFilter->PostLoadActivate(0);
    EXPECT_EQ(other, later->GetCachedMesh());
}

// Only the plain mesh renderer takes the filter's mesh, and one added after the filter gets it
// from the add announcement, before anything activates.
TEST_F(MeshRendererTest, TheAddAnnouncementHandsTheMeshToAPlainRendererOnly)
{
    // The skinned renderer is on the same object throughout, so both ways of handing over, SetMesh
    // and the announcement, are shown to leave it alone.
    Mesh* mesh = MakeMesh();
    GameObject* go = MakeGameObject();
    auto* filter = Add<MeshFilter>(go);
    auto* skinned = Add<SkinnedMeshRenderer>(go);
    filter->SetMesh(mesh);
    EXPECT_EQ(nullptr, skinned->GetMesh());

    auto* renderer = Add<MeshRenderer>(go);
    // Still empty although the filter already has its mesh, which shows that the dispatch below
    // does the work.
    EXPECT_EQ(nullptr, renderer->GetCachedMesh());
    // The message carries the new component itself, so the filter can tell which kind of renderer
    // was added before giving it the mesh.
    MessageData data = MessageData::ForObject(renderer, Component::kClassID);
    go->DispatchMessage(kOnDidAddComponent, data);
    EXPECT_EQ(mesh, renderer->GetCachedMesh());
    EXPECT_EQ(nullptr, skinned->GetMesh());
    // Handing the mesh over does not take it away from the filter.
    EXPECT_EQ(mesh->GetInstanceID(), filter->GetMeshInstanceID());
}

// Slots 0, 1 and 2 name sub-meshes 2, 0 and 2, so order and repeats are covered too. The slots are
// filled before any mesh is set; the first mesh then gives the batch its identity, and a different
// mesh ends it.
TEST_F(MeshRendererTest, StaticBatchesBoundTheirSubMeshesAndEndWhenTheMeshChanges)
{
    Mesh* a = MakeMesh();
    Mesh* b = MakeMesh();
    auto* renderer = Add<MeshRenderer>(MakeGameObject());
    renderer->SetMaterialCount(3);
    renderer->SetSubsetIndex(0, 2);
    renderer->SetSubsetIndex(1, 0);
    renderer->SetSubsetIndex(2, 2);
    renderer->SetMeshInstanceID(a->GetInstanceID());
    EXPECT_EQ(3u, renderer->GetSubsetIndices().size()) << "the first mesh keeps the batch";
    // A batch is named by its mesh's instance ID. Zero stands for no batch, as the check after the
    // mesh change shows.
    EXPECT_EQ(a->GetInstanceID(), renderer->GetStaticBatchIndex());
    // Sub-meshes 0 and 2: x from 0 to 5.
    const AABB box = renderer->GetLocalAABB();
    EXPECT_FLOAT_EQ(2.5f, box.m_Center.x);
    EXPECT_FLOAT_EQ(2.5f, box.m_Extent.x);

    // Switching meshes has to drop the batch, because its sub-mesh numbers refer to the old mesh.
    // The renderer also moves from one user list to the other, so later edits to the old mesh no
    // longer reach it.
    renderer->SetMeshInstanceID(b->GetInstanceID());
    EXPECT_TRUE(renderer->GetSubsetIndices().empty());
    EXPECT_EQ(0, renderer->GetStaticBatchIndex());
    EXPECT_EQ(0u, a->CountObjectUsers());
    EXPECT_EQ(1u, b->CountObjectUsers());
}

// What components added beside a renderer fit themselves to, through the object model's query
// that the renderer class installs: the mesh box in the owner's own space whatever the owner's
// place, a batched renderer's box brought back from its batch space, nothing without a box.
TEST_F(MeshRendererTest, OwnerSpaceBoundsAnswerComponentsAddedBesideTheRenderer)
{
    // One pair of output vectors is reused for all the queries, first without a box, then with a
    // plain renderer, then with a batched one.
    Mesh* mesh = MakeMesh();
    GameObject* go = MakeGameObject();
    Transform& t = *go->GetTransformPtr();
    auto* filter = Add<MeshFilter>(go);
    // The outputs start at 9 so that the zeros checked below can only have been written by the
    // query: it clears them even when it returns false.
    Vector3f centre(9, 9, 9), extents(9, 9, 9);
    EXPECT_FALSE(GetRendererLocalBoundsInOwnerSpace(*go, centre, extents)) << "no renderer";
    EXPECT_EQ(Vector3f(0, 0, 0), centre);
    EXPECT_EQ(Vector3f(0, 0, 0), extents);

    Add<MeshRenderer>(go);
    EXPECT_FALSE(GetRendererLocalBoundsInOwnerSpace(*go, centre, extents)) << "a renderer without a mesh has an empty box";

    filter->SetMesh(mesh);
    // A shift, a quarter turn about y and a doubled scale would all show in the result if the
    // owner's placement leaked into it. The expected box is still exactly the mesh's own.
    t.SetPosition(Vector3f(1, 2, 3));
    t.SetLocalRotation(Quaternionf(0, 0.70710677f, 0, 0.70710677f));
    t.SetLocalScale(Vector3f(2, 2, 2));
    ASSERT_TRUE(GetRendererLocalBoundsInOwnerSpace(*go, centre, extents));
    EXPECT_EQ(Vector3f(2.5f, 0.5f, 0), centre);
    EXPECT_EQ(Vector3f(2.5f, 0.5f, 0), extents);

    // Batched: the box is in the batch's (here world) space.
    GameObject* batched = MakeGameObject();
    // The batch box covers x from 0 to 5 in world space. Undoing the shift by 10 and the scale of
    // 2 maps the ends to (0 - 10) / 2 = -5 and (5 - 10) / 2 = -2.5, which gives the centre -3.75
    // and the extent 1.25. The y axis is neither moved nor scaled, so it stays at 0.5.
    batched->GetTransformPtr()->SetPosition(Vector3f(10, 0, 0));
    batched->GetTransformPtr()->SetLocalScale(Vector3f(2, 1, 1));
    auto* batchedRenderer = Add<MeshRenderer>(batched);
    batchedRenderer->SetMaterialCount(3);
    for (int i = 0; i < 3; ++i)
        batchedRenderer->SetSubsetIndex(i, i);
    // The slots were filled first, so this first mesh keeps them and the renderer counts as
    // batched.
    batchedRenderer->SetMeshInstanceID(mesh->GetInstanceID());
    ASSERT_TRUE(GetRendererLocalBoundsInOwnerSpace(*batched, centre, extents));
    EXPECT_FLOAT_EQ(-3.75f, centre.x);
    EXPECT_FLOAT_EQ(0.5f, centre.y);
    EXPECT_FLOAT_EQ(0.0f, centre.z);
    EXPECT_FLOAT_EQ(1.25f, extents.x);
    EXPECT_FLOAT_EQ(0.5f, extents.y);
    EXPECT_FLOAT_EQ(0.0f, extents.z);
}

TEST_F(MeshRendererTest, RenderNodesHoldTheMeshDataUntilReleased)
{
    RenderNodeQueue queue;
    auto* empty = Add<MeshRenderer>(MakeGameObject());
    // Without a mesh there is nothing to hold, so the renderer returns -1 and leaves the queue as
    // it was. Callers have to test the index before they look up a node.
    EXPECT_EQ(-1, empty->AddAsRenderNode(queue, 0, 0, 0));
    EXPECT_EQ(0, queue.GetNodeCount());

    Mesh* mesh = MakeMesh();
    Mesh* extra = MakeMesh();
    auto* renderer = Add<MeshRenderer>(MakeGameObject());
    renderer->SetMeshInstanceID(mesh->GetInstanceID());
    renderer->SetAdditionalVertexStreams(extra);
    const int index = renderer->AddAsRenderNode(queue, 7, 8, 0);
    ASSERT_EQ(0, index);
    const RenderNode& node = queue.GetNode(index);
    EXPECT_EQ(kRendererMesh, node.rendererType);
    EXPECT_EQ(7, node.callerValue0);
    ASSERT_GE(node.customDataOffset, 0);
    // The data sits in the queue's own byte buffer, which moves when it grows. The pointer is good
    // only while nothing more is added to this queue, so the test adds no node after taking it.
    auto* data = static_cast<const MeshRenderNodeData*>(queue.GetNodeData(uint32_t(node.customDataOffset)));
    EXPECT_EQ(renderer->GetInstanceID(), data->rendererInstanceID);
    ASSERT_NE(nullptr, data->additionalRendering);
    MeshBuffers buffers;
    ASSERT_TRUE(data->BuildDrawBuffers(1, buffers, 0));
    EXPECT_EQ(2u, buffers.streamCount) << "the additional mesh's stream follows the main one";
    EXPECT_NE(nullptr, buffers.indexBuffer);

    // The node draws what it holds: the renderer moved on to a one-triangle mesh meanwhile, and
    // a sub-mesh past the last draws the last one.
    Mesh* other = Make<Mesh>();
    const Vector3f p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint32_t tri[3] = {0, 1, 2};
    ASSERT_TRUE(other->SetVertices(p, 3));
    ASSERT_TRUE(other->SetIndices32(tri, 3, 0, kPrimitiveTriangles));
    // The new mesh has one triangle, so drawing it would record three indices starting at byte 0.
    // The six indices at byte 24 expected below can only come from the mesh that was queued.
    renderer->SetMeshInstanceID(other->GetInstanceID());
    ASSERT_NE(nullptr, node.drawCallback);
    RendererDrawContext context;
    context.device = &m_Device;
    m_Device.draws.clear();
    // Sub-mesh 5 does not exist and is brought down to 2, whose indices start after two sub-meshes
    // of six two-byte indices each: 2 * 6 * 2 = 24.
    node.drawCallback(queue, index, context, 5);
    ASSERT_EQ(1u, m_Device.draws.size());
    EXPECT_EQ(6, m_Device.draws[0].indexCount);
    EXPECT_EQ(2u * 6u * 2u, m_Device.draws[0].firstIndexByte) << "sub-mesh 2 of the queued mesh";
    EXPECT_EQ(2, m_Device.draws[0].streamCount);
    EXPECT_EQ(data->rendering->m_IndexBuffer, m_Device.draws[0].indexBuffer);

    // Called with the draw already made, since the helper cleans up the mesh and empties the
    // queue.
    ExpectNodeOutlivesMesh(queue, *data, *mesh);
}

// A node keeps the static batch it was queued in: a run of its sub-meshes merges into one draw
// from the held buffers after the renderer has left the batch for another mesh.
TEST_F(MeshRendererTest, QueuedRunsMergeByTheStaticBatchTheirNodesWereMadeIn)
{
    // The same run is drawn twice: through the renderer while it is in the batch, and through the
    // node's callback once the renderer has left. The two must merge alike.
    RenderNodeQueue queue;
    Mesh* mesh = MakeMesh();
    auto* renderer = Add<MeshRenderer>(MakeGameObject());
    renderer->SetMaterialCount(2);
    renderer->SetSubsetIndex(0, 0);
    renderer->SetSubsetIndex(1, 1);
    renderer->SetMeshInstanceID(mesh->GetInstanceID());
    const int index = renderer->AddAsRenderNode(queue, 0, 0, 0);
    ASSERT_EQ(0, index);
    const RenderNode& node = queue.GetNode(index);
    // The node stores the batch's identity by value, so the renderer can change without altering
    // what is queued.
    EXPECT_EQ(mesh->GetInstanceID(), node.staticBatchIndex);
    EXPECT_EQ(int(mesh->GetMeshID()), node.meshRenderID);
    const auto* data = static_cast<const MeshRenderNodeData*>(queue.GetNodeData(uint32_t(node.customDataOffset)));
    // Both entries point at the same renderer and node and differ only in their slot, 0 or 1,
    // which stand for neighbouring sub-meshes of one batch.
    RendererBatchInstance run[2];
    for (int i = 0; i < 2; ++i)
    {
        run[i].renderer = renderer;
        run[i].nodeIndex = index;
        run[i].subsetIndex = i;
        run[i].worldMatrix = node.worldMatrix;
    }
    RendererDrawContext context;
    context.device = &m_Device;
    // With dynamic batching off, a merge can only come from the static batch.
    context.dynamicBatching = false;
    // Meshes made at run time have negative ids: they still name a batch.
    m_Device.log.clear();
    renderer->DrawMultiple(run, 2, context);
    EXPECT_EQ(1, std::count(m_Device.log.begin(), m_Device.log.end(), std::string("DrawBuffers"))) << "the renderer's own run";

    renderer->SetMeshInstanceID(MakeMesh()->GetInstanceID());
    ASSERT_EQ(0, renderer->GetStaticBatchIndex());
    ASSERT_NE(nullptr, node.drawMultipleCallback);
    m_Device.draws.clear();
    m_Device.log.clear();
    node.drawMultipleCallback(queue, run, 2, context);
    EXPECT_EQ(1, std::count(m_Device.log.begin(), m_Device.log.end(), std::string("DrawBuffers"))) << "one draw for the batch";
    // One logged call but two recorded draws: the single call carries two index ranges. The second
    // starts at byte 12, after the six two-byte indices of sub-mesh 0.
    ASSERT_EQ(2u, m_Device.draws.size());
    EXPECT_EQ(0u, m_Device.draws[0].firstIndexByte);
    EXPECT_EQ(12u, m_Device.draws[1].firstIndexByte);
    EXPECT_EQ(data->rendering->m_IndexBuffer, m_Device.draws[0].indexBuffer) << "drawn from the held buffers";
    ExpectNodeOutlivesMesh(queue, *data, *mesh);
}

// The renderer's own property sheet reaches the device before each of its draws: alone, as a
// queued node and in a run of queued nodes.
TEST_F(MeshRendererTest, RendererSheetsGoToTheDeviceWithTheirDraws)
{
    // One renderer and one queued node serve all three ways of drawing, so the cases differ only
    // in the path taken to the device.
    RenderNodeQueue queue;
    Mesh* mesh = MakeMesh();
    auto* renderer = Add<MeshRenderer>(MakeGameObject());
    renderer->SetMeshInstanceID(mesh->GetInstanceID());
    renderer->GetWritablePropertySheet().SetVector(ShaderPropertyID("_Color"), Shaders::Vector4f{1, 0, 0, 1}, false);
    // The hash is computed after the last write to the sheet, so that it covers the colour, and
    // before the node is queued.
    renderer->GetWritablePropertySheet().ComputeHash();
    const int index = renderer->AddAsRenderNode(queue, 0, 0, 0);
    ASSERT_EQ(0, index);
    const RenderNode& node = queue.GetNode(index);
    RendererBatchInstance run[2];
    for (int i = 0; i < 2; ++i)
    {
        run[i].renderer = renderer;
        run[i].nodeIndex = index;
        // The run uses sub-meshes 0 and 2, which are not next to each other.
        run[i].subsetIndex = 2 * i;
    }
    RendererDrawContext context;
    context.device = &m_Device;
    struct Case
    {
        const char* what;
        int way;
    };
    const Case cases[] = {{"the renderer's own draw", 0}, {"a queued node", 1}, {"a run of queued nodes", 2}};
    for (const Case& c : cases)
    {
        // Both records are emptied for each way of drawing; otherwise the sheet sent by an earlier
        // case could satisfy a later one.
        m_Device.log.clear();
        m_Device.details.clear();
        if (c.way == 0)
            renderer->DrawSubMesh(0, context);
        else if (c.way == 1)
            node.drawCallback(queue, index, context, 0);
        else
            node.drawMultipleCallback(queue, run, 2, context);
        // If no sheet was sent, the search ends at the log's end, which lies past any draw, so the
        // comparison below fails as well. Order and presence are checked in one step.
        const auto sheet = std::find(m_Device.log.begin(), m_Device.log.end(), std::string("SetShaderPropertiesCopied"));
        const auto draw = std::find(m_Device.log.begin(), m_Device.log.end(), std::string("DrawBuffers"));
        ASSERT_NE(m_Device.log.end(), draw) << c.what;
        EXPECT_LT(sheet - m_Device.log.begin(), draw - m_Device.log.begin()) << c.what;
        // Searching backwards from position 0 can only match at the start of the string, so this
        // is a starts-with test. It finds the colour's four components, 1 0 0 1, in what the
        // device received.
        EXPECT_NE(m_Device.details.end(), std::find_if(m_Device.details.begin(), m_Device.details.end(), [](const std::string& d) {
                      return d.rfind("sheet 1 0 0 1", 0) == 0;
                  })) << c.what;
    }
}

// A skinned buffer stands in for stream 0 also when the mesh keeps no stream on the device, and
// the additional mesh's streams follow it.
TEST_F(MeshRendererTest, TheStreamZeroOverrideFillsTheFirstSlotWhenNoMainStreamIsThere)
{
    // The node data is filled by hand here instead of by a renderer, which allows a state where
    // the main mesh has stream descriptions but no buffers.
    Mesh* mesh = MakeMesh();
    Mesh* extra = MakeMesh();
    // No draw or queueing happens in this test, so both meshes' buffers must be made explicitly
    // before their rendering data is read.
    mesh->UploadBuffers();
    extra->UploadBuffers();
    // Work is done on a copy so that the mesh keeps its own buffers for its later cleanup. The
    // copy belongs to the test, which releases it at the end.
    SharedMeshRenderingData* bare = SharedMeshRenderingData::Clone(*mesh->GetRenderingData());
    for (MeshStreamEntry& e : bare->m_Streams)
        e.buffer = nullptr;
    GfxBuffer* skinned = m_Device.CreateVertexBuffer();
    MeshRenderNodeData data;
    data.sharedMesh = &mesh->GetSharedData();
    data.rendering = bare;
    data.additionalRendering = extra->GetRenderingData();
    data.stream0Override = skinned;
    MeshBuffers buffers;
    ASSERT_TRUE(data.BuildDrawBuffers(1, buffers, 0));
    // Slot 0 goes to the skinned buffer and slot 1 to the additional mesh. The emptied main stream
    // takes up no slot of its own.
    ASSERT_EQ(2u, buffers.streamCount);
    EXPECT_EQ(skinned, buffers.streams[0].buffer);
    // The stride still comes from the main mesh's stream description, which the copy kept when its
    // buffer pointers were cleared. The replacement buffer must therefore use the same vertex
    // layout.
    EXPECT_EQ(mesh->GetRenderingData()->m_Streams[0].stride, buffers.streams[0].stride);
    EXPECT_EQ(extra->GetRenderingData()->m_Streams[0].buffer, buffers.streams[1].buffer);
    bare->Release();
    m_Device.DeleteBuffer(skinned);
}

// Draws made for one frame have no game object or filter; the mesh, layer and sub-mesh are given
// on creation, and the list owns the renderers. They must still produce the same kind of node as a
// MeshRenderer does.
TEST_F(MeshRendererTest, IntermediateMeshDrawsQueueMeshNodes)
{
    IntermediateRendererList list;
    RenderNodeQueue queue;
    MeshIntermediateRenderer* empty = MeshIntermediateRenderer::Create(Matrix4x4f(), nullptr, 0, 0, 1, true, 0, &list);
    EXPECT_EQ(-1, empty->AddAsRenderNode(queue, 0, 0, 0));
    EXPECT_EQ(0, queue.GetNodeCount());

    Mesh* mesh = MakeMesh();
    // Precondition for the check after queueing: the vertices have not reached the device yet, so
    // clean state bits later mean that adding the node uploaded them.
    ASSERT_NE(0, mesh->GetStateBits() & kMeshVerticesDirty);
    MeshIntermediateRenderer* r = MeshIntermediateRenderer::Create(Matrix4x4f(), mesh, 0, 3, 1, true, 2, &list);
    const int index = r->AddAsRenderNode(queue, 5, 6, 0);
    ASSERT_EQ(0, index);
    EXPECT_EQ(0, mesh->GetStateBits() & (kMeshVerticesDirty | kMeshIndicesDirty)) << "the mesh's buffers are made first";
    const RenderNode& node = queue.GetNode(index);
    EXPECT_EQ(kRendererMesh, node.rendererType);
    EXPECT_EQ(3, node.layer);
    EXPECT_EQ(1, node.materialCount);
    // There is one material, and its slot 0 names sub-mesh 2, the one given on creation.
    EXPECT_EQ(2, queue.GetSubsetIndex(node, 0));
    ASSERT_GE(node.customDataOffset, 0);
    auto* data = static_cast<const MeshRenderNodeData*>(queue.GetNodeData(uint32_t(node.customDataOffset)));
    MeshBuffers buffers;
    ASSERT_TRUE(data->BuildDrawBuffers(1, buffers, 0));
    EXPECT_NE(nullptr, buffers.indexBuffer);

    ExpectNodeOutlivesMesh(queue, *data, *mesh);
}

// Frame draws join their mesh's list in the order they are made; a mesh change leaves them as
// they were, and a renderer released before its mesh leaves the mesh's list.
TEST_F(MeshRendererTest, IntermediateMeshDrawsFollowTheirMeshList)
{
    // The mesh keeps its frame renderers in a ring whose head lives in the mesh. New ones go in at
    // the tail, and an empty ring points back at its own head in both directions.
    Mesh* mesh = MakeMesh();
    IntermediateRendererList list;
    MeshIntermediateRenderer* older = MeshIntermediateRenderer::Create(Matrix4x4f(), mesh, 0, 0, 1, true, 0, &list);
    MeshIntermediateRenderer* newer = MeshIntermediateRenderer::Create(Matrix4x4f(), mesh, 0, 0, 1, true, 1, &list);
    MeshIntermediateNode& head = mesh->GetIntermediateRenderers();
    // The list stores the renderers as a base type, and the cast adjusts the address to that base
    // so the pointers can be compared.
    ASSERT_EQ(static_cast<MeshIntermediateUser*>(older), head.next->user);
    ASSERT_EQ(static_cast<MeshIntermediateUser*>(newer), head.next->next->user);
    // The second entry leads back to the head, so the ring holds exactly these two.
    EXPECT_EQ(&head, head.next->next->next);

    // Taken as a copy, so the comparison below is with the box as it was before the mesh's bounds
    // changed.
    const AABB before = older->GetLocalAABB();
    mesh->SetBounds(AABB(Vector3f(9, 9, 9), Vector3f(1, 1, 1)));
    EXPECT_EQ(before.m_Center, older->GetLocalAABB().m_Center) << "the frame keeps the bounds it was made with";
    EXPECT_EQ(mesh, older->GetMesh());
    EXPECT_EQ(&head, head.next->next->next);

    // Releasing from index 0 empties the whole list while the mesh is still alive. Each renderer
    // has to unlink itself, or the mesh would keep pointers to freed ones.
    list.ReleaseFrom(0);
    EXPECT_EQ(&head, head.next);
    EXPECT_EQ(&head, head.prev);
}

// A mesh destroyed mid-frame: its queued node keeps the geometry it holds, the renderer forgets
// the mesh, adds and draws nothing more, and is released later without touching the mesh.
TEST_F(MeshRendererTest, IntermediateMeshDrawOutlivesItsDestroyedMesh)
{
    // Order is the point here: the node is queued, the mesh dies, and only afterwards are the
    // queue and the renderer released.
    Mesh* mesh = MakeMesh();
    IntermediateRendererList list;
    RenderNodeQueue queue;
    MeshIntermediateRenderer* r = MeshIntermediateRenderer::Create(Matrix4x4f(), mesh, 0, 0, 1, true, 0, &list);
    ASSERT_EQ(0, r->AddAsRenderNode(queue, 0, 0, 0));
    RendererDrawContext context;
    context.device = &m_Device;

    mesh->CleanupBeforeDelete();
    EXPECT_EQ(nullptr, r->GetMesh()) << "forgotten as soon as the mesh is cleaned up";
    // Cleanup must come before the free, since it is the step that makes the renderers forget the
    // mesh. TearDown later finds no live object under this ID and passes it over.
    Object::DestroyAndFree(mesh);

    // With no mesh the renderer behaves like one created without any. The single node still
    // counted is the one queued before the mesh died.
    EXPECT_EQ(-1, r->AddAsRenderNode(queue, 0, 0, 0));
    EXPECT_EQ(1, queue.GetNodeCount());
    EXPECT_FALSE(r->CanDrawMultiple());
    m_Device.draws.clear();
    r->DrawSubMesh(0, context);
    EXPECT_TRUE(m_Device.draws.empty());
    // The mesh object's memory is already gone, so clearing the queue can work only through the
    // references the node holds itself.
    queue.Clear();
    // The renderer is no longer linked to a mesh at this point; unlinking from the destroyed one
    // would write into freed memory.
    list.ReleaseFrom(0);
    EXPECT_EQ(0u, list.Count());
}

TEST_F(MeshRendererTest, SubMeshesDrawThroughTheDeviceClampedToTheLast)
{
    Mesh* mesh = MakeMesh();
    auto* renderer = Add<MeshRenderer>(MakeGameObject());
    renderer->SetMeshInstanceID(mesh->GetInstanceID());
    RendererDrawContext context;
    context.device = &m_Device;
    // Sub-mesh 1 exists, while 5 is past the last of three and is drawn as sub-mesh 2. Either way
    // there is one draw of six indices.
    for (int subset : {1, 5})
    {
        m_Device.draws.clear();
        renderer->DrawSubMesh(subset, context);
        ASSERT_EQ(1u, m_Device.draws.size()) << subset;
        EXPECT_EQ(6, m_Device.draws[0].indexCount);
        EXPECT_EQ(1u, m_Device.draws[0].channelMask & 1u) << "positions bound";
    }
    m_Device.draws.clear();
    Add<MeshRenderer>(MakeGameObject())->DrawSubMesh(0, context);
    EXPECT_TRUE(m_Device.draws.empty()) << "no mesh, no draw";
}

// The pass says what the draw feeds: only the channels it reads, tangents included (their slot is
// the program's), default streams for what the mesh lacks; a pass that does not say gets the
// mesh's own channels.
TEST_F(MeshRendererTest, DrawsFeedTheChannelsThePassReads)
{
    // The mesh has positions, normals, tangents and one set of texture coordinates, but no
    // colours. Both a scene renderer and a frame renderer draw it for each kind of pass, and must
    // agree on the channels.
    Mesh* mesh = MakeMesh();
    const size_t n = mesh->GetVertexCount();
    std::vector<Vector3f> normals(n, Vector3f(0, 0, 1));
    // Tangents take four floats per vertex and texture coordinates two, hence the lengths 48 and
    // 24 for 12 vertices.
    std::vector<float> tangents(4 * n, 1.0f), uvs(2 * n, 0.5f);
    ASSERT_TRUE(mesh->SetNormals(normals.data(), n));
    ASSERT_TRUE(mesh->SetTangents(tangents.data(), n));
    ASSERT_TRUE(mesh->SetUVs(0, uvs.data(), 2, n));
    auto* renderer = Add<MeshRenderer>(MakeGameObject());
    renderer->SetMeshInstanceID(mesh->GetInstanceID());
    IntermediateRendererList list;
    auto* intermediate = MeshIntermediateRenderer::Create(Matrix4x4f(), mesh, 0, 0, 0, false, 0, &list);

    const uint32_t kPos = 1u << kShaderChannelVertex, kNormal = 1u << kShaderChannelNormal, kColor = 1u << kShaderChannelColor,
                   kUV = 1u << kShaderChannelTexCoord0, kTangent = 1u << kShaderChannelTangent;
    // Each binding pairs a program slot with a mesh channel. The variants start as copies of the
    // position and texture-coordinate pass and add to it, and the silent one is left without
    // bindings.
    ChannelAssignment unlit, bumped, coloured, silent;
    unlit.Bind(0, kShaderChannelVertex);
    unlit.Bind(4, kShaderChannelTexCoord0);
    bumped = unlit;
    bumped.Bind(2, kShaderChannelNormal);
    bumped.Bind(9, kShaderChannelTangent);
    coloured = unlit;
    coloured.Bind(1, kShaderChannelColor); // the mesh has no colours
    struct Case
    {
        const char* what;
        const ChannelAssignment* channels;
        uint32_t mask;
    };
    // The first two rows expect the same mask: an empty assignment counts as no assignment.
    // Tangents are missing from it although the mesh has them, because only a pass can say which
    // slot they go to.
    const Case cases[] = {
        {"no pass channels", nullptr, kPos | kNormal | kUV},
        {"a pass that names none", &silent, kPos | kNormal | kUV},
        {"position and uv", &unlit, kPos | kUV},
        {"normal and tangent", &bumped, kPos | kNormal | kUV | kTangent},
        {"a colour the mesh lacks", &coloured, kPos | kUV | kColor},
    };
    for (const Case& c : cases)
        for (BaseRenderer* r : {static_cast<BaseRenderer*>(renderer), static_cast<BaseRenderer*>(intermediate)})
        {
            RendererDrawContext context;
            context.device = &m_Device;
            context.channels = c.channels;
            m_Device.draws.clear();
            r->DrawSubMesh(0, context);
            ASSERT_EQ(1u, m_Device.draws.size()) << c.what;
            EXPECT_EQ(c.mask, m_Device.draws[0].channelMask) << c.what;
            if (c.channels == &coloured)
            {
                // The mesh's own data is not enough for this pass, so at least one more stream
                // must be bound beside it.
                EXPECT_GT(m_Device.draws[0].streamCount, 1) << "a default stream feeds the colour";
            }
        }
    // A run of renderers drawn together binds the pass's channels as well.
    RendererBatchInstance run[2];
    run[0].renderer = renderer;
    run[1].renderer = intermediate;
    // The second entry is moved so the two differ in placement as well as in renderer type.
    run[1].worldMatrix.SetTranslate(Vector3f(0, 5, 0));
    for (const Case& c : {cases[0], cases[2], cases[3]})
    {
        RendererDrawContext context;
        context.device = &m_Device;
        context.channels = c.channels;
        m_Device.draws.clear();
        renderer->DrawMultiple(run, 2, context);
        ASSERT_FALSE(m_Device.draws.empty()) << c.what;
        // How many draws the run becomes is left open; whatever the count, each one must feed the
        // same channels.
        for (const RecordingGfxDevice::RecordedDraw& d : m_Device.draws)
            EXPECT_EQ(c.mask, d.channelMask) << c.what << " (run)";
    }
    // The frame renderer is released while its mesh is still alive; TearDown destroys the mesh
    // afterwards.
    list.ReleaseFrom(0);
}

// A run of mesh draws batched on one device and then on another: the second device is handed
// only buffers it made, whether the first is still there or gone and a new device was made at
// its very address.
namespace
{
// Owns the buffers it makes, as a GL context does, and counts the buffers of others it is asked
// to delete (it leaves them alone).
class BufferOwningDevice : public RecordingGfxDevice
{
public:
    GfxBuffer* CreateIndexBuffer() override { return Keep(RecordingGfxDevice::CreateIndexBuffer()); }
    GfxBuffer* CreateVertexBuffer() override { return Keep(RecordingGfxDevice::CreateVertexBuffer()); }
    // Erasing from the set tells in one step whether the buffer was made here. A null pointer is
    // ignored and not counted as a stranger.
    void DeleteBuffer(GfxBuffer* buffer) override
    {
        if (buffer == nullptr)
            return;
        if (made.erase(buffer) == 0)
        {
            ++strangers;
            return;
        }
        RecordingGfxDevice::DeleteBuffer(buffer);
    }
    // Every draw recorded so far read buffers of this device only.
    bool DrewFromItsOwn() const
    {
        // A buffer leaves the set when it is deleted, so this has to be asked before the buffers
        // used by the recorded draws are released; otherwise they would look foreign.
        for (const RecordedDraw& d : draws)
            if ((d.indexBuffer != nullptr && made.count(d.indexBuffer) == 0) ||
                (d.vertexBuffer != nullptr && made.count(d.vertexBuffer) == 0))
                return false;
        // With no draws at all the answer is false, so a device that was never used cannot pass
        // the check.
        return !draws.empty();
    }
    std::set<const GfxBuffer*> made;
    int strangers = 0;

private:
    GfxBuffer* Keep(GfxBuffer* b)
    {
        made.insert(b);
        return b;
    }
};
} // namespace

// The mesh and its renderers stay the same while the device under them changes. With the address
// reused, comparing device pointers would not reveal the change, so that case shows whether stale
// buffers are recognised by other means.
TEST_F(MeshRendererTest, ABatchedRunOnASecondDeviceDrawsWithBuffersOfItsOwn)
{
    struct Case
    {
        const char* what;
        bool firstGone;
    };
    // Without dynamic batching the run draws straight from the mesh's buffers.
    const Case cases[] = {
        {"first device still there", false},
        {"first device gone, its address reused", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Raw storage lets the test end one device and build the next at the same address. Nothing
        // destroys a device placed here automatically, so every path below calls the destructor
        // itself.
        alignas(BufferOwningDevice) unsigned char slot[sizeof(BufferOwningDevice)];
        BufferOwningDevice* first = new (slot) BufferOwningDevice();
        SetGfxDevice(first);
        Mesh* mesh = MakeMesh();
        IntermediateRendererList list;
        std::vector<RendererBatchInstance> instances;
        for (int i = 0; i < 2; ++i)
        {
            Matrix4x4f m;
            m.SetPosition(Vector3f(float(i), 0, 0));
            RendererBatchInstance& instance = instances.emplace_back();
            instance.renderer = MeshIntermediateRenderer::Create(m, mesh, 0, 0, 1, true, 0, &list);
            instance.worldMatrix = m;
        }
        ASSERT_TRUE(instances[0].renderer->CanDrawMultiple());
        RendererDrawContext context;
        context.dynamicBatching = false;
        context.device = first;
        instances[0].renderer->DrawMultiple(instances.data(), int(instances.size()), context);
        ASSERT_TRUE(first->DrewFromItsOwn());

        std::unique_ptr<BufferOwningDevice> kept;
        BufferOwningDevice* second = nullptr;
        if (c.firstGone)
        {
            // The mesh still refers to buffers of this device when it ends. They must be neither
            // drawn nor handed to its successor for deletion.
            first->~BufferOwningDevice();
            second = new (slot) BufferOwningDevice();
        }
        else
        {
            kept = std::make_unique<BufferOwningDevice>();
            second = kept.get();
        }
        SetGfxDevice(second);
        context.device = second;
        // Drawing twice covers the first draw, which has to make new buffers, and the next one,
        // which can use those already made.
        for (int draw = 0; draw < 2; ++draw)
            instances[0].renderer->DrawMultiple(instances.data(), int(instances.size()), context);
        EXPECT_TRUE(second->DrewFromItsOwn());
        if (!c.firstGone)
        {
            // The old device is still alive in this case, so its buffers can be deleted by their
            // owner. The empty set and the zero count of strangers show that nothing was lost or
            // returned to the wrong device.
            EXPECT_TRUE(first->made.empty()) << "the first device's buffers went back through it";
            EXPECT_EQ(first->strangers, 0);
            first->~BufferOwningDevice();
        }
        // Renderers go first, then the mesh, while the second device is still the current one. The
        // mesh's buffers are thus deleted by the device that made them, which the count of
        // strangers confirms.
        list.ReleaseFrom(0);
        mesh->CleanupBeforeDelete();
        Object::DestroyAndFree(mesh);
        EXPECT_EQ(second->strangers, 0);
        // The fixture's device is made current before the second one ends, so no pointer to a
        // destroyed device stays behind for the next case or TearDown.
        SetGfxDevice(&m_Device);
        if (c.firstGone)
            second->~BufferOwningDevice();
    }
}

// ---------------------------------------------------------------------------------------------
// On Mesa: a sub-mesh drawn by the renderer reaches the pixels (skipped without an EGL display).

#include <cstring>

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "TestSupport/GfxDevice/MesaDevice.h"

namespace
{
// Runs the same fixture against a real GL device, so results are checked as pixels and draw counts
// instead of recorded calls.
class MeshRendererMesaTest : public MeshRendererTest
{
protected:
    void SetUp() override
    {
        MeshRendererTest::SetUp();
        // A skip leaves SetUp but gtest still runs TearDown, so the calls made there are also
        // reached when no device was created.
        if (!MesaDevice::Available())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
        ASSERT_TRUE(m_Mesa.Create());
    }
    void TearDown() override
    {
        // Targets go first, then the objects, and the device last, since it must still exist while
        // the meshes are being destroyed.
        m_Mesa.DestroyTargets();
        MeshRendererTest::TearDown(); // meshes delete their buffers on the device
        m_Mesa.Shutdown();
    }
    MesaDevice m_Mesa;
};
} // namespace

TEST_F(MeshRendererMesaTest, TheNamedSubMeshIsDrawn)
{
    // Sub-mesh 0 covers the left half in red, sub-mesh 1 the right half in green.
    Mesh* mesh = Make<Mesh>();
    // Positions are given straight in clip space, from -1 to 1, and all three matrices below are
    // identity. The edge at x = 0 has its own vertices for each half, because the halves differ in
    // colour.
    const Vector3f p[8] = {{-1, -1, 0}, {0, -1, 0}, {0, 1, 0}, {-1, 1, 0}, {0, -1, 0}, {1, -1, 0}, {1, 1, 0}, {0, 1, 0}};
    // Colours are packed with red in the lowest byte and alpha in the highest, so 0xFF0000FF is
    // opaque red and 0xFF00FF00 opaque green.
    const uint32_t colors[8] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
    ASSERT_TRUE(mesh->SetVertices(p, 8));
    ASSERT_TRUE(mesh->SetColors32(colors, 8));
    mesh->SetSubMeshCount(2);
    const uint32_t left[6] = {0, 1, 2, 0, 2, 3}, right[6] = {4, 5, 6, 4, 6, 7};
    ASSERT_TRUE(mesh->SetIndices32(left, 6, 0, kPrimitiveTriangles));
    ASSERT_TRUE(mesh->SetIndices32(right, 6, 1, kPrimitiveTriangles));
    auto* filter = Add<MeshFilter>(MakeGameObject());
    auto* renderer = Add<MeshRenderer>(filter->GetGameObjectPtr());
    filter->SetMesh(mesh);

    GfxDeviceGLES& device = *m_Mesa.Get();
    GpuProgramParameters params;
    GpuProgram* program = device.CreateGpuProgram(4, kVertexColorProgramSource, std::strlen(kVertexColorProgramSource), &params);
    ASSERT_NE(nullptr, program);
    const float black[4] = {0, 0, 0, 0};
    ASSERT_NE(nullptr, m_Mesa.BindTarget(8, 2, black));
    DisableDepthAndCulling(device);
    device.SetWorldMatrix(Matrix4x4f());
    device.SetViewMatrix(Matrix4x4f());
    device.SetProjectionMatrix(Matrix4x4f());
    device.SetShaders(program, &params, nullptr, 0);
    RendererDrawContext context;
    context.device = &device;
    renderer->DrawSubMesh(1, context);
    const std::vector<uint8_t> px = m_Mesa.ReadBack(8, 2);
    // Eight by two pixels at four bytes each.
    ASSERT_EQ(size_t(64), px.size());
    // One row is enough, as both quads span the full height. Pixels 0 to 3 must keep the black
    // clear colour and 4 to 7 must be green; red anywhere would mean the wrong sub-mesh was drawn.
    for (int x = 0; x < 8; ++x)
    {
        SCOPED_TRACE(x);
        EXPECT_EQ(0, px[size_t(x) * 4]) << "sub-mesh 0 is not drawn";
        EXPECT_EQ(x < 4 ? 0 : 255, px[size_t(x) * 4 + 1]);
    }
    device.DestroyGpuProgram(program);
}

// Draws five overlapping quads one at a time and then as one run, and compares both the pictures
// and the number of draw calls. The overlap makes the picture depend on the order, so merging must
// not reorder anything.
TEST_F(MeshRendererMesaTest, RunsOfRenderersDrawTheSamePictureBatchedInFewerCalls)
{
    // Quads half a clip unit wide on a 16x2 target (4 pixels each), placed by their matrices.
    const Vector3f quad[4] = {{-0.25f, -1, 0}, {0.25f, -1, 0}, {0.25f, 1, 0}, {-0.25f, 1, 0}};
    const uint32_t tris[6] = {0, 1, 2, 0, 2, 3};
    // A null colour leaves the mesh without a colour channel, which is how the quad that takes its
    // colours from additional streams is made.
    auto makeQuad = [&](const uint32_t* color) {
        Mesh* mesh = Make<Mesh>();
        EXPECT_TRUE(mesh->SetVertices(quad, 4));
        if (color != nullptr)
        {
            const uint32_t colors[4] = {*color, *color, *color, *color};
            EXPECT_TRUE(mesh->SetColors32(colors, 4));
        }
        EXPECT_TRUE(mesh->SetIndices32(tris, 6, 0, kPrimitiveTriangles));
        mesh->RecalculateBounds();
        return mesh;
    };
    const uint32_t red = 0xFF0000FF, green = 0xFF00FF00, blue = 0xFFFF0000;
    Mesh* redQuad = makeQuad(&red);
    Mesh* greenQuad = makeQuad(&green);
    // Colours from additional streams: the multi-mesh drawing cannot take it, so it is drawn
    // alone between the runs, and the quad after it must still cover part of it.
    Mesh* plainQuad = makeQuad(nullptr);
    Mesh* blueStreams = makeQuad(&blue);
    struct Placed { Mesh* mesh; float x; };
    // A centre of -0.75 covers -1 to -0.5, which is pixels 0 to 3. The third quad covers pixels 8
    // to 11, the fourth 10 to 13 and the last 12 to 15, so each of the last two paints over part
    // of the one before it.
    const Placed placed[5] = {{redQuad, -0.75f}, {greenQuad, -0.25f}, {plainQuad, 0.25f}, {redQuad, 0.5f}, {greenQuad, 0.75f}};
    std::vector<RendererBatchInstance> instances;
    for (const Placed& p : placed)
    {
        auto* filter = Add<MeshFilter>(MakeGameObject());
        auto* renderer = Add<MeshRenderer>(filter->GetGameObjectPtr());
        filter->SetMesh(p.mesh);
        if (p.mesh == plainQuad)
            renderer->SetAdditionalVertexStreams(blueStreams);
        RendererBatchInstance& i = instances.emplace_back();
        i.renderer = renderer;
        i.worldMatrix.SetPosition(Vector3f(p.x, 0, 0));
    }

    GfxDeviceGLES& device = *m_Mesa.Get();
    GpuProgramParameters params;
    GpuProgram* program = device.CreateGpuProgram(4, kVertexColorProgramSource, std::strlen(kVertexColorProgramSource), &params);
    ASSERT_NE(nullptr, program);
    // With depth testing and writing off, the quad drawn later wins, so the overlaps record the
    // drawing order.
    GfxDepthState noDepth;
    noDepth.depthWrite = 0;
    noDepth.depthFunc = kFuncDisabled;
    GfxRasterState noCull;
    noCull.cullMode = kCullOff;
    auto draw = [&](bool batched) {
        const float black[4] = {0, 0, 0, 0};
        EXPECT_NE(nullptr, m_Mesa.BindTarget(16, 2, black));
        device.SetDepthState(device.CreateDepthState(noDepth));
        device.SetRasterState(device.CreateRasterState(noCull));
        device.SetViewMatrix(Matrix4x4f());
        device.SetProjectionMatrix(Matrix4x4f());
        device.SetShaders(program, &params, nullptr, 0);
        // The counters are synced before the reset and again before they are read, so the count
        // covers only the calls made in between.
        device.SyncFrameStats();
        device.GetFrameStats().ResetFrame();
        RendererDrawContext context;
        context.device = &device;
        context.dynamicBatching = true;
        if (batched)
            instances[0].renderer->DrawMultiple(instances.data(), int(instances.size()), context);
        else
            for (const RendererBatchInstance& i : instances)
            {
                // A single draw takes its placement from the device, so the matrix is set for each
                // quad. The run gets its matrices from the instances instead.
                device.SetWorldMatrix(i.worldMatrix);
                i.renderer->DrawSubMesh(i.subsetIndex, context);
            }
        device.SyncFrameStats();
        const int calls = device.GetFrameStats().counters.drawCalls;
        std::vector<uint8_t> px = m_Mesa.ReadBack(16, 2);
        // The target is dropped after reading, so the second pass starts from a newly cleared one
        // and cannot inherit the first picture.
        m_Mesa.DestroyTargets();
        return std::make_pair(px, calls);
    };
    const auto single = draw(false);
    const auto batched = draw(true);
    ASSERT_EQ(size_t(128), single.first.size());
    // Columns: red 0-3, green 4-7, the blue streams 8-9, red again 10-11, green 12-15.
    const uint32_t expected[5][2] = {{0, red}, {4, green}, {8, blue}, {10, red}, {12, green}};
    // Only the first pixel of each visible band is tested against its colour; the full comparison
    // below then carries the result over to the batched picture.
    for (const auto& [column, color] : expected)
    {
        SCOPED_TRACE(column);
        const uint8_t* p = &single.first[size_t(column) * 4];
        EXPECT_EQ(color, uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
    EXPECT_EQ(single.first, batched.first) << "the same picture either way";
    EXPECT_EQ(5, single.second);
    EXPECT_EQ(3, batched.second) << "two merged pairs and the quad drawn alone";
    device.DestroyGpuProgram(program);
}

// Each quad has its own mesh and its own frame renderer, so a single call here means that geometry
// from different meshes was merged, with each quad still in its own place.
TEST_F(MeshRendererMesaTest, IntermediateMeshDrawsMergeInOneCall)
{
    // Two quads half a clip unit wide on an 8x2 target, each covering its own half.
    const Vector3f quad[4] = {{-0.5f, -1, 0}, {0.5f, -1, 0}, {0.5f, 1, 0}, {-0.5f, 1, 0}};
    const uint32_t tris[6] = {0, 1, 2, 0, 2, 3};
    const uint32_t red = 0xFF0000FF, green = 0xFF00FF00;
    IntermediateRendererList list;
    std::vector<RendererBatchInstance> instances;
    for (uint32_t color : {red, green})
    {
        Mesh* mesh = Make<Mesh>();
        const uint32_t colors[4] = {color, color, color, color};
        ASSERT_TRUE(mesh->SetVertices(quad, 4));
        ASSERT_TRUE(mesh->SetColors32(colors, 4));
        ASSERT_TRUE(mesh->SetIndices32(tris, 6, 0, kPrimitiveTriangles));
        mesh->RecalculateBounds();
        Matrix4x4f m;
        // The red quad moves to -1 to 0, pixels 0 to 3, and the green one to 0 to 1, pixels 4 to
        // 7.
        m.SetPosition(Vector3f(color == red ? -0.5f : 0.5f, 0, 0));
        RendererBatchInstance& i = instances.emplace_back();
        i.renderer = MeshIntermediateRenderer::Create(m, mesh, 0, 0, 1, true, 0, &list);
        i.worldMatrix = m;
    }
    // DrawMultiple is called directly below, so the renderer is first asked whether it can take
    // part in a run.
    ASSERT_TRUE(instances[0].renderer->CanDrawMultiple());

    GfxDeviceGLES& device = *m_Mesa.Get();
    GpuProgramParameters params;
    GpuProgram* program = device.CreateGpuProgram(4, kVertexColorProgramSource, std::strlen(kVertexColorProgramSource), &params);
    ASSERT_NE(nullptr, program);
    const float black[4] = {0, 0, 0, 0};
    ASSERT_NE(nullptr, m_Mesa.BindTarget(8, 2, black));
    DisableDepthAndCulling(device);
    device.SetViewMatrix(Matrix4x4f());
    device.SetProjectionMatrix(Matrix4x4f());
    device.SetShaders(program, &params, nullptr, 0);
    device.SyncFrameStats();
    device.GetFrameStats().ResetFrame();
    RendererDrawContext context;
    context.device = &device;
    context.dynamicBatching = true;
    instances[0].renderer->DrawMultiple(instances.data(), int(instances.size()), context);
    device.SyncFrameStats();
    EXPECT_EQ(1, device.GetFrameStats().counters.drawCalls);
    const std::vector<uint8_t> px = m_Mesa.ReadBack(8, 2);
    ASSERT_EQ(size_t(64), px.size());
    for (int x = 0; x < 8; ++x)
    {
        SCOPED_TRACE(x);
        const uint8_t* p = &px[size_t(x) * 4];
        // The four bytes are put back together with red lowest, the same packing as the vertex
        // colours, so the values compare directly. Swapped or missing matrices would show up as a
        // wrong half.
        EXPECT_EQ(x < 4 ? red : green, uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
    device.DestroyGpuProgram(program);
}

// ---------------------------------------------------------------------------------------------
// A render texture bound to a sheet's texture property.

#include "Runtime/Graphics/MeshRendering/RenderTextureProperty.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"

// Used by the test below alone; the fixture's SetUp does not queue these classes.
void QueueTexturesClassRegistrations();

TEST_F(MeshRendererTest, ARenderTexturePropertyCarriesItsIdDimensionAndTexelSizeUnscaled)
{
    // The render texture class has to be queued and registered before Make can create one by its
    // class ID.
    QueueTexturesClassRegistrations();
    RegisterQueuedObjectModelClasses();
    FastPropertyName::InitRegistry(); // the sheets' auxiliary vectors need registered names
    auto* rt = Make<RenderTexture>();
    // Width and height differ, so a swap of the two would show in the texel-size vector.
    ASSERT_TRUE(rt->SetWidth(64));
    ASSERT_TRUE(rt->SetHeight(32));
    ASSERT_TRUE(rt->SetDimension(kTexDimCUBE));
    Shaders::ShaderPropertySheet sheet(kMemShader);
    const FastPropertyName name = ShaderPropertyID("_GrabTarget");
    // A scale and offset left from an earlier texture are reset.
    sheet.SetTextureScaleOffset(name, 2.0f, 2.0f, 0.5f, 0.5f);
    SetRenderTextureProperty(name, rt, sheet);
    const Shaders::TexEnv* env = sheet.GetTexEnv(name);
    ASSERT_NE(nullptr, env);
    // Checked on its own, because two zero IDs would also compare as equal below.
    EXPECT_NE(0, rt->GetTextureID());
    EXPECT_EQ(rt->GetTextureID(), env->textureID);
    EXPECT_EQ(kTexDimCUBE, env->dimension);
    // Looks a vector up by name and reads its four floats from the sheet's data. A missing
    // property has a negative offset: it is reported under its name and read as a default vector,
    // so no data is read from a bad position.
    auto vector = [&sheet](const char* property) {
        const int offset = sheet.FindPropertyOffset(Shaders::kShaderPropVector, ShaderPropertyID(property));
        EXPECT_GE(offset, 0) << property;
        const float* v = offset >= 0 ? sheet.GetFloatData(offset) : nullptr;
        return v != nullptr ? Vector4f(v[0], v[1], v[2], v[3]) : Vector4f();
    };
    // The scale comes first and the offset second, so these values mean scale 1 and offset 0.
    EXPECT_EQ(Vector4f(1, 1, 0, 0), vector("_GrabTarget_ST"));
    // The first two components are the texture's own texel sizes, followed by its width and height
    // in pixels.
    EXPECT_EQ(Vector4f(rt->GetTexelSizeX(), rt->GetTexelSizeY(), 64, 32), vector("_GrabTarget_TexelSize"));

    // A null texture does not remove the property: the entry is still found, now with texture ID
    // 0.
    SetRenderTextureProperty(name, nullptr, sheet);
    EXPECT_EQ(0, sheet.GetTexEnv(name)->textureID);
    // Ends what InitRegistry began in this test, after the last lookup by name.
    FastPropertyName::CleanupRegistry();
}
