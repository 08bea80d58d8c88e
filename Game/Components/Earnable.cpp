/*
 * Runs the life of tappable world objects from locked to visited, and the manager that picks which
 * one may light up. The state number is the shared channel: the manager's Evaluate writes 0 or 5
 * from the discovery count, the kinds' overrides move it on, and UpdateAnimator turns changes into
 * animator triggers. TryActivate only sets the interactable flag; the earnable's own Update then
 * calls Interact on each frame while that flag holds and the state is not 0. Discoveries are
 * stored per location, so badges and unlocks depend on where the player currently is. Initialise
 * must run before an earnable is opened or closed, because it clears every interactable flag.
 */
#include "Game/Components/Earnable.h"
#include "Platform/Vantix/VantixAttributes.h"

#include <cfloat>

#include "Game/Common/Singleton.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Economy/PlayerState.h"
#include "Game/UI/AnimatorTriggers.h"
#include "Game/World/WorldComponents.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace ZE = ZavelEngine;

namespace
{
StringRef LocationId() { return GameServices::Get()->GetCurrentLocationId(); }
Ref<MessageBus> Bus() { return Singleton<MessageBus>::GetInstance(); }
} // namespace

// --- the discovery log ---

bool EarnableDiscoveries::IsDiscovered(StringRef id) { return GameServices::Get()->GetDiscoveries()->HasMember(LocationId(), id); }

void EarnableDiscoveries::MarkDiscovered(StringRef id)
{
    GameServices::Get()->GetDiscoveries()->AddMember(LocationId(), id);
    GameServices::Get()->MarkDirty();
}

// An empty location id, a location with no record yet and a record without a member list all count
// as 0, so entries with threshold 0 are unlocked even before the first discovery.
int32_t EarnableDiscoveries::CountDiscovered()
{
    StringRef location = LocationId();
    if (location.Get() == nullptr || location->length == 0)
        return 0;
    Ref<DiscoveryRecord> record;
    if (!GameServices::Get()->GetState()->discoveries->TryGetValue(location, record) || record->knownMembers.Get() == nullptr)
        return 0;
    return record->knownMembers->Count();
}

// --- Earnable ---

Ref<IEarnableMarker> Earnable::Marker() { return GetMarker().As<IEarnableMarker>(); }

// The marker gets its owner before it is told to finish, and OnStarted comes last so that a kind's
// own set-up finds the badge and marker in their resting state. The settings value is copied once
// here, so later changes to the settings do not reach it.
void Earnable::Start()
{
    settingsValue = WorldCameraSettings::Get()->earnableValue;
    Bus()->AddListener(get_gameObject());
    Marker()->SetOwner(Ref<Earnable>(this));
    if (ZE::Object::OperatorBool(newBadge))
        newBadge->SetActive(false);
    RefreshIndicator();
    Marker()->Finish();
    OnStarted();
}

void Earnable::RefreshIndicator()
{
    if (!ZE::Object::OperatorBool(newBadge))
        return;
    const bool discovered = EarnableDiscoveries::IsDiscovered(id);
    // The badge shows exactly when the id is undiscovered, so equal values mean it is wrong:
    // active and discovered switches it off, inactive and undiscovered switches it on. Otherwise
    // SetActive is not called.
    if (newBadge->get_activeSelf() == discovered)
        newBadge->SetActive(!discovered);
}

// Forgets the last applied state so that the current one is sent to the animator again, even if
// its value has not changed. In state 6 UpdateAnimator returns early, and the pending refresh
// waits for the next state change.
void Earnable::ResetAnimationImpl()
{
    lastAppliedState = 6;
    refreshPending = true;
    RefreshIndicator();
    UpdateAnimator();
}

// States 2 to 4 share Lit with state 1, so a visit that moves from 1 to 4 keeps the same
// animation. Any number not listed, 5 included, shows as Idle.
int32_t Earnable::AnimatorValueOf(int32_t s)
{
    switch (s)
    {
    case 0:
    case 6:
        return static_cast<int32_t>(EarnableVisibility::Hidden);
    case 1:
    case 2:
    case 3:
    case 4:
        return static_cast<int32_t>(EarnableVisibility::Lit);
    default:
        return static_cast<int32_t>(EarnableVisibility::Idle);
    }
}

void Earnable::UpdateAnimator()
{
    // This exit leaves lastAppliedState alone, so if the flag is cleared later, a state that
    // changed meanwhile is still applied.
    if (animatorOff)
    {
        if (ZE::Object::OperatorBool(animator) && animator->get_isActiveAndEnabled())
            animator->set_enabled(false);
        return;
    }
    if (state == lastAppliedState)
        return;
    animatorValue = AnimatorValueOf(state);
    // Different states can give the same value, and the trigger fires only when the value changes
    // or a refresh is pending. Going from 6 to 0 gives Hidden both times, yet the first call still
    // fires because refreshPending starts true; going from 1 to 2 fires nothing.
    if (animatorValue != lastAnimatorValue || refreshPending)
    {
        if (ZE::Object::OperatorBool(animator) && !animator->get_enabled())
            animator->set_enabled(true);
        AnimatorTriggers::SetEnumTrigger(animator, static_cast<EarnableVisibility>(animatorValue));
        refreshPending = false;
    }
    lastAnimatorValue = animatorValue;
    lastAppliedState = state;
}

void Earnable::Update()
{
    // Interact comes before the timer check, so a visit counted during it sets the timer to -1 and
    // the expiry below is skipped in the same frame.
    if (interactable && state != 0)
        Interact(false);
    UpdateAnimator();
    if (activationTimer >= 0.0f)
    {
        activationTimer += ZE::Time::get_deltaTime();
        if (activationTimer >= Singleton<MasterDataManager>::GetInstance()->GetData()->GetPickupSettings()->activationTime)
        {
            Expire();
            // A negative timer means stopped. It is cleared after Expire returns, so a restart
            // made inside OnExpired would not last.
            activationTimer = -1.0f;
        }
    }
}

void Earnable::SetInteractable(bool value)
{
    if (!value)
        Marker()->Finish();
    interactable = value;
}

// Sets the interactable flag itself, so the forced Interact runs whatever the earlier state was.
// The flag stays set afterwards, and Update goes on calling Interact(false).
void Earnable::Close()
{
    state = 5;
    interactable = true;
    Interact(true);
}

void Earnable::Activate()
{
    activationTimer = 0.0f;
    OnActivated();
}

void Earnable::Expire()
{
    Marker()->Finish();
    OnExpired();
}

// The log is written before the badge is refreshed, since the refresh reads the log. Unlike
// SetInteractable(false), this clears the flag without finishing the marker.
void Earnable::MarkDiscovered()
{
    interactable = false;
    EarnableDiscoveries::MarkDiscovered(id);
    RefreshIndicator();
}

// Stops the activation timer first, so an earnable that has been visited can no longer expire. The
// services are marked dirty after both counters have changed.
void Earnable::CountVisit()
{
    activationTimer = -1.0f;
    Ref<GameServices> services = GameServices::Get();
    Ref<StatsFacade> stats = services->GetStats();
    stats->SetCounterN(7, stats->GetCounterN(7) + Vantix::BigInteger(1));
    services->GetRewardCycle()->IncrementCounter(1);
    services->MarkDirty();
}

Ref<ZE::Component> Earnable::GetMarker()
{
    if (!ZE::Object::OperatorBool(marker))
    {
        LogUtil::ErrorWithContext(Vantix::Str("Earnable.GetMarker"), Vantix::Format("{0} has no marker", get_gameObject()->get_name()));
        return nullptr;
    }
    return marker;
}

// An earnable without a marker reports the world origin, and no error is logged;
// GetMarkerPosition, by contrast, needs the marker to exist.
ZE::Vector3 Earnable::GetTargetPosition(Ref<Earnable> earnable)
{
    if (!ZE::Object::OperatorBool(earnable->marker))
        return ZE::Vector3(0, 0, 0);
    return earnable->marker->get_transform()->get_position();
}

CameraModeRequest Earnable::BuildCameraRequest()
{
    Ref<WorldCameraSettings> s = WorldCameraSettings::Get();
    CameraModeRequest r;
    r.target = cameraTarget;
    if (cameraDuration >= 0.0f)
        r.SetDuration(cameraDuration);
    // A negative zoom time means "use the shared setting", while 0 overrides it and leaves the
    // zoom time out of the request. With a shared 0.5, a field of -1 sends 0.5, 2 sends 2, and 0
    // sends none. For the duration above, 0 is a real value and only a negative one is left out.
    const float zoom = cameraZoomTime >= 0.0f ? cameraZoomTime : s->zoomTime;
    if (zoom > 0.0f)
        r.SetZoomTime(zoom);
    if (s->timeScale > 0.0f)
        r.SetTimeScale(s->timeScale);
    return r;
}

void Earnable::BroadcastFirstMessage(Ref<System::Object> argument) { Bus()->Broadcast(Vantix::Str(kFocusMessage), argument); }

// The bus carries object references, so the request struct is boxed. The message name matches the
// camera controller's handler that takes a CameraModeRequest.
void Earnable::BroadcastCameraRequest(CameraModeRequest request)
{
    Bus()->Broadcast(Vantix::Str(kCameraRequestMessage), Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(request))));
}

// --- EarnableManager ---

bool EarnableManager::ignoreCabDistance = false;

bool EarnableManager::IgnoreCabDistance()
{
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    return ignoreCabDistance || (console.Get() != nullptr && console->ignorePinDistance);
}

EarnableManager::EarnableManager()
    : entries(Vantix::New<Vantix::List<Ref<EarnableEntry>>>())
    , candidates(Vantix::New<Vantix::List<Ref<EarnableEntry>>>())
    , drawList(Vantix::New<Vantix::List<int32_t>>())
{
}

Ref<EarnableManager> EarnableManager::FindInScene(int32_t sceneHandle)
{
    for (Ref<EarnableManager> m : *ZE::Object::FindObjectsOfType<EarnableManager>())
        if (m->get_gameObject()->GetSceneHandle() == sceneHandle)
            return m;
    return nullptr;
}

void EarnableManager::Start()
{
    Ref<WorldDirector> found = WorldDirector::Find(this);
    director = found.Get();
    if (found.Get() != nullptr)
        found->SetEarnableManager(this);
    for (Ref<EarnableEntry> e : *entries)
    {
        if (!ZE::Object::OperatorBool(e->earnable))
        {
            GameLog::Error(Vantix::Format("EarnableManager on {0}: an entry has no earnable", get_gameObject()->get_name()));
            continue;
        }
        if (!e->earnable->get_isActiveAndEnabled())
        {
            GameLog::Error(Vantix::Format("EarnableManager: {0} was inactive and is switched on", e->earnable->get_gameObject()->get_name()));
            e->earnable->get_gameObject()->SetActive(true);
        }
    }
    Bus()->AddListener(get_gameObject());
}

// Unlocks are recomputed when the owned district count or the event-board flag changes. A new
// discovery alone does not trigger this, so it takes effect at the next evaluation.
void EarnableManager::Update()
{
    Initialise();
    const int32_t owned = GameServices::Get()->GetOwnedDistrictCount();
    if (owned != ownedDistrictCopy)
    {
        Evaluate();
        ownedDistrictCopy = owned;
    }
    if (eventBoardFlag.Get() != nullptr || director.Get() != nullptr)
    {
        const bool flag = eventBoardFlag.Get() != nullptr ? eventBoardFlag->Invoke() : director.As<WorldDirector>()->GetEventBoardFlag();
        // boardFlagCopy holds the opposite of the last flag seen, so equality means the flag has
        // changed. It starts true: a false flag does nothing, the first true matches, stores false
        // and evaluates once, and a later false matches again.
        if (flag == boardFlagCopy)
        {
            boardFlagCopy = !flag;
            Evaluate();
        }
    }
}

void EarnableManager::Initialise()
{
    if (initialised)
        return;
    initialised = true;
    for (Ref<EarnableEntry> e : *entries)
        if (ZE::Object::OperatorBool(e->earnable))
            e->earnable->SetInteractable(false);
    Evaluate();
    // Taking the count here keeps Update from evaluating a second time in the same frame.
    ownedDistrictCopy = GameServices::Get()->GetOwnedDistrictCount();
}

// Rebuilds the candidates and overwrites every state with 5 or 0, including that of an earnable
// that is lit or being visited. With threshold 3, two discoveries give state 0 and three give 5.
// The interactable flags are left as they are.
void EarnableManager::Evaluate()
{
    const int32_t unlocked = EarnableDiscoveries::CountDiscovered();
    candidates->Clear();
    for (Ref<EarnableEntry> e : *entries)
    {
        if (!ZE::Object::OperatorBool(e->earnable))
            continue;
        if (unlocked >= e->threshold)
        {
            candidates->Add(e);
            e->earnable->state = 5;
        }
        else
        {
            e->earnable->state = 0;
        }
    }
}

// The list holds indices into candidates, so a draw can remove its picks without changing the
// candidates themselves.
void EarnableManager::FillDrawList()
{
    drawList->Clear();
    for (int32_t i = 0; i < candidates->Count(); ++i)
        drawList->Add(i);
}

// With no cabs the result is FLT_MAX, which passes any minimum distance.
float EarnableManager::MinDistance(Ref<Earnable> earnable, ListRef<Ref<ZE::Component>> cabs)
{
    const ZE::Vector3 at = earnable->GetMarkerPosition();
    float best = FLT_MAX;
    for (Ref<ZE::Component> cab : *cabs)
    {
        const float d = ZE::Vector3::Distance(at, cab->get_transform()->get_position());
        best = d < best ? d : best;
    }
    return best;
}

// Draws without replacement, so each pass ends after at most one try per candidate. A distance of
// exactly 60 still counts as too near. Since the base CanActivate returns false, only kinds that
// override it can be chosen.
bool EarnableManager::TryActivate(ListRef<Ref<ZE::Component>> cabs)
{
    if (candidates->Count() == 0)
        return false;
    FillDrawList();
    while (drawList->Count() > 0)
    {
        const int32_t pick = ZE::Random::RandomRangeInt(0, drawList->Count());
        Ref<Earnable> e = candidates->Get(drawList->Get(pick))->earnable;
        if (e->CanActivate() && (IgnoreCabDistance() || MinDistance(e, cabs) > kMinimumCabDistance))
        {
            e->interactable = true;
            return true;
        }
        drawList->RemoveAt(pick);
    }
    // Every one lies near a cab: the first that can activate, distance aside.
    FillDrawList();
    while (drawList->Count() > 0)
    {
        const int32_t pick = ZE::Random::RandomRangeInt(0, drawList->Count());
        Ref<Earnable> e = candidates->Get(drawList->Get(pick))->earnable;
        if (e->CanActivate())
        {
            e->interactable = true;
            return true;
        }
        drawList->RemoveAt(pick);
    }
    return false;
}

// Chooses among earnables that already report activity, not among the candidates, and starts the
// activation timer of the chosen one.
void EarnableManager::ActivateRandom()
{
    ListRef<Ref<Earnable>> active = Vantix::New<Vantix::List<Ref<Earnable>>>();
    for (Ref<EarnableEntry> e : *entries)
        if (ZE::Object::OperatorBool(e->earnable) && e->earnable->GetActivityCount() != 0)
            active->Add(e->earnable);
    if (active->Count() == 0)
        return;
    active->Get(ZE::Random::RandomRangeInt(0, active->Count()))->Activate();
}

int32_t EarnableManager::CountActive()
{
    int32_t n = 0;
    for (Ref<EarnableEntry> e : *entries)
        if (ZE::Object::OperatorBool(e->earnable))
            n += e->earnable->GetActivityCount();
    return n;
}

int32_t EarnableManager::CountInteractable()
{
    int32_t n = 0;
    for (Ref<EarnableEntry> e : *entries)
        if (ZE::Object::OperatorBool(e->earnable) && e->earnable->IsInteractable())
            ++n;
    return n;
}

// Returns FLT_MAX when nothing is active, so callers must not treat the result as a real distance
// without checking.
float EarnableManager::NearestActiveDistance(ZE::Vector3 point)
{
    float best = FLT_MAX;
    for (Ref<EarnableEntry> e : *entries)
    {
        if (!ZE::Object::OperatorBool(e->earnable) || e->earnable->GetActivityCount() == 0)
            continue;
        const float d = ZE::Vector3::Distance(point, Earnable::GetTargetPosition(e->earnable));
        best = d < best ? d : best;
    }
    return best;
}

// Initialise comes first because, run later, it would clear the interactable flag that Close sets.
void EarnableManager::ForceClose(Ref<Earnable> earnable)
{
    Initialise();
    earnable->Close();
}

// Takes the first entry in list order whose threshold has been reached: with two discoveries and
// thresholds 3, 1 and 0, it closes the second. False means no entry qualified.
bool EarnableManager::CloseFirstLocked()
{
    const int32_t unlocked = EarnableDiscoveries::CountDiscovered();
    for (Ref<EarnableEntry> e : *entries)
    {
        if (ZE::Object::OperatorBool(e->earnable) && e->threshold <= unlocked)
        {
            ForceClose(e->earnable);
            return true;
        }
    }
    return false;
}
} // namespace Game

VANTIX_DEFINE_INTERFACE(Game::IEarnableMarker, "Assembly-CSharp.dll", "Game", "IEarnableMarker") {}
VANTIX_DEFINE(Game::Earnable, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "Earnable", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnDiscoveryChanged);
    VANTIX_METHOD(OnLocationEntered);
}
VANTIX_DEFINE(Game::EarnableEntry, System::Object, "Assembly-CSharp.dll", "Game", "EarnableEntry", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::EarnableManager, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "EarnableManager", Vantix::kTypePublic) {}
