/*
 * Creates the textures that show GI output and moves solver results towards them. AtlasedSystem
 * hands out output textures whose memory lies in a shared atlas record, and PublishChangedOutputs
 * marks the record's textures that changed. GIAtlasRecord::Publish then copies marked pixels into
 * a middle buffer, and TakePublished swaps that buffer with the shown one. The lock covers only
 * this hand-over, so readers of the shown pixels do not wait for a solve.
 */
#include "Runtime/GI/Realtime/GIGpuTextures.h"

#include "Platform/GISolver/GISolver.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Textures/Texture2D.h"

Texture2D* CreateGITexture(int width, int height, int type, const char* name)
{
    if (width <= 0 || height <= 0 || width > int(GISolver::kMaxOutputSide) || height > int(GISolver::kMaxOutputSide))
        return nullptr;
    Texture2D* texture = static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (texture == nullptr)
        return nullptr;
    texture->SetHideFlags(61);
    texture->SetName(name);
    const bool rgbm = type == 2 || type == 3;
    texture->SetLightmapFormatNoApply(rgbm ? 2 : 0);
    texture->SetColorSpaceNoApply(rgbm ? 0 : 1);
    // Filter mode 0 for types 0, 1, 2 and 7, and 1 for the rest; type 3 therefore shares its
    // format with type 2 but not its filtering.
    texture->GetSettings().m_FilterMode = type == 0 || type == 1 || type == 2 || type == 7 ? 0 : 1;
    if (!texture->InitTexture(width, height, kTexFormatRGBA32, 0))
    {
        // The object already exists in full, so a failed initialisation has to clean it up and
        // free it here.
        texture->CleanupBeforeDelete();
        Object::DestroyAndFree(texture);
        return nullptr;
    }
    // The pixels are this texture's own before they are zeroed.
    texture->UnshareTextureData();
    const std::vector<uint8_t> zeros(size_t(width) * size_t(height) * 4, 0);
    texture->SetPixels32(0, zeros.data(), width * height);
    // Uploading needs a device; tools make these textures without one.
    if (IsGfxDevice())
        texture->Apply(false, false);
    return texture;
}

void GIAtlasRecord::Allocate(int side)
{
    size = side;
    const size_t floats = size_t(side) * size_t(side) * 4;
    std::lock_guard<std::mutex> lock(publishLock);
    // All three buffers get the same length, 16384 floats for side 64, which the copy in Publish
    // and the swap in TakePublished rely on.
    for (int t = 0; t < kTextureCount; ++t)
    {
        pixels[t].assign(floats, 0.0f);
        published[t].assign(floats, 0.0f);
        shown[t].assign(floats, 0.0f);
    }
}

void GIAtlasRecord::Publish()
{
    for (int t = 0; t < kTextureCount; ++t)
    {
        // The mark is cleared before the copy, so one set during the copy survives and causes
        // another publication next time.
        if (!dirty[t].exchange(0, std::memory_order_acq_rel))
            continue;
        std::lock_guard<std::mutex> lock(publishLock);
        // Overwrites a publication nobody has taken yet; the reader sees only the latest.
        published[t] = pixels[t];
        publishedChanged[t] = true;
    }
}

bool GIAtlasRecord::TakePublished()
{
    bool any = false;
    std::lock_guard<std::mutex> lock(publishLock);
    for (int t = 0; t < kTextureCount; ++t)
    {
        if (!publishedChanged[t])
            continue;
        // The old shown pixels become the buffer the next publication copies into.
        published[t].swap(shown[t]);
        publishedChanged[t] = false;
        shownChanged[t] = true;
        any = true;
    }
    return any;
}

// Deletes the object itself, so it must come from new, as in CreateOutputTexture, and the pointer
// is dead afterwards.
void ZavelGPUTexture::Release()
{
    if (m_Updater != nullptr)
        m_Updater->Release();
    m_Updater = nullptr;
    delete this;
}

GISolver::IGpuTexture* AtlasedSystem::CreateOutputTexture(GISolver::IGpuTextureAllocator*, int kind, int32_t format)
{
    if (kind < 0 || kind >= GISolver::kOutputKindCount)
        return nullptr;
    if (m_OutputTextures[kind] != nullptr)
    {
        // A second request for a kind returns the reference the first one took.
        if (m_Atlas != nullptr)
            m_Atlas->references.fetch_sub(1, std::memory_order_acq_rel);
        ReleaseOutput(kind);
    }
    const int32_t rowBytes = m_Regions.GetAtlasRowBytes(m_Id);
    GIAtlasRecord* record = nullptr;
    // The texture writes into this atlas region, not into memory from the allocator argument.
    void* data = m_Regions.GetAtlasTextureRegion(m_Id, kind, record);
    // A kind without a place keeps the record the others hold references on.
    if (record != nullptr)
        m_Atlas = record;
    m_OutputTextures[kind] = new ZavelGPUTexture(new ZavelGPUTextureUpdater(format, rowBytes, data));
    return m_OutputTextures[kind];
}

void AtlasedSystem::PublishChangedOutputs()
{
    for (int k = 0; k < GISolver::kOutputKindCount; ++k)
    {
        if (!m_OutputChanged[k])
            continue;
        if (m_OutputTextures[k] != nullptr)
            m_OutputTextures[k]->GetUpdater()->OnPublished();
        // Cleared even when the kind has no texture or there is no atlas, so such a change is not
        // kept for later.
        m_OutputChanged[k] = 0;
        if (m_Atlas != nullptr)
            m_Atlas->dirty[GIAtlasRecord::TextureOfKind(k)].store(1, std::memory_order_relaxed);
    }
}

AtlasedSystem::~AtlasedSystem()
{
    for (int k = 0; k < GISolver::kOutputKindCount; ++k)
    {
        // The texture pointer tells whether this kind counts, so it is tested before
        // ReleaseOutput. The record itself is not freed here.
        if (m_Atlas != nullptr && m_OutputTextures[k] != nullptr)
            m_Atlas->references.fetch_sub(1, std::memory_order_acq_rel);
        ReleaseOutput(k);
    }
}
