// The immediate-mode GUI drawn on Mesa in the built-in default skin, compared with the reference
// pictures in Tests/Reference by a tolerant per-pixel measure: a window with every control, a
// scroll view, and a text area with a selection. When a change of a picture is meant, run these
// tests with ZAVEL_UPDATE_REFERENCE=1 to write the references anew.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "Managed/ZavelEngine/IMGUI/GUI.h"
#include "Managed/ZavelEngine/IMGUI/GUILayoutUtility.h"
#include "Managed/ZavelEngine/IMGUI/TouchScreenKeyboard.h"
#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/UIKit/Keyboard.h"
#include "Runtime/IMGUI/KeyboardOverlay.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Runtime/EngineServices/Input/WindowInput.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/IMGUI/IMGUIModule.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/FontEngine.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture2D.h"
#include "TestSupport/GfxDevice/MesaDevice.h"
#include "TestSupport/Rendering/ReferencePicture.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

void InitializeIMGUIModuleForTests();
void CleanupIMGUIModuleForTests();
void InitializeTextRenderingModuleForTests();
void CleanupTextRenderingModuleForTests();

namespace Depot
{
// A script whose "OnGUI" runs the picture's body.
struct Showroom : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Showroom);
    void OnGUI();
};
std::function<void()>& ShowroomBody()
{
    static std::function<void()> s_Body;
    return s_Body;
}
void Showroom::OnGUI()
{
    if (ShowroomBody())
        ShowroomBody()();
}
} // namespace Depot

VANTIX_DEFINE(Depot::Showroom, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Depot", "Showroom", kTypePublic) {}

namespace
{
constexpr int kWidth = 320, kHeight = 240;
constexpr ReferencePicture kReference{kWidth, kHeight, 12, 0.01};
const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; // fonts-dejavu-core

class IMGUIPictureTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        if (!MesaDevice::Available())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
        ASSERT_TRUE(m_Mesa.Create());
        CoreApiFixture::SetUp();
        ZE::TouchScreenKeyboard::ForceSupportedForTests(0); // the desktop text fields
        // Whatever earlier GUIs made without this device (a skin without textures, materials) goes.
        ZE::GUIUtility::ResetForTests();
        ZE::GUI::ResetForTests();
        ResetGUIDrawingResources();
        BuiltinTextures::CreateBuiltinTextures(); // the white texture selections and cursors are drawn with
        InitializeFontEngine();
        InitializeTextRenderingModuleForTests();
        RegisterManagedClass<Depot::Showroom>();
        InitializeIMGUIModuleForTests();
        GetGUIEventManager().Clear();
        Add<Depot::Showroom>(MakeGameObject("showroom"));
        m_Font = MakeFont(12);
    }
    void TearDown() override
    {
        if (m_Mesa.Get() == nullptr)
            return;
        Depot::ShowroomBody() = nullptr;
        GetGUIEventManager().Clear();
        CleanupIMGUIModuleForTests();
        ZE::Event::set_current(nullptr);
        ZE::GUILayoutUtility::ResetForTests();
        ZE::GUIUtility::ResetForTests();
        ZE::GUI::ResetForTests();
        ZE::TextEditor::ResetKeyActionsForTests();
        ResetWindowInputForTests();
        ZE::TouchScreenKeyboard::ForceSupportedForTests(-1);
        CleanupTextRenderingModuleForTests();
        ResetGUIDrawingResources();
        CoreApiFixture::TearDown();
        BuiltinTextures::ReleaseBuiltinTextures();
        CleanupFontEngine();
        m_Mesa.Shutdown();
    }

    Font* MakeFont(int fontSize)
    {
        auto* font = static_cast<Font*>(ClassRegistry::CreateObject(Font::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Created.push_back(font->GetInstanceID());
        font->SetName("Picture Font");
        font->m_ConvertCase = Font::kDynamicConvertCase;
        font->m_FontSize = fontSize;
        if (FILE* f = std::fopen(kFontPath, "rb"))
        {
            char buffer[65536];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
                font->m_FontData.insert(font->m_FontData.end(), buffer, buffer + n);
            std::fclose(f);
        }
        auto* texture = static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Created.push_back(texture->GetInstanceID());
        texture->InitTexture(4, 4, 4, 0);
        font->m_Texture = PPtr<Texture>(texture->GetInstanceID());
        font->PostLoadActivate(3);
        return font;
    }

    // The body as the script's GUI, in the default skin with the picture font and a cursor that
    // does not blink; a layout and a repaint pass into a fresh target, read back.
    std::vector<uint8_t> Draw(std::function<void()> body)
    {
        Depot::ShowroomBody() = [this, body] {
            Ref<ZE::GUISkin> skin = ZE::GUI::get_skin();
            if (skin->get_font().Get() == nullptr)
            {
                skin->set_font(Ref<System::Object>(reinterpret_cast<System::Object*>(Scripting::GetOrCreateScriptingObject(m_Font))));
                skin->get_settings()->m_CursorFlashSpeed = 0;
                skin->MakeCurrent();
            }
            body();
        };
        const float clear[4] = {0.2f, 0.3f, 0.35f, 1};
        m_Mesa.BindTarget(kWidth, kHeight, clear);
        DisableDepthAndCulling(GetGfxDevice());
        IMGUI::RepaintGUIForDisplay(0);
        return m_Mesa.ReadBack(kWidth, kHeight);
    }
    static void Send(int type, int keyCode, char16_t character, int modifiers = 0)
    {
        GuiInputEvent e(0);
        e.type = type;
        e.keyCode = uint16_t(keyCode);
        e.character = character;
        e.modifiers = modifiers;
        GetGUIEventManager().QueueEvent(e);
        IMGUI::ProcessGUIInputEvents();
        GetGUIEventManager().Clear();
    }
    // The share of pixels that differ from the clear colour inside a rectangle (top-left origin).
    static double Covered(const std::vector<uint8_t>& rgba, int x0, int y0, int x1, int y1)
    {
        int n = 0, all = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++all)
            {
                const uint8_t* p = &rgba[(size_t(kHeight - 1 - y) * kWidth + x) * 4];
                n += std::abs(p[0] - 51) + std::abs(p[1] - 76) + std::abs(p[2] - 89) > 24 ? 1 : 0;
            }
        return all > 0 ? double(n) / all : 0;
    }

    MesaDevice m_Mesa;
    Font* m_Font = nullptr;
};

TEST_F(IMGUIPictureTest, AWindowWithEveryControlInTheDefaultSkin)
{
    auto tabs = System::Array<Ref<ZE::GUIContent>>::New(3);
    const char* names[] = {"Day", "Night", "Rush"};
    for (int i = 0; i < 3; ++i)
        (*tabs)[i] = ZE::GUIContent::Create(Str(names[i]));
    const std::vector<uint8_t> picture = Draw([&] {
        auto contents = System::Delegate<void(int32_t)>::From([&](int32_t) {
            ZE::GUI::Label(ZE::Rect(10, 24, 120, 18), Str("Fleet status"));
            ZE::GUI::Button(ZE::Rect(10, 44, 90, 22), Str("Dispatch"));
            ZE::GUI::RepeatButton(ZE::Rect(110, 44, 90, 22), Str("Honk"));
            ZE::GUI::Toggle(ZE::Rect(210, 46, 90, 18), true, Str("Lights"));
            ZE::GUI::TextField(ZE::Rect(10, 72, 140, 20), Str("Taxi 7"));
            ZE::GUI::PasswordField(ZE::Rect(160, 72, 130, 20), Str("secret"), u'*');
            ZE::GUI::Toolbar(ZE::Rect(10, 98, 200, 22), 1, tabs);
            ZE::GUI::SelectionGrid(ZE::Rect(10, 126, 200, 44), 2, tabs, 2);
            ZE::GUI::HorizontalSlider(ZE::Rect(10, 176, 130, 12), 0.3f, 0, 1);
            ZE::GUI::VerticalSlider(ZE::Rect(220, 126, 12, 60), 0.6f, 0, 1);
            ZE::GUI::HorizontalScrollbar(ZE::Rect(150, 176, 60, 15), 20, 30, 0, 100);
            ZE::GUI::VerticalScrollbar(ZE::Rect(250, 126, 15, 60), 50, 25, 0, 100);
            ZE::GUI::Box(ZE::Rect(275, 126, 25, 60), Str(""));
        });
        ZE::GUI::Window(1, ZE::Rect(5, 5, 310, 200), contents, Str("Depot"));
    });
    EXPECT_EQ(m_Log.Count("Exception"), 0);
    EXPECT_GT(Covered(picture, 5, 5, 315, 205), 0.9); // the window's background
    ExpectLikeReference(picture, std::string(ZAVEL_IMGUI_REFERENCE_DIR) + "/ControlsWindow.png", kReference);
}

TEST_F(IMGUIPictureTest, AScrollViewAndATextAreaWithASelection)
{
    ZE::Vector2 scroll(0, 40);
    auto body = [&] {
        scroll = ZE::GUI::BeginScrollView(ZE::Rect(10, 10, 140, 100), scroll, ZE::Rect(0, 0, 240, 300));
        for (int i = 0; i < 12; ++i)
            ZE::GUI::Button(ZE::Rect(4, 4 + 26.0f * i, 220, 22), Str(("Fare " + std::to_string(i + 1)).c_str()));
        ZE::GUI::EndScrollView();
        ZE::GUI::TextArea(ZE::Rect(160, 10, 150, 100), Str("Pick up at the depot\nthen drive downtown"));
    };
    Draw(body);
    // Focus the text area (the scroll view's buttons take no keyboard focus), select all, then
    // move the selection's start past the first word: shift-control-right from the start.
    Send(4, 9, u'\t');
    Send(4, 97, 0, 2);           // control-a
    Send(4, 275, 0, 1 | 2 | 64); // shift-control-right
    const std::vector<uint8_t> picture = Draw(body);
    EXPECT_EQ(m_Log.Count("Exception"), 0);
    EXPECT_EQ(scroll.y, 40.0f);
    EXPECT_GT(Covered(picture, 160, 10, 310, 110), 0.9); // the text area's field
    ExpectLikeReference(picture, std::string(ZAVEL_IMGUI_REFERENCE_DIR) + "/ScrollViewTextArea.png", kReference);
}
// Up and down from a selection, with a measured font: the line above is taken from the
// selection's upper end, the line below from its lower end.
TEST_F(IMGUIPictureTest, UpAndDownFromASelectionStartAtItsOppositeEnds)
{
    Ref<System::String> text = Str("ab\nab\nab"); // equal lines: the column is kept exactly
    auto body = [&] { text = ZE::GUI::TextArea(ZE::Rect(10, 10, 200, 100), text); };
    Draw(body);
    Send(4, 9, u'\t');
    Send(4, 97, 0, 2); // control-a
    Send(4, 273, 0, 64); // up (arrows carry the function-key flag)
    Send(4, 0, u'X');
    Draw(body);
    EXPECT_EQ(text->ToUTF8(), "ab\nabX\nab");
    Send(4, 97, 0, 2);
    Send(4, 274, 0, 64); // down
    Send(4, 0, u'Y');
    Draw(body);
    EXPECT_EQ(text->ToUTF8(), "ab\nYabX\nab");
}
// The one-line field on its toolbar with Done and Cancel, over a scene of GUI controls; the
// keyboard's area below it. Drawn by the hook the GUI module installs when it starts.
TEST_F(IMGUIPictureTest, TheKeyboardsToolbarOverAScene)
{
    struct KeyboardUp
    {
        KeyboardUp()
        {
            ResetKeyboardForTests();
            KeyboardSetHostView(kWidth, kHeight, 0);
            KeyboardSetSystemKeyboardHeight(100);
        }
        ~KeyboardUp() { ResetKeyboardForTests(); }
    } keyboardUp;
    auto scene = [] {
        ZE::GUI::Box(ZE::Rect(10, 10, 300, 220), Str("Depot"));
        ZE::GUI::Button(ZE::Rect(20, 40, 120, 24), Str("Dispatch"));
    };
    KeyboardSetup(0, true, false, false, false, "Taxi", "Name");
    KeyboardShow();
    KeyboardTypeText(" 7 ");
    KeyboardSetMarkedText("go", 2);
    KeyboardOverlay o;
    ASSERT_TRUE(KeyboardGetOverlay(o));
    ASSERT_EQ(o.toolbar.y, 240.0 - 100 - 64);
    // Scripts learn what the keyboard and its toolbar cover (without a screen, one pixel a point).
    const ZE::Rect area = ZE::TouchScreenKeyboard::get_area();
    EXPECT_EQ(std::vector<float>({area.GetX(), area.GetY(), area.GetWidth(), area.GetHeight()}),
              std::vector<float>({0, 76, 320, 164}));
    const std::vector<uint8_t> picture = Draw(scene);
    EXPECT_EQ(m_Log.Count("Exception"), 0);
    EXPECT_LT(Covered(picture, 0, 0, 5, 70), 0.05);    // the game shows above the toolbar
    EXPECT_GT(Covered(picture, 0, 76, 320, 240), 0.99); // toolbar and keyboard cover the rest
    ExpectLikeReference(picture, std::string(ZAVEL_IMGUI_REFERENCE_DIR) + "/KeyboardToolbar.png", kReference);

    // A press in the text puts the cursor where the text was drawn: at its start near the left
    // edge, then further along the further right the press is, to the end.
    KeyboardPressAt(o.input.x + 2, o.input.y + o.input.height / 2);
    KeyboardTypeText("A");
    ASSERT_TRUE(KeyboardGetOverlay(o));
    EXPECT_EQ(o.text, "ATaxi 7 ") << "the composition ends where the cursor moves";
    EXPECT_EQ(o.cursor, 1u);
    KeyboardDeleteBackward();
    std::vector<size_t> cursors;
    for (double x = o.input.x + 2; x < o.input.x + o.input.width; x += 3)
    {
        EXPECT_TRUE(KeyboardPressAt(x, o.input.y + o.input.height / 2));
        ASSERT_TRUE(KeyboardGetOverlay(o));
        cursors.push_back(o.cursor);
    }
    EXPECT_TRUE(std::is_sorted(cursors.begin(), cursors.end()));
    EXPECT_EQ(cursors.front(), 0u);
    EXPECT_EQ(cursors.back(), o.text.size());
    EXPECT_GE(std::set<size_t>(cursors.begin(), cursors.end()).size(), o.text.size() + 1) << "every place in the text is reached";
    EXPECT_EQ(KeyboardOverlayTextOffsetAt(o, 2, 2), -1) << "not on the input";

    // Done takes the input and the keyboard down: the scene shows where they were.
    KeyboardPressDone();
    const std::vector<uint8_t> after = Draw(scene);
    EXPECT_LT(Covered(after, 0, 76, 5, 240), 0.05);
    EXPECT_EQ(KeyboardGetText(), "Taxi 7 ");
    EXPECT_EQ(ZE::TouchScreenKeyboard::get_area().GetHeight(), 0.0f) << "nothing covered once it is down";
}
} // namespace
