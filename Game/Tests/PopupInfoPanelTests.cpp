// The information panel: the four texts read each opening, the body replacement, the boost
// pack's whole minutes and the reward taken once.
#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/Tests/RewardFlightEar.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/RewardFlight.h"
#include "Game/UI/Popups/InfoPanel.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// Drives the panel through flow variables. Open stores the four text keys, a test adds optional
// ones such as the duration or the reward, and Fill is then called by hand to read them.
class PopupInfoPanelTest : public HudTest::HudFixture
{
protected:
    void SetUp() override
    {
        Vantix::RegisterManagedClass<GameTest::RewardFlightEar>();
        HudFixture::SetUp();
    }
    void Set(const char* name, const char* value) { flow->SetVariable(Str(name), Str(value).As<System::Object>()); }
    void Open()
    {
        Set(InfoPanel::kTitleKeyVariable, "info.title");
        Set(InfoPanel::kSubtitleKeyVariable, "info.subtitle");
        Set(InfoPanel::kBodyKeyVariable, "info.body");
        Set(InfoPanel::kFourthKeyVariable, "info.fourth");
    }
    // Wires three texts and leaves the image and the reward source unset, so the first test also
    // covers a Fill with those parts missing.
    Ref<InfoPanel> Make()
    {
        Ref<InfoPanel> panel = Component<InfoPanel>("Info");
        panel->text1 = UiComponent<ZE::UI::Text>("T1");
        panel->bodyText = UiComponent<ZE::UI::Text>("Body");
        panel->durationText = UiComponent<ZE::UI::Text>("Duration");
        return panel;
    }
    // Adds a pack to the trunk settings. The duration variable later names the pack by this id,
    // and the seconds in firstValue are what the panel turns into minutes.
    void AddBoostPack(const char* id, float seconds)
    {
        Ref<ArtListRecord1> pack = Vantix::New<ArtListRecord1>();
        pack->id = Str(id);
        pack->firstValue = seconds;
        Ref<TrunkSettings> trunks = Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings();
        // The list is made only when there is none, so a second call keeps the first pack: after
        // "short" and "shorter" it holds both.
        if (trunks->artList1.Get() == nullptr)
            trunks->artList1 = Vantix::New<Vantix::List<Ref<ArtListRecord1>>>();
        trunks->artList1->Add(pack);
    }
};

TEST_F(PopupInfoPanelTest, BodyReplacementDurationAndRewardAreUsedOnce)
{
    AddText("info.title", "Title");
    AddText("info.body", "You get {n}");
    // Both lengths sit one second below a whole minute. 119 / 60 gives 1 and 59 / 60 gives 0,
    // while rounding to the nearest minute would give 2 and 1.
    AddBoostPack("short", 119.0f);
    AddBoostPack("shorter", 59.0f);
    Ref<InfoPanel> panel = Make(); // enabled before its first opening: shows nothing yet
    Open();
    Set(InfoPanel::kTokenVariable, "{n}");
    Set(InfoPanel::kValueVariable, "12");
    Set(InfoPanel::kDurationVariable, "short");
    // The amount is stored as a boxed BigInteger, and the cast only views that box as the plain
    // object that SetVariable takes.
    flow->SetVariable(Str(InfoPanel::kRewardVariable), Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(Vantix::BigInteger(int64_t{500})))));
    panel->Fill();
    EXPECT_EQ(panel->text1->GetText()->ToUTF8(), "Title");
    EXPECT_EQ(panel->bodyText->GetText()->ToUTF8(), "You get 12");
    EXPECT_EQ(panel->durationText->GetText()->ToUTF8(), std::string("1") + InfoPanel::kMinutesSuffix) << "119 s is one whole minute";
    EXPECT_FALSE(flow->HasVariable(Str(InfoPanel::kRewardVariable))) << "the reward flies once";

    // Cleared by hand, because the text left by the first Fill would otherwise still read one
    // minute and look like a second duration.
    panel->durationText->SetText(Str(""));
    panel->Fill(); // opened again without new variables
    EXPECT_EQ(panel->text1->GetText()->ToUTF8(), "Title") << "the keys are read, not taken";
    EXPECT_EQ(panel->bodyText->GetText()->ToUTF8(), "You get {n}") << "no replacement the second time";
    EXPECT_EQ(panel->durationText->GetText()->ToUTF8(), "") << "no duration the second time";

    // The first Fill used up the duration, so it has to be set again for this opening.
    Set(InfoPanel::kDurationVariable, "shorter");
    Set(InfoPanel::kTokenVariable, "");
    panel->Fill();
    EXPECT_EQ(panel->durationText->GetText()->ToUTF8(), std::string("0") + InfoPanel::kMinutesSuffix);
    EXPECT_EQ(panel->bodyText->GetText()->ToUTF8(), "You get {n}") << "an empty token replaces nothing";
}

TEST_F(PopupInfoPanelTest, RewardFliesFromTheSourceObjectAsKindThirteen)
{
    Ref<GameTest::RewardFlightEar> ear = Component<GameTest::RewardFlightEar>("Ear");
    // The ear must be listening before Fill, since the flight is announced during that call.
    Singleton<MessageBus>::GetInstance()->AddListener(ear->get_gameObject());
    Ref<InfoPanel> panel = Make();
    panel->rewardSource = ZE::GameObject::Create(Str("Source"));
    // The three coordinates differ, so a start with x and z swapped would fail the checks below.
    panel->rewardSource->get_transform()->set_position(ZE::Vector3(3, 4, 5));
    Open();
    flow->SetVariable(Str(InfoPanel::kRewardVariable), Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(Vantix::BigInteger(int64_t{750})))));
    panel->Fill();
    EXPECT_EQ(ear->flights, 1);
    EXPECT_EQ(ear->kind, InfoPanel::kRewardKind);
    EXPECT_EQ(ear->amount, Vantix::BigInteger(int64_t{750}));
    EXPECT_EQ(ear->start.x, 3.0f);
    EXPECT_EQ(ear->start.z, 5.0f);
    // The reward variable is not set again, so this Fill has nothing to send and the count stays
    // at 1.
    panel->Fill();
    EXPECT_EQ(ear->flights, 1) << "the amount was taken out";
}
} // namespace
