#include "Game/UI/Screens/HudLabels.h"

#include <cfloat>
#include <cmath>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/UI/Screens/TabRelay.h"
// The store's fields need their classes whole.
#include "Game/UI/Hud/ScrollHelpers.h"
#include "Game/UI/Kit/TrunkSlotView.h"
#include "Game/UI/Screens/ShopTiles.h"
#include "Game/UI/Screens/TrunkStoreScreen.h"

namespace Game
{
namespace SN = ScreenNames;
using Vantix::BigInteger;
using Vantix::Str;

namespace
{
Ref<FlowController> Flow() { return Singleton<FlowController>::GetInstance(); }
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
StringRef WithValue(const char* key, StringRef value)
{
    Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(2);
    (*pairs)[0] = Str(SN::kValueToken);
    (*pairs)[1] = value;
    return Texts()->GetWithReplacements(Str(key), pairs);
}
} // namespace

// ---- premium currency ----------------------------------------------------------------------

void PremiumCounter::Update()
{
    // The premium currency changes on many paths (milestones, rewards, the trunk store, purchases)
    // and its setter announces none: waiting for a message left the label on the old amount. The
    // label compares every frame instead, as the cash counter does; Refresh writes only a change.
    Refresh();
    dirty = false;
}

void PremiumCounter::Refresh()
{
    const BigInteger amount = GameServices::Get()->GetPremiumCurrency();
    if (amount == shownAmount)
        return;
    StringRef text;
    if (amount > BigInteger(static_cast<int64_t>(displayCap)))
        text = WithValue(kCappedKey, Texts()->FormatBigNumber(BigInteger(static_cast<int64_t>(displayCap)), true, 0, 7, 3));
    else
        text = Texts()->FormatBigNumber(amount, true, 0, 7, 3);
    amountText->SetText(text);
    shownAmount = amount;
}

void PremiumCounter::OnTap()
{
    Ref<FlowController> flow = Flow();
    if (!flow->GetCondition(Str(kStoreTapBlockedCondition)))
    {
        // The store takes the request when it builds; one already shown builds again for it.
        flow->SetVariableBool(Str(TrunkStoreScreen::kScrollRequestVariable), true);
        flow->TriggerTransition(Str(kOpenStoreTrigger));
        Singleton<MessageBus>::GetInstance()->Broadcast(Str(TabRelay::kStoreStaleMessage));
    }
    SoundEffectPlayer::Play(Str(SN::kButtonSound));
}

// ---- earnings rate -------------------------------------------------------------------------

double EarningsRateLabel::CurrentRate()
{
    // What the districts pay: each owned district's trips an hour at its trip income under the
    // running boosts and multipliers, the sum the district view keeps. The service's plain rate
    // leaves out the milestones' speed-ups and every multiplier.
    double total = 0.0;
    for (Ref<DistrictHandle> d : *GameServices::Get()->GetDistricts()->GetOwnedDistrictHandles())
        total += d->GetHourlyIncome();
    return total < DBL_MAX ? total : DBL_MAX;
}

BigInteger EarningsRateLabel::ShownOf(double rate) { return BigInteger::FromDouble(std::nearbyint(rate)); }

BigInteger EarningsRateLabel::PreviewOf(double rate, double oldMultiplier, double newMultiplier)
{
    double p = rate * oldMultiplier;
    double divisor = newMultiplier;
    if (p > DBL_MAX)
    {
        p = DBL_MAX;
        divisor = 1.0;
    }
    if (newMultiplier > DBL_MAX)
        divisor = 1.0;
    double value = p / divisor;
    if (!(value <= DBL_MAX))
        value = DBL_MAX;
    return BigInteger::FromDouble(value + 0.001);
}

void EarningsRateLabel::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    Refresh();
}

void EarningsRateLabel::Update()
{
    if (refreshRequested)
    {
        refreshRequested = false;
        Refresh();
        return;
    }
    // A level bought, a district or cabbie changed, a boost started or ended: no one message
    // covers them all, so the label compares every frame (Show writes only a change) and bumps
    // when the rate grew.
    OnRateChanged();
}

void EarningsRateLabel::Refresh()
{
    ShowCurrent();
    Ref<FlowController> flow = Flow();
    const StringRef oldName = Str(HudNames::kOldMultiplierVariable), newName = Str(HudNames::kNewMultiplierVariable);
    if (flow->HasVariable(oldName) && flow->HasVariable(newName) && flow->GetCondition(Str(SN::kHudBlockedCondition)))
    {
        Singleton<MessageBus>::GetInstance()->Broadcast(Str(kPreviewMessage));
        Show(PreviewOf(CurrentRate(), flow->GetVariableDouble(oldName), flow->GetVariableDouble(newName)));
    }
}

void EarningsRateLabel::ShowCurrent()
{
    if (Flow()->GetCondition(Str(SN::kHudBlockedCondition)))
        return;
    Show(ShownOf(CurrentRate()));
}

void EarningsRateLabel::Show(const BigInteger& value)
{
    if (value == shownValue)
        return;
    text->SetText(WithValue(kRateKey, Texts()->FormatMoney(value, 7, 2, 3)));
    shownValue = value;
}

void EarningsRateLabel::OnRateChanged()
{
    if (Flow()->GetCondition(Str(SN::kHudBlockedCondition)))
        return; // the preview stays until the HUD is released
    const double rate = CurrentRate();
    const BigInteger value = ShownOf(rate);
    if (value == shownValue)
        return;
    if (shownValue < BigInteger::FromDouble(rate) && ZavelEngine::Object::OperatorBool(animator))
        animator->SetTrigger(Str(kBumpTrigger));
    Show(value);
}

void EarningsRateLabel::OnBump()
{
    animator->SetTrigger(Str(kBumpTrigger));
    ShowCurrent();
}
} // namespace Game

VANTIX_DEFINE(Game::PremiumCounter, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PremiumCounter", Vantix::kTypePublic)
{
    VANTIX_METHOD(MarkDirty);
    VANTIX_METHOD(OnTap);
}
VANTIX_DEFINE(Game::EarningsRateLabel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "EarningsRateLabel", Vantix::kTypePublic)
{
    VANTIX_METHOD(RequestRefresh);
    VANTIX_METHOD(OnRateChanged);
    VANTIX_METHOD(OnBump);
}
