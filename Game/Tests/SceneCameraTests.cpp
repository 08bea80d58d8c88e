// The city camera's modes, transitions, track zone and shake, on a fixed game clock; the modes'
// messages are heard through the message bus as the world's objects hear them.
#include <string>
#include <vector>

#include "Game/Common/Singleton.h"
#include "Game/Components/BonusPickup.h"
#include "Game/Components/CameraController.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/World/CabFleet.h"
#include "Game/World/CurvedWorld.h"
#include "Game/World/TaxiCab.h"
#include "Game/World/WorldComponents.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace CameraTest
{
// Filled in the order the messages arrive, and shared by every Listener, so SetUp has to clear it.
std::vector<std::string> s_Heard;

struct Listener : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Listener);
    void OnCameraModeStarted() { s_Heard.push_back("mode"); }
    void OnCameraFollowStarted() { s_Heard.push_back("follow"); }
    void OnCameraHome() { s_Heard.push_back("home"); }
};
} // namespace CameraTest

VANTIX_DEFINE(CameraTest::Listener, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "CameraTest", "Listener", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnCameraModeStarted);
    VANTIX_METHOD(OnCameraFollowStarted);
    VANTIX_METHOD(OnCameraHome);
}

namespace
{
// Game time in milliseconds. It moves only when a test adds to it, so intervals can be checked
// exactly.
int64_t s_Now = 0;
int64_t FixedNow() { return s_Now; }

// Builds a camera, a listener on the message bus and a fixed clock. Tests call Update themselves
// and often set modeTimer directly, which puts a transition at a chosen point without running
// frames.
class SceneCameraTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        Vantix::RegisterManagedClass<CameraTest::Listener>();
        CoreApiFixture::SetUp();
        // Clears singletons left by earlier tests before this fixture creates its own.
        ResetAllSingletons();
        WorldCameraSettings::Reset();
        CameraTest::s_Heard.clear();
        s_Now = 1700000000000;
        GameClock::SetTimeSource(&FixedNow);
        // The game log writes once the environment is known.
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
        Singleton<MessageBus>::Create();
        Ref<ZE::GameObject> listener = ZE::GameObject::Create(Str("listener"));
        listener->AddComponent<CameraTest::Listener>();
        Singleton<MessageBus>::GetInstance()->AddListener(listener);
        bend = ZE::GameObject::Create(Str("bend"))->AddComponent<CurvedWorldController>();
        bend->Awake();
        bend->bendEnabled = false; // points stay where they are

        Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("main camera"));
        // The resting place the tests expect the camera to return to, set before Start runs.
        go->get_transform()->set_position(ZE::Vector3(0, 10, -20));
        cam = go->AddComponent<CameraController>();
        cam->Start();
        // Without it requests are only kept; one test switches it off again to show that.
        cam->selectModes = true;
        // Kept because the engine's time settings are global and the camera can ask for slow
        // motion; TearDown puts both back.
        baseStep = ZE::Time::get_fixedDeltaTime();
    }
    void TearDown() override
    {
        ZE::Time::set_timeScale(1.0f);
        ZE::Time::set_fixedDeltaTime(baseStep);
        cam = nullptr;
        bend = nullptr;
        WorldCameraSettings::Reset();
        GameClock::SetTimeSource(nullptr);
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }
    static Ref<ZE::GameObject> Target(float x, float z)
    {
        Ref<ZE::GameObject> t = ZE::GameObject::Create(Str("target"));
        t->get_transform()->set_position(ZE::Vector3(x, 0, z));
        return t;
    }
    static Ref<TaxiCab> Cab(float x, float z) { return Target(x, z)->AddComponent<TaxiCab>(); }
    ZE::Vector3 Position() { return cam->get_transform()->get_position(); }
    // Each message is followed by a space, so one message reads "mode " and expected strings need
    // the trailing space.
    std::string Heard()
    {
        std::string out;
        for (const std::string& s : CameraTest::s_Heard)
            out += s + " ";
        return out;
    }

    Vantix::Root<CameraController> cam;
    Vantix::Root<CurvedWorldController> bend;
    float baseStep = 0.02f;
};

TEST_F(SceneCameraTest, TheTrackZoneIsABandAheadOfTheCameraNarrowedByTheCurve)
{
    EXPECT_FALSE(cam->IsInTrackZone(0, 50)) << "no zone configured";
    // The camera stands at z -20, so a point at z 40 lies 60 along. That is (60 - 10) / (110 - 10)
    // = 0.5 of the band, where the curve gives 5 + 0.5 * 20 = 15 for the half-width: 14 across is
    // inside, 16 is not.
    cam->SetTrackZone(ZE::AnimationCurve::Linear(0, 5, 1, 25), 10, 110); // half-width 5 at near, 25 at far
    struct Case
    {
        float x, z;
        bool inside;
    };
    const Case cases[] = {
        {0, 40, true},     // straight ahead
        {14, 40, true},    // along 60 (half-width 15), across 14
        {16, 40, false},   // across 16
        {-14, 40, true},   // either side
        {0, -15, false},   // along 5: before the near edge
        {0, 95, false},    // along 115: beyond the far edge
        {0, -30, false},   // behind the camera
    };
    for (const Case& c : cases)
        EXPECT_EQ(cam->IsInTrackZone(c.x, c.z), c.inside) << c.x << "," << c.z;
}

TEST_F(SceneCameraTest, WithoutModeSelectionRequestsAreKeptButTheCameraNeverMoves)
{
    cam->selectModes = false;
    cam->OnTopDownRequested(Target(30, 30));
    // The request is stored although the mode is never entered.
    EXPECT_EQ(cam->requestedMode, static_cast<int32_t>(CameraMode::TopDown));
    cam->Update();
    EXPECT_FALSE(cam->IsInMode());
    EXPECT_FLOAT_EQ(Position().y, 10.0f);
    EXPECT_EQ(Heard(), "");
}

TEST_F(SceneCameraTest, ATopDownModeTransitionsThereAndBackHomeAnnouncingEachStep)
{
    // Sets how long the mode lasts here, since this request brings no duration of its own.
    cam->minimumModeTime = 3.0f;
    cam->OnTopDownRequested(Target(30, 30));
    cam->Update();
    ASSERT_EQ(cam->currentMode, static_cast<int32_t>(CameraMode::TopDown));
    EXPECT_FLOAT_EQ(cam->targetPosition.y, 80.0f);
    EXPECT_FLOAT_EQ(cam->targetPosition.x, 30.0f);

    cam->modeTimer = cam->zoomDuration * 0.5f; // half-way along the linear zoom curve
    cam->Update();
    // From (0, 10) to (30, 80) in x and y, half-way is 15 and 45.
    EXPECT_NEAR(Position().x, 15.0f, 1e-3f);
    EXPECT_NEAR(Position().y, 45.0f, 1e-3f);
    // Past the end of the curve the camera has to stay at the target and not overshoot.
    cam->modeTimer = cam->zoomDuration * 2.0f;
    cam->Update();
    EXPECT_NEAR(Position().y, 80.0f, 1e-3f);

    // 3.5 is beyond the minimum of 3.
    cam->modeTimer = 3.5f; // the mode ran out: back home
    cam->Update();
    EXPECT_FALSE(cam->IsInMode());
    // Two updates follow the end of the way back, and still only one "home" may be heard.
    cam->modeTimer = cam->zoomDuration;
    cam->Update();
    cam->Update();
    EXPECT_NEAR(Position().y, 10.0f, 1e-3f);
    EXPECT_NEAR(Position().z, -20.0f, 1e-3f);
    EXPECT_EQ(Heard(), "mode home ") << "home is announced once per return";
}

TEST_F(SceneCameraTest, ASecondaryCameraWithoutAMainOneOnlySkipsTheFieldOfView)
{
    // The main camera object carries a controller but no Camera component, so there is no field of
    // view to hand on.
    Ref<ZE::Camera> second = ZE::GameObject::Create(Str("second camera"))->AddComponent<ZE::Camera>();
    second->set_fieldOfView(33.0f);
    cam->secondaryCamera = second;
    cam->minimumModeTime = 3.0f;
    cam->OnTopDownRequested(Target(30, 30));
    cam->Update();
    ASSERT_EQ(cam->currentMode, static_cast<int32_t>(CameraMode::TopDown));
    // The half-way point and the resting point are both tried, as the second camera is present in
    // each.
    cam->modeTimer = cam->zoomDuration * 0.5f;
    cam->Update(); // mid-transition
    EXPECT_NEAR(Position().y, 45.0f, 1e-3f);
    cam->modeTimer = cam->zoomDuration * 2.0f;
    cam->Update(); // at rest in the mode
    EXPECT_NEAR(Position().y, 80.0f, 1e-3f);
    // Still the value set above, while the near plane is updated all the same.
    EXPECT_FLOAT_EQ(second->get_fieldOfView(), 33.0f);
    EXPECT_FLOAT_EQ(second->get_nearClipPlane(), cam->topDownNearPlane);
}

TEST_F(SceneCameraTest, GatedRequestsWaitForTheSwitchIntervalAndAZeroDurationRequestOnlyDelays)
{
    // Given in seconds while the clock counts milliseconds, so the gate opens after 20000.
    WorldCameraSettings::Get()->modeSwitchInterval = 20.0f;
    CameraModeRequest none;
    none.target = Target(1, 1);
    none.SetDuration(0.0f);
    // The last switch is 60 seconds ago, so the gate cannot be what stops the next request.
    cam->lastModeSwitchTime = s_Now - 60000;
    cam->OnAtTransformRequest(none);
    EXPECT_EQ(cam->requestedMode, 0);
    // A zero duration asks for no mode but restarts the interval, which is what blocks the request
    // that follows.
    EXPECT_EQ(cam->lastModeSwitchTime, s_Now);

    cam->OnTopDownRequested(Target(2, 2));
    EXPECT_EQ(cam->requestedMode, 0) << "inside the switch interval";
    // Exactly the interval is enough.
    s_Now += 20000;
    cam->OnTopDownRequested(Target(2, 2));
    EXPECT_EQ(cam->requestedMode, static_cast<int32_t>(CameraMode::TopDown));

    CameraModeRequest full;
    full.target = Target(3, 3);
    full.lookTarget = Target(4, 4);
    full.SetZoomTime(2.5f);
    full.SetTimeScale(0.5f);
    s_Now += 20000;
    cam->OnAtTransformRequest(full);
    EXPECT_EQ(cam->requestedMode, static_cast<int32_t>(CameraMode::AtTransform));
    // No duration was set on the request, so the minimum applies.
    EXPECT_FLOAT_EQ(cam->modeDuration, cam->minimumModeTime);
    EXPECT_FLOAT_EQ(cam->zoomDuration, 2.5f);
    EXPECT_FLOAT_EQ(cam->targetTimeScale, 0.5f);
    EXPECT_EQ(cam->lookTarget.Get(), full.lookTarget.Get());
}

TEST_F(SceneCameraTest, ATopDownModeAsksForSlowMotionAndReturningHomeEndsIt)
{
    cam->topDownTimeScale = 0.25f;
    cam->OnTopDownRequested(Target(0, 0));
    cam->Update();
    EXPECT_FLOAT_EQ(cam->targetTimeScale, 0.25f);
    // Cancelling does not wait for the mode to run out; the next Update leaves it.
    cam->OnCancelRequest();
    cam->Update();
    EXPECT_FALSE(cam->IsInMode());
    EXPECT_FLOAT_EQ(cam->targetTimeScale, 1.0f);
    EXPECT_FLOAT_EQ(cam->zoomDuration, cam->zoomTime) << "the way home takes the default zoom time";
}

TEST_F(SceneCameraTest, ZoomAndFollowStartsOnlyFromRestAndHoldsAnExplicitFocus)
{
    // The same value at both ends makes a band 50 wide to each side, from 0 to 200 along.
    cam->SetTrackZone(ZE::AnimationCurve::Linear(0, 50, 1, 50), 0, 200);
    Ref<CabFleet> fleet = ZE::GameObject::Create(Str("fleet"))->AddComponent<CabFleet>();
    cam->modeTimer = 0.0f; // a transition (the first return home) is still running
    cam->RequestZoomAndFollow(fleet, Cab(0, 20));
    EXPECT_EQ(cam->requestedMode, 0);

    // A timer that has reached zoomDuration means the camera is at rest, so the refusals below
    // have other causes.
    cam->modeTimer = cam->zoomDuration;
    // The fleet is still empty, so it has no cab to offer in place of the missing focus.
    cam->RequestZoomAndFollow(fleet, nullptr);
    EXPECT_EQ(cam->requestedMode, 0) << "no cab to follow";
    cam->RequestZoomAndFollow(nullptr, nullptr);
    EXPECT_EQ(cam->requestedMode, 0) << "no fleet";

    // 500 across against a half-width of 50, and 520 along against a far edge of 200.
    Ref<TaxiCab> focus = Cab(500, 500); // far outside the zone
    cam->RequestZoomAndFollow(fleet, focus);
    ASSERT_EQ(cam->requestedMode, static_cast<int32_t>(CameraMode::ZoomAndFollow));
    EXPECT_TRUE(cam->holdFollow);
    cam->Update();
    EXPECT_EQ(cam->currentMode, static_cast<int32_t>(CameraMode::ZoomAndFollow));
    // This update would end the follow of a cab outside the zone, as the next test shows;
    // holdFollow prevents it.
    cam->Update();
    EXPECT_EQ(cam->requestedMode, static_cast<int32_t>(CameraMode::ZoomAndFollow)) << "held outside the zone";

    // The clock has not moved since the follow began, so the call is ignored.
    cam->EndMode(false, false); // too soon after the zoom-in
    EXPECT_EQ(cam->requestedMode, static_cast<int32_t>(CameraMode::ZoomAndFollow));
    s_Now += 10000;
    cam->EndMode(false, false);
    EXPECT_EQ(cam->requestedMode, 0);
    // EndMode only withdraws the request; the mode itself is left in the next Update.
    cam->Update();
    EXPECT_FALSE(cam->IsInMode());
    // No "home" yet, because the way back has not been run to its end.
    EXPECT_EQ(Heard(), "follow ");
}

TEST_F(SceneCameraTest, AFollowedCabThatLeavesTheZoneEndsTheFollow)
{
    cam->SetTrackZone(ZE::AnimationCurve::Linear(0, 50, 1, 50), 0, 200);
    Ref<CabFleet> fleet = ZE::GameObject::Create(Str("fleet"))->AddComponent<CabFleet>();
    Ref<TaxiCab> cab = Cab(0, 30);
    fleet->AddCab(cab, Str("market"));
    cam->modeTimer = cam->zoomDuration;
    // Without a focus the fleet chooses the cab, and holdFollow stays off.
    cam->RequestZoomAndFollow(fleet, nullptr);
    EXPECT_EQ(cam->GetLookTarget().Get(), nullptr) << "not in a mode yet";
    ASSERT_EQ(cam->requestedMode, static_cast<int32_t>(CameraMode::ZoomAndFollow));
    EXPECT_FALSE(cam->holdFollow);
    cam->Update();
    ASSERT_TRUE(cam->IsInMode());
    EXPECT_EQ(cam->GetLookTarget().Get(), cab->get_gameObject().Get()) << "the fleet's one cab";
    // 420 along from the camera's starting place, well past the far edge at 200.
    cab->get_transform()->set_position(ZE::Vector3(0, 0, 400));
    // The first update withdraws the request and the second leaves the mode.
    cam->Update();
    EXPECT_EQ(cam->requestedMode, 0);
    cam->Update();
    EXPECT_FALSE(cam->IsInMode());
}

TEST_F(SceneCameraTest, ABonusPickupHidesWhileTheCameraTakesTheViewAndShowsAgainAtHome)
{
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Str("pickup"));
    Ref<BonusPickup> pickup = go->AddComponent<BonusPickup>();
    // The pickup learns of the camera only through the bus.
    Singleton<MessageBus>::GetInstance()->AddListener(go);
    cam->OnTopDownRequested(Target(5, 5));
    cam->Update();
    EXPECT_TRUE(pickup->paused);
    EXPECT_EQ(pickup->visibility, 1) << "without an animator the state stays";
    EXPECT_EQ(m_Log.Count("The pickup has no animator"), 1);
    cam->OnEndMode();
    cam->Update();
    // Ends the way back at once, so the next update brings the camera home and the pickup resumes.
    cam->modeTimer = cam->zoomDuration;
    cam->Update();
    EXPECT_FALSE(pickup->paused);
}

TEST_F(SceneCameraTest, ANoiseShakeRunsForItsDurationThenLeavesTheRotationAlone)
{
    cam->Shake(5.0f, 5.0f, 2.0f, 4.0f, 1.0f);
    EXPECT_TRUE(cam->shakeRunning);
    bool moved = false;
    // Ten frames of 0.09 seconds make 0.9, and the 0.2 after the loop brings it to 1.1, past the
    // 1.0 given to Shake. The clock and the frame time advance together.
    for (int i = 0; i < 10; ++i)
    {
        s_Now += 90;
        Frame(0.09f);
        const ZE::Quaternion q = cam->shakeRotation;
        // Gathered over all frames, since a single noise sample may happen to be zero.
        moved = moved || q.x != 0.0f || q.y != 0.0f;
    }
    EXPECT_TRUE(moved);
    s_Now += 200;
    Frame(0.2f);
    EXPECT_FALSE(cam->shakeRunning);
    // A w of 1 is the identity rotation, so nothing of the shake is left on the camera.
    EXPECT_EQ(cam->shakeRotation.w, 1.0f);
    // A curve shake without its curves does nothing.
    cam->OnShakeFor(1.0f);
    EXPECT_FALSE(cam->shakeRunning);
}
} // namespace
