// Short-lived render targets: GetTempBuffer hands out a RenderTexture that matches the request
// exactly, ReleaseTempBuffer takes it back into a free list (oldest first), and the next request
// with the same settings reuses it, so steady frames create no device surfaces. Free textures
// nobody reused for maxAge frames are destroyed. Main thread only.
#pragma once

#include <cstdint>
#include <cstddef>
#include <list>
#include <map>

class RenderTexture;

enum TempBufferFlags
{
    kTempBufferCube = 1,            // a cube map instead of a 2D target
    kTempBufferWillOverwrite = 2,   // contents discarded on reuse; new textures are created on first use
    kTempBufferDepthSurfaceExtra = 4,
};

enum TempBufferReadWrite { kTempReadWriteDefault = 0, kTempReadWriteLinear = 1, kTempReadWriteSRGB = 2 };

// Sizes below 1 are taken from the current camera's pixel rectangle; the camera module installs
// the query (false when there is no current camera).
typedef bool (*TempBufferCameraSizeQuery)(int& width, int& height);
void SetTempBufferCameraSizeQuery(TempBufferCameraSizeQuery query);

class TempBufferPool
{
public:
    ~TempBufferPool();

    // Null for invalid anti-aliasing, a cube map that is not square and a power of two, or a size
    // below 1 for a cube map or without a current camera.
    RenderTexture* GetTempBuffer(int width, int height, int depthFormat, int colorFormat, uint32_t flags,
                                 int readWrite = kTempReadWriteDefault, int antiAliasing = 1);
    // Null does nothing; a texture the pool did not hand out is reported and left alone.
    void ReleaseTempBuffer(RenderTexture* texture);
    // Advances the frame and destroys free textures older than maxAge frames (0: all of them).
    void UpdateTempBuffers(int maxAge);
    // Destroys every texture of the pool, free or handed out.
    void ReleaseAllTempBuffers();

    size_t GetFreeCount() const { return m_Free.size(); }
    size_t GetInUseCount() const { return m_InUse.size(); }
    int32_t GetCreatedCount() const { return m_CreatedCount; }
    // Whether the texture was asked for with the depth-surface extra flag (a match criterion).
    bool HasDepthSurfaceExtraFlag(const RenderTexture* texture) const;
    // The handed-out texture with that device texture id (a shadow map a pass reads by id), or null.
    RenderTexture* FindInUseByTextureID(int textureID) const;

private:
    struct FreeEntry
    {
        int32_t stamp;
        int32_t instanceID;
        bool depthSurfaceExtra;
    };
    std::list<FreeEntry> m_Free;           // oldest first
    std::map<int32_t, bool> m_InUse;       // instance id -> depth-surface extra flag
    int32_t m_CreatedCount = 0;
    int32_t m_FrameCounter = 0;
};

// Engine start-up (before the modules' initialisation): a fresh pool, empty with both counters
// at 0; the existing one when there is one.
TempBufferPool* CreateTempBufferPool();
// The pool, or null before CreateTempBufferPool and after DestroyTempBufferPool.
TempBufferPool* FindTempBufferPool();
// The pool for rendering code; made here when tools and tests render without an engine start-up.
TempBufferPool& GetTempBufferPool();
// Engine shutdown: destroys the pool's textures and the pool, when it exists; always leaves no
// pool.
void DestroyTempBufferPool();
// The per-frame ageing the player loop runs (maxAge 15).
void UpdateTempBuffersPerFrame();
