// Pixel access of readable 2D textures: single pixels with wrapping, whole levels as RGBA32
// (compressed ones decoded), resizing and applying.
#include "Runtime/Textures/Tests/TextureTestSupport.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Textures/SharedTextureData.h"

TEST_F(TextureTest, SinglePixelsRoundTripWithTheWrapMode)
{
    Texture2D* t = MakeTexture2D("Pixels");
    ASSERT_TRUE(t->InitTexture(4, 4, 5, 0));
    const float red[4] = {1, 0, 0, 1};
    // No wrap mode has been set yet, so this relies on a new texture repeating: -1 + 4 gives
    // column 3.
    t->SetPixel(0, -1, 0, red); // repeat: column 3
    float got[4];
    t->GetPixel(0, 3, 0, got);
    EXPECT_FLOAT_EQ(1.0f, got[0]);
    EXPECT_FLOAT_EQ(0.0f, got[1]);
    t->SetWrapMode(1);
    const float blue[4] = {0, 0, 1, 1};
    // Under repeat, 9 would land on 9 mod 4 = 1, so finding the blue at (3, 3) proves the mode
    // change took effect.
    t->SetPixel(0, 9, 9, blue); // clamp: (3, 3)
    t->GetPixel(0, 3, 3, got);
    EXPECT_FLOAT_EQ(1.0f, got[2]);
    EXPECT_FLOAT_EQ(0.0f, got[0]);

    Texture2D* empty = MakeTexture2D("Nothing");
    ClearReportedOnceMessages();
    empty->GetPixel(0, 0, 0, got);
    // The previous read left 0 in green, so the 1 here has to be written by the call on the
    // texture without data.
    EXPECT_FLOAT_EQ(1.0f, got[1]);
    EXPECT_TRUE(LogContains("Texture 'Nothing' has no data"));
}

TEST_F(TextureTest, WholeLevelsReadAsRGBA32AndWriteOnlyWithTheExactCount)
{
    // Level 4 of a 32x32 ETC texture is 2x2, given out as 4x4 (the format's granularity).
    Texture2D* etc = MakeTexture2D();
    ASSERT_TRUE(etc->InitTexture(32, 32, 34, kTextureInitMipMaps));
    std::vector<uint8_t> out(16 * 4);
    ClearLog();
    // The size is counted in texels, not bytes: out holds 64 bytes, and 15 is one texel short of 4
    // x 4.
    EXPECT_FALSE(etc->GetPixels32(4, out.data(), 15));
    EXPECT_TRUE(LogContains("insufficent pixel buffer size (15), must be at least 4 x 4"));
    EXPECT_TRUE(etc->GetPixels32(4, out.data(), 16));
    EXPECT_EQ(255, out[3]);
    // A 7x7 level is stored in 25 bytes, fewer than its four blocks: it still reads whole, its
    // missing block bytes taken as zero, and nothing past it is read.
    Texture2D* odd = MakeTexture2D();
    // 30 >> 2 = 7 makes level 2 the 7x7 one. Its 49 texels at 4 bits round up to 25 bytes, while 2
    // x 2 blocks of 8 bytes need 32, so the fourth block has just one stored byte.
    ASSERT_TRUE(odd->InitTexture(30, 30, 34, kTextureInitMipMaps));
    std::vector<uint8_t> seven(49 * 4, 7);
    EXPECT_FALSE(odd->GetPixels32(2, seven.data(), 48));
    ASSERT_TRUE(odd->GetPixels32(2, seven.data(), 49));
    EXPECT_EQ(255, seven[3]);
    // Texel 48 is (6, 6), inside the fourth block, so this covers the part decoded from the bytes
    // taken as zero.
    EXPECT_EQ(255, seven[48 * 4 + 3]);
    Texture2D* lone = MakeTexture2D();
    ASSERT_TRUE(lone->InitTexture(7, 7, 34, 0));
    EXPECT_TRUE(lone->GetPixels32(0, seven.data(), 49)) << "the last level has nothing after it";

    Texture2D* dxt = MakeTexture2D();
    ASSERT_TRUE(dxt->InitTexture(8, 8, 10, 0));
    std::vector<uint8_t> big(64 * 4);
    // 64 is the exact count for 8x8, so the refusal is due to the format and not to the buffer.
    EXPECT_FALSE(dxt->GetPixels32(0, big.data(), 64));

    Texture2D* t = MakeTexture2D();
    ASSERT_TRUE(t->InitTexture(2, 2, 4, 0));
    std::vector<uint8_t> colors(4 * 4, 9);
    t->SetPixels32(0, colors.data(), 3);
    // 0xCD is what the new texture's data held before the call; a count one short of 2 x 2 must
    // leave even the first texel alone.
    EXPECT_EQ(0xCD, t->GetSharedData()->GetData()[0]);
    t->SetPixels32(0, colors.data(), 4);
    EXPECT_EQ(9, t->GetSharedData()->GetData()[0]);
    std::vector<uint8_t> back(4 * 4);
    ASSERT_TRUE(t->GetPixels32(0, back.data(), 4));
    EXPECT_EQ(colors, back);
}

TEST_F(TextureTest, ResizeAndApply)
{
    Texture2D* t = MakeTexture2D();
    ASSERT_TRUE(t->InitTexture(4, 4, 4, kTextureInitMipMaps));
    EXPECT_FALSE(t->Resize(8, 8, 12, kTextureInitMipMaps));
    EXPECT_TRUE(LogContains("Can't resize to a compressed texture format"));
    // The refused resize keeps the old size, which the 16-texel write below depends on.
    EXPECT_EQ(4, t->GetDataWidth());

    std::vector<uint8_t> white(16 * 4, 200);
    t->SetPixels32(0, white.data(), 16);
    t->Apply(true, true);
    const RecordingGfxDevice::RecordedTexture& up = m_Device.textures[t->GetTextureID()];
    // 4x4, 2x2 and 1x1 at 4 bytes a texel: 64 + 16 + 4 = 84, so level 1 starts at byte 64.
    ASSERT_EQ(84u, up.data.size());
    EXPECT_EQ(200, up.data[64]); // level 1 rebuilt from level 0
    EXPECT_EQ(nullptr, t->GetSharedData());
    m_Device.log.clear();
    // With the shared data released by Apply there is nothing left to send, so the upload must not
    // reach the device.
    t->UploadToGfxDevice();
    EXPECT_TRUE(m_Device.log.empty());
    EXPECT_FALSE(t->Resize(8, 8, 4, 0));
    EXPECT_TRUE(LogContains("Texture is not readable."));
}

TEST_F(TextureTest, ExtractImagePicksTheLevelAndPadsUnscaledCopies)
{
    Texture2D* t = MakeTexture2D();
    ASSERT_TRUE(t->InitTexture(256, 256, 1, kTextureInitMipMaps));
    ASSERT_EQ(9, t->GetMipCount());
    for (int level = 0; level < 9; ++level)
    {
        Images::ImageRef v;
        ASSERT_TRUE(t->GetWritableImageRef(0, level, v));
        // Each level is filled with its own number, so a byte of the result names the level it
        // came from, even after scaling.
        std::memset(v.pixels, level, size_t(v.rowBytes) * v.height);
    }
    struct Case { int w, h, level; };
    // Level 2 is 64 wide, the smallest that still covers 50, as level 3 has 32. For 16x200 the
    // width alone allows level 4, although its 16 rows are fewer than 200.
    for (const Case& c : {Case{64, 64, 2}, Case{50, 50, 2}, Case{16, 200, 4}})
    {
        std::vector<uint8_t> out(size_t(c.w) * c.h, 0xEE);
        ASSERT_TRUE(t->ExtractImage(Images::ImageRef{1, c.w, c.h, c.w, out.data()}, 2, true, 0));
        EXPECT_EQ(c.level, out[0]) << c.w << "x" << c.h;
    }

    Texture2D* small = MakeTexture2D();
    ASSERT_TRUE(small->InitTexture(2, 2, 4, 0));
    const uint8_t px[16] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
    small->SetPixels32(0, px, 4);
    std::vector<uint8_t> padded(3 * 3 * 4, 0);
    ASSERT_TRUE(small->ExtractImage(Images::ImageRef{4, 3, 3, 12, padded.data()}, 0, false, 0));
    EXPECT_EQ(2, padded[2 * 4]);          // row 0, column 2 repeats column 1
    EXPECT_EQ(4, padded[(2 * 3 + 2) * 4]); // row 2 repeats row 1
    Texture2D* none = MakeTexture2D();
    EXPECT_FALSE(none->ExtractImage(Images::ImageRef{4, 3, 3, 12, padded.data()}, 0, false, 0));
    EXPECT_TRUE(LogContains("Texture is not accessible."));
}

TEST_F(TextureTest, RectanglesOfAMipLevelAndBilinearSamples)
{
    Texture2D* t = MakeTexture2D("Blocks");
    ASSERT_TRUE(t->InitTexture(8, 8, 4)); // with mip maps
    std::vector<ColorRGBAf> colours(4, ColorRGBAf(0, 1, 0, 1));
    // Level 1 of 8x8 is 4x4, and the rectangle covers (1, 1) to (2, 2) of it.
    t->SetPixels(1, 1, 2, 2, 4, colours.data(), 1, 0);
    std::vector<Color32> back(16);
    ASSERT_TRUE(t->GetPixels32Block(0, 0, 4, 4, 1, back.data(), 0));
    EXPECT_EQ(255, back[1 * 4 + 1].g);
    EXPECT_EQ(255, back[2 * 4 + 2].g);
    EXPECT_NE(255, back[0].g) << "outside the rectangle";
    std::vector<ColorRGBAf> floats(4);
    ASSERT_TRUE(t->GetPixels(1, 1, 2, 2, 1, floats.data(), 0));
    EXPECT_EQ(1.0f, floats[3].g);

    // Level 0: left column black, the rest white; halfway between columns 0 and 1 is grey.
    std::vector<ColorRGBAf> level0(64, ColorRGBAf(1, 1, 1, 1));
    for (int y = 0; y < 8; ++y)
        level0[size_t(y) * 8] = ColorRGBAf(0, 0, 0, 1);
    t->SetPixels(0, 0, 8, 8, 64, level0.data(), 0, 0);
    t->SetWrapMode(1);
    // 0.5 / 8 scales to texel coordinate 0.5, midway between columns 0 and 1 because whole
    // coordinates fall on the texels themselves: (0 + 1) / 2.
    EXPECT_NEAR(0.5f, t->GetPixelBilinear(0, 0.5f / 8, 0.5f).r, 1e-3f);

    ClearLog();
    // An 8x8 chain has levels 0 to 3, so 4 is the first invalid one.
    t->SetPixels(0, 0, 2, 2, 4, colours.data(), 4, 0);
    EXPECT_TRUE(LogContains("Invalid mip level"));
    EXPECT_FALSE(t->GetPixels(0, 0, 2, 2, 0, floats.data(), 1));
    EXPECT_TRUE(LogContains("GetPixels called on an undefined image (valid values are 0 - 0"));

    Texture2D* empty = MakeTexture2D("Empty");
    ClearLog();
    empty->SetPixels(0, 0, 0, 2, 0, nullptr, 0, 0);
    EXPECT_FALSE(LogContains("Empty")) << "a zero-sized block does nothing, not even checks";
    ClearReportedOnceMessages();
    EXPECT_EQ(1.0f, empty->GetPixelBilinear(0, 0.5f, 0.5f).g);
    EXPECT_TRUE(LogContains("Texture 'Empty' has no data"));
}
