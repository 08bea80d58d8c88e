/*
 * Plays one short burst next to the listener and measures what is left in the rendered file well
 * after it ended, so that energy found there must come from a reverb zone. Each case starts audio,
 * activates a zone, renders, and then resets the fixture, because the kit is stopped to read the
 * file.
 */
#include "Runtime/Audio/Tests/AudioTestSupport.h"

#include <cmath>

#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Objects/GameObject.h"

using namespace AudioKit;

// A burst of 1024 frames near the listener: after it ends, only a reverb can be heard.
TEST_F(AudioTest, ReverbZonesRingOnWhatSourcesSendUnlessTheyBypassThem)
{
    struct Case
    {
        const char* what;
        float zoneAt;  // the zone's x (the listener is at 0)
        bool bypass;   // the source skips reverb zones
        bool tail;
    };
    const Case cases[] = {
        {"listener in the zone", 0, false, true},
        {"source bypasses zones", 0, true, false},
        {"zone out of reach", 100, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        StartAudio();
        MakeListener(MakeGameObject("ear"));
        GameObject* room = MakeGameObject("room", c.zoneAt, 0, 0);
        auto* zone = Make<AudioReverbZone>();
        room->AddComponentInternal(*zone);
        zone->m_Room = 0;
        zone->PostLoadActivate(0);
        EXPECT_EQ(manager->CountReverbZones(), 1u);
        ASSERT_NE(zone->GetKitReverb(), nullptr);
        AudioSource* source = MakeSource(MakeGameObject("voice", 1, 0, 0), MakeConstantClip(0.5f, 1024));
        source->m_BypassReverbZones = c.bypass;
        source->Play(0);
        Frames(40);
        WavData out = StopAndRead();
        EXPECT_EQ(zone->GetKitReverb(), nullptr); // dropped before the kit stops
        double tail = 0;
        // The burst lasts one block of 1024 frames; the sum starts after eight, which leaves the
        // dry sound out. Squaring keeps opposite signs from cancelling.
        for (size_t i = 8 * 1024 * size_t(out.channels); i < out.samples.size(); ++i)
            tail += double(out.samples[i]) * out.samples[i];
        if (c.tail)
            EXPECT_GT(tail, 1e-4);
        else
            EXPECT_EQ(tail, 0.0);
        zone->Deactivate(0);
        EXPECT_EQ(manager->CountReverbZones(), 0u);
        // Gives the next case a fresh manager; after the last case it leaves a set-up fixture for
        // the framework's own TearDown.
        TearDown();
        SetUp();
    }
}
