// What the canvas bindings compute themselves: pixel snapping, the rectangle hit test and the
// default canvas material.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/UICanvas/CanvasBindings.h"
#include "Runtime/UICanvas/Tests/CanvasTestSupport.h"

using namespace UI;

namespace
{
using CanvasBindingsTest = CanvasSceneTest;

TEST_F(CanvasBindingsTest, PointsSnapToTheCanvasPixelGrid)
{
    GameObject* go = Node("canvas");
    Canvas* canvas = AddCanvas(go);
    canvas->SetScaleFactor(2.0f);
    canvas->UpdateCanvasRectTransform(true);
    ASSERT_EQ(-8.0f, RectOf(go)->GetRect().x); // a 16-unit canvas centred on its origin
    Transform* own = go->GetTransformPtr();
    // 10.3 canvas units are 20.6 pixels: the nearest pixel edge from the rectangle's corner is 21.
    EXPECT_FLOAT_EQ(10.5f, PixelAdjustPoint(Vector2f(10.3f, 0.2f), own, canvas).x);
    EXPECT_FLOAT_EQ(0.0f, PixelAdjustPoint(Vector2f(10.3f, 0.2f), own, canvas).y);

    // Unchanged: no element, no canvas, a world canvas.
    EXPECT_EQ(Vector2f(10.3f, 0.2f), PixelAdjustPoint(Vector2f(10.3f, 0.2f), nullptr, canvas));
    EXPECT_EQ(Vector2f(10.3f, 0.2f), PixelAdjustPoint(Vector2f(10.3f, 0.2f), own, nullptr));
    canvas->SetRenderMode(kRenderModeWorldSpace);
    EXPECT_EQ(Vector2f(10.3f, 0.2f), PixelAdjustPoint(Vector2f(10.3f, 0.2f), own, canvas));
    EXPECT_EQ(0.0f, PixelAdjustRect(nullptr, canvas).width);
}

TEST_F(CanvasBindingsTest, ParentsAddTheirRoundingError)
{
    GameObject* root = Node("canvas");
    AddCanvas(root);
    GameObject* parent = Node("parent", root);
    parent->GetTransformPtr()->SetLocalPosition(Vector3f(10.25f, 3.0f, 0));
    GameObject* child = Node("child", parent);
    const Vector3f e = GetParentRoundingError(child->GetTransformPtr(), root->GetTransformPtr(), 1.0f);
    EXPECT_FLOAT_EQ(-0.25f, e.x);
    EXPECT_FLOAT_EQ(0.0f, e.y);
}

TEST_F(CanvasBindingsTest, RectanglesContainScreenPointsWithAndWithoutACamera)
{
    GameObject* go = Node("button");
    RectTransform* rt = RectOf(go);
    rt->SetSizeDelta(Vector2f(10, 10));
    go->GetTransformPtr()->SetPosition(Vector3f(20, 20, 0));
    const RectF r = rt->GetRect();
    ASSERT_EQ(10.0f, r.width);
    struct Case
    {
        Vector2f point;
        bool inside;
    };
    const Case screen[] = {{{20, 20}, true}, {{15, 15}, true} /* a corner */, {{25, 22}, true} /* an edge */, {{26, 20}, false}, {{20, 14.9f}, false}};
    for (const Case& c : screen)
        EXPECT_EQ(c.inside, RectangleContainsScreenPoint(rt, c.point, nullptr)) << c.point.x << " " << c.point.y;
    EXPECT_FALSE(RectangleContainsScreenPoint(nullptr, Vector2f(0, 0), nullptr));

    // Through the camera (at the origin, looking along +z with a 90 degree view of 32 x 32 pixels).
    go->GetTransformPtr()->SetPosition(Vector3f(0, 0, 10));
    EXPECT_TRUE(RectangleContainsScreenPoint(rt, Vector2f(16, 16), m_Camera));
    EXPECT_FALSE(RectangleContainsScreenPoint(rt, Vector2f(1, 1), m_Camera));
}

TEST_F(CanvasBindingsTest, TheDefaultMaterialIsMadeOnceAndNamed)
{
    ::Material* m = GetDefaultUIMaterial();
    ASSERT_NE(nullptr, m);
    EXPECT_STREQ("Default UI Material", m->GetName());
    EXPECT_EQ(m, GetDefaultUIMaterial());
    m_Created.push_back(m->GetInstanceID()); // the scene's tear-down frees it
}
} // namespace
