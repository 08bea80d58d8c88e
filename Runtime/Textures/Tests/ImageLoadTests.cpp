// PNG and JPEG loading into textures and PNG encoding. The files are made here with libpng's and
// libjpeg's own writers, so the decoders are checked against the libraries, not against
// themselves.
#include "Runtime/Textures/Tests/TextureTestSupport.h"

#include <cstdio>

#include <png.h>
#include <jpeglib.h>

#include "Runtime/Textures/ImageDecoders.h"
#include "Runtime/Textures/SharedTextureData.h"

namespace
{
// Encodes pixels through libpng's simplified API. Rows are tightly packed and given top first. For
// a colormap format the pixels are indices into colormap, which holds colormapEntries entries;
// otherwise the colormap stays null.
std::vector<uint8_t> WritePngWithLibpng(int width, int height, uint32_t format, const std::vector<uint8_t>& pixels,
                                        const std::vector<uint8_t>& colormap = {}, int colormapEntries = 0)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = format;
    image.colormap_entries = png_uint_32(colormapEntries);
    png_alloc_size_t size = 0;
    // With a null buffer libpng stores nothing and only reports the size it needs. The second call
    // then writes into a buffer of that size.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, colormap.empty() ? nullptr : colormap.data()));
    std::vector<uint8_t> bytes(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, colormap.empty() ? nullptr : colormap.data()));
    // The second call sets size to the bytes really written, so the vector ends exactly where the
    // file does.
    bytes.resize(size);
    return bytes;
}

// Rows are given top first, as a JPEG stores them.
std::vector<uint8_t> WriteJpegWithLibjpeg(int width, int height, const std::vector<uint8_t>& rgb)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager must be in place before jpeg_create_compress, because that call can
    // already report errors through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // Starting from a null pointer and size 0, libjpeg allocates the output buffer itself and
    // hands it to the caller, who has to free it.
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so in_color_space has to be set first.
    jpeg_set_defaults(&cinfo);
    // Top quality keeps the loss small enough for the tolerance of 8 in the colour checks below.
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        // JSAMPROW is not const, but the compressor only reads the row. jpeg_write_scanlines
        // advances next_scanline, which is what ends this loop.
        JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(cinfo.next_scanline) * width * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Finishing flushes the remaining data and settles out and outSize; neither may be read before
    // this.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + outSize);
    // jpeg_destroy_compress does not release the memory destination's buffer, so it is freed here
    // once its bytes are copied.
    std::free(out);
    return bytes;
}

// Recognises the image a texture holds after a failed load: 8 wide, three bytes a pixel, with red
// and white texels. Green is 0 in red and 255 in white, so that one channel tells the two apart.
void ExpectPlaceholder(Texture2D& t)
{
    EXPECT_EQ(8, t.GetDataWidth());
    EXPECT_EQ(3, t.GetTextureFormat());
    Images::ImageRef v;
    ASSERT_TRUE(t.GetWritableImageRef(0, 0, v));
    const uint8_t* red = v.Row(0) + 3 * 3; // row 0, column 3
    EXPECT_EQ(255, red[0]);
    EXPECT_EQ(0, red[1]);
    const uint8_t* white = v.Row(7) + 0;
    EXPECT_EQ(255, white[1]);
}
} // namespace

TEST_F(TextureTest, PngLoadsIntoARGB32WithGreyExpandedAndPaletteTransparencyAsAlpha)
{
    Texture2D* grey = MakeTexture2D();
    // The texture starts as 4 x 4 in format 4. The load must replace both, since the file is 1 x 1
    // and PNG data ends up in format 5.
    ASSERT_TRUE(grey->InitTexture(4, 4, 4, 0));
    const std::vector<uint8_t> greyPng = WritePngWithLibpng(1, 1, PNG_FORMAT_GRAY, {0x40});
    ASSERT_TRUE(grey->LoadImage(greyPng.data(), greyPng.size()));
    EXPECT_EQ(5, grey->GetTextureFormat());
    EXPECT_EQ(1, grey->GetDataWidth());
    // The exponent is 1 / (0.4545 * 2.0) = 1.1, and (64 / 255)^1.1 * 255 is about 56, or 0x38.
    // Alpha comes first in format 5, and the grey value is repeated in r, g and b.
    const uint8_t* p = grey->GetSharedData()->GetData();
    // libpng's writer marks the file with gamma 1/2.2; decoding for screen gamma 2.0 maps
    // 0x40 to 0x38.
    EXPECT_EQ((std::vector<uint8_t>{255, 0x38, 0x38, 0x38}), std::vector<uint8_t>(p, p + 4));

    // 2x2 indexed: entry 0 opaque red, entry 1 half-transparent blue; top row 0 0, bottom row 1 0.
    const std::vector<uint8_t> colormap = {255, 0, 0, 255, 0, 0, 255, 128};
    const std::vector<uint8_t> png = WritePngWithLibpng(2, 2, PNG_FORMAT_RGBA_COLORMAP, {0, 0, 1, 0}, colormap, 2);
    Texture2D* indexed = MakeTexture2D();
    ASSERT_TRUE(indexed->LoadImage(png.data(), png.size()));
    const uint8_t* q = indexed->GetSharedData()->GetData(); // bottom row first: (1, 0)
    // The file's bottom row holds indices 1 and 0. The first pixel is thus the blue entry with
    // alpha 128 in front and blue in byte 3; the second is the opaque red one, with 255 in both
    // alpha and red.
    EXPECT_EQ(128, q[0]);
    EXPECT_EQ(255, q[3]);
    EXPECT_EQ(255, q[4]);
    EXPECT_EQ(255, q[5]);
}

TEST_F(TextureTest, JpegLoadsAsRGB24WithTheFirstScanlineOnTop)
{
    std::vector<uint8_t> rgb(16 * 16 * 3);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            uint8_t* p = &rgb[(size_t(y) * 16 + x) * 3];
            p[0] = y < 8 ? 250 : 0; // top half red, bottom half blue
            p[2] = y < 8 ? 0 : 250;
        }
    const std::vector<uint8_t> jpeg = WriteJpegWithLibjpeg(16, 16, rgb);
    Texture2D* t = MakeTexture2D();
    ASSERT_TRUE(t->LoadImage(jpeg.data(), jpeg.size()));
    EXPECT_EQ(3, t->GetTextureFormat());
    Images::ImageRef v;
    ASSERT_TRUE(t->GetWritableImageRef(0, 0, v));
    // Rows 15 and 0 are the farthest from the colour edge in the middle, where lossy compression
    // blurs the most.
    EXPECT_NEAR(250, v.Row(15)[0], 8); // last row in memory is the top of the picture
    EXPECT_NEAR(250, v.Row(0)[2], 8);
    EXPECT_NEAR(0, v.Row(0)[0], 8);
}

TEST_F(TextureTest, UnusableImageDataFailsAndLeavesThePlaceholder)
{
    std::vector<uint8_t> png = WritePngWithLibpng(4, 4, PNG_FORMAT_RGBA, std::vector<uint8_t>(64, 9));
    std::vector<uint8_t> jpeg = WriteJpegWithLibjpeg(16, 16, std::vector<uint8_t>(16 * 16 * 3, 100));
    // A header that declares 16384 x 16384 (the chunk CRC is tolerated, the size is not).
    std::vector<uint8_t> huge = png;
    // Width and height are big-endian at offsets 16 and 20, after the 8-byte signature and the
    // chunk's length and type. The bytes 00 00 40 00 read as 16384.
    for (int i : {16, 20})
    {
        huge[i] = 0;
        huge[i + 1] = 0;
        huge[i + 2] = 0x40;
        huge[i + 3] = 0;
    }
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    const Case cases[] = {
        {"empty", {}},
        {"neither format", {'G', 'I', 'F', '8'}},
        {"png signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8)},
        {"truncated png", std::vector<uint8_t>(png.begin(), png.begin() + long(png.size()) - 20)},
        {"jpeg marker only", {0xFF, 0xD8}},
        {"jpeg cut in its header", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 40)},
        {"png declaring more pixels than allowed", huge},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh texture for each case, so the placeholder found afterwards comes from this
        // failed load and not from an earlier one.
        Texture2D* t = MakeTexture2D();
        EXPECT_FALSE(t->LoadImage(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size()));
        ExpectPlaceholder(*t);
    }
    // A truncated JPEG body still decodes (the source ends with an end-of-image marker).
    Texture2D* cut = MakeTexture2D();
    // Dropping 10 bytes removes the end marker and the tail of the scan data, while the header
    // with the size stays whole.
    EXPECT_TRUE(cut->LoadImage(jpeg.data(), jpeg.size() - 10));
    EXPECT_EQ(16, cut->GetDataWidth());
}

TEST_F(TextureTest, EncodedPngDecodesBackWithLibpng)
{
    struct Case { int format; int channels; uint32_t pngFormat; };
    const Case cases[] = {{1, 4, PNG_FORMAT_RGBA}, {3, 3, PNG_FORMAT_RGB}, {5, 4, PNG_FORMAT_RGBA}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        Texture2D* t = MakeTexture2D();
        // Unequal sides make a mix-up of width and height visible.
        ASSERT_TRUE(t->InitTexture(3, 2, c.format, 0));
        Images::ImageRef v;
        ASSERT_TRUE(t->GetWritableImageRef(0, 0, v));
        // 37 is odd, so the products differ modulo 256 for the at most 24 bytes here. A swapped
        // channel, pixel or row therefore cannot go unnoticed.
        for (int i = 0; i < v.rowBytes * v.height; ++i)
            v.pixels[i] = uint8_t(i * 37);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodeImageToPNG(v, bytes));

        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
        // This has to be read before the format is overwritten below: until then it describes the
        // file, and a three-channel image must be written without alpha.
        EXPECT_EQ(c.channels == 4, (image.format & PNG_FORMAT_FLAG_ALPHA) != 0);
        // Asking libpng for RGBA in every case lets one comparison serve all three source formats.
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> rgba(3 * 2 * 4);
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
        // The file's first row is the image's last row; compare through the blitter's RGBA32.
        std::vector<uint8_t> expected(3 * 2 * 4);
        // Format 4, 3 x 2 pixels, 12 bytes a row.
        Images::ImageRef e{4, 3, 2, 12, expected.data()};
        Images::BlitImage(v, e, Images::kBlitCopy);
        // x counts the 12 bytes of a row, not pixels. Bytes 12 to 23 of the expected image are its
        // upper row, which the file stores first.
        for (int x = 0; x < 12; ++x)
        {
            EXPECT_EQ(expected[12 + x], rgba[x]) << x;
            EXPECT_EQ(expected[x], rgba[12 + x]) << x;
        }
    }
}
