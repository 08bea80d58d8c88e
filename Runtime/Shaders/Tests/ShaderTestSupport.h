// Shared fixture pieces for the shader tests: a started name registry and keyword map, and a
// capture of reported log messages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

std::vector<std::string>& CapturedLog();

class ShaderRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Number of captured messages that contain text.
    static int LogCount(const std::string& text);
};
