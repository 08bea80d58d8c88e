// The records a canvas's geometry passes through on its way to the device:
//   CanvasRenderer -> CanvasInstruction (one per renderer link, kept up to date by the renderer)
//   -> BatchInstruction (one per visible instruction and submesh, filled by the batch jobs)
//   -> CanvasBatch / CanvasDrawCall / BatchVertexSource (the builder's output)
//   -> 60-byte vertices and 16-bit indices in the canvas's own device buffers.
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/MeshTypes.h"

class GfxDevice;
class SharedMeshData;
struct GfxBuffer;
struct VertexDeclaration;
namespace Shaders { class ShaderPropertySheet; }

namespace UI
{
class CanvasInstructionList;
struct CanvasGeometryCommand;
struct CanvasBatchData;

// An instruction draws at most this many submeshes of its renderer's mesh.
constexpr int kMaxCanvasSubMeshes = 8;
// A draw call's vertices are addressed by 16-bit indices relative to its base vertex.
constexpr uint32_t kMaxCanvasDrawCallVertices = 65535;
// Bytes of one canvas vertex: position, normal, colour, two texture coordinates, tangent.
constexpr uint32_t kCanvasVertexSize = 60;
// Channels of the canvas vertex (position, normal, colour, uv0, uv1, tangent).
constexpr uint32_t kCanvasVertexChannels = 0x9F;

struct CanvasRectf
{
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const CanvasRectf& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
    bool operator!=(const CanvasRectf& o) const { return !(*this == o); }
};

// (min x, min y, -max x, -max y) and (max x, max y, -min x, -min y) of a root-space box: two
// rectangles overlap strictly when every lane of one's max is above the other's min.
void ComputeOverlapLanes(const MinMaxAABB& rootBounds, float overlapMin[4], float overlapMax[4]);
// a x b with the bottom row set to (0, 0, 0, 1): renderer space to root-canvas space.
Matrix4x4f CanvasAffineProduct(const Matrix4x4f& a, const Matrix4x4f& b);
// The min/max box of the eight transformed corners (an empty box stays empty).
MinMaxAABB TransformMinMaxBox(const MinMaxAABB& box, const Matrix4x4f& m);

// One entry of a canvas's instruction list: what a renderer link (or a nested canvas marker)
// draws, in root-canvas space.
struct CanvasInstruction
{
    int32_t materials[kMaxCanvasSubMeshes] = {};
    SubMesh subMeshes[kMaxCanvasSubMeshes];
    int32_t drawCount = 0;
    int32_t textureID = 0;
    float texelSize[2] = {0, 0};
    float textureSize[2] = {0, 0};
    SharedMeshData* meshData = nullptr; // one reference held
    int32_t index = 0;
    Matrix4x4f localToRoot;
    MinMaxAABB localBounds;
    MinMaxAABB rootBounds;
    float overlapMin[4] = {0, 0, 0, 0};
    float overlapMax[4] = {0, 0, 0, 0};
    ColorRGBAf color = ColorRGBAf(1, 1, 1, 1);
    float inheritedAlpha = 1.0f;
    CanvasRectf clipRect;
    bool alphaTexture = false;
    bool clipEnabled = false;
    bool isCanvasMarker = false;
    bool flat = true;
    bool culled = false;
};

// A renderer's handle on its entry; detached = {null, -1, -1, -1}.
struct CanvasInstructionLink
{
    CanvasInstructionList* list = nullptr;
    int32_t instructionIndex = -1;
    int32_t linkIndex = -1;
    int32_t absoluteDepth = -1;
    bool IsAttached() const { return list != nullptr; }
};

// Instruction-list flags.
enum CanvasListFlags : uint16_t
{
    kCanvasRebuildBatches = 0x2,
    kCanvasRecollect = 0x4,
};

// The render instructions of one canvas. Main thread; the batch jobs read `instructions` (and the
// mesh data they reference) until the canvas waits for them.
class CanvasInstructionList
{
public:
    CanvasInstructionList() = default;
    CanvasInstructionList(const CanvasInstructionList&) = delete;
    CanvasInstructionList& operator=(const CanvasInstructionList&) = delete;
    ~CanvasInstructionList() { Release(); }

    // A new default entry at the end; returns it.
    CanvasInstruction& PushInstruction();
    // Attaches the link to a new entry at the end of this list.
    void AddLink(CanvasInstructionLink& link);
    // Detaches the link (dropping its entry's mesh reference); the entry stays until the next
    // re-collection.
    void RemoveLink(CanvasInstructionLink& link);
    // Detaches every link and drops every mesh reference; sizes and totals become 0, memory kept.
    void Clear();
    // Clear, then free both arrays (the totals are left as they are).
    void Release();
    // Completes the batch jobs and the geometry command that read these instructions.
    void WaitForReaders();

    Matrix4x4f rootWorldToLocal;
    dynamic_array<CanvasInstructionLink*> links{kMemDynamicArray};
    dynamic_array<CanvasInstruction> instructions{kMemDynamicArray};
    uint32_t totalVertexCount = 0;
    uint32_t totalIndexCount = 0;
    uint16_t dirtyFlags = 0;
    // The batch data whose jobs read these instructions: every change waits for them first.
    CanvasBatchData* readers = nullptr;

private:
    void DetachAndReleaseAll();
};

// One visible (instruction, submesh) pair as the batch jobs see it.
struct BatchInstruction
{
    int32_t materialID = 0;
    int32_t textureID = 0;
    float texelSize[2] = {0, 0};
    float textureSize[2] = {0, 0};
    SharedMeshData* meshData = nullptr;
    SubMesh subMesh;
    int32_t position = 0;
    Matrix4x4f localToRoot;
    float overlapMin[4] = {0, 0, 0, 0};
    float overlapMax[4] = {0, 0, 0, 0};
    MinMaxAABB rootBounds;
    ColorRGBAf color = ColorRGBAf(1, 1, 1, 1);
    float inheritedAlpha = 1.0f;
    CanvasRectf clipRect;
    bool alphaTexture = false;
    bool clipEnabled = false;
    bool isCanvasMarker = false;
    bool flat = true;
    bool culled = false;
    bool visible = false;
};

struct CanvasBatch
{
    bool isCanvasMarker = false;
    int32_t materialID = 0;
    int32_t firstDrawCall = 0;
    int32_t drawCallCount = 0;
};

// The six range fields have the order of the device's buffer-draw range.
struct CanvasDrawCall
{
    Shaders::ShaderPropertySheet* properties = nullptr; // one reference
    int32_t topology = 0;
    uint32_t firstIndexByte = 0;
    uint32_t indexCount = 0;
    uint32_t baseVertex = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
};

// What the geometry command reads for one sorted instruction.
struct BatchVertexSource
{
    SharedMeshData* meshData = nullptr;
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
    int32_t firstIndexByte = 0;
    int32_t indexCount = 0;
    Matrix4x4f localToRoot;
    float color[4] = {1, 1, 1, 1};
    int32_t baseVertex = 0;
    bool valid = false;
};

// Records of the batch jobs, kept between rebuilds so that a frame allocates none: grown, never
// shrunk, freed with the batch data.
template<class T>
struct CanvasScratch
{
    T* data = nullptr;
    size_t capacity = 0;
};

// Everything a canvas's batches are drawn from. The main thread reads or rebuilds it only after
// WaitForJobs.
struct CanvasBatchData
{
    CanvasBatchData() = default;
    CanvasBatchData(const CanvasBatchData&) = delete;
    CanvasBatchData& operator=(const CanvasBatchData&) = delete;
    ~CanvasBatchData() { Release(); }

    // Completes the jobs and the geometry command; frees the sheets, buffers and arrays.
    void Release();
    // Completes the pending jobs and retires the pending geometry command.
    void WaitForJobs();
    // Creates the vertex declaration on first use; grows the buffers to the counts (never shrinks).
    void EnsureBuffers(uint32_t vertexCount, uint32_t indexCount);

    dynamic_array<CanvasBatch> batches{kMemDynamicArray};
    dynamic_array<CanvasDrawCall> drawCalls{kMemDynamicArray};
    int32_t drawCallsUsed = 0;
    MinMaxAABB bounds;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    uint32_t vertexBufferSize = 0;
    uint32_t indexBufferSize = 0;
    JobFence jobFence;
    uint32_t uploadHandle = 0;
    int32_t vertexStride = 0;
    VertexDeclaration* vertexDeclaration = nullptr;
    // The device the buffers and the pending command belong to (null: none made yet).
    GfxDevice* device = nullptr;
    // The geometry command of the last rebuild, freed by the wait that retires it.
    CanvasGeometryCommand* pendingCommand = nullptr;
    // The jobs' instruction records (8 per instruction), their sorted copy and the vertex sources.
    CanvasScratch<BatchInstruction> records;
    CanvasScratch<BatchInstruction> sorted;
    CanvasScratch<BatchVertexSource> sources;
};

// Settings of one rebuild, from the canvas.
struct CanvasUpdateSettings
{
    bool screenSpace = true;
    float normalizedBucketSize = 0.1f;
    int32_t bucketSize = 120;
};

} // namespace UI
