#pragma once
#include <gtest/gtest.h>
#include "Platform/Vantix/VantixRuntime.h"

// Every Vantix test runs with the core up and the calling thread attached.
class VantixTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Vantix::InitializeCore();
        Vantix::AttachCurrentThread();
    }
};
