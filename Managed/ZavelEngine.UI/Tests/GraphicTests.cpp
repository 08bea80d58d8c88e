// Graphic over real canvases and canvas renderers: dirty marks and the rebuild pass, the mesh it
// hands over, mesh and material modifiers, the canvas graphic table and raycast filters.
#include <gtest/gtest.h>

#include "Managed/ZavelEngine.UI/Tests/GraphicTestSupport.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/UICanvas/Canvas.h"
#include "Runtime/UICanvas/CanvasGroup.h"
#include "Runtime/UICanvas/CanvasRenderer.h"

using namespace ZavelEngine;
using namespace ZavelEngine::UI;
using Vantix::Ref;

namespace UITest
{
using ZavelEngine::Camera;
using ZavelEngine::Canvas;
using ZavelEngine::Color;
using ZavelEngine::Color32;
using ZavelEngine::Material;
using ZavelEngine::Mesh;
using ZavelEngine::Rect;
using ZavelEngine::Texture2D;
using ZavelEngine::Vector2;
using ZavelEngine::Vector3;
using ZavelEngine::Vector4;
// The plain graphic: the base quad, counting its hooks.
struct PlainGraphic : Graphic
{
    VANTIX_OBJECT(PlainGraphic);
    VANTIX_FIELD(int32_t, geometryBuilds) = 0;
    VANTIX_FIELD(int32_t, materialApplies) = 0;
    // Turns the legacy mesh path off, so that this graphic is built through the vertex helper,
    // which is also the path the modifiers below act on.
    PlainGraphic() { SetUseLegacyMesh(false); }
    VANTIX_OVERRIDE(void, ApplyGeometry, ())
    {
        // Counted before the base does its work, so an attempt that raises is counted as well.
        ++geometryBuilds;
        Graphic::ApplyGeometryImpl();
    }
    VANTIX_OVERRIDE(void, ApplyMaterial, ())
    {
        ++materialApplies;
        Graphic::ApplyMaterialImpl();
    }
};

// Adds one triangle of its own to whatever the graphic built, and counts its calls.
struct ExtraTriangle : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ExtraTriangle);
    VANTIX_IMPLEMENTS(IMeshModifier);
    VANTIX_FIELD(int32_t, calls) = 0;
    // -1 means never called, which keeps that case apart from the valid observation of an empty
    // mesh, 0.
    VANTIX_FIELD(int32_t, seenVertices) = -1;
    void ModifyMeshLegacy(Ref<Mesh>) {}
    void ModifyMesh(Ref<VertexHelper> vh)
    {
        ++calls;
        seenVertices = vh->GetVertexCount();
        // Indices count from the start of the whole mesh, so the triangle is offset by what is
        // already there: after a quad of 4 vertices it uses 4, 5 and 6. The count must be taken
        // before the new vertices are appended.
        const int32_t s = vh->GetVertexCount();
        for (int i = 0; i < 3; ++i)
            vh->AppendVertex(Vector3(float(i), 0, 0), Color32(), Vector2());
        vh->AppendTriangle(s, s + 1, s + 2);
    }
};

// Grows the mesh past the vertex limit.
struct TooManyVertices : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TooManyVertices);
    VANTIX_IMPLEMENTS(IMeshModifier);
    void ModifyMeshLegacy(Ref<Mesh>) {}
    void ModifyMesh(Ref<VertexHelper> vh)
    {
        // Stops as soon as the count equals the limit, so what the rebuild is given is a mesh of
        // exactly that many vertices, the smallest one it has to refuse.
        while (vh->GetVertexCount() < VertexHelper::kMaxVertices)
            vh->AppendVertex(Vector3(), Color32(), Vector2());
    }
};

// Swaps the material and records what it was handed.
struct MaterialSwap : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(MaterialSwap);
    VANTIX_IMPLEMENTS(IRenderMaterialModifier);
    VANTIX_FIELD(Ref<Material>, replacement);
    VANTIX_FIELD(Ref<Material>, handed);
    // Returns the replacement whatever comes in; a test has to set it before the rebuild, or the
    // chain continues with null.
    Ref<Material> ModifyRenderMaterial(Ref<Material> m)
    {
        handed = m;
        return replacement;
    }
};

// A hit filter with a fixed answer.
struct FixedFilter : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(FixedFilter);
    VANTIX_IMPLEMENTS(IRaycastHitFilter);
    VANTIX_FIELD(bool, answer) = true;
    // Counts the calls, which shows how far a walk up the hierarchy went even where the combined
    // answer is the same.
    VANTIX_FIELD(int32_t, asked) = 0;
    bool IsHitAtPoint(Vector2, Ref<Camera>)
    {
        ++asked;
        return answer;
    }
};
} // namespace UITest
VANTIX_DEFINE(UITest::PlainGraphic, ZavelEngine::UI::Graphic, "Assembly-CSharp.dll", "UITest", "PlainGraphic", Vantix::kTypePublic) {}
VANTIX_DEFINE(UITest::ExtraTriangle, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "UITest", "ExtraTriangle", Vantix::kTypePublic) {}
VANTIX_DEFINE(UITest::TooManyVertices, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "UITest", "TooManyVertices", Vantix::kTypePublic) {}
VANTIX_DEFINE(UITest::MaterialSwap, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "UITest", "MaterialSwap", Vantix::kTypePublic) {}
VANTIX_DEFINE(UITest::FixedFilter, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "UITest", "FixedFilter", Vantix::kTypePublic) {}

using UITest::PlainGraphic;

namespace
{
using ZavelEngine::Camera;
using ZavelEngine::Canvas;
using ZavelEngine::Color;
using ZavelEngine::Color32;
using ZavelEngine::Material;
using ZavelEngine::Mesh;
using ZavelEngine::Rect;
using ZavelEngine::Texture2D;
using ZavelEngine::Vector2;
using ZavelEngine::Vector3;
using ZavelEngine::Vector4;
// Gives each test one enabled graphic of 40 x 20 on a root canvas, not yet rebuilt. The canvas
// must exist first, since the element is created below it.
class GraphicTest : public GraphicFixture
{
protected:
    void SetUp() override
    {
        GraphicFixture::SetUp();
        m_Canvas = MakeCanvas();
        m_Element = MakeElement("element", m_Canvas, 40, 20);
        m_Graphic = AddGraphic<PlainGraphic>(m_Element);
    }
    Zavel::GameObject* m_Canvas = nullptr;
    Zavel::GameObject* m_Element = nullptr;
    // A root and not a plain reference, since the fixture is a native object and has to keep the
    // managed graphic alive across collections.
    Vantix::Root<PlainGraphic> m_Graphic;
};

TEST_F(GraphicTest, EnablingMarksEverythingAndTheRebuildHandsMeshMaterialAndTextureOver)
{
    EXPECT_TRUE(m_Graphic->IsVerticesDirty());
    EXPECT_TRUE(m_Graphic->IsMaterialDirty());
    Ref<Material> material = UIDefaultMaterial();
    m_Graphic->SetMaterial(material);
    RunRebuild();
    EXPECT_FALSE(m_Graphic->IsVerticesDirty());
    EXPECT_FALSE(m_Graphic->IsMaterialDirty());
    ::UI::CanvasRenderer* renderer = RendererOf(m_Element);
    // The worker mesh is shared by all graphics and holds the latest build. A quad is 4 vertices
    // and two triangles, 6 indices.
    EXPECT_EQ(4, Graphic::GetWorkerMesh()->get_vertexCount());
    EXPECT_EQ(6, Graphic::GetWorkerMesh()->get_triangles()->Length());
    EXPECT_EQ(1, renderer->GetMaterialCount());
    // Fatal, because the next line reads through the pointer. Wrapper and native material are then
    // compared by instance id.
    ASSERT_NE(nullptr, renderer->GetMaterial(0));
    EXPECT_EQ(material->GetInstanceID(), renderer->GetMaterial(0)->GetInstanceID());
    // The base quad covers the rectangle (pivot in the middle) in the graphic's colour.
    m_Graphic->SetColor(Color(1, 0, 0, 0.5f));
    Ref<VertexHelper> vh = Populate(m_Graphic.Get());
    // A 40 x 20 rectangle about its middle runs from -20 to 20 and from -10 to 10. The corners
    // start at the lower left and go up first, and the texture coordinates follow the same order.
    EXPECT_EQ((std::vector<std::pair<float, float>>{{-20, -10}, {-20, 10}, {20, 10}, {20, -10}}), PositionsOf(vh));
    EXPECT_EQ((std::vector<std::pair<float, float>>{{0, 0}, {0, 1}, {1, 1}, {1, 0}}), UVsOf(vh));
    // 0.5 x 255 = 127.5 is stored as 127, not 128.
    EXPECT_EQ(127, vh->Colors()->At(2).a);
    EXPECT_EQ(0, vh->Colors()->At(2).g);
}

TEST_F(GraphicTest, EqualValuesMarkNothingAndADisabledGraphicIgnoresMarks)
{
    // Clears the marks left by enabling; otherwise the checks for unmarked state below could not
    // hold.
    RunRebuild();
    m_Graphic->SetColor(Color(1, 1, 1, 1));
    m_Graphic->SetMaterial(m_Graphic->GetAssignedMaterial());
    EXPECT_FALSE(m_Graphic->IsVerticesDirty());
    EXPECT_FALSE(m_Graphic->IsMaterialDirty());
    m_Graphic->set_enabled(false);
    m_Graphic->SetColor(Color(0, 0, 0, 1));
    EXPECT_FALSE(m_Graphic->IsVerticesDirty());
    // The colour set while disabled was not marked, but enabling marks everything, so the next
    // rebuild still picks it up.
    m_Graphic->set_enabled(true);
    EXPECT_TRUE(m_Graphic->IsVerticesDirty());
    EXPECT_TRUE(m_Graphic->IsMaterialDirty());
}

TEST_F(GraphicTest, ACulledRendererKeepsItsDirtyFlagsUntilUnculled)
{
    RendererOf(m_Element)->SetCull(true);
    // The count is taken as it stands instead of assuming zero, and the later checks are relative
    // to it.
    const int32_t builds = m_Graphic->geometryBuilds;
    RunRebuild();
    EXPECT_EQ(builds, m_Graphic->geometryBuilds);
    EXPECT_TRUE(m_Graphic->IsVerticesDirty());
    // Other stages never build, culled or not.
    RendererOf(m_Element)->SetCull(false);
    m_Graphic->Rebuild(RebuildStage::LayoutPass);
    m_Graphic->Rebuild(RebuildStage::LateBeforeRender);
    EXPECT_TRUE(m_Graphic->IsVerticesDirty());
    m_Graphic->Rebuild(RebuildStage::BeforeRender);
    EXPECT_EQ(builds + 1, m_Graphic->geometryBuilds);
    // One application in all: neither the culled pass nor the two other stages touched the
    // material.
    EXPECT_EQ(1, m_Graphic->materialApplies);
}

TEST_F(GraphicTest, MeshModifiersRunInOrderEvenOnTheEmptyMeshOfANegativeRect)
{
    Ref<UITest::ExtraTriangle> first = Add<UITest::ExtraTriangle>(m_Element);
    Ref<UITest::ExtraTriangle> second = Add<UITest::ExtraTriangle>(m_Element, false); // disabled ones run too
    RunRebuild();
    // Traced: the quad has 4 vertices, the first modifier sees 4 and adds 3, the second sees 7 and
    // adds 3, which makes 10.
    EXPECT_EQ(4, first->seenVertices);
    EXPECT_EQ(7, second->seenVertices);
    EXPECT_EQ(10, Graphic::GetWorkerMesh()->get_vertexCount());

    // A width of -5 gives no base quad, so the first modifier starts from 0 vertices and the two
    // triangles make up the whole mesh, 3 + 3 = 6. The mark is set by hand, so the test does not
    // depend on the size change to cause a rebuild.
    RectOf(m_Element)->set_sizeDelta(Vector2(-5, 20));
    m_Graphic->MarkVerticesDirty();
    RunRebuild();
    EXPECT_EQ(0, first->seenVertices);
    EXPECT_EQ(6, Graphic::GetWorkerMesh()->get_vertexCount());
}

TEST_F(GraphicTest, MaterialModifiersChainFromTheDefaultMaterial)
{
    Ref<Material> swapped = UIDefaultMaterial();
    Ref<UITest::MaterialSwap> swap = Add<UITest::MaterialSwap>(m_Element);
    swap->replacement = swapped;
    RunRebuild();
    // No material was assigned, so the chain starts from the standard one. The renderer receives
    // what the last modifier returned, here the replacement.
    EXPECT_EQ(Graphic::GetStandardMaterial().Get(), swap->handed.Get());
    EXPECT_EQ(swapped->GetInstanceID(), RendererOf(m_Element)->GetMaterial(0)->GetInstanceID());
}

TEST_F(GraphicTest, TheTableKeepsEnabledGraphicsPerCanvas)
{
    Ref<Canvas> canvas = Wrapper<Canvas>(CanvasOf(m_Canvas));
    Ref<PlainGraphic> other = AddGraphic<PlainGraphic>(MakeElement("other", m_Canvas, 1, 1));
    EXPECT_EQ(2, CanvasGraphicTable::GetGraphics(canvas)->Count());
    m_Graphic->set_enabled(false);
    // Fatal, because the next line reads element 0. Disabling removed the fixture's graphic and
    // left the other one, which has moved to the front.
    ASSERT_EQ(1, CanvasGraphicTable::GetGraphics(canvas)->Count());
    EXPECT_EQ(other.Get(), CanvasGraphicTable::GetGraphics(canvas)->At(0).Get());
    EXPECT_EQ(canvas.Get(), m_Graphic->GetCanvas().Get());
    // A canvas that never had a graphic answers the shared empty list.
    Ref<Canvas> lone = Wrapper<Canvas>(CanvasOf(MakeCanvas("lone")));
    EXPECT_EQ(0, CanvasGraphicTable::GetGraphics(lone)->Count());
    // Compared by identity: a null canvas and one without graphics get the very same list object,
    // so callers must not add to it.
    EXPECT_EQ(CanvasGraphicTable::GetGraphics(nullptr).Get(), CanvasGraphicTable::GetGraphics(lone).Get());
}

TEST_F(GraphicTest, RaycastFiltersStopAtAnOverrideSortingCanvasAndAskOneIgnoringGroup)
{
    // The walk goes from the leaf to the nested canvas and on to the root. Each of the three
    // carries a filter, and only the root's refuses at first, so the result shows whether the walk
    // got that far.
    Zavel::GameObject* nested = MakeCanvas("nested", m_Canvas);
    Zavel::GameObject* leaf = MakeElement("leaf", nested, 10, 10);
    Ref<PlainGraphic> g = AddGraphic<PlainGraphic>(leaf);
    Ref<UITest::FixedFilter> own = Add<UITest::FixedFilter>(leaf);
    Ref<UITest::FixedFilter> onNested = Add<UITest::FixedFilter>(nested);
    Ref<UITest::FixedFilter> onRoot = Add<UITest::FixedFilter>(m_Canvas);
    onRoot->answer = false;
    EXPECT_FALSE(g->PassesRaycastFilters(Vector2(), nullptr));
    CanvasOf(nested)->SetOverrideSorting(true);
    EXPECT_TRUE(g->PassesRaycastFilters(Vector2(), nullptr));
    // Two calls were made. The leaf and the nested canvas were asked in both, the canvas with
    // override sorting included; the root was asked only in the first, before that setting ended
    // the walk there.
    EXPECT_EQ(2, own->asked);
    EXPECT_EQ(2, onNested->asked);
    EXPECT_EQ(1, onRoot->asked);
    CanvasOf(nested)->SetOverrideSorting(false);

    // A group that ignores its parents hides the blocking group above it, not the other filters.
    onRoot->answer = true;
    ::UI::CanvasGroup* top = AddNative<::UI::CanvasGroup>(m_Canvas);
    // All filters now agree, so the refusal below can come only from the group that does not block
    // raycasts.
    top->SetBlocksRaycasts(false);
    EXPECT_FALSE(g->PassesRaycastFilters(Vector2(), nullptr));
    // This group is met first on the way up and makes the one on the root count for nothing. The
    // filter on the root is still asked, as the refusal two steps further on shows.
    AddNative<::UI::CanvasGroup>(nested)->SetIgnoreParentGroupsForTests(true);
    EXPECT_TRUE(g->PassesRaycastFilters(Vector2(), nullptr));
    onRoot->answer = false;
    EXPECT_FALSE(g->PassesRaycastFilters(Vector2(), nullptr));
    g->set_enabled(false);
    EXPECT_FALSE(g->PassesRaycastFilters(Vector2(), nullptr));
}

TEST_F(GraphicTest, FadesTweenTheRendererColourOnlyAndSkipAReachedTarget)
{
    // A duration of zero still needs one frame before the value arrives, hence the Frame call
    // ahead of the checks.
    m_Graphic->FadeAlpha(0.25f, 0.0f, true);
    Frame();
    EXPECT_FLOAT_EQ(0.25f, RendererOf(m_Element)->GetColor().a);
    EXPECT_FLOAT_EQ(1.0f, RendererOf(m_Element)->GetColor().r);
    // The fade acts on the renderer's colour; the graphic's own keeps its alpha of 1, so the mesh
    // colours are not affected.
    EXPECT_EQ(1.0f, m_Graphic->GetColor().a);
    // The last argument leaves alpha out of the fade, so the target's alpha of 1 is ignored and
    // the 0.25 reached before remains.
    m_Graphic->FadeColor(Color(0.5f, 0.5f, 0.5f, 1), 0.0f, true, false);
    Frame();
    EXPECT_FLOAT_EQ(0.5f, RendererOf(m_Element)->GetColor().g);
    EXPECT_FLOAT_EQ(0.25f, RendererOf(m_Element)->GetColor().a);
}

// The same failure is seen from both sides: a direct Rebuild passes the exception on to the
// caller, while the rebuild pass contains it and goes on to the fixture's own graphic, whose quad
// of 4 vertices ends up in the worker mesh.
TEST_F(GraphicTest, ARebuildWithoutACanvasRendererRaisesAndTheSchedulerGoesOn)
{
    Zavel::GameObject* bare = MakeRect("bare", m_Canvas);
    Ref<PlainGraphic> g = AddGraphic<PlainGraphic>(bare);
    EXPECT_THROW(g->Rebuild(RebuildStage::BeforeRender), Vantix::ManagedException);
    RunRebuild();
    EXPECT_EQ(4, Graphic::GetWorkerMesh()->get_vertexCount());
}

TEST_F(GraphicTest, AMeshOverTheLimitIsRefusedAndLeavesTheWorkerMeshCleared)
{
    // Two passes at one size: the second writes straight into the renderer.
    RunRebuild();
    m_Graphic->MarkVerticesDirty();
    RunRebuild();
    Zavel::GameObject* big = MakeElement("big", m_Canvas, 10, 10);
    Ref<PlainGraphic> g = AddGraphic<PlainGraphic>(big);
    Add<UITest::TooManyVertices>(big);
    EXPECT_THROW(g->Rebuild(RebuildStage::BeforeRender), Vantix::ManagedException);
    // The mark is gone although the build failed, so the refused mesh is not tried again in each
    // frame until something marks it anew.
    EXPECT_FALSE(g->IsVerticesDirty());
    Ref<Mesh> worker;
    // The shared mesh must stay usable after the failure: fetching it does not raise, and it is
    // empty, with no vertices left from the refused build or an earlier one.
    EXPECT_NO_THROW(worker = Graphic::GetWorkerMesh());
    EXPECT_EQ(0, worker->get_vertexCount());
}
} // namespace
