// Feeds arbitrary bytes to the archive reader as an in-memory archive file and reads every node.
#include "Runtime/Files/Archive/ArchiveStorageReader.h"
#include "Runtime/Files/MemoryFile.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> copy(data, data + size);
    FileEntry entry = CreateMemoryFileEntry(kMemTempAlloc, kFileModeRead, copy.data(), copy.size(), false);
    ArchiveStorageReader* reader = FilesNew<ArchiveStorageReader>(kMemFile);
    if (reader->Open(entry) == 0)
    {
        std::vector<uint8_t> buffer(1 << 16);
        uint64_t got = 0;
        // The web form's directory appears once the stream's start is read.
        reader->Read(0, buffer.size(), buffer.data(), &got);
        for (const ArchiveNode& node : reader->Nodes())
            for (uint64_t off = 0; off < node.size && off < (8u << 20); off += buffer.size())
            {
                uint64_t n = node.size - off < buffer.size() ? node.size - off : buffer.size();
                if (!reader->Read(node.offset + off, n, buffer.data(), &got))
                    break;
            }
        reader->ReleaseFileHandle();
    }
    reader->Release(kMemFile);
    return 0;
}
