// Per-light shader values: the base pass's vertex lights and main light, the light matrix, the
// vertex-lit lights and the attenuation texture.
#include "Runtime/Lighting/LightSetup.h"

#include <cmath>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Lighting/LightCulling.h"
#include "Runtime/Lighting/Tests/LightingTestSupport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
// Looks the vector up by its shader name, so a test checks the name-to-slot mapping together with
// the value. The result points into `values` and is no copy.
const float* Vector(const BuiltinParamValues& values, const char* name)
{
    int index = -1;
    EXPECT_TRUE(FindBuiltinVector(name, index)) << name;
    return values.vectors[index];
}

// Builds lights straight from SharedLightData records, with no scene objects. The fixture keeps
// each record until TearDown, so the raw pointers in ActiveLight stay good for the whole test
// body.
class LightSetupTest : public LightingTest
{
protected:
    void TearDown() override
    {
        for (SharedLightData* b : m_Blocks)
            b->Release();
        // The attenuation texture is cached across calls, so it is dropped here to keep one test's
        // texture out of the next.
        ReleaseLightAttenuationTexture();
        LightingTest::TearDown();
    }
    ActiveLight Record(int type, const Vector3f& position, float range, const ColorRGBAf& color = ColorRGBAf(1, 1, 1, 1))
    {
        SharedLightData* b = SharedLightData::Create(kMemTempAlloc);
        m_Blocks.push_back(b);
        b->m_Type = type;
        b->m_Range = range;
        b->m_Color = color;
        b->m_SpotAngle = 90;
        Matrix4x4f toWorld, toLight;
        // A quarter turn about y, which carries the local forward axis +z to +x.
        toWorld.SetTR(position, Quaternionf(0, 0.70710677f, 0, 0.70710677f)); // forward +x
        Matrix4x4f::InvertFull(toWorld, toLight);
        b->SetTransform(toWorld, toLight);
        // Precalc comes last because it derives values from the type, range, colour, angle and
        // transform set above.
        b->Precalc();
        ActiveLight a;
        a.light = b;
        a.type = type;
        return a;
    }
    std::vector<SharedLightData*> m_Blocks;
};
}

TEST_F(LightSetupTest, BaseLightsFillTheFourVertexSlotsAndTheMainLight)
{
    ActiveLight sun = Record(kLightDirectional, Vector3f(), 1);
    ActiveLight p[3] = {Record(kLightPoint, Vector3f(1, 2, 3), 10), Record(kLightPoint, Vector3f(4, 5, 6), 5),
                        Record(kLightPoint, Vector3f(7, 8, 9), 2, ColorRGBAf(0.5f, 0.5f, 0.5f, 1))};
    ObjectLightBlock block;
    block.vertexLightCount = 3;
    // The block stores pointers to the array elements, so `p` has to outlive the setup call.
    for (int i = 0; i < 3; ++i)
        block.lights[i] = &p[i];
    block.lastPixelFade = 0.25f; // the first vertex light draws the rest: 0.75
    block.vertexFade = 0.5f;
    BuiltinParamValues values;
    ShaderKeywordSet keywords;
    SetupBaseLights(&block, &sun, values, keywords, nullptr);

    EXPECT_TRUE(keywords.IsEnabled(kKeywordVertexLightOn));
    EXPECT_TRUE(keywords.IsEnabled(kKeywordDirectional));
    const float* atten = Vector(values, "zavel_4LightAtten0");
    EXPECT_FLOAT_EQ(atten[0], 0.25f); // 25 / 10^2
    EXPECT_FLOAT_EQ(atten[3], 1.0f);  // the empty fourth slot
    // Each position vector holds one axis for four lights: element 1 of the Y vector is the second
    // light's y, from (4, 5, 6).
    EXPECT_EQ(Vector(values, "zavel_4LightPosY0")[1], 5.0f);
    EXPECT_EQ(Vector(values, "zavel_4LightPosX0")[3], 0.0f);
    EXPECT_FLOAT_EQ(values.vectors[kShaderVecLightColor0][0], 0.75f);
    EXPECT_FLOAT_EQ(values.vectors[kShaderVecLightColor0 + 1][0], 1.0f);
    // Colour 0.5 times vertexFade 0.5 gives 0.25; the middle light takes neither fade and stays at
    // 1.
    EXPECT_FLOAT_EQ(values.vectors[kShaderVecLightColor0 + 2][0], 0.25f); // last: its own fade
    EXPECT_EQ(values.vectors[kShaderVecLightColor0 + 3][0], 0.0f);
    // The main light's position is its negated forward axis.
    const float* pos = Vector(values, "_WorldSpaceLightPos0");
    EXPECT_NEAR(pos[0], -1.0f, 1e-6f);
    EXPECT_EQ(pos[3], 0.0f);
    // The light's own record still points along +x, so the negation above touched only the shader
    // value.
    EXPECT_NEAR(sun.light->m_GpuLight.position.x, 1.0f, 1e-6f);

    // No vertex lights and no main light: VERTEXLIGHT_ON off, no light colour.
    SetupBaseLights(nullptr, nullptr, values, keywords, nullptr);
    EXPECT_FALSE(keywords.IsEnabled(kKeywordVertexLightOn));
    EXPECT_EQ(Vector(values, "_LightColor0")[0], 0.0f);
}

TEST_F(LightSetupTest, LightMatricesAndVertexLitLights)
{
    ActiveLight point = Record(kLightPoint, Vector3f(2, 0, 0), 4);
    Matrix4x4f m;
    ASSERT_TRUE(ComputeLightMatrix(*point.light, m));
    // The light sits at x = 2 with range 4, so the point is (6 - 2) / 4 = 1 away in light space.
    EXPECT_NEAR(Magnitude(m.MultiplyPoint3(Vector3f(6, 0, 0))), 1.0f, 1e-5f); // one range away: unit distance
    ActiveLight sun = Record(kLightDirectional, Vector3f(), 1);
    EXPECT_FALSE(ComputeLightMatrix(*sun.light, m)); // no cookie: nothing written

    ActiveLight spot = Record(kLightSpot, Vector3f(), 3);
    spot.fade = 0.5f;
    const ActiveLight* lights[2] = {&spot, &point};
    BuiltinParamValues values;
    ShaderKeywordSet keywords;
    Matrix4x4f view;
    PrepareVertexLights(lights, 2, view, values, keywords);
    // The fade scales the colour, not the light's own record; alpha becomes 1.
    const ColorRGBAf full = spot.light->m_GpuLight.color;
    EXPECT_NEAR(values.vectors[kShaderVecLightColor0][0], full.r * 0.5f, 1e-6f);
    EXPECT_EQ(values.vectors[kShaderVecLightColor0][3], 1.0f);
    EXPECT_EQ(spot.light->m_GpuLight.color.r, full.r);
    const float* atten = values.vectors[kShaderVecLightAtten0];
    // The 90 degree spot angle is the full cone, so the outer edge lies at 45 degrees, cosine
    // about 0.707.
    EXPECT_NEAR(atten[0], std::cos(3.14159265f / 4), 1e-5f);
    // The inner edge is at half that, 22.5 degrees: 1 / (0.924 - 0.707) is about 4.61, the scale
    // that takes the falloff from 0 at the outer edge to 1 at the inner one.
    EXPECT_NEAR(atten[1], 1.0f / (std::cos(3.14159265f / 8) - std::cos(3.14159265f / 4)), 1e-3f);
    // The squared range, 3 * 3.
    EXPECT_EQ(atten[3], 9.0f);
    // A point light has no cone: no cosine is below -1, so every direction passes the cone test.
    EXPECT_EQ(values.vectors[kShaderVecLightAtten0 + 1][0], -1.0f);
    EXPECT_EQ(values.vectors[kShaderVecLightPosition0 + 2][2], 1.0f); // unused slots
    EXPECT_EQ(Vector(values, "zavel_VertexLightParams")[0], 2.0f);
    // With a spot and a point light in the list, only the spot keyword is set.
    EXPECT_TRUE(keywords.IsEnabled(kKeywordSpot));
    EXPECT_FALSE(keywords.IsEnabled(kKeywordPoint));

    // The attenuation texture is made once, with a device.
    const int id = GetLightAttenuationTextureID();
    EXPECT_NE(id, 0);
    EXPECT_EQ(GetLightAttenuationTextureID(), id);
}

TEST_F(LightSetupTest, ObjectSHReachesTheShaderVectors)
{
    ObjectLightBlock block;
    // Nine coefficients per channel: red holds 1 to 9, green 10 to 18 and blue 19 to 27, so each
    // expected value names its source.
    for (int i = 0; i < 27; ++i)
        block.lighting.sh[i] = float(i + 1);
    BuiltinParamValues values;
    ShaderKeywordSet keywords;
    SetupBaseLights(&block, nullptr, values, keywords, nullptr);
    const float* ar = Vector(values, "zavel_SHAr");
    EXPECT_EQ(ar[0], 4.0f); // x term
    EXPECT_EQ(ar[1], 2.0f); // y
    EXPECT_EQ(ar[2], 3.0f); // z
    // The seventh coefficient multiplies 3z^2 - 1. Its -1 part is constant and is folded into w
    // here, while the factor 3 goes to the z element of the second-order vector, as in 3 * 16 for
    // green below.
    EXPECT_EQ(ar[3], 1.0f - 7.0f);
    const float* bg = Vector(values, "zavel_SHBg");
    EXPECT_EQ(bg[0], 14.0f);
    EXPECT_EQ(bg[2], 3.0f * 16.0f);
    const float* c = Vector(values, "zavel_SHC");
    // The last coefficient of each channel, for x^2 - y^2, shares this one vector: red, green,
    // blue.
    EXPECT_EQ(c[0], 9.0f);
    EXPECT_EQ(c[1], 18.0f);
    EXPECT_EQ(c[2], 27.0f);
    EXPECT_EQ(c[3], 1.0f);
}
