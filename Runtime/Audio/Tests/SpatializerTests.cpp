/*
 * Checks that a spatializer plug-in offered by the test itself takes over panning and attenuation
 * from the engine, and that playback goes on when none is attached. The fixture registers Provide,
 * whose definition leads to SpatializerCreate, and that hooks Attenuate into the source's
 * spatializer data. gAttenuationFails is shared between the callback and the tests, so SetUp
 * resets it.
 */
#include "Runtime/Audio/Tests/AudioTestSupport.h"

#include <cstring>

#include "Runtime/Audio/AudioEffectPlugin.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Objects/GameObject.h"

namespace
{
// A spatializer plug-in that passes sound through and replaces the engine's attenuation by a
// fixed 0.25, or fails its attenuation callback when asked.
bool gAttenuationFails = false;
int Attenuate(AudioEffectState*, float, float, float* result)
{
    // Failure is a nonzero return with *result left unwritten, so the engine has to keep its own
    // gain.
    if (gAttenuationFails)
        return 1;
    *result = 0.25f;
    return 0;
}
int SpatializerCreate(AudioEffectState* state)
{
    // Without spatializerData there is nowhere to put the callback, so creation reports failure.
    if (state->spatializerData == nullptr)
        return 1;
    state->spatializerData->distanceAttenuationCallback = Attenuate;
    return 0;
}
int PassThrough(AudioEffectState*, float* in, float* out, unsigned length, int inChannels, int)
{
    // length counts samples per channel: 1024 stereo frames copy 1024 * 2 * 4 = 8192 bytes.
    std::memcpy(out, in, sizeof(float) * length * unsigned(inChannels));
    return 0;
}
AudioEffectDefinition MakeSpatializer()
{
    AudioEffectDefinition d;
    // Zeroing first leaves the callbacks and counts not set below at null or 0.
    std::memset(&d, 0, sizeof(d));
    d.structSize = sizeof(d);
    d.paramStructSize = 64;
    std::strncpy(d.name, "Test Spatializer", 31);
    d.create = SpatializerCreate;
    d.process = PassThrough;
    d.flags = kAudioEffectSpatializer;
    return d;
}
AudioEffectDefinition gSpatializer = MakeSpatializer();
int Provide(AudioEffectDefinition*** out)
{
    // Static, because the caller receives a pointer to this array and reads it after the return.
    // The returned 1 matches its single entry.
    static AudioEffectDefinition* offered[] = {&gSpatializer};
    *out = offered;
    return 1;
}

class SpatializerTest : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        gAttenuationFails = false;
        ClearAudioPluginProvidersForTests();
        AddAudioPluginProvider(Provide);
    }
    void TearDown() override
    {
        // The base fixture goes down first. Emptying the providers and the registry afterwards
        // keeps this plug-in out of tests that run later in the same process.
        AudioTest::TearDown();
        ClearAudioPluginProvidersForTests();
        GetAudioEffectRegistry().Clear();
    }
};
}

TEST_F(SpatializerTest, NamedPluginSpatializesTheSourceAndOwnsItsAttenuation)
{
    manager->m_SpatializerPlugin = "Test Spatializer";
    StartAudio();
    MakeListener(MakeGameObject("ear"));
    AudioSource* source = MakeSource(MakeGameObject("s", 3, 0, 0), MakeConstantClip(0.5f, 48000));
    source->SetSpatialBlend(1.0f);
    source->SetVolume(0.8f);
    source->Play(0);
    source->SetSpatialize(true);
    ASSERT_TRUE(source->HasSpatializer());
    Frames(1);
    SoundChannelInstance* channel = source->GetMainChannel().GetInstance();
    ASSERT_NE(channel, nullptr);
    // The plug-in pans: the kit's panning is neutral and the plug-in gets the values.
    EXPECT_EQ(channel->m_Buffer.panlevel, 0.0f);
    EXPECT_EQ(channel->m_Buffer.spread, 180.0f);
    const AudioSpatializerData* data = source->GetSpatializerData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->spatialBlend, 1.0f);
    // Element 12 is the x translation of a column-major 4x4 matrix: the source stands at 3, the
    // listener at 0.
    EXPECT_EQ(data->sourceMatrix[12], 3.0f);
    EXPECT_EQ(data->listenerMatrix[12], 0.0f);
    // Its attenuation replaces the engine's and goes into the channel volume.
    EXPECT_FLOAT_EQ(source->GetRolloffGain(), 0.25f);
    EXPECT_FLOAT_EQ(channel->m_SourceVolume, 0.8f * 0.25f);
    // From here the callback returns 1, so the gain must equal the engine's rolloff at the
    // distance of 3 between source and ear.
    gAttenuationFails = true;
    EXPECT_FLOAT_EQ(source->GetRolloffGain(), source->EvaluateRolloff(3.0f)) << "a failing callback keeps the engine's";

    source->SetSpatialize(false);
    EXPECT_FALSE(source->HasSpatializer());
    EXPECT_EQ(source->GetSpatializerData(), nullptr);
    // The channel's pan level is checked after an update, which brings back the blend of 1 set on
    // the source.
    Frames(1);
    EXPECT_EQ(channel->m_Buffer.panlevel, 1.0f);
}

TEST_F(SpatializerTest, WithoutANamedPluginTheSourcePlaysUnspatialized)
{
    StartAudio();
    for (const char* setting : {"", "Missing Plugin"})
    {
        manager->m_SpatializerPlugin = setting;
        AudioSource* source = MakeSource(MakeGameObject("s"), MakeConstantClip(0.5f, 48000));
        source->Play(0);
        source->SetSpatialize(true);
        EXPECT_FALSE(source->HasSpatializer()) << setting;
        Frames(1);
        EXPECT_TRUE(source->IsPlaying()) << setting;
    }
}
