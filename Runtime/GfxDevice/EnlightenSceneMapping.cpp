#include "Runtime/GfxDevice/EnlightenSceneMapping.h"

#include <algorithm>

namespace
{
template<class T>
bool IsIndexIn(const dynamic_array<T>& array, int64_t index)
{
    return index >= 0 && uint64_t(index) < array.size();
}

bool InstanceIDLess(const std::pair<InstanceID, int32_t>& pair, InstanceID id)
{
    return pair.first < id;
}
}

// ---------------------------------------------------------------------------------------------
// Scene ranges

int FindSceneRangeIndex(const dynamic_array<SceneRange>& ranges, int32_t sceneHandle)
{
    for (size_t i = 0; i < ranges.size(); ++i)
        if (ranges[i].sceneHandle == sceneHandle)
            return int(i);
    return -1;
}

void SetSingleSceneRange(dynamic_array<SceneRange>& ranges, int32_t sceneHandle, int32_t count)
{
    if (count == 0)
        return;
    SceneRange range;
    range.sceneHandle = sceneHandle;
    range.firstIndex = 0;
    range.count = count;
    ranges.resize_uninitialized(1);
    ranges[0] = range;
}

void EnlightenSceneMapping::ResetSceneRanges(int32_t sceneHandle)
{
    m_SceneRanges.clear();
    SetSingleSceneRange(m_SceneRanges, sceneHandle, int32_t(m_Systems.size()));
}

// ---------------------------------------------------------------------------------------------
// Static-batch correction

Vector4f GetDynamicLightmapSTInSystem(const EnlightenRendererDrawQuery* renderer, const EnlightenRendererInformation& info)
{
    const Vector4f& st = info.dynamicLightmapSTInSystem;
    if (renderer == nullptr || renderer->GetStaticBatchMeshInstanceID() == 0)
        return st;
    // The batch's UVs are the renderer's UVs times (A, B) plus (C, D); compose with the inverse.
    const Vector4f own = renderer->GetLightmapTilingOffsetDynamic();
    const float invA = 1.0f / own.x;
    const float invB = 1.0f / own.y;
    return Vector4f(st.x * invA, st.y * invB, st.z - st.x * (own.z * invA), st.w - st.y * (own.w * invB));
}

// ---------------------------------------------------------------------------------------------
// EnlightenSceneMapping

EnlightenSceneMapping::EnlightenSceneMapping()
    : m_Renderers(kMemGI)
    , m_Systems(kMemGI)
    , m_Probesets(kMemGI)
    , m_SceneRanges(kMemGI)
    , m_SystemAtlases(kMemGI)
    , m_TerrainChunks(kMemGI)
    , m_RendererIndexMap(kMemGI)
{
}

const EnlightenRendererInformation* EnlightenSceneMapping::GetRenderersInSystem(int32_t systemIndex) const
{
    if (!IsIndexIn(m_Systems, systemIndex))
        return nullptr;
    const EnlightenSystemInformation& system = m_Systems[systemIndex];
    if (uint64_t(system.rendererIndex) + system.rendererSize > m_Renderers.size())
        return nullptr;
    return m_Renderers.data() + system.rendererIndex;
}

int32_t EnlightenSceneMapping::GetRendererCountInSystem(int32_t systemIndex) const
{
    if (GetRenderersInSystem(systemIndex) == nullptr)
        return 0;
    return int32_t(m_Systems[systemIndex].rendererSize);
}

const EnlightenRendererInformation* EnlightenSceneMapping::FindRendererInformation(InstanceID id) const
{
    auto it = std::lower_bound(m_RendererIndexMap.begin(), m_RendererIndexMap.end(), id, InstanceIDLess);
    if (it == m_RendererIndexMap.end() || it->first != id || !IsIndexIn(m_Renderers, it->second))
        return nullptr;
    return &m_Renderers[it->second];
}

Hash128 EnlightenSceneMapping::GetInputSystemHashForRenderer(InstanceID id) const
{
    const EnlightenRendererInformation* info = FindRendererInformation(id);
    if (info == nullptr || !IsIndexIn(m_Systems, info->systemId))
        return Hash128();
    return m_Systems[info->systemId].inputSystemHash;
}

Hash128 EnlightenSceneMapping::GetInstanceHash(InstanceID id) const
{
    // Terrains first: a terrain's id may also be in the index map as one of its chunks' renderers.
    int32_t firstSystemId = 0;
    if (GetTerrainChunks(id, firstSystemId, nullptr, nullptr))
        return m_Renderers[m_Systems[firstSystemId].rendererIndex].instanceHash;
    const EnlightenRendererInformation* info = FindRendererInformation(id);
    return info != nullptr ? info->instanceHash : Hash128();
}

int32_t EnlightenSceneMapping::FindSystemIndex(const Hash128& systemHash) const
{
    for (size_t i = 0; i < m_Systems.size(); ++i)
        if (m_Systems[i].inputSystemHash == systemHash)
            return int32_t(i);
    return -1;
}

const EnlightenSystemInformation* EnlightenSceneMapping::FindSystem(const Hash128& systemHash) const
{
    const int32_t index = FindSystemIndex(systemHash);
    return index >= 0 ? &m_Systems[index] : nullptr;
}

const EnlightenSystemAtlasInformation* EnlightenSceneMapping::GetSystemAtlas(const EnlightenSystemInformation* system) const
{
    if (system == nullptr || !IsIndexIn(m_SystemAtlases, system->atlasIndex))
        return nullptr;
    return &m_SystemAtlases[system->atlasIndex];
}

const EnlightenSystemAtlasInformation* EnlightenSceneMapping::FindSystemAtlas(const Hash128& systemHash) const
{
    return GetSystemAtlas(FindSystem(systemHash));
}

void EnlightenSceneMapping::GetRadiositySystemHashes(dynamic_array<Hash128>& out) const
{
    out.resize_uninitialized(m_Systems.size());
    for (size_t i = 0; i < m_Systems.size(); ++i)
        out[i] = m_Systems[i].radiositySystemHash;
}

const EnlightenRendererInformation* EnlightenSceneMapping::GetTerrainRenderer(const EnlightenTerrainChunksInformation& terrain) const
{
    if (!IsIndexIn(m_Systems, terrain.firstSystemId))
        return nullptr;
    const uint32_t rendererIndex = m_Systems[terrain.firstSystemId].rendererIndex;
    if (!IsIndexIn(m_Renderers, rendererIndex))
        return nullptr;
    return &m_Renderers[rendererIndex];
}

bool EnlightenSceneMapping::GetTerrainChunks(InstanceID terrainID, int32_t& firstSystemId, int32_t* numChunksInX, int32_t* numChunksInY) const
{
    for (const EnlightenTerrainChunksInformation& terrain : m_TerrainChunks)
    {
        const EnlightenRendererInformation* renderer = GetTerrainRenderer(terrain);
        if (renderer == nullptr || renderer->renderer.GetInstanceID() != terrainID)
            continue;
        firstSystemId = terrain.firstSystemId;
        if (numChunksInX != nullptr)
            *numChunksInX = terrain.numChunksInX;
        if (numChunksInY != nullptr)
            *numChunksInY = terrain.numChunksInY;
        return true;
    }
    return false;
}

bool EnlightenSceneMapping::GetTerrainChunkUVST(Vector4f& out, InstanceID terrainID, const Hash128& systemHash) const
{
    for (const EnlightenTerrainChunksInformation& terrain : m_TerrainChunks)
    {
        const EnlightenRendererInformation* renderer = GetTerrainRenderer(terrain);
        if (renderer == nullptr || renderer->renderer.GetInstanceID() != terrainID)
            continue;
        const int32_t x = terrain.numChunksInX;
        const int32_t y = terrain.numChunksInY;
        // A grid with a side below 1 has no chunks (two negative sides must not make a grid).
        if (x < 1 || y < 1)
            continue;
        const int64_t chunkCount = int64_t(x) * y;
        for (int64_t j = 0; j < chunkCount; ++j)
        {
            const int64_t systemIndex = int64_t(terrain.firstSystemId) + j;
            if (!IsIndexIn(m_Systems, systemIndex))
                break;
            if (m_Systems[systemIndex].inputSystemHash != systemHash)
                continue;
            const float scaleX = 1.0f / float(x);
            const float scaleY = 1.0f / float(y);
            out.x = scaleX;
            out.y = scaleY;
            out.z = float(j % x) * scaleX;
            out.w = float(j / x) * scaleY;
            return true;
        }
    }
    return false;
}

bool EnlightenSceneMapping::GetTerrainChunkCounts(int32_t& numChunksInX, int32_t& numChunksInY, const Hash128& systemHash) const
{
    for (const EnlightenTerrainChunksInformation& terrain : m_TerrainChunks)
    {
        if (!IsIndexIn(m_Systems, terrain.firstSystemId) || m_Systems[terrain.firstSystemId].inputSystemHash != systemHash)
            continue;
        numChunksInX = terrain.numChunksInX;
        numChunksInY = terrain.numChunksInY;
        return true;
    }
    return false;
}

void EnlightenSceneMapping::BuildRendererIndexMap()
{
    m_RendererIndexMap.resize_uninitialized(m_Renderers.size());
    for (size_t i = 0; i < m_Renderers.size(); ++i)
        m_RendererIndexMap[i] = std::make_pair(m_Renderers[i].renderer.GetInstanceID(), int32_t(i));
    // Ordering by (id, index) is the stable sort by id (indices were appended in order) without
    // the stable sort's scratch buffer; each run of equal ids then starts at its lowest index.
    std::sort(m_RendererIndexMap.begin(), m_RendererIndexMap.end());
    auto last = std::unique(m_RendererIndexMap.begin(), m_RendererIndexMap.end(),
                            [](const std::pair<InstanceID, int32_t>& a, const std::pair<InstanceID, int32_t>& b) { return a.first == b.first; });
    m_RendererIndexMap.resize_uninitialized(size_t(last - m_RendererIndexMap.begin()));
}
