#include "Runtime/GfxDevice/AsyncGeometry.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Utilities/HandleTable.h"

#include <cstring>

AsyncGeometry::AsyncGeometry(GfxDevice& device)
    : m_Device(device), m_IDs(new HandleTable(kMemGfxDevice))
{
}

AsyncGeometry::~AsyncGeometry()
{
    SyncAllAsyncCommands();
    for (GfxBuffer*& b : m_DefaultStreams)
    {
        m_Device.DeleteBuffer(b);
        b = nullptr;
    }
}

uint32_t AsyncGeometry::AllocateCommandID()
{
    return m_IDs->Allocate();
}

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
                slot.vertexBuffer = c.vertexBuffer;
                slot.vertexBytes = c.vertexSize;
                c.output->vertices = p;
                c.output->vertexSize = c.vertexSize;
            }
            else
                ok = false;
        }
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
            slot.vertexBuffer = nullptr;
            *c.output = GfxAsyncOutput();
            continue;
        }
        slot.function = function;
        slot.output = c.output;
        slot.jobData = c.jobData;
        ScheduleJob(slot.fence, &AsyncGeometry::RunJob, &slot);
    }
}

void AsyncGeometry::CompleteSlot(Slot& slot)
{
    if (!slot.fence.IsEmpty())
        CompleteJobFence(slot.fence);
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
    if (index < m_Slots.size())
        CompleteSlot(*m_Slots[index]);
}

void AsyncGeometry::SyncAllAsyncCommands()
{
    for (auto& slot : m_Slots)
        CompleteSlot(*slot);
    m_IDs->FreeAll();
}

GfxBuffer* AsyncGeometry::GetDefaultStream(int kind, int vertexCount)
{
    if (kind < 0 || kind > 1)
        return nullptr;
    static const uint8_t kPatterns[2][8] = {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, {0, 0, 0xFF, 0, 0xFF, 0, 0, 0}};
    const uint32_t m = vertexCount < 2 ? 1u : (uint32_t)vertexCount;
    if (m > (1u << 24))
    {
        ErrorStringMsg("GetDefaultStream: %d vertices", vertexCount);
        return nullptr;
    }
    if (!m_DefaultStreams[kind])
        m_DefaultStreams[kind] = m_Device.CreateVertexBuffer();
    if (m_DefaultStreamVertices[kind] < m)
    {
        uint32_t p = 1;
        while (p < m)
            p <<= 1;
        std::vector<uint8_t> data((size_t)p * 8);
        for (uint32_t v = 0; v < p; ++v)
            memcpy(&data[(size_t)v * 8], kPatterns[kind], 8);
        m_Device.UpdateBuffer(m_DefaultStreams[kind], kGfxBufferUsageStatic, kGfxBufferModeDynamic, p * 8, data.data(), 0);
        m_DefaultStreamVertices[kind] = p;
    }
    return m_DefaultStreams[kind];
}
