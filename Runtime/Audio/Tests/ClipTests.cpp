/*
 * Checks a clip's path from its settings to a kit sound: the creation mode, loading and unloading
 * on demand, preparation on a loading thread and the loop points. Clips from MakeConstantClip are
 * backed by a real bank file, so loading runs end to end. Some steps finish only when the manager
 * updates, which is why Frames often stands between a call and the check of its state.
 */
#include "Runtime/Audio/Tests/AudioTestSupport.h"

#include <chrono>
#include <thread>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/sound/SoundManager.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"

using namespace AudioKit;

TEST_F(AudioTest, CreationModesFollowLoadTypeChannelsAndFormat)
{
    struct Case
    {
        const char* what;
        int channels, loadType, format;
        float length;
        bool tracker, background;
        uint32_t mode, flags;
    };
    // Neighbouring rows differ in one deciding field. The first two place the streaming cut-off
    // above 0.4 s and no higher than 0.5 s, and the next two show six channels streaming in format
    // 6 but not in format 0. The last row asks for background loading yet expects no
    // FMOD_NONBLOCKING, because the tracker format overrides it.
    const Case cases[] = {
        {"mono streamed 0.4 s is compressed in memory", 1, 2, 6, 0.4f, false, false, 0x52 | FMOD_CREATECOMPRESSEDSAMPLE, 0},
        {"mono streamed 0.5 s streams", 1, 2, 6, 0.5f, false, false, 0x52 | FMOD_CREATESTREAM, 2},
        {"6 channels compressed non-PCM streams", 6, 1, 6, 2.0f, false, false, 0x52 | FMOD_CREATESTREAM, 2},
        {"6 channels compressed PCM stays", 6, 1, 0, 2.0f, false, false, 0x52 | FMOD_CREATECOMPRESSEDSAMPLE, 0},
        {"hardware format 4", 2, 0, 4, 1.0f, false, false, 0x32 | FMOD_CREATESAMPLE, 0},
        {"background loading", 2, 0, 0, 1.0f, false, true, 0x52 | FMOD_CREATESAMPLE | FMOD_NONBLOCKING, 0},
        {"tracker blocks with accurate time", 2, 1, 0, 1.0f, true, true, 0x52 | FMOD_CREATECOMPRESSEDSAMPLE | FMOD_ACCURATETIME, 2},
    };
    for (const Case& c : cases)
    {
        // The mode and flags are worked out from these fields alone, so no audio system is
        // started.
        AudioClip* clip = Make<AudioClip>();
        clip->m_Channels = c.channels;
        clip->m_LoadType = c.loadType;
        clip->m_CompressionFormat = c.format;
        clip->m_Length = c.length;
        clip->m_IsTrackerFormat = c.tracker;
        clip->m_LoadInBackground = c.background;
        EXPECT_EQ(clip->CalculateFMODMode(), c.mode) << c.what;
        EXPECT_EQ(clip->CalculateSoundFlags(), c.flags) << c.what;
    }
}

TEST(AudioTypes, ExtensionsMapCaseInsensitively)
{
    EXPECT_EQ(GetAudioTypeFromExtension("MP3"), kAudioTypeMPEG);
    EXPECT_EQ(GetAudioTypeFromExtension("ogg"), kAudioTypeOGGVORBIS);
    EXPECT_EQ(GetAudioTypeFromExtension("Wav"), kAudioTypeWAV);
    EXPECT_EQ(GetAudioTypeFromExtension("xm"), kAudioTypeXM);
    EXPECT_EQ(GetAudioTypeFromExtension("flac"), kAudioTypeUnknown);
    EXPECT_EQ(GetAudioTypeFromExtension(nullptr), kAudioTypeUnknown);
    // Recognising an extension and being able to stream it are separate questions: ogg maps to a
    // type above but is refused here.
    EXPECT_FALSE(IsSupportedStreamAudioType("ogg"));
    EXPECT_TRUE(IsSupportedStreamAudioType("mp3"));
}

TEST_F(AudioTest, LoadingOnDemandAndUnloading)
{
    StartAudio();
    AudioClip* preloaded = MakeConstantClip(0.5f, 4800);
    EXPECT_FALSE(preloaded->LoadAudioData());
    EXPECT_FALSE(preloaded->UnloadAudioData()); // reported: only clips not pre-loaded
    AudioClip* onDemand = MakeConstantClip(0.5f, 4800);
    onDemand->m_PreloadAudioData = false;
    EXPECT_FALSE(onDemand->UnloadAudioData()); // never loaded: silently false
    EXPECT_EQ(onDemand->GetLoadState(), SoundHandle::kUnloaded);
    // The result says whether this call started a load, so the same call repeated returns false
    // although the data is there.
    EXPECT_TRUE(onDemand->LoadAudioData());
    EXPECT_FALSE(onDemand->LoadAudioData());
    EXPECT_EQ(onDemand->GetLoadState(), SoundHandle::kLoaded);
    // Being in this list marks a clip whose data was loaded on demand. Unloading takes it out at
    // once, while the load state is checked after an update.
    EXPECT_TRUE(onDemand->m_ModifiedClipsNode.IsInList());
    EXPECT_TRUE(onDemand->UnloadAudioData());
    EXPECT_FALSE(onDemand->m_ModifiedClipsNode.IsInList());
    Frames(1);
    EXPECT_EQ(onDemand->GetLoadState(), SoundHandle::kUnloaded);
    // The length comes from the clip's own fields, 4800 / 48000, so it must survive the unload.
    EXPECT_EQ(onDemand->GetLength(), 0.1f);
}

TEST_F(AudioTest, LeavingPlayModeUnloadsDataLoadedOnDemand)
{
    StartAudio();
    // The manager listens for the engine's exit-play-mode event while it exists.
    EXPECT_TRUE(GetEngineCallbacks()[kCallbackExitPlayMode].ContainsTyped(&SoundManager::OnExitPlayModeStatic));
    AudioClip* onDemand = MakeConstantClip(0.5f, 4800);
    onDemand->m_PreloadAudioData = false;
    ASSERT_TRUE(onDemand->LoadAudioData());
    // Invoking the callback list directly stands in for leaving play mode; the clip must be off
    // the list as soon as it returns.
    GetEngineCallbacks()[kCallbackExitPlayMode].Invoke();
    EXPECT_FALSE(onDemand->m_ModifiedClipsNode.IsInList());
    Frames(1);
    EXPECT_EQ(onDemand->GetLoadState(), SoundHandle::kUnloaded);
    // Loadable again afterwards.
    EXPECT_TRUE(onDemand->LoadAudioData());
}

TEST_F(AudioTest, APreloadingClipCreatesItsKitSoundOnTheLoadingThread)
{
    StartAudio();
    AudioClip* clip = MakeConstantClip(0.5f, 4800);
    std::thread loader([clip] { clip->PostLoadThreaded(); });
    // Joined before any check, so the loader's writes are visible and nothing races with it.
    loader.join();
    EXPECT_TRUE(clip->HasPreparedSound());
    // The prepared sound still belongs to the clip. The sound manager counts nothing until
    // PostLoadActivate hands it over on the main thread.
    EXPECT_EQ(manager->GetSoundManager()->CountLoading() + manager->GetSoundManager()->CountLoaded(), 0u);
    clip->PostLoadActivate(3);
    EXPECT_FALSE(clip->HasPreparedSound());
    EXPECT_EQ(clip->GetLoadState(), SoundHandle::kLoadingBase);
    // Opening the sound can take several updates; the limit of 10 turns a load that never finishes
    // into a failed check and not a hang.
    for (int i = 0; i < 10 && clip->GetLoadState() != SoundHandle::kLoaded; ++i)
        Frames(1);
    EXPECT_EQ(clip->GetLoadState(), SoundHandle::kLoaded);
    EXPECT_TRUE(clip->CreateChannel(false, 0).IsValid());
}

TEST_F(AudioTest, AnAACClipGetsTheEncoderDelayAsLoopStart)
{
    StartAudio();
    AudioClip* clip = MakeConstantClip(0.5f, 48000);
    // The bank holds 48000 PCM frames; these fields are overridden just to steer the loop
    // calculation. The end is the start plus the clip's length, 2112 + 1.0 * 44100 = 46212, which
    // still lies inside the data.
    clip->m_CompressionFormat = kAudioCompressionAAC;
    clip->m_Frequency = 44100;
    clip->m_Length = 1.0f;
    clip->LoadSound();
    ASSERT_EQ(clip->GetLoadState(), SoundHandle::kLoaded);
    unsigned start = 0, end = 0;
    ASSERT_EQ(clip->m_Sound.GetInstance()->m_Sound->getLoopPoints(&start, FMOD_TIMEUNIT_PCM, &end, FMOD_TIMEUNIT_PCM), FMOD_OK);
    EXPECT_EQ(start, 2112u);
    EXPECT_EQ(end, 46212u);
}
