// The light component: its stored form (current and older layouts), copy on write, the
// registry, halo and flare upkeep, and the animation binding of its properties.
#include "Runtime/Lighting/Light.h"

#include <cmath>

#include "Runtime/Animation/AnimationBindingCache.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Lighting/LightPropertyBinding.h"
#include "Runtime/Lighting/Tests/LightingTestSupport.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/Tests/SerializationTestHelpers.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "TestSupport/Serialization/ObjectBytes.h"
#include "TestSupport/Serialization/StreamBytes.h"

namespace
{
// The current layout, written from the format table: Behaviour's fields, then the light's.
std::vector<uint8_t> StoredLight()
{
    ByteWriter w;
    w.I32(0).Put<int64_t>(0);            // m_GameObject
    w.U8(1).Align();                     // m_Enabled
    w.I32(0);                            // m_Type: spot
    w.F32(0.5f).F32(0.25f).F32(1.0f).F32(1.0f); // m_Color
    w.F32(1.5f);                         // m_Intensity
    w.F32(12.0f);                        // m_Range
    w.F32(45.0f);                        // m_SpotAngle
    w.F32(7.0f);                         // m_CookieSize
    w.I32(2).I32(1024).F32(0.75f).F32(0.1f).F32(0.5f).F32(0.3f); // m_Shadows
    w.I32(0).Put<int64_t>(0);            // m_Cookie
    w.U8(1).U8(0).Align();               // m_DrawHalo, m_ActuallyLightmapped
    w.I32(0).Put<int64_t>(0);            // m_Flare
    w.I32(1);                            // m_RenderMode
    w.U32(0x00000F0Fu);                  // m_CullingMask.m_Bits
    w.I32(2);                            // m_Lightmapping
    w.F32(0.6f);                         // m_BounceIntensity
    return w.bytes;
}

// An older layout as such files stored it: a version, the intensity and the fields that
// existed, with or without the cookie size.
struct OldLight
{
    static const char* GetTypeString() { return "Light"; }
    int version = 5;
    int bitFieldVersion = 2;
    float intensity = 0.5f, spotAngle = 40.0f;
    bool withCookieSize = true;
    uint32_t mask = 0xFFFFFFFFu;

    struct Mask
    {
        int version;
        uint32_t bits;
        static const char* GetTypeString() { return "BitField"; }
        template<class T> void Transfer(T& t) { t.SetVersion(version); t.Transfer(bits, "m_Bits"); }
    };
    template<class T> void Transfer(T& t)
    {
        t.SetVersion(version);
        int type = 0;
        t.Transfer(type, "m_Type");
        t.Transfer(intensity, "m_Intensity");
        t.Transfer(spotAngle, "m_SpotAngle");
        float cookieSize = 3.0f;
        if (withCookieSize)
            t.Transfer(cookieSize, "m_CookieSize");
        Mask m{bitFieldVersion, mask};
        t.Transfer(m, "m_CullingMask");
    }
};

void ConvertInto(OldLight& stored, Light& light)
{
    TypeTree tree;
    BuildTypeTreeForStruct(stored, tree, 0);
    dynamic_array<uint8_t> bytes = WriteToBytes(stored, 0);
    MemoryCacherRead reader(bytes.data(), bytes.size(), 256);
    SafeReadTransfer transfer;
    transfer.SetupRead(tree.Root(), &reader, 0, bytes.size(), 0, kMemTempAlloc);
    light.TransferSafeRead(transfer);
}

// Halo and flare managers as the graphics module would install them, counting what they get.
struct HaloFlareLog
{
    int nextHalo = 1, nextFlare = 0;
    int liveHalos = 0, liveFlares = 0;
    Vector3f flareWhere;
    bool flareDirectional = false;
    Color32 haloColor;
    int haloUpdates = 0, flareUpdates = 0;
} s_HaloFlare;

class LightTest : public LightingTest
{
protected:
    void SetUp() override
    {
        LightingTest::SetUp();
        s_HaloFlare = HaloFlareLog();
        LightHaloFlareHooks hooks;
        hooks.addHalo = [] { ++s_HaloFlare.liveHalos; return s_HaloFlare.nextHalo++; };
        hooks.deleteHalo = [](int) { --s_HaloFlare.liveHalos; };
        hooks.updateHalo = [](int, const Vector3f&, Color32 c, float, uint32_t, Light&) {
            s_HaloFlare.haloColor = c;
            ++s_HaloFlare.haloUpdates;
        };
        hooks.haloStrength = [] { return 1.0f; };
        hooks.addFlare = [] { ++s_HaloFlare.liveFlares; return s_HaloFlare.nextFlare++; };
        hooks.removeFlare = [](int) { --s_HaloFlare.liveFlares; };
        hooks.updateFlare = [](int, InstanceID, const Vector3f& where, bool directional, const ColorRGBAf&, uint32_t, uint32_t) {
            s_HaloFlare.flareWhere = where;
            s_HaloFlare.flareDirectional = directional;
            ++s_HaloFlare.flareUpdates;
        };
        SetLightHaloFlareHooks(hooks);
    }
    void TearDown() override
    {
        LightingTest::TearDown();
        SetLightHaloFlareHooks(LightHaloFlareHooks());
        EXPECT_EQ(GetLightRegistry().GetCount(), 0u);
    }
    Light* MakeLight(const char* name = "Lamp")
    {
        GameObject* go = MakeGameObject(name, Light::kClassID);
        return static_cast<Light*>(go->GetComponentByExactClassID(Light::kClassID));
    }
};
} // namespace

TEST_F(LightTest, StoredFormReadsEachFieldAndWritesTheSameBytes)
{
    Light* light = Make<Light>();
    const std::vector<uint8_t> bytes = StoredLight();
    ReadObjectBytes(*light, bytes, false);
    const SharedLightData& d = light->GetLightData();
    EXPECT_EQ(d.m_Type, kLightSpot);
    EXPECT_EQ(d.m_Color, ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f));
    EXPECT_EQ(d.m_Intensity, 1.5f);
    EXPECT_EQ(d.m_Range, 12.0f);
    EXPECT_EQ(d.m_SpotAngle, 45.0f);
    EXPECT_EQ(d.m_CookieSize, 7.0f);
    EXPECT_EQ(d.m_Shadows.m_Type, 2);
    EXPECT_EQ(d.m_Shadows.m_Resolution, 1024);
    EXPECT_EQ(d.m_Shadows.m_Strength, 0.75f);
    EXPECT_EQ(d.m_Shadows.m_NearPlane, 0.3f);
    EXPECT_TRUE(d.m_DrawHalo);
    EXPECT_FALSE(d.m_ActuallyLightmapped);
    EXPECT_EQ(d.m_RenderMode, 1);
    EXPECT_EQ(d.m_CullingMask, 0x00000F0Fu);
    EXPECT_EQ(d.m_Lightmapping, 2);
    EXPECT_EQ(light->GetBounceIntensity(), 0.6f);
    EXPECT_EQ(WriteObjectBytes(*light), bytes);

    // Big-endian files hold the same fields byte-swapped.
    Light* swapped = Make<Light>();
    ByteWriter big(true);
    big.I32(0).Put<int64_t>(0).U8(1).Align().I32(1).F32(1).F32(0).F32(0).F32(1).F32(2.5f);
    ReadObjectBytes(*swapped, big.bytes, true);
    EXPECT_EQ(swapped->GetLightData().m_Type, kLightDirectional);
    EXPECT_EQ(swapped->GetLightData().m_Intensity, 2.5f);
}

TEST_F(LightTest, OlderLayoutsAreBroughtUpToDate)
{
    struct Case
    {
        int version;
        bool withCookieSize;
        float intensity;
        int colorSpace; // 0 gamma, 1 linear
        float expectIntensity;
        float expectCookieSize;
    };
    const Case cases[] = {
        {2, false, 0.25f, 0, 0.5f, 80.0f},
        {5, true, 0.5f, 0, 1.0f, 3.0f},
        {5, true, 0.25f, 0, 0.5f, 3.0f},
        {6, true, 0.25f, 0, 0.25f, 3.0f},
    };
    for (const Case& c : cases)
    {
        Light* light = Make<Light>();
        OldLight stored;
        stored.version = c.version;
        stored.withCookieSize = c.withCookieSize;
        stored.intensity = c.intensity;
        ConvertInto(stored, *light);
        EXPECT_NEAR(light->GetLightData().m_Intensity, c.expectIntensity, 1e-6f) << c.version;
        EXPECT_EQ(light->GetLightData().m_CookieSize, c.expectCookieSize) << c.version;
        EXPECT_EQ(light->GetLightData().m_SpotAngle, 40.0f);
    }
}

TEST_F(LightTest, FirstBitFieldLayoutWidensTheFifthLayer)
{
    const struct
    {
        int bitFieldVersion;
        uint32_t stored, expected;
    } cases[] = {
        {1, 1u << 5, (1u << 5) | 0xFFFF0000u},
        {1, 1u << 4, 1u << 4},
        {2, 1u << 5, 1u << 5},
    };
    for (const auto& c : cases)
    {
        Light* light = Make<Light>();
        OldLight stored;
        stored.version = 6;
        stored.bitFieldVersion = c.bitFieldVersion;
        stored.mask = c.stored;
        ConvertInto(stored, *light);
        EXPECT_EQ(light->GetLightData().m_CullingMask, c.expected) << c.bitFieldVersion << " " << c.stored;
    }
}

TEST_F(LightTest, ChangingASharedBlockCopiesItFirst)
{
    Light* light = Make<Light>();
    SharedLightData* held = light->GetSharedLightDataPtr();
    held->AddRef();
    light->SetColor(ColorRGBAf(1, 0, 0, 1));
    EXPECT_NE(light->GetSharedLightDataPtr(), held);
    EXPECT_EQ(held->m_Color, ColorRGBAf(1, 1, 1, 1));
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(light->GetLightData().m_Color, ColorRGBAf(1, 0, 0, 1));
    EXPECT_EQ(light->GetLightData().GetRefCount(), 1);
    held->Release();

    // A sole holder is written in place.
    SharedLightData* own = light->GetSharedLightDataPtr();
    light->SetIntensity(2);
    EXPECT_EQ(light->GetSharedLightDataPtr(), own);
}

TEST_F(LightTest, IntensityIsClamped)
{
    Light* light = Make<Light>();
    const float cases[][2] = {{9, 8}, {-1, 0}, {3.5f, 3.5f}, {NAN, 0}};
    for (const auto& c : cases)
    {
        light->SetIntensity(c[0]);
        EXPECT_EQ(light->GetLightData().m_Intensity, c[1]) << c[0];
    }
}

TEST_F(LightTest, RegistryFollowsEnabledAndActiveState)
{
    Light* a = MakeLight("A");
    Light* b = MakeLight("B");
    Light* c = MakeLight("C");
    c->GetWritableLightData().m_Type = kLightDirectional;
    b->GetWritableLightData().m_Type = kLightDirectional;
    b->SetCullingMask(1u << 3);
    EXPECT_EQ(GetLightRegistry().GetCount(), 3u);

    // Re-adding moves a light to the end.
    GetLightRegistry().AddLight(*a);
    std::vector<Light*> order;
    GetLightRegistry().ForEach([&](Light& l) { order.push_back(&l); });
    EXPECT_EQ(order, (std::vector<Light*>{b, c, a}));

    EXPECT_EQ(GetLightRegistry().GetLights(kLightDirectional, 3), (std::vector<Light*>{b, c}));
    EXPECT_EQ(GetLightRegistry().GetLights(kLightDirectional, 35), (std::vector<Light*>{b, c}));
    EXPECT_EQ(GetLightRegistry().GetLights(kLightDirectional, 4), (std::vector<Light*>{c}));

    b->SetEnabled(false);
    EXPECT_FALSE(b->IsInRegistry());
    GetLightRegistry().RemoveLight(*b); // not linked: nothing
    EXPECT_EQ(GetLightRegistry().GetCount(), 2u);
    b->SetEnabled(true);
    EXPECT_TRUE(b->IsInRegistry());
    c->GetGameObject().Deactivate(0);
    EXPECT_FALSE(c->IsInRegistry());
}

TEST_F(LightTest, TransformReachesTheBlock)
{
    Light* light = MakeLight();
    Transform* t = light->GetGameObject().GetTransformPtr();
    t->SetLocalPosition(Vector3f(1, 2, 3));
    t->SetLocalScale(Vector3f(2, 2, 2)); // announced through the transform's change message
    EXPECT_EQ(light->GetLightData().GetPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(light->GetLightData().m_GpuLight.position, Vector4f(1, 2, 3, 1));
    // Scale is left out of the light's frame.
    EXPECT_NEAR(light->GetLightData().m_LightToWorld.GetAxisXLength(), 1.0f, 1e-6f);
    EXPECT_NEAR(light->GetLightData().m_WorldToLight.MultiplyPoint3(Vector3f(1, 2, 4)).z, 1.0f, 1e-6f);
}

TEST_F(LightTest, HaloFollowsEnabledActiveAndSetting)
{
    Light* light = MakeLight();
    light->SetEnabled(false);
    light->SetDrawHalo(true);
    EXPECT_EQ(light->GetHaloHandle(), 0);
    light->SetEnabled(true);
    EXPECT_NE(light->GetHaloHandle(), 0);
    EXPECT_EQ(s_HaloFlare.liveHalos, 1);
    light->GetGameObject().Deactivate(0);
    EXPECT_EQ(light->GetHaloHandle(), 0);
    EXPECT_EQ(s_HaloFlare.liveHalos, 0);
}

TEST_F(LightTest, DirectionalFlareIsPlacedByItsForwardAxis)
{
    Light* light = MakeLight();
    Transform* t = light->GetGameObject().GetTransformPtr();
    t->SetLocalPosition(Vector3f(5, 6, 7));
    t->SetLocalEulerAngles(Vector3f(0, 90, 0));
    GameObject* flareAsset = MakeGameObject("Flare stand-in");
    light->SetType(kLightDirectional);
    light->OnTransformChanged();
    light->SetFlareID(flareAsset->GetInstanceID());
    ASSERT_NE(light->GetFlareHandle(), -1);
    EXPECT_TRUE(s_HaloFlare.flareDirectional);
    EXPECT_NEAR(s_HaloFlare.flareWhere.x, 1.0f, 1e-5f);
    EXPECT_NEAR(s_HaloFlare.flareWhere.z, 0.0f, 1e-5f);
    light->SetType(kLightPoint);
    EXPECT_FALSE(s_HaloFlare.flareDirectional);
    EXPECT_EQ(s_HaloFlare.flareWhere, Vector3f(5, 6, 7));
    light->SetEnabled(false);
    EXPECT_EQ(s_HaloFlare.liveFlares, 0);
}

TEST_F(LightTest, AnimationBindingDrivesTheSettings)
{
    CreateAnimationModule();
    CreateLightPropertyBinding();
    const IAnimationBinding* binding = GetLightPropertyBinding();
    ASSERT_NE(binding, nullptr);
    Light* light = MakeLight();

    auto bind = [&](const char* name, int32_t expectKind) {
        GenericBinding b;
        const bool known = binding->ParseAttribute(name, false, b);
        EXPECT_EQ(b.attribute, korvath::ComputeNameId(name)) << name; // stored even when unknown
        intptr_t word = 0;
        const int32_t kind = binding->Bind(*light, b, word);
        EXPECT_EQ(known, kind != kBindFailed) << name;
        EXPECT_EQ(kind, expectKind) << name;
        CurveTarget target;
        target.target = reinterpret_cast<void*>(word);
        target.binding = const_cast<IAnimationBinding*>(binding);
        target.object = light;
        return target;
    };
    const struct
    {
        const char* name;
        float value;
        float stored;
    } cases[] = {
        {"m_Range", -3, 0},
        {"m_Intensity", 12, 8},
        {"m_Shadows.m_Bias", 20, 20},
        {"m_SpotAngle", 200, 179},
        {"m_Color.g", 0.25f, 0.25f},
        {"m_CookieSize", 4, 4},
    };
    for (const auto& c : cases)
    {
        CurveTarget t = bind(c.name, kBindTypeFloat);
        binding->SetFloatValue(t, c.value);
        EXPECT_EQ(binding->GetFloatValue(t), c.stored) << c.name;
    }
    EXPECT_EQ(light->GetLightData().m_Color.g, 0.25f);

    CurveTarget halo = bind("m_DrawHalo", kBindTypeBool);
    binding->SetFloatValue(halo, 0.5f);
    EXPECT_NE(light->GetHaloHandle(), 0);
    binding->SetFloatValue(halo, 0.0f);
    EXPECT_EQ(light->GetHaloHandle(), 0);
    bind("m_Color.x", kBindFailed);

    // A shared block is copied before a channel changes.
    SharedLightData* held = light->GetSharedLightDataPtr();
    held->AddRef();
    binding->SetFloatValue(bind("m_Color.r", kBindTypeFloat), 0.0f);
    EXPECT_EQ(held->m_Color.r, 1.0f);
    EXPECT_EQ(light->GetLightData().m_Color.r, 0.0f);
    held->Release();
    DestroyLightPropertyBinding();
}

#include "Runtime/Graphics/Halos.h"
#include "Runtime/Lighting/LightingServices.h"

// With the module's services a light's halo lives in the graphics module's halo manager.
TEST_F(LightTest, HalosReachTheHaloManagerThroughTheModuleServices)
{
    InstallLightingServices();
    const size_t before = GetHaloManager().GetHalos().size();
    Light* light = MakeLight();
    light->SetRange(4);
    light->SetDrawHalo(true);
    ASSERT_EQ(GetHaloManager().GetHalos().size(), before + 1);
    EXPECT_EQ(GetHaloManager().GetHalos().back().handle, light->GetHaloHandle());
    EXPECT_FLOAT_EQ(GetHaloManager().GetHalos().back().size, 0.5f * 4); // default halo strength x range
    light->SetEnabled(false);
    EXPECT_EQ(GetHaloManager().GetHalos().size(), before);
    RemoveLightingServices();
}

TEST_F(LightTest, RenderSettingsRefreshHalosFlaresOrBoth)
{
    Light* light = MakeLight();
    GameObject* flareAsset = MakeGameObject("Flare stand-in");
    light->SetDrawHalo(true);
    light->SetFlareID(flareAsset->GetInstanceID());
    ASSERT_NE(light->GetHaloHandle(), 0);
    ASSERT_NE(light->GetFlareHandle(), -1);
    struct Case
    {
        int mode, halos, flares;
    };
    for (const Case& c : {Case{0, 1, 1}, Case{1, 1, 0}, Case{2, 0, 1}, Case{3, 0, 0}})
    {
        s_HaloFlare.haloUpdates = s_HaloFlare.flareUpdates = 0;
        SetupLightHalosAndFlares(c.mode);
        EXPECT_EQ(s_HaloFlare.haloUpdates, c.halos) << "mode " << c.mode;
        EXPECT_EQ(s_HaloFlare.flareUpdates, c.flares) << "mode " << c.mode;
    }
}

TEST_F(LightTest, RegistryShutdownUnlinksEveryLight)
{
    Light* a = MakeLight("A");
    Light* b = MakeLight("B");
    ASSERT_EQ(GetLightRegistry().GetCount(), 2u);
    LightRegistry::Destroy();
    EXPECT_EQ(GetLightRegistry().GetCount(), 0u);
    EXPECT_FALSE(a->IsInRegistry());
    EXPECT_FALSE(b->IsInRegistry());
    // A later start-up keeps the list usable; re-enabling joins it again.
    LightRegistry::Create();
    b->SetEnabled(false);
    b->SetEnabled(true);
    EXPECT_EQ(GetLightRegistry().GetCount(), 1u);
}
