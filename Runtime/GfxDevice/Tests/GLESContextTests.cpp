// Contexts of the OpenGL ES device on Mesa: a second context sharing objects with the master one
// keeps its own framebuffers, and a reload after a lost context starts the device over.
#include "Runtime/GfxDevice/Tests/GLESTestFixture.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"

#include <atomic>
#include <string>

namespace
{
    std::string s_ReloadOrder;
    void ReloadTexturesHook() { s_ReloadOrder += "textures "; }
    void ReloadRenderTexturesHook() { s_ReloadOrder += "render-textures "; }

    void ExpectEveryPixel(const std::vector<uint8_t>& px, uint8_t r, uint8_t g, uint8_t b, const char* what)
    {
        for (size_t i = 0; i < px.size(); i += 4)
        {
            ASSERT_EQ(px[i], r) << what << " pixel " << i / 4;
            ASSERT_EQ(px[i + 1], g) << what << " pixel " << i / 4;
            ASSERT_EQ(px[i + 2], b) << what << " pixel " << i / 4;
            ASSERT_EQ(px[i + 3], 255) << what << " pixel " << i / 4;
        }
    }
}

TEST_P(GLESImageTest, AReloadForgetsTheContextsObjectsAndTheDeviceRendersOn)
{
    s_ReloadOrder.clear();
    SetDeviceResourceReloadHook(kReloadTextures, &ReloadTexturesHook);
    SetDeviceResourceReloadHook(kReloadRenderTextures, &ReloadRenderTexturesHook);
    RenderSurfaceBase* before = MakeTarget(4, 4, kRTFormatARGB32);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
    m_Device->Clear(kGfxClearColor, red, 1, 0);
    {
        LogCapture log;
        m_Device->ReloadResources();
        EXPECT_TRUE(log.Contains("Cannot reload shaders on this platform"));
    }
    SetDeviceResourceReloadHook(kReloadTextures, nullptr);
    SetDeviceResourceReloadHook(kReloadRenderTextures, nullptr);
    EXPECT_EQ(s_ReloadOrder, "textures render-textures ");
    EXPECT_TRUE(m_Device->IsValidState());
    EXPECT_TRUE(m_Device->HandleInvalidState());

    // The back buffer is the target again, through a framebuffer made anew.
    m_Device->Clear(kGfxClearColor, green, 1, 0);
    ExpectEveryPixel(ReadRGBA(4, 4), 0, 255, 0, "back buffer");
    RenderSurfaceBase* after = MakeTarget(4, 4, kRTFormatARGB32);
    m_Device->Clear(kGfxClearColor, blue, 1, 0);
    ExpectEveryPixel(ReadRGBA(4, 4), 0, 0, 255, "new render texture");
    m_Device->DestroyRenderSurface(after);
    m_Device->DestroyRenderSurface(before);
}

TEST_P(GLESImageTest, ASecondContextKeepsItsOwnFramebuffers)
{
    if (GetParam())
        GTEST_SKIP() << "the second context is made current on this thread: direct device only";
    gles::Context* master = m_Real->GetPlatformContext();
    ASSERT_NE(master, nullptr);
    gles::Context second;
    gles::ContextDesc desc;
    desc.majorVersion = master->GetMajorVersion();
    ASSERT_TRUE(second.Create(desc, master));
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};

    {
        LogCapture log;
        m_Real->SetActiveContext(second.GetNativeContext()); // not current on this thread
        EXPECT_TRUE(log.Contains("not current on this thread"));
        EXPECT_LE(m_Real->GetContextCount(), 1u);
    }
    ASSERT_TRUE(second.MakeCurrent());
    m_Real->SetActiveContext(second.GetNativeContext());
    EXPECT_EQ(m_Real->GetContextCount(), 2u);
    EXPECT_EQ(m_Real->GetCachedFramebufferCount(), 0u) << "a new context starts without framebuffers";
    RenderSurfaceBase* target = MakeTarget(4, 4, kRTFormatARGB32);
    m_Real->Clear(kGfxClearColor, red, 1, 0);
    ExpectEveryPixel(ReadRGBA(4, 4), 255, 0, 0, "render texture in the second context");
    EXPECT_EQ(m_Real->GetCachedFramebufferCount(), 1u);

    // Back on the master context: the texture is shared, the framebuffer is not.
    m_Real->SetActiveContext(reinterpret_cast<void*>(1));
    EXPECT_EQ(m_Real->GetCachedFramebufferCount(), 0u);
    RenderTargetSetup setup;
    setup.color[0] = target;
    setup.colorCount = 1;
    m_Real->SetRenderTargets(setup);
    ExpectEveryPixel(ReadRGBA(4, 4), 255, 0, 0, "the same texture seen from the master context");
    m_Real->Clear(kGfxClearColor, green, 1, 0);
    EXPECT_EQ(m_Real->GetCachedFramebufferCount(), 1u);
    // Destroyed while the second context is not current: its framebuffer goes at its next turn.
    m_Real->DestroyRenderSurface(target);
    EXPECT_EQ(m_Real->GetCachedFramebufferCount(), 0u);

    ASSERT_TRUE(second.MakeCurrent());
    m_Real->SetActiveContext(second.GetNativeContext());
    EXPECT_EQ(m_Real->GetContextCount(), 2u) << "an existing context is selected, not made again";
    EXPECT_EQ(m_Real->GetCachedFramebufferCount(), 0u);
    m_Real->Clear(kGfxClearColor, blue, 1, 0);
    ExpectEveryPixel(ReadRGBA(4, 4), 0, 0, 255, "back buffer in the second context");

    m_Real->SetActiveContext(reinterpret_cast<void*>(1));
    ExpectEveryPixel(ReadRGBA(4, 4), 0, 0, 255, "the shared back buffer from the master context");
    second.Destroy();
}

// Other code sharing the context may delete the device's vertex array object; the next state
// reset makes and binds a new one instead of binding the dead name (draws need one bound).
TEST_P(GLESImageTest, ADeletedContextVertexArrayIsMadeAgain)
{
    if (GetParam())
        GTEST_SKIP() << "GL is called on this thread: direct device only";
    auto& gl = m_Real->GetDispatch().gl;
    ASSERT_TRUE(gl.IsVertexArray && gl.DeleteVertexArrays);
    GLint bound = 0;
    gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    ASSERT_NE(bound, 0);
    GLuint dead = GLuint(bound);
    gl.DeleteVertexArrays(1, &dead);
    m_Real->InvalidateState();
    gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_NE(bound, 0);
    EXPECT_TRUE(gl.IsVertexArray(GLuint(bound)));
}

// GL contexts are the OpenGL ES device's own.
INSTANTIATE_TEST_SUITE_P(Mesa, GLESImageTest, ::testing::Values(false, true), ModeName);
