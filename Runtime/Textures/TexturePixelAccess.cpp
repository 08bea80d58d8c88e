// Texture2D pixel access: single pixels, whole levels as RGBA32, reads from the render target,
// resizing and applying changes.
#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Textures/ETCDecoder.h"
#include "Runtime/Textures/ImagePixels.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
// CheckHasPixelData fills in the texture's name through Format and logs this when the texture has
// no pixel store and is marked non-readable.
const char* const kNotReadable =
    "Texture '%s' is not readable, the texture memory can not be accessed from scripts. You can make the texture readable in the Texture Import Settings.";

// Replaces the first "%s" with the name as plain text and returns a pattern without one unchanged.
// The name is never parsed as a format, so a texture called "50%s" comes out as written.
std::string Format(const char* pattern, const char* name)
{
    std::string out(pattern);
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, name);
    return out;
}

// Brings a coordinate into 0..size-1. Wrap mode 1 clamps and the other modes repeat: with size 4,
// 5 and -1 clamp to 3 and 0 but repeat to 1 and 3. size must be above zero, which SetPixel and
// GetPixel ensure through CheckHasPixelData.
int WrapCoordinate(int v, int size, int wrapMode)
{
    if (wrapMode == 1)
        return std::clamp(v, 0, size - 1);
    // A C++ remainder keeps the sign of the dividend: -1 % 4 is -1, so one size is added to reach
    // 3.
    const int m = v % size;
    return m < 0 ? m + size : m;
}

// A window onto the same memory, not a copy: writes through it change the parent. The parent's
// rowBytes stays, because the window's next row lies one full parent row further on. Bounds are
// not checked here, so callers must pass a rectangle that lies inside the view.
Images::ImageRef SubView(const Images::ImageRef& view, int x, int y, int width, int height)
{
    Images::ImageRef sub = view;
    sub.width = width;
    sub.height = height;
    // With 4 bytes per pixel and rowBytes 256, the corner (3, 2) lies 2 * 256 + 3 * 4 = 524 bytes
    // in. The products are 64-bit so that large images do not overflow an int.
    sub.pixels = view.pixels + int64_t(y) * view.rowBytes + int64_t(x) * Images::BytesPerPixel(view.format);
    return sub;
}
} // namespace

// True only when a store exists and both its dimensions are non-zero. Otherwise it logs which case
// applies: a zero dimension, a readable texture without a store, or a non-readable one. Callers
// rely on a true result before they dereference m_TexData or take a remainder by its size.
bool Texture2D::CheckHasPixelData() const
{
    if (m_TexData != nullptr && m_TexData->GetWidth() != 0 && m_TexData->GetHeight() != 0)
        return true;
    std::string message;
    if (m_TexData != nullptr)
        message = Format("Texture '%s' is degenerate (dimensions ", GetName()) + std::to_string(m_TexData->GetWidth()) + "x" +
                  std::to_string(m_TexData->GetHeight()) + ")";
    else if (m_IsReadable)
        message = Format("Texture '%s' has no data", GetName());
    else
        message = Format(kNotReadable, GetName());
    ReportLogMessageOnce(message.c_str(), 0x100, GetInstanceID());
    return false;
}

// Writes one pixel of the top level by blitting a 1 x 1 float image into a 1 x 1 window, which
// leaves the conversion to the texture's format to the blit. Coordinates outside the image wrap or
// clamp instead of failing. No upload is requested here; Apply does that.
void Texture2D::SetPixel(int imageIndex, int x, int y, const float rgba[4])
{
    if (!CheckHasPixelData())
        return;
    if (imageIndex < 0 || imageIndex >= m_TexData->GetImageCount())
    {
        ErrorStringObject(("SetPixel called on an undefined image (valid values are 0 - " + std::to_string(m_TexData->GetImageCount() - 1)).c_str(),
                          GetInstanceID());
        return;
    }
    Images::ImageRef view;
    // Zero bytes per pixel marks a format whose single pixels have no address, so SubView could
    // not work out an offset.
    if (!GetWritableImageRef(imageIndex, 0, view) || Images::BytesPerPixel(view.format) == 0)
    {
        ErrorStringObject(Textures::IsCompressedTextureFormat(GetTextureFormat())
                              ? "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or one of float formats"
                              : "Unable to retrieve image reference",
                          GetInstanceID());
        return;
    }
    // ImageRef holds a non-const pointer, so the caller's const colour is copied into a local it
    // can point at. The row size of 16 is four 4-byte floats.
    float color[4] = {rgba[0], rgba[1], rgba[2], rgba[3]};
    const Images::ImageRef source{Images::kImageRGBAFloat, 1, 1, 16, reinterpret_cast<uint8_t*>(color)};
    const int wrap = m_TextureSettings.m_WrapMode;
    Images::BlitImage(source, SubView(view, WrapCoordinate(x, view.width, wrap), WrapCoordinate(y, view.height, wrap), 1, 1),
                      Images::kBlitCopy);
}

void Texture2D::GetPixel(int imageIndex, int x, int y, float rgba[4]) const
{
    // White is the answer for every failure, so it is filled in before the first check. Unlike
    // SetPixel, a bad image index is not logged.
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 1.0f;
    if (!CheckHasPixelData() || imageIndex < 0 || imageIndex >= m_TexData->GetImageCount())
        return;
    Images::ImageRef view;
    if (!m_TexData->GetImageRef(imageIndex, 0, view) || Images::BytesPerPixel(view.format) == 0)
        return;
    const int wrap = m_TextureSettings.m_WrapMode;
    // Wraps the caller's array as a 1 x 1 float image, so the blit converts the pixel and writes
    // it straight into rgba.
    const Images::ImageRef dest{Images::kImageRGBAFloat, 1, 1, 16, reinterpret_cast<uint8_t*>(rgba)};
    Images::BlitImage(SubView(view, WrapCoordinate(x, view.width, wrap), WrapCoordinate(y, view.height, wrap), 1, 1), dest,
                      Images::kBlitCopy);
}

namespace
{
// The checks the rectangle operations share: a mip level and an image that exist.
bool CheckLevelAndImage(const Texture2D& texture, const SharedTextureData& store, int mipLevel, int imageIndex, const char* operation)
{
    if (mipLevel < 0 || mipLevel >= texture.GetMipCount())
    {
        ErrorStringObject("Invalid mip level", texture.GetInstanceID());
        return false;
    }
    // The image limit comes from the store, the mip limit above from the texture. For a store of
    // six images the message gives 0 - 5 as the valid range.
    if (imageIndex < 0 || imageIndex >= store.GetImageCount())
    {
        ErrorStringObject((std::string(operation) + " called on an undefined image (valid values are 0 - " +
                           std::to_string(store.GetImageCount() - 1))
                              .c_str(),
                          texture.GetInstanceID());
        return false;
    }
    return true;
}
} // namespace

void Texture2D::SetPixels(int x, int y, int blockWidth, int blockHeight, int pixelCount, const ColorRGBAf* colors, int mipLevel,
                          int imageIndex)
{
    // The order of the tests matters: *m_TexData is evaluated only after CheckHasPixelData has
    // returned true. An empty block leaves before any check and so logs nothing.
    if (blockWidth == 0 || blockHeight == 0 || !CheckHasPixelData() || !CheckLevelAndImage(*this, *m_TexData, mipLevel, imageIndex, "SetPixels"))
        return;
    // Has to come before the level pointer is fetched: a pointer taken earlier could still refer
    // to data shared with another texture, and the write would show there too.
    UnshareTextureData();
    uint8_t* level = m_TexData->GetLevelData(imageIndex, mipLevel);
    if (level == nullptr)
        return;
    // Each level halves the size but never goes below 1: a 256 x 64 texture is 2 x 1 at level 7,
    // because 64 >> 7 is 0.
    Textures::SetImagePixels(level, std::max(m_TexData->GetWidth() >> mipLevel, 1), std::max(m_TexData->GetHeight() >> mipLevel, 1),
                             m_TexData->GetFormat(), x, y, blockWidth, blockHeight, pixelCount, colors);
}

bool Texture2D::GetPixels(int x, int y, int blockWidth, int blockHeight, int mipLevel, ColorRGBAf* out, int imageIndex) const
{
    // An empty block counts as success, even on a texture without data, and leaves out untouched.
    if (blockWidth == 0 || blockHeight == 0)
        return true;
    if (!CheckHasPixelData() || !CheckLevelAndImage(*this, *m_TexData, mipLevel, imageIndex, "GetPixels"))
        return false;
    const uint8_t* level = m_TexData->GetLevelData(imageIndex, mipLevel);
    return level != nullptr && Textures::GetImagePixels(level, std::max(m_TexData->GetWidth() >> mipLevel, 1),
                                                        std::max(m_TexData->GetHeight() >> mipLevel, 1), m_TexData->GetFormat(), x, y,
                                                        blockWidth, blockHeight, out);
}

// Follows GetPixels step for step, only with Color32 output, so a change to the checks of one
// belongs in the other too.
bool Texture2D::GetPixels32Block(int x, int y, int blockWidth, int blockHeight, int mipLevel, Color32* out, int imageIndex) const
{
    if (blockWidth == 0 || blockHeight == 0)
        return true;
    if (!CheckHasPixelData() || !CheckLevelAndImage(*this, *m_TexData, mipLevel, imageIndex, "GetPixels"))
        return false;
    const uint8_t* level = m_TexData->GetLevelData(imageIndex, mipLevel);
    return level != nullptr && Textures::GetImagePixels32(level, std::max(m_TexData->GetWidth() >> mipLevel, 1),
                                                          std::max(m_TexData->GetHeight() >> mipLevel, 1), m_TexData->GetFormat(), x, y,
                                                          blockWidth, blockHeight, out);
}

ColorRGBAf Texture2D::GetPixelBilinear(int imageIndex, float u, float v) const
{
    const ColorRGBAf white(1, 1, 1, 1);
    if (!CheckHasPixelData())
        return white;
    if (imageIndex < 0 || imageIndex >= m_TexData->GetImageCount())
    {
        ErrorStringObject(("GetPixelBilinear called on an undefined image (valid values are 0 - " + std::to_string(m_TexData->GetImageCount() - 1))
                              .c_str(),
                          GetInstanceID());
        return white;
    }
    const uint8_t* level = m_TexData->GetLevelData(imageIndex, 0);
    if (level == nullptr)
        return white;
    // Samples the top level only. The flag is true for wrap mode 1, the mode in which
    // WrapCoordinate clamps, so both kinds of lookup treat the edges by the same setting.
    return Textures::GetImagePixelBilinear(level, m_TexData->GetWidth(), m_TexData->GetHeight(), m_TexData->GetFormat(),
                                           m_TextureSettings.m_WrapMode == 1, u, v);
}

// Converts one level of image 0 to tightly packed RGBA32. capacity counts pixels, not bytes.
// Uncompressed levels are blitted directly; compressed ones are decoded into a scratch buffer and
// copied out row by row. Each false return comes before the first write to rgba.
bool Texture2D::GetPixels32(int mipLevel, uint8_t* rgba, int capacity) const
{
    if (m_TexData == nullptr || !m_TexData->HasData())
        return false;
    if (m_TexData->GetWidth() == 0 || m_TexData->GetHeight() == 0)
    {
        ErrorStringObject(("GetPixels32 called on a degenerate image (dimensions " + std::to_string(m_TexData->GetWidth()) + "x" +
                           std::to_string(m_TexData->GetHeight()) + ")").c_str(), GetInstanceID());
        return false;
    }
    if (mipLevel < 0 || mipLevel >= m_TexData->GetMipCount())
        return false;
    const int format = m_TexData->GetFormat();
    const int w = std::max(m_TexData->GetWidth() >> mipLevel, 1), h = std::max(m_TexData->GetHeight() >> mipLevel, 1);
    // Returns false so that a caller can log and leave in one statement.
    auto tooSmall = [&](int ow, int oh) {
        ErrorString(("GetPixels32 failed: insufficent pixel buffer size (" + std::to_string(capacity) + "), must be at least " +
                     std::to_string(ow) + " x " + std::to_string(oh)).c_str());
        return false;
    };
    if (!Textures::IsCompressedTextureFormat(format))
    {
        Images::ImageRef level;
        if (!m_TexData->GetImageRef(0, mipLevel, level))
            return false;
        // Compared in 64 bits, since a product such as 65536 * 65536 does not fit an int.
        if (int64_t(capacity) < int64_t(w) * h)
            return tooSmall(w, h);
        Images::BlitImage(level, Images::ImageRef{Textures::kFormatRGBA32, w, h, w * 4, rgba}, Images::kBlitCopy);
        return true;
    }
    const int g = Textures::GetTextureSizeGranularity(format);
    // A compressed level smaller than a block is handed out as a whole block: with granularity 4,
    // a 2 x 1 level needs room for 16 pixels, and its rows lie 4 pixels apart, not 2.
    const int ow = std::max(w, g), oh = std::max(h, g);
    if (int64_t(capacity) < int64_t(ow) * oh)
        return tooSmall(ow, oh);
    uint32_t levelSize = 0;
    const uint8_t* level = m_TexData->GetLevelData(0, mipLevel, &levelSize);
    if (level == nullptr)
        return false;
    // Decoding covers whole blocks: with granularity 4, a width of 10 becomes (10 + 3) / 4 * 4 =
    // 12.
    const int rw = (ow + g - 1) / g * g, rh = (oh + g - 1) / g * g;
    // Small levels of 4-bit formats are stored in fewer bytes than their whole blocks; decode
    // them from a zero-padded copy rather than reading into the next level.
    std::vector<uint8_t> padded;
    const uint32_t wholeBlocks = Textures::ComputeTextureSize(rw, rh, format);
    if (levelSize < wholeBlocks)
    {
        // level points into this copy until decoding is done, which is why the vector is declared
        // outside the if.
        padded.assign(wholeBlocks, 0);
        std::copy_n(level, levelSize, padded.data());
        level = padded.data();
        levelSize = wholeBlocks;
    }
    std::vector<uint8_t> scratch(size_t(rw) * rh * 4);
    if (!Textures::DecompressNativeTextureFormat(format, w, h, level, levelSize, rw, rh, scratch.data()))
        return false;
    // Drops the padding that rounding up to blocks added: with 12 pixels decoded and 10 wanted,
    // each row copies 40 of its 48 bytes.
    for (int y = 0; y < oh; ++y)
        std::copy_n(scratch.data() + size_t(y) * rw * 4, size_t(ow) * 4, rgba + size_t(y) * ow * 4);
    return true;
}

// Replaces a whole level of image 0. count must match the level's pixel count exactly, 2048 for 64
// x 32; with any other count the call returns without a message and writes nothing.
void Texture2D::SetPixels32(int mipLevel, const uint8_t* rgba, int count)
{
    if (m_TexData == nullptr || mipLevel < 0 || mipLevel >= m_MipCount)
        return;
    Images::ImageRef level;
    if (!GetWritableImageRef(0, mipLevel, level) || int64_t(count) != int64_t(level.width) * level.height)
        return;
    // The cast is needed because ImageRef takes a non-const pointer; the image serves only as the
    // blit's source.
    const Images::ImageRef source{Textures::kFormatRGBA32, level.width, level.height, level.width * 4, const_cast<uint8_t*>(rgba)};
    Images::BlitImage(source, level, Images::kBlitCopy);
}

void Texture2D::ReadPixels(int imageIndex, int sourceX, int sourceY, int width, int height, int destX, int destY, bool flip,
                           bool rebuildMips)
{
    const InstanceID id = GetInstanceID();
    // Only the rectangle's corner has to lie inside the texture; a size that reaches past the edge
    // is cut down further below.
    if (destX < 0 || destY < 0 || destX >= m_Width || destY >= m_Height)
    {
        ErrorStringObject("Trying to read pixels out of bounds", id);
        return;
    }
    if (width < 0 || height < 0)
    {
        ErrorStringObject("Negative read pixels rectangle width|height", id);
        return;
    }
    GfxDevice& device = GetGfxDevice();
    // This is only reported; the read still goes ahead.
    if (!device.IsInsideFrame() && device.GetActiveRenderColorSurface(0) == device.GetBackBufferColorSurface())
        ErrorStringObject("ReadPixels was called to read pixels from system frame buffer, while not inside drawing frame.", id);
    if (m_TexData == nullptr || imageIndex < 0 || imageIndex >= m_TexData->GetImageCount())
    {
        // Uses the texture's own GetImageCount, because m_TexData may be null on this path.
        ErrorStringObject(("ReadPixels called on undefined image " + std::to_string(imageIndex) + " (valid values are 0 - " +
                           std::to_string(GetImageCount() - 1)).c_str(), id);
        return;
    }
    const int format = GetTextureFormat();
    const int renderer = device.GetRenderer();
    // Format 1 depends on the renderer and passes on 8, 11 and 16 only; the five formats named in
    // the next test pass on every renderer.
    const bool alphaOk = format == 1 && (renderer == 8 || renderer == 11 || renderer == 16);
    if (!(format == 3 || format == 5 || format == 6 || format == 17 || format == 20 || alphaOk))
    {
        ErrorStringObject("Unsupported texture format for ReadPixels - needs to be ARGB32, RGB24, RGBAFloat or RGBAHalf", id);
        return;
    }
    Images::ImageRef view;
    if (!GetWritableImageRef(imageIndex, 0, view))
    {
        ErrorStringObject("Unable to retrieve image reference", id);
        return;
    }
    // Cuts off what lies before the source's origin: sourceX -10 with width 64 becomes 0 with
    // width 54, while destX stays as it was.
    if (sourceX < 0)
    {
        width += sourceX;
        sourceX = 0;
    }
    if (sourceY < 0)
    {
        height += sourceY;
        sourceY = 0;
    }
    // Limits the rectangle to the room left in the texture: with m_Width 128 and destX 100, at
    // most 28 columns remain. If clipping leaves nothing, the call ends without an error.
    width = std::min(width, m_Width - destX);
    height = std::min(height, m_Height - destY);
    if (width <= 0 || height <= 0)
        return;
    // Describes the whole level, not the rectangle; destX and destY place the pixels within it.
    ImageReference image;
    image.width = view.width;
    image.height = view.height;
    image.rowBytes = view.rowBytes;
    image.format = view.format;
    image.data = view.pixels;
    image.dataSize = size_t(view.rowBytes) * size_t(view.height);
    device.ReadbackImage(image, sourceX, sourceY, width, height, destX, destY);
    // Turns over only the rectangle just read, so the pixels around it keep their place.
    if (flip)
        Images::FlipVertically(SubView(view, destX, destY, width, height));
    if (rebuildMips && HasMipMap())
        RebuildMipMap();
}

// Both refusals come before InitTexture, so a refused resize leaves the texture as it was.
bool Texture2D::Resize(int width, int height, int format, uint32_t flags)
{
    if (!m_IsReadable)
    {
        ErrorStringObject("Texture is not readable.", GetInstanceID());
        return false;
    }
    if (Textures::IsCompressedTextureFormat(format))
    {
        ErrorStringObject("Can't resize to a compressed texture format", GetInstanceID());
        return false;
    }
    return InitTexture(width, height, format, flags, 1, -1, 0);
}

// The flags change first, so the upload already runs with the texture marked non-readable.
// Compressed formats take the plain upload even when updateMipmaps is set.
void Texture2D::Apply(bool updateMipmaps, bool makeNoLongerReadable)
{
    if (makeNoLongerReadable)
    {
        m_IsReadable = false;
        m_IsUnreloadable = true;
    }
    if (Textures::IsCompressedTextureFormat(GetTextureFormat()) || !updateMipmaps)
        UploadWithoutMips();
    else
        UpdateMipsAndUpload();
}

bool Texture2D::ExtractImage(const Images::ImageRef& destination, int blitMode, bool chooseMip, int imageIndex) const
{
    if (m_TexData == nullptr)
    {
        ErrorStringObject("Texture is not accessible.", GetInstanceID());
        return false;
    }
    // The leading :: selects the free function; without it the name would find this member, whose
    // parameters do not fit the call.
    return ::ExtractImage(*m_TexData, destination, blitMode, chooseMip, imageIndex);
}
