/*
 * Runs the clock of one city scene and passes its events to the rest of the game over the message
 * bus. Start draws the first waiting time, registers for messages and sets up the camera; Update
 * then drives the idle follow, the camera front, the ambient timer and the rounds in a fixed
 * order. A round takes two steps: the timer asks the stand to start, and a separate call to
 * BeginRound makes the round active until its length has passed. The bus, the camera controller
 * and the stand may be missing, and the steps that need them are then skipped.
 */
#include "Game/World/WorldDirector.h"
#include "Game/World/WorldComponents.h"

#include "Game/Common/GameUtil.h"
#include "Platform/Vantix/VantixAttributes.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Components/CameraController.h"
#include "Game/Components/Earnable.h"
#include "Game/Components/PickupTapHandler.h"
#include "Game/Core/MessageBus.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/World/CurvedWorld.h"
#include "Game/World/CabVisitEarnable.h"
#include "Game/World/DispatchStand.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/LocationTravel.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
// Searches the roots of the scene that holds the given component, so with several scenes loaded
// each object gets its own city's director. The component itself must not be null.
Ref<WorldDirector> WorldDirector::Find(Ref<ZavelEngine::Component> near)
{
    const int32_t handle = near->get_gameObject()->GetSceneHandle();
    // Handle 0 means the object belongs to no scene, so there are no roots to search.
    if (handle == 0)
        return nullptr;
    return SceneQuery::FindInSceneRoots<WorldDirector>(ZavelEngine::SceneManagement::Scene::FromHandle(handle));
}

void WorldDirector::AddPassage(Ref<Passage> passage)
{
    if (passages.Get() == nullptr)
        passages = Vantix::New<Vantix::List<Ref<Passage>>>();
    // Adding the same passage twice leaves one entry, so callers may register again freely.
    if (!passages->Contains(passage))
        passages->Add(passage);
}

// Gives an empty list rather than null before anything is added. It is the director's own list, so
// changes made by a caller are seen here.
ListRef<Ref<Passage>> WorldDirector::GetPassages()
{
    if (passages.Get() == nullptr)
        passages = Vantix::New<Vantix::List<Ref<Passage>>>();
    return passages;
}

void WorldDirector::AddJump(Ref<TaxiJump> jump)
{
    ListRef<Ref<TaxiJump>> list = GetJumps();
    if (!list->Contains(jump))
        list->Add(jump);
}

ListRef<Ref<TaxiJump>> WorldDirector::GetJumps()
{
    if (jumps.Get() == nullptr)
        jumps = Vantix::New<Vantix::List<Ref<TaxiJump>>>();
    return jumps;
}

namespace
{
// The rounds' timing is design data: the master data's world timing table.
Ref<WorldTimingSettings> RoundSettings() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetWorldTimingSettings(); }
} // namespace

// Outside a round the factor is exactly 1, so callers can multiply every fare without asking
// whether a round is on.
double WorldDirector::GetRoundFareMultiplier() const
{
    return roundActive ? static_cast<double>(RoundSettings()->GetRoundFareMultiplier()) : 1.0;
}

// Finds the shared state on this object or adds it, then remembers it. The current pickup is kept
// there, not in the director, so both accessors below go through this method and may create the
// component.
Ref<PickupPopupContext> WorldDirector::GetSharedState()
{
    if (!ZavelEngine::Object::OperatorBool(sharedState))
    {
        Ref<PickupPopupContext> found = GetComponent<PickupPopupContext>();
        sharedState = ZavelEngine::Object::OperatorBool(found) ? found : get_gameObject()->AddComponent<PickupPopupContext>();
    }
    return sharedState;
}

Ref<BonusPickup> WorldDirector::GetCurrentPickup() { return GetSharedState()->currentPickup; }

void WorldDirector::SetCurrentPickup(Ref<BonusPickup> pickup) { GetSharedState()->currentPickup = pickup; }

void WorldDirector::Start()
{
    // Drawn before the first Update, which would otherwise count down from the field's initial
    // value.
    untilNextRound = DrawRoundInterval();
    // Transparent things sort by depth along the view, as on an orthographic camera. A scene
    // without a camera yet (tests, a loading city) has nothing to sort.
    if (Ref<ZavelEngine::Camera> main = ZavelEngine::Camera::get_main(); ZavelEngine::Object::OperatorBool(main))
        main->set_transparencySortMode(ZavelEngine::TransparencySortMode::Orthographic);
    // The result may be ignored here, because TickIdleFollow tries again until the services have
    // discoveries to give.
    CacheDiscoveries();
    if (Singleton<MessageBus>::HasInstance())
        Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    SpawnCameraFront();
    RefreshTrackZone();
    ResetAmbientTimer();
    if (Singleton<FlowController>::HasInstance() && Singleton<FlowController>::GetInstance()->GetCondition(Vantix::Str(kUnloadAssetsCondition)))
        ZavelEngine::Resources::UnloadUnusedAssets();
}

bool WorldDirector::CacheDiscoveries()
{
    if (Ref<GameServices> services = Singleton<GameServices>::GetInstance(); services.Get() != nullptr)
        discoveries = services->GetDiscoveries();
    // Reports whether discoveries are held at all, including ones taken by an earlier call, not
    // whether this call found them.
    return discoveries.Get() != nullptr;
}

void WorldDirector::RefreshTrackZone()
{
    // A reference can be non-null while its object is already destroyed; such a one is dropped
    // before a new controller is looked for.
    if (cameraController.Get() != nullptr && !ZavelEngine::Object::OperatorBool(cameraController))
        cameraController = nullptr;
    Ref<ZavelEngine::Camera> main = ZavelEngine::Camera::get_main();
    if (ZavelEngine::Object::OperatorBool(main))
        if (Ref<CameraController> found = main->GetComponent<CameraController>(); ZavelEngine::Object::OperatorBool(found))
            cameraController = found;
    if (ZavelEngine::Object::OperatorBool(cameraController))
        cameraController->SetTrackZone(trackHalfWidth, trackNear, trackFar);
}

void WorldDirector::SpawnCameraFront()
{
    if (!ZavelEngine::Object::OperatorBool(cameraFrontPrefab))
        return;
    cameraFrontObject = ScenePlacement::InstantiateInScene(ScenePlacement::SceneOf(get_gameObject()), cameraFrontPrefab);
    // The argument true includes inactive children, so the component is found even if the prefab
    // is saved switched off.
    cameraFront = cameraFrontObject->GetComponentInChildren<CameraFront>(true);
    Ref<ZavelEngine::Camera> camera = ZavelEngine::Camera::get_main();
    // The prefab is optional, but once there is one, a main camera and a CameraFront inside the
    // prefab are required.
    Vantix::CheckNotNull(camera.Get());
    Ref<ZavelEngine::Transform> placed = Vantix::CheckNotNull(cameraFront.Get())->get_transform();
    // The third value is the distance from the camera. On a 1080 by 1920 screen with a near plane
    // of 0.3, the point is (540, 960, 3.3): the middle of the view, three units past the near
    // plane.
    placed->set_position(camera->ScreenToWorldPoint(ZavelEngine::Vector3(static_cast<float>(camera->get_pixelWidth() / 2),
                                                                         static_cast<float>(camera->get_pixelHeight() / 2),
                                                                         camera->get_nearClipPlane() + 3.0f)));
    placed->set_rotation(camera->get_transform()->get_rotation());
}

void WorldDirector::TickCameraFront()
{
    if (!ZavelEngine::Object::OperatorBool(cameraFrontObject) || !ZavelEngine::Object::OperatorBool(cameraController))
        return;
    const bool idle = !cameraController->IsInMode();
    // Compared first so that SetActive is called on a change and not on every frame.
    if (cameraFrontObject->get_activeSelf() != idle)
        cameraFrontObject->SetActive(idle);
}

void WorldDirector::FocusCab(Ref<TaxiCab> cab)
{
    if (ZavelEngine::Object::OperatorBool(cameraController))
        cameraController->RequestZoomAndFollow(fleet, cab);
}

// The delay is read now, so changing legendaryZoomTime later does not move a call that is already
// waiting.
void WorldDirector::ScheduleFocusEnd()
{
    if (ZavelEngine::Object::OperatorBool(cameraController))
        Invoke(Vantix::Str(kFocusEndMethod), cameraController->legendaryZoomTime);
}

void WorldDirector::EndFocus()
{
    if (ZavelEngine::Object::OperatorBool(cameraController))
        cameraController->EndMode(true, true);
}

// With no camera controller the answer is false, so nobody waits for a camera mode that could not
// end.
bool WorldDirector::GetCameraBusy() { return ZavelEngine::Object::OperatorBool(cameraController) && cameraController->IsInMode(); }

void WorldDirector::TickIdleFollow()
{
    if (!ZavelEngine::Object::OperatorBool(cameraController) || !ZavelEngine::Object::OperatorBool(earnableManager))
        return;
    // A city that started before the services takes their discoveries once they are there.
    if (discoveries.Get() == nullptr && !CacheDiscoveries())
        return;
    // Goes on with exactly one owned member at this location and no active earnable; with none, or
    // with two, it stops here.
    if (discoveries->CountOwnedMembers(GameServices::Get()->GetCurrentLocationId()) != 1 || earnableManager->CountActive() != 0)
        return;
    // A missing pin manager counts as nobody waiting, whereas a missing earnable manager has
    // already stopped the method above.
    if (ZavelEngine::Object::OperatorBool(pinManager) && pinManager->CountWaiting() != 0)
        return;
    cameraController->RequestZoomAndFollow(fleet, nullptr);
}

// Without a bus the message is dropped silently, so callers need no check of their own.
void WorldDirector::Send(const char* message, Ref<System::Object> argument)
{
    if (Singleton<MessageBus>::HasInstance())
        Singleton<MessageBus>::GetInstance()->Broadcast(Vantix::Str(message), argument);
}

void WorldDirector::Update()
{
    if (!firstFrameSent)
    {
        // Set before sending, so a listener that leads back into Update cannot cause a second
        // message.
        firstFrameSent = true;
        Send(kFirstFrame, nullptr);
    }
    TickIdleFollow();
    s_Started = true;
    TickCameraFront();
    TickAmbient(ZavelEngine::Time::get_deltaTime());
    TickRounds(ZavelEngine::Time::get_deltaTime());
}

void WorldDirector::TickRounds(float dt)
{
    // Copied first, because the branch for an active round clears the field.
    const bool forced = forceRound;
    bool startCondition = forced;
    if (roundActive)
    {
        forceRound = false;
        roundElapsed += dt;
        // The round ends on the first frame past its length: with a length of 30, an elapsed 29.99
        // plus a frame of 0.02 ends it at 30.01.
        if (roundElapsed > RoundSettings()->GetRoundLength())
        {
            roundActive = false;
            Send(kRoundEnded, nullptr);
        }
    }
    else
    {
        // Counts down between rounds only. While a start is not allowed it keeps falling below
        // zero, so the round is asked for as soon as the conditions permit.
        untilNextRound -= dt;
        startCondition = forced || untilNextRound < 0.0f;
    }
    // When TryStart returns false it is tried again next frame. Once it returns true, the flag
    // stops further tries until BeginRound clears it.
    if (ZavelEngine::Object::OperatorBool(stand) && CanStartRound() && startCondition && !roundStartedByStand)
        roundStartedByStand = stand->TryStart();
}

void WorldDirector::BeginRound()
{
    roundActive = true;
    roundElapsed = 0.0f;
    roundStartedByStand = false;
    // The next wait is drawn now but does not run down until this round is over, so it measures
    // the gap between rounds and not the time from start to start.
    untilNextRound = DrawRoundInterval();
    // Sent after the fields are set, so listeners that ask the director already see an active
    // round with its time at zero.
    Send(kRoundStarted, Ref<System::Object>(this));
    if (ZavelEngine::Object::OperatorBool(stand))
        Send(kStandPosition, Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(stand->GetFocusPoint()))));
}

// A forced round overrides everything, roundsEnabled included. Otherwise, until the tutorial's
// secondary flag is set, no round starts at the first location in the order: with the order A, B,
// the answer at A is false and at B it is roundsEnabled.
bool WorldDirector::CanStartRound()
{
    if (forceRound)
        return true;
    Ref<GameServices> root = GameServices::Get();
    if (root->GetTutorial()->GetSecondaryFlag())
        return roundsEnabled;
    ListRef<StringRef> order = Singleton<MasterDataManager>::GetInstance()->GetData()->GetOrderSettings()->GetOrderedIds();
    StringRef first = order->At(0);
    return !System::String::Equals(root->GetCurrentLocationId().Get(), first.Get()) && roundsEnabled;
}

// Gives the art of the cabbie assigned to an owned district, and the default art in all other
// cases. A null id is tested first, so the district lookups are not asked about it.
StringRef WorldDirector::DistrictPrefabName(StringRef districtId)
{
    Ref<MasterDataManager> master = Singleton<MasterDataManager>::GetInstance();
    Ref<DistrictFacade> districts = GameServices::Get()->GetDistricts();
    if (districtId.Get() != nullptr && districts->IsOwned(districtId) && districts->HasAssignedCabbie(districtId))
        return master->GetNameLookup()->GetCabbieAltArtName(districts->GetAssignedCabbie(districtId));
    return master->GetData()->GetCabbieArtDefaults()->altArtName;
}

void WorldDirector::SpawnDistrictPrefab(StringRef districtId, float x, float y, float z)
{
    // The name is settled before loading begins, so a cabbie assigned while the prefab loads does
    // not change which one appears.
    StartCoroutine(PlaceDistrictPrefab(DistrictPrefabName(districtId), ZavelEngine::Vector3(x, y, z)));
}

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references to the caller's temporaries would dangle after the first yield.
Ref<Vantix::Iterator> WorldDirector::PlaceDistrictPrefab(StringRef name, ZavelEngine::Vector3 at)
{
    Ref<ZavelEngine::ResourceRequest> request = ImageLoader::LoadResource(name, ZavelEngine::TypeOf<ZavelEngine::GameObject>());
    if (request.Get() == nullptr)
        co_return;
    while (!request->get_isDone())
        co_yield nullptr;
    Ref<ZavelEngine::GameObject> prefab = request->get_asset().TryAs<ZavelEngine::GameObject>();
    if (!ZavelEngine::Object::OperatorBool(prefab))
    {
        GameLog::Warning(Vantix::Format("No district prefab {0}", name));
        co_return;
    }
    // A delayed destroy, so the effect goes on time even when the director goes first.
    Ref<ZavelEngine::GameObject> made =
        ScenePlacement::InstantiateAt(ScenePlacement::SceneOf(get_gameObject()), prefab, at, prefab->get_transform()->get_rotation());
    ZavelEngine::Object::Destroy(made, kDistrictPrefabSeconds);
}

// Negative limits become 0, and a maximum below the minimum is raised to it. Limits of 60 and 30
// thus give 60, and limits of -5 and 20 give a value from 0 to 20.
float WorldDirector::DrawRoundInterval()
{
    Ref<WorldTimingSettings> settings = RoundSettings();
    const float a = std::max(0.0f, settings->GetRoundIntervalMin());
    const float b = std::max(0.0f, settings->GetRoundIntervalMax());
    return ZavelEngine::Random::Range(a, std::max(a, b));
}

void WorldDirector::PostRewardNotice(Ref<ZavelEngine::GameObject> source, const BigInt& amount, int32_t kind, int32_t count)
{
    const ZavelEngine::Vector3 p = source->get_transform()->get_position();
    Ref<EarningNotice> notice = Vantix::New<EarningNotice>();
    notice->position = BendPoint(p.x, p.y, p.z);
    notice->amount = amount;
    notice->kind = kind;
    notice->roundActive = roundActive;
    notice->count = count;
    if (kind != 2 && kind != 8)
        Send(kFloatingText, notice);
    // A second object, since this one carries the source. Setting it on the first would alter a
    // notice that listeners of the floating text may still hold.
    Ref<EarningNotice> fly = Vantix::New<EarningNotice>();
    fly->position = notice->position;
    fly->amount = amount;
    fly->kind = kind;
    fly->roundActive = roundActive;
    fly->count = count;
    fly->source = source;
    Send(kFlyToCounter, fly);
}

void WorldDirector::PostBonusNotice(Ref<ZavelEngine::GameObject> source, const BigInt& amount, int32_t count)
{
    const ZavelEngine::Vector3 p = source->get_transform()->get_position();
    Ref<EarningNotice> notice = Vantix::New<EarningNotice>();
    notice->position = BendPoint(p.x, p.y, p.z);
    notice->amount = amount;
    notice->kind = 8;
    notice->roundActive = roundActive;
    notice->count = count;
    notice->source = source;
    // Both messages carry the same object, so a listener that changes it on the first affects what
    // listeners of the second receive.
    Send(kFlyToCounter, notice);
    Send(kBonus, notice);
}

void WorldDirector::ArmRelay()
{
    relayArmed = true;
    Send(kRelayArmed, nullptr);
}

void WorldDirector::FireRelay()
{
    if (!relayArmed)
        return;
    // The flag drops after the message, so listeners still find the relay armed. A second call
    // without arming again does nothing.
    Send(kRelayFired, nullptr);
    relayArmed = false;
    artReleasePending = true;
}

void WorldDirector::ReleaseArt()
{
    // The pending flag is tested first, which spares the search by tag. While an object with the
    // tag exists the flag stays set, so a later call can still do the release.
    if (!artReleasePending || ZavelEngine::Object::OperatorBool(ZavelEngine::GameObject::FindGameObjectWithTag(Vantix::Str(kArtInUseTag))))
        return;
    artReleasePending = false;
    Ref<MasterData> data = Singleton<MasterDataManager>::GetInstance()->GetData();
    for (auto kv : *data->GetCabbieDefinitions())
        ImageLoader::ReleaseCabbieArt(kv.key);
    for (auto kv : *data->GetDistrictDefinitions())
        ImageLoader::ReleaseDistrictArt(kv.key);
}

void WorldDirector::PostCrashBlocked()
{
    // Uses the broadcast without an argument, unlike Send, which passes one along even when it is
    // null.
    if (Singleton<MessageBus>::HasInstance())
        Singleton<MessageBus>::GetInstance()->Broadcast(Vantix::Str(kCrashBlocked));
}

ZavelEngine::Vector3 WorldDirector::BendPoint(float x, float y, float z)
{
    const ZavelEngine::Vector3 p(x, y, z);
    Ref<CurvedWorldController> bend = CurvedWorldController::Current();
    // Without a bend controller the world is flat and the point comes back unchanged.
    return ZavelEngine::Object::OperatorBool(bend) ? bend->TransformPoint(3, p) : p;
}

// The middle of the view five units past the near plane, two units further than SpawnCameraFront
// places its object. A main camera must exist.
ZavelEngine::Vector3 WorldDirector::ScreenCentrePoint()
{
    Ref<ZavelEngine::Camera> camera = ZavelEngine::Camera::get_main();
    return camera->ScreenToWorldPoint(ZavelEngine::Vector3(static_cast<float>(camera->get_pixelWidth() / 2),
                                                           static_cast<float>(camera->get_pixelHeight() / 2), camera->get_nearClipPlane() + 5.0f));
}
} // namespace Game

VANTIX_DEFINE(Game::CameraFront, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CameraFront", Vantix::kTypePublic) {}
// A plain managed object that travels as a message argument, made anew for each notice.
VANTIX_DEFINE(Game::EarningNotice, System::Object, "Assembly-CSharp.dll", "Game", "EarningNotice", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::WorldDirector, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldDirector", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(ArmRelay);
    VANTIX_METHOD(FireRelay);
    VANTIX_METHOD(EndFocus);
}
