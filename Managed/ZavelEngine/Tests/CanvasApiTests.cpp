// The managed canvas classes over the engine's canvases, through the internal calls the program
// registers: values as scripts see them, null objects, the engine's call into
// Canvas.SendWillRenderCanvases by name, the will-render subscribers and the group's raycast answer.
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Managed/ZavelEngine/Tests/MathTestSupport.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Platform/Vantix/VantixException.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/UICanvas/Canvas.h"
#include "Runtime/UICanvas/CanvasGroup.h"
#include "Runtime/UICanvas/CanvasManager.h"
#include "Runtime/UICanvas/CanvasRenderer.h"

using Vantix::Ref;

// Declared by hand here, so the signature has to stay equal to that of the definition or the link
// fails.
void QueueUICanvasClassRegistrations();

namespace
{
// Before any fixture builds the class registry, as the other engine classes of this binary.
struct CanvasClasses : ::testing::Environment
{
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueueUICanvasClassRegistrations();
    }
};
// The initialiser runs before main and hands the environment to googletest, which owns and deletes
// it. The pointer is kept just to give that call a place at namespace scope.
[[maybe_unused]] ::testing::Environment* const s_CanvasClasses = ::testing::AddGlobalTestEnvironment(new CanvasClasses);

class ManagedCanvas : public CoreApiFixture
{
protected:
    // Creates the component by class ID and gives it its defaults before it joins the game object.
    // The cast is unchecked, so Native::kClassID must belong to Native itself.
    template<class Native> Native* AddNative(Zavel::GameObject* go)
    {
        auto* c = static_cast<Native*>(MakeObject(Native::kClassID));
        c->SetDefaultValues();
        go->AttachComponent(*c);
        return c;
    }
};

// At namespace scope so that a lambda without captures can count in it. The test that uses it
// resets it first.
int s_WillRender = 0;

TEST_F(ManagedCanvas, ValuesAsScriptsSeeThem)
{
    Zavel::GameObject* go = MakeGameObject("canvas");
    UI::Canvas* native = AddNative<UI::Canvas>(go);
    Ref<ZavelEngine::Canvas> canvas = Wrapper<ZavelEngine::Canvas>(native);
    // Nothing has been set yet: these three checks pin the defaults of a canvas whose game object
    // was made without a parent.
    EXPECT_EQ(ZavelEngine::RenderMode::WorldSpace, canvas->get_renderMode());
    EXPECT_TRUE(canvas->get_isRootCanvas());
    EXPECT_EQ(nullptr, canvas->get_worldCamera().Get());
    canvas->set_sortingOrder(70000); // truncated to 16 bits
    // 70000 - 65536 = 4464. The remainder is below 32768, so it stays positive as a signed 16-bit
    // value.
    EXPECT_EQ(4464, canvas->get_sortingOrder());
    // Zero is not kept as a scale: the smallest value takes its place and reads back as 1e-4.
    canvas->set_scaleFactor(0.0f);
    EXPECT_EQ(1e-4f, canvas->get_scaleFactor());

    Ref<ZavelEngine::CanvasGroup> group = Wrapper<ZavelEngine::CanvasGroup>(AddNative<UI::CanvasGroup>(go));
    // Alpha is limited to 1 on the way in, so 1.5 reads back as exactly 1.
    group->set_alpha(1.5f);
    EXPECT_EQ(1.0f, group->get_alpha());
    group->set_interactable(false);
    EXPECT_FALSE(group->get_interactable());
    EXPECT_FALSE(group->get_ignoreParentGroups());

    Zavel::GameObject* child = MakeGameObject("element", go);
    Ref<ZavelEngine::CanvasRenderer> renderer = Wrapper<ZavelEngine::CanvasRenderer>(AddNative<UI::CanvasRenderer>(child));
    renderer->SetColor(ZavelEngine::Color{0.5f, 0.25f, 1.0f, 0.75f});
    EXPECT_EQ(0.25f, renderer->GetColor().g);
    // No canvas update has run in this test, and the depth reads -1 until then.
    EXPECT_EQ(-1, renderer->get_absoluteDepth());
    renderer->set_materialCount(2);
    EXPECT_EQ(2, renderer->get_materialCount());
    // Index 5 lies past the two material slots; the answer is null, not an exception.
    EXPECT_EQ(nullptr, renderer->GetMaterial(5).Get());
    renderer->set_cull(true);
    EXPECT_TRUE(renderer->get_cull());
}

TEST_F(ManagedCanvas, ADestroyedCanvasRaisesNullReference)
{
    Zavel::GameObject* go = MakeGameObject("canvas");
    UI::Canvas* native = AddNative<UI::Canvas>(go);
    Ref<ZavelEngine::Canvas> canvas = Wrapper<ZavelEngine::Canvas>(native);
    // The native canvas goes while the test still holds its managed wrapper. Cleanup has to come
    // first, as the next call frees the memory.
    native->CleanupBeforeDelete();
    Object::DestroyAndFree(native);
    // The wrapper itself is still a valid managed object; it is the missing native side that makes
    // both the getter and the setter raise.
    EXPECT_THROW(canvas->get_renderMode(), Vantix::ManagedException);
    EXPECT_THROW(canvas->set_sortingOrder(1), Vantix::ManagedException);
}

TEST_F(ManagedCanvas, TheCanvasUpdateCallsSendWillRenderCanvasesByName)
{
    ASSERT_NE(nullptr, UI::GetCanvasManager());
    s_WillRender = 0;
    // Plain assignment replaces the whole subscriber list, so the count of 1 below comes from this
    // delegate alone.
    ZavelEngine::Canvas::willRenderCanvases = System::Delegate<void()>::From([]() { ++s_WillRender; });
    UI::GetCanvasManager()->UpdateCanvases();
    EXPECT_EQ(1, s_WillRender);
    // With the list null the next update calls nothing and the counter stays at 1. It also keeps
    // the static list from reaching into later tests.
    ZavelEngine::Canvas::willRenderCanvases = nullptr;
    UI::GetCanvasManager()->UpdateCanvases();
    EXPECT_EQ(1, s_WillRender);
}

std::string s_Order;
void NoteA() { s_Order += "a"; }
void NoteB() { s_Order += "b"; }
// The message matters: the test below finds the engine's report in the log by this text.
void Throws() { Vantix::Throw<System::InvalidOperationException>("subscriber failed"); }

// Subscribers run in the order they were added; removal takes out only what was added, and the
// last removal leaves no list. A throwing subscriber ends that invocation and its exception
// leaves the managed call; the engine's per-frame call reports it and carries on.
TEST_F(ManagedCanvas, WillRenderSubscribersRunInOrderAndAThrowEndsTheirPass)
{
    using ZavelEngine::Canvas;
    const auto a = System::Delegate<void()>::From(&NoteA), b = System::Delegate<void()>::From(&NoteB);
    Canvas::willRenderCanvases = nullptr;
    s_Order.clear();
    // With no list, both the engine's entry point and the forced update return without calling
    // anything.
    Canvas::SendWillRenderCanvases();
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(s_Order, "");

    Canvas::AddWillRenderCanvases(a);
    Canvas::AddWillRenderCanvases(b);
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(s_Order, "ab");
    // This delegate is not in the list, so the removal changes nothing; after `a` is taken out as
    // well, `b` is what remains.
    Canvas::RemoveWillRenderCanvases(System::Delegate<void()>::From(&Throws)); // never added
    Canvas::RemoveWillRenderCanvases(a);
    s_Order.clear();
    Canvas::SendWillRenderCanvases();
    EXPECT_EQ(s_Order, "b");
    Canvas::RemoveWillRenderCanvases(b);
    EXPECT_EQ(Canvas::willRenderCanvases.Get(), nullptr);

    // The throwing subscriber goes in first, so an empty s_Order afterwards proves that `a` behind
    // it was not reached.
    Canvas::AddWillRenderCanvases(System::Delegate<void()>::From(&Throws));
    Canvas::AddWillRenderCanvases(a);
    s_Order.clear();
    EXPECT_EQ(RaisedClass([] { Canvas::SendWillRenderCanvases(); }), "InvalidOperationException");
    EXPECT_EQ(s_Order, "");
    ASSERT_NE(nullptr, UI::GetCanvasManager());
    // The same list, now run by the engine: the exception stops at the native boundary and turns
    // into one log entry.
    EXPECT_NO_THROW(UI::GetCanvasManager()->UpdateCanvases());
    EXPECT_EQ(m_Log.Count("subscriber failed"), 1);
    Canvas::willRenderCanvases = nullptr;
}

TEST_F(ManagedCanvas, RaycastLocationFollowsTheBlocksRaycastsFlagAlone)
{
    Zavel::GameObject* go = MakeGameObject("group");
    Ref<ZavelEngine::CanvasGroup> group = Wrapper<ZavelEngine::CanvasGroup>(AddNative<UI::CanvasGroup>(go));
    for (bool blocks : {true, false})
    {
        group->set_blocksRaycasts(blocks);
        // One point at the origin and one far away, with no camera: for both flag values the
        // answer has to equal the flag, four checks in all.
        for (ZavelEngine::Vector2 point : {ZavelEngine::Vector2(0, 0), ZavelEngine::Vector2(-5e6f, 3)})
            EXPECT_EQ(group->IsRaycastLocationValid(point, nullptr), blocks);
    }
}
} // namespace
