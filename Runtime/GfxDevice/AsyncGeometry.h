// Asynchronous geometry commands: render code hands the device a batch of commands, each of
// which gets writable buffer memory, and the device fills it on the job system; SyncAsyncCommand
// waits for the job and closes the memory before the geometry is drawn. Also the constant vertex
// streams that supply channels a mesh lacks. Device-thread only (jobs write only their memory).
#pragma once

#include "Runtime/Core/Jobs/JobTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

class GfxDevice;
class HandleTable;
struct GfxBuffer;

struct GfxAsyncOutput
{
    void* vertices = nullptr;
    void* indices = nullptr;
    uint32_t vertexSize = 0;
    uint32_t indexSize = 0;
};

typedef void (*GfxAsyncJobFunc)(GfxAsyncOutput* output, void* jobData);

struct GfxAsyncCommand
{
    uint32_t id = 0;                  // from AllocateCommandID
    GfxAsyncOutput* output = nullptr; // receives the write pointers
    void* jobData = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    uint32_t vertexOffset = 0, vertexSize = 0;
    GfxBuffer* indexBuffer = nullptr;
    uint32_t indexOffset = 0, indexSize = 0;
};

// A command whose geometry goes into a chunk of the device's dynamic vertex buffer: its output
// record receives pointers into the chunk and the vertex and index counts (not byte sizes).
struct GfxAsyncDynamicCommand
{
    uint32_t id = 0;
    GfxAsyncOutput* output = nullptr;
    void* jobData = nullptr;
    uint32_t vertexStride = 0, vertexCount = 0, indexCount = 0;
};

struct DynamicVBOChunkHandle;

class AsyncGeometry
{
public:
    explicit AsyncGeometry(GfxDevice& device);
    ~AsyncGeometry();

    uint32_t AllocateCommandID();
    // Opens each command's buffers and schedules its job. A command whose buffer write cannot be
    // opened gets no job (its output stays empty) and an error: a job never receives a null
    // pointer for memory it was promised.
    void ExecuteAsync(GfxAsyncJobFunc function, const GfxAsyncCommand* commands, int count);
    // One chunk of the dynamic vertex buffer for all commands (its stride the least common
    // multiple of theirs, each command's vertices starting at a multiple of its own stride), filled
    // by one parallel job; synchronising the first command's id waits for the job and releases
    // the chunk, as does the next request for a chunk or the frame's end (the buffer's held-chunk
    // closer), so the id may be synchronised later. The chunk's handle is copied into handle. A
    // chunk that cannot be had leaves every output empty, with an error, and runs no job.
    void ExecuteAsyncWithDynamicGeometry(GfxAsyncJobFunc function, const GfxAsyncDynamicCommand* commands, int count, int topology,
                                         DynamicVBOChunkHandle* handle);
    // Waits for the command's job and closes its memory; a stale or repeated id does nothing.
    void SyncAsyncCommand(uint32_t id);
    void SyncAllAsyncCommands();

private:
    struct Slot
    {
        GfxBuffer* vertexBuffer = nullptr;
        GfxBuffer* indexBuffer = nullptr;
        uint32_t vertexBytes = 0, indexBytes = 0;
        JobFence fence;
        GfxAsyncJobFunc function = nullptr;
        GfxAsyncOutput* output = nullptr;
        void* jobData = nullptr;
        // Dynamic-geometry form: the chunk's counts, and the (output, job data) pairs of its job.
        uint32_t chunkVertices = 0, chunkIndices = 0;
        bool holdsChunk = false;
        std::vector<std::pair<GfxAsyncOutput*, void*>> pairs;
    };
    static void RunJob(void* slot);
    static void RunDynamicJob(void* slot, unsigned index);
    void CompleteSlot(Slot& slot);
    static void CloseHeldChunk(void* self);

    GfxDevice& m_Device;
    std::unique_ptr<HandleTable> m_IDs;
    std::vector<std::unique_ptr<Slot>> m_Slots; // stable addresses: jobs hold them
    std::unique_ptr<DynamicVBOChunkHandle> m_Chunk; // the open dynamic-geometry chunk
    Slot* m_ChunkSlot = nullptr;                    // the slot whose job fills it
};
