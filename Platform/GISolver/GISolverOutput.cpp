/*
 * Carries a solved system's irradiance and directionality into memory the application supplies,
 * reached through a texture and its updater. CreateOutputTexture fills one slot per output kind.
 * After a solve, WriteOutputs writes the kinds whose format and row pitch fit, sets their changed
 * flags and ends in PublishChangedOutputs, which reports the flagged kinds and clears them.
 */
#include "Platform/GISolver/GISolverOutput.h"

#include "Platform/GISolver/GISolver.h"

namespace GISolver
{
CpuSystem::~CpuSystem()
{
    for (int k = 0; k < kOutputKindCount; ++k)
        ReleaseOutput(k);
}

void CpuSystem::ReleaseOutput(int kind)
{
    m_OutputChanged[kind] = 0;
    if (m_OutputTextures[kind] != nullptr)
        m_OutputTextures[kind]->Release();
    m_OutputTextures[kind] = nullptr;
}

IGpuTexture* CpuSystem::CreateOutputTexture(IGpuTextureAllocator* allocator, int kind, int32_t format)
{
    if (allocator == nullptr || kind < 0 || kind >= kOutputKindCount)
        return nullptr;
    // Released first, so a failed allocation leaves the kind without a texture instead of with an
    // outdated one.
    ReleaseOutput(kind);
    m_OutputTextures[kind] = allocator->Create2D(m_Solver.GetOutputWidth(), m_Solver.GetOutputHeight(), format);
    return m_OutputTextures[kind];
}

void CpuSystem::PublishChangedOutputs()
{
    for (int k = 0; k < kOutputKindCount; ++k)
    {
        if (!m_OutputChanged[k])
            continue;
        if (m_OutputTextures[k] != nullptr)
            m_OutputTextures[k]->GetUpdater()->OnPublished();
        m_OutputChanged[k] = 0;
    }
}

bool CpuSystem::CreateOutputTextures(IGpuTextureAllocator* allocator, bool directional)
{
    if (CreateOutputTexture(allocator, kOutputIrradiance, kOutputFormatRGBA32F) == nullptr)
        return false;
    // A missing directionality texture is no failure, since WriteOutputs passes over a null entry.
    if (directional)
        CreateOutputTexture(allocator, kOutputDirectionality, kOutputFormatRGBA32F);
    return true;
}

void CpuSystem::WriteOutputs()
{
    // Bytes one row needs: an output 64 texels wide takes 64 x 16 = 1024, so a pitch of 1000 or 0
    // skips it.
    const size_t packed = size_t(m_Solver.GetOutputWidth()) * size_t(kOutputFormatTexelBytes);
    for (int k : {int(kOutputIrradiance), int(kOutputDirectionality)})
    {
        IGpuTexture* texture = m_OutputTextures[k];
        IGpuTextureUpdater* updater = texture != nullptr ? texture->GetUpdater() : nullptr;
        if (updater == nullptr || !updater->IsFormat(kOutputFormatRGBA32F))
            continue;
        float* data = static_cast<float*>(updater->GetData(0));
        // Stays signed until checked, because -16 cast to size_t would pass as a huge pitch.
        const int32_t pitch = updater->GetRowPitch();
        // Rows that would overlap cannot be written.
        if (data == nullptr || pitch < 0 || size_t(pitch) < packed)
            continue;
        if (k == kOutputIrradiance)
            m_Solver.WriteOutput(data, size_t(pitch));
        else
            m_Solver.WriteDirectionality(data, size_t(pitch));
        m_OutputChanged[k] = 1;
        updater->OnChanged();
    }
    PublishChangedOutputs();
}
}
