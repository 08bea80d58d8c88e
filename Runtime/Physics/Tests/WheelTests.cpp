// Wheel colliders on a rigidbody: scaled dimensions, sprung masses that follow the body's mass
// and centre of mass, the even share when the balance would need a negative mass, and wheel
// query results cleared when a shape goes away.
#include <gtest/gtest.h>

#include "Runtime/Physics/Tests/PhysicsTestSupport.h"
#include "Runtime/Physics/WheelCollider.h"

namespace
{
class WheelTest : public PhysicsTest
{
protected:
    // A car body with a box and four wheels at (+-1, 0, 1) and (+-1, 0, -2).
    Rigidbody* MakeCar(std::vector<WheelCollider*>& wheels)
    {
        GameObject* car = MakeGameObject("car");
        Rigidbody* body = Add<Rigidbody>(car);
        Add<BoxCollider>(car)->SetSize(Vector3f(2, 1, 3));
        const Vector3f at[4] = {{-1, 0, 1}, {1, 0, 1}, {-1, 0, -2}, {1, 0, -2}};
        for (const Vector3f& p : at)
        {
            GameObject* w = MakeGameObject("wheel", p, TransformOf(car));
            wheels.push_back(Add<WheelCollider>(w));
        }
        return body;
    }
};

float Sum(const std::vector<WheelCollider*>& wheels)
{
    float s = 0;
    for (WheelCollider* w : wheels)
        s += w->GetSprungMass();
    return s;
}
}

TEST_F(WheelTest, SprungMassesBalanceTheBodyAndFollowItsChanges)
{
    std::vector<WheelCollider*> wheels;
    Rigidbody* body = MakeCar(wheels);
    ASSERT_EQ(body->GetWheels().size(), 4u);
    body->SetMass(1500);
    EXPECT_NEAR(Sum(wheels), 1500, 0.1f);
    // The wheel spheres are for queries: the box alone makes the centre of mass (0, 0, 0).
    EXPECT_NEAR(body->GetCenterOfMass().z, 0, 1e-4f);
    EXPECT_NEAR(wheels[0]->GetSprungMass(), 500, 0.1f); // front axle is nearer the centre
    EXPECT_NEAR(wheels[2]->GetSprungMass(), 250, 0.1f);
    body->SetCenterOfMass(Vector3f(0, 0, -0.5f));
    EXPECT_NEAR(wheels[0]->GetSprungMass(), 375, 0.1f);
    EXPECT_NEAR(wheels[2]->GetSprungMass(), 375, 0.1f);
    // A centre of mass outside the wheels: every wheel gets an even share.
    body->SetCenterOfMass(Vector3f(0, 0, 5));
    for (WheelCollider* w : wheels)
        EXPECT_NEAR(w->GetSprungMass(), 375, 0.1f);
    // A disabled wheel leaves the vehicle.
    wheels[3]->SetEnabled(false);
    EXPECT_EQ(body->GetWheels().size(), 3u);
    body->SetCenterOfMass(Vector3f(0, 0, 0));
    EXPECT_NEAR(Sum({wheels[0], wheels[1], wheels[2]}), 1500, 0.1f);
}

TEST_F(WheelTest, DimensionsScaleWithTheTransformsY)
{
    GameObject* go = MakeGameObject("w");
    TransformOf(go)->SetLocalScale(Vector3f(5, -2, 7));
    WheelCollider* w = Add<WheelCollider>(go);
    w->SetRadius(0.4f);
    w->SetSuspensionDistance(0.25f);
    w->SetForceAppPointDistance(0.1f);
    EXPECT_FLOAT_EQ(w->GetScaledRadius(), 0.8f);
    EXPECT_FLOAT_EQ(w->GetScaledSuspensionDistance(), 0.5f);
    EXPECT_FLOAT_EQ(w->GetScaledForceAppPointDistance(), 0.2f);
    TransformOf(go)->SetLocalScale(Vector3f(1, 0, 1));
    EXPECT_FLOAT_EQ(w->GetScaledRadius(), 1e-5f);
    EXPECT_FLOAT_EQ(w->GetScaledSuspensionDistance(), 1e-5f);
    EXPECT_FLOAT_EQ(w->GetScaledForceAppPointDistance(), 0);
}

TEST_F(WheelTest, QueryResultsForgetShapesThatGoAway)
{
    std::vector<WheelCollider*> wheels;
    MakeCar(wheels);
    BoxCollider* ground = Add<BoxCollider>(MakeGameObject("ground", Vector3f(0, -2, 0)));
    WheelQueryResult hit;
    hit.shape = wheels[0]->GetShape();
    hit.hitShape = ground->GetShape();
    hit.hitActor = ground->GetShape()->GetActor();
    manager->GetWheelQueryResults().assign({hit, hit});
    manager->GetWheelQueryResults()[1].hitShape = wheels[1]->GetShape();
    ground->SetEnabled(false);
    const auto& results = manager->GetWheelQueryResults();
    EXPECT_EQ(results[0].hitShape, nullptr);
    EXPECT_EQ(results[0].hitActor, nullptr);
    EXPECT_EQ(results[0].flags, 1);
    EXPECT_NE(results[1].hitShape, nullptr);
    EXPECT_EQ(results[1].flags, 0);
    manager->GetWheelQueryResults().clear();
}
