#include "Platform/Foundation/MemoryStatistics.h"

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "Platform/Foundation/Folders.h"

uint64_t ParseMemTotalBytes(std::string_view text)
{
    const std::string_view key = "MemTotal:";
    size_t at = text.find(key);
    if (at == std::string_view::npos || (at > 0 && text[at - 1] != '\n'))
        return 0;
    size_t i = at + key.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    uint64_t kb = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
    {
        if (kb > (UINT64_MAX / 1024 - 9) / 10)
            return 0;
        kb = kb * 10 + (uint64_t)(text[i] - '0');
    }
    if (digits == 0 || text.substr(i, 3) != " kB")
        return 0;
    return kb * 1024;
}

uint64_t GetPhysicalMemoryBytes()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0)
        return (uint64_t)pages * (uint64_t)pageSize;
    std::string text;
    if (ReadSmallFile("/proc/meminfo", text, 1 << 16))
        return ParseMemTotalBytes(text);
    return 0;
}

int GetPhysicalMemoryMB()
{
    static const int s_MB = [] {
        uint64_t mb = GetPhysicalMemoryBytes() / 1048576u;
        return mb > (uint64_t)INT_MAX ? INT_MAX : (int)mb;
    }();
    return s_MB;
}

uint64_t GetResidentMemoryBytes()
{
    FILE* f = fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0;
    unsigned long long size = 0, resident = 0;
    int n = fscanf(f, "%llu %llu", &size, &resident);
    fclose(f);
    long pageSize = sysconf(_SC_PAGE_SIZE);
    return n == 2 && pageSize > 0 ? resident * (uint64_t)pageSize : 0;
}
