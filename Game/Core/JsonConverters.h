// Converters of the game's JSON documents: colours as hex text ("#RRGGBB", "#RRGGBBAA") or a
// four-number array, big integers as decimal text, enumerations by name or number.
#pragma once

#include <string_view>

#include "Managed/ZavelEngine/Math/Color.h"

struct RtObject;
namespace Vantix
{
struct RtClass;
struct BigInteger;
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

// Money in every JSON document: written as a string of decimal digits so any size round-trips;
// read from that string, or from a plain JSON integer or number (fraction dropped).
struct BigIntJsonConverter
{
    static bool CanConvert(const Vantix::RtClass* type);
    // `value` must be a boxed big integer: null raises NullReferenceException, another class
    // InvalidCastException.
    static void WriteJson(Vantix::Json::JsonWriter& writer, RtObject* value);
    // Integer tokens exactly, floats towards zero, strings through the integer parse
    // (FormatException when malformed); any other token kind raises System.Exception.
    static Vantix::BigInteger ReadJson(const Vantix::Json::JsonValue& token);
};

// Registers the converters with the runtime's serializer (idempotent).
void RegisterGameJsonConverters();
// Reads and writes the enumeration by member name, and also accepts its number.
void RegisterEnumJsonConverter(Vantix::RtClass* enumClass);
} // namespace Game
