/*
 * Turns a mouse press into a walk: Update casts a ray from the main camera, and MoveTo places the
 * marker at the hit, asks FindPath for the points and starts NavPathWalker on them. The path
 * finder and the marker are shared by the whole process, so changing either affects every tester.
 */
#include "Game/Tools/ClickToMoveTester.h"

#include "Game/Components/NavPathWalker.h"
#include "Game/World/RouteGraph.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Physics/Physics.h"

namespace Game
{
namespace
{
// The road graph's route: through its connectors, or one straight leg when none helps.
ClickToMoveTester::PathFinder s_PathFinder = &RouteGraph::FindRoute; // main thread only
} // namespace

// Null is replaced here, so FindPath can call the pointer without testing it.
void ClickToMoveTester::SetPathFinder(PathFinder finder) { s_PathFinder = finder != nullptr ? finder : &RouteGraph::FindRoute; }

Vantix::ArrayRef<ZavelEngine::Vector3> ClickToMoveTester::FindPath(ZavelEngine::Vector3 start, ZavelEngine::Vector3 goal)
{
    return s_PathFinder(start, goal);
}

Vantix::Ref<ZavelEngine::GameObject>& ClickToMoveTester::SharedMarker()
{
    // Static storage: the collector scans it.
    static Vantix::Ref<ZavelEngine::GameObject> s_Marker;
    return s_Marker;
}

void ClickToMoveTester::Start()
{
    // Later testers find the marker live and reuse it, so their own prefab goes unused.
    if (!ZavelEngine::Object::OperatorBool(SharedMarker()))
    {
        const ZavelEngine::Vector3 p = get_transform()->get_position();
        Vantix::Ref<ZavelEngine::Object> clone =
            ZavelEngine::Object::InstantiateAt(markerPrefab, ZavelEngine::Vector3Value{p.x, p.y, p.z}, ZavelEngine::QuaternionValue{0, 0, 0, 1});
        SharedMarker() = clone.As<ZavelEngine::GameObject>();
    }
    agent = GetComponent<ZavelEngine::NavMeshAgent>();
}

void ClickToMoveTester::Update()
{
    if (!ZavelEngine::Input::GetMouseButtonDown(0))
        return;
    Vantix::Ref<ZavelEngine::Camera> camera = ZavelEngine::Camera::get_main();
    const ZavelEngine::Ray ray = Vantix::CheckNotNull(camera.Get())->ScreenPointToRay(ZavelEngine::Input::get_mousePosition());
    ZavelEngine::RaycastHit hit;
    // A ray that hits nothing leaves the marker and the current walk as they are.
    if (ZavelEngine::Physics::RaycastRayDefault(ray, hit))
        MoveTo(hit.GetPoint());
}

// Needs the marker that Start creates. The marker moves first because its position is then read
// back as the goal.
void ClickToMoveTester::MoveTo(ZavelEngine::Vector3 point)
{
    Vantix::Ref<ZavelEngine::GameObject> marker = SharedMarker();
    Vantix::CheckNotNull(marker.Get())->get_transform()->set_position(point);
    pathPoints = FindPath(get_transform()->get_position(), marker->get_transform()->get_position());
    // The previous walk must end before the new one starts, or two coroutines would steer the same
    // agent.
    StopAllCoroutines();
    StartCoroutine(NavPathWalker::Walk(agent, pathPoints));
}
} // namespace Game

VANTIX_DEFINE(Game::ClickToMoveTester, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ClickToMoveTester", Vantix::kTypePublic) {}
