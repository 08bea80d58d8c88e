/*
 * Implements share groups, contexts and layers over gles::Context and gles::WindowSurface. The
 * factory functions all end in Create, which refuses a group whose version is below the requested
 * API. SetCurrentContext binds the group's EGL context and records the caller's context, and both
 * storage and presenting require that recorded context to be of the same group. Storage notes
 * which drawable served the bound renderbuffer, in a table keyed by group and renderbuffer name,
 * and presenting looks the drawable up there. The table holds raw pointers, so the destructors of
 * drawables and groups remove their entries.
 */
#include "Platform/GLES/EAGLContext.h"

#include "Platform/GLES/GLESContext.h"
#include "Platform/GLES/GLESWindow.h"
#include "Runtime/Core/Log/LogReport.h"

#include <GLES3/gl3.h>

#include <cmath>
#include <map>

namespace
{
    // The context current on the main thread (the platform keeps one per thread; the shell only
    // uses the main thread).
    EAGLContext* s_Current = nullptr;

    // GL entry points looked up at run time. A member stays null when the lookup finds nothing.
    struct GLCalls
    {
        PFNGLGETINTEGERVPROC getIntegerv = nullptr;
        PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
        PFNGLGETERRORPROC getError = nullptr;
        PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
        PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
        PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
        PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
        PFNGLBLITFRAMEBUFFERPROC blitFramebuffer = nullptr;
        PFNGLISENABLEDPROC isEnabled = nullptr;
        PFNGLDISABLEPROC disable = nullptr;
        PFNGLENABLEPROC enable = nullptr;
        PFNGLFLUSHPROC flush = nullptr;
    };

    // Loads the table on the first call and keeps it for the process, so every context uses the
    // same pointers.
    const GLCalls& GL()
    {
        static GLCalls calls = [] {
            GLCalls c;
#define LOAD(member, name) c.member = reinterpret_cast<decltype(c.member)>(gles::GetProcAddress(name))
            LOAD(getIntegerv, "glGetIntegerv");
            LOAD(renderbufferStorage, "glRenderbufferStorage");
            LOAD(getError, "glGetError");
            LOAD(genFramebuffers, "glGenFramebuffers");
            LOAD(deleteFramebuffers, "glDeleteFramebuffers");
            LOAD(bindFramebuffer, "glBindFramebuffer");
            LOAD(framebufferRenderbuffer, "glFramebufferRenderbuffer");
            LOAD(blitFramebuffer, "glBlitFramebuffer");
            LOAD(isEnabled, "glIsEnabled");
            LOAD(disable, "glDisable");
            LOAD(enable, "glEnable");
            LOAD(flush, "glFlush");
#undef LOAD
            return c;
        }();
        return calls;
    }

    // Rounds down: 187.5 points at scale 3 is 562.5, giving 562. Negative, NaN and huge products
    // give 0, which keeps the cast within int and makes RenderbufferStorageFromDrawable refuse the
    // size.
    int ToPixels(double points, double scale)
    {
        const double pixels = std::floor(points * scale);
        return pixels > 0 && pixels < 1e9 ? (int)pixels : 0;
    }

    // Which drawable gave each renderbuffer its storage, per share group.
    std::map<const EAGLSharegroup*, std::map<unsigned, EAGLDrawable*>>& Drawables()
    {
        static std::map<const EAGLSharegroup*, std::map<unsigned, EAGLDrawable*>> map;
        return map;
    }

    // Returns 0 both when nothing is bound and when glGetIntegerv is missing. Callers treat 0 as
    // failure.
    unsigned BoundRenderbuffer()
    {
        GLint name = 0;
        if (GL().getIntegerv)
            GL().getIntegerv(GL_RENDERBUFFER_BINDING, &name);
        return (unsigned)name;
    }
}

EAGLDrawable::~EAGLDrawable()
{
    // One drawable may have served renderbuffers in several groups, so every group is searched.
    // Only the table changes; the GL storage stays.
    for (auto& group : Drawables())
        std::erase_if(group.second, [this](const auto& entry) { return entry.second == this; });
}

// The key is the group's address. Without the erase, a later group allocated at the same address
// would inherit drawables for its own renderbuffer names.
EAGLSharegroup::~EAGLSharegroup() { Drawables().erase(this); }

bool EAGLSharegroup::MakeCurrent()
{
    if (m_Window)
        return m_Window->MakeCurrent();
    if (!m_Context)
        return false;
    // Testing first avoids a needless rebind when the context is already current on this thread.
    return m_Context->IsCurrent() || m_Context->MakeCurrent();
}

bool EAGLSharegroup::IsCurrent() const
{
    if (m_Context)
        return m_Context->IsCurrent();
    return m_Window != nullptr && gles::GetCurrentGLContext() != nullptr;
}

int EAGLSharegroup::GetMajorVersion() const
{
    if (m_Window)
        return m_Window->GetMajorVersion();
    // With neither window nor context the version is 0, below both API numbers, so Create returns
    // null for such a group.
    return m_Context ? m_Context->GetMajorVersion() : 0;
}

std::shared_ptr<EAGLContext> EAGLContext::Create(int api, const std::shared_ptr<EAGLSharegroup>& sharegroup)
{
    if (api != kEAGLRenderingAPIOpenGLES2 && api != kEAGLRenderingAPIOpenGLES3)
        return nullptr;
    std::shared_ptr<EAGLSharegroup> group = sharegroup;
    if (!group)
    {
        group.reset(new EAGLSharegroup());
        // m_Owned holds the lifetime and m_Context is the pointer in use, so owned and borrowed
        // contexts take the same path elsewhere. If creation fails, the group and its context are
        // freed on return.
        group->m_Owned.reset(new gles::Context());
        gles::ContextDesc desc;
        desc.majorVersion = api;
        desc.allowFallbackToES2 = false;
        if (!group->m_Owned->Create(desc))
            return nullptr;
        group->m_Context = group->m_Owned.get();
    }
    // A group made for ES 2 cannot serve an ES 3 context.
    if (group->GetMajorVersion() < api)
        return nullptr;
    std::shared_ptr<EAGLContext> context(new EAGLContext());
    context->m_API = api;
    context->m_Sharegroup = group;
    return context;
}

std::shared_ptr<EAGLContext> EAGLContext::CreateOnPlatformContext(gles::Context& platformContext, int api)
{
    std::shared_ptr<EAGLSharegroup> group(new EAGLSharegroup());
    // m_Owned stays empty, so the group's end leaves the borrowed context alone. Asking for API 3
    // over an ES 2 context returns null.
    group->m_Context = &platformContext;
    return Create(api, group);
}

std::shared_ptr<EAGLContext> EAGLContext::CreateOnWindowSurface(gles::WindowSurface& surface, int api)
{
    std::shared_ptr<EAGLSharegroup> group(new EAGLSharegroup());
    group->m_Window = &surface;
    return Create(api, group);
}

EAGLContext::~EAGLContext()
{
    // s_Current is a plain pointer and would dangle otherwise.
    if (s_Current == this)
        s_Current = nullptr;
}

bool EAGLContext::SetCurrentContext(EAGLContext* context)
{
    // The group is bound before s_Current changes, so a failed bind leaves the previous context
    // recorded.
    if (context && !context->m_Sharegroup->MakeCurrent())
        return false;
    s_Current = context;
    return true;
}

EAGLContext* EAGLContext::GetCurrentContext() { return s_Current; }

bool EAGLContext::RenderbufferStorageFromDrawable(EAGLDrawable* drawable)
{
    // Groups are compared, not contexts: renderbuffer names are shared, so any context of the
    // group may be the current one.
    if (s_Current == nullptr || s_Current->m_Sharegroup != m_Sharegroup || !GL().renderbufferStorage)
        return false;
    const unsigned renderbuffer = BoundRenderbuffer();
    if (renderbuffer == 0)
        return false;
    std::map<unsigned, EAGLDrawable*>& drawables = Drawables()[m_Sharegroup.get()];
    if (drawable == nullptr)
    {
        // With the entry gone, a later PresentRenderbuffer on this renderbuffer returns false.
        drawables.erase(renderbuffer);
        GL().renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 0, 0);
        return true;
    }
    const int width = drawable->GetDrawablePixelWidth(), height = drawable->GetDrawablePixelHeight();
    // A layer whose bounds are still 0 ends here, before any GL call, so earlier storage and its
    // table entry are untouched.
    if (width <= 0 || height <= 0)
    {
        ErrorStringMsg("EAGLContext: a drawable of %d x %d pixels has no storage to give", width, height);
        return false;
    }
    GL().renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    if (GL().getError && GL().getError() != GL_NO_ERROR)
        return false;
    // Recorded only after the storage call. A second drawable for the same renderbuffer replaces
    // the first.
    drawables[renderbuffer] = drawable;
    return true;
}

bool EAGLContext::PresentRenderbuffer()
{
    if (s_Current == nullptr || s_Current->m_Sharegroup != m_Sharegroup)
        return false;
    const unsigned renderbuffer = BoundRenderbuffer();
    std::map<unsigned, EAGLDrawable*>& drawables = Drawables()[m_Sharegroup.get()];
    auto it = drawables.find(renderbuffer);
    if (renderbuffer == 0 || it == drawables.end())
        return false;
    it->second->PresentRenderbuffer(*this, renderbuffer);
    return true;
}

// ---------------------------------------------------------------------------------------------
// CAEAGLLayer

int CAEAGLLayer::GetDrawablePixelWidth() const { return ToPixels(boundsWidth, contentsScale); }
int CAEAGLLayer::GetDrawablePixelHeight() const { return ToPixels(boundsHeight, contentsScale); }

void CAEAGLLayer::PresentRenderbuffer(EAGLContext& context, unsigned renderbuffer)
{
    // Counted before the branch, so headless presents count as well.
    ++m_PresentCount;
    const GLCalls& gl = GL();
    if (m_Window == nullptr || !gl.blitFramebuffer)
    {
        // Headless: the pixels stay in the renderbuffer.
        if (gl.flush)
            gl.flush();
        return;
    }
    // Copy onto the window's default framebuffer, scaled to its size, and show it. The
    // bindings are put back so the engine's view of them stays true.
    GLint draw = 0, read = 0;
    gl.getIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    gl.getIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    const bool scissor = gl.isEnabled(GL_SCISSOR_TEST);
    GLuint fbo = 0;
    // A blit reads from a framebuffer, so the renderbuffer is attached to a temporary one on the
    // read target.
    gl.genFramebuffers(1, &fbo);
    gl.bindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    gl.framebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor box also clips blits and would cut the copied image.
    if (scissor)
        gl.disable(GL_SCISSOR_TEST);
    const int w = GetDrawablePixelWidth(), h = GetDrawablePixelHeight();
    const int ww = m_Window->GetWidth(), wh = m_Window->GetHeight();
    // Equal sizes copy pixel for pixel. Otherwise the image is filtered, as when a 750 x 1334
    // layer goes to a 375 x 667 window.
    gl.blitFramebuffer(0, 0, w, h, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, (w == ww && h == wh) ? GL_NEAREST : GL_LINEAR);
    if (scissor)
        gl.enable(GL_SCISSOR_TEST);
    gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
    gl.bindFramebuffer(GL_READ_FRAMEBUFFER, read);
    gl.deleteFramebuffers(1, &fbo);
    m_Window->Present();
}
