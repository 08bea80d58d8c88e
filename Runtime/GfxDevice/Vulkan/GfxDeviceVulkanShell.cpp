// What the shell builds its display surfaces from and how a frame reaches the screen: shell
// surface records, the copy of an off-screen picture onto the display's image, the window's
// swap chain and the statistics handed over at present.
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkan.h"

#include "Platform/Vulkan/VulkanWindow.h"
#include "Runtime/Core/Log/LogReport.h"

#include <algorithm>

// =============================================================================================
// [shell surfaces]

RenderSurfaceBase* GfxDeviceVulkan::CreateShellColorSurface(int width, int height, int samples, bool srgb)
{
    // An empty size is refused before a record is allocated, so a caller sees null and has nothing
    // to release.
    if (width <= 0 || height <= 0)
        return nullptr;
    RenderSurfaceBase* s = AllocRenderSurface(true);
    s->width = width;
    s->height = height;
    // Zero or a negative sample count becomes 1, so 0 and 1 both give a plain single-sampled
    // surface, while 4 stays 4.
    s->samples = std::max(samples, 1);
    s->dim = kTexDim2D;
    s->flags = srgb ? kSurfaceSRGB : 0;
    s->backBuffer = true;
    if (!CreateRenderColorSurfacePlatform(s, kRTFormatARGB32))
    {
        // The record was allocated before its image, so a failed image creation has to give the
        // record back here or it would leak.
        DeallocRenderSurface(s);
        return nullptr;
    }
    return s;
}

// Takes the same path as the colour version, but allocates a depth record and has no sRGB choice.
// A surface from either one is released through DestroyShellSurface.
RenderSurfaceBase* GfxDeviceVulkan::CreateShellDepthSurface(int width, int height, int samples)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    RenderSurfaceBase* s = AllocRenderSurface(false);
    s->width = width;
    s->height = height;
    s->samples = std::max(samples, 1);
    s->dim = kTexDim2D;
    s->backBuffer = true;
    if (!CreateRenderDepthSurfacePlatform(s, kDepthFormat24))
    {
        DeallocRenderSurface(s);
        return nullptr;
    }
    return s;
}

// Null is accepted. The order matters: the back-buffer records let go of the images first, then
// the images are destroyed, and the record that held them goes last. The match is skipped while
// m_OwnBackBuffer is set, and the null tests keep two empty records from counting as sharing an
// image.
void GfxDeviceVulkan::DestroyShellSurface(RenderSurfaceBase* surface)
{
    if (!surface)
        return;
    RenderSurfaceVulkan* s = static_cast<RenderSurfaceVulkan*>(surface);
    // The back-buffer records carry copies of the shell's images: they forget them first.
    for (RenderSurfaceVulkan* back : {m_BackColor, m_BackDepth})
        if (back && !m_OwnBackBuffer && ((s->image && back->image == s->image) || (s->resolve && back->resolve == s->resolve)))
        {
            // An open pass may still be drawing into these images, so it is closed while they
            // exist.
            if (m_PassState == 1)
                EndPass(false);
            m_PassState = 0;
            back->image = back->resolve = nullptr;
        }
    DestroyRenderSurfacePlatform(surface);
    DeallocRenderSurface(surface);
}

// Points the device's back buffer at shell surfaces. With both arguments null, the device's own
// images are not released here and m_OwnBackBuffer keeps its value.
void GfxDeviceVulkan::SetShellBackBuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (m_OwnBackBuffer && (color || depth))
    {
        // The device's own back-buffer images are not needed any more.
        for (RenderSurfaceVulkan* s : {m_BackColor, m_BackDepth})
        {
            DestroyImageLater(s->image);
            DestroyImageLater(s->resolve);
            s->image = s->resolve = nullptr;
        }
        m_OwnBackBuffer = false;
    }
    // Worked out before the switch, because it decides both whether the open pass must end and
    // whether the viewport has to follow the new size. A pass on another target is left running.
    const bool targetsBack = m_Setup.color[0] == m_BackColor;
    if (m_PassState == 1 && targetsBack)
        EndPass(false);
    SetBackBufferColorDepthSurface(color, depth);
    if (targetsBack)
    {
        m_PassState = 0;
        // Read after the switch, so the rectangles cover the new back buffer: a 1280 by 720
        // surface gives 0, 0, 1280, 720 for both.
        m_Viewport = m_Scissor = RectInt{0, 0, m_BackColor->width, m_BackColor->height};
    }
}

// Stretches the whole first mip level of one colour image over the whole of another. Vulkan
// forbids a blit inside a render pass, so an open one is ended first. The barriers on either side
// order the blit against the work recorded before and after it.
void GfxDeviceVulkan::BlitImage(ImageVulkan& from, ImageVulkan& to, bool flip)
{
    if (m_PassState == 1)
        EndPass(false);
    m_PassState = 0;
    VkCommandBuffer cb = CurrentCommandBuffer();
    MemoryBarrier(cb);
    VkImageBlit blit = {};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[1] = {from.width, from.height, 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    // Swapping the two y offsets mirrors the picture. With a target height of 720 the destination
    // runs from 720 down to 0, so source row 0 lands on row 719.
    blit.dstOffsets[0] = {0, flip ? to.height : 0, 0};
    blit.dstOffsets[1] = {to.width, flip ? 0 : to.height, 1};
    // Equal sizes map texel to texel, so nearest filtering keeps the values exact; linear is used
    // only when scaling.
    const VkFilter filter = from.width == to.width && from.height == to.height ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
    // An image that is not owned, such as the window's, must already be in the transfer
    // destination layout when it gets here; owned images are used in the general layout.
    Fn().vkCmdBlitImage(cb, from.image, VK_IMAGE_LAYOUT_GENERAL, to.image, to.owned ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                        1, &blit, filter);
    MemoryBarrier(cb);
}

void GfxDeviceVulkan::CopySurface(RenderSurfaceBase* src, RenderSurfaceBase* dst)
{
    RenderSurfaceVulkan* s = static_cast<RenderSurfaceVulkan*>(src);
    RenderSurfaceVulkan* d = static_cast<RenderSurfaceVulkan*>(dst);
    if (!s || !d || !s->image || !d->image || !s->colorSurface || !d->colorSurface)
        return;
    // Vulkan blits only between single-sampled images. A multisampled source is covered by reading
    // its resolve image below, but a multisampled target has no such way out.
    if (d->samples > 1)
    {
        ErrorString("Vulkan: a picture cannot be copied into a multisampled surface");
        return;
    }
    BlitImage(s->resolve ? *s->resolve : *s->image, *d->image, false);
    InvalidateState();
}

// Reads a colour surface into tightly packed rows of four bytes per pixel, top row first. The
// outputs are written only on success.
bool GfxDeviceVulkan::ReadSurfaceRGBA(RenderSurfaceBase* surface, std::vector<uint8_t>& rgba, int& width, int& height)
{
    RenderSurfaceVulkan* s = static_cast<RenderSurfaceVulkan*>(surface);
    if (!s || !s->image || !s->colorSurface || s->width <= 0 || s->height <= 0)
        return false;
    // The read takes the surface as the target for the moment.
    const RenderTargetSetup saved = m_Setup;
    RenderTargetSetup only;
    only.color[0] = surface;
    only.colorCount = 1;
    only.cubemapFace = -1;
    if (m_PassState == 1)
        EndPass(false);
    m_Setup = only;
    m_PassState = 0;
    const int w = s->width, h = s->height;
    // Widened before multiplying so that large surfaces do not overflow int; a width of 1920 gives
    // 7680 bytes a row.
    const size_t row = (size_t)w * 4;
    std::vector<uint8_t> bottomUp(row * (size_t)h);
    const bool ok = CaptureScreenshot(0, 0, w, h, bottomUp.data(), bottomUp.size());
    // Restored before the result is checked, so a failed read also leaves the caller's targets in
    // place.
    m_Setup = saved;
    m_PassState = 0;
    if (!ok)
        return false;
    width = w;
    height = h;
    rgba.resize(bottomUp.size());
    // The device keeps the bottom row first.
    for (int y = 0; y < h; ++y)
        std::copy(bottomUp.begin() + (long)((size_t)(h - 1 - y) * row), bottomUp.begin() + (long)((size_t)(h - y) * row),
                  rgba.begin() + (long)((size_t)y * row));
    return true;
}

// =============================================================================================
// [window]

bool GfxDeviceVulkan::InitOnWindow(vk::WindowSurface& window)
{
    // The window's extensions have to be in the description before Init, while Attach needs the
    // context that exists only after it. A drawable size of 0 by 0 is raised to 1 by 1.
    vk::ContextDesc desc;
    desc.instanceExtensions = window.GetInstanceExtensions();
    int w = 0, h = 0;
    window.GetDrawableSize(w, h);
    if (!Init(std::max(w, 1), std::max(h, 1), desc))
        return false;
    if (!window.Attach(*m_Context))
        return false;
    // Only the pointer is kept, so the window must outlive its use by the device.
    m_Window = &window;
    return true;
}

bool GfxDeviceVulkan::AcquireWindowImage()
{
    return m_Window && m_Window->Acquire();
}

// Puts a surface's picture on the window's current image and leaves that image ready to present.
// Without a window, a source image or an acquired window image it does nothing, and
// m_PresentPending stays as it was.
void GfxDeviceVulkan::CopySurfaceToWindow(RenderSurfaceBase* src)
{
    RenderSurfaceVulkan* s = static_cast<RenderSurfaceVulkan*>(src);
    if (!m_Window || !s || !s->image || !m_Window->HasImage())
        return;
    VkCommandBuffer cb = CurrentCommandBuffer();
    if (m_PassState == 1)
        EndPass(false);
    m_PassState = 0;
    VkImageMemoryBarrier b = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = m_Window->GetImage();
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // The undefined layout lets the old contents be dropped, which is fine because the blit covers
    // the whole image.
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    Fn().vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
    ImageVulkan target;
    target.image = m_Window->GetImage();
    target.format = m_Window->GetFormat();
    target.width = m_Window->GetImageWidth();
    target.height = m_Window->GetImageHeight();
    // Marks the image as not owned, which makes BlitImage use the layout set by the barrier above.
    target.owned = false;
    // The window shows the top row first; the device keeps the bottom row first.
    BlitImage(s->resolve ? *s->resolve : *s->image, target, true);
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    // Presentation requires this layout. No destination access is named because no later command
    // here reads the image.
    b.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = 0;
    Fn().vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
    m_PresentPending = true;
    InvalidateState();
}

// =============================================================================================
// [present]

void GfxDeviceVulkan::SetPresentCallback(ZavelPresentCallback callback, void* user)
{
    m_PresentCallback = callback;
    m_PresentUser = user;
}

void GfxDeviceVulkan::FillFrameStats(ZavelFrameStats& out) const
{
    // Resetting first leaves default values in the fields that are not assigned below.
    out = ZavelFrameStats();
    const GfxDeviceCounters& c = m_Stats.counters;
    out.deviceTotals[0] = c.total64;
    out.deviceTotals[1] = c.dynamicBatchingTicks;
    out.batches = c.batches;
    out.statistic64a = c.extra64a;
    out.drawCalls = c.drawCalls;
    out.primitives = c.primitives;
    out.vertices = c.vertices;
    out.statistic64b = c.extra64b;
    // The order fixes the meaning of each index: 0 to 3 are the dynamic batching counts, 4 to 7
    // the static ones, so counters[5] holds staticBatchedObjects.
    const int32_t following[8] = {c.dynamicBatchedDrawCalls, c.dynamicBatchedObjects, c.dynamicBatchedPrimitives, c.dynamicBatchedVertices,
                                  c.staticBatchedDrawCalls,  c.staticBatchedObjects,  c.staticBatchedPrimitives,  c.staticBatchedVertices};
    std::copy(following, following + 8, out.counters);
}
