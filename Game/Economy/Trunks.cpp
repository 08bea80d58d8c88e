/*
 * Times trunk openings against the game clock, moves trunks between a pending list and a list of
 * started records, and keeps counts of items. TimeWindow does the arithmetic, TrunkRules applies
 * it to a record, TrunkService changes the shared state, and TrunkFacade adds the choices between
 * service calls. Readiness is not stored: a record is ready once its window has run out, so each
 * query works it out again.
 */
#include "Game/Economy/Trunks.h"

#include "Game/Economy/GameServices.h"

#include <cmath>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Economy/GameEvents.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
namespace
{
Ref<TrunkSettings> Settings() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings(); }
Ref<TrunkDefinition> Definition(StringRef typeId) { return Settings()->GetTrunkTypes()->Get(typeId); }

float TimeScale()
{
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    return console.Get() != nullptr ? console->GetTimeScale() : 1.0f;
}

// Truncation toward zero, saturating at the 64-bit range (a huge duration over a tiny scale).
int64_t TruncateToLong(float v)
{
    // Only NaN differs from itself. It must go first, since both range tests below are false for
    // it and casting it to an integer is undefined.
    if (!(v == v))
        return 0;
    if (v >= 9.2233715e18f)
        return INT64_MAX;
    if (v <= -9.2233715e18f)
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

void Broadcast(const char* message, Ref<System::Object> argument = nullptr)
{
    if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->Broadcast(Vantix::Str(message), argument);
}

void Info(StringRef text) { GameLog::Write(static_cast<int32_t>(LogCategory::General), text); }
} // namespace

// ---- the window -------------------------------------------------------------------------------

int64_t TimeWindow::GetDuration(float reduction) const
{
    // A reduction of 0.25 on 60000 ms at time scale 2 gives (60000 - 15000) / 2 = 22500 ms. The
    // stored duration stays unscaled.
    const float d = static_cast<float>(duration);
    return TruncateToLong((d - d * reduction) / TimeScale());
}

int64_t TimeWindow::GetRemainingMilliseconds(float reduction) const { return start + GetDuration(reduction) - GameClock::NowMilliseconds(); }
float TimeWindow::GetRemainingSeconds(float reduction) const { return static_cast<float>(GetRemainingMilliseconds(reduction)) * 0.001f; }
float TimeWindow::GetElapsedSeconds() const { return static_cast<float>(GameClock::NowMilliseconds() - start) * 0.001f; }

float TimeWindow::GetProgress(float reduction) const
{
    const float total = static_cast<float>(GetDuration(reduction)) * 0.001f;
    // A window without length counts as complete, which also avoids dividing by zero. With 45 of
    // 60 s remaining, p is 0.25. The clamp below covers a clock before the start or past the end.
    const float p = total > 0.0f ? 1.0f - GetRemainingSeconds(reduction) / total : 1.0f;
    return p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
}

void TimeWindow::AddSeconds(float seconds)
{
    // Negative seconds shorten the window: -90 s on 60000 ms gives -30000, raised to 0, so the end
    // never falls before the start.
    duration += TruncateToLong(seconds * 1000.0f);
    if (duration < 0)
        duration = 0;
}

StringRef TimeWindow::GetDebugText() const
{
    return Vantix::Format("Window\nstart: {0}\nend: {1}\nelapsed: {2} s\nremaining: {3} s\nprogress: {4}%\nfinished: {5}", start, GetEnd(0.0f),
                          GetElapsedSeconds(), GetRemainingSeconds(0.0f), GetProgress(0.0f) * 100.0f, IsFinished(0.0f) ? "yes" : "no");
}

// ---- records ----------------------------------------------------------------------------------

Ref<TrunkRecord> TrunkRules::NewRecord(StringRef typeId)
{
    Ref<TrunkDefinition> def = Definition(typeId);
    Ref<TrunkRecord> r = Vantix::New<TrunkRecord>();
    r->typeId = typeId;
    r->windowStart = GameClock::NowMilliseconds();
    r->windowDuration = GameClock::SecondsToMilliseconds(def->openSeconds);
    return r;
}

int32_t TrunkRules::GetOpenNowCost(Ref<TrunkRecord> r) { return ComputeOpenNowCost(r->typeId, GetRemainingMinutes(r)); }

int32_t TrunkRules::ComputeOpenNowCost(StringRef typeId, float remainingMinutes)
{
    if (remainingMinutes <= 0.0f)
        return 0;
    Ref<TrunkDefinition> def = Definition(typeId);
    const float maximum = static_cast<float>(def->maxOpenNowCost);
    const float total = def->openSeconds / 60.0f;
    // Remaining minutes taken from a record are scaled but this total is not, so at time scale 0.5
    // a fresh trunk would yield a share of 2; the clamp brings it to 1.
    float f = total > 0.0f ? remainingMinutes / total : 1.0f;
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    // With a maximum of 50 and 30 of 60 minutes left, 50 * 0.5 + 1 gives 26. The full hour gives
    // 51, cut to 50, and the cast drops fractions, so 1.5 costs 1.
    float cost = maximum * f + 1.0f;
    cost = cost < 1.0f ? 1.0f : cost;
    cost = cost > maximum ? maximum : cost;
    return static_cast<int32_t>(cost);
}

void TrunkRules::SpeedUp(Ref<TrunkRecord> r, float seconds)
{
    // Shortens the stored duration and leaves the start alone, so remaining time, progress and
    // cost all follow. The seconds are unscaled: at time scale 2, 10 of them bring the end 5
    // seconds nearer.
    r->windowDuration -= TruncateToLong(seconds * 1000.0f);
    if (r->windowDuration < 0)
        r->windowDuration = 0;
    GameServices::Get()->MarkDirty();
}

// ---- the service ------------------------------------------------------------------------------

bool TrunkService::HasFreeOpeningSlot()
{
    int32_t opening = 0;
    // Ready records stay in the list until removed but hold no slot, so a slot frees itself when a
    // timer runs out, without any call.
    for (Ref<TrunkRecord> r : *State()->trunks)
        opening += TrunkRules::IsReady(r) ? 0 : 1;
    return opening < Settings()->GetMaxOpening();
}

bool TrunkService::AddPending(StringRef typeId)
{
    State()->pendingTrunkTypes->Add(typeId);
    GameServices::Get()->GetStats()->Increment(13);
    GameServices::Get()->MarkDirty();
    Broadcast(TrunksChangedMessage);
    return true;
}

bool TrunkService::AddReady(StringRef typeId)
{
    if (Definition(typeId)->openSeconds > 0.0f)
    {
        Info(Vantix::Format("Trunk {0} needs time to open; not added as ready", typeId));
        return false;
    }
    State()->trunks->Add(TrunkRules::NewRecord(typeId));
    GameServices::Get()->MarkDirty();
    Broadcast(TrunksChangedMessage);
    return true;
}

bool TrunkService::StartOpening(int32_t index)
{
    ListRef<StringRef> pending = State()->pendingTrunkTypes;
    if (index < 0 || index >= pending->Count())
    {
        Info(Vantix::Format("No pending trunk at {0}", index));
        return false;
    }
    StringRef type = pending->Get(index);
    // A type without opening time skips the slot check, since its record is ready at once and does
    // not count as opening.
    if (Definition(type)->openSeconds > 0.0f && !HasFreeOpeningSlot())
    {
        Info(Vantix::Str("Every opening slot is taken"));
        return false;
    }
    // Both refusals come before this removal, so a failed start leaves the pending list as it was.
    pending->RemoveAt(index);
    State()->trunks->Add(TrunkRules::NewRecord(type));
    GameServices::Get()->MarkDirty();
    Broadcast(TrunksChangedMessage);
    return true;
}

void TrunkService::RemovePendingAt(int32_t index)
{
    State()->pendingTrunkTypes->RemoveAt(index);
    Broadcast(TrunksChangedMessage);
}

void TrunkService::RemoveRecordAt(int32_t index)
{
    State()->trunks->RemoveAt(index);
    Broadcast(TrunksChangedMessage);
}

void TrunkService::ReturnAllToPending()
{
    // Only the type goes back, so progress and speed-ups are lost and a later StartOpening begins
    // a full new window. Ready records return as well. The copying must come before Clear.
    for (Ref<TrunkRecord> r : *State()->trunks)
        State()->pendingTrunkTypes->Add(r->typeId);
    State()->trunks->Clear();
    GameServices::Get()->MarkDirty();
}

bool TrunkService::HasItem(StringRef itemId) { return GetItemCount(itemId) > 0; }

int32_t TrunkService::GetItemCount(StringRef itemId)
{
    int32_t count = 0;
    return State()->trunkItemCounts->TryGetValue(itemId, count) ? count : 0;
}

bool TrunkService::ConsumeItem(StringRef itemId)
{
    int32_t count = 0;
    if (!State()->trunkItemCounts->TryGetValue(itemId, count) || count < 1)
        return false;
    // The entry stays at 0 instead of being removed, so a present key does not mean an item is
    // owned; HasItem therefore compares the count.
    State()->trunkItemCounts->Set(itemId, count - 1);
    Broadcast(TrunkItemsChangedMessage, Ref<System::Object>(this));
    return true;
}

void TrunkService::AddItems(StringRef itemId, int32_t amount)
{
    if (amount < 1)
    {
        LogUtil::ErrorWithContext(Vantix::Str("TrunkService.AddItems"), Vantix::Format("Refused {0} items of {1}", amount, itemId));
        return;
    }
    // Added in 64 bits so the sum cannot wrap: 2147483600 + 100 is stored as 2147483647.
    const int64_t total = static_cast<int64_t>(GetItemCount(itemId)) + amount;
    State()->trunkItemCounts->Set(itemId, total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total));
    Broadcast(TrunkItemsChangedMessage, Ref<System::Object>(this));
}

// ---- the facade -------------------------------------------------------------------------------

bool TrunkFacade::AddTrunk(StringRef typeId)
{
    if (Definition(typeId)->openSeconds <= 0.0f)
        return service->AddReady(typeId);
    service->AddPending(typeId);
    return true;
}

int32_t TrunkFacade::CountReady()
{
    int32_t n = 0;
    for (Ref<TrunkRecord> r : *service->GetTrunkRecords())
        n += TrunkRules::IsReady(r) ? 1 : 0;
    return n;
}

bool TrunkFacade::SpendItemOrPremium(StringRef itemId, int32_t price)
{
    if (service->HasItem(itemId) && service->ConsumeItem(itemId))
        return true;
    Ref<GameServices> root = GameServices::Get();
    // Only a lower balance refuses: 5 covers a price of 5 and leaves 0. Nothing has been logged or
    // taken at this point.
    if (root->GetPremiumCurrency() < BigInt(price))
        return false;
    const Ref<System::Object> item(reinterpret_cast<System::Object*>(itemId.Get()));
    const Ref<System::Object> boxedPrice(reinterpret_cast<System::Object*>(Vantix::Box(price)));
    LogGameEvent(PremiumSpendEvent, {{"item", item}, {"price", boxedPrice}, {"source", Ref<System::Object>(Vantix::Str("trunk").Get())}});
    LogGameEvent(ItemPurchaseEvent, {{"item", item}, {"price", boxedPrice}});
    root->SetPremiumCurrency(root->GetPremiumCurrency() - BigInt(price));
    return true;
}
} // namespace Game

VANTIX_DEFINE_STRUCT(Game::TimeWindow, "Assembly-CSharp.dll", "Game", "TimeWindow") {}
VANTIX_DEFINE(Game::TrunkService, Game::GameService, "Assembly-CSharp.dll", "Game", "TrunkService", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TrunkFacade, System::Object, "Assembly-CSharp.dll", "Game", "TrunkFacade", Vantix::kTypePublic) {}
