// The demo's overlay canvas as a user meets it: the player program runs the demo headless and an
// input script clicks the image filter's button and drags the taxi's speed slider; the log shows
// what the overlay did and the screenshot shows its texts in the built-in font. Then the same with
// a real pointer: the player in its window on a virtual display, the X server's pointer moved and
// pressed through the XTest extension.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <png.h>

#include "Game/Demo/DemoConstants.h"
#include "TestSupport/RunCommand.h"

#ifdef ZAVEL_PLAYER_PROGRAM
extern char** environ;
namespace fs = std::filesystem;

namespace
{
struct Shot
{
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    // Pixels in [x0, x1) x [y0, y1) (top-left origin) within `tolerance` of the colour.
    int Count(int x0, int y0, int x1, int y1, std::array<int, 3> rgb, int tolerance) const
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
            {
                const uint8_t* p = &rgba[(size_t(y) * width + size_t(x)) * 4];
                n += std::abs(p[0] - rgb[0]) <= tolerance && std::abs(p[1] - rgb[1]) <= tolerance && std::abs(p[2] - rgb[2]) <= tolerance;
            }
        return n;
    }
};

bool ReadShot(const std::string& path, Shot* out)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    out->width = image.width;
    out->height = image.height;
    out->rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
}

std::vector<std::string> LinesStartingWith(const std::string& output, const std::string& prefix)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = output.find(prefix, at)) != std::string::npos)
    {
        if (at == 0 || output[at - 1] == '\n')
            lines.push_back(output.substr(at, output.find('\n', at) - at));
        at += prefix.size();
    }
    return lines;
}

class DemoOverlay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zavel-overlay-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_Dir); }
    void BuildDemo()
    {
        const CommandResult build = RunCommand(std::string("'") + ZAVEL_CONTENT_BUILDER + "' '" + ZAVEL_CONTENT_SOURCES + "' '" + m_Dir.string() + "' 2>&1");
        ASSERT_EQ(build.status, 0) << build.output;
    }
    fs::path m_Dir;
};

// A child process with its standard output and error in a file; ended (SIGTERM, then SIGKILL)
// when the test lets go of it.
class Child
{
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, const fs::path& log)
    {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> envText(extraEnv);
        for (char** e = environ; *e != nullptr; ++e)
            envText.push_back(*e);
        std::vector<char*> env;
        for (const std::string& e : envText)
            env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_Pid, args[0], &actions, nullptr, args.data(), env.data()) != 0)
            m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { Stop(); }
    bool Running() const { return m_Pid > 0 && waitpid(m_Pid, nullptr, WNOHANG) == 0; }
    // The exit status after SIGTERM (the player ends in order: 143); -1 when it had to be killed.
    int Stop()
    {
        if (m_Pid <= 0)
            return m_Status;
        kill(m_Pid, SIGTERM);
        for (int i = 0; i < 200; ++i)
        {
            int status = 0;
            if (waitpid(m_Pid, &status, WNOHANG) == m_Pid)
            {
                m_Pid = -1;
                m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return m_Status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
        return m_Status;
    }

private:
    pid_t m_Pid = -1;
    int m_Status = -1;
};

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t CountText(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Waits (up to `seconds`) until the file holds the text more often than `seen` times; false when
// it never does or `alive` says the writer is gone.
template<class Alive>
bool WaitForMoreText(const fs::path& log, const std::string& text, size_t seen, double seconds, Alive alive)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        if (CountText(ReadAll(log), text) > seen)
            return true;
        if (!alive())
            return CountText(ReadAll(log), text) > seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

template<class Alive>
bool WaitForText(const fs::path& log, const std::string& text, double seconds, Alive alive)
{
    return WaitForMoreText(log, text, 0, seconds, alive);
}

// The few Xlib and XTest calls the pointer needs, loaded at run time so that the test binary
// links neither library.
struct XPointer
{
    using Display = void;
    using Window = unsigned long;
    struct WindowAttributes
    {
        int x, y, width, height, border_width, depth;
        void* visual;
        Window root;
        int c_class, bit_gravity, win_gravity, backing_store;
        unsigned long backing_planes, backing_pixel;
        int save_under;
        unsigned long colormap;
        int map_installed, map_state;
        long all_event_masks, your_event_mask, do_not_propagate_mask;
        int override_redirect;
        void* screen;
    };
    Display* (*OpenDisplay)(const char*) = nullptr;
    int (*CloseDisplay)(Display*) = nullptr;
    Window (*DefaultRootWindow)(Display*) = nullptr;
    int (*QueryTree)(Display*, Window, Window*, Window*, Window**, unsigned*) = nullptr;
    int (*GetWindowAttributes)(Display*, Window, WindowAttributes*) = nullptr;
    int (*TranslateCoordinates)(Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
    int (*Free)(void*) = nullptr;
    int (*Flush)(Display*) = nullptr;
    int (*FakeMotion)(Display*, int, int, int, unsigned long) = nullptr;
    int (*FakeButton)(Display*, unsigned, int, unsigned long) = nullptr;

    bool Load()
    {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW);
        void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (x11 == nullptr || xtst == nullptr)
            return false;
        auto get = [](void* lib, const char* name, auto& fn) { fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name)); };
        get(x11, "XOpenDisplay", OpenDisplay);
        get(x11, "XCloseDisplay", CloseDisplay);
        get(x11, "XDefaultRootWindow", DefaultRootWindow);
        get(x11, "XQueryTree", QueryTree);
        get(x11, "XGetWindowAttributes", GetWindowAttributes);
        get(x11, "XTranslateCoordinates", TranslateCoordinates);
        get(x11, "XFree", Free);
        get(x11, "XFlush", Flush);
        get(xtst, "XTestFakeMotionEvent", FakeMotion);
        get(xtst, "XTestFakeButtonEvent", FakeButton);
        return OpenDisplay && CloseDisplay && DefaultRootWindow && QueryTree && GetWindowAttributes && TranslateCoordinates && Free &&
               Flush && FakeMotion && FakeButton;
    }
    // The screen position of the first mapped top-level window at least `minWidth` wide.
    bool FindWindow(Display* d, int minWidth, int& x, int& y)
    {
        Window root = DefaultRootWindow(d), rootOut = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (QueryTree(d, root, &rootOut, &parent, &children, &count) == 0)
            return false;
        bool found = false;
        for (unsigned i = 0; i < count && !found; ++i)
        {
            WindowAttributes a = {};
            if (GetWindowAttributes(d, children[i], &a) != 0 && a.map_state == 2 && a.width >= minWidth)
            {
                Window child = 0;
                found = TranslateCoordinates(d, children[i], root, 0, 0, &x, &y, &child) != 0;
            }
        }
        if (children != nullptr)
            Free(children);
        return found;
    }
};
} // namespace

TEST_F(DemoOverlay, AScriptedClickTogglesTheFilterAndADragSetsTheTaxiSpeed)
{
    BuildDemo();
    // The screen is 1334 x 750 (the default device, landscape); the overlay's panel is 300 x 180
    // at (16, 16) from the top left: the title, the filter's button at (24-184, 64-100), and the
    // speed slider from 2 to 24 m/s, at 12, its knob at (154, 172) and its track ending at 298.
    std::ofstream(m_Dir / "input.json") << R"({"events": [
      {"frame": 5, "type": "mouseMove", "x": 96, "y": 82},
      {"frame": 6, "type": "mouseDown", "x": 96, "y": 82},
      {"frame": 7, "type": "mouseUp", "x": 96, "y": 82},
      {"frame": 10, "type": "mouseMove", "x": 154, "y": 172},
      {"frame": 11, "type": "mouseDown", "x": 154, "y": 172},
      {"frame": 12, "type": "mouseMove", "x": 220, "y": 172},
      {"frame": 13, "type": "mouseMove", "x": 330, "y": 172},
      {"frame": 14, "type": "mouseUp", "x": 330, "y": 172}
    ]})";
    const std::string shot = (m_Dir / "shot.png").string();
    const CommandResult run = RunCommand(std::string("'") + ZAVEL_PLAYER_PROGRAM + "' --data '" + m_Dir.string() +
                                         "' --headless --frames 20 --fixed-time --seed 7 --input '" + (m_Dir / "input.json").string() +
                                         "' --screenshot '" + shot + "' 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Exception"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Recursive Serialization"), std::string::npos) << run.output;

    // The camera's filter starts on: one click turns it off.
    const std::string prefix = DemoConstants::kOverlayPrefix;
    EXPECT_EQ(LinesStartingWith(run.output, prefix + " image filter"), (std::vector<std::string>{prefix + " " + DemoConstants::kFilterOff}));
    // The drag moves the knob past the track's end: the speed follows it to the top.
    const std::vector<std::string> speeds = LinesStartingWith(run.output, prefix + " " + DemoConstants::kTaxiSpeed);
    ASSERT_GE(speeds.size(), 2u) << run.output;
    EXPECT_EQ(speeds.back(), prefix + " " + DemoConstants::kTaxiSpeed + " 24.0");

    // The texts draw in the built-in font: the yellow title, the button's dark caption.
    Shot picture;
    ASSERT_TRUE(ReadShot(shot, &picture)) << shot;
    ASSERT_EQ(picture.width, 1334u);
    ASSERT_EQ(picture.height, 750u);
    EXPECT_GT(picture.Count(24, 24, 308, 56, {255, 217, 26}, 40), 40) << "the title's glyphs";
    EXPECT_GT(picture.Count(24, 64, 184, 100, {40, 40, 40}, 80), 20) << "the button's caption";
    EXPECT_GT(picture.Count(24, 162, 308, 182, {255, 204, 13}, 30), 200) << "the slider's fill";
}

// The player in its window (a virtual display of its own), driven by the X server's pointer: the
// SDL window path a user's mouse takes. The window is the device's screen in points (667 x 375),
// so the overlay's pixel positions above are halved.
TEST_F(DemoOverlay, ARealPointerClicksTheFilterAndDragsTheTaxiSpeed)
{
    XPointer x;
    if (!fs::exists("/usr/bin/Xvfb") || !x.Load())
        GTEST_SKIP() << "no Xvfb or no XTest library: the windowed run is skipped";
    BuildDemo();
    int number = 90;
    while (number < 200 && (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock")))
        ++number;
    const std::string display = ":" + std::to_string(number);
    Child server({"/usr/bin/Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, m_Dir / "xvfb.log");
    XPointer::Display* d = nullptr;
    for (int i = 0; i < 100 && d == nullptr && server.Running(); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        d = x.OpenDisplay(display.c_str());
    }
    ASSERT_NE(d, nullptr) << ReadAll(m_Dir / "xvfb.log");

    const fs::path log = m_Dir / "player.log";
    // The window's player draws as a user's does, with a rasteriser thread per core whatever the
    // test run gives its players: the pointer's events come 300 ms apart in real time, and each
    // must land in a frame of its own (one thread on a loaded machine drew fewer frames than that).
    const std::string threads = "LP_NUM_THREADS=" + std::to_string(std::max(1u, std::thread::hardware_concurrency()));
    Child player({ZAVEL_PLAYER_PROGRAM, "--data", m_Dir.string(), "--frames", "1000000", "--seed", "7"}, {"DISPLAY=" + display, threads}, log);
    auto alive = [&] { return player.Running(); };
    ASSERT_TRUE(WaitForText(log, "first Update", 120, alive)) << ReadAll(log);
    int wx = 0, wy = 0;
    for (int i = 0; i < 100 && !x.FindWindow(d, 600, wx, wy); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto move = [&](int px, int py) {
        x.FakeMotion(d, -1, wx + px, wy + py, 0);
        x.Flush(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    auto button = [&](bool down) {
        x.FakeButton(d, 1, down ? 1 : 0, 0);
        x.Flush(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };

    const std::string prefix = DemoConstants::kOverlayPrefix;
    move(48, 41);
    button(true);
    button(false);
    EXPECT_TRUE(WaitForText(log, prefix + " " + DemoConstants::kFilterOff, 60, alive)) << ReadAll(log);

    // Each step of the drag waits until the player has drawn it (a loaded machine draws slower
    // than the pointer moves): the knob's new speed first, then the top speed before the release.
    const std::string speed = prefix + " " + DemoConstants::kTaxiSpeed;
    const size_t speedsBefore = CountText(ReadAll(log), speed);
    move(77, 86);
    button(true);
    move(110, 86);
    EXPECT_TRUE(WaitForMoreText(log, speed, speedsBefore, 60, alive)) << ReadAll(log);
    move(165, 86);
    EXPECT_TRUE(WaitForText(log, speed + " 24.0", 60, alive)) << ReadAll(log);
    button(false);

    x.CloseDisplay(d);
    EXPECT_EQ(player.Stop(), 143) << "ended in order by SIGTERM\n" << ReadAll(log);
    const std::string output = ReadAll(log);
    EXPECT_EQ(output.find("Exception"), std::string::npos) << output;
}
#endif
