// Feeds arbitrary bytes to the archive converter as a download would, in pieces, into a memory
// file; the first byte picks the target compression and the piece size.
#include "Runtime/Files/Archive/ArchiveStorageConverter.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"

#include <algorithm>
#include <cstdint>

namespace
{
// Answers the converter's two callbacks while Feed runs, so target must be set before the first
// piece goes in. A false from either callback is its way to refuse the archive.
struct Listener : IArchiveStorageConverterListener
{
    int target = 0;
    bool HeaderReady(ArchiveStorageConverter& c, ArchiveStorageReader&) override
    {
        return c.BeginOutput("mem:/out.bundle", target, target == 0 ? 0 : 0x20000);
    }
    bool DirectoryReady(ArchiveStorageConverter& c, ArchiveStorageReader&) override { return c.GetNodes() != nullptr; }
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        CreateFileSystem();
        GetFileSystem()->MountMemoryFileSystem();
        return true;
    }();
    (void)ready;
    if (size < 1)
        return 0;
    Listener listener;
    listener.target = (data[0] & 1) ? 2 : 0;
    // The shift is 0 to 12, so a piece is 1 to 4096 bytes. High nibbles 13 to 15 wrap round: 0xC0
    // gives 4096, 0xD0 gives 1.
    const size_t piece = size_t(1) << (data[0] >> 4 & 0xF) % 13;
    ++data;
    --size;
    {
        // The inner scope destroys the converter before its output files are deleted below.
        ArchiveStorageConverter converter(&listener, false);
        int r = 0;
        for (size_t at = 0; at < size && r >= 0; at += piece)
            r = converter.Feed(data + at, std::min(piece, size - at));
        uint32_t crc = 0;
        // End is skipped once a Feed has failed, but still runs when no bytes followed the first
        // one.
        if (r >= 0)
            converter.End(&crc);
        (void)converter.GetProgress(0.0f);
        (void)converter.GetRequiredSize();
    }
    DeleteFileOrDirectory("mem:/out.bundle");
    DeleteFileOrDirectory("mem:/out.bundle.tmp");
    return 0;
}
