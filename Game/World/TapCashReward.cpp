/*
 * Pays cash for taps within a quota per time window. Start copies the quota and window length from
 * the settings, Update reopens the window when it has run out, and OnObjectTapped filters the tap,
 * counts it, draws an amount, adds it to the cash and broadcasts a notice. Before Start the quota
 * is 0, so no tap pays.
 */
#include "Game/World/TapCashReward.h"

#include "Game/Components/BonusPickup.h"
#include "Game/World/WorldComponents.h"

#include <algorithm>
#include <cmath>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/Input/GameInputModule.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Mathf.h"

namespace Game
{
namespace ZE = ZavelEngine;

namespace
{
Ref<RewardEffectSettings> Settings() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetRewardEffectSettings(); }
} // namespace

TapCashReward::TapCashReward() { ComponentSingleton<TapCashReward>::Construct(this); }

Ref<TapCashReward> TapCashReward::GetInstanceOrNull() { return ComponentSingleton<TapCashReward>::GetInstanceOrNull(); }

void TapCashReward::OnDestroy()
{
    // A second instance being destroyed must not clear the one that is registered.
    if (ComponentSingleton<TapCashReward>::GetInstanceOrNull().Get() == this)
        ComponentSingleton<TapCashReward>::ClearInstance();
}

void TapCashReward::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    Ref<RewardEffectSettings> s = Settings();
    tapsPerWindow = s->tapsPerWindow;
    windowLength = s->tapWindow;
    windowStart = GameClock::NowMilliseconds();
}

void TapCashReward::Update()
{
    const int64_t now = GameClock::NowMilliseconds();
    // windowLength is in seconds: at 2.0, a window begun at 10000 is reset on the first update
    // after 12000, and the next one begins at that update's time.
    if (now > windowStart + static_cast<int64_t>(windowLength * 1000.0f))
    {
        tapsInWindow = 0;
        windowStart = now;
    }
}

double TapCashReward::Gaussian(double mean, double deviation, double u1, double u2)
{
    // log(0) is minus infinity; the lower bound keeps a draw within about 5.7 deviations of the
    // mean.
    u1 = std::clamp(u1, 1e-7, 1.0);
    return mean + deviation * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.14159265358979323846 * u2);
}

int32_t TapCashReward::AmountFor(double drawn, int32_t base, int32_t most)
{
    if (most < 1)
        return base;
    // The sign is dropped, the value held in [1, most] and the fraction cut off: with most at 10,
    // -3.7 gives 3, 0.2 gives 1 and 14 gives 10.
    return static_cast<int32_t>(std::clamp(std::fabs(drawn), 1.0, static_cast<double>(most)));
}

void TapCashReward::OnObjectTapped(Ref<ZE::GameObject> tapped)
{
    if (!ZE::Object::OperatorBool(tapped))
        return;
    // The input module reports whatever is under the finger, the HUD's screens included: only
    // the city's own objects pay.
    if (tapped->GetSceneHandle() != get_gameObject()->GetSceneHandle())
        return;
    Ref<RewardEffectSettings> s = Settings();
    const int32_t base = s->tapAmount;
    if (base < 1 || tapsInWindow >= tapsPerWindow)
        return;
    // Passengers, earnable signs and bonus pickups handle their own taps.
    if (ZE::Object::OperatorBool(tapped->GetComponentInParent<PassengerPin>()) ||
        ZE::Object::OperatorBool(tapped->GetComponentInParent<EarnableMarker>()) ||
        ZE::Object::OperatorBool(tapped->GetComponentInParent<BonusPickup>()))
        return;
    // Counted after the filters, so taps refused above use up none of the quota.
    ++tapsInWindow;
    const double drawn = s->tapAmountMax >= 1 ? Gaussian(0.0, s->tapAmountSpread, ZE::Random::get_value(), ZE::Random::get_value()) : 0.0;
    const BigInt amount(static_cast<int64_t>(AmountFor(drawn, base, s->tapAmountMax)));
    Ref<GameServices> root = GameServices::Get();
    root->SetCash(root->GetCash() + amount);
    Ref<EarningNotice> notice = Vantix::New<EarningNotice>();
    const ZE::Vector2 pointer = GameInputModule::GetPointerPosition();
    notice->position = ZE::Vector3(pointer.x, pointer.y, 0);
    notice->amount = amount;
    Singleton<MessageBus>::GetInstance()->Broadcast(Vantix::Str(kRewardNoticeMessage), notice);
}
} // namespace Game

VANTIX_DEFINE(Game::TapCashReward, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TapCashReward", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(OnDestroy);
    // This handler forwards to OnObjectTapped, which is not registered itself.
    VANTIX_METHOD(OnObjectReleased);
}
