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
    EXPECT_FALSE(clip->InitMovie(nullptr, 2, 48000));
    EXPECT_FALSE(clip->InitMovie(&movie, 0, 48000));
    ASSERT_TRUE(clip->InitMovie(&movie, 2, 48000));
    EXPECT_EQ(movie.clip, clip);
    EXPECT_EQ(clip->GetMovie(), &movie);
    EXPECT_EQ(clip->GetLength(), 0.0f) << "a movie's clip has no length of its own";

    std::vector<float> queued;
    for (int i = 0; i < 4096; ++i)
    {
        queued.push_back(0.25f);
        queued.push_back(-0.5f);
    }
    clip->QueueAudioData(queued.data(), unsigned(queued.size() * sizeof(float)));

    AudioSource* source = MakeSource(MakeGameObject("screen"), clip);
    source->SetSpatialBlend(0.0f);
    source->Play(0);
    Frames(12);
    source->Stop(true);
    const WavData out = StopAndRead();
    ASSERT_EQ(out.channels, 2);
    size_t heard = 0, lastHeard = 0;
    for (size_t i = 0; i < out.Frames(); ++i)
        if (std::fabs(out.samples[i * 2] - 0.25f) < 1e-3f && std::fabs(out.samples[i * 2 + 1] + 0.5f) < 1e-3f)
        {
            ++heard;
            lastHeard = i;
        }
    EXPECT_EQ(heard, 4096u) << "every queued frame, channel for channel";
    ASSERT_GT(out.Frames(), lastHeard + 1024);
    for (size_t i = lastHeard + 1; i < out.Frames(); ++i)
        ASSERT_EQ(out.samples[i * 2], 0.0f) << "silence once the queue ran dry, frame " << i;

    clip->CleanupBeforeDelete();
    EXPECT_EQ(movie.clip, nullptr) << "the movie stops feeding a clip that went away";
    EXPECT_EQ(clip->GetMovie(), nullptr);

    // A movie that goes first leaves the clip silent, not reading it.
    FakeMovie gone;
    AudioClip* other = Make<AudioClip>();
    ASSERT_TRUE(other->InitMovie(&gone, 1, 48000));
    other->DetachMovie(&movie); // not its movie: nothing changes
    EXPECT_EQ(other->GetMovie(), &gone);
    other->DetachMovie(&gone);
    EXPECT_EQ(other->GetMovie(), nullptr);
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

TEST_F(AudioTest, AMovieFilesSoundTrackIsHeardThroughItsClip)
{
    media_test::TempFolder folder;
    const std::string path = folder.File("talk.mkv");
    media::MovieWriteSpec spec = media_test::ClipSpec(media::MovieWriteSpec::kFFV1);
    spec.audioRate = 48000; // the output's rate, so samples arrive unchanged
    spec.audio.clear();
    for (size_t k = 0; k < 48000; ++k)
    {
        spec.audio.push_back(media_test::LeftSample(k));
        spec.audio.push_back(int16_t(-media_test::LeftSample(k)));
    }
    std::string error;
    ASSERT_TRUE(media::WriteMovie(path, spec, error)) << error;

    MovieAudioFeed feed;
    EXPECT_FALSE(feed.Open(folder.File("none.mkv"), error));
    ASSERT_TRUE(feed.Open(path, error)) << error;
    EXPECT_EQ(feed.GetSampleRate(), 48000);
    EXPECT_EQ(feed.GetChannels(), 2);
    EXPECT_NEAR(feed.GetDurationSeconds(), 1.0, 0.01);

    StartAudio();
    AudioClip* clip = Make<AudioClip>();
    ASSERT_TRUE(feed.Attach(clip));
    feed.FeedUntil(0.0, 0.1);
    EXPECT_EQ(feed.GetFramesFed(), 4800u);
    feed.FeedUntil(0.05, 0.0);
    EXPECT_EQ(feed.GetFramesFed(), 4800u) << "nothing twice";
    feed.FeedUntil(5.0);
    EXPECT_EQ(feed.GetFramesFed(), 48000u) << "never past the track";

    AudioSource* source = MakeSource(MakeGameObject("screen"), clip);
    source->SetSpatialBlend(0.0f);
    source->Play(0);
    Frames(8);
    source->Stop(true);
    const WavData out = StopAndRead();
    // The ramp arrives in order: find its first sample, then compare a stretch.
    size_t start = 0;
    while (start < out.Frames() && out.samples[start * 2] == 0.0f)
        ++start;
    ASSERT_LT(start + 4000, out.Frames());
    for (size_t k = 0; k < 4000; k += 173)
    {
        EXPECT_NEAR(out.samples[(start + k) * 2], media_test::LeftSample(k) / 32768.0f, 1e-4) << k;
        EXPECT_NEAR(out.samples[(start + k) * 2 + 1], -media_test::LeftSample(k) / 32768.0f, 1e-4) << k;
    }
}

TEST_F(AudioTest, APitchOnAMovieClipIsKeptWithinZeroToThree)
{
    StartAudio();
    FakeMovie movie;
    AudioClip* clip = Make<AudioClip>();
    ASSERT_TRUE(clip->InitMovie(&movie, 1, 48000));
    AudioSource* source = MakeSource(MakeGameObject("s"), clip);
    const float cases[][2] = {{10.0f, 3.0f}, {-1.0f, 0.0f}, {1.5f, 1.5f}};
    for (const auto& c : cases)
    {
        source->SetPitch(c[0]);
        EXPECT_EQ(source->m_Pitch, c[1]) << c[0];
    }
    source->SetAudioClip(nullptr);
    clip->DetachMovie(&movie);
}
