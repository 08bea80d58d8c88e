// The GUI's text through the text module: installed by the module's start-up, measuring with a
// real font, and drawing a label's glyphs through the text clip material.
#include <cstdio>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/IMGUI/GUIText.h"
#include "Runtime/IMGUI/GUITextRendering.h"
#include "Runtime/IMGUI/Tests/IMGUITestSupport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/FontEngine.h"
#include "Runtime/Textures/Texture2D.h"
#include "TestSupport/GfxDevice/MesaDevice.h"

// Both are declared here by hand, so their signatures must stay in step with the definitions or
// the tests no longer link.
void InitializeTextRenderingModuleForTests();
void CleanupTextRenderingModuleForTests();

namespace
{
const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; // fonts-dejavu-core

// Runs the IMGUI fixture with a real font engine and the text module's functions, so sizes come
// from glyphs of an actual font file.
class GUITextModuleTest : public IMGUITest
{
protected:
    void SetUp() override
    {
        IMGUITest::SetUp();
        InitializeFontEngine();
        InitializeTextRenderingModuleForTests();
        // Must come after IMGUITest::SetUp, which installs the fixed-advance table. This call
        // replaces it; in the other order every width would be the fixed one.
        SetGUITextFunctions(GetTextModuleGUITextFunctions());
    }
    void TearDown() override
    {
        // The base TearDown destroys the fonts listed in m_Created, so the font engine goes last,
        // once no test font is left.
        CleanupTextRenderingModuleForTests();
        IMGUITest::TearDown();
        CleanupFontEngine();
    }

    // Fills a dynamic Font by hand and returns its instance id, which is what GUIStyle::font
    // takes. A font file that cannot be opened is not reported here: the font is still returned,
    // with empty data.
    int32_t MakeFont(int fontSize)
    {
        auto* font = static_cast<Font*>(ClassRegistry::CreateObject(Font::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        // Listed before its texture is made, so TearDown destroys the font first and the texture
        // it points to afterwards.
        m_Created.push_back(font->GetInstanceID());
        font->SetName("Test Font");
        font->m_ConvertCase = Font::kDynamicConvertCase;
        font->m_FontSize = fontSize;
        if (FILE* f = std::fopen(kFontPath, "rb"))
        {
            char buffer[65536];
            // A short read is fine, as just the n bytes read are appended. The loop ends at the
            // first read of 0 bytes.
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
                font->m_FontData.insert(font->m_FontData.end(), buffer, buffer + n);
            std::fclose(f);
        }
        font->m_Texture = PPtr<Texture>(MakeTexture(4, 4)->GetInstanceID());
        // Activation comes after size, data and texture are filled in, since those fields are what
        // it has to work from.
        font->PostLoadActivate(3);
        return font->GetInstanceID();
    }

    static NativeGUIContent Text(const char16_t* text)
    {
        NativeGUIContent c;
        c.text = text;
        return c;
    }
};

// The same on Mesa: the GUI's shaders compiled by the real device, a frame read back.
class GUITextMesaTest : public GUITextModuleTest
{
protected:
    static constexpr int kWidth = 160, kHeight = 40;
    void SetUp() override
    {
        GUITextModuleTest::SetUp();
        // GTEST_SKIP returns from SetUp, but googletest still calls TearDown, so m_Mesa.Shutdown()
        // also runs when Create() never did.
        if (!MesaDevice::Available())
            GTEST_SKIP() << "no EGL display";
        ASSERT_TRUE(m_Mesa.Create());
        const float clear[4] = {0, 0, 0, 1};
        m_Mesa.BindTarget(kWidth, kHeight, clear);
        DisableDepthAndCulling(GetGfxDevice());
    }
    void TearDown() override
    {
        GUITextModuleTest::TearDown(); // frees textures and programs while the device is current
        m_Mesa.Shutdown();
    }
    // One repaint with the body as the only GUI, read back (rows bottom first).
    std::vector<uint8_t> Repaint(std::function<void(DisplayGUIContext&)> body)
    {
        // With the layout pass off, the body runs once, for the repaint alone. Otherwise it would
        // be called for a layout event first.
        AddListener("text", std::move(body)).useLayout = false;
        // 7 is the repaint type, the same value the dispatch tests find in their journals.
        GuiInputEvent repaint = MakeEvent(7);
        IMGUI::ProcessGUIEvent(repaint, false);
        return m_Mesa.ReadBack(kWidth, kHeight);
    }
    // Pixels with a bright red channel in the columns [x0, x1).
    static int LitPixels(const std::vector<uint8_t>& rgba, int x0, int x1)
    {
        int n = 0;
        // Counts over all rows, so the bottom-first order does not matter here. The red byte of
        // column 10 in row 2 is at (2 * 160 + 10) * 4 = 1320. The threshold of 64 leaves out faint
        // glyph edges.
        for (int y = 0; y < kHeight; ++y)
            for (int x = x0; x < x1; ++x)
                n += rgba[(size_t(y) * kWidth + x) * 4] > 64 ? 1 : 0;
        return n;
    }
    MesaDevice m_Mesa;
};

TEST_F(GUITextModuleTest, TheModuleInstallsTheTextModulesFunctionsUnlessATableIsInPlace)
{
    IMGUI::Cleanup();
    // Initialize keeps a table it finds, and the fixture has left one, so the slot must be emptied
    // for the start-up to fill it.
    SetGUITextFunctions(nullptr);
    IMGUI::Initialize();
    EXPECT_EQ(GetGUITextFunctions(), GetTextModuleGUITextFunctions());
    IMGUI::Cleanup();
    EXPECT_EQ(GetGUITextFunctions(), nullptr);

    InstallFixedAdvanceGUIText();
    const GUITextFunctions* fixed = GetGUITextFunctions();
    // The second half takes the other branch: the slot is filled before start-up, and the same
    // pointer must still be there afterwards.
    IMGUI::Initialize();
    EXPECT_EQ(GetGUITextFunctions(), fixed);
}

TEST_F(GUITextModuleTest, StylesMeasureTextWithTheFontsGlyphsAndLineHeight)
{
    GUIStyle style;
    style.font = MakeFont(16);
    DisplayGUIContext& c = IMGUI::GetDisplayGUIContext(0);
    const Vector2f narrow = style.CalcSize(c, Text(u"ii"));
    const Vector2f wide = style.CalcSize(c, Text(u"WW"));
    const Vector2f twoLines = style.CalcSize(c, Text(u"WW\nWW"));
    EXPECT_GT(narrow.x, 0.0f);
    EXPECT_GT(wide.x, 2.0f * narrow.x); // proportional glyphs, not a fixed advance
    EXPECT_NEAR(wide.y, style.GetLineHeight(), 1.0f);
    EXPECT_NEAR(twoLines.y, 2.0f * wide.y, 2.0f);
    EXPECT_FLOAT_EQ(twoLines.x, wide.x);

    // The horizontal pair adds 3 + 5 = 8 to the width and the vertical pair 2 + 4 = 6 to the
    // height.
    style.offsets[kStylePadding] = RectOffset{3, 5, 2, 4};
    const Vector2f padded = style.CalcSize(c, Text(u"WW"));
    EXPECT_FLOAT_EQ(padded.x, wide.x + 8.0f);
    EXPECT_FLOAT_EQ(padded.y, wide.y + 6.0f);

    // The cursor walks the glyphs: after "W" lies right of after "i".
    const GUIRectf area(0, 0, 200, 40);
    EXPECT_GT(style.GetCursorPixelPosition(c, area, Text(u"WW"), 1).x, style.GetCursorPixelPosition(c, area, Text(u"ii"), 1).x);
    // A point 10 pixels past the end of the text gives index 2, the length of "WW", so the cursor
    // lands behind the last character.
    EXPECT_EQ(style.GetCursorStringIndex(c, area, Text(u"WW"), Vector2f(wide.x + 10.0f, 5.0f)), 2);
}

TEST_F(GUITextModuleTest, TabsStopSixteenSpacesApart)
{
    GUIStyle style;
    style.font = MakeFont(16);
    DisplayGUIContext& c = IMGUI::GetDisplayGUIContext(0);
    // Subtracting the width of "ii" leaves the space alone, so the test needs no font metrics of
    // its own.
    const float space = style.CalcSize(c, Text(u"i i")).x - style.CalcSize(c, Text(u"ii")).x;
    ASSERT_GT(space, 1.0f);
    const float tabbed = style.CalcSize(c, Text(u"\ti")).x - style.CalcSize(c, Text(u"i")).x;
    // The tab starts at the left edge, so it spans a whole stop. With a space of 5 pixels that is
    // 80, and the tolerance of 16 allows one pixel of rounding for each space.
    EXPECT_NEAR(tabbed, 16.0f * space, 16.0f);
}

TEST_F(GUITextMesaTest, ALabelDrawsItsGlyphsWhereTheTextLies)
{
    GUIStyle style;
    style.font = MakeFont(16);
    style.states[kStyleNormal].textColor = ColorRGBAf(1, 1, 1, 1);
    // Measured before drawing, because the columns checked below are derived from this width and
    // the label's left edge at 10.
    const Vector2f size = style.CalcSize(IMGUI::GetDisplayGUIContext(0), Text(u"Zavel"));
    ASSERT_GT(size.x, 20.0f);
    const std::vector<uint8_t> frame =
        Repaint([&](DisplayGUIContext& c) { DoGUILabel(c, GUIRectf(10, 5, 140, 30), Text(u"Zavel"), style); });
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    // With a width of 42.5, columns 10 to 51 must hold the text, while 0 to 8 and everything from
    // 54 on stay dark. The columns between are not checked, so a soft glyph edge does not fail the
    // test.
    EXPECT_EQ(LitPixels(frame, 0, 9), 0);
    EXPECT_GT(LitPixels(frame, 10, 10 + int(size.x)), 40);
    EXPECT_EQ(LitPixels(frame, 12 + int(size.x), kWidth), 0);
    // Glyphs, not solid boxes (about half the text size lit): the font texture reaches the draw.
    EXPECT_LT(LitPixels(frame, 10, 10 + int(size.x)), int(size.x * size.y) * 2 / 5);
    EXPECT_FALSE(LogContains("Couldn't load default font"));
    EXPECT_FALSE(LogContains("has no program"));
}

// The whole layout is drawn: rich text in a second material's sub-mesh shows as well.
TEST_F(GUITextMesaTest, RichTextOfEverySubMeshIsDrawn)
{
    GUIStyle style;
    style.font = MakeFont(16);
    style.richText = true;
    style.states[kStyleNormal].textColor = ColorRGBAf(1, 1, 1, 1);
    const std::vector<uint8_t> frame = Repaint([&](DisplayGUIContext& c) {
        DoGUILabel(c, GUIRectf(10, 5, 140, 30), Text(u"Zav<material=1>el</material>"), style);
    });
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    // Measured without tags, so the width of "Zav" tells at which column the second sub-mesh
    // begins.
    const Vector2f head = style.CalcSize(IMGUI::GetDisplayGUIContext(0), Text(u"Zav"));
    const Vector2f all = style.CalcSize(IMGUI::GetDisplayGUIContext(0), Text(u"Zavel"));
    // Makes sure the "el" range below is at least seven columns wide, so its pixel count means
    // something.
    ASSERT_GT(all.x, head.x + 8.0f);
    EXPECT_GT(LitPixels(frame, 10, 10 + int(head.x)), 20);
    EXPECT_GT(LitPixels(frame, 11 + int(head.x), 10 + int(all.x)), 10); // "el", from the second sub-mesh
}

TEST_F(GUITextMesaTest, ATextureDrawnThroughTheClipMaterialShowsItsColour)
{
    Texture2D* texture = MakeTexture(4, 4);
    std::vector<uint8_t> green;
    for (int i = 0; i < 16; ++i)
        green.insert(green.end(), {0, 255, 0, 255});
    // The 16 counts pixels, not bytes: 4 * 4 pixels of four bytes each make the 64 bytes in green.
    texture->SetPixels32(0, green.data(), 16);
    texture->Apply(false, false);
    const std::vector<uint8_t> frame = Repaint([&](DisplayGUIContext&) {
        EXPECT_TRUE(DrawGUITextureById(GUIRectf(20, 10, 40, 20), texture->GetInstanceID(), 0, 0, 0, 0, 0xFFFFFFFFu));
    });
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    // Takes GUI coordinates, with y growing downwards, and flips them for the bottom-first rows.
    // For (40, 20) the row is 40 - 1 - 20 = 19 and the byte offset (19 * 160 + 40) * 4 = 12320.
    auto at = [&](int x, int y) {
        const uint8_t* p = &frame[(size_t(kHeight - 1 - y) * kWidth + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // The rectangle covers x 20 to 60 and y 10 to 30, so this is its centre, away from filtered
    // edges.
    EXPECT_EQ(at(40, 20), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(at(100, 20), (std::vector<int>{0, 0, 0})); // outside the rectangle: the clear colour
}
} // namespace
