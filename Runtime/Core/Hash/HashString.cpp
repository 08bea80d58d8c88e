/*
 * Hashes a C string up to its terminator; text must not be null, since it is dereferenced at once.
 */
#include "Runtime/Core/Hash/HashString.h"

uint32_t HashString(const char* text)
{
    uint32_t h = 0x811C9DC5u;
    for (const char* p = text; *p != '\0'; ++p)
    {
        const int32_t c = static_cast<signed char>(*p);
        h = (h ^ static_cast<uint32_t>(c)) * 0x01000193u;
    }
    h += h << 13;
    h ^= h >> 7;
    h += h << 3;
    h ^= h >> 17;
    h += h << 5;
    return h;
}
