// The controls over a full-screen movie: worked by the window's mouse and keys (synthetic SDL
// events through the shell's window input) and by touches, drawn over the frame.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "Classes/ShellWindowInput.h"
#include "Classes/Zavel/CVTextureCache.h"
#include "Classes/Zavel/MovieControls.h"
#include "Classes/Zavel/MoviePlayback.h"
#include "Classes/Zavel/MovieTextureCache.h"
#include "Platform/GLES/GLESContext.h"
#include "Platform/Media/Tests/TestClip.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIViews.h"
#include "Runtime/EngineServices/Input/GUIEventManager.h"
#include "Runtime/EngineServices/Input/TouchInput.h"
#include "Runtime/GfxDevice/GLES/GLDispatch.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Player/EngineEntryPoints.h"

namespace
{
using namespace media_test;

SDL_Event Blank(uint32_t type)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = type;
    return e;
}
SDL_Event Button(uint32_t type, int x, int y)
{
    SDL_Event e = Blank(type);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    e.button.clicks = 1;
    return e;
}
SDL_Event Motion(int x, int y)
{
    SDL_Event e = Blank(SDL_MOUSEMOTION);
    e.motion.x = x;
    e.motion.y = y;
    e.motion.state = SDL_BUTTON_LMASK;
    return e;
}
SDL_Event KeyDown(SDL_Keycode key)
{
    SDL_Event e = Blank(SDL_KEYDOWN);
    e.key.keysym.sym = key;
    return e;
}
void Click(int x, int y)
{
    HandleWindowInputEvent(Button(SDL_MOUSEBUTTONDOWN, x, y));
    HandleWindowInputEvent(Button(SDL_MOUSEBUTTONUP, x, y));
}
int Centre(const MovieRect& r, int& y)
{
    y = r.y + r.height / 2;
    return r.x + r.width / 2;
}

std::vector<uint8_t> Top(int frame)
{
    uint8_t c[4];
    TopColour(frame, c);
    return {c[0], c[1], c[2], c[3]};
}

bool s_Paused = false;

// A 160 x 80 point window over a 160 x 80 pixel target: window points are target pixels.
class MovieControlsTest : public ::testing::Test
{
protected:
    static constexpr int kWidth = 160, kHeight = 80;

    void SetUp() override
    {
        SetVideoEngineControl({[](int p) { s_Paused = p != 0; }, [] { return s_Paused; }});
        s_Paused = false;
        UIApplication::ResetForTests();
        UIApplication::Shared().Launch(m_AppDelegate, nullptr);
        view.size = Vector2f(float(kWidth), float(kHeight));
        SetTouchEngineView(&view);
        path = folder.File("clip.mkv");
        std::string error;
        ASSERT_TRUE(media::WriteMovie(path, ClipSpec(media::MovieWriteSpec::kFFV1), error)) << error; // 1 s, 10 frames
        if (!gles::IsDisplayAvailable())
            return;
        m_SavedCaps = *GetGraphicsCapabilities();
        m_Device = static_cast<GfxDeviceGLES*>(CreateRealGfxDevice(kGfxRendererOpenGLES3x, 3));
        ASSERT_NE(m_Device, nullptr);
        SetGfxDevice(m_Device);
        auto& gl = m_Device->GetDispatch().gl;
        gl.GenRenderbuffers(1, &m_Colour);
        gl.BindRenderbuffer(GL_RENDERBUFFER, m_Colour);
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
        gl.GenFramebuffers(1, &m_Fbo);
        gl.BindFramebuffer(GL_FRAMEBUFFER, m_Fbo);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_Colour);
    }
    void TearDown() override
    {
        MoviePlayback::StopCurrent();
        UIApplication::Shared().RunOnePass(0);
        UIApplication::ResetForTests();
        SetVideoTextureCacheBackend(nullptr);
        SetTouchEngineView(nullptr);
        GetGUIEventManager().Clear(); // the keys' GUI events
        if (m_Device)
        {
            auto& gl = m_Device->GetDispatch().gl;
            gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
            gl.DeleteFramebuffers(1, &m_Fbo);
            gl.DeleteRenderbuffers(1, &m_Colour);
            SetGfxDevice(nullptr);
            delete m_Device;
            *GetGraphicsCapabilities() = m_SavedCaps;
        }
        SetVideoEngineControl({&SetEnginePaused, &IsEnginePaused});
    }
    void Pass(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            UIApplication::Shared().RunOnePass(0.02);
    }
    // Draws the playback on the target; the pixel at (x, y), top row first, as RGBA.
    std::vector<uint8_t> DrawAndRead(int x, int y)
    {
        auto& gl = m_Device->GetDispatch().gl;
        gl.BindFramebuffer(GL_FRAMEBUFFER, m_Fbo);
        EXPECT_TRUE(MoviePlayback::Current()->DrawFrame(*m_Device, kWidth, kHeight));
        uint8_t p[4] = {};
        gl.ReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }
    // The top-left pixel of the frame texture, as BGRA.
    std::vector<uint8_t> FramePixel()
    {
        const GLuint name = GLuint(uintptr_t(m_Device->GetNativeTexturePointer(int(MoviePlayback::Current()->GetFrameTexture()))));
        auto& gl = m_Device->GetDispatch().gl;
        GLuint fbo = 0;
        gl.GenFramebuffers(1, &fbo);
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
        uint8_t rgba[4] = {};
        gl.ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        gl.BindFramebuffer(GL_FRAMEBUFFER, m_Fbo);
        gl.DeleteFramebuffers(1, &fbo);
        return {rgba[2], rgba[1], rgba[0], rgba[3]};
    }
    MoviePlayback* Start(int controlMode, bool cancelOnTouch)
    {
        EXPECT_TRUE(MoviePlayback::Play(path, kMovieScalingAspectFit, cancelOnTouch, [this] { return clock; }, controlMode));
        Pass(2);
        MoviePlayback* playback = MoviePlayback::Current();
        EXPECT_NE(playback, nullptr);
        if (playback != nullptr)
        {
            EXPECT_TRUE(playback->GetPlayer().ReadyToPlay()) << playback->GetError();
        }
        return playback;
    }

    UIApplicationDelegate m_AppDelegate;
    TouchView view;
    TempFolder folder;
    std::string path;
    double clock = 0.0;
    GfxDeviceGLES* m_Device = nullptr;
    GraphicsCapabilities m_SavedCaps;
    GLuint m_Fbo = 0, m_Colour = 0;
};
} // namespace

TEST_F(MovieControlsTest, TheMouseAndKeysPauseSeekAndEndTheMovie)
{
    if (!m_Device)
        GTEST_SKIP() << "no EGL display can be created on this machine";
    MoviePlayback* playback = Start(kMovieControlFullscreen, false);
    ASSERT_NE(playback, nullptr);
    clock = 0.25;
    Pass(2);
    const double duration = playback->GetPlayer().GetDurationSeconds();
    const MovieControlsLayout layout = playback->GetControls().Layout(kWidth, kHeight, 0, duration);
    ASSERT_TRUE(layout.hasDone);

    // Drawn over the frame: the bars at the top and bottom, the movie between them.
    int y = 0;
    const int barX = kWidth - 2;
    const std::vector<uint8_t> bar = DrawAndRead(barX, layout.bottomBar.y + 1);
    EXPECT_EQ(DrawAndRead(barX, layout.topBar.y + 1), bar);
    EXPECT_LT(bar[0], 60);
    EXPECT_NE(DrawAndRead(kWidth / 2, kHeight / 2), bar) << "the movie shows between the bars";
    const int playX = Centre(layout.playButton, y);
    // Between the pause symbol's bars; the play symbol's middle row covers it.
    const std::vector<uint8_t> pauseSymbol = DrawAndRead(playX, y);
    EXPECT_EQ(pauseSymbol, bar);

    // Space pauses: the movie's time stands while the clock runs.
    HandleWindowInputEvent(KeyDown(SDLK_SPACE));
    EXPECT_FALSE(playback->GetPlayer().IsPlaying());
    const double pausedAt = playback->GetPosition();
    clock = 0.6;
    Pass(2);
    EXPECT_DOUBLE_EQ(playback->GetPosition(), pausedAt);
    EXPECT_NE(DrawAndRead(playX, y), pauseSymbol) << "the play symbol replaced the pause";

    // A click three quarters along the seek bar shows the frame there, still paused.
    const int seekY = layout.seekTrack.y + layout.seekTrack.height / 2;
    Click(layout.seekTrack.x + layout.seekTrack.width * 3 / 4, seekY);
    EXPECT_NEAR(playback->GetPosition(), 0.75 * duration, 0.02);
    EXPECT_FALSE(playback->GetPlayer().IsPlaying());
    EXPECT_EQ(FramePixel(), Top(8));

    // A drag along the bar follows the pointer and lands where it is let go.
    HandleWindowInputEvent(Button(SDL_MOUSEBUTTONDOWN, layout.seekTrack.x + layout.seekTrack.width / 5, seekY));
    EXPECT_NEAR(playback->GetPosition(), 0.2 * duration, 0.02);
    HandleWindowInputEvent(Motion(layout.seekTrack.x + layout.seekTrack.width * 2 / 5, seekY + 30)); // off the bar
    EXPECT_NEAR(playback->GetPosition(), 0.4 * duration, 0.02);
    EXPECT_TRUE(playback->GetControls().IsScrubbing());
    HandleWindowInputEvent(Button(SDL_MOUSEBUTTONUP, layout.seekTrack.x + layout.seekTrack.width * 9 / 20, seekY + 30));
    EXPECT_NEAR(playback->GetPosition(), 0.45 * duration, 0.02);
    EXPECT_EQ(FramePixel(), Top(5));

    // The arrow keys step a tenth of the movie.
    HandleWindowInputEvent(KeyDown(SDLK_RIGHT));
    EXPECT_NEAR(playback->GetPosition(), 0.55 * duration, 0.03);
    HandleWindowInputEvent(KeyDown(SDLK_LEFT));
    HandleWindowInputEvent(KeyDown(SDLK_LEFT));
    EXPECT_NEAR(playback->GetPosition(), 0.35 * duration, 0.03);

    // The play button starts it again; the movie's time runs on from the seek.
    Click(playX, y);
    EXPECT_TRUE(playback->GetPlayer().IsPlaying());
    const double resumedAt = playback->GetPosition();
    clock += 0.2;
    Pass(1);
    EXPECT_NEAR(playback->GetPosition(), resumedAt + 0.2, 0.01);

    // A click on the movie hides the controls; the next shows them again.
    Click(kWidth / 2, kHeight / 2);
    EXPECT_FALSE(playback->GetControls().IsVisible());
    EXPECT_NE(DrawAndRead(barX, layout.bottomBar.y + 1), bar);
    Click(kWidth / 2, kHeight / 2);
    EXPECT_TRUE(playback->GetControls().IsVisible());
    EXPECT_FALSE(playback->IsFinished()) << "clicks on the movie do not end it without cancel-on-touch";
    EXPECT_TRUE(s_Paused);

    // Done ends the playback and the game goes on.
    int doneY = 0;
    const int doneX = Centre(layout.doneButton, doneY);
    HandleWindowInputEvent(Button(SDL_MOUSEBUTTONDOWN, doneX, doneY));
    EXPECT_FALSE(playback->IsFinished()) << "a button works on its release";
    HandleWindowInputEvent(Button(SDL_MOUSEBUTTONUP, doneX, doneY));
    EXPECT_TRUE(playback->IsFinished());
    EXPECT_FALSE(s_Paused);
    Pass(1);
    EXPECT_EQ(MoviePlayback::Current(), nullptr);
}

TEST_F(MovieControlsTest, TouchesWorkTheControlsAndCancelOnlyAwayFromThem)
{
    MoviePlayback* playback = Start(kMovieControlEmbedded, true);
    ASSERT_NE(playback, nullptr);
    clock = 0.25;
    Pass(2);
    int width = kWidth, height = kHeight;
    if (m_Device)
        DrawAndRead(0, 0); // lays the controls out on the target
    else
    {
        // Without a device the controls stay on the screen's size, turned for a movie.
        const UIScreen& screen = UIScreen::MainScreen();
        width = int(std::max(screen.bounds.size.width, screen.bounds.size.height) * screen.scale);
        height = int(std::min(screen.bounds.size.width, screen.bounds.size.height) * screen.scale);
    }
    const MovieControlsLayout layout = playback->GetControls().Layout(width, height, 0, playback->GetPlayer().GetDurationSeconds());
    EXPECT_FALSE(layout.hasDone) << "the embedded style has no Done";
    int y = 0;
    const double u = double(Centre(layout.playButton, y)) / width, v = double(y) / height;
    EXPECT_TRUE(MoviePlayback::CatchTouch(UITouch::kBegan, u, v));
    EXPECT_TRUE(MoviePlayback::CatchTouch(UITouch::kEnded, u, v));
    EXPECT_FALSE(playback->GetPlayer().IsPlaying()) << "the play button paused it";
    EXPECT_FALSE(playback->IsFinished());
    // A press on the button that slides off does nothing, even on a cancel-on-touch movie.
    EXPECT_TRUE(MoviePlayback::CatchTouch(UITouch::kBegan, u, v));
    EXPECT_TRUE(MoviePlayback::CatchTouch(UITouch::kEnded, 0.5, 0.5));
    EXPECT_FALSE(playback->IsFinished());
    EXPECT_FALSE(playback->GetPlayer().IsPlaying());
    // Escape is Done only where the style has it.
    EXPECT_FALSE(MoviePlayback::CatchKey(SDLK_ESCAPE));
    EXPECT_FALSE(playback->IsFinished());
    // A touch on the movie cancels it.
    EXPECT_TRUE(MoviePlayback::CatchTouch(UITouch::kBegan, 0.5, 0.4));
    EXPECT_TRUE(MoviePlayback::CatchTouch(UITouch::kEnded, 0.5, 0.4));
    EXPECT_TRUE(playback->IsFinished());
    EXPECT_FALSE(s_Paused);
}

TEST(MovieControlsLayout, EachStyleHasItsControls)
{
    const struct
    {
        int mode;
        bool controls, done;
    } cases[] = {
        {kMovieControlNone, false, false},
        {kMovieControlEmbedded, true, false},
        {kMovieControlFullscreen, true, true},
        {kMovieControlDefault, true, true},
    };
    for (const auto& c : cases)
    {
        MovieControls controls(c.mode);
        EXPECT_EQ(controls.HasControls(), c.controls) << c.mode;
        const MovieControlsLayout l = controls.Layout(640, 360, 30, 60);
        EXPECT_EQ(l.hasDone, c.done) << c.mode;
        // The knob sits halfway along the track; nothing spills off the target.
        EXPECT_NEAR(l.seekKnob.x + l.seekKnob.width / 2, l.seekTrack.x + l.seekTrack.width / 2, 1) << c.mode;
        EXPECT_LE(l.seekTrack.x + l.seekTrack.width, 640);
        EXPECT_EQ(l.bottomBar.y + l.bottomBar.height, 360);
        EXPECT_EQ(controls.Key(SDLK_SPACE, 0, 60).kind,
                  c.controls ? MovieControlAction::kTogglePlay : MovieControlAction::kNothing);
        EXPECT_EQ(controls.Key(SDLK_ESCAPE, 0, 60).kind, c.done ? MovieControlAction::kDone : MovieControlAction::kNothing);
    }
    // Without controls a press is the game's.
    MovieControls none(kMovieControlNone);
    EXPECT_FALSE(none.Press(10, 10, 640, 360, 0, 60).taken);
    EXPECT_FALSE(none.Release(10, 10, 640, 360, 60, false).taken);
}
