// Spherical-harmonics blocks as stored, and lights folded into an object's block.
#include "Runtime/Lighting/SphericalHarmonicsData.h"

#include <cmath>

#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Lighting/Tests/LightingTestSupport.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/Tests/SerializationTestHelpers.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

namespace
{
class SphericalHarmonicsTest : public LightingTest
{
protected:
    void SetUp() override
    {
        LightingTest::SetUp();
        m_Light = SharedLightData::Create(kMemTempAlloc);
    }
    void TearDown() override
    {
        m_Light->Release();
        LightingTest::TearDown();
    }
    SharedLightData* m_Light = nullptr;
};

// The basis of a unit direction, as the lighting shaders evaluate a block.
SphericalHarmonicsL2 Expected(const Vector3f& d, float scale)
{
    SphericalHarmonicsL2 sh;
    sh.AddDirectionalLight(d, ColorRGBAf(scale, scale, scale, 1));
    return sh;
}

void ExpectNear(const SphericalHarmonicsL2& a, const SphericalHarmonicsL2& b)
{
    for (int i = 0; i < SphericalHarmonicsL2::kFloatCount; ++i)
        EXPECT_NEAR(a.sh[i], b.sh[i], 1e-5f) << "coefficient " << i;
}
} // namespace

TEST_F(SphericalHarmonicsTest, StoredBlockRoundTripsWithItsFieldNames)
{
    StoredSphericalHarmonicsL2 block;
    for (int i = 0; i < SphericalHarmonicsL2::kFloatCount; ++i)
        block.sh[i] = float(i) * 0.5f - 3.0f;
    dynamic_array<uint8_t> bytes = WriteToBytes(block, 0);
    ASSERT_EQ(bytes.size(), 108u);
    StoredSphericalHarmonicsL2 back;
    ReadFromBytes<StreamReadTransfer>(back, bytes, 0);
    EXPECT_EQ(back, block);

    TypeTree tree;
    BuildTypeTreeForStruct(block, tree, 0);
    EXPECT_STREQ(tree.Root().GetTypeName(), "SphericalHarmonicsL2");
    ASSERT_EQ(tree.Root().ChildCount(), 27);
    std::vector<std::string> names;
    for (TypeTreeCursor c = tree.Root().FirstChild(); c.IsValid() && names.size() < 27; c = c.NextSibling())
        names.push_back(c.GetName());
    ASSERT_EQ(names.size(), 27u);
    EXPECT_EQ(names[0], "sh[ 0]");
    EXPECT_EQ(names[9], "sh[ 9]");
    EXPECT_EQ(names[10], "sh[10]");
    EXPECT_EQ(names[26], "sh[26]");
}

TEST_F(SphericalHarmonicsTest, LightsFoldInByDirectionAndAttenuation)
{
    // Directional light along +z: the block holds it coming from -z.
    m_Light->m_Type = kLightDirectional;
    m_Light->Precalc();
    SphericalHarmonicsL2 sh;
    AddLightToSH(Vector3f(3, 4, 5), Vector3f(1, 1, 1), *m_Light, sh, 0.5f);
    ExpectNear(sh, Expected(Vector3f(0, 0, -1), 0.5f));

    // A point light at the object's centre: no direction, only the constant terms.
    Matrix4x4f toWorld, toLight;
    toWorld.SetTranslate(Vector3f(3, 4, 5));
    toLight.SetTranslate(Vector3f(-3, -4, -5));
    m_Light->SetTransform(toWorld, toLight);
    m_Light->m_Type = kLightPoint;
    m_Light->m_Range = 10;
    m_Light->Precalc();
    sh.SetZero();
    AddLightToSH(Vector3f(3, 4, 5), Vector3f(0, 0, 0), *m_Light, sh, 1.0f);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_GT(sh.GetCoefficient(c, 0), 0.0f);
        for (int k = 1; k < 9; ++k)
            if (k != 6) // the z^2 band carries a constant part
            {
                EXPECT_EQ(sh.GetCoefficient(c, k), 0.0f) << k;
            }
    }
    ExpectNear(sh, Expected(Vector3f(0, 0, 0), 1.0f));

    // Object 2 units along +x: attenuation 1 / (1 + 25 / 100 x 4) = 0.5.
    sh.SetZero();
    AddLightToSH(Vector3f(1, 4, 5), Vector3f(0.5f, 0, 0), *m_Light, sh, 1.0f);
    ExpectNear(sh, Expected(Vector3f(1, 0, 0), 0.5f));

    // An object larger than the range: e = 400 > r = 100, a = 1 / (1 + 25 / 100 x 400) x 100 / 400.
    sh.SetZero();
    AddLightToSH(Vector3f(1, 4, 5), Vector3f(20, 0, 0), *m_Light, sh, 1.0f);
    ExpectNear(sh, Expected(Vector3f(1, 0, 0), 1.0f / 101.0f * 0.25f));
}
