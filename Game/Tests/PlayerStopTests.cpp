// A stop from outside that comes before the game has even started: the player is launched with
// SIGINT or SIGTERM already pending and blocked (as a launcher's own signal mask can leave it),
// and must end the run in order before its first frame, keeping the save the run before it left.
#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/Tests/PlayThroughSupport.h"

namespace fs = std::filesystem;
using namespace PlayThrough;

namespace
{
// The player in `home` with `options`, started with `signalNumber` blocked and already pending.
// Everything the child needs is made before the fork: a copy of a threaded process may only make
// system calls.
PlayerRun PlayWithPendingStop(const fs::path& home, int signalNumber, const std::vector<std::string>& options)
{
    PlayerRun run;
    const fs::path log = home / "player.log";
    std::vector<std::string> args = {ZAVEL_PLAYER_PROGRAM, "--data", Content().string(), "--headless", "--size",
                                     std::to_string(kWidth) + "x" + std::to_string(kHeight)};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<std::string> env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(), "LP_NUM_THREADS=0",
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0)
        return run;
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, signalNumber);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::sigprocmask(SIG_BLOCK, &stop, nullptr);
        ::kill(::getpid(), signalNumber); // pending: the player inherits it with the mask
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = ReadBytes(log);
    return run;
}

// Whole numbers the game keeps as text: a <= b.
bool AtMost(const nlohmann::json& a, const nlohmann::json& b)
{
    const std::string x = a.is_string() ? a.get<std::string>() : a.dump(), y = b.is_string() ? b.get<std::string>() : b.dump();
    return x.size() < y.size() || (x.size() == y.size() && x <= y);
}

// What a later save must still hold of an earlier one; empty when nothing is lost.
std::string Lost(const nlohmann::json& before, const nlohmann::json& after)
{
    std::string lost;
    for (const char* key : {"cash", "lifetimeEarnings", "launchCount", "playTime"})
        if (!before.contains(key) || !after.contains(key) || !AtMost(before[key], after[key]))
            lost += std::string(key) + " " + before.value(key, nlohmann::json()).dump() + " -> " + after.value(key, nlohmann::json()).dump() + "\n";
    for (const auto& [id, district] : before["districts"].items())
        if (!after["districts"].contains(id) || after["districts"][id]["level"] != district["level"])
            lost += "district " + id + "\n";
    return lost;
}
} // namespace

TEST(PlayerStop, AStopPendingBeforeTheStartEndsTheRunInOrderAndKeepsTheSave)
{
    ScratchFolder scratch("stop");
    const fs::path home = scratch.Path() / "home";
    fs::create_directories(home);
    ASSERT_FALSE(Content().empty());
    const PlayerRun first = Play(home, "--fixed-time --seed 7 --frames 60");
    ASSERT_EQ(first.status, 0) << first.output;
    const SavedState before = ReadState(StatePath(home));
    ASSERT_TRUE(before.ok) << first.output;

    const struct
    {
        int signalNumber;
        const char* name;
        int status;
    } cases[] = {{SIGINT, "SIGINT", 130}, {SIGTERM, "SIGTERM", 143}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Unheard, the run would play its 600 frames and end well.
        const PlayerRun run = PlayWithPendingStop(home, c.signalNumber, {"--fixed-time", "--seed", "7", "--frames", "600"});
        EXPECT_EQ(run.status, c.status) << run.output;
        const size_t stop = run.output.find(std::string("-> ") + c.name + ": stopping");
        ASSERT_NE(stop, std::string::npos) << run.output;
        size_t at = stop;
        for (const char* line : {"-> applicationDidEnterBackground()", "-> applicationWillTerminate()", " frames in "})
        {
            at = run.output.find(line, at);
            ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << run.output;
        }
        EXPECT_NE(run.output.find("-> 0 frames in"), std::string::npos) << "a stop asked before the start plays no frame\n" << run.output;
        const SavedState after = ReadState(StatePath(home));
        ASSERT_TRUE(after.ok);
        EXPECT_EQ(Lost(before.payload, after.payload), "") << "nothing the first run saved is lost";
    }
}
#endif
