// Mesh draw utilities: one mesh, one sub-mesh or procedural geometry drawn with the right
// buffers, ranges and matrices through the current device. The mesh record is the one the mesh
// code fills for batching (MeshBatching.h).
#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

class GfxDevice;
class Matrix4x4f;
struct Quaternionf;
struct Vector3f;
struct BatchMesh;
struct BatchRenderNode;

namespace DrawUtil
{
    // The index limit of one static-batch draw.
    inline int GetMaxStaticBatchIndices() { return 49152; }

    // Draws the sub-mesh (clamped to the mesh's last, 0 without any) from the mesh's buffers, with
    // the additional vertex stream as stream 1 when there is one. Nothing for an empty range.
    void DrawMeshBuffers(GfxDevice& device, const BatchMesh& mesh, const ChannelAssignment& channels, int subMesh,
                         GfxBuffer* additionalStream = nullptr, uint32_t additionalStride = 0);
    // DrawMeshBuffers when the mesh has buffers.
    void DrawMesh(GfxDevice& device, const ChannelAssignment& channels, const BatchMesh& mesh, int subMesh);
    void DrawMeshSimple(GfxDevice& device, const ChannelAssignment& channels, const BatchMesh& mesh);
    // Draws with the object matrix (SetWorldMatrixAndType) one sub-mesh, or each in order for -1,
    // seen by the current camera when there is one; the device's view and world matrices are as
    // they were afterwards.
    void DrawMeshWithMatrix(GfxDevice& device, const ChannelAssignment& channels, const BatchMesh& mesh, const Matrix4x4f& matrix,
                            int subMesh, int transformType = 1);
    // The same placed by a position and a rotation (rotation first), transform type 0.
    void DrawMeshWithMatrix(GfxDevice& device, const ChannelAssignment& channels, const BatchMesh& mesh, const Vector3f& position,
                            const Quaternionf& rotation, int subMesh);
    // The current camera's world-to-camera matrix; false without a current camera. The camera
    // module installs it (null removes it); main thread.
    using CurrentCameraViewQuery = bool (*)(Matrix4x4f& worldToCamera);
    void SetCurrentCameraViewQuery(CurrentCameraViewQuery query);
    // Geometry made by the vertex program alone; counted as vertexCount x instanceCount
    // primitives and vertices. Instancing needs the capability; errors skip the draw.
    void DrawProcedural(GfxDevice& device, int topology, int vertexCount, int instanceCount);
    // The same with the counts read by the GPU from a compute buffer (four u32 at the offset).
    void DrawProceduralIndirect(GfxDevice& device, int topology, int argsBufferID, uint32_t argsOffset);
    // A mesh node of a render queue: its matrix and transform type, its renderer's custom
    // properties (shared), then the sub-mesh.
    void DrawMeshNode(GfxDevice& device, const BatchRenderNode& node, const ChannelAssignment& channels, int subMesh);
}
