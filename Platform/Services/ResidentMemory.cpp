#include "Platform/Services/ResidentMemory.h"

#include <unistd.h>

#include <cstdio>

extern "C" int64_t GetResidentMemoryBytes()
{
    // /proc/self/statm: total and resident sizes in pages.
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return -1;
    long long total = 0;
    long long resident = 0;
    const int read = std::fscanf(f, "%lld %lld", &total, &resident);
    std::fclose(f);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (read != 2 || resident < 0 || page <= 0)
        return -1;
    return static_cast<int64_t>(resident) * page;
}
