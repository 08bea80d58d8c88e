// A managed behaviour in a scene, over the real physics: a cab falls through a taxi-stand
// trigger onto the ground; its script hears the trigger and the collision with their records,
// and raycasts the ground from its Update.
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Physics/Physics.h"
#include "Managed/ZavelEngine/Tests/PhysicsTestSupport.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DSettings.h"
#include "Runtime/Physics2D/Rigidbody2D.h"
#include "Runtime/Objects/GameManager.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace Rank
{
// Both scripts append to this one list, so it keeps the order in which messages arrived. It lives
// as long as the process and has to be emptied before each test.
std::vector<std::string>& Journal()
{
    static std::vector<std::string> s;
    return s;
}

// The fields hold on to what the engine handed the script, so the test can examine the records
// after the simulation has stopped.
struct Cab : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Cab);
    VANTIX_FIELD(Ref<ZE::Collision>, landing);
    VANTIX_FIELD(Ref<ZE::Collider>, stand);
    VANTIX_FIELD(ZE::RaycastHit, groundHit);
    VANTIX_FIELD(int32_t, groundHits) = 0;
    VANTIX_FIELD(int32_t, curbHits) = 0;

    void OnCollisionEnter(Ref<ZE::Collision> collision)
    {
        // Only the first landing is kept, though later ones would still be journalled. The test
        // loops until this field is set.
        if (landing.Get() == nullptr)
            landing = collision;
        Journal().push_back("collision " + collision->GetGameObject()->get_name()->ToUTF8());
    }
    void OnTriggerEnter(Ref<ZE::Collider> other)
    {
        stand = other;
        Journal().push_back("trigger " + other->get_gameObject()->get_name()->ToUTF8());
    }
    void Update()
    {
        ZE::RaycastHit hit;
        // The ray falls at x = 4, beside the cab and the stand at x = 0, so the first thing below
        // it is the ground.
        if (ZE::Physics::Raycast(ZE::Vector3(4, 10, 0), ZE::Vector3(0, -1, 0), hit))
        {
            groundHit = hit;
            ++groundHits;
        }
        // The curb lies on layer 2, which the default mask leaves out.
        ZE::Ray down(ZE::Vector3(-8, 10, 0), ZE::Vector3(0, -1, 0));
        // This entry should never be written: it would turn up in the journal and break the exact
        // comparison in the test.
        if (ZE::Physics::RaycastRayDefault(down, hit))
            Journal().push_back("curb seen by default");
        // With the mask widened to every layer the same ray reaches the curb, whose top at y = 1
        // is 9 units below the origin and well within the 100 allowed.
        if (ZE::Physics::RaycastRay(down, hit, 100, ZE::Physics::AllLayers))
            ++curbHits;
    }
};
// The 2D counterpart: a crate that lands on a kerb.
struct Crate : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Crate);
    VANTIX_FIELD(Ref<ZE::Collision2D>, landing);

    void OnCollisionEnter2D(Ref<ZE::Collision2D> collision)
    {
        // The 2D test stops once this is set, so the record it examines is the one from the
        // landing.
        landing = collision;
        Journal().push_back("collision2D " + collision->GetGameObject()->get_name()->ToUTF8());
    }
};
} // namespace Rank

VANTIX_DEFINE(Rank::Crate, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Rank", "Crate", kTypePublic)
{
    VANTIX_METHOD(OnCollisionEnter2D);
}
VANTIX_DEFINE(Rank::Cab, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Rank", "Cab", kTypePublic)
{
    // The three methods the engine calls on the cab are listed here, in the metadata it looks them
    // up in.
    VANTIX_METHOD(OnCollisionEnter);
    VANTIX_METHOD(OnTriggerEnter);
    VANTIX_METHOD(Update);
}

class PhysicsEndToEndTests : public PhysicsApiFixture
{
protected:
    void SetUp() override
    {
        PhysicsApiFixture::SetUp();
        RegisterManagedClass<Rank::Cab>();
        RegisterManagedClass<Rank::Crate>();
        Rank::Journal().clear();
    }
    // Position and size describe a box around its centre: y = -0.5 with a height of 1 gives a top
    // face at 0. The body is placed first and the collider is added to it.
    BoxCollider* Slab(const char* name, float x, float y, Vector3f size, bool trigger = false)
    {
        Zavel::GameObject* go = MakeBody(name, x, y, 0);
        BoxCollider* box = AddNative<BoxCollider>(go);
        box->SetSize(size);
        box->SetIsTrigger(trigger);
        return box;
    }
};

TEST_F(PhysicsEndToEndTests, ScriptHearsTriggerAndLandingAndRaycastsTheGround)
{
    ZE::SceneManagement::Scene rank = ZE::SceneManagement::SceneManager::CreateScene(Str("Rank"));
    // The scene is created in code and not loaded, so its state is set to loaded by hand before it
    // is made the active one.
    GetSceneManager().GetSceneByHandle(rank.get_handle())->loadingState = kSceneLoaded;
    ZE::SceneManagement::SceneManager::SetActiveScene(rank);

    // The ground reaches from x = -6 to 6 and the curb from -9 to -7. The ray at 4 can therefore
    // only meet the ground and the one at -8 only the curb.
    BoxCollider* ground = Slab("Ground", 0, -0.5f, Vector3f(12, 1, 4));
    BoxCollider* curb = Slab("Curb", -8, 0.5f, Vector3f(2, 1, 2));
    curb->GetGameObject().SetLayer(2);
    // The stand spans y = 2 to 3, between the cab's start at 5 and the ground at 0, so the cab has
    // to pass through it on its way down.
    BoxCollider* stand = Slab("Stand", 0, 2.5f, Vector3f(3, 1, 3), true);
    Zavel::GameObject* cab = MakeBody("Cab", 0, 5, 0);
    AddNative<Rigidbody>(cab);
    BoxCollider* cabBox = AddNative<BoxCollider>(cab);
    Ref<Rank::Cab> script = Add<Rank::Cab>(cab);
    for (Zavel::GameObject* go : {ground->GetGameObjectPtr(), curb->GetGameObjectPtr(), stand->GetGameObjectPtr(), cab})
        ZE::SceneManagement::SceneManager::MoveGameObjectToScene(Wrapper<ZE::GameObject>(go), rank);

    // Each round runs one physics step and then one frame, which calls Update. The loop ends at
    // the first landing, and the limit of 150 keeps a cab that never lands from hanging the test.
    for (int i = 0; i < 150 && script->landing.Get() == nullptr; ++i)
    {
        Step();
        Frame(0.02f);
    }

    // The exact list checks three things at once: the trigger comes before the landing, each is
    // heard once, and the curb was not seen with the default mask.
    EXPECT_EQ(Rank::Journal(), (std::vector<std::string>{"trigger Stand", "collision Ground"}));
    ASSERT_NE(script->stand.Get(), nullptr);
    EXPECT_TRUE(script->stand == Wrapper<ZE::Collider>(stand));

    Ref<ZE::Collision> landing = script->landing;
    ASSERT_NE(landing.Get(), nullptr);
    EXPECT_TRUE(landing->GetRigidbody() == nullptr); // the ground has none
    EXPECT_TRUE(landing->GetCollider() == Wrapper<ZE::Collider>(ground));
    ASSERT_GT(landing->GetContacts()->Length(), 0);
    for (const ZE::ContactPoint& c : *landing->GetContacts())
    {
        EXPECT_NEAR(c.get_point().y, 0.0f, 0.1f);
        EXPECT_EQ(c.m_ThisColliderInstanceID, cabBox->GetInstanceID());
        EXPECT_EQ(c.m_OtherColliderInstanceID, ground->GetInstanceID());
    }

    // Update ran every frame: the ground below x = 4, the curb only with every layer.
    EXPECT_GT(script->groundHits, 0);
    // Each Update casts both rays, so equal counts mean that neither ever missed while the other
    // hit.
    EXPECT_EQ(script->curbHits, script->groundHits);
    EXPECT_NEAR(script->groundHit.GetPoint().y, 0.0f, 1e-3f);
    // The ray starts at y = 10 and the ground's top is at 0, which gives the distance of 10.
    EXPECT_NEAR(script->groundHit.GetDistance(), 10.0f, 1e-3f);
    EXPECT_EQ(script->groundHit.GetNormal().y, 1.0f);
    EXPECT_EQ(script->groundHit.m_FaceID, -1);
    EXPECT_TRUE(script->groundHit.GetCollider() == Wrapper<ZE::Collider>(ground));
}

TEST_F(PhysicsEndToEndTests, ScriptHearsATwoDimensionalLandingWithItsRecord)
{
    // The 2D module, world and settings are set up here, before the first 2D collider and body are
    // added.
    CreatePhysics2DModule();
    CreatePhysics2DWorld();
    auto* settings = static_cast<Physics2DSettings*>(MakeObject(Physics2DSettings::kClassID));
    GetManagerRegistry().Set(16, settings);
    settings->PostLoadActivate(0);

    Zavel::GameObject* kerb = MakeBody("Kerb", 0, -1, 0);
    BoxCollider2D* kerbBox = AddNative<BoxCollider2D>(kerb);
    // Centred at y = -1 and 2 high, the kerb has its top at 0, where the contact point is expected
    // below.
    kerbBox->SetSize(Vector2f(20, 2));
    Zavel::GameObject* crate = MakeBody("Crate", 0, 3, 0);
    AddNative<Rigidbody2D>(crate);
    AddNative<BoxCollider2D>(crate);
    Ref<Rank::Crate> script = Add<Rank::Crate>(crate);
    // Only the 2D manager is stepped, without frames, because the crate has no Update to run. The
    // loop ends at the landing or after 200 steps.
    for (int i = 0; i < 200 && script->landing.Get() == nullptr; ++i)
        GetPhysics2DManager()->FixedUpdate();

    EXPECT_EQ(Rank::Journal(), (std::vector<std::string>{"collision2D Kerb"}));
    Ref<ZE::Collision2D> landing = script->landing;
    ASSERT_NE(landing.Get(), nullptr);
    EXPECT_TRUE(landing->GetEnabled());
    EXPECT_TRUE(landing->GetRigidbody() == nullptr); // the kerb has none
    EXPECT_TRUE(landing->GetCollider() == Wrapper<ZE::Collider2D>(kerbBox));
    ASSERT_GT(landing->GetContacts()->Length(), 0);
    EXPECT_NEAR((*landing->GetContacts())[0].get_point().y, 0.0f, 0.05f);
    EXPECT_GT((*landing->GetContacts())[0].get_normal().y, 0.9f); // the kerb pushes the crate up
}
