// Asynchronous texture uploads: a loader hands the manager an upload request (file, offset,
// texture ids, geometry); the manager reads the pixel data into one staging ring with the
// background file reader, lets a job convert it where the device cannot take it as stored, and
// uploads finished requests to the device in a time-limited step each frame.
//
// Call flow (one frame): player loop -> GfxDevice::AsyncResourceUpload(ms, MB) -> (render thread
// when threaded) -> AsyncUploadTimeSlice: poll read slots in order -> ready queue -> upload
// within the time slice -> size the ring -> start reads of pending requests.
//
// Threads: SubmitUploadRequest and AcquireUploadRequest may be called from any thread (lock-free
// queues and pools). The step, the wait and the ring run on the device's thread only. Reads
// complete on the file reader's thread; preparation jobs run on job workers and touch only their
// own request.
#pragma once

#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Threads/AtomicContainers.h"
#include "Runtime/GfxDevice/AsyncUploadRing.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class GfxDevice;
class Object;

// Bits of AsyncUploadRequest::descriptor.
enum AsyncUploadDescriptor : uint32_t
{
    kUploadFormatMask = 0xFF,          // bits 0-7 TextureFormat
    kUploadDimensionShift = 14,        // bits 14-17 texture dimension (2, 4)
    kUploadConversionShift = 18,       // bits 18-21 conversion mode
    kUploadColorSpaceShift = 27,       // bits 27-28
    kUploadNeedsPreparation = 1u << 29,
    kUploadSecondTexture = 1u << 30,
    kUploadHasMips = 1u << 31,
};
const int kUploadConvertSecondOnly = 6;

// One image a preparation job writes (data points into the request's ring allocation).
struct AsyncConvertedImage
{
    uint8_t* data = nullptr;
    uint32_t size = 0;     // bytes of one image (all mip levels)
    int32_t width = 0, height = 0;
    int32_t format = 0;    // TextureFormat of the converted image
    bool filtered = false; // scaled bilinearly to its size, else copied and padded (prepare hook)
};

struct AsyncUploadRequest
{
    AtomicNode poolLink; // first member: the request itself sits in the pool's stack

    std::string path;
    uint32_t fileOffset = 0;
    std::string displayName;
    uint32_t textureIDs[2] = {0, 0};
    uint32_t descriptor = 0;

    uint32_t dataSize = 0;   // bytes of one image (all mip levels); cube maps hold imageCount of them
    int32_t width = 0, height = 0;
    int32_t mipCount = 1;
    uint32_t uploadFlags = 0;
    int32_t imageCount = 1;  // faces (6 for cube maps)
    // Sampler settings applied after the upload.
    int32_t filter = 1, wrap = 0, anisoLevel = 1;
    float mipBias = 0.0f;
    // The requester's own preparation of the converted images (null: the manager's conversion);
    // runs as the preparation job and reports through jobFailed.
    void (*prepare)(AsyncUploadRequest& request) = nullptr;

    uint8_t* readData = nullptr;     // into the ring while the request is in flight
    uint8_t* replacingData = nullptr; // MemAlloc'd (kMemGfxDevice) buffer uploaded instead; freed after
    uint32_t replacingSize = 0;
    AsyncConvertedImage converted[2];

    uint32_t allocatedSize = 0;
    std::atomic<int32_t> completion{1};
    JobFence jobFence;
    bool jobScheduled = false;
    bool jobFailed = false;

    int Format() const { return (int)(descriptor & kUploadFormatMask); }
    int Dimension() const { return (int)((descriptor >> kUploadDimensionShift) & 0xF); }
    int ConversionMode() const { return (int)((descriptor >> kUploadConversionShift) & 0xF); }
    int ColorSpace() const { return (int)((descriptor >> kUploadColorSpaceShift) & 0x3); }
    void ResetForReuse();
};

class AsyncUploadManager
{
public:
    static const int kSlotCount = 32;

    AsyncUploadManager();
    ~AsyncUploadManager();
    AsyncUploadManager(const AsyncUploadManager&) = delete;
    AsyncUploadManager& operator=(const AsyncUploadManager&) = delete;

    // A request from the pool (a new one when it is empty); its completion counter is never 0.
    AsyncUploadRequest* AcquireUploadRequest();
    // Queues the request; returns the completion value the caller keeps to wait on it.
    int32_t SubmitUploadRequest(AsyncUploadRequest* request);

    // The per-frame step on the device's thread; uploads go to device.
    void TimeSlice(GfxDevice& device, int timeSliceMs, int bufferSizeMB);

    // The settings the per-frame step runs with (the quality level's upload slice in
    // milliseconds and staging buffer in megabytes); negative values are taken as 0, buffers
    // above 2047 MB as 2047.
    void Configure(int timeSliceMs, int bufferSizeMB);
    int GetTimeSliceMs() const { return m_TimeSliceMs.load(std::memory_order_relaxed); }
    int GetBufferSizeMB() const { return m_BufferSizeMB.load(std::memory_order_relaxed); }
    // Configures the manager (when there is one) from the installed quality source; without a
    // source the settings stay. The player loop and the preload manager call it.
    static void ApplyQualitySettings();
    // Runs function(data) at once when the job system has no worker threads (or none exists),
    // else schedules it on the fence.
    static void RunJob(JobFence& fence, JobFunc function, void* data);
    // Runs 2 ms steps until the request finished (done or failed).
    bool WaitForUpload(GfxDevice& device, AsyncUploadRequest* request, int32_t completionValue, int bufferSizeMB);
    static bool IsUploadRequestDone(const AsyncUploadRequest* request, int32_t completionValue);

    // Sizes the staging ring for megabytes (and the largest request seen); frees it when nothing
    // is in flight or submitted.
    void ResizeBuffer(int megabytes);
    uint8_t* AllocateStaging(uint32_t size) { return m_Ring.AllocateStaging(size); }
    // Starts the read of request in read slot slotIndex (-1: none free); false when it has to
    // wait, and it becomes the waiting request.
    bool StartRequest(AsyncUploadRequest* request, int slotIndex);
    // Feeds waiting requests into free read slots while the ring has room.
    void ProcessQueue();

    // Inspection (tests, statistics).
    uint32_t GetRingCapacity() const { return m_Ring.GetCapacity(); }
    const AsyncUploadRing& GetRing() const { return m_Ring; }
    int GetRingSize() const { return m_RingSize; }
    int GetLargestRequest() const { return m_LargestRequest; }
    int GetPeakRingSize() const { return m_PeakRingSize; }
    uint32_t GetReadsStarted() const { return m_ReadsStarted; }
    uint32_t GetRequestsSubmitted() const { return m_RequestsSubmitted.load(); }

private:
    struct Slot;
    AtomicNode* AcquireNode(AtomicStack* pool);
    void ReleaseRequest(AsyncUploadRequest* request);
    void FinishRequest(AsyncUploadRequest* request);
    void PollSlots();
    void UploadReady(GfxDevice& device, uint64_t startNs, int timeSliceMs);
    bool Upload(GfxDevice& device, AsyncUploadRequest& request);
    AsyncUploadRequest* NextPending();
    static uint32_t RequestRingSize(const AsyncUploadRequest& request);

    uint32_t m_ReadsStarted = 0;
    int32_t m_RequestsFinished = 0;
    std::atomic<uint32_t> m_RequestsSubmitted{0};
    int m_RingSize = 0;
    int m_LargestRequest = 0;
    int m_UploadCursor = 0;
    int m_ReadCursor = 0;
    int m_PeakRingSize = 0;
    std::atomic<int> m_TimeSliceMs{2};
    std::atomic<int> m_BufferSizeMB{4};
    AtomicQueue* m_PendingQueue;
    AtomicQueue* m_ReadyQueue;
    AsyncUploadRequest* m_WaitingRequest = nullptr;
    Slot* m_Slots;
    AsyncUploadRing m_Ring;
    AtomicStack* m_PendingNodes;
    AtomicStack* m_ReadyNodes;
    AtomicStack* m_RequestPool;
    // Every request ever allocated, freed at destruction (a request may still be read by a late
    // compare-and-swap after it left the pool, so none is freed earlier).
    struct Allocations;
    Allocations* m_Allocations;
};

// The one manager of the process: created and destroyed by the device layer's start-up and
// shutdown (or by tests). Null outside that span.
AsyncUploadManager* GetAsyncUploadManager();
void CreateAsyncUploadManager();
void DestroyAsyncUploadManager();

AsyncUploadRequest* AcquireUploadRequest();
int32_t SubmitUploadRequest(AsyncUploadRequest* request);
// The base implementation of the device's upload-step slot.
void AsyncUploadTimeSlice(GfxDevice& device, int timeSliceMs, int bufferSizeMB);
bool WaitForAsyncUpload(GfxDevice& device, AsyncUploadRequest* request, int32_t completionValue, int bufferSizeMB);
bool IsUploadRequestDone(const AsyncUploadRequest* request, int32_t completionValue);

// A texture's upload still in flight, for waiting on it: the Textures module installs the lookup
// at start-up (the device layer cannot see texture classes). False when the object has none.
typedef bool (*PendingUploadRequestHook)(Object* object, AsyncUploadRequest*& request, int32_t& completionValue);
void SetPendingUploadRequestHook(PendingUploadRequestHook hook);

// The cube upload of a streamed cubemap goes through the texture layer's cube upload (installed
// by the Textures module at start-up); without it the device's own cube upload is called.
typedef bool (*StreamedCubeUploadFunction)(int textureID, const uint8_t* pixels, size_t totalBytes, size_t faceBytes, int size,
                                           int mipCount, int format, uint32_t uploadFlags, int colorSpace, GfxDevice& device);
void SetStreamedCubeUploadFunction(StreamedCubeUploadFunction upload);
bool GetPendingUploadRequest(Object* object, AsyncUploadRequest*& request, int32_t& completionValue);

// Where ApplyQualitySettings reads the active quality level's "asyncUploadTimeSlice" and
// "asyncUploadBufferSize": the player installs it at start-up (this layer cannot see quality
// settings) and removes it at shutdown.
typedef void (*AsyncUploadQualitySource)(int& timeSliceMs, int& bufferSizeMB);
void SetAsyncUploadQualitySource(AsyncUploadQualitySource source);

// The loaders' view of a pending upload (ObjectLoadBackend::GetPendingUpload): an opaque handle
// (the request) and a fence (the completion value it must move past), fence 0 when the object
// has no upload in flight; and whether that upload has finished.
void GetPendingUploadHandle(Object* object, uint64_t& handle, uint64_t& fence);
bool IsPendingUploadComplete(uint64_t handle, uint64_t fence);
