// The popups drawn on Mesa through the real device from fixed data and compared with reference
// pictures in Game/Tests/PopupReference by a tolerant per-pixel measure. Each popup's parts are
// flat panels in their own colours, laid out as its scene stacks them; a state shows as the panels
// it switches on (the kit's texts draw nothing without a font). When a change of a picture is
// meant, run these tests with ZAVEL_UPDATE_REFERENCE=1 and look at the pictures.
#include <array>
#include <functional>

#include "Game/Common/Singleton.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Rewards.h"
#include "Game/Flow/PopupRequest.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/CanvasPictureFixture.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/ScratchCard.h"
#include "Game/UI/Kit/TrunkOpeningScreen.h"
#include "Game/UI/Popups/ActionPopup.h"
#include "Game/UI/Popups/ChoicePopup.h"
#include "Game/UI/Popups/CostPrompt.h"
#include "Game/UI/Popups/DistrictPurchaseScreen.h"
#include "Game/UI/Popups/InfoPanel.h"
#include "Game/UI/Popups/MessageDialog.h"
#include "Game/UI/Popups/MessagePopup.h"
#include "Game/UI/Popups/NewCabbieReveal.h"
#include "Game/UI/Popups/OfflineEarningsPopup.h"
#include "Game/UI/Popups/PrestigeResultPopup.h"
#include "Game/UI/Popups/PurchasePanels.h"
#include "Game/UI/Popups/RewardedAdScreen.h"
#include "Game/UI/Popups/SmallPrompts.h"
#include "Game/UI/Popups/TrunkRewardViews.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"

using namespace Game;
using Vantix::BigInteger;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// Any two of these differ by well over Near's tolerance in at least one channel, so a sampled
// pixel matches one of them at most. White is used where a sprite set later gives the colour, as
// it leaves the sprite's own colour unchanged.
const ZE::Color kCard(0.15f, 0.2f, 0.45f, 1), kGold(1.0f, 0.8f, 0.1f, 1), kGreen(0.2f, 0.75f, 0.3f, 1), kTeal(0.1f, 0.6f, 0.6f, 1),
    kPurple(0.6f, 0.3f, 0.7f, 1), kGrey(0.55f, 0.55f, 0.55f, 1), kWhite(1, 1, 1, 1);

// Each test puts the popup's data in place, builds its parts from coloured panels, runs some
// frames and renders. Near then checks single pixels that tell one state from another, and
// ExpectLikeReference compares the whole picture. Panel positions count from the parent's centre
// with y upwards, while pixel rows count downwards from the top, so a part at (x, y) on the card
// is sampled at column kWidth / 2 + x and row 40 - y.
class PopupPictureTest : public CanvasPictureFixture
{
protected:
    PopupPictureTest() : CanvasPictureFixture("PopupReference") {}
    // The popup's card in the middle of the upright screen.
    Ref<ZE::GameObject> Card(const char* name) { return Panel(name, canvas.Get(), 0, 0, 44, 76, kCard)->get_gameObject(); }
    // Same as Panel, but returns the game object, which is what the popups' fields for switchable
    // parts hold. Later siblings are drawn over earlier ones, so the order of these calls decides
    // what covers what.
    Ref<ZE::GameObject> Box(const char* name, Ref<ZE::GameObject> parent, float x, float y, float w, float h, ZE::Color c)
    {
        return Panel(name, parent, x, y, w, h, c)->get_gameObject();
    }
    // A button: a panel with the button component, as the scenes build them.
    Ref<ZE::UI::Button> ButtonBox(const char* name, Ref<ZE::GameObject> parent, float x, float y, ZE::Color c)
    {
        return Box(name, parent, x, y, 18, 8, c)->AddComponent<ZE::UI::Button>();
    }
    // Makes a sprite of one flat colour from a 4 by 4 texture, hence the 16 pixels. It is static
    // so that a lambda without captures can call it, as the action popup's image setup does.
    static Ref<ZE::Sprite> Solid(ZE::Color c)
    {
        Ref<ZE::Texture2D> t = ZE::Texture2D::Create(4, 4, ZE::TextureFormat::RGBA32, false);
        Vantix::ArrayRef<ZE::Color> pixels = System::Array<ZE::Color>::New(16);
        for (int i = 0; i < 16; ++i)
            pixels->Data()[i] = c;
        t->SetPixels(pixels);
        // SetPixels changes only the copy in memory; Apply sends it to the device, and without it
        // the sprite would not be drawn in the new colour.
        t->Apply(false);
        return ZE::Sprite::Create(t, ZE::Rect(0, 0, 4, 4), ZE::Vector2(0.5f, 0.5f));
    }
    // Two frames run before the picture is taken, so that work a component leaves for its second
    // frame is also shown. A test that needs more frames runs them itself and calls Render
    // directly.
    std::vector<uint8_t> Shot()
    {
        Frame();
        Frame();
        return Render();
    }
    // Compares each channel in steps of 1/255 and accepts a difference of up to 11. Gold's green
    // of 0.8 becomes 204, so 193 to 215 pass. The margin absorbs small rounding differences in
    // drawing.
    static bool Near(std::array<int, 3> px, ZE::Color c)
    {
        return std::abs(px[0] - int(c.r * 255)) < 12 && std::abs(px[1] - int(c.g * 255)) < 12 && std::abs(px[2] - int(c.b * 255)) < 12;
    }
};

// The offer with its two buttons, then after the video the doubled panel with its own collect.
TEST_F(PopupPictureTest, OfflineEarningsBeforeAndAfterDoubling)
{
    // The amounts are in the flow before the popup is added, so they are there whenever it first
    // reads them.
    flow->SetVariableBigInt(Str(OfflineEarningsPopup::kEarnedVariable), BigInteger(int64_t{1500}));
    flow->SetVariableBigInt(Str(OfflineEarningsPopup::kCashBeforeVariable), BigInteger(int64_t{100}));
    Ref<ZE::GameObject> card = Card("offline");
    Ref<OfflineEarningsPopup> popup = card->AddComponent<OfflineEarningsPopup>();
    popup->titleText = DrawnText("title", card);
    popup->amountText = DrawnText("amount", card);
    popup->offerObject = Box("offer", card, 0, 14, 36, 8, kTeal);
    popup->watchAdObject = ButtonBox("watch", card, -10, 0, kGold)->get_gameObject();
    popup->collectObject = ButtonBox("collect", card, 10, 0, kGreen)->get_gameObject();
    // Starts switched on like the other parts, so its absence from the first picture shows that
    // the popup itself hid it.
    popup->doubledObject = Box("doubled", card, 0, -16, 36, 14, kPurple);
    popup->doubledNote = DrawnText("note", card);
    const std::vector<uint8_t> offer = Shot();
    ASSERT_FALSE(offer.empty());
    EXPECT_TRUE(Near(At(offer, kWidth / 2 - 10, 40), kGold)) << "the video button";
    // The doubled panel is centred at y = -16, which is row 56. Seeing the card's colour there
    // means the panel is off.
    EXPECT_TRUE(Near(At(offer, kWidth / 2, 40 + 16), kCard)) << "no doubled panel yet";
    ExpectLikeReference(offer, "OfflineOffer.png");

    // Called directly in place of watching a video, so the test needs no advertisement.
    popup->DoubleEarnings();
    const std::vector<uint8_t> doubled = Shot();
    EXPECT_TRUE(Near(At(doubled, kWidth / 2, 40 + 16), kPurple));
    // The same pixel that was gold in the first picture; with the button hidden the card behind it
    // shows through.
    EXPECT_TRUE(Near(At(doubled, kWidth / 2 - 10, 40), kCard)) << "the offer is gone";
    ExpectLikeReference(doubled, "OfflineDoubled.png");
}

// A cabbie tells the first message (portrait), the narrator the second (its panel instead).
TEST_F(PopupPictureTest, MessagePopupWithACabbieAndWithTheNarrator)
{
    Ref<ZE::GameObject> card = Card("message");
    Ref<MessagePopup> popup = card->AddComponent<MessagePopup>();
    Ref<ZE::UI::Image> portrait = Panel("portrait", card, -10, 20, 16, 16, kWhite);
    popup->portrait = portrait;
    popup->placeholderSprite = Solid(kGold);
    // Lies exactly over the portrait and is added after it, so it would cover the portrait if both
    // were on. One pixel at their centre therefore tells which of the two speakers is shown.
    Ref<ZE::GameObject> narrator = Box("narrator", card, -10, 20, 16, 16, kPurple);
    popup->narratorObject = narrator;
    popup->narratorPanel = Panel("narrator panel", card, -10, 6, 16, 4, kPurple);
    popup->titleText = DrawnText("title", card);
    popup->bodyText = DrawnText("body", card);
    ButtonBox("continue", card, 8, -28, kGreen);
    // The message is stored before the first frame runs. No picture is supplied for "ann", so the
    // gold placeholder is expected in the portrait.
    MessagePopup::Show(Str("Title"), Str("ann"), Str("Body"));
    const std::vector<uint8_t> cabbie = Shot();
    EXPECT_TRUE(Near(At(cabbie, kWidth / 2 - 10, 40 - 20), kGold)) << "the portrait's placeholder";
    ExpectLikeReference(cabbie, "MessageCabbie.png");

    MessagePopup::Show(Str("Title"), Str(MessagePopup::kNoCabbieId), Str("Body"));
    // The popup is already open with the first message, so it is asked to take up the new one
    // before the next picture.
    popup->RequestRefresh();
    const std::vector<uint8_t> told = Shot();
    EXPECT_TRUE(Near(At(told, kWidth / 2 - 10, 40 - 20), kPurple)) << "the narrator";
    ExpectLikeReference(told, "MessageNarrator.png");
}

// After a prestige the view comes up over its popup with the narrator congratulating.
TEST_F(PopupPictureTest, PrestigeResultAfterTheThirdPrestige)
{
    // The only entry in the list pairs the narrator's id with the key of message 3, matching the
    // count of 3 put in stat10 below.
    Ref<GeneralListEntry> entry = Vantix::New<GeneralListEntry>();
    entry->first = Str(MessagePopup::kNoCabbieId);
    entry->second = Str("prestige_result.message_3");
    Ref<GeneralSettings> general = Singleton<MasterDataManager>::GetInstance()->GetData()->GetGeneralSettings();
    general->entries = Vantix::New<Vantix::List<Ref<GeneralListEntry>>>();
    general->entries->Add(entry);
    state->stat10 = BigInteger(int64_t{3});
    flow->SetVariableDouble(Str(HudNames::kOldMultiplierVariable), 2.0);
    flow->SetVariableDouble(Str(HudNames::kNewMultiplierVariable), 3.0);
    // The popup sits on a host of its own, apart from the view it shows. On the view it would be
    // switched off together with it and could not bring it up.
    Ref<ZE::GameObject> host = Node("result", canvas.Get(), 48, 80);
    Ref<PrestigeResultPopup> popup = host->AddComponent<PrestigeResultPopup>();
    Ref<ZE::GameObject> view = Box("view", host, 0, 0, 44, 60, kCard);
    popup->view = view->AddComponent<PrestigeResultView>();
    // The link goes both ways: the popup holds the view, and the view holds its popup.
    popup->view->popup = popup;
    popup->view->portrait = Panel("portrait", view, -10, 14, 14, 14, kWhite);
    // Covers the portrait's place exactly, so the sampled pixel is purple only when the narrator's
    // panel is on.
    popup->view->narratorPanel = Panel("narrator", view, -10, 14, 14, 14, kPurple);
    popup->view->valueText = DrawnText("value", view);
    Box("multiplier", view, 8, 0, 20, 8, kGold);
    ButtonBox("collect", view, 0, -20, kGreen);
    // The view starts hidden, so finding it in the picture proves that the popup switched it on.
    view->SetActive(false);
    const std::vector<uint8_t> shown = Shot();
    EXPECT_TRUE(Near(At(shown, kWidth / 2 - 10, 40 - 14), kPurple)) << "the narrator, not a portrait";
    ExpectLikeReference(shown, "PrestigeResult.png");
}

// The first waiting cabbie: its three portrait layers wait with the placeholder.
TEST_F(PopupPictureTest, CabbieRevealPresentsTheFirstWaitingCabbie)
{
    Ref<CabbieRecord> bo = Vantix::New<CabbieRecord>();
    bo->id = Str("bo");
    // The record goes into the state before its id is queued, so the id in the queue already leads
    // to a known cabbie.
    state->cabbies->Set(bo->id, bo);
    services->GetCabbies()->EnqueueReveal(bo->id);
    Ref<ZE::GameObject> card = Card("reveal");
    Ref<NewCabbieReveal> reveal = card->AddComponent<NewCabbieReveal>();
    reveal->placeholder = Solid(kGold);
    // The layers share one centre and shrink from 24 to 16 to 8, so a ring of each stays visible.
    // The pixel check reaches only the front one; a back or middle layer left white would show up
    // in the reference comparison.
    reveal->portraitLayer1 = Panel("back", card, -8, 16, 24, 24, kWhite);
    reveal->portraitLayer2 = Panel("middle", card, -8, 16, 16, 16, kWhite);
    reveal->portraitLayer3 = Panel("front", card, -8, 16, 8, 8, kWhite);
    reveal->nameText = DrawnText("name", card);
    ButtonBox("claim", card, 0, -28, kGreen);
    const std::vector<uint8_t> shown = Shot();
    EXPECT_TRUE(Near(At(shown, kWidth / 2 - 8, 40 - 16), kGold));
    ExpectLikeReference(shown, "CabbieReveal.png");
}

// With no advertisement system the screen waits: its content and its art stay hidden.
TEST_F(PopupPictureTest, RewardedAdScreenWhileItWaitsForAnAdvertisement)
{
    // The request is made before the screen exists, so it is already waiting when the component is
    // added.
    RewardedAdScreen::OpenAdScreen(Str("offline_earnings"));
    Ref<ZE::GameObject> shade = Box("shade", canvas.Get(), 0, 0, 48, 80, ZE::Color(0.05f, 0.05f, 0.08f, 1));
    Ref<RewardedAdScreen> ad = shade->AddComponent<RewardedAdScreen>();
    Ref<ZE::GameObject> art = Box("art", shade, 0, 16, 36, 20, kTeal);
    // The art is handed over as a canvas group and the content as a plain object, so the screen
    // has two separate parts to keep hidden.
    ad->canvasGroup = art->AddComponent<ZE::CanvasGroup>();
    ad->root = Box("root", shade, 0, -12, 40, 24, kWhite);
    ButtonBox("close", ad->root, -10, -6, kGrey);
    ButtonBox("skip", ad->root, 10, -6, kGrey);
    const std::vector<uint8_t> waiting = Shot();
    // Row 52 is the centre of the white content panel and lies clear of both its buttons, so the
    // dark shade can be seen there only if the content is off.
    EXPECT_TRUE(Near(At(waiting, kWidth / 2, 40 + 12), ZE::Color(0.05f, 0.05f, 0.08f, 1))) << "no content while waiting";
    ExpectLikeReference(waiting, "RewardedAdWaiting.png");
}

// A trunk dealt onto three covered cards while the scratching panel shows.
TEST_F(PopupPictureTest, TrunkOpeningWithItsCardsDealtFaceDown)
{
    // The trunk's id and the opening kind must both be in the flow before the screen is added and
    // starts to deal.
    flow->SetVariable(Str(KitNames::kOpenedTrunkVariable), Str("wooden").As<System::Object>());
    flow->SetVariableInt(Str(KitNames::kOpenKindVariable), 1);
    Ref<ZE::GameObject> card = Card("opening");
    Ref<ZE::GameObject> scratching = Box("scratching", card, 0, 6, 44, 40, kCard);
    Ref<ZE::GameObject> finished = Box("finished", card, 0, -28, 30, 8, kGreen);
    Vantix::ListRef<Ref<ScratchCard>> cards = Vantix::New<Vantix::List<Ref<ScratchCard>>>();
    for (int i = 0; i < 3; ++i)
    {
        // The cards are centred at x = -14, 0 and 14. At 12 wide that leaves a gap of 2 between
        // neighbours, so all three can be told apart in the picture.
        Ref<ZE::GameObject> face = Box("card", scratching, -14.0f + 14.0f * i, 0, 12, 18, kWhite);
        Ref<ScratchCard> c = face->AddComponent<ScratchCard>();
        c->cabbieContent = Box("cabbie", face, 0, 0, 10, 16, kPurple);
        c->currencyContent = Box("currency", face, 0, 0, 10, 16, kTeal);
        // Added after both contents and of the same size, so while it is on it hides whichever
        // content the card was dealt.
        c->cover = Panel("cover", face, 0, 0, 10, 16, kWhite);
        c->cover->SetSprite(Solid(kGrey));
        cards->Add(c);
    }
    Ref<TrunkOpeningScreen> screen = card->AddComponent<TrunkOpeningScreen>();
    screen->cards = cards;
    screen->scratchingPanel = scratching;
    screen->finishedPanel = finished;
    ButtonBox("reveal all", scratching, 0, -16, kGold);
    const std::vector<uint8_t> dealt = Shot();
    // The scratching panel is raised by 6, so the middle card's centre is at row 34. Purple or
    // teal here would mean that the cover is missing.
    EXPECT_TRUE(Near(At(dealt, kWidth / 2, 40 - 6), kGrey)) << "the middle card's cover";
    // The finished panel is centred at y = -28, row 68, and would be green if it were on.
    EXPECT_TRUE(Near(At(dealt, kWidth / 2, 40 + 28), kCard)) << "not finished";
    ExpectLikeReference(dealt, "TrunkOpeningDealt.png");
}

// Buying the cathedral: with no free cabbie of its group the no-cabbie panel shows; with one the
// list shows it selected, with its portrait and its earnings.
TEST_F(PopupPictureTest, DistrictPurchaseWithoutAndWithAFreeCabbie)
{
    Own("market", 3);
    // Adds a cabbie to the state. A null district leaves it unassigned, which is what makes it
    // free for the purchase.
    auto cabbie = [this](const char* id, const char* district) {
        Ref<CabbieRecord> c = Vantix::New<CabbieRecord>();
        c->id = Str(id);
        c->assignedDistrict = district != nullptr ? Str(district) : nullptr;
        state->cabbies->Set(c->id, c);
    };
    cabbie("ann", "market");
    // The assignment is written on both sides, the cabbie naming the district and the district
    // naming the cabbie, so the state agrees with itself and "ann" does not count as free.
    state->districts->Get(Str("market"))->assignedCabbie = Str("ann");
    // Builds a fresh purchase screen for the cathedral and runs it until it settles. It is called
    // twice, and the two ids are set on every call so that the second screen does not depend on
    // what the first left in the flow.
    auto open = [this]() {
        flow->SetVariable(Str(ScreenNames::kDistrictIdVariable), Str("cathedral").As<System::Object>());
        flow->SetVariable(Str(ScreenNames::kLocationIdVariable), Str("old_town").As<System::Object>());
        Ref<ZE::GameObject> card = Card("purchase");
        // Kept inactive while it is wired, so the screen wakes with all its fields set and not
        // halfway through the assignments below.
        card->SetActive(false);
        Ref<DistrictPurchaseScreen> screen = card->AddComponent<DistrictPurchaseScreen>();
        Ref<ZE::GameObject> templ = Box("item", card, 0, 0, 10, 12, kWhite);
        Ref<DistrictCabbieItem> item = templ->AddComponent<DistrictCabbieItem>();
        item->visibleObject = Node("visible", templ, 10, 12);
        templ->AddComponent<ZE::UI::Button>();
        // The item is only the pattern for the list's entries; left active, it would be drawn
        // itself as a white box in the middle of the card.
        templ->SetActive(false);
        screen->itemPrefab = item;
        Ref<ZE::GameObject> list = Box("list", card, 0, 14, 40, 16, kTeal);
        Ref<ZE::GameObject> viewport = Node("viewport", list, 40, 16);
        screen->viewport = viewport->get_transform();
        screen->listContent = Node("content", viewport, 40, 16);
        screen->listPanel = list;
        // Takes the same place as the list and is added after it, so one pixel at row 26 gives
        // purple when it shows and not the list's teal.
        screen->noCabbiePanel = Box("none", card, 0, 14, 40, 16, kPurple);
        screen->earningsPanel = Box("earnings", card, 8, -8, 20, 6, kGold)->get_transform();
        screen->portraitImage = Panel("portrait", card, -12, -8, 10, 10, kWhite);
        screen->portraitPlaceholder = Solid(kGreen);
        screen->selectionMarker = Node("marker", card, 2, 2);
        Ref<ZE::UI::Button> confirm = ButtonBox("confirm", card, 0, -28, kGold);
        // Starts switched off, so finding it enabled later shows that the screen did it after
        // selecting a cabbie.
        confirm->SetInteractable(false);
        screen->confirmButton = confirm;
        card->SetActive(true);
        // Four frames, twice what Shot runs, give the screen time to fill its list and make its
        // selection. The callers then use Render without further frames.
        for (int i = 0; i < 4; ++i)
            Frame();
        return screen;
    };
    Ref<DistrictPurchaseScreen> first = open();
    const std::vector<uint8_t> none = Render();
    EXPECT_TRUE(Near(At(none, kWidth / 2, 40 - 14), kPurple)) << "the no-cabbie panel";
    ExpectLikeReference(none, "DistrictPurchaseNoCabbie.png");
    EXPECT_FALSE(first->confirmButton->GetInteractable());
    // Removed at once, because the first card would otherwise still be on the canvas when the
    // second is drawn in the same place.
    ZE::Object::DestroyImmediate(first->get_gameObject());

    // "ann" is still assigned to the market, so "bo" is the one free cabbie and the selection can
    // only be him.
    cabbie("bo", nullptr);
    Ref<DistrictPurchaseScreen> second = open();
    EXPECT_TRUE(second->confirmButton->GetInteractable()) << "a cabbie is selected";
    const std::vector<uint8_t> chosen = Render();
    // The portrait is centred at (-12, -8), which is row 48. Its panel is white, so green can only
    // come from the placeholder sprite.
    EXPECT_TRUE(Near(At(chosen, kWidth / 2 - 12, 40 + 8), kGreen)) << "the selected cabbie's portrait";
    EXPECT_TRUE(Near(At(chosen, kWidth / 2 + 8, 40 + 8), kGold)) << "its earnings";
    ExpectLikeReference(chosen, "DistrictPurchaseChosen.png");
}

// The one-button popup with its request's picture, the two-button one with hidden buttons, the
// cost prompt with its flag and without a picture, the information panel with its image and the
// reward preview with its second picture: each shows exactly the parts its data switches on.
TEST_F(PopupPictureTest, RequestPopupsShowThePartsTheirDataSwitchesOn)
{
    // Each case names its reference picture and has a function that puts the data in the flow,
    // adds the popup and wires its parts. The loop below does the rest in the same way for all of
    // them.
    struct Case
    {
        const char* reference;
        std::function<void(Ref<ZE::GameObject>)> open;
    } cases[] = {
        {"ActionPopup.png",
         [this](Ref<ZE::GameObject> card) {
             Ref<PopupRequest> request = Vantix::New<PopupRequest>();
             // The request carries a function rather than a sprite: the popup passes in its own
             // image, and the function gives it the gold sprite. Without that call the picture
             // would stay white.
             request->imageSetup = System::Delegate<void(Ref<ZE::UI::Image>)>::From([](Ref<ZE::UI::Image> image) { image->SetSprite(Solid(kGold)); });
             flow->SetVariable(Str(PopupRequest::kVariable), request);
             Ref<ActionPopup> popup = card->AddComponent<ActionPopup>();
             popup->picture = Panel("picture", card, -10, 20, 16, 16, kWhite);
             popup->button = ButtonBox("button", card, 0, -28, kGreen);
         }},
        {"ChoiceHidden.png",
         [this](Ref<ZE::GameObject> card) {
             Ref<PopupRequest> request = Vantix::New<PopupRequest>();
             // Both buttons are built switched on, so an empty lower edge in the picture means
             // that the popup hid them.
             request->hideButtons = true;
             flow->SetVariable(Str(PopupRequest::kVariable), request);
             Ref<ChoicePopup> popup = card->AddComponent<ChoicePopup>();
             popup->picture = Panel("picture", card, -10, 20, 16, 16, kWhite);
             popup->firstButton = ButtonBox("first", card, 10, -28, kGreen);
             popup->secondButton = ButtonBox("second", card, -10, -28, kGrey);
         }},
        {"CostPromptFlagged.png",
         [this](Ref<ZE::GameObject> card) {
             // Opened with the flag on and no picture, so the green box should be seen and the
             // gold picture panel should not, although both start switched on.
             CostPrompt::Open(Str("cost.free"), Str("a"), Str("b"), true, nullptr, 0, System::Delegate<bool()>::From([]() { return true; }));
             Ref<CostPrompt> prompt = card->AddComponent<CostPrompt>();
             prompt->flagObject = Box("flag", card, 12, 12, 8, 8, kGreen);
             prompt->picture = Panel("picture", card, -10, 12, 12, 12, kGold);
             ButtonBox("confirm", card, 10, -28, kGold);
             ButtonBox("cancel", card, -10, -28, kGrey);
         }},
        {"InfoPanelImage.png",
         [this](Ref<ZE::GameObject> card) {
             // All four texts get the same key, since no text is drawn here and only the image
             // matters to the picture.
             for (const char* v : {InfoPanel::kTitleKeyVariable, InfoPanel::kSubtitleKeyVariable, InfoPanel::kBodyKeyVariable,
                                   InfoPanel::kFourthKeyVariable})
                 flow->SetVariable(Str(v), Str("popup.ok").As<System::Object>());
             flow->SetVariable(Str(InfoPanel::kImageVariable), Str("boost").As<System::Object>());
             Ref<ZE::UI::Image> image = Panel("image", card, 0, 16, 20, 20, kTeal);
             // Starts hidden, so the teal square appears only if the image variable makes the
             // panel switch it on.
             image->get_gameObject()->SetActive(false);
             Ref<InfoPanel> panel = card->AddComponent<InfoPanel>();
             panel->image = image;
             ButtonBox("close", card, 0, -28, kGold);
         }},
        {"RewardPreviewSecond.png",
         [this](Ref<ZE::GameObject> card) {
             TrunkRewardEntry entry;
             // This flag is what calls for the second picture. That one starts hidden below and
             // has its own place on the right, so purple there shows that the flag was followed.
             entry.alternateFlag = 1;
             flow->SetVariableValue(Str(TrunkRewardEntry::kVariable), entry);
             Ref<RewardPreviewView> view = card->AddComponent<RewardPreviewView>();
             view->firstPicture = Panel("first", card, -10, 16, 14, 14, kGold);
             view->secondPicture = Panel("second", card, 10, 16, 14, 14, kPurple);
             view->secondPicture->get_gameObject()->SetActive(false);
             ButtonBox("watch", card, 10, -28, kGold);
             ButtonBox("close", card, -10, -28, kGrey);
         }},
    };
    for (const Case& c : cases)
    {
        // Wired before it wakes, as a scene's objects are.
        Ref<ZE::GameObject> card = Card(c.reference);
        // The open functions add the component first and set its fields afterwards, so an active
        // card would wake the popup before its parts were known.
        card->SetActive(false);
        c.open(card);
        card->SetActive(true);
        const std::vector<uint8_t> shown = Shot();
        // Stops the test here when nothing was rendered, as there would be no picture to compare.
        ASSERT_FALSE(shown.empty());
        ExpectLikeReference(shown, c.reference);
        // All cards take the same place on the canvas, so each one has to be gone before the next
        // is drawn.
        ZE::Object::DestroyImmediate(card);
    }
}

// The popups that show only texts and their buttons: the panel and the buttons are what the
// picture has.
TEST_F(PopupPictureTest, TextPopupsShowTheirPanelAndButtons)
{
    // As above, with the number of buttons added. The loop places them itself, because no field of
    // these popups is wired to them.
    struct Case
    {
        const char* reference;
        int buttons;
        std::function<void(Ref<ZE::GameObject>)> open;
    } cases[] = {
        {"MultiplierPurchase.png", 2, [](Ref<ZE::GameObject> card) { card->AddComponent<MultiplierPurchasePanel>(); }},
        {"PrestigeConfirm.png", 2, [](Ref<ZE::GameObject> card) { card->AddComponent<PrestigeConfirmPanel>(); }},
        {"MessageDialog.png", 1,
         [](Ref<ZE::GameObject> card) {
             // The dialog's message is chosen before the component is added, so it is there when
             // the dialog wakes.
             MessageDialog::ShowFixedA();
             card->AddComponent<MessageDialog>();
         }},
        {"SocialPrompt.png", 2, [](Ref<ZE::GameObject> card) { card->AddComponent<SocialSignInPrompt>(); }},
    };
    for (const Case& c : cases)
    {
        Ref<ZE::GameObject> card = Card(c.reference);
        // The card stays active here: these open functions set no fields after adding the
        // component, so it may wake at once.
        c.open(card);
        if (c.buttons == 2)
        {
            ButtonBox("cancel", card, -10, -28, kGrey);
            ButtonBox("confirm", card, 10, -28, kGold);
        }
        else
            ButtonBox("ok", card, 0, -28, kGold);
        const std::vector<uint8_t> shown = Shot();
        ASSERT_FALSE(shown.empty());
        // The buttons lie around row 68, far from this pixel at the centre, so it shows whether
        // the popup left its own panel visible. The reference name in the message tells which case
        // failed.
        EXPECT_TRUE(Near(At(shown, kWidth / 2, 40), kCard)) << c.reference;
        ExpectLikeReference(shown, c.reference);
        ZE::Object::DestroyImmediate(card);
    }
}
} // namespace
