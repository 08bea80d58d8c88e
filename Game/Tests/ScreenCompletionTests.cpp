// The completion panel: one acknowledgement per showing, stored in the saved game; closing
// without it leaves the flag clear.
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Screens/SettingsScreens.h"
#include "Platform/Vantix/VantixDelegate.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// Holds one panel with its two buttons bound straight to Acknowledge and Close, so the tests go
// through real taps. Build ends with a frame so that the panel has started before the first tap.
class ScreenCompletionTest : public ScreenTest::ScreenFixture
{
protected:
    void Build()
    {
        Ref<ZE::GameObject> root = Node("completion");
        panel = root->AddComponent<CompletionPanel>();
        acknowledge = ButtonCalling("acknowledge", root, System::Delegate<void()>::Bind<&CompletionPanel::Acknowledge>(panel.Get()));
        close = ButtonCalling("close", root, System::Delegate<void()>::Bind<&CompletionPanel::Close>(panel.Get()));
        panel->acknowledgeButton = acknowledge.Get().As<ZE::UI::Selectable>();
        Frame();
    }
    void TearDown() override
    {
        panel = nullptr;
        acknowledge = nullptr;
        close = nullptr;
        ScreenFixture::TearDown();
    }
    Vantix::Root<CompletionPanel> panel;
    Vantix::Root<ZE::UI::Button> acknowledge, close;
};
} // namespace

TEST_F(ScreenCompletionTest, AcknowledgingStoresTheFlagOnceAndLocksTheButton)
{
    Build();
    // Cleared first, so finding it set after the tap can be put down to the acknowledgement and
    // not to the setup.
    services->stateHost->savePending = false;
    ASSERT_TRUE(Tap(acknowledge.Get()));
    EXPECT_TRUE(state->completionAcknowledged);
    EXPECT_TRUE(services->GetDistricts()->IsCompletionAcknowledged());
    EXPECT_TRUE(services->stateHost->savePending);
    EXPECT_FALSE(acknowledge->GetInteractable());

    // A second acknowledgement (the button re-enabled by something else) changes nothing.
    state->completionAcknowledged = false;
    // Both traces of the first tap are undone, so the second one gets through to the panel. If it
    // acted again, the flag would be true and the button locked; both stay as set here.
    acknowledge->SetInteractable(true);
    Tap(acknowledge.Get());
    EXPECT_FALSE(state->completionAcknowledged) << "acted once per showing";
    EXPECT_TRUE(acknowledge->GetInteractable());
}

TEST_F(ScreenCompletionTest, ClosingWithoutAcknowledgingLeavesTheFlagClear)
{
    Build();
    ASSERT_TRUE(Tap(close.Get()));
    // Shows that the tap did reach Close, so the clear flag below means something.
    EXPECT_EQ(Fired(CompletionPanel::kCloseTrigger), 1);
    EXPECT_FALSE(state->completionAcknowledged);
}
