// The web view over the game: headless it shows why no page can be shown; under a virtual
// display WebKitGTK loads a local page, and a page that cannot load shows the error page.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Classes/Zavel/WebPageEngine.h"
#include "Classes/Zavel/WebViewController.h"
#include "Platform/Media/Tests/TestClip.h"
#include "Platform/Media/WebPage.h"
#include "Platform/UIKit/ApplicationState.h"
#include "Platform/UIKit/UIApplication.h"

extern char** environ;

namespace
{
std::vector<std::pair<int, bool>> s_Pauses;

class WebViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetApplicationStateForTests();
        SetWebViewPlayerPause([](int state, bool notify) { s_Pauses.push_back({state, notify}); });
        s_Pauses.clear();
        window = std::make_shared<UIWindow>(CGRect{CGPoint(), CGSize{320, 480}});
        window->MakeKeyAndVisible();
        UIApplication::ResetForTests();
        UIApplication::Shared().Launch(app, nullptr);
    }
    void TearDown() override
    {
        UIApplication::ResetForTests();
        window.reset();
        SetWebViewPlayerPause(nullptr);
        ResetApplicationStateForTests();
    }
    bool InWindow(const UIView* view) const { return view->GetSuperview() == window.get(); }

    UIApplicationDelegate app;
    std::shared_ptr<UIWindow> window;
};
} // namespace

TEST_F(WebViewTest, HeadlessTheErrorPageSaysWhyAndCloseResumesEachTime)
{
    WebViewController controller{std::unique_ptr<WebPageEngine>()};
    EXPECT_EQ(controller.GetWebView()->GetFrame().origin.y, 16);
    EXPECT_EQ(controller.GetWebView()->GetFrame().size.height, 432);
    EXPECT_EQ(controller.GetCloseButton()->title, "Close");
    EXPECT_EQ(controller.GetCloseButton()->GetFrame().origin.y, 448);

    SetStatusBarHidden(true);
    controller.Load("file:///tmp/page.html");
    EXPECT_TRUE(InWindow(controller.GetWebView().get()));
    EXPECT_TRUE(InWindow(controller.GetCloseButton().get()));
    EXPECT_EQ(window->GetSubviews().back(), controller.GetCloseButton()) << "the button above the page";
    EXPECT_FALSE(IsStatusBarHidden());
    EXPECT_EQ(controller.GetWebView()->html, WebViewErrorPage("web pages cannot be shown: no display"));

    controller.GetCloseButton()->TouchesEnded({}, UIEvent());
    EXPECT_FALSE(InWindow(controller.GetWebView().get()));
    EXPECT_FALSE(InWindow(controller.GetCloseButton().get()));
    EXPECT_TRUE(IsStatusBarHidden());
    controller.Action();
    EXPECT_EQ(s_Pauses, (std::vector<std::pair<int, bool>>{{0, true}, {0, true}})) << "resumed again";
}

TEST(WebViewErrorPage, TheDescriptionIsShownAsText)
{
    EXPECT_EQ(WebViewErrorPage("File not found"),
              "<html><center><font size=+5 color='red'>An error occurred:<br>File not found</font></center></html>");
    EXPECT_EQ(WebViewErrorPage("<script>x & \"y\"</script>"),
              "<html><center><font size=+5 color='red'>An error occurred:<br>&lt;script&gt;x &amp; &quot;y&quot;&lt;/script&gt;</font></center></html>");
}

namespace
{
// A virtual display of our own when the test has none.
class VirtualDisplay
{
public:
    bool Start(std::string& reason, std::string& name)
    {
        if (getenv("DISPLAY") && *getenv("DISPLAY"))
        {
            name = getenv("DISPLAY");
            return true;
        }
        if (access("/usr/bin/Xvfb", X_OK) != 0)
        {
            reason = "no display and no Xvfb to start one";
            return false;
        }
        // Xvfb picks a free display itself and writes its number to the pipe: a number of our
        // own choosing can be one another test's server already holds.
        int fds[2];
        if (pipe(fds) != 0)
        {
            reason = "no pipe for Xvfb";
            return false;
        }
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24", nullptr};
        const bool spawned = posix_spawn(&m_Pid, "/usr/bin/Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) == 0;
        close(fds[1]);
        if (!spawned)
        {
            close(fds[0]);
            reason = "Xvfb could not be started";
            return false;
        }
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&ready, 1, 5000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
        {
            reason = "Xvfb opened no display";
            return false;
        }
        const std::string display = ":" + number;
        name = display;
        return true;
    }
    ~VirtualDisplay()
    {
        if (m_Pid > 0)
        {
            kill(m_Pid, SIGTERM);
            waitpid(m_Pid, nullptr, 0);
        }
    }

private:
    pid_t m_Pid = 0;
};

template<class Done> bool RunUntil(Done done, double seconds = 20.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < end)
        UIApplication::Shared().RunOnePass(0.01);
    return done();
}

// Reported from the child the web checks run in (GTK and WebKit keep the display they opened
// for the life of the process, so they get a process of their own).
[[noreturn]] void Fail(const std::string& what)
{
    fprintf(stderr, "web check failed: %s\n", what.c_str());
    fflush(stderr);
    _exit(1);
}

void RunWebChecks(const std::string& display, bool& pauseSeen)
{
    setenv("DISPLAY", display.c_str(), 1);
    std::string reason;
    if (!media::WebPage::InitDisplay(&reason))
        Fail(reason);
    media_test::TempFolder folder;
    const std::string page = folder.File("page.html");
    std::ofstream(page) << "<html><head><title>Fare table</title></head><body>Night rate</body></html>";

    WebViewController controller;
    WebPageEngine* engine = controller.GetEngine();
    if (engine == nullptr)
        Fail("no page engine under a display");
    bool finished = false;
    std::string failure;
    engine->onFinished = [&] { finished = true; };
    engine->onFailed = [&](const std::string& d) {
        failure = d;
        controller.WebViewDidFailLoad(d);
    };
    controller.Load("file://" + page);
    if (!RunUntil([&] { return finished || !failure.empty(); }) || !failure.empty())
        Fail("the local page did not load: " + failure);

    // What WebKit made of the file: its title.
    media::WebPage direct;
    bool directDone = false;
    direct.onFinished = [&] { directDone = true; };
    direct.LoadUrl("file://" + page);
    // The title comes from the page's process and may follow the end of the load.
    if (!RunUntil([&] { return directDone && !direct.GetTitle().empty(); }) || direct.GetTitle() != "Fare table")
        Fail("the page's title is '" + direct.GetTitle() + "'");

    controller.Load("file://" + folder.File("missing.html"));
    if (!RunUntil([&] { return !failure.empty(); }))
        Fail("a missing page never failed");
    const std::string& html = controller.GetWebView()->html;
    if (html.find("An error occurred:<br>") == std::string::npos || html.find(failure) == std::string::npos)
        Fail("the error page is '" + html + "'");
    controller.Action();
    pauseSeen = s_Pauses.size() == 1;
}
} // namespace

TEST_F(WebViewTest, UnderADisplayALocalPageLoadsAndAMissingOneShowsTheError)
{
    VirtualDisplay display;
    std::string reason, name;
    if (!display.Start(reason, name))
        GTEST_SKIP() << reason << ": web page test skipped";
    // The child runs the test again from the start: it finds the display through DISPLAY,
    // which this process sets only while the child runs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* own = getenv("DISPLAY");
    const std::string saved = own ? own : "";
    setenv("DISPLAY", name.c_str(), 1);
    EXPECT_EXIT(
        {
            bool pauseSeen = false;
            RunWebChecks(name, pauseSeen);
            if (!pauseSeen)
                Fail("closing did not resume the player");
            fprintf(stderr, "web checks passed\n");
            fflush(stderr);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "web checks passed");
    if (saved.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", saved.c_str(), 1);
}
