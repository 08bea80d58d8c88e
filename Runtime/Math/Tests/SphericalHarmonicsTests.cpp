/*
 * Checks second-order spherical harmonics held as 27 floats, nine per colour channel, through the
 * lighting and weighted-add calls. Expected values are worked out by hand or compared with a copy
 * taken before the change.
 */
#include <gtest/gtest.h>

#include "Runtime/Math/SphericalHarmonicsL2.h"

TEST(SphericalHarmonics, LightAlongZTouchesOnlyTheZonalTerms)
{
    SphericalHarmonicsL2 sh;
    sh.AddDirectionalLight(Vector3f(0, 0, 1), ColorRGBAf(1, 1, 1));
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(sh.GetCoefficient(c, 0), 2.956793f * 0.07957747f, 1e-6f);
        EXPECT_NEAR(sh.GetCoefficient(c, 2), 2.956793f * 0.48860252f * 0.32573497f, 1e-6f);
        EXPECT_NEAR(sh.GetCoefficient(c, 6), 2.956793f * 0.94617468f * (1 - 0.33333334f) * 0.078847893f, 1e-6f);
        // These six must be exactly zero, not merely small.
        for (int i : {1, 3, 4, 5, 7, 8})
            EXPECT_EQ(sh.GetCoefficient(c, i), 0.0f) << i;
    }
}

TEST(SphericalHarmonics, ChannelsAreIndependentAndNegatedLightCancels)
{
    SphericalHarmonicsL2 base;
    base.AddAmbient(ColorRGBAf(0.1f, 0.2f, 0.3f));
    EXPECT_FLOAT_EQ(base.GetCoefficient(1, 0), 0.2f);
    SphericalHarmonicsL2 sh = base;
    // Unit length: 0.2304 + 0.36 + 0.4096 = 1.
    const Vector3f d(0.48f, -0.6f, 0.64f);
    sh.AddDirectionalLight(d, ColorRGBAf(0, 2, 0));
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(sh.GetCoefficient(0, i), base.GetCoefficient(0, i));
        EXPECT_EQ(sh.GetCoefficient(2, i), base.GetCoefficient(2, i));
    }
    // Proves the light did change green, so the cancellation below is not trivially true.
    EXPECT_NE(sh.GetCoefficient(1, 4), 0.0f);
    sh.AddDirectionalLight(d, ColorRGBAf(0, -2, 0));
    for (int i = 0; i < 27; ++i)
        EXPECT_NEAR(sh.sh[i], base.sh[i], 1e-6f) << i;
}

TEST(SphericalHarmonics, WeightedSumsAndFirstOrderExpansion)
{
    SphericalHarmonicsL2 a, b;
    for (int i = 0; i < 27; ++i)
        b.sh[i] = float(i);
    a.Add(b);
    a.AddWeighted(b, 0.5f);
    // 10 + 0.5 * 10 = 15.
    EXPECT_FLOAT_EQ(a.sh[10], 15.0f);

    // Per channel: constant, x, y, z.
    const float l1[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    SphericalHarmonicsL2 e;
    e.AddWeightedL1(l1, 0.5f);
    // The constant term is scaled by the weight, while the linear terms are scaled by twice the
    // weight and reordered from x, y, z to y, z, x.
    EXPECT_FLOAT_EQ(e.GetCoefficient(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(e.GetCoefficient(0, 1), 3.0f); // y
    EXPECT_FLOAT_EQ(e.GetCoefficient(0, 2), 4.0f); // z
    EXPECT_FLOAT_EQ(e.GetCoefficient(0, 3), 2.0f); // x
    // Channel 2 starts at l1[8], so its x is l1[9] = 10.
    EXPECT_FLOAT_EQ(e.GetCoefficient(2, 3), 10.0f);
    for (int i = 4; i < 9; ++i)
        EXPECT_EQ(e.GetCoefficient(1, i), 0.0f);
    e.SetZero();
    EXPECT_EQ(e, SphericalHarmonicsL2());
}
