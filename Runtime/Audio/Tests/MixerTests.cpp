#include "Runtime/Audio/Tests/AudioTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioEffectPlugin.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/mixer/AudioMixer.h"
#include "Runtime/Audio/mixer/AudioMixerRuntime.h"
#include "Runtime/Audio/mixer/MixerEffectUnits.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

using namespace AudioKit;

namespace
{
std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}
void Record(const char* call) { Calls().push_back(call); }

// A test plug-in: one parameter, multiplies by its value.
float gGain = 1.0f;
int PluginCreate(AudioEffectState*) { return 0; }
int PluginProcess(AudioEffectState*, float* in, float* out, unsigned length, int inChannels, int)
{
    for (unsigned i = 0; i < length * unsigned(inChannels); ++i)
        out[i] = in[i] * gGain;
    return 0;
}
int PluginSetFloat(AudioEffectState*, int, float value)
{
    gGain = value;
    return 0;
}
int FailingCreate(AudioEffectState*) { return 1; }

AudioEffectParameterDefinition gGainParam = {"Gain", "x", "gain", 0, 2, 1, 1, 1, 0};
AudioEffectDefinition MakePlugin(const char* name, AudioEffectCallback create = PluginCreate, uint64_t flags = 0)
{
    AudioEffectDefinition d;
    std::memset(&d, 0, sizeof(d));
    d.structSize = sizeof(d);
    d.paramStructSize = 64;
    std::strncpy(d.name, name, 31);
    d.numParameters = 1;
    d.parameterDefinitions = &gGainParam;
    d.create = create;
    d.process = PluginProcess;
    d.setFloatParameter = PluginSetFloat;
    d.flags = flags;
    return d;
}
AudioEffectDefinition gPlugin = MakePlugin("Test Gain");
AudioEffectDefinition gFailing = MakePlugin("Test Failing", FailingCreate);
AudioEffectDefinition gDuplicate = MakePlugin("Test Gain");
std::vector<AudioEffectDefinition*> gOffered;
int Provide(AudioEffectDefinition*** out)
{
    *out = gOffered.data();
    return int(gOffered.size());
}

void AppendName(dynamic_array<char>& buffer, const char* name)
{
    for (const char* p = name; p <= name + std::strlen(name); ++p)
        buffer.push_back(*p);
}

// Master (0) and "Music" (1); one plug-in effect on Music with a wet level and a parameter.
// Values: 0 master dB, 1 master pitch, 2 music dB, 3 music pitch, 4 effect wet dB, 5 effect gain.
AudioMixerConstant MakeConstant()
{
    AudioMixerConstant c;
    GroupConstant master;
    master.volumeIndex = 0;
    master.pitchIndex = 1;
    GroupConstant music;
    music.parentConstantIndex = 0;
    music.volumeIndex = 2;
    music.pitchIndex = 3;
    c.groups = {master, music};
    c.groupGUIDs.resize(2);
    c.groupGUIDs[1].data[0] = 0x1234;
    AppendName(c.groupNameBuffer, "Master");
    AppendName(c.groupNameBuffer, "Music");
    EffectConstant gain;
    gain.type = 1000;
    gain.groupConstantIndex = 1;
    gain.wetMixLevelIndex = 4;
    gain.parameterIndices = {5};
    c.effects = {gain};
    c.effectGUIDs.resize(1);
    AppendName(c.pluginEffectNameBuffer, "Test Gain");
    SnapshotConstant a, b;
    a.nameHash = MixerNameHash("Loud");
    a.values = {0, 1, 0, 1, 0, 1};
    b.nameHash = MixerNameHash("Quiet");
    b.values = {0, 1, -6.0206f, 1, 0, 1};
    c.snapshots = {a, b};
    c.snapshotGUIDs.resize(2);
    c.exposedParameterNames = {MixerNameHash("MusicPitch")};
    c.exposedParameterIndices = {3};
    return c;
}

struct MixerScene
{
    AudioMixer* mixer;
    AudioMixerGroup* music;
    AudioMixerSnapshot* loud;
    AudioMixerSnapshot* quiet;
};
} // namespace

class MixerTest : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        gGain = 1.0f;
        gOffered = {&gPlugin};
        ClearAudioPluginProvidersForTests();
        AddAudioPluginProvider(Provide);
    }
    void TearDown() override
    {
        AudioTest::TearDown();
        ClearAudioPluginProvidersForTests();
        GetAudioEffectRegistry().Clear();
    }
    MixerScene MakeMixer(const AudioMixerConstant& c = MakeConstant())
    {
        MixerScene s;
        s.mixer = Make<AudioMixer>();
        s.mixer->SetName("Mix");
        s.mixer->SetConstant(c);
        s.music = Make<AudioMixerGroup>();
        s.music->SetName("Music");
        s.music->m_AudioMixer = PPtr<AudioMixer>(s.mixer);
        s.music->m_GroupID.data[0] = 0x1234;
        s.loud = Make<AudioMixerSnapshot>();
        s.loud->SetName("Loud");
        s.quiet = Make<AudioMixerSnapshot>();
        s.quiet->SetName("Quiet");
        s.mixer->m_Snapshots = {PPtr<AudioMixerSnapshot>(s.loud), PPtr<AudioMixerSnapshot>(s.quiet)};
        s.mixer->CheckConsistency();
        s.mixer->PostLoadActivate(3);
        return s;
    }
};

TEST(MixerConstantCheck, FaultyConstantsAreRefusedWithAReason)
{
    struct Case { const char* what; void (*breakIt)(AudioMixerConstant&); };
    const Case cases[] = {
        {"no snapshots", [](AudioMixerConstant& c) { c.snapshots.clear(); }},
        {"no groups", [](AudioMixerConstant& c) { c.groups.clear(); c.groupGUIDs.clear(); }},
        {"volume index", [](AudioMixerConstant& c) { c.groups[1].volumeIndex = 6; }},
        {"parent after child", [](AudioMixerConstant& c) { c.groups[1].parentConstantIndex = 1; }},
        {"master with a parent", [](AudioMixerConstant& c) { c.groups[0].parentConstantIndex = 1; }},
        {"unterminated names", [](AudioMixerConstant& c) { c.groupNameBuffer.pop_back(); }},
        {"missing group name", [](AudioMixerConstant& c) { c.groupNameBuffer.resize(7); }},
        {"effect group", [](AudioMixerConstant& c) { c.effects[0].groupConstantIndex = 2; }},
        {"wet index", [](AudioMixerConstant& c) { c.effects[0].wetMixLevelIndex = 9; }},
        {"parameter index", [](AudioMixerConstant& c) { c.effects[0].parameterIndices = {6}; }},
        {"send target", [](AudioMixerConstant& c) { c.effects[0].sendTargetEffectIndex = 3; }},
        {"plug-in name", [](AudioMixerConstant& c) { c.effects[0].type = 1001; }},
        {"snapshot values", [](AudioMixerConstant& c) { c.snapshots[1].values.pop_back(); }},
        {"transition index", [](AudioMixerConstant& c) { c.snapshots[1].transitionTypes = {1}; c.snapshots[1].transitionIndices = {6}; }},
        {"transition lists", [](AudioMixerConstant& c) { c.snapshots[1].transitionTypes = {1}; }},
        {"exposed index", [](AudioMixerConstant& c) { c.exposedParameterIndices = {6}; }},
        {"exposed lists", [](AudioMixerConstant& c) { c.exposedParameterNames.push_back(1); }},
    };
    std::string error;
    AudioMixerConstant good = MakeConstant();
    EXPECT_TRUE(CheckMixerConstant(good, error)) << error;
    for (const Case& c : cases)
    {
        AudioMixerConstant bad = MakeConstant();
        c.breakIt(bad);
        error.clear();
        EXPECT_FALSE(CheckMixerConstant(bad, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    EXPECT_STREQ(AudioMixerRuntime::GetBufferString(good.groupNameBuffer, 1), "Music");
    EXPECT_EQ(AudioMixerRuntime::GetBufferString(good.groupNameBuffer, 2), nullptr);
    EXPECT_STREQ(AudioMixerRuntime::GetPluginEffectName(good, 1000), "Test Gain");
}

TEST(MixerInterpolation, TypesFollowTheirCurves)
{
    // Duration 2 s at 0.5 s frames: progress 0.25, 0.5, 0.75, 1.
    const float progress[] = {0.25f, 0.5f, 0.75f, 1.0f};
    const float smooth[] = {0.15625f, 0.5f, 0.84375f, 1.0f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(AudioMixerRuntime::Interpolate(0, 0, 1, progress[i]), progress[i], 1e-6);
        EXPECT_NEAR(AudioMixerRuntime::Interpolate(1, 0, 1, progress[i]), smooth[i], 1e-6);
        EXPECT_EQ(AudioMixerRuntime::Interpolate(4, 0, 1, progress[i]), 1.0f);
        EXPECT_EQ(AudioMixerRuntime::Interpolate(5, 0, 1, progress[i]), i == 3 ? 1.0f : 0.0f);
    }
    EXPECT_EQ(AudioMixerRuntime::Interpolate(9, 0, 1, 0.5f), 0.0f);
    EXPECT_EQ(AudioMixerRuntime::Interpolate(9, 3, 3, 0.5f), 3.0f);
    EXPECT_EQ(AudioMixerRuntime::DecibelToGain(-80), 0.0f);
    EXPECT_NEAR(AudioMixerRuntime::DecibelToGain(-6), 0.501f, 0.002f);
}

TEST(MixerUnits, FaderDuckSendAndReceive)
{
    MixerFaderState fader{};
    fader.flags = 1;
    fader.currentGain = 0;
    fader.targetGain = 0.5f;
    const float ones[4] = {1, 1, 1, 1};
    float out[4];
    ProcessFader(fader, ones, out, 4, 1);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 0.125f);
    EXPECT_FLOAT_EQ(out[3], 0.375f);
    EXPECT_FLOAT_EQ(fader.currentGain, 0.5f);
    fader.targetGain = 1.0f;
    ProcessFader(fader, ones, out, 4, 1);
    EXPECT_FLOAT_EQ(out[2], 1.0f);
    EXPECT_FLOAT_EQ(fader.currentGain, 0.5f); // left as it was

    DuckVolumeState duck{};
    const float params[7] = {-10, 1, 0.1f, 0.3f, 6, 10, 1};
    std::memcpy(duck.parameters, params, sizeof(params));
    const float loud[4] = {0.9f, -0.9f, 0.9f, -0.9f};
    ProcessDuckVolume(duck, 48000, nullptr, 0, loud, out, 2, 2);
    EXPECT_NEAR(out[0], 0.9f * std::pow(10.0f, 6.0f / 20.0f), 1e-4); // ratio 1: make-up only

    // A loud side chain ducks; past the buffer's capacity it reads as silence, never beyond it.
    DuckVolumeState ducking{};
    const float instant[7] = {-10, 4, 0, 0, 0, 0, 1};
    std::memcpy(ducking.parameters, instant, sizeof(instant));
    const float side[4] = {1, 1, 1000, 1000}; // only the first two floats belong to the buffer
    const float quiet[4] = {0.1f, 0.1f, 0.1f, 0.1f};
    ProcessDuckVolume(ducking, 48000, side, 2, quiet, out, 2, 2);
    EXPECT_LT(out[1], 0.05f);
    EXPECT_FLOAT_EQ(out[2], 0.1f);
    EXPECT_FLOAT_EQ(out[3], 0.1f);

    MixerEffectSlot slot{};
    float sideChain[4] = {0, 0, 0, 0};
    ProcessSend(slot, sideChain, 4, ones, out, 2, 2);
    EXPECT_EQ(sideChain[3], 0.0f);
    EXPECT_EQ(out[3], 1.0f);
    slot.wetLevel = 1.0f;
    slot.currentSendLevel = 1.0f;
    ProcessSend(slot, sideChain, 2, ones, out, 2, 2); // a buffer of 2 floats is filled no further
    EXPECT_EQ(sideChain[1], 1.0f);
    EXPECT_EQ(sideChain[2], 0.0f);
    ProcessReceive(sideChain, 4, ones, out, 2, 2);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[2], 1.0f);
}

TEST_F(MixerTest, EvaluationPushesOnlyChangedValuesInGroupThenEffectOrder)
{
    StartAudio();
    MixerScene s = MakeMixer();
    ASSERT_TRUE(s.mixer->EnsureRuntime());
    AudioMixerMemory* m = s.mixer->GetMemory();
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->effectSlots[0].unit, nullptr);
    EXPECT_NE(m->effectSlots[0].wetConnection, nullptr);
    EXPECT_NE(m->effectSlots[0].dryConnection, nullptr);
    // Nothing changed: no kit calls.
    Calls().clear();
    SetCallTraceForTests(Record);
    s.mixer->Update(0.02f);
    EXPECT_TRUE(Calls().empty()) << Calls().size();
    // Music pitch through the exposed parameter, the wet level and the plug-in's parameter.
    AudioMixerConstant c = MakeConstant();
    EXPECT_TRUE(s.mixer->SetFloat("MusicPitch", 1.5f));
    EXPECT_FALSE(s.mixer->SetFloat("Nope", 1.0f));
    s.mixer->Update(0.02f);
    EXPECT_EQ(Calls(), std::vector<std::string>{"ChannelGroup::setPitch"});
    Calls().clear();
    EXPECT_TRUE(s.mixer->SetFloat("MusicPitch", 1.5f));
    s.mixer->Update(0.02f);
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(s.mixer->ClearFloat("MusicPitch"));
    s.mixer->Update(0.02f);
    EXPECT_EQ(Calls(), std::vector<std::string>{"ChannelGroup::setPitch"});
    SetCallTraceForTests(nullptr);
    float pitch = 0;
    m->groupChannelGroups[1]->getPitch(&pitch);
    EXPECT_EQ(pitch, 1.0f);
}

TEST_F(MixerTest, WetLevelDropBypassesThePlugInAndFeedsTheDryPath)
{
    StartAudio();
    AudioMixerConstant c = MakeConstant();
    c.snapshots[1].values[4] = -80.0f; // Quiet: the effect's wet level off
    c.snapshots[1].values[5] = 0.5f;
    MixerScene s = MakeMixer(c);
    ASSERT_TRUE(s.mixer->EnsureRuntime());
    Calls().clear();
    SetCallTraceForTests(Record);
    s.mixer->TransitionToSnapshot(s.quiet);
    s.mixer->Update(0.02f);
    SetCallTraceForTests(nullptr);
    // The group volume goes to the fader states and, for reverb sends and audibility, to the kit group.
    const std::vector<std::string> calls = {"ChannelGroup::setMixerGain", "DSPConnection::setMix", "DSPConnection::setMix", "DSP::setBypass",
                                            "DSP::setParameter"};
    EXPECT_EQ(Calls(), calls);
    AudioMixerMemory* m = s.mixer->GetMemory();
    float mix = -1;
    m->effectSlots[0].dryConnection->getMix(&mix);
    EXPECT_EQ(mix, 1.0f);
    m->effectSlots[0].wetConnection->getMix(&mix);
    EXPECT_EQ(mix, 0.0f);
    EXPECT_EQ(gGain, 0.5f);
    EXPECT_FLOAT_EQ(m->vuStates[1].targetGain, AudioMixerRuntime::DecibelToGain(-6.0206f));
    float groupGain = 0;
    ASSERT_EQ(m->groupChannelGroups[1]->getMixerGain(&groupGain), AudioKit::FMOD_OK);
    EXPECT_FLOAT_EQ(groupGain, AudioMixerRuntime::DecibelToGain(-6.0206f));
}

TEST_F(MixerTest, SoloRoutesOtherGroupsSourcesToTheMuteGroup)
{
    StartAudio();
    AudioMixerConstant c = MakeConstant();
    GroupConstant sfx;
    sfx.parentConstantIndex = 0;
    sfx.volumeIndex = 2;
    sfx.pitchIndex = 3;
    sfx.solo = true;
    c.groups.push_back(sfx);
    c.groupGUIDs.push_back(MixerGUID{{0x5678, 0, 0, 0}});
    AppendName(c.groupNameBuffer, "Sfx");
    MixerScene s = MakeMixer(c);
    AudioSource* source = MakeSource(MakeGameObject("s"), MakeConstantClip(0.5f, 48000));
    source->SetOutputAudioMixerGroup(s.music);
    source->Play(0);
    ChannelGroup* parent = nullptr;
    source->GetWetGroup()->getParentGroup(&parent);
    EXPECT_EQ(parent, s.mixer->GetMemory()->muteGroup);
}

TEST_F(MixerTest, WakeUpStopsOnAnOutputCycle)
{
    StartAudio();
    MixerScene a = MakeMixer();
    MixerScene b = MakeMixer();
    a.mixer->m_OutputGroup = PPtr<AudioMixerGroup>(b.music);
    b.mixer->m_OutputGroup = PPtr<AudioMixerGroup>(a.music);
    a.mixer->WakeUp();
    EXPECT_NE(a.mixer->GetMemory(), nullptr);
    EXPECT_NE(b.mixer->GetMemory(), nullptr);
}

TEST_F(MixerTest, CleaningUpAMixerCleansUpTheMixersFeedingIt)
{
    StartAudio();
    MixerScene a = MakeMixer();
    MixerScene b = MakeMixer();
    b.mixer->m_OutputGroup = PPtr<AudioMixerGroup>(a.music);
    ASSERT_TRUE(b.mixer->EnsureRuntime());
    a.mixer->Cleanup();
    EXPECT_EQ(b.mixer->GetConstant(), nullptr);
    EXPECT_EQ(b.mixer->GetMemory(), nullptr);
    EXPECT_FALSE(b.mixer->EnsureRuntime());
    EXPECT_FALSE(b.mixer->SetFloat("MusicPitch", 1)); // "Mixer is not initialized"
}

TEST_F(MixerTest, AMixerWithoutSnapshotsIsNotBuilt)
{
    StartAudio();
    AudioMixerConstant c = MakeConstant();
    c.snapshots.clear();
    MixerScene s = MakeMixer(c);
    EXPECT_FALSE(s.mixer->EnsureRuntime());
    EXPECT_EQ(s.mixer->GetSnapshotIndex(s.quiet), 0);
}

TEST_F(MixerTest, ANewMixerIsSuspendedUntilSomethingPlaysIntoIt)
{
    StartAudio();
    MixerScene s = MakeMixer();
    ASSERT_TRUE(s.mixer->EnsureRuntime());
    DSP* head = nullptr;
    s.mixer->GetMemory()->groupChannelGroups[0]->getDSPHead(&head);
    bool active = true;
    head->getActive(&active);
    EXPECT_FALSE(active);
    AudioSource* source = MakeSource(MakeGameObject("s"), MakeConstantClip(0.5f, 48000));
    source->SetOutputAudioMixerGroup(s.music);
    source->Play(0);
    head->getActive(&active);
    EXPECT_TRUE(active);
    // Woken from suspension the countdown stays; the next update finds the source playing and
    // restarts it at one second, which the master fader then counts down by the block it mixed.
    EXPECT_EQ(s.mixer->GetMemory()->vuStates[0].suspendCountdown, -1);
    Frames(1);
    EXPECT_EQ(s.mixer->GetMemory()->vuStates[0].suspendCountdown, 48000 - 1024);
}

TEST_F(MixerTest, SnapshotTransitionLowersTheGroupInTheRenderedSound)
{
    StartAudio();
    MixerScene s = MakeMixer();
    AudioSource* source = MakeSource(MakeGameObject("s"), MakeConstantClip(0.4f, 48000));
    source->SetSpatialBlend(0.0f);
    source->SetLoop(true);
    source->SetOutputAudioMixerGroup(s.music);
    const size_t offset = size_t(manager->QueryDSPClock());
    source->Play(0);
    Frames(20);
    s.mixer->TransitionToSnapshot(s.quiet, 0.5f);
    const double block = 1024.0 / 48000.0;
    Frames(60, float(block));
    const WavData out = StopAndRead();
    auto mean = [&](double from, double to) {
        const size_t a = offset + size_t(from * 48000), b = offset + size_t(to * 48000);
        double sum = 0;
        for (size_t i = a; i < b; ++i)
            sum += out.samples[i * 2];
        return sum / double(b - a);
    };
    const double start = 20 * block;
    EXPECT_NEAR(mean(0.1, start - 0.01), 0.4, 0.01);
    EXPECT_NEAR(mean(start + 0.24, start + 0.26), 0.4 * (1 + 0.5) / 2, 0.02); // half-way: gain 0.75
    EXPECT_NEAR(mean(start + 0.6, start + 1.0), 0.2, 0.01);
}

// Plain and big-endian streams: every 4-byte field swaps, bools and chars stay single bytes.
TEST_F(MixerTest, MixerRoundTripsThroughTheStream)
{
    AudioMixerConstant source = MakeConstant();
    source.groups[1].solo = true;
    source.effects[0].bypass = true;
    source.numSideChainBuffers = 3;
    MixerScene s = MakeMixer(source);
    s.mixer->m_EnableSuspend = false;
    s.mixer->m_SuspendThreshold = -40.0f;
    auto write = [&](bool big)
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        MemoryCacheWriter sink(bytes);
        if (big)
        {
            SwappedStreamWriteTransfer transfer;
            transfer.SetupWrite(kReadWriteFromSerializedFile, &sink);
            s.mixer->Transfer(transfer);
            transfer.CompleteWriting();
        }
        else
        {
            StreamWriteTransfer transfer;
            transfer.SetupWrite(kReadWriteFromSerializedFile, &sink);
            s.mixer->TransferWrite(transfer);
            transfer.CompleteWriting();
        }
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    const std::vector<uint8_t> little = write(false);
    const std::vector<uint8_t> big = write(true);
    EXPECT_EQ(little.size(), big.size());
    EXPECT_NE(little, big);
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped ? "big-endian" : "little-endian");
        const std::vector<uint8_t>& bytes = swapped ? big : little;
        AudioMixer* copy = Make<AudioMixer>();
        MemoryCacherRead in(bytes.data(), bytes.size(), 64);
        if (swapped)
        {
            SwappedStreamReadTransfer read;
            read.SetupRead(kReadWriteFromSerializedFile, kMemBaseObject, &in, 0, bytes.size());
            copy->TransferReadSwapped(read);
            EXPECT_FALSE(read.GetCache().HasError());
        }
        else
        {
            StreamReadTransfer read;
            read.SetupRead(kReadWriteFromSerializedFile, kMemBaseObject, &in, 0, bytes.size());
            copy->TransferRead(read);
            EXPECT_FALSE(read.GetCache().HasError());
        }
        ASSERT_NE(copy->GetConstant(), nullptr);
        const AudioMixerConstant& c = *copy->GetConstant();
        ASSERT_EQ(c.groups.size(), 2u);
        EXPECT_EQ(c.groups[1].parentConstantIndex, 0);
        EXPECT_EQ(c.groups[1].pitchIndex, 3u);
        EXPECT_TRUE(c.groups[1].solo);
        EXPECT_FALSE(c.groups[1].mute);
        EXPECT_EQ(c.groupGUIDs[1].data[0], 0x1234u);
        ASSERT_EQ(c.effects.size(), 1u);
        EXPECT_EQ(c.effects[0].type, 1000);
        EXPECT_TRUE(c.effects[0].bypass);
        EXPECT_EQ(c.effects[0].prevEffectIndex, kMixerNoIndex);
        EXPECT_EQ(std::vector<uint32_t>(c.effects[0].parameterIndices.begin(), c.effects[0].parameterIndices.end()), std::vector<uint32_t>{5});
        EXPECT_EQ(c.numSideChainBuffers, 3u);
        ASSERT_EQ(c.snapshots.size(), 2u);
        EXPECT_EQ(c.snapshots[1].nameHash, MixerNameHash("Quiet"));
        EXPECT_EQ(c.snapshots[1].values[2], -6.0206f);
        EXPECT_STREQ(AudioMixerRuntime::GetBufferString(c.groupNameBuffer, 1), "Music");
        EXPECT_STREQ(AudioMixerRuntime::GetPluginEffectName(c, 1000), "Test Gain");
        EXPECT_EQ(c.exposedParameterNames[0], MixerNameHash("MusicPitch"));
        EXPECT_EQ(c.exposedParameterIndices[0], 3u);
        EXPECT_EQ(copy->m_SuspendThreshold, -40.0f);
        EXPECT_FALSE(copy->m_EnableSuspend);
    }
}

TEST_F(MixerTest, PluginRegistryKeepsEntriesWhoseUnitsStillRun)
{
    StartAudio();
    gOffered = {&gPlugin, &gDuplicate, &gFailing};
    std::vector<AudioEffectEntry*>& entries = GetAudioEffectRegistry().Refresh();
    ASSERT_EQ(entries.size(), 2u); // the duplicate name gives one entry
    AudioEffectEntry* gain = GetAudioEffectRegistry().Find("Test Gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->adaptor->description.numparameters, 1);
    // A create callback that fails gives no unit and leaves no state.
    AudioEffectEntry* failing = GetAudioEffectRegistry().Find("Test Failing");
    EXPECT_EQ(failing->CreateInstance(manager->GetFMODSystem(), nullptr, nullptr, 0), nullptr);
    EXPECT_FALSE(failing->HasLiveInstances());
    DSP* unit = gain->CreateInstance(manager->GetFMODSystem(), nullptr, nullptr, 0);
    ASSERT_NE(unit, nullptr);
    // Both definitions disappear: the failing entry goes, the one with a live unit stays.
    gOffered = {};
    GetAudioEffectRegistry().Refresh();
    EXPECT_EQ(GetAudioEffectRegistry().Find("Test Failing"), nullptr);
    ASSERT_EQ(GetAudioEffectRegistry().Find("Test Gain"), gain);
    EXPECT_EQ(unit->setParameter(0, 0.25f), FMOD_OK);
    EXPECT_EQ(gGain, 0.25f);
    unit->release();
    GetAudioEffectRegistry().Refresh();
    EXPECT_EQ(GetAudioEffectRegistry().Find("Test Gain"), nullptr);
}

namespace
{
unsigned gPlacedAt = 0;
int PluginSetPosition(AudioEffectState*, unsigned position)
{
    gPlacedAt = position;
    return position == 7 ? 1 : 0;
}
} // namespace

// The kit gets a parameter table of its own (units as labels, texts copied) and the placing of a
// channel that plays the unit reaches the plug-in.
TEST_F(MixerTest, PluginParametersAndPositionReachTheKit)
{
    StartAudio();
    char texts[3][16] = {"level", "cutoff", "mix"};
    AudioEffectParameterDefinition params[3] = {{"Level", "dB", texts[0], -80, 0, -6, 1, 1, 0},
                                                {"Cutoff", "Hz", texts[1], 10, 22000, 5000, 1, 1, 0},
                                                {"Mix", "%", texts[2], 0, 100, 50, 1, 1, 0}};
    AudioEffectDefinition three = MakePlugin("Three");
    three.numParameters = 3;
    three.parameterDefinitions = params;
    three.setPosition = PluginSetPosition;
    gOffered = {&three};
    AudioEffectEntry* entry = GetAudioEffectRegistry().Refresh().empty() ? nullptr : GetAudioEffectRegistry().Find("Three");
    ASSERT_NE(entry, nullptr);
    const FMOD_DSP_DESCRIPTION& d = entry->adaptor->description;
    ASSERT_EQ(d.numparameters, 3);
    ASSERT_NE(d.paramdesc, nullptr);
    std::strcpy(texts[1], "changed"); // the plug-in's own text may change or go away
    const char* units[] = {"dB", "Hz", "%"};
    const char* descriptions[] = {"level", "cutoff", "mix"};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(d.paramdesc[i].name, params[i].name) << i;
        EXPECT_STREQ(d.paramdesc[i].label, units[i]) << i;
        EXPECT_STREQ(d.paramdesc[i].description, descriptions[i]) << i;
        EXPECT_NE(d.paramdesc[i].description, texts[i]) << i;
        EXPECT_EQ(d.paramdesc[i].min, params[i].min) << i;
        EXPECT_EQ(d.paramdesc[i].max, params[i].max) << i;
        EXPECT_EQ(d.paramdesc[i].defaultval, params[i].defaultValue) << i;
    }
    DSP* unit = entry->CreateInstance(manager->GetFMODSystem(), nullptr, nullptr, 0);
    ASSERT_NE(unit, nullptr);
    Channel* channel = nullptr;
    ASSERT_EQ(manager->GetFMODSystem()->playDSP(FMOD_CHANNEL_FREE, unit, true, &channel), FMOD_OK);
    EXPECT_EQ(channel->setPosition(480, FMOD_TIMEUNIT_PCM), FMOD_OK);
    EXPECT_EQ(gPlacedAt, 480u);
    EXPECT_EQ(channel->setPosition(7, FMOD_TIMEUNIT_PCM), FMOD_RESULT(80)); // the plug-in refused
    channel->stop();
    unit->release();
    gOffered = {};
    GetAudioEffectRegistry().Refresh();
    EXPECT_EQ(GetAudioEffectRegistry().Find("Three"), nullptr);
}

namespace
{
std::vector<std::string> gMixerErrors;
void RecordMixerError(const char* message, const char*, int logType, bool)
{
    if (logType == 0)
        gMixerErrors.emplace_back(message);
}
} // namespace

// A mixer written without a constant reports it once and keeps the empty constant it wrote;
// that constant reads back as counts of 0 with no blocks.
TEST_F(MixerTest, WritingWithoutAConstantKeepsTheEmptyOneItWrote)
{
    AudioMixer* mixer = Make<AudioMixer>();
    mixer->SetName("Bare");
    ResetLogStateForTests();
    gMixerErrors.clear();
    RegisterLogHandler(&RecordMixerError);
    auto write = [&]
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        MemoryCacheWriter sink(bytes);
        StreamWriteTransfer transfer;
        transfer.SetupWrite(kReadWriteFromSerializedFile, &sink);
        mixer->TransferWrite(transfer);
        transfer.CompleteWriting();
        return bytes;
    };
    const dynamic_array<uint8_t> first = write();
    ASSERT_NE(mixer->GetConstant(), nullptr);
    const dynamic_array<uint8_t> second = write();
    ResetLogStateForTests();
    EXPECT_EQ(gMixerErrors, std::vector<std::string>{"Unable to generate valid runtime data for serialization of AudioMixer: Bare."});
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.end()), std::vector<uint8_t>(second.begin(), second.end()));

    AudioMixer* copy = Make<AudioMixer>();
    MemoryCacherRead in(second.data(), second.size(), 64);
    StreamReadTransfer read;
    read.SetupRead(kReadWriteFromSerializedFile, kMemBaseObject, &in, 0, second.size());
    copy->TransferRead(read);
    ASSERT_NE(copy->GetConstant(), nullptr);
    const AudioMixerConstant& c = *copy->GetConstant();
    EXPECT_EQ(c.groups.size() + c.effects.size() + c.snapshots.size() + c.exposedParameterNames.size(), 0u);
    EXPECT_EQ(c.groups.data(), nullptr);
    EXPECT_EQ(c.groupNameBuffer.data(), nullptr);
    EXPECT_EQ(c.groups.get_memory_label(), kMemAudio);
}

// A plug-in that is not there is reported once; one whose unit cannot be made also reports the
// failed instantiation (plug-in types give type 0 in that message).
TEST_F(MixerTest, MissingAndFailingPluginsAreReported)
{
    StartAudio();
    struct Case { const char* name; bool offered; bool instantiationReported; };
    const Case cases[] = {{"Test Failing", true, true}, {"Test Absent", false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gOffered = c.offered ? std::vector<AudioEffectDefinition*>{&gFailing} : std::vector<AudioEffectDefinition*>{};
        AudioMixerConstant constant = MakeConstant();
        constant.pluginEffectNameBuffer.clear();
        AppendName(constant.pluginEffectNameBuffer, c.name);
        MixerScene s = MakeMixer(constant);
        ResetLogStateForTests();
        gMixerErrors.clear();
        RegisterLogHandler(&RecordMixerError);
        s.mixer->ReleaseRuntime();
        EXPECT_TRUE(s.mixer->EnsureRuntime());
        ResetLogStateForTests();
        const std::string missing = std::string("Audio effect ") + c.name +
                                    " could not be found. Check that the project contains the correct native audio plugin libraries and that the importer settings are set up correctly.";
        const std::string failed = "AudioMixer: Instantiation of DSP effect of type 0 failed. The target platform does not seem to support it.\n";
        EXPECT_EQ(std::count(gMixerErrors.begin(), gMixerErrors.end(), missing), 1);
        EXPECT_EQ(std::count(gMixerErrors.begin(), gMixerErrors.end(), failed), c.instantiationReported ? 1 : 0);
        s.mixer->ReleaseRuntime();
    }
}

// The registry is brought up to date before the side-chain blocks are handed out, so a receiver
// plug-in offered since the last refresh gets its block at the first build; the run time lives
// under the mixer's own memory label.
TEST_F(MixerTest, FirstBuildGivesAFreshlyOfferedReceiverItsBlockUnderTheMixersLabel)
{
    StartAudio();
    AudioEffectDefinition receiver = MakePlugin("Test Gain", PluginCreate, kAudioEffectSideChainTarget);
    gOffered = {&receiver};
    GetAudioEffectRegistry().Clear();
    AudioMixerConstant constant = MakeConstant();
    constant.numSideChainBuffers = 1;
    MixerScene s = MakeMixer(constant);
    ASSERT_TRUE(s.mixer->EnsureRuntime());
    AudioMixerMemory* m = s.mixer->GetMemory();
    ASSERT_NE(m->effectSlots[0].unit, nullptr);
    EXPECT_NE(m->effectSlots[0].sideChainBuffer, nullptr);
    EXPECT_EQ(m->effectSlots[0].sideChainBuffer, m->sideChainStorage.data());
    EXPECT_EQ(m->label, s.mixer->GetMemoryLabel());
    EXPECT_EQ(m->effectSlots.get_memory_label(), s.mixer->GetMemoryLabel());
    EXPECT_EQ(m->sideChainStorage.get_memory_label(), s.mixer->GetMemoryLabel());
    s.mixer->ReleaseRuntime();
}

TEST_F(MixerTest, SideChainClearingStaysInsideTheBuffer)
{
    StartAudio();
    AudioEffectDefinition receiver = MakePlugin("Receiver", PluginCreate, kAudioEffectSideChainTarget);
    AudioEffectEntry entry;
    entry.Init(receiver, true);
    // A buffer for 16 floats, processed with 32 frames of 2 channels.
    std::vector<float> sideChain(16 + 4, 7.0f);
    DSP* unit = entry.CreateInstance(manager->GetFMODSystem(), nullptr, sideChain.data(), 16);
    ASSERT_NE(unit, nullptr);
    ChannelGroup* master = manager->GetChannelGroup_FMODMaster();
    ASSERT_EQ(master->addDSP(unit, nullptr), FMOD_OK);
    Frames(2);
    EXPECT_EQ(sideChain[15], 0.0f);
    EXPECT_EQ(sideChain[16], 7.0f); // past the buffer: untouched
    entry.Destroy();
}

namespace
{
float gSideChainSeen = -1.0f;
int RecordSideChain(AudioEffectState* state, float* in, float* out, unsigned length, int inChannels, int)
{
    gSideChainSeen = state->sideChainBuffer != nullptr ? state->sideChainBuffer[0] : -1.0f;
    std::memcpy(out, in, size_t(length) * size_t(inChannels) * sizeof(float));
    return 0;
}
} // namespace

// The side-chain buffer holds the senders' block only when the clock moved by exactly one block
// since the previous call; after a skipped block the receiver sees silence.
TEST_F(MixerTest, SideChainIsSeenOnlyRightAfterTheBlockBefore)
{
    StartAudio();
    AudioEffectDefinition receiver = MakePlugin("Receiver", PluginCreate, kAudioEffectSideChainTarget);
    receiver.process = RecordSideChain;
    AudioEffectEntry entry;
    entry.Init(receiver, true);
    std::vector<float> sideChain(8, 5.0f);
    DSP* unit = entry.CreateInstance(manager->GetFMODSystem(), nullptr, sideChain.data(), sideChain.size());
    ASSERT_NE(unit, nullptr);
    DSPClockMirror& mirror = GetDSPClockMirror();
    const uint64_t savedClock = mirror.clock.load();
    float in[8] = {}, out[8] = {};
    DSPState dspState = {unit, nullptr};
    const struct
    {
        uint64_t clock;
        float seen;
    } cases[] = {{4, 5.0f}, {8, 5.0f}, {16, 0.0f}, {20, 5.0f}};
    uint64_t previous = 0;
    for (const auto& c : cases)
    {
        std::fill(sideChain.begin(), sideChain.end(), 5.0f);
        mirror.clock.store(c.clock);
        ASSERT_EQ(entry.adaptor->description.read(&dspState, in, out, 4, 2, 2), FMOD_OK);
        EXPECT_EQ(gSideChainSeen, c.seen) << "clock " << previous << " to " << c.clock;
        EXPECT_EQ(sideChain[7], 0.0f) << "the buffer is left cleared";
        previous = c.clock;
    }
    mirror.clock.store(savedClock);
    entry.Destroy();
}

// A definition that disappears takes its entry with it, and the last entry moves into its slot.
TEST_F(MixerTest, RefreshMovesTheLastEntryIntoARemovedSlot)
{
    StartAudio();
    AudioEffectDefinition first = MakePlugin("First"), second = MakePlugin("Second"), third = MakePlugin("Third");
    gOffered = {&first, &second, &third};
    ASSERT_EQ(GetAudioEffectRegistry().Refresh().size(), 3u);
    gOffered = {&second, &third};
    const std::vector<AudioEffectEntry*>& entries = GetAudioEffectRegistry().Refresh();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(entries[0]->GetName(), "Third");
    EXPECT_STREQ(entries[1]->GetName(), "Second");
    gOffered = {};
    EXPECT_TRUE(GetAudioEffectRegistry().Refresh().empty());
}

// Asset rules of a mixer and its parts: defaults, the start snapshot falling back to the first
// listed one, fresh identifiers only for parts made from code, and a renamed snapshot that the
// constant no longer knows giving index 0 with its error.
TEST_F(MixerTest, StartSnapshotIdentifiersAndRenamedSnapshots)
{
    AudioMixer* fresh = Make<AudioMixer>();
    fresh->SetDefaultValues();
    EXPECT_EQ(fresh->m_SuspendThreshold, -80.0f);
    EXPECT_TRUE(fresh->m_EnableSuspend);

    MixerScene s = MakeMixer();
    EXPECT_EQ(s.mixer->m_StartSnapshot.Get(), s.loud); // no start given: the first listed
    s.mixer->m_StartSnapshot = PPtr<AudioMixerSnapshot>(s.quiet);
    s.mixer->CheckConsistency();
    EXPECT_EQ(s.mixer->m_StartSnapshot.Get(), s.quiet); // a resolving start stays
    EXPECT_EQ(s.mixer->GetStartSnapshotIndex(), 1);

    const MixerGUID stored = s.music->m_GroupID;
    s.music->PostLoadActivate(3); // loaded from a file
    EXPECT_TRUE(s.music->m_GroupID == stored);
    s.music->PostLoadActivate(4); // made from code
    EXPECT_FALSE(s.music->m_GroupID == stored);
    const MixerGUID snapshotID = s.quiet->m_SnapshotID;
    s.quiet->PostLoadActivate(4);
    EXPECT_FALSE(s.quiet->m_SnapshotID == snapshotID);

    ResetLogStateForTests();
    gMixerErrors.clear();
    RegisterLogHandler(&RecordMixerError);
    s.quiet->SetName("Hushed");
    EXPECT_EQ(s.mixer->GetSnapshotIndex(s.quiet), 0);
    ResetLogStateForTests();
    EXPECT_EQ(std::count(gMixerErrors.begin(), gMixerErrors.end(), std::string("Snapshot name does not exist: Hushed")), 1);
}

// Stopping the sound system releases every mixer's kit graph, also one that left the manager's
// list: no mixer may keep groups of a closed system.
TEST_F(MixerTest, StoppingReleasesEveryMixerRegisteredOrNot)
{
    StartAudio();
    MixerScene listed = MakeMixer();
    MixerScene unlisted = MakeMixer();
    ASSERT_TRUE(listed.mixer->EnsureRuntime());
    ASSERT_TRUE(unlisted.mixer->EnsureRuntime());
    manager->UnregisterMixer(*unlisted.mixer);
    manager->StopSoundSystem();
    EXPECT_EQ(listed.mixer->GetMemory(), nullptr);
    EXPECT_EQ(unlisted.mixer->GetMemory(), nullptr);
}

// Where faders go: an embedded fader on a group takes over the gain from the group's VU fader;
// only the master meters, so a group with an embedded fader other than the master has no VU unit.
// A send whose target is no receiver is left without a unit and without a message.
TEST_F(MixerTest, EmbeddedFadersTakeTheGainAndOnlyTheMasterMeters)
{
    StartAudio();
    AudioMixerConstant c = MakeConstant();
    GroupConstant voice;
    voice.parentConstantIndex = 0;
    voice.volumeIndex = 2;
    voice.pitchIndex = 3;
    c.groups.push_back(voice);
    c.groupGUIDs.resize(3);
    AppendName(c.groupNameBuffer, "Voice");
    EffectConstant masterFader, voiceFader, send;
    masterFader.type = voiceFader.type = -2;
    masterFader.groupConstantIndex = 0;
    voiceFader.groupConstantIndex = 2;
    send.type = -3;
    send.groupConstantIndex = 1;
    send.sendTargetEffectIndex = 0; // the plug-in, not a side-chain receiver
    c.effects.push_back(masterFader);
    c.effects.push_back(voiceFader);
    c.effects.push_back(send);
    c.effectGUIDs.resize(4);
    MixerScene s = MakeMixer(c);
    ResetLogStateForTests();
    gMixerErrors.clear();
    RegisterLogHandler(&RecordMixerError);
    const bool built = s.mixer->EnsureRuntime();
    ResetLogStateForTests();
    ASSERT_TRUE(built);
    AudioMixerMemory* m = s.mixer->GetMemory();
    ASSERT_NE(m, nullptr);

    EXPECT_EQ(m->vuStates[0].flags & 3, 2) << "the master's VU fader only meters";
    EXPECT_EQ(m->embeddedStates[0].flags & 1, 1);
    EXPECT_NE(m->vuUnits[0], nullptr);
    EXPECT_EQ(m->vuStates[1].flags & 3, 1) << "a plain group's VU fader applies the gain without metering";
    EXPECT_NE(m->vuUnits[1], nullptr);
    EXPECT_EQ(m->vuStates[2].flags & 3, 0);
    EXPECT_EQ(m->embeddedStates[2].flags & 1, 1);
    EXPECT_EQ(m->vuUnits[2], nullptr);
    EXPECT_NE(m->effectSlots[1].unit, nullptr);
    EXPECT_NE(m->effectSlots[2].unit, nullptr);
    EXPECT_EQ(m->effectSlots[3].unit, nullptr);
    EXPECT_EQ(m->effectSlots[3].wetLevel, 0.0f);
    EXPECT_EQ(gMixerErrors, std::vector<std::string>{});
}
