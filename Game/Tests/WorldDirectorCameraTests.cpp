// The world director's camera services and its ties to the earnable manager: the idle follow of
// a random cab, the track zone it hands the camera controller, the object shown before the idle
// camera, the event board and the art release after the relay.
#include "Game/Components/CameraController.h"
#include "Game/Components/Earnable.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Tests/WorldSceneFixture.h"
#include "Game/World/CurvedWorld.h"
#include "Game/World/WorldComponents.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/AnimationCurve.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Game/Common/Singleton.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/Objects/TagManager.h"
#include "Platform/Vantix/VantixException.h"

namespace WorldDirectorCameraTest
{
namespace
{
using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
using ZE::Vector3;

// Adds to the world scene a main camera with its controller, one cab, an earnable manager and a
// director that has already started. Components are driven by hand: tests call Start, Update and
// the Tick methods themselves, so each expectation follows from the calls just above it.
class DirectorCameraTest : public WorldTest::WorldSceneFixture
{
protected:
    // The order matters. The camera and the zone values must exist before the director's Start,
    // which passes them to the controller, and the earnable manager starts last because its Start
    // registers it with the director.
    void SetUpWorld() override
    {
        // The built-in tags and the art-in-use tag of the project.
        TagManager* tags = static_cast<TagManager*>(MakeObject(TagManager::kClassID));
        // The tag has to be registered before an object can be given it, which the art release
        // test does.
        tags->RegisterTag(TagManager::kFirstUserTag, WorldDirector::kArtInUseTag);
        GetManagerRegistry().Set(kTagManagerSlot, tags);
        // The follow aims through the curved world's bend, here switched off.
        bend = ZE::GameObject::Create(Str("bend"))->AddComponent<CurvedWorldController>();
        bend->Awake();
        bend->bendEnabled = false;
        // The main camera at (0, 10, -20) looking along +z, with its controller at rest.
        Ref<ZE::GameObject> eye = ZE::GameObject::Create(Str("main camera"));
        eye->set_tag(Str("MainCamera"));
        eye->get_transform()->set_position(Vector3(0, 10, -20));
        eye->AddComponent<ZE::Camera>();
        cam = eye->AddComponent<CameraController>();
        cam->Start();
        // Setting the timer to the full duration ends the opening move without advancing time, so
        // tests begin with a camera at rest.
        cam->modeTimer = cam->zoomDuration; // the first return home is over
        // A flat curve gives a half width of 50 at every depth. With the near and far limits of 0
        // and 200, the cab at x 0, z 20 lies inside the zone, while one at x 500, z 500 lies
        // outside.
        director->trackHalfWidth = ZE::AnimationCurve::Linear(0, 50, 1, 50);
        director->trackNear = 0.0f;
        director->trackFar = 200.0f;
        director->Start();
        Ref<ZE::GameObject> taxi = Place("taxi", Vector3(0, 0, 20));
        // Disabled, the controller gets no frame updates and cannot drive the cab away from its
        // place in the zone.
        taxi->AddComponent<TaxiController>()->set_enabled(false);
        fleet->AddCab(taxi->AddComponent<TaxiCab>(), Str("market"));
        earnables = Place("earnables")->AddComponent<EarnableManager>();
        earnables->Start();
    }
    void TearDown() override
    {
        // The references are dropped before the base fixture takes the world down.
        cam = nullptr;
        earnables = nullptr;
        bend = nullptr;
        WorldSceneFixture::TearDown();
    }
    Vantix::Root<CameraController> cam;
    Vantix::Root<EarnableManager> earnables;
    Vantix::Root<CurvedWorldController> bend;
};

TEST_F(DirectorCameraTest, TheDirectorHandsTheTrackZoneToTheMainCamerasControllerAndTakesTheEarnableManager)
{
    // The first Get yields a Ref and the second the raw pointer, so this compares identity.
    EXPECT_EQ(director->cameraController.Get(), cam.Get().Get());
    // Controller and director share one curve object, not two equal ones, so a change to its keys
    // reaches both.
    EXPECT_EQ(cam->trackHalfWidth.Get(), director->trackHalfWidth.Get());
    EXPECT_FLOAT_EQ(cam->trackFar, 200.0f);
    EXPECT_TRUE(cam->IsInTrackZone(0, 20));
    EXPECT_EQ(director->GetEarnableManager().Get(), earnables.Get().Get()) << "the manager registers itself at its start";
}

// The director's start sorts the camera's transparent things along the view and places the
// camera-front object before it, shown only while the camera is idle.
TEST_F(DirectorCameraTest, TheCameraFrontObjectStandsBeforeTheCameraWhileItIsIdle)
{
    Ref<ZE::Camera> eye = ZE::Camera::get_main();
    EXPECT_EQ(static_cast<::Camera*>(eye->GetCachedPtr())->GetTransparencySortMode(), 2) << "orthographic sorting";
    EXPECT_EQ(director->cameraFrontObject.Get(), nullptr) << "no prefab, no object";

    // A prefab outside the city whose front part is a child.
    Ref<ZE::GameObject> prefab = ZE::GameObject::Create(Str("front"));
    // The front component sits on a child, so the director has to search below the prefab's root
    // to find it.
    Ref<ZE::GameObject> part = ZE::GameObject::Create(Str("part"));
    part->get_transform()->SetParent(prefab->get_transform());
    part->AddComponent<CameraFront>();
    // The fixture's director has already started without a prefab, so a fresh one is needed to see
    // Start create the object.
    Ref<WorldDirector> second = Place("second director")->AddComponent<WorldDirector>();
    second->cameraFrontPrefab = prefab;
    // A screen of known size is present only around Start, which places the object, and is removed
    // at once so that the size doesn't carry over to other tests.
    CreateScreenManager();
    SetMainScreenSize(400, 300);
    second->Start();
    DestroyScreenManager();
    ResetIPhoneScreenState();
    Ref<ZE::GameObject> front = second->cameraFrontObject;
    ASSERT_TRUE(ZE::Object::OperatorBool(front));
    EXPECT_NE(front.Get(), prefab.Get());
    EXPECT_EQ(front->GetSceneHandle(), scene.get_handle()) << "in the director's scene";
    ASSERT_TRUE(ZE::Object::OperatorBool(second->cameraFront));
    const Vector3 at = second->cameraFront->get_transform()->get_position();
    EXPECT_NEAR(at.x, 0.0f, 0.05f);
    EXPECT_NEAR(at.y, 10.0f, 0.05f);
    // The distance counts from the near plane, not from the camera: a near plane of 0.3 would put
    // the part at z -16.7.
    EXPECT_NEAR(at.z, -20.0f + eye->get_nearClipPlane() + 3.0f, 0.05f) << "3 units past the near plane";

    EXPECT_TRUE(front->get_activeSelf());
    // The mode is written directly, without a request, so only the director's reaction to it is
    // under test.
    cam->currentMode = static_cast<int32_t>(CameraMode::ZoomAndFollow);
    second->TickCameraFront();
    EXPECT_FALSE(front->get_activeSelf()) << "hidden while the camera frames something";
    // A second tick in the same mode must leave the object hidden; a plain toggle would show it
    // again.
    second->TickCameraFront();
    EXPECT_FALSE(front->get_activeSelf());
    cam->currentMode = 0;
    second->TickCameraFront();
    EXPECT_TRUE(front->get_activeSelf());

    // A prefab without the front part is a mistake in the scene's data.
    Ref<WorldDirector> third = Place("third director")->AddComponent<WorldDirector>();
    third->cameraFrontPrefab = ZE::GameObject::Create(Str("bare"));
    EXPECT_THROW(third->SpawnCameraFront(), Vantix::ManagedException);
}

TEST_F(DirectorCameraTest, ACabIsFollowedOnlyWhileTheLocationHasOneDistrictAndNothingElseToLookAt)
{
    const int32_t follow = static_cast<int32_t>(CameraMode::ZoomAndFollow);
    struct Case
    {
        const char* name;
        const char* location;
        bool litEarnable, withoutManager, expected;
    };
    // The first row is the one that allows a follow; each later row changes a single condition, so
    // a failure points to that condition.
    const Case cases[] = {
        {"one district, nothing lit", "old_town", false, false, true},
        {"a location without a district", "docks", false, false, false},
        {"a lit earnable", "old_town", true, false, false},
        {"no earnable manager", "old_town", false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Advance(1.0f); // past the last zoom-in
        // Without this reset the follow requested in the first row would still stand and fail the
        // rows that expect none.
        cam->requestedMode = 0;
        state->currentLocationId = Str(c.location);
        earnables->entries->Clear();
        if (c.litEarnable)
        {
            Ref<EarnableEntry> entry = Vantix::New<EarnableEntry>();
            entry->earnable = Place("sign")->AddComponent<Earnable>();
            entry->earnable->state = 1;
            earnables->entries->Add(entry);
        }
        director->SetEarnableManager(c.withoutManager ? nullptr : earnables.Get());
        director->TickIdleFollow();
        EXPECT_EQ(cam->requestedMode == follow, c.expected);
    }
    // The last row left the director without a manager, so the allowing conditions are restored
    // before the target is checked.
    director->SetEarnableManager(earnables.Get());
    state->currentLocationId = Str("old_town");
    earnables->entries->Clear();
    Advance(1.0f);
    director->TickIdleFollow();
    ASSERT_EQ(cam->requestedMode, follow);
    // The cab is picked at random, but with a single cab in the fleet the result is certain.
    EXPECT_EQ(cam->modeTarget.Get(), fleet->cabs->At(0)->get_gameObject().Get()) << "the fleet's only cab";
}

TEST_F(DirectorCameraTest, AFocusedCabIsHeldAndEndsAtOnce)
{
    // Focusing a given cab works even when it stands outside the track zone.
    Ref<ZE::GameObject> far = Place("far taxi", Vector3(500, 0, 500)); // outside the zone
    Ref<TaxiCab> cab = far->AddComponent<TaxiCab>();
    EXPECT_FALSE(director->GetCameraBusy());
    director->FocusCab(cab);
    EXPECT_TRUE(cam->holdFollow);
    cam->selectModes = true;
    cam->Update();
    EXPECT_TRUE(director->GetCameraBusy());
    director->EndFocus();
    EXPECT_EQ(cam->requestedMode, 0);
    // One update with no time advanced is enough to end the focus.
    cam->Update();
    EXPECT_FALSE(director->GetCameraBusy());
}

TEST_F(DirectorCameraTest, EveryChangeOfTheEventBoardReevaluatesTheEarnablesOnce)
{
    Ref<EarnableEntry> entry = Vantix::New<EarnableEntry>();
    Ref<ZE::GameObject> sign = Place("sign");
    entry->earnable = sign->AddComponent<Earnable>();
    entry->earnable->marker = sign->AddComponent<EarnableMarker>();
    // A threshold of 0 is met from the start, so evaluation gives state 5.
    entry->threshold = 0;
    earnables->entries->Add(entry);
    earnables->Update(); // initialises: unlocked and idle
    ASSERT_EQ(entry->earnable->state, 5);
    // State 1 is planted as a probe: an evaluation would put back 5, so a surviving 1 proves that
    // none ran.
    entry->earnable->state = 1;
    earnables->Update();
    EXPECT_EQ(entry->earnable->state, 1) << "the board did not change";
    director->SetEventBoardFlag(true);
    earnables->Update();
    EXPECT_EQ(entry->earnable->state, 5) << "re-evaluated";
    entry->earnable->state = 1;
    earnables->Update();
    EXPECT_EQ(entry->earnable->state, 1) << "once per change";
    // Clearing the flag counts as a change just as setting it does.
    director->SetEventBoardFlag(false);
    earnables->Update();
    EXPECT_EQ(entry->earnable->state, 5);
}

TEST_F(DirectorCameraTest, ArtIsReleasedOnlyAfterTheRelayFiresAndWhileNoObjectShowsIt)
{
    // The release goes through the image loader, made over empty resources.
    GetManagerRegistry().Set(kResourceManagerSlot, static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID)));
    Vantix::Root<ImageLoader> loader;
    loader = Singleton<ImageLoader>::Create();
    const Vantix::StringRef art = ImageLoader::CabbieArtPath(Str("ann"));
    Ref<ZE::GameObject> card = Place("card");
    card->SetActive(false); // a card that waits for the art, off screen
    ImageLoader::RegisterWaiting(art, card->AddComponent<ZE::UI::Image>());
    // With nothing pending the call does nothing.
    director->ReleaseArt();
    EXPECT_FALSE(director->artReleasePending);
    director->FireRelay();
    EXPECT_FALSE(director->artReleasePending) << "the relay was not armed";
    director->ArmRelay();
    director->FireRelay();
    EXPECT_TRUE(director->artReleasePending);
    Ref<ZE::GameObject> shown = Place("portrait");
    shown->set_tag(Str(WorldDirector::kArtInUseTag));
    // The refused release keeps its pending flag and the waiting card, so it can be tried again
    // later.
    director->ReleaseArt();
    EXPECT_TRUE(director->artReleasePending) << "an object still shows the art";
    EXPECT_EQ(ImageLoader::WaitingCount(art), 1);
    shown->set_tag(Str("Untagged"));
    // The scene's pin manager runs the release from its update.
    Ref<PinManager> pins = Place("pins")->AddComponent<PinManager>();
    // This is the pin manager's own field, not the object's active state; its update runs the
    // release even when the field is false.
    pins->active = false;
    pins->Start();
    pins->Update();
    EXPECT_FALSE(director->artReleasePending);
    EXPECT_EQ(ImageLoader::WaitingCount(art), 0) << "every cabbie's art is released";
    // The loader and the managers outlive the scene, so they are undone here, with the resource
    // manager's slot cleared last.
    loader = nullptr;
    ImageLoader::ResetForTests();
    ReleasePreloadManager();
    GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
}
} // namespace
} // namespace WorldDirectorCameraTest
