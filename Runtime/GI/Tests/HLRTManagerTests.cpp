// The solver's update manager: commands in order on its own thread, parallel phases over the
// "EnlightenWorker" group covering every item once, and commands after a stop run at once.
#include "Runtime/GI/Realtime/HLRTManager.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "Runtime/Core/Log/LogReport.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

TEST(HLRTManager, CommandsRunInOrderOnTheWorkerAndPhasesCoverEveryItemOnce)
{
    for (int workers : {1, 3})
    {
        std::unique_ptr<HLRTManager> manager(HLRTManager::Create(workers));
        EXPECT_EQ(manager->GetThreadCount(), workers);
        const pthread_t caller = pthread_self();
        std::vector<int> order;
        bool offCaller = true;
        for (int i = 0; i < 20; ++i)
            manager->EnqueueCommand([&, i] {
                order.push_back(i);
                offCaller = offCaller && !pthread_equal(pthread_self(), caller);
            });
        std::vector<std::atomic<int>> hits(257);
        std::atomic<int> groupThreads{0};
        manager->EnqueueCommand([&] {
            manager->RunParallel(hits.size(), [&](size_t item) {
                hits[item].fetch_add(1);
                char name[32] = {};
                pthread_getname_np(pthread_self(), name, sizeof(name));
                if (workers > 1 && std::string(name) == "EnlightenWorker")
                    groupThreads.fetch_add(1);
            }, "Enlighten Solvers");
        });
        manager->Flush();
        ASSERT_EQ(order.size(), 20u);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(order[size_t(i)], i);
        EXPECT_TRUE(offCaller);
        for (const std::atomic<int>& h : hits)
            EXPECT_EQ(h.load(), 1);
        if (workers > 1)
        {
            EXPECT_EQ(groupThreads.load(), int(hits.size()));
        }

        // Stopped: the queue was drained, and a later command runs on the caller.
        manager->StopWorkerThread();
        EXPECT_FALSE(manager->IsWorkerRunning());
        bool ranHere = false;
        manager->EnqueueCommand([&] { ranHere = pthread_equal(pthread_self(), caller) != 0; });
        EXPECT_TRUE(ranHere);
    }
}

namespace
{
std::mutex s_ConsoleLock;
std::vector<std::string> s_ConsoleLines;
int KeepConsoleLine(int, const char* format, va_list args)
{
    char line[256];
    vsnprintf(line, sizeof(line), format, args);
    std::lock_guard<std::mutex> lock(s_ConsoleLock);
    s_ConsoleLines.push_back(line);
    return 0;
}
} // namespace

// Starting the group says how many workers it sets up, and each worker its id and priority.
TEST(HLRTManager, WorkersAnnounceThemselvesOnTheConsole)
{
    s_ConsoleLines.clear();
    SetConsoleHook(&KeepConsoleLine);
    {
        std::unique_ptr<HLRTManager> manager(HLRTManager::Create(3));
        std::vector<std::atomic<int>> hits(64);
        manager->EnqueueCommand([&] { manager->RunParallel(hits.size(), [&](size_t item) { hits[item].fetch_add(1); }, "Enlighten Solvers"); });
        manager->Flush(); // every worker has run, so each has printed its line
        manager->StopWorkerThread();
    }
    SetConsoleHook(nullptr);
    int setUp = 0, workers = 0;
    for (const std::string& line : s_ConsoleLines)
    {
        setUp += line == "Setting up 3 worker threads for Enlighten.\n";
        workers += line.rfind("  Thread -> id: ", 0) == 0 && line.find(" -> priority: ") != std::string::npos;
    }
    EXPECT_EQ(setUp, 1);
    EXPECT_EQ(workers, 3);
}

// Lights reach the solver as commands in queue order: a light under an id replaces the one
// there, a removal takes it away, and the solver's lights come out in id order.
TEST(HLRTManager, LightCommandsKeepTheSolversLights)
{
    std::unique_ptr<HLRTManager> manager(HLRTManager::Create(2));
    EXPECT_EQ(manager->GetProperties().m_IrradianceOutputFormat, 6);
    EXPECT_EQ(manager->GetProperties().m_WorkerThreadAffinity, -1);
    EXPECT_NE(manager->GetProperties().m_ThreadGroup, nullptr);
    GISolver::PointLight point;
    point.id[0] = 2;
    point.colour[0] = 1;
    point.range = 5;
    GISolver::Spotlight spot;
    spot.id[0] = 1;
    spot.coneAngle = 3.1415927f / 2;
    GISolver::DirectionalLight sun;
    sun.id[0] = 3;
    manager->EnqueueLightUpdate(point);
    manager->EnqueueLightUpdate(spot);
    manager->EnqueueLightUpdate(sun);
    point.colour[0] = 4; // same id: replaces
    manager->EnqueueLightUpdate(point);
    manager->EnqueueRemoveLight(sun.id);
    const uint8_t unknown[16] = {9};
    manager->EnqueueRemoveLight(unknown);
    std::vector<GISolver::SolverLight> lights;
    manager->EnqueueCommand([&] { lights = manager->GetLightsOnWorker(); });
    manager->Flush();
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(lights[0].kind, GISolver::kSolverLightSpot);
    EXPECT_NEAR(lights[0].cosHalfAngle, std::cos(3.1415927f / 4), 1e-6f);
    EXPECT_EQ(lights[1].kind, GISolver::kSolverLightPoint);
    EXPECT_EQ(lights[1].color[0], 4.0f);
    EXPECT_EQ(lights[1].range, 5.0f);
}

namespace
{
// Units handed out to the group's threads: each call takes one, until `left` is used up.
struct Units
{
    std::atomic<int> left{0};
    std::atomic<int> taken{0};
    static bool Take(void* self, int)
    {
        Units& u = *static_cast<Units*>(self);
        if (u.left.fetch_sub(1) <= 0)
            return false;
        u.taken.fetch_add(1);
        return true;
    }
};
struct CancelAfter : GISolver::TaskCancellation
{
    const Units* units = nullptr;
    int after = 0;
    bool IsCancelled() const override { return units->taken.load() >= after; }
};
} // namespace

// Every thread runs its own share; a cancellation ends a share after the unit in hand, and a
// share with no work signals done at once.
TEST(HLRTManager, ThreadGroupSharesStopOnCancellation)
{
    HLRTThreadGroup group(2);
    group.Stop(); // never started: nothing to stop
    group.Start();
    group.Start(); // again: the first threads are gone
    EXPECT_EQ(group.GetRunningThreadCount(), 2);

    Units units;
    units.left = 100;
    GISolver::TaskProcessor shares[2];
    for (int i = 0; i < 2; ++i)
        shares[i] = GISolver::TaskProcessor{&units, nullptr, i, &Units::Take};
    group.Execute(shares, "all");
    EXPECT_EQ(units.taken.load(), 100);

    Units single;
    single.left = 100;
    CancelAfter cancel;
    cancel.units = &single;
    cancel.after = 1;
    GISolver::TaskProcessor one[2];
    for (int i = 0; i < 2; ++i)
        one[i] = GISolver::TaskProcessor{&single, &cancel, i, &Units::Take};
    group.Execute(one, "cancelled");
    // Each thread stops after its first unit once the first unit is taken.
    EXPECT_GE(single.taken.load(), 1);
    EXPECT_LE(single.taken.load(), 2);

    group.Execute(shares, "empty"); // shares point at `units`, which has nothing left
    EXPECT_EQ(units.taken.load(), 100);
    group.Stop();
    EXPECT_EQ(group.GetRunningThreadCount(), 0);
}
