#include "Runtime/Physics2D/Tests/Physics2DTestSupport.h"

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Physics2D/CollisionListener2D.h"

ZAVEL_IMPLEMENT_CLASS(Script2DStandIn)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Script2DStandIn)

std::vector<std::string>& Recorded2D()
{
    static std::vector<std::string> s;
    return s;
}

// Enter, Stay, Stay, Stay, Exit becomes "Enter Stay* Exit", while a single Stay gets no star.
// Messages to other receivers are skipped before the comparison, so they do not break a run.
std::string FoldedMessages2D(const std::string& receiver)
{
    std::string out, last;
    bool repeated = false;
    for (const std::string& m : Recorded2D())
    {
        size_t colon = m.find(':');
        // The receiver lies between the first two colons. Without a second colon the length
        // becomes a huge number, which substr cuts to the end of the string.
        std::string who = m.substr(colon + 1, m.find(':', colon + 1) - colon - 1);
        if (who != receiver)
            continue;
        std::string name = m.substr(0, colon);
        if (name == last)
        {
            if (!repeated)
                out += "*";
            repeated = true;
            continue;
        }
        out += (out.empty() ? "" : " ") + name;
        last = name;
        repeated = false;
    }
    return out;
}

namespace
{
std::string NameOf(Component* c) { return c && c->GetGameObjectPtr() ? c->GetGameObject().GetName() : "null"; }

void Record(void* receiver, int messageID, MessageData& data)
{
    auto* self = static_cast<Script2DStandIn*>(receiver);
    std::string entry = std::string(GetMessageHandler().MessageName(messageID)) + ":" + self->GetGameObject().GetName();
    if (data.kind == kMessageCollision2D)
    {
        // The log names the side that is not the receiver. Data of other kinds than a collision or
        // a collider leaves the entry at two parts.
        auto* r = static_cast<ContactRecord2D*>(data.pointerValue);
        entry += ":" + NameOf(r->receiverIsA ? r->colliderB : r->colliderA);
    }
    else if (data.kind == Collider2D::kClassID)
        entry += ":" + NameOf(static_cast<Collider2D*>(data.objectValue));
    Recorded2D().push_back(entry);
}

bool s_Built = false;
}

// Every message shares one handler, which tells them apart by the message ID it is given.
void Script2DStandIn::InitializeClass()
{
    for (const NativeMessage* m : {&kOnTriggerEnter2D, &kOnTriggerExit2D, &kOnTriggerStay2D, &kOnCollisionEnter2D,
                                   &kOnCollisionExit2D, &kOnCollisionStay2D, &kOnJointBreak2D})
        RegisterMessageHandler(kClassID, *m, &Record, m->parameterKind);
}

void Physics2DTest::SetUp()
{
    if (!s_Built)
    {
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueuePhysics2DClassRegistrations();
        ClassRegistry::QueueRegistration(Script2DStandIn::kClassID, &Script2DStandIn::RegisterClass, &Script2DStandIn::InitializeClass,
                                         nullptr, nullptr);
        RegisterQueuedObjectModelClasses();
        s_Built = true;
    }
    Object::ResetRegistryForTests();
    GetManagerRegistry().ClearAll();
    Recorded2D().clear();
    // A fresh world per test.
    DestroyPhysics2DWorld();
    DestroyPhysics2DModule();
    // The world is torn down before its module and made after it.
    CreatePhysics2DModule();
    CreatePhysics2DWorld();
    settings = static_cast<Physics2DSettings*>(MakeObject(Physics2DSettings::kClassID));
    GetManagerRegistry().Set(16, settings);
    settings->PostLoadActivate(0);
}

void Physics2DTest::TearDown()
{
    // Components go in the first pass and everything else in the second, newest first, so a
    // component is cleaned up while its game object still exists.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = created.size(); i-- > 0;)
        {
            // A test may have destroyed an object itself, so the list holds IDs and skips those no
            // longer live.
            Object* o = Object::FindLiveObjectLocked(created[i]);
            if (o == nullptr || (pass == 0) != o->IsDerivedFrom(Component::kClassID))
                continue;
            if (pass == 0 && o->GetDynamicClassID() != Transform::kClassID)
                o->CleanupBeforeDelete();
            Object::DestroyAndFree(o);
        }
    created.clear();
    settings = nullptr;
    GetManagerRegistry().ClearAll();
    Object::ResetRegistryForTests();
}

Object* Physics2DTest::MakeObject(int classID)
{
    Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    o->SetDefaultValues();
    created.push_back(o->GetInstanceID());
    return o;
}

GameObject* Physics2DTest::MakeGameObject(const char* name, const Vector3f& position, Transform* parent)
{
    auto* go = static_cast<GameObject*>(MakeObject(GameObject::kClassID));
    go->SetName(name);
    auto* t = static_cast<Transform*>(MakeObject(Transform::kClassID));
    go->AddComponentInternal(*t);
    if (parent)
    {
        // The link is made in both directions, since neither call here sets the other side.
        parent->GetChildrenInternal().push_back(t);
        t->SetParentInternal(parent);
    }
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    t->SetPosition(position);
    return go;
}

CircleCollider2D* Physics2DTest::AddCircle(GameObject* go, float radius)
{
    auto* c = static_cast<CircleCollider2D*>(MakeObject(CircleCollider2D::kClassID));
    // The radius is set before attaching, because attaching to an active game object already
    // builds the fixture.
    c->SetRadius(radius);
    go->AttachComponent(*c);
    return c;
}

Rigidbody2D* Physics2DTest::AddBody(GameObject* go)
{
    auto* b = static_cast<Rigidbody2D*>(MakeObject(Rigidbody2D::kClassID));
    go->AttachComponent(*b);
    return b;
}

Script2DStandIn* Physics2DTest::AddScript(GameObject* go)
{
    auto* s = static_cast<Script2DStandIn*>(MakeObject(Script2DStandIn::kClassID));
    go->AttachComponent(*s);
    return s;
}

void Physics2DTest::Step(int n)
{
    for (int i = 0; i < n; ++i)
        GetPhysics2DManager()->FixedUpdate();
}
