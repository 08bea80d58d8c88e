// Stencil masks and their material variants, rectangle clipping and culling, and the graphic
// raycaster over them: a click on a masked-out part reaches nothing.
#include <gtest/gtest.h>

#include "Managed/ZavelEngine.UI/Graphics/GraphicRaycaster.h"
#include "Managed/ZavelEngine.UI/Tests/GraphicTestSupport.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/UICanvas/Canvas.h"
#include "Runtime/UICanvas/CanvasRenderer.h"

namespace
{
using ZavelEngine::Camera;
using ZavelEngine::Material;
using ZavelEngine::Rect;
using ZavelEngine::Vector2;
using ZavelEngine::Vector3;
using namespace ZavelEngine::UI;
using Vantix::Ref;

class MaskingTest : public GraphicFixture
{
protected:
    void SetUp() override
    {
        GraphicFixture::SetUp();
        m_Canvas = MakeCanvas();
        m_Base = UIDefaultMaterial();
    }
    // An image of the given size under parent, drawn with the UI material.
    Ref<Image> ImageUnder(Zavel::GameObject* parent, float w, float h, const char* name = "image")
    {
        Ref<Image> image = AddGraphic<Image>(MakeElement(name, parent, w, h));
        image->SetMaterial(m_Base.Get());
        return image;
    }
    Ref<Mask> MaskOn(Ref<Image> image) { return Add<Mask>(static_cast<Zavel::GameObject*>(image->get_gameObject()->GetCachedPtr())); }
    float Prop(Ref<Material> m, const char* name) { return m->GetFloat(Vantix::Str(name)); }
    struct Stencil
    {
        int id, op, comp, read, write, colour;
    };
    void ExpectStencil(Ref<Material> m, Stencil s)
    {
        ASSERT_NE(nullptr, m.Get());
        EXPECT_EQ(s.id, Prop(m, StencilMaterialCache::kStencilRef));
        EXPECT_EQ(s.op, Prop(m, StencilMaterialCache::kStencilOp));
        EXPECT_EQ(s.comp, Prop(m, StencilMaterialCache::kStencilComp));
        EXPECT_EQ(s.read, Prop(m, StencilMaterialCache::kStencilReadMask));
        EXPECT_EQ(s.write, Prop(m, StencilMaterialCache::kStencilWriteMask));
        EXPECT_EQ(s.colour, Prop(m, StencilMaterialCache::kColorMask));
    }
    Zavel::GameObject* m_Canvas = nullptr;
    Vantix::Root<Material> m_Base;
};

TEST_F(MaskingTest, TheCacheSharesVariantsAndDestroysTheLastOneReleased)
{
    Ref<Material> a = StencilMaterialCache::Acquire(m_Base.Get(), 1, 2, 8, 15);
    Ref<Material> b = StencilMaterialCache::Acquire(m_Base.Get(), 1, 2, 8, 15);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_NE(m_Base.Get().Get(), a.Get());
    EXPECT_EQ(2, StencilMaterialCache::ReferenceCountOf(a));
    EXPECT_NE(a.Get(), StencilMaterialCache::Acquire(m_Base.Get(), 1, 2, 8, 15, 7, 255).Get()); // read mask differs
    EXPECT_EQ(m_Base.Get().Get(), StencilMaterialCache::Acquire(m_Base.Get(), 0, 2, 8, 15).Get());   // would change nothing
    EXPECT_NE(m_Base.Get().Get(), StencilMaterialCache::Acquire(m_Base.Get(), 0, 2, 8, 0).Get());
    EXPECT_EQ(3, StencilMaterialCache::EntryCount());
    StencilMaterialCache::Release(a);
    EXPECT_EQ(1, StencilMaterialCache::ReferenceCountOf(a));
    StencilMaterialCache::Release(b);
    EXPECT_EQ(2, StencilMaterialCache::EntryCount());
    // A material without the stencil properties is used as it is, with a warning.
    Ref<Material> plain = Graphic::GetStandardMaterial();
    EXPECT_EQ(plain.Get(), StencilMaterialCache::Acquire(plain, 1, 2, 8, 15).Get());
    EXPECT_EQ(1, m_Log.Count("doesn't have _Stencil property"));
}

// While playing, a disposed game object leaves its parent at once and is gone at the frame's end.
TEST_F(MaskingTest, DisposalDetachesAGameObjectAtOnceAndDestroysItAtTheFramesEnd)
{
    Ref<Image> outer = ImageUnder(m_Canvas, 100, 100, "outer");
    Ref<Image> inner = ImageUnder(static_cast<Zavel::GameObject*>(outer->get_gameObject()->GetCachedPtr()), 10, 10, "inner");
    Ref<ZavelEngine::GameObject> go = inner->get_gameObject();
    ObjectDisposal::DestroyObject(nullptr);
    ObjectDisposal::DestroyObject(go);
    EXPECT_FALSE(ZavelEngine::Object::OperatorBool(go->get_transform()->get_parent()));
    EXPECT_TRUE(ZavelEngine::Object::OperatorBool(go)) << "destroyed with the engine's deferred destroy";
    Frame();
    EXPECT_FALSE(ZavelEngine::Object::OperatorBool(go));
    EXPECT_TRUE(ZavelEngine::Object::OperatorBool(outer->get_gameObject()));
}

TEST_F(MaskingTest, AlphaClipFollowsTheOperationAndTheWriteMask)
{
    Ref<Material> keep = StencilMaterialCache::Acquire(m_Base.Get(), 1, 0, 3, 15, 1, 255);
    Ref<Material> replace = StencilMaterialCache::Acquire(m_Base.Get(), 1, 2, 8, 15, 255, 255);
    EXPECT_EQ(0.0f, Prop(keep, StencilMaterialCache::kAlphaClip));
    EXPECT_EQ(1.0f, Prop(replace, StencilMaterialCache::kAlphaClip));
}

TEST_F(MaskingTest, NestedMasksWriteOneBitEachAndMaskedGraphicsTestAllBitsAbove)
{
    Ref<Image> outer = ImageUnder(m_Canvas, 100, 100, "outer");
    Ref<Mask> outerMask = MaskOn(outer);
    Ref<Image> inner = ImageUnder(static_cast<Zavel::GameObject*>(outer->get_gameObject()->GetCachedPtr()), 60, 60, "inner");
    Ref<Mask> innerMask = MaskOn(inner);
    Zavel::GameObject* innerGo = static_cast<Zavel::GameObject*>(inner->get_gameObject()->GetCachedPtr());
    Ref<Image> once = ImageUnder(static_cast<Zavel::GameObject*>(outer->get_gameObject()->GetCachedPtr()), 10, 10, "once");
    Ref<Image> twice = ImageUnder(innerGo, 10, 10, "twice");
    RunRebuild();

    ExpectStencil(outerMask->GetMaskMaterial(), {1, 2, 8, 255, 255, 15});
    ExpectStencil(outerMask->GetUnmaskMaterial(), {1, 1, 8, 255, 255, 0});
    ExpectStencil(innerMask->GetMaskMaterial(), {3, 2, 3, 1, 3, 15});
    ExpectStencil(innerMask->GetUnmaskMaterial(), {1, 2, 3, 1, 3, 0});
    EXPECT_TRUE(RendererOf(innerGo)->GetHasPopInstruction());
    EXPECT_EQ(1, RendererOf(innerGo)->GetPopMaterialCount());
    EXPECT_EQ(1, once->GetStencilDepth());
    EXPECT_EQ(2, twice->GetStencilDepth());
    ExpectStencil(twice->GetRenderMaterial(), {3, 0, 3, 3, 0, 15});
    ExpectStencil(once->GetRenderMaterial(), {1, 0, 3, 1, 0, 15});

    // Hiding the mask graphic masks its colour writes off; disabling the outer mask makes the
    // graphics below count again on their next material request.
    outerMask->SetShowMaskGraphic(false);
    RunRebuild();
    EXPECT_EQ(0.0f, Prop(outerMask->GetMaskMaterial(), StencilMaterialCache::kColorMask));
    outerMask->set_enabled(false);
    EXPECT_EQ(nullptr, outerMask->GetMaskMaterial().Get());
    RunRebuild();
    EXPECT_EQ(1, twice->GetStencilDepth());
    EXPECT_EQ(0, once->GetStencilDepth());
    // Not maskable: never a variant.
    twice->SetMaskable(false);
    RunRebuild();
    EXPECT_EQ(0, twice->GetStencilDepth());
    EXPECT_EQ(m_Base.Get().Get(), twice->GetRenderMaterial().Get());
}

// The mask's graphic cache treats a destroyed graphic as empty: the one put in its place masks.
TEST_F(MaskingTest, AMaskUsesTheGraphicThatReplacedADestroyedOne)
{
    Ref<Image> first = ImageUnder(m_Canvas, 100, 100, "masked");
    Zavel::GameObject* go = static_cast<Zavel::GameObject*>(first->get_gameObject()->GetCachedPtr());
    Ref<Mask> mask = MaskOn(first);
    EXPECT_EQ(static_cast<void*>(first.Get()), static_cast<void*>(mask->GetGraphic().Get()));
    ZavelEngine::Object::DestroyImmediate(Ref<ZavelEngine::Object>(first.Get()));
    Ref<Image> second = AddGraphic<Image>(go);
    second->SetMaterial(m_Base.Get());
    EXPECT_EQ(static_cast<void*>(second.Get()), static_cast<void*>(mask->GetGraphic().Get()));
    RunRebuild();
    ExpectStencil(mask->GetMaskMaterial(), {1, 2, 8, 255, 255, 15});
    EXPECT_EQ(1, RendererOf(go)->GetPopMaterialCount());
}

TEST_F(MaskingTest, ClipRectsIntersectAndTouchingRectsAreInvalid)
{
    EXPECT_TRUE(Rect::IsEqual(Rect(5, 5, 5, 5), ClipRectMath::IntersectRects(Rect(0, 0, 10, 10), Rect(5, 5, 10, 10))));
    EXPECT_TRUE(Rect::IsEqual(Rect(10, 0, 0, 10), ClipRectMath::IntersectRects(Rect(0, 0, 10, 10), Rect(10, 0, 10, 10))));
    EXPECT_TRUE(Rect::IsEqual(Rect(0, 0, 0, 0), ClipRectMath::IntersectRects(Rect(0, 0, 10, 10), Rect(20, 0, 10, 10))));
}

TEST_F(MaskingTest, NestedRectMasksClipToTheirIntersectionAndCullWhatLiesOutside)
{
    Zavel::GameObject* outerGo = MakeElement("outer", m_Canvas, 100, 100);
    Ref<RectMask> outer = Add<RectMask>(outerGo);
    Zavel::GameObject* innerGo = MakeElement("inner", outerGo, 100, 40);
    RectOf(innerGo)->set_anchoredPosition(Vector2(30, 0)); // x from -20 to 80
    Ref<RectMask> inner = Add<RectMask>(innerGo);
    Ref<Image> inside = ImageUnder(innerGo, 10, 10, "inside");
    Zavel::GameObject* farGo = MakeElement("far", innerGo, 10, 10);
    RectOf(farGo)->set_anchoredPosition(Vector2(-60, 0)); // left of the outer mask
    Ref<Image> far = AddGraphic<Image>(farGo);
    EXPECT_EQ(inner.Get(), inside->GetClipParent().Get());
    EXPECT_EQ(2, inner->ClipTargetCount());
    EXPECT_EQ(0, outer->ClipTargetCount());
    UpdateCanvases();

    bool valid = false;
    ListRef<Ref<RectMask>> chain = Vantix::New<System::Collections::Generic::List<Ref<RectMask>>>();
    MaskTools::CollectClipMasks(inner, chain);
    const Rect clip = ClipRectMath::FindClipRect(chain, valid);
    EXPECT_TRUE(valid);
    EXPECT_TRUE(Rect::IsEqual(Rect(-20, -20, 70, 40), clip)) << clip.GetX() << " " << clip.GetWidth();
    EXPECT_FALSE(RendererOf(static_cast<Zavel::GameObject*>(inside->get_gameObject()->GetCachedPtr()))->GetCull());
    EXPECT_TRUE(RendererOf(farGo)->GetCull());

    // Moved apart, the two masks share nothing: every target of the inner one is culled.
    RectOf(innerGo)->set_anchoredPosition(Vector2(200, 0));
    UpdateCanvases();
    EXPECT_TRUE(RendererOf(static_cast<Zavel::GameObject*>(inside->get_gameObject()->GetCachedPtr()))->GetCull());
    // A disabled mask still counts as the nearest: its graphics find it again and stay with it.
    inner->set_enabled(false);
    EXPECT_EQ(inner.Get(), far->GetClipParent().Get());
    EXPECT_EQ(0, outer->ClipTargetCount());
}

class RaycastTest : public MaskingTest
{
protected:
    ListRef<RaycastHitInfo> Click(Ref<GraphicRaycaster> raycaster, float x, float y)
    {
        Ref<PointerData> pointer = Vantix::New<PointerData>(nullptr);
        pointer->screenPoint = Vector2(x, y);
        ListRef<RaycastHitInfo> hits = Vantix::New<System::Collections::Generic::List<RaycastHitInfo>>();
        raycaster->FindHits(pointer, hits);
        return hits;
    }
};

TEST_F(RaycastTest, HitsComeDeepestFirstAndAMaskedOutPartReachesNothing)
{
    // The overlay canvas spans the 200 x 200 screen: its centre is screen point (100, 100).
    Ref<GraphicRaycaster> raycaster = Add<GraphicRaycaster>(m_Canvas);
    Ref<Image> panel = ImageUnder(m_Canvas, 100, 100, "panel");
    Zavel::GameObject* panelGo = static_cast<Zavel::GameObject*>(panel->get_gameObject()->GetCachedPtr());
    Add<RectMask>(panelGo);
    Ref<Image> wide = ImageUnder(panelGo, 180, 20, "wide"); // sticks out of the panel on both sides
    Ref<Image> ghost = ImageUnder(panelGo, 20, 20, "ghost");
    ghost->SetRaycastTarget(false);
    UpdateCanvases();

    ListRef<RaycastHitInfo> hits = Click(raycaster, 100, 100);
    ASSERT_EQ(2, hits->Count());
    EXPECT_EQ(wide->get_gameObject().Get(), hits->At(0).hitObject.Get());
    EXPECT_EQ(panel->get_gameObject().Get(), hits->At(1).hitObject.Get());
    EXPECT_GT(hits->At(0).drawDepth, hits->At(1).drawDepth);
    EXPECT_EQ(1.0f, hits->At(1).appendIndex);
    EXPECT_EQ(0.0f, hits->At(0).hitDistance);

    // Inside the wide image but outside the panel's rect mask: nothing.
    EXPECT_EQ(0, Click(raycaster, 180, 100)->Count());
    // Off the screen: nothing, and the top edge still counts.
    EXPECT_EQ(0, Click(raycaster, 100, 201)->Count());
    // An overlay canvas sorts by its own sorting order.
    EXPECT_EQ(0, raycaster->get_sortOrderPriority());
}

// Turned half round about y, a graphic faces away from the screen: skipped while reversed
// graphics are ignored (the default), hit once they count.
TEST_F(RaycastTest, AGraphicFacingAwayIsHitOnlyWhenReversedGraphicsCount)
{
    Ref<GraphicRaycaster> raycaster = Add<GraphicRaycaster>(m_Canvas);
    Ref<Image> panel = ImageUnder(m_Canvas, 100, 100, "panel");
    UpdateCanvases();
    EXPECT_EQ(1, Click(raycaster, 100, 100)->Count());
    panel->get_transform()->set_localRotation(ZavelEngine::Quaternion::FromEulerDegrees(0, 180, 0));
    UpdateCanvases();
    EXPECT_EQ(0, Click(raycaster, 100, 100)->Count());
    raycaster->SetSkipReversed(false);
    EXPECT_EQ(1, Click(raycaster, 100, 100)->Count());
}

TEST_F(RaycastTest, AStencilMaskFiltersHitsOutsideItsRect)
{
    Ref<GraphicRaycaster> raycaster = Add<GraphicRaycaster>(m_Canvas);
    Ref<Image> panel = ImageUnder(m_Canvas, 100, 100, "panel");
    Ref<Mask> mask = MaskOn(panel);
    [[maybe_unused]] Ref<Image> wide = ImageUnder(static_cast<Zavel::GameObject*>(panel->get_gameObject()->GetCachedPtr()), 180, 20, "wide");
    UpdateCanvases();
    EXPECT_EQ(2, Click(raycaster, 100, 100)->Count());
    EXPECT_EQ(0, Click(raycaster, 180, 100)->Count());
    mask->set_enabled(false);
    EXPECT_EQ(1, Click(raycaster, 180, 100)->Count());
}
} // namespace
