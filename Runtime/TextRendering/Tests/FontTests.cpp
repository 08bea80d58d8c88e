// Fonts at run time: character tables, glyph rasterisation into the packed texture, texture
// growth and rebuilds, and the face search over system fonts.
#include <gtest/gtest.h>

#include <algorithm>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Images/ImageBlitter.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/TextRendering/FontEngine.h"
#include "Runtime/TextRendering/Tests/TextTestSupport.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

namespace
{
std::vector<uint16_t> Units(const std::string& s) { return std::vector<uint16_t>(s.begin(), s.end()); }

bool Cache(Font& font, const std::string& text, int size = 0, int style = 0)
{
    const std::vector<uint16_t> u = Units(text);
    return font.CacheCharactersInTexture(u.data(), int(u.size()), size, style, {});
}

uint8_t TexturePixel(Font& font, int x, int y)
{
    Images::ImageRef view;
    if (font.GetTexture() == nullptr || !font.GetTexture()->GetWritableImageRef(0, 0, view))
        return 0;
    return view.Row(y)[x];
}

int s_Rebuilt = 0;
} // namespace

class FontTest : public TextTest
{
};

TEST_F(FontTest, CharacterIndexFollowsTheCaseConversion)
{
    auto* font = static_cast<Font*>(Make(Font::kClassID));
    font->m_AsciiStartOffset = 32;
    struct Case
    {
        int convertCase, code, index;
    };
    for (const Case& c : {Case{0, 'a', 65}, Case{1, 'a', 33}, Case{2, 'A', 65}, Case{2, 'a', 65}, Case{1, 0x141, 33}, Case{0, 0x141, 0x121}})
    {
        font->m_ConvertCase = c.convertCase;
        EXPECT_EQ(font->GetCharacterIndex(c.code), c.index) << c.convertCase << " " << c.code;
    }
    // An offset from a damaged file wraps instead of overflowing.
    font->m_ConvertCase = 0;
    font->m_AsciiStartOffset = -2147483552;
    EXPECT_EQ(font->GetCharacterIndex(255), int(uint32_t(255u + 2147483552u)));
}

TEST_F(FontTest, StaticFontIgnoresSizeAndStyleOverrides)
{
    Font* font = MakeStaticFont(16);
    EXPECT_TRUE(font->HasCharacter('A'));
    EXPECT_FALSE(font->HasCharacter('#'));
    EXPECT_EQ(font->GetCharacterAdvance('A', 40, 1), 10.0f) << "overrides fall back to the font's own glyph";
    font->m_Tracking = 2.0f;
    EXPECT_EQ(font->GetCharacterAdvance('A', 0, 0), 20.0f);
    EXPECT_TRUE(Cache(*font, "anything")) << "static fonts have every glyph they will ever have";
}

TEST_F(FontTest, DynamicFontLoadsItsFaceAndMetrics)
{
    Font* font = MakeDynamicFont(16);
    ASSERT_FALSE(font->m_FontNames.empty());
    EXPECT_EQ(font->m_FontNames.front(), "DejaVu Sans");
    EXPECT_GT(font->m_Ascent, 10.0f);
    EXPECT_LT(font->m_Ascent, 17.0f);
    EXPECT_GT(font->m_LineSpacing, font->m_Ascent);
    EXPECT_EQ(font->GetSquareSide(), 128u) << "the next power of two of 8 x the font size";
    ASSERT_NE(font->GetTexture(), nullptr);
    EXPECT_EQ(font->GetTexture()->GetDataWidth(), 256);
}

TEST_F(FontTest, DynamicFontRasterisesOnDemand)
{
    Font* font = MakeDynamicFont(16);
    EXPECT_FALSE(font->HasCharacterInTexture('H', 0, 0));
    ASSERT_TRUE(Cache(*font, "Hi\x01"));
    EXPECT_TRUE(font->HasCharacterInTexture('H', 0, 0));
    EXPECT_TRUE(font->HasCharacterInTexture('H', 16, 0)) << "the font's own size is size 0";
    EXPECT_FALSE(font->HasCharacterInTexture(1, 0, 0)) << "control characters are never rasterised";
    EXPECT_GT(font->GetCharacterAdvance('H', 0, 0), 5.0f);

    Rectf vert, uv;
    bool flipped = true;
    font->GetCharacterRenderInfo('H', 0, 0, vert, uv, flipped);
    EXPECT_FALSE(flipped);
    EXPECT_GT(vert.width, 0.0f);
    EXPECT_LT(vert.height, 0.0f);
    EXPECT_LT(uv.height, 0.0f);
    // The glyph's pixels are in the texture inside its cell.
    const int x0 = int(uv.x * 256.0f), y1 = int(uv.y * 256.0f), y0 = int((uv.y + uv.height) * 256.0f);
    int ink = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x0 + int(uv.width * 256.0f); ++x)
            ink += TexturePixel(*font, x, y) > 128 ? 1 : 0;
    EXPECT_GT(ink, 10);

    // Sizes above 500 are rasterised at 500; a size override gets its own entry.
    ASSERT_TRUE(Cache(*font, "H", 600));
    EXPECT_TRUE(font->HasCharacterInTexture('H', 500, 0));
    EXPECT_GT(font->GetCharacterAdvance('H', 600, 0), 10.0f * font->GetCharacterAdvance('H', 0, 0));
    EXPECT_TRUE(font->HasCharacter(0xE000)) << "a dynamic font claims every code from 32";
}

TEST_F(FontTest, GlyphsWrittenOnTheDeviceGiveTheTextureTheCPUPathGives)
{
    RecordingGfxDevice device;
    SetGfxDevice(&device);
    GraphicsCapabilities& caps = GetGraphicsCaps();
    const bool saved = caps.writesFontTexturesOnCPU;
    std::vector<uint8_t> pixels[2];
    bool readable[2] = {};
    size_t subUploads[2] = {};
    for (int onCPU = 0; onCPU < 2; ++onCPU)
    {
        caps.writesFontTexturesOnCPU = onCPU != 0;
        device.log.clear();
        Font* font = MakeDynamicFont(16);
        ASSERT_TRUE(Cache(*font, "Hello, glyphs"));
        Texture2D* texture = font->GetTexture();
        ASSERT_NE(nullptr, texture);
        ASSERT_EQ(1u, device.textures.count(texture->GetTextureID()));
        pixels[onCPU] = device.textures[texture->GetTextureID()].data;
        readable[onCPU] = texture->IsReadable();
        subUploads[onCPU] = size_t(std::count(device.log.begin(), device.log.end(), "UploadTextureSubData2D"));
        // Device textures go while the device lives.
        for (Object* o : {static_cast<Object*>(font), static_cast<Object*>(texture)})
        {
            o->CleanupBeforeDelete();
            Object::DestroyAndFree(o);
        }
    }
    caps.writesFontTexturesOnCPU = saved;
    SetGfxDevice(nullptr);

    ASSERT_EQ(size_t(256 * 256), pixels[1].size());
    EXPECT_EQ(pixels[1], pixels[0]);
    EXPECT_GT(std::count_if(pixels[0].begin(), pixels[0].end(), [](uint8_t v) { return v > 128; }), 50);
    EXPECT_FALSE(readable[0]) << "a texture written on the device keeps no CPU copy";
    EXPECT_TRUE(readable[1]);
    EXPECT_GT(subUploads[0], 0u);
    EXPECT_EQ(0u, subUploads[1]);
}

TEST_F(FontTest, WideGlyphsAreStoredRotated)
{
    Font* font = MakeDynamicFont(16);
    std::vector<uint8_t> wide(30 * 10, 0), tall(10 * 30, 0);
    wide[0] = 200;  // top left of the source
    ASSERT_TRUE(font->PackGlyph('w', 0, 0, wide.data(), 30, 10, 30, Rectf(0, 10, 30, -10), 31));
    ASSERT_TRUE(font->PackGlyph('t', 0, 0, tall.data(), 10, 30, 10, Rectf(0, 30, 10, -30), 11));
    Rectf vert, uv;
    bool flipped = false;
    font->GetCharacterRenderInfo('w', 0, 0, vert, uv, flipped);
    EXPECT_TRUE(flipped);
    EXPECT_FLOAT_EQ(uv.width, 10.0f / 256.0f);
    EXPECT_FLOAT_EQ(uv.height, -30.0f / 256.0f);
    EXPECT_EQ(vert, Rectf(0, 10, 30, -10)) << "the quad keeps the glyph's own shape";
    EXPECT_EQ(TexturePixel(*font, 9, 29), 200) << "source (0, 0) goes to column h - 1, row w - 1";
    font->GetCharacterRenderInfo('t', 0, 0, vert, uv, flipped);
    EXPECT_FALSE(flipped);
    EXPECT_FLOAT_EQ(uv.width, 10.0f / 256.0f);
}

TEST_F(FontTest, PaddingAndSpacingShapeTheCell)
{
    Font* font = MakeDynamicFont(16);
    font->m_CharacterPadding = 1;
    font->m_CharacterSpacing = 1;
    std::vector<uint8_t> glyph(10 * 12, 77);
    ASSERT_TRUE(font->PackGlyph('g', 0, 0, glyph.data(), 10, 12, 10, Rectf(2, 12, 10, -12), 11));
    ASSERT_EQ(font->GetPlacedRects().size(), 1u);
    const Font::IntRect& cell = font->GetPlacedRects()[0];
    EXPECT_EQ(cell.x, 0);
    EXPECT_EQ(cell.y, 0);
    EXPECT_EQ(cell.width, 13);
    EXPECT_EQ(cell.height, 15);
    EXPECT_EQ(TexturePixel(*font, 0, 0), 0);
    EXPECT_EQ(TexturePixel(*font, 1, 1), 77);
    Rectf vert, uv;
    bool flipped;
    font->GetCharacterRenderInfo('g', 0, 0, vert, uv, flipped);
    EXPECT_FLOAT_EQ(uv.width, 12.0f / 256.0f);
    EXPECT_EQ(vert, Rectf(1, 13, 12, -14));
}

TEST_F(FontTest, FullTextureGrowsAndKeepsWhatIsNeeded)
{
    Font* font = MakeDynamicFont(16);
    s_Rebuilt = 0;
    SetFontTextureRebuiltFunction([](Font&) { ++s_Rebuilt; });
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    ASSERT_TRUE(Cache(*font, letters, 80));
    SetFontTextureRebuiltFunction(nullptr);
    EXPECT_GT(uint64_t(font->GetTextureWidth()) * font->GetTextureHeight(), 256u * 256u);
    EXPECT_EQ(s_Rebuilt, 1);
    for (char c : letters)
        EXPECT_TRUE(font->HasCharacterInTexture(c, 80, 0)) << c;
    EXPECT_EQ(font->GetTexture()->GetDataWidth(), int(font->GetTextureWidth()));
}

TEST_F(FontTest, RebuildKeepsTheRequestAndWhatThisFrameUsed)
{
    Font* font = MakeDynamicFont(16);
    SetTextFrameCountForTests(5);
    // No face renders 0xFFFF: its entry is empty (advance 0) but still answers the question.
    ASSERT_TRUE(font->AddCharacterToTexture(0xFFFF, 20, 0, 1.0f));
    ASSERT_TRUE(Cache(*font, "o"));
    SetTextFrameCountForTests(6);
    ASSERT_TRUE(font->HasCharacterInTexture(0xFFFF, 20, 0));
    ASSERT_TRUE(Cache(*font, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 80));
    EXPECT_TRUE(font->HasCharacterInTexture(0xFFFF, 20, 0)) << "used this frame, so kept though empty";
    EXPECT_FALSE(font->HasCharacterInTexture('o', 0, 0)) << "not used this frame";
    EXPECT_TRUE(font->HasCharacterInTexture('Q', 80, 0));
}

TEST_F(FontTest, TextureBeyondTheLimitFailsWithAnError)
{
    Font* font = MakeDynamicFont(16);
    GetGraphicsCaps().maxTextureSize = 2048;
    font->SetTextureSize(4096, 2048);
    EXPECT_FALSE(font->ResetCachedTexture());
    EXPECT_TRUE(LogContains("Failed to update dynamic font (Test Font) texture"));
    EXPECT_TRUE(LogContains("(max size 2048)"));
    EXPECT_EQ(font->GetTextureWidth(), 2048u);
    // A request that needs more room than the device allows fails.
    EXPECT_FALSE(Cache(*font, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 400));
}

TEST_F(FontTest, CharacterCountForWidth)
{
    Font* font = MakeStaticFont(16);
    const std::vector<uint16_t> text = Units("ABCD");
    EXPECT_EQ(font->GetCharacterCountForWidth(text.data(), 4, 0, 0, 25.0f), 2);
    EXPECT_EQ(font->GetCharacterCountForWidth(text.data(), 4, 0, 0, 100.0f), 4);
    const std::vector<uint16_t> unknown = Units("A#");
    EXPECT_EQ(font->GetCharacterCountForWidth(unknown.data(), 2, 0, 0, 100.0f), -1);
}

namespace
{
SystemFontAnswer ScriptedFonts(const std::string& family, bool bold, bool)
{
    if (family == "Arial" && bold)
        return SystemFontAnswer{"DejaVu Sans", 1, kTestBoldFontPath};
    if (family == "Substitute")
        return SystemFontAnswer{"Nowhere Sans", 0, kTestFontPath};
    return SystemFontAnswer{};
}
} // namespace

TEST_F(FontTest, BoldSuffixIsTriedAsAStyleAndAnswersAreCached)
{
    SetFindSystemFontFileFunction(&ScriptedFonts);
    FontFaceCache cache;
    const std::vector<std::string> names{"Arial Bold"};
    FT_Face face = FindFaceForCharacter(cache, names, {}, 0, 'A');
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(FaceStyleBits(face), 1);
    const OSFontEntry* alias = FindOSFontEntry(FontRef{"Arial", 1});
    ASSERT_NE(alias, nullptr) << "the substituted family is registered under the asked name";
    EXPECT_EQ(alias->path, kTestBoldFontPath);
    const OSFontEntry* missing = FindOSFontEntry(FontRef{"Arial Bold", 0});
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->path.empty());

    const int queries = GetSystemFontQueryCount();
    FontFaceCache other;
    EXPECT_NE(FindFaceForCharacter(other, names, {}, 0, 'A'), nullptr);
    EXPECT_EQ(GetSystemFontQueryCount(), queries) << "the platform is asked once per name and style";
}

TEST_F(FontTest, SubstituteWithoutRegisteredFamilyIsMissingForBoth)
{
    SetFindSystemFontFileFunction(&ScriptedFonts);
    FontFaceCache cache;
    EXPECT_EQ(GetFaceForFontRef(cache, FontRef{"Substitute", 0}, {}), nullptr);
    for (const FontRef& ref : {FontRef{"Substitute", 0}, FontRef{"Nowhere Sans", 0}})
    {
        const OSFontEntry* entry = FindOSFontEntry(ref);
        ASSERT_NE(entry, nullptr) << ref.family;
        EXPECT_TRUE(entry->path.empty()) << ref.family;
    }
    const OSFontEntry* scanned = FindOSFontEntry(FontRef{"DejaVu Sans", 0});
    ASSERT_NE(scanned, nullptr) << "the returned file was scanned";
    EXPECT_EQ(scanned->path, kTestFontPath);
}

TEST_F(FontTest, FallbackNamesStartWithTheClassicFamiliesAndEndWithLastResort)
{
    const std::vector<std::string>& names = GetOSFallbackFontNames();
    ASSERT_GE(names.size(), 8u);
    const std::vector<std::string> first{"Arial", "Arial Unicode MS", "Microsoft Sans Serif", "Microsoft YaHei", "Gulim", "Malgun Gothic", "MS Gothic"};
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 7), first);
    EXPECT_EQ(names.back(), "LastResort");
}
