/*
 * Polls the game services and turns the results into HUD badges that are switched on or off. Each
 * frame Update first checks the tutorial's hide flag, then a time gate, and only then runs
 * Refresh. The district, cabbie and trunk steps compare fresh numbers with cached ones and leave
 * their badges alone when nothing moved, while the reward and prestige badges are compared with
 * their objects' own active state. The travel object stands apart from this polling: it is set in
 * Start and again by the message handlers.
 */
#include "Game/UI/Screens/HudBadges.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"

namespace Game
{
using Vantix::Str;

namespace
{
void SetActiveIfDifferent(Ref<ZavelEngine::GameObject> go, bool on)
{
    if (go->get_activeSelf() != on)
        go->SetActive(on);
}
Ref<TrunkSettings> Trunks() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings(); }
} // namespace

void HudBadges::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    for (Ref<ZavelEngine::GameObject> badge : {districtBuyBadge, districtUpgradeBadge, cabbieBadge, trunkBadge, storedItemBadge})
        badge->SetActive(false);
    RefreshTravelObject();
}

void HudBadges::RefreshTravelObject()
{
    if (Singleton<FlowController>::GetInstance()->HasVariable(Str(kNewLocationCabbieVariable)))
        travelHiddenObject->SetActive(false);
    else
        SetActiveIfDifferent(travelHiddenObject, true);
}

void HudBadges::Update()
{
    // Checked ahead of the time gate, so badges go dark on the next frame instead of up to 900 ms
    // later.
    if (GameServices::Get()->GetTutorial()->GetBadgesHidden())
    {
        // Forgotten inputs make the first refresh after the flag clears show every badge anew.
        trunkCache = storedCache = cabbieCache = districtBuyCache = districtUpgradeCache = -1;
        for (Ref<ZavelEngine::GameObject> badge :
             {districtBuyBadge, districtUpgradeBadge, rewardBadge, cabbieBadge, prestigeBadge, trunkBadge, storedItemBadge})
            if (badge->get_activeSelf())
                badge->SetActive(false);
        return;
    }
    const int64_t now = GameClock::NowMilliseconds();
    if (now < nextRefresh)
        return;
    Refresh();
    // Counts from this refresh, not from the missed due time: one run at 10000 makes the next due
    // at 10900, and late frames never cause a burst of catch-up runs.
    nextRefresh = now + kRefreshMs;
}

void HudBadges::Refresh()
{
    RefreshDistricts();
    RefreshCabbies();
    RefreshTrunks();
    Ref<GameServices> services = GameServices::Get();
    SetActiveIfDifferent(rewardBadge, services->GetRewardCycle()->IsCurrentGoalReached());
    SetActiveIfDifferent(prestigeBadge, services->GetPrestige()->CanPrestige());
}

void HudBadges::RefreshDistricts()
{
    Ref<DistrictFacade> districts = GameServices::Get()->GetDistricts();
    // Held as 0 or 1 so that the cache's -1 can mean "not known yet" and never equals a real
    // result.
    const int32_t canBuy = districts->CanBuyNextDistrict() ? 1 : 0;
    const int32_t upgrades = districts->CountAffordableLevelUps();
    if (canBuy == districtBuyCache && upgrades == districtUpgradeCache)
        return;
    districtBuyBadge->SetActive(canBuy == 1);
    // A district to buy says more than a level to buy.
    districtUpgradeBadge->SetActive(upgrades > 0 && canBuy == 0);
    districtBuyCache = canBuy;
    districtUpgradeCache = upgrades;
}

void HudBadges::RefreshCabbies()
{
    Ref<CabbieFacade> cabbies = GameServices::Get()->GetCabbies();
    int32_t count = 0;
    for (Ref<CabbieHandle> h : *cabbies->GetAllHandles())
        if (cabbies->IsOwned(h->GetId()) && cabbies->CanLevelUp(h->GetId()))
            ++count;
    if (count == cabbieCache)
        return;
    cabbieBadge->SetActive(count > 0);
    cabbieCache = count;
}

void HudBadges::RefreshTrunks()
{
    Ref<TrunkFacade> trunks = GameServices::Get()->GetTrunks();
    Ref<TrunkSettings> settings = Trunks();
    // Built on the first refresh and kept, so keys added to the table later are not counted by
    // this object.
    if (shopTrunkIds.Get() == nullptr)
    {
        shopTrunkIds = Vantix::New<Vantix::List<StringRef>>();
        for (auto kv : *settings->GetSecondaryTable())
            shopTrunkIds->Add(kv.key);
    }
    int32_t waiting = trunks->CountReady();
    // Pending trunks add one however many there are: with 1 ready, a free slot, 4 pending and 2
    // shop trunks held, waiting is 1 + 1 + 2 = 4.
    if (trunks->HasFreeOpeningSlot() && trunks->GetPendingTrunkTypes()->Count() > 0)
        ++waiting;
    for (StringRef id : *shopTrunkIds)
        waiting += trunks->GetItemCount(id);
    int32_t stored = 0;
    for (Ref<ArtListRecord2> r : *settings->GetArtList2())
        stored += trunks->GetItemCount(r->id);
    for (Ref<ArtListRecord1> r : *settings->GetArtList1())
        stored += trunks->GetItemCount(r->id);
    if (waiting == trunkCache && stored == storedCache)
        return;
    trunkBadge->SetActive(waiting > 0);
    // Stored items show only when no trunk waits, so the two badges are never lit together:
    // waiting 0 and stored 5 lights this one, waiting 4 and stored 5 only the trunk badge.
    storedItemBadge->SetActive(waiting < 1 && stored > 0);
    trunkCache = waiting;
    storedCache = stored;
}
} // namespace Game

VANTIX_DEFINE(Game::HudBadges, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "HudBadges", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnLocationEntered);
    VANTIX_METHOD(OnNewLocationCabbieShown);
    VANTIX_METHOD(OnNewLocationCabbieHidden);
    VANTIX_METHOD(OnTravelFinished);
    VANTIX_METHOD(MarkTab4);
    VANTIX_METHOD(ResetTabs);
}
