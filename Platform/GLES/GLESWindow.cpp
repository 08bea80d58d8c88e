/*
 * Puts a frame surface behind one interface with two backings, an SDL2 window or an off-screen
 * pbuffer. Create picks the backing and records it in m_Kind, and the methods that act on the
 * surface branch on that field. The window path owns an SDL window, an SDL context and one hold on
 * SDL's video subsystem, while the pbuffer path leaves everything to m_Pbuffer. Destroy clears
 * both paths, so it also serves as the reset before a new Create and after a failed window
 * attempt.
 */
#include "Platform/GLES/GLESWindow.h"

#include "Runtime/Core/Log/LogReport.h"

#include <SDL2/SDL.h>

#include <cstdlib>

namespace gles
{
bool IsWindowSystemAvailable()
{
    // A variable that is set but empty counts as not set, so DISPLAY="" alone gives false.
    auto set = [](const char* name) {
        const char* v = getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
}

WindowSurface::~WindowSurface()
{
    Destroy();
}

bool WindowSurface::Create(const SurfaceDesc& desc)
{
    // A second Create starts from nothing, and a refused size therefore also leaves the surface at
    // kSurfaceNone.
    Destroy();
    if (desc.width <= 0 || desc.height <= 0)
    {
        ErrorStringMsg("WindowSurface: size %dx%d is not valid", desc.width, desc.height);
        return false;
    }
    if (desc.allowWindow && IsWindowSystemAvailable())
    {
        // EGL under SDL as well, so GL entry points come from eglGetProcAddress either way.
        SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
        {
            m_VideoInitialized = true;
            // A request for version 3 gives {3, 2}, one for version 2 gives {2, 2}. The check on i
            // == 1 keeps the second entry from repeating a failed ES 2 attempt or from running
            // when the fallback is not allowed.
            const int majors[2] = {desc.context.majorVersion >= 3 ? 3 : 2, 2};
            for (int i = 0; i < 2 && !m_GLContext; ++i)
            {
                if (i == 1 && (majors[0] == 2 || !desc.context.allowFallbackToES2))
                    break;
                // SDL reads these attributes when it creates the window and the context, so they
                // have to be set before both.
                SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
                SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, majors[i]);
                SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
                SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
                SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
                SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
                SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
                SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, desc.context.debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
                // The ES 2 attempt reuses the window that the ES 3 attempt made.
                if (!m_Window)
                {
                    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                         (desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
                    m_Window = SDL_CreateWindow(desc.title ? desc.title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                                desc.width, desc.height, flags);
                    if (!m_Window)
                        break;
                }
                m_GLContext = SDL_GL_CreateContext(static_cast<SDL_Window*>(m_Window));
                if (m_GLContext)
                    m_Major = majors[i];
            }
            if (m_GLContext)
            {
                m_Kind = kSurfaceWindow;
                return true;
            }
            // No window after all: note why and fall back to the pbuffer.
            PrintfConsole("WindowSurface: no OpenGL ES window (%s); rendering off-screen\n", SDL_GetError());
            // Gives back the window and the video subsystem before the pbuffer is tried, so the
            // two backings are not held together.
            Destroy();
        }
        else
            PrintfConsole("WindowSurface: no window system (%s); rendering off-screen\n", SDL_GetError());
    }
    // The caller's version, fallback and debug choices carry over; the surface size replaces any
    // pbuffer size set in desc.context.
    ContextDesc pbuffer = desc.context;
    pbuffer.pbufferWidth = desc.width;
    pbuffer.pbufferHeight = desc.height;
    if (!m_Pbuffer.Create(pbuffer))
        return false;
    m_Major = m_Pbuffer.GetMajorVersion();
    m_Kind = kSurfacePbuffer;
    return true;
}

void WindowSurface::Destroy()
{
    // The order matters: the context goes before the window it draws to, and the window before the
    // subsystem that made it.
    if (m_GLContext)
    {
        if (SDL_GL_GetCurrentContext() == m_GLContext)
            SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(m_GLContext);
        m_GLContext = nullptr;
    }
    if (m_Window)
    {
        SDL_DestroyWindow(static_cast<SDL_Window*>(m_Window));
        m_Window = nullptr;
    }
    if (m_VideoInitialized)
    {
        // SDL counts the users of a subsystem, so this must match exactly one successful
        // SDL_InitSubSystem, which m_VideoInitialized records.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        m_VideoInitialized = false;
    }
    m_Pbuffer.Destroy();
    m_Kind = kSurfaceNone;
    m_Major = 0;
    m_CloseRequested = false;
}

bool WindowSurface::MakeCurrent()
{
    switch (m_Kind)
    {
    case kSurfaceWindow:
        if (SDL_GL_MakeCurrent(static_cast<SDL_Window*>(m_Window), m_GLContext) != 0)
        {
            ErrorStringMsg("WindowSurface: the window's context cannot be made current (%s)", SDL_GetError());
            return false;
        }
        return true;
    case kSurfacePbuffer:
        return m_Pbuffer.MakeCurrent();
    default:
        return false;
    }
}

void WindowSurface::ReleaseCurrent()
{
    if (m_Kind == kSurfaceWindow)
        SDL_GL_MakeCurrent(static_cast<SDL_Window*>(m_Window), nullptr);
    else
        Context::ReleaseCurrent();
}

void WindowSurface::Present()
{
    if (m_Kind == kSurfaceWindow)
        SDL_GL_SwapWindow(static_cast<SDL_Window*>(m_Window));
    else if (m_Kind == kSurfacePbuffer)
    {
        typedef void (*FlushFunc)();
        if (FlushFunc flush = reinterpret_cast<FlushFunc>(GetProcAddress("glFlush")))
            flush();
    }
}

bool WindowSurface::PumpEvents()
{
    // Only the window loop below sets the flag, so a pbuffer surface reports true here.
    if (m_Kind != kSurfaceWindow)
        return !m_CloseRequested;
    SDL_Event e;
    while (SDL_PollEvent(&e))
    {
        // The request is sticky: once set, later calls return false until Destroy clears it. The
        // window ID check ignores the closing of another SDL window.
        if (e.type == SDL_QUIT)
            m_CloseRequested = true;
        else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
                 e.window.windowID == SDL_GetWindowID(static_cast<SDL_Window*>(m_Window)))
            m_CloseRequested = true;
    }
    return !m_CloseRequested;
}

int WindowSurface::GetWidth() const
{
    if (m_Kind == kSurfaceWindow)
    {
        int w = 0, h = 0;
        // The drawable size is in pixels and can exceed the window size on a high-DPI display,
        // where a window 640 wide may have 1280 pixels.
        SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(m_Window), &w, &h);
        return w;
    }
    return m_Pbuffer.GetSurfaceWidth();
}

int WindowSurface::GetHeight() const
{
    if (m_Kind == kSurfaceWindow)
    {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(m_Window), &w, &h);
        return h;
    }
    return m_Pbuffer.GetSurfaceHeight();
}
}
