/*
 * Brings a live 3D physics world up around a managed physics test and takes it down again. A
 * global test environment queues the class registrations once, ahead of the first fixture that
 * builds the registry from them. SetUp starts the physics kit, the module and a manager object in
 * that order, and TearDown undoes them in reverse after removing the physics components that
 * remain. Step drives the manager held in m_Physics, so it works only between SetUp and TearDown.
 */
#include "Managed/ZavelEngine/Tests/PhysicsTestSupport.h"

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/IPhysics.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Rigidbody2D.h"

void QueuePhysics2DClassRegistrations();
void QueueParticlesClassRegistrations();

namespace
{
// Runs before any test of the binary, so the class registry the first fixture builds holds
// the physics classes whichever test comes first.
struct PhysicsClasses : ::testing::Environment
{
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueuePhysicsClassRegistrations();
        QueuePhysics2DClassRegistrations();
        QueueParticlesClassRegistrations();
    }
};
[[maybe_unused]] ::testing::Environment* const s_PhysicsClasses = ::testing::AddGlobalTestEnvironment(new PhysicsClasses);
} // namespace

void PhysicsApiFixture::SetUp()
{
    CoreApiFixture::SetUp();
    InitializePhysics();
    CreatePhysicsModule();
    m_Physics = static_cast<PhysicsManager*>(ClassRegistry::CreateObject(PhysicsManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    GetManagerRegistry().Set(9, m_Physics);
    m_Physics->PostLoadActivate(0);
}

void PhysicsApiFixture::TearDown()
{
    // Physics components leave the kit's scene before the general clean-up frees them.
    for (size_t i = m_Created.size(); i-- > 0;)
    {
        // Looked up by id rather than held as a pointer, because a test may already have destroyed
        // the component; such an id yields null and is skipped. Walking the list backwards removes
        // the newest components first.
        Object* o = Object::FindLiveObjectLocked(m_Created[i]);
        if (o == nullptr || !(o->IsDerivedFrom(Collider::kClassID) || o->IsDerivedFrom(Rigidbody::kClassID) ||
                              o->IsDerivedFrom(Collider2D::kClassID) || o->IsDerivedFrom(Rigidbody2D::kClassID)))
            continue;
        o->CleanupBeforeDelete();
        Object::DestroyAndFree(o);
    }
    Object::DestroyAndFree(m_Physics);
    m_Physics = nullptr;
    DestroyPhysicsModule();
    CleanupPhysics();
    DestroyPhysics2DWorld(); // when a test made one
    DestroyPhysics2DModule();
    CoreApiFixture::TearDown();
}

Zavel::GameObject* PhysicsApiFixture::MakeBody(const char* name, float x, float y, float z)
{
    Zavel::GameObject* go = MakeGameObject(name);
    go->GetTransformPtr()->SetPosition(Vector3f(x, y, z));
    return go;
}

void PhysicsApiFixture::Step(int steps)
{
    for (int i = 0; i < steps; ++i)
        m_Physics->FixedUpdate();
}
