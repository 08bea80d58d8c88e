/*
 * Drives the video player and the full-screen movie flow with fakes in place of the platform's
 * media, and checks readiness, error reports, frame reading, seeking and engine pausing. The
 * fixture installs a fake texture cache, records the delegate's calls as strings and hands each
 * test a raw pointer to the movie the player owns. Texture tests set that movie's clock and then
 * call CurFrameTexture, which is where frames are read. The playback flow test works without the
 * fixture: it swaps the global engine control for counters and must put the usual functions back.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Classes/Tests/VideoFakes.h"
#include "Classes/Zavel/VideoPlayer.h"
#include "Runtime/Player/EngineEntryPoints.h"

namespace
{
using namespace video_fakes;

struct RecordingDelegate : VideoPlayerDelegate
{
    void OnPlayerReady() override { events.push_back("ready"); }
    void OnPlayerDidFinishPlayingVideo() override { events.push_back("finished"); }
    // A null error is recorded as plain "error", so tests can tell a report without text from one
    // that carries a message.
    void OnPlayerError(const std::string* error) override { events.push_back(error ? "error: " + *error : "error"); }
    std::vector<std::string> events;
};

class VideoPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override { backend.Install(); }
    void TearDown() override
    {
        // Unloading comes first, while the backend is still installed to take back the textures
        // and cache.
        player.UnloadPlayer();
        backend.Uninstall();
    }
    // Loads a movie of `frames` frames and brings it to ready; the source stays the player's.
    FakeVideoSource* Load(const std::string& url, int frames)
    {
        auto owned = std::make_unique<FakeVideoSource>(frames);
        // The raw pointer is taken before the move empties owned. It is valid only while the
        // player keeps this source, so it must not be used after an unload or another load.
        FakeVideoSource* source = owned.get();
        EXPECT_TRUE(player.LoadVideo(url, std::move(owned)));
        player.OnAssetLoaded();
        player.OnItemStatus(1);
        return source;
    }
    FakeTextureCacheBackend backend;
    RecordingDelegate delegate;
    // Declared after delegate, whose address it takes: members are destroyed in reverse order, so
    // the player goes before the delegate it points to.
    VideoPlayer player{&delegate};
};

TEST(VideoScaling, AspectFillOnlyWhenTheRoundingHidesTheDifference)
{
    // 1280x720 has a ratio of 1.7778 and 667x375 one of 1.7787; that gap of about 0.001 still
    // fills. 568x320 is 1.775, about 0.003 away, and does not. A zero size on either side gives
    // false.
    const struct
    {
        double w, h, W, H;
        bool fill;
    } cases[] = {
        {1280, 720, 667, 375, true},   // 16:9 on a 16:9 screen, within rounding
        {1920, 1080, 568, 320, false}, // 1.775 screen
        {640, 480, 667, 375, false},
        {1280, 720, 1280, 720, true},
        {1280, 720, 0, 0, false},
        {0, 0, 667, 375, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckScalingModeAspectFill(c.w, c.h, c.W, c.H), c.fill) << c.w << "x" << c.h << " on " << c.W;
}

TEST(VideoScaling, OnlyFileUrlsPlayToTextures)
{
    EXPECT_TRUE(CanPlayToTexture("file:///movies/intro.mp4"));
    EXPECT_TRUE(CanPlayToTexture("FILE:///movies/intro.mp4"));
    EXPECT_FALSE(CanPlayToTexture("https://example.org/intro.mp4"));
    // Shorter than the scheme, as is the empty string below: the prefix test has to cope with too
    // few characters.
    EXPECT_FALSE(CanPlayToTexture("fil"));
    EXPECT_FALSE(CanPlayToTexture(""));
}

TEST_F(VideoPlayerTest, ReadinessNeedsTheItemAndTheAsset)
{
    // A null source is refused, and the same player can still load a proper one afterwards.
    EXPECT_FALSE(player.LoadVideo("file:///a.mp4", nullptr));
    auto owned = std::make_unique<FakeVideoSource>(3);
    ASSERT_TRUE(player.LoadVideo("file:///a.mp4", std::move(owned)));
    EXPECT_FALSE(player.PlayVideoPlayer()); // not ready yet
    player.OnAssetLoaded();
    EXPECT_FALSE(player.ReadyToPlay());
    player.OnItemStatus(1);
    EXPECT_TRUE(player.ReadyToPlay());
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"ready"}));
    double w = 0, h = 0;
    player.GetVideoSize(w, h);
    // No frame has been turned into a texture yet, so this is the movie's natural size, not the
    // 64x32 of the fake images.
    EXPECT_EQ(w, 1280.0);
    // Three frames at 30 per second: 3/30 = 0.1 s.
    EXPECT_DOUBLE_EQ(player.GetDurationSeconds(), 0.1);
    EXPECT_TRUE(player.PlayVideoPlayer());
    EXPECT_TRUE(player.IsPlaying());
    player.OnItemDidReachEnd();
    EXPECT_EQ(delegate.events.back(), "finished");

    player.UnloadPlayer();
    EXPECT_FALSE(player.ReadyToPlay());
    EXPECT_EQ(player.GetDurationSeconds(), 0.0);
    // With no source left there is nothing to set the volume on, which the call reports as false.
    EXPECT_FALSE(player.SetAudioVolume(0.5f));
}

TEST_F(VideoPlayerTest, LoadFailuresAreReportedWithTheirCategory)
{
    auto failing = std::make_unique<FakeVideoSource>(1);
    failing->loadError = "The file is damaged";
    player.LoadVideo("file:///bad.mp4", std::move(failing));
    testing::internal::CaptureStdout();
    player.OnAssetLoaded();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[prepareAsset]Error: The file is damaged\n");

    auto unplayable = std::make_unique<FakeVideoSource>(1);
    unplayable->playable = false;
    // Loaded over the failed movie without an unload in between.
    player.LoadVideo("file:///bad.mp4", std::move(unplayable));
    testing::internal::CaptureStdout();
    player.OnAssetLoaded();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[prepareAsset]Error: Item cannot be played\n");
    // The unplayable movie has a message in the log, but the delegate gets a null error, hence the
    // bare "error".
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"error: The file is damaged", "error"}));
    EXPECT_FALSE(player.ReadyToPlay());

    // A remote movie cannot play to a texture.
    Load("https://example.org/intro.mp4", 2);
    testing::internal::CaptureStdout();
    // Load brought the remote movie to ready; the URL is turned down only when a texture is asked
    // for.
    EXPECT_FALSE(player.PlayToTexture());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[prepareReader]Error: non-file url. no video to texture.\n");
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.CurFrameTexture(), 0u);
}

TEST_F(VideoPlayerTest, FramesAreReadOnlyWhenThePlayerTimeMoves)
{
    FakeVideoSource* source = Load("file:///intro.mp4", 4);
    ASSERT_TRUE(player.PlayToTexture());
    source->now = MediaTime::Make(1, 30); // 1/30 s: frames 0 and 1 are due
    const uintptr_t first = player.CurFrameTexture();
    EXPECT_NE(first, 0u);
    // Frames 0 and 1 are stamped 0 and 1/30 s. Only frame 2, at 2/30 s, shows that frame 1 is the
    // last one due, which makes three reads.
    EXPECT_EQ(source->copied, 3); // reads past the current time to the next frame's stamp
    double w = 0, h = 0;
    player.GetVideoSize(w, h);
    EXPECT_EQ(w, 64.0); // the texture's size from now on
    EXPECT_EQ(player.CurFrameTexture(), first); // same time: no frame read
    EXPECT_EQ(source->copied, 3);

    source->now = MediaTime::Make(2, 30);
    const uintptr_t second = player.CurFrameTexture();
    EXPECT_NE(second, first);
    // Frame 2 was already read ahead, so only frame 3 is new: 3 + 1 = 4.
    EXPECT_EQ(source->copied, 4);

    // Past the last frame the texture data goes and nothing is shown.
    source->now = MediaTime::Make(10, 30);
    EXPECT_EQ(player.CurFrameTexture(), 0u);
    for (const auto& image : source->images)
        EXPECT_EQ(image->references, 1); // every frame read was let go
}

TEST_F(VideoPlayerTest, AnAudioRouteChangeResumesAStoppedTextureVideoOnce)
{
    FakeVideoSource* source = Load("file:///intro.mp4", 30);
    ASSERT_TRUE(player.PlayToTexture());
    source->rate = 0.0f; // the platform stops the player when the headphones go
    // Static, so it names no player. The rate is checked only after the next frame request, made
    // at a new time.
    VideoPlayer::OnAudioRouteChanged();
    source->now = MediaTime::Make(1, 30);
    player.CurFrameTexture();
    EXPECT_EQ(source->rate, 1.0f);
    player.Pause();
    EXPECT_FALSE(player.IsPlaying());
    source->now = MediaTime::Make(2, 30);
    player.CurFrameTexture();
    EXPECT_FALSE(player.IsPlaying()); // the later pause is kept
    player.Resume();
    EXPECT_TRUE(player.IsPlaying());
}

TEST_F(VideoPlayerTest, SeekingAndVolume)
{
    FakeVideoSource* source = Load("file:///intro.mp4", 30);
    player.SeekTo(2.9f);
    // Seeking by float goes to whole seconds: 2.9 becomes 2/1, with the fraction dropped rather
    // than rounded.
    EXPECT_EQ(source->now.value, 2);
    EXPECT_EQ(source->now.timescale, 1);
    // Converting NaN to an integer is undefined in C++, so it has to be caught before the cast;
    // the expected result is the start.
    player.SeekTo(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(source->now.value, 0);
    player.SeekToTimestamp(MediaTime::Make(15, 30));
    EXPECT_EQ(source->now.value, 15);
    player.Rewind();
    EXPECT_EQ(source->now.value, 0);
    EXPECT_TRUE(player.SetAudioVolume(0.25f));
    EXPECT_EQ(source->volume, 0.25f);
}

// The control's lambdas capture nothing, so what they record has to live outside the test. The
// test zeroes both values before use.
int s_Paused = 0;
int s_PauseCalls = 0;

TEST(VideoPlaybackFlow, TheEnginePausesForTheMovieAndResumesOnceAtItsEnd)
{
    SetVideoEngineControl({[](int p) {
                               s_Paused = p;
                               ++s_PauseCalls;
                           },
                           [] { return s_Paused != 0; }});
    s_Paused = 0;
    s_PauseCalls = 0;
    {
        VideoPlayback playback("file:///intro.mp4", kMovieScalingAspectFit, true);
        EXPECT_EQ(s_Paused, 1);
        playback.OnNaturalSize(1280, 720, 667, 375);
        // Fit was asked for, but the movie and screen shapes are close enough for fill to take its
        // place.
        EXPECT_EQ(playback.GetScalingMode(), kMovieScalingAspectFill);
        EXPECT_TRUE(playback.HasCancelView());
        playback.OnTouchEnded(); // cancel on touch
        EXPECT_TRUE(playback.IsFinished());
        EXPECT_EQ(s_Paused, 0);
        playback.Finish(); // the end notification and the destructor find nothing to do
    }
    // One pause from the constructor and one resume from the touch; the extra Finish and the
    // destructor added none.
    EXPECT_EQ(s_PauseCalls, 2);

    VideoPlayback fit("file:///intro.mp4", kMovieScalingAspectFit, false);
    fit.OnNaturalSize(640, 480, 667, 375);
    EXPECT_EQ(fit.GetScalingMode(), kMovieScalingAspectFit);
    fit.OnTouchEnded(); // not cancellable by touch
    EXPECT_FALSE(fit.IsFinished());
    // Set directly, so s_PauseCalls stays at 3, counting the pause made by fit's constructor.
    // Finishing then sees a running engine and leaves it alone.
    s_Paused = 0; // someone else resumed the engine already
    fit.OnSourceType(0); // nothing to play
    EXPECT_TRUE(fit.IsFinished());
    EXPECT_EQ(s_PauseCalls, 3); // no second resume
    // The control is global, so later tests would otherwise keep calling these lambdas. fit is
    // destroyed after this line but has already finished.
    SetVideoEngineControl({&SetEnginePaused, &IsEnginePaused});
}
}
