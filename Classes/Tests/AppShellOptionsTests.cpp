#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/Zavel/ShellOptions.h"

namespace
{
bool Parse(std::vector<const char*> args, ShellOptions& out, std::string& error)
{
    args.insert(args.begin(), "zavel");
    return ParseShellOptions((int)args.size(), args.data(), out, error);
}

std::string Joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}
}

TEST(AppShellOptions, ShellOptionsAreReadAndEveryArgumentReachesTheEngine)
{
    ShellOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"--headless", "--frames", "120", "--screenshot", "out.png", "--device", "tablet", "--size", "1280x720", "--seed", "4294967295",
                       "--fixed-time", "--batchmode", "--data", "build/demo", "-logFile", "-", "-quality", "2", "--device-api", "vulkan"},
                      o, error))
        << error;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 120);
    EXPECT_EQ(o.screenshot, "out.png");
    EXPECT_EQ(o.device, "tablet");
    EXPECT_TRUE(o.hasSeed);
    EXPECT_EQ(o.seed, 4294967295u);
    EXPECT_TRUE(o.fixedTime);
    EXPECT_TRUE(o.batchMode);
    EXPECT_EQ(o.dataFolder, "build/demo");
    // The engine reads its options in the "-name" form.
    EXPECT_EQ(Joined(o.engineArguments), "zavel -headless -frames 120 -screenshot out.png -device tablet -size 1280x720 -seed 4294967295 "
                                         "-fixed-time "
                                         "-batchmode -data build/demo -logFile - -quality 2 -device-api vulkan");

    ASSERT_TRUE(Parse({}, o, error));
    EXPECT_EQ(o.frames, -1) << "no limit by default";
    EXPECT_FALSE(o.headless);
    EXPECT_FALSE(o.help);

    // Zero frames is a run that starts and stops; help stops reading at once.
    ASSERT_TRUE(Parse({"--frames", "0"}, o, error)) << error;
    EXPECT_EQ(o.frames, 0);
    ASSERT_TRUE(Parse({"--headless", "--help", "--no-such-option"}, o, error)) << error;
    EXPECT_TRUE(o.help);
}

TEST(AppShellOptions, BadValuesAreRefusedWithTheirReason)
{
    const struct
    {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"--frames"}, "option --frames needs a value"},
        {{"--frames", "-3"}, "--frames needs a whole number of frames, not \"-3\""},
        {{"--frames", "12x"}, "--frames needs a whole number of frames, not \"12x\""},
        {{"--seed", "4294967296"}, "--seed needs a number from 0 to 4294967295, not \"4294967296\""},
        {{"--seed", ""}, "--seed needs a number from 0 to 4294967295, not \"\""},
        {{"--data", ""}, "--data needs a non-empty value"},
        {{"--size", "1280*720"}, "--size needs WIDTHxHEIGHT, 16 to 8192 pixels each, not \"1280*720\""},
        {{"--screenshot"}, "option --screenshot needs a value"},
        {{"--device-api", "metal"}, "--device-api needs gles or vulkan, not \"metal\""},
        {{"--framez", "5"}, "unknown option --framez (the engine's own options take one dash, as in -framez)"},
        {{"-logFile", "-", "--quality", "2"}, "unknown option --quality (the engine's own options take one dash, as in -quality)"},
        {{"--frames", "0", "--screenshot", "a.png"}, "--screenshot needs at least one frame (--frames 0 renders none)"},
    };
    for (const auto& c : cases)
    {
        ShellOptions o;
        std::string error;
        EXPECT_FALSE(Parse(c.args, o, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}
