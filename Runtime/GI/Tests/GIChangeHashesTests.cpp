// Change hashes: values that quantise alike hash alike.
#include "Runtime/GI/Realtime/GIChangeHashes.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(GIChangeHashes, QuantisedValuesDecideTheHash)
{
    const struct
    {
        float v;
        int32_t q;
    } cases[] = {{1.0001f, 1000}, {1.0004f, 1000}, {1.0006f, 1001}, {-1.2f, -1199}, {NAN, 0}, {1e30f, INT32_MAX}, {-1e30f, INT32_MIN}};
    for (const auto& c : cases)
        EXPECT_EQ(QuantiseForGI(c.v), c.q) << c.v;

    Matrix4x4f a, b, c;
    b.Get(0, 0) = 1.0004f;
    c.Get(0, 0) = 1.0006f;
    EXPECT_EQ(HashMatrixQuantised(a), HashMatrixQuantised(b));
    EXPECT_NE(HashMatrixQuantised(a), HashMatrixQuantised(c));
    EXPECT_EQ(HashVectorQuantised(Vector3f(0.5f, 1, 2)), HashVectorQuantised(Vector3f(0.5002f, 1, 2)));
    EXPECT_NE(HashVectorQuantised(Vector3f(0.5f, 1, 2)), HashVectorQuantised(Vector3f(0.5f, 1.01f, 2)));
}
