// Hand-built stream fixtures: bytes laid out from the format's tables, independent of the engine's
// writers, in either byte order.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace animtest
{
struct ByteBuilder
{
    std::vector<uint8_t> bytes;
    bool bigEndian = false;

    explicit ByteBuilder(bool big = false) : bigEndian(big) {}
    void Raw(const void* p, size_t n, bool swap)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i)
            bytes.push_back(swap && bigEndian ? b[n - 1 - i] : b[i]);
    }
    ByteBuilder& U8(uint8_t v) { bytes.push_back(v); return *this; }
    ByteBuilder& U16(uint16_t v) { Raw(&v, 2, true); return *this; }
    ByteBuilder& U32(uint32_t v) { Raw(&v, 4, true); return *this; }
    ByteBuilder& I32(int32_t v) { Raw(&v, 4, true); return *this; }
    ByteBuilder& I64(int64_t v) { Raw(&v, 8, true); return *this; }
    ByteBuilder& F32(float v) { Raw(&v, 4, true); return *this; }
    ByteBuilder& Floats(std::initializer_list<float> v) { for (float f : v) F32(f); return *this; }
    ByteBuilder& Align() { while (bytes.size() % 4) bytes.push_back(0); return *this; }
    // int32 length, the bytes, padding to 4.
    ByteBuilder& Str(const std::string& s)
    {
        I32(int32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return Align();
    }
    // A persistent reference: int32 file id, int64 path id.
    ByteBuilder& Ref(int32_t fileID = 0, int64_t pathID = 0) { I32(fileID); return I64(pathID); }
    ByteBuilder& Identity() { return Floats({0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}); }
    size_t Size() const { return bytes.size(); }
};
}
