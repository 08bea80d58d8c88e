// Fixture of the diagnostics tests: the managed runtime, the diagnostics classes and the native
// internal calls they use, and a recorder of what reaches the engine's log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Vantix/VantixRuntime.h"

struct LoggedMessage
{
    std::string message;
    std::string stackTrace;
    int type;
    bool mainThread;
};

class DiagnosticsTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // What reached the engine's log handlers since SetUp (recorded on any thread).
    std::vector<LoggedMessage> Logged() const;
    int CountContaining(const std::string& part) const;
};
