// The managed audio API: the source's bindings and its play delay, and the three invokers the
// engine calls by name with and without a callback set.
#include <functional>

#include "Managed/ZavelEngine/Audio/Audio.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace
{

// Calls a method of `target` the way the engine does: by name, through the runtime.
void InvokeByName(RtClass* klass, const char* name, void* target, void** args)
{
    // The lookup asks for a method with one parameter, which fits the three invokers called below.
    // A failed ASSERT here returns from this helper alone; the calling test goes on.
    RtMethod* method = rt_class_get_method_from_name(klass, name, 1);
    ASSERT_NE(method, nullptr) << name;
    // A managed exception comes back through this pointer instead of being thrown, so it has to be
    // checked after the call.
    RtObject* exception = nullptr;
    rt_api_runtime_invoke(method, target, args, &exception);
    EXPECT_EQ(exception, nullptr) << name;
}
} // namespace

class AudioApiTests : public CoreApiFixture
{
protected:
    // The handler list is static and outlives the test. Handlers added below capture a local
    // vector by reference, so a list left set would call into a dead stack frame.
    void TearDown() override
    {
        ZE::AudioSettings::OnAudioConfigurationChanged = nullptr;
        CoreApiFixture::TearDown();
    }
};

TEST_F(AudioApiTests, SourceCallsReachTheEngineUnderTheirNames)
{
    // Objects made with New have no engine object behind them, so a call that gets through to the
    // engine shows itself by raising NullReferenceException.
    Ref<ZE::AudioSource> dead = New<ZE::AudioSource>();
    Ref<ZE::AudioClip> clip = New<ZE::AudioClip>();
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"get_volume", [&] { dead->get_volume(); }},
        {"set_volume", [&] { dead->set_volume(0.5f); }},
        {"set_clip", [&] { dead->set_clip(clip); }},
        {"set_outputAudioMixerGroup", [&] { dead->set_outputAudioMixerGroup(nullptr); }},
        {"Pause", [&] { dead->Pause(); }},
        {"UnPause", [&] { dead->UnPause(); }},
        {"Stop", [&] { dead->Stop(); }},
        {"get_isPlaying", [&] { dead->get_isPlaying(); }},
        {"set_loop", [&] { dead->set_loop(true); }},
        {"set_mute", [&] { dead->set_mute(true); }},
        {"clip length", [&] { clip->get_length(); }},
    };
    // The first member is just the label printed on a failure, which is why "clip length" can
    // stand for a call on the clip.
    for (const auto& [name, call] : calls)
        EXPECT_EQ(RaisedClass(call), "NullReferenceException") << name;

    // A clip without its engine object is dropped by the engine before it looks at the source.
    EXPECT_EQ(RaisedClass([&] { dead->PlayOneShot(clip, 0.5f); }), "nothing");

    // Play() passes no delay; an explicit one draws the engine's warning.
    m_Log.messages.clear();
    // Both forms raise the same exception on this source, so the log count tells them apart: still
    // 0 after Play(), 1 after Play(44100).
    EXPECT_EQ(RaisedClass([&] { dead->Play(); }), "NullReferenceException");
    EXPECT_EQ(m_Log.Count("Delayed playback"), 0);
    EXPECT_EQ(RaisedClass([&] { dead->Play(44100); }), "NullReferenceException");
    EXPECT_EQ(m_Log.Count("Delayed playback"), 1);
}

TEST_F(AudioApiTests, ClipCallbacksRunOnlyWhenSet)
{
    Ref<ZE::AudioClip> clip = New<ZE::AudioClip>();
    ArrayRef<float> samples = System::Array<float>::New(4);
    int32_t position = 42;
    // Arguments go in as an array of pointers: a reference type passes the object's own pointer, a
    // value type the address of its value.
    void* readArgs[] = {samples.Get()};
    void* positionArgs[] = {&position};
    // Nothing set: the engine's calls do nothing.
    InvokeByName(ClassOf<ZE::AudioClip>(), "InvokePCMReaderCallback_Internal", clip.Get(), readArgs);
    InvokeByName(ClassOf<ZE::AudioClip>(), "InvokePCMSetPositionCallback_Internal", clip.Get(), positionArgs);

    // The start value differs from the 42 passed in, so the final check cannot pass unless the
    // callback ran.
    int32_t seenPosition = -1;
    clip->m_PCMReaderCallback = System::Delegate<ZE::AudioClip::SampleReaderCallback>::From([](ArrayRef<float> data) {
        for (float& f : *data)
            f = 0.5f;
    });
    clip->m_PCMSetPositionCallback =
        System::Delegate<ZE::AudioClip::SamplePositionCallback>::From([&seenPosition](int32_t p) { seenPosition = p; });
    InvokeByName(ClassOf<ZE::AudioClip>(), "InvokePCMReaderCallback_Internal", clip.Get(), readArgs);
    InvokeByName(ClassOf<ZE::AudioClip>(), "InvokePCMSetPositionCallback_Internal", clip.Get(), positionArgs);
    // Element 3 is the last of the four, and reading it through the test's own reference shows
    // that the callback wrote into the caller's array.
    EXPECT_EQ((*samples)[3], 0.5f);
    EXPECT_EQ(seenPosition, 42);
}

TEST_F(AudioApiTests, ConfigurationChangeReachesEveryHandler)
{
    bool changed = true;
    // The array holds the address of `changed`, not its value. The invoker is static, so the calls
    // below pass a null target.
    void* args[] = {&changed};
    InvokeByName(ClassOf<ZE::AudioSettings>(), "InvokeOnAudioConfigurationChanged", nullptr, args); // no handler: nothing

    std::vector<std::string> heard;
    AddHandler(ZE::AudioSettings::OnAudioConfigurationChanged,
               System::Delegate<ZE::AudioSettings::AudioConfigurationChangeHandler>::From(
                   [&heard](bool device) { heard.push_back(device ? "mixer: device" : "mixer: settings"); }));
    AddHandler(ZE::AudioSettings::OnAudioConfigurationChanged,
               System::Delegate<ZE::AudioSettings::AudioConfigurationChangeHandler>::From(
                   [&heard](bool device) { heard.push_back(device ? "radio: device" : "radio: settings"); }));
    // One call runs both handlers in the order they were added. The pass with true gives the two
    // "device" entries, the direct call with false the two "settings" entries after them.
    InvokeByName(ClassOf<ZE::AudioSettings>(), "InvokeOnAudioConfigurationChanged", nullptr, args);
    changed = false;
    ZE::AudioSettings::InvokeOnAudioConfigurationChanged(changed);
    EXPECT_EQ(heard, (std::vector<std::string>{"mixer: device", "radio: device", "mixer: settings", "radio: settings"}));
}
