/*
 * Runs procedural texture generation on a worker thread and brings the results back to the main
 * thread through two command queues. A request takes a snapshot of a material, links it into an
 * engine handle if it has none, then loads or computes its outputs and sends snapshot and images
 * back. Integrate drives the main thread's side: it hands over batches, runs returned commands,
 * serves texture pixels the worker waits for and uploads results. Atomic counters track commands,
 * outputs and fences, and WaitForAll polls them, so work must be counted before it is posted.
 */
#include "Runtime/Shaders/Procedural/SubstanceSystem.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/CachingManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/EngineServices/Platform/DeviceInfo.h"
#include "Runtime/EngineServices/TimeManager.h"

namespace Procedural
{
namespace
{
// Read from the loading thread too (load operations count themselves).
std::atomic<SubstanceSystem*> s_Instance{nullptr};
// Counts materials, not textures: with results for 45 materials, 40 are uploaded in one call of
// Integrate and 5 in the next.
constexpr int kResultsPerFrame = 40;
// A command list that ran 33 or more commands gives its storage back; a shorter one keeps it for
// reuse.
constexpr size_t kKeptCommandCapacity = 33;

bool CompareExchange(std::atomic<int>& a, int from, int to) { return a.compare_exchange_strong(from, to); }
} // namespace

SubstanceSystem* SubstanceSystem::Get() { return s_Instance; }
SubstanceSystem* GetSubstanceSystem() { return s_Instance; }

SubstanceData::~SubstanceData()
{
    // After the system is gone there is no user table to clean and no worker to hand the handle
    // to, so the member's own destruction is enough.
    if (SubstanceSystem* system = SubstanceSystem::Get())
    {
        // Must come before the handle is moved out, because the user table is keyed by the
        // handle's address.
        system->ForgetSubstanceData(*this);
        system->ReleaseEngineHandle(std::move(handle));
    }
}

// Returns null when caching is off or the material's loading behaviour does not use it. The result
// travels inside the generate command, so the worker keeps a reference to the cache that was
// current when the request was queued.
std::shared_ptr<Cache> SubstanceSystem::TakeOutputCache(const ProceduralMaterial& material) const
{
    if (!outputCache || !UsesOutputCache(material.data.m_LoadingBehavior))
        return nullptr;
    return GetCachingManager().AcquireCurrentCache();
}

SubstanceSystem::SubstanceSystem(bool useOutputCache) : outputCache(useOutputCache)
{
    // Set before the thread starts, so code running on the worker can already find the system.
    s_Instance = this;
    m_GenerationEnabled.store(1);
    m_Thread.SetName("Substance");
    m_Thread.Run(&GenerationThreadEntry, this);
}

SubstanceSystem::~SubstanceSystem()
{
    // Everything pending is finished first, while the worker still runs and s_Instance is still
    // set. Substance data freed during this wait can therefore still give its handle back through
    // the system.
    WaitForAll();
    // Quit is flagged before the signal: the worker checks the flag right after waking, and would
    // otherwise treat the signal as a batch and go back to waiting.
    m_Thread.SignalQuit();
    m_BatchReady.Signal();
    m_Thread.WaitForExit(true);
    s_Instance = nullptr;
}

void* SubstanceSystem::GenerationThreadEntry(void* self)
{
    auto* system = static_cast<SubstanceSystem*>(self);
    for (;;)
    {
        // One signal means either that m_GenerationBatch has been filled or that the thread should
        // quit. The worker touches the batch only between this wait and the reset of
        // m_GenerationBusy.
        system->m_BatchReady.WaitForSignal();
        if (system->m_Thread.IsQuitSignaled())
            break;
        const int ran = system->RunCommands(system->m_GenerationBatch);
        // Idle before the count drops: whoever sees nothing pending may hand over a new batch.
        system->m_GenerationBusy.store(0);
        system->m_PendingCommands.fetch_sub(ran);
    }
    return nullptr;
}

// Returns how many commands ran, and leaves it to the caller to take that number off
// m_PendingCommands. Because this happens after the run, follow-up commands are counted before
// their cause is discounted, and IsProcessing sees no gap between them.
int SubstanceSystem::RunCommands(std::vector<SubstanceCommand>& commands)
{
    for (SubstanceCommand& c : commands)
        RunCommand(c);
    const int ran = int(commands.size());
    const bool large = commands.size() >= kKeptCommandCapacity;
    // Clearing also drops the snapshots, caches and images the commands hold, on the thread that
    // ran them.
    commands.clear();
    if (large)
        commands.shrink_to_fit();
    return ran;
}

// Shared by both threads. Which one runs a command depends on the queue it was posted to: packing,
// generation, fences, budget and handle release go to the worker, while error reports,
// integration, outputs and failed generations go to the main thread.
void SubstanceSystem::RunCommand(SubstanceCommand& c)
{
    switch (c.kind)
    {
    case kCmdReleaseSnapshot:
        // Puts the handle back on its idle budget. The snapshot itself goes when the command list
        // is cleared.
        if (c.snapshot && c.snapshot->substanceData)
            SetMemoryBudget(*c.snapshot->substanceData, false);
        break;
    case kCmdReportError:
    {
        // The material may have been destroyed since the error was posted; the message then names
        // it INVALID and is logged without an object.
        const ProceduralMaterial* m = ProceduralMaterial::Find(c.materialID);
        ReportLogMessage(FormatLogString("%s Material(%s) Error Code (%u)", c.message.c_str(), m != nullptr ? m->GetName().c_str() : "INVALID",
                                         c.code).c_str(),
                         0, __FILE__, __LINE__, kLogModeError, m != nullptr ? c.materialID : 0);
        break;
    }
    case kCmdWaitFence:
        if (GfxDevice* device = GetUncheckedGfxDevice())
            device->WaitOnCPUFence(c.fence);
        // The count drops even without a device, or a wait for everything would not end.
        m_PendingFences.fetch_sub(1);
        break;
    case kCmdReleaseHandle:
        c.handle.reset();
        break;
    case kCmdPackPending:
        PackPending();
        break;
    case kCmdEnableGeneration:
        m_GenerationEnabled.store(int(c.code));
        break;
    case kCmdGenerate:
        Generate(c.snapshot, c.cache.get());
        break;
    case kCmdQueueRelease:
        if (ProceduralMaterial* m = ProceduralMaterial::Find(c.materialID))
            QueueSubstance(*m, true);
        break;
    case kCmdAddToPacking:
        m_PackingList.push_back(c.snapshot);
        m_PackingListSize.store(m_PackingList.size());
        break;
    case kCmdPacked:
        // The snapshot is integrated before queueing, because QueueSubstance chooses between
        // packing and generating by the engine handle it finds on the live material.
        IntegrateSnapshot(*c.snapshot);
        if (ProceduralMaterial* m = ProceduralMaterial::Find(c.snapshot->ownerID))
            QueueSubstance(*m, false);
        break;
    case kCmdIntegrate:
        IntegrateSnapshot(*c.snapshot);
        break;
    case kCmdOutput:
        m_Results[c.materialID].emplace_back(c.textureID, c.image);
        // The output is counted here while its command is still counted too, so the work stays
        // visible to IsProcessing on its way from queue to upload.
        m_PendingOutputs.fetch_add(1);
        break;
    case kCmdGenerationFailed:
        if (ProceduralMaterial* m = ProceduralMaterial::Find(c.materialID))
            --m->pendingGenerationCount;
        break;
    default:
        break;
    }
}

// Takes no lock on m_GenerationQueue. The queue belongs to the main thread's side; the worker sees
// its commands only after Integrate has swapped them into the batch.
void SubstanceSystem::PostToGeneration(SubstanceCommand command)
{
    m_PendingCommands.fetch_add(1);
    m_GenerationQueue.push_back(std::move(command));
}

// A lock built on an atomic int, not recursive: a thread that holds it must not call
// PostToMainQueue or ReportError, which would wait for it forever.
void SubstanceSystem::LockMainQueue()
{
    while (!CompareExchange(m_MainQueueLock, 0, 1))
    {
        m_LockWaiter.store(1);
        // The holder signals when it lets go; the time-out covers a release that happened
        // between the failed attempt and the flag.
        m_MainQueueFree.WaitForSignal(1);
    }
}

// Does not wake waiters. Integrate signals after its own unlock; after any other release a waiter
// goes on when its timed wait ends.
void SubstanceSystem::UnlockMainQueue() { m_MainQueueLock.store(0); }

void SubstanceSystem::PostToMainQueue(SubstanceCommand command)
{
    LockMainQueue();
    m_PendingCommands.fetch_add(1);
    m_MainQueue.push_back(std::move(command));
    UnlockMainQueue();
}

// The worker operates on this copy, so the live material can change while packing or generation is
// under way. Changes come back through IntegrateSnapshot.
std::shared_ptr<ProceduralMaterialData> SubstanceSystem::Snapshot(const ProceduralMaterial& material) const
{
    auto s = std::make_shared<ProceduralMaterialData>();
    material.TakeSnapshot(*s);
    return s;
}

// One step of the main thread's side, also run repeatedly by WaitForAll. Bit 0 of flags skips the
// animation updates.
void SubstanceSystem::Integrate(int flags)
{
    // Requests gathered since the last call share one pack command. Five queued materials give
    // five add commands followed by one pack command, so they are linked together and the pack
    // runs after the adds.
    if (m_PackingRequests.exchange(0) > 0)
        PostToGeneration(SubstanceCommand{kCmdPackPending});

    // Tries the lock once instead of waiting: if the worker holds it, the returned commands stay
    // queued for a later call and the frame is not held up.
    if (CompareExchange(m_MainQueueLock, 0, 1))
    {
        // Run outside the lock, so commands may post again.
        std::vector<SubstanceCommand> commands;
        commands.swap(m_MainQueue);
        UnlockMainQueue();
        if (CompareExchange(m_LockWaiter, 1, 0))
            m_MainQueueFree.Signal();
        m_PendingCommands.fetch_sub(RunCommands(commands));
    }

    // Winning the busy flag gives this thread ownership of m_GenerationBatch, which the worker
    // left empty. The swap therefore empties the queue as well. While the worker is busy, new
    // commands gather in the queue, where QueueSubstance can still find duplicates.
    if (!m_GenerationQueue.empty() && CompareExchange(m_GenerationBusy, 0, 1))
    {
        m_GenerationBatch.swap(m_GenerationQueue);
        m_BatchReady.Signal();
    }

    // Has to be reached on every call, including those from WaitForAll, because the worker may be
    // blocked in RequestTextureInput until its pixels arrive.
    ServeTextureInput();

    if (!m_Waiting && !(flags & 1) && GetRuntimeModeFlag() != 0)
    {
        const TimeManager* time = GetTimeManagerPtr();
        const float now = time != nullptr ? float(time->GetCurTime()) : 0.0f;
        std::erase_if(m_Animated, [](int32_t id) { return ProceduralMaterial::Find(id) == nullptr; });
        // Walks a copy, so that registering or unregistering a material during an update cannot
        // invalidate the loop.
        const std::vector<int32_t> animated = m_Animated;
        for (int32_t id : animated)
            if (ProceduralMaterial* m = ProceduralMaterial::Find(id))
                m->UpdateAnimation(now);
    }

    // Uploads are bounded per frame; the rest wait for the next frames.
    int n = std::min<int>(int(m_Results.size()), kResultsPerFrame);
    const int uploaded = n;
    // One map entry holds the gathered outputs of one material, which are uploaded in the same
    // call. Entries are erased as they are done, so the next call starts with the rest.
    for (auto it = m_Results.begin(); n-- > 0 && it != m_Results.end(); it = m_Results.erase(it))
    {
        ProceduralMaterial* m = ProceduralMaterial::Find(it->first);
        for (auto& [textureID, image] : it->second)
        {
            if (m != nullptr)
                if (ProceduralTexture* t = ProceduralTexture::Find(textureID))
                    t->UploadGeneratedOutput(*image, (m->data.m_Flags & kMaterialReadable) != 0);
            // Counted down even when the material or texture is gone; a skipped output would
            // otherwise keep IsProcessing true.
            m_PendingOutputs.fetch_sub(1);
        }
        if (m == nullptr)
            continue;
        // Undoes the AddPending made when the material was packed. The flag is cleared first, so
        // this happens once per packing.
        if (m->data.m_Flags & kMaterialFirstGenerationPending)
        {
            m->data.m_Flags &= ~kMaterialFirstGenerationPending;
            if (m->data.substanceData)
                m->data.substanceData->RemovePending();
        }
        --m->pendingGenerationCount;
    }
    // The last uploads are fenced: the generation thread waits for the device to have read them
    // before generation moves on, and a wait for everything covers them too.
    if (uploaded > 0 && m_PendingOutputs.load() == 0)
    {
        // The fence is counted before it is posted. With 45 waiting materials the first call
        // uploads 40 and posts none, since outputs remain; the second uploads 5, reaches zero and
        // posts one.
        m_PendingFences.fetch_add(1);
        SubstanceCommand fence{kCmdWaitFence};
        if (GfxDevice* device = GetUncheckedGfxDevice())
            fence.fence = device->InsertCPUFence();
        PostToGeneration(std::move(fence));
    }
}

bool SubstanceSystem::IsProcessing() const
{
    // The three counters overlap during handovers: a command is discounted only after the output
    // or fence it leads to has been counted.
    return m_PendingCommands.load() > 0 || m_PendingOutputs.load() > 0 || m_PendingFences.load() > 0;
}

// Blocks until nothing is pending. On the main thread it must call Integrate itself, since both
// the batch handover and the texture input depend on it. Off the main thread it relies on another
// loop doing so.
void SubstanceSystem::WaitForAll(ProceduralProgress* progress)
{
    m_Waiting = true;
    size_t c = m_PackingListSize.load();
    // Added to the total rather than assigned, so one progress object can span several waits.
    if (progress != nullptr)
        progress->total += float(c);
    while (IsProcessing())
    {
        // Elsewhere the main thread's own loop integrates; this thread only waits.
        if (Thread::CurrentThreadIsMainThread())
            Integrate(0);
        if (progress != nullptr)
        {
            const size_t now = m_PackingListSize.load();
            // Progress is the drop in the packing list since the last look: from 10 to 4 adds 6. A
            // list that grew adds nothing, and the sum is capped at the total.
            progress->done = std::min(progress->done + float(c > now ? c - now : 0), progress->total);
            if (progress->progress != nullptr)
                *progress->progress = progress->total == 0 ? 1.0f : progress->done * progress->scale / progress->total;
            c = now;
        }
        Thread::Sleep(0.001);
    }
    m_Waiting = false;
}

// Routes a material by its state. With an engine handle it posts either a release or a generation;
// without one it asks for packing, and the packed result leads back here to generate.
void SubstanceSystem::QueueSubstance(ProceduralMaterial& m, bool release)
{
    if ((m.data.m_Flags & kMaterialFailed) || !m.CheckNotFrozen("QueueSubstance"))
        return;
    if (KitHandle* handle = m.GetEngineHandle())
    {
        const std::shared_ptr<SubstanceData>& data = m.data.substanceData;
        if (release)
        {
            NotifyHandleUsers(handle);
            // The release concerns the shared substance data, not one material, so one queued
            // command per data is enough for materials that were packed together.
            if (std::any_of(m_GenerationQueue.begin(), m_GenerationQueue.end(), [&](const SubstanceCommand& c) {
                    return c.kind == kCmdReleaseSnapshot && c.snapshot->substanceData == data;
                }))
                return;
            {
                std::lock_guard<std::mutex> lock(m_HandleUsersMutex);
                m_HandleUsers[handle].insert(m.GetID());
            }
            PostToGeneration(SubstanceCommand{kCmdReleaseSnapshot, Snapshot(m)});
            return;
        }
        // Looks only at commands not yet handed to the worker. If the earlier request is already
        // running, a new one is queued.
        if (std::any_of(m_GenerationQueue.begin(), m_GenerationQueue.end(), [&](const SubstanceCommand& c) {
                return c.kind == kCmdGenerate && c.snapshot->ownerID == m.GetID();
            }))
        {
            // Only the request already queued will report back, so the count for this one is given
            // back at once.
            --m.pendingGenerationCount;
            return;
        }
        SubstanceCommand generate{kCmdGenerate, Snapshot(m)};
        // The cache is acquired here, when the request is made, rather than on the worker.
        generate.cache = TakeOutputCache(m);
        PostToGeneration(std::move(generate));
        return;
    }
    const bool runtime = GetRuntimeModeFlag() != 0;
    // The flag has to be set before QueueForPacking takes its snapshot, because PackPending reads
    // it there to decide whether generation follows the packing.
    if (runtime && GeneratesOnRequestOnly(m.data.m_LoadingBehavior))
        m.data.m_Flags |= kMaterialGenerationRequested;
    if (QueueForPacking(m) && !(runtime && m.data.m_LoadingBehavior == 3))
        --m.pendingGenerationCount;
}

// Returns true only when an add command for this material is already waiting, which tells the
// caller that this request adds nothing. False covers both a newly posted request and a material
// that needs no packing or has failed.
bool SubstanceSystem::QueueForPacking(ProceduralMaterial& m)
{
    if ((m.data.m_Flags & kMaterialFailed) || m.GetEngineHandle() != nullptr)
        return false;
    if (std::any_of(m_GenerationQueue.begin(), m_GenerationQueue.end(), [&](const SubstanceCommand& c) {
            return c.kind == kCmdAddToPacking && c.snapshot->ownerID == m.GetID();
        }))
        return true;
    PostToGeneration(SubstanceCommand{kCmdAddToPacking, Snapshot(m)});
    m_PackingRequests.fetch_add(1);
    return false;
}

namespace
{
// Generator format code of an engine texture format.
uint8_t OutputFormatCode(int textureFormat)
{
    switch (textureFormat)
    {
    case 10: return 1;
    case 12: return 17;
    case 32:
    case 33: return 7;
    case 34: return 11;
    default: return 0;
    }
}

void MarkMaterialsFailed(const std::vector<ProceduralMaterialData*>& list)
{
    for (ProceduralMaterialData* s : list)
        s->m_Flags |= kMaterialFailed;
}
} // namespace

// Gives the data its own copy of the linked bytes. If memory runs out, the whole group is marked
// failed, since its materials would have shared this data.
bool SubstanceData::CopyLinkedBytes(const std::vector<uint8_t>& bytes, const std::vector<ProceduralMaterialData*>& packed)
{
    try
    {
        linkedBytes.assign(bytes.begin(), bytes.end());
    }
    catch (const std::exception&)
    {
        linkedBytes.clear();
        ErrorString("Could not allocate memory for Substance linked data");
        MarkMaterialsFailed(packed);
        return false;
    }
    bytesNotOwned = false;
    return true;
}

// Allocation callback given to each opened handle. Failure is reported through the return value,
// so no exception travels through the generator.
bool SubstanceSystem::OnMalloc(std::vector<uint8_t>& bytes, size_t size)
{
    try
    {
        bytes.resize(size);
        return true;
    }
    catch (const std::exception&)
    {
        // Too large for the vector or the heap; either way nothing was allocated.
        bytes.clear();
        ErrorStringMsg("Could not allocate %zu bytes in OnMalloc (SubstanceSystem)", size);
        return false;
    }
}

// Describes how the four channels of one output are put together. An entry names the source uid,
// the source channel and the levels for low and high; low 1 with high 0 inverts, so 0.25 becomes
// 0.75.
OutputLayout BuildOutputLayout(const ProceduralOutputRecord& r)
{
    OutputLayout l;
    l.formatCode = OutputFormatCode(r.textureFormat);
    l.mipmaps = r.mipmaps;
    auto set = [&](int c, int channel, float low, float high) { l.channels[c] = ChannelSource{r.linkedUid, channel, low, high}; };
    if (r.usageMode == 3)
    {
        set(0, 1, 1, 0), set(1, 1, 1, 0), set(2, 1, 1, 0), set(3, 0, 0, 1);
        l.levelsUsed = true;
    }
    else if (r.usageMode == 4)
    {
        set(0, 0, 0, 1), set(1, 1, 1, 0), set(2, 2, 0, 1), set(3, 3, 0, 1);
        l.levelsUsed = true;
    }
    else
    {
        set(0, 0, 0, 1), set(1, 1, 0, 1), set(2, 2, 0, 1);
        // Alpha comes from a separate output only if one is set and has a linked uid; otherwise
        // the output's own uid is used. With linkedUid 7, alpha uid 9 and alphaFromGrayscale set,
        // the fourth entry reads channel 0 of 9.
        const uint32_t alphaUid = r.alphaSource != 0 && r.linkedAlphaSourceUid != 0 ? r.linkedAlphaSourceUid : r.linkedUid;
        l.channels[3] = ChannelSource{alphaUid, r.alphaFromGrayscale ? 0 : 3, r.alphaInverted ? 1.0f : 0.0f, r.alphaInverted ? 0.0f : 1.0f};
        l.levelsUsed = r.alphaInverted;
    }
    if (r.textureFormat == 5) // ARGB32 keeps alpha first in memory
        std::rotate(std::begin(l.channels), std::begin(l.channels) + 3, std::end(l.channels));
    return l;
}

// Replaces each output by one with the wanted channel layout and stops at the first linker error,
// which it returns; 0 means success. Runs after the push, when the linked uids already reflect any
// renaming.
int ShuffleOutputs(KitLinker& linker, std::vector<ProceduralOutputRecord>& outputs, std::vector<SubstanceInput>& inputs)
{
    for (ProceduralOutputRecord& r : outputs)
    {
        // Keeps the uid from before the override, since PackSubstances selects outputs by it,
        // while computation later uses the new linked uid.
        r.shuffleSourceUid = r.linkedUid;
        uint32_t newUid = 0;
        if (int result = linker.OverrideOutput(r.linkedUid, BuildOutputLayout(r), newUid))
            return result;
        r.SetLinkedUid(newUid);
        // An output that borrows alpha must be recomputed when the alpha source changes. If output
        // 10 takes alpha from 20 and an input alters 20, the input is made to alter 10 too.
        if (r.alphaSource != 0)
            for (SubstanceInput& in : inputs)
                if (in.alteredTexturesUID.count(r.packageAlphaSourceUid) != 0)
                    in.alteredTexturesUID.insert(r.packageUid);
    }
    return 0;
}

// Matches on package uids, which stay fixed, and writes the linked ones. Several outputs may share
// an alpha source, so the output loop runs to its end; an input identifier is taken to match once.
void OnLinkerUidChanged(ProceduralMaterialData* pushing, int kind, uint32_t oldUid, uint32_t newUid)
{
    if (pushing == nullptr)
        return;
    if (kind == 0)
        for (ProceduralOutputRecord& r : pushing->outputs)
        {
            if (r.packageUid == oldUid)
                r.linkedUid = newUid;
            if (r.packageAlphaSourceUid == oldUid)
                r.linkedAlphaSourceUid = newUid;
        }
    else if (kind == 1)
        for (SubstanceInput& in : pushing->m_Inputs)
            if (in.internalIdentifier == oldUid)
            {
                in.linkedIdentifier = newUid;
                break;
            }
}

// Links a group of snapshots into one data block with one engine handle, shared by those that
// succeed. A material that fails on its own is flagged and left out, while a failure of a shared
// step flags the rest of the group. Runs on the worker and changes the snapshots in place.
void SubstanceSystem::PackSubstances(std::vector<ProceduralMaterialData*>& list)
{
    if (list.empty())
        return;
    ProceduralMaterialData* pushing = nullptr;
    // Renamed uids land on the material being pushed.
    KitLinker linker([&pushing](int kind, uint32_t oldUid, uint32_t newUid) { OnLinkerUidChanged(pushing, kind, oldUid, newUid); });
    // The marks live on the package, which several materials can share, and describe this linker
    // only. Every exit after pushing has begun must clear them, or the next packing would skip a
    // push it needs.
    auto clearMarks = [&list] {
        for (ProceduralMaterialData* s : list)
            if (s->packageData)
            {
                s->packageData->pushed = false;
                s->packageData->pushedPrototypes.clear();
            }
    };
    std::vector<ProceduralMaterialData*> packed;
    for (ProceduralMaterialData* s : list)
    {
        if ((s->m_Flags & kMaterialFailed) || s->m_LoadingBehavior == 3)
            continue;
        pushing = s;
        SubstancePackageData* package = s->packageData.get();
        const KitGraph* graph = package != nullptr ? package->FindGraph(s->m_PrototypeName) : nullptr;
        if (graph == nullptr)
        {
            ReportError("Failed to pack substance (substanceLinkerHandlePushAssemblyMemory)", s->ownerID, 1);
            s->m_Flags |= kMaterialFailed;
            continue;
        }
        // Linked uids start out equal to the package uids, so an output the linker does not rename
        // still has a valid one. This must precede the push, whose rename callback overwrites
        // them.
        for (ProceduralOutputRecord& r : s->outputs)
            r.linkedUid = r.packageUid;
        // Identifiers not learned yet come from the graph's own description.
        if (!s->m_Inputs.empty() && s->m_Inputs[0].internalIdentifier == 0)
            for (SubstanceInput& in : s->m_Inputs)
                for (const KitInput& k : graph->inputs)
                    if (k.name == in.name)
                        in.internalIdentifier = k.uid;
        for (SubstanceInput& in : s->m_Inputs)
            in.linkedIdentifier = in.internalIdentifier;
        for (ProceduralOutputRecord& r : s->outputs)
            r.linkedAlphaSourceUid = r.packageAlphaSourceUid;
        const bool samePrototype = std::find(package->pushedPrototypes.begin(), package->pushedPrototypes.end(), s->m_PrototypeName) !=
                                   package->pushedPrototypes.end();
        // A package is pushed once for its different prototypes and again when a prototype
        // repeats. Materials using A, B, A cause two pushes, for the first and the second A.
        if (!package->pushed || samePrototype)
        {
            if (linker.PushAssembly(package->graphs) != 0)
            {
                ReportError("Failed to pack substance (substanceLinkerHandlePushAssemblyMemory)", s->ownerID, 1);
                s->m_Flags |= kMaterialFailed;
                continue;
            }
            package->pushed = true;
        }
        package->pushedPrototypes.push_back(s->m_PrototypeName);
        if (int r = ShuffleOutputs(linker, s->outputs, s->m_Inputs))
        {
            ReportError(FormatLogString("Failed to pack substance (ShuffleOutputs, %d)", r), s->ownerID, uint32_t(r));
            s->m_Flags |= kMaterialFailed;
            continue;
        }
        // Builds size and seed into the linked data as constants. They may then be missing from
        // the handle, which the input check further down allows for.
        if (s->m_Flags & kMaterialConstSizeAndSeed)
            for (const SubstanceInput& in : s->m_Inputs)
                if (in.name == "$outputsize" || in.name == "$randomseed")
                {
                    const int32_t v[4] = {TruncateInputValue(in.value.scalar[0]), TruncateInputValue(in.value.scalar[1]),
                                          TruncateInputValue(in.value.scalar[2]), TruncateInputValue(in.value.scalar[3])};
                    if (linker.FixInput(in.linkedIdentifier, v) != 0)
                        break;
                }
        packed.push_back(s);
    }
    // From here on no material is being pushed, so later rename callbacks are ignored.
    pushing = nullptr;
    if (packed.empty())
    {
        clearMarks();
        return;
    }
    // Starts from an empty selection, so graphs that came along with a package but belong to no
    // packed material are not selected.
    if (linker.ClearSelection() != 0)
    {
        ReportError("Failed to pack substances (substanceLinkerHandleSelectOutputs)", packed[0]->ownerID, 1);
        MarkMaterialsFailed(packed);
        clearMarks();
        return;
    }
    // Goes backwards so that erasing a failed material does not shift the indices still to be
    // visited. The break is needed because the loop's material has just been erased.
    for (size_t i = packed.size(); i-- > 0;)
        for (const ProceduralOutputRecord& r : packed[i]->outputs)
            if (int result = linker.SelectOutput(r.shuffleSourceUid))
            {
                ReportError(FormatLogString("Failed to pack substance (Substance_Linker_Select_Select, %d)", result), packed[i]->ownerID,
                            uint32_t(result));
                packed[i]->m_Flags |= kMaterialFailed;
                packed.erase(packed.begin() + std::ptrdiff_t(i));
                break;
            }
    if (packed.empty())
    {
        clearMarks();
        return;
    }
    auto data = std::make_shared<SubstanceData>();
    // The store is keyed by prototype name alone, so it is used only for a material packed by
    // itself; data linked from several materials would not fit that key.
    SubstanceLinkedDataStore* store = packed.size() == 1 && (packed[0]->m_Flags & kMaterialPackageStore) ? &packed[0]->packageData->linkedStore : nullptr;
    if (store != nullptr && store->Has(packed[0]->m_PrototypeName))
    {
        // A stored result saves the link step. The push and shuffle above were still needed, as
        // they assign the linked uids.
        data->linkedBytes = store->Get(packed[0]->m_PrototypeName);
        data->bytesNotOwned = true;
    }
    else
    {
        std::vector<uint8_t> linked;
        if (linker.Link(linked) != 0)
        {
            ReportError("Failed to pack substances (substanceLinkerHandleLink)", packed[0]->ownerID, 1);
            MarkMaterialsFailed(packed);
            clearMarks();
            return;
        }
        bool stored = false;
        if (store != nullptr)
        {
            stored = store->Save(packed[0]->m_PrototypeName, linked);
            if (stored)
            {
                data->linkedBytes = std::move(linked);
                data->bytesNotOwned = true;
            }
            else
                WarningStringMsg("Failed to save SBSBIN data for material %s", packed[0]->m_PrototypeName.c_str());
        }
        // A failed save is not fatal: the data then keeps its own copy, as it does without a
        // store.
        if (!stored && !data->CopyLinkedBytes(linked, packed))
        {
            clearMarks();
            return;
        }
    }
    clearMarks();
    data->handle = OpenHandle(data->linkedBytes);
    if (data->handle)
        data->handle->SetAllocator(&SubstanceSystem::OnMalloc);
    if (!data->handle)
    {
        ReportError("Failed to pack substances (substanceHandleInit)", packed[0]->ownerID, 1);
        MarkMaterialsFailed(packed);
        return;
    }
    for (ProceduralMaterialData* s : packed)
    {
        bool ok = true;
        for (SubstanceInput& in : s->m_Inputs)
        {
            const int index = data->handle->FindInput(in.linkedIdentifier);
            in.internalIndex = uint32_t(index);
            // Inputs fixed at link time may lack an index; for other inputs a missing index fails
            // this material alone.
            const bool excused = (s->m_Flags & kMaterialConstSizeAndSeed) && (in.name == "$outputsize" || in.name == "$randomseed");
            if (index < 0 && !excused)
            {
                ReportError("Failed to pack substances (SubstanceInputDesc)", s->ownerID, 1);
                s->m_Flags |= kMaterialFailed;
                ok = false;
                break;
            }
        }
        if (!ok)
            continue;
        // AddPending and the flag go together: the first upload for this material clears the flag
        // and removes the pending mark.
        data->AddPending();
        s->m_Flags |= kMaterialFirstGenerationPending;
        s->substanceData = data;
    }
}

// Packs the gathered snapshots and returns every one of them to the main queue, including failed
// ones, so that their flags reach the live materials.
void SubstanceSystem::PackPending()
{
    if (m_PackingList.empty())
        return;
    std::vector<ProceduralMaterialData*> list;
    for (auto& s : m_PackingList)
        list.push_back(s.get());
    // Must finish before the queue lock is taken, because packing can call ReportError, which
    // takes that lock itself.
    PackSubstances(list);
    bool releaseDue = false;
    const bool runtime = GetRuntimeModeFlag() != 0;
    LockMainQueue();
    for (auto& s : m_PackingList)
    {
        // The snapshot is only integrated if packing failed, or if at runtime the material
        // generates on request and nobody has asked yet. Otherwise its generation follows.
        const bool integrateOnly = (s->m_Flags & kMaterialFailed) || (!(s->m_Flags & kMaterialGenerationRequested) && runtime &&
                                                                      GeneratesOnRequestOnly(s->m_LoadingBehavior));
        m_PendingCommands.fetch_add(1);
        m_MainQueue.push_back(SubstanceCommand{integrateOnly ? kCmdIntegrate : kCmdPacked, s});
        releaseDue = releaseDue || (!integrateOnly && !GeneratesOnRequestOnly(s->m_LoadingBehavior));
    }
    // The release is queued behind the packed commands. The main thread runs them in order, so the
    // generations they post come before the return to the idle budget.
    if (releaseDue)
    {
        m_PendingCommands.fetch_add(1);
        SubstanceCommand c{kCmdQueueRelease};
        c.materialID = m_PackingList.back()->ownerID;
        m_MainQueue.push_back(std::move(c));
    }
    UnlockMainQueue();
    m_PackingList.clear();
    // WaitForAll watches this size, so progress jumps when a whole group is done.
    m_PackingListSize.store(0);
}

// Working sets of one request.
struct GenerationWork
{
    std::set<uint32_t> wanted;    // package uids to compute
    std::set<uint32_t> cached;    // package uids read from the cache
    std::vector<uint32_t> pushed; // linked uids pushed for computation
    bool changed = false;
};

namespace
{
bool IsFixedInput(const ProceduralMaterialData& s, const SubstanceInput& in)
{
    return (s.m_Flags & kMaterialConstSizeAndSeed) && (in.name == "$outputsize" || in.name == "$randomseed");
}
} // namespace

// Called twice with outputs in between. Pass 0 sends values to the handle and collects the
// affected outputs; pass 1 clears the input flags and marks the work as changed again if needed.
void ProceduralMaterialData::ApplyInputs(int pass, GenerationWork& work, SubstanceSystem& system)
{
    KitHandle* handle = GetEngineHandle();
    size_t k = 0;
    for (SubstanceInput& in : m_Inputs)
    {
        const bool image = in.internalType == 5;
        const bool fixed = IsFixedInput(*this, in);
        const bool dirty = (in.flags & kInputDirty) != 0;
        if (dirty)
            work.changed = true;
        else if (fixed)
        {
            // Every path must advance k for an image input, since k indexes imageInputs. For
            // inputs float, image, float, image the two images use records 0 and 1.
            k += image;
            continue;
        }
        if (pass == 1)
        {
            // Hints say what is about to change; our generator has no use for them.
            if (in.flags & (kInputChanged | kInputHint))
            {
                work.changed = true;
                in.flags &= ~kInputChanged;
            }
            if (dirty)
                in.flags &= ~kInputDirty;
        }
        else if (dirty || (in.flags & kInputChanged) || image)
        {
            if (!fixed)
            {
                float value[4];
                std::memcpy(value, in.value.scalar, sizeof(value));
                bool set = true;
                if (IsIntegerType(in.internalType))
                    for (float& v : value)
                        v = float(TruncateInputValue(v));
                else if (image)
                {
                    if (k >= imageInputs.size())
                    {
                        system.ReportError("Failed to apply substance input image", ownerID, 0);
                        set = false;
                    }
                    else if (in.value.texture != 0)
                    {
                        // The pixels come from the main thread; the generator folds their sum in.
                        SubstanceImageInput& record = imageInputs[k];
                        // Blocks the worker until the main thread runs ServeTextureInput. The 4 by
                        // 4 image holds 64 bytes.
                        record.decoded = system.RequestTextureInput(ownerID, in.value.texture, 4, 4);
                        uint32_t sum = 0;
                        // Folds the pixels in order, so bytes 1 and 2 give 33. The mask below
                        // keeps 24 bits, which a float can hold exactly.
                        for (uint8_t b : record.decoded.pixels)
                            sum = sum * 31 + b;
                        value[0] = float(sum & 0xFFFFFF);
                    }
                }
                else if (GetComponentCount(in.internalType) == 0)
                {
                    system.ReportError("Unsupported substance input type", ownerID, 0);
                    set = false;
                }
                if (set && handle != nullptr)
                    handle->SetInput(handle->FindInput(in.linkedIdentifier), value);
            }
            // Done for fixed inputs too when they are dirty: no value is sent, but the outputs
            // they alter are still wanted.
            work.wanted.insert(in.alteredTexturesUID.begin(), in.alteredTexturesUID.end());
        }
        k += image;
    }
}

// Turns the wanted package uids into linked uids for the generator, leaving out outputs without a
// texture and those already read from the cache.
void ProceduralMaterialData::ApplyOutputs(int pass, GenerationWork& work)
{
    // An output that has a texture but no content yet is wanted even if no input changed.
    if (pass == 0)
        for (const ProceduralOutputRecord& r : outputs)
            if (r.texture != 0 && !r.hasContent)
            {
                work.wanted.insert(r.packageUid);
                work.changed = true;
            }
    std::vector<uint32_t> list;
    for (const ProceduralOutputRecord& r : outputs)
        if (r.texture != 0 && work.wanted.count(r.packageUid) != 0 && work.cached.count(r.packageUid) == 0)
            list.push_back(r.linkedUid);
    if (list.empty())
    {
        // With nothing left to compute the work counts as unchanged. The second pass repeats this,
        // because ApplyInputs may have set the mark again in between.
        work.wanted.clear();
        work.changed = false;
        return;
    }
    if (pass == 0)
        work.pushed = list;
}

// Returns false when there is no handle or nothing to do; the caller then posts a failed
// generation, which gives the pending count back. True makes the caller send whatever images were
// gathered.
bool ProceduralMaterialData::Generate(SubstanceSystem& system, Cache* outputCache)
{
    std::map<int32_t, GeneratedImage>& generated = system.GetGeneratedOutputs();
    if (m_Flags & kMaterialFailed)
        return true;
    GenerationWork work;
    CacheRequest cache;
    cache.cache = outputCache;
    std::memcpy(cache.hash, m_Hash, 16);
    cache.loadingBehaviour = cache.cache == nullptr ? 1 : m_LoadingBehavior;
    cache.materialFlags = &m_Flags;
    for (const ProceduralOutputRecord& r : outputs)
        cache.outputs.push_back(CachedOutput{r.texture, r.packageUid, r.textureFormat, r.textureState});
    std::map<int32_t, GeneratedImage> fromCache;
    const bool allCached = LoadOutputsFromCache(cache, fromCache, work.cached);
    // Partial hits are kept as well: work.cached keeps them out of the computation, and the images
    // are delivered with the computed ones.
    system.MergeCachedOutputs(std::move(fromCache));
    // Comes before the handle check, so a fully cached material needs no engine handle.
    if (allCached)
    {
        for (SubstanceInput& in : m_Inputs)
            in.flags &= ~kInputDirty;
        m_Flags &= ~kMaterialAll;
        return true;
    }
    KitHandle* handle = GetEngineHandle();
    if (handle == nullptr)
        return false;
    system.MakeCurrent(substanceData);
    // Read before the flag is cleared below: a request for all outputs holds for one generation.
    const bool all = (m_Flags & kMaterialAll) != 0;
    const bool readable = (m_Flags & kMaterialReadable) != 0;
    m_Flags &= ~kMaterialAll;
    ApplyInputs(0, work, system);
    if (all || readable)
        for (const ProceduralOutputRecord& r : outputs)
            work.wanted.insert(r.packageUid);
    ApplyOutputs(0, work);
    ApplyInputs(1, work, system);
    ApplyOutputs(1, work);
    // Set after the passes, since ApplyOutputs can reset it.
    if (all || readable)
        work.changed = true;
    if (!readable && !work.changed)
        return false;
    std::map<uint32_t, GeneratedImage> computed;
    if (!handle->Compute(work.pushed, computed))
    {
        system.ReportError("Failed to start substance computation", ownerID, 2);
        return true;
    }
    std::map<int32_t, GeneratedImage> fresh;
    for (const ProceduralOutputRecord& r : outputs)
        if (auto it = computed.find(r.linkedUid); it != computed.end() && r.texture != 0)
            fresh[r.texture] = it->second;
    // Saved before the loop below moves the images out and leaves them empty.
    SaveOutputsToCache(cache, fresh, work.cached);
    for (auto& [texture, image] : fresh)
        generated[texture] = std::move(image);
    return true;
}

void SubstanceSystem::Generate(std::shared_ptr<ProceduralMaterialData> snapshot, Cache* outputCache)
{
    // Dropped while generation is off: the snapshot goes and nothing comes back.
    if (m_GenerationEnabled.load() < 1)
        return;
    ProceduralMaterialData& s = *snapshot;
    // The scratch map belongs to one request at a time; it is cleared before and after, so no
    // images pass from one material to the next.
    m_GeneratedOutputs.clear();
    std::map<int32_t, GeneratedImage>& outputs = m_GeneratedOutputs;
    const bool ok = s.Generate(*this, outputCache);
    LockMainQueue();
    m_PendingCommands.fetch_add(1);
    // The snapshot goes first, so the live material has its new state before its images arrive.
    // One lock covers the whole group, and the main thread takes it over in one swap.
    m_MainQueue.push_back(SubstanceCommand{kCmdIntegrate, snapshot});
    if (ok)
        for (auto& [texture, image] : outputs)
        {
            SubstanceCommand c{kCmdOutput};
            c.materialID = s.ownerID;
            c.textureID = texture;
            c.image = std::make_shared<GeneratedImage>(std::move(image));
            m_PendingCommands.fetch_add(1);
            m_MainQueue.push_back(std::move(c));
        }
    else
    {
        SubstanceCommand c{kCmdGenerationFailed};
        c.materialID = s.ownerID;
        m_PendingCommands.fetch_add(1);
        m_MainQueue.push_back(std::move(c));
    }
    UnlockMainQueue();
    m_GeneratedOutputs.clear();
}

void SubstanceSystem::IntegrateSnapshot(const ProceduralMaterialData& snapshot)
{
    if (ProceduralMaterial* m = ProceduralMaterial::Find(snapshot.ownerID))
        m->IntegrateSnapshot(snapshot);
}

void SubstanceSystem::RegisterAnimated(ProceduralMaterial& m)
{
    if ((m.data.m_Flags & kMaterialAnimated) && std::find(m_Animated.begin(), m_Animated.end(), m.GetID()) == m_Animated.end())
        m_Animated.push_back(m.GetID());
}

void SubstanceSystem::UnregisterAnimated(ProceduralMaterial& m) { std::erase(m_Animated, m.GetID()); }

void SubstanceSystem::SetInputValue(ProceduralMaterial& m, SubstanceInput& input, const SubstanceValue& value)
{
    if (!(m.data.m_Flags & kMaterialFailed))
        m.SetInputValue(input, value);
}

size_t SubstanceSystem::GetHandleUserCount(KitHandle* handle)
{
    std::lock_guard<std::mutex> lock(m_HandleUsersMutex);
    auto it = m_HandleUsers.find(handle);
    return it != m_HandleUsers.end() ? it->second.size() : 0;
}

// Copies the users under the mutex and calls them after releasing it, so a material's release code
// can use the user table without deadlock.
void SubstanceSystem::NotifyHandleUsers(KitHandle* handle)
{
    std::set<int32_t> users;
    {
        std::lock_guard<std::mutex> lock(m_HandleUsersMutex);
        if (auto it = m_HandleUsers.find(handle); it != m_HandleUsers.end())
            users = it->second;
    }
    for (int32_t id : users)
        if (ProceduralMaterial* m = ProceduralMaterial::Find(id))
            m->data.ReleaseImageInputData();
}

void SubstanceSystem::ForgetSubstanceData(const SubstanceData& data)
{
    if (data.handle)
    {
        std::lock_guard<std::mutex> lock(m_HandleUsersMutex);
        // The entry must go before the handle is destroyed: a later handle could get the same
        // address and inherit these users.
        m_HandleUsers.erase(data.handle.get());
    }
    // The current data is held weakly: once its last holder lets go it is no longer current.
}

// Frees the handle at once, except on the main thread while the worker is busy. The batch may
// still use it then, so it is queued and released on the worker later.
void SubstanceSystem::ReleaseEngineHandle(std::unique_ptr<KitHandle> handle)
{
    if (!handle)
        return;
    if (Thread::CurrentThreadIsMainThread() && m_GenerationBusy.load() > 0)
    {
        SubstanceCommand c{kCmdReleaseHandle};
        c.handle = std::shared_ptr<KitHandle>(std::move(handle));
        PostToGeneration(std::move(c));
        return;
    }
    handle.reset();
}

void SubstanceSystem::MergeCachedOutputs(std::map<int32_t, GeneratedImage>&& cached)
{
    for (auto& entry : cached)
        m_GeneratedOutputs[entry.first] = std::move(entry.second);
    cached.clear();
}

// Removes one material from a handle's users and drops the entry with its last user, so the table
// holds no empty sets.
void SubstanceSystem::ForgetHandleResults(KitHandle* handle, int32_t materialID)
{
    std::lock_guard<std::mutex> lock(m_HandleUsersMutex);
    if (auto it = m_HandleUsers.find(handle); it != m_HandleUsers.end())
    {
        it->second.erase(materialID);
        if (it->second.empty())
            m_HandleUsers.erase(it);
    }
}

// Goes through the queue instead of setting the flag directly, so generations queued earlier still
// run under the old setting.
void SubstanceSystem::EnableGeneration(bool enabled)
{
    SubstanceCommand c{kCmdEnableGeneration};
    c.code = enabled ? 1u : 0u;
    PostToGeneration(std::move(c));
}

void SubstanceSystem::ReportError(const std::string& message, int32_t materialID, uint32_t code)
{
    SubstanceCommand c{kCmdReportError};
    c.materialID = materialID;
    c.code = code;
    c.message = message;
    PostToMainQueue(std::move(c));
}

// Must be called on the worker: it waits without a time-out for the main thread's Integrate, so a
// call from the main thread would wait for itself.
GeneratedImage SubstanceSystem::RequestTextureInput(int32_t materialID, int32_t textureID, int width, int height)
{
    GeneratedImage image;
    image.width = uint16_t(width);
    image.height = uint16_t(height);
    image.mipCount = 1;
    image.pixels.resize(size_t(width) * size_t(height) * 4);
    m_InputMaterial = materialID;
    m_InputTexture = textureID;
    m_InputImage = &image;
    // Stored last, because it publishes the fields above. The main thread writes through the
    // pointer into the local image, which lives on while this function waits.
    m_InputRequested.store(1);
    m_TextureInputServed.WaitForSignal();
    return image;
}

void SubstanceSystem::ServeTextureInput()
{
    // Clears the request before serving it, so it is answered once.
    if (!CompareExchange(m_InputRequested, 1, 0))
        return;
    GeneratedImage& image = *m_InputImage;
    GeneratedImage copy;
    const TextureCopy result = copyTexturePixels ? copyTexturePixels(m_InputTexture, copy) : kTextureMissing;
    if (result == kTextureCopied && copy.pixels.size() >= image.pixels.size())
    {
        // Textures keep their bottom row first; the kit reads the top row first.
        const size_t row = size_t(image.width) * 4;
        const size_t rows = row != 0 ? image.pixels.size() / row : 0;
        // For a 4 by 4 image a row has 16 bytes, and source row 0 lands at byte 48 of the target.
        for (size_t y = 0; y < rows; ++y)
            std::copy_n(copy.pixels.begin() + std::ptrdiff_t(y * row), row, image.pixels.begin() + std::ptrdiff_t((rows - 1 - y) * row));
    }
    else
    {
        // A texture that exists but cannot be read is reported; one that is gone is not.
        const ProceduralMaterial* m = ProceduralMaterial::Find(m_InputMaterial);
        const char* name = m != nullptr ? m->GetName().c_str() : "";
        if (result == kTextureNotInMemory)
            ReportLogMessage(FormatLogString("ProceduralMaterial(%s): Unexpected error (Texture input is not in RAM), try a reimport", name).c_str(),
                             0, __FILE__, __LINE__, kLogModeError, m_InputTexture);
        else if (result == kTextureUndecodable || result == kTextureCopied)
            ReportLogMessage(FormatLogString("ProceduralMaterial(%s): Texture input is compressed in undecompressable format, you should "
                                             "switch it to RAW, then reimport the material", name).c_str(),
                             0, __FILE__, __LINE__, kLogModeError, m_InputTexture);
        for (size_t p = 0; p + 3 < image.pixels.size(); p += 4) // opaque red
            image.pixels[p] = 255, image.pixels[p + 1] = 0, image.pixels[p + 2] = 0, image.pixels[p + 3] = 255;
    }
    // Signalled on both paths, since the worker is waiting whether or not the pixels could be
    // read.
    m_TextureInputServed.Signal();
}

std::array<uint8_t, 112> SubstanceSystem::BuildHardwareResources(int processorUsage, int processorCount, uint64_t budget)
{
    std::array<uint8_t, 112> record{};
    const int half = std::max(1, processorCount / 2);
    // With usage 2 and 8 processors, half is 4: bytes 4 to 7 get 9 and bytes 8 to 35 get 1. Usage
    // 1 gives 9 to the first entry alone, and other values give it to all 32.
    for (int i = 0; i < 32; ++i)
        record[size_t(4 + i)] = ((processorUsage == 2 && i >= half) || (processorUsage == 1 && i > 0)) ? 1 : 9;
    // Written lowest byte first on any platform. A budget of 64 MiB, 0x4000000, puts 4 into byte
    // 75 and 0 into the other seven.
    for (int b = 0; b < 8; ++b)
        record[size_t(72 + b)] = uint8_t(budget >> (8 * b));
    return record;
}

// The data must not be null; Generate calls this only after it has found an engine handle.
void SubstanceSystem::MakeCurrent(const std::shared_ptr<SubstanceData>& data)
{
    // The handle made current works with the active budget, the one before it goes idle. Held
    // weakly: a packed result nobody uses any more is simply gone.
    if (std::shared_ptr<SubstanceData> previous = m_Current.lock())
        if (previous != data && previous->handle && previous->handle.get() != data->handle.get())
            SetMemoryBudget(*previous, false);
    SetMemoryBudget(*data, true);
    m_Current = data;
}

void SubstanceSystem::SetMemoryBudget(SubstanceData& data, bool active)
{
    if (!data.handle)
        return;
    uint64_t budget = GetSubstanceMemoryBudgetBytes(active ? data.activeLevel : data.idleLevel);
    // An active budget of 1 is replaced by 64 MiB, while an idle handle keeps the 1.
    if (active && budget == 1)
        budget = 64ull << 20;
    const std::array<uint8_t, 112> record = BuildHardwareResources(processorUsage, GetProcessorCount(), budget);
    // The values are set first and then applied; if setting fails, nothing is applied. Failures
    // are logged and not returned, so generation goes on.
    if (data.handle->SetHardwareResources(record.data()) != 0)
    {
        ErrorString("Failed to set substance memory budget");
        return;
    }
    if (data.handle->ApplyHardwareResources() != 0)
        ErrorString("Failed to update substance memory budget");
}
} // namespace Procedural
