/*
 * Tracks which render target the GL device draws to and delays the switch to a new one until
 * drawing or clearing needs it. SetPending records a target, and ResolvePendingSwitch later makes
 * it current, binds its framebuffer, sends the viewport and scissor, and acts on contents marked
 * as not needed. The load and store marks live on the surfaces themselves, so marking, switching
 * and clearing communicate through them. Framebuffers are cached by the textures and renderbuffers
 * they use and must leave the cache when one of those dies. That happens at once in
 * DestroySurface, or in ActivateContext for objects recorded by the Note methods, which make no GL
 * calls.
 */
#include "Runtime/GfxDevice/GLES/RenderTargetManagerGLES.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Core/Log/LogReport.h"

#include <algorithm>

namespace
{
// Null counts as having no storage, so callers can pass an absent attachment and have its clear
// skipped.
bool HasStorage(const RenderSurfaceBase* s)
{
    return s && !(s->flags & kSurfaceNoStorage);
}
}

RenderTargetManagerGLES::RenderTargetManagerGLES(GfxDeviceGLES& device)
    : m_Device(device), m_Api(device.m_Api)
{
    m_Current = m_Pending = BackBufferSetup();
}

// Built anew on each call from the device's surfaces, so a replaced back buffer surface is picked
// up the next time it is selected.
RenderTargetSetup RenderTargetManagerGLES::BackBufferSetup() const
{
    RenderTargetSetup setup;
    setup.color[0] = m_Device.m_BackBufferColor;
    setup.depth = m_Device.m_BackBufferDepth;
    setup.colorCount = 1;
    setup.cubemapFace = -1;
    return setup;
}

// Records the target without binding it through SwitchTo. Invalidate works on m_Current, so the
// old target's contents are dropped here, while m_Current still describes it.
GLuint RenderTargetManagerGLES::SetPending(const RenderTargetSetup& setup)
{
    // Contents of the target being left that were marked as not needed are not kept.
    uint32_t invalidColors = 0;
    bool invalidDepth = false;
    // An invalid m_Current may refer to a destroyed surface, so its pointers are followed only
    // while the flag is set.
    if (m_CurrentValid)
    {
        for (int i = 0; i < m_Current.colorCount; ++i)
            if (m_Current.color[i] && m_Current.color[i]->storeAction == 1)
            {
                // The mark works once: it is reset here so that a later use of the surface does
                // not drop contents again.
                m_Current.color[i]->storeAction = 0;
                invalidColors |= 1u << i;
            }
        if (m_Current.depth && m_Current.depth->storeAction == 1)
        {
            m_Current.depth->storeAction = 0;
            invalidDepth = true;
        }
        if (invalidColors || invalidDepth)
            Invalidate(invalidColors, invalidDepth);
    }
    m_Pending = setup;
    m_PendingValid = true;
    m_SwitchPending = true;
    // The size comes from the first colour surface, or from depth for a depth-only target.
    const RenderSurfaceBase* sized = setup.colorCount > 0 && setup.color[0] ? setup.color[0] : setup.depth;
    if (sized)
    {
        // Each mip level halves the size, never below 1: an 8x2 surface at level 2 gives 2x1,
        // since 2 >> 2 would be 0. A negative level counts as 0.
        const int mip = std::max(0, setup.mipLevel);
        const RectInt full{0, 0, std::max(1, sized->width >> mip), std::max(1, sized->height >> mip)};
        // Selecting a target replaces the requested viewport and scissor with its full area, so a
        // caller wanting a smaller area must set it after this call.
        m_RequestedViewport = m_RequestedScissor = full;
    }
    m_PendingFramebuffer = m_Device.GetFramebufferFor(m_Pending);
    return m_PendingFramebuffer;
}

// Slot 0 is the back buffer, 1 the pending target, and other values the current one. The setup is
// copied before SetPending overwrites m_Pending.
GLuint RenderTargetManagerGLES::SetPendingFromSlot(int which, bool notNeeded)
{
    RenderTargetSetup setup = which == 0 ? BackBufferSetup() : which == 1 ? m_Pending : m_Current;
    if (notNeeded)
    {
        for (uint8_t& action : setup.colorLoadAction)
            action = 2;
        setup.depthLoadAction = 2;
        // The mark on the surface is what ResolvePendingSwitch reads when the switch takes place.
        if (setup.colorCount > 0 && setup.color[0])
            setup.color[0]->loadAction = 2;
        if (setup.depth)
            setup.depth->loadAction = 2;
    }
    return SetPending(setup);
}

// Values of which other than 0 and 1 keep the current target and bind its framebuffer again.
// m_SwitchPending is left alone, so the caller decides whether the switch counts as finished.
void RenderTargetManagerGLES::SwitchTo(int which)
{
    if (which == 0)
    {
        m_Current = BackBufferSetup();
        m_CurrentFramebuffer = m_DefaultFramebuffer;
    }
    else if (which == 1)
    {
        m_Current = m_Pending;
        m_CurrentFramebuffer = m_PendingFramebuffer;
    }
    m_CurrentValid = true;
    m_Api.BindFramebuffer(0, m_CurrentFramebuffer);
    ApplyViewport();
    ApplyScissor();
}

void RenderTargetManagerGLES::ResolvePendingSwitch()
{
    if (!m_SwitchPending)
        return;
    // This comes first because the invalidate and clear below work on m_Current and the bound
    // framebuffer.
    SwitchTo(1);
    m_Device.GenerateQueuedMipmaps();
    // One bit per colour index: surfaces 0 and 2 marked as not needed give 1 | 4 = 5.
    uint32_t notNeededColors = 0;
    bool notNeededDepth = false;
    if (m_Current.depth)
    {
        notNeededDepth = m_Current.depth->loadAction == 2;
        // The load mark is consumed by this switch, so returning to the surface later keeps what
        // was drawn.
        m_Current.depth->loadAction = 0;
    }
    for (int i = 0; i < m_Current.colorCount; ++i)
    {
        RenderSurfaceBase* s = m_Current.color[i];
        if (!s)
            continue;
        if (s->loadAction == 2)
            notNeededColors |= 1u << i;
        s->loadAction = 0;
        // Queued after the GenerateQueuedMipmaps call above, so this target's mips wait for a
        // later call, when its new contents have been drawn.
        if ((s->flags & kSurfaceHasMipMaps) && (s->flags & kSurfaceRegenerateMips))
            m_Device.QueueMipmapGeneration(static_cast<RenderSurfaceGLES*>(s));
    }
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    if (caps.gles.isAdrenoCopy)
        Invalidate(notNeededColors, notNeededDepth);
    if (caps.gles.isPowerVROrMali && (notNeededColors || notNeededDepth))
    {
        // These GPUs load the old contents unless the pass starts with a clear.
        const float black[4] = {0, 0, 0, 1};
        uint32_t bits = 0;
        if (notNeededColors && HasStorage(m_Current.color[0]))
            bits |= kGfxClearColor;
        if (notNeededDepth && HasStorage(m_Current.depth))
            bits |= kGfxClearDepth | kGfxClearStencil;
        if (bits)
            m_Device.ClearBound(bits, black, 1.0f, 0);
    }
    m_SwitchPending = false;
}

void RenderTargetManagerGLES::BeginSwitch()
{
    m_SwitchPending = true;
    m_CurrentFramebuffer = m_Api.GetFramebufferBinding(0);
    // An empty applied rectangle differs from every non-empty request, so the next apply sends the
    // values to GL again instead of trusting the cache.
    m_AppliedViewport = m_AppliedScissor = RectInt{0, 0, 0, 0};
}

void RenderTargetManagerGLES::SetViewport(const RectInt& rect)
{
    // While a switch is pending only the request is stored; SwitchTo sends it together with the
    // new framebuffer.
    m_RequestedViewport = rect;
    if (!m_SwitchPending)
        ApplyViewport();
}

void RenderTargetManagerGLES::SetScissor(const RectInt& rect)
{
    m_RequestedScissor = rect;
    if (!m_SwitchPending)
        ApplyScissor();
}

void RenderTargetManagerGLES::ApplyViewport()
{
    if (m_RequestedViewport == m_AppliedViewport)
        return;
    // The unclamped request is stored, so repeating a rectangle with a negative size still matches
    // and is skipped. GL receives 0 instead, because it rejects negative sizes.
    m_AppliedViewport = m_RequestedViewport;
    const RectInt& r = m_AppliedViewport;
    m_Api.SetViewport(r.x, r.y, std::max(0, r.width), std::max(0, r.height));
}

void RenderTargetManagerGLES::ApplyScissor()
{
    if (m_RequestedScissor == m_AppliedScissor)
        return;
    m_AppliedScissor = m_RequestedScissor;
    const RectInt& r = m_AppliedScissor;
    m_Api.SetScissor(r.x, r.y, std::max(0, r.width), std::max(0, r.height));
}

void RenderTargetManagerGLES::Clear(uint32_t flags, const float color[4], float depth, int stencil)
{
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    if (caps.gles.isPowerVROrMali && m_SwitchPending && m_Pending.colorCount > 0 && m_Pending.color[0])
    {
        // A full-target clear covers the old contents: the switch need not clear them first.
        const RenderSurfaceBase* first = m_Pending.color[0];
        const int mip = std::max(0, m_Pending.mipLevel);
        if (m_RequestedViewport.x == 0 && m_RequestedViewport.y == 0 && m_RequestedViewport.width == std::max(1, first->width >> mip) &&
            m_RequestedViewport.height == std::max(1, first->height >> mip))
        {
            m_Pending.color[0]->loadAction = 0;
            if (m_Pending.depth)
                m_Pending.depth->loadAction = 0;
        }
    }
    // Must follow the mark changes above, because the switch reads loadAction to decide on its own
    // clear. It must also come before the tests below, which look at m_Current.
    ResolvePendingSwitch();
    // Only planes the target really has are cleared: asking for depth and stencil on a format
    // without stencil leaves just the depth bit. With no bits left the switch has still been made,
    // but no clear is issued.
    uint32_t bits = 0;
    if ((flags & kGfxClearColor) && m_Current.colorCount > 0 && HasStorage(m_Current.color[0]))
        bits |= kGfxClearColor;
    const RenderSurfaceGLES* d = static_cast<const RenderSurfaceGLES*>(m_Current.depth);
    if ((flags & kGfxClearDepth) && HasStorage(d))
        bits |= kGfxClearDepth;
    // HasStorage runs first and rejects null before d is read. The back buffer is taken to have
    // stencil without consulting the format table.
    if ((flags & kGfxClearStencil) && HasStorage(d) &&
        (d->backBuffer || (m_Api.translation.GetFormatRow(d->formatRow).flags & kGLFormatStencil)))
        bits |= kGfxClearStencil;
    if (bits)
        m_Device.ClearBound(bits, color, depth, stencil);
}

// The surface must not be null. The store mark is set only for a surface of the current target,
// since SetPending looks for it there when that target is left.
void RenderTargetManagerGLES::MarkContentsNotNeeded(RenderSurfaceBase* surface)
{
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    bool inCurrent = m_Current.depth == surface;
    for (int i = 0; i < m_Current.colorCount && !inCurrent; ++i)
        inCurrent = m_Current.color[i] == surface;
    surface->storeAction = inCurrent && caps.gles.hasInvalidateFramebuffer ? 1 : 0;
    surface->loadAction = caps.discardsRenderTargetContents ? 2 : 0;
}

// Passes no colour bits, so the colour about to be presented is kept and only depth and stencil
// are dropped.
void RenderTargetManagerGLES::DiscardOnPresent()
{
    if (GetGraphicsCaps().gles.hasInvalidateFramebuffer && m_CurrentFramebuffer == m_DefaultFramebuffer)
        Invalidate(0, true);
}

void RenderTargetManagerGLES::Invalidate(uint32_t colorFlags, bool depth)
{
    if (!GetGraphicsCaps().gles.hasInvalidateFramebuffer || !m_Api.gl.InvalidateFramebuffer)
        return;
    // GL names the attachments of framebuffer 0 GL_COLOR, GL_DEPTH and GL_STENCIL, but those of
    // framebuffer objects GL_..._ATTACHMENT. The test is against 0 and not m_DefaultFramebuffer,
    // because a default framebuffer with another name is an object too.
    const bool windowFramebuffer = m_CurrentFramebuffer == 0;
    // Room for every colour plus depth and stencil.
    GLenum attachments[kMaxSupportedRenderTargets + 2];
    int count = 0;
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
        if (colorFlags & (1u << i))
            attachments[count++] = windowFramebuffer ? GL_COLOR : GL_COLOR_ATTACHMENT0 + i;
    if (depth)
    {
        const RenderSurfaceGLES* d = static_cast<const RenderSurfaceGLES*>(m_Current.depth);
        const bool hasDepth = d && (m_Api.translation.GetFormatRow(d->formatRow).flags & kGLFormatDepth);
        if (!windowFramebuffer)
        {
            attachments[count++] = GL_DEPTH_ATTACHMENT;
            attachments[count++] = GL_STENCIL_ATTACHMENT;
        }
        else if (hasDepth)
        {
            attachments[count++] = GL_DEPTH;
            attachments[count++] = GL_STENCIL;
        }
    }
    if (count == 0)
        return;
    // The invalidate applies to the draw binding: the framebuffer whose contents go.
    const GLuint bound = m_Api.GetFramebufferBinding(0);
    m_Api.BindFramebuffer(0, m_CurrentFramebuffer);
    m_Api.gl.InvalidateFramebuffer(GL_FRAMEBUFFER, count, attachments);
    m_Api.BindFramebuffer(0, bound);
}

bool RenderTargetManagerGLES::SetupUses(const RenderTargetSetup& setup, const RenderSurfaceBase* surface) const
{
    if (setup.depth == surface)
        return true;
    for (int i = 0; i < setup.colorCount; ++i)
        if (setup.color[i] == surface)
            return true;
    return false;
}

// Returns true when a deleted framebuffer was the draw binding on entry. Name 0 means no object
// and matches nothing.
bool RenderTargetManagerGLES::DeleteFramebuffersUsing(GLuint name, bool isRenderbuffer)
{
    if (!name)
        return false;
    // Read before the loop, because the loop rebinds the default framebuffer and would hide the
    // original binding.
    const GLuint drawBinding = m_Api.GetFramebufferBinding(0);
    bool deletedBound = false;
    for (auto it = m_Framebuffers.begin(); it != m_Framebuffers.end();)
    {
        if (!it->first.Uses(name, isRenderbuffer))
        {
            ++it;
            continue;
        }
        GLuint fbo = it->second;
        deletedBound = deletedBound || fbo == drawBinding;
        // Rebinding before the delete keeps the cached binding in step with GL, which would
        // otherwise fall back to framebuffer 0 by itself, even if the default has another name.
        if (fbo == m_Api.GetFramebufferBinding(0))
            m_Api.BindFramebuffer(0, m_DefaultFramebuffer);
        if (fbo == m_Api.GetFramebufferBinding(1))
            m_Api.BindFramebuffer(1, m_DefaultFramebuffer);
        m_Api.gl.DeleteFramebuffers(1, &fbo);
        if (m_CurrentFramebuffer == fbo)
            m_CurrentFramebuffer = m_DefaultFramebuffer;
        if (m_PendingFramebuffer == fbo)
            m_PendingFramebuffer = m_DefaultFramebuffer;
        // erase returns the next entry, so the loop advances without touching the removed one.
        it = m_Framebuffers.erase(it);
    }
    return deletedBound;
}

// Replaces whichever setup is marked invalid: current takes over a valid pending target, and
// otherwise both go to the back buffer.
void RenderTargetManagerGLES::ReestablishTarget()
{
    if (!m_CurrentValid)
    {
        if (m_PendingValid)
            SwitchTo(1);
        else
        {
            SwitchTo(0);
            SetPending(BackBufferSetup());
        }
    }
    else if (!m_PendingValid)
        SetPending(BackBufferSetup());
}

// Needs the surface's GL context, as framebuffers are deleted at once. They go first, so the
// target chosen afterwards cannot bind a deleted name.
void RenderTargetManagerGLES::DestroySurface(RenderSurfaceBase* surface, GLuint textureName)
{
    const RenderSurfaceGLES* s = static_cast<const RenderSurfaceGLES*>(surface);
    DeleteFramebuffersUsing(textureName, false);
    for (GLuint name : {s->renderbuffer, s->stencilRenderbuffer})
        DeleteFramebuffersUsing(name, true);
    m_PendingValid = !SetupUses(m_Pending, surface);
    m_CurrentValid = !SetupUses(m_Current, surface);
    if (!m_PendingValid)
        ReportLogMessage("RenderTexture warning: Destroying active render texture. Switching to main context.", 0, __FILE__, __LINE__,
                         kLogModeError, 0);
    // After this neither setup points to the surface, so later switches cannot reach it through
    // them.
    ReestablishTarget();
}

void RenderTargetManagerGLES::NoteSurfaceDestroyed(RenderSurfaceBase* surface, GLuint textureName)
{
    for (RenderTargetSetup* setup : {&m_Pending, &m_Current})
    {
        bool removed = false;
        // The remaining colours close up in order: removing B from {A, B, C} gives {A, C} with a
        // count of 2, and the unused slots become null.
        int kept = 0;
        for (int i = 0; i < setup->colorCount; ++i)
        {
            if (setup->color[i] == surface)
            {
                removed = true;
                continue;
            }
            setup->color[kept++] = setup->color[i];
        }
        for (int i = kept; i < kMaxSupportedRenderTargets; ++i)
            setup->color[i] = nullptr;
        setup->colorCount = kept;
        if (setup->depth == surface)
        {
            setup->depth = nullptr;
            removed = true;
        }
        (setup == &m_Pending ? m_PendingValid : m_CurrentValid) = !removed;
    }
    const RenderSurfaceGLES* s = static_cast<const RenderSurfaceGLES*>(surface);
    NoteObjectDestroyed(textureName, false);
    for (GLuint name : {s->renderbuffer, s->stencilRenderbuffer})
        NoteObjectDestroyed(name, true);
}

void RenderTargetManagerGLES::NoteObjectDestroyed(GLuint name, bool isRenderbuffer)
{
    if (name)
        (isRenderbuffer ? m_DeadRenderbuffers : m_DeadTextures).push_back(name);
}

// Call with the context current: it reads the real binding, sends GL state and deletes the
// framebuffers of objects recorded as dead.
void RenderTargetManagerGLES::ActivateContext()
{
    m_SwitchPending = true;
    m_CurrentFramebuffer = m_Api.GetFramebufferBinding(0);
    m_AppliedViewport = m_AppliedScissor = RectInt{0, 0, 0, 0};
    ReestablishTarget();
    for (GLuint name : m_DeadTextures)
        DeleteFramebuffersUsing(name, false);
    for (GLuint name : m_DeadRenderbuffers)
        DeleteFramebuffersUsing(name, true);
    // The lists must be emptied, since GL can reuse a freed name and a stale entry would then
    // delete framebuffers of a new object.
    m_DeadTextures.clear();
    m_DeadRenderbuffers.clear();
}

// Fields holding the old name follow the change: going from 0 to 5 turns a current framebuffer of
// 0 into 5. Nothing is bound here; the new name reaches GL with a later bind.
void RenderTargetManagerGLES::SetDefaultFramebuffer(GLuint name)
{
    const GLuint old = m_DefaultFramebuffer;
    m_DefaultFramebuffer = name;
    if (m_CurrentFramebuffer == old)
        m_CurrentFramebuffer = name;
    if (m_PendingFramebuffer == old)
        m_PendingFramebuffer = name;
}

// Drops the framebuffer names without deleting them in GL, unlike DeleteAll, which suits a context
// whose objects no longer exist. The pending flag makes the next resolve bind and set everything
// again.
void RenderTargetManagerGLES::ForgetAll()
{
    m_Framebuffers.clear();
    m_DeadTextures.clear();
    m_DeadRenderbuffers.clear();
    m_DefaultFramebuffer = m_CurrentFramebuffer = m_PendingFramebuffer = 0;
    m_Current = m_Pending = BackBufferSetup();
    m_CurrentValid = m_PendingValid = true;
    m_SwitchPending = true;
    m_AppliedViewport = m_AppliedScissor = RectInt{0, 0, 0, 0};
}

// Makes GL calls, so the context must be current. Only the cache is emptied; the current and
// pending fields keep their values.
void RenderTargetManagerGLES::DeleteAll()
{
    for (auto& kv : m_Framebuffers)
        m_Api.gl.DeleteFramebuffers(1, &kv.second);
    m_Framebuffers.clear();
}
