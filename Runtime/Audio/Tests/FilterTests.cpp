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
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

using namespace Vantix;

namespace AudioFilterDemo
{
// Halves what it is given, so a constant 0.5 comes out as 0.25, and records how it was called. The
// counters are plain fields, as a managed object needs, and are reached through atomic_ref because
// two threads use them.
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
        // The throw comes after the counting and before the samples are touched. A failing call is
        // therefore still counted, and its block is not halved.
        if (std::atomic_ref<bool>(throwIt).load())
            Throw<System::InvalidOperationException>("filter failed");
        for (float& x : *data)
            x *= 0.5f;
    }
};
} // namespace AudioFilterDemo

VANTIX_DEFINE(AudioFilterDemo::HalfFilter, System::Object, "Assembly-CSharp.dll", "AudioFilterDemo", "HalfFilter", kTypePublic)
{
    // The test looks the method up by this name and its two parameters, so it has to be registered
    // here.
    VANTIX_METHOD(OnAudioFilterRead);
}

namespace
{
// A minimal owner for a filter. It keeps its managed object alive through a handle that the
// destructor frees, so a filter built on it must be gone before the script is.
class TestScript : public AudioFilterScript
{
public:
    TestScript()
    {
        Ref<AudioFilterDemo::HalfFilter> object = New<AudioFilterDemo::HalfFilter>();
        // The local reference ends with the constructor. From then on the handle is what keeps the
        // object reachable.
        handle = rt_gchandle_new(reinterpret_cast<RtObject*>(object.Get()), 0);
        method = rt_class_get_method_from_name(ClassOf<AudioFilterDemo::HalfFilter>(), "OnAudioFilterRead", 2);
    }
    ~TestScript() override { rt_gchandle_free(handle); }
    bool IsEnabled() const override { return enabled; }
    void* GetScriptObject() override { return rt_gchandle_get_target(handle); }
    Vantix::RtMethod* GetFilterMethod() override { return method; }
    int GetInstanceID() const override { return 4242; }
    // The test builds its AudioCustomFilter itself, so the owner has none to offer.
    AudioCustomFilter* GetCustomFilter(bool) override { return nullptr; }
    AudioFilterDemo::HalfFilter* Object() { return reinterpret_cast<AudioFilterDemo::HalfFilter*>(rt_gchandle_get_target(handle)); }

    uint32_t handle = 0;
    Vantix::RtMethod* method = nullptr;
    bool enabled = true;
};
} // namespace

class FilterTest : public AudioTest
{
protected:
    // The managed runtime has to be up and this thread attached before a test creates managed
    // objects on it.
    void SetUp() override
    {
        InitializeCore();
        AttachCurrentThread();
        AudioTest::SetUp();
    }
};

TEST_F(FilterTest, ScriptFilterRunsManagedCodeOnTheMixerThread)
{
    // The WAV writer output records the mix, so the test can read back at the end what was heard.
    StartAudio(AudioKit::FMOD_OUTPUTTYPE_WAVWRITER);
    TestScript script;
    ASSERT_NE(script.method, nullptr);
    {
        // The filter lives in an inner scope, so it is destroyed before the output is read and
        // before the script it points to.
        AudioCustomFilter filter(&script);
        AudioKit::DSP* dsp = filter.GetOrCreateDSP();
        ASSERT_NE(dsp, nullptr);
        bool bypass = false;
        dsp->getBypass(&bypass);
        EXPECT_TRUE(bypass); // a new unit starts bypassed; the behaviour's enabled state decides
        // No behaviour stands behind this script to switch the unit on, so the test does it.
        dsp->setBypass(false);
        ASSERT_EQ(manager->GetChannelGroup_FX_IgnoreVolume()->addDSP(dsp, nullptr), AudioKit::FMOD_OK);
        AudioSource* source = MakeSource(MakeGameObject("s"), MakeConstantClip(0.5f, 48000));
        // Without spatial blend, distance does not change the level, so the clip reaches the
        // filter at its own 0.5. Looping keeps it sounding for as long as the test needs.
        source->SetSpatialBlend(0.0f);
        source->SetLoop(true);
        source->Play(0);
        // The mixer works on its own thread in real time, so the filter is called only while time
        // passes. Fifteen rounds give it at least 150 ms.
        for (int i = 0; i < 15; ++i)
        {
            Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        AudioFilterDemo::HalfFilter* h = script.Object();
        auto load = [](int32_t& v) { return std::atomic_ref<int32_t>(v).load(); };
        // Stop the filter's calls before comparing counts that it updates.
        dsp->setBypass(true);
        // A block that was already being mixed may still be inside the filter. It raises calls
        // before offMainThread, so comparing the two too early could find them one apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_GT(load(h->calls), 0);
        EXPECT_EQ(load(h->offMainThread), load(h->calls));
        EXPECT_EQ(load(h->lastChannels), 2);
        // 1024 frames of 2 channels: a fresh array, not the shared one of 1024 x 8.
        EXPECT_EQ(load(h->lastLength), 2048);
        // The filter has to run again for the exception part below.
        dsp->setBypass(false);
        EXPECT_EQ(manager->GetFilterBuffers().GetFilterArrayLength(), 1024u * 8u);
        // A throwing script is logged each block and the sound goes on.
        std::atomic_ref<bool>(h->throwIt).store(true);
        // The count is taken after the flag is set. As calls are counted before the throw, a
        // growing number shows that the mixer keeps calling a filter that fails.
        const int32_t before = load(h->calls);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_GT(load(h->calls), before);
        std::atomic_ref<bool>(h->throwIt).store(false);
        source->Stop(true);
        // Cleanup releases the unit and clears the pointer while the filter object itself still
        // exists, which the next line checks.
        filter.Cleanup();
        EXPECT_EQ(filter.GetDSP(), nullptr);
    }
    const AudioKit::WavData out = StopAndRead();
    ASSERT_GT(out.Frames(), 4096u);
    // Somewhere after the start the filtered level 0.25 is heard.
    bool halved = false;
    // The samples are interleaved in pairs, so i * 2 is the first channel of frame i. The search
    // stops at the first match, because the start of the recording may be silent or not yet
    // filtered.
    for (size_t i = 0; i < out.Frames() && !halved; ++i)
        halved = std::fabs(out.samples[i * 2] - 0.25f) < 0.002f;
    EXPECT_TRUE(halved);
}

TEST_F(FilterTest, RefreshMakesTheSharedArraysForTheOutputFormat)
{
    StartAudio();
    AudioScriptBuffers& buffers = manager->GetFilterBuffers();
    EXPECT_EQ(buffers.GetFilterArrayLength(), 1024u * 8u);
    // 8192 is 1024 x 8, the exact length of the shared array. A request for that length returns
    // the same array each time, while 2048 has to get another one, since a managed array cannot be
    // handed out shorter than it is.
    RtArray* shared = buffers.GetFilterArray(8192);
    EXPECT_EQ(buffers.GetFilterArray(8192), shared);
    EXPECT_NE(buffers.GetFilterArray(2048), shared);
    // The buffer for script-fed clips is separate from the filter arrays and comes in the length
    // asked for.
    EXPECT_EQ(rt_array_length(buffers.GetPCMArray(4096)), 4096u);
}

namespace AudioFilterDemo
{
// A script that feeds a clip. It fills each block with 0.3, a level the test can find in the
// recording, and counts the reads that come from outside the main thread.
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
    // Both callbacks are looked up by these names with one parameter each, so the strings in the
    // test must match them.
    VANTIX_METHOD(InvokePCMReaderCallback_Internal);
    VANTIX_METHOD(InvokePCMSetPositionCallback_Internal);
}

TEST_F(FilterTest, ScriptFedStreamsAskTheScriptForSamplesOnTheMixerThread)
{
    StartAudio(AudioKit::FMOD_OUTPUTTYPE_WAVWRITER);
    Ref<AudioFilterDemo::ToneClip> tone = New<AudioFilterDemo::ToneClip>();
    // The clip is given a bare pointer to the script object, so the test holds a handle for as
    // long as the clip may call it. The handle is freed only after the output has been stopped and
    // read.
    const uint32_t keep = rt_gchandle_new(reinterpret_cast<RtObject*>(tone.Get()), 0);
    RtClass* klass = ClassOf<AudioFilterDemo::ToneClip>();
    AudioClip* clip = Make<AudioClip>();
    ASSERT_TRUE(clip->InitScriptSound(48000 * 10, 1, 48000, true, tone.Get(), rt_class_get_method_from_name(klass, "InvokePCMReaderCallback_Internal", 1),
                                      rt_class_get_method_from_name(klass, "InvokePCMSetPositionCallback_Internal", 1)));
    // 480000 samples at 48000 a second make ten seconds. The length comes from these numbers, not
    // from data, as the script supplies samples only on request.
    EXPECT_NEAR(clip->GetLength(), 10.0f, 0.01f);
    AudioSource* source = MakeSource(MakeGameObject("s"), clip);
    source->SetSpatialBlend(0.0f);
    source->Play(0);
    for (int i = 0; i < 10; ++i)
    {
        Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The source is stopped before the counters are read.
    source->Stop(true);
    EXPECT_GT(tone->reads, 0);
    // Equal counts mean that no read came from the main thread, including during the clip's
    // creation and the call to Play.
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
    // A script with no object and no method. The filters built on it are needed for their units
    // and their owners, not for their sound.
    class Silent : public AudioFilterScript
    {
    public:
        bool IsEnabled() const override { return false; }
        void* GetScriptObject() override { return nullptr; }
        Vantix::RtMethod* GetFilterMethod() override { return nullptr; }
        int GetInstanceID() const override { return 1; }
        AudioCustomFilter* GetCustomFilter(bool) override { return nullptr; }
    } script;
    AudioCustomFilter mine(&script), taken(&script);
    // There is no source in this test. A non-null owner is enough to make AddFilter leave the
    // filter alone.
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
    // The unit that the group's head feeds is the one linked next to it, so finding the filter's
    // unit there shows that it was put into the group.
    head->getOutput(0, &above, nullptr);
    EXPECT_EQ(above, mine.GetDSP());
    // The made-up owner is cleared before the filters are removed and destroyed, so nothing can
    // follow it as if it were a source.
    taken.m_SourceOwner = nullptr;
    // The filters are local variables and the listener belongs to the fixture, so they have to be
    // taken off before they go out of scope.
    listener->RemoveFilter(&mine);
    listener->RemoveFilter(&taken);
}

namespace AudioFilterDemo
{
// A script filter that makes sound from silence.
struct ToneFilter : System::Object
{
    VANTIX_OBJECT(ToneFilter);
    void OnAudioFilterRead(Ref<System::Array<float>> data, int32_t channels)
    {
        // The samples are overwritten, not scaled, so the level is 0.3 whatever comes in.
        for (float& x : *data)
            x = 0.3f;
    }
};
} // namespace AudioFilterDemo

VANTIX_DEFINE(AudioFilterDemo::ToneFilter, System::Object, "Assembly-CSharp.dll", "AudioFilterDemo", "ToneFilter", kTypePublic)
{
    VANTIX_METHOD(OnAudioFilterRead);
}

namespace
{
// A component with a script filter, as a script behaviour of the scripting bridge is one.
class ToneBehaviour : public Component, public AudioFilterScript
{
    ZAVEL_DECLARE_OBJECT_CLASS(ToneBehaviour, Component, 252)
public:
    explicit ToneBehaviour(MemLabelId label) : Component(label)
    {
        Ref<AudioFilterDemo::ToneFilter> object = New<AudioFilterDemo::ToneFilter>();
        m_Handle = rt_gchandle_new(reinterpret_cast<RtObject*>(object.Get()), 0);
        m_Method = rt_class_get_method_from_name(ClassOf<AudioFilterDemo::ToneFilter>(), "OnAudioFilterRead", 2);
    }
    // The filter goes first, because it reaches the script object through this owner and its
    // handle. Deleting is also fine when no filter was ever made, since the pointer is then null.
    ~ToneBehaviour() override
    {
        delete m_Filter;
        rt_gchandle_free(m_Handle);
    }
    // The handle, the method and the filter are run-time state and are not stored, so only the
    // base class's fields are transferred.
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
    bool IsEnabled() const override { return true; }
    void* GetScriptObject() override { return rt_gchandle_get_target(m_Handle); }
    Vantix::RtMethod* GetFilterMethod() override { return m_Method; }
    // Both bases have a GetInstanceID, so the call names Object's version explicitly. Without the
    // qualifier the function would call itself.
    int GetInstanceID() const override { return int(Object::GetInstanceID()); }
    // The filter is made on the first request with create set and kept from then on. Asking with
    // false changes nothing, so the tests use it to see whether a source or a listener has already
    // requested the filter.
    AudioCustomFilter* GetCustomFilter(bool create) override
    {
        if (m_Filter == nullptr && create)
            m_Filter = new AudioCustomFilter(this);
        return m_Filter;
    }

private:
    uint32_t m_Handle = 0;
    Vantix::RtMethod* m_Method = nullptr;
    AudioCustomFilter* m_Filter = nullptr;
};
ZAVEL_IMPLEMENT_CLASS(ToneBehaviour)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(ToneBehaviour)

class SourceFilterTest : public FilterTest
{
protected:
    void SetUp() override
    {
        FilterTest::SetUp();
        // SetUp runs for each test, but the class may be registered only once per process, so a
        // static flag guards it.
        static bool registered = false;
        if (!registered)
        {
            ToneBehaviour::RegisterClass();
            ClassRegistry::RegisterAllQueued();
            registered = true;
        }
    }
    // Adding the component this way does not tell a source or listener that is already on the
    // object. Tests that add a script late send kOnDidAddComponent themselves.
    ToneBehaviour* AddTone(GameObject* go)
    {
        ToneBehaviour* tone = Make<ToneBehaviour>();
        go->AddComponentInternal(*tone);
        return tone;
    }
};

// Both channels must be within 0.002 of the level in the same frame, so a match on one side alone
// does not count.
bool Hears(const AudioKit::WavData& out, float level)
{
    for (size_t i = 0; i < out.Frames(); ++i)
        if (std::fabs(out.samples[i * 2] - level) < 0.002f && std::fabs(out.samples[i * 2 + 1] - level) < 0.002f)
            return true;
    return false;
}
} // namespace

TEST_F(SourceFilterTest, ASourceWithoutAClipPlaysItsScriptFilter)
{
    StartAudio(AudioKit::FMOD_OUTPUTTYPE_WAVWRITER);
    GameObject* go = MakeGameObject("tone");
    // The script is added before the source is made, so the source finds it on the object without
    // a message.
    ToneBehaviour* tone = AddTone(go);
    AudioSource* source = MakeSource(go, nullptr);
    source->SetSpatialBlend(0.0f);
    source->Play(0);
    // With no clip the source plays the filter's own unit. This has to be an ASSERT, because the
    // lines below go on to use the filter and its unit.
    ASSERT_NE(source->GetPlayingDSP(), nullptr);
    EXPECT_EQ(source->GetPlayingDSP(), tone->GetCustomFilter(false)->GetDSP());
    EXPECT_EQ(tone->GetCustomFilter(false)->m_SourceOwner, source);
    // A new unit starts bypassed and this component never switches it on, so without this line the
    // recording would hold no tone.
    tone->GetCustomFilter(false)->GetDSP()->setBypass(false);
    for (int i = 0; i < 10; ++i)
    {
        Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(source->IsPlaying());
    source->Stop(true);
    EXPECT_EQ(source->GetPlayingDSP(), nullptr);
    // Stopping gives up the source's claim but keeps the filter, so a later Play or a listener can
    // take it.
    EXPECT_EQ(tone->GetCustomFilter(false)->m_SourceOwner, nullptr);
    // Releasing the source's kit resources also releases the unit of the script filter. The filter
    // object survives with a null DSP.
    source->ReleaseKitResources();
    EXPECT_EQ(tone->GetCustomFilter(false)->GetDSP(), nullptr);
    EXPECT_TRUE(Hears(StopAndRead(), 0.3f));
}

TEST_F(SourceFilterTest, ASourceWithAClipRunsItsScriptFiltersOnItsWetGroup)
{
    StartAudio();
    GameObject* go = MakeGameObject("s");
    ToneBehaviour* tone = AddTone(go);
    AudioSource* source = MakeSource(go, MakeConstantClip(0.5f, 48000));
    source->Play(0);
    // With a clip the source has a sound of its own to play, so the filter works as an effect on
    // its wet group and is not the playing unit.
    EXPECT_EQ(source->GetPlayingDSP(), nullptr);
    AudioKit::DSP* unit = tone->GetCustomFilter(false)->GetDSP();
    ASSERT_NE(unit, nullptr);
    AudioKit::DSP* head = nullptr;
    source->GetWetGroup()->getDSPHead(&head);
    AudioKit::DSP* above = nullptr;
    head->getOutput(0, &above, nullptr);
    EXPECT_EQ(above, unit);
    // Stopping the last channel takes the units out of the graph.
    source->Stop(true);
    // It starts at -1 so that the expected 0 can only come from the call.
    int outputs = -1;
    unit->getNumOutputs(&outputs);
    // The unit still exists and can be queried. It just feeds nothing any more.
    EXPECT_EQ(outputs, 0);
}

TEST_F(SourceFilterTest, AScriptAddedToAPlayingSourceJoinsItsWetGroup)
{
    StartAudio();
    GameObject* go = MakeGameObject("s");
    AudioSource* source = MakeSource(go, MakeConstantClip(0.5f, 48000));
    source->Play(0);
    ToneBehaviour* later = AddTone(go);
    // The source is already playing, but it has not heard of the new component, so no filter has
    // been requested yet.
    EXPECT_EQ(later->GetCustomFilter(false), nullptr);
    MessageData data;
    // On this message the source looks at its object again, has the new script make its filter and
    // links the unit into the wet group while the clip plays on.
    source->DispatchMessageToSelf(kOnDidAddComponent, data);
    ASSERT_NE(later->GetCustomFilter(false), nullptr);
    AudioKit::DSP* head = nullptr;
    source->GetWetGroup()->getDSPHead(&head);
    AudioKit::DSP* above = nullptr;
    head->getOutput(0, &above, nullptr);
    EXPECT_EQ(above, later->GetCustomFilter(false)->GetDSP());
    // The source goes before the script it reaches through its object (the fixture frees
    // components newest first).
    Object::DestroyAndFree(source);
}

TEST_F(SourceFilterTest, AFilterTheListenerTookIsNotPlayedByASource)
{
    StartAudio();
    GameObject* go = MakeGameObject("both");
    ToneBehaviour* tone = AddTone(go);
    AudioListener* listener = MakeListener(go);
    // The listener has its claim on the filter before the source is even made. An owner on either
    // side keeps the other side away, as the listener test above shows for a filter that a source
    // holds.
    listener->AddFilter(tone->GetCustomFilter(true));
    AudioSource* source = MakeSource(go, nullptr);
    source->Play(0);
    EXPECT_EQ(source->GetPlayingDSP(), nullptr);
    // There is no clip and the only filter is taken, so Play has nothing to start and leaves no
    // channel.
    EXPECT_FALSE(source->GetMainChannel().IsValid());
    listener->RemoveFilter(tone->GetCustomFilter(false));
}

TEST_F(SourceFilterTest, AListenerTakesTheScriptFiltersOfItsObjectAndOnesAddedLater)
{
    StartAudio();
    GameObject* go = MakeGameObject("ear");
    ToneBehaviour* first = AddTone(go);
    // The listener picks up the script that is already on its object by itself, without a message.
    AudioListener* listener = MakeListener(go);
    ASSERT_NE(first->GetCustomFilter(false), nullptr);
    EXPECT_EQ(first->GetCustomFilter(false)->m_ListenerOwner, listener);
    AudioKit::DSP* head = nullptr;
    manager->GetChannelGroup_FX_IgnoreVolume()->getDSPHead(&head);
    AudioKit::DSP* above = nullptr;
    head->getOutput(0, &above, nullptr);
    EXPECT_EQ(above, first->GetCustomFilter(false)->GetDSP());
    // A script added at run time: the object's component-added message attaches it at once.
    ToneBehaviour* later = AddTone(go);
    // The filter is still missing here, so it is the message below that attaches it.
    EXPECT_EQ(later->GetCustomFilter(false), nullptr);
    MessageData data;
    listener->DispatchMessageToSelf(kOnDidAddComponent, data);
    ASSERT_NE(later->GetCustomFilter(false), nullptr);
    EXPECT_EQ(later->GetCustomFilter(false)->m_ListenerOwner, listener);
    // Switched off, the listener keeps its filters and still takes a newly added one.
    listener->SetEnabled(false);
    ToneBehaviour* whileOff = AddTone(go);
    listener->DispatchMessageToSelf(kOnDidAddComponent, data);
    ASSERT_NE(whileOff->GetCustomFilter(false), nullptr);
    EXPECT_EQ(whileOff->GetCustomFilter(false)->m_ListenerOwner, listener);
    // The first filter is checked again to show that neither switching off nor the later additions
    // cost the listener what it already had.
    EXPECT_EQ(first->GetCustomFilter(false)->m_ListenerOwner, listener);
}
