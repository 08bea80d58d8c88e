/*
 * Answers the engine's path and position queries from a list of rectangles instead of a baked
 * mesh. Install makes one stub current and registers the free functions below as internal calls.
 * Calculate then stores a status and corners under the path object, and Status and Corners read
 * them back. Calculate and Sample use the current stub without a null check, so Install must run
 * first and the stub must outlive the calls.
 */
#include "Game/Tests/WorldNavStub.h"

#include <unordered_map>

#include "Managed/ZavelEngine/Navigation/Navigation.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixInternalCalls.h"

namespace WorldTest
{
namespace
{
using ZavelEngine::Vector3;

struct PathState
{
    // A path that was never calculated reads the same as one whose start is off every island.
    int status = 2;
    std::vector<Vector3> corners;
};

NavStub* s_Stub = nullptr;
// Keyed by the path object; a new path at a reused address is reset by its constructor.
std::unordered_map<const void*, PathState> s_Paths;

void Construct(RtObject* path) { s_Paths[path] = PathState(); }
void Destroy(RtObject* path) { s_Paths.erase(path); }
void ClearCorners(RtObject* path) { s_Paths[path].corners.clear(); }
int32_t Status(RtObject* path) { return s_Paths[path].status; }
RtArray* Corners(RtObject* path)
{
    const std::vector<Vector3>& c = s_Paths[path].corners;
    Vantix::ArrayRef<Vector3> array = System::Array<Vector3>::New(static_cast<int32_t>(c.size()));
    for (size_t i = 0; i < c.size(); ++i)
        (*array)[static_cast<int32_t>(i)] = c[i];
    return reinterpret_cast<RtArray*>(array.Get());
}

int32_t Calculate(Vector3* from, Vector3* to, int32_t mask, RtObject* path)
{
    ++s_Stub->queries;
    // The mask is only recorded for tests to inspect; it does not filter islands.
    s_Stub->lastMask = mask;
    PathState& state = s_Paths[path];
    state.corners.clear();
    const int a = s_Stub->IslandOf(*from);
    if (a < 0)
    {
        state.status = 2;
        return 0;
    }
    state.corners.push_back(*from);
    // A partial path still returns 1, so only the status tells it from a complete one. With
    // islands x -50..-30 and 30..50, going from x 40 to x -40 leaves status 1 and the start as
    // sole corner.
    if (s_Stub->IslandOf(*to) != a)
    {
        state.status = 1;
        return 1;
    }
    if (s_Stub->islands[a].hasWaypoint)
        state.corners.push_back(s_Stub->islands[a].waypoint);
    state.corners.push_back(*to);
    state.status = 0;
    return 1;
}

int32_t Sample(Vector3* at, ZavelEngine::NavMeshHit* hit, float, int32_t mask)
{
    s_Stub->lastSampleMask = mask;
    if (s_Stub->IslandOf(*at) < 0)
        return 0;
    // The point is not moved to a nearest edge: x and z stay, and only the height drops to 0.
    hit->m_Position = Vector3(at->x, 0.0f, at->z);
    hit->m_Hit = 1;
    return 1;
}
} // namespace

int NavStub::IslandOf(Vector3 p) const
{
    // Height is ignored and edges count as inside; where islands overlap, the first in the list
    // wins.
    for (size_t i = 0; i < islands.size(); ++i)
        if (p.x >= islands[i].minX && p.x <= islands[i].maxX && p.z >= islands[i].minZ && p.z <= islands[i].maxZ)
            return static_cast<int>(i);
    return -1;
}

void NavStub::Install()
{
    s_Stub = this;
    s_Paths.clear();
    const std::pair<const char*, const void*> calls[] = {
        {"ZavelEngine.NavMeshPath::.ctor()", reinterpret_cast<const void*>(&Construct)},
        {"ZavelEngine.NavMeshPath::DestroyNavMeshPath()", reinterpret_cast<const void*>(&Destroy)},
        {"ZavelEngine.NavMeshPath::ClearCornersInternal()", reinterpret_cast<const void*>(&ClearCorners)},
        {"ZavelEngine.NavMeshPath::CalculateCornersInternal()", reinterpret_cast<const void*>(&Corners)},
        {"ZavelEngine.NavMeshPath::get_status()", reinterpret_cast<const void*>(&Status)},
        {"ZavelEngine.NavMesh::INTERNAL_CALL_CalculatePathInternal(ZavelEngine.Vector3&,ZavelEngine.Vector3&,System.Int32,ZavelEngine.NavMeshPath)", reinterpret_cast<const void*>(&Calculate)},
        {"ZavelEngine.NavMesh::INTERNAL_CALL_SamplePosition(ZavelEngine.Vector3&,ZavelEngine.NavMeshHit&,System.Single,System.Int32)", reinterpret_cast<const void*>(&Sample)},
    };
    for (const auto& [name, fn] : calls)
        Vantix::AddInternalCall(name, fn);
}
} // namespace WorldTest
