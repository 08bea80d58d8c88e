// The console's cheat and test commands over the player's state: each goes through the services
// root and its facades, so every rule of the services applies as if the player had acted.
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/EconomyRecords.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Trunks.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Notifications/NotificationService.h"
#include "Game/World/TrunkContents.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixTime.h"

namespace Game
{
namespace
{
using BigInt = Vantix::BigInteger;

// Takes UTF-8 text and hands it to the game log as a runtime string, so the commands can build
// their messages with std::string.
void Info(const std::string& text) { GameLog::Info(Vantix::Str(text.c_str())); }
void Broadcast(const char* message)
{
    // During start-up or shutdown there may be no bus; the message is then dropped rather than
    // queued, and the command still completes.
    if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->Broadcast(Vantix::Str(message));
}
Ref<MasterData> Master() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }

} // namespace

// Narrows a big count to what the card facade takes, bounding it at both ends: 3000000000 becomes
// 2147483647, -5 becomes 0, 12 stays 12. The upper test has to come before ToInt64, so that the
// conversion only sees values that fit.
int32_t DevConsole::ClampCount(const BigInt& count)
{
    if (count >= BigInt(INT32_MAX))
        return INT32_MAX;
    return count < BigInt(0) ? 0 : static_cast<int32_t>(count.ToInt64());
}

// Plays elapsed time into the state by hand instead of waiting for it: the clock offset, the
// income, the trunk timers and the timed modifiers each get their own step. A new system that
// depends on time needs a step here too, or it stays behind the others.
void DevConsole::AdvanceTime(int64_t seconds)
{
    if (!isEnabled)
        return;
    Ref<GameServices> root = GameServices::Get();
    // The offset is kept in milliseconds and accumulates over calls: two advances of 60 seconds
    // leave 120000.
    root->GetState()->debugTimeOffset += seconds * 1000;
    // The rate the world's district view publishes (the timed payouts' rate), whole units a
    // second: a rate below 3600 an hour pays nothing.
    const BigInt perSecond = Vantix::BigInteger::FromDouble(DistrictFacade::GetViewIncomePerHour() / 3600.0);
    // The rate is already cut to whole units, so 9000 an hour is 2 a second, and 60 seconds pay
    // 120 rather than 150.
    root->SetCash(root->GetCash() + perSecond * BigInt(seconds));
    for (Ref<TrunkRecord> r : *root->GetTrunks()->GetTrunkRecords())
        TrunkRules::SpeedUp(r, static_cast<float>(seconds));
    // Extending by a negative time shortens what is left. The class is compared exactly, so a
    // modifier of a class derived from TimedIncomeModifier would be passed over, as are null
    // entries.
    for (Ref<IncomeModifier> m : *root->GetBoosts()->GetGlobalModifiers())
        if (m.Get() != nullptr && m->GetClass() == Vantix::ClassOf<TimedIncomeModifier>())
            m.As<TimedIncomeModifier>()->Extend(-seconds * 1000);
    root->MarkDirty();
    Info(Vantix::Format("Advanced time by {0} days", static_cast<float>(seconds) / 86400.0f)->ToUTF8());
}

void DevConsole::ResetTimeOffset()
{
    if (isEnabled)
        GameServices::Get()->GetState()->debugTimeOffset = 0;
}

// Reads as 0 while the console is off, whatever offset the state still holds, so an offset left
// from an earlier session does not shift time for callers of this method.
int64_t DevConsole::GetTimeOffsetMilliseconds() { return isEnabled ? GameServices::Get()->GetDebugTimeOffset() : 0; }

void DevConsole::AddCash(BigInt amount)
{
    if (isEnabled)
    {
        Ref<GameServices> root = GameServices::Get();
        root->SetCash(root->GetCash() + amount);
    }
    Info("Cash added: " + amount.ToString());
}

void DevConsole::AddPremiumCurrency(int64_t amount)
{
    if (isEnabled)
    {
        Ref<GameServices> root = GameServices::Get();
        root->SetPremiumCurrency(root->GetPremiumCurrency() + BigInt(amount));
    }
    Info("Premium currency added: " + std::to_string(amount));
}

void DevConsole::SetCash(BigInt amount)
{
    if (!isEnabled)
        return;
    GameServices::Get()->SetCash(amount);
    Info("Cash set: " + amount.ToString());
}

void DevConsole::SetPremiumCurrency(BigInt amount)
{
    if (!isEnabled)
        return;
    GameServices::Get()->SetPremiumCurrency(amount);
    Info("Premium currency set: " + amount.ToString());
}

void DevConsole::ForceGatedEventA()
{
    if (!isEnabled)
        return;
    // The console flag and the event time are set together, the time being the present moment.
    // SetGatedEventTime returns an object on which the state is marked dirty in the same
    // statement. ForceGatedEventB stamps the same event time and differs only in the flag.
    forceGatedEventA = true;
    GameServices::Get()->SetGatedEventTime(GameClock::NowMilliseconds())->MarkDirty();
}

void DevConsole::ForceGatedEventB()
{
    if (!isEnabled)
        return;
    forceGatedEventB = true;
    GameServices::Get()->SetGatedEventTime(GameClock::NowMilliseconds())->MarkDirty();
}

void DevConsole::AddTrunk(StringRef typeId)
{
    if (isEnabled)
        GameServices::Get()->GetTrunks()->AddTrunk(typeId);
}

void DevConsole::AddItems(StringRef itemId, int32_t count)
{
    if (!isEnabled)
        return;
    // A negative count is taken as 0, so this command can add items but not remove them. The log
    // line shows the count after this step.
    const int32_t n = count < 0 ? 0 : count;
    GameServices::Get()->GetTrunks()->AddItems(itemId, n);
    Info("Items added: " + std::to_string(n) + " of " + (itemId.Get() != nullptr ? itemId->ToUTF8() : std::string()));
    GameServices::Get()->MarkDirty();
}

void DevConsole::AddAllItems(int32_t count)
{
    if (!isEnabled)
        return;
    const int32_t n = count < 0 ? 0 : count;
    Ref<TrunkFacade> trunks = GameServices::Get()->GetTrunks();
    // The ids come from the trunk settings in the master data, so an item newly listed there is
    // covered without a change here.
    for (StringRef id : *Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings()->GetAllItemIds())
        trunks->AddItems(id, n);
    GameServices::Get()->MarkDirty();
    Info("Every item added: " + std::to_string(n));
}

namespace
{
// Grants the bundle's rewards one at a time, writing each as "separator class joiner text".
void TakeAll(Ref<RewardBundle> contents, std::string& text)
{
    // The loop ends only because GrantFirst takes the reward out of the bundle. The text is built
    // before the grant, while the reward is still the first one.
    while (contents->HasRewards())
    {
        Ref<Reward> first = contents->GetFirst();
        text += "\n  " + first->GetClass()->name + ": " + Vantix::ObjectToString(first.Get());
        contents->GrantFirst();
    }
}
} // namespace

// Not a preview: TakeAll grants what is generated, so calling this with a count of 10 gives the
// player the contents of ten trunks. The log text is collected over the whole run and written
// once.
void DevConsole::GenerateTrunkContents(StringRef typeId, int32_t count, bool withBonus)
{
    if (!isEnabled || count <= 0)
        return;
    std::string text = "Trunk contents:";
    for (int32_t i = 0; i < count; ++i)
    {
        text += "\n--";
        TakeAll(TrunkContents::Generate(typeId, 6), text);
        if (!withBonus)
            continue;
        // The special item's id doubles as a type id for a second, smaller generation. An empty id
        // means that this round has no bonus, and the loop goes on with the next one.
        StringRef bonus = TrunkContents::PickSpecialItem(typeId);
        if (bonus->length == 0)
            continue;
        text += "\n-- bonus " + bonus->ToUTF8();
        TakeAll(TrunkContents::Generate(bonus, 1), text);
    }
    Info(text);
    GameServices::Get()->MarkDirty();
}

void DevConsole::AddCabbieCards(StringRef cabbieId, BigInt count)
{
    if (!isEnabled)
        return;
    const int32_t n = ClampCount(count);
    // The null test has to precede the lookup, and both precede the facade call, so an unknown id
    // is logged and leaves the state untouched.
    if (cabbieId.Get() == nullptr || !Master()->GetCabbieDefinitions()->ContainsKey(cabbieId))
    {
        Info("No cabbie " + (cabbieId.Get() != nullptr ? cabbieId->ToUTF8() : std::string("(null)")));
        return;
    }
    Ref<CabbieFacade> cabbies = GameServices::Get()->GetCabbies();
    // Taken before the cards are added, because cards may turn a cabbie into an owned one.
    // Comparing afterwards limits the broadcast to calls that changed the number owned.
    const int32_t before = cabbies->GetOwnedCount();
    cabbies->AddCards(cabbieId, n);
    GameServices::Get()->MarkDirty();
    Info("Cards added: " + std::to_string(n) + " of " + cabbieId->ToUTF8());
    if (cabbies->GetOwnedCount() != before)
        Broadcast(kOwnedCabbieCountChanged);
}

void DevConsole::AddCardsToAllCabbies(BigInt count)
{
    if (!isEnabled)
        return;
    const int32_t n = ClampCount(count);
    Ref<CabbieFacade> cabbies = GameServices::Get()->GetCabbies();
    const int32_t before = cabbies->GetOwnedCount();
    // The owned count is compared once around the whole loop, so listeners get at most one message
    // however many cabbies become owned.
    for (auto kv : *Master()->GetCabbieDefinitions())
        cabbies->AddCards(kv.key, n);
    GameServices::Get()->MarkDirty();
    Info("Cards added to every cabbie: " + std::to_string(n));
    if (cabbies->GetOwnedCount() != before)
        Broadcast(kOwnedCabbieCountChanged);
}

namespace
{
// The recorded discoveries, counted as at least one: the effective count starts from there.
int64_t RecordedDiscoveriesAtLeastOne()
{
    // With 0 recorded this gives 1, with 7 it gives 7. The result is 64 bits wide so that an
    // offset can be added before the value is clamped.
    const int64_t count = GameServices::Get()->GetDiscoverySummary()->GetCount();
    return count < 1 ? 1 : count;
}
int32_t ClampToInt32(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v)); }
} // namespace

// The offset is applied to the floored count, so an offset of 2 with nothing recorded shows 3.
int32_t DevConsole::GetEffectiveDiscoveryCount() { return ClampToInt32(RecordedDiscoveriesAtLeastOne() + discoveryOffset); }

// Keeps the shown count at 1 or more by limiting the offset, not the result. With 5 recorded and
// no offset, a delta of -9 would show -4; the offset becomes 1 - 5 = -4 instead, and 1 is shown. A
// following +1 therefore shows 2 at once, with no surplus to work off first.
void DevConsole::AdjustDiscoveryOffset(int32_t delta)
{
    if (!isEnabled)
        return;
    const int64_t base = RecordedDiscoveriesAtLeastOne();
    // Widened before the addition, since two 32-bit values could overflow; the clamp below brings
    // the sum back into range.
    int64_t offset = static_cast<int64_t>(discoveryOffset) + delta;
    if (offset + base <= 0)
        offset = 1 - base;
    discoveryOffset = ClampToInt32(offset);
    Info("Discoveries shown: " + std::to_string(GetEffectiveDiscoveryCount()));
    Broadcast(kDiscoveryOffsetChanged);
}

void DevConsole::RequestSave()
{
    if (isEnabled)
        GameServices::Get()->RequestSave();
}

void DevConsole::ClearPendingTrunks()
{
    if (!isEnabled)
        return;
    Info("Clearing the pending trunks");
    Ref<TrunkFacade> trunks = GameServices::Get()->GetTrunks();
    // The list is asked for again on each pass and the front entry removed, so no index or
    // iterator is held across a removal.
    while (trunks->GetPendingTrunkTypes()->Count() > 0)
        trunks->RemovePendingAt(0);
}

void DevConsole::ClearRevealQueue()
{
    if (isEnabled)
        GameServices::Get()->GetCabbies()->ClearRevealQueue();
}

void DevConsole::SetRewardCycleEntry(StringRef entryId)
{
    if (isEnabled)
        GameServices::Get()->GetRewardCycle()->SetCurrentEntry(entryId);
}

void DevConsole::ScheduleTestNotification()
{
    if (!isEnabled)
        return;
    if (Ref<NotificationService> n = Singleton<NotificationService>::GetInstance(); n.Get() != nullptr)
        n->Schedule(60, Vantix::Str("Test"), Vantix::Str("A test notification from the console"), 999, nullptr);
}
} // namespace Game

namespace Game
{
// Buys through the handles of owned districts only; districts not yet owned are neither unlocked
// nor changed.
void DevConsole::MaxOwnedDistricts()
{
    if (!isEnabled)
        return;
    for (Ref<DistrictHandle> h : *GameServices::Get()->GetDistricts()->GetOwnedDistrictHandles())
        h->BuyMaxLevels();
    // The flag the prestige also leaves false: the screens read the levels as bought afresh.
    if (Ref<FlowController> flow = Singleton<FlowController>::GetInstance(); flow.Get() != nullptr)
        flow->SetVariableBool(Vantix::Str(PrestigeService::kFlagVariable), false);
}

// Picks the first tier whose bonus reaches the wanted one, so the tiers must be listed by rising
// bonus. With bonuses 2, 5 and 10, asking for 4 selects index 1, and asking for 50 selects the
// last, index 2. Without tiers, index 0 and a multiplier of 1 are used.
void DevConsole::SetPrestigeForBonus(Vantix::BigInteger bonus)
{
    if (!isEnabled)
        return;
    Ref<GameServices> root = GameServices::Get();
    Ref<PrestigeSettings> settings = Master()->GetPrestigeSettings();
    ListRef<Ref<PrestigeTier>> levels = settings.Get() != nullptr ? settings->levels : ListRef<Ref<PrestigeTier>>();
    int32_t index = 0;
    Vantix::BigInteger requirement, multiplier(1);
    if (levels.Get() != nullptr && levels->Count() > 0)
    {
        index = levels->Count() - 1;
        for (int32_t i = 0; i < levels->Count(); ++i)
            if ((*levels)[i]->bonus >= bonus)
            {
                index = i;
                break;
            }
        requirement = (*levels)[index]->requirement;
        multiplier = (*levels)[index]->bonus;
    }
    root->GetPrestige()->SetLevel(index);
    // One more than the tier's requirement, so the banked earnings lie strictly above it.
    root->GetPrestige()->SetBankedEarnings(requirement + Vantix::BigInteger(1));
    // The boosts are given the multiplier separately, and it is the chosen tier's bonus, not the
    // one asked for.
    root->GetBoosts()->SetPrestigeMultiplier(multiplier);
    Info("Prestige level set: " + std::to_string(index));
}

void DevConsole::SetBoostMinutes(int32_t minutes)
{
    if (!isEnabled)
        return;
    Ref<BoostFacade> boosts = GameServices::Get()->GetBoosts();
    const float running = boosts->GetRemainingSeconds();
    // Only the difference to the running boost is passed on: with 90 seconds left and 10 minutes
    // wanted, that is 10 - 1.5 = 8.5 minutes. If more is running than wanted, the value is
    // negative. The current multiplier is handed back unchanged.
    boosts->Activate(static_cast<float>(minutes) - running / 60.0f, boosts->GetBoostMultiplier());
    // Told again, also when no charge was left to start one: the boost displays refresh.
    Broadcast(BoostFacade::kBoostChangedMessage);
}
} // namespace Game
