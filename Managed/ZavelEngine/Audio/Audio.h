// The audio share of the managed engine API: clips with their streaming callbacks, the audio
// settings' configuration-changed handlers and the audio source. The engine calls the three
// invokers by name; everything else is one internal call.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace ZavelEngine
{
namespace Audio
{
struct AudioMixerGroup : Object
{
    VANTIX_OBJECT(AudioMixerGroup);
};
} // namespace Audio

struct AudioClip : Object
{
    using SampleReaderCallback = void(Vantix::ArrayRef<float> data);
    using SamplePositionCallback = void(int32_t position);
    VANTIX_OBJECT(AudioClip);
    VANTIX_FIELD(Vantix::DelegateRef<SampleReaderCallback>, m_PCMReaderCallback, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vantix::DelegateRef<SamplePositionCallback>, m_PCMSetPositionCallback, Vantix::kFieldPrivate);

    float get_length();
    // Called by the engine's streaming, on whichever thread streams; no callback: nothing.
    void InvokePCMReaderCallback_Internal(Vantix::ArrayRef<float> data);
    void InvokePCMSetPositionCallback_Internal(int32_t position);
};

struct AudioSettings : System::Object
{
    using AudioConfigurationChangeHandler = void(bool deviceWasChanged);
    VANTIX_OBJECT(AudioSettings);
    static Vantix::DelegateRef<AudioConfigurationChangeHandler> OnAudioConfigurationChanged;

    // Called by the engine by name.
    static void InvokeOnAudioConfigurationChanged(bool deviceWasChanged);
};

struct AudioSource : Behaviour
{
    VANTIX_OBJECT(AudioSource);

    float get_volume();
    void set_volume(float value);
    void set_clip(Ref<AudioClip> value);
    void set_outputAudioMixerGroup(Ref<Audio::AudioMixerGroup> value);
    // The delay counts samples at 44 100 Hz; the engine warns about any delay but 0.
    void Play(uint64_t delay);
    void Play() { Play(0); }
    void Pause();
    void UnPause();
    void Stop();
    bool get_isPlaying();
    void PlayOneShot(Ref<AudioClip> clip, float volumeScale);
    void set_loop(bool value);
    void set_mute(bool value);
};
} // namespace ZavelEngine
