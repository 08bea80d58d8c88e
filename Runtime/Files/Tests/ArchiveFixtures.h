// Archives of every form built for tests, fuzz seeds and benchmarks: the block format through
// the archive writer, the web, raw and table forms byte by byte from their layouts. Free of the
// test framework, so small tools can use it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Big-endian byte builder for hand-made archives.
struct ByteWriter
{
    std::vector<uint8_t> b;
    ByteWriter& u8(uint8_t v) { b.push_back(v); return *this; }
    ByteWriter& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    ByteWriter& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
    ByteWriter& u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
    ByteWriter& str(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); b.push_back(0); return *this; }
    ByteWriter& raw(const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); return *this; }
    void put32(size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i)); }
};

struct TestNode
{
    std::string path;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed, bool compressible);
// Web ("ZavelWeb", LZMA) or raw ("ZavelRaw") form with the given nodes, version v.
std::vector<uint8_t> BuildWebForm(bool lzma, const std::vector<TestNode>& nodes, uint32_t version = 3);
// Table form ("ZavelArchive") with stored blocks of blockSize.
std::vector<uint8_t> BuildTableForm(const std::vector<TestNode>& nodes, uint32_t blockSize, uint32_t version = 5);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
// Block-format archive from the writer: every node's data back to back.
bool WriteArchive(const std::string& path, const std::vector<TestNode>& nodes, int compression, uint32_t blockSize,
                  bool streamed, bool blockInfoAtStart, bool webCompatible);
