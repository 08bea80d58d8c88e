// The game's big-integer converter, written against the converter interface as game code writes
// one: a JSON string on writing; integers, floats (fraction dropped) and strings on reading;
// anything else refused. Shared by the JSON tests and the JSON fuzz target.
#pragma once

#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixJson.h"

namespace VantixJsonSupport
{
inline void WriteBigInteger(Vantix::Json::JsonWriter& w, Vantix::RtClass*, const void* slot, void*)
{
    w.String(static_cast<const Vantix::BigInteger*>(slot)->ToString());
}

inline void ReadBigInteger(const Vantix::Json::JsonValue& t, Vantix::RtClass*, void* slot, Vantix::Json::Serializer&, void*)
{
    using Vantix::BigInteger;
    BigInteger& out = *static_cast<BigInteger*>(slot);
    if (t.IsInteger())
        out = BigInteger(t.GetInt64());
    else if (t.IsFloat())
        out = BigInteger::FromDouble(t.GetDouble());
    else if (t.IsString())
        out = BigInteger::Parse(t.GetString());
    else
        Vantix::Throw<Vantix::Json::JsonSerializationException>("Unexpected token when reading a big integer.");
}

inline Vantix::Json::Converter BigIntegerConverter() { return {&WriteBigInteger, &ReadBigInteger, nullptr}; }
} // namespace VantixJsonSupport
