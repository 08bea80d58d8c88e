#include "Platform/Services/CrashReporter.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include "Platform/Vantix/VantixStackTrace.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZAVEL_CRASH_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZAVEL_CRASH_UNDER_SANITIZER 1
#endif
#endif

namespace CrashReporter
{
namespace
{
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 128;
// Room for the handler on a thread whose own stack overflowed; symbol lookup needs some.
constexpr size_t kAlternateStackBytes = 256 * 1024;
// The report takes the loader's and the symbol tables' locks and memory; a crash while one of
// them was held could hang it, and the alarm's default action ends the program instead.
constexpr unsigned kReportSeconds = 10;

struct sigaction g_Previous[std::size(kSignals)];
std::atomic<bool> g_Started{false};
std::atomic<int> g_Reporting{0};
std::once_flag g_Once;

const char* SignalName(int signal)
{
    switch (signal)
    {
        case SIGSEGV: return "SIGSEGV (bad memory access)";
        case SIGBUS: return "SIGBUS (bus error)";
        case SIGILL: return "SIGILL (illegal instruction)";
        case SIGFPE: return "SIGFPE (arithmetic fault)";
        case SIGABRT: return "SIGABRT (abort)";
        default: return "signal";
    }
}

void WriteAll(const char* text, size_t length)
{
    while (length > 0)
    {
        const ssize_t n = write(STDERR_FILENO, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void WriteText(const std::string& text) { WriteAll(text.data(), text.size()); }

// One line per address: "  #3 0x7f12...  zavel+0x1a2b3c  Symbol+0x12", into `out`, or straight
// to standard error without allocating when `out` is null (the crash may be inside the allocator,
// holding its lock).
void RawFrames(void* const* frames, int count, std::string* out)
{
    char line[512];
    for (int i = 0; i < count; ++i)
    {
        Dl_info info = {};
        const bool known = dladdr(frames[i], &info) != 0 && info.dli_fname != nullptr;
        const char* module = known ? info.dli_fname : "?";
        if (const char* slash = std::strrchr(module, '/'))
            module = slash + 1;
        const uintptr_t address = reinterpret_cast<uintptr_t>(frames[i]);
        const uintptr_t offset = known ? address - reinterpret_cast<uintptr_t>(info.dli_fbase) : 0;
        if (known && info.dli_sname != nullptr)
            std::snprintf(line, sizeof line, "  #%d 0x%012zx  %s+0x%zx  %s+0x%zx\n", i, static_cast<size_t>(address), module,
                          static_cast<size_t>(offset), info.dli_sname, static_cast<size_t>(address - reinterpret_cast<uintptr_t>(info.dli_saddr)));
        else
            std::snprintf(line, sizeof line, "  #%d 0x%012zx  %s+0x%zx\n", i, static_cast<size_t>(address), module, static_cast<size_t>(offset));
        if (out != nullptr)
            *out += line;
        else
            WriteAll(line, std::strlen(line));
    }
}

// The frames with names, files and lines (the engine's and the game's code, as traces name it).
std::string NamedFrames(void* const* frames, int count)
{
    return Vantix::FormatStackFrames(Vantix::SymbolizeStack(frames, count));
}

// What the program printed but still held in its buffer would be lost with it.
void FlushStandardOutput()
{
    if (ftrylockfile(stdout) == 0)
    {
        fflush_unlocked(stdout);
        funlockfile(stdout);
    }
}

std::atomic<int> g_CrashSignal{0};

void RestoreDefaultAction(int signal)
{
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
}

// The report took too long: the program ends with the crash's own signal all the same.
void OnReportTimeout(int)
{
    static const char kCut[] = "Crash report cut short: it took too long\n";
    WriteAll(kCut, sizeof kCut - 1);
    const int crash = g_CrashSignal.load();
    RestoreDefaultAction(crash);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, crash);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(crash);
    _exit(128 + crash); // not reached
}

void OnFatalSignal(int signal, siginfo_t* info, void* context)
{
    size_t slot = 0;
    while (slot < std::size(kSignals) && kSignals[slot] != signal)
        ++slot;
    // Whoever handled the signal before (a mapped file's recovery from a truncated file) comes
    // first: it does not return when the fault was its own.
    if (slot < std::size(kSignals))
    {
        const struct sigaction& previous = g_Previous[slot];
        if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr)
            previous.sa_sigaction(signal, info, context);
        else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr)
            previous.sa_handler(signal);
    }
    // One report: a second thread that faults meanwhile waits for the first to end the program.
    if (g_Reporting.fetch_add(1) != 0)
    {
        for (;;)
            pause();
    }
    g_CrashSignal.store(signal);
    struct sigaction timeout = {};
    timeout.sa_handler = &OnReportTimeout;
    sigemptyset(&timeout.sa_mask);
    sigaction(SIGALRM, &timeout, nullptr);
    alarm(kReportSeconds);
    FlushStandardOutput();

    char head[512];
    char thread[32] = "?";
    pthread_getname_np(pthread_self(), thread, sizeof thread);
    uintptr_t pc = 0;
#if defined(__x86_64__)
    if (context != nullptr)
        pc = static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#endif
    std::snprintf(head, sizeof head, "\nCrash: %s at address %p, code %d, instruction 0x%zx, thread %ld \"%s\"\n", SignalName(signal),
                  info != nullptr ? info->si_addr : nullptr, info != nullptr ? info->si_code : 0, static_cast<size_t>(pc),
                  static_cast<long>(syscall(SYS_gettid)), thread);
    WriteAll(head, std::strlen(head));
    void* frames[kMaxFrames];
    // The handler's own frame left out: the signal's return path, then the faulting function.
    const int count = backtrace(frames, kMaxFrames) - 1;
    static const char kRawHead[] = "Crash stack:\n";
    WriteAll(kRawHead, sizeof kRawHead - 1);
    RawFrames(frames + 1, count, nullptr);
    // The names need memory: a crash inside the allocator ends here, at the alarm.
    WriteText("Crash stack, named:\n" + NamedFrames(frames + 1, count) + "Crash report end\n");

    // The default action ends the program once the handler returns: a fault comes back at the
    // same instruction, a raised signal is delivered again.
    RestoreDefaultAction(signal);
    if (info == nullptr || info->si_code <= 0) // sent (raise, kill, abort): not coming back by itself
        raise(signal);
}
} // namespace

bool Start()
{
    if (!Supported())
        return false;
    std::call_once(g_Once, [] {
        // The unwinder's library loads on first use, which allocates: done here, not in a crash.
        void* warm[4];
        backtrace(warm, 4);
        static char* s_Stack = new char[kAlternateStackBytes];
        stack_t alternate = {};
        alternate.ss_sp = s_Stack;
        alternate.ss_size = kAlternateStackBytes;
        sigaltstack(&alternate, nullptr);
        struct sigaction action = {};
        action.sa_sigaction = &OnFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &action, &g_Previous[i]);
        g_Started.store(true);
    });
    return true;
}

bool IsStarted() { return g_Started.load(); }

bool Supported()
{
#if defined(ZAVEL_CRASH_UNDER_SANITIZER)
    return false;
#else
    return true;
#endif
}

std::string WriteTestReport()
{
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    std::string report = "\nCrash report test (no fault): thread " + std::to_string(syscall(SYS_gettid)) + "\nCrash stack:\n";
    RawFrames(frames, count, &report);
    report += "Crash stack, named:\n" + NamedFrames(frames, count) + "Crash report end\n";
    FlushStandardOutput();
    WriteText(report);
    return report;
}
} // namespace CrashReporter
