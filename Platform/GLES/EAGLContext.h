// Stands in for the phone's OpenGL ES context object and its drawable layers. On this platform
// a share group is one EGL context (a pbuffer or surfaceless context of our own, one that the
// graphics device already owns, or a window's); the contexts of a group are views of it with
// their own API number, so objects, framebuffers included, are shared by every context of the
// group. Making a context current makes its group's EGL context current on the calling thread.
//
// A renderbuffer takes its storage from a drawable (a layer) and is presented through it; the
// layer decides what presenting means (a window shows the pixels, a headless layer keeps them).
// Main thread only, like the platform's. No EGL or GL header is included here.
#pragma once

#include <memory>
#include <string>

namespace gles { class Context; class WindowSurface; }

class EAGLContext;

enum EAGLRenderingAPI
{
    kEAGLRenderingAPIOpenGLES2 = 2,
    kEAGLRenderingAPIOpenGLES3 = 3,
};

// What a renderbuffer's storage comes from.
class EAGLDrawable
{
public:
    // A drawable that goes away is forgotten by every renderbuffer that took storage from it.
    virtual ~EAGLDrawable();
    // Pixel size of the storage the drawable hands out (bounds times contents scale).
    virtual int GetDrawablePixelWidth() const = 0;
    virtual int GetDrawablePixelHeight() const = 0;
    // Called with the drawable's renderbuffer bound, the context current.
    virtual void PresentRenderbuffer(EAGLContext& context, unsigned renderbuffer) = 0;
};

class EAGLSharegroup
{
public:
    ~EAGLSharegroup();
    EAGLSharegroup(const EAGLSharegroup&) = delete;
    EAGLSharegroup& operator=(const EAGLSharegroup&) = delete;

    bool MakeCurrent();
    bool IsCurrent() const;
    // The EGL context when the group has one of its own or borrows one; null for a window's.
    gles::Context* GetPlatformContext() const { return m_Context; }
    gles::WindowSurface* GetWindowSurface() const { return m_Window; }
    int GetMajorVersion() const;

private:
    friend class EAGLContext;
    EAGLSharegroup() = default;
    std::unique_ptr<gles::Context> m_Owned;
    gles::Context* m_Context = nullptr;
    gles::WindowSurface* m_Window = nullptr;
};

class EAGLContext
{
public:
    // A context of the API in a new share group (an EGL context of its own), or in `sharegroup`.
    // Null when the API cannot be had (an ES 3 request does not fall back to ES 2).
    static std::shared_ptr<EAGLContext> Create(int api, const std::shared_ptr<EAGLSharegroup>& sharegroup = nullptr);
    // A context over an EGL context someone else owns (it must outlive every context of the group).
    static std::shared_ptr<EAGLContext> CreateOnPlatformContext(gles::Context& context, int api);
    // A context over a window's context.
    static std::shared_ptr<EAGLContext> CreateOnWindowSurface(gles::WindowSurface& surface, int api);

    ~EAGLContext();
    EAGLContext(const EAGLContext&) = delete;
    EAGLContext& operator=(const EAGLContext&) = delete;

    int GetAPI() const { return m_API; }
    const std::shared_ptr<EAGLSharegroup>& GetSharegroup() const { return m_Sharegroup; }

    // Null clears the current context (the EGL context stays bound: others of the group use it).
    static bool SetCurrentContext(EAGLContext* context);
    static EAGLContext* GetCurrentContext();

    // The renderbuffer bound to the renderbuffer target takes RGBA8 storage of the drawable's
    // pixel size; a null drawable gives the storage back (size 0). False when no context of the
    // group is current or the size is not positive.
    bool RenderbufferStorageFromDrawable(EAGLDrawable* drawable);
    // Presents the bound renderbuffer through the drawable that gave its storage; false when it
    // has none.
    bool PresentRenderbuffer();

private:
    EAGLContext() = default;
    int m_API = 0;
    std::shared_ptr<EAGLSharegroup> m_Sharegroup;
};

// The layer an OpenGL ES renderbuffer takes its storage from: the view's size in points and its
// contents scale. Presenting copies the renderbuffer onto the window surface when one is
// attached (and shows it); without one the pixels stay in the renderbuffer, where the program
// reads them (screenshots, tests).
class CAEAGLLayer : public EAGLDrawable
{
public:
    double boundsWidth = 0, boundsHeight = 0; // points
    double contentsScale = 1;                 // pixels per point
    bool opaque = false;
    // Drawable properties.
    bool retainedBacking = false;
    std::string colorFormat = "RGBA8";

    void SetWindowSurface(gles::WindowSurface* surface) { m_Window = surface; }
    gles::WindowSurface* GetWindowSurface() const { return m_Window; }
    int GetPresentCount() const { return m_PresentCount; }

    int GetDrawablePixelWidth() const override;
    int GetDrawablePixelHeight() const override;
    void PresentRenderbuffer(EAGLContext& context, unsigned renderbuffer) override;

private:
    gles::WindowSurface* m_Window = nullptr;
    int m_PresentCount = 0;
};
