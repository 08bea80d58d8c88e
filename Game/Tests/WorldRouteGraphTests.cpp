// Routes across connectors over a navigation mesh of separate islands: the direct route, a chain
// of connectors, the cheaper of two routes, the nearer end as the entry and connectors that
// cannot be reached.
#include <vector>

#include "Game/GameRegistration.h"
#include "Game/Tests/WorldNavStub.h"
#include "Game/World/RouteGraph.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Navigation/Navigation.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
using ZE::Vector3;

namespace
{
class RouteGraphTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        RouteGraph::ResetForTests();
        m_Nav.Install();
        m_Graph = ZE::GameObject::Create(Str("routes"));
    }
    void TearDown() override
    {
        RouteGraph::ResetForTests();
        CoreApiFixture::TearDown();
    }
    // A connector under the graph object with ends at the points, in this order.
    void Connector(const char* name, std::vector<Vector3> ends)
    {
        Ref<ZE::GameObject> c = ZE::GameObject::Create(Str(name));
        c->get_transform()->SetParent(m_Graph->get_transform());
        for (Vector3 p : ends)
        {
            Ref<ZE::GameObject> end = ZE::GameObject::Create(Str("end"));
            end->get_transform()->SetParent(c->get_transform());
            end->get_transform()->set_position(p);
        }
    }
    std::vector<Vector3> Route(Vector3 from, Vector3 to)
    {
        if (RouteGraph::GetRoot().Get() == nullptr)
            m_Graph->AddComponent<RouteGraph>();
        Vantix::ArrayRef<Vector3> points = RouteGraph::FindRoute(from, to);
        return std::vector<Vector3>(points->begin(), points->end());
    }

    WorldTest::NavStub m_Nav;
    Vantix::Root<ZE::GameObject> m_Graph;
};

void ExpectPoints(const std::vector<Vector3>& got, const std::vector<Vector3>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
    {
        EXPECT_FLOAT_EQ(got[i].x, want[i].x) << "point " << i;
        EXPECT_FLOAT_EQ(got[i].z, want[i].z) << "point " << i;
    }
}

TEST_F(RouteGraphTest, WithoutConnectorsTheRouteIsDirectOrEmpty)
{
    m_Nav.islands = {{0, 0, 10, 10}, {20, 0, 30, 10}};
    ExpectPoints(Route(Vector3(1, 0, 1), Vector3(9, 0, 9)), {Vector3(1, 0, 1), Vector3(9, 0, 9)});
    ExpectPoints(Route(Vector3(1, 0, 1), Vector3(25, 0, 5)), {});
    EXPECT_EQ(RouteGraph::GetConnectors()->Count(), 0);
}

TEST_F(RouteGraphTest, ChainsConnectorsAcrossIslandsEnteringAtTheNearerEnd)
{
    m_Nav.islands = {{0, 0, 10, 10}, {20, 0, 30, 10}, {40, 0, 50, 10}};
    // Listed far end first: the entry is the end the path reaches, whatever its place.
    Connector("bc", {Vector3(41, 0, 5), Vector3(29, 0, 5)});
    Connector("ab", {Vector3(21, 0, 5), Vector3(9, 0, 5)});
    ExpectPoints(Route(Vector3(1, 0, 5), Vector3(45, 0, 5)),
                 {Vector3(1, 0, 5), Vector3(9, 0, 5), Vector3(21, 0, 5), Vector3(29, 0, 5), Vector3(41, 0, 5), Vector3(45, 0, 5)});
    // From the middle island only the second connector is needed.
    ExpectPoints(Route(Vector3(25, 0, 5), Vector3(45, 0, 5)), {Vector3(25, 0, 5), Vector3(29, 0, 5), Vector3(41, 0, 5), Vector3(45, 0, 5)});
    // Connectors added later are seen only after another build.
    EXPECT_EQ(RouteGraph::GetConnectors()->Count(), 2);
    Connector("late", {Vector3(2, 0, 2), Vector3(3, 0, 3)});
    EXPECT_EQ(RouteGraph::GetConnectors()->Count(), 2);
    RouteGraph::Build();
    EXPECT_EQ(RouteGraph::GetConnectors()->Count(), 3);
}

TEST_F(RouteGraphTest, TheCheaperRouteWinsAndTheDirectRouteWinsATie)
{
    struct Case
    {
        Vector3 entry, exit;
        bool viaConnector;
    };
    const Case cases[] = {
        {Vector3(4, 0, 0), Vector3(6, 0, 0), true},   // skips two units: 4 + 4 < 10
        {Vector3(5, 0, 0), Vector3(5, 0, 0), false},  // 5 + 5 = 10: a tie
        {Vector3(1, 0, 0), Vector3(-5, 0, 0), false}, // backwards: 1 + 15 > 10
        {Vector3(90, 0, 0), Vector3(95, 0, 0), false}, // both ends off the mesh: contributes nothing
    };
    m_Nav.islands = {{-1, -1, 20, 1}};
    for (const Case& c : cases)
    {
        RouteGraph::ResetForTests();
        m_Graph = ZE::GameObject::Create(Str("routes"));
        Connector("c", {c.entry, c.exit});
        const std::vector<Vector3> route = Route(Vector3(0, 0, 0), Vector3(10, 0, 0));
        if (c.viaConnector)
            ExpectPoints(route, {Vector3(0, 0, 0), c.entry, c.exit, Vector3(10, 0, 0)});
        else
            ExpectPoints(route, {Vector3(0, 0, 0), Vector3(10, 0, 0)});
    }
}

TEST_F(RouteGraphTest, OtherEndAndPathLength)
{
    m_Nav.islands = {{0, 0, 10, 10}};
    m_Nav.islands[0].hasWaypoint = true;
    m_Nav.islands[0].waypoint = Vector3(3, 0, 4);
    Connector("c", {Vector3(1, 0, 1), Vector3(2, 0, 2)});
    m_Graph->AddComponent<RouteGraph>();
    Ref<ZE::Transform> c = m_Graph->get_transform()->GetChild(0);
    EXPECT_FLOAT_EQ(RouteGraph::GetOtherEnd(c, Vector3(1, 0, 1)).x, 2);
    EXPECT_FLOAT_EQ(RouteGraph::GetOtherEnd(c, Vector3(2, 0, 2)).x, 1);
    EXPECT_FLOAT_EQ(RouteGraph::GetOtherEnd(c, Vector3(7, 0, 7)).x, 1);

    Ref<ZE::NavMeshPath> path = Vantix::New<ZE::NavMeshPath>();
    EXPECT_FLOAT_EQ(RouteGraph::GetPathLength(path), 0); // no corners
    ASSERT_TRUE(ZE::NavMesh::CalculatePath(Vector3(0, 0, 0), Vector3(6, 0, 8), -1, path));
    EXPECT_FLOAT_EQ(RouteGraph::GetPathLength(path), 10); // 5 to the waypoint, 5 on
    Vector3 end;
    EXPECT_FALSE(RouteGraph::FindNearestEnd(m_Graph->get_transform(), Vector3(0, 0, 0), end)); // not a connector
    // Destroying the graph empties the table.
    ZE::Object::DestroyImmediate(m_Graph->GetComponent<RouteGraph>());
    EXPECT_EQ(RouteGraph::GetConnectors()->Count(), 0);
}
} // namespace
