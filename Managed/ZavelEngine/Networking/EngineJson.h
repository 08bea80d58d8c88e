// The managed API's small JSON reader and writer (the analytics client's event and configuration
// text). The reader gives JsonObject, JsonArray, strings, 64-bit integers, doubles, booleans and
// null. It reads text from the network, so it takes only JSON as RFC 8259 defines it (a leading
// byte-order mark allowed) and fails the read (false), never raises, for anything else; it also
// refuses nesting deeper than kMaxDepth, an unpaired surrogate escape, integers past 64 bits and
// numbers past the range of a double. The writer escapes every control character, so what it
// writes always reads back.
#pragma once

#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine
{
struct JsonObject : System::Object
{
    VANTIX_OBJECT(JsonObject);
    VANTIX_FIELD((Vantix::DictionaryRef<Vantix::StringRef, Vantix::Ref<System::Object>>), m_Members, Vantix::kFieldPrivate);

    JsonObject();
    // Adds or replaces.
    void Set(Vantix::StringRef key, Vantix::Ref<System::Object> value);
    void Add(Vantix::StringRef key, Vantix::Ref<System::Object> value); // ArgumentException for a key already there
    bool TryGetValue(Vantix::StringRef key, Vantix::Ref<System::Object>& value);
    bool ContainsKey(Vantix::StringRef key);
    int32_t Count();
    Vantix::DictionaryRef<Vantix::StringRef, Vantix::Ref<System::Object>> Members() { return m_Members; }
    Vantix::StringRef ToString(); // null when it cannot be written
};

struct JsonArray : System::Object
{
    VANTIX_OBJECT(JsonArray);
    VANTIX_FIELD(Vantix::ListRef<Vantix::Ref<System::Object>>, m_Items, Vantix::kFieldPrivate);

    JsonArray();
    void Add(Vantix::Ref<System::Object> value);
    int32_t Count();
    Vantix::Ref<System::Object> Get(int32_t index);
    Vantix::StringRef ToString(); // "" when it cannot be written
};

// Gives the writer a value it can write in place of one it does not know.
struct IJsonWriteStrategy : System::Object
{
    VANTIX_INTERFACE(IJsonWriteStrategy);
    VANTIX_ABSTRACT(bool, TrySerializeNonPrimitiveObject, (Vantix::Ref<System::Object> value, Vantix::Ref<System::Object>& replacement));
};

// The writer's default strategy: date-times as universal-time text, addresses as their text,
// enumerations as numbers, and any other object as a JsonObject of its readable public instance
// properties, then its public instance fields.
struct ReflectionJsonStrategy : System::Object
{
    VANTIX_OBJECT(ReflectionJsonStrategy);
    VANTIX_IMPLEMENTS(IJsonWriteStrategy);
    // The format date-times are written with (universal time, invariant culture).
    static constexpr const char* kDateTimeWriteFormat = "o";

    VANTIX_VIRTUAL(Vantix::StringRef, MapMemberNameToJsonFieldName, (Vantix::StringRef name)) { return name; }
    bool TrySerializeNonPrimitiveObject(Vantix::Ref<System::Object> value, Vantix::Ref<System::Object>& replacement);
    VANTIX_VIRTUAL(Vantix::Ref<System::Object>, SerializeEnum, (Vantix::Ref<System::Object> value));
    VANTIX_VIRTUAL(bool, TrySerializeKnownTypes, (Vantix::Ref<System::Object> value, Vantix::Ref<System::Object>& replacement));
    // ArgumentNullException for a null value.
    VANTIX_VIRTUAL(bool, TrySerializeUnknownTypes, (Vantix::Ref<System::Object> value, Vantix::Ref<System::Object>& replacement));
};

struct EngineJson
{
    static constexpr int kMaxDepth = 64;

    // The text's one value; only whitespace may follow it. A null text is true with null.
    static bool TryDeserializeObject(Vantix::StringRef text, Vantix::Ref<System::Object>& value);
    // With the current strategy; null when a value cannot be written.
    static Vantix::StringRef SerializeObject(Vantix::Ref<System::Object> value);
    // Values the writer does not know go to the strategy; null when one cannot be written.
    static Vantix::StringRef SerializeObject(Vantix::Ref<System::Object> value, Vantix::Ref<IJsonWriteStrategy> strategy);
    // The shared ReflectionJsonStrategy once first read.
    static Vantix::Ref<IJsonWriteStrategy> CurrentStrategy();
};
} // namespace ZavelEngine

void RegisterZavelEngineJsonClasses();
