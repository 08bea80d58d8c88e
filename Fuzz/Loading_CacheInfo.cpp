// The download cache's "__info" readers: the entry index and the cache index. They read only from
// files through the engine's file layer, so the target creates the file system and writes each
// input to "__info" in a scratch folder first.
#include "Fuzz/Support/ScratchFolder.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Loading/CacheFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
int QuietConsole(int, const char*, va_list) { return 0; }

std::string s_Folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_Folder = FuzzScratchFolder("fuzz_cacheinfo");
    SetConsoleHook(&QuietConsole); // corrupt indexes are reported; keep the run readable
    CreateFileSystem();
    // Without a file system every input once failed before the parser and nothing noticed: a
    // well-formed index must read before the run starts.
    static const char kIndex[] = "-1\n1700000000\n1\n__data\n";
    WriteFuzzFile(s_Folder + "/__info", reinterpret_cast<const uint8_t*>(kIndex), sizeof(kIndex) - 1);
    int64_t time = 0;
    std::vector<std::string> names;
    if (!ReadEntryIndex(s_Folder, time, &names) || time != 1700000000 || names.size() != 1)
    {
        fprintf(stderr, "fuzz_Loading_CacheInfo: a well-formed cache entry index does not read\n");
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& folder = s_Folder;
    WriteFuzzFile(folder + "/__info", data, size);

    int64_t time = -7;
    std::vector<std::string> names;
    if (ReadEntryIndex(folder, time, &names))
    {
        if (time < 0)
            abort();
        for (const std::string& name : names)
            if (!IsSafeCacheFolderName(name))
                abort();
    }
    int64_t timeOnly = 0;
    ReadEntryIndex(folder, timeOnly, nullptr);
    int64_t expiration = -7;
    if (ReadCacheIndexFile(folder, expiration) && expiration < 0)
        abort();
    return 0;
}
