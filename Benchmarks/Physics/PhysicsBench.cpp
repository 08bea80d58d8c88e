// 1,000 boxes falling onto a plane for 300 fixed steps, through the engine and in bare Bullet;
// the 2D equivalent (circles) through the engine and in bare Box2D; 10,000 raycasts. Each pair
// does the same work and reports the same outcome counter (bodies resting near the ground, hits).
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>
#include <box2d/box2d.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/PhysicsQuery.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Physics2D/Rigidbody2D.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DSettings.h"

namespace
{
// tools/bench --smoke (ZAVEL_BENCH_SMOKE=1) proves each scene steps: one run of it then, the
// measurement's repeats otherwise.
int Runs(int measured)
{
    // Read while the BENCHMARK lines register, before main, so the variable has to be set before
    // the program starts. Any value other than "1" counts as a measurement.
    const char* smoke = std::getenv("ZAVEL_BENCH_SMOKE");
    return smoke != nullptr && std::string(smoke) == "1" ? 1 : measured;
}

const int kBodies = 1000;
const int kSteps = 300;
// 300 steps of 0.02 s are 6 simulated seconds. This step goes to bare Bullet and Box2D; the
// engine's FixedUpdate calls take no step argument.
const float kDt = 0.02f;

// Fills the process-wide class registry once, however many engine benchmarks run. The classes of
// all three modules are queued first and then registered together, and this has to happen before
// Scene or a benchmark creates an object by class ID.
void EnsureRegistry()
{
    static bool built = false;
    if (built)
        return;
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueuePhysicsClassRegistrations();
    QueuePhysics2DClassRegistrations();
    RegisterQueuedObjectModelClasses();
    built = true;
}

// Objects of one scene, destroyed together.
struct Scene
{
    // Kept in creation order, because the destructor walks it backwards.
    std::vector<Object*> objects;
    // Creates an object by its class ID, gives it default values and records it, so the scene owns
    // it and callers must not free it.
    template<class T> T* Make()
    {
        auto* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        o->SetDefaultValues();
        objects.push_back(o);
        return o;
    }
    // The Transform is attached before the object is activated, and the position is set through it
    // afterwards. Components added by Add therefore join an object that is already active and in
    // place.
    GameObject* MakeGameObject(const Vector3f& p)
    {
        GameObject* go = Make<GameObject>();
        Transform* t = Make<Transform>();
        go->AddComponentInternal(*t);
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        t->SetPosition(p);
        return go;
    }
    template<class T> T* Add(GameObject* go)
    {
        T* c = Make<T>();
        go->AttachComponent(*c);
        return c;
    }
    // Tears down in two passes, newest first. The first cleans up the components other than
    // Transforms while every object of the scene still exists; the second frees everything. For a
    // falling box, collider and body are cleaned up, then collider, body, Transform and game
    // object are freed.
    ~Scene()
    {
        for (size_t i = objects.size(); i-- > 0;)
            if (objects[i]->IsDerivedFrom(Component::kClassID) && objects[i]->GetDynamicClassID() != Transform::kClassID)
                objects[i]->CleanupBeforeDelete();
        for (size_t i = objects.size(); i-- > 0;)
            Object::DestroyAndFree(objects[i]);
    }
};

// Ten layers of ten by ten, 1.5 apart, which leaves gaps of 0.5 between unit boxes. Box 237 has
// column 7, row 3 and layer 2, so it starts at (10.5, 4, 4.5); the top layer starts at 14.5.
Vector3f BoxPosition(int i) { return Vector3f((float)(i % 10) * 1.5f, 1.0f + (float)(i / 100) * 1.5f, (float)((i / 10) % 10) * 1.5f); }

// [SECTION] 3D
void BM_Engine3D_FallingBoxes(benchmark::State& state)
{
    EnsureRegistry();
    // The argument goes straight to the scheduler, 0 or 3 as registered below. It is destroyed at
    // the end so that the next argument can create its own.
    JobScheduler::Create((int)state.range(0));
    int resting = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Physics is rebuilt for each pass, so contacts and sleeping bodies of one pass do not
        // carry over to the next.
        CleanupPhysics();
        InitializePhysics();
        // Made outside the scene on purpose: its colliders and bodies have to be gone before the
        // manager is freed, which the inner block ensures.
        auto* manager = static_cast<PhysicsManager*>(ClassRegistry::CreateObject(PhysicsManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        GetManagerRegistry().Set(9, manager);
        {
            Scene scene;
            GameObject* ground = scene.MakeGameObject(Vector3f(7, -0.5f, 7));
            scene.Add<BoxCollider>(ground)->SetSize(Vector3f(100, 1, 100));
            std::vector<Rigidbody*> bodies;
            for (int i = 0; i < kBodies; ++i)
            {
                GameObject* go = scene.MakeGameObject(BoxPosition(i));
                bodies.push_back(scene.Add<Rigidbody>(go));
                scene.Add<BoxCollider>(go);
            }
            // The clock runs for the steps; building and tearing down the scene stay outside it.
            state.ResumeTiming();
            for (int s = 0; s < kSteps; ++s)
                manager->FixedUpdate();
            state.PauseTiming();
            resting = 0;
            // Layers start at 1, 2.5 and so on, so a box from the top two (13 and 14.5) must have
            // fallen to count. Ten unit boxes stacked on the ground have centres from 0.5 to 9.5,
            // well under 12.
            for (Rigidbody* b : bodies)
                resting += b->GetPosition().y < 12 ? 1 : 0;
        }
        Object::DestroyAndFree(manager);
        GetManagerRegistry().Set(9, nullptr);
        // The clock has to be running again when the loop comes round, as the next pass begins by
        // pausing it.
        state.ResumeTiming();
    }
    CleanupPhysics();
    JobScheduler::Destroy();
    state.counters["resting"] = resting;
}
BENCHMARK(BM_Engine3D_FallingBoxes)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(Runs(3));

void BM_Bullet3D_FallingBoxes(benchmark::State& state)
{
    int resting = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        btDefaultCollisionConfiguration config;
        btCollisionDispatcher dispatcher(&config);
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        // Declared after the four parts it points to, so it is destroyed before them.
        btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
        world.setGravity(btVector3(0, -9.81f, 0));
        // Bullet takes half extents: this is the 100 by 1 by 100 ground of the engine scene, with
        // its top at y = 0. Mass 0 makes the body static.
        btBoxShape groundShape(btVector3(50, 0.5f, 50));
        btRigidBody ground(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, &groundShape));
        ground.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(7, -0.5f, 7)));
        world.addRigidBody(&ground);
        btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
        btVector3 inertia;
        // Shape and inertia are computed once and shared by all boxes; a unit cube of mass 1 gives
        // 1/6 on each axis.
        boxShape.calculateLocalInertia(1, inertia);
        std::vector<btRigidBody*> bodies;
        for (int i = 0; i < kBodies; ++i)
        {
            auto* b = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(1, nullptr, &boxShape, inertia));
            // The engine's body settings: sleep threshold 0.005 (energy per unit mass) and
            // angular drag 0.05, so both sides simulate the same bodies.
            b->setSleepingThresholds(0.1f, 0.1f);
            // Bullet scales velocity by (1 - damping) to the power of the step, so the drag is
            // converted. One step should keep 1 / 1.001 of the spin; over 50 steps that is about
            // 0.951, which makes the damping about 0.049. The sleep threshold of 0.1 fits
            // likewise: 0.1 squared, halved, is 0.005.
            b->setDamping(0, 1.0f - std::pow(1.0f / (1.0f + kDt * 0.05f), 1.0f / kDt));
            Vector3f p = BoxPosition(i);
            // Placed before it joins the world, which takes the body's first bounds from this
            // transform.
            b->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
            world.addRigidBody(b);
            bodies.push_back(b);
        }
        world.getSolverInfo().m_numIterations = 6;
        world.getSolverInfo().m_splitImpulse = true;
        world.getSolverInfo().m_restitutionVelocityThreshold = 2;
        state.ResumeTiming();
        // Zero substeps turn off Bullet's own time keeping, so each call makes exactly one step of
        // kDt.
        for (int s = 0; s < kSteps; ++s)
            world.stepSimulation(kDt, 0, kDt);
        state.PauseTiming();
        resting = 0;
        for (btRigidBody* b : bodies)
        {
            resting += b->getWorldTransform().getOrigin().y() < 12 ? 1 : 0;
            // The world keeps plain pointers, so a body has to leave it before it is deleted.
            world.removeRigidBody(b);
            delete b;
        }
        // The ground is a local declared after the world and would be destroyed first, so it is
        // taken out here.
        world.removeRigidBody(&ground);
        state.ResumeTiming();
    }
    state.counters["resting"] = resting;
}
BENCHMARK(BM_Bullet3D_FallingBoxes)->Unit(benchmark::kMillisecond)->Iterations(Runs(3));

void BM_Engine3D_Raycasts(benchmark::State& state)
{
    EnsureRegistry();
    CleanupPhysics();
    InitializePhysics();
    auto* manager = static_cast<PhysicsManager*>(ClassRegistry::CreateObject(PhysicsManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    GetManagerRegistry().Set(9, manager);
    int hits = 0;
    {
        // Colliders without bodies, built once before the timed loop: the boxes stay at their
        // start positions and no step is run.
        Scene scene;
        for (int i = 0; i < kBodies; ++i)
            scene.Add<BoxCollider>(scene.MakeGameObject(BoxPosition(i)));
        for (auto _ : state)
        {
            // Reset per pass, so the counter is the hits of one batch of 10,000 rays, not a sum.
            hits = 0;
            for (int r = 0; r < 10000; ++r)
            {
                // A grid of 100 by 100 rays, 0.15 apart, pointing straight down from y = 50. Ray
                // 237 starts at x = 5.55, z = 0.3.
                Ray ray{Vector3f((float)(r % 100) * 0.15f, 50, (float)(r / 100) * 0.15f), Vector3f(0, -1, 0)};
                RaycastHit hit;
                hits += PhysicsQuery::Raycast(ray, hit, 0xFFFFFFFF, 0, 100) ? 1 : 0;
            }
        }
    }
    Object::DestroyAndFree(manager);
    GetManagerRegistry().Set(9, nullptr);
    CleanupPhysics();
    state.counters["hits"] = hits;
}
BENCHMARK(BM_Engine3D_Raycasts)->Unit(benchmark::kMillisecond);

void BM_Bullet3D_Raycasts(benchmark::State& state)
{
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    // A plain collision world: rays need no solver or dynamics.
    btCollisionWorld world(&dispatcher, &broadphase, &config);
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    std::vector<btCollisionObject*> objects;
    for (int i = 0; i < kBodies; ++i)
    {
        auto* o = new btCollisionObject();
        o->setCollisionShape(&boxShape);
        Vector3f p = BoxPosition(i);
        o->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
        world.addCollisionObject(o);
        objects.push_back(o);
    }
    // Brings the bounds in the broadphase in line with the transforms before the rays search it.
    world.updateAabbs();
    int hits = 0;
    for (auto _ : state)
    {
        hits = 0;
        for (int r = 0; r < 10000; ++r)
        {
            // Runs from y = 50 to y = -50. Ray 237 meets the stack at x = 6, z = 0, which spans x
            // 5.5 to 6.5. Along each axis 67 of the 100 offsets fall on a box, so 67 times 67 =
            // 4,489 rays cross one.
            btVector3 from((float)(r % 100) * 0.15f, 50, (float)(r / 100) * 0.15f), to = from - btVector3(0, 100, 0);
            btCollisionWorld::ClosestRayResultCallback cb(from, to);
            world.rayTest(from, to, cb);
            hits += cb.hasHit() ? 1 : 0;
        }
    }
    for (btCollisionObject* o : objects)
    {
        world.removeCollisionObject(o);
        delete o;
    }
    state.counters["hits"] = hits;
}
BENCHMARK(BM_Bullet3D_Raycasts)->Unit(benchmark::kMillisecond);

// [SECTION] 2D
Vector3f CirclePosition(int i) { return Vector3f((float)(i % 40) * 1.1f - 22, 1.0f + (float)(i / 40) * 1.1f, 0); }

void BM_Engine2D_FallingCircles(benchmark::State& state)
{
    EnsureRegistry();
    int resting = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // World before module on the way down, module before world on the way up; every pass
        // starts from an empty world.
        DestroyPhysics2DWorld();
        DestroyPhysics2DModule();
        CreatePhysics2DModule();
        CreatePhysics2DWorld();
        {
            Scene scene;
            auto* settings = scene.Make<Physics2DSettings>();
            // The scene owns the settings, so the slot is cleared again before the scene closes
            // and frees them.
            GetManagerRegistry().Set(16, settings);
            settings->PostLoadActivate(0);
            GameObject* ground = scene.MakeGameObject(Vector3f(0, -1000, 0));
            // Attached by hand instead of through Add, so that the radius is set before the
            // collider joins its object. The top of this huge circle lies at y = 0 and serves as
            // nearly flat ground.
            auto* groundCircle = scene.Make<CircleCollider2D>();
            groundCircle->SetRadius(1000);
            ground->AttachComponent(*groundCircle);
            std::vector<Rigidbody2D*> bodies;
            for (int i = 0; i < kBodies; ++i)
            {
                GameObject* go = scene.MakeGameObject(CirclePosition(i));
                // The bare scene's bodies: mass from density 1, no angular damping.
                Rigidbody2D* body = scene.Add<Rigidbody2D>(go);
                body->SetUseAutoMass(true);
                body->SetAngularDrag(0);
                bodies.push_back(body);
                scene.Add<CircleCollider2D>(go);
            }
            state.ResumeTiming();
            for (int s = 0; s < kSteps; ++s)
                GetPhysics2DManager()->FixedUpdate();
            state.PauseTiming();
            resting = 0;
            for (Rigidbody2D* b : bodies)
                resting += b->GetBody()->GetPosition().y < 30 ? 1 : 0;
            GetManagerRegistry().Set(16, nullptr);
        }
        state.ResumeTiming();
    }
    state.counters["resting"] = resting;
}
BENCHMARK(BM_Engine2D_FallingCircles)->Unit(benchmark::kMillisecond)->Iterations(Runs(3));

void BM_Box2D_FallingCircles(benchmark::State& state)
{
    int resting = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // The world owns its bodies and fixtures and frees them when it goes, so nothing is
        // deleted by hand.
        b2World world(b2Vec2(0, -9.81f));
        b2BodyDef groundDef;
        b2Body* ground = world.CreateBody(&groundDef);
        b2CircleShape groundShape;
        // The body stays at the origin and the shape is offset instead, which puts the circle
        // where the engine scene has it.
        groundShape.m_p.Set(0, -1000);
        groundShape.m_radius = 1000;
        b2FixtureDef fd;
        fd.shape = &groundShape;
        fd.density = 1;
        fd.friction = 0.4f;
        ground->CreateFixture(&fd);
        std::vector<b2Body*> bodies;
        b2CircleShape circle;
        circle.m_radius = 0.5f;
        for (int i = 0; i < kBodies; ++i)
        {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            Vector3f p = CirclePosition(i);
            def.position.Set(p.x, p.y);
            b2Body* b = world.CreateBody(&def);
            // The definition is reused with its density and friction; just the shape changes.
            // CreateFixture copies the shape, so sharing one local circle works. Radius 0.5 at
            // density 1 gives a mass of about 0.785.
            fd.shape = &circle;
            b->CreateFixture(&fd);
            bodies.push_back(b);
        }
        state.ResumeTiming();
        // Eight velocity and three position iterations per step.
        for (int s = 0; s < kSteps; ++s)
            world.Step(kDt, 8, 3);
        state.PauseTiming();
        resting = 0;
        for (b2Body* b : bodies)
            resting += b->GetPosition().y < 30 ? 1 : 0;
        state.ResumeTiming();
    }
    state.counters["resting"] = resting;
}
BENCHMARK(BM_Box2D_FallingCircles)->Unit(benchmark::kMillisecond)->Iterations(Runs(3));
}
