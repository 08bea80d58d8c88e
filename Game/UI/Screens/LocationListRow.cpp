/*
 * Fills a location's header row and keeps its shade in step with the discovery records. Setup
 * stores the location id that IsComplete later reads, and Refresh turns that answer into the
 * shade, both on setup and whenever the row comes back into view.
 */
#include "Game/UI/Screens/LocationListRow.h"

#include "Game/Common/Singleton.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Hud/ScrollHelpers.h"
#include "Game/UI/Kit/UiUtil.h"

namespace Game
{
namespace ZE = ZavelEngine;

void LocationListRow::SetupImpl(StringRef, StringRef parentId, ZE::Color tint)
{
    // Must come before Refresh, which asks IsComplete about this id.
    set_Id(parentId);
    Ref<DefinitionIndex> index = Singleton<MasterDataManager>::GetInstance()->GetDefinitionIndex();
    if (HudUtil::Alive(nameText))
    {
        StringRef name = index->GetCatalogueName(parentId);
        if (!System::String::Equals(nameText->get_text().Get(), name.Get()))
            nameText->SetText(name);
    }
    if (HudUtil::Alive(strip))
        strip->SetColor(tint);
    Refresh();
}

void LocationListRow::SetVisibleImpl(bool visible, bool force)
{
    // As shown starts out true, a first call with visible true does nothing unless force is set.
    if (shown == visible && !force)
        return;
    shown = visible;
    if (visible)
        Refresh(); // the location may have been discovered while the row was out of view
    if (!HudUtil::Alive(canvasGroup))
        return;
    if (visible)
        UiUtil::ShowCanvasGroup(canvasGroup, false);
    else
        UiUtil::HideCanvasGroup(canvasGroup);
}

void LocationListRow::RefreshImpl() { HudUtil::SetActive(undiscoveredShade, !IsComplete()); }

bool LocationListRow::IsCompleteImpl()
{
    StringRef location = get_Id();
    // A row without an id counts as not discovered, so its shade stays on and the records are not
    // queried.
    return !System::String::IsNullOrEmpty(location.Get()) && GameServices::Get()->GetDiscoveries()->IsRecorded(location);
}
Ref<ScrollToItem> LocationListRow::GetScrollTargetImpl() { return scrollTarget.TryAs<ScrollToItem>(); }
} // namespace Game

VANTIX_DEFINE(Game::LocationListRow, Game::ListItem, "Assembly-CSharp.dll", "Game", "LocationListRow", Vantix::kTypePublic) {}
