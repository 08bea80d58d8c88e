// The managed canvas renderer's material and quad paths, rect transform corners and the layout
// flips of RectTransformUtility, over engine objects.
#include <gtest/gtest.h>

#include "Managed/ZavelEngine.UI/Tests/GraphicTestSupport.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/UICanvas/CanvasRenderer.h"

namespace
{
using ZavelEngine::CanvasRenderer;
using ZavelEngine::RectTransformUtility;
using ZavelEngine::UIVertex;
using ZavelEngine::Vector2;
using ZavelEngine::Vector3;
using Vantix::Ref;

// Drives the managed canvas renderer, rect transform and layout utility wrappers against one
// engine-made element, 100 by 50, that SetUp builds on a canvas before every test. Most tests set
// a value through a wrapper and read it back through the same or another getter, so the expected
// numbers follow from that size and from the canvas position. Bad input is checked in two forms:
// some calls raise a managed exception, while a too-short corner array only leaves a log entry.
class CanvasApiTest : public GraphicFixture
{
protected:
    void SetUp() override
    {
        GraphicFixture::SetUp();
        m_Element = MakeElement("element", MakeCanvas(), 100, 50);
        m_Renderer = Wrapper<CanvasRenderer>(RendererOf(m_Element));
    }
    Zavel::GameObject* m_Element = nullptr;
    Vantix::Root<CanvasRenderer> m_Renderer;
};

// The first call leaves a new renderer with one material slot. Once the count is raised to 3, the
// second call must replace the first slot without shrinking the count, and it takes a null
// texture.
TEST_F(CanvasApiTest, MaterialAndTextureKeepExistingSlotsAndFillSlotZero)
{
    Ref<ZavelEngine::Material> m = UIDefaultMaterial();
    m_Renderer->SetMaterialAndTexture(m, MakeTexture(4, 4));
    EXPECT_EQ(1, m_Renderer->get_materialCount());
    m_Renderer->set_materialCount(3);
    Ref<ZavelEngine::Material> other = UIDefaultMaterial();
    m_Renderer->SetMaterialAndTexture(other, nullptr);
    EXPECT_EQ(3, m_Renderer->get_materialCount());
    EXPECT_EQ(other.Get(), m_Renderer->GetFirstMaterial().Get());
}

TEST_F(CanvasApiTest, QuadsOfUIVerticesBecomeAMeshAndAShortArrayRaises)
{
    Vantix::ArrayRef<UIVertex> eight = System::Array<UIVertex>::New(8);
    EXPECT_NO_THROW(m_Renderer->SetVertices(eight, 8));
    // A count of 6 is rounded up to two quads: the seventh vertex is missing.
    Vantix::ArrayRef<UIVertex> six = System::Array<UIVertex>::New(6);
    EXPECT_THROW(m_Renderer->SetVertices(six, 6), Vantix::ManagedException);
    // A null array is accepted when the count is 0, since no vertex has to be read from it.
    EXPECT_NO_THROW(m_Renderer->SetVertices(nullptr, 0));
}

TEST_F(CanvasApiTest, CornersGoClockwiseFromTheLowerLeftAndShortArraysAreRefused)
{
    Ref<ZavelEngine::RectTransform> rect = RectOf(m_Element);
    Vantix::ArrayRef<Vector3> corners = System::Array<Vector3>::New(5);
    // The fifth element is a sentinel: a call that writes more than four corners would overwrite
    // the 7.
    corners->Data()[4] = Vector3(7, 7, 7);
    rect->GetLocalCorners(corners);
    // The rect spans -50 to 50 and -25 to 25 around its centred pivot, so the order is lower left,
    // upper left, upper right, lower right.
    EXPECT_EQ(-50.0f, corners->Data()[0].x);
    EXPECT_EQ(-25.0f, corners->Data()[0].y);
    EXPECT_EQ(25.0f, corners->Data()[1].y);
    EXPECT_EQ(50.0f, corners->Data()[2].x);
    EXPECT_EQ(-25.0f, corners->Data()[3].y);
    EXPECT_EQ(7.0f, corners->Data()[4].x);
    Vantix::ArrayRef<Vector3> three = System::Array<Vector3>::New(3);
    rect->GetWorldCorners(three);
    // The refused call leaves the new array's zeros alone and reports through the log instead of
    // raising.
    EXPECT_EQ(0.0f, three->Data()[0].x);
    EXPECT_EQ(1, m_Log.Count("GetWorldCorners"));
}

TEST_F(CanvasApiTest, LayoutFlipsMirrorChildrenAndTwoAxisFlipsRestore)
{
    Ref<ZavelEngine::RectTransform> root = RectOf(m_Element);
    Zavel::GameObject* childGo = MakeRect("child", m_Element);
    Ref<ZavelEngine::RectTransform> child = RectOf(childGo);
    child->set_anchorMin(Vector2(0.1f, 0.2f));
    child->set_anchorMax(Vector2(0.3f, 0.6f));
    child->set_anchoredPosition(Vector2(5, 6));
    child->set_pivot(Vector2(0.25f, 0.75f));
    root->set_anchoredPosition(Vector2(9, 9));

    // Mirroring on axis 0 turns pivot 0.25 into 0.75 and position 5 into -5. The anchors also
    // trade places so that the minimum stays below the maximum: 1 - 0.3 = 0.7 and 1 - 0.1 = 0.9.
    // The root keeps its own position of 9.
    RectTransformUtility::FlipLayoutOnAxis(root, 0, true, true);
    EXPECT_FLOAT_EQ(0.75f, child->get_pivot().x);
    EXPECT_FLOAT_EQ(-5.0f, child->get_anchoredPosition().x);
    EXPECT_FLOAT_EQ(0.7f, child->get_anchorMin().x);
    EXPECT_FLOAT_EQ(0.9f, child->get_anchorMax().x);
    EXPECT_FLOAT_EQ(9.0f, root->get_anchoredPosition().x) << "kept positioning";
    EXPECT_THROW(RectTransformUtility::FlipLayoutOnAxis(root, 2, false, false), Vantix::ManagedException);

    // Swapping the axes puts the old y anchor, 0.2, in x. The second swap brings 0.7 back.
    RectTransformUtility::FlipLayoutAxes(child, false, false);
    EXPECT_FLOAT_EQ(0.2f, child->get_anchorMin().x);
    RectTransformUtility::FlipLayoutAxes(child, false, false);
    EXPECT_FLOAT_EQ(0.7f, child->get_anchorMin().x);
    EXPECT_FLOAT_EQ(0.75f, child->get_pivot().y);
}

TEST_F(CanvasApiTest, AnchoredPosition3DSplitsIntoAnchoredPositionAndDepthAndAxesBeyondTwoRaise)
{
    Ref<ZavelEngine::RectTransform> rect = RectOf(m_Element);
    rect->set_anchoredPosition3D(Vector3(12, -8, 30));
    EXPECT_FLOAT_EQ(12.0f, rect->get_anchoredPosition().x);
    EXPECT_FLOAT_EQ(-8.0f, rect->get_anchoredPosition().y);
    EXPECT_FLOAT_EQ(30.0f, rect->get_localPosition().z);

    const Vector2 before = rect->get_sizeDelta();
    // The cast makes an axis value of 2, past the two real axes. The size is compared afterwards
    // because the call must raise before it changes anything.
    EXPECT_THROW(rect->SetSizeWithCurrentAnchors(static_cast<ZavelEngine::RectTransform::Axis>(2), 40), Vantix::ManagedException);
    EXPECT_TRUE(rect->get_sizeDelta() == before);
}

TEST_F(CanvasApiTest, WithoutACameraTheRayStartsBehindTheScreenPoint)
{
    // With a null camera the ray keeps the screen x and y, starts at z -100 and points along
    // positive z.
    const ZavelEngine::Ray ray = RectTransformUtility::ScreenPointToRay(nullptr, Vector2(3, 4));
    EXPECT_EQ(3.0f, ray.GetOrigin().x);
    EXPECT_EQ(-100.0f, ray.GetOrigin().z);
    EXPECT_EQ(1.0f, ray.GetDirection().z);
    // The canvas sits at the screen centre (100, 100): a point maps into the rect's local plane.
    UpdateCanvases();
    // Screen point (110, 95) less the centre (100, 100) gives the local point (10, -5). The canvas
    // update has to come first, since it puts the canvas there.
    Vector2 local;
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(RectOf(m_Element), Vector2(110, 95), nullptr, local));
    EXPECT_FLOAT_EQ(10.0f, local.x);
    EXPECT_FLOAT_EQ(-5.0f, local.y);
}
} // namespace
