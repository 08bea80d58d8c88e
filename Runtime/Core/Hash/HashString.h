// 32-bit hash of a C string (FNV-1 style with a final avalanche). Characters 0x80-0xFF are
// taken as signed bytes, so stored hashes stay comparable with those the engine always made.
#pragma once

#include <cstdint>

uint32_t HashString(const char* text);
