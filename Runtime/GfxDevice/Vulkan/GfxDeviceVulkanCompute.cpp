// The Vulkan device's compute: GLSL ES kernels compiled to SPIR-V when they are created, run
// outside render passes on the frame's command buffer. It follows the OpenGL ES device: storage
// buffers start zeroed and grow for larger data, reads wait for the dispatches that wrote them,
// uniforms are checked against their shape, and the kernel's bindings are its own numbers.
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkan.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/ComputeUniformShape.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

#include <algorithm>
#include <cstring>

namespace
{
    // Compute buffers are also what draws read their storage blocks and indirect arguments from.
    const VkBufferUsageFlags kComputeBufferUsage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                                                   VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;

    // The handle is the ComputeProgramVulkan pointer itself under another type, so a null handle
    // comes back as null and callers test the result.
    ComputeProgramVulkan* ProgramOf(ComputeProgramHandle* handle) { return reinterpret_cast<ComputeProgramVulkan*>(handle); }

    // The GL type is looked at before the kind, so a boolean is reported as a boolean whatever
    // kind Shape gave it. Of the rest, kind 1 is a signed integer, 2 an unsigned one, and other
    // kinds fall to float.
    int ParamTypeOfKind(int type, int kind)
    {
        using namespace ComputeUniform;
        if (type == kGLBool || type == kGLBoolVec2 || type == kGLBoolVec3 || type == kGLBoolVec4)
            return kShaderParamBool;
        return kind == 1 ? kShaderParamInt : kind == 2 ? kShaderParamUInt : kShaderParamFloat;
    }

    // "name" or "name[0]" (GL names an array uniform either way).
    bool SameUniformName(const std::string& reflected, const char* asked)
    {
        if (reflected == asked)
            return true;
        // Asked for "weights[0]", n is 10 and the first 7 characters are compared with the whole
        // reflected name, so "weights" matches but "weights2" does not. The n > 3 test keeps a
        // bare "[0]" from matching an empty name.
        const size_t n = strlen(asked);
        return n > 3 && strcmp(asked + n - 3, "[0]") == 0 && reflected.compare(0, std::string::npos, asked, n - 3) == 0;
    }

    // Returns a pointer into the list, good until the list is next changed; with duplicate names
    // the first entry wins.
    ComputeKernelBinding* FindBinding(std::vector<ComputeKernelBinding>& list, int nameID)
    {
        for (ComputeKernelBinding& b : list)
            if (b.nameID == nameID)
                return &b;
        return nullptr;
    }
}

// Null means the id names no live buffer. The pointer goes stale when that buffer is destroyed.
const ComputeBufferVulkan* GfxDeviceVulkan::FindComputeBuffer(int id) const
{
    auto it = m_ComputeBuffers.find(id);
    return it == m_ComputeBuffers.end() ? nullptr : &it->second;
}

// Ends the render pass so that dispatches, copies and submits can be recorded: Vulkan does not
// allow vkCmdDispatch or vkCmdCopyBuffer inside one. The callers here run it before they record or
// submit.
void GfxDeviceVulkan::LeavePass()
{
    // What was drawn is kept for passes opened later.
    if (m_Setup.color[0])
        m_Setup.color[0]->loadAction = 0;
    if (m_Setup.depth)
        m_Setup.depth->loadAction = 0;
    // The load actions go to 0 before the pass ends. With a clear or discard left in place, the
    // next pass on the same targets would lose what has been drawn so far.
    for (uint8_t& a : m_Setup.colorLoadAction)
        a = 0;
    m_Setup.depthLoadAction = 0;
    // State 1 is the one with a pass to end; from any other state the value is just set back to 0.
    if (m_PassState == 1)
        EndPass(false);
    m_PassState = 0;
}

// Makes the buffer's mapped memory free for the CPU to touch. A usedFrame of 0 means no dispatch
// has used the present slot, and a frame the GPU has already completed needs no wait; otherwise
// the work recorded so far is submitted and waited for, which stalls the caller.
void GfxDeviceVulkan::WaitForComputeBuffer(const ComputeBufferVulkan& buffer)
{
    // The buffer is read and written in place: a dispatch recorded or running with it ends first.
    if (buffer.usedFrame == 0 || GetLastCompletedFrame() >= buffer.usedFrame)
        return;
    // The order matters: a command buffer cannot be submitted with a render pass open, and
    // bindings do not carry over to the next one, so the cached state is dropped before a new
    // command buffer is begun.
    LeavePass();
    Submit(true);
    InvalidateState();
    CurrentCommandBuffer();
}

// ---------------------------------------------------------------------------------------------
// Buffers

void GfxDeviceVulkan::CreateComputeBuffer(int id, int count, int stride, uint32_t flags)
{
    (void)flags;
    // Ids start at 1, because 0 stands for "nothing bound" in the binding tables.
    if (id <= 0)
        return;
    // The product is taken in 64 bits, so it cannot wrap before the test: 65536 elements of 32768
    // bytes make 2147483648, one more than the limit, and are refused. The stride must be a
    // multiple of 4.
    if (count <= 0 || stride <= 0 || stride % 4 != 0 || (uint64_t)count * (uint64_t)stride > 0x7FFFFFFFull)
    {
        ErrorStringMsg("CreateComputeBuffer: %d elements of %d bytes is not a valid buffer", count, stride);
        return;
    }
    // An existing buffer with this id goes first, and its bindings with it. If the new slot then
    // cannot be made, the id names no buffer at all.
    DestroyComputeBuffer(id);
    ComputeBufferVulkan b;
    b.size = (size_t)count * stride;
    b.stride = stride;
    if (!CreateBufferSlot(b.slot, b.size, kComputeBufferUsage))
        return;
    // Shaders may read elements nobody has written; new device memory has no defined contents, so
    // the zeros are written here.
    memset(b.slot.contents, 0, b.size);
    m_ComputeBuffers[id] = b;
}

// The id is free for reuse as soon as this returns, while the memory is kept until the GPU is done
// with it.
void GfxDeviceVulkan::DestroyComputeBuffer(int id)
{
    auto it = m_ComputeBuffers.find(id);
    if (it == m_ComputeBuffers.end())
        return;
    ReleaseBufferSlotLater(it->second.slot);
    // The binding tables hold ids, not pointers. Each mention is set to 0, or a later buffer
    // created with the same id would turn up at bindings it was never given.
    for (int& b : m_RandomWriteBuffers)
        if (b == id)
            b = 0;
    for (int& b : m_ComputeStorage)
        if (b == id)
            b = 0;
    for (int& b : m_DrawStorage)
        if (b == id)
            b = 0;
    m_ComputeBuffers.erase(it);
}

// Writes from the start of the buffer. Data shorter than the buffer leaves the tail as it was;
// longer data replaces the slot under the same id, so bindings made by id stay good.
void GfxDeviceVulkan::SetComputeBufferData(int id, const void* data, size_t size)
{
    auto it = m_ComputeBuffers.find(id);
    if (it == m_ComputeBuffers.end() || !data)
        return;
    ComputeBufferVulkan& b = it->second;
    if (size > b.size)
    {
        // More than the buffer holds: a new buffer of that size (the old one stays for work still
        // reading it).
        if (size > 0x7FFFFFFFull)
        {
            ErrorStringMsg("SetComputeBufferData: %zu bytes is not a valid buffer", size);
            return;
        }
        BufferVulkan::Slot grown;
        // The new slot is made before the old one is given up, so a failure leaves the buffer with
        // its old contents and size.
        if (!CreateBufferSlot(grown, size, kComputeBufferUsage))
            return;
        ReleaseBufferSlotLater(b.slot);
        b.slot = grown;
        b.size = size;
        // No dispatch has seen the new slot yet, so it can be filled at once without waiting for
        // the ones that use the old slot.
        b.usedFrame = 0;
        memcpy(b.slot.contents, data, size);
        return;
    }
    // The copy goes straight into memory the GPU reads and writes, so earlier dispatches must
    // finish first, or they would see the new data or write over it.
    WaitForComputeBuffer(b);
    memcpy(b.slot.contents, data, size);
}

// Reads back from the start of the buffer. A request for more than the buffer holds is refused as
// a whole and leaves dest untouched.
void GfxDeviceVulkan::GetComputeBufferData(int id, void* dest, size_t size)
{
    auto it = m_ComputeBuffers.find(id);
    if (it == m_ComputeBuffers.end() || !dest)
        return;
    if (size > it->second.size)
    {
        ErrorStringMsg("GetComputeBufferData: %zu bytes from a buffer of %zu", size, it->second.size);
        return;
    }
    // Without the wait the copy could run before the GPU has written its results, or before the
    // dispatch has even been submitted.
    WaitForComputeBuffer(it->second);
    memcpy(dest, it->second.slot.contents, size);
}

// ---------------------------------------------------------------------------------------------
// Kernels

ComputeProgramHandle* GfxDeviceVulkan::CreateComputeProgram(const char* source)
{
    if (!source || !*source)
        return nullptr;
    ComputeProgramVulkan* p = new ComputeProgramVulkan();
    std::string error;
    if (!spirv::CompileGlslCompute(source, p->kernel, error))
    {
        ErrorStringMsg("%s", error.c_str());
        delete p;
        return nullptr;
    }
    const vk::Functions& f = Fn();
    VkShaderModuleCreateInfo mi = {VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // The module is held as 32-bit words, while Vulkan wants the size in bytes.
    mi.codeSize = p->kernel.module.size() * 4;
    mi.pCode = p->kernel.module.data();
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    // GLSL numbers each kind of resource on its own, but a Vulkan set has one numbering. Each kind
    // is therefore moved up by its own base, so storage buffer 0 and sampler 0 do not collide.
    // DispatchComputeProgram has to apply the same bases.
    auto add = [&](int binding, VkDescriptorType type) {
        VkDescriptorSetLayoutBinding b = {};
        b.binding = (uint32_t)binding;
        b.descriptorType = type;
        b.descriptorCount = 1;
        b.stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
        bindings.push_back(b);
    };
    // A block with a negative binding is the one that holds the loose uniforms; it has a binding
    // of its own, apart from the numbered blocks.
    for (const spirv::ComputeBlock& b : p->kernel.blocks)
        add(b.binding < 0 ? spirv::kComputeDefaultBlockBinding : spirv::kComputeFirstBlockBinding + b.binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
    for (const spirv::ComputeResource& r : p->kernel.buffers)
        add(spirv::kComputeFirstBufferBinding + r.binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    for (const spirv::ComputeResource& r : p->kernel.samplers)
        add(spirv::kComputeFirstSamplerBinding + r.binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
    for (const spirv::ComputeResource& r : p->kernel.images)
        add(spirv::kComputeFirstImageBinding + r.binding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
    for (int binding : p->kernel.counterBindings)
        add(spirv::kComputeFirstCounterBinding + binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    VkDescriptorSetLayoutCreateInfo li = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    // With push descriptors the bindings are written straight into the command buffer at each
    // dispatch. There are no descriptor sets to allocate, or to keep unchanged while the GPU reads
    // them.
    li.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    li.bindingCount = (uint32_t)bindings.size();
    li.pBindings = bindings.data();
    // The && stops at the first failure, so the set layout is not attempted without a module. The
    // objects that do exist are freed through DestroyComputeProgram below.
    bool ok = f.vkCreateShaderModule(Device(), &mi, nullptr, &p->module) == VK_SUCCESS &&
              f.vkCreateDescriptorSetLayout(Device(), &li, nullptr, &p->setLayout) == VK_SUCCESS;
    m_Created.shaderModules += p->module ? 1 : 0;
    m_Created.setLayouts += p->setLayout ? 1 : 0;
    if (ok)
    {
        VkPipelineLayoutCreateInfo pl = {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        pl.setLayoutCount = 1;
        pl.pSetLayouts = &p->setLayout;
        ok = f.vkCreatePipelineLayout(Device(), &pl, nullptr, &p->layout) == VK_SUCCESS;
        ++m_Created.pipelineLayouts;
    }
    if (ok)
    {
        VkComputePipelineCreateInfo ci = {VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
        ci.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        ci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        ci.stage.module = p->module;
        ci.stage.pName = "main";
        ci.layout = p->layout;
        ok = f.vkCreateComputePipelines(Device(), VK_NULL_HANDLE, 1, &ci, nullptr, &p->pipeline) == VK_SUCCESS;
        ++m_Created.computePipelines;
    }
    ComputeProgramHandle* handle = reinterpret_cast<ComputeProgramHandle*>(p);
    if (!ok)
    {
        ErrorString("ERROR: Unable to link compute shader! (the Vulkan pipeline could not be made)");
        DestroyComputeProgram(handle);
        return nullptr;
    }
    // Each block gets a zeroed CPU copy that SetComputeUniform writes into. It has at least 4
    // bytes because each dispatch makes a buffer of this size, and Vulkan does not allow one of
    // size 0.
    for (const spirv::ComputeBlock& b : p->kernel.blocks)
        p->blockData.emplace_back(std::max<uint32_t>(b.size, 4), 0);
    p->blockWritten.assign(p->kernel.blocks.size(), 0);
    return handle;
}

// Clears the caller's handle before anything else, and does nothing more for null. It waits for
// the GPU, so it is costly in the middle of a frame.
void GfxDeviceVulkan::DestroyComputeProgram(ComputeProgramHandle*& handle)
{
    ComputeProgramVulkan* p = ProgramOf(handle);
    handle = nullptr;
    if (!p)
        return;
    // A dispatch recorded with it may still run: the pipeline goes once the GPU is done.
    LeavePass();
    Submit(true);
    InvalidateState();
    DestroyComputeObjects(p);
}

// Frees whatever part of the program exists, which lets it clean up after a creation that stopped
// half way. It does not wait: the GPU must be done with the pipeline before the call.
void GfxDeviceVulkan::DestroyComputeObjects(ComputeProgramVulkan* p)
{
    const vk::Functions& f = Fn();
    if (p->pipeline)
        f.vkDestroyPipeline(Device(), p->pipeline, nullptr);
    if (p->layout)
        f.vkDestroyPipelineLayout(Device(), p->layout, nullptr);
    if (p->setLayout)
        f.vkDestroyDescriptorSetLayout(Device(), p->setLayout, nullptr);
    if (p->module)
        f.vkDestroyShaderModule(Device(), p->module, nullptr);
    delete p;
}

// Changes the CPU copy of the uniform's block; the GPU sees it from the next dispatch on, when the
// block is copied to a fresh buffer. A name the kernel does not have is ignored without a message.
void GfxDeviceVulkan::SetComputeUniform(ComputeProgramHandle* handle, const char* name, int byteSize, const void* data)
{
    ComputeProgramVulkan* p = ProgramOf(handle);
    if (!p || !name || !data || byteSize <= 0)
        return;
    const spirv::ComputeUniform* u = nullptr;
    for (const spirv::ComputeUniform& c : p->kernel.uniforms)
        if (SameUniformName(c.name, name))
            u = &c;
    int kind, columns, rows;
    if (!u || u->block < 0 || u->block >= (int)p->blockData.size() || !ComputeUniform::Shape(u->glType, kind, columns, rows))
        return;
    const int arraySize = std::max(u->arraySize, 1);
    // Sizes are counted in 4-byte components over the whole array: an array of four vec3 expects
    // 12. Too many give a warning and the excess is dropped; too few are an error and change
    // nothing, so an array cannot be set in part.
    const int elements = byteSize / 4, expected = columns * rows * arraySize;
    if (elements > expected)
        WarningStringMsg("ComputeShader: Trying to set uniform with %i elements whereas only %i were expected. The excess data is being discarded.",
                         elements, expected);
    else if (elements < expected)
    {
        ErrorStringMsg("ComputeShader: Trying to set uniform with %i elements whereas %i were expected. Could not set uniform.", elements, expected);
        return;
    }
    // Uniform blocks are std140: a matrix column takes 16 bytes, an array element a multiple of
    // 16; components are packed (booleans and integers as 32-bit values).
    std::vector<uint8_t>& block = p->blockData[(size_t)u->block];
    // With 3 rows and 3 columns, columns lie 16 bytes apart though each has 12 bytes of data. A
    // plain vector has one column, and its stride is just its own size.
    const int columnStride = columns > 1 ? 16 : rows * 4;
    // (std140 rounds an array element up to 16 bytes; the reflection's stride is not always so.)
    const int elementStride = (std::max(u->arrayStride, columnStride * columns) + 15) / 16 * 16;
    const uint8_t* from = static_cast<const uint8_t*>(data);
    for (int e = 0; e < arraySize; ++e)
        for (int c = 0; c < columns; ++c)
        {
            // The source is tightly packed while the block is padded. Element 2 of a vec3 array is
            // read from byte 24 and written 32 bytes past the uniform's offset.
            const size_t at = (size_t)u->offset + (size_t)e * elementStride + (size_t)c * columnStride;
            const size_t source = ((size_t)e * columns + c) * rows * 4;
            if (at + (size_t)rows * 4 > block.size())
                return;
            memcpy(block.data() + at, from + source, (size_t)rows * 4);
        }
    // From now on a dispatch uses the kernel's own copy of this block, even when
    // UpdateComputeConstantBuffers has bound a buffer at its binding.
    p->blockWritten[(size_t)u->block] = 1;
}

// Gathers one descriptor write per resource of the kernel, pushes them and records the dispatch.
// The bindings come from the tables filled by UpdateComputeResources, UpdateComputeConstantBuffers
// and the random-write targets, so those calls come first. A group count of zero or less does
// nothing.
void GfxDeviceVulkan::DispatchComputeProgram(ComputeProgramHandle* handle, int x, int y, int z)
{
    ComputeProgramVulkan* p = ProgramOf(handle);
    if (!p || !p->pipeline || x <= 0 || y <= 0 || z <= 0)
        return;
    LeavePass();
    VkCommandBuffer cb = CurrentCommandBuffer();
    const uint32_t frame = m_FrameNumber.load();
    // The arrays get their full size up front, since each write points at an element of
    // bufferInfos or imageInfos; growing them later would leave those pointers dangling.
    const size_t count = p->kernel.blocks.size() + p->kernel.buffers.size() + p->kernel.samplers.size() + p->kernel.images.size() +
                         p->kernel.counterBindings.size();
    std::vector<VkWriteDescriptorSet> writes(count, VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET});
    std::vector<VkDescriptorBufferInfo> bufferInfos(count);
    std::vector<VkDescriptorImageInfo> imageInfos(count);
    size_t n = 0;
    // One index n serves the three arrays. An entry uses either its buffer or its image info, and
    // the other stays unused.
    auto bufferWrite = [&](int binding, VkDescriptorType type, VkBuffer buffer) {
        bufferInfos[n] = {buffer, 0, VK_WHOLE_SIZE};
        writes[n].dstBinding = (uint32_t)binding;
        writes[n].descriptorCount = 1;
        writes[n].descriptorType = type;
        writes[n].pBufferInfo = &bufferInfos[n];
        ++n;
    };
    // The kernel's blocks: its own copy in a fresh buffer (a dispatch recorded earlier keeps the
    // old one), unless a block nobody set here was bound by UpdateComputeConstantBuffers.
    for (size_t b = 0; b < p->kernel.blocks.size(); ++b)
    {
        const spirv::ComputeBlock& block = p->kernel.blocks[b];
        const int binding = block.binding < 0 ? spirv::kComputeDefaultBlockBinding : spirv::kComputeFirstBlockBinding + block.binding;
        ComputeConstantBufferVulkan* bound = block.binding >= 0 && block.binding < spirv::kComputeBindingsPerKind ? m_ComputeBlocks[block.binding] : nullptr;
        if (bound && bound->slot.buffer && !p->blockWritten[b])
        {
            // Marks the buffer as in use by this frame, so that UpdateComputeConstantBuffers
            // replaces it rather than writing over it while the GPU may still read it.
            bound->usedFrame = frame;
            bufferWrite(binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, bound->slot.buffer);
            continue;
        }
        BufferVulkan::Slot copy;
        if (!CreateBufferSlot(copy, p->blockData[b].size(), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT))
            return;
        memcpy(copy.contents, p->blockData[b].data(), p->blockData[b].size());
        bufferWrite(binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, copy.buffer);
        // The slot is needed for this one dispatch. Its handle is already in the write, and the
        // delayed release keeps the memory until the GPU is done.
        ReleaseBufferSlotLater(copy);
    }
    for (const spirv::ComputeResource& r : p->kernel.buffers)
    {
        // A random-write target at the binding wins over what the kernel's resources bound.
        int id = r.binding < 8 && m_RandomWriteBuffers[r.binding] ? m_RandomWriteBuffers[r.binding] : m_ComputeStorage[r.binding];
        auto it = m_ComputeBuffers.find(id);
        if (it == m_ComputeBuffers.end())
        {
            // An unbound storage block still needs a valid descriptor. One 256-byte buffer, zeroed
            // when it is first needed, stands in for all of them.
            if (!m_EmptyStorage.buffer && CreateBufferSlot(m_EmptyStorage, 256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT))
                memset(m_EmptyStorage.contents, 0, 256);
            bufferWrite(spirv::kComputeFirstBufferBinding + r.binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, m_EmptyStorage.buffer);
            continue;
        }
        // This is what GetComputeBufferData, SetComputeBufferData and WaitForComputeBuffer go by
        // to know that they must wait for this dispatch.
        it->second.usedFrame = frame;
        bufferWrite(spirv::kComputeFirstBufferBinding + r.binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, it->second.slot.buffer);
    }
    for (const spirv::ComputeResource& r : p->kernel.samplers)
    {
        // A texture is used when it has a view of the dimension the kernel declares, since a
        // sampler2D cannot read a cube or 3D view. Otherwise the fallback image of the right
        // dimension takes its place, with default sampling.
        const TextureRecordVulkan* record = FindTextureRecord(m_ComputeTextures[r.binding]);
        ImageVulkan* image = record && record->image && record->image->view && record->image->dimension == r.dimension ? record->image : nullptr;
        SamplerKeyVulkan key = image ? record->key : SamplerKeyVulkan();
        if (!image)
            image = GetFallbackImage(r.dimension);
        // The table holds the kind plus one, so 0 leaves the texture's own sampling in place. Of
        // kinds 0 to 3, bit 0 picks bilinear over nearest and 2 and up repeat instead of clamp: a
        // stored 4 is kind 3, bilinear and repeating.
        if (const int kind = m_ComputeSamplerKinds[r.binding] - 1; kind >= 0 && kind <= 3)
        {
            key.filter = (kind & 1) ? kTexFilterBilinear : kTexFilterNearest;
            key.wrap = kind >= 2 ? kTexWrapRepeat : kTexWrapClamp;
            key.aniso = 0;
        }
        // Flag 8 picks the view and not the sampler. It is taken out of the key before GetSampler,
        // so that two keys differing in it do not ask for different samplers.
        const bool raw = (key.flags & 8) && image->rawView;
        key.flags &= (uint8_t)~8;
        // No layout transition is recorded here, so the image has to be in the general layout by
        // the time the dispatch runs.
        imageInfos[n] = {GetSampler(key), raw ? image->rawView : image->view, VK_IMAGE_LAYOUT_GENERAL};
        writes[n].dstBinding = (uint32_t)(spirv::kComputeFirstSamplerBinding + r.binding);
        writes[n].descriptorCount = 1;
        writes[n].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[n].pImageInfo = &imageInfos[n];
        ++n;
    }
    for (const spirv::ComputeResource& r : p->kernel.images)
    {
        // As with buffers, a random-write target at the binding comes before the kernel's own
        // image.
        const int id = r.binding < 8 && m_RandomWriteTextures[r.binding] ? m_RandomWriteTextures[r.binding] : m_ComputeImages[r.binding];
        const TextureRecordVulkan* record = FindTextureRecord(id);
        ImageVulkan* image = record ? record->image : nullptr;
        if (!image || !image->storage)
        {
            ErrorStringMsg("DispatchComputeProgram: image %s has no texture it can write (texture %d)", r.name.c_str(), id);
            return;
        }
        // A storage image is accessed without a sampler, so that field stays null.
        imageInfos[n] = {VK_NULL_HANDLE, AttachmentView(*image, 0, 0), VK_IMAGE_LAYOUT_GENERAL};
        writes[n].dstBinding = (uint32_t)(spirv::kComputeFirstImageBinding + r.binding);
        writes[n].descriptorCount = 1;
        writes[n].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        writes[n].pImageInfo = &imageInfos[n];
        ++n;
    }
    // Counters keep counting from one dispatch to the next, as GL's counter buffers do.
    for (int binding : p->kernel.counterBindings)
    {
        const BufferVulkan::Slot* counters = CounterBuffer(binding);
        if (!counters)
            return;
        bufferWrite(spirv::kComputeFirstCounterBinding + binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, counters->buffer);
    }
    // What earlier passes and dispatches wrote is visible to this one, and its writes to
    // everything after it.
    MemoryBarrier(cb);
    Fn().vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p->pipeline);
    // Vulkan requires at least one write in a push, so a kernel without resources skips the call.
    if (n)
        Fn().vkCmdPushDescriptorSetKHR(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p->layout, 0, (uint32_t)n, writes.data());
    Fn().vkCmdDispatch(cb, (uint32_t)x, (uint32_t)y, (uint32_t)z);
    MemoryBarrier(cb);
    // Constant buffers are bound for one dispatch, so UpdateComputeConstantBuffers has to name
    // them again before the next. Textures, images and storage buffers stay bound until they are
    // replaced.
    for (ComputeConstantBufferVulkan*& bound : m_ComputeBlocks)
        bound = nullptr;
}

// Turns the kernel's reflection into the engine's lists, with names as property ids. A first call
// fills the kernel's lists; with updateExisting the entries already there are matched by name and
// get this program's bindings, while names not found among the buffers and outputs are passed
// over. The uniforms are appended to the caller's list in both cases.
void GfxDeviceVulkan::ResolveComputeProgramResources(ComputeProgramHandle* handle, ComputeKernelResources& kernel,
                                                     std::vector<ComputeShaderConstantBuffer>& constantBuffers,
                                                     std::vector<ComputeShaderUniform>& uniforms, bool updateExisting)
{
    ComputeProgramVulkan* p = ProgramOf(handle);
    if (!p)
        return;
    const spirv::ComputeKernel& k = p->kernel;
    if (!updateExisting)
    {
        kernel.textures.clear();
        kernel.textureSamplers.clear();
        kernel.inBuffers.clear();
        kernel.outputs.clear();
    }
    // Constant buffer bindings are rebuilt on updates too, which is why this list is cleared
    // outside the test above.
    kernel.constantBuffers.clear();
    for (const spirv::ComputeUniform& u : k.uniforms)
    {
        // What is left are the members of the unnamed block, the uniforms that are set one at a
        // time through SetComputeUniform.
        if (u.block < 0 || !k.blocks[(size_t)u.block].name.empty())
            continue; // a named block's member
        int kind, columns, rows;
        if (!ComputeUniform::Shape(u.glType, kind, columns, rows))
            continue;
        ComputeShaderUniform cu;
        cu.nameID = GetShaderPropertyID(u.name.c_str());
        cu.type = ParamTypeOfKind(u.glType, kind);
        // The location is the uniform's byte offset in its block, as there are no GL locations
        // here.
        cu.location = u.offset;
        cu.arraySize = u.arraySize;
        cu.rows = rows;
        cu.columns = columns;
        uniforms.push_back(cu);
    }
    for (size_t b = 0; b < k.blocks.size(); ++b)
    {
        const spirv::ComputeBlock& block = k.blocks[b];
        if (block.name.empty())
            continue;
        const int nameID = GetShaderPropertyID(block.name.c_str());
        ComputeShaderConstantBuffer* entry = nullptr;
        // The caller's list may already have a block of this name, from another kernel for
        // instance. That entry is reused and keeps its size, so the list has one entry per name.
        for (ComputeShaderConstantBuffer& c : constantBuffers)
            if (c.nameID == nameID)
                entry = &c;
        if (!entry)
        {
            constantBuffers.emplace_back();
            entry = &constantBuffers.back();
            entry->nameID = nameID;
            entry->size = (int32_t)block.size;
        }
        // The members are listed when the entry has none yet; a second kernel with the same block
        // does not add them again.
        if (entry->paramNames.empty())
            for (const spirv::ComputeUniform& u : k.uniforms)
                if (u.block == (int)b)
                    entry->paramNames.push_back(GetShaderPropertyID(u.name.c_str()));
        ComputeKernelBinding cb;
        cb.nameID = nameID;
        cb.binding = block.binding;
        kernel.constantBuffers.push_back(cb);
    }
    for (const spirv::ComputeResource& r : k.buffers)
    {
        ComputeKernelBinding b;
        b.nameID = GetShaderPropertyID(r.name.c_str());
        b.binding = r.binding;
        // A block's counter is named after it, as GL's reflection pairs them.
        for (const spirv::ComputeCounter& c : k.counters)
            if (c.name == r.name + "_counter")
            {
                b.counterBinding = c.binding;
                b.counterOffset = c.offset;
            }
        // On a first call the storage blocks go to inBuffers, whether the kernel reads or writes
        // them; outputs gets the images.
        if (!updateExisting)
        {
            kernel.inBuffers.push_back(b);
            continue;
        }
        // An update finds a buffer in either list, since it may have been placed among the
        // outputs.
        ComputeKernelBinding* existing = FindBinding(kernel.inBuffers, b.nameID);
        if (!existing)
            existing = FindBinding(kernel.outputs, b.nameID);
        if (existing)
        {
            existing->binding = b.binding;
            existing->counterBinding = b.counterBinding;
            existing->counterOffset = b.counterOffset;
        }
    }
    if (updateExisting)
    {
        // Each texture has two entries here. The resize makes sure that i * 2 + 1 exists for each
        // of them, and fills pairs that were missing with 4.
        kernel.textureSamplers.resize(kernel.textures.size() * 2, 4);
        // From the last to the first: an entry the kernel no longer declares goes.
        for (int i = (int)kernel.textures.size() - 1; i >= 0; --i)
        {
            const spirv::ComputeResource* match = nullptr;
            for (const spirv::ComputeResource& s : k.samplers)
                if (GetShaderPropertyID(s.name.c_str()) == kernel.textures[i].nameID)
                    match = &s;
            if (!match)
            {
                // The texture and its pair are erased together, or the later pairs would belong to
                // the wrong textures.
                kernel.textures.erase(kernel.textures.begin() + i);
                kernel.textureSamplers.erase(kernel.textureSamplers.begin() + i * 2, kernel.textureSamplers.begin() + i * 2 + 2);
                continue;
            }
            // The binding is in the low 16 bits and the upper half is kept: 0x30002 matched with
            // binding 5 becomes 0x30005.
            kernel.textures[i].binding = (kernel.textures[i].binding & ~0xFFFF) | (match->binding & 0xFFFF);
            kernel.textureSamplers[i * 2 + 1] = (uint32_t)match->binding;
        }
    }
    else
        for (const spirv::ComputeResource& s : k.samplers)
        {
            ComputeKernelBinding b;
            b.nameID = GetShaderPropertyID(s.name.c_str());
            b.binding = s.binding & 0xFFFF;
            kernel.textures.push_back(b);
            kernel.textureSamplers.push_back(4);
            kernel.textureSamplers.push_back(0);
        }
    for (const spirv::ComputeResource& image : k.images)
    {
        const int nameID = GetShaderPropertyID(image.name.c_str());
        if (updateExisting)
        {
            if (ComputeKernelBinding* existing = FindBinding(kernel.outputs, nameID))
                existing->binding = image.binding;
            continue;
        }
        ComputeKernelBinding b;
        b.nameID = nameID;
        b.binding = image.binding;
        kernel.outputs.push_back(b);
    }
}

// ---------------------------------------------------------------------------------------------
// Constant buffers and resources of the next dispatch

void GfxDeviceVulkan::CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeConstantBuffer** out)
{
    for (int i = 0; i < count; ++i)
    {
        out[i] = nullptr;
        if (sizes[i] == 0)
            continue;
        ComputeConstantBufferVulkan* cb = new ComputeConstantBufferVulkan();
        cb->size = sizes[i];
        out[i] = cb;
    }
}

void GfxDeviceVulkan::DestroyComputeConstantBuffers(int count, ComputeConstantBuffer** buffers)
{
    for (int i = 0; i < count; ++i)
    {
        ComputeConstantBufferVulkan* cb = static_cast<ComputeConstantBufferVulkan*>(buffers[i]);
        buffers[i] = nullptr;
        if (!cb)
            continue;
        // The table holds plain pointers, so a buffer still bound must be taken out before the
        // delete, or the next dispatch would read freed memory.
        for (ComputeConstantBufferVulkan*& bound : m_ComputeBlocks)
            if (bound == cb)
                bound = nullptr;
        ReleaseBufferSlotLater(cb->slot);
        delete cb;
    }
}

// Uploads the buffers whose bit is set in dirtyMask and binds them, changed or not, for the next
// dispatch. Null buffers and negative bindings are skipped.
void GfxDeviceVulkan::UpdateComputeConstantBuffers(int count, ComputeConstantBuffer* const* buffers, uint32_t dirtyMask, const uint8_t* data,
                                                   const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindings)
{
    for (int i = 0; i < count; ++i)
    {
        ComputeConstantBufferVulkan* cb = static_cast<ComputeConstantBufferVulkan*>(buffers[i]);
        if (!cb || bindings[i] < 0)
            continue;
        // Past this range a block would land on the binding of the loose uniforms or on those that
        // follow it.
        if (bindings[i] >= spirv::kComputeDefaultBlockBinding - spirv::kComputeFirstBlockBinding)
        {
            ErrorStringMsg("UpdateComputeConstantBuffers: binding %d is out of range", bindings[i]);
            continue;
        }
        // The mask has 32 bits, and the index test keeps the shift within them.
        if (i < 32 && (dirtyMask & (1u << i)) && data)
        {
            // A buffer a dispatch may still read is replaced, never overwritten.
            if (!cb->slot.buffer || cb->slot.length < sizes[i] || (cb->usedFrame && GetLastCompletedFrame() < cb->usedFrame))
            {
                ReleaseBufferSlotLater(cb->slot);
                if (!CreateBufferSlot(cb->slot, std::max<uint32_t>(sizes[i], 4), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT))
                    continue;
                // The new buffer has not been used by a dispatch, so further updates may write it
                // in place until one uses it.
                cb->usedFrame = 0;
                cb->size = sizes[i];
            }
            memcpy(cb->slot.contents, data + offsets[i], sizes[i]);
        }
        // An unchanged buffer is bound with the contents of its last upload; one that was never
        // uploaded has nothing to bind.
        if (cb->slot.buffer)
            m_ComputeBlocks[bindings[i]] = cb;
    }
}

// Records ids by binding for the dispatches that follow; nothing is looked up or checked for
// existence until then. Units and bindings out of range are passed over without a message.
void GfxDeviceVulkan::UpdateComputeResources(int textureCount, const ComputeTextureBinding* textures, const uint32_t* samplers,
                                             int readCount, const ComputeBufferBinding* reads, int writeCount, const ComputeWriteBinding* writes)
{
    const int kinds = spirv::kComputeBindingsPerKind;
    for (int i = 0; i < textureCount; ++i)
    {
        if (textures[i].unit >= (uint32_t)kinds)
            continue;
        m_ComputeTextures[textures[i].unit] = (int)textures[i].textureID;
        // Kinds 0 to 3 are stored plus one, and 0 is left to mean the texture's own sampling.
        // Sampler 2 is stored as 3, while 4 or a null list is stored as 0.
        m_ComputeSamplerKinds[textures[i].unit] = (int8_t)(samplers && samplers[i] <= 3 ? samplers[i] + 1 : 0);
    }
    for (int i = 0; i < readCount; ++i)
        if (reads[i].binding >= 0 && reads[i].binding < kinds)
        {
            m_ComputeStorage[reads[i].binding] = (int)reads[i].bufferID;
            NoteCounterOfBuffer((int)reads[i].bufferID, reads[i].counterBinding, reads[i].counterOffset);
        }
    // Writes come after reads and share the storage table, so at the same binding the written
    // buffer wins.
    for (int i = 0; i < writeCount; ++i)
    {
        const ComputeWriteBinding& w = writes[i];
        if (w.binding < 0)
        {
            // An image: the unit is the binding without its top bit.
            const int unit = (int)((uint32_t)w.binding & 0x7FFFFFFFu);
            if (unit < kinds)
                m_ComputeImages[unit] = (int)w.textureID;
            continue;
        }
        if (w.binding < kinds)
        {
            m_ComputeStorage[w.binding] = (int)w.bufferID;
            NoteCounterOfBuffer((int)w.bufferID, w.counterBinding, w.counterOffset);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Atomic counters

const BufferVulkan::Slot* GfxDeviceVulkan::CounterBuffer(int binding)
{
    if (binding < 0 || binding >= spirv::kComputeCounterBindings)
        return nullptr;
    BufferVulkan::Slot& slot = m_CounterBuffers[binding];
    if (!slot.buffer)
    {
        if (!CreateBufferSlot(slot, spirv::kComputeCounterBufferSize,
                              VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT))
            return nullptr;
        memset(slot.contents, 0, spirv::kComputeCounterBufferSize);
    }
    return &slot;
}

// Remembers where a buffer's count is kept, for CopyComputeBufferCount. The offset has to be that
// of a whole 4-byte counter inside the counter buffer, or the call is ignored.
void GfxDeviceVulkan::NoteCounterOfBuffer(int id, int counterBinding, int counterOffset)
{
    auto it = m_ComputeBuffers.find(id);
    if (it == m_ComputeBuffers.end() || counterBinding < 0 || counterBinding >= spirv::kComputeCounterBindings || counterOffset < 0 ||
        counterOffset % 4 != 0 || counterOffset + 4 > spirv::kComputeCounterBufferSize)
        return;
    // The first counter a buffer is bound with stays its count, as on OpenGL ES.
    if (it->second.counterBinding < 0)
    {
        it->second.counterBinding = counterBinding;
        it->second.counterOffset = counterOffset;
    }
}

// Copies the 4-byte count of srcID into dstID at a byte offset, on the GPU and without stalling. A
// source never bound with a counter has no count, and nothing is copied.
void GfxDeviceVulkan::CopyComputeBufferCount(int srcID, int dstID, uint32_t dstOffset)
{
    auto src = m_ComputeBuffers.find(srcID);
    auto dst = m_ComputeBuffers.find(dstID);
    if (src == m_ComputeBuffers.end() || dst == m_ComputeBuffers.end() || src->second.counterBinding < 0)
        return;
    // The 64-bit sum keeps an offset near the top of the range from wrapping to a small one. In a
    // buffer of 16 bytes, 12 is the last offset that fits.
    if ((uint64_t)dstOffset + 4 > dst->second.size || dstOffset % 4 != 0)
    {
        ErrorStringMsg("CopyComputeBufferCount: 4 bytes at byte %u of a buffer of %zu", dstOffset, dst->second.size);
        return;
    }
    const BufferVulkan::Slot* counters = CounterBuffer(src->second.counterBinding);
    if (!counters)
        return;
    // Recorded in order with the dispatches that count: the copy sees their counts, and reads of
    // the destination wait for it.
    LeavePass();
    VkCommandBuffer cb = CurrentCommandBuffer();
    // The first barrier makes the counts of earlier dispatches visible to the copy, the second
    // makes the copied value visible to what follows, such as an indirect draw.
    MemoryBarrier(cb);
    const VkBufferCopy region = {(VkDeviceSize)src->second.counterOffset, dstOffset, 4};
    Fn().vkCmdCopyBuffer(cb, counters->buffer, dst->second.slot.buffer, 1, &region);
    MemoryBarrier(cb);
    dst->second.usedFrame = m_FrameNumber.load();
}

// ---------------------------------------------------------------------------------------------
// Random-write targets

void GfxDeviceVulkan::SetRandomWriteTargetTexture(int index, int textureID)
{
    // The cast turns a negative index into a large one, so a single test covers both ends.
    if ((unsigned)index >= 8)
    {
        WarningString("Random write target index out of bounds");
        return;
    }
    m_RandomWriteTextures[index] = textureID;
    // An index holds a texture or a buffer, not both: setting one clears the other.
    m_RandomWriteBuffers[index] = 0;
}

void GfxDeviceVulkan::SetRandomWriteTargetBuffer(int index, int bufferID)
{
    if ((unsigned)index >= 8)
    {
        WarningString("Random write target index out of bounds");
        return;
    }
    m_RandomWriteBuffers[index] = bufferID;
    m_RandomWriteTextures[index] = 0;
}

void GfxDeviceVulkan::ClearRandomWriteTargets()
{
    for (int i = 0; i < 8; ++i)
        m_RandomWriteTextures[i] = m_RandomWriteBuffers[i] = 0;
}

bool GfxDeviceVulkan::HasRandomWriteTargets() const
{
    for (int i = 0; i < 8; ++i)
        if (m_RandomWriteTextures[i] || m_RandomWriteBuffers[i])
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// GPU skinning

namespace
{
    int SkinOutputStride(uint32_t mask)
    {
        // The packed vertex is a position of 12 bytes, then 12 for a normal and 16 for a tangent.
        // With all three it is 40 bytes, or 10 floats.
        return 12 + ((mask & (1u << kShaderChannelNormal)) ? 12 : 0) + ((mask & (1u << kShaderChannelTangent)) ? 16 : 0);
    }
    // A single bone is one 32-bit index with no weight. Otherwise each bone takes a 4-byte weight
    // and a 4-byte index, so four bones take 32 bytes per vertex.
    int SkinInfluenceStride(int bonesPerVertex) { return bonesPerVertex == 1 ? 4 : bonesPerVertex * 8; }

    // The kernel of the transform-feedback skinning of the OpenGL ES device, one invocation per
    // vertex: indices clamped to the pose, weights blending whole matrices.
    std::string SkinKernelSource(int bonesPerVertex, uint32_t mask)
    {
        const bool normal = (mask & (1u << kShaderChannelNormal)) != 0;
        const bool tangent = (mask & (1u << kShaderChannelTangent)) != 0;
        // The bindings must match the writes in SkinOnGPU: storage 0 to 3 and uniform block 0. A
        // bone is three vec4 rows, which the transpose turns into a GLSL column matrix. Groups run
        // 64 invocations, so those past vertexCount return before they touch a buffer.
        std::string s =
            "#version 310 es\nlayout(local_size_x = 64) in;\n"
            "layout(std430, binding = 0) readonly buffer Source { float src[]; };\n"
            "layout(std430, binding = 1) readonly buffer Influences { uint inf[]; };\n"
            "layout(std430, binding = 2) readonly buffer Bones { vec4 bones[]; };\n"
            "layout(std430, binding = 3) writeonly buffer Dest { float dst[]; };\n"
            "layout(std140, binding = 0) uniform SkinParams { uint vertexCount; uint srcStride; uint boneCapacity; };\n"
            "mat4 Bone(uint idx) { int i = clamp(int(idx), 0, int(boneCapacity) - 1) * 3;\n"
            "  return transpose(mat4(bones[i], bones[i + 1], bones[i + 2], vec4(0.0, 0.0, 0.0, 1.0))); }\n"
            "void main() {\n  uint v = gl_GlobalInvocationID.x;\n  if (v >= vertexCount) return;\n"
            "  uint s = v * srcStride;\n  vec4 p = vec4(src[s], src[s + 1u], src[s + 2u], 1.0);\n";
        if (bonesPerVertex == 1)
            s += "  mat4 m = Bone(inf[v]);\n";
        else
        {
            // The weights come first, then the indices. With four bones, vertex 2 starts at word
            // 16, with weights in 16 to 19 and indices in 20 to 23.
            const std::string n = std::to_string(bonesPerVertex);
            s += "  uint b = v * " + std::to_string(bonesPerVertex * 2) + "u;\n  mat4 m = mat4(0.0);\n"
                 "  for (uint k = 0u; k < " + n + "u; ++k) m += Bone(inf[b + " + n + "u + k]) * uintBitsToFloat(inf[b + k]);\n";
        }
        const std::string stride = std::to_string(SkinOutputStride(mask) / 4);
        s += "  uint o = v * " + stride + "u;\n  vec3 q = (m * p).xyz;\n  dst[o] = q.x; dst[o + 1u] = q.y; dst[o + 2u] = q.z;\n";
        // A w of 0 leaves the bone's translation out of directions. The result is not normalized.
        if (normal)
            s += "  vec3 nr = (m * vec4(src[s + 3u], src[s + 4u], src[s + 5u], 0.0)).xyz;\n"
                 "  dst[o + 3u] = nr.x; dst[o + 4u] = nr.y; dst[o + 5u] = nr.z;\n";
        // The tangent sits at floats 6 to 9 in both source and output, so it relies on a normal
        // being there. Its fourth component is copied as it is, not transformed.
        if (tangent)
            s += "  vec3 t = (m * vec4(src[s + 6u], src[s + 7u], src[s + 8u], 0.0)).xyz;\n"
                 "  dst[o + 6u] = t.x; dst[o + 7u] = t.y; dst[o + 8u] = t.z; dst[o + 9u] = src[s + 9u];\n";
        s += "}\n";
        return s;
    }
}

GPUSkinPoseBuffer* GfxDeviceVulkan::CreateGPUSkinPoseBuffer() { return new SkinPoseBufferVulkan(); }

void GfxDeviceVulkan::DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* pose)
{
    SkinPoseBufferVulkan* p = static_cast<SkinPoseBufferVulkan*>(pose);
    if (!p)
        return;
    ReleaseBufferSlotLater(p->slot);
    delete p;
}

void GfxDeviceVulkan::UpdateSkinPoseBuffer(GPUSkinPoseBuffer* pose, const Matrix4x4f* bones, int boneCount)
{
    SkinPoseBufferVulkan* p = static_cast<SkinPoseBufferVulkan*>(pose);
    if (!p || !bones || boneCount <= 0)
        return;
    // Rounded up to a multiple of 8: 10 bones get room for 16. The kernel clamps indices to this
    // capacity, and the unused entries are zeroed below, so an index of 10 to 15 adds nothing to
    // the blend.
    const uint32_t capacity = ((uint32_t)boneCount + 7) & ~7u;
    // A skin pass recorded with the previous pose keeps its buffer.
    ReleaseBufferSlotLater(p->slot);
    if (!CreateBufferSlot(p->slot, (VkDeviceSize)capacity * 48, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT))
    {
        // With no slot there is no pose, and SkinOnGPU refuses to run until an update succeeds.
        p->capacity = 0;
        return;
    }
    p->capacity = capacity;
    float* rows = reinterpret_cast<float*>(p->slot.contents);
    memset(rows, 0, (size_t)capacity * 48);
    for (int b = 0; b < boneCount; ++b)
    {
        const float* m = bones[b].m_Data;
        // The matrix is stored by columns; this picks out its first three rows, with the
        // translation m[12], m[13], m[14] at the end of each. The fourth row is put back as 0, 0,
        // 0, 1 in the kernel.
        const float r[12] = {m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10], m[14]};
        memcpy(rows + (size_t)b * 12, r, sizeof(r));
    }
}

// Skins vertexCount vertices from the source into the packed layout of SkinOutputStride in dest.
// It pushes its own five descriptors, so the compute bindings set for other kernels are neither
// used nor changed.
void GfxDeviceVulkan::SkinOnGPU(GfxBuffer* sourceVertices, GfxBuffer* sourceInfluences, GPUSkinPoseBuffer* pose, GfxBuffer* dest, int vertexCount,
                                int bonesPerVertex, uint32_t mask, int stride, bool flushNow)
{
    (void)flushNow; // recorded in order with the frame's other work
    SkinPoseBufferVulkan* p = static_cast<SkinPoseBufferVulkan*>(pose);
    if (!sourceVertices || !sourceInfluences || !p || !dest || vertexCount <= 0)
        return;
    if (bonesPerVertex != 1 && bonesPerVertex != 2 && bonesPerVertex != 4)
    {
        ErrorStringMsg("SkinOnGPU: %d bones per vertex (1, 2 or 4)", bonesPerVertex);
        return;
    }
    if (!p->slot.buffer)
    {
        ErrorString("SkinOnGPU: the pose buffer was never updated");
        return;
    }
    // A position is written in any case, and channels the kernel does not know are dropped, so the
    // mask matches both the layout and the kernel key.
    mask |= 1u << kShaderChannelVertex;
    if ((mask & (1u << kShaderChannelTangent)) && !(mask & (1u << kShaderChannelNormal)))
        mask &= ~(1u << kShaderChannelTangent); // tangents need normals in the packed layouts
    mask &= (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) | (1u << kShaderChannelTangent);
    const int inputSize = SkinOutputStride(mask);
    BufferVulkan* src = static_cast<BufferVulkan*>(sourceVertices);
    BufferVulkan* inf = static_cast<BufferVulkan*>(sourceInfluences);
    BufferVulkan* dst = static_cast<BufferVulkan*>(dest);
    BufferVulkan::Slot& srcSlot = src->slots[src->currentSlot];
    BufferVulkan::Slot& infSlot = inf->slots[inf->currentSlot];
    BufferVulkan::Slot& dstSlot = dst->slots[dst->currentSlot];
    // The last source vertex needs just its own data and not a full stride: 100 vertices at stride
    // 48 with 40 bytes each need 99 * 48 + 40 = 4792 bytes. The products are taken in 64 bits.
    if (stride < inputSize || stride % 4 != 0 || (uint64_t)stride * (vertexCount - 1) + inputSize > src->size ||
        (uint64_t)SkinInfluenceStride(bonesPerVertex) * vertexCount > inf->size || (uint64_t)SkinOutputStride(mask) * vertexCount > dst->size ||
        !srcSlot.buffer || !infSlot.buffer || !dstSlot.buffer)
    {
        ErrorStringMsg("SkinOnGPU: %d vertices do not fit the source, influence or destination buffers", vertexCount);
        return;
    }
    // One kernel per bone count and channel set, compiled on first use and kept in m_SkinKernels.
    // The bone count sits above the channel bits, so the two do not mix.
    const uint32_t key = (uint32_t)bonesPerVertex << 16 | mask;
    ComputeProgramHandle*& kernel = m_SkinKernels[key];
    if (!kernel)
        kernel = CreateComputeProgram(SkinKernelSource(bonesPerVertex, mask).c_str());
    ComputeProgramVulkan* k = ProgramOf(kernel);
    if (!k)
        return;
    LeavePass();
    BufferVulkan::Slot params;
    if (!CreateBufferSlot(params, 16, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT))
        return;
    // In the order of SkinParams. The kernel indexes floats, so the stride is divided by 4; the
    // last value pads the block to 16 bytes.
    const uint32_t values[4] = {(uint32_t)vertexCount, (uint32_t)stride / 4, p->capacity, 0};
    memcpy(params.contents, values, sizeof(values));
    VkDescriptorBufferInfo infos[5] = {{srcSlot.buffer, 0, VK_WHOLE_SIZE}, {infSlot.buffer, 0, VK_WHOLE_SIZE}, {p->slot.buffer, 0, VK_WHOLE_SIZE},
                                       {dstSlot.buffer, 0, VK_WHOLE_SIZE}, {params.buffer, 0, VK_WHOLE_SIZE}};
    VkWriteDescriptorSet writes[5];
    for (int i = 0; i < 5; ++i)
    {
        writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        // Entries 0 to 3 are the storage buffers and entry 4 is the uniform block at binding 0.
        writes[i].dstBinding = i < 4 ? (uint32_t)(spirv::kComputeFirstBufferBinding + i) : (uint32_t)spirv::kComputeFirstBlockBinding;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = i < 4 ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        writes[i].pBufferInfo = &infos[i];
    }
    VkCommandBuffer cb = CurrentCommandBuffer();
    MemoryBarrier(cb);
    Fn().vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, k->pipeline);
    Fn().vkCmdPushDescriptorSetKHR(cb, VK_PIPELINE_BIND_POINT_COMPUTE, k->layout, 0, 5, writes);
    // Rounded up to whole groups: 100 vertices make 2 groups, and the last 28 of the 128
    // invocations do nothing.
    Fn().vkCmdDispatch(cb, (uint32_t)(vertexCount + 63) / 64, 1, 1);
    MemoryBarrier(cb);
    ReleaseBufferSlotLater(params);
    // The pose and the vertex slots stay until this frame is done (they are written afresh).
    const int32_t frame = (int32_t)m_FrameNumber.load();
    // The larger number is kept, so a slot already marked for a later frame is not given up early.
    srcSlot.frame = std::max(srcSlot.frame, frame);
    infSlot.frame = std::max(infSlot.frame, frame);
    dstSlot.frame = std::max(dstSlot.frame, frame);
}
