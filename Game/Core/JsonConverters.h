// Converters of the game's JSON documents: colours as hex text ("#RRGGBB", "#RRGGBBAA") or a
// four-number array, big integers as decimal text, enumerations by name or number.
#pragma once

#include <string_view>

#include "Managed/ZavelEngine/Math/Color.h"

namespace Vantix
{
struct RtClass;
}

namespace Game
{
struct ColorJsonConverter
{
    // The colour a hex text stands for: pairs of hex digits give r, g, b, a in turn; six digits
    // give alpha 1. More than four pairs raise IndexOutOfRangeException, a non-hex pair
    // FormatException.
    static ZavelEngine::Color ParseHex(std::string_view text);
    static bool CanConvert(const Vantix::RtClass* type);
};

// Registers the converters with the runtime's serializer (idempotent).
void RegisterGameJsonConverters();
// Reads and writes the enumeration by member name, and also accepts its number.
void RegisterEnumJsonConverter(Vantix::RtClass* enumClass);
} // namespace Game
