#include "Runtime/Shaders/Procedural/SubstanceSystem.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Player/TimeManager.h"

namespace Procedural
{
namespace
{
SubstanceSystem* s_Instance = nullptr;
constexpr int kResultsPerFrame = 40;
constexpr size_t kKeptCommandCapacity = 33;

bool CompareExchange(std::atomic<int>& a, int from, int to) { return a.compare_exchange_strong(from, to); }
} // namespace

SubstanceSystem* SubstanceSystem::Get() { return s_Instance; }

SubstanceSystem::SubstanceSystem()
{
    s_Instance = this;
    m_Thread.SetName("Substance");
    m_Thread.Run(&GenerationThreadEntry, this);
}

SubstanceSystem::~SubstanceSystem()
{
    WaitForAll();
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
        system->m_BatchReady.WaitForSignal();
        if (system->m_Thread.IsQuitSignaled())
            break;
        system->RunCommands(system->m_GenerationBatch);
        system->m_GenerationBusy.store(0);
    }
    return nullptr;
}

void SubstanceSystem::RunCommands(std::vector<SubstanceCommand>& commands)
{
    for (SubstanceCommand& c : commands)
    {
        RunCommand(c);
        m_PendingCommands.fetch_sub(1);
    }
    const bool large = commands.size() >= kKeptCommandCapacity;
    commands.clear();
    if (large)
        commands.shrink_to_fit();
}

void SubstanceSystem::RunCommand(SubstanceCommand& c)
{
    switch (c.kind)
    {
    case kCmdReleaseSnapshot:
        if (c.snapshot && c.snapshot->substanceData)
            SetMemoryBudget(*c.snapshot->substanceData, false);
        break;
    case kCmdReportError:
    {
        const ProceduralMaterial* m = ProceduralMaterial::Find(c.materialID);
        ReportLogMessage(FormatLogString("%s Material(%s) Error Code (%u)", c.message.c_str(), m != nullptr ? m->GetName().c_str() : "INVALID",
                                         c.code).c_str(),
                         0, __FILE__, __LINE__, kLogModeError, 0);
        break;
    }
    case kCmdPackPending:
        PackPending();
        break;
    case kCmdGenerate:
        Generate(c.snapshot);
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
        IntegrateSnapshot(*c.snapshot);
        if (ProceduralMaterial* m = ProceduralMaterial::Find(c.snapshot->ownerID))
            QueueSubstance(*m, false);
        break;
    case kCmdIntegrate:
        IntegrateSnapshot(*c.snapshot);
        break;
    case kCmdOutput:
        m_Results[c.materialID].emplace_back(c.textureID, c.image);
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

void SubstanceSystem::PostToGeneration(SubstanceCommand command)
{
    m_PendingCommands.fetch_add(1);
    m_GenerationQueue.push_back(std::move(command));
}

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

void SubstanceSystem::UnlockMainQueue() { m_MainQueueLock.store(0); }

void SubstanceSystem::PostToMain(SubstanceCommand command)
{
    LockMainQueue();
    m_PendingCommands.fetch_add(1);
    m_MainQueue.push_back(std::move(command));
    UnlockMainQueue();
}

std::shared_ptr<ProceduralMaterialData> SubstanceSystem::Snapshot(const ProceduralMaterial& material) const
{
    auto s = std::make_shared<ProceduralMaterialData>();
    material.TakeSnapshot(*s);
    return s;
}

void SubstanceSystem::Integrate(int flags)
{
    if (m_PackingRequests.exchange(0) > 0)
        PostToGeneration(SubstanceCommand{kCmdPackPending});

    if (CompareExchange(m_MainQueueLock, 0, 1))
    {
        // Run outside the lock, so commands may post again.
        std::vector<SubstanceCommand> commands;
        commands.swap(m_MainQueue);
        UnlockMainQueue();
        if (CompareExchange(m_LockWaiter, 1, 0))
            m_MainQueueFree.Signal();
        RunCommands(commands);
    }

    if (!m_GenerationQueue.empty() && CompareExchange(m_GenerationBusy, 0, 1))
    {
        m_GenerationBatch.swap(m_GenerationQueue);
        m_BatchReady.Signal();
    }

    ServeTextureInput();

    if (!m_Waiting && !(flags & 1))
    {
        const TimeManager* time = GetTimeManagerPtr();
        const float now = time != nullptr ? float(time->GetCurTime()) : 0.0f;
        std::erase_if(m_Animated, [](int32_t id) { return ProceduralMaterial::Find(id) == nullptr; });
        const std::vector<int32_t> animated = m_Animated;
        for (int32_t id : animated)
            if (ProceduralMaterial* m = ProceduralMaterial::Find(id))
                m->UpdateAnimation(now);
    }

    // Uploads are bounded per frame; the rest wait for the next frames.
    int n = std::min<int>(int(m_Results.size()), kResultsPerFrame);
    for (auto it = m_Results.begin(); n-- > 0 && it != m_Results.end(); it = m_Results.erase(it))
    {
        ProceduralMaterial* m = ProceduralMaterial::Find(it->first);
        for (auto& [textureID, image] : it->second)
        {
            if (m != nullptr)
                if (ProceduralTexture* t = ProceduralTexture::Find(textureID))
                    t->UploadGeneratedOutput(*image, (m->data.flags & kMaterialReadable) != 0);
            m_PendingOutputs.fetch_sub(1);
        }
        if (m == nullptr)
            continue;
        if (m->data.flags & kMaterialFirstGenerationPending)
        {
            m->data.flags &= ~kMaterialFirstGenerationPending;
            if (m->data.substanceData)
                m->data.substanceData->RemovePending();
        }
        --m->pendingGenerationCount;
    }
}

bool SubstanceSystem::IsProcessing() const { return m_PendingCommands.load() > 0 || m_PendingOutputs.load() > 0; }

void SubstanceSystem::WaitForAll(ProceduralProgress* progress)
{
    m_Waiting = true;
    size_t c = m_PackingListSize.load();
    if (progress != nullptr)
        progress->total += float(c);
    while (IsProcessing())
    {
        Integrate(0);
        if (progress != nullptr)
        {
            const size_t now = m_PackingListSize.load();
            progress->done = std::min(progress->done + float(c > now ? c - now : 0), progress->total);
            if (progress->progress != nullptr)
                *progress->progress = progress->total == 0 ? 1.0f : progress->done * progress->scale / progress->total;
            c = now;
        }
        Thread::Sleep(0.001);
    }
    m_Waiting = false;
}

void SubstanceSystem::QueueSubstance(ProceduralMaterial& m, bool release)
{
    if ((m.data.flags & kMaterialFailed) || !m.CheckNotFrozen("QueueSubstance"))
        return;
    if (KitHandle* handle = m.GetEngineHandle())
    {
        const std::shared_ptr<SubstanceData>& data = m.data.substanceData;
        if (release)
        {
            if (std::any_of(m_GenerationQueue.begin(), m_GenerationQueue.end(), [&](const SubstanceCommand& c) {
                    return c.kind == kCmdReleaseSnapshot && c.snapshot->substanceData == data;
                }))
                return;
            m_HandleUsers[handle].insert(m.GetID());
            PostToGeneration(SubstanceCommand{kCmdReleaseSnapshot, Snapshot(m)});
            return;
        }
        if (std::any_of(m_GenerationQueue.begin(), m_GenerationQueue.end(), [&](const SubstanceCommand& c) {
                return c.kind == kCmdGenerate && c.snapshot->ownerID == m.GetID();
            }))
        {
            --m.pendingGenerationCount;
            return;
        }
        PostToGeneration(SubstanceCommand{kCmdGenerate, Snapshot(m)});
        return;
    }
    if (GeneratesOnRequestOnly(m.data.loadingBehaviour))
        m.data.flags |= kMaterialGenerationRequested;
    if (QueueForPacking(m) && m.data.loadingBehaviour != 3)
        --m.pendingGenerationCount;
}

bool SubstanceSystem::QueueForPacking(ProceduralMaterial& m)
{
    if ((m.data.flags & kMaterialFailed) || m.GetEngineHandle() != nullptr)
        return false;
    if (std::any_of(m_GenerationQueue.begin(), m_GenerationQueue.end(), [&](const SubstanceCommand& c) {
            return c.kind == kCmdAddToPacking && c.snapshot->ownerID == m.GetID();
        }))
        return true;
    PostToGeneration(SubstanceCommand{kCmdAddToPacking, Snapshot(m)});
    m_PackingRequests.fetch_add(1);
    return false;
}

void SubstanceSystem::PackPending()
{
    if (m_PackingList.empty())
        return;
    // Every graph that can be found is linked into one binary shared by its materials.
    std::vector<const KitGraph*> graphs;
    std::vector<ProceduralMaterialData*> linked;
    for (auto& s : m_PackingList)
    {
        if ((s->flags & kMaterialFailed) || s->loadingBehaviour == 3)
            continue;
        const KitGraph* g = s->packageData ? s->packageData->FindGraph(s->prototypeName) : nullptr;
        if (g == nullptr)
        {
            s->flags |= kMaterialFailed;
            ReportError("Failed to link substance: no graph named '" + s->prototypeName + "'", s->ownerID, 1);
            continue;
        }
        graphs.push_back(g);
        linked.push_back(s.get());
    }
    if (!graphs.empty())
    {
        auto data = std::make_shared<SubstanceData>();
        data->handle = LinkGraphs(graphs);
        for (size_t i = 0; i < linked.size(); ++i)
        {
            ProceduralMaterialData& s = *linked[i];
            const LinkedGraph& lg = data->handle->GetGraphs()[i];
            for (SubstanceInput& in : s.inputs)
            {
                if (in.internalIdentifier == 0)
                    for (const KitInput& k : lg.graph.inputs)
                        if (k.name == in.name)
                            in.internalIdentifier = k.uid;
                in.linkedIdentifier = lg.uidBase + in.internalIdentifier;
                in.internalIndex = uint32_t(data->handle->FindInput(in.linkedIdentifier));
            }
            for (ProceduralOutputRecord& r : s.outputs)
                r.linkedUid = lg.uidBase + r.packageUid;
            s.substanceData = data;
            s.flags |= kMaterialFirstGenerationPending;
            data->pending.fetch_add(1);
        }
    }
    bool releaseDue = false;
    LockMainQueue();
    for (auto& s : m_PackingList)
    {
        const bool integrateOnly = (s->flags & kMaterialFailed) ||
                                   (!(s->flags & kMaterialGenerationRequested) && GeneratesOnRequestOnly(s->loadingBehaviour));
        m_PendingCommands.fetch_add(1);
        m_MainQueue.push_back(SubstanceCommand{integrateOnly ? kCmdIntegrate : kCmdPacked, s});
        releaseDue = releaseDue || (!integrateOnly && !GeneratesOnRequestOnly(s->loadingBehaviour));
    }
    if (releaseDue)
    {
        m_PendingCommands.fetch_add(1);
        SubstanceCommand c{kCmdQueueRelease};
        c.materialID = m_PackingList.back()->ownerID;
        m_MainQueue.push_back(std::move(c));
    }
    UnlockMainQueue();
    m_PackingList.clear();
    m_PackingListSize.store(0);
}

void SubstanceSystem::Generate(std::shared_ptr<ProceduralMaterialData> snapshot)
{
    ProceduralMaterialData& s = *snapshot;
    KitHandle* handle = s.GetEngineHandle();
    std::map<int32_t, GeneratedImage> outputs;
    bool ok = handle != nullptr && !(s.flags & kMaterialFailed);
    if (ok)
    {
        SetMemoryBudget(*s.substanceData, true);
        CacheRequest cache;
        cache.root = cacheRoot;
        std::memcpy(cache.hash, s.hash, 16);
        cache.loadingBehaviour = cacheRoot.empty() ? 1 : s.loadingBehaviour;
        cache.materialFlags = &s.flags;
        for (const ProceduralOutputRecord& r : s.outputs)
            cache.outputs.push_back(CachedOutput{r.texture, r.packageUid, r.textureFormat, r.textureState});
        std::set<uint32_t> cached;
        LoadOutputsFromCache(cache, outputs, cached);

        for (SubstanceInput& in : s.inputs)
        {
            if (!((in.flags & (kInputDirty | kInputChanged)) || (s.flags & kMaterialAll)))
                continue;
            float value[4];
            std::memcpy(value, in.value.scalar, sizeof(value));
            if (in.internalType == 5 && in.value.texture != 0)
            {
                // An image input: its pixels come from the main thread; the generator folds their sum in.
                const GeneratedImage pixels = RequestTextureInput(s.ownerID, in.value.texture, 4, 4);
                uint32_t sum = 0;
                for (uint8_t b : pixels.pixels)
                    sum = sum * 31 + b;
                value[0] = float(sum & 0xFFFFFF);
            }
            handle->SetInput(handle->FindInput(in.linkedIdentifier), value);
            in.flags &= ~(kInputDirty | kInputChanged);
        }
        std::vector<uint32_t> wanted;
        for (const ProceduralOutputRecord& r : s.outputs)
            if (r.texture != 0 && cached.count(r.packageUid) == 0)
                wanted.push_back(r.linkedUid);
        std::map<uint32_t, GeneratedImage> computed;
        ok = handle->Compute(wanted, computed);
        if (!ok)
            ReportError("Failed to start substance computation", s.ownerID, 2);
        std::map<int32_t, GeneratedImage> generated;
        for (const ProceduralOutputRecord& r : s.outputs)
            if (auto it = computed.find(r.linkedUid); it != computed.end() && r.texture != 0)
                generated[r.texture] = it->second;
        SaveOutputsToCache(cache, generated, cached);
        for (auto& [texture, image] : generated)
            outputs[texture] = std::move(image);
        s.flags &= ~kMaterialAll;
    }
    LockMainQueue();
    m_PendingCommands.fetch_add(1);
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
}

void SubstanceSystem::IntegrateSnapshot(const ProceduralMaterialData& snapshot)
{
    if (ProceduralMaterial* m = ProceduralMaterial::Find(snapshot.ownerID))
        m->IntegrateSnapshot(snapshot);
}

void SubstanceSystem::RegisterAnimated(ProceduralMaterial& m)
{
    if ((m.data.flags & kMaterialAnimated) && std::find(m_Animated.begin(), m_Animated.end(), m.GetID()) == m_Animated.end())
        m_Animated.push_back(m.GetID());
}

void SubstanceSystem::UnregisterAnimated(ProceduralMaterial& m) { std::erase(m_Animated, m.GetID()); }

void SubstanceSystem::SetInputValue(ProceduralMaterial& m, SubstanceInput& input, const SubstanceValue& value)
{
    if (!(m.data.flags & kMaterialFailed))
        m.SetInputValue(input, value);
}

void SubstanceSystem::ForgetHandleResults(KitHandle* handle, int32_t materialID)
{
    if (auto it = m_HandleUsers.find(handle); it != m_HandleUsers.end())
    {
        it->second.erase(materialID);
        if (it->second.empty())
            m_HandleUsers.erase(it);
    }
}

void SubstanceSystem::ReportError(const std::string& message, int32_t materialID, uint32_t code)
{
    SubstanceCommand c{kCmdReportError};
    c.materialID = materialID;
    c.code = code;
    c.message = message;
    PostToMain(std::move(c));
}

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
    m_InputRequested.store(1);
    m_TextureInputServed.WaitForSignal();
    return image;
}

void SubstanceSystem::ServeTextureInput()
{
    if (!CompareExchange(m_InputRequested, 1, 0))
        return;
    GeneratedImage& image = *m_InputImage;
    GeneratedImage copy;
    if (copyTexturePixels && copyTexturePixels(m_InputTexture, copy) && copy.pixels.size() >= image.pixels.size())
        std::copy(copy.pixels.begin(), copy.pixels.begin() + std::ptrdiff_t(image.pixels.size()), image.pixels.begin());
    else
        // A texture that is gone or cannot be read: opaque red.
        for (size_t p = 0; p + 3 < image.pixels.size(); p += 4)
            image.pixels[p] = 255, image.pixels[p + 1] = 0, image.pixels[p + 2] = 0, image.pixels[p + 3] = 255;
    m_TextureInputServed.Signal();
}

std::array<uint8_t, 112> SubstanceSystem::BuildHardwareResources(int processorUsage, int processorCount, uint64_t budget)
{
    std::array<uint8_t, 112> record{};
    const int half = std::max(1, processorCount / 2);
    for (int i = 0; i < 32; ++i)
        record[size_t(4 + i)] = ((processorUsage == 2 && i >= half) || (processorUsage == 1 && i > 0)) ? 1 : 9;
    for (int b = 0; b < 8; ++b)
        record[size_t(72 + b)] = uint8_t(budget >> (8 * b));
    return record;
}

void SubstanceSystem::SetMemoryBudget(SubstanceData& data, bool active)
{
    if (!data.handle)
        return;
    uint64_t budget = GetSubstanceMemoryBudgetBytes(active ? data.activeLevel : data.idleLevel);
    if (active && budget == 1)
        budget = 64ull << 20;
    const std::array<uint8_t, 112> record = BuildHardwareResources(processorUsage, int(std::thread::hardware_concurrency()), budget);
    if (data.handle->SetHardwareResources(record.data()) != 0)
        ErrorString("Failed to set substance memory budget");
}
} // namespace Procedural
