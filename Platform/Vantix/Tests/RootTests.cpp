// References held from native memory (Root<T>, collector-scanned containers) and the per-frame
// finalizer step.
#include <memory>
#include <type_traits>
#include <vector>

#include "Platform/Vantix/Tests/StackScrub.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Vantix;

namespace Rooted
{
int g_Finalized = 0;

struct Cargo : System::Object
{
    VANTIX_OBJECT(Cargo);
    VANTIX_FIELD(int32_t, id) = 0;
};
struct Dropped : System::Object
{
    VANTIX_OBJECT(Dropped);
    VANTIX_FIELD(Ref<Cargo>, cargo); // kept by the finalizable object until its finalizer runs
    void Finalize() { g_Finalized++; }
};
} // namespace Rooted
VANTIX_DEFINE(Rooted::Cargo, System::Object, "Assembly-CSharp.dll", "Rooted", "Cargo", kTypePublic) {}
VANTIX_DEFINE(Rooted::Dropped, System::Object, "Assembly-CSharp.dll", "Rooted", "Dropped", kTypePublic) {}

namespace
{
constexpr int kCount = 500;


// Each helper allocates in its own frame so no stale pointer stays on the scanned stack.
template<class Store>
__attribute__((noinline)) void Fill(Store& store, uint32_t* weak)
{
    for (int i = 0; i < kCount; ++i)
    {
        Ref<Rooted::Cargo> c = New<Rooted::Cargo>();
        c->id = i;
        weak[i] = NewWeakGCHandle(reinterpret_cast<RtObject*>(c.Get()));
        store.emplace_back(c);
    }
}

int Alive(const uint32_t* weak)
{
    int n = 0;
    for (int i = 0; i < kCount; ++i)
        n += GetGCHandleTarget(weak[i]) != nullptr;
    return n;
}

void Collect()
{
    ScrubStack();
    CollectGarbage();
    CollectGarbage();
}

void FreeAll(uint32_t* weak)
{
    for (int i = 0; i < kCount; ++i)
        FreeGCHandle(weak[i]);
}
} // namespace

static_assert(!std::is_copy_constructible_v<Root<Rooted::Cargo>> && !std::is_copy_assignable_v<Root<Rooted::Cargo>>,
              "a root is never copied by accident");
static_assert(std::is_nothrow_move_constructible_v<Root<Rooted::Cargo>>);

TEST_F(VantixTest, RootsInPlainNativeMemoryKeepTheirObjects)
{
    size_t handles = LiveGCHandleCount();
    uint32_t weak[kCount];
    // The vector's storage is plain heap memory: only the handles the roots own keep the objects.
    auto roots = std::make_unique<std::vector<Root<Rooted::Cargo>>>();
    Fill(*roots, weak);
    EXPECT_EQ(LiveGCHandleCount(), handles + 2 * kCount);
    Collect();
    EXPECT_EQ(Alive(weak), kCount);
    EXPECT_EQ((*roots)[kCount - 1]->id, kCount - 1);

    // Moving hands the handle over; Clone makes a second one; destruction frees it.
    Root<Rooted::Cargo> moved = std::move((*roots)[0]);
    EXPECT_TRUE((*roots)[0].IsNull());
    EXPECT_EQ(moved->id, 0);
    Root<Rooted::Cargo> second = moved.Clone();
    EXPECT_NE(second.Handle(), moved.Handle());
    EXPECT_EQ(second.Get(), moved.Get());
    roots.reset();
    moved.Reset();
    second = nullptr;
    EXPECT_EQ(LiveGCHandleCount(), handles + kCount); // only the weak handles remain
    Root<Rooted::Cargo> empty;
    EXPECT_THROW((void)empty->id, ManagedException);

    Collect();
    EXPECT_LT(Alive(weak), kCount / 4); // conservative scanning may keep a stray few
    FreeAll(weak);
}

TEST_F(VantixTest, RootedContainersAreScannedByTheCollector)
{
    uint32_t weak[kCount];
    auto refs = std::make_unique<RootedVector<Ref<Rooted::Cargo>>>();
    Fill(*refs, weak);
    Collect();
    EXPECT_EQ(Alive(weak), kCount);
    EXPECT_EQ((*refs)[7]->id, 7);

    RootedUnorderedMap<int, Ref<Rooted::Cargo>> byId;
    byId.emplace(3, (*refs)[3]);
    refs.reset();
    Collect();
    EXPECT_EQ(byId[3]->id, 3);
    EXPECT_LT(Alive(weak), kCount / 4);
    FreeAll(weak);
}

namespace
{
__attribute__((noinline)) void DropFinalizable()
{
    for (int i = 0; i < kCount; ++i)
    {
        Ref<Rooted::Dropped> d = New<Rooted::Dropped>();
        d->cargo = New<Rooted::Cargo>();
    }
}
} // namespace

TEST_F(VantixTest, FrameFinalizerStepRunsWhatTheCollectorQueued)
{
    RunPendingFinalizers(); // nothing left over from other tests
    Rooted::g_Finalized = 0;
    EXPECT_EQ(RunFrameFinalizers(), 0); // nothing pending: the frame step is a no-op

    DropFinalizable();
    Collect();
    EXPECT_EQ(Rooted::g_Finalized, 0); // queued, never run behind the main thread's back
    int ran = RunFrameFinalizers();
    EXPECT_GT(ran, kCount * 3 / 4);
    EXPECT_EQ(Rooted::g_Finalized, ran);
    EXPECT_EQ(RunFrameFinalizers(), 0);
}

TEST_F(VantixTest, FreeingAHandleTwiceDoesNotHandItOutTwice)
{
    Ref<Rooted::Cargo> a = New<Rooted::Cargo>();
    Ref<Rooted::Cargo> b = New<Rooted::Cargo>();
    uint32_t h = NewGCHandle(reinterpret_cast<RtObject*>(a.Get()));
    FreeGCHandle(h);
    FreeGCHandle(h);
    uint32_t first = NewGCHandle(reinterpret_cast<RtObject*>(a.Get()));
    uint32_t second = NewGCHandle(reinterpret_cast<RtObject*>(b.Get()));
    EXPECT_NE(first, second);
    EXPECT_EQ(GetGCHandleTarget(first), reinterpret_cast<RtObject*>(a.Get()));
    EXPECT_EQ(GetGCHandleTarget(second), reinterpret_cast<RtObject*>(b.Get()));
    FreeGCHandle(first);
    FreeGCHandle(second);
}
