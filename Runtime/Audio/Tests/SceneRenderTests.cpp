// Renders a scene through the real kit into a WAV file and checks levels, pan and timing in the
// samples: a looping 2D source, a one-shot, and a 3D source passing the listener from left to
// right.
#include "Runtime/Audio/Tests/AudioTestSupport.h"

#include <cmath>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"

using namespace AudioKit;

namespace
{
// Mean of a channel over a window of the scene's time (which starts offset frames into the file).
float Mean(const WavData& d, size_t offset, double fromSeconds, double toSeconds, int channel)
{
    const size_t a = offset + size_t(fromSeconds * d.sampleRate), b = offset + size_t(toSeconds * d.sampleRate);
    double sum = 0;
    for (size_t i = a; i < b; ++i)
        sum += d.samples[i * size_t(d.channels) + size_t(channel)];
    return float(sum / double(b - a));
}
}

TEST_F(AudioTest, SceneWithLoopOneShotAndPassingSourceRendersLevelsPanAndTiming)
{
    StartAudio();
    GameObject* ear = MakeGameObject("ear");
    MakeListener(ear);

    // The loop: 0.1 everywhere, 2D, half a second long and looping.
    AudioSource* loop = MakeSource(MakeGameObject("loop"), MakeConstantClip(0.1f, 24000));
    loop->SetSpatialBlend(0.0f);
    loop->SetLoop(true);
    // The one-shot: 0.2 for a quarter second, 2D, fired at 0.5 s.
    AudioClip* shotClip = MakeConstantClip(0.2f, 12000);
    AudioSource* shots = MakeSource(MakeGameObject("shots"), nullptr);
    shots->SetSpatialBlend(0.0f);
    // The passer: 0.3, fully 3D, logarithmic rolloff from 1, moving along x from -10 to +10 at
    // z = 2 in two seconds (the listener looks along +z, so +x is its right).
    GameObject* car = MakeGameObject("car", -10, 0, 2);
    AudioSource* passer = MakeSource(car, MakeConstantClip(0.3f, 48000));
    passer->SetSpatialBlend(1.0f);
    passer->SetLoop(true);
    passer->m_MinDistance = 1;
    passer->m_MaxDistance = 500;

    // Starting the system mixed a block already; the scene starts after it.
    const size_t offset = size_t(manager->QueryDSPClock());
    loop->Play(0);
    passer->Play(0);
    const double block = 1024.0 / 48000.0;
    bool fired = false;
    for (int frame = 0; frame < 100; ++frame)
    {
        const double t = frame * block;
        if (!fired && t >= 0.5)
        {
            shots->PlayOneShot(*shotClip, 1.0f);
            fired = true;
        }
        car->GetTransformPtr()->SetLocalPosition(Vector3f(float(-10.0 + 10.0 * t), 0, 2));
        Frames(1, float(block));
    }
    const WavData out = StopAndRead();
    ASSERT_EQ(out.sampleRate, 48000);
    ASSERT_EQ(out.channels, 2);
    ASSERT_GE(out.Frames(), size_t(100 * 1024));

    // Passer on the left at the start: the left channel carries it, the right hardly.
    const float leftEarly = Mean(out, offset, 0.15, 0.3, 0), rightEarly = Mean(out, offset, 0.15, 0.3, 1);
    EXPECT_GT(leftEarly - rightEarly, 0.015f);
    // Passing in front at 1 s: distance 2, gain 0.5, centred: 0.1 + 0.15 on both sides (the
    // gains ramp over each block, so the window sees the pan of the moment before too).
    EXPECT_NEAR(Mean(out, offset, 0.99, 1.03, 0), 0.25f, 0.03f);
    EXPECT_NEAR(Mean(out, offset, 0.99, 1.03, 1), 0.25f, 0.03f);
    // On the right near the end.
    const float leftLate = Mean(out, offset, 1.7, 1.85, 0), rightLate = Mean(out, offset, 1.7, 1.85, 1);
    EXPECT_GT(rightLate - leftLate, 0.015f);
    // The loop keeps both sides at 0.1 at least; the far side of the passer adds nearly nothing
    // when it is 8 to 10 units away.
    EXPECT_NEAR(Mean(out, offset, 0.02, 0.1, 1), 0.1f, 0.012f);

    // The one-shot: 0.2 more from the block at 0.5 s for a quarter second, then gone.
    const size_t start = offset + size_t(std::ceil(0.5 / block)) * 1024;
    const auto at = [&](size_t frame, int ch) { return out.samples[frame * 2 + size_t(ch)]; };
    // It starts with the block that follows the call, sample exact, and lasts 12000 frames.
    EXPECT_NEAR(at(start, 1) - at(start - 1, 1), 0.2f, 0.01f);
    EXPECT_NEAR(at(start + 2000, 0) - at(start - 10, 0), 0.2f, 0.02f);
    EXPECT_NEAR(at(start + 11999, 1) - at(start + 12000, 1), 0.2f, 0.01f);
}
