// The process set-up before the application runs: the uncaught-exception logger and the checks
// the delegate's creation makes against the older interface.
#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Classes/Tests/ConsoleCapture.h"
#include "Classes/ZavelAppController.h"
#include "Classes/Zavel/ShellRun.h"
#include "Platform/Vantix/VantixException.h"
#include "Runtime/Core/Log/LogReport.h"

namespace
{
std::string& s_Log = ConsoleLog();

// Each keeps a hook of the older interface that is never called now.
struct KeepsTheOldViewHook : ZavelAppController
{
    std::shared_ptr<ZavelView> CreateZavelViewImpl() { return nullptr; }
};
struct KeepsTheOldHierarchyHooks : ZavelAppController
{
    void CreateViewHierarchyImpl() {}
    void CreateViewHierarchy() {}
};

const char kOldView[] = "createZavelViewImpl is deprecated and will not be called. Override createZavelView";
const char kOldHierarchyImpl[] = "createViewHierarchyImpl is deprecated and will not be called. Override willStartWithViewController";
const char kOldHierarchy[] = "createViewHierarchy is deprecated and will not be implemented. Use createUI";

[[noreturn]] void PreviousTerminate()
{
    fputs("the previous handler ran\n", stderr);
    fflush(stderr);
    _exit(3);
}

// An exception leaving a function that may not throw ends the process through the terminate
// handler, as an uncaught one on the main thread would.
void EscapeNoexcept(void (*raise)()) noexcept { raise(); }
void RaiseStd() { throw std::runtime_error("the depot is closed"); }
void RaiseManaged() { Vantix::Throw<System::InvalidOperationException>("the fare was paid twice"); }
} // namespace

TEST(AppEntry, HooksOfTheOlderInterfaceAreReportedWhenTheDelegateIsCreated)
{
    const struct
    {
        std::function<void()> create;
        std::vector<const char*> reported, notReported;
    } cases[] = {
        {[] { CreateAppController<ZavelAppController>(); }, {}, {kOldView, kOldHierarchyImpl, kOldHierarchy}},
        {[] { CreateAppController<KeepsTheOldViewHook>(); }, {kOldView}, {kOldHierarchyImpl, kOldHierarchy}},
        {[] { CreateAppController<KeepsTheOldHierarchyHooks>(); }, {kOldHierarchyImpl, kOldHierarchy}, {kOldView}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        s_Log.clear();
        SetConsoleHook(&CaptureConsoleText);
        cases[i].create();
        SetConsoleHook(nullptr);
        for (const char* m : cases[i].reported)
            EXPECT_NE(s_Log.find(m), std::string::npos) << i << ": " << s_Log;
        for (const char* m : cases[i].notReported)
            EXPECT_EQ(s_Log.find(m), std::string::npos) << i << ": " << s_Log;
        // The delegate is gone with its owner.
        EXPECT_EQ(ZavelAppController::Get(), nullptr) << i;
    }
}

TEST(AppEntryDeathTest, AnUncaughtExceptionIsLoggedWithItsStackBeforeThePreviousHandler)
{
    // The child starts afresh: the shell's threads of earlier tests are not forked half-way.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::set_terminate(&PreviousTerminate);
            InitShellEnvironment();
            EscapeNoexcept(&RaiseStd);
        },
        testing::ExitedWithCode(3),
        "Uncaught exception: std::runtime_error: the depot is closed\n.*EscapeNoexcept.*the previous handler ran");
    EXPECT_EXIT(
        {
            std::set_terminate(&PreviousTerminate);
            InitShellEnvironment();
            EscapeNoexcept(&RaiseManaged);
        },
        testing::ExitedWithCode(3),
        "Uncaught exception: System.InvalidOperationException: the fare was paid twice\n.*RaiseManaged.*the previous handler ran");
    GTEST_FLAG_SET(death_test_style, style);
}
