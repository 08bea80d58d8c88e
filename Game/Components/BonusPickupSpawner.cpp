/*
 * Each Update compares the saved next time with the game clock; once it is due, TrySpawn goes
 * through the blocking checks, draws the following time and launches a pickup on a route of the
 * spawner's own scene. After that, control comes in through message handlers, for which Start puts
 * the object on the MessageBus. The handlers update flags on the current pickup, and
 * RefreshPickupOut derives from those flags when pickupOut may fall back to false. Until it does,
 * TrySpawn refuses, apart from the debug overrides.
 */
#include "Game/Components/BonusPickupSpawner.h"

#include <algorithm>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Components/CameraController.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/World/LocationTravel.h"
#include "Game/World/Reward.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
namespace ZE = ZavelEngine;

namespace
{
// Either console switch lifts the rule of one pickup at a time, and without a console there is no
// override. The blocks tested by CanSpawn still apply.
bool ConsoleSpawnOverride()
{
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    return console.Get() != nullptr && (console->spawnPickupWhileOut || console->spawnPickupAlways);
}
} // namespace

PickupRoute::PickupRoute()
    : curve(ZE::AnimationCurve::Linear(0.0f, 0.0f, 1.0f, 1.0f))
{
}

void BonusPickupSpawner::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    routes = Vantix::New<Vantix::List<Ref<PickupRoute>>>();
    // The search can return routes of other loaded scenes, so routes are matched by scene handle.
    const int32_t scene = get_gameObject()->GetSceneHandle();
    for (Ref<PickupRoute> r : *ZE::Object::FindObjectsOfType<PickupRoute>())
        if (r->get_gameObject()->GetSceneHandle() == scene)
            routes->Add(r);
    Ref<ZE::Camera> main = ZE::Camera::get_main();
    cameraController = ZE::Object::OperatorBool(main) ? main->GetComponent<CameraController>() : nullptr;
}

void BonusPickupSpawner::Update()
{
    Ref<PickupProgress> progress = PickupProgress::Get();
    // -1 marks that no time has been drawn yet.
    if (progress->nextPickupTime == -1)
        ScheduleNext();
    // A time that falls due while spawning is blocked stays due: TrySpawn is tried again on each
    // Update until it succeeds and draws a new time.
    if (GameClock::NowMilliseconds() >= progress->nextPickupTime)
        TrySpawn();
}

void BonusPickupSpawner::ScheduleNext()
{
    Ref<SystemRegistry> registry = ComponentSingleton<SystemRegistry>::GetInstanceOrNull();
    registry->RegisterActivity(false);
    Ref<BonusPickupSettings> tables = PickupTables::Get();
    const float reduction = SystemRegistry::IsFeatureComponentActive() ? 0.0f : tables->intervalReduction;
    // Both bounds are cut at zero after the reduction, and the extra second keeps the range from
    // being empty. With a minimum of 10, a maximum of 20 and a reduction of 15, the draw runs from
    // 0 to 6 seconds.
    const float low = std::max(0.0f, tables->intervalMinimum - reduction);
    const float high = std::max(0.0f, tables->intervalMaximum - reduction) + 1.0f;
    const float seconds = ZE::Random::Range(low, high);
    PickupProgress::Get()->nextPickupTime = GameClock::NowMilliseconds() + GameClock::SecondsToMilliseconds(seconds);
    GameServices::Get()->MarkDirty();
}

bool BonusPickupSpawner::CanSpawn()
{
    if (!spawnEnabled)
        return false;
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    if (flow->GetCondition(Vantix::Str(BonusPickup::kBlockedCondition)))
        return false;
    StringRef held = Vantix::Str(BonusPickup::kBlockedVariable);
    // The variable blocks only when it exists and is true; one that was never set does not block.
    return !flow->HasVariable(held) || !flow->GetVariableBool(held);
}

bool BonusPickupSpawner::IsCameraBusy()
{
    return ZE::Object::OperatorBool(cameraController) && cameraController->IsInMode();
}

bool BonusPickupSpawner::TrySpawn()
{
    if (!CanSpawn())
        return false;
    if (pickupOut && !PickupDebugSwitches::spawnWhileOut && !ConsoleSpawnOverride())
        return false;
    pickupOut = true;
    ComponentSingleton<SystemRegistry>::GetInstanceOrNull()->RegisterActivity(false);
    // The next interval starts at launch, not when this pickup is gone, so it can run out while
    // the pickup is still out.
    ScheduleNext();
    Spawn();
    return true;
}

void BonusPickupSpawner::Spawn()
{
    // A finished pickup was only deactivated by OnBonusPickupHidden; its object is destroyed here,
    // when the next one replaces it.
    if (ZE::Object::OperatorBool(currentPickup))
        ZE::Object::Destroy(currentPickup->get_gameObject());
    Ref<PickupRoute> route = ChooseRoute();
    Ref<ZE::GameObject> instance = ScenePlacement::InstantiateAt(ScenePlacement::SceneOf(get_gameObject()), route->GetPrefab(),
                                                                 route->GetStart()->get_position(), ZE::Quaternion::GetIdentity());
    // A prefab kept in the scene is inactive so that it never flies by itself.
    instance->SetActive(true);
    currentPickup = instance->GetComponent<BonusPickup>();
    currentPickup->SetAnchor(Ref<PickupAnchor>(this));
    currentPickup->Launch(route->GetCurve(), route->GetEnd()->get_position());
    currentPickup->SetScale(route->GetScale());
    SoundEffectPlayer::Play(Vantix::Str(kSpawnSound));
}

Ref<PickupRoute> BonusPickupSpawner::ChooseRoute()
{
    if (routes.Get() == nullptr || routes->Count() == 0)
        return nullptr;
    float total = 0.0f;
    for (Ref<PickupRoute> r : *routes)
        total += r->GetWeight();
    // With weights 0.5, 0.5 and 1.0 the total is 2.0; a draw of 0.7 passes the first sum, 0.5, and
    // takes the second route at 1.0.
    const float draw = ZE::Random::Range(0.0f, total);
    float running = 0.0f;
    for (Ref<PickupRoute> r : *routes)
    {
        running += r->GetWeight();
        if (running >= draw)
            return r;
    }
    return routes->Get(routes->Count() - 1); // rounding left the draw above the last sum
}

void BonusPickupSpawner::OnBonusPickupHidden(Ref<BonusPickup> pickup)
{
    pickup->get_gameObject()->SetActive(false);
    pickup->hidden = true;
    RefreshPickupOut();
}

void BonusPickupSpawner::OnCollectCancelled()
{
    // Without the collected flag no reward is awaited, so being hidden is enough to free the
    // spawner.
    currentPickup->collected = false;
    RefreshPickupOut();
}

void BonusPickupSpawner::OnRewardClosed()
{
    currentPickup->closed = true;
    RefreshPickupOut();
}

// Several handlers lead here for the same pickup. The rewardGranted flag, set before Grant is
// called, makes the first one pay out and turns later ones into no-ops.
void BonusPickupSpawner::GrantPickupReward()
{
    if (!ZE::Object::OperatorBool(currentPickup) || !currentPickup->collected || currentPickup->rewardGranted)
        return;
    currentPickup->rewardGranted = true;
    currentPickup->reward->Grant();
    ComponentSingleton<SystemRegistry>::GetInstanceOrNull()->RegisterActivity(false);
    RefreshPickupOut();
}

// The pickup counts as out until it is hidden and nothing more is due from it: it was not
// collected, its reward was granted, or the reward was closed. A collected pickup that is hidden
// but neither granted nor closed still holds back the next spawn.
void BonusPickupSpawner::RefreshPickupOut()
{
    if (currentPickup->hidden && (!currentPickup->collected || currentPickup->rewardGranted || currentPickup->closed))
        pickupOut = false;
}
} // namespace Game

VANTIX_DEFINE(Game::PickupRoute, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PickupRoute", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::BonusPickupSpawner, Game::PickupAnchor, "Assembly-CSharp.dll", "Game", "BonusPickupSpawner", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnBonusPickupHidden);
    VANTIX_METHOD(OnCollectCancelled);
    VANTIX_METHOD(OnRewardAccepted);
    VANTIX_METHOD(OnRewardDoubled);
    VANTIX_METHOD(OnRewardPopupDismissed);
    VANTIX_METHOD(OnTrunkOpened);
    VANTIX_METHOD(OnRewardClosed);
    VANTIX_METHOD(OnRewardShown);
}
