// The surface a frame is presented on: a desktop window (SDL2) when a display exists, else an EGL
// pbuffer of the same size, so the shell runs the same way with and without a display. The
// surface owns its OpenGL ES context; the device renders into its own back buffer and copies it
// here at present time.
//
// No SDL, EGL or GL header is included here. One thread owns a surface (the one that made it
// current); PumpEvents runs on the thread that created it.
#pragma once

#include "Platform/GLES/GLESContext.h"

namespace gles
{
    enum SurfaceKind
    {
        kSurfaceNone = 0,
        kSurfaceWindow = 1,  // SDL2 window with an OpenGL ES context
        kSurfacePbuffer = 2, // headless EGL pbuffer
    };

    struct SurfaceDesc
    {
        const char* title = "Zavel";
        int width = 640, height = 480;
        bool allowWindow = true; // false: always the pbuffer
        bool visible = true;
        ContextDesc context;
    };

    class WindowSurface
    {
    public:
        WindowSurface() = default;
        ~WindowSurface();
        WindowSurface(const WindowSurface&) = delete;
        WindowSurface& operator=(const WindowSurface&) = delete;

        // A window when allowed and a window system answers, else the pbuffer. False (with a
        // report) when neither can be made or the size is not positive.
        bool Create(const SurfaceDesc& desc);
        void Destroy();
        bool MakeCurrent();
        void ReleaseCurrent();
        // Shows the default framebuffer (swap for a window; a flush for the pbuffer, whose
        // contents stay readable).
        void Present();
        // Handles pending window events; false once the user asked to close the window.
        bool PumpEvents();

        SurfaceKind GetKind() const { return m_Kind; }
        // Drawable size in pixels (a window may be resized by the user).
        int GetWidth() const;
        int GetHeight() const;
        int GetMajorVersion() const { return m_Major; }
        bool IsCloseRequested() const { return m_CloseRequested; }

    private:
        SurfaceKind m_Kind = kSurfaceNone;
        void* m_Window = nullptr;    // SDL_Window
        void* m_GLContext = nullptr; // SDL_GLContext
        Context m_Pbuffer;
        int m_Major = 0;
        bool m_CloseRequested = false;
        bool m_VideoInitialized = false;
    };

    // True when SDL can open windows here: a display ($DISPLAY, $WAYLAND_DISPLAY) or an explicit
    // $SDL_VIDEODRIVER.
    bool IsWindowSystemAvailable();
}
