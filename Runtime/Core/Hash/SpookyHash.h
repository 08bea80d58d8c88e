// SpookyHash V2 (128-bit): the engine's content hash. Pure; reads its input in place.
#pragma once

#include <cstddef>
#include <cstdint>

class SpookyHash
{
public:
    // Hashes `length` bytes seeded with *hash1 and *hash2; both receive the two output halves.
    // Seeding each call with the previous output chains fields into one Hash128.
    static void Hash128(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2);

    static constexpr size_t kNumVars = 12;
    static constexpr size_t kBlockSize = kNumVars * 8;  // 96
    static constexpr size_t kBufSize = 2 * kBlockSize;  // inputs shorter than this take the short path
    static constexpr uint64_t kConst = 0xDEADBEEFDEADBEEFull;
};
