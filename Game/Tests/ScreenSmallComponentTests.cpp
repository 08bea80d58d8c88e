// The screens' small components: the console log's tail, the panel slot's presentation order,
// the blocked hider writing only on a change, the placeholder cleaner and
// the texts fed by keys.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/UI/Screens/SmallScreenComponents.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// Adds two helpers for the components that show and hide through a canvas group, on top of the
// shared fixture's nodes, flow and log.
class ScreenSmallTest : public ScreenTest::ScreenFixture
{
protected:
    // A stack panel on its own object, with the canvas group beside it that Alpha reads; without
    // the group there would be no alpha to check.
    Ref<StackPanel> Panel(const char* name)
    {
        Ref<ZE::GameObject> go = Node(name);
        go->AddComponent<ZE::CanvasGroup>();
        return go->AddComponent<StackPanel>();
    }
    static float Alpha(Ref<ZE::Component> c) { return c->GetComponent<ZE::CanvasGroup>()->get_alpha(); }
};

// TailOf is static and takes plain strings, so this test needs no scene and runs outside the
// fixture under a suite name of its own.
TEST(ScreenConsoleLogTest, TheViewKeepsTheLogsLastCharacters)
{
    // One x in front of 5,000 y: the x is the single character over the limit, so its absence from
    // the result shows that the cut is made at the front.
    const std::string longLog = "x" + std::string(5000, 'y');
    struct Case
    {
        const char* what;
        const char* log; // null: no log
        const char* expected;
    } cases[] = {{"no log", nullptr, nullptr}, {"short", "abc", "abc"}, {"empty", "", ""}};
    for (const Case& c : cases)
    {
        // A null log is passed as a null reference, which is not the same case as an empty string:
        // null comes back null and the empty string comes back empty.
        Vantix::StringRef tail = ConsoleLogView::TailOf(c.log != nullptr ? Str(c.log) : Vantix::StringRef(), ConsoleLogView::kMaxShown);
        if (c.expected == nullptr)
            EXPECT_EQ(tail.Get(), nullptr) << c.what;
        else
            EXPECT_EQ(tail->ToUTF8(), c.expected) << c.what;
    }
    Vantix::StringRef tail = ConsoleLogView::TailOf(Str(longLog.c_str()), ConsoleLogView::kMaxShown);
    EXPECT_EQ(tail->ToUTF8(), std::string(5000, 'y')) << "5,001 characters show their last 5,000";
}

TEST_F(ScreenSmallTest, ThePanelSlotHidesTheCurrentPanelBeforeShowingTheNext)
{
    // Present moves the panel under the slot and works on its alpha, so the test reads the parent,
    // the two alphas and IsCurrent as the panels change.
    Ref<PanelSlot> slot = With<PanelSlot>("slot");
    Ref<StackPanel> first = Panel("first");
    Ref<StackPanel> second = Panel("second");
    slot->Present(first);
    EXPECT_EQ(first->get_transform()->get_parent().Get(), slot->get_transform().Get());
    EXPECT_FLOAT_EQ(Alpha(first), 1.0f);
    slot->Present(second);
    EXPECT_FLOAT_EQ(Alpha(first), 0.0f);
    EXPECT_FLOAT_EQ(Alpha(second), 1.0f);
    EXPECT_TRUE(slot->IsCurrent(second.As<System::Object>()));
    EXPECT_FALSE(slot->IsCurrent(first.As<System::Object>()));
    // The current panel presented again is hidden, then shown again.
    slot->Present(second);
    // Alpha 1 at the end fixes the order: showing first and hiding second would leave the panel
    // current but at alpha 0.
    EXPECT_FLOAT_EQ(Alpha(second), 1.0f);
    EXPECT_TRUE(slot->IsCurrent(second.As<System::Object>()));

    // The forwarder refreshes the slot and hides its own group.
    Ref<ZE::GameObject> forwarding = Node("forwarder");
    forwarding->AddComponent<ZE::CanvasGroup>();
    Ref<PanelSlotForwarder> forwarder = forwarding->AddComponent<PanelSlotForwarder>();
    forwarder->panelSlot = slot;
    forwarder->Present(first);
    EXPECT_TRUE(slot->IsCurrent(first.As<System::Object>()));
    forwarder->RefreshAndHide();
    EXPECT_FLOAT_EQ(Alpha(forwarder), 0.0f);
}

TEST_F(ScreenSmallTest, TheBlockedHiderWritesOnlyWhenTheBlockedStateChanges)
{
    Ref<ZE::GameObject> go = Node("content");
    Ref<BlockedHider> hider = go->AddComponent<BlockedHider>();
    hider->canvasGroup = go->AddComponent<ZE::CanvasGroup>();
    hider->behaviour = With<EmptyHandlerComponent>("target").As<ZE::Behaviour>();
    // The hider writes 0 or 1, so a value between them, here 0.5 and later 0.3, betrays any write.
    hider->canvasGroup->set_alpha(0.5f);
    Frame();
    EXPECT_FLOAT_EQ(hider->canvasGroup->get_alpha(), 0.5f) << "not blocked and up to date: nothing written";
    flow->SetCondition(Str(ScreenNames::kHudBlockedCondition), true);
    Frame();
    EXPECT_FLOAT_EQ(hider->canvasGroup->get_alpha(), 0.5f) << "the HUD block after a prestige is another condition";
    // Cleared before the real condition is set, so the hiding below can come from the blocking
    // condition alone.
    flow->SetCondition(Str(ScreenNames::kHudBlockedCondition), false);
    flow->SetCondition(Str(HudNames::kBlockingCondition), true);
    Frame();
    EXPECT_FLOAT_EQ(hider->canvasGroup->get_alpha(), 0.0f);
    EXPECT_FALSE(hider->behaviour->get_enabled());
    hider->canvasGroup->set_alpha(0.3f); // a designer's change while still blocked survives
    Frame();
    EXPECT_FLOAT_EQ(hider->canvasGroup->get_alpha(), 0.3f);
    flow->SetCondition(Str(HudNames::kBlockingCondition), false);
    Frame();
    // Unblocking writes a full 1, not the 0.3 or 0.5 set by hand earlier: no former alpha is
    // restored.
    EXPECT_FLOAT_EQ(hider->canvasGroup->get_alpha(), 1.0f);
    EXPECT_TRUE(hider->behaviour->get_enabled());
}

TEST_F(ScreenSmallTest, ThePlaceholderCleanerEmptiesItsContainersAndDropsItsObjects)
{
    Ref<ZE::GameObject> container = Node("container");
    Node("a", container);
    Node("b", container);
    Ref<ZE::GameObject> loose = Node("loose");
    Ref<ZE::GameObject> kept = Node("kept");
    Ref<PlaceholderCleaner> cleaner = With<PlaceholderCleaner>("cleaner");
    cleaner->containers = System::Array<Ref<ZE::GameObject>>::New(1);
    (*cleaner->containers)[0] = container;
    cleaner->objects = System::Array<Ref<ZE::GameObject>>::New(1);
    (*cleaner->objects)[0] = loose;
    // The checks wait two frames, which leaves time for objects destroyed during a frame to be
    // gone.
    Frame();
    Frame();
    EXPECT_EQ(container->get_transform()->get_childCount(), 0);
    // The reference stays set after the object is destroyed, so the engine's own bool conversion
    // is asked instead of comparing with null.
    EXPECT_FALSE(ZE::Object::OperatorBool(loose));
    EXPECT_TRUE(ZE::Object::OperatorBool(kept));

    With<PlaceholderCleaner>("empty"); // no arrays: nothing to do
    Frame();
    EXPECT_TRUE(ZE::Object::OperatorBool(kept));
}

TEST_F(ScreenSmallTest, TextsComeFromKeysAndValuesThroughTheLanguageTable)
{
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    // Both entries go straight into the loaded table; panel.unknown gets none, so the body text
    // has to fall back to its key.
    texts->m_Table->Set(Str("panel.title"), Str("Welcome"));
    texts->m_Table->Set(Str(DecimalValueLabel::kValueKey), Str("x{value}"));
    flow->SetVariable(Str(KeyedTextPanel::kTitleKeyVariable), Str("panel.title").As<System::Object>());
    flow->SetVariable(Str(KeyedTextPanel::kBodyKeyVariable), Str("panel.unknown").As<System::Object>());
    Ref<KeyedTextPanel> panel = With<KeyedTextPanel>("panel");
    // The text fields are filled before the first frame, in which the panel turns the two key
    // variables into texts.
    panel->titleText = Text("title");
    panel->bodyText = Text("body");
    Frame();
    EXPECT_EQ(TextOf(panel->titleText), "Welcome");
    EXPECT_EQ(TextOf(panel->bodyText), "panel.unknown") << "a key without text shows itself";

    Ref<DecimalValueLabel> label = With<DecimalValueLabel>("label");
    label->label = Text("value");
    // SetValue writes the label at once, with no frame in between: 1.5 takes the place of {value}
    // in x{value} and gives x1.5.
    label->SetValue(1.5f);
    EXPECT_EQ(TextOf(label->label), "x1.5");
}
TEST_F(ScreenSmallTest, TheConsoleButtonOpensTheConsoleOnlyWhileItIsOn)
{
    Singleton<MasterDataManager>::GetInstance()->GetData()->GetEnvironmentSettings()->environmentKind = 0; // development
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    // With a null callback the button starts without a listener, so the trigger counted below can
    // come only from the ConsoleButton added next.
    Ref<ZE::UI::Button> button = ButtonCalling("console", nullptr, nullptr);
    button->get_gameObject()->AddComponent<ConsoleButton>();
    Frame(); // Start wires the button
    ASSERT_TRUE(Tap(button.Get()));
    EXPECT_EQ(Fired(DevConsole::kOpenTrigger), 1);
    console->isEnabled = false; // a release build's console
    Tap(button.Get());
    // Fired counts over the whole test, so a count still at 1 means the second tap fired nothing.
    EXPECT_EQ(Fired(DevConsole::kOpenTrigger), 1);
    console->Detach();
}
} // namespace
