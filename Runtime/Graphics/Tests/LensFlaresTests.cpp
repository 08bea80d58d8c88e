#include "Runtime/Graphics/Tests/RenderServicesTestSupport.h"

#include <cstring>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Graphics/LensFlares.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
// An orthographic camera at the origin looking down -z; x and y in [-10, 10] are on screen.
FlareCameraView View(const void* camera)
{
    FlareCameraView v;
    v.camera = camera;
    v.worldToClip.SetOrtho(-10, 10, -10, 10, 0.1f, 100.0f);
    v.farClip = 100.0f;
    return v;
}

bool s_Blocked = false;
bool Raycast(const Vector3f&, const Vector3f&, uint32_t, float) { return s_Blocked; }

class LensFlaresTest : public RenderServicesTest
{
protected:
    void TearDown() override
    {
        SetFlareRaycast(nullptr);
        RenderServicesTest::TearDown();
    }
    int MakeTexture(int w, int h)
    {
        auto* rt = static_cast<RenderTexture*>(ClassRegistry::CreateObject(RenderTexture::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        rt->SetWidth(w);
        rt->SetHeight(h);
        Track(rt->GetInstanceID());
        return rt->GetInstanceID();
    }
    int AddFlare(FlareManager& m, const Vector3f& position, std::shared_ptr<const FlareAsset> asset = nullptr)
    {
        const int h = m.AddFlare();
        m.UpdateFlare(h, asset, position, false, ColorRGBAf(1, 1, 1, 1), 1, 6, 1.0f, 3.0f);
        return h;
    }
};

TEST_F(LensFlaresTest, VisibleFlaresFadeInTwiceAsFastAsTheyFadeOut)
{
    FlareManager m;
    const int camera = 0;
    m.AddCamera(&camera);
    const int flare = AddFlare(m, Vector3f(0, 0, -5));
    const int edge = AddFlare(m, Vector3f(-10, 0, -5));  // viewport x exactly 0: hidden
    const float expectedIn[] = {0.3f, 0.6f, 0.9f, 1.0f};
    for (float e : expectedIn)
    {
        m.UpdateVisibility(View(&camera), 0.1f);
        EXPECT_NEAR(e, m.GetBrightness(&camera, flare), 1e-6f);
    }
    EXPECT_EQ(0.0f, m.GetBrightness(&camera, edge));

    SetFlareRaycast(&Raycast);
    s_Blocked = true;
    int frames = 0;
    while (m.GetBrightness(&camera, flare) > 0.0f && frames < 20)
    {
        m.UpdateVisibility(View(&camera), 0.1f);
        ++frames;
    }
    EXPECT_EQ(7, frames);

    // A camera without a flare layer computes nothing.
    const int other = 0;
    m.UpdateVisibility(View(&other), 0.1f);
    EXPECT_EQ(0.0f, m.GetBrightness(&other, flare));
    EXPECT_EQ(0, m.RenderFlares(View(&other), 0.1f));

    // Deleted slots are reused first.
    m.DeleteFlare(flare);
    EXPECT_EQ(flare, m.AddFlare());
    EXPECT_EQ(0.0f, m.GetBrightness(&camera, flare));
}

TEST_F(LensFlaresTest, ElementQuadsFollowLayoutRotationAndColour)
{
    FlareElement e;
    e.imageIndex = 3;
    e.size = 100.0f;
    e.zoom = false;
    FlareVertex q[4];
    // Layout 3 is a 2 x 2 grid: image 3 is column 1, row 1.
    GenerateFlareElementQuad(e, 1.0f, ColorRGBAf(1, 1, 1, 1), 3, Vector3f(0, 0, -2), 0.01f, 0.02f, false, q);
    EXPECT_FLOAT_EQ(1.0f - 0.01f, q[0].u);
    EXPECT_FLOAT_EQ(0.5f + 0.01f, q[1].u);
    EXPECT_FLOAT_EQ(1.0f - (0.5f + 0.02f), q[0].v);
    EXPECT_FLOAT_EQ(1.0f - (1.0f - 0.02f), q[2].v);
    // Half size = size x z x 0.01 = -2; corners C + (-a, -c) with a = c = -2.
    EXPECT_FLOAT_EQ(2.0f, q[0].position.x);
    EXPECT_FLOAT_EQ(-2.0f, q[2].position.x);

    // Rotation at the screen centre takes the direction (1, 0).
    e.rotate = true;
    GenerateFlareElementQuad(e, 1.0f, ColorRGBAf(1, 1, 1, 1), 3, Vector3f(0, 0, -2), 0, 0, false, q);
    EXPECT_FLOAT_EQ(-2.0f * 1.4f * -1.0f, q[0].position.x);
    EXPECT_FLOAT_EQ(0.0f, q[0].position.y);

    // Without the light colour the element is dimmed by the brightness even with fade clear.
    e.useLightColor = false;
    e.fade = false;
    e.color = ColorRGBAf(1, 1, 1, 1);
    GenerateFlareElementQuad(e, 0.25f, ColorRGBAf(0, 0, 0, 1), 3, Vector3f(0, 0, -2), 0, 0, false, q);
    const uint8_t g = uint8_t(LinearToGammaSpace(0.25f) * 255.0f + 0.5f);
    EXPECT_EQ(g, q[0].color & 0xFF);
    e.useLightColor = true;
    GenerateFlareElementQuad(e, 0.25f, ColorRGBAf(0.5f, 1, 1, 1), 3, Vector3f(0, 0, -2), 0, 0, false, q);
    EXPECT_EQ(128u, q[0].color & 0xFF);  // fade clear: light colour only
}

// More than 64 elements in one flare are split over several job blocks; the quads are the same
// with any worker count.
TEST_F(LensFlaresTest, LargeFlaresSplitIntoBlocksWithTheSameResultForAnyWorkerCount)
{
    auto big = std::make_shared<FlareAsset>();
    big->textureInstanceID = MakeTexture(64, 64);
    big->textureLayout = 2;
    for (int i = 0; i < 150; ++i)
    {
        FlareElement e;
        e.position = float(i) / 150.0f;
        e.imageIndex = i % 4;
        big->elements.push_back(e);
    }
    auto small = std::make_shared<FlareAsset>(*big);
    small->elements.resize(30);
    auto otherTexture = std::make_shared<FlareAsset>(*small);
    otherTexture->textureInstanceID = MakeTexture(32, 32);

    std::vector<FlareVertex> reference;
    for (int workers : {0, 1, 4})
    {
        JobScheduler::Create(workers);
        FlareManager m;
        const int camera = 0;
        m.AddCamera(&camera);
        AddFlare(m, Vector3f(1, 2, -5), big);
        AddFlare(m, Vector3f(-3, 1, -6), small);
        AddFlare(m, Vector3f(2, -1, -7), otherTexture);
        m.UpdateVisibility(View(&camera), 0.5f);
        std::vector<FlareVertex> vertices;
        std::vector<FlareManager::DrawRun> runs;
        m.GenerateQuads(View(&camera), vertices, runs);
        JobScheduler::Destroy();
        ASSERT_EQ(4u * 210u, vertices.size());
        ASSERT_EQ(2u, runs.size());  // the first two share a texture: one run
        EXPECT_EQ(4u * 180u, runs[0].vertexCount);
        EXPECT_EQ(4u * 180u, runs[1].firstVertex);
        if (reference.empty())
            reference = vertices;
        else
            EXPECT_EQ(0, std::memcmp(reference.data(), vertices.data(), vertices.size() * sizeof(FlareVertex))) << workers;
    }
}
} // namespace
