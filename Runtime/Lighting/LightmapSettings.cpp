/*
 * Keeps the lightmaps, real-time GI mapping and light probes of all loaded scenes in one manager,
 * and keeps the lightmap indices of renderers and terrains in step with them. An additive load
 * offsets the new objects' indices and then appends the scene's arrays; any other load assigns the
 * whole arrays to one scene. An unload cuts the scene's ranges out and gets back renumberings,
 * which are then applied to the remaining renderers and terrains. Scene ranges record which block
 * belongs to which scene handle, so blocks must stay contiguous and in append order. The texture
 * id table mirrors the lightmap array and is rebuilt after each change to it.
 */
#include "Runtime/Lighting/LightmapSettings.h"

#include <algorithm>
#include <string>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/PostLoadQueue.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/EngineServices/Modules/ITerrainManager.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Textures/Texture2D.h"

ZAVEL_IMPLEMENT_CLASS(LightmapSettings)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(LightmapSettings)

namespace
{
// Installed by the modules that own renderers and the real-time GI manager; main thread.
LightmapSettingsHooks s_Hooks;

// Loads in these two modes are merged into the current manager; all other modes take the
// single-scene path.
bool IsAdditiveMode(int mode) { return mode == 1 || mode == 5; }

// Flattens the queue's lists into one vector. An entry without a pointer is looked up by its
// instance id, which may load it, and is skipped if that gives nothing. A null queue gives an
// empty vector.
std::vector<Object*> LoadedObjects(const void* loadedObjects)
{
    std::vector<Object*> out;
    const PostLoadQueue* queue = static_cast<const PostLoadQueue*>(loadedObjects);
    for (int l = 0; queue && l < PostLoadQueue::kListCount; ++l)
        for (const PostLoadQueue::Entry& e : queue->GetList(l))
            if (Object* o = e.object ? e.object : Object::FindOrLoadByInstanceID(e.instanceID))
                out.push_back(o);
    return out;
}

void SceneLoadedHook(int32_t handle, void* loadedObjects, int mode)
{
    LightmapSettings::OnSceneObjectsLoaded(handle, LoadedObjects(loadedObjects), mode);
}
void SceneUnloadedHook(int32_t handle) { LightmapSettings::OnSceneUnloading(handle); }

void UnregisterSceneHooks()
{
    GetEngineCallbacks()[kCallbackSceneLoadedBeforeActivation].UnregisterTyped(&SceneLoadedHook);
    GetEngineCallbacks()[kCallbackSceneUnloaded].UnregisterTyped(&SceneUnloadedHook);
}

// Works on positions, not iterators. The caller must make sure that first + count does not pass
// the end, since nothing is checked here.
template<class T> void EraseRange(dynamic_array<T>& array, size_t first, size_t count)
{
    array.erase(array.begin() + first, array.begin() + first + count);
}
}

// Replaces the whole set, so a hook left null in `hooks` is switched off. The users of the set
// test for null before they rely on a hook.
void SetLightmapSettingsHooks(const LightmapSettingsHooks& hooks) { s_Hooks = hooks; }
LightmapSettingsHooks& GetLightmapSettingsHooks() { return s_Hooks; }

// Moves an index that lies behind a removed block. With threshold 5 and delta -2, index 7 becomes
// 5 and index 4 stays. Values above kLightmapIndexMaxReal are markers rather than positions, so
// they pass through unchanged.
uint32_t RenumberLightmapIndex(uint32_t index, LightmapIndexRenumbering renumbering)
{
    const uint32_t threshold = RenumberingThreshold(renumbering);
    const int32_t delta = RenumberingDelta(renumbering);
    if (index > kLightmapIndexMaxReal || delta == 0 || index < threshold)
        return index;
    // Computed in 64 bits so that a negative delta cannot wrap around. A result outside the real
    // indices leaves the index as it was.
    const int64_t moved = int64_t(index) + delta;
    return moved < 0 || moved > int64_t(kLightmapIndexMaxReal) ? index : uint32_t(moved);
}

int GetTextureIDOrBlack(const Texture* texture)
{
    if (texture != nullptr)
        return texture->GetTextureID();
    // Without an installed hook the id is 0.
    return s_Hooks.blackTextureID ? s_Hooks.blackTextureID() : 0;
}

LightmapSettings* GetLightmapSettings()
{
    Object* o = GetManagerRegistry().Get(kLightmapSettingsSlot);
    // The slot holds a plain Object, so its class is checked before the cast; an object of another
    // class counts as no settings.
    return o && o->IsDerivedFrom(LightmapSettings::kClassID) ? static_cast<LightmapSettings*>(o) : nullptr;
}

LightProbes* GetLightProbes()
{
    LightmapSettings* settings = GetLightmapSettings();
    return settings ? settings->GetLightProbes() : nullptr;
}

// =====================================================================================
// [SECTION] Stored form
// =====================================================================================
template<class TransferFunction> void GISettings::Transfer(TransferFunction& transfer)
{
    // The order of the transfers below is the stored layout, so a new field also needs a new
    // version and a rule for older data.
    transfer.SetVersion(2);
    transfer.Transfer(m_BounceScale, "m_BounceScale");
    transfer.Transfer(m_IndirectOutputScale, "m_IndirectOutputScale");
    transfer.Transfer(m_AlbedoBoost, "m_AlbedoBoost");
    transfer.Transfer(m_TemporalCoherenceThreshold, "m_TemporalCoherenceThreshold");
    transfer.Transfer(m_EnvironmentLightingMode, "m_EnvironmentLightingMode");
    transfer.Transfer(m_EnableBakedLightmaps, "m_EnableBakedLightmaps");
    transfer.Transfer(m_EnableRealtimeLightmaps, "m_EnableRealtimeLightmaps");
    // Pads after the two switches so that whatever follows starts aligned.
    transfer.Align();
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Has to come after the regular transfers, because it overwrites the
        // m_EnvironmentLightingMode that they may have set.
        if (transfer.StoredVersionAtMost(1))
        {
            // The old switch was "dynamic environment": off meant the second mode; absent, on.
            bool dynamicEnv = true;
            transfer.Transfer(dynamicEnv, "m_DynamicEnv");
            m_EnvironmentLightingMode = dynamicEnv ? 0 : 1;
        }
    }
}

// Reads or writes the stored form, then upgrades old versions, and on reading checks the mapping
// before anything can index with it.
template<class TransferFunction> void LightmapSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(6);
    transfer.Transfer(m_EnlightenSceneMapping, "m_EnlightenSceneMapping");
    transfer.Transfer(m_LightProbes, "m_LightProbes");
    transfer.Transfer(m_Lightmaps, "m_Lightmaps");
    transfer.Transfer(m_LightmapsMode, "m_LightmapsMode");
    transfer.Align();
    transfer.Transfer(m_GISettings, "m_GISettings");
    transfer.Transfer(m_RuntimeCPUUsage, "m_RuntimeCPUUsage");
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Data up to version 3 always ends up in mode 1, whatever was read into the field above.
        if (transfer.StoredVersionAtMost(3))
            m_LightmapsMode = 1;
        // Data up to version 1 also gets baked lightmaps on and real-time ones off. Both upgrade
        // rules apply to version 1, since the tests are cumulative.
        if (transfer.StoredVersionAtMost(1))
        {
            m_GISettings.m_EnableBakedLightmaps = true;
            m_GISettings.m_EnableRealtimeLightmaps = false;
        }
    }
    if constexpr (TransferFunction::IsReading())
    {
        std::string why;
        // The mapping's entries refer to each other by index, and later code uses these indices
        // without checking them, so a bad one has to be caught here.
        if (!Lightmapping::IsValidMapping(m_EnlightenSceneMapping, &why))
        {
            ErrorStringObject(("Lightmap settings '" + std::string(GetName()) + "': the real-time GI mapping is invalid and not used: " + why).c_str(),
                              GetInstanceID());
            // The mapping is dropped as a whole, not repaired. The baked lightmaps and probes that
            // were read with it stay in use.
            Lightmapping::ClearMapping(m_EnlightenSceneMapping);
        }
        // Runs after the check, so the lookup by renderer matches the array that is really kept,
        // even when that array was just emptied.
        m_EnlightenSceneMapping.BuildRendererIndexMap();
    }
}

// =====================================================================================
// [SECTION] Scene mapping
// =====================================================================================
bool Lightmapping::IsValidMapping(const EnlightenSceneMapping& m, std::string* why)
{
    // Stores the reason if the caller asked for one, and returns false so that each check can end
    // with a single return.
    auto fail = [&](std::string text) {
        if (why)
            *why = std::move(text);
        return false;
    };
    const uint64_t renderers = m.m_Renderers.size(), systems = m.m_Systems.size(), atlases = m.m_SystemAtlases.size();
    for (size_t i = 0; i < m.m_Renderers.size(); ++i)
        if (m.m_Renderers[i].systemId < 0 || uint64_t(m.m_Renderers[i].systemId) >= systems)
            return fail("renderer " + std::to_string(i) + " names system " + std::to_string(m.m_Renderers[i].systemId));
    for (size_t i = 0; i < m.m_Systems.size(); ++i)
    {
        const EnlightenSystemInformation& s = m.m_Systems[i];
        // The sum is formed in 64 bits: two large 32-bit values could otherwise wrap to a small
        // number and pass. A system may end exactly at the last renderer.
        if (uint64_t(s.rendererIndex) + s.rendererSize > renderers)
            return fail("system " + std::to_string(i) + " names renderers past the " + std::to_string(renderers));
        if (s.atlasIndex < 0 || uint64_t(s.atlasIndex) >= atlases)
            return fail("system " + std::to_string(i) + " names atlas " + std::to_string(s.atlasIndex));
    }
    for (size_t i = 0; i < m.m_SystemAtlases.size(); ++i)
        if (m.m_SystemAtlases[i].firstSystemId < 0 || uint64_t(m.m_SystemAtlases[i].firstSystemId) >= systems)
            return fail("atlas " + std::to_string(i) + " names system " + std::to_string(m.m_SystemAtlases[i].firstSystemId));
    for (size_t i = 0; i < m.m_TerrainChunks.size(); ++i)
    {
        const EnlightenTerrainChunksInformation& t = m.m_TerrainChunks[i];
        // The chunks take one system each, in a row from firstSystemId. With 10 systems, first 4
        // and 2 by 3 chunks end at 10 and pass; first 5 would end at 11 and fail.
        const int64_t chunks = int64_t(t.numChunksInX) * t.numChunksInY;
        if (t.firstSystemId < 0 || t.numChunksInX < 0 || t.numChunksInY < 0 || t.firstSystemId + chunks > int64_t(systems))
            return fail("terrain chunks " + std::to_string(i) + " name systems past the " + std::to_string(systems));
    }
    return true;
}

// Frees the storage as well as the contents. The index map has to go with the renderers, or
// lookups would still return positions in the emptied array.
void Lightmapping::ClearMapping(EnlightenSceneMapping& m)
{
    m.m_Renderers.clear_dealloc();
    m.m_Systems.clear_dealloc();
    m.m_Probesets.clear_dealloc();
    m.m_SceneRanges.clear_dealloc();
    m.m_SystemAtlases.clear_dealloc();
    m.m_TerrainChunks.clear_dealloc();
    m.m_RendererIndexMap.clear_dealloc();
}

int Lightmapping::FindMappedRenderer(const EnlightenSceneMapping& m, InstanceID renderer)
{
    const EnlightenRendererInformation* info = m.FindRendererInformation(renderer);
    // The information is an element of m_Renderers, so the pointer difference is its index; -1
    // means the renderer is not mapped.
    return info != nullptr ? int(info - m.m_Renderers.data()) : -1;
}

// Merging and SetSingleSceneRanges record a range only when there are systems, so a scene that
// brought none gives false here.
bool Lightmapping::MappingHasScene(const EnlightenSceneMapping& m, int sceneHandle)
{
    for (const SceneRange& r : m.m_SceneRanges)
        if (r.sceneHandle == sceneHandle)
            return true;
    return false;
}

void Lightmapping::AppendMapping(EnlightenSceneMapping& m, int sceneHandle, const EnlightenSceneMapping& other)
{
    // The offsets must be taken before anything is appended. With 3 renderers, 2 systems and 1
    // atlas present, the other mapping's system 0 becomes 2, its first renderer 3 and its atlas 0
    // becomes 1.
    const int32_t rendererOffset = int32_t(m.m_Renderers.size());
    const int32_t systemOffset = int32_t(m.m_Systems.size());
    const int32_t atlasOffset = int32_t(m.m_SystemAtlases.size());
    // Each entry is copied, adjusted and then pushed, which leaves `other` unchanged.
    for (EnlightenRendererInformation r : other.m_Renderers)
    {
        r.systemId += systemOffset;
        m.m_Renderers.push_back(r);
    }
    for (EnlightenSystemInformation s : other.m_Systems)
    {
        s.rendererIndex += uint32_t(rendererOffset);
        s.atlasIndex += atlasOffset;
        m.m_Systems.push_back(s);
    }
    for (EnlightenSystemAtlasInformation a : other.m_SystemAtlases)
    {
        a.firstSystemId += systemOffset;
        m.m_SystemAtlases.push_back(a);
    }
    for (EnlightenTerrainChunksInformation t : other.m_TerrainChunks)
    {
        t.firstSystemId += systemOffset;
        m.m_TerrainChunks.push_back(t);
    }
    // A range counts systems only. Renderers and atlases get no range of their own;
    // RemoveMappingScene works them out from the systems, which requires the block to stay
    // together.
    m.m_SceneRanges.push_back(SceneRange{Hash128(), sceneHandle, systemOffset, int32_t(other.m_Systems.size())});
    m.BuildRendererIndexMap();
}

// Cuts a scene's block out of every array that refers to systems, closes the gaps in the remaining
// indices, and returns how real-time lightmap indices have to move. An unknown scene changes
// nothing.
LightmapIndexRenumbering Lightmapping::RemoveMappingScene(EnlightenSceneMapping& m, int sceneHandle)
{
    size_t rangeIndex = 0;
    while (rangeIndex < m.m_SceneRanges.size() && m.m_SceneRanges[rangeIndex].sceneHandle != sceneHandle)
        ++rangeIndex;
    if (rangeIndex == m.m_SceneRanges.size())
        return kNoRenumbering;
    const SceneRange range = m.m_SceneRanges[rangeIndex];
    // One past the scene's last system. Ids from here on move down by range.count: with first 2
    // and count 3, system 6 becomes 3.
    const int32_t systemEnd = range.firstIndex + range.count;
    auto ownSystem = [&](int32_t id) { return id >= range.firstIndex && id < systemEnd; };

    // The scene's renderers and atlases: those its systems name (contiguous, as appended).
    uint32_t rendererFirst = uint32_t(m.m_Renderers.size()), rendererEnd = 0;
    int32_t atlasFirst = int32_t(m.m_SystemAtlases.size()), atlasEnd = -1;
    for (int32_t s = range.firstIndex; s < systemEnd; ++s)
    {
        const EnlightenSystemInformation& info = m.m_Systems[size_t(s)];
        rendererFirst = std::min(rendererFirst, info.rendererIndex);
        rendererEnd = std::max(rendererEnd, info.rendererIndex + info.rendererSize);
        atlasFirst = std::min(atlasFirst, info.atlasIndex);
        atlasEnd = std::max(atlasEnd, info.atlasIndex + 1);
    }
    // A range without systems leaves the end below the start. Both are set to 0, because the
    // unsigned subtraction below would otherwise wrap to a huge count.
    if (rendererEnd < rendererFirst)
        rendererFirst = rendererEnd = 0;
    const uint32_t rendererCount = rendererEnd - rendererFirst;
    const int32_t atlasCount = atlasEnd > atlasFirst ? atlasEnd - atlasFirst : 0;
    // Must be worked out before the atlases are erased, as the array size changes then.
    const bool atlasesWereLast = atlasFirst + atlasCount == int32_t(m.m_SystemAtlases.size());

    // The scene's own systems go first, so the loop below adjusts only those that stay. If
    // renderers 4 to 6 are removed, a system starting at renderer 9 then starts at 6.
    EraseRange(m.m_Systems, size_t(range.firstIndex), size_t(range.count));
    for (EnlightenSystemInformation& s : m.m_Systems)
    {
        if (s.rendererIndex >= rendererEnd)
            s.rendererIndex -= rendererCount;
        if (s.atlasIndex >= atlasFirst + atlasCount)
            s.atlasIndex -= atlasCount;
    }
    // The same order holds for renderers and atlases: first erase the scene's own entries, then
    // lower the system ids of those behind it.
    if (rendererCount)
        EraseRange(m.m_Renderers, rendererFirst, rendererCount);
    for (EnlightenRendererInformation& r : m.m_Renderers)
        if (r.systemId >= systemEnd)
            r.systemId -= range.count;
    if (atlasCount)
        EraseRange(m.m_SystemAtlases, size_t(atlasFirst), size_t(atlasCount));
    for (EnlightenSystemAtlasInformation& a : m.m_SystemAtlases)
        if (a.firstSystemId >= systemEnd)
            a.firstSystemId -= range.count;
    // Runs backwards because entries are erased on the way; going forwards would skip the entry
    // that moves into the freed place.
    for (size_t i = m.m_TerrainChunks.size(); i-- > 0;)
    {
        if (ownSystem(m.m_TerrainChunks[i].firstSystemId))
            EraseRange(m.m_TerrainChunks, i, 1);
        else if (m.m_TerrainChunks[i].firstSystemId >= systemEnd)
            m.m_TerrainChunks[i].firstSystemId -= range.count;
    }
    EraseRange(m.m_SceneRanges, rangeIndex, 1);
    // The ranges are in append order, so those after the erased one are exactly the blocks that
    // moved down.
    for (size_t i = rangeIndex; i < m.m_SceneRanges.size(); ++i)
        m.m_SceneRanges[i].firstIndex -= range.count;
    m.BuildRendererIndexMap();
    // Nothing lay behind the removed atlases, so no remaining index has to move and the caller can
    // skip visiting the renderers.
    if (atlasCount == 0 || atlasesWereLast)
        return kNoRenumbering;
    // Real-time lightmap indices count atlases. If atlases 1 and 2 of 5 are removed, the threshold
    // is 3 and the delta -2, so index 4 becomes 2.
    return MakeRenumbering(uint32_t(atlasFirst + atlasCount), -atlasCount);
}

// =====================================================================================
// [SECTION] Manager
// =====================================================================================
LightmapSettings::LightmapSettings(MemLabelId label) : LevelGameManager(label) {}

LightmapSettings::~LightmapSettings() = default;

void LightmapSettings::RegisterSceneCallbacks()
{
    // A second class initialisation in one process keeps one of each.
    UnregisterSceneHooks();
    GetEngineCallbacks()[kCallbackSceneLoadedBeforeActivation].RegisterTyped(&SceneLoadedHook);
    GetEngineCallbacks()[kCallbackSceneUnloaded].RegisterTyped(&SceneUnloadedHook);
}

void LightmapSettings::InitializeClass() { RegisterSceneCallbacks(); }

void LightmapSettings::CleanupClass()
{
    UnregisterSceneHooks();
}

void LightmapSettings::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // Reading fills m_Lightmaps but not the id table, so the table is built here, before a
    // renderer's index can be looked up in it.
    RebuildLightmapTextureIDs();
}

void LightmapSettings::SetDefaultValues()
{
    // The same mode that Transfer gives to data of version 3 and older.
    m_LightmapsMode = 1;
    m_RuntimeCPUUsage = 25;
    m_GISettings.Reset();
}

// Can be null in two cases: no asset is assigned, or the reference does not resolve. Callers have
// to test for it.
LightProbes* LightmapSettings::GetLightProbes() const
{
    return m_LightProbes.IsNull() ? nullptr : m_LightProbes.Get();
}

void LightmapSettings::SetLightProbes(LightProbes* probes)
{
    m_LightProbes = PPtr<LightProbes>(probes);
}

bool LightmapSettings::HasLightProbes() const
{
    LightProbes* probes = GetLightProbes();
    // Counts positions, which a single probe by index needs. HasLightProbeTetrahedra counts cells,
    // which interpolation needs, so the two can differ for the same asset.
    return probes && probes->GetPositionCount() > 0;
}

bool LightmapSettings::HasLightProbeTetrahedra() const
{
    LightProbes* probes = GetLightProbes();
    return probes && probes->GetCellCount() > 0;
}

void LightmapSettings::GetInterpolatedLightProbe(const Vector3f& position, int& cellHint, SphericalHarmonicsL2& out) const
{
    LightProbes* probes = GetLightProbes();
    if (!probes)
    {
        // Without an asset the result is zero coefficients, not unwritten memory, and the cell
        // hint is left alone.
        out.SetZero();
        return;
    }
    float weights[4];
    float outer = 0.0f;
    // The four weights and the outer value are required by the call but not used further; only
    // `out` and the updated cell hint reach the caller. The indirect output scale is passed along,
    // as it is for a single probe.
    probes->GetInterpolatedProbe(position, cellHint, weights, outer, out, m_GISettings.m_IndirectOutputScale);
}

void LightmapSettings::GetLightProbeCoefficients(int probe, SphericalHarmonicsL2& out) const
{
    if (LightProbes* probes = GetLightProbes())
        probes->GetProbeCoefficients(probe, out, m_GISettings.m_IndirectOutputScale);
    else
        out.SetZero();
}

void LightmapSettings::SetLightmaps(const dynamic_array<LightmapData>& lightmaps)
{
    m_Lightmaps = lightmaps;
    RebuildLightmapTextureIDs();
}

void LightmapSettings::RebuildLightmapTextureIDs()
{
    // The table has one entry per lightmap at the same index, so the render loop can go from a
    // baked index to texture ids without resolving references. A missing texture gets the fallback
    // id of GetTextureIDOrBlack.
    m_LightmapTextureIDs.clear_dealloc();
    m_LightmapTextureIDs.resize_initialized(m_Lightmaps.size(), TexturePair());
    for (size_t i = 0; i < m_Lightmaps.size(); ++i)
    {
        const Texture2D* lightmap = m_Lightmaps[i].m_Lightmap.IsNull() ? nullptr : m_Lightmaps[i].m_Lightmap.Get();
        const Texture2D* indirect = m_Lightmaps[i].m_IndirectLightmap.IsNull() ? nullptr : m_Lightmaps[i].m_IndirectLightmap.Get();
        m_LightmapTextureIDs[i].lightmap = GetTextureIDOrBlack(lightmap);
        m_LightmapTextureIDs[i].indirect = GetTextureIDOrBlack(indirect);
    }
}

void LightmapSettings::SetRealtimeLightmapTextures(const TextureTriple* triples, int count)
{
    // The old table is dropped first, so a null pointer or a count of zero or less simply empties
    // it.
    m_RealtimeTextureIDs.clear_dealloc();
    if (triples != nullptr && count > 0)
        m_RealtimeTextureIDs.assign(triples, triples + count);
}

bool LightmapSettings::AppendLightmaps(int sceneHandle, const dynamic_array<LightmapData>& lightmaps)
{
    const int n = int(lightmaps.size());
    // An empty list is a success but records no range, so unloading that scene later finds nothing
    // to remove.
    if (n <= 0)
        return true;
    const int64_t before = int64_t(m_Lightmaps.size());
    // Tested before anything is pushed, so a refused append leaves the array and the ranges
    // unchanged. Reaching exactly kMaxLightmaps is still allowed.
    if (before + n >= kMaxLightmaps + 1)
    {
        ErrorStringMsg("Can't append %i lightmaps, since that would exceed the %i lightmaps limit. ", n, kMaxLightmaps);
        return false;
    }
    for (const LightmapData& l : lightmaps)
        m_Lightmaps.push_back(l);
    m_LightmapSceneRanges.push_back(SceneRange{Hash128(), sceneHandle, int32_t(before), n});
    RebuildLightmapTextureIDs();
    return true;
}

// Cuts out a scene's lightmaps and returns how baked indices have to move. With blocks of 3, 2 and
// 4 lightmaps, removing the second gives threshold 5 and delta -2, so index 6 becomes 4.
LightmapIndexRenumbering LightmapSettings::RemoveLightmapsOfScene(int sceneHandle)
{
    size_t index = 0;
    while (index < m_LightmapSceneRanges.size() && m_LightmapSceneRanges[index].sceneHandle != sceneHandle)
        ++index;
    if (index == m_LightmapSceneRanges.size())
        return kNoRenumbering;
    const SceneRange range = m_LightmapSceneRanges[index];
    // Ranges come from appends and the single-scene rule, so they lie inside the array; clamp
    // anyway so a stale range cannot cut past its end.
    const size_t first = std::min(size_t(std::max(range.firstIndex, 0)), m_Lightmaps.size());
    // Limited by what remains after `first`, so first + count cannot pass the end of the array.
    const size_t count = std::min(size_t(std::max(range.count, 0)), m_Lightmaps.size() - first);
    EraseRange(m_Lightmaps, first, count);
    EraseRange(m_LightmapSceneRanges, index, 1);
    // The range is already erased here, so `index` equals the new size exactly when it was the
    // last one.
    const bool wasLast = index == m_LightmapSceneRanges.size();
    // Shifts by the clamped count, which is the number of lightmaps really erased.
    for (size_t i = index; i < m_LightmapSceneRanges.size(); ++i)
        m_LightmapSceneRanges[i].firstIndex -= int32_t(count);
    RebuildLightmapTextureIDs();
    if (wasLast || count == 0)
        return kNoRenumbering;
    return MakeRenumbering(uint32_t(first + count), -int32_t(count));
}

void LightmapSettings::SetSingleSceneRanges(int sceneHandle)
{
    // Whatever ranges were there are replaced by one that spans all systems under this handle, so
    // that an unload by the same handle finds the whole block.
    m_EnlightenSceneMapping.m_SceneRanges.clear();
    if (!m_EnlightenSceneMapping.m_Systems.empty())
        m_EnlightenSceneMapping.m_SceneRanges.push_back(
            SceneRange{Hash128(), sceneHandle, 0, int32_t(m_EnlightenSceneMapping.m_Systems.size())});
    if (!m_Lightmaps.empty())
    {
        m_LightmapSceneRanges.clear();
        m_LightmapSceneRanges.push_back(SceneRange{Hash128(), sceneHandle, 0, int32_t(m_Lightmaps.size())});
    }
}

void LightmapSettings::MergeAdditiveScene(int sceneHandle, LightmapSettings* loaded, const std::vector<Object*>& loadedObjects)
{
    // Merging an object into itself would append an array while reading from it, so that case is
    // refused along with a scene that has no settings.
    if (loaded == nullptr || loaded == this)
        return;
    if (!loaded->m_Lightmaps.empty() || !loaded->m_EnlightenSceneMapping.m_Systems.empty())
    {
        // The current mode wins, and the loaded lightmaps are appended as they are.
        if (loaded->m_LightmapsMode != m_LightmapsMode)
            WarningStringMsg("The loaded level has a different lightmaps mode than the current one. Current: %d. Loaded: %d. Will use: %d.",
                             m_LightmapsMode, loaded->m_LightmapsMode, m_LightmapsMode);
        // The sizes before the append are the places where the loaded blocks will begin, so they
        // must be read before AppendLightmaps and AppendMapping run.
        const uint32_t bakedOffset = uint32_t(m_Lightmaps.size());
        const uint32_t atlasOffset = uint32_t(m_EnlightenSceneMapping.m_SystemAtlases.size());
        // With both offsets 0 the loaded indices are already right, and the objects need not be
        // visited.
        if ((bakedOffset || atlasOffset) && s_Hooks.getRendererLightmapIndex && s_Hooks.setRendererLightmapIndex)
        {
            for (Object* o : loadedObjects)
            {
                uint32_t word = 0;
                if (o == nullptr || !s_Hooks.getRendererLightmapIndex(*o, word))
                    continue;
                // The word packs the baked index in the low 16 bits and the real-time index in the
                // high 16. With offsets 5 and 3, the word 0x00010002 becomes 0x00040007.
                uint32_t baked = word & 0xFFFF, realtime = word >> 16;
                // Only real indices move; markers such as "no lightmap" must keep their value. The
                // sum is capped so that a shifted index cannot turn into a marker.
                if (baked <= kLightmapIndexMaxReal)
                    baked = std::min(baked + bakedOffset, kLightmapIndexMaxReal);
                if (realtime < kLightmapIndexReserved)
                    realtime = std::min(realtime + atlasOffset, kLightmapIndexMaxReal);
                s_Hooks.setRendererLightmapIndex(*o, baked | (realtime << 16));
            }
        }
        // The loaded scene's terrains move behind the present lightmaps the same way.
        if (ITerrainManager* terrains = GetITerrainManager(); terrains != nullptr && (bakedOffset || atlasOffset))
        {
            std::vector<int32_t> ids;
            ids.reserve(loadedObjects.size());
            for (Object* o : loadedObjects)
                if (o != nullptr)
                    ids.push_back(o->GetInstanceID());
            terrains->OffsetTerrainLightmapIndices(ids.data(), ids.size(), int(bakedOffset), int(atlasOffset));
        }
        AppendLightmaps(sceneHandle, loaded->m_Lightmaps);
        if (!loaded->m_EnlightenSceneMapping.m_Systems.empty())
            Lightmapping::AppendMapping(m_EnlightenSceneMapping, sceneHandle, loaded->m_EnlightenSceneMapping);
    }
    // A loaded scene that has probe positions replaces the current probe asset; probes are not
    // combined. A scene without them leaves the current asset in place.
    if (loaded->HasLightProbes())
        m_LightProbes = loaded->m_LightProbes;
}

void LightmapSettings::OnSceneObjectsLoaded(int sceneHandle, const std::vector<Object*>& loadedObjects, int loadMode)
{
    LightmapSettings* current = GetLightmapSettings();
    // Without a current manager nothing is merged, and the GI hook below is not called either.
    if (current == nullptr)
        return;
    if (IsAdditiveMode(loadMode))
    {
        LightmapSettings* loaded = nullptr;
        for (Object* o : loadedObjects)
            if (o && o->IsDerivedFrom(kClassID))
            {
                // The first settings object in list order is taken, and the rest are not looked
                // at.
                loaded = static_cast<LightmapSettings*>(o);
                break;
            }
        current->MergeAdditiveScene(sceneHandle, loaded, loadedObjects);
    }
    else
        current->SetSingleSceneRanges(sceneHandle);
    // Called last, when the mapping and its ranges already include the new scene.
    if (s_Hooks.loadSceneGI)
        s_Hooks.loadSceneGI(sceneHandle);
}

namespace
{
// Carries both renumberings through the untyped context pointer of the forEachSceneRenderer hook.
struct RenumberContext
{
    LightmapIndexRenumbering baked, realtime;
};
void RenumberRenderer(Object& renderer, void* context)
{
    const RenumberContext& c = *static_cast<const RenumberContext*>(context);
    uint32_t word = 0;
    // False means that the object has no lightmap word to change. The get and set hooks are not
    // tested for null here, because OnSceneUnloading does so before it passes this function on.
    if (!s_Hooks.getRendererLightmapIndex(renderer, word))
        return;
    // Each half of the word is renumbered on its own, and one whose delta is 0 comes back
    // unchanged.
    const uint32_t baked = RenumberLightmapIndex(word & 0xFFFF, c.baked);
    const uint32_t realtime = RenumberLightmapIndex(word >> 16, c.realtime);
    s_Hooks.setRendererLightmapIndex(renderer, baked | (realtime << 16));
}
}

// Removes the scene's data first and then moves the indices of the renderers and terrains that
// remain, since the removals produce the renumberings.
void LightmapSettings::OnSceneUnloading(int sceneHandle)
{
    LightmapSettings* current = GetLightmapSettings();
    if (current == nullptr)
        return;
    LightmapIndexRenumbering realtime = kNoRenumbering;
    if (Lightmapping::MappingHasScene(current->m_EnlightenSceneMapping, sceneHandle))
    {
        realtime = Lightmapping::RemoveMappingScene(current->m_EnlightenSceneMapping, sceneHandle);
        // Runs after the cut, so the real-time GI side synchronises with the mapping that no
        // longer holds the scene.
        if (s_Hooks.resynchronizeGI)
            s_Hooks.resynchronizeGI();
    }
    const LightmapIndexRenumbering baked = current->RemoveLightmapsOfScene(sceneHandle);
    // Both deltas are 0 when the scene's blocks were last or absent, so a walk over all renderers
    // is avoided.
    if (RenumberingDelta(realtime) == 0 && RenumberingDelta(baked) == 0)
        return;
    if (s_Hooks.forEachSceneRenderer && s_Hooks.getRendererLightmapIndex && s_Hooks.setRendererLightmapIndex)
    {
        // The context lives on this stack frame, so the hook has to finish its calls before it
        // returns.
        RenumberContext context{baked, realtime};
        s_Hooks.forEachSceneRenderer(&RenumberRenderer, &context);
    }
    // Terrains get the same thresholds and deltas as the renderers, so both keep pointing at the
    // same lightmaps.
    if (ITerrainManager* terrains = GetITerrainManager())
        terrains->ShiftTerrainLightmapIndices(int(RenumberingThreshold(baked)), RenumberingDelta(baked),
                                              int(RenumberingThreshold(realtime)), RenumberingDelta(realtime));
}
