// Movies decoded on this machine: the player over a movie file the test writes, its frames as
// textures of the graphics device, and the entry point that plays one over the paused engine.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Classes/Tests/AppShellFixture.h"
#include "Classes/Tests/VideoFakes.h"
#include "Classes/Zavel/DisplayManager.h"
#include "Classes/Zavel/GlesHelper.h"
#include "Classes/ZavelAppController.h"
#include "Classes/Zavel/MoviePlayback.h"
#include "Classes/Zavel/MovieTextureCache.h"
#include "Classes/Zavel/MovieVideoSource.h"
#include "Platform/GLES/GLESContext.h"
#include "Platform/Media/Tests/TestClip.h"
#include "Platform/UIKit/UIApplication.h"
#include "Runtime/GfxDevice/ExternalSurfaces.h"
#include "Runtime/GfxDevice/GLES/GLDispatch.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Player/EngineEntryPoints.h"

namespace
{
using namespace media_test;

// Keeps the top-left pixel of every image the player turns into a texture.
class PixelRecordingBackend : public video_fakes::FakeTextureCacheBackend
{
public:
    // Records before handing the call on, so an entry is added whatever the base class returns. An
    // image of another type adds an empty entry, which keeps one entry for each call.
    int CreateTexture(void* cache, VideoImageBuffer* image, const VideoTextureDesc& desc, void** texture) override
    {
        const MovieImage* movie = dynamic_cast<const MovieImage*>(image);
        tops.push_back(movie ? std::vector<uint8_t>(movie->GetPixels(), movie->GetPixels() + 4) : std::vector<uint8_t>());
        return FakeTextureCacheBackend::CreateTexture(cache, image, desc, texture);
    }
    std::vector<std::vector<uint8_t>> tops;
};

// The colour is in BGRA byte order, the order of the movie's pixels. Values read back through GL
// as RGBA have to be swapped before they are compared with it.
std::vector<uint8_t> Top(int frame)
{
    uint8_t c[4];
    TopColour(frame, c);
    return {c[0], c[1], c[2], c[3]};
}

struct Recorder : VideoPlayerDelegate
{
    void OnPlayerReady() override { events.push_back("ready"); }
    void OnPlayerDidFinishPlayingVideo() override { events.push_back("finished"); }
    // The error may be null, and is then recorded as a plain "error" without text.
    void OnPlayerError(const std::string* error) override { events.push_back(error ? "error: " + *error : "error"); }
    std::vector<std::string> events;
};

// Runs the player over a real movie file with a fake texture cache and a clock set by hand, so no
// graphics device and no waiting is needed.
class MovieSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        backend.Install();
        // The space in the name also checks that a file URL with an unescaped space is accepted.
        path = folder.File("movie clip.mkv");
        std::string error;
        ASSERT_TRUE(media::WriteMovie(path, ClipSpec(media::MovieWriteSpec::kFFV1), error)) << error;
    }
    void TearDown() override
    {
        // The player is unloaded while the backend it made its textures with is still installed.
        player.UnloadPlayer();
        backend.Uninstall();
    }
    // Takes the player through loading by hand: the asset first, then the item's status.
    // Afterwards the delegate has heard either "ready" or an error. The player owns the source, so
    // the returned pointer is good only until the player is unloaded or loads another movie.
    MovieVideoSource* Load(const std::string& url)
    {
        auto owned = std::make_unique<MovieVideoSource>(url, [this] { return clock; });
        // Taken before the move, which leaves the unique_ptr empty.
        MovieVideoSource* source = owned.get();
        EXPECT_TRUE(player.LoadVideo(url, std::move(owned)));
        player.OnAssetLoaded();
        player.OnItemStatus(1);
        return source;
    }

    TempFolder folder;
    std::string path;
    // Starts away from zero, so a movie time taken straight from the clock, not counted from the
    // start of play, would show up as wrong.
    double clock = 100.0;
    PixelRecordingBackend backend;
    Recorder delegate;
    // Declared last and so destroyed first, while the delegate, the backend and the clock it uses
    // still exist.
    VideoPlayer player{&delegate};
};
} // namespace

TEST(MovieUrl, LocalFilesOnly)
{
    // The scheme is matched in any case, and a host is accepted only if it is empty or localhost.
    // A colon inside a relative path does not make a scheme, and an escape cut short, as in "%2",
    // stays as it is written.
    const struct
    {
        const char* url;
        const char* path; // "" refused
    } cases[] = {
        {"file:///tmp/a%20b.mkv", "/tmp/a b.mkv"},
        {"FILE:///x.avi", "/x.avi"},
        {"file://localhost/x.avi", "/x.avi"},
        {"file:/x.avi", "/x.avi"},
        {"/plain/path.mkv", "/plain/path.mkv"},
        {"rel/a:b.mkv", "rel/a:b.mkv"},
        {"file:///bad%2", "/bad%2"},
        {"http://example.invalid/x.mkv", ""},
        {"file://otherhost/x.mkv", ""},
        {"file://", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MoviePathFromUrl(c.url), c.path) << c.url;
    // Paths become file URLs that lead back to them.
    for (const char* path : {"/tmp/a b%c.mkv", "/x/y.avi"})
    {
        // The path holds both a space and a percent sign, so the escaping has to be undone exactly
        // for the path to come back.
        const std::string url = MovieUrlFromPath(path);
        EXPECT_EQ(url.rfind("file:///", 0), 0u) << url;
        EXPECT_EQ(MoviePathFromUrl(url), path) << url;
    }
    // Text that already has a scheme is passed through and not treated as a path.
    EXPECT_EQ(MovieUrlFromPath("http://host/x"), "http://host/x");
}

TEST(MovieFrameLayout, FitsWithBarsOrFillsByCropping)
{
    // The expected numbers are the source rectangle, then the target rectangle, each as x, y,
    // width, height. For 640 x 480 fitted on 1334 x 750, the height gives 750 * 640 / 480 = 1000
    // columns and (1334 - 1000) / 2 = 167 of bar on each side. Filling the same target keeps 640 *
    // 750 / 1334, rounded to 360, rows of the frame, starting at (480 - 360) / 2 = 60.
    const struct
    {
        int frameW, frameH, targetW, targetH, mode;
        MovieFrameLayout expected;
    } cases[] = {
        // Fit: the whole frame, centred, bars at the sides or above and below.
        {64, 32, 128, 32, kMovieScalingAspectFit, {0, 0, 64, 32, 32, 0, 64, 32}},
        {64, 32, 64, 64, kMovieScalingAspectFit, {0, 0, 64, 32, 0, 16, 64, 32}},
        {1920, 1080, 1136, 640, kMovieScalingAspectFit, {0, 0, 1920, 1080, 0, 0, 1136, 639}},
        {640, 480, 1334, 750, 0, {0, 0, 640, 480, 167, 0, 1000, 750}},
        // Fill: the whole target, the frame cropped around its centre.
        {64, 32, 64, 64, kMovieScalingAspectFill, {16, 0, 32, 32, 0, 0, 64, 64}},
        {640, 480, 1334, 750, kMovieScalingAspectFill, {0, 60, 640, 360, 0, 0, 1334, 750}},
    };
    for (const auto& c : cases)
    {
        MovieFrameLayout got;
        ASSERT_TRUE(LayoutMovieFrame(c.frameW, c.frameH, c.targetW, c.targetH, c.mode, got));
        const MovieFrameLayout& e = c.expected;
        // Compared as vectors so that a failure prints all eight numbers of both layouts.
        EXPECT_EQ(std::vector<int>({got.srcX, got.srcY, got.srcWidth, got.srcHeight, got.dstX, got.dstY, got.dstWidth,
                                    got.dstHeight}),
                  std::vector<int>({e.srcX, e.srcY, e.srcWidth, e.srcHeight, e.dstX, e.dstY, e.dstWidth, e.dstHeight}))
            << c.frameW << "x" << c.frameH << " on " << c.targetW << "x" << c.targetH << " mode " << c.mode;
    }
    MovieFrameLayout none;
    // A side of zero, in the frame or in the target, is refused, so no ratio is taken from it.
    EXPECT_FALSE(LayoutMovieFrame(0, 32, 64, 64, kMovieScalingAspectFit, none));
    EXPECT_FALSE(LayoutMovieFrame(64, 32, 64, 0, kMovieScalingAspectFill, none));
}

TEST_F(MovieSourceTest, FramesFollowTheClockAndSeeks)
{
    MovieVideoSource* source = Load("file://" + path);
    ASSERT_EQ(delegate.events, (std::vector<std::string>{"ready"}));
    double w = 0, h = 0;
    player.GetVideoSize(w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    EXPECT_NEAR(player.GetDurationSeconds(), 1.0, 0.05);
    ASSERT_TRUE(player.PlayToTexture());
    EXPECT_TRUE(player.IsPlaying());

    // At 0.25 s the reader has gone one frame past the time: the frame from 0.3 s is shown.
    clock += 0.25;
    EXPECT_NE(player.CurFrameTexture(), 0u);
    // Several frames were read to get to this time, but only the one shown became a texture.
    ASSERT_EQ(backend.tops.size(), 1u);
    EXPECT_EQ(backend.tops.back(), Top(3));
    const int read = player.GetFramesRead();
    player.CurFrameTexture();
    EXPECT_EQ(player.GetFramesRead(), read) << "the same time reads nothing";

    // Paused, the clock moves but the movie does not.
    player.Pause();
    // Five seconds is longer than the movie, so a pause that did not hold would run into the end.
    // The resume must then go on from 0.25 s without catching up on the time that passed.
    clock += 5.0;
    EXPECT_NEAR(source->GetCurrentTime().Seconds(), 0.25, 1e-6);
    EXPECT_FALSE(source->TakeReachedEnd());
    player.Resume();

    // Six tenths of a second. With the clock 0.01 s further on, the first frame past the time is
    // the one at 0.7 s.
    player.SeekToTimestamp(MediaTime::Make(6, 10));
    clock += 0.01;
    player.CurFrameTexture();
    EXPECT_EQ(backend.tops.back(), Top(7)) << "read on from the seek target";

    // Reading only goes forward from frame to frame, so a target behind the last frame read needs
    // the earlier part again. At 0.11 s the frame past the time is the one at 0.2 s.
    player.SeekToTimestamp(MediaTime::Make(1, 10));
    clock += 0.01;
    player.CurFrameTexture();
    EXPECT_EQ(backend.tops.back(), Top(2)) << "a seek back reads the earlier frames again";

    clock += 3.0;
    EXPECT_NEAR(source->GetCurrentTime().Seconds(), player.GetDurationSeconds(), 1e-6) << "the clock stops at the end";
    // The first call reports the end and clears it, so the second finds nothing.
    EXPECT_TRUE(source->TakeReachedEnd());
    EXPECT_FALSE(source->TakeReachedEnd()) << "the end is told once";
    EXPECT_EQ(player.CurFrameTexture(), 0u) << "past the last frame";
    // The texture shown before was given back as well, not kept as a last picture.
    EXPECT_EQ(backend.liveTextures, 0);
}

TEST_F(MovieSourceTest, BadMoviesAreReportedToTheDelegate)
{
    const struct
    {
        std::string url;
        std::string event;
    } cases[] = {
        {"http://example.invalid/x.mkv", "error: only local movie files can be played: http://example.invalid/x.mkv"},
        {"file://" + folder.File("missing.mkv"), "error: " + folder.File("missing.mkv") + ": No such file or directory"},
    };
    // A file that is not a movie gives a load error too, whatever the message says.
    {
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the load below opens the file.
        std::ofstream(folder.File("notes.mkv")) << "these are not moving pictures";
        delegate.events.clear();
        testing::internal::CaptureStdout();
        Load("file://" + folder.File("notes.mkv"));
        testing::internal::GetCapturedStdout();
        // Exactly one event, so the delegate was not told "ready" before or after the error.
        ASSERT_EQ(delegate.events.size(), 1u);
        EXPECT_EQ(delegate.events[0].rfind("error: ", 0), 0u) << delegate.events[0];
        EXPECT_FALSE(player.ReadyToPlay());
    }
    for (const auto& c : cases)
    {
        delegate.events.clear();
        testing::internal::CaptureStdout();
        Load(c.url);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(delegate.events, std::vector<std::string>{c.event}) << c.url;
        EXPECT_FALSE(player.ReadyToPlay()) << c.url;
    }
}

TEST_F(MovieSourceTest, AMovieCutShortIsAReadErrorAndAWholeOneIsNot)
{
    // The same clip with its second half cut off: the header still states one second.
    const std::string cut = folder.File("cut.mkv");
    // The cut is made on a copy, because the second half of this test plays the whole clip.
    std::filesystem::copy_file(path, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(path) / 2);
    testing::internal::CaptureStdout();
    MovieVideoSource* source = Load("file://" + cut);
    ASSERT_TRUE(player.PlayToTexture());
    // Eight steps reach at most 0.8 s, short of the stated second, and the loop stops at the first
    // read error. Without the limit, a source that never reported one would keep the loop going.
    for (int step = 1; step <= 8 && source->GetReadError().empty(); ++step)
    {
        clock += 0.1;
        player.CurFrameTexture();
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(source->GetReadError().find("cut or damaged"), std::string::npos) << source->GetReadError();
    EXPECT_NE(printed.find("[read]Error"), std::string::npos);
    EXPECT_LT(source->GetCurrentTime().Seconds(), 0.95) << "found before the stated end";
    // This also ends the life of the source, so the pointer is set again by the next load before
    // it is used.
    player.UnloadPlayer();

    // The whole clip read to its end has no read error.
    source = Load("file://" + path);
    ASSERT_TRUE(player.PlayToTexture());
    // Twelve steps make 1.2 s, enough to pass the end of the one-second clip.
    for (int step = 0; step < 12; ++step)
    {
        clock += 0.1;
        player.CurFrameTexture();
    }
    EXPECT_TRUE(source->GetReadError().empty()) << source->GetReadError();
    EXPECT_TRUE(source->TakeReachedEnd());
}

TEST_F(MovieSourceTest, WithoutAGraphicsDeviceNoTextureIsMadeButFramesAreRead)
{
    // Swaps the fake for the backend that makes textures on the graphics device, which this
    // fixture never sets up.
    backend.Uninstall();
    InstallGfxVideoTextureCache();
    Load("file://" + path);
    testing::internal::CaptureStdout();
    // Kept in a variable and checked later, because a failed assertion here would leave the test
    // with standard output still captured.
    const bool playing = player.PlayToTexture();
    clock += 0.05;
    const uintptr_t texture = player.CurFrameTexture();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(playing);
    EXPECT_EQ(texture, 0u);
    EXPECT_NE(printed.find("Error at CVOpenGLESTextureCacheCreate: -6661"), std::string::npos);
    // At 0.05 s the frame at 0 and the one past the time, at 0.1 s, have been read. The failed
    // texture does not hold the reading back.
    EXPECT_EQ(player.GetFramesRead(), 2);
    // Unloaded under the backend it was loaded with. The fake then goes back in, as TearDown
    // expects to uninstall it.
    player.UnloadPlayer();
    backend.Install();
}

namespace
{
bool s_Paused = false;
// Counts each call that lifts the pause, so a movie that resumed the engine twice would be noticed
// even though the flag looks the same.
int s_Resumes = 0;

// The real device on Mesa, the engine's pause recorded, the run loop driven by hand.
class MoviePlaybackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetVideoEngineControl({[](int p) {
                                   s_Paused = p != 0;
                                   s_Resumes += p == 0;
                               },
                               [] { return s_Paused; }});
        s_Paused = false;
        s_Resumes = 0;
        UIApplication::ResetForTests();
        UIApplication::Shared().Launch(m_AppDelegate, nullptr);
        std::string error;
        path = folder.File("clip.mkv");
        ASSERT_TRUE(media::WriteMovie(path, ClipSpec(media::MovieWriteSpec::kFFV1), error)) << error;
        // Without a display the device stays null. Tests that read pixels skip themselves, and the
        // others still run.
        if (!gles::IsDisplayAvailable())
            return;
        // Copied before the device is created and put back after it is deleted, so its
        // capabilities do not leak into other tests.
        m_SavedCaps = *GetGraphicsCapabilities();
        m_Device = static_cast<GfxDeviceGLES*>(CreateRealGfxDevice(kGfxRendererOpenGLES3x, 3));
        ASSERT_NE(m_Device, nullptr);
        SetGfxDevice(m_Device);
    }
    void TearDown() override
    {
        // Stopping only finishes the playback; the pass after it lets the run loop drop it while
        // the application and the device still exist.
        MoviePlayback::StopCurrent();
        UIApplication::Shared().RunOnePass(0);
        UIApplication::ResetForTests();
        SetVideoTextureCacheBackend(nullptr);
        if (m_Device)
        {
            SetGfxDevice(nullptr);
            delete m_Device;
            *GetGraphicsCapabilities() = m_SavedCaps;
        }
        SetVideoEngineControl({&SetEnginePaused, &IsEnginePaused});
    }
    // Turns the run loop only. The movie's time comes from the test's clock, so extra passes never
    // move the movie on.
    void Pass(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            UIApplication::Shared().RunOnePass(0.02);
    }
    // The texture's top-left pixel, read through a framebuffer, as BGRA.
    std::vector<uint8_t> ReadTexture(uintptr_t texture)
    {
        // The frame texture is an engine id, and GL needs the native name behind it.
        const GLuint name = GLuint(uintptr_t(m_Device->GetNativeTexturePointer(int(texture))));
        auto& gl = m_Device->GetDispatch().gl;
        GLuint fbo = 0;
        gl.GenFramebuffers(1, &fbo);
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        // OpenGL ES has no call that reads a texture directly, so it is attached to a framebuffer
        // and read from there.
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
        uint8_t rgba[4] = {};
        gl.ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.DeleteFramebuffers(1, &fbo);
        // Red and blue are swapped to get the order that Top gives.
        return {rgba[2], rgba[1], rgba[0], rgba[3]};
    }

    // Draws the playback's frame onto a fresh target of the size and reads it back (RGBA rows,
    // bottom row first).
    std::vector<uint8_t> DrawOnTarget(const MoviePlayback& playback, int width, int height)
    {
        auto& gl = m_Device->GetDispatch().gl;
        GLuint fbo = 0, colour = 0;
        gl.GenRenderbuffers(1, &colour);
        gl.BindRenderbuffer(GL_RENDERBUFFER, colour);
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        gl.GenFramebuffers(1, &fbo);
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        // Grey is neither the bars' black nor left by a correct draw, so a bar that was not
        // cleared shows up.
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
        m_Device->Clear(kGfxClearColor, grey, 1.0f, 0);
        std::vector<uint8_t> rgba;
        // If nothing could be drawn the result stays empty, and the caller has to check its size
        // before indexing into it.
        if (playback.DrawFrame(*m_Device, width, height))
        {
            rgba.resize(size_t(width) * height * 4);
            gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        }
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.DeleteFramebuffers(1, &fbo);
        gl.DeleteRenderbuffers(1, &colour);
        return rgba;
    }

    UIApplicationDelegate m_AppDelegate;
    TempFolder folder;
    std::string path;
    double clock = 0.0;
    GfxDeviceGLES* m_Device = nullptr;
    GraphicsCapabilities m_SavedCaps;
};
} // namespace

TEST_F(MoviePlaybackTest, PlaysToTexturesOverThePausedEngineUntilTheEnd)
{
    if (!m_Device)
        GTEST_SKIP() << "no EGL display can be created on this machine: movie texture test skipped";
    ASSERT_TRUE(MoviePlayback::Play("file://" + path, kMovieScalingAspectFit, true, [this] { return clock; }));
    EXPECT_TRUE(s_Paused);
    // The refused call must leave the first playback running, as the checks that follow go on with
    // it.
    EXPECT_FALSE(MoviePlayback::Play("file://" + path, kMovieScalingAspectFit, true)) << "one at a time";
    MoviePlayback* playback = MoviePlayback::Current();
    ASSERT_NE(playback, nullptr);
    // Loading finishes on the run loop, not inside Play, so the player is ready only after some
    // passes.
    Pass(2);
    ASSERT_TRUE(playback->GetPlayer().ReadyToPlay()) << playback->GetError();

    clock = 0.25;
    Pass(3);
    ASSERT_NE(playback->GetFrameTexture(), 0u);
    EXPECT_EQ(ReadTexture(playback->GetFrameTexture()), Top(3));
    clock = 0.55;
    Pass(3);
    EXPECT_EQ(ReadTexture(playback->GetFrameTexture()), Top(6));

    // Fitted on a wider target, upright between black bars; the bars were cleared, not left.
    const std::vector<uint8_t> drawn = DrawOnTarget(*playback, 128, 32);
    ASSERT_EQ(drawn.size(), 128u * 32 * 4);
    // Rows count from the bottom, and the swap again gives BGRA.
    const auto at = [&](int x, int y) {
        const uint8_t* p = &drawn[(size_t(y) * 128 + x) * 4];
        return std::vector<uint8_t>{p[2], p[1], p[0], p[3]};
    };
    const std::vector<uint8_t> black{0, 0, 0, 255}, bottom(kBottom, kBottom + 4);
    // A 64 x 32 frame keeps its size on a 128 x 32 target and covers columns 32 to 95. These
    // columns lie inside it, and 31 and 96 further down are the bar pixels right next to it. Row
    // 28 is near the top, so the top colour there means the picture is upright.
    for (const int x : {33, 64, 94})
    {
        EXPECT_EQ(at(x, 28), Top(6)) << x;
        EXPECT_EQ(at(x, 3), bottom) << x;
    }
    for (const int x : {0, 31, 96, 127})
        EXPECT_EQ(at(x, 16), black) << x;

    // Past the end of the one-second clip. The playback ends itself here, with no stop or touch.
    clock = 2.0;
    Pass(3);
    EXPECT_EQ(MoviePlayback::Current(), nullptr) << "gone after the end";
    EXPECT_FALSE(s_Paused);
    EXPECT_EQ(s_Resumes, 1);
}

TEST_F(MoviePlaybackTest, AnErrorOrATouchFinishesAndResumesTheEngine)
{
    testing::internal::CaptureStdout();
    // Play succeeds even though the file does not exist. The failure comes up in the passes, which
    // must finish the playback and lift the pause.
    ASSERT_TRUE(MoviePlayback::Play("file://" + folder.File("none.mkv"), kMovieScalingAspectFit, false));
    EXPECT_TRUE(s_Paused);
    Pass(2);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(MoviePlayback::Current(), nullptr);
    EXPECT_FALSE(s_Paused);

    ASSERT_TRUE(MoviePlayback::Play(path, kMovieScalingAspectFit, true, [this] { return clock; }));
    Pass(2);
    MoviePlayback* playback = MoviePlayback::Current();
    ASSERT_NE(playback, nullptr);
    EXPECT_TRUE(MoviePlayback::CatchTouch(UITouch::kBegan, 0.5, 0.5)) << "a touch that begins is taken from the game";
    // The press alone does not cancel the movie; it ends when the touch does.
    EXPECT_FALSE(playback->IsFinished());
    EXPECT_TRUE(MoviePlayback::CatchTouch(UITouch::kEnded, 0.5, 0.5));
    EXPECT_TRUE(playback->IsFinished());
    EXPECT_FALSE(MoviePlayback::CatchTouch(UITouch::kEnded, 0.5, 0.5)) << "a finished playback lets touches through";
    // The engine goes on as soon as the playback finishes, one pass before the playback itself is
    // gone.
    EXPECT_FALSE(s_Paused);
    Pass(1);
    EXPECT_EQ(MoviePlayback::Current(), nullptr);
    // One resume for the missing file and one for the touch.
    EXPECT_EQ(s_Resumes, 2);

    // Without cancel-on-touch, touches do not end the movie.
    ASSERT_TRUE(MoviePlayback::Play(path, kMovieScalingAspectFit, false, [this] { return clock; }));
    Pass(2);
    // The return value is false, so both touches are left to the game and the movie keeps playing.
    EXPECT_FALSE(MoviePlayback::CatchTouch(UITouch::kBegan, 0.5, 0.5));
    EXPECT_FALSE(MoviePlayback::CatchTouch(UITouch::kEnded, 0.5, 0.5));
    ASSERT_NE(MoviePlayback::Current(), nullptr);
    EXPECT_FALSE(MoviePlayback::Current()->IsFinished());
    EXPECT_TRUE(s_Paused);
}

// The shell draws the movie's frame on the main display while the game is paused.
TEST_F(AppShellTest, APausedGameShowsTheMovieOnTheMainDisplay)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    StartToRunning();
    // Ties the engine's control to the scope, so the real functions come back even when an
    // assertion leaves the test early.
    struct FakeEngineControl
    {
        FakeEngineControl()
        {
            SetVideoEngineControl({[](int p) { GetFakeEngine().paused = p != 0; }, [] { return GetFakeEngine().paused; }});
        }
        ~FakeEngineControl()
        {
            // The playback is stopped and cleared while the fake control is still in place, so its
            // resume reaches the fake engine and not the real one.
            MoviePlayback::StopCurrent();
            UIApplication::Shared().RunOnePass(0);
            SetVideoEngineControl({&SetEnginePaused, &IsEnginePaused});
        }
    } control;
    const auto passes = [](int count) {
        for (int i = 0; i < count; ++i)
            UIApplication::Shared().RunOnePass(0.02);
    };
    TempFolder folder;
    const std::string path = folder.File("clip.mkv");
    std::string error;
    ASSERT_TRUE(media::WriteMovie(path, ClipSpec(media::MovieWriteSpec::kFFV1), error)) << error;
    double clock = 0.0;
    ASSERT_TRUE(MoviePlayback::Play(path, kMovieScalingAspectFit, true, [&clock] { return clock; }));
    passes(2);
    clock = 0.25;
    passes(3);
    ASSERT_NE(MoviePlayback::Current(), nullptr);
    MoviePlayback::Current()->Update(); // the movie's own link keeps the shell's screen rate
    ASSERT_NE(MoviePlayback::Current()->GetFrameTexture(), 0u) << MoviePlayback::Current()->GetError();
    // Counted just before the repaint, so that a frame the game rendered during it would show.
    const int framesBefore = engine.frames;
    app->Repaint();
    EXPECT_EQ(engine.frames, framesBefore) << "the paused game renders no frame of its own";

    // A 64 x 32 movie fitted on the 48 x 64 pixel portrait screen: rows 20 to 43, upright.
    const auto* surface = static_cast<const ZavelDisplaySurfaceGLES*>(DisplayManager::Instance().mainDisplay()->surface());
    ASSERT_EQ(surface->drawableWidth, 48u);
    ASSERT_EQ(surface->drawableHeight, 64u);
    // Reads from the framebuffer the screen shows, with rows counted from the bottom.
    const auto read = [&](int x, int y) {
        uint8_t p[4] = {};
        BindGlesFramebuffer(1, surface->systemFramebuffer);
        GetCurrentGLDispatch()->gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return std::vector<uint8_t>{p[2], p[1], p[0], p[3]};
    };
    // The fitted height is 48 * 32 / 64 = 24 rows, with (64 - 24) / 2 = 20 above and below. Row 40
    // is in the upper part of the picture and row 23 in the lower, while 5 and 60 fall in the
    // bars.
    EXPECT_EQ(read(24, 40), Top(3));
    EXPECT_EQ(read(24, 23), std::vector<uint8_t>(kBottom, kBottom + 4));
    EXPECT_EQ(read(24, 5), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(read(24, 60), (std::vector<uint8_t>{0, 0, 0, 255}));

    // Stopping early has to lift the pause too, not only reaching the end or a touch.
    MoviePlayback::StopCurrent();
    Pass(1);
    EXPECT_EQ(MoviePlayback::Current(), nullptr);
    EXPECT_FALSE(engine.paused);
}
