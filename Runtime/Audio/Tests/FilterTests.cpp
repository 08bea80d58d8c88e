// Script filters run managed code on the kit's mixer thread.
#include "Runtime/Audio/Tests/AudioTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioCustomFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Core/Threads/Thread.h"

using namespace Vantix;

namespace AudioFilterDemo
{
struct HalfFilter : System::Object
{
    int32_t calls = 0;
    int32_t offMainThread = 0;
    int32_t lastLength = 0;
    int32_t lastChannels = 0;
    bool throwIt = false;
    VANTIX_OBJECT(HalfFilter);

    void OnAudioFilterRead(Ref<System::Array<float>> data, int32_t channels)
    {
        // The test reads these from the main thread while the mixer thread runs the filter.
        std::atomic_ref<int32_t>(calls).fetch_add(1);
        if (!::Thread::CurrentThreadIsMainThread())
            std::atomic_ref<int32_t>(offMainThread).fetch_add(1);
        std::atomic_ref<int32_t>(lastLength).store(data->Length());
        std::atomic_ref<int32_t>(lastChannels).store(channels);
        if (std::atomic_ref<bool>(throwIt).load())
            Throw<System::InvalidOperationException>("filter failed");
        for (float& x : *data)
            x *= 0.5f;
    }
};
} // namespace AudioFilterDemo

VANTIX_DEFINE(AudioFilterDemo::HalfFilter, System::Object, "Assembly-CSharp.dll", "AudioFilterDemo", "HalfFilter", kTypePublic)
{
    VANTIX_METHOD(OnAudioFilterRead);
}

namespace
{
class TestScript : public AudioFilterScript
{
public:
    TestScript()
    {
        Ref<AudioFilterDemo::HalfFilter> object = New<AudioFilterDemo::HalfFilter>();
        handle = rt_gchandle_new(reinterpret_cast<RtObject*>(object.Get()), 0);
        method = rt_class_get_method_from_name(ClassOf<AudioFilterDemo::HalfFilter>(), "OnAudioFilterRead", 2);
    }
    ~TestScript() override { rt_gchandle_free(handle); }
    bool IsEnabled() const override { return enabled; }
    void* GetScriptObject() override { return rt_gchandle_get_target(handle); }
    Vantix::RtMethod* GetFilterMethod() override { return method; }
    int GetInstanceID() const override { return 4242; }
    AudioFilterDemo::HalfFilter* Object() { return reinterpret_cast<AudioFilterDemo::HalfFilter*>(rt_gchandle_get_target(handle)); }

    uint32_t handle = 0;
    Vantix::RtMethod* method = nullptr;
    bool enabled = true;
};
} // namespace

class FilterTest : public AudioTest
{
protected:
    void SetUp() override
    {
        InitializeCore();
        AttachCurrentThread();
        AudioTest::SetUp();
    }
};

TEST_F(FilterTest, ScriptFilterRunsManagedCodeOnTheMixerThread)
{
    StartAudio(AudioKit::FMOD_OUTPUTTYPE_WAVWRITER);
    TestScript script;
    ASSERT_NE(script.method, nullptr);
    {
        AudioCustomFilter filter(&script);
        AudioKit::DSP* dsp = filter.GetOrCreateDSP();
        ASSERT_NE(dsp, nullptr);
        bool bypass = false;
        dsp->getBypass(&bypass);
        EXPECT_TRUE(bypass); // a new unit starts bypassed; the behaviour's enabled state decides
        dsp->setBypass(false);
        ASSERT_EQ(manager->GetChannelGroup_FX_IgnoreVolume()->addDSP(dsp, nullptr), AudioKit::FMOD_OK);
        AudioSource* source = MakeSource(MakeGameObject("s"), MakeConstantClip(0.5f, 48000));
        source->SetSpatialBlend(0.0f);
        source->SetLoop(true);
        source->Play(0);
        for (int i = 0; i < 15; ++i)
        {
            Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        AudioFilterDemo::HalfFilter* h = script.Object();
        auto load = [](int32_t& v) { return std::atomic_ref<int32_t>(v).load(); };
        // Stop the filter's calls before comparing counts that it updates.
        dsp->setBypass(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_GT(load(h->calls), 0);
        EXPECT_EQ(load(h->offMainThread), load(h->calls));
        EXPECT_EQ(load(h->lastChannels), 2);
        // 1024 frames of 2 channels: a fresh array, not the shared one of 1024 x 8.
        EXPECT_EQ(load(h->lastLength), 2048);
        dsp->setBypass(false);
        EXPECT_EQ(manager->GetFilterBuffers().GetFilterArrayLength(), 1024u * 8u);
        // A throwing script is logged each block and the sound goes on.
        std::atomic_ref<bool>(h->throwIt).store(true);
        const int32_t before = load(h->calls);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_GT(load(h->calls), before);
        std::atomic_ref<bool>(h->throwIt).store(false);
        source->Stop(true);
        filter.Cleanup();
        EXPECT_EQ(filter.GetDSP(), nullptr);
    }
    const AudioKit::WavData out = StopAndRead();
    ASSERT_GT(out.Frames(), 4096u);
    // Somewhere after the start the filtered level 0.25 is heard.
    bool halved = false;
    for (size_t i = 0; i < out.Frames() && !halved; ++i)
        halved = std::fabs(out.samples[i * 2] - 0.25f) < 0.002f;
    EXPECT_TRUE(halved);
}

TEST_F(FilterTest, RefreshMakesTheSharedArraysForTheOutputFormat)
{
    StartAudio();
    AudioScriptBuffers& buffers = manager->GetFilterBuffers();
    EXPECT_EQ(buffers.GetFilterArrayLength(), 1024u * 8u);
    RtArray* shared = buffers.GetFilterArray(8192);
    EXPECT_EQ(buffers.GetFilterArray(8192), shared);
    EXPECT_NE(buffers.GetFilterArray(2048), shared);
    EXPECT_EQ(rt_array_length(buffers.GetPCMArray(4096)), 4096u);
}

namespace AudioFilterDemo
{
struct ToneClip : System::Object
{
    int32_t reads = 0;
    int32_t offMainThread = 0;
    int32_t lastPosition = -1;
    VANTIX_OBJECT(ToneClip);

    void InvokePCMReaderCallback_Internal(Ref<System::Array<float>> data)
    {
        ++reads;
        if (!::Thread::CurrentThreadIsMainThread())
            ++offMainThread;
        for (float& x : *data)
            x = 0.3f;
    }
    void InvokePCMSetPositionCallback_Internal(int32_t position) { lastPosition = position; }
};
} // namespace AudioFilterDemo

VANTIX_DEFINE(AudioFilterDemo::ToneClip, System::Object, "Assembly-CSharp.dll", "AudioFilterDemo", "ToneClip", kTypePublic)
{
    VANTIX_METHOD(InvokePCMReaderCallback_Internal);
    VANTIX_METHOD(InvokePCMSetPositionCallback_Internal);
}

TEST_F(FilterTest, ScriptFedStreamsAskTheScriptForSamplesOnTheMixerThread)
{
    StartAudio(AudioKit::FMOD_OUTPUTTYPE_WAVWRITER);
    Ref<AudioFilterDemo::ToneClip> tone = New<AudioFilterDemo::ToneClip>();
    const uint32_t keep = rt_gchandle_new(reinterpret_cast<RtObject*>(tone.Get()), 0);
    RtClass* klass = ClassOf<AudioFilterDemo::ToneClip>();
    AudioClip* clip = Make<AudioClip>();
    ASSERT_TRUE(clip->InitScriptSound(48000 * 10, 1, 48000, true, tone.Get(), rt_class_get_method_from_name(klass, "InvokePCMReaderCallback_Internal", 1),
                                      rt_class_get_method_from_name(klass, "InvokePCMSetPositionCallback_Internal", 1)));
    EXPECT_NEAR(clip->GetLength(), 10.0f, 0.01f);
    AudioSource* source = MakeSource(MakeGameObject("s"), clip);
    source->SetSpatialBlend(0.0f);
    source->Play(0);
    for (int i = 0; i < 10; ++i)
    {
        Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    source->Stop(true);
    EXPECT_GT(tone->reads, 0);
    EXPECT_EQ(tone->offMainThread, tone->reads);
    const AudioKit::WavData out = StopAndRead();
    bool heard = false;
    for (size_t i = 0; i < out.Frames() && !heard; ++i)
        heard = std::fabs(out.samples[i * 2] - 0.3f) < 0.002f;
    EXPECT_TRUE(heard);
    rt_gchandle_free(keep);
}

TEST_F(FilterTest, ListenerFiltersGoOnTheEffectsGroupUnlessASourcePlaysThem)
{
    StartAudio();
    class Silent : public AudioFilterScript
    {
    public:
        bool IsEnabled() const override { return false; }
        void* GetScriptObject() override { return nullptr; }
        Vantix::RtMethod* GetFilterMethod() override { return nullptr; }
        int GetInstanceID() const override { return 1; }
    } script;
    AudioCustomFilter mine(&script), taken(&script);
    taken.m_SourceOwner = reinterpret_cast<AudioSource*>(&taken); // played by a source already
    GameObject* ear = MakeGameObject("ear");
    AudioListener* listener = MakeListener(ear);
    listener->AddFilter(&mine);
    listener->AddFilter(&taken);
    EXPECT_EQ(mine.m_ListenerOwner, listener);
    EXPECT_EQ(taken.m_ListenerOwner, nullptr);
    AudioKit::DSP* head = nullptr;
    manager->GetChannelGroup_FX_IgnoreVolume()->getDSPHead(&head);
    AudioKit::DSP* above = nullptr;
    head->getOutput(0, &above, nullptr);
    EXPECT_EQ(above, mine.GetDSP());
    taken.m_SourceOwner = nullptr;
    listener->RemoveFilter(&mine);
    listener->RemoveFilter(&taken);
}
