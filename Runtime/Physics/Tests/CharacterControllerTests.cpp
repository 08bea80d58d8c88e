#include <gtest/gtest.h>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Physics/CharacterController.h"
#include "Runtime/Physics/PhysicsQuery.h"
#include "Runtime/Physics/PhysicsTime.h"
#include "Runtime/Physics/Tests/PhysicsTestSupport.h"

// Ground whose top is y = 0 and a wall whose face is x = 3; the controller's default capsule
// (height 2, radius 0.5) stands with its feet up to a skin width (0.08) above the ground.
class CharacterControllerTest : public PhysicsTest
{
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        GameObject* ground = MakeGameObject("ground", Vector3f(0, -1, 0));
        Add<BoxCollider>(ground)->SetSize(Vector3f(40, 2, 40));
        wall = MakeGameObject("wall", Vector3f(3.5f, 2, 0));
        wallCollider = Add<BoxCollider>(wall);
        wallCollider->SetSize(Vector3f(1, 4, 40));
        walker = MakeGameObject("walker", Vector3f(0, 3, 0));
        controller = Add<CharacterController>(walker);
    }
    Vector3f Position() { return TransformOf(walker)->GetPosition(); }

    GameObject* wall = nullptr;
    BoxCollider* wallCollider = nullptr;
    GameObject* walker = nullptr;
    CharacterController* controller = nullptr;
};

TEST_F(CharacterControllerTest, FallsLandsAndStopsAtWallsWithTheTransformFollowing)
{
    ASSERT_NE(controller->GetKitController(), nullptr);
    int frames = 0;
    while (!controller->SimpleMove(Vector3f()) && frames < 200)
        ++frames;
    EXPECT_LT(frames, 200);
    // On the ground, at most a skin width above it (a last fall step may end inside the skin).
    EXPECT_GT(Position().y, 1.0f);
    EXPECT_LT(Position().y, 1.081f);
    EXPECT_EQ(controller->GetCollisionFlags(), (uint32_t)kCharacterCollisionBelow);

    uint32_t flags = controller->Move(Vector3f(5, -0.1f, 0));
    EXPECT_EQ(flags, (uint32_t)(kCharacterCollisionSides | kCharacterCollisionBelow));
    EXPECT_NEAR(Position().x, 3 - 0.5f - 0.08f, 0.01f);
    EXPECT_NEAR(controller->GetVelocity().x, (3 - 0.5f - 0.08f) / GetPhysicsTime().GetDeltaTime(), 1.0f);
    EXPECT_TRUE(controller->GetLastHits().empty()); // nobody listens, nothing is kept

    // Queries meet the controller where its transform is.
    RaycastHit hit;
    Ray down{Position() + Vector3f(0, 5, 0), Vector3f(0, -1, 0)};
    ASSERT_TRUE(PhysicsQuery::Raycast(down, hit, 0xFFFFFFFFu, kQueryTriggerUseGlobal, 100));
    EXPECT_EQ(hit.collider, controller);
    EXPECT_NEAR(hit.point.y, Position().y + 1, 0.01f);

    // Teleporting the transform moves the kit controller with it.
    TransformOf(walker)->SetPosition(Vector3f(-4, 1.08f, 0));
    EXPECT_NEAR(controller->GetKitController()->GetPosition().x, -4, 1e-4);
}

TEST_F(CharacterControllerTest, HitsGoToListenersAndIgnoredLayersLetItThrough)
{
    AddScript(walker, 0);
    controller->Move(Vector3f(0, -3, 0));
    RecordedMessages().clear();
    controller->Move(Vector3f(5, 0, 0));
    ASSERT_EQ(controller->GetLastHits().size(), 1u);
    const CharacterController::Hit& h = controller->GetLastHits()[0];
    EXPECT_EQ(h.collider, wallCollider);
    EXPECT_NEAR(h.normal.x, -1, 1e-3);
    EXPECT_NEAR(h.point.x, 3, 1e-3);
    EXPECT_NEAR(h.moveLength, 5, 1e-4);
    EXPECT_EQ(RecordedMessages(), (std::vector<std::string>{"OnControllerColliderHit:walker"}));

    wall->SetLayer(9);
    manager->IgnoreCollision(0, 9, true);
    EXPECT_EQ(controller->Move(Vector3f(5, 0, 0)), (uint32_t)kCharacterCollisionBelow);
    EXPECT_GT(Position().x, 4);
    manager->IgnoreCollision(0, 9, false);

    // Two controllers block each other unless their pair of colliders is ignored.
    GameObject* other = MakeGameObject("other", Vector3f(6, 1.08f, 0));
    auto* second = Add<CharacterController>(other);
    TransformOf(walker)->SetPosition(Vector3f(4, 1.08f, 0));
    controller->Move(Vector3f(3, 0, 0));
    EXPECT_NEAR(Position().x, 5 - 0.08f, 0.01f);
    Collider::IgnoreCollision(*controller, *second, true);
    controller->Move(Vector3f(3, 0, 0));
    EXPECT_NEAR(Position().x, 7.92f, 0.01f);
}

// Walking at 2 units a second (50 Hz) from flat ground towards a ledge whose face is x = 1.5,
// with the default step offset 0.3: ledges up to the offset are climbed, higher ones stop the
// controller at their face; every frame of the walk ends on the ground.
TEST_F(CharacterControllerTest, ClimbsOnlyStepsUpToTheStepOffsetAndStaysGroundedWhileWalking)
{
    struct Case { float height; bool climbs; };
    const Case cases[] = {{0.1f, true}, {0.28f, true}, {0.35f, false}, {0.55f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.height);
        GameObject* ledge = MakeGameObject("ledge", Vector3f(3.5f, c.height - 1, 0));
        Add<BoxCollider>(ledge)->SetSize(Vector3f(4, 2, 40));
        TransformOf(walker)->SetPosition(Vector3f(0, 1.5f, 0));
        while (!controller->SimpleMove(Vector3f())) {}

        int grounded = 0;
        float highest = -1;
        for (int frame = 0; frame < 60; ++frame)
        {
            grounded += controller->SimpleMove(Vector3f(2, 0, 0)) ? 1 : 0;
            highest = std::max(highest, Position().y);
        }
        EXPECT_EQ(grounded, 60);
        if (c.climbs)
        {
            EXPECT_GT(Position().x, 2.0f);
            EXPECT_NEAR(Position().y, c.height + 1.08f, 0.011f); // on top, a skin above it
        }
        else
        {
            // Against the rim (the lifted step brings the round bottom closer than the skin).
            EXPECT_GT(Position().x, 1.5f - 0.5f - 0.08f - 0.01f);
            EXPECT_LT(Position().x, 1.0f + 0.01f);
            EXPECT_LT(highest, 1.08f + 0.011f); // never lifted onto the rim
        }
        // Standing still on whatever it reached still counts as grounded.
        EXPECT_TRUE(controller->SimpleMove(Vector3f()));
        EXPECT_EQ(controller->GetCollisionFlags() & kCharacterCollisionBelow, (uint32_t)kCharacterCollisionBelow);
        TransformOf(ledge)->SetPosition(Vector3f(0, -50, 0)); // out of the next case's way
    }
}
