// GC handles, finalizers on demand, threads, the liveness walk and monitors.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "Platform/Vantix/Tests/StackScrub.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Runtime/Core/Threads/IdleWait.h"
#include "Runtime/Core/Threads/Thread.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace Vantix;

namespace Live
{
std::atomic<int> g_Finalized{0};

struct Node : System::Object
{
    VANTIX_OBJECT(Node);
    VANTIX_FIELD(Ref<Node>, next);
    VANTIX_FIELD(int32_t, id) = 0;
};
struct Pair
{
    VANTIX_STRUCT(Pair);
    VANTIX_FIELD(Ref<Node>, a);
    VANTIX_FIELD(int32_t, n) = 0;
};
struct Holder : Node
{
    VANTIX_OBJECT(Holder);
    VANTIX_FIELD(Pair, inPlace);
    VANTIX_FIELD(ArrayRef<Ref<Node>>, many);
    VANTIX_FIELD(ArrayRef<Pair>, pairs);
    VANTIX_FIELD(Ref<List<Ref<Node>>>, list);
    static Ref<Node> s_Root;
};
Ref<Node> Holder::s_Root;

struct Other : System::Object
{
    VANTIX_OBJECT(Other);
    VANTIX_FIELD(Ref<Node>, node);
};

struct Finalizable : System::Object
{
    VANTIX_OBJECT(Finalizable);
    VANTIX_FIELD(int64_t, payload0) = 0;
    VANTIX_FIELD(int64_t, payload1) = 0;
    void Finalize() { g_Finalized++; }
};

// Holds a native block's address, as an engine wrapper holds its native record.
struct Carrier : System::Object
{
    VANTIX_OBJECT(Carrier);
    VANTIX_FIELD(int64_t, block) = 0;
};
} // namespace Live

VANTIX_DEFINE(Live::Node, System::Object, "Assembly-CSharp.dll", "Live", "Node", kTypePublic)
{}
VANTIX_DEFINE_STRUCT(Live::Pair, "Assembly-CSharp.dll", "Live", "Pair")
{}
VANTIX_DEFINE(Live::Holder, Live::Node, "Assembly-CSharp.dll", "Live", "Holder", kTypePublic)
{
    VANTIX_STATIC(s_Root);
}
VANTIX_DEFINE(Live::Other, System::Object, "Assembly-CSharp.dll", "Live", "Other", kTypePublic) {}
VANTIX_DEFINE(Live::Finalizable, System::Object, "Assembly-CSharp.dll", "Live", "Finalizable", kTypePublic) {}
VANTIX_DEFINE(Live::Carrier, System::Object, "Assembly-CSharp.dll", "Live", "Carrier", kTypePublic) {}

namespace
{
// Allocations in frames of their own, and a scrub of the stack afterwards, so no stale copy
// of a pointer on the (conservatively scanned) stack keeps an object alive.
__attribute__((noinline)) void MakeGarbage(int n, uint32_t* weakOut)
{
    for (int i = 0; i < n; ++i)
    {
        Ref<Live::Finalizable> f = New<Live::Finalizable>();
        if (weakOut)
            weakOut[i] = NewWeakGCHandle(reinterpret_cast<RtObject*>(f.Get()));
    }
}
// An address kept where the collector must not take it for a reference.
uintptr_t Hide(const void* p) { return ~reinterpret_cast<uintptr_t>(p); }
RtObject* Unhide(uintptr_t h) { return reinterpret_cast<RtObject*>(~h); }
} // namespace

TEST_F(VantixTest, StrongHandleKeepsObjectAliveWeakHandleLetsItGo)
{
    constexpr int kN = 200;
    uint32_t weak[kN];
    Live::g_Finalized = 0;
    MakeGarbage(kN, weak);
    // One object held by a strong handle survives every collection.
    Ref<Live::Node> kept = New<Live::Node>();
    kept->id = 99;
    uint32_t strong = rt_gchandle_new(reinterpret_cast<RtObject*>(kept.Get()), 1);
    uint32_t keptWeak = NewWeakGCHandle(reinterpret_cast<RtObject*>(kept.Get()));
    kept = nullptr;
    ScrubStack();
    CollectGarbage();
    CollectGarbage();

    int cleared = 0;
    for (int i = 0; i < kN; ++i)
        cleared += GetGCHandleTarget(weak[i]) == nullptr;
    EXPECT_GT(cleared, kN * 3 / 4); // conservative scanning may keep a stray few
    auto* n = reinterpret_cast<Live::Node*>(rt_gchandle_get_target(strong));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->id, 99);
    EXPECT_EQ(GetGCHandleTarget(keptWeak), reinterpret_cast<RtObject*>(n));

    // Finalizers ran only when asked, on this thread.
    EXPECT_EQ(Live::g_Finalized.load(), 0);
    int ran = RunPendingFinalizers();
    EXPECT_GT(ran, kN / 2);
    EXPECT_EQ(Live::g_Finalized.load(), ran);

    for (int i = 0; i < kN; ++i)
        FreeGCHandle(weak[i]);
    rt_gchandle_free(strong);
    FreeGCHandle(keptWeak);
    EXPECT_EQ(GetGCHandleTarget(strong), nullptr);
    FreeGCHandle(strong); // a second free is harmless
    FreeGCHandle(0);
}

namespace
{
bool Covered(const std::vector<HeapRange>& ranges, uintptr_t at, size_t bytes)
{
    for (const HeapRange& r : ranges)
        if (r.begin <= at && at + bytes <= r.end)
            return true;
    return false;
}

__attribute__((noinline)) void MakeNodeGarbage(int n, uint32_t* weakOut, uintptr_t* addressOut)
{
    for (int i = 0; i < n; ++i)
    {
        Ref<Live::Node> node = New<Live::Node>();
        weakOut[i] = NewWeakGCHandle(reinterpret_cast<RtObject*>(node.Get()));
        addressOut[i] = ~reinterpret_cast<uintptr_t>(node.Get()); // hidden from the stack scan
    }
}

__attribute__((noinline)) uint32_t KeepChain()
{
    Ref<Live::Node> head = New<Live::Node>();
    head->next = New<Live::Node>();
    return NewGCHandle(reinterpret_cast<RtObject*>(head.Get()));
}

#if defined(__SANITIZE_ADDRESS__)
__attribute__((noinline)) uint32_t KeepCarrierOfNativeBlock()
{
    Ref<Live::Carrier> carrier = New<Live::Carrier>();
    carrier->block = reinterpret_cast<int64_t>(malloc(48));
    return NewGCHandle(reinterpret_cast<RtObject*>(carrier.Get()));
}
#endif
} // namespace

TEST_F(VantixTest, ReachableHeapRangesCoverLiveObjectsAndNoCollectedOne)
{
    constexpr int kN = 200;
    uint32_t weak[kN];
    uintptr_t address[kN]; // complemented
    MakeNodeGarbage(kN, weak, address);
    const uint32_t kept = KeepChain();
    ScrubStack();
    const std::vector<HeapRange> ranges = ReachableHeapRanges();

    auto* head = reinterpret_cast<Live::Node*>(GetGCHandleTarget(kept));
    ASSERT_NE(head, nullptr);
    const size_t size = static_cast<size_t>(rt_class_instance_size(ClassOf<Live::Node>()));
    EXPECT_TRUE(Covered(ranges, reinterpret_cast<uintptr_t>(head), size));
    EXPECT_TRUE(Covered(ranges, reinterpret_cast<uintptr_t>(head->next.Get()), size));
    int collected = 0;
    for (int i = 0; i < kN; ++i)
        if (GetGCHandleTarget(weak[i]) == nullptr)
        {
            ++collected;
            EXPECT_FALSE(Covered(ranges, ~address[i], 1)) << i;
        }
    EXPECT_GT(collected, kN * 3 / 4); // conservative scanning may keep a stray few
    // In address order, and ranges that touch are one.
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        EXPECT_LT(ranges[i].begin, ranges[i].end);
        if (i > 0)
        {
            EXPECT_LT(ranges[i - 1].end, ranges[i].begin);
        }
    }
    for (int i = 0; i < kN; ++i)
        FreeGCHandle(weak[i]);
    FreeGCHandle(kept);
}

// Objects alive at shutdown are never finalized; the native blocks they hold are not lost.
TEST_F(VantixTest, ANativeBlockHeldOnlyByALiveObjectIsNoLeakAfterShutdown)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the leak checker comes with the address sanitizer";
#else
    const uint32_t handle = KeepCarrierOfNativeBlock();
    ScrubStack();
    ShutdownRuntime();
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    InitializeCore();
    auto* carrier = reinterpret_cast<Live::Carrier*>(GetGCHandleTarget(handle));
    ASSERT_NE(carrier, nullptr);
    free(reinterpret_cast<void*>(carrier->block));
    FreeGCHandle(handle);
#endif
}

TEST_F(VantixTest, HandleSlotsAreReused)
{
    size_t before = LiveGCHandleCount();
    uint32_t a = NewGCHandle(nullptr);
    FreeGCHandle(a);
    uint32_t b = NewGCHandle(nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(LiveGCHandleCount(), before + 1);
    FreeGCHandle(b);
}

TEST_F(VantixTest, AttachedThreadAllocatesAndIsSeenByTheCollector)
{
    std::atomic<bool> ok{false};
    std::thread t([&] {
        EXPECT_EQ(rt_thread_current(), nullptr);
        RtThread* th = rt_thread_attach(nullptr);
        EXPECT_EQ(rt_thread_current(), th);
        Ref<Live::Node> n = New<Live::Node>();
        n->id = 5;
        for (int i = 0; i < 2000; ++i)
            New<Live::Node>(); // enough allocation to trigger collections while n lives on this stack
        CollectGarbage();
        ok = n->id == 5;
        rt_thread_detach(th);
        EXPECT_EQ(rt_thread_current(), nullptr);
    });
    t.join();
    EXPECT_TRUE(ok);
}

// Engine threads attach to the runtime for as long as they run, unless they never touch managed
// objects and say so: the collector then neither knows nor stops them.
TEST_F(VantixTest, EngineThreadsAttachUnlessTheyOptOut)
{
    New<Live::Node>(); // the runtime is up: its hooks attach engine threads
    for (bool attaches : {true, false})
    {
        bool attached = !attaches;
        Thread thread;
        thread.SetAttachesToRuntime(attaches);
        thread.Run(
            [](void* data) -> void* {
                *static_cast<bool*>(data) = CurrentThread() != nullptr;
                return nullptr;
            },
            &attached);
        thread.WaitForExit(false);
        EXPECT_EQ(attached, attaches);
    }
}

namespace
{
// What an attached thread keeps only on its stack while collections run: a node and a large
// array (each large allocation takes the collector's lock) with a pattern in it.
struct StackKept // gc-visible: lives on the worker's stack only
{
    Ref<Live::Node> node;
    ArrayRef<int32_t> pattern;
    void Make(int32_t id)
    {
        node = New<Live::Node>();
        node->id = id;
        pattern = System::Array<int32_t>::New(4096);
        for (int32_t i = 0; i < pattern->Length(); ++i)
            (*pattern)[i] = id * 7 + i;
    }
    bool Intact(int32_t id) const
    {
        bool same = node->id == id;
        for (int32_t i = 0; i < pattern->Length(); ++i)
            same = same && (*pattern)[i] == id * 7 + i;
        return same;
    }
};

void Nap(void*) { std::this_thread::sleep_for(std::chrono::microseconds(50)); }
} // namespace

// Attached threads keep taking the collector's lock (large allocations, weak handle reads, idle
// sleeps, attaching and detaching) while other threads collect, many times over: no collection
// may be left waiting for a thread asleep on that lock, and what each thread keeps only on its
// stack survives every one.
TEST_F(VantixTest, CollectionsEndWhileAttachedThreadsWaitForTheCollectorsLock)
{
    constexpr int kWorkers = 4;
    std::atomic<bool> done{false};
    std::atomic<int> intact{0}, churned{0};
    auto work = [&](int32_t id) {
        RtThread* self = AttachCurrentThread();
        StackKept kept;
        kept.Make(id);
        uint32_t weak = NewWeakGCHandle(reinterpret_cast<RtObject*>(kept.node.Get()));
        bool same = true;
        for (int round = 0; !done.load(); ++round)
        {
            System::Array<int32_t>::New(8192); // garbage, and the lock again
            same = same && GetGCHandleTarget(weak) == reinterpret_cast<RtObject*>(kept.node.Get());
            if (round % 8 == 0)
                IdleWait(&Nap, nullptr);
            if (id == 0 && round % 16 == 0)
                CollectGarbage(); // a second collecting thread
        }
        intact += same && kept.Intact(id);
        FreeGCHandle(weak);
        DetachThread(self);
    };
    std::vector<std::thread> workers;
    for (int32_t id = 0; id < kWorkers; ++id)
        workers.emplace_back(work, id);
    std::thread churn([&] {
        while (!done.load())
        {
            std::thread brief([&] {
                RtThread* self = AttachCurrentThread();
                StackKept kept;
                kept.Make(77);
                churned += kept.Intact(77);
                DetachThread(self);
            });
            brief.join();
        }
    });
    for (int i = 0; i < 150; ++i)
        CollectGarbage();
    done = true;
    for (std::thread& w : workers)
        w.join();
    churn.join();
    EXPECT_EQ(intact.load(), kWorkers);
    EXPECT_GT(churned.load(), 0);
}

// Nothing but allocation starts collections: a thread that only makes garbage keeps the heap
// near its size, and what it dropped goes.
TEST_F(VantixTest, AllocationAloneStartsCollections)
{
    constexpr int kN = 200;
    uint32_t weak[kN];
    const size_t before = ManagedHeapSize();
    MakeGarbage(kN, weak);
    ScrubStack();
    for (int i = 0; i < 4096; ++i)
        System::Array<int32_t>::New(16384); // 256 MiB of garbage in all
    EXPECT_LT(ManagedHeapSize(), before + (128u << 20));
    int cleared = 0;
    for (uint32_t h : weak)
    {
        cleared += GetGCHandleTarget(h) == nullptr;
        FreeGCHandle(h);
    }
    EXPECT_GT(cleared, kN * 3 / 4); // conservative scanning may keep a stray few
}

// A thread stopped in the middle of its own work (not asleep in a call) is stopped again by the
// next collection, and the next: a stop once left it unable to take the next one's signal.
TEST_F(VantixTest, ARunningThreadIsStoppedByEveryCollection)
{
    StackKept kept;
    kept.Make(5);
    struct Collecting
    {
        std::atomic<bool> done{false};
        std::atomic<int> collections{0};
    } state;
    Thread collector;
    collector.Run(
        [](void* data) -> void* {
            auto& s = *static_cast<Collecting*>(data);
            for (int i = 0; i < 20; ++i)
            {
                CollectGarbage();
                s.collections++;
            }
            s.done = true;
            return nullptr;
        },
        &state);
    volatile uint64_t spins = 0;
    while (!state.done.load(std::memory_order_relaxed))
        spins = spins + 1; // busy on this thread's own work, in no call a signal waits for
    collector.WaitForExit(false);
    EXPECT_EQ(state.collections.load(), 20);
    EXPECT_TRUE(kept.Intact(5));
}

namespace
{
struct Seen
{
    std::set<RtObject*> objects;
    int calls = 0;
    int maxBatch = 0;
};
void Register(RtObject** arr, int count, void* user)
{
    Seen* s = static_cast<Seen*>(user);
    s->calls++;
    s->maxBatch = std::max(s->maxBatch, count);
    for (int i = 0; i < count; ++i)
        s->objects.insert(arr[i]);
}
int g_Stopping = 0, g_Started = 0;
RtObject* O(const void* p) { return reinterpret_cast<RtObject*>(const_cast<void*>(p)); }
} // namespace

TEST_F(VantixTest, LivenessWalkFollowsFieldMetadata)
{
    using namespace Live;
    Ref<Holder> root = New<Holder>();
    Ref<Node> viaField = New<Node>(), viaChain = New<Node>(), viaStruct = New<Node>(), viaArray = New<Node>(),
              viaPairs = New<Node>(), viaList = New<Node>(), unreachable = New<Node>();
    Ref<Other> other = New<Other>(); // reachable but not of the filter class
    root->next = viaField;
    viaField->next = viaChain;
    viaChain->next = root.As<Node>(); // a cycle back to the root
    root->inPlace.a = viaStruct;
    root->many = System::Array<Ref<Node>>::New(3);
    (*root->many)[1] = viaArray;
    root->pairs = System::Array<Pair>::New(2);
    (*root->pairs)[1].a = viaPairs;
    root->list = New<List<Ref<Node>>>();
    root->list->Add(viaList);
    viaList->next = nullptr;
    (void)other;
    (void)unreachable;

    Seen seen;
    g_Stopping = g_Started = 0;
    RtLivenessState* s = rt_liveness_calculation_begin(ClassOf<Node>(), 10, &Register, &seen, [] { g_Started++; },
                                                       [] { g_Stopping++; });
    EXPECT_EQ(g_Stopping, 1);
    rt_liveness_calculation_from_root(O(root.Get()), s);
    std::set<RtObject*> want = {O(root.Get()), O(viaField.Get()), O(viaChain.Get()), O(viaStruct.Get()),
                                O(viaArray.Get()), O(viaPairs.Get()), O(viaList.Get())};
    EXPECT_EQ(seen.objects, want);
    // A second root reports only what is new.
    seen.objects.clear();
    rt_liveness_calculation_from_root(O(viaField.Get()), s);
    EXPECT_TRUE(seen.objects.empty());
    rt_liveness_calculation_end(s);
    EXPECT_EQ(g_Started, 1);

    // Without a filter the arrays and the list come too.
    Seen all;
    s = rt_liveness_calculation_begin(nullptr, 0, &Register, &all, nullptr, nullptr);
    rt_liveness_calculation_from_root(O(root.Get()), s);
    rt_liveness_calculation_end(s);
    EXPECT_TRUE(all.objects.count(O(root->many.Get())));
    EXPECT_TRUE(all.objects.count(O(root->list.Get())));
    EXPECT_FALSE(all.objects.count(O(unreachable.Get())));
}

TEST_F(VantixTest, LivenessFromStaticsAndBatchesOf64)
{
    using namespace Live;
    Ref<Node> head = New<Node>();
    Ref<Node> cur = head;
    for (int i = 0; i < 200; ++i)
    {
        cur->next = New<Node>();
        cur = cur->next;
    }
    ClassOf<Holder>();
    Holder::s_Root = head;
    Seen seen;
    RtLivenessState* s = rt_liveness_calculation_begin(ClassOf<Node>(), 0, &Register, &seen, nullptr, nullptr);
    rt_liveness_calculation_from_statics(s);
    rt_liveness_calculation_end(s);
    EXPECT_EQ(seen.maxBatch, 64);
    EXPECT_GE(seen.objects.size(), 201u);
    EXPECT_TRUE(seen.objects.count(O(cur.Get())));
    Holder::s_Root = nullptr;
}

// The walk's own sets and stacks live outside every heap (a thread stopped with the world may hold
// a heap's lock): a walk far larger than their first blocks still finds every object once.
TEST_F(VantixTest, ALivenessWalkLargerThanItsFirstBlocksFindsEveryObjectOnce)
{
    using namespace Live;
    const int kCount = 120000;
    Ref<Holder> root = New<Holder>();
    root->many = System::Array<Ref<Node>>::New(kCount);
    for (int i = 0; i < kCount; ++i)
    {
        Ref<Node> n = New<Node>();
        n->next = New<Node>();
        (*root->many)[i] = n;
    }
    Seen seen;
    RtLivenessState* s = rt_liveness_calculation_begin(ClassOf<Node>(), 0, &Register, &seen, nullptr, nullptr);
    rt_liveness_calculation_from_root(O(root.Get()), s);
    rt_liveness_calculation_from_root(O(root.Get()), s); // nothing new the second time
    rt_liveness_calculation_end(s);
    EXPECT_EQ(seen.objects.size(), size_t(2 * kCount + 1)); // the holder is a node too
    EXPECT_TRUE(seen.objects.count(O((*root->many)[kCount - 1]->next.Get())));
}

TEST_F(VantixTest, MonitorIsRecursiveAndExclusive)
{
    Ref<Live::Node> lockObj = New<Live::Node>();
    RtObject* o = O(lockObj.Get());
    rt_monitor_enter(o);
    rt_monitor_enter(o);
    std::atomic<int> other{-1};
    std::thread t([&] {
        rt_thread_attach(nullptr);
        other = rt_monitor_try_enter(o, 0);
        rt_thread_detach(rt_thread_current());
    });
    t.join();
    EXPECT_EQ(other.load(), 0);
    rt_monitor_exit(o);
    rt_monitor_exit(o);
    EXPECT_THROW(rt_monitor_exit(o), ManagedException); // not the owner any more
    EXPECT_TRUE(MonitorTryEnter(o, 0));
    MonitorExit(o);
}

TEST_F(VantixTest, MonitorWaitAndPulse)
{
    Ref<Live::Node> lockObj = New<Live::Node>();
    RtObject* o = O(lockObj.Get());
    std::atomic<bool> ready{false};
    MonitorEnter(o);
    std::thread t([&] {
        AttachCurrentThread();
        MonitorEnter(o);
        ready = true;
        MonitorPulse(o);
        MonitorExit(o);
        DetachThread(CurrentThread());
    });
    while (!ready)
        EXPECT_TRUE(MonitorWait(o, 1000) || ready);
    MonitorExit(o);
    t.join();
    EXPECT_THROW(MonitorWait(o, 0), ManagedException); // waiting needs the lock
}

// ---- internal calls -------------------------------------------------------------------------
namespace
{
int32_t IcallTwice(int32_t v) { return v * 2; }
int32_t IcallThrice(int32_t v) { return v * 3; }
int32_t CallThroughSite(int32_t v)
{
    return VANTIX_ICALL(int32_t (*)(int32_t), "Demo.Math::Scale(System.Int32)")(v);
}
} // namespace

TEST_F(VantixTest, InternalCallLookupFallsBackToTheNameWithoutParameters)
{
    ResetInternalCalls();
    rt_add_internal_call("Demo.Math::Scale", reinterpret_cast<const void*>(&IcallTwice));
    EXPECT_EQ(rt_lookup_internal_call("Demo.Math::Scale(System.Int32)"), reinterpret_cast<const void*>(&IcallTwice));
    EXPECT_EQ(rt_lookup_internal_call("Demo.Math::Scale"), reinterpret_cast<const void*>(&IcallTwice));
    EXPECT_EQ(rt_lookup_internal_call("Demo.Math::Scal"), nullptr);
    EXPECT_EQ(rt_lookup_internal_call("Demo.Math::Other()"), nullptr);
    // The exact name with a parameter list wins over the short form.
    rt_add_internal_call("Demo.Math::Scale(System.Single)", reinterpret_cast<const void*>(&IcallThrice));
    EXPECT_EQ(rt_lookup_internal_call("Demo.Math::Scale(System.Single)"), reinterpret_cast<const void*>(&IcallThrice));

    EXPECT_EQ(CallThroughSite(5), 10);
    // The site keeps what it resolved; a later registration wins for new lookups and, after a
    // reset, for the site too.
    rt_add_internal_call("Demo.Math::Scale", reinterpret_cast<const void*>(&IcallThrice));
    EXPECT_EQ(rt_lookup_internal_call("Demo.Math::Scale()"), reinterpret_cast<const void*>(&IcallThrice));
    EXPECT_EQ(CallThroughSite(5), 10);
    ResetInternalCalls();
    EXPECT_THROW(CallThroughSite(5), ManagedException); // MissingMethodException
    rt_add_internal_call("Demo.Math::Scale", reinterpret_cast<const void*>(&IcallThrice));
    EXPECT_EQ(CallThroughSite(5), 15);
    ResetInternalCalls();
}

// ---- the heap walk of the asset unloading ------------------------------------------------------
namespace Walk
{
// Stands in for an engine object's wrapper.
struct Wrap : System::Object
{
    VANTIX_OBJECT(Wrap);
    VANTIX_FIELD(int32_t, id) = 0;
    VANTIX_FIELD(ArrayRef<Ref<Live::Node>>, many);
};
struct Special : Wrap
{
    VANTIX_OBJECT(Special);
};
struct Keeper : System::Object
{
    VANTIX_OBJECT(Keeper);
    VANTIX_FIELD(Ref<Wrap>, wrap);
};
Ref<Wrap> s_Static; // a managed static

// What the batches brought; filled with the world stopped, so in place. Hidden: the array is a root,
// and plain addresses would keep every wrapper ever reported (each walk reporting them again).
uintptr_t g_Reported[4096];
int g_ReportedCount = 0;
int g_Batches = 0;
int g_LargestBatch = 0;
int g_Stops = 0;
int g_Resumes = 0;
int g_BatchesBeforeStop = -1;
void Record(RtObject** objects, int count, void*)
{
    ++g_Batches;
    g_LargestBatch = std::max(g_LargestBatch, count);
    for (int i = 0; i < count && g_ReportedCount < 4096; ++i)
        g_Reported[g_ReportedCount++] = Hide(objects[i]);
}
void ResetRecord()
{
    g_ReportedCount = g_Batches = g_LargestBatch = g_Stops = g_Resumes = 0;
    g_BatchesBeforeStop = -1;
}
bool Reported(RtObject* o) { return std::find(g_Reported, g_Reported + g_ReportedCount, Hide(o)) != g_Reported + g_ReportedCount; }

Vantix::HeapWalk* RunWalk(const std::vector<uint32_t>& excluded, int batchSize)
{
    return BeginHeapWalk(ClassOf<Wrap>(), excluded.data(), excluded.size(), batchSize, &Record, nullptr,
                         [] { g_Stops++, g_BatchesBeforeStop = g_Batches; }, [] { g_Resumes++; });
}
} // namespace Walk

VANTIX_DEFINE(Walk::Wrap, System::Object, "Assembly-CSharp.dll", "Walk", "Wrap", kTypePublic) {}
VANTIX_DEFINE(Walk::Special, Walk::Wrap, "Assembly-CSharp.dll", "Walk", "Special", kTypePublic) {}
VANTIX_DEFINE(Walk::Keeper, System::Object, "Assembly-CSharp.dll", "Walk", "Keeper", kTypePublic) {}

namespace
{
enum class HeldBy
{
    CacheOnly,        // the excluded handle alone
    CacheAndStatic,   // and a managed static
    CacheAndObject,   // and a field of an object a plain handle holds
    PlainHandle,      // a handle that is not excluded (an object of a derived class)
    OtherClass,       // reachable, but not of the filter class
};
struct Held
{
    HeldBy by;
    uint32_t cache = 0;  // excluded
    uint32_t plain = 0;  // not excluded
};

__attribute__((noinline)) void MakeHeld(Held& h)
{
    using namespace Walk;
    Ref<Wrap> w = h.by == HeldBy::PlainHandle ? Ref<Wrap>(New<Special>()) : New<Wrap>();
    RtObject* o = reinterpret_cast<RtObject*>(w.Get());
    switch (h.by)
    {
    case HeldBy::CacheOnly: h.cache = NewGCHandle(o); break;
    case HeldBy::CacheAndStatic: h.cache = NewGCHandle(o); s_Static = w; break;
    case HeldBy::CacheAndObject:
    {
        h.cache = NewGCHandle(o);
        Ref<Keeper> k = New<Keeper>();
        k->wrap = w;
        h.plain = NewGCHandle(reinterpret_cast<RtObject*>(k.Get()));
        break;
    }
    case HeldBy::PlainHandle: h.plain = NewGCHandle(o); break;
    case HeldBy::OtherClass: h.plain = NewGCHandle(reinterpret_cast<RtObject*>(New<Live::Node>().Get())); break;
    }
}

RtObject* TargetOf(const Held& h)
{
    if (h.by == HeldBy::CacheAndObject)
        return reinterpret_cast<RtObject*>(reinterpret_cast<Walk::Keeper*>(GetGCHandleTarget(h.plain))->wrap.Get());
    return GetGCHandleTarget(h.cache != 0 ? h.cache : h.plain);
}
} // namespace

// A wrapper is reported when something besides its cache handle keeps it alive; one that only the
// cache holds is not, and stays allocated with its handle answering it.
//
// The collector scans stacks conservatively: a stale copy of a wrapper's address on a scanned stack
// would keep it. So the wrappers are made on a passing thread, this thread sees only handles and
// hidden addresses until the walk is over, and its dead stack (where earlier work left addresses
// that a new wrapper may reuse) is cleared just before the walk.
TEST_F(VantixTest, AHeapWalkReportsWhatSomethingBesidesTheExcludedHandlesHolds)
{
    using namespace Walk;
    struct Case
    {
        HeldBy by;
        bool reported;
    } cases[] = {
        {HeldBy::CacheOnly, false},     {HeldBy::CacheAndStatic, true}, {HeldBy::CacheAndObject, true},
        {HeldBy::PlainHandle, true},    {HeldBy::OtherClass, false},
    };
    std::vector<Held> held;
    std::vector<uint32_t> excluded;
    std::vector<uintptr_t> before; // hidden
    for (const Case& c : cases)
        held.push_back(Held{c.by});
    OnPassingThread([&] {
        for (Held& h : held)
        {
            MakeHeld(h);
            if (h.cache != 0)
                excluded.push_back(h.cache);
            before.push_back(Hide(TargetOf(h)));
        }
    });
    excluded.push_back(excluded.front()); // listed twice: harmless

    ResetRecord();
    ScrubStack();
    HeapWalk* walk = RunWalk(excluded, 64);
    ASSERT_TRUE(HeapWalkCompleted(walk));
    EXPECT_EQ(g_Stops, 1);
    EXPECT_EQ(g_BatchesBeforeStop, 0) << "the stop comes before the walk";
    EXPECT_EQ(g_Resumes, 0);
    EndHeapWalk(walk);
    EXPECT_EQ(g_Resumes, 1);
    FinishHeapWalk(walk);
    EXPECT_EQ(g_Resumes, 1) << "ended once";

    for (size_t i = 0; i < held.size(); ++i)
    {
        EXPECT_EQ(Reported(Unhide(before[i])), cases[i].reported) << i;
        EXPECT_EQ(TargetOf(held[i]), Unhide(before[i])) << i << ": the handles answer as before";
    }
    s_Static = nullptr;
    for (const Held& h : held)
    {
        if (h.cache != 0)
            FreeGCHandle(h.cache);
        if (h.plain != 0)
            FreeGCHandle(h.plain);
    }
}

TEST_F(VantixTest, AHeapWalkHandsMoreObjectsThanOneBatchOverInBatches)
{
    using namespace Walk;
    constexpr int kCount = 10, kBatch = 4;
    std::vector<Held> held(kCount, Held{HeldBy::PlainHandle});
    for (Held& h : held)
        MakeHeld(h);
    ResetRecord();
    FinishHeapWalk(RunWalk({}, kBatch));
    EXPECT_EQ(g_LargestBatch, kBatch);
    EXPECT_GE(g_Batches, (kCount + kBatch - 1) / kBatch);
    for (int i = 0; i < kCount; ++i)
        EXPECT_TRUE(Reported(TargetOf(held[i]))) << i;
    EXPECT_EQ(g_Resumes, 1) << "finishing ends the walk";
    for (const Held& h : held)
        FreeGCHandle(h.plain);
}

namespace
{
// A wrapper that alone holds many nodes (more than the walk's mark stack), each with a child.
__attribute__((noinline)) uint32_t MakeWideWrapper(int n, std::vector<uint32_t>& childWeak)
{
    using namespace Walk;
    Ref<Wrap> w = New<Wrap>();
    w->many = System::Array<Ref<Live::Node>>::New(n);
    for (int i = 0; i < n; ++i)
    {
        Ref<Live::Node> node = New<Live::Node>();
        node->id = i;
        node->next = New<Live::Node>();
        node->next->id = -i;
        childWeak.push_back(NewWeakGCHandle(reinterpret_cast<RtObject*>(node->next.Get())));
        (*w->many)[i] = node;
    }
    return NewGCHandle(reinterpret_cast<RtObject*>(w.Get()));
}
} // namespace

// The collection the walk runs must not reclaim what only the hidden handles reach, however much
// that is; afterwards the handles are roots again.
TEST_F(VantixTest, WhatOnlyTheExcludedHandlesReachOutlivesTheWalkWhole)
{
    using namespace Walk;
    constexpr int kNodes = 40000;
    std::vector<uint32_t> childWeak;
    childWeak.reserve(kNodes);
    uint32_t cache = 0;
    OnPassingThread([&] { cache = MakeWideWrapper(kNodes, childWeak); }); // as above: no stale copy
    ResetRecord();
    ScrubStack();
    FinishHeapWalk(RunWalk({cache}, 64));
    EXPECT_FALSE(Reported(GetGCHandleTarget(cache)));

    CollectGarbage();
    auto* w = reinterpret_cast<Wrap*>(GetGCHandleTarget(cache));
    ASSERT_NE(w, nullptr);
    int intact = 0;
    for (int i = 0; i < kNodes; ++i)
    {
        Live::Node* node = (*w->many)[i].Get();
        auto* child = reinterpret_cast<Live::Node*>(GetGCHandleTarget(childWeak[i]));
        intact += node->klass == ClassOf<Live::Node>() && node->id == i && child == node->next.Get() && child->id == -i;
    }
    EXPECT_EQ(intact, kNodes);
    for (uint32_t h : childWeak)
        FreeGCHandle(h);
    FreeGCHandle(cache);
}
