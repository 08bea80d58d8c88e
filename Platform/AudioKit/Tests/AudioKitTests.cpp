/*
 * Tests the audio kit mostly from end to end: a test builds a sound in memory, writes it to a
 * temporary file, plays it through a System that renders to a WAV file, and compares the samples
 * read back with values worked out by hand. KitFixture carries this path, and its steps go in
 * order: Start, create and play, Mix block by block, then Finish, which releases the System before
 * the file is read. Since a block is 1024 frames, a frame index in a check tells which update
 * produced it. Tests of timing or opening use outputs without sound, and the bank and WAV parsers
 * are also called directly with damaged bytes.
 */
#include <gtest/gtest.h>

#include "Platform/AudioKit/AudioKit.h"
#include "Platform/AudioKit/SoundBank.h"
#include "Platform/AudioKit/WavFile.h"

#include "TestSupport/Audio/OggVorbisEncode.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace AudioKit;

namespace
{

// The process id keeps test processes that run at the same time from writing over each other's
// files.
std::string TempPath(const char* name)
{
    return std::string(::testing::TempDir()) + "audiokit_" + std::to_string(getpid()) + "_" + name;
}

// The ASSERT needs a void function and returns from this helper alone, so a calling test carries
// on after a failed open.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A one-entry bank of mono PCM16 at a constant level.
std::vector<uint8_t> ConstantBank(float level, uint32_t frames, uint32_t frequency = 48000, uint32_t loopStart = 0, uint32_t loopEnd = 0)
{
    // The level goes through EncodePCM16, so what plays back is the nearest 16-bit step. The
    // checks therefore allow a tolerance such as 1e-3.
    std::vector<float> samples(frames, level);
    SoundBankEntry e;
    e.codec = kBankCodecPCM16;
    e.channels = 1;
    e.frequency = frequency;
    e.lengthFrames = frames;
    e.loopStart = loopStart;
    e.loopEnd = loopEnd;
    return WriteSoundBank({e}, {EncodePCM16(samples.data(), samples.size())});
}

// Renders through the non-real-time WAV output: each update mixes one block of 1024 frames.
struct KitFixture : ::testing::Test
{
    // Non-null means a System still has to be released, by Finish, by the test itself or by
    // TearDown.
    System* system = nullptr;
    std::string wav = TempPath("render.wav");
    std::vector<std::string> files;

    // Sets the whole configuration before init. The frame numbers in the tests rest on these
    // values: 1024 frames a block at 48000 Hz, so block n covers frames 1024n to 1024n + 1023 and
    // lasts about 21 ms.
    void Start(FMOD_OUTPUTTYPE output = FMOD_OUTPUTTYPE_WAVWRITER_NRT, FMOD_SPEAKERMODE speakers = FMOD_SPEAKERMODE_STEREO)
    {
        ASSERT_EQ(System_Create(&system), FMOD_OK);
        ASSERT_EQ(system->setOutput(output), FMOD_OK);
        ASSERT_EQ(system->setSpeakerMode(speakers), FMOD_OK);
        ASSERT_EQ(system->setOutputFile(wav.c_str()), FMOD_OK);
        ASSERT_EQ(system->setDSPBufferSize(1024, 4), FMOD_OK);
        ASSERT_EQ(system->setSoftwareFormat(48000, FMOD_SOUND_FORMAT_PCM16, 0, 8, FMOD_DSP_RESAMPLER_LINEAR), FMOD_OK);
        ASSERT_EQ(system->init(64, 0, nullptr), FMOD_OK);
    }
    // Records the path so that TearDown deletes the file. A name used twice in one test overwrites
    // the earlier file and is listed twice, and the second removal then simply finds nothing.
    std::string File(const char* name, const std::vector<uint8_t>& bytes)
    {
        std::string path = TempPath(name);
        WriteFile(path, bytes);
        files.push_back(path);
        return path;
    }
    // Releasing comes first because the System is what writes the WAV file. Setting the pointer to
    // null keeps TearDown from releasing it again and lets a test call Start once more.
    WavData Finish()
    {
        system->release();
        system = nullptr;
        WavData data;
        std::string error;
        EXPECT_TRUE(ReadWavFile(wav.c_str(), data, error)) << error;
        return data;
    }
    // An ASSERT that fails here ends the mixing but not the test that called it.
    void Mix(int blocks)
    {
        for (int i = 0; i < blocks; ++i)
            ASSERT_EQ(system->update(), FMOD_OK);
    }
    void TearDown() override
    {
        // Covers tests that stop early on a failed ASSERT as well as those that do not call
        // Finish.
        if (system != nullptr)
            system->release();
        std::remove(wav.c_str());
        for (auto& f : files)
            std::remove(f.c_str());
    }
};

// Samples are interleaved, so frame 1500 of channel 1 in a stereo file is sample 1500 x 2 + 1 =
// 3001. The frame must be below d.Frames().
float At(const WavData& d, size_t frame, int channel) { return d.samples[frame * size_t(d.channels) + size_t(channel)]; }

} // namespace

// Walks the codes from 0 to kErrorCodeCount - 1 and asks for a text longer than five characters,
// so an empty or stub entry fails with its code printed. The two lookups at the end take one code
// above the table and one below zero.
TEST(AudioKitErrors, TableCoversEveryCodeAndLargerCodesAreUnknown)
{
    for (int i = 0; i < kErrorCodeCount; ++i)
        EXPECT_GT(std::strlen(ResultString(i)), 5u) << i;
    EXPECT_STREQ(ResultString(FMOD_ERR_OUTPUT_INIT), "Error initializing output device.");
    EXPECT_STREQ(ResultString(96), "Unknown error.");
    EXPECT_STREQ(ResultString(-1), "Unknown error.");
}

// Multiplies three gains on one constant sound: a sample level of 0.5, a group volume of 0.5 and a
// pan that halves the left side.
TEST_F(KitFixture, PlaysLevelPanAndGroupVolumeSampleExactly)
{
    Start();
    Sound* bank = nullptr;
    ASSERT_EQ(system->createSound(File("c.zsb", ConstantBank(0.5f, 48000)).c_str(), FMOD_LOOP_OFF | FMOD_2D | FMOD_CREATESAMPLE, nullptr, &bank), FMOD_OK);
    int subs = 0;
    ASSERT_EQ(bank->getNumSubSounds(&subs), FMOD_OK);
    ASSERT_EQ(subs, 1);
    Sound* sound = nullptr;
    ASSERT_EQ(bank->getSubSound(0, &sound), FMOD_OK);
    unsigned length = 0;
    ASSERT_EQ(sound->getLength(&length, FMOD_TIMEUNIT_MS), FMOD_OK);
    // 48000 frames at 48000 Hz make one second.
    EXPECT_EQ(length, 1000u);

    ChannelGroup* group = nullptr;
    ASSERT_EQ(system->createChannelGroup("g", &group), FMOD_OK);
    ASSERT_EQ(group->setVolume(0.5f), FMOD_OK);
    Channel* channel = nullptr;
    // Starting paused lets the group, pan and delay be set before a block can mix the channel at
    // its default settings.
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
    ASSERT_EQ(channel->setChannelGroup(group), FMOD_OK);
    ASSERT_EQ(channel->setPan(0.5f), FMOD_OK);
    // Starts at DSP sample 1500: the first block is silent, the second starts mid-block.
    ASSERT_EQ(channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, 0, 1500), FMOD_OK);
    ASSERT_EQ(channel->setPaused(false), FMOD_OK);
    Mix(4);
    WavData out = Finish();
    ASSERT_EQ(out.channels, 2);
    ASSERT_EQ(out.Frames(), 4096u);
    // Frame 1499 is the last one before the delayed start, 475 frames into the second block, and
    // must be exactly zero rather than near it.
    EXPECT_EQ(At(out, 1499, 0), 0.0f);
    // Pan 0.5: left at half, right full; group volume halves both.
    EXPECT_NEAR(At(out, 1500, 0), 0.125f, 1e-3);
    // Right: 0.5 x 0.5 = 0.25. Left takes the pan's half as well, which gives 0.125.
    EXPECT_NEAR(At(out, 1500, 1), 0.25f, 1e-3);
    EXPECT_NEAR(At(out, 4000, 0), 0.125f, 1e-3);
}

// Mixes a looping sound alone for four blocks, then adds a short one-shot at double speed. The
// loop shows in the level at chosen frames, the one-shot's end in the callback count and in the
// handle turning invalid.
TEST_F(KitFixture, PitchLoopPointsAndEndCallback)
{
    Start();
    // 2048 frames: the first half at 0.25, the second at 0.75; loop the second half.
    std::vector<float> samples(2048, 0.25f);
    std::fill(samples.begin() + 1024, samples.end(), 0.75f);
    SoundBankEntry e;
    // Codec and channel count stay at their defaults, PCM16 and mono, which match the samples
    // encoded below.
    e.lengthFrames = 2048;
    e.frequency = 48000;
    e.loopStart = 1024;
    e.loopEnd = 2048;
    Sound* bank = nullptr;
    ASSERT_EQ(system->createSound(File("loop.zsb", WriteSoundBank({e}, {EncodePCM16(samples.data(), samples.size())})).c_str(),
                                  FMOD_LOOP_NORMAL | FMOD_2D | FMOD_CREATESAMPLE, nullptr, &bank), FMOD_OK);
    Sound* sound = nullptr;
    ASSERT_EQ(bank->getSubSound(0, &sound), FMOD_OK);
    Channel* looping = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &looping), FMOD_OK);
    Mix(4);

    // A one-shot at double speed ends after half its length; its end callback runs in update.
    static int ends = 0;
    // The callback captures nothing, so the counter it changes has to be static; setting it here
    // keeps a repeated run in the same process from starting with an old count.
    ends = 0;
    Sound* once = nullptr;
    ASSERT_EQ(system->createSound(File("once.zsb", ConstantBank(0.1f, 2048)).c_str(), FMOD_LOOP_OFF | FMOD_2D | FMOD_CREATESAMPLE, nullptr, &once), FMOD_OK);
    Sound* onceSub = nullptr;
    ASSERT_EQ(once->getSubSound(0, &onceSub), FMOD_OK);
    Channel* shot = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, onceSub, false, &shot), FMOD_OK);
    // 2048 frames at 96000 Hz last 1024 frames of the 48000 Hz output, which is exactly one block.
    ASSERT_EQ(shot->setFrequency(96000.0f), FMOD_OK);
    ASSERT_EQ(shot->setCallback([](Channel*, FMOD_CHANNEL_CALLBACKTYPE type, void*, void*) -> FMOD_RESULT {
        if (type == FMOD_CHANNEL_CALLBACKTYPE_END)
            ++ends;
        return FMOD_OK;
    }), FMOD_OK);
    EXPECT_EQ(ends, 0);
    Mix(1); // the one-shot runs out within this block; its callback comes with the same update
    EXPECT_EQ(ends, 1);
    // A further update must not report the same end twice.
    Mix(1);
    EXPECT_EQ(ends, 1);
    bool playing = true;
    // Once the sound has ended the handle no longer names a playing channel, so the call gives an
    // error instead of setting the flag to false.
    EXPECT_EQ(shot->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    WavData out = Finish();
    EXPECT_NEAR(At(out, 100, 0), 0.25f, 1e-3);
    EXPECT_NEAR(At(out, 1100, 0), 0.75f, 1e-3);
    EXPECT_NEAR(At(out, 3000, 0), 0.75f, 1e-3); // looped back into the second half
    // The one-shot began after four blocks, at frame 4096. Its 0.1 adds to the loop's 0.75.
    EXPECT_NEAR(At(out, 4096 + 500, 0), 0.85f, 1e-3); // loop plus the fast one-shot
    EXPECT_NEAR(At(out, 4096 + 1023, 0), 0.85f, 1e-3);
    // Frame 5120 opens the block after the one-shot, so the loop is alone again.
    EXPECT_NEAR(At(out, 5120 + 10, 0), 0.75f, 1e-3);
}

// Places a source three units to the listener's right and lets a callback decide the attenuation,
// so distance, gain and panning can each be checked from one block.
TEST_F(KitFixture, ThreeDAttenuationThroughTheRolloffCallbackAndListenerPan)
{
    Start();
    static float lastDistance = -1;
    // Set to a value no distance can have, so the check below fails if the callback was not
    // called.
    lastDistance = -1;
    ASSERT_EQ(system->set3DRolloffCallback([](Channel*, float distance) -> float {
        lastDistance = distance;
        return 0.5f;
    }), FMOD_OK);
    FMOD_VECTOR pos{0, 0, 0}, forward{0, 0, 1}, up{0, 1, 0};
    ASSERT_EQ(system->set3DListenerAttributes(0, &pos, nullptr, &forward, &up), FMOD_OK);
    Sound* bank = nullptr;
    ASSERT_EQ(system->createSound(File("3d.zsb", ConstantBank(0.8f, 48000)).c_str(), FMOD_LOOP_NORMAL | FMOD_3D | FMOD_CREATESAMPLE, nullptr, &bank), FMOD_OK);
    Sound* sound = nullptr;
    ASSERT_EQ(bank->getSubSound(0, &sound), FMOD_OK);
    Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
    FMOD_VECTOR right{3, 0, 0}; // to the listener's right (left-handed: x right of z forward)
    ASSERT_EQ(channel->set3DAttributes(&right, nullptr), FMOD_OK);
    Mix(1);
    EXPECT_NEAR(lastDistance, 3.0f, 1e-5);
    WavData out = Finish();
    EXPECT_NEAR(At(out, 512, 0), 0.0f, 1e-3);
    // The callback's 0.5 takes 0.8 down to 0.4, and a source straight to the right puts all of it
    // in the right channel.
    EXPECT_NEAR(At(out, 512, 1), 0.4f, 1e-3);
}

// Adds a doubling unit to the master group, checks where it sits in the graph, then renders one
// block through it and one with it bypassed.
TEST_F(KitFixture, CustomDSPOnAGroupProcessesItsInputAndBypassSkipsIt)
{
    Start();
    FMOD_DSP_DESCRIPTION desc{};
    std::strcpy(desc.name, "Gain");
    desc.read = [](DSPState*, float* in, float* out, unsigned length, int inch, int) -> FMOD_RESULT {
        // The length counts frames, so the interleaved buffer holds length x inch samples.
        for (unsigned i = 0; i < length * unsigned(inch); ++i)
            out[i] = in[i] * 2.0f;
        return FMOD_OK;
    };
    DSP* dsp = nullptr;
    ASSERT_EQ(system->createDSP(&desc, &dsp), FMOD_OK);
    ChannelGroup* master = nullptr;
    ASSERT_EQ(system->getMasterChannelGroup(&master), FMOD_OK);
    ASSERT_EQ(master->addDSP(dsp, nullptr), FMOD_OK);
    DSP* head = nullptr;
    // The new unit becomes the output of the group's head, so the way to it leads through the
    // head's first output.
    ASSERT_EQ(master->getDSPHead(&head), FMOD_OK);
    DSP* above = nullptr;
    ASSERT_EQ(head->getOutput(0, &above, nullptr), FMOD_OK);
    EXPECT_EQ(above, dsp);
    char name[32];
    ASSERT_EQ(above->getInfo(name, nullptr, nullptr, nullptr, nullptr), FMOD_OK);
    EXPECT_STREQ(name, "Gain");
    // A connection that closes a cycle is refused.
    EXPECT_EQ(head->addInput(dsp, nullptr), FMOD_ERR_DSP_CONNECTION);

    Sound* bank = nullptr;
    ASSERT_EQ(system->createSound(File("g.zsb", ConstantBank(0.2f, 48000)).c_str(), FMOD_LOOP_NORMAL | FMOD_2D | FMOD_CREATESAMPLE, nullptr, &bank), FMOD_OK);
    Sound* sound = nullptr;
    ASSERT_EQ(bank->getSubSound(0, &sound), FMOD_OK);
    // The test needs no handle to the channel, so it passes null for it.
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, nullptr), FMOD_OK);
    Mix(1);
    // Set between two updates, the bypass takes effect from frame 1024 on.
    ASSERT_EQ(dsp->setBypass(true), FMOD_OK);
    Mix(1);
    // The high word starts at 1 so that the zero expected below can only come from the call.
    unsigned hi = 1, lo = 0;
    ASSERT_EQ(system->getDSPClock(&hi, &lo), FMOD_OK);
    EXPECT_EQ(hi, 0u);
    // Two blocks of 1024 frames have been mixed.
    EXPECT_EQ(lo, 2048u);
    WavData out = Finish();
    EXPECT_NEAR(At(out, 100, 0), 0.4f, 1e-3);
    // Frame 1100 lies in the bypassed block and has the plain 0.2; frame 100 had twice that.
    EXPECT_NEAR(At(out, 1100, 0), 0.2f, 1e-3);
}

// Plays a generator unit directly on a channel, without a sound. The blocks go: one paused, three
// sounding at 0.25 x 0.5 = 0.125, and one after the unit is released.
TEST_F(KitFixture, AUnitPlaysAsASoundUntilStoppedOrReleased)
{
    Start();
    FMOD_DSP_DESCRIPTION desc{};
    std::strcpy(desc.name, "Tone");
    // A generator: ignores its (silent) input and writes a constant.
    desc.read = [](DSPState*, float*, float* out, unsigned length, int, int outch) -> FMOD_RESULT {
        // A generator fills its output, so the sample count follows the output channels and not
        // the input channels.
        for (unsigned i = 0; i < length * unsigned(outch); ++i)
            out[i] = 0.25f;
        return FMOD_OK;
    };
    DSP* dsp = nullptr;
    ASSERT_EQ(system->createDSP(&desc, &dsp), FMOD_OK);
    ChannelGroup* master = nullptr;
    ASSERT_EQ(system->getMasterChannelGroup(&master), FMOD_OK);
    // A unit in the graph would be read twice a block: refused until removed.
    ASSERT_EQ(master->addDSP(dsp, nullptr), FMOD_OK);
    Channel* channel = nullptr;
    EXPECT_EQ(system->playDSP(FMOD_CHANNEL_FREE, dsp, false, &channel), FMOD_ERR_DSP_CONNECTION);
    ASSERT_EQ(dsp->remove(), FMOD_OK);
    ASSERT_EQ(system->playDSP(FMOD_CHANNEL_FREE, dsp, true, &channel), FMOD_OK);
    ASSERT_NE(channel, nullptr);
    // A marker that is not null, so the null check below shows that the call wrote the pointer. It
    // must not be used as a sound.
    Sound* sound = reinterpret_cast<Sound*>(1);
    ASSERT_EQ(channel->getCurrentSound(&sound), FMOD_OK);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(channel->setPosition(0, FMOD_TIMEUNIT_PCM), FMOD_OK);
    Mix(1); // paused: silence
    ASSERT_EQ(channel->setPaused(false), FMOD_OK);
    ASSERT_EQ(channel->setVolume(0.5f), FMOD_OK);
    Mix(3); // it has no end
    bool playing = false;
    ASSERT_EQ(channel->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);
    // Releasing the unit ends its channel.
    ASSERT_EQ(dsp->release(), FMOD_OK);
    Mix(1);
    // Passes both when the handle has become invalid and when it is valid but reports that nothing
    // plays.
    EXPECT_NE(channel->isPlaying(&playing) == FMOD_OK && playing, true);
    WavData out = Finish();
    EXPECT_EQ(At(out, 500, 0), 0.0f);
    EXPECT_NEAR(At(out, 1024 + 10, 0), 0.125f, 1e-3) << "the first block ramps from its own gain";
    // Frame 3572 is in the fourth block, the last one before the release, and shows that the unit
    // still sounds on both sides.
    EXPECT_NEAR(At(out, 3 * 1024 + 500, 1), 0.125f, 1e-3);
    // Frame 4596 is in the fifth block, mixed after the release.
    EXPECT_EQ(At(out, 4 * 1024 + 500, 0), 0.0f);
}

// Puts group b under group a and a channel in b, so a's volume must reach the sound through two
// levels. Stopping the channel must then call its callback before stop returns.
TEST_F(KitFixture, GroupTreeParentsAndStopEndsChannelsAtOnce)
{
    Start();
    ChannelGroup *master = nullptr, *a = nullptr, *b = nullptr;
    ASSERT_EQ(system->getMasterChannelGroup(&master), FMOD_OK);
    ASSERT_EQ(system->createChannelGroup("a", &a), FMOD_OK);
    ASSERT_EQ(system->createChannelGroup("b", &b), FMOD_OK);
    ASSERT_EQ(a->addGroup(b), FMOD_OK);
    // a already holds b, so taking a into b would close a loop in the tree.
    EXPECT_EQ(b->addGroup(a), FMOD_ERR_DSP_CONNECTION);
    ChannelGroup* parent = nullptr;
    ASSERT_EQ(b->getParentGroup(&parent), FMOD_OK);
    EXPECT_EQ(parent, a);
    int n = 0;
    ASSERT_EQ(master->getNumGroups(&n), FMOD_OK);
    // Just a counts as the master's child: b moved under a and is no longer directly below the
    // master.
    EXPECT_EQ(n, 1);

    Sound* bank = nullptr;
    ASSERT_EQ(system->createSound(File("s.zsb", ConstantBank(0.3f, 48000)).c_str(), FMOD_LOOP_NORMAL | FMOD_2D | FMOD_CREATESAMPLE, nullptr, &bank), FMOD_OK);
    Sound* sound = nullptr;
    ASSERT_EQ(bank->getSubSound(0, &sound), FMOD_OK);
    Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
    ASSERT_EQ(channel->setChannelGroup(b), FMOD_OK);
    ASSERT_EQ(a->setVolume(0.5f), FMOD_OK);
    ASSERT_EQ(b->getNumChannels(&n), FMOD_OK);
    EXPECT_EQ(n, 1);
    Mix(1);
    static bool ended = false;
    // Reset on each run, as the static outlives the test; the callback cannot capture a local.
    ended = false;
    ASSERT_EQ(channel->setCallback([](Channel*, FMOD_CHANNEL_CALLBACKTYPE, void*, void*) -> FMOD_RESULT { ended = true; return FMOD_OK; }), FMOD_OK);
    ASSERT_EQ(channel->stop(), FMOD_OK);
    // Checked before the next update, which shows that stop itself runs the callback.
    EXPECT_TRUE(ended);
    Mix(1);
    WavData out = Finish();
    // The sample level 0.3 times a's volume of 0.5; b keeps its default volume.
    EXPECT_NEAR(At(out, 500, 0), 0.15f, 1e-3);
    // Frame 1500 is in the second block, after the stop, and must be exactly silent.
    EXPECT_EQ(At(out, 1500, 0), 0.0f);
}

// A group's mixer gain (the audio mixer's fader) scales what its channels count as audible,
// down the group tree, but not their direct sound, which the mixer's fader unit scales itself.
TEST_F(KitFixture, MixerGainScalesAudibilityButNotTheDirectSound)
{
    Start();
    ChannelGroup *a = nullptr, *b = nullptr;
    ASSERT_EQ(system->createChannelGroup("a", &a), FMOD_OK);
    ASSERT_EQ(system->createChannelGroup("b", &b), FMOD_OK);
    ASSERT_EQ(a->addGroup(b), FMOD_OK);
    // The negative gain is refused; the valid gains are set right after it and read back below.
    EXPECT_EQ(a->setMixerGain(-1.0f), FMOD_ERR_INVALID_PARAM);
    ASSERT_EQ(a->setMixerGain(0.5f), FMOD_OK);
    ASSERT_EQ(b->setMixerGain(0.5f), FMOD_OK);
    float gain = 0;
    ASSERT_EQ(a->getMixerGain(&gain), FMOD_OK);
    EXPECT_EQ(gain, 0.5f);
    Sound* bank = nullptr;
    ASSERT_EQ(system->createSound(File("m.zsb", ConstantBank(0.3f, 48000)).c_str(), FMOD_LOOP_NORMAL | FMOD_2D | FMOD_CREATESAMPLE, nullptr, &bank), FMOD_OK);
    Sound* sound = nullptr;
    ASSERT_EQ(bank->getSubSound(0, &sound), FMOD_OK);
    Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
    ASSERT_EQ(channel->setChannelGroup(b), FMOD_OK);
    Mix(1);
    float audibility = 0;
    ASSERT_EQ(channel->getAudibility(&audibility), FMOD_OK);
    // The gains of a and b multiply to 0.5 x 0.5 = 0.25. The sound's own level of 0.3 plays no
    // part in audibility.
    EXPECT_NEAR(audibility, 0.25f, 1e-6);
    WavData out = Finish();
    // The rendered level is still the full 0.3, untouched by either mixer gain.
    EXPECT_NEAR(At(out, 500, 0), 0.3f, 1e-3);
}

// Fills a System that has two channels and asks for a third. FMOD_CHANNEL_FREE must then fail
// rather than take a channel from a playing sound.
TEST_F(KitFixture, ChannelAllocationFailsWhenEveryChannelPlays)
{
    // Start is not used here because it opens 64 channels, and this test needs the pool to run out
    // after two.
    ASSERT_EQ(System_Create(&system), FMOD_OK);
    ASSERT_EQ(system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT), FMOD_OK);
    ASSERT_EQ(system->init(2, 0, nullptr), FMOD_OK);
    Sound* bank = nullptr;
    ASSERT_EQ(system->createSound(File("a.zsb", ConstantBank(0.3f, 480)).c_str(), FMOD_LOOP_OFF | FMOD_CREATESAMPLE, nullptr, &bank), FMOD_OK);
    Sound* sound = nullptr;
    ASSERT_EQ(bank->getSubSound(0, &sound), FMOD_OK);
    EXPECT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, nullptr), FMOD_OK);
    EXPECT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, nullptr), FMOD_OK);
    EXPECT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, nullptr), FMOD_ERR_CHANNEL_ALLOC);
    Mix(2); // both end; their channels are free again
    EXPECT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, nullptr), FMOD_OK);
}

namespace
{

// An Ogg Vorbis stream of a 440 Hz sine, written by libvorbisenc (not by the kit).
std::vector<uint8_t> EncodeVorbisSine(int frames, int rate)
{
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[size_t(i)] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * float(i) / float(rate));
    std::vector<uint8_t> ogg = EncodeOggVorbis(samples, 1, rate, 0.5f, 1234);
    // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_FALSE(ogg.empty());
    return ogg;
}

} // namespace

// Plays one Vorbis stream six times: three ways of opening it, each from a bank and from a bare
// Ogg file. The plays follow one another in a single render and are judged by loudness, since
// lossy coding does not give back the exact samples.
TEST_F(KitFixture, VorbisPlaysTheSameDecodedStreamedAndCompressed)
{
    Start();
    const std::vector<uint8_t> ogg = EncodeVorbisSine(24000, 48000);
    SoundBankEntry e;
    e.codec = kBankCodecVorbis;
    e.lengthFrames = 24000;
    const std::string bankPath = File("v.zsb", WriteSoundBank({e}, {ogg}));
    const std::string oggPath = File("v.ogg", ogg);
    const FMOD_MODE modes[] = {FMOD_CREATESAMPLE, FMOD_CREATECOMPRESSEDSAMPLE, FMOD_CREATESTREAM};
    for (FMOD_MODE mode : modes)
    {
        for (const std::string& path : {bankPath, oggPath})
        {
            Sound* sound = nullptr;
            ASSERT_EQ(system->createSound(path.c_str(), mode | FMOD_LOOP_OFF | FMOD_2D, nullptr, &sound), FMOD_OK) << path;
            Sound* play = sound;
            int subs = 0;
            ASSERT_EQ(sound->getNumSubSounds(&subs), FMOD_OK);
            // A bank is a container whose subsound has to be fetched, while a bare Ogg file has
            // none and is played itself.
            if (subs > 0)
            {
                ASSERT_EQ(sound->getSubSound(0, &play), FMOD_OK);
            }
            unsigned length = 0;
            ASSERT_EQ(play->getLength(&length, FMOD_TIMEUNIT_PCM), FMOD_OK);
            EXPECT_EQ(length, 24000u) << mode;
            FMOD_SOUND_TYPE type;
            ASSERT_EQ(play->getFormat(&type, nullptr, nullptr, nullptr), FMOD_OK);
            // The kit reports its own bank under the FSB type.
            EXPECT_EQ(type, subs > 0 ? FMOD_SOUND_TYPE_FSB : FMOD_SOUND_TYPE_OGGVORBIS);
            ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, play, false, nullptr), FMOD_OK);
            Mix(24);
            // Releasing the sound here keeps it out of the next play, so each play has its own 24
            // blocks, 24576 frames, in the output.
            ASSERT_EQ(sound->release(), FMOD_OK);
        }
    }
    WavData out = Finish();
    // Six half-second plays of a 0.5-amplitude sine, back to back: RMS about 0.354 in each.
    for (int play = 0; play < 6; ++play)
    {
        double sum = 0;
        // Play k begins at frame 24576k. The window covers its frames 2000 to 21999, which keeps
        // it clear of the start and of the end of the 24000-frame sound.
        const size_t start = size_t(play) * 24 * 1024 + 2000, count = 20000;
        for (size_t i = start; i < start + count; ++i)
            sum += double(At(out, i, 0)) * At(out, i, 0);
        EXPECT_NEAR(std::sqrt(sum / double(count)), 0.3536, 0.02) << play;
    }
}

// Opens one good and one missing file in the background and polls both until they settle.
TEST_F(KitFixture, NonBlockingOpenReachesReadyOrError)
{
    Start(FMOD_OUTPUTTYPE_NOSOUND_NRT);
    Sound* good = nullptr;
    Sound* bad = nullptr;
    ASSERT_EQ(system->createSound(File("nb.zsb", ConstantBank(0.3f, 4800)).c_str(), FMOD_NONBLOCKING | FMOD_CREATESAMPLE, nullptr, &good), FMOD_OK);
    // A non-blocking open of a missing file still returns OK and a sound; the failure shows later,
    // in the open state.
    ASSERT_EQ(system->createSound(TempPath("missing.zsb").c_str(), FMOD_NONBLOCKING | FMOD_CREATESAMPLE, nullptr, &bad), FMOD_OK);
    FMOD_OPENSTATE a = FMOD_OPENSTATE_LOADING, b = FMOD_OPENSTATE_LOADING;
    // The number of polls is limited, so an open that never finishes fails the checks below
    // instead of hanging the test.
    for (int i = 0; i < 2000 && (a == FMOD_OPENSTATE_LOADING || b == FMOD_OPENSTATE_LOADING); ++i)
    {
        good->getOpenState(&a, nullptr, nullptr, nullptr);
        bad->getOpenState(&b, nullptr, nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(a, FMOD_OPENSTATE_READY);
    EXPECT_EQ(b, FMOD_OPENSTATE_ERROR);
    int subs = 0;
    EXPECT_EQ(good->getNumSubSounds(&subs), FMOD_OK);
    EXPECT_EQ(subs, 1);
    // Blocking opening of a missing file fails at once.
    Sound* none = nullptr;
    EXPECT_EQ(system->createSound(TempPath("missing.zsb").c_str(), FMOD_CREATESAMPLE, nullptr, &none), FMOD_ERR_FILE_NOTFOUND);
    // A failed blocking open leaves the caller's pointer null.
    EXPECT_EQ(none, nullptr);
}

// Does not call update, so the clock can move only if the output runs by itself.
TEST_F(KitFixture, RealTimeNullOutputAdvancesTheClockOnItsOwnThread)
{
    Start(FMOD_OUTPUTTYPE_NOSOUND);
    unsigned lo = 0;
    // 4096 frames at 48000 Hz take about 85 ms, and the 500 sleeps of 2 ms allow at least a
    // second.
    for (int i = 0; i < 500 && lo < 4096; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        system->getDSPClock(nullptr, &lo);
    }
    EXPECT_GE(lo, 4096u);
}

// Hides a bank between filler bytes, so it opens only if both the offset and the length are
// followed.
TEST_F(KitFixture, FileOffsetAndLengthSelectABankInsideALargerFile)
{
    Start(FMOD_OUTPUTTYPE_NOSOUND_NRT);
    // The bank is 16 + 64 + 4800 x 2 = 9680 bytes long, so with 100 bytes before it and 50 after
    // it the file has 9830.
    std::vector<uint8_t> file(100, 0xAB);
    const std::vector<uint8_t> bank = ConstantBank(0.3f, 4800);
    file.insert(file.end(), bank.begin(), bank.end());
    file.insert(file.end(), 50, 0xCD);
    const std::string path = File("inner.bin", file);
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof(info);
    info.fileoffset = 100;
    info.length = unsigned(bank.size());
    info.suggestedsoundtype = FMOD_SOUND_TYPE_FSB;
    Sound* sound = nullptr;
    ASSERT_EQ(system->createSound(path.c_str(), FMOD_CREATESAMPLE, &info, &sound), FMOD_OK);
    // A suggested type that does not match the data is refused as unsupported.
    info.fileoffset = 0;
    // From offset 0 the data starts with filler and not with a bank's mark.
    EXPECT_EQ(system->createSound(path.c_str(), FMOD_CREATESAMPLE, &info, &sound), FMOD_ERR_FORMAT);
    // A range beyond the file's end is a bad file.
    info.fileoffset = 100;
    // 100 + 9830 bytes would end 100 bytes past the end of the file.
    info.length = unsigned(file.size());
    EXPECT_EQ(system->createSound(path.c_str(), FMOD_CREATESAMPLE, &info, &sound), FMOD_ERR_FILE_BAD);
}

// Starts from a valid bank, damages one field at a time and expects a refusal with a text. Cutting
// the data short at several places must be refused too.
TEST(SoundBank, MalformedBanksAreRefusedWithAReason)
{
    // 16 bytes of header, 64 of entry and 100 x 2 of samples: 280 bytes.
    const std::vector<uint8_t> good = ConstantBank(0.5f, 100);
    std::vector<SoundBankEntry> entries;
    std::string error;
    ASSERT_TRUE(ParseSoundBank(good.data(), good.size(), entries, error)) << error;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].lengthFrames, 100u);

    // The position counts from the start of the bank. The entry begins at 16, so its length field,
    // 12 bytes in, is at 28.
    struct Case { const char* what; size_t at; uint32_t value; };
    // Each value breaks a single rule. For example, a length of 101 frames needs 202 bytes where
    // the entry has 200, and a header size of 17 differs from the 80 that one entry requires.
    const Case cases[] = {
        {"count zero", 8, 0},
        {"count huge", 8, 0xFFFFFFFF},
        {"header size", 12, 17},
        {"codec", 16, 9},
        {"channels", 20, 0},
        {"frequency", 24, 0},
        {"length beyond data", 28, 101},
        {"loop end beyond length", 36, 200},
        {"offset inside header", 40, 8},
        {"size beyond bank", 48, 100000},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bad = good;
        // Overwrites four bytes. For the 64-bit offset and size that is the low half; the high
        // half is zero in the good bank, so the field takes exactly the given value.
        for (int i = 0; i < 4; ++i)
            bad[c.at + size_t(i)] = uint8_t(c.value >> (8 * i));
        // Cleared before each call, as the parser takes text left in it for a failure, and so that
        // the check below sees a text from this call.
        error.clear();
        EXPECT_FALSE(ParseSoundBank(bad.data(), bad.size(), entries, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // The cuts at 0 and 10 end inside the header and the one at 40 inside the table. Losing the
    // last byte leaves 199 bytes for an entry that claims 200.
    for (size_t cut : {size_t(0), size_t(10), size_t(40), good.size() - 1})
        EXPECT_FALSE(ParseSoundBank(good.data(), cut, entries, error)) << cut;
}

// Parses bytes laid out by hand, so an error shared by the kit's WAV writer and reader could not
// hide here.
TEST(WavFile, ReadsAHandWrittenFileAndRejectsDamage)
{
    // 44-byte header by hand: PCM, 2 channels, 8000 Hz, 16 bits, two frames.
    const uint8_t wav[] = {
        'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E',
        'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0, 0x40, 0x1F, 0, 0, 0x00, 0x7D, 0, 0, 4, 0, 16, 0,
        'd', 'a', 't', 'a', 8, 0, 0, 0,
        0x00, 0x40, 0x00, 0xC0, // 0.5, -0.5
        0xFF, 0x7F, 0x00, 0x80, // ~1, -1
    };
    WavData d;
    std::string error;
    ASSERT_TRUE(ParseWav(wav, sizeof(wav), d, error)) << error;
    EXPECT_EQ(d.sampleRate, 8000);
    EXPECT_EQ(d.channels, 2);
    ASSERT_EQ(d.Frames(), 2u);
    // The bytes 0x00 0x40 read as 0x4000 = 16384, and 16384 / 32768 = 0.5.
    EXPECT_FLOAT_EQ(d.samples[0], 0.5f);
    EXPECT_FLOAT_EQ(d.samples[1], -0.5f);
    EXPECT_FLOAT_EQ(d.samples[3], -1.0f);

    std::vector<uint8_t> bad(wav, wav + sizeof(wav));
    bad[22] = 0; // no channels
    EXPECT_FALSE(ParseWav(bad.data(), bad.size(), d, error));
    // Starts again from the good bytes, so the second damage is tested without the first.
    bad.assign(wav, wav + sizeof(wav));
    bad[16] = 0xFF; // fmt chunk longer than the file
    EXPECT_FALSE(ParseWav(bad.data(), bad.size(), d, error));
    // Twenty bytes end right after the fmt chunk's size field, before its contents.
    EXPECT_FALSE(ParseWav(wav, 20, d, error));
}

// Writes a stereo WAV file with WavWriter and streams it back through a System.
TEST_F(KitFixture, WavFilesPlayThroughTheKit)
{
    Start();
    // A stereo WAV written by hand-sized header and our writer's sample layout.
    const std::string path = TempPath("in.wav");
    // WavWriter creates this file, not File, so the path is added by hand for TearDown to remove.
    files.push_back(path);
    {
        // The inner scope destroys the writer before createSound opens the same path.
        WavWriter w;
        ASSERT_TRUE(w.Open(path.c_str(), 48000, 2));
        std::vector<float> s(2 * 2048);
        for (size_t i = 0; i < 2048; ++i)
        {
            s[2 * i] = 0.25f;
            s[2 * i + 1] = -0.25f;
        }
        // The count is in frames: 2048 frames are the 4096 interleaved samples in the vector.
        w.Write(s.data(), 2048);
    }
    Sound* sound = nullptr;
    ASSERT_EQ(system->createSound(path.c_str(), FMOD_2D | FMOD_LOOP_OFF | FMOD_CREATESTREAM, nullptr, &sound), FMOD_OK);
    // A WAV file is played directly, without fetching a subsound as for a bank.
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, nullptr), FMOD_OK);
    Mix(1);
    WavData out = Finish();
    EXPECT_NEAR(At(out, 10, 0), 0.25f, 1e-3);
    // The two sides have opposite signs, so swapped or merged channels would fail.
    EXPECT_NEAR(At(out, 10, 1), -0.25f, 1e-3);
}

// Checks the reader against the documented layout alone; a mistake made in both the bank writer
// and the parser would pass the other tests but not this one.
TEST_F(KitFixture, AHandWrittenBankOpensAndPlaysItsSecondEntry)
{
    Start();
    // Written from the layout table, not by the bank writer: two PCM16 mono entries of 4 frames.
    std::vector<uint8_t> b;
    // Appends the low byte first. The 64-bit helper below builds on this one and writes the low
    // half first.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
    auto u64 = [&](uint64_t v) { u32(uint32_t(v)); u32(uint32_t(v >> 32)); };
    b.insert(b.end(), {'Z', 'S', 'B', '1'});
    u32(1);              // version
    u32(2);              // entries
    u32(16 + 2 * 64);    // header size
    for (int entry = 0; entry < 2; ++entry)
    {
        u32(1);          // PCM16
        u32(1);          // channels
        u32(48000);      // frequency
        u32(4);          // frames
        u32(0);          // loop start
        u32(0);          // loop end
        // The table ends at 16 + 2 x 64 = 144, and each entry has 4 frames x 2 bytes = 8, so the
        // second one's data starts at 152.
        u64(144 + 8 * uint64_t(entry)); // data offset
        u64(8);          // data size
        const char* name = entry == 0 ? "low" : "high";
        char padded[24] = {};
        std::memcpy(padded, name, std::strlen(name));
        b.insert(b.end(), padded, padded + 24);
    }
    for (int i = 0; i < 4; ++i) { b.push_back(0x00); b.push_back(0x10); } // 4096 / 32768 = 0.125
    for (int i = 0; i < 4; ++i) { b.push_back(0x00); b.push_back(0x40); } // 0.5
    // 144 bytes of header and table plus two payloads of 8.
    ASSERT_EQ(b.size(), 160u);
    std::vector<SoundBankEntry> entries;
    std::string error;
    ASSERT_TRUE(ParseSoundBank(b.data(), b.size(), entries, error)) << error;
    EXPECT_EQ(entries[1].name, "high");
    Sound* bank = nullptr;
    ASSERT_EQ(system->createSound(File("hand.zsb", b).c_str(), FMOD_2D | FMOD_LOOP_NORMAL | FMOD_CREATESAMPLE, nullptr, &bank), FMOD_OK);
    Sound* high = nullptr;
    // Index 1 is the louder entry, so playing the wrong one would give 0.125 instead of 0.5.
    ASSERT_EQ(bank->getSubSound(1, &high), FMOD_OK);
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, high, false, nullptr), FMOD_OK);
    Mix(1);
    WavData out = Finish();
    // The sound has just 4 frames, so frame 100 is heard only because loop points of 0 and 0 loop
    // the whole sound.
    EXPECT_NEAR(At(out, 100, 0), 0.5f, 1e-3);
}

// Surround layouts (as SDL2 orders them): a 3D source in front plays on the front pair, one
// behind on the rear pair, and a source with the output's own layout plays channel for channel.
TEST_F(KitFixture, SurroundModesMixFrontRearAndMatchingLayouts)
{
    // rearPair is the index of the first of the two neighbouring output channels that carry a
    // source from behind.
    struct Case { FMOD_SPEAKERMODE mode; int channels; int rearPair; };
    const Case cases[] = {{FMOD_SPEAKERMODE_QUAD, 4, 2}, {FMOD_SPEAKERMODE_5POINT1, 6, 4}, {FMOD_SPEAKERMODE_7POINT1, 8, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.channels);
        // Finish leaves no System, so each layout starts a new one and renders over the same WAV
        // path. Three blocks follow: the front source, the rear source, then the matching layout.
        Start(FMOD_OUTPUTTYPE_WAVWRITER_NRT, c.mode);
        FMOD_SPEAKERMODE driverMode = FMOD_SPEAKERMODE_RAW;
        ASSERT_EQ(system->getDriverCaps(0, nullptr, nullptr, nullptr, &driverMode), FMOD_OK);
        EXPECT_EQ(driverMode, FMOD_SPEAKERMODE_7POINT1); // a file takes any layout
        FMOD_VECTOR origin{0, 0, 0}, forward{0, 0, 1}, up{0, 1, 0};
        ASSERT_EQ(system->set3DListenerAttributes(0, &origin, nullptr, &forward, &up), FMOD_OK);
        Sound* bank = nullptr;
        ASSERT_EQ(system->createSound(File("surround.zsb", ConstantBank(0.8f, 48000)).c_str(),
                                      FMOD_LOOP_NORMAL | FMOD_3D | FMOD_CREATESAMPLE, nullptr, &bank), FMOD_OK);
        Sound* sound = nullptr;
        ASSERT_EQ(bank->getSubSound(0, &sound), FMOD_OK);
        Channel* front = nullptr;
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, true, &front), FMOD_OK);
        FMOD_VECTOR ahead{0, 0, 3};
        ASSERT_EQ(front->set3DAttributes(&ahead, nullptr), FMOD_OK);
        ASSERT_EQ(front->set3DMinMaxDistance(10, 100), FMOD_OK); // no attenuation within 10
        ASSERT_EQ(front->setPaused(false), FMOD_OK);
        Mix(1);
        // Silences the front source, so the second block holds the rear one alone.
        ASSERT_EQ(front->setPaused(true), FMOD_OK);
        Channel* back = nullptr;
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, true, &back), FMOD_OK);
        FMOD_VECTOR behind{0, 0, -3};
        ASSERT_EQ(back->set3DAttributes(&behind, nullptr), FMOD_OK);
        ASSERT_EQ(back->set3DMinMaxDistance(10, 100), FMOD_OK);
        ASSERT_EQ(back->setPaused(false), FMOD_OK);
        Mix(1);
        // Leaves the third block to the multichannel sound.
        ASSERT_EQ(back->stop(), FMOD_OK);

        // Six or eight channels, channel k at 0.1 * (k + 1), played flat.
        SoundBankEntry e;
        e.codec = kBankCodecPCM16;
        e.channels = (uint32_t)c.channels;
        e.frequency = 48000;
        e.lengthFrames = 4800;
        std::vector<float> frames(4800 * (size_t)c.channels);
        // The level tells the channel: i % channels + 1 runs from 1 to 8 for eight channels,
        // giving 0.1 to 0.8, so two channels swapped on the way would show.
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = 0.1f * float(i % (size_t)c.channels + 1);
        Sound* layoutBank = nullptr;
        ASSERT_EQ(system->createSound(File("layout.zsb", WriteSoundBank({e}, {EncodePCM16(frames.data(), frames.size())})).c_str(),
                                      FMOD_CREATESAMPLE, nullptr, &layoutBank), FMOD_OK);
        Sound* layout = nullptr;
        ASSERT_EQ(layoutBank->getSubSound(0, &layout), FMOD_OK);
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, layout, false, nullptr), FMOD_OK);
        Mix(1);
        WavData out = Finish();
        ASSERT_EQ(out.channels, c.channels);
        for (int k = 0; k < c.channels; ++k)
        {
            bool frontPair = k < 2, rearPair = k == c.rearPair || k == c.rearPair + 1;
            // Each check reads the middle of its block: frames 512, 1536 and 2560.
            EXPECT_NEAR(At(out, 512, k), frontPair ? 0.8f : 0.0f, 1e-3) << "front source, channel " << k;
            EXPECT_NEAR(At(out, 1024 + 512, k), rearPair ? 0.8f : 0.0f, 1e-3) << "rear source, channel " << k;
            EXPECT_NEAR(At(out, 2048 + 512, k), 0.1f * float(k + 1), 1e-3) << "matching layout, channel " << k;
        }
    }
    // The loop's last Finish released its System, so a new one is needed to check that this
    // speaker mode is refused.
    ASSERT_EQ(System_Create(&system), FMOD_OK);
    EXPECT_EQ(system->setSpeakerMode(FMOD_SPEAKERMODE_SURROUND), FMOD_ERR_INVALID_SPEAKER);
    system->release();
    // Keeps TearDown from releasing the System a second time.
    system = nullptr;
}

// A burst of 1024 frames, then silence: what follows the burst is the reverb's tail alone.
TEST_F(KitFixture, ReverbZonesGiveATailToWhatChannelsSendWhereTheListenerIs)
{
    struct Case
    {
        const char* what;
        bool zone;
        bool zoneActive;
        FMOD_VECTOR listener;
        int send;         // the channel's room level
        int ambientRoom;
        float decay;
        bool tail;
    };
    // The zone below has full effect up to distance 5 and fades out at 10, so listeners at 1, 8
    // and 20 on the x axis are inside, in the fade and beyond. A level of -10000 in send or
    // ambientRoom turns that path off.
    const Case cases[] = {
        {"inside a zone", true, true, {1, 0, 0}, 0, -10000, 1.5f, true},
        {"in the zone's fade", true, true, {8, 0, 0}, 0, -10000, 1.5f, true},
        {"beyond the zone", true, true, {20, 0, 0}, 0, -10000, 1.5f, false},
        {"zone switched off", true, false, {1, 0, 0}, 0, -10000, 1.5f, false},
        {"channel sends nothing", true, true, {1, 0, 0}, -10000, -10000, 1.5f, false},
        {"ambient reverb", false, false, {20, 0, 0}, 0, -500, 1.5f, true},
        {"long decay", true, true, {1, 0, 0}, 0, -10000, 6.0f, true},
    };
    double lateEnergy[2] = {0, 0}; // the 1.5 s and 6 s zones, from 0.5 s on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new System for each case, so no tail from one case can leak into the next.
        Start();
        DSP* card = nullptr;
        ASSERT_EQ(system->getDSPHead(&card), FMOD_OK);
        int inputs = 0;
        card->getNumInputs(&inputs);
        bool found = false;
        // Looks through the inputs of the System's head unit for the reverb by its name.
        for (int i = 0; i < inputs; ++i)
        {
            DSP* in = nullptr;
            char name[32] = {};
            if (card->getInput(i, &in, nullptr) == FMOD_OK && in->getInfo(name, nullptr, nullptr, nullptr, nullptr) == FMOD_OK)
                found |= std::strcmp(name, "SFX Reverb") == 0;
        }
        EXPECT_TRUE(found); // where the audio manager looks for it

        FMOD_VECTOR forward{0, 0, 1}, up{0, 1, 0};
        ASSERT_EQ(system->set3DListenerAttributes(0, &c.listener, nullptr, &forward, &up), FMOD_OK);
        FMOD_REVERB_PROPERTIES room;
        room.Room = 0;
        room.DecayTime = c.decay;
        // The ambient reverb shares the case's decay time and differs just in its level.
        FMOD_REVERB_PROPERTIES ambient = room;
        ambient.Room = c.ambientRoom;
        ASSERT_EQ(system->setReverbAmbientProperties(&ambient), FMOD_OK);
        if (c.zone)
        {
            Reverb* zone = nullptr;
            ASSERT_EQ(system->createReverb(&zone), FMOD_OK);
            FMOD_VECTOR origin{0, 0, 0};
            ASSERT_EQ(zone->set3DAttributes(&origin, 5, 10), FMOD_OK);
            ASSERT_EQ(zone->setProperties(&room), FMOD_OK);
            ASSERT_EQ(zone->setActive(c.zoneActive), FMOD_OK);
        }
        Sound* bank = nullptr;
        // 1024 frames fill exactly the first block, so the dry sound ends at frame 1023.
        ASSERT_EQ(system->createSound(File("burst.zsb", ConstantBank(0.5f, 1024)).c_str(), FMOD_CREATESAMPLE, nullptr, &bank), FMOD_OK);
        Sound* burst = nullptr;
        ASSERT_EQ(bank->getSubSound(0, &burst), FMOD_OK);
        Channel* channel = nullptr;
        // Held paused until the send level is set, since the whole burst is mixed in one update.
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, burst, true, &channel), FMOD_OK);
        FMOD_REVERB_CHANNELPROPERTIES send{0, c.send, 0, nullptr};
        ASSERT_EQ(channel->setReverbProperties(&send), FMOD_OK);
        ASSERT_EQ(channel->setPaused(false), FMOD_OK);
        // 47 blocks are 48128 frames.
        Mix(47); // about a second
        WavData out = Finish();
        EXPECT_NEAR(At(out, 100, 0), 0.5f, 1e-3); // the dry burst is untouched
        double energy = 0, late = 0;
        float peak = 0;
        // Half the sample count is the number of stereo frames; starting at 1024 leaves out the
        // burst.
        for (size_t f = 1024; f < out.samples.size() / 2; ++f)
        {
            float v = At(out, f, 0);
            energy += v * v;
            peak = std::max(peak, std::fabs(v));
            // Frame 24000 is half a second in. By then a short decay has faded much more than a
            // long one, so the late energy tells them apart.
            if (f >= 24000)
                late += v * v;
        }
        if (c.tail)
        {
            EXPECT_GT(energy, 1e-3);
            EXPECT_LT(peak, 1.0f); // a tail, not feedback running away
        }
        else
            EXPECT_EQ(energy, 0.0);
        if (std::strcmp(c.what, "inside a zone") == 0)
            lateEnergy[0] = late;
        if (std::strcmp(c.what, "long decay") == 0)
            lateEnergy[1] = late;
    }
    // The two cases differ only in decay time, 1.5 s against 6 s, so the extra energy has to come
    // from the longer tail.
    EXPECT_GT(lateEnergy[1], 4 * lateEnergy[0]);

    ASSERT_EQ(System_Create(&system), FMOD_OK);
    FMOD_REVERB_PROPERTIES bad;
    // A decay time of zero must be refused both for the ambient reverb and for a zone.
    bad.DecayTime = 0;
    EXPECT_EQ(system->setReverbAmbientProperties(&bad), FMOD_ERR_INVALID_PARAM);
    Reverb* zone = nullptr;
    ASSERT_EQ(system->createReverb(&zone), FMOD_OK);
    // The fade would end at 5, before the full range ends at 10.
    EXPECT_EQ(zone->set3DAttributes(nullptr, 10, 5), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(zone->setProperties(&bad), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(zone->release(), FMOD_OK);
    system->release();
    system = nullptr;
}

// Noise at 44.1 kHz on the 48 kHz output: every output frame is the linear interpolation of the
// two source frames around its position, through a loop's wrap (the loop start follows the loop
// end) and up to a one-shot's end, mono and stereo.
TEST_F(KitFixture, ResampledFramesInterpolateTheirNeighboursThroughLoopsAndEnds)
{
    // For each case the test works out the resampled output on its own, keeping a source position
    // in double, and compares it with the render frame by frame.
    struct Case
    {
        const char* what;
        int channels;
        bool loop;
    };
    const Case cases[] = {{"mono, looped", 1, true}, {"stereo, looped", 2, true}, {"stereo, one-shot", 2, false}};
    // The loop covers frames 700 to 3000. Its start is not 0, so a wrap to the beginning of the
    // sound would be noticed.
    const uint32_t frames = 3001, loopStart = 700;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Start();
        std::vector<float> samples(size_t(frames) * size_t(c.channels));
        uint32_t seed = 5;
        for (float& x : samples)
        {
            // A fixed seed gives the same noise on each run, and unsigned overflow wraps as
            // intended. The top 12 bits, 0 to 4095, less 2048 and divided by 4096 give values from
            // -0.5 to just under 0.5.
            seed = seed * 1664525u + 1013904223u;
            x = float(int(seed >> 20) - 2048) / 4096.0f;
        }
        SoundBankEntry e;
        e.channels = uint32_t(c.channels);
        e.frequency = 44100;
        e.lengthFrames = frames;
        e.loopStart = c.loop ? loopStart : 0;
        e.loopEnd = c.loop ? frames : 0;
        Sound* bank = nullptr;
        const FMOD_MODE mode = (c.loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF) | FMOD_2D | FMOD_CREATESAMPLE;
        ASSERT_EQ(system->createSound(File("noise.zsb", WriteSoundBank({e}, {EncodePCM16(samples.data(), samples.size())})).c_str(), mode,
                                      nullptr, &bank), FMOD_OK);
        Sound* sound = nullptr;
        ASSERT_EQ(bank->getSubSound(0, &sound), FMOD_OK);
        Channel* channel = nullptr;
        ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
        Mix(4);
        WavData out = Finish();
        ASSERT_EQ(out.Frames(), 4096u);

        // 0.91875 source frames per output frame. Over 4096 frames the position covers about 3763,
        // which is past the 3001 frames of the sound, so each case meets its wrap or its end.
        const double step = 44100.0 / 48000.0;
        double p = 0;
        bool ended = false;
        int checked = 0;
        for (size_t f = 0; f < out.Frames(); ++f)
        {
            float expected[2] = {0, 0};
            if (!ended)
            {
                // The whole part picks the source frame, the fraction t the weight of the next
                // one: position 1.8375 mixes frames 1 and 2 with t = 0.8375.
                const uint32_t i = uint32_t(p);
                uint32_t next = i + 1;
                // Between the last frame and the wrap, the neighbour is the loop's first frame,
                // not the frame after the end.
                if (c.loop && next >= frames)
                    next = loopStart;
                const float t = float(p - double(i));
                for (int k = 0; k < 2; ++k)
                {
                    // A mono source feeds both output channels from its one channel.
                    const int s = k < c.channels ? k : 0;
                    const float a = samples[size_t(i) * size_t(c.channels) + size_t(s)];
                    // The last frame of a one-shot has no neighbour, so its value is held up to
                    // the end.
                    const float b = next < frames ? samples[size_t(next) * size_t(c.channels) + size_t(s)] : a;
                    expected[k] = a + (b - a) * t;
                }
                p += step;
                // Carries the overshoot into the loop instead of restarting on its first frame:
                // 3001.4 becomes 700.4.
                if (c.loop && p >= frames)
                    p = loopStart + std::fmod(p - frames, double(frames - loopStart));
                // From here on the expected output is silence. The flag is set after this frame's
                // values are worked out, so the last frame is still compared.
                ended = !c.loop && p >= frames;
            }
            for (int k = 0; k < 2; ++k)
                ASSERT_NEAR(At(out, f, k), expected[k], 2e-4) << "frame " << f << " channel " << k;
            ++checked;
        }
        EXPECT_EQ(checked, 4096);
        // Guards the test itself: without an end inside the four blocks, the silence after a
        // one-shot would go unchecked.
        EXPECT_TRUE(c.loop || ended) << "the one-shot ended within the blocks";
    }
}

namespace
{
// A user stream whose frame k is k / 32768 (16-bit mono): any frame read twice or skipped shows.
FMOD_RESULT ReadRamp(Sound* sound, void* data, unsigned length)
{
    // The position in the ramp lives with the caller, in the int that the sound's user data points
    // to, so the test can read afterwards how far the stream went.
    void* user = nullptr;
    sound->getUserData(&user);
    int* next = static_cast<int*>(user);
    if (next == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    int16_t* out = static_cast<int16_t*>(data);
    // The length is in bytes, and a 16-bit mono frame takes two.
    for (unsigned i = 0; i < length / 2; ++i)
        out[i] = int16_t((*next)++);
    return FMOD_OK;
}
} // namespace

// A resampled stream interpolates across the ends of the windows it reads without reading the
// stream again: its frames arrive once each and in order.
TEST_F(KitFixture, AResampledUserStreamReadsEachFrameOnce)
{
    // Streams a ramp at 22050 Hz into the 48000 Hz output, so the value of an output frame tells
    // which source position it came from.
    Start();
    int next = 0;
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof(info);
    // The largest length the field holds, so the stream does not end during the test.
    info.length = 0xFFFFFFFFu;
    info.numchannels = 1;
    info.defaultfrequency = 22050;
    info.format = FMOD_SOUND_FORMAT_PCM16;
    info.pcmreadcallback = ReadRamp;
    info.userdata = &next;
    Sound* sound = nullptr;
    ASSERT_EQ(system->createSound(nullptr, FMOD_2D | FMOD_OPENUSER | FMOD_CREATESTREAM | FMOD_LOOP_OFF, &info, &sound), FMOD_OK);
    sound->setUserData(&next);
    Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
    Mix(20); // past two of the stream's 4096-frame reads
    // Ends the stream while next, which the callback writes to, still exists.
    sound->release();
    const WavData out = Finish();
    ASSERT_EQ(out.Frames(), 20u * 1024);
    // Output frame f stands at source position f x 0.459375. One ramp step is about 3e-5, so the
    // tolerance allows some six frames; a larger jump or repeat fails from there on.
    for (size_t f = 0; f < out.Frames(); ++f)
        ASSERT_NEAR(At(out, f, 0), float(double(f) * 22050.0 / 48000.0 / 32768.0), 2e-4) << "frame " << f;
    // 20480 output frames need about 9408 source frames. Two reads of 4096 are too few and three
    // are enough, so a higher count would mean extra reads.
    EXPECT_LE(next, 3 * 4096) << "no window read twice";
}

namespace
{
// A unit that counts the blocks it passes through; it makes no sound of its own.
FMOD_RESULT CountBlocks(DSPState* state, float* in, float* out, unsigned length, int channels, int)
{
    void* counter = nullptr;
    state->instance->getUserData(&counter);
    // Atomic, because with a real-time output the mixer counts on its own thread while the test
    // reads.
    static_cast<std::atomic<int>*>(counter)->fetch_add(1);
    // Copies the input through unchanged, so adding this unit does not alter the sound.
    std::memcpy(out, in, size_t(length) * size_t(channels) * sizeof(float));
    return FMOD_OK;
}

// Polls until the condition holds; false after ten seconds.
template <typename Condition> bool Eventually(Condition condition)
{
    for (int i = 0; i < 10000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last look after the final sleep, in case the condition came true during it.
    return condition();
}

bool Playing(Channel* channel)
{
    // Starts false, so a channel whose handle is no longer valid counts as not playing.
    bool playing = false;
    channel->isPlaying(&playing);
    return playing;
}
} // namespace

// Uses a counting unit on the master group to tell mixing from resting: the count rises with each
// block really mixed, while the clock must go on either way.
TEST_F(KitFixture, RealTimeMixerRestsWhileNothingSoundsAndKeepsTheClock)
{
    Start(FMOD_OUTPUTTYPE_NOSOUND);
    std::atomic<int> blocks{0};
    FMOD_DSP_DESCRIPTION counting{};
    std::strcpy(counting.name, "Counter");
    counting.read = CountBlocks;
    counting.userdata = &blocks;
    // Declares that silence in gives silence out, so the counter itself does not keep the mixer
    // awake. The tone unit further down leaves this unset.
    counting.passesSilence = true;
    DSP* counter = nullptr;
    ASSERT_EQ(system->createDSP(&counting, &counter), FMOD_OK);
    ChannelGroup* master = nullptr;
    ASSERT_EQ(system->getMasterChannelGroup(&master), FMOD_OK);
    ASSERT_EQ(master->addDSP(counter, nullptr), FMOD_OK);

    // Nothing plays: no block is mixed, yet the clock follows the output's time.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    unsigned lo = 0;
    ASSERT_EQ(system->getDSPClock(nullptr, &lo), FMOD_OK);
    // 60 ms at 48000 Hz are 2880 frames, which contain two whole blocks.
    EXPECT_GE(lo, 2048u);
    EXPECT_EQ(blocks.load(), 0);

    // A paused voice sounds nothing either; unpausing it wakes the mixer until the sound ends.
    Sound* bank = nullptr;
    ASSERT_EQ(system->createSound(File("rest.zsb", ConstantBank(0.2f, 4800)).c_str(), FMOD_2D | FMOD_CREATESAMPLE, nullptr, &bank), FMOD_OK);
    Sound* sound = nullptr;
    ASSERT_EQ(bank->getSubSound(0, &sound), FMOD_OK);
    Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(blocks.load(), 0);
    unsigned started = 0;
    // Read before unpausing, so the check below measures just the time in which the sound played.
    ASSERT_EQ(system->getDSPClock(nullptr, &started), FMOD_OK);
    ASSERT_EQ(channel->setPaused(false), FMOD_OK);
    ASSERT_TRUE(Eventually([&] { return !Playing(channel); }));
    EXPECT_EQ(blocks.load(), 5); // 4,800 frames in blocks of 1,024
    ASSERT_EQ(system->getDSPClock(nullptr, &lo), FMOD_OK);
    // The five mixed blocks must have moved the clock as well.
    EXPECT_GE(lo, started + 5u * 1024u);
    ASSERT_EQ(system->update(), FMOD_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // After the sound has ended the count stays at five, so the mixer has gone back to rest.
    EXPECT_EQ(blocks.load(), 5);

    // A unit that may make sound of its own keeps the mixer mixing.
    FMOD_DSP_DESCRIPTION tone{};
    std::strcpy(tone.name, "Tone");
    tone.read = [](DSPState*, float*, float* out, unsigned length, int channels, int) -> FMOD_RESULT {
        std::fill(out, out + size_t(length) * size_t(channels), 0.1f);
        return FMOD_OK;
    };
    DSP* generator = nullptr;
    ASSERT_EQ(system->createDSP(&tone, &generator), FMOD_OK);
    ASSERT_EQ(master->addDSP(generator, nullptr), FMOD_OK);
    // Three blocks beyond the five already counted, with no channel playing, can come only from
    // the tone unit keeping the mixer awake.
    EXPECT_TRUE(Eventually([&] { return blocks.load() >= 8; }));
    // Bypassed, it passes its input through: the mixer rests again.
    ASSERT_EQ(generator->setBypass(true), FMOD_OK);
    // Gives a block already under way time to finish before the count is taken. The second sleep
    // of 40 ms would hold at least one more block if the mixer were still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int settled = blocks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(blocks.load(), settled);
}

// Renders one file twice, first by explicit updates and then on the real-time output, and compares
// the samples from the first audible frame of each.
TEST_F(KitFixture, ARealTimeFileAfterARestHoldsTheRenderedSamples)
{
    // A sound with no two neighbours alike, rendered block by block and then in real time
    // after the mixer rested: the same samples, behind the silence of the rest.
    std::vector<float> samples(6000);
    // The factor i % 7 makes the level jump from frame to frame, so a shift of one frame would
    // show. The first sample is 0.3 and not zero, which lets firstSound find the start exactly.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f + 0.4f * std::sin(float(i) * 0.05f) * float(i % 7) / 7.0f;
    SoundBankEntry e;
    e.frequency = 48000;
    e.lengthFrames = uint32_t(samples.size());
    const std::string path = File("shape.zsb", WriteSoundBank({e}, {EncodePCM16(samples.data(), samples.size())}));
    auto play = [&](FMOD_OUTPUTTYPE output) {
        Start(output);
        Sound* bank = nullptr;
        Sound* sound = nullptr;
        Channel* channel = nullptr;
        EXPECT_EQ(system->createSound(path.c_str(), FMOD_2D | FMOD_CREATESAMPLE, nullptr, &bank), FMOD_OK);
        EXPECT_EQ(bank->getSubSound(0, &sound), FMOD_OK);
        // Lets the live output run before anything plays: 50 ms are 2400 frames, enough for the
        // two blocks of silence expected below.
        if (output == FMOD_OUTPUTTYPE_WAVWRITER)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
        // The live mixer moves on by itself, so the test waits for the channel to end. The other
        // output advances only by Mix, and 7 blocks are 7168 frames, enough for the 6000 of the
        // sound.
        if (output == FMOD_OUTPUTTYPE_WAVWRITER)
            EXPECT_TRUE(Eventually([&] { return !Playing(channel); }));
        else
            Mix(7);
        return Finish();
    };
    // Both runs write the same WAV path. Finish reads the first result into memory before the
    // second run replaces the file.
    const WavData rendered = play(FMOD_OUTPUTTYPE_WAVWRITER_NRT);
    const WavData live = play(FMOD_OUTPUTTYPE_WAVWRITER);
    auto firstSound = [](const WavData& d) {
        size_t f = 0;
        // An exact comparison with zero is right here, as the wait before the sound is written as
        // pure silence.
        while (f < d.Frames() && At(d, f, 0) == 0.0f)
            ++f;
        return f;
    };
    const size_t start = firstSound(live);
    EXPECT_EQ(firstSound(rendered), 0u);
    EXPECT_GE(start, 2048u); // the rest's silence reached the file
    // The loop below reads 6000 frames from each render, so both lengths are checked first.
    ASSERT_GE(live.Frames(), start + samples.size());
    ASSERT_GE(rendered.Frames(), samples.size());
    int differing = 0;
    for (size_t f = 0; f < samples.size(); ++f)
        for (int c = 0; c < 2; ++c)
            differing += At(live, start + f, c) != At(rendered, f, c);
    // Compares for equality without a tolerance: the same mixing must give the same samples
    // whatever drives it. Counting the differences reports one number instead of thousands of
    // failures.
    EXPECT_EQ(differing, 0);
}
