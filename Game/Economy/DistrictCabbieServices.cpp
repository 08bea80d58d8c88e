// The district and cabbie services with their facades: ownership, assignment, levels, bulk
// purchases, milestones and cabbie level-ups.
#include <algorithm>
#include <climits>
#include <limits>
#include <string>

#include "Game/Achievements/AchievementTracker.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/EconomyRecords.h"
#include "Game/Economy/GameServices.h"
#include "Game/UI/DistrictView.h"
#include "Game/UI/Screens/Toasts.h"
#include "Game/Economy/Rewards.h"
#include "Game/Economy/StateFixups.h"
#include "Game/Economy/Money.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Economy/GameEvents.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
Ref<MasterData> Master() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }

void Broadcast(const char* message, Ref<System::Object> argument = nullptr)
{
    if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->Broadcast(Vantix::Str(message), argument);
}

Ref<System::Object> AsObject(StringRef s) { return Ref<System::Object>(reinterpret_cast<System::Object*>(s.Get())); }

void LogEvent(const char* name, const char* key, StringRef value) { LogGameEvent(name, {{key, AsObject(value)}}); }

std::string Text(const StringRef& s) { return s.Get() != nullptr ? s->ToUTF8() : std::string(); }
bool IsEmpty(const StringRef& s) { return s.Get() == nullptr || s->length == 0; }

void MarkDirty() { GameServices::Get()->MarkDirty(); }

[[noreturn]] void ThrowEngine(const std::string& text)
{
    GameLog::Error(Vantix::Str(text.c_str()));
    Vantix::ThrowFormat(Vantix::ClassOf<Vantix::ZavelException>(), "%s", text.c_str());
}

Ref<CabbieDefinition> CabbieDefinitionOf(StringRef id)
{
    Ref<CabbieDefinition> def;
    if (id.Get() != nullptr)
        Master()->GetCabbieDefinitions()->TryGetValue(id, def);
    return def;
}

int32_t CostCount(Ref<DistrictDefinition> def) { return def->levelCosts.Get() != nullptr ? def->levelCosts->Count() : 0; }
} // namespace

// ---- districts --------------------------------------------------------------------------------

bool DistrictService::IsOwned(StringRef districtId) { return districtId.Get() != nullptr && State()->districts->ContainsKey(districtId); }
int32_t DistrictService::GetOwnedCount() { return State()->districts->Count(); }

int32_t DistrictService::GetHighestLevel()
{
    int32_t best = 0;
    for (auto kv : *State()->districts)
        best = kv.value->level > best ? kv.value->level : best;
    return best;
}

// What the owned districts earn an hour as the district view sums it (their trips at their
// levels, the cabbies' trip values with the featured bonus): timed payouts, reminders and trunk
// cash promise what an hour really pays.
double DistrictService::GetIncomePerHour()
{
    double total = 0.0;
    for (Ref<DistrictHandle> d : *GetOwnedDistrictHandles())
        total += d->GetHourlyIncome();
    const double most = std::numeric_limits<double>::max();
    return total > most ? most : total;
}

void DistrictService::Unsupported()
{
    Vantix::ThrowFormat(Vantix::ClassOf<Vantix::ZavelException>(), "%s", "This operation is not offered for districts");
}

int32_t DistrictService::GetLevel(StringRef id)
{
    Ref<DistrictRecord> d;
    if (id.Get() != nullptr && State()->districts->TryGetValue(id, d))
        return d->level;
    LogUtil::ErrorWithContext(Vantix::Str("DistrictService.GetLevel"), Vantix::Format("The district {0} is not owned", id));
    return 0;
}

bool DistrictService::IsMaxLevel(StringRef id)
{
    return State()->districts->Get(id)->level > CostCount(Master()->GetDistrictDefinitions()->Get(id));
}

BigInt DistrictService::GetNextLevelCost(StringRef id)
{
    if (IsMaxLevel(id))
        return BigInt(0);
    return Master()->GetDistrictDefinitions()->Get(id)->levelCosts->Get(State()->districts->Get(id)->level - 1);
}

bool DistrictService::UnlockDistrict(StringRef id, StringRef cabbieId)
{
    auto warn = [&](const char* why) {
        GameLog::Warning(Vantix::Str(("District " + Text(id) + " not unlocked: " + why).c_str()));
        return false;
    };
    if (IsOwned(id))
        return warn("owned already");
    if (IsEmpty(cabbieId) || !Master()->GetCabbieDefinitions()->ContainsKey(cabbieId))
        return warn("no such cabbie");
    Ref<CabbieRecord> cabbie;
    if (!State()->cabbies->TryGetValue(cabbieId, cabbie))
        return warn("the cabbie is not the player's");
    if (!IsEmpty(cabbie->assignedDistrict))
        return warn("the cabbie drives elsewhere");
    if (id.Get() == nullptr || !Master()->GetDistrictDefinitions()->ContainsKey(id))
        return warn("no such district");
    const int64_t now = GameClock::NowMilliseconds();
    Ref<DistrictRecord> d = Vantix::New<DistrictRecord>();
    d->unlockTime = now;
    d->lastUpdateTime = now;
    d->lastResetTime = now;
    State()->districts->Add(id, d);
    State()->unlockedDistricts->Add(id);
    State()->revealedDistricts->Add(id);
    // Through the facade, so the screens hear of the new cabbie as of any other assignment.
    GameServices::Get()->GetDistricts()->AssignCabbie(id, cabbieId);
    Broadcast(kUnlockedMessage);
    MarkDirty();
    LogEvent("district_unlocked", "district", id);
    return true;
}

bool DistrictService::BuyDistrict(StringRef id, StringRef cabbieId)
{
    auto warn = [&](const char* why) {
        GameLog::Warning(Vantix::Str(("District " + Text(id) + " not bought: " + why).c_str()));
        return false;
    };
    if (IsOwned(id))
        return warn("owned already");
    Ref<CabbieRecord> cabbie;
    if (IsEmpty(cabbieId) || !State()->cabbies->TryGetValue(cabbieId, cabbie))
        return warn("no such cabbie");
    if (!IsEmpty(cabbie->assignedDistrict))
        return warn("the cabbie drives elsewhere");
    const BigInt price = Master()->GetDistrictDefinitions()->Get(id)->price;
    Ref<GameServices> root = GameServices::Get();
    if (root->GetCash() < price)
        return false;
    root->SetCash(root->GetCash() - price);
    if (!UnlockDistrict(id, cabbieId))
        return false;
    if (Ref<FlowController> flow = Singleton<FlowController>::GetInstance(); flow.Get() != nullptr)
    {
        flow->SetVariableBool(Vantix::Str("districtBought"), true);
        flow->SetVariableBool(Vantix::Str("showDistrictCard"), true);
    }
    return true;
}

void DistrictService::AfterLevelGained(StringRef id)
{
    GrantDueMilestone(id);
    Ref<GameServices> root = GameServices::Get();
    root->GetRewardCycle()->IncrementCounter(3);
    root->GetStats()->Increment(8);
}

int32_t DistrictService::BuyLevels(StringRef id, int32_t n)
{
    if (n < 1)
        return 0;
    Ref<GameServices> root = GameServices::Get();
    Ref<DistrictRecord> d = State()->districts->Get(id);
    int32_t bought = 0;
    while (bought < n && !IsMaxLevel(id))
    {
        const BigInt cost = GetNextLevelCost(id);
        if (root->GetCash() < cost)
            break;
        root->SetCash(root->GetCash() - cost);
        d->level += 1;
        ++bought;
        AfterLevelGained(id);
    }
    if (bought > 0)
    {
        RequestViewRefresh();
        root->MarkDirty();
    }
    return bought;
}

bool DistrictService::LevelUpFree(StringRef id)
{
    Ref<DistrictRecord> d;
    if (id.Get() == nullptr || !State()->districts->TryGetValue(id, d))
    {
        LogUtil::ErrorWithContext(Vantix::Str("DistrictService.LevelUpFree"), Vantix::Format("The district {0} is not owned", id));
        return false;
    }
    if (IsMaxLevel(id))
        return false;
    d->level += 1;
    AfterLevelGained(id);
    RequestViewRefresh();
    MarkDirty();
    return true;
}

void DistrictService::RequestViewRefresh()
{
    // Without the world's view (no city scene) nothing shows the totals.
    if (Ref<DistrictView> view = DistrictView::GetInstanceOrNull(); ZavelEngine::Object::OperatorBool(view.As<ZavelEngine::Object>()))
        view->StartRefreshRoutine();
}

int32_t DistrictService::BuyCountOf(int32_t mode)
{
    switch (mode)
    {
    case 0: return 1;
    case 1: return 10;
    case 2: return 100;
    case 3: return 999;
    default: return -1;
    }
}

Ref<BulkPurchase> DistrictService::GetBulkPurchase(StringRef id)
{
    Ref<BulkPurchase> result = Vantix::New<BulkPurchase>();
    result->totalCost = BigInt(0);
    ListRef<BigInt> costs = Master()->GetDistrictDefinitions()->Get(id)->levelCosts;
    const int32_t n = costs.Get() != nullptr ? costs->Count() : 0;
    const int32_t mode = GetBuyMode();
    const int32_t count = BuyCountOf(mode);
    if (n == 0 || count < 1)
        return result;
    // At the maximum level the screens ask IsMaxLevel first; the last cost stands in.
    const int32_t start = std::min(State()->districts->Get(id)->level - 1, n - 1);
    const BigInt cash = State()->cash;
    BigInt total(0);
    int32_t i = 0;
    while (i < count && start + i < n)
    {
        const BigInt cost = (*costs)[start + i];
        if (mode == 3 && total + cost > cash)
            break;
        total = total + cost;
        ++i;
    }
    result->levelCount = i;
    result->totalCost = total;
    return result;
}

int32_t DistrictService::CountAffordableLevelUps()
{
    int32_t n = 0;
    for (auto kv : *State()->districts)
        if (!IsMaxLevel(kv.key) && GetNextLevelCost(kv.key) <= State()->cash)
            ++n;
    return n;
}

bool DistrictService::CanBuyNextDistrict()
{
    if (m_PurchaseLock)
        return false;
    Ref<MasterData> master = Master();
    const int32_t owned = GetOwnedCount();
    ListRef<StringRef> ordered = DistrictFacade::GetOrderedDistricts();
    if (owned >= master->GetDistrictDefinitions()->Count() || owned >= ordered->Count())
        return false;
    const StringRef next = (*ordered)[owned];
    if (State()->cash < master->GetDistrictDefinitions()->Get(next)->price)
        return false;
    StringRef group;
    for (auto kv : *master->GetCatalogueEntries())
        if (kv.value->districtIds.Get() != nullptr && kv.value->districtIds->Contains(next))
        {
            group = StateFixups::FindGroupOfEntry(kv.key, master);
            break;
        }
    if (group.Get() == nullptr)
        return false;
    for (Ref<CabbieHandle> cabbie : *GameServices::Get()->GetCabbies()->GetHandlesOfGroup(group))
        if (!cabbie->HasAssignedDistrict())
            return true;
    return false;
}

bool DistrictService::AreAllDistrictsOwned() { return GetOwnedCount() == DistrictFacade::GetOrderedDistricts()->Count(); }

bool DistrictService::SharesCurve(StringRef id, StringRef curveId)
{
    const StringRef cabbieId = GetAssignedCabbieOrEmpty(id);
    if (IsEmpty(cabbieId) || curveId.Get() == nullptr)
        return false;
    Ref<MasterData> master = Master();
    Ref<DistrictDefinition> district;
    Ref<CabbieDefinition> cabbie;
    return master->GetDistrictDefinitions()->TryGetValue(id, district) && master->GetCabbieDefinitions()->TryGetValue(cabbieId, cabbie) &&
           district->tags.Get() != nullptr && cabbie->tags.Get() != nullptr && district->tags->Contains(curveId) && cabbie->tags->Contains(curveId);
}

Ref<CatalogueEntry> DistrictService::GetCatalogueEntry(StringRef id)
{
    if (id.Get() == nullptr)
        return nullptr;
    for (auto kv : *Master()->GetCatalogueEntries())
        if (kv.value.Get() != nullptr && kv.value->districtIds.Get() != nullptr && kv.value->districtIds->Contains(id))
            return kv.value;
    return nullptr;
}

bool DistrictService::HasAssignedCabbie(StringRef id)
{
    Ref<DistrictRecord> d;
    if (id.Get() == nullptr || !State()->districts->TryGetValue(id, d))
        ThrowEngine("The district " + Text(id) + " is not owned");
    return d->HasCabbie();
}

StringRef DistrictService::GetAssignedCabbie(StringRef id)
{
    const StringRef cabbie = GetAssignedCabbieOrEmpty(id);
    if (IsEmpty(cabbie))
    {
        if (m_ReportedWithoutCabbie.Get() == nullptr)
            m_ReportedWithoutCabbie = Vantix::New<Vantix::HashSet<StringRef>>();
        if (m_ReportedWithoutCabbie->Add(id.Get() != nullptr ? id : System::String::Empty()))
            GameLog::Info(Vantix::Format("The district {0} has no cabbie", id));
    }
    return cabbie;
}

StringRef DistrictService::GetAssignedCabbieOrEmpty(StringRef id)
{
    Ref<DistrictRecord> d;
    if (id.Get() == nullptr || !State()->districts->TryGetValue(id, d) || !d->HasCabbie())
        return System::String::Empty();
    return d->assignedCabbie;
}

bool DistrictService::SetAssignedCabbie(StringRef id, StringRef cabbieId)
{
    Ref<DistrictRecord> d = State()->districts->Get(id);
    if (d->HasCabbie())
    {
        GameLog::Error(Vantix::Format("The district {0} has a cabbie already", id));
        return false;
    }
    const int64_t now = GameClock::NowMilliseconds();
    d->assignedCabbie = cabbieId;
    d->lastUpdateTime = now;
    d->lastResetTime = now;
    if (Ref<AchievementTracker> tracker = Singleton<AchievementTracker>::GetInstance(); tracker.Get() != nullptr)
        tracker->OnCabbieAssigned();
    return true;
}

bool DistrictService::ClearAssignedCabbie(StringRef id)
{
    Ref<DistrictRecord> d = State()->districts->Get(id);
    if (!d->HasCabbie())
    {
        GameLog::Warning(Vantix::Format("The district {0} has no cabbie to clear", id));
        return false;
    }
    d->assignedCabbie = System::String::Empty();
    return true;
}

ListRef<Ref<DistrictHandle>> DistrictService::GetOwnedDistrictHandles()
{
    if (m_Handles.Get() != nullptr && m_Handles->Count() == GetOwnedCount())
        return m_Handles;
    m_Handles = Vantix::New<Vantix::List<Ref<DistrictHandle>>>();
    Ref<GameServices> root = GameServices::Get();
    for (auto kv : *State()->districts)
        m_Handles->Add(root->GetDistrictHandle(kv.key));
    return m_Handles;
}

// ---- milestones -------------------------------------------------------------------------------

ListRef<Ref<Milestone>> DistrictService::MilestonesOrNull(StringRef id)
{
    if (m_Milestones.Get() == nullptr)
    {
        m_Milestones = Vantix::New<Vantix::Dictionary<StringRef, ListRef<Ref<Milestone>>>>();
        Ref<MilestoneSettings> settings = Master()->GetMilestoneSettings();
        if (settings.Get() != nullptr && settings->districts.Get() != nullptr)
            for (auto district : *settings->districts)
            {
                ListRef<Ref<Milestone>> list = Vantix::New<Vantix::List<Ref<Milestone>>>();
                if (district.value.Get() != nullptr)
                    for (auto entry : *district.value)
                    {
                        Ref<Milestone> m = Vantix::New<Milestone>();
                        m->level = entry.key;
                        m->reward = entry.value;
                        list->Add(m);
                    }
                list->Sort([](const Ref<Milestone>& a, const Ref<Milestone>& b) { return a->level < b->level ? -1 : a->level > b->level ? 1 : 0; });
                m_Milestones->Set(district.key, list);
            }
    }
    ListRef<Ref<Milestone>> list;
    if (id.Get() != nullptr)
        m_Milestones->TryGetValue(id, list);
    return list;
}

ListRef<Ref<Milestone>> DistrictService::GetMilestones(StringRef id)
{
    ListRef<Ref<Milestone>> list = MilestonesOrNull(id);
    if (list.Get() == nullptr)
        Vantix::ThrowFormat(Vantix::ClassOf<System::KeyNotFoundException>(), "The district %s has no milestones",
                            Text(id).c_str());
    return list;
}

int32_t DistrictService::GetMilestoneCount(StringRef id)
{
    ListRef<Ref<Milestone>> list = MilestonesOrNull(id);
    return list.Get() != nullptr ? list->Count() : 0;
}

int32_t DistrictService::CountReachedMilestones(StringRef id)
{
    ListRef<Ref<Milestone>> list = MilestonesOrNull(id);
    if (!IsOwned(id) || list.Get() == nullptr)
        return 0;
    const int32_t level = State()->districts->Get(id)->level;
    int32_t n = 0;
    for (Ref<Milestone> m : *list)
        n += m->level <= level ? 1 : 0;
    return n;
}

int32_t DistrictService::GetNextMilestoneIndex(StringRef id)
{
    ListRef<Ref<Milestone>> list = MilestonesOrNull(id);
    if (list.Get() == nullptr || !IsOwned(id))
        return -1;
    const int32_t level = State()->districts->Get(id)->level;
    for (int32_t i = 0; i < list->Count(); ++i)
        if ((*list)[i]->level > level)
            return i;
    return -1;
}

Ref<Milestone> DistrictService::GetNextMilestone(StringRef id)
{
    const int32_t i = GetNextMilestoneIndex(id);
    return i < 0 ? Ref<Milestone>() : (*MilestonesOrNull(id))[i];
}

int32_t DistrictService::GetNextMilestoneLevel(StringRef id)
{
    Ref<Milestone> next = GetNextMilestone(id);
    return next.Get() != nullptr ? next->level : -1;
}

int32_t DistrictService::GetPreviousMilestoneLevel(StringRef id)
{
    const int32_t i = GetNextMilestoneIndex(id);
    return i < 1 ? 0 : (*MilestonesOrNull(id))[i - 1]->level;
}

float DistrictService::GetMilestoneProgress(StringRef id)
{
    const int32_t next = GetNextMilestoneLevel(id);
    if (next < 0)
        return 1.0f; // every milestone reached
    const int32_t previous = GetPreviousMilestoneLevel(id);
    const int32_t level = State()->districts->Get(id)->level;
    return next > previous ? static_cast<float>(level - previous) / static_cast<float>(next - previous) : 0.0f;
}

int32_t DistrictService::GetLastRewardedMilestone(StringRef id)
{
    int32_t v = 0;
    return id.Get() != nullptr && State()->milestoneProgress->TryGetValue(id, v) ? v : 0;
}

int32_t DistrictService::CountRewardedMilestones(StringRef id)
{
    ListRef<Ref<Milestone>> list = MilestonesOrNull(id);
    if (list.Get() == nullptr)
        return 0;
    const int32_t rewarded = GetLastRewardedMilestone(id);
    int32_t n = 0;
    for (Ref<Milestone> m : *list)
        n += m->level <= rewarded ? 1 : 0;
    return n;
}

ListRef<Ref<Milestone>> DistrictService::GetUnrewardedMilestones(StringRef id)
{
    ListRef<Ref<Milestone>> out = Vantix::New<Vantix::List<Ref<Milestone>>>();
    ListRef<Ref<Milestone>> list = MilestonesOrNull(id);
    const int32_t rewarded = GetLastRewardedMilestone(id);
    if (list.Get() != nullptr)
        for (Ref<Milestone> m : *list)
            if (m->level > rewarded)
                out->Add(m);
    return out;
}

int32_t DistrictService::GetNextUnrewardedMilestoneLevel(StringRef id)
{
    ListRef<Ref<Milestone>> list = MilestonesOrNull(id);
    const int32_t i = CountRewardedMilestones(id);
    return list.Get() != nullptr && i < list->Count() ? (*list)[i]->level : -1;
}

int32_t DistrictService::GetMilestoneCursor(StringRef id)
{
    int32_t v = 1;
    return id.Get() != nullptr && State()->milestoneCursor->TryGetValue(id, v) ? v : 1;
}

void DistrictService::AdvanceMilestoneCursor(StringRef id)
{
    const int32_t count = GetMilestones(id)->Count();
    int32_t cursor = 0;
    State()->milestoneCursor->TryGetValue(id, cursor);
    cursor += 1;
    if (cursor >= count)
        State()->milestoneCursorWrapped->Set(id, true);
    if (cursor > count)
        cursor -= count;
    State()->milestoneCursor->Set(id, cursor);
    MarkDirty();
}

bool DistrictService::HasCursorWrapped(StringRef id)
{
    bool v = false;
    return id.Get() != nullptr && State()->milestoneCursorWrapped->TryGetValue(id, v) && v;
}

void DistrictService::GrantDueMilestone(StringRef id)
{
    ListRef<Ref<Milestone>> list = MilestonesOrNull(id);
    if (list.Get() == nullptr)
        return;
    const int32_t progress = GetLastRewardedMilestone(id);
    const int32_t level = State()->districts->Get(id)->level;
    for (Ref<Milestone> m : *list)
        if (progress < m->level && m->level <= level)
        {
            // The threshold, not a count: a later repair or migration compares levels with it.
            State()->milestoneProgress->Set(id, m->level);
            if (m->reward.Get() == nullptr)
                GameLog::Error(Vantix::Format("The milestone at level {0} of {1} has no reward", m->level, id));
            else
                GrantReward(m->reward);
            return;
        }
}

void DistrictService::GrantReward(Ref<MilestoneReward> reward)
{
    Ref<GameServices> root = GameServices::Get();
    if (reward->containers.Get() != nullptr)
        for (Ref<TextAndNumber> pair : *reward->containers)
            if (pair.Get() != nullptr && pair->number > 0 && !IsEmpty(pair->text))
            {
                RewardNotice::AnnounceContainers(pair->text, pair->number);
                ToastQueue::PostTrunks(pair->text, pair->number);
                for (int32_t i = 0; i < pair->number; ++i)
                    root->GetTrunks()->AddTrunk(pair->text);
            }
    if (reward->cards.Get() != nullptr)
        for (Ref<TextAndNumber> pair : *reward->cards)
            if (pair.Get() != nullptr && pair->number > 0 && !IsEmpty(pair->text))
            {
                RewardNotice::AnnounceCards(pair->text, pair->number);
                ToastQueue::PostCabbieCards(pair->text, pair->number);
                root->GetCabbies()->AddCards(pair->text, pair->number);
            }
    if (reward->premium > 0)
    {
        root->SetPremiumCurrency(root->GetPremiumCurrency() + BigInt(reward->premium));
        RewardNotice::AnnouncePremium(reward->premium);
        ToastQueue::PostPremiumCurrency(reward->premium);
    }
}

// ---- the district facade ----------------------------------------------------------------------

StringRef DistrictService::GetBuyModeLabel(int32_t mode)
{
    if (m_BuyModeLabels.Get() == nullptr)
    {
        Ref<Localization> texts = Singleton<Localization>::GetInstance();
        if (texts.Get() == nullptr)
            return System::String::Empty(); // not cached: the texts may come later
        m_BuyModeLabels = System::Array<StringRef>::New(kBuyModeCount);
        for (int32_t i = 0; i < kBuyModeCount; ++i)
            (*m_BuyModeLabels)[i] = texts->Get(Vantix::Str((std::string(kBuyModeLabelPrefix) + kBuyModeNames[i]).c_str()));
    }
    return mode >= 0 && mode < kBuyModeCount ? (*m_BuyModeLabels)[mode] : System::String::Empty();
}

void DistrictFacade::CycleBuyMode()
{
    service->SetBuyMode((service->GetBuyMode() + 1) % DistrictService::kBuyModeCount);
    MarkDirty();
}

void DistrictFacade::AssignCabbie(StringRef id, StringRef cabbieId)
{
    if (System::String::Equals(service->GetAssignedCabbieOrEmpty(id).Get(), cabbieId.Get()))
        return;
    Ref<GameServices> root = GameServices::Get();
    Ref<CabbieHandle> cabbie = root->GetCabbieHandle(cabbieId);
    if (cabbie->HasAssignedDistrict())
        UnassignCabbie(cabbie->GetAssignedDistrict());
    cabbie->SetAssignedDistrict(id);
    UnassignCabbie(id);
    service->SetAssignedCabbie(id, cabbieId);
    MarkDirty();
    Broadcast(kCabbieChangedMessage);
}

void DistrictFacade::UnassignCabbie(StringRef id)
{
    if (service->HasAssignedCabbie(id))
    {
        Ref<CabbieRecord> previous;
        if (service->State()->cabbies->TryGetValue(service->GetAssignedCabbieOrEmpty(id), previous) &&
            System::String::Equals(previous->assignedDistrict.Get(), id.Get()))
            previous->assignedDistrict = System::String::Empty();
        service->ClearAssignedCabbie(id);
    }
    MarkDirty();
}

ListRef<StringRef> DistrictFacade::GetOrderedDistricts()
{
    ListRef<StringRef> out = Vantix::New<Vantix::List<StringRef>>();
    Ref<MasterData> master = Master();
    for (StringRef entryId : *master->GetOrderSettings()->GetOrderedIds())
    {
        Ref<CatalogueEntry> entry;
        if (master->GetCatalogueEntries()->TryGetValue(entryId, entry) && entry->districtIds.Get() != nullptr)
            out->AddRange(entry->districtIds);
    }
    return out;
}

int32_t DistrictFacade::GetMinutesToNextDistrict(StringRef& id)
{
    id = System::String::Empty();
    ListRef<StringRef> ordered = GetOrderedDistricts();
    const int32_t owned = service->GetOwnedCount();
    for (int32_t i = 0; i < ordered->Count(); ++i)
    {
        StringRef candidate = (*ordered)[i];
        if (service->IsOwned(candidate) || i + 1 != owned + 1)
            continue;
        id = candidate;
        try
        {
            const BigInt missing = Master()->GetDistrictDefinitions()->Get(candidate)->price - service->State()->cash;
            double rate = GetViewIncomePerHour();
            if (!(rate > 0.0))
                rate = 1.0;
            const double minutes = Money::ToDoubleCapped(missing) * 60.0 / rate;
            if (!(minutes > 0.0))
                return 0;
            return minutes >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(minutes);
        }
        catch (const Vantix::ManagedException& e)
        {
            GameLog::Error(Vantix::Str(("The time to the next district: " + e.Message()).c_str()));
            return 0;
        }
    }
    return 0;
}

// ---- cabbies ----------------------------------------------------------------------------------

CabbieService::CabbieService(Ref<GameContext> c) : GameService(c)
{
    m_Groups = Vantix::New<Vantix::Dictionary<StringRef, ListRef<Ref<CabbieHandle>>>>();
}

bool CabbieService::IsOwned(StringRef cabbieId) { return cabbieId.Get() != nullptr && State()->cabbies->ContainsKey(cabbieId); }

void CabbieService::AddCards(StringRef cabbieId, int32_t count)
{
    if (count <= 0 || IsEmpty(cabbieId))
    {
        LogUtil::ErrorWithContext(Vantix::Str("CabbieService.AddCards"), Vantix::Format("No cards added to {0}: count {1}", cabbieId, count));
        return;
    }
    Ref<CabbieRecord> record;
    if (!State()->cabbies->TryGetValue(cabbieId, record))
    {
        record = Vantix::New<CabbieRecord>();
        record->id = cabbieId;
        record->acquiredTime = GameClock::NowMilliseconds();
        if (!State()->cabbieRevealQueue->Contains(cabbieId))
            State()->cabbieRevealQueue->Add(cabbieId);
        State()->cabbies->Add(cabbieId, record);
        record->cardCount += count;
        Broadcast(kAcquiredMessage, AsObject(cabbieId));
    }
    else
        record->cardCount += count;
    MarkDirty();
}

int64_t CabbieService::GetAcquiredTime(StringRef cabbieId)
{
    Ref<CabbieRecord> r;
    if (cabbieId.Get() != nullptr && State()->cabbies->TryGetValue(cabbieId, r))
        return r->acquiredTime;
    GameLog::Warning(Vantix::Format("The cabbie {0} is not owned: no acquisition time", cabbieId));
    return 0;
}

int32_t CabbieService::GetLevel(StringRef id)
{
    Ref<CabbieRecord> r;
    return id.Get() != nullptr && State()->cabbies->TryGetValue(id, r) ? r->level : 1;
}

int64_t CabbieService::GetCardCount(StringRef id)
{
    Ref<CabbieRecord> r;
    return id.Get() != nullptr && State()->cabbies->TryGetValue(id, r) ? r->cardCount : 0;
}

BigInt CabbieService::GetLevelUpCost(StringRef id) { return CabbieRules::GetLevelUpCost(GetLevel(id), CabbieDefinitionOf(id)); }

int32_t CabbieService::GetCardsRequired(StringRef id, int32_t offset)
{
    return CabbieRules::GetCardsRequired(offset + GetLevel(id), CabbieDefinitionOf(id));
}

float CabbieService::GetLevelValue(StringRef id, int32_t offset)
{
    Ref<CabbieDefinition> def = CabbieDefinitionOf(id);
    if (def.Get() == nullptr)
        return 0.0f;
    return CabbieRules::GetLevelValue(offset + GetLevel(id), def);
}

int32_t CabbieService::GetLevelUpCount(StringRef id)
{
    Ref<CabbieDefinition> def = CabbieDefinitionOf(id);
    return def.Get() != nullptr && def->cardsRequired.Get() != nullptr ? def->cardsRequired->Length() : 1;
}

bool CabbieService::IsMaxLevel(StringRef id) { return CabbieRules::IsMaxLevel(GetLevel(id), CabbieDefinitionOf(id)); }

bool CabbieService::CanLevelUp(StringRef id)
{
    Ref<CabbieDefinition> def = CabbieDefinitionOf(id);
    return def.Get() != nullptr && CabbieRules::IsConsistent(def) && !IsMaxLevel(id) && State()->cash >= GetLevelUpCost(id) &&
           GetCardCount(id) >= GetCardsRequired(id, 0);
}

bool CabbieService::TryLevelUp(StringRef id)
{
    Ref<CabbieRecord> record;
    if (id.Get() == nullptr || !State()->cabbies->TryGetValue(id, record))
    {
        GameLog::Warning(Vantix::Format("The cabbie {0} is not owned: no level-up", id));
        return false;
    }
    Ref<GameServices> root = GameServices::Get();
    BigInt cash = root->GetCash();
    const BigInt cost = GetLevelUpCost(id);
    const int32_t required = GetCardsRequired(id, 0);
    // The rules run on a copy so that the cash is paid before the cards and the level change.
    Ref<CabbieRecord> after = record->Clone();
    const LevelUpResult result = CabbieRules::TryLevelUp(after, CabbieDefinitionOf(id), cash);
    switch (result)
    {
    case LevelUpResult::Done: break;
    case LevelUpResult::MaxLevel:
        GameLog::Warning(Vantix::Format("The cabbie {0} is at its highest level", id));
        return false;
    case LevelUpResult::BadDefinition:
        GameLog::Warning(Vantix::Format("The cabbie {0} has no level-up cost for every card entry", id));
        return false;
    case LevelUpResult::NotEnoughCash:
        GameLog::Warning(Vantix::Str(("The cabbie " + Text(id) + " cannot level up: cash " + root->GetCash().ToString() + " of " +
                                      cost.ToString()).c_str()));
        return false;
    case LevelUpResult::NotEnoughCards:
        GameLog::Warning(Vantix::Str(("The cabbie " + Text(id) + " cannot level up: " + std::to_string(record->cardCount) +
                                      " cards of " + std::to_string(required)).c_str()));
        return false;
    }
    root->SetCash(cash);
    record->cardCount = after->cardCount;
    record->level = after->level;
    Broadcast(kLevelledUpMessage, AsObject(id));
    MarkDirty();
    return true;
}

bool CabbieService::HasAssignedDistrict(StringRef id)
{
    Ref<CabbieRecord> r;
    if (id.Get() == nullptr || !State()->cabbies->TryGetValue(id, r))
        ThrowEngine("The cabbie " + Text(id) + " is not owned");
    return !IsEmpty(r->assignedDistrict);
}

StringRef CabbieService::GetAssignedDistrict(StringRef id)
{
    if (!HasAssignedDistrict(id))
        ThrowEngine("The cabbie " + Text(id) + " drives in no district");
    return State()->cabbies->Get(id)->assignedDistrict;
}

void CabbieService::SetAssignedDistrict(StringRef id, StringRef districtId)
{
    Ref<CabbieRecord> r;
    if (id.Get() == nullptr || !State()->cabbies->TryGetValue(id, r))
    {
        GameLog::Warning(Vantix::Format("The cabbie {0} is not owned: no district set", id));
        return;
    }
    r->assignedDistrict = districtId;
}

StringRef CabbieService::GetGroupOf(StringRef id) { return Singleton<MasterDataManager>::GetInstance()->GetNameLookup()->GetGroupOfCabbie(id); }

ListRef<StringRef> CabbieService::GetAllCabbieIds()
{
    ListRef<StringRef> ids = Vantix::New<Vantix::List<StringRef>>();
    for (auto kv : *State()->cabbies)
        ids->Add(kv.key);
    return ids;
}

DictionaryRef<StringRef, int32_t> CabbieService::CountOwnedPerGroup()
{
    DictionaryRef<StringRef, int32_t> counts = Vantix::New<Vantix::Dictionary<StringRef, int32_t>>();
    for (auto kv : *State()->cabbies)
    {
        StringRef group = GetGroupOf(kv.key);
        int32_t n = 0;
        counts->TryGetValue(group, n);
        counts->Set(group, n + 1);
    }
    return counts;
}

ListRef<StringRef> CabbieService::GetOwnedMembersOfGroup(StringRef groupId)
{
    ListRef<StringRef> out = Vantix::New<Vantix::List<StringRef>>();
    for (StringRef id : *Master()->GetGroupDefinitions()->Get(groupId)->cabbieIds)
        if (IsOwned(id))
            out->Add(id);
    return out;
}

ListRef<StringRef> CabbieService::GetUnownedMembersOfGroup(StringRef groupId)
{
    ListRef<StringRef> out = Vantix::New<Vantix::List<StringRef>>();
    for (StringRef id : *Master()->GetGroupDefinitions()->Get(groupId)->cabbieIds)
        if (!IsOwned(id))
            out->Add(id);
    return out;
}

void CabbieService::RefreshHandles()
{
    if (m_Handles.Get() != nullptr && m_Handles->Count() == GetOwnedCount())
        return;
    m_Groups = Vantix::New<Vantix::Dictionary<StringRef, ListRef<Ref<CabbieHandle>>>>();
    m_Handles = Vantix::New<Vantix::List<Ref<CabbieHandle>>>();
    for (auto kv : *Master()->GetGroupDefinitions())
        m_Groups->Set(kv.key, Vantix::New<Vantix::List<Ref<CabbieHandle>>>());
    Ref<GameServices> root = GameServices::Get();
    for (auto kv : *State()->cabbies)
    {
        Ref<CabbieHandle> h = root->GetCabbieHandle(kv.key);
        ListRef<Ref<CabbieHandle>> group;
        if (m_Groups->TryGetValue(h->GetGroup(), group))
            group->Add(h);
        m_Handles->Add(h);
    }
}

ListRef<Ref<CabbieHandle>> CabbieService::GetAllHandles()
{
    RefreshHandles();
    return m_Handles;
}

ListRef<Ref<CabbieHandle>> CabbieService::GetHandlesOfGroup(StringRef groupId)
{
    RefreshHandles();
    return m_Groups->Get(groupId);
}

void CabbieService::EnqueueReveal(StringRef id)
{
    if (State()->cabbieRevealQueue->Contains(id))
        return;
    State()->cabbieRevealQueue->Add(id);
    MarkDirty();
}

void CabbieService::RemoveReveal(StringRef id)
{
    if (State()->cabbieRevealQueue->Remove(id))
        MarkDirty();
}

void CabbieService::ClearRevealQueue()
{
    State()->cabbieRevealQueue->Clear();
    MarkDirty();
}

void CabbieService::ResetToStartingCabbie()
{
    Ref<NewGameSettings> start = Master()->GetNewGameSettings();
    if (start->startingCabbies.Get() == nullptr || start->startingCabbies->Count() == 0)
        Vantix::Throw<System::KeyNotFoundException>("the new-game settings name no starting cabbie");
    StringRef id = (*start->startingCabbies)[0]->text;
    Ref<CabbieRecord> kept = State()->cabbies->Get(id);
    State()->cabbies->Clear();
    State()->cabbies->Add(id, kept);
    if (m_Handles.Get() != nullptr)
        m_Handles->Clear();
    if (m_Groups.Get() != nullptr)
        m_Groups->Clear();
    MarkDirty();
}

// ---- the cabbie facade ------------------------------------------------------------------------

int32_t CabbieFacade::GetCardsRequiredAt(StringRef id, int32_t offset)
{
    if (service->IsMaxLevel(id))
        return 0;
    Ref<CabbieDefinition> def = CabbieDefinitionOf(id);
    if (def.Get() == nullptr)
    {
        GameLog::Warning(Vantix::Format("No definition of the cabbie {0}", id));
        return 0;
    }
    return CabbieRules::GetCardsRequired(offset + service->GetLevel(id), def);
}

void CabbieFacade::UnassignAll()
{
    for (Ref<CabbieHandle> h : *service->GetAllHandles())
        h->SetAssignedDistrict(nullptr);
}
} // namespace Game

VANTIX_DEFINE(Game::BulkPurchase, System::Object, "Assembly-CSharp.dll", "Game", "BulkPurchase", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::Milestone, System::Object, "Assembly-CSharp.dll", "Game", "Milestone", Vantix::kTypePublic) {}
