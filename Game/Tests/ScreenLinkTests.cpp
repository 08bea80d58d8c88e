// The support mail buttons and the player link button: the links they hand to the application's
// URL opener, and the throttled server check after a mail.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Persistence/SecureStorage.h"
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Screens/SupportLinks.h"
#include "Game/World/SceneRewardGranter.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Platform/UIKit/ApplicationState.h"
#include "Platform/Vantix/VantixFormat.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;
namespace ZE = ZavelEngine;

namespace
{
// Each test adds a link component to a button, taps it and compares the newest address in the URL
// opener's list with the expected text. SetUp puts known addresses into the settings object behind
// the master data singleton, so the start of a mail link can be compared word for word. The tests
// move the clock s_Now by hand to drive the throttle, and rewards->lastRequestTime tells whether a
// tap sent a request. A new component needs a Frame before its first tap.
class ScreenLinkTest : public ScreenTest::ScreenFixture
{
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        ResetApplicationStateForTests();
        settings = Singleton<MasterDataManager>::GetInstance()->GetData()->GetGeneralSettings();
        settings->supportAddress = Str("help@example.org");
        settings->secondSupportAddress = Str("ideas@example.org");
        rewards = Vantix::New<RewardGranter>();
    }
    void TearDown() override
    {
        settings = nullptr;
        rewards = nullptr;
        ResetApplicationStateForTests();
        ScreenFixture::TearDown();
    }
    // Calling back() on an empty vector is undefined, so with no link opened yet this gives an
    // empty text.
    std::string LastOpened() { return GetOpenedURLs().empty() ? "" : GetOpenedURLs().back(); }
    template<class T> Ref<T> MailButton(const char* name)
    {
        Ref<ZE::UI::Button> b = ButtonCalling(name, nullptr, nullptr);
        Ref<T> mail = b->get_gameObject()->AddComponent<T>();
        Frame(); // Start wires the click
        return mail;
    }

    Vantix::Root<GeneralSettings> settings;
    Vantix::Root<RewardGranter> rewards;
};
} // namespace

TEST_F(ScreenLinkTest, MailButtonsOpenAMailLinkAndCheckTheServerAtMostEvery30Seconds)
{
    Ref<SupportMailButton> first = MailButton<SupportMailButton>("support");
    ASSERT_TRUE(Tap(first));
    const std::string link = LastOpened();
    // rfind with position 0 can match only at the very start, so this is a "starts with" check;
    // the date that follows is left out of it.
    EXPECT_EQ(link.rfind("mailto:help@example.org?subject=Help%20with%20Zavel%20Taxi&body=Date%3A%20", 0), 0u) << link;
    const std::string version = UrlText::Encode(ZE::Application::get_version())->ToUTF8();
    for (std::string part : {"%0ASubject%3A%20Help%20with%20Zavel%20Taxi%0AVersion%3A%20" + version + "%0AUser%20id%3A%20",
                             std::string("%0A%0ATell%20us%20what%20happened%3A%0A")})
        EXPECT_NE(link.find(part), std::string::npos) << part << " in " << link;
    // Spaces must be written as %20: in a mail link a plus sign stands for itself and would show
    // up in the subject.
    EXPECT_EQ(link.find('+'), std::string::npos);
    EXPECT_EQ(link.find(' '), std::string::npos);
    EXPECT_EQ(rewards->lastRequestTime, s_Now);

    // A second mail ten seconds later opens its link but sends no second request.
    const int64_t firstRequest = s_Now;
    s_Now += 10000;
    Ref<SecondSupportMailButton> second = MailButton<SecondSupportMailButton>("ideas");
    ASSERT_TRUE(Tap(second));
    EXPECT_EQ(LastOpened().rfind("mailto:ideas@example.org?subject=An%20idea%20for%20Zavel%20Taxi&", 0), 0u) << "an idea is no plea for help";
    EXPECT_NE(LastOpened().find("Your%20idea%3A"), std::string::npos);
    EXPECT_EQ(GetOpenedURLs().size(), 2u);
    EXPECT_EQ(rewards->lastRequestTime, firstRequest);
    // The steps of 10000 and 20000 make 30000 since the first request, so the next one is due. Had
    // the throttled mail restarted the wait, only these 20000 would count and the request would
    // not go out.
    s_Now += 20000;
    Tap(first);
    EXPECT_EQ(rewards->lastRequestTime, s_Now);
}

TEST_F(ScreenLinkTest, ThePlayerLinkFillsItsPlaceholdersAndLeavesOtherAddressesAlone)
{
    Own("market", 2);
    Own("cathedral", 1);
    Ref<PlayerLinkButton> link = ButtonCalling("link", nullptr, nullptr)->get_gameObject()->AddComponent<PlayerLinkButton>();
    const std::string platformAndVersion =
        UrlText::Encode(Vantix::Format("IPhonePlayer-{0}", ZE::Application::get_version()))->ToUTF8(); // the platform's name
    // The id stays null when no user id is stored; the link is then expected to carry an empty
    // value, as in "u=&v=".
    StringRef id;
    SecureStorage::TryGetUniqueUserId(id);
    const std::string user = id.Get() != nullptr ? UrlText::Encode(id)->ToUTF8() : "";
    struct Case
    {
        const char* address;
        std::string expected;
    } cases[] = {
        {"https://example.org/p?u={user}&v={version}&d={districts}", "https://example.org/p?u=" + user + "&v=" + platformAndVersion + "&d=2"},
        {"https://example.org/plain", "https://example.org/plain"},
    };
    for (const Case& c : cases)
    {
        // The same component gets a new address for each case, so the address must not be kept
        // from the first frame.
        link->url = Str(c.address);
        Frame();
        Tap(link);
        EXPECT_EQ(LastOpened(), c.expected);
    }
    // Null stays null while an empty text stays an empty text, which is why a caller checks for
    // null before ToUTF8. The slash becomes %2F, so Encode is meant for a single value and would
    // break a whole address.
    EXPECT_EQ(UrlText::Encode(StringRef()).Get(), nullptr);
    EXPECT_EQ(UrlText::Encode(Str(""))->ToUTF8(), "");
    EXPECT_EQ(UrlText::Encode(Str("a b/c"))->ToUTF8(), "a%20b%2Fc");
}
