/*
 * Implements the video texture cache on the graphics device: a MovieImage is reordered into a
 * scratch buffer, uploaded as a 2D texture and returned as an opaque handle that holds the
 * engine's texture id. One static backend serves every caller and its scratch buffer is reused by
 * each upload, so CreateTexture calls must not overlap. CreateCache and CreateTexture return 0 on
 * success or a status from the header.
 */
#include "Classes/Zavel/MovieTextureCache.h"

#include <vector>

#include "Classes/Zavel/CVTextureCache.h"
#include "Classes/Zavel/MovieVideoSource.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

namespace
{
struct GfxVideoTexture
{
    int id;
};

class GfxVideoTextureCache final : public VideoTextureCacheBackend
{
public:
    int CreateCache(int, void** cache) override
    {
        if (!IsGfxDevice())
            return kVideoTextureNoDevice;
        // Caches share one pointer, since nothing is kept per cache; the other methods ignore
        // their cache argument.
        ++m_Caches;
        *cache = &m_Caches;
        return 0;
    }
    void FlushCache(void*) override {}
    void ReleaseCache(void*) override { --m_Caches; }

    int CreateTexture(void*, VideoImageBuffer* image, const VideoTextureDesc& desc, void** texture) override
    {
        MovieImage* pixels = dynamic_cast<MovieImage*>(image);
        // The upload takes its size from desc but its bytes from the image, so the two must agree.
        // A null image or one of another class fails the cast.
        if (pixels == nullptr || desc.width != pixels->GetWidth() || desc.height != pixels->GetHeight())
            return kVideoTextureNotAnImage;
        if (!IsGfxDevice())
            return kVideoTextureNoDevice;
        // Uploaded as RGBA: the OpenGL ES 3 device stores a BGRA upload's bytes unswizzled, so
        // red and blue would trade places when sampled.
        m_Rgba.resize(pixels->GetByteSize());
        const uint8_t* src = pixels->GetPixels();
        // Swaps the first and third byte of each pixel: BGRA 10, 20, 30, 255 becomes RGBA 30, 20,
        // 10, 255.
        for (size_t i = 0; i + 3 < m_Rgba.size(); i += 4)
        {
            m_Rgba[i] = src[i + 2];
            m_Rgba[i + 1] = src[i + 1];
            m_Rgba[i + 2] = src[i];
            m_Rgba[i + 3] = src[i + 3];
        }
        GfxDevice& device = GetGfxDevice();
        const int id = GfxDevice::CreateTextureID();
        if (!device.UploadTexture2D(id, kTexDim2D, m_Rgba.data(), m_Rgba.size(), int(desc.width), int(desc.height),
                                    kTexFormatRGBA32, 1, 0, 0))
        {
            device.FreeTextureID(id);
            return kVideoTextureUploadFailed;
        }
        *texture = new GfxVideoTexture{id};
        return 0;
    }

    void ReleaseTexture(void* texture) override
    {
        GfxVideoTexture* t = static_cast<GfxVideoTexture*>(texture);
        // The handle is freed even when the device is gone. With a device, the texture is deleted
        // before its id is given back.
        if (IsGfxDevice())
        {
            GetGfxDevice().DeleteTexture(t->id);
            GetGfxDevice().FreeTextureID(t->id);
        }
        delete t;
    }

    uintptr_t GetTextureName(void* texture) override { return uintptr_t(static_cast<GfxVideoTexture*>(texture)->id); }

    VideoImageBuffer* CreatePixelBuffer(const VideoPixelBufferDesc& desc) override
    {
        // The image starts zero-filled, and the caller receives its one reference.
        return new MovieImage(desc.width, desc.height);
    }

    void ConfigureGLTexture(uintptr_t name) override
    {
        if (IsGfxDevice())
            GetGfxDevice().SetTextureParams(int(name), kTexDim2D, kTexFilterBilinear, kTexWrapClamp, 1, false,
                                            kTexCompareUnchanged, 0.0f, kTexColorSpaceLinear);
    }

private:
    int m_Caches = 0;
    std::vector<uint8_t> m_Rgba;
};
} // namespace

VideoTextureCacheBackend& GetGfxVideoTextureCache()
{
    static GfxVideoTextureCache s_Cache;
    return s_Cache;
}

void InstallGfxVideoTextureCache() { SetVideoTextureCacheBackend(&GetGfxVideoTextureCache()); }
