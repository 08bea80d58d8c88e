// The kit's reverb: a Schroeder network in the Freeverb layout (per side eight damped comb
// filters in parallel, then four allpass filters in series; the right side's delays are a little
// longer, which decorrelates the two). Mixer thread only (under the system lock).
#pragma once

#include <cstddef>
#include <vector>

namespace AudioKit
{
struct ReverbShape
{
    float decayTime = 1.49f;   // seconds for the tail to fall by 60 dB [0.1, 20]
    float decayHFRatio = 0.83f; // high-frequency decay against the low one [0.1, 2]
    float roomHF = 1.0f;        // gain of the input's high frequencies [0, 1]
    float diffusion = 1.0f;     // echo density of the allpass stage [0, 1]
};

class ReverbNetwork
{
public:
    void Prepare(int sampleRate);
    void SetShape(const ReverbShape& shape);
    // Adds the wet signal of `input` (mono, frames long) times `wet` into out[0] and out[1] of
    // every frame of `channels`-wide frames (the rear pair too on surround layouts; the average
    // on mono).
    void Process(const float* input, unsigned frames, float wet, float* out, int channels, int rearPair);
    // Empties every delay line (the tail stops).
    void Clear();
    // Every delay line and filter holds exact zeros: silence in gives silence out.
    bool Silent();

private:
    struct Comb
    {
        std::vector<float> line;
        std::size_t index = 0;
        float feedback = 0.8f;
        float store = 0;
    };
    struct Allpass
    {
        std::vector<float> line;
        std::size_t index = 0;
    };
    static const int kCombs = 8;
    static const int kAllpasses = 4;
    Comb m_Combs[2][kCombs];
    Allpass m_Allpasses[2][kAllpasses];
    int m_SampleRate = 0;
    float m_Damp = 0.2f;
    float m_AllpassFeedback = 0.5f;
    float m_InputLowPass = 0;
    float m_LowPassState = 0;
    bool m_Touched = false; // processed since it was last found silent
};
} // namespace AudioKit
