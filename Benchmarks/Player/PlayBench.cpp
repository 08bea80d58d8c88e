// The game as tools/play runs it: the player program on the demo content, headless, 600 frames.
// Reports the time from launch to the first frame (the first Update of the demo's lifecycle
// behaviour reaches standard output) and the frames per second from then to the exit; both
// figures are wall-clock, as a player sees them. Aim: the first frame within 1 second.
#include <benchmark/benchmark.h>

#if defined(ZAVEL_PLAYER_PROGRAM) && defined(ZAVEL_CONTENT_BUILDER) && defined(ZAVEL_CONTENT_SOURCES)

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "Game/Demo/DemoConstants.h"

namespace
{
constexpr int kFrames = 600;
using Clock = std::chrono::steady_clock;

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
    const std::string command = std::string("'") + ZAVEL_CONTENT_BUILDER + "' '" + ZAVEL_CONTENT_SOURCES + "' '" + folder + "' >/dev/null";
    if (system(command.c_str()) != 0)
        abort();
    atexit([] { std::filesystem::remove_all(folder); });
    return folder;
}

struct PlayRun
{
    bool ok = false;
    double firstFrameSeconds = 0;
    double totalSeconds = 0;
};

PlayRun PlayOnce()
{
    PlayRun r;
    const std::string command = std::string("'") + ZAVEL_PLAYER_PROGRAM + "' --data '" + ContentFolder() +
                                "' --headless --batchmode --frames " + std::to_string(kFrames) + " 2>/dev/null";
    const std::string firstFrame = std::string(DemoConstants::kLifecyclePrefix) + " ";
    const Clock::time_point start = Clock::now();
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return r;
    char line[4096];
    bool sawFirstFrame = false;
    while (fgets(line, sizeof(line), p) != nullptr)
    {
        const std::string text(line);
        if (!sawFirstFrame && text.rfind(firstFrame, 0) == 0 && text.find(DemoConstants::kFirstUpdate) != std::string::npos)
        {
            sawFirstFrame = true;
            r.firstFrameSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    const int status = pclose(p);
    r.totalSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.ok = sawFirstFrame && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

void BM_PlayDemoHeadless600Frames(benchmark::State& state)
{
    double firstFrame = 0, fps = 0;
    int runs = 0;
    for (auto _ : state)
    {
        const PlayRun r = PlayOnce();
        if (!r.ok)
        {
            state.SkipWithError("the player did not run the demo to its end");
            return;
        }
        state.SetIterationTime(r.totalSeconds);
        firstFrame += r.firstFrameSeconds;
        fps += (kFrames - 1) / (r.totalSeconds - r.firstFrameSeconds);
        ++runs;
    }
    state.counters["first_frame_ms"] = 1000.0 * firstFrame / runs;
    state.counters["fps"] = fps / runs;
}
BENCHMARK(BM_PlayDemoHeadless600Frames)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
} // namespace

#endif
