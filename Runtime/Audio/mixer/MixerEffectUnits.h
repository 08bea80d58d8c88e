// The mixer's own units: the group fader (also the "VUFader"), "Duck Volume", "Send" and
// "Receive". They run on the kit's mixer thread through the effect plug-in adaptor.
#pragma once

#include <cstdint>

#include "Runtime/Audio/AudioEffectPlugin.h"

struct MixerFaderState
{
    float targetGain;
    float currentGain;
    float levelSmoothing;
    float peakRelease;
    float heldRelease;
    float loudestPower;
    int32_t holdSamples;
    int32_t flags; // bit 0 apply the gain, bit 1 meter each channel, bit 2 follow the overall level
    int32_t suspendCountdown;
    float peak[8], heldPeak[8], meanSquare[8], heldMeanSquare[8];
    int32_t peakHold[8], meanSquareHold[8];
    float blockPeak, blockHeldPeak, blockMeanSquare, blockHeldMeanSquare;
};

struct MixerEffectSlot
{
    AudioKit::DSP* unit;
    AudioKit::DSPConnection* wetConnection;
    AudioKit::DSPConnection* dryConnection;
    float wetLevel;
    float currentSendLevel;
    float* sideChainBuffer;
    size_t sideChainFloats;
};

struct DuckVolumeState
{
    float detectedLevel;
    float currentGain;
    float parameters[7]; // threshold, ratio, attack, release, make-up, knee, side-chain mix
};

// Effect definitions of the built-in units (name, flags, callbacks, parameters).
const AudioEffectDefinition& GetFaderDefinition(const char* name); // "EmbeddedFader" or "VUFader"
const AudioEffectDefinition& GetDuckVolumeDefinition();
const AudioEffectDefinition& GetSendDefinition();
const AudioEffectDefinition& GetReceiveDefinition();

// The processing itself (also used directly by tests and benchmarks).
void ProcessFader(MixerFaderState& state, const float* in, float* out, unsigned length, int channels);
// The side chain is read within its capacity; past it the side chain counts as silent.
void ProcessDuckVolume(DuckVolumeState& state, float sampleRate, const float* sideChain, size_t sideChainFloats, const float* in, float* out,
                       unsigned length, int channels);
void ProcessSend(MixerEffectSlot& slot, float* sideChain, size_t sideChainFloats, const float* in, float* out, unsigned length, int channels);
void ProcessReceive(const float* sideChain, size_t sideChainFloats, const float* in, float* out, unsigned length, int channels);
