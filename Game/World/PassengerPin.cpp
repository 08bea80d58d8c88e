/*
 * Runs a passenger's life from spawn to delivery or release. A tap asks the pin manager for a cab,
 * after which ChooseDestination, OnCabArrived and MarkPickedUp move the pin along, and
 * OnDeliveredImpl ends the ride. Meanwhile Tick counts down the patience and the wait for the cab,
 * and LateUpdate derives the animator's flags from the real state. The destination keeps the set
 * of passengers heading for it and lights its beacon from that set.
 */
#include "Game/World/PassengerPin.h"
#include "Game/World/WorldComponents.h"

#include <algorithm>

#include "Game/World/WorldSound.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Audio/SoundEffects.h"
#include "Game/Components/CameraController.h"
#include "Game/Components/WorldHelpers.h"
#include "Game/World/CabFleet.h"
#include "Game/World/EarnableMarker.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/PinManager.h"
#include "Game/World/TaxiCab.h"
#include "Game/World/WorldDirector.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Physics/Physics.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
// ---- PassengerDestination ---------------------------------------------------------------------
void PassengerDestination::SetBeacon(bool on)
{
    if (ZavelEngine::Object::OperatorBool(beacon))
        beacon->SetActive(on);
}

int32_t PassengerDestination::CountIncoming() { return incoming.Get() != nullptr ? incoming->Count() : 0; }

void PassengerDestination::AddIncoming(Ref<System::Object> passenger)
{
    // The set is made on first use, so the other methods accept a null one. Being a set, it counts
    // a passenger once even when added twice.
    if (incoming.Get() == nullptr)
        incoming = Vantix::New<Vantix::HashSet<Ref<System::Object>>>();
    incoming->Add(passenger);
    SetBeacon(true);
}

void PassengerDestination::RemoveIncoming(Ref<System::Object> passenger)
{
    if (incoming.Get() != nullptr)
        incoming->Remove(passenger);
    // Counted whether or not the passenger was in the set.
    ++arrivals;
    // The beacon stays lit while somebody else is still on the way.
    if (CountIncoming() == 0)
        SetBeacon(false);
}

void PassengerDestination::ResetIncoming()
{
    // Drops all passengers at once and, unlike RemoveIncoming, leaves the arrivals count alone.
    if (incoming.Get() != nullptr)
        incoming->Clear();
    SetBeacon(false);
}

// ---- PassengerPin -----------------------------------------------------------------------------
Ref<PinManager> PassengerPin::Manager() { return director.Get() != nullptr ? director->GetPinManager() : nullptr; }

bool PassengerPin::ManagerActive()
{
    Ref<PinManager> m = Manager();
    return ZavelEngine::Object::OperatorBool(m) && m->IsActive();
}

void PassengerPin::SetIndicator(bool shown)
{
    if (ZavelEngine::Object::OperatorBool(indicator))
        indicator->SetShown(shown);
}

void PassengerPin::SetPatienceShown(bool shown)
{
    if (ZavelEngine::Object::OperatorBool(patienceDisplay))
        patienceDisplay->get_gameObject()->SetActive(shown);
}

void PassengerPin::OnDeliveredImpl(Ref<TaxiCab> cab)
{
    // Below zero means that no wait is running; Tick adds time only from zero upwards. Stopping it
    // here keeps a delivered passenger from being released as one whose cab never came.
    cabWaitTimer = -1.0f;
    if (Ref<PinManager> m = Manager(); ZavelEngine::Object::OperatorBool(m))
        m->Forget(this);
    if (Ref<CameraController> camera = ZavelEngine::Object::FindObjectOfType<CameraController>(); ZavelEngine::Object::OperatorBool(camera))
        camera->EndZoomAndFollow();
    if (chosenDestination.Get() != nullptr)
        chosenDestination->RemoveIncoming(this);
    // The per-kind statistics count the passenger's type (the name the pin was spawned with),
    // whatever cab carried them or what its ride earned.
    if (!System::String::IsNullOrEmpty(passengerName.Get()) && GameServices::Get().Get() != nullptr)
        GameServices::Get()->GetStats()->IncrementKindCount(passengerName);
    WorldSound::Play(kDeliveredSound);
}

PassengerPin::PassengerPin()
    : passengerName(Vantix::Str(""))
    , general(Vantix::New<Vantix::List<Ref<System::Object>>>())
{
}

void PassengerPin::Awake()
{
    if (Ref<MasterDataManager> master = Singleton<MasterDataManager>::GetInstance(); master.Get() != nullptr)
        definitions = master->GetDefinitionIndex();
}

void PassengerPin::Start()
{
    director = WorldDirector::Find(this);
    if (Ref<PinManager> m = Manager(); ZavelEngine::Object::OperatorBool(m))
        m->Register(this);
    // HasInstance is asked first, so a scene without a message bus still starts its pins.
    if (Singleton<MessageBus>::HasInstance())
        Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    GetCandidateDestinations();
    if (ZavelEngine::Object::OperatorBool(indicator))
        indicator->get_gameObject()->SetActive(true);
}

// The setting is raised to at least 0 before one is added, so a pin keeps one destination or more
// wherever any exist. A setting of 2 with 5 available gives 3, a setting of -4 gives 1, and with
// none available the result is 0.
int32_t PassengerPin::CandidateCount(int32_t setting, int32_t available) { return std::min(std::max(setting, 0) + 1, available); }

ListRef<Ref<PassengerDestination>> PassengerPin::GetCandidateDestinations()
{
    // The list is kept even when it came out empty, so the search and its error line happen once
    // per pin. Destinations added to the scene later are not noticed.
    if (candidates.Get() != nullptr)
        return candidates;
    candidates = Vantix::New<Vantix::List<Ref<PassengerDestination>>>();
    Vantix::ArrayRef<Ref<ZavelEngine::Object>> all = ZavelEngine::Resources::FindObjectsOfTypeAll(ZavelEngine::TypeOf<PassengerDestination>());
    if (all.Get() == nullptr || all->Length() == 0)
    {
        LogUtil::ErrorWithContext(Vantix::Str("PassengerPin"), Vantix::Str("The city has no passenger destinations"));
        return candidates;
    }
    struct Pair
    {
        // Distance and index into the search result are sorted together, so the objects themselves
        // need not be moved.
        float distance;
        int32_t index;
    };
    std::vector<Pair> pairs;
    const int32_t scene = get_gameObject()->GetSceneHandle();
    const ZavelEngine::Vector3 here = get_transform()->get_position();
    for (int32_t i = 0; i < all->Length(); ++i)
    {
        Ref<PassengerDestination> d = (*all)[i].TryAs<PassengerDestination>();
        // The search is not tied to a scene, so destinations of other scenes are dropped by
        // comparing handles.
        if (d.Get() == nullptr || d->get_gameObject()->GetSceneHandle() != scene)
            continue;
        pairs.push_back({ZavelEngine::Vector3::Distance(d->get_transform()->get_position(), here), i});
    }
    // A stable sort keeps destinations at equal distance in the order in which they were found.
    // The first n pairs are then the nearest ones.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.distance < b.distance; });
    Ref<PickupSettings> settings = Singleton<MasterDataManager>::GetInstance()->GetData()->GetPickupSettings();
    const int32_t n = CandidateCount(settings->count, static_cast<int32_t>(pairs.size()));
    for (int32_t i = 0; i < n; ++i)
        candidates->Add((*all)[pairs[static_cast<size_t>(i)].index].As<PassengerDestination>());
    if (candidates->Count() == 0)
        GameLog::Error(Vantix::Format("Passenger pin {0} has no destination in its scene", get_gameObject()->get_name()));
    return candidates;
}

void PassengerPin::Spawn(StringRef name)
{
    if (ZavelEngine::Object::OperatorBool(portrait))
    {
        // The portrait stays a black silhouette until the loader's callback turns it white.
        // Without an image loader it stays black.
        portrait->set_color(ZavelEngine::Color(0, 0, 0, 1));
        if (Singleton<ImageLoader>::HasInstance())
            ImageLoader::LoadSpriteWithPrefix5(portrait, name, System::Delegate<void(SpriteRendererRef)>::From([](SpriteRendererRef r) {
                                                   if (ZavelEngine::Object::OperatorBool(r))
                                                       r->set_color(ZavelEngine::Color(1, 1, 1, 1));
                                               }));
    }
    passengerName = name;
    patienceLeft = GetLocationFactor();
    // The location's answer decides the mode for this spawn: 30 gives thirty seconds that Tick
    // counts down, while -1 makes the patience endless.
    infinitePatience = patienceLeft < 0.0f;
    // Pins are hidden and spawned again, so the flags of the previous passenger must go. A
    // leftover assigned flag would make OnTapped ignore the new one.
    assigned = boarded = boardedShown = hailedShown = cheer = false;
    fill = 1.0f;
    get_gameObject()->SetActive(true);
    SetPatienceShown(true);
    if (ZavelEngine::Object::OperatorBool(tapCollider))
        tapCollider->set_enabled(true);
    WorldSound::Play(kSpawnedSound);
    SetIndicator(director.Get() != nullptr && director->IsRoundActive());
}

void PassengerPin::OnTapped()
{
    // Taps arrive through the collider's raycast; a pin whose collider is switched off takes none.
    if (ZavelEngine::Object::OperatorBool(tapCollider) && !tapCollider->get_enabled())
        return;
    // A pin that already has its ride, or is hidden, must not ask for a second cab.
    if (assigned || !get_gameObject()->get_activeSelf())
        return;
    cabWaitTimer = 0.0f;
    Ref<PinManager> m = Manager();
    if (!ZavelEngine::Object::OperatorBool(m) || !m->Dispatch(this))
        return;
    hailedShown = true;
    cheer = false;
    // The director needs no null check here, since Manager() returns a manager only when there is
    // a director.
    WorldSound::Play(director->IsRoundActive() ? kTapInRoundSound : kTapSound);
    Ref<GameServices> root = GameServices::Get();
    // Music is ensured for a kind 2 passenger, and for others as long as the picked-up counter
    // still stands at zero.
    if (GetKind() == 2 || (root.Get() != nullptr && root->GetStats()->GetCounterN(kPickedCounter) == Vantix::BigInteger(0)))
        if (Ref<SoundEffects> sound = ZavelEngine::Object::FindObjectOfType<SoundEffects>(); ZavelEngine::Object::OperatorBool(sound))
            sound->EnsureMusic();
}

void PassengerPin::OnObjectReleased(Ref<ZavelEngine::GameObject> tapped)
{
    // Looking through the parents lets a release over a child object, such as the collider's,
    // count for this pin. Releases over other pins find another component and are ignored.
    if (ZavelEngine::Object::OperatorBool(tapped) && tapped->GetComponentInParent<PassengerPin>().Get() == this)
        OnTapped();
}

void PassengerPin::ShowBoarded()
{
    if (ZavelEngine::Object::OperatorBool(tapCollider))
        tapCollider->set_enabled(false);
    SetPatienceShown(false);
    boarded = boardedShown = true;
}

void PassengerPin::ShowHailed()
{
    if (ZavelEngine::Object::OperatorBool(tapCollider))
        tapCollider->set_enabled(false);
    SetPatienceShown(false);
    hailedShown = true;
    cheer = false;
}

void PassengerPin::OnPinsCleared()
{
    cabWaitTimer = -1.0f;
    get_gameObject()->SetActive(false);
}

void PassengerPin::ChooseDestination()
{
    // Zero starts the wait for the cab. It runs until OnCabArrived stops it or Tick reaches the
    // limit.
    cabWaitTimer = 0.0f;
    if (ZavelEngine::Object::OperatorBool(tapCollider))
        tapCollider->set_enabled(false);
    SetPatienceShown(false);
    // From here on Tick leaves the patience alone, shows an empty bar and lets only the cab wait
    // end the visit.
    assigned = true;
    ListRef<Ref<PassengerDestination>> list = GetCandidateDestinations();
    // A pin without destinations keeps none; whoever dispatches checks for one.
    if (list->Count() > 0)
        chosenDestination = list->At(ZavelEngine::Random::RandomRangeInt(0, list->Count()));
}

void PassengerPin::OnCabArrived()
{
    // The cab is here, so the limit on waiting no longer applies. Only now does the destination
    // learn of the passenger and light its beacon.
    cabWaitTimer = -1.0f;
    if (chosenDestination.Get() != nullptr)
        chosenDestination->AddIncoming(this);
}

void PassengerPin::MarkPickedUp()
{
    cabWaitTimer = -1.0f;
    boarded = boardedShown = true;
    if (GameServices::Get().Get() != nullptr)
        GameServices::Get()->GetStats()->Increment(kPickedCounter);
}

void PassengerPin::Release()
{
    // The manager forgets the pin before it is hidden. The chosen destination is left as it is;
    // Tick clears it separately when the cab wait runs out.
    if (Ref<PinManager> m = Manager(); ZavelEngine::Object::OperatorBool(m))
        m->Forget(this);
    get_gameObject()->SetActive(false);
    cabWaitTimer = -1.0f;
}

void PassengerPin::ClearDestination()
{
    if (chosenDestination.Get() != nullptr)
        chosenDestination->ResetIncoming();
}

void PassengerPin::Update() { Tick(ZavelEngine::Time::get_deltaTime()); }

void PassengerPin::Tick(float dt)
{
    // The cases go by priority: an assigned passenger shows an empty bar even when the patience is
    // endless. Patience also stands still while a director exists but its pin manager is inactive;
    // without a director it keeps running.
    if (assigned)
        fill = 0.0f;
    else if (infinitePatience)
        fill = 1.0f;
    else if (director.Get() != nullptr && !ManagerActive())
        fill = 1.0f;
    else
    {
        patienceLeft -= dt;
        if (patienceLeft <= 0.0f)
            Release();
        const float factor = GetLocationFactor();
        // The bar is the share of the location's patience that is left: 5 seconds of 20 give 0.25.
        // The factor is asked again at each tick, and the test for above zero avoids a division by
        // zero.
        fill = factor > 0.0f ? patienceLeft / factor : 0.0f;
    }
    if (ZavelEngine::Object::OperatorBool(patienceDisplay))
        patienceDisplay->SetFill(fill);
    if (ZavelEngine::Object::OperatorBool(animator) && animator->get_isInitialized())
    {
        animator->SetBool(Vantix::Str(kHailedParameter), hailedShown);
        animator->SetBool(Vantix::Str(kBoardedParameter), boardedShown);
        animator->SetBool(Vantix::Str(kCheerParameter), cheer);
    }
    // The wait for the cab pauses with the manager just as the patience does, and a timer at -1 is
    // skipped.
    if ((director.Get() == nullptr || ManagerActive()) && cabWaitTimer >= 0.0f)
    {
        cabWaitTimer += dt;
        if (cabWaitTimer >= Singleton<MasterDataManager>::GetInstance()->GetData()->GetPickupSettings()->maxCabWaitSeconds)
        {
            // Release sets the timer back to -1, so the timeout is handled once. The fleet then
            // drops the ride for this pin, and the destination is cleared last.
            Release();
            if (director.Get() != nullptr && director->GetFleet().Get() != nullptr)
                director->GetFleet()->CancelPin(this);
            ClearDestination();
        }
    }
}

void PassengerPin::LateUpdate()
{
    // The shown flags are copied from the real state after Update, so a value set directly by a
    // tap, ShowHailed or ShowBoarded lasts past this point only when assigned or boarded agrees.
    hailedShown = assigned;
    boardedShown = boarded;
    // The round messages only raise this flag. The director is asked here, so a start and an end
    // within one frame leave the indicator in the final state.
    if (indicatorPending)
    {
        indicatorPending = false;
        SetIndicator(director.Get() != nullptr && director->IsRoundActive());
    }
}

// The pin must have a parent, as the parent's position is the answer.
ZavelEngine::Vector3 PassengerPin::GetPivotPosition(Ref<PassengerPin> pin) { return pin->get_transform()->get_parent()->get_position(); }
} // namespace Game

VANTIX_DEFINE(Game::PassengerDestination, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PassengerDestination", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::PassengerPin, Game::DestinationTarget, "Assembly-CSharp.dll", "Game", "PassengerPin", Vantix::kTypePublic | Vantix::kTypeAbstract)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(LateUpdate);
    VANTIX_METHOD(OnTapped);
    VANTIX_METHOD(OnRoundStarted);
    VANTIX_METHOD(OnRoundEnded);
    VANTIX_METHOD(OnShowPinIndicators);
    VANTIX_METHOD(OnHidePinIndicators);
    VANTIX_METHOD(OnPassengerCheer);
    VANTIX_METHOD(OnPinsCleared);
    VANTIX_METHOD(OnObjectReleased);
}
