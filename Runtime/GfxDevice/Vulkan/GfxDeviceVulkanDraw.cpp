// The Vulkan device between the engine's choice of shaders and state and the draw: programs and
// their constants, the constant ring, the state caches, buffers and DrawBuffers.
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkan.h"

#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Vulkan/SpirvProgram.h"
#include "Runtime/GfxDevice/Vulkan/SpirvProgramStore.h"
#include "Runtime/GfxDevice/Vulkan/VulkanFormats.h"
#include "Runtime/Core/Log/LogReport.h"

#include <algorithm>
#include <cmath>

// Section index: [programs] [constant ring] [caches] [buffers] [draws].

// =============================================================================================
// [programs]

namespace
{
    // Base types other than int, unsigned and bool fall to float, which is also what plain vectors
    // use. The result decides how WriteScalar converts a value, since the value buffer carries
    // floats whatever the shader declared.
    int ParamType(int base)
    {
        switch (base)
        {
        case spirv::kInt: return kShaderParamInt;
        case spirv::kUInt: return kShaderParamUInt;
        case spirv::kBool: return kShaderParamBool;
        default: return kShaderParamFloat;
        }
    }

    // Slot of the channel assignment that feeds a vertex input location (the OpenGL ES
    // device's attribute table: position, colour, normal, then texture coordinates 0..7, which a
    // tangent may take); -1 for locations outside it.
    int SlotOfLocation(int location)
    {
        // Locations 0 to 2 are their own slots, and 3 to 10 shift up by one to slots 4 to 11: the
        // first texture coordinate, location 3, reads slot 4. Slot 3 is therefore never returned.
        if (location >= 0 && location <= 2)
            return location;
        if (location >= 3 && location <= 10)
            return location + 1;
        return -1;
    }
}

// Declared ahead of its definition because LocationHasData asks whether a channel's format can be
// read. VK_FORMAT_UNDEFINED is the answer for one that cannot.
static VkFormat VertexFormatOf(const ChannelInfo& c);

// The GLSL program layer's names of built-ins (translated fixed-function uniforms, comparison
// samplers), shared so that both devices give a program the same property names.
bool MapBuiltinUniformName(const std::string& glName, std::string& engineName);

// Property names that need no translation pass through unchanged, so a caller can use the result
// for user uniforms and built-ins alike.
static std::string EngineName(const std::string& glName)
{
    std::string engine;
    return MapBuiltinUniformName(glName, engine) ? engine : glName;
}

// The draw has data for the location: its slot is assigned a channel the layout holds, on one of
// the four streams, in a format the device reads.
static bool LocationHasData(const ChannelAssignment& channels, const VertexDeclaration* declaration, int location)
{
    // GetPipelineState and BindDrawPipeline both ask this function. They have to agree: the first
    // points a location without data at binding 4, and the second reports whether DrawBuffers must
    // bind a buffer there.
    const int slot = SlotOfLocation(location);
    if (!declaration || slot < 0 || !(channels.slotMask & (1u << slot)) || channels.sourceChannel[slot] < 0 ||
        channels.sourceChannel[slot] >= kShaderChannelCount)
        return false;
    // The source channel was checked against the channel count above, so this index stays inside
    // the layout.
    const ChannelInfo& c = declaration->layout.channels[channels.sourceChannel[slot]];
    return c.IsValid() && c.stream < 4 && VertexFormatOf(c) != VK_FORMAT_UNDEFINED;
}

// The modules the data stores for the GLSL text; false when it stores none.
static bool FindStoredModules(const char* source, size_t size, spirv::ProgramModules& out)
{
    // Holding the shared pointer keeps the store alive while its entry is copied to the caller, so
    // the modules outlive any later replacement of the store.
    const std::shared_ptr<const spirv::ProgramStore> store = spirv::GetProgramStore();
    const spirv::ProgramModules* found = store ? store->Find(source, size) : nullptr;
    if (found)
        out = *found;
    return found != nullptr;
}

// Tells once where the cost of run-time compilation comes from, and which of the two cases
// applies: no store at all, or a store that lacks this text.
void GfxDeviceVulkan::NoteProgramWithoutStoredModules()
{
    // Once per device: every later program without them is compiled the same way.
    if (m_ReportedProgramWithoutStore)
        return;
    m_ReportedProgramWithoutStore = true;
    PrintfConsole("Vulkan: a shader program carries no stored SPIR-V (%s); its GLSL is compiled at creation, "
                  "as is every such program after it\n",
                  spirv::GetProgramStore() ? "the data's store has no entry for it" : "the data has no program store");
}

// Turns a SPIR-V blob or GLSL text into modules, reflects them into parameters and descriptor
// bindings, then makes the layouts. Any early return leaves the object existing but unsupported;
// BindShaders then refuses it, and the destructor frees whatever handles were already made.
GpuProgramVulkan::GpuProgramVulkan(GfxDeviceVulkan& device, int type, const char* source, size_t size, GpuProgramParameters* params)
    : m_Device(device)
{
    m_Kind = 6; // every stage in one program, as GLSL programs are
    // Assumed to have failed until the last line of the constructor, so that each return in
    // between needs no cleanup of its own.
    m_NotSupported = true;
    spirv::ProgramModules modules;
    std::string error;
    // For this type the source bytes are a binary blob of ready modules rather than text, so
    // neither the store lookup nor the compiler is involved.
    if (type == kSpirvProgramType)
    {
        if (!spirv::ReadProgramBlob((const uint8_t*)source, size, modules, error))
        {
            ErrorStringMsg("Vulkan: %s", error.c_str());
            return;
        }
    }
    else if (!FindStoredModules(source, size, modules))
    {
        device.NoteProgramWithoutStoredModules();
        std::string warnings;
        if (!spirv::CompileRunTimeProgram(source, size, modules, error, &warnings))
        {
            ErrorStringMsg("-------- %s", error.c_str());
            return;
        }
        // A text the compiler warned of still draws; the warnings come with the text they name.
        if (!warnings.empty())
        {
            PrintfConsole("%s\n%s\n\n", warnings.c_str(), "");
            PrintfConsoleLines(std::string(source, size).c_str());
        }
    }
    spirv::Reflection reflection;
    if (!spirv::ReflectProgram(modules, reflection, error))
    {
        ErrorStringMsg("Vulkan: %s", error.c_str());
        return;
    }
    const vk::Functions& f = device.Fn();
    VulkanCreationCounts& created = device.m_Created;
    VkShaderModuleCreateInfo mi = {VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Modules are held as 32-bit words while Vulkan wants the size in bytes: 300 words make a
    // codeSize of 1200.
    mi.codeSize = modules.vertex.size() * 4;
    mi.pCode = modules.vertex.data();
    // The handle goes straight into the member, so the destructor still destroys the vertex module
    // if the fragment module or a layout fails afterwards.
    if (f.vkCreateShaderModule(device.Device(), &mi, nullptr, &vertexModule) != VK_SUCCESS)
        return;
    ++created.shaderModules;
    mi.codeSize = modules.fragment.size() * 4;
    mi.pCode = modules.fragment.data();
    if (f.vkCreateShaderModule(device.Device(), &mi, nullptr, &fragmentModule) != VK_SUCCESS)
        return;
    ++created.shaderModules;

    // Parameters: each uniform block is a constant buffer (the loose uniforms' block first),
    // the per-object matrices are written by the device at each draw, samplers are texture units.
    GpuProgramParameters local(false);
    GpuProgramParameters& p = params ? *params : local;
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    // The order set here gives each block its index. SetShaders reserves ring space, ApplyProgram
    // writes values and BeforeDrawCall pushes descriptors by that same index, so the parameters'
    // buffers and the blocks member must be filled in step.
    std::stable_sort(reflection.blocks.begin(), reflection.blocks.end(), [](const spirv::Block& a, const spirv::Block& b) { return a.binding < b.binding; });
    // Ring offsets and the descriptor arrays of a draw are sized for this many buffers, so a
    // larger program is refused here instead of being cut short at the draw.
    if (reflection.blocks.size() > (size_t)ConstantBufferRingVulkan::kMaxBuffers)
    {
        ErrorStringMsg("Vulkan: a program with %d uniform blocks (at most %d)", (int)reflection.blocks.size(), ConstantBufferRingVulkan::kMaxBuffers);
        return;
    }
    for (const spirv::Block& b : reflection.blocks)
    {
        // Rounded up to a multiple of 16 bytes, the std140 vector size: a block of 20 bytes
        // becomes 32, and one of 32 stays 32.
        const int size = (int)((b.size + 15u) & ~15u);
        const int cb = p.AddConstantBuffer(b.name.c_str(), size, b.binding);
        blocks.push_back({b.binding, (uint32_t)size});
        // The member is taken by value because its name is rewritten below; the reflection keeps
        // the names the shader declares.
        for (spirv::BlockMember m : b.members)
        {
            // Renaming comes before the built-in matrix test, which compares engine names.
            m.name = EngineName(m.name);
            if (m.columns > 1)
            {
                // A single matrix with a built-in name is noted with its offset and buffer and
                // gets no entry among the settable parameters. BeforeDrawCall fills it from the
                // device's own matrices. A matrix array never takes this path.
                if (m.arraySize == 1 && SetBuiltinMatrixParam(builtinMatrices, m.name.c_str(), (int)m.offset, m.components, m.columns, cb))
                    continue;
                // Each array element becomes a parameter of its own, named with its index. With
                // offset 32 and a stride of 64, element 2 of an array "m" is "m2" at byte 160; a
                // member that is no array keeps its plain name.
                for (int e = 0; e < m.arraySize; ++e)
                    p.AddMatrixParam((int)(m.offset + m.arrayStride * (uint32_t)e), kShaderParamFloat,
                                     m.arraySize > 1 ? (m.name + std::to_string(e)).c_str() : m.name.c_str(), m.components, m.columns, cb);
            }
            else
                for (int e = 0; e < m.arraySize; ++e)
                    p.AddVectorParam((int)(m.offset + m.arrayStride * (uint32_t)e), ParamType(m.baseType), m.components,
                                     m.arraySize > 1 ? (m.name + std::to_string(e)).c_str() : m.name.c_str(), cb);
        }
        // The descriptor keeps the shader's own binding number, which BeforeDrawCall reads back
        // from the blocks member when it fills the write.
        VkDescriptorSetLayoutBinding lb = {};
        lb.binding = (uint32_t)b.binding;
        lb.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        lb.descriptorCount = 1;
        lb.stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
        bindings.push_back(lb);
    }
    p.Prepare();
    for (const spirv::Sampler& s : reflection.samplers)
    {
        // Sampler bindings start at kFirstSamplerBinding, so the unit is the distance from it.
        // BeforeDrawCall adds the same constant back to get the descriptor's binding.
        const int unit = s.binding - spirv::kFirstSamplerBinding;
        // Checked before the shift and the array store below, both of which need a unit inside the
        // range.
        if (unit < 0 || unit >= spirv::kMaxSamplers)
        {
            ErrorStringMsg("Vulkan: sampler '%s' at binding %d is outside the texture units", s.name.c_str(), s.binding);
            return;
        }
        // One bit per unit in use. BeforeDrawCall walks these bits and pushes a descriptor for
        // each, whether or not a texture is bound there.
        samplerUnits |= 1u << unit;
        p.AddTextureParam(unit, -1, EngineName(s.name).c_str(), s.dimension);
        VkDescriptorSetLayoutBinding lb = {};
        lb.binding = (uint32_t)s.binding;
        lb.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        lb.descriptorCount = 1;
        lb.stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
        bindings.push_back(lb);
        // Kept so that the draw can reject a bound texture of another dimension, whose view would
        // not match the shader's sampler type.
        samplerDimensions[unit] = (uint8_t)s.dimension;
    }
    // A blob is not text that names counters, so an empty string is passed for it and the counter
    // search is skipped.
    if (!AddStorageBindings(device, type == kSpirvProgramType ? std::string() : std::string(source, size), reflection, p, bindings))
        return;
    // Every binding is pushed with each draw: no more than any device pushes in one set.
    const size_t kMaxPushDescriptors = 32;
    if (bindings.size() > kMaxPushDescriptors)
    {
        ErrorStringMsg("Vulkan: a program with %d blocks, samplers, storage blocks, images and counters (at most %d)", (int)bindings.size(),
                       (int)kMaxPushDescriptors);
        return;
    }
    // An input may span several locations: a 4-column matrix at location 3 sets bits 3, 4, 5 and
    // 6. The mask has 64 bits, so locations from 64 up are left out rather than shifted out of
    // range.
    for (const spirv::VertexInput& in : reflection.inputs)
        for (int l = 0; l < in.locations; ++l)
            if (in.location + l < 64)
                inputLocations |= 1ull << (in.location + l);
    VkDescriptorSetLayoutCreateInfo li = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    // With a push-descriptor layout no descriptor sets are allocated or tracked per frame:
    // BeforeDrawCall records the bindings into the command buffer directly.
    li.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    li.bindingCount = (uint32_t)bindings.size();
    li.pBindings = bindings.data();
    if (f.vkCreateDescriptorSetLayout(device.Device(), &li, nullptr, &setLayout) != VK_SUCCESS)
        return;
    ++created.setLayouts;
    VkPipelineLayoutCreateInfo pl = {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pl.setLayoutCount = 1;
    pl.pSetLayouts = &setLayout;
    if (f.vkCreatePipelineLayout(device.Device(), &pl, nullptr, &pipelineLayout) != VK_SUCCESS)
        return;
    ++created.pipelineLayouts;
    // Reached only with both modules, the set layout and the pipeline layout created, which is
    // what GetPipelineState and the descriptor push rely on.
    m_NotSupported = false;
}

namespace
{
    // The formats GLSL ES images declare, by their SPIR-V image format.
    VkFormat ImageFormatVulkan(uint32_t spirvFormat)
    {
        switch (spirvFormat)
        {
        case 1: return VK_FORMAT_R32G32B32A32_SFLOAT;
        case 2: return VK_FORMAT_R16G16B16A16_SFLOAT;
        case 3: return VK_FORMAT_R32_SFLOAT;
        case 4: return VK_FORMAT_R8G8B8A8_UNORM;
        case 5: return VK_FORMAT_R8G8B8A8_SNORM;
        case 21: return VK_FORMAT_R32G32B32A32_SINT;
        case 22: return VK_FORMAT_R16G16B16A16_SINT;
        case 23: return VK_FORMAT_R8G8B8A8_SINT;
        case 24: return VK_FORMAT_R32_SINT;
        case 30: return VK_FORMAT_R32G32B32A32_UINT;
        case 31: return VK_FORMAT_R16G16B16A16_UINT;
        case 32: return VK_FORMAT_R8G8B8A8_UINT;
        case 33: return VK_FORMAT_R32_UINT;
        default: return VK_FORMAT_UNDEFINED;
        }
    }
}

// Adds storage blocks, images and atomic counters to the bindings the constructor has gathered so
// far. False means an error was reported and the program stays unsupported; a program with none of
// the three succeeds at once.
bool GpuProgramVulkan::AddStorageBindings(GfxDeviceVulkan& device, const std::string& source, const spirv::Reflection& reflection,
                                          GpuProgramParameters& p, std::vector<VkDescriptorSetLayoutBinding>& bindings)
{
    if (reflection.storage.empty() && reflection.images.empty() && reflection.counterBindings.empty())
        return true;
    // A storage block's counter is "<block>_counter", as GL's reflection pairs them; only the
    // text names counters (a stored pair keeps its counters, unpaired).
    std::vector<spirv::ComputeCounter> counters;
    std::string error;
    if (!source.empty() && !spirv::FindProgramCounters(source, counters, error))
    {
        ErrorStringMsg("Vulkan: %s", error.c_str());
        return false;
    }
    // A counter counts as a write even if no block or image is written, since using it changes
    // memory.
    bool stores = !reflection.counterBindings.empty();
    for (const spirv::StorageBinding& s : reflection.storage)
        stores |= s.writes;
    for (const spirv::StorageBinding& s : reflection.images)
        stores |= s.writes;
    // Both features are required for any write, because the reflection used here does not tell
    // which of the two stages does the writing. Programs that only read pass without them.
    const VkPhysicalDeviceFeatures& enabled = device.GetContext().GetEnabledFeatures();
    if (stores && (!enabled.vertexPipelineStoresAndAtomics || !enabled.fragmentStoresAndAtomics))
    {
        ErrorString("Vulkan: the program writes storage blocks, images or counters, which this device does not allow outside kernels");
        return false;
    }
    // Every storage resource is made visible to both stages with a single descriptor, as the
    // uniform blocks and samplers are.
    auto add = [&](int binding, VkDescriptorType type) {
        VkDescriptorSetLayoutBinding lb = {};
        lb.binding = (uint32_t)binding;
        lb.descriptorType = type;
        lb.descriptorCount = 1;
        lb.stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
        bindings.push_back(lb);
    };
    for (const spirv::StorageBinding& s : reflection.storage)
    {
        // The binding serves as a bit number below and as an index into m_DrawStorage in
        // ApplyProgram, so it must be in range before either use.
        if (s.binding < 0 || s.binding >= spirv::kMaxStorageBindings)
        {
            ErrorStringMsg("Vulkan: storage block '%s' at binding %d is outside the %d storage bindings", s.name.c_str(), s.binding,
                           spirv::kMaxStorageBindings);
            return false;
        }
        // Stays -1 when no counter belongs to the block. For a block "Items" the counter looked
        // for is "Items_counter", and its binding and byte offset travel with the buffer
        // parameter.
        int counterBinding = -1, counterOffset = 0;
        for (const spirv::ComputeCounter& c : counters)
            if (c.name == s.name + "_counter")
            {
                counterBinding = c.binding;
                counterOffset = c.offset;
            }
        storageBindings |= 1u << s.binding;
        if (s.writes)
            storageWrites |= 1u << s.binding;
        // The parameter holds the shader's own binding number, while the descriptor below is moved
        // up by kFirstStorageBinding. This keeps storage blocks, images and counters with equal
        // numbers apart in the one descriptor set.
        p.AddBufferParam(s.binding, s.name.c_str(), counterBinding, counterOffset);
        add(spirv::kFirstStorageBinding + s.binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    }
    for (const spirv::StorageBinding& s : reflection.images)
    {
        const VkFormat format = ImageFormatVulkan(s.format);
        // All four conditions are tested together so that one message states the whole rule. The
        // format must be known here because it is stored with the image for the draw.
        if (s.binding < 0 || s.binding >= spirv::kMaxStorageBindings || s.dimension != kTexDim2D || format == VK_FORMAT_UNDEFINED)
        {
            ErrorStringMsg("Vulkan: image '%s' at unit %d: programs take 2D images of a declared format at units 0 to %d", s.name.c_str(),
                           s.binding, spirv::kMaxStorageBindings - 1);
            return false;
        }
        // Unlike storage blocks, which are kept as bit masks, images are kept as a list, because
        // each needs its format and whether it is written.
        images.push_back({s.binding, format, s.writes});
        p.AddImageParam(s.name.c_str(), s.binding);
        add(spirv::kFirstImageBinding + s.binding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
    }
    for (int binding : reflection.counterBindings)
    {
        if (binding < 0 || binding >= spirv::kComputeCounterBindings)
        {
            ErrorStringMsg("Vulkan: atomic counters at binding %d (bindings go from 0 to %d)", binding, spirv::kComputeCounterBindings - 1);
            return false;
        }
        counterBindings.push_back(binding);
        // Vulkan has no atomic counter descriptors, so a counter binding is an ordinary storage
        // buffer in its own range of binding numbers.
        add(spirv::kFirstCounterBinding + binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    }
    return true;
}

// Handles that creation never reached are still null and are skipped, so a program that failed
// half way is destroyed by the same code. DestroyGpuProgram must have waited for the GPU before
// this runs.
GpuProgramVulkan::~GpuProgramVulkan()
{
    const vk::Functions& f = m_Device.Fn();
    // Pipelines made with the program go with it (the device's cache forgets them first).
    if (pipelineLayout)
        f.vkDestroyPipelineLayout(m_Device.Device(), pipelineLayout, nullptr);
    if (setLayout)
        f.vkDestroyDescriptorSetLayout(m_Device.Device(), setLayout, nullptr);
    if (vertexModule)
        f.vkDestroyShaderModule(m_Device.Device(), vertexModule, nullptr);
    if (fragmentModule)
        f.vkDestroyShaderModule(m_Device.Device(), fragmentModule, nullptr);
}

// Returns null for empty source. Otherwise a program comes back even if building it failed, so
// callers have to ask IsSupported instead of testing the pointer.
GpuProgram* GfxDeviceVulkan::CreateGpuProgram(int type, const char* source, size_t size, GpuProgramParameters* params)
{
    if (!source || size == 0)
        return nullptr;
    // These types all lead to the same class, which builds every stage into one program; any other
    // type is left to the base device.
    if (type == kSpirvProgramType || (type >= 2 && type <= 8))
        return new GpuProgramVulkan(*this, type, source, size, params);
    return GfxDevice::CreateGpuProgram(type, source, size, params);
}

// Order matters here: end the pass, submit and wait, drop the pipelines, then delete. Programs of
// another class skip all of it and are simply deleted.
void GfxDeviceVulkan::DestroyGpuProgram(GpuProgram* program)
{
    if (!program)
        return;
    // The GPU may still run draws of the program this frame: wait for them before its objects go.
    GpuProgramVulkan* p = dynamic_cast<GpuProgramVulkan*>(program);
    if (p)
    {
        if (m_PassState == 1)
            EndPass(false);
        m_PassState = 0;
        Submit(true);
        // Pipeline keys hold the program's address. If entries were left behind, a later program
        // allocated at the same address could match them and draw with a destroyed pipeline.
        for (auto it = m_Pipelines.begin(); it != m_Pipelines.end();)
        {
            if (it->first.program == p)
            {
                // A null entry is a creation that failed and was cached, so there is nothing to
                // destroy, but the entry still has to go.
                if (it->second)
                    Fn().vkDestroyPipeline(Device(), it->second, nullptr);
                it = m_Pipelines.erase(it);
            }
            else
                ++it;
        }
        // Draws after this return early in DrawBuffers until a program is set again, rather than
        // using the deleted one.
        if (m_Program == p)
        {
            m_Program = nullptr;
            m_Params = nullptr;
        }
        // Cleared even if another program was current: the driver may hand out the same handle
        // value again, and BindDrawPipeline would then take the new pipeline for one already
        // bound.
        m_LastPipeline = VK_NULL_HANDLE;
    }
    delete program;
}

bool GfxDeviceVulkan::IsShaderActive(int stage) const
{
    // One program holds both stages, so they are active or inactive together; any other stage is
    // reported inactive.
    return m_Program != nullptr && (stage == kShaderVertex || stage == kShaderFragment);
}

void GfxDeviceVulkan::SetGpuProgramName(GpuProgram* program, const char* name)
{
    // The name is kept for later: GetPipelineState uses it to label the pipelines it creates and
    // to identify the program in error messages. Pipelines that exist already keep their label.
    if (GpuProgramVulkan* p = dynamic_cast<GpuProgramVulkan*>(program))
        p->debugName = name ? name : "";
}

// Program and parameters are set or cleared as a pair. An unsupported program is treated as none,
// so the checks at the draw only need to look at the pointers.
void GfxDeviceVulkan::BindShaders(GpuProgramVulkan* program, const GpuProgramParameters* params)
{
    m_Program = program && program->IsSupported() ? program : nullptr;
    m_Params = m_Program ? params : nullptr;
}

// Starts a new constant area for the program and fills it: choose the program, reserve room for
// each buffer, close the reservation, clear, then write the values. RingEndReserve may switch
// blocks, so nothing may be written before it.
void GfxDeviceVulkan::SetShaders(GpuProgram* program, const GpuProgramParameters* params, const uint8_t* values, size_t valueSize)
{
    GpuProgramVulkan* p = dynamic_cast<GpuProgramVulkan*>(program);
    BindShaders(p, params);
    if (!m_Program || !m_Params)
        return;
    RingBeginDraw();
    const auto& buffers = m_Params->GetConstantBuffers();
    // Buffers are reserved in parameter order, which gives bufferOffsets the same index as the
    // program's blocks.
    for (size_t i = 0; i < buffers.size() && i < (size_t)ConstantBufferRingVulkan::kMaxBuffers; ++i)
        RingReserve((int)i, (uint32_t)buffers[i].size);
    RingEndReserve();
    // Ring memory still holds bytes of earlier draws. Clearing it makes every constant that the
    // value buffer does not mention read as zero.
    memset(m_Ring.contents + m_Ring.drawStart, 0, (size_t)m_Ring.drawSize);
    if (values && valueSize)
        ApplyProgram(*m_Program, *m_Params, values, valueSize);
}

void GfxDeviceVulkan::SetShadersThreadable(const GfxShaderSet& shaders, const uint8_t* const values[kShaderStageCount],
                                           const size_t sizes[kShaderStageCount])
{
    // The vertex entry alone is used because every stage lives in that one program; values given
    // for the other stages are not read here.
    SetShaders(shaders.programs[kShaderVertex], shaders.params[kShaderVertex], values[kShaderVertex], sizes[kShaderVertex]);
}

void GfxDeviceVulkan::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    if (!m_Program || !m_Params)
        return;
    // Only the sheet's own values, over those of the current draw; no new area is begun.
    std::vector<uint8_t> values;
    // The values land in the area RingCommit copied forward after the last draw, or in the one
    // SetShaders just began. Constants that recorded draws read are left alone, and those the
    // sheet does not name keep their value.
    m_Params->WriteSheetValueBuffer(properties, values);
    ApplyProgram(*m_Program, *m_Params, values.data(), values.size());
}

namespace
{
    // Value buffers carry floats only, while a shader's int, unsigned or bool member needs its own
    // bit pattern. Copying the float's bits would make 1.0 read as 1065353216.
    void WriteScalar(uint8_t* dest, int type, float v)
    {
        switch (type)
        {
        case kShaderParamInt:
        {
            // The upper limit is the largest float below 2^31, because 2147483647 itself would
            // round up to 2^31 and overflow the cast. So 3e9 gives 2147483520, 2.9 gives 2, and
            // NaN or infinity gives 0.
            const int32_t i = std::isfinite(v) ? (int32_t)std::clamp(v, -2147483648.0f, 2147483520.0f) : 0;
            memcpy(dest, &i, 4);
            break;
        }
        case kShaderParamUInt:
        {
            // The same idea below 2^32: 5e9 becomes 4294967040. Negative values, NaN and infinity
            // become 0.
            const uint32_t u = std::isfinite(v) && v > 0.0f ? (uint32_t)std::min(v, 4294967040.0f) : 0u;
            memcpy(dest, &u, 4);
            break;
        }
        case kShaderParamBool:
        {
            // A bool takes a whole 32-bit word in a uniform block. Anything other than zero is
            // true, so 0.5 stores 1 instead of being truncated to 0.
            const uint32_t b = v != 0.0f ? 1u : 0u;
            memcpy(dest, &b, 4);
            break;
        }
        default: memcpy(dest, &v, 4); break;
        }
    }
}

// Reads a value buffer in a fixed order: loose values, one list per constant buffer, textures,
// storage buffers. Entries carry no sizes of their own, so each has to be consumed at exactly the
// length it was written with, even when it is not used. False means the buffer does not fit the
// parameters.
bool GfxDeviceVulkan::ApplyProgram(GpuProgramVulkan& program, const GpuProgramParameters& params, const uint8_t* values, size_t size)
{
    (void)program;
    GpuProgramValueReader r{values, values + size};
    // The loose list: programs over SPIR-V have none, but a buffer laid out by other parameters
    // may still carry entries; they are skipped by their sizes.
    const auto& loose = params.GetValueParams();
    for (;;)
    {
        // A negative index closes a list; running out of data closes it as well, through r.ok.
        const int32_t index = r.ReadInt();
        if (!r.ok || index < 0)
            break;
        if ((size_t)index >= loose.size())
            return false;
        // Matrices and arrays take 16 floats and everything else 4, the same rule as for
        // constant-buffer values below.
        r.ReadFloats((loose[(size_t)index].isMatrix || loose[(size_t)index].arraySize > 1) ? 16 : 4);
    }
    const auto& buffers = params.GetConstantBuffers();
    for (size_t c = 0; c < buffers.size(); ++c)
    {
        const auto& cb = buffers[c];
        // A buffer beyond the ring's limit has no destination, yet its list is still read to the
        // end, so that the textures after it are found at the right place.
        uint8_t* dest = c < (size_t)ConstantBufferRingVulkan::kMaxBuffers ? m_Ring.contents + m_Ring.drawStart + m_Ring.bufferOffsets[c] : nullptr;
        for (;;)
        {
            const int32_t i = r.ReadInt();
            if (!r.ok || i < 0)
                break;
            // An index outside the buffer's values means the data was written for other
            // parameters, so reading stops instead of guessing how long the entry is.
            if ((size_t)i >= cb.values.size())
            {
                ErrorStringMsg("Vulkan program: value buffer names constant-buffer value %d of %d", i, (int)cb.values.size());
                return false;
            }
            const auto& v = cb.values[(size_t)i];
            // Read before any test that may skip the value, which keeps the reader in step with
            // the entries that follow.
            const float* f = r.ReadFloats((v.isMatrix || v.arraySize > 1) ? 16 : 4);
            if (!f || !dest)
                continue;
            if (v.isMatrix)
            {
                // Columns 16 bytes apart (std140); a 3-row matrix keeps 3 of each column's 4 floats.
                const int columns = std::clamp<int>(v.columns, 1, 4), rows = std::clamp<int>(v.rows, 1, 4);
                // The last byte written is the end of the last column. A matrix of 4 columns and 3
                // rows at location 0 ends at 3 * 16 + 12 = 60, so it fits a buffer of 64 bytes;
                // one that would run over is skipped.
                if (v.location < 0 || v.location + (columns - 1) * 16 + rows * 4 > cb.size)
                    continue;
                // The source is always 4 floats per column, so it advances by 4 even where fewer
                // rows are copied.
                for (int col = 0; col < columns; ++col)
                    memcpy(dest + v.location + col * 16, f + col * 4, (size_t)rows * 4);
                continue;
            }
            // For a vector the column count is its number of components, and it is kept between 1
            // and 4 because only that many floats are sure to be there.
            const int comps = std::clamp<int>(v.columns, 1, 4);
            if (v.location < 0 || v.location + comps * 4 > cb.size)
                continue;
            for (int k = 0; k < comps; ++k)
                WriteScalar(dest + v.location + k * 4, v.type, f[k]);
        }
    }
    // The texture section follows directly on the constant buffers and is read by the shared
    // routine, which calls back into this device with the fragment stage as the target.
    if (!ApplyTextureBindings(r, *this, kShaderFragment))
        return false;
    // Storage blocks: {buffer parameter index, compute buffer id} up to -1. As GL's bindings, a
    // binding keeps its buffer until one is given for it again.
    const auto& storage = params.GetBufferParams();
    for (;;)
    {
        const int32_t index = r.ReadInt();
        if (!r.ok || index < 0)
            break;
        const int32_t id = r.ReadInt();
        if (!r.ok || (size_t)index >= storage.size())
            return false;
        const GpuProgramParameters::BufferParameter& b = storage[(size_t)index];
        // An entry with no buffer or without a usable binding leaves the binding as it was. The id
        // has already been read, so the list stays in step.
        if (id == 0 || b.nameID < 0 || b.binding < 0 || b.binding >= spirv::kMaxStorageBindings)
            continue;
        m_DrawStorage[b.binding] = id;
        // A storage block may have a paired counter; its binding and offset, found in
        // AddStorageBindings, are passed along with the buffer that owns it.
        NoteCounterOfBuffer(id, b.counterBinding, b.counterOffset);
    }
    return true;
}

// =============================================================================================
// [constant ring]

void GfxDeviceVulkan::RingNextFrame()
{
    // Four blocks take turns, one per frame, so a block comes round again after three other
    // frames. Sizes and offsets are reset because the new block holds nothing of the last draw.
    m_Ring.current = (m_Ring.current + 1) % 4;
    RingAcquire();
    memset(m_Ring.bufferOffsets, 0, sizeof(m_Ring.bufferOffsets));
    m_Ring.drawSize = 0;
}

// Makes the current block writable for this frame, with new storage if necessary, and restarts at
// its beginning. It leaves drawSize and the buffer offsets alone, which RingEndReserve and
// RingCommit depend on when they change blocks in the middle of a draw.
void GfxDeviceVulkan::RingAcquire()
{
    BufferVulkan::Slot& block = m_Ring.blocks[m_Ring.current];
    // A block whose frame the GPU may still run is replaced, never waited for.
    if (!block.buffer || (uint32_t)m_Ring.blockFrames[m_Ring.current] > m_LastCompletedFrame.load())
    {
        ReleaseBufferSlotLater(block);
        if (!CreateBufferSlot(block, ConstantBufferRingVulkan::kBlockSize, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT))
            return;
        SetDebugName(VK_OBJECT_TYPE_BUFFER, (uint64_t)block.buffer, ("ConstBuffer_" + std::to_string(m_FrameNumber.load())).c_str());
    }
    // Marks the block as used by this frame, so that its next turn can tell whether the GPU is
    // done with it.
    m_Ring.blockFrames[m_Ring.current] = (int32_t)m_FrameNumber.load();
    m_Ring.contents = block.contents;
    m_Ring.drawStart = 0;
}

// Moves past the area of the last draw and opens an empty one. RingReserve then lays buffers out
// in it, and RingEndReserve must close it before anything is written.
void GfxDeviceVulkan::RingBeginDraw()
{
    m_Ring.drawStart += m_Ring.drawSize;
    m_Ring.drawSize = 0;
    memset(m_Ring.bufferOffsets, 0, sizeof(m_Ring.bufferOffsets));
}

// Offsets are relative to drawStart and rounded up to the ring's alignment. With an alignment of
// 256, a buffer of 80 bytes sits at 0 and the next, of 300 bytes, at 256; the draw then takes 768
// bytes.
void GfxDeviceVulkan::RingReserve(int buffer, uint32_t bytes)
{
    const uint32_t a = m_Ring.alignment;
    m_Ring.bufferOffsets[buffer] = m_Ring.drawSize;
    m_Ring.drawSize = (int32_t)(((uint32_t)m_Ring.drawSize + bytes + a - 1) / a * a);
}

// Closes the reservation and makes sure the area lies inside one block, since a descriptor can
// address only one buffer. After a change of block drawStart is 0, while the offsets stay valid as
// they are relative to it.
void GfxDeviceVulkan::RingEndReserve()
{
    const uint32_t a = m_Ring.alignment;
    m_Ring.drawSize = (int32_t)(((uint32_t)m_Ring.drawSize + a - 1) / a * a);
    if ((uint32_t)(m_Ring.drawStart + m_Ring.drawSize) > ConstantBufferRingVulkan::kBlockSize)
    {
        // The rest of the frame continues in a fresh block.
        m_Ring.blockFrames[m_Ring.current] = (int32_t)m_FrameNumber.load();
        m_Ring.blocks[m_Ring.current].frame = (int32_t)m_FrameNumber.load();
        ReleaseBufferSlotLater(m_Ring.blocks[m_Ring.current]);
        RingAcquire();
    }
}

// Called once the draw's descriptors are pushed. It moves to a second area of equal size, so that
// changes for the next draw cannot reach constants the GPU has yet to read: an area of 768 bytes
// at 512 is copied to 1280.
void GfxDeviceVulkan::RingCommit()
{
    if (m_Ring.drawSize < 1)
        return;
    // Taken before drawStart moves and before the block can change, as the copy at the end reads
    // from here.
    const uint8_t* old = m_Ring.contents + m_Ring.drawStart;
    BufferVulkan::Slot keep = m_Ring.blocks[m_Ring.current];
    m_Ring.drawStart += m_Ring.drawSize;
    if ((uint32_t)(m_Ring.drawStart + m_Ring.drawSize) > ConstantBufferRingVulkan::kBlockSize)
    {
        // The old block stays mapped until its frame completes: it is only queued for release.
        ReleaseBufferSlotLater(m_Ring.blocks[m_Ring.current]);
        RingAcquire();
    }
    (void)keep;
    // The next draw starts with this draw's constants.
    memmove(m_Ring.contents + m_Ring.drawStart, old, (size_t)m_Ring.drawSize);
}

// =============================================================================================
// [caches] Raw-compared keys; nothing is evicted while the device lives.

namespace
{
    // Indexed by the engine's comparison value, so the entries must keep the order of that
    // enumeration.
    const VkCompareOp kCompare[kFuncCount] = {VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_NEVER, VK_COMPARE_OP_LESS, VK_COMPARE_OP_EQUAL,
                                              VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_GREATER, VK_COMPARE_OP_NOT_EQUAL,
                                              VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_ALWAYS};
    const VkStencilOp kStencilOps[kStencilOpCount] = {VK_STENCIL_OP_KEEP, VK_STENCIL_OP_ZERO, VK_STENCIL_OP_REPLACE,
                                                      VK_STENCIL_OP_INCREMENT_AND_CLAMP, VK_STENCIL_OP_DECREMENT_AND_CLAMP,
                                                      VK_STENCIL_OP_INVERT, VK_STENCIL_OP_INCREMENT_AND_WRAP, VK_STENCIL_OP_DECREMENT_AND_WRAP};
    // Indexed by the engine's blend mode in the same way; a mode inserted in the enumeration needs
    // its entry at the same position here.
    const VkBlendFactor kBlendFactors[kBlendModeCount] = {
        VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_SRC_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
        VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_SRC_ALPHA_SATURATE,
        VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA};
    // This and the two lookups below replace a value outside the table with one that changes
    // nothing by itself: pass always, keep the stencil value, or a factor of one.
    VkCompareOp CompareOp(int f) { return f >= 0 && f < kFuncCount ? kCompare[f] : VK_COMPARE_OP_ALWAYS; }
    VkStencilOp ToStencilOp(int o) { return o >= 0 && o < kStencilOpCount ? kStencilOps[o] : VK_STENCIL_OP_KEEP; }
    VkBlendFactor BlendFactor(int b) { return b >= 0 && b < kBlendModeCount ? kBlendFactors[b] : VK_BLEND_FACTOR_ONE; }
    VkBlendOp ToBlendOp(int o)
    {
        switch (o)
        {
        case kBlendOpSub: return VK_BLEND_OP_SUBTRACT;
        case kBlendOpRevSub: return VK_BLEND_OP_REVERSE_SUBTRACT;
        case kBlendOpMin: return VK_BLEND_OP_MIN;
        case kBlendOpMax: return VK_BLEND_OP_MAX;
        default: return VK_BLEND_OP_ADD; // logical and advanced operations too
        }
    }

    VkFormat VertexFormat(const ChannelInfo& c) { return VertexFormatOf(c); }
}

static VkFormat VertexFormatOf(const ChannelInfo& c)
{
    {
        // The result depends on both type and dimension: a float channel of dimension 3 is
        // R32G32B32, and a dimension outside 1 to 4 is undefined. An undefined result makes
        // LocationHasData false, so the attribute reads the default value instead.
        switch (c.format)
        {
        case kChannelFormatFloat:
        {
            const VkFormat f[] = {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT};
            return c.dimension >= 1 && c.dimension <= 4 ? f[c.dimension - 1] : VK_FORMAT_UNDEFINED;
        }
        case kChannelFormatFloat16:
        {
            const VkFormat f[] = {VK_FORMAT_R16_SFLOAT, VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16B16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT};
            return c.dimension >= 1 && c.dimension <= 4 ? f[c.dimension - 1] : VK_FORMAT_UNDEFINED;
        }
        // A packed colour is four bytes whatever its dimension says; DrawBuffers counts 4 bytes
        // for it in its bounds check for the same reason.
        case kChannelFormatColor: return VK_FORMAT_R8G8B8A8_UNORM;
        case kChannelFormatByte:
        {
            // Bytes are normalised, so the shader sees 255 as 1.0.
            const VkFormat f[] = {VK_FORMAT_R8_UNORM, VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_R8G8B8A8_UNORM};
            return c.dimension >= 1 && c.dimension <= 4 ? f[c.dimension - 1] : VK_FORMAT_UNDEFINED;
        }
        case kChannelFormatUInt32:
        {
            // Unlike the other formats this one is not converted to float, so the shader input it
            // feeds has to be an unsigned integer.
            const VkFormat f[] = {VK_FORMAT_R32_UINT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32B32_UINT, VK_FORMAT_R32G32B32A32_UINT};
            return c.dimension >= 1 && c.dimension <= 4 ? f[c.dimension - 1] : VK_FORMAT_UNDEFINED;
        }
        default: return VK_FORMAT_UNDEFINED;
        }
    }
}

// Returns the sampler for a key and creates it on first use. Textures with equal settings share
// one, which keeps the number of sampler objects small.
VkSampler GfxDeviceVulkan::GetSampler(const SamplerKeyVulkan& key)
{
    auto it = m_Samplers.find(key);
    if (it != m_Samplers.end())
        return it->second;
    VkSamplerCreateInfo si = {VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    // Bilinear and trilinear both filter linearly within a level; they differ only in the mipmap
    // mode below, which blends between levels for trilinear alone.
    si.magFilter = si.minFilter = key.filter == kTexFilterNearest ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
    si.mipmapMode = key.filter == kTexFilterTrilinear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    si.addressModeU = si.addressModeV = si.addressModeW = key.wrap == kTexWrapClamp ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_REPEAT;
    if (key.aniso > 1 && GetGraphicsCaps().hasAnisoFilter)
    {
        si.anisotropyEnable = VK_TRUE;
        // Limited to 16 and to what the device allows: a request for 16 on a device with a limit
        // of 8 gives 8.
        si.maxAnisotropy = std::min<float>(key.aniso, std::min(16.0f, m_Context->GetProperties().limits.maxSamplerAnisotropy));
    }
    // A shadow map compares: its shadow samplers read how much of the footprint passes.
    if (key.flags & 4)
    {
        si.compareEnable = VK_TRUE;
        si.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    }
    // Without mip maps only level 0 is read (as a texture without levels samples in GL).
    si.maxLod = (key.flags & 1) ? VK_LOD_CLAMP_NONE : 0.25f;
    VkSampler sampler = VK_NULL_HANDLE;
    Fn().vkCreateSampler(Device(), &si, nullptr, &sampler);
    ++m_Created.samplers;
    SetDebugName(VK_OBJECT_TYPE_SAMPLER, (uint64_t)sampler, ("Sampler_flt" + std::to_string(key.filter) + "_wrap" + std::to_string(key.wrap)).c_str());
    m_Samplers[key] = sampler;
    return sampler;
}

// Translates the engine's depth and stencil states into values for the dynamic state commands of
// BindDrawPipeline. They are not part of a pipeline, so changing them never creates one.
const DepthStencilStateVulkan& GfxDeviceVulkan::GetDepthStencilState(const DepthStencilKeyVulkan& key)
{
    auto it = m_DepthStencilStates.find(key);
    if (it != m_DepthStencilStates.end())
        return it->second;
    DepthStencilStateVulkan s;
    // Without a depth attachment, or without a state object, the depth members keep their defaults
    // from the structure.
    if (key.depth && key.hasDepth)
    {
        // A write without a test still writes: the test runs as Always (Vulkan, as GL, writes
        // depth only while the test is on).
        const GfxDepthState& d = key.depth->sourceState;
        s.depthWrite = d.depthWrite != 0;
        // So a disabled comparison with writing on turns the test on, and a disabled comparison
        // with writing off leaves it off.
        s.depthTest = d.depthFunc != kFuncDisabled || s.depthWrite;
        s.depthCompare = CompareOp(d.depthFunc);
    }
    // All three are needed: a state object, a stencil attachment and the state's own enable flag.
    if (key.stencil && key.hasStencil && key.stencil->sourceState.stencilEnable)
    {
        const GfxStencilState& st = key.stencil->sourceState;
        s.stencilTest = VK_TRUE;
        s.front = {ToStencilOp(st.stencilFailOpFront), ToStencilOp(st.stencilPassOpFront), ToStencilOp(st.stencilZFailOpFront), CompareOp(st.stencilFuncFront)};
        s.back = {ToStencilOp(st.stencilFailOpBack), ToStencilOp(st.stencilPassOpBack), ToStencilOp(st.stencilZFailOpBack), CompareOp(st.stencilFuncBack)};
        if (st.stencilFuncFront == kFuncDisabled)
            s.front.compare = VK_COMPARE_OP_ALWAYS;
        if (st.stencilFuncBack == kFuncDisabled)
            s.back.compare = VK_COMPARE_OP_ALWAYS;
        s.readMask = st.readMask;
        s.writeMask = st.writeMask;
    }
    else
        s.front = s.back = {VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS};
    return m_DepthStencilStates[key] = s;
}

// Returns the pipeline for a key, creating it the first time. Whatever must be fixed in a pipeline
// is part of the key; whatever changes often is in the dynamic list further down and is set by
// BindDrawPipeline.
VkPipeline GfxDeviceVulkan::GetPipelineState(const PipelineKeyVulkan& key, VkPrimitiveTopology topology)
{
    // A cached null is returned like any other entry, and DrawBuffers then draws nothing.
    auto it = m_Pipelines.find(key);
    if (it != m_Pipelines.end())
        return it->second;
    const GpuProgramVulkan& program = *key.program;
    VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}, {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = program.vertexModule;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = program.fragmentModule;
    stages[1].pName = "main";

    // Vertex inputs: each location the program reads, from its channel, or from the default
    // attribute when the draw has no data for it (white for the colour, else (0, 0, 0, 1)).
    VkVertexInputAttributeDescription attributes[64];
    uint32_t attributeCount = 0;
    bool usedStream[5] = {};
    for (int location = 0; location < 64; ++location)
    {
        if (!(program.inputLocations & (1ull << location)))
            continue;
        const int slot = SlotOfLocation(location);
        // The default attribute: stream 4, four floats, at byte 0 for the colour location and at
        // byte 16 for the others. A real channel replaces it when the draw has data.
        ChannelInfo info{4, uint8_t(location == 1 ? 0 : 16), kChannelFormatFloat, 4};
        if (LocationHasData(key.channels, key.declaration, location))
            info = key.declaration->layout.channels[key.channels.sourceChannel[slot]];
        VkVertexInputAttributeDescription& a = attributes[attributeCount++];
        a.location = (uint32_t)location;
        // The stream number is used directly as the Vulkan binding number, matching the index
        // under which DrawBuffers binds the vertex buffers.
        a.binding = info.stream;
        a.format = VertexFormat(info);
        a.offset = info.offset;
        usedStream[info.stream] = true;
    }
    VkVertexInputBindingDescription bindings[5];
    uint32_t bindingCount = 0;
    for (int s = 0; s < 4; ++s)
        if (usedStream[s])
            bindings[bindingCount++] = {(uint32_t)s, key.strides[s], VK_VERTEX_INPUT_RATE_VERTEX};
    // A stride of 0 makes every vertex read the same bytes, so one small buffer serves a draw of
    // any length.
    if (usedStream[4])
        bindings[bindingCount++] = {4, 0, VK_VERTEX_INPUT_RATE_VERTEX};
    VkPipelineVertexInputStateCreateInfo vi = {VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vi.vertexBindingDescriptionCount = bindingCount;
    vi.pVertexBindingDescriptions = bindings;
    vi.vertexAttributeDescriptionCount = attributeCount;
    vi.pVertexAttributeDescriptions = attributes;
    VkPipelineInputAssemblyStateCreateInfo ia = {VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ia.topology = topology;
    VkPipelineViewportDepthClipControlCreateInfoEXT clip = {VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_DEPTH_CLIP_CONTROL_CREATE_INFO_EXT};
    clip.negativeOneToOne = VK_TRUE; // the engine's projections give GL depth
    VkPipelineViewportStateCreateInfo vp = {VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    vp.pNext = &clip;
    // Only the counts are fixed here; the viewport and scissor rectangles themselves are dynamic.
    vp.viewportCount = vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs = {VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.polygonMode = key.wireframe ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms = {VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    // Sample counts have the same values as Vulkan's flag bits for powers of two, so 4 samples can
    // be cast directly. At least 1 is required.
    ms.rasterizationSamples = (VkSampleCountFlagBits)std::max(key.samples, 1);
    ms.alphaToCoverageEnable = key.blend && key.blend->sourceState.alphaToMask ? VK_TRUE : VK_FALSE;
    // Left at zero because depth and stencil tests, operations, masks and reference are all
    // dynamic state.
    VkPipelineDepthStencilStateCreateInfo ds = {VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    VkPipelineColorBlendAttachmentState blends[kMaxSupportedRenderTargets] = {};
    int colorCount = 0;
    // Counts up to the highest target in use, not the number in use: with targets 0 and 2 set
    // there are 3 attachments, so target 2 keeps its position and target 1 has an undefined
    // format.
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
        if (key.colorFormats[i] != 0)
            colorCount = i + 1;
    for (int i = 0; i < colorCount; ++i)
    {
        VkPipelineColorBlendAttachmentState& b = blends[i];
        // Without a blend state all four channels are written and blending stays off.
        b.colorWriteMask = 0xF;
        if (!key.blend || key.colorFormats[i] == 0)
            continue;
        const GfxBlendState& s = key.blend->sourceState;
        // One times the source plus zero times the destination is the source itself, so blending
        // can stay off with the same result.
        const bool identity = s.srcBlend == kBlendOne && s.dstBlend == kBlendZero && s.srcBlendAlpha == kBlendOne && s.dstBlendAlpha == kBlendZero &&
                              s.blendOp == kBlendOpAdd && s.blendOpAlpha == kBlendOpAdd;
        // The engine's mask runs the other way from Vulkan's: 8 is red and 1 is alpha. A mask of
        // 14 therefore writes red, green and blue and leaves alpha alone. It applies even when
        // blending is off.
        const uint32_t m = s.renderTargetWriteMask;
        b.colorWriteMask = ((m & 8) ? VK_COLOR_COMPONENT_R_BIT : 0) | ((m & 4) ? VK_COLOR_COMPONENT_G_BIT : 0) |
                           ((m & 2) ? VK_COLOR_COMPONENT_B_BIT : 0) | ((m & 1) ? VK_COLOR_COMPONENT_A_BIT : 0);
        if (identity)
            continue;
        b.blendEnable = VK_TRUE;
        b.srcColorBlendFactor = BlendFactor(s.srcBlend);
        b.dstColorBlendFactor = BlendFactor(s.dstBlend);
        b.srcAlphaBlendFactor = BlendFactor(s.srcBlendAlpha);
        b.dstAlphaBlendFactor = BlendFactor(s.dstBlendAlpha);
        b.colorBlendOp = ToBlendOp(s.blendOp);
        b.alphaBlendOp = ToBlendOp(s.blendOpAlpha);
    }
    VkPipelineColorBlendStateCreateInfo cbs = {VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cbs.attachmentCount = (uint32_t)colorCount;
    cbs.pAttachments = blends;
    // A pipeline ignores its fixed value for anything listed here, so the value must be set by
    // command before the draw. Add a state here only together with the command that sets it.
    const VkDynamicState dynamic[] = {
        VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_CULL_MODE, VK_DYNAMIC_STATE_FRONT_FACE,
        VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE, VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE, VK_DYNAMIC_STATE_DEPTH_COMPARE_OP,
        VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE, VK_DYNAMIC_STATE_STENCIL_OP, VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK,
        VK_DYNAMIC_STATE_STENCIL_WRITE_MASK, VK_DYNAMIC_STATE_STENCIL_REFERENCE, VK_DYNAMIC_STATE_DEPTH_BIAS,
        VK_DYNAMIC_STATE_DEPTH_BIAS_ENABLE, VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY};
    VkPipelineDynamicStateCreateInfo dyn = {VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dyn.dynamicStateCount = (uint32_t)(sizeof(dynamic) / sizeof(dynamic[0]));
    dyn.pDynamicStates = dynamic;
    VkFormat colorFormats[kMaxSupportedRenderTargets];
    for (int i = 0; i < colorCount; ++i)
        colorFormats[i] = (VkFormat)key.colorFormats[i];
    // Pipelines are made for dynamic rendering, with attachment formats in place of a render pass.
    // They must equal those of the pass being drawn into, which is why the formats are in the key.
    VkPipelineRenderingCreateInfo rendering = {VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = (uint32_t)colorCount;
    rendering.pColorAttachmentFormats = colorFormats;
    rendering.depthAttachmentFormat = (VkFormat)key.depthFormat;
    rendering.stencilAttachmentFormat = (VkFormat)key.stencilFormat;
    VkGraphicsPipelineCreateInfo pi = {VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    pi.pNext = &rendering;
    pi.stageCount = 2;
    pi.pStages = stages;
    pi.pVertexInputState = &vi;
    pi.pInputAssemblyState = &ia;
    pi.pViewportState = &vp;
    pi.pRasterizationState = &rs;
    pi.pMultisampleState = &ms;
    pi.pDepthStencilState = &ds;
    pi.pColorBlendState = &cbs;
    pi.pDynamicState = &dyn;
    pi.layout = program.pipelineLayout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    const VkResult r = Fn().vkCreateGraphicsPipelines(Device(), VK_NULL_HANDLE, 1, &pi, nullptr, &pipeline);
    ++m_Created.graphicsPipelines;
    if (r != VK_SUCCESS)
    {
        // Cached as it is: the creation is not tried again for this key.
        ErrorStringMsg("Vulkan: Error creating pipeline state: %s\n%s\n", vk::ResultName(r), program.debugName.c_str());
        pipeline = VK_NULL_HANDLE;
    }
    else if (!program.debugName.empty())
        SetDebugName(VK_OBJECT_TYPE_PIPELINE, (uint64_t)pipeline, program.debugName.c_str());
    // Stored on success and on failure alike; DestroyGpuProgram removes the entry when its program
    // goes.
    m_Pipelines[key] = pipeline;
    return pipeline;
}

// =============================================================================================
// [buffers]

VertexDeclaration* VertexDeclarationCacheVulkan::CreateVertexDeclaration(const VertexChannelsLayout& layout)
{
    // The declaration owns a copy of the layout. Draws read the channels from it and pipeline keys
    // refer to it by address, so it has to outlive its use in both.
    VertexDeclarationVulkan* d = new VertexDeclarationVulkan();
    d->layout = layout;
    return d;
}

void VertexDeclarationCacheVulkan::DestroyVertexDeclaration(VertexDeclaration* declaration) { delete declaration; }

VertexDeclaration* GfxDeviceVulkan::GetVertexDeclaration(const VertexChannelsLayout& layout) { return m_Declarations.GetVertexDeclaration(layout); }

GfxBuffer* GfxDeviceVulkan::CreateIndexBuffer()
{
    // The buffer has no storage yet: the first UpdateBuffer creates a slot, and until then
    // BeginBufferWrite returns null. DeleteBuffer undoes the link made here.
    BufferVulkan* b = new BufferVulkan();
    b->kind = kGfxBufferIndex;
    LinkBuffer(b);
    return b;
}

GfxBuffer* GfxDeviceVulkan::CreateVertexBuffer()
{
    BufferVulkan* b = new BufferVulkan();
    b->kind = kGfxBufferVertex;
    LinkBuffer(b);
    return b;
}

// Vertex buffers are also what GPU skinning reads and writes, in whichever slot is current.
static VkBufferUsageFlags SlotUsage(const BufferVulkan& b)
{
    // Index buffers are not given storage usage, so a compute or shader storage binding can use
    // vertex buffers only.
    return b.kind == kGfxBufferIndex ? VK_BUFFER_USAGE_INDEX_BUFFER_BIT : VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
}

// Replaces the whole contents. The current slot moves on, gets new storage if the GPU may still
// read it, and is then filled. With null data the storage exists but the vertex contents are left
// unwritten.
void GfxDeviceVulkan::UpdateBuffer(GfxBuffer* buffer, int usage, int mode, uint32_t size, const void* data, uint32_t flags)
{
    (void)flags;
    BufferVulkan* b = static_cast<BufferVulkan*>(buffer);
    if (!b)
        return;
    const bool dynamic = usage != kGfxBufferUsageStatic;
    // Usages other than 1 and 2 rebuild on every update. For those two, the slots are kept as long
    // as both usage and size are unchanged.
    const bool recreate = usage != b->usage || (usage != 1 && usage != 2) || size != b->size;
    if (recreate)
    {
        // Every slot that is kept has the buffer's size: BeginBufferWrite copies whole slots.
        for (BufferVulkan::Slot& old : b->slots)
            ReleaseBufferSlotLater(old);
        b->currentSlot = 0;
    }
    else
    {
        // One slot per update, the next one, as a frame's first BeginBufferWrite takes: the slots
        // of the frames in flight stay as the GPU reads them. Writing every slot made each one
        // busy, so that with frames in flight every update made four new buffers.
        b->currentSlot = (b->currentSlot + 1) % 4;
    }
    BufferVulkan::Slot& s = b->slots[b->currentSlot];
    // A slot the GPU may still read gets new storage instead of being written.
    const bool inFlight = s.buffer && (s.frame < 0 || (uint32_t)s.frame > m_LastCompletedFrame.load());
    if (!s.buffer || inFlight)
    {
        ReleaseBufferSlotLater(s);
        if (!CreateBufferSlot(s, size, SlotUsage(*b)))
            return;
    }
    if (data)
        memcpy(s.contents, data, size);
    // Records the frame that filled the slot; DrawBuffers raises it again whenever a later frame
    // reads the slot.
    s.frame = (int32_t)m_FrameNumber.load();
    b->dynamic = dynamic;
    b->usage = usage;
    b->mode = mode;
    b->size = size;
    // Indices are kept in ordinary memory as well, because DrawBuffers scans them for the highest
    // vertex a range reads. They are 16 bits wide, so 600 bytes hold 300 of them.
    if (b->kind == kGfxBufferIndex)
    {
        if (data)
            b->indices.assign((const uint16_t*)data, (const uint16_t*)data + size / 2);
        else
            b->indices.assign(size / 2, 0);
    }
    if (data)
    {
        if (b->kind == kGfxBufferIndex)
            m_Stats.counters.indexUploads += 1, m_Stats.counters.indexUploadBytes += (int32_t)size;
        else
            m_Stats.counters.vertexUploads += 1, m_Stats.counters.vertexUploadBytes += (int32_t)size;
    }
}

// Gives a pointer into the current slot for a partial write; EndBufferWrite has to follow. Null is
// returned for a missing buffer or slot, and for a range beyond the end, with the sum taken in 64
// bits so that it cannot wrap.
void* GfxDeviceVulkan::BeginBufferWrite(GfxBuffer* buffer, uint32_t offset, uint32_t size)
{
    BufferVulkan* b = static_cast<BufferVulkan*>(buffer);
    if (!b || !b->slots[b->currentSlot].buffer || (uint64_t)offset + size > b->size)
        return nullptr;
    const uint32_t frame = m_FrameNumber.load();
    // Only dynamic buffers move, and once a frame. Later writes in the frame go to the same slot,
    // so they should touch ranges that this frame's draws do not already use.
    if (b->dynamic && (uint32_t)b->lastWriteFrame != frame)
    {
        // The first write of a frame moves to the next slot; one the GPU may still read gets
        // new storage holding the old contents.
        const BufferVulkan::Slot& old = b->slots[b->currentSlot];
        b->currentSlot = (b->currentSlot + 1) % 4;
        BufferVulkan::Slot& s = b->slots[b->currentSlot];
        if (!s.buffer || (s.frame >= 0 && (uint32_t)s.frame > m_LastCompletedFrame.load()))
        {
            // The whole of the old slot is carried over, since the caller writes only its range
            // and the rest must read as before.
            const uint8_t* previous = old.contents;
            ReleaseBufferSlotLater(s);
            if (!CreateBufferSlot(s, b->size, SlotUsage(*b)))
                return nullptr;
            if (previous)
                memcpy(s.contents, previous, b->size);
        }
        else if (old.contents && old.contents != s.contents)
            memcpy(s.contents, old.contents, b->size);
        s.frame = (int32_t)frame;
    }
    b->lastWriteFrame = (int32_t)frame;
    BufferVulkan::Slot& s = b->slots[b->currentSlot];
    // Remembered so that EndBufferWrite knows which part of an index buffer to copy to the CPU
    // side.
    s.mappedOffset = offset;
    s.mappedSize = size;
    m_Stats.counters.indexUploads += 1;
    m_Stats.counters.indexUploadBytes += (int32_t)b->size;
    return s.contents + offset;
}

void GfxDeviceVulkan::EndBufferWrite(GfxBuffer* buffer, uint32_t bytesWritten)
{
    (void)bytesWritten;
    BufferVulkan* b = static_cast<BufferVulkan*>(buffer);
    if (!b)
        return;
    BufferVulkan::Slot& s = b->slots[b->currentSlot];
    // An offset of -1 means that no write is open, so an unmatched call copies nothing.
    if (b->kind == kGfxBufferIndex && s.mappedOffset >= 0 && s.contents)
    {
        // Sized to whole indices, which may be one byte less than the buffer. With 7 bytes and a
        // write of 3 at offset 4, the copy is limited to 6 - 4 = 2 bytes.
        b->indices.resize(b->size / 2);
        memcpy((uint8_t*)b->indices.data() + s.mappedOffset, s.contents + s.mappedOffset,
               (size_t)std::min<int64_t>(s.mappedSize, (int64_t)b->indices.size() * 2 - s.mappedOffset));
    }
    s.mappedOffset = s.mappedSize = -1;
}

// The GPU objects are queued for release, as frames in flight may still read them, while the
// engine's object is deleted at once.
void GfxDeviceVulkan::DeleteBuffer(GfxBuffer* buffer)
{
    BufferVulkan* b = static_cast<BufferVulkan*>(buffer);
    if (!b)
        return;
    UnlinkBuffer(b);
    for (BufferVulkan::Slot& s : b->slots)
        ReleaseBufferSlotLater(s);
    delete b;
}

void GfxDeviceVulkan::SetBufferName(GfxBuffer* buffer, const char* name)
{
    BufferVulkan* b = static_cast<BufferVulkan*>(buffer);
    // Only the slot that is current now receives the name; the others, and storage created later,
    // are not named here.
    if (b && b->slots[b->currentSlot].buffer && name)
        SetDebugName(VK_OBJECT_TYPE_BUFFER, (uint64_t)b->slots[b->currentSlot].buffer, name);
}

DynamicVBO* GfxDeviceVulkan::CreateDynamicVBO() { return new GenericDynamicVBO(*this, kGfxBufferUsageStream, 0x400000, 0x10000); }

// =============================================================================================
// [draws]

void GfxDeviceVulkan::SetTextures(int stage, int count, const GfxTextureBinding* bindings)
{
    if (stage < 0 || stage >= kShaderStageCount)
        return;
    for (int i = 0; i < count; ++i)
    {
        const int unit = bindings[i].textureUnit;
        // Values 0 to 3 choose one of four fixed samplers, decoded in BeforeDrawCall. Anything
        // else is stored as -1, meaning the texture's own settings.
        const int8_t sampler = bindings[i].samplerUnit >= 0 && bindings[i].samplerUnit <= 3 ? (int8_t)bindings[i].samplerUnit : (int8_t)-1;
        if (unit < 0 || unit >= 32 || (bindings[i].textureID == m_BoundTextures[stage][unit] && sampler == m_BoundSamplers[stage][unit]))
            continue;
        // Remembered only when the id has a texture.
        if (FindTextureRecord(bindings[i].textureID))
        {
            m_BoundTextures[stage][unit] = bindings[i].textureID;
            m_BoundSamplers[stage][unit] = sampler;
            m_TexturesDirty = true;
        }
    }
}

// Prepares all the current draw reads: matrices, the pass, built-in constants and descriptors. It
// ends by moving the ring on, so it must run exactly once for each set of draws that share
// constants.
void GfxDeviceVulkan::BeforeDrawCall()
{
    if (m_MatrixDirty)
    {
        // View times world is computed only after one of them changed, and then serves several of
        // the built-in matrices below.
        MultiplyMatrix4x4(m_BuiltinParams.matrices[kShaderMatView], m_World, m_WorldView);
        m_MatrixDirty = 0;
    }
    // (Counters are zeroed outside the pass.)
    if (m_Program && m_Params)
        PrepareDrawStorage();
    EnsurePass();
    if (!m_Program || !m_Params)
        return;
    // Built-in matrices are written at each call, over whatever the copied area held, since the
    // object's transform may differ from the last draw.
    const auto& buffers = m_Params->GetConstantBuffers();
    const BuiltinMatrixParam* builtins = m_Program->builtinMatrices;
    for (int i = 0; i < kBuiltinMatrixParamCount; ++i)
    {
        const BuiltinMatrixParam& p = builtins[i];
        // A location below zero marks a matrix the program does not use.
        if (p.location < 0 || p.cbKey < 0 || p.cbKey >= (int)buffers.size() || p.cbKey >= ConstantBufferRingVulkan::kMaxBuffers)
            continue;
        Matrix4x4f m;
        switch (i)
        {
        // The projection is applied to the finished world-view product, so a point goes from world
        // to view to projection.
        case kBuiltinMatrixMVP: MultiplyMatrix4x4(m_BuiltinParams.matrices[kShaderMatProj], m_WorldView, m); break;
        case kBuiltinMatrixMV: m = m_WorldView; break;
        case kBuiltinMatrixObjectToWorld: m = m_World; break;
        case kBuiltinMatrixWorldToObject: Matrix4x4f::Invert3D(m_World, m); break;
        case kBuiltinMatrixTransposeMV: TransposeMatrix4x4(m_WorldView, m); break;
        // The transpose of the inverse keeps normals perpendicular to the surface under uneven
        // scaling.
        case kBuiltinMatrixInvTransMV:
        {
            Matrix4x4f inverse;
            Matrix4x4f::Invert3D(m_WorldView, inverse);
            TransposeMatrix4x4(inverse, m);
            break;
        }
        default: continue;
        }
        const int columns = std::clamp<int>(p.columns, 1, 4), rows = std::clamp<int>(p.rows, 1, 4);
        // Same rule as in ApplyProgram: columns lie 16 bytes apart, and a matrix that would end
        // past its buffer is not written.
        if (p.location + (columns - 1) * 16 + rows * 4 > buffers[(size_t)p.cbKey].size)
            continue;
        uint8_t* dest = m_Ring.contents + m_Ring.drawStart + m_Ring.bufferOffsets[p.cbKey] + p.location;
        for (int c = 0; c < columns; ++c)
            memcpy(dest + c * 16, m.GetPtr() + c * 4, (size_t)rows * 4);
    }
    // The draw's constants and textures are pushed with every draw.
    VkDescriptorBufferInfo bufferInfos[ConstantBufferRingVulkan::kMaxBuffers];
    VkDescriptorImageInfo imageInfos[32];
    const int kStorageWrites = 2 * spirv::kMaxStorageBindings + spirv::kComputeCounterBindings;
    VkDescriptorBufferInfo storageInfos[kStorageWrites];
    VkDescriptorImageInfo storageImageInfos[kStorageWrites];
    VkWriteDescriptorSet writes[ConstantBufferRingVulkan::kMaxBuffers + 32 + kStorageWrites];
    uint32_t n = 0;
    for (size_t i = 0; i < m_Program->blocks.size() && i < (size_t)ConstantBufferRingVulkan::kMaxBuffers; ++i)
    {
        // The offset is absolute in the ring block: the draw's start plus the buffer's place in
        // it. The range is at least 16 bytes, because Vulkan does not accept an empty one.
        bufferInfos[i] = {m_Ring.blocks[m_Ring.current].buffer, (VkDeviceSize)(m_Ring.drawStart + m_Ring.bufferOffsets[i]),
                          std::max<VkDeviceSize>(m_Program->blocks[i].size, 16)};
        VkWriteDescriptorSet& w = writes[n++];
        w = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w.dstBinding = (uint32_t)m_Program->blocks[i].binding;
        w.descriptorCount = 1;
        w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        w.pBufferInfo = &bufferInfos[i];
    }
    uint32_t images = 0;
    for (int unit = 0; unit < spirv::kMaxSamplers; ++unit)
    {
        if (!(m_Program->samplerUnits & (1u << unit)))
            continue;
        // A unit set for the fragment stage wins; if it holds a negative id there, the vertex
        // stage's binding is used. Both stages share one descriptor per unit.
        const int stage = m_BoundTextures[kShaderFragment][unit] >= 0 ? kShaderFragment : kShaderVertex;
        const int id = m_BoundTextures[stage][unit];
        const TextureRecordVulkan* record = id > 0 ? FindTextureRecord(id) : nullptr;
        ImageVulkan* image = record && record->image && record->image->view ? record->image : nullptr;
        const int dim = m_Program->samplerDimensions[unit];
        // A 2D texture on a cube sampler, for example, is treated as missing.
        if (image && image->dimension != dim)
            image = nullptr;
        if (!image)
            image = GetFallbackImage(dim);
        VkDescriptorImageInfo& ii = imageInfos[images++];
        SamplerKeyVulkan key = record && image == record->image ? record->key : SamplerKeyVulkan();
        // Bit 0 selects the filter, and 2 and 3 repeat: 0 is nearest and clamped, 1 bilinear and
        // clamped, 2 nearest and repeating, 3 bilinear and repeating. The key's flags are kept, so
        // mip levels and comparison still follow the texture.
        if (const int kind = m_BoundSamplers[stage][unit]; kind >= 0)
        {
            key.filter = (kind & 1) ? kTexFilterBilinear : kTexFilterNearest;
            key.wrap = kind >= 2 ? kTexWrapRepeat : kTexWrapClamp;
            key.aniso = 0;
        }
        const bool raw = (key.flags & 8) && image->rawView;
        key.flags &= (uint8_t)~8; // a view's choice, not the sampler's
        ii.sampler = GetSampler(key);
        ii.imageView = raw ? image->rawView : image->view;
        ii.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
        VkWriteDescriptorSet& w = writes[n++];
        w = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w.dstBinding = (uint32_t)(spirv::kFirstSamplerBinding + unit);
        w.descriptorCount = 1;
        w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        w.pImageInfo = &ii;
    }
    // Storage writes are appended behind the others, so that one command pushes the complete set.
    n += PushDrawStorage(writes + n, storageInfos, storageImageInfos);
    if (n)
        Fn().vkCmdPushDescriptorSetKHR(CurrentCommandBuffer(), VK_PIPELINE_BIND_POINT_GRAPHICS, m_Program->pipelineLayout, 0, n, writes);
    m_TexturesDirty = false;
    // Has to be the last step: the descriptors above point at the current drawStart, and this
    // moves it.
    RingCommit();
}

namespace
{
    VkPrimitiveTopology Topology(int t)
    {
        switch (t)
        {
        case kPrimitiveTriangleStrip: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
        case kPrimitiveLines: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
        case kPrimitiveLineStrip: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
        case kPrimitivePoints: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
        default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST; // quads arrive as triangle indices
        }
    }
    // Bytes of one component. A packed colour gives 1 here and is counted as 4 bytes by the
    // caller.
    int ComponentBytes(int format) { return format == kChannelFormatFloat16 ? 2 : format == kChannelFormatColor || format == kChannelFormatByte ? 1 : 4; }
    int TopologyClass(int t) { return t == kPrimitiveLines || t == kPrimitiveLineStrip ? 1 : t == kPrimitivePoints ? 2 : 0; }
}

// Builds the key, obtains the pipeline, prepares the draw, then records only the state that
// changed. A null result means nothing can be drawn; the caller also learns whether binding 4
// needs a buffer.
VkPipeline GfxDeviceVulkan::BindDrawPipeline(VertexDeclaration* declaration, const ChannelAssignment& channels, const VertexStreamSource* streams,
                                             int streamCount, int topology, bool& needsDefaultAttribute)
{
    const vk::Functions& f = Fn();
    // Pipeline key: raw bytes, zero-filled first.
    PipelineKeyVulkan key;
    // Padding bytes take part in the comparison of keys, so they have to be zero too, or equal
    // states would look different.
    memset((void*)&key, 0, sizeof(key));
    key.program = m_Program;
    key.declaration = declaration;
    key.blend = m_Blend;
    key.channels = channels;
    for (int i = 0; i < streamCount; ++i)
        key.strides[i] = (uint8_t)std::min<uint32_t>(streams[i].stride, 255);
    for (int i = 0; i < m_Setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
    {
        const RenderSurfaceVulkan* s = static_cast<const RenderSurfaceVulkan*>(m_Setup.color[i]);
        // A surface without storage counts as no attachment and gives format 0, which
        // GetPipelineState leaves out of its count of targets.
        key.colorFormats[i] = s && s->image && !(s->flags & kSurfaceNoStorage) ? (uint32_t)s->image->format : 0;
    }
    const RenderSurfaceVulkan* d = static_cast<const RenderSurfaceVulkan*>(m_Setup.depth);
    const bool hasDepth = d && d->image && !(d->flags & kSurfaceNoStorage);
    const bool hasStencil = hasDepth && HasStencilVulkan(d->image->format);
    key.depthFormat = hasDepth ? (uint32_t)d->image->format : 0;
    key.stencilFormat = hasStencil ? (uint32_t)d->image->format : 0;
    // The sample count comes from the first colour target, or from the depth surface in a
    // depth-only pass, and is 1 if neither exists.
    const RenderSurfaceBase* c0 = m_Setup.color[0] ? m_Setup.color[0] : m_Setup.depth;
    key.samples = c0 ? std::max(c0->samples, 1) : 1;
    key.hasStencil = hasStencil;
    key.wireframe = m_Wireframe && m_HasWireframe ? 1 : 0;
    // One location without data is enough, so the search stops at the first.
    for (int location = 0; location < 64 && !key.needsDefaultAttribute; ++location)
        if ((m_Program->inputLocations & (1ull << location)) && !LocationHasData(channels, declaration, location))
            key.needsDefaultAttribute = 1;
    key.topologyClass = (uint8_t)TopologyClass(topology);
    needsDefaultAttribute = key.needsDefaultAttribute != 0;
    // The pipeline takes the class from this topology; the exact topology is set by command below.
    const VkPipeline pipeline = GetPipelineState(key, Topology(topology));
    BeforeDrawCall();
    if (!pipeline)
        return VK_NULL_HANDLE;
    VkCommandBuffer cb = CurrentCommandBuffer();
    if (pipeline != m_LastPipeline)
    {
        f.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        m_LastPipeline = pipeline;
    }
    // The flag is set elsewhere when a state or target changes. hasDepth and hasStencil are part
    // of the key because the same state object means something different without the attachment.
    if (m_DepthStencilDirty)
    {
        m_DepthStencilDirty = false;
        DepthStencilKeyVulkan dk;
        memset(&dk, 0, sizeof(dk));
        dk.depth = m_Depth;
        dk.stencil = m_Stencil;
        dk.invertProjection = m_InvertProjection;
        dk.hasDepth = hasDepth;
        dk.hasStencil = hasStencil;
        const DepthStencilStateVulkan& s = GetDepthStencilState(dk);
        f.vkCmdSetDepthTestEnable(cb, s.depthTest);
        f.vkCmdSetDepthWriteEnable(cb, s.depthWrite);
        f.vkCmdSetDepthCompareOp(cb, s.depthCompare);
        f.vkCmdSetStencilTestEnable(cb, s.stencilTest);
        f.vkCmdSetStencilOp(cb, VK_STENCIL_FACE_FRONT_BIT, s.front.fail, s.front.pass, s.front.depthFail, s.front.compare);
        f.vkCmdSetStencilOp(cb, VK_STENCIL_FACE_BACK_BIT, s.back.fail, s.back.pass, s.back.depthFail, s.back.compare);
        f.vkCmdSetStencilCompareMask(cb, VK_STENCIL_FACE_FRONT_AND_BACK, s.readMask);
        f.vkCmdSetStencilWriteMask(cb, VK_STENCIL_FACE_FRONT_AND_BACK, s.writeMask);
        f.vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, (uint32_t)std::max(m_StencilRef, 0));
    }
    // Culling, front face and bias are recorded together, so a change to any one of them has to
    // raise this flag.
    if (m_RasterDirty)
    {
        m_RasterDirty = false;
        // Without a raster state nothing is culled and no bias of its own is added.
        const GfxRasterState raster = m_Raster ? m_Raster->sourceState : GfxRasterState{kCullOff, 0, 0.0f};
        const int cull = ApplyForcedCullMode(raster.cullMode);
        f.vkCmdSetCullMode(cb, cull == kCullFront ? VK_CULL_MODE_FRONT_BIT : cull == kCullBack ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE);
        // The OpenGL ES device's front face, in Vulkan's framebuffer orientation (y runs the
        // other way, which turns every winding over).
        f.vkCmdSetFrontFace(cb, FrontFaceIsClockwise(m_NegativeScale) ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE);
        // The state's bias and the device's global bias add up, and the bias is enabled if either
        // sum is not zero.
        const float bias = (float)raster.depthBias + m_GlobalDepthBias, slope = raster.slopeScaledDepthBias + m_GlobalSlopeBias;
        f.vkCmdSetDepthBiasEnable(cb, bias != 0.0f || slope != 0.0f);
        f.vkCmdSetDepthBias(cb, bias, 0.0f, slope);
    }
    f.vkCmdSetPrimitiveTopology(cb, Topology(topology));
    return pipeline;
}

// Checks the arguments, completes the streams, binds the pipeline, then checks and records each
// range on its own. A bad range is reported and skipped while the others are still drawn.
void GfxDeviceVulkan::DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount, const DrawBuffersRange* ranges,
                                  int rangeCount, VertexDeclaration* declaration, const ChannelAssignment& channels)
{
    if (!declaration || !ranges || rangeCount <= 0)
        return;
    if (streamCount < 0 || streamCount > 4 || (streamCount > 0 && !streams))
    {
        ErrorStringMsg("GfxDeviceVulkan: DrawBuffers with %d vertex streams (at most 4)", streamCount);
        return;
    }
    if (!m_Program || !m_Params)
        return; // no program that can draw is bound
    const vk::Functions& f = Fn();
    const VertexChannelsLayout& layout = declaration->layout;
    // Streams: the draw's own, then the device's default streams for channels placed past them.
    VertexStreamSource all[4];
    int allCount = streamCount;
    for (int i = 0; i < streamCount; ++i)
        all[i] = streams[i];
    uint32_t maxVertices = 0;
    // The furthest vertex of any range decides how long the default stream must be. Base 100 with
    // first vertex 10 and 50 vertices gives 100 + max(50, 60) = 160.
    for (int r = 0; r < rangeCount; ++r)
        maxVertices = std::max(maxVertices, ranges[r].baseVertex + std::max(ranges[r].vertexCount, ranges[r].firstVertex + ranges[r].vertexCount));
    // At most one default stream is added, at the index right after the draw's own streams.
    // Normals and tangents take a different default from the other channels.
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (layout.channels[c].IsValid() && layout.channels[c].stream == streamCount && streamCount < 4 && allCount == streamCount)
        {
            const int kind = c == kShaderChannelNormal || c == kShaderChannelTangent ? 1 : 0;
            all[allCount++] = VertexStreamSource{GetDefaultStream(kind, (int)std::max<uint32_t>(maxVertices, 1)), 8};
        }
    bool needsDefaultAttribute = false;
    // One pipeline serves all ranges and is chosen from the first one's topology, so the ranges of
    // a call should share a topology class.
    const VkPipeline pipeline = BindDrawPipeline(declaration, channels, all, allCount, ranges[0].topology, needsDefaultAttribute);
    if (!pipeline)
        return;
    VkCommandBuffer cb = CurrentCommandBuffer();
    const BufferVulkan* ib = static_cast<const BufferVulkan*>(indexBuffer);
    m_Stats.counters.batches += 1;
    // The slots the draw reads stay the GPU's until this frame is done: a slot written frames
    // ago but read by a frame still in flight is replaced on its next turn, not overwritten.
    const int32_t frame = (int32_t)m_FrameNumber.load();
    for (int k = 0; k < allCount; ++k)
        if (BufferVulkan* vb = static_cast<BufferVulkan*>(all[k].buffer))
            vb->slots[vb->currentSlot].frame = std::max(vb->slots[vb->currentSlot].frame, frame);
    if (BufferVulkan* indices = static_cast<BufferVulkan*>(indexBuffer))
        indices->slots[indices->currentSlot].frame = std::max(indices->slots[indices->currentSlot].frame, frame);
    // Base vertices are unsigned, so -1 matches none of them and the first range that passes its
    // checks binds the streams.
    int64_t previousBase = -1;
    for (int r = 0; r < rangeCount; ++r)
    {
        const DrawBuffersRange& range = ranges[r];
        // Every vertex a range reads must lie inside every vertex buffer it reads.
        int64_t lastVertex = -1;
        if (ib)
        {
            // Indices are 2 bytes each, and the sum is made in 64 bits so that a large count
            // cannot wrap round and pass.
            if ((uint64_t)range.firstIndexByte + (uint64_t)range.indexCount * 2 > ib->size || !ib->slots[ib->currentSlot].buffer)
            {
                ErrorStringMsg("GfxDeviceVulkan: draw range of %u indices at byte %u is outside an index buffer of %u bytes", range.indexCount,
                               range.firstIndexByte, ib->size);
                continue;
            }
            // The highest index is found in the CPU copy kept by UpdateBuffer and EndBufferWrite,
            // which avoids reading back mapped GPU memory.
            const size_t first = range.firstIndexByte / 2;
            uint16_t highest = 0;
            for (size_t i = first; i < first + range.indexCount && i < ib->indices.size(); ++i)
                highest = std::max(highest, ib->indices[i]);
            // A highest index of 23 with base vertex 100 reads up to vertex 123. An empty range
            // leaves -1, and the stream check below is then skipped.
            if (range.indexCount)
                lastVertex = (int64_t)highest + range.baseVertex;
        }
        else if (range.vertexCount > 0)
            lastVertex = (int64_t)range.firstVertex + range.vertexCount - 1;
        bool fits = true;
        int badStream = 0;
        for (int c = 0; c < kShaderChannelCount && lastVertex >= 0 && fits; ++c)
        {
            const ChannelInfo& ch = layout.channels[c];
            // Default streams are left out, as they were requested above with enough vertices for
            // every range.
            if (!ch.IsValid() || ch.stream >= streamCount)
                continue;
            const BufferVulkan* vb = static_cast<const BufferVulkan*>(all[ch.stream].buffer);
            const uint32_t bytes = ch.format == kChannelFormatColor ? 4u : (uint32_t)ComponentBytes(ch.format) * ch.dimension;
            // End of the last vertex's data in this channel: vertex 123 with stride 32, offset 12
            // and 12 bytes ends at 3936 + 24 = 3960, so the buffer must hold at least that much.
            const uint64_t end = (uint64_t)lastVertex * all[ch.stream].stride + ch.offset + bytes;
            if (!vb || end > vb->size)
            {
                fits = false;
                badStream = ch.stream;
            }
        }
        if (!fits)
        {
            const BufferVulkan* vb = static_cast<const BufferVulkan*>(all[badStream].buffer);
            ErrorStringMsg("GfxDeviceVulkan: a draw reads vertex %lld of stream %d, past the end of its %u-byte buffer (stride %u)",
                           (long long)lastVertex, badStream, vb ? (unsigned)vb->size : 0u, (unsigned)all[badStream].stride);
            continue;
        }
        // The base vertex is applied by moving the start of each stream, so streams are bound
        // again only when it differs from the range before.
        if ((int64_t)range.baseVertex != previousBase)
        {
            previousBase = range.baseVertex;
            for (int k = 0; k < allCount; ++k)
            {
                const BufferVulkan* vb = static_cast<const BufferVulkan*>(all[k].buffer);
                if (!vb || !vb->slots[vb->currentSlot].buffer)
                    continue;
                const VkBuffer buffer = vb->slots[vb->currentSlot].buffer;
                const VkDeviceSize offset = (VkDeviceSize)all[k].stride * range.baseVertex;
                // Also skips a bind left over from an earlier draw with the same buffer and
                // offset.
                if (m_BoundStreams[k] == buffer && m_BoundOffsets[k] == offset)
                    continue;
                f.vkCmdBindVertexBuffers(cb, (uint32_t)k, 1, &buffer, &offset);
                m_BoundStreams[k] = buffer;
                m_BoundOffsets[k] = offset;
            }
            // Binding 4 holds the constant attribute. Its stride is 0, so the base vertex plays no
            // part and the offset stays 0.
            if (needsDefaultAttribute)
            {
                const VkDeviceSize zero = 0;
                f.vkCmdBindVertexBuffers(cb, 4, 1, &m_DefaultAttribute.buffer, &zero);
            }
        }
        // Set for each range, since ranges may mix lists and strips of one class.
        f.vkCmdSetPrimitiveTopology(cb, Topology(range.topology));
        if (ib)
        {
            f.vkCmdBindIndexBuffer(cb, ib->slots[ib->currentSlot].buffer, 0, VK_INDEX_TYPE_UINT16);
            // The vertex offset is 0 because the stream offsets already contain the base vertex;
            // passing it here too would add it twice.
            f.vkCmdDrawIndexed(cb, range.indexCount, 1, range.firstIndexByte / 2, 0, 0);
        }
        else
            f.vkCmdDraw(cb, range.vertexCount, 1, range.firstVertex, 0);
        // Primitives are counted from the indices when there are any, otherwise from the vertices.
        const int primitives = GetPrimitiveCount((int)(ib ? range.indexCount : range.vertexCount), range.topology);
        m_Stats.counters.drawCalls += 1;
        m_Stats.counters.primitives += primitives;
        m_Stats.counters.primitivesSecond += primitives;
        m_Stats.counters.vertices += (int32_t)range.vertexCount;
    }
}
