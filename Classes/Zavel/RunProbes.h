// What unattended test runs of the player watch and do each frame: the resident memory curve
// (`--memory-log FILE`, a sample every `--memory-every N` frames) and the damaged run's end
// (`--kill-at FRAME`: the process kills itself with SIGKILL just before that frame, as a crash or
// a power cut would end it, with nothing flushed or saved; `--kill-at FRAME:STEP` at that step of
// the first save file written from that frame on, on whichever thread writes it). Main thread.
#pragma once

#include <cstdint>
#include <string>

// Starts the curve: a head line, then "FRAME RESIDENT_KIB MANAGED_HEAP_KIB MALLOC_KIB" lines (the
// process, the managed collector's heap, the C library's allocations), each written whole at once.
// False with `error` when the file cannot be created.
bool StartMemoryLog(const std::string& path, int64_t everyFrames, std::string& error);
// The process's resident memory in KiB (0 when /proc cannot tell).
int64_t ResidentKib();
// -1: never. `saveStep` -1 kills before the frame, else at that step of a save's write (the order
// of kSaveWriteSteps, ShellOptions.h).
void SetKillFrame(int64_t frame, int saveStep = -1);
// -1: never. Else the process sends itself SIGTERM just before `frame`, once: the stop handlers
// then end the run in order, as an outside quit at that frame would.
void SetTermFrame(int64_t frame);
// Before each frame: a sample when one is due, the kill when its frame has come.
void ProbeFrame(int64_t frame);
// The last sample (the frame the run ended before) and the file closed.
void StopMemoryLog(int64_t frame);
