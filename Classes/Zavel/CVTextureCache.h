// Video frames shared with the GPU through the platform's video texture caches, for either
// rendering API: the cache, textures made from image buffers, and the pixel buffers a display's
// off-screen target is made of. All pixels are 32-bit BGRA.
//
// This machine has no video texture cache: the platform's side is a backend the program may
// install; without one every creation fails with its status printed, and callers get null.
// Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kVideoPixelFormatBGRA = 1111970369; // 'BGRA'
constexpr uint32_t kVideoMetalPixelFormatBGRA8 = 80;
constexpr uint32_t kVideoGLInternalFormatRGBA = 0x1908;
constexpr uint32_t kVideoGLFormatBGRA = 0x80E1;
constexpr uint32_t kVideoGLTypeUnsignedByte = 0x1401;
// The status of a creation without a backend.
constexpr int kVideoTextureCacheUnsupported = -6660;

// A decoded image as the platform hands it over; reference counted by the platform.
class VideoImageBuffer
{
public:
    virtual ~VideoImageBuffer() = default;
    virtual void Retain() = 0;
    virtual void Release() = 0;
    virtual size_t GetWidth() const = 0;
    virtual size_t GetHeight() const = 0;
};

// What a texture is made from an image with.
struct VideoTextureDesc
{
    int api = 0;                // 2 or 3 OpenGL ES, 4 Metal
    uint32_t metalPixelFormat = 0; // Metal only
    uint32_t glTarget = 0;         // OpenGL ES only: 2D
    uint32_t glInternalFormat = 0; // RGBA
    uint32_t glFormat = 0;         // BGRA
    uint32_t glType = 0;           // unsigned byte
    size_t width = 0, height = 0;
    size_t plane = 0;              // always 0
};

// Attributes of a pixel buffer made for a cache.
struct VideoPixelBufferDesc
{
    uint32_t pixelFormat = 0;
    size_t width = 0, height = 0;
    bool metalCompatible = false;
    bool openGLESCompatible = false;
    bool ioSurfaceBacked = false; // an empty IOSurface dictionary: backed, default properties
};

// The platform's side. Statuses are 0 on success.
class VideoTextureCacheBackend
{
public:
    virtual ~VideoTextureCacheBackend() = default;
    virtual int CreateCache(int api, void** cache) = 0;
    virtual void FlushCache(void* cache) = 0;
    virtual void ReleaseCache(void* cache) = 0;
    virtual int CreateTexture(void* cache, VideoImageBuffer* image, const VideoTextureDesc& desc, void** texture) = 0;
    virtual void ReleaseTexture(void* texture) = 0;
    // The GL name, or the Metal texture as an integer.
    virtual uintptr_t GetTextureName(void* texture) = 0;
    virtual VideoImageBuffer* CreatePixelBuffer(const VideoPixelBufferDesc& desc) = 0;
    // OpenGL ES: linear filtering and clamp-to-edge on a texture name.
    virtual void ConfigureGLTexture(uintptr_t name) = 0;
};

// Not owned; null: none.
void SetVideoTextureCacheBackend(VideoTextureCacheBackend* backend);
VideoTextureCacheBackend* GetVideoTextureCacheBackend();
// The API textures are made for (the shell's selected rendering API by default).
void SetVideoTextureCacheApiSource(int (*source)());

void* CreateCVTextureCache();
void FlushCVTextureCache(void* cache);
void ReleaseCVTextureCache(void* cache);
void* CreateTextureFromCVTextureCache(void* cache, VideoImageBuffer* image, size_t width, size_t height);
void ReleaseCVTexture(void* texture);
// Misuse (the other API's getter) is reported and answers 0.
unsigned GetGLTextureFromCVTextureCache(void* texture);
void* GetMetalTextureFromCVTextureCache(void* texture);
uintptr_t GetTextureFromCVTextureCache(void* texture);
// OpenGL ES: linear filtering and clamp-to-edge, as video is sampled; nothing with Metal.
void ConfigureCVTextureForSampling(uintptr_t texture);
VideoPixelBufferDesc DescribePixelBufferForTextureCache(size_t width, size_t height);
VideoImageBuffer* CreatePixelBufferForTextureCache(size_t width, size_t height);
// A pixel buffer of the size (through `pixelBuffer`, retained for the caller) and a texture
// made from it through the cache; null when either fails.
void* CreateReadableTextureFromCVTextureCache(void* cache, size_t width, size_t height, VideoImageBuffer** pixelBuffer);
