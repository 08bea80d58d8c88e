// A test component for navigation: a click on the ground moves one shared marker there and walks
// this object's navigation agent to it along the road path, one leg after another.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine/Navigation/Navigation.h"
#include "Platform/Vantix/VantixArray.h"

namespace Game
{
struct ClickToMoveTester : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ClickToMoveTester);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, markerPrefab);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::NavMeshAgent>, agent);
    VANTIX_FIELD(Vantix::ArrayRef<ZavelEngine::Vector3>, pathPoints);

    // The points from start to goal taken in pairs by NavPathWalker: the road graph's route unless
    // another finder is set (null puts the road graph back).
    using PathFinder = Vantix::ArrayRef<ZavelEngine::Vector3> (*)(ZavelEngine::Vector3 start, ZavelEngine::Vector3 goal);
    static void SetPathFinder(PathFinder finder);
    static Vantix::ArrayRef<ZavelEngine::Vector3> FindPath(ZavelEngine::Vector3 start, ZavelEngine::Vector3 goal);

    // One marker for every tester of the process, cloned from the first tester's prefab.
    static Vantix::Ref<ZavelEngine::GameObject>& SharedMarker();

    void Start();
    void Update();
    // The click's target: the marker moves there and the agent walks the path to it.
    void MoveTo(ZavelEngine::Vector3 point);
};
} // namespace Game
