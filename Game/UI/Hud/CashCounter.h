// The HUD's cash as an odometer: a chain of digit wheels, each scrolling a strip of the digits 0
// to 9 (0 at uv y 0) in a raw image. When the cash changes every wheel glides to its new
// position through the digits between; large amounts are shown scaled by powers of ten with the
// magnitude suffix drawn letter by letter.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/UI/UIControls.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
struct DigitWheel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DigitWheel);
    VANTIX_FIELD(Vantix::Ref<DigitWheel>, next); // none for the highest wheel
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::RawImage>, strip);
    VANTIX_FIELD(ZavelEngine::Rect, uvRect, Vantix::kFieldNotSerialized) = ZavelEngine::Rect(0, 0, 1, 0.1f);
    VANTIX_FIELD(float, lastFrameTime, Vantix::kFieldNotSerialized) = 0;
    // Both in digits: wheel i's target is the whole shown value divided by 10^i.
    VANTIX_FIELD(double, target, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(double, position, Vantix::kFieldNotSerialized) = 0;

    // Exponential approach to the target, per second.
    static constexpr double kRollRate = 5.0;

    // Each acts on this wheel and then on the next ones down the chain.
    void SetTarget(int64_t value);
    void Roll() { RollBy(ZavelEngine::Time::get_deltaTime()); }
    void RollBy(float dt);
    // Keeps only the target's own digit and restarts from 0, so a rescaled value does not spin
    // through a whole range.
    void ResetToDigit();
    // A wheel shows while digits or the minimum remain; both drop by one per wheel.
    void SetVisibleCount(int32_t digits, int32_t minimum);

    static double PositiveModulo(double a, double b);
    static int64_t PositiveModulo(int64_t a, int64_t b);
};

struct CashCounter : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CashCounter);
    VANTIX_FIELD(Vantix::Ref<DigitWheel>, firstWheel);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, wheelContainer);
    VANTIX_FIELD(Vantix::ArrayRef<Vantix::Ref<ZavelEngine::Component>>, plainGroup);
    VANTIX_FIELD(Vantix::ArrayRef<Vantix::Ref<ZavelEngine::Component>>, oneLetterGroup);
    VANTIX_FIELD(Vantix::ListRef<Vantix::Ref<ZavelEngine::Component>>, multiLetterGroup);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, firstLetterText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, secondLetterText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, separatorObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Texture>, suffixTexture);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Texture>, plainTexture);
    VANTIX_FIELD(Vantix::ListRef<Vantix::Ref<ZavelEngine::UI::RawImage>>, wheelImages);
    VANTIX_FIELD(Vantix::ListRef<Vantix::Ref<ZavelEngine::UI::Text>>, extraLetterTexts);
    VANTIX_FIELD(Vantix::ListRef<Vantix::Ref<ZavelEngine::GameObject>>, extraLetterSlots);

    // The scaling window: a digit count at or above the grow bound scales further, one below the
    // shrink bound scales back.
    VANTIX_FIELD(int32_t, growBound, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, shrinkBound, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(Vantix::BigInteger, shownValue, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::BigInteger, lastCash, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, scale, Vantix::kFieldNotSerialized) = 0; // digits dropped
    VANTIX_FIELD(int32_t, digitCount, Vantix::kFieldNotSerialized) = 1;
    // 0: no layout applied yet, so the first refresh always lays out.
    VANTIX_FIELD(int32_t, layoutDigits, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(Vantix::ListRef<Vantix::Ref<ZavelEngine::GameObject>>, wheelObjects, Vantix::kFieldNotSerialized);

    static constexpr int64_t kMaxShown = 999999999999999; // fifteen nines
    // Stops the counter from following the cash (the wheels still roll to their targets).
    static constexpr const char* kFreezeCondition = "cashCounterFrozen";

    void Start();
    void Update();
    void Refresh();
    // Refresh with a given cash (the frame's read, or a test's).
    void RefreshWith(const Vantix::BigInteger& cash);
    int32_t GetScale() const { return scale; }
    Vantix::BigInteger GetShownValue() const { return shownValue; }

private:
    void ResetWheels();
    void ChooseScale(int32_t n, int32_t previous);
    void ApplyLayout();
};
} // namespace Game
