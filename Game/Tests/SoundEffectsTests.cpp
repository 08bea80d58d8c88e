// The game's audio component over engine-made audio sources on a running (silent) audio manager:
// effects by id with the table's volumes, the player's volume percentages, the playlist's order,
// ambient loops and their volume tables, pausing, slow motion, and the message bus's requests.
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Components/CameraController.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/UI/Popups/SettingsControls.h"
#include "Managed/ZavelEngine.UI/Graphics/RawImage.h"
#include "Game/World/DispatchStand.h"
#include "Game/World/WorldComponents.h"
#include "Game/World/WorldDirector.h"
#include "Game/Tests/GameTestSupport.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/AudioKit/AudioKit.h"
#include "Platform/AudioKit/SoundBank.h"
#include "Platform/Vantix/VantixException.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/mixer/AudioMixer.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Game;
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace
{
// Before any test of the binary, so the registry the first fixture builds knows audio classes
// whichever test comes first.
struct AudioClasses : ::testing::Environment
{
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        // The registrations are queued here, ahead of the first fixture, because a registry built
        // without them would not know the audio sources and clips that the tests create.
        QueueAudioClassRegistrations();
    }
};
// The variable exists for its initialiser, which runs before main. GoogleTest takes ownership of
// the environment, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const s_AudioClasses = ::testing::AddGlobalTestEnvironment(new AudioClasses);

// Puts a SoundEffects component with three sources on one object, over an audio manager without a
// device. The tests call the component or broadcast on m_Bus and then read volume, mute, clip and
// one-shots from the native sources. Start is not called by SetUp, so a test can first replace the
// clips or the playlist.
class SoundEffectsTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        // Clips are read from files, so a file system must exist. One left by an earlier test is
        // used again.
        if (GetFileSystem() == nullptr)
            CreateFileSystem();
        // A silent manager that renders one block per update: sources really play.
        m_Audio = static_cast<AudioManager*>(MakeObject(AudioManager::kClassID));
        // At 48000 samples a second a block of 1024 is about 21 ms of sound.
        m_Audio->m_SampleRate = 48000;
        m_Audio->m_DSPBufferSize = 1024;
        GetManagerRegistry().Set(kAudioManagerSlot, m_Audio);
        // Chosen before the manager is activated, so that no real device is opened. TearDown sets
        // the automatic choice again, as the default outlives the test.
        AudioKit::SetDefaultOutput(AudioKit::FMOD_OUTPUTTYPE_NOSOUND_NRT, nullptr);
        m_Audio->PostLoadActivate(0);

        Ref<MasterDataManager> manager =
            Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
        m_Settings = Vantix::New<AudioSettings>();
        // The dictionary must exist before the first AddEffect, which writes straight into it.
        m_Settings->effects = Vantix::New<Vantix::Dictionary<Vantix::StringRef, Ref<SoundEffectEntry>>>();
        AddEffect("tap", "tapClip", 0.4f);
        AddEffect(SoundEffects::kSlowMotionEffectId, "whoosh", 1.0f);
        // An entry whose clip is in neither clip array, for the case where the id is known but
        // there is nothing to play.
        AddEffect("lost", "noSuchClip", 1.0f);
        m_Settings->ambientTableA = Vantix::New<Vantix::Dictionary<Vantix::StringRef, float>>();
        m_Settings->ambientTableB = Vantix::New<Vantix::Dictionary<Vantix::StringRef, float>>();
        // The master data refers to this same object, so whatever a test later changes through
        // m_Settings is what the component reads.
        manager->GetData()->audioSettings = m_Settings.Get();
        m_Bus = Singleton<MessageBus>::Create();

        Zavel::GameObject* go = MakeGameObject("audio");
        m_Object = Wrapper<ZE::GameObject>(go);
        m_EffectSource = MakeSource(go);
        m_MusicSource = MakeSource(go);
        m_AmbientSource = MakeSource(go);
        // Two distinct groups, so that a test can tell by instance ID which of them a source is
        // routed to.
        m_Normal = static_cast<::AudioMixerGroup*>(MakeObject(::AudioMixerGroup::kClassID));
        m_Slow = static_cast<::AudioMixerGroup*>(MakeObject(::AudioMixerGroup::kClassID));
        m_Sound = Add<SoundEffects>(go);
        m_Sound->effectSource = Wrapper<ZE::AudioSource>(m_EffectSource);
        m_Sound->musicSource = Wrapper<ZE::AudioSource>(m_MusicSource);
        m_Sound->ambientSource = Wrapper<ZE::AudioSource>(m_AmbientSource);
        m_Sound->normalGroup = Wrapper<ZE::Audio::AudioMixerGroup>(m_Normal);
        m_Sound->slowMotionGroup = Wrapper<ZE::Audio::AudioMixerGroup>(m_Slow);
        m_Sound->effectClips = Clips({"tapClip", "whoosh"});
        m_Sound->ambientClips = Clips({"street"});
    }
    void TearDown() override
    {
        // The lazily found instance would otherwise outlive its component and be seen by the next
        // test.
        LazyComponentSingleton<SoundEffects>::ClearInstance();
        ResetAllSingletons();
        // Sources look at their neighbours while they go: the engine takes the object apart.
        ZE::Object::DestroyImmediate(m_Object.Get());
        // Stopped after the sources are gone and before the clip files are deleted, since the
        // clips are read from them.
        m_Audio->StopSoundSystem();
        CoreApiFixture::TearDown();
        AudioKit::SetDefaultOutput(AudioKit::FMOD_OUTPUTTYPE_AUTODETECT, nullptr);
        for (const std::string& f : m_Files)
            std::remove(f.c_str());
    }

    // Takes the effect's id and its clip's name separately: "tap" plays "tapClip". An id that is
    // already there is replaced.
    void AddEffect(const char* id, const char* clip, float volume)
    {
        Ref<SoundEffectEntry> e = Vantix::New<SoundEffectEntry>();
        e->clip = Vantix::Str(clip);
        e->volume = volume;
        m_Settings->effects->Set(Vantix::Str(id), e);
    }
    ::AudioSource* MakeSource(Zavel::GameObject* go)
    {
        auto* s = static_cast<::AudioSource*>(MakeObject(::AudioSource::kClassID));
        // Off, so that a source stays silent until the component under test starts it.
        s->m_PlayOnAwake = false;
        go->AttachComponent(*s);
        return s;
    }
    // A clip of one second of quiet PCM, named.
    ::AudioClip* MakeClip(const char* name)
    {
        // 48000 samples at 48000 a second make exactly one second, the length that GetClipLength
        // is compared with.
        std::vector<float> samples(48000, 0.25f);
        AudioKit::SoundBankEntry e;
        e.frequency = 48000;
        e.lengthFrames = uint32_t(samples.size());
        const std::vector<uint8_t> bank = AudioKit::WriteSoundBank({e}, {AudioKit::EncodePCM16(samples.data(), samples.size())});
        // The process ID separates test runs going on at the same time, and the number of files so
        // far separates the clips of one test.
        const std::string path = std::string(::testing::TempDir()) + "sound_" + std::to_string(getpid()) + "_" + std::to_string(m_Files.size()) + ".zsb";
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bank.data(), 1, bank.size(), f);
        std::fclose(f);
        m_Files.push_back(path);
        auto* clip = static_cast<::AudioClip*>(MakeObject(::AudioClip::kClassID));
        clip->SetName(name);
        // The bank is the whole file, so its data starts at 0 and is as long as the file.
        // Frequency, channels and length are filled in by hand and have to agree with the samples
        // written above.
        clip->m_Resource.m_Source = path;
        clip->m_Resource.m_Offset = 0;
        clip->m_Resource.m_Size = bank.size();
        clip->m_Frequency = 48000;
        clip->m_Channels = 1;
        clip->m_Length = 1.0f;
        return clip;
    }
    // Each call makes new clip objects and files, even for a name used before. Equal names
    // therefore do not mean equal clips.
    Vantix::ArrayRef<Ref<ZE::AudioClip>> Clips(std::initializer_list<const char*> names)
    {
        auto clips = System::Array<Ref<ZE::AudioClip>>::New(static_cast<int32_t>(names.size()));
        int32_t i = 0;
        for (const char* n : names)
            (*clips)[i++] = Wrapper<ZE::AudioClip>(MakeClip(n));
        return clips;
    }
    // Gives "-" for a source without a clip, so a failed comparison prints something readable.
    static std::string ClipName(::AudioSource* s) { return s->GetAudioClip() != nullptr ? s->GetAudioClip()->GetName() : "-"; }

    AudioManager* m_Audio = nullptr;
    Vantix::Root<ZE::GameObject> m_Object;
    Vantix::Root<AudioSettings> m_Settings;
    Vantix::Root<MessageBus> m_Bus;
    ::AudioSource* m_EffectSource = nullptr;
    ::AudioSource* m_MusicSource = nullptr;
    ::AudioSource* m_AmbientSource = nullptr;
    ::AudioMixerGroup* m_Normal = nullptr;
    ::AudioMixerGroup* m_Slow = nullptr;
    Vantix::Root<SoundEffects> m_Sound;
    // Its size goes into the next file's name, so entries must stay until TearDown has deleted the
    // files.
    std::vector<std::string> m_Files;
};

TEST_F(SoundEffectsTest, StartMutesEverythingListensAndCachesTheFirstClipOfEachName)
{
    // The third clip shares its name with the first but is another object, so comparing references
    // below shows which of them the cache kept.
    m_Sound->effectClips = Clips({"tapClip", "whoosh", "tapClip"});
    Ref<ZE::AudioClip> first = (*m_Sound->effectClips)[0];
    m_Sound->Start();
    for (::AudioSource* s : {m_EffectSource, m_MusicSource, m_AmbientSource})
    {
        // The sources stay silent after Start until a volume is set, either directly or from the
        // saved settings.
        EXPECT_EQ(s->GetVolume(), 0.0f);
        EXPECT_TRUE(s->m_Mute);
    }
    EXPECT_EQ(m_Bus->GetReceiverCount(), 1);
    EXPECT_EQ(m_Sound->GetClip(Vantix::Str("tapClip")).Get(), first.Get());
    EXPECT_EQ(m_Sound->GetClip(Vantix::Str("none")).Get(), nullptr);
    EXPECT_EQ(m_Sound->GetClip(nullptr).Get(), nullptr);
    // Goes from the effect's id to its entry, from there to the clip's name and then to the cached
    // clip of one second.
    EXPECT_FLOAT_EQ(m_Sound->GetClipLength(Vantix::Str("tap")), 1.0f);
    EXPECT_EQ(m_Sound->GetClipLength(Vantix::Str("lost")), 0.0f) << "its clip is not cached";
    EXPECT_EQ(m_Sound->GetClipLength(Vantix::Str("")), 0.0f);
}

TEST_F(SoundEffectsTest, EffectsPlayOnceOnTheEffectSourceAndUnknownOnesPlayNothing)
{
    m_Sound->Start();
    EXPECT_FLOAT_EQ(m_Sound->GetEffectVolume(Vantix::Str("tap")), 0.4f);
    EXPECT_EQ(m_Sound->GetEffectVolume(Vantix::Str("none")), 0.0f);
    EXPECT_EQ(m_Sound->GetEffectVolume(nullptr), 0.0f);
    m_Log.messages.clear();
    // Three ways to play nothing: an id without an entry, an entry without a cached clip, and an
    // empty id. The -1 asks for the table's volume.
    for (const char* id : {"none", "lost", ""})
        m_Sound->Play(Vantix::Str(id), -1);
    EXPECT_EQ(m_EffectSource->CountOneShots(), 0u);
    // The table's volume, a loud one clamped, a silent one: each a one-shot that overlaps.
    for (float volume : {-1.0f, 1.5f, 0.0f})
        m_Sound->Play(Vantix::Str("tap"), volume);
    SoundEffectPlayer::Play(Vantix::Str("tap")); // found by type in the scene
    // Three plays from the loop and one through SoundEffectPlayer. The play at volume 0 counts
    // too: it is started silently, not skipped.
    EXPECT_EQ(m_EffectSource->CountOneShots(), 4u);
    EXPECT_EQ(m_MusicSource->CountOneShots() + m_AmbientSource->CountOneShots(), 0u);
    EXPECT_EQ(LazyComponentSingleton<SoundEffects>::GetInstance().Get(), m_Sound.Get().Get());
    // The log was emptied before the unknown ids were tried, so this also shows that they are
    // ignored without a message.
    EXPECT_TRUE(m_Log.messages.empty());
}

TEST_F(SoundEffectsTest, VolumePercentagesSetAndMuteEachSource)
{
    struct Case
    {
        // A pointer to the setter lets the same three levels run against each setter and the
        // source it belongs to.
        void (SoundEffects::*set)(int32_t);
        ::AudioSource* source;
    };
    for (Case c : {Case{&SoundEffects::SetEffectsVolume, m_EffectSource}, Case{&SoundEffects::SetMusicVolume, m_MusicSource},
                   Case{&SoundEffects::SetAmbientVolume, m_AmbientSource}})
        for (auto [percent, volume, muted] : {std::tuple{0, 0.0f, true}, std::tuple{40, 0.4f, false}, std::tuple{100, 1.0f, false}})
        {
            ((*m_Sound.Get()).*c.set)(percent);
            // The percentage is divided by 100, so 40 gives 0.4. Mute goes on at 0 and must come
            // off again at 40.
            EXPECT_FLOAT_EQ(c.source->GetVolume(), volume) << percent;
            EXPECT_EQ(c.source->m_Mute, muted) << percent;
        }
    // The last level set was 100, hence 1. The ambient table factors are later applied to this
    // base and not to the source's current volume.
    EXPECT_FLOAT_EQ(m_Sound->ambientBaseVolume, 1.0f) << "read back from the ambient source";

    // A missing source is an error that reaches the caller, both when setting a volume and when
    // pausing.
    m_Sound->effectSource = nullptr;
    EXPECT_THROW(m_Sound->SetEffectsVolume(50), Vantix::ManagedException);
    EXPECT_THROW(m_Sound->PauseAll(), Vantix::ManagedException);
}

TEST_F(SoundEffectsTest, SettingsMessagesReachTheVolumesThroughTheBus)
{
    Ref<GameServices> services = Singleton<GameServices>::Create(Vantix::New<PlayerState>(), false);
    // Start has to come before the settings change, as it is what registers the component on the
    // bus.
    m_Sound->Start();
    m_Settings->ambientTableB->Set(Vantix::Str("street"), 0.5f);
    services->GetSettings()->SetVolume2(60); // sound
    services->GetSettings()->SetVolume1(30); // music
    EXPECT_FLOAT_EQ(m_EffectSource->GetVolume(), 0.6f);
    // The sound level drives the effects and the ambient source alike. Table B already holds 0.5
    // for the street, but the level lands unscaled here; the factor shows after the game start
    // below.
    EXPECT_FLOAT_EQ(m_AmbientSource->GetVolume(), 0.6f);
    EXPECT_FLOAT_EQ(m_MusicSource->GetVolume(), 0.3f);
    EXPECT_EQ(services->GetSettings()->GetSoundVolume(), 60);
    EXPECT_EQ(services->GetSettings()->GetMusicVolume(), 30);

    // Everything from the saved values at once, the ambient loop scaled by table B.
    m_Sound->SetEffectsVolume(0);
    // Both levels are moved away from the saved values first, so the checks after the broadcast
    // can pass only if it restores them.
    m_Sound->SetMusicVolume(0);
    m_Sound->PlayAmbient();
    m_Bus->Broadcast(Vantix::Str("OnGameStarted"));
    EXPECT_FLOAT_EQ(m_EffectSource->GetVolume(), 0.6f);
    EXPECT_FLOAT_EQ(m_MusicSource->GetVolume(), 0.3f);
    // The saved 60 % times table B's 0.5.
    EXPECT_FLOAT_EQ(m_AmbientSource->GetVolume(), 0.3f);
}

// The settings screen's sliders save a level and the sources follow it at once; a level of 0 is
// the sound switched off.
TEST_F(SoundEffectsTest, TheSettingsScreensSlidersReachTheSources)
{
    Ref<GameServices> services = Singleton<GameServices>::Create(Vantix::New<PlayerState>(), false);
    m_Sound->Start();
    Zavel::GameObject* screen = MakeGameObject("settings");
    Ref<VolumeSlider1> musicSlider = Add<VolumeSlider1>(screen);
    Ref<VolumeSlider2> soundSlider = Add<VolumeSlider2>(screen);
    // The fraction is cut off, not rounded: 65.7 is saved as 65 and reaches the sources as 0.65.
    soundSlider->OnValueChanged(65.7f);
    musicSlider->OnValueChanged(40.0f);
    EXPECT_EQ(services->GetSettings()->GetSoundVolume(), 65);
    EXPECT_FLOAT_EQ(m_EffectSource->GetVolume(), 0.65f);
    EXPECT_FLOAT_EQ(m_AmbientSource->GetVolume(), 0.65f);
    EXPECT_FLOAT_EQ(m_MusicSource->GetVolume(), 0.4f);
    for (::AudioSource* s : {m_EffectSource, m_AmbientSource, m_MusicSource})
        EXPECT_FALSE(s->m_Mute);
    soundSlider->OnValueChanged(0.0f);
    EXPECT_TRUE(m_EffectSource->m_Mute);
    // The ambient source has no slider of its own here: it follows the sound slider to 0 and is
    // muted with the effects.
    EXPECT_TRUE(m_AmbientSource->m_Mute);
    EXPECT_FALSE(m_MusicSource->m_Mute) << "the music has its own level";
    musicSlider->OnValueChanged(0.0f);
    EXPECT_TRUE(m_MusicSource->m_Mute);
}

TEST_F(SoundEffectsTest, ThePlaylistNeverRepeatsATrackWhileItHasAnother)
{
    struct Case
    {
        int32_t tracks;
        // The index the playlist begins with, or -1 for a random one.
        int32_t firstIndex;
    };
    for (Case c : {Case{1, 0}, Case{2, 1}, Case{3, 0}, Case{4, -1}})
    {
        std::vector<const char*> names = {"t0", "t1", "t2", "t3"};
        names.resize(size_t(c.tracks));
        auto list = System::Array<Ref<ZE::AudioClip>>::New(c.tracks);
        for (int32_t i = 0; i < c.tracks; ++i)
            (*list)[i] = Wrapper<ZE::AudioClip>(MakeClip(names[size_t(i)]));
        m_Sound->playlist = list;
        m_Sound->firstTrackIndex = c.firstIndex;
        // Makes the next PlayNextTrack count as the first, so it follows firstTrackIndex instead
        // of avoiding the last track.
        m_Sound->hasPlayed = false;
        m_Sound->lastTrackIndex = 0;
        std::vector<int32_t> order;
        // Forty steps, so that a repeat caused by an unlucky random pick would very probably show.
        for (int32_t n = 0; n < 40; ++n)
        {
            m_Sound->PlayNextTrack();
            order.push_back(m_Sound->lastTrackIndex);
            EXPECT_EQ(ClipName(m_MusicSource), names[size_t(m_Sound->lastTrackIndex)]);
        }
        if (c.firstIndex != -1)
        {
            EXPECT_EQ(order[0], c.firstIndex) << c.tracks;
        }
        // Compares neighbours only: a track may come back after another. With two tracks this
        // means strict alternation, and a single track has to repeat.
        for (size_t n = 1; n < order.size(); ++n)
        {
            if (c.tracks == 1)
                EXPECT_EQ(order[n], 0);
            else
                EXPECT_NE(order[n], order[n - 1]) << c.tracks << " tracks, step " << n;
        }
        EXPECT_TRUE(m_MusicSource->IsPlaying());
        // Looping stays off, so a track comes to its end and the next one can be chosen.
        EXPECT_FALSE(m_MusicSource->m_Loop);
        EXPECT_TRUE(m_Sound->hasPlayed);
    }
    // A random first track (the last case's -1): fresh starts do not all begin alike.
    std::set<int32_t> firsts;
    // Runs on the list of four with the random start left over from the last case. Only more than
    // one distinct first track is required, as the exact picks cannot be known.
    for (int32_t n = 0; n < 40; ++n)
    {
        m_Sound->hasPlayed = false;
        m_Sound->lastTrackIndex = -1;
        m_Sound->PlayNextTrack();
        firsts.insert(m_Sound->lastTrackIndex);
    }
    EXPECT_GT(firsts.size(), 1u);
}

TEST_F(SoundEffectsTest, MusicStartsOnlyWhenEnabledIdleAndNotPaused)
{
    m_Sound->playlist = Clips({"t0", "t1"});
    m_Sound->Start();
    // First the switch alone is off, then the pause alone blocks, and last neither does. Each
    // condition is seen to stop the music by itself.
    m_Sound->musicEnabled = false;
    m_Sound->EnsureMusic();
    EXPECT_FALSE(m_MusicSource->IsPlaying());
    m_Sound->musicEnabled = true;
    m_Sound->PauseAll();
    m_Sound->EnsureMusic();
    EXPECT_FALSE(m_MusicSource->IsPlaying()) << "paused: nothing starts";
    m_Sound->ResumeAll();
    m_Sound->EnsureMusic();
    EXPECT_TRUE(m_MusicSource->IsPlaying());
    EXPECT_EQ(ClipName(m_MusicSource), "t0");
    m_Sound->EnsureMusic();
    // The playlist has two tracks and never repeats one, so a second start would have switched to
    // "t1".
    EXPECT_EQ(ClipName(m_MusicSource), "t0") << "a playing track is left alone";

    m_Sound->playlist = System::Array<Ref<ZE::AudioClip>>::New(0);
    // With hasPlayed cleared the first index is used, and an empty playlist has no element for it.
    m_Sound->hasPlayed = false;
    EXPECT_THROW(m_Sound->PlayNextTrack(), Vantix::ManagedException) << "a first index outside the playlist";
}

// A tap on the dispatch stand starts the music as a passenger pin's does.
TEST_F(SoundEffectsTest, TheDispatchStandsTapStartsTheMusic)
{
    Singleton<GameServices>::Create(Vantix::New<PlayerState>(), false);
    m_Sound->playlist = Clips({"t0"});
    m_Sound->Start();
    Ref<DispatchStand> stand = Add<DispatchStand>(MakeGameObject("stand"));
    // Start alone leaves the music off, so the check after the tap shows the tap's own effect.
    EXPECT_FALSE(m_MusicSource->IsPlaying());
    stand->OnTapped();
    EXPECT_TRUE(m_MusicSource->IsPlaying());
    EXPECT_EQ(ClipName(m_MusicSource), "t0");
}

TEST_F(SoundEffectsTest, AmbientLoopsTakeTheirTableFactor)
{
    m_Sound->SetAmbientVolume(80);
    // A factor above 1, so that the clamping shows. The factor itself is limited: 0.8 times 1
    // stays 0.8, whereas limiting the product of 1.2 would give 1.
    m_Settings->ambientTableA->Set(Vantix::Str("street"), 1.5f);
    m_Sound->PlayAmbient();
    EXPECT_EQ(m_Sound->currentAmbientIndex, 0);
    EXPECT_EQ(m_Sound->currentAmbientClipName->ToUTF8(), "street");
    EXPECT_EQ(ClipName(m_AmbientSource), "street");
    EXPECT_TRUE(m_AmbientSource->m_Loop);
    EXPECT_TRUE(m_AmbientSource->IsPlaying());
    EXPECT_FLOAT_EQ(m_AmbientSource->GetVolume(), 0.8f) << "factors clamp to 1";
    m_Settings->ambientTableA->Set(Vantix::Str("street"), 0.25f);
    m_Sound->ApplyAmbientTableA();
    // The base of 0.8 times 0.25. Table A is looked up again on each call, so the changed entry
    // counts at once.
    EXPECT_FLOAT_EQ(m_AmbientSource->GetVolume(), 0.2f);
    m_Sound->ApplyAmbientTableB();
    // Back at 0.8 from 0.2: the volume is worked out from the base, so factors applied one after
    // the other do not pile up.
    EXPECT_FLOAT_EQ(m_AmbientSource->GetVolume(), 0.8f) << "a clip table B lacks plays at the base volume";

    m_Sound->ambientClips = System::Array<Ref<ZE::AudioClip>>::New(0);
    m_Sound->PlayAmbient();
    EXPECT_EQ(m_Sound->currentAmbientIndex, 0) << "no loops: nothing changes";
    m_Settings->ambientTableA = nullptr;
    // A missing table is an error, unlike a table that merely lacks the clip.
    EXPECT_THROW(m_Sound->ApplyAmbientTableA(), Vantix::ManagedException);
}

TEST_F(SoundEffectsTest, SlowMotionRoutesOnlyWhileMusicPlays)
{
    m_Sound->playlist = Clips({"t0"});
    m_Sound->Start();
    m_Sound->EnterSlowMotion();
    // Instance ID 0 means that no mixer group is set.
    EXPECT_EQ(m_MusicSource->m_OutputAudioMixerGroup.GetInstanceID(), 0);
    EXPECT_EQ(m_EffectSource->CountOneShots(), 0u) << "no music: nothing changes and nothing plays";

    // The city camera's slow motion switches the groups as its time scale drops and returns; the
    // engine's time keeps the scale it is given.
    m_Sound->EnsureMusic();
    // Each class is queued only if the registry lacks it, as an earlier test may have registered
    // it already. The base managers come first, then the time manager.
    if (ClassRegistry::FindClass(TimeManager::kClassID) == nullptr)
    {
        if (ClassRegistry::FindClass(GameManager::kClassID) == nullptr)
            ClassRegistry::QueueRegistration(GameManager::kClassID, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        if (ClassRegistry::FindClass(GlobalGameManager::kClassID) == nullptr)
            ClassRegistry::QueueRegistration(GlobalGameManager::kClassID, &GlobalGameManager::RegisterClass, nullptr, nullptr, nullptr);
        ClassRegistry::QueueRegistration(TimeManager::kClassID, &TimeManager::RegisterClass, nullptr, nullptr, nullptr);
        ClassRegistry::RegisterAllQueued();
    }
    auto* time = static_cast<TimeManager*>(MakeObject(TimeManager::kClassID));
    // The time scale and the fixed step are kept by the manager in this slot. The test empties the
    // slot again at its end.
    GetManagerRegistry().Set(kTimeManagerSlot, time);
    time->ResetTime(true);
    WorldCameraSettings::Reset();
    // Read before slow motion begins, as both later checks of the physics step are measured
    // against it.
    const float baseStep = ZE::Time::get_fixedDeltaTime();
    Ref<CameraController> camera = ZE::GameObject::Create(Vantix::Str("main camera"))->AddComponent<CameraController>();
    camera->Start();
    camera->selectModes = true;
    camera->topDownTimeScale = 0.25f;
    camera->OnTopDownRequested(ZE::GameObject::Create(Vantix::Str("target")));
    // The request only asks for the mode; it is the update that changes the time scale and
    // switches the groups.
    camera->Update();
    EXPECT_FLOAT_EQ(ZE::Time::get_timeScale(), 0.25f);
    EXPECT_FLOAT_EQ(ZE::Time::get_fixedDeltaTime(), baseStep * camera->slowMotionStepMultiplier);
    for (::AudioSource* s : {m_EffectSource, m_MusicSource})
        EXPECT_EQ(s->m_OutputAudioMixerGroup.GetInstanceID(), m_Slow->GetInstanceID());
    // The ambient loop is left out of the routing, so the street keeps its normal sound.
    EXPECT_EQ(m_AmbientSource->m_OutputAudioMixerGroup.GetInstanceID(), 0);
    // The one-shot is the slow-motion effect itself, played on entering.
    EXPECT_EQ(m_EffectSource->CountOneShots(), 1u);
    camera->Update();
    EXPECT_EQ(m_EffectSource->CountOneShots(), 1u) << "entered once, not every frame";
    camera->OnCancelRequest();
    camera->Update();
    EXPECT_FLOAT_EQ(ZE::Time::get_timeScale(), 1.0f);
    // Leaving puts the sources into the normal group; they do not return to having no group, as
    // they had before.
    for (::AudioSource* s : {m_EffectSource, m_MusicSource})
        EXPECT_EQ(s->m_OutputAudioMixerGroup.GetInstanceID(), m_Normal->GetInstanceID());
    EXPECT_FLOAT_EQ(ZE::Time::get_fixedDeltaTime(), baseStep) << "the physics step is back too";
    GetManagerRegistry().Set(kTimeManagerSlot, nullptr);
    WorldCameraSettings::Reset();
}

TEST_F(SoundEffectsTest, TheGameStartingStartsTheStreetLoopOnceAtTheSavedVolume)
{
    Ref<GameServices> services = Singleton<GameServices>::Create(Vantix::New<PlayerState>(), false);
    // Saved before Start, when the component does not listen yet. The level can therefore reach
    // the sources only by being read back when the game starts.
    services->GetSettings()->SetVolume2(50);
    m_Settings->ambientTableB->Set(Vantix::Str("street"), 0.5f);
    m_Sound->Start();
    EXPECT_FALSE(m_AmbientSource->IsPlaying());
    m_Bus->Broadcast(Vantix::Str(GameRoot::kGameStartedMessage));
    EXPECT_TRUE(m_AmbientSource->IsPlaying());
    EXPECT_EQ(ClipName(m_AmbientSource), "street");
    EXPECT_FLOAT_EQ(m_AmbientSource->GetVolume(), 0.25f) << "the saved 50 % times table B";
    // A second start (a reset game) keeps the loop that plays.
    m_Sound->currentAmbientIndex = 7;
    m_Bus->Broadcast(Vantix::Str(GameRoot::kGameStartedMessage));
    EXPECT_EQ(m_Sound->currentAmbientIndex, 7);
}

TEST_F(SoundEffectsTest, WithoutTheComponentWorldSoundsFindNothing)
{
    EXPECT_EQ(SoundEffects::FindLoaded().Get(), m_Sound.Get().Get());
    // Removes the component but leaves its object, which TearDown still takes apart.
    ZE::Object::DestroyImmediate(Ref<ZE::Object>(m_Sound.Get()));
    LazyComponentSingleton<SoundEffects>::ClearInstance();
    // Finding nothing gives null here, where LazyComponentSingleton's GetInstance throws.
    EXPECT_EQ(SoundEffects::FindLoaded().Get(), nullptr);
}

TEST_F(SoundEffectsTest, BusRequestsPauseAndResumeEverySource)
{
    m_Sound->playlist = Clips({"t0"});
    m_Sound->Start();
    m_Sound->EnsureMusic();
    // Slow motion is entered before the first pause, so the group check in the loop shows that
    // resuming ends it.
    m_Sound->EnterSlowMotion();
    auto send = [&](const char* message, Ref<System::Object> argument = nullptr) { m_Bus->Broadcast(Vantix::Str(message), argument); };
    // The bus carries its argument as an object, so the enum value is boxed first.
    auto status = [](AudioState s) { return Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(s))); };

    send("OnPauseAudio");
    EXPECT_TRUE(m_Sound->paused);
    EXPECT_FALSE(m_MusicSource->IsPlaying());
    for (const char* resume : {"OnResumeAudio", "OnRewardedVideoFinished", "OnRewardedVideoFailed", "OnPopupClosed"})
    {
        // Pauses anew before each message, so that every one of the four has to resume on its own.
        m_Sound->PauseAll();
        send(resume);
        EXPECT_FALSE(m_Sound->paused) << resume;
        EXPECT_TRUE(m_MusicSource->IsPlaying()) << resume;
        EXPECT_EQ(m_MusicSource->m_OutputAudioMixerGroup.GetInstanceID(), m_Normal->GetInstanceID()) << "resuming leaves slow motion";
    }

    m_Log.messages.clear();
    send(AudioStatusReceiver::kStatusMessage, status(AudioState::Ducked));
    EXPECT_TRUE(m_Sound->paused);
    send(AudioStatusReceiver::kStatusMessage, status(AudioState::Normal));
    EXPECT_FALSE(m_Sound->paused);
    EXPECT_EQ(m_Log.messages.size(), 2u) << "one line each";
    // Values that do not stand for a pause leave the sound running; 1 below is one that does.
    for (int32_t state : {3, -1})
    {
        m_Sound->OnApplicationState(state);
        EXPECT_FALSE(m_Sound->paused) << state;
    }
    m_Sound->OnApplicationState(1);
    EXPECT_TRUE(m_Sound->paused);
}

// The world director's street sounds over the same component: ambient effects at random
// intervals and pairs of reactions, each reaction id with a clip of its own.
class DirectorSoundsTest : public SoundEffectsTest
{
protected:
    void SetUp() override
    {
        SoundEffectsTest::SetUp();
        auto clips = System::Array<Ref<ZE::AudioClip>>::New(8);
        const char* names[] = {"r0", "r1", "r2", "r3", "r4", "bird", "horn", "jingle"};
        for (int32_t i = 0; i < 8; ++i)
        {
            // The native clip is kept as well as its wrapper, because Played reads the play counts
            // from it.
            m_Clips[names[i]] = MakeClip(names[i]);
            (*clips)[i] = Wrapper<ZE::AudioClip>(m_Clips[names[i]]);
            // Id and clip share one name, so the clip names Played returns can be read as effect
            // ids.
            AddEffect(names[i], names[i], 0.8f);
        }
        // Replaced before Start, which is when the clips are cached by name.
        m_Sound->effectClips = clips;
        // Five, because a pair must avoid both voices of the last one: that leaves three to choose
        // two from.
        m_Settings->reactionEffects = List({"r0", "r1", "r2", "r3", "r4"});
        m_Settings->ambientEffects = List({"bird", "horn"});
        m_Settings->reactionVolume = 0.5f;
        m_Settings->reactionDelay = 0.5f;
        m_Settings->reactionVolumeFactor = 0.25f;
        // Equal limits take the chance out of the interval: it is always 2 seconds, or 2000 ms.
        m_Settings->ambientIntervalMin = 2.0f;
        m_Settings->ambientIntervalMax = 2.0f;
        m_Sound->Start();
        m_Director = Add<WorldDirector>(MakeGameObject("director"));
    }
    static Vantix::ListRef<Vantix::StringRef> List(std::initializer_list<const char*> ids)
    {
        Vantix::ListRef<Vantix::StringRef> list = Vantix::New<Vantix::List<Vantix::StringRef>>();
        for (const char* id : ids)
            list->Add(Vantix::Str(id));
        return list;
    }
    // The effects played so far, by clip name.
    std::multiset<std::string> Played() const
    {
        // A multiset, so that an effect played twice appears twice and its size is the total
        // number of plays.
        std::multiset<std::string> played;
        for (const auto& [name, clip] : m_Clips)
            for (int32_t n = clip->m_PlayCount.load(); n > 0; --n)
                played.insert(name);
        return played;
    }
    // Needs at least one one-shot on the effect source, so call it after something has played.
    float LastVolume() const { return m_EffectSource->GetOneShots().back()->m_OneShotVolume; }

    std::map<std::string, ::AudioClip*> m_Clips;
    Vantix::Root<WorldDirector> m_Director;
};

TEST_F(DirectorSoundsTest, TheAmbientTimerCountsClampedMillisecondsAndPlaysAnAmbientEffect)
{
    m_Director->ResetAmbientTimer();
    EXPECT_EQ(m_Director->ambientInterval, 2000);
    m_Director->TickAmbient(5.0f);
    EXPECT_EQ(m_Director->ambientElapsed, 1000) << "a long frame counts one second";
    m_Director->TickAmbient(0.0f);
    EXPECT_EQ(m_Director->ambientElapsed, 1001) << "an empty one a millisecond";
    // 1001 and 999 make exactly 2000. The interval has to be exceeded, not just reached, so
    // nothing plays until the next tick brings 2002.
    m_Director->TickAmbient(0.999f);
    EXPECT_EQ(m_Director->ambientElapsed, 2000);
    EXPECT_TRUE(Played().empty()) << "not beyond the interval yet";
    m_Director->TickAmbient(0.002f);
    // Starts again from 0; the 2 ms beyond the interval are dropped.
    EXPECT_EQ(m_Director->ambientElapsed, 0);
    const std::multiset<std::string> played = Played();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_TRUE(played.count("bird") || played.count("horn"));
    EXPECT_FLOAT_EQ(LastVolume(), 0.8f) << "the table's volume";

    m_Settings->ambientEffects = List({});
    // 1000, 1000 and 10 ms make 2010, so the interval runs out once more, this time with an empty
    // list.
    for (float dt : {1.0f, 1.0f, 0.01f})
        m_Director->TickAmbient(dt);
    EXPECT_EQ(Played().size(), 1u) << "no ambient effects: the timer only starts again";
    EXPECT_EQ(m_Director->ambientElapsed, 0);
}

TEST_F(DirectorSoundsTest, AReactionIsTwoDifferentVoicesNeitherOfTheLastPair)
{
    std::set<std::string> previous;
    for (int round = 0; round < 6; ++round)
    {
        // The counts only grow, so each round compares with what had been played before it.
        const std::multiset<std::string> before = Played();
        m_Director->PlayReactionPair(round % 2 == 0);
        // Even rounds ask for the scaling. The first voice then plays at 0.8 times 0.25, which is
        // 0.2, and the second at 0.5 times 0.25, which is 0.125.
        const float factor = round % 2 == 0 ? 0.25f : 1.0f;
        std::multiset<std::string> now = Played();
        ASSERT_EQ(now.size(), before.size() + 1) << "the first voice at once";
        EXPECT_FLOAT_EQ(LastVolume(), 0.8f * factor) << "its table volume, scaled when asked";
        // Eight frames of 0.1 seconds run well past the delay of 0.5, so the second voice must
        // have played.
        for (int i = 0; i < 8; ++i)
            Frame(0.1f);
        now = Played();
        ASSERT_EQ(now.size(), before.size() + 2) << "the second after the reaction delay";
        EXPECT_FLOAT_EQ(LastVolume(), 0.5f * factor) << "at the reaction volume";
        std::set<std::string> pair = {m_Director->lastReaction1->ToUTF8(), m_Director->lastReaction2->ToUTF8()};
        EXPECT_EQ(pair.size(), 2u);
        for (const std::string& id : pair)
        {
            // The first letter tells a reaction from the ambient effects and the jingle, which lie
            // in the same clip array.
            EXPECT_EQ(id[0], 'r');
            EXPECT_FALSE(previous.count(id)) << id << " played in the pair before";
        }
        // Only the pair just played is barred, so a voice may come back one round later.
        previous = pair;
    }
    // Without a camera controller the camera counts as idle: the pair is scaled.
    m_Director->PlayReaction(false);
    EXPECT_FLOAT_EQ(LastVolume(), 0.8f * 0.25f);
    // Lets the second voice of this pair play out, so it is not counted against the next one.
    for (int i = 0; i < 8; ++i)
        Frame(0.1f);

    // With three ids, leaving out the last pair would leave a single voice, which cannot make a
    // pair.
    m_Settings->reactionEffects = List({"r0", "r1", "r2"});
    const size_t before = Played().size();
    m_Director->PlayReactionPair(false);
    for (int i = 0; i < 8; ++i)
        Frame(0.1f);
    EXPECT_EQ(Played().size(), before) << "three reactions are too few to play";
}

TEST_F(DirectorSoundsTest, ADistrictsJingleComesFromItsSoundGroup)
{
    Ref<MasterData> data = Singleton<MasterDataManager>::GetInstance()->GetData();
    Ref<DistrictDefinition> harbour = Vantix::New<DistrictDefinition>();
    harbour->musicSet = 2;
    data->districtDefinitions->Set(Vantix::Str("harbour"), harbour);
    m_Settings->musicSets = Vantix::New<Vantix::Dictionary<int32_t, Vantix::ListRef<Vantix::StringRef>>>();
    m_Settings->musicSets->Set(1, List({"jingle"}));
    m_Settings->musicSets->Set(2, List({"r0", "r1"}));
    // The pick is random, so it is repeated; any effect outside group 2 fails the test.
    for (int i = 0; i < 10; ++i)
    {
        const std::string picked = WorldDirector::PickDistrictEffect(Vantix::Str("harbour"))->ToUTF8();
        EXPECT_TRUE(picked == "r0" || picked == "r1") << picked;
    }
    EXPECT_EQ(WorldDirector::PickDistrictEffect(Vantix::Str("nowhere"))->ToUTF8(), "jingle") << "group 1 for a district without definition";
    // The district is defined but its group 3 has no list. The result is an empty id rather than
    // the fallback to group 1.
    harbour->musicSet = 3;
    EXPECT_EQ(WorldDirector::PickDistrictEffect(Vantix::Str("harbour"))->ToUTF8(), "") << "a group without a list";
}
} // namespace
