// Index: [init and frames] [render state] [transforms] [viewport] [programs] [buffers and draws]
// [render targets] [blit program] [compute]
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GLES/DataBufferGLES.h"
#include "Runtime/GfxDevice/AsyncGeometry.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

#include "Platform/GLES/GLESContext.h"
#include "Platform/GLES/GLESWindow.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLESImpl.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Kernels/VertexKernels.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// [init and frames]

namespace
{
// Stored with release and loaded with acquire, so a thread that sees the pointer also sees what
// was written to the state before it was published.
std::atomic<DeviceStateGLES*> s_CurrentDeviceState{nullptr};
}

DeviceStateGLES* GetCurrentDeviceStateGLES() { return s_CurrentDeviceState.load(std::memory_order_acquire); }
void SetCurrentDeviceStateGLES(DeviceStateGLES* state) { s_CurrentDeviceState.store(state, std::memory_order_release); }

GfxDeviceGLES::GfxDeviceGLES()
{
    // The state points into this device, as does the global dispatch pointer. That is why the
    // destructor has to withdraw both globals before the members go.
    m_State.dispatch = &m_Api;
    m_RT.reset(new RenderTargetManagerGLES(*this));
}

// Deleting GL names needs a current context, so one is made current first and let go last. In
// between, objects that hand buffers back to the pool go before the pool itself.
GfxDeviceGLES::~GfxDeviceGLES()
{
    SetCurrentParams(nullptr);
    if (m_Surface)
        m_Surface->MakeCurrent();
    else if (gles::Context* context = GetPlatformContext())
        context->MakeCurrent();
    // Without loaded entry points no GL object can have been made through this dispatch, and the
    // calls below would go through null pointers.
    if (!m_Api.gl.DeleteTextures)
        return;
    ReleaseDeviceResources();
    ReleaseSkinningPrograms();
    auto& gl = m_Api.gl;
    for (GLuint& sampler : m_State.samplers)
        if (sampler && gl.DeleteSamplers)
        {
            gl.DeleteSamplers(1, &sampler);
            sampler = 0;
        }
    if (m_Api.IsDebugOutputInstalled())
        gl.DebugMessageCallback(nullptr, nullptr); // the record dies with this device
    if (m_Blit.program)
        gl.DeleteProgram(m_Blit.program);
    if (m_Blit.vertexBuffer)
        gl.DeleteBuffers(1, &m_Blit.vertexBuffer);
    if (m_Blit.indexBuffer)
        gl.DeleteBuffers(1, &m_Blit.indexBuffer);
    m_RT->DeleteAll();
    for (auto& kv : m_Textures)
        if (kv.second.name)
            gl.DeleteTextures(1, &kv.second.name);
    for (auto& kv : m_ComputeBuffers)
        gl.DeleteBuffers(1, &kv.second.name);
    for (GLuint counters : m_AtomicCounterBuffers)
        if (counters)
            gl.DeleteBuffers(1, &counters);
    m_ConstantBufferSet.reset(); // its buffers go back to the pool, destroyed below
    for (RenderSurfaceBase* s : {m_BackBufferColor, m_BackBufferDepth})
        if (s)
        {
            RenderSurfaceGLES* g = static_cast<RenderSurfaceGLES*>(s);
            // An external back buffer lends its names: the surface record is freed here but the
            // renderbuffer stays with its owner.
            if (g->renderbuffer && !m_BackBufferExternal)
                gl.DeleteRenderbuffers(1, &g->renderbuffer);
            DeallocRenderSurface(s);
        }
    m_BackBufferColor = m_BackBufferDepth = nullptr;
    if (m_RT->m_DefaultFramebuffer && !m_BackBufferExternal)
        gl.DeleteFramebuffers(1, &m_RT->m_DefaultFramebuffer);
    // Buffers still alive belong to callers that outlive the device only in error; free the GL
    // names so the context goes down clean.
    for (int kind = 0; kind < 2; ++kind)
        while (GfxBuffer* b = m_BufferLists[kind])
            DeleteBuffer(b);
    // Comes after the buffer loop, because DeleteBuffer releases storage that belongs to the pool.
    m_BufferPool.reset();
    // Another device may have installed its own dispatch since, so the global is cleared only
    // while it still points here. The same holds for the device state below.
    if (GetCurrentGLDispatch() == &m_Api)
        SetCurrentGLDispatch(nullptr);
    if (GetCurrentDeviceStateGLES() == &m_State)
        SetCurrentDeviceStateGLES(nullptr);
    if (m_Surface)
        m_Surface->ReleaseCurrent();
    else if (m_Context)
        gles::Context::ReleaseCurrent();
}

bool GfxDeviceGLES::InitOnContext(int level, gles::Context& context)
{
    if (!context.MakeCurrent())
        return false;
    // Set before Init, which creates a context of its own when it finds neither a surface nor a
    // borrowed context. A failed Init clears it again, so the device does not keep a pointer to a
    // context it never used.
    m_BorrowedContext = &context;
    // Levels 2 to 4 ask for ES 3. On an ES 2 context they are lowered to 1 before Init, so the
    // translation tables and the back buffer are set up with enums the context accepts.
    if (level >= 2 && level <= 4 && context.GetMajorVersion() < 3)
        level = 1; // the context only offers ES 2
    if (!Init(level))
    {
        m_BorrowedContext = nullptr;
        return false;
    }
    return true;
}

bool GfxDeviceGLES::InitOnSurface(int level, gles::WindowSurface& surface)
{
    if (!surface.MakeCurrent())
        return false;
    m_Surface = &surface;
    if (level >= 2 && level <= 4 && surface.GetMajorVersion() < 3)
        level = 1; // the surface's context only offers ES 2
    // A window can report zero size, for example while minimised, and the back buffer needs at
    // least one pixel each way.
    m_BackBufferWidth = std::max(1, surface.GetWidth());
    m_BackBufferHeight = std::max(1, surface.GetHeight());
    if (!Init(level))
    {
        m_Surface = nullptr;
        return false;
    }
    return true;
}

// Sets the device up in a fixed order: context, entry points, the global pointers, back buffer,
// then state. A context is created here only if the caller gave no loader function, surface or
// borrowed context; with a loader function the caller must already have one current.
bool GfxDeviceGLES::Init(int level, GLGetProcFunc getProc, void* user)
{
    if (!getProc && !m_Surface && !m_BorrowedContext)
    {
        m_Context.reset(new gles::Context());
        gles::ContextDesc desc;
        desc.majorVersion = level == 1 ? 2 : 3;
        if (!m_Context->Create(desc) || !m_Context->MakeCurrent())
        {
            m_Context.reset();
            return false;
        }
        // The driver may give a lower version than requested, so the level follows what was
        // created, not what was asked for.
        if (level >= 2 && level <= 4 && m_Context->GetMajorVersion() < 3)
            level = 1; // the driver only offers ES 2
    }
    GraphicsCapabilities& caps = GetGraphicsCaps();
    m_Api.Initialize(level, caps, getProc, user);
    SetCurrentGLDispatch(&m_Api);
    SetCurrentDeviceStateGLES(&m_State);
    m_Api.InsertDebugMessage("OPENGL LOG: GfxDeviceGLES::Init - CreateMasterGraphicsContext\n", caps);
    // Levels outside 1 to 4 count as desktop core. The console line below uses the same split when
    // it adds "ES" to the version.
    if (level == 1)
        m_Renderer = kGfxRendererOpenGLES20;
    else if (level >= 2 && level <= 4)
        m_Renderer = kGfxRendererOpenGLES3x;
    else
        m_Renderer = kGfxRendererOpenGLCore;
    PrintfConsole("OPENGL LOG: Creating OpenGL%s%d.%d graphics device\n", (level >= 1 && level <= 4) ? " ES " : " ",
                  caps.gles.majorVersion, caps.gles.minorVersion);
    // Has to precede InvalidateState, which binds the target manager's current framebuffer.
    EnsureBackBuffer();
    InvalidateState();
    m_GlobalDepthBias = m_GlobalSlopeBias = 0.0f;
    m_Initialized = true;
    return true;
}

// Safe to call again after a resize or a lost context: surfaces and names that exist are kept and
// only their storage is specified anew. A renderbuffer name of 0 gets a new name first.
void GfxDeviceGLES::EnsureBackBuffer()
{
    if (m_BackBufferExternal)
        return; // the shell's framebuffer keeps its own size
    auto& gl = m_Api.gl;
    RenderSurfaceGLES* color = static_cast<RenderSurfaceGLES*>(m_BackBufferColor);
    RenderSurfaceGLES* depth = static_cast<RenderSurfaceGLES*>(m_BackBufferDepth);
    if (!color)
    {
        color = static_cast<RenderSurfaceGLES*>(AllocRenderSurface(true));
        depth = static_cast<RenderSurfaceGLES*>(AllocRenderSurface(false));
        color->backBuffer = depth->backBuffer = true;
        m_BackBufferColor = color;
        m_BackBufferDepth = depth;
        // The current and pending setups are pointed at the new surfaces at once, so the target
        // manager has a valid target from the first frame on.
        m_RT->m_Current = m_RT->m_Pending = m_RT->BackBufferSetup();
    }
    color->width = depth->width = m_BackBufferWidth;
    color->height = depth->height = m_BackBufferHeight;
    color->formatRow = 3;
    depth->formatRow = 30;
    if (!color->renderbuffer)
        gl.GenRenderbuffers(1, &color->renderbuffer);
    if (!depth->renderbuffer)
        gl.GenRenderbuffers(1, &depth->renderbuffer);
    const bool es2 = m_Api.level == 1;
    gl.BindRenderbuffer(GL_RENDERBUFFER, color->renderbuffer);
    // ES 2 guarantees only 16-bit colour and depth formats for renderbuffers; RGBA8 and packed
    // depth-stencil there need extensions.
    gl.RenderbufferStorage(GL_RENDERBUFFER, es2 ? GL_RGBA4 : GL_RGBA8, m_BackBufferWidth, m_BackBufferHeight);
    gl.BindRenderbuffer(GL_RENDERBUFFER, depth->renderbuffer);
    gl.RenderbufferStorage(GL_RENDERBUFFER, es2 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8, m_BackBufferWidth, m_BackBufferHeight);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    AttachBackBufferFramebuffer();
    m_Stats.SetScreenParams(m_BackBufferWidth, m_BackBufferHeight, 4, 4, 4, -1);
}

// The back buffer's framebuffer in the current context, over the shared renderbuffers.
void GfxDeviceGLES::AttachBackBufferFramebuffer()
{
    auto& gl = m_Api.gl;
    RenderSurfaceGLES* color = static_cast<RenderSurfaceGLES*>(m_BackBufferColor);
    RenderSurfaceGLES* depth = static_cast<RenderSurfaceGLES*>(m_BackBufferDepth);
    if (!color || !depth)
        return;
    // Remembered because building the framebuffer has to bind it, while the caller may be
    // rendering to something else.
    const GLuint previous = m_Api.GetFramebufferBinding(0);
    const GLuint old = m_RT->m_DefaultFramebuffer;
    GLuint fbo = old;
    // Framebuffer objects are not shared between contexts, though renderbuffers can be. Each
    // context therefore makes its own framebuffer around the same two renderbuffers.
    if (!fbo)
        gl.GenFramebuffers(1, &fbo);
    m_Api.BindFramebuffer(0, fbo);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color->renderbuffer);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth->renderbuffer);
    // At level 1 the depth renderbuffer is plain 16-bit depth with no stencil bits, so attaching
    // it as stencil would leave the framebuffer incomplete.
    if (m_Api.level != 1)
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth->renderbuffer);
    m_RT->SetDefaultFramebuffer(fbo);
    // If the old back buffer framebuffer was bound, its replacement takes its place; another
    // binding is restored as it was. On the first call both old and previous can be 0, and the new
    // framebuffer then stays bound.
    m_Api.BindFramebuffer(0, previous == old ? fbo : previous);
}

// A size that is zero, negative or beyond the largest render texture is refused with an error, and
// the old back buffer stays as it is.
void GfxDeviceGLES::SetBackBufferSize(int width, int height)
{
    if (width <= 0 || height <= 0 || width > GetGraphicsCaps().maxRenderTextureSize || height > GetGraphicsCaps().maxRenderTextureSize)
    {
        ErrorStringMsg("GfxDeviceGLES: back buffer size %dx%d is not supported", width, height);
        return;
    }
    m_BackBufferWidth = width;
    m_BackBufferHeight = height;
    EnsureBackBuffer();
    // A back buffer that is (or is about to be) the target gets its new full-size viewport.
    if (m_RT->m_Pending.colorCount > 0 && m_RT->m_Pending.color[0] == m_BackBufferColor)
        m_RT->SetPending(m_RT->m_Pending);
}

// Brings GL and the device's record of it back to known defaults. It drops the current program, so
// shaders have to be set again before a draw that uses them.
void GfxDeviceGLES::ResetDeviceState()
{
    // -1 stands for "unknown", so no unit is taken to have its sampler set up already.
    for (int8_t& kind : m_State.unitSamplerKind)
        kind = -1;
    m_State.program = nullptr;
    SetCurrentParams(nullptr);
    m_State.stencilRef = -1;
    m_State.negativeScaleWinding = false;
    m_Api.ResetContextState(GetGraphicsCaps());
    // The reset turns sRGB writes off; what the device was asked for holds again.
    if (m_State.srgbWrite && GetGraphicsCaps().gles.hasSRGBWriteControl)
        m_Api.Enable(kGLCapFramebufferSRGB);
    // The binding goes back to the framebuffer that the target manager considers current, so the
    // two agree after the reset.
    m_Api.BindFramebuffer(0, m_RT->m_CurrentFramebuffer);
    // The setters return early when handed the state already recorded. Clearing the records first
    // makes the four calls below really reach GL.
    m_State.blend = nullptr;
    m_State.depth = nullptr;
    m_State.stencil = nullptr;
    m_State.raster = nullptr;
    GfxDepthState depth;
    SetDepthState(CreateDepthState(depth));
    SetBlendState(CreateBlendState(GfxBlendState()));
    SetStencilState(CreateStencilState(GfxStencilState()), 0);
    SetRasterState(CreateRasterState(GfxRasterState()));
}

void GfxDeviceGLES::InvalidateState()
{
    GfxDevice::InvalidateState();
    // Marks the matrices as changed, so the next program receives them even if the engine sets
    // none in between.
    m_State.matrixDirty = 7;
    ResetDeviceState();
    // ResetDeviceState has just cleared the negative-scale flag, so the front face depends here on
    // the device's other winding settings.
    m_Api.SetFrontFace(FrontFaceIsClockwise(m_State.negativeScaleWinding));
    // The scissor request outlives the reset: the flag is kept in m_State and the GL switch
    // follows it.
    if (m_State.scissorEnabled)
        m_Api.Enable(kGLCapScissorTest);
    // Target, viewport and scissor are bound again before the next draw.
    m_RT->BeginSwitch();
}

void GfxDeviceGLES::BeginFrame()
{
    m_InsideFrame = true;
    // A frame starts on the back buffer, whose old contents are not needed.
    m_RT->SetPendingFromSlot(0, true);
    // Choosing the target also decides a viewport and scissor in the target manager. They are
    // copied back so that saved values, as in BlitTextureRegion, match the new target.
    m_State.viewport = m_RT->m_RequestedViewport;
    m_State.scissor = m_RT->m_RequestedScissor;
}

void GfxDeviceGLES::EndFrame()
{
    m_RT->DiscardOnPresent();
    m_InsideFrame = false;
}

void GfxDeviceGLES::PresentFrame()
{
    // Runs before both exits, so a headless device also advances the pool's frame.
    if (m_BufferPool)
        m_BufferPool->EndFrame();
    if (!m_Surface || m_BackBufferExternal)
    {
        // Headless, or the shell presents its own surfaces: the frame stays where it was drawn.
        m_Api.Submit(0);
        return;
    }
    // The back buffer is a framebuffer object: copy it onto the surface, scaled to its size.
    const int width = m_Surface->GetWidth(), height = m_Surface->GetHeight();
    // The surface size is read anew for each present, since the window can change independently of
    // the back buffer. A zero-sized window skips the copy but is still presented.
    if (GetGraphicsCaps().gles.hasBlitFramebuffer && m_Api.gl.BlitFramebuffer && width > 0 && height > 0)
    {
        const GLuint savedRead = m_Api.GetFramebufferBinding(1);
        m_Api.BindFramebuffer(1, m_RT->m_DefaultFramebuffer);
        m_Api.BindFramebuffer(0, 0);
        // A framebuffer blit honours the scissor test, so a leftover rectangle would cut the
        // image. Only the GL switch is turned off; m_State still records the request.
        if (m_State.scissorEnabled)
            m_Api.Disable(kGLCapScissorTest);
        // Equal sizes copy texel for texel with nearest filtering. A 1280x720 back buffer on a
        // 1920x1080 window is stretched with linear filtering.
        const bool same = width == m_BackBufferWidth && height == m_BackBufferHeight;
        m_Api.gl.BlitFramebuffer(0, 0, m_BackBufferWidth, m_BackBufferHeight, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                                 same ? GL_NEAREST : GL_LINEAR);
        if (m_State.scissorEnabled)
            m_Api.Enable(kGLCapScissorTest);
        // Draw goes back first and read after it, so later reads and draws do not hit the window's
        // framebuffer by accident.
        m_Api.BindFramebuffer(0, m_RT->m_CurrentFramebuffer);
        m_Api.BindFramebuffer(1, savedRead);
    }
    else
        ReportLogMessageOnce("GfxDeviceGLES: this context cannot copy the back buffer onto the window", kLogModeError, 0);
    m_Surface->Present();
}

void GfxDeviceGLES::AcquireThreadOwnership()
{
    // A GL context is current on one thread at a time: the previous owner must have called
    // ReleaseThreadOwnership, or making it current here fails.
    if (m_Surface)
        m_Surface->MakeCurrent();
    else if (gles::Context* context = GetPlatformContext())
        context->MakeCurrent();
    SetCurrentGLDispatch(&m_Api);
}

void GfxDeviceGLES::ReleaseThreadOwnership()
{
    // Submitted while the context is still current, as the thread giving it up cannot send its
    // queued commands afterwards.
    m_Api.Submit(0);
    if (m_Surface)
        m_Surface->ReleaseCurrent();
    else if (GetPlatformContext())
        gles::Context::ReleaseCurrent();
}

void GfxDeviceGLES::SetLineSmoothing(bool on)
{
    // Line smoothing is a desktop GL switch that ES contexts reject.
    if (!GetGraphicsCaps().gles.isDesktopCore)
        return;
    if (on)
        m_Api.Enable(kGLCapLineSmooth);
    else
        m_Api.Disable(kGLCapLineSmooth);
}

int GfxDeviceGLES::GetDefaultRenderTextureFormat() const
{
    return GetGraphicsCaps().gles.backbufferColorFormat;
}

int GfxDeviceGLES::GetDefaultHDRRenderTextureFormat() const
{
    // Falls back to the ordinary back buffer format when half-float targets are not supported, so
    // the caller gets a format it can create either way.
    return GetGraphicsCaps().supportsRenderTextureFormat[kRTFormatARGBHalf] ? kRTFormatARGBHalf : GetGraphicsCaps().gles.backbufferColorFormat;
}

void GfxDeviceGLES::Clear(uint32_t flags, const float color[4], float depth, int stencil)
{
    m_RT->Clear(flags, color, depth, stencil);
}

// Clears the framebuffer bound right now, without resolving a pending target switch. Flags that
// select nothing return before a mask is touched.
void GfxDeviceGLES::ClearBound(uint32_t flags, const float color[4], float depth, int stencil)
{
    GLbitfield bits = 0;
    if (flags & kGfxClearColor)
    {
        bits |= GL_COLOR_BUFFER_BIT;
        // A coverage-sampled target keeps its coverage beside the colour: clear both together.
        if (GetGraphicsCaps().gles.hasNVCoverageSample)
            bits |= 0x8000; // GL_COVERAGE_BUFFER_BIT_NV
    }
    if (flags & kGfxClearDepth)
        bits |= GL_DEPTH_BUFFER_BIT;
    if (flags & kGfxClearStencil)
        bits |= GL_STENCIL_BUFFER_BIT;
    if (!bits)
        return;
    // Clears honour the write masks: open them for the clear and restore the states after.
    if (bits & GL_COLOR_BUFFER_BIT)
        m_Api.SetColorMask(15);
    if (bits & GL_DEPTH_BUFFER_BIT)
        m_Api.SetDepthMask(true);
    if (bits & GL_STENCIL_BUFFER_BIT)
        m_Api.gl.StencilMask(0xFF);
    m_Api.Clear(bits, color, depth, stencil, GetGraphicsCaps());
    // Masks come from the recorded states, so the cached state pointers stay true and the next
    // setter may skip its work. With no state recorded the masks stay open.
    if (m_State.blend)
        m_Api.SetColorMask(m_State.blend->sourceState.renderTargetWriteMask);
    if (m_State.depth)
        m_Api.SetDepthMask(m_State.depth->sourceState.depthWrite != 0);
    if ((bits & GL_STENCIL_BUFFER_BIT) && m_State.stencil)
        m_Api.gl.StencilMask(m_State.stencil->sourceState.writeMask);
}

// ---------------------------------------------------------------------------------------------
// [render state]

void GfxDeviceGLES::SetBlendState(const DeviceBlendState* state)
{
    // Onto a colour target without storage nothing is written.
    const RenderSurfaceBase* color = GetActiveRenderColorSurface(0);
    if (state && color && (color->flags & kSurfaceNoStorage) && state->sourceState.renderTargetWriteMask != 0)
    {
        // The caller's state object is shared, so a copy is masked. CreateBlendState turns the
        // copy into a device state, and that substitute is what m_State.blend records.
        GfxBlendState masked = state->sourceState;
        masked.renderTargetWriteMask = 0;
        state = CreateBlendState(masked);
    }
    if (!state || state == m_State.blend)
        return;
    m_State.blend = state;
    const GfxBlendState& s = state->sourceState;
    m_Api.SetColorMask(s.renderTargetWriteMask);
    // One times source plus zero times destination, for colour and alpha alike, is the source
    // itself, so blending can be off. The write mask was set above because it applies without
    // blending too.
    const bool off = s.srcBlend == kBlendOne && s.dstBlend == kBlendZero && s.srcBlendAlpha == kBlendOne &&
                     s.dstBlendAlpha == kBlendZero && s.blendOp == kBlendOpAdd && s.blendOpAlpha == kBlendOpAdd;
    if (off)
        m_Api.Disable(kGLCapBlend);
    else
    {
        typedef GLTranslationGLES T;
        uint32_t opC = T::BlendOperation(s.blendOp), opA = T::BlendOperation(s.blendOpAlpha);
        // Logical operations have no GL ES value: blend with add rather than passing a marker to GL.
        if (opC == kGLNoValue)
            opC = GL_FUNC_ADD;
        if (opA == kGLNoValue)
            opA = GL_FUNC_ADD;
        // Advanced equations have no separate form and need the extension; min and max need
        // theirs at ES 2.0. Without it the operation is left as it was.
        const GraphicsCapabilities& caps = GetGraphicsCaps();
        auto advanced = [](int op) { return op >= kBlendOpAdvancedFirst && op <= kBlendOpAdvancedLast; };
        auto minMax = [](int op) { return op == kBlendOpMin || op == kBlendOpMax; };
        int call = GLDispatchGLES::kBlendEquationSeparate;
        if (advanced(s.blendOp) || advanced(s.blendOpAlpha))
            call = caps.hasBlendAdvanced ? GLDispatchGLES::kBlendEquationSingle : GLDispatchGLES::kBlendEquationNone;
        else if ((minMax(s.blendOp) || minMax(s.blendOpAlpha)) && !caps.hasBlendMinMax)
            call = GLDispatchGLES::kBlendEquationNone;
        // The factors are set even when the equation call is suppressed, in which case the
        // previous equation combines them.
        m_Api.Enable(kGLCapBlend);
        m_Api.SetBlendFunc(T::BlendFactor(s.srcBlend), T::BlendFactor(s.dstBlend), T::BlendFactor(s.srcBlendAlpha),
                           T::BlendFactor(s.dstBlendAlpha), opC, opA, call);
    }
    // Outside the branch, since alpha to coverage works with or without blending.
    m_Api.SetEnabled(kGLCapAlphaToCoverage, s.alphaToMask != 0);
}

void GfxDeviceGLES::SetDepthState(const DeviceDepthState* state)
{
    // A depth target without storage is neither tested nor written.
    const RenderSurfaceBase* depth = GetActiveRenderDepthSurface();
    if (state && depth && (depth->flags & kSurfaceNoStorage))
    {
        // Goes through CreateDepthState like other states, so the pointer comparison below also
        // recognises the substitute on repeated calls.
        GfxDepthState off;
        off.depthWrite = 0;
        off.depthFunc = kFuncDisabled;
        state = CreateDepthState(off);
    }
    if (!state || state == m_State.depth)
        return;
    m_State.depth = state;
    const GfxDepthState& s = state->sourceState;
    // Both conditions are needed: switching GL's depth test off also stops depth writes.
    if (s.depthFunc == kFuncDisabled && !s.depthWrite)
        m_Api.Disable(kGLCapDepthTest);
    else
    {
        // A write without a test still needs GL's depth test on (with ALWAYS) to write.
        m_Api.Enable(kGLCapDepthTest);
        m_Api.SetDepthFunc(GLTranslationGLES::CompareFunction(s.depthFunc));
    }
    m_Api.SetDepthMask(s.depthWrite != 0);
}

void GfxDeviceGLES::SetStencilState(const DeviceStencilState* state, int ref)
{
    if (!state)
        return;
    // The reference is compared as well, because one state object can be set again with a
    // different reference value.
    if (state == m_State.stencil && ref == m_State.stencilRef)
        return;
    m_State.stencil = state;
    m_State.stencilRef = ref;
    m_Api.SetStencilState(state, state->sourceState, ref, GetGraphicsCaps().hasTwoSidedStencil);
}

void GfxDeviceGLES::SetRasterState(const DeviceRasterState* state)
{
    if (!state)
        return;
    // No early return for an unchanged state: the GL values also depend on the forced cull mode
    // and the global biases, which can change on their own.
    m_State.raster = state;
    ApplyRasterState();
}

// Combines the recorded state with the device-wide overrides. Setters of an override call it to
// take effect at once; before the first raster state is set it does nothing.
void GfxDeviceGLES::ApplyRasterState()
{
    if (!m_State.raster)
        return;
    const GfxRasterState& s = m_State.raster->sourceState;
    m_Api.SetCullMode(ApplyForcedCullMode(s.cullMode));
    const float bias = (float)s.depthBias + m_GlobalDepthBias;
    const float slope = s.slopeScaledDepthBias + m_GlobalSlopeBias;
    // Tests the sums, not the parts: a state bias of 1 with a global bias of -1 gives 0, and with
    // no slope the offset is switched off.
    if (bias != 0.0f || slope != 0.0f)
    {
        m_Api.Enable(kGLCapPolygonOffsetFill);
        m_Api.SetPolygonOffset(slope, bias);
    }
    else
        m_Api.Disable(kGLCapPolygonOffsetFill);
}

void GfxDeviceGLES::SetSRGBWrite(bool enable)
{
    // Recorded even when the context has no such switch, since ResetDeviceState reads the request
    // when it restores sRGB writes.
    m_State.srgbWrite = enable;
    if (GetGraphicsCaps().gles.hasSRGBWriteControl)
        m_Api.SetEnabled(kGLCapFramebufferSRGB, enable);
}

void GfxDeviceGLES::SetUserBackfaceMode(bool enable)
{
    if (m_UserBackface == enable)
        return;
    m_UserBackface = enable;
    // Backface mode and negative scale both feed FrontFaceIsClockwise, so the front face is worked
    // out again whenever one of them changes.
    m_Api.SetFrontFace(FrontFaceIsClockwise(m_State.negativeScaleWinding));
}

void GfxDeviceGLES::SetForceCullMode(int cullMode)
{
    if (m_ForcedCullMode == cullMode)
        return;
    m_ForcedCullMode = cullMode;
    ApplyRasterState();
}

void GfxDeviceGLES::SetNegativeScaleWinding(bool flag)
{
    if (m_State.negativeScaleWinding == flag)
        return;
    m_State.negativeScaleWinding = flag;
    m_Api.SetFrontFace(FrontFaceIsClockwise(m_State.negativeScaleWinding));
}

// ---------------------------------------------------------------------------------------------
// [transforms]

void GfxDeviceGLES::SetWorldMatrix(const Matrix4x4f& m)
{
    m_State.world = m;
    m_State.matrixDirty |= kDirtyWorld;
}

void GfxDeviceGLES::SetViewMatrix(const Matrix4x4f& m)
{
    // A new view starts a new camera: the world goes back to identity.
    m_BuiltinParams.matrices[kShaderMatView] = m;
    // The view-projection product is kept current by both setters, so view and projection may be
    // set in either order.
    MultiplyMatrix4x4(m_BuiltinParams.matrices[kShaderMatProj], m,
                      m_BuiltinParams.matrices[kShaderMatViewProj]);
    m_State.world.SetIdentity();
    m_State.matrixDirty |= kDirtyWorld | kDirtyView;
}

void GfxDeviceGLES::SetProjectionMatrix(const Matrix4x4f& m)
{
    // The matrix is stored as given, while the shader parameters below receive the version adapted
    // to GL's conventions and, if asked, inverted.
    m_State.projection = m;
    Matrix4x4f device = m;
    CalculateDeviceProjectionMatrix(device, GetGraphicsCaps().usesOpenGLConventions, false);
    if (m_InvertProjection)
    {
        device[5] = -device[5];
        device[13] = -device[13];
    }
    m_BuiltinParams.matrices[kShaderMatProj] = device;
    MultiplyMatrix4x4(device, m_BuiltinParams.matrices[kShaderMatView],
                      m_BuiltinParams.matrices[kShaderMatViewProj]);
    m_State.matrixDirty |= kDirtyProjection;
}

Matrix4x4f GfxDeviceGLES::GetWorldViewMatrix() const
{
    Matrix4x4f r; // recomputed: the cached one is refreshed only before draws
    MultiplyMatrix4x4(m_BuiltinParams.matrices[kShaderMatView], m_State.world, r);
    return r;
}

// ---------------------------------------------------------------------------------------------
// [viewport]

void GfxDeviceGLES::SetViewport(const RectInt& r)
{
    // Kept in two places: the target manager applies the rectangle, and m_State holds the copy
    // that BlitTextureRegion saves and puts back.
    m_State.viewport = r;
    m_RT->SetViewport(r);
}

void GfxDeviceGLES::SetScissorRect(const RectInt& r)
{
    m_State.scissor = r;
    m_State.scissorEnabled = true;
    m_Api.Enable(kGLCapScissorTest);
    m_RT->SetScissor(r);
}

void GfxDeviceGLES::DisableScissor()
{
    // The rectangle itself is kept, so the test can come back on with the same values.
    m_State.scissorEnabled = false;
    m_Api.Disable(kGLCapScissorTest);
}

// ---------------------------------------------------------------------------------------------
// [programs]

void GfxDeviceGLES::SetShaders(GpuProgram* program, const GpuProgramParameters* params, const uint8_t* values, size_t valueSize)
{
    // The kind check is what makes the cast below valid. Null or another kind of program unbinds:
    // parameters are released and each stage's matrix table falls back to the base class's.
    if (!program || program->GetKind() != 6)
    {
        m_State.program = nullptr;
        SetCurrentParams(nullptr);
        for (int i = 0; i < kShaderStageCount; ++i)
            m_BuiltinMatrixParams[i] = GfxDevice::GetBuiltinMatrixParams(0);
        return;
    }
    GlslGpuProgramGLES* glsl = static_cast<GlslGpuProgramGLES*>(program);
    m_State.program = glsl;
    SetCurrentParams(params);
    m_BuiltinMatrixParams[kShaderVertex] = glsl->GetBuiltinMatrices();
    glsl->Apply(*this, params, values, valueSize);
    // Uniform values belong to the program that holds them, so a newly set program needs the
    // matrices sent again even if they did not change.
    m_State.matrixDirty = 7;
}

void GfxDeviceGLES::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    // Needs a program set through SetShaders. After a reset or a blit there is none, and the
    // sheet's values are dropped.
    if (!m_State.program || !m_State.params)
        return;
    // Only the sheet's own values: the program keeps what it was given for the rest.
    std::vector<uint8_t> values;
    m_State.params->WriteSheetValueBuffer(properties, values);
    m_State.program->Apply(*this, m_State.params, values.data(), values.size());
}

void GfxDeviceGLES::SetGpuProgramName(GpuProgram* program, const char* name)
{
    if (program && name && program->GetKind() == 6)
        m_Api.SetObjectLabel(2, static_cast<GlslGpuProgramGLES*>(program)->GetGLProgram(), name, GetGraphicsCaps());
}

void GfxDeviceGLES::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    // A placeholder has no storage of its own: its texture id may be the real surface's, whose
    // name must stay.
    if (!surface || !name || surface->backBuffer || (surface->flags & kSurfaceNoStorage))
        return;
    const RenderSurfaceGLES* s = static_cast<const RenderSurfaceGLES*>(surface);
    // A texture ID of 0 means the surface lives in a renderbuffer. Otherwise the label goes to the
    // texture, provided the device knows that ID.
    if (s->textureID == 0)
        m_Api.SetObjectLabel(9, s->renderbuffer, name, GetGraphicsCaps());
    else if (const TextureGLES* t = FindTexture(s->textureID))
        m_Api.SetObjectLabel(8, t->name, name, GetGraphicsCaps());
}

void GfxDeviceGLES::RegisterNativeTexture(int textureID, intptr_t nativeTexture, int dimension)
{
    GfxDevice::RegisterNativeTexture(textureID, nativeTexture, dimension);
    // Texture names are 32-bit and 0 means none, so other values are refused before the table is
    // touched. The base class has been told already by then.
    if (nativeTexture <= 0 || (uint64_t)nativeTexture > UINT32_MAX)
    {
        ErrorStringMsg("GfxDeviceGLES: %lld is not a GL texture name", (long long)nativeTexture);
        return;
    }
    TextureGLES& t = m_Textures[textureID];
    if (t.name)
    {
        // Framebuffers made for the previous texture go, even under the same name: the owner may
        // have deleted and remade it. A texture of the device's own is deleted.
        DestroyFramebuffersUsing(t.name, false);
        // The cached binding has to go, or a later bind of a recycled name could be skipped as
        // already done.
        m_Api.ForgetTexture(t.name);
        if (!t.external && t.name != (GLuint)nativeTexture)
            m_Api.gl.DeleteTextures(1, &t.name);
    }
    // Resets the entry, so nothing from an earlier texture under this ID survives. The external
    // mark keeps UnregisterNativeTexture and a later registration from treating the name as the
    // device's own.
    t = TextureGLES();
    t.name = (GLuint)nativeTexture;
    t.dimension = dimension == kTexDim3D || dimension == kTexDimCUBE ? dimension : kTexDim2D;
    t.format = -1;
    t.external = true;
}

void GfxDeviceGLES::UnregisterNativeTexture(int textureID)
{
    GfxDevice::UnregisterNativeTexture(textureID);
    auto it = m_Textures.find(textureID);
    // Only registered textures are dropped here; a texture the device created under this ID stays.
    // The GL name is not deleted, since its owner still holds it.
    if (it == m_Textures.end() || !it->second.external)
        return;
    DestroyFramebuffersUsing(it->second.name, false);
    m_Api.ForgetTexture(it->second.name);
    m_Textures.erase(it);
}

// Exchanges the objects GL does not share between contexts: framebuffers and vertex arrays.
// Because it swaps, the same call parks the old context's set and, with another record, installs
// the new one's.
void GfxDeviceGLES::SwapContextObjects(GLContextRecordGLES& record)
{
    std::swap(record.manager, m_RT);
    std::swap(record.skinVertexArray, m_SkinVertexArray);
    record.contextVertexArray = m_Api.SwapContextVertexArray(record.contextVertexArray);
}

// Makes the device work in another GL context. Null means the device's own context, which is made
// current here; a foreign context must already be current on this thread, or the call is refused
// and nothing changes.
void GfxDeviceGLES::SetActiveContext(void* context)
{
    // A marker address used as map key for the device's own context. It is compared but never
    // dereferenced.
    void* const master = reinterpret_cast<void*>(1);
    if (!context)
        context = master;
    if (context != master && gles::GetCurrentGLContext() != context)
    {
        ErrorStringMsg("GfxDeviceGLES: SetActiveContext(%p): that context is not current on this thread", context);
        return;
    }
    GenerateQueuedMipmaps();
    if (context == master)
    {
        if (m_Surface)
            m_Surface->MakeCurrent();
        else if (gles::Context* platform = GetPlatformContext())
            platform->MakeCurrent();
    }
    if (context != m_ContextMap.current)
    {
        // Park the old context's objects, take the new one's (a new context starts with none).
        std::unique_ptr<GLContextRecordGLES>& old = m_ContextMap.records[m_ContextMap.current];
        if (!old)
            old.reset(new GLContextRecordGLES());
        // After this the device has no manager until the next record is swapped in, so no target
        // work may happen in between.
        SwapContextObjects(*old);
        std::unique_ptr<GLContextRecordGLES>& next = m_ContextMap.records[context];
        if (!next)
            next.reset(new GLContextRecordGLES());
        SwapContextObjects(*next);
        if (!m_RT)
            m_RT.reset(new RenderTargetManagerGLES(*this)); // a new context starts on the back buffer
        m_ContextMap.current = context;
        // The cached GL state describes the context just left, so it is thrown away before GL
        // calls are made in the new one.
        m_Api.ResetContextState(GetGraphicsCaps());
        // The first visit to a context needs its own framebuffer around the shared renderbuffers;
        // a parked manager still has one.
        if (!m_BackBufferExternal && !m_RT->m_DefaultFramebuffer)
            AttachBackBufferFramebuffer();
        m_RT->ActivateContext();
    }
    // Runs even when the context did not change, as foreign code may have altered GL state in the
    // meantime.
    InvalidateState();
}

bool GfxDeviceGLES::IsValidState()
{
    const gles::Context* context = GetPlatformContext();
    // A device on a surface, or one without a platform context, counts as valid because there is
    // nothing to ask.
    return m_Surface || !context || context->IsValid();
}

bool GfxDeviceGLES::HandleInvalidState()
{
    // A lost context cannot be repaired by resetting state, so false is returned; rebuilding the
    // objects is the work of ReloadResources.
    if (!IsValidState())
        return false;
    InvalidateState();
    return true;
}

// Zeroes the recorded names, in the parked contexts as well as the current one. Deleting them
// instead could hit unrelated objects, since a new context hands out the same numbers again.
void GfxDeviceGLES::ForgetGLObjects()
{
    // The names died with the context: drop them without GL calls.
    for (auto& kv : m_ContextMap.records)
        if (kv.second)
        {
            if (kv.second->manager)
                kv.second->manager->ForgetAll();
            kv.second->skinVertexArray = kv.second->contextVertexArray = 0;
        }
    m_RT->ForgetAll();
    m_SkinVertexArray = 0;
    m_Api.SwapContextVertexArray(0);
    m_SkinPrograms.clear();
    m_SkinFragmentShader = 0;
    m_Blit = BlitProgramGLES();
    for (GLuint& sampler : m_State.samplers)
        sampler = 0;
    m_ConstantBufferSet.reset();
    for (GLuint& counters : m_AtomicCounterBuffers)
        counters = 0;
    // A name of 0 makes the next EnsureBackBuffer generate a renderbuffer. The surface records
    // stay, so pointers to the back buffer remain valid.
    if (!m_BackBufferExternal)
        for (RenderSurfaceBase* s : {m_BackBufferColor, m_BackBufferDepth})
            if (s)
                static_cast<RenderSurfaceGLES*>(s)->renderbuffer = 0;
}

// Rebuilds the device after its context was lost and a new one made current. Old names are
// forgotten first, then the back buffer is made, then resources are loaded again, and the state
// reset comes last because loading changes bindings.
void GfxDeviceGLES::ReloadResources()
{
    m_ConstantBufferSet.reset(); // before the pool forgets the buffers it holds
    if (m_BufferPool)
        m_BufferPool->ForgetAll();
    ReleaseDynamicVBO();
    ForgetGLObjects();
    EnsureBackBuffer();
    ReloadDeviceResources(kReloadTextures | kReloadShaders | kReloadRenderTextures, this);
    InvalidateState();
}

void GfxDeviceGLES::SetCurrentParams(const GpuProgramParameters* params)
{
    // The device keeps the parameters of its current program alive: the caller (or the
    // command that carried them) may drop its own reference at once.
    if (params == m_State.params)
        return;
    // The new reference is taken before the old one is dropped, so the new parameters cannot
    // disappear through the release of the old ones.
    if (params)
        params->AddRef();
    if (m_State.params)
        m_State.params->Release();
    m_State.params = params;
}

bool GfxDeviceGLES::IsShaderActive(int stage) const
{
    return m_State.program && m_State.program->HasStage(stage);
}

GLenum GfxDeviceGLES::DrawMode(int topology)
{
    const GLenum mode = GLTranslationGLES::Topology(topology);
    // A program with tessellation stages reads patches of its own size; quads, which GL cannot
    // draw, reach it as patches too.
    if (!m_State.program || !m_State.program->HasTessellation() || (mode == kGLNoValue && topology != kPrimitiveQuads))
        return mode;
    // Sets the patch size as a side effect, so it has to be called for the draw about to happen. A
    // program that states no size gets 3, one triangle per patch.
    m_Api.SetPatchVertices(m_State.program->GetPatchVertices() > 0 ? m_State.program->GetPatchVertices() : 3);
    return GL_PATCHES;
}

void GfxDeviceGLES::DestroyGpuProgram(GpuProgram* program)
{
    if (!program)
        return;
    // Unbound before deletion, so later draws and property updates do not follow a dangling
    // pointer.
    if (program == m_State.program)
    {
        m_State.program = nullptr;
        SetCurrentParams(nullptr);
    }
    delete program;
}

void GfxDeviceGLES::RegisterConstantBuffer(int nameID, int size)
{
    // The size goes in the upper half of the key and the name in the lower: name 5 with 256 bytes
    // gives 0x0000010000000005. Buffers with one name but different sizes thus stay apart.
    GetConstantBuffer(((uint64_t)(uint32_t)size << 32) | (uint32_t)nameID, size);
}

// Returns the index of the buffer for this name and size, creating it on first use. The result is
// (uint32_t)-1 for a size of zero or less, or when the context has no uniform buffers, so callers
// must check it.
uint32_t GfxDeviceGLES::GetConstantBuffer(uint64_t key, int size)
{
    if (size <= 0 || !GetGraphicsCaps().gles.hasUniformBuffer)
        return (uint32_t)-1;
    if (!m_ConstantBufferSet)
        m_ConstantBufferSet.reset(new ConstantBufferSetGLES(GetBufferPool()));
    // Takes the name back out of the lower half; the size is passed separately.
    const int identifier = (int)(uint32_t)key;
    uint32_t index = m_ConstantBufferSet->Find(identifier, size, -1);
    if (index == (uint32_t)-1)
    {
        m_ConstantBufferSet->Add(identifier, size);
        index = m_ConstantBufferSet->Find(identifier, size, -1);
    }
    return index;
}

void GfxDeviceGLES::SetConstantBufferData(uint32_t index, int offset, const void* bytes, int length)
{
    if (m_ConstantBufferSet)
        m_ConstantBufferSet->SetData(index, offset, bytes, length);
}

void GfxDeviceGLES::BindConstantBuffer(uint32_t index, int binding)
{
    // The limit comes from the context, so a bad slot is reported here instead of raising a GL
    // error later.
    if (binding < 0 || binding >= GetGraphicsCaps().gles.maxUniformBufferBindings)
    {
        ErrorStringMsg("GfxDeviceGLES: constant buffer binding %d is out of range", binding);
        return;
    }
    if (m_ConstantBufferSet)
        m_ConstantBufferSet->SetSlot(index, binding);
}

// Has to run before a draw reaches GL. The target switch comes first, then barriers for data
// shaders wrote, then the matrices the program asks for, and last the constant buffers that those
// matrices were written into.
void GfxDeviceGLES::BeforeDrawCall()
{
    m_RT->ResolvePendingSwitch();
    if (GetGraphicsCaps().hasComputeShaders)
    {
        BindRandomWriteTargets(true);
        FlushPendingBarriers();
    }
    // Only what the dirty bits name is recomputed and sent. The projection bit stays set once
    // set, so the combined matrix goes out before every draw of a program that reads it.
    if (!m_State.program)
        return;
    // A copy, because the bits are cleared just below while the tests further down still need to
    // know what had changed.
    const uint32_t dirty = m_State.matrixDirty;
    if (dirty & (kDirtyWorld | kDirtyView))
    {
        MultiplyMatrix4x4(m_BuiltinParams.matrices[kShaderMatView], m_State.world, m_State.worldView);
        m_State.matrixDirty &= ~(kDirtyWorld | kDirtyView);
    }
    const BuiltinMatrixParam* params = m_State.program->GetBuiltinMatrices();
    auto& gl = m_Api.gl;
    // A matrix in a constant buffer goes into the buffer's copy (columns 16 bytes apart); the
    // blocks are uploaded and bound once the matrices are done.
    const std::vector<GpuProgramParameters::ConstantBuffer>* buffers = m_State.params ? &m_State.params->GetConstantBuffers() : nullptr;
    // Sends one matrix either as a plain uniform, when cbKey is negative, or into a constant
    // buffer at the parameter's byte offset.
    auto send = [&](int index, const Matrix4x4f& m) {
        const BuiltinMatrixParam& p = params[index];
        if (p.cbKey < 0)
        {
            gl.UniformMatrix4fv(p.location, 1, GL_FALSE, m.GetPtr());
            return;
        }
        if (!buffers || p.cbKey >= (int)buffers->size() || p.cbKey >= 32)
            return;
        const GpuProgramParameters::ConstantBuffer& cb = (*buffers)[p.cbKey];
        const uint32_t buffer = GetConstantBuffer(cb.Key(), cb.size);
        const int columns = std::clamp<int>(p.columns, 1, 4), rows = std::clamp<int>(p.rows, 1, 4);
        // Checks the end of the last column written. A 4x4 matrix at offset 64 ends at 64 + 48 +
        // 16 = 128, so it fits a 128-byte buffer; in a smaller one it is skipped instead of
        // overrunning it.
        if (buffer == (uint32_t)-1 || p.location < 0 || p.location + (columns - 1) * 16 + rows * 4 > cb.size)
            return;
        for (int c = 0; c < columns; ++c)
            SetConstantBufferData(buffer, p.location + c * 16, m.GetPtr() + c * 4, rows * 4);
    };
    // A negative location means the program does not read that matrix, so computing it is skipped
    // as well.
    auto uses = [&](int index) { return params[index].location >= 0; };
    if (dirty && uses(kBuiltinMatrixMVP))
    {
        Matrix4x4f mvp;
        MultiplyMatrix4x4(m_BuiltinParams.matrices[kShaderMatProj], m_State.worldView, mvp);
        send(kBuiltinMatrixMVP, mvp);
    }
    if (dirty & (kDirtyWorld | kDirtyView))
    {
        if (uses(kBuiltinMatrixMV))
            send(kBuiltinMatrixMV, m_State.worldView);
        if (uses(kBuiltinMatrixTransposeMV))
        {
            Matrix4x4f t;
            TransposeMatrix4x4(m_State.worldView, t);
            send(kBuiltinMatrixTransposeMV, t);
        }
        if (uses(kBuiltinMatrixInvTransMV))
        {
            // The inverse transpose keeps normals perpendicular to the surface under non-uniform
            // scale, which the plain matrix does not.
            Matrix4x4f inverse, t;
            Matrix4x4f::Invert3D(m_State.worldView, inverse);
            TransposeMatrix4x4(inverse, t);
            send(kBuiltinMatrixInvTransMV, t);
        }
    }
    if (dirty & kDirtyWorld)
    {
        if (uses(kBuiltinMatrixObjectToWorld))
            send(kBuiltinMatrixObjectToWorld, m_State.world);
        if (uses(kBuiltinMatrixWorldToObject))
        {
            Matrix4x4f inverse;
            Matrix4x4f::Invert3D(m_State.world, inverse);
            send(kBuiltinMatrixWorldToObject, inverse);
        }
    }
    if (m_ConstantBufferSet)
    {
        // Follows the matrix writes, as those only change the CPU copy. Marking the buffers as
        // used lets the pool know this draw reads them.
        m_ConstantBufferSet->Commit();
        m_ConstantBufferSet->MarkUsed();
    }
}

// ---------------------------------------------------------------------------------------------
// [buffers and draws]

GfxBuffer* GfxDeviceGLES::CreateIndexBuffer()
{
    GfxBufferGLES* b = new IndexBufferGLES();
    LinkBuffer(b);
    return b;
}

GfxBuffer* GfxDeviceGLES::CreateVertexBuffer()
{
    GfxBufferGLES* b = new VertexBufferGLES();
    LinkBuffer(b);
    return b;
}

namespace
{
    GLenum UsageToGL(int usage)
    {
        switch (usage)
        {
        case kGfxBufferUsageStatic: return GL_STATIC_DRAW;
        case kGfxBufferUsageDynamic: return GL_DYNAMIC_DRAW;
        case kGfxBufferUsageStream: return GL_STREAM_DRAW;
        // 0 is no valid usage hint in GL, so it can serve as the error value UpdateBuffer tests
        // for.
        default: return 0;
        }
    }
}

// Replaces the buffer's size, usage and contents. Without data the storage is still allocated, and
// BeginBufferWrite and EndBufferWrite can fill it later.
void GfxDeviceGLES::UpdateBuffer(GfxBuffer* buffer, int usage, int mode, uint32_t size, const void* data, uint32_t flags)
{
    (void)mode;
    (void)flags;
    if (!buffer)
        return;
    const GLenum glUsage = UsageToGL(usage);
    if (!glUsage)
    {
        // An unknown usage must not reach GL as a made-up target or usage value.
        ErrorStringMsg("GfxDeviceGLES: invalid buffer usage %d", usage);
        return;
    }
    GfxBufferGLES* b = static_cast<GfxBufferGLES*>(buffer);
    if (usage != b->usage && b->data)
    {
        // Another usage wants another kind of storage.
        b->data->Release();
        b->data = nullptr;
    }
    // Chosen before storage is acquired, because the pool hands out storage by this usage.
    b->poolUsage = b->kind == kGfxBufferIndex ? IndexBufferGLES::PoolUsage(usage) : VertexBufferGLES::PoolUsage(usage);
    EnsureBufferStorage(*b, size);
    if (b->data)
        b->data->Upload(0, (int)size, data);
    // Marks how far a stream buffer is filled. Appending past this point can go on without waiting
    // for the GPU.
    b->streamEnd = data ? size : 0;
    b->size = size;
    b->usage = usage;
    if (b->target == GL_ELEMENT_ARRAY_BUFFER)
    {
        // A CPU copy of the 16-bit indices, kept so that MaxIndex can check draws without reading
        // back from GL. It starts at zero when no data was given, and the cached maximum no longer
        // applies.
        b->indices.assign(size / 2, 0);
        if (data && size >= 2)
            memcpy(b->indices.data(), data, (size / 2) * 2);
        b->cachedMaxIndex = -1;
    }
}

DynamicVBO* GfxDeviceGLES::CreateDynamicVBO()
{
    // With range mapping chunks are sub-allocated from shared stream buffers (1 MiB of vertices,
    // 64 KiB of indices at least); without it each chunk gets a buffer of its own.
    if (GetGraphicsCaps().gles.hasMapBufferRange2)
        return new GenericDynamicVBO(*this, kGfxBufferUsageStream, 1048576, 65536);
    return new GenericDynamicVBO(*this, kGfxBufferUsageDynamic, 0, 0);
}

DataBufferPoolGLES& GfxDeviceGLES::GetBufferPool()
{
    if (!m_BufferPool)
        m_BufferPool.reset(new DataBufferPoolGLES(m_Api, GetGraphicsCaps()));
    return *m_BufferPool;
}

// Makes sure the buffer has storage of the given size that no pending GPU command uses. Contents
// are not carried over, so the caller has to write them again.
void GfxDeviceGLES::EnsureBufferStorage(GfxBufferGLES& b, uint32_t size)
{
    if (b.data && (b.data->GetSize() < (int)size || b.data->IsInFlight()))
    {
        b.data->Release();
        b.data = nullptr;
    }
    // Asks for at least 4 bytes, so an empty buffer still gets a real GL name.
    if (!b.data)
        b.data = GetBufferPool().Acquire((int)std::max<uint32_t>(size, 4), b.poolUsage, false);
    b.data->EnsureSize((int)size);
    b.name = b.data->GetName();
}

// Finds the highest index in a range of the CPU copy; DrawBuffers adds the base vertex to learn
// the last vertex read. Returns -1 for an empty range or one outside the copy.
int32_t GfxBufferGLES::MaxIndex(uint32_t firstByte, uint32_t count)
{
    // Remembers one range, which suits a mesh drawn repeatedly with the same range. Writes to the
    // buffer reset the value to -1.
    if (cachedMaxIndex >= 0 && cachedFirstByte == firstByte && cachedCount == count)
        return cachedMaxIndex;
    const size_t first = firstByte / 2;
    // Compares the count with what is left after first instead of adding the two, so a huge count
    // cannot wrap around and pass.
    if (count == 0 || first >= indices.size() || count > indices.size() - first)
        return -1;
    uint16_t highest = 0;
    for (const uint16_t* p = indices.data() + first, *end = p + count; p != end; ++p)
        highest = *p > highest ? *p : highest;
    cachedFirstByte = firstByte;
    cachedCount = count;
    cachedMaxIndex = highest;
    return highest;
}

// Makes a partial or full write possible without disturbing draws still in progress: new storage
// is taken, the old contents are copied over unless the write covers everything, and the old
// storage goes back to the pool. The GL name can change here.
void GfxDeviceGLES::PrepareBufferWrite(GfxBufferGLES& b, uint32_t offset, uint32_t size)
{
    if (!b.data || !b.data->IsInFlight())
        return;
    DataBufferGLES* old = b.data;
    b.data = GetBufferPool().Acquire(old->GetSize(), b.poolUsage, false);
    b.data->EnsureSize(old->GetSize());
    const bool whole = offset == 0 && size >= b.size;
    if (!whole && GetGraphicsCaps().gles.hasCopyBuffer && m_Api.gl.CopyBufferSubData)
        b.data->CopyFrom(*old, 0, 0, (int)b.size);
    else if (!whole)
    {
        // Without buffer copies the old storage is written in place (the driver synchronises).
        b.data->Release();
        b.data = old;
        return;
    }
    old->Release();
    b.name = b.data->GetName();
}

void GfxDeviceGLES::PrepareStreamWrite(GfxBufferGLES& b, uint32_t offset, uint32_t size)
{
    // With 4096 bytes filled, a write at 4096 appends to the same storage. A write at 0 while the
    // GPU still reads takes fresh storage and sets streamEnd back to 0; the old contents are not
    // copied, so stream users must rewrite what they need.
    if (offset < b.streamEnd && b.data && b.data->IsInFlight())
    {
        DataBufferGLES* old = b.data;
        b.data = GetBufferPool().Acquire(old->GetSize(), b.poolUsage, false);
        b.data->EnsureSize(old->GetSize());
        old->Release();
        b.name = b.data->GetName();
        b.streamEnd = 0;
    }
    (void)size;
}

// Opens a write and returns memory to fill, either mapped GL storage or a CPU staging block. The
// caller must end it with EndBufferWrite, and only one write per buffer can be open. Null means
// refused.
void* GfxDeviceGLES::BeginBufferWrite(GfxBuffer* buffer, uint32_t offset, uint32_t size)
{
    if (!buffer)
        return nullptr;
    GfxBufferGLES* b = static_cast<GfxBufferGLES*>(buffer);
    // A size of 0 means everything from the offset to the end of the buffer.
    if (size == 0)
        size = b->size > offset ? b->size - offset : 0;
    // Subtracting after the offset test avoids overflow in offset + size: 16 bytes at offset 48
    // fit a 64-byte buffer, 20 bytes do not.
    if (!b->name || size == 0 || offset > b->size || size > b->size - offset)
    {
        ErrorStringMsg("GfxDeviceGLES: buffer write of %u bytes at %u does not fit a buffer of %u bytes", size, offset, b->size);
        return nullptr;
    }
    // writeSize is above zero from here until EndBufferWrite, so it also serves as the open flag
    // for staged writes.
    if (b->writeMapped || b->writeSize)
    {
        ErrorString("GfxDeviceGLES: a buffer write is already open on this buffer");
        return nullptr;
    }
    b->writeOffset = offset;
    b->writeSize = size;
    // Vertex buffers the CPU rewrites (dynamic and stream) are written through a mapped range.
    // Index buffers keep a CPU copy for the draw checks, so they are written through it.
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    const bool stream = b->usage == kGfxBufferUsageStream;
    if (b->kind == kGfxBufferVertex && (b->usage == kGfxBufferUsageDynamic || stream) &&
        caps.gles.hasMapBufferRange && m_Api.gl.MapBufferRange && b->data)
    {
        // Storage may be replaced here, so this has to happen before the mapping is made and
        // before the in-flight test below.
        if (stream)
            PrepareStreamWrite(*b, offset, size);
        else
            PrepareBufferWrite(*b, offset, size);
        const bool whole = offset == 0 && size >= b->size;
        // Unsynchronised: the storage is not in flight any more (or was just replaced).
        GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT;
        // A stream write lands where no GPU command reads (PrepareStreamWrite saw to it).
        if (stream || !b->data->IsInFlight())
            access |= GL_MAP_UNSYNCHRONIZED_BIT | (whole && !stream ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_INVALIDATE_RANGE_BIT);
        if (void* p = b->data->Map((int)offset, (int)size, access))
        {
            b->writeMapped = true;
            return p;
        }
    }
    // Also reached when mapping fails: the write falls back to staging, and EndBufferWrite uploads
    // it.
    b->writeStaging.resize(size);
    return b->writeStaging.data();
}

void GfxDeviceGLES::EndBufferWrite(GfxBuffer* buffer, uint32_t bytesWritten)
{
    if (!buffer)
        return;
    GfxBufferGLES* b = static_cast<GfxBufferGLES*>(buffer);
    // Never more than was opened, even if the caller reports a larger count.
    const uint32_t n = std::min(bytesWritten, b->writeSize);
    if (b->writeMapped)
    {
        // The mapping was made with explicit flushing, so bytes that are not flushed here may
        // never reach the buffer. The offset counts from the start of the mapped range, not of the
        // buffer.
        if (n > 0)
            b->data->FlushMapped(0, (int)n);
        if (b->usage == kGfxBufferUsageStream && n > 0)
            b->streamEnd = std::max(b->streamEnd, b->writeOffset + n);
        b->data->Unmap();
        b->writeMapped = false;
        b->writeSize = 0;
        return;
    }
    // No staging block means no write was open, so the call has no effect beyond clearing the
    // size.
    if (b->writeStaging.empty())
    {
        b->writeSize = 0;
        return;
    }
    if (n > 0)
    {
        // The staged path prepares the storage now, at upload time, since the GPU may have started
        // reading the buffer after the write was opened.
        if (b->usage == kGfxBufferUsageStream)
            PrepareStreamWrite(*b, b->writeOffset, n);
        else
            PrepareBufferWrite(*b, b->writeOffset, n);
        if (b->usage == kGfxBufferUsageStream)
            b->streamEnd = std::max(b->streamEnd, b->writeOffset + n);
        if (b->data)
            b->data->Upload((int)b->writeOffset, (int)n, b->writeStaging.data());
        if (b->target == GL_ELEMENT_ARRAY_BUFFER && !b->indices.empty())
        {
            uint8_t* shadow = reinterpret_cast<uint8_t*>(b->indices.data());
            const size_t shadowBytes = b->indices.size() * 2;
            // The CPU copy holds whole indices only, so with an odd buffer size the last byte has
            // no place in it and the copy is cut short.
            if (b->writeOffset < shadowBytes)
                memcpy(shadow + b->writeOffset, b->writeStaging.data(), std::min<size_t>(n, shadowBytes - b->writeOffset));
            b->cachedMaxIndex = -1;
        }
    }
    // Static buffers keep no CPU copy after their write.
    if (b->usage == kGfxBufferUsageStatic)
        std::vector<uint8_t>().swap(b->writeStaging);
    else
        b->writeStaging.clear();
    b->writeSize = 0;
}

void GfxDeviceGLES::DeleteBuffer(GfxBuffer* buffer)
{
    if (!buffer)
        return;
    GfxBufferGLES* b = static_cast<GfxBufferGLES*>(buffer);
    // Taken off the device's list first; the destructor's loop relies on this to reach an empty
    // list.
    UnlinkBuffer(b);
    if (b->data)
        b->data->Release();
    delete b;
}

VertexDeclaration* GfxDeviceGLES::GetVertexDeclaration(const VertexChannelsLayout& layout)
{
    return m_Declarations.GetVertexDeclaration(layout);
}

namespace
{
    // Bytes one vertex takes for a channel: three half floats give 6. A colour is 4 bytes whatever
    // its dimension, and the remaining formats count one byte per component.
    int ChannelByteSize(const ChannelInfo& info)
    {
        switch (info.format)
        {
        case kChannelFormatFloat: case kChannelFormatUInt32: return 4 * info.dimension;
        case kChannelFormatFloat16: return 2 * info.dimension;
        case kChannelFormatColor: return 4;
        default: return info.dimension;
        }
    }

    // False (with an error) when a vertex up to lastVertex lies past the end of a buffer the
    // assignment reads; lastVertex -1 reads nothing.
    bool VertexRangeFits(int64_t lastVertex, const VertexStreamSource* streams, int streamCount, const VertexChannelsLayout& layout,
                         const ChannelAssignment& channels)
    {
        if (lastVertex < 0)
            return true;
        for (int slot = 0; slot < kVertexInputCount; ++slot)
        {
            const int channel = channels.sourceChannel[slot];
            if (channel < 0)
                continue;
            const ChannelInfo& info = layout.channels[channel];
            // A channel placed at the stream count reads the device's default stream, which is
            // requested with enough vertices for the draw, so there is no caller buffer to check.
            if (!info.IsValid() || info.stream >= streamCount)
                continue;
            // A stream without a buffer holds no vertex at all: GL would read whatever the
            // attribute was last pointed at.
            const uint64_t end = (uint64_t)lastVertex * streams[info.stream].stride + info.offset + ChannelByteSize(info);
            const uint32_t size = streams[info.stream].buffer ? streams[info.stream].buffer->size : 0;
            // With a stride of 20, two floats at offset 12 and last vertex 3, the end is 3 * 20 +
            // 12 + 8 = 80, so an 80-byte buffer just fits. The sum is 64-bit to keep large indices
            // from wrapping.
            if (end > size)
            {
                ErrorStringMsg("GfxDeviceGLES: a draw reads vertex %lld of stream %d, past the end of its %u-byte buffer (stride %u)",
                               (long long)lastVertex, (int)info.stream, size, streams[info.stream].stride);
                return false;
            }
        }
        return true;
    }

}

// Points the vertex attributes at the streams a program reads and switches off the rest. Binding
// also marks the storage as used, which is how later buffer writes learn that a draw may still
// read it.
void BindVertexAttributesGLES(GfxDevice& device, GLDispatchGLES& api, const ChannelAssignment& channels, const VertexChannelsLayout& layout,
                              const VertexStreamSource* streams, int streamCount, int baseVertex, int vertexCount)
{
    // Capped at 32 because the attributes set are tracked in a 32-bit mask.
    const int maxAttribs = std::clamp(GetGraphicsCaps().gles.maxVertexAttribs, 1, 32);
    uint32_t marked = 0;
    for (int slot = 0; slot < kVertexInputCount && (channels.slotMask >> slot) != 0; ++slot)
    {
        if (!(channels.slotMask & (1u << slot)))
            continue;
        const int channel = channels.sourceChannel[slot];
        if (channel < 0 || channel >= kShaderChannelCount)
            continue;
        const ChannelInfo& info = layout.channels[channel];
        // The stream index equal to streamCount stands for the default stream, which needs a
        // vertex count; higher ones name no stream at all.
        if (info.dimension == 0 || info.stream > streamCount || (info.stream == streamCount && vertexCount == 0))
            continue;
        GfxBuffer* buffer;
        uint32_t stride;
        if (info.stream == streamCount)
        {
            const int kind = channel == kShaderChannelNormal || channel == kShaderChannelTangent ? 1 : 0;
            buffer = device.GetDefaultStream(kind, vertexCount);
            stride = 8;
        }
        else
        {
            buffer = streams[info.stream].buffer;
            stride = streams[info.stream].stride;
        }
        if (!buffer)
            continue;
        const int components = info.format == kChannelFormatColor ? 4 : info.dimension;
        int location;
        bool normalized = info.format == kChannelFormatColor;
        // Slots 0 to 2 keep their number, slot 3 has no attribute, and slots 4 to 11 move down by
        // one to close the gap, so slot 4 becomes location 3.
        if (slot <= 2)
        {
            location = slot;
            normalized = normalized || slot == 1;
        }
        else if (slot == 3)
        {
            PrintfConsole("Warning: unspecified texcoord bound\n");
            continue;
        }
        else if (slot <= 11)
            location = slot - 1;
        else
        {
            location = slot - 12;
            normalized = true;
        }
        if (location >= maxAttribs)
        {
            PrintfConsole("Warning: Exceeds maximum vertex attributes.\n");
            continue;
        }
        const GLenum type = api.translation.GetVertexComponentType(info.format);
        if (type == kGLNoValue)
            continue;
        const GfxBufferGLES* vb = static_cast<const GfxBufferGLES*>(buffer);
        const GLuint name = vb->name;
        if (vb->data)
            vb->data->MarkUsed();
        // With a buffer bound, GL reads the pointer as a byte offset. Base vertex 100 with a
        // stride of 24 and a channel offset of 12 gives 2412, which shifts the whole stream for
        // contexts without base-vertex draws.
        const void* pointer = reinterpret_cast<const void*>((uintptr_t)info.offset + (uintptr_t)baseVertex * stride);
        // The integer form keeps 32-bit values exact; the ordinary one would convert them to float
        // in the shader.
        if (info.format == kChannelFormatUInt32 && api.gl.VertexAttribIPointer)
            api.SetIntegerVertexAttribute(location, name, components, type, (int)stride, pointer);
        else
            api.SetVertexAttribute(location, name, components, type, normalized, (int)stride, pointer);
        marked |= 1u << location;
    }
    // An attribute left on from an earlier draw would still be fetched, perhaps from a buffer that
    // is too small or gone.
    for (int location = 0; location < maxAttribs; ++location)
        if (!(marked & (1u << location)))
            api.DisableVertexAttribute(location);
}

// Draws a list of ranges from one set of buffers. Target, matrices and constant buffers are
// prepared once for the list, while topology, bounds and attributes are handled per range. A range
// that fails a check is reported and skipped, and the others are still drawn.
void GfxDeviceGLES::DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                                const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration,
                                const ChannelAssignment& channels)
{
    if (!declaration || !ranges || rangeCount <= 0)
        return;
    if (streamCount < 0 || streamCount > kMaxVertexStreams || (streamCount > 0 && !streams))
    {
        ErrorStringMsg("GfxDeviceGLES: DrawBuffers with %d vertex streams (at most %d)", streamCount, kMaxVertexStreams);
        return;
    }
    if (m_State.program && !m_State.program->GetGLProgram())
        return; // the current program failed to build: nothing is bound to draw with
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    // The declaration already names the default streams the caller appended for channels the
    // program reads but the data lacks (DefaultVertexStreams.h); a channel it places at the
    // stream count reads the device's default stream of its kind.
    const VertexChannelsLayout& layout = declaration->layout;
    BeforeDrawCall();
    m_Stats.counters.batches += 1;
    for (int r = 0; r < rangeCount; ++r)
    {
        const DrawBuffersRange& range = ranges[r];
        const GLenum mode = DrawMode(range.topology);
        if (mode == kGLNoValue)
        {
            ErrorStringMsg("GfxDeviceGLES: topology %d cannot be drawn", range.topology);
            continue;
        }
        // Every vertex the range reads must lie inside every vertex buffer it reads from, before
        // GL sees the draw (GL would read past the buffer).
        const GfxBufferGLES* ib = static_cast<const GfxBufferGLES*>(indexBuffer);
        int64_t lastVertex = -1;
        if (ib)
        {
            // Indices are 2 bytes each: 6 indices from byte 12 need 24 bytes. The sum is made in
            // 64 bits so that large counts cannot wrap past the test.
            if ((uint64_t)range.firstIndexByte + (uint64_t)range.indexCount * 2 > ib->size)
            {
                ErrorStringMsg("GfxDeviceGLES: draw range of %u indices at byte %u is outside an index buffer of %u bytes",
                               range.indexCount, range.firstIndexByte, ib->size);
                continue;
            }
            // The cast is for the cached maximum only; the indices are not changed.
            const int32_t maxIndex = const_cast<GfxBufferGLES*>(ib)->MaxIndex(range.firstIndexByte, range.indexCount);
            if (maxIndex >= 0)
                lastVertex = (int64_t)maxIndex + range.baseVertex;
        }
        else if (range.vertexCount > 0)
            lastVertex = (int64_t)range.firstVertex + range.vertexCount - 1;
        if (!VertexRangeFits(lastVertex, streams, streamCount, layout, channels))
            continue;
        // GL draws it anyway (or drops it silently): say once why the picture may be wrong.
        if (m_State.program && m_State.program->HasStage(kShaderGeometry) && m_State.program->GetGeometryInputTopology() != range.topology)
            ReportLogMessageOnce("The given primitive topology does not match with the topology expected by the geometry shader", kLogModeScriptingError, 0);
        // Without base-vertex draws the base vertex moves the attribute pointers instead.
        const bool baseByPointer = indexBuffer && range.baseVertex != 0 && !(caps.gles.hasDrawBaseVertex && m_Api.gl.DrawElementsBaseVertex);
        // The count handed over is one past the last vertex read, with the base vertex included,
        // so a default stream is long enough in both base-vertex modes.
        BindVertexAttributesGLES(*this, m_Api, channels, layout, streams, streamCount, baseByPointer ? (int)range.baseVertex : 0,
                                 (int)std::min<int64_t>(lastVertex + 1, INT32_MAX));
        const int instances = range.instanceCount > 1 ? (int)range.instanceCount : 1;
        if (ib)
        {
            m_Api.BindElementArrayBuffer(ib->name);
            ib->data->MarkUsed();
            // When the attribute pointers were already shifted the base vertex must be 0 here, or
            // it would be applied twice.
            m_Api.DrawIndexed(mode, reinterpret_cast<const void*>((uintptr_t)range.firstIndexByte), (int)range.indexCount,
                              baseByPointer ? 0 : (int)range.baseVertex, instances, caps);
            m_Stats.AddDrawCall(GetPrimitiveCount((int)range.indexCount, range.topology) * instances, (int)range.vertexCount * instances);
        }
        else
        {
            m_Api.DrawArrays(mode, (int)range.firstVertex, (int)range.vertexCount, instances, caps);
            m_Stats.AddDrawCall(GetPrimitiveCount((int)range.vertexCount, range.topology) * instances, (int)range.vertexCount * instances);
        }
    }
}

// Draws without vertex buffers: the shader makes its vertices from the vertex number alone.
// Attributes are switched off so GL does not fetch from the arrays of an earlier draw.
void GfxDeviceGLES::DrawNullGeometry(int topology, int vertexCount, int instanceCount)
{
    const GLenum mode = DrawMode(topology);
    if (mode == kGLNoValue || vertexCount <= 0 || (m_State.program && !m_State.program->GetGLProgram()))
        return;
    BeforeDrawCall();
    for (int i = 0; i < 16; ++i)
        m_Api.DisableVertexAttribute(i);
    // Counted by the caller (DrawUtil::DrawProcedural), as procedural geometry has no mesh.
    m_Api.DrawArrays(mode, 0, vertexCount, instanceCount, GetGraphicsCaps());
}

// Like DrawNullGeometry, but the counts come from a compute buffer on the GPU, so they cannot be
// checked here; only the place of the arguments is.
void GfxDeviceGLES::DrawNullGeometryIndirect(int topology, int argsBufferID, uint32_t argsOffset)
{
    const GLenum mode = DrawMode(topology);
    if (mode == kGLNoValue || (m_State.program && !m_State.program->GetGLProgram()))
        return;
    if (!m_Api.gl.DrawArraysIndirect)
    {
        ErrorString("GfxDeviceGLES: indirect draws need OpenGL ES 3.1");
        return;
    }
    auto it = m_ComputeBuffers.find(argsBufferID);
    // The arguments are four u32 at a 4-byte aligned offset inside the buffer.
    if (it == m_ComputeBuffers.end() || (argsOffset & 3) != 0 || (uint64_t)argsOffset + 16 > it->second.size)
    {
        // In a 32-byte buffer, arguments at offset 16 are accepted, since 16 + 16 = 32. Offset 20
        // would read 4 bytes too many, and offset 18 is not aligned.
        ErrorStringMsg("GfxDeviceGLES: no indirect draw arguments in buffer %d at byte %u", argsBufferID, argsOffset);
        return;
    }
    // Arguments a shader wrote are read by the command processor: a command barrier.
    MarkBarrierPending(5, it->second.writeStamp);
    m_State.allowedBarriers = 0x3C6F;
    // Comes after the barrier is marked, because pending barriers are flushed inside this call.
    BeforeDrawCall();
    for (int i = 0; i < 16; ++i)
        m_Api.DisableVertexAttribute(i);
    // With a buffer bound to this target GL takes the pointer argument as a byte offset into it.
    // The binding is cleared after the draw.
    m_Api.gl.BindBuffer(GL_DRAW_INDIRECT_BUFFER, it->second.name);
    m_Api.gl.DrawArraysIndirect(mode, reinterpret_cast<const void*>((uintptr_t)argsOffset));
    m_Api.gl.BindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
}

// ---------------------------------------------------------------------------------------------
// [blit program]

bool GfxDeviceGLES::PrepareBlitProgram(int outputMode, bool sRGB)
{
    if (m_Blit.program)
        return true;
    const int level = m_Api.level;
    // At level 1 there is no version line, which GLSL ES takes as version 100. The macros below
    // let one shader body serve the old attribute and varying keywords as well as in and out.
    const char* version = (level >= 2 && level <= 4) ? "#version 300 es" : (level == 1 ? "" : "#version 150");
    const char* macros = level == 1
        ? "#define ATTRIBUTE_IN attribute\n#define VARYING_IN varying\n#define VARYING_OUT varying\n#define FRAG_COLOR gl_FragColor\n#define SAMPLE_TEXTURE_2D texture2D\n"
        : "#define ATTRIBUTE_IN in\n#define VARYING_IN in\n#define VARYING_OUT out\n#define DECLARE_FRAG_COLOR out vec4 fragColor\n#define FRAG_COLOR fragColor\n#define SAMPLE_TEXTURE_2D texture\n";
    const std::string vs = FormatLogString(
        "%s\n%s\nprecision highp float;\nATTRIBUTE_IN vec4 vertex;\nuniform vec4 uvOffsetAndScale;\nVARYING_OUT vec2 texCoord;\nvoid main()\n{\n    gl_Position = vec4(vertex.xy, 0.0, 1.0);\n    texCoord = vertex.zw * uvOffsetAndScale.zw + uvOffsetAndScale.xy;\n}\n",
        version, macros);
    const std::string fs = FormatLogString(
        "%s\n%s\nprecision mediump float;\nVARYING_IN vec2 texCoord;\n#ifdef DECLARE_FRAG_COLOR\n    DECLARE_FRAG_COLOR;\n#endif\nuniform sampler2D tex;\n%svoid main()\n{\n    vec4 c = SAMPLE_TEXTURE_2D(tex, texCoord);\n    FRAG_COLOR = %s;\n}\n",
        version, macros,
        sRGB ? "vec3 LinearToSRGB(vec3 c)\n{\n    return mix(c * 12.92, pow(c, vec3(0.41666)) * 1.055 - vec3(0.055), step(vec3(0.003130), c));\n}\n" : "",
        outputMode == kBlitOpaque ? (sRGB ? "vec4(LinearToSRGB(c.rgb), 1.0)" : "vec4(c.rgb, 1.0)")
                                  : (sRGB ? "vec4(LinearToSRGB(c.rgb), c.a)" : "c"));
    // Both shaders are created before either is checked, so the cleanup below can delete whichever
    // exists, whether compiling worked or not.
    GLuint vsh = GLCreateShader(m_Api, GL_VERTEX_SHADER, vs.c_str());
    GLuint fsh = GLCreateShader(m_Api, GL_FRAGMENT_SHADER, fs.c_str());
    const bool shadersOk = GLCheckShader(m_Api, vsh) && GLCheckShader(m_Api, fsh);
    auto& gl = m_Api.gl;
    if (shadersOk)
    {
        m_Blit.program = gl.CreateProgram();
        gl.AttachShader(m_Blit.program, vsh);
        gl.AttachShader(m_Blit.program, fsh);
        // Attribute locations take effect at link time, so this must precede LinkProgram. DrawBlit
        // feeds location 0.
        gl.BindAttribLocation(m_Blit.program, 0, "vertex");
        gl.LinkProgram(m_Blit.program);
        GLuint p = m_Blit.program;
        if (!GLCheckProgram(m_Api, p))
            m_Blit.program = 0;
    }
    // Deleting after the link is fine: a shader attached to a program lives on until the program
    // itself goes.
    if (vsh)
        gl.DeleteShader(vsh);
    if (fsh)
        gl.DeleteShader(fsh);
    if (!m_Blit.program)
        return false;
    m_Blit.texLocation = gl.GetUniformLocation(m_Blit.program, "tex");
    m_Blit.uvLocation = gl.GetUniformLocation(m_Blit.program, "uvOffsetAndScale");
    // One triangle reaching past the screen edges, each vertex holding x, y, u, v. Over the
    // visible square u is (x + 1) / 2, so x = -1 gives 0 and x = 1 gives 1. A single triangle
    // avoids the diagonal seam of two.
    static const float kTriangle[12] = {-1, 3, 0, 2, -1, -1, 0, 0, 3, -1, 2, 0};
    static const uint16_t kIndices[3] = {0, 1, 2};
    gl.GenBuffers(1, &m_Blit.vertexBuffer);
    m_Api.BindArrayBuffer(m_Blit.vertexBuffer);
    gl.BufferData(GL_ARRAY_BUFFER, sizeof(kTriangle), kTriangle, GL_STATIC_DRAW);
    gl.GenBuffers(1, &m_Blit.indexBuffer);
    m_Api.BindElementArrayBuffer(m_Blit.indexBuffer);
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kIndices), kIndices, GL_STATIC_DRAW);
    GfxDepthState depth;
    depth.depthWrite = 0;
    depth.depthFunc = kFuncDisabled;
    // With depth function and write both off, SetDepthState disables the test, so a blit neither
    // reads nor changes depth.
    m_Blit.depth = CreateDepthState(depth);
    m_Blit.stencil = CreateStencilState(GfxStencilState());
    m_Blit.blend = CreateBlendState(GfxBlendState());
    GfxRasterState raster;
    // No culling, so the blit is drawn whatever the front face setting is at the time.
    raster.cullMode = kCullOff;
    m_Blit.raster = CreateRasterState(raster);
    return true;
}

void GfxDeviceGLES::ReleaseBlitProgram()
{
    auto& gl = m_Api.gl;
    GLDeleteProgram(m_Api, m_Blit.program);
    if (m_Blit.vertexBuffer)
        gl.DeleteBuffers(1, &m_Blit.vertexBuffer);
    if (m_Blit.indexBuffer)
        gl.DeleteBuffers(1, &m_Blit.indexBuffer);
    // The state objects belong to the device.
    m_Blit = BlitProgramGLES();
}

// Draws a texture over the current viewport; uv holds the offset in its first two values and the
// scale in the last two. The blit program must be prepared beforehand. Blend, raster, depth and
// stencil states stay as the blit set them.
void GfxDeviceGLES::DrawBlit(int textureID, const float uv[4])
{
    const TextureGLES* tex = FindTexture(textureID);
    if (!tex || !tex->name)
    {
        ErrorStringMsg("GfxDeviceGLES: blit of unknown texture %d", textureID);
        return;
    }
    m_RT->ResolvePendingSwitch();
    m_Api.UseProgram(m_Blit.program);
    // The device's program is no longer the one bound in GL. Clearing the record keeps draws from
    // sending matrices to it, so shaders must be set again after a blit.
    m_State.program = nullptr;
    // A stride of 0 tells GL that the four floats per vertex are tightly packed.
    m_Api.SetVertexAttribute(0, m_Blit.vertexBuffer, 4, GL_FLOAT, false, 0, nullptr);
    for (int i = 1; i < 16; ++i)
        m_Api.DisableVertexAttribute(i);
    m_Api.BindElementArrayBuffer(m_Blit.indexBuffer);
    m_Api.BindTextureToUnit(0, tex->name, kTexDim2D);
    // Without a sampler object on the unit, the texture's own filter and wrap settings apply.
    m_Api.BindSampler(0, 0);
    m_Api.gl.Uniform1i(m_Blit.texLocation, 0);
    m_Api.gl.Uniform4fv(m_Blit.uvLocation, 1, uv);
    SetBlendState(m_Blit.blend);
    SetRasterState(m_Blit.raster);
    SetDepthState(m_Blit.depth);
    SetStencilState(m_Blit.stencil, 0);
    // The null pointer is offset 0 in the index buffer bound above, not a missing argument.
    m_Api.DrawIndexed(GL_TRIANGLES, nullptr, 3, 0, 1, GetGraphicsCaps());
    m_Api.BindElementArrayBuffer(0);
}

bool GfxDeviceGLES::BlitTexture(int textureID)
{
    if (!PrepareBlitProgram(kBlitKeepAlpha, false))
        return false;
    // No offset and full scale: the whole texture is drawn.
    const float uv[4] = {0, 0, 1, 1};
    DrawBlit(textureID, uv);
    return true;
}

// Draws part of a texture into the given viewport, then puts viewport and scissor back. False
// means the sizes were not positive or the program could not be built, and nothing was changed on
// screen.
bool GfxDeviceGLES::BlitTextureRegion(int textureID, int texWidth, int texHeight, int srcX, int srcY, int srcW, int srcH, const RectInt& viewport)
{
    if (texWidth <= 0 || texHeight <= 0 || !PrepareBlitProgram(kBlitKeepAlpha, false))
        return false;
    // Texel units become fractions of the texture: the 128x64 region at (64, 32) of a 256x128
    // texture gives offset (0.25, 0.25) and scale (0.5, 0.5).
    const float uv[4] = {(float)srcX / (float)texWidth, (float)srcY / (float)texHeight, (float)srcW / (float)texWidth,
                         (float)srcH / (float)texHeight};
    // Saved before the calls below overwrite m_State. The scissor is turned off so that it cannot
    // clip the blit, and comes back only if it was on.
    const bool scissor = m_State.scissorEnabled;
    const RectInt savedScissor = m_State.scissor, savedViewport = m_State.viewport;
    SetViewport(viewport);
    DisableScissor();
    DrawBlit(textureID, uv);
    SetViewport(savedViewport);
    if (scissor)
        SetScissorRect(savedScissor);
    return true;
}
