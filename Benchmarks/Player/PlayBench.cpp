// The game as tools/play runs it: the player program on the demo content, headless at 1280x720,
// 600 frames.
// Reports the program's own figures, printed at its exit (time from start to the first frame,
// frames per second after it), and the wall time from launch until the demo behaviour's first
// Update reaches standard output, as a player sees it. Aim: the first frame within 1 second.
#include <benchmark/benchmark.h>

#if defined(ZAVEL_PLAYER_PROGRAM) && defined(ZAVEL_CONTENT_BUILDER) && defined(ZAVEL_CONTENT_SOURCES)

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "Benchmarks/Support/BenchLog.h"
#include "Game/Demo/DemoConstants.h"

namespace
{
constexpr int kFrames = 600;
using Clock = std::chrono::steady_clock;

// tools/bench --smoke (ZAVEL_BENCH_SMOKE=1) proves the program runs: one run of the player then,
// the measurement's repeats otherwise.
int Runs(int measured)
{
    const char* smoke = getenv("ZAVEL_BENCH_SMOKE");
    return smoke != nullptr && std::string(smoke) == "1" ? 1 : measured;
}

// The demo content, built once per process into a folder removed at exit.
const std::string& ContentFolder()
{
    static std::string folder;
    if (!folder.empty())
        return folder;
    char pattern[] = "/tmp/zavel-playbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        abort();
    folder = pattern;
    const std::string command = std::string("'") + ZAVEL_CONTENT_BUILDER + "' '" + ZAVEL_CONTENT_SOURCES + "' '" + folder + "'" + BenchLogRedirect(">");
    if (system(command.c_str()) != 0)
        abort();
    atexit([] { std::filesystem::remove_all(folder); });
    return folder;
}

struct PlayRun
{
    bool ok = false;
    double firstUpdateSeconds = 0; // launch to the first Update's line
    double totalSeconds = 0;       // launch to exit
    double firstFrameSeconds = 0;  // the program's own figures
    double framesPerSecond = 0;
    // The program's CPU figures: the whole process to the end of the first frame, then a frame's
    // CPU split into the software rasteriser's threads and the rest (the engine's side).
    double firstFrameCpuSeconds = 0;
    double engineMsPerFrame = 0, rasteriserMsPerFrame = 0;
    bool sawCpu = false;
};

PlayRun PlayOnce()
{
    PlayRun r;
    const std::string command = std::string("'") + ZAVEL_PLAYER_PROGRAM + "' --data '" + ContentFolder() +
                                "' --headless --batchmode --size 1280x720 --frames " + std::to_string(kFrames) + BenchLogRedirect("2>");
    const std::string firstFrame = std::string(DemoConstants::kLifecyclePrefix) + " ";
    const Clock::time_point start = Clock::now();
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return r;
    char line[4096];
    bool sawFirstFrame = false, sawTiming = false;
    FILE* log = BenchLogFile();
    while (fgets(line, sizeof(line), p) != nullptr)
    {
        if (log != nullptr)
            fputs(line, log);
        const std::string text(line);
        if (!sawFirstFrame && text.rfind(firstFrame, 0) == 0 && text.find(DemoConstants::kFirstUpdate) != std::string::npos)
        {
            sawFirstFrame = true;
            r.firstUpdateSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
        long long frames = 0;
        double total = 0;
        if (sscanf(line, "-> %lld frames in %lf s, first frame after %lf s, %lf frames per second", &frames, &total,
                   &r.firstFrameSeconds, &r.framesPerSecond) == 4)
            sawTiming = frames == kFrames;
        double firstRasteriser = 0, frameMs = 0;
        if (sscanf(line, "-> CPU to the first frame %lf s (rasteriser threads %lf s), then a frame %lf ms: engine %lf ms, rasteriser threads %lf ms",
                   &r.firstFrameCpuSeconds, &firstRasteriser, &frameMs, &r.engineMsPerFrame, &r.rasteriserMsPerFrame) == 5)
            r.sawCpu = true;
    }
    const int status = pclose(p);
    r.totalSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.ok = sawFirstFrame && sawTiming && r.sawCpu && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

void BM_PlayDemoHeadless600Frames(benchmark::State& state)
{
    double firstFrame = 0, fps = 0, firstUpdate = 0, firstFrameCpu = 0, engine = 0, rasteriser = 0;
    int runs = 0;
    for (auto _ : state)
    {
        const PlayRun r = PlayOnce();
        if (!r.ok)
        {
            state.SkipWithError("the player did not run the demo's 600 frames to a clean exit");
            return;
        }
        state.SetIterationTime(r.totalSeconds);
        firstFrame += r.firstFrameSeconds;
        fps += r.framesPerSecond;
        firstUpdate += r.firstUpdateSeconds;
        firstFrameCpu += r.firstFrameCpuSeconds;
        engine += r.engineMsPerFrame;
        rasteriser += r.rasteriserMsPerFrame;
        ++runs;
    }
    state.counters["first_frame_ms"] = 1000.0 * firstFrame / runs;
    state.counters["fps"] = fps / runs;
    state.counters["launch_to_first_update_ms"] = 1000.0 * firstUpdate / runs;
    // CPU, every thread: start to the end of frame 1 (aim 500 ms), and a later frame's engine
    // side (aim 3 ms) apart from llvmpipe's rasteriser threads.
    state.counters["first_frame_cpu_ms"] = 1000.0 * firstFrameCpu / runs;
    state.counters["engine_cpu_ms_per_frame"] = engine / runs;
    state.counters["rasteriser_cpu_ms_per_frame"] = rasteriser / runs;
}
BENCHMARK(BM_PlayDemoHeadless600Frames)->UseManualTime()->Iterations(Runs(3))->Unit(benchmark::kMillisecond);
} // namespace

#endif
