// Texture2D (28): a two-dimensional texture whose pixels live in a copy-on-write pixel store
// (SharedTextureData) with one or more images and their mip chains. Uploads skip top levels by
// the master texture limit and the device's size limit; sizes the device cannot take get a
// scaled main texture and a padded second texture. Stored files are checked against the size
// formulas before anything is allocated: a file whose sizes disagree is refused whole and the
// texture keeps what it had.
#pragma once

#include <string>

#include "Runtime/Images/ImageBlitter.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Textures/Texture.h"

struct AsyncUploadRequest;

// Where streamed pixel data lies: size bytes from offset in the file at path (empty: in the object).
struct StreamingInfo
{
    uint32_t offset = 0;
    uint32_t size = 0;
    std::string path;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(offset, "offset");
        transfer.Transfer(size, "size");
        transfer.Transfer(path, "path");
        transfer.Align();
    }
    static const char* GetTypeString() { return "StreamingInfo"; }
};

enum TextureInitFlags
{
    kTextureInitMipMaps = 0x01,
    kTextureInitDeviceFlag = 0x08,
    kTextureInitUninitialized = 0x10,
    kTextureInitKeepDeviceTextures = 0x20,
    kTextureInitNoStore = 0x40,
};

enum
{
    kMaxTextureSide = 16384,
    kLightmapUsageRGBM = 6,
};

class Texture2D : public Texture
{
    ZAVEL_DECLARE_OBJECT_CLASS(Texture2D, Texture, 28)
public:
    explicit Texture2D(MemLabelId label);
    ~Texture2D() override;

    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void SetDefaultValues() override;
    void CheckConsistency() override { Super::CheckConsistency(); }

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // Texture
    int GetDimension() const override { return m_TextureDimension; }
    int GetTextureID() const override;
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    bool IsNonPowerOfTwoAllowed() const override;
    int GetGLWidth() const override { return m_GLWidth; }
    int GetGLHeight() const override { return m_GLHeight; }
    void ApplySettings() override;
    void UnloadFromGfxDevice(bool force) override;
    void UploadToGfxDevice() override;

    // mipCount -1: automatic. False (nothing changed) for sides above 16384, an invalid format or
    // a byte size that does not fit 32 bits.
    bool InitTexture(int width, int height, int format, uint32_t flags = kTextureInitMipMaps, int imageCount = 1,
                     int mipCount = -1, intptr_t nativeTexture = 0);
    void UploadTexture(bool recreate);
    void DestroyDeviceTextures();
    void RebuildMipMap();
    void UpdateMipsAndUpload()
    {
        RebuildMipMap();
        UploadTexture(false);
    }
    void UploadWithoutMips() { UploadTexture(false); }

    // Decodes PNG (first byte 0x89) or JPEG (0xFF) bytes into the texture. Data that is neither,
    // or that would need more pixel memory than GetImageLoadByteLimit, leaves an 8x8
    // placeholder picture and answers false. Does not upload (see UploadLoadedImage).
    bool LoadImage(const uint8_t* data, size_t size, int compressFlags = 0, bool markNonReadable = false);
    // What a caller of LoadImage uploads: formats 10 to 12 as they are, others with their mips rebuilt.
    void UploadLoadedImage();

    // ---- Pixel access (readable textures; colours are r, g, b, a). Every refusal reports and
    // changes nothing; writes make the store the texture's own first.
    bool CheckHasPixelData() const;
    void SetPixel(int imageIndex, int x, int y, const float rgba[4]);
    // (1, 1, 1, 1) when the pixel cannot be read.
    void GetPixel(int imageIndex, int x, int y, float rgba[4]) const;
    // Rectangles of float colours (r, g, b, a) in rows upward; blockWidth or blockHeight 0 does
    // nothing. The checks of the image pixel functions apply (ImagePixels.h).
    void SetPixels(int x, int y, int blockWidth, int blockHeight, int pixelCount, const ColorRGBAf* colors, int mipLevel,
                   int imageIndex);
    bool GetPixels(int x, int y, int blockWidth, int blockHeight, int mipLevel, ColorRGBAf* out, int imageIndex) const;
    bool GetPixels32Block(int x, int y, int blockWidth, int blockHeight, int mipLevel, Color32* out, int imageIndex) const;
    // The bilinear sample of level 0 with the texture's wrap mode; white on failure.
    ColorRGBAf GetPixelBilinear(int imageIndex, float u, float v) const;
    // capacity in pixels (4 bytes each); compressed levels are decompressed.
    bool GetPixels32(int mipLevel, uint8_t* rgba, int capacity) const;
    // Nothing (and no message) unless count is the level's pixel count.
    void SetPixels32(int mipLevel, const uint8_t* rgba, int count);
    void ReadPixels(int imageIndex, int sourceX, int sourceY, int width, int height, int destX, int destY, bool flip,
                    bool rebuildMips);
    bool Resize(int width, int height, int format, uint32_t flags);
    // A level of the pixels into destination (see ExtractImage of the pixel store).
    bool ExtractImage(const Images::ImageRef& destination, int blitMode, bool chooseMip, int imageIndex) const;
    void Apply(bool updateMipmaps, bool makeNoLongerReadable);

    int GetTextureFormat() const;
    int GetStoredFormat() const { return m_TextureFormat; }
    int GetImageCount() const;
    int GetMipmapCount() const;
    bool IsReadable() const { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    bool IsUploaded() const { return m_IsUploaded; }
    bool IsPaddedUploaded() const { return m_PaddedUploaded; }
    bool IsPowerOfTwo() const { return m_IsPowerOfTwo; }
    uint32_t GetInitFlags() const { return m_InitFlags; }
    const StreamingInfo& GetStreamData() const { return m_StreamData; }
    void SetStreamData(const StreamingInfo& info) { m_StreamData = info; }

    // ---- Streamed pixel data (m_StreamData names a file). Textures without a store of bytes are
    // uploaded by the device's asynchronous upload manager: the request is queued on the loading
    // thread and completed when the texture activates. Readable textures read the bytes into
    // their store instead, so scripts can reach them.
    void PostLoadThreaded() override;
    // Describes the store's images to the request.
    virtual void FillStreamedUploadRequest(AsyncUploadRequest& request);
    // Whether the device takes the streamed bytes as stored; otherwise they are read into the
    // store and uploaded the ordinary way (scaled or padded).
    virtual bool CanStreamToDevice() const;
    // The device cannot take the texture at its size (blocks, power of two): it is uploaded
    // from a scaled and a padded version at its device size.
    bool NeedsScaledAndPaddedVersions() const;
    struct UploadFence
    {
        AsyncUploadRequest* request = nullptr;
        int32_t completion = 0;
    };
    UploadFence GetUploadFence() const { return m_UploadFence; }

    SharedTextureData* GetSharedData() const { return m_TexData; }
    // Copy-on-write: the texture gets a store of its own before it writes.
    void UnshareTextureData();
    bool GetWritableImageRef(int imageIndex, int mipLevel, Images::ImageRef& view);

    // Device size of one side: block rounding and power-of-two rounding as the device needs.
    static int ComputeGLSize(int side, int format, bool mipMaps);

protected:
    void ReleaseStore();
    // A persistent texture without its CPU copy reads its file again (which uploads it), keeping
    // the settings it has now; others stay unloaded.
    void ReloadFromFile();
    // Reads the streamed bytes into a store of the texture's own; false (reported) when the file
    // cannot give them.
    bool ReadStreamedData();
    bool HasStreamedData() const;
    // Activation of a texture whose streamed upload is in flight: waits for it and drops the
    // store. False when no upload was requested (the caller reads and uploads the store itself).
    bool FinishStreamedUpload(int mode);
    void UpdatePowerOfTwo();
    // Reads or writes the stored body; reading validates all sizes first.
    template<class TransferFunction> void TransferBody(TransferFunction& transfer);

    int32_t m_TextureDimension = 0;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_TextureFormat = -1;
    int32_t m_GLWidth = 0;
    int32_t m_GLHeight = 0;
    uint32_t m_InitFlags = 0;
    bool m_IsPowerOfTwo = true;
    bool m_IsUploaded = false;
    bool m_PaddedUploaded = false;
    bool m_IsReadable = true;
    bool m_ReadAllowed = true;
    bool m_IsUnreloadable = false;
    int m_PaddedTextureID = 0;
    StreamingInfo m_StreamData;
    UploadFence m_UploadFence;
};

// Pixel bytes (with the mip chain) that one LoadImage may allocate: scripts and downloads hand
// it untrusted files that may declare any size.
size_t GetImageLoadByteLimit();
void SetImageLoadByteLimit(size_t bytes);

// Uploads a 2D mip chain: skips levels by the master limit (never below 8 pixels a side) and by
// the device's maximum size; a chain still too large becomes a 1x1 placeholder.
bool UploadTexture2DData(int textureID, const uint8_t* pixels, size_t byteCount, int width, int height, int mipCount,
                         int format, uint32_t uploadFlags, int usage, int colorSpace, int masterLimit);
