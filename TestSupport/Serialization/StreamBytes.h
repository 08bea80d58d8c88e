// Hand-written stored forms for reader fixtures: values appended in the stream layout, little- or
// big-endian, with the 4-byte alignment strings and arrays end on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Appends values to `bytes`; the calls return the writer, so that they can be chained.
class ByteWriter
{
public:
    explicit ByteWriter(bool bigEndian = false) : m_Big(bigEndian) {}
    // The width is that of T, so Put(1) writes four bytes; the named forms fix it. On a
    // little-endian host, U32(1) gives 1 0 0 0, or 0 0 0 1 with bigEndian.
    template<class T> ByteWriter& Put(T value)
    {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &value, sizeof(T));
        if (m_Big)
            for (size_t i = 0; i < sizeof(T) / 2; ++i)
                std::swap(b[i], b[sizeof(T) - 1 - i]);
        bytes.insert(bytes.end(), b, b + sizeof(T));
        return *this;
    }
    ByteWriter& U8(uint8_t v) { return Put(v); }
    ByteWriter& U16(uint16_t v) { return Put(v); }
    ByteWriter& U32(uint32_t v) { return Put(v); }
    ByteWriter& I32(int32_t v) { return Put(v); }
    ByteWriter& F32(float v) { return Put(v); }
    // Bytes go in as they are, without swapping.
    ByteWriter& Raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    ByteWriter& Align()
    {
        // Counts from the start of `bytes`: 6 bytes get two zeros, 8 get none.
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        return *this;
    }
    // Length, characters, padding: "abc" takes 4 + 3 + 1 = 8 bytes, an empty string just 4.
    ByteWriter& String(const std::string& s)
    {
        U32(uint32_t(s.size()));
        Raw(s.data(), s.size());
        return Align();
    }
    size_t Size() const { return bytes.size(); }

    std::vector<uint8_t> bytes;

private:
    bool m_Big;
};
