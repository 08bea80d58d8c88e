// The renderer component's scene membership, sorting key, sub-set table and lightmap indices, and
// the renderer scene's handles, deferred removals and visibility notifications.
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererScene.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// A renderer with a fixed unit box, as a mesh renderer of a unit cube would be.
class BoxRenderer : public Renderer
{
    ZAVEL_DECLARE_OBJECT_CLASS(BoxRenderer, Renderer, 253)
public:
    explicit BoxRenderer(MemLabelId label) : Renderer(label, kRendererMesh) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
    void DrawSubMesh(int, const RendererDrawContext&) override {}
    // The box is given as centre and half size, so 0.5 on each axis makes it one unit wide.
    void UpdateLocalAABB() override { m_LocalAABB = AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)); }
};
ZAVEL_IMPLEMENT_CLASS(BoxRenderer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(BoxRenderer)

std::vector<std::string> s_Log;
void CollectLog(const char* message, const char*, int, bool) { s_Log.push_back(message ? message : ""); }

struct EventCounts
{
    int visible = 0, invisible = 0;
};
// The user pointer is the EventCounts given at registration. Other kinds of event are ignored.
void CountEvent(void* user, Object*, int kind)
{
    auto* counts = static_cast<EventCounts*>(user);
    if (kind == kObjectEventBecameVisible)
        ++counts->visible;
    else if (kind == kObjectEventBecameInvisible)
        ++counts->invisible;
}

// Builds game objects with renderers, captures log messages and empties the shared renderer scene
// after each test, so that handles start from 0 again.
class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::RecordMainThreadID();
        // The class registry lives as long as the process, so it is built for the first test only
        // and reused by the rest.
        static bool built = false;
        if (!built)
        {
            ClassRegistry::StaticInitialize();
            QueueObjectModelClassRegistrations();
            QueueRendererClassRegistrations();
            RegisterQueuedObjectModelClasses();
            BoxRenderer::RegisterClass();
            ClassRegistry::RegisterAllQueued();
            built = true;
        }
        ResetLogStateForTests();
        // Returning 0 without printing keeps expected error messages off the console; the log
        // handler still collects them.
        SetConsoleHook([](int, const char*, va_list) { return 0; });
        RegisterLogHandler(&CollectLog);
        s_Log.clear();
    }
    void TearDown() override
    {
        // Goes from the newest object to the oldest, so a renderer is destroyed before the
        // transform and game object it was added to. The test in the condition comes before the
        // decrement takes effect, which keeps the unsigned index valid even for an empty list.
        for (size_t i = m_Created.size(); i-- > 0;)
            if (Object* o = Object::FindLiveObjectLocked(m_Created[i]))
            {
                // Transforms are destroyed without the separate clean-up step that the other
                // objects get first.
                if (o->GetDynamicClassID() != Transform::kClassID)
                    o->CleanupBeforeDelete();
                Object::DestroyAndFree(o);
            }
        m_Created.clear();
        // The update lists and the scene are shared by all renderers, so both are emptied once the
        // objects are gone.
        Renderer::ResetSceneUpdateListsForTests();
        GetRendererScene().Clear();
        ResetLogStateForTests();
    }

    // The transform is attached and placed before activation, so the object already has its
    // position when it becomes active.
    GameObject* MakeGameObject(bool active = true, Vector3f position = Vector3f(0, 0, 0))
    {
        auto* go = static_cast<GameObject*>(ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        auto* t = static_cast<Transform*>(ClassRegistry::CreateObject(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Created.push_back(go->GetInstanceID());
        m_Created.push_back(t->GetInstanceID());
        go->AddComponentInternal(*t);
        t->SetPosition(position);
        go->SetSelfActiveInternal(active);
        go->PostLoadActivate(3);
        return go;
    }
    // Leaves the renderer outside the scene: with an active object it is pending until the next
    // walk, with an inactive one it isn't even queued.
    BoxRenderer* AddRenderer(GameObject* go)
    {
        auto* r = static_cast<BoxRenderer*>(ClassRegistry::CreateObject(BoxRenderer::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Created.push_back(r->GetInstanceID());
        go->AddComponentInternal(*r);
        r->PostLoadActivate(go->IsActiveInHierarchy() ? 8 : 0);
        return r;
    }
    // Runs the pending walk at once, so the renderer has a handle on return. Handles follow the
    // order of the calls: 0, 1, 2 and so on.
    BoxRenderer* MakeRendererInScene(Vector3f position = Vector3f(0, 0, 0))
    {
        BoxRenderer* r = AddRenderer(MakeGameObject(true, position));
        Renderer::ProcessPendingSceneUpdates(false);
        return r;
    }
    // Matches part of a message, searching everything logged since s_Log was last cleared.
    bool Logged(const std::string& text) const
    {
        for (const std::string& m : s_Log)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }

    // IDs are kept instead of pointers, so an object that is already gone is simply not found at
    // tear-down.
    std::vector<InstanceID> m_Created;
};
} // namespace

TEST(RendererSortKey, PacksLayerValueAndOrderWithTheirBias)
{
    struct Case { int16_t layer, order; uint32_t key; };
    // Layer and order are each shifted by 0x8000 into an unsigned half, layer on top, so comparing
    // keys as unsigned numbers keeps the signed order. Layer -1 with order 0 gives 0x7FFF and
    // 0x8000, that is 0x7FFF8000, just below layer 0.
    const Case cases[] = {
        {0, 0, 0x80008000u}, {0, -32768, 0x80000000u}, {0, 32767, 0x8000FFFFu}, {1, 0, 0x80018000u}, {-1, 0, 0x7FFF8000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key, ComputeRendererSortKey(c.layer, c.order)) << c.layer << " " << c.order;
    // A later layer outranks any order of an earlier one.
    EXPECT_GT(ComputeRendererSortKey(1, -32768), ComputeRendererSortKey(0, 32767));
}

TEST_F(RendererTest, JoinsTheSceneAtTheNextPendingWalkOnlyWhileActive)
{
    GameObject* inactive = MakeGameObject(false);
    BoxRenderer* r = AddRenderer(inactive);
    EXPECT_FALSE(r->IsPendingSceneUpdate());
    EXPECT_EQ(-1, r->GetSceneHandle());

    inactive->SetActive(true);
    // Activation only queues the renderer; the handle stays -1 until the walk runs.
    EXPECT_TRUE(r->IsPendingSceneUpdate());
    EXPECT_EQ(-1, r->GetSceneHandle());
    Renderer::ProcessPendingSceneUpdates(false);
    EXPECT_EQ(0, r->GetSceneHandle());
    EXPECT_FALSE(r->IsPendingSceneUpdate());
    // The node carries the world box of the renderer's transform.
    EXPECT_EQ(1u, GetRendererScene().GetNodeCount());
}

TEST_F(RendererTest, DisablingAVisibleRendererLeavesAtOnceAndReportsInvisible)
{
    BoxRenderer* r = MakeRendererInScene();
    EventCounts counts;
    Object::AddEvent(r, &CountEvent, &counts);
    // The list holds scene handles, and this renderer is the only one in the scene, so its handle
    // is 0.
    const int visible[] = {0};
    GetRendererScene().OnCullingVisibility(nullptr, 0, visible, 1);
    EXPECT_TRUE(r->IsVisibleInScene());
    EXPECT_EQ(1, counts.visible);

    r->SetEnabled(false);
    // No pending walk is run here: disabling takes the renderer out of the scene within the call.
    EXPECT_EQ(-1, r->GetSceneHandle());
    EXPECT_EQ(0u, GetRendererScene().GetNodeCount());
    EXPECT_FALSE(r->IsVisibleInScene());
    EXPECT_GE(counts.invisible, 1);
    // The counts live on this stack frame, while the renderer is destroyed later in TearDown, so
    // the callback must not outlast the test.
    Object::RemoveEvent(r, &CountEvent, &counts);
}

TEST_F(RendererTest, RemovingAMiddleNodeMovesTheLastIntoItsSlot)
{
    BoxRenderer* a = MakeRendererInScene();
    BoxRenderer* b = MakeRendererInScene(Vector3f(5, 0, 0));
    BoxRenderer* c = MakeRendererInScene(Vector3f(9, 0, 0));
    ASSERT_EQ(2, c->GetSceneHandle());
    // A pending refresh of the moved node follows it to its new slot.
    c->TransformChanged();
    // Handle 0 is freed and the last node, handle 2, fills it. The middle node keeps handle 1, so
    // at most one other renderer needs a new handle.
    a->SetEnabled(false);
    EXPECT_EQ(0, c->GetSceneHandle());
    EXPECT_EQ(1, b->GetSceneHandle());
    EXPECT_EQ(c, static_cast<Renderer*>(GetRendererScene().GetNodes()[0].renderer));
    c->GetGameObject().GetTransformPtr()->SetPosition(Vector3f(20, 0, 0));
    GetRendererScene().ApplyDirtyBounds();
    // The refreshed box must be in slot 0. An update still recorded for slot 2 would miss it, as
    // only two nodes are left.
    EXPECT_FLOAT_EQ(20.0f, GetRendererScene().GetBoxes()[0].m_Center.x);
    // Removing the last node only shrinks the arrays.
    b->SetEnabled(false);
    EXPECT_EQ(1u, GetRendererScene().GetNodeCount());
    EXPECT_EQ(0, c->GetSceneHandle());
}

TEST_F(RendererTest, RemovalsWhileLockedWaitAndFlushFromTheLastHandle)
{
    std::vector<BoxRenderer*> rs;
    for (int i = 0; i < 9; ++i)
        rs.push_back(MakeRendererInScene(Vector3f((float)i, 0, 0)));
    RendererScene& scene = GetRendererScene();
    // While the scene is locked, disabling a renderer only records the removal, so handles and
    // node count stay put for whoever is walking the arrays.
    scene.SetLocked(true);
    rs[3]->SetEnabled(false);
    rs[7]->SetEnabled(false);
    EXPECT_EQ(9u, scene.GetNodeCount());
    // Adding while locked is refused.
    EXPECT_EQ(-1, scene.AddRenderer(*rs[3]));
    // The lock has to go before the flush, which moves nodes.
    scene.SetLocked(false);
    scene.FlushPendingRemovals();
    // 7 first (8 moves into it), then 3 (the new last, 8, moves into it).
    ASSERT_EQ(7u, scene.GetNodeCount());
    // This renderer moves twice, from 8 to 7 and then from 7 to 3.
    EXPECT_EQ(3, rs[8]->GetSceneHandle());
    EXPECT_EQ(6, rs[6]->GetSceneHandle());
    // The rule behind every move: the node at index h belongs to a renderer whose own handle is h.
    for (size_t h = 0; h < scene.GetNodeCount(); ++h)
        EXPECT_EQ((int)h, static_cast<Renderer*>(scene.GetNodes()[h].renderer)->GetSceneHandle());
}

TEST_F(RendererTest, InvalidHandleIsReportedAndChangesNothing)
{
    MakeRendererInScene();
    // With one node, 5 is past the end and -1 is the value of a renderer outside the scene. Both
    // give null.
    EXPECT_EQ(nullptr, GetRendererScene().RemoveRenderer(5));
    EXPECT_EQ(nullptr, GetRendererScene().RemoveRenderer(-1));
    EXPECT_TRUE(Logged("Invalid SceneHandle"));
    EXPECT_EQ(1u, GetRendererScene().GetNodeCount());
}

// A requested rebuild refreshes dirty boxes and drops the static part: empty nodes go (the
// renderers behind them move in and learn their new handles) and no node keeps a static slot.
// Without occlusion data nothing is static afterwards.
TEST_F(RendererTest, StaticRebuildDropsEmptyNodesAndKeepsRenderersHandlesRight)
{
    RendererScene& scene = GetRendererScene();
    BoxRenderer* a = MakeRendererInScene();
    // Nodes without a renderer are placed at handles 1 and 3, between the renderers at 0, 2 and 4,
    // so the rebuild has gaps to close.
    scene.AddNode(nullptr, 0, AABB());
    BoxRenderer* b = MakeRendererInScene(Vector3f(5, 0, 0));
    scene.AddNode(nullptr, 0, AABB());
    BoxRenderer* c = MakeRendererInScene();
    ASSERT_EQ(5u, scene.GetNodeCount());
    // Set by hand so that there is a static slot for the rebuild to reset.
    scene.GetNode(c->GetSceneHandle()).staticSlot = 3;
    b->GetGameObject().GetTransformPtr()->SetPosition(Vector3f(9, 0, 0));
    b->TransformChanged();

    scene.RebuildIfDirty(); // nothing requested: nothing changes
    EXPECT_EQ(5u, scene.GetNodeCount());

    scene.RequestRebuild();
    scene.RebuildIfDirty();
    ASSERT_EQ(3u, scene.GetNodeCount());
    EXPECT_EQ(0u, scene.GetStaticCount());
    for (BoxRenderer* r : {a, b, c})
    {
        // The order after the rebuild isn't fixed by the test; it only asks that each renderer's
        // handle lies in 0 to 2 and leads back to it.
        const int h = r->GetSceneHandle();
        ASSERT_TRUE(h >= 0 && h < 3);
        EXPECT_EQ(r, scene.GetNodes()[h].renderer);
        EXPECT_EQ(-1, scene.GetNodes()[h].staticSlot);
    }
    // The box is looked up through the new handle, which shows that the bounds refresh and the
    // move of the node agree.
    EXPECT_FLOAT_EQ(9.0f, scene.GetBoxes()[b->GetSceneHandle()].m_Center.x);
}

TEST_F(RendererTest, VisibilityIsReportedOncePerChange)
{
    BoxRenderer* r = MakeRendererInScene();
    EventCounts counts;
    Object::AddEvent(r, &CountEvent, &counts);
    RendererScene& scene = GetRendererScene();
    // Being seen is marked per frame, and EndFrameVisibility closes the frame. An event is due
    // only when the state differs from the frame before.
    const int visible[] = {0};
    // Two cameras in one frame, then a second frame: one became-visible.
    scene.OnCullingVisibility(nullptr, 0, visible, 1);
    scene.OnCullingVisibility(nullptr, 0, visible, 1);
    scene.EndFrameVisibility();
    scene.OnCullingVisibility(nullptr, 0, visible, 1);
    scene.EndFrameVisibility();
    EXPECT_EQ(1, counts.visible);
    EXPECT_EQ(0, counts.invisible);
    // Not seen in a frame: invisible at its end, once.
    scene.EndFrameVisibility();
    scene.EndFrameVisibility();
    EXPECT_EQ(1, counts.invisible);
    EXPECT_FALSE(r->IsVisibleInScene());
    Object::RemoveEvent(r, &CountEvent, &counts);
}

TEST_F(RendererTest, SubsetTableFollowsTheMaterialList)
{
    BoxRenderer* r = AddRenderer(MakeGameObject());
    r->SetMaterialCount(3);
    EXPECT_TRUE(r->GetSubsetIndices().empty());
    // The table stays empty until an index is first set. It is then filled with each slot's own
    // number, {0, 1, 2}, before slot 1 is changed to 0.
    r->SetSubsetIndex(1, 0);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 2}), std::vector<uint32_t>(r->GetSubsetIndices().begin(), r->GetSubsetIndices().end()));
    r->SetSubsetIndex(9, 1); // out of range: ignored
    // Growing keeps the entries already set and gives new slots their own number; shrinking below
    // cuts the end off.
    r->SetMaterialCount(5);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 2, 3, 4}), std::vector<uint32_t>(r->GetSubsetIndices().begin(), r->GetSubsetIndices().end()));
    r->SetMaterialCount(2);
    EXPECT_EQ((std::vector<uint32_t>{0, 0}), std::vector<uint32_t>(r->GetSubsetIndices().begin(), r->GetSubsetIndices().end()));
    EXPECT_EQ(0, r->GetSubsetIndex(1));
}

TEST_F(RendererTest, StaticBatchWithoutRootDrawsWithTheIdentity)
{
    BoxRenderer* r = AddRenderer(MakeGameObject(true, Vector3f(4, 5, 6)));
    r->SetMaterialCount(1);
    EXPECT_FLOAT_EQ(4.0f, r->GetWorldMatrix().GetPosition().x);
    // Setting any subset index makes the renderer count as part of a static batch, even though 0
    // is what slot 0 would use anyway. Its vertices are then taken as placed already, so the
    // object's position (4, 5, 6) must not be applied again.
    r->SetSubsetIndex(0, 0);
    r->TransformChanged();
    EXPECT_EQ(Vector3f(0, 0, 0), r->GetWorldMatrix().GetPosition());
    EXPECT_EQ(Vector3f(0, 0, 0), r->GetWorldAABB().m_Center);
    Renderer::CleanupClass();
}

TEST_F(RendererTest, LightmapIndexOutsideSixteenBitsIsNone)
{
    BoxRenderer* r = AddRenderer(MakeGameObject());
    struct Case { int set, get; bool error; };
    // The index is kept in 16 bits with 65535 meaning none. So -1 and 65535 both read back as -1
    // without an error, while 65536 and -7 fall outside the range, are reported and also become
    // none.
    const Case cases[] = {{-1, -1, false}, {0, 0, false}, {65534, 65534, false}, {65535, -1, false}, {65536, -1, true}, {-7, -1, true}};
    for (const Case& c : cases)
    {
        // Cleared for each case, or an error from an earlier one would count for the next.
        s_Log.clear();
        r->SetLightmapIndex(c.set, 0);
        EXPECT_EQ(c.get, r->GetLightmapIndex(0)) << c.set;
        EXPECT_EQ(c.error, Logged("Lightmap index must be less than 65535")) << c.set;
    }
}

TEST_F(RendererTest, UnknownSortingLayerKeepsTheKey)
{
    BoxRenderer* r = AddRenderer(MakeGameObject());
    // The lowest order gives a key of 0x80000000, which differs from the 0x80008000 of layer 0 and
    // order 0, so a key reset by the failed call would show.
    r->SetSortingOrder(-32768);
    EXPECT_EQ(0x80000000u, r->GetSortKey());
    r->SetSortingLayerID(12345);
    EXPECT_TRUE(Logged("Invalid layer id."));
    EXPECT_EQ(0, r->GetSortingLayerID());
    EXPECT_EQ(0x80000000u, r->GetSortKey());
}

namespace
{
// Little-endian fields appended one after another, as the stream stores them.
struct Bytes
{
    std::vector<uint8_t> data;
    template<class T> Bytes& Put(T v)
    {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        data.insert(data.end(), raw, raw + sizeof(T));
        return *this;
    }
    // Pads with zeros to the next multiple of four, counted from the start of the data: one byte
    // after a 12-byte reference brings the size to 13 and then to 16.
    Bytes& Align()
    {
        while (data.size() % 4)
            data.push_back(0);
        return *this;
    }
    // A reference takes 12 bytes, a 32-bit number followed by a 64-bit one; both zero means no
    // object.
    Bytes& NullRef() { return Put<int32_t>(0).Put<int64_t>(0); }
};
} // namespace

// The renderer fields every renderer component stores, written out by hand from the layout.
TEST_F(RendererTest, ReadsTheStoredLayoutAndWritesItBack)
{
    Bytes b;
    b.NullRef();                                                     // m_GameObject
    b.Put<uint8_t>(0).Align();                                       // m_Enabled
    b.Put<uint8_t>(2).Put<uint8_t>(0).Align();                       // m_CastShadows, m_ReceiveShadows
    // 0xFFFF is the stored form of no lightmap and is read back as -1.
    b.Put<uint16_t>(3).Put<uint16_t>(0xFFFF);                        // lightmap indices
    b.Put(0.5f).Put(0.25f).Put(0.125f).Put(0.0625f);                 // m_LightmapTilingOffset
    b.Put(1.0f).Put(1.0f).Put(0.0f).Put(0.0f);                       // m_LightmapTilingOffsetDynamic
    b.Put<int32_t>(2).NullRef().NullRef();                           // m_Materials: two empty slots
    // The number of entries comes first, then the entries 1 and 0, swapped from the default so
    // that the read can be told from an untouched table.
    b.Put<int32_t>(2).Put<uint32_t>(1).Put<uint32_t>(0);             // m_SubsetIndices
    b.NullRef();                                                     // m_StaticBatchRoot
    b.Put<uint8_t>(1).Align();                                       // m_UseLightProbes
    b.Put<int32_t>(0);                                               // m_ReflectionProbeUsage
    b.NullRef().Align();                                             // m_ProbeAnchor
    b.Put<int32_t>(0).Put<int16_t>(-5).Align();                      // m_SortingLayerID, m_SortingOrder

    BoxRenderer* r = AddRenderer(MakeGameObject());
    MemoryCacherRead in(b.data.data(), b.data.size(), 64);
    StreamReadTransfer read;
    read.SetupRead(0, kMemBaseObject, &in, 0, b.data.size());
    r->TransferRead(read);
    EXPECT_FALSE(r->GetEnabled());
    EXPECT_EQ(r->GetCastShadows(), 2);
    EXPECT_FALSE(r->GetReceiveShadows());
    EXPECT_EQ(r->GetLightmapIndex(0), 3);
    EXPECT_EQ(r->GetLightmapIndex(1), -1);
    EXPECT_EQ(r->GetLightmapScaleOffset(0), Vector4f(0.5f, 0.25f, 0.125f, 0.0625f));
    EXPECT_EQ(r->GetMaterialCount(), 2);
    EXPECT_EQ(r->GetSubsetIndex(0), 1);
    EXPECT_EQ(r->GetLightProbeUsage(), 1);
    EXPECT_EQ(r->GetReflectionProbeUsage(), 0);
    EXPECT_EQ(r->GetSortingOrder(), -5);
    r->PostLoadActivate(3);
    // Layer 0 gives 0x8000 and order -5 gives 0x7FFB, so the key is 0x80007FFB.
    EXPECT_EQ(r->GetSortKey(), ComputeRendererSortKey(0, -5));

    // The light-probe usage goes back as a bool: only 1 is true.
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        MemoryCacheWriter sink(bytes);
        StreamWriteTransfer write;
        write.SetupWrite(0, &sink);
        r->TransferWrite(write);
        // The writing has to be completed before the bytes are looked at.
        write.CompleteWriting();
    }
    std::vector<uint8_t> written(bytes.begin(), bytes.end());
    // The game object reference is the only field that differs (the renderer now has one).
    ASSERT_EQ(written.size(), b.data.size());
    EXPECT_TRUE(std::equal(written.begin() + 12, written.end(), b.data.begin() + 12));
    r->SetLightProbeUsage(2);
    // Emptied so that the second write starts at byte 0 again and the offset below holds.
    bytes.clear();
    {
        MemoryCacheWriter sink(bytes);
        StreamWriteTransfer write;
        write.SetupWrite(0, &sink);
        r->TransferWrite(write);
        write.CompleteWriting();
    }
    // The sizes of the fields before it, in stored order: object reference, enabled, shadows,
    // lightmap indices, two offsets, materials with their count, subset indices with theirs, and
    // the batch root. They add up to 108.
    const size_t useLightProbesAt = 12 + 4 + 4 + 4 + 32 + 4 + 24 + 4 + 8 + 12;
    EXPECT_EQ(bytes[useLightProbesAt], 0);
}
