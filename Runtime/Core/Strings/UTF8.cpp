#include "Runtime/Core/Strings/UTF8.h"

#include <cstring>

namespace
{
    const uint8_t kTrailingBytes[256] = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
        2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
    };
    const uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u, 0xFA082080u, 0x82082080u};
    const uint8_t kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

    const uint32_t kReplacementChar = 0xFFFD;
    const uint32_t kMaxBmp = 0xFFFF;
    const uint32_t kMaxLegalUtf32 = 0x10FFFF;
    const uint32_t kSurrogateHighStart = 0xD800, kSurrogateHighEnd = 0xDBFF;
    const uint32_t kSurrogateLowStart = 0xDC00, kSurrogateLowEnd = 0xDFFF;

    // `length` bytes starting at `s` (all inside the input) form one legal sequence.
    bool IsLegalUTF8(const uint8_t* s, int length)
    {
        const uint8_t* p = s + length;
        uint8_t a;
        switch (length)
        {
            default: return false;
            case 4: if ((a = *--p) < 0x80 || a > 0xBF) return false; [[fallthrough]];
            case 3: if ((a = *--p) < 0x80 || a > 0xBF) return false; [[fallthrough]];
            case 2:
                // Every continuation byte, the second included, is 0x80-0xBF; the lead-specific
                // bounds below only narrow that range.
                if ((a = *--p) < 0x80 || a > 0xBF)
                    return false;
                switch (*s)
                {
                    case 0xE0: if (a < 0xA0) return false; break;
                    case 0xED: if (a > 0x9F) return false; break;
                    case 0xF0: if (a < 0x90) return false; break;
                    case 0xF4: if (a > 0x8F) return false; break;
                    default: break;
                }
                [[fallthrough]];
            case 1:
                if (*s >= 0x80 && *s < 0xC2)
                    return false;
        }
        return *s <= 0xF4;
    }
}

ConversionResult ConvertUTF8toUTF16Units(const uint8_t** sourceStart, const uint8_t* sourceEnd, uint16_t** targetStart,
                                         uint16_t* targetEnd, ConversionFlags flags)
{
    ConversionResult result = kConversionOK;
    const uint8_t* source = *sourceStart;
    uint16_t* target = *targetStart;
    while (source < sourceEnd)
    {
        if (*source < 0x80)
        {
            // ASCII runs: eight bytes at a time while none has its top bit set.
            while (sourceEnd - source >= 8 && targetEnd - target >= 8)
            {
                uint64_t word;
                std::memcpy(&word, source, 8);
                if ((word & 0x8080808080808080ull) != 0)
                    break;
                for (int i = 0; i < 8; ++i)
                    target[i] = source[i];
                source += 8;
                target += 8;
            }
            while (source < sourceEnd && *source < 0x80 && target < targetEnd)
                *target++ = *source++;
            if (source >= sourceEnd || *source < 0x80)
            {
                if (source < sourceEnd)
                {
                    result = kTargetExhausted;
                    break;
                }
                continue;
            }
        }
        const int extra = kTrailingBytes[*source];
        if (extra >= sourceEnd - source)
        {
            result = kSourceExhausted;
            break;
        }
        if (!IsLegalUTF8(source, extra + 1))
        {
            result = kSourceIllegal;
            break;
        }
        uint32_t ch = 0;
        for (int i = 0; i < extra; ++i)
            ch = (ch + *source++) << 6;
        ch += *source++;
        ch -= kOffsets[extra];

        if (target >= targetEnd)
        {
            source -= extra + 1;
            result = kTargetExhausted;
            break;
        }
        if (ch <= kMaxBmp)
        {
            if (ch >= kSurrogateHighStart && ch <= kSurrogateLowEnd)
            {
                if (flags == kStrictConversion)
                {
                    source -= extra + 1;
                    result = kSourceIllegal;
                    break;
                }
                *target++ = static_cast<uint16_t>(kReplacementChar);
            }
            else
                *target++ = static_cast<uint16_t>(ch);
        }
        else if (ch > kMaxLegalUtf32 && flags == kStrictConversion)
        {
            source -= extra + 1;
            result = kSourceIllegal;
            break;
        }
        else if (flags == kSurrogatePairConversion && ch <= kMaxLegalUtf32)
        {
            if (targetEnd - target < 2)
            {
                source -= extra + 1;
                result = kTargetExhausted;
                break;
            }
            ch -= 0x10000;
            *target++ = static_cast<uint16_t>(kSurrogateHighStart + (ch >> 10));
            *target++ = static_cast<uint16_t>(kSurrogateLowStart + (ch & 0x3FF));
        }
        else
        {
            // Outside the Basic Multilingual Plane: the engine's UTF-16 text has no surrogate pairs.
            *target++ = static_cast<uint16_t>(kReplacementChar);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16UnitsToUTF8(const uint16_t** sourceStart, const uint16_t* sourceEnd, uint8_t** targetStart,
                                         uint8_t* targetEnd, ConversionFlags flags)
{
    ConversionResult result = kConversionOK;
    const uint16_t* source = *sourceStart;
    uint8_t* target = *targetStart;
    while (source < sourceEnd)
    {
        const uint16_t* const oldSource = source;
        uint32_t ch = *source++;
        if (ch >= kSurrogateHighStart && ch <= kSurrogateHighEnd)
        {
            if (source < sourceEnd && *source >= kSurrogateLowStart && *source <= kSurrogateLowEnd)
            {
                ch = ((ch - kSurrogateHighStart) << 10) + (*source - kSurrogateLowStart) + 0x10000;
                ++source;
            }
            else if (flags == kStrictConversion)
            {
                source = oldSource;
                result = kSourceIllegal;
                break;
            }
            else if (flags == kSurrogatePairConversion)
                ch = kReplacementChar;
        }
        else if (ch >= kSurrogateLowStart && ch <= kSurrogateLowEnd)
        {
            if (flags == kStrictConversion)
            {
                source = oldSource;
                result = kSourceIllegal;
                break;
            }
            if (flags == kSurrogatePairConversion)
                ch = kReplacementChar;
        }

        int bytes = ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
        if (bytes > targetEnd - target)
        {
            source = oldSource;
            result = kTargetExhausted;
            break;
        }
        target += bytes;
        switch (bytes)
        {
            case 4: *--target = static_cast<uint8_t>((ch | 0x80) & 0xBF); ch >>= 6; [[fallthrough]];
            case 3: *--target = static_cast<uint8_t>((ch | 0x80) & 0xBF); ch >>= 6; [[fallthrough]];
            case 2: *--target = static_cast<uint8_t>((ch | 0x80) & 0xBF); ch >>= 6; [[fallthrough]];
            case 1: *--target = static_cast<uint8_t>(ch | kFirstByteMark[bytes]);
        }
        target += bytes;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

bool ConvertUTF8toUTF16(const char* utf8, size_t byteCount, uint16_t* output, size_t* outUnitCount)
{
    const uint8_t* source = reinterpret_cast<const uint8_t*>(utf8);
    uint16_t* target = output;
    // The caller provides one unit per input byte, which always suffices.
    const ConversionResult r = ConvertUTF8toUTF16Units(&source, source + byteCount, &target, output + byteCount,
                                                       kLenientConversion);
    if (r == kSourceIllegal || r == kTargetExhausted)
    {
        *outUnitCount = 0;
        return false;
    }
    *outUnitCount = static_cast<size_t>(target - output);
    return true;
}

bool ConvertUTF16toUTF8(const uint16_t* utf16, size_t unitCount, char* output, size_t* outByteCount)
{
    if (unitCount > SIZE_MAX / 4)
    {
        *outByteCount = 0;
        return false;
    }
    const uint16_t* source = utf16;
    uint8_t* target = reinterpret_cast<uint8_t*>(output);
    const ConversionResult r = ConvertUTF16UnitsToUTF8(&source, source + unitCount, &target, target + unitCount * 4,
                                                       kLenientConversion);
    if (r != kConversionOK)
    {
        *outByteCount = 0;
        return false;
    }
    *outByteCount = static_cast<size_t>(target - reinterpret_cast<uint8_t*>(output));
    return true;
}
