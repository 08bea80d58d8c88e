// The font's stored form: a record written by hand from the field tables is read in either byte
// order and written back byte for byte; older layouts go through the converting read; damaged
// bytes are refused without harm.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/Tests/SerializationTestHelpers.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "Runtime/TextRendering/Tests/TextTestSupport.h"
#include "Runtime/TextRendering/TextMesh.h"
#include "TestSupport/Serialization/ObjectBytes.h"
#include "TestSupport/Serialization/StreamBytes.h"

namespace
{
void Reference(ByteWriter& w, int32_t fileID, int64_t pathID) { w.I32(fileID).Put<int64_t>(pathID); }

// A static font: two glyphs, one kerning pair, a name and no font bytes.
std::vector<uint8_t> StaticFontBytes(bool bigEndian, int convertCase = 0, float fontSize = 12.9f)
{
    ByteWriter w(bigEndian);
    w.String("Pixel");                              // NamedObject
    w.I32(32).F32(1.5f).F32(14.0f).I32(2).I32(1).I32(convertCase);
    Reference(w, 0, 0);                             // m_DefaultMaterial
    w.I32(2);                                       // m_CharacterRects
    for (uint32_t index : {65u, 66u})
    {
        w.U32(index);
        w.F32(0.25f).F32(0.5f).F32(0.125f).F32(-0.25f); // uv
        w.F32(1.0f).F32(11.0f).F32(8.0f).F32(-12.0f);   // vert
        w.F32(index == 65u ? 9.0f : 10.0f);             // advance
        w.U8(index == 66u ? 1 : 0).Align();             // flipped
    }
    Reference(w, 0, 0);                             // m_Texture
    w.I32(1).U16(65).U16(86).F32(-1.5f);            // m_KerningValues
    w.F32(0.1f).Align();                            // m_PixelScale
    w.I32(3).U8('t').U8('t').U8('f').Align();       // m_FontData
    w.F32(fontSize).F32(11.0f).U32(1);              // m_FontSize, m_Ascent, m_DefaultStyle
    w.I32(1).String("Pixel Sans");                  // m_FontNames
    w.I32(0).Align();                               // m_FallbackFonts
    w.I32(2);                                       // m_FontRenderingMode
    return w.bytes;
}

bool ReadChecked(Object& object, const std::vector<uint8_t>& bytes)
{
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    StreamReadTransfer r;
    r.SetupRead(0, kMemTempAlloc, &source, 0, bytes.size());
    object.TransferRead(r);
    const bool ok = !r.GetCache().HasError();
    r.GetCache().Finish();
    return ok;
}
} // namespace

class FontStoredFormTest : public TextTest
{
};

TEST_F(FontStoredFormTest, ReadsEveryFieldInEitherByteOrderAndWritesTheSameBytes)
{
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        auto* font = static_cast<Font*>(Make(Font::kClassID));
        ReadObjectBytes(*font, StaticFontBytes(bigEndian), bigEndian);
        EXPECT_STREQ(font->GetName(), "Pixel");
        EXPECT_EQ(font->m_AsciiStartOffset, 32);
        EXPECT_EQ(font->m_Tracking, 1.5f);
        EXPECT_EQ(font->m_LineSpacing, 14.0f);
        EXPECT_EQ(font->m_CharacterSpacing, 2);
        EXPECT_EQ(font->m_CharacterPadding, 1);
        ASSERT_EQ(font->m_CharacterRects.size(), 2u);
        EXPECT_EQ(font->m_CharacterRects[1].index, 66);
        EXPECT_EQ(font->m_CharacterRects[1].uv, Rectf(0.25f, 0.5f, 0.125f, -0.25f));
        EXPECT_EQ(font->m_CharacterRects[1].vert, Rectf(1, 11, 8, -12));
        EXPECT_EQ(font->m_CharacterRects[0].advance, 9.0f);
        EXPECT_TRUE(font->m_CharacterRects[1].flipped);
        ASSERT_EQ(font->m_KerningValues.size(), 1u);
        EXPECT_EQ(font->m_KerningValues.begin()->first, std::make_pair(uint16_t(65), uint16_t(86)));
        EXPECT_EQ(font->m_KerningValues.begin()->second, -1.5f);
        EXPECT_EQ(font->m_FontData, (std::vector<char>{'t', 't', 'f'}));
        EXPECT_EQ(font->m_FontSize, 12) << "the stored float is truncated";
        EXPECT_EQ(font->m_Ascent, 11.0f);
        EXPECT_EQ(font->m_DefaultStyle, 1u);
        EXPECT_EQ(font->m_FontNames, std::vector<std::string>{"Pixel Sans"});
        EXPECT_EQ(font->m_FontRenderingMode, 2);

        // Written back: the same bytes, except that the size is now the float of the int.
        std::vector<uint8_t> expected = StaticFontBytes(false, 0, 12.0f);
        EXPECT_EQ(WriteObjectBytes(*font), expected);
    }
}

TEST_F(FontStoredFormTest, DynamicFontNeverStoresItsGlyphTable)
{
    auto* font = static_cast<Font*>(Make(Font::kClassID));
    ReadObjectBytes(*font, StaticFontBytes(false, Font::kDynamicConvertCase), false);
    EXPECT_TRUE(font->m_CharacterRects.empty()) << "stored records are consumed and dropped";
    EXPECT_EQ(font->m_FontRenderingMode, 2) << "the fields after the table are still read in step";

    font->m_CharacterRects.resize(3);
    auto* copy = static_cast<Font*>(Make(Font::kClassID));
    ReadObjectBytes(*copy, WriteObjectBytes(*font), false);
    EXPECT_TRUE(copy->m_CharacterRects.empty());
    EXPECT_EQ(copy->m_ConvertCase, Font::kDynamicConvertCase);
    EXPECT_EQ(copy->m_FontNames, font->m_FontNames);
}

TEST_F(FontStoredFormTest, DamagedBytesAreReportedWithoutReadingPastTheEnd)
{
    const std::vector<uint8_t> good = StaticFontBytes(false);
    struct Case
    {
        const char* name;
        size_t offset; // where a count is replaced (0: none)
        uint32_t value;
        size_t cut; // bytes kept (0: all)
    };
    // Offsets from the field table: name (12 bytes), six ints (24), material (12); a glyph
    // record is 44 bytes.
    const size_t rectsCount = 12 + 24 + 12;
    const Case cases[] = {
        {"cut in the glyph table", 0, 0, rectsCount + 20},
        {"cut in the names", 0, 0, good.size() - 12},
        {"glyph count larger than the data", rectsCount, 0x7fffffffu, 0},
        {"negative glyph count", rectsCount, 0xffffffffu, 0},
        {"font-data count larger than the data", rectsCount + 4 + 2 * 44 + 12 + 4 + 8 + 4, 0x40000000u, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        if (c.offset != 0)
            std::memcpy(&bytes[c.offset], &c.value, 4);
        if (c.cut != 0)
            bytes.resize(c.cut);
        auto* font = static_cast<Font*>(Make(Font::kClassID));
        EXPECT_FALSE(ReadChecked(*font, bytes));
        EXPECT_LE(font->m_FontData.size(), bytes.size());
        EXPECT_LE(font->m_CharacterRects.size(), bytes.size()) << "never more records than bytes";
    }
}

namespace
{
// Older stored layouts for the converting read.
struct OldCharacter
{
    Rectf uv, vert;
    uint32_t index = 0;
    float width = 0.0f; // version 1 named the advance "width"
    static const char* GetTypeString() { return "CharacterInfo"; }
    template<class T> void Transfer(T& t)
    {
        t.SetVersion(1);
        t.Transfer(index, "index");
        t.Transfer(uv, "uv");
        t.Transfer(vert, "vert");
        t.Transfer(width, "width");
    }
};

struct OldFont
{
    int version = 1;
    int asciiStart = 32;
    float lineSpacing = 14.0f;
    std::vector<OldCharacter> rects;
    bool grid = false;
    int countX = 16, countY = 8;
    std::vector<std::pair<int, float>> perCharacter;
    static const char* GetTypeString() { return "Font"; }
    template<class T> void Transfer(T& t)
    {
        t.SetVersion(version);
        t.Transfer(asciiStart, "m_AsciiStartOffset");
        t.Transfer(lineSpacing, "m_LineSpacing");
        t.Transfer(rects, "m_CharacterRects");
        float pixelScale = 0.5f;
        t.Transfer(pixelScale, "m_PixelScale");
        t.Transfer(grid, "m_GridFont");
        t.Align();
        t.Transfer(countX, "m_FontCountX");
        t.Transfer(countY, "m_FontCountY");
        t.Transfer(perCharacter, "m_PerCharacterKerning");
    }
};

void ConvertInto(OldFont& stored, Font& font, bool bigEndian)
{
    TypeTree tree;
    BuildTypeTreeForStruct(stored, tree, 0);
    dynamic_array<uint8_t> bytes = bigEndian ? WriteToBytes<SwappedStreamWriteTransfer>(stored, 0) : WriteToBytes(stored, 0);
    MemoryCacherRead reader(bytes.data(), bytes.size(), 256);
    SafeReadTransfer transfer;
    transfer.SetupRead(tree.Root(), &reader, 0, bytes.size(), bigEndian ? kSwapEndianess : 0, kMemTempAlloc);
    font.TransferSafeRead(transfer);
}
} // namespace

TEST_F(FontStoredFormTest, ConvertingReadUpgradesOlderFonts)
{
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        // Version 1: the line spacing grows by one; a version-1 glyph's advance is its width.
        OldFont v1;
        OldCharacter c;
        c.index = 7;
        c.vert = Rectf(0, 0, 6.5f, -9);
        c.width = 4.0f;
        v1.rects.push_back(c);
        auto* font = static_cast<Font*>(Make(Font::kClassID));
        ConvertInto(v1, *font, bigEndian);
        EXPECT_EQ(font->m_LineSpacing, 15.0f);
        ASSERT_EQ(font->m_CharacterRects.size(), 1u);
        EXPECT_EQ(font->m_CharacterRects[0].index, 7);
        EXPECT_EQ(font->m_CharacterRects[0].advance, 6.5f) << "a version-1 record takes its advance from its vert width";
        EXPECT_EQ(font->m_PixelScale, 0.5f) << "not a grid font";

        // Version 3 grid font: 16 x 8 cells from the top left, per-character advances by code.
        OldFont v3;
        v3.version = 3;
        v3.grid = true;
        v3.perCharacter = {{65, 0.6f}};
        auto* grid = static_cast<Font*>(Make(Font::kClassID));
        ConvertInto(v3, *grid, bigEndian);
        EXPECT_EQ(grid->m_LineSpacing, 14.0f);
        EXPECT_EQ(grid->m_PixelScale, -16.0f);
        ASSERT_EQ(grid->m_CharacterRects.size(), 128u);
        const CharacterInfo& first = grid->m_CharacterRects[0];
        EXPECT_EQ(first.index, 0);
        EXPECT_FLOAT_EQ(first.uv.x, 0.0f);
        EXPECT_FLOAT_EQ(first.uv.y, 7.0f / 8.0f);
        EXPECT_FLOAT_EQ(first.uv.width, 1.0f / 16.0f);
        EXPECT_FLOAT_EQ(first.uv.height, 1.0f / 8.0f);
        EXPECT_EQ(grid->m_CharacterRects[127].index, 127);
        EXPECT_EQ(grid->m_CharacterRects[33].advance, 0.6f);
        EXPECT_EQ(grid->m_CharacterRects[34].advance, 1.0f);
    }
}

TEST_F(FontStoredFormTest, GridFontWithAbsurdCellCountIsRefused)
{
    OldFont v3;
    v3.version = 3;
    v3.grid = true;
    v3.countX = 100000;
    v3.countY = 100000;
    auto* font = static_cast<Font*>(Make(Font::kClassID));
    ConvertInto(v3, *font, false);
    EXPECT_TRUE(font->m_CharacterRects.empty());
    EXPECT_TRUE(LogContains("Font grid of 100000 x 100000 cells is not supported"));
}

TEST_F(FontStoredFormTest, TextMeshStoredFormRoundTrips)
{
    ByteWriter w;
    w.I32(0).Put<int64_t>(0);                          // Component: m_GameObject
    w.String("Fare: 12");
    w.F32(0.5f).F32(0.25f).F32(1.5f);                  // m_OffsetZ, m_CharacterSize, m_LineSpacing
    w.Put<int16_t>(4).Put<int16_t>(1);                 // m_Anchor, m_Alignment
    w.F32(8.0f).I32(24).I32(3).U8(0).Align();          // m_TabSize, m_FontSize, m_FontStyle, m_RichText
    w.I32(0).Put<int64_t>(0);                          // m_Font
    w.U8(10).U8(20).U8(30).U8(255);                    // m_Color: bytes r, g, b, a
    auto* t = static_cast<TextMesh*>(Make(TextMesh::kClassID));
    ReadObjectBytes(*t, w.bytes, false);
    EXPECT_EQ(t->m_Text, "Fare: 12");
    EXPECT_EQ(t->m_OffsetZ, 0.5f);
    EXPECT_EQ(t->m_CharacterSize, 0.25f);
    EXPECT_EQ(t->m_LineSpacing, 1.5f);
    EXPECT_EQ(t->m_Anchor, 4);
    EXPECT_EQ(t->m_Alignment, 1);
    EXPECT_EQ(t->m_TabSize, 8.0f);
    EXPECT_EQ(t->m_FontSize, 24);
    EXPECT_EQ(t->m_FontStyle, 3);
    EXPECT_FALSE(t->m_RichText);
    EXPECT_EQ(t->m_Color, Color32(10, 20, 30, 255));
    EXPECT_EQ(WriteObjectBytes(*t), w.bytes);
}
