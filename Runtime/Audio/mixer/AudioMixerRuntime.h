// A mixer's run time: its kit graph (one channel group per mixer group, effect units, faders),
// the parameter values and the snapshot transition, and the per-frame evaluation.
#pragma once

#include <cstdint>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Audio/mixer/AudioMixerConstant.h"
#include "Runtime/Audio/mixer/MixerEffectUnits.h"

// Every array lives under the owning mixer's memory label, which the record carries.
struct AudioMixerMemory
{
    explicit AudioMixerMemory(MemLabelId owner)
        : label(owner), groupChannelGroups(owner), vuUnits(owner), embeddedStates(owner), vuStates(owner), effectSlots(owner),
          startValues(owner), currentValues(owner), lastAppliedValues(owner), changed(owner), exposedOverrides(owner),
          groupMuted(owner), sideChainStorage(owner)
    {
    }

    MemLabelId label;
    dynamic_array<AudioKit::ChannelGroup*> groupChannelGroups;
    dynamic_array<AudioKit::DSP*> vuUnits;
    dynamic_array<MixerFaderState> embeddedStates;
    dynamic_array<MixerFaderState> vuStates;
    dynamic_array<MixerEffectSlot> effectSlots;
    uint32_t valueCount = 0;
    dynamic_array<float> startValues;
    dynamic_array<float> currentValues;
    dynamic_array<float> lastAppliedValues;
    dynamic_array<uint8_t> changed;
    dynamic_array<float> exposedOverrides;
    float transitionProgress = 1.0f;
    float transitionDuration = 0.0f;
    int32_t targetSnapshot = 0;
    dynamic_array<uint8_t> groupMuted;
    AudioKit::ChannelGroup* muteGroup = nullptr;
    dynamic_array<float> sideChainStorage;
    size_t sideChainBlockFloats = 0;
    const AudioMixerConstant* constant = nullptr;
};

namespace AudioMixerRuntime
{
float FastPow2(float x);
float DecibelToGain(float dB); // 0 at -80 dB and below
void InitFaderState(MixerFaderState& state, float sampleRate);
float Interpolate(uint32_t type, float from, float to, float progress);

// The memory and its arrays are allocated and freed under `label`, the owning mixer's own.
AudioMixerMemory* CreateMemory(const AudioMixerConstant& c, AudioKit::System* system, MemLabelId label, int32_t startSnapshotIndex,
                               bool suspendEnabled);
void DestroyMemory(AudioMixerMemory* memory, const AudioMixerConstant& c, AudioKit::System* system, MemLabelId label);
// The registry entry whose definition carries the plug-in name of effect type `type`, or null.
AudioEffectEntry* FindEffectDefinition(const AudioMixerConstant& c, int32_t type);
AudioKit::ChannelGroup* GetGroupChannelGroup(const AudioMixerConstant& c, AudioMixerMemory& memory, const MixerGUID& guid);
void AttachToParent(AudioMixerMemory& memory, AudioKit::ChannelGroup* parent);
void SetGroupMuted(const AudioMixerConstant& c, AudioMixerMemory& memory, size_t group, bool muted);
void ApplyEffectBypass(const AudioMixerConstant& c, AudioMixerMemory& memory);
void SetSuspended(AudioMixerMemory& memory, bool suspend);
bool IsAnythingPlaying(AudioKit::ChannelGroup* group);
void StartTransition(AudioMixerMemory& memory, int32_t snapshot, float duration);
void SetExposedValue(AudioMixerMemory& memory, size_t index, float value);
void ClearExposedValue(AudioMixerMemory& memory, size_t index);
void ClearExposedValues(AudioMixerMemory& memory);
void Update(const AudioMixerConstant& c, AudioMixerMemory& memory, AudioKit::System* system, float deltaTime, float thresholdPower);
}

// "FMOD error in %s line %d: code=%s (%d)\n" on the console for a failing kit call.
bool MixerCheck(AudioKit::FMOD_RESULT result, int line);
#define MIXER_CHECK(call) MixerCheck((call), __LINE__)
