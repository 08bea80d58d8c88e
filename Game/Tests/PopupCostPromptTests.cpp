// The cost prompt: the cost or free line, the texts taken unchanged, and a confirm that closes the
// prompt only when its action went through.
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Popups/CostPrompt.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// The one test opens a prompt through the static Open, then builds the component by hand and runs
// its Start, so the texts shown come from the request Open kept and not from the component.
// Confirm is static as well and runs the delegate given to Open. Results are read from the
// component's texts and objects, a call counter, the fired triggers and the warning log.
class PopupCostPromptTest : public HudTest::HudFixture
{
protected:
    Ref<CostPrompt> Make()
    {
        Ref<CostPrompt> prompt = Component<CostPrompt>("Prompt");
        prompt->titleText = UiComponent<ZE::UI::Text>("Title");
        prompt->firstLineText = UiComponent<ZE::UI::Text>("First");
        prompt->costText = UiComponent<ZE::UI::Text>("Cost");
        prompt->flagObject = Wrapper<ZE::GameObject>(MakeGameObject("Flag"));
        prompt->picture = UiComponent<ZE::UI::Image>("Picture");
        return prompt;
    }
};

TEST_F(PopupCostPromptTest, ShowsTheCostOrTheFreeLineAndClosesOnlyOnSuccess)
{
    AddText(CostPrompt::kCostKey, "Costs {amount}");
    AddText(CostPrompt::kFreeKey, "Free");
    int calls = 0;
    bool succeed = false;
    // The delegate captures pointers to these locals, so the test can change the outcome between
    // two confirms. It must not run after the test body ends.
    int* counter = &calls;
    bool* outcome = &succeed;
    CostPrompt::Open(Str("shop.title"), Str("as it stands"), Str(""), true, nullptr, 25,
                     System::Delegate<bool()>::From([counter, outcome]() { ++*counter; return *outcome; }));
    EXPECT_EQ(Fired(CostPrompt::kOpenTrigger), 1);
    Ref<CostPrompt> prompt = Make();
    prompt->Start();
    EXPECT_EQ(prompt->costText->GetText()->ToUTF8(), "Costs 25");
    EXPECT_EQ(prompt->firstLineText->GetText()->ToUTF8(), "as it stands") << "shown unchanged";
    EXPECT_TRUE(prompt->flagObject->get_activeSelf());
    EXPECT_FALSE(prompt->picture->get_gameObject()->get_activeSelf()) << "no picture was named";

    CostPrompt::Confirm();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Fired(CostPrompt::kCloseTrigger), 0) << "a failed action keeps the prompt";
    EXPECT_EQ(m_Log.Count(CostPrompt::kRefusedWarning), 1);
    succeed = true;
    CostPrompt::Confirm();
    EXPECT_EQ(Fired(CostPrompt::kCloseTrigger), 1);

    // An amount of 0 gives the free line where 25 gave "Costs 25", and false in place of true
    // leaves the flag object hidden.
    CostPrompt::Open(Str("shop.title"), Str(""), Str(""), false, nullptr, 0, System::Delegate<bool()>::From([]() { return true; }));
    Ref<CostPrompt> free = Make();
    free->Start();
    EXPECT_EQ(free->costText->GetText()->ToUTF8(), "Free");
    EXPECT_FALSE(free->flagObject->get_activeSelf());
}
} // namespace
