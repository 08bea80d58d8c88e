/*
 * Adds a stereo reverb tail to an output mix from a mono input. Prepare sizes the delay lines for
 * a sample rate, clears them and loads the default shape; SetShape turns a shape into filter
 * coefficients and needs Prepare first, because comb feedback depends on line length. Process
 * sends each input sample through a low-pass, the parallel combs and the serial allpasses. It also
 * sets a flag that Silent drops once it finds the whole network at zero, so an idle network is not
 * scanned again.
 */
#include "Platform/AudioKit/AudioKitReverb.h"

#include <algorithm>
#include <cmath>

namespace AudioKit
{
namespace
{
// Delay lengths in samples at 44.1 kHz, mutually prime so the echoes do not line up.
const int kCombTuning[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
const int kAllpassTuning[4] = {556, 441, 341, 225};
const int kStereoSpread = 23;
const float kInputGain = 0.015f; // keeps the sum of eight combs near unity
const float kWetScale = 3.0f;
} // namespace

void ReverbNetwork::Prepare(int sampleRate)
{
    // An unchanged rate keeps the running tail and the current shape; a new rate discards both.
    if (sampleRate == m_SampleRate)
        return;
    m_SampleRate = sampleRate;
    const double scale = double(sampleRate) / 44100.0;
    for (int side = 0; side < 2; ++side)
    {
        // At 48000 Hz the first left comb gets 1214 samples (1116 * 48000 / 44100 = 1214.7,
        // truncated). The minimum of one keeps index 0 valid at very low rates.
        for (int i = 0; i < kCombs; ++i)
            m_Combs[side][i].line.assign(size_t(std::max(1.0, (kCombTuning[i] + side * kStereoSpread) * scale)), 0.0f);
        for (int i = 0; i < kAllpasses; ++i)
            m_Allpasses[side][i].line.assign(size_t(std::max(1.0, (kAllpassTuning[i] + side * kStereoSpread) * scale)), 0.0f);
    }
    Clear();
    SetShape(ReverbShape());
}

void ReverbNetwork::SetShape(const ReverbShape& shape)
{
    if (m_SampleRate <= 0)
        return;
    // Clamping does not remove a NaN, so non-finite settings are replaced first. With 1.49 s at
    // 44100 Hz, the 1116-sample comb gets a feedback of about 0.889.
    const float decay = std::clamp(std::isfinite(shape.decayTime) ? shape.decayTime : 1.49f, 0.1f, 20.0f);
    // Each comb loses 60 dB over the decay time: g = 10^(-3 * delay / (T * rate)).
    for (auto& side : m_Combs)
        for (Comb& c : side)
            c.feedback = float(std::pow(10.0, -3.0 * double(c.line.size()) / (double(decay) * m_SampleRate)));
    const float ratio = std::clamp(std::isfinite(shape.decayHFRatio) ? shape.decayHFRatio : 0.83f, 0.1f, 2.0f);
    // A ratio of 0.83 gives a damping of 0.285; from 1.4 upwards it is 0.
    m_Damp = std::clamp(0.5f * (1.0f - ratio) + 0.2f, 0.0f, 0.9f);
    m_AllpassFeedback = 0.5f * std::clamp(std::isfinite(shape.diffusion) ? shape.diffusion : 1.0f, 0.0f, 1.0f);
    // At roomHF 1 the coefficient is 0 and the input passes unfiltered; at 0 it is 1, which holds
    // the filter state where it is.
    m_InputLowPass = 1.0f - std::clamp(std::isfinite(shape.roomHF) ? shape.roomHF : 1.0f, 0.0f, 1.0f);
}

void ReverbNetwork::Clear()
{
    for (auto& side : m_Combs)
        for (Comb& c : side)
        {
            std::fill(c.line.begin(), c.line.end(), 0.0f);
            c.store = 0;
            c.index = 0;
        }
    for (auto& side : m_Allpasses)
        for (Allpass& a : side)
        {
            std::fill(a.line.begin(), a.line.end(), 0.0f);
            a.index = 0;
        }
    m_LowPassState = 0;
    m_Touched = false;
}

bool ReverbNetwork::Silent()
{
    if (!m_Touched)
        return true;
    if (m_LowPassState != 0.0f)
        return false;
    for (const auto& side : m_Combs)
        for (const Comb& c : side)
            if (c.store != 0.0f || std::any_of(c.line.begin(), c.line.end(), [](float v) { return v != 0.0f; }))
                return false;
    for (const auto& side : m_Allpasses)
        for (const Allpass& a : side)
            if (std::any_of(a.line.begin(), a.line.end(), [](float v) { return v != 0.0f; }))
                return false;
    m_Touched = false;
    return true;
}

void ReverbNetwork::Process(const float* input, unsigned frames, float wet, float* out, int channels, int rearPair)
{
    if (m_SampleRate <= 0 || channels <= 0)
        return;
    m_Touched = true;
    const float gain = wet * kWetScale;
    for (unsigned f = 0; f < frames; ++f)
    {
        // A NaN or infinity would circulate in the feedback loops, so it enters as silence.
        float x = std::isfinite(input[f]) ? input[f] * kInputGain : 0.0f;
        m_LowPassState = x + (m_LowPassState - x) * m_InputLowPass;
        x = m_LowPassState;
        float side[2];
        for (int s = 0; s < 2; ++s)
        {
            float sum = 0;
            for (Comb& c : m_Combs[s])
            {
                // Reading before writing makes the delay equal to the line length.
                const float y = c.line[c.index];
                c.store = y * (1.0f - m_Damp) + c.store * m_Damp;
                c.line[c.index] = x + c.store * c.feedback;
                if (++c.index == c.line.size())
                    c.index = 0;
                sum += y;
            }
            for (Allpass& a : m_Allpasses[s])
            {
                const float delayed = a.line[a.index];
                a.line[a.index] = sum + delayed * m_AllpassFeedback;
                sum = delayed - sum;
                if (++a.index == a.line.size())
                    a.index = 0;
            }
            side[s] = sum * gain;
        }
        float* o = out + size_t(f) * size_t(channels);
        if (channels == 1)
        {
            o[0] += 0.5f * (side[0] + side[1]);
            continue;
        }
        o[0] += side[0];
        o[1] += side[1];
        // A negative rearPair means no rear output; the second test keeps both writes inside the
        // frame.
        if (rearPair >= 0 && rearPair + 1 < channels)
        {
            o[rearPair] += side[0];
            o[rearPair + 1] += side[1];
        }
    }
}
} // namespace AudioKit
