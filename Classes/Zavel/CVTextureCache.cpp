#include "Classes/Zavel/CVTextureCache.h"

#include <cstdio>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Player/EngineEntryPoints.h"

namespace
{
enum
{
    kApiMetal = 4,
    kGLTexture2D = 0x0DE1,
};

VideoTextureCacheBackend* s_Backend = nullptr;
int (*s_ApiSource)() = nullptr;

int SelectedApi() { return s_ApiSource ? s_ApiSource() : QuerySelectedRenderingApi(); }

void Misuse(const char* message) { ReportLogMessage(message, 0, __FILE__, __LINE__, kLogModeAssert, 0); }
}

void SetVideoTextureCacheBackend(VideoTextureCacheBackend* backend) { s_Backend = backend; }
VideoTextureCacheBackend* GetVideoTextureCacheBackend() { return s_Backend; }
void SetVideoTextureCacheApiSource(int (*source)()) { s_ApiSource = source; }

void* CreateCVTextureCache()
{
    void* cache = nullptr;
    const int status = s_Backend ? s_Backend->CreateCache(SelectedApi(), &cache) : kVideoTextureCacheUnsupported;
    // The platform's message names the OpenGL ES call for both APIs.
    if (status != 0)
    {
        printf("Error at CVOpenGLESTextureCacheCreate: %d\n", status);
        return nullptr;
    }
    return cache;
}

void FlushCVTextureCache(void* cache)
{
    if (s_Backend && cache)
        s_Backend->FlushCache(cache);
}

void ReleaseCVTextureCache(void* cache)
{
    if (s_Backend && cache)
        s_Backend->ReleaseCache(cache);
}

void* CreateTextureFromCVTextureCache(void* cache, VideoImageBuffer* image, size_t width, size_t height)
{
    VideoTextureDesc desc;
    desc.api = SelectedApi();
    desc.width = width;
    desc.height = height;
    if (desc.api == kApiMetal)
        desc.metalPixelFormat = kVideoMetalPixelFormatBGRA8;
    else
    {
        desc.glTarget = kGLTexture2D;
        desc.glInternalFormat = kVideoGLInternalFormatRGBA;
        desc.glFormat = kVideoGLFormatBGRA;
        desc.glType = kVideoGLTypeUnsignedByte;
    }
    void* texture = nullptr;
    const int status = s_Backend && cache ? s_Backend->CreateTexture(cache, image, desc, &texture)
                                          : kVideoTextureCacheUnsupported;
    if (status != 0)
    {
        printf("Error at CVOpenGLESTextureCacheCreateTextureFromImage: %d\n", status);
        return nullptr;
    }
    return texture;
}

void ReleaseCVTexture(void* texture)
{
    if (s_Backend && texture)
        s_Backend->ReleaseTexture(texture);
}

unsigned GetGLTextureFromCVTextureCache(void* texture)
{
    if (SelectedApi() == kApiMetal)
    {
        Misuse("ZavelSelectedRenderingAPI() != apiMetal");
        return 0;
    }
    return s_Backend && texture ? unsigned(s_Backend->GetTextureName(texture)) : 0;
}

void* GetMetalTextureFromCVTextureCache(void* texture)
{
    if (SelectedApi() != kApiMetal)
    {
        Misuse("ZavelSelectedRenderingAPI() == apiMetal");
        return nullptr;
    }
    return s_Backend && texture ? reinterpret_cast<void*>(s_Backend->GetTextureName(texture)) : nullptr;
}

uintptr_t GetTextureFromCVTextureCache(void* texture)
{
    if (SelectedApi() == kApiMetal)
        return reinterpret_cast<uintptr_t>(GetMetalTextureFromCVTextureCache(texture));
    return GetGLTextureFromCVTextureCache(texture);
}

void ConfigureCVTextureForSampling(uintptr_t texture)
{
    if (s_Backend && texture != 0 && SelectedApi() != kApiMetal)
        s_Backend->ConfigureGLTexture(texture);
}

VideoPixelBufferDesc DescribePixelBufferForTextureCache(size_t width, size_t height)
{
    VideoPixelBufferDesc desc;
    desc.pixelFormat = kVideoPixelFormatBGRA;
    desc.width = width;
    desc.height = height;
    desc.metalCompatible = SelectedApi() == kApiMetal;
    desc.openGLESCompatible = !desc.metalCompatible;
    desc.ioSurfaceBacked = true;
    return desc;
}

VideoImageBuffer* CreatePixelBufferForTextureCache(size_t width, size_t height)
{
    return s_Backend ? s_Backend->CreatePixelBuffer(DescribePixelBufferForTextureCache(width, height)) : nullptr;
}

void* CreateReadableTextureFromCVTextureCache(void* cache, size_t width, size_t height, VideoImageBuffer** pixelBuffer)
{
    VideoImageBuffer* buffer = CreatePixelBufferForTextureCache(width, height);
    if (pixelBuffer)
        *pixelBuffer = buffer;
    if (buffer == nullptr)
        return nullptr;
    return CreateTextureFromCVTextureCache(cache, buffer, width, height);
}
