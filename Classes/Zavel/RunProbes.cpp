/*
 * Logs the process's memory use and ends the process by signal at a chosen frame or save step.
 * StartMemoryLog, SetKillFrame and SetTermFrame fill file-level state that ProbeFrame checks
 * before each frame, and StopMemoryLog adds a last sample. Of that state only s_Frame is atomic,
 * as the save hook may read it on another thread, so the kill settings must be in place before
 * such a save runs.
 */
#include "Classes/Zavel/RunProbes.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Game/Core/SafeFile.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace
{
int s_MemoryFd = -1;
int64_t s_Every = 600;
int64_t s_LastSample = -1;
int64_t s_KillFrame = -1;
int s_KillStep = -1;
int64_t s_TermFrame = -1;
// The frame the run stands at, for the save writer's thread.
std::atomic<int64_t> s_Frame{0};

void Die(const char* where)
{
    // No stdio lock or allocation: the writer may be any thread, halfway through a file.
    char line[96];
    const int n = snprintf(line, sizeof(line), "-> killing the run %s\n", where);
    if (n > 0)
        (void)!::write(2, line, size_t(n));
    kill(getpid(), SIGKILL);
}

void OnSaveStep(Game::SafeFileStep step)
{
    if (int(step) == s_KillStep && s_Frame.load() >= s_KillFrame)
        Die("in a save's write");
}

void Sample(int64_t frame)
{
    // The closing sample may fall on a frame ProbeFrame has just logged; it is then written once.
    if (s_MemoryFd < 0 || frame == s_LastSample)
        return;
    s_LastSample = frame;
    // Where it goes: the managed collector's heap and the C library's allocations (0 under the
    // sanitizers, which keep their own).
    const struct mallinfo2 native = mallinfo2();
    char line[96];
    // hblkhd is added because glibc counts large blocks mapped on their own there and not in
    // uordblks.
    const int n = snprintf(line, sizeof(line), "%lld %lld %lld %lld\n", (long long)frame, (long long)ResidentKib(),
                           (long long)(Vantix::ManagedHeapSize() / 1024), (long long)((native.uordblks + native.hblkhd) / 1024));
    // One write a line: a killed run's curve ends with a whole sample.
    if (n > 0 && ::write(s_MemoryFd, line, size_t(n)) != n)
    {
        fprintf(stderr, "zavel: memory log stopped: %s\n", std::strerror(errno));
        ::close(s_MemoryFd);
        s_MemoryFd = -1;
    }
}
} // namespace

bool StartMemoryLog(const std::string& path, int64_t everyFrames, std::string& error)
{
    s_MemoryFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (s_MemoryFd < 0)
    {
        error = path + ": cannot be created (" + std::strerror(errno) + ")";
        return false;
    }
    // Zero or less falls back to 600, which also keeps the modulo in ProbeFrame from dividing by
    // zero.
    s_Every = everyFrames > 0 ? everyFrames : 600;
    s_LastSample = -1;
    const char head[] = "# frame resident_kib managed_heap_kib malloc_kib\n";
    if (::write(s_MemoryFd, head, sizeof(head) - 1) != (ssize_t)(sizeof(head) - 1))
    {
        error = path + ": cannot be written (" + std::strerror(errno) + ")";
        ::close(s_MemoryFd);
        s_MemoryFd = -1;
        return false;
    }
    return true;
}

int64_t ResidentKib()
{
    FILE* f = fopen("/proc/self/statm", "re");
    if (f == nullptr)
        return 0;
    long long size = 0, resident = 0;
    const int read = fscanf(f, "%lld %lld", &size, &resident);
    fclose(f);
    const long page = sysconf(_SC_PAGESIZE);
    // statm counts pages: 2500 resident pages of 4096 bytes give 2500 * 4 = 10000 KiB.
    return read == 2 && page > 0 ? resident * (page / 1024) : 0;
}

void SetKillFrame(int64_t frame, int saveStep)
{
    s_KillFrame = frame;
    // A negative frame clears the step too, which removes the hook. A step of -1 leaves the kill
    // to ProbeFrame; any from 0 up moves it to OnSaveStep.
    s_KillStep = frame >= 0 ? saveStep : -1;
    Game::SafeFileCore::SetStepHook(s_KillStep >= 0 ? &OnSaveStep : nullptr);
}

void SetTermFrame(int64_t frame) { s_TermFrame = frame; }

void ProbeFrame(int64_t frame)
{
    if (s_TermFrame >= 0 && frame >= s_TermFrame)
    {
        // Cleared before the signal goes out, so later frames do not send it again.
        s_TermFrame = -1;
        fprintf(stderr, "-> sending SIGTERM before frame %lld\n", (long long)frame);
        kill(getpid(), SIGTERM);
    }
    // Stored before the frame's work, so a save made during this frame already sees its number.
    s_Frame.store(frame);
    if (s_MemoryFd >= 0 && frame % s_Every == 0)
        Sample(frame);
    if (s_KillFrame >= 0 && s_KillStep < 0 && frame >= s_KillFrame)
    {
        char where[48];
        snprintf(where, sizeof(where), "before frame %lld", (long long)frame);
        Die(where);
    }
}

void StopMemoryLog(int64_t frame)
{
    // Sample closes the file itself when a write fails, so the descriptor is tested after it.
    Sample(frame);
    if (s_MemoryFd >= 0)
        ::close(s_MemoryFd);
    s_MemoryFd = -1;
}
