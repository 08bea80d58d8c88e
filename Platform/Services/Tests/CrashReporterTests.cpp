// The crash reporter: a fault on the main thread, on another thread and from a stack overflow, and
// an abort each end the program with their signal after a report naming the signal, the thread and
// the function that faulted; a handler installed before it (a mapped file's recovery) still
// recovers from its own faults; the test report names its caller and the program goes on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "Platform/Services/CrashReporter.h"
#include "Platform/Vantix/Tests/LineTables.h"

namespace
{
__attribute__((noinline)) void CrashByNullWrite()
{
    volatile int* volatile nowhere = nullptr; // both volatile: the compiler keeps the store
    *nowhere = 1;
}

volatile int g_Bottom = -1; // never reached: the stack ends first

__attribute__((noinline)) int CrashByOverflow(int depth)
{
    if (depth == g_Bottom)
        return 0;
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return CrashByOverflow(depth + 1) + frame[0]; // used after the call: no loop made of it
}

void CrashOnNamedThread()
{
    std::thread t([] {
        pthread_setname_np(pthread_self(), "crasher");
        CrashByNullWrite();
    });
    t.join();
}

TEST(CrashReporter, AFatalSignalEndsTheProgramWithItAfterAReport)
{
    if (!CrashReporter::Supported())
        GTEST_SKIP() << "the sanitizer reports faults itself";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        void (*crash)();
        int signal;
        const char* report; // what the report holds, past its head
    };
    const Case cases[] = {
        {"null write", [] { CrashByNullWrite(); }, SIGSEGV, "Crash: SIGSEGV \\(bad memory access\\) at address (0x0|\\(nil\\)).*CrashByNullWrite.*Crash report end"},
        {"other thread", &CrashOnNamedThread, SIGSEGV, "Crash: SIGSEGV.*thread [0-9]+ \"crasher\".*CrashByNullWrite"},
        {"stack overflow", [] { std::printf("%d\n", CrashByOverflow(0)); }, SIGSEGV, "Crash: SIGSEGV.*CrashByOverflow.*Crash report end"},
        {"abort", [] { std::abort(); }, SIGABRT, "Crash: SIGABRT \\(abort\\).*Crash stack:.*Crash report end"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                CrashReporter::Start();
                c.crash();
            },
            ::testing::KilledBySignal(c.signal), c.report);
    }
}

// A handler that recovers from its own faults, as the mapped files' does.
sigjmp_buf* g_Recovery = nullptr;
void Recover(int, siginfo_t*, void*)
{
    if (g_Recovery != nullptr)
        siglongjmp(*g_Recovery, 1);
}

TEST(CrashReporter, AHandlerInstalledBeforeItStillRecoversFromItsOwnFaults)
{
    if (!CrashReporter::Supported())
        GTEST_SKIP() << "the sanitizer reports faults itself";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct sigaction action = {};
            action.sa_sigaction = &Recover;
            action.sa_flags = SA_SIGINFO;
            sigemptyset(&action.sa_mask);
            sigaction(SIGBUS, &action, nullptr);
            CrashReporter::Start();
            // A mapped page past the end of its file faults with a bus error.
            char path[] = "/tmp/zavel-crash-XXXXXX";
            const int fd = mkstemp(path);
            if (fd < 0 || ftruncate(fd, 4096) != 0)
                std::exit(2);
            auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
            if (ftruncate(fd, 0) != 0)
                std::exit(3);
            unlink(path);
            sigjmp_buf here;
            g_Recovery = &here;
            if (sigsetjmp(here, 1) == 0)
            {
                (void)page[0];
                std::exit(4); // no fault
            }
            g_Recovery = nullptr;
            // Its own fault handled, the reporter still reports the next one.
            std::fprintf(stderr, "recovered\n");
            CrashByNullWrite();
        },
        ::testing::KilledBySignal(SIGSEGV), "recovered\n\nCrash: SIGSEGV");
}

TEST(CrashReporter, TheTestReportNamesItsCallerAndTheProgramGoesOn)
{
    const std::string report = CrashReporter::WriteTestReport();
    EXPECT_EQ(report.find("\nCrash report test (no fault)"), 0u) << report;
    EXPECT_NE(report.find("TestBody ()"), std::string::npos) << report;
    // Its file and line where the build keeps line tables (the release build does not).
    if (HasLineInfo())
    {
        EXPECT_NE(report.find("TestBody () in "), std::string::npos) << report;
        EXPECT_NE(report.find("CrashReporterTests.cpp:"), std::string::npos) << report;
    }
    EXPECT_NE(report.find("Crash report end\n"), std::string::npos) << report;
}
} // namespace
