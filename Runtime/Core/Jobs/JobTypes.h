// Job fences and the scheduling calls of the job system. Light: include this, not the
// scheduler, where jobs are only scheduled and awaited.
#pragma once

#include <cstddef>
#include <cstdint>

struct JobGroup;

// (group, version); complete when the group's version tag is neither version - 2 (filled)
// nor version - 1 (running). An empty fence (null group) is always complete.
struct JobFence
{
    JobGroup* group = nullptr;
    uint32_t version = 0;
    bool IsEmpty() const { return group == nullptr; }
};

typedef void (*JobFunc)(void* data);
typedef void (*JobForEachFunc)(void* data, unsigned index);
typedef void (*JobCompletionFunc)(void* data);

// Scheduling flags: bit value 2 drops the default dependency; the remaining bits are the kind.
enum JobScheduleFlags
{
    kJobKindPending = 0,        // published to the pending-group queue
    kJobKindDispatchNow = 1,    // jobs pushed to the workers at once
    kJobNoDefaultDependency = 2,
    kJobKindMainThread = 4,     // run only on the main thread
};

struct JobBatchEntry
{
    JobFunc function;
    void* data;
};

// Waits until the fence's group has run (helping with other jobs meanwhile); empties the fence.
void CompleteJobFence(JobFence& fence);
bool IsFenceDone(const JobFence& fence);

void ScheduleJob(JobFence& fence, JobFunc function, void* data, int flags = kJobKindDispatchNow);
void ScheduleJobDepends(JobFence& fence, JobFunc function, void* data, const JobFence& dependency,
                        int flags = kJobKindDispatchNow);
void ScheduleJobsBatch(JobFence& fence, const JobBatchEntry* entries, int count, int flags = kJobKindDispatchNow);
void ScheduleJobForEach(JobFence& fence, JobForEachFunc function, void* data, int count,
                        JobCompletionFunc completion = nullptr, int flags = kJobKindDispatchNow);
void ScheduleJobForEachDepends(JobFence& fence, JobForEachFunc function, void* data, int count,
                               const JobFence& dependency, JobCompletionFunc completion = nullptr,
                               int flags = kJobKindDispatchNow);

// {start, count, total ranges}.
struct JobRange
{
    size_t start;
    size_t count;
    size_t total;
};
enum { kMaxJobRanges = 16 };
// Splits n items into at most 16 ranges of at least minPerJob items; `ranges` holds room for
// kMaxJobRanges. Returns the number of ranges (0 for no items).
int ConfigureJobRanges(JobRange* ranges, size_t n, size_t minPerJob);

// Runs function(data, begin, end) over ranges that cover [0, count) once each, and returns when
// all have run. The calling thread takes part. The split follows the measured cost of the first
// items: light work stays on the calling thread, heavier work is shared with as many workers as
// it keeps busy, and the calling thread never waits on a worker that has not started.
typedef void (*JobRangeFunc)(void* data, size_t begin, size_t end);
void ParallelForRanges(JobRangeFunc function, void* data, size_t count);

// Main thread, once per frame: runs one main-thread group; true when one ran.
bool ExecuteOneMainThreadJob();
// Runs one ready job, else one pending group; true when something ran.
bool HelpWithOneJob();

// [SECTION] Block packer: the items of several batches packed into blocks of fixed capacity.
struct JobBlock
{
    size_t firstRange;
    size_t rangeCount;
    size_t reserved;
};

struct JobBlockPacker
{
    size_t currentBlock;  // SIZE_MAX before the first block
    size_t usedInBlock;
    int batch;
    JobBlock* blocks;     // caller-provided storage
    size_t maxBlocks;
    size_t blockCapacity; // items per block
};

void InitJobBlockPacker(JobBlockPacker& packer, JobBlock* blocks, size_t maxBlocks, size_t blockCapacity);

template<typename T, size_t A> class dynamic_array;
struct JobBlockAddResult
{
    size_t firstRange;
    size_t rangeCount;
};
// Packs n items of the current batch; false (and a report) when the block storage is full.
bool AddToJobBlocks(JobBlockPacker& packer, size_t n, dynamic_array<JobRange, 8>& ranges,
                    dynamic_array<int, 4>& batchIds, JobBlockAddResult& result);

// [SECTION] Fence combiner: several for-each groups completed as one fence.
struct JobFenceGroup
{
    JobFence fence;        // the combined fence after EndFenceGroup
    void* block = nullptr; // collected fences (TempJobAlloc) between Begin and End
};
void BeginFenceGroup(JobFenceGroup& group, int capacity);
void AddFenceGroupJob(JobFenceGroup& group, JobForEachFunc function, void* data, int count,
                      const JobFence& dependency, JobCompletionFunc completion = nullptr,
                      int flags = kJobKindDispatchNow);
void EndFenceGroup(JobFenceGroup& group, int flags = kJobKindDispatchNow);

// [SECTION] Batch dispatcher: groups kept unpublished until kicked.
class JobBatchDispatcher
{
public:
    // threshold -2: the worker count (at least 1); -1: never kicks by itself.
    explicit JobBatchDispatcher(int flags = 0, int kickThreshold = -2);
    ~JobBatchDispatcher();
    JobBatchDispatcher(const JobBatchDispatcher&) = delete;
    JobBatchDispatcher& operator=(const JobBatchDispatcher&) = delete;

    void ScheduleJob(JobFence& fence, JobFunc function, void* data, const JobFence& dependency = JobFence());
    void KickJobs();

private:
    JobFence m_DefaultDependency;
    JobGroup* m_First = nullptr;
    JobGroup* m_Last = nullptr;
    int m_Pending = 0;
    int m_Threshold;
};
