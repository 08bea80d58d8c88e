// The sprite asset: quad meshes, texture coordinates, padding and UV queries, bounds, the
// copy-on-write mesh block and the stored form.
#include <cmath>
#include <cstring>

#include "Runtime/Sprites/Tests/SpriteTestSupport.h"

namespace
{
class SpriteAssetTest : public SpriteTest
{
};

TEST_F(SpriteAssetTest, AQuadSpansTheRectInUnitsAroundThePivot)
{
    struct Case
    {
        Rectf rect;
        Vector2f pivot;
        float k;
        float left, right, bottom, top;
        Vector2f offset;
    };
    const Case cases[] = {
        {Rectf(0, 0, 64, 32), Vector2f(0.5f, 0.5f), 100, -0.32f, 0.32f, -0.16f, 0.16f, Vector2f(0, 0)},
        {Rectf(0, 0, 64, 32), Vector2f(0, 0), 100, 0, 0.64f, 0, 0.32f, Vector2f(-32, -16)},
        {Rectf(8, 8, 64, 32), Vector2f(1, 1), 32, -2, 0, -1, 0, Vector2f(32, 16)},
    };
    Texture2D* texture = MakeTexture(128, 64);
    for (const Case& c : cases)
    {
        Sprite* s = MakeSprite(texture, c.rect, c.pivot, c.k);
        ASSERT_NE(nullptr, s);
        const SharedSpriteRenderData& d = s->GetRenderData().GetSharedData();
        ASSERT_EQ(4u, d.vertices.size());
        // Top-left, top-right, bottom-left, bottom-right.
        const float xs[4] = {c.left, c.right, c.left, c.right}, ys[4] = {c.top, c.top, c.bottom, c.bottom};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(xs[i], d.vertices[i].pos.x, 1e-6f) << i;
            EXPECT_NEAR(ys[i], d.vertices[i].pos.y, 1e-6f) << i;
            EXPECT_EQ(0.0f, d.vertices[i].pos.z);
        }
        const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
        ASSERT_EQ(6u, d.indices.size());
        EXPECT_EQ(0, std::memcmp(quad, d.indices.data(), sizeof(quad)));
        EXPECT_EQ(c.offset, s->GetOffset());
        EXPECT_NEAR(c.pivot.x, s->GetPivot().x, 1e-6f);
        EXPECT_EQ(c.rect, s->GetRenderData().textureRect);
        EXPECT_EQ(Vector2f(0, 0), s->GetRenderData().textureRectOffset);
        EXPECT_EQ(0u, s->GetRenderData().settingsRaw & kSpriteMeshTight);
    }
}
} // namespace
