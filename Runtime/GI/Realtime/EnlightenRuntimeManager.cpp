/*
 * Keeps the real-time GI solver in step with the loaded scenes: a load fills the data store,
 * places systems and probe sets in the solver and points their outputs into shared atlases. The
 * per-frame Update turns changed materials, lights and sky into queued commands, asks for a solve
 * and shows the newest published result without waiting. The worker thread writes buffers of its
 * own, and m_PublishLock guards the probe records on their way to the main thread. Data that the
 * solver reads may go or move once its removal is queued and the queue flushed, an order that the
 * sync, resize and teardown code keeps.
 */
#include "Runtime/GI/Realtime/EnlightenRuntimeManager.h"
#include "Runtime/GI/Realtime/GIObjectLookup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <thread>
#include <utility>

#include "Runtime/Math/ColorSpace.h"

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/GI/Realtime/GIEnvironment.h"
#include "Runtime/GI/Realtime/GIMetaPass.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GI/Realtime/GIChangeHashes.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Images/ImageBlitter.h"
#include "Runtime/Graphics/LightmapSceneRecords.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererAnimationBindings.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/EngineServices/Modules/ITerrainManager.h"
#include "Runtime/EngineServices/Platform/DeviceInfo.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// The process's manager; main thread.
EnlightenRuntimeManager* s_Manager = nullptr;

// RGBM in gamma-free linear space: rgb / (m x range), m in alpha; range 5.
void EncodeRGBM(const float* rgba, uint8_t* out)
{
    // The multiplier m is rounded up to a whole 1/255 step before the colour is divided by it, so
    // the stored alpha is the divisor really used. Grey 2.5 gives m = 0.5, rounded up to 128/255;
    // the channels become 2.5 / 2.51 = 0.996 and the texel is (254, 254, 254, 128), which decodes
    // to 2.5 again.
    constexpr float kRange = 5.0f;
    // The 1e-6 floor keeps the divisor above zero for black, which ends up with zero channels and
    // an alpha of 1.
    float m = std::max(std::max(rgba[0], rgba[1]), std::max(rgba[2], 1e-6f)) / kRange;
    m = std::clamp(std::ceil(m * 255.0f) / 255.0f, 1.0f / 255.0f, 1.0f);
    // Light brighter than the range has m held at 1, so its channels saturate: (10, 2.5, 0)
    // becomes (255, 128, 0, 255).
    for (int c = 0; c < 3; ++c)
        out[c] = uint8_t(std::clamp(rgba[c] / (m * kRange), 0.0f, 1.0f) * 255.0f + 0.5f);
    out[3] = uint8_t(m * 255.0f + 0.5f);
}
}

EnlightenRuntimeManager::EnlightenRuntimeManager() = default;

// Teardown goes from the readers to the memory they read: light probes, solver, entries, atlases
// and at last the store.
EnlightenRuntimeManager::~EnlightenRuntimeManager()
{
    // The light probes hold a pointer to m_ProbeData, a member of this object, so it is taken back
    // first. If the asset was replaced since, the remembered pointer is merely compared and not
    // followed.
    if (m_ProbesWithData)
        if (LightProbes* probes = GetLightProbes(); probes == m_ProbesWithData)
            probes->SetRealtimeProbeData(nullptr);
    // Queues the removals and, with unload set, waits for them before the store drops the data.
    // The flush after it covers commands that were queued without any removal.
    RemoveAllFromSolver(true);
    if (m_UpdateManager)
        m_UpdateManager->Flush();
    m_UpdateManager.reset(); // frees what the solver still held
    m_Systems.clear();
    // Comes after the update manager is gone, because outputs that still exist hold references and
    // ReleaseTextures keeps an atlas with references.
    ReleaseTextures();
    m_Store.UnloadAll();
}

// =====================================================================================
// [SECTION] Loading
// =====================================================================================
void EnlightenRuntimeManager::LoadSceneGI(int sceneHandle)
{
    // A handle without a scene falls back to m_Folder, which amounts to a new sync with the
    // current mapping from the folder last used.
    RuntimeScene* scene = GetSceneManager().GetSceneByHandle(sceneHandle);
    LoadGIFromFolder(scene ? GetGIFolderForScene(GetScenePathForGI(*scene, GetBuildSettingsPtr())) : m_Folder);
}

// Brings store and solver to what the scene mapping and the light probes ask for. The order keeps
// data alive while it is in use: load what is missing, add and remove in the solver, and then let
// the store drop what is no longer requested. With an unchanged mapping the syncs return early,
// but materials and sky are still queued again.
void EnlightenRuntimeManager::LoadGIFromFolder(const std::string& folder)
{
    // An empty folder re-synchronises with the mapping from the folder last used.
    if (!folder.empty())
        m_Folder = folder;
    // The worker goes idle before the store changes, since systems in the solver were built from
    // references into the store's data.
    if (m_UpdateManager)
        m_UpdateManager->Flush();
    LightmapSettings* settings = GetLightmapSettings();
    // Without lightmap settings an empty mapping stands in. The load then goes on and removes the
    // loaded systems instead of leaving them behind.
    static const EnlightenSceneMapping kEmpty;
    const EnlightenSceneMapping& mapping = settings ? settings->GetEnlightenSceneMapping() : kEmpty;
    LightProbes* probes = GetLightProbes();

    // What the scene asks for, and the data of it the store does not have yet.
    SortedHashSet requestedSystems;
    for (const EnlightenSystemInformation& s : mapping.m_Systems)
        requestedSystems.Add(s.radiositySystemHash);
    SortedHashSet requestedProbeSets;
    GIProbeSetOffsets offsets;
    if (probes != nullptr)
    {
        for (const ProbeSetIndex& set : probes->GetData().m_ProbeSets)
        {
            requestedProbeSets.Add(set.m_Hash);
            // Offsets are counted in probes. If a hash is listed twice, emplace keeps the first
            // offset.
            offsets.emplace(set.m_Hash, set.m_Offset);
        }
        probes->RebuildProbeSetMap();
    }
    LoadSystemData(requestedSystems);
    LoadProbeSetData(requestedProbeSets);

    // The probes' real-time records: one per probe of the asset, zeroed when the probes change
    // (the worker is done with the old block first).
    const size_t probeCount = probes != nullptr ? size_t(probes->GetPositionCount()) : 0;
    // The size is compared in floats: 100 probes need 100 * kGIProbeRecordFloats. A change of
    // probe sets forces a new block even at an equal count, so records laid out for the old sets
    // do not show up at the new probes.
    if (m_ProbeOutput.size() != probeCount * kGIProbeRecordFloats ||
        requestedProbeSets.GetContentHash() != m_Store.GetLoadedProbeSets().GetContentHash())
        ResizeProbeOutput(probeCount, offsets);

    // If this creates the manager, it already syncs against the store once; the calls that follow
    // then bring the solver to the scene's request.
    EnsureUpdateManager();
    SyncSystems(requestedSystems, true);
    SyncProbeSets(requestedProbeSets, true, offsets);
    m_Store.CommitAdded();
    // The syncs above took the unwanted entries out of the solver and flushed it, so the worker no
    // longer reads what the store drops here.
    m_Store.UnloadSystemsNotIn(requestedSystems);
    m_Store.UnloadProbeSetsNotIn(requestedProbeSets);
    ResyncWithStore(offsets);
    // The probe lookups see the real-time records from here on (zero until a solve finished).
    AttachProbeOutput();
    // The mapping's atlases may have moved: rows follow it now.
    PublishOutputTextures(false);

    // The loaded systems get their materials and the sky at the next update, whatever the
    // hash then is.
    if (settings == nullptr || settings->GetGISettings().m_EnableRealtimeLightmaps)
    {
        QueueAllMaterialUpdates();
        // Unlike the cleared hash, this value differs from what GetEnvironmentHash returns when
        // the sky is not real time. SyncEnvironment thus sees a change in that case too and sends
        // the removal.
        m_EnvironmentHash = Hash128(~0u, ~0u, ~0u, ~0u);
    }
}

// Systems already in the store are skipped, so an unchanged scene costs one lookup per system. A
// failed load is reported but not undone; AddSystem checks the parts it needs and refuses a system
// that lacks one.
void EnlightenRuntimeManager::LoadSystemData(SortedHashSet& requested)
{
    for (const Hash128& hash : requested.GetSorted())
    {
        if (m_Store.FindSystem(hash) != nullptr)
            continue;
        // All four files are read whatever the earlier ones gave, so one message names them all.
        bool ok = m_Store.LoadInputWorkspace(m_Folder, hash);
        // The &= operator does not short-circuit, which is what lets the later loads run after a
        // failure.
        ok &= m_Store.LoadVisibility(m_Folder, hash);
        ok &= m_Store.LoadSystemCore(m_Folder, hash);
        ok &= m_Store.LoadMaterialData(m_Folder, hash);
        // The check stands left of && so that it runs even when a file has already failed.
        ok = m_Store.CheckSystemFiles(hash) && ok;
        if (!ok)
            ErrorStringMsg("Failed loading system data for hash: 0x%s", hash.ToString().c_str());
    }
}

void EnlightenRuntimeManager::LoadProbeSetData(SortedHashSet& requested)
{
    // The store reports its own failures.
    for (const Hash128& hash : requested.GetSorted())
        if (m_Store.FindProbeSet(hash) == nullptr)
            m_Store.LoadProbeSet(m_Folder, hash);
}

// Lets the code after it use m_UpdateManager without a null test. Creating the manager also sends
// what the store holds, so a call can add systems as a side effect. The nested sync comes back
// here through AddSystem, finds the manager in place and goes no deeper.
void EnlightenRuntimeManager::EnsureUpdateManager()
{
    if (!m_UpdateManager)
        RecreateUpdateManager();
}

// Gives the first probe index of each set, not a float index; AddProbeSet does the multiplication.
// Without light probes the map is empty, and AddProbeSet then leaves the sets out.
GIProbeSetOffsets EnlightenRuntimeManager::CurrentProbeSetOffsets()
{
    GIProbeSetOffsets offsets;
    if (LightProbes* probes = GetLightProbes())
        for (const ProbeSetIndex& set : probes->GetData().m_ProbeSets)
            offsets.emplace(set.m_Hash, set.m_Offset);
    return offsets;
}

// Three buffers share one size: the worker fills m_ProbeWork, m_ProbePublished passes finished
// records over under the lock, and the light probes read m_ProbeOutput. The copies between them
// are skipped when sizes differ, so they have to be resized together.
void EnlightenRuntimeManager::ResizeProbeOutput(size_t probeCount, const GIProbeSetOffsets& offsets)
{
    // The probe sets write through addresses inside the block: they leave the solver (their data
    // stay loaded) and the worker is done with them before it moves.
    const bool hadSets = !m_LoadedProbeSets.empty();
    SortedHashSet none;
    SyncProbeSets(none, false, GIProbeSetOffsets());
    if (m_UpdateManager)
        m_UpdateManager->Flush();
    // The light probes read the block being replaced: they go without real-time records until
    // the next finished update is shown.
    if (m_ProbesWithData != nullptr)
    {
        if (LightProbes* probes = GetLightProbes(); probes == m_ProbesWithData)
            probes->SetRealtimeProbeData(nullptr);
        // Cleared even if the asset is no longer the current one, so that the pointer is not
        // compared with a later asset at the same address.
        m_ProbesWithData = nullptr;
    }
    m_ProbeOutput.assign(probeCount * kGIProbeRecordFloats, 0.0f);
    m_ProbeWork.assign(m_ProbeOutput.size(), 0.0f);
    {
        std::lock_guard<std::mutex> lock(m_PublishLock);
        m_ProbePublished.assign(m_ProbeOutput.size(), 0.0f);
        // Positions of the old probes are dropped, so a solve that finishes before the next Update
        // does not gather for them.
        m_GatherAllPositions.clear();
    }
    // hadSets was taken before the sync above emptied the map. Sets that were in the solver are
    // made again with addresses inside the new block; if there were none, nothing is added here.
    if (hadSets && m_UpdateManager)
        SyncProbeSets(m_Store.GetLoadedProbeSets(), false, offsets);
}

// Matches the solver to the store's own lists instead of a scene's request. What is already in the
// solver stays untouched, so a call without a difference causes no new solve.
void EnlightenRuntimeManager::ResyncWithStore(const GIProbeSetOffsets& offsets)
{
    EnsureUpdateManager();
    SyncSystems(m_Store.GetLoadedSystems(), true);
    SyncProbeSets(m_Store.GetLoadedProbeSets(), true, offsets);
}

// Syncing against an empty request turns each loaded key into a removal. Passing false for unload
// is for a caller that adds the same data again, as RecreateUpdateManager does.
void EnlightenRuntimeManager::RemoveAllFromSolver(bool unload)
{
    SortedHashSet none;
    SyncSystems(none, unload);
    SyncProbeSets(none, unload, GIProbeSetOffsets());
}

// Works on the difference between loaded and requested keys, so unchanged systems stay in the
// solver. With {A, B} loaded and {B, C} requested, A is removed and C is added. Removals go first
// because AddSystem refuses a rectangle that overlaps a system still listed in m_Systems.
void EnlightenRuntimeManager::SyncSystems(SortedHashSet& requested, bool unload)
{
    std::vector<Hash128> additions, removals;
    DiffHashSets(m_LoadedSystemKeys, requested, additions, removals);
    if (additions.empty() && removals.empty())
        return;
    bool added = false;
    for (const Hash128& key : removals)
    {
        // A system goes by two hashes: the store and the key sets use the data hash, while the
        // solver, m_Systems and the work queues use the solver id. m_LoadedSystems translates the
        // first into the second.
        auto loaded = m_LoadedSystems.find(key);
        if (loaded != m_LoadedSystems.end())
        {
            RemoveSystem(loaded->second);
            m_LoadedSystems.erase(loaded);
        }
        m_LoadedSystemKeys.Remove(key);
    }
    for (const Hash128& key : additions)
    {
        Hash128 solverId;
        // A refused system stays out of the loaded keys, so the next sync with the same request
        // tries it again.
        if (!AddSystem(key, solverId))
            continue;
        m_LoadedSystemKeys.Add(key);
        m_LoadedSystems[key] = solverId;
        // The materials are queued and not drawn here, since drawing needs a graphics device and
        // belongs to the frame's update.
        QueueSystemMaterials(solverId);
        added = true;
    }
    // Every system solves again with the new set.
    FinishSync(removals, added, unload, [this](const Hash128& key) { m_Store.UnloadSystem(key); });
}

// Common end of both syncs, entered with the removals already queued. unloadData names the store
// call, so systems and probe sets share one order: queue the removal, flush, free the data.
void EnlightenRuntimeManager::FinishSync(const std::vector<Hash128>& removals, bool added, bool unload,
                                         const std::function<void(const Hash128&)>& unloadData)
{
    // Only a changed solver needs its objects updated again (failed additions change nothing).
    if (m_UpdateManager && (added || !removals.empty()))
        m_UpdateManager->EnqueueObjectUpdateValue(-1);
    // Additions alone return here without a flush, so the main thread waits for the worker just
    // when data is about to be freed.
    if (!unload || removals.empty())
        return;
    // The worker may still read what was removed: let it run the removals before the data goes.
    if (m_UpdateManager)
        m_UpdateManager->Flush();
    for (const Hash128& key : removals)
        unloadData(key);
}

// Checks data, id and atlas place before the solver is touched, so that a refusal up to there
// leaves nothing to undo. On false solverId may already be set, but the system is in neither
// m_Systems nor the solver under this data key.
bool EnlightenRuntimeManager::AddSystem(const Hash128& dataKey, Hash128& solverId)
{
    LightmapSettings* settings = GetLightmapSettings();
    static const EnlightenSceneMapping kEmpty;
    const EnlightenSceneMapping& mapping = settings ? settings->GetEnlightenSceneMapping() : kEmpty;
    // The system's place comes from the mapping; its data from the store.
    const EnlightenSystemInformation* info = nullptr;
    // The loop has no break, so the last match counts if a data hash is listed twice.
    for (const EnlightenSystemInformation& s : mapping.m_Systems)
        if (s.radiositySystemHash == dataKey)
            info = &s;
    RadiosityData* data = m_Store.FindSystem(dataKey);
    // Material data is not asked for: the system can be added without it, and the material
    // functions test for it themselves.
    if (info == nullptr || data == nullptr || !data->inputWorkspace || !data->visibilityData || !data->systemCore)
    {
        ErrorStringMsg("Error adding system: Data not available.");
        return false;
    }
    const EnlightenSystemInformation& s = *info;
    solverId = s.inputSystemHash;
    // m_Systems and the solver are keyed by this id, so a second data hash that maps to the same
    // id is refused.
    if (m_Systems.count(solverId))
    {
        ErrorStringMsg("Error adding system: Failed to add system to manager.");
        return false;
    }
    // The mapping was checked when read; the region must also fit the atlas it names.
    if (s.atlasIndex < 0 || size_t(s.atlasIndex) >= mapping.m_SystemAtlases.size())
    {
        ErrorStringMsg("Error adding system: Data not available.");
        return false;
    }
    const EnlightenSystemAtlasInformation& atlas = mapping.m_SystemAtlases[size_t(s.atlasIndex)];
    // The sums are made in 64 bits, so a large offset cannot wrap round and pass the test. In an
    // atlas of 128 texels a system 32 wide fits at offset 96, ending at 128; at 97 it would end at
    // 129 and is refused.
    const int64_t right = int64_t(s.atlasOffsetX) + data->systemCore->outputWidth;
    const int64_t top = int64_t(s.atlasOffsetY) + data->systemCore->outputHeight;
    if (atlas.atlasSize <= 0 || atlas.atlasSize > int32_t(GISolver::kMaxOutputSide) || s.atlasOffsetX < 0 || s.atlasOffsetY < 0 ||
        right > atlas.atlasSize || top > atlas.atlasSize)
    {
        ErrorStringMsg("GI system 0x%s does not fit its atlas of %d texels; it is not lit in real time", dataKey.ToString().c_str(),
                       atlas.atlasSize);
        return false;
    }
    // Systems solve side by side and write straight into the atlas, so two rectangles may not
    // share a texel.
    for (const auto& other : m_Systems)
    {
        const SystemEntry& o = other.second;
        if (o.atlasHash != atlas.atlasHash || !o.system)
            continue;
        // The rectangles are half open: one at x 0 with width 32 and one at x 32 touch without
        // sharing a texel, as 32 < 0 + 32 is false. They overlap when the tests hold in x and in
        // y.
        if (s.atlasOffsetX < o.offsetX + o.system->GetOutputWidth() && o.offsetX < right &&
            s.atlasOffsetY < o.offsetY + o.system->GetOutputHeight() && o.offsetY < top)
        {
            ErrorStringMsg("GI system 0x%s overlaps system 0x%s in their atlas; it is not lit in real time", dataKey.ToString().c_str(),
                           other.first.ToString().c_str());
            return false;
        }
    }
    EnsureUpdateManager();
    // The system is built from references into the store's data, which is why FinishSync flushes
    // the removal before it lets that data go.
    GISolver::UpdateSystem* created =
        m_UpdateManager->NewSystem(*data->systemCore, *data->inputWorkspace, *data->visibilityData, s.inputSystemHash.u.bytes);
    if (created == nullptr)
    {
        ErrorStringMsg("Error adding system: Failed to allocate system.");
        ErrorStringMsg("GI system 0x%s: its data files describe different points; it is not lit in real time", dataKey.ToString().c_str());
        return false;
    }
    // The entry is filled in before the outputs are made, because GetAtlasTextureRegion looks up
    // the output size here and PlaceSystemNormals the data key. Both pointers are borrowed from
    // the solver's object, so the entry has to go when the system's removal is queued.
    SystemEntry& entry = m_Systems[solverId];
    entry.system = created->solver.get();
    entry.output = static_cast<AtlasedSystem*>(created->output.get());
    entry.dataKey = dataKey;
    entry.atlasHash = atlas.atlasHash;
    entry.offsetX = s.atlasOffsetX;
    entry.offsetY = s.atlasOffsetY;
    // Its outputs point into the atlas from here on; the solver writes them in place.
    entry.output->CreateOutputTextures(&m_TextureAllocator);
    if (!m_UpdateManager->EnqueueAddSystem(created))
    {
        // Refused (and freed): the solver holds another system under this id.
        m_Systems.erase(solverId);
        ErrorStringMsg("Error adding system: Failed to add system to manager.");
        return false;
    }
    // Ties the system to the id under which SyncEnvironment sends the sky; the sky itself is sent
    // separately.
    m_UpdateManager->EnqueueSetEnvironmentParameter(solverId.u.bytes, GetEnvironmentId().u.bytes);
    return true;
}

// Follows the same steps as SyncSystems. m_ProbeWork must already have its final size, since
// AddProbeSet gives the solver an address inside it.
void EnlightenRuntimeManager::SyncProbeSets(SortedHashSet& requested, bool unload, const GIProbeSetOffsets& offsets)
{
    std::vector<Hash128> additions, removals;
    DiffHashSets(m_LoadedProbeSetKeys, requested, additions, removals);
    if (additions.empty() && removals.empty())
        return;
    bool added = false;
    for (const Hash128& key : removals)
    {
        auto loaded = m_LoadedProbeSets.find(key);
        if (loaded != m_LoadedProbeSets.end())
        {
            // The solver knows the set by the id from its core data, which is kept beside the
            // store's key for this command.
            if (m_UpdateManager)
                m_UpdateManager->EnqueueRemoveProbeSet(loaded->second.solverId.u.bytes);
            m_LoadedProbeSets.erase(loaded);
        }
        m_LoadedProbeSetKeys.Remove(key);
    }
    for (const Hash128& key : additions)
    {
        ProbeSetData* data = m_Store.FindProbeSet(key);
        if (data == nullptr || data->core == nullptr)
        {
            ErrorStringMsg("Error adding system: Data not available.");
            continue;
        }
        if (AddProbeSet(key, *data, offsets))
        {
            m_LoadedProbeSetKeys.Add(key);
            added = true;
        }
    }
    FinishSync(removals, added, unload, [this](const Hash128& key) { m_Store.UnloadProbeSet(key); });
}

// Places one probe set in the solver so that it writes its records straight into its own range of
// m_ProbeWork. The offset has to come from the same probes that m_ProbeWork was sized for. A false
// return leaves the loaded maps unchanged.
bool EnlightenRuntimeManager::AddProbeSet(const Hash128& key, const ProbeSetData& data, const GIProbeSetOffsets& offsets)
{
    // A set the scene's probes do not place has nowhere to write: left out, silently.
    auto offset = offsets.find(key);
    if (offset == offsets.end() || offset->second < 0)
        return false;
    // Its records must be the range the scene's probes give it: more would write over the
    // next set's records.
    const size_t count = data.positions != nullptr ? size_t(data.positions->Count()) : 0;
    // If no entry matches both hash and offset, the count goes unchecked here and the bounds test
    // below still applies.
    if (LightProbes* probes = GetLightProbes())
        for (const ProbeSetIndex& set : probes->GetData().m_ProbeSets)
            if (set.m_Hash == key && set.m_Offset == offset->second && int64_t(set.m_Size) != int64_t(count))
            {
                ErrorStringMsg("GI file '%s' holds %zu probes where the light probes place %d; the probe set is not lit in real time",
                               GetGIFileName(key, "pos").c_str(), count, int(set.m_Size));
                return false;
            }
    // Tests the end of the range in floats. With 100 probes in the asset, a set of 20 at offset 90
    // would need records up to 110 and is refused, while one of 10 just fits.
    if ((size_t(offset->second) + count) * kGIProbeRecordFloats > m_ProbeWork.size())
    {
        ErrorStringMsg("Error adding probe set: Failed to allocate probe set.");
        return false;
    }
    EnsureUpdateManager();
    Hash128 solverId;
    // The id is the first 16 bytes of the core's header, copied as bytes so that no alignment is
    // assumed.
    std::memcpy(solverId.u.bytes, data.core->header, 16);
    // A set without positions is passed as a null pointer with a count of 0.
    GISolver::UpdateProbeSet* created = m_UpdateManager->NewProbeSet(
        solverId.u.bytes, count > 0 ? data.positions->positions.data() : nullptr, uint32_t(count),
        m_ProbeWork.data() + size_t(offset->second) * kGIProbeRecordFloats);
    if (created == nullptr)
    {
        ErrorStringMsg("Error adding probe set: Failed to allocate probe set.");
        return false;
    }
    if (!m_UpdateManager->EnqueueAddProbeSet(created))
    {
        ErrorStringMsg("Error adding probe set: Failed to add probe set to manager.");
        return false;
    }
    m_UpdateManager->EnqueueSetEnvironmentParameter(solverId.u.bytes, GetEnvironmentId().u.bytes);
    // Recorded after the solver accepted the set, so the map lists sets that need a removal
    // command later.
    LoadedProbeSet& set = m_LoadedProbeSets[key];
    set.offset = offset->second;
    set.count = int32_t(count);
    set.solverId = solverId;
    return true;
}

// An atlas may go once its reference count is zero; dropping it earlier would leave outputs
// writing into freed pixels. The iterator advances by ++ in one branch and through erase in the
// other, so no record is skipped.
void EnlightenRuntimeManager::ReleaseUnusedAtlases()
{
    // Atlases no output points into any more.
    for (auto it = m_Atlases.begin(); it != m_Atlases.end();)
    {
        if (it->second.references.load(std::memory_order_acquire) > 0)
            ++it;
        else
        {
            ReleaseAtlasTextures(it->second);
            it = m_Atlases.erase(it);
        }
    }
}

// Gives the step in bytes from one atlas row to the next, needed to write a system's rectangle in
// place. It follows from the atlas width and not from the system's own, so a system 32 wide in an
// atlas of 128 steps by 128 texels. Zero means that there is no usable atlas.
int32_t EnlightenRuntimeManager::GetAtlasRowBytes(const Hash128& system)
{
    const LightmapSettings* settings = GetLightmapSettings();
    if (settings == nullptr)
        return 0;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    const EnlightenSystemAtlasInformation* atlas = mapping.FindSystemAtlas(system);
    if (atlas == nullptr || atlas->atlasSize <= 0 || atlas->atlasSize > int32_t(GISolver::kMaxOutputSide))
        return 0;
    return atlas->atlasSize * GISolver::kOutputFormatTexelBytes;
}

// Gives one output of a system the address of its first texel in the atlas, and makes the atlas on
// first use. A result other than null has added one reference to the record returned through the
// last parameter; with null the count is unchanged and the record is null.
void* EnlightenRuntimeManager::GetAtlasTextureRegion(const Hash128& system, int kind, GIAtlasRecord*& record)
{
    record = nullptr;
    const LightmapSettings* settings = GetLightmapSettings();
    if (settings == nullptr)
        return nullptr;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    const EnlightenSystemInformation* info = mapping.FindSystem(system);
    const EnlightenSystemAtlasInformation* atlas = mapping.GetSystemAtlas(info);
    if (info == nullptr || atlas == nullptr || atlas->atlasSize <= 0 || atlas->atlasSize > int32_t(GISolver::kMaxOutputSide))
        return nullptr;
    // The region must hold the system's whole output.
    auto entry = m_Systems.find(system);
    // A system that is not in m_Systems counts as 0 x 0, so just its offsets are tested. AddSystem
    // enters the system beforehand to get the full test.
    const int width = entry != m_Systems.end() && entry->second.system ? entry->second.system->GetOutputWidth() : 0;
    const int height = entry != m_Systems.end() && entry->second.system ? entry->second.system->GetOutputHeight() : 0;
    if (info->atlasOffsetX < 0 || info->atlasOffsetY < 0 || int64_t(info->atlasOffsetX) + width > atlas->atlasSize ||
        int64_t(info->atlasOffsetY) + height > atlas->atlasSize)
        return nullptr;
    auto found = m_Atlases.find(atlas->atlasHash);
    if (found == m_Atlases.end())
    {
        // try_emplace builds the record inside the map, since its atomic members can be neither
        // copied nor moved.
        found = m_Atlases.try_emplace(atlas->atlasHash).first;
        GIAtlasRecord& created = found->second;
        created.Allocate(atlas->atlasSize);
        created.index = info->atlasIndex;
    }
    else if (found->second.size != atlas->atlasSize && found->second.references.load(std::memory_order_acquire) == 0)
    {
        // Unused since the last load and not freed yet (that waits for the frame's update): made
        // again at the new size.
        ReleaseAtlasTextures(found->second);
        found->second.Allocate(atlas->atlasSize);
        found->second.index = info->atlasIndex;
    }
    else if (found->second.size != atlas->atlasSize)
    {
        // Its pixels are written into as they are; a new size has to wait until none is.
        ErrorStringMsg("GI atlas 0x%s changed size from %d to %d while in use; system 0x%s is not lit in real time",
                       atlas->atlasHash.ToString().c_str(), found->second.size, atlas->atlasSize, system.ToString().c_str());
        return nullptr;
    }
    GIAtlasRecord& atlasRecord = found->second;
    // Counted before the textures are made. From here on ReleaseUnusedAtlases leaves the record
    // alone, and a request for another size is refused instead of reallocating the pixels.
    atlasRecord.references.fetch_add(1, std::memory_order_acq_rel);
    record = &atlasRecord;
    const int t = GIAtlasRecord::TextureOfKind(kind);
    atlasRecord.dirty[t].store(1, std::memory_order_relaxed);
    // Outputs are made on the main thread (a system joining the solver): the atlas's textures
    // for the kind are made with them, so the lighting manager's rows name them from the load on.
    if (CanMakeAtlasTextures())
    {
        // The lookup by id also notices a texture that was destroyed elsewhere and makes it again.
        // After a failed creation the id is 0, so the next output for this texture tries once
        // more.
        if (Object::FindLiveObjectLocked(atlasRecord.textures[t]) == nullptr)
        {
            Texture2D* texture = CreateGITexture(atlasRecord.size, atlasRecord.size, 3, "Zavel GI SystemTex RGBM");
            atlasRecord.textures[t] = texture != nullptr ? texture->GetInstanceID() : 0;
            atlasRecord.shownChanged[t] = texture != nullptr; // a new texture shows what the atlas shows
        }
        // This picture comes from the system's data files and not from a solve, so it is placed
        // when the output is made.
        if (kind == GISolver::kOutputDirectionality)
            PlaceSystemNormals(atlasRecord, system);
    }
    // Four values per texel, row after row: offset (32, 2) in an atlas 128 wide is texel 2 * 128 +
    // 32 = 288 and therefore element 1152. The solver goes on writing through this address, so the
    // pixels must not be reallocated while a reference is held.
    return &atlasRecord.pixels[t][(size_t(info->atlasOffsetY) * size_t(atlasRecord.size) + size_t(info->atlasOffsetX)) * 4];
}

// Queues the removal and forgets the system on the main thread at once, while the worker may use
// the solver object until the command has run.
void EnlightenRuntimeManager::RemoveSystem(const Hash128& solverId)
{
    // Commands queued before still name the system: they run before its removal.
    if (m_UpdateManager)
        m_UpdateManager->EnqueueRemoveSystem(solverId.u.bytes);
    // Pending work is dropped with the system; IssueAlbedoUpdate would otherwise not find it and
    // an error would be logged for a system removed on purpose.
    m_AlbedoQueue.erase(std::remove(m_AlbedoQueue.begin(), m_AlbedoQueue.end(), solverId), m_AlbedoQueue.end());
    m_MaterialQueue.erase(std::remove(m_MaterialQueue.begin(), m_MaterialQueue.end(), solverId), m_MaterialQueue.end());
    m_Systems.erase(solverId);
}

// =====================================================================================
// [SECTION] Materials
// =====================================================================================
bool EnlightenRuntimeManager::SetRendererEmissiveColor(InstanceID renderer, const ColorRGBAf& color)
{
    // A false return means that the renderer has no system in the solver or that its material
    // could not be changed; no update is queued then.
    LightmapSettings* settings = GetLightmapSettings();
    if (!settings)
        return false;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    const int index = Lightmapping::FindMappedRenderer(mapping, renderer);
    if (index < 0)
        return false;
    const int32_t systemId = mapping.m_Renderers[size_t(index)].systemId;
    if (systemId < 0 || size_t(systemId) >= mapping.m_Systems.size())
        return false;
    const Hash128& solverId = mapping.m_Systems[size_t(systemId)].inputSystemHash;
    auto it = m_Systems.find(solverId);
    if (it == m_Systems.end())
        return false;
    SystemEntry& entry = it->second;
    RadiosityData* data = m_Store.FindSystem(entry.dataKey);
    // Material data that names its materials: the renderer's material (its instance hash and
    // its system's hash) turns dynamic in the kit and the system's albedo update carries it.
    if (data != nullptr && data->materialData != nullptr && data->materialData->MaterialGuids() != nullptr)
    {
        // The 32 bytes are the renderer's instance hash followed by the solver id, in that order.
        uint8_t identity[GISolver::kMaterialGuidSize];
        std::memcpy(identity, mapping.m_Renderers[size_t(index)].instanceHash.u.bytes, 16);
        std::memcpy(identity + 16, solverId.u.bytes, 16);
        // A failure ends here. The rectangle method below is for systems whose data carries no
        // material ids, not a second try.
        if (!SetDynamicEmissiveColor(identity, *data, color))
            return false;
        QueueAlbedoUpdate(solverId);
        // The counter is part of the debug picture key, so pictures of the material images count
        // as out of date after the change.
        ++m_MaterialUpdateCount;
        return true;
    }
    // Otherwise the renderer's colour (linear) replaces what the meta pass found over its own
    // rectangle of the system, and stays until set again.
    entry.dynamicEmission[renderer] = Vector3f(GammaToLinearSpace(color.r), GammaToLinearSpace(color.g), GammaToLinearSpace(color.b));
    // Applied at once over the emission last read from the material buffers. IssueAlbedoUpdate
    // applies it again after a redraw, so the colour outlasts material changes.
    ApplyEmission(solverId, entry);
    ++m_MaterialUpdateCount;
    return true;
}

// Makes one material's emission dynamic, sets its colour and builds the emissive buffer anew from
// the stored emissive image. This touches the main thread's buffers; the solver sees the result
// when IssueAlbedoUpdate sends a copy.
bool EnlightenRuntimeManager::SetDynamicEmissiveColor(const uint8_t identity[32], RadiosityData& data, const ColorRGBAf& color)
{
    GISolver::DynamicMaterialWorkspace* workspace = data.GetDynamicMaterialWorkspace();
    uint8_t* emissiveTexture = data.GetEmissiveTextureData();
    GISolver::EmissiveBuffer* emissive = data.GetEmissiveBuffer();
    if (workspace == nullptr || emissiveTexture == nullptr || emissive == nullptr || data.materialData == nullptr)
        return false;
    // Alpha is passed on as it is, since the gamma conversion applies to the three colour
    // channels.
    const float linear[4] = {GammaToLinearSpace(color.r), GammaToLinearSpace(color.g), GammaToLinearSpace(color.b), color.a};
    uint8_t anything[16];
    std::memset(anything, 0xFF, sizeof(anything));
    void* scratch = GISolver::Allocate(GISolver::CalcMaterialGuidsLookupWorkspaceSize(*data.materialData));
    // The chain stops at the first failure, and the colour is set after the material has become
    // dynamic. The scratch memory serves these two calls and is freed before either return below.
    const bool dynamic =
        scratch != nullptr &&
        GISolver::InitialiseMaterialEmissiveAsDynamic(workspace, *data.materialData, identity, anything, anything, scratch) &&
        GISolver::SetMaterialEmissiveColour(workspace, *data.materialData, identity, anything, anything, linear, scratch);
    GISolver::Free(scratch);
    int w = 0, h = 0;
    if (!dynamic || !data.GetAlbedoTextureSize(w, h))
        return false;
    // Rows are packed without padding at four bytes a texel, so a width of 64 gives rows of 256
    // bytes.
    const GISolver::TextureImage image{emissiveTexture, w, h, 4 * w};
    return GISolver::InitialiseEmissiveBufferFromTexture(workspace, *data.materialData, image, 1, emissive, kGIEmissiveMaximum);
}

// Builds the system's emission from scratch and sends it to the solver. Starting over from the
// rendered values, instead of changing the last result, keeps a former colour from lingering.
void EnlightenRuntimeManager::ApplyEmission(const Hash128& solverId, SystemEntry& entry)
{
    const GISolver::System& system = *entry.system;
    const size_t points = system.GetPointCount();
    // Rendered values of another size, or none at all yet, are replaced by zeros, so the indexing
    // below stays within three floats per point.
    entry.emission = entry.renderedEmission.size() == points * 3 ? entry.renderedEmission : std::vector<float>(points * 3, 0.0f);
    const LightmapSettings* settings = GetLightmapSettings();
    if (settings != nullptr && !entry.dynamicEmission.empty())
    {
        const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
        const int systemIndex = mapping.FindSystemIndex(solverId);
        const EnlightenRendererInformation* renderers = systemIndex >= 0 ? mapping.GetRenderersInSystem(systemIndex) : nullptr;
        const int rendererCount = renderers ? mapping.GetRendererCountInSystem(systemIndex) : 0;
        const int w = system.GetOutputWidth(), h = system.GetOutputHeight();
        const std::vector<int32_t>& texelPoints = system.GetTexelPoints();
        for (int r = 0; r < rendererCount; ++r)
        {
            auto dynamic = entry.dynamicEmission.find(renderers[r].renderer.GetInstanceID());
            if (dynamic == entry.dynamicEmission.end())
                continue;
            // The renderer's rectangle in the system: its lightmap (0..1) scaled and offset.
            const Vector4f& st = renderers[r].dynamicLightmapSTInSystem;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    // Texel centres are tested and not corners. With a width of 4 they lie at
                    // 0.125, 0.375, 0.625 and 0.875, so a rectangle of scale 0.5 at offset 0.5
                    // takes the last two texels.
                    const float u = (float(x) + 0.5f) / float(w), v = (float(y) + 0.5f) / float(h);
                    const size_t t = size_t(y) * size_t(w) + size_t(x);
                    // texelPoints names the solver point behind an output texel, with a negative
                    // value where there is none. Such texels are skipped, and so is an index past
                    // the points of the system.
                    if (u < st.z || u > st.z + st.x || v < st.w || v > st.w + st.y || t >= texelPoints.size() || texelPoints[t] < 0 ||
                        size_t(texelPoints[t]) >= points)
                        continue;
                    // If the rectangles of two coloured renderers reach the same point, the one
                    // later in the mapping keeps it.
                    float* e = &entry.emission[size_t(texelPoints[t]) * 3];
                    e[0] = dynamic->second.x, e[1] = dynamic->second.y, e[2] = dynamic->second.z;
                }
        }
    }
    // The solver's thread may be reading the system: the change goes through its queue.
    GISolver::System* target = entry.system;
    // The command carries its own copy of the values, as the entry may change or be erased before
    // the worker gets to it. The bare system pointer holds because a removal would be queued later
    // and so run after this command.
    if (m_UpdateManager)
        m_UpdateManager->EnqueueCommand([target, emission = entry.emission] { target->SetEmission(emission); });
    else
        target->SetEmission(entry.emission);
}

// True says that the renderer is in the mapping, even when its system index is out of range and
// nothing was queued.
bool EnlightenRuntimeManager::QueueRendererMaterialUpdate(InstanceID renderer)
{
    LightmapSettings* settings = GetLightmapSettings();
    if (!settings)
        return false;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    const int index = Lightmapping::FindMappedRenderer(mapping, renderer);
    if (index < 0)
        return false;
    const int32_t systemId = mapping.m_Renderers[size_t(index)].systemId;
    if (systemId >= 0 && size_t(systemId) < mapping.m_Systems.size())
        QueueSystemMaterials(mapping.m_Systems[size_t(systemId)].inputSystemHash);
    return true;
}

void EnlightenRuntimeManager::QueueAllMaterialUpdates()
{
    // Queued by solver id, the key of m_Systems, so just systems that were really added are drawn.
    for (const auto& entry : m_Systems)
        QueueSystemMaterials(entry.first);
}

// The search keeps the queue free of duplicates, so a system whose materials change several times
// in a frame is drawn once.
void EnlightenRuntimeManager::QueueSystemMaterials(const Hash128& solverId)
{
    if (std::find(m_MaterialQueue.begin(), m_MaterialQueue.end(), solverId) == m_MaterialQueue.end())
        m_MaterialQueue.push_back(solverId);
}

// Free of duplicates like the material queue: several colour changes in one frame lead to a single
// copy of the buffers.
void EnlightenRuntimeManager::QueueAlbedoUpdate(const Hash128& solverId)
{
    if (std::find(m_AlbedoQueue.begin(), m_AlbedoQueue.end(), solverId) == m_AlbedoQueue.end())
        m_AlbedoQueue.push_back(solverId);
}

void EnlightenRuntimeManager::ProcessMaterialQueue()
{
    std::vector<Hash128> queue;
    // The queue is swapped out first, so a request made while systems are being drawn lands in the
    // fresh queue and does not disturb the loop. Without a device the requests taken out here are
    // dropped.
    queue.swap(m_MaterialQueue);
    // Without a device nothing can be drawn: the systems keep the albedo of their data files.
    if (IsGfxDevice())
        for (const Hash128& id : queue)
            ReinitialiseSystemMaterials(id); // a failure drops the system from the queue
}

// Redraws the system's materials into the main thread's buffers and then queues the albedo update
// that sends them. A failed redraw queues nothing, so the solver keeps what it had.
bool EnlightenRuntimeManager::ReinitialiseSystemMaterials(const Hash128& solverId)
{
    const LightmapSettings* settings = GetLightmapSettings();
    const bool emission = settings == nullptr || settings->GetGISettings().m_EnableRealtimeLightmaps;
    if (!InitialiseSystemMaterialBuffers(solverId, emission, 0))
        return false;
    QueueAlbedoUpdate(solverId);
    return true;
}

void EnlightenRuntimeManager::ProcessAlbedoQueue()
{
    std::vector<Hash128> queue;
    queue.swap(m_AlbedoQueue);
    // A failed update is logged and dropped instead of being tried again each frame; the next
    // material change queues the system anew.
    for (const Hash128& id : queue)
    {
        if (!IssueAlbedoUpdate(id))
        {
            ErrorString("Failed to issue albedo update.");
            continue;
        }
        ++m_MaterialUpdateCount;
    }
}

// Lists what the meta pass draws for one system, in the mapping's renderer order, with the
// rectangle each object is drawn into. An unknown system gives an empty list.
std::vector<GIMetaObject> CollectSystemMetaObjects(const EnlightenSceneMapping& mapping, const Hash128& solverId)
{
    const int systemIndex = mapping.FindSystemIndex(solverId);
    const EnlightenRendererInformation* renderers = systemIndex >= 0 ? mapping.GetRenderersInSystem(systemIndex) : nullptr;
    if (renderers == nullptr)
        return {};
    const EnlightenSystemInformation* system = mapping.FindSystem(solverId);
    std::vector<GIMetaObject> objects(size_t(mapping.GetRendererCountInSystem(systemIndex)));
    ITerrainManager* terrains = GetITerrainManager();
    for (size_t i = 0; i < objects.size(); ++i)
    {
        objects[i].instanceID = renderers[i].renderer.GetInstanceID();
        objects[i].lightmapST = renderers[i].dynamicLightmapSTInSystem;
        // A terrain chunk: the chunk's rectangle of the terrain's texture, and the system's
        // rectangle composed with the terrain's own real-time lightmap scale and offset.
        Vector4f chunk;
        float terrainST[4];
        Object* target = terrains != nullptr ? Object::FindLiveObjectLocked(objects[i].instanceID) : nullptr;
        // The tests run from left to right and both lookups must succeed; otherwise the object
        // keeps the plain rectangle set above.
        if (target != nullptr && system != nullptr &&
            terrains->TerrainLightmapScaleOffset(target, 1, terrainST) &&
            mapping.GetTerrainChunkUVST(chunk, objects[i].instanceID, system->inputSystemHash))
        {
            objects[i].mainTextureScale[0] = chunk.x, objects[i].mainTextureScale[1] = chunk.y;
            objects[i].mainTextureOffset[0] = chunk.z, objects[i].mainTextureOffset[1] = chunk.w;
            const Vector4f s = objects[i].lightmapST;
            // The terrain's transform is applied first and the system's after it. With a system
            // scale of 0.5 and offset 0.25, and a terrain scale of 2 and offset 0.1, the result is
            // scale 0.5 * 2 = 1 and offset 0.25 + 0.5 * 0.1 = 0.3.
            objects[i].lightmapST = Vector4f(s.x * terrainST[0], s.y * terrainST[1], s.z + s.x * terrainST[2],
                                             s.w + s.y * terrainST[3]);
        }
    }
    return objects;
}

// Draws albedo and emission of the system's renderers and turns both images into the kit's
// buffers. The buffers are built after both draws, so a failed draw leaves them as they were,
// although a new albedo image may already be stored. Sending the buffers to the solver is left to
// IssueAlbedoUpdate.
bool EnlightenRuntimeManager::InitialiseSystemMaterialBuffers(const Hash128& solverId, bool emissionOn, int emissionMode)
{
    const LightmapSettings* settings = GetLightmapSettings();
    auto it = m_Systems.find(solverId);
    if (!settings || it == m_Systems.end())
        return false;
    RadiosityData* data = m_Store.FindSystem(it->second.dataKey);
    if (data == nullptr)
        return false;
    uint8_t* albedoTexture = data->GetAlbedoTextureData();
    uint8_t* emissiveTexture = data->GetEmissiveTextureData();
    GISolver::AlbedoBuffer* albedoBuffer = data->GetAlbedoBuffer();
    GISolver::EmissiveBuffer* emissiveBuffer = data->GetEmissiveBuffer();
    GISolver::DynamicMaterialWorkspace* workspace = data->GetDynamicMaterialWorkspace();
    int w = 0, h = 0;
    if (!albedoTexture || !emissiveTexture || !albedoBuffer || !emissiveBuffer || !workspace || !data->materialData ||
        !data->GetAlbedoTextureSize(w, h))
        return false;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    const int systemIndex = mapping.FindSystemIndex(solverId);
    const EnlightenRendererInformation* renderers = systemIndex >= 0 ? mapping.GetRenderersInSystem(systemIndex) : nullptr;
    // Stops before an empty picture could replace the stored albedo.
    if (!renderers)
        return false;
    std::vector<GIMetaObject> objects = CollectSystemMetaObjects(mapping, solverId);
    // The meta pass draws at twice the image size and halves into it; the texel id map keeps
    // its dilation inside each chart when it is of the drawn size.
    const size_t bytes = size_t(w) * size_t(h) * 4;
    const TexelIdMap* ids = data->texelIdMap;
    // For an image of 64 x 64 the map has to be 128 x 128. Another size is not an error: null is
    // passed and the pass draws without the map.
    const uint32_t* texelIds = ids != nullptr && ids->data != nullptr && ids->width == 2 * w && ids->height == 2 * h ? ids->data : nullptr;
    // The frame's scratch image: temporary memory, freed on every way out.
    dynamic_array<uint8_t> image(bytes, uint8_t(0), kMemTempAlloc);
    if (!RenderGIAlbedo(2 * w, 2 * h, objects.data(), objects.size(), image.data(), 1, 1, kGIMetaAlbedo, true, texelIds))
        return false;
    // Copied after the draw succeeded, so a failed one leaves the stored image whole.
    std::memcpy(albedoTexture, image.data(), bytes);
    if (emissionOn)
    {
        // The scratch image still holds the albedo, which would otherwise remain wherever no
        // emissive object is drawn.
        std::fill(image.begin(), image.end(), uint8_t(0));
        // Mode 0 draws real-time emission alone; another mode adds the baked emission.
        const int flags = emissionMode != 0 ? kGIMetaRealtimeEmission | kGIMetaBakedEmission : kGIMetaRealtimeEmission;
        if (!RenderGIEmission(2 * w, 2 * h, objects.data(), objects.size(), image.data(), 1, 1, flags, true, texelIds))
            return false;
        std::memcpy(emissiveTexture, image.data(), bytes);
    }
    else
        std::memset(emissiveTexture, 0, bytes);
    // Both conversions share the workspace and material data of the system, and a failure of
    // either makes the whole call fail, so no albedo update is queued for a half-built pair.
    if (!GISolver::InitialiseAlbedoBufferFromTexture(workspace, *data->materialData, GISolver::TextureImage{albedoTexture, w, h, 4 * w}, 1,
                                                     albedoBuffer))
        return false;
    return GISolver::InitialiseEmissiveBufferFromTexture(workspace, *data->materialData, GISolver::TextureImage{emissiveTexture, w, h, 4 * w},
                                                         1, emissiveBuffer, kGIEmissiveMaximum);
}

// Brings both kit buffers up to date on the main thread and queues a private copy for the solver.
// It fails without side effects on the solver if the system, its data or the memory for the copy
// is missing.
bool EnlightenRuntimeManager::IssueAlbedoUpdate(const Hash128& solverId)
{
    auto it = m_Systems.find(solverId);
    RadiosityData* data = it != m_Systems.end() ? m_Store.FindSystem(it->second.dataKey) : nullptr;
    if (data == nullptr || !m_UpdateManager)
        return false;
    GISolver::AlbedoBuffer* albedo = data->GetAlbedoBuffer();
    GISolver::EmissiveBuffer* emissive = data->GetEmissiveBuffer();
    GISolver::DynamicMaterialWorkspace* workspace = data->GetDynamicMaterialWorkspace();
    if (!albedo || !emissive || !workspace || !data->materialData || !data->inputWorkspace)
        return false;
    GISolver::UpdateAlbedoBuffer(workspace, *data->materialData, albedo);
    GISolver::UpdateEmissiveBuffer(workspace, *data->materialData, emissive);
    SystemEntry& entry = it->second;
    GISolver::SystemAlbedoData albedoData;
    albedoData.albedo = albedo;
    albedoData.emissive = emissive;
    GISolver::System* target = entry.system;
    // The solver's thread reads a copy of both buffers: the frame goes on without waiting for
    // it, and the next material change may write the buffers before the command runs.
    const size_t albedoBytes = GISolver::CalcAlbedoBufferSize(*data->inputWorkspace);
    const size_t emissiveBytes = GISolver::CalcEmissiveBufferSize(*data->inputWorkspace);
    // One block holds both buffers, the albedo first. The command captures the shared pointer, so
    // the block lives at least until the command has run.
    std::shared_ptr<uint8_t> copy(static_cast<uint8_t*>(GISolver::Allocate(albedoBytes + emissiveBytes)), &GISolver::Free);
    if (copy == nullptr)
        return false;
    std::memcpy(copy.get(), albedo, albedoBytes);
    std::memcpy(copy.get() + albedoBytes, emissive, emissiveBytes); // albedoBytes keeps 16-byte alignment
    // The second struct is redirected to the copied block, while albedoData goes on pointing at
    // the originals for the read-back below.
    GISolver::SystemAlbedoData copied = albedoData;
    copied.albedo = reinterpret_cast<const GISolver::AlbedoBuffer*>(copy.get());
    copied.emissive = reinterpret_cast<const GISolver::EmissiveBuffer*>(copy.get() + albedoBytes);
    m_UpdateManager->EnqueueCommand([target, copied, copy] { target->SetAlbedoData(copied); });
    // Renderers coloured over their rectangle go on top of the buffers' emission, in queue order.
    std::vector<float> unused(size_t(target->GetPointCount()) * 3, 0.0f), albedoValues;
    // The emission is read back just for systems with coloured renderers. ApplyEmission queues its
    // values behind the command above; in the other order the buffers' emission would replace the
    // colours again.
    if (!entry.dynamicEmission.empty() &&
        GISolver::ReadMaterialBuffers(albedoData, target->GetPointCount(), unused, albedoValues, entry.renderedEmission))
        ApplyEmission(solverId, entry);
    return true;
}

// =====================================================================================
// [SECTION] Update
// =====================================================================================
void EnlightenRuntimeManager::SyncWorkerProperties(bool force)
{
    // Without lightmap settings the three values stay at 1.
    float b = 1.0f, o = 1.0f, t = 1.0f;
    if (const LightmapSettings* settings = GetLightmapSettings())
    {
        b = settings->GetGISettings().m_BounceScale;
        o = settings->GetGISettings().m_IndirectOutputScale;
        t = settings->GetGISettings().m_TemporalCoherenceThreshold;
    }
    // The call compares the settings with m_WorkerProperties and stores them there. If it reports
    // no change, nothing is queued and running solves are not disturbed.
    if (SyncGIWorkerProperties(m_WorkerProperties, b, o, t, force))
    {
        if (m_UpdateManager)
        {
            m_UpdateManager->EnqueueUpdateLimit(m_WorkerProperties.updateLimit);
            // The same value that FinishSync sends after a change: new scales or a new threshold
            // affect systems that had already settled.
            m_UpdateManager->EnqueueObjectUpdateValue(-1);
        }
        m_WorkerPropertiesSent = true;
    }
}

void EnlightenRuntimeManager::SyncWorkerCount()
{
    // At least one processor is assumed, whatever the platform reports.
    const int workers = ComputeWorkerThreadCount(std::max(GetProcessorCount(), 1));
    // The count depends on the CPU usage setting, so a changed setting takes effect at the next
    // frame. An equal count returns early, because a rebuild has to send the systems, lights and
    // sky again.
    if (workers == m_WorkerCount && m_UpdateManager)
        return;
    RecreateUpdateManager();
}

void EnlightenRuntimeManager::RecreateUpdateManager()
{
    // A new update manager for the worker count; what the old one held (systems and probe sets,
    // their data kept loaded, lights, sky, settings) is sent again.
    RemoveAllFromSolver(false);
    // The flush runs the removals queued just above while the thread still exists; after that the
    // thread can stop without work left over.
    if (m_UpdateManager)
    {
        m_UpdateManager->Flush();
        m_UpdateManager->StopWorkerThread();
    }
    m_WorkerCount = ComputeWorkerThreadCount(std::max(GetProcessorCount(), 1));
    // reset receives the finished new manager before it deletes the old one, so both exist for a
    // moment.
    m_UpdateManager.reset(HLRTManager::Create(m_WorkerCount, this, &m_TextureAllocator));
    // With the bookkeeping emptied, SyncLights takes the scene's lights as new and sends them to
    // the new solver.
    m_LightSet.Clear();
    m_LightRecords.clear();
    // A new solver has no sky until it is sent again.
    m_EnvironmentHash = Hash128();
    m_WorkerPropertiesSent = false;
    // Forced, because values equal to those of the old solver would otherwise count as unchanged
    // and not be sent.
    SyncWorkerProperties(true);
    m_WorkerPropertiesSent = true;
    // Comes last, since adding systems needs the new manager. The data was kept in the store, so
    // nothing is read from disk here.
    ResyncWithStore(CurrentProbeSetOffsets());
}

const float* EnlightenRuntimeManager::GetLightFalloffTable()
{
    // Filled on first use and then shared by the commands to the solver and the main thread's
    // light records, so both describe the same falloff.
    if (!m_LightFalloffMade)
    {
        FillLightFalloffTable(m_LightFalloff);
        m_LightFalloffMade = true;
    }
    return m_LightFalloff;
}

int EnlightenRuntimeManager::ComputeWorkerThreadCount(int processors)
{
    // Without settings the value 25 takes the place of the CPU usage setting.
    const LightmapSettings* settings = GetLightmapSettings();
    return ComputeGIWorkerThreadCount(processors, settings ? float(settings->GetRuntimeCPUUsage()) : 25.0f);
}

void EnlightenRuntimeManager::SyncLights()
{
    const LightmapSettings* settings = GetLightmapSettings();
    const int mask = settings == nullptr || settings->GetGISettings().m_EnableRealtimeLightmaps ? 4 : 0;
    std::vector<GILightEntry> current;
    // A light is known by a hash of its data and bounce intensity together with its instance id. A
    // light whose data changes gets another hash and so shows up as one entry removed and one
    // added, which is why there is no separate command for changes.
    for (Light* light : CollectGILights(mask))
        current.push_back(GILightEntry{ComputeLightHash(light->GetLightData(), light->GetBounceIntensity()), light->GetInstanceID()});
    std::vector<GILightEntry> removed, added;
    if (!m_LightSet.Sync(std::move(current), removed, added))
        return;
    for (const GILightEntry& e : removed)
    {
        // Removals are queued before additions, so a changed light's old version leaves the solver
        // before the new one joins.
        m_UpdateManager->EnqueueRemoveLight(e.hash.u.bytes);
        m_LightRecords.erase(std::remove_if(m_LightRecords.begin(), m_LightRecords.end(),
                                            [&](const GILightRecord& r) { return r.id == e.hash; }),
                             m_LightRecords.end());
    }
    for (const GILightEntry& e : added)
    {
        Light* light = FindLoadedLight(e.instanceID);
        // A light that is gone or not accepted gets no record, so m_LightRecords describes lights
        // that were really sent.
        if (light == nullptr || !EnqueueLightUpdate(e.hash, *light, m_UpdateManager.get(), GetLightFalloffTable()))
            continue;
        // The main thread's copy of what was sent: the solve's change hash and GetSolverLights.
        const Transform* transform = light->GetGameObjectPtr() ? light->GetGameObject().GetTransformPtr() : nullptr;
        GILightRecord record;
        // A light without a game object or transform is recorded with the identity rotation.
        if (MakeGILightRecord(e.hash, light->GetLightData(), transform ? transform->GetRotation() : Quaternionf(0, 0, 0, 1),
                              light->GetBounceIntensity(), GetLightFalloffTable(), record))
            m_LightRecords.push_back(record);
    }
}

// The cleared hash stands for no real-time sky, and SyncEnvironment answers it with a removal. The
// colour space goes into the hash, so switching it leads to a new capture.
Hash128 EnlightenRuntimeManager::GetEnvironmentHash() const
{
    if (const LightmapSettings* settings = GetLightmapSettings())
    {
        const GISettings& gi = settings->GetGISettings();
        if (!IsEnvironmentLightingRealtime(gi.m_EnableRealtimeLightmaps, gi.m_EnvironmentLightingMode, gi.m_EnableBakedLightmaps))
            return Hash128();
    }
    return ComputeEnvironmentHash(GetRenderSettings(), GetActiveColorSpace() == 1);
}

// Sends the sky when its hash differs from the one last handled, so an unchanged sky costs one
// hash a frame and no capture.
void EnlightenRuntimeManager::SyncEnvironment()
{
    const Hash128 hash = GetEnvironmentHash();
    if (hash == m_EnvironmentHash)
        return;
    m_HasEnvironment = false;
    if (hash.IsValid())
    {
        // Six cube faces of resolution x resolution texels with four floats each; a resolution of
        // 8 would give 6 * 64 * 4 = 1536 floats.
        const size_t floats = size_t(6) * kGIEnvironmentResolution * kGIEnvironmentResolution * 4;
        if (m_EnvironmentBuffer.size() != floats)
            m_EnvironmentBuffer.assign(floats, 0.0f);
        // If the capture fails, m_HasEnvironment is false and the solver is told to drop the sky
        // instead of keeping the former one.
        m_HasEnvironment = CaptureEnvironment(GetRenderSettings(), kGIEnvironmentResolution, m_EnvironmentBuffer);
    }
    if (m_UpdateManager)
    {
        if (m_HasEnvironment)
            m_UpdateManager->EnqueueEnvironment(GetEnvironmentId().u.bytes, m_EnvironmentBuffer, kGIEnvironmentResolution);
        else
            m_UpdateManager->EnqueueRemoveEnvironment(GetEnvironmentId().u.bytes);
    }
    // Stored after a failed capture too, so the same sky is not captured again each frame.
    m_EnvironmentHash = hash;
    ++m_EnvironmentSyncCount;
}

// Does one frame's GI work on the main thread. Changes are queued ahead of the solve command, so
// that solve takes them in. The results shown at the end may come from an earlier solve, since
// nothing here waits for the worker unless the manager has to be rebuilt or probe sets resized.
void EnlightenRuntimeManager::Update()
{
    // Real-time lightmaps off: the frame leaves queues, lights and sky alone (loads still add data).
    const LightmapSettings* settings = GetLightmapSettings();
    if (settings != nullptr && !settings->GetGISettings().m_EnableRealtimeLightmaps)
        return;
    if (!m_UpdateManager)
        return;
    // Nothing to solve: only atlases left by the last systems go.
    if (m_Systems.empty())
    {
        ReleaseUnusedAtlases();
        return;
    }
    // May replace the update manager, so it comes before the steps that queue commands on it.
    SyncWorkerCount();
    // The solver still busy with as many updates as it may have: no GI work this frame.
    if (m_UpdateManager->IsUpdateLimitReached())
        return;
    SyncWorkerProperties(!m_WorkerPropertiesSent);
    SyncLights();
    // Materials go before albedo: a redrawn system enters the albedo queue here and is sent by the
    // next line in the same frame.
    ProcessMaterialQueue();
    ProcessAlbedoQueue();
    SyncEnvironment();
    // Probes: each probe set in the solver gathers the lit points into its range of the
    // records; an asset without probe sets gathers at every probe it has.
    LightProbes* probes = GetLightProbes();
    const size_t probeCount = probes != nullptr ? size_t(probes->GetPositionCount()) : 0;
    // Compared in floats, as in LoadGIFromFolder, so an asset of the same size is not noticed here
    // and waits for the next load.
    if (m_ProbeOutput.size() != probeCount * kGIProbeRecordFloats)
    {
        // The asset changed since the load.
        ResizeProbeOutput(probeCount, CurrentProbeSetOffsets());
        AttachProbeOutput();
    }
    std::vector<float> gatherAll;
    if (probeCount > 0 && probes->GetData().m_ProbeSets.empty())
    {
        // Four floats a probe, the position and a 1. OnUpdateFinished divides the size by 4 to get
        // the count back.
        gatherAll.resize(probeCount * 4);
        for (size_t i = 0; i < probeCount; ++i)
        {
            const Vector3f& p = probes->GetData().m_Positions[i];
            gatherAll[i * 4] = p.x, gatherAll[i * 4 + 1] = p.y, gatherAll[i * 4 + 2] = p.z, gatherAll[i * 4 + 3] = 1.0f;
        }
    }
    {
        // Swapping keeps the lock short; the old positions are freed after it is released. An
        // empty list is handed over as well, which ends the gather at single probes once the asset
        // has probe sets.
        std::lock_guard<std::mutex> lock(m_PublishLock);
        m_GatherAllPositions.swap(gatherAll);
    }
    // One update a frame on the solver's worker thread: the systems solve side by side over its
    // thread group and write into their atlas rectangles; the frame does not wait for it.
    m_UpdateManager->EnqueueUpdate(m_Bounces, m_WorkerProperties.bounceScale);
    ++m_UpdateCount;
    TakeFinishedOutputs();
    // Atlases no system writes into any more go at the end of the frame's update.
    ReleaseUnusedAtlases();
}

// Waits for the queued solves, unlike Update, and then shows their result. Materials still in the
// main thread's queues are not sent by it.
void EnlightenRuntimeManager::CompleteUpdates()
{
    if (!m_UpdateManager)
        return;
    m_UpdateManager->Flush();
    TakeFinishedOutputs();
}

// Runs on the worker when a solve is done. If the solver holds probe sets, they have written their
// ranges of m_ProbeWork themselves and the position list is empty; for an asset without sets the
// gather fills the block here. Either way the block is then copied to where the main thread can
// take it.
void EnlightenRuntimeManager::OnUpdateFinished(const std::vector<const GISolver::System*>& systems)
{
    // The lock is held only to take the positions and to publish: a frame taking the last
    // published records never waits for a gather. m_ProbeWork is the worker's own.
    {
        std::lock_guard<std::mutex> lock(m_PublishLock);
        // A copy of its own lets the gather run without the lock while the main thread already
        // hands over the next positions.
        m_GatherPositionsOnWorker = m_GatherAllPositions;
    }
    const size_t count = m_GatherPositionsOnWorker.size() / 4;
    // Positions for 50 probes do not fit a block made for 60, so the gather is left out when the
    // counts disagree, as it is for an empty list.
    if (count > 0 && count * kGIProbeRecordFloats == m_ProbeWork.size())
    {
        if (m_BeforeGatherForTests)
            m_BeforeGatherForTests();
        GISolver::GatherProbes(m_GatherPositionsOnWorker.data(), uint32_t(count), systems.data(), int(systems.size()),
                               m_ProbeWork.data());
    }
    std::lock_guard<std::mutex> lock(m_PublishLock);
    if (m_ProbePublished.size() == m_ProbeWork.size())
        std::copy(m_ProbeWork.begin(), m_ProbeWork.end(), m_ProbePublished.begin());
    // Counted even if no probe record was copied, since the solve also changed the atlases.
    ++m_PublishedUpdate;
}

// Takes the newest published result for display. Comparing counters handles several solves between
// two frames: if updates 7 and 8 both finished, m_ShownUpdate goes from 6 straight to 8 and one
// copy is made.
void EnlightenRuntimeManager::TakeFinishedOutputs()
{
    {
        std::lock_guard<std::mutex> lock(m_PublishLock);
        if (m_PublishedUpdate == m_ShownUpdate)
            return;
        m_ShownUpdate = m_PublishedUpdate;
        if (m_ProbePublished.size() == m_ProbeOutput.size())
            std::copy(m_ProbePublished.begin(), m_ProbePublished.end(), m_ProbeOutput.begin());
    }
    // Comes before the upload, which reads the records' shown pixels and their change flags.
    for (auto& entry : m_Atlases)
        entry.second.TakePublished();
    // Part of the debug picture key, so pictures of outputs and input lighting count as out of
    // date from here on.
    ++m_OutputUpdateCount;
    UploadAtlases();
}

void EnlightenRuntimeManager::AttachProbeOutput()
{
    // The asset reads through a pointer to m_ProbeData. After m_ProbeOutput is resized its address
    // may be different, so the callers attach it again.
    LightProbes* probes = GetLightProbes();
    if (probes == nullptr)
        return;
    // The records the frame shows; the asset takes them only when the counts agree.
    m_ProbeData.records = m_ProbeOutput.data();
    m_ProbeData.count = int32_t(m_ProbeOutput.size() / kGIProbeRecordFloats);
    probes->SetRealtimeProbeData(&m_ProbeData);
    // Read back to learn whether the asset accepted the records. m_ProbesWithData then names an
    // asset that really holds this object's pointer, which the destructor and ResizeProbeOutput
    // rely on to take it back.
    if (probes->GetRealtimeProbeData() == &m_ProbeData)
        m_ProbesWithData = probes;
}

void EnlightenRuntimeManager::UploadAtlases()
{
    // Leaves the change flags set when nothing can be uploaded, so the pixels go out once a device
    // is there.
    if (!m_TexturesEnabled || !IsGfxDevice() || ClassRegistry::FindClass(Texture2D::kClassID) == nullptr)
        return;
    std::vector<uint8_t> bytes;
    for (auto& entry : m_Atlases)
    {
        GIAtlasRecord& atlas = entry.second;
        // Texture 0 holds the irradiance (RGBM), texture 1 the directionality (plain 8-bit); each
        // that exists is uploaded only when a system wrote into it.
        Texture2D* texture = static_cast<Texture2D*>(Object::FindLiveObjectLocked(atlas.textures[GIAtlasRecord::kIrradiance]));
        // The exchange stands first in the test, so the flag is cleared whether or not the texture
        // exists. GetAtlasTextureRegion sets it again when it makes a texture.
        if (std::exchange(atlas.shownChanged[GIAtlasRecord::kIrradiance], false) && texture != nullptr)
        {
            // The indirect output scale last sent to the solver scales what renderers sample.
            const float scale = m_WorkerProperties.indirectOutputScale;
            const std::vector<float>& pixels = atlas.shown[GIAtlasRecord::kIrradiance];
            bytes.resize(pixels.size());
            for (size_t i = 0; i < pixels.size(); i += 4)
            {
                // The fourth value is carried along but not read by EncodeRGBM, which writes its
                // multiplier into alpha.
                const float scaled[4] = {pixels[i] * scale, pixels[i + 1] * scale, pixels[i + 2] * scale, pixels[i + 3]};
                EncodeRGBM(scaled, &bytes[i]);
            }
            texture->SetPixels32(0, bytes.data(), atlas.size * atlas.size);
            texture->Apply(false, false);
        }
        Texture2D* directions = static_cast<Texture2D*>(Object::FindLiveObjectLocked(atlas.textures[GIAtlasRecord::kDirectionality]));
        if (std::exchange(atlas.shownChanged[GIAtlasRecord::kDirectionality], false) && directions != nullptr)
        {
            const std::vector<float>& pixels = atlas.shown[GIAtlasRecord::kDirectionality];
            bytes.resize(pixels.size());
            // Values outside 0 to 1 are cut off and the rest is rounded, so 0.5 becomes 128.
            for (size_t i = 0; i < pixels.size(); ++i)
                bytes[i] = uint8_t(std::clamp(pixels[i], 0.0f, 1.0f) * 255.0f + 0.5f);
            directions->SetPixels32(0, bytes.data(), atlas.size * atlas.size);
            directions->Apply(false, false);
        }
        Texture2D* normals = static_cast<Texture2D*>(Object::FindLiveObjectLocked(atlas.normalTexture));
        // PlaceSystemNormals has already written the pixels into the texture, which leaves just
        // the upload.
        if (std::exchange(atlas.normalsChanged, false) && normals != nullptr)
            normals->Apply(false, false);
    }
    PublishOutputTextures(true);
}

void EnlightenRuntimeManager::PublishOutputTextures(bool reportMissing)
{
    LightmapSettings* settings = GetLightmapSettings();
    if (settings == nullptr)
        return;
    // One row per atlas of the mapping, in its order: renderers name their atlas by that index,
    // which moves when scenes come and go.
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    std::vector<LightmapSettings::TextureTriple> table(mapping.m_SystemAtlases.size());
    for (size_t i = 0; i < table.size(); ++i)
    {
        const EnlightenSystemAtlasInformation& atlas = mapping.m_SystemAtlases[i];
        // The first system stands for the whole atlas: its outputs lie in the same textures as
        // those of its neighbours, so one lookup per atlas is enough.
        const int32_t first = atlas.firstSystemId;
        const EnlightenSystemInformation* system =
            first >= 0 && size_t(first) < mapping.m_Systems.size() ? &mapping.m_Systems[size_t(first)] : nullptr;
        // Slots 0 and 1 are the record's irradiance and directionality textures, slot 2 its
        // normals texture.
        Texture2D* textures[3] = {};
        if (system != nullptr)
            for (int slot = 0; slot < 3; ++slot)
                textures[slot] = GetSystemOutputTexture(system->radiositySystemHash, slot);
        // Once per atlas: the upload that should have made the texture runs after every solve.
        if (textures[0] == nullptr && system != nullptr && reportMissing && m_ReportedMissingOutputs.insert(atlas.atlasHash).second)
            WarningStringMsg("GI output for inputsystem: %s (%s) is missing.", system->inputSystemHash.ToString().c_str(),
                             system->radiositySystemHash.ToString().c_str());
        // An atlas without textures still gets its row, filled by the fallback id, so the rows
        // after it keep the index that renderers use.
        table[i].output = GetTextureIDOrBlack(textures[0]);
        table[i].directionality = GetTextureIDOrBlack(textures[1]);
        table[i].normal = GetTextureIDOrBlack(textures[2]);
    }
    settings->SetRealtimeLightmapTextures(table.data(), int(table.size()));
}

// A graphics device is not asked for here. Textures can exist without one, and UploadAtlases makes
// its own test before it uploads.
bool EnlightenRuntimeManager::CanMakeAtlasTextures() const
{
    return m_TexturesEnabled && ClassRegistry::FindClass(Texture2D::kClassID) != nullptr;
}

// Copies the system's directionality picture from the store to its place in the atlas's normals
// texture, which is made on first need and shared by the systems of the atlas. If the picture is
// missing or does not fit, the system's place stays unwritten and the solve is not affected.
void EnlightenRuntimeManager::PlaceSystemNormals(GIAtlasRecord& atlas, const Hash128& system)
{
    const LightmapSettings* settings = GetLightmapSettings();
    if (settings == nullptr)
        return;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    Texture2D* normals = static_cast<Texture2D*>(Object::FindLiveObjectLocked(atlas.normalTexture));
    if (normals == nullptr)
    {
        normals = CreateGITexture(atlas.size, atlas.size, 4, "Zavel GI SystemTex Directionality");
        if (normals == nullptr)
            return;
        // Kept as an id and not as a pointer, so a texture destroyed elsewhere is noticed at the
        // next lookup and made again.
        atlas.normalTexture = normals->GetInstanceID();
    }
    Images::ImageRef view;
    if (!normals->GetWritableImageRef(0, 0, view))
        return;
    auto entry = m_Systems.find(system);
    const EnlightenSystemInformation* info = mapping.FindSystem(system);
    const RadiosityData* data = entry != m_Systems.end() ? m_Store.FindSystem(entry->second.dataKey) : nullptr;
    const GISolver::GeoRGBXTexture* rgbx = data != nullptr ? data->rgbxTexture : nullptr;
    if (info == nullptr || rgbx == nullptr || rgbx->GetTexels() == nullptr)
        return;
    // The picture is the kit's four-byte texels; one that does not fit its place is left out.
    if (info->atlasOffsetX < 0 || info->atlasOffsetY < 0 || int64_t(info->atlasOffsetX) + rgbx->GetWidth() > atlas.size ||
        int64_t(info->atlasOffsetY) + rgbx->GetHeight() > atlas.size)
    {
        ErrorStringMsg("GI system 0x%s: its %dx%d directionality picture does not fit its atlas place", system.ToString().c_str(),
                       rgbx->GetWidth(), rgbx->GetHeight());
        return;
    }
    Images::ImageRef source;
    // Taking the target's format keeps the four bytes as they are, with no conversion between
    // formats.
    source.format = view.format;
    source.width = rgbx->GetWidth();
    source.height = rgbx->GetHeight();
    source.rowBytes = rgbx->GetWidth() * 4;
    // The view borrows the store's texels. The cast is needed because ImageRef has a plain
    // pointer, and the blit takes this view as its source.
    source.pixels = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(rgbx->GetTexels()));
    Images::BlitImageAt(view, info->atlasOffsetX, info->atlasOffsetY, source);
    atlas.normalsChanged = true; // uploaded with the frame's atlas upload
}

// Frees the textures but not the record or its pixels; the callers decide what happens to those. A
// record with references is left whole.
void EnlightenRuntimeManager::ReleaseAtlasTextures(GIAtlasRecord& record)
{
    if (record.references.load(std::memory_order_acquire) > 0)
    {
        ErrorStringMsg("Attempting to release atlas texture that is in use. Cannot release texture.");
        return;
    }
    for (InstanceID& id : record.textures)
    {
        if (Object* t = Object::FindLiveObjectLocked(id))
        {
            t->CleanupBeforeDelete();
            Object::DestroyAndFree(t);
        }
        // Cleared whether or not the texture was still alive, so a second call finds nothing to
        // free and a later output makes a new texture.
        id = 0;
    }
    if (Object* t = Object::FindLiveObjectLocked(record.normalTexture))
    {
        t->CleanupBeforeDelete();
        Object::DestroyAndFree(t);
    }
    record.normalTexture = 0;
}

void EnlightenRuntimeManager::ReleaseTextures()
{
    for (auto it = m_Atlases.begin(); it != m_Atlases.end();)
    {
        ReleaseAtlasTextures(it->second);
        // One still written into stays, so its writers keep valid memory.
        it = it->second.references.load(std::memory_order_acquire) > 0 ? std::next(it) : m_Atlases.erase(it);
    }
}

// Gives the pixels that the frame shows, not those the worker writes. The pointer holds until the
// atlas record is erased, which can happen in a frame's update.
const std::vector<float>* EnlightenRuntimeManager::GetAtlasPixels(const Hash128& atlasHash) const
{
    auto it = m_Atlases.find(atlasHash);
    return it == m_Atlases.end() ? nullptr : &it->second.shown[GIAtlasRecord::kIrradiance];
}

const GIAtlasRecord* EnlightenRuntimeManager::GetAtlasRecord(const Hash128& atlasHash) const
{
    auto it = m_Atlases.find(atlasHash);
    return it == m_Atlases.end() ? nullptr : &it->second;
}

Texture2D* EnlightenRuntimeManager::GetSystemOutputTexture(const Hash128& dataKey, int slot) const
{
    // One past the texture indices is allowed on purpose: slot kTextureCount means the normals
    // texture.
    if (slot < 0 || slot > GIAtlasRecord::kTextureCount)
        return nullptr;
    // m_Systems is keyed by solver id and not by data key, so the system has to be searched for.
    for (const auto& entry : m_Systems)
    {
        if (entry.second.dataKey != dataKey)
            continue;
        const GIAtlasRecord* record = entry.second.output ? entry.second.output->GetAtlasRecord() : nullptr;
        if (record == nullptr)
            return nullptr;
        const InstanceID id = slot == GIAtlasRecord::kTextureCount ? record->normalTexture : record->textures[slot];
        return static_cast<Texture2D*>(Object::FindLiveObjectLocked(id));
    }
    return nullptr;
}

const AtlasedSystem* EnlightenRuntimeManager::GetAtlasedSystem(const Hash128& system) const
{
    auto it = m_Systems.find(system);
    return it == m_Systems.end() ? nullptr : it->second.output;
}

Texture2D* EnlightenRuntimeManager::GetAtlasTexture(const Hash128& atlasHash) const
{
    auto it = m_Atlases.find(atlasHash);
    return it == m_Atlases.end() ? nullptr : static_cast<Texture2D*>(Object::FindLiveObjectLocked(it->second.textures[GIAtlasRecord::kIrradiance]));
}

// =====================================================================================
// [SECTION] Debug pictures
// =====================================================================================
// The atlas the system's outputs point into, when a width x height block at its offsets lies
// inside it. A system refused its place (its atlas in use at another size) has none: its offsets
// do not address the record that is there.
// The system's width x height block of atlas texture 0 (type 3: irradiance, RGBM) or 1 (type 4:
// directionality) as 8-bit RGBA. It reads what the atlas textures show: the solver's own pixels
// belong to its worker threads.
void EnlightenRuntimeManager::CopyAtlasRegion(const GIAtlasRecord& atlas, const SystemEntry& entry, int type, int width, int height,
                                              uint8_t* rgba)
{
    const std::vector<float>& source = atlas.shown[type == 3 ? GIAtlasRecord::kIrradiance : GIAtlasRecord::kDirectionality];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // The index is not tested here, because both callers get the atlas from
            // FindOwnAtlasRegion with the same width and height. With the system at offset (32, 2)
            // in an atlas 128 wide, block texel (1, 0) comes from texel 2 * 128 + 33 = 289.
            const float* texel = &source[(size_t(entry.offsetY + y) * size_t(atlas.size) + size_t(entry.offsetX + x)) * 4];
            uint8_t* out = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            if (type == 3)
                EncodeRGBM(texel, out);
            else
                for (int c = 0; c < 4; ++c)
                    out[c] = uint8_t(std::clamp(texel[c], 0.0f, 1.0f) * 255.0f + 0.5f);
        }
}

// The record comes from the system's own output and not from a lookup by atlas hash. The block may
// be larger than the system, as CreateDebugTexture asks for a terrain's whole grid starting at its
// first chunk.
const GIAtlasRecord* EnlightenRuntimeManager::FindOwnAtlasRegion(const SystemEntry& entry, int width, int height) const
{
    const GIAtlasRecord* atlas = entry.output != nullptr ? entry.output->GetAtlasRecord() : nullptr;
    if (atlas == nullptr || entry.offsetX < 0 || entry.offsetY < 0 || width < 0 || height < 0 ||
        int64_t(entry.offsetX) + width > atlas->size || int64_t(entry.offsetY) + height > atlas->size)
        return nullptr;
    return atlas;
}

// Also decides whether a picture can exist: width and height are to be used after a true return.
// Output pictures have the system's output size, material pictures the size of the stored images,
// and type 7 lays the input points out in a near square.
bool EnlightenRuntimeManager::GetDebugTextureSize(const Hash128& system, int type, int& width, int& height) const
{
    auto it = m_Systems.find(system);
    if (it == m_Systems.end())
        return false;
    const GISolver::System& s = *it->second.system;
    switch (type)
    {
        case 0:
        case 3:
        case 4:
            width = s.GetOutputWidth();
            height = s.GetOutputHeight();
            return true;
        case 1:
        case 2:
        {
            // The store's lookup is not a const method, hence the cast; this method just reads the
            // result.
            RadiosityData* data = const_cast<RadiosityDataStore&>(m_Store).FindSystem(it->second.dataKey);
            if (!data || !(type == 1 ? data->albedoTextureData : data->emissiveTextureData))
                return false;
            return data->GetAlbedoTextureSize(width, height);
        }
        case 7:
        {
            const float count = float(s.GetPointCount());
            // The width is the root rounded down, and the height has room for the rest: 10 points
            // give a width of 3 and a height of int(3.33 + 1) = 4, so 12 cells. Without points the
            // picture is 1 x 1.
            width = std::max(1, int(std::sqrt(count)));
            height = int(count / float(width) + 1.0f);
            return true;
        }
        default:
            return false;
    }
}

// pixelCount has to match the picture's size exactly, because the buffer is filled at four bytes a
// pixel without further tests.
bool EnlightenRuntimeManager::FillDebugTexturePixels(const Hash128& system, int type, uint8_t* rgba, int pixelCount) const
{
    int width = 0, height = 0;
    if (!GetDebugTextureSize(system, type, width, height) || int64_t(width) * height != pixelCount)
        return false;
    // at() finds the entry, since GetDebugTextureSize returned true for this system.
    const SystemEntry& entry = m_Systems.at(system);
    std::memset(rgba, 0, size_t(pixelCount) * 4);
    switch (type)
    {
        case 1:
        case 2:
        {
            // GetDebugTextureSize has already made sure that the data and the chosen image exist,
            // and gave the image's own size.
            RadiosityData* data = const_cast<RadiosityDataStore&>(m_Store).FindSystem(entry.dataKey);
            std::memcpy(rgba, type == 1 ? data->albedoTextureData : data->emissiveTextureData, size_t(pixelCount) * 4);
            return true;
        }
        case 3:
        case 4:
        {
            // The system's region of atlas texture 0 (irradiance, RGBM) or 1 (directionality).
            const GIAtlasRecord* atlas = FindOwnAtlasRegion(entry, width, height);
            if (atlas == nullptr)
                return false;
            CopyAtlasRegion(*atlas, entry, type, width, height, rgba);
            return true;
        }
        case 7:
        {
            const std::vector<ColorRGBAf> points = GetInputLightingDebugPoints(system);
            // Cells beyond the last point keep the zeros from the memset, so they show as
            // transparent black.
            for (size_t i = 0; i < points.size() && i < size_t(pixelCount); ++i)
            {
                const float channels[4] = {points[i].r, points[i].g, points[i].b, points[i].a};
                for (int c = 0; c < 4; ++c)
                    rgba[i * 4 + size_t(c)] = uint8_t(std::clamp(channels[c], 0.0f, 1.0f) * 255.0f + 0.5f);
            }
            return true;
        }
        // Type 0 has a size but no pixels here, so it ends in this branch.
        default:
            return false;
    }
}

// Returns -1 for an unknown system, which keeps it apart from one that has no points.
int32_t EnlightenRuntimeManager::GetInputPointCount(const Hash128& system) const
{
    auto it = m_Systems.find(system);
    return it == m_Systems.end() ? -1 : int32_t(it->second.system->GetPointCount());
}

std::vector<ColorRGBAf> EnlightenRuntimeManager::GetInputLightingDebugPoints(const Hash128& system) const
{
    std::vector<ColorRGBAf> points;
    auto it = m_Systems.find(system);
    if (it == m_Systems.end())
        return points;
    const RadiosityData* data = const_cast<RadiosityDataStore&>(m_Store).FindSystem(it->second.dataKey);
    if (data == nullptr || data->inputWorkspace == nullptr)
        return points;
    // The system's input lighting is copied on the solver's thread, in queue order.
    const GISolver::System* source = it->second.system;
    float* lighting = nullptr;
    if (m_UpdateManager)
    {
        // The result is captured by reference, which holds because the flush runs the command
        // before this function goes on. The price is that the caller also waits for solves queued
        // earlier.
        m_UpdateManager->EnqueueCommand([source, &lighting] { lighting = source->CopyInputLighting(); });
        m_UpdateManager->Flush();
    }
    else
        lighting = source->CopyInputLighting();
    if (lighting == nullptr)
        return points; // not solved yet
    // The smaller count keeps the index inside both the workspace and the copied lighting.
    const uint32_t count = std::min(GISolver::GetNumberOfPointsInInputWorkspace(*data->inputWorkspace), source->GetPointCount());
    points.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        float position[3], normal[3], colour[3];
        // A point for which either lookup fails is left out, so the list can be shorter than count
        // and later points move up.
        if (GISolver::GetInputWorkspaceDebugPoint(*data->inputWorkspace, i, position, normal) &&
            GISolver::GetInputWorkspaceLitDebugPoint(*data->inputWorkspace, lighting, i, colour))
            points.emplace_back(colour[0], colour[1], colour[2], 1.0f);
    }
    // CopyInputLighting handed over a copy made for this call, so it is freed here.
    GISolver::Free(lighting);
    return points;
}

// Gets the pixels in one of three ways: a terrain grid's outputs as one block of the atlas, a
// terrain's other pictures chunk by chunk, or a single system's picture. If a part of a grid is
// missing the result is null and not a picture with a hole.
Texture2D* EnlightenRuntimeManager::CreateDebugTexture(const Hash128& system, int type) const
{
    int width = 0, height = 0;
    if (type == 0 || !GetDebugTextureSize(system, type, width, height))
        return nullptr;
    std::vector<uint8_t> pixels;
    // A system that starts a terrain's chunk grid shows the whole grid: its chunks' outputs lie
    // side by side in the atlas sharing their border texels; the other pictures are put together
    // chunk by chunk.
    const LightmapSettings* settings = GetLightmapSettings();
    const EnlightenSceneMapping* mapping = settings != nullptr ? &settings->GetEnlightenSceneMapping() : nullptr;
    int32_t nx = 0, ny = 0;
    // The product is made in 64 bits. A grid of more than 4096 chunks is not put together, and the
    // picture shows the one system.
    const bool grid = mapping != nullptr && mapping->GetTerrainChunkCounts(nx, ny, system) && nx >= 1 && ny >= 1 &&
                      int64_t(nx) * ny <= 4096;
    if (grid && (type == 3 || type == 4))
    {
        // Neighbouring chunks share a border column or row: two chunks 33 texels wide cover 2 * 32
        // + 1 = 65 texels and not 66.
        const int64_t gridW = int64_t(nx) * (width - 1) + 1, gridH = int64_t(ny) * (height - 1) + 1;
        const SystemEntry& entry = m_Systems.at(system);
        // Sizes past the int range are refused before the casts, and the atlas must hold the whole
        // grid.
        const GIAtlasRecord* atlas = gridW <= INT32_MAX && gridH <= INT32_MAX ? FindOwnAtlasRegion(entry, int(gridW), int(gridH)) : nullptr;
        if (atlas == nullptr)
            return nullptr;
        width = int(gridW), height = int(gridH);
        pixels.assign(size_t(width) * size_t(height) * 4, 0);
        CopyAtlasRegion(*atlas, entry, type, width, height, pixels.data());
    }
    else if (grid)
    {
        const int32_t first = mapping->FindSystemIndex(system);
        const EnlightenRendererInformation* renderers = first >= 0 ? mapping->GetRenderersInSystem(first) : nullptr;
        if (renderers == nullptr || mapping->GetRendererCountInSystem(first) < 1)
            return nullptr;
        // The first renderer of the first system is taken as the terrain, and its id serves the
        // lookup of the other chunks' places.
        const InstanceID terrain = renderers[0].renderer.GetInstanceID();
        const int chunkW = width, chunkH = height;
        width = chunkW * nx, height = chunkH * ny;
        pixels.assign(size_t(width) * size_t(height) * 4, 0);
        std::vector<uint8_t> block(size_t(chunkW) * size_t(chunkH) * 4);
        for (int64_t j = 0; j < int64_t(nx) * ny; ++j)
        {
            // The grid's chunks are read as consecutive systems of the mapping, beginning with
            // this one.
            const int64_t index = int64_t(first) + j;
            if (index >= int64_t(mapping->m_Systems.size()))
                return nullptr;
            const Hash128& chunk = mapping->m_Systems[size_t(index)].inputSystemHash;
            Vector4f st;
            int w = 0, h = 0;
            // A chunk has to match the first one's size, because the scratch block and the layout
            // of the picture are made for that size.
            if (!GetDebugTextureSize(chunk, type, w, h) || w != chunkW || h != chunkH ||
                !FillDebugTexturePixels(chunk, type, block.data(), chunkW * chunkH) || !mapping->GetTerrainChunkUVST(st, terrain, chunk))
                return nullptr;
            // Offset divided by scale gives the place in whole chunks: with four across, a scale
            // of 0.25 and an offset of 0.5 give column 2. Adding 0.5 rounds to the nearest, so a
            // quotient of 1.9999 also gives 2.
            const int column = int(st.z / st.x + 0.5f), row = int(st.w / st.y + 0.5f);
            if (column < 0 || column >= nx || row < 0 || row >= ny)
                return nullptr;
            // Copied row by row, since a chunk's rows lie a whole picture width apart. With chunks
            // of 32 x 32, the one in column 1 of row 0 starts at texel 32.
            for (int y = 0; y < chunkH; ++y)
                std::memcpy(&pixels[((size_t(row) * chunkH + y) * size_t(width) + size_t(column) * chunkW) * 4],
                            &block[size_t(y) * size_t(chunkW) * 4], size_t(chunkW) * 4);
        }
    }
    else
    {
        pixels.assign(size_t(width) * size_t(height) * 4, 0);
        if (!FillDebugTexturePixels(system, type, pixels.data(), width * height))
            return nullptr;
    }
    Texture2D* texture = CreateGITexture(width, height, type, FormatLogString("Zavel GI textype:%d (%dx%d)", type, width, height).c_str());
    if (texture == nullptr)
        return nullptr;
    texture->SetPixels32(0, pixels.data(), width * height);
    // The pixels are set in either case; the upload is what needs a device.
    if (IsGfxDevice())
        texture->Apply(false, false);
    return texture;
}

// Two equal keys mean that a picture made before can still be used. Each type mixes in the counter
// that moves when its source changes: material images follow material updates, outputs and input
// lighting follow the results last shown.
Hash128 EnlightenRuntimeManager::ComputeDebugTextureKey(const Hash128& system, int type) const
{
    Hash128 key = system;
    key.AppendValue(type);
    if (type == 1 || type == 2)
        key.AppendValue(m_MaterialUpdateCount);
    else if (type == 3 || type == 4 || type == 7)
        key.AppendValue(m_OutputUpdateCount);
    return key;
}

// =====================================================================================
// [SECTION] Module
// =====================================================================================
namespace
{
// The engine takes plain function pointers, so these functions reach the manager through s_Manager
// and do nothing while there is none.
void RealtimeGIPlayerLoopStep()
{
    if (s_Manager)
        s_Manager->Update();
}
void LoadSceneGIHook(int sceneHandle)
{
    if (s_Manager)
        s_Manager->LoadSceneGI(sceneHandle);
}
void ResynchronizeGIHook()
{
    if (s_Manager)
        s_Manager->LoadGIFromFolder(std::string());
}
// An animated emission colour reaches whichever GI manager answers for the engine.
void ForwardRendererEmission(Renderer& renderer, float r, float g, float b, float a)
{
    if (IEnlighten* gi = GetIEnlighten())
        gi->SetRendererEmissiveColor(renderer.GetInstanceID(), ColorRGBAf(r, g, b, a));
}
// Does nothing; it fills the second of the three callbacks that RegisterGIModule registers.
void GISecondCallback() {}
// The solver kit's memory while the process's manager lives: the GI label, 16-byte aligned.
void* AllocateGIKitMemory(size_t size, size_t alignment)
{
    // A request for 0 bytes is raised to one alignment unit, so a null result stands for failure
    // and not for an empty block. Code such as IssueAlbedoUpdate tests for that null.
    return MemAlloc(size == 0 ? alignment : size, alignment, kMemGI, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
}
// Uses the same label as the allocation, which the memory manager needs to find the right heap.
void FreeGIKitMemory(void* p) { MemFree(p, kMemGI); }
}

EnlightenRuntimeManager* GetEnlightenRuntimeManager() { return s_Manager; }
bool IsGIManagerPresent() { return s_Manager != nullptr; }
EnlightenRuntimeManager* GetGIManager() { return s_Manager; }

void CreateGIManager()
{
    // A second call leaves the existing manager in place, so the hooks and the allocator are not
    // replaced while it holds memory.
    if (s_Manager)
        return;
    // Installed before anything of the kit is made, removed after the manager freed it all.
    GISolver::SetAllocator(GISolver::Allocator{&AllocateGIKitMemory, &FreeGIKitMemory});
    s_Manager = new EnlightenRuntimeManager();
    // The manager is announced and the hooks are set after it exists, so the first call through
    // them finds it ready.
    SetIEnlighten(s_Manager);
    GetPlayerLoopCallbacks().Set(kLoopRealtimeGI, &RealtimeGIPlayerLoopStep);
    LightmapSettingsHooks& hooks = GetLightmapSettingsHooks();
    hooks.loadSceneGI = &LoadSceneGIHook;
    hooks.resynchronizeGI = &ResynchronizeGIHook;
    SetRendererEmissionHook(&ForwardRendererEmission);
}

void DestroyGIManager()
{
    if (!s_Manager)
        return;
    // If another manager has taken the engine's slot since, that one is left in place.
    if (GetIEnlighten() == s_Manager)
        SetIEnlighten(nullptr);
    LightmapSettingsHooks& hooks = GetLightmapSettingsHooks();
    // One comparison stands for both hooks, because CreateGIManager sets them together.
    if (hooks.loadSceneGI == &LoadSceneGIHook)
    {
        hooks.loadSceneGI = nullptr;
        hooks.resynchronizeGI = nullptr;
    }
    SetRendererEmissionHook(nullptr);
    GetPlayerLoopCallbacks().Set(kLoopRealtimeGI, nullptr);
    // Deleted after the hooks and the loop callback are gone, so they do not call into a manager
    // that is being destroyed. The allocator goes back afterwards, as the destructor still frees
    // memory of the kit through it.
    delete s_Manager;
    s_Manager = nullptr;
    GISolver::SetAllocator(GISolver::Allocator{}); // the C library again
}

// The GI manager lives from the engine's start-up to its clean-up.
void RegisterGIModule()
{
    // Registering stores the function addresses and nothing else; the manager is made when the
    // engine runs its initialise callbacks.
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&CreateGIManager);
    callbacks.second.Register(&GISecondCallback);
    callbacks.cleanup.Register(&DestroyGIManager);
}
