/*
 * Tests trails that follow a moving object: how points are added and expire, how they become a
 * camera-facing triangle strip, and how the strips of several trails share one vertex chunk. A
 * test moves an object with Step under a clock it sets itself, then prepares or draws the trails
 * on a recording device and reads the written vertices back. Chunks are rebuilt when the view
 * matrix or the points change, so the order of steps, prepares and draws matters in most tests
 * here. The last fixture draws a trail through GLES and checks the pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Graphics/TrailRenderer.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

namespace
{
// Read by the trails through TestClock. Tests set it directly, also backwards when they start a
// second trail, so ages are exact and do not depend on how fast the machine runs.
double s_Now = 0.0;
double TestClock() { return s_Now; }

class TrailRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::RecordMainThreadID();
        // Registered classes outlast a test, so this runs only while the trail class is unknown.
        // The renderer classes have a check of their own, because another fixture in the same
        // process may have registered them already.
        if (ClassRegistry::FindClass(TrailRenderer::kClassID) == nullptr)
        {
            ClassRegistry::StaticInitialize();
            QueueObjectModelClassRegistrations();
            if (ClassRegistry::FindClass(Renderer::kClassID) == nullptr)
                QueueRendererClassRegistrations();
            QueueTrailRendererClassRegistrations();
            RegisterQueuedObjectModelClasses();
            ClassRegistry::RegisterAllQueued();
        }
        s_Now = 0.0;
        SetTrailClock(&TestClock);
    }
    void TearDown() override
    {
        // Goes backwards through the creation order, so a trail goes before its transform and its
        // game object. The condition tests i before lowering it, which covers the last index down
        // to 0 and an empty list.
        for (size_t i = m_Created.size(); i-- > 0;)
            if (Object* o = Object::FindLiveObjectLocked(m_Created[i]))
            {
                if (o->GetDynamicClassID() != Transform::kClassID)
                    o->CleanupBeforeDelete();
                Object::DestroyAndFree(o);
            }
        m_Created.clear();
        // The update lists and the scene are shared by the process and could still refer to the
        // destroyed renderers in the next test.
        Renderer::ResetSceneUpdateListsForTests();
        GetRendererScene().Clear();
        SetTrailClock(nullptr);
    }
    // Builds an active object with a transform and a trail holding default values. Tests rely on
    // those defaults where they set nothing: a lifetime of 5 seconds, a width of 1 at both ends,
    // and a minimum distance below 0.5. The three IDs are recorded for TearDown, so the caller
    // does not own the result.
    TrailRenderer* MakeTrail()
    {
        auto* go = static_cast<GameObject*>(ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        auto* t = static_cast<Transform*>(ClassRegistry::CreateObject(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Created.push_back(go->GetInstanceID());
        m_Created.push_back(t->GetInstanceID());
        go->AddComponentInternal(*t);
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        auto* r = static_cast<TrailRenderer*>(ClassRegistry::CreateObject(TrailRenderer::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Created.push_back(r->GetInstanceID());
        go->AddComponentInternal(*r);
        r->SetDefaultValues();
        r->PostLoadActivate(8);
        return r;
    }
    // One frame with the object at x.
    static void Step(TrailRenderer* trail, float x, double now)
    {
        // The clock and the position must be set before the update, which stamps the new point
        // with them and drops the expired ones.
        s_Now = now;
        trail->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(x, 0, 0));
        trail->MarkMoved();
        trail->UpdateSceneRegistration();
    }
    std::vector<InstanceID> m_Created;
};

TEST_F(TrailRendererTest, PointsExpireAfterTheirLifetime)
{
    TrailRenderer* trail = MakeTrail();
    Step(trail, 0, 0.0);
    Step(trail, 1, 1.0);
    Step(trail, 2, 2.0);
    // The first point is now exactly 5 seconds old and stays; a point goes only when its age
    // exceeds the lifetime. At 5.01 it is gone, and the point at x = 1 becomes the oldest.
    s_Now = 5.0;
    trail->UpdateSceneRegistration();
    EXPECT_EQ(3, trail->GetPointCount());
    s_Now = 5.01;
    trail->UpdateSceneRegistration();
    EXPECT_EQ(2, trail->GetPointCount());
    EXPECT_EQ(1.0f, trail->GetPointsNewestFirst().back().position.x);
}

TEST_F(TrailRendererTest, NewPointsNeedMoreThanTheMinimumDistanceFromTheNewest)
{
    TrailRenderer* trail = MakeTrail();
    trail->m_MinVertexDistance = 0.1f;
    // Each frame moves 0.06, less than the limit of 0.1. Frame 1 is 0.06 from the point at 0 and
    // adds nothing; frame 2 is 0.12 away and does. Distance is measured from the newest point, not
    // from the last frame's position, so slow movement still leaves a trail.
    for (int frame = 0; frame <= 6; ++frame)
        Step(trail, 0.06f * float(frame), 0.01 * frame);
    EXPECT_EQ(4, trail->GetPointCount());  // frames 0, 2, 4, 6

    TrailRenderer* exact = MakeTrail();
    exact->m_MinVertexDistance = 0.5f;
    // A distance equal to the limit adds no point. 0, 0.5 and the limit are exact in binary, so
    // rounding does not blur the comparison.
    Step(exact, 0.0f, 0.0);
    Step(exact, 0.5f, 0.1);
    EXPECT_EQ(1, exact->GetPointCount());
}

TEST_F(TrailRendererTest, AFullRingGrowsAndKeepsTheOrderFromTheTail)
{
    TrailRenderer* trail = MakeTrail();
    trail->m_Time = 10.0f;
    Step(trail, 0, 0.0);
    Step(trail, 1, 1.0);
    Step(trail, 2, 2.0);
    // At 10.5 the point from 0.0 is older than the 10 seconds allowed, while the one from 1.0 is
    // 9.5 seconds old and stays.
    Step(trail, 3, 10.5);  // the first point expires, the fourth takes its slot
    EXPECT_EQ(3, trail->GetPointCount());
    Step(trail, 4, 10.6);  // full: the ring grows to four
    // The ring has wrapped by now, so growing it by a plain copy of the slots would mix up the
    // order. The newest-first list has to come out as 4, 3, 2, 1.
    const std::vector<TrailPoint> points = trail->GetPointsNewestFirst();
    ASSERT_EQ(4u, points.size());
    const float expected[] = {4, 3, 2, 1};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(expected[i], points[i].position.x) << i;
}

TEST_F(TrailRendererTest, StripWidthAndColourRunFromTheNewestToTheOldest)
{
    TrailGradient colors;
    const uint32_t keys[5] = {0xFF000000u, 0xFF000040u, 0xFF000080u, 0xFF0000C0u, 0x000000FFu};
    for (int i = 0; i < 5; ++i)
        colors.keys[i].rgba = keys[i];
    // Already in the order the builder expects, newest first. Point i fills vertices 2i and 2i +
    // 1, so v[0] and v[1] are the newest end with width 2, and v[4] and v[5] the oldest with width
    // 0.
    const TrailPoint points[3] = {{Vector3f(0, 0, -10), 0}, {Vector3f(5, 0, -10), 0}, {Vector3f(10, 0, -10), 0}};
    TrailVertex v[6];
    BuildTrailStrip(points, 3, Matrix4x4f(), Matrix4x4f(), 2.0f, 0.0f, colors, v);
    EXPECT_FLOAT_EQ(2.0f, Magnitude(v[0].position - v[1].position));
    EXPECT_FLOAT_EQ(0.0f, Magnitude(v[4].position - v[5].position));
    EXPECT_EQ(1.0f, v[0].v);
    EXPECT_EQ(0.0f, v[1].v);
    EXPECT_EQ(1.0f, v[5].u);
    // t = 1: key 3 blended 255/256 of the way to key 4.
    EXPECT_EQ(uint32_t(0xC0 + (((0xFF - 0xC0) * 255) >> 8)), v[4].color.AsWord() & 0xFF);
    // The top byte falls from 255 to 0. The difference must be signed: -255 * 255 = -65025, and
    // the shift rounds it down to -255, which gives exactly 0.
    EXPECT_EQ(uint32_t(0xFF + ((int(0x00) - 0xFF) * 255 >> 8)), v[4].color.AsWord() >> 24);
    EXPECT_EQ(keys[0], v[0].color.AsWord());
}

// The strip a trail's chunk holds, read back from the recording device's buffer.
std::vector<TrailVertex> ReadStrip(RecordingGfxDevice& device, const TrailRenderer& trail)
{
    const DynamicVBOChunk* record = device.GetDynamicVBO().GetChunkRecord(trail.GetVertexChunk(), false);
    if (record == nullptr || record->vertexBuffer == nullptr)
        return {};
    const auto& buffer = static_cast<const RecordingGfxDevice::RecordedBuffer&>(*record->vertexBuffer);
    const size_t begin = size_t(record->vertexOffset) + size_t(trail.GetVertexOffset());
    std::vector<TrailVertex> out(size_t(2 * trail.GetPointCount()));
    const size_t bytes = out.size() * sizeof(TrailVertex);
    if (begin + bytes > buffer.data.size())
        return {};
    std::memcpy(out.data(), buffer.data.data() + begin, bytes);
    return out;
}

TEST_F(TrailRendererTest, GeometryIsTheSameForAnyWorkerCountAndBatchesShareAChunk)
{
    std::vector<TrailRenderer*> trails;
    for (int i = 0; i < 150; ++i)
    {
        TrailRenderer* t = MakeTrail();
        // Gives trails of 2, 3 and 4 points in turn, so the offsets in a chunk are not evenly
        // spaced. The squared step makes the gaps unequal: 0.5, 1.5 and 2.5.
        for (int k = 0; k < 2 + i % 3; ++k)
            Step(t, float(i) + 0.5f * float(k * k), 0.1 * k);
        trails.push_back(t);
    }
    Matrix4x4f view;
    view.SetTRS(Vector3f(1, 2, 3), Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1));
    std::vector<std::vector<TrailVertex>> reference;
    for (int workers : {0, 1, 4})
    {
        JobScheduler::Create(workers);
        RecordingGfxDevice device;
        // The trails outlive the device of each round and still hold the handles and the camera of
        // the last one. Preparing for another matrix first makes the second call see a moved
        // camera, so the strips checked below are built for view on this device.
        TrailRenderer::PrepareRenderers(device, trails.data(), int(trails.size()), Matrix4x4f());
        TrailRenderer::PrepareRenderers(device, trails.data(), int(trails.size()), view);
        JobScheduler::Destroy();
        // Batches of 128 trails: one chunk each, the strips one after another in it.
        uint32_t offset = 0;
        for (size_t i = 0; i < trails.size(); ++i)
        {
            const TrailRenderer& t = *trails[i];
            ASSERT_TRUE(device.GetDynamicVBO().IsHandleValid(t.GetVertexChunk())) << i;
            EXPECT_EQ(t.GetVertexChunk().id, trails[i < 128 ? 0 : 128]->GetVertexChunk().id) << i;
            // The second batch holds trails 128 to 149 and has a chunk of its own, so its offsets
            // start again at 0.
            if (i == 128)
                offset = 0;
            EXPECT_EQ(offset, uint32_t(t.GetVertexOffset())) << i;
            // A point takes two vertices of 24 bytes. Trail 0 has 2 points and trail 1 has 3, so
            // trails 0, 1 and 2 start at bytes 0, 96 and 240.
            offset += 48u * uint32_t(t.GetPointCount());
        }
        EXPECT_NE(trails[0]->GetVertexChunk().id, trails[128]->GetVertexChunk().id);
        for (size_t i = 0; i < trails.size(); ++i)
        {
            const std::vector<TrailVertex> strip = ReadStrip(device, *trails[i]);
            ASSERT_EQ(size_t(2 * trails[i]->GetPointCount()), strip.size()) << i;
            // The round without workers fills the reference. The later rounds must match it byte
            // for byte, so the split of the work among threads may not influence a single vertex.
            if (reference.size() <= i)
                reference.push_back(strip);
            else
                EXPECT_EQ(0, std::memcmp(reference[i].data(), strip.data(), strip.size() * sizeof(TrailVertex))) << workers << " " << i;
        }
    }
    // The strip is the builder's for that camera.
    const std::vector<TrailPoint> points = trails[2]->GetPointsNewestFirst();
    Matrix4x4f cameraToWorld;
    Matrix4x4f::InvertFull(view, cameraToWorld);
    std::vector<TrailVertex> expected(points.size() * 2);
    // Trail 2 has 4 points and so 8 vertices. It was left at the default width of 1, which is why
    // both widths are passed as 1 here.
    BuildTrailStrip(points.data(), int(points.size()), view, cameraToWorld, 1.0f, 1.0f, trails[2]->m_Colors, expected.data());
    EXPECT_EQ(0, std::memcmp(expected.data(), reference[2].data(), expected.size() * sizeof(TrailVertex)));
}

TEST_F(TrailRendererTest, AStillCameraKeepsTheChunkAndAMovedCameraOrNewPointRebuildsIt)
{
    RecordingGfxDevice device;
    TrailRenderer* trail = MakeTrail();
    TrailRenderer* single = MakeTrail();
    trail->m_Time = 100.0f;
    Step(trail, 0, 0.0);
    Step(trail, 1, 0.1);
    Step(single, 0, 0.0);
    // The one-point trail comes first on purpose: the other trail still starts at offset 0, so a
    // trail without geometry takes no room in the chunk.
    TrailRenderer* both[2] = {single, trail};
    Matrix4x4f view;
    TrailRenderer::PrepareRenderers(device, both, 2, view);
    EXPECT_EQ(-1, single->GetVertexChunk().id) << "one point: no geometry";
    const DynamicVBOChunkHandle first = trail->GetVertexChunk();
    ASSERT_TRUE(device.GetDynamicVBO().IsHandleValid(first));
    EXPECT_EQ(0, trail->GetVertexOffset());

    // Same matrix: no new command, the chunk stays.
    const size_t writes = std::count(device.log.begin(), device.log.end(), "BeginBufferWrite");
    TrailRenderer::PrepareRenderers(device, both, 2, view);
    EXPECT_EQ(first.id, trail->GetVertexChunk().id);
    EXPECT_EQ(writes, size_t(std::count(device.log.begin(), device.log.end(), "BeginBufferWrite")));

    // A moved camera: rebuilt into a new chunk.
    const std::vector<TrailVertex> before = ReadStrip(device, *trail);
    view.SetTranslate(Vector3f(0, 0, -5));
    TrailRenderer::PrepareRenderers(device, both, 2, view);
    EXPECT_NE(first.id, trail->GetVertexChunk().id);
    const std::vector<TrailVertex> after = ReadStrip(device, *trail);
    ASSERT_EQ(4u, after.size());
    EXPECT_NE(0, std::memcmp(before.data(), after.data(), sizeof(TrailVertex) * 4)) << "the strip follows the camera";

    // A new point with the camera still: the strip must grow with it, not draw past the old one.
    const int32_t moved = trail->GetVertexChunk().id;
    Step(trail, 2, 0.2);
    TrailRenderer::PrepareRenderers(device, both, 2, view);
    EXPECT_NE(moved, trail->GetVertexChunk().id);
    // Three points give 6 vertices. The matrix did not change since the last prepare, so the added
    // point alone must cause the rebuild.
    EXPECT_EQ(6u, ReadStrip(device, *trail).size());
}

TEST_F(TrailRendererTest, DrawsReadEachTrailsPartOfTheSharedChunk)
{
    RecordingGfxDevice device;
    std::vector<TrailRenderer*> trails;
    std::vector<RendererBatchInstance> instances;
    for (int i = 0; i < 4; ++i)
    {
        TrailRenderer* t = MakeTrail();
        for (int k = 0; k < (i == 2 ? 1 : i + 2); ++k)  // 2, 3, 1 and 5 points
            Step(t, float(i) + float(k), 0.1 * k);
        trails.push_back(t);
        RendererBatchInstance instance;
        instance.renderer = t;
        instances.push_back(instance);
    }
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0, 0, -3));
    device.SetViewMatrix(view);
    RendererDrawContext context;
    context.device = &device;
    // Set to the wrong state beforehand, so the check on each draw shows that the trail resets it.
    device.SetNegativeScaleWinding(true);
    // Nothing was prepared before this call: drawing builds the strips itself, for the view matrix
    // set on the device.
    trails[0]->DrawMultiple(instances.data(), int(instances.size()), context);
    ASSERT_EQ(3u, device.draws.size()) << "the one-point trail draws nothing";
    const int expectedCounts[3] = {2, 3, 5};
    uint32_t firstVertex = 0;
    for (size_t d = 0; d < 3; ++d)
    {
        const RecordingGfxDevice::RecordedDraw& draw = device.draws[d];
        EXPECT_EQ(kPrimitiveTriangleStrip, draw.topology);
        EXPECT_EQ(2 * expectedCounts[d], draw.vertexCount);
        EXPECT_EQ(24u, draw.stride);
        EXPECT_EQ(0xDu, draw.channelMask);
        EXPECT_EQ(device.draws[0].vertexBuffer, draw.vertexBuffer);
        // Measured from the first draw, since the chunk may start anywhere in the buffer. With 4,
        // 6 and 10 vertices the draws start at 0, 4 and 10.
        EXPECT_EQ(firstVertex, draw.firstVertex - device.draws[0].firstVertex) << d;
        EXPECT_TRUE(draw.world == Matrix4x4f());
        EXPECT_FALSE(draw.negativeScale);
        firstVertex += uint32_t(2 * expectedCounts[d]);
    }
    EXPECT_EQ(trails[0]->GetVertexChunk().id, trails[3]->GetVertexChunk().id);
    // The two trails before it with geometry have 2 + 3 points, which makes 240 bytes; the
    // one-point trail adds nothing. That equals vertex 10 at 24 bytes each.
    EXPECT_EQ(uint32_t(48 * 5), uint32_t(trails[3]->GetVertexOffset()));
    // The drawn bytes are the fifth-point trail's strip.
    const auto& buffer = static_cast<const RecordingGfxDevice::RecordedBuffer&>(*device.draws[2].vertexBuffer);
    const std::vector<TrailVertex> strip = ReadStrip(device, *trails[3]);
    ASSERT_EQ(10u, strip.size());
    EXPECT_EQ(0, std::memcmp(buffer.data.data() + size_t(device.draws[2].firstVertex) * 24, strip.data(), 10 * 24));

    // One trail alone prepares itself when the camera moved, and draws its whole strip. Its
    // vertices are in world space: a mirrored object drawn before leaves no flipped winding.
    device.draws.clear();
    // The view has to differ from the last one. With the same matrix the trail would keep its
    // place in the shared chunk, and its offset would not be 0.
    view.SetTranslate(Vector3f(0, 1, -3));
    device.SetViewMatrix(view);
    device.SetNegativeScaleWinding(true);
    trails[1]->DrawSubMesh(0, context);
    ASSERT_EQ(1u, device.draws.size());
    EXPECT_FALSE(device.draws[0].negativeScale);
    EXPECT_EQ(6, device.draws[0].vertexCount);
    EXPECT_EQ(0, trails[1]->GetVertexOffset());
    EXPECT_NE(trails[0]->GetVertexChunk().id, trails[1]->GetVertexChunk().id);
}

// The bytes each draw read, in draw order.
std::vector<std::vector<uint8_t>> DrawnBytes(const RecordingGfxDevice& device)
{
    std::vector<std::vector<uint8_t>> out;
    for (const RecordingGfxDevice::RecordedDraw& draw : device.draws)
    {
        const auto& buffer = static_cast<const RecordingGfxDevice::RecordedBuffer&>(*draw.vertexBuffer);
        const size_t begin = size_t(draw.firstVertex) * draw.stride, bytes = size_t(draw.vertexCount) * draw.stride;
        out.emplace_back(begin + bytes <= buffer.data.size() ? std::vector<uint8_t>(buffer.data.begin() + long(begin),
                                                                                    buffer.data.begin() + long(begin + bytes))
                                                             : std::vector<uint8_t>());
    }
    return out;
}

TEST_F(TrailRendererTest, TheThreadedDeviceDrawsTheSameStrips)
{
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0.5f, 0, -4));
    std::vector<std::vector<uint8_t>> drawn[2];
    JobScheduler::Create(2);
    for (bool threaded : {false, true})
    {
        SCOPED_TRACE(threaded ? "threaded" : "direct");
        // Trails of their own: a chunk handle names a chunk of the device that made it.
        std::vector<RendererBatchInstance> instances;
        for (int i = 0; i < 3; ++i)
        {
            TrailRenderer* t = MakeTrail();
            for (int k = 0; k < i + 2; ++k)
                Step(t, float(i) + float(k), 0.1 * k);
            RendererBatchInstance instance;
            instance.renderer = t;
            instances.push_back(instance);
        }
        RecordingGfxDevice* real = new RecordingGfxDevice();
        GfxDeviceClient client(threaded, 0);
        client.BindRealDevice(real, true);
        client.SetViewMatrix(view);
        RendererDrawContext context;
        context.device = &client;
        instances[0].renderer->DrawMultiple(instances.data(), int(instances.size()), context);
        // In the threaded round the commands run on another thread, so the real device's draws and
        // lastThread may be read only after the worker has caught up.
        ASSERT_TRUE(client.WaitForWorker());
        ASSERT_EQ(3u, real->draws.size());
        // Makes sure the two rounds really differ: the device was last used on another thread when
        // threaded and on this one otherwise.
        EXPECT_EQ(threaded, !pthread_equal(real->lastThread, pthread_self()));
        drawn[threaded ? 1 : 0] = DrawnBytes(*real);
    }
    JobScheduler::Destroy();
    for (size_t d = 0; d < 3; ++d)
    {
        // The trails have 2, 3 and 4 points, hence 96, 144 and 192 bytes. The size check also
        // keeps two empty results from passing as equal.
        EXPECT_EQ(48u * (d + 2), drawn[1][d].size()) << d;
        EXPECT_EQ(drawn[0][d], drawn[1][d]) << d;
    }
}

TEST_F(TrailRendererTest, AutodestructWaitsUntilTheTrailHadTwoPointsAndDiesAway)
{
    TrailRenderer* trail = MakeTrail();
    trail->m_Autodestruct = true;
    trail->m_Time = 1.0f;
    // The call manager is shared by the process, so the test counts from what is already queued.
    const size_t calls = GetDelayedCallManager().GetCallCount();
    Step(trail, 0, 0.0);
    EXPECT_EQ(calls, GetDelayedCallManager().GetCallCount());  // never had two points
    Step(trail, 1, 0.5);
    // With a lifetime of 1 second the point from 0.0 has expired and the one from 0.5 has not. The
    // trail drops from two points to one, and that schedules the destruction.
    s_Now = 1.2;
    trail->UpdateSceneRegistration();  // one point left
    EXPECT_EQ(calls + 1, GetDelayedCallManager().GetCallCount());
    s_Now = 1.3;
    trail->UpdateSceneRegistration();
    EXPECT_EQ(calls + 1, GetDelayedCallManager().GetCallCount());  // once only
    // Cancelling proves that the queued call is this object's, and it also keeps the callback from
    // being run later for an object that TearDown has destroyed.
    EXPECT_EQ(1, GetDelayedCallManager().CancelCallDelayed(trail->GetGameObjectPtr()->GetInstanceID(), &TrailRenderer::AutodestructCallback,
                                                          nullptr, nullptr));
}

TEST_F(TrailRendererTest, StoredFieldsFollowTheRendererFields)
{
    TrailRenderer* trail = MakeTrail();
    TypeTree tree;
    TypeTreeTransfer transfer(tree, 0, trail, sizeof(TrailRenderer));
    trail->TransferTypeTree(transfer);
    TypeTreeCursor c = tree.Root().FirstChild();
    std::vector<std::string> names;
    for (; c.IsValid(); c = c.NextSibling())
        names.push_back(c.GetName());
    // Needed before the last six names are taken, since names.end() - 6 would otherwise point
    // before the start. The renderer's own fields come first and are not checked here.
    ASSERT_GE(names.size(), 6u);
    const std::vector<std::string> tail(names.end() - 6, names.end());
    EXPECT_EQ((std::vector<std::string>{"m_Time", "m_StartWidth", "m_EndWidth", "m_Colors", "m_MinVertexDistance", "m_Autodestruct"}), tail);
    TypeTreeCursor colors = tree.Root().FirstChild();
    while (std::string(colors.GetName()) != "m_Colors")
        colors = colors.NextSibling();
    EXPECT_STREQ("Gradient", colors.GetTypeName());
    // The first child and four siblings on: the fifth and last of the five colour keys, stored as
    // separate fields and not as an array.
    EXPECT_STREQ("m_Color[4]", colors.FirstChild().NextSibling().NextSibling().NextSibling().NextSibling().GetName());
    EXPECT_STREQ("unsigned int", colors.FirstChild().FirstChild().GetTypeName());
}
} // namespace

// On Mesa: the strip reaches the pixels (skipped without an EGL display).
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "TestSupport/GfxDevice/MesaDevice.h"

namespace
{
class TrailRendererMesaTest : public TrailRendererTest
{
protected:
    void SetUp() override
    {
        TrailRendererTest::SetUp();
        // GoogleTest still calls TearDown after a skip, so the teardown below also runs when
        // Create was never called.
        if (!MesaDevice::Available())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
        ASSERT_TRUE(m_Mesa.Create());
    }
    void TearDown() override
    {
        // The targets go first, while the device still exists. The device is shut down last, after
        // the base fixture has destroyed the trails that may hold chunks on it.
        m_Mesa.DestroyTargets();
        TrailRendererTest::TearDown();
        m_Mesa.Shutdown();
    }
    MesaDevice m_Mesa;
};

TEST_F(TrailRendererMesaTest, TheStripCoversTheTrailAcrossTheView)
{
    // Points along x at depth -0.5 with identity matrices: a horizontal band half the view high.
    TrailRenderer* trail = MakeTrail();
    trail->m_StartWidth = trail->m_EndWidth = 0.5f;
    for (TrailColorWord& key : trail->m_Colors.keys)
        key.rgba = 0xFF0000FFu;  // opaque red
    trail->m_Time = 100.0f;
    for (int i = 0; i < 3; ++i)
    {
        s_Now = 0.1 * i;
        // Step is not used here because it puts the object at z = 0, and this trail has to lie at
        // -0.5, in front of the camera.
        trail->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(-1.0f + float(i), 0, -0.5f));
        trail->MarkMoved();
        trail->UpdateSceneRegistration();
    }
    ASSERT_EQ(3, trail->GetPointCount());

    GfxDeviceGLES& device = *m_Mesa.Get();
    GpuProgramParameters params;
    GpuProgram* program = device.CreateGpuProgram(4, kVertexColorProgramSource, std::strlen(kVertexColorProgramSource), &params);
    ASSERT_NE(nullptr, program);
    const float black[4] = {0, 0, 0, 0};
    ASSERT_NE(nullptr, m_Mesa.BindTarget(16, 8, black));
    DisableDepthAndCulling(device);
    device.SetViewMatrix(Matrix4x4f());
    device.SetProjectionMatrix(Matrix4x4f());
    device.SetShaders(program, &params, nullptr, 0);
    RendererDrawContext context;
    context.device = &device;
    // Builds the strip as well as drawing it, so the view matrix must be set before.
    trail->DrawSubMesh(0, context);
    const std::vector<uint8_t> px = m_Mesa.ReadBack(16, 8);
    ASSERT_EQ(size_t(16 * 8 * 4), px.size());
    // Eight rows cover a height of 2, so a row is 0.25 high. Rows 3 and 4 fill the band from -0.25
    // to 0.25. Rows 2 and 5 touch its edges and are left unchecked, as are the first and last
    // columns, where the strip ends.
    for (int y = 0; y < 8; ++y)
        for (int x = 1; x < 15; ++x)
        {
            const bool inBand = y >= 3 && y <= 4;  // y in [-0.25, 0.25] of [-1, 1]
            const bool outside = y <= 1 || y >= 6;
            const uint8_t red = px[(size_t(y) * 16 + size_t(x)) * 4];
            if (inBand)
            {
                EXPECT_EQ(255, red) << x << "," << y;
            }
            else if (outside)
            {
                EXPECT_EQ(0, red) << x << "," << y;
            }
        }
    device.DestroyGpuProgram(program);
}
} // namespace
