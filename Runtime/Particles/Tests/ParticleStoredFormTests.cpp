// The particle system's stored form: a record written by hand from the field tables is read into
// the component and written back byte for byte; older layouts go through the converting read.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "Runtime/Particles/Tests/ParticleTestSupport.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/Tests/SerializationTestHelpers.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "TestSupport/Serialization/ObjectBytes.h"
#include "TestSupport/Serialization/StreamBytes.h"

namespace
{
// "MinMaxCurve": scalar, maxCurve, minCurve (keys, pre and post wrap), minMaxState, align.
void Curve(ByteWriter& w, float scalar, int16_t mode = 0, float maxValue = 1.0f, float minValue = 0.0f)
{
    w.F32(scalar);
    // The list order puts the max curve ahead of the min curve. Swapping the two values would keep
    // the size but exchange the curves on read.
    for (float v : {maxValue, minValue})
    {
        // The key count comes first, then two keys at times 0 and 1 that hold the same value with
        // zero slopes, so the curve is flat at v over its whole range.
        w.I32(2);
        w.F32(0).F32(v).F32(0).F32(0);
        w.F32(1).F32(v).F32(0).F32(0);
        w.I32(2).I32(2);
    }
    // The mode takes two bytes, so padding has to follow it. Without the padding, what is written
    // next would start two bytes early and the rest of the record would be misread.
    w.Put<int16_t>(mode).Align();
}
// A colour is its bytes r, g, b, a in every byte order.
void Color(ByteWriter& w, uint32_t packed)
{
    // Shifting the bytes out one by one and writing them raw keeps the order r, g, b, a even when
    // the writer swaps. 0xFF0000FF gives 255, 0, 0, 255, which is opaque red, where a plain 32-bit
    // write would come out reversed in the big-endian form.
    const uint8_t b[4] = {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16), uint8_t(packed >> 24)};
    w.Raw(b, 4);
}
// "GradientNEW": eight key colours, eight colour times, eight alpha times, the two counts.
void GradientBytes(ByteWriter& w, uint32_t first, uint32_t second)
{
    // All eight slots are written however few are in use, as the record has a fixed size. The
    // slots past the second are zero.
    for (int i = 0; i < 8; ++i)
        Color(w, i == 0 ? first : i == 1 ? second : 0u);
    // Key 0 sits at time 0 and key 1 at 65535, the largest 16-bit value, so the two used keys span
    // the whole range.
    for (int i = 0; i < 8; ++i)
        w.U16(i == 1 ? 65535 : 0);
    for (int i = 0; i < 8; ++i)
        w.U16(i == 1 ? 65535 : 0);
    // The counts of 2 match the two colour and two alpha keys filled in above.
    w.U8(2).U8(2).Align();
}
// Both gradients and the first single colour are opaque white. What a caller varies is the last
// colour, which the tests read back as maxColor, and the mode.
void Gradient(ByteWriter& w, uint32_t maxColor, int16_t mode = 0)
{
    GradientBytes(w, 0xFFFFFFFFu, 0xFFFFFFFFu);
    GradientBytes(w, 0xFFFFFFFFu, 0xFFFFFFFFu);
    Color(w, 0xFFFFFFFFu);
    Color(w, maxColor);
    w.Put<int16_t>(mode).Align();
}
// Four bytes and eight bytes, both zero, make an empty reference of 12 bytes. The clamping test
// counts on that size for the offset of lengthInSec.
void Reference(ByteWriter& w) { w.I32(0).Put<int64_t>(0); }
void Enabled(ByteWriter& w, bool on) { w.U8(on ? 1 : 0).Align(); }

// The bytes carry no field names, so the order, width and padding here must match the component's
// transfer exactly. One missing value or Align shifts everything after it. A change to the stored
// layout has to be made here as well.
std::vector<uint8_t> StoredSystem(bool bigEndian = false)
{
    ByteWriter w(bigEndian);
    Reference(w);                                         // m_GameObject
    w.F32(3.0f);                                          // lengthInSec
    Curve(w, 0.5f);                                       // startDelay
    w.F32(2.0f);                                          // speed
    w.U32(77);                                            // randomSeed
    // Four one-byte flags fill four bytes between them, so no padding is needed before the next
    // integer.
    w.U8(0).U8(1).U8(0).U8(0);                            // looping prewarm playOnAwake moveWithTransform
    w.I32(0);                                             // scalingMode
    // InitialModule
    Enabled(w, true);
    Curve(w, 4.0f);                                       // startLifetime
    Curve(w, 6.0f);                                       // startSpeed
    Gradient(w, 0xFF0000FFu);                             // startColor
    Curve(w, 0.5f);                                       // startSize
    Curve(w, 0.0f);                                       // startRotationX
    Curve(w, 0.0f);                                       // startRotationY
    Curve(w, 1.5f);                                       // startRotation
    w.F32(0.25f);                                         // randomizeRotationDirection
    w.F32(1.0f);                                          // gravityModifier
    w.I32(500);                                           // maxNumParticles
    w.U8(1).Align();                                      // rotation3D
    // ShapeModule
    Enabled(w, true);
    w.I32(5);                                             // type: box
    w.F32(2.0f).F32(30.0f).F32(4.0f);                     // radius angle length
    w.F32(1.0f).F32(2.0f).F32(3.0f);                      // boxX boxY boxZ
    w.F32(180.0f);                                        // arc
    w.I32(1);                                             // placementMode
    Reference(w);                                         // m_Mesh
    Reference(w);                                         // m_MeshRenderer
    Reference(w);                                         // m_SkinnedMeshRenderer
    w.I32(0).F32(0.0f);                                   // m_MeshMaterialIndex m_MeshNormalOffset
    w.U8(0).U8(1).U8(1).Align();                          // m_UseMeshMaterialIndex m_UseMeshColors randomDirection
    // EmissionModule
    Enabled(w, true);
    w.I32(0);                                             // m_Type
    Curve(w, 25.0f);                                      // rate
    // The first burst stores 5 here and 9 as its maximum on the next line. The differing numbers
    // would expose a read that mixed up the two rows.
    w.U16(5).U16(30).U16(30).U16(30);                     // cnt0..3
    w.U16(9).U16(30).U16(30).U16(30);                     // cntmax0..3
    w.F32(0.5f).F32(0).F32(0).F32(0);                     // time0..3
    // One burst is in use, so the values in slots 1 to 3 are stored and written back without
    // taking part.
    w.U8(1).Align();                                      // m_BurstCount
    // SizeModule
    Enabled(w, true);
    Curve(w, 2.0f);
    // RotationModule
    Enabled(w, false);
    Curve(w, 1.0f);
    Curve(w, 1.0f);
    Curve(w, 0.785f);
    w.U8(0).Align();                                      // separateAxes
    // ColorModule
    Enabled(w, true);
    // The top byte of the packed colour is alpha, so this is white at alpha 0x80, which the test
    // checks on its own.
    Gradient(w, 0x80FFFFFFu);
    // UVModule
    Enabled(w, false);
    Curve(w, 1.0f);
    w.I32(4).I32(2).I32(0).I32(1);                        // tilesX tilesY animationType rowIndex
    w.F32(1.0f).U8(1).Align();                            // cycles randomRow
    // VelocityModule
    Enabled(w, true);
    Curve(w, 0.0f);
    Curve(w, 1.0f);
    Curve(w, 0.0f);
    w.U8(0).Align();                                      // inWorldSpace
    // InheritVelocityModule
    Enabled(w, false);
    w.I32(0);
    Curve(w, 1.0f);
    // ForceModule
    Enabled(w, false);
    Curve(w, 1.0f);
    Curve(w, 1.0f);
    Curve(w, 1.0f);
    w.U8(0).U8(0).Align();
    // ExternalForcesModule
    Enabled(w, false);
    w.F32(1.0f);
    // ClampVelocityModule
    Enabled(w, true);
    Curve(w, 1.0f);
    Curve(w, 1.0f);
    Curve(w, 1.0f);
    Curve(w, 3.0f);                                       // magnitude
    w.U8(0).U8(0).Align();                                // separateAxis inWorldSpace
    w.F32(0.5f);                                          // dampen
    // SizeBySpeedModule
    Enabled(w, false);
    Curve(w, 1.0f);
    w.F32(0.0f).F32(1.0f);
    // RotationBySpeedModule
    Enabled(w, false);
    Curve(w, 1.0f);
    Curve(w, 1.0f);
    Curve(w, 1.0f);
    w.U8(0).Align();
    w.F32(0.0f).F32(1.0f);
    // ColorBySpeedModule
    Enabled(w, false);
    Gradient(w, 0xFFFFFFFFu);
    w.F32(0.0f).F32(1.0f);
    // CollisionModule
    Enabled(w, false);
    w.I32(0).I32(0);                                      // type collisionMode
    for (int i = 0; i < 6; ++i)
        Reference(w);                                     // plane0..5
    Curve(w, 0.0f);                                       // m_Dampen
    Curve(w, 1.0f);                                       // m_Bounce
    Curve(w, 0.0f);                                       // m_EnergyLossOnCollision
    w.F32(0.0f).F32(1.0f);                                // minKillSpeed radiusScale
    w.U32(0xFFFFFFFFu);                                   // collidesWith
    w.I32(256).I32(0).F32(0.5f);                          // maxCollisionShapes quality voxelSize
    w.U8(0).U8(1).U8(1).Align();                          // collisionMessages collidesWithDynamic interiorCollisions
    // SubModule
    Enabled(w, false);
    // Two references each for birth, collision and death, all left empty.
    for (int i = 0; i < 6; ++i)
        Reference(w);
    return w.bytes;
}

// The first layout of the record: a float start delay, no scaling mode, a legacy inherit
// velocity in the initial module and fixed burst sizes.
struct OldSystem
{
    // The record names a handful of the component's fields and leaves out the rest, so it can't be
    // read by position. The converting read finds the values by name through the type tree, which
    // is why the type and field strings must stay as they are.
    static const char* GetTypeString() { return "ParticleSystem"; }
    float delay = 2.5f;
    float inheritVelocity = 0.5f;
    uint16_t burst = 7;
    struct OldInitial
    {
        float inheritVelocity;
        static const char* GetTypeString() { return "InitialModule"; }
        template<class T> void Transfer(T& t)
        {
            t.SetVersion(1);
            bool enabled = true;
            t.Transfer(enabled, "enabled");
            t.Align();
            t.Transfer(inheritVelocity, "inheritVelocity");
        }
    };
    // This layout has a single burst count and no maximum beside it. After conversion the test
    // expects the 7 in both cnt[0] and cntmax[0].
    struct OldEmission
    {
        uint16_t cnt0;
        static const char* GetTypeString() { return "EmissionModule"; }
        template<class T> void Transfer(T& t)
        {
            t.SetVersion(1);
            bool enabled = true;
            t.Transfer(enabled, "enabled");
            t.Align();
            t.Transfer(cnt0, "cnt0");
        }
    };
    // The same function both describes the type tree and writes the bytes in ConvertInto, so the
    // description and the data can't drift apart.
    template<class T> void Transfer(T& t)
    {
        t.SetVersion(1);
        float length = 0.0f; // below the smallest duration
        t.Transfer(length, "lengthInSec");
        t.Transfer(delay, "startDelay");
        // A negative speed is outside the accepted range, and the test expects it to come back as
        // 0.
        float speed = -3.0f;
        t.Transfer(speed, "speed");
        // The nested records are filled from the outer members, so a test can change a legacy
        // value before converting, as the zero case does.
        OldInitial initial{inheritVelocity};
        t.Transfer(initial, "InitialModule");
        OldEmission emission{burst};
        t.Transfer(emission, "EmissionModule");
    }
};

// Builds the tree and the bytes from the same old record, then runs the component's converting
// read over them. The tree, the byte array and the reader are locals that the transfer works on,
// so they must stay alive until TransferSafeRead returns.
void ConvertInto(OldSystem& stored, ParticleSystem& system)
{
    TypeTree tree;
    BuildTypeTreeForStruct(stored, tree, 0);
    dynamic_array<uint8_t> bytes = WriteToBytes(stored, 0);
    MemoryCacherRead reader(bytes.data(), bytes.size(), 256);
    SafeReadTransfer transfer;
    transfer.SetupRead(tree.Root(), &reader, 0, bytes.size(), 0, kMemTempAlloc);
    system.TransferSafeRead(transfer);
}
} // namespace

class ParticleStoredFormTest : public ParticleTest
{
};

TEST_F(ParticleStoredFormTest, ReadsEachFieldAndWritesTheSameBytes)
{
    ParticleSystem* ps = MakeSystem();
    const std::vector<uint8_t> bytes = StoredSystem();
    ReadObjectBytes(*ps, bytes, false);
    const ParticleSystemMainSettings& s = ps->GetSettings();
    EXPECT_EQ(s.lengthInSec, 3.0f);
    EXPECT_EQ(s.startDelay.scalar, 0.5f);
    EXPECT_EQ(s.speed, 2.0f);
    EXPECT_EQ(s.randomSeed, 77u);
    EXPECT_FALSE(s.looping);
    EXPECT_TRUE(s.prewarm);
    EXPECT_FALSE(s.moveWithTransform);
    EXPECT_EQ(s.scalingMode, 0);
    // The stored moveWithTransform flag of 0 shows up here as simulation space 1.
    EXPECT_EQ(ps->GetSimulationSpace(), 1);
    EXPECT_EQ(ps->GetInitialModule().startLifetime.scalar, 4.0f);
    // The record has no field for isOptimized, so this checks state that is set outside the stored
    // bytes.
    EXPECT_TRUE(ps->GetInitialModule().startLifetime.isOptimized);
    EXPECT_EQ(ps->GetInitialModule().startColor.maxColor, Color32(255, 0, 0, 255));
    EXPECT_EQ(ps->GetInitialModule().maxNumParticles, 500);
    EXPECT_TRUE(ps->GetInitialModule().rotation3D);
    EXPECT_EQ(ps->GetShapeModule().type, kShapeBox);
    EXPECT_EQ(ps->GetShapeModule().boxZ, 3.0f);
    EXPECT_TRUE(ps->GetShapeModule().randomDirection);
    EXPECT_EQ(ps->GetEmissionModule().rate.scalar, 25.0f);
    EXPECT_EQ(ps->GetEmissionModule().cntmax[0], 9);
    EXPECT_EQ(ps->GetEmissionModule().time[0], 0.5f);
    EXPECT_TRUE(ps->GetSizeModule().enabled);
    EXPECT_EQ(ps->GetColorModule().gradient.maxColor.a, 0x80);
    EXPECT_EQ(ps->GetUVModule().tilesX, 4);
    EXPECT_TRUE(ps->GetVelocityModule().enabled);
    EXPECT_EQ(ps->GetClampVelocityModule().magnitude.scalar, 3.0f);
    EXPECT_EQ(ps->GetClampVelocityModule().dampen, 0.5f);
    EXPECT_FALSE(ps->GetCollisionModule().enabled);
    EXPECT_EQ(ps->GetCollisionModule().maxCollisionShapes, 256);
    // Comparing the whole record covers the fields that have no check of their own above: a value
    // dropped or altered between reading and writing changes at least one byte.
    EXPECT_EQ(WriteObjectBytes(*ps), bytes);
    EXPECT_EQ(ps->GetState().proceduralInvalidated, 1);

    // The big-endian form reads the same values.
    ParticleSystem* swapped = MakeSystem("Swapped");
    ReadObjectBytes(*swapped, StoredSystem(true), true);
    EXPECT_EQ(swapped->GetSettings().randomSeed, 77u);
    EXPECT_EQ(swapped->GetInitialModule().startColor.maxColor, Color32(255, 0, 0, 255));
    EXPECT_EQ(swapped->GetEmissionModule().cntmax[0], 9);
    // The system was read from swapped bytes but is written in the default order, so the result
    // must equal the little-endian record.
    EXPECT_EQ(WriteObjectBytes(*swapped), bytes);
}

TEST_F(ParticleStoredFormTest, OutOfRangeValuesAreClampedOnRead)
{
    // lengthInSec sits right after the 12-byte game-object reference, the speed after the delay.
    ByteWriter head(false);
    // Writing the same leading fields as StoredSystem makes the speed offset follow from the
    // writer itself. It moves along when the size of a curve changes, but this prefix must stay in
    // step with the start of that record.
    Reference(head);
    head.F32(3.0f);
    Curve(head, 0.5f);
    const size_t lengthAt = 12, speedAt = head.Size();
    struct Case
    {
        size_t at;
        float stored;
        // A pointer to member lets one loop patch and check different settings fields.
        float ParticleSystemMainSettings::*field;
        float expected;
    };
    const Case cases[] = {
        {lengthAt, 1.0e6f, &ParticleSystemMainSettings::lengthInSec, 100000.0f},
        // Faster than a step can be taken from the accumulated time, or a million passes a frame.
        {speedAt, 2.8e23f, &ParticleSystemMainSettings::speed, ParticleSystem::kMaxSimulationSpeed},
        {speedAt, 1.0e6f, &ParticleSystemMainSettings::speed, ParticleSystem::kMaxSimulationSpeed},
        {speedAt, std::numeric_limits<float>::quiet_NaN(), &ParticleSystemMainSettings::speed, 0.0f},
        {speedAt, 50.0f, &ParticleSystemMainSettings::speed, 50.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        ParticleSystem* ps = MakeSystem();
        std::vector<uint8_t> bytes = StoredSystem();
        // The four bytes are replaced in place, so the rest of the record stays valid. The float
        // is copied in the machine's own byte order, which must be little-endian like the record.
        std::memcpy(bytes.data() + c.at, &c.stored, 4);
        ReadObjectBytes(*ps, bytes, false);
        // The NaN case can use plain equality because the expected result is 0, not NaN. The 50
        // case shows that a value within range passes through unchanged.
        EXPECT_EQ(ps->GetSettings().*c.field, c.expected);
    }
}

TEST_F(ParticleStoredFormTest, OlderLayoutIsBroughtUpToDate)
{
    ParticleSystem* ps = MakeSystem();
    OldSystem stored;
    ConvertInto(stored, *ps);
    // The stored length of 0 is raised to the smallest duration, 0.1.
    EXPECT_EQ(ps->GetSettings().lengthInSec, 0.1f);
    EXPECT_EQ(ps->GetSettings().speed, 0.0f);
    // The old layout held the delay as a bare float, which has to become a curve in scalar mode
    // with the same value.
    EXPECT_EQ(ps->GetSettings().startDelay.scalar, 2.5f);
    EXPECT_EQ(ps->GetSettings().startDelay.mode, kMinMaxScalar);
    // The old record has no scaling mode, so the 2 comes from the conversion, while the current
    // record above stores and keeps 0.
    EXPECT_EQ(ps->GetSettings().scalingMode, 2);
    // The legacy factor of 0.5 moves out of the initial module into the inherit velocity module,
    // which is switched on for it.
    EXPECT_TRUE(ps->GetInheritVelocityModule().enabled);
    EXPECT_EQ(ps->GetInheritVelocityModule().m_Curve.mode, kMinMaxScalar);
    EXPECT_EQ(ps->GetInheritVelocityModule().m_Curve.scalar, 0.5f);
    EXPECT_EQ(ps->GetEmissionModule().cnt[0], 7);
    EXPECT_EQ(ps->GetEmissionModule().cntmax[0], 7);
    EXPECT_EQ(ps->GetState().scalingModeChanged, 1);

    // A zero legacy value leaves the module as stored.
    ParticleSystem* other = MakeSystem("Other");
    OldSystem zero;
    // With nothing to inherit, the conversion must not switch the module on.
    zero.inheritVelocity = 0.0f;
    ConvertInto(zero, *other);
    EXPECT_FALSE(other->GetInheritVelocityModule().enabled);
}
