// The immediate-mode controls and the automatic layout run by the engine's GUI module from a
// script's "OnGUI": layout sizes for the layout options, pointer-driven controls, the built-in
// skin, and text editing typed through the window's SDL key and text events.
#include <SDL2/SDL.h>

#include <functional>

#include "Classes/ShellWindowInput.h"
#include "Managed/ZavelEngine/IMGUI/GUI.h"
#include "Managed/ZavelEngine/IMGUI/GUILayoutUtility.h"
#include "Managed/ZavelEngine/IMGUI/TouchScreenKeyboard.h"
#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/UIKit/Keyboard.h"
#include "Platform/UIKit/Pasteboard.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Runtime/EngineServices/Input/TouchInput.h"
#include "Runtime/EngineServices/Input/WindowInput.h"
#include "Runtime/EngineServices/Platform/PlatformServices.h"
#include "Runtime/IMGUI/IMGUIModule.h"
#include "Runtime/Scripting/ScriptingApi.h"

using namespace Vantix;
namespace ZE = ZavelEngine;
using ZavelEngine::GUILayoutOptions;

void InitializeIMGUIModuleForTests();
void CleanupIMGUIModuleForTests();

namespace Depot
{
// A script whose "OnGUI" runs the test's body.
struct Dashboard : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Dashboard);
    void OnGUI();
};
std::function<void()>& DashboardBody()
{
    static std::function<void()> s_Body;
    return s_Body;
}
void Dashboard::OnGUI()
{
    if (DashboardBody())
        DashboardBody()();
}
// A script whose "OnGUI" targets the second display only.
struct RearScreen : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RearScreen);
    void OnGUI();
};
std::vector<int>& RearDisplays()
{
    static std::vector<int> s_Seen;
    return s_Seen;
}
void RearScreen::OnGUI()
{
    if (ZE::Event::get_current()->get_type() == 7)
        RearDisplays().push_back(IMGUI::GetGUIDisplay());
}
// A drawing method whose target display is declared on the base's virtual only.
struct Console : System::Object
{
    VANTIX_OBJECT(Console);
    VANTIX_VIRTUAL(void, Draw, (), Attr<ZavelEngine::GUITargetAttribute>("4")) {}
};
struct SideConsole : Console
{
    VANTIX_OBJECT(SideConsole);
    VANTIX_OVERRIDE(void, Draw, ()) {}
};
} // namespace Depot

VANTIX_DEFINE(Depot::Console, System::Object, "Assembly-CSharp.dll", "Depot", "Console", kTypePublic) {}
VANTIX_DEFINE(Depot::SideConsole, Depot::Console, "Assembly-CSharp.dll", "Depot", "SideConsole", kTypePublic) {}
VANTIX_DEFINE(Depot::Dashboard, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Depot", "Dashboard", kTypePublic) {}
VANTIX_DEFINE(Depot::RearScreen, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Depot", "RearScreen", kTypePublic)
{
    VANTIX_METHOD(OnGUI);
    b.template MethodAttr<ZavelEngine::GUITargetAttribute>("2");
}

namespace
{
class IMGUIControlsTests : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        // The phone player's platform has the on-screen keyboard: text fields edit in place only
        // where it is missing.
        ZE::TouchScreenKeyboard::ForceSupportedForTests(0);
        RegisterManagedClass<Depot::Dashboard>();
        RegisterManagedClass<Depot::RearScreen>();
        RegisterManagedClass<Depot::Console>();
        RegisterManagedClass<Depot::SideConsole>();
        InitializeIMGUIModuleForTests();
        GetGUIEventManager().Clear();
        Add<Depot::Dashboard>(MakeGameObject("dashboard"));
    }
    void TearDown() override
    {
        Depot::DashboardBody() = nullptr;
        GetGUIEventManager().Clear();
        CleanupIMGUIModuleForTests();
        ZE::Event::set_current(nullptr);
        ZE::GUILayoutUtility::ResetForTests();
        ZE::GUIUtility::ResetForTests();
        ZE::GUI::ResetForTests();
        ZE::TextEditor::ResetKeyActionsForTests();
        ResetWindowInputForTests();
        ZE::TouchScreenKeyboard::ForceSupportedForTests(-1);
        Pasteboard::SetText("");
        CoreApiFixture::TearDown();
    }
    void OnGUI(std::function<void()> body) { Depot::DashboardBody() = std::move(body); }
    static int32_t Type() { return ZE::Event::get_current()->get_type(); }
    // A layout and a repaint pass.
    static void Repaint() { IMGUI::RepaintGUIForDisplay(0); }
    // One input event through the module (it runs the layout pass first).
    static void Send(int type, float x, float y, int clickCount = 1)
    {
        GuiInputEvent e(0);
        e.type = type;
        e.position = Vector2f(x, y);
        e.clickCount = clickCount;
        GetGUIEventManager().QueueEvent(e);
        Process();
    }
    // The queued events through the module; what nobody used is dropped, as at a frame's end.
    static void Process()
    {
        IMGUI::ProcessGUIInputEvents();
        GetGUIEventManager().Clear();
    }
    static void Click(float x, float y)
    {
        Send(0, x, y);
        Send(1, x, y);
    }
    static Ref<ZE::GUIStyle> Plain(int32_t padding, bool stretchWidth)
    {
        Ref<ZE::GUIStyle> s = ZE::GUIStyle::Create();
        s->SetOffset(ZE::GUIStyle::kPadding, padding, padding, padding, padding);
        s->set_stretchWidth(stretchWidth);
        return s;
    }
};

GUILayoutOptions Options(std::initializer_list<Ref<ZE::GUILayoutOption>> list)
{
    GUILayoutOptions o = System::Array<Ref<ZE::GUILayoutOption>>::New(int32_t(list.size()));
    int32_t i = 0;
    for (const auto& option : list)
        (*o)[i++] = option;
    return o;
}

// Each case: an entry asking for 40 x 20 points in a vertical area of 300 x 200, alone.
TEST_F(IMGUIControlsTests, LayoutOptionsGiveTheSizesWorkedOutByHand)
{
    using L = ZE::GUILayout;
    struct Case
    {
        const char* name;
        std::function<GUILayoutOptions()> options;
        bool stretch;
        float x, y, width, height;
    } cases[] = {
        {"no options", [] { return GUILayoutOptions(); }, false, 0, 0, 40, 20},
        {"a style that stretches takes the width", [] { return GUILayoutOptions(); }, true, 0, 0, 300, 20},
        {"fixed width", [] { return Options({L::Width(60)}); }, false, 0, 0, 60, 20},
        {"fixed width beats stretching", [] { return Options({L::Width(60)}); }, true, 0, 0, 60, 20},
        {"minimum width raises", [] { return Options({L::MinWidth(80)}); }, false, 0, 0, 80, 20},
        {"maximum width lowers", [] { return Options({L::MaxWidth(30)}); }, false, 0, 0, 30, 20},
        {"maximum width caps stretching", [] { return Options({L::MaxWidth(120)}); }, true, 0, 0, 120, 20},
        {"expand width", [] { return Options({L::ExpandWidth(true)}); }, false, 0, 0, 300, 20},
        {"expand width off", [] { return Options({L::ExpandWidth(false)}); }, true, 0, 0, 40, 20},
        {"fixed height", [] { return Options({L::Height(50)}); }, false, 0, 0, 40, 50},
        {"minimum height raises", [] { return Options({L::MinHeight(25)}); }, false, 0, 0, 40, 25},
        {"maximum height lowers", [] { return Options({L::MaxHeight(10)}); }, false, 0, 0, 40, 10},
        {"expand height fills the area", [] { return Options({L::ExpandHeight(true)}); }, false, 0, 0, 40, 200},
        {"two options", [] { return Options({L::Width(70), L::Height(30)}); }, true, 0, 0, 70, 30},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ZE::Rect seen;
        OnGUI([&] {
            Ref<ZE::GUIStyle> style = Plain(0, c.stretch);
            L::BeginArea(ZE::Rect(10, 5, 300, 200));
            const ZE::Rect r = ZE::GUILayoutUtility::GetRect(40, 20, style, c.options());
            L::EndArea();
            if (Type() == 7)
                seen = r;
        });
        Repaint();
        EXPECT_EQ(seen.m_XMin, c.x);
        EXPECT_EQ(seen.m_YMin, c.y);
        EXPECT_EQ(seen.m_Width, c.width);
        EXPECT_EQ(seen.m_Height, c.height);
    }
}

// Rows and spaces: a row of two fixed entries, a space, then a stretching one below it.
TEST_F(IMGUIControlsTests, GroupsSpacesAndAutomaticLayoutOfTheScriptRoot)
{
    std::vector<ZE::Rect> rects;
    OnGUI([&] {
        using L = ZE::GUILayout;
        Ref<ZE::GUIStyle> fixed = Plain(0, false);
        std::vector<ZE::Rect> pass;
        L::BeginArea(ZE::Rect(0, 0, 200, 100));
        L::BeginHorizontal();
        pass.push_back(ZE::GUILayoutUtility::GetRect(50, 10, fixed, nullptr));
        L::FlexibleSpace();
        pass.push_back(ZE::GUILayoutUtility::GetRect(30, 10, fixed, nullptr));
        L::EndHorizontal();
        L::Space(15);
        pass.push_back(ZE::GUILayoutUtility::GetRect(30, 10, Plain(0, true), nullptr));
        L::EndArea();
        if (Type() == 7)
            rects = pass;
    });
    Repaint();
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0].m_XMin, 0.0f);
    EXPECT_EQ(rects[1].m_XMin, 170.0f); // pushed to the right edge
    EXPECT_EQ(rects[2].m_YMin, 25.0f);  // 10 + the space of 15
    EXPECT_EQ(rects[2].m_Width, 200.0f);
}

// Every layout control in one pass: the layout pass and the later passes must ask for the same
// entries, or the module reports a mismatch.
TEST_F(IMGUIControlsTests, EveryLayoutControlKeepsTheLayoutAndRepaintPassesInStep)
{
    int repaints = 0;
    OnGUI([&] {
        using L = ZE::GUILayout;
        auto labels = System::Array<Ref<ZE::GUIContent>>::New(3);
        for (int i = 0; i < 3; ++i)
            (*labels)[i] = ZE::GUIContent::Create(Str("cab"));
        L::BeginVertical(ZE::GUIContent::none(), ZE::GUI::get_skin()->get_box());
        L::Label(Str("Fleet"));
        L::Box(Str("box"));
        L::Button(Str("Dispatch"));
        L::RepeatButton(Str("Honk"));
        L::TextField(Str("Taxi 7"));
        L::PasswordField(Str("secret"), u'*');
        L::TextArea(Str("line one\nline two"));
        L::Toggle(true, Str("Night shift"));
        L::Toolbar(1, labels);
        L::SelectionGrid(0, labels, 2);
        L::HorizontalSlider(0.5f, 0, 1);
        L::VerticalSlider(0.5f, 0, 1);
        L::HorizontalScrollbar(0, 10, 0, 100);
        L::VerticalScrollbar(0, 10, 0, 100);
        L::BeginScrollView(ZE::Vector2());
        L::Label(Str("inside the view"));
        L::EndScrollView();
        L::EndVertical();
        repaints += Type() == 7 ? 1 : 0;
    });
    Repaint();
    Repaint();
    EXPECT_EQ(repaints, 2);
    EXPECT_EQ(m_Log.Count("Exception"), 0);
    EXPECT_EQ(m_Log.Count("Mismatched"), 0);
    EXPECT_EQ(m_Log.Count("GUIClip"), 0);
}

// Pointer-driven controls, pressed and released inside them.
TEST_F(IMGUIControlsTests, PointerControlsChangeTheirValues)
{
    bool toggle = false;
    int32_t tab = 0, cell = 0;
    float slider = 0, scroll = 0;
    bool changed = false;
    OnGUI([&] {
        auto tabs = System::Array<Ref<ZE::GUIContent>>::New(3);
        for (int i = 0; i < 3; ++i)
            (*tabs)[i] = ZE::GUIContent::Create(Str("t"));
        Ref<ZE::GUIStyle> cells = Plain(0, false); // no margins: cells of exact thirds
        toggle = ZE::GUI::Toggle(ZE::Rect(0, 0, 100, 20), toggle, Str("lights"));
        tab = ZE::GUI::Toolbar(ZE::Rect(0, 30, 300, 20), tab, tabs, cells);
        cell = ZE::GUI::SelectionGrid(ZE::Rect(0, 60, 200, 40), cell, tabs, 2, cells);
        Ref<ZE::GUIStyle> thumb = Plain(0, false);
        thumb->set_fixedWidth(10);
        slider = ZE::GUI::HorizontalSlider(ZE::Rect(0, 110, 110, 10), slider, 0, 100, Plain(0, false), thumb);
        scroll = ZE::GUI::HorizontalScrollbar(ZE::Rect(0, 130, 100, 10), scroll, 25, 0, 100);
        changed = changed || ZE::GUI::get_changed();
    });
    Repaint();
    Click(50, 10);
    EXPECT_TRUE(toggle);
    EXPECT_TRUE(changed);
    Click(250, 40);
    EXPECT_EQ(tab, 2);
    Click(50, 90); // second row, first column
    EXPECT_EQ(cell, 2);
    // The slider jumps so that its thumb centres under the press, then follows the drag.
    Send(0, 55, 115);
    EXPECT_FLOAT_EQ(slider, 50);
    Send(3, 75, 115);
    EXPECT_FLOAT_EQ(slider, 70);
    Send(1, 75, 115);
    // A press beside a scroll bar's thumb pages by the thumb's size.
    Click(90, 135);
    EXPECT_FLOAT_EQ(scroll, 25);
    // A press and release outside changes nothing.
    Click(500, 500);
    EXPECT_TRUE(toggle);
    EXPECT_EQ(tab, 2);
}

// A layout scroll view over 20 rows of 20 points in an area 100 high: the position the script
// keeps survives the layout pass of every event, and the wheel moves it (20 points a step).
TEST_F(IMGUIControlsTests, LayoutScrollViewsKeepTheirPositionAndFollowTheWheel)
{
    ZE::Vector2 scroll;
    ZE::Vector2 painted(-1, -1);
    OnGUI([&] {
        using L = ZE::GUILayout;
        Ref<ZE::GUIStyle> row = Plain(0, false);
        L::BeginArea(ZE::Rect(0, 0, 200, 100));
        scroll = L::BeginScrollView(scroll);
        for (int i = 0; i < 20; ++i)
            ZE::GUILayoutUtility::GetRect(150, 20, row, nullptr);
        L::EndScrollView();
        L::EndArea();
        if (Type() == 7)
            painted = scroll;
    });
    auto wheel = [&](float x, float y, float steps) {
        GuiInputEvent e(0);
        e.type = 6;
        e.position = Vector2f(x, y);
        e.delta = Vector2f(0, steps);
        GetGUIEventManager().QueueEvent(e);
        Process();
    };
    Repaint();
    EXPECT_EQ(painted.y, 0.0f);
    scroll = ZE::Vector2(0, 40);
    Repaint();
    Repaint();
    EXPECT_EQ(painted.y, 40.0f);
    EXPECT_EQ(scroll.y, 40.0f);

    wheel(50, 50, 3);
    Repaint();
    EXPECT_EQ(painted.y, 100.0f);
    wheel(500, 50, 3); // outside the view
    Repaint();
    EXPECT_EQ(painted.y, 100.0f);
    wheel(50, 50, 100); // stops at the end of the content
    Repaint();
    const float end = painted.y;
    EXPECT_GT(end, 250.0f);
    EXPECT_LT(end, 400.0f);
    Repaint();
    EXPECT_EQ(painted.y, end);
    wheel(50, 50, -2);
    Repaint();
    EXPECT_EQ(painted.y, end - 40);

    // The thumb of the bar at the right edge, dragged down from the top, moves the view too.
    scroll = ZE::Vector2(0, 0);
    Repaint();
    Send(0, 195, 3);
    Send(3, 195, 28);
    Send(1, 195, 28);
    Repaint();
    EXPECT_GT(painted.y, 50.0f);
    const float dragged = painted.y;
    Repaint();
    EXPECT_EQ(painted.y, dragged);
}

// Leaving the GUI is recognised alone or wrapped once in another exception; anything else is
// left for the module to log.
TEST_F(IMGUIControlsTests, EndGUIFromExceptionSwallowsOnlyTheExitAloneOrWrapped)
{
    auto wrap = [](Ref<System::Exception> inner) {
        Ref<System::Exception> outer = Vantix::New<System::InvalidOperationException>();
        outer->_innerException = inner;
        return outer.As<System::Object>();
    };
    const struct
    {
        const char* what;
        std::function<Ref<System::Object>()> make;
        bool swallowed;
    } cases[] = {
        {"exit", [] { return Vantix::New<ZE::ExitGUIException>().As<System::Object>(); }, true},
        {"wrapped exit", [&] { return wrap(Vantix::New<ZE::ExitGUIException>()); }, true},
        {"other", [&] { return wrap(Vantix::New<System::ArgumentException>()); }, false},
        {"plain", [] { return Vantix::New<System::ArgumentException>().As<System::Object>(); }, false},
        {"null", [] { return Ref<System::Object>(); }, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.swallowed, ZE::GUIUtility::EndGUIFromException(c.make())) << c.what;
}

// A script's "OnGUI" runs on the displays its target attribute names; without one, display 0.
TEST_F(IMGUIControlsTests, OnGUIRunsOnTheDisplaysItsAttributeNames)
{
    EXPECT_EQ(ZE::GUITargetAttribute::GetGUITargetAttrValue(
                  Ref<System::Object>(reinterpret_cast<System::Object*>(Scripting::GetSystemTypeObject(ClassOf<Depot::RearScreen>()))),
                  Str("OnGUI")),
              2);
    EXPECT_EQ(ZE::GUITargetAttribute::GetGUITargetAttrValue(
                  Ref<System::Object>(reinterpret_cast<System::Object*>(Scripting::GetSystemTypeObject(ClassOf<Depot::Dashboard>()))),
                  Str("OnGUI")),
              -1);
    // An override without its own attribute keeps the one of the method it overrides.
    EXPECT_EQ(ZE::GUITargetAttribute::GetGUITargetAttrValue(
                  Ref<System::Object>(reinterpret_cast<System::Object*>(Scripting::GetSystemTypeObject(ClassOf<Depot::SideConsole>()))),
                  Str("Draw")),
              4);
    EXPECT_EQ(ZE::GUITargetAttribute::GetGUITargetAttrValue(
                  Ref<System::Object>(reinterpret_cast<System::Object*>(Scripting::GetSystemTypeObject(ClassOf<Depot::SideConsole>()))),
                  Str("Missing")),
              -1);
    Depot::RearDisplays().clear();
    Add<Depot::RearScreen>(MakeGameObject("rear screen"));
    int frontPasses = 0;
    OnGUI([&] { frontPasses += Type() == 7 ? 1 : 0; });
    IMGUI::RepaintGUIForDisplay(0);
    IMGUI::RepaintGUIForDisplay(1);
    EXPECT_EQ(Depot::RearDisplays(), std::vector<int>{1});
    EXPECT_EQ(frontPasses, 1); // the dashboard has no attribute: display 0 only
}

// The default skin: twenty named styles found in any letter case, custom styles by their names.
TEST_F(IMGUIControlsTests, TheDefaultSkinAndStyleLookups)
{
    Ref<ZE::GUISkin> skin;
    OnGUI([&] { skin = ZE::GUI::get_skin(); });
    Repaint();
    ASSERT_TRUE(skin.Get() != nullptr);
    EXPECT_EQ(skin.Get(), ZE::GUIUtility::GetDefaultSkin().Get());
    for (int32_t slot = 0; slot < ZE::GUISkin::kSlotCount; ++slot)
        EXPECT_EQ(skin->FindStyle(Str(ZE::GUISkin::SlotName(slot))).Get(), skin->GetSlot(slot).Get()) << ZE::GUISkin::SlotName(slot);
    EXPECT_EQ(skin->FindStyle(Str("Button")).Get(), skin->get_button().Get());
    EXPECT_EQ(skin->get_button()->get_name()->ToUTF8(), "button");

    Ref<ZE::GUIStyle> mine = ZE::GUIStyle::Create();
    mine->set_name(Str("BUTTON"));
    Ref<ZE::GUIStyle> meter = ZE::GUIStyle::Create();
    meter->set_name(Str("meter"));
    auto custom = System::Array<Ref<ZE::GUIStyle>>::New(3);
    (*custom)[0] = meter;
    (*custom)[2] = mine; // a null element is skipped
    Ref<ZE::GUISkin> own = ZE::GUISkin::Create();
    own->set_customStyles(custom);
    EXPECT_EQ(own->FindStyle(Str("Meter")).Get(), meter.Get());
    EXPECT_EQ(own->FindStyle(Str("button")).Get(), mine.Get()); // replaces the built-in in lookups
    EXPECT_NE(own->get_button().Get(), mine.Get());                // but not in its slot
    EXPECT_EQ(own->FindStyle(Str("nothing")).Get(), nullptr);
    const ZE::Color red = ZE::GUISkin::get_error()->GetStateTextColor(ZE::GUIStyle::kNormal);
    EXPECT_TRUE(red.r == 1 && red.g == 0 && red.b == 0);
    // A state wrapper writes into its style's slot.
    ZE::StyleOnHover(meter)->set_textColor(ZE::Color(0, 0, 1, 1));
    EXPECT_EQ(meter->GetStateTextColor(ZE::GUIStyle::kOnHover).b, 1.0f);
    EXPECT_EQ(ZE::StyleOnHover(meter)->get_background().Get(), nullptr);
}

// Lookups that miss: GetStyle warns with the name and hands out the one shared error style, and
// needs a current event for its warning; a skin without a custom style array still names its
// built-in styles; of two custom styles with one name the later wins.
TEST_F(IMGUIControlsTests, MissingStylesAndCustomStylesSharingAName)
{
    Ref<ZE::GUISkin> skin = ZE::GUISkin::Create();
    Ref<ZE::GUIStyle> first = ZE::GUIStyle::Create(), second = ZE::GUIStyle::Create();
    first->set_name(Str("meter"));
    second->set_name(Str("METER"));
    auto custom = System::Array<Ref<ZE::GUIStyle>>::New(2);
    (*custom)[0] = first;
    (*custom)[1] = second;
    skin->set_customStyles(custom);
    EXPECT_EQ(skin->FindStyle(Str("Meter")).Get(), second.Get());

    Ref<ZE::Event> repaint = ZE::Event::Create();
    repaint->set_type(7);
    ZE::Event::set_current(repaint);
    const int warned = m_Log.Count("'taximeter'");
    Ref<ZE::GUIStyle> missing = skin->GetStyle(Str("taximeter"));
    EXPECT_EQ(missing.Get(), ZE::GUISkin::get_error().Get());
    EXPECT_EQ(skin->GetStyle(Str("taximeter")).Get(), missing.Get());
    EXPECT_TRUE(missing->get_stretchHeight());
    EXPECT_EQ(m_Log.Count("'taximeter'"), warned + 2);
    ZE::Event::set_current(nullptr);
    EXPECT_EQ("NullReferenceException", RaisedClass([&] { skin->GetStyle(Str("taximeter")); }));

    const int logged = m_Log.Count("custom styles");
    skin->set_customStyles(nullptr);
    EXPECT_EQ(m_Log.Count("custom styles"), logged + 1);
    EXPECT_EQ(skin->FindStyle(Str("label")).Get(), skin->get_label().Get());
    EXPECT_EQ(skin->FindStyle(Str("meter")).Get(), nullptr);
}

// Making a skin current runs the skin-changed callbacks in the order they were added; the
// skin enumerates the styles of its table, built-in and custom.
TEST_F(IMGUIControlsTests, MakingASkinCurrentRunsTheChangeCallbacksInOrder)
{
    Ref<ZE::GUISkin> skin = ZE::GUISkin::Create();
    Ref<ZE::GUIStyle> meter = ZE::GUIStyle::Create();
    meter->set_name(Str("meter"));
    auto custom = System::Array<Ref<ZE::GUIStyle>>::New(1);
    (*custom)[0] = meter;
    skin->set_customStyles(custom);

    auto order = Vantix::New<System::Collections::Generic::List<int32_t>>();
    Vantix::AddHandler(ZE::GUISkin::SkinChanged(), System::Delegate<void()>::From([order] { order->Add(1); }));
    Vantix::AddHandler(ZE::GUISkin::SkinChanged(), System::Delegate<void()>::From([order, skin] {
                           order->Add(ZE::GUISkin::current().Get() == skin.Get() ? 2 : -2);
                       }));
    skin->MakeCurrent();
    ASSERT_EQ(2, order->Count());
    EXPECT_EQ(1, (*order)[0]);
    EXPECT_EQ(2, (*order)[1]) << "the callbacks run after the skin became current";

    int32_t count = 0;
    bool sawMeter = false;
    for (const Ref<ZE::GUIStyle>& style : skin->GetEnumerator())
    {
        ++count;
        sawMeter |= style.Get() == meter.Get();
    }
    EXPECT_EQ(ZE::GUISkin::kSlotCount + 1, count);
    EXPECT_TRUE(sawMeter);
}

// Cursor and selection drawing read the current event and the current skin's settings: without
// either they raise NullReferenceException instead of drawing with made-up settings.
TEST_F(IMGUIControlsTests, CursorDrawingNeedsACurrentEventAndSkin)
{
    Ref<ZE::GUIStyle> style = ZE::GUIStyle::Create();
    Ref<ZE::GUIContent> content = ZE::GUIContent::Create(Str("fare"));
    const ZE::Rect r(0, 0, 100, 20);
    ZE::Event::set_current(nullptr);
    EXPECT_EQ("NullReferenceException", RaisedClass([&] { style->DrawCursor(r, content, 1, 0); }));
    EXPECT_EQ("NullReferenceException", RaisedClass([&] { style->DrawWithTextSelection(r, content, 1, 0, 2, false); }));

    ASSERT_EQ(nullptr, ZE::GUISkin::current().Get()); // no GUI pass has run
    Ref<ZE::Event> repaint = ZE::Event::Create();
    repaint->set_type(7);
    ZE::Event::set_current(repaint);
    EXPECT_EQ("NullReferenceException", RaisedClass([&] { style->DrawCursor(r, content, 1, 0); }));
    EXPECT_EQ("NullReferenceException", RaisedClass([&] { style->DrawWithTextSelection(r, content, 1, 0, 2, false); }));
}

// A style keeps one wrapper per state, pointing into its record; assigning a state copies the
// record, so later changes to the source stay out; the plain fields read back what was written.
TEST_F(IMGUIControlsTests, StyleStatesFieldsAndNames)
{
    Ref<ZE::GUIStyle> style = ZE::GUIStyle::Create();
    style->set_name(Str("meter"));
    Ref<ZE::GUIStyleState> hover = style->get_onHover();
    EXPECT_EQ(hover.Get(), style->get_onHover().Get());
    EXPECT_NE(hover.Get(), style->get_hover().Get());
    hover->set_textColor(ZE::Color(0, 0, 1, 1));
    EXPECT_EQ(style->GetStateTextColor(ZE::GUIStyle::kOnHover).b, 1.0f);

    Ref<ZE::GUIStyleState> loose = ZE::GUIStyleState::Create();
    EXPECT_EQ(loose->get_textColor().a, 1.0f); // a new state is opaque black
    loose->set_textColor(ZE::Color(0, 1, 0, 1));
    Ref<ZE::GUIStyleState> normal = style->get_normal();
    style->set_normal(loose);
    loose->set_textColor(ZE::Color(1, 0, 0, 1));
    EXPECT_EQ(style->get_normal().Get(), normal.Get());
    EXPECT_EQ(normal->get_textColor().g, 1.0f);
    EXPECT_EQ(normal->get_textColor().r, 0.0f);
    EXPECT_THROW(style->set_active(nullptr), ManagedException);

    style->set_fontStyle(3);
    style->set_richText(false);
    style->set_imagePosition(2);
    style->set_clipping(1);
    style->set_fontSize(17);
    style->set_Internal_clipOffset(ZE::Vector2(4, 5));
    style->set_border(ZE::StyleOffset{1, 2, 3, 4});
    EXPECT_EQ(style->get_fontStyle(), 3);
    EXPECT_FALSE(style->get_richText());
    EXPECT_EQ(style->get_imagePosition(), 2);
    EXPECT_EQ(style->get_clipping(), 1);
    EXPECT_EQ(style->get_fontSize(), 17);
    EXPECT_EQ(style->get_Internal_clipOffset().y, 5.0f);
    EXPECT_EQ(style->get_border().bottom, 4);
    EXPECT_EQ(style->get_overflow().left, 0);
    // The layout's screen size: content plus padding rounded up, unless a fixed size is set.
    style->set_padding(ZE::StyleOffset{2, 3, 1, 1});
    EXPECT_EQ(style->CalcScreenSize(ZE::Vector2(10.2f, 5)), ZE::Vector2(16, 7));
    style->set_fixedWidth(40);
    EXPECT_EQ(style->CalcScreenSize(ZE::Vector2(10.2f, 5)), ZE::Vector2(40, 7));
    EXPECT_NE(style->ToString()->ToUTF8().find("meter"), std::string::npos);

    // After deserialization every state gets a new wrapper over the same slot.
    style->InternalOnAfterDeserialize();
    EXPECT_NE(style->get_normal().Get(), normal.Get());
    EXPECT_EQ(style->get_normal()->get_textColor().g, 1.0f);

    // A style name is a style of the current skin; before any GUI pass there is none.
    EXPECT_EQ(ZE::GUIStyle::FromName(Str("button")).Get(), ZE::GUISkin::get_error().Get());
    EXPECT_EQ(m_Log.Count("without a current skin"), 1);
    Ref<ZE::GUIStyle> named;
    OnGUI([&] { named = ZE::GUIStyle::FromName(Str("Button")); });
    Repaint();
    EXPECT_EQ(named.Get(), ZE::GUIUtility::GetDefaultSkin()->get_button().Get());
}

// Typing into a text area through the window's SDL events: Tab gives it focus, text events
// type, control-arrows move by words, shift selects, control-x cuts to the system clipboard,
// Return breaks the line and control-v pastes.
TEST_F(IMGUIControlsTests, TextAreaEditingThroughSdlKeyAndTextEvents)
{
    Ref<System::String> text = Str("");
    bool changed = false;
    OnGUI([&] {
        Ref<System::String> now = ZE::GUI::TextArea(ZE::Rect(10, 10, 300, 100), text);
        if (ZE::GUI::get_changed())
            changed = true;
        text = now;
    });
    auto key = [](SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        HandleWindowInputEvent(e);
        e.type = SDL_KEYUP;
        HandleWindowInputEvent(e);
        Process();
    };
    auto type = [](const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, utf8, sizeof(e.text.text));
        HandleWindowInputEvent(e);
        Process();
    };
    Repaint();
    key(SDLK_TAB); // focus moves to the only keyboard control
    type("fare paid");
    EXPECT_EQ(text->ToUTF8(), "fare paid");
    EXPECT_TRUE(changed);
    key(SDLK_LEFT, KMOD_LCTRL);               // to the start of "paid"
    key(SDLK_LEFT, KMOD_LCTRL | KMOD_LSHIFT); // select "fare "
    key(SDLK_x, KMOD_LCTRL);
    EXPECT_EQ(text->ToUTF8(), "paid");
    EXPECT_EQ(Pasteboard::GetText(), "fare ");
    key(SDLK_RIGHT, KMOD_LCTRL); // after "paid"
    key(SDLK_RETURN);
    key(SDLK_v, KMOD_LCTRL);
    EXPECT_EQ(text->ToUTF8(), "paid\nfare ");
    key(SDLK_BACKSPACE);
    type("s");
    EXPECT_EQ(text->ToUTF8(), "paid\nfares");
    key(SDLK_UP, KMOD_LCTRL);   // to the start of the second paragraph
    key(SDLK_LEFT, KMOD_LSHIFT); // select the line break
    key(SDLK_DELETE);
    EXPECT_EQ(text->ToUTF8(), "paidfares");
    key(SDLK_BACKSPACE, KMOD_LCTRL); // the word before the cursor
    EXPECT_EQ(text->ToUTF8(), "fares");
    key(SDLK_a, KMOD_LCTRL);
    type("x");
    EXPECT_EQ(text->ToUTF8(), "x");
    key(SDLK_TAB); // no tab characters: Tab only moves focus
    EXPECT_EQ(text->ToUTF8(), "x");
}

// The editor's operations on their own, where the keys would need a measured font.
TEST_F(IMGUIControlsTests, TextEditorOperationsOnText)
{
    struct Case
    {
        const char* name;
        const char16_t* text;
        int32_t cursor, select;
        ZE::TextEditOp action;
        bool multiline;
        const char* expectText;
        int32_t expectCursor, expectSelect;
        bool changes;
    } cases[] = {
        {"delete word back keeps the space", u"ab cd", 5, 5, ZE::TextEditOp::DeleteRunBackward, false, "ab ", 3, 3, true},
        {"runs of spaces are skipped", u"foo  bar", 0, 0, ZE::TextEditOp::MoveToNextRunStart, false, "foo  bar", 5, 5, false},
        {"line start after a break", u"a\nb", 2, 2, ZE::TextEditOp::MoveLineStart, true, "a\nb", 2, 2, false},
        {"delete line back", u"a\nb", 3, 3, ZE::TextEditOp::DeleteLineBackward, true, "a\n", 2, 2, true},
        {"apostrophes belong to words", u"don't stop", 0, 0, ZE::TextEditOp::MoveWordRight, false, "don't stop", 5, 5, false},
        {"accented letters belong to words", u"caf\u00E9 au", 0, 0, ZE::TextEditOp::MoveWordRight, false, "caf\xC3\xA9 au", 4, 4, false},
        {"an ideographic space is white space", u"ab\u3000\u3000", 4, 4, ZE::TextEditOp::DeleteRunBackward, false, "ab\xE3\x80\x80", 3, 3, true},
        {"backspace at the start", u"abc", 0, 0, ZE::TextEditOp::Backspace, false, "abc", 0, 0, false},
        {"delete at the end", u"abc", 3, 3, ZE::TextEditOp::Delete, false, "abc", 3, 3, false},
        {"select word left stops at the fixed end", u"one two", 7, 5, ZE::TextEditOp::SelectWordLeft, false, "one two", 5, 5, false},
        {"select all", u"abc", 1, 1, ZE::TextEditOp::SelectAll, false, "abc", 0, 3, false},
        {"paragraph forward passes the break it stands on", u"ab\ncd\nef", 2, 2, ZE::TextEditOp::MoveParagraphForward, true, "ab\ncd\nef", 5, 5, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Ref<ZE::TextEditor> editor = ZE::TextEditor::Create();
        editor->multiline = c.multiline;
        editor->set_text(String::FromUTF16(c.text, int32_t(std::char_traits<char16_t>::length(c.text))));
        editor->set_cursorIndex(c.cursor);
        editor->set_selectIndex(c.select);
        EXPECT_EQ(editor->PerformOperation(c.action), c.changes);
        EXPECT_EQ(editor->get_text()->ToUTF8(), c.expectText);
        EXPECT_EQ(editor->get_cursorIndex(), c.expectCursor);
        EXPECT_EQ(editor->get_selectIndex(), c.expectSelect);
    }
}

// A field whose text is narrower than itself never scrolls sideways; setting the same rectangle
// again leaves the scroll position as it is.
TEST_F(IMGUIControlsTests, TextEditorScrollsOnlyWhenTheRectangleOrTextAsksForIt)
{
    Ref<ZE::TextEditor> editor = ZE::TextEditor::Create();
    editor->set_text(Str("ab"));
    editor->set_cursorIndex(2);
    editor->scrollOffset = ZE::Vector2(7, 0);
    const ZE::Rect field(0, 0, 400, 20);
    editor->set_position(field);
    EXPECT_EQ(editor->scrollOffset.x, 0.0f);
    editor->scrollOffset = ZE::Vector2(7, 3);
    editor->set_position(field);
    EXPECT_EQ(editor->scrollOffset.x, 7.0f);
    EXPECT_EQ(editor->scrollOffset.y, 3.0f);
}

TEST_F(IMGUIControlsTests, CopyAndPasteGoThroughTheSystemClipboard)
{
    Ref<ZE::TextEditor> editor = ZE::TextEditor::Create();
    editor->set_text(Str("hidden"));
    editor->SelectAll();
    editor->isPasswordField = true;
    Pasteboard::SetText("before");
    editor->Copy();
    EXPECT_FALSE(editor->Cut());
    EXPECT_EQ(Pasteboard::GetText(), "before"); // a password is never copied
    editor->isPasswordField = false;
    editor->Copy();
    EXPECT_EQ(Pasteboard::GetText(), "hidden");

    // A one-line field flattens pasted breaks; an empty clipboard pastes nothing.
    Pasteboard::SetText("x\ny\r\nz");
    editor->SelectAll();
    EXPECT_TRUE(editor->Paste());
    EXPECT_EQ(editor->get_text()->ToUTF8(), "x y z");
    Pasteboard::SetText("");
    EXPECT_FALSE(editor->Paste());
}

// A text field cut to its maximum length; a password field shows its mask while drawing only.
TEST_F(IMGUIControlsTests, FieldLengthsAndPasswordMasks)
{
    Ref<System::String> cut, masked, plain;
    OnGUI([&] {
        cut = ZE::GUI::TextField(ZE::Rect(0, 0, 100, 20), Str("abcdef"), 3);
        masked = ZE::GUI::PasswordMaskText(Str("secret"), u'*');
        plain = ZE::GUI::PasswordField(ZE::Rect(0, 30, 100, 20), Str("secret"), u'*');
        if (Type() == 8)
        {
            EXPECT_EQ(masked->ToUTF8(), "secret");
        }
    });
    Repaint();
    EXPECT_EQ(cut->ToUTF8(), "abc");
    EXPECT_EQ(masked->ToUTF8(), "******");
    EXPECT_EQ(plain->ToUTF8(), "secret");
}

// A tooltip becomes current while the pointer rests on its control.
TEST_F(IMGUIControlsTests, TooltipsFollowThePointer)
{
    std::string seen;
    OnGUI([&] {
        Ref<ZE::GUIContent> tip = ZE::GUIContent::Create(Str("Fare"));
        tip->m_Tooltip = Str("Tap to collect");
        ZE::GUI::Button(ZE::Rect(0, 0, 50, 20), tip);
        seen = ZE::GUI::get_tooltip()->ToUTF8();
    });
    // Repaints start from the newest pointer position.
    Send(2, 10, 10);
    Repaint();
    EXPECT_EQ(seen, "Tap to collect");
    Send(2, 100, 100);
    Repaint();
    EXPECT_EQ(seen, "");
}
// On a touch screen a press opens the on-screen keyboard with the field's text; the typed text
// reaches the field at each repaint, Done keeps it and Cancel brings the old text back.
TEST_F(IMGUIControlsTests, TouchTextFieldsTakeTheirTextFromTheOnScreenKeyboard)
{
    struct TouchScreen
    {
        TouchScreen()
        {
            ResetPlatformServicesForTests();
            ZE::TouchScreenKeyboard::ForceSupportedForTests(1);
        }
        ~TouchScreen()
        {
            ZE::TouchScreenKeyboard::ForceSupportedForTests(0);
            ResetPlatformServicesForTests();
        }
    } touchScreen;
    Ref<System::String> fare = Str("Cab"), pin = Str("12");
    bool changed = false;
    OnGUI([&] {
        fare = ZE::GUI::TextField(ZE::Rect(10, 10, 200, 20), fare);
        pin = ZE::GUI::PasswordField(ZE::Rect(10, 40, 200, 20), pin, u'*');
        if (ZE::GUI::get_changed())
            changed = true;
    });
    auto sdl = [](SDL_Event e) {
        HandleWindowInputEvent(e);
        Process();
    };
    auto type = [&](const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, utf8, sizeof(e.text.text));
        sdl(e);
    };
    auto key = [&](SDL_Keycode sym) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        sdl(e);
        e.type = SDL_KEYUP;
        sdl(e);
    };
    // A click in window points on a point of the keyboard's view.
    auto click = [&](const KeyboardRect& r) {
        double width = 0, height = 0;
        KeyboardGetHostView(width, height);
        float x = float(r.x + r.width / 2), y = float(r.y + r.height / 2);
        if (const TouchView* view = GetTouchEngineView(); view != nullptr && view->size.x > 0 && view->size.y > 0)
        {
            x = view->origin.x + x * view->size.x / float(width);
            y = view->origin.y + y * view->size.y / float(height);
        }
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = int(x);
        e.button.y = int(y);
        sdl(e);
        e.type = SDL_MOUSEBUTTONUP;
        sdl(e);
    };
    Repaint();
    Send(0, 20, 15); // the press opens the keyboard; the frame shows it
    EXPECT_TRUE(KeyboardIsActive());
    EXPECT_EQ(KeyboardGetText(), "Cab");
    EXPECT_FALSE(KeyboardGetViewState().secure);
    EXPECT_TRUE(ShowDeferredTouchKeyboard());
    type(" 77");
    key(SDLK_BACKSPACE);
    Repaint();
    EXPECT_EQ(fare->ToUTF8(), "Cab 7"); // copied while the keyboard is up
    EXPECT_FALSE(changed);
    KeyboardOverlay overlay;
    ASSERT_TRUE(KeyboardGetOverlay(overlay));
    click(overlay.doneButton);
    EXPECT_TRUE(KeyboardIsDone());
    Repaint();
    EXPECT_EQ(fare->ToUTF8(), "Cab 7");
    EXPECT_TRUE(changed);
    Repaint(); // the keyboard let go of the field
    EXPECT_EQ(fare->ToUTF8(), "Cab 7");

    // The password field opens a secure keyboard; Cancel (Escape) restores the text.
    changed = false;
    Send(0, 20, 45);
    EXPECT_TRUE(KeyboardGetViewState().secure);
    EXPECT_EQ(KeyboardGetText(), "12");
    ShowDeferredTouchKeyboard();
    type("34");
    Repaint();
    EXPECT_EQ(pin->ToUTF8(), "1234");
    key(SDLK_ESCAPE);
    EXPECT_TRUE(KeyboardWasCanceled());
    Repaint();
    EXPECT_EQ(pin->ToUTF8(), "12");
    EXPECT_EQ(fare->ToUTF8(), "Cab 7");
}
// Every keyboard object answers for the one platform keyboard while it has its record; once
// destroyed it answers neutrally and changes nothing.
TEST_F(IMGUIControlsTests, KeyboardObjectsShareThePlatformKeyboardUntilDestroyed)
{
    ResetKeyboardForTests();
    using ZE::TouchScreenKeyboard;
    ZE::TouchScreenKeyboard::ForceSupportedForTests(-1);
    EXPECT_TRUE(TouchScreenKeyboard::get_isSupported()); // this system reports platform 8
    for (int32_t code : {8, 11, 21, 22, 23, 26, 30, 31})
        EXPECT_TRUE(TouchScreenKeyboard::IsTouchKeyboardPlatform(code)) << code;
    for (int32_t code : {0, 1, 2, 7, 9, 13, 24, 25, 27})
        EXPECT_FALSE(TouchScreenKeyboard::IsTouchKeyboardPlatform(code)) << code;

    Ref<TouchScreenKeyboard> first = TouchScreenKeyboard::Open(Str("fare"), ZE::TouchScreenKeyboardType::URL, false, true);
    KeyboardConfiguration c = KeyboardGetConfiguration();
    EXPECT_EQ(c.keyboardType, 3);
    EXPECT_FALSE(c.autocorrection);
    EXPECT_TRUE(c.multiline);
    EXPECT_FALSE(c.secure);
    EXPECT_FALSE(c.alert);
    EXPECT_EQ(c.placeholder, "");
    Ref<TouchScreenKeyboard> second =
        TouchScreenKeyboard::Open(Str("tip"), ZE::TouchScreenKeyboardType::NumberPad, true, false, true, true, Str("amount"));
    c = KeyboardGetConfiguration();
    EXPECT_TRUE(c.secure);
    EXPECT_TRUE(c.alert);
    EXPECT_EQ(c.placeholder, "amount");
    second->set_active(true);
    EXPECT_TRUE(first->get_active()); // both report the one keyboard
    first->set_text(Str("12"));
    EXPECT_EQ(second->get_text()->ToUTF8(), "12");

    first->Destroy();
    first->Destroy(); // nothing left
    EXPECT_EQ(first->get_text()->ToUTF8(), "");
    EXPECT_FALSE(first->get_active());
    first->set_text(Str("lost"));
    first->set_active(false);
    EXPECT_EQ(second->get_text()->ToUTF8(), "12");
    EXPECT_TRUE(second->get_active());
    KeyboardPressCancel();
    EXPECT_FALSE(first->get_done());
    EXPECT_FALSE(first->get_wasCanceled());
    EXPECT_TRUE(second->get_done());
    EXPECT_TRUE(second->get_wasCanceled());
    second->Destroy();
    ResetKeyboardForTests();
}
} // namespace

// A focused single-line field on the desktop: tab is left to focus handling (not used, no change)
// and a line feed is typed only with alt held.
TEST_F(IMGUIControlsTests, DesktopFieldsLeaveTabsAndBareLineFeedsAlone)
{
    Ref<System::String> text = Str("Cab");
    bool changed = false;
    int32_t typeAfter = -1;
    OnGUI([&] {
        text = ZE::GUI::TextField(ZE::Rect(10, 10, 200, 20), text);
        changed = changed || ZE::GUI::get_changed();
        typeAfter = Type();
    });
    Repaint();
    Click(20, 15); // focus
    auto keyDown = [&](char16_t character, uint16_t keyCode, int32_t modifiers) {
        changed = false;
        GuiInputEvent e(0);
        e.type = GuiInputEvent::kKeyDown;
        e.position = Vector2f(20, 15);
        e.character = character;
        e.keyCode = keyCode;
        e.modifiers = modifiers;
        GetGUIEventManager().QueueEvent(e);
        Process();
    };
    const struct
    {
        const char* name;
        char16_t character;
        uint16_t keyCode;
        int32_t modifiers;
        bool typed;
    } cases[] = {{"tab key", 0, 9, 0, false}, {"tab character", u'\t', 0, 0, false}, {"bare line feed", u'\n', 0, 0, false},
                 {"line feed with alt", u'\n', 0, 4, true}};
    for (const auto& c : cases)
    {
        const std::string before = text->ToUTF8();
        keyDown(c.character, c.keyCode, c.modifiers);
        EXPECT_EQ(changed, c.typed) << c.name;
        EXPECT_EQ(typeAfter == 12, c.typed) << c.name << ": used exactly when typed";
        EXPECT_EQ(text->ToUTF8().size(), before.size() + (c.typed ? 1 : 0)) << c.name;
    }
    EXPECT_NE(text->ToUTF8().find('\n'), std::string::npos);
}

// A window's function runs with the window's skin and the caller's skin comes back after it; a
// null skin selects the default one.
TEST_F(IMGUIControlsTests, WindowFunctionsRunWithTheWindowSkinAndTheCallersSkinReturns)
{
    Ref<ZE::GUISkin> own = ZE::GUISkin::Create(), windowSkin = ZE::GUISkin::Create();
    Ref<ZE::GUISkin> inside, after, cleared;
    OnGUI([&] {
        if (Type() != 7)
            return;
        ZE::GUI::set_skin(own);
        auto draw = System::Delegate<void(int32_t)>::From([&](int32_t) { inside = ZE::GUI::get_skin(); });
        ZE::GUI::CallWindowDelegate(draw, 42, Ref<System::Object>(windowSkin.Get()), 0, 0, 0, nullptr);
        after = ZE::GUI::get_skin();
        ZE::GUI::set_skin(nullptr);
        cleared = ZE::GUI::get_skin();
    });
    Repaint();
    EXPECT_EQ(inside.Get(), windowSkin.Get());
    EXPECT_EQ(after.Get(), own.Get());
    EXPECT_EQ(cleared.Get(), ZE::GUIUtility::GetDefaultSkin().Get());
}
