// The UI controls' state and events, on components the engine made.
#include <string>
#include <vector>

#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Managed/ZavelEngine/UI/UIControls.h"
#include "Platform/Vantix/VantixDelegate.h"

using namespace Vantix;
namespace ZE = ZavelEngine;
namespace UI = ZavelEngine::UI;

namespace
{
class UIControlsTests : public CoreApiFixture
{
protected:
    template<class T>
    Ref<T> Make(const char* name)
    {
        // The component is added to a new game object through the engine, so it is active and
        // enabled when a test receives it.
        return ZE::GameObject::Create(Str(name))->AddComponent<T>();
    }
};

// The listeners capture nothing and so write to a shared list, as in the tests further down. A
// test clears its list first, since the list outlives it.
std::vector<int> s_Clicks;

TEST_F(UIControlsTests, AButtonRaisesItsClickOnlyWhileItCanBeOperated)
{
    s_Clicks.clear();
    Ref<UI::Button> button = Make<UI::Button>("button");
    button->get_onClick()->AddListener(System::Delegate<void()>::From([] { s_Clicks.push_back(1); }));
    button->get_onClick()->AddListener(System::Delegate<void()>::From([] { s_Clicks.push_back(2); }));
    button->Press();
    // Both listeners ran, in the order they were added.
    EXPECT_EQ(s_Clicks, (std::vector<int>{1, 2}));

    // Each block takes away one condition and restores it before the next, so a press is refused
    // for one reason at a time: not interactable, then game object inactive, then component
    // disabled.
    button->set_interactable(false);
    button->Press();
    button->set_interactable(true);
    button->get_gameObject()->SetActive(false);
    button->Press();
    button->get_gameObject()->SetActive(true);
    button->set_enabled(false);
    button->Press();
    EXPECT_EQ(s_Clicks.size(), 2u);
}

std::vector<std::string> s_Texts;

TEST_F(UIControlsTests, AnInputFieldKeepsItsTextWithinItsCharacterLimit)
{
    s_Texts.clear();
    Ref<UI::InputField> field = Make<UI::InputField>("field");
    field->get_onValueChanged()->AddListener(
        System::Delegate<void(StringRef)>::From([](StringRef t) { s_Texts.push_back(t->ToUTF8()); }));
    EXPECT_EQ(field->get_text()->ToUTF8(), ""); // never null

    struct Case
    {
        int32_t limit;
        const char* text;
        const char* kept;
        int32_t limitKept;
    };
    // The limit is set before the text. With 3, "12345" is cut to "123"; 0 means no limit, and -4
    // is stored as 0, so all five characters stay.
    for (const Case& c : {Case{0, "123456789", "123456789", 0}, Case{3, "12345", "123", 3}, Case{-4, "12345", "12345", 0}, Case{5, "", "", 5}})
    {
        field->set_characterLimit(c.limit);
        field->set_text(Str(c.text));
        EXPECT_EQ(field->get_text()->ToUTF8(), c.kept) << c.limit;
        EXPECT_EQ(field->get_characterLimit(), c.limitKept) << c.limit;
    }
    field->set_text(nullptr);
    EXPECT_EQ(field->get_text()->ToUTF8(), "");

    // lowering the limit cuts the text; setting the same text again tells no one
    field->set_characterLimit(0);
    // The last row left a limit of 5, which would have kept just "abcde"; with the limit lifted
    // all six characters go in.
    field->set_text(Str("abcdef"));
    s_Texts.clear();
    field->set_text(Str("abcdef"));
    // Cutting the text changes it, so listeners hear of it once, with the shortened "ab". The
    // repeated "abcdef" above leaves no entry.
    field->set_characterLimit(2);
    EXPECT_EQ(field->get_text()->ToUTF8(), "ab");
    EXPECT_EQ(s_Texts, (std::vector<std::string>{"ab"}));
}

std::vector<bool> s_States;

TEST_F(UIControlsTests, ATogglesEventFollowsChangesOfItsState)
{
    s_States.clear();
    Ref<UI::Toggle> toggle = Make<UI::Toggle>("toggle");
    toggle->get_onValueChanged()->AddListener(System::Delegate<void(bool)>::From([](bool on) { s_States.push_back(on); }));
    // A new toggle is off, so this changes nothing. Of the four calls the second and the last
    // change the state, which gives true, then false.
    toggle->set_isOn(false);
    toggle->set_isOn(true);
    toggle->set_isOn(true);
    toggle->set_isOn(false);
    EXPECT_EQ(s_States, (std::vector<bool>{true, false}));
    EXPECT_FALSE(toggle->get_isOn());
}

TEST_F(UIControlsTests, TheCurrentEventSystemIsTheLastEnabledOneWhileItLives)
{
    // The current system is shared by the process, so this also requires that no earlier test left
    // one enabled.
    EXPECT_EQ(UI::UiEventSystem::get_current().Get(), nullptr);
    Ref<UI::UiEventSystem> first = Make<UI::UiEventSystem>("first");
    Ref<UI::UiEventSystem> second = Make<UI::UiEventSystem>("second");
    EXPECT_EQ(UI::UiEventSystem::get_current().Get(), second.Get());
    EXPECT_EQ(second->get_pixelDragThreshold(), UI::UiEventSystem::kDefaultDragThreshold);
    second->set_enabled(false);
    // The first system is still enabled, but disabling the current one does not fall back to it.
    EXPECT_EQ(UI::UiEventSystem::get_current().Get(), nullptr);
    // Enabling an already enabled system would be no change, so the first is switched off and on
    // again to become current.
    first->set_enabled(false);
    first->set_enabled(true);
    EXPECT_EQ(UI::UiEventSystem::get_current().Get(), first.Get());
    // Destroying the game object takes its component with it, and the current system must then
    // read as null, not as a destroyed object.
    ZE::Object::DestroyImmediate(first->get_gameObject());
    EXPECT_EQ(UI::UiEventSystem::get_current().Get(), nullptr);
}

TEST_F(UIControlsTests, TextsNeverReadNullAndTheKitSkipsUnchangedTexts)
{
    Ref<UI::Text> text = Make<UI::Text>("text");
    EXPECT_EQ(text->get_text()->ToUTF8(), "");
    text->set_text(Str("fare"));
    EXPECT_EQ(text->get_text()->ToUTF8(), "fare");

    Ref<TextKit::KitText> world = Make<TextKit::KitText>("world");
    Ref<TextKit::KitUiText> canvas = Make<TextKit::KitUiText>("canvas");
    // The second round repeats the same text. The version counts real changes, so it stays at 1
    // for both kinds of text and moves to 2 when "toll" replaces "tip".
    for (int i = 0; i < 2; ++i)
    {
        world->SetText(Str("tip"));
        canvas->SetText(Str("tip"));
    }
    EXPECT_EQ(world->get_text()->ToUTF8(), "tip");
    EXPECT_EQ(world->GetVersion(), 1);
    EXPECT_EQ(canvas->GetVersion(), 1);
    canvas->SetText(Str("toll"));
    EXPECT_EQ(canvas->get_text()->ToUTF8(), "toll");
    EXPECT_EQ(canvas->GetVersion(), 2);
}
} // namespace
