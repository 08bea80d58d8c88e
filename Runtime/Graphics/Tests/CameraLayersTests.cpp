/*
 * Checks how GUI rectangles become vertices and indices, how the scale of a padded texture is
 * found, and how registered elements are hit and drawn. The geometry test passes the same two
 * vectors to one builder again and again, while the last test fills a shared registry with fake
 * elements. That registry is given the addresses of local objects, so they have to be removed
 * before the test returns.
 */
#include "Runtime/Graphics/Tests/RenderServicesTestSupport.h"

#include "Runtime/Graphics/CameraLayers.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
class GUITest : public RenderServicesTest {};

TEST_F(GUITest, RectanglesSnapToPixelsAndNineSlicesKeepTheirCorners)
{
    std::vector<GUIVertex> v;
    std::vector<uint16_t> idx;
    BuildGUITextureGeometry(GUIRect{10.4f, 5.0f, 20.2f, 10.0f}, GUIRect{0, 0, 1, 1}, 0, 0, 0, 0, 64, 64, 0xFFFFFFFFu, v, idx);
    ASSERT_EQ(4u, v.size());
    EXPECT_EQ(10.0f, v[0].position.x);
    // The right edge is 10.4 + 20.2 = 30.6, which rounds to 31. The edges are rounded, not the
    // width: 10 plus a rounded width of 20 would give 30.
    EXPECT_EQ(31.0f, v[1].position.x);
    EXPECT_EQ(15.0f, v[0].position.y);  // the bottom edge (y + height) takes v0
    EXPECT_EQ(0.0f, v[0].v);
    EXPECT_EQ((std::vector<uint16_t>{0, 2, 1, 1, 2, 3}), idx);
    BuildGUITextureGeometry(GUIRect{-0.6f, 0, 1, 1}, GUIRect{0, 0, 1, 1}, 0, 0, 0, 0, 64, 64, 0, v, idx);
    EXPECT_EQ(-1.0f, v[0].position.x);

    // Borders of 8 cut the rectangle into 3 x 3 cells, which makes 4 x 4 = 16 vertices and 9 x 6 =
    // 54 indices. The inner u values are 8 / 64 and 56 / 64, so the corners keep their texels
    // however far the middle stretches. The counts also show that the builder replaces what the
    // vectors held before.
    BuildGUITextureGeometry(GUIRect{0, 0, 200, 40}, GUIRect{0, 0, 1, 1}, 8, 8, 8, 8, 64, 64, 0x11223344u, v, idx);
    ASSERT_EQ(16u, v.size());
    ASSERT_EQ(54u, idx.size());
    EXPECT_EQ(8.0f, v[1].position.x);
    EXPECT_EQ(192.0f, v[2].position.x);
    EXPECT_FLOAT_EQ(0.125f, v[1].u);
    EXPECT_FLOAT_EQ(0.875f, v[2].u);
    EXPECT_EQ(32.0f, v[4].position.y);  // row 1: y1 - bottom
    EXPECT_FLOAT_EQ(0.125f, v[4].v);
    EXPECT_EQ(0x11223344u, v[15].color);
    // The last cell (top-left vertex 10): (10, 14, 11) and (11, 14, 15).
    EXPECT_EQ((std::vector<uint16_t>{10, 14, 11, 11, 14, 15}), std::vector<uint16_t>(idx.end() - 6, idx.end()));

    // Negative or crossed borders are used as given.
    BuildGUITextureGeometry(GUIRect{0, 0, 10, 10}, GUIRect{0, 0, 1, 1}, -2, 20, 0, 0, 64, 64, 0, v, idx);
    // 0 + (-2) = -2 and 10 - 20 = -10, so the second inner column ends up left of the first.
    EXPECT_EQ(-2.0f, v[1].position.x);
    EXPECT_EQ(-10.0f, v[2].position.x);
}

TEST_F(GUITest, PaddedTexturesSampleOnlyTheirDataAndNullTexturesAreReported)
{
    GetGraphicsCaps().npotSupport = 0;
    auto* t = static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    Track(t->GetInstanceID());
    ASSERT_TRUE(t->InitTexture(100, 60, 4, 0));
    float sx, sy;
    GetGUIMainTextureScale(t, sx, sy);
    ASSERT_EQ(128, t->GetGLWidth());
    ASSERT_EQ(64, t->GetGLHeight());
    // The data covers 100 of 128 columns and 60 of 64 rows; a scale of 1 would sample the padding
    // too.
    EXPECT_FLOAT_EQ(0.78125f, sx);
    EXPECT_FLOAT_EQ(0.9375f, sy);
    EXPECT_FALSE(DrawGUITexture(GUIRect{0, 0, 10, 10}, nullptr, 0xFFFFFFFFu, nullptr));
    EXPECT_EQ(1, LogCount("DrawGUITexture: texture is null"));
}

struct FakeElement : GUIElement
{
    GUIRect rect;
    int layer = 0;
    float z = 0;
    int draws = 0;
    void DrawGUIElement(const GUIRect&) override { ++draws; }
    GUIRect GetScreenRect(const GUIRect&) const override { return rect; }
    int GetLayer() const override { return layer; }
    float GetLocalZ() const override { return z; }
};

TEST_F(GUITest, HitTestsFindTheTopmostElementInTheMask)
{
    const GUIRect camera{0, 0, 100, 100};
    EXPECT_EQ(nullptr, GUILayer::HitTest(Vector3f(0.5f, 0.5f, 0), 100, 100, camera, ~0u));  // empty registry

    FakeElement a, b, onIgnoreLayer;
    a.rect = b.rect = onIgnoreLayer.rect = GUIRect{10, 10, 50, 50};
    a.z = 1;
    b.z = 3;
    onIgnoreLayer.z = 9;
    onIgnoreLayer.layer = 2;  // layer 2 never takes hits
    AddGUIElement(1001, &a);
    AddGUIElement(1002, &b);
    AddGUIElement(1003, &onIgnoreLayer);
    // 0.2 x 100 = 20 lies inside the three rectangles. The element on layer 2 has the highest z,
    // so it would win if the z were compared without regard to the layer.
    EXPECT_EQ(&b, GUILayer::HitTest(Vector3f(0.2f, 0.2f, 0), 100, 100, camera, ~0u));
    EXPECT_EQ(nullptr, GUILayer::HitTest(Vector3f(0.7f, 0.2f, 0), 100, 100, camera, ~0u));  // x 70 is outside [10, 60)
    EXPECT_EQ(nullptr, GUILayer::HitTest(Vector3f(1.0f, 0.2f, 0), 100, 100, camera, ~0u));
    // Outside the viewport nothing is hit, even under an element that covers the whole screen.
    FakeElement cover;
    cover.rect = GUIRect{-500, -500, 2000, 2000};
    AddGUIElement(1004, &cover);
    for (const Vector3f& outside : {Vector3f(1.2f, 0.5f, 0), Vector3f(-0.1f, 0.5f, 0), Vector3f(0.5f, 1.0f, 0), Vector3f(0.5f, -0.5f, 0)})
        EXPECT_EQ(nullptr, GUILayer::HitTest(outside, 100, 100, camera, ~0u)) << outside.x << "," << outside.y;
    EXPECT_EQ(&cover, GUILayer::HitTest(Vector3f(0.9f, 0.9f, 0), 100, 100, camera, ~0u));
    RemoveGUIElement(1004);
    // Elements on layer 2 are still drawn although they take no hits; only the mask in the next
    // call leaves one out.
    EXPECT_EQ(3, GUILayer::Render(camera, ~0u));
    EXPECT_EQ(2, GUILayer::Render(camera, ~(1u << 2)));
    RemoveGUIElement(1001);
    RemoveGUIElement(1002);
    RemoveGUIElement(1003);
    EXPECT_EQ(0u, GetGUIElementCount());
}
} // namespace
