// Reflection probes: the default reflection without probes, and the choice and weight of cube
// probes around a renderer's bounds.
#include "Runtime/Lighting/ReflectionProbes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
ReflectionProbe Cube(const Vector3f& position, float size, int texture, int importance = 1)
{
    ReflectionProbe p;
    p.position = position;
    p.boxSize = Vector3f(size, size, size);
    p.bakedTexture = texture;
    p.importance = importance;
    return p;
}
}

TEST(ReflectionProbes, DefaultWithoutProbes)
{
    ReflectionProbes probes;
    probes.SetDefaultReflection(77, 0.5f);
    ReflectionProbeBlend blend;
    probes.BlendForRenderer(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), nullptr, kReflectionProbeUsageBlendProbes, blend);
    EXPECT_EQ(blend.entries[0].textureID, 77);
    EXPECT_EQ(blend.entries[1].textureID, 77);
    EXPECT_TRUE(std::isinf(blend.entries[0].boxExtent.x));
    EXPECT_EQ(blend.entries[0].decodeValues.x, 0.5f);
    EXPECT_EQ(blend.weight, 0.0f);
}

TEST(ReflectionProbes, CandidatesAndWeights)
{
    ReflectionProbes probes;
    probes.SetDefaultReflection(1, 1.0f);
    ReflectionProbe a = Cube(Vector3f(0, 0, 0), 2, 10);   // box [-1, 1]
    ReflectionProbe b = Cube(Vector3f(0.05f, 0, 0), 2, 20);
    ReflectionProbe far = Cube(Vector3f(10, 0, 0), 2, 30);
    probes.AddProbe(&a);
    probes.AddProbe(&b);
    probes.AddProbe(&far);
    ReflectionProbeBlend blend;

    // A renderer whose box only touches a probe's face: a candidate of weight 1e-5.
    probes.BlendForRenderer(AABB(Vector3f(12, 0, 0), Vector3f(1, 1, 1)), nullptr, kReflectionProbeUsageBlendProbes, blend);
    EXPECT_EQ(blend.entries[0].textureID, 30);
    EXPECT_EQ(blend.entries[1].textureID, 1); // the default's second entry
    EXPECT_EQ(blend.weight, 1.0f);

    // Equal importance and overlaps within the threshold: the nearer box centre first.
    probes.BlendForRenderer(AABB(Vector3f(0.04f, 0, 0), Vector3f(0.1f, 0.1f, 0.1f)), nullptr, kReflectionProbeUsageBlendProbes, blend);
    EXPECT_EQ(blend.entries[0].textureID, 20);
    EXPECT_EQ(blend.entries[1].textureID, 10);

    // One probe covering a quarter of the renderer's volume, blended with the default.
    probes.RemoveProbe(&b);
    probes.BlendForRenderer(AABB(Vector3f(1, 1, 0), Vector3f(1, 1, 1)), nullptr, kReflectionProbeUsageBlendProbesAndSkybox, blend);
    EXPECT_EQ(blend.entries[0].textureID, 10);
    EXPECT_NEAR(blend.weight, 0.25f, 1e-5f);
    EXPECT_EQ(blend.entries[1].textureID, 1);

    // The anchor's own probe alone, whatever the bounds.
    probes.BlendForRenderer(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), &far, kReflectionProbeUsageBlendProbesAndSkybox, blend);
    EXPECT_EQ(blend.entries[0].textureID, 30);
    EXPECT_EQ(blend.weight, 1.0f);

    // A more important probe wins over a larger overlap; box projection grows its box.
    ReflectionProbe important = Cube(Vector3f(0.9f, 0, 0), 0.2f, 40, 5);
    important.boxProjection = true;
    probes.AddProbe(&important);
    probes.BlendForRenderer(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), nullptr, kReflectionProbeUsageBlendProbes, blend);
    EXPECT_EQ(blend.entries[0].textureID, 40);
    EXPECT_EQ(blend.entries[0].boxExtent.x, 1.0f);
    EXPECT_NEAR(blend.weight, 0.2f * 0.2f * 0.2f / 8.0f, 1e-6f);
}

TEST(ReflectionProbes, UnknownModeGivesNoTexture)
{
    ReflectionProbe p;
    p.mode = 7;
    EXPECT_EQ(p.GetTextureID(), 0);
    p.mode = ReflectionProbe::kRealtime;
    p.realtimeTexture = 9;
    EXPECT_EQ(p.GetTextureID(), 0); // not rendered yet
    p.realtimeTextureValid = true;
    EXPECT_EQ(p.GetTextureID(), 9);
}
