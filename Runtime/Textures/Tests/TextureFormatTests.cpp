// Size formulas and format sets, checked against values worked out by hand from the tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/TextureFormat.h"

using namespace Textures;

TEST(TextureFormat, ImageSizesFollowTheBlockAndMinimumRules)
{
    struct Case { int w, h, format; uint32_t size; };
    const Case cases[] = {
        {1, 1, 10, 8}, {5, 5, 10, 32}, {2, 2, 30, 32}, {2, 2, 32, 32}, {1, 1, 34, 8}, {5, 5, 34, 13},
        {1, 1, 43, 16}, {13, 13, 49, 144}, {3, 2, 3, 18}, {4, 4, 6, 256}, {7, 3, 21, 42}, {12, 12, 59, 16},
        {0, 4, 4, 0}, {-3, 4, 4, 0}, {16384, 16384, 20, 0}, // 4 GiB does not fit 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.size, ComputeTextureSize(c.w, c.h, c.format)) << c.w << "x" << c.h << " format " << c.format;
}

TEST(TextureFormat, MipChainsAndCounts)
{
    EXPECT_EQ(84u, ComputeMipChainSize(4, 4, 4, 3));
    EXPECT_EQ(0u, ComputeMipChainSize(0, 4, 4, 3));
    EXPECT_EQ(0u, ComputeMipChainSize(4, 4, 4, 0));
    EXPECT_EQ(84u, ComputeFullMipChainSize(4, 4, 4));
    EXPECT_EQ(11, CalculateMipMapCount(1024, 512, 1));
    EXPECT_EQ(1, CalculateMipMapCount(1, 1, 1));
    EXPECT_EQ(3, CalculateMipMapCount(5, 3, 1));
    EXPECT_EQ(1, CalculateMipMapCount(0, -5, 1));
}

TEST(TextureFormat, SetsAndBlockGeometry)
{
    EXPECT_FALSE(IsValidTextureFormat(0));
    EXPECT_FALSE(IsValidTextureFormat(23));
    EXPECT_TRUE(IsValidTextureFormat(22));
    EXPECT_FALSE(IsValidTextureFormat(28));
    EXPECT_FALSE(IsValidTextureFormat(62));
    EXPECT_TRUE(IsCompressedTextureFormat(28));
    EXPECT_TRUE(HasAlphaTextureFormat(47));
    EXPECT_FALSE(HasAlphaTextureFormat(45));
    EXPECT_EQ(4, GetTextureBlockSize(45));
    EXPECT_EQ(1, GetTextureBlockSize(48));
    EXPECT_EQ(16, GetTextureSizeGranularity(31));
    EXPECT_EQ(0, GetTexturePaddingBytes(10));
    EXPECT_EQ(16, GetTexturePaddingBytes(20));
    EXPECT_EQ(4, GetTextureFormatBytesPerPixel(1000));
    EXPECT_EQ(0, GetTextureFormatBytesPerPixel(-1));
}

TEST(TexturePixelStore, LevelsLieWhereTheChainSaysAndNeverOutsideTheBytes)
{
    SharedTextureData* store = SharedTextureData::Create(kMemTexture, 4, 4, 4, 84, 1, 3, true, true);
    EXPECT_EQ(88u, store->GetDataSize());
    EXPECT_EQ(0xCD, store->GetData()[87]);
    Images::ImageRef view;
    ASSERT_TRUE(store->GetImageRef(0, 2, view));
    EXPECT_EQ(store->GetData() + 80, view.pixels);
    EXPECT_EQ(1, view.width);
    EXPECT_FALSE(store->GetImageRef(0, 3, view)); // no such level
    EXPECT_FALSE(store->GetImageRef(1, 0, view)); // no such image
    EXPECT_FALSE(store->GetImageRef(-1, 0, view));
    store->Release(kMemTexture);

    // A store whose geometry claims more levels than its image holds refuses the missing ones.
    SharedTextureData* lying = SharedTextureData::Create(kMemTexture, 4, 4, 4, 64, 1, 3, true, true);
    EXPECT_TRUE(lying->GetImageRef(0, 0, view));
    EXPECT_FALSE(lying->GetImageRef(0, 1, view));
    lying->Release(kMemTexture);

    SharedTextureData* compressed = SharedTextureData::Create(kMemTexture, 4, 4, 10, 8, 1, 1, true, true);
    EXPECT_EQ(8u, compressed->GetDataSize());
    EXPECT_FALSE(compressed->GetImageRef(0, 0, view));
    compressed->Release(kMemTexture);
}

TEST(TexturePixelStore, RawUploadBlocksAreAddressedLikeStoresAndNeverPastTheirBytes)
{
    // Two 8x4 RGB24 images with three levels: 96 + 24 + 6 = 126 bytes each.
    std::vector<uint8_t> block(252);
    TextureUploadLayout layout;
    layout.pixels = block.data();
    layout.byteCount = block.size();
    layout.imageSize = 126;
    layout.width = 8;
    layout.height = 4;
    layout.format = 3;
    struct Case { int image, level; ptrdiff_t offset; int width, height, rowBytes; };
    const Case cases[] = {
        {0, 0, 0, 8, 4, 24}, {0, 1, 96, 4, 2, 12}, {0, 2, 120, 2, 1, 6}, {1, 0, 126, 8, 4, 24}, {1, 2, 246, 2, 1, 6},
    };
    for (const Case& c : cases)
    {
        const Images::ImageRef v = GetImageRefFromLayout(layout, c.image, c.level);
        ASSERT_FALSE(v.IsEmpty()) << c.image << "/" << c.level;
        EXPECT_EQ(block.data() + c.offset, v.pixels);
        EXPECT_EQ(c.width, v.width);
        EXPECT_EQ(c.height, v.height);
        EXPECT_EQ(c.rowBytes, v.rowBytes);
        EXPECT_EQ(3, v.format);
    }
    // Past the image, past the block, negative, or compressed: no view.
    EXPECT_TRUE(GetImageRefFromLayout(layout, 0, 3).IsEmpty());
    EXPECT_TRUE(GetImageRefFromLayout(layout, 2, 0).IsEmpty());
    EXPECT_TRUE(GetImageRefFromLayout(layout, -1, 0).IsEmpty());
    EXPECT_TRUE(GetImageRefFromLayout(layout, 0, -1).IsEmpty());
    layout.byteCount = 251;
    EXPECT_TRUE(GetImageRefFromLayout(layout, 1, 2).IsEmpty());
    EXPECT_FALSE(GetImageRefFromLayout(layout, 1, 1).IsEmpty());
    layout.format = 10;
    layout.imageSize = 16;
    EXPECT_TRUE(GetImageRefFromLayout(layout, 0, 0).IsEmpty());
}

TEST(TexturePixelStore, ChooseMipLevelPicksTheFirstLevelNotLargerThanTheTarget)
{
    EXPECT_EQ(2, ChooseMipLevel(256, 256, 64, 64));
    EXPECT_EQ(2, ChooseMipLevel(256, 256, 50, 50));
    EXPECT_EQ(4, ChooseMipLevel(256, 256, 16, 200));
    EXPECT_EQ(0, ChooseMipLevel(16, 16, 64, 64));
}

// A level copied into a larger store of another format repeats its last column and row over the
// rest; a raw copy of blocks fills what the source does not cover with zero bytes.
TEST(TexturePixelStore, LevelCopiesPadTheirDestination)
{
    SharedTextureData* rgb = SharedTextureData::Create(kMemTexture, 2, 2, 3, 12, 1, 1, false, true);
    const uint8_t texels[12] = {10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42};
    std::memcpy(rgb->GetData(), texels, sizeof(texels));
    SharedTextureData* rgba = SharedTextureData::Create(kMemTexture, 4, 4, 4, 64, 1, 1, true, true);
    ASSERT_TRUE(CopyLevelInto(*rgb, *rgba, 0, 0, false, false));
    auto texel = [&](int x, int y) {
        const uint8_t* p = rgba->GetData() + (y * 4 + x) * 4;
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(texel(0, 0), (std::vector<int>{10, 11, 12, 255}));
    EXPECT_EQ(texel(3, 0), (std::vector<int>{20, 21, 22, 255})) << "the last column repeats";
    EXPECT_EQ(texel(0, 3), (std::vector<int>{30, 31, 32, 255})) << "the last row repeats";
    EXPECT_EQ(texel(3, 3), (std::vector<int>{40, 41, 42, 255}));

    // Two 8-byte blocks (8x4 texels) into a 16x8 store of four blocks a row.
    SharedTextureData* blocks = SharedTextureData::Create(kMemTexture, 8, 4, 10, 16, 1, 1, false, true);
    for (int i = 0; i < 16; ++i)
        blocks->GetData()[i] = uint8_t(i + 1);
    SharedTextureData* wide = SharedTextureData::Create(kMemTexture, 16, 8, 10, 64, 1, 1, true, true);
    ASSERT_TRUE(CopyLevelInto(*blocks, *wide, 0, 0, true, false));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(wide->GetData()[i], i < 16 ? uint8_t(i + 1) : 0) << "byte " << i;
    for (SharedTextureData* store : {rgb, rgba, blocks, wide})
        store->Release(kMemTexture);
}

#include "Runtime/Images/HalfFloat.h"
#include "Runtime/Textures/ImagePixels.h"

TEST(TextureFormat, LayoutDescriptorsAgreeWithThePixelEncoders)
{
    // A pixel written by the encoder, read back through the descriptor alone.
    const Color32 colour(0xF0, 0x80, 0x30, 0xA0);
    for (int format : {1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 17, 18, 19, 20, 23, 1000})
    {
        SCOPED_TRACE(format);
        const Textures::PixelLayoutDescriptor& d = Textures::GetPixelLayoutDescriptor(format);
        uint8_t pixel[16] = {};
        ASSERT_TRUE(Textures::EncodePixelFromColor32(pixel, colour, format));
        const uint8_t wanted[4] = {colour.a, colour.r, colour.g, colour.b};
        const Textures::PixelChannel* channels[4] = {&d.alpha, &d.red, &d.green, &d.blue};
        for (int c = 0; c < 4; ++c)
        {
            const Textures::PixelChannel& ch = *channels[c];
            if (ch.bits == 0)
                continue;
            if (d.kind == Textures::kPixelBitFields)
            {
                uint32_t word = 0;
                std::memcpy(&word, pixel, std::min<size_t>(d.bytesPerPixel, 4));
                const uint32_t value = (word & ch.mask) >> ch.shift;
                EXPECT_EQ(uint32_t(wanted[c] >> (8 - ch.bits)), value) << "channel " << c;
            }
            else
            {
                float value;
                if (d.kind == Textures::kPixelFloat16)
                {
                    uint16_t h;
                    std::memcpy(&h, pixel + 2 * ch.shift, 2);
                    value = Images::HalfToFloat(h);
                }
                else
                    std::memcpy(&value, pixel + 4 * ch.shift, 4);
                EXPECT_NEAR(wanted[c] / 255.0f, value, 1e-3f) << "channel " << c;
            }
        }
    }
    // Formats without a descriptor of their own read as RGBA32.
    EXPECT_EQ(24u, Textures::GetPixelLayoutDescriptor(9).alpha.shift);
    EXPECT_EQ(0xFFu, Textures::GetPixelLayoutDescriptor(4).red.mask);
}
