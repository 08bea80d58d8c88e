/*
 * Turns posted gains into toast objects, in two halves. Post wraps a gain in a request and
 * broadcasts it; the queue that receives it appends it to its list, and TryShowNext, run every
 * frame, takes at most one request from the front, creates a view and lets Fill pick the show
 * operation for its kind. The view then runs itself: its Update starts the animation once the flow
 * is free, and a premium-currency toast also sends off its reward flight. Both halves test the
 * same hold conditions, before a view is created and before it starts moving.
 */
#include "Game/UI/Screens/Toasts.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/IncomeModifiers.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Hud/SmallHudComponents.h"
#include "Game/UI/Kit/RewardFlight.h"
#include "Game/UI/Popups/MessagePopup.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/Reward.h"
#include "Game/World/RewardGoals.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace SN = ScreenNames;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
Ref<FlowController> Flow() { return Singleton<FlowController>::GetInstance(); }
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
Ref<MasterData> Data() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }

void SetActive(Ref<ZE::GameObject> go, bool on)
{
    if (go->get_activeSelf() != on)
        go->SetActive(on);
}
void SetActive(Ref<ZE::Component> c, bool on) { SetActive(c->get_gameObject(), on); }

// The replacements are a flat array of token and value in turn, so its length is twice the number
// of tokens.
StringRef WithValue(const char* key, StringRef value)
{
    Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(2);
    (*pairs)[0] = Str(SN::kValueToken);
    (*pairs)[1] = (value);
    return Texts()->GetWithReplacements(Str(key), pairs);
}
StringRef CountText(double count)
{
    return WithValue(ToastView::kAmountKey, Texts()->FormatBigNumber(BigInt::FromDouble(count), true, 2, 7, 3));
}
// Never returns null: null entries are passed over, the first match wins, and an id with no match
// throws. For a queued toast TryShowNext catches that and drops the toast.
Ref<RewardCycleEntry> FindEntry(StringRef entryId)
{
    for (Ref<RewardCycleEntry> e : *Data()->GetRewardCycleSettings()->entries)
        if (e.Get() != nullptr && System::String::Equals(e->id.Get(), entryId.Get()))
            return e;
    Vantix::Throw<System::KeyNotFoundException>(Vantix::Format("The reward entry {0} is not in the reward cycle", entryId)->ToUTF8().c_str());
}
} // namespace

// ---- the view -------------------------------------------------------------------------------

void ToastView::SetLayouts(bool cabbie, bool item, bool reward)
{
    cabbieLayout->SetActive(cabbie);
    itemLayout->SetActive(item);
    rewardLayout->SetActive(reward);
}

void ToastView::SetHighlight(bool on) { highlight->set_enabled(on); }

// Each kind starts from a hidden card progress: only the cabbie layout shows it again.
void ToastView::HideCardProgress()
{
    if (ZE::Object::OperatorBool(cardProgress))
        SetActive(cardProgress.As<ZE::Component>(), false);
}

// Keeps the id in cabbieId before loading the portrait, because ReleasePortrait needs it later to
// let go of the same image.
void ToastView::ShowCabbieCards(StringRef id, double count)
{
    HideCardProgress();
    cabbieId = id;
    Ref<CabbieDefinition> def = Data()->GetCabbieDefinitions()->Get(id);
    ImageLoader::LoadCabbieImage(portrait, id, portrait, nullptr);
    Ref<ZE::RectTransform> rect = portrait->get_transform().As<ZE::RectTransform>();
    // The definition's scale multiplies the scale the portrait already has, and the offsets are
    // multiplied by the result: from a local scale of 1, an imageScale of 0.5 and an offset of 20
    // give a scale of 0.5 and a position of 10. A second fill would shrink it to 0.25.
    const float s = def->imageScale;
    ZE::Vector3 scale = rect->get_localScale();
    scale = ZE::Vector3(scale.x * s, scale.y * s, scale.z);
    rect->set_localScale(scale);
    Vantix::ArrayRef<float> offsets = def->imageOffsets;
    rect->set_anchoredPosition(ZE::Vector2(scale.x * (*offsets)[0], scale.y * (*offsets)[1]));
    SetActive(portrait.As<ZE::Component>(), true);
    SetActive(rewardProgressMarker, false);
    SetActive(currencyIcon, false);
    SetActive(itemIcon.As<ZE::Component>(), false);
    SetActive(rewardCompleteMarker, false);
    SetHighlight(true);

    StringRef name = id;
    Singleton<MasterDataManager>::GetInstance()->GetNameLookup()->TryGetCabbieName(id, name);
    Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(2);
    (*pairs)[0] = (Str(SN::kNameToken));
    (*pairs)[1] = (name);
    cabbieNameText->SetText(Texts()->GetWithReplacements(Str(kCabbieNameKey), pairs));
    cardCountText->SetText(CountText(count));
    if (ZE::Object::OperatorBool(cardProgress))
    {
        SetActive(cardProgress.As<ZE::Component>(), true);
        if (!System::String::IsNullOrEmpty(id.Get()))
        {
            Ref<CabbieFacade> cabbies = GameServices::Get()->GetCabbies();
            const int64_t held = cabbies->GetCardCount(id);
            const int64_t needed = cabbies->GetCardsRequiredAt(id, 0); // 0 at the maximum level
            cardProgress->SetProgressLong(held, needed);
            // At the maximum level needed is 0, so the enough marker shows even with no cards;
            // with 3 held of 5 the missing marker does. Each marker is optional.
            if (ZE::Object::OperatorBool(cardsMissingObject))
                SetActive(cardsMissingObject, held < needed);
            if (ZE::Object::OperatorBool(cardsEnoughObject))
                SetActive(cardsEnoughObject, held >= needed);
        }
    }
    SetLayouts(true, false, false);
}

// Shares the item layout with the boost and premium-currency toasts, so each of the three sets
// every icon and marker itself instead of relying on the prefab's state.
void ToastView::ShowTrunks(StringRef id, double count)
{
    HideCardProgress();
    Ref<ArtReference> art = Data()->GetArtReferences()->Get(ArtNames::ToIconName(id));
    SetActive(currencyIcon, false);
    SetActive(rewardProgressMarker, false);
    SetActive(itemIcon.As<ZE::Component>(), true);
    ImageLoader::LoadImageWithPrefix6(itemIcon, art->GetResourceName());
    SetActive(portrait.As<ZE::Component>(), false);
    SetActive(rewardCompleteMarker, false);
    SetHighlight(true);

    Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(2);
    (*pairs)[0] = (Str(SN::kNameToken));
    (*pairs)[1] = (Texts()->Get(Data()->GetTrunkSettings()->GetTrunkTypes()->Get(id)->nameKey));
    titleText->SetText(Texts()->GetWithReplacements(Str(kTrunkTitleKey), pairs));
    amountText->SetText(CountText(count));
    SetLayouts(false, true, false);
}

void ToastView::ShowBoost(double multiplier)
{
    HideCardProgress();
    itemIcon->SetSprite(boostSprite);
    SetActive(currencyIcon, false);
    SetActive(rewardProgressMarker, false);
    SetActive(itemIcon.As<ZE::Component>(), true);
    SetActive(portrait.As<ZE::Component>(), false);
    SetActive(rewardCompleteMarker, false);
    SetHighlight(false);
    titleText->SetText(Texts()->Get(Str(kBoostTitleKey)));
    amountText->SetText(WithValue(kMultiplierKey, Texts()->FormatShortDouble(true, 0, 4, false, multiplier)));
    SetLayouts(false, true, false);
}

void ToastView::ShowPremiumCurrency(double amount)
{
    HideCardProgress();
    SetActive(currencyIcon, true);
    SetActive(rewardProgressMarker, false);
    SetActive(itemIcon.As<ZE::Component>(), false);
    SetActive(portrait.As<ZE::Component>(), false);
    SetActive(rewardCompleteMarker, false);
    SetHighlight(false);
    titleText->SetText(Texts()->Get(Str(kPremiumTitleKey)));
    amountText->SetText(CountText(amount));
    SetLayouts(false, true, false);
    // Only noted here: Update sends the flight once flyOrigin is active in the scene, and an
    // amount of 0 sends none.
    pendingFlyAmount = amount;
}

// Goes through every object instead of stopping at the first match, so that the others are
// switched off. An object with no key at its index counts as no match. With the keys a, b, a and
// the key a, the first and third are switched on and matches ends at 2, which logs an error.
void ToastView::SelectDisplayObject(StringRef key)
{
    int32_t matches = 0;
    const int32_t n = displayObjects.Get() != nullptr ? displayObjects->Length() : 0;
    for (int32_t i = 0; i < n; ++i)
    {
        const bool match = i < displayKeys->Length() && System::String::Equals((*displayKeys)[i].Get(), key.Get());
        (*displayObjects)[i]->SetActive(match);
        matches += match ? 1 : 0;
    }
    if (matches == 0)
        LogUtil::ErrorWithContext(key, Str(kNoDisplayMatchText));
    else if (matches > 1)
        LogUtil::ErrorWithContext(key, Str(kSeveralDisplayMatchesText));
}

void ToastView::ShowRewardEntry(StringRef entryId, bool complete)
{
    HideCardProgress();
    FindEntry(entryId); // an id the reward cycle lacks fails before anything changes
    SetActive(rewardProgressMarker, !complete);
    SetActive(rewardCompleteMarker, complete);
    SetActive(currencyIcon, false);
    SetActive(itemIcon.As<ZE::Component>(), false);
    SetActive(portrait.As<ZE::Component>(), false);
    SetHighlight(false);
    SelectDisplayObject(GameServices::Get()->GetRewardCycle()->GetEntryDisplayField(entryId));
    SetLayouts(false, false, true);
}

void ToastView::ShowRewardComplete(StringRef entryId)
{
    ShowRewardEntry(entryId, true);
    rewardIcon->SetSprite(rewardCompleteSprite);
    // The entry's title names its target by tokens, as the reward cycle's own panels fill them.
    Ref<RewardCycleEntry> entry = FindEntry(entryId);
    Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(6);
    (*pairs)[0] = Str(RewardGoalTracker::kTokens[0]);
    (*pairs)[1] = Localization::FormatBigWithFormat(entry->goalTarget, 0);
    (*pairs)[2] = Str(RewardGoalTracker::kTokens[1]);
    (*pairs)[3] = Texts()->FormatMoney(entry->goalTarget, 7, 2, 3);
    (*pairs)[4] = Str(RewardGoalTracker::kTokens[2]);
    (*pairs)[5] = Texts()->FormatMoney(entry->goalTarget, 7, 2, 0);
    rewardText->SetText(Texts()->GetWithReplacements(entry->titleKey, pairs));
}

void ToastView::ShowRewardProgress(StringRef entryId, double fraction)
{
    ShowRewardEntry(entryId, false);
    rewardText->SetText(WithValue(kMilestoneKey, Texts()->FormatFixedDouble(0, fraction * 100.0)));
}

void ToastView::Dismiss() { ZE::Object::Destroy(get_gameObject().As<ZE::Object>(), 0.0f); }

// Clears the id after the release, so a second call, such as the one from OnDestroy, returns at
// once and the image is released just once. Toasts without a portrait never set the id and return
// here too.
void ToastView::ReleasePortrait()
{
    if (System::String::IsNullOrEmpty(cabbieId.Get()))
        return;
    ImageLoader::ReleaseCabbieImage(portrait, cabbieId);
    cabbieId = System::String::Empty();
}

// This code never sets the show flag back to false, so a hold that begins after a toast has
// started does not stop its animation; only a toast still waiting is frozen.
void ToastView::Update()
{
    Ref<FlowController> flow = Flow();
    const StringRef show = Str(kShowParameter);
    if (flow->HasTransitioned())
    {
        // Frozen: a toast that has not started showing waits for the transition to end.
        if (animator->get_enabled() && !animator->GetBool(show))
            animator->set_enabled(false);
        return;
    }
    if (!ToastQueue::IsHeld())
    {
        if (!animator->get_enabled())
            animator->set_enabled(true);
        animator->SetBool(show, true);
    }
    else if (animator->get_enabled() && !animator->GetBool(show))
        animator->set_enabled(false);
    // Reached while toasts are held as well, but not during a transition. Clearing the amount
    // after the broadcast keeps the flight to a single one.
    if (pendingFlyAmount != 0.0 && flyOrigin->get_gameObject()->get_activeInHierarchy())
    {
        RewardFlyRequest request;
        request.startPosition = flyOrigin->get_transform()->get_position();
        request.amount = BigInt::FromDouble(pendingFlyAmount);
        request.kind = kPremiumFlyKind;
        request.specialItem = true; // premium currency
        Singleton<MessageBus>::GetInstance()->Broadcast(Str(KitNames::kRewardFlyMessage),
                                                        Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(request))),
                                                        ZE::SendMessageOptions::DontRequireReceiver);
        pendingFlyAmount = 0.0;
    }
}

// ---- the queue ------------------------------------------------------------------------------

ToastQueue::ToastQueue() : requests(Vantix::New<Vantix::List<Ref<ToastRequest>>>()) {}

// Without a message bus the request is dropped silently. A null id becomes the empty string, so a
// request made here never carries a null id.
void ToastQueue::Post(int32_t kind, StringRef id, double value)
{
    Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance();
    if (bus.Get() == nullptr)
        return;
    Ref<ToastRequest> r = Vantix::New<ToastRequest>();
    r->id = id.Get() != nullptr ? id : System::String::Empty();
    r->value = value;
    r->kind = kind;
    bus->Broadcast(Str(SN::kToastMessage), r.As<System::Object>(), ZE::SendMessageOptions::DontRequireReceiver);
}

// The kind numbers are the values of ToastKind, which Fill casts back, so the two must change
// together. Counts widen from int to double, which holds every 32-bit value exactly.
void ToastQueue::PostCabbieCards(StringRef cabbieId, int32_t count) { Post(0, cabbieId, count); }
void ToastQueue::PostTrunks(StringRef trunkTypeId, int32_t count) { Post(1, trunkTypeId, count); }
void ToastQueue::PostPremiumCurrency(int32_t amount) { Post(2, nullptr, amount); }
// Reads the multiplier when posting, so a toast that waits shows the value of that moment, not of
// the moment it appears.
void ToastQueue::PostBoost() { Post(3, nullptr, GameServices::Get()->GetBoosts()->GetTotalMultiplier()); }

double ToastQueue::TotalBoostMultiplier() { return GameServices::Get()->GetBoosts()->GetTotalMultiplier(); }

void ToastQueue::OnGoalNotice(Ref<System::Object> notice)
{
    Ref<GoalNoticeData> n = notice.As<GoalNoticeData>();
    if (n->kind == 4)
        PostRewardComplete(n->entryId);
    else if (n->kind == 5)
        PostRewardProgress(n->entryId, n->fraction);
}

void ToastQueue::PostRewardComplete(StringRef entryId) { Post(4, entryId, 0.0); }
void ToastQueue::PostRewardProgress(StringRef entryId, double fraction) { Post(5, entryId, fraction); }

// Waiting views ask this each frame. The queue's paused flag is not part of it: Pause stops new
// views, while one already created still starts. The popup variable is read only after HasVariable
// confirms it exists.
bool ToastQueue::IsHeld()
{
    Ref<FlowController> flow = Flow();
    const StringRef popupOpen = Str(SN::kPopupOpenVariable);
    return flow->IsFixedMachineInState(Str(SN::kToastHoldState)) || flow->GetCondition(Str(SN::kToastHoldCondition)) ||
           MessagePopup::IsOpen() || (flow->HasVariable(popupOpen) && flow->GetVariableBool(popupOpen)) ||
           flow->GetCondition(Str(SN::kModalCondition));
}

// Listening comes first, because PostBoost broadcasts and this queue has to hear its own request.
// The ready variable is set last, when requests can be received.
void ToastQueue::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    Ref<FlowController> flow = Flow();
    const StringRef boost = Str(SN::kBoostToastVariable);
    if (flow->HasVariable(boost))
    {
        PostBoost();
        flow->TakeVariableBool(boost);
        // Holds back every request, not just the boost: with the default firstDelay of 2 seconds,
        // a start at 10000 ms makes 12000 the due time.
        nextDueTime = GameClock::NowMilliseconds() + GameClock::SecondsToMilliseconds(firstDelay);
    }
    flow->SetVariableBool(Str(SN::kToastReadyVariable), true);
}

// Every early return leaves the list and the due time as they are, so a request outlasts any hold
// and comes up on a later free frame. The checks repeat those of IsHeld and add the transition and
// the pause; a new hold condition belongs in both, or a view could be created and then wait
// frozen.
void ToastQueue::TryShowNext()
{
    if (requests->Count() == 0)
        return;
    const int64_t now = GameClock::NowMilliseconds();
    // The time must be strictly later than the due time: after a toast at 10000 ms with the
    // default interval of 0.5 seconds, 10500 still waits and 10501 passes.
    if (now <= nextDueTime)
        return;
    Ref<FlowController> flow = Flow();
    if (flow->HasTransitioned())
        return;
    if (flow->IsFixedMachineInState(Str(SN::kToastHoldState)))
        return;
    if (MessagePopup::IsOpen())
        return;
    const StringRef popupOpen = Str(SN::kPopupOpenVariable);
    if (flow->HasVariable(popupOpen) && flow->GetVariableBool(popupOpen))
        return;
    if (flow->GetCondition(Str(SN::kToastHoldCondition)))
        return;
    if (flow->GetCondition(Str(SN::kModalCondition)) || paused)
        return;
    // The request leaves the list before it is shown: one that cannot be shown is dropped with
    // one error line instead of being tried again every frame and blocking those behind it.
    Ref<ToastRequest> first = requests->Get(0);
    requests->RemoveAt(0);
    // Moved on before the view is created, so a request that fails uses up its interval too.
    nextDueTime = now + GameClock::SecondsToMilliseconds(interval);
    Ref<ToastView> view;
    try
    {
        view = CreateView();
        Fill(view, first);
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Error(Vantix::Format("The toast of kind {0} for \"{1}\" cannot be shown: {2}", first->kind, first->id,
                                      Str(e.Message().c_str())));
        // The view is null when CreateView threw. Otherwise the half-filled view is removed, and
        // its OnDestroy releases a portrait it had already asked for.
        if (view.Get() != nullptr)
            ZE::Object::Destroy(view->get_gameObject().As<ZE::Object>(), 0.0f);
    }
}

Ref<ToastView> ToastQueue::CreateView()
{
    Ref<ToastView> view = ZE::Object::Instantiate<ToastView>(prefab);
    Ref<ZE::Transform> t = view->get_transform();
    t->SetParent(parent->get_transform(), false);
    t->SetAsFirstSibling();
    // The HUD keeps its template switched off so that it never shows itself: each copy is
    // switched on, to wait folded for its show flag.
    if (!view->get_gameObject()->get_activeSelf())
        view->get_gameObject()->SetActive(true);
    return view;
}

// Shows a request at once, past the list, the due time and the catch of TryShowNext, so a failure
// reaches the caller. The view still waits for holds and transitions in its own Update.
void ToastQueue::Show(Ref<ToastRequest> request) { Fill(CreateView(), request); }

// Currency and boost ignore the request's id, and a completed reward ignores its value. An
// exception from a show operation passes through to the caller.
void ToastQueue::Fill(Ref<ToastView> view, Ref<ToastRequest> request)
{
    switch (static_cast<ToastKind>(request->kind))
    {
    case ToastKind::CabbieCards: view->ShowCabbieCards(request->id, request->value); break;
    case ToastKind::Trunks: view->ShowTrunks(request->id, request->value); break;
    case ToastKind::PremiumCurrency: view->ShowPremiumCurrency(request->value); break;
    case ToastKind::Boost: view->ShowBoost(request->value); break;
    case ToastKind::RewardComplete: view->ShowRewardComplete(request->id); break;
    case ToastKind::RewardProgress: view->ShowRewardProgress(request->id, request->value); break;
    default: break; // an unknown kind leaves the view unfilled
    }
}
} // namespace Game

VANTIX_DEFINE(Game::ToastRequest, System::Object, "Assembly-CSharp.dll", "Game", "ToastRequest", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ToastView, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ToastView", Vantix::kTypePublic)
{
    VANTIX_METHOD(Dismiss);
    VANTIX_METHOD(ReleasePortrait);
}
// EnqueueToast and OnGoalNotice are reached through messages, so their names here are part of the
// contract with the senders.
VANTIX_DEFINE(Game::ToastQueue, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ToastQueue", Vantix::kTypePublic)
{
    VANTIX_METHOD(EnqueueToast);
    VANTIX_METHOD(OnGoalNotice);
    VANTIX_METHOD(Pause);
    VANTIX_METHOD(Resume);
}
