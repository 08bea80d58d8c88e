// Small attention badges on the HUD buttons while the player can act: buy a district or a level,
// level a cabbie up, open a trunk or use a stored item, prestige, or claim the reward-cycle entry.
// Recomputed at most every 0.9 s; a badge is touched only when its inputs changed. Main thread only.
#pragma once

#include "Game/UI/Screens/TabBar.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
struct HudBadges : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(HudBadges);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, travelHiddenObject);
    VANTIX_FIELD(Ref<TabBar>, tabBar);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, districtBuyBadge);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, districtUpgradeBadge);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, cabbieBadge);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, trunkBadge);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, storedItemBadge);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, prestigeBadge);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, rewardBadge);

    VANTIX_FIELD(Vantix::ListRef<StringRef>, shopTrunkIds, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, trunkCache, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(int32_t, storedCache, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(int32_t, cabbieCache, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(int32_t, districtBuyCache, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(int32_t, districtUpgradeCache, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(int64_t, nextRefresh, Vantix::kFieldNotSerialized) = 500; // game clock ms: due at once

    static constexpr int64_t kRefreshMs = 900;
    static constexpr const char* kNewLocationCabbieVariable = "newLocationCabbie";

    void Start();
    void Update();
    void RefreshTravelObject();
    // The four messages that move the travel-hidden object.
    void OnLocationEntered() { RefreshTravelObject(); }
    void OnNewLocationCabbieShown() { RefreshTravelObject(); }
    void OnNewLocationCabbieHidden() { RefreshTravelObject(); }
    void OnTravelFinished() { RefreshTravelObject(); }
    void MarkTab4() { tabBar->MarkTabSelected(4); }
    void ResetTabs() { tabBar->Reset(); }
    void Refresh();

private:
    void RefreshDistricts();
    void RefreshCabbies();
    void RefreshTrunks();
};
} // namespace Game
