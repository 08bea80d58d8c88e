// Surfaces over the shell's GL objects, and the back buffer drawn through the shell's
// framebuffer (ExternalSurfaces.h).
#include "Runtime/GfxDevice/ExternalSurfaces.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace
{
    // The colour record is the map key, so a colour has one framebuffer at a time, and registering
    // it again replaces both fields together.
    struct RegisteredFramebuffer
    {
        const RenderSurfaceBase* depth;
        GLuint framebuffer;
    };
    // Colour record -> the shell's framebuffer drawing into it (main thread).
    std::map<const RenderSurfaceBase*, RegisteredFramebuffer>& Framebuffers()
    {
        // Built on first use, so it can be reached from another file's static initialisation. The
        // keys are raw addresses: an entry has to go before its record is freed, or a later record
        // at the same address would inherit the old framebuffer.
        static std::map<const RenderSurfaceBase*, RegisteredFramebuffer> map;
        return map;
    }

    // The shell's surfaces are the real device's, also behind a threaded client (the shell owns
    // the real device while it works on them).
    GfxDeviceGLES* GetDeviceGLES()
    {
        // The cast gives null when the real device is not the GLES one, so a single null test in
        // the callers covers both a missing device and a device of another kind.
        return IsGfxDevice() ? dynamic_cast<GfxDeviceGLES*>(&GetRealGfxDevice()) : nullptr;
    }
}

ExternalSurfaceHooks& GetExternalSurfaceHooks()
{
    // One shared record handed out by reference: callers fill in the members they need, and each
    // call site here tests its member for null first.
    static ExternalSurfaceHooks hooks;
    return hooks;
}

// ---------------------------------------------------------------------------------------------
// The device's share

void GfxDeviceGLES::ReleaseShellSurfaceObjects(RenderSurfaceGLES& s, int keepTextureID)
{
    // The shell may have deleted and remade its objects (same names possibly): framebuffers made
    // for the old ones would attach a deleted object.
    if (s.renderbuffer)
        DestroyFramebuffersUsing(s.renderbuffer, true);
    // keepTextureID lets a surface be set up again around the ID it already has. If the surface
    // holds ID 7 and 7 is passed, the registration survives; if 0 or 9 is passed, the entry for 7
    // is dropped.
    if (s.textureID && s.textureID != keepTextureID)
    {
        auto it = m_Textures.find(s.textureID);
        // Only entries marked external are unregistered; a texture that the device made itself
        // stays in m_Textures.
        if (it != m_Textures.end() && it->second.external)
            UnregisterNativeTexture(s.textureID);
    }
    // The names are only forgotten here, with no GL delete call on the renderbuffers. This comes
    // last because the steps above still need the old names.
    s.renderbuffer = 0;
    s.stencilRenderbuffer = 0;
    s.textureID = 0;
}

// Switches the back buffer between the device's own framebuffer and the shell's, with
// m_BackBufferExternal as the state. The two back buffer records stay the same objects and only
// their fields are overwritten, so pointers to them remain valid across a switch.
void GfxDeviceGLES::SetExternalBackBuffer(const RenderSurfaceBase* color, const RenderSurfaceBase* depth, GLuint framebuffer)
{
    RenderSurfaceGLES* backColor = static_cast<RenderSurfaceGLES*>(m_BackBufferColor);
    RenderSurfaceGLES* backDepth = static_cast<RenderSurfaceGLES*>(m_BackBufferDepth);
    if (!backColor || !backDepth)
        return;
    auto& gl = m_Api.gl;
    // A colour that was never registered also lands here, because GetGlesSurfaceFramebuffer
    // returns 0 for it.
    if (color == nullptr || framebuffer == 0)
    {
        // Already on the device's own storage: going on would zero the names of live renderbuffers
        // and lose them.
        if (!m_BackBufferExternal)
            return;
        // The shell's names are dropped without being deleted, and before EnsureBackBuffer runs,
        // so the records no longer refer to shell objects when the device's own storage is set up.
        m_BackBufferExternal = false;
        m_RT->SetDefaultFramebuffer(0);
        backColor->renderbuffer = backDepth->renderbuffer = 0;
        backColor->textureID = backDepth->textureID = 0;
        backColor->flags = backDepth->flags = 0;
        backColor->samples = backDepth->samples = 1;
        EnsureBackBuffer(); // the device's own framebuffer serves again
        m_RT->BeginSwitch();
        return;
    }
    // Only the first switch deletes. On later calls the records already hold the shell's names,
    // and deleting those would destroy objects the device does not own.
    if (!m_BackBufferExternal)
    {
        // The device's own storage is not needed while the shell's framebuffer serves.
        gl.DeleteRenderbuffers(1, &backColor->renderbuffer);
        gl.DeleteRenderbuffers(1, &backDepth->renderbuffer);
        // Has to be read before SetDefaultFramebuffer below replaces it with the shell's name.
        GLuint own = m_RT->m_DefaultFramebuffer;
        gl.DeleteFramebuffers(1, &own);
        m_BackBufferExternal = true;
    }
    const RenderSurfaceGLES* c = static_cast<const RenderSurfaceGLES*>(color);
    const RenderSurfaceGLES* d = static_cast<const RenderSurfaceGLES*>(depth);
    m_RT->SetDefaultFramebuffer(framebuffer);
    // Size, samples and names are copied, not referenced. If the shell changes its surface later,
    // this method has to be called again for the device to see it.
    backColor->width = backDepth->width = c->width;
    backColor->height = backDepth->height = c->height;
    backColor->samples = backDepth->samples = c->samples;
    backColor->renderbuffer = c->renderbuffer;
    backColor->textureID = c->textureID;
    backColor->formatRow = c->formatRow;
    backColor->flags = kSurfaceExternalStorage;
    // The depth record is optional: without one the back buffer gets renderbuffer 0 and format row
    // 0.
    backDepth->renderbuffer = d ? d->renderbuffer : 0;
    backDepth->formatRow = d ? d->formatRow : 0;
    backDepth->flags = kSurfaceExternalStorage;
    m_BackBufferWidth = c->width;
    m_BackBufferHeight = c->height;
    // The shell binds framebuffers of its own between frames; the device's target is bound again
    // before the next draw.
    m_RT->BeginSwitch();
    m_Stats.SetScreenParams(c->width, c->height, 4, 4, 4, -1);
}

// ---------------------------------------------------------------------------------------------
// Entry points

RenderSurfaceBase* CreateShellPlaceholderSurface(bool isColor, const ExternalSurfaceDesc& desc, bool shell)
{
    GfxDeviceGLES* device = GetDeviceGLES();
    if (device == nullptr)
    {
        ErrorString("CreateShellPlaceholderSurface: no OpenGL ES device");
        return nullptr;
    }
    // The null surface makes InitShellSurfaceGLES allocate a record, and kSurfaceNoStorage makes
    // it return before it looks at the format, so the zero arguments are never used as real names.
    return InitShellSurfaceGLES(nullptr, isColor, kTexDim2D, 0, 0, 0, kSurfaceNoStorage, desc, shell);
}

// Ties a GL texture of the shell to an engine texture ID and returns that ID. A surface with ID 0
// given GL texture 12 gets a new ID; given GL texture 15 later, it keeps that ID, which is then
// registered for 15. A GL name of 0 changes nothing.
int RegisterShellTextureGLES(RenderSurfaceBase* surface, uint32_t glTexture)
{
    GfxDeviceGLES* device = GetDeviceGLES();
    if (device == nullptr || surface == nullptr)
        return surface ? surface->textureID : 0;
    if (surface->textureID == 0 && glTexture != 0)
        surface->textureID = GfxDevice::CreateTextureID();
    if (surface->textureID != 0 && glTexture != 0)
        device->RegisterNativeTexture(surface->textureID, (intptr_t)glTexture, surface->dim);
    return surface->textureID;
}

// Sets up a new record, or an existing one in place. Reuse keeps the address, which is the key in
// Framebuffers(), so a registered framebuffer stays attached to the surface.
RenderSurfaceBase* InitShellSurfaceGLES(RenderSurfaceBase* surface, bool isColor, int dimension, int textureID,
                                        uint32_t renderbuffer, int renderTextureFormat, uint32_t flags,
                                        const ExternalSurfaceDesc& desc, bool shell)
{
    GfxDeviceGLES* device = GetDeviceGLES();
    // Without a device the argument comes back untouched, which means null for a caller that asked
    // for a new record.
    if (device == nullptr)
    {
        ErrorString("InitShellSurfaceGLES: no OpenGL ES device");
        return surface;
    }
    if (surface == nullptr)
        surface = device->AllocRenderSurface(isColor);
    RenderSurfaceGLES& s = *static_cast<RenderSurfaceGLES*>(surface);
    // Runs before the fields are overwritten because it works from the old names. A surface
    // without storage passes 0, so its former texture registration is dropped whatever textureID
    // says.
    device->ReleaseShellSurfaceObjects(s, (flags & kSurfaceNoStorage) ? 0 : textureID);
    s.colorSurface = isColor;
    s.backBuffer = shell;
    s.width = desc.width;
    s.height = desc.height;
    s.loadAction = s.storeAction = 0;
    if (flags & kSurfaceNoStorage)
    {
        s.formatRow = 0;
        s.depth = 1;
        s.samples = 1;
        s.dim = kTexDim2D;
        s.flags = kSurfaceNoStorage;
        return surface;
    }
    // The lower bound of 1 keeps the clamp below valid, since std::clamp is undefined when its
    // upper limit is under its lower one. With a maximum of 4, a request for 8 samples gives 4 and
    // a request for 0 gives 1.
    const int maxSamples = std::max(1, (int)GetGraphicsCaps().gles.maxAASamples);
    s.textureID = textureID;
    // Never deleted by the device: the objects stay the shell's.
    s.flags = flags | kSurfaceExternalStorage;
    s.dim = dimension;
    s.depth = std::max(1, desc.depth);
    s.samples = std::clamp(desc.samples, 1, maxSamples);
    s.renderbuffer = renderbuffer;
    const GLTranslationGLES& translation = device->GetDispatch().translation;
    s.formatRow = translation.GetRenderTextureFormatRow(renderTextureFormat, (flags & kSurfaceSRGB) != 0);
    if (!isColor && s.formatRow <= 0)
        s.formatRow = translation.GetDepthFormatRow(kDepthFormat24); // the shell's depth buffers carry stencil
    // Only a surface drawn through its texture needs the device's texture entry. s.dim has to be
    // set by now, as the entry is made with it.
    if (s.textureID && !s.renderbuffer)
        device->GetOrCreateTexture(s.textureID, s.dim);
    return surface;
}

// Takes a surface apart in dependency order: back buffer use, framebuffer entry, shell objects,
// platform part, then the record itself. The pointer is dead afterwards.
void DestroyExternalSurface(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    GfxDeviceGLES* device = GetDeviceGLES();
    auto it = Framebuffers().find(surface);
    // The back buffer holds copies and no pointer to this surface, so it is recognised by
    // comparing the renderbuffer and texture ID. An unregistered colour needs no test, because it
    // resolves to framebuffer 0 and is not taken as the back buffer.
    if (it != Framebuffers().end())
    {
        // The device must not keep drawing through a framebuffer that is going away.
        if (device && device->HasExternalBackBuffer() && device->GetBackBufferColorSurface() &&
            static_cast<RenderSurfaceGLES*>(device->GetBackBufferColorSurface())->renderbuffer ==
                static_cast<RenderSurfaceGLES*>(surface)->renderbuffer &&
            device->GetBackBufferColorSurface()->textureID == surface->textureID)
            device->SetExternalBackBuffer(nullptr, nullptr, 0);
        Framebuffers().erase(it);
    }
    if (device == nullptr)
        return; // the device went first and freed what it had
    RenderSurfaceGLES* s = static_cast<RenderSurfaceGLES*>(surface);
    // Zeroes the shell's names first, so the platform destroy that follows finds none of them in
    // the record.
    device->ReleaseShellSurfaceObjects(*s, 0);
    device->DestroyRenderSurfacePlatform(surface);
    device->DeallocRenderSurface(surface);
}

void RegisterGlesSurfaceFramebuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth, uint32_t framebuffer)
{
    // A null colour is ignored, so a lookup with null finds nothing and yields framebuffer 0.
    if (color)
        Framebuffers()[color] = RegisteredFramebuffer{depth, framebuffer};
}

uint32_t GetGlesSurfaceFramebuffer(const RenderSurfaceBase* color)
{
    // Uses find and not operator[], which would insert an empty entry for each unknown colour.
    auto it = Framebuffers().find(color);
    return it != Framebuffers().end() ? it->second.framebuffer : 0;
}

void BindGlesFramebuffer(int index, uint32_t framebuffer)
{
    // Goes through the dispatch so that its record of the bound framebuffers stays right. Index 0
    // is the draw binding and 1 the read binding.
    if (GLDispatchGLES* api = GetCurrentGLDispatch())
        api->BindFramebuffer(index, framebuffer);
}

bool HasGlesExtension(const char* name)
{
    // An empty name has to be refused here, since strstr would find it at the start of any list.
    if (name == nullptr || *name == '\0' || HasCommandLineOption("no-extensions"))
        return false;
    GLDispatchGLES* api = GetCurrentGLDispatch();
    if (api == nullptr || !api->gl.GetString)
        return false;
    GfxDeviceGLES* device = GetDeviceGLES();
    const bool es3 = device ? device->GetApiLevel() >= 2 : false;
    // The indexed list gives whole names, so a plain comparison is exact. With no device es3 is
    // false and the single string below is searched instead.
    if (es3 && api->gl.GetStringi)
    {
        GLint count = 0;
        api->gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i)
        {
            const char* e = reinterpret_cast<const char*>(api->gl.GetStringi(GL_EXTENSIONS, (GLuint)i));
            if (e && strcmp(e, name) == 0)
                return true;
        }
        return false;
    }
    const char* all = reinterpret_cast<const char*>(api->gl.GetString(GL_EXTENSIONS));
    if (all == nullptr)
        return false;
    // The first occurrence decides, as the platform's lookup does.
    const char* p = strstr(all, name);
    if (p == nullptr)
        return false;
    // The character after the match tells a whole name from a prefix: in "GL_EXT_texture_rg " a
    // search for GL_EXT_texture stops at '_' and fails, while GL_EXT_texture_rg stops at the space
    // and succeeds.
    const char end = p[strlen(name)];
    return end == ' ' || end == '\0';
}

// A null colour is allowed and returns the device to its own framebuffer. The hook runs even when
// there is no GLES device.
void SetFrameBackBuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (GfxDeviceGLES* device = GetDeviceGLES())
        device->SetExternalBackBuffer(color, depth, GetGlesSurfaceFramebuffer(color));
    if (GetExternalSurfaceHooks().startFrameRenderingAllDisplays)
        GetExternalSurfaceHooks().startFrameRenderingAllDisplays();
}

void BindMainSurfaceAsBackBuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    GfxDeviceGLES* device = GetDeviceGLES();
    if (device == nullptr || color == nullptr)
        return;
    // Comes before the target setup below, which binds the device's own back buffer records and
    // relies on them already describing this surface.
    device->SetExternalBackBuffer(color, depth, GetGlesSurfaceFramebuffer(color));
    if (GetExternalSurfaceHooks().setMainScreenSize)
        GetExternalSurfaceHooks().setMainScreenSize(color->width, color->height);
    RenderTargetSetup setup;
    setup.color[0] = device->GetBackBufferColorSurface();
    setup.depth = device->GetBackBufferDepthSurface();
    setup.colorCount = 1;
    setup.flags = kFlagForceSetRT;
    device->SetRenderTargets(setup);
}

// Binds the given surfaces themselves and leaves the back buffer records alone. It needs only the
// general device interface, so it does not ask for the GLES type.
void SetPresentRenderTarget(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    GfxDevice* device = IsGfxDevice() ? &GetRealGfxDevice() : nullptr;
    if (device == nullptr || color == nullptr)
        return;
    RenderTargetSetup setup;
    setup.color[0] = color;
    setup.depth = depth;
    setup.colorCount = 1;
    setup.flags = kFlagForceSetRT;
    device->SetRenderTargets(setup);
}

void PrepareDisplayForPresent(RenderSurfaceBase* engineColor, RenderSurfaceBase* systemColor, RenderSurfaceBase* systemDepth)
{
    GfxDeviceGLES* device = GetDeviceGLES();
    if (device == nullptr || engineColor == nullptr || systemColor == nullptr)
        return;
    // The copy samples the source as a texture, so a colour buffer held only in a renderbuffer
    // cannot be shown this way.
    if (engineColor->textureID == 0)
    {
        ErrorString("PrepareDisplayForPresent: the display's colour buffer has no texture to copy");
        return;
    }
    // The target is set first because the viewport and the blit apply to it; the viewport spans
    // the whole system surface, so the image is stretched if the sizes differ.
    SetPresentRenderTarget(systemColor, systemDepth);
    device->SetViewport(RectInt{0, 0, systemColor->width, systemColor->height});
    device->BlitTexture(engineColor->textureID);
}

namespace
{
    SurfaceDetachHandler s_DetachHandler = nullptr;
}

// Holds a single handler: a second call replaces the first, and null removes it.
void SetSurfaceDetachHandler(SurfaceDetachHandler handler) { s_DetachHandler = handler; }

void DetachSurfacesFromCameras(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    // Rendering is finished before the handler runs, so pending work on the surfaces is done by
    // the time the handler lets go of them.
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->FinishRendering();
    if (s_DetachHandler)
        s_DetachHandler(color, depth);
}

void ResetExternalSurfaces()
{
    // Only the registrations and hooks are forgotten: no GL framebuffer is deleted, no surface
    // record is freed, and the detach handler stays set.
    Framebuffers().clear();
    GetExternalSurfaceHooks() = ExternalSurfaceHooks();
}
