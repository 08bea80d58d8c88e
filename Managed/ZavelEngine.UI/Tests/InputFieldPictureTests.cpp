// An input field with a selection and an open dropdown drawn on Mesa through the real device,
// compared with the reference pictures in Tests/Reference by a tolerant per-pixel measure. When a
// change of the picture is meant, run these tests with ZAVEL_UPDATE_REFERENCE=1 to write them anew.
#include <algorithm>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "Managed/ZavelEngine.UI/Controls/Dropdown.h"
#include "Managed/ZavelEngine.UI/Controls/InputField.h"
#include "Managed/ZavelEngine.UI/Tests/GraphicTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/UICanvas/CanvasManager.h"
#include "TestSupport/GfxDevice/MesaDevice.h"
#include "TestSupport/Rendering/ReferencePicture.h"

namespace
{
using ZavelEngine::Color;
using ZavelEngine::Vector2;
using namespace ZavelEngine::UI;
using Vantix::Ref;

// The canvas screen size, the main screen size, the drawing and the pixel counts all take this one
// side, so it must change in one place and the reference pictures with it.
constexpr int kSide = 96;
constexpr ReferencePicture kReference{kSide, kSide, 8, 0.01};


// Each test builds its controls from Panel and Label, draws them with Render into an RGBA byte
// array, and checks rough pixel counts before the comparison with the stored picture. The counts
// tell a missing highlight or text apart from a small drift of the picture.
class ControlsPictureTest : public GraphicFixture
{
protected:
    void SetUp() override
    {
        // A skip ends SetUp here, before the base fixture is set up, but gtest still calls
        // TearDown, which has to cope with that state.
        if (!MesaDevice::Available())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
        // The device comes before the base fixture and goes after it in TearDown, so objects made
        // in between have a device for their whole life.
        ASSERT_TRUE(m_Mesa.Create());
        GraphicFixture::SetUp();
        // The UI assembly's serializable classes (a text's font settings) are copied on clone
        // only when it is among the loaded script images, as in the program.
        LoadImagesAsTheProgramDoes();
        m_Canvas = MakeCanvas();
        ::UI::SetCanvasScreenSizeForTests(kSide, kSide);
        SetMainScreenSize(kSide, kSide);
        m_Material = UIDefaultMaterial();
        m_Font = MakeFont();
    }
    void TearDown() override
    {
        // Without a device the base SetUp never ran, so there is nothing to tear down.
        if (m_Mesa.Get() == nullptr)
            return;
        // The keyboard setting is static and would carry over into later tests. Resetting it here
        // also covers a test that stopped at a failed assertion.
        ZavelEngine::TouchScreenKeyboard::ForceSupportedForTests(-1);
        GraphicFixture::TearDown();
        m_Mesa.Shutdown();
    }
    // The installed Liberation Sans (tools/bootstrap) as a dynamic font drawn through a UI material.
    Ref<ZavelEngine::Font> MakeFont()
    {
        // The glyph texture starts as a bare object, and the font and its material both refer to
        // it. The font's fields are filled in before PostLoadActivate, as if they had been loaded
        // from data.
        auto* glyphs = static_cast<::Texture2D*>(MakeObject(::Texture2D::kClassID));
        auto* font = static_cast<::Font*>(MakeObject(::Font::kClassID));
        font->SetDefaultValues();
        font->m_ConvertCase = ::Font::kDynamicConvertCase;
        font->m_FontSize = 12;
        font->m_FontNames = {"Liberation Sans"};
        font->m_Texture = PPtr<::Texture>(glyphs->GetInstanceID());
        Ref<ZavelEngine::Material> fontMaterial = UIDefaultMaterial();
        fontMaterial->set_mainTexture(Wrapper<ZavelEngine::Texture>(glyphs));
        font->m_DefaultMaterial = PPtr<::Material>(fontMaterial->GetInstanceID());
        font->PostLoadActivate(3);
        return Wrapper<ZavelEngine::Font>(font);
    }
    Zavel::GameObject* Panel(Zavel::GameObject* parent, const char* name, float x, float y, float w, float h, Color c)
    {
        Zavel::GameObject* go = MakeElement(name, parent, w, h);
        RectOf(go)->set_anchoredPosition(Vector2(x, y));
        Ref<Image> image = AddGraphic<Image>(go);
        image->SetMaterial(m_Material.Get());
        image->SetColor(c);
        return go;
    }
    // The material is set explicitly, so a label draws with the shared test material and not with
    // the one stored in the font.
    Ref<Text> Label(Zavel::GameObject* parent, const char* name, float w, float h, const char* value)
    {
        Ref<Text> text = AddGraphic<Text>(MakeElement(name, parent, w, h));
        text->SetMaterial(m_Material.Get());
        text->SetFont(m_Font.Get());
        text->SetFontSize(12);
        text->SetColor(Color(0, 0, 0, 1));
        text->SetText(Vantix::Str(value));
        return text;
    }
    // The will-render callbacks run first, so that graphics changed since the last draw can
    // rebuild their meshes before the canvases are updated and drawn.
    std::vector<uint8_t> Render()
    {
        ZavelEngine::Canvas::SendWillRenderCanvases();
        UpdateCanvases();
        return DrawOverlayCanvases(kSide, kSide);
    }
    // Counts pixels whose red, green and blue each differ by less than 12 from the wanted value;
    // alpha is ignored. For 51, 102, 255 a pixel of 60, 95, 250 counts, while 64, 102, 255 does
    // not.
    int CountNear(const std::vector<uint8_t>& p, int r, int g, int b)
    {
        int n = 0;
        for (size_t i = 0; i < p.size(); i += 4)
            n += std::abs(p[i] - r) < 12 && std::abs(p[i + 1] - g) < 12 && std::abs(p[i + 2] - b) < 12;
        return n;
    }
    // Glyph pixels: dark on the light panels.
    int CountDark(const std::vector<uint8_t>& p)
    {
        int n = 0;
        // All three channels must be below 90, but not all below 30: 60, 60, 60 counts and 10, 10,
        // 10 does not. The black text is thus counted by its blended edges, not by its solid
        // cores.
        for (size_t i = 0; i < p.size(); i += 4)
            n += p[i] < 90 && p[i + 1] < 90 && p[i + 2] < 90 && !(p[i] < 30 && p[i + 1] < 30 && p[i + 2] < 30);
        return n;
    }
    // Glyph pixels inside a screen rectangle (the capture's rows run bottom-up, as the screen's y).
    int CountDarkIn(const std::vector<uint8_t>& p, Ref<ZavelEngine::RectTransform> rect)
    {
        Vantix::ArrayRef<ZavelEngine::Vector3> corners = System::Array<ZavelEngine::Vector3>::New(4);
        rect->GetWorldCorners(corners);
        // Corner 0 is the bottom left and corner 2 the top right. World units are taken as pixels,
        // and the box is clipped to the picture, so a rectangle wholly outside gives 0 and not a
        // read past the array.
        const int x0 = std::max(0, int(corners->Data()[0].x)), y0 = std::max(0, int(corners->Data()[0].y));
        const int x1 = std::min(kSide, int(corners->Data()[2].x)), y1 = std::min(kSide, int(corners->Data()[2].y));
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
            {
                const uint8_t* px = &p[(size_t(y) * kSide + size_t(x)) * 4];
                // Unlike CountDark this keeps near-black pixels, so the rectangle has to lie on a
                // light panel for the count to mean text.
                n += px[0] < 90 && px[1] < 90 && px[2] < 90;
            }
        return n;
    }
    MesaDevice m_Mesa;
    Zavel::GameObject* m_Canvas = nullptr;
    Vantix::Root<ZavelEngine::Material> m_Material;
    Vantix::Root<ZavelEngine::Font> m_Font;
};

TEST_F(ControlsPictureTest, InputFieldWithASelection)
{
    ZavelEngine::TouchScreenKeyboard::ForceSupportedForTests(0);
    Zavel::GameObject* fieldGo = Panel(m_Canvas, "field", 0, 0, 88, 24, Color(1, 1, 1, 1));
    Ref<Text> text = Label(fieldGo, "text", 80, 18, "");
    Ref<InputField> field = Add<InputField>(fieldGo);
    field->SetTextGraphic(text);
    field->SetHideMobileInput(true); // the phone player's own caret is drawn only when asked
    field->SetSelectionColor(Color(0.2f, 0.4f, 1.0f, 1.0f));
    field->SetTextValue(Vantix::Str("Taxi rank"));
    Ref<EventSystem> system = Add<EventSystem>(MakeRect("events"));
    // Editing starts from the selection in the event system, and a frame is run before it is
    // checked. The selection range is set only after that.
    system->SetSelectedGameObject(Go(fieldGo));
    Frame(0.1f);
    ASSERT_TRUE(field->IsEditing());
    // Positions lie between characters: 5 to 9 in "Taxi rank" covers "rank".
    field->SetSelectionAnchor(5);
    field->SetSelectionFocus(9);
    field->ForceLabelUpdate();
    // The caret object draws with the engine's built-in UI material, which this test process does
    // not load: it gets the test's copy of the same shader.
    field->RebuildCaretMesh();
    ASSERT_TRUE(field->GetCaretRenderer().Get() != nullptr);
    field->GetCaretRenderer()->SetMaterialAndTexture(m_Material.Get(), Graphic::WhiteTexture());
    const std::vector<uint8_t> picture = Render();
    ASSERT_FALSE(picture.empty());
    // The highlight and the glyphs both show.
    EXPECT_GT(CountNear(picture, 51, 102, 255), 40) << "the selection highlight";
    EXPECT_GT(CountDark(picture), 10) << "the text";
    ExpectLikeReference(picture, std::string(ZAVEL_UI_REFERENCE_DIR) + "/InputFieldSelection.png", kReference);
}

TEST_F(ControlsPictureTest, OpenDropdown)
{
    Zavel::GameObject* dropdownGo = Panel(m_Canvas, "dropdown", 0, 30, 80, 20, Color(0.8f, 0.8f, 0.8f, 1));
    Ref<Text> caption = Label(dropdownGo, "caption", 76, 18, "");
    Zavel::GameObject* templ = Panel(dropdownGo, "template", 0, 0, 0, 60, Color(1, 1, 1, 1));
    Ref<ZavelEngine::RectTransform> t = RectOf(templ);
    // Anchored to the caption's bottom edge with its pivot at the top, the list hangs below the
    // caption. With stretched anchors the width of 0 is a difference from the parent, so the list
    // is 80 wide.
    t->set_anchorMin(Vector2(0, 0));
    t->set_anchorMax(Vector2(1, 0));
    t->set_pivot(Vector2(0.5f, 1));
    t->set_anchoredPosition(Vector2(0, 0));
    Zavel::GameObject* content = MakeRect("content", templ);
    Ref<ZavelEngine::RectTransform> c = RectOf(content);
    c->set_anchorMin(Vector2(0, 1));
    c->set_anchorMax(Vector2(1, 1));
    c->set_pivot(Vector2(0.5f, 1));
    c->set_sizeDelta(Vector2(0, 20));
    // The item also stretches across its parent; its 18 units are centred in the 20 of the
    // content, leaving 1 above and below.
    Zavel::GameObject* item = Panel(content, "item", 0, 0, 0, 18, Color(1, 0.9f, 0.6f, 1));
    RectOf(item)->set_anchorMin(Vector2(0, 0.5f));
    RectOf(item)->set_anchorMax(Vector2(1, 0.5f));
    Add<Toggle>(item);
    Ref<Text> entryLabel = Label(item, "label", 76, 18, "");
    Ref<Dropdown> dropdown = Add<Dropdown>(dropdownGo);
    dropdown->SetCaptionLabel(caption);
    dropdown->SetEntryLabel(entryLabel);
    dropdown->SetListTemplate(t);
    // The template is hidden once it is fully wired, so only the opened list shows in the picture.
    Go(templ)->SetActive(false);
    ListRef<Vantix::StringRef> names = Vantix::New<System::Collections::Generic::List<Vantix::StringRef>>();
    for (const char* n : {"Sedan", "Van", "Limo"})
        names->Add(Vantix::Str(n));
    dropdown->AppendChoices(names);
    dropdown->OpenList();
    dropdown->SetListAlpha(1.0f); // the end of the fade-in
    ASSERT_TRUE(dropdown->IsOpen());
    ASSERT_EQ(dropdown->GetEntries()->Count(), 3);
    for (int32_t i = 0; i < 3; ++i)
    {
        Ref<Text> label = dropdown->GetEntries()->At(i)->GetLabel();
        ASSERT_TRUE(label.Get() != nullptr) << i;
        EXPECT_TRUE(label->GetFont().Get() != nullptr) << "entry " << i << " keeps the template label's font";
        EXPECT_EQ(label->GetText()->ToUTF8(), names->At(i)->ToUTF8());
    }
    const std::vector<uint8_t> picture = Render();
    ASSERT_FALSE(picture.empty());
    EXPECT_GT(CountNear(picture, 255, 230, 153), 200) << "three entries below the caption";
    EXPECT_GT(CountDark(picture), 10) << "the caption's text";
    // Each entry is counted in its own rectangle, because a count over the whole picture could
    // pass on the caption or on another entry's text.
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_GT(CountDarkIn(picture, dropdown->GetEntries()->At(i)->entryRect), 10) << "the text of entry " << i;
    ExpectLikeReference(picture, std::string(ZAVEL_UI_REFERENCE_DIR) + "/DropdownOpen.png", kReference);
}
} // namespace
