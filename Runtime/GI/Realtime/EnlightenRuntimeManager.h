// The real-time GI manager: keeps the indirect light of the loaded scenes current. It learns
// which systems and probe sets the scenes need from the lighting manager's scene mapping, loads
// their data through its store, keeps one solver system per mapped system, and once per frame
// queues a solve on the solver's worker, which writes each system into its atlas region; the
// frame does not wait for it, but shows the newest solve that finished: it uploads the atlases
// into the real-time lightmaps the renderers sample (made when a system joins) and copies the
// probes' first-order SH into the records the scene's light probes read (attached at each GI
// load). One per process; main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <functional>
#include <vector>

#include "Runtime/Math/Color.h"

#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/GI/Realtime/GIDataFiles.h"
#include "Runtime/GI/Realtime/GIGpuTextures.h"
#include "Runtime/GI/Realtime/GILightUpdates.h"
#include "Runtime/GI/Realtime/HLRTManager.h"
#include "Runtime/Lighting/LightProbes.h"

class Texture2D;
class LightmapSettings;

// Floats of one probe's real-time record (first-order SH per colour channel).
constexpr size_t kGIProbeRecordFloats = 12;
// Where each probe set of the scene's probes starts, by its hash.
using GIProbeSetOffsets = std::map<Hash128, int32_t>;

// What the rest of the engine asks of the GI manager (GetIEnlighten).
class IEnlighten
{
public:
    virtual ~IEnlighten() = default;
    virtual bool SetRendererEmissiveColor(InstanceID renderer, const ColorRGBAf& color) = 0;
    virtual bool QueueRendererMaterialUpdate(InstanceID renderer) = 0;
    virtual void LoadSceneGI(int sceneHandle) = 0;
    virtual void LoadGIFromFolder(const std::string& folder) = 0;
    virtual void QueueAllMaterialUpdates() = 0;
};

class EnlightenRuntimeManager final : public IEnlighten, public IGIAtlasRegions
{
public:
    EnlightenRuntimeManager();
    ~EnlightenRuntimeManager() override;

    bool SetRendererEmissiveColor(InstanceID renderer, const ColorRGBAf& color) override;
    bool QueueRendererMaterialUpdate(InstanceID renderer) override;
    void LoadSceneGI(int sceneHandle) override;
    void LoadGIFromFolder(const std::string& folder) override;
    void QueueAllMaterialUpdates() override;

    // Where a system's outputs land: its rectangle of the atlas the scene mapping places it in.
    int32_t GetAtlasRowBytes(const Hash128& system) override;
    void* GetAtlasTextureRegion(const Hash128& system, int kind, GIAtlasRecord*& record) override;
    // Solver's worker: the probes of an asset without probe sets are gathered, then the probe
    // records are published with the update's number.
    void OnUpdateFinished(const std::vector<const GISolver::System*>& systems) override;

    // The frame's step: queue one solver update and return without waiting for it; then show
    // the outputs of the newest update that finished (atlases uploaded, probe records copied)
    // and free the atlases no system writes into any more. While the solver has its limit of
    // updates queued or running (two), the frame does no GI work.
    void Update();
    // Waits for every queued update and shows the newest outputs (tools, tests, shutdown).
    void CompleteUpdates();
    // The number of the update whose outputs are shown (updates count from 1; 0: none yet).
    uint64_t GetShownUpdate() const { return m_ShownUpdate; }
    // Runs on the worker just before it gathers every probe of an asset without probe sets
    // (tests hold a gather there). Set while no update is queued.
    void SetBeforeGatherForTests(std::function<void()> hook) { m_BeforeGatherForTests = std::move(hook); }
    // The sky step of each frame update: when the environment hash moved, the sky is captured
    // again (or taken away when the hash is (0, 0) or the capture fails) and every system solves
    // again; the new hash is stored either way, so a failed capture waits for the next change.
    void SyncEnvironment();
    // ComputeEnvironmentHash of the render settings while the scene lights its environment in
    // real time (without lightmap settings it does); else (0, 0).
    Hash128 GetEnvironmentHash() const;
    // The hash the solver's sky was last synchronised to, and whether the solver has a sky.
    const Hash128& GetStoredEnvironmentHash() const { return m_EnvironmentHash; }
    bool HasEnvironment() const { return m_HasEnvironment; }
    const std::vector<float>& GetEnvironmentBuffer() const { return m_EnvironmentBuffer; }
    // The solver id of the one environment systems and probe sets are pointed at.
    static Hash128 GetEnvironmentId() { return Hash128(0, 0, 8, 0); }
    uint32_t GetEnvironmentSyncCount() const { return m_EnvironmentSyncCount; }

    size_t GetSystemCount() const { return m_Systems.size(); }
    size_t GetProbeSetCount() const { return m_LoadedProbeSets.size(); }
    uint64_t GetUpdateCount() const { return m_UpdateCount; }
    int GetBounceCount() const { return m_Bounces; }
    void SetBounceCount(int bounces) { m_Bounces = bounces; }
    // Whether to create and upload atlas textures (off for tools and benchmarks without a device).
    void SetTexturesEnabled(bool on) { m_TexturesEnabled = on; }
    RadiosityDataStore& GetStore() { return m_Store; }
    // RGBA floats of an atlas as shown (size x size, the newest finished update's), or null.
    const std::vector<float>* GetAtlasPixels(const Hash128& atlasHash) const;
    const GIAtlasRecord* GetAtlasRecord(const Hash128& atlasHash) const;
    // The system's output textures (null for a system the solver does not hold).
    const AtlasedSystem* GetAtlasedSystem(const Hash128& system) const;
    // Atlas texture `slot` (0 irradiance, 1 directionality) of the system loaded under the data
    // key, or null (no such system, no atlas, texture not made yet).
    Texture2D* GetSystemOutputTexture(const Hash128& dataKey, int slot) const;
    Texture2D* GetAtlasTexture(const Hash128& atlasHash) const;
    // The probes' records as shown (the newest finished update's).
    const std::vector<float>& GetProbeOutput() const { return m_ProbeOutput; }
    size_t GetMaterialQueueSize() const { return m_MaterialQueue.size(); }
    size_t GetAlbedoQueueSize() const { return m_AlbedoQueue.size(); }
    // The lights the solver has (one record per sent light, under its state hash) and the
    // worker settings last sent.
    const std::vector<GILightRecord>& GetSolverLights() const { return m_LightRecords; }
    const UpdateManagerWorkerProperties& GetWorkerProperties() const { return m_WorkerProperties; }
    // Solver workers from the settings' CPU share (0 before the first GI load).
    int GetWorkerCount() const { return m_WorkerCount; }
    // Solver workers for `processors` cores at the lightmap settings' CPU share (25% without).
    static int ComputeWorkerThreadCount(int processors);
    // The solver's update manager: its own command thread and "EnlightenWorker" group; it owns
    // the solver's systems and probe sets, added and removed by its commands (null before the
    // first scene GI load).
    HLRTManager* GetUpdateManager() const { return m_UpdateManager.get(); }
    // A new update manager for the current worker count: the old one's systems and probe sets
    // leave it (their data stay loaded) and join the new one, and lights, sky and worker
    // settings are sent again.
    void RecreateUpdateManager();

    // [SECTION] Debug pictures of a system (by input-system hash): 1 albedo, 2 emission,
    // 3 its region of the irradiance atlas, 4 its region of the directionality atlas, 7 its lit
    // input points; other types make nothing.
    bool GetDebugTextureSize(const Hash128& system, int type, int& width, int& height) const;
    bool FillDebugTexturePixels(const Hash128& system, int type, uint8_t* rgba, int pixelCount) const;
    // A new texture the caller owns, or null.
    Texture2D* CreateDebugTexture(const Hash128& system, int type) const;
    // Changes whenever the picture would.
    Hash128 ComputeDebugTextureKey(const Hash128& system, int type) const;
    // The system's input points: their count (-1 for a system the solver does not hold) and
    // the light leaving each after the last solve (alpha 1), in point order.
    int32_t GetInputPointCount(const Hash128& system) const;
    std::vector<ColorRGBAf> GetInputLightingDebugPoints(const Hash128& system) const;

private:
    struct SystemEntry
    {
        // The solver's system and its outputs in the atlas: the update manager owns both from
        // their addition; their removal is its command.
        GISolver::System* system = nullptr;
        AtlasedSystem* output = nullptr;
        Hash128 dataKey;
        Hash128 atlasHash;
        int offsetX = 0, offsetY = 0;
        std::vector<float> emission;         // per point rgb, as the solver has it
        std::vector<float> renderedEmission; // per point rgb from the meta pass (empty: none)
        // Renderers whose emission colour is set by code (linear rgb), over their own points.
        std::map<InstanceID, Vector3f> dynamicEmission;
    };
    const GIAtlasRecord* FindOwnAtlasRegion(const SystemEntry& entry, int width, int height) const;
    static void CopyAtlasRegion(const GIAtlasRecord& atlas, const SystemEntry& entry, int type, int width, int height, uint8_t* rgba);

    // The data of each requested system (its four files) or probe set the store does not hold
    // yet, from the current folder.
    void LoadSystemData(SortedHashSet& requested);
    void LoadProbeSetData(SortedHashSet& requested);
    // The solver's systems and probe sets made equal to the requested sets (by data key): the
    // ones no longer asked for leave (their data unloaded with `unload`), the new ones are added
    // from the store's data. Nothing happens when the sets' content hashes agree.
    void SyncSystems(SortedHashSet& requested, bool unload);
    void SyncProbeSets(SortedHashSet& requested, bool unload, const GIProbeSetOffsets& offsets);
    // A system of the store's data placed where the mapping puts it; false (and the reason
    // logged) when it cannot be.
    bool AddSystem(const Hash128& dataKey, Hash128& solverId);
    // After a sync that changed the solver: objects update again, systems solve again, and
    // with unload the removed entries' data leaves the store once the worker has run their
    // removal.
    void FinishSync(const std::vector<Hash128>& removals, bool added, bool unload, const std::function<void(const Hash128&)>& unloadData);
    // A probe set the scene's probes place, its records inside the probe output.
    bool AddProbeSet(const Hash128& key, const ProbeSetData& data, const GIProbeSetOffsets& offsets);
    // The solver holds what the store holds.
    void ResyncWithStore(const GIProbeSetOffsets& offsets);
    void RemoveAllFromSolver(bool unload);
    void ReleaseUnusedAtlases();
    // Renders the queued systems' albedo and emission through their renderers' meta passes
    // (with a graphics device) into the kit's buffers; each success queues an albedo update.
    // The queue empties either way.
    void ProcessMaterialQueue();
    bool ReinitialiseSystemMaterials(const Hash128& solverId);
    // The meta pass's images (their size the kit's albedo size) into the system's albedo and
    // emissive buffers; emission off leaves the emission image black, mode 0 is the real-time
    // emission only.
    bool InitialiseSystemMaterialBuffers(const Hash128& solverId, bool emissionOn, int emissionMode);
    // Hands each queued system's buffers to its solver system through the update manager.
    void ProcessAlbedoQueue();
    bool IssueAlbedoUpdate(const Hash128& solverId);
    void QueueAlbedoUpdate(const Hash128& solverId);
    // A material (32-byte identity) of the system's data made dynamic with this colour (made
    // linear) in the kit's workspace, and the emissive buffer made again.
    bool SetDynamicEmissiveColor(const uint8_t identity[32], RadiosityData& data, const ColorRGBAf& color);
    // The meta pass's emission with each dynamic renderer's colour over the points its texels
    // show (material data without identities), handed to the solver.
    void ApplyEmission(const Hash128& solverId, SystemEntry& entry);
    void QueueSystemMaterials(const Hash128& solverId);
    void RemoveSystem(const Hash128& solverId);
    void UploadAtlases();
    // The lighting manager's table of real-time lightmap textures, one row per atlas of the
    // mapping (black where a texture is missing; with `reportMissing` a missing first texture
    // is reported once per atlas).
    void PublishOutputTextures(bool reportMissing);
    // Main thread: places the RGBX picture of a system that asked for directionality into the
    // atlas's texture 2, made on first use.
    void PlaceSystemNormals(GIAtlasRecord& atlas, const Hash128& system);
    // Atlas textures are made with the outputs unless switched off or without a texture class.
    bool CanMakeAtlasTextures() const;
    // The scene's light probes read the shown probe records (when their counts agree).
    void AttachProbeOutput();
    // The newest finished update's outputs become the shown ones (nothing when none finished
    // since the last call).
    void TakeFinishedOutputs();
    // Destroys the atlases' textures; an atlas still written into keeps them (and says so).
    void ReleaseAtlasTextures(GIAtlasRecord& record);
    void ReleaseTextures();
    // Sends the lights whose state changed since the last frame: a removal under the old hash
    // and an addition under the new one.
    void SyncLights();
    // The falloff table every spot and point light command points at (made on first use).
    const float* GetLightFalloffTable();

    void SyncWorkerProperties(bool force);
    // One record of kGIProbeRecordFloats per probe; the solver's probe sets write into it, so they
    // leave the solver before it moves and join again after.
    void ResizeProbeOutput(size_t probeCount, const GIProbeSetOffsets& offsets);
    // The probe-set map of the scene's light-probe asset (empty without one).
    static GIProbeSetOffsets CurrentProbeSetOffsets();
    void EnsureUpdateManager();
    // A new worker count re-sends the lights and worker settings, as to a new solver.
    void SyncWorkerCount();

    RadiosityDataStore m_Store;
    std::map<Hash128, SystemEntry> m_Systems;    // by solver id (input-system hash)
    // What is in the solver by data key: systems (to their solver ids) and probe sets (to
    // their range of the probe output).
    struct LoadedProbeSet
    {
        int32_t offset = 0, count = 0;
        Hash128 solverId; // the GUID at the start of its core
    };
    SortedHashSet m_LoadedSystemKeys, m_LoadedProbeSetKeys;
    std::map<Hash128, Hash128> m_LoadedSystems;
    std::map<Hash128, LoadedProbeSet> m_LoadedProbeSets;
    std::map<Hash128, GIAtlasRecord> m_Atlases;  // by atlas hash; freed when no output points in
    ZavelGPUTextureAllocator m_TextureAllocator;
    std::string m_Folder;
    // Probe records: the solver's probe sets write into m_ProbeWork on its worker; the end of
    // each update copies it to m_ProbePublished (under m_PublishLock), which the frame update
    // copies to m_ProbeOutput, the block the light probes read. All three have one size,
    // changed only while the worker is idle.
    std::vector<float> m_ProbeOutput;
    std::vector<float> m_ProbeWork;
    std::mutex m_PublishLock; // guards the three fields below
    std::vector<float> m_ProbePublished;
    // x, y, z, 1 per probe of an asset without probe sets (every probe gathers); else empty.
    std::vector<float> m_GatherAllPositions;
    // The worker's copy of m_GatherAllPositions for the gather it runs outside the lock.
    std::vector<float> m_GatherPositionsOnWorker;
    std::function<void()> m_BeforeGatherForTests;
    uint64_t m_PublishedUpdate = 0;
    uint64_t m_ShownUpdate = 0;
    LightProbesRealtimeData m_ProbeData;
    LightProbes* m_ProbesWithData = nullptr;
    // The solver's sky (6 faces of kGIEnvironmentResolution squared RGBA floats), captured only
    // when the environment hash moves (drawing a skybox every frame would be wasted).
    Hash128 m_EnvironmentHash;
    std::vector<float> m_EnvironmentBuffer;
    bool m_HasEnvironment = false;
    uint32_t m_EnvironmentSyncCount = 0;
    int m_Bounces = 2;
    bool m_TexturesEnabled = true;
    uint64_t m_UpdateCount = 0;
    GILightSet m_LightSet;
    std::vector<GILightRecord> m_LightRecords;
    float m_LightFalloff[16] = {};
    bool m_LightFalloffMade = false;
    UpdateManagerWorkerProperties m_WorkerProperties;
    bool m_WorkerPropertiesSent = false;
    int m_WorkerCount = 0;
    std::unique_ptr<HLRTManager> m_UpdateManager;
    int32_t m_MaterialUpdateCount = 0;
    std::vector<Hash128> m_MaterialQueue; // solver ids, in order, no duplicates
    std::vector<Hash128> m_AlbedoQueue;   // likewise
    int32_t m_OutputUpdateCount = 0;
    std::set<Hash128> m_ReportedMissingOutputs;
};

// The emissive buffer's fixed-point range.
constexpr float kGIEmissiveMaximum = 97.0f;

// The process's manager (null before start-up and after shutdown).
EnlightenRuntimeManager* GetEnlightenRuntimeManager();
bool IsGIManagerPresent();
EnlightenRuntimeManager* GetGIManager();
void CreateGIManager();
void DestroyGIManager();
