/*
 * Issues mesh and procedural draws on a device. The mesh paths, whether they start from a matrix,
 * a position and rotation, or a batch node, set their transform on the device and end in
 * DrawMeshBuffers, which picks the index range, gathers the vertex streams and draws. The
 * procedural paths have no mesh: they check the device's capabilities, draw, and record the frame
 * statistics themselves.
 */
#include "Runtime/GfxDevice/DrawUtil.h"

#include "Runtime/GfxDevice/DefaultVertexStreams.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/MeshBatching.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Math/Quaternion.h"

namespace DrawUtil
{
// An out-of-range subMesh is clamped rather than refused: with 3 sub-meshes, -2 draws the first
// and 7 the last. A mesh without a vertex buffer or sub-meshes, or an empty index range, draws
// nothing.
void DrawMeshBuffers(GfxDevice& device, const BatchMesh& mesh, const ChannelAssignment& channels, int subMesh,
                     GfxBuffer* additionalStream, uint32_t additionalStride)
{
    if (!mesh.vertexBuffer || !mesh.subMeshes || mesh.subMeshCount <= 0)
        return;
    if (subMesh < 0)
        subMesh = 0;
    if (subMesh >= mesh.subMeshCount)
        subMesh = mesh.subMeshCount - 1;
    const BatchSubMesh& sm = mesh.subMeshes[subMesh];
    const bool tessellation = device.IsShaderActive(kShaderHull) || device.IsShaderActive(kShaderDomain);
    // A sub-mesh without a tessellation range falls back to its ordinary indices even while a hull
    // or domain shader is active.
    const bool tessellationRange = tessellation && sm.tessellationIndexCount != 0;
    DrawBuffersRange range;
    range.topology = tessellationRange ? sm.tessellationTopology : sm.topology;
    // Indices take two bytes each, so first index 300 becomes byte 600.
    range.firstIndexByte = (tessellationRange ? sm.tessellationFirstIndex : sm.firstIndex) * 2;
    range.indexCount = tessellationRange ? sm.tessellationIndexCount : sm.indexCount;
    if (range.indexCount == 0)
        return;
    range.firstVertex = sm.firstVertex;
    range.vertexCount = sm.vertexCount;
    // Four is the most that can be needed: the mesh's stream, the additional one and two default
    // streams.
    VertexStreamSource streams[4];
    streams[0].buffer = mesh.vertexBuffer;
    streams[0].stride = mesh.stride;
    int streamCount = 1;
    if (additionalStream)
    {
        streams[1].buffer = additionalStream;
        streams[1].stride = additionalStride;
        streamCount = 2;
    }
    VertexDeclaration* declaration =
        AddDefaultStreamsToDraw(device, mesh.layout, channels, streams, streamCount, 4, BatchMeshVertexCount(mesh));
    device.DrawBuffers(mesh.indexBuffer, streams, streamCount, &range, 1, declaration, channels);
}

void DrawMesh(GfxDevice& device, const ChannelAssignment& channels, const BatchMesh& mesh, int subMesh)
{
    if (mesh.vertexBuffer)
        DrawMeshBuffers(device, mesh, channels, subMesh);
}

void DrawMeshSimple(GfxDevice& device, const ChannelAssignment& channels, const BatchMesh& mesh)
{
    DrawMesh(device, channels, mesh, 0);
}

namespace
{
    CurrentCameraViewQuery s_CurrentCameraView = nullptr; // main thread
}

void SetCurrentCameraViewQuery(CurrentCameraViewQuery query) { s_CurrentCameraView = query; }

// Draws with a temporary world matrix, and with the current camera's view when the query supplies
// one; otherwise the device's view stays. Both earlier matrices are copied first and put back
// afterwards. A subMesh of -1 draws them all, while other values are clamped by DrawMeshBuffers.
void DrawMeshWithMatrix(GfxDevice& device, const ChannelAssignment& channels, const BatchMesh& mesh, const Matrix4x4f& matrix,
                        int subMesh, int transformType)
{
    const Matrix4x4f view = device.GetViewMatrix();
    const Matrix4x4f world = device.GetWorldMatrix();
    Matrix4x4f cameraView;
    if (s_CurrentCameraView && s_CurrentCameraView(cameraView))
        device.SetViewMatrix(cameraView);
    device.SetWorldMatrixAndType(matrix, transformType);
    if (subMesh == -1)
        for (int i = 0; i < mesh.subMeshCount; ++i)
            DrawMesh(device, channels, mesh, i);
    else
        DrawMesh(device, channels, mesh, subMesh);
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
}

void DrawMeshWithMatrix(GfxDevice& device, const ChannelAssignment& channels, const BatchMesh& mesh, const Vector3f& position,
                        const Quaternionf& rotation, int subMesh)
{
    Matrix4x4f matrix;
    // The scale is fixed at 1; a scaled mesh needs the matrix form.
    matrix.SetTRS(position, rotation, Vector3f(1, 1, 1));
    DrawMeshWithMatrix(device, channels, mesh, matrix, subMesh, 0);
}

// Instancing support is required only above one instance. Counts of 0 or 1 go to the device as
// given but are recorded as one instance.
void DrawProcedural(GfxDevice& device, int topology, int vertexCount, int instanceCount)
{
    if (instanceCount > 1 && !GetGraphicsCaps().hasInstancing)
    {
        ErrorString("Can't do instanced Graphics.DrawProcedural");
        return;
    }
    device.DrawNullGeometry(topology, vertexCount, instanceCount);
    const int instances = instanceCount > 1 ? instanceCount : 1;
    // Multiplied in 64 bits and then capped: 100000 vertices times 50000 instances is 5000000000,
    // which is recorded as INT32_MAX.
    const int64_t count = (int64_t)vertexCount * instances;
    const int32_t n = count > INT32_MAX ? INT32_MAX : (int32_t)count;
    GfxDeviceStats& stats = device.GetFrameStats();
    stats.counters.batches += 1;
    stats.AddDrawCall(n, n);
}

void DrawProceduralIndirect(GfxDevice& device, int topology, int argsBufferID, uint32_t argsOffset)
{
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    if (!caps.hasInstancing || !caps.hasComputeShaders)
    {
        ErrorString("Can't do indirect Graphics.DrawProcedural");
        return;
    }
    if (argsBufferID == 0)
    {
        ErrorString("Graphics.DrawProcedural with invalid buffer");
        return;
    }
    device.DrawNullGeometryIndirect(topology, argsBufferID, argsOffset);
    GfxDeviceStats& stats = device.GetFrameStats();
    stats.counters.batches += 1;
    // The real counts lie in the arguments buffer and are not known here, so the draw is recorded
    // with 1 and 1.
    stats.AddDrawCall(1, 1);
}

// A node without a renderer or drawable mesh returns before any device state changes. Otherwise
// the world matrix and custom properties are set ahead of the draw that uses them, and they are
// not restored afterwards, unlike in DrawMeshWithMatrix.
void DrawMeshNode(GfxDevice& device, const BatchRenderNode& node, const ChannelAssignment& channels, int subMesh)
{
    if (!node.renderer)
        return;
    uint32_t staticBatch = 0, additionalStride = 0;
    GfxBuffer* additional = nullptr;
    const BatchMesh* mesh = node.renderer->GetBatchMesh(staticBatch, additional, additionalStride);
    if (!mesh || !mesh->vertexBuffer)
        return;
    device.SetWorldMatrixAndType(node.world, (int)node.transformFlags);
    node.renderer->ApplyCustomProperties(device, true);
    DrawMeshBuffers(device, *mesh, channels, subMesh, additional, additionalStride);
}
}
