// [SECTION] Instruction lists
// [SECTION] Batch data: buffers, waiting, release
// [SECTION] Fill, combine, sort and build jobs
// [SECTION] Geometry command
#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <new>
#include <xmmintrin.h>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/GfxDevice/AsyncGeometry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/Meshes/VertexLayout.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/UICanvas/CanvasBatching.h"

namespace UI
{
// Turns a canvas's list of instructions into sorted batches and fills one vertex and one index
// buffer for them. The instruction list half keeps links and mesh references in step and waits for
// reading jobs before it changes an entry. GenerateBatches then schedules a chain of fill,
// combine, sort and build jobs, each passing its records to the next through a shared block, with
// WriteCanvasGeometry copying the vertices and indices last. CanvasBatchData::WaitForJobs retires
// that chain and frees its blocks, so it must run before the batch data is rebuilt or released.
void PrepareBatchPropertyNames();

// [SECTION] Instruction lists

void CanvasInstructionList::WaitForReaders()
{
    if (readers != nullptr)
        readers->WaitForJobs();
}

// The returned reference points into the array, so it holds only until the next push, which may
// move the storage.
CanvasInstruction& CanvasInstructionList::PushInstruction()
{
    // A push can reallocate the array that fill jobs are still reading, so the jobs have to finish
    // first.
    WaitForReaders();
    if (instructions.size() == instructions.capacity())
        instructions.reserve(instructions.capacity() == 0 ? 1 : instructions.capacity() * 2);
    return instructions.emplace_back();
}

// Both indices are taken before the pushes, so they name the slots about to be filled. They can
// differ, because PushInstruction can also add an entry that has no link: after one such entry,
// the first link gets instructionIndex 1 and linkIndex 0.
void CanvasInstructionList::AddLink(CanvasInstructionLink& link)
{
    link.list = this;
    link.instructionIndex = int32_t(instructions.size());
    link.linkIndex = int32_t(links.size());
    PushInstruction();
    if (links.size() == links.capacity())
        links.reserve(links.capacity() == 0 ? 1 : links.capacity() * 2);
    links.push_back(&link);
    dirtyFlags |= kCanvasRebuildBatches | kCanvasRecollect;
}

// The slots are emptied but not erased, so the indices stored in other links stay right until
// Clear drops both arrays. A link that belongs to another list is left alone, though the dirty
// flags are set either way.
void CanvasInstructionList::RemoveLink(CanvasInstructionLink& link)
{
    if (link.list == this)
    {
        // A fill job may be reading this entry and adding its own reference to the mesh data, so
        // the list's reference can go only after the jobs are done.
        WaitForReaders();
        if (size_t(link.instructionIndex) < instructions.size())
        {
            CanvasInstruction& entry = instructions[size_t(link.instructionIndex)];
            if (entry.meshData != nullptr)
                entry.meshData->Release();
            // With the pointer null, DetachAndReleaseAll will not release the same reference a
            // second time.
            entry.meshData = nullptr;
        }
        // The slot is cleared only when it still holds this very link, so a stale index cannot
        // wipe out another one.
        if (size_t(link.linkIndex) < links.size() && links[size_t(link.linkIndex)] == &link)
            links[size_t(link.linkIndex)] = nullptr;
        link = CanvasInstructionLink();
    }
    dirtyFlags |= kCanvasRebuildBatches | kCanvasRecollect;
}

// Resets the links first, so that none keeps an index into the arrays that the callers empty next,
// then gives back the list's mesh references. A link that has since moved to another list keeps
// its new place.
void CanvasInstructionList::DetachAndReleaseAll()
{
    WaitForReaders();
    for (CanvasInstructionLink* link : links)
        if (link != nullptr && link->list == this)
            *link = CanvasInstructionLink();
    for (CanvasInstruction& entry : instructions)
    {
        if (entry.meshData != nullptr)
            entry.meshData->Release();
        entry.meshData = nullptr;
    }
}

void CanvasInstructionList::Clear()
{
    DetachAndReleaseAll();
    links.clear();
    instructions.clear();
    totalVertexCount = 0;
    totalIndexCount = 0;
}

// Unlike Clear, this also gives back the memory of both arrays.
void CanvasInstructionList::Release()
{
    DetachAndReleaseAll();
    links.clear_dealloc();
    instructions.clear_dealloc();
}

// [SECTION] Batch data: buffers, waiting, release

namespace
{
// One rebuild's blocks. The shared block and the command are freed by the wait that retires the
// command (not by the command itself), so a device that cannot open the buffers and runs no
// command leaks nothing.
struct CanvasBatchJobShared
{
    int32_t totalVertices = 0;
    int32_t totalIndices = 0;
    int32_t recordCount = 0;
    int32_t instructionCount = 0;
    BatchInstruction* records = nullptr; // room for 8 per instruction
    // Both this and the sources point into scratch blocks owned by the batch data, so freeing the
    // shared block leaves them in place for the next rebuild.
    BatchInstruction* sorted = nullptr;
    BatchVertexSource* sources = nullptr;
    // Union of the visible records' bounds. The combine job grows it and the sort job derives its
    // cell size from it.
    MinMaxAABB contentBounds;
    CanvasBatchData* batchData = nullptr;
    CanvasUpdateSettings settings;
    float alpha = 1.0f; // alpha byte / 255
};

// Input and results of the parallel fill. Each range writes only the slots of its own index, so
// the fill jobs need no lock, and the combine job adds the slots up and frees the block.
struct CanvasBatchJobRanges
{
    JobRange ranges[kMaxJobRanges];
    int32_t counts[kMaxJobRanges] = {};
    int32_t vertexSums[kMaxJobRanges] = {};
    int32_t indexSums[kMaxJobRanges] = {};
    MinMaxAABB bounds[kMaxJobRanges];
    int32_t rangeCount = 0;
    const CanvasInstruction* instructions = nullptr;
    bool screenSpace = true;
    CanvasBatchJobShared* shared = nullptr;
};

} // namespace

struct CanvasGeometryCommand
{
    GfxAsyncOutput output;
    // A copy of the build job's fence, which lets the command wait for its sources on whatever
    // thread it runs.
    JobFence buildFence;
    CanvasBatchJobShared* shared = nullptr;
    bool linear = false;
    bool ran = false; // set by the command; read after it was retired
};

namespace
{

template<class T> void FreeScratch(CanvasScratch<T>& scratch)
{
    if (scratch.data != nullptr)
        ZAVEL_FREE(kMemBatchedGeometry, scratch.data);
    scratch = CanvasScratch<T>();
}

// Room for n records; a larger block (made and default-filled here) only when the last is too
// small. The jobs write every record they read.
template<class T> T* TakeScratch(CanvasScratch<T>& scratch, size_t n)
{
    // A block that is reused still holds the records of the last rebuild; only a new block is
    // default-filled.
    if (n <= scratch.capacity && scratch.data != nullptr)
        return scratch.data;
    // The old contents are not carried over, and pointers into the old block end here. The callers
    // take scratch only once the previous rebuild has been retired.
    FreeScratch(scratch);
    // A request for zero records still gets a block of one, so the result can be used as a pointer
    // even when nothing is visible.
    const size_t capacity = n == 0 ? 1 : n;
    T* p = static_cast<T*>(ZAVEL_MALLOC_ALIGNED(kMemBatchedGeometry, sizeof(T) * capacity, alignof(T) < 16 ? 16 : alignof(T)));
    for (size_t i = 0; i < capacity; ++i)
        new (p + i) T();
    scratch.data = p;
    scratch.capacity = capacity;
    return p;
}

// The records belong to the batch data and stay for the next rebuild.
void FreeShared(CanvasBatchJobShared* shared)
{
    if (shared == nullptr)
        return;
    shared->~CanvasBatchJobShared();
    ZAVEL_FREE(kMemTempJobAlloc, shared);
}

void WriteCanvasGeometry(GfxAsyncOutput* output, void* data);

} // namespace

// Retires the last rebuild in the order its parts depend on each other: jobs first, then the
// device's geometry command, then the blocks both of them used. With nothing pending it does
// nothing, so it can be called repeatedly.
void CanvasBatchData::WaitForJobs()
{
    if (!jobFence.IsEmpty())
        CompleteJobFence(jobFence);
    if (uploadHandle != 0 && device != nullptr)
        device->GetAsyncGeometry().SyncAsyncCommand(uploadHandle);
    uploadHandle = 0;
    if (CanvasGeometryCommand* command = pendingCommand)
    {
        pendingCommand = nullptr;
        // A device that could not open the buffers ran nothing: the references still go.
        if (!command->ran)
        {
            // An empty output gives the command no room for vertices or indices, so this call
            // copies nothing and only releases the mesh references held by the sources.
            command->output = GfxAsyncOutput();
            WriteCanvasGeometry(&command->output, command);
        }
        // The jobs and the command both read the shared block, so it can be freed only now that
        // both have ended.
        FreeShared(command->shared);
        command->~CanvasGeometryCommand();
        ZAVEL_FREE(kMemTempJobAlloc, command);
    }
}

void CanvasBatchData::Release()
{
    // The jobs write the batches and scratch blocks freed below, and the command writes into the
    // buffers, so all of them must have ended first.
    WaitForJobs();
    for (CanvasDrawCall& call : drawCalls)
    {
        if (call.properties != nullptr)
            call.properties->Release(kMemShader);
        call.properties = nullptr;
    }
    if (device != nullptr)
    {
        if (vertexBuffer != nullptr)
            device->DeleteBuffer(vertexBuffer);
        if (indexBuffer != nullptr)
            device->DeleteBuffer(indexBuffer);
    }
    vertexBuffer = indexBuffer = nullptr;
    vertexBufferSize = indexBufferSize = 0;
    batches.clear_dealloc();
    drawCalls.clear_dealloc();
    FreeScratch(records);
    FreeScratch(sorted);
    FreeScratch(sources);
    drawCallsUsed = 0;
    uploadHandle = 0;
    bounds = MinMaxAABB();
    device = nullptr;
}

// Buffers only grow: a smaller rebuild keeps the larger block and uses its start. Without a
// graphics device nothing is created or changed.
void CanvasBatchData::EnsureBuffers(uint32_t vertexCount, uint32_t indexCount)
{
    GfxDevice* current = IsGfxDevice() ? &GetGfxDevice() : nullptr;
    if (current == nullptr)
        return;
    if (device != nullptr && device != current)
    {
        // Buffers of another device cannot be used or deleted through this one: forget them.
        vertexBuffer = indexBuffer = nullptr;
        vertexBufferSize = indexBufferSize = 0;
        vertexDeclaration = nullptr;
    }
    device = current;
    if (vertexDeclaration == nullptr)
    {
        VertexLayout* layout = GetVertexLayoutCache().GetOrCreate(CalculateSingleStreamLayout(kCanvasVertexChannels));
        vertexStride = int32_t(kCanvasVertexSize);
        vertexDeclaration = layout->GetVertexDeclaration(kCanvasVertexChannels, nullptr);
    }
    if (vertexBuffer == nullptr)
        vertexBuffer = device->CreateVertexBuffer();
    // Worked out in 64 bits because 60 bytes per vertex can pass the 32-bit limit: 71582788
    // vertices take 4294967280 bytes and still fit, while one more does not. In 32 bits the
    // product would wrap to a small size and pass the test.
    const uint64_t vertexBytes = uint64_t(kCanvasVertexSize) * vertexCount;
    if (vertexBuffer != nullptr && vertexBufferSize < vertexBytes && vertexBytes <= UINT32_MAX)
    {
        device->UpdateBuffer(vertexBuffer, 1, 0, uint32_t(vertexBytes), nullptr, 0);
        vertexBufferSize = uint32_t(vertexBytes);
    }
    if (indexBuffer == nullptr)
        indexBuffer = device->CreateIndexBuffer();
    // Indices are 16 bits wide, hence two bytes each.
    const uint64_t indexBytes = 2ull * indexCount;
    if (indexBuffer != nullptr && indexBufferSize < indexBytes && indexBytes <= UINT32_MAX)
    {
        device->UpdateBuffer(indexBuffer, 1, 0, uint32_t(indexBytes), nullptr, 0);
        indexBufferSize = uint32_t(indexBytes);
    }
}

// [SECTION] Fill, combine, sort and build jobs

void FillBatchInstruction(BatchInstruction& R, const CanvasInstruction& I, int k, bool screenSpace)
{
    // Builds the record for submesh k of an instruction and decides whether it is drawn. For a k
    // past the draw count the record gets material 0 and a default submesh, which still lets a
    // nested-canvas marker without submeshes have its one record.
    const bool drawn = k < I.drawCount && k < kMaxCanvasSubMeshes;
    R.isCanvasMarker = I.isCanvasMarker;
    R.materialID = drawn ? I.materials[k] : 0;
    R.subMesh = drawn ? I.subMeshes[k] : SubMesh();
    R.textureID = I.textureID;
    R.texelSize[0] = I.texelSize[0];
    R.texelSize[1] = I.texelSize[1];
    R.textureSize[0] = I.textureSize[0];
    R.textureSize[1] = I.textureSize[1];
    R.meshData = I.meshData;
    R.alphaTexture = I.alphaTexture;
    // Provisional: the fill job replaces it with a position within its range, and the combine job
    // with the final one.
    R.position = I.index;
    R.localToRoot = I.localToRoot;
    std::copy(I.overlapMin, I.overlapMin + 4, R.overlapMin);
    std::copy(I.overlapMax, I.overlapMax + 4, R.overlapMax);
    R.rootBounds = I.rootBounds;
    R.color = I.color;
    R.inheritedAlpha = I.inheritedAlpha;
    R.clipEnabled = I.clipEnabled;
    R.clipRect = I.clipRect;
    R.flat = I.flat;
    R.culled = I.culled;
    R.visible = true;
    // Markers stay visible without mesh or material checks and take no mesh reference.
    if (R.isCanvasMarker)
        return;
    // One empty lane is enough to hide the record. The negated comparison also hides it when a
    // bound is NaN: a lane from 2 to 2 fails, and so does one with NaN at either end.
    if (screenSpace)
        for (int lane = 0; lane < 4; ++lane)
            if (!(R.overlapMin[lane] < R.overlapMax[lane]))
                R.visible = false;
    // Written as not greater than zero, so a NaN alpha hides the record just as zero or a negative
    // value does.
    if (R.meshData == nullptr || R.subMesh.vertexCount == 0 || R.subMesh.indexCount == 0 || R.culled || !(R.inheritedAlpha > 0.0f) ||
        !(R.color.a > 0.0f))
        R.visible = false;
    // Tested last, so the object lookup is made only for records that passed everything else. A
    // material that is no longer alive hides its record.
    if (R.visible && Object::FindLiveObjectLocked(R.materialID) == nullptr)
        R.visible = false;
    // Keeps the mesh data alive after the instruction list lets go of it, since the copy happens
    // later. WriteCanvasGeometry releases the reference through the record's source.
    if (R.visible)
        R.meshData->AddRef();
}

namespace
{
// Writes the visible records of one range of instructions without gaps and stores the range's
// count, sums and bounds for the combine job.
void FillBatchInstructionsJob(void* data, unsigned rangeIndex)
{
    CanvasBatchJobRanges& r = *static_cast<CanvasBatchJobRanges*>(data);
    const JobRange& range = r.ranges[rangeIndex];
    // Ranges work in separate parts of the one array: a range starting at instruction 1024 writes
    // from record 8192 on. The stride of 8 must not be smaller than kMaxCanvasSubMeshes, or
    // neighbouring ranges would overwrite each other.
    BatchInstruction* out = r.shared->records + 8 * range.start;
    int32_t visible = 0;
    MinMaxAABB bounds;
    int32_t vertices = 0, indices = 0;
    for (size_t i = range.start; i < range.start + range.count; ++i)
    {
        const CanvasInstruction& I = r.instructions[i];
        // At least one pass, so that a marker with no draws still produces its record.
        const int n = std::max(1, std::min(I.drawCount, int(kMaxCanvasSubMeshes)));
        for (int k = 0; k < n; ++k)
        {
            // A hidden record does not advance the count, so the next one overwrites it. With
            // three submeshes of which the second is hidden, the first and third end up in slots 0
            // and 1.
            BatchInstruction& R = out[visible];
            FillBatchInstruction(R, I, k, r.screenSpace);
            R.position = visible;
            if (!R.visible)
                continue;
            ++visible;
            vertices += int32_t(R.subMesh.vertexCount);
            indices += int32_t(R.subMesh.indexCount);
            // Nested-canvas markers count too; a marker without a rectangle has empty bounds.
            if (R.rootBounds.IsValid())
            {
                bounds.Encapsulate(R.rootBounds.m_Min);
                bounds.Encapsulate(R.rootBounds.m_Max);
            }
        }
    }
    r.counts[rangeIndex] = visible;
    r.vertexSums[rangeIndex] = vertices;
    r.indexSums[rangeIndex] = indices;
    r.bounds[rangeIndex] = bounds;
}

// Runs once, after every range is filled. It closes the gaps between the ranges, keeping their
// order, and totals their results.
void CombineBatchInstructionsJob(void* data)
{
    CanvasBatchJobRanges* r = static_cast<CanvasBatchJobRanges*>(data);
    CanvasBatchJobShared& s = *r->shared;
    int32_t count = 0;
    for (int i = 0; i < r->rangeCount; ++i)
    {
        BatchInstruction* from = s.records + 8 * r->ranges[i].start;
        // Source and target can overlap, hence memmove. If the first range holds 3 instructions
        // but 2 visible records, the second range moves from record 24 down to record 2.
        if (from != s.records + count)
            std::memmove(static_cast<void*>(s.records + count), from, sizeof(BatchInstruction) * size_t(r->counts[i]));
        count += r->counts[i];
        s.totalVertices += r->vertexSums[i];
        s.totalIndices += r->indexSums[i];
        if (r->bounds[i].IsValid())
        {
            s.contentBounds.Encapsulate(r->bounds[i].m_Min);
            s.contentBounds.Encapsulate(r->bounds[i].m_Max);
        }
    }
    s.recordCount = count;
    // Positions restarted at 0 in each range; here they become unique across the whole canvas.
    for (int32_t i = 0; i < count; ++i)
        s.records[i].position = i;
    // No later job reads the ranges, so the block ends here. GenerateBatches must therefore not
    // touch it once the jobs are scheduled.
    r->~CanvasBatchJobRanges();
    ZAVEL_FREE(kMemTempJobAlloc, r);
}

void SortBatchInstructionsJob(void* data)
{
    CanvasBatchJobShared& s = *static_cast<CanvasBatchJobShared*>(data);
    // Taken inside the job because the number of visible records is known only after the combine
    // step.
    s.sorted = TakeScratch(s.batchData->sorted, size_t(s.recordCount));
    float extent = 0.0f;
    if (s.contentBounds.IsValid())
    {
        const float w = s.contentBounds.m_Max.x - s.contentBounds.m_Min.x;
        const float h = s.contentBounds.m_Max.y - s.contentBounds.m_Min.y;
        extent = h > w ? h : w;
    }
    // The cell size is a share of the longer side of the content, but at least the fixed bucket
    // size. With a share of 0.1, content of 1920 by 1080 and a bucket size of 120, it is 192.
    // Without valid bounds the extent is 0 and adds nothing.
    const double scaled = double(s.settings.normalizedBucketSize) * double(extent);
    // Converting a float that is NaN or out of range to an integer is undefined, so such values
    // are filtered or clamped before the cast.
    const int32_t fromExtent = std::isfinite(scaled) ? int32_t(std::clamp(scaled, -2147483647.0, 2147483647.0)) : 0;
    const int32_t cellSize = std::max(s.settings.bucketSize, fromExtent);
    SortBatchInstructions(s.records, s.recordCount, s.sorted, cellSize);
}

// Last job of the chain. It fills the batch data and the vertex sources, so neither may be read
// before jobFence has completed.
void BuildCanvasBatchesJob(void* data)
{
    CanvasBatchJobShared& s = *static_cast<CanvasBatchJobShared*>(data);
    s.sources = TakeScratch(s.batchData->sources, size_t(s.recordCount));
    // Last rebuild's sources were released by its geometry command: none may be seen again.
    std::fill_n(s.sources, size_t(s.recordCount), BatchVertexSource());
    BuildCanvasBatches(*s.batchData, s.sorted, s.sources, s.recordCount, 1, 1, 1, s.alpha);
}

// [SECTION] Geometry command

// Where one channel of a source's vertices is: null when the mesh lacks it or stores it in a
// format the canvas does not read (the default value is used then).
struct ChannelReader
{
    const uint8_t* base = nullptr;
    uint32_t stride = 0;
    int count = 0;
    ChannelReader(const VertexData& vd, int c, uint8_t format, int wanted)
    {
        const ChannelInfo& ch = vd.GetChannel(c);
        if (ch.dimension == 0 || ch.format != format || vd.GetDataPtr() == nullptr)
            return;
        base = vd.GetDataPtr() + vd.GetChannelOffset(c);
        stride = vd.GetChannelStride(c);
        // A mesh may store fewer components than wanted: with two-component positions, Read fills
        // x and y and leaves z at the caller's default.
        count = std::min(int(ch.dimension), wanted);
    }
    // Vertex v's components into out (as many as the channel has, up to the wanted count).
    void Read(uint32_t v, void* out, size_t componentBytes) const
    {
        // A missing channel leaves the output untouched, so callers must put the default there
        // before calling.
        if (base != nullptr)
            std::memcpy(out, base + size_t(v) * stride, componentBytes * size_t(count));
    }
};

// One vertex as it lies in the vertex buffer, without padding: position at byte 0, normal at 12,
// colour at 24, the two texture coordinates at 28 and 36, tangent at 44.
struct CanvasVertex
{
    float position[3];
    float normal[3];
    uint8_t color[4];
    float uv0[2];
    float uv1[2];
    float tangent[4];
};
static_assert(sizeof(CanvasVertex) == kCanvasVertexSize, "the canvas vertex is 60 bytes");
// The geometry writer stores position and normal four lanes wide: each spare lane must fall on
// the field written next, and the tangent, stored whole, must end the record.
static_assert(offsetof(CanvasVertex, normal) == offsetof(CanvasVertex, position) + 12 &&
                  offsetof(CanvasVertex, color) == offsetof(CanvasVertex, normal) + 12 &&
                  offsetof(CanvasVertex, tangent) + 16 == sizeof(CanvasVertex),
              "the canvas vertex's wide stores overwrite only fields written after them");

// Whether a source's vertices are stored exactly as the canvas vertex: one stream of 60-byte
// records with the six channels at the canvas offsets and formats (the layout every mesh the UI
// builds has). Such vertices are read whole instead of channel by channel.
// The source's indices, rebased onto the vertices written so far (v) and its draw call's base.
void WriteIndices(const BatchVertexSource& S, uint8_t* indices, uint32_t v, uint32_t i, uint32_t first)
{
    const uint16_t* from = reinterpret_cast<const uint16_t*>(S.meshData->m_IndexBuffer.data() + S.firstIndexByte);
    // The sum wraps modulo 65536 on purpose, so a negative shift works too. With first 100, v 500
    // and base 480 the shift is -80, stored as 65456; index 103 becomes 65559, which wraps to 23,
    // and 480 + 23 is 503, the copy of the source's fourth vertex.
    const uint16_t shift = uint16_t(v - first - uint32_t(S.baseVertex));
    uint16_t* to = reinterpret_cast<uint16_t*>(indices) + i;
    for (int32_t k = 0; k < S.indexCount; ++k)
    {
        uint16_t value;
        std::memcpy(&value, from + k, 2);
        value = uint16_t(value + shift);
        std::memcpy(to + k, &value, 2);
    }
}

bool HasCanvasVertexLayout(const VertexData& vd)
{
    struct Want
    {
        int channel;
        uint8_t format;
        uint8_t dimension;
        uint32_t offset;
    };
    static const Want kWant[] = {
        {kShaderChannelVertex, kChannelFormatFloat, 3, offsetof(CanvasVertex, position)},
        {kShaderChannelNormal, kChannelFormatFloat, 3, offsetof(CanvasVertex, normal)},
        {kShaderChannelColor, kChannelFormatColor, 4, offsetof(CanvasVertex, color)},
        {kShaderChannelTexCoord0, kChannelFormatFloat, 2, offsetof(CanvasVertex, uv0)},
        {kShaderChannelTexCoord1, kChannelFormatFloat, 2, offsetof(CanvasVertex, uv1)},
        {kShaderChannelTangent, kChannelFormatFloat, 4, offsetof(CanvasVertex, tangent)},
    };
    if (vd.GetDataPtr() == nullptr)
        return false;
    for (const Want& w : kWant)
    {
        // Each channel must match in size, format, stride and offset, because the fast path copies
        // whole records and finds the fields by the canvas offsets alone.
        const ChannelInfo& ch = vd.GetChannel(w.channel);
        if (ch.dimension != w.dimension || ch.format != w.format || vd.GetChannelStride(w.channel) != kCanvasVertexSize ||
            vd.GetChannelOffset(w.channel) != w.offset)
            return false;
    }
    return true;
}

// True when a colour byte scaled to 0..1, multiplied by 1 and packed again is the same byte for
// every value: then an instruction whose multiplier is white keeps its vertex colours as stored.
bool WhiteKeepsColourBytes()
{
    // Worked out once, on the first call, and kept. All 256 byte values are tried, since a single
    // rounding difference would make the copied bytes differ from the computed ones.
    static const bool s_Keeps = [] {
        for (int v = 0; v < 256; ++v)
        {
            const float c = float(v) / 255.0f;
            if (CanvasToColor32(c * 1.0f, c * 1.0f, c * 1.0f, c * 1.0f).r != v)
                return false;
        }
        return true;
    }();
    return s_Keeps;
}

// Copies each valid source's vertices, moved into root space, and its indices one after another
// into the buffers, then releases all mesh references. It is run by the device's async geometry,
// or directly by WaitForJobs when the device did not run it.
void WriteCanvasGeometry(GfxAsyncOutput* output, void* data)
{
    CanvasGeometryCommand& command = *static_cast<CanvasGeometryCommand*>(data);
    // The sources and their count are written by the build job, so nothing in the shared block may
    // be read before this.
    CompleteJobFence(command.buildFence);
    command.ran = true;
    CanvasBatchJobShared& s = *command.shared;
    // A buffer that could not be opened counts as having no room.
    const uint32_t vertexRoom = output->vertices != nullptr ? output->vertexSize / kCanvasVertexSize : 0;
    const uint32_t indexRoom = output->indices != nullptr ? output->indexSize / 2 : 0;
    auto* vertices = static_cast<uint8_t*>(output->vertices);
    auto* indices = static_cast<uint8_t*>(output->indices);
    uint32_t v = 0, i = 0;
    const int32_t sourceCount = s.sources != nullptr ? s.recordCount : 0;
    for (int32_t n = 0; vertices != nullptr && indices != nullptr && n < sourceCount; ++n)
    {
        const BatchVertexSource& S = s.sources[n];
        if (!S.valid || S.meshData == nullptr)
            continue;
        const VertexData& vd = S.meshData->m_VertexData;
        const uint32_t first = uint32_t(S.firstVertex), count = uint32_t(S.vertexCount);
        // Taken in 64 bits, like the sums in the test below, so that large values cannot wrap
        // around and pass as being in range.
        const uint64_t indexEnd = uint64_t(uint32_t(S.firstIndexByte)) + 2ull * uint32_t(S.indexCount);
        // Ranges the mesh or the buffers do not hold are skipped whole: never a partial read.
        if (uint64_t(first) + count > vd.GetVertexCount() || indexEnd > S.meshData->m_IndexBuffer.size() ||
            uint64_t(v) + count > vertexRoom || uint64_t(i) + uint32_t(S.indexCount) > indexRoom || (S.firstIndexByte & 1) != 0)
            continue;
        const Matrix4x4f& m = S.localToRoot;
        float nm[9];
        // The length of the first column stands for the scale, so a uniform scale drops out of
        // normals and tangents: with scale 2, inv is 0.5 and a unit normal stays a unit normal. A
        // column close to zero keeps factor 1 instead of dividing by almost nothing.
        const float len = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        const float inv = len > 1e-6f ? 1.0f / len : 1.0f;
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                nm[c * 3 + r] = m.Get(r, c) * inv;
        if (HasCanvasVertexLayout(vd))
        {
            const uint8_t* in = vd.GetDataPtr() + size_t(first) * kCanvasVertexSize;
            // Bytes can be copied as stored only if nothing would change them: no conversion to
            // linear, a multiplier of exactly 1 in all four channels, and a packing that returns
            // the same byte.
            const bool keepColour = !command.linear && S.color[0] == 1.0f && S.color[1] == 1.0f && S.color[2] == 1.0f &&
                                    S.color[3] == 1.0f && WhiteKeepsColourBytes();
            // The products and sums of the channel-by-channel path, in its order, three lanes at
            // a time (no fused operations: the same bits).
            const __m128 c0 = _mm_setr_ps(m[0], m[1], m[2], 0), c1 = _mm_setr_ps(m[4], m[5], m[6], 0);
            const __m128 c2 = _mm_setr_ps(m[8], m[9], m[10], 0), c3 = _mm_setr_ps(m[12], m[13], m[14], 0);
            const __m128 n0 = _mm_setr_ps(nm[0], nm[1], nm[2], 0), n1 = _mm_setr_ps(nm[3], nm[4], nm[5], 0);
            const __m128 n2 = _mm_setr_ps(nm[6], nm[7], nm[8], 0);
            auto linear3 = [](__m128 a, __m128 b, __m128 c, const float* v) {
                return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(v[0])), _mm_mul_ps(b, _mm_set1_ps(v[1]))), _mm_mul_ps(c, _mm_set1_ps(v[2])));
            };
            // Each vertex goes straight into the buffer, its fields in address order, so a wide
            // store's spare lane is overwritten by the next field: a vertex put together on the
            // stack first was read back across stores of other sizes, which stalled every copy.
            for (uint32_t k = 0; k < count; ++k)
            {
                CanvasVertex src;
                std::memcpy(&src, in + size_t(k) * kCanvasVertexSize, sizeof(src));
                uint8_t* out = vertices + size_t(v + k) * kCanvasVertexSize;
                // The translation in c3 is added to positions only; normals and tangents are
                // directions and must not move.
                _mm_storeu_ps(reinterpret_cast<float*>(out + offsetof(CanvasVertex, position)), _mm_add_ps(linear3(c0, c1, c2, src.position), c3));
                _mm_storeu_ps(reinterpret_cast<float*>(out + offsetof(CanvasVertex, normal)), linear3(n0, n1, n2, src.normal));
                if (keepColour)
                    std::memcpy(out + offsetof(CanvasVertex, color), src.color, 4);
                else
                {
                    float c[4];
                    for (int ch = 0; ch < 4; ++ch)
                        c[ch] = src.color[ch] / 255.0f;
                    // Alpha is not gamma encoded, so only the first three channels are converted.
                    if (command.linear)
                        for (int ch = 0; ch < 3; ++ch)
                            c[ch] = CanvasGammaToLinear(c[ch]);
                    const Color32 packed = CanvasToColor32(c[0] * S.color[0], c[1] * S.color[1], c[2] * S.color[2], c[3] * S.color[3]);
                    const uint8_t bytes[4] = {packed.r, packed.g, packed.b, packed.a};
                    std::memcpy(out + offsetof(CanvasVertex, color), bytes, 4);
                }
                // One copy covers both texture coordinates, which relies on uv1 following uv0
                // directly in the record.
                std::memcpy(out + offsetof(CanvasVertex, uv0), src.uv0, sizeof(src.uv0) + sizeof(src.uv1));
                // The tangent is the last field: its fourth lane is the source's sign, not a spare.
                const __m128 t = linear3(n0, n1, n2, src.tangent);
                // Gathers z and w: the first shuffle gives (z, z, w, w) with w from the source,
                // and the second takes x and y from t and then lanes 0 and 2 of zw, which makes
                // (x, y, z, w).
                const __m128 zw = _mm_shuffle_ps(t, _mm_set1_ps(src.tangent[3]), _MM_SHUFFLE(0, 0, 2, 2));
                _mm_storeu_ps(reinterpret_cast<float*>(out + offsetof(CanvasVertex, tangent)), _mm_shuffle_ps(t, zw, _MM_SHUFFLE(2, 0, 1, 0)));
            }
            // The indices need the value of v from before this source was added, so both counters
            // advance afterwards.
            WriteIndices(S, indices, v, i, first);
            v += count;
            i += uint32_t(S.indexCount);
            continue;
        }
        // General path for other layouts: each channel is read separately, and one that is missing
        // keeps the default set before its Read.
        const ChannelReader position(vd, kShaderChannelVertex, kChannelFormatFloat, 3);
        const ChannelReader normal(vd, kShaderChannelNormal, kChannelFormatFloat, 3);
        const ChannelReader tangent(vd, kShaderChannelTangent, kChannelFormatFloat, 4);
        const ChannelReader color(vd, kShaderChannelColor, kChannelFormatColor, 4);
        const ChannelReader uv0(vd, kShaderChannelTexCoord0, kChannelFormatFloat, 2);
        const ChannelReader uv1(vd, kShaderChannelTexCoord1, kChannelFormatFloat, 2);
        for (uint32_t k = 0; k < count; ++k)
        {
            CanvasVertex out;
            float p[3] = {0, 0, 0};
            position.Read(first + k, p, sizeof(float));
            const Vector3f wp = m.MultiplyPoint3(Vector3f(p[0], p[1], p[2]));
            out.position[0] = wp.x;
            out.position[1] = wp.y;
            out.position[2] = wp.z;
            // Without normals or tangents in the mesh, the vertex faces down negative z with its
            // tangent along x; the defaults are rotated like stored values.
            float nrm[3] = {0, 0, -1};
            normal.Read(first + k, nrm, sizeof(float));
            float tan[4] = {1, 0, 0, -1};
            tangent.Read(first + k, tan, sizeof(float));
            for (int r = 0; r < 3; ++r)
            {
                out.normal[r] = nm[r] * nrm[0] + nm[3 + r] * nrm[1] + nm[6 + r] * nrm[2];
                out.tangent[r] = nm[r] * tan[0] + nm[3 + r] * tan[1] + nm[6 + r] * tan[2];
            }
            out.tangent[3] = tan[3];
            uint8_t c8[4] = {255, 255, 255, 255};
            color.Read(first + k, c8, 1);
            float c[4];
            for (int ch = 0; ch < 4; ++ch)
                c[ch] = c8[ch] / 255.0f;
            if (command.linear)
                for (int ch = 0; ch < 3; ++ch)
                    c[ch] = CanvasGammaToLinear(c[ch]);
            const Color32 packed = CanvasToColor32(c[0] * S.color[0], c[1] * S.color[1], c[2] * S.color[2], c[3] * S.color[3]);
            out.color[0] = packed.r;
            out.color[1] = packed.g;
            out.color[2] = packed.b;
            out.color[3] = packed.a;
            out.uv0[0] = out.uv0[1] = out.uv1[0] = out.uv1[1] = 0.0f;
            uv0.Read(first + k, out.uv0, sizeof(float));
            uv1.Read(first + k, out.uv1, sizeof(float));
            std::memcpy(vertices + size_t(v + k) * kCanvasVertexSize, &out, sizeof(out));
        }
        WriteIndices(S, indices, v, i, first);
        v += count;
        i += uint32_t(S.indexCount);
    }
    // A separate pass, so that sources skipped above or never copied for want of a buffer also
    // give back their reference.
    for (int32_t n = 0; n < sourceCount; ++n)
        if (s.sources[n].valid && s.sources[n].meshData != nullptr)
        {
            s.sources[n].meshData->Release();
            s.sources[n].meshData = nullptr;
        }
}
} // namespace

// Starts a rebuild and returns without waiting for it. The batches, bounds and buffers are
// complete only after WaitForJobs, and until the fill jobs are done the instruction array must
// neither move nor change.
void GenerateBatches(CanvasBatchData& data, int instructionCount, const CanvasInstruction* instructions, uint32_t totalVertices,
                     uint32_t totalIndices, const CanvasUpdateSettings& settings, float alpha)
{
    // The previous chain may still be writing the batches and scratch blocks that are cleared and
    // reused below.
    data.WaitForJobs();
    data.batches.clear();
    data.drawCallsUsed = 0;
    data.bounds = MinMaxAABB();
    data.EnsureBuffers(totalVertices, totalIndices);
    // An empty canvas ends here with its old batches already cleared and no job or command
    // pending.
    if (instructionCount <= 0 || totalVertices == 0 || totalIndices == 0 || instructions == nullptr)
        return;
    PrepareBatchPropertyNames();
    // Alpha is rounded to a whole byte first: 0.5 becomes 128, and the jobs then work with 128 /
    // 255, about 0.502.
    const uint32_t alphaByte = uint32_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f + 0.5f) & 0xFF;

    auto* shared = new (ZAVEL_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(CanvasBatchJobShared), 16)) CanvasBatchJobShared();
    shared->instructionCount = instructionCount;
    shared->records = TakeScratch(data.records, size_t(instructionCount) * 8);
    shared->batchData = &data;
    shared->settings = settings;
    shared->alpha = float(alphaByte) / 255.0f;

    auto* ranges = new (ZAVEL_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(CanvasBatchJobRanges), 16)) CanvasBatchJobRanges();
    ranges->rangeCount = ConfigureJobRanges(ranges->ranges, size_t(instructionCount), 1024);
    ranges->instructions = instructions;
    ranges->screenSpace = settings.screenSpace;
    ranges->shared = shared;

    JobFence fill, sort;
    ScheduleJobForEach(fill, &FillBatchInstructionsJob, ranges, ranges->rangeCount, &CombineBatchInstructionsJob);
    ScheduleJobDepends(sort, &SortBatchInstructionsJob, shared, fill);
    // The last fence is kept in the batch data; waiting for it covers the fill and sort jobs too,
    // because each depends on the one before.
    ScheduleJobDepends(data.jobFence, &BuildCanvasBatchesJob, shared, sort);

    auto* command = new (ZAVEL_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(CanvasGeometryCommand), 16)) CanvasGeometryCommand();
    command->buildFence = data.jobFence;
    command->shared = shared;
    command->linear = Shaders::ActiveColorSpace() == 1;
    // Set even when there is no device, so that WaitForJobs finds the command, releases its mesh
    // references and frees both blocks.
    data.pendingCommand = command;
    if (data.device != nullptr)
    {
        AsyncGeometry& async = data.device->GetAsyncGeometry();
        data.uploadHandle = async.AllocateCommandID();
        GfxAsyncCommand c;
        c.id = data.uploadHandle;
        c.output = &command->output;
        c.jobData = command;
        c.vertexBuffer = data.vertexBuffer;
        c.vertexSize = kCanvasVertexSize * totalVertices;
        c.indexBuffer = data.indexBuffer;
        c.indexSize = 2 * totalIndices;
        async.ExecuteAsync(&WriteCanvasGeometry, &c, 1);
    }
    // The chain goes on by its dependencies.
    fill = JobFence();
    sort = JobFence();
}
} // namespace UI
