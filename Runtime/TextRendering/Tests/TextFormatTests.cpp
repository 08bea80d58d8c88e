// Rich-text markup: which texts give which tag records, and which make the markup plain text.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/TextRendering/TextFormat.h"

using namespace TextRendering;

namespace
{
std::vector<TextFormatChange> Parse(const std::string& text)
{
    std::u16string units(text.begin(), text.end());
    return ParseFormatChanges(reinterpret_cast<const uint16_t*>(units.data()), int(units.size()));
}
} // namespace

TEST(TextRenderingTextFormat, RecordsTagsWithPositionsLengthsAndFlags)
{
    const auto r = Parse("a<B>x</b><color=#ff000080>y</COLOR><size=20>z</size>");
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].start, 1);
    EXPECT_EQ(r[0].length, 3);
    EXPECT_EQ(r[0].flags, uint32_t(kFormatBold));
    EXPECT_EQ(r[1].start, 5);
    EXPECT_EQ(r[1].length, 4);
    EXPECT_EQ(r[1].flags, uint32_t(kFormatBold | kFormatClosing));
    EXPECT_EQ(r[2].flags, uint32_t(kFormatColor));
    EXPECT_EQ(r[2].format.color, Color32(255, 0, 0, 128));
    EXPECT_EQ(r[2].length, 17);
    EXPECT_EQ(r[4].flags, uint32_t(kFormatSize));
    EXPECT_EQ(r[4].format.size, 20);
}

TEST(TextRenderingTextFormat, MalformedMarkupGivesNoRecords)
{
    const char* const cases[] = {
        "<b><i>x</b></i>",  // crossed
        "x</b>",            // closing without opening
        "<b>x",             // never closed
        "<quad size=4></quad>", // a quad closes itself
        "<x=1>a",           // attribute names are not tags
        "<width>a</width>",
    };
    for (const char* text : cases)
        EXPECT_TRUE(Parse(text).empty()) << text;
    EXPECT_TRUE(Parse("<bold>x</bold>").empty()) << "an unknown tag name is plain text";
    EXPECT_TRUE(Parse("a < b").empty());
}

TEST(TextRenderingTextFormat, QuadReadsItsAttributesAndClosesItself)
{
    const auto r = Parse("<quad size=20 x=0.5 Y=0 width=0.5 HEIGHT=0.25 material=1>");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].flags, uint32_t(kFormatImage | kFormatSize | kFormatMaterial));
    EXPECT_EQ(r[0].format.size, 20);
    EXPECT_EQ(r[0].format.material, 1);
    EXPECT_EQ(r[0].format.imageRect, Rectf(0.5f, 0.0f, 0.5f, 0.25f));
    EXPECT_EQ(r[0].length, 57);
    EXPECT_EQ(r[1].start, 0);
    EXPECT_EQ(r[1].length, 0);
    EXPECT_EQ(r[1].flags, uint32_t(kFormatImage | kFormatSize | kFormatMaterial | kFormatClosing));

    const auto bad = Parse("<quad x=left>");
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_EQ(bad[0].format.imageRect, Rectf(0, 0, 1, 1)) << "an attribute that does not parse keeps its default";
}

// A value that is not a finite number keeps the default as one that does not parse would, and the
// other attributes of the tag still count.
TEST(TextRenderingTextFormat, QuadAttributesThatAreNotFiniteKeepTheirDefaults)
{
    for (const char* text : {"<quad x=nan y=0.25>", "<quad x=inf y=0.25>", "<quad x=-INFINITY y=0.25>", "<quad x=1e39 y=0.25>",
                             "<quad x=0 y=0.25 width=nan(1) height=inf>"})
    {
        SCOPED_TRACE(text);
        const auto r = Parse(text);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].format.imageRect, Rectf(0, 0.25f, 1, 1));
    }
}

TEST(TextRenderingTextFormat, ColourValues)
{
    struct Case
    {
        const char* value;
        Color32 expected;
    };
    const Color32 white(255, 255, 255, 255);
    const Case cases[] = {
        {"#f00", Color32(255, 0, 0, 255)},   {"#F008", Color32(255, 0, 0, 136)},     {"#00ff00", Color32(0, 255, 0, 255)},
        {"#0000FF40", Color32(0, 0, 255, 64)}, {"Red", Color32(255, 0, 0, 255)},     {"\"blue\"", Color32(0, 0, 255, 255)},
        {"'black'", Color32(0, 0, 0, 255)},  {"#12345", white},                       {"#ggg", white},
        {"nocolour", white},                 {"\"\"", white},
    };
    for (const Case& c : cases)
    {
        const auto r = Parse(std::string("<color=") + c.value + ">a</color>");
        ASSERT_EQ(r.size(), 2u) << c.value;
        EXPECT_EQ(r[0].format.color, c.expected) << c.value;
    }
}
