/*
 * Streams texture data from files to the graphics device in small steps. A submitted request waits
 * in the pending queue, gets a read slot and a block of the staging ring, may pass through a
 * preparation job, and reaches the device through the ready queue before it returns to the pool.
 * TimeSlice drives all of this after submission. Read slots are filled and emptied in circular
 * order, so staging memory is given back in the order it was taken. Waiters compare a request's
 * completion counter with the value they got on submission.
 */
#include "Runtime/GfxDevice/AsyncUploadManager.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/TextureConversion.h"
#include "Runtime/Core/IO/AsyncReadManager.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

// Index: [requests and pools] [time slice] [preparation job] [global manager]

namespace
{
    // When set, Upload calls this in place of the device's own cube upload.
    std::atomic<StreamedCubeUploadFunction> s_StreamedCubeUpload{nullptr};

    // The steady clock does not jump when the system time is changed, so differences between two
    // calls can be trusted as elapsed time.
    uint64_t NowNs()
    {
        return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // The largest staging allocation a request may ask for: sizes come from serialized texture
    // headers, so a corrupt one must not make the ring allocate gigabytes.
    const uint64_t kMaxRequestBytes = 1ull << 30;

    // Sums the level sizes, halving each side down to 1. If the levels 4x4, 2x2 and 1x1 take 64,
    // 16 and 4 bytes, the result is 84. One level of size 0 makes the whole result 0, which
    // callers treat as invalid.
    uint64_t ChainBytes(int width, int height, int format, int mipCount)
    {
        uint64_t total = 0;
        for (int level = 0; level < mipCount; ++level)
        {
            const uint32_t s = ComputeTextureSize(std::max(1, width >> level), std::max(1, height >> level), format);
            if (s == 0)
                return 0;
            total += s;
        }
        return total;
    }
}

// ---------------------------------------------------------------------------------------------
// [requests and pools]
struct AsyncUploadManager::Slot
{
    AsyncReadJob read;
    AsyncUploadRequest* owner = nullptr;
    bool busy = false; // a read was queued and not yet handled
};

// Lists each request the manager has created, pooled or in use. Requests are freed only in the
// manager's destructor, so a late completion check on an old pointer still reads live memory until
// then.
struct AsyncUploadManager::Allocations
{
    std::mutex lock;
    std::vector<AsyncUploadRequest*> requests;
};

// Leaves the completion counter alone, because earlier waiters still compare against it.
void AsyncUploadRequest::ResetForReuse()
{
    path.clear();
    fileOffset = 0;
    displayName.clear();
    textureIDs[0] = textureIDs[1] = 0;
    descriptor = 0;
    dataSize = 0;
    width = height = 0;
    mipCount = 1;
    uploadFlags = 0;
    imageCount = 1;
    filter = 1;
    wrap = 0;
    anisoLevel = 1;
    mipBias = 0.0f;
    prepare = nullptr;
    readData = nullptr;
    // Only drops the pointer; FinishRequest has freed the memory before this runs.
    replacingData = nullptr;
    replacingSize = 0;
    converted[0] = converted[1] = AsyncConvertedImage();
    allocatedSize = 0;
    jobFence = JobFence();
    jobScheduled = false;
    jobFailed = false;
}

AsyncUploadManager::AsyncUploadManager()
{
    m_PendingQueue = CreateAtomicQueue();
    m_ReadyQueue = CreateAtomicQueue();
    m_PendingNodes = CreateAtomicStack();
    m_ReadyNodes = CreateAtomicStack();
    m_RequestPool = CreateAtomicStack();
    m_Allocations = new Allocations();
    m_Slots = new Slot[kSlotCount];
    for (int i = 0; i < kSlotCount; ++i)
    {
        m_PendingNodes->Push(AcquireNode(nullptr));
        m_ReadyNodes->Push(AcquireNode(nullptr));
    }
    for (int i = 0; i < kSlotCount; ++i)
    {
        AsyncUploadRequest* r = new (ZAVEL_MALLOC(kMemGfxDevice, sizeof(AsyncUploadRequest))) AsyncUploadRequest();
        m_Allocations->requests.push_back(r);
        m_RequestPool->Push(&r->poolLink);
    }
}

AsyncUploadManager::~AsyncUploadManager()
{
    // Reads still in flight write into the ring and their slot: wait for them first.
    for (int i = 0; i < kSlotCount; ++i)
        if (m_Slots[i].busy)
            WaitForAsyncRead(m_Slots[i].read);
    for (AsyncUploadRequest* r : m_Allocations->requests)
    {
        // A preparation job may still be using the request, so it has to end before the request is
        // destroyed.
        CompleteJobFence(r->jobFence);
        if (r->replacingData)
            ZAVEL_FREE(kMemGfxDevice, r->replacingData);
        r->~AsyncUploadRequest();
        ZAVEL_FREE(kMemGfxDevice, r);
    }
    delete[] m_Slots;
    // Nodes circulate between the pools and the queues (a queue's dummy is whichever node was
    // dequeued last), so every node is in exactly one of them now: free them from there.
    auto freeAll = [](AtomicNode* n) { if (n) MemFree(n, kMemThread); };
    for (AtomicQueue* q : {m_PendingQueue, m_ReadyQueue})
        while (AtomicNode* n = q->Dequeue())
            freeAll(n);
    for (AtomicStack* st : {m_PendingNodes, m_ReadyNodes})
        while (AtomicNode* n = st->Pop())
            freeAll(n);
    DestroyAtomicQueue(m_PendingQueue);
    DestroyAtomicQueue(m_ReadyQueue);
    DestroyAtomicStack(m_PendingNodes);
    DestroyAtomicStack(m_ReadyNodes);
    DestroyAtomicStack(m_RequestPool);
    delete m_Allocations;
}

// A pooled node may still carry old data, so callers set entry 0 before they enqueue it. A null or
// empty pool gives a newly allocated, cleared node.
AtomicNode* AsyncUploadManager::AcquireNode(AtomicStack* pool)
{
    if (pool)
        if (AtomicNode* n = pool->Pop())
            return n;
    // Thread label like the queues' own dummies: the queues free whichever node is their dummy.
    AtomicNode* n = static_cast<AtomicNode*>(ZAVEL_MALLOC(kMemThread, sizeof(AtomicNode)));
    n->SetNext(nullptr);
    for (int i = 0; i < 3; ++i)
        n->SetData(i, nullptr);
    return n;
}

AsyncUploadRequest* AsyncUploadManager::AcquireUploadRequest()
{
    AsyncUploadRequest* r;
    // The pool links requests through their poolLink member, and this cast is right only while
    // poolLink sits at the very start of the request.
    if (AtomicNode* n = m_RequestPool->Pop())
        r = reinterpret_cast<AsyncUploadRequest*>(n);
    else
    {
        r = new (ZAVEL_MALLOC(kMemGfxDevice, sizeof(AsyncUploadRequest))) AsyncUploadRequest();
        // The pool itself needs no lock, but the list of requests is a plain vector that several
        // acquiring threads could extend at once.
        std::lock_guard<std::mutex> lock(m_Allocations->lock);
        m_Allocations->requests.push_back(r);
    }
    // 0 never names a pending request: waiters compare against the value they were given.
    int32_t expected = 0;
    // Changes the counter only if it stands at exactly 0, for instance after wrapping around;
    // other values are kept.
    r->completion.compare_exchange_strong(expected, 1);
    return r;
}

int32_t AsyncUploadManager::SubmitUploadRequest(AsyncUploadRequest* request)
{
    if (!request)
        return 0;
    // Read before the request is queued: once it is in the queue, the device thread may finish it
    // and raise the counter, and the caller would then wait for the wrong value.
    const int32_t value = request->completion.load(std::memory_order_acquire);
    AtomicNode* node = AcquireNode(m_PendingNodes);
    node->SetData(0, request);
    m_PendingQueue->Enqueue(node);
    m_RequestsSubmitted.fetch_add(1, std::memory_order_acq_rel);
    return value;
}

void AsyncUploadManager::ReleaseRequest(AsyncUploadRequest* request)
{
    request->ResetForReuse();
    m_RequestPool->Push(&request->poolLink);
}

// Counts the request finished and wakes its waiters; the request goes back to the pool.
void AsyncUploadManager::FinishRequest(AsyncUploadRequest* request)
{
    // Replacement data belongs to the request from the moment it is set, and is released here
    // whether or not the upload succeeded.
    if (request->replacingData)
    {
        ZAVEL_FREE(kMemGfxDevice, request->replacingData);
        request->replacingData = nullptr;
    }
    ++m_RequestsFinished;
    // Raised before the request returns to the pool, so its next user gets a different value. A
    // request submitted at 1 finishes at 2, and its next submission returns 2.
    request->completion.fetch_add(1, std::memory_order_acq_rel);
    ReleaseRequest(request);
}

// Tests for a different value, not a larger one, so a waiter holding 1 is still answered correctly
// after the request has been reused or the counter has wrapped. A null request counts as done.
bool AsyncUploadManager::IsUploadRequestDone(const AsyncUploadRequest* request, int32_t completionValue)
{
    return !request || request->completion.load(std::memory_order_acquire) != completionValue;
}

// ---------------------------------------------------------------------------------------------
// [preparation job]
namespace
{
    // Fills the converted images from the read data, level by level and face by face.
    void PrepareRequestJob(void* data)
    {
        AsyncUploadRequest& r = *static_cast<AsyncUploadRequest*>(data);
        // A custom function replaces the whole conversion and must set jobFailed itself, since the
        // assignment at the end is not reached.
        if (r.prepare != nullptr)
        {
            r.prepare(r);
            return;
        }
        const int format = r.Format();
        const uint8_t* src = r.readData;
        bool ok = true;
        for (int face = 0; face < r.imageCount && ok; ++face)
        {
            const uint8_t* level = src + (size_t)face * r.dataSize;
            // Each face has its own share of the source and of both outputs: with 500 bytes per
            // converted face, face 1 starts at 500 and must end by 1000. The check in the loop
            // stops a level from running into the next face.
            size_t offsets[2] = {(size_t)face * r.converted[0].size, (size_t)face * r.converted[1].size};
            for (int mip = 0; mip < r.mipCount && ok; ++mip)
            {
                const int w = std::max(1, r.width >> mip), h = std::max(1, r.height >> mip);
                const size_t levelSize = ComputeTextureSize(w, h, format);
                for (int c = 0; c < 2 && ok; ++c)
                {
                    AsyncConvertedImage& img = r.converted[c];
                    if (!img.data || (c == 0 && r.ConversionMode() == kUploadConvertSecondOnly))
                        continue;
                    const int cw = std::max(1, img.width >> mip), ch = std::max(1, img.height >> mip);
                    const size_t outSize = ComputeTextureSize(cw, ch, img.format);
                    if (offsets[c] + outSize > (size_t)(face + 1) * img.size)
                    {
                        ok = false;
                        break;
                    }
                    if (c == 1 && IsCompressedTextureFormat(img.format))
                    {
                        // Compressed second image: the level's blocks as they are.
                        if (img.format != format || outSize != levelSize)
                            ok = false;
                        else
                            memcpy(img.data + offsets[c], level, levelSize);
                    }
                    else
                        ok = ConvertImage(level, levelSize, format, w, h, img.data + offsets[c], outSize, img.format, cw, ch);
                    offsets[c] += outSize;
                }
                level += levelSize;
            }
        }
        // UploadReady reads this only after it has completed the fence.
        r.jobFailed = !ok;
    }
}

// ---------------------------------------------------------------------------------------------
// [time slice]
void AsyncUploadManager::PollSlots()
{
    for (int polled = 0; polled < kSlotCount; ++polled)
    {
        Slot& slot = m_Slots[m_UploadCursor];
        if (!slot.busy)
            return;
        const int status = GetAsyncReadStatus(slot.read);
        AsyncUploadRequest* r = slot.owner;
        if (status == kReadDone)
        {
            // The slot stays busy while its job runs and is polled again, so jobScheduled keeps a
            // second job from being started.
            if ((r->descriptor & kUploadNeedsPreparation) && !r->jobScheduled)
            {
                RunJob(r->jobFence, &PrepareRequestJob, r);
                r->jobScheduled = true;
            }
            // An empty fence after scheduling means RunJob ran the function inline, and there is
            // nothing to wait for.
            if (r->jobScheduled && !r->jobFence.IsEmpty() && !IsFenceDone(r->jobFence))
                return;
        }
        else if (status == kReadFailed)
        {
            // Finished in order through the ready queue, so its ring bytes are given back after
            // those of the requests read before it.
            PrintfConsole("async texture load: failed to load %s from %s\n", r->displayName.c_str(), r->path.c_str());
            r->jobFailed = true;
            r->readData = nullptr;
        }
        else
            return;
        AtomicNode* node = AcquireNode(m_ReadyNodes);
        node->SetData(0, r);
        m_ReadyQueue->Enqueue(node);
        slot.busy = false;
        slot.owner = nullptr;
        m_UploadCursor = (m_UploadCursor + 1) % kSlotCount;
    }
}

// Handles 2D textures, prepared or not, and cubes of six images. Any other combination returns
// false, which UploadReady reports as a failed upload.
bool AsyncUploadManager::Upload(GfxDevice& device, AsyncUploadRequest& r)
{
    const int format = r.Format();
    const int mips = std::max(1, r.mipCount);
    const bool hasMips = mips > 1;
    auto applySampler = [&](uint32_t id, int dim) {
        device.SetTextureParams((int)id, dim, r.filter, r.wrap, r.anisoLevel, hasMips, kTexCompareUnchanged, r.mipBias, r.ColorSpace());
    };
    auto uploadImage = [&](uint32_t id, const uint8_t* data, size_t size, int w, int h, int f, int levels) {
        if (!device.UploadTexture2D((int)id, kTexDim2D, data, size, w, h, f, levels, r.uploadFlags, r.ColorSpace()))
            return false;
        // Sampler settings are applied only after the upload succeeded.
        applySampler(id, kTexDim2D);
        return true;
    };
    if (r.Dimension() == kTexDim2D)
    {
        if (!(r.descriptor & kUploadNeedsPreparation))
        {
            // Replacement data takes precedence over the bytes read into the ring. When a second
            // texture is asked for, it receives the same data.
            const uint8_t* data = r.replacingData ? r.replacingData : r.readData;
            const size_t size = r.replacingData ? r.replacingSize : r.dataSize;
            bool ok = uploadImage(r.textureIDs[0], data, size, r.width, r.height, format, mips);
            if (ok && (r.descriptor & kUploadSecondTexture))
                ok = uploadImage(r.textureIDs[1], data, size, r.width, r.height, format, mips);
            return ok;
        }
        // A converted image can be smaller than the source and so have fewer levels; the smaller
        // of the two counts is uploaded.
        auto convertedLevels = [&](const AsyncConvertedImage& c) { return std::min(mips, CalculateMipMapCount(c.width, c.height, 1)); };
        const AsyncConvertedImage& second = r.converted[1];
        // In this mode the job leaves the first converted image unfilled, and the second one goes
        // to the first texture id.
        if (r.ConversionMode() == kUploadConvertSecondOnly)
            return uploadImage(r.textureIDs[0], second.data, second.size, second.width, second.height, second.format, convertedLevels(second));
        const AsyncConvertedImage& first = r.converted[0];
        bool ok = uploadImage(r.textureIDs[0], first.data, first.size, first.width, first.height, first.format, convertedLevels(first));
        if (ok && (r.descriptor & kUploadSecondTexture))
            ok = uploadImage(r.textureIDs[1], second.data, second.size, second.width, second.height, second.format, convertedLevels(second));
        return ok;
    }
    if (r.Dimension() == kTexDimCUBE && r.imageCount == 6)
    {
        const uint8_t* data = r.replacingData ? r.replacingData : r.readData;
        // The read data holds six faces in a row, so 1000 bytes per face make 6000 in all, while a
        // replacement carries its total size.
        const size_t size = r.replacingData ? r.replacingSize : (size_t)r.dataSize * 6;
        const StreamedCubeUploadFunction upload = s_StreamedCubeUpload.load();
        const bool uploaded = upload != nullptr
                                  ? upload((int)r.textureIDs[0], data, size, r.dataSize, r.width, mips, format, r.uploadFlags, r.ColorSpace(), device)
                                  : device.UploadTextureCube((int)r.textureIDs[0], data, size, r.dataSize, r.width, format, mips, r.uploadFlags, r.ColorSpace());
        if (!uploaded)
            return false;
        applySampler(r.textureIDs[0], kTexDimCUBE);
        return true;
    }
    return false;
}

// The clock is checked before each request but not during one, so a long upload can overrun the
// slice. The start time was taken before PollSlots, so preparation run inline uses up the slice as
// well. A slice of 0 or less uploads nothing.
void AsyncUploadManager::UploadReady(GfxDevice& device, uint64_t startNs, int timeSliceMs)
{
    const uint64_t sliceNs = timeSliceMs > 0 ? (uint64_t)timeSliceMs * 1000000ull : 0;
    while (NowNs() - startNs < sliceNs)
    {
        AtomicNode* node = m_ReadyQueue->Dequeue();
        if (!node)
            return;
        AsyncUploadRequest* r = static_cast<AsyncUploadRequest*>(node->GetData(0));
        m_ReadyNodes->Push(node);
        // Must come before jobFailed and the converted images are read, as the job writes both.
        CompleteJobFence(r->jobFence);
        // A failed read arrives here with no data. It was logged when polled, so only its staging
        // bytes and its counters remain to be settled.
        if (r->readData)
        {
            if (r->jobFailed || !Upload(device, *r))
                ErrorString("AsyncResourceUpload failed.");
            else if (!r->displayName.empty())
            {
                device.SetTextureName((int)r->textureIDs[0], r->displayName.c_str());
                if (r->descriptor & kUploadSecondTexture)
                    device.SetTextureName((int)r->textureIDs[1], r->displayName.c_str());
            }
        }
        // The ring is told only a size, not which block, so the releases have to follow the order
        // of the allocations.
        if (r->allocatedSize)
            m_Ring.ReleaseStaging(r->allocatedSize);
        // Resets the request and returns it to the pool, so nothing may use it after this call.
        FinishRequest(r);
    }
}

// Frees the ring when all submitted work is finished, and otherwise sizes it for the requests that
// are waiting. A request too big for the current ring is noted in m_LargestRequest by StartRequest
// and gets a larger ring here once the earlier reads are done.
void AsyncUploadManager::ResizeBuffer(int megabytes)
{
    // Reads and jobs hold pointers into the ring, so it is left alone while a started request is
    // unfinished.
    if ((int32_t)m_ReadsStarted != m_RequestsFinished)
        return;
    uint32_t expected = m_ReadsStarted;
    // Compares and clears in one atomic step, so a submission from another thread is not lost.
    // With 3 submitted, started and finished, all the counters return to 0; a fourth submission
    // makes the exchange fail and the ring is sized instead.
    if (m_RequestsSubmitted.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
    {
        // Idle: nothing started is outstanding and nothing submitted is waiting.
        m_Ring.ReleaseIfIdle();
        m_RingSize = 0;
        m_LargestRequest = 0;
        m_ReadsStarted = 0;
        m_RequestsFinished = 0;
        return;
    }
    // Multiplied in 64 bits. The upper limit of 1024 MB is 1073741824 bytes, which still fits the
    // int below.
    const int64_t asked = (int64_t)std::clamp(megabytes, 0, 1024) * 1048576;
    m_LargestRequest = (int)std::max<int64_t>(asked, m_LargestRequest);
    // With no size asked and no request seen yet, a one-byte ring lets the first request name
    // the size it needs.
    m_Ring.NoteRequestSize((uint32_t)std::max(m_LargestRequest, 1));
    m_Ring.ResizeBuffer(megabytes);
    m_RingSize = (int)m_Ring.GetCurrentSize();
    m_PeakRingSize = std::max(m_PeakRingSize, (int)m_Ring.GetLargestSize());
}

AsyncUploadRequest* AsyncUploadManager::NextPending()
{
    // The request that could not start last time goes before the queue, which keeps the submission
    // order.
    if (m_WaitingRequest)
    {
        AsyncUploadRequest* r = m_WaitingRequest;
        m_WaitingRequest = nullptr;
        return r;
    }
    AtomicNode* node = m_PendingQueue->Dequeue();
    if (!node)
        return nullptr;
    AsyncUploadRequest* r = static_cast<AsyncUploadRequest*>(node->GetData(0));
    m_PendingNodes->Push(node);
    return r;
}

// Adds up the source images and, for a prepared request, both converted images. Each uncompressed
// part gets one spare pixel, and the sum is rounded up to 4 bytes: 1000 bytes in a 3-byte format
// need 1003, rounded to 1004. StartRequest lays out the block with the same spare pixels, so the
// two must change together.
uint32_t AsyncUploadManager::RequestRingSize(const AsyncUploadRequest& r)
{
    auto part = [](uint64_t size, int count, int format) {
        return size * (uint64_t)std::max(count, 1) + (IsCompressedTextureFormat(format) ? 0 : (uint64_t)GetTextureFormatBytesPerPixel(format));
    };
    uint64_t size = part(r.dataSize, r.imageCount, r.Format());
    if (r.descriptor & kUploadNeedsPreparation)
        for (const AsyncConvertedImage& c : r.converted)
            size += part(c.size, r.imageCount, c.format);
    size = (size + 3) & ~3ull;
    // A result of 0 makes StartRequest refuse the request.
    return size > kMaxRequestBytes ? 0 : (uint32_t)size;
}

namespace
{
    // Checks the geometry a request declares against the bytes it declares, so the read and the
    // preparation job stay inside the allocation.
    bool ValidateRequest(const AsyncUploadRequest& r)
    {
        const int format = r.Format();
        if (r.path.empty() || r.dataSize == 0 || r.width <= 0 || r.height <= 0 || r.mipCount <= 0 || r.imageCount <= 0 ||
            r.imageCount > 6 || r.mipCount > CalculateMipMapCount(r.width, r.height, 1))
            return false;
        const uint64_t chain = ChainBytes(r.width, r.height, format, r.mipCount);
        // The declared bytes may exceed what the levels need but must not fall short, or the
        // conversion would read past its face.
        if (chain == 0 || chain > r.dataSize)
            return false;
        if (r.descriptor & kUploadNeedsPreparation)
        {
            if (r.Dimension() != kTexDim2D)
                return false;
            for (int c = 0; c < 2; ++c)
            {
                const AsyncConvertedImage& img = r.converted[c];
                // Checks just the converted images that Upload will use: image 0 is left out in
                // second-only mode, and image 1 when no second texture is wanted in the other
                // modes.
                if (c == 0 && r.ConversionMode() == kUploadConvertSecondOnly)
                    continue;
                if (c == 1 && r.ConversionMode() != kUploadConvertSecondOnly && !(r.descriptor & kUploadSecondTexture))
                    continue;
                if (img.width <= 0 || img.height <= 0)
                    return false;
                const int levels = std::min(r.mipCount, CalculateMipMapCount(img.width, img.height, 1));
                const uint64_t need = ChainBytes(img.width, img.height, img.format, levels);
                if (need == 0 || need > img.size)
                    return false;
            }
        }
        return true;
    }
}

// Returns true when the request has been dealt with, whether started or refused. It returns false
// when the request was parked in m_WaitingRequest, which ends the current pass.
bool AsyncUploadManager::StartRequest(AsyncUploadRequest* r, int slotIndex)
{
    const uint32_t size = ValidateRequest(*r) ? RequestRingSize(*r) : 0;
    if (size == 0)
    {
        // Counted as started and finished so the idle test still balances.
        ErrorStringMsg("AsyncResourceUpload: request for %s has an invalid size or geometry", r->path.c_str());
        ++m_ReadsStarted;
        FinishRequest(r);
        return true;
    }
    // The size is at most 1 << 30 here, so the cast to int keeps its value.
    if ((int)size >= m_RingSize)
        m_LargestRequest = std::max(m_LargestRequest, (int)size);
    // Without a free slot no staging memory is taken, since there would be no read to fill it.
    uint8_t* block = slotIndex >= 0 && slotIndex < kSlotCount ? m_Ring.AllocateStaging(size) : nullptr;
    if (!block)
    {
        m_WaitingRequest = r;
        return false;
    }
    Slot& slot = m_Slots[slotIndex];
    r->allocatedSize = size;
    r->readData = block;
    const int format = r->Format();
    // The block holds the source images, then converted image 0, then image 1. With one source
    // image of 4096 bytes in a 4-byte format, the first converted image starts at byte 4100.
    uint8_t* cursor = block + (size_t)r->dataSize * r->imageCount +
                      (IsCompressedTextureFormat(format) ? 0 : GetTextureFormatBytesPerPixel(format));
    if (r->descriptor & kUploadNeedsPreparation)
        for (AsyncConvertedImage& c : r->converted)
        {
            c.data = c.size ? cursor : nullptr;
            cursor += (size_t)c.size * r->imageCount + (IsCompressedTextureFormat(c.format) ? 0 : GetTextureFormatBytesPerPixel(c.format));
        }
    slot.read.path = r->path;
    slot.read.buffer = block;
    // Covers the source images only; the rest of the block is filled by the preparation job.
    slot.read.size = (uint64_t)r->dataSize * r->imageCount;
    slot.read.offset = r->fileOffset;
    slot.read.kind = kReadBytes;
    slot.read.userData = r;
    slot.owner = r;
    slot.busy = true;
    QueueAsyncRead(slot.read);
    ++m_ReadsStarted;
    return true;
}

void AsyncUploadManager::ProcessQueue()
{
    // There is no ring after an idle release. Requests stay queued until ResizeBuffer has created
    // one.
    if (m_Ring.GetData() == nullptr)
        return;
    for (AsyncUploadRequest* r = NextPending(); r != nullptr; r = NextPending())
    {
        // Only the slot at the cursor may be used next. Taking another free slot would break the
        // order that PollSlots relies on.
        const int slotIndex = m_Slots[m_ReadCursor].busy ? -1 : m_ReadCursor;
        if (!StartRequest(r, slotIndex))
            return;
        // A request that took the slot moves the cursor on; one refused as invalid did not use it.
        if (slotIndex >= 0 && m_Slots[slotIndex].busy)
            m_ReadCursor = (m_ReadCursor + 1) % kSlotCount;
    }
}

// The order matters: uploading gives back staging memory and counts requests as finished, which
// lets ResizeBuffer see that the ring is unused, and only then are new reads placed in it.
void AsyncUploadManager::TimeSlice(GfxDevice& device, int timeSliceMs, int bufferSizeMB)
{
    const uint64_t start = NowNs();
    PollSlots();
    UploadReady(device, start, timeSliceMs);
    ResizeBuffer(bufferSizeMB);
    ProcessQueue();
}

// Does the work itself by running slices of 2 ms until the counter changes. The value must come
// from a submitted request, because one that is not in the queue would keep this loop running.
bool AsyncUploadManager::WaitForUpload(GfxDevice& device, AsyncUploadRequest* request, int32_t completionValue, int bufferSizeMB)
{
    while (!IsUploadRequestDone(request, completionValue))
        TimeSlice(device, 2, bufferSizeMB);
    return true;
}

// ---------------------------------------------------------------------------------------------
// [global manager]
namespace
{
    // A plain pointer without a lock, so creating or destroying the manager must not overlap with
    // calls from other threads.
    AsyncUploadManager* s_Manager = nullptr;
}

AsyncUploadManager* GetAsyncUploadManager() { return s_Manager; }

void CreateAsyncUploadManager()
{
    if (!s_Manager)
        s_Manager = new AsyncUploadManager();
}

void DestroyAsyncUploadManager()
{
    delete s_Manager;
    s_Manager = nullptr;
}

AsyncUploadRequest* AcquireUploadRequest()
{
    if (!s_Manager)
    {
        ErrorString("AcquireUploadRequest: no upload manager");
        return nullptr;
    }
    return s_Manager->AcquireUploadRequest();
}

int32_t SubmitUploadRequest(AsyncUploadRequest* request)
{
    // A pending request does not have the value 0, so it tells the caller that nothing was
    // submitted.
    return s_Manager ? s_Manager->SubmitUploadRequest(request) : 0;
}

void AsyncUploadTimeSlice(GfxDevice& device, int timeSliceMs, int bufferSizeMB)
{
    if (s_Manager)
        s_Manager->TimeSlice(device, timeSliceMs, bufferSizeMB);
}

bool WaitForAsyncUpload(GfxDevice& device, AsyncUploadRequest* request, int32_t completionValue, int bufferSizeMB)
{
    // Without a manager there is nothing to wait for, and the upload counts as done.
    return s_Manager ? s_Manager->WaitForUpload(device, request, completionValue, bufferSizeMB) : true;
}

bool IsUploadRequestDone(const AsyncUploadRequest* request, int32_t completionValue)
{
    return AsyncUploadManager::IsUploadRequestDone(request, completionValue);
}

namespace
{
    std::atomic<PendingUploadRequestHook> s_PendingUploadHook{nullptr};
    std::atomic<AsyncUploadQualitySource> s_QualitySource{nullptr};
}

void AsyncUploadManager::Configure(int timeSliceMs, int bufferSizeMB)
{
    // The buffer size is shifted into bytes as an int: past 2047 MB it would overflow.
    m_TimeSliceMs.store(std::max(0, timeSliceMs), std::memory_order_relaxed);
    m_BufferSizeMB.store(std::clamp(bufferSizeMB, 0, 2047), std::memory_order_relaxed);
}

void AsyncUploadManager::ApplyQualitySettings()
{
    AsyncUploadManager* manager = GetAsyncUploadManager();
    const AsyncUploadQualitySource source = s_QualitySource.load();
    if (manager == nullptr || source == nullptr)
        return;
    // Starts from the current settings, so a source that changes only one of the two keeps the
    // other.
    int slice = manager->GetTimeSliceMs(), buffer = manager->GetBufferSizeMB();
    source(slice, buffer);
    manager->Configure(slice, buffer);
}

// Without worker threads the function runs right here and the fence is left untouched, which
// PollSlots takes as finished work.
void AsyncUploadManager::RunJob(JobFence& fence, JobFunc function, void* data)
{
    JobScheduler* scheduler = JobScheduler::Get();
    if (scheduler == nullptr || scheduler->GetWorkerThreadCount() <= 0)
    {
        function(data);
        return;
    }
    ScheduleJob(fence, function, data);
}

void SetAsyncUploadQualitySource(AsyncUploadQualitySource source) { s_QualitySource.store(source); }

void GetPendingUploadHandle(Object* object, uint64_t& handle, uint64_t& fence)
{
    AsyncUploadRequest* request = nullptr;
    int32_t completion = 0;
    handle = fence = 0;
    if (!GetPendingUploadRequest(object, request, completion))
        return;
    // A pending request's counter is never 0, so the fence is never 0 either.
    handle = (uint64_t)(uintptr_t)request;
    // Goes through uint32_t so that a negative counter is not sign-extended: -1 becomes
    // 4294967295, and IsPendingUploadComplete turns it back into -1.
    fence = (uint64_t)(uint32_t)completion;
}

// The handle is the request's address, so it may be checked only while the manager that owns the
// request exists. A handle or fence of 0 means nothing was pending.
bool IsPendingUploadComplete(uint64_t handle, uint64_t fence)
{
    if (handle == 0 || fence == 0)
        return true;
    return IsUploadRequestDone(reinterpret_cast<const AsyncUploadRequest*>((uintptr_t)handle), (int32_t)(uint32_t)fence);
}

void SetPendingUploadRequestHook(PendingUploadRequestHook hook) { s_PendingUploadHook.store(hook); }
void SetStreamedCubeUploadFunction(StreamedCubeUploadFunction upload) { s_StreamedCubeUpload.store(upload); }

// Both results are cleared first, so they are null and 0 when there is no object or no hook. A
// hook that reports success but leaves the request null still counts as nothing pending.
bool GetPendingUploadRequest(Object* object, AsyncUploadRequest*& request, int32_t& completionValue)
{
    request = nullptr;
    completionValue = 0;
    const PendingUploadRequestHook hook = s_PendingUploadHook.load();
    return object != nullptr && hook != nullptr && hook(object, request, completionValue) && request != nullptr;
}
