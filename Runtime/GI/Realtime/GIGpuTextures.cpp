#include "Runtime/GI/Realtime/GIGpuTextures.h"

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
        m_OutputChanged[k] = 0;
        if (m_Atlas != nullptr)
            m_Atlas->dirty[GIAtlasRecord::TextureOfKind(k)].store(1, std::memory_order_relaxed);
    }
}

AtlasedSystem::~AtlasedSystem()
{
    for (int k = 0; k < GISolver::kOutputKindCount; ++k)
    {
        if (m_Atlas != nullptr && m_OutputTextures[k] != nullptr)
            m_Atlas->references.fetch_sub(1, std::memory_order_acq_rel);
        ReleaseOutput(k);
    }
}
