// Plays audio clips at a game object's position: one main channel for Play and any number of
// one-shot channels, all running through the source's dry and wet channel groups.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Audio/mixer/AudioMixer.h"
#include "Runtime/Audio/sound/AudioList.h"
#include "Runtime/Audio/sound/SoundChannel.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/PPtr.h"

class AudioClip;
struct AudioSpatializerData;


enum AudioRolloffMode
{
    kRolloffLogarithmic = 0,
    kRolloffLinear = 1,
    kRolloffCustom = 2,
};

class AudioSource : public AudioBehaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(AudioSource, AudioBehaviour, 82)
public:
    explicit AudioSource(MemLabelId label);
    ~AudioSource() override;
    void SetDefaultValues() override;
    void CheckConsistency() override;
    void PostLoadActivate(int mode) override;
    void CleanupBeforeDelete() override;
    // A script added to the object at run time brings its filter to the wet group at once.
    static void InitializeClass();
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    void AddToManager() override;
    void RemoveFromManager() override;
    // Driven by the audio manager: each runs the 3D update only in the source's update mode.
    using Behaviour::Update;
    using Behaviour::FixedUpdate;
    void Update(float deltaTime);
    void FixedUpdate(float fixedDeltaTime);

    void Play(double startValue = 0.0);
    void PlayOneShot(AudioClip& clip, float volumeScale);
    void Stop(bool stopOneShots);
    void Pause();
    void UnPause();
    bool IsPlaying();
    void ChannelStopped(WeakPtr<SoundChannelInstance>::SharedData* channel);
    void UpdatePauseState();
    void ScheduleMainChannel(uint64_t dspSample);
    void ShiftScheduledStart(uint64_t samples);

    void SetVolume(float volume);
    void SetPitch(float pitch);
    void SetPan(float pan);
    void SetPriority(int priority);
    void SetDopplerLevel(float level);
    void SetMinDistance(float d);
    void SetMaxDistance(float d);
    void SetLoop(bool loop);
    void SetMute(bool mute);
    void SetSpatialize(bool on);
    bool HasSpatializer() const { return m_SpatializerDSP != nullptr; }
    AudioSpatializerData* GetSpatializerData() const { return m_SpatializerData; }
    void SetRolloffMode(int mode) { m_RolloffMode = mode; }
    void SetAudioClip(AudioClip* clip);
    void SetOutputAudioMixerGroup(AudioMixerGroup* group);
    AudioClip* GetAudioClip() const;
    void SetSpatialBlend(float blend);
    float GetVolume() const { return m_Volume; }

    void SetupChannelGroups();
    void WakeUpOutputMixer();
    void ApplyRouting();
    void ApplyAllParameters();
    void ReleaseKitResources();
    // The filter units of the object's script behaviours, in component order; with create they
    // are made on demand. False when there are none.
    bool CollectFilterUnits(bool create, std::vector<AudioKit::DSP*>& units) const;
    void AttachFiltersToWetGroup();
    AudioKit::DSP* GetPlayingDSP() const { return m_PlayingDSP; }

    // 3D (frame or fixed step).
    void UpdateAll3D(float inverseDeltaTime);
    void UpdateChannel3D(SoundChannelInstance& channel, float inverseDeltaTime);
    void ApplySpatialParameters(SoundChannelInstance& channel, float distance);
    void ApplyReverbZoneMix(SoundChannelInstance& channel, float distance);
    void UpdateSpatializerMatrices();
    float EvaluateRolloff(float distance) const;
    float GetRolloffGain() const;
    float CurveLookup(const AnimationCurve& curve, float distance) const;
    // Older data: the rolloff of a version-1 source as a curve over distance.
    void ConvertLegacyRolloff(float rolloffFactor, float minVolume, float maxVolume);
    // Older data stored the distance curves over distance; now they run over distance / max.
    void ScaleLegacyCurveTimes();
    bool HasLegacyUpgrade() const { return m_LegacyUpgrade; }

    AudioListNode<AudioSource> m_PendingNode;
    AudioListNode<AudioSource> m_PlayingNode;
    double m_StartValue = 0.0;
    bool m_IgnoreListenerPause = false;
    bool m_IgnoreListenerVolume = false;

    // Serialized.
    PPtr<AudioMixerGroup> m_OutputAudioMixerGroup;
    PPtr<AudioClip> m_AudioClip;
    bool m_PlayOnAwake = true;
    float m_Volume = 1.0f;
    float m_Pitch = 1.0f;
    bool m_Loop = false;
    bool m_Mute = false;
    bool m_Spatialize = false;
    int m_Priority = 128;
    float m_DopplerLevel = 1.0f;
    float m_MinDistance = 1.0f;
    float m_MaxDistance = 500.0f;
    float m_Pan2D = 0.0f;
    int m_RolloffMode = kRolloffLogarithmic;
    bool m_BypassEffects = false;
    bool m_BypassListenerEffects = false;
    bool m_BypassReverbZones = false;
    AnimationCurve m_RolloffCustomCurve;
    AnimationCurve m_PanLevelCustomCurve;
    AnimationCurve m_SpreadCustomCurve;
    AnimationCurve m_ReverbZoneMixCustomCurve;

    SoundChannel GetMainChannel() const { return m_Channel; }
    size_t CountOneShots() const { return m_OneShots.size(); }
    const dynamic_array<SoundChannel>& GetOneShots() const { return m_OneShots; }
    AudioKit::ChannelGroup* GetDryGroup() const { return m_DryGroup; }
    AudioKit::ChannelGroup* GetWetGroup() const { return m_WetGroup; }

private:
    template<class F> void ForEachChannel(F fn);
    Vector3f CurrentPosition() const;

    bool m_Paused = true;
    SoundChannel m_Channel;
    dynamic_array<SoundChannel> m_OneShots{kMemAudio};
    AudioKit::ChannelGroup* m_DryGroup = nullptr;
    AudioKit::ChannelGroup* m_WetGroup = nullptr;
    bool m_HasScheduledStart = false;
    Vector3f m_LastPosition{0, 0, 0};
    uint64_t m_PauseStartDSPClock = 0;
    unsigned m_StartPositionPCM = 0;
    int m_UpdateMode = 0;
    bool m_LegacyUpgrade = false;
    // The spatializer plug-in's unit on the dry group and the data it shares with the plug-in.
    AudioKit::DSP* m_SpatializerDSP = nullptr;
    AudioSpatializerData* m_SpatializerData = nullptr;
    void ReleaseSpatializer();
    // The script filter unit played in place of a clip.
    AudioKit::DSP* m_PlayingDSP = nullptr;
    bool PlayFilterInPlaceOfClip();
};

template<class TransferFunction> void AudioSource::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(4);
    Super::Transfer(transfer);
    if constexpr (requires { transfer.StoredVersionIs(1); })
    {
        if (!transfer.StoredVersionIs(4))
            m_LegacyUpgrade = true;
        if (transfer.StoredVersionIs(1))
        {
            // The first layout had volume limits and a rolloff factor in place of curves.
            float minVolume = 0.0f, maxVolume = 1.0f, rolloffFactor = 1.0f;
            transfer.Transfer(m_AudioClip, "m_audioClip");
            transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
            transfer.Transfer(m_Volume, "m_Volume");
            transfer.Transfer(m_Pitch, "m_Pitch");
            transfer.Transfer(minVolume, "m_MinVolume");
            transfer.Transfer(maxVolume, "m_MaxVolume");
            transfer.Transfer(rolloffFactor, "m_RolloffFactor");
            transfer.Transfer(m_Loop, "Loop");
            ConvertLegacyRolloff(rolloffFactor, minVolume, maxVolume);
            m_RolloffMode = kRolloffCustom;
            ScaleLegacyCurveTimes();
            return;
        }
    }
    transfer.Transfer(m_OutputAudioMixerGroup, "OutputAudioMixerGroup");
    transfer.Transfer(m_AudioClip, "m_audioClip");
    transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake", 0x800);
    transfer.Align();
    transfer.Transfer(m_Volume, "m_Volume");
    transfer.Transfer(m_Pitch, "m_Pitch");
    transfer.Transfer(m_Loop, "Loop");
    transfer.Transfer(m_Mute, "Mute");
    transfer.Transfer(m_Spatialize, "Spatialize");
    transfer.Align();
    transfer.Transfer(m_Priority, "Priority");
    transfer.Transfer(m_DopplerLevel, "DopplerLevel");
    transfer.Transfer(m_MinDistance, "MinDistance");
    transfer.Transfer(m_MaxDistance, "MaxDistance");
    transfer.Transfer(m_Pan2D, "Pan2D");
    transfer.Transfer(m_RolloffMode, "rolloffMode");
    transfer.Transfer(m_BypassEffects, "BypassEffects");
    transfer.Transfer(m_BypassListenerEffects, "BypassListenerEffects");
    transfer.Transfer(m_BypassReverbZones, "BypassReverbZones");
    transfer.Align();
    transfer.Transfer(m_RolloffCustomCurve, "rolloffCustomCurve");
    transfer.Transfer(m_PanLevelCustomCurve, "panLevelCustomCurve");
    transfer.Transfer(m_SpreadCustomCurve, "spreadCustomCurve");
    transfer.Transfer(m_ReverbZoneMixCustomCurve, "reverbZoneMixCustomCurve");
    if constexpr (requires { transfer.StoredVersionIs(2); })
        if (transfer.StoredVersionIs(2))
            ScaleLegacyCurveTimes();
}
