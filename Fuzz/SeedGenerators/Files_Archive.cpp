// Writes archives of every form and codec into the folder given as the only argument: the seeds
// of the archive reader and converter fuzz targets. tools/fuzz runs it before those targets.
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/Tests/ArchiveFixtures.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

// Exits with 2 on a wrong argument count, 1 when the folder or any seed could not be made, and 0
// when every seed was written.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // With an error code the call reports failure here instead of throwing. A folder that already
    // exists is not an error.
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
    {
        std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }
    CreateFileSystem(); // the archive writer opens its output through the file layer

    // The 3000-byte node is longer than both block sizes used below, 1024 and 2048, so its data
    // cannot fit in one block. The last node has no bytes.
    const std::vector<TestNode> nodes = {{"CAB-1/level0", PatternBytes(3000, 1, true)},
                                         {"CAB-1/a.assets", PatternBytes(700, 2, false)},
                                         {"CAB-1/dir", {}}};
    // One call of WriteArchive: the name becomes the file name, as in lz4.bundle, and the other
    // members are passed on in this order.
    struct Seed
    {
        const char* name;
        int compression;
        uint32_t block;
        bool streamed, atStart, web;
    };
    const Seed seeds[] = {{"stored", 0, 1024, false, false, false},
                          {"lz4", 2, 1024, false, true, false},
                          {"lzma", 1, 2048, false, false, false},
                          {"streamed", 0, 0, true, false, false},
                          {"web_signature", 2, 1024, false, false, true}};
    // Failures are counted instead of ending the run, so one bad seed does not keep the others
    // from being written.
    int failures = 0;
    for (const Seed& s : seeds)
        if (!WriteArchive(dir + "/" + s.name + ".bundle", nodes, s.compression, s.block, s.streamed, s.atStart, s.web))
        {
            std::fprintf(stderr, "could not write seed %s\n", s.name);
            ++failures;
        }
    // These forms are built whole in memory and written as plain bytes. An empty result counts as
    // a failure and leaves no file behind.
    const std::pair<const char*, std::vector<uint8_t>> formed[] = {
        {"web_lzma", BuildWebForm(true, nodes)},
        {"web_v5", BuildWebForm(true, nodes, 5)},
        {"raw", BuildWebForm(false, nodes, 1)},
        {"table", BuildTableForm(nodes, 1000)},
    };
    for (const auto& [name, bytes] : formed)
        if (bytes.empty() || !WriteFileBytes(dir + "/" + name + ".bundle", bytes))
        {
            std::fprintf(stderr, "could not write seed %s\n", name);
            ++failures;
        }
    DestroyFileSystem();
    return failures == 0 ? 0 : 1;
}
