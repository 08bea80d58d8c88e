// Timed reward containers (trunks): a pending list of types waiting to be opened, the records
// opening or ready (a limited number open at once), and a small inventory of counted items that
// can be spent instead of premium currency. TimeWindow is the timer every saved window uses.
#pragma once

#include "Game/Economy/GameService.h"

namespace Game
{
struct TrunkDefinition;

// A start and a duration in game-clock milliseconds. Readings divide the duration by the
// developer console's time scale, so changing the scale moves every running end at once.
struct TimeWindow
{
    VANTIX_STRUCT(TimeWindow);
    VANTIX_FIELD(int64_t, start) = 0;
    VANTIX_FIELD(int64_t, duration) = 0;

    static TimeWindow FromStartEnd(int64_t s, int64_t end) { TimeWindow w; w.start = s; w.duration = end - s; return w; }
    int64_t GetStart() const { return start; }
    int64_t GetDuration(float reduction) const;
    int64_t GetEnd(float reduction) const { return start + GetDuration(reduction); }
    int64_t GetRemainingMilliseconds(float reduction) const;
    float GetRemainingSeconds(float reduction) const;
    bool IsFinished(float reduction) const { return GetRemainingSeconds(reduction) <= 0.0f; }
    float GetElapsedSeconds() const;
    float GetProgress(float reduction) const;
    void AddSeconds(float seconds);
    void AddMilliseconds(int64_t ms) { duration += ms; }
    StringRef GetDebugText() const;
};

struct TrunkRules
{
    static TimeWindow WindowOf(Ref<TrunkRecord> r)
    {
        TimeWindow w;
        w.start = r->windowStart;
        w.duration = r->windowDuration;
        return w;
    }
    // A record of the type whose clock starts now; an unknown type raises KeyNotFoundException.
    static Ref<TrunkRecord> NewRecord(StringRef typeId);
    static bool IsReady(Ref<TrunkRecord> r) { return WindowOf(r).GetRemainingSeconds(0.0f) <= 0.0f; }
    static float GetRemainingSeconds(Ref<TrunkRecord> r) { return WindowOf(r).GetRemainingSeconds(0.0f); }
    static float GetRemainingMinutes(Ref<TrunkRecord> r) { return GetRemainingSeconds(r) / 60.0f; }
    static float GetProgress(Ref<TrunkRecord> r) { return WindowOf(r).GetProgress(0.0f); }
    static int32_t GetOpenNowCost(Ref<TrunkRecord> r);
    // 0 with no time left; else the share of the opening time left times the maximum, plus 1,
    // within 1..maximum.
    static int32_t ComputeOpenNowCost(StringRef typeId, float remainingMinutes);
    static void SpeedUp(Ref<TrunkRecord> r, float seconds);
};

struct TrunkService : GameService
{
    VANTIX_OBJECT(TrunkService);
    static constexpr const char* TrunksChangedMessage = "OnTrunksChanged";
    static constexpr const char* TrunkItemsChangedMessage = "OnTrunkItemsChanged";

    TrunkService() = default;
    explicit TrunkService(Ref<GameContext> c) : GameService(c) {}
    ListRef<StringRef> GetPendingTrunkTypes() { return State()->pendingTrunkTypes; }
    ListRef<Ref<TrunkRecord>> GetTrunkRecords() { return State()->trunks; }
    bool HasFreeOpeningSlot();
    bool AddPending(StringRef typeId);
    bool AddReady(StringRef typeId);
    bool StartOpening(int32_t index);
    void RemovePendingAt(int32_t index);
    void RemoveRecordAt(int32_t index);
    void ReturnAllToPending();
    bool HasItem(StringRef itemId);
    int32_t GetItemCount(StringRef itemId);
    bool ConsumeItem(StringRef itemId);
    void AddItems(StringRef itemId, int32_t amount);
};

struct TrunkFacade : System::Object
{
    VANTIX_OBJECT(TrunkFacade);
    VANTIX_FIELD(Ref<TrunkService>, service);
    static constexpr const char* PremiumSpendEvent = "premium_spent";
    static constexpr const char* ItemPurchaseEvent = "item_purchased";

    TrunkFacade() = default;
    explicit TrunkFacade(Ref<TrunkService> s) : service(s) {}
    ListRef<StringRef> GetPendingTrunkTypes() { return service->GetPendingTrunkTypes(); }
    ListRef<Ref<TrunkRecord>> GetTrunkRecords() { return service->GetTrunkRecords(); }
    bool HasFreeOpeningSlot() { return service->HasFreeOpeningSlot(); }
    bool StartOpening(int32_t i) { return service->StartOpening(i); }
    void RemovePendingAt(int32_t i) { service->RemovePendingAt(i); }
    void RemoveRecordAt(int32_t i) { service->RemoveRecordAt(i); }
    void ReturnAllToPending() { service->ReturnAllToPending(); }
    bool HasItem(StringRef id) { return service->HasItem(id); }
    bool ConsumeItem(StringRef id) { return service->ConsumeItem(id); }
    int32_t GetItemCount(StringRef id) { return service->GetItemCount(id); }
    void AddItems(StringRef id, int32_t amount) { service->AddItems(id, amount); }
    // A type without opening time becomes a ready record, any other waits in the pending list.
    bool AddTrunk(StringRef typeId);
    int32_t CountReady();
    // Pays with the item when the player has one, else with premium currency.
    bool SpendItemOrPremium(StringRef itemId, int32_t price);
};
} // namespace Game
