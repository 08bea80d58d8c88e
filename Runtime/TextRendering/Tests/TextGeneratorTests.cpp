// Text layout through TextGenerator::Populate over a static font whose glyphs are all 10 pixels
// wide and 16 high (line height 16, ascent 12), so positions can be worked out by hand.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "Runtime/TextRendering/Tests/TextTestSupport.h"
#include "Runtime/TextRendering/TextGenerator.h"
#include "Runtime/TextRendering/TextMeshGenerator.h"

using namespace TextRendering;

class TextGeneratorTest : public TextTest
{
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        font = MakeStaticFont(16);
        settings.pivot = Vector2f(0, 1); // the block's top left at the origin
        settings.horizontalOverflow = 1;
        settings.verticalOverflow = 1;
    }
    TextGenerator& Layout(const std::string& text)
    {
        generator.Populate(text, font, settings);
        return generator;
    }
    Font* font = nullptr;
    TextGenerationSettings settings;
    TextGenerator generator;
};

TEST_F(TextGeneratorTest, EveryCodeUnitGetsAQuadPlusATerminatingSlot)
{
    struct Case
    {
        const char* text;
        size_t characters, lines, vertices;
    };
    for (const Case& c : {Case{"", 1, 1, 4}, Case{"AB", 3, 1, 12}, Case{"A\nB", 4, 2, 16}})
    {
        Layout(c.text);
        EXPECT_TRUE(generator.valid) << c.text;
        EXPECT_EQ(generator.characters.size(), c.characters) << c.text;
        EXPECT_EQ(generator.lines.size(), c.lines) << c.text;
        EXPECT_EQ(size_t(generator.vertexCount), c.vertices) << c.text;
        EXPECT_EQ(generator.vertices.size(), c.vertices) << c.text;
    }
    // The glyph quad: 10 wide, from the baseline shift (ascent 12) down to 16 pixels below the top.
    Layout("AB");
    EXPECT_EQ(generator.vertices[4].position, Vector3f(10, -12, 0));
    EXPECT_EQ(generator.vertices[6].position, Vector3f(20, -28, 0));
    EXPECT_EQ(generator.characters[1].cursorPos, Vector2f(10, 0));
    EXPECT_EQ(generator.characters[1].charWidth, 10.0f);
    EXPECT_EQ(generator.vertices[8].position, generator.vertices[10].position) << "the terminating quad is degenerate";
    EXPECT_EQ(generator.lines[0].height, 16);
}

TEST_F(TextGeneratorTest, NoFontLeavesTheResultInvalidAndUnchanged)
{
    Layout("AB");
    EXPECT_FALSE(generator.Populate("ABC", nullptr, settings));
    EXPECT_FALSE(generator.valid);
    EXPECT_EQ(generator.characters.size(), 3u) << "earlier data stays";
}

TEST_F(TextGeneratorTest, RichTextMarkupTakesNoRoom)
{
    Layout("<b>A</b>B");
    ASSERT_EQ(generator.characters.size(), 10u);
    for (int i : {0, 1, 2, 4, 5, 6, 7})
        EXPECT_EQ(generator.characters[size_t(i)].charWidth, 0.0f) << i;
    EXPECT_EQ(generator.characters[8].cursorPos.x, 10.0f) << "B follows A directly";
    EXPECT_EQ(generator.vertices[0].position, generator.vertices[2].position) << "markup quads are invisible";

    settings.richText = false;
    Layout("<b>A</b>B");
    EXPECT_EQ(generator.characters[1].cursorPos.x, 0.0f) << "'<' has no glyph in this font, so no advance";
    EXPECT_EQ(generator.characters[2].cursorPos.x, 10.0f) << "'b' is laid out as a glyph";

    settings.richText = true;
    Layout("<color=red>A</color>");
    EXPECT_EQ(generator.vertices[11 * 4].color, Color32(255, 0, 0, 255));
}

TEST_F(TextGeneratorTest, InlineImageQuad)
{
    Layout("<quad size=20 x=0.5 y=0 width=0.5 height=0.25 material=1>A");
    const UIVertex* q = &generator.vertices[0];
    EXPECT_EQ(q[1].position.x - q[0].position.x, 40.0f) << "size x width / height";
    EXPECT_EQ(q[0].position.y - q[3].position.y, 20.0f);
    EXPECT_EQ(q[0].uv0, Vector2f(0.5f, 0.25f));
    EXPECT_EQ(q[2].uv0, Vector2f(1.0f, 0.0f));
    EXPECT_EQ(generator.characters[1].charWidth, 0.0f) << "the rest of the tag is invisible";

    // The largest font size bounds glyphs and line heights, not the height of an image.
    Layout("<quad size=600 width=1 height=1>A");
    EXPECT_EQ(generator.vertices[0].position.y - generator.vertices[3].position.y, 600.0f);
}

TEST_F(TextGeneratorTest, MaterialIndexOutOfRangeWarnsAndUsesMaterialZero)
{
    const UTF16String text("<material=12>A</material>");
    dynamic_array<UIVertex> vertices(kMemTempAlloc);
    vertices.resize_initialized(4 * size_t(text.length) + 4, UIVertex());
    TextLayoutSettings layout;
    layout.extents = Vector2f(0, FLT_MAX);
    TextMeshGenerator g(text, font, layout, vertices);
    ASSERT_TRUE(g.Prepare());
    g.Generate();
    EXPECT_EQ(LogCount("Only 8 materials are allowed per TextMesh."), 1);
    EXPECT_EQ(g.GetMaterialCount(), 1);
    EXPECT_EQ(g.GetTriangles(0).size(), 6u);
}

TEST_F(TextGeneratorTest, TabsStopAtMultiplesOfFourSpaces)
{
    Layout("A\tB\tC");
    EXPECT_EQ(generator.characters[2].cursorPos.x, 40.0f);
    EXPECT_EQ(generator.characters[4].cursorPos.x, 80.0f);
    Layout("AAAA\tB");
    EXPECT_EQ(generator.characters[5].cursorPos.x, 80.0f) << "a tab at exactly a stop goes to the next";
}

TEST_F(TextGeneratorTest, WrapsAtSpacesAndBreaksLongWords)
{
    settings.horizontalOverflow = 0;
    settings.extents = Vector2f(50, 0);
    Layout("AAA AAA");
    ASSERT_EQ(generator.lines.size(), 2u);
    EXPECT_EQ(generator.lines[1].startCharIdx, 4);
    EXPECT_EQ(generator.characters[4].cursorPos, Vector2f(0, -16));

    settings.extents = Vector2f(35, 0);
    Layout("AAAAAAAA");
    ASSERT_EQ(generator.lines.size(), 3u);
    EXPECT_EQ(generator.lines[1].startCharIdx, 3);
    EXPECT_EQ(generator.lines[2].startCharIdx, 6);
}

TEST_F(TextGeneratorTest, TrailingSpacesCountOnlyBeforeALineFeed)
{
    settings.anchor = 2; // upper right: right-aligned lines end at the right edge (x 0 here)
    settings.horizontalOverflow = 0;
    settings.extents = Vector2f(55, 0);
    settings.pivot = Vector2f(1, 1);
    Layout("AAA  AA");
    ASSERT_EQ(generator.lines.size(), 2u);
    EXPECT_NEAR(generator.vertices[2 * 4 + 1].position.x, 0.0f, 0.001f) << "the wrapped line ends at its last letter";
    Layout("AA  \nA");
    EXPECT_NEAR(generator.vertices[1 * 4 + 1].position.x, -20.0f, 0.001f) << "the spaces before the line feed count";
}

TEST_F(TextGeneratorTest, LinesBeyondTheHeightAreCutOff)
{
    settings.verticalOverflow = 0;
    settings.extents = Vector2f(100, 40);
    Layout("A\nB\nC");
    EXPECT_EQ(generator.lines.size(), 3u) << "the cut line's record stays";
    EXPECT_EQ(generator.characters.size(), 4u);
    EXPECT_EQ(generator.vertexCount, 20) << "two lines of characters and the quad that ends them";

    settings.generateOutOfBounds = true;
    Layout("A\nB\nC");
    EXPECT_EQ(generator.characters.size(), 6u);
}

TEST_F(TextGeneratorTest, KerningAppliesAcrossSpaces)
{
    font->m_KerningValues[std::make_pair(uint16_t('A'), uint16_t('V'))] = -3.0f;
    Layout("A V");
    EXPECT_EQ(generator.vertices[2 * 4].position.x, 20.0f - 3.0f) << "the pair is looked up past the space";
    Layout("AV");
    EXPECT_EQ(generator.vertices[1 * 4].position.x, 10.0f - 3.0f);
}

TEST_F(TextGeneratorTest, TooLongTextIsCutWithAnError)
{
    Layout(std::string(16383, 'A'));
    EXPECT_TRUE(LogContains("String too long for TextMeshGenerator. Cutting off characters."));
    EXPECT_EQ(generator.characters.size(), 16383u);
}

TEST_F(TextGeneratorTest, AnchorOffsets)
{
    struct Case
    {
        int anchor;
        Vector2f pivot;
        Vector3f expected;
    };
    const Case cases[] = {
        {0, Vector2f(0, 1), Vector3f(0, 0, 0)},   {4, Vector2f(0, 1), Vector3f(50, 15, 0)},
        {8, Vector2f(0, 1), Vector3f(100, 30, 0)}, {8, Vector2f(0.5f, 0.5f), Vector3f(50, 5, 0)},
        {12, Vector2f(0, 1), Vector3f(0, 0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetAnchorOffset(Vector2f(100, 50), c.anchor, c.pivot, true, 30.0f), c.expected) << c.anchor;
}

TEST_F(TextGeneratorTest, ALineTallerThanTheHeightAnchorsAtTheTop)
{
    // Lines are 16 high: with room for 10, even one line does not fit, so nothing is laid out and
    // a lower anchor places the (empty) block as the upper anchor of its column does.
    settings.verticalOverflow = 0;
    settings.extents = Vector2f(100, 10);
    settings.anchor = 8;
    Layout("A");
    EXPECT_EQ(generator.vertexCount, 0);
    ASSERT_FALSE(generator.characters.empty());
    EXPECT_EQ(generator.characters[0].cursorPos, Vector2f(100, 0));

    settings.extents = Vector2f(100, 20);
    Layout("A");
    EXPECT_EQ(generator.characters[0].cursorPos, Vector2f(90, -4)) << "a line that fits keeps the lower anchor";
}

TEST_F(TextGeneratorTest, UpdateBoundsReportsTheTextSizeWhenOverflowing)
{
    settings.extents = Vector2f(200, 100);
    settings.updateBounds = true;
    Layout("AAA");
    EXPECT_EQ(generator.rectWidth, 30.0f);
    EXPECT_EQ(generator.rectHeight, 16.0f);
    settings.updateBounds = false;
    Layout("AAA");
    EXPECT_FLOAT_EQ(generator.rectWidth, 200.0001f);
}

TEST_F(TextGeneratorTest, BestFitTakesTheLargestSizeThatFits)
{
    Font* dynamic = MakeDynamicFont(16);
    settings.bestFit = true;
    settings.minSize = 10;
    settings.maxSize = 40;
    settings.horizontalOverflow = 0;
    settings.verticalOverflow = 0;
    // One line fits while its height, rounded to pixels, stays within 30.
    int expected = 10;
    for (int s = 10; s <= 40; ++s)
        if (std::floor(float(s) * dynamic->m_LineSpacing / 16.0f + 0.5f) <= 30.0f)
            expected = s;
    ASSERT_GT(expected, 10);
    ASSERT_LT(expected, 40);
    settings.extents = Vector2f(400, 30);
    generator.Populate("AAAA", dynamic, settings);
    EXPECT_EQ(generator.fontSizeUsed, expected);

    settings.extents = Vector2f(400, 5);
    generator.Populate("AAAA", dynamic, settings);
    EXPECT_EQ(generator.fontSizeUsed, 10) << "nothing fits: the minimum";
    EXPECT_EQ(generator.vertexCount, 0);
}
