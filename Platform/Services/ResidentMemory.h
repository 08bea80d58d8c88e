// The process's resident memory size, for the game's memory statistics.
#pragma once

#include <cstdint>

// Bytes of physical memory the process occupies, or -1 when the system cannot tell.
extern "C" int64_t GetResidentMemoryBytes();
