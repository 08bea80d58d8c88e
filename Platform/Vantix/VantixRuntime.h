// Vantix runtime services for C++ callers: start and stop, the managed folder's manifest, the
// collector (GC handles, collection, finalizers), threads, boxing, invocation and the liveness walk.
// The engine's scripting bridge uses the C interface in VantixApi.h; managed code written in C++
// uses these and the class library headers.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "Platform/Vantix/VantixObject.h"

namespace Vantix
{
// ---- start-up --------------------------------------------------------------------------------
constexpr const char* kRootDomainName = "VANTIX Root Domain";
constexpr const char* kRuntimeVersion = "v2.0.50727";
// The manifest the content builder writes into Data/Managed; start-up refuses a folder without
// it or with another format version.
constexpr const char* kManifestFileName = "VantixManifest.json";
constexpr int kManifestFormatVersion = 1;

// Prepares the collector and the core classes; safe to call more than once. Does not need a
// managed folder (tests and tools use the runtime without one).
void InitializeCore();
// Reads and checks the managed folder's manifest; the images it lists become the loaded
// assemblies. False (with an error reported) for a missing, unreadable or mismatched folder.
bool LoadManagedFolder(const char* managedFolder);
bool WriteManagedManifest(const char* managedFolder, const std::vector<std::string>& images);
// Images the manifest listed, in its order ("mscorlib.dll" always first).
RtImage* FindLoadedAssembly(const char* name); // accepts the name with or without ".dll"/".exe"
void RegisterCoreClasses();
// Allocation of a variable-size object (strings): size includes the header.
RtObject* AllocObjectSized(RtClass* klass, size_t size);
std::vector<RtClass*> AllClassesSnapshot();
void SetCoreClass(int which, RtClass* k);
void ShutdownRuntime();
bool IsRuntimeInitialized();

// ---- GC handles ------------------------------------------------------------------------------
// Strong handles keep the object alive (Boehm never moves objects, so every strong handle pins).
// Weak handles answer null once the object was collected. 0 is never a valid handle.
uint32_t NewGCHandle(RtObject* obj);
uint32_t NewWeakGCHandle(RtObject* obj);
RtObject* GetGCHandleTarget(uint32_t handle);
void FreeGCHandle(uint32_t handle);
size_t LiveGCHandleCount();

// ---- collector ---------------------------------------------------------------------------------
void CollectGarbage();
// Runs the finalizers of collected objects on the calling thread; returns how many ran.
// Finalizers never run on their own (they would race the main thread). Until they run, a
// finalizable object and everything it references stay in the heap.
int RunPendingFinalizers();
// The per-frame step: the player loop calls it once a frame on the main thread (shutdown runs the
// rest). Cheap when nothing is pending.
int RunFrameFinalizers();
size_t ManagedHeapSize();
// The collector's objects reachable after a whole collection (the finalization queue counts as
// holding its objects), merged where they touch, in address order. Shutdown shows these to the
// leak checker of sanitizer builds, which does not scan the collector's heap by itself: a native
// block that only a live managed object points to is then no leak.
struct HeapRange
{
    uintptr_t begin;
    uintptr_t end;
};
std::vector<HeapRange> ReachableHeapRanges();
// Memory of the collector's heap for native code. Collected kinds go once unreachable; rooted
// kinds stay until FreeCollectorMemory. Scanned kinds keep the objects they point to. Native code
// takes collector memory only through these, never from libgc directly: the runtime keeps every
// call into libgc away from a running collection.
enum class CollectorMemory
{
    Collected,
    CollectedUnscanned,
    Rooted,
    RootedUnscanned,
};
void* AllocCollectorMemory(size_t bytes, CollectorMemory kind); // null when out of memory
void FreeCollectorMemory(void* p);
// Held around a lock that other attached threads also take, when collector calls (collector
// memory, handles) happen under that lock: taken before the lock, it keeps collections from
// starting until it ends, so none stops a thread with that lock held and another asleep on it
// (under the thread sanitizer the sleeper cannot take the stop signal). Keep it short, and wait
// for no other thread while holding it.
class CollectorScope
{
public:
    CollectorScope();
    ~CollectorScope();
    CollectorScope(const CollectorScope&) = delete;
    CollectorScope& operator=(const CollectorScope&) = delete;
};

// ---- threads -----------------------------------------------------------------------------------
struct RtThread;
RtThread* AttachCurrentThread();   // registers the thread with the collector
void DetachThread(RtThread* thread);
RtThread* CurrentThread();        // null when not attached

// ---- boxing ------------------------------------------------------------------------------------
RtObject* BoxRaw(RtClass* klass, const void* value);
void* UnboxRaw(RtObject* boxed); // address of the value; no class check
template<class T>
RtObject* Box(const T& v) { return BoxRaw(ClassOf<T>(), &v); }
// Checked unbox: NullReferenceException for null, InvalidCastException for another class
// (an enum unboxes as its underlying type and back).
template<class T>
T Unbox(RtObject* boxed);
void CheckUnbox(RtObject* boxed, RtClass* target);
template<class T>
T Unbox(RtObject* boxed)
{
    CheckUnbox(boxed, ClassOf<T>());
    return *static_cast<T*>(UnboxRaw(boxed));
}

// ---- invocation --------------------------------------------------------------------------------
// Calls the method through its invoker; a managed exception comes back in *exc (result null).
RtObject* Invoke(const RtMethod* method, void* self, void** args, RtObject** exc);
// Finds a method of the class (or its bases) by name and parameter count (-1: any).
RtMethod* FindMethod(RtClass* klass, const char* name, int paramCount);
RtMethod* GetVirtualMethod(RtObject* obj, RtMethod* method);
bool RunDefaultConstructor(RtObject* obj, RtObject** exc);

// ---- monitors ----------------------------------------------------------------------------------
void MonitorEnter(RtObject* obj);
bool MonitorTryEnter(RtObject* obj, int timeoutMs);
void MonitorExit(RtObject* obj); // SynchronizationLockException semantics: raises when not owner
bool MonitorWait(RtObject* obj, int timeoutMs);
void MonitorPulse(RtObject* obj);
void MonitorPulseAll(RtObject* obj);
size_t UnscannedMonitorCount(); // monitors of strings, primitive arrays and boxes not yet freed
// lock (obj) { ... }: the monitor is held for the scope and released when an exception leaves it.
class MonitorLock
{
public:
    explicit MonitorLock(RtObject* o) : m_Obj(o) { MonitorEnter(o); }
    template<class T>
    explicit MonitorLock(const Ref<T>& o) : MonitorLock(reinterpret_cast<RtObject*>(o.Get())) {}
    ~MonitorLock() { MonitorExit(m_Obj); }
    MonitorLock(const MonitorLock&) = delete;
    MonitorLock& operator=(const MonitorLock&) = delete;
private:
    RtObject* m_Obj;
};

// using (var x = ...) { ... }: x->Dispose() when the scope ends, also when an exception leaves it
// (an exception from Dispose itself is then dropped, so the first one travels on).
template<class T>
class Using
{
public:
    explicit Using(Ref<T> o) : m_Obj(o), m_Uncaught(std::uncaught_exceptions()) {}
    ~Using() noexcept(false)
    {
        if (m_Obj.Get() == nullptr)
            return;
        if (std::uncaught_exceptions() == m_Uncaught)
            m_Obj->Dispose();
        else
            try
            {
                m_Obj->Dispose();
            }
            catch (...)
            {
            }
    }
    Using(const Using&) = delete;
    Using& operator=(const Using&) = delete;
    T* operator->() const { return m_Obj.operator->(); }
    Ref<T> Get() const { return m_Obj; }

private:
    Ref<T> m_Obj;
    int m_Uncaught;
};

// ---- liveness walk -----------------------------------------------------------------------------
// Between Begin and End every other thread is stopped and this thread holds the collector's
// lock: the callbacks must not allocate managed objects, touch GC handles or wait on threads.
typedef void (*LivenessRegisterCallback)(RtObject** objects, int count, void* userData);
typedef void (*WorldCallback)();
struct LivenessState;
LivenessState* BeginLiveness(RtClass* filter, uint32_t maxCount, LivenessRegisterCallback reg, void* userData,
                             WorldCallback onWorldStarted, WorldCallback onWorldStopping);
void LivenessFromRoot(RtObject* root, LivenessState* state);
void LivenessFromStatics(LivenessState* state);
void EndLiveness(LivenessState* state);

// ---- heap walk for asset unloading -----------------------------------------------------------
// One whole collection in which the listed strong handles do not count as roots: the engine's
// handles from each native object to its own cached wrapper, so that a wrapper is reported only
// when something else keeps it alive (a static, another object, a stack, a coroutine, a handle
// of another kind). Every such object whose class is the filter or derives from it (none when
// the filter is null: no collection runs) is handed to `batch`, at most batchSize at a time, while the
// world is stopped and this thread holds the collector's lock: the callback must not allocate,
// touch GC handles, take a lock another thread may hold or wait on threads. What only the listed
// handles hold is kept (not reported) and the handles answer it as before.
// Begin calls stopWorld first; End calls resumeWorld; Finish frees the walk (ending it first).
// Main thread (attached); a null walk or a failed one (the collection did not run) reported
// nothing.
typedef void (*HeapWalkBatchCallback)(RtObject** objects, int count, void* userData);
struct HeapWalk;
HeapWalk* BeginHeapWalk(RtClass* filter, const uint32_t* excludedHandles, size_t excludedCount, int batchSize,
                        HeapWalkBatchCallback batch, void* userData, WorldCallback stopWorld, WorldCallback resumeWorld);
bool HeapWalkCompleted(const HeapWalk* walk);
void EndHeapWalk(HeapWalk* walk);
void FinishHeapWalk(HeapWalk* walk);
} // namespace Vantix
