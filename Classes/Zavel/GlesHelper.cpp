/*
 * Builds the OpenGL ES buffers of a display surface, describes them to the engine as surface
 * records and brings a finished frame to the screen. A context is selected first, since
 * InitRenderingGLES and CreateGlesDeviceOnSelectedContext both read the selection. A surface is
 * then built in the order system buffers, colour targets, depth buffer, engine records, because
 * each step reads names or formats that earlier steps stored in the surface. The three
 * buffer-creating steps destroy their own old buffers first, so they can be repeated after a size
 * change. For a frame, PreparePresentGLES fills the on-screen renderbuffer and PresentGLES shows
 * it.
 */
#include "Classes/ZavelAppController.h"
#include "Classes/Zavel/GlesHelper.h"
#include "Classes/Zavel/MovieTextureCache.h"

#include "Classes/PluginBase/RenderPluginDelegate.h"
#include "Classes/Zavel/CVTextureCache.h"
#include "Classes/Zavel/DisplayManager.h"
#include "Classes/Zavel/ShellAssert.h"
#include "Platform/GLES/EAGLContext.h"
#include "Platform/GLES/GLESContext.h"
#include "Platform/GLES/GLESWindow.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/ExternalSurfaces.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"

#include <algorithm>
#include <cstdio>

// The three flags stay false until InitRenderingGLES runs. Before that, surfaces get no
// multisampled buffers and a depth buffer gets no stencil part.
bool supportsDiscard = false;
bool supportsPackedDepthStencil = false;
bool supportsMSAA = false;

namespace
{
    // Owning reference: the selected context lives at least until another one, or null, is
    // selected.
    std::shared_ptr<EAGLContext> s_SelectedContext;
    int s_SelectedAPI = apiNone;

    // The helper calls GL through the device's entry table: the display contexts share the
    // device's GL context, and framebuffer bindings go through its state cache.
    GLDispatchGLES* Dispatch()
    {
        // Null means no device is current. The functions below then return early, and the log gets
        // the message once instead of on each frame.
        GLDispatchGLES* api = GetCurrentGLDispatch();
        if (api == nullptr)
            ReportLogMessageOnce("GlesHelper: no OpenGL ES device to build display surfaces with", kLogModeError, 0);
        return api;
    }

    // The engine's render-texture format of the shell's colour buffers (RGBA8 or its sRGB form).
    int ShellRenderTextureFormat(uint32_t glFormat, uint32_t& flags)
    {
        // The sRGB property travels in the flags, not in the format: GL_SRGB8_ALPHA8 gives
        // kRTFormatARGB32 with kSurfaceSRGB, while GL_RGB565 gives kRTFormatRGB565 with no flags.
        // Formats other than GL_RGB565 are reported as kRTFormatARGB32.
        flags = glFormat == GL_SRGB8_ALPHA8 ? kSurfaceSRGB : 0;
        return glFormat == GL_RGB565 ? kRTFormatRGB565 : kRTFormatARGB32;
    }

    // An engine record over the shell's texture or renderbuffer; the record is made on first use
    // and refreshed after the shell remade its buffers.
    RenderSurfaceBase* WrapShellBuffer(RenderSurfaceBase* surface, bool isColor, uint32_t texture, uint32_t renderbuffer,
                                       uint32_t glFormat, const ExternalSurfaceDesc& desc)
    {
        // An existing record is passed on to be filled in again rather than replaced by a new
        // placeholder, so callers must store the returned pointer back in the field they passed.
        if (surface == nullptr)
            surface = CreateShellPlaceholderSurface(isColor, desc, false);
        if (surface == nullptr)
            return nullptr;
        uint32_t flags = 0;
        const int format = isColor ? ShellRenderTextureFormat(glFormat, flags) : kRTFormatDepth;
        // Only one of the two names reaches the record. A non-zero texture wins and the
        // renderbuffer is passed as 0; with texture 0 the record describes the renderbuffer.
        const int textureID = texture ? RegisterShellTextureGLES(surface, texture) : 0;
        return InitShellSurfaceGLES(surface, isColor, kTexDim2D, textureID, texture ? 0 : renderbuffer, format, flags, desc, false);
    }

    // A record of the buffer's size without storage: the shell has no such buffer.
    RenderSurfaceBase* ShellPlaceholder(RenderSurfaceBase* surface, bool isColor, const ExternalSurfaceDesc& desc)
    {
        if (surface == nullptr)
            return CreateShellPlaceholderSurface(isColor, desc, false);
        // An old record may still carry the names of buffers that are gone, so it is refilled with
        // texture 0, renderbuffer 0 and kSurfaceNoStorage.
        return InitShellSurfaceGLES(surface, isColor, kTexDim2D, 0, 0, 0, kSurfaceNoStorage, desc, false);
    }

    // The cache's texture, its pixel buffer and the cache itself: the texture is the cache's,
    // not deleted through GL.
    void ReleaseTextureCacheTarget(ZavelDisplaySurfaceGLES* s)
    {
        // Released from the dependent object to the one it came from: texture, pixel buffer,
        // cache. Clearing the fields afterwards matters because a non-null textureCache is what
        // tells DestroyColorTargetsGLES that the texture is not a plain one.
        ReleaseCVTexture(s->textureCacheTexture);
        if (s->textureCachePixelBuffer)
            static_cast<VideoImageBuffer*>(s->textureCachePixelBuffer)->Release();
        ReleaseCVTextureCache(s->textureCache);
        s->textureCacheTexture = s->textureCachePixelBuffer = s->textureCache = nullptr;
    }

    bool ApiAtLeast3(const ZavelDisplaySurfaceGLES* s) { return s->context && s->context->GetAPI() >= 3; }
    // Sample counts of 0 and 1 both mean no multisampling, and so does a higher count when
    // supportsMSAA is false.
    bool Multisampled(const ZavelDisplaySurfaceGLES* s) { return supportsMSAA && s->msaaSamples > 1; }

    // Depth and stencil, or all three, of the framebuffer bound at `target`: invalidation on
    // ES 3, the discard extension (the same entry when only it exists) otherwise.
    void Discard(const ZavelDisplaySurfaceGLES* s, GLenum target, bool color)
    {
        GLDispatchGLES* api = Dispatch();
        // On ES 3 the call is made whatever supportsDiscard says; on ES 2 the flag decides.
        // Discarding only drops contents that are no longer needed, so skipping it does not change
        // the picture.
        if (!api || !api->gl.InvalidateFramebuffer || !(ApiAtLeast3(s) || supportsDiscard))
            return;
        // Colour comes first so that `all + 1` with a count of 2 names just depth and stencil.
        const GLenum all[3] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
        // The extension knows only the combined framebuffer target.
        const GLenum t = ApiAtLeast3(s) ? target : GL_FRAMEBUFFER;
        if (color)
            GLESCHK(api->gl.InvalidateFramebuffer(t, 3, all));
        else
            GLESCHK(api->gl.InvalidateFramebuffer(t, 2, all + 1));
    }

    // Multisampled storage: the core call on ES 3, the extension's otherwise. The extension's
    // storage is asked for when the multisample extension exists; leaving it out would leave
    // an incomplete framebuffer.
    void MultisampleStorage(const ZavelDisplaySurfaceGLES* s, GLenum format)
    {
        GLDispatchGLES* api = Dispatch();
        if (!api || !api->gl.RenderbufferStorageMultisample)
            return;
        // Storage goes to the renderbuffer bound at GL_RENDERBUFFER, so the caller binds it first.
        // Colour and depth both come through here with the same sample count and size, which a
        // complete framebuffer requires.
        if (ApiAtLeast3(s) || supportsMSAA)
            GLESCHK(api->gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, s->msaaSamples, format, s->renderWidth,
                                                           s->renderHeight));
    }
}

// ---------------------------------------------------------------------------------------------
// Contexts

ScopedGlesContext::ScopedGlesContext(EAGLContext* context)
{
    // Remembers the current context and switches only when a different, non-null one is asked for.
    // With null the guard does nothing and the code under it runs on whatever context is current.
    m_Old = EAGLContext::GetCurrentContext();
    m_New = context;
    if (m_New && m_New != m_Old)
        EAGLContext::SetCurrentContext(m_New);
}

// The api tag is checked before the cast because only the two OpenGL ES kinds are a
// ZavelDisplaySurfaceGLES. A null surface or one of another API gives a guard that does nothing.
ScopedGlesContext::ScopedGlesContext(ZavelDisplaySurfaceBase* surface)
    : ScopedGlesContext(surface && (surface->api == apiOpenGLES2 || surface->api == apiOpenGLES3)
                            ? static_cast<ZavelDisplaySurfaceGLES*>(surface)->context.get()
                            : nullptr)
{
}

// Restores only what the constructor changed. Guards therefore nest: when CreateSystemBuffersGLES
// calls DestroySystemBuffersGLES, the inner guard finds its context already current and leaves it
// current on exit.
ScopedGlesContext::~ScopedGlesContext()
{
    if (m_New && m_New != m_Old)
        EAGLContext::SetCurrentContext(m_Old);
}

void CheckGlesError(const char* file, int line)
{
    // Asks for the table directly instead of through Dispatch(), so an error check without a
    // device stays silent. One call fetches one recorded error.
    GLDispatchGLES* api = GetCurrentGLDispatch();
    if (!api || !api->gl.GetError)
        return;
    const GLenum error = api->gl.GetError();
    if (error != GL_NO_ERROR)
        ::printf("OpenGLES error 0x%04X in %s:%i\n", error, file, line);
}

void AllocateRenderbufferFromLayer(EAGLContext* context, CAEAGLLayer* layer)
{
    // The layer's storage goes to the renderbuffer that is currently bound, so the caller binds it
    // before calling. A null context skips the allocation without a message.
    if (context && !context->RenderbufferStorageFromDrawable(layer))
        ErrorString("GlesHelper: the layer gave the renderbuffer no storage");
    CheckGlesError(__FILE__, __LINE__);
}

void DetachRenderbufferFromLayer(EAGLContext* context)
{
    // A null drawable takes the layer's storage away from the bound renderbuffer, so here too the
    // right one must be bound first.
    if (context)
        context->RenderbufferStorageFromDrawable(nullptr);
    CheckGlesError(__FILE__, __LINE__);
}

std::shared_ptr<EAGLContext> CreateSharedGlesContext(EAGLContext* parent, int api)
{
    // With a parent, the new context takes the parent's API and sharegroup so that GL objects can
    // be shared, and `api` is ignored. It counts only when there is no parent.
    if (parent)
        return EAGLContext::Create(parent->GetAPI(), parent->GetSharegroup());
    return EAGLContext::Create(api);
}

void SetCurrentGlesContext(EAGLContext* context) { EAGLContext::SetCurrentContext(context); }
EAGLContext* GetCurrentGlesContext() { return EAGLContext::GetCurrentContext(); }

void SetSelectedGlesContext(const std::shared_ptr<EAGLContext>& context, int api)
{
    s_SelectedContext = context;
    // A null context also resets the API, so the pair cannot name an API without a context.
    s_SelectedAPI = context ? api : apiNone;
}

EAGLContext* GetSelectedGlesContext() { return s_SelectedContext.get(); }
int GetSelectedGlesAPI() { return s_SelectedAPI; }

GfxDevice* CreateGlesDeviceOnSelectedContext()
{
    if (!s_SelectedContext || (s_SelectedAPI != apiOpenGLES2 && s_SelectedAPI != apiOpenGLES3))
        return nullptr;
    const int level = s_SelectedAPI == apiOpenGLES2 ? 1 : 4;
    GfxDeviceGLES* device = new GfxDeviceGLES();
    const std::shared_ptr<EAGLSharegroup>& group = s_SelectedContext->GetSharegroup();
    bool ok = false;
    // A sharegroup with a window surface gets a device on that surface; the bare platform context
    // is used only when there is no window surface. With neither, `ok` stays false and the device
    // is deleted below.
    if (group->GetWindowSurface())
        ok = device->InitOnSurface(level, *group->GetWindowSurface());
    else if (group->GetPlatformContext())
        ok = device->InitOnContext(level, *group->GetPlatformContext());
    if (!ok)
    {
        delete device;
        return nullptr;
    }
    // Makes the selected context current once the device is initialised, so the caller gets the
    // device with that context in place. The caller also takes over the device; no pointer to it
    // is kept here.
    EAGLContext::SetCurrentContext(s_SelectedContext.get());
    return device;
}

// ---------------------------------------------------------------------------------------------
// Surfaces

void InitRenderingGLES()
{
    const int api = GetSelectedGlesAPI();
    if (!SHELL_ASSERT(api == apiOpenGLES2 || api == apiOpenGLES3, "api == apiOpenGLES2 || api == apiOpenGLES3"))
        return;
    // On ES 2 each feature depends on an extension. In ES 3 framebuffer invalidation, multisampled
    // renderbuffers and packed depth-stencil are core, so nothing is queried.
    if (api == apiOpenGLES2)
    {
        supportsDiscard = HasGlesExtension("GL_EXT_discard_framebuffer");
        supportsMSAA = HasGlesExtension("GL_APPLE_framebuffer_multisample");
        supportsPackedDepthStencil = HasGlesExtension("GL_OES_packed_depth_stencil");
    }
    else
        supportsDiscard = supportsMSAA = supportsPackedDepthStencil = true;
}

void CreateSystemBuffersGLES(ZavelDisplaySurfaceGLES* s)
{
    ScopedGlesContext guard(s);
    DestroySystemBuffersGLES(s);
    GLDispatchGLES* api = Dispatch();
    if (!api)
        return;
    if (s->layer)
    {
        // The layer's properties are set before the renderbuffer takes its storage, because they
        // decide what kind of storage it gets. Without retained backing the old picture is not
        // kept after a present, so each frame must be drawn in full.
        s->layer->opaque = true;
        s->layer->retainedBacking = false;
        s->layer->colorFormat = "RGBA8";
    }
    // Also read later: the multisampled colour buffer and the engine's colour records use this
    // format, so system buffers must be made before them.
    s->colorFormat = GL_RGBA8;
    GLESCHK(api->gl.GenRenderbuffers(1, &s->systemColorRenderbuffer));
    GLESCHK(api->gl.BindRenderbuffer(GL_RENDERBUFFER, s->systemColorRenderbuffer));
    AllocateRenderbufferFromLayer(s->context.get(), s->layer);
    GLESCHK(api->gl.GenFramebuffers(1, &s->systemFramebuffer));
    // Slot 0 is the draw binding and slot 1 the read binding, as the resolve in PreparePresentGLES
    // shows. Attaching at GL_FRAMEBUFFER acts on the draw binding, so slot 0 is set before each
    // attachment.
    BindGlesFramebuffer(0, s->systemFramebuffer);
    GLESCHK(api->gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s->systemColorRenderbuffer));
}

void DestroySystemBuffersGLES(ZavelDisplaySurfaceGLES* s)
{
    ScopedGlesContext guard(s);
    GLDispatchGLES* api = Dispatch();
    if (!api)
        return;
    GLESCHK(api->gl.BindRenderbuffer(GL_RENDERBUFFER, 0));
    BindGlesFramebuffer(0, 0);
    if (s->systemColorRenderbuffer)
    {
        // DetachRenderbufferFromLayer works on the bound renderbuffer, so it is bound for the
        // detach, then unbound and deleted.
        GLESCHK(api->gl.BindRenderbuffer(GL_RENDERBUFFER, s->systemColorRenderbuffer));
        DetachRenderbufferFromLayer(s->context.get());
        GLESCHK(api->gl.BindRenderbuffer(GL_RENDERBUFFER, 0));
        GLESCHK(api->gl.DeleteRenderbuffers(1, &s->systemColorRenderbuffer));
        s->systemColorRenderbuffer = 0;
    }
    // Without an off-screen target the depth buffer hangs on the on-screen framebuffer.
    if (!s->targetFramebuffer && !s->msaaFramebuffer && s->depthRenderbuffer)
    {
        GLESCHK(api->gl.DeleteRenderbuffers(1, &s->depthRenderbuffer));
        s->depthRenderbuffer = 0;
    }
    if (s->systemFramebuffer)
    {
        GLESCHK(api->gl.DeleteFramebuffers(1, &s->systemFramebuffer));
        s->systemFramebuffer = 0;
    }
}

void CreateColorTargetsGLES(ZavelDisplaySurfaceGLES* s)
{
    ScopedGlesContext guard(s);
    DestroyColorTargetsGLES(s);
    GLDispatchGLES* api = Dispatch();
    if (!api)
        return;
    auto& gl = api->gl;
    // An off-screen target is needed only when the sizes differ or a texture cache is wanted.
    // Rendering at 1024 x 768 for a 2048 x 1536 drawable makes a 1024 x 768 texture that is scaled
    // up at present. With equal sizes and no cache, targetFramebuffer stays 0 and drawing goes to
    // the system framebuffer, directly or through the multisampled one.
    if (s->renderWidth != s->drawableWidth || s->renderHeight != s->drawableHeight || s->useTextureCache)
    {
        // With a video texture cache the target is the cache's texture over a pixel buffer of the
        // render size, which gives it its storage; without one (or when the cache refuses) it is
        // a plain texture.
        if (s->useTextureCache)
        {
            // The cache is the video layer's; a surface may ask for it before any movie has run.
            if (GetVideoTextureCacheBackend() == nullptr)
                InstallGfxVideoTextureCache();
            s->textureCache = CreateCVTextureCache();
        }
        if (s->textureCache)
        {
            VideoImageBuffer* pixels = nullptr;
            s->textureCacheTexture = CreateReadableTextureFromCVTextureCache(s->textureCache, s->renderWidth, s->renderHeight, &pixels);
            s->textureCachePixelBuffer = pixels;
            if (s->textureCacheTexture)
                s->targetColorRT = GetGLTextureFromCVTextureCache(s->textureCacheTexture);
            // Name 0 means the cache gave no usable texture. Releasing the cache here sets
            // textureCache to null, so the plain texture made next is later deleted through GL
            // like any other.
            if (s->targetColorRT == 0)
                ReleaseTextureCacheTarget(s);
        }
        const bool fromCache = s->targetColorRT != 0;
        if (!fromCache)
            GLESCHK(gl.GenTextures(1, &s->targetColorRT));
        // The texture is bound by direct GL calls, so the previous 2D binding is saved here and
        // put back at the end of the block.
        GLint saved = 0;
        GLESCHK(gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &saved));
        GLESCHK(gl.BindTexture(GL_TEXTURE_2D, s->targetColorRT));
        // The texture has only level 0. The default minifying filter expects mipmaps and would
        // leave it incomplete, and ES 2 allows sizes that are not powers of two only with clamped
        // edges.
        GLESCHK(gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR));
        GLESCHK(gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
        GLESCHK(gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
        GLESCHK(gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
        // A cache texture already has its storage from the pixel buffer; calling TexImage2D on it
        // would replace that storage and cut the link.
        if (!fromCache)
            GLESCHK(gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, s->renderWidth, s->renderHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr));
        GLESCHK(gl.GenFramebuffers(1, &s->targetFramebuffer));
        BindGlesFramebuffer(0, s->targetFramebuffer);
        GLESCHK(gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->targetColorRT, 0));
        GLESCHK(gl.BindTexture(GL_TEXTURE_2D, (GLuint)saved));
    }
    // Independent of the target above. With both, the engine draws into the multisampled buffer,
    // which is resolved into the target texture; with multisampling alone it is resolved straight
    // into the system framebuffer.
    if (Multisampled(s))
    {
        GLESCHK(gl.GenRenderbuffers(1, &s->msaaColorRenderbuffer));
        GLESCHK(gl.BindRenderbuffer(GL_RENDERBUFFER, s->msaaColorRenderbuffer));
        GLESCHK(gl.GenFramebuffers(1, &s->msaaFramebuffer));
        BindGlesFramebuffer(0, s->msaaFramebuffer);
        MultisampleStorage(s, s->colorFormat);
        GLESCHK(gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s->msaaColorRenderbuffer));
    }
}

void DestroyColorTargetsGLES(ZavelDisplaySurfaceGLES* s)
{
    ScopedGlesContext guard(s);
    GLDispatchGLES* api = Dispatch();
    if (!api)
        return;
    auto& gl = api->gl;
    // This test must come before ReleaseTextureCacheTarget, which clears textureCache; after that
    // a cache texture could not be told from a plain one and would be deleted through GL.
    if (s->targetColorRT && !s->textureCache)
        GLESCHK(gl.DeleteTextures(1, &s->targetColorRT));
    s->targetColorRT = 0;
    // Both bindings are cleared so that neither the draw nor the read slot still names a
    // framebuffer deleted below.
    BindGlesFramebuffer(0, 0);
    BindGlesFramebuffer(1, 0);
    ReleaseTextureCacheTarget(s);
    if (s->targetFramebuffer)
        GLESCHK(gl.DeleteFramebuffers(1, &s->targetFramebuffer));
    if (s->msaaColorRenderbuffer)
        GLESCHK(gl.DeleteRenderbuffers(1, &s->msaaColorRenderbuffer));
    if (s->msaaFramebuffer)
        GLESCHK(gl.DeleteFramebuffers(1, &s->msaaFramebuffer));
    s->targetFramebuffer = s->msaaColorRenderbuffer = s->msaaFramebuffer = 0;
}

void CreateDepthBuffersGLES(ZavelDisplaySurfaceGLES* s)
{
    ScopedGlesContext guard(s);
    DestroyDepthBuffersGLES(s);
    // Tested after the destroy call, so turning the option on also removes an existing depth
    // buffer. CreateEngineSurfacesGLES then gives the engine a depth record without storage.
    if (s->noDepthAndStencil)
        return;
    GLDispatchGLES* api = Dispatch();
    if (!api)
        return;
    auto& gl = api->gl;
    s->depthFormat = supportsPackedDepthStencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24;
    GLESCHK(gl.GenRenderbuffers(1, &s->depthRenderbuffer));
    GLESCHK(gl.BindRenderbuffer(GL_RENDERBUFFER, s->depthRenderbuffer));
    // The depth buffer needs the same sample count as the colour buffer it is attached beside, so
    // both are chosen by the same Multisampled test.
    if (!Multisampled(s))
        GLESCHK(gl.RenderbufferStorage(GL_RENDERBUFFER, s->depthFormat, s->renderWidth, s->renderHeight));
    else
        MultisampleStorage(s, s->depthFormat);
    // Depth belongs to the framebuffer the engine draws into: multisampled first, then the target,
    // then the system one. These must exist by now; a depth buffer made before the colour targets
    // would end up on the system framebuffer.
    BindGlesFramebuffer(0, s->msaaFramebuffer ? s->msaaFramebuffer : s->targetFramebuffer ? s->targetFramebuffer : s->systemFramebuffer);
    GLESCHK(gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, s->depthRenderbuffer));
    // The packed format holds both parts in one renderbuffer, so it is attached a second time as
    // stencil. With GL_DEPTH_COMPONENT24 there is no stencil attachment.
    if (s->depthFormat == GL_DEPTH24_STENCIL8)
        GLESCHK(gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s->depthRenderbuffer));
}

void DestroyDepthBuffersGLES(ZavelDisplaySurfaceGLES* s)
{
    ScopedGlesContext guard(s);
    GLDispatchGLES* api = Dispatch();
    if (api && s->depthRenderbuffer)
        GLESCHK(api->gl.DeleteRenderbuffers(1, &s->depthRenderbuffer));
    s->depthRenderbuffer = 0;
}

void CreateEngineSurfacesGLES(ZavelDisplaySurfaceGLES* s)
{
    ScopedGlesContext guard(s);
    ExternalSurfaceDesc render;
    render.width = (int32_t)s->renderWidth;
    render.height = (int32_t)s->renderHeight;
    // The count follows the framebuffer that was really made: with msaaSamples 4 but no
    // multisample support there is no msaaFramebuffer, and the engine is told 1.
    render.samples = s->msaaFramebuffer ? std::max(1, s->msaaSamples) : 1;
    ExternalSurfaceDesc system;
    system.width = (int32_t)s->drawableWidth;
    system.height = (int32_t)s->drawableHeight;

    // Starts from direct drawing to the screen and is overridden when an off-screen buffer exists,
    // in the same order of preference as the depth attachment. Only the target is a texture; the
    // other two are renderbuffers.
    uint32_t framebuffer = s->systemFramebuffer, color = s->systemColorRenderbuffer;
    bool isTexture = false;
    if (s->msaaFramebuffer)
        framebuffer = s->msaaFramebuffer, color = s->msaaColorRenderbuffer;
    else if (s->targetFramebuffer)
        framebuffer = s->targetFramebuffer, color = s->targetColorRT, isTexture = true;
    s->engineColorBuffer = WrapShellBuffer(s->engineColorBuffer, true, isTexture ? color : 0, isTexture ? 0 : color, s->colorFormat, render);
    s->engineDepthBuffer = s->depthRenderbuffer
        ? WrapShellBuffer(s->engineDepthBuffer, false, 0, s->depthRenderbuffer, s->depthFormat, render)
        : ShellPlaceholder(s->engineDepthBuffer, false, render);
    // Ties the pair of records to the existing framebuffer, so it comes after both records have
    // been filled in.
    RegisterGlesSurfaceFramebuffer(s->engineColorBuffer, s->engineDepthBuffer, framebuffer);

    // The on-screen buffers need records of their own only when the engine draws elsewhere. The
    // depth one is a placeholder, since the screen gets only a colour copy.
    if (s->msaaFramebuffer || s->targetFramebuffer)
    {
        s->systemColorBuffer = WrapShellBuffer(s->systemColorBuffer, true, 0, s->systemColorRenderbuffer, s->colorFormat, system);
        s->systemDepthBuffer = ShellPlaceholder(s->systemDepthBuffer, false, system);
        RegisterGlesSurfaceFramebuffer(s->systemColorBuffer, s->systemDepthBuffer, s->systemFramebuffer);
        // A separate resolved record is needed only when the path has three stages: multisampled
        // buffer, target texture, screen. With one off-screen stage a record from an earlier setup
        // is dropped.
        if (s->msaaFramebuffer && s->targetFramebuffer)
            s->resolvedColorBuffer = WrapShellBuffer(s->resolvedColorBuffer, true, s->targetColorRT, 0, s->colorFormat, render);
        else
        {
            DestroyExternalSurface(s->resolvedColorBuffer);
            s->resolvedColorBuffer = nullptr;
        }
    }
    else
    {
        // The engine pair itself describes the screen here, so records left from a setup with
        // off-screen buffers are destroyed. A null systemColorBuffer thus means direct drawing.
        for (RenderSurfaceBase** r : {&s->systemColorBuffer, &s->systemDepthBuffer, &s->resolvedColorBuffer})
        {
            DestroyExternalSurface(*r);
            *r = nullptr;
        }
    }
}

void DestroyEngineSurfacesGLES(ZavelDisplaySurfaceGLES* s)
{
    ScopedGlesContext guard(s);
    // Goes through pointers to the fields so that each is cleared along with its record;
    // WrapShellBuffer would otherwise refill a destroyed one.
    for (RenderSurfaceBase** r : {&s->engineColorBuffer, &s->systemColorBuffer, &s->engineDepthBuffer,
                                  &s->systemDepthBuffer, &s->resolvedColorBuffer})
    {
        DestroyExternalSurface(*r);
        *r = nullptr;
    }
}

void PreparePresentGLES(ZavelDisplaySurfaceGLES* s)
{
    {
        ScopedGlesContext guard(s);
        GLDispatchGLES* api = Dispatch();
        // Resolves the samples first, because the screenshot, the delegate and the copy to the
        // screen all come after and need the finished picture.
        if (api && Multisampled(s) && s->msaaFramebuffer)
        {
            BindGlesFramebuffer(1, s->msaaFramebuffer);
            BindGlesFramebuffer(0, s->targetFramebuffer ? s->targetFramebuffer : s->systemFramebuffer);
            // Depth and stencil are not part of the resolve and can go now; colour must stay until
            // it has been read.
            Discard(s, GL_READ_FRAMEBUFFER, false);
            // Source and destination rectangles are equal because a multisample resolve cannot
            // scale. This also fits when the system framebuffer is the destination, since a
            // missing target means render and drawable sizes were equal. The Apple resolve call is
            // used on ES 2 when it exists.
            if (api->gl.BlitFramebuffer && (ApiAtLeast3(s) || !api->gl.ResolveMultisampleFramebufferAPPLE))
                GLESCHK(api->gl.BlitFramebuffer(0, 0, s->renderWidth, s->renderHeight, 0, 0, s->renderWidth,
                                                s->renderHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST));
            else if (api->gl.ResolveMultisampleFramebufferAPPLE)
                GLESCHK(api->gl.ResolveMultisampleFramebufferAPPLE());
        }
        if (s->screenshotAllowed && HasPendingScreenshot())
        {
            // Reads the single-sampled picture before it is scaled to the screen, so with a target
            // the screenshot has the render size, not the drawable size.
            BindGlesFramebuffer(1, s->targetFramebuffer ? s->targetFramebuffer : s->systemFramebuffer);
            CapturePendingScreenshot();
        }
    }
    // Called after the guard's block has ended, so the delegate runs with the context that was
    // current before this function.
    if (RenderPluginDelegate* d = GetAppRenderDelegate())
        if (d->RespondsTo(kOnFrameResolved))
            d->onFrameResolved();
    // Only an off-screen target needs the copy, which also scales from render to drawable size.
    // Otherwise the frame is already in the system framebuffer. The source is the resolved texture
    // when multisampling is on, else the engine's own colour buffer. The records must be up to
    // date, so CreateEngineSurfacesGLES has to run after the targets change.
    if (s->targetColorRT)
    {
        ScopedGlesContext guard(GetMainDisplayGlesContext());
        if (SHELL_ASSERT(s->systemColorBuffer != 0 && s->systemDepthBuffer != 0,
                         "surface->systemColorBuffer != 0 && surface->systemDepthBuffer != 0"))
            PrepareDisplayForPresent(s->resolvedColorBuffer ? s->resolvedColorBuffer : s->engineColorBuffer,
                                     s->systemColorBuffer, s->systemDepthBuffer);
    }
    // Comes last because the off-screen colour discarded here is the source of the steps above.
    if (supportsDiscard)
    {
        ScopedGlesContext guard(s);
        if (s->msaaFramebuffer)
        {
            // The screenshot or the copy may have bound another read framebuffer.
            BindGlesFramebuffer(1, s->msaaFramebuffer);
            Discard(s, GL_READ_FRAMEBUFFER, true);
        }
        if (s->targetFramebuffer)
        {
            BindGlesFramebuffer(0, s->targetFramebuffer);
            Discard(s, GL_DRAW_FRAMEBUFFER, true);
        }
        BindGlesFramebuffer(0, s->systemFramebuffer);
        // Colour is kept: it is the picture PresentGLES is about to show.
        Discard(s, GL_DRAW_FRAMEBUFFER, false);
    }
}

void PresentGLES(ZavelDisplaySurfaceGLES* s)
{
    if (!s->context || !s->systemColorRenderbuffer)
        return;
    ScopedGlesContext guard(s);
    GLDispatchGLES* api = Dispatch();
    if (!api)
        return;
    // Presenting shows the renderbuffer that is bound, and the steps before may have left another
    // one there.
    GLESCHK(api->gl.BindRenderbuffer(GL_RENDERBUFFER, s->systemColorRenderbuffer));
    s->context->PresentRenderbuffer();
}

// OpenGL ES surfaces need no work of their own at the start or end of a frame; theirs is done when
// presenting.
void StartFrameRenderingGLES(ZavelDisplaySurfaceGLES*) {}
void EndFrameRenderingGLES(ZavelDisplaySurfaceGLES*) {}
