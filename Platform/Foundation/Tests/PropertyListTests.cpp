/*
 * Tests the XML property-list reader on a hand-written file, on malformed texts and at the nesting
 * limit, and the writer by a round trip. The fixture does not come from the writer, so an error
 * shared by reader and writer cannot hide itself.
 */
#include <gtest/gtest.h>

#include "Platform/Foundation/PropertyList.h"

namespace
{
// Written by hand from the XML property-list format, not by our writer.
const char kFixture[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <!-- a comment -->
  <key>Name</key><string>Tom &amp; Jerry &#x263A;</string>
  <key>Count</key><integer>-42</integer>
  <key>Big</key><integer>9007199254740993</integer>
  <key>Ratio</key><real>0.25</real>
  <key>On</key><true/>
  <key>Off</key><false/>
  <key>Blob</key><data>
    AAEC/w==
  </data>
  <key>When</key><date>2001-01-02T00:00:10Z</date>
  <key>List</key><array><string>a</string><dict/><array/></array>
  <key>Empty</key><string/>
</dict>
</plist>
)";
}

TEST(PropertyList, ReadsEveryValueKindOfAHandWrittenFile)
{
    std::string error;
    PlistPtr root = ParseXmlPropertyList(kFixture, &error);
    ASSERT_TRUE(root) << error;
    ASSERT_EQ(root->kind, PlistKind::kDictionary);
    EXPECT_EQ(root->Find("Name")->text, "Tom & Jerry \xE2\x98\xBA");
    EXPECT_EQ(root->Find("Count")->IntegerValue(), -42);
    // This is 2^53 + 1, which a double cannot hold, so the reader has to keep integers as
    // integers.
    EXPECT_EQ(root->Find("Big")->IntegerValue(), 9007199254740993LL);
    EXPECT_EQ(root->Find("Big")->typeCode, "q");
    EXPECT_DOUBLE_EQ(root->Find("Ratio")->DoubleValue(), 0.25);
    EXPECT_TRUE(root->Find("On")->IsTrue());
    EXPECT_EQ(root->Find("On")->typeCode, "c");
    EXPECT_FALSE(root->Find("Off")->IsTrue());
    // The explicit length is needed because the data starts with a zero byte, where a plain C
    // string would end. The line breaks and spaces around the base64 text are skipped.
    EXPECT_EQ(root->Find("Blob")->text, std::string("\x00\x01\x02\xFF", 4));
    // One day and ten seconds after the start of 2001: 86400 + 10.
    EXPECT_DOUBLE_EQ(root->Find("When")->date, 86410.0);
    PlistPtr list = root->Find("List");
    ASSERT_EQ(list->items.size(), 3u);
    EXPECT_EQ(list->items[1]->kind, PlistKind::kDictionary);
    EXPECT_EQ(list->items[2]->kind, PlistKind::kArray);
    EXPECT_EQ(root->Find("Empty")->text, "");

    // Our writer's output reads back to the same values.
    PlistPtr again = ParseXmlPropertyList(WriteXmlPropertyList(*root), &error);
    ASSERT_TRUE(again) << error;
    // The comparison is between two written texts, so it also covers entry order, which
    // dictionaries keep.
    EXPECT_EQ(WriteXmlPropertyList(*again), WriteXmlPropertyList(*root));
}

// Covers broken structure, bad values and text that ends early. The 20-digit integer is well
// formed but exceeds the signed 64-bit range, and it must be refused, not clamped.
TEST(PropertyList, RefusesMalformedInput)
{
    const char* cases[] = {
        "",
        "<dict></dict>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>no key</string></dict></plist>",
        "<plist><integer>12x</integer></plist>",
        "<plist><integer>99999999999999999999</integer></plist>",
        "<plist><data>@@@@</data></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><string>a &bogus; b</string></plist>",
        "<plist><string>&#0;</string></plist>",
        "<plist><array><string>a</string>",
        "<plist><unknown/></plist>",
        "<plist><string>cut",
    };
    for (const char* text : cases)
    {
        // A fresh string for each case, so that a message from an earlier case cannot satisfy the
        // check below.
        std::string error;
        EXPECT_FALSE(ParseXmlPropertyList(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(PropertyList, StopsAtTheNestingLimit)
{
    auto nested = [](int depth) {
        std::string s = "<plist>";
        for (int i = 0; i < depth; ++i)
            s += "<array>";
        for (int i = 0; i < depth; ++i)
            s += "</array>";
        return s + "</plist>";
    };
    // Exactly 64 arrays are accepted, so the enclosing plist element does not count as a level.
    EXPECT_TRUE(ParseXmlPropertyList(nested(kPlistMaxDepth)));
    std::string error;
    // At this depth a reader that recursed without a limit could exhaust the stack; the message
    // shows that the depth check stopped it.
    EXPECT_FALSE(ParseXmlPropertyList(nested(100000), &error));
    EXPECT_NE(error.find("too deep"), std::string::npos);
}
