// A mixer's run time: its kit graph (one channel group per mixer group, effect units, faders),
// the parameter values and the snapshot transition, and the per-frame evaluation.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Audio/mixer/AudioMixerConstant.h"
#include "Runtime/Audio/mixer/MixerEffectUnits.h"

struct AudioMixerMemory
{
    std::vector<AudioKit::ChannelGroup*> groupChannelGroups;
    std::vector<AudioKit::DSP*> vuUnits;
    std::vector<MixerFaderState> embeddedStates;
    std::vector<MixerFaderState> vuStates;
    std::vector<MixerEffectSlot> effectSlots;
    uint32_t valueCount = 0;
    std::vector<float> startValues;
    std::vector<float> currentValues;
    std::vector<float> lastAppliedValues;
    std::vector<uint8_t> changed;
    std::vector<float> exposedOverrides;
    float transitionProgress = 1.0f;
    float transitionDuration = 0.0f;
    int32_t targetSnapshot = 0;
    std::vector<uint8_t> groupMuted;
    AudioKit::ChannelGroup* muteGroup = nullptr;
    std::vector<float> sideChainStorage;
    size_t sideChainBlockFloats = 0;
    const AudioMixerConstant* constant = nullptr;
};

namespace AudioMixerRuntime
{
float FastPow2(float x);
float DecibelToGain(float dB); // 0 at -80 dB and below
void InitFaderState(MixerFaderState& state, float sampleRate);
float Interpolate(uint32_t type, float from, float to, float progress);

AudioMixerMemory* CreateMemory(const AudioMixerConstant& c, AudioKit::System* system, int32_t startSnapshotIndex, bool suspendEnabled);
void DestroyMemory(AudioMixerMemory* memory, AudioKit::System* system);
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
