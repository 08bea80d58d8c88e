// A recording engine behind the shell's engine table, and a fixture that launches the
// application delegate against it on the application kit's run loop.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/UIKit/UIApplication.h"

class ZavelAppController;

struct FakeEngine
{
    std::vector<std::string> calls;
    bool paused = false;
    int backgroundBehavior = 0;
    int targetFrameRate = 60;
    std::vector<int> apis{3};
    bool autoRotation = false;
    int requestedOrientation = 1;
    int enabledMask = 0xF; // engine orientations 1..4 as bits 0..3
    int requestedWidth = 750, requestedHeight = 1334;
    int msaa = 0;
    bool srgb = false;
    bool noDepth = false;
    int shutdowns = 0;
    int frames = 0;

    // The calls, space-separated, leaving out the per-frame input sampling.
    std::string Calls() const;
    int Count(const std::string& call) const;
};
FakeEngine& GetFakeEngine();

class AppShellTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Launch, the first activation, the second start-up stage and one display-link tick.
    void StartToRunning();
    void Pass(int n = 1);

    FakeEngine& engine = GetFakeEngine();
    ScriptedEventSource events;
    ZavelAppController* app = nullptr;
    int surfaceRebuilds = 0;
};
