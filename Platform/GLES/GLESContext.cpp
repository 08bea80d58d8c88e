/*
 * Opens one EGL display for the process and makes OpenGL ES contexts on it, with a pbuffer or with
 * no surface at all. Create tries a list of versions and fills the members only once config,
 * context and any needed surface exist, so a failed try leaves nothing behind. Destroy takes the
 * context and surface down but leaves the shared display open. Being current is per-thread state
 * in EGL, so the current-context functions speak for the calling thread alone.
 */
#include "Platform/GLES/GLESContext.h"

#include "Runtime/Core/Log/LogReport.h"
#include <cstring>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <mutex>

namespace gles
{
namespace
{
    // One display for the process: EGL reference-counts eglInitialize per display, and
    // terminating it while another context lives would break that context.
    struct DisplayState
    {
        // Opening is tried once. A failure is remembered too, and later calls keep getting
        // EGL_NO_DISPLAY.
        std::once_flag once;
        EGLDisplay display = EGL_NO_DISPLAY;
        bool surfaceless = false;
    };

    DisplayState& GetDisplayState()
    {
        static DisplayState s;
        return s;
    }

    // Matches whole names in a space-separated list. Looking for EGL_KHR_image in
    // "EGL_KHR_image_base EGL_KHR_image", the first hit is followed by an underscore and rejected,
    // the second ends the string and counts. The name must not be empty, or the search would not
    // advance.
    bool HasToken(const char* list, const char* name)
    {
        if (!list)
            return false;
        const size_t n = strlen(name);
        for (const char* p = list; (p = strstr(p, name)) != nullptr; p += n)
        {
            const bool startOk = p == list || p[-1] == ' ';
            const bool endOk = p[n] == ' ' || p[n] == '\0';
            if (startOk && endOk)
                return true;
        }
        return false;
    }

    // Prefers Mesa's surfaceless platform, which needs no window system, and falls back to the
    // default display. If both fail, the state keeps EGL_NO_DISPLAY.
    void OpenDisplay(DisplayState& s)
    {
        // Client extensions are asked for without a display. The result may be null, which
        // HasToken takes as an empty list.
        const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay && HasToken(clientExt, "EGL_MESA_platform_surfaceless"))
        {
            EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr))
            {
                s.display = d;
                s.surfaceless = true;
                return;
            }
        }
        EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr))
            s.display = d;
    }

    EGLDisplay AcquireDisplay(bool* surfaceless)
    {
        DisplayState& s = GetDisplayState();
        std::call_once(s.once, [&s] { OpenDisplay(s); });
        if (surfaceless)
            *surfaceless = s.surfaceless;
        return s.display;
    }

    // eglGetError describes the latest EGL call on this thread and resets the code, so call this
    // before any other EGL function.
    void ReportEGL(const char* step)
    {
        ErrorStringMsg("EGL: %s failed (error 0x%x)", step, (unsigned)eglGetError());
    }
}

Context::~Context()
{
    Destroy();
}

bool Context::Create(const ContextDesc& desc, Context* share)
{
    // Lets one object be created again, and means that a failed Create leaves it empty.
    Destroy();
    bool surfaceless = false;
    EGLDisplay display = AcquireDisplay(&surfaceless);
    if (display == EGL_NO_DISPLAY)
    {
        ErrorString("EGL: no display could be opened");
        return false;
    }
    // The bound API is per-thread state and decides what kind of context eglCreateContext makes.
    if (!eglBindAPI(EGL_OPENGL_ES_API))
    {
        ReportEGL("eglBindAPI(EGL_OPENGL_ES_API)");
        return false;
    }
    const char* displayExt = eglQueryString(display, EGL_EXTENSIONS);
    const bool configless = HasToken(displayExt, "EGL_KHR_no_config_context") ||
                            HasToken(displayExt, "EGL_MESA_configless_context");
    // Both dimensions must be positive to count as a request for a pbuffer: 64 x 0 is treated as
    // no size. Then no surface is made if EGL allows that, otherwise a 1 x 1 pbuffer.
    const bool sized = desc.pbufferWidth > 0 && desc.pbufferHeight > 0;
    const bool noSurface = !sized && (surfaceless || HasToken(displayExt, "EGL_KHR_surfaceless_context"));
    const EGLint surfaceWidth = sized ? desc.pbufferWidth : 1, surfaceHeight = sized ? desc.pbufferHeight : 1;

    // Versions to try, best first.
    struct Version { int major, minor; };
    Version tries[6];
    int tryCount = 0;
    // A negative minor version means the best available: 3.2, 3.1, 3.0, then 2.0 if fallback is
    // allowed. Minor version 1 without fallback tries 3.1 alone. For major version 2 the minor is
    // ignored.
    if (desc.majorVersion >= 3)
    {
        if (desc.minorVersion >= 0)
            tries[tryCount++] = {3, desc.minorVersion};
        else
        {
            tries[tryCount++] = {3, 2};
            tries[tryCount++] = {3, 1};
            tries[tryCount++] = {3, 0};
        }
        if (desc.allowFallbackToES2)
            tries[tryCount++] = {2, 0};
    }
    else
        tries[tryCount++] = {2, 0};

    for (int t = 0; t < tryCount && !m_Context; ++t)
    {
        const EGLint renderable = tries[t].major >= 3 ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_ES2_BIT;
        EGLConfig config = nullptr;
        EGLint configCount = 0;
        // The surface type is given even when it is 0, because EGL asks for window support if the
        // attribute is left out.
        const EGLint configAttribs[] = {
            EGL_RENDERABLE_TYPE, renderable,
            EGL_SURFACE_TYPE, noSurface ? 0 : EGL_PBUFFER_BIT,
            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
            EGL_NONE};
        // Having no matching config ends this try unless the display can make contexts without
        // one.
        if (!eglChooseConfig(display, configAttribs, &config, 1, &configCount) || configCount == 0)
        {
            config = nullptr;
            if (!configless)
                continue;
        }
        const EGLint contextAttribs[] = {
            EGL_CONTEXT_MAJOR_VERSION, tries[t].major,
            EGL_CONTEXT_MINOR_VERSION, tries[t].minor,
            EGL_CONTEXT_OPENGL_DEBUG, desc.debug ? EGL_TRUE : EGL_FALSE,
            EGL_NONE};
        EGLContext ctx = eglCreateContext(display, config ? config : EGL_NO_CONFIG_KHR,
                                          share ? (EGLContext)share->m_Context : EGL_NO_CONTEXT, contextAttribs);
        if (ctx == EGL_NO_CONTEXT)
            continue;
        EGLSurface surface = EGL_NO_SURFACE;
        if (!noSurface)
        {
            const EGLint pbufferAttribs[] = {EGL_WIDTH, surfaceWidth, EGL_HEIGHT, surfaceHeight, EGL_NONE};
            // A pbuffer needs a config, so a context made without one fails here when a surface is
            // required, and is destroyed before the next version.
            surface = config ? eglCreatePbufferSurface(display, config, pbufferAttribs) : EGL_NO_SURFACE;
            if (surface == EGL_NO_SURFACE)
            {
                eglDestroyContext(display, ctx);
                continue;
            }
        }
        m_Display = display;
        m_Config = config;
        m_Context = ctx;
        m_Surface = surface == EGL_NO_SURFACE ? nullptr : surface;
        // This is the major version asked for; EGL may return a later compatible one.
        m_Major = tries[t].major;
        m_SurfaceWidth = m_Surface ? surfaceWidth : 0;
        m_SurfaceHeight = m_Surface ? surfaceHeight : 0;
    }
    if (!m_Context)
    {
        // The error code belongs to the last EGL call, so failures of earlier tries are not
        // reported.
        ReportEGL("eglCreateContext (OpenGL ES)");
        return false;
    }
    return true;
}

void Context::Destroy()
{
    if (!m_Context)
        return;
    // EGL puts off destroying a context while it is current, so it is unbound from this thread
    // first.
    if (eglGetCurrentContext() == (EGLContext)m_Context)
        eglMakeCurrent((EGLDisplay)m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_Surface)
        eglDestroySurface((EGLDisplay)m_Display, (EGLSurface)m_Surface);
    eglDestroyContext((EGLDisplay)m_Display, (EGLContext)m_Context);
    m_Context = nullptr;
    m_Surface = nullptr;
    m_Config = nullptr;
    m_Major = 0;
    m_SurfaceWidth = m_SurfaceHeight = 0;
}

bool Context::MakeCurrent()
{
    if (!m_Context)
        return false;
    // One surface serves for both drawing and reading; without a surface the context is bound
    // alone.
    EGLSurface s = m_Surface ? (EGLSurface)m_Surface : EGL_NO_SURFACE;
    if (!eglMakeCurrent((EGLDisplay)m_Display, s, s, (EGLContext)m_Context))
    {
        ReportEGL("eglMakeCurrent");
        return false;
    }
    return true;
}

void Context::ReleaseCurrent()
{
    // Works on whichever context is current on this thread, even if it belongs to another object.
    EGLDisplay d = eglGetCurrentDisplay();
    if (d != EGL_NO_DISPLAY)
        eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool Context::IsCurrent() const
{
    return m_Context && eglGetCurrentContext() == (EGLContext)m_Context;
}

// A non-null result does not prove that the function is supported, since EGL may return a pointer
// for names the context lacks.
ProcAddress GetProcAddress(const char* name)
{
    return name ? reinterpret_cast<ProcAddress>(eglGetProcAddress(name)) : nullptr;
}

void* GetCurrentGLContext()
{
    EGLContext c = eglGetCurrentContext();
    return c == EGL_NO_CONTEXT ? nullptr : c;
}

bool IsDisplayAvailable()
{
    // The first call may open the display, so this query can do the initialization.
    return AcquireDisplay(nullptr) != EGL_NO_DISPLAY;
}
}
