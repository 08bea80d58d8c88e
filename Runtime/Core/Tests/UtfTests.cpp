/*
 * Tests conversion between UTF-8 and UTF-16, from whole strings down to the pointer-advancing unit
 * converters, and the UTF16String holder built around such text. The unit converters move their
 * source and target pointers past what was finished, so the tests check the pointers as well as
 * the result code; a caller can resume from there. Strict, lenient and surrogate-pair modes differ
 * in how they treat surrogates and characters above U+FFFF, and the tables record those
 * differences.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Strings/UTF16String.h"
#include "Runtime/Core/Strings/UTF8.h"

namespace
{
    std::vector<uint16_t> ToUtf16(const std::string& bytes, bool* ok)
    {
        // No UTF-8 byte yields more than one unit, so the byte count is room enough. The filler
        // and the count of 99 are deliberately wrong values, so the converter has to set the count
        // itself, even on failure.
        std::vector<uint16_t> out(bytes.size() + 1, 0xAAAA);
        size_t count = 99;
        *ok = ConvertUTF8toUTF16(bytes.data(), bytes.size(), out.data(), &count);
        out.resize(count);
        return out;
    }

    std::string ToUtf8(const std::vector<uint16_t>& units)
    {
        // Four bytes per unit is ample: a single unit needs at most three, and a surrogate pair
        // needs four for its two.
        std::string out(units.size() * 4, '\0');
        size_t count = 0;
        EXPECT_TRUE(ConvertUTF16toUTF8(units.data(), units.size(), out.data(), &count));
        out.resize(count);
        return out;
    }
}

TEST(UtfConversion, Utf8ToUtf16Cases)
{
    // Illegal input fails and yields no units at all, even after a good start such as "a\x80". A
    // sequence merely cut off by the end of the input succeeds and keeps what came before it.
    struct Case { const char* name; std::string bytes; bool ok; std::vector<uint16_t> units; };
    const Case cases[] = {
        {"ascii and e-acute", "A\xC3\xA9", true, {0x41, 0xE9}},
        {"three bytes", "\xE2\x82\xAC", true, {0x20AC}},
        {"outside the BMP becomes U+FFFD", "\xF0\x9F\x98\x80", true, {0xFFFD}},
        {"largest code point", "\xF4\x8F\xBF\xBF", true, {0xFFFD}},
        {"encoded surrogate is illegal", "\xED\xA0\x80", false, {}},
        {"truncated lead at the end keeps what came before", "ab\xC3", true, {0x61, 0x62}},
        {"truncated four-byte sequence", "a\xF0\x9F\x98", true, {0x61}},
        {"lone continuation byte", "a\x80", false, {}},
        {"overlong two-byte form", "\xC0\xAF", false, {}},
        {"overlong three-byte form", "\xE0\x80\xAF", false, {}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, {}},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false, {}},
        {"bad continuation", "\xC3\x28", false, {}},
        {"ASCII second byte after a lead with narrowed bounds", "\xED\x0B\x98", false, {}},
        {"ASCII second byte after F0", "\xF0\x41\x98\x80", false, {}},
        {"embedded zero", std::string("a\0b", 3), true, {0x61, 0, 0x62}},
        {"empty", "", true, {}},
    };
    for (const Case& c : cases)
    {
        bool ok = false;
        EXPECT_EQ(ToUtf16(c.bytes, &ok), c.units) << c.name;
        EXPECT_EQ(ok, c.ok) << c.name;
    }
}

TEST(UtfConversion, Utf16ToUtf8Cases)
{
    EXPECT_EQ(ToUtf8({0x41, 0xE9}), "A\xC3\xA9");
    // The pair combines as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes.
    EXPECT_EQ(ToUtf8({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    // This conversion lets a lone surrogate through as an ordinary three-byte value, although the
    // opposite direction rejects those bytes as illegal.
    EXPECT_EQ(ToUtf8({0xDC00}), "\xED\xB0\x80");
    EXPECT_EQ(ToUtf8({0xD83D}), "\xED\xA0\xBD");       // high surrogate as the last unit
    EXPECT_EQ(ToUtf8({0xD83D, 0x41}), "\xED\xA0\xBD" "A"); // high surrogate before a non-surrogate
    // Both sides of each length boundary: 0x7F takes one byte, 0x80 and 0x7FF two, 0x800 and
    // 0xFFFF three.
    EXPECT_EQ(ToUtf8({0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}), "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF");
}

TEST(UtfConversion, StrictModeAndTargetExhaustion)
{
    const uint16_t lone[] = {0x41, 0xDC00};
    const uint16_t* src = lone;
    uint8_t buffer[8];
    uint8_t* dst = buffer;
    EXPECT_EQ(ConvertUTF16UnitsToUTF8(&src, lone + 2, &dst, buffer + 8, kStrictConversion), kSourceIllegal);
    // The source stops on the offending unit, with the 'A' before it consumed.
    EXPECT_EQ(src, lone + 1);

    const uint16_t euro[] = {0x41, 0x20AC};
    src = euro;
    dst = buffer;
    // Three bytes of room: 'A' takes one, and the euro sign needs three but finds two. Both
    // pointers stay in front of it and no partial character is counted.
    EXPECT_EQ(ConvertUTF16UnitsToUTF8(&src, euro + 2, &dst, buffer + 3, kLenientConversion), kTargetExhausted);
    EXPECT_EQ(src, euro + 1);
    EXPECT_EQ(dst, buffer + 1);

    const uint8_t surrogate[] = {0xED, 0xA0, 0x80};
    const uint8_t* s8 = surrogate;
    uint16_t units[4];
    uint16_t* d16 = units;
    EXPECT_EQ(ConvertUTF8toUTF16Units(&s8, surrogate + 3, &d16, units + 4, kStrictConversion), kSourceIllegal);
    // The pointer stays on the first byte of the bad sequence, not somewhere inside it.
    EXPECT_EQ(s8, surrogate);
}

TEST(UtfConversion, SurrogatePairModeKeepsCharactersAboveTheBmp)
{
    const uint8_t grin[] = {0x41, 0xF0, 0x9F, 0x98, 0x80};
    const uint8_t* s8 = grin;
    uint16_t units[5];
    uint16_t* d16 = units;
    // A pair that does not fit is left unconsumed, not cut in half.
    EXPECT_EQ(ConvertUTF8toUTF16Units(&s8, grin + 5, &d16, units + 2, kSurrogatePairConversion), kTargetExhausted);
    EXPECT_EQ(s8, grin + 1);
    EXPECT_EQ(d16, units + 1);
    // Continues from the pointers left by the failed call, with the limit raised to five units, so
    // 'A' is not converted twice.
    EXPECT_EQ(ConvertUTF8toUTF16Units(&s8, grin + 5, &d16, units + 5, kSurrogatePairConversion), kConversionOK);
    EXPECT_EQ(std::vector<uint16_t>(units, d16), (std::vector<uint16_t>{0x41, 0xD83D, 0xDE00}));

    // In this mode an unpaired surrogate becomes U+FFFD, the bytes EF BF BD, where the default
    // conversion above encodes it as it stands.
    struct Case { std::vector<uint16_t> units; std::string bytes; };
    const Case cases[] = {
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{0xDC00}, "\xEF\xBF\xBD"},            // lone low surrogate
        {{0xD83D}, "\xEF\xBF\xBD"},            // high surrogate as the last unit
        {{0xD83D, 0x41}, "\xEF\xBF\xBD" "A"},  // high surrogate before a non-surrogate
    };
    for (const Case& c : cases)
    {
        const uint16_t* s16 = c.units.data();
        uint8_t bytes[16];
        uint8_t* d8 = bytes;
        EXPECT_EQ(ConvertUTF16UnitsToUTF8(&s16, s16 + c.units.size(), &d8, bytes + 16, kSurrogatePairConversion),
                  kConversionOK);
        EXPECT_EQ(std::string(bytes, d8), c.bytes) << c.bytes;
    }
}

TEST(UtfConversion, RoundTripsEveryBmpCharacterOutsideTheSurrogates)
{
    std::vector<uint16_t> units;
    // Surrogates are left out because their three-byte form is rejected on the way back. That
    // leaves 65535 - 2048 = 63487 characters.
    for (uint32_t c = 1; c <= 0xFFFF; ++c)
        if (c < 0xD800 || c > 0xDFFF)
            units.push_back(static_cast<uint16_t>(c));
    bool ok = false;
    EXPECT_EQ(ToUtf16(ToUtf8(units), &ok), units);
    EXPECT_TRUE(ok);
}

TEST(UtfString, OwnsConvertsCopiesAndBorrows)
{
    // Empty text is held as a null pointer with nothing owned, so users must go by the length
    // before reading.
    UTF16String empty("");
    EXPECT_EQ(empty.text, nullptr);
    EXPECT_FALSE(empty.owns);

    UTF16String a("h\xC3\xA9llo");
    // Six bytes but five units, since the e-acute takes two bytes in UTF-8 and one unit in UTF-16.
    ASSERT_EQ(a.length, 5);
    EXPECT_TRUE(a.owns);
    EXPECT_EQ(a.text[1], 0xE9);

    UTF16String b(a);
    EXPECT_NE(b.text, a.text);
    // Five units of two bytes each.
    EXPECT_EQ(std::memcmp(b.text, a.text, 10), 0);
    const UTF16String& same = b;
    // An assignment that released the old text before copying would read freed memory here.
    b = same; // self-assignment keeps the text
    EXPECT_EQ(b.length, 5);
    EXPECT_EQ(b.text[0], 'h');

    const uint16_t managed[] = {'x', 'y'};
    // Borrowing copies nothing, so the array has to stay alive as long as b points to it.
    b.BorrowManagedChars(managed, 2);
    EXPECT_EQ(b.text, managed);
    EXPECT_FALSE(b.owns);
    UTF16String c(b); // copying a borrowed holder makes an owned copy
    EXPECT_TRUE(c.owns);
    EXPECT_NE(c.text, managed);
    // A null pointer overrides the length passed with it: 3 is stored as 0, keeping text and
    // length consistent.
    b.BorrowManagedChars(nullptr, 3);
    EXPECT_EQ(b.text, nullptr);
    EXPECT_EQ(b.length, 0);
}
