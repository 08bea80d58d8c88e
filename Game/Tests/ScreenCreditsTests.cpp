// The settings page's credits list (built from the repository's credits settings, and from a
// table with an unknown kind and a section without lines) and its social platform row, over the
// engine's game-services layer and its scripted stand-in.
#include <string>
#include <vector>

#include "Game/Common/Singleton.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Services/SocialPlatformService.h"
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Popups/MessageDialog.h"
#include "Game/UI/Screens/SettingsScreens.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Social/GameCenterPlatform.h"
#include "Platform/Services/GameCenterService.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Runtime/EngineServices/Platform/GameCenter.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// Builds a credits list with its templates and reads the result back as text. The list fills
// itself from the master data when it starts, so a test that wants other entries has to replace
// them before calling Build. Page then turns the content's children into one string that can be
// compared whole.
class ScreenCreditsTest : public ScreenTest::ScreenFixture
{
protected:
    // The page as its prefab has it: three inactive templates beside the content.
    void Build(bool withContent = true)
    {
        Ref<ZE::GameObject> root = Node("credits");
        Ref<ZE::GameObject> section = Node("section", root);
        Ref<CreditsSection> s = section->AddComponent<CreditsSection>();
        s->titleText = Text("title", section);
        s->linePrefab = Text("line", section);
        s->linesContainer = Node("lines", section)->get_transform().As<ZE::Component>();
        s->linePrefab->get_transform()->SetParent(root->get_transform(), false); // a template, not a line
        Ref<CreditsHeading> h = Node("heading", root)->AddComponent<CreditsHeading>();
        h->titleText = Text("title", h->get_gameObject());
        Ref<CreditsSubheading> sh = Node("subheading", root)->AddComponent<CreditsSubheading>();
        sh->titleText = Text("title", sh->get_gameObject());
        for (Ref<ZE::GameObject> t : {section, h->get_gameObject(), sh->get_gameObject(), s->linePrefab->get_gameObject()})
            t->SetActive(false);
        list = root->AddComponent<CreditsList>();
        list->sectionPrefab = s;
        list->headingPrefab = h;
        list->subheadingPrefab = sh;
        if (withContent)
        {
            list->content = Node("content", root)->get_transform().As<ZE::Component>();
            // If the list did not empty its content first, this node would come out of Page as
            // "?left over" and break every comparison with it.
            Node("left over", list->content->get_gameObject()); // from an earlier showing
        }
        Frame(); // Start
        Frame(); // destroyed objects go
    }
    void TearDown() override
    {
        list = nullptr;
        ScreenFixture::TearDown();
    }
    // What the content shows, one line an entry: "H:title", "S:title", "T:title[line|line]".
    std::string Page()
    {
        std::string out;
        Ref<ZE::Transform> t = list->content->get_transform();
        // Goes by child order, which is the order on screen, so a comparison covers the sequence
        // of entries as well as their texts.
        for (int32_t i = 0; i < t->get_childCount(); ++i)
        {
            Ref<ZE::GameObject> go = t->GetChild(i)->get_gameObject();
            // Entries are told apart by the component they carry, and a child with none of the
            // three is printed with a question mark, so nothing unexpected goes unnoticed.
            if (Ref<CreditsHeading> h = go->GetComponent<CreditsHeading>(); h.Get() != nullptr)
                out += "H:" + TextOf(h->titleText) + "\n";
            else if (Ref<CreditsSubheading> s = go->GetComponent<CreditsSubheading>(); s.Get() != nullptr)
                out += "S:" + TextOf(s->titleText) + "\n";
            else if (Ref<CreditsSection> c = go->GetComponent<CreditsSection>(); c.Get() != nullptr)
            {
                out += "T:" + TextOf(c->titleText) + "[";
                Ref<ZE::Transform> lines = c->linesContainer->get_transform();
                // Lines are joined with a bar between them: two lines a and b give [a|b], and a
                // section without lines gives [].
                for (int32_t j = 0; j < lines->get_childCount(); ++j)
                    out += (j > 0 ? "|" : "") + TextOf(lines->GetChild(j)->get_gameObject()->GetComponent<TextKit::KitUiText>());
                out += "]\n";
            }
            else
                out += "?" + go->get_name()->ToUTF8() + "\n";
        }
        return out;
    }
    Ref<CreditsEntry> Entry(const char* key, int32_t kind, std::initializer_list<const char*> lines, bool withLines = true)
    {
        Ref<CreditsEntry> e = Vantix::New<CreditsEntry>();
        e->titleKey = Str(key);
        e->kind = kind;
        // Without this step the entry's lines stay null, which is a different case from an empty
        // list; the tests use both.
        if (withLines)
        {
            e->lines = Vantix::New<Vantix::List<Vantix::StringRef>>();
            for (const char* l : lines)
                e->lines->Add(Str(l));
        }
        return e;
    }

    Vantix::Root<CreditsList> list;
};
} // namespace

TEST_F(ScreenCreditsTest, ThePageFollowsTheCreditsSettingsInOrder)
{
    Build();
    // Titles through the language tables; lines are shown as stored.
    EXPECT_EQ(Page(), "H:" + Localized("credits.game") + "\n" + "T:" + Localized("credits.design") + "[The Zavel team]\n" + "S:" +
                          Localized("credits.engine") + "\n" + "T:" + Localized("credits.code") + "[The Zavel team|Debian's libraries]\n");
}

TEST_F(ScreenCreditsTest, UnknownKindsShowNothingAndASectionWithoutLinesShowsItsTitle)
{
    Ref<CreditsSettings> settings = Singleton<MasterDataManager>::GetInstance()->GetData()->GetCreditsSettings();
    // The whole list is replaced before Build, so none of the repository's entries mix with these
    // three.
    settings->entries = Vantix::New<Vantix::List<Ref<CreditsEntry>>>();
    settings->entries->Add(Entry("a", 3, {"hidden"}));
    settings->entries->Add(Entry("b", 0, {}, false));
    settings->entries->Add(Entry("c", 2, {}));
    Build();
    // Three entries give two rows. Kind 3 leaves no trace, not even its line; kind 0 with null
    // lines still shows its title; kind 2 is a subheading. The keys have no translation, so they
    // appear as they are.
    EXPECT_EQ(Page(), "T:b[]\nS:c\n");
}

TEST_F(ScreenCreditsTest, MissingContentOrSectionTemplateIsReportedAndBuildsNothing)
{
    Build(false);
    // Build runs two frames, so a count of one also shows that the report is not repeated each
    // frame.
    EXPECT_EQ(m_Log.Count("The credits have no content to fill"), 1);

    // The second list has content but no templates, so it gets past the first check and stops at
    // the section template.
    list = nullptr;
    Ref<ZE::GameObject> root = Node("credits2");
    list = root->AddComponent<CreditsList>();
    list->content = Node("content", root)->get_transform().As<ZE::Component>();
    Frame();
    EXPECT_EQ(m_Log.Count("The credits have no section prefab"), 1);
    EXPECT_EQ(list->content->get_transform()->get_childCount(), 0);
}

namespace
{
// Sets up one row over the social service, with the platform below it scripted. The platform's
// state is static and outlives a test, so it is reset before the service is created and again
// after the row and the service are let go.
class ScreenSocialToggleTest : public ScreenTest::ScreenFixture
{
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        ResetPlatform();
        social = Singleton<SocialPlatformService>::Create();
        Ref<ZE::GameObject> root = Node("social");
        toggle = root->AddComponent<SocialToggle>();
        toggle->titleText = Text("title", root);
        toggle->subtitleText = Text("subtitle", root);
        button = ButtonCalling("row", root, System::Delegate<void()>::Bind<&SocialToggle::OnButton>(toggle.Get()));
        Frame();
    }
    void TearDown() override
    {
        toggle = nullptr;
        button = nullptr;
        social = nullptr;
        ResetPlatform();
        ScreenFixture::TearDown();
    }
    // Clears three layers: the scripted platform, the service's callback queue and the managed
    // platform class. Whatever stayed in one of them would reach the next test or the next case.
    static void ResetPlatform()
    {
        GameKit::ResetForTests();
        ResetGameCenterForTests();
        ZE::SocialPlatforms::GameCenter::GameCenterPlatform::ResetForTests();
    }
    // The platform's answers that wait for the main thread, as the player loop hands them over.
    static void DeliverAnswers()
    {
        // Reads the count anew each time round, so an answer queued while another is being
        // delivered is handed over too.
        while (GetQueuedGameCenterCallbackCount() > 0)
            DeliverGameCenterCallback();
    }
    Vantix::Root<SocialPlatformService> social;
    Vantix::Root<SocialToggle> toggle;
    Vantix::Root<ZE::UI::Button> button;
};
} // namespace

TEST_F(ScreenSocialToggleTest, TextsFollowTheSignInWithinAFrame)
{
    EXPECT_EQ(TextOf(toggle->titleText), Localized(SocialToggle::kSignedOutTitleKey));
    EXPECT_EQ(TextOf(toggle->subtitleText), Localized(SocialToggle::kSignedOutSubtitleKey));
    // Set directly on the service, with no tap and no message, so the row can only learn of it by
    // looking again each frame.
    social->loggedIn = true; // signed in outside the row
    Frame();
    EXPECT_EQ(TextOf(toggle->titleText), Localized(SocialToggle::kSignedInTitleKey));
    EXPECT_EQ(TextOf(toggle->subtitleText), Localized(SocialToggle::kSignedInSubtitleKey));
}

TEST_F(ScreenSocialToggleTest, TapsRecordThePlayersChoice)
{
    // Signed out: a tap clears all three flags, whatever the sign-in prompt stored.
    state->socialDisabled = state->socialFlagB = state->socialPromptAnswered = true;
    // Cleared so that the check below sees the save asked for by this tap.
    services->stateHost->savePending = false;
    ASSERT_TRUE(Tap(button.Get()));
    EXPECT_FALSE(state->socialDisabled);
    EXPECT_FALSE(state->socialFlagB);
    EXPECT_FALSE(state->socialPromptAnswered);
    EXPECT_TRUE(services->stateHost->savePending);
    EXPECT_EQ(Fired(MessageDialog::kFixedCTrigger), 0);

    // Signed in: a tap switches the platform off and tells the player so.
    social->loggedIn = true;
    // The same button now takes the other branch: it sets the disabled flag the first tap had
    // cleared, and opens the dialog that did not appear then.
    ASSERT_TRUE(Tap(button.Get()));
    EXPECT_TRUE(state->socialDisabled);
    EXPECT_EQ(Fired(MessageDialog::kFixedCTrigger), 1);
    EXPECT_EQ(flow->GetVariable(Str(MessageDialog::kTitleVariable)).As<System::String>()->ToUTF8(), "Signed out");
    EXPECT_EQ(flow->GetVariable(Str(MessageDialog::kBodyVariable)).As<System::String>()->ToUTF8(),
              "The game no longer uses game services. Tap the row again to sign in.");
}

TEST_F(ScreenSocialToggleTest, ATapSignsInThroughThePlatformAndShowsItsAnswer)
{
    // With no service the failure shows after a single frame; with one, the row waits for the
    // answer. The accepted case has to stay last, because the steps after the loop start from a
    // signed-in player.
    struct Case
    {
        const char* name;
        bool available, succeeds;
        const char* title;
        const char* subtitle;
    } cases[] = {
        {"no service", false, false, SocialToggle::kSignedOutTitleKey, SocialToggle::kSignInFailedSubtitleKey},
        {"refused", true, false, SocialToggle::kSignedOutTitleKey, SocialToggle::kSignInFailedSubtitleKey},
        {"accepted", true, true, SocialToggle::kSignedInTitleKey, SocialToggle::kSignedInSubtitleKey},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ResetPlatform();
        // The row and the service are kept from case to case, so the last result is wiped here;
        // otherwise the refused case would begin with the failure text of the one before.
        social->loggedIn = social->signInFailed = false;
        GameKit::EditScript([&](GameKit::Script& script) {
            script.available = c.available;
            script.authenticationSucceeds = c.succeeds;
            script.localPlayer.playerID = "G:1";
        });
        ASSERT_TRUE(Tap(button.Get()));
        Frame();
        if (c.available)
        {
            // The service has not answered yet: the row still shows what it knew.
            EXPECT_EQ(GameKit::GetCalls(), std::vector<std::string>{"authenticate"});
            EXPECT_EQ(TextOf(toggle->subtitleText), Localized(SocialToggle::kSignedOutSubtitleKey));
            // The answer needs three steps: the platform completes the call, the queued callback
            // is delivered on the main thread, and a frame lets the row read the new state.
            GameKit::RunPendingCompletions();
            DeliverAnswers();
            Frame();
        }
        EXPECT_EQ(social->IsAuthenticated(), c.succeeds);
        EXPECT_EQ(TextOf(toggle->titleText), Localized(c.title));
        EXPECT_EQ(TextOf(toggle->subtitleText), Localized(c.subtitle));
    }

    // Signed in, a tap signs out: the game stops reporting to the platform at once.
    ASSERT_TRUE(Tap(button.Get()));
    Frame();
    EXPECT_FALSE(social->IsAuthenticated());
    EXPECT_EQ(TextOf(toggle->titleText), Localized(SocialToggle::kSignedOutTitleKey));
    EXPECT_EQ(TextOf(toggle->subtitleText), Localized(SocialToggle::kSignedOutSubtitleKey)) << "signing out is no failure";
    // Starts as true, so a false afterwards proves that the callback ran, and ran before
    // ReportProgress returned.
    bool reported = true;
    social->ReportProgress(Str("a1"), nullptr, System::Delegate<void(Ref<System::Object>, bool, bool)>::From([&](Ref<System::Object>, bool ok, bool) { reported = ok; }), 100.0);
    EXPECT_FALSE(reported);
    GameKit::RunPendingCompletions();
    // Pending completions were run first, so a report sent late would be in the list as well.
    // Searching from position 0 backwards matches only calls that begin with the name.
    for (const std::string& call : GameKit::GetCalls())
        EXPECT_EQ(call.rfind("reportAchievement", 0), std::string::npos) << call;

    // Signing in again asks the platform, whose player is still known: in at once.
    ASSERT_TRUE(Tap(button.Get()));
    // The script still accepts, as the last case left it, so this sign-in needs no new setup and
    // passes through the same steps as the first.
    GameKit::RunPendingCompletions();
    DeliverAnswers();
    Frame();
    EXPECT_TRUE(social->IsAuthenticated());
    EXPECT_EQ(TextOf(toggle->titleText), Localized(SocialToggle::kSignedInTitleKey));
}
