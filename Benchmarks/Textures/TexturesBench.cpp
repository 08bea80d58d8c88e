// Texture loading and decoding: PNG and JPEG through the texture loader against libpng and
// libjpeg alone on the same files (the wrapper's overhead), PVRTC, ATC, ETC2 and ASTC software decoding in
// MB/s of output, and the mip chain of a 2048x2048 RGBA texture against stb's resize alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <png.h>
#include <jpeglib.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Textures/ETCDecoder.h"
#include "Runtime/Textures/ImageDecoders.h"
#include "Runtime/Textures/Texture2D.h"

// Times engine texture code and, for PNG, JPEG and mip building, the plain library doing the same
// job. Inputs are generated in memory: one synthetic 1024x1024 picture is encoded once per format,
// and the engine benchmark and its peer then decode the same cached bytes. Encoding, buffer
// allocation and texture creation all happen before the timed loops. Textures come from one helper
// and must go back through its counterpart when the loop ends.
void QueueTexturesClassRegistrations();

namespace
{
Texture2D* NewTexture()
{
    // The static initializer runs the registration once per process, however many benchmarks ask
    // for a texture. The queue calls must come before the call that registers what they queued.
    static bool registered = [] {
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueTexturesClassRegistrations();
        RegisterQueuedObjectModelClasses();
        return true;
    }();
    (void)registered;
    return static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
}

void Free(Texture2D* t)
{
    t->CleanupBeforeDelete();
    Object::DestroyAndFree(t);
}

// Channels wrap at 256, so the pattern repeats: x = 300, y = 5 gives red 44, green 5, blue 41.
// Alpha is always opaque.
std::vector<uint8_t> Picture(int w, int h)
{
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x ^ y);
            p[3] = 255;
        }
    return rgba;
}

const std::vector<uint8_t>& PngFile()
{
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> rgba = Picture(1024, 1024);
        // 4096 is the row size in bytes, 1024 pixels of 4. The view is handed rgba's own storage,
        // so rgba has to outlive the encode.
        Images::ImageRef view{4, 1024, 1024, 4096, rgba.data()};
        std::vector<uint8_t> out;
        EncodeImageToPNG(view, out);
        return out;
    }();
    return file;
}

const std::vector<uint8_t>& JpegFile()
{
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> rgba = Picture(1024, 1024), rgb(1024 * 1024 * 3);
        // JPEG has no alpha, so every fourth byte is dropped: pixel 2 moves from bytes 8-10 to
        // bytes 6-8.
        for (size_t i = 0; i < 1024 * 1024; ++i)
            for (int c = 0; c < 3; ++c)
                rgb[i * 3 + c] = rgba[i * 4 + c];
        jpeg_compress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        // A null buffer with size 0 makes libjpeg allocate the output itself and replace it as it
        // grows. Pointer and size are final only after jpeg_finish_compress, and the caller must
        // release the buffer with free.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&cinfo, &out, &size);
        cinfo.image_width = cinfo.image_height = 1024;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space, so it has to be set first.
        jpeg_set_defaults(&cinfo);
        jpeg_start_compress(&cinfo, TRUE);
        // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
        while (cinfo.next_scanline < 1024)
        {
            JSAMPROW row = rgb.data() + size_t(cinfo.next_scanline) * 1024 * 3;
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::vector<uint8_t> file(out, out + size);
        std::free(out);
        return file;
    }();
    return file;
}

void BM_LoadPngIntoTexture(benchmark::State& state)
{
    const std::vector<uint8_t>& file = PngFile();
    Texture2D* t = NewTexture();
    for (auto _ : state)
        benchmark::DoNotOptimize(t->LoadImage(file.data(), file.size()));
    Free(t);
}
BENCHMARK(BM_LoadPngIntoTexture)->Unit(benchmark::kMillisecond);

void BM_LibpngAlone(benchmark::State& state)
{
    const std::vector<uint8_t>& file = PngFile();
    std::vector<uint8_t> out(1024 * 1024 * 4);
    for (auto _ : state)
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, file.data(), file.size());
        // Set after the header read, which fills in the file's own format; the new value selects
        // the layout libpng converts to.
        image.format = PNG_FORMAT_ARGB;
        // The negative stride stores rows bottom-up: the file's first row lands at byte 1023 *
        // 4096 = 4190208 of out, its last at 0.
        png_image_finish_read(&image, nullptr, out.data(), -1024 * 4, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LibpngAlone)->Unit(benchmark::kMillisecond);

void BM_LoadJpegIntoTexture(benchmark::State& state)
{
    const std::vector<uint8_t>& file = JpegFile();
    Texture2D* t = NewTexture();
    for (auto _ : state)
        benchmark::DoNotOptimize(t->LoadImage(file.data(), file.size()));
    Free(t);
}
BENCHMARK(BM_LoadJpegIntoTexture)->Unit(benchmark::kMillisecond);

void BM_LibjpegAlone(benchmark::State& state)
{
    const std::vector<uint8_t>& file = JpegFile();
    std::vector<uint8_t> out(1024 * 1024 * 3);
    for (auto _ : state)
    {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        // The error manager must be in place before jpeg_create_decompress, which can already
        // report errors through it.
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), file.size());
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height)
        {
            // Flips the picture as the PNG peer does: scanline 0 goes to row 1023, scanline 1023
            // to row 0. The constant relies on the file being 1024 rows high.
            JSAMPROW row = out.data() + size_t(1023 - cinfo.output_scanline) * 1024 * 3;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LibjpegAlone)->Unit(benchmark::kMillisecond);

// Output bytes per second of software block decoding (random blocks exercise every mode).
void BM_DecodeBlocks(benchmark::State& state)
{
    const int format = int(state.range(0));
    const int size = 512;
    // 512x512 pixels make 128 * 128 = 16384 blocks, so the input is 131072 bytes at 8 per block or
    // 262144 at 16.
    size_t blockBytes = format == 36 || format == 47 || format >= 48 ? 16 : 8; // PVRTC 4x4 blocks of 8 bytes
    std::vector<uint8_t> blocks(size_t(size / 4) * (size / 4) * blockBytes);
    uint32_t seed = 1;
    // The fixed seed gives every run the same blocks. The top byte is taken because the low bits
    // of such a generator repeat quickly.
    for (uint8_t& b : blocks)
        b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    // Only the first 8 bytes of each block are overwritten; the random last 8 remain as its
    // colour.
    if (format >= 48)
        for (size_t i = 0; i < blocks.size(); i += 16) // void-extent blocks: valid constant colours
        {
            const uint8_t header[8] = {0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            std::copy(header, header + 8, blocks.begin() + long(i));
        }
    std::vector<uint8_t> out(size_t(size) * size * 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(Textures::DecompressNativeTextureFormat(format, size, size, blocks.data(), blocks.size(), size, size, out.data()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_DecodeBlocks)->Arg(32)->Arg(35)->Arg(36)->Arg(45)->Arg(47)->Arg(48)->Unit(benchmark::kMillisecond);

void BM_MipChain2048(benchmark::State& state)
{
    Texture2D* t = NewTexture();
    t->InitTexture(2048, 2048, 4, kTextureInitMipMaps);
    for (auto _ : state)
        t->RebuildMipMap();
    Free(t);
}
BENCHMARK(BM_MipChain2048)->Unit(benchmark::kMillisecond);

// The same chain with stb's resize alone: each level a bilinear (triangle) halving of the one above.
void BM_StbMipChain2048(benchmark::State& state)
{
    std::vector<std::vector<uint8_t>> levels;
    // Sizes 2048 down to 1 give 12 levels; halving 1 yields 0 and stops the loop.
    for (int size = 2048; size >= 1; size /= 2)
        levels.emplace_back(size_t(size) * size * 4, uint8_t(0x80));
    for (auto _ : state)
        for (size_t level = 1; level < levels.size(); ++level)
        {
            // Level 1 reads 2048 and writes 1024; level 11 reads 2 and writes 1. Levels must run
            // in order, since each reads what the previous step wrote.
            const int from = 2048 >> (level - 1), to = 2048 >> level;
            // Zero strides mean tightly packed rows. Channel 3 is named as alpha and no flags are
            // set, so stb weights colours by alpha while filtering.
            stbir_resize_uint8_generic(levels[level - 1].data(), from, from, 0, levels[level].data(), to, to, 0, 4, 3, 0,
                                       STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
        }
    benchmark::DoNotOptimize(levels.back().data());
}
BENCHMARK(BM_StbMipChain2048)->Unit(benchmark::kMillisecond);
} // namespace
