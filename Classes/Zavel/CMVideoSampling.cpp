#include "Classes/Zavel/CMVideoSampling.h"

#include "Classes/Zavel/CVTextureCache.h"

void VideoSamplingInit(CMVideoSampling* sampling)
{
    sampling->cvTextureCache = nullptr;
    sampling->cvTextureCacheTexture = nullptr;
    sampling->cvImageBuffer = nullptr;
    sampling->cvTextureCache = CreateCVTextureCache();
}

void VideoSamplingRelease(CMVideoSampling* sampling)
{
    if (sampling->cvImageBuffer)
    {
        sampling->cvImageBuffer->Release();
        sampling->cvImageBuffer = nullptr;
    }
    if (sampling->cvTextureCacheTexture)
    {
        ReleaseCVTexture(sampling->cvTextureCacheTexture);
        sampling->cvTextureCacheTexture = nullptr;
    }
    if (sampling->cvTextureCache)
    {
        ReleaseCVTextureCache(sampling->cvTextureCache);
        sampling->cvTextureCache = nullptr;
    }
}

uintptr_t VideoSamplingSampleBuffer(CMVideoSampling* sampling, const VideoSampleBuffer& buffer, size_t* width,
                                    size_t* height)
{
    if (sampling->cvImageBuffer)
        sampling->cvImageBuffer->Release();
    sampling->cvImageBuffer = buffer.image;
    if (buffer.image)
        buffer.image->Retain();

    const size_t w = buffer.image ? buffer.image->GetWidth() : 0;
    const size_t h = buffer.image ? buffer.image->GetHeight() : 0;
    if (width)
        *width = w;
    if (height)
        *height = h;

    if (sampling->cvTextureCacheTexture)
    {
        ReleaseCVTexture(sampling->cvTextureCacheTexture);
        sampling->cvTextureCacheTexture = nullptr;
        FlushCVTextureCache(sampling->cvTextureCache);
    }
    if (sampling->cvTextureCache == nullptr || buffer.image == nullptr)
        return 0;
    sampling->cvTextureCacheTexture = CreateTextureFromCVTextureCache(sampling->cvTextureCache, buffer.image, w, h);
    if (sampling->cvTextureCacheTexture == nullptr)
        return 0;
    const uintptr_t texture = GetTextureFromCVTextureCache(sampling->cvTextureCacheTexture);
    ConfigureCVTextureForSampling(texture);
    return texture;
}

uintptr_t VideoSamplingLastTexture(const CMVideoSampling* sampling)
{
    return sampling->cvTextureCacheTexture ? GetTextureFromCVTextureCache(sampling->cvTextureCacheTexture) : 0;
}
