// Converters of the game's JSON documents: colours as hex text ("#RRGGBB", "#RRGGBBAA") or a
// four-number array, big integers as decimal text, enumerations by name or number.
#pragma once

#include <string_view>

#include "Managed/ZavelEngine/Math/Color.h"

namespace Vantix
{
struct RtClass;
namespace Json
{
class JsonValue;
class JsonWriter;
} // namespace Json
} // namespace Vantix

namespace Game
{
struct ColorJsonConverter
{
    // The colour a hex text stands for: pairs of hex digits give r, g, b, a in turn; six digits
    // give alpha 1. More than four pairs raise IndexOutOfRangeException, a non-hex pair
    // FormatException.
    static ZavelEngine::Color ParseHex(std::string_view text);
    // The colour of the current token, boxed: a hex text, an array of four numbers (fewer raise
    // IndexOutOfRangeException), and (0, 0, 0, 0) for any other token.
    static Vantix::Ref<System::Object> ReadJson(const Vantix::Json::JsonValue& token);
    // Writes a boxed colour as [r, g, b, a]; any other value raises InvalidCastException.
    static void WriteJson(Vantix::Json::JsonWriter& writer, Vantix::Ref<System::Object> value);
    static bool CanConvert(const Vantix::RtClass* type);
};

// Registers the converters with the runtime's serializer (idempotent).
void RegisterGameJsonConverters();
// Reads and writes the enumeration by member name, and also accepts its number.
void RegisterEnumJsonConverter(Vantix::RtClass* enumClass);
} // namespace Game
