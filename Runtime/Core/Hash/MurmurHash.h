// Murmur hashes for hash tables. Pure; read their input in place.
#pragma once

#include <cstdint>

// Seeds in use: shader property sheets hash with 0x9747b28c, the script method cache with 0xd00dd00d.
constexpr uint32_t kMurmurSeedPropertySheet = 0x9747b28cu;
constexpr uint32_t kMurmurSeedScriptMethodCache = 0xd00dd00du;

// A negative length hashes as 0 bytes.
uint64_t MurmurHash64A(const void* key, int length, uint64_t seed);
uint32_t MurmurHash2A(const void* key, unsigned length, uint32_t seed);
