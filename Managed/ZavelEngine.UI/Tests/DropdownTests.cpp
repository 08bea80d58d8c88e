// The dropdown over a real canvas: its template checks, opening and placing the list, picking a
// choice with synthetic mouse clicks through the shell's window input and the graphic raycasters,
// the shield and the caption.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

#include "Classes/ShellWindowInput.h"
#include "Managed/ZavelEngine.UI/Tests/WindowInputSupport.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/Dropdown.h"
#include "Managed/ZavelEngine.UI/Graphics/GraphicRaycaster.h"
#include "Managed/ZavelEngine.UI/Tests/GraphicTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/EngineServices/Input/GUIEventManager.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Input/WindowInput.h"

using namespace UITest;
using namespace ZavelEngine::UI;
using Vantix::Ref;
using Vantix::Str;
using ZavelEngine::Vector2;

namespace
{
std::vector<int>& Picks()
{
    static std::vector<int> s_Picks;
    return s_Picks;
}

std::string Utf8(Vantix::StringRef s) { return s.Get() != nullptr ? s->ToUTF8() : std::string(); }

// A 200 x 200 canvas; the dropdown (160 x 30) sits 50 above its centre. The template hangs below
// it: a 100 high list whose content holds one 20 high toggle with a label.
class DropdownTest : public GraphicFixture
{
protected:
    void SetUp() override
    {
        GraphicFixture::SetUp();
        input = static_cast<InputManager*>(MakeObject(InputManager::kClassID));
        input->SetDefaultValues();
        GetManagerRegistry().Set(kInputManagerSlot, input);
        Zavel::GameObject* events = MakeRect("events");
        system = Add<EventSystem>(events);
        Add<StandaloneInputModule>(events);
        canvas = MakeCanvas();
        Add<GraphicRaycaster>(canvas);
        dropdownGo = MakeElement("dropdown", canvas, 160, 30);
        RectOf(dropdownGo)->set_anchoredPosition(Vector2(0, 50));
        AddGraphic<Image>(dropdownGo);
        caption = AddGraphic<Text>(MakeElement("caption", dropdownGo, 140, 30));
        BuildTemplate(dropdownGo);
        dropdown = Add<Dropdown>(dropdownGo);
        dropdown->SetCaptionLabel(caption.Get());
        dropdown->SetEntryLabel(entryLabel.Get());
        dropdown->SetListTemplate(RectOf(templateGo));
        Go(templateGo)->SetActive(false); // as a stored dropdown's wake-up leaves it
        dropdown->GetSelectionChanged()->AddListener(System::Delegate<void(int32_t)>::From([](int32_t i) { Picks().push_back(i); }));
        ListRef<Vantix::StringRef> names = Vantix::New<System::Collections::Generic::List<Vantix::StringRef>>();
        for (const char* n : {"sedan", "van", "limo"})
            names->Add(Str(n));
        dropdown->AppendChoices(names);
        Picks().clear();
        Step();
    }
    void TearDown() override
    {
        ClearDeferredWindowInput(); // a test may end with mouse events still waiting for a frame
        GetManagerRegistry().Set(kInputManagerSlot, nullptr);
        GetGUIEventManager().Clear();
        ResetWindowInputForTests();
        GraphicFixture::TearDown();
    }
    void BuildTemplate(Zavel::GameObject* parent)
    {
        templateGo = MakeElement("template", parent, 0, 100);
        Ref<ZavelEngine::RectTransform> t = RectOf(templateGo);
        t->set_anchorMin(Vector2(0, 0));
        t->set_anchorMax(Vector2(1, 0));
        t->set_pivot(Vector2(0.5f, 1));
        t->set_anchoredPosition(Vector2(0, 0));
        AddGraphic<Image>(templateGo)->SetColor(ZavelEngine::Color(0.9f, 0.9f, 0.9f, 1));
        contentGo = MakeRect("content", templateGo);
        Ref<ZavelEngine::RectTransform> c = RectOf(contentGo);
        c->set_anchorMin(Vector2(0, 1));
        c->set_anchorMax(Vector2(1, 1));
        c->set_pivot(Vector2(0.5f, 1));
        c->set_sizeDelta(Vector2(0, 28));
        itemGo = MakeElement("item", contentGo, 0, 20);
        Ref<ZavelEngine::RectTransform> i = RectOf(itemGo);
        i->set_anchorMin(Vector2(0, 0.5f));
        i->set_anchorMax(Vector2(1, 0.5f));
        Ref<Image> back = AddGraphic<Image>(itemGo);
        Ref<Toggle> toggle = Add<Toggle>(itemGo);
        toggle->SetHighlightGraphic(back);
        entryLabel = AddGraphic<Text>(MakeElement("label", itemGo, 100, 20));
    }
    void Step()
    {
        // As the shell starts a frame: the mouse events that waited for it first.
        ApplyDeferredWindowInput();
        input->ProcessInput(0.1f);
        Frame(0.1f);
        input->EndFrameReset();
        GetGUIEventManager().Clear();
        UpdateCanvases();
    }
    // A left click at canvas point (x, y): the canvas centre is window point (100, 100).
    void Click(float x, float y)
    {
        SendWindowClick(int(100 + x), int(100 - y), [this] { Step(); });
    }
    // The entries' canvas-space centres, from their world corners.
    float EntryCentreY(int32_t j)
    {
        Vantix::ArrayRef<ZavelEngine::Vector3> corners = System::Array<ZavelEngine::Vector3>::New(4);
        dropdown->GetEntries()->At(j)->GetRect()->GetWorldCorners(corners);
        return (corners->Data()[0].y + corners->Data()[1].y) * 0.5f - 100.0f;
    }

public:
    using GraphicFixture::Add;
    using GraphicFixture::Go;
    InputManager* input = nullptr;
    Zavel::GameObject* canvas = nullptr;
    Zavel::GameObject* dropdownGo = nullptr;
    Zavel::GameObject* templateGo = nullptr;
    Zavel::GameObject* contentGo = nullptr;
    Zavel::GameObject* itemGo = nullptr;
    Vantix::Root<EventSystem> system;
    Vantix::Root<Dropdown> dropdown;
    Vantix::Root<Text> caption;
    Vantix::Root<Text> entryLabel;
};

TEST_F(DropdownTest, ClicksOpenTheListAndPickAChoice)
{
    EXPECT_EQ(Utf8(caption->GetText()), "sedan");
    Click(0, 50);
    ASSERT_TRUE(dropdown->IsOpen());
    ASSERT_EQ(dropdown->GetEntries()->Count(), 3);
    EXPECT_TRUE(IsAlive(dropdown->GetShield()));
    EXPECT_FALSE(Go(templateGo)->get_activeSelf()) << "the template is inactive again once the list is cloned";
    // First choice on top, 20 apart, the selected one switched on; the list shrank to its content.
    EXPECT_GT(EntryCentreY(0), EntryCentreY(1));
    EXPECT_NEAR(EntryCentreY(0) - EntryCentreY(1), 20.0f, 1e-3f);
    EXPECT_TRUE(dropdown->GetEntries()->At(0)->GetToggle()->GetSwitchedOn());
    EXPECT_FALSE(dropdown->GetEntries()->At(2)->GetToggle()->GetSwitchedOn());
    EXPECT_EQ(Utf8(dropdown->GetEntries()->At(2)->GetLabel()->GetText()), "limo");
    EXPECT_FALSE(SameEngineObject(dropdown->GetEntries()->At(2)->GetLabel(), entryLabel.Get())) << "each entry has its own label";
    EXPECT_TRUE(dropdown->GetEntries()->At(2)->GetLabel()->get_transform()->IsChildOf(dropdown->GetEntries()->At(2)->get_transform()));
    Ref<ZavelEngine::RectTransform> listRect = dropdown->GetOpenList()->get_transform().As<ZavelEngine::RectTransform>();
    EXPECT_NEAR(listRect->get_rect().GetHeight(), 68.0f, 1e-3f) << "8 of margins and three entries of 20";
    // Arrow navigation follows explicit links between neighbours.
    EXPECT_TRUE(SameEngineObject(dropdown->GetEntries()->At(0)->GetToggle()->GetNavigation().GetSelectOnDown(), dropdown->GetEntries()->At(1)->GetToggle()));
    EXPECT_TRUE(SameEngineObject(dropdown->GetEntries()->At(2)->GetToggle()->GetNavigation().GetSelectOnUp(), dropdown->GetEntries()->At(1)->GetToggle()));

    Click(0, EntryCentreY(2));
    EXPECT_EQ(dropdown->GetSelectedIndex(), 2);
    EXPECT_EQ(Picks(), (std::vector<int>{2}));
    EXPECT_EQ(Utf8(caption->GetText()), "limo");
    EXPECT_FALSE(IsAlive(dropdown->GetShield())) << "picking closes the list";
    EXPECT_TRUE(dropdown->IsOpen()) << "the list stays while it fades out";
    // A click during the fade-out opens no second list.
    Click(0, 50);
    EXPECT_FALSE(IsAlive(dropdown->GetShield()));
    // The delayed destroy removes the list and its entries.
    Ref<Vantix::Iterator> destroy = dropdown->DestroyListAfter(0);
    while (destroy->MoveNext())
    {
    }
    EXPECT_FALSE(dropdown->IsOpen());
    EXPECT_EQ(dropdown->GetEntries()->Count(), 0);
}

TEST_F(DropdownTest, TheShieldClosesTheListAndTheSelectedEntryStaysPicked)
{
    Click(0, 50);
    ASSERT_TRUE(dropdown->IsOpen());
    // A click outside the list lands on the shield.
    Click(-90, -90);
    EXPECT_FALSE(IsAlive(dropdown->GetShield()));
    EXPECT_TRUE(Picks().empty());
    Ref<Vantix::Iterator> destroy = dropdown->DestroyListAfter(0);
    while (destroy->MoveNext())
    {
    }
    // Clicking the entry already selected keeps it selected and closes the list without an event.
    Click(0, 50);
    ASSERT_TRUE(dropdown->IsOpen());
    Click(0, EntryCentreY(0));
    EXPECT_TRUE(dropdown->GetEntries()->At(0)->GetToggle()->GetSwitchedOn());
    EXPECT_EQ(dropdown->GetSelectedIndex(), 0);
    EXPECT_TRUE(Picks().empty());
    EXPECT_FALSE(IsAlive(dropdown->GetShield()));
}

// A list the scene destroyed counts as closed: the next click opens a new one.
TEST_F(DropdownTest, AListDestroyedByTheSceneDoesNotKeepTheDropdownShut)
{
    Click(0, 50);
    ASSERT_TRUE(dropdown->IsOpen());
    Vantix::Root<ZavelEngine::GameObject> oldShield(dropdown->GetShield());
    ZavelEngine::Object::DestroyImmediate(dropdown->GetOpenList());
    EXPECT_FALSE(dropdown->IsOpen());
    dropdown->OpenList();
    ASSERT_TRUE(dropdown->IsOpen());
    EXPECT_EQ(dropdown->GetEntries()->Count(), 3);
    EXPECT_TRUE(dropdown->GetEntries()->At(0)->GetToggle()->GetSwitchedOn());
    // The old list's shield goes: only the new one covers the canvas.
    Step();
    EXPECT_FALSE(IsAlive(oldShield.Get()));
    EXPECT_TRUE(IsAlive(dropdown->GetShield()));
}

TEST_F(DropdownTest, SelectedIndexAndCaption)
{
    dropdown->SetSelectedIndex(0);
    EXPECT_TRUE(Picks().empty()) << "the current index raises nothing";
    dropdown->SetSelectedIndex(9);
    EXPECT_EQ(dropdown->GetSelectedIndex(), 2);
    EXPECT_EQ(Picks(), (std::vector<int>{2}));
    dropdown->RemoveAllChoices();
    EXPECT_EQ(Utf8(caption->GetText()), "") << "no choices: the empty caption";
    dropdown->SetSelectedIndex(0);
    EXPECT_EQ(Picks(), (std::vector<int>{2})) << "ignored while there are no choices";
}

// The checks of a template, one failing setup at a time; each failure keeps the list closed.
TEST_F(DropdownTest, MalformedTemplatesAreReportedAndDoNotOpen)
{
    struct Case
    {
        const char* name;
        void (*breakIt)(DropdownTest&);
    };
    const Case cases[] = {
        {"no template", [](DropdownTest& t) { t.dropdown->SetListTemplate(nullptr); }},
        {"label not below the toggle", [](DropdownTest& t) { t.dropdown->SetEntryLabel(t.caption.Get()); }},
        {"toggle on the template itself",
         [](DropdownTest& t) {
             ZavelEngine::Object::DestroyImmediate(Vantix::Ref<ZavelEngine::Object>(reinterpret_cast<ZavelEngine::Object*>(
                 t.Go(t.itemGo)->GetComponent<Toggle>().Get())));
             t.Add<Toggle>(t.templateGo);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        dropdown->SetListTemplate(RectOf(templateGo));
        dropdown->SetEntryLabel(entryLabel.Get());
        const int before = m_Log.Count("The dropdown template");
        c.breakIt(*this);
        dropdown->OpenList();
        EXPECT_FALSE(dropdown->IsOpen());
        EXPECT_FALSE(dropdown->IsTemplateChecked());
        EXPECT_FALSE(Go(templateGo)->get_activeSelf());
        EXPECT_EQ(m_Log.Count("The dropdown template"), before + 1);
    }
}
} // namespace
