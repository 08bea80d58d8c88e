#include "Runtime/Physics/Tests/PhysicsTestSupport.h"

#include <cmath>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Physics/Cloth.h"
#include "Runtime/Physics/Joint.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/WheelCollider.h"
#include "Runtime/Scripting/ScriptingModule.h"

ZAVEL_IMPLEMENT_CLASS(ScriptStandIn)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(ScriptStandIn)
ZAVEL_IMPLEMENT_CLASS(HeightFieldColliderStandIn)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(HeightFieldColliderStandIn)

void HeightFieldColliderStandIn::Create(const Rigidbody* ignore)
{
    Cleanup();
    PhysicsKit::Geometry geometry;
    geometry.type = PhysicsKit::kGeometryHeightField;
    geometry.heightField = field;
    CreateWithGeometry(geometry, ignore);
}
ZAVEL_IMPLEMENT_CLASS(SkinnedRendererStandIn)
ZAVEL_IMPLEMENT_CLASS(MeshFilterStandIn)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(MeshFilterStandIn)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(SkinnedRendererStandIn)

void InstallClothRendererStandIn()
{
    // The casts are unchecked, so a component passed to these accessors has to be a
    // SkinnedRendererStandIn.
    ClothRendererAccess access;
    access.getMesh = [](Component& r) { return static_cast<SkinnedRendererStandIn&>(r).mesh; };
    access.getRoot = [](Component& r) { return static_cast<SkinnedRendererStandIn&>(r).root; };
    access.setCloth = [](Component& r, ::Cloth* c) { static_cast<SkinnedRendererStandIn&>(r).cloth = c; };
    SetClothRendererAccess(access);
}

std::vector<std::string>& RecordedMessages()
{
    static std::vector<std::string> s;
    return s;
}

// Runs parallel to RecordedMessages: Record appends to both, so entry i of each list describes the
// same message. Clear them together.
std::vector<bool>& DestroyForbiddenAtMessage()
{
    static std::vector<bool> s;
    return s;
}

namespace
{
std::string NameOf(Component* c) { return c && c->GetGameObjectPtr() ? c->GetGameObject().GetName() : "null"; }

void Record(void* receiver, int messageID, MessageData& data)
{
    auto* self = static_cast<ScriptStandIn*>(receiver);
    std::string entry = std::string(GetMessageHandler().MessageName(messageID)) + ":" + self->GetGameObject().GetName();
    if (data.kind == kMessageCollision)
    {
        auto* r = static_cast<ContactPairRecord*>(data.pointerValue);
        // One pair record serves both sides; flipped means the receiver is on side 1, so the other
        // collider is collider0.
        entry += ":" + NameOf(r->flipped ? r->collider0 : r->collider1);
    }
    else if (data.kind == kMessageFloat)
        entry += ":" + std::to_string((int)std::lround(data.floatValue));
    else if (data.kind == Collider::kClassID)
        entry += ":" + NameOf(static_cast<Collider*>(data.objectValue));
    RecordedMessages().push_back(entry);
    DestroyForbiddenAtMessage().push_back(IsDestroyImmediateForbidden());
}
}

void ScriptStandIn::InitializeClass()
{
    for (const NativeMessage* m : {&kOnTriggerEnter, &kOnTriggerExit, &kOnTriggerStay, &kOnCollisionEnter, &kOnCollisionExit,
                                   &kOnCollisionStay, &kOnControllerColliderHit, &kOnJointBreak})
        RegisterMessageHandler(kClassID, *m, &Record, m->parameterKind);
}

// ---------------------------------------------------------------------------------------
// Scripted kit
// ---------------------------------------------------------------------------------------
ScriptedReports& NextReports()
{
    static ScriptedReports s;
    return s;
}

namespace
{
using namespace PhysicsKit;

// Forwards to the inner scene, which it owns, except for the event callback and the reports given
// to it. The callback stays in the wrapper, so what Bullet finds in a simulation never reaches the
// code under test.
class ScriptedScene final : public Scene
{
public:
    explicit ScriptedScene(Scene* inner) : m_Inner(inner) {}
    void Release() override
    {
        m_Inner->Release();
        delete this;
    }
    void SetSimulationEventCallback(SimulationEventCallback* cb) override { m_Callback = cb; }
    SimulationEventCallback* GetSimulationEventCallback() const override { return m_Callback; }
    void SetGravity(const Vec3& g) override { m_Inner->SetGravity(g); }
    Vec3 GetGravity() const override { return m_Inner->GetGravity(); }
    void SetBounceThresholdVelocity(float v) override { m_Inner->SetBounceThresholdVelocity(v); }
    float GetBounceThresholdVelocity() const override { return m_Inner->GetBounceThresholdVelocity(); }
    void AddActor(Actor& a) override { m_Inner->AddActor(a); }
    void RemoveActor(Actor& a, bool wake) override { m_Inner->RemoveActor(a, wake); }
    uint32_t GetActorCount(uint32_t mask) const override { return m_Inner->GetActorCount(mask); }
    void Simulate(float dt, BaseTask* completion) override { m_Inner->Simulate(dt, completion); }
    bool FetchResults(bool block) override
    {
        bool r = m_Inner->FetchResults(block);
        ScriptedReports reports;
        // Taking the whole queue before the callbacks run delivers each report once and leaves
        // anything a handler queues for the next fetch. The swap also empties createdSceneFlags,
        // so a test reads those before the first fetch. With no callback set, the taken reports
        // are dropped.
        std::swap(reports, NextReports());
        if (m_Callback && !reports.triggers.empty())
            m_Callback->OnTrigger(reports.triggers.data(), (uint32_t)reports.triggers.size());
        // Triggers went out above as one batch; contacts go one pair per call, so three queued
        // contacts make three OnContact calls.
        for (auto& [header, pair] : reports.contacts)
            if (m_Callback)
                m_Callback->OnContact(header, &pair, 1);
        return r;
    }
    TaskManager* GetTaskManager() override { return m_Inner->GetTaskManager(); }
    bool Raycast(const Vec3& o, const Vec3& d, float m, QueryFilter* f, std::vector<PhysicsKit::RaycastHit>& h, bool n) override
    {
        return m_Inner->Raycast(o, d, m, f, h, n);
    }
    bool SphereSweep(const Vec3& o, float r, const Vec3& d, float m, QueryFilter* f, PhysicsKit::RaycastHit& h) override
    {
        return m_Inner->SphereSweep(o, r, d, m, f, h);
    }
    void OverlapBounds(const Bounds& b, QueryFilter* f, bool dynamic, std::vector<Shape*>& shapes) override
    {
        m_Inner->OverlapBounds(b, f, dynamic, shapes);
    }
    bool RaycastShape(const Shape& s, const Vec3& o, const Vec3& d, float m, PhysicsKit::RaycastHit& h) override
    {
        return m_Inner->RaycastShape(s, o, d, m, h);
    }
    uint32_t GetFlags() const override { return m_Inner->GetFlags(); }
    ControllerManager* CreateControllerManager() override { return m_Inner->CreateControllerManager(); }

private:
    Scene* m_Inner;
    SimulationEventCallback* m_Callback = nullptr; // the inner scene reports to nobody
};

// Wraps each scene it creates and forwards the rest. It owns the inner kit: Release frees that
// first and then deletes the wrapper, so the pointer is dead afterwards.
class ScriptedKit final : public Physics
{
public:
    explicit ScriptedKit(Physics* inner) : m_Inner(inner) {}
    void Release() override
    {
        m_Inner->Release();
        delete this;
    }
    Scene* CreateScene(const SceneDesc& desc) override
    {
        NextReports().createdSceneFlags.push_back(desc.flags);
        return new ScriptedScene(m_Inner->CreateScene(desc));
    }
    RigidDynamic* CreateRigidDynamic(const Pose& p) override { return m_Inner->CreateRigidDynamic(p); }
    RigidActor* CreateRigidStatic(const Pose& p) override { return m_Inner->CreateRigidStatic(p); }
    Material* CreateMaterial(float s, float d, float r) override { return m_Inner->CreateMaterial(s, d, r); }
    Material* GetDefaultMaterial() override { return m_Inner->GetDefaultMaterial(); }
    bool CookTriangleMesh(const TriangleMeshDesc& d, std::vector<uint8_t>& o) override { return m_Inner->CookTriangleMesh(d, o); }
    bool CookConvexMesh(const ConvexMeshDesc& d, std::vector<uint8_t>& o) override { return m_Inner->CookConvexMesh(d, o); }
    TriangleMesh* CreateTriangleMesh(const uint8_t* d, size_t s) override { return m_Inner->CreateTriangleMesh(d, s); }
    ConvexMesh* CreateConvexMesh(const uint8_t* d, size_t s) override { return m_Inner->CreateConvexMesh(d, s); }
    HeightField* CreateHeightField(const HeightFieldDesc& d) override { return m_Inner->CreateHeightField(d); }

private:
    Physics* m_Inner;
};
}

PhysicsKit::Physics* CreateScriptedKit(PhysicsKit::AllocatorCallback* allocator, PhysicsKit::ErrorCallback* errors)
{
    return new ScriptedKit(PhysicsKit::CreateBulletPhysics(allocator, errors));
}

// ---------------------------------------------------------------------------------------
// Fixture
// ---------------------------------------------------------------------------------------
namespace
{
bool s_Built = false;

// Classes are registered once per process and kept between tests; the flag is set only after the
// whole sequence has run.
void BuildRegistry()
{
    if (s_Built)
        return;
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueuePhysicsClassRegistrations();
    QueueScriptingClassRegistrations();
    ClassRegistry::QueueRegistration(ScriptStandIn::kClassID, &ScriptStandIn::RegisterClass, &ScriptStandIn::InitializeClass,
                                     nullptr, nullptr);
    ClassRegistry::QueueRegistration(SkinnedRendererStandIn::kClassID, &SkinnedRendererStandIn::RegisterClass, nullptr, nullptr,
                                     nullptr);
    ClassRegistry::QueueRegistration(MeshFilterStandIn::kClassID, &MeshFilterStandIn::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(::Cloth::kClassID, &::Cloth::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(::Joint::kClassID, &::Joint::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(WheelCollider::kClassID, &WheelCollider::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(HeightFieldColliderStandIn::kClassID, &HeightFieldColliderStandIn::RegisterClass, nullptr,
                                     nullptr, nullptr);
    RegisterQueuedObjectModelClasses();
    s_Built = true;
}
}

void PhysicsTest::SetUp()
{
    // The registry comes first because RestartPhysics creates the manager through it. The lists
    // and the report queue are process-wide, so leftovers of an earlier test would show up in this
    // one without the clears.
    BuildRegistry();
    Object::ResetRegistryForTests();
    GetManagerRegistry().ClearAll();
    RecordedMessages().clear();
    DestroyForbiddenAtMessage().clear();
    NextReports() = ScriptedReports();
    RestartPhysics(nullptr);
}

// Order matters: the old manager goes before the kit, the factory is set before InitializePhysics
// runs, and the new manager is in its registry slot before it is activated. On the call from SetUp
// there is no manager to destroy yet. Objects already in created are left alone.
void PhysicsTest::RestartPhysics(PhysicsKitFactory factory)
{
    if (manager)
    {
        Object::DestroyAndFree(manager);
        manager = nullptr;
    }
    CleanupPhysics();
    SetPhysicsKitFactory(factory);
    InitializePhysics();
    manager = static_cast<PhysicsManager*>(ClassRegistry::CreateObject(PhysicsManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    GetManagerRegistry().Set(9, manager);
    manager->PostLoadActivate(0);
}

void PhysicsTest::TearDown()
{
    // Components go in the first pass and everything else, such as game objects, in the second,
    // each newest first, so a component is cleaned up while its game object still exists. For
    // created = {game object, transform, collider} the order is collider, transform, game object.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = created.size(); i-- > 0;)
        {
            // Looking up by ID skips what the test itself has destroyed; a stored pointer would
            // dangle.
            Object* o = Object::FindLiveObjectLocked(created[i]);
            if (o == nullptr || (pass == 0) != o->IsDerivedFrom(Component::kClassID))
                continue;
            if (pass == 0 && o->GetDynamicClassID() != Transform::kClassID)
                o->CleanupBeforeDelete();
            Object::DestroyAndFree(o);
        }
    created.clear();
    Object::DestroyAndFree(manager);
    manager = nullptr;
    CleanupPhysics();
    SetPhysicsKitFactory(nullptr);
    Object::ResetRegistryForTests();
    GetManagerRegistry().ClearAll();
}

Object* PhysicsTest::MakeObject(int classID)
{
    // The ID noted below is what puts the object under TearDown's care, so tests create through
    // this method. classID has to be one that BuildRegistry registered.
    Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    o->SetDefaultValues();
    created.push_back(o->GetInstanceID());
    return o;
}

GameObject* PhysicsTest::MakeGameObject(const char* name, const Vector3f& position, Transform* parent)
{
    auto* go = static_cast<GameObject*>(MakeObject(GameObject::kClassID));
    go->SetName(name);
    auto* t = static_cast<Transform*>(MakeObject(Transform::kClassID));
    go->AddComponentInternal(*t);
    if (parent)
    {
        // The link is made by hand, so both ends have to be set: the parent's child list and the
        // child's parent pointer.
        parent->GetChildrenInternal().push_back(t);
        t->SetParentInternal(parent);
    }
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    t->SetPosition(position);
    return go;
}

void PhysicsTest::Step(int steps)
{
    // The player loop's order: the fixed behaviours, then the simulation.
    for (int i = 0; i < steps; ++i)
    {
        GetFixedBehaviourManager().Update();
        manager->FixedUpdate();
    }
}

namespace
{
const char* s_WatchText = nullptr;
int s_WatchCount = 0;
void WatchHandler(const char* message, const char*, int, bool)
{
    // A null text means that no watch is alive, since the handler stays registered. A line counts
    // once however often the text occurs in it.
    if (s_WatchText && strstr(message, s_WatchText))
        ++s_WatchCount;
}
}

LogWatch::LogWatch(const char* text)
{
    // The static registers the handler on the first watch only. Text and count are shared, so use
    // one watch at a time, and the text must outlive it because only the pointer is kept.
    static bool registered = RegisterLogHandler(&WatchHandler);
    (void)registered;
    s_WatchText = text;
    s_WatchCount = 0;
}
LogWatch::~LogWatch() { s_WatchText = nullptr; }
int LogWatch::Count() const { return s_WatchCount; }
