// The Vulkan device's storage for draws: the storage blocks, images and atomic counters vertex
// and fragment programs read and write, bound as the OpenGL ES device binds them (a program's
// values name the buffers of its blocks, random-write targets take their index as the binding),
// and the draws that make their own vertices. The frame's barriers order the work: a pass opens
// after a full memory barrier and a dispatch has one on each side, so what a kernel wrote is seen
// by the draws after it, and what a draw wrote by the kernels and copies after it.
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkan.h"

#include "Runtime/Core/Log/LogReport.h"

#include <algorithm>
#include <cstring>

namespace
{
    uint32_t StorageTexelBytes(VkFormat f)
    {
        switch (f)
        {
        case VK_FORMAT_R32G32B32A32_SFLOAT: case VK_FORMAT_R32G32B32A32_SINT: case VK_FORMAT_R32G32B32A32_UINT: return 16;
        case VK_FORMAT_R16G16B16A16_SFLOAT: case VK_FORMAT_R16G16B16A16_SINT: case VK_FORMAT_R16G16B16A16_UINT: return 8;
        default: return 4;
        }
    }
}

ImageVulkan* GfxDeviceVulkan::EmptyStorageImage(VkFormat format, bool written)
{
    const uint32_t key = (uint32_t)format * 2 + (written ? 1 : 0);
    auto it = m_EmptyStorageImages.find(key);
    if (it != m_EmptyStorageImages.end())
        return it->second;
    ImageVulkan* im = nullptr;
    if (m_Context->SupportsFormat(format, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT))
    {
        im = new ImageVulkan();
        im->format = format;
        im->width = im->height = 1;
        im->storage = true;
        if (CreateImage(*im, VK_IMAGE_TYPE_2D, VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, false))
        {
            const uint8_t zeros[16] = {};
            UploadImageRegion(*im, 0, 0, 0, 0, 0, 1, 1, 1, zeros, StorageTexelBytes(format));
        }
        else
        {
            delete im;
            im = nullptr;
        }
    }
    if (!im)
        ErrorStringMsg("Vulkan: no image of format %d can be read and written here", (int)format);
    // Kept as null too, so the reason is given once.
    m_EmptyStorageImages[key] = im;
    return im;
}

bool GfxDeviceVulkan::PrepareDrawStorage()
{
    const GpuProgramVulkan& program = *m_Program;
    if (!program.storageBindings && program.images.empty() && program.counterBindings.empty())
        return true;
    const uint32_t frame = m_FrameNumber.load();
    const auto& params = m_Params->GetBufferParams();
    bool zeroed = false;
    for (int binding = 0; binding < spirv::kMaxStorageBindings; ++binding)
    {
        if (!(program.storageBindings & (1u << binding)))
            continue;
        const bool target = binding < 8 && m_RandomWriteBuffers[binding];
        auto it = m_ComputeBuffers.find(target ? m_RandomWriteBuffers[binding] : m_DrawStorage[binding]);
        if (it == m_ComputeBuffers.end())
            continue;
        // Reads of the buffer from the CPU wait for this draw.
        it->second.usedFrame = frame;
        if (!target)
            continue;
        // A random-write target's counter starts each draw at zero, as on OpenGL ES.
        for (const GpuProgramParameters::BufferParameter& p : params)
        {
            if (p.nameID < 0 || p.binding != binding || p.counterBinding < 0 || p.counterOffset < 0 || p.counterOffset % 4 != 0 ||
                p.counterOffset + 4 > spirv::kComputeCounterBufferSize)
                continue;
            NoteCounterOfBuffer(it->first, p.counterBinding, p.counterOffset);
            const BufferVulkan::Slot* counters = CounterBuffer(p.counterBinding);
            if (!counters)
                continue;
            if (!zeroed)
            {
                LeavePass();
                MemoryBarrier(CurrentCommandBuffer());
            }
            zeroed = true;
            Fn().vkCmdFillBuffer(CurrentCommandBuffer(), counters->buffer, (VkDeviceSize)p.counterOffset, 4, 0);
        }
    }
    if (zeroed)
        MemoryBarrier(CurrentCommandBuffer());
    return true;
}

uint32_t GfxDeviceVulkan::PushDrawStorage(VkWriteDescriptorSet* writes, VkDescriptorBufferInfo* buffers, VkDescriptorImageInfo* images)
{
    const GpuProgramVulkan& program = *m_Program;
    uint32_t n = 0;
    auto bufferWrite = [&](int binding, VkBuffer buffer) {
        buffers[n] = {buffer, 0, VK_WHOLE_SIZE};
        writes[n] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[n].dstBinding = (uint32_t)binding;
        writes[n].descriptorCount = 1;
        writes[n].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[n].pBufferInfo = &buffers[n];
        ++n;
    };
    for (int binding = 0; binding < spirv::kMaxStorageBindings; ++binding)
    {
        if (!(program.storageBindings & (1u << binding)))
            continue;
        const int id = binding < 8 && m_RandomWriteBuffers[binding] ? m_RandomWriteBuffers[binding] : m_DrawStorage[binding];
        auto it = m_ComputeBuffers.find(id);
        if (it != m_ComputeBuffers.end())
        {
            bufferWrite(spirv::kFirstStorageBinding + binding, it->second.slot.buffer);
            continue;
        }
        // A block without a buffer reads zeros; one the program writes gets the scratch buffer.
        BufferVulkan::Slot& empty = (program.storageWrites & (1u << binding)) ? m_ScratchStorage : m_EmptyStorage;
        if (!empty.buffer && CreateBufferSlot(empty, 256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT))
            memset(empty.contents, 0, 256);
        bufferWrite(spirv::kFirstStorageBinding + binding, empty.buffer);
    }
    for (const GpuProgramVulkan::StorageImage& image : program.images)
    {
        const int id = image.unit < 8 ? m_RandomWriteTextures[image.unit] : 0;
        const TextureRecordVulkan* record = id ? FindTextureRecord(id) : nullptr;
        ImageVulkan* im = record && record->image && record->image->storage && record->image->dimension == kTexDim2D ? record->image : nullptr;
        // The view must have the format the program declares; another one is not written.
        if (im && im->format != image.format)
        {
            if (!m_ReportedImageFormat)
                ErrorStringMsg("Vulkan: the texture at image unit %d has format %d, not the format %d its program declares; an empty "
                               "image is bound in its place (said once)",
                               image.unit, (int)im->format, (int)image.format);
            m_ReportedImageFormat = true;
            im = nullptr;
        }
        if (!im)
            im = EmptyStorageImage(image.format, image.writes);
        if (!im)
            continue;
        images[n] = {VK_NULL_HANDLE, AttachmentView(*im, 0, 0), VK_IMAGE_LAYOUT_GENERAL};
        writes[n] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[n].dstBinding = (uint32_t)(spirv::kFirstImageBinding + image.unit);
        writes[n].descriptorCount = 1;
        writes[n].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        writes[n].pImageInfo = &images[n];
        ++n;
    }
    // The counters are the kernels' own: a count goes on from kernels to draws and back.
    for (int binding : program.counterBindings)
        if (const BufferVulkan::Slot* counters = CounterBuffer(binding))
            bufferWrite(spirv::kFirstCounterBinding + binding, counters->buffer);
    return n;
}

VkCommandBuffer GfxDeviceVulkan::BindNullGeometryPipeline(int topology)
{
    bool needsDefaultAttribute = false;
    if (!BindDrawPipeline(nullptr, ChannelAssignment(), nullptr, 0, topology, needsDefaultAttribute))
        return VK_NULL_HANDLE;
    VkCommandBuffer cb = CurrentCommandBuffer();
    if (needsDefaultAttribute)
    {
        const VkDeviceSize zero = 0;
        Fn().vkCmdBindVertexBuffers(cb, 4, 1, &m_DefaultAttribute.buffer, &zero);
    }
    return cb;
}

void GfxDeviceVulkan::DrawNullGeometry(int topology, int vertexCount, int instanceCount)
{
    if (vertexCount <= 0 || instanceCount <= 0 || !m_Program || !m_Params)
        return;
    VkCommandBuffer cb = BindNullGeometryPipeline(topology);
    if (cb == VK_NULL_HANDLE)
        return;
    Fn().vkCmdDraw(cb, (uint32_t)vertexCount, (uint32_t)instanceCount, 0, 0);
    const int primitives = GetPrimitiveCount(vertexCount, topology) * instanceCount;
    m_Stats.counters.batches += 1;
    m_Stats.counters.drawCalls += 1;
    m_Stats.counters.primitives += primitives;
    m_Stats.counters.primitivesSecond += primitives;
    m_Stats.counters.vertices += vertexCount * instanceCount;
}

void GfxDeviceVulkan::DrawNullGeometryIndirect(int topology, int argsBufferID, uint32_t argsOffset)
{
    if (!m_Program || !m_Params)
        return;
    auto it = m_ComputeBuffers.find(argsBufferID);
    // The arguments are four u32 (vertices, instances, first vertex, first instance) at a 4-byte
    // aligned offset inside the buffer.
    if (it == m_ComputeBuffers.end() || (argsOffset & 3) != 0 || (uint64_t)argsOffset + 16 > it->second.size)
    {
        ErrorStringMsg("GfxDeviceVulkan: no indirect draw arguments in buffer %d at byte %u", argsBufferID, argsOffset);
        return;
    }
    VkCommandBuffer cb = BindNullGeometryPipeline(topology);
    if (cb == VK_NULL_HANDLE)
        return;
    it->second.usedFrame = m_FrameNumber.load();
    Fn().vkCmdDrawIndirect(cb, it->second.slot.buffer, argsOffset, 1, 16);
    m_Stats.counters.batches += 1;
    m_Stats.counters.drawCalls += 1;
}
