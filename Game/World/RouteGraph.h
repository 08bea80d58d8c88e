// Routes across parts of the city the navigation mesh does not join. The scene puts connectors
// under the graph's object: each connector's children are its ends, and a vehicle reaching one
// end goes on from the other. A route is the shortest chain start, (entry, exit)*, goal by the
// summed length of the navigation paths between its points; going through a connector is free.
// The search tries every ordered choice of connectors, so it is meant for a handful of them.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixCollections.h"

namespace ZavelEngine
{
struct NavMeshPath;
struct Transform;
} // namespace ZavelEngine

namespace Game
{
using Vantix::Ref;
using Vantix::ListRef;

struct RouteGraph : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RouteGraph);

    void Awake();
    void OnDestroy();
    // Adds every child of the root not in the table yet, with its own children as ends (child
    // order). Entries already there stay as they are.
    static void Build();
    // The graph that built the table; null before any awoke.
    static Ref<RouteGraph> GetRoot();
    // The connector table: connector -> its ends.
    static Vantix::DictionaryRef<Ref<ZavelEngine::Transform>, ListRef<Ref<ZavelEngine::Transform>>> GetConnectors();
    // End 1's position when end 0 lies at the point, else end 0's.
    static ZavelEngine::Vector3 GetOtherEnd(Ref<ZavelEngine::Transform> connector, ZavelEngine::Vector3 point);
    // The end with the shortest complete path from `from`; false when the table lacks the
    // connector or no end is reachable.
    static bool FindNearestEnd(Ref<ZavelEngine::Transform> connector, ZavelEngine::Vector3 from, ZavelEngine::Vector3& end);
    static float GetPathLength(Ref<ZavelEngine::NavMeshPath> path);
    // start, entry 1, exit 1, ..., goal; start, goal without a usable connector; empty when the
    // goal cannot be reached at all.
    static Vantix::ArrayRef<ZavelEngine::Vector3> FindRoute(ZavelEngine::Vector3 start, ZavelEngine::Vector3 goal);
    static void ResetForTests();
};

struct RouteRequest : System::Object
{
    VANTIX_OBJECT(RouteRequest);
    VANTIX_FIELD(ZavelEngine::Vector3, start);
    VANTIX_FIELD(ZavelEngine::Vector3, goal);

    Vantix::ArrayRef<ZavelEngine::Vector3> Search();
};

// One point of a candidate route and the choices that follow it.
struct RouteNode : System::Object
{
    VANTIX_OBJECT(RouteNode);
    VANTIX_FIELD(ZavelEngine::Vector3, position);
    VANTIX_FIELD(bool, hasTarget) = false;
    VANTIX_FIELD(ZavelEngine::Vector3, target);
    VANTIX_FIELD(float, cost) = 0.0f;
    VANTIX_FIELD(ListRef<Ref<RouteNode>>, children);

    // Straight to the goal of the search in progress (a target only when reachable).
    static Ref<RouteNode> Direct(ZavelEngine::Vector3 position);
    // Through remaining[index], then on from its other end with the connectors left.
    static Ref<RouteNode> Via(ListRef<Ref<ZavelEngine::Transform>> remaining, int32_t index, ZavelEngine::Vector3 position);
    static void ComputeCost(Ref<RouteNode> node, float accumulated);
    static float GetBestCost(Ref<RouteNode> node);
    static void Collect(Ref<RouteNode> node, ListRef<ZavelEngine::Vector3> points);
    // The request being searched (the search is not reentrant).
    static Ref<RouteRequest> CurrentRequest();
    static void SetCurrentRequest(Ref<RouteRequest> request);
    Vantix::StringRef DebugText();
};
} // namespace Game
