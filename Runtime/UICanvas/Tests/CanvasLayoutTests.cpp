// Canvases: screen and camera layout, effective values of nested canvases, the manager's order,
// nesting, re-parenting and the depths renderers report.
#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/UICanvas/Tests/CanvasTestSupport.h"

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Serialization/SafeReadTransfer.h"

// Keeps the mask of every transform notice its game object hears.
class TransformNoticeCounter : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(TransformNoticeCounter, Component, 324)
public:
    explicit TransformNoticeCounter(MemLabelId label) : Component(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
    static void InitializeClass();
    std::vector<int> masks;
};
ZAVEL_IMPLEMENT_CLASS(TransformNoticeCounter)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(TransformNoticeCounter)

void TransformNoticeCounter::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnTransformChanged,
                           [](void* receiver, int, MessageData& data) { static_cast<TransformNoticeCounter*>(receiver)->masks.push_back(data.intValue); },
                           kOnTransformChanged.parameterKind);
}

namespace
{
void QueueNoticeCounter()
{
    ClassRegistry::QueueRegistration(TransformNoticeCounter::kClassID, &TransformNoticeCounter::RegisterClass,
                                     &TransformNoticeCounter::InitializeClass, nullptr, nullptr);
}
const bool s_NoticeCounterQueued = (AddMesaSceneClassRegistrations(&QueueNoticeCounter), true);
} // namespace

using namespace UI;

namespace
{
using CanvasLayoutTest = CanvasSceneTest;

TEST_F(CanvasLayoutTest, AnOverlayCanvasCoversTheScreen)
{
    GameObject* go = Node("canvas");
    Canvas* canvas = AddCanvas(go, kRenderModeWorldSpace);
    RectTransform* rt = RectOf(go);
    EXPECT_EQ(Vector2f(100, 100), rt->GetSizeDelta()); // a world canvas keeps its own rectangle
    canvas->SetScaleFactor(2.0f);
    canvas->SetRenderMode(kRenderModeScreenSpaceOverlay);
    EXPECT_EQ(Vector2f(0, 0), rt->GetAnchorMin());
    EXPECT_EQ(Vector2f(0, 0), rt->GetAnchorMax());
    EXPECT_EQ(Vector2f(0.5f, 0.5f), rt->GetPivot());
    EXPECT_EQ(Vector2f(kSize / 2.0f, kSize / 2.0f), rt->GetSizeDelta());
    EXPECT_EQ(Vector2f(kSize / 2.0f, kSize / 2.0f), rt->GetAnchoredPosition());
    EXPECT_EQ(Vector3f(2, 2, 1), rt->GetLocalScale());

    // Scale factor limits: the setter raises to 1e-4 (NaN ignored), the consistency check to 0.001.
    canvas->SetScaleFactor(0.0f);
    EXPECT_EQ(1e-4f, canvas->GetScaleFactor());
    canvas->SetScaleFactor(NAN);
    EXPECT_EQ(1e-4f, canvas->GetScaleFactor());
    canvas->SetScaleFactor(0.0005f);
    canvas->CheckConsistency();
    EXPECT_EQ(0.001f, canvas->GetScaleFactor());
}

// A new scale and a rotation put right reach the canvas's listeners in the layout's one notice.
TEST_F(CanvasLayoutTest, ALayoutSendsOneNoticeForScaleAndRotation)
{
    (void)s_NoticeCounterQueued;
    GameObject* go = Node("canvas");
    Canvas* canvas = AddCanvas(go, kRenderModeScreenSpaceOverlay);
    auto* counter = Make<TransformNoticeCounter>();
    go->AttachComponent(*counter);
    RectOf(go)->SetLocalRotation(Quaternionf(0, 0, 0.6f, 0.8f));
    counter->masks.clear();
    canvas->SetScaleFactor(2.0f); // lays the canvas out again
    EXPECT_EQ(Vector3f(2, 2, 1), RectOf(go)->GetLocalScale());
    EXPECT_EQ(Quaternionf(0, 0, 0, 1), RectOf(go)->GetRotation());
    ASSERT_EQ(1u, counter->masks.size());
    EXPECT_EQ(0xA, counter->masks[0] & 0xF); // scale and rotation
    counter->masks.clear();
    canvas->UpdateCanvasRectTransform(true); // nothing new: no notice
    EXPECT_TRUE(counter->masks.empty());
}

TEST_F(CanvasLayoutTest, ACanvasOnAPlainTransformGetsARectTransformItCanLayOut)
{
    GameObject* go = Make<GameObject>();
    auto* plain = Make<Transform>();
    plain->SetDefaultValues();
    go->AddComponentInternal(*plain);
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    plain->SetLocalPosition(Vector3f(4, 5, 6));
    GameObject* child = Node("child");
    child->GetTransformPtr()->SetParent(plain);
    Canvas* canvas = AddCanvas(go, kRenderModeWorldSpace);
    canvas->CheckConsistency();

    RectTransform* rt = RectOf(go);
    ASSERT_NE(nullptr, rt);
    EXPECT_EQ(static_cast<Transform*>(rt), go->GetTransformPtr());
    EXPECT_EQ(nullptr, go->GetComponentByExactClassID(Transform::kClassID));
    EXPECT_EQ(Vector3f(4, 5, 6), rt->GetLocalPosition());
    EXPECT_EQ(static_cast<Transform*>(rt), child->GetTransformPtr()->GetParent());
    canvas->SetRenderMode(kRenderModeScreenSpaceOverlay);
    EXPECT_EQ(Vector2f(kSize, kSize), rt->GetSizeDelta());
}

TEST_F(CanvasLayoutTest, CameraModeCanvasesSitInFrontOfTheirCamera)
{
    GameObject* go = Node("canvas");
    Canvas* canvas = AddCanvas(go, kRenderModeScreenSpaceCamera);
    // Without a camera it lays out and counts as an overlay canvas.
    EXPECT_EQ(kRenderModeScreenSpaceOverlay, canvas->GetRenderMode());
    EXPECT_EQ(Vector2f(kSize, kSize), RectOf(go)->GetSizeDelta());

    m_Camera->SetFieldOfView(60.0f);
    m_Camera->GetGameObject().GetTransformPtr()->SetPosition(Vector3f(1, 2, 3));
    canvas->SetCamera(m_Camera);
    canvas->SetPlaneDistance(100.0f);
    EXPECT_EQ(kRenderModeScreenSpaceCamera, canvas->GetRenderMode());
    canvas->UpdateCanvasRectTransform(true);
    const float perPixel = float(200.0 * std::tan(3.14159265 / 6.0) / kSize);
    const Vector3f scale = RectOf(go)->GetLocalScale();
    EXPECT_NEAR(perPixel, scale.x, 1e-5f);
    EXPECT_NEAR(perPixel, scale.z, 1e-5f);
    const Vector3f at = RectOf(go)->GetPosition();
    EXPECT_NEAR(1.0f, at.x, 1e-4f);
    EXPECT_NEAR(103.0f, at.z, 1e-4f);

    // A camera below its own canvas is not moved by it.
    m_Camera->GetGameObject().GetTransformPtr()->SetParent(go->GetTransformPtr());
    const Vector3f before = RectOf(go)->GetPosition();
    m_Camera->GetGameObject().GetTransformPtr()->SetPosition(Vector3f(50, 0, 0));
    canvas->UpdateCameraPlacement();
    EXPECT_EQ(before, RectOf(go)->GetPosition());
    m_Camera->GetGameObject().GetTransformPtr()->SetParent(nullptr);
}

TEST_F(CanvasLayoutTest, NestedCanvasesTakeTheirRootsValues)
{
    GameObject* rootGo = Node("root");
    Canvas* root = AddCanvas(rootGo);
    root->SetScaleFactor(3.0f);
    root->SetSortingOrder(7);
    root->SetPixelPerfect(true);
    GameObject* childGo = Node("child", rootGo);
    Canvas* child = AddCanvas(childGo);
    ASSERT_EQ(root, child->GetParentCanvas());
    child->SetRenderMode(kRenderModeWorldSpace); // acts on the root
    EXPECT_EQ(kRenderModeWorldSpace, root->GetRenderMode());
    root->SetRenderMode(kRenderModeScreenSpaceOverlay);
    EXPECT_EQ(kRenderModeScreenSpaceOverlay, child->GetRenderMode());
    EXPECT_EQ(3.0f, child->GetScaleFactor());
    EXPECT_TRUE(child->GetPixelPerfect());
    child->SetOverridePixelPerfect(true);
    EXPECT_FALSE(child->GetPixelPerfect());
    EXPECT_EQ(7, child->GetSortingOrder());
    child->SetSortingOrder(2); // ignored: the child does not sort on its own
    EXPECT_EQ(7, child->GetSortingOrder());
    CanvasManager& manager = *GetCanvasManager();
    EXPECT_EQ(int(manager.GetCanvases().size()), manager.GetRenderOrder(child));

    // Sorting on its own makes it a listed canvas with its own order.
    child->SetOverrideSorting(true);
    EXPECT_NE(int(manager.GetCanvases().size()), manager.GetRenderOrder(child));
    child->SetSortingOrder(2);
    EXPECT_EQ(2, child->GetSortingOrder());
    EXPECT_TRUE(root->GetNestedCanvases().empty());
    root->SetOverrideSorting(true); // a root ignores it
    EXPECT_FALSE(root->GetOverrideSorting());
}

TEST_F(CanvasLayoutTest, TheManagerOrdersOverlaysBySortingOrderAndCamerasByDistance)
{
    Canvas* five = AddCanvas(Node("five"));
    five->SetSortingOrder(5);
    Canvas* one = AddCanvas(Node("one"));
    one->SetSortingOrder(1);
    Canvas* fiveLater = AddCanvas(Node("five later"));
    fiveLater->SetSortingOrder(5);
    CanvasManager& manager = *GetCanvasManager();
    // Enabled in this order, the list is re-sorted on each order change; equal orders keep theirs.
    EXPECT_LT(manager.GetRenderOrder(one), manager.GetRenderOrder(five));
    EXPECT_LT(manager.GetRenderOrder(five), manager.GetRenderOrder(fiveLater));

    Canvas* near = AddCanvas(Node("near"), kRenderModeScreenSpaceCamera);
    Canvas* far = AddCanvas(Node("far"), kRenderModeScreenSpaceCamera);
    near->SetCamera(m_Camera);
    near->SetPlaneDistance(50);
    far->SetCamera(m_Camera);
    far->SetPlaneDistance(100);
    manager.SortCanvases();
    EXPECT_LT(manager.GetRenderOrder(far), manager.GetRenderOrder(near));
}

TEST_F(CanvasLayoutTest, DepthsNumberTheTreeWithNestedCanvasesAtTheirMarkers)
{
    GameObject* rootGo = Node("root");
    Canvas* root = AddCanvas(rootGo);
    CanvasRenderer* r1 = Element(rootGo, m_UIMaterial, 0, 0, 1, 1);
    GameObject* nestedGo = Node("nested", rootGo);
    Canvas* nested = AddCanvas(nestedGo);
    CanvasRenderer* onNested = AddRenderer(nestedGo); // belongs to the nested canvas
    onNested->SetMesh(Quad(0, 0, 1, 1));
    CanvasRenderer* r2 = Element(nestedGo, m_UIMaterial, 0, 0, 1, 1);
    CanvasRenderer* r3 = Element(nestedGo, m_UIMaterial, 2, 0, 3, 1);
    CanvasRenderer* r4 = Element(rootGo, m_UIMaterial, 4, 0, 5, 1);
    UpdateFrame();

    EXPECT_EQ(0, r1->GetAbsoluteDepth());
    EXPECT_EQ(1, onNested->GetAbsoluteDepth());
    EXPECT_EQ(2, r2->GetAbsoluteDepth());
    EXPECT_EQ(3, r3->GetAbsoluteDepth());
    EXPECT_EQ(4, r4->GetAbsoluteDepth());
    // The root holds r1, one marker for the nested canvas and r4.
    const CanvasInstructionList& list = root->GetInstructionList();
    ASSERT_EQ(3u, list.instructions.size());
    EXPECT_TRUE(list.instructions[1].isCanvasMarker);
    EXPECT_EQ(&nested->GetInstructionList(), r2->GetMainLink().list);
    // Its batches hold the marker between the root's two: one batch each side.
    ASSERT_EQ(3u, root->GetBatchData().batches.size());
    EXPECT_TRUE(root->GetBatchData().batches[1].isCanvasMarker);

    // Changing the nested canvas's sibling order makes the root collect again.
    nestedGo->GetTransformPtr()->MoveToSiblingPosition(0, true);
    EXPECT_NE(0, root->GetInstructionList().dirtyFlags & kCanvasRecollect);
    UpdateFrame();
    EXPECT_EQ(0, onNested->GetAbsoluteDepth());
    EXPECT_EQ(3, r1->GetAbsoluteDepth());

    // A nested canvas sorting on its own numbers its renderers from 0.
    nested->SetOverrideSorting(true);
    UpdateFrame();
    EXPECT_EQ(0, onNested->GetAbsoluteDepth());
    EXPECT_EQ(0, r1->GetAbsoluteDepth());
}

TEST_F(CanvasLayoutTest, MovingANestedCanvasMovesItBetweenParents)
{
    GameObject* aGo = Node("a");
    Canvas* a = AddCanvas(aGo);
    GameObject* bGo = Node("b");
    Canvas* b = AddCanvas(bGo);
    GameObject* childGo = Node("child", aGo);
    Canvas* child = AddCanvas(childGo);
    Element(childGo, m_UIMaterial, 0, 0, 1, 1);
    UpdateFrame();
    ASSERT_EQ(a, child->GetParentCanvas());
    (void)a->GetCanvasBounds();
    (void)b->GetCanvasBounds();

    childGo->GetTransformPtr()->SetParent(bGo->GetTransformPtr());
    EXPECT_EQ(b, child->GetParentCanvas());
    EXPECT_TRUE(a->GetNestedCanvases().empty());
    ASSERT_EQ(1u, b->GetNestedCanvases().size());
    EXPECT_TRUE(a->IsBoundsDirty());
    EXPECT_TRUE(b->IsBoundsDirty());
    UpdateFrame();
    EXPECT_TRUE(b->GetCanvasBounds().IsValid()); // the child's quad counts in b's bounds
    EXPECT_FALSE(a->GetCanvasBounds().IsValid());

    // Leaving the canvases altogether makes it a root of its own.
    childGo->GetTransformPtr()->SetParent(nullptr);
    EXPECT_EQ(nullptr, child->GetParentCanvas());
    EXPECT_LT(GetCanvasManager()->GetRenderOrder(child), int(GetCanvasManager()->GetCanvases().size()));
}

TEST_F(CanvasLayoutTest, AChangedRendererWaitsOnceInItsCanvasesListUntilTheSync)
{
    GameObject* go = Node("canvas");
    Canvas* canvas = AddCanvas(go);
    CanvasRenderer* r[3] = {Element(go, m_UIMaterial, 0, 0, 1, 1), Element(go, m_UIMaterial, 2, 0, 3, 1), Element(go, m_UIMaterial, 4, 0, 5, 1)};
    UpdateFrame();
    CanvasManager& manager = *GetCanvasManager();
    EXPECT_EQ(0u, manager.GetDirtyRendererCount(canvas));
    for (CanvasRenderer* x : r)
        x->SetColor(ColorRGBAf(1, 0, 0, 1));
    r[0]->SetColor(ColorRGBAf(0, 1, 0, 1));
    EXPECT_EQ(3u, manager.GetDirtyRendererCount(canvas));
    // A renderer going away leaves the list; the one that takes its place is still synced.
    DestroyObjectImmediate(r[0]);
    EXPECT_EQ(2u, manager.GetDirtyRendererCount(canvas));
    UpdateFrame();
    EXPECT_EQ(0u, manager.GetDirtyRendererCount(canvas));
    for (CanvasRenderer* x : {r[1], r[2]})
        EXPECT_EQ(1.0f, canvas->GetInstructionList().instructions[size_t(x->GetMainLink().instructionIndex)].color.r);
    // Changed again after the sync: listed again.
    r[2]->SetColor(ColorRGBAf(0, 0, 1, 1));
    EXPECT_EQ(1u, manager.GetDirtyRendererCount(canvas));
}

TEST_F(CanvasLayoutTest, RenderersOutliveTheirCanvas)
{
    GameObject* go = Node("canvas");
    Canvas* canvas = AddCanvas(go);
    CanvasRenderer* r = Element(go, m_UIMaterial, 0, 0, 1, 1);
    UpdateFrame();
    ASSERT_EQ(canvas, r->GetCanvas());
    r->SetColor(ColorRGBAf(1, 0, 0, 1)); // waiting in the canvas's dirty set
    canvas->CleanupBeforeDelete();
    Object::DestroyAndFree(canvas);
    EXPECT_EQ(nullptr, r->GetCanvas());
    EXPECT_FALSE(r->GetMainLink().IsAttached());
    r->SetColor(ColorRGBAf(0, 1, 0, 1));
    r->SetMesh(Quad(0, 0, 2, 2));
    UpdateFrame();
    EXPECT_EQ(-1, r->GetAbsoluteDepth());
}

TEST_F(CanvasLayoutTest, ARendererAddedToAFilledNestedCanvasAlsoRecollectsItsParents)
{
    GameObject* rootGo = Node("root");
    Canvas* root = AddCanvas(rootGo);
    Element(rootGo, m_UIMaterial, 0, 0, 1, 1);
    GameObject* nestedGo = Node("nested", rootGo);
    Canvas* nested = AddCanvas(nestedGo);
    Element(nestedGo, m_UIMaterial, 2, 0, 3, 1);
    GameObject* later = Node("later", nestedGo);
    UpdateFrame();
    ASSERT_FALSE(nested->GetInstructionList().instructions.empty());
    ASSERT_EQ(0, root->GetInstructionList().dirtyFlags & kCanvasRecollect);

    // The new renderer's canvas and its parents up to the first that holds instructions.
    AddRenderer(later);
    EXPECT_NE(0, nested->GetInstructionList().dirtyFlags & kCanvasRecollect);
    EXPECT_NE(0, root->GetInstructionList().dirtyFlags & kCanvasRecollect);
}
} // namespace
