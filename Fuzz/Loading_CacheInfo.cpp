// The download cache's "__info" readers: the entry index and the cache index. They read only from
// files, so each input is written to "__info" in a scratch folder first.
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/CacheFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
int QuietConsole(int, const char*, va_list) { return 0; }

const std::string& ScratchFolder()
{
    static const std::string folder = [] {
        // Memory-backed when the machine has it: every input is a file write.
        std::string name = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        name += "/fuzz_cacheinfo_XXXXXX";
        if (mkdtemp(name.data()) == nullptr)
            abort();
        SetConsoleHook(&QuietConsole); // corrupt indexes are reported; keep the run readable
        return name;
    }();
    return folder;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& folder = ScratchFolder();
    const std::string path = folder + "/__info";
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        abort();
    if (size != 0 && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);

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
