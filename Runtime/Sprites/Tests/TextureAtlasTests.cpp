// Atlas packing: placement and atlas sizes, halving and shrinking, repeated and null entries,
// pixels copied into place, and compressed blocks kept (and widened) when every input allows.
#include "Runtime/Sprites/TextureAtlas.h"

#include <cstring>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Sprites/Tests/SpriteTestSupport.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
class TextureAtlasTest : public SpriteTest
{
protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        m_SavedCaps = *GetGraphicsCapabilities();
        GetGraphicsCaps().maxTextureSize = 4096;
        GetGraphicsCaps().npotSupport = 2;
    }
    void TearDown() override
    {
        SpriteTest::TearDown();
        *GetGraphicsCapabilities() = m_SavedCaps;
    }
    Texture2D* MakeTexture2D(const char* name = "TestTexture")
    {
        auto* t = static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        t->SetName(name);
        Track(t);
        return t;
    }

    // A texture of one colour (RGBA32 bytes) without mipmaps, or compressed blocks of one byte.
    Texture2D* Solid(int w, int h, uint8_t r, uint8_t g, int format = kTexFormatRGBA32, bool mips = false)
    {
        Texture2D* t = MakeTexture2D();
        EXPECT_TRUE(t->InitTexture(w, h, format, mips ? kTextureInitMipMaps : 0));
        SharedTextureData* d = t->GetSharedData();
        if (format == kTexFormatRGBA32)
            for (size_t i = 0; i + 3 < d->GetDataSize(); i += 4)
                d->GetData()[i] = r, d->GetData()[i + 1] = g, d->GetData()[i + 2] = 0, d->GetData()[i + 3] = 255;
        else
            std::memset(d->GetData(), r, d->GetDataSize());
        return t;
    }

    GraphicsCapabilities m_SavedCaps;
};
} // namespace

TEST_F(TextureAtlasTest, FourSquaresFillAQuarterEach)
{
    Texture2D* atlas = MakeTexture2D("Atlas");
    Texture2D* t[4] = {Solid(256, 256, 10, 0), Solid(256, 256, 20, 0), Solid(256, 256, 30, 0), Solid(256, 256, 40, 0)};
    AtlasRect rects[4];
    ASSERT_TRUE(PackTextureAtlas(atlas, 2048, 4, t, rects, 0, false, false));
    EXPECT_EQ(atlas->GetDataWidth(), 512);
    EXPECT_EQ(atlas->GetDataHeight(), 512);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(rects[i].width, 0.5f) << i;
        EXPECT_EQ(rects[i].height, 0.5f) << i;
        // The texture's colour sits in the middle of its rectangle.
        float rgba[4];
        atlas->GetPixel(0, int((rects[i].x + 0.25f) * 512), int((rects[i].y + 0.25f) * 512), rgba);
        EXPECT_NEAR(rgba[0] * 255, 10.0f * float(i + 1), 0.6f) << i;
    }
    // No two rectangles overlap.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_TRUE(rects[a].x + rects[a].width <= rects[b].x || rects[b].x + rects[b].width <= rects[a].x ||
                        rects[a].y + rects[a].height <= rects[b].y || rects[b].y + rects[b].height <= rects[a].y);
}

// Padding below zero packs as none: the images still get rectangles of their own.
TEST_F(TextureAtlasTest, NegativePaddingPacksAsNone)
{
    Texture2D* atlas = MakeTexture2D("Atlas");
    Texture2D* t[4] = {Solid(256, 256, 10, 0), Solid(256, 256, 20, 0), Solid(256, 256, 30, 0), Solid(256, 256, 40, 0)};
    AtlasRect rects[4];
    ASSERT_TRUE(PackTextureAtlas(atlas, 2048, 4, t, rects, -3, false, false));
    EXPECT_EQ(atlas->GetDataWidth(), 512);
    for (int a = 0; a < 4; ++a)
    {
        EXPECT_EQ(rects[a].width, 0.5f) << a;
        for (int b = a + 1; b < 4; ++b)
            EXPECT_TRUE(rects[a].x + rects[a].width <= rects[b].x || rects[b].x + rects[b].width <= rects[a].x ||
                        rects[a].y + rects[a].height <= rects[b].y || rects[b].y + rects[b].height <= rects[a].y);
    }
}

TEST_F(TextureAtlasTest, RepeatsShareARectangleAndNullsGetNone)
{
    Texture2D* atlas = MakeTexture2D("Atlas");
    Texture2D* a = Solid(64, 32, 1, 0);
    Texture2D* b = Solid(32, 32, 2, 0);
    Texture2D* t[4] = {a, nullptr, a, b};
    AtlasRect rects[4];
    ASSERT_TRUE(PackTextureAtlas(atlas, 2048, 4, t, rects, 0, true, true));
    EXPECT_EQ(rects[0].x, rects[2].x);
    EXPECT_EQ(rects[0].width, rects[2].width);
    EXPECT_EQ(rects[1].width, 0);
    EXPECT_EQ(rects[1].height, 0);
    EXPECT_GT(rects[3].width, 0);
    EXPECT_FALSE(atlas->IsReadable());
    Texture2D* none[2] = {nullptr, nullptr};
    EXPECT_FALSE(PackTextureAtlas(atlas, 2048, 2, none, rects, 0, false, false));
}

TEST_F(TextureAtlasTest, OversizedImagesHalveAndCrowdedOnesShrink)
{
    // One 3000 x 100 image with a maximum of 2048: halved to 1500 wide.
    Texture2D* atlas = MakeTexture2D("Atlas");
    Texture2D* wide[1] = {Solid(3000, 100, 5, 0)};
    AtlasRect rects[5];
    ASSERT_TRUE(PackTextureAtlas(atlas, 2048, 1, wide, rects, 0, false, false));
    EXPECT_LE(atlas->GetDataWidth(), 2048);
    EXPECT_NEAR(rects[0].width * float(atlas->GetDataWidth()), 1500.0f, 0.01f);

    // Five 256-squares with a maximum of 256: the atlas cannot grow; the images shrink by a
    // quarter at a time until all five fit: 192, 144, 108 (the tree's splits place only four),
    // then 81.
    Texture2D* five[5];
    for (int i = 0; i < 5; ++i)
        five[i] = Solid(256, 256, uint8_t(i), 0);
    ASSERT_TRUE(PackTextureAtlas(atlas, 256, 5, five, rects, 0, false, false));
    EXPECT_EQ(atlas->GetDataWidth(), 256);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(rects[i].width * 256.0f, 81.0f, 0.01f) << i;
}

TEST_F(TextureAtlasTest, CompressedBlocksStayCompressedAndWiden)
{
    Texture2D* atlas = MakeTexture2D("Atlas");
    Texture2D* t[2] = {Solid(8, 8, 0x11, 0, kTexFormatDXT1, true), Solid(8, 8, 0x22, 0, kTexFormatDXT5, true)};
    AtlasRect rects[2];
    ASSERT_TRUE(PackTextureAtlas(atlas, 2048, 2, t, rects, 0, false, false));
    EXPECT_EQ(atlas->GetTextureFormat(), kTexFormatDXT5);
    SharedTextureData* d = atlas->GetSharedData();
    const int blocksX = atlas->GetDataWidth() / 4;
    // The DXT1 image's first block: an opaque alpha block, then its own 8 bytes.
    const int bx = int(rects[0].x * float(atlas->GetDataWidth())) / 4, by = int(rects[0].y * float(atlas->GetDataHeight())) / 4;
    const uint8_t* block = d->GetData() + (size_t(by) * size_t(blocksX) + size_t(bx)) * 16;
    EXPECT_EQ(block[0], 255);
    EXPECT_EQ(block[2], 0);
    EXPECT_EQ(block[8], 0x11);
    EXPECT_EQ(block[15], 0x11);
    const int cx = int(rects[1].x * float(atlas->GetDataWidth())) / 4, cy = int(rects[1].y * float(atlas->GetDataHeight())) / 4;
    EXPECT_EQ(d->GetData()[(size_t(cy) * size_t(blocksX) + size_t(cx)) * 16], 0x22);

    // A texture of a single block still gets its block into the atlas.
    Texture2D* tiny[1] = {Solid(4, 4, 0x33, 0, kTexFormatDXT1)};
    ASSERT_TRUE(PackTextureAtlas(atlas, 2048, 1, tiny, rects, 0, false, false));
    ASSERT_EQ(atlas->GetTextureFormat(), kTexFormatDXT1);
    EXPECT_EQ(atlas->GetSharedData()->GetData()[0], 0x33);
    EXPECT_EQ(atlas->GetSharedData()->GetData()[7], 0x33);

    // Any other format among them: plain 32-bit pixels.
    Texture2D* mixed[2] = {Solid(8, 8, 0x11, 0, kTexFormatDXT1), Solid(8, 8, 9, 9)};
    ASSERT_TRUE(PackTextureAtlas(atlas, 2048, 2, mixed, rects, 0, false, false));
    EXPECT_EQ(atlas->GetTextureFormat(), kTexFormatARGB32);
}
