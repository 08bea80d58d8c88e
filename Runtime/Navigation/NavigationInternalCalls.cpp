// The native side of the navigation internal calls: the seventeen the managed NavMeshAgent,
// NavMesh and NavMeshPath call, each under its managed name. Agent calls map the wrapper to the
// agent first (null or destroyed: NullReferenceException); vectors travel by address. Main thread.
#include <atomic>
#include <cstring>
#include <pthread.h>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Navigation/NavMeshAgent.h"
#include "Runtime/Navigation/NavMeshAreas.h"
#include "Runtime/Navigation/NavMeshQuery.h"
#include "Runtime/Navigation/NavigationInternalCalls.h"
#include "Runtime/Navigation/NavigationManager.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"

using Scripting::BoolResult;

namespace
{
// Both counters and the flag are atomic because a release may arrive on another thread, which is
// the case the flag records.
std::atomic<int> s_LivePaths{0};
std::atomic<int> s_PathReleases{0};
std::atomic<bool> s_ReleaseOffMainThread{false};
// Set during static initialisation and again at registration, so the thread that registers the
// calls is the one later releases are compared with.
pthread_t s_MainThread = pthread_self();

// The managed path: header, then the native pointer, then the cached corner array.
constexpr size_t kPathPointerOffset = 16;
// The slots are eight bytes apart, so this layout needs 64-bit pointers and must match the field
// order of the managed class.
constexpr size_t kPathCornersOffset = 24;
NavMeshPath*& PathSlot(RtObject* self) { return *reinterpret_cast<NavMeshPath**>(reinterpret_cast<char*>(self) + kPathPointerOffset); }
RtObject*& CornersSlot(RtObject* self) { return *reinterpret_cast<RtObject**>(reinterpret_cast<char*>(self) + kPathCornersOffset); }

// Returns the native path, which may still be null: before the constructor has run or after
// DestroyNavMeshPath the slot can be empty, so callers test the result. Only a null managed object
// raises.
NavMeshPath* PathOf(RtObject* self)
{
    if (self == nullptr)
        Scripting::RaiseNullException();
    return PathSlot(self);
}

// The setters and getters below dereference the result without a test, so they depend on this
// mapping never returning null.
NavMeshAgent* Agent(RtObject* self) { return Scripting::ScriptingObjectToNative<NavMeshAgent>(self); }

// Copies the current cost of all 32 areas into a fresh filter, so a cost changed later does not
// affect a search that already has its filter.
dtQueryFilter FilterWithAreaCosts(int32_t areaMask)
{
    dtQueryFilter filter;
    const NavMeshAreas& areas = GetNavMeshAreas();
    for (int i = 0; i < kNavMaxAreas; ++i)
        filter.areaCost[i] = areas.GetAreaCost(unsigned(i));
    filter.includeMask = uint32_t(areaMask);
    return filter;
}

int32_t Icall_Agent_SetDestination(RtObject* self, const Vector3f* target) { return BoolResult(Agent(self)->SetDestination(*target)); }
float Icall_Agent_get_stoppingDistance(RtObject* self) { return Agent(self)->GetStoppingDistance(); }
float Icall_Agent_get_speed(RtObject* self) { return Agent(self)->GetSpeed(); }
void Icall_Agent_set_speed(RtObject* self, float speed) { Agent(self)->SetSpeed(speed); }
void Icall_Agent_get_velocity(RtObject* self, Vector3f* out) { *out = Agent(self)->GetVelocity(); }
void Icall_Agent_get_desiredVelocity(RtObject* self, Vector3f* out) { *out = Agent(self)->GetDesiredVelocity(); }
float Icall_Agent_get_remainingDistance(RtObject* self) { return Agent(self)->GetRemainingDistance(); }
int32_t Icall_Agent_get_pathPending(RtObject* self) { return BoolResult(Agent(self)->IsPathPending()); }
int32_t Icall_Agent_get_pathStatus(RtObject* self) { return Agent(self)->GetPathStatus(); }
int32_t Icall_Agent_Warp(RtObject* self, const Vector3f* position) { return BoolResult(Agent(self)->Warp(*position)); }
void Icall_Agent_StopInternal(RtObject* self) { Agent(self)->Stop(); }

// Reports true when at least one polygon was found, so a partial path counts as success too; the
// managed side tells the two apart through get_status. A null path object raises, while a released
// native path or an absent manager just gives 0.
int32_t Icall_NavMesh_CalculatePathInternal(const Vector3f* source, const Vector3f* target, int32_t areaMask, RtObject* path)
{
    NavMeshPath* native = PathOf(path);
    NavigationManager* m = GetNavigationManagerPtr();
    if (native == nullptr || m == nullptr)
        return 0;
    return BoolResult(m->CalculatePath(*native, *source, *target, FilterWithAreaCosts(areaMask)) > 0);
}

int32_t Icall_NavMesh_SamplePosition(const Vector3f* source, NavMeshHit* hit, float maxDistance, int32_t areaMask)
{
    // Only the mask is set here; the area costs stay at the filter's defaults, unlike in
    // CalculatePathInternal.
    dtQueryFilter filter;
    filter.includeMask = uint32_t(areaMask);
    NavigationManager* m = GetNavigationManagerPtr();
    // Without a manager the hit is filled with the same infinite position and distance that
    // NavigationManager::SamplePosition writes on a miss, so script sees one kind of failure.
    if (m == nullptr)
    {
        *hit = NavMeshHit{ Vector3f(INFINITY, INFINITY, INFINITY), Vector3f(0, 0, 0), INFINITY, 0, 0 };
        return 0;
    }
    return BoolResult(m->SamplePosition(*source, *hit, filter, maxDistance));
}

int32_t Icall_NavMesh_GetAreaFromName(RtString* name)
{
    // A null name gives -1 rather than an exception.
    if (name == nullptr)
        return -1;
    return GetNavMeshAreas().GetAreaFromName(Scripting::StringToUTF8(name));
}

void Icall_Path_ctor(RtObject* self)
{
    if (self == nullptr)
        Scripting::RaiseNullException();
    // The native path is owned by the managed object through this slot until DestroyNavMeshPath
    // takes it out and deletes it.
    PathSlot(self) = new NavMeshPath();
    CornersSlot(self) = nullptr;
    ++s_LivePaths;
}

// Takes the pointer out of the object first, so a second call finds nothing to free.
void Icall_Path_DestroyNavMeshPath(RtObject* self)
{
    // A null object is ignored here, whereas the calls that go through PathOf raise.
    if (self == nullptr)
        return;
    NavMeshPath* native = PathSlot(self);
    PathSlot(self) = nullptr;
    if (native == nullptr)
        return;
    // The release still goes ahead on the wrong thread; the flag only remembers that it happened
    // and is not reset in this file.
    if (!pthread_equal(pthread_self(), s_MainThread))
        s_ReleaseOffMainThread = true;
    delete native;
    --s_LivePaths;
    ++s_PathReleases;
}

// Turns the stored polygons into corner points and returns them as a new managed array. A path
// with no polygons, no native object or no manager gives an empty array; null comes back only when
// the vector class is unavailable.
RtArray* Icall_Path_CalculateCornersInternal(RtObject* self)
{
    NavMeshPath* native = PathOf(self);
    // The buffer gets room for two points more than there are polygons: 10 polygons make a buffer
    // of 12.
    const int n = native ? int(native->polygons.size()) : 0;
    // With a 12-byte Vector3f this is 2000 / 12 = 166 corners, so a path of up to 164 polygons
    // needs no heap buffer.
    enum { kStackCorners = 2000 / sizeof(Vector3f) };
    Vector3f stackCorners[kStackCorners];
    dynamic_array<Vector3f> heapCorners(kMemTempAlloc);
    Vector3f* corners = stackCorners;
    if (n + 2 > kStackCorners)
    {
        heapCorners.resize_uninitialized(size_t(n + 2));
        corners = heapCorners.data();
    }
    NavigationManager* m = GetNavigationManagerPtr();
    const int k = native && m ? m->CalculateCorners(corners, n + 2, *native) : 0;
    ScriptingClassPtr klass = GetCommonScriptingClasses().vector3;
    if (klass == nullptr)
        return nullptr;
    // The array is sized by the corners actually produced, not by the buffer, so script never sees
    // unfilled entries.
    ScriptingArrayPtr array = Scripting::NewArray(klass, sizeof(Vector3f), k);
    for (int i = 0; i < k; ++i)
        std::memcpy(Scripting::GetArrayElementAddress(array, size_t(i), sizeof(Vector3f)), &corners[i], sizeof(Vector3f));
    return array;
}

void Icall_Path_ClearCornersInternal(RtObject* self)
{
    // Drops the polygons and their memory but leaves the status and end points as they were;
    // CalculateCorners then returns 0 for this path.
    if (NavMeshPath* native = PathOf(self))
        native->polygons.clear_dealloc();
}

int32_t Icall_Path_get_status(RtObject* self)
{
    NavMeshPath* native = PathOf(self);
    // 2 is also what CalculatePath stores for a failed search; 0 stands for a complete path and 1
    // for a partial one.
    return native ? native->status : 2;
}
} // namespace

int GetLiveNavMeshPathCount() { return s_LivePaths.load(); }
int GetNavMeshPathReleaseCount() { return s_PathReleases.load(); }
bool WasNavMeshPathReleasedOffMainThread() { return s_ReleaseOffMainThread.load(); }

void RegisterNavigationInternalCalls()
{
    // Must run on the main thread, as this becomes the reference for the release check.
    s_MainThread = pthread_self();
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    // The casts erase the signatures, so the compiler cannot catch a mismatch: when a managed
    // declaration changes, its function above has to change with it. The names are string literals
    // and outlive this local table.
    const Entry entries[] = {
        {"ZavelEngine.NavMeshAgent::INTERNAL_CALL_SetDestination", reinterpret_cast<const void*>(&Icall_Agent_SetDestination)},
        {"ZavelEngine.NavMeshAgent::get_stoppingDistance", reinterpret_cast<const void*>(&Icall_Agent_get_stoppingDistance)},
        {"ZavelEngine.NavMeshAgent::get_speed", reinterpret_cast<const void*>(&Icall_Agent_get_speed)},
        {"ZavelEngine.NavMeshAgent::set_speed", reinterpret_cast<const void*>(&Icall_Agent_set_speed)},
        {"ZavelEngine.NavMeshAgent::INTERNAL_get_velocity", reinterpret_cast<const void*>(&Icall_Agent_get_velocity)},
        {"ZavelEngine.NavMeshAgent::INTERNAL_get_desiredVelocity", reinterpret_cast<const void*>(&Icall_Agent_get_desiredVelocity)},
        {"ZavelEngine.NavMeshAgent::get_remainingDistance", reinterpret_cast<const void*>(&Icall_Agent_get_remainingDistance)},
        {"ZavelEngine.NavMeshAgent::get_pathPending", reinterpret_cast<const void*>(&Icall_Agent_get_pathPending)},
        {"ZavelEngine.NavMeshAgent::get_pathStatus", reinterpret_cast<const void*>(&Icall_Agent_get_pathStatus)},
        {"ZavelEngine.NavMeshAgent::INTERNAL_CALL_Warp", reinterpret_cast<const void*>(&Icall_Agent_Warp)},
        {"ZavelEngine.NavMeshAgent::StopInternal", reinterpret_cast<const void*>(&Icall_Agent_StopInternal)},
        {"ZavelEngine.NavMesh::INTERNAL_CALL_CalculatePathInternal", reinterpret_cast<const void*>(&Icall_NavMesh_CalculatePathInternal)},
        {"ZavelEngine.NavMesh::INTERNAL_CALL_SamplePosition", reinterpret_cast<const void*>(&Icall_NavMesh_SamplePosition)},
        {"ZavelEngine.NavMesh::GetAreaFromName", reinterpret_cast<const void*>(&Icall_NavMesh_GetAreaFromName)},
        {"ZavelEngine.NavMeshPath::.ctor", reinterpret_cast<const void*>(&Icall_Path_ctor)},
        {"ZavelEngine.NavMeshPath::DestroyNavMeshPath", reinterpret_cast<const void*>(&Icall_Path_DestroyNavMeshPath)},
        {"ZavelEngine.NavMeshPath::CalculateCornersInternal", reinterpret_cast<const void*>(&Icall_Path_CalculateCornersInternal)},
        {"ZavelEngine.NavMeshPath::ClearCornersInternal", reinterpret_cast<const void*>(&Icall_Path_ClearCornersInternal)},
        {"ZavelEngine.NavMeshPath::get_status", reinterpret_cast<const void*>(&Icall_Path_get_status)},
    };
    for (const Entry& e : entries)
        rt_add_internal_call(e.name, e.fn);
}
