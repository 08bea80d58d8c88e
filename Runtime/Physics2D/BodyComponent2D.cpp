/*
 * Creates and destroys the Box2D body behind a component and moves colliders on and off it.
 * CreateBody takes the pose from the transform, registers with the manager and then rebuilds the
 * colliders of the hierarchy. DestroyBody has the colliders release their fixtures before the body
 * goes, then rebuilds the registered ones elsewhere. m_Body is null while there is no body, which
 * is how a repeated call returns early.
 */
#include "Runtime/Physics2D/BodyComponent2D.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"

ZAVEL_IMPLEMENT_CLASS(BodyComponent2D)
// No scene holds a 2D body in this build (see the header).
ZAVEL_CLASS_NOT_QUEUED(BodyComponent2D)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(BodyComponent2D)

BodyComponent2D::~BodyComponent2D() { DestroyBody(); }

void BodyComponent2D::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    if (!m_Body && GetGameObjectPtr() && GetGameObject().IsActiveInHierarchy())
        CreateBody(b2_dynamicBody);
}

void BodyComponent2D::Deactivate(int operation)
{
    (void)operation;
    DestroyBody();
}

void BodyComponent2D::CleanupBeforeDelete() { DestroyBody(); }

void BodyComponent2D::CreateBody(int bodyType)
{
    b2World* world = GetPhysics2DWorld();
    if (!world || m_Body)
        return;
    Transform& t = *GetGameObject().GetTransformPtr();
    Vector3f p = t.GetPosition();
    Matrix4x4f m = t.GetLocalToWorldMatrixNoScale();
    b2BodyDef def;
    def.type = (b2BodyType)bodyType;
    def.position.Set(p.x, p.y);
    // The first matrix column is the turned x axis: after a quarter turn it holds (0, 1), and
    // atan2 gives pi/2.
    def.angle = std::atan2(m.Get(1, 0), m.Get(0, 0));
    def.userData.pointer = (uintptr_t)this;
    // Stored before the colliders rebuild, because their search passes over a component whose body
    // is still null.
    m_Body = world->CreateBody(&def);
    record.currentPosition = p;
    record.currentRotation = t.GetRotation();
    if (Physics2DManager* manager = GetPhysics2DManager())
        manager->AddBody(this);
    // Colliders of this game object and of children without a body of their own move here.
    dynamic_array<Transform*> stack(kMemTempAlloc);
    stack.push_back(&t);
    while (!stack.empty())
    {
        Transform* cur = stack.back();
        stack.pop_back();
        GameObject& go = cur->GetGameObject();
        // A child with its own body component keeps its colliders, and its children are not
        // pushed, so that whole branch is left alone.
        if (cur != &t && go.GetComponentByExactClassID(kClassID))
            continue;
        for (int i = 0; i < go.GetComponentCount(); ++i)
            if (ClassRegistry::IsDerivedFrom(go.GetComponentClassIDAtIndex(i), Collider2D::kClassID))
                static_cast<Collider2D&>(go.GetComponentAtIndex(i)).Rebuild(true, nullptr);
        for (int i = 0; i < cur->GetChildrenCount(); ++i)
            stack.push_back(&cur->GetChild(i));
    }
}

void BodyComponent2D::DestroyBody()
{
    if (!m_Body)
        return;
    if (Physics2DManager* manager = GetPhysics2DManager())
        manager->RemoveBody(this);
    // Colliders on this body give their fixtures back first.
    std::vector<Collider2D*> colliders;
    // The colliders are gathered first because DestroyFixtures alters the fixture list walked
    // here. A collider with several fixtures is listed once.
    for (b2Fixture* f = m_Body->GetFixtureList(); f; f = f->GetNext())
    {
        auto* c = reinterpret_cast<Collider2D*>(f->GetUserData().pointer);
        if (c && std::find(colliders.begin(), colliders.end(), c) == colliders.end())
            colliders.push_back(c);
    }
    for (Collider2D* c : colliders)
        c->DestroyFixtures(false);
    if (b2World* world = GetPhysics2DWorld())
        world->DestroyBody(m_Body);
    m_Body = nullptr;
    // Passing this as the excluded body sends the search on to a body higher up, or else to the
    // ground body.
    for (Collider2D* c : colliders)
        if (c->IsRegistered())
            c->Rebuild(true, this);
}
