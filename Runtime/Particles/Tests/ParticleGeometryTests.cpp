// Billboard vertices, sorting and the job-side parameters, checked against corners worked out by
// hand for a camera at the origin looking down -z (identity world-to-camera).
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Particles/ParticleGeometry.h"
#include "Runtime/Particles/Tests/ParticleTestSupport.h"

namespace
{
void Place(ParticleBuffer& b, std::initializer_list<Vector3f> positions)
{
    b.Resize(positions.size());
    size_t i = 0;
    for (const Vector3f& p : positions)
    {
        b.position[i] = p;
        b.velocity[i] = b.animatedVelocity[i] = Vector3f(0, 0, 0);
        b.rotationZ[i] = 0.0f;
        b.size[i] = 1.0f;
        b.color[i] = 0xFFFFFFFFu;
        b.randomSeed[i] = uint32_t(i);
        b.agePercent[i] = 0.0f;
        b.inverseStartLifetime[i] = 1.0f;
        ++i;
    }
}

struct Frame
{
    ParticleRenderParams params;
    ParticleRendererSettings settings;
    ParticleRenderValues values;
    std::vector<uint32_t> colors;
    std::vector<float> sizes, frames;

    explicit Frame(const ParticleBuffer& b, bool withFrames = false)
    {
        colors.assign(b.Count(), 0xFF0000FFu);
        sizes.assign(b.Count(), 1.0f);
        frames.assign(b.Count(), 0.0f);
        values.colors = colors.data();
        values.sizes = sizes.data();
        values.frames = withFrames ? frames.data() : nullptr;
        values.count = uint32_t(b.Count());
        params.cameraToWorld.SetIdentity();
        params.particleToCamera.SetIdentity();
        params.axisX = Vector3f(-1, 0, 0);
        params.axisY = Vector3f(0, 0, 1);
        params.maxSizeConstant = 1000.0f; // no screen-size limit unless a test sets one
    }
    std::vector<ParticleBillboardVertex> Run(const ParticleBuffer& b)
    {
        std::vector<ParticleBillboardVertex> out(b.Count() * 4);
        GenerateBillboardGeometry(params, settings, b, values, out.data());
        return out;
    }
};

void ExpectNear(const Vector3f& a, const Vector3f& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}
} // namespace

TEST(ParticleGeometryTest, FacingQuadIsASquareOfTheParticleSize)
{
    ParticleBuffer b;
    Place(b, {Vector3f(2, 3, -10)});
    Frame f(b);
    const auto v = f.Run(b);
    ExpectNear(v[0].position, Vector3f(1.5f, 3.5f, -10), "top left");
    ExpectNear(v[1].position, Vector3f(2.5f, 3.5f, -10), "top right");
    ExpectNear(v[2].position, Vector3f(2.5f, 2.5f, -10), "bottom right");
    ExpectNear(v[3].position, Vector3f(1.5f, 2.5f, -10), "bottom left");
    EXPECT_EQ(v[0].uv[0], 0.0f);
    EXPECT_EQ(v[0].uv[1], 1.0f);
    EXPECT_EQ(v[2].uv[0], 1.0f);
    EXPECT_EQ(v[2].uv[1], 0.0f);
    EXPECT_EQ(v[3].color, 0xFF0000FFu);

    // Emitter scale (1, 2, 3) scales the world corner offsets by (1, 3, 2).
    f.params.emitterScale = Vector3f(1, 2, 3);
    const auto scaled = f.Run(b);
    ExpectNear(scaled[0].position - Vector3f(2, 3, -10), Vector3f(-0.5f, 1.5f, 0), "scaled corner");

    // A positive quarter turn turns the quad clockwise on screen: the top-left corner goes to the
    // top right.
    b.rotationZ[0] = 3.1415927f / 2.0f;
    f.params.emitterScale = Vector3f(1, 1, 1);
    const auto turned = f.Run(b);
    ExpectNear(turned[0].position, Vector3f(2.5f, 3.5f, -10), "turned");
}

// The facing quad's corners follow the chosen alignment, and a pivot moves them by whole
// particle sizes along the quad's own axes.
TEST(ParticleGeometryTest, FacingQuadFollowsTheAlignmentAndThePivot)
{
    ParticleBuffer b;
    Place(b, {Vector3f(0, 0, -10)});
    // A camera turned a quarter about y: its x axis points along world -z.
    Matrix4x4f turned;
    turned.SetIdentity();
    turned.Get(0, 0) = 0.0f;
    turned.Get(0, 2) = 1.0f;
    turned.Get(2, 0) = -1.0f;
    turned.Get(2, 2) = 0.0f;
    struct Case
    {
        const char* what;
        int32_t alignment;
        Vector3f pivot;
        Vector3f topLeft;     // vertex 0 relative to the particle
        Vector3f bottomRight; // vertex 2
    };
    const Case cases[] = {
        {"view", 0, Vector3f(0, 0, 0), Vector3f(0, 0.5f, 0.5f), Vector3f(0, -0.5f, -0.5f)},
        {"world axes", 1, Vector3f(0, 0, 0), Vector3f(-0.5f, 0.5f, 0), Vector3f(0.5f, -0.5f, 0)},
        {"local axes", 2, Vector3f(0, 0, 0), Vector3f(0, 0.5f, 0.5f), Vector3f(0, -0.5f, -0.5f)},
        {"pivot right", 1, Vector3f(1, 0, 0), Vector3f(0.5f, 0.5f, 0), Vector3f(1.5f, -0.5f, 0)},
        {"pivot up is down the quad", 1, Vector3f(0, 1, 0), Vector3f(-0.5f, -0.5f, 0), Vector3f(0.5f, -1.5f, 0)},
        {"pivot towards the camera", 1, Vector3f(0, 0, 2), Vector3f(-0.5f, 0.5f, 2), Vector3f(0.5f, -0.5f, 2)},
    };
    for (const Case& c : cases)
    {
        Frame f(b);
        f.params.cameraToWorld = turned;
        f.params.localAlignment = turned;
        f.settings.renderAlignment = c.alignment;
        f.settings.pivot = c.pivot;
        const auto v = f.Run(b);
        ExpectNear(v[0].position - Vector3f(0, 0, -10), c.topLeft, c.what);
        ExpectNear(v[2].position - Vector3f(0, 0, -10), c.bottomRight, c.what);
    }
}

TEST(ParticleGeometryTest, FlatQuadsHaveTheSizeAsDiagonal)
{
    ParticleBuffer b;
    Place(b, {Vector3f(0, 0, -5)});
    for (uint16_t mode : {uint16_t(kParticleRenderHorizontal), uint16_t(kParticleRenderVertical)})
    {
        Frame f(b);
        f.settings.renderMode = mode;
        const auto v = f.Run(b);
        EXPECT_NEAR(Magnitude(v[0].position - v[2].position), 1.0f, 1e-5f) << mode;
        EXPECT_NEAR(Magnitude(v[1].position - v[3].position), 1.0f, 1e-5f) << mode;
    }
}

TEST(ParticleGeometryTest, SizeLimitsAndStretching)
{
    ParticleBuffer b;
    Place(b, {Vector3f(0, 0, -10)});
    Frame f(b);
    // Largest size 0.1 of the view per unit of depth: at depth -10 at most 1 unit... here 0.5.
    f.params.maxSizeFactor = -0.05f;
    f.params.maxSizeConstant = 0.0f;
    f.sizes[0] = 4.0f;
    auto v = f.Run(b);
    EXPECT_NEAR(Magnitude(v[0].position - v[1].position), 0.5f, 1e-5f);

    // A stretched particle at rest collapses to its centre.
    Frame s(b);
    s.settings.renderMode = kParticleRenderStretched;
    v = s.Run(b);
    for (int k = 0; k < 4; ++k)
        ExpectNear(v[k].position, Vector3f(0, 0, -10), "at rest");

    // Speed 2 across the view, velocity scale 0.5, length scale 1: the quad trails 2 units.
    b.velocity[0] = Vector3f(2, 0, 0);
    s.settings.velocityScale = 0.5f;
    s.settings.lengthScale = 1.0f;
    v = s.Run(b);
    ExpectNear(v[1].position - v[0].position, Vector3f(-2, 0, 0), "trail");
    EXPECT_NEAR(Magnitude(v[0].position - v[3].position), 1.0f, 1e-5f);
}

TEST(ParticleGeometryTest, SheetFramesAndNormals)
{
    ParticleBuffer b;
    Place(b, {Vector3f(0, 0, -1)});
    Frame f(b, true);
    f.params.tilesX = 2;
    f.params.tilesYAndFramesFlag = 2 | 0x8000;
    f.params.frameCount = 4.0f;
    f.params.inverseTilesX = f.params.inverseTilesY = 0.5f;
    f.frames[0] = 0.6f; // frame 2.4: tile 2 (left 0, bottom 0), next tile 3, blend 0.4
    f.params.normalFacing = Vector3f(0, 0, 1);
    f.params.normalCornerWeight = 0.0f;
    const auto v = f.Run(b);
    EXPECT_FLOAT_EQ(v[3].uv[0], 0.0f);
    EXPECT_FLOAT_EQ(v[3].uv[1], 0.0f);
    EXPECT_FLOAT_EQ(v[0].uv[1], 0.5f);
    EXPECT_FLOAT_EQ(v[3].tangent[0], 0.5f);
    EXPECT_NEAR(v[3].tangent[2], 0.4f, 1e-5f);
    for (int k = 0; k < 4; ++k)
        ExpectNear(v[k].normal, Vector3f(0, 0, 1), "flat normal");
    uint16_t indices[12];
    WriteQuadIndices(indices, 2);
    EXPECT_EQ(indices[6], 4);
    EXPECT_EQ(indices[11], 7);
}

// The edges of the sheet and of the size limits: the last frame blends towards a tile below the
// sheet, a particle behind a camera with a least size collapses, and bent normals carry only
// the corner direction.
TEST(ParticleGeometryTest, SheetEndsAndSizeLimitsAtTheEdges)
{
    ParticleBuffer b;
    Place(b, {Vector3f(0, 0, -1)});
    Frame last(b, true);
    last.params.tilesX = 2;
    last.params.tilesYAndFramesFlag = 2 | 0x8000;
    last.params.frameCount = 4.0f;
    last.params.inverseTilesX = last.params.inverseTilesY = 0.5f;
    last.frames[0] = 0.9f; // frame 3.6: the last tile, its successor 4 is one row below the sheet
    auto v = last.Run(b);
    EXPECT_FLOAT_EQ(v[3].uv[0], 0.5f);
    EXPECT_FLOAT_EQ(v[3].uv[1], 0.0f);
    EXPECT_FLOAT_EQ(v[3].tangent[0], 0.0f);
    EXPECT_FLOAT_EQ(v[3].tangent[1], -0.5f);
    EXPECT_NEAR(v[3].tangent[2], 0.6f, 1e-5f);

    ParticleBuffer behind;
    Place(behind, {Vector3f(1, 2, 5)});
    Frame least(behind);
    least.params.minSizeFactor = -0.1f; // a least size of 0.1 of the view in front, negative behind
    v = least.Run(behind);
    for (int k = 0; k < 4; ++k)
        ExpectNear(v[k].position, Vector3f(1, 2, 5), "behind the camera");

    Frame bent(b);
    bent.params.normalFacing = Vector3f(0, 0, 0);
    bent.params.normalCornerWeight = 0.70710677f;
    v = bent.Run(b);
    const Vector3f expected[4] = {Vector3f(-0.5f, 0.5f, 0), Vector3f(0.5f, 0.5f, 0), Vector3f(0.5f, -0.5f, 0), Vector3f(-0.5f, -0.5f, 0)};
    for (int k = 0; k < 4; ++k)
        ExpectNear(v[k].normal, expected[k], "bent normal");
}

TEST(ParticleGeometryTest, SortsForDrawing)
{
    ParticleBuffer b;
    Place(b, {Vector3f(0, 0, -1), Vector3f(0, 0, -9), Vector3f(0, 0, 3), Vector3f(0, 0, -5)});
    ParticleRenderParams p;
    SortParticles(p, b, kParticleSortByDepth);
    // Farthest first; the one behind the camera (z 3) is drawn last.
    EXPECT_EQ(b.position[0].z, -9.0f);
    EXPECT_EQ(b.position[1].z, -5.0f);
    EXPECT_EQ(b.position[2].z, -1.0f);
    EXPECT_EQ(b.position[3].z, 3.0f);

    ParticleBuffer ages;
    Place(ages, {Vector3f(1, 0, 0), Vector3f(2, 0, 0), Vector3f(3, 0, 0)});
    ages.agePercent[0] = 10.0f;
    ages.agePercent[1] = 80.0f;
    ages.agePercent[2] = 40.0f;
    SortParticles(p, ages, kParticleSortOldestOnTop);
    EXPECT_EQ(ages.agePercent[0], 10.0f);
    EXPECT_EQ(ages.agePercent[1], 40.0f);
    EXPECT_EQ(ages.agePercent[2], 80.0f);
    EXPECT_EQ(ages.position[2].x, 2.0f); // whole particles move

    // Past the small-system buffer: ages 0..299 shuffled come out youngest first, each with its
    // own position.
    ParticleBuffer many;
    Place(many, {});
    many.Resize(300);
    for (size_t i = 0; i < many.Count(); ++i)
    {
        const float age = float((i * 7) % 300);
        many.agePercent[i] = age / 3.0f;
        many.position[i] = Vector3f(age, 0, 0);
    }
    SortParticles(p, many, kParticleSortOldestOnTop);
    for (size_t i = 0; i < many.Count(); ++i)
    {
        ASSERT_EQ(many.position[i].x, float(i)) << i;
        ASSERT_EQ(many.agePercent[i], float(i) / 3.0f) << i;
    }
}

class ParticleGeometryJobTest : public ParticleTest
{
};

TEST_F(ParticleGeometryJobTest, PreparesValuesAxesAndNormals)
{
    ParticleSystem* ps = MakeSystem();
    ps->GetColorModule().enabled = true;
    ps->GetColorModule().gradient.maxColor = Color32(255, 0, 0, 255);
    ps->GetSizeModule().enabled = true;
    ps->GetSizeModule().curve.SetScalar(2.0f);
    ps->Emit(3);
    ParticleBuffer& b = ps->GetParticleBuffer();
    ParticleRenderParams params;
    ParticleRendererSettings settings;
    settings.normalDirection = 0.0f;
    ParticleRenderValues values;
    values.Allocate(uint32_t(b.Count()), false);
    PrepareGeometryJob(*ps, b, params, settings, values);
    EXPECT_EQ(Color32::FromPacked(values.colors[1]), Color32(255, 0, 0, 255));
    EXPECT_FLOAT_EQ(values.sizes[2], 2.0f * b.size[2]);
    ExpectNear(params.axisX, Vector3f(-1, 0, 0), "axis x");
    EXPECT_NEAR(params.normalCornerWeight, 0.70710677f, 1e-6f);
    ExpectNear(params.normalFacing, Vector3f(0, 0, 0), "bent normals have no facing part");
    EXPECT_EQ(params.tilesYAndFramesFlag & 0x8000, 0);
    EXPECT_EQ(params.uniformRotation, 1) << "constant start rotation, no rotation modules";
    // A random start rotation shares no rotation, even when the particles happen to agree.
    ps->GetInitialModule().startRotation.SetRandomBetweenScalars(0.0f, 1.0f);
    PrepareGeometryJob(*ps, b, params, settings, values);
    EXPECT_EQ(params.uniformRotation, 0);
    values.Free();
    ps->Clear();
}
