// A block carved from a raw area of size + alignment - 1 + 8 bytes: 0xAA padding (its last four
// bytes hold the pad length when non-zero), an 8-byte header (size << 1, bit 0 = padded), then
// the aligned user data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace HeaderedBlock
{
const size_t kHeaderSize = 8;

// Raw bytes needed for size at alignment; false on overflow.
inline bool RawSize(size_t size, size_t alignment, size_t& raw)
{
    return !__builtin_add_overflow(size, alignment - 1 + kHeaderSize, &raw);
}

inline size_t PadFor(const void* raw, size_t alignment)
{
    return (alignment - 1) & (0 - (reinterpret_cast<uintptr_t>(raw) + kHeaderSize));
}

inline void* Write(void* raw, size_t size, size_t alignment)
{
    char* r = static_cast<char*>(raw);
    const size_t pad = PadFor(raw, alignment);
    if (pad != 0)
    {
        memset(r, 0xAA, pad);
        const int32_t pad32 = static_cast<int32_t>(pad);
        memcpy(r + pad - 4, &pad32, 4);
    }
    const uint64_t header = (static_cast<uint64_t>(size) << 1) | (pad != 0 ? 1 : 0);
    memcpy(r + pad, &header, 8);
    return r + pad + kHeaderSize;
}

inline uint64_t Header(const void* user)
{
    uint64_t h;
    memcpy(&h, static_cast<const char*>(user) - kHeaderSize, 8);
    return h;
}

inline size_t Size(const void* user) { return static_cast<size_t>(Header(user) >> 1); }

inline size_t Pad(const void* user)
{
    if ((Header(user) & 1) == 0)
        return 0;
    int32_t pad;
    memcpy(&pad, static_cast<const char*>(user) - kHeaderSize - 4, 4);
    return static_cast<size_t>(pad);
}

inline void* Raw(const void* user)
{
    return static_cast<char*>(const_cast<void*>(user)) - kHeaderSize - Pad(user);
}
}
