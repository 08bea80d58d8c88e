// Textures uploaded through the OpenGL ES device on Mesa (llvmpipe) and drawn into a target
// whose pixels are read back. Skipped where no EGL display can be made.
#include "Runtime/Textures/Tests/TextureTestSupport.h"

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/TextureConversion.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "TestSupport/GfxDevice/MesaDevice.h"

namespace
{
class TextureMesaTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        if (!MesaDevice::Available())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
        ASSERT_TRUE(m_Mesa.Create());
        m_Real = m_Mesa.Get();
    }
    void TearDown() override
    {
        m_Mesa.DestroyTargets();
        if (m_Real != nullptr)
            SetGfxDevice(m_Real); // textures delete themselves on the device that holds them
        TextureTest::TearDown();
        m_Mesa.Shutdown();
    }
    std::vector<uint8_t> DrawAndRead(Texture& texture, int width, int height) { return m_Mesa.DrawTexture(texture.GetTextureID(), width, height); }
    MesaDevice m_Mesa;
    GfxDeviceGLES* m_Real = nullptr;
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
    const float red[4] = {1, 0, 0, 1};
    ASSERT_NE(nullptr, m_Mesa.BindTarget(100, 8, red));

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
            {
                EXPECT_EQ(m_Real->FindTexture(id)->formatRow, rgbaRow) << "decoded on the CPU";
            }
            m_Real->SetTextureParams(id, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0.0f, kTexColorSpaceLinear);
            const std::vector<uint8_t> px = m_Mesa.DrawTexture(id, 8, 8);
            ASSERT_EQ(size_t(8 * 8 * 4), px.size());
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

TEST_F(TextureMesaTest, PVRTCAndATCAreDecodedThroughTheModuleHook)
{
    // 8x8 levels of uniform blocks written from the formats: PVRTC colour A opaque (R 31,
    // G 10, B 4 of 4 bits) with modulation 0; ATC colour 0 the same in 5-5-5 with index 0.
    auto pvrtc = [] {
        std::vector<uint8_t> data(32, 0); // a 2 x 2 block grid either way
        for (size_t b = 0; b < 4; ++b)
        {
            const uint32_t colour = 0x80000000u | 0x8000u | (31u << 10) | (10u << 5) | (4u << 1);
            for (int i = 0; i < 4; ++i)
                data[b * 8 + 4 + i] = uint8_t(colour >> (8 * i));
        }
        return data;
    };
    std::vector<uint8_t> atc(4 * 8, 0);
    std::vector<uint8_t> atcAlpha(4 * 16, 0);
    for (size_t b = 0; b < 4; ++b)
    {
        const uint16_t c0 = (31 << 10) | (10 << 5) | 8;
        atc[b * 8] = atcAlpha[b * 16 + 8] = uint8_t(c0);
        atc[b * 8 + 1] = atcAlpha[b * 16 + 9] = uint8_t(c0 >> 8);
        atcAlpha[b * 16] = atcAlpha[b * 16 + 1] = 255; // alpha end points 255, index 0
    }
    struct Case { int format; int width; std::vector<uint8_t> data; };
    const Case cases[] = {{32, 8, pvrtc()}, {33, 8, pvrtc()}, {30, 16, pvrtc()}, {35, 8, atc}, {36, 8, atcAlpha}};
    const uint8_t expected[4] = {255, 82, 66, 255};
    RegisterTexturesModule();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        GetGraphicsCapabilities()->supportsTextureFormat[c.format] = false;
        const int id = GfxDevice::CreateTextureID();
        ASSERT_TRUE(m_Real->UploadTexture2D(id, kTexDim2D, c.data.data(), c.data.size(), c.width, 8, c.format, 1, 0, 0));
        m_Real->SetTextureParams(id, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0.0f, kTexColorSpaceLinear);
        const std::vector<uint8_t> px = m_Mesa.DrawTexture(id, c.width, 8);
        ASSERT_EQ(size_t(c.width * 8 * 4), px.size());
        for (size_t i = 0; i < px.size(); ++i)
            ASSERT_NEAR(px[i], expected[i % 4], 1) << "byte " << i;
        m_Real->DeleteTexture(id);
    }
}

TEST_F(TextureMesaTest, BuiltinTexturesAreMadeWhenGraphicsStartAndDraw)
{
    RegisterTexturesModule();
    GetEngineCallbacks()[kCallbackInitGraphicsEnd].Invoke();
    Texture2D* grey = dynamic_cast<Texture2D*>(BuiltinTextures::FindBuiltinTexture("ZavelGrey"));
    ASSERT_NE(nullptr, grey);
    EXPECT_EQ(grey->GetTextureID(), m_Real->GetBuiltinParamValues().textures[3].textureID);
    const std::vector<uint8_t> px = DrawAndRead(*grey, 4, 4);
    ASSERT_EQ(size_t(64), px.size());
    EXPECT_NEAR(127, px[0], 1);
    EXPECT_NEAR(127, px[63], 1);
    // The attenuation lookup uploads in whichever format the context has.
    ASSERT_NE(nullptr, BuiltinTextures::GetAttenuationTexture());
    EXPECT_TRUE(BuiltinTextures::GetAttenuationTexture()->IsUploaded());
    BuiltinTextures::ReleaseBuiltinTextures();
}
