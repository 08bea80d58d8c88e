/*
 * Polls the statistics facade each frame and rewrites the lines whose number moved. Update hands
 * RefreshLine a text, the value last shown and the current value; numbers are compared first, and
 * text is formatted only when they differ. Start has to fetch the facade before Update reads it.
 */
#include "Game/UI/Screens/StatisticsScreen.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Screens/ScreenNames.h"

namespace Game
{
using Vantix::BigInteger;
using Vantix::Str;

namespace
{
void Show(Ref<TextKit::KitUiText> text, StringRef value)
{
    // Different amounts may format to the same text, so the strings are compared too before the
    // label is set.
    if (!System::String::Equals(text->get_text().Get(), value.Get()))
        text->SetText(value);
}

// Formats and writes a line only when its value changed.
template<class F> void RefreshLine(Ref<TextKit::KitUiText> text, BigInteger& shown, const BigInteger& value, F format)
{
    if (value == shown)
        return;
    Show(text, format(value));
    // Writes through the reference into the component's own field, which the next frame compares
    // against.
    shown = value;
}

StringRef MoneyLine(const char* key, const BigInteger& v)
{
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    return texts->GetWithReplacements(Str(key), HudUtil::Pair(ScreenNames::kValueToken, texts->FormatMoney(v, 7, 2, 3)));
}
StringRef Count(const BigInteger& v) { return Localization::FormatBigWithFormat(v, 0); }
} // namespace

void StatisticsScreen::Start() { stats = GameServices::Get()->GetStats(); }

void StatisticsScreen::Update()
{
    RefreshLine(line2, shown2, stats->GetLifetimeEarnings(), [](const BigInteger& v) { return MoneyLine(kTotalKey, v); });
    RefreshLine(line3, shown3, stats->GetCounterN(kPrestigeCounter), [](const BigInteger& v) {
        // Exactly 1 takes the singular text; 0 and 2 both take the plural one.
        const char* key = v == BigInteger(1) ? kPrestigeOneKey : kPrestigeManyKey;
        return Singleton<Localization>::GetInstance()->GetWithReplacements(Str(key), HudUtil::Pair(ScreenNames::kValueToken, Count(v)));
    });
    RefreshLine(line1, shown1, stats->GetRunEarnings(), [](const BigInteger& v) { return MoneyLine(kEarningsKey, v); });
    RefreshLine(line4, shown4, stats->GetEventTotal(), Count);
    // Only the sum is compared: counters going from 3 and 4 to 4 and 3 still give 7, so nothing is
    // written.
    RefreshLine(line5, shown5, stats->GetCounterN(2) + stats->GetCounterN(3), Count);
    RefreshLine(line6, shown6, stats->GetCounterN(kFareCounter), [](const BigInteger& v) { return MoneyLine(kFareKey, v); });
    RefreshLine(line7, shown7, stats->GetCounterN(kPickupCounter), Count);
}
} // namespace Game

VANTIX_DEFINE(Game::StatisticsScreen, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "StatisticsScreen", Vantix::kTypePublic) {}
