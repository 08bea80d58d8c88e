// Tight sprite meshes: crop bounds, the pivot transform, and outlines that cover every opaque
// pixel, keep large holes open and fill small ones.
#include <cmath>

#include "Runtime/Sprites/SpriteMeshGenerator.h"
#include "Runtime/Sprites/Tests/SpriteTestSupport.h"

namespace
{
class SpriteMeshTest : public SpriteTest
{
protected:
    Sprite* MakeTight(Texture2D* texture, const Rectf& rect, float k = 100.0f)
    {
        Sprite* s = Sprite::Create(texture, rect, Vector2f(0.5f, 0.5f), k, 0, kSpriteMeshTypeTight, Vector4f(), nullptr, 0);
        if (s != nullptr)
            Track(s);
        return s;
    }
    // Whether a point of the crop (pixels) lies in one of the mesh's triangles.
    static bool Covered(const Sprite& s, float x, float y)
    {
        const SharedSpriteRenderData& d = const_cast<Sprite&>(s).GetRenderData().GetSharedData();
        const Vector4f& t = s.GetRenderData().uvTransform;
        auto px = [&](int i) { return Vector2f(d.vertices[i].pos.x * t.x + t.y - s.GetRect().x, d.vertices[i].pos.y * t.z + t.w - s.GetRect().y); };
        for (size_t i = 0; i + 2 < d.indices.size(); i += 3)
        {
            const Vector2f a = px(d.indices[i]), b = px(d.indices[i + 1]), c = px(d.indices[i + 2]);
            const float d1 = (x - b.x) * (a.y - b.y) - (a.x - b.x) * (y - b.y);
            const float d2 = (x - c.x) * (b.y - c.y) - (b.x - c.x) * (y - c.y);
            const float d3 = (x - a.x) * (c.y - a.y) - (c.x - a.x) * (y - a.y);
            const bool negative = d1 < 0 || d2 < 0 || d3 < 0, positive = d1 > 0 || d2 > 0 || d3 > 0;
            if (!(negative && positive))
                return true;
        }
        return false;
    }
};

uint8_t Transparent(int, int) { return 0; }
uint8_t CentreBlock(int x, int y) { return x >= 16 && x < 48 && y >= 16 && y < 48 ? 255 : 0; }
uint8_t OnePixel(int x, int y) { return x == 20 && y == 30 ? 1 : 0; }
uint8_t LargeHole(int x, int y) { return x >= 12 && x < 52 && y >= 12 && y < 52 ? 0 : 255; }
uint8_t SmallHole(int x, int y) { return x >= 28 && x < 36 && y >= 28 && y < 36 ? 0 : 255; }

TEST_F(SpriteMeshTest, CropBoundsRefuseRectsOutsideTheTexture)
{
    struct Case
    {
        Rectf rect;
        bool ok;
        SpritePixelBounds bounds;
    };
    const Case cases[] = {
        {Rectf(0, 0, 64, 64), true, {0, 0, 64, 64}},
        {Rectf(0.5f, 1.25f, 10, 10), true, {0, 1, 11, 12}},
        {Rectf(-0.5f, 0, 10, 10), false, {}},
        {Rectf(0, 0, 64.5f, 10), true, {0, 0, 64, 10}}, // one past is allowed, then clamped
        {Rectf(0, 0, 66, 10), false, {}},
        {Rectf(std::nanf(""), 0, 10, 10), false, {}},
    };
    for (const Case& c : cases)
    {
        SpritePixelBounds b;
        EXPECT_EQ(c.ok, GetSpritePixelBounds(64, 64, c.rect, b)) << c.rect.x << " " << c.rect.width;
        if (c.ok)
        {
            EXPECT_EQ(c.bounds.left, b.left);
            EXPECT_EQ(c.bounds.bottom, b.bottom);
            EXPECT_EQ(c.bounds.right, b.right);
            EXPECT_EQ(c.bounds.top, b.top);
        }
    }
}

TEST_F(SpriteMeshTest, AnOpaqueRectBecomesTwoTrianglesAtItsCorners)
{
    Sprite* s = MakeTight(MakeTexture(64, 64), Rectf(0, 0, 64, 64));
    ASSERT_NE(nullptr, s);
    const SharedSpriteRenderData& d = s->GetRenderData().GetSharedData();
    ASSERT_EQ(4u, d.vertices.size());
    EXPECT_EQ(6u, d.indices.size());
    for (const SpriteVertex& v : d.vertices)
    {
        EXPECT_NEAR(0.32f, std::fabs(v.pos.x), 1e-6f);
        EXPECT_NEAR(0.32f, std::fabs(v.pos.y), 1e-6f);
    }
    EXPECT_EQ(Rectf(0, 0, 64, 64), s->GetRenderData().textureRect);
    EXPECT_NE(0u, s->GetRenderData().settingsRaw & kSpriteMeshTight);
    // The triangles turn the way the quad's do (clockwise seen from the front).
    const Vector3f a = d.vertices[d.indices[0]].pos, b = d.vertices[d.indices[1]].pos, c = d.vertices[d.indices[2]].pos;
    EXPECT_LT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0.0f);
}

TEST_F(SpriteMeshTest, ATransparentRectKeepsTheMeshItHadAndTrimsNothing)
{
    Sprite* s = MakeTight(MakeTexture(64, 64, &Transparent), Rectf(0, 0, 64, 64));
    ASSERT_NE(nullptr, s);
    EXPECT_TRUE(s->GetRenderData().GetSharedData().indices.empty());
    EXPECT_EQ(Rectf(0, 0, 64, 64), s->GetRenderData().textureRect);
}

TEST_F(SpriteMeshTest, ThePivotPlacesTheMeshAndTheTextureTransform)
{
    // Rect (8, 8, 64, 32), centre pivot: E = 32, F = 16, so uvTransform is (k, 40, k, 24).
    Sprite* s = MakeTight(MakeTexture(80, 48), Rectf(8, 8, 64, 32), 10);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(Vector4f(10, 40, 10, 24), s->GetRenderData().uvTransform);
    for (const SpriteVertex& v : s->GetRenderData().GetSharedData().vertices)
    {
        EXPECT_NEAR(3.2f, std::fabs(v.pos.x), 1e-5f);
        EXPECT_NEAR(1.6f, std::fabs(v.pos.y), 1e-5f);
    }
}

TEST_F(SpriteMeshTest, OutlinesCoverEveryOpaquePixelAndOnlyLargeHolesStayOpen)
{
    struct Case
    {
        const char* name;
        uint8_t (*alpha)(int, int);
        float openX, openY; // a point that stays uncovered (negative: none)
        float reach;        // how far past the opaque pixels the mesh may grow
    };
    const Case cases[] = {
        {"block", &CentreBlock, 5, 5, 4},
        {"one pixel of alpha 1", &OnePixel, 5, 5, 4},
        {"large hole", &LargeHole, 32, 32, 4},
        {"small hole", &SmallHole, -1, -1, 64},
    };
    for (const Case& c : cases)
    {
        Sprite* s = MakeTight(MakeTexture(64, 64, c.alpha), Rectf(0, 0, 64, 64));
        ASSERT_NE(nullptr, s) << c.name;
        ASSERT_FALSE(s->GetRenderData().GetSharedData().indices.empty()) << c.name;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (c.alpha(x, y) > 0)
                {
                    ASSERT_TRUE(Covered(*s, float(x) + 0.5f, float(y) + 0.5f)) << c.name << " pixel " << x << "," << y;
                }
        if (c.openX >= 0)
            EXPECT_FALSE(Covered(*s, c.openX, c.openY)) << c.name;
        else
            EXPECT_TRUE(Covered(*s, 32, 32)) << c.name << ": the small hole is filled";
        // Nothing is drawn far from the opaque pixels.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                float nearest = 1e9f;
                for (int v = 0; v < 64; ++v)
                    for (int u = 0; u < 64; ++u)
                        if (c.alpha(u, v) > 0)
                            nearest = std::min(nearest, float(std::abs(u - x) + std::abs(v - y)));
                if (nearest > c.reach)
                {
                    EXPECT_FALSE(Covered(*s, float(x) + 0.5f, float(y) + 0.5f)) << c.name << " pixel " << x << "," << y;
                }
            }
    }
}

TEST_F(SpriteMeshTest, OutlinesAreTracedOnTheCornerGrid)
{
    // A 4 x 3 opaque block at (2, 2) in an 8 x 8 crop with extrude 0 (grown by one pixel): the
    // grown shape spans corners 1..7 by 1..6, notched at its four corners; the trace cuts each
    // notch with a diagonal step, so the area is 30 - 4 x 0.5.
    std::vector<uint8_t> alpha(64, 0);
    for (int y = 2; y < 5; ++y)
        for (int x = 2; x < 6; ++x)
            alpha[size_t(x + y * 8)] = 255;
    const std::vector<SpriteOutline> outlines = BuildSpriteOutlines(alpha.data(), 8, 8, 0);
    ASSERT_EQ(1u, outlines.size());
    EXPECT_EQ('+', outlines[0].kind);
    EXPECT_EQ(28, outlines[0].area);
    // The side points next to a diagonal move out along the mean of the two edge normals: cos
    // 22.5 degrees across the side.
    const float out = std::cos(0.39269908f);
    EXPECT_NEAR(1 - out, outlines[0].minX, 1e-4f);
    EXPECT_NEAR(1 - out, outlines[0].minY, 1e-4f);
    EXPECT_NEAR(7 + out, outlines[0].maxX, 1e-4f);
    EXPECT_NEAR(6 + out, outlines[0].maxY, 1e-4f);
    for (const OutlinePoint& p : outlines[0].points)
    {
        EXPECT_EQ(std::floor(p.x), p.x) << "rounded";
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x, 8);
    }
}
// The growth is one pixel even without extrusion, and never more than 32.
TEST_F(SpriteMeshTest, ExtrusionGrowsByAtLeastOneAndAtMostThirtyTwoPixels)
{
    std::vector<uint8_t> alpha(96 * 96, 0);
    alpha[size_t(48 + 48 * 96)] = 255;
    auto left = [&](uint32_t extrude) {
        const std::vector<SpriteOutline> outlines = BuildSpriteOutlines(alpha.data(), 96, 96, extrude);
        return outlines.size() == 1 ? outlines[0].minX : -1.0f;
    };
    EXPECT_EQ(left(1), left(0));
    EXPECT_EQ(left(32), left(100));
    EXPECT_LT(left(32), left(31));
    EXPECT_NEAR(48 - 32, left(100), 1.0f) << "the grown diamond reaches 32 pixels left of the pixel";
}

} // namespace
