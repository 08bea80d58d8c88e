#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "Runtime/Core/Jobs/JobScheduler.h"

// Dependents scheduled from this thread while their dependency finishes on a worker: the
// dependents' jobs either join the dependency's waiting chain or, once it has completed, go to
// the workers directly. Either way each job runs once, after the dependency. Rounds reuse the
// same group and job records, so a record handed out while another thread still reads it, or a
// chain pushed twice, shows up as a job run twice (or never), or under the thread sanitizer.
namespace
{
constexpr int kDependents = 6;
constexpr int kMaxJobsPerGroup = 3;

struct Round
{
    std::atomic<int> dependencyRuns{0};
    std::atomic<int> dependencyDone{0};
    std::atomic<int> early{0}; // a dependent job that ran before the dependency had finished
    std::atomic<int> runs[kDependents][kMaxJobsPerGroup] = {};
    int spin = 0;
};

struct Slot
{
    Round* round;
    int dependent;
};

void Dependency(void* d, unsigned)
{
    Round* r = static_cast<Round*>(d);
    // A varying amount of work, so that the dependents meet the dependency filled, running,
    // completing and complete.
    for (int i = 0; i < r->spin; ++i)
        __builtin_ia32_pause();
    r->dependencyRuns.fetch_add(1);
}

void DependencyDone(void* d) { static_cast<Round*>(d)->dependencyDone.store(1); }

void Dependent(void* d, unsigned index)
{
    Slot* s = static_cast<Slot*>(d);
    if (s->round->dependencyDone.load() == 0)
        s->round->early.fetch_add(1);
    s->round->runs[s->dependent][index].fetch_add(1);
}

void DependentOne(void* d) { Dependent(d, 0); }

// Jobs of dependent k: single jobs (the group's inline record) and small for-each groups
// (records from the free lists), dispatched at once or queued.
int JobsOf(int k) { return k % 3 == 0 ? 1 : 1 + k % kMaxJobsPerGroup; }
int KindOf(int round, int k) { return (round + k) % 4 == 3 ? kJobKindPending : kJobKindDispatchNow; }

class JobDependencyStress : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override { JobScheduler::Create(GetParam()); }
    void TearDown() override { JobScheduler::Destroy(); }
};

TEST_P(JobDependencyStress, DependentsScheduledWhileTheDependencyCompletesRunOnceAfterIt)
{
    const int kRounds = 3000;
    // Rounds outlive the loop: a job run a second time late still writes into its own round.
    std::vector<std::unique_ptr<Round>> rounds(kRounds);
    std::vector<Slot> slots(static_cast<size_t>(kRounds) * kDependents);
    for (int round = 0; round < kRounds; ++round)
    {
        rounds[round] = std::make_unique<Round>();
        Round* r = rounds[round].get();
        r->spin = (round * 37) % 200;
        JobFence dependency;
        const int dependencyJobs = 1 + round % 2;
        const int dependencyKind = round % 5 == 4 ? kJobKindPending : kJobKindDispatchNow;
        ScheduleJobForEach(dependency, &Dependency, r, dependencyJobs, &DependencyDone, dependencyKind);

        JobFence fences[kDependents];
        for (int k = 0; k < kDependents; ++k)
        {
            Slot* s = &slots[static_cast<size_t>(round) * kDependents + k];
            *s = Slot{r, k};
            if (JobsOf(k) == 1)
                ScheduleJobDepends(fences[k], &DependentOne, s, dependency, KindOf(round, k));
            else
                ScheduleJobForEachDepends(fences[k], &Dependent, s, JobsOf(k), dependency, nullptr, KindOf(round, k));
        }
        for (JobFence& f : fences)
            CompleteJobFence(f);
        CompleteJobFence(dependency);

        ASSERT_EQ(r->dependencyRuns.load(), dependencyJobs) << "round " << round;
        ASSERT_EQ(r->early.load(), 0) << "round " << round;
        for (int k = 0; k < kDependents; ++k)
            for (int j = 0; j < JobsOf(k); ++j)
                ASSERT_EQ(r->runs[k][j].load(), 1) << "round " << round << ", dependent " << k << ", job " << j;
    }
    // Shutdown drains whatever is still queued: a chain pushed twice has run by then.
    JobScheduler::Destroy();
    for (int round = 0; round < kRounds; ++round)
        for (int k = 0; k < kDependents; ++k)
            for (int j = 0; j < JobsOf(k); ++j)
                ASSERT_EQ(rounds[round]->runs[k][j].load(), 1) << "round " << round << ", dependent " << k;
}

INSTANTIATE_TEST_SUITE_P(Workers, JobDependencyStress, ::testing::Range(1, 8));
}
