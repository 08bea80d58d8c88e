// Random 128-bit identifiers (16 bytes, also seen as four little-endian 32-bit words).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct GUID
{
    uint32_t data[4] = {0, 0, 0, 0};

    bool IsValid() const { return (data[0] | data[1] | data[2] | data[3]) != 0; }
    bool operator==(const GUID& o) const { return data[0] == o.data[0] && data[1] == o.data[1] && data[2] == o.data[2] && data[3] == o.data[3]; }
    bool operator!=(const GUID& o) const { return !(*this == o); }
};
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");

// 16 random bytes from the system's UUID generator.
void GenerateGUID(GUID& out);
// Replaces the random source (tests that need known identifiers); null restores the system one.
typedef void (*GUIDGeneratorFn)(GUID& out);
void SetGUIDGenerator(GUIDGeneratorFn generator);

// 32 lower-case hexadecimal digits: each word as 8 digits, most significant first, words in order.
std::string GUIDToString(const GUID& guid);
// The inverse of GUIDToString; false (and the zero GUID) unless the text is 32 hexadecimal digits.
bool StringToGUID(const char* text, size_t length, GUID& out);
