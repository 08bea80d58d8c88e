/*
 * Translates colours, optional colours, big integers and enumerations between JSON tokens and raw
 * value slots. The serializer calls the small Write and Read functions through the registered
 * table; the colour ones box the value and pass through ColorJsonConverter, so direct callers and
 * the serializer share one format. Big integers meet in the same way in BigWrite and
 * BigIntJsonConverter::ReadJson. Enumerations share one pair of functions, which work from the
 * runtime class they are given. Malformed input raises a managed exception.
 */
#include "Game/Core/JsonConverters.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Game/MasterData/MasterDataRecords.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixNullable.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
using Vantix::Json::JsonValue;
using Vantix::Json::JsonWriter;

namespace
{
constexpr char kHexPrefix = '#';

// The digit's value, so 'b' gives 11, or -1 for any other character, which ParseHex turns into a
// FormatException.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

ZavelEngine::Color ReadColor(const JsonValue& t)
{
    if (t.IsString())
        return ColorJsonConverter::ParseHex(t.GetString());
    ZavelEngine::Color c;
    if (t.IsArray())
    {
        // Checked before any element is read. Elements after the fourth are ignored.
        if (t.Size() < 4)
            Vantix::Throw<System::IndexOutOfRangeException>("A colour array needs four numbers.");
        float* out[4] = {&c.r, &c.g, &c.b, &c.a};
        for (size_t i = 0; i < 4; ++i)
            *out[i] = static_cast<float>(t.At(i).GetDouble());
    }
    return c;
}

// Appends in the order r, g, b, a that ReadColor expects. A colour that was read from hex text is
// therefore written back as four numbers, not as hex.
void WriteColor(JsonWriter& w, const ZavelEngine::Color& c)
{
    w.Append().Double(c.r);
    w.Append().Double(c.g);
    w.Append().Double(c.b);
    w.Append().Double(c.a);
}

ZavelEngine::Color Unboxed(const Vantix::Ref<System::Object>& boxed)
{
    return Vantix::Unbox<ZavelEngine::Color>(reinterpret_cast<RtObject*>(boxed.Get()));
}
Vantix::Ref<System::Object> Boxed(const ZavelEngine::Color& c)
{
    return Vantix::Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(c)));
}

// The serializer's entry points run the converter's own read and write.
void ColorWrite(JsonWriter& w, Vantix::RtClass*, const void* slot, void*)
{
    ColorJsonConverter::WriteJson(w, Boxed(*static_cast<const ZavelEngine::Color*>(slot)));
}
void ColorRead(const JsonValue& t, Vantix::RtClass*, void* slot, Vantix::Json::Serializer&, void*)
{
    *static_cast<ZavelEngine::Color*>(slot) = Unboxed(ColorJsonConverter::ReadJson(t));
}

// An absent colour becomes JSON null, which keeps it apart from a present colour of (0, 0, 0, 0).
// OptionalRead relies on that difference.
void OptionalWrite(JsonWriter& w, Vantix::RtClass*, const void* slot, void*)
{
    const auto& v = *static_cast<const OptionalColor*>(slot);
    if (v.hasValue)
        ColorJsonConverter::WriteJson(w, Boxed(v.value));
    else
        w.Null();
}
// Only a null token gives an absent colour. Any other token goes through ReadColor, so even a
// plain number yields a present colour.
void OptionalRead(const JsonValue& t, Vantix::RtClass*, void* slot, Vantix::Json::Serializer&, void*)
{
    auto& v = *static_cast<OptionalColor*>(slot);
    if (t.IsNull())
        v = OptionalColor();
    else
        v = OptionalColor(Unboxed(ColorJsonConverter::ReadJson(t)));
}

void BigWrite(JsonWriter& w, Vantix::RtClass*, const void* slot, void*)
{
    w.String(static_cast<const Vantix::BigInteger*>(slot)->ToString());
}
void BigRead(const JsonValue& t, Vantix::RtClass*, void* slot, Vantix::Json::Serializer&, void*)
{
    *static_cast<Vantix::BigInteger*>(slot) = BigIntJsonConverter::ReadJson(t);
}

// Writes exactly as many bytes as the enumeration's underlying type has. A fixed 8-byte store into
// a 1-byte field would overwrite the fields next to it. LoadEnum has to use the same widths.
void StoreEnum(void* slot, const Vantix::RtClass* k, int64_t v)
{
    switch (Vantix::ElementSizeOf(k->enumUnderlying ? k->enumUnderlying : k))
    {
        case 1: *static_cast<int8_t*>(slot) = static_cast<int8_t>(v); return;
        case 2: *static_cast<int16_t*>(slot) = static_cast<int16_t>(v); return;
        case 8: *static_cast<int64_t*>(slot) = v; return;
        default: *static_cast<int32_t*>(slot) = static_cast<int32_t>(v); return;
    }
}
int64_t LoadEnum(const void* slot, const Vantix::RtClass* k)
{
    // Each case reads through a signed type and widens it, so a stored byte 0xFF comes back as -1.
    switch (Vantix::ElementSizeOf(k->enumUnderlying ? k->enumUnderlying : k))
    {
        case 1: return *static_cast<const int8_t*>(slot);
        case 2: return *static_cast<const int16_t*>(slot);
        case 8: return *static_cast<const int64_t*>(slot);
        default: return *static_cast<const int32_t*>(slot);
    }
}
void EnumWrite(JsonWriter& w, Vantix::RtClass* type, const void* slot, void*)
{
    const int64_t v = LoadEnum(slot, type);
    // A value that has no member name is written as its number, which EnumRead accepts, so it is
    // not lost on a round trip.
    if (const char* name = Vantix::EnumGetName(type, v))
        w.String(name);
    else
        w.Int(v);
}
void EnumRead(const JsonValue& t, Vantix::RtClass* type, void* slot, Vantix::Json::Serializer&, void*)
{
    int64_t v = 0;
    // A number is taken as it is, without a check that some member has that value.
    if (t.IsInteger())
        v = t.GetInt64();
    else if (t.IsString())
    {
        if (!Vantix::EnumTryParse(type, t.GetString(), false, v))
            Vantix::ThrowEnumParse(type, t.GetString());
    }
    else
        Vantix::ThrowFormat(Vantix::ClassOf<System::FormatException>(), "Expected an enumeration name or number, got %s", t.KindName());
    // Reached only after a successful parse, so a token that raises leaves the slot as it was.
    StoreEnum(slot, type, v);
}
} // namespace

// "#FF8000" becomes FF8000: r is 255/255 = 1, g is 128/255, about 0.502, b is 0, and the six
// digits set a to 1.
ZavelEngine::Color ColorJsonConverter::ParseHex(std::string_view text)
{
    std::string hex;
    // Drops every '#', wherever it stands, so the digit count below is free of the prefix.
    for (char c : text)
        if (c != kHexPrefix)
            hex.push_back(c);
    ZavelEngine::Color c;
    float* out[4] = {&c.r, &c.g, &c.b, &c.a};
    const size_t n = hex.size();
    if (n > 1)
    {
        // Works on whole pairs: with an odd count the last digit is not read, and components
        // without a pair keep the value the Color constructor gave them.
        for (size_t i = 0; i < n / 2; ++i)
        {
            // Tested inside the loop, so a bad digit in the first four pairs is reported before
            // the excess length is.
            if (i >= 4)
                Vantix::ThrowFormat(Vantix::ClassOf<System::IndexOutOfRangeException>(),
                                    "The colour '%s' has more than four components", std::string(text).c_str());
            const int hi = HexDigit(hex[2 * i]);
            const int lo = HexDigit(hex[2 * i + 1]);
            if (hi < 0 || lo < 0)
                Vantix::ThrowFormat(Vantix::ClassOf<System::FormatException>(), "'%s' is not a hex colour",
                                    std::string(text).c_str());
            *out[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
        }
        // Eight digits have already set alpha from the fourth pair, so only the six-digit form
        // needs it filled in.
        if (n == 6)
            c.a = 1.0f;
    }
    return c;
}

Vantix::Ref<System::Object> ColorJsonConverter::ReadJson(const JsonValue& token) { return Boxed(ReadColor(token)); }

void ColorJsonConverter::WriteJson(JsonWriter& writer, Vantix::Ref<System::Object> value) { WriteColor(writer, Unboxed(value)); }

bool ColorJsonConverter::CanConvert(const Vantix::RtClass* type)
{
    return type == Vantix::ClassOf<ZavelEngine::Color>() || type == Vantix::ClassOf<OptionalColor>();
}

bool BigIntJsonConverter::CanConvert(const Vantix::RtClass* type)
{
    return type != nullptr && Vantix::IsSubclassOrSame(type, Vantix::ClassOf<Vantix::BigInteger>());
}

void BigIntJsonConverter::WriteJson(JsonWriter& writer, RtObject* value)
{
    // Unboxing comes first, so a null or a wrong class raises before anything reaches the writer.
    const Vantix::BigInteger amount = Vantix::Unbox<Vantix::BigInteger>(value);
    BigWrite(writer, Vantix::ClassOf<Vantix::BigInteger>(), &amount, nullptr);
}

// The token kind picks the path: "250" is parsed as text, 250 is taken as a 64-bit integer, and
// 2.9 goes through a double and gives 2. Amounts beyond 64 bits need the string form, which is the
// one BigWrite produces.
Vantix::BigInteger BigIntJsonConverter::ReadJson(const JsonValue& t)
{
    Vantix::BigInteger v;
    if (t.IsString())
    {
        if (!Vantix::BigInteger::TryParse(t.GetString(), v))
            Vantix::ThrowFormat(Vantix::ClassOf<System::FormatException>(), "'%s' is not a whole number", t.GetString().c_str());
    }
    else if (t.IsInteger())
        v = Vantix::BigInteger(t.GetInt64());
    else if (t.IsFloat())
        v = Vantix::BigInteger::FromDouble(t.GetDouble());
    else
        Vantix::Throw<System::Exception>("A money amount must be a JSON integer, number or string of decimal digits.");
    return v;
}

// Needed once for each enumeration that is to use names, since RegisterGameJsonConverters covers
// none of them.
void RegisterEnumJsonConverter(Vantix::RtClass* enumClass)
{
    Vantix::Json::RegisterConverter(enumClass, {&EnumWrite, &EnumRead, nullptr});
}

void RegisterGameJsonConverters()
{
    Vantix::Json::RegisterConverter(Vantix::ClassOf<ZavelEngine::Color>(), {&ColorWrite, &ColorRead, nullptr});
    // Has its own pair because the slot holds a hasValue flag besides the colour, so the plain
    // colour functions would misread it.
    Vantix::Json::RegisterConverter(Vantix::ClassOf<OptionalColor>(), {&OptionalWrite, &OptionalRead, nullptr});
    Vantix::Json::RegisterConverter(Vantix::ClassOf<Vantix::BigInteger>(), {&BigWrite, &BigRead, nullptr});
}
} // namespace Game
