/*
 * Drives the audio engine from its scripting side: internal calls are looked up by name and handed
 * fake managed wrappers, and the effects are read back from the native source and clip. The
 * fixture initialises the scripting runtime and registers the calls before a test body runs. Other
 * tests cover the module's lifetime, a configuration handler that restarts audio from inside
 * itself, and the kept table of managed methods. Counters and the configuration handler are
 * process-wide, so tests reset the counters before measuring and clear the handler when done.
 */
#include "Runtime/Audio/Tests/AudioTestSupport.h"

#include <cstring>
#include <string>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Scripting/CommonClassCallbacks.h"

namespace
{
// A managed wrapper's layout as the internal calls read it: instance id at 16, native at 24.
struct FakeWrapper
{
    // The id takes bytes 16 to 19, bytes 20 to 23 stay zero, and an 8-byte pointer at 24 ends
    // exactly at 32. The alignment lets the calls read both fields in place.
    alignas(16) unsigned char bytes[32] = {};
    FakeWrapper(int32_t id, void* native)
    {
        std::memcpy(bytes + 16, &id, 4);
        std::memcpy(bytes + 24, &native, sizeof(void*));
    }
    // Points into this object and owns nothing, so the FakeWrapper must outlive the call it is
    // passed to.
    Vantix::EngineObjectWrapper* Get() { return reinterpret_cast<Vantix::EngineObjectWrapper*>(bytes); }
};

// The lookup goes by name alone, so the compiler cannot check Fn: it has to match the registered
// function's signature exactly.
template<class Fn> Fn Call(const char* name)
{
    const void* fn = rt_lookup_internal_call(name);
    EXPECT_NE(fn, nullptr) << name;
    return reinterpret_cast<Fn>(const_cast<void*>(fn)); // clang refuses to cast the const away otherwise
}

int gConfigurationCalls = 0;
AudioManager* gManager = nullptr;
// Restarting from within the notification makes notifications nest, and the counter shows how deep
// they went. gManager must be set before this is installed.
void RestartEveryTime(bool)
{
    ++gConfigurationCalls;
    gManager->RestartSoundSystem();
}

int gMissingMethodReports = 0;
int gMissingClipMethodReports = 0; // the two clip methods only this table looks up
void CountMissingMethods(const char* message, const char*, int, bool)
{
    if (std::strstr(message, "Unable to find method") != nullptr && std::strstr(message, "[ZavelEngine.dll]ZavelEngine.Audio") != nullptr)
        ++gMissingMethodReports;
    if (std::strstr(message, "Unable to find method InvokePCM") != nullptr)
        ++gMissingClipMethodReports;
}
} // namespace

class ModuleTest : public AudioTest
{
protected:
    void SetUp() override
    {
        Vantix::InitializeCore();
        Vantix::AttachCurrentThread();
        AudioTest::SetUp();
        RegisterAudioInternalCalls();
    }
};

TEST_F(ModuleTest, InternalCallsReachTheSourceAndClip)
{
    StartAudio();
    AudioClip* clip = MakeConstantClip(0.5f, 48000);
    AudioSource* source = MakeSource(MakeGameObject("s"), nullptr);
    // gone has id 0 and a null native pointer, like a wrapper whose native object no longer
    // exists.
    FakeWrapper s(source->GetInstanceID(), source), c(clip->GetInstanceID(), clip), gone(0, nullptr);

    Call<void (*)(Vantix::EngineObjectWrapper*, Vantix::EngineObjectWrapper*)>("ZavelEngine.AudioSource::set_clip")(s.Get(), c.Get());
    EXPECT_EQ(source->GetAudioClip(), clip);
    Call<void (*)(Vantix::EngineObjectWrapper*, float)>("ZavelEngine.AudioSource::set_volume")(s.Get(), 0.25f);
    EXPECT_EQ(Call<float (*)(Vantix::EngineObjectWrapper*)>("ZavelEngine.AudioSource::get_volume")(s.Get()), 0.25f);
    EXPECT_FLOAT_EQ(Call<float (*)(Vantix::EngineObjectWrapper*)>("ZavelEngine.AudioClip::get_length")(c.Get()), 1.0f);

    auto play = Call<void (*)(Vantix::EngineObjectWrapper*, uint64_t)>("ZavelEngine.AudioSource::Play");
    play(s.Get(), 44100); // deprecated delay: one second later
    // The delay counts samples at 44100 Hz and is kept as negative seconds: 44100 gives -1.0, and
    // 0 gives 0.0.
    EXPECT_EQ(source->m_StartValue, -1.0);
    play(s.Get(), 0);
    EXPECT_EQ(source->m_StartValue, 0.0);
    EXPECT_TRUE(Call<bool (*)(Vantix::EngineObjectWrapper*)>("ZavelEngine.AudioSource::get_isPlaying")(s.Get()));
    Call<void (*)(Vantix::EngineObjectWrapper*)>("ZavelEngine.AudioSource::INTERNAL_CALL_Pause")(s.Get());
    EXPECT_FALSE(source->IsPlaying());
    Call<void (*)(Vantix::EngineObjectWrapper*)>("ZavelEngine.AudioSource::Stop")(s.Get());

    auto oneShot = Call<void (*)(Vantix::EngineObjectWrapper*, Vantix::EngineObjectWrapper*, float)>("ZavelEngine.AudioSource::PlayOneShot");
    // The null clip is dealt with before the source is resolved, so even a source without a native
    // object raises nothing; with a real clip the same source raises, as checked below.
    EXPECT_NO_THROW(oneShot(gone.Get(), nullptr, 1.0f));
    // A missing native object raises NullReferenceException with an empty message.
    const auto raised = [](auto call) {
        try
        {
            call();
        }
        catch (const Vantix::ManagedException& e)
        {
            // Joining class name and message lets one comparison check both: nothing after the
            // colon means an empty message.
            return std::string(e.Class() != nullptr ? rt_class_get_name(e.Class()) : "?") + ":" + e.Message();
        }
        return std::string("nothing");
    };
    EXPECT_EQ(raised([&] { oneShot(gone.Get(), c.Get(), 1.0f); }), "NullReferenceException:");
    EXPECT_EQ(raised([&] { Call<float (*)(Vantix::EngineObjectWrapper*)>("ZavelEngine.AudioClip::get_length")(gone.Get()); }),
              "NullReferenceException:");
    EXPECT_EQ(raised([&] { Call<void (*)(Vantix::EngineObjectWrapper*, uint64_t)>("ZavelEngine.AudioSource::Play")(gone.Get(), 0); }),
              "NullReferenceException:");
    Call<void (*)(Vantix::EngineObjectWrapper*, Vantix::EngineObjectWrapper*)>("ZavelEngine.AudioSource::set_clip")(s.Get(), nullptr);
    EXPECT_EQ(source->GetAudioClip(), nullptr);
}

TEST_F(ModuleTest, TheModuleExistsBetweenCreationAndDestruction)
{
    EXPECT_EQ(GetIAudio(), nullptr);
    CreateAudioModule();
    ASSERT_NE(GetIAudio(), nullptr);
    StartAudio();
    const uint64_t before = manager->QueryDSPClock();
    GetIAudio()->Update(0.02f);
    // One update mixes one block of 1024 frames, not the 960 that 0.02 s at 48000 Hz would give.
    EXPECT_EQ(manager->QueryDSPClock(), before + 1024);
    GetIAudio()->SetPlayerPause(true);
    EXPECT_TRUE(manager->IsSourcePaused(true));
    EXPECT_TRUE(GetIAudio()->IsSupportedStreamType("wav"));
    DestroyAudioModule();
    EXPECT_EQ(GetIAudio(), nullptr);
    SetAudioConfigurationChangedHandler(nullptr);
}

TEST_F(ModuleTest, AHandlerThatRestartsAudioEveryTimeIsRefusedAfterTwoLevels)
{
    StartAudio();
    gConfigurationCalls = 0;
    gManager = manager;
    SetAudioConfigurationChangedHandler(&RestartEveryTime);
    // This restart calls the handler (1), whose restart calls it again (2); the restart made from
    // that second level brings no third call, so the count stops at 2.
    manager->RestartSoundSystem();
    SetAudioConfigurationChangedHandler(nullptr);
    EXPECT_EQ(gConfigurationCalls, 2);
    EXPECT_NE(manager->GetFMODSystem(), nullptr);
}

// The managed members the audio engine calls are looked up once and kept: asking again looks
// nothing up, and only a rebuild of the scripting classes looks them up (and reports) again.
TEST_F(ModuleTest, TheScriptingClassTableIsLookedUpOnceAndAgainOnARebuild)
{
    // A static initialiser runs once per process, so repeating the test does not add the handler
    // again and count reports twice.
    static const bool registered = RegisterLogHandler(&CountMissingMethods);
    (void)registered;
    GetAudioScriptingClasses(); // whatever an earlier test left, the table exists now
    gMissingMethodReports = gMissingClipMethodReports = 0;
    const AudioScriptingClasses& table = GetAudioScriptingClasses();
    EXPECT_EQ(gMissingMethodReports, 0);
    // No managed engine assembly here: the methods are missing, each reported once per rebuild.
    EXPECT_EQ(table.invokeOnAudioConfigurationChanged, nullptr);
    Scripting::RunCommonClassBuilders(nullptr);
    EXPECT_EQ(gMissingClipMethodReports, 2);
    // Delivering a configuration change looks nothing up again.
    InstallAudioScriptingCallbacks();
    StartAudio();
    // Reset after StartAudio, so that only lookups made by the restart would count.
    gMissingMethodReports = 0;
    manager->RestartSoundSystem();
    EXPECT_EQ(gMissingMethodReports, 0);
    SetAudioConfigurationChangedHandler(nullptr);

    // Dropped with the scripting classes: the next use looks the members up again.
    Scripting::RunCommonClassReleasers();
    gMissingClipMethodReports = 0;
    GetAudioScriptingClasses();
    EXPECT_EQ(gMissingClipMethodReports, 2);
    GetAudioScriptingClasses();
    // Still 2: the call before rebuilt the table and this one returns the kept copy.
    EXPECT_EQ(gMissingClipMethodReports, 2);
}
