// Buffer-to-buffer conversion between UTF-8 and UTF-16 (16-bit units in platform byte order).
// The engine's UTF-16 text holds the Basic Multilingual Plane only: characters above it become
// U+FFFD, never surrogate pairs.
#pragma once

#include <cstddef>
#include <cstdint>

enum ConversionResult
{
    kConversionOK = 0,
    kSourceExhausted = 1, // a sequence runs past the end of the input
    kTargetExhausted = 2,
    kSourceIllegal = 3,
};

enum ConversionFlags
{
    kStrictConversion = 0,
    kLenientConversion = 1,
    // Lenient, for full UTF-16 text (managed strings): characters above the Basic Multilingual
    // Plane become surrogate pairs, and lone surrogates are written to UTF-8 as U+FFFD.
    kSurrogatePairConversion = 2,
};

// Advance *source and *target as far as they got; the public functions below wrap these.
ConversionResult ConvertUTF8toUTF16Units(const uint8_t** source, const uint8_t* sourceEnd, uint16_t** target,
                                         uint16_t* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16UnitsToUTF8(const uint16_t** source, const uint16_t* sourceEnd, uint8_t** target,
                                         uint8_t* targetEnd, ConversionFlags flags);

// `output` must have room for one unit per input byte. False (count 0) on illegal input; a
// sequence cut off by the end of the input ends the conversion and still succeeds.
bool ConvertUTF8toUTF16(const char* utf8, size_t byteCount, uint16_t* output, size_t* outUnitCount);
// `output` must have room for four bytes per input unit.
bool ConvertUTF16toUTF8(const uint16_t* utf16, size_t unitCount, char* output, size_t* outByteCount);
