// The file layer behind the asynchronous reader. Plain POSIX here; rerouted to the engine's
// virtual file system once it exists. Internal to Runtime/Core/IO and its tests.
#pragma once

#include <cstdint>

namespace AsyncReadFileAccess
{
// A handle, or -1 on failure.
int Open(const char* path);
// Bytes read at offset (fewer at end of file), or -1 on error.
int64_t Read(int handle, void* buffer, uint64_t size, uint64_t offset);
void Close(int handle);

// Test hook: counts of opens and closes since the last reset.
struct Counters
{
    int opens;
    int closes;
};
Counters GetCounters();
void ResetCounters();
}
