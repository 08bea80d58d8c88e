// The boost service and facade: income modifiers, the charge and item boosts, the boost bonus,
// the prestige multiplier and the income multiplier with the districts' milestone bonuses.
#include <cfloat>
#include <algorithm>
#include <cmath>
#include <string>

#include "Game/Achievements/AchievementTracker.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Money.h"
#include "Game/Economy/Prestige.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
namespace
{
Ref<MasterData> Master() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }

void Broadcast(const char* message)
{
    if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->Broadcast(Vantix::Str(message));
}

bool Excluded(const Ref<IncomeModifier>& m, const HashSetRef<StringRef>& keys)
{
    return keys.Get() != nullptr && m->key.Get() != nullptr && keys->Contains(m->key);
}

ListRef<Ref<IncomeModifier>> NewList() { return Vantix::New<Vantix::List<Ref<IncomeModifier>>>(); }

Ref<BoostSettings> Settings()
{
    Ref<BoostSettings> s = Master()->GetBoostSettings();
    if (s.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("the master data has no boost settings");
    return s;
}

// Starts a timed modifier under the key, or lengthens the one running; a new multiplier replaces
// the running one's only when asked.
void StartOrExtend(Ref<BoostService> service, const char* key, int64_t duration, double multiplier, bool replaceMultiplier)
{
    const int64_t now = GameClock::NowMilliseconds();
    Ref<TimedIncomeModifier> running;
    if (BoostFacade::TryFindActiveTimedModifier(running, now, Vantix::Str(key), service->GetGlobalModifiers()))
    {
        running->Extend(duration);
        if (replaceMultiplier)
            running->SetMultiplier(multiplier);
        return;
    }
    Ref<TimedIncomeModifier> m = Vantix::New<TimedIncomeModifier>();
    m->windowStart = now;
    m->windowDuration = duration;
    m->cap = duration;
    m->key = Vantix::Str(key);
    m->enabled = true;
    m->SetMultiplier(multiplier);
    service->AddGlobalModifier(m.As<IncomeModifier>());
}
} // namespace

// ---- the service ------------------------------------------------------------------------------

ListRef<Ref<IncomeModifier>> BoostService::GetGlobalModifiersExcept(HashSetRef<StringRef> keys)
{
    ListRef<Ref<IncomeModifier>> out = NewList();
    for (Ref<IncomeModifier> m : *State()->globalModifiers)
        if (!Excluded(m, keys))
            out->Add(m);
    return out;
}

ListRef<Ref<IncomeModifier>> BoostService::GetGroupModifiers(StringRef groupId)
{
    ListRef<Ref<IncomeModifier>> list;
    if (groupId.Get() != nullptr && groupId->length > 0 && State()->groupModifiers->TryGetValue(groupId, list))
        return list;
    return NewList();
}

ListRef<Ref<IncomeModifier>> BoostService::GetGroupModifiersExcept(StringRef groupId, HashSetRef<StringRef> keys)
{
    ListRef<Ref<IncomeModifier>> out = NewList();
    for (Ref<IncomeModifier> m : *GetGroupModifiers(groupId))
        if (!Excluded(m, keys))
            out->Add(m);
    return out;
}

ListRef<Ref<IncomeModifier>> BoostService::GetAllModifiers(StringRef entryId)
{
    ListRef<Ref<IncomeModifier>> out = NewList();
    out->AddRange(State()->globalModifiers);
    out->AddRange(GetGroupModifiers(GetGroupOf(entryId)));
    return out;
}

StringRef BoostService::GetGroupOf(StringRef entryId)
{
    if (m_GroupOfEntry.Get() == nullptr)
    {
        m_GroupOfEntry = Vantix::New<Vantix::Dictionary<StringRef, StringRef>>();
        for (auto kv : *Master()->GetGroupDefinitions())
            if (kv.value->locationIds.Get() != nullptr)
                for (StringRef member : *kv.value->locationIds)
                    m_GroupOfEntry->Set(member, kv.key);
    }
    return m_GroupOfEntry->Get(entryId);
}

void BoostService::AddGlobalModifier(Ref<IncomeModifier> m)
{
    if (m.Get() == nullptr)
        Vantix::ThrowArgumentNull("modifier");
    State()->globalModifiers->Add(m);
    Broadcast(kModifiersChangedMessage);
}

void BoostService::AddGroupModifier(StringRef groupId, Ref<IncomeModifier> m)
{
    if (m.Get() == nullptr)
        Vantix::ThrowArgumentNull("modifier");
    ListRef<Ref<IncomeModifier>> list;
    if (!State()->groupModifiers->TryGetValue(groupId, list))
    {
        list = NewList();
        State()->groupModifiers->Add(groupId, list);
    }
    list->Add(m);
    Broadcast(kModifiersChangedMessage);
}

void BoostService::RemoveGlobalModifier(Ref<IncomeModifier> m)
{
    State()->globalModifiers->Remove(m);
    Broadcast(kModifiersChangedMessage);
}

double BoostService::GetBoostMultiplier() { return static_cast<double>(Settings()->baseMultiplier) + State()->boostBonus; }

void BoostService::IncreaseBoostBonus()
{
    State()->boostBonus += static_cast<double>(Settings()->bonusStep);
    RefreshRunningBoost();
    GameServices::Get()->MarkDirty();
    Broadcast(kBoostBonusChangedMessage);
}

void BoostService::RefreshRunningBoost()
{
    Ref<TimedIncomeModifier> running;
    if (BoostFacade::TryFindActiveTimedModifier(running, GameClock::NowMilliseconds(), Vantix::Str(kChargeBoostKey), State()->globalModifiers))
        running->SetMultiplier(GetBoostMultiplier());
}

bool BoostService::ActivateDefaultBoost()
{
    return GameServices::Get()->GetBoosts()->Activate(Settings()->durationMinutes, GetBoostMultiplier());
}

float BoostService::GetRemainingSeconds() { return GameServices::Get()->GetBoosts()->GetRemainingSeconds(); }

// ---- the facade -------------------------------------------------------------------------------

double BoostFacade::GetTotalMultiplier()
{
    const int64_t now = GameClock::NowMilliseconds();
    double sum = 0.0;
    bool any = false;
    for (Ref<IncomeModifier> m : *GetGlobalModifiers())
        if (m.Get() != nullptr && m->enabled && System::String::Equals(m->key.Get(), Vantix::Str(BoostService::kChargeBoostKey).Get()) &&
            m->IsActiveAt(now))
        {
            sum += m->multiplier;
            any = true;
        }
    return any ? sum : 1.0;
}

bool BoostFacade::Activate(float minutes, double multiplier)
{
    // Spending a charge that is not there would leave the count negative: nothing starts.
    int64_t charges = service->State()->boostCharges;
    if (!IncomeMath::TrySpendCharge(charges))
    {
        GameLog::Warning(Vantix::Str("No boost charge left to start a boost"));
        return false;
    }
    StartOrExtend(service, BoostService::kChargeBoostKey, GameClock::MinutesToMilliseconds(minutes), multiplier, true);
    GameServices::Get()->SetBoostCharges(charges);
    GameServices::Get()->MarkDirty();
    Broadcast(kBoostChangedMessage);
    return true;
}

void BoostFacade::ActivateItemBoost(StringRef itemId)
{
    Ref<BoostItemDefinition> item = Master()->GetTrunkSettings()->FindBoostItem(itemId);
    if (item.Get() == nullptr)
        Vantix::ThrowFormat(Vantix::ClassOf<System::NullReferenceException>(), "No boost item %s",
                            itemId.Get() != nullptr ? itemId->ToUTF8().c_str() : "(null)");
    StartOrExtend(service, BoostService::kItemBoostKey, GameClock::MinutesToMilliseconds(item->durationMinutes), static_cast<double>(item->multiplier),
                  false);
    GameServices::Get()->MarkDirty();
    Broadcast(kItemBoostChangedMessage);
}

void BoostFacade::AddBoostTime(StringRef packId)
{
    Ref<ArtListRecord1> pack = Master()->GetTrunkSettings()->FindArtList1(packId);
    if (pack.Get() == nullptr)
        Vantix::ThrowFormat(Vantix::ClassOf<System::NullReferenceException>(), "No boost pack %s",
                            packId.Get() != nullptr ? packId->ToUTF8().c_str() : "(null)");
    const double seconds = static_cast<double>(pack->firstValue);
    const int64_t duration = std::isfinite(seconds) && seconds > 0.0 ? static_cast<int64_t>(std::min(seconds, 1e12) * 1000.0) : 0;
    const std::string key = packId->ToUTF8();
    StartOrExtend(service, key.c_str(), duration, static_cast<double>(pack->secondValue), false);
    GameServices::Get()->MarkDirty();
    Broadcast(kItemBoostChangedMessage);
}

int64_t BoostFacade::GetRemainingMilliseconds()
{
    const int64_t now = GameClock::NowMilliseconds();
    Ref<TimedIncomeModifier> running;
    if (!TryFindActiveTimedModifier(running, now, Vantix::Str(BoostService::kChargeBoostKey), service->GetGlobalModifiers()))
        return 0;
    return running->GetRemainingMilliseconds(now);
}

bool BoostFacade::IsBoostActive()
{
    return HasActiveModifier(GameClock::NowMilliseconds(), Vantix::Str(BoostService::kChargeBoostKey), service->GetGlobalModifiers());
}

bool BoostFacade::HasActiveModifier(int64_t time, StringRef key, ListRef<Ref<IncomeModifier>> list)
{
    for (Ref<IncomeModifier> m : *list)
        if (System::String::Equals(m->key.Get(), key.Get()) && m->IsActiveAt(time))
            return true;
    return false;
}

bool BoostFacade::TryFindActiveTimedModifier(Ref<TimedIncomeModifier>& found, int64_t time, StringRef key,
                                             ListRef<Ref<IncomeModifier>> list)
{
    found = nullptr;
    for (Ref<IncomeModifier> m : *list)
        if (m->GetClass() == Vantix::ClassOf<TimedIncomeModifier>() && System::String::Equals(m->key.Get(), key.Get()) && m->IsActiveAt(time))
        {
            found = m.As<TimedIncomeModifier>();
            return true;
        }
    return false;
}

// A district that no catalogue entry lists earns under the global modifiers alone, without the
// bonuses of an entry (master-data validation reports such a district).
ListRef<Ref<IncomeModifier>> BoostFacade::GetModifiersForDistrict(StringRef districtId)
{
    StringRef entry = Singleton<MasterDataManager>::GetInstance()->GetDefinitionIndex()->FindCatalogueOfMember(districtId);
    ListRef<Ref<IncomeModifier>> out = NewList();
    out->AddRange(service->GetGlobalModifiers());
    out->AddRange(GroupModifiersOf(entry, nullptr));
    return out;
}

double BoostFacade::GetIncomeMultiplier(StringRef districtId, int64_t time, bool skipIncomeMilestones)
{
    StringRef entry = Singleton<MasterDataManager>::GetInstance()->GetDefinitionIndex()->FindCatalogueOfMember(districtId);
    return GetEntryIncomeMultiplier(entry, time, skipIncomeMilestones, 1.0, 0.0);
}

ListRef<Ref<IncomeModifier>> BoostFacade::GroupModifiersOf(StringRef entryId, HashSetRef<StringRef> excludedKeys)
{
    if (entryId.Get() == nullptr || entryId->length == 0)
        return NewList();
    return service->GetGroupModifiersExcept(service->GetGroupOf(entryId), excludedKeys);
}

double BoostFacade::GetEntryIncomeMultiplier(StringRef entryId, int64_t time, bool skipIncomeMilestones, double factor, double addend)
{
    const double result = ComputeIncomeMultiplier(Ref<BoostFacade>(this), service->GetGlobalModifiers(), GroupModifiersOf(entryId, nullptr),
                                                  entryId, time, false, skipIncomeMilestones, factor, addend);
    return result > DBL_MAX ? DBL_MAX : result;
}

double BoostFacade::GetEntryIncomeMultiplierExcept(StringRef entryId, int64_t time, HashSetRef<StringRef> excludedKeys, bool skipBonuses,
                                                   bool skipIncomeMilestones, double factor, double addend)
{
    return ComputeIncomeMultiplier(Ref<BoostFacade>(this), service->GetGlobalModifiersExcept(excludedKeys),
                                   GroupModifiersOf(entryId, excludedKeys), entryId, time, skipBonuses, skipIncomeMilestones, factor, addend);
}

double BoostFacade::ComputeIncomeMultiplier(Ref<BoostFacade> self, ListRef<Ref<IncomeModifier>> global, ListRef<Ref<IncomeModifier>> group,
                                            StringRef entryId, int64_t time, bool skipBonuses, bool skipIncomeMilestones, double factor,
                                            double addend)
{
    const bool hasEntry = entryId.Get() != nullptr && entryId->length > 0;
    const double g = IncomeMath::SumAdditive(time, global);
    const double h = IncomeMath::SumAdditive(time, group);
    const double c = !skipBonuses && hasEntry ? static_cast<double>(self->GetCollectionMilestoneBonus(entryId)) : 0.0;
    const double G = IncomeMath::MultiplyMultipliers(time, global);
    const double H = IncomeMath::MultiplyMultipliers(time, group);
    const double m = !skipBonuses && hasEntry && !skipIncomeMilestones ? static_cast<double>(self->GetIncomeMilestoneMultiplier()) : 1.0;
    return ((((g + 1.0) + h) + c) + addend) * (((G * H) * m) * factor);
}

float BoostFacade::GetCollectionMilestoneBonus(StringRef entryId)
{
    Ref<GameServices> root = GameServices::Get();
    Ref<LevelCurves> curves = Singleton<MasterDataManager>::GetInstance()->GetLevelCurves();
    float sum = 0.0f;
    for (StringRef district : *root->GetDiscoveries()->GetOwnedMembers(entryId))
    {
        Ref<DistrictHandle> h = root->GetDistrictHandle(district);
        StringRef table = h->GetMilestone(5);
        if (table.Get() != nullptr)
            sum += curves->GetValue(table, h->GetReachedMilestoneCount());
    }
    return sum;
}

float BoostFacade::MilestoneMultiplier(int32_t kind)
{
    Ref<LevelCurves> curves = Singleton<MasterDataManager>::GetInstance()->GetLevelCurves();
    float sum = 1.0f;
    for (Ref<DistrictHandle> h : *GameServices::Get()->GetDistricts()->GetOwnedDistrictHandles())
    {
        StringRef table = h->GetMilestone(kind);
        if (table.Get() != nullptr)
            sum += curves->GetValue(table, h->GetReachedMilestoneCount());
    }
    return sum;
}

ListRef<Ref<IncomeBreakdownEntry>> BoostFacade::GetIncomeBreakdown(int64_t time, StringRef entryId)
{
    ListRef<Ref<IncomeBreakdownEntry>> out = Vantix::New<Vantix::List<Ref<IncomeBreakdownEntry>>>();
    auto addModifiers = [&](const ListRef<Ref<IncomeModifier>>& list) {
        for (Ref<IncomeModifier> m : *list)
        {
            if (!m->enabled || !m->IsActiveAt(time))
                continue;
            Ref<IncomeBreakdownEntry> e = Vantix::New<IncomeBreakdownEntry>();
            e->kind = GetSourceKind(m->key);
            e->endTime = m->GetClass() == Vantix::ClassOf<TimedIncomeModifier>() ? m.As<TimedIncomeModifier>()->GetEndTime() : 0;
            e->value = m->valueKind == 0 ? m->multiplier : m->valueKind == 1 ? m->additive : 0.0;
            out->Add(e);
        }
    };
    addModifiers(service->GetGlobalModifiers());
    addModifiers(service->GetGroupModifiers(service->GetGroupOf(entryId)));
    if (entryId.Get() == nullptr || entryId->length == 0)
        return out;
    Ref<GameServices> root = GameServices::Get();
    Ref<LevelCurves> curves = Singleton<MasterDataManager>::GetInstance()->GetLevelCurves();
    for (StringRef district : *root->GetDiscoveries()->GetOwnedMembers(entryId))
    {
        Ref<DistrictHandle> h = root->GetDistrictHandle(district);
        StringRef table = h->GetMilestone(5);
        if (table.Get() == nullptr)
            continue;
        Ref<IncomeBreakdownEntry> e = Vantix::New<IncomeBreakdownEntry>();
        e->kind = 0;
        e->cabbieId = h->GetAssignedCabbie();
        e->value = curves->GetValue(table, h->GetReachedMilestoneCount());
        out->Add(e);
    }
    for (Ref<DistrictHandle> h : *root->GetDistricts()->GetOwnedDistrictHandles())
    {
        StringRef table = h->GetMilestone(3);
        if (table.Get() == nullptr)
            continue;
        Ref<IncomeBreakdownEntry> e = Vantix::New<IncomeBreakdownEntry>();
        e->kind = 1;
        e->cabbieId = h->GetAssignedCabbie();
        e->value = curves->GetValue(table, h->GetReachedMilestoneCount());
        out->Add(e);
    }
    return out;
}

int32_t BoostFacade::GetSourceKind(StringRef key)
{
    if (key.Get() == nullptr)
        return 3;
    const std::string k = key->ToUTF8();
    if (k == BoostService::kChargeBoostKey)
        return 5;
    if (k == BoostService::kItemBoostKey)
        return 4;
    if (k == BoostService::kPrestigeMultiplierKey)
        return 6;
    // A shop's boost pack runs under its own id: a timed item boost all the same, so the boost
    // summary counts it with the item boosts and counts it down.
    if (Ref<TrunkSettings> trunks = Master()->GetTrunkSettings(); trunks.Get() != nullptr && trunks->FindArtList1(key).Get() != nullptr)
        return 4;
    return 3;
}

ListRef<Ref<IncomeModifier>> BoostFacade::GetGlobalModifiersWithKey(StringRef key)
{
    ListRef<Ref<IncomeModifier>> out = NewList();
    for (Ref<IncomeModifier> m : *service->GetGlobalModifiers())
        if (System::String::Equals(m->key.Get(), key.Get()))
            out->Add(m);
    return out;
}

void BoostFacade::SetPrestigeMultiplier(const BigInt& value)
{
    for (Ref<IncomeModifier> m : *GetGlobalModifiersWithKey(Vantix::Str(BoostService::kPrestigeMultiplierKey)))
        service->RemoveGlobalModifier(m);
    Ref<StampedIncomeModifier> m =
        Vantix::New<StampedIncomeModifier>(GameClock::NowMilliseconds(), Vantix::Str(BoostService::kPrestigeMultiplierKey));
    m->SetMultiplier(Money::ToDoubleCapped(value));
    service->AddGlobalModifier(m.As<IncomeModifier>());
}

void BoostFacade::RefreshPrestigeMultiplier()
{
    Ref<PrestigeTable> table = PrestigeService::Table();
    SetPrestigeMultiplier(table->Bonus(Prestige::ComputeLevel(table, service->State())));
    if (Ref<AchievementTracker> tracker = Singleton<AchievementTracker>::GetInstance(); tracker.Get() != nullptr)
        tracker->OnPrestige();
}

double BoostFacade::GetPrestigeMultiplier() { return Prestige::GetMultiplier(service->State()); }

// ---- milestone bonus tables of a district -----------------------------------------------------

StringRef DistrictService::GetMilestone(StringRef id, int32_t kind)
{
    Ref<DistrictRecord> d;
    if (id.Get() == nullptr || !State()->districts->TryGetValue(id, d) || !d->HasCabbie())
        return nullptr;
    return GetSharedCurve(id, d->assignedCabbie, kind);
}
} // namespace Game

VANTIX_DEFINE(Game::IncomeBreakdownEntry, System::Object, "Assembly-CSharp.dll", "Game", "IncomeBreakdownEntry", Vantix::kTypePublic) {}
