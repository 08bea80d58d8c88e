// The small shared displays: the sliding fill bar, the progress bar's texts and fills, the
// three-state switch, the condition-hidden group, the bound service text and the string list.
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/SmallHudComponents.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
class HudSmallComponentTest : public HudTest::HudFixture
{
protected:
    Ref<SlidingFillBar> Bar(float width, float x)
    {
        Ref<SlidingFillBar> bar = UiComponent<SlidingFillBar>("Bar");
        bar->get_transform().As<ZE::RectTransform>()->set_sizeDelta(ZE::Vector2(width, 10));
        bar->get_transform()->set_localPosition(ZE::Vector3(x, 5, 0));
        return bar;
    }
    std::string Text(const Ref<ZE::UI::Text>& t) { return t->GetText()->ToUTF8(); }
};

TEST_F(HudSmallComponentTest, FillBarSlidesLeftByTheUnfilledPart)
{
    Ref<SlidingFillBar> bar = Bar(200, 30);
    struct Case
    {
        float fraction, stored, x;
    } cases[] = {{0.0f, 0.0f, -170.0f}, {0.25f, 0.25f, -120.0f}, {1.0f, 1.0f, 30.0f}, {-0.5f, 0.0f, -170.0f}, {1.5f, 1.0f, 30.0f}};
    for (const Case& c : cases) // SetFill before Start captures the start first
    {
        bar->SetFill(c.fraction);
        EXPECT_FLOAT_EQ(bar->GetFill(), c.stored) << c.fraction;
        EXPECT_FLOAT_EQ(bar->get_transform()->get_localPosition().x, c.x) << c.fraction;
        EXPECT_FLOAT_EQ(bar->get_transform()->get_localPosition().y, 5.0f);
    }
    bar->Start();
    bar->SetFill(0.5f);
    EXPECT_FLOAT_EQ(bar->get_transform()->get_localPosition().x, -70.0f) << "the start is captured once";
}

TEST_F(HudSmallComponentTest, ProgressBarWritesWholeNumbersAndAClampedFill)
{
    AddText(ProgressBar::kProgressKey, "{current} of {needed}");
    AddText(ProgressBar::kCompleteKey, "Done");
    Ref<ProgressBar> progress = Component<ProgressBar>("Progress");
    progress->text = UiComponent<ZE::UI::Text>("Text");
    progress->fillBar = Bar(100, 0);
    progress->SetProgress(3, 0);
    EXPECT_EQ(Text(progress->text), "Done");
    EXPECT_FLOAT_EQ(progress->fillBar->GetFill(), 1.0f);
    progress->SetProgress(5, 4);
    EXPECT_EQ(Text(progress->text), "5 of 4");
    EXPECT_FLOAT_EQ(progress->fillBar->GetFill(), 1.0f) << "clamped";
    progress->SetProgressDouble(2.9, 10.0);
    EXPECT_EQ(Text(progress->text), "2 of 10") << "truncated";
    EXPECT_FLOAT_EQ(progress->fillBar->GetFill(), 0.29f);
    progress->SetProgressLong(int64_t{3000000000}, int64_t{12000000000});
    EXPECT_EQ(Text(progress->text), "3000000000 of 12000000000");
    EXPECT_FLOAT_EQ(progress->fillBar->GetFill(), 0.25f);
    progress->SetProgressLong(7, 0);
    EXPECT_EQ(Text(progress->text), "Done");
}

TEST_F(HudSmallComponentTest, SwitchShowsOneObjectAndTheGroupHidesUnderItsCondition)
{
    Ref<TriStateSwitch> sw = Component<TriStateSwitch>("Switch");
    sw->firstObject = Wrapper<ZE::GameObject>(MakeGameObject("A"));
    sw->secondObject = Wrapper<ZE::GameObject>(MakeGameObject("B"));
    sw->thirdObject = Wrapper<ZE::GameObject>(MakeGameObject("C"));
    sw->ShowSecond();
    EXPECT_FALSE(sw->firstObject->get_activeSelf());
    EXPECT_TRUE(sw->secondObject->get_activeSelf());
    EXPECT_FALSE(sw->thirdObject->get_activeSelf());
    sw->ShowThird();
    EXPECT_FALSE(sw->secondObject->get_activeSelf());
    EXPECT_TRUE(sw->thirdObject->get_activeSelf());

    Ref<ConditionHiddenGroup> hidden = Component<ConditionHiddenGroup>("Hidden");
    hidden->canvasGroup = UiComponent<ZE::CanvasGroup>("Group");
    hidden->canvasGroup->set_alpha(0.3f);
    hidden->Update();
    EXPECT_FLOAT_EQ(hidden->canvasGroup->get_alpha(), 1.0f) << "a condition never set shows the group";
    flow->SetCondition(Str(ConditionHiddenGroup::kCondition), true);
    hidden->Update();
    EXPECT_FLOAT_EQ(hidden->canvasGroup->get_alpha(), 0.0f);
}

TEST_F(HudSmallComponentTest, BoundTextFillsItsTemplateWithTheNamedValue)
{
    Ref<ServicePropertyText> bound = UiComponent<ZE::UI::Text>("Label")->get_gameObject()->AddComponent<ServicePropertyText>();
    bound->text = bound->GetComponent<ZE::UI::Text>();
    bound->text->SetText(Vantix::Format("Charges {0}", Str(HudNames::kValueToken)));
    bound->propertyName = Str("BoostCharges");
    bound->Refresh();
    EXPECT_EQ(Text(bound->text), std::string("Charges ") + HudNames::kValueToken) << "nothing before a template is captured";
    struct Case
    {
        int64_t value;
        bool number, capped;
        const char* shown;
    } cases[] = {{12, false, false, "Charges 12"}, {1500, true, true, "Charges 999"}, {1500, true, false, "Charges 1500"}, {300, true, true, "Charges 300"}};
    bound->OnEnable();
    for (const Case& c : cases)
    {
        state->boostCharges = c.value;
        bound->formatAsNumber = c.number;
        bound->capValue = c.capped;
        bound->Refresh();
        EXPECT_EQ(Text(bound->text), c.shown) << c.value;
    }
    bound->propertyName = Str("NoSuchValue");
    bound->Refresh();
    EXPECT_EQ(Text(bound->text), "Charges 300") << "an unknown name changes nothing";
    EXPECT_EQ(m_Log.Count("publish no value named NoSuchValue"), 1);
}

TEST_F(HudSmallComponentTest, StringListRebuildsOnlyForADifferentSetAndFormatsItsNumber)
{
    AddText(StringListPanel::kNumberKey, "Total {value}");
    Ref<StringListPanel> panel = UiComponent<StringListPanel>("Panel");
    panel->numberText = UiComponent<ZE::UI::Text>("Number");
    panel->container = Wrapper<ZE::GameObject>(MakeRect("Rows"));
    panel->rowPrefab = UiComponent<StringListRow>("RowPrefab");
    panel->rowPrefab->label = panel->rowPrefab->get_gameObject()->AddComponent<ZE::UI::Text>();
    Ref<ZE::Transform> rows = panel->container->get_transform();
    auto list = [](std::initializer_list<const char*> items) {
        Vantix::ListRef<Vantix::StringRef> l = Vantix::New<Vantix::List<Vantix::StringRef>>();
        for (const char* s : items)
            l->Add(Str(s));
        return l;
    };
    panel->SetItems(list({"alpha", "beta"}));
    ASSERT_EQ(rows->get_childCount(), 2);
    EXPECT_EQ(Text(rows->GetChild(1)->get_gameObject()->GetComponent<StringListRow>()->label), "beta");
    Ref<ZE::Transform> first = rows->GetChild(0);
    panel->SetItems(list({"beta", "alpha", "beta"}));
    EXPECT_EQ(rows->GetChild(0).Get(), first.Get()) << "the same strings in another order change nothing";
    panel->SetItems(list({"gamma"}));
    Frame(); // destruction completes at the end of the frame
    EXPECT_EQ(rows->get_childCount(), 1);
    EXPECT_FALSE(ZE::Object::OperatorBool(first)) << "the old rows are destroyed";

    panel->ShowNumber(1234.567);
    EXPECT_EQ(Text(panel->numberText), "Total 1234.56");
    panel->ShowNumber(12345678.0);
    EXPECT_EQ(Text(panel->numberText).rfind("Total 12.345", 0), 0u) << Text(panel->numberText);
}
} // namespace
