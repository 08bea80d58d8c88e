// The rebuild scheduler's pass over elements on real game objects: parent-first layout order,
// stages, re-entrant queuing, refused changes, dropped destroyed elements; the clip roster.
#include <gtest/gtest.h>

#include "Managed/ZavelEngine.UI/Rebuild/RebuildScheduler.h"
#include "Managed/ZavelEngine.UI/Tests/UITestSupport.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace UITest;
using namespace ZavelEngine::UI;
using Vantix::Ref;
using Strings = std::vector<std::string>;

namespace UITest
{
// A component queued with the scheduler that records each stage; it can queue itself or another
// element from a stage, or throw.
struct StageRecorder : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(StageRecorder);
    VANTIX_IMPLEMENTS(IRebuildable);
    VANTIX_FIELD(Vantix::StringRef, tag);
    // A stage field of -1 equals no stage the scheduler passes in, so a recorder left at its
    // defaults only records.
    VANTIX_FIELD(int32_t, throwInStage) = -1;
    VANTIX_FIELD(int32_t, queueInStage) = -1;
    VANTIX_FIELD(Ref<StageRecorder>, queueForLayout);
    VANTIX_FIELD(bool, queueSelfForGraphic) = false;
    VANTIX_FIELD(int32_t, dequeueInStage) = -1;

    // The order of steps matters: the event is written first and the throw comes last, so a stage
    // that fails has still left its event and done its queuing or dequeuing.
    void Rebuild(RebuildStage stage)
    {
        Events().push_back(tag->ToUTF8() + ":" + std::to_string(static_cast<int>(stage)));
        if (static_cast<int>(stage) == queueInStage && queueForLayout.Get() != nullptr)
            RebuildScheduler::QueueLayoutRebuild(queueForLayout.TryAs<IRebuildable>());
        // The outcome is pushed without a tag, so it shows in Events() but not in what Only()
        // returns for this element.
        if (queueSelfForGraphic && stage == RebuildStage::BeforeRender)
            Events().push_back(RebuildScheduler::TryQueueGraphicRebuild(AsElement()) ? "requeued" : "refused");
        if (static_cast<int>(stage) == dequeueInStage)
            RebuildScheduler::Dequeue(AsElement());
        if (static_cast<int>(stage) == throwInStage)
            Vantix::Throw<System::InvalidOperationException>("stage failed on purpose");
    }
    Ref<ZavelEngine::Transform> GetElementTransform() { return get_transform(); }
    void OnLayoutPassDone() { Events().push_back(tag->ToUTF8() + ":layout-done"); }
    void OnGraphicPassDone() { Events().push_back(tag->ToUTF8() + ":graphic-done"); }
    // Asks about the native object, because the recorder itself can still be called after
    // DestroyImmediate and goes on recording its hooks.
    bool IsElementDestroyed() { return !ZavelEngine::Object::IsNativeObjectAlive(Ref<ZavelEngine::Object>(this)); }
    // Each call makes a new interface reference, yet the scheduler takes them all for one element:
    // queuing the same recorder twice through it is refused the second time.
    Ref<IRebuildable> AsElement() { return Ref<StageRecorder>(this).TryAs<IRebuildable>(); }
};

// Writes to the same event list as the recorders, so the place of clipping between the layout and
// graphic stages can be read from one sequence.
struct CountingClipper : System::Object
{
    VANTIX_OBJECT(CountingClipper);
    VANTIX_IMPLEMENTS(IClipProvider);
    VANTIX_FIELD(Vantix::StringRef, tag);
    void ApplyClipping() { Events().push_back(tag->ToUTF8() + ":clip"); }
};
} // namespace UITest
VANTIX_DEFINE(UITest::StageRecorder, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "UITest", "StageRecorder", Vantix::kTypePublic) {}
VANTIX_DEFINE(UITest::CountingClipper, System::Object, "Assembly-CSharp.dll", "UITest", "CountingClipper", Vantix::kTypePublic) {}

class RebuildTest : public UIFixture
{
protected:
    // The tag has to be set before the element is queued or dequeued, since every stage and hook
    // reads it to build its event.
    Ref<StageRecorder> Element(Zavel::GameObject* go, const char* tag)
    {
        Ref<StageRecorder> e = Add<StageRecorder>(go);
        e->tag = Vantix::Str(tag);
        return e;
    }
    // Keeps one element's events and drops the tag in front: "a:1" comes back as "1".
    Strings Only(const std::string& tag) { return EventsOf(tag); }
};

TEST_F(RebuildTest, LayoutRunsParentsFirstInEveryStageThenGraphicsAfterClipping)
{
    Zavel::GameObject* parent = MakeRect("parent");
    Zavel::GameObject* child = MakeRect("child", parent);
    Ref<StageRecorder> c = Element(child, "c");
    Ref<StageRecorder> p = Element(parent, "p");
    Ref<CountingClipper> clipper = Vantix::New<CountingClipper>();
    clipper->tag = Vantix::Str("roster");
    ClipperRoster::RegisterClipper(clipper.TryAs<IClipProvider>());
    ClipperRoster::RegisterClipper(clipper.TryAs<IClipProvider>()); // once only
    EXPECT_EQ(ClipperRoster::GetShared()->Count(), 1);

    // The child is queued before its parent, and its component was also added first, so a
    // parent-first result can only come from sorting.
    EXPECT_TRUE(RebuildScheduler::TryQueueLayoutRebuild(c->AsElement()));
    EXPECT_TRUE(RebuildScheduler::TryQueueLayoutRebuild(p->AsElement()));
    EXPECT_FALSE(RebuildScheduler::TryQueueLayoutRebuild(c->AsElement()));
    // The two queues are separate: c is still waiting for layout and is accepted for graphics all
    // the same.
    EXPECT_TRUE(RebuildScheduler::TryQueueGraphicRebuild(c->AsElement()));
    RebuildScheduler::RunPasses();
    // Each layout stage goes through all elements before the next one starts, and the layout hooks
    // wait until stage 2 is over. Only c was queued for graphics, so p has no 3 or 4.
    EXPECT_EQ(Events(), (Strings{"p:0", "c:0", "p:1", "c:1", "p:2", "c:2", "p:layout-done", "c:layout-done", "roster:clip", "c:3",
                                 "c:4", "c:graphic-done"}));
    EXPECT_FALSE(RebuildScheduler::IsLayoutPassRunning());
    EXPECT_FALSE(RebuildScheduler::IsGraphicPassRunning());

    // Nothing queued: only clipping runs.
    Events().clear();
    // The first run emptied both queues, while the clipper stays registered until it is taken off
    // the roster.
    RebuildScheduler::RunPasses();
    EXPECT_EQ(Events(), (Strings{"roster:clip"}));
    ClipperRoster::UnregisterClipper(clipper.TryAs<IClipProvider>());
    EXPECT_EQ(ClipperRoster::GetShared()->Count(), 0);
}

TEST_F(RebuildTest, ElementsQueuedDuringAStageJoinItAndAFailingElementDoesNotStopTheOthers)
{
    Zavel::GameObject* a = MakeRect("a");
    Zavel::GameObject* b = MakeRect("b");
    Ref<StageRecorder> first = Element(a, "a");
    Ref<StageRecorder> late = Element(b, "late");
    // In stage 1 the first element queues the other and then throws, so one call covers both
    // joining a running stage and surviving a failure.
    first->queueInStage = 1;
    first->queueForLayout = late;
    first->throwInStage = 1;
    RebuildScheduler::QueueLayoutRebuild(first->AsElement());
    RebuildScheduler::RunPasses();
    // A throw costs the element nothing later: it still gets stage 2 and its hook.
    EXPECT_EQ(Only("a"), (Strings{"0", "1", "2", "layout-done"}));
    EXPECT_EQ(Only("late"), (Strings{"1", "2", "layout-done"})); // not BeforeLayout
    EXPECT_EQ(m_Log.Count("stage failed on purpose"), 1);
}

TEST_F(RebuildTest, GraphicQueuingDuringTheGraphicPassIsRefused)
{
    Ref<StageRecorder> g = Element(MakeRect("g"), "g");
    g->queueSelfForGraphic = true;
    RebuildScheduler::QueueGraphicRebuild(g->AsElement());
    RebuildScheduler::RunPasses();
    EXPECT_EQ(Only("g"), (Strings{"3", "4", "graphic-done"}));
    // Index 1 lies between "g:3" and "g:4", so the request was turned down while the pass was
    // running.
    EXPECT_EQ(Events()[1], "refused");
    EXPECT_EQ(m_Log.Count("while we are already inside a graphic rebuild loop"), 1);
    // The refused request is not kept for the next pass either.
    EXPECT_EQ(RebuildScheduler::GetShared()->GraphicQueueCount(), 0);
}

TEST_F(RebuildTest, DequeueCallsBothHooksAndDestroyedElementsAreDropped)
{
    Ref<StageRecorder> never = Element(MakeRect("never"), "never");
    // This element was never queued, so the hooks have to cope with a call that no rebuild came
    // before.
    RebuildScheduler::Dequeue(never->AsElement());
    EXPECT_EQ(Events(), (Strings{"never:layout-done", "never:graphic-done"}));

    Events().clear();
    Zavel::GameObject* doomedObject = MakeRect("doomed");
    Ref<StageRecorder> doomed = Element(doomedObject, "doomed");
    RebuildScheduler::QueueGraphicRebuild(doomed->AsElement());
    RebuildScheduler::QueueLayoutRebuild(doomed->AsElement());
    ZavelEngine::Object::DestroyImmediate(Ref<ZavelEngine::Object>(doomed.Get()));
    RebuildScheduler::RunPasses();
    // No stage number appears: the destroyed element is dropped before its first stage, and each
    // queue that lets it go calls its own hook once.
    EXPECT_EQ(Events(), (Strings{"doomed:layout-done", "doomed:graphic-done"}));
    EXPECT_EQ(RebuildScheduler::GetShared()->LayoutQueueCount(), 0);
}

TEST_F(RebuildTest, QueueOperationsRefuseANullElementAndQueueNothing)
{
    const struct
    {
        const char* name;
        void (*call)();
    } cases[] = {
        {"layout", [] { RebuildScheduler::TryQueueLayoutRebuild(nullptr); }},
        {"graphic", [] { RebuildScheduler::TryQueueGraphicRebuild(nullptr); }},
        {"dequeue", [] { RebuildScheduler::Dequeue(nullptr); }},
    };
    // The counts are checked after the throw to show that null is rejected before anything enters
    // a queue.
    for (const auto& c : cases)
    {
        EXPECT_THROW(c.call(), Vantix::ManagedException) << c.name;
        EXPECT_EQ(RebuildScheduler::GetShared()->LayoutQueueCount(), 0) << c.name;
        EXPECT_EQ(RebuildScheduler::GetShared()->GraphicQueueCount(), 0) << c.name;
    }
}

TEST_F(RebuildTest, DequeueFromInsideARunningPassIsRefusedForThatPassOnly)
{
    // Leaving from a layout stage: the layout queue keeps the element (it still gets every layout
    // stage); the graphic queue, not running, lets it go.
    Ref<StageRecorder> leaver = Element(MakeRect("leaver"), "leaver");
    leaver->dequeueInStage = 0;
    RebuildScheduler::QueueLayoutRebuild(leaver->AsElement());
    RebuildScheduler::QueueGraphicRebuild(leaver->AsElement());
    RebuildScheduler::RunPasses();
    // The graphic hook comes between "0" and "1" because that queue releases the element at once,
    // in the middle of stage 0. That is also why 3 and 4 never follow.
    EXPECT_EQ(Only("leaver"), (Strings{"0", "graphic-done", "1", "2", "layout-done"}));
    EXPECT_EQ(m_Log.Count("from rebuild list while we are already inside a rebuild loop"), 1);

    // Leaving from a graphic stage: refused there too, and it still gets the last stage.
    Events().clear();
    leaver->dequeueInStage = 3;
    RebuildScheduler::QueueGraphicRebuild(leaver->AsElement());
    RebuildScheduler::RunPasses();
    // The layout hook runs although the element was not queued for layout this time; the graphic
    // hook waits for the end of the pass.
    EXPECT_EQ(Only("leaver"), (Strings{"3", "layout-done", "4", "graphic-done"}));
    // The log carries on from the first half, so one further refusal makes two.
    EXPECT_EQ(m_Log.Count("from rebuild list while we are already inside a rebuild loop"), 2);
}

TEST_F(RebuildTest, UnregisteringAMiddleClipperMovesTheLastIntoItsPlace)
{
    Vantix::RootedVector<Ref<CountingClipper>> clippers;
    // Four clippers are needed: with three, removing the middle one gives the same order whether
    // the last is swapped in or the rest shift down.
    for (const char* tag : {"first", "middle", "third", "last"})
    {
        clippers.push_back(Vantix::New<CountingClipper>());
        clippers.back()->tag = Vantix::Str(tag);
        ClipperRoster::RegisterClipper(clippers.back().TryAs<IClipProvider>());
    }
    // Unlike the scheduler's queues, which throw on null, the roster lets it pass without adding
    // an entry.
    ClipperRoster::RegisterClipper(nullptr); // ignored
    ClipperRoster::UnregisterClipper(clippers[1].TryAs<IClipProvider>());
    // Clipping is run directly, so no rebuild stages mix with the clip events.
    ClipperRoster::GetShared()->RunClipping();
    // The order shows the swap: a shifting removal would run "third" second.
    EXPECT_EQ(Events(), (Strings{"first:clip", "last:clip", "third:clip"}));
}
