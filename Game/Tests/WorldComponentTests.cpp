// The curved-world placement components over engine transforms, the automatic play driver's
// choice of world actions, and the social service's answers before a login.
#include "Game/Common/Singleton.h"
#include "Game/GameRegistration.h"
#include "Game/Root/GameRoot.h"
#include "Game/Services/SocialPlatformService.h"
#include "Game/World/CurvedWorld.h"
#include "Game/World/PassengerSpawner.h"
#include "Game/World/WorldObjects.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
class WorldComponentTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        GameRoot::ResetForTests();
    }
    void TearDown() override
    {
        GameRoot::ResetForTests();
        CoreApiFixture::TearDown();
    }
    Ref<CurvedWorldController> Bend(bool on)
    {
        Ref<CurvedWorldController> c = ZE::GameObject::Create(Str("bend"))->AddComponent<CurvedWorldController>();
        c->bendEnabled = on;
        c->curvatureZ = 0.01f;
        return c;
    }
};

void ExpectAt(Ref<ZE::Transform> t, float x, float y, float z)
{
    const ZE::Vector3 p = t->get_position();
    EXPECT_NEAR(p.x, x, 1e-4f);
    EXPECT_NEAR(p.y, y, 1e-4f);
    EXPECT_NEAR(p.z, z, 1e-4f);
}

TEST_F(WorldComponentTest, PlacedObjectsFollowTheBendFromTheirFlatPoints)
{
    Ref<CurvedWorldController> bend = Bend(false);
    ASSERT_EQ(CurvedWorldController::Current().Get(), bend.Get());
    Ref<CurvedPosition> placed = ZE::GameObject::Create(Str("sign"))->AddComponent<CurvedPosition>();
    placed->SetFlatPosition(3, 1, 10);
    ExpectAt(placed->get_transform(), 3, 1, 10); // no bend: exactly the flat point
    bend->bendEnabled = true;
    placed->Apply();
    ExpectAt(placed->get_transform(), 3, 0, 10); // 0.01 x 10 x 10 lower

    // An offset without a parent never moves its object; with a turned parent the offset is
    // added unturned.
    Ref<ZE::GameObject> loose = ZE::GameObject::Create(Str("loose"));
    loose->get_transform()->set_position(ZE::Vector3(7, 7, 7));
    Ref<CurvedOffset> offset = loose->AddComponent<CurvedOffset>();
    offset->x = 1;
    offset->Apply();
    ExpectAt(loose->get_transform(), 7, 7, 7);

    Ref<ZE::GameObject> parent = ZE::GameObject::Create(Str("parent"));
    parent->get_transform()->set_position(ZE::Vector3(0, 5, 0));
    parent->get_transform()->set_eulerAngles(ZE::Vector3(0, 90, 0));
    loose->get_transform()->SetParent(parent->get_transform());
    offset->x = 0, offset->y = 0, offset->z = 10;
    offset->Apply();
    ExpectAt(loose->get_transform(), 0, 4, 10);
    Ref<CurvedFollowParent> follower = ZE::GameObject::Create(Str("follower"))->AddComponent<CurvedFollowParent>();
    follower->get_transform()->SetParent(parent->get_transform());
    follower->Apply();
    ExpectAt(follower->get_transform(), 0, 5, 0);
}

// Added to objects already in place: the first frame takes their place as the flat point and
// the offset, so with no bend nothing moves.
TEST_F(WorldComponentTest, PlacementComponentsTakeTheirObjectsPlaceAtStart)
{
    Bend(false);
    Ref<ZE::GameObject> sign = ZE::GameObject::Create(Str("sign"));
    sign->get_transform()->set_position(ZE::Vector3(5, 1, 2));
    Ref<CurvedPosition> placed = sign->AddComponent<CurvedPosition>();
    Ref<ZE::GameObject> parent = ZE::GameObject::Create(Str("parent"));
    parent->get_transform()->set_position(ZE::Vector3(0, 5, 0));
    Ref<ZE::GameObject> child = ZE::GameObject::Create(Str("child"));
    child->get_transform()->SetParent(parent->get_transform());
    child->get_transform()->set_localPosition(ZE::Vector3(1, 0, 3));
    Ref<CurvedOffset> offset = child->AddComponent<CurvedOffset>();
    Frame();
    Frame();
    const ZE::Vector3 flat = placed->GetFlatPosition();
    EXPECT_EQ(flat.x, 5.0f);
    EXPECT_EQ(flat.y, 1.0f);
    EXPECT_EQ(flat.z, 2.0f);
    ExpectAt(sign->get_transform(), 5, 1, 2);
    EXPECT_EQ(offset->x, 1.0f);
    EXPECT_EQ(offset->z, 3.0f);
    ExpectAt(child->get_transform(), 1, 5, 3);
}

TEST_F(WorldComponentTest, AReportBeforeTheLoginIsAnsweredAtOnceAndASecondLoginWaits)
{
    Ref<SocialPlatformService> social = Singleton<SocialPlatformService>::Create();
    static int answers;
    static bool success;
    answers = 0;
    success = true;
    social->ReportProgress(Str("first_fortune"), nullptr,
                           System::Delegate<void(Ref<System::Object>, bool, bool)>::From([](Ref<System::Object>, bool ok, bool) {
                               ++answers;
                               success = ok;
                           }),
                           100.0);
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(success);
    social->loginRunning = true;
    social->Authenticate();
    EXPECT_FALSE(social->loggedIn);
    EXPECT_TRUE(social->loginRunning);
}
} // namespace

#include "Game/Components/RewardFlyTo.h"
#include "Game/Core/GameClock.h"

namespace
{
TEST_F(WorldComponentTest, RewardItemsKeepTheirSpeedBandAndArriveOrWait)
{
    Singleton<GameClock>::Create();
    // A launched item never moves slower than 200 or faster than 2000 units a second.
    Ref<BurstMover> mover = ZE::GameObject::Create(Str("coin"))->AddComponent<BurstMover>();
    mover->Start();
    for (float dt : {0.016f, 0.5f, 0.016f, 2.0f})
    {
        mover->acceleration = ZE::Vector3(50000, 0, 0);
        mover->Step(dt);
        EXPECT_LE(mover->velocity.GetMagnitude(), 2000.0f + 0.5f);
        mover->acceleration = ZE::Vector3(0, 0, 0);
        mover->Step(dt);
        EXPECT_GE(mover->velocity.GetMagnitude(), 200.0f - 0.5f);
    }

    // Within the steering distance an item moves halfway each frame and goes on arrival.
    Ref<ZE::GameObject> coin = ZE::GameObject::Create(Str("near"));
    coin->AddComponent<BurstMover>();
    Ref<FlyToTarget> fly = coin->AddComponent<FlyToTarget>();
    fly->Start();
    fly->SetTarget(ZE::Vector3(40, 0, 0));
    fly->Update();
    EXPECT_NEAR(coin->get_transform()->get_position().x, 20.0f, 1e-3f);
    fly->Update(); // 20 away: 30
    fly->Update(); // 10 away: 35
    EXPECT_TRUE(ZE::Object::OperatorBool(coin));
    fly->Update(); // 5 away: below the arrive distance
    Frame();
    EXPECT_FALSE(ZE::Object::OperatorBool(coin));

    // With fade on, the own canvas group's alpha follows the fade curve by progress, clamped.
    Ref<ZE::GameObject> faded = ZE::GameObject::Create(Str("faded"));
    faded->AddComponent<BurstMover>();
    Ref<ZE::CanvasGroup> group = faded->AddComponent<ZE::CanvasGroup>();
    Ref<FlyToTarget> fading = faded->AddComponent<FlyToTarget>();
    fading->fade = true;
    fading->fadeCurve = ZE::AnimationCurve::Linear(0, 2, 1, -1); // above 1 at the start, below 0 at the end
    fading->Start();
    fading->SetTarget(ZE::Vector3(80, 0, 0));
    fading->Update(); // progress 0: clamped to 1
    EXPECT_FLOAT_EQ(group->get_alpha(), 1.0f);
    fading->Update(); // 40 of 80 away: progress 0.5
    EXPECT_NEAR(group->get_alpha(), 0.5f, 1e-4f);
    fading->Update(); // 20 away: progress 0.75
    EXPECT_NEAR(group->get_alpha(), 0.0f, 1e-4f);

    // Without a target nothing moves and nothing expires.
    Ref<ZE::GameObject> idle = ZE::GameObject::Create(Str("idle"));
    idle->AddComponent<BurstMover>();
    Ref<FlyToTarget> waiting = idle->AddComponent<FlyToTarget>();
    waiting->Start();
    waiting->lifetime = 0.0f;
    waiting->Update();
    EXPECT_FALSE(idle->GetComponent<BurstMover>()->moving);
    Frame();
    EXPECT_TRUE(ZE::Object::OperatorBool(idle));
}
} // namespace

namespace
{
int64_t s_FlightNow = 0;
int64_t FlightNow() { return s_FlightNow; }

// A distant item drifts on its burst until the steering delay is over, then is pulled in.
TEST_F(WorldComponentTest, ADistantRewardItemIsSteeredOnlyAfterItsDelay)
{
    Singleton<GameClock>::Create();
    s_FlightNow = 1000000;
    GameClock::SetTimeSource(&FlightNow);
    Ref<ZE::GameObject> coin = ZE::GameObject::Create(Str("far"));
    Ref<BurstMover> mover = coin->AddComponent<BurstMover>();
    Ref<FlyToTarget> fly = coin->AddComponent<FlyToTarget>();
    fly->steeringDelay = 0.5f;
    fly->swipePush = false;
    fly->SetBurst(ZE::Vector3(0, 1, 0), 0, 1, 1);
    fly->Start();
    fly->SetTarget(ZE::Vector3(1000, 0, 0));
    EXPECT_NEAR(mover->velocity.y, mover->launchSpeed, 1e-2f) << "launched along the burst direction";
    for (int64_t ms : {0, 250, 499})
    {
        s_FlightNow = 1000000 + ms;
        fly->Update();
        EXPECT_EQ(mover->acceleration.GetSqrMagnitude(), 0.0f) << ms;
        EXPECT_TRUE(mover->moving);
    }
    s_FlightNow = 1000500;
    fly->Update();
    const ZE::Vector3 here = coin->get_transform()->get_position();
    const ZE::Vector3 toward = ZE::Vector3(1000 - here.x, -here.y, -here.z).GetNormalized();
    EXPECT_NEAR(mover->acceleration.x, toward.x * fly->attraction, 1e-1f);
    EXPECT_NEAR(mover->acceleration.y, toward.y * fly->attraction, 1e-1f);
    GameClock::SetTimeSource(nullptr);
}
} // namespace

TEST_F(WorldComponentTest, TheAutoPlayDriverActsOnTheWorldItsManagerHandsOut)
{
    Ref<WorldSpecialObject> special = ZE::GameObject::Create(Str("fountain"))->AddComponent<WorldSpecialObject>();
    Ref<ZE::GameObject> world = ZE::GameObject::Create(Str("world"));
    Ref<WorldItemGroup> group = world->AddComponent<WorldItemGroup>();
    Ref<WorldItem> free = ZE::GameObject::Create(Str("stall"))->AddComponent<WorldItem>();
    Ref<WorldItem> busy = ZE::GameObject::Create(Str("kiosk"))->AddComponent<WorldItem>();
    Ref<WorldItem> gone = ZE::GameObject::Create(Str("cart"))->AddComponent<WorldItem>();
    busy->available = false;
    group->items = System::Array<Ref<WorldItem>>::New(3);
    (*group->items)[0] = busy;
    (*group->items)[1] = gone;
    (*group->items)[2] = free;
    ZE::Object::DestroyImmediate(gone->get_gameObject());

    // no manager, or a manager without its item group: nothing happens
    for (int i = 0; i < 20; ++i)
        AutoPlayDriver::Act();
    Ref<WorldManager> manager = world->AddComponent<WorldManager>();
    manager->spawner = world->AddComponent<PassengerSpawner>();
    for (int i = 0; i < 20; ++i)
        AutoPlayDriver::Act();
    EXPECT_EQ(special->actions, 0);
    EXPECT_EQ(free->triggered, 0);

    // the idle special object takes about half of the actions until it is busy; the rest split
    // between passengers (none wait here) and the one available item
    manager->itemGroup = group;
    group->timer = 5.0f;
    for (int i = 0; i < 300; ++i)
        AutoPlayDriver::Act();
    EXPECT_EQ(special->actions, 1);
    EXPECT_FALSE(special->IsIdle());
    EXPECT_GT(free->triggered, 40);
    EXPECT_LT(free->triggered, 160);
    EXPECT_EQ(busy->triggered, 0);
    EXPECT_EQ(group->timer, 0.0f);
}
