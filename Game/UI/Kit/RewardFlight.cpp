/*
 * Turns a reward request into a timed row of item launches and passes the related popup calls to
 * the launcher on screen. RewardFlightSequencer takes a request from the message bus, reads count,
 * spread and interval for its kind from the master data, picks the item values through
 * RewardFlightRelay and runs the flight as a coroutine on itself. The launcher and the sequencer
 * each register in a singleton slot on construction and give it up on destruction. The flight
 * looks the launcher up again for each item, so it may appear or vanish while a flight runs.
 */
#include "Game/UI/Kit/RewardFlight.h"

#include <cmath>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/UI/Kit/KitNames.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
namespace ZE = ZavelEngine;
using ZE::Object;

namespace
{
Ref<RewardEffectSettings> FlightSettings() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetRewardEffectSettings(); }

// A kind's own entry, else the fallback (a failed TryGetValue writes the type's default).
template<class V> V FlightEntryOr(Vantix::DictionaryRef<int32_t, V> table, int32_t kind, V fallback)
{
    // A missing table counts as a missing entry, so a kind without settings gets the fallback the
    // caller chose: spread 0, one item, or the default interval.
    V value{};
    return table.Get() != nullptr && table->TryGetValue(kind, value) ? value : fallback;
}
} // namespace

ZE::Vector3 RewardFlyRequest::ResolveStart() const
{
    // The converters apply to a given start too: the city's effects send world positions.
    ZE::Vector3 p = Object::OperatorBool(source) ? source->get_transform()->get_position() : startPosition;
    // Both converters are optional and run in a fixed order: B receives what A returned, so
    // swapping them can change the result.
    if (transformA.Get() != nullptr)
        p = transformA->Invoke(p);
    if (transformB.Get() != nullptr)
        p = transformB->Invoke(p);
    return p;
}

// ---- the launcher slot ----

RewardFlyScreen::RewardFlyScreen() { ComponentSingleton<RewardFlyScreen>::Construct(this); }

void RewardFlyScreen::OnDestroy()
{
    // The slot is cleared only while it still holds this object. Otherwise a launcher destroyed
    // after another one took the slot would unregister its successor.
    if (ComponentSingleton<RewardFlyScreen>::GetInstanceOrNull().Get() == this)
        ComponentSingleton<RewardFlyScreen>::ClearInstance();
}

Ref<RewardFlyScreen> RewardFlyScreen::GetInstanceOrNull() { return ComponentSingleton<RewardFlyScreen>::GetInstanceOrNull(); }
bool RewardFlyScreen::HasInstance() { return ComponentSingleton<RewardFlyScreen>::HasInstance(); }

void RewardItemArrival::OnDestroy()
{
    // The counter may be gone before the item is. DontRequireReceiver lets a counter without a
    // handler for the message ignore it.
    if (Object::OperatorBool(counter))
        counter->SendMessage(Vantix::Str(kArrivedMessage), Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(itemValue))),
                             ZE::SendMessageOptions::DontRequireReceiver);
}

// ---- the relay ----

void RewardFlightRelay::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    maxItems = FlightSettings()->maxItems;
}

void RewardFlightRelay::ShowAmountText(Vantix::BigInteger amount, int32_t kind, bool popupStyleA, bool popupStyleB, ZE::Vector3 screenPosition)
{
    // Without a launcher the text is dropped silently, as in ShowBonusPopup.
    if (RewardFlyScreen::HasInstance())
        RewardFlyScreen::GetInstanceOrNull()->ShowAmountText(amount, kind, get_gameObject(), popupStyleA, popupStyleB, screenPosition);
}

void RewardFlightRelay::ShowBonusPopup(ZE::Vector3 screenPosition)
{
    if (RewardFlyScreen::HasInstance())
        RewardFlyScreen::GetInstanceOrNull()->ShowBonusPopup(get_gameObject(), screenPosition);
}

void RewardFlightRelay::ShowAmountPopup(RewardFlyRequest request)
{
    if (!RewardFlyScreen::HasInstance())
    {
        LogUtil::ErrorWithContext(Vantix::Str("RewardFlightRelay"), Vantix::Str("No reward item launcher to show the amount popup"));
        return;
    }
    // The popup uses the resolved start itself, without the random spread that flying items get.
    RewardFlyScreen::GetInstanceOrNull()->ShowAmountPopup(request.amount, request.popupStyleA, request.popupStyleB, request.ResolveStart());
}

void RewardFlightRelay::Shuffle(ListRef<int32_t> list)
{
    // Each pass fixes position j - 1. With three entries, j = 3 picks from indexes 0 to 2 and j =
    // 2 from 0 to 1. k may equal j - 1, which leaves the entry in place; lists of zero or one
    // entry skip the loop.
    for (int32_t j = list->Count(); j >= 2; --j)
    {
        const int32_t k = ZE::Random::RandomRangeInt(0, j);
        const int32_t a = list->Get(j - 1);
        list->Set(j - 1, list->Get(k));
        list->Set(k, a);
    }
}

ListRef<int32_t> RewardFlightRelay::ComputeItemValues(int32_t count, Vantix::BigInteger amount, int32_t maxItems,
                                                      Vantix::Nullable<int32_t> valueOverride)
{
    // The outer max wins over a maxItems of 0, so at least one value comes back even before Start
    // has read the limit.
    const int32_t n = std::max(1, std::min(count, maxItems));
    ListRef<int32_t> result = Vantix::New<Vantix::List<int32_t>>();
    ListRef<Ref<RewardValueTier>> tiers = FlightSettings()->valueTiers;
    // The first tier is read before the override is looked at, so even an overridden request needs
    // a non-empty tier list. Its value also serves amounts of zero or less.
    int32_t low = tiers->Get(0)->value;
    int32_t high = low;
    if (valueOverride.hasValue && valueOverride.value != 0)
    {
        for (int32_t k = 0; k < n; ++k)
            result->Add(valueOverride.value);
        return result;
    }
    double fraction = 1.0;
    const Vantix::BigInteger zero(0);
    if (amount > zero)
    {
        int32_t previous = tiers->Get(0)->value;
        for (int32_t i = 0; i < tiers->Count(); ++i)
        {
            Ref<RewardValueTier> tier = tiers->Get(i);
            // The amount lies below this tier, either under the first one or in a gap after an
            // earlier one. Each item then gets the value of the tier last passed, or the first
            // tier's value.
            if (amount < tier->lower)
            {
                low = high = previous;
                fraction = 1.0;
                break;
            }
            if (amount >= tier->upper)
            {
                // Remembered so that the next tier can mix this value with its own.
                previous = tier->value;
                if (i == tiers->Count() - 1)
                {
                    // Past the last tier: one item of the tier below, the rest of the last.
                    low = tiers->Get(tiers->Count() >= 2 ? i - 1 : i)->value;
                    high = tier->value;
                    fraction = 0.0;
                }
                continue;
            }
            low = previous;
            high = tier->value;
            fraction = 0.5;
            if (tier->lower > zero && tier->upper > zero && tier->upper > tier->lower && amount > tier->lower)
            {
                // The share of low items shrinks as the amount climbs through the tier. For a tier
                // from 100 to 200 and an amount of 150, it is 50 / 100.01, just under 0.5.
                const double span = (tier->upper - tier->lower).ToDouble() + 0.01;
                fraction = std::clamp((tier->upper - amount).ToDouble() / span, 0.0, 1.0);
            }
            break;
        }
    }
    // k / n starts at 0, so the first item is low even at fraction 0.0. With n = 4 and a fraction
    // just under 0.5, k = 0 and 1 give low, and 2 and 3 give high.
    for (int32_t k = 0; k < n; ++k)
        result->Add(static_cast<double>(k) / n <= fraction ? low : high);
    Shuffle(result);
    return result;
}

namespace
{
// The parameters are taken by value because the coroutine outlives the call that creates it;
// references would dangle after the first wait.
Ref<Vantix::Iterator> Flight(RewardFlyRequest request, ListRef<int32_t> itemValues, Ref<ZE::GameObject> source, float interval)
{
    const float spread = FlightEntryOr(FlightSettings()->spreads, request.kind, 0.0f);
    for (int32_t index = 0; index < itemValues->Count(); ++index)
    {
        // The source is read anew for every item: a moving source moves later starts.
        ZE::Vector3 p = request.ResolveStart();
        p.x += ZE::Random::Range(-spread, spread);
        p.y += ZE::Random::Range(-spread, spread);
        if (RewardFlyScreen::HasInstance())
            RewardFlyScreen::GetInstanceOrNull()->LaunchItem(source, itemValues->Get(index), request.specialItem, request.secondaryTarget, p,
                                                                 request.pathOffset, request.pathParameter,
                                                                 request.flightDuration > 0.0f ? request.flightDuration : 0.5f,
                                                                 request.flightFactor > 0.0f ? request.flightFactor : 1.0f);
        // The wait also runs when no launcher took the item, so later items keep their timing.
        co_yield Vantix::New<ZE::WaitForSeconds>(interval);
    }
}
} // namespace

Ref<Vantix::Iterator> RewardFlightRelay::CreateFlight(RewardFlyRequest request, ListRef<int32_t> itemValues, Ref<ZE::GameObject> source,
                                                      float interval)
{
    return Flight(request, itemValues, source, interval);
}

// ---- the sequencer ----

RewardFlightSequencer::RewardFlightSequencer() { ComponentSingleton<RewardFlightSequencer>::Construct(this); }

void RewardFlightSequencer::OnDestroy()
{
    if (ComponentSingleton<RewardFlightSequencer>::GetInstanceOrNull().Get() == this)
        ComponentSingleton<RewardFlightSequencer>::ClearInstance();
}

void RewardFlightSequencer::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    maxItems = FlightSettings()->maxItems;
}

void RewardFlightSequencer::OnRewardFly(Ref<System::Object> boxedRequest)
{
    Play(Vantix::Unbox<RewardFlyRequest>(reinterpret_cast<RtObject*>(Vantix::CheckNotNull(boxedRequest.Get()))));
}

namespace
{
float IntervalOf(int32_t kind)
{
    // Unlike the spread and the count, a kind without its own interval takes its fallback from the
    // settings.
    Ref<RewardEffectSettings> settings = FlightSettings();
    return FlightEntryOr(settings->intervals, kind, settings->defaultInterval);
}
} // namespace

void RewardFlightSequencer::Play(RewardFlyRequest request)
{
    const int32_t count = FlightEntryOr(FlightSettings()->itemCounts, request.kind, 1);
    // A count of 0 in the settings turns the flight off for that kind. It must be caught here,
    // since ComputeItemValues would raise it to 1.
    if (count == 0)
        return;
    // The override is passed with hasValue set even when it is 0; ComputeItemValues treats 0 as no
    // override.
    ListRef<int32_t> values = RewardFlightRelay::ComputeItemValues(count, request.amount, maxItems, Vantix::Nullable<int32_t>(request.itemValueOverride));
    StartCoroutine(RewardFlightRelay::CreateFlight(request, values, get_gameObject(), IntervalOf(request.kind)).As<System::Object>());
}

void RewardFlightSequencer::PlayPrepared(Ref<PreparedRewardFlight> prepared)
{
    // The values were chosen beforehand, so neither the item count, maxItems nor the tiers are
    // applied here; the interval is still looked up by kind.
    StartCoroutine(RewardFlightRelay::CreateFlight(prepared->request, prepared->itemValues, get_gameObject(), IntervalOf(prepared->request.kind))
                       .As<System::Object>());
}
} // namespace Game

VANTIX_DEFINE_STRUCT(Game::RewardFlyRequest, "Assembly-CSharp.dll", "Game", "RewardFlyRequest") {}
VANTIX_DEFINE(Game::PreparedRewardFlight, System::Object, "Assembly-CSharp.dll", "Game", "PreparedRewardFlight", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RewardFlyScreen, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RewardFlyScreen", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RewardItemArrival, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RewardItemArrival", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RewardFlightRelay, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RewardFlightRelay", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RewardFlightSequencer, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RewardFlightSequencer", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnRewardFly);
}
