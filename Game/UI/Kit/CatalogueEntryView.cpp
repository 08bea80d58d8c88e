/*
 * Runs one catalogue row from binding to tap. SetupEntry stores the id, looks up name, price and
 * pictures, and keeps the definitions and discoveries that later calls rely on. TryUnlock then
 * trades cash for a discovery, while OnTap either travels to the entry or reacts to a tap on the
 * current location. Binding has to happen before Start, which destroys a row that still has no id.
 */
#include "Game/UI/Kit/CatalogueEntryView.h"

#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/UI/Kit/KitHelpers.h"
#include "Game/UI/Kit/UiUtil.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/LocationTravel.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace ZE = ZavelEngine;
using Vantix::Str;

// Awake calls this, so SetShown has a group to work on even when the scene assigned none; an
// assigned group is kept.
void CatalogueEntryView::EnsureCanvasGroup()
{
    if (canvasGroup.Get() == nullptr)
        canvasGroup = get_gameObject()->AddComponent<ZE::CanvasGroup>();
}

void CatalogueEntryView::Start()
{
    Kit::OnClick(rowButton, this, &CatalogueEntryView::OnTap);
    Kit::OnClick(unlockButton, this, &CatalogueEntryView::TryUnlock);
    DestroyIfEmpty();
}

void CatalogueEntryView::SetupEntry(StringRef, StringRef catalogueId)
{
    definitions = Singleton<MasterDataManager>::GetInstance()->GetDefinitionIndex();
    discoveries = GameServices::Get()->GetDiscoveries();
    set_Id(catalogueId);
    // Starts as the id, so the row shows the raw id if the lookup leaves the variable untouched.
    StringRef name = catalogueId;
    definitions->TryGetCatalogueName(catalogueId, name);
    Kit::Write(nameText, Kit::Replace(kNameKey, kNameToken, name));
    Vantix::BigInteger amount;
    if (definitions->TryGetCatalogueAmount(catalogueId, amount))
        price = amount;
    else
    {
        LogUtil::ErrorWithContext(Str("CatalogueEntryView"), Vantix::Format("No price for catalogue entry {0}", catalogueId));
        // Any negative price means "not for sale" to TryUnlock; zero remains a valid price.
        price = Vantix::BigInteger(-1);
    }
    StringRef group = definitions->GetGroupOrNull(catalogueId);
    if (group.Get() == nullptr)
        group = Str("");
    // Placeholders go in before the loads start; in the reverse order they could overwrite a
    // picture that had already arrived.
    firstImage->SetSprite(placeholderSprite);
    secondImage->SetSprite(placeholderSprite);
    ImageLoader::LoadImageWithPrefix3(firstImage, group);
    ImageLoader::LoadImageWithPrefix4(secondImage, group);
}

void CatalogueEntryView::DestroyIfEmpty()
{
    if (System::String::IsNullOrEmpty(get_Id().Get()))
        ZE::Object::Destroy(get_gameObject());
}

void CatalogueEntryView::SetShown(bool visible)
{
    // The enabled flag doubles as the record of the shown state, so a repeated request leaves the
    // canvas group alone.
    if (get_enabled() == visible)
        return;
    set_enabled(visible);
    if (visible)
        UiUtil::ShowCanvasGroup(canvasGroup, true);
    else
        UiUtil::HideCanvasGroup(canvasGroup);
}

void CatalogueEntryView::TryUnlock()
{
    // An entry without a price (missing from the data) is never sold: paying -1 would add cash.
    if (price < Vantix::BigInteger(0))
        return;
    Ref<GameServices> services = GameServices::Get();
    const Vantix::BigInteger cash = services->GetCash();
    // Exact cash is enough: 100 against a price of 100 passes and leaves 0.
    if (!(cash >= price))
        return;
    discoveries->Record(get_Id());
    services->SetCash(cash - price);
    services->MarkDirty();
}

void CatalogueEntryView::OnTap()
{
    StringRef current = GameServices::Get()->GetCurrentLocationId();
    // Compares the characters, not the references, since equal ids may be different string
    // objects; the null checks must come first.
    if (current.Get() != nullptr && get_Id().Get() != nullptr && current->ToUTF8() == get_Id()->ToUTF8())
    {
        Kit::Play(kCurrentSound);
        Kit::Flow()->TriggerTransition(Str(kCurrentTrigger));
        Singleton<MessageBus>::GetInstance()->Broadcast(Str(kCurrentMessage), nullptr, ZE::SendMessageOptions::RequireReceiver);
        return;
    }
    Kit::Play(kTravelSound);
    LocationTravel::EnterLocation(get_Id());
}

bool CatalogueEntryView::IsDiscovered() { return GameServices::Get()->GetDiscoveries()->IsRecorded(get_Id()); }
} // namespace Game

VANTIX_DEFINE(Game::CatalogueEntryView, Game::ListItem, "Assembly-CSharp.dll", "Game", "CatalogueEntryView", Vantix::kTypePublic)
{
    VANTIX_METHOD(TryUnlock);
    VANTIX_METHOD(OnTap);
}
