/*
 * Asks once a second on the game clock whether the player owns the whole set of districts without
 * having acknowledged it, and if so sends the flow to the completion panel a single time.
 */
#include "Game/UI/Screens/CompletionWatcher.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/UI/Hud/HudUtil.h"

namespace Game
{
bool CompletionWatcher::IsDue()
{
    Ref<DistrictFacade> districts = GameServices::Get()->GetDistricts();
    if (districts->IsCompletionAcknowledged())
        return false;
    Vantix::DictionaryRef<StringRef, Ref<DistrictDefinition>> all = Singleton<MasterDataManager>::GetInstance()->GetData()->GetDistrictDefinitions();
    // Without this check, empty data would pass the loop below with no unowned district found and
    // count as complete.
    if (all.Get() == nullptr || all->Count() == 0)
        return false;
    for (auto kv : *all)
        if (!districts->IsOwned(kv.key))
            return false;
    return true;
}

void CompletionWatcher::Update()
{
    if (fired)
        return;
    const int64_t now = GameClock::NowMilliseconds();
    if (now < nextCheck)
        return;
    // Set before IsDue runs, so a negative answer also waits a full interval.
    nextCheck = now + GameClock::SecondsToMilliseconds(kCheckSeconds);
    if (!IsDue())
        return;
    fired = true;
    HudUtil::Flow()->TriggerTransition(Vantix::Str(kOpenTrigger));
}
} // namespace Game

VANTIX_DEFINE(Game::CompletionWatcher, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CompletionWatcher", Vantix::kTypePublic) {}
