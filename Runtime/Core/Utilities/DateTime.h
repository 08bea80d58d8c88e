// The engine's file time record: seconds since the Unix epoch, split as files store it.
#pragma once

#include <cstdint>

struct DateTime
{
    uint16_t highSeconds = 0; // bits 32-47 of the seconds
    uint16_t reserved = 0;    // always 0
    uint32_t lowSeconds = 0;  // low 32 bits of the seconds

    static DateTime FromSeconds(int64_t seconds);
    static DateTime Now();

    int64_t ToSeconds() const { return (int64_t(highSeconds) << 32) | lowSeconds; }
    bool IsZero() const { return highSeconds == 0 && reserved == 0 && lowSeconds == 0; }
    bool operator==(const DateTime& o) const { return highSeconds == o.highSeconds && reserved == o.reserved && lowSeconds == o.lowSeconds; }
    bool operator!=(const DateTime& o) const { return !(*this == o); }
    bool operator<(const DateTime& o) const { return ToSeconds() < o.ToSeconds(); }
};
static_assert(sizeof(DateTime) == 8, "DateTime is 8 bytes in files");
