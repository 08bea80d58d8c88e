/*
 * Checks how the audio manager turns its settings into a running kit system: clamping, the group
 * tree, restarts, the failure path, pausing and the sample clock. Most tests set fields on the
 * fixture's manager, start it with StartAudio and then read the result back from the kit itself.
 * PostLoadActivate stands for a settings change and restarts when an output setting differs, while
 * RestartSoundSystem is the explicit restart. Rendering moves on with Frames, so clock values can
 * be compared exactly. The log and restart recorders are globals that outlive a test, so the tests
 * that use them clear them first.
 */
#include "Runtime/Audio/Tests/AudioTestSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include <cstring>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioEffectPlugin.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/MovieAudioClip.h"
#include "Runtime/Audio/sound/SoundManager.h"
#include "Runtime/Core/Log/LogReport.h"

using namespace AudioKit;

// Each field starts outside its range and must land on the nearest limit: 300 real voices become
// 255, and 0 virtual voices become 1. CheckConsistency works on the fields alone, so no system is
// started.
TEST_F(AudioTest, SettingsLoadedOutOfRangeAreClamped)
{
    manager->m_Volume = 1.5f;
    manager->m_VirtualVoiceCount = 0;
    manager->m_RealVoiceCount = 300;
    manager->m_DefaultSpeakerMode = 0;
    manager->m_RolloffScale = -1;
    manager->m_SampleRate = 200000;
    manager->m_DSPBufferSize = 9000;
    manager->CheckConsistency();
    EXPECT_EQ(manager->m_Volume, 1.0f);
    EXPECT_EQ(manager->m_VirtualVoiceCount, 1);
    EXPECT_EQ(manager->m_RealVoiceCount, 255);
    EXPECT_EQ(manager->m_DefaultSpeakerMode, 1);
    EXPECT_EQ(manager->m_RolloffScale, 0.0f);
    EXPECT_EQ(manager->m_SampleRate, 96000);
    EXPECT_EQ(manager->m_DSPBufferSize, 8192);
}

TEST_F(AudioTest, StartBuildsTheFixedGroupTreeWithTheMasterUnitAndVolumes)
{
    // Set before the start, so the new groups must pick it up: 0.5 is expected on the two UseVol
    // groups and the untouched 1.0 on FX_IgnoreVol.
    manager->m_Volume = 0.5f;
    StartAudio();
    ASSERT_NE(manager->GetFMODSystem(), nullptr);
    ASSERT_NE(manager->GetSoundManager(), nullptr);
    ChannelGroup* master = manager->GetChannelGroup_FMODMaster();
    ASSERT_NE(master, nullptr);
    auto nameOf = [](ChannelGroup* g) {
        char name[64] = {};
        g->getName(name, sizeof(name));
        return std::string(name);
    };
    // The expected tree is master, then the two IgnoreVol groups, each with its UseVol group as
    // first child. A volume on a UseVol group therefore leaves sounds played directly in its
    // parent alone.
    int n = 0;
    ASSERT_EQ(master->getNumGroups(&n), FMOD_OK);
    ASSERT_EQ(n, 2);
    ChannelGroup *a = nullptr, *b = nullptr, *child = nullptr;
    master->getGroup(0, &a);
    master->getGroup(1, &b);
    EXPECT_EQ(nameOf(a), "FX_IgnoreVol");
    EXPECT_EQ(nameOf(b), "NoFX_IgnoreVol");
    a->getGroup(0, &child);
    EXPECT_EQ(nameOf(child), "FX_UseVol");
    b->getGroup(0, &child);
    EXPECT_EQ(nameOf(child), "NoFX_UseVol");
    float v = 0;
    manager->GetChannelGroup_FX_UseVolume()->getVolume(&v);
    EXPECT_EQ(v, 0.5f);
    manager->GetChannelGroup_NoFX_UseVolume()->getVolume(&v);
    EXPECT_EQ(v, 0.5f);
    manager->GetChannelGroup_FX_IgnoreVolume()->getVolume(&v);
    EXPECT_EQ(v, 1.0f);
    // The master unit sits right above the master group's head and advances the clock mirror.
    DSP* head = nullptr;
    DSP* above = nullptr;
    master->getDSPHead(&head);
    head->getOutput(0, &above, nullptr);
    char name[32] = {};
    above->getInfo(name, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(name, "MasterDSP");
    // A wrapped effect definition whose data is the clock mirror.
    void* user = nullptr;
    above->getUserData(&user);
    ASSERT_NE(user, nullptr);
    // The unit's user data must be the effect state and not the mirror itself; the mirror is
    // reached through effectData.
    ASSERT_NE(user, static_cast<void*>(&GetDSPClockMirror()));
    const AudioEffectState* state = static_cast<const AudioEffectState*>(user);
    EXPECT_EQ(state->effectData, &GetDSPClockMirror());
    ASSERT_NE(state->adaptor, nullptr);
    EXPECT_EQ(state->adaptor->definition.structSize, 136u);
    EXPECT_EQ(state->adaptor->definition.paramStructSize, 64u);
    EXPECT_EQ(state->adaptor->definition.numParameters, 0u);
    EXPECT_EQ(state->adaptor->definition.process, &MasterDSPProcess);
    // Both clocks are compared by how far they move and not by value, since blocks may have been
    // counted before this point. Three updates of 1024 frames must add 3072 to each.
    const uint64_t before = GetDSPClockMirror().clock.load();
    const uint64_t kitBefore = manager->QueryDSPClock();
    Frames(3);
    EXPECT_EQ(GetDSPClockMirror().clock.load() - before, 3u * 1024u);
    EXPECT_EQ(manager->QueryDSPClock() - kitBefore, 3u * 1024u);
    EXPECT_EQ(GetDSPClockMirror().sampleRate.load(), 48000);
    // Bit 0 alone is tested, so other flag bits may be set without failing this.
    EXPECT_EQ(GetDSPClockMirror().flags.load() & 1u, 1u);
}

TEST_F(AudioTest, OnlyOutputSettingChangesRestartTheSystem)
{
    StartAudio();
    System* first = manager->GetFMODSystem();
    SoundManager* firstSounds = manager->GetSoundManager();
    // A volume change has to reach the running system without a restart, which the unchanged sound
    // manager pointer shows.
    manager->m_Volume = 0.25f;
    manager->PostLoadActivate(0);
    EXPECT_EQ(manager->GetSoundManager(), firstSounds);
    manager->m_RealVoiceCount = 16;
    manager->PostLoadActivate(0);
    EXPECT_EQ(manager->GetFMODSystem(), first); // the system object stays; it was closed and opened again
    // Non-null is all that is asked here: a rebuilt sound manager could land at the old address,
    // so comparing pointers would prove nothing.
    EXPECT_NE(manager->GetSoundManager(), nullptr);
    // The restart builds the groups again, and they must carry the volume that was set before it.
    float v = 0;
    manager->GetChannelGroup_FX_UseVolume()->getVolume(&v);
    EXPECT_EQ(v, 0.25f);
}

namespace
{
// Shared by both counting handlers below and not reset by the fixture, so a test zeroes it before
// it installs one.
int gRestarts = 0;
void CountRestart(bool) { ++gRestarts; }
std::vector<std::string> gWarnings;
void RecordWarning(const char* message, const char*, int logType, bool)
{
    if (logType == 2)
        gWarnings.emplace_back(message);
}
} // namespace

// The file output takes any layout; the matrix mode (7) is passed on, refused and played as stereo.
TEST_F(AudioTest, SpeakerModeChangesRestartFromTheRequestedModeNotTheFallback)
{
    // first is the mode in force after an explicit restart, second the mode then set through
    // PostLoadActivate. kitFirst and kitSecond are what the kit reports after each step.
    struct Case { int first; int second; int kitFirst; int kitSecond; bool restarts; bool warns; };
    // The last two rows tell the requested mode from the one in use. With 7 then 7 the request is
    // unchanged, so nothing restarts although the kit runs in mode 2. With 7 then 2 the request
    // changes, so it restarts although the kit is already in mode 2.
    const Case cases[] = {
        {2, 2, 2, 2, false, false},
        {2, 5, 2, 5, true, false},
        {7, 7, 2, 2, false, true},
        {7, 2, 2, 2, true, true},
    };
    StartAudio();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        ResetLogStateForTests();
        gWarnings.clear();
        RegisterLogHandler(&RecordWarning);
        manager->m_DefaultSpeakerMode = c.first;
        // An explicit restart applies the first mode whatever the previous row left behind, which
        // keeps the rows independent.
        manager->RestartSoundSystem();
        // Starts as a mode that no row expects, so a getSpeakerMode call that fails and writes
        // nothing shows up as a mismatch.
        FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_RAW;
        ASSERT_NE(manager->GetFMODSystem(), nullptr);
        manager->GetFMODSystem()->getSpeakerMode(&mode);
        EXPECT_EQ(int(mode), c.kitFirst);
        // Zeroed and hooked up after the first restart, so the count covers PostLoadActivate
        // alone.
        gRestarts = 0;
        SetAudioConfigurationChangedHandler(&CountRestart);
        manager->m_DefaultSpeakerMode = c.second;
        manager->PostLoadActivate(0);
        SetAudioConfigurationChangedHandler(nullptr);
        EXPECT_EQ(gRestarts, c.restarts ? 1 : 0);
        manager->GetFMODSystem()->getSpeakerMode(&mode);
        EXPECT_EQ(int(mode), c.kitSecond);
        const std::string fallback = "FMOD could not set speaker mode to the one specified in the project settings. Falling back to stereo.";
        // The list covers both steps of the row, and presence is tested, not the number of
        // warnings. In the 7 then 2 row the warning comes from the first step.
        EXPECT_EQ(std::count(gWarnings.begin(), gWarnings.end(), fallback) > 0, c.warns);
        ResetLogStateForTests();
    }
}

namespace
{
std::vector<std::string> gMessages;
void RecordMessage(const char* message, const char*, int, bool) { gMessages.emplace_back(message); }
// A handler that resets the audio settings on every message, as a careless script would.
void RestartEveryTime(bool)
{
    // Counted before the restart, because the restart can call this handler again before it
    // returns.
    ++gRestarts;
    GetAudioManager().RestartSoundSystem();
}
} // namespace

// The explicit restart calls the handler, whose own restart calls it a second time. The restart
// inside that second call must log the refusal instead of calling a third time, which gives two
// calls and one message.
TEST_F(AudioTest, AConfigurationHandlerThatRestartsEveryTimeIsCutOffAfterTwoCalls)
{
    StartAudio();
    ResetLogStateForTests();
    gMessages.clear();
    RegisterLogHandler(&RecordMessage);
    gRestarts = 0;
    SetAudioConfigurationChangedHandler(&RestartEveryTime);
    manager->RestartSoundSystem();
    SetAudioConfigurationChangedHandler(nullptr);
    ResetLogStateForTests();
    EXPECT_EQ(gRestarts, 2);
    const std::string refused = "It appears that OnAudioConfigurationChanged is being called recursively and therefore the calls have been "
                                "aborted after two recursions. Use the deviceWasChanged argument to only call AudioSettings.SetConfiguration "
                                "in response to device changes.";
    EXPECT_EQ(std::count(gMessages.begin(), gMessages.end(), refused), 1);
    // The system is left running and a later restart delivers the message again.
    ASSERT_NE(manager->GetSoundManager(), nullptr);
    // The recursion guard must have unwound by now: with a handler that does not restart, one
    // restart gives exactly one call.
    gRestarts = 0;
    SetAudioConfigurationChangedHandler(&CountRestart);
    manager->RestartSoundSystem();
    SetAudioConfigurationChangedHandler(nullptr);
    EXPECT_EQ(gRestarts, 1);
}

TEST_F(AudioTest, AFailingStartDisablesAudioAndEveryCallBecomesANoOp)
{
    // Has to be set before StartAudio, as the start is what must fail.
    SetFailInitForTests(true);
    StartAudio();
    EXPECT_TRUE(manager->IsAudioDisabled());
    EXPECT_EQ(manager->GetFMODSystem(), nullptr);
    EXPECT_EQ(GetFMODSystem(), nullptr);
    AudioClip* clip = MakeConstantClip(0.5f, 4800);
    EXPECT_EQ(clip->GetLoadState(), SoundHandle::kUnloaded);
    EXPECT_FALSE(clip->CreateChannel(false, 0).IsValid());
    // With audio disabled this reports success although the clip is still unloaded, so a caller
    // cannot take true to mean that samples are in memory.
    EXPECT_TRUE(clip->LoadAudioData());
    AudioSource* source = MakeSource(MakeGameObject("s"), clip);
    source->Play(0);
    EXPECT_FALSE(source->IsPlaying());
    Frames(2);
    EXPECT_EQ(manager->QueryDSPClock(), 0u);
    // It stays off: a later activation does not start it.
    SetFailInitForTests(false);
    manager->PostLoadActivate(0);
    EXPECT_EQ(manager->GetFMODSystem(), nullptr);
}

TEST_F(AudioTest, PausingCountsPausedDSPTime)
{
    StartAudio();
    Frames(2);
    manager->SetListenerPause(true);
    // Only these five updates fall inside the pause, giving 5120 samples; the two before it must
    // not be counted.
    Frames(5);
    manager->SetListenerPause(false);
    EXPECT_EQ(manager->GetPausedDSPTime(), 5u * 1024u);
    // Passes when IsSourcePaused(false) returns false, meaning that lifting the listener pause
    // frees the source.
    EXPECT_TRUE(manager->IsSourcePaused(false) == false);
    // The argument marks a source that ignores the listener pause. The player pause still stops
    // such a source, while the listener pause stops just the ordinary one.
    manager->SetPlayerPause(true);
    EXPECT_TRUE(manager->IsSourcePaused(true));
    manager->SetPlayerPause(false);
    manager->SetListenerPause(true);
    EXPECT_TRUE(manager->IsSourcePaused(false));
    EXPECT_FALSE(manager->IsSourcePaused(true));
}

TEST_F(AudioTest, ScheduledStartsFollowTheDSPClockAndPausedTime)
{
    StartAudio();
    AudioClip* clip = MakeConstantClip(0.5f, 48000 * 4);
    AudioSource* delayed = MakeSource(MakeGameObject("a"), clip);
    AudioSource* absolute = MakeSource(MakeGameObject("b"), clip);
    Frames(2);
    manager->SetListenerPause(true);
    Frames(1);
    manager->SetListenerPause(false); // 1024 samples of paused time
    // Read with no update between it and Play, so it is the clock the delayed start counts from.
    const uint64_t clock = manager->QueryDSPClock();
    // A negative time is a delay from now: -0.5 gives 0.5 * 48000 = 24000 samples after the clock.
    // A positive one is a point on the clock that leaves out paused time: 3.0 gives 144000, plus
    // the 1024 samples spent paused.
    delayed->Play(-0.5);
    absolute->Play(3.0);
    EXPECT_TRUE(delayed->IsPlaying());
    // The block rendered here must not move either start, so the expected values still use the
    // clock read before Play.
    Frames(1);
    unsigned hi = 0, lo = 0;
    delayed->GetMainChannel()->getDelay(FMOD_DELAYTYPE_DSPCLOCK_START, &hi, &lo);
    // The kit returns the 64-bit clock as two 32-bit halves, and the high one must be widened
    // before the shift.
    EXPECT_EQ((uint64_t(hi) << 32 | lo), clock + 24000);
    absolute->GetMainChannel()->getDelay(FMOD_DELAYTYPE_DSPCLOCK_START, &hi, &lo);
    EXPECT_EQ((uint64_t(hi) << 32 | lo), 144000u + 1024u);
}

TEST(AudioSmoothing, CoefficientMatchesTheExactFormula)
{
    struct Case { float a, t; };
    const Case cases[] = {{0.5f, 1}, {0.5f, 2}, {0.1f, 0.5f}, {0.9f, 3}, {0.01f, 10}};
    // The tolerance of 0.01 leaves room for an approximation. For a = 0.5 and t = 2 the exact
    // value is 1 - sqrt(0.5), about 0.293.
    for (const Case& c : cases)
        EXPECT_NEAR(SmoothingCoefficient(c.a, c.t), 1.0f - std::pow(1.0f - c.a, 1.0f / c.t), 0.01f) << c.a << " " << c.t;
    // The formula divides by t, so a time of zero or less is a case of its own: a coefficient of
    // 1, which means no smoothing.
    EXPECT_EQ(SmoothingCoefficient(0.5f, 0), 1.0f);
    EXPECT_EQ(SmoothingCoefficient(0.5f, -1), 1.0f);
}

// The kit grows and frees blocks without their size: the manager's memory hooks keep it, so a
// grown block holds the old bytes and a shrunk one copies only what fits.
TEST(AudioMemoryHooks, ReallocKeepsTheBytesTheBlockHeld)
{
    auto* small = static_cast<unsigned char*>(AudioMemAlloc(8, 4, nullptr));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 16, 0u);
    for (int i = 0; i < 8; ++i)
        small[i] = static_cast<unsigned char>(i + 1);
    // The old pointer is dead after each realloc, so the checks go on with the returned one.
    auto* grown = static_cast<unsigned char*>(AudioMemRealloc(small, 4096, 4, nullptr));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(grown[i], i + 1);
    auto* shrunk = static_cast<unsigned char*>(AudioMemRealloc(grown, 4, 1, nullptr));
    ASSERT_NE(shrunk, nullptr);
    // Four bytes remain, so index 3 is the last one that may be read, and it holds 3 + 1.
    EXPECT_EQ(shrunk[3], 4);
    AudioMemFree(shrunk, 1, nullptr);
}

namespace
{
// Ignores the clip it is given, so it cannot detach itself when destroyed; the test using it has
// to.
struct StillMovie : AudioMovie
{
    void SetAudioClip(AudioClip*) override {}
};
} // namespace

TEST_F(AudioTest, ClipSoundsFromOutsideDataNeedARunningSystemAndTheMovieSoundIsAnEndlessUserStream)
{
    AudioClip* clip = Make<AudioClip>();
    // Before the start there is no kit system to create a sound in, so both ways of creating one
    // must return null.
    EXPECT_EQ(manager->CreatePCMStreamSound(*clip), nullptr);
    EXPECT_EQ(manager->CreateSoundFromData("data", 0, FMOD_SOUND_FORMAT_PCM16, 48000, 1, true, false, clip), nullptr);
    StartAudio();
    EXPECT_EQ(manager->CreatePCMStreamSound(*clip), nullptr) << "a clip that plays no movie";
    StillMovie movie;
    ASSERT_TRUE(clip->InitMovie(&movie));
    SoundHandle::Instance* instance = manager->CreatePCMStreamSound(*clip);
    ASSERT_NE(instance, nullptr);
    Sound* sound = instance->m_FSB; // the kit sound before the manager opens its sub-sound
    ASSERT_NE(sound, nullptr);
    FMOD_MODE mode = 0;
    sound->getMode(&mode);
    EXPECT_EQ(mode, 0x20004D1u);
    int channels = 0, bits = 0;
    float rate = 0;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
    sound->getFormat(nullptr, &format, &channels, &bits);
    sound->getDefaults(&rate, nullptr, nullptr, nullptr);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 22050.0f);
    EXPECT_EQ(format, FMOD_SOUND_FORMAT_PCM16);
    EXPECT_EQ(bits, 16);
    // The instance came back as a raw pointer. Putting it in a handle and releasing that handle is
    // how the test gives it up.
    SoundHandle handle = GetSoundManager()->GetHandleFromFMODSound(instance, 0, clip);
    handle.Release();
    // The movie is a local while the clip lives until TearDown, so the clip must drop its pointer
    // before the movie goes out of scope.
    clip->DetachMovie(&movie);
}

// 0 leaves the kit's own DSP buffer and rate; other values are passed on at start.
TEST_F(AudioTest, ZeroBufferSizeAndRateKeepTheKitsOwn)
{
    StartAudio();
    // The fixture has already asked for 1024 frames at 48000 Hz, so these hold what the first
    // start set, and the first row expects them to survive a restart with zeros.
    unsigned kitLength = 0;
    int kitCount = 0, kitRate = 0;
    manager->GetFMODSystem()->getDSPBufferSize(&kitLength, &kitCount);
    manager->GetFMODSystem()->getSoftwareFormat(&kitRate, nullptr, nullptr, nullptr, nullptr, nullptr);
    struct Case { int bufferSize; int rate; unsigned expectedLength; int expectedRate; };
    // The order matters: the third row expects the values that the second one set.
    const Case cases[] = {
        {0, 0, kitLength, kitRate},
        {512, 44100, 512u, 44100},
        {0, 0, 512u, 44100}, // the kit keeps what the last start set
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bufferSize << " " << c.rate);
        manager->m_DSPBufferSize = c.bufferSize;
        manager->m_SampleRate = c.rate;
        manager->PostLoadActivate(0);
        ASSERT_NE(manager->GetFMODSystem(), nullptr);
        unsigned length = 0;
        int count = 0, rate = 0;
        manager->GetFMODSystem()->getDSPBufferSize(&length, &count);
        manager->GetFMODSystem()->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(length, c.expectedLength);
        // The settings change the buffer's length; the number of buffers must stay as it was.
        EXPECT_EQ(count, kitCount);
        EXPECT_EQ(rate, c.expectedRate);
    }
}
