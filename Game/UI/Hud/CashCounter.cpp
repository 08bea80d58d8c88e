/*
 * Turns the cash into a scaled whole number and a digit count, then drives the wheel chain and the
 * suffix layout from them. CashCounter::Update calls RefreshWith when the cash differs from the
 * last read, and rolls the wheels every unblocked frame so they keep gliding between changes.
 * RefreshWith must choose the scale, set the targets and apply the layout in that order, because
 * layoutDigits still holds the previous digit count until the layout is done.
 */
#include "Game/UI/Hud/CashCounter.h"

#include <cmath>

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/UI/Hud/HudNames.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
using Vantix::BigInteger;
using Vantix::Ref;

namespace
{
bool Alive(const Ref<ZavelEngine::Object>& o) { return ZavelEngine::Object::OperatorBool(o); }

void SetActiveIfDifferent(const Ref<ZavelEngine::GameObject>& go, bool on)
{
    if (Alive(go) && go->get_activeSelf() != on)
        go->SetActive(on);
}

// Only switches on; ApplyLayout turns the wheel container's children off beforehand. A null group
// and dead entries are skipped.
template<class C> void ActivateAll(const C& components)
{
    if (components.Get() == nullptr)
        return;
    for (Ref<ZavelEngine::Component> c : *components)
        if (Alive(c))
            SetActiveIfDifferent(c->get_gameObject(), true);
}

void SetLetter(const Ref<ZavelEngine::UI::Text>& text, const std::u16string& suffix, size_t at)
{
    if (!Alive(text))
        return;
    // An index at the end of the suffix gives length 0, so an empty suffix blanks the letter.
    Vantix::StringRef letter = System::String::FromUTF16(suffix.data() + at, at < suffix.size() ? 1 : 0);
    if (!System::String::Equals(text->get_text().Get(), letter.Get()))
        text->set_text(letter);
}
} // namespace

// ---- DigitWheel ----

double DigitWheel::PositiveModulo(double a, double b) { return std::fmod(std::fmod(a, b) + b, b); }
// The % operator keeps the dividend's sign, so -3 % 10 is -3; adding 10 and reducing again gives
// 7.
int64_t DigitWheel::PositiveModulo(int64_t a, int64_t b) { return ((a % b) + b) % b; }

// 1234 gives the targets 1234, 123, 12, 1 and then 0. Keeping the whole prefix instead of one
// digit lets the lowest wheel go from 19 to 20 forwards through 9 to 0.
void DigitWheel::SetTarget(int64_t value)
{
    for (Ref<DigitWheel> w = this; w.Get() != nullptr; w = w->next)
    {
        w->target = static_cast<double>(value);
        value = (value - PositiveModulo(value, int64_t{10})) / 10;
    }
}

void DigitWheel::RollBy(float dt)
{
    for (Ref<DigitWheel> w = this; w.Get() != nullptr; w = w->next)
    {
        w->lastFrameTime = dt;
        // Covers 5 * dt of the gap: at 0.02 seconds a wheel at 0 with target 10 moves to 1.
        w->position = w->position + dt * -kRollRate * (w->position - w->target);
        // Position 12.5 wraps to 2.5 and gives a uv offset of 0.25.
        w->uvRect.m_YMin = static_cast<float>(PositiveModulo(w->position, 10.0) / 10.0);
        if (Alive(w->strip))
        {
            ZavelEngine::Rect shown = w->strip->GetUVRect();
            if (shown.m_YMin != w->uvRect.m_YMin)
            {
                shown.m_YMin = w->uvRect.m_YMin;
                w->strip->SetUVRect(shown);
            }
        }
    }
}

// During a rescale RefreshWith sets new targets right afterwards, so what remains of the reset
// there is position 0.
void DigitWheel::ResetToDigit()
{
    for (Ref<DigitWheel> w = this; w.Get() != nullptr; w = w->next)
    {
        w->target = PositiveModulo(w->target, 10.0);
        w->position = 0;
    }
}

// With a minimum of 3 the value 7 still shows three wheels, the upper two at 0.
void DigitWheel::SetVisibleCount(int32_t digits, int32_t minimum)
{
    for (Ref<DigitWheel> w = this; w.Get() != nullptr; w = w->next, --digits, --minimum)
        SetActiveIfDifferent(w->get_gameObject(), digits > 0 || minimum > 0);
}

// ---- CashCounter ----

void CashCounter::Start()
{
    wheelObjects = Vantix::New<Vantix::List<Ref<ZavelEngine::GameObject>>>();
    if (Alive(wheelContainer))
    {
        Ref<ZavelEngine::Transform> parent = wheelContainer->get_transform();
        for (int32_t i = 0; i < parent->get_childCount(); ++i)
            wheelObjects->Add(parent->GetChild(i)->get_gameObject());
    }
    Refresh();
}

void CashCounter::Update()
{
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    if (flow->GetCondition(Vantix::Str(HudNames::kHudBlockedCondition)))
        return;
    // Freezing skips only the cash read; lastCash stays old, so the counter catches up once the
    // condition ends.
    if (!flow->GetCondition(Vantix::Str(kFreezeCondition)))
    {
        BigInteger cash = GameServices::Get()->GetCash();
        if (cash != lastCash)
        {
            RefreshWith(cash);
            lastCash = cash;
        }
    }
    if (Alive(firstWheel))
        firstWheel->Roll();
}

void CashCounter::Refresh() { RefreshWith(GameServices::Get()->GetCash()); }

void CashCounter::ResetWheels()
{
    if (Alive(firstWheel))
        firstWheel->ResetToDigit();
}

// Picks how many low digits to drop, from the current count n and the previous count p. Up to 8
// digits nothing is dropped; 9 to 11 digits drop 5, 12 to 14 drop 8, and so on in steps of three.
// A jump to 20 digits runs the grow loop three times in one call and ends at scale 14, leaving six
// digits.
void CashCounter::ChooseScale(int32_t n, int32_t p)
{
    const int32_t limit = Singleton<Localization>::GetInstance()->GetSuffixLimit();
    // Beyond the suffix range the window is not used and the four leading digits stay.
    if (n > limit + 2)
    {
        if (p <= limit + 2)
            ResetWheels();
        scale = n - 4;
        return;
    }
    // The bounds went stale beyond the suffix range, so the window is rebuilt from the start.
    if (p > limit + 2)
        scale = growBound = shrinkBound = 0;
    if ((p > limit + 2 || scale == 0) && n > 8)
    {
        scale = 5, growBound = 12, shrinkBound = 9;
        ResetWheels();
    }
    // The scale test keeps the unscaled state out: its grow bound of 0 would let this loop run on
    // for any count.
    while (n >= growBound && scale >= 5)
    {
        growBound += 3, shrinkBound += 3, scale += 3;
        ResetWheels();
    }
    while (n < shrinkBound && scale > 5)
    {
        growBound -= 3, shrinkBound -= 3, scale -= 3;
        ResetWheels();
    }
    if (n <= 8 && scale == 5)
    {
        scale = growBound = shrinkBound = 0;
        ResetWheels();
    }
}

void CashCounter::RefreshWith(const BigInteger& cash)
{
    digitCount = static_cast<int32_t>(cash.ToString().size());
    ChooseScale(digitCount, layoutDigits);
    const BigInteger power = BigInteger::Pow(BigInteger(int64_t{10}), scale);
    // Removing the remainder first makes the division exact: 1234567890 at scale 5 shows 12345.
    shownValue = (cash - cash % power) / power;
    // The cap keeps the value within int64 and exact as a double in the wheel targets.
    if (shownValue > BigInteger(kMaxShown))
        shownValue = BigInteger(kMaxShown);
    if (Alive(firstWheel))
        firstWheel->SetTarget(shownValue.ToInt64());
    ApplyLayout();
}

void CashCounter::ApplyLayout()
{
    if (digitCount != layoutDigits)
    {
        if (wheelObjects.Get() != nullptr)
            for (Ref<ZavelEngine::GameObject> go : *wheelObjects)
                SetActiveIfDifferent(go, false);
        Ref<ZavelEngine::Texture> style = suffixTexture;
        // Matches ChooseScale, which leaves counts up to 8 unscaled.
        if (digitCount < 9)
        {
            ActivateAll(plainGroup);
            style = plainTexture;
        }
        else
        {
            Vantix::StringRef suffixText = Singleton<Localization>::GetInstance()->GetMagnitudeSuffix(digitCount - 2);
            const std::u16string suffix(suffixText.Get() != nullptr ? suffixText->View() : std::u16string_view());
            SetLetter(firstLetterText, suffix, 0);
            if (suffix.size() <= 1)
                ActivateAll(oneLetterGroup);
            else
            {
                ActivateAll(multiLetterGroup);
                SetLetter(secondLetterText, suffix, 1);
            }
            for (int32_t j = 0; extraLetterSlots.Get() != nullptr && j < extraLetterSlots->Count(); ++j)
            {
                // Slot j holds letter j + 2, so a four-letter suffix fills slots 0 and 1.
                const bool shows = suffix.size() > 2 && static_cast<size_t>(j) + 2 < suffix.size();
                if (shows && extraLetterTexts.Get() != nullptr && j < extraLetterTexts->Count())
                    SetLetter((*extraLetterTexts)[j], suffix, static_cast<size_t>(j) + 2);
                SetActiveIfDifferent((*extraLetterSlots)[j], shows);
            }
        }
        if (wheelImages.Get() != nullptr)
            for (Ref<ZavelEngine::UI::RawImage> image : *wheelImages)
                if (Alive(image) && image->GetTexture().Get() != style.Get())
                    image->SetTexture(style);
        layoutDigits = digitCount;
    }
    SetActiveIfDifferent(separatorObject, scale == 0 && digitCount > 5);
    // Runs on every refresh, since the layout step above may just have switched wheels off.
    if (Alive(firstWheel))
        firstWheel->SetVisibleCount(static_cast<int32_t>(shownValue.ToString().size()), 3);
}
} // namespace Game

VANTIX_DEFINE(Game::DigitWheel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DigitWheel", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::CashCounter, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CashCounter", Vantix::kTypePublic) {}
