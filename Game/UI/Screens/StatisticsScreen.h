// Seven statistics of the saved game: three money totals, the number of prestiges and three event
// counts. Polled every frame; a line is formatted only when its value changed.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixBigInteger.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;
struct StatsFacade;

struct StatisticsScreen : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(StatisticsScreen);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, line1); // earnings since the last prestige
    VANTIX_FIELD(Ref<TextKit::KitUiText>, line2); // all cash earned
    VANTIX_FIELD(Ref<TextKit::KitUiText>, line3); // prestiges made
    VANTIX_FIELD(Ref<TextKit::KitUiText>, line4); // events
    VANTIX_FIELD(Ref<TextKit::KitUiText>, line5); // counters 2 and 3
    VANTIX_FIELD(Ref<TextKit::KitUiText>, line6); // fare earnings
    VANTIX_FIELD(Ref<TextKit::KitUiText>, line7); // bonus pickups

    VANTIX_FIELD(Ref<StatsFacade>, stats, Vantix::kFieldNotSerialized);
    // -1: a statistic is never negative, so the first refresh writes every line.
    VANTIX_FIELD(Vantix::BigInteger, shown1, Vantix::kFieldNotSerialized) = Vantix::BigInteger(-1);
    VANTIX_FIELD(Vantix::BigInteger, shown2, Vantix::kFieldNotSerialized) = Vantix::BigInteger(-1);
    VANTIX_FIELD(Vantix::BigInteger, shown3, Vantix::kFieldNotSerialized) = Vantix::BigInteger(-1);
    VANTIX_FIELD(Vantix::BigInteger, shown4, Vantix::kFieldNotSerialized) = Vantix::BigInteger(-1);
    VANTIX_FIELD(Vantix::BigInteger, shown5, Vantix::kFieldNotSerialized) = Vantix::BigInteger(-1);
    VANTIX_FIELD(Vantix::BigInteger, shown6, Vantix::kFieldNotSerialized) = Vantix::BigInteger(-1);
    VANTIX_FIELD(Vantix::BigInteger, shown7, Vantix::kFieldNotSerialized) = Vantix::BigInteger(-1);

    static constexpr const char* kEarningsKey = "statistics.prestige_earnings";
    static constexpr const char* kTotalKey = "statistics.total_earned";
    static constexpr const char* kPrestigeOneKey = "statistics.prestige_one";
    static constexpr const char* kPrestigeManyKey = "statistics.prestige_many";
    static constexpr const char* kFareKey = "statistics.fare_earnings";
    static constexpr int32_t kPrestigeCounter = 10;
    static constexpr int32_t kFareCounter = 11;
    static constexpr int32_t kPickupCounter = 12;

    void Start();
    void Update();
};
} // namespace Game
