// Vantix runtime core: the collector, core classes, GC handles, threads, boxing, invocation,
// monitors, the liveness walk and the managed folder's manifest.
//
// [SECTION] Collector and allocation
// [SECTION] Core classes
// [SECTION] GC handles
// [SECTION] Threads
// [SECTION] Boxing and invocation
// [SECTION] Monitors
// [SECTION] Liveness walk
// [SECTION] Heap walk for asset unloading
// [SECTION] Managed folder manifest
#include "Platform/Vantix/VantixRuntime.h"

#include <gc/gc.h>
#include <gc/gc_mark.h>

#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <time.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "Platform/Vantix/VantixAppDomain.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInvokeInline.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/IdleWait.h"
#include "Runtime/Core/Threads/Thread.h"

// The leak checker comes with the address sanitizer (GCC names it one way, clang the other).
#if defined(__SANITIZE_ADDRESS__)
#define VANTIX_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTIX_LEAK_CHECKER 1
#endif
#endif
#if defined(VANTIX_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>
#endif

extern "C" {
// Exported by libgc 8.2 but not declared in its headers: take the allocator lock and suspend
// every other registered thread / undo it.
void GC_stop_world_external(void);
void GC_start_world_external(void);
}

namespace Vantix
{
void RegisterRuntimeClasses();
void InstallEngineThreadHooks();
namespace
{
struct SynchronizationLockException;
}
// ============================================================================================
// [SECTION] Collector and allocation
// ============================================================================================
namespace
{
std::once_flag g_GCOnce;
std::atomic<bool> g_RuntimeStarted{false};

std::atomic<bool> g_GCReady{false};

// ---- the collector's gate ---------------------------------------------------------------------
// A collection stops every other attached thread with a signal and scans its stack. A thread
// asleep on a lock inside libgc while a collection holds it cannot always take that signal (the
// thread sanitizer holds it until the lock is taken, which is never), and the collection would
// wait for it for good. So no thread ever waits inside libgc for a collection:
//   - every call into libgc is a collector call (CollectorCall), marked in the thread's slot;
//   - libgc starts no collection of its own: the runtime starts them (Collect) once no other
//     thread is inside a collector call, and a thread that wants in meanwhile waits outside, in
//     a sleep that takes signals;
//   - a collector call that runs a long wait (an idle worker's sleep) or managed code (a
//     finalizer) leaves the gate for its duration (OutsideCollectorCall); a long wait is also a
//     blocking region of libgc's, so collections scan that thread as it was without signalling it.
struct alignas(64) GateSlot
{
    std::atomic<bool> inside{false};
    std::atomic<bool> claimed{true};
    int depth = 0;             // the owning thread's nested collector calls
    size_t allocated = 0;      // bytes this thread allocated since it last counted them in
    GateSlot* next = nullptr;  // slots are never freed: a thread that ends leaves its slot to the next
};
std::atomic<GateSlot*> g_Slots{nullptr};
std::atomic<bool> g_Exclusive{false};     // a collection (or the liveness walk) runs or waits to
std::atomic<GateSlot*> g_ExclusiveOwner{nullptr};
std::atomic<size_t> g_AllocatedSinceAsk{0};
thread_local GateSlot* t_Slot = nullptr;

// A thread's mark in its slot must be visible before it reads g_Exclusive, and the side taking
// the gate whole must see every mark after it set the flag: a store-load order on each side,
// which costs a full fence. Entering is the hot side (every allocation enters); taking the gate
// whole is rare (a collection, the liveness walk). So the taking side makes every running thread
// of the process pass a full barrier (membarrier) after it set the flag, and entering threads
// keep only the compiler's order. Where the kernel lacks the call, and under the thread
// sanitizer (which does not model it), entering threads fence themselves.
bool RegisterGateBarrier()
{
#if defined(__SANITIZE_THREAD__)
    return false;
#else
    return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
#endif
}
// Set during static initialisation, before any thread can enter.
const bool g_GateBarrier = RegisterGateBarrier();

inline void OrderMarkBeforeFlagCheck()
{
    if (g_GateBarrier)
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

struct SlotRelease
{
    bool armed = false;
    ~SlotRelease()
    {
        if (t_Slot != nullptr)
            t_Slot->claimed.store(false, std::memory_order_release);
        t_Slot = nullptr;
    }
};
thread_local SlotRelease t_SlotRelease;

GateSlot* MySlot()
{
    if (GateSlot* s = t_Slot) [[likely]]
        return s;
    t_SlotRelease.armed = true; // makes the thread's release run at its end
    GateSlot* mine = nullptr;
    for (GateSlot* s = g_Slots.load(std::memory_order_acquire); s != nullptr && mine == nullptr; s = s->next)
    {
        bool expected = false;
        if (!s->claimed.load(std::memory_order_relaxed) &&
            s->claimed.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
            mine = s;
    }
    if (mine == nullptr)
    {
        mine = new GateSlot();
        GateSlot* head = g_Slots.load(std::memory_order_relaxed);
        do
            mine->next = head;
        while (!g_Slots.compare_exchange_weak(head, mine, std::memory_order_seq_cst, std::memory_order_relaxed));
    }
    mine->depth = 0;
    mine->allocated = 0;
    t_Slot = mine;
    return mine;
}

// A sleep, never a spin: the thread sanitizer hands a held signal to a thread only in a call
// like this one, and a collection may be waiting for this thread's.
void Nap(int& round)
{
    timespec ts{0, round < 16 ? 20000L : 200000L};
    nanosleep(&ts, nullptr);
    ++round;
}

// The gate is held whole (or being taken): enter once it is free, unless this thread holds it.
__attribute__((noinline)) void EnterCollectorWhenFree(GateSlot* s)
{
    for (int round = 0;;)
    {
        if (g_ExclusiveOwner.load(std::memory_order_relaxed) == s)
            return;
        s->inside.store(false, std::memory_order_release);
        while (g_Exclusive.load(std::memory_order_acquire))
            Nap(round);
        s->inside.store(true, std::memory_order_relaxed);
        OrderMarkBeforeFlagCheck();
        if (!g_Exclusive.load(std::memory_order_acquire))
            return;
    }
}

// Inline: every allocation enters.
inline void EnterCollector()
{
    GateSlot* s = MySlot();
    if (s->depth++ > 0)
        return;
    s->inside.store(true, std::memory_order_relaxed);
    OrderMarkBeforeFlagCheck();
    if (g_Exclusive.load(std::memory_order_acquire)) [[unlikely]]
        EnterCollectorWhenFree(s);
}

void LeaveCollector()
{
    GateSlot* s = t_Slot;
    if (--s->depth == 0)
        s->inside.store(false, std::memory_order_release);
}

struct CollectorCall
{
    CollectorCall() { EnterCollector(); }
    ~CollectorCall() { LeaveCollector(); }
    CollectorCall(const CollectorCall&) = delete;
    CollectorCall& operator=(const CollectorCall&) = delete;
};

struct OutsideCollectorCall
{
    GateSlot* slot = MySlot();
    int depth = slot->depth;
    OutsideCollectorCall()
    {
        slot->depth = 0;
        slot->inside.store(false, std::memory_order_release);
    }
    ~OutsideCollectorCall()
    {
        if (depth == 0)
            return;
        EnterCollector(); // waits for a collection that started meanwhile
        slot->depth = depth;
    }
    OutsideCollectorCall(const OutsideCollectorCall&) = delete;
    OutsideCollectorCall& operator=(const OutsideCollectorCall&) = delete;
};

// Only a thread outside every collector call may take the gate whole: one inside would wait for
// the owner while the owner waits for it.
void BeginExclusive()
{
    GateSlot* me = MySlot();
    for (int round = 0;;)
    {
        bool expected = false;
        if (g_Exclusive.compare_exchange_strong(expected, true, std::memory_order_seq_cst))
            break;
        Nap(round);
    }
    g_ExclusiveOwner.store(me, std::memory_order_relaxed);
    // Every thread that entered before it could see the flag has its mark visible after this.
    if (g_GateBarrier)
        syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
    // Calls already inside run to their end (they hold libgc's lock only briefly); new ones wait.
    for (GateSlot* s = g_Slots.load(std::memory_order_seq_cst); s != nullptr; s = s->next)
        for (int round = 0; s != me && s->inside.load(std::memory_order_seq_cst);)
            Nap(round);
}

void EndExclusive()
{
    g_ExclusiveOwner.store(nullptr, std::memory_order_relaxed);
    g_Exclusive.store(false, std::memory_order_seq_cst);
}

// libgc's own collections stay off (GC_disable) but for these calls. With `full`, a whole
// collection. Else one where libgc would have started it by itself: it collects only once the
// heap runs out of free space (and enough was allocated since the last one, which it decides);
// until then it allocates from the free space. Asked near that point, it decides the same.
size_t g_FreeAfterCollection = 0; // changed only with the gate held whole
constexpr size_t kAskEvery = 1u << 20;
void Collect(bool full)
{
    BeginExclusive();
    GC_word heap = 0, free = 0, unmapped = 0, since = 0, total = 0;
    GC_get_heap_usage_safe(&heap, &free, &unmapped, &since, &total);
    const bool due = full || free <= 2 * kAskEvery || since + 2 * kAskEvery >= g_FreeAfterCollection;
    if (due)
    {
        const GC_word before = GC_get_gc_no();
        GC_enable();
        if (full)
            GC_gcollect();
        else
            GC_collect_a_little();
        GC_disable();
        if (GC_get_gc_no() != before)
        {
            GC_get_heap_usage_safe(&heap, &free, &unmapped, &since, &total);
            g_FreeAfterCollection = free;
        }
    }
    EndExclusive();
}

// Allocations are counted in per thread and pace the asks: libgc's own rule decides.
constexpr size_t kCountInEvery = 64u << 10;
void CountAllocation(size_t bytes)
{
    GateSlot* s = MySlot();
    s->allocated += bytes;
    if (s->allocated < kCountInEvery || s->depth > 0)
        return;
    size_t total = g_AllocatedSinceAsk.fetch_add(s->allocated, std::memory_order_relaxed) + s->allocated;
    s->allocated = 0;
    if (total >= kAskEvery && g_AllocatedSinceAsk.exchange(0, std::memory_order_relaxed) >= kAskEvery)
        Collect(false);
}

void StartGC()
{
    std::call_once(g_GCOnce, [] {
        // Finalizers run only from RunPendingFinalizers, at a point the engine chooses.
        GC_set_finalize_on_demand(1);
#if defined(__SANITIZE_THREAD__)
        // The sanitizer runs a held signal's handler with every signal blocked and keeps that
        // mask in one place per thread; a restart signal held again inside the stop handler's
        // wait overwrote it, and the stopped thread came back with every signal blocked: the
        // next collection could not stop it and aborted. A signal it counts as synchronous
        // reaches the handler at once instead (the restart handler does nothing but wake it).
        GC_set_thr_restart_signal(SIGSYS);
#endif
        GC_INIT();
        GC_disable(); // the runtime starts collections itself: see the gate above
        // The collector starts with a heap of a few hundred KiB and collects whenever a third of
        // it has been allocated again: a script reading a 10,000-vertex mesh (120 KiB) every
        // frame would pay a whole collection (roots of every loaded library) each dozen calls.
        // A starting heap of its working size spaces collections out; pages stay untouched
        // until used.
        GC_expand_hp(32u << 20);
        GC_allow_register_threads();
        InstallEngineThreadHooks(); // engine threads started from now on attach themselves
        g_GCReady.store(true, std::memory_order_release);
    });
}

// Every allocation asks: once started, a load instead of call_once's per-call thread-local setup.
inline void EnsureGC()
{
    if (!g_GCReady.load(std::memory_order_acquire)) [[unlikely]]
        StartGC();
}

// Runs inside the collector's C code: nothing may unwind through it. An exception that leaves a
// finalizer was caught by nobody: it goes to the domain's unhandled-exception event.
void FinalizerTrampoline(void* obj, void* fn)
{
    OutsideCollectorCall managed; // a finalizer may allocate, wait and collect like any code
    try
    {
        reinterpret_cast<void (*)(RtObject*)>(fn)(static_cast<RtObject*>(obj));
    }
    catch (const ManagedException& e)
    {
        if (!RaiseUnhandledException(reinterpret_cast<RtObject*>(e.Object()), true))
            ErrorStringMsg("Vantix: a finalizer raised %s: %s", e.Class() ? e.Class()->name.c_str() : "?", e.Message().c_str());
    }
    catch (...)
    {
        ErrorString("Vantix: a finalizer raised a native exception");
    }
}

} // namespace

#if defined(ZAVEL_ASSERTS)
void CheckAttached(); // [SECTION] Threads
#endif

static void* AllocManaged(size_t size, bool references)
{
#if defined(ZAVEL_ASSERTS)
    CheckAttached();
#endif
    void* p;
    {
        CollectorCall call;
        p = references ? GC_MALLOC(size) : GC_MALLOC_ATOMIC(size);
    }
    if (p == nullptr)
        ThrowNew(ClassOf<System::OutOfMemoryException>(), "Out of memory.");
    if (!references)
        std::memset(p, 0, size);
    CountAllocation(size);
    return p;
}

RtObject* AllocObject(RtClass* klass)
{
    EnsureGC();
    if (klass == nullptr)
        ThrowNullReference();
    if ((klass->flags & (kTypeAbstract | kTypeInterface)) != 0 && klass->rank == 0 && !klass->valueType)
        ThrowFormat(ClassOf<System::InvalidOperationException>(), "Cannot create an instance of abstract class %s",
                    klass->name.c_str());
    RtObject* o = static_cast<RtObject*>(AllocManaged(klass->instanceSize < 16 ? 16 : klass->instanceSize, klass->hasReferences));
    o->klass = klass;
    if (auto fin = klass->finalizer)
    {
        CollectorCall call;
        GC_register_finalizer_no_order(o, &FinalizerTrampoline, reinterpret_cast<void*>(fin), nullptr, nullptr);
    }
    return o;
}

RtObject* AllocObjectSized(RtClass* klass, size_t size)
{
    EnsureGC();
    RtObject* o = static_cast<RtObject*>(AllocManaged(size < 16 ? 16 : size, klass->hasReferences));
    o->klass = klass;
    return o;
}

bool ArrayHoldsReferences(const RtArrayHeader* array) { return array != nullptr && array->klass->hasReferences; }

RtArrayHeader* NewArrayRaw(RtClass* elementClass, int64_t length)
{
    EnsureGC();
    if (elementClass == nullptr)
        ThrowArgumentNull("elementType");
    if (length < 0)
        Throw<System::OverflowException>("Arithmetic operation resulted in an overflow.");
    const int64_t es = ElementSizeOf(elementClass);
    // 2^31 elements of at most 2^16 bytes: no overflow in the product below.
    if (length > INT32_MAX || es > 65536)
        Throw<System::OutOfMemoryException>("Array dimensions exceeded supported range.");
    RtClass* ak = ArrayClassOf(elementClass, 1);
    size_t size = 32 + static_cast<size_t>(length) * static_cast<size_t>(es);
    RtArrayHeader* a = static_cast<RtArrayHeader*>(AllocManaged(size, ak->hasReferences));
    a->klass = ak;
    a->maxLength = static_cast<uintptr_t>(length);
    return a;
}

void* AllocCoroutineFrame(size_t bytes)
{
    EnsureGC();
#if defined(ZAVEL_ASSERTS)
    CheckAttached();
#endif
    void* p = AllocCollectorMemory(bytes, CollectorMemory::Collected); // the frame's locals may hold references
    if (p == nullptr)
        ThrowNew(ClassOf<System::OutOfMemoryException>(), "Out of memory.");
    return p;
}

void FreeCoroutineFrame(void* frame) { FreeCollectorMemory(frame); }

void* AllocCollectorMemory(size_t bytes, CollectorMemory kind)
{
    EnsureGC();
    void* p;
    {
        CollectorCall call;
        switch (kind)
        {
        case CollectorMemory::Collected: p = GC_MALLOC(bytes); break;
        case CollectorMemory::CollectedUnscanned: p = GC_MALLOC_ATOMIC(bytes); break;
        case CollectorMemory::Rooted: p = GC_MALLOC_UNCOLLECTABLE(bytes); break;
        default: p = GC_MALLOC_ATOMIC_UNCOLLECTABLE(bytes); break;
        }
    }
    // Rooted memory is never garbage: it paces no collection (and its callers often hold locks).
    if (p != nullptr && (kind == CollectorMemory::Collected || kind == CollectorMemory::CollectedUnscanned))
        CountAllocation(bytes);
    return p;
}

void FreeCollectorMemory(void* p)
{
    if (p == nullptr)
        return;
    CollectorCall call;
    GC_FREE(p);
}

CollectorScope::CollectorScope() { EnterCollector(); }
CollectorScope::~CollectorScope() { LeaveCollector(); }

void CollectGarbage()
{
    EnsureGC();
    Collect(true);
}

int RunPendingFinalizers()
{
    EnsureGC();
    // A finalizer that allocates may start a collection and queue more: those wait for the next
    // call instead of running nested.
    static thread_local bool running = false;
    if (running)
        return 0;
    running = true;
    int n;
    {
        CollectorCall call; // each finalizer leaves it while it runs
        n = GC_invoke_finalizers();
    }
    running = false;
    return n;
}

int RunFrameFinalizers()
{
    EnsureGC();
    if (!Thread::CurrentThreadIsMainThread())
    {
        // Finalizers touch what the main thread owns; running them here would race it.
        static std::atomic<bool> s_Reported{false};
        if (!s_Reported.exchange(true))
            ErrorString("Vantix: RunFrameFinalizers was called off the main thread; the finalizers wait for the main thread");
        return 0;
    }
    if (!GC_should_invoke_finalizers())
        return 0;
    return RunPendingFinalizers();
}

size_t ManagedHeapSize()
{
    EnsureGC();
    CollectorCall call;
    return GC_get_heap_size();
}

bool IsRuntimeInitialized() { return g_RuntimeStarted.load(); }

namespace
{
struct RangeFill
{
    HeapRange* at;
    size_t left;
};
void CountReachable(void*, size_t, void* count) { ++*static_cast<size_t*>(count); }
void StoreReachable(void* obj, size_t bytes, void* fill)
{
    auto* f = static_cast<RangeFill*>(fill);
    if (f->left == 0)
        return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(obj);
    *f->at++ = HeapRange{begin, begin + bytes};
    --f->left;
}
void* CountReachableLocked(void* count)
{
    GC_enumerate_reachable_objects_inner(&CountReachable, count);
    return nullptr;
}
void* StoreReachableLocked(void* fill)
{
    GC_enumerate_reachable_objects_inner(&StoreReachable, fill);
    return nullptr;
}
} // namespace

std::vector<HeapRange> ReachableHeapRanges()
{
    EnsureGC();
    std::vector<HeapRange> ranges;
    // The mark bits are those of this collection only while nothing allocates: the gate is held
    // throughout, and the list is sized outside libgc's lock (nothing allocates under it).
    BeginExclusive();
    GC_enable();
    GC_gcollect();
    GC_disable();
    size_t count = 0;
    GC_call_with_alloc_lock(&CountReachableLocked, &count);
    ranges.resize(count);
    RangeFill fill{ranges.data(), count};
    GC_call_with_alloc_lock(&StoreReachableLocked, &fill);
    EndExclusive();
    ranges.resize(count - fill.left);
    std::sort(ranges.begin(), ranges.end(), [](const HeapRange& a, const HeapRange& b) { return a.begin < b.begin; });
    size_t kept = 0;
    for (const HeapRange& r : ranges)
    {
        if (kept > 0 && ranges[kept - 1].end >= r.begin)
            ranges[kept - 1].end = std::max(ranges[kept - 1].end, r.end);
        else
            ranges[kept++] = r;
    }
    ranges.resize(kept);
    return ranges;
}

namespace
{
// What the last shutdown showed the leak checker; a new start takes it back (the objects live on
// and change, and the next shutdown shows them again).
std::vector<HeapRange> g_LeakCheckerRoots;

void ShowLiveHeapToLeakChecker()
{
#if defined(VANTIX_LEAK_CHECKER)
    g_LeakCheckerRoots = ReachableHeapRanges();
    for (const HeapRange& r : g_LeakCheckerRoots)
        __lsan_register_root_region(reinterpret_cast<void*>(r.begin), r.end - r.begin);
#endif
}

void HideHeapFromLeakChecker()
{
#if defined(VANTIX_LEAK_CHECKER)
    for (const HeapRange& r : g_LeakCheckerRoots)
        __lsan_unregister_root_region(reinterpret_cast<void*>(r.begin), r.end - r.begin);
#endif
    g_LeakCheckerRoots.clear();
}
} // namespace

// ============================================================================================
// [SECTION] Core classes
// ============================================================================================
namespace
{
RtClass* RegisterCore(int which, const char* ns, const char* name, RtClass* parent, uint32_t flags, uint32_t size,
                      bool valueType, bool references)
{
    ClassDesc d{};
    d.image = "mscorlib.dll";
    d.nameSpace = ns;
    d.name = name;
    d.parent = parent;
    d.flags = flags;
    d.instanceSize = size;
    d.valueType = valueType;
    RtClass* k = RegisterClass(d);
    k->hasReferences = references;
    if (which >= 0)
        SetCoreClass(which, k);
    return k;
}

struct SystemType : System::Object
{
    RtClass* impl;
};
} // namespace

void RegisterCoreClasses()
{
    static std::atomic<bool> done{false};
    if (done.load())
        return;
    BeginClassRegistration();
    if (!done.load())
    {
        const uint32_t pub = kTypePublic, sealedPub = kTypePublic | kTypeSealed;
        RtClass* obj = RegisterCore(kCoreObject, "System", "Object", nullptr, pub | kTypeSerializable, 16, false, true);
        RtClass* vt = RegisterCore(kCoreValueType, "System", "ValueType", obj, pub | kTypeAbstract, 16, false, true);
        RegisterCore(kCoreEnum, "System", "Enum", vt, pub | kTypeAbstract, 16, false, true);
        struct P { int id; const char* name; uint32_t size; };
        static const P prims[] = {
            {kCoreVoid, "Void", 0}, {kCoreBoolean, "Boolean", 1}, {kCoreChar, "Char", 2}, {kCoreSByte, "SByte", 1},
            {kCoreByte, "Byte", 1}, {kCoreInt16, "Int16", 2}, {kCoreUInt16, "UInt16", 2}, {kCoreInt32, "Int32", 4},
            {kCoreUInt32, "UInt32", 4}, {kCoreInt64, "Int64", 8}, {kCoreUInt64, "UInt64", 8}, {kCoreSingle, "Single", 4},
            {kCoreDouble, "Double", 8}, {kCoreIntPtr, "IntPtr", 8}, {kCoreUIntPtr, "UIntPtr", 8},
        };
        for (const P& p : prims)
        {
            RtClass* k = RegisterCore(p.id, "System", p.name, vt, sealedPub | kTypeSerializable, 16 + p.size, true, false);
            if (p.size != 0)
                AddField(k, "m_value", k, 16, kFieldPrivate);
        }
        RegisterCore(kCoreString, "System", "String", obj, sealedPub | kTypeSerializable, 20, false, false);
        RegisterCore(kCoreArray, "System", "Array", obj, pub | kTypeAbstract | kTypeSerializable, 32, false, true);
        RtClass* type = RegisterCore(kCoreType, "System", "Type", obj, pub, sizeof(SystemType), false, false);
        (void)type;
        RtClass* del = RegisterCore(kCoreDelegate, "System", "Delegate", obj, pub | kTypeAbstract, 16, false, true);
        RegisterCore(kCoreMulticastDelegate, "System", "MulticastDelegate", del, pub | kTypeAbstract, 16, false, true);
        RegisterCore(kCoreAttribute, "System", "Attribute", obj, pub | kTypeAbstract, 16, false, true);
        const uint32_t iface = kTypePublic | kTypeInterface | kTypeAbstract;
        RtClass* enumerable = RegisterCore(kCoreIEnumerable, "System.Collections", "IEnumerable", nullptr, iface, 16, false, true);
        RtClass* ienum = RegisterCore(kCoreIEnumerator, "System.Collections", "IEnumerator", nullptr, iface, 16, false, true);
        RtClass* idisp = RegisterCore(kCoreIDisposable, "System", "IDisposable", nullptr, iface, 16, false, true);
        const uint16_t abstractVirtual = kMethodPublic | kMethodVirtual | kMethodAbstract | kMethodNewSlot;
        AddMethod(ienum, "MoveNext", CoreClass(kCoreBoolean), nullptr, 0, abstractVirtual, 0, nullptr, nullptr);
        AddMethod(ienum, "get_Current", obj, nullptr, 0, abstractVirtual, 0, nullptr, nullptr);
        AddMethod(ienum, "Reset", CoreClass(kCoreVoid), nullptr, 0, abstractVirtual, 0, nullptr, nullptr);
        AddMethod(idisp, "Dispose", CoreClass(kCoreVoid), nullptr, 0, abstractVirtual, 0, nullptr, nullptr);
        AddMethod(enumerable, "GetEnumerator", ienum, nullptr, 0, abstractVirtual, 0, nullptr, nullptr);
        RtClass* coll = RegisterCore(-1, "System.Collections", "ICollection", nullptr, iface, 16, false, true);
        AddInterface(coll, enumerable);
        RtClass* dict = RegisterCore(kCoreIDictionary, "System.Collections", "IDictionary", nullptr, iface, 16, false, true);
        AddInterface(dict, coll);
        RtClass* list = RegisterCore(kCoreIList, "System.Collections", "IList", nullptr, iface, 16, false, true);
        AddInterface(list, coll);
        done.store(true);
    }
    EndClassRegistration();
}

void InitializeCore()
{
    EnsureGC();
    RegisterCoreClasses();
    GetOrCreateImage("mscorlib.dll");
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterRuntimeClasses();
        ClassOf<SynchronizationLockException>();
    });
    HideHeapFromLeakChecker();
    g_RuntimeStarted.store(true);
}
} // namespace Vantix

Vantix::RtClass* System::Object::StaticClass() { return Vantix::CoreClass(Vantix::kCoreObject); }
Vantix::RtClass* System::String::StaticClass() { return Vantix::CoreClass(Vantix::kCoreString); }

namespace Vantix
{
// System.Type objects: one per class, kept alive by a handle in the class.
RtObject* GetSystemTypeObject(RtClass* k)
{
    if (k == nullptr)
        return nullptr;
    // Made once and kept by its handle: later asks (every typed component query) take no lock.
    if (RtObject* made = k->typeObject.load(std::memory_order_acquire))
        return made;
    BeginClassRegistration();
    RtObject* o = k->typeObjectHandle ? GetGCHandleTarget(k->typeObjectHandle) : nullptr;
    if (o == nullptr)
    {
        o = AllocObject(CoreClass(kCoreType));
        reinterpret_cast<SystemType*>(o)->impl = k;
        k->typeObjectHandle = NewGCHandle(o);
    }
    k->typeObject.store(o, std::memory_order_release);
    EndClassRegistration();
    return o;
}

RtClass* ClassFromSystemType(RtObject* typeObject)
{
    if (typeObject == nullptr || typeObject->klass != CoreClass(kCoreType))
        return nullptr;
    return reinterpret_cast<SystemType*>(typeObject)->impl;
}

// ============================================================================================
// [SECTION] GC handles
// ============================================================================================
namespace
{
// Handle = (index << 2) | kind, index from 1. Slots live in fixed chunks so weak links never move.
constexpr uint32_t kHandleStrong = 1, kHandleWeak = 2;
constexpr uint32_t kChunkSlots = 1024;
constexpr uint32_t kMaxChunks = 1u << 16; // 2^26 handles of each kind

struct HandleTable
{
    std::mutex mutex;
    std::vector<void**> chunks; // strong: uncollectable (scanned) memory; weak: malloc (not scanned)
    std::vector<uint32_t> freeList;
    std::vector<bool> used; // by index: a second free of a handle must not list its slot twice
    uint32_t next = 1;
    size_t live = 0;
};
// Never destroyed: handles may be freed by static destructors of other modules at exit.
HandleTable& g_Strong = *new HandleTable();
HandleTable& g_Weak = *new HandleTable();

void** SlotFor(HandleTable& t, uint32_t index)
{
    uint32_t c = index / kChunkSlots;
    if (c >= t.chunks.size())
        return nullptr;
    return &t.chunks[c][index % kChunkSlots];
}

uint32_t AllocSlot(HandleTable& t, bool strong)
{
    if (!t.freeList.empty())
    {
        uint32_t i = t.freeList.back();
        t.freeList.pop_back();
        t.used[i] = true;
        return i;
    }
    uint32_t i = t.next;
    if (i / kChunkSlots >= t.chunks.size())
    {
        if (t.chunks.size() >= kMaxChunks)
            return 0;
        void** chunk = strong ? static_cast<void**>(AllocCollectorMemory(kChunkSlots * sizeof(void*), CollectorMemory::Rooted))
                              : static_cast<void**>(calloc(kChunkSlots, sizeof(void*)));
        if (chunk == nullptr)
            return 0;
        std::memset(chunk, 0, kChunkSlots * sizeof(void*));
        t.chunks.push_back(chunk);
    }
    t.next++;
    if (t.used.size() <= i)
        t.used.resize(static_cast<size_t>(i) + 1, false);
    t.used[i] = true;
    return i;
}

void* ReadWeak(void* slot) { return *static_cast<void**>(slot); }
} // namespace

namespace
{
uint32_t NewHandle(RtObject* obj, uint32_t kind)
{
    EnsureGC();
    const bool strong = kind == kHandleStrong;
    HandleTable& table = strong ? g_Strong : g_Weak;
    // Every handle table lock is taken inside a collector call: no collection stops a thread
    // holding one while another sleeps on it.
    CollectorCall call;
    std::lock_guard<std::mutex> lock(table.mutex);
    uint32_t i = AllocSlot(table, strong);
    if (i == 0)
    {
        ErrorString("Vantix: out of GC handles");
        return 0;
    }
    void** slot = SlotFor(table, i);
    *slot = obj;
    if (table.used.size() <= i)
        table.used.resize(i + 1);
    table.used[i] = true;
    // A weak slot is cleared by the collector when its target goes.
    if (!strong && obj != nullptr)
        GC_general_register_disappearing_link(slot, obj);
    table.live++;
    return (i << 2) | kind;
}
} // namespace

uint32_t NewGCHandle(RtObject* obj) { return NewHandle(obj, kHandleStrong); }
uint32_t NewWeakGCHandle(RtObject* obj) { return NewHandle(obj, kHandleWeak); }

RtObject* GetGCHandleTarget(uint32_t handle)
{
    uint32_t i = handle >> 2;
    if ((handle & 3) == kHandleStrong)
    {
        CollectorCall call;
        std::lock_guard<std::mutex> lock(g_Strong.mutex);
        void** s = SlotFor(g_Strong, i);
        return s ? static_cast<RtObject*>(*s) : nullptr;
    }
    if ((handle & 3) == kHandleWeak)
    {
        CollectorCall call;
        std::lock_guard<std::mutex> lock(g_Weak.mutex);
        void** s = SlotFor(g_Weak, i);
        if (s == nullptr)
            return nullptr;
        // Under the allocator lock the collector cannot clear the link between read and use.
        return static_cast<RtObject*>(GC_call_with_alloc_lock(&ReadWeak, s));
    }
    return nullptr;
}

void FreeGCHandle(uint32_t handle)
{
    uint32_t i = handle >> 2;
    HandleTable* t = (handle & 3) == kHandleStrong ? &g_Strong : (handle & 3) == kHandleWeak ? &g_Weak : nullptr;
    if (t == nullptr || i == 0)
        return;
    CollectorCall call;
    std::lock_guard<std::mutex> lock(t->mutex);
    void** s = SlotFor(*t, i);
    if (s == nullptr || i >= t->next || i >= t->used.size() || !t->used[i])
        return;
    t->used[i] = false;
    if (t == &g_Weak)
        GC_unregister_disappearing_link(s);
    *s = nullptr;
    t->freeList.push_back(i);
    t->live--;
}

size_t LiveGCHandleCount()
{
    CollectorCall call;
    std::lock_guard<std::mutex> a(g_Strong.mutex);
    std::lock_guard<std::mutex> b(g_Weak.mutex);
    return g_Strong.live + g_Weak.live;
}

// ============================================================================================
// [SECTION] Threads
// ============================================================================================
struct RtThread
{
    std::thread::id id;
    bool registeredByUs;
    bool registered; // known to the collector, by us or before
};
namespace
{
thread_local RtThread* t_Thread = nullptr;
thread_local bool t_KnownToCollector = false; // registered without AttachCurrentThread (the main thread)

// Engine threads (Runtime/Core's Thread) attach for as long as they run; a managed exception that
// escapes one goes to the domain's unhandled-exception event.
void* AttachEngineThread() { return AttachCurrentThread(); }
void DetachEngineThread(void* token) { DetachThread(static_cast<RtThread*>(token)); }

// An attached thread's idle sleep is a blocking call to the collector: a collection scans the
// thread's stack as it was on entry and sends it no stop signal (one to a thread asleep in a raw
// futex call arrives only when it wakes under the thread sanitizer). The sleep is outside the
// gate, so collections run meanwhile; a thread that wakes during one waits for its end, still
// in the blocking call, before it goes on.
struct IdleCall
{
    IdleWaitFunction wait;
    void* data;
};
void* RunIdleCall(void* call)
{
    IdleCall* c = static_cast<IdleCall*>(call);
    OutsideCollectorCall sleeping;
    c->wait(c->data);
    return nullptr;
}
void IdleWaitOutsideCollections(IdleWaitFunction wait, void* data)
{
    if (t_Thread == nullptr || !t_Thread->registered)
    {
        wait(data);
        return;
    }
    IdleCall call{wait, data};
    CollectorCall entering; // libgc takes its lock to enter the blocking call
    GC_do_blocking(&RunIdleCall, &call);
}
void EngineThreadUncaught()
{
    try
    {
        throw;
    }
    catch (const ManagedException& e)
    {
        if (!RaiseUnhandledException(reinterpret_cast<RtObject*>(e.Object()), true))
            ErrorStringMsg("Vantix: %s escaped an engine thread: %s", e.Class() ? e.Class()->name.c_str() : "?", e.Message().c_str());
    }
    catch (...)
    {
        std::terminate(); // not ours to announce
    }
}
} // namespace

void InstallEngineThreadHooks()
{
    ThreadHooks hooks;
    hooks.onStart = &AttachEngineThread;
    hooks.onExit = &DetachEngineThread;
    hooks.onUncaught = &EngineThreadUncaught;
    Thread::SetHooks(hooks);
    SetIdleWaitHook(&IdleWaitOutsideCollections);
}

#if defined(ZAVEL_ASSERTS)
// The collector neither scans nor stops a thread it does not know: what such a thread allocates
// can be freed under it, and a collection it starts aborts. Refuse it plainly instead.
void CheckAttached()
{
    if (t_Thread != nullptr || t_KnownToCollector)
        return;
    bool registered;
    {
        CollectorCall call;
        registered = GC_thread_is_registered();
    }
    if (registered)
    {
        t_KnownToCollector = true;
        return;
    }
    char name[32] = "?";
    pthread_getname_np(pthread_self(), name, sizeof(name));
    ErrorStringMsg("Vantix: managed allocation on thread '%s', which is not attached to the runtime "
                   "(AttachCurrentThread first, DetachThread before it ends)", name);
    std::fprintf(stderr, "Vantix: managed allocation on thread '%s', which is not attached to the runtime\n", name);
    std::abort();
}
#endif

RtThread* AttachCurrentThread()
{
    EnsureGC();
    if (t_Thread != nullptr)
        return t_Thread;
    RtThread* t = new RtThread{std::this_thread::get_id(), false, true};
    CollectorCall call;
    if (!GC_thread_is_registered())
    {
        GC_stack_base sb;
        if (GC_get_stack_base(&sb) == GC_SUCCESS && GC_register_my_thread(&sb) == GC_SUCCESS)
            t->registeredByUs = true;
        else
        {
            t->registered = false;
            ErrorString("Vantix: could not register the thread with the collector");
        }
    }
    t_Thread = t;
    return t;
}

void DetachThread(RtThread* thread)
{
    if (thread == nullptr || thread != t_Thread)
        return;
    if (thread->registeredByUs)
    {
        CollectorCall call;
        GC_unregister_my_thread();
    }
    t_Thread = nullptr;
    t_KnownToCollector = false;
    delete thread;
}

RtThread* CurrentThread() { return t_Thread; }

// ============================================================================================
// [SECTION] Boxing and invocation
// ============================================================================================
// Out of line: which of the two kinds a slot holds is the class's, known only at run time. Inlined
// into a caller boxing a small value (a bool result), the optimiser took the reference branch's
// pointer-sized read of it for an overrun it can never be.
[[gnu::noinline]] RtObject* BoxRaw(RtClass* klass, const void* value)
{
    if (klass == nullptr)
        return nullptr;
    if (!klass->valueType)
        return *static_cast<RtObject* const*>(value); // a reference boxes to itself
    RtObject* o = AllocObject(klass);
    std::memcpy(reinterpret_cast<char*>(o) + 16, value, klass->instanceSize - 16);
    return o;
}

void* UnboxRaw(RtObject* boxed) { return boxed ? reinterpret_cast<char*>(boxed) + 16 : nullptr; }

static RtClass* UnboxKind(RtClass* k) { return k && k->isEnum ? k->enumUnderlying : k; }

void CheckUnbox(RtObject* boxed, RtClass* target)
{
    if (boxed == nullptr)
        ThrowNullReference();
    if (boxed->klass != target && UnboxKind(boxed->klass) != UnboxKind(target))
        ThrowInvalidCast(boxed->klass, target);
}

RtObject* Invoke(const RtMethod* method, void* self, void** args, RtObject** exc) { return InvokeInline(method, self, args, exc); }

void ThrowNoInvoker(const RtMethod* method)
{
    ThrowFormat(ClassOf<System::ExecutionEngineException>(),
                "Attempting to call method '%s::%s' for which no ahead of time (AOT) code was generated.",
                method->klass->name.c_str(), method->name.c_str());
}

void ThrowFromNativeException(const std::exception& e) { ThrowNew(ClassOf<System::ExecutionEngineException>(), e.what()); }

void ThrowOutOfMemory() { Throw<System::OutOfMemoryException>("Out of memory."); }

void RethrowAsManaged()
{
    try
    {
        throw;
    }
    catch (const ManagedException&)
    {
        throw;
    }
    catch (const std::bad_alloc&)
    {
        ThrowOutOfMemory();
    }
    catch (const std::exception& e)
    {
        ThrowFromNativeException(e);
    }
}

RtMethod* FindMethod(RtClass* klass, const char* name, int paramCount)
{
    for (RtClass* k = klass; k != nullptr; k = k->parent)
        for (RtMethod* m : k->methods)
            if (m->name == name && (paramCount < 0 || static_cast<int>(m->params.size()) == paramCount) &&
                (m->extra & kMethodGenericDefinition) == 0)
                return m;
    return nullptr;
}

RtMethod* GetVirtualMethod(RtObject* obj, RtMethod* method)
{
    if (obj == nullptr || method == nullptr || (method->attrs & kMethodVirtual) == 0 || (method->attrs & kMethodFinal) != 0)
        return method;
    RtClass* k = obj->klass;
    if ((method->klass->flags & kTypeInterface) != 0)
    {
        // The class's interface table first: the same slot a typed interface call reaches.
        int32_t offset = InterfaceOffsetOf(k, method->klass);
        if (offset >= 0 && method->slot >= 0 && static_cast<size_t>(offset + method->slot) < k->vtable.size())
            return k->vtable[offset + method->slot];
        for (RtClass* c = k; c != nullptr; c = c->parent)
            for (RtMethod* m : c->methods)
                if (m->name == method->name && m->params.size() == method->params.size() && (m->attrs & kMethodStatic) == 0)
                    return m;
        return method;
    }
    if (method->slot >= 0 && static_cast<size_t>(method->slot) < k->vtable.size() && IsSubclassOrSame(k, method->klass))
        return k->vtable[method->slot];
    return method;
}

void ThrowAbstractCall(const RtObject* self, const VirtualSlot* slot)
{
    const RtClass* k = self ? self->klass : nullptr;
    const RtMethod* m = k && slot && slot->index >= 0 && static_cast<size_t>(slot->index) < k->vtable.size()
                            ? k->vtable[slot->index]
                            : nullptr;
    ThrowFormat(ClassOf<System::MissingMethodException>(), "Abstract method '%s::%s' has no implementation in '%s'.",
                m ? m->klass->name.c_str() : "?", m ? m->name.c_str() : "?", k ? k->name.c_str() : "?");
}

RtObject* AbstractInvoker(const RtMethod* method, void* self, void**)
{
    if (self == nullptr)
        ThrowNullReference();
    ThrowFormat(ClassOf<System::MissingMethodException>(), "Abstract method '%s::%s' has no implementation in '%s'.",
                method->klass->name.c_str(), method->name.c_str(), static_cast<RtObject*>(self)->klass->name.c_str());
}

void ThrowNotImplementedInterface(const RtObject* self, const void* key)
{
    (void)key;
    ThrowFormat(ClassOf<System::InvalidCastException>(), "'%s' does not implement the interface called through.",
                self->klass->name.c_str());
}

bool RunDefaultConstructor(RtObject* obj, RtObject** exc)
{
    if (exc)
        *exc = nullptr;
    if (obj == nullptr)
        return false;
    RtMethod* ctor = nullptr;
    for (RtMethod* m : obj->klass->methods)
        if (m->name == ".ctor" && m->params.empty())
            ctor = m;
    if (ctor == nullptr)
        return false;
    Invoke(ctor, obj, nullptr, exc);
    return exc == nullptr || *exc == nullptr;
}

// ============================================================================================
// [SECTION] Monitors
// ============================================================================================
namespace
{
struct RtMonitor
{
    std::mutex mutex;
    std::condition_variable ownerFree;
    std::condition_variable pulsed;
    std::thread::id owner;
    int recursion = 0;
    int waiters = 0;
    int pendingPulses = 0;
};

std::atomic<size_t> g_UnscannedMonitors{0};

// The finalizer an unscanned object gets with its monitor; any finalizer it had runs after it.
struct MonitorChain
{
    RtMonitor* monitor;
    GC_finalization_proc previous;
    void* previousData;
};
void FreeMonitorOf(void* obj, void* data)
{
    auto* chain = static_cast<MonitorChain*>(data);
    chain->monitor->~RtMonitor();
    FreeCollectorMemory(chain->monitor);
    static_cast<RtObject*>(obj)->monitor = nullptr;
    g_UnscannedMonitors.fetch_sub(1, std::memory_order_relaxed);
    GC_finalization_proc previous = chain->previous;
    void* previousData = chain->previousData;
    delete chain;
    if (previous != nullptr)
        previous(obj, previousData);
}

RtMonitor* MonitorOf(RtObject* obj)
{
    if (obj == nullptr)
        ThrowArgumentNull("obj");
    void* m = __atomic_load_n(&obj->monitor, __ATOMIC_ACQUIRE);
    if (m != nullptr)
        return static_cast<RtMonitor*>(m);
    // Objects the collector does not scan (strings, primitive arrays, boxed numbers) cannot keep
    // their monitor alive through the header: theirs is uncollectable and freed by a finalizer
    // of the object, which runs with the other finalizers once the object is gone.
    const bool scanned = obj->klass->hasReferences;
    void* mem = AllocCollectorMemory(sizeof(RtMonitor), scanned ? CollectorMemory::CollectedUnscanned : CollectorMemory::RootedUnscanned);
    if (mem == nullptr)
        Throw<System::OutOfMemoryException>("Out of memory.");
    RtMonitor* fresh = ::new (mem) RtMonitor();
    void* expected = nullptr;
    if (__atomic_compare_exchange_n(&obj->monitor, &expected, fresh, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    {
        if (!scanned)
        {
            auto* chain = new MonitorChain{fresh, nullptr, nullptr};
            CollectorCall call;
            GC_register_finalizer_no_order(obj, &FreeMonitorOf, chain, &chain->previous, &chain->previousData);
            g_UnscannedMonitors.fetch_add(1, std::memory_order_relaxed);
        }
        return fresh;
    }
    fresh->~RtMonitor();
    if (!scanned)
        FreeCollectorMemory(mem);
    return static_cast<RtMonitor*>(expected);
}

struct SynchronizationLockException : System::SystemException
{
    VANTIX_OBJECT(SynchronizationLockException);
};
} // namespace
} // namespace Vantix

VANTIX_DEFINE(Vantix::SynchronizationLockException, System::SystemException, "mscorlib.dll", "System.Threading",
              "SynchronizationLockException", Vantix::kTypePublic) {}

namespace Vantix
{
bool MonitorTryEnter(RtObject* obj, int timeoutMs)
{
    RtMonitor* m = MonitorOf(obj);
    std::unique_lock<std::mutex> lock(m->mutex);
    const auto me = std::this_thread::get_id();
    auto free = [&] { return m->owner == std::thread::id() || m->owner == me; };
    if (timeoutMs < 0)
        m->ownerFree.wait(lock, free);
    else if (!m->ownerFree.wait_for(lock, std::chrono::milliseconds(timeoutMs), free))
        return false;
    m->owner = me;
    m->recursion++;
    return true;
}

size_t UnscannedMonitorCount() { return g_UnscannedMonitors.load(std::memory_order_relaxed); }

void MonitorEnter(RtObject* obj) { MonitorTryEnter(obj, -1); }

void MonitorExit(RtObject* obj)
{
    RtMonitor* m = MonitorOf(obj);
    std::unique_lock<std::mutex> lock(m->mutex);
    if (m->owner != std::this_thread::get_id())
    {
        lock.unlock();
        Throw<SynchronizationLockException>("Object synchronization method was called from an unsynchronized block of code.");
    }
    if (--m->recursion == 0)
    {
        m->owner = std::thread::id();
        m->ownerFree.notify_one();
    }
}

bool MonitorWait(RtObject* obj, int timeoutMs)
{
    RtMonitor* m = MonitorOf(obj);
    std::unique_lock<std::mutex> lock(m->mutex);
    const auto me = std::this_thread::get_id();
    if (m->owner != me)
    {
        lock.unlock();
        Throw<SynchronizationLockException>("Object synchronization method was called from an unsynchronized block of code.");
    }
    const int saved = m->recursion;
    m->owner = std::thread::id();
    m->recursion = 0;
    m->waiters++;
    m->ownerFree.notify_one();
    auto hasPulse = [&] { return m->pendingPulses > 0; };
    bool got = timeoutMs < 0 ? (m->pulsed.wait(lock, hasPulse), true)
                             : m->pulsed.wait_for(lock, std::chrono::milliseconds(timeoutMs), hasPulse);
    if (got)
        m->pendingPulses--;
    m->waiters--;
    m->ownerFree.wait(lock, [&] { return m->owner == std::thread::id(); });
    m->owner = me;
    m->recursion = saved;
    return got;
}

void MonitorPulse(RtObject* obj)
{
    RtMonitor* m = MonitorOf(obj);
    std::lock_guard<std::mutex> lock(m->mutex);
    if (m->waiters > m->pendingPulses)
    {
        m->pendingPulses++;
        m->pulsed.notify_one();
    }
}

void MonitorPulseAll(RtObject* obj)
{
    RtMonitor* m = MonitorOf(obj);
    std::lock_guard<std::mutex> lock(m->mutex);
    m->pendingPulses = m->waiters;
    m->pulsed.notify_all();
}

// ============================================================================================
// [SECTION] Liveness walk
// ============================================================================================
// Driven by field metadata: reference fields, value-type fields held in place, and array
// elements. It runs with the world stopped and the allocator lock held, and it checks every
// pointer against the collector's heap before reading it. Its sets and stacks take their memory
// straight from the kernel: a stopped thread may be stopped inside the engine's heap or the C
// library's, holding its lock, and the walk would wait on it for good.
namespace
{
class WalkArena
{
public:
    WalkArena() = default;
    WalkArena(const WalkArena&) = delete;
    WalkArena& operator=(const WalkArena&) = delete;
    ~WalkArena()
    {
        while (m_Head != nullptr)
        {
            Block* next = m_Head->next;
            munmap(m_Head, m_Head->size);
            m_Head = next;
        }
    }

    void* Allocate(size_t bytes, size_t align)
    {
        if (m_Head != nullptr)
        {
            size_t at = (m_Head->used + align - 1) & ~(align - 1);
            if (at + bytes <= m_Head->size)
            {
                m_Head->used = at + bytes;
                return reinterpret_cast<char*>(m_Head) + at;
            }
        }
        const size_t header = (sizeof(Block) + 63) & ~size_t(63);
        size_t size = header + bytes + align;
        size = size < kBlockBytes ? kBlockBytes : (size + 4095) & ~size_t(4095);
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        Block* b = static_cast<Block*>(p);
        b->next = m_Head;
        b->size = size;
        b->used = header;
        m_Head = b;
        return Allocate(bytes, align);
    }

private:
    // Freed memory is not reused: a walk lives for one stop of the world, and a growing vector or
    // table leaves at most as much behind as it holds.
    static constexpr size_t kBlockBytes = size_t(1) << 20;
    struct Block
    {
        Block* next;
        size_t size;
        size_t used;
    };
    Block* m_Head = nullptr;
};

template<class T>
struct WalkAllocator
{
    using value_type = T;
    WalkArena* arena;
    explicit WalkAllocator(WalkArena* a) : arena(a) {}
    template<class U>
    WalkAllocator(const WalkAllocator<U>& other) : arena(other.arena) {}
    T* allocate(size_t n) { return static_cast<T*>(arena->Allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T*, size_t) {}
    template<class U>
    bool operator==(const WalkAllocator<U>& other) const { return arena == other.arena; }
    template<class U>
    bool operator!=(const WalkAllocator<U>& other) const { return arena != other.arena; }
};
} // namespace

struct LivenessState
{
    RtClass* filter;
    LivenessRegisterCallback reg;
    void* userData;
    WorldCallback onWorldStarted;
    WalkArena arena; // declared before the containers: they are destroyed first
    std::unordered_set<const void*, std::hash<const void*>, std::equal_to<const void*>, WalkAllocator<const void*>> marked{
        0, std::hash<const void*>(), std::equal_to<const void*>(), WalkAllocator<const void*>(&arena)};
    std::vector<RtObject*, WalkAllocator<RtObject*>> stack{WalkAllocator<RtObject*>(&arena)};
    RtObject* batch[64];
    int batchCount = 0;
};

namespace
{
bool IsReferenceKind(const RtType* t)
{
    return t != nullptr && !t->klass->valueType;
}

void PushRef(LivenessState* s, void* p)
{
    if (p == nullptr || GC_base(p) != p)
        return;
    if (!s->marked.insert(p).second)
        return;
    s->stack.push_back(static_cast<RtObject*>(p));
}

void TraceInline(LivenessState* s, const RtClass* vt, const char* data, int depth);

void TraceField(LivenessState* s, const RtType* t, const char* addr, int depth)
{
    if (IsReferenceKind(t))
        PushRef(s, *reinterpret_cast<void* const*>(addr));
    else if (t->klass->hasReferences && !t->klass->isEnum)
        TraceInline(s, t->klass, addr, depth + 1);
}

// A value type held in place: its field offsets count the 16-byte header.
void TraceInline(LivenessState* s, const RtClass* vt, const char* data, int depth)
{
    if (depth > 64)
        return; // value types cannot nest deeper unless the metadata is broken
    for (const RtClass* c = vt; c != nullptr && c->valueType; c = c->parent)
        for (const RtField* f : c->fields)
            if ((f->attrs & kFieldStatic) == 0 && f->offset >= 16)
                TraceField(s, f->type, data + f->offset - 16, depth);
}

void Flush(LivenessState* s)
{
    if (s->batchCount > 0 && s->reg)
        s->reg(s->batch, s->batchCount, s->userData);
    s->batchCount = 0;
}

void Drain(LivenessState* s)
{
    while (!s->stack.empty())
    {
        RtObject* o = s->stack.back();
        s->stack.pop_back();
        RtClass* k = o->klass;
        if (k == nullptr)
            continue; // still being constructed
        if (s->filter == nullptr || IsSubclassOrSame(k, s->filter))
        {
            s->batch[s->batchCount++] = o;
            if (s->batchCount == 64)
                Flush(s);
        }
        const char* base = reinterpret_cast<const char*>(o);
        if (k->rank > 0)
        {
            RtClass* e = k->elementClass;
            const uintptr_t n = reinterpret_cast<RtArrayHeader*>(o)->maxLength;
            if (!e->valueType)
                for (uintptr_t i = 0; i < n; ++i)
                    PushRef(s, reinterpret_cast<void* const*>(base + 32)[i]);
            else if (e->hasReferences && !e->isEnum)
            {
                const int es = ElementSizeOf(e);
                for (uintptr_t i = 0; i < n; ++i)
                    TraceInline(s, e, base + 32 + i * es, 0);
            }
            continue;
        }
        for (const RtClass* c = k; c != nullptr; c = c->parent)
            for (const RtField* f : c->fields)
                if ((f->attrs & kFieldStatic) == 0 && f->offset >= 16 && f->offset < k->instanceSize)
                    TraceField(s, f->type, base + f->offset, 0);
    }
    Flush(s);
}
} // namespace

LivenessState* BeginLiveness(RtClass* filter, uint32_t maxCount, LivenessRegisterCallback reg, void* userData,
                             WorldCallback onWorldStarted, WorldCallback onWorldStopping)
{
    EnsureGC();
    LivenessState* s = new LivenessState();
    s->filter = filter;
    s->reg = reg;
    s->userData = userData;
    s->onWorldStarted = onWorldStarted;
    s->marked.reserve(maxCount < 1000 ? 1000 : maxCount);
    s->stack.reserve(256);
    if (onWorldStopping)
        onWorldStopping();
    BeginExclusive(); // no thread is inside libgc, asleep on the lock the stopped world holds
    GC_stop_world_external();
    return s;
}

void LivenessFromRoot(RtObject* root, LivenessState* s)
{
    if (s == nullptr)
        return;
    PushRef(s, root);
    Drain(s);
}

void LivenessFromStatics(LivenessState* s)
{
    if (s == nullptr)
        return;
    // Class lists change only under the registry lock, which no thread holds while the world is
    // stopped by us... unless it was stopped inside registration, so read without locking.
    for (RtImage* image : AllImages())
        for (RtClass* k : image->classes)
            for (RtField* f : k->fields)
                if ((f->attrs & kFieldStatic) != 0 && f->staticAddress != nullptr && (f->attrs & kFieldLiteral) == 0)
                    TraceField(s, f->type, static_cast<const char*>(f->staticAddress), 0);
    Drain(s);
}

void EndLiveness(LivenessState* s)
{
    if (s == nullptr)
        return;
    GC_start_world_external();
    EndExclusive();
    WorldCallback started = s->onWorldStarted;
    delete s;
    if (started)
        started();
}

// ============================================================================================
// [SECTION] Heap walk for asset unloading
// ============================================================================================
// A native object's cached wrapper is held by a strong handle, so a plain walk of what is alive
// would find every wrapper ever made. The walk hides those handles' slots for one collection and
// reads the mark bits when marking ends (world stopped, lock held): what is marked then is alive
// through something else. Before the collection may reclaim anything it marks the hidden wrappers
// and what only they reach, as libgc's own marker would have, and then the slots are restored.
// All memory the walk uses under the lock is taken before the collection starts.
struct HeapWalk
{
    std::vector<RtClass*> classes;   // sorted: the filter and its subclasses
    std::vector<void**> slots;       // hidden handle slots, and below what they held (malloc
    std::vector<void*> held;         // memory: not scanned, so no root while hidden)
    std::vector<RtObject*> batch;
    int batchCount = 0;
    HeapWalkBatchCallback callback = nullptr;
    void* userData = nullptr;
    WorldCallback resumeWorld = nullptr;
    // Objects marked but not yet scanned; when full, further ones are left for a rescan of the
    // whole marked heap (as libgc recovers from its own mark stack's overflow).
    std::vector<std::pair<void*, size_t>> stack;
    bool overflowed = false;
    bool completed = false;
    bool ended = false;
};

namespace
{
constexpr size_t kHeapWalkStackEntries = 16384;
constexpr int kPointerFreeKind = 0; // libgc's GC_I_PTRFREE: blocks it never scans
HeapWalk* g_ActiveHeapWalk = nullptr; // only while its collection runs (gate held whole)
GC_on_collection_event_proc g_ChainedCollectionEvent = nullptr;

void FlushHeapWalkBatch(HeapWalk* w)
{
    if (w->batchCount > 0 && w->callback != nullptr)
        w->callback(w->batch.data(), w->batchCount, w->userData);
    w->batchCount = 0;
}

void ReportIfWanted(void* obj, size_t bytes, void* walk)
{
    auto* w = static_cast<HeapWalk*>(walk);
    if (bytes < sizeof(RtObject))
        return;
    // Any block of the heap comes here: only one whose first word is a wanted class is taken.
    RtClass* k = static_cast<RtObject*>(obj)->klass;
    if (!std::binary_search(w->classes.begin(), w->classes.end(), k) || bytes < k->instanceSize)
        return;
    w->batch[w->batchCount++] = static_cast<RtObject*>(obj);
    if (w->batchCount == static_cast<int>(w->batch.size()))
        FlushHeapWalkBatch(w);
}

void MarkAndPush(HeapWalk* w, void* base)
{
    if (GC_is_marked(base))
        return;
    GC_set_mark_bit(base);
    size_t bytes = 0;
    if (GC_get_kind_and_size(base, &bytes) == kPointerFreeKind)
        return;
    if (w->stack.size() < w->stack.capacity())
        w->stack.emplace_back(base, bytes);
    else
        w->overflowed = true;
}

void ScanWords(HeapWalk* w, const void* base, size_t bytes)
{
    const uintptr_t* words = static_cast<const uintptr_t*>(base);
    for (size_t i = 0; i < bytes / sizeof(uintptr_t); ++i)
        if (void* target = GC_base(reinterpret_cast<void*>(words[i])))
            MarkAndPush(w, target);
}

void DrainMarks(HeapWalk* w)
{
    while (!w->stack.empty())
    {
        auto [base, bytes] = w->stack.back();
        w->stack.pop_back();
        ScanWords(w, base, bytes);
    }
}

void RescanMarked(void* obj, size_t, void* walk)
{
    auto* w = static_cast<HeapWalk*>(walk);
    size_t bytes = 0;
    if (GC_get_kind_and_size(obj, &bytes) != kPointerFreeKind)
        ScanWords(w, obj, bytes);
    DrainMarks(w);
}

void GC_CALLBACK OnHeapWalkCollectionEvent(GC_EventType event)
{
    HeapWalk* w = g_ActiveHeapWalk;
    if (event == GC_EVENT_MARK_END && w != nullptr && !w->completed)
    {
        GC_enumerate_reachable_objects_inner(&ReportIfWanted, w);
        FlushHeapWalkBatch(w);
        for (void* held : w->held)
            MarkAndPush(w, held);
        DrainMarks(w);
        while (w->overflowed)
        {
            w->overflowed = false;
            GC_enumerate_reachable_objects_inner(&RescanMarked, w);
        }
        w->completed = true;
    }
    if (g_ChainedCollectionEvent != nullptr)
        g_ChainedCollectionEvent(event);
}

// The hiding loop leaves the wrappers' addresses in dead stack slots that the collection would
// scan as the live stack: cleared before it starts.
__attribute__((noinline)) void ClearDeadStack()
{
    volatile char area[8192];
    std::memset(const_cast<char*>(area), 0, sizeof(area));
}

__attribute__((noinline)) void HideHandles(HeapWalk* w, const uint32_t* handles, size_t count)
{
    std::lock_guard<std::mutex> lock(g_Strong.mutex);
    for (size_t i = 0; i < count; ++i)
    {
        if ((handles[i] & 3) != kHandleStrong)
            continue;
        void** slot = SlotFor(g_Strong, handles[i] >> 2);
        if (slot == nullptr || *slot == nullptr)
            continue; // freed, or listed twice
        w->slots.push_back(slot);
        w->held.push_back(*slot);
        *slot = nullptr;
    }
}

void RestoreHandles(HeapWalk* w)
{
    std::lock_guard<std::mutex> lock(g_Strong.mutex);
    for (size_t i = 0; i < w->slots.size(); ++i)
        *w->slots[i] = w->held[i];
    w->slots.clear();
    w->held.clear();
}
} // namespace

HeapWalk* BeginHeapWalk(RtClass* filter, const uint32_t* excludedHandles, size_t excludedCount, int batchSize,
                        HeapWalkBatchCallback batch, void* userData, WorldCallback stopWorld, WorldCallback resumeWorld)
{
    HeapWalk* w = new HeapWalk();
    w->callback = batch;
    w->userData = userData;
    w->resumeWorld = resumeWorld;
    if (stopWorld)
        stopWorld();
    if (!g_GCReady.load(std::memory_order_acquire) || filter == nullptr)
    {
        w->completed = true; // the collector never started (no managed object exists), or nothing is wanted
        return w;
    }
    for (RtClass* k : AllClassesSnapshot())
        if (IsSubclassOrSame(k, filter))
            w->classes.push_back(k);
    std::sort(w->classes.begin(), w->classes.end());
    w->batch.resize(batchSize < 1 ? 1 : static_cast<size_t>(batchSize));
    w->stack.reserve(kHeapWalkStackEntries);
    w->slots.reserve(excludedCount);
    w->held.reserve(excludedCount);

    BeginExclusive(); // no thread is inside libgc: the handle slots and the event hook are ours
    HideHandles(w, excludedHandles, excludedCount);
    ClearDeadStack();
    g_ChainedCollectionEvent = GC_get_on_collection_event();
    g_ActiveHeapWalk = w;
    GC_set_on_collection_event(&OnHeapWalkCollectionEvent);
    const GC_word before = GC_get_gc_no();
    GC_enable();
    GC_gcollect();
    GC_disable();
    GC_set_on_collection_event(g_ChainedCollectionEvent);
    g_ActiveHeapWalk = nullptr;
    g_ChainedCollectionEvent = nullptr;
    RestoreHandles(w); // also when no collection ran: then nothing was reclaimed either
    if (GC_get_gc_no() != before)
    {
        GC_word heap = 0, free = 0, unmapped = 0, since = 0, total = 0;
        GC_get_heap_usage_safe(&heap, &free, &unmapped, &since, &total);
        g_FreeAfterCollection = free;
    }
    EndExclusive();
    return w;
}

bool HeapWalkCompleted(const HeapWalk* walk) { return walk != nullptr && walk->completed; }

void EndHeapWalk(HeapWalk* walk)
{
    if (walk == nullptr || walk->ended)
        return;
    walk->ended = true;
    if (walk->resumeWorld)
        walk->resumeWorld();
}

void FinishHeapWalk(HeapWalk* walk)
{
    EndHeapWalk(walk);
    delete walk;
}

// ============================================================================================
// [SECTION] Managed folder manifest
// ============================================================================================
namespace
{
std::vector<RtImage*> g_LoadedAssemblies;
std::mutex g_LoadedMutex;
constexpr long kMaxManifestBytes = 64 * 1024;
constexpr size_t kMaxManifestImages = 256;
constexpr const char* kManifestKind = "vantix-managed";

std::string ManifestPath(const char* folder)
{
    std::string p = folder ? folder : "";
    if (!p.empty() && p.back() != '/')
        p += '/';
    return p + kManifestFileName;
}
} // namespace

bool WriteManagedManifest(const char* managedFolder, const std::vector<std::string>& images)
{
    nlohmann::ordered_json j;
    j["kind"] = kManifestKind;
    j["format"] = kManifestFormatVersion;
    j["runtimeVersion"] = kRuntimeVersion;
    j["images"] = nlohmann::ordered_json::array();
    j["images"].push_back("mscorlib.dll");
    for (const std::string& i : images)
        if (i != "mscorlib.dll")
            j["images"].push_back(i);
    std::string text = j.dump(2) + "\n";
    std::string path = ManifestPath(managedFolder);
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
    {
        ErrorStringMsg("Vantix: cannot write %s", path.c_str());
        return false;
    }
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (fclose(f) == 0) && ok;
    if (!ok)
        ErrorStringMsg("Vantix: cannot write %s", path.c_str());
    return ok;
}

bool LoadManagedFolder(const char* managedFolder)
{
    InitializeCore();
    std::string path = ManifestPath(managedFolder);
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
    {
        ErrorStringMsg("Vantix: the managed folder has no %s (%s)", kManifestFileName, path.c_str());
        return false;
    }
    std::string text;
    char buf[4096];
    size_t n;
    bool tooBig = false;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    {
        text.append(buf, n);
        if (text.size() > static_cast<size_t>(kMaxManifestBytes))
        {
            tooBig = true;
            break;
        }
    }
    fclose(f);
    if (tooBig)
    {
        ErrorStringMsg("Vantix: %s is larger than %ld bytes", path.c_str(), kMaxManifestBytes);
        return false;
    }
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    auto fail = [&](const char* why) {
        ErrorStringMsg("Vantix: %s: %s", path.c_str(), why);
        return false;
    };
    if (j.is_discarded() || !j.is_object())
        return fail("not a JSON object");
    if (!j.contains("kind") || !j["kind"].is_string() || j["kind"].get<std::string>() != kManifestKind)
        return fail("not a managed-folder manifest");
    if (!j.contains("format") || !j["format"].is_number_integer() || j["format"].get<int64_t>() != kManifestFormatVersion)
        return fail("written for another runtime format version");
    if (!j.contains("runtimeVersion") || !j["runtimeVersion"].is_string() || j["runtimeVersion"].get<std::string>() != kRuntimeVersion)
        return fail("written for another runtime version");
    if (!j.contains("images") || !j["images"].is_array() || j["images"].size() > kMaxManifestImages)
        return fail("bad image list");
    std::vector<std::string> names;
    for (const auto& e : j["images"])
    {
        if (!e.is_string() || e.get<std::string>().empty() || e.get<std::string>().size() > 255)
            return fail("bad image name");
        names.push_back(e.get<std::string>());
    }
    if (names.empty() || names[0] != "mscorlib.dll")
        return fail("the core library must be the first image");
    std::lock_guard<std::mutex> lock(g_LoadedMutex);
    g_LoadedAssemblies.clear();
    for (const std::string& s : names)
        g_LoadedAssemblies.push_back(GetOrCreateImage(s.c_str()));
    return true;
}

RtImage* FindLoadedAssembly(const char* name)
{
    if (name == nullptr || *name == 0)
        return nullptr;
    std::string want = name;
    for (const char* ext : {".dll", ".exe"})
        if (want.size() > 4 && want.compare(want.size() - 4, 4, ext) == 0)
            want.resize(want.size() - 4);
    std::lock_guard<std::mutex> lock(g_LoadedMutex);
    for (RtImage* i : g_LoadedAssemblies)
        if (i->assembly == want)
            return i;
    return nullptr;
}

void ShutdownRuntime()
{
    {
        std::lock_guard<std::mutex> lock(g_LoadedMutex);
        g_LoadedAssemblies.clear();
    }
    CollectGarbage();
    RunPendingFinalizers();
    // What is still reachable now is never finalized: the native blocks it holds are not lost.
    ShowLiveHeapToLeakChecker();
    g_RuntimeStarted.store(false);
}
} // namespace Vantix

#undef VANTIX_LEAK_CHECKER
