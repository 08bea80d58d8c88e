/*
 * Checks the EGL context wrapper against a real driver: creation, being current per thread, object
 * sharing and entry point lookup. GL functions are fetched by name through the wrapper, so drawing
 * with them tests the lookup too. Tests that draw need a context made current first and release it
 * at the end.
 */
#include "Platform/GLES/GLESContext.h"

#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cstring>
#include <string>
#include <thread>

namespace
{
    class GLESContextTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A skip raised in SetUp keeps the test body from running, so the bodies can assume a
            // display.
            if (!gles::IsDisplayAvailable())
                GTEST_SKIP() << "no EGL display can be created on this machine";
        }
    };

    // F must match the real signature of the named function, since the cast hides any mismatch. An
    // unknown name comes back as a null pointer.
    template<typename F> F Proc(const char* name)
    {
        return reinterpret_cast<F>(gles::GetProcAddress(name));
    }
}

TEST_F(GLESContextTest, CreatesCurrentContextAndClearsReadsBack)
{
    gles::Context ctx;
    ASSERT_TRUE(ctx.Create(gles::ContextDesc{}));
    ASSERT_TRUE(ctx.MakeCurrent());
    EXPECT_TRUE(ctx.IsCurrent());
    EXPECT_EQ(gles::GetCurrentGLContext(), ctx.GetNativeContext());
    EXPECT_GE(ctx.GetMajorVersion(), 2);

    auto getString = Proc<const GLubyte* (*)(GLenum)>("glGetString");
    ASSERT_NE(getString, nullptr);
    const char* version = reinterpret_cast<const char*>(getString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(std::string(version).rfind("OpenGL ES", 0), 0u) << version;

    // A surfaceless context has no default framebuffer: render into a renderbuffer.
    auto genFbo = Proc<void (*)(GLsizei, GLuint*)>("glGenFramebuffers");
    auto bindFbo = Proc<void (*)(GLenum, GLuint)>("glBindFramebuffer");
    auto genRb = Proc<void (*)(GLsizei, GLuint*)>("glGenRenderbuffers");
    auto bindRb = Proc<void (*)(GLenum, GLuint)>("glBindRenderbuffer");
    auto rbStorage = Proc<void (*)(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage");
    auto fboRb = Proc<void (*)(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer");
    auto status = Proc<GLenum (*)(GLenum)>("glCheckFramebufferStatus");
    auto clearColor = Proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor");
    auto clear = Proc<void (*)(GLbitfield)>("glClear");
    auto viewport = Proc<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
    auto readPixels = Proc<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
    GLuint fbo = 0, rb = 0;
    genFbo(1, &fbo);
    genRb(1, &rb);
    bindRb(GL_RENDERBUFFER, rb);
    // GL_RGBA8 is a core renderbuffer format from ES 3.0 on, while ES 2.0 guarantees only smaller
    // ones such as GL_RGBA4. Both hold 0.0 and 1.0 exactly, so the checks for 0 and 255 suit
    // either.
    rbStorage(GL_RENDERBUFFER, ctx.GetMajorVersion() >= 3 ? GL_RGBA8 : GL_RGBA4, 4, 4);
    bindFbo(GL_FRAMEBUFFER, fbo);
    fboRb(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    ASSERT_EQ(status(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    viewport(0, 0, 4, 4);
    clearColor(1.0f, 0.0f, 1.0f, 1.0f);
    clear(GL_COLOR_BUFFER_BIT);
    unsigned char pixels[4 * 4 * 4] = {};
    readPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[1], 0);
    EXPECT_EQ(pixels[2], 255);
    // The 4 x 4 pixels take 64 bytes, so byte 63 is the alpha of the last pixel and shows that the
    // clear reached the far corner.
    EXPECT_EQ(pixels[63], 255);

    auto delFbo = Proc<void (*)(GLsizei, const GLuint*)>("glDeleteFramebuffers");
    auto delRb = Proc<void (*)(GLsizei, const GLuint*)>("glDeleteRenderbuffers");
    // Unbinds the framebuffer before it and its renderbuffer are deleted, while the context is
    // still current.
    bindFbo(GL_FRAMEBUFFER, 0);
    delFbo(1, &fbo);
    delRb(1, &rb);
    gles::Context::ReleaseCurrent();
    EXPECT_FALSE(ctx.IsCurrent());
}

TEST_F(GLESContextTest, ES2RequestGivesES2AndSharedContextWorksOnAnotherThread)
{
    gles::ContextDesc desc;
    desc.majorVersion = 2;
    gles::Context main;
    ASSERT_TRUE(main.Create(desc));
    EXPECT_EQ(main.GetMajorVersion(), 2);

    gles::Context worker;
    // The worker asks for the default version 3 while sharing with an ES 2 context, so its own
    // version is not checked.
    ASSERT_TRUE(worker.Create(gles::ContextDesc{}, &main));
    bool ok = false;
    std::thread t([&] {
        // A context is current per thread, so this binding does not touch the main thread. It is
        // released before the thread ends, leaving worker free to be destroyed on the main thread.
        ok = worker.MakeCurrent() && worker.IsCurrent();
        gles::Context::ReleaseCurrent();
    });
    // The join comes before ok is read, so the write in the thread is finished and visible.
    t.join();
    EXPECT_TRUE(ok);
    EXPECT_FALSE(main.IsCurrent());
}

TEST_F(GLESContextTest, UnknownNamesAndNullGiveNoEntryPoint)
{
    EXPECT_EQ(gles::GetProcAddress(nullptr), nullptr);
    EXPECT_EQ(gles::GetProcAddress("eglNoSuchFunctionAnywhere"), nullptr);
}
