/*
 * Checks clips whose samples are pushed in by a movie instead of loaded from a resource. A movie
 * is bound with InitMovie, 16-bit samples go in through QueueAudioData, and a playing source
 * drains that queue, giving silence once it is empty. The path is tested with a fake movie and
 * hand-made samples, and with a real movie file decoded and resampled by MovieAudioFeed. Clip and
 * movie point at each other, so either one going away has to undo the link.
 */
#include "Runtime/Audio/Tests/AudioTestSupport.h"

#include <cmath>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/MovieAudioClip.h"
#include "Runtime/Audio/MovieAudioFeed.h"
#include "Platform/Media/Tests/TestClip.h"

using namespace AudioKit;

namespace
{
struct FakeMovie : AudioMovie
{
    void SetAudioClip(AudioClip* c) override
    {
        clip = c;
        ++told;
    }
    AudioClip* clip = nullptr;
    int told = 0;
};
} // namespace

TEST_F(AudioTest, MovieClipsPlayWhatTheMovieQueuedThenSilence)
{
    StartAudio();
    FakeMovie movie;
    AudioClip* clip = Make<AudioClip>();
    EXPECT_FALSE(clip->InitMovie(nullptr));
    ASSERT_TRUE(clip->InitMovie(&movie));
    EXPECT_EQ(movie.clip, clip);
    EXPECT_EQ(clip->GetMovie(), &movie);
    EXPECT_EQ(clip->GetLength(), 0.0f) << "a movie's clip has no length of its own";

    // One kit read of 16-bit mono at 22050 Hz, heard on both output channels at 48000 Hz.
    const std::vector<int16_t> queued(4096, int16_t(8192));
    // The size is in bytes: 4096 samples make 8192. A sample of value 8192 is 8192 / 32768 = 0.25
    // of full scale, the level searched for below.
    clip->QueueAudioData(queued.data(), unsigned(queued.size() * sizeof(int16_t)));

    AudioSource* source = MakeSource(MakeGameObject("screen"), clip);
    source->SetSpatialBlend(0.0f);
    source->Play(0);
    // 12 blocks of 1024 make 12288 frames, while the queue lasts about 8916, so over 3000 frames
    // of silence follow.
    Frames(12);
    source->Stop(true);
    const WavData out = StopAndRead();
    ASSERT_EQ(out.channels, 2);
    ASSERT_EQ(out.sampleRate, 48000);
    size_t heard = 0, lastHeard = 0;
    for (size_t i = 0; i < out.Frames(); ++i)
        if (std::fabs(out.samples[i * 2] - 0.25f) < 1e-3f && std::fabs(out.samples[i * 2 + 1] - 0.25f) < 1e-3f)
        {
            ++heard;
            lastHeard = i;
        }
    EXPECT_NEAR(double(heard), 4096.0 * 48000 / 22050, 3.0) << "every queued sample, at the output's rate";
    // Guarantees a real stretch of silence to test; without it the loop below could run over
    // nothing and pass.
    ASSERT_GT(out.Frames(), lastHeard + 1024);
    // Past the few frames that interpolate from the last sample into the silence.
    for (size_t i = lastHeard + 4; i < out.Frames(); ++i)
        ASSERT_EQ(out.samples[i * 2], 0.0f) << "silence once the queue ran dry, frame " << i;

    clip->CleanupBeforeDelete();
    EXPECT_EQ(movie.clip, nullptr) << "the movie stops feeding a clip that went away";
    EXPECT_EQ(clip->GetMovie(), nullptr);

    // A movie that goes first leaves the clip silent, not reading it.
    FakeMovie gone;
    AudioClip* other = Make<AudioClip>();
    ASSERT_TRUE(other->InitMovie(&gone));
    other->DetachMovie(&movie); // not its movie: nothing changes
    EXPECT_EQ(other->GetMovie(), &gone);
    other->DetachMovie(&gone);
    EXPECT_EQ(other->GetMovie(), nullptr);
    // Only InitMovie told the movie about a clip: detaching from the movie's side does not call
    // back into it.
    EXPECT_EQ(gone.told, 1);
}

TEST_F(AudioTest, MovieReadsWithoutAClipAreRefused)
{
    float buffer[8] = {};
    EXPECT_EQ(AudioClip::moviepcmread(nullptr, buffer, sizeof(buffer)), FMOD_ERR_FILE_NOTFOUND);
    AudioClip* plain = Make<AudioClip>();
    EXPECT_FALSE(plain->GetQueuedAudioData(buffer, sizeof(buffer)));
    plain->QueueAudioData(buffer, sizeof(buffer)); // no legacy data: nothing is kept
    EXPECT_EQ(plain->GetLegacyData(), nullptr);
}

namespace
{
// A stretch of one channel: its frequency from the rising zero crossings and its RMS level.
struct Tone
{
    double frequency = 0, rms = 0;
};
// Interpolates each rising zero crossing between two samples and averages the period over the
// whole stretch. n crossings span n - 1 periods; fewer than two give frequency 0. count must be at
// least 2.
template<class SampleAt> Tone MeasureTone(SampleAt at, size_t from, size_t count, double rate)
{
    double first = -1, last = -1, squares = 0;
    int rises = 0;
    for (size_t i = from; i + 1 < from + count; ++i)
    {
        const double a = at(i), b = at(i + 1);
        squares += a * a;
        if (a < 0 && b >= 0)
        {
            // With a = -1 at i = 10 and b = 3, the crossing lies at 10 + 1 / 4 = 10.25. b - a
            // cannot be zero, since a < 0 <= b.
            last = double(i) + -a / (b - a);
            if (first < 0)
                first = last;
            ++rises;
        }
    }
    Tone tone;
    tone.frequency = rises > 1 ? (rises - 1) * rate / (last - first) : 0.0;
    // The loop reads one sample ahead and so sums count - 1 squares.
    tone.rms = std::sqrt(squares / double(count - 1));
    return tone;
}
} // namespace

// The track (stereo, 48000 Hz) becomes the movie sound's one 16-bit channel at 22050 Hz: the
// tone keeps its pitch, and its level is the mean of the channels'.
TEST_F(AudioTest, AMovieFilesSoundTrackIsHeardThroughItsClip)
{
    media_test::TempFolder folder;
    const std::string path = folder.File("tone.mkv");
    media::MovieWriteSpec spec = media_test::ClipSpec(media::MovieWriteSpec::kFFV1);
    spec.audioRate = 48000;
    spec.audio.clear();
    const double kPi = 3.14159265358979323846;
    for (size_t k = 0; k < 48000; ++k)
    {
        const double wave = std::sin(2 * kPi * 1000.0 * double(k) / 48000.0);
        spec.audio.push_back(int16_t(std::lrint(0.5 * 32767 * wave)));
        spec.audio.push_back(int16_t(std::lrint(0.1 * 32767 * wave)));
    }
    std::string error;
    ASSERT_TRUE(media::WriteMovie(path, spec, error)) << error;
    // Both channels carry the sine in phase, so their mean has amplitude (0.5 + 0.1) / 2 = 0.3,
    // and a sine's RMS is its amplitude over the root of 2, here about 0.212.
    const double expectedRms = 0.3 / std::sqrt(2.0);

    MovieAudioFeed feed;
    EXPECT_FALSE(feed.Open(folder.File("none.mkv"), error));
    ASSERT_TRUE(feed.Open(path, error)) << error;
    EXPECT_EQ(feed.GetSampleRate(), 22050);
    EXPECT_EQ(feed.GetChannels(), 1);
    EXPECT_NEAR(feed.GetDurationSeconds(), 1.0, 0.01);

    StartAudio();
    AudioClip* clip = Make<AudioClip>();
    ASSERT_TRUE(feed.Attach(clip));
    feed.FeedUntil(0.0, 0.1);
    // 0.1 s ahead of time 0 is 2205 frames at 22050 Hz. The next call asks only for 0.05 s, which
    // is already fed.
    EXPECT_EQ(feed.GetFramesFed(), 2205u);
    feed.FeedUntil(0.05, 0.0);
    EXPECT_EQ(feed.GetFramesFed(), 2205u) << "nothing twice";

    // What the feed queued: 2205 16-bit samples of the tone.
    std::vector<int16_t> queued(2205);
    // Reading empties the queue, so the playback further down starts with what is fed after this.
    ASSERT_TRUE(clip->GetQueuedAudioData(queued.data(), unsigned(queued.size() * sizeof(int16_t))));
    char more = 0;
    EXPECT_FALSE(clip->GetQueuedAudioData(&more, 1));
    const Tone fed = MeasureTone([&](size_t i) { return queued[i] / 32768.0; }, 100, 2000, 22050.0);
    EXPECT_NEAR(fed.frequency, 1000.0, 2.0);
    EXPECT_NEAR(fed.rms, expectedRms, 0.01 * expectedRms);

    feed.FeedUntil(5.0);
    EXPECT_EQ(double(feed.GetFramesFed()), feed.GetDurationSeconds() * 22050) << "never past the track";

    AudioSource* source = MakeSource(MakeGameObject("screen"), clip);
    source->SetSpatialBlend(0.0f);
    source->Play(0);
    Frames(24);
    source->Stop(true);
    const WavData out = StopAndRead();
    ASSERT_EQ(out.channels, 2);
    size_t start = 0;
    while (start < out.Frames() && out.samples[start * 2] == 0.0f)
        ++start;
    // The window measured below runs from start + 1000 to start + 17000 and must lie inside the
    // file.
    ASSERT_LT(start + 17000, out.Frames());
    for (int c = 0; c < 2; ++c)
    {
        const Tone heard = MeasureTone([&](size_t i) { return double(out.samples[i * 2 + size_t(c)]); }, start + 1000, 16000, 48000.0);
        EXPECT_NEAR(heard.frequency, 1000.0, 2.0) << c;
        EXPECT_NEAR(heard.rms, expectedRms, 0.02 * expectedRms) << c;
    }
}

TEST_F(AudioTest, APitchOnAMovieClipIsKeptWithinZeroToThree)
{
    StartAudio();
    FakeMovie movie;
    AudioClip* clip = Make<AudioClip>();
    ASSERT_TRUE(clip->InitMovie(&movie));
    AudioSource* source = MakeSource(MakeGameObject("s"), clip);
    const float cases[][2] = {{10.0f, 3.0f}, {-1.0f, 0.0f}, {1.5f, 1.5f}};
    for (const auto& c : cases)
    {
        source->SetPitch(c[0]);
        EXPECT_EQ(source->m_Pitch, c[1]) << c[0];
    }
    // movie is a local, so the source lets go of the clip and the clip of the movie before it is
    // destroyed.
    source->SetAudioClip(nullptr);
    clip->DetachMovie(&movie);
}
