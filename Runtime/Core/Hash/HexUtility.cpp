/*
 * Converts bytes to hexadecimal text and back, and checks text for hexadecimal digits; both
 * directions put the high nibble first.
 */
#include "Runtime/Core/Hash/HexUtility.h"

namespace
{
    const char kHexDigits[] = "0123456789abcdef";

    // Relies on ASCII order: digits lie below ':', upper case ends at 'Z' and the rest is taken as
    // lower case, so 'B' gives 66 - 65 + 10 = 11.
    inline uint8_t HexValue(char c)
    {
        const int code = static_cast<unsigned char>(c);
        if (code < ':')
            return static_cast<uint8_t>(code - '0');
        if (code <= 'Z')
            return static_cast<uint8_t>(code - 'A' + 10);
        return static_cast<uint8_t>(code - 'a' + 10);
    }
}

void BytesToHexString(const void* bytes, size_t count, char* output)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i)
    {
        output[2 * i] = kHexDigits[p[i] >> 4];
        output[2 * i + 1] = kHexDigits[p[i] & 15];
    }
}

std::string BytesToHex(const void* bytes, size_t count)
{
    std::string out(count * 2, '\0');
    BytesToHexString(bytes, count, out.data());
    return out;
}

void HexStringToBytes(const char* text, size_t byteCount, void* output)
{
    uint8_t* out = static_cast<uint8_t*>(output);
    // The mask keeps a low character that is not a digit from spilling into the high nibble.
    for (size_t i = 0; i < byteCount; ++i)
        out[i] = static_cast<uint8_t>((HexValue(text[2 * i]) << 4) | (HexValue(text[2 * i + 1]) & 15));
}

bool IsHexString(const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
    {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}
