// The whole component path on the benchmark city: 500 agent components walking through the
// navigation manager (crowd on the job system, write-back into their transforms, change
// notification), with 0 (plain loops), 1 and 4 workers. BM_Crowd500 is the crowd alone.
#include "Benchmarks/Navigation/CityTiles.h"
#include "Benchmarks/Navigation/NavBenchScene.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Navigation/Crowd/CrowdSimulation.h"
#include "Runtime/Navigation/NavMeshAgent.h"
#include "Runtime/Navigation/NavMeshData.h"
#include "Runtime/Navigation/NavMeshSettings.h"
#include "Runtime/Navigation/NavigationManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace navbench;

namespace
{
// The new object is used without a check, so its class must already be registered. CityData does
// that, which is why the benchmark calls it before making any object of its own.
Object* Make(int classID)
{
    Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    o->SetDefaultValues();
    return o;
}

// Registers the classes and builds all 64 tiles on the first call. The object is kept for the life
// of the program and shared by the runs with different worker counts.
NavMeshData* CityData()
{
    static NavMeshData* s_Data = [] {
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueNavigationClassRegistrations();
        RegisterQueuedObjectModelClasses();
        auto* data = static_cast<NavMeshData*>(Make(NavMeshData::kClassID));
        data->m_NavMeshParams = TestNavParams(kTileSize);
        for (int ty = 0; ty < kTiles; ++ty)
            for (int tx = 0; tx < kTiles; ++tx)
            {
                const std::vector<unsigned char> blob = BuildCityTile(tx, ty);
                NavMeshTileData tile;
                // Copied byte by byte because the tile keeps its data in another container type
                // than the builder returns.
                for (unsigned char c : blob)
                    tile.m_MeshData.push_back(c);
                data->m_NavMeshTiles.push_back(tile);
            }
        return data;
    }();
    return s_Data;
}

void BM_Components500(benchmark::State& state)
{
    const int workers = int(state.range(0));
    NavMeshData* data = CityData();
    // The function may be entered several times, so each run replaces the manager to start without
    // agents or data from the last one.
    NavigationManager::Destroy();
    NavigationManager::Create();
    NavigationManager& m = GetNavigationManager();
    m.AddData(data);
    if (workers > 0)
        JobScheduler::Create(workers);

    // The seeds are those of BM_Crowd500, so both benchmarks start from the same positions and
    // derive the same goals.
    const std::vector<Point> starts = SamplePoints(kCrowdAgents, 17), goals = SamplePoints(kCrowdAgents, 19);
    std::vector<Object*> objects;
    std::vector<NavMeshAgent*> agents;
    for (int i = 0; i < kCrowdAgents; ++i)
    {
        auto* go = static_cast<GameObject*>(Make(GameObject::kClassID));
        auto* t = static_cast<Transform*>(Make(Transform::kClassID));
        go->AddComponentInternal(*t);
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        t->SetPosition(Vector3f(starts[size_t(i)].x, 0, starts[size_t(i)].z));
        auto* agent = static_cast<NavMeshAgent*>(Make(NavMeshAgent::kClassID));
        agent->SetRadius(0.3f);
        agent->SetObstacleAvoidanceType(3);
        // The agent is attached last, when its object is active and its transform holds the start
        // position. The IsPlaced test just below comes before any update, so it depends on this
        // order.
        go->AttachComponent(*agent);
        // Nearby goals keep the paths short and the crowd dense, as in BM_Crowd500.
        const Point& g = goals[size_t(i)];
        if (agent->IsPlaced())
            agent->SetDestination(Vector3f((starts[size_t(i)].x * 3 + g.x) / 4, 0, (starts[size_t(i)].z * 3 + g.z) / 4));
        // The order matters for the teardown below, which walks the list from the front: both
        // components are destroyed before the game object that holds them.
        objects.push_back(agent);
        objects.push_back(t);
        objects.push_back(go);
        agents.push_back(agent);
    }
    m.GetCrowd()->SetPathIterationsPerFrame(4096);
    const float dt = 1.0f / 30.0f;
    // One simulated second runs untimed, so that the measured frames do not include the start-up
    // of the crowd.
    for (int f = 0; f < 30; ++f)
        m.UpdateWithDeltaTime(dt);
    for (auto _ : state)
    {
        m.UpdateWithDeltaTime(dt);
        m.UpdateObstacles(dt);
        m.UpdateCarving();
    }
    double walking = 0;
    for (NavMeshAgent* a : agents)
        walking += a->IsPlaced() && m.GetCrowd()->GetAgent(a->GetCrowdSlot()).moveState == kMoveWalking;
    state.counters["agents"] = double(m.GetAgentCount());
    state.counters["walking"] = walking;
    // A rate that is inverted gives time per unit: 500 agents over 100 frames in 0.05 s is 0.05 /
    // 50000, or 1000 ns for each agent and frame.
    state.counters["ns/agent"] = benchmark::Counter(double(agents.size()) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The manager goes before the agents and the job scheduler last, so neither outlives something
    // it may still work with. A new manager is created at the end to leave one in place for the
    // next run's Destroy.
    NavigationManager::Destroy();
    for (Object* o : objects)
        Object::DestroyAndFree(o);
    if (workers > 0)
        JobScheduler::Destroy();
    NavigationManager::Create();
}
// Wall time is used because work done on other threads would not show in the CPU time of the
// calling thread.
BENCHMARK(BM_Components500)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace
