/*
 * Holds the images and mip levels of a texture in one block of bytes and copies, decodes or
 * converts single levels out of it. GetLevelData and GetImageRef check the store's counts and then
 * both rely on LocateLevel for the address, so a level that does not fit comes back as null or
 * false. CopyLevelInto fills one level of another store: compressed destinations take whole blocks
 * or zeros, the rest goes through ExtractImage. ExtractImage picks a source mip, decodes it to
 * RGBA32 if it is compressed, then blits it or copies it with its edges repeated.
 */
#include "Runtime/Textures/SharedTextureData.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Textures/TextureFormat.h"

using namespace Textures;

SharedTextureData::SharedTextureData(MemLabelId label, int width, int height, int format, uint32_t imageSize,
                                     int imageCount, int mipCount, bool fill, bool allocate)
    : m_Data(label), m_Width(width), m_Height(height), m_Format(format), m_ImageSize(imageSize),
      m_ImageCount(imageCount), m_MipCount(mipCount)
{
    // Without allocation only the description exists; the block stays empty, so level lookups
    // return null.
    if (!allocate)
        return;
    const size_t bytes = size_t(GetImagesBytes()) + size_t(GetTexturePaddingBytes(format));
    if (fill)
        m_Data.resize_initialized(bytes, 0xCD);
    else
        m_Data.resize_uninitialized(bytes);
}

// The unnamed int only tells this constructor apart from an ordinary copy constructor. The
// ThreadSharedObject base is built fresh, so the clone takes over none of the source's base state.
SharedTextureData::SharedTextureData(const SharedTextureData& source, int)
    : ThreadSharedObject(), m_Data(source.m_Data), m_Width(source.m_Width), m_Height(source.m_Height),
      m_Format(source.m_Format), m_ImageSize(source.m_ImageSize), m_ImageCount(source.m_ImageCount),
      m_MipCount(source.m_MipCount)
{
}

SharedTextureData* SharedTextureData::Create(MemLabelId label, int width, int height, int format, uint32_t imageSize,
                                             int imageCount, int mipCount, bool fill, bool allocate)
{
    // The object's own memory is charged to kMemTexture; label applies only to the pixel array.
    void* memory = ZAVEL_MALLOC(kMemTexture, sizeof(SharedTextureData));
    return new (memory) SharedTextureData(label, width, height, format, imageSize, imageCount, mipCount, fill, allocate);
}

SharedTextureData* SharedTextureData::Clone() const
{
    void* memory = ZAVEL_MALLOC(kMemTexture, sizeof(SharedTextureData));
    return new (memory) SharedTextureData(*this, 0);
}

namespace
{
// Start of level mipLevel of image imageIndex in a block of byteCount bytes, or null when the
// level does not lie wholly inside its image and the block. The one place levels are addressed.
const uint8_t* LocateLevel(const uint8_t* pixels, size_t byteCount, uint32_t imageSize, int width, int height, int format,
                           int imageIndex, int mipLevel, uint32_t* levelSize)
{
    // The limit of 31 keeps the shifts below defined for a 32-bit int.
    if (pixels == nullptr || byteCount == 0 || imageIndex < 0 || mipLevel < 0 || mipLevel > 31 || width <= 0 || height <= 0)
        return nullptr;
    const int w = std::max(width >> mipLevel, 1);
    const int h = std::max(height >> mipLevel, 1);
    // The offset is the size of the levels before this one. For 8 x 8 at 4 bytes a pixel, level 1
    // starts at 256 and takes 4 * 4 * 4 = 64 bytes, so imageSize must be at least 320.
    const uint64_t offsetInImage = ComputeMipChainSize(width, height, format, mipLevel);
    const uint64_t size = Textures::ComputeTextureSize(w, h, format);
    // A zero offset past level 0 counts as a failed size computation; accepting it would alias
    // level 0.
    if (size == 0 || (mipLevel > 0 && offsetInImage == 0) || offsetInImage + size > imageSize)
        return nullptr;
    // Widened before multiplying: image 5 of 1 GiB images starts at 5 GiB, which would wrap in 32
    // bits.
    const uint64_t start = uint64_t(uint32_t(imageIndex)) * imageSize + offsetInImage;
    if (start + size > byteCount)
        return nullptr;
    if (levelSize != nullptr)
        *levelSize = uint32_t(size);
    return pixels + start;
}
} // namespace

uint8_t* SharedTextureData::GetLevelData(int imageIndex, int mipLevel, uint32_t* levelSize) const
{
    // Only the upper bounds are tested here; LocateLevel rejects negative indices. On failure
    // levelSize is left unwritten.
    if (imageIndex >= m_ImageCount || mipLevel >= m_MipCount)
        return nullptr;
    return const_cast<uint8_t*>(LocateLevel(m_Data.data(), m_Data.size(), m_ImageSize, m_Width, m_Height, m_Format,
                                            imageIndex, mipLevel, levelSize));
}

Images::ImageRef GetImageRefFromLayout(const TextureUploadLayout& layout, int imageIndex, int mipLevel)
{
    // The view stays empty on failure, and also for compressed formats, whose data has no pixel
    // rows to point at.
    Images::ImageRef view;
    if (Textures::IsCompressedTextureFormat(layout.format) || Textures::GetTextureFormatBytesPerPixel(layout.format) <= 0)
        return view;
    const uint8_t* level = LocateLevel(layout.pixels, layout.byteCount, layout.imageSize, layout.width, layout.height,
                                       layout.format, imageIndex, mipLevel, nullptr);
    if (level == nullptr)
        return view;
    view.format = layout.format;
    view.width = std::max(layout.width >> mipLevel, 1);
    view.height = std::max(layout.height >> mipLevel, 1);
    view.rowBytes = ComputeRowBytes(view.width, layout.format);
    view.pixels = const_cast<uint8_t*>(level);
    return view;
}

bool SharedTextureData::GetImageRef(int imageIndex, int mipLevel, Images::ImageRef& view) const
{
    // The layout lookup checks only against the byte sizes, so the image and mip counts have to be
    // enforced here.
    if (imageIndex >= m_ImageCount || mipLevel >= m_MipCount)
        return false;
    TextureUploadLayout layout;
    layout.pixels = m_Data.data();
    layout.byteCount = m_Data.size();
    layout.imageSize = m_ImageSize;
    layout.width = m_Width;
    layout.height = m_Height;
    layout.format = m_Format;
    const Images::ImageRef level = GetImageRefFromLayout(layout, imageIndex, mipLevel);
    // The caller's view is written only on success.
    if (level.IsEmpty())
        return false;
    view = level;
    return true;
}

namespace
{
int CeilLog2(int x)
{
    int n = 0;
    // Gives 0 for x of 1 or less. Stopping at 31 keeps 1 << n from reaching the sign bit.
    while (n < 31 && (1 << n) < x)
        ++n;
    return n;
}
} // namespace

int ChooseMipLevel(int srcWidth, int srcHeight, int dstWidth, int dstHeight)
{
    // The axis that shrinks more decides, so the chosen level can be smaller than the destination.
    // 300 to 256 gives 9 - 8 = level 1, which is 150 wide; callers must scale or pad the rest.
    return std::max({0, CeilLog2(srcWidth) - CeilLog2(dstWidth), CeilLog2(srcHeight) - CeilLog2(dstHeight)});
}

#include "Runtime/GfxDevice/TextureConversion.h"
#include "Runtime/Textures/ETCDecoder.h"

namespace
{
// Bytes per 4 x 4 block, or 0 for formats CopyLevelInto cannot copy block by block.
int FourByFourBlockBytes(int format)
{
    switch (format)
    {
    case 10: case 34: case 35: case 41: case 42: case 45: case 46: return 8;
    case 11: case 12: case 36: case 43: case 44: case 47: return 16;
    default: return 0;
    }
}

// Copies the top-left of source into destination (same format) and repeats the last copied
// column and row over the rest.
void CopyAndPad(const Images::ImageRef& src, const Images::ImageRef& dst, int bpp)
{
    // Both images must be at least one pixel each way, since w - 1 and h - 1 are used below. A 3 x
    // 2 source in a 5 x 4 destination repeats column 2 into columns 3 and 4, and row 1 into rows 2
    // and 3.
    const int w = std::min(src.width, dst.width);
    const int h = std::min(src.height, dst.height);
    for (int y = 0; y < dst.height; ++y)
    {
        uint8_t* out = dst.Row(y);
        if (y < h)
        {
            // The source may be a view of the destination's own top-left part, as in ExtractImage;
            // those rows are already in place and memcpy must not overlap.
            if (out != src.Row(y))
                std::memcpy(out, src.Row(y), size_t(w) * bpp);
        }
        else
            std::memcpy(out, dst.Row(h - 1), size_t(w) * bpp);
        for (int x = w; x < dst.width; ++x)
            std::memcpy(out + size_t(x) * bpp, out + size_t(w - 1) * bpp, bpp);
    }
}
} // namespace

bool CopyLevelInto(const SharedTextureData& source, SharedTextureData& destination, int imageIndex, int mipLevel,
                   bool rawCopy, bool filtered)
{
    // An empty source counts as success and leaves the destination untouched.
    if (source.GetWidth() == 0 || source.GetHeight() == 0)
        return true;
    const int dstW = std::max(destination.GetWidth() >> mipLevel, 1);
    const int dstH = std::max(destination.GetHeight() >> mipLevel, 1);
    const int srcLevel = std::min(source.GetMipCount() - 1, ChooseMipLevel(source.GetWidth(), source.GetHeight(), dstW, dstH));
    const int srcW = std::max(source.GetWidth() >> srcLevel, 1);
    const int srcH = std::max(source.GetHeight() >> srcLevel, 1);
    uint32_t srcSize = 0, dstSize = 0;
    const uint8_t* src = source.GetLevelData(imageIndex, srcLevel, &srcSize);
    uint8_t* dst = destination.GetLevelData(imageIndex, mipLevel, &dstSize);
    if (src == nullptr || dst == nullptr)
        return false;

    const int dstFormat = destination.GetFormat();
    if (Textures::IsCompressedTextureFormat(dstFormat))
    {
        // Zeroed first, because the paths below may copy nothing or only part of the level. A true
        // result therefore does not prove that pixels were copied.
        std::memset(dst, 0, dstSize);
        const int blockBytes = FourByFourBlockBytes(dstFormat);
        if (!rawCopy || blockBytes == 0 || source.GetFormat() != dstFormat)
            return blockBytes != 0 || rawCopy; // other block shapes stay zero
        // Partial blocks count as whole ones: a width of 10 gives (10 + 3) / 4 = 3 blocks, or 24
        // bytes a row at 8 bytes each. Source and destination rows differ in length, hence the
        // copy row by row; blocks beyond the source stay zero.
        const size_t srcRowBytes = size_t((srcW + 3) / 4) * blockBytes;
        const size_t dstRowBytes = size_t((dstW + 3) / 4) * blockBytes;
        const int rows = std::min((srcH + 3) / 4, (dstH + 3) / 4);
        const size_t copy = std::min(srcRowBytes, dstRowBytes);
        for (int r = 0; r < rows; ++r)
        {
            if ((r + 1) * srcRowBytes > srcSize || (r + 1) * dstRowBytes > dstSize)
                break;
            std::memcpy(dst + r * dstRowBytes, src + r * srcRowBytes, copy);
        }
        return true;
    }

    // The level is filled like any other view: unscaled copies repeat their last column and row
    // over the rest, whatever the two formats.
    Images::ImageRef out;
    if (!destination.GetImageRef(imageIndex, mipLevel, out))
        return false;
    // The view has the size dstW x dstH, so ExtractImage chooses the same source level as above.
    return ExtractImage(source, out, filtered ? Images::kBlitBilinearScale : Images::kBlitCopy, true, imageIndex);
}

bool ExtractImage(const SharedTextureData& store, const Images::ImageRef& destination, int blitMode, bool chooseMip,
                  int imageIndex)
{
    if (destination.IsEmpty() || store.GetMipCount() < 1)
        return false;
    const int level = chooseMip ? std::min(store.GetMipCount() - 1,
                                           ChooseMipLevel(store.GetWidth(), store.GetHeight(), destination.width, destination.height))
                                : 0;
    const int w = std::max(store.GetWidth() >> level, 1), h = std::max(store.GetHeight() >> level, 1);
    uint32_t levelSize = 0;
    const uint8_t* data = store.GetLevelData(imageIndex, level, &levelSize);
    if (data == nullptr)
        return false;
    Images::ImageRef source;
    // Declared at function scope because source may point into it until the final blit.
    dynamic_array<uint8_t> decoded(kMemTempAlloc);
    if (IsCompressedTextureFormat(store.GetFormat()))
    {
        // Decoders write whole blocks, so a 6 x 6 level needs an 8 x 8 buffer of 256 bytes. The
        // view keeps 6 x 6 with 32-byte rows, which hides the extra pixels.
        const int w4 = (w + 3) & ~3, h4 = (h + 3) & ~3;
        decoded.resize_uninitialized(size_t(w4) * h4 * 4);
        // The second decoder runs only when the first one refuses the format or data.
        if (!Textures::DecompressNativeTextureFormat(store.GetFormat(), w, h, data, levelSize, w4, h4, decoded.data()) &&
            !DecompressImage(data, levelSize, store.GetFormat(), w4, h4, decoded.data(), decoded.size()))
            return false;
        source = Images::ImageRef{kFormatRGBA32, w, h, w4 * 4, decoded.data()};
    }
    else if (!store.GetImageRef(imageIndex, level, source))
        return false;
    if (blitMode != 0)
        Images::BlitImage(source, destination, blitMode);
    else if (source.format == destination.format && Images::BytesPerPixel(source.format) > 0)
        CopyAndPad(source, destination, Images::BytesPerPixel(source.format));
    else
    {
        // Convert the copied part, then repeat its last column and row over the rest.
        Images::ImageRef part = destination;
        // The part shares the destination's pixels and row stride. Limiting it to the common size
        // keeps the conversion unscaled, and CopyAndPad then finds its rows in place and only
        // repeats the edges.
        part.width = std::min(w, destination.width);
        part.height = std::min(h, destination.height);
        Images::BlitImage(source, part, Images::kBlitCopy);
        CopyAndPad(part, destination, Images::BytesPerPixel(destination.format));
    }
    return true;
}
