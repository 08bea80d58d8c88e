/*
 * Creates identifiers from the installed generator or libuuid, and converts them to and from 32
 * hexadecimal digits.
 */
#include "Runtime/Core/Utilities/Guid.h"

#include <cstdio>
#include <cstring>
#include <uuid/uuid.h>

#include "Runtime/Core/Hash/HexUtility.h"

namespace
{
    GUIDGeneratorFn g_Generator = nullptr;
}

void SetGUIDGenerator(GUIDGeneratorFn generator)
{
    g_Generator = generator;
}

void GenerateGUID(GUID& out)
{
    if (g_Generator != nullptr)
    {
        g_Generator(out);
        return;
    }
    uuid_t bytes;
    uuid_generate_random(bytes);
    static_assert(sizeof(uuid_t) == sizeof(out.data), "a UUID is 16 bytes");
    std::memcpy(out.data, bytes, sizeof(out.data));
}

std::string GUIDToString(const GUID& guid)
{
    char text[33];
    std::snprintf(text, sizeof(text), "%08x%08x%08x%08x", guid.data[0], guid.data[1], guid.data[2], guid.data[3]);
    return std::string(text, 32);
}

bool StringToGUID(const char* text, size_t length, GUID& out)
{
    // Cleared first, so each rejected text leaves the zero GUID.
    out = GUID();
    if (text == nullptr || length != 32 || !IsHexString(text, length))
        return false;
    for (int w = 0; w < 4; ++w)
    {
        uint8_t be[4];
        HexStringToBytes(text + w * 8, 4, be);
        // Joins the bytes most significant first on any processor, matching the %08x of
        // GUIDToString: "0000002a" gives bytes 0, 0, 0, 42 and the word 42.
        out.data[w] = (uint32_t(be[0]) << 24) | (uint32_t(be[1]) << 16) | (uint32_t(be[2]) << 8) | be[3];
    }
    return true;
}
