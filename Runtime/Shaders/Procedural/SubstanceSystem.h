// The generation system: packs and generates procedural materials on a generation thread and
// brings the results back to the main thread. Commands travel in two queues: the main thread
// fills the generation queue and hands it over whole to the generation thread; the generation
// thread posts to the main queue under a lock the main thread takes once a frame without waiting.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Shaders/Procedural/ProceduralMaterial.h"

namespace Procedural
{
enum CommandKind
{
    kCmdAddHandleUser = 0,
    kCmdReleaseSnapshot = 1,
    kCmdReportError = 2,
    kCmdPackPending = 3,
    kCmdEnableGeneration = 5,
    kCmdGenerate = 6,
    kCmdQueueRelease = 7,
    kCmdAddToPacking = 8,
    kCmdPacked = 9,
    kCmdReleaseHandle = 10,
    kCmdIntegrate = 11,
    kCmdOutput = 12,
    kCmdWaitFence = 13,
    kCmdGenerationFailed = 14,
};

struct SubstanceCommand
{
    SubstanceCommand() = default;
    explicit SubstanceCommand(int k, std::shared_ptr<ProceduralMaterialData> s = nullptr) : kind(k), snapshot(std::move(s)) {}

    int kind = 0;
    std::shared_ptr<ProceduralMaterialData> snapshot;
    int32_t materialID = 0;
    int32_t textureID = 0;
    uint32_t code = 0;
    uint32_t fence = 0; // kCmdWaitFence
    std::string message;
    std::shared_ptr<GeneratedImage> image;
    std::shared_ptr<KitHandle> handle; // kCmdReleaseHandle
    // kCmdGenerate: the output cache taken on the main thread with the request; the share keeps
    // it alive should the caching system switch caches while the generation runs.
    std::shared_ptr<Cache> cache;
};

struct ProceduralProgress
{
    float* progress = nullptr;
    float scale = 1, total = 0, done = 0;
};

// An output's format and channel layout at packing, by its usage mode (3 and 4 pick and invert
// channels; others take alpha from the alpha source or the output itself).
OutputLayout BuildOutputLayout(const ProceduralOutputRecord& record);
int ShuffleOutputs(KitLinker& linker, std::vector<ProceduralOutputRecord>& outputs, std::vector<SubstanceInput>& inputs);

// The linker renamed a uid while the material was pushed: kind 0 an output (its uid or its alpha
// source's), kind 1 the first input of that identifier; other kinds change nothing.
void OnLinkerUidChanged(ProceduralMaterialData* pushing, int kind, uint32_t oldUid, uint32_t newUid);

class SubstanceSystem
{
public:
    // outputCache: whether materials using the output cache keep their folders in the caching
    // system's current cache (false: no cache).
    explicit SubstanceSystem(bool outputCache = true);
    ~SubstanceSystem();
    SubstanceSystem(const SubstanceSystem&) = delete;
    SubstanceSystem& operator=(const SubstanceSystem&) = delete;

    // The process's instance (null until one is made); made and destroyed on the main thread.
    static SubstanceSystem* Get();

    // Main-thread step: hands work to the generation thread, runs the main queue, serves a
    // texture input, animates, and uploads at most 40 materials' results.
    void Integrate(int flags = 0);
    bool IsProcessing() const;
    // Any thread: a load operation started; a new procedural material records the count.
    void NoteLoadStarted() { m_LoadCounter.fetch_add(1); }
    int32_t GetLoadCounter() const { return m_LoadCounter.load(); }
    // Blocks (integrating) until nothing is pending.
    void WaitForAll(ProceduralProgress* progress = nullptr);

    void QueueSubstance(ProceduralMaterial& material, bool release);
    // True when the material already waits for packing.
    bool QueueForPacking(ProceduralMaterial& material);
    void RegisterAnimated(ProceduralMaterial& material);
    void UnregisterAnimated(ProceduralMaterial& material);
    void SetInputValue(ProceduralMaterial& material, SubstanceInput& input, const SubstanceValue& value);
    void ForgetHandleResults(KitHandle* handle, int32_t materialID);
    // Main thread: every living user of the handle drops its decoded image inputs.
    void NotifyHandleUsers(KitHandle* handle);
    // Any thread, when packed data goes: its handle has no users any more (a later handle may
    // reuse the address) and it is no longer current.
    void ForgetSubstanceData(const SubstanceData& data);
    // Releases a handle at once, unless the main thread would pull it from under a busy
    // generation thread: the generation thread then releases it.
    void ReleaseEngineHandle(std::unique_ptr<KitHandle> handle);
    // Generation thread: outputs read from the cache join the current generation's outputs.
    void MergeCachedOutputs(std::map<int32_t, GeneratedImage>&& cached);
    std::map<int32_t, GeneratedImage>& GetGeneratedOutputs() { return m_GeneratedOutputs; }
    // Any thread: the allocation every generated or cached image goes through. A size that
    // cannot be had is reported and leaves bytes empty.
    static bool OnMalloc(std::vector<uint8_t>& bytes, size_t size);
    // Main thread: generation requests that reach the generation thread after this are dropped
    // (false) or run again (true); the instance starts with generation on.
    void EnableGeneration(bool enabled);
    // Any thread: a kit error, reported on the main thread.
    void ReportError(const std::string& message, int32_t materialID, uint32_t code);

    // Generation thread: the pixels of a texture input, served by the main thread. Textures the
    // main thread cannot read come back opaque red.
    GeneratedImage RequestTextureInput(int32_t materialID, int32_t textureID, int width, int height);
    // How the main thread reads an input texture's pixels; unset: no texture is found.
    enum TextureCopy { kTextureCopied, kTextureMissing, kTextureNotInMemory, kTextureUndecodable };
    std::function<TextureCopy(int32_t textureID, GeneratedImage& image)> copyTexturePixels;

    // Generation thread: the handle of this packed data gets the active memory budget, the
    // previous one the idle budget.
    void MakeCurrent(const std::shared_ptr<SubstanceData>& data);

    // Main thread: whether materials using the output cache keep their folders in the caching
    // system's current cache.
    bool outputCache = true;
    // 1 one core, 2 half the cores, anything else all of them.
    int processorUsage = 0;
    static std::array<uint8_t, 112> BuildHardwareResources(int processorUsage, int processorCount, uint64_t budget);

    size_t GetAnimatedCount() const { return m_Animated.size(); }
    // Materials recorded as users of a handle.
    size_t GetHandleUserCount(KitHandle* handle);
    // True while the generation thread works on a batch.
    bool IsGenerationBusy() const { return m_GenerationBusy.load() != 0; }

private:
    static void* GenerationThreadEntry(void* self);
    // Runs and empties a queue; answers how many ran (the caller lowers the pending count).
    int RunCommands(std::vector<SubstanceCommand>& commands);
    void RunCommand(SubstanceCommand& command);
    void PostToGeneration(SubstanceCommand command);
    void PostToMainQueue(SubstanceCommand command);
    void LockMainQueue();
    void UnlockMainQueue();
    void PackPending();
    // Links the graphs of the listed materials into one binary and opens a handle on it; each
    // ends with the shared result, or failed, or untouched when skipped (behaviour 3).
    void PackSubstances(std::vector<ProceduralMaterialData*>& list);
    void Generate(std::shared_ptr<ProceduralMaterialData> snapshot, Cache* outputCache);
    // Main thread: a share of the caching system's current cache for a request of this
    // material; null when it keeps no outputs there.
    std::shared_ptr<Cache> TakeOutputCache(const ProceduralMaterial& material) const;
    void IntegrateSnapshot(const ProceduralMaterialData& snapshot);
    void ServeTextureInput();
    void SetMemoryBudget(SubstanceData& data, bool active);
    std::shared_ptr<ProceduralMaterialData> Snapshot(const ProceduralMaterial& material) const;

    Thread m_Thread;
    Semaphore m_BatchReady;
    // Two waiters, two semaphores: one for the main-queue lock, one for a texture input.
    Semaphore m_MainQueueFree;
    Semaphore m_TextureInputServed;
    std::atomic<int> m_PendingCommands{0};
    std::atomic<int> m_GenerationBusy{0};
    std::vector<SubstanceCommand> m_GenerationQueue;
    std::vector<SubstanceCommand> m_GenerationBatch;
    std::vector<SubstanceCommand> m_MainQueue;
    std::atomic<int> m_MainQueueLock{0};
    std::atomic<int> m_LockWaiter{0};
    std::atomic<int> m_PackingRequests{0};
    std::vector<std::shared_ptr<ProceduralMaterialData>> m_PackingList; // generation thread
    std::atomic<size_t> m_PackingListSize{0};
    std::map<int32_t, std::vector<std::pair<int32_t, std::shared_ptr<GeneratedImage>>>> m_Results;
    std::atomic<int> m_PendingOutputs{0};
    std::atomic<int> m_PendingFences{0};
    std::atomic<int> m_GenerationEnabled{0}; // generation thread reads it
    std::atomic<int32_t> m_LoadCounter{0};
    std::vector<int32_t> m_Animated;
    // Written on the main thread; packed data may be forgotten on the generation thread.
    std::mutex m_HandleUsersMutex;
    std::map<KitHandle*, std::set<int32_t>> m_HandleUsers;
    std::map<int32_t, GeneratedImage> m_GeneratedOutputs; // generation thread only
    bool m_Waiting = false;
    // The texture-input request the generation thread is waiting on.
    int32_t m_InputMaterial = 0, m_InputTexture = 0;
    GeneratedImage* m_InputImage = nullptr;
    std::atomic<int> m_InputRequested{0};
    std::weak_ptr<SubstanceData> m_Current; // generation thread only
};
// The process's generation system, or null: the player makes none, and every caller skips its
// step then.
SubstanceSystem* GetSubstanceSystem();
} // namespace Procedural
