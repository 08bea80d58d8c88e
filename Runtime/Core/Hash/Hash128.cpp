/*
 * Turns bytes into a 128-bit hash and converts that hash to and from its 32-digit text, leaving
 * the mixing to SpookyHash and the digits to the hex helpers.
 */
#include "Runtime/Core/Hash/Hash128.h"

#include "Runtime/Core/Hash/HexUtility.h"
#include "Runtime/Core/Hash/SpookyHash.h"

void Hash128::Append(const void* data, size_t length)
{
    // The current halves go in as the seed and are overwritten, so the order of appends matters.
    SpookyHash::Hash128(data, length, &u.halves[0], &u.halves[1]);
}

std::string Hash128::ToString() const
{
    return BytesToHex(u.bytes, 16);
}

std::string Hash128ToString(const Hash128& hash)
{
    return hash.ToString();
}

std::string Hash128WordsToString(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    return Hash128(w0, w1, w2, w3).ToString();
}

bool StringToHash128(const char* text, size_t length, Hash128& out)
{
    out = Hash128();
    if (text == nullptr || length != 32 || !IsHexString(text, length))
        return false;
    HexStringToBytes(text, 16, out.u.bytes);
    return true;
}

Hash128 ComputeHash128(const void* data, size_t length)
{
    Hash128 h;
    h.Append(data, length);
    return h;
}
