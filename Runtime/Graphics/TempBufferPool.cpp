/*
 * Keeps released render textures for reuse, so a request that matches one gets it back instead of
 * a new texture. A texture is tracked by instance id in one of two containers: m_InUse while it is
 * handed out, m_Free once released, stamped with the frame counter. GetTempBuffer resolves default
 * formats and camera-relative sizes before it searches, because the search compares resolved
 * values. UpdateTempBuffers advances the counter and destroys textures that have lain free too
 * long.
 */
#include "Runtime/Graphics/TempBufferPool.h"

#include <cstdio>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
TempBufferCameraSizeQuery s_CameraSize = nullptr;

const int kHideAndDontSave = 61;

RenderTexture* FindTexture(int32_t id)
{
    return dynamic_cast<RenderTexture*>(Object::FindOrLoadByInstanceID(id));
}

// An id whose object is already gone is passed over, so the entry of a texture destroyed elsewhere
// can still be dropped.
void DestroyTexture(int32_t id)
{
    if (Object* o = Object::FindLiveObjectLocked(id))
        DestroyObjectImmediate(o);
}

// v & (v - 1) clears the lowest set bit: 64 & 63 gives 0, 96 & 95 leaves 64. Zero would pass that
// test, hence v > 0.
bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }
} // namespace

void SetTempBufferCameraSizeQuery(TempBufferCameraSizeQuery query) { s_CameraSize = query; }

TempBufferPool::~TempBufferPool() { ReleaseAllTempBuffers(); }

RenderTexture* TempBufferPool::GetTempBuffer(int width, int height, int depthFormat, int colorFormat, uint32_t flags,
                                             int readWrite, int antiAliasing)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    const int defaultHDR = device ? device->GetDefaultHDRRenderTextureFormat() : kRTFormatARGBHalf;
    if (colorFormat == kRTFormatDefaultHDR)
        colorFormat = defaultHDR;
    else if (colorFormat == kRTFormatDefault)
        colorFormat = device ? device->GetDefaultRenderTextureFormat() : kRTFormatARGB32;
    // Must follow the format resolution above: the default HDR format never gets sRGB conversion,
    // even when the caller asks for it by name or through kRTFormatDefaultHDR.
    const bool sRGB = (readWrite == kTempReadWriteSRGB || (readWrite == kTempReadWriteDefault && GetActiveColorSpace() == 1))
                      && colorFormat != defaultHDR;
    const bool cube = (flags & kTempBufferCube) != 0;
    const bool extra = (flags & kTempBufferDepthSurfaceExtra) != 0;

    if (width < 1 || height < 1)
    {
        int cw = 0, ch = 0;
        if (cube || s_CameraSize == nullptr || !s_CameraSize(cw, ch))
            return nullptr;
        // A negative size divides the camera's: -2 with a 1920 pixel wide camera gives 960, while
        // 0 takes the full 1920. A divisor larger than the camera size gives 0, which the next
        // check refuses.
        width = width < 0 ? cw / -width : cw;
        height = height < 0 ? ch / -height : ch;
        if (width < 1 || height < 1)
            return nullptr;
    }
    if (antiAliasing != 1 && antiAliasing != 2 && antiAliasing != 4 && antiAliasing != 8)
        return nullptr;
    if (cube && (width != height || !IsPowerOfTwo(width)))
        return nullptr;
    const int dimension = cube ? kTexDimCUBE : kTexDim2D;

    // The oldest entry is tried first. An entry whose texture no longer exists never matches and
    // stays in the list until it ages out.
    for (auto it = m_Free.begin(); it != m_Free.end(); ++it)
    {
        RenderTexture* rt = FindTexture(it->instanceID);
        if (rt == nullptr || rt->GetDepthFormat() != depthFormat || rt->GetColorFormat() != colorFormat
            || rt->GetDimension() != dimension || rt->GetSRGB() != sRGB || rt->GetAntiAliasing() != antiAliasing
            || it->depthSurfaceExtra != extra || rt->GetDataWidth() != width || rt->GetDataHeight() != height)
            continue;
        // Read the entry before erasing it; the iterator is invalid afterwards.
        m_InUse[it->instanceID] = extra;
        m_Free.erase(it);
        // Sampler settings are not part of the match, so whatever the previous holder set is put
        // back to fixed values here.
        GLTextureSettings& settings = rt->GetSettings();
        settings.m_FilterMode = 1;
        settings.m_Aniso = 0;
        settings.m_MipBias = 0.0f;
        settings.m_WrapMode = 1;
        rt->ApplySettings();
        // This request's hint, not the one it was made with: it counts when the surfaces are made again.
        rt->SetSurfaceHint((flags & kTempBufferWillOverwrite) != 0);
        // The resolve target of an anti-aliased texture is discarded too.
        if ((flags & kTempBufferWillOverwrite) != 0 && rt->IsCreated())
            rt->DiscardContents(true, true);
        return rt;
    }

    // Counts creations only, not reuses, and numbers the name: the first texture may be
    // "TempBuffer 1 256x256".
    ++m_CreatedCount;
    auto* rt = static_cast<RenderTexture*>(ClassRegistry::CreateObject(RenderTexture::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (rt == nullptr)
        return nullptr;
    rt->SetDefaultValues();
    rt->SetHideFlags(kHideAndDontSave);
    char name[64];
    snprintf(name, sizeof(name), "TempBuffer %d %ix%i", m_CreatedCount, width, height);
    rt->SetName(name);
    rt->SetWidth(width);
    rt->SetHeight(height);
    rt->SetColorFormat(colorFormat);
    rt->SetDepthFormat(depthFormat);
    rt->SetDimension(dimension);
    rt->SetSRGBReadWrite(sRGB);
    rt->SetAntiAliasing(antiAliasing);
    rt->SetSurfaceHint((flags & kTempBufferWillOverwrite) != 0);
    rt->SetDepthSurfaceExtraFlag(extra);
    rt->PostLoadActivate(4);
    if ((flags & kTempBufferWillOverwrite) == 0)
        rt->Create();
    m_InUse[rt->GetInstanceID()] = extra;
    return rt;
}

void TempBufferPool::ReleaseTempBuffer(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    // A second release of the same texture also ends in the error below, since the first one moved
    // it out of m_InUse.
    auto it = m_InUse.find(texture->GetInstanceID());
    if (it == m_InUse.end())
    {
        ErrorStringObject("Attempting to release RenderTexture that were not gotten as a temp buffer", texture->GetInstanceID());
        return;
    }
    // Appending with the current frame keeps the list ordered by age.
    m_Free.push_back(FreeEntry{m_FrameCounter, it->first, it->second});
    m_InUse.erase(it);
}

void TempBufferPool::UpdateTempBuffers(int maxAge)
{
    ++m_FrameCounter;
    for (auto it = m_Free.begin(); it != m_Free.end();)
    {
        // Subtracting as unsigned keeps the age right when the counter wraps. The counter has
        // already advanced, so an entry is at least 1 old and maxAge 0 clears the list.
        const int32_t age = int32_t(uint32_t(m_FrameCounter) - uint32_t(it->stamp));
        if (age > maxAge || age < 0)
        {
            // The id is copied because erase frees the entry that holds it.
            const int32_t id = it->instanceID;
            it = m_Free.erase(it);
            DestroyTexture(id);
        }
        else
            ++it;
    }
}

void TempBufferPool::ReleaseAllTempBuffers()
{
    // Both containers are emptied before their textures are destroyed, so a call back into the
    // pool during destruction finds no entry that is being torn down.
    std::map<int32_t, bool> inUse;
    inUse.swap(m_InUse);
    for (const auto& entry : inUse)
        DestroyTexture(entry.first);
    std::list<FreeEntry> free;
    free.swap(m_Free);
    for (const FreeEntry& entry : free)
        DestroyTexture(entry.instanceID);
}

bool TempBufferPool::HasDepthSurfaceExtraFlag(const RenderTexture* texture) const
{
    auto it = m_InUse.find(texture->GetInstanceID());
    return it != m_InUse.end() && it->second;
}

RenderTexture* TempBufferPool::FindInUseByTextureID(int textureID) const
{
    if (textureID == 0)
        return nullptr;
    for (const auto& entry : m_InUse)
        if (Object* o = Object::FindLiveObjectLocked(entry.first))
            if (auto* texture = dynamic_cast<RenderTexture*>(o); texture != nullptr && texture->GetTextureID() == textureID)
                return texture;
    return nullptr;
}

namespace
{
TempBufferPool* s_Pool = nullptr;  // made at engine start-up, deleted at engine shutdown
}

TempBufferPool* CreateTempBufferPool()
{
    if (s_Pool == nullptr)
        s_Pool = new TempBufferPool();
    return s_Pool;
}

TempBufferPool* FindTempBufferPool() { return s_Pool; }

TempBufferPool& GetTempBufferPool() { return *CreateTempBufferPool(); }

void DestroyTempBufferPool()
{
    delete s_Pool;  // the destructor releases every texture
    // Cleared so that FindTempBufferPool returns null and a later GetTempBufferPool makes a new
    // pool.
    s_Pool = nullptr;
}

// With 15, a texture released and not reused is destroyed by the 16th update after its release.
void UpdateTempBuffersPerFrame() { GetTempBufferPool().UpdateTempBuffers(15); }
