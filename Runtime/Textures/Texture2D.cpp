/*
 * Keeps a 2D texture's pixels in a reference-counted store and brings them to the device. Pixels
 * arrive through InitTexture, through the serialized body, or from a separate stream file named by
 * m_StreamData. When the device cannot take the stored size, two textures are made: a scaled one
 * under m_TextureID and a padded one under m_PaddedTextureID, which GetTextureID then returns.
 * After loading, PostLoadThreaded may queue an asynchronous upload and leave a fence;
 * PostLoadActivate either completes that fence or reads and uploads the pixels itself. A texture
 * that is not readable drops its store after the upload, so a later reload goes back to the file.
 */
#include "Runtime/Textures/Texture2D.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Serialization/TransferOptions.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/TextureFormat.h"

using namespace Textures;

ZAVEL_IMPLEMENT_CLASS(Texture2D)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Texture2D)

namespace
{
bool IsPow2(int x) { return x > 0 && (x & (x - 1)) == 0; }
// Rounds up: 100 gives 128, 64 stays 64, and 0 gives 1. The bound of 1 << 30 ends the loop before
// the shift could overflow an int.
int NextPow2(int x)
{
    int p = 1;
    while (p < x && p < (1 << 30))
        p <<= 1;
    return p;
}
// A texture made under the texture cache label keeps its pixels under that label too; any other
// goes to the general texture label.
MemLabelId StoreLabel(const Object& o) { return o.GetMemoryLabel() == kMemTextureCache ? kMemTextureCache : kMemTexture; }

// Reverses the bytes of each pixel in place: pairs for formats 2, 7 and 13, groups of four for
// format 6, so 1 2 3 4 becomes 4 3 2 1. Other formats are left alone, and so is a tail shorter
// than one group.
void SwapPixelBytes(uint8_t* data, size_t size, int format)
{
    if (format == 2 || format == 7 || format == 13)
        for (size_t i = 0; i + 2 <= size; i += 2)
            std::swap(data[i], data[i + 1]);
    else if (format == 6)
        for (size_t i = 0; i + 4 <= size; i += 4)
        {
            std::swap(data[i], data[i + 3]);
            std::swap(data[i + 1], data[i + 2]);
        }
}
} // namespace

// The second id is reserved here for every texture, though it is put to use only when a padded
// version is uploaded.
Texture2D::Texture2D(MemLabelId label) : Texture(label), m_PaddedTextureID(GfxDevice::CreateTextureID()) {}

Texture2D::~Texture2D()
{
    // Needed even after CleanupBeforeDelete, which does not touch the store. The device call below
    // does nothing the second time, because its flags are already cleared.
    ReleaseStore();
    DestroyDeviceTextures();
}

void Texture2D::CleanupBeforeDelete()
{
    // The device textures must go first: they are deleted by id, and both ids are freed and zeroed
    // further on, the main one in the base class.
    DestroyDeviceTextures();
    if (m_PaddedTextureID != 0)
    {
        TextureIdRegistry::Remove(m_PaddedTextureID);
        if (IsGfxDevice())
            GetGfxDevice().FreeTextureID(m_PaddedTextureID);
        m_PaddedTextureID = 0;
    }
    Super::CleanupBeforeDelete();
}

void Texture2D::SetDefaultValues()
{
    Super::SetDefaultValues();
    m_TextureSettings.Reset();
}

void Texture2D::ReleaseStore()
{
    if (m_TexData != nullptr)
    {
        // Gives up this texture's reference only; another holder of the same store keeps its
        // pixels.
        m_TexData->Release(kMemTexture);
        m_TexData = nullptr;
    }
}

// The answer changes once a padded version is uploaded. Code that means the main texture must
// therefore use m_TextureID directly, as UploadTexture does.
int Texture2D::GetTextureID() const { return m_PaddedUploaded ? m_PaddedTextureID : m_TextureID; }

// The store's format wins while there is one. A format field of -1 counts as ARGB32, the same rule
// TransferBody applies when it creates the store.
int Texture2D::GetTextureFormat() const
{
    if (m_TexData != nullptr)
        return m_TexData->GetFormat();
    return m_TextureFormat == -1 ? kFormatARGB32 : m_TextureFormat;
}

int Texture2D::GetImageCount() const { return m_TexData != nullptr ? m_TexData->GetImageCount() : 0; }

// Counts the full chain for the texture's size, which can differ from the number of levels in
// m_MipCount.
int Texture2D::GetMipmapCount() const { return HasMipMap() ? Textures::CalculateMipMapCount(m_Width, m_Height, 1) : 1; }

int Texture2D::ComputeGLSize(int side, int format, bool mipMaps)
{
    const int block = GetTextureBlockSize(format);
    // Rounds up to whole blocks first, then to a power of two if the device needs it. With blocks
    // of 4, a side of 102 becomes 104; a device that needs powers of two makes it 128.
    int s = (side + block - 1) / block * block;
    const int npot = GetGraphicsCaps().npotSupport;
    // This device layer has no "compressed needs power-of-two" flag: only the support level counts.
    if (mipMaps ? npot != 2 : npot == 0)
        s = NextPow2(s);
    return s;
}

// Support level 0 allows no such size, level 1 allows it only without mips, and level 2 allows it
// with mips as well. ComputeGLSize applies the same levels when it picks the device size.
bool Texture2D::IsNonPowerOfTwoAllowed() const
{
    const int npot = GetGraphicsCaps().npotSupport;
    if (npot == 0)
        return false;
    return HasMipMap() ? npot == 2 : true;
}

void Texture2D::UpdatePowerOfTwo()
{
    // Reads the size and, through HasMipMap, the mip count, so callers set those fields first. At
    // support level 1 an odd-sized texture without mips is forced to clamp, replacing the wrap
    // mode it had.
    m_IsPowerOfTwo = IsPow2(m_Width) && IsPow2(m_Height);
    if (!m_IsPowerOfTwo && !HasMipMap() && GetGraphicsCaps().npotSupport == 1)
        m_TextureSettings.m_WrapMode = 1;
}

bool Texture2D::InitTexture(int width, int height, int format, uint32_t flags, int imageCount, int mipCount,
                            intptr_t nativeTexture)
{
    // The unsigned casts turn a negative side into a huge one, so a single comparison refuses both
    // ends. This and the checks that follow run before any member changes, so a refused call
    // leaves the texture as it was.
    if (uint32_t(width) > kMaxTextureSide || uint32_t(height) > kMaxTextureSide)
    {
        ErrorStringObject("Texture has out of range width / height", GetInstanceID());
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        ErrorStringObject("TextureFormat is invalid!", GetInstanceID());
        return false;
    }
    const bool mips = (flags & kTextureInitMipMaps) != 0;
    const int glWidth = ComputeGLSize(width, format, mips);
    const int glHeight = ComputeGLSize(height, format, mips);
    // A count of -1 asks for the default: the full chain when mips are wanted, else one level.
    if (mipCount == -1)
        mipCount = mips ? Textures::CalculateMipMapCount(glWidth, glHeight, 1) : 1;
    // A count outside 1 to the full chain falls back to a single level and is not clamped to the
    // nearest end. For a 64x64 device size the chain has 7 levels, so asking for 8 gives 1.
    int levels = 1;
    if (mipCount >= 1 && Textures::CalculateMipMapCount(glWidth, glHeight, 1) >= mipCount)
        levels = mipCount;
    const uint32_t imageSize = ComputeMipChainSize(width, height, format, levels);
    // Added up in 64 bits, so a total past 32 bits is seen and refused instead of wrapping to a
    // small allocation. A negative image count is taken as 0 here and refused on the next line.
    const uint64_t total = uint64_t(imageSize) * uint64_t(std::max(imageCount, 0)) + uint64_t(GetTexturePaddingBytes(format));
    if (imageCount < 0 || (imageSize == 0 && width > 0 && height > 0) || total > UINT32_MAX)
        return false;

    if (nativeTexture != 0)
    {
        GetGfxDevice().RegisterNativeTexture(m_TextureID, nativeTexture, kTexDim2D);
        // The pixels of a native texture belong to the device object, so no CPU store is made for
        // it.
        flags |= kTextureInitNoStore;
    }
    ReleaseStore();
    if ((flags & kTextureInitKeepDeviceTextures) == 0)
        DestroyDeviceTextures();

    m_InitFlags = flags;
    m_TextureDimension = kTexDim2D;
    m_Width = width;
    m_Height = height;
    m_TextureFormat = format;
    m_GLWidth = glWidth;
    m_GLHeight = glHeight;
    m_MipCount = levels;
    if ((flags & kTextureInitNoStore) == 0)
        m_TexData = SharedTextureData::Create(StoreLabel(*this), width, height, format, imageSize, imageCount, m_MipCount,
                                              (flags & kTextureInitUninitialized) == 0, true);
    // An empty texture has a side of 0; the lower bound of 1 keeps the division finite.
    m_TexelSizeX = 1.0f / float(std::max(m_GLWidth, 1));
    m_TexelSizeY = 1.0f / float(std::max(m_GLHeight, 1));
    UpdatePowerOfTwo();
    return true;
}

// Copy on write: a store held by more than one owner is cloned, and the shared one loses this
// texture's reference. With a count of 1 the store is already private and no copy is made.
void Texture2D::UnshareTextureData()
{
    if (m_TexData == nullptr || m_TexData->GetRefCount() == 1)
        return;
    SharedTextureData* copy = m_TexData->Clone();
    m_TexData->Release(kMemTexture);
    m_TexData = copy;
}

bool Texture2D::GetWritableImageRef(int imageIndex, int mipLevel, Images::ImageRef& view)
{
    if (m_TexData == nullptr)
        return false;
    // Must come before the view is taken. Otherwise the caller's writes would show up in every
    // texture that shares the store.
    UnshareTextureData();
    return m_TexData->GetImageRef(imageIndex, mipLevel, view);
}

// ---- Stored form

template<class TransferFunction>
void Texture2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Version 1 stored a mip flag in place of the level count; TransferBody still reads that form.
    transfer.SetVersion(2);
    // A remapping pass skips the body, which has numbers, flags, pixels and a path but no object
    // references.
    if constexpr (!TransferFunction::IsRemapping())
    {
        UnshareTextureData();
        TransferBody(transfer);
    }
}

// Moves the stored fields through local copies, so a read that is refused leaves the object
// unchanged. The order of the Transfer calls is the layout of the data: moving one breaks what is
// already stored. Writing and type-tree passes take the branch for not reading.
template<class TransferFunction>
void Texture2D::TransferBody(TransferFunction& transfer)
{
    constexpr bool kReading = TransferFunction::IsReading();
    int32_t width = m_Width, height = m_Height, format = m_TextureFormat, mipCount = m_MipCount;
    int32_t imageSize = m_TexData != nullptr ? int32_t(m_TexData->GetImageSize()) : 0;
    int32_t imageCount = GetImageCount();
    int32_t dimension = m_TextureDimension, usage = m_LightmapFormat, colorSpace = m_ColorSpace;
    bool readable = m_IsReadable, readAllowed = m_ReadAllowed;
    GLTextureSettings settings = m_TextureSettings;
    StreamingInfo streamData = m_StreamData;

    transfer.Transfer(width, "m_Width", 0x10);
    transfer.Transfer(height, "m_Height", 0x10);
    transfer.Transfer(imageSize, "m_CompleteImageSize", 0x10);
    transfer.Transfer(format, "m_TextureFormat", 0x01);
    bool oldMipFlag = false;
    // Only the safe reader can meet data of an older version, so the question is compiled in for
    // that reader alone.
    if constexpr (TransferFunction::IsSafeReading())
        oldMipFlag = transfer.StoredVersionAtMost(1);
    if (oldMipFlag)
    {
        bool mipMap = false;
        transfer.Transfer(mipMap, "m_MipMap");
        // Turns the old flag into a level count from the device size. A 256x256 texture with the
        // flag set gets 9 levels, and one without it gets 1.
        mipCount = mipMap ? Textures::CalculateMipMapCount(ComputeGLSize(width, format, true), ComputeGLSize(height, format, true), 1) : 1;
    }
    else
        transfer.Transfer(mipCount, "m_MipCount", 0x10);
    transfer.Transfer(readable, "m_IsReadable");
    transfer.Transfer(readAllowed, "m_ReadAllowed", 0x10);
    // Pads after the two bools, so the integers that follow start aligned.
    transfer.Align();
    transfer.Transfer(imageCount, "m_ImageCount", 0x10);
    transfer.Transfer(dimension, "m_TextureDimension", 0x01);
    transfer.Transfer(settings, "m_TextureSettings");
    transfer.Transfer(usage, "m_LightmapFormat");
    transfer.Transfer(colorSpace, "m_ColorSpace");

    if constexpr (!kReading)
    {
        // A texture whose store holds no pixels writes a count of 0. Header and stream info still
        // go out, which is the form a streamed texture is loaded from.
        uint32_t byteCount = m_TexData != nullptr && m_TexData->HasData() ? uint32_t(m_TexData->GetImagesBytes()) : 0;
        transfer.TransferTypeless(&byteCount, "image data", 0x01);
        transfer.TransferTypelessData(byteCount, byteCount != 0 ? m_TexData->GetData() : nullptr);
        transfer.Transfer(streamData, "m_StreamData");
    }
    else
    {
        uint32_t byteCount = 0;
        transfer.TransferTypeless(&byteCount, "image data", 0x01);

        // Every size is checked against the formulas before anything is allocated or replaced:
        // uploads and level views trust the store's geometry.
        std::string why;
        // A side of 0 makes the texture empty. Its format and mip count are then not checked, but
        // it must not bring any image bytes.
        const bool empty = width == 0 || height == 0;
        uint64_t imagesBytes = 0;
        // A byte count the reader could not take (negative, or past the bytes it has) reads as 0:
        // the header would then look like one whose pixels stream in later.
        if (transfer.GetCache().HasError())
            why = "its image data is cut or its byte count is out of range";
        else if (uint32_t(width) > kMaxTextureSide || uint32_t(height) > kMaxTextureSide)
            why = "its size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range";
        else if (!empty && !IsValidTextureFormat(format))
            why = "its format " + std::to_string(format) + " is invalid";
        else if (!empty && (mipCount < 1 || mipCount > Textures::CalculateMipMapCount(ComputeGLSize(width, format, true),
                                                                                      ComputeGLSize(height, format, true), 1)))
            why = "its mip count " + std::to_string(mipCount) + " does not fit its size";
        else if (imageCount < 0 || imageCount > 4096)
            why = "its image count " + std::to_string(imageCount) + " is out of range";
        else if (!empty && uint32_t(imageSize) != ComputeMipChainSize(width, height, format, mipCount))
            why = "its image size " + std::to_string(imageSize) + " does not match " + std::to_string(width) + "x" +
                  std::to_string(height) + " format " + std::to_string(format) + " with " + std::to_string(mipCount) +
                  " levels (" + std::to_string(ComputeMipChainSize(width, height, format, mipCount)) + ")";
        else if (empty && (imageSize != 0 || byteCount != 0))
            why = "an empty texture holds image data";
        else
        {
            // With at most 4096 images of a 32-bit size each, the product stays below 2^44 and
            // cannot overflow 64 bits.
            imagesBytes = uint64_t(uint32_t(imageSize)) * uint64_t(imageCount);
            if (imagesBytes + uint64_t(GetTexturePaddingBytes(format)) > UINT32_MAX)
                why = "its images do not fit 32 bits";
            else if (byteCount != 0 && byteCount != imagesBytes)
                // The images are allocated from the header: stored bytes that do not fill them
                // exactly would leave pixels unset (or have a tiny file reserve gigabytes).
                why = "it stores " + std::to_string(byteCount) + " image bytes for " + std::to_string(imageCount) +
                      " images of " + std::to_string(imageSize);
        }
        if (!why.empty())
        {
            // A refusal still steps over the pixels and reads the stream info, so the reader ends
            // where the next field begins. Cubemap reads its own fields after this body and
            // depends on that position.
            transfer.TransferTypelessData(byteCount, nullptr);
            StreamingInfo ignored;
            transfer.Transfer(ignored, "m_StreamData");
            ErrorStringObject(("Texture2D '" + std::string(GetName()) + "' refused: " + why).c_str(), GetInstanceID());
            return;
        }

        // The pixels and the fields after them are read before anything is replaced: a count that
        // takes the bytes of the fields behind it leaves the reader past its end, and the texture
        // keeps what it had.
        const int storeFormat = format == -1 ? kFormatARGB32 : format;
        // The mip count of an empty texture was not checked above, so the stored number is dropped
        // in favour of 1.
        const int storeMips = empty ? 1 : mipCount;
        SharedTextureData* store = nullptr;
        if (byteCount != 0)
        {
            // Reached only when the byte count equals image size times image count, so the read
            // below fills the store exactly.
            store = SharedTextureData::Create(StoreLabel(*this), width, height, storeFormat, uint32_t(imageSize), imageCount, storeMips,
                                              true, true);
            transfer.TransferTypelessData(byteCount, store->GetData());
            // The pixels were read as raw bytes, so formats with multi-byte pixels get their byte
            // order turned here.
            if ((transfer.GetFlags() & kSwapEndianess) != 0)
                SwapPixelBytes(store->GetData(), byteCount, format);
        }
        else
            transfer.TransferTypelessData(0, nullptr);
        StreamingInfo streamed;
        transfer.Transfer(streamed, "m_StreamData");
        if (transfer.GetCache().HasError())
        {
            // The new store is not yet attached to the texture, so this path has to release it
            // itself.
            if (store != nullptr)
                store->Release(kMemTexture);
            ErrorStringObject(("Texture2D '" + std::string(GetName()) + "' refused: its image data runs past the end of its data").c_str(),
                              GetInstanceID());
            return;
        }

        // From here on nothing can refuse the data, and the old state is replaced. Deleting the
        // old device textures also clears the uploaded flags, so the next upload creates them
        // afresh at the new size.
        ReleaseStore();
        DestroyDeviceTextures();
        m_Width = width;
        m_Height = height;
        m_TextureFormat = format;
        m_MipCount = storeMips;
        m_IsReadable = readable;
        m_ReadAllowed = readAllowed;
        m_TextureDimension = dimension;
        m_TextureSettings = settings;
        m_LightmapFormat = usage;
        m_ColorSpace = colorSpace;
        m_StreamData = streamed;
        m_GLWidth = ComputeGLSize(width, storeFormat, m_MipCount > 1);
        m_GLHeight = ComputeGLSize(height, storeFormat, m_MipCount > 1);
        m_TexelSizeX = 1.0f / float(std::max(m_GLWidth, 1));
        m_TexelSizeY = 1.0f / float(std::max(m_GLHeight, 1));
        // Has to follow the assignments above: it reads the new size and mip count, and it may
        // override the wrap mode that was just loaded.
        UpdatePowerOfTwo();
        // Without stored bytes nothing is allocated here: a size read from the file alone
        // allocates nothing, and streamed pixels get their memory when they are read.
        m_TexData = store != nullptr ? store
                                     : SharedTextureData::Create(StoreLabel(*this), width, height, storeFormat, uint32_t(imageSize),
                                                                 imageCount, m_MipCount, true, false);
    }
}

// ---- Upload

bool UploadTexture2DData(int textureID, const uint8_t* pixels, size_t byteCount, int width, int height, int mipCount,
                         int format, uint32_t uploadFlags, int usage, int colorSpace, int masterLimit)
{
    (void)usage;
    // Turns the limit into a number of top levels to skip, leaving at least one level to upload. A
    // negative limit skips none.
    int skip = std::max(0, std::min(masterLimit, mipCount - 1));
    // Backs off while a side would fall under 8. For 32x32 with a limit of 3, 32 >> 3 is 4, so the
    // skip drops to 2 and the upload starts at 8x8.
    while (skip >= 1 && ((width >> skip) < 8 || (height >> skip) < 8))
        --skip;
    // Moves past the current top level. Both steps are capped by the bytes left, so the pointer
    // stays inside the buffer and the unsigned count cannot wrap below 0.
    auto skipLevel = [&] {
        const size_t size = Textures::ComputeTextureSize(width, height, format);
        pixels += std::min(size, byteCount);
        byteCount -= std::min(size, byteCount);
        width = std::max(width >> 1, 1);
        height = std::max(height >> 1, 1);
        --mipCount;
    };
    for (int i = 0; i < skip; ++i)
        skipLevel();
    const int maxSize = GetGraphicsCaps().maxTextureSize;
    // Separate from the master limit: larger levels are dropped until the size fits the device,
    // for as long as a smaller level remains.
    while (mipCount > 1 && (width > maxSize || height > maxSize))
        skipLevel();
    GfxDevice& device = GetGfxDevice();
    // No smaller level is left to fall back on. A 1x1 texture goes up instead, so the id still
    // names a valid texture, and the caller carries on as after a normal upload.
    if (width > maxSize || height > maxSize)
    {
        static const uint8_t kPlaceholder[4] = {0xFF, 0x80, 0x80, 0xFF};
        device.UploadTexture2D(textureID, kTexDim2D, kPlaceholder, 4, 1, 1, kFormatARGB32, 1, uploadFlags, colorSpace);
        return true;
    }
    device.UploadTexture2D(textureID, kTexDim2D, pixels, byteCount, width, height, format, mipCount, uploadFlags, colorSpace);
    return true;
}

void Texture2D::UploadTexture(bool recreate)
{
    if (m_TexData == nullptr)
    {
        ErrorStringObject("No texture data available to upload", GetInstanceID());
        return;
    }
    // A store with only a header is no error: its pixels may still have to be streamed in.
    if (m_TexData->GetWidth() == 0 || m_TexData->GetHeight() == 0 || !m_TexData->HasData())
        return;
    if (m_TextureDimension == 1)
        m_TextureDimension = kTexDim2D;

    // Preparation: the texture's own store when the device takes its size, else a scaled main
    // store (uncompressed) and a padded second store in the texture's format.
    const int format = m_TexData->GetFormat();
    const int block = GetTextureBlockSize(format);
    SharedTextureData* main = m_TexData;
    SharedTextureData* second = m_TexData;
    if (m_Width % block == 0 && m_Height % block == 0 && (m_IsPowerOfTwo || IsNonPowerOfTwoAllowed()))
    {
        // Main and second are the same store here, and each is released once at the end, so each
        // needs a reference of its own.
        m_TexData->AddRef();
        m_TexData->AddRef();
        m_TexelSizeX = 1.0f / float(m_Width);
        m_TexelSizeY = 1.0f / float(m_Height);
    }
    else
    {
        // The converted stores use the chain of the device size, which may be longer than the
        // texture's own. That is why the copy loops below stop at m_MipCount as well.
        const int chain = HasMipMap() ? Textures::CalculateMipMapCount(m_GLWidth, m_GLHeight, 1) : 1;
        const int images = m_TexData->GetImageCount();
        auto makeStore = [&](int storeFormat) {
            const uint32_t size = ComputeMipChainSize(m_GLWidth, m_GLHeight, storeFormat, chain);
            return SharedTextureData::Create(kMemTexture, m_GLWidth, m_GLHeight, storeFormat, size, images, chain, false, true);
        };
        SharedTextureData* padded = makeStore(format);
        for (int i = 0; i < images; ++i)
            for (int m = 0; m < chain && m < m_MipCount; ++m)
                CopyLevelInto(*m_TexData, *padded, i, m, true, false);
        // An RGBM lightmap uploads only the padded image, under the main id. The original stands
        // in as second with an extra reference, so the common release at the end stays balanced.
        if (m_LightmapFormat == kLightmapUsageRGBM)
        {
            main = padded;
            m_TexData->AddRef();
            second = m_TexData;
            m_GLWidth = main->GetWidth();
            m_GLHeight = main->GetHeight();
            m_TexelSizeX = 1.0f / float(m_GLWidth);
            m_TexelSizeY = 1.0f / float(m_GLHeight);
        }
        else
        {
            // Scaling filters between pixels, so compressed formats get an uncompressed RGBA32
            // target. A 100x60 texture on a device that needs powers of two is stretched to 128x64
            // here, while the padded store has the same size but keeps the original scale.
            main = makeStore(Textures::IsCompressedTextureFormat(format) ? kFormatRGBA32 : format);
            for (int i = 0; i < images; ++i)
                for (int m = 0; m < chain && m < m_MipCount; ++m)
                    CopyLevelInto(*m_TexData, *main, i, m, false, true);
            second = padded;
        }
    }

    const int mips = HasMipMap() ? Textures::CalculateMipMapCount(m_GLWidth, m_GLHeight, 1) : 1;
    const int levels = std::min(mips, main->GetMipCount());
    // Reads m_IsUploaded, so it must run before that flag is set below. A first upload or a forced
    // recreation passes 3, and an update of an existing texture passes 1.
    uint32_t flags = (recreate || !m_IsUploaded) ? 3 : 1;
    if (m_InitFlags & kTextureInitDeviceFlag)
        flags |= 0x04;
    if (m_IsReadable)
        flags |= 0x10;
    // Passes the size of one image, so the upload covers the store's first image.
    UploadTexture2DData(m_TextureID, main->GetData(), main->GetImageSize(),
                        main->GetWidth(), main->GetHeight(), levels, main->GetFormat(), flags, m_LightmapFormat,
                        GetDeviceColorSpace(), GetMasterTextureLimit());
    TextureIdRegistry::Add(m_TextureID, this);
    m_TextureSettings.Apply(m_TextureID, GetDimension(), main->GetMipCount() > 1, GetDeviceColorSpace(), GetShadowCompareMode());
    m_IsUploaded = true;
    main->Release(kMemTexture);

    // The sizes differ only when the device could not take the stored one. In that case the padded
    // image goes up as a second texture.
    if (m_LightmapFormat != kLightmapUsageRGBM && (m_TexData->GetWidth() != m_GLWidth || m_TexData->GetHeight() != m_GLHeight))
    {
        uint32_t flags2 = (recreate || !m_PaddedUploaded) ? 3 : 1;
        if (m_InitFlags & kTextureInitDeviceFlag)
            flags2 |= 0x04;
        // Set after flags2 has looked at the old value and before the calls below, since
        // GetTextureID returns the padded id only once this is true.
        m_PaddedUploaded = true;
        UploadTexture2DData(GetTextureID(), second->GetData(), second->GetImageSize(), second->GetWidth(),
                            second->GetHeight(), std::min(mips, second->GetMipCount()), second->GetFormat(), flags2,
                            m_LightmapFormat, GetDeviceColorSpace(), GetMasterTextureLimit());
        TextureIdRegistry::Add(GetTextureID(), this);
        m_TextureSettings.Apply(GetTextureID(), GetDimension(), second->GetMipCount() > 1, GetDeviceColorSpace(),
                                GetShadowCompareMode());
    }
    // Drops the reference taken for second, or the only reference to a padded store, which is
    // freed with it.
    second->Release(kMemTexture);
    GetGfxDevice().SetTextureName(m_TextureID, GetName());
    // Frees the CPU copy once the device has the pixels. From then on UploadToGfxDevice finds no
    // store and reads the file again.
    if (!m_IsReadable)
        ReleaseStore();
}

void Texture2D::ApplySettings()
{
    Texture::ApplySettings();
    if (m_PaddedUploaded)
        m_TextureSettings.Apply(m_PaddedTextureID, GetDimension(), HasMipMap(), GetDeviceColorSpace(), GetShadowCompareMode());
}

void Texture2D::DestroyDeviceTextures()
{
    // The flags guard the device calls, so a texture that was not uploaded needs no device here.
    // The ids themselves stay reserved and are used again by the next upload.
    if (m_IsUploaded)
    {
        GetGfxDevice().DeleteTexture(m_TextureID);
        m_IsUploaded = false;
    }
    if (m_PaddedUploaded)
    {
        GetGfxDevice().DeleteTexture(m_PaddedTextureID);
        m_PaddedUploaded = false;
    }
}

void Texture2D::UnloadFromGfxDevice(bool force)
{
    // An unreloadable texture could not be brought back by UploadToGfxDevice, so it stays on the
    // device unless the caller forces the unload.
    if (m_IsUnreloadable && !force)
        return;
    DestroyDeviceTextures();
}

void Texture2D::UploadToGfxDevice()
{
    if (m_IsUnreloadable)
        return;
    // With a store at hand the upload comes from memory. The file is the source only for a texture
    // that is not readable and has given up its store.
    if (m_TexData != nullptr || m_IsReadable)
        UploadTexture(true);
    else
        ReloadFromFile();
}

void Texture2D::ReloadFromFile()
{
    // The CPU copy went after the first upload: the re-read uploads the file's pixels again.
    ReloadFromFileKeepingSettings();
}

// ---- Streamed pixel data

bool Texture2D::HasStreamedData() const
{
    // The stream must hold exactly the store's images: any other size would read past the
    // request's staging or leave images unfilled.
    return !m_StreamData.path.empty() && m_TexData != nullptr && m_TexData->GetImagesBytes() != 0 &&
           uint64_t(m_StreamData.size) == m_TexData->GetImagesBytes();
}

// An upload request carries a single image. The caller must have seen HasStreamedData succeed
// first, because m_TexData is used here without a null check.
bool Texture2D::CanStreamToDevice() const { return m_TexData->GetImageCount() == 1; }

// The opposite of the condition under which UploadTexture sends its own store unchanged. The two
// have to change together, or streamed and direct uploads would prepare the same texture
// differently.
bool Texture2D::NeedsScaledAndPaddedVersions() const
{
    const int block = GetTextureBlockSize(m_TexData->GetFormat());
    return !(m_Width % block == 0 && m_Height % block == 0 && (m_IsPowerOfTwo || IsNonPowerOfTwoAllowed()));
}

namespace
{
// The preparation job of a streamed texture the device cannot take at its size: the converted
// images made from the read pixels as UploadTexture makes its scaled and padded stores.
void PrepareScaledAndPaddedImages(AsyncUploadRequest& r)
{
    // The read bytes are copied into a store of the original layout, so the level copies can work
    // on it as they do in UploadTexture.
    SharedTextureData* source = SharedTextureData::Create(kMemTexture, r.width, r.height, r.Format(), r.dataSize, 1, r.mipCount, false, true);
    std::memcpy(source->GetData(), r.readData, r.dataSize);
    bool ok = true;
    for (AsyncConvertedImage& image : r.converted)
    {
        // A slot without memory was not requested; an RGBM lightmap, for example, lays out only
        // the first. After a failure the remaining slots are skipped.
        if (image.data == nullptr || !ok)
            continue;
        const int levels = std::min(r.mipCount, Textures::CalculateMipMapCount(image.width, image.height, 1));
        SharedTextureData* out = SharedTextureData::Create(kMemTexture, image.width, image.height, image.format, image.size, 1, levels, true, true);
        // The filtered image is scaled and the other one padded, so the two flags are opposites.
        // The first level that fails ends the loop.
        for (int m = 0; m < levels && ok; ++m)
            ok = CopyLevelInto(*source, *out, 0, m, !image.filtered, image.filtered);
        // Copies no more than the request reserved for this image, even if the store is larger.
        if (ok)
            std::memcpy(image.data, out->GetData(), std::min<size_t>(image.size, out->GetImagesBytes()));
        out->Release(kMemTexture);
    }
    source->Release(kMemTexture);
    // The job has no return value, so the outcome goes back through the request.
    r.jobFailed = !ok;
}
} // namespace

void Texture2D::FillStreamedUploadRequest(AsyncUploadRequest& request)
{
    // Reads request.mipCount and adds bits to request.descriptor further down, so the caller fills
    // both in before this call.
    request.dataSize = m_TexData->GetImageSize();
    request.imageCount = m_TexData->GetImageCount();
    request.width = m_TexData->GetWidth();
    request.height = m_TexData->GetHeight();
    if (!NeedsScaledAndPaddedVersions())
    {
        m_TexelSizeX = 1.0f / float(m_Width);
        m_TexelSizeY = 1.0f / float(m_Height);
        return;
    }
    // As UploadTexture prepares them: a scaled main image (uncompressed) and a padded second one
    // in the texture's format; a lightmap in RGBM uses the padded image alone.
    const int format = m_TexData->GetFormat();
    // The converted images can hold fewer levels than the source, so the count is capped by the
    // chain of the device size.
    const int levels = std::min(request.mipCount, Textures::CalculateMipMapCount(m_GLWidth, m_GLHeight, 1));
    auto layout = [&](AsyncConvertedImage& image, int imageFormat, bool filtered) {
        image.width = m_GLWidth;
        image.height = m_GLHeight;
        image.format = imageFormat;
        image.size = ComputeMipChainSize(m_GLWidth, m_GLHeight, imageFormat, levels);
        image.filtered = filtered;
    };
    request.descriptor |= kUploadNeedsPreparation;
    request.prepare = &PrepareScaledAndPaddedImages;
    if (m_LightmapFormat == kLightmapUsageRGBM)
    {
        layout(request.converted[0], format, false);
        m_TexelSizeX = 1.0f / float(m_GLWidth);
        m_TexelSizeY = 1.0f / float(m_GLHeight);
        return;
    }
    layout(request.converted[0], Textures::IsCompressedTextureFormat(format) ? kFormatRGBA32 : format, true);
    layout(request.converted[1], format, false);
    request.descriptor |= kUploadSecondTexture;
    // Recorded already here, before the upload has run, so that GetTextureID returns the padded id
    // and FinishStreamedUpload registers it.
    m_PaddedUploaded = true;
    request.textureIDs[1] = uint32_t(m_PaddedTextureID);
}

namespace
{
// A run on a fixed clock ends each load at the frame it was asked for, however slow the disk:
// streamed pixels are then read and uploaded with the load's integration instead of by the
// upload manager, whose reads finish after however many frames they take.
bool LoadsCompleteEachFrame()
{
    const PreloadManager* preload = GetPreloadManagerIfExists();
    // Without a preload manager the answer is false, and streaming through the upload manager
    // remains possible.
    return preload != nullptr && preload->CompletesLoadsEachFrame();
}
} // namespace

void Texture2D::PostLoadThreaded()
{
    Super::PostLoadThreaded();
    // Each of these cases falls through to PostLoadActivate, which reads and uploads directly. A
    // readable texture needs its pixels on the CPU, and a pending fence must not be replaced.
    // HasStreamedData comes before the uses of m_TexData because it also rules out a null store.
    if (m_IsReadable || !HasStreamedData() || m_TexData->HasData() || m_UploadFence.request != nullptr || GetAsyncUploadManager() == nullptr ||
        !CanStreamToDevice() || LoadsCompleteEachFrame())
        return;
    FileSystem* files = GetFileSystem();
    AsyncUploadRequest* request = AcquireUploadRequest();
    if (files == nullptr || request == nullptr)
        return;
    if (m_TextureDimension == 1)
        m_TextureDimension = kTexDim2D;
    // The same choice as in UploadTexture, made before m_IsUploaded is set below.
    uint32_t kind = m_IsUploaded ? 1u : 3u;
    if ((m_InitFlags & kTextureInitDeviceFlag) != 0 && GetDynamicClassID() == Texture2D::kClassID)
        kind |= 0x04;
    request->path = files->ToAbsolute(m_StreamData.path.c_str());
    request->fileOffset = m_StreamData.offset;
    request->displayName = GetName();
    request->textureIDs[0] = uint32_t(m_TextureID);
    request->mipCount = m_MipCount;
    request->uploadFlags = kind;
    // The sampler state travels as a copy, with the anisotropy limits already applied, so the
    // request does not have to look at the texture again for it.
    request->filter = m_TextureSettings.m_FilterMode;
    request->anisoLevel = m_TextureSettings.GetEffectiveAniso();
    request->wrap = m_TextureSettings.m_WrapMode;
    request->mipBias = m_TextureSettings.m_MipBias;
    // Packs format, dimension and colour space into one word. Each value is masked to its width, 4
    // bits for the dimension and 2 for the colour space, so it cannot spill into its neighbours.
    request->descriptor = uint32_t(m_TexData->GetFormat()) & kUploadFormatMask;
    request->descriptor |= uint32_t(GetDimension() & 0xF) << kUploadDimensionShift;
    request->descriptor |= uint32_t(GetDeviceColorSpace() & 0x3) << kUploadColorSpaceShift;
    if (m_MipCount > 1)
        request->descriptor |= kUploadHasMips;
    FillStreamedUploadRequest(*request);
    // Set ahead of the real upload, so that destroying the texture also deletes what the request
    // creates. FinishStreamedUpload takes it back if the upload fails.
    m_IsUploaded = true;
    // Submitting comes last, once the request is completely filled in. The fence keeps the request
    // and its completion value for FinishStreamedUpload to wait on.
    m_UploadFence = UploadFence{request, SubmitUploadRequest(request)};
}

bool Texture2D::ReadStreamedData()
{
    // Besides the path, this checks that the stream size equals the size of the store's images, so
    // the read below fills the new store exactly.
    if (!HasStreamedData())
        return false;
    FileSystem* files = GetFileSystem();
    SharedTextureData* store = SharedTextureData::Create(kMemTexture, m_TexData->GetWidth(), m_TexData->GetHeight(), m_TexData->GetFormat(),
                                                         m_TexData->GetImageSize(), m_TexData->GetImageCount(), m_TexData->GetMipCount(),
                                                         false, true);
    FileAccessor file;
    uint64_t read = 0;
    // The chain stops at the first failure, and a missing file system counts as one. So does a
    // short read, since it would leave part of the images unset.
    const bool ok = files != nullptr && file.OpenPath(files->ToAbsolute(m_StreamData.path.c_str()).c_str(), kFileModeRead, 0) &&
                    file.ReadAt(m_StreamData.offset, m_StreamData.size, store->GetData(), &read) && read == m_StreamData.size;
    file.Close();
    if (!ok)
    {
        ErrorStringObject(("Texture '" + std::string(GetName()) + "': streamed pixel data (" + std::to_string(m_StreamData.size) +
                           " bytes at " + std::to_string(m_StreamData.offset) + " in '" + m_StreamData.path + "') could not be read")
                              .c_str(),
                          GetInstanceID());
        store->Release(kMemTexture);
        return false;
    }
    // The old store is replaced only after a complete read; on failure the texture keeps the one
    // it had.
    ReleaseStore();
    m_TexData = store;
    return true;
}

// Returns true when an asynchronous upload belongs to this texture, which tells PostLoadActivate
// to do nothing more. With bit 0x20 in mode the fence stays pending for a later call.
bool Texture2D::FinishStreamedUpload(int mode)
{
    if (m_UploadFence.request == nullptr)
        return false;
    if ((mode & 0x20) != 0)
        return true;
    TextureIdRegistry::Add(m_TextureID, this);
    if (m_PaddedUploaded)
        TextureIdRegistry::Add(m_PaddedTextureID, this);
    const UploadFence fence = m_UploadFence;
    // Cleared before the wait, so a later activation does not wait on the same request again.
    m_UploadFence = UploadFence();
    // The staging size of the current quality level, which the player loop hands the manager.
    const AsyncUploadManager* uploads = GetAsyncUploadManager();
    const int bufferSizeMB = uploads != nullptr ? uploads->GetBufferSizeMB() : 4;
    if (!GetGfxDevice().SyncAsyncResourceUpload(fence.request, fence.completion, bufferSizeMB))
    {
        ErrorStringObject(("Texture '" + std::string(GetName()) + "': streamed pixel data could not be uploaded").c_str(), GetInstanceID());
        // The next upload then passes the flags of a first upload instead of an update.
        m_IsUploaded = false;
    }
    // The store held only the header here, since PostLoadThreaded queues no texture that already
    // has pixels or is readable. With it gone, a later reload takes the path through the file.
    ReleaseStore();
    return true;
}

void Texture2D::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    if (FinishStreamedUpload(mode))
        return;
    // Pixels that were not queued for the upload manager are read here, on the activating thread.
    // If the read fails, the store still has no data and the upload below is skipped.
    if (m_TexData != nullptr && !m_TexData->HasData() && HasStreamedData())
        ReadStreamedData();
    if (m_TexData != nullptr && m_TexData->HasData())
        UploadTexture(false);
}

// Cubemap's transfer runs this body first.
template void Texture2D::Transfer(StreamWriteTransfer&);
// The template bodies are defined in this file, so other files can link only against the transfer
// types listed here. A new transfer type needs its own line.
template void Texture2D::Transfer(StreamReadTransfer&);
template void Texture2D::Transfer(PPtrRemapTransfer&);
template void Texture2D::Transfer(TypeTreeTransfer&);
template void Texture2D::Transfer(SwappedStreamReadTransfer&);
template void Texture2D::Transfer(SafeReadTransfer&);
