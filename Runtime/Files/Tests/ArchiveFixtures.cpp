/*
 * Produces reproducible byte patterns, web, raw and table archives laid out field by field, and
 * block-format archives made with ArchiveStorageWriter. The hand-built forms join the node data
 * through DataStream, write zero placeholders for positions not yet known, and patch them with
 * put32 once the buffer has grown that far. Offsets differ by form: the web and raw directory is
 * part of the stream its offsets count from, while table and block offsets start at the first data
 * byte.
 */
#include "Runtime/Files/Tests/ArchiveFixtures.h"
#include "Runtime/Files/Archive/ArchiveStorageWriter.h"
#include "Runtime/Files/Archive/Compression.h"

#include <cstdio>

std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed, bool compressible)
{
    std::vector<uint8_t> v(n);
    // Unsigned wrap-around is defined, so a seed gives the same bytes on every platform.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i)
    {
        x = x * 1664525u + 1013904223u;
        // Both uses take the top bits, as the low bits of such a generator repeat quickly. The
        // compressible form bumps a letter by one in about 1 of 16 places, so the text does not
        // collapse into a single repeat.
        v[i] = compressible ? uint8_t("zavel taxi "[i % 11] + ((x >> 28) == 0 ? 1 : 0)) : uint8_t(x >> 24);
    }
    return v;
}

static std::vector<uint8_t> DataStream(const std::vector<TestNode>& nodes, size_t start, std::vector<uint64_t>& offsets)
{
    std::vector<uint8_t> data;
    for (const TestNode& n : nodes)
    {
        offsets.push_back(start + data.size());
        data.insert(data.end(), n.data.begin(), n.data.end());
    }
    return data;
}

std::vector<uint8_t> BuildWebForm(bool lzma, const std::vector<TestNode>& nodes, uint32_t version)
{
    // 4 bytes of count, then path, terminator and two 32-bit numbers per node. One node named a
    // gives 4 + 1 + 1 + 8 = 14, so its data starts at 14.
    size_t dirSize = 4;
    for (const TestNode& n : nodes)
        dirSize += n.path.size() + 1 + 8;
    std::vector<uint64_t> offsets;
    std::vector<uint8_t> data = DataStream(nodes, dirSize, offsets);
    ByteWriter stream;
    stream.u32(uint32_t(nodes.size()));
    for (size_t i = 0; i < nodes.size(); ++i)
        stream.str(nodes[i].path).u32(uint32_t(offsets[i])).u32(uint32_t(nodes[i].data.size()));
    stream.raw(data);
    std::vector<uint8_t> payload = stream.b;
    if (lzma)
    {
        // Data that does not shrink can come out larger than it went in, hence the spare room; the
        // buffer is cut to the real size afterwards.
        payload.resize(stream.b.size() + stream.b.size() / 2 + 256);
        uint64_t size = payload.size();
        LzmaCompressAlone(stream.b.data(), stream.b.size(), payload.data(), &size, 5);
        payload.resize(size_t(size));
    }
    ByteWriter w;
    w.str(lzma ? "ZavelWeb" : "ZavelRaw").u32(version).str("5.x.x").str("5.3.4f1");
    if (version >= 4)
        w.raw(std::vector<uint8_t>(20, 0));
    w.u32(0);
    size_t payloadAt = w.b.size();
    w.u32(0).u32(1).u32(1).u32(uint32_t(payload.size())).u32(uint32_t(stream.b.size()));
    size_t completeAt = w.b.size();
    if (version >= 2)
        w.u32(0);
    if (version >= 3)
        w.u32(0);
    w.put32(payloadAt, uint32_t(w.b.size()));
    w.raw(payload);
    // Patched last because this field holds the length of the finished file.
    if (version >= 2)
        w.put32(completeAt, uint32_t(w.b.size()));
    return w.b;
}

std::vector<uint8_t> BuildTableForm(const std::vector<TestNode>& nodes, uint32_t blockSize, uint32_t version)
{
    std::vector<uint64_t> offsets;
    std::vector<uint8_t> data = DataStream(nodes, 0, offsets);
    ByteWriter w;
    // 13 bytes of signature and 8 of this number make 21, the position right after them, which the
    // directory offset is counted from.
    w.str("ZavelArchive").u64(21);
    w.u32(version).str("5.x.x").str("5.3.4f1").raw(std::vector<uint8_t>(24, 0));
    size_t relAt = w.b.size();
    w.u32(0);
    size_t dirAt = w.b.size();
    // The directory starts at 67, so 46 is stored.
    w.put32(relAt, uint32_t(dirAt - 21));
    size_t dataAt = w.b.size();
    w.u32(0);
    w.u32(uint32_t(nodes.size()));
    for (size_t i = 0; i < nodes.size(); ++i)
        w.u64(offsets[i]).u64(nodes[i].data.size()).u32(4).str(nodes[i].path);
    // Rounds up: 371234 bytes in blocks of 65536 make 6. The tables below hold count + 1
    // boundaries, the last clamped to the data size, and they agree because the blocks are stored.
    uint32_t count = uint32_t((data.size() + blockSize - 1) / blockSize);
    w.u32(count);
    for (uint32_t i = 0; i <= count; ++i)
        w.u64(std::min<uint64_t>(uint64_t(i) * blockSize, data.size()));
    for (uint32_t i = 0; i <= count; ++i)
        w.u64(std::min<uint64_t>(uint64_t(i) * blockSize, data.size())).u32(0).u32(0);
    w.put32(dataAt, uint32_t(w.b.size()));
    w.raw(data);
    return w.b;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // An empty vector has no data pointer to hand to fwrite.
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so the file is closed even after a short write, and its result counts
    // because buffered bytes may fail only then.
    return fclose(f) == 0 && ok;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::vector<uint8_t> v;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return v;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
}

bool WriteArchive(const std::string& path, const std::vector<TestNode>& nodes, int compression, uint32_t blockSize,
                  bool streamed, bool blockInfoAtStart, bool webCompatible)
{
    ArchiveStorageWriter w;
    if (!w.Open(path.c_str(), blockInfoAtStart, webCompatible))
        return false;
    if (!(streamed ? w.BeginStreamedBlock(compression, 1) : w.BeginBlock(compression, 1, blockSize)))
        return false;
    uint64_t offset = 0;
    for (const TestNode& n : nodes)
    {
        // The node's range refers to the data just added; an empty node gets the offset where the
        // next one starts.
        if (!w.AddData(n.data.data(), n.data.size()) || !w.AddNode(n.path.c_str(), 4, offset, n.data.size()))
            return false;
        offset += n.data.size();
    }
    uint32_t crc = 0;
    return w.Finish(&crc);
}
