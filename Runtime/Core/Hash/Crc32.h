// IEEE 802.3 CRC-32 (reflected polynomial 0xEDB88320): start, update over bytes, finish.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t CrcStart() { return 0xFFFFFFFFu; }
uint32_t CrcUpdate(uint32_t crc, const void* data, size_t length);
constexpr uint32_t CrcFinish(uint32_t crc) { return ~crc; }

inline uint32_t ComputeCRC32(const void* data, size_t length) { return CrcFinish(CrcUpdate(CrcStart(), data, length)); }
