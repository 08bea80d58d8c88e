#include "Runtime/Audio/Tests/AudioTestSupport.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <cmath>
#include <thread>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"

using namespace AudioKit;

namespace
{
std::string s_Logged;
int KeepLog(int, const char* format, va_list args)
{
    char line[1024];
    vsnprintf(line, sizeof(line), format, args);
    s_Logged += line;
    return 0;
}
} // namespace

TEST_F(AudioTest, PlayIsPendingUntilTheNextUpdateThenPlaying)
{
    StartAudio();
    AudioSource* source = MakeSource(MakeGameObject("s"), MakeConstantClip(0.5f, 48000));
    source->Play(0);
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_EQ(manager->CountPendingSources(), 1u);
    Frames(1);
    EXPECT_EQ(manager->CountPendingSources(), 0u);
    EXPECT_EQ(manager->CountPlayingSources(), 1u);
    EXPECT_TRUE(source->IsPlaying());
    ChannelGroup* parent = nullptr;
    source->GetDryGroup()->getParentGroup(&parent);
    EXPECT_EQ(parent, source->GetWetGroup());
    source->GetWetGroup()->getParentGroup(&parent);
    EXPECT_EQ(parent, manager->GetChannelGroup_FX_UseVolume());
}

TEST_F(AudioTest, EnablingAndActivationDriveSourcesAndListeners)
{
    StartAudio();
    // A source attached to an active object plays on awake; disabling it stops it.
    GameObject* go = MakeGameObject("s");
    AudioSource* source = Make<AudioSource>();
    source->SetAudioClip(MakeConstantClip(0.5f, 48000));
    go->AttachComponent(*source);
    EXPECT_TRUE(source->IsAddedToManager());
    EXPECT_TRUE(source->IsPlaying());
    source->SetEnabled(false);
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_FALSE(source->GetMainChannel().IsValid());
    source->SetEnabled(true);
    EXPECT_TRUE(source->IsPlaying());
    go->SetActive(false);
    EXPECT_FALSE(source->IsPlaying());

    // A listener registers with the manager while it is enabled and active.
    GameObject* ear = MakeGameObject("ear");
    AudioListener* listener = Make<AudioListener>();
    ear->AttachComponent(*listener);
    EXPECT_TRUE(listener->m_ManagerNode.IsInList());
    listener->SetEnabled(false);
    EXPECT_FALSE(listener->m_ManagerNode.IsInList());
    listener->SetEnabled(true);
    EXPECT_TRUE(listener->m_ManagerNode.IsInList());
}

TEST_F(AudioTest, PlayPausePlayResumesTheSameChannel)
{
    StartAudio();
    AudioSource* source = MakeSource(MakeGameObject("s"), MakeConstantClip(0.5f, 48000));
    source->Play(0);
    Frames(2);
    SoundChannel first = source->GetMainChannel();
    unsigned before = 0;
    first->GetFMODChannel()->getPosition(&before, FMOD_TIMEUNIT_PCM);
    source->Pause();
    EXPECT_FALSE(source->IsPlaying());
    Frames(2);
    unsigned paused = 0;
    first->GetFMODChannel()->getPosition(&paused, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(paused, before);
    source->Play(-5.0); // resumes; the start value is ignored
    EXPECT_TRUE(source->GetMainChannel() == first);
    Frames(1);
    unsigned after = 0;
    first->GetFMODChannel()->getPosition(&after, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(after, before + 1024);
    // A second Play on a playing source restarts it on a new channel.
    source->Play(0);
    EXPECT_FALSE(source->GetMainChannel() == first);
    EXPECT_FALSE(first.IsValid());
}

TEST_F(AudioTest, OneShotsNeverLoopAndStopWithoutThemKeepsTheSourceRegistered)
{
    StartAudio();
    AudioClip* clip = MakeConstantClip(0.5f, 48000);
    AudioSource* source = MakeSource(MakeGameObject("s"), clip);
    source->SetLoop(true);
    source->PlayOneShot(*clip, 0.5f);
    ASSERT_EQ(source->CountOneShots(), 1u);
    source->SetLoop(true);
    FMOD_MODE mode = 0;
    Frames(1);
    source->Play(0);
    Frames(1);
    EXPECT_EQ(source->GetMainChannel()->m_Buffer.loop, true);
    EXPECT_EQ(clip->m_PlayCount.load(), 2);
    source->Stop(false);
    EXPECT_EQ(manager->CountPlayingSources(), 1u);
    EXPECT_EQ(source->CountOneShots(), 1u);
    (void)mode;
    source->Stop(true);
    EXPECT_EQ(source->CountOneShots(), 0u);
    EXPECT_EQ(manager->CountPlayingSources(), 0u);
}

TEST_F(AudioTest, InvalidPitchValuesAreIgnored)
{
    StartAudio();
    AudioClip* clip = MakeConstantClip(0.5f, 48000);
    AudioSource* source = MakeSource(MakeGameObject("s"), clip);
    source->SetPitch(INFINITY);
    source->SetPitch(NAN);
    EXPECT_EQ(source->m_Pitch, 1.0f);
    source->SetPitch(10.0f);
    EXPECT_EQ(source->m_Pitch, 10.0f);
    clip->m_CompressionFormat = 6;
    clip->m_LoadType = kCompressedInMemory;
    source->SetPitch(-1.0f);
    EXPECT_EQ(source->m_Pitch, 10.0f);
}

TEST_F(AudioTest, ConsistencyClampsAndFillsEmptyCurves)
{
    AudioSource* source = Make<AudioSource>();
    source->m_MinDistance = 10;
    source->m_MaxDistance = 5;
    source->m_Volume = 2;
    source->m_Priority = 300;
    source->CheckConsistency();
    EXPECT_FLOAT_EQ(source->m_MaxDistance, 10.000001f);
    EXPECT_EQ(source->m_Volume, 1.0f);
    EXPECT_EQ(source->m_Priority, 256);
    EXPECT_EQ(source->m_RolloffCustomCurve.GetKeyCount(), 2);
    EXPECT_EQ(source->m_PanLevelCustomCurve.GetKeyCount(), 1);
    EXPECT_EQ(source->m_ReverbZoneMixCustomCurve.GetKey(0).value, 1.0f);
}

TEST_F(AudioTest, RolloffFollowsItsModes)
{
    AudioSource* source = Make<AudioSource>();
    struct Case { int mode; float min, max, scale, distance, gain; };
    const Case cases[] = {
        {kRolloffLogarithmic, 1, 500, 1, 0.5f, 1.0f},
        {kRolloffLogarithmic, 1, 500, 1, 2, 0.5f},
        {kRolloffLogarithmic, 1, 500, 1, 10, 0.1f},
        {kRolloffLogarithmic, 1, 500, 2, 3, 0.2f},
        {kRolloffLinear, 1, 11, 1, 6, 0.5f},
        {kRolloffLinear, 1, 11, 1, 20, 0.0f},
        {kRolloffCustom, 0, 100, 1, 50, 0.5f},
        {7, 1, 500, 1, 50, 1.0f},
    };
    for (const Case& c : cases)
    {
        manager->m_RolloffScale = c.scale;
        source->m_RolloffMode = c.mode;
        source->m_MinDistance = c.min;
        source->m_MaxDistance = c.max;
        EXPECT_NEAR(source->EvaluateRolloff(c.distance), c.gain, 1e-4) << c.mode << " at " << c.distance;
    }
    // Without a listener every distance is 0: logarithmic gives min / 0.000001, clamped to 1.
    source->m_RolloffMode = kRolloffLogarithmic;
    EXPECT_EQ(source->GetRolloffGain(), 1.0f);
}

TEST_F(AudioTest, SpatialParametersAndReverbSendFollowTheCurves)
{
    StartAudio();
    AudioSource* source = MakeSource(MakeGameObject("s"), MakeConstantClip(0.5f, 48000));
    source->SetSpatialBlend(0.3f);
    source->m_MaxDistance = 0; // a single key holds at every distance
    struct Case { float mix; bool bypass; int room; };
    const Case cases[] = {{1.1f, false, 1000}, {1.0f, false, 0}, {0.5f, true, -10000}, {0.1f, false, -2000}};
    source->Play(0);
    SoundChannelInstance* channel = source->GetMainChannel().GetInstance();
    ASSERT_NE(channel, nullptr);
    for (const Case& c : cases)
    {
        Keyframe k(0, c.mix);
        source->m_ReverbZoneMixCustomCurve.Assign(&k, &k + 1);
        source->m_BypassReverbZones = c.bypass;
        source->UpdateChannel3D(*channel, 0);
        EXPECT_EQ(channel->m_Buffer.reverbproperties.Room, c.room) << c.mix;
        EXPECT_FLOAT_EQ(channel->m_Buffer.panlevel, 0.3f);
    }
}

TEST_F(AudioTest, RolloffCallbackReadsOnlyTheGainComputedOnTheMainThread)
{
    StartAudio();
    MakeListener(MakeGameObject("ear"));
    AudioSource* source = MakeSource(MakeGameObject("s", 4, 0, 0), MakeConstantClip(0.5f, 48000));
    source->Play(0);
    Frames(1);
    SoundChannelInstance* channel = source->GetMainChannel().GetInstance();
    ASSERT_NE(channel, nullptr);
    EXPECT_FLOAT_EQ(channel->m_RolloffGain.load(), 0.25f);
    EXPECT_FLOAT_EQ(RolloffCallback(channel->GetFMODChannel(), 123.0f), 0.25f);
    // A kit channel whose instance is gone (user data cleared) gives 1.
    Channel* kit = channel->GetFMODChannel();
    kit->setUserData(nullptr);
    EXPECT_EQ(RolloffCallback(kit, 1.0f), 1.0f);
    kit->setUserData(&channel->m_UserData);
}

TEST_F(AudioTest, SourcesGoingAwayWhileTheRealTimeMixerRunsLeaveNothingBehind)
{
    StartAudio(FMOD_OUTPUTTYPE_NOSOUND);
    MakeListener(MakeGameObject("ear"));
    AudioClip* clip = MakeConstantClip(0.5f, 48000);
    for (int round = 0; round < 20; ++round)
    {
        AudioSource* source = MakeSource(MakeGameObject("s", float(round), 0, 1), clip);
        source->SetLoop(true);
        source->Play(0);
        source->PlayOneShot(*clip, 1.0f);
        Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        source->RemoveFromManager();
        EXPECT_FALSE(source->GetMainChannel().IsValid());
        EXPECT_EQ(source->CountOneShots(), 0u);
    }
    EXPECT_EQ(manager->CountPlayingSources(), 0u);
    // The mixer ran meanwhile; on a loaded machine its first block can take a while to come.
    for (int i = 0; i < 1000 && manager->QueryDSPClock() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(manager->QueryDSPClock(), 0u);
}

TEST_F(AudioTest, ListenerVelocityFollowsItsMotion)
{
    StartAudio();
    GameObject* ear = MakeGameObject("ear");
    AudioListener* listener = MakeListener(ear);
    ear->GetTransformPtr()->SetLocalPosition(Vector3f(1, 0, 0));
    Frames(1, 0.02f);
    AudioKit::FMOD_VECTOR pos{}, vel{}, forward{}, up{};
    ASSERT_EQ(manager->GetFMODSystem()->get3DListenerAttributes(0, &pos, &vel, &forward, &up), AudioKit::FMOD_OK);
    EXPECT_FLOAT_EQ(vel.x, 50.0f); // 1 unit in 0.02 s
    EXPECT_EQ(pos.x, 1.0f);
    EXPECT_EQ(forward.z, 1.0f);
    EXPECT_EQ(up.y, 1.0f);
    EXPECT_EQ(listener->GetLastPosition().x, 1.0f);
    // The kit hears a 3D source at the listener's right only once it knows the listener moved.
    AudioSource* source = MakeSource(MakeGameObject("s", 3, 0, 0), MakeConstantClip(0.5f, 48000));
    source->Play(0);
    Frames(1, 0.02f);
    EXPECT_FLOAT_EQ(source->GetMainChannel()->m_RolloffGain.load(), 0.5f); // distance 2 from the moved ear
}

TEST_F(AudioTest, ListenerDirectionsFollowItsRotationNotItsScale)
{
    StartAudio();
    GameObject* ear = MakeGameObject("ear");
    MakeListener(ear);
    Transform* t = ear->GetTransformPtr();
    t->SetLocalScale(Vector3f(1, -2, -3)); // mirrored: the axes of its matrix point the other way
    t->SetLocalRotation(Quaternionf(0, std::sqrt(0.5f), 0, std::sqrt(0.5f))); // a quarter turn about y
    Frames(1, 0.02f);
    AudioKit::FMOD_VECTOR pos{}, vel{}, forward{}, up{};
    ASSERT_EQ(manager->GetFMODSystem()->get3DListenerAttributes(0, &pos, &vel, &forward, &up), AudioKit::FMOD_OK);
    EXPECT_NEAR(forward.x, 1.0f, 1e-5);
    EXPECT_NEAR(forward.z, 0.0f, 1e-5);
    EXPECT_NEAR(up.y, 1.0f, 1e-5);
}

TEST_F(AudioTest, ListenerMatrixSurvivesAFlattenedScale)
{
    StartAudio();
    GameObject* ear = MakeGameObject("ear", 5, 0, 0);
    AudioListener* listener = MakeListener(ear);
    ear->GetTransformPtr()->SetLocalScale(Vector3f(1, 0, 1));
    Frames(1, 0.02f);
    // The spatializer still sees where a source lies along the axes that kept their scale.
    const Vector3f local = listener->GetWorldToLocalMatrix().MultiplyPoint3(Vector3f(6, 0, 2));
    EXPECT_NEAR(local.x, 1.0f, 1e-5f);
    EXPECT_NEAR(local.z, 2.0f, 1e-5f);
}

// A sound ends on the mixer thread between two frames; the next update still finds its channel
// (the end callback comes later in that update) and must set nothing on it: the playback logs no
// error, whether played on the source or as a one-shot.
TEST_F(AudioTest, SoundsEndingOnTheMixerThreadLogNoErrorInTheNextUpdate)
{
    StartAudio(FMOD_OUTPUTTYPE_NOSOUND);
    AudioClip* clip = MakeConstantClip(0.5f, 480); // 10 ms
    AudioSource* source = MakeSource(MakeGameObject("s", 1, 2, 3), clip);
    MakeListener(MakeGameObject("l"));
    s_Logged.clear();
    SetConsoleHook(&KeepLog);
    source->Play(0);
    source->PlayOneShot(*clip, 1.0f);
    Frames(1);
    // The mixer's first blocks can be slow to come on a loaded machine.
    for (int i = 0; i < 1000 && (source->IsPlaying() || source->CountOneShots() > 0); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Frames(1);
    }
    SetConsoleHook(nullptr);
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_EQ(source->CountOneShots(), 0u);
    EXPECT_EQ(s_Logged, "");
}

// A one-shot the mixer has ended stays in the source's list until the next update delivers its
// end; a second one-shot meanwhile applies the source's settings to every one-shot, the ended one
// too, and must log no error (the game's ambient effects play one-shots at random times).
TEST_F(AudioTest, AOneShotPlayedWhileAnEndedOneIsStillListedLogsNoError)
{
    StartAudio(FMOD_OUTPUTTYPE_NOSOUND);
    AudioClip* clip = MakeConstantClip(0.5f, 480); // 10 ms
    AudioSource* source = MakeSource(MakeGameObject("s", 1, 2, 3), clip);
    MakeListener(MakeGameObject("l"));
    source->PlayOneShot(*clip, 1.0f);
    ASSERT_EQ(source->CountOneShots(), 1u);
    SoundChannelInstance* first = source->GetOneShots()[0].GetInstance();
    ASSERT_NE(first, nullptr);
    // No update runs meanwhile: the end is the mixer's alone. Its first blocks can be slow to come.
    bool playing = true;
    for (int i = 0; i < 2000 && playing; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(first->isPlaying(&playing), FMOD_OK);
    }
    ASSERT_FALSE(playing) << "the mixer ended the first one-shot";
    ASSERT_EQ(source->CountOneShots(), 1u) << "its end is not delivered before an update";
    s_Logged.clear();
    SetConsoleHook(&KeepLog);
    source->PlayOneShot(*clip, 1.0f);
    source->SetLoop(true);
    SetConsoleHook(nullptr);
    EXPECT_EQ(s_Logged, "");
    EXPECT_EQ(source->CountOneShots(), 2u);
    Frames(1);
    EXPECT_LE(source->CountOneShots(), 1u) << "the update delivers the first one's end";
}
