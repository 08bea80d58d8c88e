/*
 * Keeps a volume texture's pixels, with their mip chain, in one CPU block and sends that block to
 * the graphics device. InitTexture and a reading Transfer are the two ways in. Both check the
 * sizes first, allocate the new block, and only then drop the old block and the device texture, so
 * a refusal leaves the current volume in place. Every upload goes through UploadTexture, reached
 * from Apply or PostLoadActivate. m_IsUploaded links the two sides: it decides whether an upload
 * creates the device texture and whether there is one to delete.
 */
#include "Runtime/Textures/Texture3D.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Textures/ImagePixels.h"
#include "Runtime/Textures/TextureFormat.h"

ZAVEL_IMPLEMENT_CLASS(Texture3D)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Texture3D)

namespace
{
// Clearing the lowest set bit must leave nothing: 8 & 7 is 0, but 6 & 5 is 4. Zero and negative
// values are false, so callers get a positive side from this test as well.
bool IsPow2(int x) { return x > 0 && (x & (x - 1)) == 0; }
// Limit for a single side; the byte size of the whole volume is limited separately.
const int kMaxVolumeSide = 2048;
} // namespace

Texture3D::Texture3D(MemLabelId label) : Texture(label) {}

Texture3D::~Texture3D()
{
    FreeData();
    DestroyDeviceTexture();
}

// Can be called repeatedly, since the pointer is nulled. m_DataSize is left alone, so code that
// needs the byte count must look at m_Data first.
void Texture3D::FreeData()
{
    if (m_Data != nullptr)
        MemFree(m_Data, kMemTexture);
    m_Data = nullptr;
}

// Only the device texture goes here; the CPU block lives until the destructor. The destructor's
// own DestroyDeviceTexture then finds m_IsUploaded cleared and does nothing.
void Texture3D::CleanupBeforeDelete()
{
    DestroyDeviceTexture();
    Super::CleanupBeforeDelete();
}

void Texture3D::SetDefaultValues()
{
    Super::SetDefaultValues();
    m_TextureSettings.Reset();
}

// Sums the levels, halving each side down to a minimum of 1. With 4 bytes per pixel, 4x2x1 and 3
// levels give 8 + 2 + 1 = 11 pixels, or 44 bytes. The sum is 64-bit because 1024x1024x1024 at 4
// bytes is already 2^32, which would wrap to 0 in 32 bits. The bound of 32 keeps the shifts within
// the width of an int.
uint64_t Texture3D::ComputeVolumeSize(int width, int height, int depth, int format, int levels)
{
    uint64_t size = 0;
    const uint64_t bpp = uint64_t(Textures::GetTextureFormatBytesPerPixel(format));
    for (int m = 0; m < levels && m < 32; ++m)
        size += bpp * uint64_t(std::max(width >> m, 1)) * uint64_t(std::max(height >> m, 1)) * uint64_t(std::max(depth >> m, 1));
    return size;
}

bool Texture3D::InitTexture(int width, int height, int depth, int format, bool mipmap)
{
    if (!IsPow2(width) || !IsPow2(height) || !IsPow2(depth))
    {
        ErrorStringObject("Texture3D has non-power of two size", GetInstanceID());
        return false;
    }
    if (format > 9 || !Textures::IsValidTextureFormat(format))
    {
        ErrorStringObject("Invalid texture format for Texture3D", GetInstanceID());
        return false;
    }
    if (uint32_t(width) > kMaxVolumeSide || uint32_t(height) > kMaxVolumeSide || uint32_t(depth) > kMaxVolumeSide)
    {
        ErrorStringObject("Texture3D has out of range width / height / depth", GetInstanceID());
        return false;
    }
    const int mips = mipmap ? Textures::CalculateMipMapCount(width, height, depth) : 1;
    const uint64_t size = ComputeVolumeSize(width, height, depth, format, mips);
    if (size >= (uint64_t(1) << 31))
    {
        ErrorStringObject("Texture3D is too large", GetInstanceID());
        return false;
    }
    // The block is one pixel larger than the data. m_DataSize excludes that extra pixel, so
    // uploads and stored files never include it.
    const size_t bytes = size_t(size) + size_t(Textures::GetTextureFormatBytesPerPixel(format));
    auto* block = static_cast<uint8_t*>(MemAlloc(bytes, 32, kMemTexture, 0, __FILE__, __LINE__));
    if (block == nullptr)
        return false;
    // Pixels hold this fill value, not black, until a caller writes them.
    std::memset(block, 0xCD, bytes);
    // Nothing of the old texture is touched before this point, so each failure above keeps it
    // intact. Deleting the device texture also clears m_IsUploaded, which makes the next upload
    // create one at the new size.
    FreeData();
    DestroyDeviceTexture();
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    m_Format = format;
    m_MipCount = mips;
    m_Data = block;
    m_DataSize = uint32_t(size);
    m_TexelSizeX = 1.0f / float(width);
    m_TexelSizeY = 1.0f / float(height);
    return true;
}

template<class TransferFunction>
void Texture3D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    if constexpr (TransferFunction::IsRemapping())
        return;
    else
    {
        constexpr bool kReading = TransferFunction::IsReading();
        // Values are read into locals and reach the members only once the file is accepted.
        int32_t width = m_Width, height = m_Height, depth = m_Depth, format = m_Format, mipCount = m_MipCount;
        uint32_t dataSize = m_DataSize;
        GLTextureSettings settings = m_TextureSettings;
        transfer.Transfer(width, "m_Width", 0x10);
        transfer.Transfer(height, "m_Height", 0x10);
        transfer.Transfer(depth, "m_Depth", 0x10);
        transfer.Transfer(format, "m_Format");
        bool oldMipFlag = false;
        // Only a safe read can ask for the stored version. Version 1 held a yes/no mip flag, which
        // is turned into a full chain or a single level.
        if constexpr (TransferFunction::IsSafeReading())
            oldMipFlag = transfer.StoredVersionAtMost(1);
        if (oldMipFlag)
        {
            bool mipMap = false;
            transfer.Transfer(mipMap, "m_MipMap");
            mipCount = mipMap ? Textures::CalculateMipMapCount(width, height, depth) : 1;
        }
        else
            transfer.Transfer(mipCount, "m_MipCount", 0x10);
        transfer.Align();
        transfer.Transfer(dataSize, "m_DataSize", 0x10);
        transfer.Transfer(settings, "m_TextureSettings");
        // Without a block the count is written as 0, whatever m_DataSize still says.
        uint32_t byteCount = m_Data != nullptr ? m_DataSize : 0;
        transfer.TransferTypeless(&byteCount, "image data");
        if constexpr (!kReading)
            transfer.TransferTypelessData(byteCount, m_Data);
        else
        {
            // The block is sized by the stored count; the count must be what the sizes say, or
            // uploads and mip building would walk past it.
            std::string why;
            // Must be tested first: the mip count and size formulas in the later branches rely on
            // positive, bounded sides.
            const bool sidesOk = IsPow2(width) && IsPow2(height) && IsPow2(depth) && width <= kMaxVolumeSide &&
                                 height <= kMaxVolumeSide && depth <= kMaxVolumeSide;
            if (!sidesOk)
                why = "its size " + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth) + " is not allowed";
            else if (format > 9 || !Textures::IsValidTextureFormat(format))
                why = "its format " + std::to_string(format) + " is not allowed";
            else if (mipCount < 1 || mipCount > Textures::CalculateMipMapCount(width, height, depth))
                why = "its mip count " + std::to_string(mipCount) + " does not fit its size";
            else if (uint64_t(byteCount) != ComputeVolumeSize(width, height, depth, format, mipCount) || byteCount != dataSize)
                why = "it stores " + std::to_string(byteCount) + " bytes where its sizes need " +
                      std::to_string(ComputeVolumeSize(width, height, depth, format, mipCount));
            // The count has already been read, so the data call is still made, with no
            // destination, before leaving.
            if (!why.empty())
            {
                transfer.TransferTypelessData(byteCount, nullptr);
                ErrorStringObject(("Texture3D '" + std::string(GetName()) + "' refused: " + why).c_str(), GetInstanceID());
                return;
            }
            const size_t bytes = size_t(byteCount) + size_t(Textures::GetTextureFormatBytesPerPixel(format));
            auto* block = static_cast<uint8_t*>(MemAlloc(bytes, 32, kMemTexture, 0, __FILE__, __LINE__));
            if (block == nullptr)
            {
                transfer.TransferTypelessData(byteCount, nullptr);
                ErrorStringObject(("Texture3D '" + std::string(GetName()) + "' refused: no memory for its " +
                                   std::to_string(byteCount) + " bytes").c_str(), GetInstanceID());
                return;
            }
            // Only the extra pixel is cleared; the rest is filled by the data read below.
            std::memset(block + byteCount, 0, bytes - byteCount);
            FreeData();
            DestroyDeviceTexture();
            m_Width = width;
            m_Height = height;
            m_Depth = depth;
            m_Format = format;
            m_MipCount = mipCount;
            m_TextureSettings = settings;
            m_Data = block;
            m_DataSize = byteCount;
            m_TexelSizeX = 1.0f / float(width);
            m_TexelSizeY = 1.0f / float(height);
            transfer.TransferTypelessData(byteCount, m_Data);
        }
    }
}

void Texture3D::UploadTexture(bool recreate)
{
    if (!GetGraphicsCaps().has3DTextures || m_Data == nullptr)
        return;
    // The create flag is set on a first upload even when the caller did not ask to recreate.
    const uint32_t flags = (recreate || !m_IsUploaded) ? 2 : 0;
    GetGfxDevice().UploadTexture3D(m_TextureID, m_Data, m_DataSize, m_Width, m_Height, m_Depth, m_Format, GetMipCount(), flags);
    TextureIdRegistry::Add(m_TextureID, this);
    ApplySettings();
    GetGfxDevice().SetTextureName(m_TextureID, GetName());
    m_IsUploaded = true;
}

void Texture3D::Apply(bool updateMipmaps)
{
    if (updateMipmaps)
        RebuildMipMap();
    UploadTexture(false);
}

// Lower levels are derived from level 0, so anything written to them directly is lost. The device
// copy is unchanged until the next upload.
void Texture3D::RebuildMipMap()
{
    if (m_MipCount == 1 || m_Data == nullptr)
        return;
    if (Textures::IsCompressedTextureFormat(m_Format))
    {
        ErrorStringObject("Rebuilding mipmaps of compressed textures is not supported", GetInstanceID());
        return;
    }
    const int fullChain = Textures::CalculateMipMapCount(m_Width, m_Height, m_Depth);
    if (m_MipCount >= fullChain)
    {
        Textures::BuildMipChain(m_Data, m_Width, m_Height, m_Depth, m_Format);
        return;
    }
    // A stored chain shorter than the full one: the generator fills every level, so it works on
    // a full-chain copy and the texture keeps the levels it has.
    std::vector<uint8_t> full(size_t(ComputeVolumeSize(m_Width, m_Height, m_Depth, m_Format, fullChain)));
    // Level 0 comes first in the block, and a short chain is a prefix of the full one. For 8x8x8
    // at 4 bytes with 2 stored levels, the full copy is 2048 + 256 + 32 + 4 bytes; base is 2048
    // and just the 256 bytes of level 1 are copied back.
    const size_t base = size_t(ComputeVolumeSize(m_Width, m_Height, m_Depth, m_Format, 1));
    std::memcpy(full.data(), m_Data, base);
    if (Textures::BuildMipChain(full.data(), m_Width, m_Height, m_Depth, m_Format))
        std::memcpy(m_Data + base, full.data() + base, size_t(m_DataSize) - base);
}

// Gives the first depth slice of level 0 only. The source view points straight into m_Data,
// without a copy.
bool Texture3D::ExtractImage(const Images::ImageRef& destination, int blitMode) const
{
    if (m_Data == nullptr)
        return false;
    Images::ImageRef slice;
    slice.format = m_Format;
    slice.width = m_Width;
    slice.height = m_Height;
    slice.rowBytes = m_Width * Textures::GetTextureFormatBytesPerPixel(m_Format);
    slice.pixels = m_Data;
    Images::BlitImage(slice, destination, blitMode);
    return true;
}

void Texture3D::DestroyDeviceTexture()
{
    if (m_IsUploaded)
    {
        GetGfxDevice().DeleteTexture(m_TextureID);
        m_IsUploaded = false;
    }
}

// A texture whose file was refused before it ever had pixels uploads nothing in any mode, as
// UploadTexture also returns on a null block.
void Texture3D::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    if ((mode == 0 || mode == 4) && m_Data == nullptr)
        return;
    UploadTexture(false);
}
