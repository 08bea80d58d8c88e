// Feeds arbitrary bytes to the archive reader as an in-memory archive file and reads its nodes.
#include "Runtime/Files/Archive/ArchiveStorageReader.h"
#include "Runtime/Files/MemoryFile.h"

#include <algorithm>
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
        // Nodes are read in data order, as loaders do: a streamed block is then decoded once, not
        // again from its start for every node behind the last one. The total is capped because
        // a tiny input may describe gigabytes of highly compressed data.
        std::vector<ArchiveNode> nodes(reader->Nodes().begin(), reader->Nodes().end());
        std::stable_sort(nodes.begin(), nodes.end(), [](const ArchiveNode& a, const ArchiveNode& b) { return a.offset < b.offset; });
        uint64_t budget = 64u << 20;
        for (const ArchiveNode& node : nodes)
            for (uint64_t off = 0; off < node.size && budget > 0; off += buffer.size())
            {
                uint64_t n = std::min<uint64_t>({node.size - off, buffer.size(), budget});
                budget -= n;
                if (!reader->Read(node.offset + off, n, buffer.data(), &got))
                    break;
            }
        reader->ReleaseFileHandle();
    }
    reader->Release(kMemFile);
    return 0;
}
