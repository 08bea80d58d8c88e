// One frame of the player loop with 1,000 game objects each holding a managed behaviour with an
// empty Update, against the bare cost of those 1,000 Update calls and against the bare cost of
// every call the frame makes (the Updates and the fixed steps' FixedUpdates); and start-up to the first
// frame from the test Data/ folder, without graphics (the recording device).
//
// The start-up fills process-wide registries once, so the data is written by a child process
// and each start-up measurement runs in a child process of its own.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Benchmarks/Support/BenchLog.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/Tests/CorePlayerData.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

namespace
{
constexpr int kBehaviours = 1000;

// Standard output is the benchmark table's: what start-up prints there itself (its banner, why it
// stops) goes to the program's log with the engine's lines; warnings and errors reach standard
// error. Returns the console's descriptor to put back, or -1.
int StdoutToLog()
{
    SendBenchLogToFile();
    FILE* log = BenchLogFile();
    fflush(stdout);
    const int console = dup(STDOUT_FILENO);
    const int target = log != nullptr ? fileno(log) : open("/dev/null", O_WRONLY);
    if (target >= 0)
        dup2(target, STDOUT_FILENO);
    if (log == nullptr && target >= 0)
        close(target);
    return console;
}

bool StartPlayerQuietly(const std::string& app)
{
    const int console = StdoutToLog();
    const bool ok = PlayerCoreData::StartPlayer(app);
    fflush(stdout);
    if (console >= 0)
    {
        dup2(console, STDOUT_FILENO);
        close(console);
    }
    if (!ok)
        fprintf(stderr, "the player did not start; its lines are in %s\n", BenchLogPath().c_str());
    return ok;
}

// The built-in resource file the program reads (the error shader every material starts from, the
// default font, the soft texture), as the content builder writes it for the demo.
bool CopyBuiltinResources(const std::string& app)
{
#ifdef ZAVEL_CONTENT_BUILDER
    char pattern[] = "/tmp/zavel-playerbench-content-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return false;
    const std::string content = pattern;
    const std::string command =
        std::string("'") + ZAVEL_CONTENT_BUILDER + "' '" + ZAVEL_CONTENT_SOURCES + "' '" + content + "' >/dev/null 2>&1";
    std::error_code error;
    const bool ok = system(command.c_str()) == 0 &&
                    std::filesystem::copy_file(content + "/Data/zavel default resources", app + "/Data/zavel default resources", error);
    std::filesystem::remove_all(content, error);
    return ok;
#else
    (void)app;
    return true;
#endif
}

// CPU time of the whole process (all its threads): on a shared machine the wall clock of a
// start-up mostly measures the other processes.
double ProcessCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// The Data/ folder with `taxis` behaviours, written once per process by a child.
const std::string& DataFolder(int taxis = kBehaviours)
{
    static std::map<int, std::string> folders;
    std::string& app = folders[taxis];
    if (!app.empty())
        return app;
    char pattern[] = "/tmp/zavel-playerbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        abort();
    app = pattern;
    const pid_t child = fork();
    if (child == 0)
        _exit(PlayerCoreData::WriteDataFolder(app, taxis).empty() ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !CopyBuiltinResources(app))
        abort();
    static bool cleanup = false;
    if (!cleanup)
    {
        cleanup = true;
        atexit([] {
            for (auto& kv : folders)
                std::filesystem::remove_all(kv.second);
        });
    }
    return app;
}

// The player of this process, started once.
std::vector<CodeBehaviour*>& RunningPlayer()
{
    static std::vector<CodeBehaviour*> behaviours;
    static bool started = false;
    if (!started)
    {
        started = true;
        PlayerCoreData::g_EmptyTaxis = true;
        if (!StartPlayerQuietly(DataFolder()))
            abort();
        PlayerCoreData::RunFrames(2); // the start calls and the first fixed steps
        dynamic_array<Object*> all(kMemTempAlloc);
        Object::FindAllObjectsOfClass(CodeBehaviour::kClassID, all, false);
        for (Object* o : all)
            behaviours.push_back(static_cast<CodeBehaviour*>(o));
    }
    return behaviours;
}
} // namespace

// Start-up to the end of the first frame, each in a fresh child process. It runs first: later
// benchmarks start the player (and its threads) in this process.
static void BM_StartupToFirstFrame(benchmark::State& state)
{
    const std::string app = DataFolder((int)state.range(0));
    SendBenchLogToFile(); // opened here: the children append to the same file
    for (auto _ : state)
    {
        int fds[2];
        if (pipe(fds) != 0)
            abort();
        const pid_t child = fork();
        if (child == 0)
        {
            StdoutToLog();
            PlayerCoreData::g_EmptyTaxis = true;
            const double start = ProcessCpuSeconds();
            const bool ok = PlayerCoreData::StartPlayer(app);
            PlayerCoreData::RunFrames(1);
            const double seconds = ProcessCpuSeconds() - start;
            fflush(stdout); // _exit does not: the start-up's lines would be lost
            (void)!write(fds[1], &seconds, sizeof seconds);
            _exit(ok ? 0 : 1);
        }
        double seconds = 0;
        (void)!read(fds[0], &seconds, sizeof seconds);
        close(fds[0]);
        close(fds[1]);
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            state.SkipWithError("start-up failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_StartupToFirstFrame)->Arg(4)->Arg(kBehaviours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_PlayerLoopFrame(benchmark::State& state)
{
    std::vector<CodeBehaviour*>& behaviours = RunningPlayer();
    const int64_t fixedBefore = PlayerCoreData::g_Tally.fixedUpdates;
    // The recording device stands in for the GL device, which keeps no log: its call logs are
    // emptied outside the clock now and then, so the frames do not pay for lists that grow
    // without end (its growth was a twentieth of a frame in copies and page faults).
    auto* device = dynamic_cast<RecordingGfxDevice*>(GetUncheckedGfxDevice());
    constexpr size_t kLogKept = 1 << 14;
    for (auto _ : state)
    {
        PlayerCoreData::RunFrames(1);
        if (device != nullptr && device->log.size() > kLogKept)
        {
            state.PauseTiming();
            device->log.clear();
            device->details.clear();
            device->draws.clear();
            device->clears.clear();
            device->shaderValueCounts.clear();
            state.ResumeTiming();
        }
    }
    state.counters["behaviours"] = (double)behaviours.size();
    // The frame's FixedUpdate calls (fixed steps follow the clock), for comparing with the peer.
    state.counters["fixed_calls_per_frame"] =
        state.iterations() ? double(PlayerCoreData::g_Tally.fixedUpdates - fixedBefore) / double(state.iterations()) : 0.0;
}
BENCHMARK(BM_PlayerLoopFrame)->Unit(benchmark::kMicrosecond);

// The same 1,000 Update calls the frame makes, without the frame around them.
static void BM_BareBehaviourUpdates(benchmark::State& state)
{
    std::vector<CodeBehaviour*>& behaviours = RunningPlayer();
    for (auto _ : state)
        for (CodeBehaviour* b : behaviours)
            b->Update();
    state.counters["behaviours"] = (double)behaviours.size();
}
BENCHMARK(BM_BareBehaviourUpdates)->Unit(benchmark::kMicrosecond);


// The calls the frame makes, without the frame: each behaviour's Update, and its FixedUpdate as
// often as the frame's fixed steps come (measured over frames of the running player first).
static void BM_BareBehaviourCalls(benchmark::State& state)
{
    std::vector<CodeBehaviour*>& behaviours = RunningPlayer();
    constexpr int kProbeFrames = 300;
    const int64_t fixedBefore = PlayerCoreData::g_Tally.fixedUpdates;
    PlayerCoreData::RunFrames(kProbeFrames);
    const double stepsPerFrame =
        double(PlayerCoreData::g_Tally.fixedUpdates - fixedBefore) / double(kProbeFrames) / double(behaviours.size());
    double owed = 0.0;
    int64_t fixedCalls = 0;
    for (auto _ : state)
    {
        owed += stepsPerFrame;
        for (; owed >= 1.0; owed -= 1.0, fixedCalls += (int64_t)behaviours.size())
            for (CodeBehaviour* b : behaviours)
                b->FixedUpdate();
        for (CodeBehaviour* b : behaviours)
            b->Update();
    }
    state.counters["behaviours"] = (double)behaviours.size();
    state.counters["fixed_calls_per_frame"] = state.iterations() ? double(fixedCalls) / double(state.iterations()) : 0.0;
}
BENCHMARK(BM_BareBehaviourCalls)->Unit(benchmark::kMicrosecond);
