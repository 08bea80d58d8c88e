// Drawn UI on Mesa through the real device: sliced, tiled and filled images, a nested stencil mask
// and a rect clip on one overlay canvas, compared with the reference picture in Tests/Reference by
// a tolerant per-pixel measure, and drawn alike with 0, 1 and 4 job workers. When a change of the
// picture is meant, run this test with ZAVEL_UPDATE_REFERENCE=1 to write the reference anew.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "Managed/ZavelEngine.UI/Graphics/RawImage.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Managed/ZavelEngine.UI/Tests/GraphicTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/UICanvas/CanvasManager.h"
#include "TestSupport/GfxDevice/MesaDevice.h"
#include "TestSupport/Rendering/ReferencePicture.h"

namespace
{
using ZavelEngine::Color;
using ZavelEngine::Rect;
using ZavelEngine::Vector2;
using ZavelEngine::Vector4;
using namespace ZavelEngine::UI;
using Vantix::Ref;

constexpr int kSide = 64;
constexpr ReferencePicture kReference{kSide, kSide, 8, 0.01};


class UIPictureTest : public GraphicFixture
{
protected:
    void SetUp() override
    {
        if (!MesaDevice::Available())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
        ASSERT_TRUE(m_Mesa.Create());
        GraphicFixture::SetUp();
        m_Canvas = MakeCanvas();
        ::UI::SetCanvasScreenSizeForTests(kSide, kSide);
        SetMainScreenSize(kSide, kSide);
        m_Material = UIDefaultMaterial();
    }
    void TearDown() override
    {
        if (m_Mesa.Get() == nullptr)
            return;
        GraphicFixture::TearDown();
        m_Mesa.Shutdown();
    }
    // An RGBA texture: `border` pixels wide frame in one colour, the rest in another.
    Ref<ZavelEngine::Texture2D> Framed(int side, int border, Color frame, Color inside)
    {
        Ref<ZavelEngine::Texture2D> t = MakeTexture(side, side, inside);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (x < border || y < border || x >= side - border || y >= side - border)
                    t->SetPixel(x, y, frame);
        t->Apply(false);
        return t;
    }
    Ref<Image> Place(Zavel::GameObject* parent, float x, float y, float w, float h, const char* name)
    {
        Zavel::GameObject* go = MakeElement(name, parent, w, h);
        RectOf(go)->set_anchoredPosition(Vector2(x, y));
        Ref<Image> image = AddGraphic<Image>(go);
        image->SetMaterial(m_Material.Get());
        return image;
    }
    // The installed Liberation Sans (tools/bootstrap) as a dynamic font, drawn through a UI
    // material that samples its glyph texture.
    ::Font* LiberationSans()
    {
        auto* glyphs = static_cast<::Texture2D*>(MakeObject(::Texture2D::kClassID));
        auto* font = static_cast<::Font*>(MakeObject(::Font::kClassID));
        font->SetDefaultValues();
        font->m_ConvertCase = ::Font::kDynamicConvertCase;
        font->m_FontSize = 16;
        font->m_FontNames = {"Liberation Sans"};
        font->m_Texture = PPtr<::Texture>(glyphs->GetInstanceID());
        Ref<ZavelEngine::Material> fontMaterial = UIDefaultMaterial();
        fontMaterial->set_mainTexture(Wrapper<ZavelEngine::Texture>(glyphs));
        font->m_DefaultMaterial = PPtr<::Material>(fontMaterial->GetInstanceID());
        font->PostLoadActivate(3);
        return font;
    }
    Zavel::GameObject* GoOf(Ref<Image> image) { return static_cast<Zavel::GameObject*>(image->get_gameObject()->GetCachedPtr()); }
    // The canvas update and the overlay pass into a fresh colour, depth and stencil target.
    std::vector<uint8_t> Render()
    {
        UpdateCanvases();
        return DrawOverlayCanvases(kSide, kSide);
    }
    MesaDevice m_Mesa;
    Zavel::GameObject* m_Canvas = nullptr;
    Vantix::Root<ZavelEngine::Material> m_Material;
};

TEST_F(UIPictureTest, ImagesMasksAndClipsLookLikeTheReferenceWithAnyWorkerCount)
{
    // Screen pixels: the canvas centre (0, 0) is pixel (32, 32).
    Ref<ZavelEngine::Texture2D> framed = Framed(16, 4, Color(1, 0, 0, 1), Color(0, 1, 0, 1));
    Ref<ZavelEngine::Sprite> bordered = MakeSprite(framed, Rect(0, 0, 16, 16), 100.0f, Vector4(4, 4, 4, 4));
    Ref<Image> sliced = Place(m_Canvas, -16, 20, 28, 20, "sliced");
    sliced->SetSprite(bordered);
    sliced->SetImageType(ImageDrawMode::Sliced);
    Ref<Image> tiled = Place(m_Canvas, 16, 20, 28, 20, "tiled");
    tiled->SetSprite(bordered);
    tiled->SetImageType(ImageDrawMode::Tiled);
    // Radial fills at three amounts, in blue.
    Ref<ZavelEngine::Sprite> plain = MakeSprite(MakeTexture(16, 16, Color(0.2f, 0.4f, 1, 1)), Rect(0, 0, 16, 16));
    const float amounts[] = {0.25f, 0.5f, 0.8f};
    for (int i = 0; i < 3; ++i)
    {
        Ref<Image> fill = Place(m_Canvas, -20.0f + 20.0f * i, 0, 16, 16, "filled");
        fill->SetSprite(plain);
        fill->SetImageType(ImageDrawMode::Filled);
        fill->SetFillAmount(amounts[i]);
    }
    // A nested mask: a white square masking a smaller square that masks a wide yellow bar, which
    // shows only inside the inner square.
    Ref<Image> outer = Place(m_Canvas, -16, -20, 24, 20, "outer mask");
    Add<Mask>(GoOf(outer));
    Ref<Image> inner = Place(GoOf(outer), 0, 0, 12, 12, "inner mask");
    inner->SetColor(Color(0.5f, 0.5f, 0.5f, 1));
    Add<Mask>(GoOf(inner));
    Ref<Image> bar = Place(GoOf(inner), 0, 0, 40, 4, "bar");
    bar->SetColor(Color(1, 1, 0, 1));
    // A rect clip: a magenta bar cut to its panel.
    Ref<Image> panel = Place(m_Canvas, 16, -20, 20, 16, "clip panel");
    panel->SetColor(Color(0.2f, 0.2f, 0.2f, 1));
    Add<RectMask>(GoOf(panel));
    Ref<Image> clipped = Place(GoOf(panel), 0, 0, 40, 6, "clipped");
    clipped->SetColor(Color(1, 0, 1, 1));

    JobScheduler::Destroy();
    JobScheduler::Create(0);
    const std::vector<uint8_t> picture = Render();
    ASSERT_FALSE(picture.empty());
    // Spot checks that need no reference: the inner mask keeps the yellow bar off its outside,
    // the rect mask cuts the magenta bar at the panel's edge.
    auto at = [&](int x, int y) { return std::array<int, 3>{picture[(size_t(y) * kSide + x) * 4], picture[(size_t(y) * kSide + x) * 4 + 1], picture[(size_t(y) * kSide + x) * 4 + 2]}; };
    EXPECT_EQ((std::array<int, 3>{255, 255, 0}), at(16, 12)) << "the bar inside both masks";
    EXPECT_EQ((std::array<int, 3>{255, 255, 255}), at(9, 12)) << "the bar outside the inner mask: the outer mask's white";
    EXPECT_EQ((std::array<int, 3>{255, 0, 255}), at(48, 12));
    EXPECT_NE((std::array<int, 3>{255, 0, 255}), at(60, 12)) << "past the panel's right edge";
    for (int workers : {1, 4})
    {
        JobScheduler::Destroy();
        JobScheduler::Create(workers);
        EXPECT_LE(ShareOfDifferentPixels(Render(), picture, kReference.channelTolerance), 0.0) << workers << " workers";
    }
    JobScheduler::Destroy();
    JobScheduler::Create();
    // The measure sees a real change: the nested mask's bar painted over.
    std::vector<uint8_t> changed = picture;
    for (int y = 4; y < 16; ++y)
        for (int x = 4; x < 28; ++x)
            changed[(size_t(y) * kSide + x) * 4 + 2] ^= 0xFF;
    EXPECT_GT(ShareOfDifferentPixels(changed, picture, kReference.channelTolerance), kReference.mostDifferentShare);
    ExpectLikeReference(picture, std::string(ZAVEL_UI_REFERENCE_DIR) + "/ImagesMasksClip.png", kReference);
}

TEST_F(UIPictureTest, RichTextWithBestFitLooksLikeTheReference)
{
    ::Font* font = LiberationSans();
    ASSERT_TRUE(font->HasCharacter('H')) << "Liberation Sans is installed by tools/bootstrap";

    Zavel::GameObject* go = MakeElement("text", m_Canvas, 60, 24);
    Ref<Text> text = AddGraphic<Text>(go);
    text->SetMaterial(m_Material.Get());
    text->SetFont(Wrapper<ZavelEngine::Font>(font));
    text->SetAlignment(4); // middle centre
    text->SetBestFit(true);
    text->SetBestFitMinSize(6);
    text->SetBestFitMaxSize(40);
    // Bold white, then red.
    text->SetText(Vantix::Str("<b>Hi</b> <color=#ff0000>you</color>"));
    const std::vector<uint8_t> picture = Render();
    ASSERT_FALSE(picture.empty());
    int red = 0, white = 0;
    for (size_t i = 0; i < picture.size(); i += 4)
    {
        red += picture[i] > 200 && picture[i + 1] < 60 && picture[i + 2] < 60;
        white += picture[i] > 200 && picture[i + 1] > 200 && picture[i + 2] > 200;
    }
    EXPECT_GT(red, 10);
    EXPECT_GT(white, 10);
    // A tag left open is not markup: the text shows as written, smaller to fit.
    text->SetText(Vantix::Str("<b>Hi</b> <color=#ff0000>you"));
    const std::vector<uint8_t> open = Render();
    EXPECT_GT(ShareOfDifferentPixels(open, picture, kReference.channelTolerance), 0.0);
    EXPECT_GT(std::count_if(open.begin(), open.end(), [](uint8_t v) { return v > 100; }), 10);
    ExpectLikeReference(picture, std::string(ZAVEL_UI_REFERENCE_DIR) + "/RichText.png", kReference);
}

// Textures a scene's files bring are PNG files the content builder decoded, stored and the player
// read back and uploaded: such a texture, copied through the engine's own write and read passes
// as a loaded one is, draws its pixels on a canvas, through a raw image and through a sprite.
TEST_F(UIPictureTest, ATextureReadBackFromItsStoredFormDrawsItsPixels)
{
    std::vector<uint8_t> red(size_t(8) * 8 * 4);
    for (size_t i = 0; i < red.size(); i += 4)
    {
        red[i] = 255;
        red[i + 3] = 255;
    }
    const std::string file = std::string(::testing::TempDir()) + "/zavel-ui-red.png";
    ASSERT_TRUE(WritePicturePng(file, red, 8, 8));
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    auto* decoded = static_cast<::Texture2D*>(MakeObject(::Texture2D::kClassID));
    decoded->SetDefaultValues();
    ASSERT_TRUE(decoded->LoadImage(png.data(), png.size()));
    // The stored form read into a fresh texture, activated as loading does.
    Ref<ZavelEngine::Texture2D> loaded = ZavelEngine::Object::Instantiate(Wrapper<ZavelEngine::Texture2D>(decoded));
    ASSERT_TRUE(IsAlive(loaded));

    Ref<RawImage> raw = AddGraphic<RawImage>(MakeElement("raw", m_Canvas, 20, 20));
    raw->SetMaterial(m_Material.Get());
    raw->SetTexture(loaded);
    const std::vector<uint8_t> picture = Render();
    ASSERT_FALSE(picture.empty());
    const size_t centre = (size_t(kSide / 2) * kSide + kSide / 2) * 4;
    EXPECT_EQ((std::array<int, 3>{picture[centre], picture[centre + 1], picture[centre + 2]}), (std::array<int, 3>{255, 0, 0}));
}
// A picture that is not square, read back like a loaded one, draws its own halves in place and
// leaves the square picture drawn beside it alone.
TEST_F(UIPictureTest, TexturesThatAreNotSquareDrawTheirPixelsAndSpoilNoOther)
{
    struct Case
    {
        int width, height;
    };
    for (const Case c : {Case{16, 4}, Case{4, 16}, Case{24, 8}})
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Left half red, right half blue.
        std::vector<uint8_t> halves(size_t(c.width) * c.height * 4);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                uint8_t* p = &halves[(size_t(y) * c.width + x) * 4];
                p[x < c.width / 2 ? 0 : 2] = 255;
                p[3] = 255;
            }
        const std::string file = std::string(::testing::TempDir()) + "/zavel-ui-halves.png";
        ASSERT_TRUE(WritePicturePng(file, halves, c.width, c.height));
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(file);
        auto* decoded = static_cast<::Texture2D*>(MakeObject(::Texture2D::kClassID));
        decoded->SetDefaultValues();
        ASSERT_TRUE(decoded->LoadImage(png.data(), png.size()));
        Ref<ZavelEngine::Texture2D> loaded = ZavelEngine::Object::Instantiate(Wrapper<ZavelEngine::Texture2D>(decoded));
        ASSERT_TRUE(IsAlive(loaded));

        Zavel::GameObject* halvesGo = MakeElement("halves", m_Canvas, 32, 16);
        RectOf(halvesGo)->set_anchoredPosition(Vector2(0, 12));
        Ref<RawImage> raw = AddGraphic<RawImage>(halvesGo);
        raw->SetMaterial(m_Material.Get());
        raw->SetTexture(loaded);
        Ref<Image> green = Place(m_Canvas, 0, -16, 16, 16, "green");
        green->SetSprite(MakeSprite(MakeTexture(8, 8, Color(0, 1, 0, 1)), Rect(0, 0, 8, 8)));

        const std::vector<uint8_t> picture = Render();
        ASSERT_FALSE(picture.empty());
        // Rows bottom first; the canvas centre is pixel (32, 32).
        auto at = [&](int x, int y) {
            const size_t i = (size_t(y) * kSide + x) * 4;
            return std::array<int, 3>{picture[i], picture[i + 1], picture[i + 2]};
        };
        EXPECT_EQ(at(24, 44), (std::array<int, 3>{255, 0, 0}));
        EXPECT_EQ(at(40, 44), (std::array<int, 3>{0, 0, 255}));
        EXPECT_EQ(at(32, 16), (std::array<int, 3>{0, 255, 0}));
        // The next case draws on a canvas without these.
        green->get_gameObject()->SetActive(false);
        raw->get_gameObject()->SetActive(false);
    }
}
// The text kit's UI text draws its glyphs, fitted to its rectangle, and tints each glyph's corners
// with its four-corner gradient.
TEST_F(UIPictureTest, AKitTextDrawsItsGlyphsAndTheirGradient)
{
    ::Font* font = LiberationSans();
    ASSERT_TRUE(font->HasCharacter('8')) << "Liberation Sans is installed by tools/bootstrap";
    Ref<TextKit::KitUiText> text = AddGraphic<TextKit::KitUiText>(MakeElement("kit text", m_Canvas, 60, 30));
    text->SetMaterial(m_Material.Get());
    text->SetFont(Wrapper<ZavelEngine::Font>(font));
    text->SetText(Vantix::Str("888"));
    auto count = [](const std::vector<uint8_t>& px, auto pred) {
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            n += pred(px[i], px[i + 1], px[i + 2]);
        return n;
    };
    const std::vector<uint8_t> plain = Render();
    ASSERT_FALSE(plain.empty());
    EXPECT_GT(count(plain, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; }), 40);

    const Color red(1, 0, 0, 1), blue(0, 0, 1, 1);
    text->set_colorGradient(TextKit::KitColorGradient(red, red, blue, blue));
    const std::vector<uint8_t> tinted = Render();
    EXPECT_EQ(count(tinted, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; }), 0);
    EXPECT_GT(count(tinted, [](int r, int g, int b) { return r > 120 && g < 60 && b < 100; }), 10) << "red tops";
    EXPECT_GT(count(tinted, [](int r, int g, int b) { return b > 120 && g < 60 && r < 100; }), 10) << "blue bottoms";
}
} // namespace
