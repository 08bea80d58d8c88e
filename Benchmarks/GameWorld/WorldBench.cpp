// The game's full city, headless on a small screen for a fixed number of frames on the fixed clock:
// the player's CPU time per frame with the world's scripts (fleet, taxis, pins, traffic, director
// and the rest under the city's "World" object) against the same city with every one of those
// scripts switched off in the scene. Aim: the world costs at most 1.5x the city without it.
#include <benchmark/benchmark.h>

#if defined(ZAVEL_PLAYER_PROGRAM) && defined(ZAVEL_CONTENT_BUILDER) && defined(ZAVEL_CONTENT_SOURCES)

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Benchmarks/Support/BenchLog.h"

namespace fs = std::filesystem;

namespace
{
constexpr int kFrames = 600;

// tools/bench --smoke (ZAVEL_BENCH_SMOKE=1) proves the program runs: one run of the player then,
// the measurement's repeats otherwise.
int Runs(int measured)
{
    const char* smoke = getenv("ZAVEL_BENCH_SMOKE");
    return smoke != nullptr && std::string(smoke) == "1" ? 1 : measured;
}

void SwitchScriptsOff(nlohmann::json& object)
{
    for (nlohmann::json& c : object["components"])
        if (c.value("type", "") == "Script")
            c["enabled"] = false;
    if (object.contains("children"))
        for (nlohmann::json& child : object["children"])
            SwitchScriptsOff(child);
}

// The game's content built into a scratch folder, the city's world scripts on or off; removed at
// exit.
std::string BuildContent(bool worldScripts)
{
    char pattern[] = "/tmp/zavel-worldbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        abort();
    const fs::path folder = pattern;
    const fs::path sources = folder / "Content";
    fs::copy(ZAVEL_CONTENT_SOURCES, sources, fs::copy_options::recursive);
    if (!worldScripts)
    {
        const fs::path cityPath = sources / "Game" / "Scenes" / "City.json";
        nlohmann::json city = nlohmann::json::parse(std::ifstream(cityPath));
        for (nlohmann::json& o : city["objects"])
            if (o.value("name", "") == "World")
                SwitchScriptsOff(o);
        std::ofstream(cityPath) << city.dump();
    }
    const std::string data = (folder / "Data").string();
    const std::string command = std::string("'") + ZAVEL_CONTENT_BUILDER + "' '" + sources.string() + "' '" + data + "' 'Game/project.json'" + BenchLogRedirect(">");
    if (system(command.c_str()) != 0)
        abort();
    static std::vector<fs::path> folders;
    if (folders.empty())
        atexit([] {
            for (const fs::path& f : folders)
                fs::remove_all(f);
        });
    folders.push_back(folder);
    return data;
}

// CPU seconds (user and system) the player spent on the run; negative when it failed.
double PlayOnce(const std::string& data)
{
    const fs::path home = fs::path(data).parent_path() / "home";
    fs::remove_all(home);
    const std::string command = "HOME='" + home.string() + "' XDG_CONFIG_HOME='" + (home / "config").string() + "' '" +
                                ZAVEL_PLAYER_PROGRAM + "' --data '" + data + "' --headless --fixed-time --seed 7 --size 320x180 --frames " +
                                std::to_string(kFrames) + BenchLogRedirect(">") + " 2>&1";
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const int status = system(command.c_str());
    getrusage(RUSAGE_CHILDREN, &after);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
}

void BM_CityCpuPerFrame(benchmark::State& state)
{
    const bool world = state.range(0) != 0;
    const std::string data = BuildContent(world);
    double cpu = 0;
    int runs = 0;
    for (auto _ : state)
    {
        const double seconds = PlayOnce(data);
        if (seconds < 0)
        {
            state.SkipWithError("the player did not run the city to a clean exit");
            return;
        }
        state.SetIterationTime(seconds / kFrames);
        cpu += seconds;
        ++runs;
    }
    state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / runs / kFrames;
    state.SetLabel(world ? "world scripts on" : "world scripts off");
}
BENCHMARK(BM_CityCpuPerFrame)->Arg(0)->Arg(1)->UseManualTime()->Iterations(Runs(2))->Unit(benchmark::kMillisecond);
} // namespace

#endif
