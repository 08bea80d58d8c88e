/*
 * Checks scene render settings along their whole path: read from stored bytes, converted from
 * older versions, clamped, then pushed to shader globals, keywords and the ambient probe. The
 * tests set plain fields directly and then call a setter or update method, since that call is what
 * publishes the values to the recording device or the default pass context. The later tests go
 * through the manager registry, where one slot names the settings in force, first by managed calls
 * and then by loading, activating and merging scenes. Whatever a test puts in that shared slot is
 * taken out again before the tracked objects are destroyed.
 */
#include "Runtime/Graphics/Tests/RenderServicesTestSupport.h"

#include <cmath>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/FileCacherRead.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture2D.h"
#include "TestSupport/Serialization/ObjectBytes.h"
#include "TestSupport/Serialization/StreamBytes.h"
#include "TestSupport/Serialization/OldLayoutRead.h"

namespace
{
class RenderSettingsTest : public RenderServicesTest
{
protected:
    // Tracks the new object at once, so a test that stops early on a failed assertion still has it
    // destroyed at tear-down.
    RenderSettings* Make()
    {
        auto* rs = static_cast<RenderSettings*>(ClassRegistry::CreateObject(RenderSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        Track(rs->GetInstanceID());
        return rs;
    }
    // Looks the vector up by its shader name on each call, so a test sees what the latest setter
    // left on the recording device.
    const float* Vec(const char* name)
    {
        int index = -1;
        EXPECT_TRUE(FindBuiltinVector(name, index)) << name;
        return m_Device.GetBuiltinParamValues().vectors[index];
    }
    // Reads the pass context that the settings write to, not the settings themselves, so it shows
    // whether a mode change was really published.
    bool Keyword(int k) { return Shaders::GetDefaultPassContext().keywords.IsEnabled(k); }
};

// The current stored layout, field by field from the format table.
std::vector<uint8_t> StoredVersion6(bool bigEndian)
{
    // The writer is given the byte order, so one field list serves for both the little-endian and
    // the big-endian form.
    ByteWriter w(bigEndian);
    // The bool takes a single byte; the padding after it is part of the stored form, and without
    // it each later field would be read from the wrong offset.
    w.U8(1).Align();                                  // m_Fog
    w.F32(0.1f).F32(0.2f).F32(0.3f).F32(1.0f);        // m_FogColor
    w.I32(1);                                         // m_FogMode
    w.F32(0.25f).F32(5.0f).F32(50.0f);                // density, linear start, end
    w.F32(0.4f).F32(0.5f).F32(0.6f).F32(1.0f);        // m_AmbientSkyColor
    w.F32(0.3f).F32(0.3f).F32(0.3f).F32(1.0f);        // m_AmbientEquatorColor
    w.F32(0.1f).F32(0.1f).F32(0.1f).F32(1.0f);        // m_AmbientGroundColor
    w.F32(0.75f).I32(1).Align();                      // intensity, mode
    // An object reference is stored as a 32-bit integer followed by a 64-bit one. Both are zero
    // here and in the other references.
    w.I32(0).Put<int64_t>(0);                         // m_SkyboxMaterial
    w.F32(0.25f).F32(0.5f).F32(2.0f);                 // halo strength, flare strength, fade speed
    w.I32(0).Put<int64_t>(0);                         // m_HaloTexture
    w.I32(0).Put<int64_t>(0);                         // m_SpotCookie
    w.I32(1).I32(64).I32(3).F32(0.8f);                // reflection mode, resolution, bounces, intensity
    w.I32(0).Put<int64_t>(0);                         // m_CustomReflection
    // Three colour channels of nine coefficients. Each value differs, so a shifted or reordered
    // read shows: the last one is 26 x 0.5 = 13, which the reading test expects in sh[26]. Halves
    // are exact in a float, so plain equality works.
    for (int i = 0; i < 27; ++i)
        w.F32(float(i) * 0.5f);                       // m_AmbientProbe
    w.I32(0).Put<int64_t>(0);                         // m_GeneratedSkyboxReflection
    w.I32(0).Put<int64_t>(0);                         // m_Sun
    return w.bytes;
}

TEST_F(RenderSettingsTest, CurrentStoredFormReadsAndWritesByteForByte)
{
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        RenderSettings* rs = Make();
        const std::vector<uint8_t> stored = StoredVersion6(big);
        ReadObjectBytes(*rs, stored, big);
        // The checked fields are spread from the first to near the end of the layout; one wrong
        // field size would displace those behind it.
        EXPECT_TRUE(rs->m_Fog);
        EXPECT_EQ(ColorRGBAf(0.1f, 0.2f, 0.3f, 1.0f), rs->m_FogColor);
        EXPECT_EQ(1, rs->m_FogMode);
        EXPECT_EQ(50.0f, rs->m_LinearFogEnd);
        EXPECT_EQ(0.75f, rs->m_AmbientIntensity);
        EXPECT_EQ(1, rs->m_AmbientMode);
        EXPECT_EQ(2.0f, rs->m_FlareFadeSpeed);
        EXPECT_EQ(64, rs->m_DefaultReflectionResolution);
        EXPECT_EQ(3, rs->m_ReflectionBounces);
        EXPECT_EQ(13.0f, rs->m_AmbientProbe.sh[26]);
        // WriteObjectBytes is given no byte order, and its output is compared with the
        // little-endian form alone.
        if (!big)
        {
            EXPECT_EQ(stored, WriteObjectBytes(*rs));
        }
    }
}

// Builds the type tree from a live object and walks its top-level nodes. Names, order and version
// are part of the stored format, so renaming or moving a field in the transfer code must fail
// here.
TEST_F(RenderSettingsTest, TypeTreeNamesTheStoredFieldsInOrder)
{
    RenderSettings* rs = Make();
    TypeTree tree;
    TypeTreeTransfer transfer(tree, 0, rs, sizeof(RenderSettings));
    rs->TransferTypeTree(transfer);
    TypeTreeCursor root = tree.Root();
    EXPECT_STREQ("RenderSettings", root.GetTypeName());
    EXPECT_EQ(6, root.GetNode().m_Version);
    const char* expected[] = {"m_Fog", "m_FogColor", "m_FogMode", "m_FogDensity", "m_LinearFogStart", "m_LinearFogEnd",
                              "m_AmbientSkyColor", "m_AmbientEquatorColor", "m_AmbientGroundColor", "m_AmbientIntensity",
                              "m_AmbientMode", "m_SkyboxMaterial", "m_HaloStrength", "m_FlareStrength", "m_FlareFadeSpeed",
                              "m_HaloTexture", "m_SpotCookie", "m_DefaultReflectionMode", "m_DefaultReflectionResolution",
                              "m_ReflectionBounces", "m_ReflectionIntensity", "m_CustomReflection", "m_AmbientProbe",
                              "m_GeneratedSkyboxReflection", "m_Sun"};
    // Runs parallel to the names above, entry by entry: the six fog fields, the skybox material
    // and the custom and generated reflections carry the flag. A field added to one array needs
    // its entry in the other.
    const bool flagged[] = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0};
    TypeTreeCursor c = root.FirstChild();
    for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i, c = c.NextSibling())
    {
        // A fatal check, because a tree with too few fields would otherwise have its name read
        // through an invalid cursor.
        ASSERT_TRUE(c.IsValid()) << expected[i];
        EXPECT_STREQ(expected[i], c.GetName());
        EXPECT_EQ(flagged[i], (c.GetMetaFlags() & 0x800) != 0) << expected[i];
    }
    // After the last expected name the cursor must have run out, so an additional stored field
    // fails the test too.
    EXPECT_FALSE(c.IsValid());
    TypeTreeCursor probe = root.FirstChild();
    while (probe.IsValid() && std::string(probe.GetName()) != "m_AmbientProbe")
        probe = probe.NextSibling();
    ASSERT_TRUE(probe.IsValid());
    EXPECT_STREQ("SphericalHarmonicsL2", probe.GetTypeName());
    EXPECT_EQ(27, probe.ChildCount());
    // The index is padded to two characters, hence the space in the first name and none in the
    // last.
    EXPECT_STREQ("sh[ 0]", probe.FirstChild().GetName());
    TypeTreeCursor last = probe.FirstChild();
    for (TypeTreeCursor n = last.NextSibling(); n.IsValid(); n = n.NextSibling())
        last = n;
    EXPECT_STREQ("sh[26]", last.GetName());
    // Two siblings past the probe: first the generated skybox reflection, then the sun.
    EXPECT_STREQ("PPtr<Light>", probe.NextSibling().NextSibling().GetTypeName());
}

// Older stored forms as their writers laid them out: version 1 kept one ambient colour.
struct OldRenderSettings
{
    // The colours differ from one another, so a converted result shows which stored field it came
    // from.
    int version = 1;
    ColorRGBAf ambientLight = ColorRGBAf(0.2f, 0.3f, 0.4f, 1.0f);
    ColorRGBAf sky = ColorRGBAf(0.9f, 0.9f, 0.9f, 1.0f), equator = ColorRGBAf(0.5f, 0.6f, 0.7f, 1.0f);
    int32_t mode = 3;
    float intensity = 0.25f, reflectionIntensity = 0.25f;
    // The same type name as the class that reads the data, so the old layout stands in for that
    // class's own.
    static const char* GetTypeString() { return "RenderSettings"; }
    template<class T> void Transfer(T& t)
    {
        // The version has to be part of the written layout, as the conversions under test depend
        // on it.
        t.SetVersion(version);
        bool fog = false;
        t.Transfer(fog, "m_Fog");
        t.Align();
        // Version 1 has one ambient colour, later ones a sky and an equator colour. No ground
        // colour is written for the later versions, which is why the test checks the ground for
        // version 1 alone.
        if (version <= 1)
            t.Transfer(ambientLight, "m_AmbientLight");
        else
        {
            t.Transfer(sky, "m_AmbientSkyColor");
            t.Transfer(equator, "m_AmbientEquatorColor");
        }
        t.Transfer(intensity, "m_AmbientIntensity");
        t.Transfer(mode, "m_AmbientMode");
        t.Transfer(reflectionIntensity, "m_ReflectionIntensity");
    }
};

void ReadOld(OldRenderSettings& old, RenderSettings& rs)
{
    ReadThroughOldLayout(old, rs);
}

// Writes a small old layout for each case and reads it into fresh settings, so nothing converted
// in one case can leak into the next.
TEST_F(RenderSettingsTest, OlderVersionsAreConvertedOnRead)
{
    // Versions before 6 are expected to have their reflection intensity gamma-encoded on read;
    // version 6 keeps the stored 0.25.
    const float g = LinearToGammaSpace(0.25f);
    struct Case { int version; int mode; ColorRGBAf sky; ColorRGBAf equator; int expectedMode; float reflection; };
    const ColorRGBAf oldLight(0.2f, 0.3f, 0.4f, 1.0f), sky(0.9f, 0.9f, 0.9f, 1.0f), eq(0.5f, 0.6f, 0.7f, 1.0f);
    // In the rows for versions 2 and 4 with mode 3, the stored sky (0.9, 0.9, 0.9) gives way to
    // the equator (0.5, 0.6, 0.7). The row for version 4 with mode 1 shows that the colour moves
    // in flat mode alone, and the row for version 5 that the intensity is still converted after
    // the colour rule has ended.
    const Case cases[] = {
        {1, 0, oldLight, oldLight, 3, g},  // one colour for all three, flat mode
        {2, 3, eq, eq, 3, g},              // flat files before 5 kept the colour in the equator
        {4, 3, eq, eq, 3, g},
        {4, 1, sky, eq, 1, g},
        {5, 3, sky, eq, 3, g},             // from 5 on the sky colour is the flat colour
        {6, 3, sky, eq, 3, 0.25f},         // current: nothing converted
    };
    for (const Case& c : cases)
    {
        OldRenderSettings old;
        old.version = c.version;
        old.mode = c.mode;
        RenderSettings* rs = Make();
        ReadOld(old, *rs);
        SCOPED_TRACE(c.version);
        EXPECT_EQ(c.expectedMode, rs->m_AmbientMode);
        EXPECT_EQ(c.sky, rs->m_AmbientSkyColor);
        EXPECT_EQ(c.equator, rs->m_AmbientEquatorColor);
        if (c.version == 1)
        {
            EXPECT_EQ(oldLight, rs->m_AmbientGroundColor);
        }
        EXPECT_FLOAT_EQ(c.reflection, rs->m_ReflectionIntensity);
        EXPECT_FLOAT_EQ(0.25f, rs->m_AmbientIntensity);  // gamma colour space: kept
    }
}

// Each block assigns fields first and calls a setter last, because the setter publishes the
// complete fog state, including fields that were only assigned. A check placed before the setter
// would see the previous block's values.
TEST_F(RenderSettingsTest, FogReachesTheShaderGlobals)
{
    RenderSettings* rs = Make();
    rs->m_FogMode = 1;
    rs->SetUseFog(false);
    // Disabled fog is published as a distant range with zero density, not left at the old values.
    // The same number goes into all four components, so a shader may read whichever it likes.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(10000.0f, Vec("zavel_FogStart")[i]);
        EXPECT_EQ(20000.0f, Vec("zavel_FogEnd")[i]);
        EXPECT_EQ(0.0f, Vec("zavel_FogDensity")[i]);
        EXPECT_EQ(0.0f, Vec("zavel_FogParams")[i]);
    }
    EXPECT_FALSE(Keyword(20) || Keyword(21) || Keyword(22));

    rs->m_FogDensity = 0.5f;
    rs->m_LinearFogStart = 10.0f;
    rs->SetLinearFogEnd(30.0f);
    rs->SetUseFog(true);
    EXPECT_TRUE(Keyword(20));
    // The first two factors are 1/sqrt(ln 2) and 1/ln 2, which let a base-two exponential give the
    // same falloff as a natural one. With density 0.5 they come to about 0.6006 and 0.7213.
    EXPECT_FLOAT_EQ(0.5f * 1.2011224f, Vec("zavel_FogParams")[0]);
    EXPECT_FLOAT_EQ(0.5f * 1.442695f, Vec("zavel_FogParams")[1]);
    // Linear fog as a scale and an offset: with start 10 and end 30 they are -0.05 and 1.5, so
    // distance x scale + offset is 1 at distance 10 and 0 at distance 30.
    EXPECT_FLOAT_EQ(-1.0f / 20.0f, Vec("zavel_FogParams")[2]);
    EXPECT_FLOAT_EQ(30.0f / 20.0f, Vec("zavel_FogParams")[3]);

    // The range shrinks to 0.00005, where the division would give a scale near -20000. Both terms
    // are expected to be zero instead, so a nearly empty range cannot blow up the shader values.
    rs->SetLinearFogEnd(10.00005f);
    EXPECT_EQ(0.0f, Vec("zavel_FogParams")[2]);
    EXPECT_EQ(0.0f, Vec("zavel_FogParams")[3]);

    // Changing the mode must switch off the keyword of the old mode as well as switch on the new
    // one. The start distance and density are still published as stored.
    rs->m_FogMode = 3;
    rs->SetFogColor(ColorRGBAf(0.5f, 0.25f, 1.0f, 0.5f));
    EXPECT_FALSE(Keyword(20));
    EXPECT_TRUE(Keyword(22));
    EXPECT_EQ(10.0f, Vec("zavel_FogStart")[2]);
    EXPECT_EQ(0.5f, Vec("zavel_FogDensity")[3]);
    EXPECT_EQ(0.0f, Vec("zavel_FogParams")[2]);
    EXPECT_EQ(0.25f, Vec("zavel_FogColor")[1]);  // gamma colour space: as stored

    // Density 0.5 x distance 2 is 1, so the factor is 1 - e^-1, about 0.632. It measures the
    // amount of fog, which is why it drops to 0 once fog is off.
    EXPECT_FLOAT_EQ(1.0f - std::exp(-1.0f), rs->CalcFogFactor(2.0f));
    rs->SetUseFog(false);
    EXPECT_EQ(0.0f, rs->CalcFogFactor(2.0f));
}

// Follows one settings object through three sources for the probe in use: the flat sky colour, the
// stored probe, and the sky, equator and ground colours.
TEST_F(RenderSettingsTest, AmbientProbeFollowsTheModeAndTheSkybox)
{
    RenderSettings* rs = Make();
    // A marker in the stored probe. It must not appear in the first result, which is computed from
    // the colour, and must appear once a skybox material is set.
    rs->m_AmbientProbe.sh[0] = 7.0f;
    rs->m_AmbientIntensity = 2.0f;
    rs->m_AmbientMode = 0;
    rs->SetAmbientSkyColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f));
    // Flat from the sky colour: only the constant terms, the colour x intensity in linear space.
    SphericalHarmonicsL2 flat;
    // The sky colour 0.5 x intensity 2 gives 1.0 per channel, and the conversion to linear space
    // comes after that product. Converting before multiplying would give another result.
    flat.AddAmbient(ColorRGBAf(GammaToLinearSpace(1.0f), GammaToLinearSpace(1.0f), GammaToLinearSpace(1.0f), 2.0f));
    EXPECT_EQ(flat, rs->m_AmbientProbeInUse);

    auto* sky = static_cast<Material*>(ClassRegistry::CreateObject(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    Track(sky->GetInstanceID());
    // Assigning the reference alone changes nothing in the probe in use, so the update has to be
    // called explicitly.
    rs->m_SkyboxMaterial = PPtr<Material>(sky);
    rs->UpdateAmbientProbe();
    EXPECT_EQ(rs->m_AmbientProbe, rs->m_AmbientProbeInUse);

    rs->m_AmbientMode = 1;
    // Black below against the 0.5 grey sky makes the light differ along the vertical axis. Equal
    // colours would leave that coefficient at zero and prove nothing.
    rs->m_AmbientGroundColor = ColorRGBAf(0, 0, 0, 1);
    rs->UpdateAmbientProbe();
    EXPECT_NE(0.0f, rs->m_AmbientProbeInUse.GetCoefficient(0, 1));  // the y term: sky above, ground below
}

// Halos fall off by the scene's own texture, or by the built-in halo texture when it has none.
TEST_F(RenderSettingsTest, HaloFalloffFallsBackToTheBuiltinHaloTexture)
{
    BuiltinTextures::CreateBuiltinTextures();
    // Its destructor releases the built-in textures on each way out of the test, including the
    // early return of a failed assertion.
    struct Release { ~Release() { BuiltinTextures::ReleaseBuiltinTextures(); } } release;
    Texture2D* builtin = BuiltinTextures::GetHaloTexture();
    ASSERT_NE(builtin, nullptr);
    // Asks the pass context again on each call, and gives -1 when no falloff texture is bound, so
    // a missing binding is reported as a mismatch and not as a null access.
    auto falloff = [] {
        const Shaders::TexEnv* t = Shaders::GetDefaultPassContext().properties.GetTexEnv(ShaderPropertyID("_HaloFalloff"));
        return t ? t->textureID : -1;
    };
    RenderSettings* rs = Make();
    rs->UpdateHaloTexture();
    EXPECT_EQ(builtin->GetTextureID(), falloff());
    auto* own = static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    Track(own->GetInstanceID());
    ASSERT_TRUE(own->InitTexture(4, 4, kTexFormatRGBA32, 0));
    rs->m_HaloTexture = PPtr<Texture2D>(own);
    rs->UpdateHaloTexture();
    EXPECT_EQ(own->GetTextureID(), falloff());
    // Guards the checks above: if both textures had the same ID, the second lookup would succeed
    // even with the built-in one still bound.
    EXPECT_NE(own->GetTextureID(), builtin->GetTextureID());
}

TEST_F(RenderSettingsTest, ConsistencyClampsOutOfRangeValues)
{
    RenderSettings* rs = Make();
    struct Case { int resolution, bounces; float fogStart, fogEnd; int expectedResolution, expectedBounces; float expectedEnd; };
    // The first case raises resolution 1 to 2 and bounces 0 to 1, and moves a fog end of 5 behind
    // its start: 10 + 0.01. The second lowers bounces 9 to 5 and leaves the rest. The third has a
    // negative resolution and an end equal to its start, which also needs the 0.01 gap.
    const Case cases[] = {{1, 0, 10.0f, 5.0f, 2, 1, 10.01f}, {128, 9, 0.0f, 300.0f, 128, 5, 300.0f}, {-4, 3, 2.0f, 2.0f, 2, 3, 2.01f}};
    for (const Case& c : cases)
    {
        rs->m_DefaultReflectionResolution = c.resolution;
        rs->m_ReflectionBounces = c.bounces;
        rs->m_LinearFogStart = c.fogStart;
        rs->m_LinearFogEnd = c.fogEnd;
        // Set again for each case, since the previous consistency check has already clamped both
        // to 1 and 0.
        rs->m_FogDensity = 3.0f;
        rs->m_HaloStrength = -1.0f;
        rs->CheckConsistency();
        EXPECT_EQ(c.expectedResolution, rs->m_DefaultReflectionResolution);
        EXPECT_EQ(c.expectedBounces, rs->m_ReflectionBounces);
        EXPECT_FLOAT_EQ(c.expectedEnd, rs->m_LinearFogEnd);
        EXPECT_EQ(1.0f, rs->m_FogDensity);
        EXPECT_EQ(0.0f, rs->m_HaloStrength);
    }
}
} // namespace

#include "Platform/Vantix/VantixInternalCalls.h"
#include "Runtime/Objects/GameManager.h"

namespace
{
// Calls the functions that managed code would reach by name, with and without settings in the
// registry slot. The lookups are asserted before the slot is touched, so an early return leaves
// the registry as it was.
TEST_F(RenderSettingsTest, ManagedCallsWorkOnTheActiveScenesSettings)
{
    RegisterRenderSettingsInternalCalls();
    // The lookup yields an untyped pointer. Each cast must match the registered function's
    // signature exactly, because the compiler cannot check it; the colour setter takes its
    // argument by pointer.
    auto setStart = reinterpret_cast<void (*)(float)>(const_cast<void*>(Vantix::LookupInternalCall("ZavelEngine.RenderSettings::set_fogStartDistance")));
    auto getStart = reinterpret_cast<float (*)()>(const_cast<void*>(Vantix::LookupInternalCall("ZavelEngine.RenderSettings::get_fogStartDistance")));
    auto setAmbient = reinterpret_cast<void (*)(const ColorRGBAf*)>(const_cast<void*>(Vantix::LookupInternalCall("ZavelEngine.RenderSettings::INTERNAL_set_ambientLight")));
    ASSERT_TRUE(setStart && getStart && setAmbient);
    Object* saved = GetManagerRegistry().Get(kRenderSettingsSlot);
    // With an empty slot the setter has to do nothing and the getter has to return 0, instead of
    // reaching through a null object.
    GetManagerRegistry().Set(kRenderSettingsSlot, nullptr);
    setStart(4.0f);  // no settings: ignored
    EXPECT_EQ(0.0f, getStart());
    RenderSettings* rs = Make();
    GetManagerRegistry().Set(kRenderSettingsSlot, rs);
    setStart(4.0f);
    EXPECT_EQ(4.0f, rs->m_LinearFogStart);
    EXPECT_EQ(4.0f, getStart());
    const ColorRGBAf ambient(0.5f, 0.5f, 0.5f, 1.0f);
    rs->m_AmbientMode = 3;
    setAmbient(&ambient);
    EXPECT_EQ(ambient, rs->m_AmbientSkyColor);
    EXPECT_NE(0.0f, rs->m_AmbientProbeInUse.sh[0]);  // the probe followed at once
    // Restored before tear-down destroys the tracked settings; otherwise the slot would go on
    // naming a destroyed object.
    GetManagerRegistry().Set(kRenderSettingsSlot, saved);
}
} // namespace

#include <algorithm>
#include <iterator>

#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Objects/PostLoadQueue.h"

namespace
{
// The render settings slot holds the active scene's own settings, and their ambient is what the
// frame's probe carries: after a first load, after an additive load made active, and after a
// scene was merged into a newly created one (which gives a loaded scene a name of its own)
// before or after that one became active.
class SceneRenderSettingsTest : public RenderSettingsTest
{
protected:
    void SetUp() override
    {
        RenderSettingsTest::SetUp();
        ManagerRegistry& registry = GetManagerRegistry();
        // The registry outlives the test, so its class IDs and the settings slot are saved before
        // the call below sets the IDs up anew.
        std::copy(std::begin(registry.classIDs), std::end(registry.classIDs), m_SavedIDs);
        m_Saved = registry.Get(kRenderSettingsSlot);
        registry.InitializeClassIDs();
    }
    void TearDown() override
    {
        // The order matters. Manager IDs are collected while the scenes can still be listed, then
        // the scene manager goes, then the slot gets its old object back, and last the base class
        // destroys what was tracked. An ID collected twice does no harm, as the base looks each
        // one up first.
        RuntimeSceneManager& scenes = GetSceneManager();
        for (int i = 0; i < scenes.GetSceneCount(); ++i)
            for (InstanceID id : scenes.GetSceneAt(i)->levelManagers)
                Track(id);
        ReleaseSceneManager();
        ManagerRegistry& registry = GetManagerRegistry();
        registry.Set(kRenderSettingsSlot, m_Saved);
        std::copy(std::begin(m_SavedIDs), std::end(m_SavedIDs), registry.classIDs);
        RenderSettingsTest::TearDown();
    }
    // A scene whose file brought settings with a red ambient, integrated as a load does it.
    RuntimeScene* Load(bool additive, InstanceID& settingsID)
    {
        RuntimeSceneManager& scenes = GetSceneManager();
        RuntimeScene* scene = scenes.CreateScene();
        // Recorded right after creation, because the registration further down can put other IDs
        // in this list.
        for (InstanceID id : scene->levelManagers)
            Track(id);
        RenderSettings* settings = Make();
        settings->m_AmbientMode = 3;
        settings->m_AmbientSkyColor = ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f);
        settingsID = settings->GetInstanceID();
        // The settings are queued before the level managers are registered, since that step is
        // handed the queue as well.
        PostLoadQueue queue(kMemTempAlloc);
        queue.Add(settings);
        scene->loadingState = kSceneLoading;
        // The scene stays on the integrating stack until the queue has been activated, so the push
        // and the pop must enclose both steps.
        scenes.PushIntegratingScene(scene);
        scenes.RegisterLevelManagers(scene, &queue);
        // An additive load leaves the active scene's managers in their slots; its own take over
        // when the scene is made active.
        if (!additive)
            scenes.ActivateLevelManagers(scene);
        queue.Activate(3, false);
        scenes.PopIntegratingScene();
        return scene;
    }
    int m_SavedIDs[kManagerSlotCount] = {};
    Object* m_Saved = nullptr;
};

// Brings the same red settings into force in four ways, then applies one set of checks to
// whichever object ends up in the slot.
TEST_F(SceneRenderSettingsTest, TheActiveScenesOwnSettingsSitInTheSlotAndLightTheFrame)
{
    enum Way { kOnly, kAdditiveMadeActive, kMergedThenActive, kMergedIntoActive };
    const struct
    {
        Way way;
        const char* name;
    } cases[] = {
        {kOnly, "the only scene"},
        {kAdditiveMadeActive, "an additive load made active"},
        {kMergedThenActive, "merged into a created scene, which is made active"},
        {kMergedIntoActive, "merged into the active created scene"},
    };
    // A scene's manager list starts at the first level manager slot, so the registry slot has to
    // be shifted by that base to index it.
    const int renderIndex = int(kRenderSettingsSlot) - int(kFirstLevelManagerSlot);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case needs a new scene manager. The calls stay paired: this TearDown closes the
        // SetUp made by the framework or by the previous case, and the framework's final TearDown
        // closes the last one.
        TearDown();
        SetUp();
        RuntimeSceneManager& scenes = GetSceneManager();
        InstanceID loaded = 0;
        if (c.way == kOnly)
        {
            Load(false, loaded);
        }
        else
        {
            // Gives the additive load an active scene with default settings, so the check after it
            // can tell whether the slot was wrongly taken over.
            RuntimeScene* boot = scenes.CreateScene();
            ASSERT_TRUE(scenes.SetActiveScene(boot));
            const RenderSettings* bootSettings = GetRenderSettings();
            ASSERT_NE(bootSettings, nullptr);
            RuntimeScene* scene = Load(true, loaded);
            EXPECT_EQ(GetRenderSettings(), bootSettings) << "an additive load keeps the active settings";
            if (c.way == kAdditiveMadeActive)
            {
                ASSERT_TRUE(scenes.SetActiveScene(scene));
            }
            else
            {
                RuntimeScene* instance = scenes.CreateScene();
                // Activating the target first means the merge itself has to bring the loaded
                // settings into the slot. In the other order the later activation does it.
                if (c.way == kMergedIntoActive)
                {
                    ASSERT_TRUE(scenes.SetActiveScene(instance));
                }
                scenes.MergeScenes(scene, instance);
                ASSERT_FALSE(scenes.Contains(scene));
                if (c.way == kMergedThenActive)
                {
                    ASSERT_TRUE(scenes.SetActiveScene(instance));
                }
                // The merged scene's settings replace those the target was created with. From here
                // they are known by ID, as the source scene no longer exists.
                EXPECT_EQ(instance->levelManagers[renderIndex], loaded);
            }
        }
        const RenderSettings* active = GetRenderSettings();
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(active->GetInstanceID(), loaded);
        // Red only: the probe is the scene's ambient, not the grey default.
        const SphericalHarmonicsL2& probe = active->m_AmbientProbeInUse;
        // Coefficients are stored channel by channel, so index 0 is the constant term of red, and
        // one and two strides further are those of green and blue. Grey light would make all three
        // equal.
        EXPECT_GT(probe.sh[0], 0.5f);
        EXPECT_EQ(probe.sh[SphericalHarmonicsL2::kCoeffCount], 0.0f);
        EXPECT_EQ(probe.sh[2 * SphericalHarmonicsL2::kCoeffCount], 0.0f);
    }
}
} // namespace
