/*
 * Merges the Enlighten records of several scenes into one mapping and takes a scene out again.
 * Each scene owns a contiguous block in the renderer, system and atlas arrays, and the records
 * refer to each other by index. Appending therefore shifts the new records by the sizes the arrays
 * had before, and removal shifts the records behind the gap back. Both finish by rebuilding the
 * renderer index map. A few small helpers answer questions about the lighting settings.
 */
#include "Runtime/Graphics/LightmapSceneRecords.h"

#include <algorithm>

#include "Runtime/Core/Log/LogReport.h"

namespace
{
GISettingsQuery s_GISettingsQuery = nullptr;
}

void SetGISettingsQuery(GISettingsQuery query) { s_GISettingsQuery = query; }
// Returns null until a query is installed, so callers must check.
Lightmapping::GISettings* GetGISettings() { return s_GISettingsQuery != nullptr ? s_GISettingsQuery() : nullptr; }

// Any mode but 0 still counts as realtime when baked lightmaps are off: mode 1 gives true without
// them and false with them. With realtime lightmaps off the answer is always false.
bool IsEnvironmentLightingRealtime(bool enableRealtimeLightmaps, uint32_t environmentLightingMode, bool enableBakedLightmaps)
{
    return enableRealtimeLightmaps && (environmentLightingMode == 0 || !enableBakedLightmaps);
}

void AddSceneRange(dynamic_array<SceneRange>& ranges, int32_t sceneHandle, int32_t firstIndex, int32_t count)
{
    SceneRange range;
    range.sceneHandle = sceneHandle;
    range.firstIndex = firstIndex;
    range.count = count;
    ranges.push_back(range);
}

namespace
{
// Indices read from scene files may be anything: shifts wrap instead of overflowing.
inline void Shift(int32_t& v, int64_t by) { v = int32_t(uint32_t(v) + uint32_t(by)); }

// At least doubles the capacity when it must grow, so adding many scenes one by one does not copy
// the whole array each time.
template<class T>
void AppendAll(dynamic_array<T>& to, const dynamic_array<T>& from)
{
    const size_t needed = to.size() + from.size();
    if (needed > to.capacity())
        to.reserve(std::max(to.capacity() * 2, needed));
    for (const T& e : from)
        to.push_back(e);
}
} // namespace

void AppendSceneMapping(EnlightenSceneMapping& target, int32_t sceneHandle, const EnlightenSceneMapping& source)
{
    // These sizes are the offsets for the new records and must be read before anything is
    // appended.
    const int32_t renderers = int32_t(target.m_Renderers.size());
    const int32_t systems = int32_t(target.m_Systems.size());
    const int32_t atlases = int32_t(target.m_SystemAtlases.size());
    const size_t chunks = target.m_TerrainChunks.size();

    AddSceneRange(target.m_SceneRanges, sceneHandle, systems, int32_t(source.m_Systems.size()));
    AppendAll(target.m_Renderers, source.m_Renderers);
    AppendAll(target.m_Systems, source.m_Systems);
    AppendAll(target.m_SystemAtlases, source.m_SystemAtlases);
    AppendAll(target.m_TerrainChunks, source.m_TerrainChunks);

    // Only the appended records are shifted; earlier scenes already hold indices into the merged
    // arrays.
    for (size_t i = size_t(renderers); i < target.m_Renderers.size(); ++i)
        Shift(target.m_Renderers[i].systemId, systems);
    for (size_t i = size_t(systems); i < target.m_Systems.size(); ++i)
    {
        target.m_Systems[i].rendererIndex += uint32_t(renderers);
        Shift(target.m_Systems[i].atlasIndex, atlases);
    }
    for (size_t i = size_t(atlases); i < target.m_SystemAtlases.size(); ++i)
        Shift(target.m_SystemAtlases[i].firstSystemId, systems);
    for (size_t i = chunks; i < target.m_TerrainChunks.size(); ++i)
        Shift(target.m_TerrainChunks[i].firstSystemId, systems);

    target.BuildRendererIndexMap();
}

// Returns the first old atlas index behind the removed block and the amount to add to indices from
// there on. The pair (-1, 0) means nothing to adjust, and also stands for a refused call.
std::pair<int32_t, int32_t> RemoveSceneMapping(EnlightenSceneMapping& m, int rangeIndex)
{
    const std::pair<int32_t, int32_t> kNone(-1, 0);
    if (rangeIndex < 0 || size_t(rangeIndex) >= m.m_SceneRanges.size())
    {
        ErrorStringMsg("RemoveSceneMapping: scene range %d out of %d", rangeIndex, int(m.m_SceneRanges.size()));
        return kNone;
    }
    // A copy, because the entry is erased below while its handle and numbers are still in use.
    const SceneRange range = m.m_SceneRanges[rangeIndex];
    const int64_t f = range.firstIndex, n = range.count;
    // Checked in 64 bits, where the sum cannot overflow. A count below 1 is refused because the
    // first and last system are read next.
    if (n < 1 || f < 0 || f + n > int64_t(m.m_Systems.size()))
    {
        ErrorStringMsg("RemoveSceneMapping: systems [%lld, %lld) outside the mapping's %d", (long long)f, (long long)(f + n), int(m.m_Systems.size()));
        return kNone;
    }
    const EnlightenSystemInformation& first = m.m_Systems[size_t(f)];
    const EnlightenSystemInformation& last = m.m_Systems[size_t(f + n - 1)];
    const int64_t r0 = first.rendererIndex;
    // Relies on the scene's renderers lying in system order, so the last system's block ends the
    // scene's block.
    const int64_t r1 = int64_t(last.rendererIndex) + last.rendererSize;
    // Atlases need not follow system order, so all systems are scanned. Atlas indices 4, 6 and 5
    // give a0 = 4 and a1 = 7, and the result is (7, -3).
    int64_t a0 = INT64_MAX, amax = 0;
    for (int64_t s = f; s < f + n; ++s)
    {
        a0 = std::min<int64_t>(a0, m.m_Systems[size_t(s)].atlasIndex);
        amax = std::max<int64_t>(amax, m.m_Systems[size_t(s)].atlasIndex);
    }
    a0 = std::min<int64_t>(a0, int64_t(m.m_SystemAtlases.size()));
    const int64_t a1 = amax + 1;
    // The last check before the first erase: a refused call leaves the mapping unchanged.
    if (r0 > r1 || r1 > int64_t(m.m_Renderers.size()) || a0 < 0 || a0 > a1 || a1 > int64_t(m.m_SystemAtlases.size()))
    {
        ErrorStringMsg("RemoveSceneMapping: the renderers or atlases of scene %d fall outside the mapping", range.sceneHandle);
        return kNone;
    }

    m.m_Renderers.erase(m.m_Renderers.begin() + r0, m.m_Renderers.begin() + r1);
    m.m_Systems.erase(m.m_Systems.begin() + f, m.m_Systems.begin() + f + n);
    m.m_SceneRanges.erase(m.m_SceneRanges.begin() + rangeIndex);
    m.m_SystemAtlases.erase(m.m_SystemAtlases.begin() + a0, m.m_SystemAtlases.begin() + a1);

    // After the erase, the records from the old start of each block onwards belong to later
    // scenes, and only those need shifting.
    for (size_t i = size_t(r0); i < m.m_Renderers.size(); ++i)
        Shift(m.m_Renderers[i].systemId, -n);
    for (size_t i = size_t(f); i < m.m_Systems.size(); ++i)
    {
        m.m_Systems[i].rendererIndex -= uint32_t(r1 - r0);
        Shift(m.m_Systems[i].atlasIndex, -(a1 - a0));
    }
    for (size_t i = size_t(rangeIndex); i < m.m_SceneRanges.size(); ++i)
        Shift(m.m_SceneRanges[i].firstIndex, -n);
    for (size_t i = size_t(a0); i < m.m_SystemAtlases.size(); ++i)
        Shift(m.m_SystemAtlases[i].firstSystemId, -n);

    // Terrain chunks have no block of their own to cut out, so each is judged by its first system:
    // kept, shifted or erased.
    for (size_t i = 0; i < m.m_TerrainChunks.size();)
    {
        EnlightenTerrainChunksInformation& chunk = m.m_TerrainChunks[i];
        if (chunk.firstSystemId < f)
            ++i;
        else if (chunk.firstSystemId >= f + n)
        {
            Shift(chunk.firstSystemId, -n);
            ++i;
        }
        else
            m.m_TerrainChunks.erase(m.m_TerrainChunks.begin() + i);  // the next chunk moves in here
    }

    m.BuildRendererIndexMap();
    // The removed scene was the last one, so no atlas index behind it needs adjusting.
    if (size_t(rangeIndex) == m.m_SceneRanges.size())
        return kNone;
    return {int32_t(a1), -int32_t(a1 - a0)};
}
