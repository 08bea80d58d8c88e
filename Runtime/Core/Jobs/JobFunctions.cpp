/*
 * Front end of the job scheduler: a schedule call finishes the work behind the fence it is given,
 * builds a group, fills it and stores the result of ScheduleGroup in the fence; with no scheduler
 * the work is done before the call returns. ConfigureJobRanges and the block packer cut element
 * counts into pieces. A fence group gathers the fences of several for-each jobs, from
 * BeginFenceGroup through AddFenceGroupJob to EndFenceGroup, and leaves one fence that covers them
 * all.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"

// Without a scheduler (tools, tests of other modules) work runs inline on the calling thread.

// [SECTION] Fences
void CompleteJobFence(JobFence& fence)
{
    if (fence.group)
    {
        if (JobScheduler* s = JobScheduler::Get())
            s->WaitForGroup(fence.group, fence.version, false);
    }
    // Emptied after the wait, so completing the same fence twice does nothing.
    fence = JobFence();
}

bool IsFenceDone(const JobFence& fence) { return JobScheduler::IsGroupVersionComplete(fence.group, fence.version); }

static int KindOf(int flags) { return flags & ~kJobNoDefaultDependency; }

void ScheduleJobDepends(JobFence& fence, JobFunc function, void* data, const JobFence& dependency, int flags)
{
    CompleteJobFence(fence);
    JobScheduler* s = JobScheduler::Get();
    if (!s)
    {
        // The dependency is not looked at here: with no scheduler, schedule calls run their work
        // before they return.
        function(data);
        return;
    }
    JobGroup* g = s->CreateGroup(1, dependency, flags);
    s->FillJob(g, 0, function, data, -1);
    fence = s->ScheduleGroup(g, KindOf(flags));
}

void ScheduleJob(JobFence& fence, JobFunc function, void* data, int flags)
{
    ScheduleJobDepends(fence, function, data, JobFence(), flags);
}

void ScheduleJobsBatch(JobFence& fence, const JobBatchEntry* entries, int count, int flags)
{
    // An empty batch leaves the fence as it was, whereas ScheduleJobForEachDepends completes it
    // first; neither runs anything for a count of 0, not even a completion.
    if (count <= 0 || !entries)
        return;
    CompleteJobFence(fence);
    JobScheduler* s = JobScheduler::Get();
    if (!s)
    {
        for (int i = 0; i < count; ++i)
            entries[i].function(entries[i].data);
        return;
    }
    JobGroup* g = s->CreateGroup(count, JobFence(), flags);
    s->FillBatch(g, entries);
    fence = s->ScheduleGroup(g, KindOf(flags));
}

void ScheduleJobForEachDepends(JobFence& fence, JobForEachFunc function, void* data, int count,
                               const JobFence& dependency, JobCompletionFunc completion, int flags)
{
    CompleteJobFence(fence);
    if (count <= 0)
        return;
    JobScheduler* s = JobScheduler::Get();
    if (!s)
    {
        for (int i = 0; i < count; ++i)
            function(data, static_cast<unsigned>(i));
        if (completion)
            completion(data);
        return;
    }
    JobGroup* g = s->CreateGroup(count, dependency, flags);
    s->FillForEach(g, function, data);
    s->SetCompletion(g, completion, data);
    fence = s->ScheduleGroup(g, KindOf(flags));
}

void ScheduleJobForEach(JobFence& fence, JobForEachFunc function, void* data, int count,
                        JobCompletionFunc completion, int flags)
{
    ScheduleJobForEachDepends(fence, function, data, count, JobFence(), completion, flags);
}

int ConfigureJobRanges(JobRange* ranges, size_t n, size_t minPerJob)
{
    if (n == 0 || !ranges)
        return 0;
    if (minPerJob == 0)
        minPerJob = 1;
    JobScheduler* s = JobScheduler::Get();
    size_t workers = s ? static_cast<size_t>(s->GetWorkerThreadCount()) : 0;
    size_t jobs = 1;
    // The smallest of three limits wins: two ranges per worker plus two, the number minPerJob
    // suggests, and kMaxJobRanges, which bounds how many entries of the caller's array are
    // written.
    if (workers > 0)
        jobs = std::min({2 * workers + 2, (n + minPerJob - 1) / minPerJob, static_cast<size_t>(kMaxJobRanges)});
    size_t per = (n + jobs - 1) / jobs;
    // Rounding per up can leave fewer ranges than jobs: 9 elements over 6 jobs give per = 2 and
    // count = 5, and the last range holds 1.
    size_t count = (n + per - 1) / per;
    for (size_t i = 0; i < count; ++i)
    {
        ranges[i].start = i * per;
        ranges[i].count = i + 1 == count ? n - i * per : per;
        ranges[i].total = count;
    }
    return static_cast<int>(count);
}

bool ExecuteOneMainThreadJob()
{
    JobScheduler* s = JobScheduler::Get();
    return s && s->ExecuteMainThreadJob();
}

bool HelpWithOneJob()
{
    JobScheduler* s = JobScheduler::Get();
    return s && s->HelpWithOneJob();
}

// [SECTION] Block packer
void InitJobBlockPacker(JobBlockPacker& packer, JobBlock* blocks, size_t maxBlocks, size_t blockCapacity)
{
    // SIZE_MAX stands for no block yet, and a full usedInBlock makes the first add open block 0.
    packer.currentBlock = SIZE_MAX;
    packer.usedInBlock = blockCapacity;
    packer.batch = 0;
    packer.blocks = blocks;
    packer.maxBlocks = maxBlocks;
    packer.blockCapacity = blockCapacity;
}

// Splits n elements over blocks of fixed capacity, continuing in a block that an earlier call left
// part full. With capacity 8 and 5 used, n = 10 gives the ranges {0, 3} and {3, 7}, the second in
// a new block. Starts count from 0 in each call, and batchIds gets one entry per range to tell the
// calls apart.
bool AddToJobBlocks(JobBlockPacker& packer, size_t n, dynamic_array<JobRange, 8>& ranges,
                    dynamic_array<int, 4>& batchIds, JobBlockAddResult& result)
{
    result.firstRange = ranges.size();
    result.rangeCount = 0;
    if (packer.blockCapacity == 0)
    {
        ErrorString("AddToJobBlocks: block capacity is 0");
        return false;
    }
    size_t done = 0;
    while (done < n)
    {
        if (packer.usedInBlock >= packer.blockCapacity)
        {
            size_t next = packer.currentBlock == SIZE_MAX ? 0 : packer.currentBlock + 1;
            if (next >= packer.maxBlocks)
            {
                ErrorString("AddToJobBlocks: out of block storage");
                // The ranges pushed so far stay in the arrays, result.rangeCount tells how many,
                // and the batch number does not advance.
                return false;
            }
            packer.currentBlock = next;
            packer.blocks[next].firstRange = ranges.size();
            packer.blocks[next].rangeCount = 0;
            packer.usedInBlock = 0;
        }
        size_t take = std::min(packer.blockCapacity - packer.usedInBlock, n - done);
        ranges.push_back(JobRange{done, take, 0});
        batchIds.push_back(packer.batch);
        packer.blocks[packer.currentBlock].rangeCount++;
        packer.usedInBlock += take;
        done += take;
        result.rangeCount++;
    }
    packer.batch++;
    return true;
}

// [SECTION] Fence combiner
namespace
{
// fences is declared with one entry, but BeginFenceGroup allocates room for capacity entries
// behind the header.
struct FenceGroupBlock
{
    int capacity;
    int count;
    JobFence fences[1];
};

// Waits for the stored fences and then frees the block, so nobody may use the block after this has
// run.
void CompleteFenceGroupJob(void* data)
{
    FenceGroupBlock* block = static_cast<FenceGroupBlock*>(data);
    for (int i = 0; i < block->count; ++i)
        CompleteJobFence(block->fences[i]);
    MemFree(block, kMemTempJobAlloc);
}
}

void BeginFenceGroup(JobFenceGroup& group, int capacity)
{
    // A group can be reused: the job of the previous EndFenceGroup is waited for, then a block
    // that was begun but not ended is finished and freed.
    CompleteJobFence(group.fence);
    if (group.block)
        CompleteFenceGroupJob(group.block);
    if (capacity < 1)
        capacity = 1;
    size_t bytes = sizeof(FenceGroupBlock) + sizeof(JobFence) * static_cast<size_t>(capacity - 1);
    FenceGroupBlock* block = static_cast<FenceGroupBlock*>(MemAlloc(bytes, 16, kMemTempJobAlloc, 0, "", __LINE__));
    block->capacity = capacity;
    block->count = 0;
    group.block = block;
}

void AddFenceGroupJob(JobFenceGroup& group, JobForEachFunc function, void* data, int count,
                      const JobFence& dependency, JobCompletionFunc completion, int flags)
{
    FenceGroupBlock* block = static_cast<FenceGroupBlock*>(group.block);
    JobFence fence;
    // Scheduled before the checks, so the work runs even when its fence cannot be stored; it is
    // then waited for here.
    ScheduleJobForEachDepends(fence, function, data, count, dependency, completion, flags);
    if (!block)
    {
        ErrorString("AddFenceGroupJob: no BeginFenceGroup");
        CompleteJobFence(fence);
        return;
    }
    if (block->count >= block->capacity)
    {
        // Over capacity: the work is not lost; it is finished here.
        ErrorString("AddFenceGroupJob: more jobs than the capacity given to BeginFenceGroup");
        CompleteJobFence(fence);
        return;
    }
    block->fences[block->count++] = fence;
}

void EndFenceGroup(JobFenceGroup& group, int flags)
{
    FenceGroupBlock* block = static_cast<FenceGroupBlock*>(group.block);
    // The block now belongs to the job that frees it, so the group lets go of it before
    // scheduling.
    group.block = nullptr;
    if (!block)
        return;
    // A job takes a single dependency, so the first fence is used and CompleteFenceGroupJob waits
    // for the rest. An empty group still schedules the job, because it frees the block.
    JobFence first = block->count > 0 ? block->fences[0] : JobFence();
    ScheduleJobDepends(group.fence, &CompleteFenceGroupJob, block, first, flags);
}

// [SECTION] Batch dispatcher
JobBatchDispatcher::JobBatchDispatcher(int flags, int kickThreshold)
{
    JobScheduler* s = JobScheduler::Get();
    if (s && !(flags & kJobNoDefaultDependency))
        m_DefaultDependency = s->GetDefaultDependency();
    // -2 is replaced by the number of worker threads, at least 1, or by 1 with no scheduler; other
    // values are kept as given.
    if (kickThreshold == -2)
        kickThreshold = std::max(1, s ? s->GetWorkerThreadCount() : 1);
    m_Threshold = kickThreshold;
}

JobBatchDispatcher::~JobBatchDispatcher() { KickJobs(); }
