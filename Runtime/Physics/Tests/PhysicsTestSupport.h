// Fixture of the 3D physics tests: the class registry with the object model, the physics
// classes and a script stand-in that records the messages it receives; a fresh kit and
// physics manager per test; and a scripted kit whose scene delivers the reports a test queues.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/MeshCollider.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"

// Records "<message>:<receiver game object>:<other game object>" for the contact and trigger
// messages. Its supported-message mask is set before it is attached.
class ScriptStandIn : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(ScriptStandIn, Component, 320)
public:
    explicit ScriptStandIn(MemLabelId label) : Component(label) {}
    uint32_t GetSupportedMessages() override { return supported; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
    static void InitializeClass();

    uint32_t supported = 0;
};

std::vector<std::string>& RecordedMessages();
// Per recorded message: whether DestroyImmediate was forbidden while it was delivered.
std::vector<bool>& DestroyForbiddenAtMessage();

// A collider whose geometry is a height field (the terrain's kind of shape).
class HeightFieldColliderStandIn : public Collider
{
    ZAVEL_DECLARE_OBJECT_CLASS(HeightFieldColliderStandIn, Collider, 321)
public:
    explicit HeightFieldColliderStandIn(MemLabelId label) : Collider(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
    void Create(const Rigidbody* ignore) override;
    void ScaleChanged() override {}
    PhysicsKit::HeightField* field = nullptr;
};

// What the cloth reads of a skinned mesh renderer (class 137): a mesh and a root transform.
class SkinnedRendererStandIn : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(SkinnedRendererStandIn, Component, 137)
public:
    explicit SkinnedRendererStandIn(MemLabelId label) : Component(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
    InstanceID mesh = 0;
    Transform* root = nullptr;
    class Cloth* cloth = nullptr;
};
// A mesh filter (class 33) as its reference pass shows it: the game object, then the mesh.
class MeshFilterStandIn : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(MeshFilterStandIn, Component, 33)
public:
    explicit MeshFilterStandIn(MemLabelId label) : Component(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(mesh, "m_Mesh");
    }
    PPtr<MeshReference> mesh;
};

// Installs the cloth's access to SkinnedRendererStandIn.
void InstallClothRendererStandIn();

// A kit whose scenes are Bullet scenes, except that FetchResults delivers the reports queued
// with Script* instead of Bullet's own.
struct ScriptedReports
{
    std::vector<PhysicsKit::TriggerPair> triggers;
    std::vector<std::pair<PhysicsKit::ContactPairHeader, PhysicsKit::ContactPair>> contacts;
    std::vector<uint32_t> createdSceneFlags; // the flags of every scene the kit made
};
ScriptedReports& NextReports();
PhysicsKit::Physics* CreateScriptedKit(PhysicsKit::AllocatorCallback* allocator, PhysicsKit::ErrorCallback* errors);

class PhysicsTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Re-creates the kit with `factory` (null: Bullet) and a fresh manager.
    void RestartPhysics(PhysicsKitFactory factory);

    GameObject* MakeGameObject(const char* name, const Vector3f& position = Vector3f(), Transform* parent = nullptr);
    template<class T> T* Add(GameObject* go)
    {
        T* c = static_cast<T*>(MakeObject(T::kClassID));
        go->AttachComponent(*c);
        return c;
    }
    ScriptStandIn* AddScript(GameObject* go, uint32_t supported)
    {
        auto* s = static_cast<ScriptStandIn*>(MakeObject(ScriptStandIn::kClassID));
        s->supported = supported;
        go->AttachComponent(*s);
        go->CheckSupportedMessages();
        return s;
    }
    Object* MakeObject(int classID);
    void Step(int steps = 1);
    Transform* TransformOf(GameObject* go) { return go->GetTransformPtr(); }

    PhysicsManager* manager = nullptr;
    std::vector<InstanceID> created;
};

// Counts the log lines that contain `text` while alive.
class LogWatch
{
public:
    explicit LogWatch(const char* text);
    ~LogWatch();
    int Count() const;
};
