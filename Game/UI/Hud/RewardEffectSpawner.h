// The HUD's factory of reward feedback: flying reward icons sent to their counters, floating
// money and multiplier texts, and the HUD's income label. It is the reward flight's launcher, so
// the fly sequencer and the reward effect relays reach it through the launcher slot.
//
//   RewardFlightRelay / RewardFlightSequencer
//     -> RewardFlyScreen (this) -> SpawnIcon / SpawnMoneyText / SpawnMultiplierText / ShowIncome
//       -> icon prefab's TapEffect flies to the counter
#pragma once

#include "Game/UI/Kit/RewardFlight.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixEnum.h"

namespace Game
{
using Vantix::Ref;

// The income label's two animator states, triggered by their names.
enum class IncomeLabelState : int32_t
{
    IncomeShown = 0,
    IncomeHidden = 1,
};

// A spawned reward icon's flight to its counter: from where it was made to the target in
// `flightTime` seconds, bowed sideways by the motion offset (scaled by the motion amount), then
// it is destroyed. Without a target it stays where it was made.
struct TapEffect : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TapEffect);
    VANTIX_FIELD(float, flightTime) = 0.5f;
    VANTIX_FIELD(ZavelEngine::Vector3, target, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, start, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, bow, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, bowAmount, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, speedFactor, Vantix::kFieldNotSerialized) = 1.0f;
    VANTIX_FIELD(float, elapsed, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(bool, hasTarget, Vantix::kFieldNotSerialized) = false;

    void SetTarget(ZavelEngine::Vector3 position);
    void SetMotion(float x, float y, float z, float amount, float time, float factor);
    void Update();
    // Where the icon is at fraction t in [0, 1] of its flight.
    ZavelEngine::Vector3 PositionAt(float t) const;
};

// The text of a floating money or multiplier prefab; the multiplier's `scaled` transform grows
// with the screen.
struct FloatingRewardText : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(FloatingRewardText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, text);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, scaled);
};

struct RewardTextColor : System::Object
{
    VANTIX_OBJECT(RewardTextColor);
    VANTIX_FIELD(int32_t, key) = 0;
    VANTIX_FIELD(ZavelEngine::Color, color);
};

struct RewardEffectSpawner : RewardFlyScreen
{
    VANTIX_OBJECT(RewardEffectSpawner);
    // Kinds 1 to 16 in order, except that kind 6's place holds the alternative prefab.
    VANTIX_FIELD(Vantix::ListRef<Ref<ZavelEngine::GameObject>>, iconPrefabs);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, incomeAnimator);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, incomeText);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, kind6Prefab);
    VANTIX_FIELD(Ref<ZavelEngine::RectTransform>, defaultTarget);
    VANTIX_FIELD(Ref<ZavelEngine::RectTransform>, alternativeTarget);
    VANTIX_FIELD(Ref<ZavelEngine::RectTransform>, secondTarget);
    VANTIX_FIELD(Ref<ZavelEngine::Component>, kind6Parent);
    // Widths as fractions of the screen width.
    VANTIX_FIELD(float, iconScale) = 0.1f;
    VANTIX_FIELD(float, secondIconScale) = 1.0f;
    VANTIX_FIELD(float, moneyTextScale) = 0.1f;
    VANTIX_FIELD(float, multiplierTextScale) = 0.4f;
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, moneyTextPrefab);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, multiplierTextPrefab);
    VANTIX_FIELD(Vantix::ListRef<Ref<RewardTextColor>>, colorEntries);
    VANTIX_FIELD(TextKit::KitColorGradient, firstGradient);
    // 195/255, 145/255, 244/255 ... exactly.
    VANTIX_FIELD(TextKit::KitColorGradient, secondGradient) =
        TextKit::KitColorGradient(ZavelEngine::Color(0.7647059f, 0.5686275f, 0.95686275f, 1), ZavelEngine::Color(0.9411765f, 0.54509807f, 0.9490196f, 1),
                                  ZavelEngine::Color(0.42745098f, 0, 1, 1), ZavelEngine::Color(0.54509807f, 0.19215687f, 0.64705884f, 1));
    VANTIX_FIELD((Vantix::DictionaryRef<int32_t, ZavelEngine::Color>), colorByKey, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, incomeLabelShown, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(TextKit::KitColorGradient, defaultGradient, Vantix::kFieldNotSerialized);

    static constexpr const char* kIncomeCondition = "incomeDisplay";
    static constexpr const char* kMoneyKey = "reward_effect.money";
    static constexpr const char* kNumberToken = "{value}";
    static constexpr const char* kMultiplierSign = "x";
    static constexpr const char* kErrorContext = "RewardEffectSpawner";
    static constexpr const char* kMissingPrefab = "no icon prefab for reward kind ";
    static constexpr const char* kNoParent = "No parent for the reward effect ";
    static constexpr const char* kNoChild = "No reward effect to place under ";

    void Start();
    void Update();

    Ref<ZavelEngine::GameObject> SpawnIcon(Ref<ZavelEngine::GameObject> parent, int32_t kind, bool alternative, bool second,
                                           ZavelEngine::Vector3 position, float motionX, float motionY, float motionZ, float motionW,
                                           float flightTime, float last);
    Ref<ZavelEngine::GameObject> SpawnMoneyText(Vantix::BigInteger amount, int32_t colorKey, Ref<ZavelEngine::GameObject> parent,
                                                bool alternative, bool second, ZavelEngine::Vector3 position);
    Ref<ZavelEngine::GameObject> SpawnMultiplierText(Ref<ZavelEngine::GameObject> parent, ZavelEngine::Vector3 position);
    void ShowIncome(Vantix::BigInteger amount, bool alternative, bool second);
    void ShowIncomeLabel();
    TextKit::KitColorGradient GetFirstGradient() const { return firstGradient; }
    TextKit::KitColorGradient GetSecondGradient() const { return secondGradient; }
    // The prefab of a kind: kinds 1 to 16 their own, any other kind 1's.
    Ref<ZavelEngine::GameObject> PrefabFor(int32_t kind);
    // Amounts in hundredths as the money key shows them.
    static Vantix::StringRef MoneyLine(const Vantix::BigInteger& amount);
    // Under `parent`, keeping the child's world placement; either missing writes a log line.
    static void Reparent(Ref<ZavelEngine::GameObject> child, Ref<ZavelEngine::GameObject> parent);

    // The launcher slot.
    VANTIX_OVERRIDE(void, LaunchItem,
                    (Ref<ZavelEngine::GameObject> source, int32_t itemValue, bool special, bool secondaryTarget, ZavelEngine::Vector3 start,
                     ZavelEngine::Vector3 pathOffset, float pathParameter, float duration, float factor));
    VANTIX_OVERRIDE(void, ShowAmountPopup, (Vantix::BigInteger amount, bool styleA, bool styleB, ZavelEngine::Vector3 position));
    VANTIX_OVERRIDE(void, ShowAmountText,
                    (Vantix::BigInteger amount, int32_t kind, Ref<ZavelEngine::GameObject> source, bool styleA, bool styleB,
                     ZavelEngine::Vector3 screenPosition));
    VANTIX_OVERRIDE(void, ShowBonusPopup, (Ref<ZavelEngine::GameObject> source, ZavelEngine::Vector3 screenPosition));

private:
    float WidthFactor(Ref<ZavelEngine::RectTransform> rect, float fraction) const;
};

// The reward effects of the 3D city: the same operations as the relay, with world positions
// turned into screen positions through the main camera first.
struct WorldRewardEffects : RewardFlightRelay
{
    VANTIX_OBJECT(WorldRewardEffects);
    static constexpr const char* kFlyDebugText = "World reward fly";
    static constexpr const char* kIncomeDebugText = "World income text";

    // Message receivers: the boxed RewardFlyRequest, or the boxed world position.
    void OnRewardFly(Ref<System::Object> boxedRequest);
    void ShowFloatingMoney(RewardFlyRequest request);
    void ShowFloatingMultiplier(ZavelEngine::Vector3 worldPosition);
    void FlyReward(RewardFlyRequest request);
    void ShowIncomeText(RewardFlyRequest request);
    static ZavelEngine::Vector3 WorldToScreen(ZavelEngine::Vector3 worldPosition);
    // Made once, on first use.
    static RewardFlyRequest::PositionTransform FlyConverter();
    static RewardFlyRequest::PositionTransform IncomeConverter();
};
} // namespace Game

VANTIX_ENUM(Game::IncomeLabelState, "Assembly-CSharp.dll", "Game", "IncomeLabelState", IncomeShown, IncomeHidden);
