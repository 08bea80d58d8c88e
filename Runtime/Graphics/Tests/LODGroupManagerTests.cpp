/*
 * Checks which levels of detail LODGroupManager shows a camera and how strongly they fade. The
 * tests build groups with ThreeLevels, add them to a manager and step a Frame, which acts as one
 * camera with its own clock and copies out one group's mask and fade. Bit i of a mask stands for
 * level i, and group indices start at 1. The remaining tests cover the per-renderer fade, manager
 * indices and renderer lookup.
 */
#include "Runtime/Graphics/Tests/RenderServicesTestSupport.h"

#include "Runtime/Graphics/LODGroupManager.h"

namespace
{
// Size 10 at the origin; levels at heights 0.5, 0.25 and 0.1: switch distances 20, 40 and 100.
LODGroupOwner ThreeLevels(int fadeMode = kLODFadeNone, float width = 0.0f)
{
    LODGroupOwner owner;
    owner.fadeMode = fadeMode;
    // A level's switch distance is the group size divided by its height, for example 10 / 0.25 =
    // 40.
    for (float h : {0.5f, 0.25f, 0.1f})
    {
        LODLevel level;
        level.screenRelativeHeight = h;
        level.fadeTransitionWidth = width;
        // The renderer ids come out as 50, 25 and 10; the renderer info test relies on level 0
        // holding 50.
        level.renderers = {int32_t(h * 100)};
        owner.lods.push_back(level);
    }
    return owner;
}

// A 90-degree camera: relative distance = 2 x distance / bias.
struct Frame
{
    // The Frame's own address identifies the camera, so two Frames are two cameras. The clock
    // moves on after the computation, so dt sets the gap to the next call.
    LODGroupManager& manager;
    double now = 1.0;
    uint8_t mask = 0;
    float fade = 0;
    void At(float distance, float dt = 0.1f, int group = 1)
    {
        LODCameraParameters p;
        p.camera = this;
        p.fieldOfView = 90.0f;
        p.position = Vector3f(0, 0, distance);
        const uint8_t* masks;
        const float* fades;
        size_t count;
        manager.ComputeForCamera(p, dt, now, masks, fades, count);
        now += dt;
        // The arrays belong to the manager, so the two values are copied at once instead of
        // keeping the pointers.
        mask = masks[group];
        fade = fades[group];
    }
};

TEST(LODGroupManager, LevelsFollowDistanceAndBias)
{
    LODGroupManager manager;
    LODGroupOwner owner = ThreeLevels();
    ASSERT_EQ(1, manager.AddGroup(owner, Vector3f(0, 0, 0), 10.0f));
    EXPECT_EQ(100.0f, manager.GetGroup(1).maxDistance);
    struct Case { float bias; float distance; uint8_t mask; };
    // With bias 1, distance 15 gives 30, which lies in [20, 40) and selects level 1, mask 2. Bias
    // 2 halves that to 15 and selects level 0. Distance 51 gives 102, past the limit of 100, so
    // nothing is shown.
    const Case cases[] = {{1, 5, 1}, {1, 15, 2}, {1, 30, 4}, {1, 51, 0}, {2, 15, 1}, {2, 30, 2}, {0.5f, 8, 2}};
    for (const Case& c : cases)
    {
        manager.m_LODBias = c.bias;
        Frame f{manager};
        f.At(c.distance);
        EXPECT_EQ(c.mask, f.mask) << "bias " << c.bias << " distance " << c.distance;
        EXPECT_EQ(0.0f, f.fade);
        // The next round's Frame can get the same address and starts at the same time. Without the
        // removal its state would count as fresh and the old mask would be returned.
        manager.RemoveCamera(&f);
    }
    manager.m_LODBias = 1;
    // Distance 1 would select level 0; the maximum level setting raises the result to level 1,
    // mask 2.
    manager.m_MaximumLODLevel = 1;
    Frame f{manager};
    f.At(1);
    EXPECT_EQ(2, f.mask);

    // A forced mask replaces the distance test altogether: 1000 is far beyond the last level, yet
    // both forced levels are shown.
    manager.SetForceLODMask(1, 0b101);
    f.At(1000);
    EXPECT_EQ(0b101, f.mask);
}

TEST(LODGroupManager, CameraStatesAreReusedWithinAMillisecondAndDropWhenStale)
{
    LODGroupManager manager;
    LODGroupOwner owner = ThreeLevels();
    manager.AddGroup(owner, Vector3f(0, 0, 0), 10.0f);
    Frame f{manager};
    f.At(5, 0.0005f);
    EXPECT_EQ(1, f.mask);
    f.At(30, 0.0005f);  // 0.5 ms later: not recomputed
    EXPECT_EQ(1, f.mask);
    // The clock now stands 1 ms after the last computation, so the mask is worked out again: r =
    // 60 selects level 2.
    f.At(30);
    EXPECT_EQ(4, f.mask);
    EXPECT_EQ(1u, manager.GetCameraStateCount());
    // The state is 0.4 s old here and is kept; at 0.7 s, in the next call, it is dropped.
    manager.RemoveStaleCameras(f.now + 0.3);  // last update was at f.now - 0.1
    EXPECT_EQ(1u, manager.GetCameraStateCount());
    manager.RemoveStaleCameras(f.now + 0.6);
    EXPECT_EQ(0u, manager.GetCameraStateCount());
}

TEST(LODGroupManager, FadesByMode)
{
    LODGroupManager manager;
    // Cross-fade width 0.5 on level 0: param = 20 - 10 / (0.5 + 0.5 x 0.5) = 6.6667.
    LODGroupOwner cross = ThreeLevels(kLODFadeCrossFade, 0.5f);
    manager.AddGroup(cross, Vector3f(0, 0, 0), 10.0f);
    EXPECT_NEAR(20.0f - 10.0f / 0.75f, manager.GetGroup(1).fadeParams[0], 1e-5f);
    Frame f{manager};
    // The band runs from 20 - 6.6667 = 13.33 to 20. At 16 both levels are drawn and the fade is 4
    // / 6.6667 = 0.6.
    f.At(8);  // r = 16, 4 before the switch
    EXPECT_EQ(0b11, f.mask);
    EXPECT_NEAR(4.0f / (20.0f - 10.0f / 0.75f), f.fade, 1e-5f);
    f.At(5);  // r = 10: outside the band
    EXPECT_EQ(1, f.mask);
    EXPECT_EQ(0.0f, f.fade);

    // Percentage: every level but the last fades by its position in its own range.
    LODGroupOwner percent = ThreeLevels(kLODFadePercentage);
    manager.AddGroup(percent, Vector3f(0, 0, 0), 10.0f);
    f.At(15, 0.1f, 2);  // r = 30 in level 1's range [20, 40)
    EXPECT_EQ(2, f.mask);
    EXPECT_FLOAT_EQ(0.5f, f.fade);
    // With a single level in the mask the fade is a percentage, and the negative sign marks it as
    // such.
    EXPECT_FLOAT_EQ(-0.5f, GetLODFade(2, f.mask, f.fade));

    // A group of size 0 never fades.
    LODGroupOwner flat = ThreeLevels(kLODFadeCrossFade, 0.5f);
    manager.AddGroup(flat, Vector3f(0, 0, 0), 0.0f);
    for (float p : manager.GetGroup(3).fadeParams)
        EXPECT_EQ(0.0f, p);
}

TEST(LODGroupManager, AnimatedFadesRunOverTheCrossFadeDuration)
{
    LODGroupManager manager;
    LODGroupOwner owner = ThreeLevels(kLODFadeCrossFade);
    owner.animateCrossFading = true;
    manager.AddGroup(owner, Vector3f(0, 0, 0), 10.0f);
    Frame f{manager};
    f.At(30);
    EXPECT_EQ(4, f.mask);  // last level
    // Beyond the last level it fades out in steps of dt / 0.5 s, then shows nothing.
    f.At(100, 0.2f);
    // Bit 3, one past the last level, stands for the empty level that level 2 fades into.
    EXPECT_EQ(0b1100, f.mask);
    EXPECT_EQ(1.0f, f.fade);
    f.At(100, 0.2f);
    EXPECT_NEAR(0.6f, f.fade, 1e-6f);
    f.At(100, 0.2f);
    f.At(100, 0.2f);
    // The fade goes 1, 0.6, 0.2 and then reaches 0, after which the empty level's bit is left
    // alone in the mask.
    f.At(100, 0.2f);
    EXPECT_EQ(0b1000, f.mask);
    EXPECT_EQ(0.0f, f.fade);

    // Plain fades vanish at once.
    LODGroupOwner plain = ThreeLevels();
    manager.AddGroup(plain, Vector3f(0, 0, 0), 10.0f);
    f.At(30, 0.1f, 2);
    f.At(100, 0.1f, 2);
    EXPECT_EQ(0, f.mask);
}

class LODGroupWarningTest : public RenderServicesTest {};

// Masks have eight bits. Fading out the last level takes one bit beyond it, as bit 3 does for
// three levels, so eight levels leave no room for animation.
TEST_F(LODGroupWarningTest, EightAnimatedLevelsAreNotAnimated)
{
    LODGroupManager manager;
    LODGroupOwner owner;
    owner.fadeMode = kLODFadeCrossFade;
    owner.animateCrossFading = true;
    for (int i = 0; i < 8; ++i)
        owner.lods.push_back(LODLevel{1.0f / float(i + 2), 0.0f, {}});
    manager.AddGroup(owner, Vector3f(0, 0, 0), 10.0f);
    EXPECT_EQ(1, LogCount("Animated Cross-fading is disabled for LODGroups with 8 LODs."));
    EXPECT_EQ(0.0f, manager.GetGroup(1).fadeParams[7]);
}

TEST(LODGroupManager, FadeValuePerRenderer)
{
    struct Case { uint32_t renderer, group; float fade, expected; };
    const Case cases[] = {
        {0, 1, 0.5f, 0.0f},              // not LOD-controlled
        {1, 1, 0.3f, -0.3f},             // one level: percentage
        {1, 1, -0.2f, 0.0f},
        {0b11, 0b11, 0.3f, 0.0f},        // in both cross-fading levels
        {0b111, 0b111, 0.3f, 0.0f},
        {1, 0b11, 0.3f, 0.3f},           // lower level of the pair
        {2, 0b11, 0.3f, 0.7f},           // upper level: 1 - v
        {1, 0b11, 0.0f, 0.0001f},        // clamped away from 0, 0.5 and 1
        {1, 0b11, 0.5f, 0.4999f},
        {1, 0b11, 1.0f, 0.9999f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.expected, GetLODFade(c.renderer, c.group, c.fade)) << c.renderer << " in " << c.group << " fade " << c.fade;
    // A renderer mask of 0 means the renderer is in no group and is visible whatever the group
    // shows; otherwise the two masks must share a bit.
    EXPECT_TRUE(IsLODVisible(0, 0));
    EXPECT_FALSE(IsLODVisible(2, 1));
}

TEST(LODGroupManager, ManagerIndicesAndRendererInfo)
{
    const int32_t before = GetLODGroupManagerIndexCount();
    EXPECT_EQ(0, GetLODGroupManager().GetManagerIndex());
    {
        LODGroupManager terrain;
        EXPECT_GE(terrain.GetManagerIndex(), 1);
        std::vector<LODGroupManager*> list;
        // The list is indexed by manager index, so its length equals the index count and the
        // default manager sits at 0. The scope ends terrain's life, which gives its index back.
        GetLODGroupManagers(nullptr, list, 0);
        EXPECT_EQ(size_t(GetLODGroupManagerIndexCount()), list.size());
        EXPECT_EQ(&GetLODGroupManager(), list[0]);
    }
    EXPECT_EQ(before, GetLODGroupManagerIndexCount());

    LODGroupOwner owner = ThreeLevels();
    owner.groupIndex = 4;
    owner.lods[2].renderers.push_back(50);  // renderer 50 draws levels 0 and 2
    int32_t group;
    uint32_t mask;
    GetRendererLODInfo(owner, 50, group, mask);
    EXPECT_EQ(4, group);
    EXPECT_EQ(0b101u, mask);
    // The renderer is taken out of both levels at once; level 2 keeps its own renderer 10.
    RemoveRendererFromLODGroup(owner, 50);
    GetRendererLODInfo(owner, 50, group, mask);
    EXPECT_EQ(0u, mask);
    EXPECT_EQ(1u, owner.lods[2].renderers.size());
}
} // namespace
