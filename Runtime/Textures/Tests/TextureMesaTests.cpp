// Textures uploaded through the OpenGL ES device on Mesa (llvmpipe) and drawn into a target
// whose pixels are read back. Skipped where no EGL display can be made.
#include "Runtime/Textures/Tests/TextureTestSupport.h"

#include "Platform/GLES/GLESContext.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/TextureConversion.h"
#include "Runtime/Textures/SharedTextureData.h"

namespace
{
class TextureMesaTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        if (!gles::IsDisplayAvailable())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
        m_Real = static_cast<GfxDeviceGLES*>(CreateRealGfxDevice(kGfxRendererOpenGLES3x, 4));
        ASSERT_NE(m_Real, nullptr);
        SetGfxDevice(m_Real);
    }
    void TearDown() override
    {
        if (m_Real != nullptr)
        {
            for (RenderSurfaceBase* s : m_Targets)
                m_Real->DestroyRenderSurface(s);
            SetGfxDevice(m_Real); // textures delete themselves on the device that holds them
        }
        TextureTest::TearDown();
        delete m_Real;
    }
    std::vector<uint8_t> DrawAndRead(Texture& texture, int width, int height)
    {
        RenderSurfaceBase* s = m_Real->CreateRenderColorSurface(GfxDevice::CreateTextureID(), width, height, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
        m_Targets.push_back(s);
        RenderTargetSetup setup;
        setup.color[0] = s;
        setup.colorCount = 1;
        m_Real->SetRenderTargets(setup);
        EXPECT_TRUE(m_Real->BlitTexture(texture.GetTextureID()));
        std::vector<uint8_t> pixels(size_t(width) * height * 4, 0xCD);
        EXPECT_TRUE(m_Real->CaptureScreenshot(0, 0, width, height, pixels.data(), pixels.size()));
        return pixels;
    }
    GfxDeviceGLES* m_Real = nullptr;
    std::vector<RenderSurfaceBase*> m_Targets;
};
} // namespace

TEST_F(TextureMesaTest, UploadedPixelsReadBackFromTheDevice)
{
    struct Case { int format; std::vector<uint8_t> texels; };
    // 2x2, rows bottom first: red, green / blue, white in each layout.
    const Case cases[] = {
        {4, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}},
        {5, {255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255}},
        {3, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
    };
    const uint8_t expected[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        Texture2D* t = MakeTexture2D();
        ASSERT_TRUE(t->InitTexture(2, 2, c.format, 0));
        t->SetFilterMode(0);
        std::memcpy(t->GetSharedData()->GetData(), c.texels.data(), c.texels.size());
        t->UploadTexture(true);
        ASSERT_TRUE(t->IsUploaded());
        t->ApplySettings();
        const std::vector<uint8_t> px = DrawAndRead(*t, 2, 2);
        EXPECT_EQ(0, std::memcmp(px.data(), expected, 16));
    }
}

TEST_F(TextureMesaTest, ReadPixelsClipsANegativeSourceToTheTarget)
{
    RenderSurfaceBase* s = m_Real->CreateRenderColorSurface(GfxDevice::CreateTextureID(), 100, 8, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
    m_Targets.push_back(s);
    RenderTargetSetup setup;
    setup.color[0] = s;
    setup.colorCount = 1;
    m_Real->SetRenderTargets(setup);
    const float red[4] = {1, 0, 0, 1};
    m_Real->Clear(kGfxClearColor, red, 1.0f, 0);

    Texture2D* t = MakeTexture2D();
    ASSERT_TRUE(t->InitTexture(100, 8, 5, 0));
    std::memset(t->GetSharedData()->GetData(), 0, t->GetSharedData()->GetDataSize());
    t->ReadPixels(0, -10, 0, 100, 8, 0, 0, false, false);
    const uint8_t* row = t->GetSharedData()->GetData();
    EXPECT_EQ(255, row[89 * 4 + 1]); // ARGB: red of column 89
    EXPECT_EQ(0, row[90 * 4 + 1]);   // 90 columns only
}

void RegisterTexturesModule();

TEST_F(TextureMesaTest, ASTCTheContextLacksIsDecodedThroughTheModuleHook)
{
    // An ASTC constant-colour block, written from the format's tables: block mode 0x1FC, LDR,
    // reserved bits set, no extent (all ones), then R, G, B, A as UNORM16 (0.8, 0.4, 0.2, 1).
    const uint8_t block[16] = {0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xCC, 0xCC, 0x66, 0x66, 0x33, 0x33, 0xFF, 0xFF};
    const uint8_t expected[4] = {204, 102, 51, 255};
    struct Case { int format; int blocks; };
    const Case cases[] = {{48, 4}, {57, 1}}; // RGB 4x4 blocks, RGBA 8x8 blocks; an 8x8 texture
    RegisterTexturesModule();
    const int rgbaRow = m_Real->GetDispatch().translation.GetTextureFormatRow(kTexFormatRGBA32, false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        std::vector<uint8_t> data;
        for (int i = 0; i < c.blocks; ++i)
            data.insert(data.end(), block, block + 16);
        const bool contextHasASTC = GetGraphicsCaps().supportsTextureFormat[c.format];
        // Mesa decodes ASTC itself: the native upload and the module's decoder draw the same colour.
        for (const bool native : {true, false})
        {
            SCOPED_TRACE(native ? "native" : "decoded");
            GetGraphicsCapabilities()->supportsTextureFormat[c.format] = native;
            if (native && !contextHasASTC)
                continue; // the context has no ASTC
            const int id = GfxDevice::CreateTextureID();
            ASSERT_TRUE(m_Real->UploadTexture2D(id, kTexDim2D, data.data(), data.size(), 8, 8, c.format, 1, 0, 0));
            if (!native)
                EXPECT_EQ(m_Real->FindTexture(id)->formatRow, rgbaRow) << "decoded on the CPU";
            m_Real->SetTextureParams(id, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false, false, 0, false);
            RenderSurfaceBase* s = m_Real->CreateRenderColorSurface(GfxDevice::CreateTextureID(), 8, 8, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
            m_Targets.push_back(s);
            RenderTargetSetup setup;
            setup.color[0] = s;
            setup.colorCount = 1;
            m_Real->SetRenderTargets(setup);
            ASSERT_TRUE(m_Real->BlitTexture(id));
            std::vector<uint8_t> px(8 * 8 * 4, 0xCD);
            ASSERT_TRUE(m_Real->CaptureScreenshot(0, 0, 8, 8, px.data(), px.size()));
            for (size_t i = 0; i < px.size(); ++i)
                ASSERT_NEAR(px[i], expected[i % 4], 1) << "byte " << i;
            m_Real->DeleteTexture(id);
        }
        // A truncated level is refused, not drawn from beyond the data.
        EXPECT_FALSE(m_Real->UploadTexture2D(GfxDevice::CreateTextureID(), kTexDim2D, data.data(), data.size() - 1, 8, 8, c.format, 1, 0, 0));
    }
    // Without the hook the device refuses what it cannot decode.
    SetTextureDecompressionHook(nullptr, nullptr);
    EXPECT_FALSE(m_Real->UploadTexture2D(GfxDevice::CreateTextureID(), kTexDim2D, block, 16, 4, 4, 48, 1, 0, 0));
    EXPECT_TRUE(LogContains("cannot be decompressed"));
    RegisterTexturesModule();
}
