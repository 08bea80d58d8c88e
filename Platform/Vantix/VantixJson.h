// JSON serializer driven by the managed metadata (nlohmann ordered_json underneath).
//
// Writing: public instance fields (and private ones marked [JsonProperty]) in declaration order,
// base class first; [NonSerialized] and [JsonIgnore] fields are skipped; [JsonProperty("name")]
// renames. Reading: a new object gets its parameterless constructor run (so declared defaults
// hold for members the document leaves out), then each JSON member is matched by name (exactly,
// then ignoring ASCII case); unknown members are ignored unless the settings make them errors. [DefaultValue("text")] members are
// left out on writing when the settings ask for it and equal their default.
// Polymorphism: a "$type" member is written and read only for classes registered with
// AllowType; any other type name in a document is refused.
// Errors raise JsonSerializationException (malformed text: JsonReaderException), both managed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Vantix/VantixException.h"

namespace Vantix::Json
{
struct JsonSerializationException : System::Exception
{
    VANTIX_OBJECT(JsonSerializationException);
};
struct JsonReaderException : JsonSerializationException
{
    VANTIX_OBJECT(JsonReaderException);
};

// A read-only view of one parsed token.
class JsonValue
{
public:
    explicit JsonValue(const void* node) : m_Node(node) {}
    bool IsNull() const;
    bool IsBool() const;
    bool IsInteger() const;  // integer token (signed or unsigned)
    bool IsFloat() const;
    bool IsString() const;
    bool IsArray() const;
    bool IsObject() const;
    bool GetBool() const;
    int64_t GetInt64() const; // raises when the integer does not fit 64 bits signed
    double GetDouble() const; // any number
    std::string GetString() const;
    size_t Size() const;
    JsonValue At(size_t i) const;
    const char* KindName() const;
    const void* Node() const { return m_Node; }

private:
    const void* m_Node;
};

class Serializer;

// Builds one token in place.
class JsonWriter
{
public:
    explicit JsonWriter(void* node, Serializer* s) : m_Node(node), m_Serializer(s) {}
    void Null();
    void Bool(bool v);
    void Int(int64_t v);
    void UInt(uint64_t v);
    void Double(double v);
    void String(std::string_view utf8);
    JsonWriter Member(const char* name); // makes the token an object when needed
    JsonWriter Append();                 // makes the token an array when needed
    // Writes a value of a class as the serializer would (used by converters for members).
    void Value(RtClass* type, const void* slot);
    Serializer* Owner() const { return m_Serializer; }
    void* Node() const { return m_Node; }

private:
    void* m_Node;
    Serializer* m_Serializer;
};

// A converter attached to a class: it writes and reads values of that class (and of classes
// derived from it). `slot` is where the value lives: the value itself for value types, the
// reference for reference types.
struct Converter
{
    void (*write)(JsonWriter& writer, RtClass* type, const void* slot, void* user);
    void (*read)(const JsonValue& token, RtClass* type, void* slot, Serializer& serializer, void* user);
    void* user;
};
void RegisterConverter(RtClass* type, const Converter& converter);
// Classes whose names may appear in "$type" (written as "Namespace.Name, Assembly").
void AllowType(RtClass* type);
void ResetRegistry(); // test hook: converters and allowed types

struct Settings
{
    bool indent = false;
    bool ignoreDefaultValues = false; // leave out [DefaultValue] members equal to their default
    bool writeTypeNames = false;      // "$type" for objects whose class differs from the declared one
    // A member the class lacks is an error instead of being ignored, and an error while reading
    // a member names the member's path ("tables.speed: ...").
    bool errorOnUnknownMember = false;
    int maxDepth = 64;
};

class Serializer
{
public:
    explicit Serializer(const Settings& settings = Settings()) : m_Settings(settings) {}
    std::string Serialize(RtClass* type, const void* slot);
    // Reads a document into `slot` (a value of `type`).
    void Deserialize(std::string_view json, RtClass* type, void* slot);
    // Converts one token (for converters that read members).
    void ReadValue(const JsonValue& token, RtClass* type, void* slot);
    void WriteValue(JsonWriter& w, RtClass* type, const void* slot);
    const Settings& Config() const { return m_Settings; }

private:
    void WriteObject(JsonWriter& w, RtClass* declared, RtObject* obj);
    void ReadObject(const JsonValue& token, RtClass* declared, void* slot);
    void ReadFields(const JsonValue& token, RtClass* k, char* base);
    void WriteFields(JsonWriter& w, RtClass* k, const char* base);
    Settings m_Settings;
    int m_Depth = 0;
};

template<class T>
std::string Serialize(const T& value, const Settings& s = Settings())
{
    Serializer z(s);
    return z.Serialize(ClassOf<T>(), &value);
}
template<class T>
T Deserialize(std::string_view json, const Settings& s = Settings())
{
    T value{};
    Serializer z(s);
    z.Deserialize(json, ClassOf<T>(), &value);
    return value;
}
} // namespace Vantix::Json
