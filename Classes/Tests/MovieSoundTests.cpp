// A movie's sound over the paused game: decoded from the file the test writes, played through the
// audio kit's WAV writer at the volume the player was given, and stopped with the movie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Classes/Zavel/CVTextureCache.h"
#include "Classes/Zavel/MoviePlayback.h"
#include "Platform/AudioKit/AudioKit.h"
#include "Platform/AudioKit/WavFile.h"
#include "Platform/Media/Tests/TestClip.h"
#include "Platform/UIKit/UIApplication.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Player/EngineEntryPoints.h"

namespace
{
using namespace media_test;

// This lives at file scope because the callbacks handed to SetVideoEngineControl capture nothing.
// SetUp clears it, so a pause left by one test does not reach the next.
bool s_GamePaused = false;
// Seconds in one mixer block, about 21.3 ms. The 1024 and 48000 must match the m_DSPBufferSize and
// m_SampleRate set in SetUp, or the test clock drifts away from the sound being written.
constexpr float kBlock = 1024.0f / 48000.0f;

// An audio manager in its registry slot writing to a WAV file (one block per update), and the
// engine's pause recorded.
class MovieSoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::RecordMainThreadID();
        ClassRegistry::StaticInitialize();
        // The class registry outlives a single fixture, so the classes are queued only when a
        // lookup fails. The object model is queued ahead of the audio classes, and only if its own
        // class is missing too.
        if (ClassRegistry::FindClass(AudioManager::kClassID) == nullptr)
        {
            if (ClassRegistry::FindClass(GlobalGameManager::kClassID) == nullptr)
                QueueObjectModelClassRegistrations();
            QueueAudioClassRegistrations();
            ClassRegistry::RegisterAllQueued();
            GetManagerRegistry().InitializeClassIDs();
        }
        if (GetFileSystem() == nullptr)
            CreateFileSystem();
        // Pausing the engine only flips the flag here, which lets a test see what the movie asked
        // for. TearDown puts the real functions back.
        SetVideoEngineControl({[](int p) { s_GamePaused = p != 0; }, [] { return s_GamePaused; }});
        s_GamePaused = false;
        UIApplication::ResetForTests();
        UIApplication::Shared().Launch(m_AppDelegate, nullptr);
        wavPath = folder.File("out.wav");
        movie = folder.File("clip.mkv");
        std::string error;
        // A 1000 Hz tone at half scale in both channels.
        media::MovieWriteSpec spec = ClipSpec(media::MovieWriteSpec::kFFV1);
        spec.audioRate = 48000;
        spec.audio.clear();
        // One second of interleaved stereo: each value is pushed twice, left then right. The peak
        // of 16384 out of 32768 is 0.5 once read as a float, and one period of the tone takes 48
        // frames.
        for (size_t k = 0; k < 48000; ++k)
        {
            const int16_t v = int16_t(std::lrint(16384.0 * std::sin(2 * 3.14159265358979323846 * 1000.0 * double(k) / 48000.0)));
            spec.audio.push_back(v);
            spec.audio.push_back(v);
        }
        ASSERT_TRUE(media::WriteMovie(movie, spec, error)) << error;
        manager = static_cast<AudioManager*>(
            ClassRegistry::CreateObject(AudioManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        manager->SetDefaultValues();
        // Rate and block size are written after the defaults and before PostLoadActivate, so they
        // are the values in place when the manager starts up.
        manager->m_SampleRate = 48000;
        manager->m_DSPBufferSize = 1024;
        GetManagerRegistry().Set(kAudioManagerSlot, manager);
        // The output must be chosen before activation, so that the sound system starts on the WAV
        // writer and this test's own path.
        AudioKit::SetDefaultOutput(AudioKit::FMOD_OUTPUTTYPE_WAVWRITER_NRT, wavPath.c_str());
        manager->PostLoadActivate(0);
    }
    void TearDown() override
    {
        // The movie is stopped while the audio manager still exists, since its sound plays through
        // that manager. The manager is destroyed only further down.
        MoviePlayback::StopCurrent();
        UIApplication::Shared().RunOnePass(0);
        UIApplication::ResetForTests();
        SetVideoTextureCacheBackend(nullptr);
        // TearDown also runs when an assertion in SetUp fails, for example when the movie can't be
        // written, and then no manager has been created yet.
        if (manager != nullptr)
        {
            manager->StopSoundSystem();
            GetManagerRegistry().Set(kAudioManagerSlot, nullptr);
            Object::DestroyAndFree(manager);
        }
        SetVideoEngineControl({&SetEnginePaused, &IsEnginePaused});
    }
    AudioKit::WavData StopAndRead()
    {
        // Stopping comes first because the sound system is still writing to the file. TearDown
        // stops it again, so a second stop has to be harmless.
        manager->StopSoundSystem();
        AudioKit::WavData data;
        std::string error;
        // ASSERT macros return without a value and can't be used in a function that returns one.
        // On failure the caller gets whatever the reader left in data and catches it with its own
        // channel check.
        EXPECT_TRUE(AudioKit::ReadWavFile(wavPath.c_str(), data, error)) << error;
        return data;
    }

    UIApplicationDelegate m_AppDelegate;
    TempFolder folder;
    std::string wavPath, movie;
    AudioManager* manager = nullptr;
    // The movie's time source, read through the lambda passed to Play. It moves only when a test
    // adds to it, so results don't depend on how fast the machine runs.
    double clock = 0.0;
};
} // namespace

TEST_F(MovieSoundTest, TheSoundPlaysAtTheStoredVolumeWhileTheGameIsPausedAndStopsWithTheMovie)
{
    testing::internal::CaptureStdout(); // no graphics device: frames are read without textures
    ASSERT_TRUE(MoviePlayback::Play(movie, kMovieScalingAspectFit, false, [this] { return clock; }));
    for (int i = 0; i < 2; ++i)
        UIApplication::Shared().RunOnePass(0);
    testing::internal::GetCapturedStdout();
    MoviePlayback* playback = MoviePlayback::Current();
    ASSERT_NE(playback, nullptr);
    ASSERT_TRUE(playback->GetPlayer().ReadyToPlay()) << playback->GetError();
    EXPECT_TRUE(s_GamePaused);
    manager->SetPlayerPause(true); // the game's own sources are paused with it
    ASSERT_TRUE(playback->HasSound());
    ASSERT_TRUE(playback->GetPlayer().SetAudioVolume(0.5f));

    // 60 blocks of 1024 frames: the one-second movie, then a quarter second after its end.
    size_t blocksPlayed = 0;
    for (int i = 0; i < 60; ++i)
    {
        clock += kBlock;
        // Update is called only until the movie finishes, while the manager keeps mixing. That
        // writes silence after the end and makes blocksPlayed the movie's length in blocks.
        if (!playback->IsFinished())
        {
            playback->Update();
            ++blocksPlayed;
        }
        manager->Update(kBlock);
    }
    EXPECT_TRUE(playback->IsFinished());
    EXPECT_FALSE(playback->HasSound());
    EXPECT_FALSE(s_GamePaused);

    const AudioKit::WavData out = StopAndRead();
    ASSERT_EQ(out.channels, 2);
    ASSERT_GE(out.Frames(), 60u * 1024);
    // The movie's tone at half volume in both channels.
    size_t start = 0, lastSound = 0;
    // Skips the silence before the movie's sound. Samples are interleaved, so frame n has its left
    // sample at n * 2.
    while (start < out.Frames() && out.samples[start * 2] == 0.0f)
        ++start;
    // Guards the loop below, which reads up to frame start + 39999.
    ASSERT_LT(start + 40000, out.Frames());
    for (int c = 0; c < 2; ++c)
    {
        double squares = 0;
        // The first 1000 frames are left out so that the onset doesn't weigh on the level. The
        // remaining 39000 frames are 812.5 periods of the tone, and a whole number of half periods
        // gives an exact mean square.
        for (size_t k = 1000; k < 40000; ++k)
            squares += double(out.samples[(start + k) * 2 + size_t(c)]) * out.samples[(start + k) * 2 + size_t(c)];
        // A sine's RMS is its peak divided by the square root of 2. Half scale at half volume
        // peaks at 0.25, so about 0.177 is expected.
        EXPECT_NEAR(std::sqrt(squares / 39000.0), 0.5 * 0.5 / std::sqrt(2.0), 0.005) << c;
    }
    for (size_t i = 0; i < out.Frames(); ++i)
        if (out.samples[i * 2] != 0.0f)
            lastSound = i;
    EXPECT_GT(lastSound, size_t(0.8 * 48000)) << "the sound lasted as long as the movie";
    // Allows two blocks of slack after the last update. With 47 blocks played, for example, sound
    // must end before frame 49 * 1024 = 50176, well short of the 61440 frames mixed.
    EXPECT_LT(lastSound, (blocksPlayed + 2) * 1024) << "the sound stopped with the movie";
}

namespace
{
// A sound whose every sample tells where in the track it is: frame k's sample is its own value,
// never zero (zero is the silence between sounds), the same in both channels.
int16_t PositionSample(size_t k) { return int16_t(k < 24000 ? int(k) - 24000 : int(k) - 23999); }
// The inverse of PositionSample. Frame 0 is stored as -24000, frame 23999 as -1, frame 24000 as 1
// and frame 47999 as 24000, and each maps back to its frame. A zero sample has no position, so
// callers must skip it first.
long PositionOf(float sample)
{
    const long v = std::lround(sample * 32768.0f);
    return v < 0 ? v + 24000 : v + 23999;
}
} // namespace

TEST_F(MovieSoundTest, TheSoundFollowsASeekAndAPause)
{
    const std::string marked = folder.File("marked.mkv");
    media::MovieWriteSpec spec = ClipSpec(media::MovieWriteSpec::kFFV1);
    spec.audioRate = 48000;
    spec.audio.clear();
    for (size_t k = 0; k < 48000; ++k)
    {
        spec.audio.push_back(PositionSample(k));
        spec.audio.push_back(PositionSample(k));
    }
    std::string error;
    ASSERT_TRUE(media::WriteMovie(marked, spec, error)) << error;

    testing::internal::CaptureStdout();
    ASSERT_TRUE(MoviePlayback::Play(marked, kMovieScalingAspectFit, false, [this] { return clock; }));
    for (int i = 0; i < 2; ++i)
        UIApplication::Shared().RunOnePass(0);
    testing::internal::GetCapturedStdout();
    MoviePlayback* playback = MoviePlayback::Current();
    ASSERT_NE(playback, nullptr);
    ASSERT_TRUE(playback->GetPlayer().ReadyToPlay()) << playback->GetError();
    manager->SetPlayerPause(true);
    ASSERT_TRUE(playback->HasSound());
    // Moves the clock, the movie and the mixer on by one block each, in that order, so the movie
    // sees the new time before the block is mixed.
    auto run = [&](int blocks) {
        for (int i = 0; i < blocks; ++i)
        {
            clock += kBlock;
            playback->Update();
            manager->Update(kBlock);
        }
    };

    run(10);
    const double seekedTo = 0.6;
    playback->SeekTo(seekedTo);
    ASSERT_NEAR(playback->GetPosition(), seekedTo, 1e-6);
    // Six blocks are 6144 frames, so from frame 28800 the sound should reach about frame 34944
    // before the pause.
    run(6);
    playback->TogglePlay();
    ASSERT_FALSE(playback->GetPlayer().IsPlaying());
    const double pausedAt = playback->GetPosition();
    // The clock keeps running during the pause, so a position that wrongly followed it would show
    // up as a jump in the third run.
    run(8);
    playback->TogglePlay();
    ASSERT_TRUE(playback->GetPlayer().IsPlaying());
    run(4);
    ASSERT_FALSE(playback->IsFinished());
    playback->Finish();

    const AudioKit::WavData out = StopAndRead();
    ASSERT_EQ(out.channels, 2);
    // The sound as runs of consecutive track frames, split where it jumps or falls silent (the
    // mixer's volume ramp moves a sample by a step or two).
    struct Run
    {
        // first and last are frames of the movie's track, while outStart and outEnd are frames of
        // the output file, with outEnd one past the last.
        long first, last;
        size_t outStart, outEnd;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < out.Frames(); ++i)
    {
        if (out.samples[i * 2] == 0.0f)
            continue;
        const long at = PositionOf(out.samples[i * 2]);
        ASSERT_NEAR(PositionOf(out.samples[i * 2 + 1]), at, 1) << i;
        // A frame extends the run only if it directly follows in the output and lies within 2 of
        // the expected track frame. After track frame 100, anything from 99 to 103 continues the
        // run.
        if (!runs.empty() && runs.back().outEnd == i && std::abs(at - (runs.back().last + 1)) <= 2)
        {
            runs.back().last = at;
            runs.back().outEnd = i + 1;
        }
        else
            runs.push_back({at, at, i, i + 1});
    }
    // Must hold before the checks below, which index all three runs.
    ASSERT_EQ(runs.size(), 3u) << "the start, the seek and the pause each begin one run";
    const long block = 1024;
    EXPECT_LE(runs[0].first, 2);
    EXPECT_NEAR(runs[0].last, 10 * block, 2 * block) << "the sound played up to the seek";
    EXPECT_NEAR(runs[1].first, long(seekedTo * 48000), 2) << "after the seek the sound comes from the new time";
    EXPECT_NEAR(runs[1].last, long(pausedAt * 48000), 2 * block) << "the sound stopped at the pause";
    EXPECT_NEAR(runs[2].first, runs[1].last + 1, 2) << "the resumed sound goes on where it paused";
    // Eight blocks were mixed while paused, and one is allowed for the edges. Runs are stored in
    // output order, so the unsigned subtraction can't wrap.
    EXPECT_GE(runs[2].outStart - runs[1].outEnd, size_t(7 * block)) << "silent while paused";
    EXPECT_NEAR(long(runs[2].last - runs[2].first), 4 * block, 2 * block);
}
