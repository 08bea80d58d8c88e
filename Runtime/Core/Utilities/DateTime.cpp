/*
 * Packs Unix seconds into the 48-bit split record, dropping higher bits, and reads the current
 * time from the system clock.
 */
#include "Runtime/Core/Utilities/DateTime.h"

#include <ctime>

DateTime DateTime::FromSeconds(int64_t seconds)
{
    const uint64_t s = static_cast<uint64_t>(seconds);
    DateTime t;
    t.lowSeconds = static_cast<uint32_t>(s);
    t.highSeconds = static_cast<uint16_t>(s >> 32);
    return t;
}

DateTime DateTime::Now()
{
    return FromSeconds(static_cast<int64_t>(std::time(nullptr)));
}
