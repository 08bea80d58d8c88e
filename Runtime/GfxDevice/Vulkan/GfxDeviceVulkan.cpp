/*
 * Drives rendering through Vulkan: it creates the device, records one command buffer per frame
 * plus one for uploads, and turns engine state into passes, clears, viewports and matrices. Submit
 * sends both buffers with a fence and stamps them with the current frame number.
 * PollCompletedFrames reads the fences back and advances m_LastCompletedFrame. Buffers and images
 * are never destroyed at the point of release: they queue in m_Releases with a frame number until
 * ReleaseCompleted sees that frame done. Passes open lazily from m_Setup, with m_PassState
 * tracking whether rendering is open, so a target change, submission or frame end must close an
 * open pass first.
 */
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkan.h"

#include "Platform/Vulkan/VulkanWindow.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkanCreate.h"
#include "Runtime/GfxDevice/Vulkan/SpirvProgram.h"
#include "Runtime/GfxDevice/Vulkan/VulkanFormats.h"
#include "Runtime/GfxDevice/TextureConversion.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"

#include <algorithm>
#include <cmath>

// Section index: [creation] [command buffers] [resources] [frame] [passes] [state] [transforms].

// =============================================================================================
// [creation]

GfxDevice* CreateGfxDeviceVulkan(int width, int height)
{
    // The caller owns the returned device. If Init fails halfway, deleting the device runs the
    // destructor, which frees what was created only when the context itself came up.
    GfxDeviceVulkan* device = new GfxDeviceVulkan();
    vk::ContextDesc desc;
    if (!device->Init(width, height, desc))
    {
        delete device;
        return nullptr;
    }
    return device;
}

bool IsGfxDeviceVulkanAvailable() { return vk::IsVulkanAvailable(); }

// Texture ids and sampler kinds start at -1, so that 0 can stand for a real value. The matrices
// start as identity, which gives GetWorldViewMatrix defined inputs before the engine sets any.
GfxDeviceVulkan::GfxDeviceVulkan()
{
    m_Renderer = kGfxRendererVulkan;
    for (auto& stage : m_BoundTextures)
        for (int& id : stage)
            id = -1;
    for (auto& stage : m_BoundSamplers)
        for (int8_t& kind : stage)
            kind = -1;
    m_World.SetIdentity();
    m_Projection.SetIdentity();
    m_WorldView.SetIdentity();
}

// Builds the device in dependency order: the context first, then the command pool, the depth
// format, the caps, the default attribute buffer and the back buffer. Creating the back buffer's
// images records layout barriers, so the command pool must exist by then. A false return leaves a
// partly built device that the caller has to delete.
bool GfxDeviceVulkan::Init(int width, int height, const vk::ContextDesc& desc)
{
    m_Context.reset(new vk::Context());
    if (!m_Context->Create(desc))
        return false;
    const vk::Functions& f = Fn();
    VkCommandPoolCreateInfo pool = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets each command buffer be reset on its own, which NewCommandBuffer relies on when it
    // reuses one while others from the same pool are still executing.
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = m_Context->GetQueueFamily();
    if (f.vkCreateCommandPool(Device(), &pool, nullptr, &m_CommandPool) != VK_SUCCESS)
        return false;
    // Candidates in order of preference, each with a stencil part. A device that supports none of
    // them is refused, because the back buffer needs a depth-stencil surface.
    const VkFormat depthFormats[] = {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D16_UNORM_S8_UINT};
    m_DepthStencilFormat = m_Context->FirstSupportedFormat(depthFormats, 3, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT);
    if (m_DepthStencilFormat == VK_FORMAT_UNDEFINED)
    {
        PrintfConsole("Vulkan: the device has no depth-stencil format\n");
        return false;
    }
    m_HasWireframe = m_Context->GetEnabledFeatures().fillModeNonSolid != 0;
    // Ring offsets are aligned to at least 256 bytes, or more if the device asks for it: a device
    // limit of 64 gives 256, a limit of 512 gives 512.
    m_Ring.alignment = std::max<uint32_t>(256, (uint32_t)m_Context->GetProperties().limits.minUniformBufferOffsetAlignment);
    FillCaps();
    PrintfConsole("Vulkan: %s (API %u.%u.%u)%s\n", m_Context->GetProperties().deviceName, VK_API_VERSION_MAJOR(m_Context->GetProperties().apiVersion),
                  VK_API_VERSION_MINOR(m_Context->GetProperties().apiVersion), VK_API_VERSION_PATCH(m_Context->GetProperties().apiVersion),
                  m_Context->HasValidation() ? ", validation layer on" : "");
    // The default attributes that inputs without a source channel read: white for the colour,
    // else (0, 0, 0, 1), what an OpenGL ES attribute without an array reads, so that a program's
    // fallback for absent data (a zero normal taken as facing the camera) works on both devices.
    if (!CreateBufferSlot(m_DefaultAttribute, 32, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT))
        return false;
    // Two four-float values fill the 32 bytes: white at byte 0 and (0, 0, 0, 1) at byte 16.
    const float unfed[8] = {1, 1, 1, 1, 0, 0, 0, 1};
    memcpy(m_DefaultAttribute.contents, unfed, sizeof(unfed));
    m_Ring.current = 3;
    RingNextFrame();
    CreateBackBuffer(width, height);
    InvalidateState();
    ResetFrameStats();
    m_Initialized = true;
    return true;
}

// Teardown runs in a fixed order: finish the GPU's work, queue every resource for release, drain
// that queue, empty the slot pool it feeds, and only then destroy the fences, the command pool and
// the context. Moving a release below the drain would leave that resource alive when the device
// goes.
GfxDeviceVulkan::~GfxDeviceVulkan()
{
    // Without a valid context there is no Vulkan object to free and no function table to free it
    // with, as after an Init that failed at its first step.
    if (!m_Context || !m_Context->IsValid())
        return;
    ReleaseDeviceResources();
    if (m_PassState == 1)
        EndPass(false);
    // Waits for all submitted work, so pipelines and samplers, which do not pass through the
    // release queue, can be destroyed directly below.
    Submit(true);
    PollCompletedFrames(true);
    m_Declarations.Clear();
    for (auto& p : m_Pipelines)
        if (p.second)
            Fn().vkDestroyPipeline(Device(), p.second, nullptr);
    for (auto& s : m_Samplers)
        Fn().vkDestroySampler(Device(), s.second, nullptr);
    for (BufferVulkan::Slot& b : m_Ring.blocks)
        ReleaseBufferSlotLater(b);
    ReleaseBufferSlotLater(m_DefaultAttribute);
    for (auto& k : m_SkinKernels)
        if (k.second)
            DestroyComputeObjects(reinterpret_cast<ComputeProgramVulkan*>(k.second));
    m_SkinKernels.clear();
    for (auto& b : m_ComputeBuffers)
        ReleaseBufferSlotLater(b.second.slot);
    m_ComputeBuffers.clear();
    // Textures the engine never deleted go with the device (a render surface's image goes with
    // its surface, a native one stays its owner's).
    m_RecordPool.ForEachInUse(
        [](TextureRecordVulkan& r, void* device) {
            if (r.image && !(r.key.flags & 2))
                static_cast<GfxDeviceVulkan*>(device)->DestroyImageLater(r.image);
            r.image = nullptr;
        },
        this);
    // The records go with the pool: ids left pointing at them would hand the next device freed memory.
    TextureIdMap::EraseIf(
        [](intptr_t record, void* pool) {
            return static_cast<const TextureRecordPoolVulkan*>(pool)->Owns(reinterpret_cast<const TextureRecordVulkan*>(record));
        },
        &m_RecordPool);
    ReleaseBufferSlotLater(m_EmptyStorage);
    ReleaseBufferSlotLater(m_ScratchStorage);
    ReleaseBufferSlotLater(m_ReadbackStaging);
    for (BufferVulkan::Slot& counters : m_CounterBuffers)
        ReleaseBufferSlotLater(counters);
    for (ImageVulkan*& fallback : m_Fallback)
    {
        if (fallback)
            DestroyImageLater(fallback);
        fallback = nullptr;
    }
    for (auto& empty : m_EmptyStorageImages)
        DestroyImageLater(empty.second);
    m_EmptyStorageImages.clear();
    DestroyBackBuffer();
    // Pushes the completed number past any frame a release can carry, so the next call frees the
    // whole queue at once. With the frame number at 20 it becomes 28, and releases stamped 20 or
    // lower all qualify.
    m_LastCompletedFrame = m_FrameNumber.load() + 8;
    ReleaseCompleted();
    // ReleaseCompleted has just moved small buffers into the pool instead of destroying them, so
    // the pool must be emptied after it, not before.
    for (const BufferVulkan::Slot& slot : m_SlotPool)
        DestroySlot(slot);
    m_SlotPool.clear();
    m_SlotPoolBytes = 0;
    // The full wait above returned the fence of every submission to this list, so it covers those
    // that were in flight too.
    for (VkFence fence : m_FreeFences)
        Fn().vkDestroyFence(Device(), fence, nullptr);
    // Destroying the pool also frees the command buffers allocated from it, which is why
    // m_FreeCommandBuffers needs no loop of its own.
    if (m_CommandPool)
        Fn().vkDestroyCommandPool(Device(), m_CommandPool, nullptr);
    if (m_Window)
        m_Window->Detach();
    m_Context->Destroy();
}

// Starts from the engine's defaults, then overrides them with the physical device's limits and
// with what this backend implements. It needs the context and must run before SetProjectionMatrix,
// which reads usesOpenGLConventions from here.
void GfxDeviceVulkan::FillCaps()
{
    GraphicsCapabilities& caps = GetGraphicsCaps();
    InitializeGraphicsCapabilityDefaults(caps);
    const VkPhysicalDeviceProperties& p = m_Context->GetProperties();
    const VkPhysicalDeviceLimits& l = p.limits;
    PrintfConsole("Initializing Vulkan device caps\n");
    caps.rendererString = p.deviceName;
    caps.isSoftwareRasterizer = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    caps.vendorString = "Vulkan vendor " + std::to_string(p.vendorID);
    char version[64];
    snprintf(version, sizeof(version), "Vulkan %u.%u.%u", VK_API_VERSION_MAJOR(p.apiVersion), VK_API_VERSION_MINOR(p.apiVersion),
             VK_API_VERSION_PATCH(p.apiVersion));
    caps.versionString = version;
    caps.fixedVersionString = version;
    caps.driverVersionString = std::to_string(p.driverVersion);
    caps.shaderCapsLevel = 50;
    // The device keeps GL's conventions (depth -1..1, row 0 at the bottom).
    caps.usesOpenGLConventions = true;
    // Sizes are capped at 16384 even where the driver allows more: a limit of 32768 is reported as
    // 16384, a limit of 8192 as 8192.
    caps.maxTextureSize = (int)std::min<uint32_t>(l.maxImageDimension2D, 16384);
    caps.maxCubeMapSize = (int)std::min<uint32_t>(l.maxImageDimensionCube, 16384);
    caps.maxRenderTextureSize = (int)std::min<uint32_t>(l.maxFramebufferWidth, 16384);
    caps.maxTexUnits = caps.maxTexImageUnits = spirv::kMaxSamplers;
    // Bounded by the engine's own array size as well, since OpenPass and Clear keep their
    // attachments in arrays of kMaxSupportedRenderTargets.
    caps.maxMRTs = (int)std::min<uint32_t>(l.maxColorAttachments, kMaxSupportedRenderTargets);
    caps.maxAnisoLevel = (int)l.maxSamplerAnisotropy;
    caps.hasAnisoFilter = l.maxSamplerAnisotropy > 1.0f;
    caps.hasMipLodBias = caps.hasMipMaxLevel = true;
    caps.hasMultiSample = caps.hasMultiSampleAutoResolve = true;
    caps.hasBlendColorFactors = caps.hasSeparateAlphaBlend = caps.hasBlendSubtract = caps.hasBlendMinMax = true;
    caps.hasRenderTextureMipMaps = true;
    caps.has3DTextures = true;
    caps.npotSupport = caps.npotRenderTextureSupport = 2;
    caps.hasSRGBReadWrite = true;
    caps.hasInstancing = true;
    caps.supportsRenderTextures = caps.hasRenderToCubemap = true;
    caps.hasRenderTargetStencil = true;
    caps.hasNativeDepthTexture = caps.hasSampledRenderTextureDepth = true;
    caps.hasShadowCompareSampling = caps.hasNativeShadowMap = true;
    caps.hasTwoSidedStencil = true;
    caps.hasVertexHalfFloat = true;
    caps.immediateModeUsesDynamicVBO = true;
    caps.hasNativeQuads = false;
    caps.isDesktopLevel = p.deviceType != VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
    // Tied to the clamped target count, so a device that can bind fewer than four colour targets
    // reports no deferred shading.
    caps.hasDeferredShadingSupport = caps.maxMRTs >= 4;
    caps.hasComputeShaders = true;
    // Sparse residency is not used by this device even where the driver offers it (lavapipe
    // offers none): CreateSparseTexture refuses, as a GL context without the extension does.
    caps.hasSparseTextures = 0;
    caps.videoMemoryMB = EstimateVideoMemoryMB(GetSystemMemoryMB());
    // No image is stored compressed: block formats are decompressed at upload, which the record
    // says as a device without them does (and the upload warns of).
    for (int f = 0; f < kTexFormatCount; ++f)
        caps.supportsTextureFormat[f] = f != 0 && !IsCompressedTextureFormat(f) && CanDecodeTextureFormat(f);
    const VkFormatFeatureFlags rt = VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    for (int f = 0; f < kRTFormatCount; ++f)
    {
        const VkFormat vf = RenderTextureFormatVulkan(f, false);
        // A depth format only needs a Vulkan equivalent, because the feature bits tested here are
        // for colour attachments and a depth format would fail them. Colour formats must be both
        // renderable and sampleable.
        caps.supportsRenderTextureFormat[f] = vf != VK_FORMAT_UNDEFINED && (IsDepthRenderTextureFormat(f) || m_Context->SupportsFormat(vf, rt));
        caps.msaaSampleMaskLinear[f] = caps.msaaSampleMaskSRGB[f] = caps.supportsRenderTextureFormat[f] ? 0x7 : 0x1;
    }
    for (int d = 0; d < kDepthFormatCount; ++d)
        caps.msaaSampleMaskDepth[d] = 0x7;
}

// =============================================================================================
// [command buffers] One command buffer per frame (and one for the frame's uploads, submitted
// before it). Completion is observed through each submission's fence, polled without waiting.

VkCommandBuffer GfxDeviceVulkan::NewCommandBuffer()
{
    // Returns a command buffer that is already begun, taking a finished one from the free list
    // before allocating. Only buffers whose fence has signalled reach that list, so the reset
    // never touches one the GPU is executing. The creation counter rises only for real
    // allocations, so it should level off once enough buffers circulate.
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if (!m_FreeCommandBuffers.empty())
    {
        cb = m_FreeCommandBuffers.back();
        m_FreeCommandBuffers.pop_back();
        Fn().vkResetCommandBuffer(cb, 0);
    }
    else
    {
        VkCommandBufferAllocateInfo a = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        a.commandPool = m_CommandPool;
        a.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        a.commandBufferCount = 1;
        // Callers get a null handle here. CurrentCommandBuffer and UploadCommandBuffer store it as
        // it is, so their next call tries again.
        if (Fn().vkAllocateCommandBuffers(Device(), &a, &cb) != VK_SUCCESS)
            return VK_NULL_HANDLE;
        ++m_Created.commandBuffers;
    }
    VkCommandBufferBeginInfo b = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    b.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    Fn().vkBeginCommandBuffer(cb, &b);
    return cb;
}

VkCommandBuffer GfxDeviceVulkan::CurrentCommandBuffer()
{
    // Begun on first use and cleared by Submit, so recording can go on after a mid-frame
    // submission without an explicit restart.
    if (!m_CommandBuffer)
        m_CommandBuffer = NewCommandBuffer();
    return m_CommandBuffer;
}

VkCommandBuffer GfxDeviceVulkan::UploadCommandBuffer()
{
    // Uploads go to a buffer of their own because copies and image barriers may be needed while a
    // pass is open in the main one, where Vulkan forbids copies. Submit places it first, so
    // everything in it happens before any of the frame's draws, even those recorded earlier.
    if (!m_UploadBuffer)
        m_UploadBuffer = NewCommandBuffer();
    return m_UploadBuffer;
}

void GfxDeviceVulkan::MemoryBarrier(VkCommandBuffer cb)
{
    // Every earlier write is made visible to every later access: passes, copies and uploads
    // follow each other in the order the engine issued them.
    VkMemoryBarrier b = {VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    // Only writes need flushing on the source side; earlier reads are ordered by the execution
    // dependency between the two ALL_COMMANDS stages.
    b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    Fn().vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &b, 0, nullptr, 0, nullptr);
}

// Ends the open command buffers and sends them as one batch, uploads first, with a fence that
// PollCompletedFrames later checks. An open pass must be ended by the caller, since a command
// buffer cannot end inside rendering. When nothing was recorded, no submission is made and the
// frame number does not move.
void GfxDeviceVulkan::Submit(bool wait)
{
    if (!m_CommandBuffer && !m_UploadBuffer)
    {
        // Nothing new to submit, but a wait still waits for what is in flight.
        if (wait)
            PollCompletedFrames(true);
        return;
    }
    Submission s;
    // Work recorded after this submission is counted with the next one: a submission inside a
    // frame (a read-back, a program's end) must not mark what the rest of the frame uses as done.
    s.frame = m_FrameNumber.fetch_add(1);
    int n = 0;
    if (m_UploadBuffer)
    {
        // Makes the uploaded data visible to the frame's commands, which follow in the next
        // command buffer of the same batch.
        MemoryBarrier(m_UploadBuffer);
        Fn().vkEndCommandBuffer(m_UploadBuffer);
        s.buffers[n++] = m_UploadBuffer;
    }
    if (m_CommandBuffer)
    {
        Fn().vkEndCommandBuffer(m_CommandBuffer);
        s.buffers[n++] = m_CommandBuffer;
    }
    // Cleared before anything else can record, so that the next request begins a fresh buffer
    // instead of appending to one that has ended.
    m_UploadBuffer = m_CommandBuffer = VK_NULL_HANDLE;
    // Fences on the free list were reset when they were retired, so they can be submitted again as
    // they are.
    if (!m_FreeFences.empty())
    {
        s.fence = m_FreeFences.back();
        m_FreeFences.pop_back();
    }
    else
    {
        VkFenceCreateInfo fi = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        Fn().vkCreateFence(Device(), &fi, nullptr, &s.fence);
        ++m_Created.fences;
    }
    VkSubmitInfo si = {VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = (uint32_t)n;
    si.pCommandBuffers = s.buffers;
    // The submission that drew the window's image waits until the image is free and tells the
    // presentation when it is drawn.
    const bool present = m_PresentPending && m_Window && m_Window->HasImage();
    VkSemaphore acquired = present ? m_Window->GetAcquireSemaphore() : VK_NULL_HANDLE;
    VkSemaphore rendered = present ? m_Window->GetRenderSemaphore() : VK_NULL_HANDLE;
    // Only transfer work waits for the window's image. Drawing into the back buffer can start
    // before the image is available, and just the copy to the window is held back.
    const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    if (present)
    {
        si.waitSemaphoreCount = 1;
        si.pWaitSemaphores = &acquired;
        si.pWaitDstStageMask = &waitStage;
        si.signalSemaphoreCount = 1;
        si.pSignalSemaphores = &rendered;
    }
    // Consumed by this submission, so a second one in the same frame neither waits on nor signals
    // the same semaphores again.
    m_PresentPending = false;
    const VkResult r = Fn().vkQueueSubmit(m_Context->GetQueue(), 1, &si, s.fence);
    if (present && r == VK_SUCCESS)
        m_Window->Present();
    if (r != VK_SUCCESS)
    {
        if (!m_DeviceLost)
            ErrorStringMsg("Vulkan: vkQueueSubmit failed (%s)", vk::ResultName(r));
        m_DeviceLost = r == VK_ERROR_DEVICE_LOST;
        Fn().vkDeviceWaitIdle(Device());
    }
    // Appended in submission order, which PollCompletedFrames depends on when it stops at the
    // first unfinished entry.
    m_InFlight.push_back(s);
    if (wait)
        PollCompletedFrames(true);
}

// Retires finished submissions from the oldest on: recycles their fences and command buffers,
// advances m_LastCompletedFrame and then frees what was waiting for it. With waitAll it blocks
// until nothing is in flight; otherwise it blocks only while more than maxPending remain. With
// three in flight and maxPending 1, it waits for the first two and merely checks the third.
void GfxDeviceVulkan::PollCompletedFrames(bool waitAll, size_t maxPending)
{
    size_t done = 0;
    for (; done < m_InFlight.size(); ++done)
    {
        Submission& s = m_InFlight[done];
        // Oldest first: the wait for a frame slot waits only for as many as it must.
        if (waitAll || m_InFlight.size() - done > maxPending)
            Fn().vkWaitForFences(Device(), 1, &s.fence, VK_TRUE, UINT64_MAX);
        else if (m_BlindPollsForTests || Fn().vkGetFenceStatus(Device(), s.fence) != VK_SUCCESS)
            break;
        // The reset has to come before the fence enters the free list, because vkQueueSubmit
        // requires an unsignalled fence.
        Fn().vkResetFences(Device(), 1, &s.fence);
        m_FreeFences.push_back(s.fence);
        for (VkCommandBuffer cb : s.buffers)
            if (cb)
                m_FreeCommandBuffers.push_back(cb);
        // Submissions finish in order: everything of frames before this one is done too.
        if (s.frame > m_LastCompletedFrame.load())
            m_LastCompletedFrame = s.frame;
    }
    m_InFlight.erase(m_InFlight.begin(), m_InFlight.begin() + (long)done);
    // Frame numbers can advance without a submission, as BeginFrameRendering adds one itself. Once
    // nothing is in flight, every frame before the current one is done: with the counter at 12 the
    // completed number rises to at least 11. The current frame is left out because it may still be
    // recording.
    if (m_InFlight.empty() && waitAll)
        m_LastCompletedFrame = std::max(m_LastCompletedFrame.load(), m_FrameNumber.load() - 1);
    ReleaseCompleted();
}

// Frees each queued resource whose frame has completed and packs the rest to the front in their
// old order. An entry stamped 9 stays while the completed number is 8, unless there is nothing in
// flight and nothing being recorded, when no command can refer to it and it goes at once.
void GfxDeviceVulkan::ReleaseCompleted()
{
    const uint32_t completed = m_LastCompletedFrame.load();
    size_t kept = 0;
    for (PendingRelease& r : m_Releases)
    {
        // Commands being recorded (the frame's or the uploads') may still name what goes.
        if (r.frame > completed && m_InFlight.size() + (m_CommandBuffer ? 1 : 0) + (m_UploadBuffer ? 1 : 0) > 0)
        {
            m_Releases[kept++] = r;
            continue;
        }
        const vk::Functions& f = Fn();
        if (r.image)
        {
            // Views go before the image they look into, and the memory goes last, after the image
            // bound to it.
            for (auto& v : r.image->attachmentViews)
                f.vkDestroyImageView(Device(), v.second, nullptr);
            if (r.image->view)
                f.vkDestroyImageView(Device(), r.image->view, nullptr);
            if (r.image->rawView)
                f.vkDestroyImageView(Device(), r.image->rawView, nullptr);
            // Images that are not owned belong to someone else: only the views made for them and
            // the wrapper object are destroyed.
            if (r.image->owned && r.image->image)
                f.vkDestroyImage(Device(), r.image->image, nullptr);
            if (r.image->memory)
                f.vkFreeMemory(Device(), r.image->memory, nullptr);
            delete r.image;
        }
        if (r.slot.buffer)
            PoolOrDestroySlot(r.slot);
    }
    m_Releases.resize(kept);
}

// Keeps a buffer the GPU is done with for reuse by CreateBufferSlot, and drops the oldest entries
// once the pool exceeds its count or byte limit. The same byte constant limits one slot and the
// whole pool, so a slot of exactly that length is kept and pushes out the others that take up
// bytes.
void GfxDeviceVulkan::PoolOrDestroySlot(const BufferVulkan::Slot& slot)
{
    if (slot.length > kSlotPoolMaxBytes)
    {
        DestroySlot(slot);
        return;
    }
    BufferVulkan::Slot kept = slot;
    // The mapped range and the frame belong to the previous user and are cleared, while the
    // buffer, its memory, its length and its usage stay for matching.
    kept.mappedOffset = kept.mappedSize = -1;
    kept.frame = -1;
    m_SlotPool.push_back(kept);
    m_SlotPoolBytes += kept.length;
    size_t dropped = 0;
    // The loop counts the entries it drops and erases them together afterwards, so the vector
    // shifts once instead of once per entry.
    while (m_SlotPool.size() - dropped > kSlotPoolMaxCount || m_SlotPoolBytes > kSlotPoolMaxBytes)
    {
        m_SlotPoolBytes -= m_SlotPool[dropped].length;
        DestroySlot(m_SlotPool[dropped++]);
    }
    m_SlotPool.erase(m_SlotPool.begin(), m_SlotPool.begin() + (long)dropped);
}

// Destroys the buffer at once, so the GPU must be finished with it. The memory needs no unmap
// call, since freeing mapped memory unmaps it.
void GfxDeviceVulkan::DestroySlot(const BufferVulkan::Slot& slot)
{
    if (slot.buffer)
        Fn().vkDestroyBuffer(Device(), slot.buffer, nullptr);
    if (slot.memory)
        Fn().vkFreeMemory(Device(), slot.memory, nullptr);
}

// =============================================================================================
// [resources] Every buffer lives in host-visible, coherent memory (written in place, as shared
// storage is); images live in device memory and stay in the general layout.

bool GfxDeviceVulkan::CreateBufferSlot(BufferVulkan::Slot& slot, VkDeviceSize size, VkBufferUsageFlags usage)
{
    // The newest buffer of the usage and size that the GPU is done with, zeroed: bytes a caller
    // leaves unwritten read the same on every run, not what an earlier user left.
    for (size_t i = m_SlotPool.size(); i-- > 0;)
        if (m_SlotPool[i].usage == usage && m_SlotPool[i].length == size)
        {
            slot = m_SlotPool[i];
            m_SlotPool.erase(m_SlotPool.begin() + (long)i);
            m_SlotPoolBytes -= slot.length;
            memset(slot.contents, 0, (size_t)std::max<VkDeviceSize>(size, 4));
            return true;
        }
    const vk::Functions& f = Fn();
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // Vulkan rejects buffers of size zero, so an empty request gets 4 real bytes while slot.length
    // still records 0. The memset for reused slots applies the same minimum.
    bi.size = std::max<VkDeviceSize>(size, 4);
    bi.usage = usage;
    bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (f.vkCreateBuffer(Device(), &bi, nullptr, &slot.buffer) != VK_SUCCESS)
        return false;
    ++m_Created.buffers;
    ++m_Created.memoryAllocations;
    VkMemoryRequirements req;
    f.vkGetBufferMemoryRequirements(Device(), slot.buffer, &req);
    // Coherent memory makes CPU writes visible to the GPU without explicit flushes, and the
    // mapping made below lasts as long as the buffer does.
    const int type = m_Context->FindMemoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo ai = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    // The clamp only keeps the conversion to unsigned in range. With a type of -1 the check below
    // fails before the allocation is attempted.
    ai.memoryTypeIndex = (uint32_t)std::max(type, 0);
    void* mapped = nullptr;
    if (type < 0 || f.vkAllocateMemory(Device(), &ai, nullptr, &slot.memory) != VK_SUCCESS ||
        f.vkBindBufferMemory(Device(), slot.buffer, slot.memory, 0) != VK_SUCCESS ||
        f.vkMapMemory(Device(), slot.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS)
    {
        ErrorStringMsg("Vulkan: could not allocate a buffer of %llu bytes", (unsigned long long)size);
        if (slot.memory)
            f.vkFreeMemory(Device(), slot.memory, nullptr);
        f.vkDestroyBuffer(Device(), slot.buffer, nullptr);
        // Leaves an empty slot behind on failure, so a later ReleaseBufferSlotLater on it queues
        // nothing.
        slot = BufferVulkan::Slot();
        return false;
    }
    slot.contents = (uint8_t*)mapped;
    slot.length = size;
    slot.mappedOffset = slot.mappedSize = -1;
    slot.usage = usage;
    return true;
}

// Hands the buffer to the release queue under the current frame number and empties the caller's
// slot, which can be given a new buffer straight away while the GPU still reads the old one. An
// empty slot is accepted and only reset.
void GfxDeviceVulkan::ReleaseBufferSlotLater(BufferVulkan::Slot& slot)
{
    if (slot.buffer)
        m_Releases.push_back({m_FrameNumber.load(), nullptr, slot});
    slot = BufferVulkan::Slot();
}

// Creates the image from the size, format, mip, layer and sample fields the caller has filled in,
// then adds its memory, its sampling views and the barrier into the general layout. On a false
// return both handles are null, but the ImageVulkan object itself still belongs to the caller.
bool GfxDeviceVulkan::CreateImage(ImageVulkan& im, VkImageType type, VkImageUsageFlags usage, bool cube)
{
    const vk::Functions& f = Fn();
    VkImageCreateInfo ci = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ci.flags = cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
    // An sRGB texture can be read undecoded later (its colour space set to linear): its UNORM
    // twin views the same storage.
    const VkFormat raw = im.format == VK_FORMAT_R8G8B8A8_SRGB ? VK_FORMAT_R8G8B8A8_UNORM
                       : im.format == VK_FORMAT_B8G8R8A8_SRGB ? VK_FORMAT_B8G8R8A8_UNORM
                       : im.format == VK_FORMAT_R8_SRGB       ? VK_FORMAT_R8_UNORM
                                                               : VK_FORMAT_UNDEFINED;
    // A view in a different format is legal only if the image was created with this flag, and the
    // second view is made only for images that can be sampled.
    if (raw != VK_FORMAT_UNDEFINED && (usage & VK_IMAGE_USAGE_SAMPLED_BIT))
        ci.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    ci.imageType = type;
    ci.format = im.format;
    // Missing dimensions count as 1, so a 2D image may leave its depth at 0. Mips, layers and
    // samples are treated the same way.
    ci.extent = {(uint32_t)std::max(im.width, 1), (uint32_t)std::max(im.height, 1), (uint32_t)std::max(im.depth, 1)};
    ci.mipLevels = (uint32_t)std::max(im.mips, 1);
    ci.arrayLayers = (uint32_t)std::max(im.layers, 1);
    // The cast works because Vulkan's sample count bits equal the counts themselves: 4 samples is
    // VK_SAMPLE_COUNT_4_BIT, whose value is 4.
    ci.samples = (VkSampleCountFlagBits)std::max(im.samples, 1);
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = usage;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult r = f.vkCreateImage(Device(), &ci, nullptr, &im.image);
    if (r != VK_SUCCESS)
    {
        ErrorStringMsg("Vulkan: could not create a %dx%d image of format %d (%s)", im.width, im.height, (int)im.format, vk::ResultName(r));
        im.image = VK_NULL_HANDLE;
        return false;
    }
    ++m_Created.images;
    ++m_Created.memoryAllocations;
    VkMemoryRequirements req;
    f.vkGetImageMemoryRequirements(Device(), im.image, &req);
    // Device-local memory is preferred. If no such type fits the image, any type it allows is
    // taken before giving up.
    int memType = m_Context->FindMemoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (memType < 0)
        memType = m_Context->FindMemoryType(req.memoryTypeBits, 0);
    VkMemoryAllocateInfo ai = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = (uint32_t)std::max(memType, 0);
    if (memType < 0 || f.vkAllocateMemory(Device(), &ai, nullptr, &im.memory) != VK_SUCCESS ||
        f.vkBindImageMemory(Device(), im.image, im.memory, 0) != VK_SUCCESS)
    {
        ErrorStringMsg("Vulkan: out of memory for a %dx%d image", im.width, im.height);
        f.vkDestroyImage(Device(), im.image, nullptr);
        if (im.memory)
            f.vkFreeMemory(Device(), im.memory, nullptr);
        im.image = VK_NULL_HANDLE;
        im.memory = VK_NULL_HANDLE;
        return false;
    }
    // Kept on the image because later barriers and attachment views must name the same aspects,
    // stencil included.
    im.aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    if (IsDepthFormatVulkan(im.format))
        im.aspect = HasStencilVulkan(im.format) ? (VkImageAspectFlags)(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)
                                                : (VkImageAspectFlags)VK_IMAGE_ASPECT_DEPTH_BIT;
    VkImageViewCreateInfo vi = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = im.image;
    vi.viewType = cube ? VK_IMAGE_VIEW_TYPE_CUBE : type == VK_IMAGE_TYPE_3D ? VK_IMAGE_VIEW_TYPE_3D : VK_IMAGE_VIEW_TYPE_2D;
    vi.format = im.format;
    // With m_AlphaView set, shaders read 0 for red, green and blue and the stored red channel as
    // alpha. The flag is device state read during this call, so it must be set beforehand.
    if (m_AlphaView)
        vi.components = {VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_R};
    // Samplers read depth only.
    vi.subresourceRange = {im.aspect & ~(VkImageAspectFlags)VK_IMAGE_ASPECT_STENCIL_BIT, 0, ci.mipLevels, 0, ci.arrayLayers};
    // Images used only as attachments get no view here; theirs are made on demand by
    // AttachmentView.
    if (usage & VK_IMAGE_USAGE_SAMPLED_BIT)
    {
        f.vkCreateImageView(Device(), &vi, nullptr, &im.view);
        ++m_Created.imageViews;
        if (ci.flags & VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT)
        {
            // Only the format changes, so the undecoded view keeps the same mips, layers and
            // channel mapping as the normal one.
            vi.format = raw;
            f.vkCreateImageView(Device(), &vi, nullptr, &im.rawView);
            ++m_Created.imageViews;
        }
    }
    // Into the general layout, where it stays, before anything else touches it.
    VkImageMemoryBarrier b = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    // The undefined old layout discards whatever the memory held, so the image's contents are
    // undefined until an upload, a clear or a draw fills it.
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = im.image;
    b.subresourceRange = {im.aspect, 0, ci.mipLevels, 0, ci.arrayLayers};
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    // Recorded among the uploads, which run ahead of the frame's commands. An image created in the
    // middle of a pass is therefore already in the general layout when that pass executes.
    f.vkCmdPipelineBarrier(UploadCommandBuffer(), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                           nullptr, 1, &b);
    return true;
}

// Takes over the ImageVulkan object itself: ReleaseCompleted deletes it along with its Vulkan
// handles, so the caller must drop its pointer. Null is ignored.
void GfxDeviceVulkan::DestroyImageLater(ImageVulkan* image)
{
    if (image)
        m_Releases.push_back({m_FrameNumber.load(), image, BufferVulkan::Slot()});
}

// Returns a 2D view of one mip of one layer, cached on the image and destroyed with it. Unlike the
// sampling view it covers all aspects, so a depth-stencil attachment can write its stencil.
VkImageView GfxDeviceVulkan::AttachmentView(ImageVulkan& im, int mip, int layer)
{
    // Mip 2 of layer 3 gives key 131. Keys stay distinct while layer numbers are below 64, which
    // holds for the slices 0 to 5 that OpenPass asks for.
    const int key = mip * 64 + layer;
    auto it = im.attachmentViews.find(key);
    if (it != im.attachmentViews.end())
        return it->second;
    VkImageViewCreateInfo vi = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = im.image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = im.format;
    vi.subresourceRange = {im.aspect, (uint32_t)mip, 1, (uint32_t)layer, 1};
    VkImageView view = VK_NULL_HANDLE;
    Fn().vkCreateImageView(Device(), &vi, nullptr, &view);
    ++m_Created.imageViews;
    im.attachmentViews[key] = view;
    return view;
}

// Sizes the back buffer and makes it the current target. The two surface records are allocated
// once and only their images are replaced, so pointers to them stay valid across a resize. The old
// images go through the release queue, because frames in flight may still use them.
void GfxDeviceVulkan::CreateBackBuffer(int width, int height)
{
    m_BackBufferWidth = std::max(width, 1);
    m_BackBufferHeight = std::max(height, 1);
    if (!m_BackColor)
    {
        m_BackColor = static_cast<RenderSurfaceVulkan*>(AllocRenderSurface(true));
        m_BackDepth = static_cast<RenderSurfaceVulkan*>(AllocRenderSurface(false));
    }
    if (!m_OwnBackBuffer)
        return; // the shell's surfaces are the back buffer
    for (RenderSurfaceVulkan* s : {m_BackColor, m_BackDepth})
    {
        DestroyImageLater(s->image);
        s->image = nullptr;
        s->width = m_BackBufferWidth;
        s->height = m_BackBufferHeight;
        s->samples = 1;
        s->dim = kTexDim2D;
        s->backBuffer = true;
    }
    CreateRenderColorSurfacePlatform(m_BackColor, kRTFormatARGB32);
    CreateRenderDepthSurfacePlatform(m_BackDepth, kDepthFormat24);
    m_BackBufferColor = m_BackColor;
    m_BackBufferDepth = m_BackDepth;
    RenderTargetSetup back;
    back.color[0] = m_BackColor;
    back.depth = m_BackDepth;
    back.colorCount = 1;
    back.cubemapFace = -1;
    // Must come before m_Setup is replaced, because EndPass looks at the current targets to decide
    // on rebuilding mips.
    if (m_PassState == 1)
        EndPass(false);
    m_Setup = back;
    m_PassState = 0;
    m_Viewport = m_Scissor = RectInt{0, 0, m_BackBufferWidth, m_BackBufferHeight};
}

// Frees the surface records, and the images too when the device made them itself. Images supplied
// by the platform are only forgotten.
void GfxDeviceVulkan::DestroyBackBuffer()
{
    for (RenderSurfaceVulkan*& s : {std::ref(m_BackColor), std::ref(m_BackDepth)})
    {
        if (!s)
            continue;
        if (m_OwnBackBuffer)
        {
            DestroyImageLater(s->image);
            DestroyImageLater(s->resolve);
        }
        s->image = s->resolve = nullptr;
        GfxDevice::DeallocRenderSurface(s);
        s = nullptr;
    }
    m_BackBufferColor = m_BackBufferDepth = nullptr;
}

void GfxDeviceVulkan::SetBackBufferSize(int width, int height)
{
    if (width == m_BackBufferWidth && height == m_BackBufferHeight)
        return;
    CreateBackBuffer(width, height);
}

// Changes what the two records describe, not which records are used, so a render target setup that
// already points at them stays valid.
void GfxDeviceVulkan::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    // The platform's surfaces replace the device's own records' contents.
    if (color && m_BackColor && color != m_BackColor)
        CopyRenderSurfaceDesc(m_BackColor, color);
    if (depth && m_BackDepth && depth != m_BackDepth)
        CopyRenderSurfaceDesc(m_BackDepth, depth);
    if (m_BackColor)
        m_BackColor->backBuffer = true;
    if (m_BackDepth)
        m_BackDepth->backBuffer = true;
}

// =============================================================================================
// [frame]

void GfxDeviceVulkan::BeginFrameRendering()
{
    // Opens a new frame number, limits how far the CPU runs ahead, then points the device at the
    // back buffer. The number moves first, so that resources released from here on are stamped
    // with the new frame.
    m_FrameNumber.fetch_add(1);
    // As a layer's pool of drawables paces a phone's frames: a frame starts only when fewer than
    // kMaxFramesInFlight are between their start and the GPU's end of them, so the CPU waits for
    // the oldest instead of queuing work (and replacing every buffer still in use) without bound.
    PollCompletedFrames(false, kMaxFramesInFlight - 1);
    CurrentCommandBuffer();
    RenderTargetSetup back;
    back.color[0] = m_BackColor;
    back.depth = m_BackDepth;
    back.colorCount = 1;
    back.cubemapFace = -1;
    // OpenPass treats only a load action of 2 as don't-care, so this setup keeps the previous
    // picture unless the first pass opens with a clear.
    back.colorLoadAction[0] = back.depthLoadAction = 1;
    if (m_PassState == 1)
        EndPass(false);
    m_Setup = back;
    m_PassState = 0;
    m_Viewport = m_Scissor = RectInt{0, 0, m_BackColor->width, m_BackColor->height};
    RingNextFrame();
}

// Does its frame check once per frame number, so repeated calls within a frame change little. The
// number is read again after BeginFrameRendering because that call advances it; keeping the old
// value would make the next BeginFrame take the same frame for a new one.
void GfxDeviceVulkan::BeginFrame()
{
    const uint32_t frame = m_FrameNumber.load();
    if (frame != m_LastBeginFrame)
    {
        // Without a platform layer the device starts its frames itself.
        if (m_LastBeginFrame != 0 && !m_CommandBuffer)
            BeginFrameRendering();
        m_LastBeginFrame = m_FrameNumber.load();
    }
    m_InsideFrame = true;
    CurrentCommandBuffer();
}

void GfxDeviceVulkan::EndFrame() { m_InsideFrame = false; }

// Closes the frame: ends the pass, reports the statistics, submits, and at once starts the next
// frame. When the platform runs the frames, it stops after the statistics and leaves the
// submission to the platform.
void GfxDeviceVulkan::PresentFrame()
{
    if (m_PassState == 1)
        EndPass(true);
    FillFrameStats(m_LastStats);
    if (m_PresentCallback)
        m_PresentCallback(m_LastStats, m_PresentUser);
    if (m_PlatformFrames)
    {
        // The platform copies the picture to its display and submits after the player loop.
        InvalidateState();
        return;
    }
    EndFrameRendering();
    // Bindings do not carry over to a new command buffer, so the cached state is forgotten once
    // the old buffer has been submitted.
    InvalidateState();
    BeginFrameRendering();
}

// Submits without waiting, and records how many submissions were outstanding at most.
void GfxDeviceVulkan::EndFrameRendering()
{
    Submit(false);
    m_PeakFramesInFlight = std::max(m_PeakFramesInFlight, (int)m_InFlight.size());
}

// Blocks until the GPU has finished everything recorded so far. Afterwards no command buffer is
// open, and the next draw or clear begins both a buffer and a pass.
void GfxDeviceVulkan::FinishRendering()
{
    if (m_PassState == 1)
        EndPass(false);
    m_PassState = 0;
    Submit(true);
    InvalidateState();
}

// =============================================================================================
// [passes] Opened lazily on the current targets: a clear right after a target change becomes
// the pass's load action, a clear inside a pass clears the attachments in place.

RenderSurfaceBase* GfxDeviceVulkan::GetActiveRenderColorSurface(int index) const
{
    // An index outside the target array gives null instead of reading past it.
    return index >= 0 && index < kMaxSupportedRenderTargets ? m_Setup.color[index] : nullptr;
}

// Ends the pass on the old targets and stores the new ones without opening a pass, so a clear that
// follows can still become the load action. Setting the same targets again is ignored unless
// kFlagForceSetRT is given. The viewport and scissor return to the full target each time it
// changes.
void GfxDeviceVulkan::SetRenderTargets(const RenderTargetSetup& setup)
{
    const bool same = memcmp(setup.color, m_Setup.color, sizeof(setup.color)) == 0 && setup.depth == m_Setup.depth &&
                      setup.colorCount == m_Setup.colorCount && setup.mipLevel == m_Setup.mipLevel &&
                      setup.cubemapFace == m_Setup.cubemapFace && setup.reserved == m_Setup.reserved;
    // Load actions are not compared, so a setup that differs only in those is dropped along with
    // its new actions, and the open pass carries on.
    if (same && !(setup.flags & kFlagForceSetRT))
        return;
    m_Stats.counters.renderTargetChanges += 1;
    InvalidateState();
    if (m_PassState == 1)
        EndPass(false);
    m_Setup = setup;
    // A setup that names a colour surface but gives a count of 0 is taken to mean one target.
    if (m_Setup.colorCount == 0 && m_Setup.color[0])
        m_Setup.colorCount = 1;
    m_PassState = 0;
    const RenderSurfaceBase* c = m_Setup.color[0] ? m_Setup.color[0] : m_Setup.depth;
    // The size of the chosen mip, never below 1: a 1024 wide surface at mip 3 is 128 wide, and a 4
    // wide one at mip 5 would shift to 0 and becomes 1. A depth-only setup takes its size from the
    // depth surface.
    const int w = c ? std::max(c->width >> std::max(m_Setup.mipLevel, 0), 1) : 0;
    const int h = c ? std::max(c->height >> std::max(m_Setup.mipLevel, 0), 1) : 0;
    m_Viewport = m_Scissor = RectInt{0, 0, w, h};
    m_ScissorEnabled = false;
}

namespace
{
    // A negative face means no cube face and selects layer 0; faces above 5 are held at the last
    // one.
    int SliceOf(int face) { return face < 0 ? 0 : std::min(face, 5); }

    bool SameAttachments(const RenderTargetSetup& a, const RenderTargetSetup& b)
    {
        // Load actions and flags are left out on purpose of this comparison: reopening a pass on
        // the same attachments must count as a resumption whatever actions the setup asks for.
        return memcmp(a.color, b.color, sizeof(a.color)) == 0 && a.depth == b.depth && a.colorCount == b.colorCount &&
               a.mipLevel == b.mipLevel && a.cubemapFace == b.cubemapFace;
    }
}

// Begins rendering on m_Setup. Each aspect named in clearFlags is cleared by its load operation,
// and the others are loaded or left undefined. Targets without storage are skipped, and the first
// usable one sets the render area. It is called only while no pass is open, since rendering cannot
// nest.
void GfxDeviceVulkan::OpenPass(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    const vk::Functions& f = Fn();
    VkCommandBuffer cb = CurrentCommandBuffer();
    const int slice = SliceOf(m_Setup.cubemapFace);
    const int mip = std::max(m_Setup.mipLevel, 0);
    VkRenderingAttachmentInfo colors[kMaxSupportedRenderTargets] = {};
    int colorCount = 0;
    // Internal work ends a pass early and reopens it: a don't-care load there would lose what the
    // pass drew before, so a reopened pass loads; every part stores, since only the last one
    // could skip it and which is last is not known when a part begins.
    const bool resumed = m_OpenedFrame == m_FrameNumber.load() && SameAttachments(m_OpenedSetup, m_Setup);
    int width = 0, height = 0;
    for (int i = 0; i < m_Setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
    {
        RenderSurfaceVulkan* s = static_cast<RenderSurfaceVulkan*>(m_Setup.color[i]);
        // The entry is counted even when its surface is skipped below. Its null view then keeps
        // the later targets at their own indices, so shader output 2 still reaches target 2.
        VkRenderingAttachmentInfo& a = colors[colorCount++];
        a.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
        if (!s || !s->image || (s->flags & kSurfaceNoStorage))
            continue;
        a.imageView = AttachmentView(*s->image, mip, slice);
        a.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
        const bool dontCare = !resumed && (m_Setup.colorLoadAction[i] == 2 || s->loadAction == 2);
        a.loadOp = (clearFlags & kGfxClearColor) ? VK_ATTACHMENT_LOAD_OP_CLEAR : dontCare ? VK_ATTACHMENT_LOAD_OP_DONT_CARE : VK_ATTACHMENT_LOAD_OP_LOAD;
        a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        if (s->samples > 1 && s->resolve)
        {
            // Multisampled targets are averaged into the resolve image when the pass ends, so each
            // part of a split pass refreshes that image.
            a.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
            a.resolveImageView = AttachmentView(*s->resolve, mip, slice);
            a.resolveImageLayout = VK_IMAGE_LAYOUT_GENERAL;
        }
        if (color)
            memcpy(a.clearValue.color.float32, color, 16);
        // The surface's own load action applies once. After this pass its contents matter, and
        // later passes load them.
        s->loadAction = 0;
        if (!width)
        {
            width = std::max(s->image->width >> mip, 1);
            height = std::max(s->image->height >> mip, 1);
        }
    }
    VkRenderingAttachmentInfo depthInfo = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    RenderSurfaceVulkan* d = static_cast<RenderSurfaceVulkan*>(m_Setup.depth);
    const bool hasDepth = d && d->image && !(d->flags & kSurfaceNoStorage);
    const bool hasStencil = hasDepth && HasStencilVulkan(d->image->format);
    if (hasDepth)
    {
        depthInfo.imageView = AttachmentView(*d->image, 0, slice);
        depthInfo.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
        const bool dontCare = !resumed && (m_Setup.depthLoadAction == 2 || d->loadAction == 2);
        depthInfo.loadOp = (clearFlags & kGfxClearDepth) ? VK_ATTACHMENT_LOAD_OP_CLEAR : dontCare ? VK_ATTACHMENT_LOAD_OP_DONT_CARE : VK_ATTACHMENT_LOAD_OP_LOAD;
        depthInfo.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        depthInfo.clearValue.depthStencil = {depth, (uint32_t)stencil};
        d->loadAction = 0;
        if (!width)
        {
            width = d->image->width;
            height = d->image->height;
        }
    }
    // Stencil shares the depth image and its view, and differs only in the load operation. It
    // clears when asked to; if only depth is cleared it loads, so a depth-only clear keeps the
    // stencil values; otherwise it follows depth.
    VkRenderingAttachmentInfo stencilInfo = depthInfo;
    if (hasStencil)
        stencilInfo.loadOp = (clearFlags & kGfxClearStencil) ? VK_ATTACHMENT_LOAD_OP_CLEAR
                           : (clearFlags & kGfxClearDepth) && depthInfo.loadOp != VK_ATTACHMENT_LOAD_OP_CLEAR ? depthInfo.loadOp
                           : depthInfo.loadOp == VK_ATTACHMENT_LOAD_OP_CLEAR ? VK_ATTACHMENT_LOAD_OP_LOAD : depthInfo.loadOp;
    // m_PassState is left as it was, so EndPass will not end rendering that never began.
    if (width == 0)
        return; // nothing to render into
    // Placed ahead of vkCmdBeginRendering, because a general barrier like this one is not allowed
    // inside a rendering scope.
    MemoryBarrier(cb);
    VkRenderingInfo ri = {VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{0, 0}, {(uint32_t)width, (uint32_t)height}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = (uint32_t)colorCount;
    ri.pColorAttachments = colors;
    ri.pDepthAttachment = hasDepth ? &depthInfo : nullptr;
    ri.pStencilAttachment = hasStencil ? &stencilInfo : nullptr;
    f.vkCmdBeginRendering(cb, &ri);
    // Remembered so that the next OpenPass can tell a resumed pass from a new one.
    m_OpenedSetup = m_Setup;
    m_OpenedFrame = m_FrameNumber.load();
    m_LastColorLoadOp = colorCount ? colors[0].loadOp : VK_ATTACHMENT_LOAD_OP_MAX_ENUM;
    m_LastColorStoreOp = colorCount ? colors[0].storeOp : VK_ATTACHMENT_STORE_OP_MAX_ENUM;
    m_PassState = 1;
    m_PassCount += 1;
    m_LastPipeline = VK_NULL_HANDLE;
    // Bindings made before this pass are treated as unknown, so the pipeline, streams and textures
    // count as unset from here on. The viewport and scissor are recorded immediately below.
    m_RasterDirty = m_DepthStencilDirty = m_TexturesDirty = true;
    for (int i = 0; i < 4; ++i)
        m_BoundStreams[i] = VK_NULL_HANDLE;
    ApplyViewportAndScissor();
}

void GfxDeviceVulkan::EnsurePass()
{
    // Opens the pass with no clear flags, so the colour, depth and stencil values handed over are
    // not used.
    if (m_PassState != 1)
    {
        const float black[4] = {0, 0, 0, 0};
        OpenPass(0, black, 1.0f, 0);
    }
}

// Ends rendering if it is open, rebuilds the target's mips if it asks for that, and adds the
// barrier that lets later work read the result. The next draw or clear reopens a pass on m_Setup,
// which is the back buffer if returnToBackBuffer was set.
void GfxDeviceVulkan::EndPass(bool returnToBackBuffer)
{
    VkCommandBuffer cb = CurrentCommandBuffer();
    if (m_PassState == 1)
        Fn().vkCmdEndRendering(cb);
    // Render textures that rebuild their mip chain after rendering.
    RenderSurfaceVulkan* c = static_cast<RenderSurfaceVulkan*>(m_Setup.color[0]);
    // Runs after rendering has ended, because blits are not allowed inside a pass, and before
    // m_PassState changes, because the test needs to know that a pass was open. The resolved image
    // is preferred, as a multisampled one cannot be a blit source.
    if (m_PassState == 1 && c && c->image && (c->flags & kSurfaceHasMipMaps) && (c->flags & kSurfaceRegenerateMips))
        GenerateMips(c->resolve ? *c->resolve : *c->image, cb);
    MemoryBarrier(cb);
    // The state is 1 while rendering is open and 2 after it ended here; callers that change
    // targets set it to 0.
    m_PassState = 2;
    if (returnToBackBuffer)
    {
        RenderTargetSetup back;
        back.color[0] = m_BackColor;
        back.depth = m_BackDepth;
        back.colorCount = 1;
        back.cubemapFace = -1;
        m_Setup = back;
        m_Viewport = m_Scissor = RectInt{0, 0, m_BackColor->width, m_BackColor->height};
    }
}

// Fills each mip from the one above it with a linear blit, layer by layer. A 256x64 image gives
// 128x32 at level 1, 2x1 at level 7 and 1x1 at level 8, since each side stops at 1.
void GfxDeviceVulkan::GenerateMips(ImageVulkan& im, VkCommandBuffer cb)
{
    MemoryBarrier(cb);
    for (int layer = 0; layer < im.layers; ++layer)
        for (int m = 1; m < im.mips; ++m)
        {
            VkImageBlit blit = {};
            blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, (uint32_t)(m - 1), (uint32_t)layer, 1};
            blit.srcOffsets[1] = {std::max(im.width >> (m - 1), 1), std::max(im.height >> (m - 1), 1), 1};
            blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, (uint32_t)m, (uint32_t)layer, 1};
            blit.dstOffsets[1] = {std::max(im.width >> m, 1), std::max(im.height >> m, 1), 1};
            Fn().vkCmdBlitImage(cb, im.image, VK_IMAGE_LAYOUT_GENERAL, im.image, VK_IMAGE_LAYOUT_GENERAL, 1, &blit, VK_FILTER_LINEAR);
            // Each level is the source of the next blit, so its write must be visible before that
            // blit reads it.
            MemoryBarrier(cb);
        }
}

// Uses the cheapest form that fits: with no pass open and the whole target covered, the clear
// becomes the load operation; otherwise a pass is opened if needed and the attachments are cleared
// in place. An enabled scissor limits the clear.
void GfxDeviceVulkan::Clear(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    const RenderSurfaceBase* c = m_Setup.color[0] ? m_Setup.color[0] : m_Setup.depth;
    const int w = c ? std::max(c->width >> std::max(m_Setup.mipLevel, 0), 1) : 0;
    const int h = c ? std::max(c->height >> std::max(m_Setup.mipLevel, 0), 1) : 0;
    // A load operation clears the full render area, so a scissor smaller than the target rules it
    // out. A scissor that matches the target exactly does not.
    const bool partial = m_ScissorEnabled && !(m_Scissor == RectInt{0, 0, w, h});
    if (m_PassState != 1 && !partial)
    {
        // The clear becomes the load action of the pass.
        OpenPass(clearFlags, color, depth, stencil);
        return;
    }
    EnsurePass();
    VkClearAttachment attachments[kMaxSupportedRenderTargets + 1];
    uint32_t n = 0;
    if (clearFlags & kGfxClearColor)
        for (int i = 0; i < m_Setup.colorCount; ++i)
        {
            VkClearAttachment& a = attachments[n++];
            a.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
            a.colorAttachment = (uint32_t)i;
            memcpy(a.clearValue.color.float32, color, 16);
        }
    RenderSurfaceVulkan* d = static_cast<RenderSurfaceVulkan*>(m_Setup.depth);
    if (d && d->image && !(d->flags & kSurfaceNoStorage) && (clearFlags & (kGfxClearDepth | kGfxClearStencil)))
    {
        VkClearAttachment& a = attachments[n++];
        // The stencil bit is added only if the format has stencil. A stencil-only clear on a
        // depth-only format leaves the mask empty, and the entry is taken back below.
        a.aspectMask = ((clearFlags & kGfxClearDepth) ? VK_IMAGE_ASPECT_DEPTH_BIT : 0) |
                       ((clearFlags & kGfxClearStencil) && HasStencilVulkan(d->image->format) ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
        a.clearValue.depthStencil = {depth, (uint32_t)stencil};
        if (a.aspectMask == 0)
            --n;
    }
    if (n == 0)
        return;
    RectInt r = m_ScissorEnabled ? m_Scissor : RectInt{0, 0, w, h};
    r.x = std::clamp(r.x, 0, w);
    r.y = std::clamp(r.y, 0, h);
    r.width = std::clamp(r.width, 0, w - r.x);
    r.height = std::clamp(r.height, 0, h - r.y);
    // Vulkan requires clear rectangles to have a nonzero size.
    if (r.width == 0 || r.height == 0)
        return;
    VkClearRect rect = {{{r.x, r.y}, {(uint32_t)r.width, (uint32_t)r.height}}, 0, 1};
    Fn().vkCmdClearAttachments(CurrentCommandBuffer(), n, attachments, 1, &rect);
}

// Records the stored viewport and scissor into the open pass. Outside a pass it does nothing, and
// OpenPass calls it again, so the setters work at any time.
void GfxDeviceVulkan::ApplyViewportAndScissor()
{
    if (m_PassState != 1)
        return;
    VkCommandBuffer cb = CurrentCommandBuffer();
    // Vulkan requires a viewport width above zero, so an empty rectangle is raised to 1 in each
    // direction.
    VkViewport v = {(float)m_Viewport.x, (float)m_Viewport.y, (float)std::max(m_Viewport.width, 1), (float)std::max(m_Viewport.height, 1), 0.0f, 1.0f};
    Fn().vkCmdSetViewport(cb, 0, 1, &v);
    const RenderSurfaceBase* c = m_Setup.color[0] ? m_Setup.color[0] : m_Setup.depth;
    const int w = c ? std::max(c->width >> std::max(m_Setup.mipLevel, 0), 1) : 1;
    const int h = c ? std::max(c->height >> std::max(m_Setup.mipLevel, 0), 1) : 1;
    RectInt s = m_ScissorEnabled ? m_Scissor : RectInt{0, 0, w, h};
    // Clamps the edges instead of the size, which gives the true overlap with the target. On a 100
    // wide target, x -10 with width 50 becomes 0 to 40. A rectangle that starts at 150 becomes 100
    // to 100, which is empty, so nothing is drawn.
    const int x0 = std::clamp(s.x, 0, w), y0 = std::clamp(s.y, 0, h);
    const int x1 = std::clamp(s.x + s.width, x0, w), y1 = std::clamp(s.y + s.height, y0, h);
    VkRect2D rect = {{x0, y0}, {(uint32_t)(x1 - x0), (uint32_t)(y1 - y0)}};
    Fn().vkCmdSetScissor(cb, 0, 1, &rect);
}

void GfxDeviceVulkan::SetViewport(const RectInt& rect)
{
    m_Viewport = rect;
    ApplyViewportAndScissor();
}

// Setting a rectangle also turns the scissor on; it stays on until DisableScissor or a change of
// render targets.
void GfxDeviceVulkan::SetScissorRect(const RectInt& rect)
{
    m_Scissor = rect;
    m_ScissorEnabled = true;
    ApplyViewportAndScissor();
}

void GfxDeviceVulkan::DisableScissor()
{
    const RenderSurfaceBase* c = m_Setup.color[0] ? m_Setup.color[0] : m_Setup.depth;
    m_Scissor = RectInt{0, 0, c ? c->width : 0, c ? c->height : 0};
    m_ScissorEnabled = false;
    ApplyViewportAndScissor();
}

// =============================================================================================
// [state]

void GfxDeviceVulkan::InvalidateState()
{
    // Runs the base class's part first, then clears what is cached only here.
    GfxDevice::InvalidateState();
    m_RasterDirty = m_DepthStencilDirty = m_TexturesDirty = true;
    for (int i = 0; i < 4; ++i)
    {
        m_BoundStreams[i] = VK_NULL_HANDLE;
        m_BoundOffsets[i] = 0;
    }
    m_LastPipeline = VK_NULL_HANDLE;
}

// Rebuilds the device projection from the unflipped m_Projection, so switching back and forth
// never flips an already flipped matrix. The base call comes first because SetProjectionMatrix
// reads m_InvertProjection. Raster state is marked dirty because mirroring y reverses the winding
// of triangles on screen.
void GfxDeviceVulkan::SetInvertProjectionMatrix(bool flag)
{
    if (flag == m_InvertProjection)
        return;
    GfxDevice::SetInvertProjectionMatrix(flag);
    SetProjectionMatrix(m_Projection);
    m_RasterDirty = m_DepthStencilDirty = true;
}

void GfxDeviceVulkan::SetRasterState(const DeviceRasterState* state)
{
    // States are compared by address, so a state object must not be edited in place while it is
    // set: the change would go unnoticed.
    if (state != m_Raster)
        m_RasterDirty = true;
    m_Raster = state;
}

void GfxDeviceVulkan::SetDepthState(const DeviceDepthState* state)
{
    if (state != m_Depth)
        m_DepthStencilDirty = true;
    m_Depth = state;
}

void GfxDeviceVulkan::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    // The reference value is compared as well, since the same state object can be set with a
    // different reference.
    if (state != m_Stencil || stencilRef != m_StencilRef)
        m_DepthStencilDirty = true;
    m_Stencil = state;
    m_StencilRef = stencilRef;
}

void GfxDeviceVulkan::SetUserBackfaceMode(bool enable)
{
    if (enable != m_UserBackface)
        m_RasterDirty = true;
    m_UserBackface = enable;
}

void GfxDeviceVulkan::SetForceCullMode(int cullMode)
{
    if (cullMode != m_ForcedCullMode)
        m_RasterDirty = true;
    m_ForcedCullMode = cullMode;
}

void GfxDeviceVulkan::SetWireframe(bool enable)
{
    // Wireframe needs the device's non-solid fill; without it draws stay solid.
    m_Wireframe = enable;
}

void GfxDeviceVulkan::SetNegativeScaleWinding(bool flag)
{
    if (flag != m_NegativeScale)
        m_RasterDirty = true;
    m_NegativeScale = flag;
}

void GfxDeviceVulkan::SetGlobalDepthBias(float bias, float slopeBias)
{
    GfxDevice::SetGlobalDepthBias(bias, slopeBias);
    m_RasterDirty = true;
}

// =============================================================================================
// [transforms]

void GfxDeviceVulkan::SetWorldMatrix(const Matrix4x4f& m)
{
    // The view-projection product does not depend on the world matrix, so storing it and marking
    // its dirty bit is enough.
    m_World = m;
    m_MatrixDirty |= 1;
}

// Also resets the world matrix to identity, so the view has to be set before the object's world
// matrix, not after it. Both dirty bits are raised because both matrices changed.
void GfxDeviceVulkan::SetViewMatrix(const Matrix4x4f& m)
{
    m_BuiltinParams.matrices[kShaderMatView] = m;
    // The product is kept current here and in SetProjectionMatrix, so the view and projection can
    // be set in either order.
    MultiplyMatrix4x4(m_BuiltinParams.matrices[kShaderMatProj], m, m_BuiltinParams.matrices[kShaderMatViewProj]);
    m_World.SetIdentity();
    m_MatrixDirty |= 3;
}

void GfxDeviceVulkan::SetProjectionMatrix(const Matrix4x4f& m)
{
    // Stores the engine's matrix unchanged; the conversion and the flip below work on a copy.
    // SetInvertProjectionMatrix passes this stored matrix back in to derive the device version
    // again.
    m_Projection = m;
    Matrix4x4f device = m;
    CalculateDeviceProjectionMatrix(device, GetGraphicsCaps().usesOpenGLConventions, false);
    if (m_InvertProjection)
    {
        device[5] = -device[5];
        device[13] = -device[13];
    }
    m_BuiltinParams.matrices[kShaderMatProj] = device;
    MultiplyMatrix4x4(device, m_BuiltinParams.matrices[kShaderMatView], m_BuiltinParams.matrices[kShaderMatViewProj]);
}

Matrix4x4f GfxDeviceVulkan::GetWorldViewMatrix() const
{
    // Computed on each call as view times world. Right after SetViewMatrix the world is identity,
    // so the result equals the view matrix.
    Matrix4x4f r;
    MultiplyMatrix4x4(m_BuiltinParams.matrices[kShaderMatView], m_World, r);
    return r;
}
