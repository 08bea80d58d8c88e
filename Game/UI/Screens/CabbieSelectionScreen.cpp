#include "Game/UI/Screens/CabbieSelectionScreen.h"

#include <string_view>

#include "Game/Common/Singleton.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Kit/CabbieCardView.h"
#include "Game/UI/Hud/ScreenRoot.h"
#include "Game/UI/Hud/SmallHudComponents.h"
#include "Game/UI/Popups/SmallPrompts.h"
#include "Game/UI/Screens/CabbieCollection.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace Game
{
namespace SN = ScreenNames;
namespace ZE = ZavelEngine;
using Vantix::Str;

// The detail card reads the names the openers write.
static_assert(std::string_view(CabbieCardView::kCabbieVariable) == SN::kCabbieIdVariable);
static_assert(std::string_view(CabbieCardView::kBrowsingVariable) == SN::kSelectionSourceVariable);
static_assert(std::string_view(CabbieCardView::kCloseTrigger) == CabbieSelectionScreen::kCloseTrigger);

void CabbieSelectionScreen::Start()
{
    if (HudUtil::Alive(closeButton))
    {
        Ref<CabbieSelectionScreen> self(this);
        closeButton->GetClickEvent()->AddListener(System::Delegate<void()>::From([self]() { self->Close(); }));
    }
    Show();
}

void CabbieSelectionScreen::OnEnable()
{
    if (!dirty)
        return;
    dirty = false;
    Show();
}

void CabbieSelectionScreen::Show()
{
    Ref<FlowController> flow = HudUtil::Flow();
    cabbieId = flow->GetVariable(Str(SN::kCabbieIdVariable)).As<System::String>();
    fromCollection = flow->GetVariableBool(Str(SN::kSelectionSourceVariable));
    // An id the data lacks raises KeyNotFoundException: the opener named a cabbie that is not there.
    definition = Singleton<MasterDataManager>::GetInstance()->GetData()->GetCabbieDefinitions()->Get(cabbieId);
    handle = GameServices::Get()->GetCabbieHandle(cabbieId);
    // A detail card that has started shows the new cabbie now; one that has not reads it itself.
    if (HudUtil::Alive(cardView) && cardView->GetCabbieId().Get() != nullptr)
        cardView->ShowCabbie(cabbieId);
    ShowCard();
}

void CabbieSelectionScreen::ShowCard()
{
    shownLevel = handle->GetLevel();
    if (!HudUtil::Alive(card))
        return;
    // The card claims the portrait through the image loader and shows it; frozen, it is a still
    // picture: no refreshes, and its tap (which opens this screen) is off. Set up again (a
    // level-up, another cabbie browsed to), it lets its claim go first, so that the portrait it
    // hides while setting up comes back with the new claim, and thaws, so its texts follow.
    card->ApplyVisibility(false);
    card->frozen = false;
    card->SetupOwned(cabbieId);
    card->Freeze();
    card->ApplyVisibility(card->get_enabled());
    if (Ref<ZE::UI::Button> button = card->GetComponent<ZE::UI::Button>(); HudUtil::Alive(button))
        button->SetInteractable(false);
}

void CabbieSelectionScreen::Update()
{
    if (!HudUtil::Alive(cardView) || handle.Get() == nullptr)
        return;
    StringRef shown = cardView->GetCabbieId();
    if (shown.Get() != nullptr && !System::String::Equals(shown.Get(), cabbieId.Get()))
    {
        cabbieId = shown;
        definition = Singleton<MasterDataManager>::GetInstance()->GetData()->GetCabbieDefinitions()->Get(cabbieId);
        handle = GameServices::Get()->GetCabbieHandle(cabbieId);
        ShowCard();
    }
    else if (handle->GetLevel() != shownLevel)
        ShowCard();
}

void CabbieSelectionScreen::Close() { HudUtil::Flow()->TriggerTransition(Str(kCloseTrigger)); }
} // namespace Game

VANTIX_DEFINE(Game::CabbieSelectionScreen, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CabbieSelectionScreen", Vantix::kTypePublic) {}
