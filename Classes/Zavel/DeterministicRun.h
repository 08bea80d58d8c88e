// The clocks and random sources of a fixed-time run, so two runs of the same input on the same
// seed reach the same state: the runtime's wall clock starts at the run's start time and moves
// on with the engine's fixed clock (1/60 s a frame, or 1/framesPerSecond), local time is UTC, random generators made
// without a seed take one from the run's seed and frame, new identifiers come from the seed,
// background loads end at the frame after they were asked for and saves tell their outcome within
// the frame that made them, however fast the machine.
// The engine's own random source takes the seed at start-up (PlayerStartup.h).
#pragma once

#include <cstdint>

// `startUnixSeconds`: the wall clock at the first frame. Without a seed only the clocks are fixed.
void InstallDeterministicRun(int64_t startUnixSeconds, bool hasSeed, uint32_t seed, int64_t framesPerSecond = 60);
// Before each frame: the frame the clocks stand at.
void SetDeterministicFrame(int64_t frame);
// The system's sources again.
void RemoveDeterministicRun();
