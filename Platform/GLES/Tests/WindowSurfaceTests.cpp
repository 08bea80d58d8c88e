// The presentation surface: the pbuffer everywhere, the SDL2 window where a window system answers
// (SDL's off-screen video driver stands in for a display on machines without one).
#include "Platform/GLES/GLESWindow.h"

#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cstdlib>

namespace
{
    template<typename F> F Proc(const char* name) { return reinterpret_cast<F>(gles::GetProcAddress(name)); }

    // Clears the surface's default framebuffer and reads its top-right pixel back.
    void ClearAndReadCorner(int width, int height, const float color[4], uint8_t out[4])
    {
        // Framebuffer 0 is the surface's own buffer, which is what Present shows.
        Proc<void (*)(GLenum, GLuint)>("glBindFramebuffer")(GL_FRAMEBUFFER, 0);
        Proc<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport")(0, 0, width, height);
        Proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor")(color[0], color[1], color[2], color[3]);
        Proc<void (*)(GLbitfield)>("glClear")(GL_COLOR_BUFFER_BIT);
        // Reading at (width - 1, height - 1), such as (63, 31) for 64 x 32, shows that the buffer
        // really reaches the asked size; pixels outside it would have undefined values.
        Proc<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels")(width - 1, height - 1, 1, 1, GL_RGBA,
                                                                                            GL_UNSIGNED_BYTE, out);
    }
}

TEST(WindowSurface, PbufferHasTheAskedSizeAndADefaultFramebuffer)
{
    if (!gles::IsDisplayAvailable())
        GTEST_SKIP() << "no EGL display can be created on this machine";
    gles::WindowSurface surface;
    gles::SurfaceDesc desc;
    desc.width = 64;
    desc.height = 32;
    // Forces the pbuffer even on a machine with a display, so the kind checked below does not
    // depend on the environment.
    desc.allowWindow = false;
    ASSERT_TRUE(surface.Create(desc));
    EXPECT_EQ(surface.GetKind(), gles::kSurfacePbuffer);
    EXPECT_EQ(surface.GetWidth(), 64);
    EXPECT_EQ(surface.GetHeight(), 32);
    ASSERT_TRUE(surface.MakeCurrent());
    const float color[4] = {0, 1, 0, 1};
    uint8_t px[4] = {};
    ClearAndReadCorner(64, 32, color, px);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[0], 0);
    // The context is still current here, as the flush behind Present needs.
    surface.Present();
    EXPECT_TRUE(surface.PumpEvents());
    surface.ReleaseCurrent();
    surface.Destroy();
    EXPECT_EQ(surface.GetKind(), gles::kSurfaceNone);
    // After Destroy the kind is kSurfaceNone, for which MakeCurrent has nothing to bind and
    // returns false.
    EXPECT_FALSE(surface.MakeCurrent());
}

TEST(WindowSurface, InvalidSizesAreRefused)
{
    gles::WindowSurface surface;
    gles::SurfaceDesc desc;
    desc.width = 0;
    // The size is checked before any window or EGL work, so this test needs no display and has no
    // skip.
    EXPECT_FALSE(surface.Create(desc));
    EXPECT_EQ(surface.GetKind(), gles::kSurfaceNone);
}

TEST(WindowSurface, WindowWhereAWindowSystemAnswers)
{
    if (!gles::IsDisplayAvailable())
        GTEST_SKIP() << "no EGL display can be created on this machine";
    // Without a display, SDL's off-screen driver still makes windows with EGL contexts.
    const bool hadDriver = getenv("SDL_VIDEODRIVER") != nullptr;
    // Naming a driver makes IsWindowSystemAvailable true, which Create requires before it tries
    // SDL at all.
    if (!gles::IsWindowSystemAvailable())
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    gles::WindowSurface surface;
    gles::SurfaceDesc desc;
    desc.width = 40;
    desc.height = 30;
    desc.visible = false;
    const bool created = surface.Create(desc);
    // SDL reads the variable while Create starts its video subsystem, so it can go right after.
    // Removing it before the assertion keeps a failure here from leaking the setting into later
    // tests.
    if (!hadDriver)
        unsetenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(created);
    // Create also succeeds with the pbuffer, so the kind has to be checked before anything about
    // the window is.
    if (surface.GetKind() != gles::kSurfaceWindow)
        GTEST_SKIP() << "SDL has no OpenGL ES window here; the surface fell back to the pbuffer";
    EXPECT_GE(surface.GetMajorVersion(), 2);
    EXPECT_EQ(surface.GetWidth(), 40);
    EXPECT_EQ(surface.GetHeight(), 30);
    ASSERT_TRUE(surface.MakeCurrent());
    const float color[4] = {1, 0, 1, 1};
    uint8_t px[4] = {};
    ClearAndReadCorner(40, 30, color, px);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[2], 255);
    surface.Present();
    EXPECT_TRUE(surface.PumpEvents());
    // The context is still current at this point, so this also runs the branch of Destroy that
    // unbinds it first.
    surface.Destroy();
}
