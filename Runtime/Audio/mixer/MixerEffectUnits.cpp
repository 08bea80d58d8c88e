/*
 * Runs the mixer's fader, ducking, send and receive processing on interleaved float blocks and
 * wraps each in an effect definition with its callbacks. The process callbacks pull state and
 * side-chain buffer out of the effect state and hand them to the public Process functions, which
 * hold the arithmetic and carry gains and levels from one block to the next. A send adds its input
 * into a side-chain buffer, and a receive or duck volume unit reads such a buffer, so the send has
 * to run first for its signal to count in the same block. Parameter order ties the duck volume's
 * definition table, its setter and its processing together.
 */
#include "Runtime/Audio/mixer/MixerEffectUnits.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "Runtime/Core/Memory/MemoryManager.h"

// Applies the group gain first and meters afterwards, so both the per-channel meters and the
// overall level read the signal after the fader. The three stages are switched independently by
// the flag bits.
void ProcessFader(MixerFaderState& s, const float* in, float* out, unsigned length, int channels)
{
    // The mixer writes the target, the flags and the countdown from the main thread.
    const float target = std::atomic_ref<float>(s.targetGain).load(std::memory_order_relaxed);
    // Flags and target are read once per block, so a change made while the block runs takes effect
    // in the next one.
    const int32_t flags = std::atomic_ref<int32_t>(s.flags).load(std::memory_order_relaxed);
    const size_t n = size_t(length) * size_t(std::max(channels, 0));
    // The length test also protects the division by length below.
    if ((flags & 1) != 0 && std::fabs(target - 1.0f) >= 0.001f && length > 0)
    {
        float gain = s.currentGain;
        // Linear ramp over the block, one step per frame so that the channels of a frame share a
        // gain. Going from 1.0 to 0.5 over 1000 frames changes the gain by -0.0005 a frame, and
        // the first frame still uses the old gain.
        const float step = (target - s.currentGain) / float(length);
        for (unsigned f = 0; f < length; ++f)
        {
            for (int c = 0; c < channels; ++c)
                out[size_t(f) * size_t(channels) + size_t(c)] = in[size_t(f) * size_t(channels) + size_t(c)] * gain;
            gain += step;
        }
        // Storing the target itself, not the summed gain, keeps rounding errors from building up
        // across blocks.
        s.currentGain = target;
    }
    else if (in != out)
        std::memcpy(out, in, n * sizeof(float));

    // The meter arrays hold eight entries; further channels get the gain but no meter.
    const int metered = std::min(channels, 8);
    if ((flags & 2) != 0)
    {
        for (unsigned f = 0; f < length; ++f)
        {
            float loudPeak = 0, loudHeldPeak = 0, loudMs = 0, loudHeldMs = 0;
            for (int c = 0; c < metered; ++c)
            {
                const float x = out[size_t(f) * size_t(channels) + size_t(c)];
                // One-pole average of the squared sample. The tiny constant keeps the decay in
                // silence from sinking into denormal floats, which are slow to compute; the other
                // recursive levels here use it likewise.
                s.meanSquare[c] += (x * x - s.meanSquare[c]) * s.levelSmoothing + 1e-16f;
                const float a = std::fabs(x);
                s.peak[c] = a >= s.peak[c] ? a : s.peak[c] * s.peakRelease + 1e-16f;
                // A higher level replaces the held one and restarts the counter; otherwise the
                // held value stays for holdSamples samples and only then decays. With holdSamples
                // at 3, three lower samples leave it unchanged and the fourth multiplies it by
                // heldRelease.
                auto hold = [&](float level, float& held, int32_t& counter) {
                    if (level > held)
                    {
                        held = level;
                        counter = s.holdSamples;
                    }
                    else if (counter > 0)
                        --counter;
                    else
                        held = held * s.heldRelease + 1e-16f;
                };
                hold(s.meanSquare[c], s.heldMeanSquare[c], s.meanSquareHold[c]);
                hold(s.peak[c], s.heldPeak[c], s.peakHold[c]);
                loudPeak = std::max(loudPeak, s.peak[c]);
                loudHeldPeak = std::max(loudHeldPeak, s.heldPeak[c]);
                loudMs = std::max(loudMs, s.meanSquare[c]);
                loudHeldMs = std::max(loudHeldMs, s.heldMeanSquare[c]);
            }
            // Overwritten on each frame, so after the loop these describe the loudest channel at
            // the last frame, not a maximum over the block.
            s.blockPeak = loudPeak;
            s.blockHeldPeak = loudHeldPeak;
            s.blockMeanSquare = loudMs;
            s.blockHeldMeanSquare = loudHeldMs;
        }
    }
    // Follows one power value for the whole group, taken from the loudest channel of each frame.
    // Unlike the meters above, this looks at all channels.
    if ((flags & 4) != 0)
    {
        std::atomic_ref<float> shared(s.loudestPower);
        float power = shared.load(std::memory_order_relaxed);
        for (unsigned f = 0; f < length; ++f)
        {
            float a = 0;
            for (int c = 0; c < channels; ++c)
                a = std::max(a, std::fabs(out[size_t(f) * size_t(channels) + size_t(c)]));
            power += (a * a - power) * s.levelSmoothing + 1e-16f;
        }
        shared.store(power, std::memory_order_relaxed);
        std::atomic_ref<int32_t> countdown(s.suspendCountdown);
        const int32_t left = countdown.load(std::memory_order_relaxed);
        // The countdown runs in frames and stops at zero: 300 left and a block of 1024 gives 0,
        // not -724.
        if (left > 0)
            countdown.store(std::max(0, left - int32_t(length)), std::memory_order_relaxed);
    }
}

// Feed-forward compressor whose detector can listen to the side chain, while the gain is applied
// to the input. Detector and gain run per interleaved sample, with one level shared by all
// channels.
void ProcessDuckVolume(DuckVolumeState& s, float sampleRate, const float* sideChain, size_t sideChainFloats, const float* in, float* out,
                       unsigned length, int channels)
{
    const float* p = s.parameters;
    const float threshold = p[0], ratio = std::max(p[1], 0.0001f), attack = p[2], release = p[3], makeUp = p[4], knee = p[5], mix = p[6];
    // Times are scaled by the channel count because the detector advances once per interleaved
    // sample: 0.1 s at 48000 Hz in stereo is 9600 steps.
    const float attackSamples = float(channels) * attack * sampleRate;
    const float releaseSamples = float(channels) * release * sampleRate;
    // After attackSamples steps about 1 percent of the distance to a steady level remains. A time
    // of zero gives a coefficient of 1, which follows the input at once.
    const float attackCoef = attackSamples <= 0 ? 1.0f : 1.0f - std::pow(0.00999999f, 1.0f / attackSamples);
    const float releaseCoef = releaseSamples <= 0 ? 1.0f : 1.0f - std::pow(0.00999999f, 1.0f / releaseSamples);
    const float G = std::pow(10.0f, makeUp / 20.0f);
    // T and K are power ratios, hence the division by 10, whereas G is an amplitude and divides by
    // 20. T is the inverse of the threshold power, so the scaled level b below equals 1 exactly at
    // the threshold.
    const float T = std::pow(10.0f, -threshold / 10.0f);
    const float K = std::pow(10.0f, -knee / 10.0f);
    // With a knee of 0, K is 1 and the middle branch below can't be reached; the substitute merely
    // keeps the divisor nonzero.
    const float kneeDivisor = knee > 0 ? knee : 1.0f;
    const float slope = 1.0f / ratio - 1.0f;
    const size_t n = size_t(length) * size_t(std::max(channels, 0));
    // The buffer is sized for the output channels; a block of more input channels goes past it.
    const size_t limit = sideChain != nullptr ? std::min(n, sideChainFloats) : 0;
    for (size_t i = 0; i < n; ++i)
    {
        const float x = in[i];
        const float sc = i < limit ? sideChain[i] : 0.0f;
        const float v = x + (sc - x) * mix;
        // The small offset keeps the energy above zero even for silent input.
        const float e = v * v + 1e-11f;
        s.detectedLevel += (e - s.detectedLevel) * (s.detectedLevel < e ? attackCoef : releaseCoef) + 1e-16f;
        const float b = T * s.detectedLevel;
        float gain;
        if (b < K)
            gain = G;
        else if (b < 1.0f / K)
        {
            // w is the level's distance in dB above the lower knee edge, from 0 to twice the knee.
            // The quadratic meets both neighbours: w = 0 gives G, and w = 2 * knee gives the same
            // gain as the power law below. With knee 10 and ratio 2, a level at the threshold has
            // w = 10 and is lowered by 1.25 dB.
            const float w = 10.0f * std::log10(b) + knee;
            gain = G * std::pow(10.0f, w * w * slope / (80.0f * kneeDivisor));
        }
        else
            gain = G * std::pow(b, slope / 2.0f);
        out[i] = x * gain;
        s.currentGain = gain;
    }
}

// Passes the input through unchanged and adds a scaled copy to the side chain. Adding instead of
// assigning lets several sends share one buffer.
void ProcessSend(MixerEffectSlot& slot, float* sideChain, size_t sideChainFloats, const float* in, float* out, unsigned length, int channels)
{
    const size_t n = size_t(length) * size_t(std::max(channels, 0));
    if (in != out)
        std::memcpy(out, in, n * sizeof(float));
    const float target = std::atomic_ref<float>(slot.wetLevel).load(std::memory_order_relaxed);
    float level = slot.currentSendLevel;
    // Unlike the fader, this ramp steps per interleaved sample, so neighbouring channels differ by
    // one step.
    const float step = n > 0 ? (target - slot.currentSendLevel) / float(n) : 0.0f;
    const size_t limit = sideChain != nullptr ? std::min(n, sideChainFloats) : 0;
    for (size_t i = 0; i < n; ++i)
    {
        if (i < limit)
            sideChain[i] += in[i] * level;
        // The level moves on past the buffer's capacity too, so the ramp doesn't depend on how
        // much was written.
        level += step;
    }
    slot.currentSendLevel = n > 0 ? target : slot.currentSendLevel;
}

void ProcessReceive(const float* sideChain, size_t sideChainFloats, const float* in, float* out, unsigned length, int channels)
{
    const size_t n = size_t(length) * size_t(std::max(channels, 0));
    const size_t limit = sideChain != nullptr ? std::min(n, sideChainFloats) : 0;
    for (size_t i = 0; i < n; ++i)
        out[i] = in[i] + (i < limit ? sideChain[i] : 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Definitions

namespace
{
int FaderProcess(AudioEffectState* s, float* in, float* out, unsigned length, int inChannels, int)
{
    if (s->effectData != nullptr)
        ProcessFader(*static_cast<MixerFaderState*>(s->effectData), in, out, length, inChannels);
    else
        std::memcpy(out, in, size_t(length) * size_t(inChannels) * sizeof(float));
    return 0;
}

int DuckCreate(AudioEffectState* s)
{
    void* memory = MemAlloc(sizeof(DuckVolumeState), 16, kMemAudio, 0, __FILE__, __LINE__);
    std::memset(memory, 0, sizeof(DuckVolumeState));
    DuckVolumeState* d = static_cast<DuckVolumeState*>(memory);
    const AudioEffectDefinition& def = GetDuckVolumeDefinition();
    // The defaults come from the same table that describes the parameters; its count must not
    // exceed the size of the parameters array.
    for (uint32_t i = 0; i < def.numParameters; ++i)
        d->parameters[i] = def.parameterDefinitions[i].defaultValue;
    // Unity gain, so a reading taken before the first block reports 0 dB.
    d->currentGain = 1.0f;
    s->effectData = d;
    return 0;
}

int DuckRelease(AudioEffectState* s)
{
    if (s->effectData != nullptr)
        MemFree(s->effectData, kMemAudio);
    // Clearing the pointer makes a second release do nothing and turns later processing into a
    // plain copy.
    s->effectData = nullptr;
    return 0;
}

int DuckProcess(AudioEffectState* s, float* in, float* out, unsigned length, int inChannels, int)
{
    DuckVolumeState* d = static_cast<DuckVolumeState*>(s->effectData);
    if (d == nullptr)
    {
        std::memcpy(out, in, size_t(length) * size_t(inChannels) * sizeof(float));
        return 0;
    }
    ProcessDuckVolume(*d, float(s->sampleRate), s->sideChainBuffer, s->sideChainCapacity, in, out, length, inChannels);
    return 0;
}

int DuckSetFloat(AudioEffectState* s, int index, float value)
{
    DuckVolumeState* d = static_cast<DuckVolumeState*>(s->effectData);
    // The index is the position in the definition's table; others are ignored and still return 0.
    if (d != nullptr && index >= 0 && index < 7)
        d->parameters[index] = value;
    return 0;
}

int DuckGetFloat(AudioEffectState* s, int, float* value, char*)
{
    DuckVolumeState* d = static_cast<DuckVolumeState*>(s->effectData);
    if (d != nullptr && value != nullptr)
    {
        // The detected level is a power and takes a factor of 10, the gain is an amplitude and
        // takes 20. The floor keeps the logarithm finite at zero.
        value[0] = 10.0f * std::log10(std::max(d->detectedLevel, 1e-30f));
        value[1] = 20.0f * std::log10(std::max(d->currentGain, 1e-30f));
    }
    return 0;
}

// Send and receive units find their slot in the effect data; the capacity is the slot's.
int SendProcess(AudioEffectState* s, float* in, float* out, unsigned length, int inChannels, int)
{
    MixerEffectSlot* slot = static_cast<MixerEffectSlot*>(s->effectData);
    if (slot == nullptr)
        std::memcpy(out, in, size_t(length) * size_t(inChannels) * sizeof(float));
    else
        ProcessSend(*slot, s->sideChainBuffer, s->sideChainCapacity, in, out, length, inChannels);
    return 0;
}

int ReceiveProcess(AudioEffectState* s, float* in, float* out, unsigned length, int inChannels, int)
{
    ProcessReceive(s->sideChainBuffer, s->sideChainCapacity, in, out, length, inChannels);
    return 0;
}

AudioEffectDefinition MakeDefinition(const char* name, uint64_t flags, AudioEffectProcessCallback process)
{
    AudioEffectDefinition d;
    std::memset(&d, 0, sizeof(d));
    d.structSize = sizeof(AudioEffectDefinition);
    d.paramStructSize = sizeof(AudioEffectParameterDefinition);
    d.flags = flags;
    // The struct was zeroed and the last byte is left alone, so a name that is too long is cut but
    // stays terminated.
    std::strncpy(d.name, name, sizeof(d.name) - 1);
    d.process = process;
    return d;
}

AudioEffectParameterDefinition Param(const char* name, const char* unit, float min, float max, float def, float scale, float exponent, const char* text)
{
    AudioEffectParameterDefinition p;
    std::memset(&p, 0, sizeof(p));
    std::strncpy(p.name, name, sizeof(p.name) - 1);
    std::strncpy(p.unit, unit, sizeof(p.unit) - 1);
    // Only the pointer is kept, unlike the copied name and unit, so the text must outlive the
    // definition; string literals do.
    p.description = text;
    p.min = min;
    p.max = max;
    p.defaultValue = def;
    p.displayScale = scale;
    p.displayExponent = exponent;
    return p;
}
} // namespace

const AudioEffectDefinition& GetFaderDefinition(const char* name)
{
    static const AudioEffectDefinition embedded = MakeDefinition("EmbeddedFader", 0, FaderProcess);
    static const AudioEffectDefinition vu = MakeDefinition("VUFader", 0, FaderProcess);
    // Any name other than "VUFader" gets the embedded definition; both run the same callback.
    return std::strcmp(name, "VUFader") == 0 ? vu : embedded;
}

const AudioEffectDefinition& GetDuckVolumeDefinition()
{
    // The order must match the indices ProcessDuckVolume reads. The table is static because the
    // returned definition keeps a pointer to it.
    static AudioEffectParameterDefinition params[7] = {
        Param("Threshold", "dB", -80, 0, -10, 1, 1, "Sidechain threshold above which ducking is applied"),
        Param("Ratio", "%", 0.2f, 10, 2, 1, 1, "Ducking ratio"),
        Param("Attack Time", "s", 0, 10, 0.1f, 1, 3, "Attack time for sidechain level detector"),
        Param("Release Time", "s", 0, 10, 0.3f, 1, 3, "Release time for sidechain level detector"),
        Param("Make-up Gain", "dB", -80, 40, 0, 1, 1, "Make-up gain"),
        Param("Knee", "dB", 0, 50, 10, 1, 1, "Sharpness of compression curve knee"),
        Param("Sidechain Mix", "%", 0, 1, 1, 100, 1, "Sidechain/source mix. If set to 100% the compressor detects level entirely from sidechain signal."),
    };
    static const AudioEffectDefinition d = [] {
        AudioEffectDefinition x = MakeDefinition("Duck Volume", kAudioEffectSideChainTarget, DuckProcess);
        x.numParameters = 7;
        x.parameterDefinitions = params;
        x.create = DuckCreate;
        x.release = DuckRelease;
        x.setFloatParameter = DuckSetFloat;
        x.getFloatParameter = DuckGetFloat;
        return x;
    }();
    return d;
}

const AudioEffectDefinition& GetSendDefinition()
{
    static const AudioEffectDefinition d = MakeDefinition("Send", 0, SendProcess);
    return d;
}

const AudioEffectDefinition& GetReceiveDefinition()
{
    static const AudioEffectDefinition d = MakeDefinition("Receive", kAudioEffectSideChainTarget, ReceiveProcess);
    return d;
}
