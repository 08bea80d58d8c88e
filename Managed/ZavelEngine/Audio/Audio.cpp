/*
 * Connects the managed audio classes to the engine in both directions. Outgoing calls are looked
 * up by their full managed signature and take the wrapper as first argument. Incoming events reach
 * the invokers, which hand them to whatever delegate the clip or the settings class holds at that
 * moment. The definitions at the end publish those invokers to the runtime's metadata, so they
 * must be registered before the engine can find them by name.
 */
#include "Managed/ZavelEngine/Audio/Audio.h"

#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
// Internal calls take plain object pointers. A null reference becomes a null pointer, so clearing
// a clip or mixer group passes null to the engine.
RtObject* Raw(const Ref<System::Object>& o) { return reinterpret_cast<RtObject*>(o.Get()); }
// Widens to exactly 1 or 0, so a callee that reads one byte of the argument and one that reads all
// four see the same value.
int32_t Flag(bool b) { return b ? 1 : 0; }
} // namespace

// Holds nothing until a handler is assigned; until then a configuration change passes without
// effect.
DelegateRef<AudioSettings::AudioConfigurationChangeHandler> AudioSettings::OnAudioConfigurationChanged;

float AudioClip::get_length() { return VANTIX_ICALL(float (*)(AudioClip*), "ZavelEngine.AudioClip::get_length()")(this); }
void AudioClip::InvokePCMReaderCallback_Internal(ArrayRef<float> data)
{
    DelegateRef<SampleReaderCallback> callback = m_PCMReaderCallback; // one read: the field may change meanwhile
    if (callback != nullptr)
        callback->Invoke(data);
}
void AudioClip::InvokePCMSetPositionCallback_Internal(int32_t position)
{
    DelegateRef<SamplePositionCallback> callback = m_PCMSetPositionCallback;
    if (callback != nullptr)
        callback->Invoke(position);
}

void AudioSettings::InvokeOnAudioConfigurationChanged(bool deviceWasChanged)
{
    // Assigning to the static field while the handlers run does not affect this call, which works
    // on its own reference.
    DelegateRef<AudioConfigurationChangeHandler> handlers = OnAudioConfigurationChanged;
    if (handlers != nullptr)
        handlers->Invoke(deviceWasChanged);
}

// The engine's audio calls take and give C++ bools: results are read as one byte.
float AudioSource::get_volume() { return VANTIX_ICALL(float (*)(AudioSource*), "ZavelEngine.AudioSource::get_volume()")(this); }
void AudioSource::set_volume(float value)
{
    VANTIX_ICALL(void (*)(AudioSource*, float), "ZavelEngine.AudioSource::set_volume(System.Single)")(this, value);
}
void AudioSource::set_clip(Ref<AudioClip> value)
{
    VANTIX_ICALL(void (*)(AudioSource*, RtObject*), "ZavelEngine.AudioSource::set_clip(ZavelEngine.AudioClip)")(this, Raw(value));
}
void AudioSource::set_outputAudioMixerGroup(Ref<Audio::AudioMixerGroup> value)
{
    VANTIX_ICALL(void (*)(AudioSource*, RtObject*), "ZavelEngine.AudioSource::set_outputAudioMixerGroup(ZavelEngine.Audio.AudioMixerGroup)")(
        this, Raw(value));
}
void AudioSource::Play(uint64_t delay)
{
    VANTIX_ICALL(void (*)(AudioSource*, uint64_t), "ZavelEngine.AudioSource::Play(System.UInt64)")(this, delay);
}
void AudioSource::Pause()
{
    // The engine's name for this call differs from the method's and lists the source as a
    // parameter, as for a static method. The C++ argument list is the same as for an instance
    // call.
    VANTIX_ICALL(void (*)(AudioSource*), "ZavelEngine.AudioSource::INTERNAL_CALL_Pause(ZavelEngine.AudioSource)")(this);
}
void AudioSource::UnPause()
{
    VANTIX_ICALL(void (*)(AudioSource*), "ZavelEngine.AudioSource::INTERNAL_CALL_UnPause(ZavelEngine.AudioSource)")(this);
}
void AudioSource::Stop() { VANTIX_ICALL(void (*)(AudioSource*), "ZavelEngine.AudioSource::Stop()")(this); }
// Reading this result as int32_t, as the Behaviour calls do, would take in the upper bytes of the
// return register, which a C++ bool leaves undefined.
bool AudioSource::get_isPlaying() { return VANTIX_ICALL(bool (*)(AudioSource*), "ZavelEngine.AudioSource::get_isPlaying()")(this); }
void AudioSource::PlayOneShot(Ref<AudioClip> clip, float volumeScale)
{
    VANTIX_ICALL(void (*)(AudioSource*, RtObject*, float), "ZavelEngine.AudioSource::PlayOneShot(ZavelEngine.AudioClip,System.Single)")(
        this, Raw(clip), volumeScale);
}
void AudioSource::set_loop(bool value)
{
    VANTIX_ICALL(void (*)(AudioSource*, int32_t), "ZavelEngine.AudioSource::set_loop(System.Boolean)")(this, Flag(value));
}
void AudioSource::set_mute(bool value)
{
    VANTIX_ICALL(void (*)(AudioSource*, int32_t), "ZavelEngine.AudioSource::set_mute(System.Boolean)")(this, Flag(value));
}
} // namespace ZavelEngine

using namespace ZavelEngine;

VANTIX_DEFINE(Audio::AudioMixerGroup, ZavelEngine::Object, "ZavelEngine.dll", "ZavelEngine.Audio", "AudioMixerGroup", kTypePublic) {}
VANTIX_DEFINE(AudioClip, ZavelEngine::Object, "ZavelEngine.dll", "ZavelEngine", "AudioClip", kTypePublic | kTypeSealed)
{
    // These names are a contract with the engine: a renamed invoker is no longer found under the
    // old name.
    VANTIX_METHOD(InvokePCMReaderCallback_Internal);
    VANTIX_METHOD(InvokePCMSetPositionCallback_Internal);
}
VANTIX_DEFINE(AudioSettings, System::Object, "ZavelEngine.dll", "ZavelEngine", "AudioSettings", kTypePublic | kTypeSealed)
{
    VANTIX_STATIC(OnAudioConfigurationChanged);
    VANTIX_METHOD(InvokeOnAudioConfigurationChanged);
}
VANTIX_DEFINE(AudioSource, Behaviour, "ZavelEngine.dll", "ZavelEngine", "AudioSource", kTypePublic | kTypeSealed)
{
    VANTIX_PROPERTY(volume);
}

// None of these classes derives from another in the list, so their order expresses no
// base-before-derived need.
void RegisterZavelEngineAudioClasses()
{
    RegisterManagedClass<Audio::AudioMixerGroup>();
    RegisterManagedClass<AudioClip>();
    RegisterManagedClass<AudioSettings>();
    RegisterManagedClass<AudioSource>();
}
