// OpenGL ES contexts over EGL. Stands in for the phone's context kit: the engine asks for a
// context of an API major version, makes it current on a thread and looks GL entry points up by
// name. Headless only: a surfaceless context (EGL_MESA_platform_surfaceless) where the display
// offers it, else a 1 x 1 pbuffer. Rendering goes to framebuffer objects the device creates.
//
// No EGL or GL header is included here, so engine headers can include this one.
#pragma once

#include <cstdint>

namespace gles
{
    typedef void (*ProcAddress)();

    struct ContextDesc
    {
        int majorVersion = 3;   // 3 asks for OpenGL ES 3.x (3.2 first, then lower), 2 for 2.0
        int minorVersion = -1;  // -1 the highest the driver gives
        bool allowFallbackToES2 = true; // a failed ES 3 request tries ES 2.0 next
        bool debug = false;
        // A pbuffer of this size is the context's default framebuffer (0: surfaceless where the
        // display allows it, else a 1 x 1 pbuffer).
        int pbufferWidth = 0, pbufferHeight = 0;
    };

    class Context
    {
    public:
        Context() = default;
        ~Context();
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;

        // Creates the context (sharing objects with share when given). False, with a report
        // naming the failing EGL step, when no display or no context can be had.
        bool Create(const ContextDesc& desc, Context* share = nullptr);
        void Destroy();
        bool IsValid() const { return m_Context != nullptr; }

        // Makes the context current on the calling thread (with its pbuffer when it has one).
        bool MakeCurrent();
        // Releases whatever context is current on the calling thread.
        static void ReleaseCurrent();
        bool IsCurrent() const;

        // The ES major version actually created (2 or 3) and whether it is surfaceless.
        int GetMajorVersion() const { return m_Major; }
        bool IsSurfaceless() const { return m_Surface == nullptr; }
        // Size of the pbuffer (0 x 0 when surfaceless).
        int GetSurfaceWidth() const { return m_SurfaceWidth; }
        int GetSurfaceHeight() const { return m_SurfaceHeight; }
        void* GetNativeContext() const { return m_Context; }

    private:
        void* m_Display = nullptr;
        void* m_Config = nullptr;
        void* m_Context = nullptr;
        void* m_Surface = nullptr;
        int m_Major = 0;
        int m_SurfaceWidth = 0, m_SurfaceHeight = 0;
    };

    // Looks a GL or EGL function up by name through eglGetProcAddress (Mesa answers core
    // functions too: EGL_KHR_get_all_proc_addresses). Null when the name is unknown.
    ProcAddress GetProcAddress(const char* name);

    // The native EGL context current on the calling thread, or null.
    void* GetCurrentGLContext();

    // True when an EGL display can be opened and initialised on this machine at all; image tests
    // skip (with a message) only when this is false.
    bool IsDisplayAvailable();
}
