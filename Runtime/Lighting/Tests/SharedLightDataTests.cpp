// The light settings block: its repairs, derived values, GPU record and copy semantics.
#include "Runtime/Graphics/SharedLightData.h"

#include <cmath>

#include "Runtime/Lighting/Tests/LightingTestSupport.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
class SharedLightDataTest : public LightingTest
{
protected:
    void SetUp() override
    {
        LightingTest::SetUp();
        m_Light = SharedLightData::Create(kMemVertexData);
        m_Light->m_OwnerInstanceID = 4242;
    }
    void TearDown() override
    {
        m_Light->Release();
        LightingTest::TearDown();
    }
    Texture* Texture2DOfSize(int width, int height)
    {
        auto* t = Make<Texture2D>();
        EXPECT_TRUE(t->InitTexture(width, height, 4, 0));
        return t;
    }
    Texture* CubeMap()
    {
        auto* t = Make<Cubemap>();
        EXPECT_TRUE(t->InitTexture(16, 16, 4, 0));
        return t;
    }
    SharedLightData* m_Light = nullptr;
};
} // namespace

TEST_F(SharedLightDataTest, ConsistencyClampsEachSetting)
{
    struct Case
    {
        const char* what;
        void (*set)(SharedLightData&);
        bool (*check)(const SharedLightData&);
    };
    const Case cases[] = {
        {"type above 3", [](SharedLightData& l) { l.m_Type = 7; }, [](const SharedLightData& l) { return l.m_Type == 3; }},
        {"type below 0", [](SharedLightData& l) { l.m_Type = -2; }, [](const SharedLightData& l) { return l.m_Type == 0; }},
        {"lightmapping 3", [](SharedLightData& l) { l.m_Lightmapping = 3; }, [](const SharedLightData& l) { return l.m_Lightmapping == 4; }},
        {"lightmapping 0", [](SharedLightData& l) { l.m_Lightmapping = 0; }, [](const SharedLightData& l) { return l.m_Lightmapping == 4; }},
        {"lightmapping 8", [](SharedLightData& l) { l.m_Lightmapping = 8; }, [](const SharedLightData& l) { return l.m_Lightmapping == 4; }},
        {"lightmapping 2 stays", [](SharedLightData& l) { l.m_Lightmapping = 2; }, [](const SharedLightData& l) { return l.m_Lightmapping == 2; }},
        {"negative range", [](SharedLightData& l) { l.m_Range = -3; }, [](const SharedLightData& l) { return l.m_Range == 0; }},
        {"spot angle 0.5", [](SharedLightData& l) { l.m_SpotAngle = 0.5f; }, [](const SharedLightData& l) { return l.m_SpotAngle == 1; }},
        {"spot angle 200", [](SharedLightData& l) { l.m_SpotAngle = 200; }, [](const SharedLightData& l) { return l.m_SpotAngle == 179; }},
        {"spot angle NaN", [](SharedLightData& l) { l.m_SpotAngle = NAN; }, [](const SharedLightData& l) { return l.m_SpotAngle == 1; }},
        {"cookie size", [](SharedLightData& l) { l.m_CookieSize = -1; }, [](const SharedLightData& l) { return l.m_CookieSize == 0; }},
        {"bias", [](SharedLightData& l) { l.m_Shadows.m_Bias = 12; }, [](const SharedLightData& l) { return l.m_Shadows.m_Bias == 10; }},
        {"normal bias", [](SharedLightData& l) { l.m_Shadows.m_NormalBias = -1; }, [](const SharedLightData& l) { return l.m_Shadows.m_NormalBias == 0; }},
        {"near plane from range 5", [](SharedLightData& l) { l.m_Range = 5; l.m_Shadows.m_NearPlane = 0.01f; },
         [](const SharedLightData& l) { return std::fabs(l.m_Shadows.m_NearPlane - 0.05f) < 1e-7f; }},
        {"near plane from range 100", [](SharedLightData& l) { l.m_Range = 100; l.m_Shadows.m_NearPlane = 0.05f; },
         [](const SharedLightData& l) { return std::fabs(l.m_Shadows.m_NearPlane - 0.1f) < 1e-7f; }},
        {"near plane cap", [](SharedLightData& l) { l.m_Shadows.m_NearPlane = 20; }, [](const SharedLightData& l) { return l.m_Shadows.m_NearPlane == 10; }},
    };
    for (const Case& c : cases)
    {
        m_Light->SetDefaultValues();
        c.set(*m_Light);
        m_Light->CheckConsistency();
        EXPECT_TRUE(c.check(*m_Light)) << c.what;
    }
    EXPECT_EQ(LogCount(), 0);
}

TEST_F(SharedLightDataTest, DefaultValuesResetEverySetting)
{
    m_Light->m_Color = ColorRGBAf(0.5f, 0.25f, 0.0f, 0.5f);
    m_Light->m_CullingMask = 1;
    m_Light->m_Type = kLightSpot;
    m_Light->m_Intensity = 3;
    m_Light->m_Range = 2;
    m_Light->m_SpotAngle = 90;
    m_Light->m_CookieSize = 1;
    m_Light->m_RenderMode = kLightRenderModeImportant;
    m_Light->m_Lightmapping = kLightmappingBakedOnly;
    m_Light->m_DrawHalo = true;
    m_Light->m_ActuallyLightmapped = true;
    m_Light->m_Shadows.m_Type = kShadowSoft;
    m_Light->m_Shadows.m_Bias = 1;
    m_Light->SetDefaultValues();
    const SharedLightData& l = *m_Light;
    EXPECT_EQ(l.m_Color.r, 1.0f);
    EXPECT_EQ(l.m_Color.a, 1.0f);
    EXPECT_EQ(l.m_CullingMask, 0xFFFFFFFFu);
    EXPECT_EQ(l.m_Type, kLightPoint);
    EXPECT_EQ(l.m_Intensity, 1.0f);
    EXPECT_EQ(l.m_Range, 10.0f);
    EXPECT_EQ(l.m_SpotAngle, 30.0f);
    EXPECT_EQ(l.m_CookieSize, 10.0f);
    EXPECT_EQ(l.m_RenderMode, kLightRenderModeAuto);
    EXPECT_EQ(l.m_Lightmapping, kLightmappingAuto);
    EXPECT_FALSE(l.m_DrawHalo);
    EXPECT_FALSE(l.m_ActuallyLightmapped);
    EXPECT_EQ(l.m_Shadows.m_Type, kShadowNone);
    EXPECT_EQ(l.m_Shadows.m_Bias, 0.05f);
}

TEST_F(SharedLightDataTest, CookiesOfTheWrongKindAreDropped)
{
    struct Case
    {
        int type;
        int width, height;
        bool cube;
        bool kept;
        bool reported;
    };
    const Case cases[] = {
        {kLightSpot, 256, 128, false, false, true},
        {kLightSpot, 64, 64, false, true, false},
        {kLightSpot, 16, 16, true, false, false},
        {kLightPoint, 64, 64, false, false, false},
        {kLightPoint, 16, 16, true, true, false},
        {kLightDirectional, 64, 32, false, true, false},
        {kLightDirectional, 16, 16, true, false, false},
    };
    for (const Case& c : cases)
    {
        ClearLog();
        Texture* cookie = c.cube ? CubeMap() : Texture2DOfSize(c.width, c.height);
        m_Light->SetDefaultValues();
        m_Light->m_Type = c.type;
        m_Light->m_Cookie = PPtr<Texture>(cookie);
        m_Light->CheckConsistency();
        m_Light->Precalc();
        EXPECT_EQ(m_Light->m_Cookie.GetInstanceID() == cookie->GetInstanceID(), c.kept) << c.type << " " << c.width;
        EXPECT_EQ(m_Light->m_HasCookie, c.kept);
        EXPECT_EQ(LogContains("Spotlight cookies must be square (width and height must be equal)"), c.reported);
    }
}

TEST_F(SharedLightDataTest, PrecalcDerivesLinearColourAndSpotTerms)
{
    m_Light->m_Intensity = 2.0f;
    m_Light->m_SpotAngle = 90.0f;
    m_Light->Precalc();
    EXPECT_NEAR(m_Light->m_FinalColor.r, std::pow(2.0f, 2.2f), 1e-5f);
    EXPECT_NEAR(m_Light->m_FinalColor.b, std::pow(2.0f, 2.2f), 1e-5f);
    EXPECT_FLOAT_EQ(m_Light->m_FinalColor.a, 2.0f);
    EXPECT_NEAR(m_Light->m_CotanHalfSpotAngle, 1.0f, 1e-6f);
    EXPECT_NEAR(m_Light->m_InvCosHalfSpotAngle, std::sqrt(2.0f), 1e-6f);

    m_Light->m_Color = ColorRGBAf(0.5f, 0.02f, 1.0f, 0.5f);
    m_Light->m_Intensity = 1.0f;
    m_Light->Precalc();
    EXPECT_NEAR(m_Light->m_FinalColor.r, std::pow((0.5f + 0.055f) / 1.055f, 2.4f), 1e-6f);
    EXPECT_NEAR(m_Light->m_FinalColor.g, 0.02f / 12.92f, 1e-7f);
    EXPECT_FLOAT_EQ(m_Light->m_FinalColor.b, 1.0f);
    EXPECT_FLOAT_EQ(m_Light->m_FinalColor.a, 0.5f);
}

TEST_F(SharedLightDataTest, GpuRecordFollowsTypeAndTransform)
{
    Matrix4x4f toWorld;
    toWorld.SetTR(Vector3f(1, 2, 3), Quaternionf(0.0f, 0.70710677f, 0.0f, 0.70710677f)); // 90 degrees about y
    Matrix4x4f toLight;
    Matrix4x4f::InvertFull(toWorld, toLight);
    m_Light->SetTransform(toWorld, toLight);
    m_Light->m_Range = 10.0f;
    m_Light->m_SpotAngle = 40.0f;

    m_Light->m_Type = kLightPoint;
    m_Light->Precalc();
    EXPECT_EQ(m_Light->m_GpuLight.position, Vector4f(1, 2, 3, 1));
    EXPECT_FLOAT_EQ(m_Light->m_GpuLight.attenuation, 0.25f);
    EXPECT_EQ(m_Light->m_GpuLight.spotAngle, -1.0f);

    m_Light->m_Type = kLightDirectional;
    m_Light->Precalc();
    EXPECT_NEAR(m_Light->m_GpuLight.position.x, 1.0f, 1e-6f); // forward turned onto +x
    EXPECT_NEAR(m_Light->m_GpuLight.position.z, 0.0f, 1e-6f);
    EXPECT_EQ(m_Light->m_GpuLight.position.w, 0.0f);
    EXPECT_EQ(m_Light->m_GpuLight.attenuation, 0.0f);

    m_Light->m_Type = kLightSpot;
    m_Light->Precalc();
    EXPECT_EQ(m_Light->m_GpuLight.position, Vector4f(1, 2, 3, 1));
    EXPECT_NEAR(m_Light->m_GpuLight.spotDirection.x, 1.0f, 1e-6f);
    EXPECT_EQ(m_Light->m_GpuLight.spotAngle, 40.0f);
    EXPECT_EQ(m_Light->m_GpuLight.type, kLightSpot);

    m_Light->m_Type = 9; // never clamped: reported, only type, colour and range kept
    m_Light->ComputeGpuLightData(m_Light->m_GpuLight);
    EXPECT_TRUE(LogContains("Unsupported light type"));
    EXPECT_EQ(m_Light->m_GpuLight.range, 10.0f);
}

TEST_F(SharedLightDataTest, CloneIsIndependentOfItsSource)
{
    m_Light->m_Color = ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f);
    m_Light->m_Shadows.m_Type = kShadowSoft;
    SharedLightData* copy = m_Light->Clone(kMemShadow);
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(copy->GetMemoryLabel(), kMemShadow);
    EXPECT_EQ(copy->m_Color, m_Light->m_Color);
    EXPECT_EQ(copy->m_OwnerInstanceID, 4242);
    copy->m_Color = ColorRGBAf(1, 0, 0, 1);
    EXPECT_EQ(m_Light->m_Color.r, 0.25f);
    EXPECT_EQ(copy->m_Shadows.m_Type, kShadowSoft);
    copy->Release();
}

TEST_F(SharedLightDataTest, AttenuationCurve)
{
    EXPECT_NEAR(LightAttenuationFalloff(0.64f), 1.0f / 17.0f, 1e-6f);
    EXPECT_EQ(LightAttenuationFalloff(1.0f), 0.0f);
    EXPECT_EQ(LightAttenuationFalloff(1.5f), 0.0f);
    EXPECT_EQ(LightAttenuationFalloff(0.0f), 1.0f);
    EXPECT_NEAR(LightAttenuationFalloff(0.82f), (1.0f / (1.0f + 25.0f * 0.82f)) * 0.5f, 1e-5f);
    EXPECT_NEAR(LightAttenuationForDistance(25.0f, 10.0f), 1.0f / 7.25f, 1e-6f);
}

TEST_F(SharedLightDataTest, ShadowResolutionFallsBackToQuality)
{
    m_Light->m_Shadows.m_Resolution = 2;
    EXPECT_EQ(m_Light->GetShadowResolution(), 2);
    m_Light->m_Shadows.m_Resolution = -1;
    EXPECT_GE(m_Light->GetShadowResolution(), 0); // no quality settings loaded: 0
}
