/*
 * Walks through the ids of the owned districts and brings one district's earnings up to a given
 * time with each step that runs. ProcessNext does such a step and moves a cursor on; ProcessAll
 * repeats it as often as there are districts, which CatchUpAfter uses for a long absence.
 * UpdateDistrict hands the work to the services when they hold the same state object and otherwise
 * works directly on the records and master data. Steps stamp state->lastProcessingTime, and the
 * next absence is measured from that stamp.
 */
#include "Game/Economy/DistrictProcessor.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
void DistrictProcessor::AddCash(Ref<PlayerState> s, const BigInt& amount)
{
    s->cash = s->cash + amount;
    if (amount > BigInt(0))
    {
        s->lifetimeEarnings = s->lifetimeEarnings + amount;
        s->runEarnings = s->runEarnings + amount;
    }
}

void DistrictProcessor::SetAutoEarnings(bool on)
{
    Ref<GameServices> root = GameServices::Get();
    if (root.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("No services root");
    root->GetDistricts()->SetAutoEarnings(on);
    root->MarkDirty();
}

// The list is rebuilt when the number of owned districts differs from its length; otherwise the
// list and the cursor stay as they are. An id that has left the state under an equal count is
// passed over by the ContainsKey test in ProcessNext.
void DistrictProcessor::RefreshDistricts()
{
    const int32_t owned = state->districts->Count();
    if (districtIds != nullptr && districtIds->Length() == owned)
        return;
    districtIds = System::Array<StringRef>::New(owned);
    int32_t i = 0;
    for (auto kv : *state->districts)
        (*districtIds)[i++] = kv.key;
    // A cursor kept from a longer list could point past the end of the new one.
    nextIndex = 0;
}

bool DistrictProcessor::UpdateDistrict(StringRef id, bool forced, int64_t now)
{
    // Through the services when they run over this record: the district's group modifiers,
    // bonus tables and milestone multipliers count too.
    if (Ref<GameServices> root = Singleton<GameServices>::GetInstance(); root.Get() != nullptr && root->GetState().Get() == state.Get())
    {
        BigInt paid;
        const bool counted = root->districtService->UpdateEarningsUntil(id, now, forced, &paid);
        // The service has already added the payment to the cash, so it is just noted for the
        // catch-up total; calling AddCash here would pay it twice.
        if (forced)
            catchUpEarnings = catchUpEarnings + paid;
        return counted;
    }
    Ref<DistrictRecord> district = (*state->districts)[id];
    if (!district->HasCabbie())
        return false;
    Ref<CabbieRecord> cabbie;
    if (!state->cabbies->TryGetValue(district->assignedCabbie, cabbie))
        return false;
    Ref<CabbieDefinition> cabbieDef;
    // If the definition is not found, cabbieDef stays null and GetLevelValue gives 0: the district
    // earns nothing, but its clock still moves on.
    master->cabbieDefinitions->TryGetValue(district->assignedCabbie, cabbieDef);
    const double trip = DistrictEarnings::TripDuration((*master->districtDefinitions)[id], district->level);
    const float value = CabbieRules::GetLevelValue(cabbie->level, cabbieDef);
    // On this path the state's global modifiers apply alone: the collection bonus is 0 and the
    // milestone multiplier the neutral 1.
    EarningsResult r = DistrictEarnings::Update(district, trip, value, state->globalModifiers, 0.0f, 1.0, now);
    if (r.paid > BigInt(0))
    {
        if (forced)
            catchUpEarnings = catchUpEarnings + r.paid;
        AddCash(state, r.paid);
    }
    return r.counted > 0;
}

bool DistrictProcessor::ProcessNext(bool forced, int64_t now)
{
    if (!state->automaticEarnings)
        return false;
    if (Ref<DevConsole> console = Singleton<DevConsole>::GetInstance(); console.Get() != nullptr && console->pauseDistrictProcessing)
        return false;
    RefreshDistricts();
    // The counter starts at 0, so the first call runs and sets it to 1, the second uses it up, and
    // the third runs again. Forced calls ignore it but still set it.
    if (!forced && skipCounter > 0)
    {
        --skipCounter;
        return false;
    }
    skipCounter = 1;
    state->lastProcessingTime = now;
    // No owned district: nothing to run (the index would point into an empty list).
    if (districtIds->Length() == 0)
        return false;
    StringRef id = (*districtIds)[nextIndex];
    bool changed = false;
    if (state->districts->ContainsKey(id))
        changed = UpdateDistrict(id, forced, now);
    // Wraps the cursor round: with three districts it goes 0, 1, 2, 0.
    if (++nextIndex >= districtIds->Length())
        nextIndex -= districtIds->Length();
    LogTiming(now);
    return changed;
}

void DistrictProcessor::LogTiming(int64_t started)
{
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    if (console.Get() == nullptr || !console->logDistrictTiming)
        return;
    const double elapsed = static_cast<double>(GameClock::NowMilliseconds() - started) / 1000.0;
    if (!(elapsed > 0.0))
        return;
    StringRef text = Vantix::Format(kTimingFormat, elapsed);
    // A step too short to show in the format says nothing.
    if (text->ToUTF8() != kTimingZero)
        GameLog::Write(static_cast<int32_t>(LogCategory::General), Vantix::Format("District step took {0} s", text));
}

// The cursor may start anywhere: with three districts and the cursor at 1, forced steps visit 1, 2
// and 0 and leave it at 1 again. Unforced steps would lose every second one to the skip counter.
void DistrictProcessor::ProcessAll(bool forced, int64_t now)
{
    RefreshDistricts();
    const int32_t count = districtIds->Length();
    for (int32_t i = 0; i < count; ++i)
        ProcessNext(forced, now);
}

int64_t DistrictProcessor::GameClockMinutes(float minutes) { return GameClock::MinutesToMilliseconds(minutes); }

bool DistrictProcessor::CatchUpAfter(int64_t now, int64_t thresholdMilliseconds)
{
    // Read before ProcessAll runs, because its steps overwrite lastProcessingTime with now.
    const int64_t absence = now - state->lastProcessingTime;
    if (absence < thresholdMilliseconds)
        return false;
    lastAbsence = absence;
    // Cleared so that the total covers this one absence and not earlier forced updates.
    catchUpEarnings = BigInt();
    ProcessAll(true, now);
    return true;
}
} // namespace Game

VANTIX_DEFINE(Game::DistrictProcessor, System::Object, "Assembly-CSharp.dll", "Game", "DistrictProcessor", Vantix::kTypePublic) {}
