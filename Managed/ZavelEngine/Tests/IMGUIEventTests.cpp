// The managed GUI event over the engine's own GUI module: key strings, value equality, the master
// event the module makes current, and draining the engine's input queue.
#include "Managed/ZavelEngine/IMGUI/GUI.h"
#include "Managed/ZavelEngine/IMGUI/GUILayoutUtility.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Runtime/IMGUI/IMGUIModule.h"

#include <string>
#include <utility>
#include <vector>

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace
{
class IMGUIEventTests : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        IMGUI::Initialize();
        GetGUIEventManager().Clear();
    }
    void TearDown() override
    {
        GetGUIEventManager().Clear();
        ZE::Event::set_current(nullptr);
        IMGUI::Cleanup();
        CoreApiFixture::TearDown();
    }
    static const GuiInputEvent& Record(ZE::Event* e) { return *static_cast<const GuiInputEvent*>(e->m_Ptr); }
};

struct KeyCase
{
    const char* key;
    int modifiers;
    char16_t character;
    int keyCode;
    bool logsError;
};

TEST_F(IMGUIEventTests, KeyStringsBecomeKeyDownEvents)
{
    const KeyCase cases[] = {
        {"#^a", 3, 0, 97, false},        // a modifier makes it a shortcut: no character
        {"a", 0, u'a', 97, false},
        {"A", 0, u'a', 97, false},
        {"\xC3\x89", 0, u'\u00E9', 0xE9, false}, // lower case beyond ASCII too
        {"up", 64, 0, 273, false},
        {"%[+]", 8, u'+', 270, false},
        {"return", 0, u'\n', 13, false},
        {"#space", 1, u' ', 32, false},
        {"&f12", 4 | 64, 0, 293, false},
        {"keypad5", 0, 0, 261, false},   // a KeyCode name, any case
        {"$x", 0, 0, 0, true},           // '$' is no modifier; "$x" names no key
        {"#", 1, 0, 0, true},            // nothing left after the modifier
    };
    for (const KeyCase& c : cases)
    {
        SCOPED_TRACE(c.key);
        const int errorsBefore = m_Log.Count("Unable to find key name");
        Ref<ZE::Event> e = ZE::Event::ParseKeyboardEvent(Str(c.key));
        EXPECT_EQ(e->get_rawType(), 4);
        EXPECT_EQ(e->get_modifiers(), c.modifiers);
        EXPECT_EQ(e->get_character(), c.character);
        EXPECT_EQ(e->get_keyCode(), c.keyCode);
        EXPECT_EQ(m_Log.Count("Unable to find key name") - errorsBefore, c.logsError ? 1 : 0);
    }
    EXPECT_EQ(ZE::Event::ParseKeyboardEvent(nullptr)->get_keyCode(), 0);

    // The text form names types, modifier sets and key codes.
    const std::pair<const char*, std::vector<std::string>> texts[] = {
        {"#^a", {"KeyDown", "Shift, Control", "KeyCode:A"}},
        {"up", {"FunctionKey", "UpArrow"}},
        {"a", {"Character:97", "None", "KeyCode:A"}},
        {"f3", {"KeyCode:F3"}},
    };
    for (const auto& [key, parts] : texts)
    {
        const std::string text = ZE::Event::ParseKeyboardEvent(Str(key))->ToString()->ToUTF8();
        for (const std::string& part : parts)
            EXPECT_NE(text.find(part), std::string::npos) << key << ": " << text;
    }
    Ref<ZE::Event> used = ZE::Event::Create();
    used->Use();
    EXPECT_EQ(used->ToString()->ToUTF8(), "Used");
}

TEST_F(IMGUIEventTests, UseEqualityAndTextForm)
{
    // Pointer events read as pointer events only with the mouse inside the current clip.
    DisplayGUIContext& c = IMGUI::GetDisplayGUIContext(0);
    c.clip.BeginFrame(c.Event());
    Ref<ZE::Event> a = ZE::Event::Create();
    Ref<ZE::Event> b = ZE::Event::Create();
    a->set_type(0);
    b->set_type(0);
    a->set_modifiers(32); // caps lock does not count
    EXPECT_TRUE(a->Equals(b.As<System::Object>()));
    EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
    // Positions compare as vectors: a hair apart is the same place, a hundredth apart is not.
    auto place = [](Ref<ZE::Event>& e, float x, float y) { static_cast<GuiInputEvent*>(e->m_Ptr)->position = Vector2f(x, y); };
    place(a, 3, 4);
    place(b, 3.000001f, 4);
    EXPECT_TRUE(a->Equals(b.As<System::Object>()));
    place(b, 3.01f, 4);
    EXPECT_FALSE(a->Equals(b.As<System::Object>()));
    place(b, 3, 4);
    b->set_modifiers(1);
    EXPECT_FALSE(a->Equals(b.As<System::Object>()));
    EXPECT_FALSE(a->Equals(nullptr));
    EXPECT_NE(a->ToString()->ToUTF8().find("Position"), std::string::npos);

    a->Use();
    EXPECT_EQ(a->get_type(), 12);
    EXPECT_EQ(a->get_rawType(), 12);
    EXPECT_TRUE(a->get_isMouse() == false && a->get_isKey() == false);
}

TEST_F(IMGUIEventTests, OneMasterEventServesEveryDisplay)
{
    ZE::Event::Internal_MakeMasterEventCurrent(1);
    Ref<ZE::Event> first = ZE::Event::get_current();
    ASSERT_TRUE(first.Get() != nullptr);
    EXPECT_EQ(IMGUI::GetDisplayGUIContext(1).currentEvent, &Record(first.Get()));
    ZE::Event::Internal_MakeMasterEventCurrent(0);
    EXPECT_EQ(ZE::Event::get_current().Get(), first.Get());
    EXPECT_EQ(Record(first.Get()).displayIndex, 0);
    EXPECT_EQ(IMGUI::GetDisplayGUIContext(0).currentEvent, &Record(first.Get()));

    // Freeing the record gives the contexts that used it a private one again.
    first->Finalize();
    EXPECT_EQ(first->m_Ptr, nullptr);
    EXPECT_NE(IMGUI::GetDisplayGUIContext(0).currentEvent, nullptr);
    first->Finalize(); // nothing left to free
}

TEST_F(IMGUIEventTests, PopEventDrainsTheInputQueueOldestFirst)
{
    Ref<ZE::Event> e = ZE::Event::Create();
    e->set_type(11);
    EXPECT_FALSE(ZE::Event::PopEvent(e));
    EXPECT_EQ(e->get_rawType(), 11);

    GuiInputEvent down(0);
    down.type = 0;
    down.position = Vector2f(3, 4);
    GuiInputEvent key(0);
    key.type = 4;
    key.keyCode = 97;
    GetGUIEventManager().QueueEvent(down);
    GetGUIEventManager().QueueEvent(key);
    EXPECT_TRUE(ZE::Event::PopEvent(e));
    EXPECT_EQ(e->get_rawType(), 0);
    EXPECT_EQ(e->get_mousePosition().x, 3.0f);
    EXPECT_EQ(GetGUIEventManager().Count(), 1);
    EXPECT_TRUE(ZE::Event::PopEvent(e));
    EXPECT_EQ(e->get_keyCode(), 97);
    EXPECT_EQ(RaisedClass([] { ZE::Event::PopEvent(nullptr); }), "NullReferenceException");
}
} // namespace

void InitializeIMGUIModuleForTests();
void CleanupIMGUIModuleForTests();

namespace Depot
{
// A script that draws a GUI: it notes the type of every event its "OnGUI" sees.
struct FareDisplay : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(FareDisplay);
    void OnGUI();
};
std::vector<int>& SeenTypes()
{
    static std::vector<int> s_Seen;
    return s_Seen;
}
void FareDisplay::OnGUI() { SeenTypes().push_back(ZE::Event::get_current()->get_rawType()); }

// A script that shows a modal window; the window's function notes the events it runs for.
struct FareWindow : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(FareWindow);
    void OnGUI();
};
std::vector<int>& WindowTypes()
{
    static std::vector<int> s_Seen;
    return s_Seen;
}
ZavelEngine::Rect& ShownRect()
{
    static ZavelEngine::Rect s_Rect;
    return s_Rect;
}
void FareWindow::OnGUI()
{
    auto draw = System::Delegate<void(int32_t)>::From([](int32_t) { WindowTypes().push_back(ZE::Event::get_current()->get_rawType()); });
    ShownRect() = ZE::GUI::ModalWindow(5, ZE::Rect(10, 10, 100, 50), draw, Str("Fare"), nullptr);
}
} // namespace Depot

VANTIX_DEFINE(Depot::FareDisplay, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Depot", "FareDisplay", kTypePublic) {}
VANTIX_DEFINE(Depot::FareWindow, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Depot", "FareWindow", kTypePublic) {}

namespace
{
// The module as the engine starts it: script behaviours with "OnGUI" join the listeners when they
// join their managers, and each repaint runs a layout and a repaint pass of their "OnGUI".
TEST_F(IMGUIEventTests, ScriptsWithOnGUIAreCalledByTheEnginesModule)
{
    IMGUI::Cleanup();
    RegisterManagedClass<Depot::FareDisplay>();
    InitializeIMGUIModuleForTests();
    Depot::SeenTypes().clear();

    Zavel::GameObject* go = MakeGameObject("meter display");
    Ref<Depot::FareDisplay> display = Add<Depot::FareDisplay>(go);
    IMGUI::RepaintGUIForDisplay(0);
    EXPECT_EQ(Depot::SeenTypes(), (std::vector<int>{8, 7}));

    // A disabled behaviour leaves the listeners.
    display->set_enabled(false);
    IMGUI::RepaintGUIForDisplay(0);
    EXPECT_EQ(Depot::SeenTypes().size(), 2u);
    CleanupIMGUIModuleForTests();
    IMGUI::Initialize();
}
} // namespace

namespace
{
// A modal window shown from a script's OnGUI runs its function in the layout pass and is drawn
// last in the repaint, through the module's call of GUI.CallWindowDelegate.
TEST_F(IMGUIEventTests, AModalWindowShownFromOnGUIRunsItsFunction)
{
    IMGUI::Cleanup();
    RegisterManagedClass<Depot::FareWindow>();
    InitializeIMGUIModuleForTests();
    Depot::WindowTypes().clear();

    Zavel::GameObject* go = MakeGameObject("fare window");
    Add<Depot::FareWindow>(go);
    IMGUI::RepaintGUIForDisplay(0);
    EXPECT_EQ(Depot::WindowTypes(), (std::vector<int>{8, 7}));
    EXPECT_EQ(Depot::ShownRect().m_Width, 100.0f);
    EXPECT_EQ(m_Log.Count("Exception"), 0);

    CleanupIMGUIModuleForTests();
    ZE::GUILayoutUtility::ResetForTests();
    IMGUI::Initialize();
}
} // namespace
