/*
 * Pins down the string helpers with literal inputs and results: comparison, joining, trimming,
 * splitting, number parsing, formatting and version packing. Where a helper has many edge cases,
 * the test walks a table and prints the input on failure, so one bad row can be found without a
 * debugger. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Runtime/Core/Strings/StringUtility.h"

using Pieces = std::vector<std::string>;

TEST(StringUtility, ComparisonsFoldAsciiOnly)
{
    EXPECT_TRUE(StrStartsWith("abcdef", "abc"));
    EXPECT_TRUE(StrStartsWith("abc", ""));
    EXPECT_FALSE(StrStartsWith("ab", "abc"));
    EXPECT_TRUE(StrEndsWith("file.txt", 8, ".txt", 4));
    // The suffix is longer than the text, so the lengths must be compared first; 3 - 4 would give
    // an offset before the start.
    EXPECT_FALSE(StrEndsWith("txt", 3, ".txt", 4));
    EXPECT_TRUE(StrEndsWithIgnoreCase("FILE.TXT", 8, ".txt", 4));
    EXPECT_EQ(StrCmp("abc", "abc"), 0);
    // 0xE9 is 233 and 'a' is 97. Compared as signed chars it would be -23 and sort first.
    EXPECT_GT(StrCmp("\xE9", "a"), 0); // bytes compare as unsigned
    EXPECT_LT(StrCmp("ab", "abc"), 0);
    EXPECT_EQ(StrICmp("BatchMode", "batchmode"), 0);
    // These are the UTF-8 forms of an upper and a lower case e-acute; they stay different because
    // bytes above 0x7F are not folded.
    EXPECT_NE(StrICmp("\xC3\x89", "\xC3\xA9"), 0);
    EXPECT_LT(StrICmp("A", "b"), 0);
}

TEST(StringUtility, ConcatenationAndTrim)
{
    EXPECT_EQ(ConcatStrings("ab", "cd"), "abcd");
    EXPECT_EQ(std::string(ConcatWithSeparator("a", ", ", "b").c_str()), "a, b");
    // An empty side drops the separator too, so no leading or trailing ", " appears.
    EXPECT_EQ(std::string(ConcatWithSeparator("", ", ", "b").c_str()), "b");
    EXPECT_EQ(std::string(ConcatWithSeparator("a", ", ", "").c_str()), "a");
    // Long enough to leave the small-string buffer: storage comes from the temporary allocator.
    const std::string longA(300, 'a'), longB(200, 'b');
    const string_temp joined = ConcatWithSeparator(longA, "/", longB);
    // 300 + 1 + 200 characters, with the separator at index 300.
    EXPECT_EQ(joined.size(), 501u);
    EXPECT_EQ(joined[300], '/');
    EXPECT_EQ(Trim("  a b \t"), "a b");
    EXPECT_EQ(Trim("xxxx", "x"), "");
    // An empty set of characters trims nothing, not even spaces.
    EXPECT_EQ(Trim(" a ", ""), " a ");
}

TEST(StringUtility, SplitIntoHonoursThePieceLimit)
{
    // A limit of zero or less means no limit. Otherwise the last allowed piece takes the rest
    // unsplit: "a,,b,c" with limit 2 gives "a", skips the run of two commas, and leaves "b,c"
    // whole.
    struct Case { const char* text; int limit; Pieces pieces; };
    const Case cases[] = {
        {"a,,b,c", 2, {"a", "b,c"}},
        {"a,,b,c", 0, {"a", "b", "c"}},
        {"a,,b,c", -3, {"a", "b", "c"}},
        {"a,,b,c", 1, {"a,,b,c"}},
        {",a,,b", 2, {"a", "b"}},
        {"a,b,,c", 3, {"a", "b", "c"}},
        {"a,b,c,d", 2, {"a", "b,c,d"}},
        {"a,b,c", 3, {"a", "b", "c"}},
        {",,,", 0, {}},
        {"", 1, {}},
    };
    for (const Case& c : cases)
    {
        // The existing element shows that SplitInto appends and does not clear its output.
        Pieces out{"kept"};
        SplitInto(c.text, ',', out, c.limit);
        Pieces expected{"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(out, expected) << c.text << " limit " << c.limit;
    }
    EXPECT_TRUE(SplitString("///", 3, '/').empty());
    EXPECT_EQ(SplitString("a/b/", 4, '/'), (Pieces{"a", "b"}));
}

TEST(StringUtility, NumberParsing)
{
    // The count is the number of characters used: "-1.5x" stops at x after 4, and "1e3" stops at e
    // after 1 because exponents are not read. Leading spaces are not skipped, unlike in
    // StringToInt below.
    struct FloatCase { const char* text; float value; int count; };
    const FloatCase floats[] = {
        {"-1.5x", -1.5f, 4}, {"2.", 2.0f, 2}, {"1e3", 1.0f, 1}, {"+0.25", 0.25f, 5}, {"", 0.0f, 0}, {" 1", 0.0f, 0}, {"nan", 0.0f, 0},
    };
    for (const FloatCase& c : floats)
    {
        // Starts at -1 so that a parse which uses nothing still has to write 0.
        int count = -1;
        EXPECT_FLOAT_EQ(StringToFloat(c.text, &count), c.value) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
    }
    EXPECT_FLOAT_EQ(StringToFloat("3.75"), 3.75f);

    EXPECT_EQ(StringToInt("  -42abc"), -42);
    EXPECT_EQ(StringToInt("x"), 0);
    EXPECT_EQ(IntToString(-7), "-7");
}

TEST(StringUtility, FormattingCutsAtTheBufferSize)
{
    EXPECT_EQ(FormatString("%s-%d", "a", 5), "a-5");
    EXPECT_STREQ(FormatStringTemp("%03d", 7).c_str(), "007");
    const std::string longText(20000, 'x');
    // The text is cut, not rejected, and one byte of the buffer goes to the terminator.
    EXPECT_EQ(FormatString("%s", longText.c_str()).size(), kFormatStringBufferSize - 1);
}

TEST(StringUtility, VersionStringToNumber)
{
    // Decimal digits are packed as hex digits: two for major, one each for minor and patch, one
    // for the release letter, three for its number. "5.3.4f1" becomes 05 3 4 8 001. The letters a,
    // b, f and p give 4, 6, 8 and A, which makes the numbers sort by release stage; an unknown
    // letter gives 0, and a missing suffix gives 8 with number 000.
    struct Case { const char* text; uint32_t number; };
    const Case cases[] = {
        {"5.3.4f1", 0x05348001u}, {"5.3", 0x05308000u}, {"10.2.1b3", 0x10216003u}, {"", 0u},
        {"5.", 0x05008000u}, {"5.3.", 0x05308000u}, {"4.6.9p123", 0x0469A123u}, {"5.0.0a12", 0x05004012u},
        {"5.1.2x1", 0x05120001u}, {"5", 0x05008000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionStringToNumber(c.text), c.number) << c.text;
    // Later versions pack to larger numbers.
    EXPECT_LT(VersionStringToNumber("5.3.4f1"), VersionStringToNumber("5.3.4p1"));
    EXPECT_LT(VersionStringToNumber("5.3.4b9"), VersionStringToNumber("5.3.4f1"));
}
