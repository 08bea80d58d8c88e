/*
 * Checks how start-up options are found, by installing a made-up command line and asking the
 * global query functions about it. The command line is process-wide, so the fixture resets it
 * after each test. Within a test the stack trace setting carries over from one command line to the
 * next, so the order of those cases matters.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/Log/LogReport.h"
#include <string>
#include <vector>

#include "Runtime/Core/Options/CommandLine.h"

namespace
{
    class OptionsTest : public ::testing::Test
    {
    protected:
        void TearDown() override { ResetCommandLine(); }
        void Set(std::vector<const char*> args)
        {
            // The fixture keeps the pointer array, so it stays valid after this call returns.
            m_Args = std::move(args);
            SetCommandLine(static_cast<int>(m_Args.size()), m_Args.data());
        }
        std::vector<const char*> m_Args;
    };

    using Values = std::vector<std::string>;
}

TEST_F(OptionsTest, StartupFlagsMatchOptionNamesIgnoringCase)
{
    Set({"player", "-BATCHMODE"});
    EXPECT_TRUE(HasCommandLineOption("batchmode"));
    EXPECT_TRUE(IsBatchMode());
    EXPECT_FALSE(IsHumanControllingUs());
    EXPECT_FALSE(IsRunningNativeTests());

    // Just one dash is taken off; the second stays in the name, so this is not the batchmode
    // option.
    Set({"player", "--batchmode", "-runnativetests"});
    EXPECT_FALSE(IsBatchMode());
    EXPECT_TRUE(IsHumanControllingUs());
    EXPECT_TRUE(IsRunningNativeTests());

    Set({"player", "-automated"});
    EXPECT_FALSE(IsHumanControllingUs());
}

TEST_F(OptionsTest, StackTraceLogTypeValuesAreCaseSensitive)
{
    EXPECT_EQ(GetCommandLineStackTraceLogType(), 1);
    Set({"player", "-stackTraceLogType", "full"});
    EXPECT_EQ(GetCommandLineStackTraceLogType(), 1);
    Set({"player", "-stackTraceLogType", "Full"});
    EXPECT_EQ(GetCommandLineStackTraceLogType(), 2);
    EXPECT_EQ(GetStackTraceLogType(), 2); // the log report follows the option
    Set({"player", "-stacktracelogtype", "None"});
    EXPECT_EQ(GetCommandLineStackTraceLogType(), 0);
    Set({"player", "-stackTraceLogType"});
    EXPECT_EQ(GetCommandLineStackTraceLogType(), 0); // no value leaves the setting alone
    // ... and so does an unknown one, in the log report too.
    SetStackTraceLogType(kLogTypeWarning, 2);
    // The lower-case value is unknown, so warnings keep the 2 set above and the plain query still
    // gives the 0 left by None.
    Set({"player", "-stackTraceLogType", "full"});
    EXPECT_EQ(GetStackTraceLogType(kLogTypeWarning), 2);
    EXPECT_EQ(GetStackTraceLogType(), 0);
}

TEST_F(OptionsTest, ValuesRunToTheNextDashArgument)
{
    // The first of the two -a options wins: x and y are returned, w is not.
    Set({"player", "-a", "x", "y", "-b", "z", "-a", "w", "-empty"});
    EXPECT_EQ(GetCommandLineValues("a"), (Values{"x", "y"}));
    EXPECT_EQ(GetCommandLineValues("B"), (Values{"z"}));
    EXPECT_EQ(GetCommandLineValues("empty"), Values{});
    EXPECT_EQ(GetCommandLineValues("missing"), Values{});
    EXPECT_EQ(GetFirstCommandLineValue("a"), "x");
    EXPECT_EQ(GetFirstCommandLineValue("empty"), "");
    EXPECT_EQ(GetFirstCommandLineValue("b"), "z");
    EXPECT_FALSE(HasCommandLineOption("x"));
}

TEST_F(OptionsTest, NoCommandLineAnswersAbsent)
{
    // A null array counts as no command line, whatever the count says.
    SetCommandLine(3, nullptr);
    EXPECT_FALSE(HasCommandLineOption("a"));
    EXPECT_EQ(GetFirstCommandLineValue("a"), "");
    EXPECT_TRUE(IsHumanControllingUs());
}
