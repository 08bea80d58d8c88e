/*
 * Puts the audio subsystem behind the IAudio interface and connects it to scripts in both
 * directions. RegisterAudioModule hooks the creation and destruction of one module object into the
 * global callbacks, and creation also installs the handler that tells scripts about configuration
 * changes. The module keeps no state of its own: calls meant for the manager look it up each time
 * and do nothing when there is none. Calls from scripts unwrap a native pointer from the managed
 * wrapper and forward to AudioSource or AudioClip. Calls into scripts go through a table of
 * managed methods that is built on first use.
 */
#include "Runtime/Audio/AudioModule.h"

#include <cstring>
#include <new>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioCustomFilter.h"
#include "Runtime/Audio/AudioKitResult.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/CodeBehaviourAudioFilter.h"
#include "Runtime/Audio/mixer/AudioMixer.h"
#include "Runtime/Audio/sound/SoundManager.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Scripting/CommonClassCallbacks.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
class AudioModule : public IAudio
{
public:
    void SetListenerPause(bool pause) override
    {
        if (AudioManager* m = GetAudioManagerPtr())
            m->SetListenerPause(pause);
    }
    void SetPlayerPause(bool pause) override
    {
        if (AudioManager* m = GetAudioManagerPtr())
            m->SetPlayerPause(pause);
    }
    void FixedUpdate(float fixedDeltaTime) override
    {
        if (AudioManager* m = GetAudioManagerPtr())
            m->FixedUpdate(fixedDeltaTime);
    }
    // The manager's update runs the sound manager's at its end.
    void Update(float deltaTime) override
    {
        if (AudioManager* m = GetAudioManagerPtr())
            m->Update(deltaTime);
    }
    // Movie calls made through the interface are accepted and have no effect.
    void StopMovies() override {}
    void UpdateMovies() override {}
    void PauseMovies() override {}
    void MovieHook7() override {}
    void MovieHook8() override {}
    // Returns a fully initialised clip, or null when either the object could not be created or
    // InitStream refused the download; the caller cannot tell the two apart.
    AudioClip* CreateClipFromDownload(AudioDownload* download, bool stream, bool sample, int audioType) override
    {
        AudioClip* clip = static_cast<AudioClip*>(ClassRegistry::CreateObject(AudioClip::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        if (clip == nullptr)
            return nullptr;
        // Both steps come before InitStream, so the defaults cannot overwrite what it sets from
        // the download.
        clip->CreateLegacyData();
        clip->SetDefaultValues();
        if (!clip->InitStream(download, stream, sample, audioType))
        {
            // The caller only gets null and has no pointer to release, so the half-made clip must
            // be destroyed here.
            Object::DestroyAndFree(clip);
            return nullptr;
        }
        return clip;
    }
    bool IsSupportedStreamType(const char* extension) override { return IsSupportedStreamAudioType(extension); }
    AudioKit::DSP* GetOrCreateFilterDSP(AudioCustomFilter* filter) override { return filter != nullptr ? filter->GetOrCreateDSP() : nullptr; }
    // The caller owns the filter and returns it through DeleteObject, whose plain delete matches
    // the plain new here.
    AudioCustomFilter* CreateCustomFilter(AudioFilterScript* behaviour) override { return new AudioCustomFilter(behaviour); }
    void DeleteObject(AudioCustomFilter* object) override { delete object; }
    AudioKit::DSP* GetFilterDSP(AudioCustomFilter* filter) override { return filter != nullptr ? filter->GetDSP() : nullptr; }
    void SetDSPBypass(AudioKit::DSP* dsp, bool bypass) override
    {
        if (dsp != nullptr)
            AUDIO_REPORT(dsp->setBypass(bypass), "dsp->setBypass");
    }
    void ActivateAudioManager(int mode) override
    {
        if (AudioManager* m = GetAudioManagerPtr())
            m->PostLoadActivate(mode);
    }
    bool SelectOutputDriver(const AudioKit::FMOD_GUID* id) override
    {
        AudioManager* m = GetAudioManagerPtr();
        // False stands both for a missing manager and for a driver the manager did not select.
        return m != nullptr && m->SelectOutputDriver(id);
    }
    void SetOutputDeviceId(const AudioKit::FMOD_GUID* id) override
    {
        if (AudioManager* m = GetAudioManagerPtr())
            m->StoreOutputDeviceId(id);
    }
};

// Set only between CreateAudioModule and DestroyAudioModule; outside that span GetIAudio returns
// null.
AudioModule* gModule = nullptr;

// Fills the second callback phase, in which this module has no work.
void DoNothing() {}
} // namespace

IAudio* GetIAudio() { return gModule; }

void CreateAudioModule()
{
    // A repeated call keeps the existing module and does not install the scripting handler again.
    if (gModule != nullptr)
        return;
    // The object is built in labelled memory with placement new, so DestroyAudioModule has to run
    // the destructor by hand and free with the same label; a plain delete would not match.
    void* memory = MemAlloc(sizeof(AudioModule), 16, kMemAudio, 0, __FILE__, __LINE__);
    gModule = new (memory) AudioModule();
    InstallAudioScriptingCallbacks();
}

void DestroyAudioModule()
{
    if (gModule == nullptr)
        return;
    gModule->~AudioModule();
    MemFree(gModule, kMemAudio);
    gModule = nullptr;
}

void RegisterAudioModule()
{
    // Only creation and cleanup wait for the global callbacks. The internal calls and the
    // behaviour hooks below are set up at once, before any module exists.
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&CreateAudioModule);
    callbacks.second.Register(&DoNothing);
    callbacks.cleanup.Register(&DestroyAudioModule);
    RegisterAudioInternalCalls();
    InstallCodeBehaviourAudioHooks();
}

// ---------------------------------------------------------------------------------------------
// Internal calls

namespace
{
// A null wrapper, or one without a native object, raises NullReferenceException with an empty
// message, as every engine-object binding does.
template<class T> T* NativeOf(Vantix::EngineObjectWrapper* wrapper)
{
    // The return below dereferences the wrapper, so this check relies on RaiseNullException not
    // coming back.
    if (wrapper == nullptr || wrapper->m_CachedPtr == nullptr)
        Scripting::RaiseNullException();
    // The cast checks no class: T has to agree with the managed type that the binding was declared
    // for.
    return static_cast<T*>(wrapper->m_CachedPtr);
}
// For arguments that may be null, or for use before the raising check; a wrapper without a native
// object also gives null.
template<class T> T* NativeOrNull(Vantix::EngineObjectWrapper* wrapper)
{
    return wrapper != nullptr ? static_cast<T*>(wrapper->m_CachedPtr) : nullptr;
}

float AudioClip_get_length(Vantix::EngineObjectWrapper* clip) { return NativeOf<AudioClip>(clip)->GetLength(); }
float AudioSource_get_volume(Vantix::EngineObjectWrapper* s) { return NativeOf<AudioSource>(s)->GetVolume(); }
void AudioSource_set_volume(Vantix::EngineObjectWrapper* s, float v) { NativeOf<AudioSource>(s)->SetVolume(v); }
void AudioSource_set_clip(Vantix::EngineObjectWrapper* s, Vantix::EngineObjectWrapper* clip)
{
    // A null source raises, while a null clip is passed on as null.
    NativeOf<AudioSource>(s)->SetAudioClip(NativeOrNull<AudioClip>(clip));
}
void AudioSource_set_outputAudioMixerGroup(Vantix::EngineObjectWrapper* s, Vantix::EngineObjectWrapper* group)
{
    AudioSource* source = NativeOf<AudioSource>(s);
    // The group is found by instance id and not through its cached pointer, so a group wrapper
    // without a native object does not raise here. A null group becomes id 0.
    const InstanceID id = group != nullptr ? group->m_InstanceID : 0;
    source->SetOutputAudioMixerGroup(FindObjectOfType<AudioMixerGroup>(id));
}
void AudioSource_Play(Vantix::EngineObjectWrapper* s, uint64_t delay)
{
    // The warning needs an instance id before the source has been checked, hence the lookup that
    // does not raise. With a null source and a nonzero delay the warning is logged with id 0, and
    // the exception follows at the Play call.
    AudioSource* source = NativeOrNull<AudioSource>(s);
    if (delay != 0)
        ReportLogMessage("Delayed playback via the optional argument of Play is deprecated. Use PlayDelayed instead!", 0, __FILE__, __LINE__,
                         kLogModeScriptingWarning, source != nullptr ? source->GetInstanceID() : 0);
    // The delay counts samples at a fixed 44100 per second, whatever the output rate, and is
    // handed over as negative seconds: 22050 becomes -0.5. A delay of 0 gives negative zero, which
    // compares equal to 0.
    NativeOf<AudioSource>(s)->Play(-double(delay) * (1.0 / 44100.0));
}
void AudioSource_Stop(Vantix::EngineObjectWrapper* s) { NativeOf<AudioSource>(s)->Stop(true); }
void AudioSource_Pause(Vantix::EngineObjectWrapper* s) { NativeOf<AudioSource>(s)->Pause(); }
void AudioSource_UnPause(Vantix::EngineObjectWrapper* s) { NativeOf<AudioSource>(s)->UnPause(); }
bool AudioSource_get_isPlaying(Vantix::EngineObjectWrapper* s) { return NativeOf<AudioSource>(s)->IsPlaying(); }
void AudioSource_PlayOneShot(Vantix::EngineObjectWrapper* s, Vantix::EngineObjectWrapper* clip, float volumeScale)
{
    AudioClip* native = NativeOrNull<AudioClip>(clip);
    // Tested before the source is unwrapped, so a null clip returns quietly even when the source
    // is null too.
    if (native == nullptr)
        return;
    NativeOf<AudioSource>(s)->PlayOneShot(*native, volumeScale);
}
void AudioSource_set_loop(Vantix::EngineObjectWrapper* s, bool loop) { NativeOf<AudioSource>(s)->SetLoop(loop); }
void AudioSource_set_mute(Vantix::EngineObjectWrapper* s, bool mute) { NativeOf<AudioSource>(s)->SetMute(mute); }

AudioScriptingClasses* gScriptingClasses = nullptr; // main thread
// Stays true once set: the table can be dropped and rebuilt many times, but its callbacks are
// registered once.
bool gScriptingCallbacksRegistered = false;

// Entries can end up null when a lookup fails, so users test them before invoking.
void LookUpAudioScriptingClasses(AudioScriptingClasses& c)
{
    c.invokePCMReaderCallback = Scripting::GetMethodOrLog("ZavelEngine.dll", "ZavelEngine", "AudioClip", "InvokePCMReaderCallback_Internal");
    c.invokePCMSetPositionCallback =
        Scripting::GetMethodOrLog("ZavelEngine.dll", "ZavelEngine", "AudioClip", "InvokePCMSetPositionCallback_Internal");
    c.invokeOnAudioConfigurationChanged =
        Scripting::GetMethodOrLog("ZavelEngine.dll", "ZavelEngine", "AudioSettings", "InvokeOnAudioConfigurationChanged");
    c.webCamDevice = Scripting::LookupClassByName("ZavelEngine.dll", "ZavelEngine", "WebCamDevice");
}

// The managed side of the configuration-change message (a missing method was logged when the
// table was filled).
void DeliverConfigurationChangedToScripts(bool deviceWasChanged)
{
    // Asking for the table builds it if it is not there yet, so a change can be delivered before
    // anything else has used it.
    RtMethod* method = GetAudioScriptingClasses().invokeOnAudioConfigurationChanged;
    if (method == nullptr)
        return;
    // The array holds the address of the bool, not its value; the parameter stays alive until the
    // invoke returns.
    void* args[1] = {&deviceWasChanged};
    RtObject* exception = nullptr;
    // No instance is passed. A managed exception comes back through the last argument and is
    // logged below, so it does not reach the native caller.
    rt_api_runtime_invoke(method, nullptr, args, &exception);
    if (exception != nullptr)
    {
        char* message = rt_exception_get_message(exception);
        ReportLogMessage(message != nullptr ? message : "exception in OnAudioConfigurationChanged", 0, __FILE__, __LINE__, kLogModeScriptingException, 0);
        // The message text belongs to this function and is released after logging; freeing null
        // does nothing when the fixed text was used.
        std::free(message);
    }
}
} // namespace

// The argument is ignored, and the direct call passes null.
void FillAudioScriptingClasses(void*)
{
    // The new table is current before its lookups run; the one it replaces goes after.
    void* memory = MemAlloc(sizeof(AudioScriptingClasses), alignof(AudioScriptingClasses), kMemScriptManager, 0, __FILE__, __LINE__);
    AudioScriptingClasses* previous = gScriptingClasses;
    // A request for the table made while the lookups run finds this one and does not start another
    // fill.
    gScriptingClasses = new (memory) AudioScriptingClasses();
    // References handed out earlier dangle from here on, so callers should fetch the table for
    // each use and not keep it. No destructor runs, so the struct must not gain members that need
    // one.
    if (previous != nullptr)
        MemFree(previous, kMemScriptManager);
    LookUpAudioScriptingClasses(*gScriptingClasses);
}

void ClearAudioScriptingClasses()
{
    if (gScriptingClasses == nullptr)
        return;
    MemFree(gScriptingClasses, kMemScriptManager);
    // Null makes the next GetAudioScriptingClasses call build a new table.
    gScriptingClasses = nullptr;
}

const AudioScriptingClasses& GetAudioScriptingClasses()
{
    // The first call fills the table and registers the callbacks. After a clear, the next call
    // fills it again but skips the registration.
    if (gScriptingClasses == nullptr)
    {
        FillAudioScriptingClasses(nullptr);
        // Rebuilt with the scripting runtime's common classes from now on, and dropped with them.
        if (!gScriptingCallbacksRegistered)
        {
            gScriptingCallbacksRegistered = true;
            Scripting::RegisterCommonClassCallbacks(&FillAudioScriptingClasses, &ClearAudioScriptingClasses);
        }
    }
    return *gScriptingClasses;
}

void RegisterAudioInternalCalls()
{
    struct Entry { const char* name; const void* fn; };
    // The casts drop the function types, so the compiler cannot notice a signature that differs
    // from the managed declaration; the two must be kept in step by hand. The names are registered
    // exactly as written, including the INTERNAL_CALL_ prefix on Pause and UnPause.
    const Entry entries[] = {
        {"ZavelEngine.AudioClip::get_length", reinterpret_cast<const void*>(&AudioClip_get_length)},
        {"ZavelEngine.AudioSource::get_volume", reinterpret_cast<const void*>(&AudioSource_get_volume)},
        {"ZavelEngine.AudioSource::set_volume", reinterpret_cast<const void*>(&AudioSource_set_volume)},
        {"ZavelEngine.AudioSource::set_clip", reinterpret_cast<const void*>(&AudioSource_set_clip)},
        {"ZavelEngine.AudioSource::set_outputAudioMixerGroup", reinterpret_cast<const void*>(&AudioSource_set_outputAudioMixerGroup)},
        {"ZavelEngine.AudioSource::Play", reinterpret_cast<const void*>(&AudioSource_Play)},
        {"ZavelEngine.AudioSource::Stop", reinterpret_cast<const void*>(&AudioSource_Stop)},
        {"ZavelEngine.AudioSource::INTERNAL_CALL_Pause", reinterpret_cast<const void*>(&AudioSource_Pause)},
        {"ZavelEngine.AudioSource::INTERNAL_CALL_UnPause", reinterpret_cast<const void*>(&AudioSource_UnPause)},
        {"ZavelEngine.AudioSource::get_isPlaying", reinterpret_cast<const void*>(&AudioSource_get_isPlaying)},
        {"ZavelEngine.AudioSource::PlayOneShot", reinterpret_cast<const void*>(&AudioSource_PlayOneShot)},
        {"ZavelEngine.AudioSource::set_loop", reinterpret_cast<const void*>(&AudioSource_set_loop)},
        {"ZavelEngine.AudioSource::set_mute", reinterpret_cast<const void*>(&AudioSource_set_mute)},
    };
    // The array is gone after this function, but the names are string literals and the functions
    // are static code, so the registered pointers stay valid.
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}

void InstallAudioScriptingCallbacks() { SetAudioConfigurationChangedHandler(&DeliverConfigurationChangedToScripts); }
