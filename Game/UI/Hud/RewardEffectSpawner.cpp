/*
 * Reward feedback is made from prefabs here, sized against the screen width, placed at a screen
 * position and hung under a parent. The launcher overrides only pass their arguments on to the
 * spawn methods and the income label. An icon with a target moves itself through its TapEffect and
 * needs no further care from the spawner. The income label is one reused object, shown by
 * ShowIncome and put away by Update when its flow condition ends. WorldRewardEffects feeds the
 * same feedback from world positions, converting them before or during the launch.
 */
#include "Game/UI/Hud/RewardEffectSpawner.h"

#include <cmath>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/TuningRecords.h"
#include "Game/UI/AnimatorTriggers.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Quaternion.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace ZE = ZavelEngine;
using Vantix::Str;
using Vantix::StringRef;

// ---- TapEffect ----

void TapEffect::SetTarget(ZE::Vector3 position)
{
    target = position;
    // The flight starts from where the object is now, so it must be placed before this call.
    start = get_transform()->get_position();
    elapsed = 0.0f;
    hasTarget = true;
}

// Values of 0 or less for time and factor mean unset: the time then stays as it was, and the
// factor becomes 1.
void TapEffect::SetMotion(float x, float y, float z, float amount, float time, float factor)
{
    bow = ZE::Vector3(x, y, z);
    bowAmount = amount;
    if (time > 0.0f)
        flightTime = time;
    speedFactor = factor > 0.0f ? factor : 1.0f;
}

ZE::Vector3 TapEffect::PositionAt(float t) const
{
    // Clamped so that a late last frame lands on the target and not beyond it.
    t = std::fmin(std::fmax(t, 0.0f), 1.0f);
    // A quarter of the way gives 4 * 0.25 * 0.75 = 0.75 of the bow amount, halfway gives all of
    // it.
    const float arc = 4.0f * t * (1.0f - t) * bowAmount; // 0 at both ends, full at the middle
    return ZE::Vector3(start.x + (target.x - start.x) * t + bow.x * arc, start.y + (target.y - start.y) * t + bow.y * arc,
                       start.z + (target.z - start.z) * t + bow.z * arc);
}

void TapEffect::Update()
{
    if (!hasTarget)
        return;
    // The factor speeds up the clock, not the path: a flight time of 0.5 s at factor 2 ends after
    // 0.25 s.
    elapsed += ZE::Time::get_deltaTime() * speedFactor;
    // Without a flight time the icon arrives on its first update, and nothing is divided by zero.
    const float t = flightTime > 0.0f ? elapsed / flightTime : 1.0f;
    get_transform()->set_position(PositionAt(t));
    if (t >= 1.0f)
    {
        hasTarget = false;
        ZE::Object::Destroy(get_gameObject());
    }
}

// ---- RewardEffectSpawner ----

namespace
{
// A copy of the prefab at the position, unturned.
Ref<ZE::GameObject> Placed(Ref<ZE::GameObject> prefab, ZE::Vector3 position)
{
    Ref<ZE::GameObject> made = ZE::Object::Instantiate(prefab);
    made->get_transform()->set_position(position);
    made->get_transform()->set_rotation(ZE::Quaternion::GetIdentity());
    return made;
}
} // namespace

void RewardEffectSpawner::Start()
{
    // Kept before ShowIncome can overwrite it, as that method needs it to bring back the plain
    // look.
    if (HudUtil::Alive(incomeText))
        defaultGradient = incomeText->get_colorGradient();
    colorByKey = Vantix::New<Vantix::Dictionary<int32_t, ZE::Color>>();
    if (colorEntries.Get() != nullptr)
        for (Ref<RewardTextColor> entry : *colorEntries)
            if (entry.Get() != nullptr)
                colorByKey->Set(entry->key, entry->color);
    // The label starts out hidden, whatever state its animator begins in.
    ShowIncomeLabel();
}

void RewardEffectSpawner::Update()
{
    // The flag keeps the hide trigger from being sent again each frame while the condition is off.
    if (!incomeLabelShown && !HudUtil::Flow()->GetCondition(Str(kIncomeCondition)))
        ShowIncomeLabel();
}

// Sends the IncomeHidden trigger, so it puts the label away. The flag turns true here and means
// that the hide has been sent; ShowIncome clears it. Without an animator the flag stays false and
// Update comes back here each frame, at no effect.
void RewardEffectSpawner::ShowIncomeLabel()
{
    if (!HudUtil::Alive(incomeAnimator))
        return;
    AnimatorTriggers::SetEnumTrigger(incomeAnimator, IncomeLabelState::IncomeHidden);
    incomeLabelShown = true;
}

// Kind 6 has its own field because its list place, index 5, serves the alternative icon. Kind 1
// reads index 0 and kind 16 index 15; kinds such as 0 or 17 fall back to index 0. A list too short
// for the index gives null, which SpawnIcon reports.
Ref<ZE::GameObject> RewardEffectSpawner::PrefabFor(int32_t kind)
{
    if (kind == 6)
        return kind6Prefab;
    const int32_t count = iconPrefabs.Get() != nullptr ? iconPrefabs->Count() : 0;
    const int32_t index = kind >= 1 && kind <= 16 ? kind - 1 : 0;
    return index < count ? iconPrefabs->Get(index) : Ref<ZE::GameObject>();
}

// The scale at which the rect spans the given fraction of the screen: a 200 wide rect on a 1000
// wide screen with fraction 0.1 gives 0.1 * 1000 / 200 = 0.5. A missing rect or a width of 1 or
// less gives 1, so no scale is blown up by a tiny divisor.
float RewardEffectSpawner::WidthFactor(Ref<ZE::RectTransform> rect, float fraction) const
{
    if (!HudUtil::Alive(rect))
        return 1.0f;
    const float width = rect->get_rect().GetWidth();
    return width > 1.0f ? fraction * static_cast<float>(ZE::Screen::get_width()) / width : 1.0f;
}

// Returns null only when there is no prefab. The alternative flag outranks both the kind and the
// second flag when prefab and target are chosen, while the size depends on the second flag alone.
Ref<ZE::GameObject> RewardEffectSpawner::SpawnIcon(Ref<ZE::GameObject> parent, int32_t kind, bool alternative, bool second, ZE::Vector3 position,
                                                   float motionX, float motionY, float motionZ, float motionW, float flightTime, float last)
{
    // Kind 6's place in the list holds the alternative prefab.
    Ref<ZE::GameObject> prefab = alternative ? (iconPrefabs.Get() != nullptr && iconPrefabs->Count() > 5 ? iconPrefabs->Get(5) : nullptr)
                                             : PrefabFor(kind);
    if (!HudUtil::Alive(prefab))
    {
        LogUtil::ErrorWithContext(Str(kErrorContext), Vantix::Format("{0}{1}", Str(kMissingPrefab), kind));
        return nullptr;
    }
    Ref<ZE::GameObject> icon = Placed(prefab, position);
    // This replaces the prefab's own scale, whereas the texts below multiply theirs.
    const float s = WidthFactor(icon->GetComponent<ZE::RectTransform>(), second ? secondIconScale : iconScale);
    icon->get_transform()->set_localScale(ZE::Vector3(s, s, s));

    Ref<ZE::RectTransform> target = alternative ? alternativeTarget : second ? secondTarget : defaultTarget;
    Ref<TapEffect> tap = icon->GetComponent<TapEffect>();
    if (HudUtil::Alive(target) && HudUtil::Alive(tap))
    {
        const ZE::Vector3 at = target->get_position();
        const ZE::Rect rect = target->get_rect();
        // Half a width right and half a height down from the target's position, which is the
        // centre for a top-left pivot: a 100 by 40 rect at (300, 500) is hit at (350, 480).
        tap->SetTarget(ZE::Vector3(at.x + rect.GetWidth() * 0.5f, at.y - rect.GetHeight() * 0.5f, at.z));
        // A zero offset skips the whole call, so the flight time and speed factor passed in are
        // dropped too and the prefab's own time holds.
        if (ZE::Vector3(motionX, motionY, motionZ) != ZE::Vector3(0, 0, 0))
            tap->SetMotion(motionX, motionY, motionZ, motionW, flightTime, last);
    }
    // Kind 6 goes under its own parent and never under the caller's. If that parent is missing,
    // null is passed on purpose: Reparent logs it and the icon stays unparented.
    Reparent(icon, kind == 6 && HudUtil::Alive(kind6Parent) ? kind6Parent->get_gameObject() : kind == 6 ? Ref<ZE::GameObject>() : parent);
    return icon;
}

StringRef RewardEffectSpawner::MoneyLine(const Vantix::BigInteger& amount)
{
    // 100000 hundredths (1000) and more show whole money.
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    // 99999 still asks for two decimals, 100000 for none.
    const int32_t decimals = amount >= Vantix::BigInteger(100000) ? 0 : 2;
    return texts->GetWithReplacements(Str(kMoneyKey), HudUtil::Pair(kNumberToken, texts->FormatMoney(amount, 7, decimals, 3)));
}

Ref<ZE::GameObject> RewardEffectSpawner::SpawnMoneyText(Vantix::BigInteger amount, int32_t colorKey, Ref<ZE::GameObject> parent, bool alternative,
                                                        bool second, ZE::Vector3 position)
{
    if (!HudUtil::Alive(moneyTextPrefab))
    {
        LogUtil::ErrorWithContext(Str(kErrorContext), Str("no money text prefab"));
        return nullptr;
    }
    Ref<ZE::GameObject> made = Placed(moneyTextPrefab, position);
    Ref<FloatingRewardText> holder = made->GetComponent<FloatingRewardText>();
    // A prefab without the holder or its text is still placed and returned, only without an
    // amount.
    Ref<TextKit::KitUiText> text = HudUtil::Alive(holder) ? holder->text : nullptr;
    if (HudUtil::Alive(text))
    {
        // With neither flag the prefab's own gradient stays.
        if (alternative)
            text->set_colorGradient(firstGradient);
        else if (second)
            text->set_colorGradient(secondGradient);
        // The text kit has no font size: the text grows with the screen through its scale.
        const float f = WidthFactor(text->GetRectTransform(), moneyTextScale);
        text->get_transform()->set_localScale(text->get_transform()->get_localScale() * f);
        text->SetText(MoneyLine(amount));
        ZE::Color color(1, 1, 1, 1);
        // A key without an entry leaves the prefab's colour alone; the white above is only a start
        // value.
        if (colorByKey.Get() != nullptr && colorByKey->TryGetValue(colorKey, color))
            text->SetColor(color);
    }
    Reparent(made, parent);
    return made;
}

namespace
{
float BonusMultiplier() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetBonusSettings()->GetBonusMultiplier(); }
} // namespace

Ref<ZE::GameObject> RewardEffectSpawner::SpawnMultiplierText(Ref<ZE::GameObject> parent, ZE::Vector3 position)
{
    if (!HudUtil::Alive(multiplierTextPrefab))
    {
        LogUtil::ErrorWithContext(Str(kErrorContext), Str("no multiplier text prefab"));
        return nullptr;
    }
    Ref<ZE::GameObject> made = Placed(multiplierTextPrefab, position);
    Ref<FloatingRewardText> holder = made->GetComponent<FloatingRewardText>();
    Ref<TextKit::KitUiText> text = HudUtil::Alive(holder) ? holder->text : nullptr;
    if (HudUtil::Alive(text))
    {
        const float d = WidthFactor(text->GetRectTransform(), multiplierTextScale);
        text->get_transform()->set_localScale(text->get_transform()->get_localScale() * d);
        // Takes the same factor as the text, so both grow in step.
        if (HudUtil::Alive(holder->scaled))
            holder->scaled->set_localScale(holder->scaled->get_localScale() * d);
        // The sign follows the number, as in 2x.
        text->SetText(System::String::Concat(Localization::FormatFixedDouble(0, BonusMultiplier()).Get(), Str(kMultiplierSign).Get()));
    }
    Reparent(made, parent);
    return made;
}

// Does nothing unless the income condition holds, since Update would hide the label again at once.
// Animator and text are checked apart, so either works without the other.
void RewardEffectSpawner::ShowIncome(Vantix::BigInteger amount, bool alternative, bool second)
{
    if (!HudUtil::Flow()->GetCondition(Str(kIncomeCondition)))
        return;
    if (HudUtil::Alive(incomeAnimator))
    {
        AnimatorTriggers::SetEnumTrigger(incomeAnimator, IncomeLabelState::IncomeShown);
        // Arms Update to send the hide trigger once the condition ends.
        incomeLabelShown = false;
    }
    if (!HudUtil::Alive(incomeText))
        return;
    // The label is reused, so the gradient is set each time; otherwise the last styled amount
    // would colour the next plain one.
    incomeText->set_colorGradient(alternative ? firstGradient : second ? secondGradient : defaultGradient);
    incomeText->SetText(MoneyLine(amount));
}

// The parent is checked first, so when both are missing only the parent is logged. A child without
// a parent is neither moved nor destroyed.
void RewardEffectSpawner::Reparent(Ref<ZE::GameObject> child, Ref<ZE::GameObject> parent)
{
    if (!HudUtil::Alive(parent))
    {
        GameLog::Write(7, System::String::Concat(Str(kNoParent).Get(), HudUtil::Alive(child) ? child->get_name().Get() : System::String::Empty().Get()));
        return;
    }
    if (!HudUtil::Alive(child))
    {
        GameLog::Write(7, System::String::Concat(Str(kNoChild).Get(), parent->get_name().Get()));
        return;
    }
    child->get_transform()->SetParent(parent->get_transform(), true);
}

// The item value serves as the icon's kind. The returned icon is not kept, as its TapEffect
// destroys it on arrival.
void RewardEffectSpawner::LaunchItemImpl(Ref<ZE::GameObject> source, int32_t itemValue, bool special, bool secondaryTarget, ZE::Vector3 start,
                                     ZE::Vector3 pathOffset, float pathParameter, float duration, float factor)
{
    SpawnIcon(source, itemValue, special, secondaryTarget, start, pathOffset.x, pathOffset.y, pathOffset.z, pathParameter, duration, factor);
}

// The position goes unused because the income label has a fixed place in the HUD.
void RewardEffectSpawner::ShowAmountPopupImpl(Vantix::BigInteger amount, bool styleA, bool styleB, ZE::Vector3)
{
    ShowIncome(amount, styleA, styleB);
}

// The kind picks the text's colour here, not a prefab.
void RewardEffectSpawner::ShowAmountTextImpl(Vantix::BigInteger amount, int32_t kind, Ref<ZE::GameObject> source, bool styleA, bool styleB,
                                         ZE::Vector3 screenPosition)
{
    SpawnMoneyText(amount, kind, source, styleA, styleB, screenPosition);
}

void RewardEffectSpawner::ShowBonusPopupImpl(Ref<ZE::GameObject> source, ZE::Vector3 screenPosition) { SpawnMultiplierText(source, screenPosition); }

// ---- WorldRewardEffects ----

ZE::Vector3 WorldRewardEffects::WorldToScreen(ZE::Vector3 worldPosition)
{
    Ref<ZE::Camera> camera = ZE::Camera::get_main();
    // Without a main camera the world position is passed on unchanged.
    return HudUtil::Alive(camera) ? camera->WorldToScreenPoint(worldPosition) : worldPosition;
}

RewardFlyRequest::PositionTransform WorldRewardEffects::FlyConverter()
{
    // The main camera is looked up at each call and not held by the delegate, so the converter
    // stays valid when the camera changes.
    static RewardFlyRequest::PositionTransform converter = System::Delegate<ZE::Vector3(ZE::Vector3)>::From([](ZE::Vector3 p) { return WorldToScreen(p); });
    return converter;
}

RewardFlyRequest::PositionTransform WorldRewardEffects::IncomeConverter()
{
    static RewardFlyRequest::PositionTransform converter = System::Delegate<ZE::Vector3(ZE::Vector3)>::From([](ZE::Vector3 p) { return WorldToScreen(p); });
    return converter;
}

void WorldRewardEffects::OnRewardFly(Ref<System::Object> boxedRequest)
{
    // The box must hold a RewardFlyRequest and must not be null.
    FlyReward(Vantix::Unbox<RewardFlyRequest>(reinterpret_cast<RtObject*>(Vantix::CheckNotNull(boxedRequest.Get()))));
}

void WorldRewardEffects::ShowFloatingMoney(RewardFlyRequest request)
{
    // Zero and negative amounts show no text.
    if (request.amount <= Vantix::BigInteger(0))
        return;
    ShowAmountText(request.amount, request.kind, request.popupStyleA, request.popupStyleB, WorldToScreen(request.startPosition));
}

void WorldRewardEffects::ShowFloatingMultiplier(ZE::Vector3 worldPosition) { ShowBonusPopup(WorldToScreen(worldPosition)); }

// Reads the kind's icon count and spacing from the master data, then hands the flight to a
// coroutine. The request comes by value, so the converter set below does not reach the caller's
// copy.
void WorldRewardEffects::FlyReward(RewardFlyRequest request)
{
    GameLog::Write(7, Str(kFlyDebugText));
    Ref<RewardEffectSettings> settings = Singleton<MasterDataManager>::GetInstance()->GetData()->GetRewardEffectSettings();
    // A kind without an entry flies one icon; a failed TryGetValue would write 0.
    int32_t count = 1, entry = 0;
    if (settings->itemCounts.Get() != nullptr && settings->itemCounts->TryGetValue(request.kind, entry))
        count = entry;
    // A count of 0 in the data turns the flight off for that kind.
    if (count == 0)
        return;
    // Must be set before CreateFlight receives the request, as start positions are still in world
    // space.
    request.transformB = FlyConverter();
    Vantix::ListRef<int32_t> icons = ComputeItemValues(count, request.amount, maxItems, Vantix::Nullable<int32_t>(request.itemValueOverride));
    float interval = settings->defaultInterval, ownInterval = 0.0f;
    // The kind's own interval wins over the default, and a separate variable keeps a failed lookup
    // from overwriting that default.
    if (settings->intervals.Get() != nullptr && settings->intervals->TryGetValue(request.kind, ownInterval))
        interval = ownInterval;
    StartCoroutine(CreateFlight(request, icons, get_gameObject(), interval).As<System::Object>());
}

void WorldRewardEffects::ShowIncomeText(RewardFlyRequest request)
{
    GameLog::Write(7, Str(kIncomeDebugText));
    // The position stays in world space here and travels with its converter, unlike in
    // ShowFloatingMoney, which converts it itself.
    request.transformB = IncomeConverter();
    ShowAmountPopup(request);
}
} // namespace Game

VANTIX_DEFINE(Game::TapEffect, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TapEffect", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::FloatingRewardText, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "FloatingRewardText", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RewardTextColor, System::Object, "Assembly-CSharp.dll", "Game", "RewardTextColor", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RewardEffectSpawner, Game::RewardFlyScreen, "Assembly-CSharp.dll", "Game", "RewardEffectSpawner", Vantix::kTypePublic)
{
    VANTIX_METHOD(ShowIncomeLabel);
}
VANTIX_DEFINE(Game::WorldRewardEffects, Game::RewardFlightRelay, "Assembly-CSharp.dll", "Game", "WorldRewardEffects", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnRewardFly);
}
