// The scripting view of navigation: ZavelEngine.NavMesh (static queries), ZavelEngine.NavMeshAgent
// (the agent behaviour), ZavelEngine.NavMeshPath (a path owned by managed code, with its corner
// cache) and the ZavelEngine.NavMeshHit record. Everything else happens in the engine.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixArray.h"

namespace ZavelEngine
{
// Filled by the engine; 36 bytes.
struct NavMeshHit
{
    VANTIX_STRUCT(NavMeshHit);
    VANTIX_FIELD(Vector3, m_Position, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vector3, m_Normal, Vantix::kFieldPrivate);
    VANTIX_FIELD(float, m_Distance, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, m_Mask, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, m_Hit, Vantix::kFieldPrivate) = 0;

    Vector3 get_position() const { return m_Position; }
    Vector3 get_normal() const { return m_Normal; }
    float get_distance() const { return m_Distance; }
    int32_t get_mask() const { return m_Mask; }
    bool get_hit() const { return m_Hit != 0; }
};

// A path the engine calculates into. The native path lives from the constructor to the
// finalizer, which the runtime runs on the main thread.
struct NavMeshPath : System::Object
{
    VANTIX_OBJECT(NavMeshPath);
    VANTIX_FIELD(void*, nativePath, Vantix::kFieldPrivate) = nullptr;                   // read by the engine: the first field
    VANTIX_FIELD(Vantix::ArrayRef<Vector3>, cornerCache, Vantix::kFieldPrivate); // the corner cache

    NavMeshPath();
    void Finalize();

    Vantix::ArrayRef<Vector3> get_corners();
    void ClearCorners();
    int32_t get_status();
    // The cache holds what the engine returned for the current path, or nothing.
    void CalculateCorners();

private:
    void DestroyNavMeshPath();
};

struct NavMeshAgent : Behaviour
{
    VANTIX_OBJECT(NavMeshAgent);

    bool SetDestination(Vector3 target);
    bool Warp(Vector3 newPosition);
    void Stop();
    Vector3 get_velocity();
    Vector3 get_desiredVelocity();
    float get_stoppingDistance();
    float get_speed();
    void set_speed(float metresPerSecond);
    float get_remainingDistance();
    bool get_pathPending();
    int32_t get_pathStatus();
};

struct NavMesh : System::Object
{
    VANTIX_OBJECT(NavMesh);

    static bool CalculatePath(Vector3 sourcePosition, Vector3 targetPosition, int32_t areaMask, Ref<NavMeshPath> path);
    static bool SamplePosition(Vector3 sourcePosition, NavMeshHit& hit, float maxDistance, int32_t areaMask);
    static int32_t GetAreaFromName(Vantix::StringRef areaName);

private:
    static bool CalculatePathInternal(Vector3 sourcePosition, Vector3 targetPosition, int32_t areaMask, Ref<NavMeshPath> path);
};
} // namespace ZavelEngine
