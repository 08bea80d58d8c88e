/*
 * Carries the navigation calls of managed code over to the engine through internal calls named by
 * signature text, and registers the navigation types with the runtime. Vectors and hit records
 * travel as pointers to locals or to the caller's storage, and yes-or-no results arrive as
 * integers that are tested against zero. On this side the code looks after a path's corner cache:
 * NavMesh::CalculatePath empties it before the engine calculates again, and get_corners fills it
 * on the next read. A path's native part is released from its finalizer.
 */
#include "Managed/ZavelEngine/Navigation/Navigation.h"

#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
// Changes only the pointer's type for the internal calls, so a null reference stays null.
RtObject* Raw(System::Object* o) { return reinterpret_cast<RtObject*>(o); }
}

// Two vectors of 12 bytes each and three 4-byte fields make 36. SamplePosition lets the engine
// write straight into the caller's record, so a field added or resized in NavMeshHit would put
// values in the wrong place or overrun it.
static_assert(sizeof(NavMeshHit) == 36, "the engine writes 36 bytes");

// ---- NavMeshPath ------------------------------------------------------------------------------
NavMeshPath::NavMeshPath() { VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.NavMeshPath::.ctor()")(Raw(this)); }

void NavMeshPath::DestroyNavMeshPath()
{
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.NavMeshPath::DestroyNavMeshPath()")(Raw(this));
}

void NavMeshPath::Finalize()
{
    // The handle is zero afterwards whatever the release did; its exception travels on after
    // that (the base finalizer has nothing to run).
    try
    {
        DestroyNavMeshPath();
    }
    catch (...)
    {
        nativePath = nullptr;
        // The bare throw passes on the same exception object, not a copy.
        throw;
    }
    nativePath = nullptr;
}

void NavMeshPath::CalculateCorners()
{
    // Null alone means that nothing is cached. An array without corners is not null, so it is kept
    // too and the engine is not asked again until ClearCorners runs.
    if (cornerCache.Get() != nullptr)
        return;
    RtArray* raw = VANTIX_ICALL(RtArray* (*)(RtObject*), "ZavelEngine.NavMeshPath::CalculateCornersInternal()")(Raw(this));
    cornerCache = ArrayRef<Vector3>(reinterpret_cast<System::Array<Vector3>*>(raw));
}

ArrayRef<Vector3> NavMeshPath::get_corners()
{
    // Corners are fetched on first read. Repeated reads return the same array object, so a caller
    // that changes its elements changes what later readers see.
    CalculateCorners();
    return cornerCache;
}

void NavMeshPath::ClearCorners()
{
    // The engine goes first: if this call throws, the cached array is still there.
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.NavMeshPath::ClearCornersInternal()")(Raw(this));
    cornerCache = nullptr;
}

int32_t NavMeshPath::get_status() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.NavMeshPath::get_status()")(Raw(this)); }

// ---- NavMeshAgent -----------------------------------------------------------------------------
bool NavMeshAgent::SetDestination(Vector3 target)
{
    // The engine gets the address of the by-value parameter, which is valid only until this call
    // returns.
    return VANTIX_ICALL(int32_t (*)(RtObject*, Vector3*),
                        "ZavelEngine.NavMeshAgent::INTERNAL_CALL_SetDestination(ZavelEngine.NavMeshAgent,ZavelEngine.Vector3&)")(
               Raw(this), &target) != 0;
}
bool NavMeshAgent::Warp(Vector3 newPosition)
{
    return VANTIX_ICALL(int32_t (*)(RtObject*, Vector3*),
                        "ZavelEngine.NavMeshAgent::INTERNAL_CALL_Warp(ZavelEngine.NavMeshAgent,ZavelEngine.Vector3&)")(Raw(this), &newPosition) !=
           0;
}
void NavMeshAgent::Stop() { VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.NavMeshAgent::StopInternal()")(Raw(this)); }
Vector3 NavMeshAgent::get_velocity()
{
    // The engine writes the result through the pointer; there is no return value to check.
    Vector3 v;
    VANTIX_ICALL(void (*)(RtObject*, Vector3*), "ZavelEngine.NavMeshAgent::INTERNAL_get_velocity(ZavelEngine.Vector3&)")(Raw(this), &v);
    return v;
}
Vector3 NavMeshAgent::get_desiredVelocity()
{
    Vector3 v;
    VANTIX_ICALL(void (*)(RtObject*, Vector3*), "ZavelEngine.NavMeshAgent::INTERNAL_get_desiredVelocity(ZavelEngine.Vector3&)")(Raw(this),
                                                                                                                          &v);
    return v;
}
float NavMeshAgent::get_stoppingDistance()
{
    return VANTIX_ICALL(float (*)(RtObject*), "ZavelEngine.NavMeshAgent::get_stoppingDistance()")(Raw(this));
}

float NavMeshAgent::get_speed()
{
    return VANTIX_ICALL(float (*)(RtObject*), "ZavelEngine.NavMeshAgent::get_speed()")(Raw(this));
}

void NavMeshAgent::set_speed(float metresPerSecond)
{
    VANTIX_ICALL(void (*)(RtObject*, float), "ZavelEngine.NavMeshAgent::set_speed(System.Single)")(Raw(this), metresPerSecond);
}
float NavMeshAgent::get_remainingDistance()
{
    return VANTIX_ICALL(float (*)(RtObject*), "ZavelEngine.NavMeshAgent::get_remainingDistance()")(Raw(this));
}
bool NavMeshAgent::get_pathPending()
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.NavMeshAgent::get_pathPending()")(Raw(this)) != 0;
}
int32_t NavMeshAgent::get_pathStatus()
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.NavMeshAgent::get_pathStatus()")(Raw(this));
}

// ---- NavMesh ----------------------------------------------------------------------------------
bool NavMesh::CalculatePath(Vector3 sourcePosition, Vector3 targetPosition, int32_t areaMask, Ref<NavMeshPath> path)
{
    // The old corners go even when the new calculation fails.
    path->ClearCorners();
    // The path must not be null, since CalculatePath has already called ClearCorners on it. The
    // corners are not read here; get_corners asks for them later.
    return CalculatePathInternal(sourcePosition, targetPosition, areaMask, path);
}

bool NavMesh::CalculatePathInternal(Vector3 sourcePosition, Vector3 targetPosition, int32_t areaMask, Ref<NavMeshPath> path)
{
    return VANTIX_ICALL(int32_t (*)(Vector3*, Vector3*, int32_t, RtObject*),
                        "ZavelEngine.NavMesh::INTERNAL_CALL_CalculatePathInternal(ZavelEngine.Vector3&,ZavelEngine.Vector3&,System.Int32,"
                        "ZavelEngine.NavMeshPath)")(&sourcePosition, &targetPosition, areaMask, Raw(path.Get())) != 0;
}

bool NavMesh::SamplePosition(Vector3 sourcePosition, NavMeshHit& hit, float maxDistance, int32_t areaMask)
{
    // The hit record is filled in place, without a copy in between. The returned bool is the
    // call's own result and is separate from the record's m_Hit field.
    return VANTIX_ICALL(int32_t (*)(Vector3*, NavMeshHit*, float, int32_t),
                        "ZavelEngine.NavMesh::INTERNAL_CALL_SamplePosition(ZavelEngine.Vector3&,ZavelEngine.NavMeshHit&,System.Single,"
                        "System.Int32)")(&sourcePosition, &hit, maxDistance, areaMask) != 0;
}

int32_t NavMesh::GetAreaFromName(StringRef areaName)
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.NavMesh::GetAreaFromName(System.String)")(
        reinterpret_cast<RtObject*>(areaName.Get()));
}
} // namespace ZavelEngine

using namespace ZavelEngine;

VANTIX_DEFINE_STRUCT(ZavelEngine::NavMeshHit, "ZavelEngine.dll", "ZavelEngine", "NavMeshHit") {}
// The names listed inside these blocks are the members entered for managed lookup; a renamed C++
// method needs its entry changed with it.
VANTIX_DEFINE(ZavelEngine::NavMeshPath, System::Object, "ZavelEngine.dll", "ZavelEngine", "NavMeshPath", kTypePublic | kTypeSealed)
{
    VANTIX_PROPERTY(corners);
    VANTIX_PROPERTY(status);
    VANTIX_METHOD(ClearCorners);
}
VANTIX_DEFINE(ZavelEngine::NavMeshAgent, ZavelEngine::Behaviour, "ZavelEngine.dll", "ZavelEngine", "NavMeshAgent", kTypePublic | kTypeSealed)
{
    VANTIX_PROPERTY(velocity);
    VANTIX_PROPERTY(desiredVelocity);
    VANTIX_PROPERTY(stoppingDistance);
    VANTIX_PROPERTY(speed);
    VANTIX_PROPERTY(remainingDistance);
    VANTIX_PROPERTY(pathPending);
    VANTIX_PROPERTY(pathStatus);
    VANTIX_METHOD(Stop);
}
// Sealed and abstract together are how .NET metadata marks a static class: it can be neither
// instantiated nor derived from.
VANTIX_DEFINE(ZavelEngine::NavMesh, System::Object, "ZavelEngine.dll", "ZavelEngine", "NavMesh", kTypePublic | kTypeSealed | kTypeAbstract)
{
    VANTIX_METHOD(CalculatePath);
    VANTIX_METHOD(SamplePosition);
    VANTIX_METHOD(GetAreaFromName);
}

void RegisterZavelEngineNavigationClasses()
{
    Vantix::RegisterManagedClass<NavMeshHit>();
    Vantix::RegisterManagedClass<NavMeshPath>();
    Vantix::RegisterManagedClass<ZavelEngine::NavMeshAgent>();
    Vantix::RegisterManagedClass<NavMesh>();
}
