/*
 * Opens writable buffer memory for geometry commands, has jobs fill it, and closes it when the
 * command is synchronised. The index bits of a command id pick a slot, which keeps the fence, the
 * open buffers and the job's arguments from scheduling until CompleteSlot. Both execute calls
 * finish the slot's earlier work before they refill it, and both sync calls end in CompleteSlot.
 * Dynamic geometry works on the single chunk described by m_Chunk, with m_ChunkSlot naming the
 * slot whose jobs write to it.
 */
#include "Runtime/GfxDevice/AsyncGeometry.h"

#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Utilities/HandleTable.h"

#include <cstring>

AsyncGeometry::AsyncGeometry(GfxDevice& device)
    : m_Device(device), m_IDs(new HandleTable(kMemGfxDevice)), m_Chunk(new DynamicVBOChunkHandle())
{
}

// Jobs hold pointers to the slots and write into device memory, so they are waited for while the
// slots and the device still exist. The device must therefore outlive this object.
AsyncGeometry::~AsyncGeometry()
{
    SyncAllAsyncCommands();
}

// The id stays live until a sync frees it. It can be executed again before that, because the slot
// first completes its earlier work.
uint32_t AsyncGeometry::AllocateCommandID()
{
    return m_IDs->Allocate();
}

// Uses the slot's copies of the arguments, so the command array may go once ExecuteAsync returns.
// The output record and the job data must last until the sync.
void AsyncGeometry::RunJob(void* p)
{
    Slot* slot = static_cast<Slot*>(p);
    slot->function(slot->output, slot->jobData);
}

void AsyncGeometry::ExecuteAsync(GfxAsyncJobFunc function, const GfxAsyncCommand* commands, int count)
{
    if (!function || !commands || count <= 0)
        return;
    for (int i = 0; i < count; ++i)
    {
        const GfxAsyncCommand& c = commands[i];
        if (!m_IDs->IsValid(c.id) || !c.output)
        {
            ErrorStringMsg("ExecuteAsync: command %d has no live id or no output record", i);
            continue;
        }
        const uint32_t index = c.id & HandleTable::kIndexMask;
        // Grows the list up to the index: index 5 with three slots present makes six. Only the
        // owning pointers move, so running jobs keep valid slot addresses.
        while (m_Slots.size() <= index)
            m_Slots.emplace_back(new Slot());
        Slot& slot = *m_Slots[index];
        CompleteSlot(slot); // a reused slot finishes its previous work first
        *c.output = GfxAsyncOutput();
        bool ok = true;
        if (c.vertexBuffer)
        {
            void* p = m_Device.BeginBufferWrite(c.vertexBuffer, c.vertexOffset, c.vertexSize);
            if (p)
            {
                // Recorded only once the write is open, so CompleteSlot ends no write that was not
                // begun.
                slot.vertexBuffer = c.vertexBuffer;
                slot.vertexBytes = c.vertexSize;
                c.output->vertices = p;
                c.output->vertexSize = c.vertexSize;
            }
            else
                ok = false;
        }
        // Skipped after a vertex failure, so the only write a failed command can leave open is the
        // vertex one.
        if (c.indexBuffer && ok)
        {
            void* p = m_Device.BeginBufferWrite(c.indexBuffer, c.indexOffset, c.indexSize);
            if (p)
            {
                slot.indexBuffer = c.indexBuffer;
                slot.indexBytes = c.indexSize;
                c.output->indices = p;
                c.output->indexSize = c.indexSize;
            }
            else
                ok = false;
        }
        if (!ok)
        {
            ErrorStringMsg("ExecuteAsync: no buffer memory for command %d; its job is not run", i);
            // Close what was opened, writing nothing.
            if (slot.vertexBuffer)
                m_Device.EndBufferWrite(slot.vertexBuffer, 0);
            // Forgotten here so that a later CompleteSlot does not end the same write twice.
            slot.vertexBuffer = nullptr;
            *c.output = GfxAsyncOutput();
            continue;
        }
        slot.function = function;
        slot.output = c.output;
        slot.jobData = c.jobData;
        // Scheduled last, because the job may start at once and reads the slot and the output
        // record.
        ScheduleJob(slot.fence, &AsyncGeometry::RunJob, &slot);
    }
}

void AsyncGeometry::RunDynamicJob(void* p, unsigned index)
{
    Slot* slot = static_cast<Slot*>(p);
    slot->function(slot->pairs[index].first, slot->pairs[index].second);
}

namespace
{
    // Euclid's method: 48 and 36 become 36 and 12, then 12 and 0, which gives 12.
    uint32_t GreatestCommonDivisor(uint32_t a, uint32_t b)
    {
        while (b)
        {
            const uint32_t t = a % b;
            a = b;
            b = t;
        }
        return a;
    }
    // Works for alignments that are not powers of two: 36 aligned to 12 stays 36, and to 16
    // becomes 48. An alignment of 0, from a command without vertices, leaves the value alone.
    uint64_t AlignUp(uint64_t v, uint32_t a) { return a ? (v + a - 1) / a * a : v; }
}

// The first pass checks the commands and adds up their sizes, the second hands out pointers with
// the same alignment steps, so the two must stay in agreement. Only the first command's id is
// checked, and it names the slot for the whole batch.
void AsyncGeometry::ExecuteAsyncWithDynamicGeometry(GfxAsyncJobFunc function, const GfxAsyncDynamicCommand* commands, int count,
                                                    int topology, DynamicVBOChunkHandle* handle)
{
    if (handle)
        *handle = DynamicVBOChunkHandle();
    if (!function || !commands || count <= 0)
        return;
    for (int i = 0; i < count; ++i)
    {
        if (!commands[i].output)
        {
            ErrorStringMsg("ExecuteAsyncWithDynamicGeometry: command %d has no output record", i);
            return;
        }
        *commands[i].output = GfxAsyncOutput();
    }
    if (!m_IDs->IsValid(commands[0].id))
    {
        ErrorString("ExecuteAsyncWithDynamicGeometry: the first command has no live id");
        return;
    }
    // The common stride, and each command's vertices at a multiple of its own stride.
    uint64_t stride = 1, bytes = 0, indices = 0;
    // Strides 12 and 16 with 3 and 2 vertices give a common stride of 48. The bytes go from 36,
    // aligned to 48, up to 80, which rounds up to 2 chunk vertices, or 96 bytes.
    for (int i = 0; i < count; ++i)
    {
        const GfxAsyncDynamicCommand& c = commands[i];
        if (c.vertexCount > 0 && c.vertexStride == 0)
        {
            ErrorStringMsg("ExecuteAsyncWithDynamicGeometry: command %d has vertices of 0 bytes", i);
            return;
        }
        if (c.vertexStride)
            stride = stride / GreatestCommonDivisor((uint32_t)stride, c.vertexStride) * c.vertexStride;
        if (stride > DynamicVBO::kMaxChunkVertexBytes)
        {
            ErrorString("ExecuteAsyncWithDynamicGeometry: the strides have no usable common multiple");
            return;
        }
        bytes = AlignUp(bytes, c.vertexStride) + (uint64_t)c.vertexStride * c.vertexCount;
        indices += c.indexCount;
    }
    const uint64_t vertices = (bytes + stride - 1) / stride;
    if (vertices > DynamicVBO::kMaxChunkVertexBytes || indices > DynamicVBO::kMaxChunkIndices)
    {
        ErrorString("ExecuteAsyncWithDynamicGeometry: the geometry does not fit one chunk");
        return;
    }
    const uint32_t index = commands[0].id & HandleTable::kIndexMask;
    while (m_Slots.size() <= index)
        m_Slots.emplace_back(new Slot());
    Slot& slot = *m_Slots[index];
    CompleteSlot(slot); // a reused slot finishes its previous work first
    if (vertices == 0 && indices == 0)
        return;
    if (!m_Device.GetDynamicVBO().GetChunk((uint32_t)stride, (uint32_t)vertices, (uint32_t)indices, (uint32_t)topology, *m_Chunk))
    {
        ErrorString("ExecuteAsyncWithDynamicGeometry: no dynamic vertex buffer chunk; the job is not run");
        return;
    }
    if (handle)
        *handle = *m_Chunk;
    slot.holdsChunk = true;
    m_ChunkSlot = &slot;
    // Lets the dynamic buffer finish the jobs and take the chunk back before the id is
    // synchronised. A later sync then finds no chunk in the slot.
    m_Device.GetDynamicVBO().SetHeldChunkCloser(&AsyncGeometry::CloseHeldChunk, this);
    slot.chunkVertices = (uint32_t)vertices;
    slot.chunkIndices = (uint32_t)indices;
    slot.pairs.clear();
    // The list is complete before the jobs are scheduled, since they index it while running.
    slot.pairs.reserve((size_t)count);
    uint64_t offset = 0, indexBase = 0;
    for (int i = 0; i < count; ++i)
    {
        const GfxAsyncDynamicCommand& c = commands[i];
        offset = AlignUp(offset, c.vertexStride);
        GfxAsyncOutput& out = *c.output;
        out.vertices = c.vertexCount ? m_Chunk->vertexData + offset : nullptr;
        out.indices = c.indexCount ? m_Chunk->indexData + indexBase : nullptr;
        out.vertexSize = c.vertexCount;
        out.indexSize = c.indexCount;
        offset += (uint64_t)c.vertexStride * c.vertexCount;
        indexBase += c.indexCount;
        slot.pairs.push_back({c.output, c.jobData});
    }
    slot.function = function;
    ScheduleJobForEach(slot.fence, &AsyncGeometry::RunDynamicJob, &slot, count);
}

void AsyncGeometry::CloseHeldChunk(void* self)
{
    auto* async = static_cast<AsyncGeometry*>(self);
    if (async->m_ChunkSlot != nullptr)
        async->CompleteSlot(*async->m_ChunkSlot);
}

// The fence comes first, because closing a buffer or releasing the chunk would give memory back
// while a job still writes to it. What was closed is then cleared, so a repeated call closes
// nothing twice.
void AsyncGeometry::CompleteSlot(Slot& slot)
{
    if (!slot.fence.IsEmpty())
        CompleteJobFence(slot.fence);
    if (slot.holdsChunk)
    {
        DynamicVBO& vbo = m_Device.GetDynamicVBO();
        // Unhooked before the release, so the buffer keeps no callback for a slot that is already
        // closing.
        vbo.SetHeldChunkCloser(nullptr, nullptr);
        m_ChunkSlot = nullptr;
        // Also when the frame has just ended (the buffer closes held chunks first): the jobs'
        // writes are over before the memory is handed out again. Not the open one: nothing.
        vbo.ReleaseChunk(*m_Chunk, slot.chunkVertices, slot.chunkIndices);
        *m_Chunk = DynamicVBOChunkHandle();
        slot.holdsChunk = false;
        slot.chunkVertices = slot.chunkIndices = 0;
        slot.pairs.clear();
    }
    if (slot.vertexBuffer)
        m_Device.EndBufferWrite(slot.vertexBuffer, slot.vertexBytes);
    if (slot.indexBuffer)
        m_Device.EndBufferWrite(slot.indexBuffer, slot.indexBytes);
    slot.vertexBuffer = slot.indexBuffer = nullptr;
    slot.vertexBytes = slot.indexBytes = 0;
}

void AsyncGeometry::SyncAsyncCommand(uint32_t id)
{
    if (!m_IDs->IsValid(id))
        return;
    m_IDs->Free(id);
    const uint32_t index = id & HandleTable::kIndexMask;
    // An id that was allocated but not executed may lie beyond the last slot.
    if (index < m_Slots.size())
        CompleteSlot(*m_Slots[index]);
}

void AsyncGeometry::SyncAllAsyncCommands()
{
    for (auto& slot : m_Slots)
        CompleteSlot(*slot);
    m_IDs->FreeAll();
}
