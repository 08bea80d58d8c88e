/*
 * Fills the free spawn points of the city with passengers at random intervals. Passengers rest in
 * one pool per kind; a step rolls a kind, picks one from that pool, gives it an unused look and
 * places it at the nearest free point, which makes it a waiting passenger. Release is the way
 * back: it frees look and point and returns the passenger to its pool. Pools, waiting list, used
 * looks and occupied points therefore have to change together.
 */
#include "Game/World/PassengerSpawner.h"

#include "Game/Common/Singleton.h"
#include "Game/Common/GameUtil.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
Ref<CatalogueEntry> Location()
{
    return Singleton<MasterDataManager>::GetInstance()->GetData()->GetCatalogueEntries()->Get(GameServices::Get()->GetCurrentLocationId());
}
Ref<DevConsole> Console() { return Singleton<DevConsole>::GetInstance(); }
bool SkipCooldowns() { return Console().Get() != nullptr && Console()->skipCooldowns; }
// A given number replaces the random draw, which lets a caller of Step fix the outcome of a roll.
float DrawOr(const float* given) { return given != nullptr ? *given : ZavelEngine::Random::get_value(); }
} // namespace

// ---- the world pieces -------------------------------------------------------------------------

StringRef Passenger::ChooseTypeId(HashSetRef<StringRef> used)
{
    // The first look in list order that nobody wears is taken, and null comes back when all are in
    // use or there is no list.
    if (typeIds.Get() != nullptr)
        for (StringRef id : *typeIds)
            if (!used->Contains(id))
                return id;
    return nullptr;
}

void Passenger::Spawn(StringRef id)
{
    typeId = id;
    get_gameObject()->SetActive(true);
}

void Passenger::Dismiss()
{
    // The spawner takes the passenger out of its lists before the object is hidden. One that was
    // never pooled has no spawner and is only hidden.
    if (spawner.Get() != nullptr)
        spawner->Release(Ref<Passenger>(this));
    get_gameObject()->SetActive(false);
}

ZavelEngine::Vector3 Passenger::Position() { return get_transform()->get_position(); }

void SpawnPointSet::Awake()
{
    if (!ZavelEngine::Object::OperatorBool(pointParent))
        return;
    // World positions are copied once, so moving the children afterwards does not move the spawn
    // points.
    const int32_t n = pointParent->get_childCount();
    points = System::Array<ZavelEngine::Vector3>::New(n);
    for (int32_t i = 0; i < n; ++i)
        (*points)[i] = pointParent->GetChild(i)->get_position();
}

void SpawnPointSet::Collect()
{
    Vantix::ArrayRef<Ref<SpawnPoint>> found = ZavelEngine::Object::FindObjectsOfType<SpawnPoint>();
    if (found.Get() == nullptr || found->Length() == 0)
        return;
    const int32_t had = GetCapacity();
    // The points known so far keep their indexes and the found ones follow: with 3 known and 2
    // found, the new ones get 3 and 4. Each call appends, so calling twice lists the same points
    // twice.
    Vantix::ArrayRef<ZavelEngine::Vector3> all = System::Array<ZavelEngine::Vector3>::New(had + found->Length());
    for (int32_t i = 0; i < had; ++i)
        (*all)[i] = (*points)[i];
    for (int32_t i = 0; i < found->Length(); ++i)
        (*all)[had + i] = (*found)[i]->get_transform()->get_position();
    points = all;
}

bool SpawnPointSet::GetRandomPoint(ZavelEngine::Vector3& point)
{
    if (GetCapacity() == 0)
        return false;
    point = (*points)[ZavelEngine::Random::RandomRangeInt(0, GetCapacity())];
    return true;
}

int32_t SpawnPointSet::FindFreeNearest(ZavelEngine::Vector3 position)
{
    // Stays -1 when no point is free, which Place takes as failure.
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < GetCapacity(); ++i)
    {
        if (occupants.Get() != nullptr && (*occupants)[i].Get() != nullptr)
            continue;
        const float d = ZavelEngine::Vector3::Distance((*points)[i], position);
        // The strict comparison keeps the lower index when two points are equally near.
        if (best < 0 || d < bestDistance)
            best = i, bestDistance = d;
    }
    return best;
}

void SpawnPointSet::Attach(int32_t index, Ref<Passenger> p)
{
    // The occupants run parallel to the points: the same index means the same place, and null
    // means free.
    if (occupants.Get() == nullptr || occupants->Length() != GetCapacity())
        occupants = System::Array<Ref<Passenger>>::New(GetCapacity());
    (*occupants)[index] = p;
    p->get_transform()->set_position((*points)[index]);
}

void SpawnPointSet::Free(Ref<Passenger> p)
{
    // A passenger without a point is simply not found, so releasing one that was never placed does
    // no harm here.
    for (int32_t i = 0; occupants.Get() != nullptr && i < occupants->Length(); ++i)
        if ((*occupants)[i].Get() == p.Get())
            (*occupants)[i] = nullptr;
}

// ---- the spawner ------------------------------------------------------------------------------

void PassengerSpawner::Awake()
{
    if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->AddListener(get_gameObject());
    // Starting at zero makes the first allowed step try a spawn without waiting for an interval.
    timer = 0.0f;
    // The taxi world lies among the roots of the spawner's own scene.
    if (const int32_t handle = get_gameObject()->GetSceneHandle(); handle != 0)
        if (Ref<WorldController> found = SceneQuery::FindInSceneRoots<WorldController>(ZavelEngine::SceneManagement::Scene::FromHandle(handle));
            found.Get() != nullptr)
            world = found;
    pool0 = Vantix::New<Vantix::List<Ref<Passenger>>>();
    pool1 = Vantix::New<Vantix::List<Ref<Passenger>>>();
    pool2 = Vantix::New<Vantix::List<Ref<Passenger>>>();
    waiting = Vantix::New<Vantix::List<Ref<Passenger>>>();
    usedTypeIds = Vantix::New<Vantix::HashSet<StringRef>>();
}

void PassengerSpawner::Start() { definitions = Singleton<MasterDataManager>::GetInstance()->GetDefinitionIndex(); }

bool PassengerSpawner::Allowed()
{
    if (!enabled)
        return false;
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    // Without a flow controller nothing can block, so spawning is allowed.
    if (flow.Get() == nullptr)
        return true;
    if (flow->GetCondition(Vantix::Str(kBlockCondition)))
        return false;
    // The variable is read only when the flow has it; a flow without it counts as not paused.
    return !(flow->HasVariable(Vantix::Str(kPauseVariable)) && flow->GetVariableBool(Vantix::Str(kPauseVariable)));
}

void PassengerSpawner::ResetTimer()
{
    Ref<CatalogueEntry> here = Location();
    // Each location sets its own interval, so the current one must have a catalogue entry.
    timer = ZavelEngine::Random::Range(here->minSpawnInterval, here->maxSpawnInterval);
}

// The chances are stacked along the draw. With p2 0.1, p1 0.2 and p0 0.3, a draw of 0.05 gives a
// marked kind 2, 0.25 an unmarked kind 2 and 0.5 kind 1, while 0.8 leaves the choice at its
// defaults. When a special passenger already waits, both kind 2 bands are closed and 0.05 falls
// through to kind 1. Forcing beats the draw and the waiting one.
SpawnChoice PassengerSpawner::ChooseKind(float r, float p0, float p1, float p2, bool specialWaiting, bool forceKind2)
{
    SpawnChoice c;
    if ((!specialWaiting && r < p2) || forceKind2)
        c.kind = 2, c.marked = true;
    else if (!specialWaiting && r < p1 + p2)
        c.kind = 2;
    else if (r < p0 + p1 + p2)
        c.kind = 1;
    return c;
}

void PassengerSpawner::Update() { Tick(ZavelEngine::Time::get_deltaTime()); }

void PassengerSpawner::Step(float dt, const float* idleDraw, const float* kindDraw)
{
    // Checked before time is subtracted, so the timer stands still while spawning is not allowed.
    if (!Allowed())
        return;
    timer -= dt;
    if (timer > 0.0f && !SkipCooldowns())
        return;
    const bool hasTaxi = world.Get() != nullptr && world->hasTaxi;
    const int32_t capacity = spawnPoints.Get() != nullptr ? spawnPoints->GetCapacity() : 0;
    // Passengers in the taxi count against the points too: with 4 points, 3 waiting and 1 in the
    // taxi, nobody new comes.
    const int32_t occupied = waiting->Count() + (hasTaxi ? world->taxiPassengers : 0);
    // The timer is not restarted here. It stays run out, so the first step after a place becomes
    // free goes on at once.
    if (occupied >= capacity)
        return;
    Ref<CatalogueEntry> here = Location();
    bool taxiCondition;
    // The roll for the taxi counts only while a taxi exists and no countdown is set, that is,
    // while countdown is -1.
    if (!skipIdleRoll)
        taxiCondition = (DrawOr(idleDraw) < here->idleChance || SkipCooldowns()) && hasTaxi && countdown == -1;
    else
        taxiCondition = SkipCooldowns() && hasTaxi && countdown == -1;
    // At zero the countdown is over. If the taxi is waiting, this turn brings no passenger, and
    // countdown goes to -1, which opens the taxi roll again.
    if (countdown == 0)
    {
        if (hasTaxi && world->taxiWaiting)
        {
            countdown = -1;
            ResetTimer();
            return;
        }
        if (taxiCondition)
        {
            ResetTimer();
            return;
        }
    }
    else if (taxiCondition && world->taxiFull)
    {
        ResetTimer();
        return;
    }
    // The location's own limit may be lower than the number of points. Unlike the full case above,
    // this one waits a whole new interval before the next try.
    if (waiting->Count() >= here->maxWaiting || waiting->Count() >= capacity)
    {
        ResetTimer();
        return;
    }
    bool specialWaiting = false;
    for (Ref<Passenger> p : *waiting)
        specialWaiting = specialWaiting || p->GetKind() == 2;
    const float kindValue = DrawOr(kindDraw);
    float p2 = here->spawnChance, p1 = here->kind1Chance, p0 = here->kind0Chance;
    Ref<TutorialFacade> tutorial = GameServices::Get()->GetTutorial();
    // With all chances at zero no draw can fall below them, so the choice keeps its defaults. The
    // console's forced kind 2 still wins.
    if (tutorialHold || (!tutorial->GetSecondaryFlag() && !tutorial->IsFinished())) // only plain passengers during the tutorial
        p0 = p1 = p2 = 0.0f;
    const SpawnChoice choice = ChooseKind(kindValue, p0, p1, p2, specialWaiting, Console().Get() != nullptr && Console()->forceKind2Passengers);
    ListRef<Ref<Passenger>> pool = PoolOf(choice.kind);
    // An empty pool brings nobody, yet the turn still counts: the countdown and the timer go on as
    // after a spawn.
    if (Ref<Passenger> picked = Pick(pool); picked.Get() != nullptr)
        Activate(picked, choice.marked);
    // Only a positive value is counted down: a start of 2 reaches 0 after two completed turns, and
    // the next turn takes the zero case above. The value -1 stays as it is.
    if (countdown > 0)
        --countdown;
    ResetTimer();
}

Ref<Passenger> PassengerSpawner::Pick(ListRef<Ref<Passenger>> pool)
{
    if (pool->Count() == 0)
        return nullptr;
    ListRef<Ref<Passenger>> candidates = Vantix::New<Vantix::List<Ref<Passenger>>>();
    for (Ref<Passenger> p : *pool)
    {
        // A candidate has to keep the minimum distance from the taxi and from each waiting
        // passenger, so that newcomers do not appear beside them.
        bool farEnough = world.Get() == nullptr || world->DistanceToTaxi(p->Position()) >= kMinimumDistance;
        for (Ref<Passenger> w : *waiting)
            farEnough = farEnough && ZavelEngine::Vector3::Distance(p->Position(), w->Position()) >= kMinimumDistance;
        if (farEnough)
            candidates->Add(p);
    }
    // Being too near is better than no passenger: if nobody is far enough away, the whole pool is
    // used.
    if (candidates->Count() == 0)
        candidates = pool;
    return candidates->Get(ZavelEngine::Random::RandomRangeInt(0, candidates->Count()));
}

void PassengerSpawner::Activate(Ref<Passenger> p, bool mark)
{
    p->marked = mark;
    StringRef id = p->ChooseTypeId(usedTypeIds);
    // Both checks come before any list is changed, so a passenger turned away here is still in its
    // pool and can be picked later.
    if (id.Get() == nullptr)
    {
        GameLog::Warning(Vantix::Format("No free look for passenger {0}", p->get_gameObject()->get_name()));
        return;
    }
    ListRef<Ref<Passenger>> pool = PoolOf(p->GetKind());
    if (pool.Get() == nullptr)
    {
        GameLog::Warning(Vantix::Format("Passenger {0} has no kind the spawner knows", p->get_gameObject()->get_name()));
        return;
    }
    // The passenger moves from the pool to the waiting list and its look is marked as used.
    // Release undoes both steps.
    waiting->Add(p);
    pool->Remove(p);
    p->Spawn(id);
    usedTypeIds->Add(id);
    Place(p);
}

bool PassengerSpawner::Place(Ref<Passenger> p)
{
    if (world.Get() != nullptr)
        world->BeginPlacement();
    // The search starts from where the passenger stands now, so it moves to the closest point
    // nobody holds.
    const int32_t point = spawnPoints.Get() != nullptr ? spawnPoints->FindFreeNearest(p->Position()) : -1;
    if (point < 0)
    {
        LogUtil::ErrorWithContext(Vantix::Str("PassengerSpawner.Place"), Vantix::Format("No free spawn point for {0}", p->get_gameObject()->get_name()));
        return false;
    }
    spawnPoints->Attach(point, p);
    Ref<StatsFacade> stats = GameServices::Get()->GetStats();
    // Counter 6 rises for every placed passenger, counter 7 in addition for kinds 1 and 2. A
    // failed placement has returned before and counts in neither.
    if (p->GetKind() == 1 || p->GetKind() == 2)
        stats->Increment(7);
    stats->Increment(6);
    return true;
}

ListRef<Ref<Passenger>> PassengerSpawner::PoolOf(int32_t kind)
{
    switch (kind)
    {
    case 0: return pool0;
    case 1: return pool1;
    case 2: return pool2;
    default: return nullptr;
    }
}

void PassengerSpawner::AddToPool(Ref<Passenger> p)
{
    // The link back is what lets Dismiss reach Release.
    p->spawner = Ref<PassengerSpawner>(this);
    // Testing for presence keeps a passenger from being pooled twice, which would give it a double
    // chance in Pick.
    if (ListRef<Ref<Passenger>> pool = PoolOf(p->GetKind()); pool.Get() != nullptr && !pool->Contains(p))
        pool->Add(p);
}

void PassengerSpawner::Release(Ref<Passenger> p)
{
    waiting->Remove(p);
    // The look is free again for others. A passenger that was never spawned has none to give back.
    if (p->typeId.Get() != nullptr)
        usedTypeIds->Remove(p->typeId);
    if (spawnPoints.Get() != nullptr)
        spawnPoints->Free(p);
    AddToPool(p);
}

void PassengerSpawner::ReleaseAndHide(Ref<Passenger> p)
{
    // Only the pool and the object are touched; leaving the waiting list and giving up look and
    // point is the work of Release.
    AddToPool(p);
    p->get_gameObject()->SetActive(false);
}

int32_t PassengerSpawner::CountFree()
{
    int32_t n = 0;
    for (Ref<Passenger> p : *waiting)
        n += p->busy ? 0 : 1;
    return n;
}

void PassengerSpawner::TrimToCapacity()
{
    const int32_t capacity = spawnPoints.Get() != nullptr ? spawnPoints->GetCapacity() : 0;
    // The surplus over the points: 5 waiting and 2 in the taxi with 4 points make 3.
    const int32_t n = waiting->Count() + (world.Get() != nullptr && world->hasTaxi ? world->taxiPassengers : 0) - capacity;
    if (n < 1)
        return;
    GameLog::Info(Vantix::Format("Dismissing {0} passengers over capacity", n));
    // Dismissing removes passengers from the waiting list, so the idle ones are gathered first
    // instead of changing the list during its own loop.
    ListRef<Ref<Passenger>> idle = Vantix::New<Vantix::List<Ref<Passenger>>>();
    for (Ref<Passenger> p : *waiting)
        if (!p->busy)
            idle->Add(p);
    // The latest in the waiting order go first. Busy passengers stay, so fewer than n may leave.
    for (int32_t i = 0; i < n && idle->Count() > 0; ++i)
    {
        Ref<Passenger> p = idle->Get(idle->Count() - 1);
        idle->RemoveAt(idle->Count() - 1);
        GameLog::Info(Vantix::Format("Dismissing {0}", p->get_gameObject()->get_name()));
        p->Dismiss();
    }
}

void PassengerSpawner::DismissAll()
{
    ListRef<Ref<Passenger>> copy = Vantix::New<Vantix::List<Ref<Passenger>>>();
    // The loop runs over a copy because each Dismiss takes its passenger out of the waiting list.
    copy->AddRange(waiting);
    for (Ref<Passenger> p : *copy)
    {
        p->Dismiss();
        p->marked = false;
    }
}

void PassengerSpawner::SetEnabled(bool on, bool dismissAll)
{
    // Switching off alone leaves the waiting passengers in place; they go only when dismissAll is
    // set as well.
    enabled = on;
    if (!on && dismissAll)
        DismissAll();
}

void PassengerSpawner::NotifyRandom()
{
    // The count is tested first, since an empty list has no valid index to draw.
    if (enabled && waiting->Count() > 0)
        waiting->Get(ZavelEngine::Random::RandomRangeInt(0, waiting->Count()))->Notify(0);
}
} // namespace Game

VANTIX_DEFINE(Game::Passenger, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "Passenger", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::SpawnPoint, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SpawnPoint", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::SpawnPointSet, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SpawnPointSet", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
}
VANTIX_DEFINE(Game::WorldController, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldController", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::PassengerSpawner, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PassengerSpawner", Vantix::kTypePublic) {}
