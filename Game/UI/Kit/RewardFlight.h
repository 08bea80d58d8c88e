// The reward fly-to-counter sequence: when the player earns a reward, small items fly one after
// another from where it happened to the matching counter. This side decides how many items fly,
// which look (item value) each gets, the wait between them and where each starts; the launcher
// on screen (RewardFlyScreen) makes and flies each item.
//
//   message bus "OnRewardFly" (RewardFlyRequest)
//     -> RewardFlightSequencer.Play: count, interval, item values from RewardEffectSettings
//       -> RewardFlightRelay::CreateFlight coroutine: per item, start position (+ spread jitter)
//         -> RewardFlyScreen.LaunchItem
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixCoroutine.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixNullable.h"

namespace Game
{
using Vantix::ListRef;
using Vantix::Ref;

// One reward's flight to its counter, passed by value (boxed on the message bus).
struct RewardFlyRequest
{
    VANTIX_STRUCT(RewardFlyRequest);
    using PositionTransform = Vantix::DelegateRef<ZavelEngine::Vector3(ZavelEngine::Vector3)>;
    VANTIX_FIELD(ZavelEngine::Vector3, startPosition); // used when source is null
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, source);  // when set, its position is the start
    VANTIX_FIELD(PositionTransform, transformA);
    VANTIX_FIELD(PositionTransform, transformB);
    VANTIX_FIELD(Vantix::BigInteger, amount);
    VANTIX_FIELD(int32_t, kind) = 0;
    VANTIX_FIELD(ZavelEngine::Vector3, pathOffset);
    VANTIX_FIELD(float, pathParameter) = 0.0f;
    VANTIX_FIELD(float, flightDuration) = 0.0f; // 0 or less: 0.5 s
    VANTIX_FIELD(float, flightFactor) = 0.0f;   // 0 or less: 1
    VANTIX_FIELD(bool, specialItem) = false;
    VANTIX_FIELD(bool, secondaryTarget) = false;
    VANTIX_FIELD(bool, popupStyleA) = false;
    VANTIX_FIELD(bool, popupStyleB) = false;
    VANTIX_FIELD(int32_t, itemValueOverride) = 0; // 0: the tiers decide

    // The source's position, or the start position without a source, through the transforms.
    ZavelEngine::Vector3 ResolveStart() const;
};

struct PreparedRewardFlight : System::Object
{
    VANTIX_OBJECT(PreparedRewardFlight);
    VANTIX_FIELD(RewardFlyRequest, request);
    VANTIX_FIELD(ListRef<int32_t>, itemValues);
};

// The screen side of the flight: makes an item of a value, flies it to its counter, and shows
// the amount popups. One per scene; the sequencer skips items while there is none.
struct RewardFlyScreen : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RewardFlyScreen);
    RewardFlyScreen();
    void OnDestroy();
    static Ref<RewardFlyScreen> GetInstanceOrNull();
    static bool HasInstance();

    VANTIX_VIRTUAL(void, LaunchItem,
                   (Ref<ZavelEngine::GameObject> source, int32_t itemValue, bool special, bool secondaryTarget, ZavelEngine::Vector3 start,
                    ZavelEngine::Vector3 pathOffset, float pathParameter, float duration, float factor)) {}
    VANTIX_VIRTUAL(void, ShowAmountPopup, (Vantix::BigInteger amount, bool styleA, bool styleB, ZavelEngine::Vector3 position)) {}
    VANTIX_VIRTUAL(void, ShowAmountText,
                   (Vantix::BigInteger amount, int32_t kind, Ref<ZavelEngine::GameObject> source, bool styleA, bool styleB,
                    ZavelEngine::Vector3 screenPosition)) {}
    VANTIX_VIRTUAL(void, ShowBonusPopup, (Ref<ZavelEngine::GameObject> source, ZavelEngine::Vector3 screenPosition)) {}
};

// Rides on a flying item and tells its counter when the item is gone (arrived, or its lifetime
// ran out): the counter receives kArrivedMessage with the boxed item value.
struct RewardItemArrival : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RewardItemArrival);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, counter);
    VANTIX_FIELD(int32_t, itemValue) = 0;
    static constexpr const char* kArrivedMessage = "OnRewardItemArrived";
    void OnDestroy();
};

// Relays the reward display messages to the launcher and owns the shared algorithms; a
// screen-side subclass converts world positions to the screen before calling in.
struct RewardFlightRelay : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RewardFlightRelay);
    VANTIX_FIELD(int32_t, maxItems) = 0;

    void Start();
    void ShowAmountText(Vantix::BigInteger amount, int32_t kind, bool popupStyleA, bool popupStyleB, ZavelEngine::Vector3 screenPosition);
    void ShowBonusPopup(ZavelEngine::Vector3 screenPosition);
    // Without a launcher this is the one case that is reported.
    void ShowAmountPopup(RewardFlyRequest request);

    // `count` clamped to [1, maxItems] item values: the override repeated in order, or low and
    // high tier values split by where the amount lies in its tier, shuffled. An empty tier list
    // raises ArgumentOutOfRangeException.
    static ListRef<int32_t> ComputeItemValues(int32_t count, Vantix::BigInteger amount, int32_t maxItems, Vantix::Nullable<int32_t> valueOverride);
    // The flight: one item per value, `interval` seconds apart; the caller starts it on itself.
    static Ref<Vantix::Iterator> CreateFlight(RewardFlyRequest request, ListRef<int32_t> itemValues, Ref<ZavelEngine::GameObject> source,
                                              float interval);
    // In place: for j = n down to 2, swap j - 1 with a random index in [0, j).
    static void Shuffle(ListRef<int32_t> list);
};

// The reward effects base that screen code names; the city's variant (WorldRewardEffects) derives
// from it.
using RewardEffects = RewardFlightRelay;

// Plays the flight requests broadcast on the message bus. One per scene.
struct RewardFlightSequencer : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RewardFlightSequencer);
    VANTIX_FIELD(int32_t, maxItems) = 0;

    RewardFlightSequencer();
    void OnDestroy();
    void Start();
    // Message receiver (KitNames::kRewardFlyMessage): the boxed RewardFlyRequest.
    void OnRewardFly(Ref<System::Object> boxedRequest);
    void Play(RewardFlyRequest request);
    void PlayPrepared(Ref<PreparedRewardFlight> prepared);
};
} // namespace Game
