// The CPU pixel store of a 2D texture or cube map: every image with its mip chain in one block,
// reference counted so the device may keep a store it has not uploaded yet while the texture
// works on a copy (copy-on-write: only the sole holder writes). Image i starts at i * imageSize;
// level m starts ComputeMipChainSize(width, height, format, m) bytes into its image. After the
// last image come GetTexturePaddingBytes(format) spare bytes, so a filter reading one pixel past
// the end stays inside.
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Utilities/WeakPtr.h"
#include "Runtime/Images/ImageBlitter.h"

class SharedTextureData : public ThreadSharedObject
{
public:
    // Geometry is trusted here: the caller has checked imageSize * imageCount fits (see
    // Texture2D). With allocate, the bytes are filled with 0xCD when fill is set.
    SharedTextureData(MemLabelId label, int width, int height, int format, uint32_t imageSize, int imageCount,
                      int mipCount, bool fill, bool allocate);
    // A store with the same geometry and a copy of the bytes.
    SharedTextureData(const SharedTextureData& source, int);

    // Allocated with label Texture; Release(kMemTexture) frees it.
    static SharedTextureData* Create(MemLabelId label, int width, int height, int format, uint32_t imageSize,
                                     int imageCount, int mipCount, bool fill, bool allocate);
    SharedTextureData* Clone() const;

    // A view of one level of one image; false without bytes, for a compressed format, or for an
    // image or level that does not lie wholly inside the bytes.
    bool GetImageRef(int imageIndex, int mipLevel, Images::ImageRef& view) const;
    // Start of a level, or null when the level does not lie inside the bytes.
    uint8_t* GetLevelData(int imageIndex, int mipLevel, uint32_t* levelSize = nullptr) const;

    uint8_t* GetData() const { return const_cast<uint8_t*>(m_Data.data()); }
    size_t GetDataSize() const { return m_Data.size(); }
    bool HasData() const { return !m_Data.empty(); }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetFormat() const { return m_Format; }
    uint32_t GetImageSize() const { return m_ImageSize; }
    int GetImageCount() const { return m_ImageCount; }
    int GetMipCount() const { return m_MipCount; }
    // Bytes of every image (without the padding).
    uint64_t GetImagesBytes() const { return uint64_t(m_ImageSize) * uint64_t(m_ImageCount); }

private:
    dynamic_array<uint8_t> m_Data;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Format = 0;
    uint32_t m_ImageSize = 0;
    int32_t m_ImageCount = 0;
    int32_t m_MipCount = 0;
};

// A raw block of images as the device's streamed upload describes it: image i starts at
// i * imageSize, levels inside an image as in a store. byteCount is what the block holds;
// nothing past it is ever addressed.
struct TextureUploadLayout
{
    const uint8_t* pixels = nullptr;
    size_t byteCount = 0;
    uint32_t imageSize = 0;
    int width = 0;
    int height = 0;
    int format = 0;
};

// A view of one level of one image of a raw block: the addressing of a store's views. An empty
// view (null pixels) for a compressed format, a negative index or level, or a level that does
// not lie wholly inside its image and the block.
Images::ImageRef GetImageRefFromLayout(const TextureUploadLayout& layout, int imageIndex, int mipLevel);

// First level of a srcWidth x srcHeight chain that is not larger than the destination on either
// side, counted in powers of two.
int ChooseMipLevel(int srcWidth, int srcHeight, int dstWidth, int dstHeight);

// Copies a level of image imageIndex into destination: with chooseMip the first level not
// larger than the destination, else level 0. Compressed levels are decoded first. blitMode 0
// copies unscaled and repeats the last column and row; other modes blit (2 scales). False when
// the level cannot be read or decoded (destination untouched).
bool ExtractImage(const SharedTextureData& store, const Images::ImageRef& destination, int blitMode, bool chooseMip,
                  int imageIndex);

// Fills level mipLevel of image imageIndex of destination from source (sizes may differ).
// rawCopy with a 4x4-block destination: the blocks of the source level ChooseMipLevel picks are
// copied and the rest zeroed. Otherwise through RGBA32 where needed: filtered scales
// bilinearly, unfiltered copies and repeats the last column and row. False when a level
// cannot be read or written; nothing is ever written outside the destination level.
bool CopyLevelInto(const SharedTextureData& source, SharedTextureData& destination, int imageIndex, int mipLevel,
                   bool rawCopy, bool filtered);
