/*
 * Finds a way between two points by growing a tree of candidate routes and keeping the cheapest.
 * Awake fills a shared table of connectors and their ends. FindRoute then wraps start and goal in
 * a request, whose Search builds one direct node and one tree per connector, prices them from the
 * root down, compares the totals found at the leaves and flattens the winning branch into points.
 * Table, root and current request live in one static object, so all graphs and searches share
 * them. The request must be set before any node is built, since direct nodes read the goal from
 * it.
 */
#include "Game/World/RouteGraph.h"

#include <limits>

#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Navigation/Navigation.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
using ZavelEngine::Transform;
using ZavelEngine::Vector3;
using Table = Vantix::DictionaryRef<Ref<Transform>, ListRef<Ref<Transform>>>;

// Stands for "unreachable". Adding any length to it leaves it infinite, so a broken leg spoils
// every chain built on it without a separate flag.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr int32_t kAllAreas = -1;
constexpr int32_t kComplete = 0;

// gc-visible: its one instance is a function-local static
struct GraphStatics
{
    Table table = Vantix::New<Vantix::Dictionary<Ref<Transform>, ListRef<Ref<Transform>>>>();
    Ref<RouteGraph> root;
    Ref<RouteRequest> request;
};
// Static storage: the collector scans it.
GraphStatics& Statics()
{
    // Created on the first call, so the table exists even if a search runs before any graph awoke;
    // such a search just has no connectors to try.
    static GraphStatics s;
    return s;
}

// A fresh query on a path object: its old corners go first.
bool Query(Vector3 from, Vector3 to, Ref<ZavelEngine::NavMeshPath> path)
{
    return ZavelEngine::NavMesh::CalculatePath(from, to, kAllAreas, path);
}
} // namespace

void RouteGraph::Awake()
{
    // Must come before Build, which reads the children of the shared root rather than of this
    // object.
    Statics().root = this;
    Build();
}

void RouteGraph::OnDestroy() { Statics().table->Clear(); }

Ref<RouteGraph> RouteGraph::GetRoot() { return Statics().root; }
Table RouteGraph::GetConnectors() { return Statics().table; }

void RouteGraph::ResetForTests()
{
    Statics().table->Clear();
    Statics().root = nullptr;
    Statics().request = nullptr;
}

void RouteGraph::Build()
{
    Ref<Transform> root = Statics().root->get_transform();
    Table table = Statics().table;
    for (int32_t i = 0; i < root->get_childCount(); ++i)
    {
        Ref<Transform> connector = root->GetChild(i);
        if (table->ContainsKey(connector))
            continue;
        ListRef<Ref<Transform>> ends = Vantix::New<Vantix::List<Ref<Transform>>>();
        for (int32_t e = 0; e < connector->get_childCount(); ++e)
            ends->Add(connector->GetChild(e));
        // The table keeps the transforms, not their positions, so a connector moved later is
        // searched at its new place. Ends added or removed later are not noticed, because a known
        // connector is skipped.
        table->Add(connector, ends);
    }
}

Vector3 RouteGraph::GetOtherEnd(Ref<Transform> connector, Vector3 point)
{
    ListRef<Ref<Transform>> ends = Statics().table->Get(connector);
    // A connector with one end leads back to it; the table is built from scene data.
    if (ends->Count() < 2)
        return ends->At(0)->get_position();
    // The point must be an end's own position, as FindNearestEnd returns it. With ends at x = 0
    // and x = 50, point 0 gives 50 and point 50 gives 0. Ends beyond the second also lead to end
    // 0.
    return ends->At(0)->get_position() == point ? ends->At(1)->get_position() : ends->At(0)->get_position();
}

bool RouteGraph::FindNearestEnd(Ref<Transform> connector, Vector3 from, Vector3& end)
{
    ListRef<Ref<Transform>> ends;
    if (!Statics().table->TryGetValue(connector, ends))
        return false;
    // One path object serves all ends; that works because its length is read before the next query
    // overwrites it.
    Ref<ZavelEngine::NavMeshPath> path = Vantix::New<ZavelEngine::NavMeshPath>();
    bool found = false;
    float best = kInfinity;
    for (Ref<Transform> candidate : *ends)
    {
        const Vector3 p = candidate->get_position();
        // A path that stops short of the end would have a misleadingly small length, so both the
        // query's result and the status must agree.
        if (!Query(from, p, path) || path->get_status() != kComplete)
            continue;
        // On equal lengths the earlier child stays. The output is written only here, so it is
        // untouched when the result is false.
        if (const float length = GetPathLength(path); length < best)
        {
            best = length;
            end = p;
            found = true;
        }
    }
    return found;
}

float RouteGraph::GetPathLength(Ref<ZavelEngine::NavMeshPath> path)
{
    Vantix::ArrayRef<Vector3> corners = path->get_corners();
    if (corners.Get() == nullptr || corners->Length() < 2)
        return 0.0f;
    float length = 0.0f;
    for (int32_t i = 1; i < corners->Length(); ++i)
        length += Vector3::Distance((*corners)[i - 1], (*corners)[i]);
    return length;
}

Vantix::ArrayRef<Vector3> RouteGraph::FindRoute(Vector3 start, Vector3 goal)
{
    Ref<RouteRequest> request = Vantix::New<RouteRequest>();
    request->start = start;
    request->goal = goal;
    return request->Search();
}

// ---- RouteRequest -----------------------------------------------------------------------------
Vantix::ArrayRef<Vector3> RouteRequest::Search()
{
    RouteNode::SetCurrentRequest(this);
    ListRef<Ref<Transform>> connectors = Vantix::New<Vantix::List<Ref<Transform>>>();
    for (auto pair : *Statics().table)
        connectors->Add(pair.Key());

    ListRef<Ref<RouteNode>> candidates = Vantix::New<Vantix::List<Ref<RouteNode>>>();
    candidates->Add(RouteNode::Direct(start));
    for (int32_t i = 0; i < connectors->Count(); ++i)
        candidates->Add(RouteNode::Via(connectors, i, start));
    for (Ref<RouteNode> c : *candidates)
        RouteNode::ComputeCost(c, 0.0f);

    // The direct node is first and only a strictly lower cost replaces it, so a tie goes to the
    // route without connectors. If every cost is infinite it also stays, and having no target it
    // yields no points.
    Ref<RouteNode> winner = candidates->At(0);
    float best = RouteNode::GetBestCost(winner);
    for (int32_t i = 1; i < candidates->Count(); ++i)
        if (const float c = RouteNode::GetBestCost(candidates->At(i)); c < best)
        {
            best = c;
            winner = candidates->At(i);
        }
    ListRef<Vector3> points = Vantix::New<Vantix::List<Vector3>>();
    RouteNode::Collect(winner, points);
    return points->ToArray();
}

// ---- RouteNode --------------------------------------------------------------------------------
Ref<RouteRequest> RouteNode::CurrentRequest() { return Statics().request; }
void RouteNode::SetCurrentRequest(Ref<RouteRequest> request) { Statics().request = request; }

Ref<RouteNode> RouteNode::Direct(Vector3 position)
{
    Ref<RouteRequest> request = CurrentRequest();
    Ref<RouteNode> node = Vantix::New<RouteNode>();
    node->position = position;
    node->children = Vantix::New<Vantix::List<Ref<RouteNode>>>();
    Ref<ZavelEngine::NavMeshPath> path = Vantix::New<ZavelEngine::NavMeshPath>();
    if (Query(position, request->goal, path) && path->get_status() == kComplete)
    {
        node->hasTarget = true;
        node->target = request->goal;
    }
    return node;
}

Ref<RouteNode> RouteNode::Via(ListRef<Ref<Transform>> remaining, int32_t index, Vector3 position)
{
    Ref<RouteNode> node = Vantix::New<RouteNode>();
    node->position = position;
    node->children = Vantix::New<Vantix::List<Ref<RouteNode>>>();
    Ref<Transform> connector = remaining->At(index);
    Vector3 entry;
    // Without a reachable end the node stays a leaf with no target, which ComputeCost prices as
    // infinite.
    if (!RouteGraph::FindNearestEnd(connector, position, entry))
        return node;
    node->hasTarget = true;
    node->target = entry;
    const Vector3 exit = RouteGraph::GetOtherEnd(connector, entry);
    // Each level passes on one connector fewer, which ends the recursion and keeps a chain from
    // using a connector twice. With three connectors, all reachable, that makes 3 + 6 + 6 = 15
    // chains besides the direct one.
    ListRef<Ref<Transform>> rest = Vantix::New<Vantix::List<Ref<Transform>>>();
    for (Ref<Transform> c : *remaining)
        if (c.Get() != connector.Get())
            rest->Add(c);
    node->children->Add(Direct(exit));
    for (int32_t i = 0; i < rest->Count(); ++i)
        node->children->Add(Via(rest, i, exit));
    return node;
}

void RouteNode::ComputeCost(Ref<RouteNode> node, float accumulated)
{
    node->cost = kInfinity;
    if (node->hasTarget)
    {
        Ref<ZavelEngine::NavMeshPath> path = Vantix::New<ZavelEngine::NavMeshPath>();
        // Covers only the leg from position to target; the jump from entry to exit adds nothing.
        // Legs of 10 to the entry and 20 from the exit to the goal give the leaf 30, which beats a
        // direct path of 100.
        if (Query(node->position, node->target, path))
            node->cost = RouteGraph::GetPathLength(path) + accumulated;
    }
    for (Ref<RouteNode> child : *node->children)
        ComputeCost(child, node->cost);
}

float RouteNode::GetBestCost(Ref<RouteNode> node)
{
    if (node->children->Count() == 0)
        return node->cost;
    float best = kInfinity;
    // Leaf costs already include all legs above them, so the minimum is taken without adding this
    // node's own cost.
    for (Ref<RouteNode> child : *node->children)
        best = std::min(best, GetBestCost(child));
    return best;
}

void RouteNode::Collect(Ref<RouteNode> node, ListRef<Vector3> points)
{
    if (!node->hasTarget)
        return;
    points->Add(node->position);
    points->Add(node->target);
    if (node->children->Count() == 0)
        return;
    // Repeats the first-wins choice of GetBestCost's minimum, so the points follow the very branch
    // whose cost won in Search.
    Ref<RouteNode> best = node->children->At(0);
    float bestCost = GetBestCost(best);
    for (int32_t i = 1; i < node->children->Count(); ++i)
        if (const float c = GetBestCost(node->children->At(i)); c < bestCost)
        {
            bestCost = c;
            best = node->children->At(i);
        }
    Collect(best, points);
}

Vantix::StringRef RouteNode::DebugText()
{
    // Prints depth first, each node before its children; a node without a target shows its
    // position alone.
    Vantix::StringRef text = hasTarget ? Vantix::Format("[{0},{1} -> {2},{3},{4}]", position.x, position.z, target.x, target.y, target.z)
                                       : Vantix::Format("[{0},{1}]", position.x, position.z);
    for (Ref<RouteNode> child : *children)
        text = Vantix::Format("{0} {1}", text, child->DebugText());
    return text;
}
} // namespace Game

VANTIX_DEFINE(Game::RouteGraph, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RouteGraph", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(OnDestroy);
}
VANTIX_DEFINE(Game::RouteRequest, System::Object, "Assembly-CSharp.dll", "Game", "RouteRequest", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RouteNode, System::Object, "Assembly-CSharp.dll", "Game", "RouteNode", Vantix::kTypePublic) {}
