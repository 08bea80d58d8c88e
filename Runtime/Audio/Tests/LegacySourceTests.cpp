// Sources stored by older layouts, written here field by field as those layouts were.
#include "Runtime/Audio/Tests/AudioTestSupport.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Serialization/Tests/SerializationTestHelpers.h"

namespace
{
// The first layout: volume limits and a rolloff factor, no curves.
struct SourceV1
{
    // The type name is that of the real class, so the stored tree passes for an AudioSource even
    // though the struct has another name.
    static const char* GetTypeString() { return "AudioSource"; }
    uint8_t m_Enabled = 1;
    PPtr<AudioClip> m_audioClip;
    bool m_PlayOnAwake = false;
    // These values are chosen to differ from one another, so that a field read into the wrong
    // place would show. The volume, its limits and the factor also shape the curve checked below.
    float m_Volume = 0.8f, m_Pitch = 1.5f, m_MinVolume = 0.1f, m_MaxVolume = 0.9f, m_RolloffFactor = 0.5f;
    bool Loop = true;
    // Order, names and alignment are the layout itself. The converting read finds fields by name,
    // so a changed string here would drop the value without an error.
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(m_Enabled, "m_Enabled");
        transfer.Align();
        transfer.Transfer(m_audioClip, "m_audioClip");
        transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
        transfer.Align();
        transfer.Transfer(m_Volume, "m_Volume");
        transfer.Transfer(m_Pitch, "m_Pitch");
        transfer.Transfer(m_MinVolume, "m_MinVolume");
        transfer.Transfer(m_MaxVolume, "m_MaxVolume");
        transfer.Transfer(m_RolloffFactor, "m_RolloffFactor");
        transfer.Transfer(Loop, "Loop");
        transfer.Align();
    }
};

// Versions 2 to 4 share the fields; version 2 stored the distance curves over distance.
struct SourceV2to4
{
    static const char* GetTypeString() { return "AudioSource"; }
    // The version is a member, so one struct can write all three versions and a test picks one by
    // setting it.
    int version = 2;
    uint8_t m_Enabled = 1;
    PPtr<AudioClip> m_audioClip;
    bool m_PlayOnAwake = false;
    float m_Volume = 1, m_Pitch = 1;
    bool Loop = false, Mute = false, Spatialize = false;
    int Priority = 128;
    float DopplerLevel = 1, MinDistance = 1, MaxDistance = 200, Pan2D = 0;
    int rolloffMode = 2;
    bool BypassEffects = false, BypassListenerEffects = false, BypassReverbZones = false;
    AnimationCurve rolloff, panLevel, spread, reverbMix;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(m_Enabled, "m_Enabled");
        transfer.Align();
        transfer.Transfer(m_audioClip, "m_audioClip");
        transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
        transfer.Align();
        transfer.Transfer(m_Volume, "m_Volume");
        transfer.Transfer(m_Pitch, "m_Pitch");
        transfer.Transfer(Loop, "Loop");
        transfer.Transfer(Mute, "Mute");
        transfer.Transfer(Spatialize, "Spatialize");
        // The three flags above are stored one after another and padded only once, after the last.
        transfer.Align();
        transfer.Transfer(Priority, "Priority");
        transfer.Transfer(DopplerLevel, "DopplerLevel");
        transfer.Transfer(MinDistance, "MinDistance");
        transfer.Transfer(MaxDistance, "MaxDistance");
        transfer.Transfer(Pan2D, "Pan2D");
        transfer.Transfer(rolloffMode, "rolloffMode");
        transfer.Transfer(BypassEffects, "BypassEffects");
        transfer.Transfer(BypassListenerEffects, "BypassListenerEffects");
        transfer.Transfer(BypassReverbZones, "BypassReverbZones");
        transfer.Align();
        transfer.Transfer(rolloff, "rolloffCustomCurve");
        transfer.Transfer(panLevel, "panLevelCustomCurve");
        transfer.Transfer(spread, "spreadCustomCurve");
        transfer.Transfer(reverbMix, "reverbZoneMixCustomCurve");
    }
};

// Writes the old layout and reads it into the source through the object's converting read.
template<class Stored> void ConvertInto(Stored& stored, AudioSource& source)
{
    TypeTree tree;
    BuildTypeTreeForStruct(stored, tree, 0);
    dynamic_array<uint8_t> bytes = WriteToBytes(stored, 0);
    MemoryCacherRead reader(bytes.data(), bytes.size(), 256);
    SafeReadTransfer transfer;
    transfer.SetupRead(tree.Root(), &reader, 0, bytes.size(), 0, kMemTempAlloc);
    source.TransferSafeRead(transfer);
}

// Assign takes the whole list, so a curve ends up with exactly the keys given here.
void SetKeys(AnimationCurve& curve, std::initializer_list<Keyframe> keys) { curve.Assign(keys.begin(), keys.end()); }
}

TEST_F(AudioTest, FirstLayoutBuildsItsRolloffCurveOverTheNormalisedDistance)
{
    SourceV1 stored;
    AudioSource* source = Make<AudioSource>();
    ConvertInto(stored, *source);
    EXPECT_TRUE(source->HasLegacyUpgrade());
    EXPECT_TRUE(source->m_Loop);
    EXPECT_FLOAT_EQ(source->m_Pitch, 1.5f);
    EXPECT_EQ(source->m_RolloffMode, kRolloffCustom);
    // gain(d) = 0.8 / ((d - 1) x 0.5 + 1) within 0.1..0.9, keyed at 0, 0.1, 0.2, ... 409.6 and
    // the maximum distance 500, then normalised by it.
    const AnimationCurve& curve = source->m_RolloffCustomCurve;
    // Zero, thirteen doublings from 0.1 to 409.6 and the maximum distance make 1 + 13 + 1 = 15
    // keys.
    ASSERT_EQ(curve.GetKeyCount(), 15);
    EXPECT_FLOAT_EQ(curve.GetKey(0).time, 0.0f);
    // At distance 0 the law gives 0.8 / 0.5 = 1.6, which the upper volume limit cuts to 0.9.
    EXPECT_FLOAT_EQ(curve.GetKey(0).value, 0.9f);
    EXPECT_FLOAT_EQ(curve.GetKey(6).time, 3.2f / 500.0f);
    // Key 6 is at 3.2, where (3.2 - 1) x 0.5 + 1 = 2.1, so the gain is about 0.381 and neither
    // limit applies.
    EXPECT_NEAR(curve.GetKey(6).value, 0.8f / 2.1f, 1e-6);
    // Slopes are per unit of normalised distance: (gain(3.52) - gain(3.2)) / 0.32, times 500.
    const float outSlope = (0.8f / 2.26f - 0.8f / 2.1f) / 0.32f * 500.0f;
    // The slope is about -42, so the tolerance is relative to its size and not a fixed small
    // number.
    EXPECT_NEAR(curve.GetKey(6).outSlope, outSlope, std::abs(outSlope) * 1e-4);
    EXPECT_FLOAT_EQ(curve.GetKey(14).time, 1.0f);
    // At 500 the law gives 0.8 / 250.5, about 0.003, which the lower limit raises to 0.1.
    EXPECT_FLOAT_EQ(curve.GetKey(14).value, 0.1f);
    // So the attenuation at a distance is the old law's.
    EXPECT_NEAR(source->EvaluateRolloff(3.2f), 0.8f / 2.1f, 1e-5);
}

TEST_F(AudioTest, LaterLayoutsScaleOnlyVersionTwoCurves)
{
    // With the default maximum distance of 200, a version 2 key at 100 moves to 100 / 200 = 0.5
    // and its slope of 2 becomes 2 x 200 = 400. Version 3 still counts as a legacy upgrade,
    // although its curves stay as they are.
    struct Case { int version; bool legacy; float secondKeyTime; float secondKeySlope; } cases[] = {
        {2, true, 0.5f, 400.0f}, {3, true, 100.0f, 2.0f}, {4, false, 100.0f, 2.0f}};
    for (const Case& c : cases)
    {
        SourceV2to4 stored;
        stored.version = c.version;
        Keyframe mid(100, 0.5f);
        // The slopes are set by hand because scaling the time axis has to change them too.
        // Otherwise the curve would keep its keys but bend differently between them.
        mid.inSlope = mid.outSlope = 2.0f;
        SetKeys(stored.rolloff, {Keyframe(0, 1), mid, Keyframe(200, 0)});
        SetKeys(stored.panLevel, {Keyframe(0, 0), Keyframe(200, 1)});
        SetKeys(stored.spread, {Keyframe(0, 0)});
        SetKeys(stored.reverbMix, {Keyframe(0, 1), Keyframe(100, 0.5f)});
        AudioSource* source = Make<AudioSource>();
        ConvertInto(stored, *source);
        EXPECT_EQ(source->HasLegacyUpgrade(), c.legacy) << c.version;
        ASSERT_EQ(source->m_RolloffCustomCurve.GetKeyCount(), 3);
        EXPECT_FLOAT_EQ(source->m_RolloffCustomCurve.GetKey(1).time, c.secondKeyTime) << c.version;
        EXPECT_FLOAT_EQ(source->m_RolloffCustomCurve.GetKey(1).outSlope, c.secondKeySlope) << c.version;
        // The last key lies at the maximum distance itself, so in version 2 it becomes 200 / 200 =
        // 1.
        EXPECT_FLOAT_EQ(source->m_PanLevelCustomCurve.GetKey(1).time, c.version == 2 ? 1.0f : 200.0f);
        // The reverb send was always stored over normalised distance.
        EXPECT_FLOAT_EQ(source->m_ReverbZoneMixCustomCurve.GetKey(1).time, 100.0f);
    }
}

TEST_F(AudioTest, UpgradedSourceOfATwoDimensionalClipStaysTwoDimensional)
{
    // Only an upgraded source whose clip is marked as two-dimensional has both curves set to 0.
    // The second row changes just the clip and the third just the version, and each of them keeps
    // its 1.
    struct Case { int version; bool legacy3D; float blend; float reverb; } cases[] = {
        {3, false, 0.0f, 0.0f}, {3, true, 1.0f, 1.0f}, {4, false, 1.0f, 1.0f}};
    for (const Case& c : cases)
    {
        SourceV2to4 stored;
        stored.version = c.version;
        // Both curves are stored as a constant 1, so a 0 afterwards can only come from the
        // upgrade.
        SetKeys(stored.panLevel, {Keyframe(0, 1)});
        SetKeys(stored.reverbMix, {Keyframe(0, 1)});
        AudioSource* source = Make<AudioSource>();
        ConvertInto(stored, *source);
        AudioClip* clip = MakeConstantClip(0.5f, 480);
        clip->m_Legacy3D = c.legacy3D;
        // The result depends on the clip, which the converted data does not contain. It is
        // assigned after the read and before CheckConsistency, where the upgrade is completed.
        source->m_AudioClip = clip;
        source->CheckConsistency();
        EXPECT_EQ(source->m_PanLevelCustomCurve.GetKey(0).value, c.blend) << c.version << c.legacy3D;
        EXPECT_EQ(source->m_ReverbZoneMixCustomCurve.GetKey(0).value, c.reverb) << c.version << c.legacy3D;
    }
}
