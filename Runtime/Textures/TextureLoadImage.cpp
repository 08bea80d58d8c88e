// Texture2D::LoadImage and mip rebuilding: PNG and JPEG bytes from scripts and downloads.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Textures/ImageDecoders.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
// 256 MiB. LoadImage compares it with 4 bytes per pixel, whatever the final format, and doubles
// the need when the texture has mips.
size_t s_ImageLoadByteLimit = size_t(256) << 20;

// 8x8 RGB24, bottom row first: W white, R red.
const char* const kPlaceholderRows[8] = {
    "WWWRRWWW", "WWWRRWWW", "WWWWWWWW", "WWWRRWWW", "WWWWRRWW", "WRRWWRRW", "WRRWWRRW", "WWRRRRWW",
};
} // namespace

size_t GetImageLoadByteLimit() { return s_ImageLoadByteLimit; }
void SetImageLoadByteLimit(size_t bytes) { s_ImageLoadByteLimit = bytes; }

void Texture2D::RebuildMipMap()
{
    if (!HasMipMap() || m_TexData == nullptr || !m_TexData->HasData())
        return;
    if (Textures::IsCompressedTextureFormat(m_TexData->GetFormat()))
    {
        ErrorStringObject("Rebuilding mipmaps of compressed textures is not supported", GetInstanceID());
        return;
    }
    // Separates this texture from others that share its pixels before any level is written. It
    // comes after the refusals above, so a call that rebuilds nothing does not trigger it.
    UnshareTextureData();
    for (int image = 0; image < m_TexData->GetImageCount(); ++image)
        for (int level = 1; level < m_TexData->GetMipCount(); ++level)
        {
            // Each level is scaled from the one just above it, so levels must run upwards: level 2
            // reads what this loop has just written to level 1. Level 0 is only read.
            Images::ImageRef from, to;
            if (m_TexData->GetImageRef(image, level - 1, from) && m_TexData->GetImageRef(image, level, to))
                Images::BlitImage(from, to, Images::kBlitBilinearScale);
        }
}

bool Texture2D::LoadImage(const uint8_t* data, size_t size, int compressFlags, bool markNonReadable)
{
    const bool compress = compressFlags != 0 && GetGraphicsCaps().hasS3TCCompression;
    UnshareTextureData();
    std::vector<uint8_t> scratch;
    bool loaded = false;

    // Works in a fixed order: read the header, check the size, prepare storage, decode. A false
    // answer at any point sends LoadImage to the placeholder.
    auto tryDecoder = [&](IImageDecoder& decoder, int defaultFormat) {
        decoder.SetMemorySource(data, size);
        if (decoder.IsFailed())
            return false;
        const int w = decoder.GetWidth(), h = decoder.GetHeight();
        const int format = compress ? 12 : defaultFormat;
        const bool mips = HasMipMap();
        // The file's declared size is untrusted: refuse what exceeds the cap before allocating.
        const uint64_t pixelBytes = uint64_t(w) * uint64_t(h) * 4u;
        // At the default limit, 8192 x 8192 needs exactly 268435456 bytes and passes this byte
        // test without mips, but fails it with them. Sides of 0 or less are caught first, before
        // their product is looked at.
        if (w <= 0 || h <= 0 || w > kMaxTextureSide || h > kMaxTextureSide || pixelBytes * (mips ? 2 : 1) > s_ImageLoadByteLimit)
            return false;
        Images::ImageRef target;
        // Storage that already has the right size and format is kept and overwritten; otherwise it
        // is made anew without clearing, as the decoder is about to fill it.
        if (!(m_Width == w && m_Height == h && GetTextureFormat() == format && m_TexData != nullptr))
            if (!InitTexture(w, h, format, (mips ? kTextureInitMipMaps : 0) | kTextureInitUninitialized, 1))
                return false;
        if (compress)
        {
            const uint32_t bytes = mips ? Textures::ComputeFullMipChainSize(w, h, 4) : Textures::ComputeTextureSize(w, h, 4);
            if (bytes == 0)
                return false;
            scratch.resize(bytes);
            target.format = 4;
            target.width = w;
            target.height = h;
            target.rowBytes = 4 * w;
            target.pixels = scratch.data();
        }
        else if (!GetWritableImageRef(0, 0, target))
            return false;
        decoder.Decode(target.pixels, target.rowBytes, true, target.format);
        // Asked a second time because a file with a good header can still break off or be damaged
        // in its pixel data.
        if (decoder.IsFailed())
        {
            scratch.clear();
            return false;
        }
        return true;
    };

    if (data != nullptr && size != 0)
    {
        // The first byte picks the decoder: JPEG files start with 0xFF and PNG files with 0x89.
        // Any other start leaves loaded false, as do null or empty data.
        if (data[0] == 0xFF)
        {
            JpegDecoder jpeg;
            loaded = tryDecoder(jpeg, 3);
        }
        else if (data[0] == 0x89)
        {
            PngDecoder png;
            loaded = tryDecoder(png, 5);
        }
    }
    if (!loaded)
    {
        // The placeholder keeps the texture usable; the caller still learns the load failed.
        if (!InitTexture(8, 8, 3, 0, 1))
            return false;
        Images::ImageRef view;
        if (GetWritableImageRef(0, 0, view))
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                {
                    // Format 3 has three bytes per pixel. Red is 255 for both colours, so only
                    // green and blue tell them apart: 255, 0, 0 against 255, 255, 255.
                    uint8_t* p = view.Row(y) + x * 3;
                    const bool red = kPlaceholderRows[y][x] == 'R';
                    p[0] = 255;
                    p[1] = p[2] = red ? 0 : 255;
                }
        return false;
    }
    const int format = GetTextureFormat();
    if (format >= 10 && format <= 12)
        return false;
    if (markNonReadable)
    {
        // Reached only after a successful load; the failure path above returns without touching
        // these flags.
        m_IsReadable = false;
        m_IsUnreloadable = true;
    }
    return true;
}

void Texture2D::UploadLoadedImage()
{
    const int format = GetTextureFormat();
    // RebuildMipMap refuses compressed formats, so these three go up without the mip step.
    if (format >= 10 && format <= 12)
        UploadWithoutMips();
    else
        UpdateMipsAndUpload();
}
