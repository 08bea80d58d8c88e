// The platform's media time: a rational number of seconds (value / timescale) with flags.
// Times compare exactly, by cross-multiplying in 128 bits. Header only.
#pragma once

#include <cstdint>

struct MediaTime
{
    enum
    {
        kValid = 1,
    };
    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;
    int64_t epoch = 0;

    static MediaTime Make(int64_t value, int32_t timescale) { return {value, timescale, kValid, 0}; }
    // The zero time: valid, 0 / 1.
    static MediaTime Zero() { return Make(0, 1); }
    bool IsValid() const { return (flags & kValid) != 0 && timescale > 0; }
    double Seconds() const { return IsValid() ? double(value) / timescale : 0.0; }
};

// -1, 0 or 1; an invalid time sorts before every valid one.
inline int CompareMediaTime(const MediaTime& a, const MediaTime& b)
{
    if (!a.IsValid() || !b.IsValid())
        return a.IsValid() == b.IsValid() ? 0 : (a.IsValid() ? 1 : -1);
    const __int128 l = (__int128)a.value * b.timescale;
    const __int128 r = (__int128)b.value * a.timescale;
    return l < r ? -1 : (l > r ? 1 : 0);
}
