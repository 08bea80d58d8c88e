// The prestige result popup and the new cabbie reveal: the message picked by the prestige count,
// the worked-out multiplier count-up, one collect, releasing the HUD; the collection positions
// and the single claim of the reveal.
#include <limits>

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Popups/NewCabbieReveal.h"
#include "Game/UI/Popups/PrestigeResultPopup.h"
#include "Game/World/ImageLoader.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Objects/GameManager.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// The tests run the prestige result popup and the new cabbie reveal against the fixture's saved
// state, flow variables and services, with the views wired by hand. AfterPrestige writes what a
// prestige leaves behind, MakePopup builds a hidden view, and ShowIfPending turns the first into
// the second, so that order matters. From there each test makes the calls that otherwise come with
// the animations, such as SetCollectReady, OnCollectDone or OnClaimAnimationDone, which lets it
// check what is refused between two steps.
class PopupPrestigeResultTest : public HudTest::HudFixture
{
protected:
    bool UsesContentMasterData() const override { return true; }
    void SetUp() override
    {
        HudFixture::SetUp();
        resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
        GetManagerRegistry().Set(kResourceManagerSlot, resources);
        loader = Singleton<ImageLoader>::Create();
        AddText("prestige.first", "Well done");
        AddText("prestige.second", "Again!");
        AddText(NewCabbieReveal::kCountKey, "{position}/{total}");
        Vantix::ListRef<Ref<GeneralListEntry>> messages = Vantix::New<Vantix::List<Ref<GeneralListEntry>>>();
        // The order of the entries matters: the first prestige takes the first entry, the second
        // the next one, and higher counts stay on the last. Each entry pairs a cabbie id with the
        // text key of the message.
        for (auto [cabbie, key] : {std::pair{"ann", "prestige.first"}, std::pair{"bo", "prestige.second"}})
        {
            Ref<GeneralListEntry> e = Vantix::New<GeneralListEntry>();
            e->first = Str(cabbie);
            e->second = Str(key);
            messages->Add(e);
        }
        Singleton<MasterDataManager>::GetInstance()->GetData()->GetGeneralSettings()->entries = messages;
    }
    void TearDown() override
    {
        // Set-up is undone in reverse: the loader's root is let go before the managers, and the
        // registry slot is emptied so that the next test doesn't find this test's resource manager
        // there.
        loader = nullptr;
        ReleasePreloadManager();
        GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
        HudFixture::TearDown();
    }
    // The state a prestige leaves behind.
    void AfterPrestige(int64_t prestiges, double before)
    {
        // The popup picks its cabbie and message by this count.
        state->stat10 = Vantix::BigInteger(prestiges);
        // Flow variables hold objects, so the double is boxed and passed on as a plain object. The
        // box keeps an infinite value as it is, which one of the tests relies on.
        flow->SetVariable(Str(HudNames::kOldMultiplierVariable), Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(before))));
        flow->SetVariable(Str(HudNames::kNewMultiplierVariable), Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(3.0))));
        // The HUD stays blocked until the collect is done; OnCollectDone has to clear this again
        // together with the two multiplier variables.
        flow->SetCondition(Str(HudNames::kHudBlockedCondition), true);
    }
    Ref<PrestigeResultPopup> MakePopup()
    {
        Ref<PrestigeResultPopup> popup = Component<PrestigeResultPopup>("Popup");
        Ref<ZE::GameObject> viewObject = Wrapper<ZE::GameObject>(MakeRect("View"));
        // The view sits on an object of its own, so hiding it leaves the popup's object active.
        popup->view = viewObject->AddComponent<PrestigeResultView>();
        popup->view->popup = popup;
        popup->view->nameText = UiComponent<ZE::UI::Text>("Name");
        popup->view->messageText = UiComponent<ZE::UI::Text>("Message");
        popup->view->valueText = UiComponent<ZE::UI::Text>("Value");
        popup->view->portrait = UiComponent<ZE::UI::Image>("Portrait");
        // The view starts hidden, so a test that finds it active knows that ShowIfPending opened
        // it.
        viewObject->SetActive(false);
        return popup;
    }
    std::string Text(const Ref<ZE::UI::Text>& t) { return t->GetText()->ToUTF8(); }

    ResourceManager* resources = nullptr;
    Vantix::Root<ImageLoader> loader;
};

TEST_F(PopupPrestigeResultTest, PrestigeCountPicksTheMessageAndTheLastOneRepeats)
{
    struct Case
    {
        int64_t prestiges;
        const char* message;
        // A count of 3 runs past the two entries of SetUp and must stay on "bo" instead of reading
        // beyond the list.
        const char* cabbie;
    } cases[] = {{1, "Well done", "cabbie.ann"}, {2, "Again!", "cabbie.bo"}, {3, "Again!", "cabbie.bo"}};
    for (const Case& c : cases)
    {
        AfterPrestige(c.prestiges, 2.0);
        Ref<PrestigeResultPopup> popup = MakePopup();
        popup->ShowIfPending();
        EXPECT_TRUE(popup->view->get_gameObject()->get_activeSelf());
        EXPECT_EQ(Text(popup->view->messageText), c.message) << c.prestiges;
        EXPECT_EQ(Text(popup->view->nameText), Singleton<Localization>::GetInstance()->Get(Str(c.cabbie))->ToUTF8()) << c.prestiges;
        EXPECT_TRUE(FlagVariable(HudNames::kPopupOpenVariable));
    }
}

TEST_F(PopupPrestigeResultTest, MultiplierCountsUpFromTheOldToTheNewTotal)
{
    AfterPrestige(1, 2.0);
    GameServices::Get()->GetBoosts()->SetPrestigeMultiplier(Vantix::BigInteger(int64_t{3})); // the new total
    Ref<PrestigeResultPopup> popup = MakePopup();
    popup->ShowIfPending();
    Ref<PrestigeResultView> view = popup->view;
    EXPECT_EQ(Text(view->valueText), "x2") << "the old multiplier before the count starts";
    // The count is started by hand at second 10, and ShowCount gets the time as an argument, so
    // the test depends on no clock.
    view->counting = true;
    view->countStartTime = 10.0f;
    struct Case
    {
        float at;
        // The value runs evenly from 2 to 3 within one second and is rounded for display: at 10.25
        // it is 2.25 and shows x2, at 10.75 it is 2.75 and shows x3. At 15 the count is long over
        // and holds the new total instead of running on.
        const char* shown;
    } cases[] = {{10.0f, "x2"}, {10.25f, "x2"}, {10.5f, "x2"} /* 2.5: the even neighbour */, {10.75f, "x3"}, {11.0f, "x3"}, {15.0f, "x3"}};
    for (const Case& c : cases)
    {
        view->ShowCount(c.at);
        EXPECT_EQ(Text(view->valueText), c.shown) << c.at;
    }
}

TEST_F(PopupPrestigeResultTest, CollectOnceThenCloseReleasesTheHud)
{
    // No count can start from an infinite value, so the view has to fall back to the new total.
    AfterPrestige(1, std::numeric_limits<double>::infinity());
    Ref<PrestigeResultPopup> popup = MakePopup();
    popup->ShowIfPending();
    Ref<PrestigeResultView> view = popup->view;
    EXPECT_EQ(Text(view->valueText).rfind("x", 0), 0u) << "an infinite old multiplier shows the new total";
    // This collect comes too early and must leave no trace, or the one after SetCollectReady would
    // be refused as a second.
    view->Collect();
    EXPECT_FALSE(view->collected) << "not before the animation allows it";
    view->SetCollectReady();
    EXPECT_TRUE(popup->OnBack()) << "the back key collects while the view is up";
    EXPECT_TRUE(view->collected);
    // Collecting only marks the view; the clean-up of the flow, the hiding and the close trigger
    // follow here.
    view->OnCollectDone();
    EXPECT_FALSE(flow->GetCondition(Str(HudNames::kHudBlockedCondition)));
    EXPECT_FALSE(flow->HasVariable(Str(HudNames::kOldMultiplierVariable)));
    EXPECT_FALSE(flow->HasVariable(Str(HudNames::kNewMultiplierVariable)));
    EXPECT_FALSE(FlagVariable(HudNames::kPopupOpenVariable));
    EXPECT_FALSE(view->get_gameObject()->get_activeSelf());
    EXPECT_EQ(Fired(PrestigeResultPopup::kCloseTrigger), 1);
    // With the view hidden there is nothing left to collect, so the back key is reported as not
    // handled.
    EXPECT_FALSE(popup->OnBack());
}

TEST_F(PopupPrestigeResultTest, NothingPendingShowsNothing)
{
    // AfterPrestige is left out on purpose, so the flow holds no multiplier variables.
    Ref<PrestigeResultPopup> popup = MakePopup();
    popup->ShowIfPending();
    EXPECT_FALSE(popup->view->get_gameObject()->get_activeSelf());
    EXPECT_FALSE(flow->HasVariable(Str(HudNames::kPopupOpenVariable)));
}

TEST_F(PopupPrestigeResultTest, RevealPresentsEachWaitingCabbieWithItsCollectionPlace)
{
    for (const char* id : {"ann", "bo", "cy"})
    {
        Ref<CabbieRecord> c = Vantix::New<CabbieRecord>();
        c->id = Str(id);
        state->cabbies->Set(Str(id), c);
    }
    // Emptied first so that exactly the two ids below wait, whatever the fixture's state started
    // with.
    state->cabbieRevealQueue->Clear();
    state->cabbieRevealQueue->Add(Str("bo"));
    state->cabbieRevealQueue->Add(Str("cy"));
    Ref<NewCabbieReveal> reveal = Component<NewCabbieReveal>("Reveal");
    reveal->nameText = UiComponent<ZE::UI::Text>("Name");
    reveal->countText = UiComponent<ZE::UI::Text>("Count");
    // Start presents the head of the queue without removing it: "bo" is the second of three
    // cabbies, hence 2/3, and both ids still wait.
    reveal->Start();
    EXPECT_EQ(reveal->countText->GetText()->ToUTF8(), "2/3");
    EXPECT_EQ(reveal->nameText->GetText()->ToUTF8(), Singleton<Localization>::GetInstance()->Get(Str("cabbie.bo"))->ToUTF8());
    reveal->OnClaim();
    EXPECT_EQ(state->cabbieRevealQueue->Count(), 2) << "claiming waits for the animation";
    reveal->EnableClaim();
    reveal->OnClaim();
    reveal->OnClaim();
    EXPECT_EQ(state->cabbieRevealQueue->Count(), 1) << "a second press before the animation ends does nothing";
    // The end of the animation moves on to the next waiting cabbie and accepts a claim again,
    // which is why the claim below needs no second EnableClaim.
    reveal->OnClaimAnimationDone();
    EXPECT_EQ(reveal->countText->GetText()->ToUTF8(), "3/3");
    EXPECT_EQ(Fired(NewCabbieReveal::kCloseTrigger), 0);
    reveal->OnClaim();
    // The queue is empty now, and only this makes the reveal fire its close trigger; after "bo" it
    // stayed open for "cy".
    reveal->OnClaimAnimationDone();
    EXPECT_EQ(state->cabbieRevealQueue->Count(), 0);
    EXPECT_EQ(Fired(NewCabbieReveal::kCloseTrigger), 1);
}
} // namespace
