/*
 * Exercises sounds and channels beneath the clip level. SoundManager opens a clip's resource, at
 * once or on the kit's loader thread, and returns a counted SoundHandle; channels made from a
 * handle buffer their parameters until the kit sound exists. Destruction takes two steps: a sound
 * is first disposed, after which handles to it are no longer valid, then destroyed by a later
 * update. Tests that open in the background therefore keep updating until the state changes, with
 * a bounded number of tries. The last tests cover thread checking and error reporting.
 */
#include "Runtime/Audio/Tests/AudioTestSupport.h"

#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioKitResult.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Audio/sound/SoundChannel.h"
#include "Runtime/Audio/sound/SoundManager.h"

using namespace AudioKit;

namespace
{
// A function-local static, so that Record can be passed as a plain function pointer and still
// reach the list.
std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}
void Record(const char* call) { Calls().push_back(call); }

// Updates until the sound leaves its opening states (the kit opens on its loader thread).
void UpdateUntilOpened(AudioManager* manager, const SoundHandle& handle)
{
    // Bounded at 2000 tries of at least 1 ms, so an opening that hangs fails the caller's next
    // check instead of blocking the run.
    for (int i = 0; i < 2000; ++i)
    {
        const SoundHandle::LoadState s = handle.GetLoadState();
        // Unloaded ends the wait too: a sound that fails is disposed by the very update that
        // notices it, so kFailed may not be seen from here.
        if (s == SoundHandle::kLoaded || s == SoundHandle::kFailed || s == SoundHandle::kUnloaded)
            return;
        manager->Update(0.02f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
}

TEST_F(AudioTest, BlockingOpenIsLoadedAtOnceAndNonBlockingThroughUpdates)
{
    StartAudio();
    AudioClip* blocking = MakeConstantClip(0.5f, 4800);
    AudioClip* background = MakeConstantClip(0.5f, 4800, 0, true);
    SoundManager* sounds = manager->GetSoundManager();
    SoundHandle a = sounds->GetHandle(blocking->m_Resource, 0, blocking->CalculateFMODMode(), 0, blocking, false);
    EXPECT_EQ(a.GetLoadState(), SoundHandle::kLoaded);
    // 4800 frames at 48000 Hz are 100 ms. The background sound below reports 0 until it is open.
    EXPECT_NEAR(a->GetLengthMS(), 100.0f, 0.5f);
    SoundHandle b = sounds->GetHandle(background->m_Resource, 0, background->CalculateFMODMode(), 0, background, false);
    EXPECT_EQ(b.GetLoadState(), SoundHandle::kLoadingBase);
    EXPECT_EQ(b->GetLengthMS(), 0.0f);
    UpdateUntilOpened(manager, b);
    EXPECT_EQ(b.GetLoadState(), SoundHandle::kLoaded);
    EXPECT_EQ(sounds->CountLoaded(), 2u);
    // The last outside handle going disposes a loaded sound; the next update destroys it.
    a.Release();
    EXPECT_EQ(sounds->CountDisposed(), 1u);
    Frames(1);
    EXPECT_EQ(sounds->CountDisposed(), 0u);
    EXPECT_EQ(sounds->CountLoaded(), 1u);
}

TEST_F(AudioTest, AMissingResourceGivesNoHandleOrAFailedSound)
{
    StartAudio();
    AudioClip* clip = MakeConstantClip(0.5f, 4800);
    clip->m_Resource.m_Source += ".missing";
    SoundManager* sounds = manager->GetSoundManager();
    // A blocking open knows about the missing file at once and returns an invalid handle. A
    // background open cannot know yet, so it returns a valid one that goes invalid during the
    // updates.
    EXPECT_FALSE(sounds->GetHandle(clip->m_Resource, 0, clip->CalculateFMODMode(), 0, clip, false).IsValid());
    clip->m_LoadInBackground = true;
    SoundHandle h = sounds->GetHandle(clip->m_Resource, 0, clip->CalculateFMODMode(), 0, clip, false);
    ASSERT_TRUE(h.IsValid());
    SoundChannel waiting = h.CreateChannel(true);
    EXPECT_TRUE(waiting.IsValid());
    UpdateUntilOpened(manager, h);
    // Failed: disposed by the update that found it, destroyed by the next disposal pass.
    EXPECT_FALSE(h.IsValid());
    Frames(1);
    EXPECT_EQ(sounds->CountDisposed(), 0u);
    EXPECT_FALSE(h.CreateChannel(false).IsValid());
}

TEST_F(AudioTest, AWaitingChannelAppliesItsParametersInTheFixedOrderOnce)
{
    StartAudio();
    AudioClip* clip = MakeConstantClip(0.5f, 48000, 0, true);
    SoundHandle h = manager->GetSoundManager()->GetHandle(clip->m_Resource, 0, clip->CalculateFMODMode(), 0, clip, false);
    SoundChannel channel = h.CreateChannel(true);
    ASSERT_TRUE(channel.IsValid());
    // Without a kit channel the setters below only fill the buffer, and getDelay reads from it.
    EXPECT_EQ(channel->GetFMODChannel(), nullptr);
    // Set in an order unlike the apply order; the velocity alone does not reach the kit.
    const FMOD_VECTOR vel{1, 2, 3};
    channel->set3DAttributes(nullptr, &vel);
    channel->set3DSpread(90);
    channel->setPan(0.25f);
    channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, 0, 5000);
    channel->setDelay(FMOD_DELAYTYPE_END_MS, 7, 8);
    channel->setPriority(10);
    channel->SetLoop(true);
    channel->setMute(true);
    channel->set3DMinMaxDistance(-1, 5);
    unsigned hi = 0, lo = 0;
    channel->getDelay(FMOD_DELAYTYPE_END_MS, &hi, &lo);
    EXPECT_EQ(hi, 7u);
    EXPECT_EQ(lo, 8u);
    Calls().clear();
    SetCallTraceForTests(Record);
    UpdateUntilOpened(manager, h);
    SetCallTraceForTests(nullptr);
    ASSERT_NE(channel->GetFMODChannel(), nullptr);
    // setDelay appears once although two delay types were set, and set3DAttributes is missing
    // because no position was given.
    const std::vector<std::string> expected = {"setMute", "setMode", "setPriority", "setDelay", "setPan", "set3DMinMaxDistance",
                                               "set3DSpread",
                                               // attaching applies volume, frequency and pause; starting a waiting channel
                                               // applies them again and refreshes volume and pause
                                               "setVolume", "setFrequency", "setPaused", "setVolume", "setFrequency", "setPaused",
                                               "setVolume", "setPaused"};
    EXPECT_EQ(Calls(), expected);
    // A later position-only update passes no velocity: the kit keeps the one it has, not the
    // buffered one it never saw.
    const FMOD_VECTOR pos{4, 5, 6};
    EXPECT_EQ(channel->set3DAttributes(&pos, nullptr), FMOD_OK);
    // Starting from 9 proves that the zeros checked below were written by the kit and not left
    // from initialisation.
    FMOD_VECTOR kitPos{}, kitVel{9, 9, 9};
    ASSERT_EQ(channel->GetFMODChannel()->get3DAttributes(&kitPos, &kitVel), FMOD_OK);
    EXPECT_EQ(kitPos.x, 4.0f);
    EXPECT_EQ(kitVel.x, 0.0f);
    EXPECT_EQ(kitVel.z, 0.0f);
}

TEST_F(AudioTest, MinMaxDistanceIsClampedForTheKitButKeptAsSetInTheBuffer)
{
    StartAudio();
    AudioClip* clip = MakeConstantClip(0.5f, 48000);
    SoundChannel channel = clip->CreateChannel(true, 0);
    ASSERT_NE(channel->GetFMODChannel(), nullptr);
    Calls().clear();
    SetCallTraceForTests(Record);
    // The kit call succeeds although -1 is passed, since only the kit gets the clamped value;
    // m_Buffer keeps -1 and 5.
    EXPECT_EQ(channel->set3DMinMaxDistance(-1, 5), FMOD_OK);
    SetCallTraceForTests(nullptr);
    EXPECT_EQ(channel->m_Buffer.minDist, -1.0f);
    EXPECT_EQ(channel->m_Buffer.maxDist, 5.0f);
    EXPECT_EQ(Calls(), std::vector<std::string>{"set3DMinMaxDistance"});
}

TEST_F(AudioTest, StoppingEveryWaitingChannelDisposesTheSoundWhenItLoads)
{
    StartAudio();
    AudioClip* clip = MakeConstantClip(0.5f, 4800, 0, true);
    SoundManager* sounds = manager->GetSoundManager();
    SoundHandle h = sounds->GetHandle(clip->m_Resource, 0, clip->CalculateFMODMode(), 0, clip, false);
    SoundChannel c1 = h.CreateChannel(true);
    SoundChannel c2 = h.CreateChannel(true);
    // Stop on a waiting channel only records the request: the channel object stays until the sound
    // loads, which is why m_StopRequested can still be read.
    c1->Stop();
    c2->Stop();
    EXPECT_TRUE(c1->m_StopRequested);
    for (int i = 0; i < 2000 && sounds->CountLoading() > 0; ++i)
    {
        Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // With both channels stopped, the sound is disposed instead of counted as loaded, even though
    // h still refers to it.
    EXPECT_EQ(sounds->CountLoaded(), 0u);
    Frames(1);
    EXPECT_FALSE(h.IsValid());
    EXPECT_FALSE(c1.IsValid());
}

TEST_F(AudioTest, ADisposedSoundStillOpeningIsDestroyedOnceItsOpeningEnds)
{
    StartAudio();
    AudioClip* clip = MakeConstantClip(0.5f, 48000 * 4, 0, true);
    SoundManager* sounds = manager->GetSoundManager();
    SoundHandle h = sounds->GetHandle(clip->m_Resource, 0, clip->CalculateFMODMode(), 0, clip, false);
    SoundHandle::Instance* instance = h.GetInstance();
    ASSERT_NE(instance, nullptr);
    sounds->DynamicUnload(instance); // disposed before the kit finished opening
    EXPECT_FALSE(h.IsValid());
    EXPECT_EQ(sounds->CountDisposed(), 1u);
    // The kit may still be opening the sound on its thread, so it can stay on the disposed list
    // for several updates.
    for (int i = 0; i < 2000 && sounds->CountDisposed() > 0; ++i)
    {
        Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(sounds->CountDisposed(), 0u);
    EXPECT_EQ(sounds->CountLoading(), 0u);
}

TEST_F(AudioTest, FlushingDisposedSoundsEndsEvenWhenAnOpeningNeverFinishes)
{
    StartAudio();
    SoundManager* sounds = manager->GetSoundManager();
    // An instance whose kit sound never finishes opening (no kit sound at all).
    void* memory = MemAlloc(sizeof(SoundHandle::Instance), 16, kMemAudio, 0, __FILE__, __LINE__);
    SoundHandle::Instance* stuck = new (memory) SoundHandle::Instance(nullptr);
    // The instance is marked as loading but has no kit sound that could ever complete, so waiting
    // for its state to change would never end.
    SoundHandle h = sounds->IntegrateFMODSound(stuck, StreamedResource(), 0, 0, SoundHandle::kLoadingBase);
    sounds->DisposeSound(stuck);
    h.Release();
    // Returning at all is part of the check: a flush that waited for the opening without limit
    // would hang here.
    sounds->FlushDisposedSounds();
    EXPECT_EQ(sounds->CountDisposed(), 0u);
}

TEST_F(AudioTest, OneShotOnlySoundsPlayCopiesAndDynamicUnloadTakesTheWholeRing)
{
    StartAudio();
    AudioClip* clip = MakeConstantClip(0.5f, 48000, kStreaming);
    clip->m_PreloadAudioData = false;
    ASSERT_EQ(clip->CalculateSoundFlags(), 2u);
    ASSERT_TRUE(clip->LoadAudioData());
    SoundHandle::Instance* first = clip->m_Sound.GetInstance();
    ASSERT_NE(first, nullptr);
    // A stream can play on one channel at a time, so the second channel needs a copy of the sound.
    // Instances are linked into a ring through m_CopyNext, here first to copy and back to first.
    SoundChannel a = clip->CreateChannel(true, 0);
    SoundChannel b = clip->CreateChannel(true, 0);
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(b.IsValid());
    SoundHandle::Instance* copy = clip->m_Sound.GetInstance();
    EXPECT_NE(copy, first); // the clip now plays the copy
    EXPECT_EQ(first->m_CopyNext, copy);
    EXPECT_EQ(copy->m_CopyNext, first);
    SoundManager* sounds = manager->GetSoundManager();
    // Unloads through the copy the clip now holds, yet the channels on both ring members go
    // invalid.
    EXPECT_TRUE(clip->UnloadAudioData());
    EXPECT_FALSE(a.IsValid());
    EXPECT_FALSE(b.IsValid());
    Frames(1);
    EXPECT_EQ(sounds->CountDisposed(), 0u);
    EXPECT_EQ(sounds->CountLoaded(), 0u);
}

TEST_F(AudioTest, ThePlayingChannelEndsThroughTheKitCallbackAndDropsItsHandle)
{
    StartAudio();
    AudioClip* clip = MakeConstantClip(0.5f, 1500);
    SoundChannel channel = clip->CreateChannel(false, 0);
    ASSERT_TRUE(channel.IsValid());
    channel->SetLoop(false); // clips open looping; the source decides
    // Taken while the channel plays, so it includes the channel's own reference, the one that is
    // gone afterwards.
    const int refs = clip->m_Sound.GetInstance()->GetHandleRefCount();
    // 1500 frames end inside the second block of 1024, so two updates reach the end.
    Frames(2);
    EXPECT_FALSE(channel.IsValid());
    EXPECT_EQ(clip->m_Sound.GetInstance()->GetHandleRefCount(), refs - 1);
}

TEST_F(AudioTest, MainThreadCheckReportsOtherThreads)
{
    // Static because the handler is a lambda without captures, as a plain function pointer
    // requires.
    static std::string reported;
    reported.clear();
    SetAudioFatalHandlerForTests([](const char* m) { reported = m; });
    std::thread other([] { AssertMainThread("void SoundManager::Update()"); });
    // The handler runs on the other thread; joining first orders its write before the read below.
    other.join();
    SetAudioFatalHandlerForTests(nullptr);
    EXPECT_EQ(reported, "Function void SoundManager::Update() may only be called from main thread!");
}

TEST_F(AudioTest, KitResultsAreReportedWithTheCallText)
{
    EXPECT_TRUE(AUDIO_REPORT(FMOD_OK, "x"));
    EXPECT_FALSE(AUDIO_REPORT(FMOD_ERR_INVALID_PARAM, "m_FMODChannel->setPan(pan)"));
    // A code outside the known results still gives text, not null.
    EXPECT_STREQ(KitErrorText(200), "Unknown error.");
}
