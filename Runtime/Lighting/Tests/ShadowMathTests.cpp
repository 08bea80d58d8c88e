// Shadow-map arithmetic against the formulas it implements: splits, sizes and budget, fade
// values, keywords, spot and cube-face matrices, and cascades in both fits.
#include "Runtime/Lighting/ShadowMath.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
// Multiplies with w = 1 and divides by the result's w, so the point must not lie in the plane of
// the eye, where a perspective matrix gives w = 0. The range depends on the matrix: worldToShadow
// gives 0 to 1 across the map, while a bare projection * view gives -1 to 1.
Vector3f Project(const Matrix4x4f& m, const Vector3f& p)
{
    const Vector4f v = m.Multiply(Vector4f(p.x, p.y, p.z, 1));
    return Vector3f(v.x / v.w, v.y / v.w, v.z / v.w);
}

// The camera is only translated, never turned, so it looks down -z and a depth d lies at
// position.z - d. The tests below place their points by that rule.
ShadowCameraInfo Camera(const Vector3f& position, float fov = 60.0f)
{
    ShadowCameraInfo c;
    c.nearClip = 0.3f;
    c.farClip = 100.0f;
    c.fieldOfView = fov;
    c.aspect = 16.0f / 9.0f;
    // The shadow distance is well short of the far plane, so a value taken from the wrong one of
    // the two shows up: 40 against 100.
    c.shadowDistance = 40.0f;
    c.viewportWidth = 1136;
    c.viewportHeight = 640;
    c.cameraToWorld.SetTranslate(position);
    Matrix4x4f proj, worldToCamera, clip;
    proj.SetPerspective(fov, c.aspect, c.nearClip, c.farClip);
    Matrix4x4f::InvertFull(c.cameraToWorld, worldToCamera);
    // clipToWorld is the inverse of the whole product, so the clip distances, aspect and
    // cameraToWorld must be final before this point.
    clip = proj * worldToCamera;
    Matrix4x4f::InvertFull(clip, c.clipToWorld);
    return c;
}

// A light shining down and a little forward; casters and receivers around the origin.
ShadowCascadeInput Scene(int cascades, int projection, const Vector3f& cameraPosition)
{
    ShadowCascadeInput in;
    in.camera = Camera(cameraPosition);
    in.quality.projection = projection;
    in.quality.cascades = cascades;
    in.quality.cascade4Split = Vector3f(0.1f, 0.25f, 0.5f);
    // The splits are computed from the camera and quality filled in above, so this call has to
    // come after both.
    in.splits = ComputeShadowSplits(kLightDirectional, in.camera, in.quality, true);
    // The quaternion holds sin 40 and cos 40, half the angle. It turns the local z axis to about
    // (0, -0.98, 0.17), which is nearly straight down.
    in.lightToWorld.SetTR(Vector3f(0, 10, 0), Quaternionf(0.6427876f, 0, 0, 0.7660444f)); // 80 degrees about x
    // The bounds start empty, so two opposite corners are enough to define each box. Casters fill
    // x -20 to 20, y 0 to 5 and z -60 to 0.
    in.casterBounds.Encapsulate(Vector3f(-20, 0, -60));
    in.casterBounds.Encapsulate(Vector3f(20, 5, 0));
    in.receiverBounds.Encapsulate(Vector3f(-30, -1, -70));
    in.receiverBounds.Encapsulate(Vector3f(30, 6, 5)); // the camera stands inside
    in.mapWidth = in.mapHeight = 2048;
    // Half the height leaves room for two square 1024 tiles side by side; four cascades fit 2048 x
    // 2048 as two rows of two.
    if (cascades == 2)
        in.mapHeight = 1024;
    return in;
}
} // namespace

TEST(ShadowMath, SplitDistances)
{
    ShadowCameraInfo camera;
    camera.nearClip = 1.0f;
    camera.shadowDistance = 101.0f;
    ShadowQualityInfo quality;
    quality.cascades = 4;
    quality.cascade4Split = Vector3f(0.1f, 0.25f, 0.5f);
    ShadowSplits s = ComputeShadowSplits(kLightDirectional, camera, quality, true);
    // Each inner border is near + fraction x (shadow distance - near). With a range of 100 that is
    // 1 + 0.1 x 100 = 11, then 26 and 51, and the last border is the shadow distance itself.
    const float four[5] = {1, 11, 26, 51, 101};
    ASSERT_EQ(s.count, 4);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(s.distances[i], four[i], 1e-4f) << i;

    // Without screen-space shadows, for other lights, or seen orthographically: one split.
    const struct
    {
        int type;
        bool screenSpace, orthographic;
    } single[] = {{kLightDirectional, false, false}, {kLightSpot, true, false}, {kLightDirectional, true, true}};
    for (const auto& c : single)
    {
        // The camera is shared by the cases, so the flag is written on every pass rather than only
        // for the orthographic one.
        camera.orthographic = c.orthographic;
        s = ComputeShadowSplits(c.type, camera, quality, c.screenSpace);
        EXPECT_EQ(s.count, 1);
        // Only the first interval is in use. Each border after it is 1.01 times the one before,
        // 102.01 after 101, so the unused borders keep rising beyond the shadow distance instead
        // of being zero or equal. The fractions grow by the same factor from 1.
        const float d[5] = {1, 101, 101 * 1.01f, 101 * 1.01f * 1.01f, 101 * 1.01f * 1.01f * 1.01f};
        const float f[5] = {0, 1, 1.01f, 1.0201f, 1.030301f};
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_NEAR(s.distances[i], d[i], 1e-3f) << i;
            EXPECT_NEAR(s.fractions[i], f[i], 1e-5f) << i;
        }
    }
}

TEST(ShadowMath, MapSizesAndBudget)
{
    // The directional rows show that the memory limit applies after the shift: three halvings of
    // the limited 4096 would give 512, but 1024 is expected. The smallest spot rectangle covers
    // about one pixel of 1136 and still gets 16.
    const struct
    {
        int type;
        float vram;
        float rectW, rectH;
        int shift;
        int size;
    } cases[] = {
        {kLightDirectional, 512, 0, 0, 0, 4096}, {kLightDirectional, 256, 0, 0, 0, 2048},
        {kLightDirectional, 512, 0, 0, 3, 1024}, {kLightSpot, 512, 0.001f, 0.001f, 0, 16},
        {kLightSpot, 512, 0.5f, 0.1f, 0, 2048},  {kLightSpot, 256, 0.5f, 0.1f, 1, 1024},
        {kLightPoint, 512, 0.5f, 0.5f, 0, 1024}, {kLightPoint, 256, 0.5f, 0.5f, 0, 512},
        {kLightArea, 512, 1, 1, 0, 128},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComputeShadowMapSize(c.type, c.vram, 8192, 8192, 1136, 640, c.rectW, c.rectH, c.shift), c.size)
            << c.type << " " << c.vram << " " << c.shift;
    // A 4 x 4 viewport with shift 3 lands on the directional minimum of 32, twice what the tiny
    // spot light gets above.
    EXPECT_EQ(ComputeShadowMapSize(kLightDirectional, 512, 8192, 8192, 4, 4, 0, 0, 3), 32);
    // Lowering just the first of the two 8192 limits to 1024 caps a map that would otherwise be
    // 4096.
    EXPECT_EQ(ComputeShadowMapSize(kLightDirectional, 512, 1024, 8192, 1136, 640, 0, 0, 0), 1024);

    // 100 MB free: 30 MB for a 16-bit depth map of 4096^2 (32 MB) halves once.
    int w = 4096, h = 4096;
    // Width and height are passed by reference and shrunk in place, which is why they are reset to
    // 4096 before each further call.
    ASSERT_TRUE(FitShadowMapToMemory(w, h, kShadowFormatDepth, false, 100.0f, 0));
    EXPECT_LE(w, 4096);
    const int afterOne = w;
    w = h = 4096;
    ASSERT_TRUE(FitShadowMapToMemory(w, h, kShadowFormatDepth, false, 200.0f, 0));
    // Checks only the direction of the result: doubling the memory must never give a smaller map.
    EXPECT_GE(w, afterOne);
    w = h = 4096;
    EXPECT_FALSE(FitShadowMapToMemory(w, h, kShadowFormatDepth, false, 1.0f, 1024 * 1024)); // nothing free
    // A failed fit has still shrunk the size, so after false the caller can't take w and h as the
    // size it asked for.
    EXPECT_LE(w, 4);
}

// Spot and directional maps: native where the device compares depth in its samplers, a depth
// texture where it only has those, depth packed into colour where it has neither; point lights
// take the first float colour format the device renders into.
TEST(ShadowMath, MapFormatFollowsTheDevice)
{
    // The rows drop one capability after another to expose the order of preference. With all float
    // formats present RFloat wins, without it RGFloat, and RHalf comes last. In the fourth row no
    // float format is left and the point light gets none, although Color8 is available.
    const struct
    {
        bool native, depth;
        int rFloat, rgFloat, rHalf;
        int spot, point;
    } cases[] = {
        {true, true, 1, 1, 1, kShadowFormatNativeShadowMap, kRTFormatRFloat},
        {false, true, 0, 1, 1, kShadowFormatDepth, kRTFormatRGFloat},
        {false, false, 0, 0, 1, kShadowFormatColor8, kRTFormatRHalf},
        {true, false, 0, 0, 0, kShadowFormatNativeShadowMap, kShadowFormatNone},
    };
    for (const auto& c : cases)
    {
        // The braces zero every capability, so a format counts as unsupported unless it is
        // switched on below.
        GraphicsCapabilities caps{};
        caps.hasRenderToCubemap = true;
        // The device flag and the matching format entry are set together, so that the two never
        // contradict each other within a case.
        caps.hasNativeShadowMap = caps.supportsRenderTextureFormat[kShadowFormatNativeShadowMap] = c.native;
        caps.hasNativeDepthTexture = caps.supportsRenderTextureFormat[kShadowFormatDepth] = c.depth;
        // Color8 is renderable in every row, so a spot light that gets another format got it by
        // preference, not for lack of Color8.
        caps.supportsRenderTextureFormat[kShadowFormatColor8] = true;
        caps.supportsRenderTextureFormat[kRTFormatRFloat] = c.rFloat;
        caps.supportsRenderTextureFormat[kRTFormatRGFloat] = c.rgFloat;
        caps.supportsRenderTextureFormat[kRTFormatRHalf] = c.rHalf;
        SCOPED_TRACE(testing::Message() << c.native << c.depth << c.rFloat << c.rgFloat << c.rHalf);
        EXPECT_EQ(ChooseShadowMapFormat(kLightSpot, caps), c.spot);
        EXPECT_EQ(ChooseShadowMapFormat(kLightDirectional, caps), c.spot);
        EXPECT_EQ(ChooseShadowMapFormat(kLightPoint, caps), c.point);
    }
}

TEST(ShadowMath, FadeAndSphereValues)
{
    // The factor sinks as the view widens, 0.2 at 90 degrees and 0 at 180. The 200 degree case
    // shows it stops at 0 rather than turning negative.
    EXPECT_EQ(GetShadowSphereOffsetFactor(false, 180), 0.0f);
    EXPECT_NEAR(GetShadowSphereOffsetFactor(false, 90), 0.2f, 1e-6f);
    EXPECT_EQ(GetShadowSphereOffsetFactor(true, 10), 0.4f);
    EXPECT_EQ(GetShadowSphereOffsetFactor(false, 200), 0.0f);

    const Vector4f none = CalculateLightShadowData(100, 0.75f, 40, 0);
    EXPECT_EQ(none.x, 0.25f);
    // y is 100 / 40 = 2.5 in the fading case below; a last argument of zero makes it infinite.
    EXPECT_TRUE(std::isinf(none.y));
    // With z = 0 and w = 1 the fade line, depth x z + w, is 1 at every depth.
    EXPECT_EQ(none.z, 0.0f);
    EXPECT_EQ(none.w, 1.0f);
    // Fading over the last fifth: f = 40 - 8 = 32; z = 1 / 8; w = -4.
    const Vector4f fade = CalculateLightShadowData(100, 1, 40, 40);
    EXPECT_EQ(fade.y, 2.5f);
    // The fade line depth / 8 - 4 is 0 at depth 32 and reaches 1 at depth 40, the end of the
    // shadows.
    EXPECT_EQ(fade.z, 0.125f);
    EXPECT_EQ(fade.w, -4.0f);

    // A 90 degree view makes the sphere offset factor exactly 0.2, which keeps the stable-fit
    // numbers below simple.
    ShadowCameraInfo camera = Camera(Vector3f(1, 2, 3), 90);
    float distance = 0, fadeDistance = 0;
    // The fourth component tells the two fits apart, 0 here and 1 for the stable fit. Close fit
    // fades around the camera itself, so its fade distance is the full 40.
    const Vector4f closeFit = CalculateShadowFadeCenterAndType(camera, kShadowProjectionCloseFit, distance, fadeDistance);
    EXPECT_EQ(closeFit, Vector4f(1, 2, 3, 0));
    EXPECT_EQ(fadeDistance, 40.0f);
    const Vector4f stableFit = CalculateShadowFadeCenterAndType(camera, kShadowProjectionStableFit, distance, fadeDistance);
    // Centre 0.2 x 40 ahead (along -z), radius 0.8 x 40.
    EXPECT_NEAR(stableFit.z, 3 - 8.0f, 1e-5f);
    EXPECT_EQ(stableFit.w, 1.0f);
    // The offset and the radius add up to the shadow distance, 8 + 32 = 40, so straight ahead the
    // sphere ends exactly where the shadows do.
    EXPECT_NEAR(fadeDistance, 32.0f, 1e-5f);
}

TEST(ShadowMath, Keywords)
{
    ShaderKeywordSet k;
    k.Enable(kKeywordShadowsScreen);
    k.Enable(kKeywordShadowsSoft);
    // Bit 3 lies outside the shadow range of 5 to 12 and stands for an unrelated keyword that must
    // survive the reset.
    k.Enable(3);
    SetNoShadowKeywords(k);
    for (int bit = 5; bit <= 12; ++bit)
        EXPECT_EQ(k.IsEnabled(bit), bit == kKeywordShadowsOff) << bit;
    EXPECT_TRUE(k.IsEnabled(3));

    const struct
    {
        int type, shadows;
        bool screen, soft, native, ssSetting;
        // The expected lists are complete: a bit from 5 to 12 that is not named must be off.
        // Native support adds its keyword for the spot light even with ssSetting on, but not in
        // the soft directional row, and the point light ignores it.
        std::vector<int> on;
    } cases[] = {
        {kLightDirectional, kShadowSoft, true, true, true, true, {kKeywordShadowsScreen, kKeywordShadowsSoft, kKeywordShadowsSplitSpheres}},
        {kLightDirectional, kShadowHard, true, false, true, false, {kKeywordShadowsScreen, kKeywordShadowsNative, kKeywordShadowsSplitSpheres}},
        {kLightPoint, kShadowSoft, false, false, true, true, {kKeywordShadowsCube}},
        {kLightSpot, kShadowHard, false, false, true, true, {kKeywordShadowsDepth, kKeywordShadowsNative}},
        {kLightSpot, kShadowHard, false, false, false, true, {kKeywordShadowsDepth}},
    };
    for (const auto& c : cases)
    {
        ShaderKeywordSet set;
        // Starting from the state with kKeywordShadowsOff enabled makes the test fail if
        // SetShadowKeywords leaves that bit on, since no list contains it.
        SetNoShadowKeywords(set);
        // Stable fit is passed for every light, yet only the directional rows expect the
        // split-sphere keyword.
        SetShadowKeywords(set, c.type, c.shadows, c.screen, c.soft, kShadowProjectionStableFit, c.native, c.ssSetting);
        for (int bit = 5; bit <= 12; ++bit)
            EXPECT_EQ(set.IsEnabled(bit), std::find(c.on.begin(), c.on.end(), bit) != c.on.end()) << c.type << " bit " << bit;
    }

    ShadowQualityInfo off;
    off.shadows = 0;
    EXPECT_FALSE(AreShadowsEnabled(true, true, off, false));
    ShadowQualityInfo on;
    EXPECT_TRUE(AreShadowsEnabled(true, true, on, true));
    on.distance = 0;
    EXPECT_FALSE(AreShadowsEnabled(true, true, on, true));
    // A zero shadow distance disables shadows only when the last argument is true; the same
    // settings pass with false.
    EXPECT_TRUE(AreShadowsEnabled(true, true, on, false));
    EXPECT_FALSE(AreSoftShadowsEnabled(true, true, false, on));
}

TEST(ShadowMath, SpotAndCubeFaceMatrices)
{
    Matrix4x4f toWorld, toLight;
    toWorld.SetTranslate(Vector3f(1, 2, 3));
    Matrix4x4f::InvertFull(toWorld, toLight);
    Matrix4x4f view, projection, worldToShadow;
    ComputeSpotShadowMatrices(toLight, 1.0f, 10.0f, 0.2f, view, projection, worldToShadow);
    // The light sits at (1, 2, 3) and shines along +z, so a point straight ahead must hit the
    // middle of the map, 0.5 in the 0 to 1 range.
    const Vector3f centre = Project(worldToShadow, Vector3f(1, 2, 3 + 5));
    EXPECT_NEAR(centre.x, 0.5f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-5f);
    EXPECT_NEAR(Project(worldToShadow, Vector3f(1, 2, 3 + 10)).z, 1.0f, 1e-4f);
    EXPECT_NEAR(Project(worldToShadow, Vector3f(1 + 5, 2, 3 + 5)).x, 1.0f, 1e-5f); // cotangent 1: 45 degrees
    // 0.01 x 5 gives 0.05, while 0.01 x 100 = 1 is held at 0.1.
    EXPECT_NEAR(ShadowNearPlane(0.01f, 5), 0.05f, 1e-7f);
    EXPECT_NEAR(ShadowNearPlane(0.01f, 100), 0.1f, 1e-7f);

    // Each face looks along its negated third row: +x, -x, +y, -y, +z, -z.
    const Vector3f directions[6] = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                                    Vector3f(0, -1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
    for (int face = 0; face < 6; ++face)
    {
        ComputePointShadowFace(face, Vector3f(1, 2, 3), 10, 0.2f, view, projection);
        // Four units out lies between the near plane at 0.2 and the range of 10. The face's view
        // already contains the light position, so the point is given in world space.
        const Vector3f p = Project(projection * view, Vector3f(1, 2, 3) + directions[face] * 4);
        EXPECT_NEAR(p.x, 0.0f, 1e-5f) << face;
        EXPECT_NEAR(p.y, 0.0f, 1e-5f) << face;
        // Zero x and y alone would also accept a face looking the wrong way, as a point straight
        // behind projects to the centre too. Depth tells them apart: about 0.94 ahead, but about
        // 1.14 behind.
        EXPECT_GT(p.z, -1.0f) << face;
        EXPECT_LT(p.z, 1.0f) << face;
    }
}

TEST(ShadowMath, CascadesCoverTheirSplitsInTheirTiles)
{
    for (int projection : {kShadowProjectionStableFit, kShadowProjectionCloseFit})
        for (int cascades : {1, 2, 4})
        {
            const ShadowCascadeInput in = Scene(cascades, projection, Vector3f(0, 3, 0));
            ShadowCascadeResult out;
            ComputeShadowCascades(in, out);
            EXPECT_EQ(out.columns * out.tileWidth, in.mapWidth);
            EXPECT_EQ(out.rows * out.tileHeight, in.mapHeight);
            for (int c = 0; c < cascades; ++c)
            {
                const ShadowCascadeInfo& info = out.cascades[c];
                ASSERT_TRUE(info.valid) << projection << " " << cascades << " " << c;
                // A point on the camera's axis inside the split lands inside the cascade's tile.
                const float mid = (info.splitNear + std::min(info.splitFar, in.camera.shadowDistance)) * 0.5f;
                const Vector3f p = Project(out.worldToShadow[c], Vector3f(0, 3, -mid));
                // Tiles are filled row by row. With two columns, cascade 3 is column 1, row 1, so
                // its point must fall in 0.5 to 1 on both axes.
                const float col = float(c % out.columns), row = float(c / out.columns);
                EXPECT_GE(p.x, col / out.columns) << projection << " " << cascades << " " << c;
                EXPECT_LE(p.x, (col + 1) / out.columns) << projection << " " << cascades << " " << c;
                EXPECT_GE(p.y, row / out.rows) << projection << " " << cascades << " " << c;
                EXPECT_LE(p.y, (row + 1) / out.rows) << projection << " " << cascades << " " << c;
                if (projection == kShadowProjectionStableFit)
                {
                    EXPECT_GT(out.splitSpheres[c].w, 0.0f);
                    // The fourth component stores the squared radius, ready to be compared with a
                    // squared distance.
                    EXPECT_EQ(out.splitSpheres[c].w, info.sphereRadius * info.sphereRadius);
                }
            }
            // Slots beyond the cascade count repeat the first cascade's matrix, so every slot
            // holds a filled matrix.
            for (int c = cascades; c < kMaxShadowCascades; ++c)
                EXPECT_EQ(out.worldToShadow[c], out.worldToShadow[0]);
        }
}

TEST(ShadowMath, StableFitReachesTheShadowDistanceAndKeepsTexelsStill)
{
    // One stable cascade's sphere ends at the shadow distance.
    ShadowCascadeInput in = Scene(1, kShadowProjectionStableFit, Vector3f(0, 3, 0));
    ShadowCascadeResult a;
    ComputeShadowCascades(in, a);
    EXPECT_NEAR(a.cascades[0].splitFar, in.camera.shadowDistance, 0.05f);

    // Moving the camera sideways by a fraction of a texel moves no shadow texel: a fixed world
    // point keeps its place within its texel.
    in = Scene(1, kShadowProjectionStableFit, Vector3f(0.013f, 3, 0));
    ShadowCascadeResult b;
    ComputeShadowCascades(in, b);
    // The radius sets the size of a texel, so it must not depend on where the camera stands;
    // otherwise the texels would change scale as it moves.
    EXPECT_NEAR(a.cascades[0].sphereRadius, b.cascades[0].sphereRadius, 1e-4f);
    const Vector3f world(2.5f, 0.0f, -7.25f);
    // Map coordinates run from 0 to 1, so multiplying by the map width of 2048 gives a position in
    // texels.
    const float ta = Project(a.worldToShadow[0], world).x * 2048, tb = Project(b.worldToShadow[0], world).x * 2048;
    const float fa = ta - std::floor(ta), fb = tb - std::floor(tb);
    // The distance is taken around the texel edge: fractions 0.99 and 0.01 differ by 0.98 but are
    // only 0.02 apart.
    EXPECT_NEAR(std::min(std::fabs(fa - fb), 1 - std::fabs(fa - fb)), 0.0f, 0.02f);

    // Casters nowhere: every cascade is invalid and keeps the identity fallback.
    in.casterBounds = MinMaxAABB();
    ShadowCascadeResult none;
    ComputeShadowCascades(in, none);
    EXPECT_FALSE(none.cascades[0].valid);
}

// The depth range reaches toward the light for every caster, beyond those placing the cascade: a
// caster high above the scene lands inside the map's depth, not in front of its near plane.
TEST(ShadowMath, DepthRangeReachesEveryCasterTowardTheLight)
{
    for (int projection : {kShadowProjectionStableFit, kShadowProjectionCloseFit})
    {
        ShadowCascadeInput in = Scene(1, projection, Vector3f(0, 3, 0));
        const Vector3f high(0, 60, 0);
        // allCasterBounds is still empty in this first run, so the depth range comes from
        // casterBounds, whose top is y = 5, and a point at y = 60 falls outside.
        ShadowCascadeResult placed;
        ComputeShadowCascades(in, placed);
        ASSERT_TRUE(placed.cascades[0].valid);
        EXPECT_LT(Project(placed.worldToShadow[0], high).z, 0.0f) << projection; // cut off by the near plane

        // The wider box starts as a copy of casterBounds, so it contains every caster that places
        // the cascade, and then grows only upward to 60.
        in.allCasterBounds = in.casterBounds;
        in.allCasterBounds.Encapsulate(high);
        ShadowCascadeResult reaching;
        ComputeShadowCascades(in, reaching);
        ASSERT_TRUE(reaching.cascades[0].valid);
        const float z = Project(reaching.worldToShadow[0], high).z;
        EXPECT_GE(z, 0.0f) << projection;
        EXPECT_LE(z, 1.0f) << projection;
        // Across the light the cascade keeps its place.
        const Vector3f ground(0, 0, -10);
        // If the wider box also took part in placing the cascade, this ground point would move
        // across the map.
        EXPECT_NEAR(Project(reaching.worldToShadow[0], ground).x, Project(placed.worldToShadow[0], ground).x, 1e-3f) << projection;
        EXPECT_NEAR(Project(reaching.worldToShadow[0], ground).y, Project(placed.worldToShadow[0], ground).y, 1e-3f) << projection;
    }
}

// The frame's shadow culling values: a plain perspective camera keeps its own matrix and its
// shadow range ends at the shadow distance; an oblique near plane is replaced by a standard
// projection of the same clip distances.
TEST(ShadowMath, ShadowCullDataFromTheCamera)
{
    const ShadowCameraInfo camera = Camera(Vector3f(1, 2, 3));
    Matrix4x4f worldToClip;
    // The matrix is recovered by inverting clipToWorld, so the comparisons below allow for
    // rounding instead of asking for equality.
    Matrix4x4f::InvertFull(camera.clipToWorld, worldToClip);
    ShadowCullData data;
    SetupShadowCullData(camera, worldToClip, kShadowProjectionStableFit, nullptr, false, data);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(data.shadowWorldToClip[i], worldToClip[i], 1e-4f);
    EXPECT_NEAR(data.viewDirection.z, -1.0f, 1e-6f);
    // With the view along -z from z = 3, dot(viewDirection, p) + 3 is 0 at the camera and grows to
    // 40 at the shadow distance.
    EXPECT_NEAR(data.depthOrigin, 3.0f, 1e-5f);
    EXPECT_NEAR(data.shadowDistanceOverFar, 0.4f, 1e-6f);
    // The plane normals point inward, so a value of zero or more counts as inside.
    auto inside = [](const float plane[4], const Vector3f& p) { return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3] >= 0; };
    EXPECT_TRUE(inside(data.shadowPlanes[5], Vector3f(1, 2, 3 - 39.9f)));
    EXPECT_FALSE(inside(data.shadowPlanes[5], Vector3f(1, 2, 3 - 40.1f)));
    // The same point that the shadow planes reject is still inside the camera's own planes, whose
    // far end is at 100.
    EXPECT_TRUE(inside(data.cameraPlanes[5], Vector3f(1, 2, 3 - 40.1f)));
    EXPECT_TRUE(data.useSphere);
    EXPECT_NEAR(data.sphereRadiusSquared, data.sphereRadius * data.sphereRadius, 1e-3f);

    // Tilting the near plane (an oblique clip plane) bends the frustum: the stand-in is the
    // standard projection.
    Matrix4x4f oblique = worldToClip;
    // Row 2 produces clip depth, so adding to its x entry makes depth vary sideways and tilts the
    // near and far planes while the side planes stay.
    oblique.Get(2, 0) += 0.3f;
    SetupShadowCullData(camera, oblique, kShadowProjectionCloseFit, nullptr, false, data);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(data.shadowWorldToClip[i], worldToClip[i], 1e-4f);
    // data is reused from the stable-fit call, so the flag has to be cleared by the close-fit
    // call, not merely left unset.
    EXPECT_FALSE(data.useSphere);

    // An orthographic camera keeps its own matrix, also off centre, and loses tilted clip planes
    // the same way.
    ShadowCameraInfo ortho = camera;
    ortho.orthographic = true;
    ortho.orthographicSize = 5.0f;
    Matrix4x4f projection, worldToCamera;
    projection.SetOrtho(-5.0f * ortho.aspect, 5.0f * ortho.aspect, -5.0f, 5.0f, ortho.nearClip, ortho.farClip);
    Matrix4x4f::InvertFull(ortho.cameraToWorld, worldToCamera);
    const Matrix4x4f orthoWorldToClip = projection * worldToCamera;
    Matrix4x4f shifted = orthoWorldToClip;
    // This entry moves clip x by a constant. All planes keep their directions, so the matrix is
    // expected back unchanged rather than recentred.
    shifted.Get(0, 3) += 0.25f; // an off-centre view: still a box along the view
    Matrix4x4f tilted = orthoWorldToClip;
    tilted.Get(2, 0) += 0.3f;
    const struct
    {
        const Matrix4x4f& given;
        const Matrix4x4f& expected;
    } cases[] = {{orthoWorldToClip, orthoWorldToClip}, {shifted, shifted}, {tilted, orthoWorldToClip}};
    // Only the tilted matrix is replaced, and by the centred box built from the camera's size,
    // aspect and clip distances.
    for (const auto& c : cases)
    {
        SetupShadowCullData(ortho, c.given, kShadowProjectionCloseFit, nullptr, false, data);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(data.shadowWorldToClip[i], c.expected[i], 1e-4f) << &c - cases << " element " << i;
    }
}
