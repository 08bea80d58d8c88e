// What unattended test runs of the player watch and do each frame: the resident memory curve
// (`--memory-log FILE`, a sample every `--memory-every N` frames) and the damaged run's end
// (`--kill-at FRAME`: the process kills itself with SIGKILL just before that frame, as a crash or
// a power cut would end it, with nothing flushed or saved). Main thread.
#pragma once

#include <cstdint>
#include <string>

// Starts the curve: a head line, then "FRAME RESIDENT_KIB" lines, each written whole at once.
// False with `error` when the file cannot be created.
bool StartMemoryLog(const std::string& path, int64_t everyFrames, std::string& error);
// The process's resident memory in KiB (0 when /proc cannot tell).
int64_t ResidentKib();
void SetKillFrame(int64_t frame); // -1: never
// Before each frame: a sample when one is due, the kill when its frame has come.
void ProbeFrame(int64_t frame);
// The last sample (the frame the run ended before) and the file closed.
void StopMemoryLog(int64_t frame);
