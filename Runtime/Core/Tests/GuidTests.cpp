/*
 * Checks the GUID text form in both directions and that generated identifiers differ. A known byte
 * pattern is formatted, parsed back and compared, then malformed texts are tried.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <string>

#include "Runtime/Core/Utilities/Guid.h"

TEST(Guid, TextFormIsWordsMostSignificantDigitFirst)
{
    GUID g;
    const uint8_t bytes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::memcpy(g.data, bytes, 16);
    const std::string text = GUIDToString(g);
    // Bytes 0 to 3 form the little-endian word 0x03020100, printed from its top digit down.
    EXPECT_EQ(text, "03020100070605040b0a09080f0e0d0c");

    GUID parsed;
    ASSERT_TRUE(StringToGUID(text.c_str(), text.size(), parsed));
    EXPECT_EQ(parsed, g);
    EXPECT_FALSE(StringToGUID("03020100", 8, parsed));
    EXPECT_FALSE(StringToGUID("0302010007060504-b0a09080f0e0d0c", 32, parsed));
    // The failed parse cleared the value parsed earlier.
    EXPECT_FALSE(parsed.IsValid());
}

TEST(Guid, GeneratedIdentifiersAreDistinct)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i)
    {
        GUID g;
        GenerateGUID(g);
        EXPECT_TRUE(g.IsValid());
        seen.insert(GUIDToString(g));
    }
    EXPECT_EQ(seen.size(), 64u);
}
