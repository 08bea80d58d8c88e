/*
 * Sells cash chests and boost packs along one path. Setup stores the item id that all later steps
 * read, so it comes before any tap; OnTap then looks up record and price again, writes the
 * information panel's flow variables and opens the cost prompt with Confirm as its callback.
 * Confirm spends first and grants only if the spending succeeded, and its result goes back to the
 * prompt. The suggestion drives a cash chest tile of its own, giving it another id as the player's
 * cash changes.
 */
#include "Game/UI/Screens/ShopTiles.h"

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Trunks.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Popups/CostPrompt.h"
#include "Game/UI/Popups/InfoPanel.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/Reward.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
using Vantix::BigInteger;
using Vantix::Str;

namespace
{
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
Ref<TrunkSettings> Trunks() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings(); }

void Write(Ref<TextKit::KitUiText> text, StringRef value)
{
    if (HudUtil::Alive(text))
        text->SetText(value);
}

// Puts the price into the localized text in place of the value token, so the wording around the
// number stays in the localization data.
StringRef PriceLine(const char* key, int32_t price)
{
    return Texts()->GetWithReplacements(Str(key), HudUtil::Pair(CashChestTile::kValueToken, Localization::FormatFixed(price, 0)));
}

// The none and stored objects follow the count; the count text is written when it changed.
void ShowCount(int32_t count, int32_t& shown, const Ref<ZavelEngine::GameObject>& none, const Ref<ZavelEngine::GameObject>& stored,
               const Ref<ZavelEngine::UI::Text>& text)
{
    // Exactly one of the two objects is active: a count of 0 shows none, a count of 1 or more
    // shows stored.
    HudUtil::SetActive(none, count < 1);
    HudUtil::SetActive(stored, count > 0);
    // The tiles start with a shown count of -1, which no real count equals, so even a first count
    // of 0 gets written.
    if (count == shown)
        return;
    shown = count;
    if (HudUtil::Alive(text))
        text->SetText(Localization::FormatFixed(count, 0));
}

void SetText(const Ref<FlowController>& flow, const char* name, StringRef value) { flow->SetVariable(Str(name), value.As<System::Object>()); }

// The information panel's texts the tile's purchase leads to.
void PrefillInfoPanel(const char* titleKey, const char* subtitleKey, const char* fourthKey, StringRef body)
{
    Ref<FlowController> flow = HudUtil::Flow();
    SetText(flow, InfoPanel::kTitleKeyVariable, Str(titleKey));
    SetText(flow, InfoPanel::kSubtitleKeyVariable, Str(subtitleKey));
    SetText(flow, InfoPanel::kFourthKeyVariable, Str(fourthKey));
    // Unlike the three keys above, the body is text that both callers have already looked up.
    SetText(flow, InfoPanel::kBodyKeyVariable, body);
}

// The tile's own button taps it (prefabs do not wire the click themselves).
template<class T> void WireOwnButton(T* tile)
{
    // Called once from each tile's Start. A second call would add a second listener, and one click
    // would then run OnTap twice.
    Ref<ZavelEngine::UI::Button> button = tile->template GetComponent<ZavelEngine::UI::Button>();
    if (!HudUtil::Alive(button))
        return;
    Ref<T> self(tile);
    button->GetClickEvent()->AddListener(System::Delegate<void()>::From([self]() { self->OnTap(); }));
}

// Redeems a stored copy or pays; plays the granted or the refused sound.
bool Redeem(StringRef id, int32_t price, const char* granted, const char* refused)
{
    // The call both decides and charges, so the sound and the result follow its answer. Callers
    // pass the full price even when the prompt was given 0 for a stored copy: whether a copy or
    // currency is used is settled here, at the moment of spending.
    if (!GameServices::Get()->GetTrunks()->SpendItemOrPremium(id, price))
    {
        SoundEffectPlayer::Play(Str(refused));
        return false;
    }
    SoundEffectPlayer::Play(Str(granted));
    return true;
}
} // namespace

// ---- cash chest ----------------------------------------------------------------------------

Ref<ArtListRecord2> CashChestTile::RecordOf(StringRef id)
{
    Ref<ArtListRecord2> r = Trunks()->FindArtList2(id);
    // Callers use the record without a null check, so a missing one has to stop here.
    Vantix::CheckNotNull(r.Get());
    return r;
}

int32_t CashChestTile::PriceOf(StringRef id) { return RewardCatalogue::GetArtList2ScaledValue(id); }

BigInteger CashChestTile::PayoutOf(StringRef id) { return DistrictFacade::GetTimedPayout(RecordOf(id)->value); }

void CashChestTile::Start() { WireOwnButton(this); }

void CashChestTile::Setup(StringRef id)
{
    // Looked up before anything is changed, so an unknown id raises while the tile still shows its
    // former chest intact.
    Ref<ArtListRecord2> record = RecordOf(id);
    ImageLoader::LoadImageWithPrefix1(picture, Trunks()->GetCashChestArtName());
    itemId = id;
    Write(nameText, Texts()->Get(record->secondText));
    Write(priceText, PriceLine(kPriceKey, PriceOf(id)));
    // RefreshCount does nothing until this is set, so it has to precede the call below. Setting
    // the item id alone therefore does not bring up a count.
    trunks = GameServices::Get()->GetTrunks();
    // The shown count is not reset for a new chest: if both chests have the same count, the text
    // is already right.
    RefreshCount();
}

void CashChestTile::RefreshCount()
{
    if (trunks.Get() == nullptr)
        return;
    ShowCount(trunks->GetItemCount(itemId), shownCount, noneObject, storedObject, countText);
}

void CashChestTile::OnTap()
{
    SoundEffectPlayer::Play(Str(ScreenNames::kButtonSound));
    Ref<ArtListRecord2> record = RecordOf(itemId);
    const int32_t price = PriceOf(itemId);
    // Read at the tap, so the prompt reflects the copies held now rather than the count last
    // drawn.
    const bool stored = GameServices::Get()->GetTrunks()->HasItem(itemId);
    StringRef payout = Texts()->FormatMoney(PayoutOf(itemId), 7, 2, 3);
    // A flat list in which each token is followed by its replacement: name token, name, value
    // token, payout. The order within a pair matters.
    Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(4);
    (*pairs)[0] = Str(kNameToken);
    (*pairs)[1] = Texts()->Get(record->secondText);
    (*pairs)[2] = Str(kValueToken);
    (*pairs)[3] = payout;
    // Written before the player has decided, so the panel's texts are ready if the purchase goes
    // through. Only the reward itself waits for Confirm.
    PrefillInfoPanel(kInfoTitleKey, kInfoSubtitleKey, kInfoFourthKey, Texts()->Get(Trunks()->GetCashChestDescriptionKey()));
    Ref<FlowController> flow = HudUtil::Flow();
    SetText(flow, InfoPanel::kTokenVariable, Str(kValueToken));
    SetText(flow, InfoPanel::kValueVariable, payout);
    Ref<CashChestTile> self(this);
    // A stored copy makes the prompt's price 0; otherwise it is the full price. The callback holds
    // a reference to the tile and reads its item id when it runs.
    CostPrompt::Open(record->secondText, Texts()->Get(Str(kConfirmTitleKey)), Texts()->GetWithReplacements(Str(kConfirmBodyKey), pairs),
                     true, Trunks()->GetCashChestArtName(), stored ? 0 : price, System::Delegate<bool()>::From([self]() { return self->Confirm(); }));
}

bool CashChestTile::Confirm()
{
    // Read before Redeem, so an id without a record raises before anything has been spent.
    const float minutes = RecordOf(itemId)->value;
    if (!Redeem(itemId, PriceOf(itemId), kGrantedSound, kRefusedSound))
        return false;
    const BigInteger paid = DistrictFacade::PayTimedPayout(minutes);
    // Takes the amount the payout call returned rather than the text formatted at the tap, since
    // the earnings may have changed while the prompt was open.
    HudUtil::Flow()->SetVariableBigInt(Str(InfoPanel::kRewardVariable), paid);
    return true;
}

// ---- boost pack ----------------------------------------------------------------------------

Ref<ArtListRecord1> BoostPackTile::RecordOf(StringRef id)
{
    Ref<ArtListRecord1> r = Trunks()->FindArtList1(id);
    Vantix::CheckNotNull(r.Get());
    return r;
}

int32_t BoostPackTile::PriceOf(StringRef id) { return RewardCatalogue::GetArtList1ScaledValue(id); }

void BoostPackTile::Start() { WireOwnButton(this); }

void BoostPackTile::Setup(StringRef id)
{
    RecordOf(id); // an id with no record is refused here
    Ref<TrunkSettings> settings = Trunks();
    ImageLoader::LoadImageWithPrefix1(picture, settings->GetBoostPackArtName());
    itemId = id;
    Write(nameText, Texts()->Get(settings->GetBoostPackNameKey()));
    Write(priceText, PriceLine(kPriceKey, PriceOf(id)));
}

void BoostPackTile::RefreshCount()
{
    // Update calls this on every frame, also before Setup has given the tile an id, so a null id
    // has to be passed over quietly.
    if (itemId.Get() == nullptr)
        return;
    ShowCount(GameServices::Get()->GetTrunks()->GetItemCount(itemId), shownCount, noneObject, storedObject, countText);
}

void BoostPackTile::OnTap()
{
    SoundEffectPlayer::Play(Str(ScreenNames::kButtonSound));
    // The result is dropped on purpose: the call raises for an id without a record before the flow
    // variables are written or the prompt opens.
    RecordOf(itemId);
    Ref<TrunkSettings> settings = Trunks();
    const int32_t price = PriceOf(itemId);
    const bool stored = GameServices::Get()->GetTrunks()->HasItem(itemId);
    PrefillInfoPanel(kInfoTitleKey, kInfoSubtitleKey, kInfoFourthKey, Texts()->Get(settings->GetBoostPackRewardTextKey()));
    Ref<BoostPackTile> self(this);
    // Picture, name and description come from the settings and are the same for every pack; only
    // the price and the id tell packs apart.
    CostPrompt::Open(settings->GetBoostPackNameKey(), Texts()->Get(settings->GetBoostPackDescriptionKey()), System::String::Empty(), false,
                     settings->GetBoostPackArtName(),
                     stored ? 0 : price, System::Delegate<bool()>::From([self]() { return self->Confirm(); }));
}

bool BoostPackTile::Confirm()
{
    // Nothing may be granted above this check: a refusal leaves the boost time and the flow
    // variables as they were.
    if (!Redeem(itemId, PriceOf(itemId), kGrantedSound, kRefusedSound))
        return false;
    GameServices::Get()->GetBoosts()->AddBoostTime(itemId);
    // The variable receives the pack's id, not a formatted time.
    SetText(HudUtil::Flow(), InfoPanel::kDurationVariable, itemId);
    GameServices::Get()->MarkDirty();
    return true;
}
// ---- cash chest suggestion ---------------------------------------------------------------

void CashChestSuggestion::SetTarget(BigInteger amount)
{
    target = amount;
    // The list's currency icons are no chests to suggest.
    chests = Vantix::New<Vantix::List<Ref<ArtListRecord2>>>();
    if (ListRef<Ref<ArtListRecord2>> all = Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings()->GetArtList2(); all.Get() != nullptr)
        for (Ref<ArtListRecord2> r : *all)
            if (!ArtNames::IsCurrencyArtId(r->GetId()))
                chests->Add(r);
    // Refreshed before the tile is enabled, so the right chest is already set up when it appears.
    Refresh();
    if (!tile->get_enabled())
        tile->set_enabled(true);
}

void CashChestSuggestion::Hide()
{
    // Target and chest list are kept, and so is the tile's id. Update stops refreshing because it
    // checks that the tile is enabled.
    if (tile->get_enabled())
        tile->set_enabled(false);
}

void CashChestSuggestion::Update()
{
    // Runs every frame because the player's cash, and with it the missing sum, can change while
    // the suggestion is up.
    if (ZavelEngine::Object::OperatorBool(tile.As<ZavelEngine::Object>()) && tile->get_enabled() && chests.Get() != nullptr)
        Refresh();
}

void CashChestSuggestion::Refresh()
{
    // With nothing to suggest, the tile keeps whatever it showed before.
    if (chests.Get() == nullptr || chests->Count() == 0)
        return;
    // For a target of 1000 and 400 in cash, 600 is missing. With payouts of 200, 600 and 900 the
    // third chest is chosen, since the comparison is strict and 600 does not exceed 600. With only
    // 200 and 500 none qualifies and the last one stays. Once the cash passes the target the
    // difference is negative, and the first chest with a payout above it wins.
    const BigInteger missing = target - GameServices::Get()->GetCash();
    StringRef chosen = chests->Get(chests->Count() - 1)->GetId();
    for (Ref<ArtListRecord2> chest : *chests)
        if (CashChestTile::PayoutOf(chest->GetId()) > missing)
        {
            chosen = chest->GetId();
            break;
        }
    // The tile loads its picture on each setup: only a change of chest sets it up again.
    if (!System::String::Equals(chosen.Get(), tile->GetItemId().Get()))
        tile->Setup(chosen);
}

StringRef CashChestSuggestion::GetSuggestedId() { return tile->GetItemId(); }
} // namespace Game

VANTIX_DEFINE(Game::CashChestTile, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CashChestTile", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnTap);
    VANTIX_METHOD(RefreshCount);
}
VANTIX_DEFINE(Game::CashChestSuggestion, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CashChestSuggestion", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::BoostPackTile, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BoostPackTile", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnTap);
    VANTIX_METHOD(RefreshCount);
}
