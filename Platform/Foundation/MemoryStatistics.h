// Memory facts of the real machine.
#pragma once

#include <cstdint>
#include <string_view>

// Physical memory in bytes (sysconf), or the MemTotal line of /proc/meminfo when that fails;
// 0 when neither answers.
uint64_t GetPhysicalMemoryBytes();
// GetPhysicalMemoryBytes() / 1048576, computed once per process, clamped to int32.
int GetPhysicalMemoryMB();
// Reads "MemTotal:  <n> kB" from meminfo text; 0 when absent or malformed.
uint64_t ParseMemTotalBytes(std::string_view meminfo);
// Bytes of memory the process has resident (/proc/self/statm); 0 when unknown.
uint64_t GetResidentMemoryBytes();
