// The mesh draw utilities over the recording device: ranges of sub-meshes, matrices put back,
// procedural draws and their statistics and errors.
#include "Runtime/GfxDevice/DrawUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/MeshBatching.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"
#include "Runtime/Math/Quaternion.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    // A mesh with three sub-meshes that lie one after another in a single index buffer: indices 0
    // to 2, 3 to 8 and 9 to 10. Their index counts 3, 6 and 2 all differ, so a recorded draw shows
    // by its count which sub-mesh it came from.
    struct DrawUtilTest : ::testing::Test
    {
        void SetUp() override
        {
            // Some tests switch global capabilities on and off; TearDown restores this copy so
            // that the changes do not reach other tests.
            saved = *GetGraphicsCapabilities();
            vb = device.CreateVertexBuffer();
            ib = device.CreateIndexBuffer();
            mesh.vertexBuffer = vb;
            mesh.indexBuffer = ib;
            mesh.stride = 12;
            mesh.layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
            subMeshes[0] = BatchSubMesh{kPrimitiveTriangles, 0, 3, 0, 3};
            subMeshes[1] = BatchSubMesh{kPrimitiveTriangles, 3, 6, 0, 4};
            subMeshes[2] = BatchSubMesh{kPrimitiveLines, 9, 2, 0, 2};
            // The mesh points at the fixture's array, so a test that edits subMeshes changes what
            // the mesh draws.
            mesh.subMeshes = subMeshes;
            mesh.subMeshCount = 3;
            channels.Bind(0, kShaderChannelVertex);
        }
        void TearDown() override
        {
            device.DeleteBuffer(vb);
            device.DeleteBuffer(ib);
            *GetGraphicsCapabilities() = saved;
        }
        GraphicsCapabilities saved;
        RecordingGfxDevice device;
        GfxBuffer* vb = nullptr;
        GfxBuffer* ib = nullptr;
        BatchSubMesh subMeshes[3];
        BatchMesh mesh;
        ChannelAssignment channels;
    };

    // Element 12 is the x translation of a column-major matrix, so reading [12] back from a
    // recorded matrix tells which one was in use.
    Matrix4x4f Translation(float x)
    {
        Matrix4x4f m;
        m[12] = x;
        return m;
    }
}

TEST_F(DrawUtilTest, SubMeshesAreClampedAndEmptyOnesSkipped)
{
    struct Case { int subMesh; int indexCount; int topology; };
    // Indices out of range are clamped to the nearest sub-mesh: 7 draws the last one, the 2 line
    // indices, and -3 draws the first.
    const Case cases[] = {{0, 3, kPrimitiveTriangles}, {1, 6, kPrimitiveTriangles}, {7, 2, kPrimitiveLines}, {-3, 3, kPrimitiveTriangles}};
    for (const Case& c : cases)
    {
        device.draws.clear();
        DrawUtil::DrawMesh(device, channels, mesh, c.subMesh);
        ASSERT_EQ(device.draws.size(), 1u) << c.subMesh;
        EXPECT_EQ(device.draws[0].indexCount, c.indexCount) << c.subMesh;
        EXPECT_EQ(device.draws[0].topology, c.topology) << c.subMesh;
        EXPECT_EQ(device.draws[0].indexBuffer, ib);
    }
    device.draws.clear();
    // The other two sub-meshes still have indices, so an empty device.draws also shows that
    // DrawMeshSimple draws just the first one.
    subMeshes[0].indexCount = 0;
    DrawUtil::DrawMeshSimple(device, channels, mesh);
    EXPECT_TRUE(device.draws.empty()) << "an empty range draws nothing";
    // A default BatchMesh has no buffers and no sub-meshes; DrawMesh must return before it touches
    // either.
    BatchMesh noBuffers;
    DrawUtil::DrawMesh(device, channels, noBuffers, 0);
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(DrawUtilTest, DrawingWithAMatrixLeavesTheDeviceMatricesAsTheyWere)
{
    const Matrix4x4f view = Translation(5), world = Translation(7), object = Translation(-2);
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    // Here -1 means all sub-meshes, one draw each, whereas DrawMesh above clamps a negative index
    // to the first.
    DrawUtil::DrawMeshWithMatrix(device, channels, mesh, object, -1);
    ASSERT_EQ(device.draws.size(), 3u);
    // The object matrix replaces the device's world matrix for the draw; combining the two would
    // have given 7 - 2 = 5.
    for (const auto& d : device.draws)
        EXPECT_EQ(d.world[12], -2.0f);
    EXPECT_EQ(device.GetViewMatrix()[12], 5.0f);
    EXPECT_EQ(device.GetWorldMatrix()[12], 7.0f);
    device.draws.clear();
    DrawUtil::DrawMeshWithMatrix(device, channels, mesh, object, 1);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].indexCount, 6);
}

TEST_F(DrawUtilTest, DrawingWithAMatrixSeesThroughTheCurrentCameraAndTakesAPositionAndRotation)
{
    // Statics, because the query lambda captures nothing and can still reach them.
    static Matrix4x4f s_CameraView;
    static bool s_HasCamera = false;
    DrawUtil::SetCurrentCameraViewQuery([](Matrix4x4f& view) {
        view = s_CameraView;
        return s_HasCamera;
    });
    s_CameraView = Translation(9);
    device.SetViewMatrix(Translation(5));
    s_HasCamera = true;
    DrawUtil::DrawMeshWithMatrix(device, channels, mesh, Translation(1), 0);
    // The query still writes the camera's matrix, but it now returns false, so the device's own
    // view (5) must be used. The return value decides, not the matrix.
    s_HasCamera = false;
    DrawUtil::DrawMeshWithMatrix(device, channels, mesh, Translation(1), 0);
    // A quarter turn about y, then the move: the object's x axis becomes -z.
    DrawUtil::DrawMeshWithMatrix(device, channels, mesh, Vector3f(3, 4, 5), Quaternionf(0, 0.70710677f, 0, 0.70710677f), 0);
    // The query is not part of the fixture, so it has to be cleared here or it would stay set for
    // later tests.
    DrawUtil::SetCurrentCameraViewQuery(nullptr);
    ASSERT_EQ(device.draws.size(), 3u);
    EXPECT_EQ(device.draws[0].view[12], 9.0f);
    EXPECT_EQ(device.draws[1].view[12], 5.0f);
    const Matrix4x4f& placed = device.draws[2].world;
    EXPECT_EQ((std::vector<float>{placed[12], placed[13], placed[14]}), (std::vector<float>{3, 4, 5}));
    // Element 2 is the z component of the first column, the image of the object's x axis. The
    // quaternion's components are rounded floats, hence the tolerance.
    EXPECT_NEAR(placed[2], -1.0f, 1e-6f);
    // The first draw went through the camera's view (9); the device has its own view back
    // afterwards.
    EXPECT_EQ(device.GetViewMatrix()[12], 5.0f);
}

namespace
{
    // A device whose current program has (or lacks) tessellation stages.
    struct TessellatingDevice : RecordingGfxDevice
    {
        // DrawUtil asks the device which stages are active, so overriding this one query is enough
        // to switch tessellation on for a draw.
        bool IsShaderActive(int stage) const override { return tessellating && (stage == kShaderHull || stage == kShaderDomain); }
        bool tessellating = false;
    };
}

TEST_F(DrawUtilTest, TessellationDrawsTheSubMeshesTessellationRange)
{
    TessellatingDevice tess;
    // The fixture's buffers belong to its own device, so this one makes its own and deletes them
    // at the end.
    GfxBuffer* tvb = tess.CreateVertexBuffer();
    GfxBuffer* tib = tess.CreateIndexBuffer();
    BatchMesh quads = mesh;
    quads.vertexBuffer = tvb;
    quads.indexBuffer = tib;
    // Quads kept whole at index 12 (8 indices), their triangles at index 0 (12 indices).
    BatchSubMesh sub{kPrimitiveTriangles, 0, 12, 0, 8, kPrimitiveQuads, 12, 8};
    quads.subMeshes = &sub;
    quads.subMeshCount = 1;
    // Both ranges live in the same index buffer. With tessellation the draw starts at index 12,
    // which is byte 24 with 16-bit indices, and takes 8 indices as quads; without it, 12 indices
    // from byte 0 as triangles.
    for (bool on : {false, true})
    {
        tess.tessellating = on;
        tess.draws.clear();
        DrawUtil::DrawMesh(tess, channels, quads, 0);
        ASSERT_EQ(tess.draws.size(), 1u);
        EXPECT_EQ(tess.draws[0].topology, on ? kPrimitiveQuads : kPrimitiveTriangles);
        EXPECT_EQ(tess.draws[0].firstIndexByte, on ? 24u : 0u);
        EXPECT_EQ(tess.draws[0].indexCount, on ? 8 : 12);
    }
    tess.DeleteBuffer(tvb);
    tess.DeleteBuffer(tib);
}

TEST_F(DrawUtilTest, ProceduralDrawsCountTheirVerticesAndRefuseWhatTheDeviceCannotDo)
{
    GetGraphicsCapabilities()->hasInstancing = true;
    GetGraphicsCapabilities()->hasComputeShaders = true;
    // The counters below are compared with exact values, so they must start from zero.
    device.ResetFrameStats();
    DrawUtil::DrawProcedural(device, kPrimitiveTriangles, 3, 2);
    ASSERT_EQ(device.draws.size(), 1u);
    const GfxDeviceCounters& c = device.GetFrameStats().counters;
    EXPECT_EQ(c.batches, 1);
    EXPECT_EQ(c.drawCalls, 1);
    // 3 vertices times 2 instances make 6. The primitive counters take this vertex total too, not
    // the number of triangles.
    EXPECT_EQ(c.primitives, 6);
    EXPECT_EQ(c.primitivesSecond, 6);
    EXPECT_EQ(c.vertices, 6);

    struct Case { bool instancing, compute; const char* name; std::function<void()> draw; const char* error; };
    // In the first two cases one capability is missing. In the third both are there, so the buffer
    // id of 0 is what gets refused.
    const Case cases[] = {
        {false, true, "instanced without instancing", [&] { DrawUtil::DrawProcedural(device, kPrimitiveTriangles, 3, 2); },
         "Can't do instanced Graphics.DrawProcedural"},
        {true, false, "indirect without compute", [&] { DrawUtil::DrawProceduralIndirect(device, kPrimitiveTriangles, 5, 0); },
         "Can't do indirect Graphics.DrawProcedural"},
        {true, true, "indirect from buffer 0", [&] { DrawUtil::DrawProceduralIndirect(device, kPrimitiveTriangles, 0, 0); },
         "Graphics.DrawProcedural with invalid buffer"},
    };
    for (const Case& k : cases)
    {
        GetGraphicsCapabilities()->hasInstancing = k.instancing;
        GetGraphicsCapabilities()->hasComputeShaders = k.compute;
        // Cleared so that an empty log after the call proves the refusal came before any recorded
        // device call.
        device.log.clear();
        LogCapture log;
        k.draw();
        EXPECT_TRUE(log.Contains(k.error)) << k.name;
        EXPECT_TRUE(device.log.empty()) << k.name;
    }
    // The refused draws left the statistics alone: the count is still that of the first draw.
    EXPECT_EQ(device.GetFrameStats().counters.drawCalls, 1);
    GetGraphicsCapabilities()->hasInstancing = GetGraphicsCapabilities()->hasComputeShaders = true;
    DrawUtil::DrawProceduralIndirect(device, kPrimitiveTriangles, 5, 16);
    EXPECT_EQ(device.log.back(), "DrawNullGeometryIndirect");
    EXPECT_EQ(device.GetFrameStats().counters.drawCalls, 2);
}

namespace
{
    // Hands DrawMeshNode a fixed mesh outside any static batch and with no additional stream. It
    // does not own the mesh, which may be null.
    class NodeRenderer : public BatchRenderer
    {
    public:
        explicit NodeRenderer(const BatchMesh* m) : mesh(m) {}
        const BatchMesh* GetBatchMesh(uint32_t& staticBatch, GfxBuffer*& additional, uint32_t& stride) const override
        {
            staticBatch = 0;
            additional = nullptr;
            stride = 0;
            return mesh;
        }
        bool ApplyCustomProperties(GfxDevice& device, bool shared) const override
        {
            // Keeps the flag itself, so applied ends up true only if the call came with shared
            // set. It is mutable because the method is const.
            applied = shared;
            (void)device;
            return true;
        }
        const BatchMesh* mesh;
        mutable bool applied = false;
    };
}

TEST_F(DrawUtilTest, AMeshNodeDrawsWithItsMatrixAndSharedProperties)
{
    NodeRenderer renderer(&mesh);
    BatchRenderNode node;
    node.world = Translation(3);
    node.renderer = &renderer;
    DrawUtil::DrawMeshNode(device, node, channels, 1);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].world[12], 3.0f);
    EXPECT_EQ(device.draws[0].indexCount, 6);
    EXPECT_TRUE(renderer.applied);

    // Such a renderer must be passed over without an error, so the draw count stays at the 1 from
    // the node above.
    NodeRenderer empty(nullptr);
    node.renderer = &empty;
    DrawUtil::DrawMeshNode(device, node, channels, 0);
    EXPECT_EQ(device.draws.size(), 1u) << "a renderer without a mesh draws nothing";
}
