// Metadata-driven JSON over nlohmann::ordered_json.
#include "Platform/Vantix/VantixJson.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixAttributes.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixNullable.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Platform/Vantix/VantixTime.h"

// Turns managed objects into JSON text and back by walking class metadata, with no code per type.
// Writing goes Serialize, WriteValue for value slots, WriteObject for references and WriteFields
// for members, building an ordered_json tree that is dumped at the end. Reading checks nesting,
// parses the whole text, then goes through ReadValue, ReadObject and ReadFields in the same shape.
// Converters, permitted type names and the cached member lists sit in one process-wide registry
// behind a mutex. Field offsets and collection field names are used directly, so this code must
// match the runtime's object layout.
VANTIX_DEFINE(Vantix::Json::JsonSerializationException, System::Exception, "mscorlib.dll", "Vantix.Json",
              "JsonSerializationException", Vantix::kTypePublic) {}
// Raised when the text itself is refused, by the nesting scan or the parser. It derives from
// JsonSerializationException, so one handler for the base catches both kinds.
VANTIX_DEFINE(Vantix::Json::JsonReaderException, Vantix::Json::JsonSerializationException, "mscorlib.dll", "Vantix.Json",
              "JsonReaderException", Vantix::kTypePublic) {}

namespace Vantix::Json
{
using ojson = nlohmann::ordered_json;

namespace
{
// Nodes are held as untyped pointers, and J and JW are where they get their type back. The pointer
// must be to an ojson, as nothing checks the cast.
const ojson& J(const void* p) { return *static_cast<const ojson*>(p); }
ojson& JW(void* p) { return *static_cast<ojson*>(p); }

// Both strings are passed to the formatter whatever the format uses, which is why messages with
// one argument or none end in a spare "%s": it takes the empty default.
[[noreturn]] void Fail(const char* fmt, const std::string& a = std::string(), const std::string& b = std::string())
{
    ThrowFormat(ClassOf<JsonSerializationException>(), fmt, a.c_str(), b.c_str());
}

// This text is written as "$type" and is also what AllowedByName compares against, so a change to
// it stops older documents from resolving their types.
std::string FullName(const RtClass* k)
{
    return k->nameSpace.empty() ? k->name : k->nameSpace + "." + k->name;
}

// Delegates point at code: they are neither written nor read.
void RefuseDelegate(const RtClass* k, const std::string& member)
{
    if (k != nullptr && IsSubclassOrSame(k, CoreClass(kCoreDelegate)))
        Fail("Cannot serialize delegate %s%s", member.empty() ? FullName(k) : member,
             member.empty() ? std::string() : " (a delegate-typed member); mark it [JsonIgnore] or [NonSerialized]");
}

// One field as JSON sees it: the name is the JsonProperty text if that is not empty, else the
// field's own name. A null defaultValue means the member is written whatever its value.
struct Member
{
    RtField* field;
    std::string name;
    const RtAttribute* defaultValue;
};

// State shared by every Serializer. The mutex is not recursive, so code that holds it must not
// call another function that takes it.
struct Registry
{
    std::mutex mutex;
    std::unordered_map<const RtClass*, Converter> converters;
    std::unordered_set<const RtClass*> allowed;
    std::unordered_map<const RtClass*, std::vector<Member>> members;
};
// Allocated once and never deleted, so code running during static destruction can still use it.
Registry& Reg()
{
    static Registry* r = new Registry();
    return *r;
}

// The search starts at the class and climbs its parents, so a converter for a base class serves
// derived classes unless a nearer one is registered. The lock is released before the caller runs
// the converter, which may therefore call back into the serializer. The pointer stays valid until
// ResetRegistry.
const Converter* FindConverter(const RtClass* k)
{
    std::lock_guard<std::mutex> lock(Reg().mutex);
    for (; k != nullptr; k = k->parent)
    {
        auto it = Reg().converters.find(k);
        if (it != Reg().converters.end())
            return &it->second;
    }
    return nullptr;
}

bool Allowed(const RtClass* k)
{
    std::lock_guard<std::mutex> lock(Reg().mutex);
    return Reg().allowed.count(k) != 0;
}

// Accepts "Namespace.Class, assembly" or just "Namespace.Class". Null means that no allowed type
// has the name, and ReadObject then refuses the document.
const RtClass* AllowedByName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(Reg().mutex);
    for (const RtClass* k : Reg().allowed)
        if (FullName(k) + ", " + (k->image ? k->image->assembly : std::string()) == name || FullName(k) == name)
            return k;
    return nullptr;
}

// Serializable members of a class, base class first, in declaration order.
const std::vector<Member>& MembersOf(const RtClass* k)
{
    // The list is built once per class under the lock and then shared. An unordered_map keeps its
    // elements in place when it grows, so the returned reference outlives the lock, but
    // ResetRegistry must not run while a caller still holds it.
    std::lock_guard<std::mutex> lock(Reg().mutex);
    auto it = Reg().members.find(k);
    if (it != Reg().members.end())
        return it->second;
    // Collected from derived to base, then walked backwards below: for C deriving from B the chain
    // is C, B and the fields come out as B's, then C's.
    std::vector<const RtClass*> chain;
    for (const RtClass* c = k; c != nullptr && c != CoreClass(kCoreObject) && c != CoreClass(kCoreValueType); c = c->parent)
        chain.push_back(c);
    std::vector<Member> out;
    for (size_t i = chain.size(); i-- > 0;)
        for (RtField* f : chain[i]->fields)
        {
            if ((f->attrs & (kFieldStatic | kFieldLiteral | kFieldNotSerialized)) != 0)
                continue;
            if (HasAttribute(f->attributes, ClassOf<NonSerializedAttribute>()) ||
                HasAttribute(f->attributes, ClassOf<JsonIgnoreAttribute>()))
                continue;
            const RtAttribute* prop = FindAttribute(f->attributes, ClassOf<JsonPropertyAttribute>());
            // The low three bits of attrs hold the access level. A field that is not public takes
            // part only if it carries JsonProperty.
            if ((f->attrs & 7) != kFieldPublic && prop == nullptr)
                continue;
            // Events and other delegate members point at code: skipped, as the managed serializer does.
            if (f->type->klass != nullptr && IsSubclassOrSame(f->type->klass, CoreClass(kCoreDelegate)))
                continue;
            out.push_back({f, prop && !prop->text.empty() ? prop->text : f->name,
                           FindAttribute(f->attributes, ClassOf<DefaultValueAttribute>())});
        }
    return Reg().members.emplace(k, std::move(out)).first->second;
}

// A struct whose state lies only in fields the serializer does not write would come back as its
// default without a word: refuse it (a converter can be registered for it).
void RefuseOpaqueStruct(const RtClass* k)
{
    // One written member is enough to accept the struct. A struct with no instance fields passes
    // too, as it has no state to lose, and is written as an empty object.
    if (!MembersOf(k).empty())
        return;
    for (const RtClass* c = k; c != nullptr && c != CoreClass(kCoreValueType); c = c->parent)
        for (const RtField* f : c->fields)
            if ((f->attrs & (kFieldStatic | kFieldLiteral)) == 0)
                Fail("Cannot serialize %s: none of its fields is written (register a converter for it)%s", FullName(k));
}

// Parents are searched as well, nearest class first. Callers use the result's offset at once, so
// names such as "_items", "_size", "_map" and "hasValue" must stay equal to the field names in the
// collection and nullable classes.
RtField* FieldNamed(const RtClass* k, const char* name)
{
    for (; k != nullptr; k = k->parent)
        for (RtField* f : k->fields)
            if (f->name == name)
                return f;
    return nullptr;
}

// Looks at the class's own methods, not its parents', and takes the first with the name;
// parameters are not compared, so it cannot pick between overloads.
RtMethod* MethodNamed(const RtClass* k, const char* name)
{
    for (RtMethod* m : k->methods)
        if (m->name == name)
            return m;
    return nullptr;
}

bool IsGenericOf(const RtClass* k, RtClass* def) { return k != nullptr && k->genericDefinition == def; }

// An enum is handled as its underlying integer, so it is written as a number and read back with
// that integer's range check.
RtClass* ValueClass(RtClass* k) { return k->isEnum && k->enumUnderlying ? k->enumUnderlying : k; }

// Refuses input nested deeper than the limit before nlohmann builds it.
bool NestingWithin(std::string_view s, int limit)
{
    // A string is skipped by a loop of its own: one test of state per character cost a
    // twentieth of a document's read.
    int depth = 0;
    // This is a count, not a validation: {"a":[1]} reaches depth 2, and mismatched or missing
    // brackets are left for the parser to reject.
    const char* p = s.data();
    const char* const end = p + s.size();
    while (p != end)
    {
        const char c = *p++;
        if (c == '"')
        {
            // Brackets inside a string must not count as nesting. An unterminated string just runs
            // to the end of the input.
            while (p != end)
            {
                const char d = *p++;
                if (d == '"')
                    break;
                // Skipping the character after a backslash keeps an escaped quote from ending the
                // string early; the test against end covers a text whose last character is the
                // backslash.
                if (d == '\\' && p != end)
                    ++p; // the escaped character, whatever it is
            }
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

// Gives a value as text, to compare with the text stored in DefaultValue. A null string and an
// empty one give the same result, so both match an empty default.
std::string DefaultText(RtClass* type, const void* slot)
{
    RtClass* k = ValueClass(type);
    if (k == CoreClass(kCoreString))
    {
        const String* s = *static_cast<String* const*>(slot);
        return s ? s->ToUTF8() : std::string();
    }
    if (!k->valueType)
        return std::string();
    return FormatValue(FormatArg(BoxRaw(k, slot)), nullptr);
}

// Counts one level for as long as it is in scope. If the constructor throws, the destructor does
// not run and the count stays raised, which is why Serialize and Deserialize start by setting it
// to zero.
struct DepthGuard
{
    int& depth;
    DepthGuard(int& d, int limit) : depth(d)
    {
        if (++depth > limit)
            Fail("Maximum depth of %s exceeded while serializing%s", std::to_string(limit));
    }
    ~DepthGuard() { --depth; }
};
} // namespace

// ---- JsonValue ---------------------------------------------------------------------------------
bool JsonValue::IsNull() const { return J(m_Node).is_null(); }
bool JsonValue::IsBool() const { return J(m_Node).is_boolean(); }
// True for signed and unsigned integers alike; nlohmann counts both as integers.
bool JsonValue::IsInteger() const { return J(m_Node).is_number_integer(); }
bool JsonValue::IsFloat() const { return J(m_Node).is_number_float(); }
bool JsonValue::IsString() const { return J(m_Node).is_string(); }
bool JsonValue::IsArray() const { return J(m_Node).is_array(); }
bool JsonValue::IsObject() const { return J(m_Node).is_object(); }
bool JsonValue::GetBool() const
{
    if (!IsBool())
        Fail("Expected a boolean, got %s%s", KindName());
    return J(m_Node).get<bool>();
}
int64_t JsonValue::GetInt64() const
{
    const ojson& j = J(m_Node);
    // The parser stores non-negative integers as unsigned, so a value above INT64_MAX has to be
    // refused here, before the cast would turn it negative.
    if (j.is_number_unsigned())
    {
        uint64_t u = j.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX))
            Fail("Integer %s is too large for a 64-bit value%s", std::to_string(u));
        return static_cast<int64_t>(u);
    }
    if (j.is_number_integer())
        return j.get<int64_t>();
    Fail("Expected an integer, got %s%s", KindName());
}
double JsonValue::GetDouble() const
{
    if (!J(m_Node).is_number())
        Fail("Expected a number, got %s%s", KindName());
    return J(m_Node).get<double>();
}
std::string JsonValue::GetString() const
{
    if (!IsString())
        Fail("Expected a string, got %s%s", KindName());
    return J(m_Node).get<std::string>();
}
// Elements of an array or members of an object; 0 for a scalar, so a loop over Size does nothing
// there.
size_t JsonValue::Size() const { return J(m_Node).is_structured() ? J(m_Node).size() : 0; }
JsonValue JsonValue::At(size_t i) const
{
    if (!IsArray() || i >= Size())
        Fail("Array index %s out of range%s", std::to_string(i));
    return JsonValue(&J(m_Node)[i]);
}
const char* JsonValue::KindName() const { return J(m_Node).type_name(); }

// ---- JsonWriter --------------------------------------------------------------------------------
void JsonWriter::Null() { JW(m_Node) = nullptr; }
void JsonWriter::Bool(bool v) { JW(m_Node) = v; }
void JsonWriter::Int(int64_t v) { JW(m_Node) = v; }
void JsonWriter::UInt(uint64_t v) { JW(m_Node) = v; }
void JsonWriter::Double(double v)
{
    // JSON has no number for NaN or the infinities, so they are written as strings. ReadValue
    // accepts a string for a floating-point slot.
    if (std::isnan(v))
        JW(m_Node) = "NaN";
    else if (std::isinf(v))
        JW(m_Node) = v > 0 ? "Infinity" : "-Infinity";
    else
        JW(m_Node) = v;
}
void JsonWriter::String(std::string_view s) { JW(m_Node) = std::string(s); }
// Turns the node into an object if it is not one yet, dropping what it held. ordered_json keeps
// its members in a vector, so adding another member may move them: finish with the returned writer
// before calling Member on the same parent again. A name already present gives its existing node.
JsonWriter JsonWriter::Member(const char* name)
{
    ojson& j = JW(m_Node);
    if (!j.is_object())
        j = ojson::object();
    return JsonWriter(&j[name], m_Serializer);
}
// Makes the node an array if needed and adds a null for the caller to overwrite. As with Member,
// the next Append may move the elements, so a child writer must be finished first.
JsonWriter JsonWriter::Append()
{
    ojson& j = JW(m_Node);
    if (!j.is_array())
        j = ojson::array();
    j.push_back(nullptr);
    return JsonWriter(&j.back(), m_Serializer);
}
// Lets a converter hand a nested value back to the serializer, which keeps counting depth from the
// current level.
void JsonWriter::Value(RtClass* type, const void* slot) { m_Serializer->WriteValue(*this, type, slot); }

// ---- registry ----------------------------------------------------------------------------------
void RegisterConverter(RtClass* type, const Converter& c)
{
    std::lock_guard<std::mutex> lock(Reg().mutex);
    // A second registration for the same type replaces the first.
    Reg().converters[type] = c;
}
void AllowType(RtClass* type)
{
    std::lock_guard<std::mutex> lock(Reg().mutex);
    Reg().allowed.insert(type);
}
// Clears the member lists along with the registrations. No serializer may be at work meanwhile, as
// it can hold references into these maps.
void ResetRegistry()
{
    std::lock_guard<std::mutex> lock(Reg().mutex);
    Reg().converters.clear();
    Reg().allowed.clear();
    Reg().members.clear();
}

// ---- writing -----------------------------------------------------------------------------------
std::string Serializer::Serialize(RtClass* type, const void* slot)
{
    ojson root;
    JsonWriter w(&root, this);
    m_Depth = 0;
    WriteValue(w, type, slot);
    // An indent of -1 puts everything on one line. The replace handler swaps invalid UTF-8 for the
    // replacement character, where the default would throw.
    return root.dump(m_Settings.indent ? 2 : -1, ' ', false, ojson::error_handler_t::replace);
}

void Serializer::WriteValue(JsonWriter& w, RtClass* type, const void* slot)
{
    if (type == nullptr)
        Fail("No type to serialize%s%s");
    // The slot of a reference type holds a pointer to the object, while the slot of a value type
    // holds the data itself; the two paths read it differently.
    if (!type->valueType)
    {
        WriteObject(w, type, *static_cast<RtObject* const*>(slot));
        return;
    }
    // Checked before the built-in kinds, so a converter can override how an enum, a DateTime or
    // any other value type is written.
    if (const Converter* c = FindConverter(type))
    {
        c->write(w, type, slot, c->user);
        return;
    }
    RtClass* k = ValueClass(type);
    switch (k->byval.kind)
    {
        case kElemBoolean: w.Bool(*static_cast<const bool*>(slot)); return;
        case kElemChar:
        {
            std::string s;
            Utf16ToUtf8(static_cast<const char16_t*>(slot), 1, s);
            w.String(s);
            return;
        }
        case kElemI1: w.Int(*static_cast<const int8_t*>(slot)); return;
        case kElemU1: w.Int(*static_cast<const uint8_t*>(slot)); return;
        case kElemI2: w.Int(*static_cast<const int16_t*>(slot)); return;
        case kElemU2: w.Int(*static_cast<const uint16_t*>(slot)); return;
        case kElemI4: w.Int(*static_cast<const int32_t*>(slot)); return;
        case kElemU4: w.Int(*static_cast<const uint32_t*>(slot)); return;
        case kElemI8: case kElemI: w.Int(*static_cast<const int64_t*>(slot)); return;
        // Kept unsigned, since values above INT64_MAX would turn negative as a signed number. The
        // smaller unsigned types all fit in int64_t.
        case kElemU8: case kElemU: w.UInt(*static_cast<const uint64_t*>(slot)); return;
        // The float is widened first, so 0.1f is written with the digits of its double value,
        // 0.10000000149011612; narrowing that on reading gives the same float.
        case kElemR4: w.Double(*static_cast<const float*>(slot)); return;
        case kElemR8: w.Double(*static_cast<const double*>(slot)); return;
        default: break;
    }
    if (k == ClassOf<DateTime>())
    {
        // ISO 8601 with the fraction trimmed, "Z" for UTC values.
        std::string s = static_cast<const DateTime*>(slot)->ToString("o");
        // For a UTC value, a fraction of .5000000Z becomes .5Z. With .0000000Z the cut moves back
        // to just after the dot, and then the dot goes too, leaving only the Z.
        size_t dot = s.find('.'), end = s.find('Z');
        if (end == std::string::npos)
            end = s.size();
        size_t cut = end;
        while (cut > dot + 1 && s[cut - 1] == '0')
            --cut;
        if (cut == dot + 1)
            cut = dot;
        w.String(s.substr(0, cut) + s.substr(end));
        return;
    }
    if (k == ClassOf<TimeSpan>())
    {
        w.String(static_cast<const TimeSpan*>(slot)->ToString());
        return;
    }
    if (k == ClassOf<BigInteger>())
    {
        w.String(static_cast<const BigInteger*>(slot)->ToString()); // exact, whatever its size
        return;
    }
    // Offsets in the metadata are measured from the start of a boxed object. Moving the slot back
    // 16 bytes lets them apply to an unboxed struct: a field at offset 16 is the slot's first
    // byte. The base is not itself valid to read.
    const char* base = static_cast<const char*>(slot) - 16; // field offsets count the header
    if (IsGenericOf(k, NullableDefinition()))
    {
        // A nullable leaves no trace of its own in the JSON: it is either null or the plain value.
        RtField* has = FieldNamed(k, "hasValue");
        RtField* val = FieldNamed(k, "value");
        if (!*reinterpret_cast<const bool*>(base + has->offset))
            w.Null();
        else
            WriteValue(w, val->type->klass, base + val->offset);
        return;
    }
    RefuseOpaqueStruct(k);
    DepthGuard g(m_Depth, m_Settings.maxDepth);
    // Set before the fields, so that a struct or class whose members are all skipped is still
    // written as {} and not as null.
    JW(w.Node()) = ojson::object();
    WriteFields(w, k, base);
}

void Serializer::WriteFields(JsonWriter& w, RtClass* k, const char* base)
{
    for (const Member& m : MembersOf(k))
    {
        const void* at = base + m.field->offset;
        // The comparison is made on text, and only for a member with a DefaultValue attribute.
        // Other members are written even when they are zero or null.
        if (m_Settings.ignoreDefaultValues && m.defaultValue &&
            DefaultText(m.field->type->klass, at) == m.defaultValue->text)
            continue;
        JsonWriter child = w.Member(m.name.c_str());
        WriteValue(child, m.field->type->klass, at);
    }
}

void Serializer::WriteObject(JsonWriter& w, RtClass* declared, RtObject* obj)
{
    // The declared type is tested before the null check, so a delegate slot is refused even when
    // it is empty. The object's own class is tested too, for a delegate held in a slot of a
    // broader type.
    RefuseDelegate(declared, std::string());
    if (obj != nullptr)
        RefuseDelegate(obj->klass, std::string());
    if (obj == nullptr)
    {
        w.Null();
        return;
    }
    // This limit is also what ends the recursion when objects refer to each other in a cycle, as
    // visited objects are not recorded.
    DepthGuard g(m_Depth, m_Settings.maxDepth);
    RtClass* k = obj->klass;
    if (const Converter* c = FindConverter(k))
    {
        c->write(w, k, &obj, c->user);
        return;
    }
    char* base = reinterpret_cast<char*>(obj);
    if (k->valueType)
    {
        // A boxed value: its data starts after the 16-byte header, so from there it is written
        // like an unboxed one.
        WriteValue(w, k, base + 16);
        return;
    }
    if (k == CoreClass(kCoreString))
    {
        w.String(reinterpret_cast<String*>(obj)->ToUTF8());
        return;
    }
    if (k->rank == 1 || IsGenericOf(k, ListDefinition()))
    {
        RtClass* e;
        RtArrayHeader* a;
        uintptr_t n;
        if (k->rank == 1)
        {
            e = k->elementClass;
            a = reinterpret_cast<RtArrayHeader*>(obj);
            n = a->maxLength;
        }
        else
        {
            // A list's array may be longer than the list, so the count comes from _size and not
            // from the array's length.
            e = k->genericArgs[0];
            a = *reinterpret_cast<RtArrayHeader**>(base + FieldNamed(k, "_items")->offset);
            n = static_cast<uintptr_t>(*reinterpret_cast<int32_t*>(base + FieldNamed(k, "_size")->offset));
        }
        JW(w.Node()) = ojson::array();
        const int es = ElementSizeOf(e);
        for (uintptr_t i = 0; i < n; ++i)
        {
            JsonWriter child = w.Append();
            // Elements start 32 bytes into the array. With 4-byte elements, index 3 is at 32 + 3 *
            // 4 = 44.
            WriteValue(child, e, reinterpret_cast<char*>(a) + 32 + i * es);
        }
        return;
    }
    if (IsGenericOf(k, DictionaryDefinition()) || IsGenericOf(k, HashSetDefinition()))
    {
        bool set = IsGenericOf(k, HashSetDefinition());
        if (set)
        {
            // A set keeps its elements as the keys of an inner dictionary. From here obj, k and
            // base refer to that dictionary, so one loop serves both; a set without one is written
            // as [].
            obj = *reinterpret_cast<RtObject**>(base + FieldNamed(k, "_map")->offset);
            JW(w.Node()) = ojson::array();
            if (obj == nullptr)
                return;
            k = obj->klass;
            base = reinterpret_cast<char*>(obj);
        }
        else
            JW(w.Node()) = ojson::object();
        RtClass* kc = k->genericArgs[0];
        RtClass* vc = k->genericArgs[1];
        auto* keys = *reinterpret_cast<RtArrayHeader**>(base + FieldNamed(k, "_keys")->offset);
        auto* values = *reinterpret_cast<RtArrayHeader**>(base + FieldNamed(k, "_values")->offset);
        auto* hashes = *reinterpret_cast<RtArrayHeader**>(base + FieldNamed(k, "_hashes")->offset);
        int32_t used = *reinterpret_cast<int32_t*>(base + FieldNamed(k, "_used")->offset);
        const int ks = ElementSizeOf(kc), vs = ElementSizeOf(vc);
        // _used counts slots, not live entries, and the negative-hash test skips the slots that
        // hold none. The test on keys covers a dictionary with no key array.
        for (int32_t i = 0; keys && i < used; ++i)
        {
            if (reinterpret_cast<int32_t*>(reinterpret_cast<char*>(hashes) + 32)[i] < 0)
                continue;
            const char* kslot = reinterpret_cast<char*>(keys) + 32 + static_cast<size_t>(i) * ks;
            if (set)
            {
                JsonWriter child = w.Append();
                WriteValue(child, kc, kslot);
                continue;
            }
            std::string name;
            if (kc == CoreClass(kCoreString))
                name = (*reinterpret_cast<String* const*>(kslot))->ToUTF8();
            else if (kc->valueType)
                name = FormatValue(FormatArg(BoxRaw(ValueClass(kc), kslot)), nullptr);
            else
                Fail("Dictionary keys of class %s cannot be written as JSON%s", FullName(kc));
            JsonWriter child = w.Member(name.c_str());
            WriteValue(child, vc, reinterpret_cast<char*>(values) + 32 + static_cast<size_t>(i) * vs);
        }
        return;
    }
    JW(w.Node()) = ojson::object();
    // The name is written only if the runtime class differs from the declared one and is on the
    // allowed list, since the reader would refuse it otherwise. An object of a class not on the
    // list is written without its type.
    if (m_Settings.writeTypeNames && k != declared && Allowed(k))
        w.Member("$type").String(FullName(k) + ", " + (k->image ? k->image->assembly : std::string()));
    WriteFields(w, k, base);
}

// ---- reading -----------------------------------------------------------------------------------
void Serializer::Deserialize(std::string_view json, RtClass* type, void* slot)
{
    if (type == nullptr || slot == nullptr)
        ThrowArgumentNull("type");
    // The scan allows eight levels more than DepthGuard does. It also covers parts of the document
    // that are later ignored, such as unknown members, which DepthGuard never sees.
    if (!NestingWithin(json, m_Settings.maxDepth + 8))
        ThrowFormat(ClassOf<JsonReaderException>(), "The document is nested deeper than %d levels", m_Settings.maxDepth);
    // With the last argument false the parser returns a discarded value on bad text and does not
    // throw, so the error can be raised as a managed exception.
    ojson root = ojson::parse(json.begin(), json.end(), nullptr, false);
    if (root.is_discarded())
        Throw<JsonReaderException>("The text is not valid JSON.");
    m_Depth = 0;
    ReadValue(JsonValue(&root), type, slot);
}

namespace
{
template<class T>
void StoreInt(const JsonValue& t, void* slot, int64_t lo, int64_t hi, const char* what)
{
    int64_t v;
    if (t.IsFloat())
    {
        double d = t.GetDouble();
        // Whole numbers written as floats are accepted: 1e3 gives 1000 and 3.5 is refused. The
        // range test must precede the cast, because converting a double that does not fit is
        // undefined; its negated form also refuses NaN.
        if (!(d == std::floor(d)) || !(d >= -9.2e18 && d <= 9.2e18))
            Fail("Value %s is not a valid %s", std::to_string(d), what);
        v = static_cast<int64_t>(d);
    }
    else if (t.IsString())
    {
        if (!TryParseInt64(t.GetString(), v))
            Fail("Could not convert string '%s' to %s", t.GetString(), what);
    }
    else
        v = t.GetInt64();
    // The value is checked as 64 bits before it is narrowed, so 300 for a Byte raises an error and
    // does not wrap to 44.
    if (v < lo || v > hi)
        Fail("Value %s is out of range for %s", std::to_string(v), what);
    *static_cast<T*>(slot) = static_cast<T>(v);
}
} // namespace

void Serializer::ReadValue(const JsonValue& t, RtClass* type, void* slot)
{
    if (type == nullptr)
        Fail("No type to read%s%s");
    // Converters come first here, before the null check, so a converter's read function must cope
    // with a null token.
    if (const Converter* c = FindConverter(type))
    {
        c->read(t, type, slot, *this, c->user);
        return;
    }
    if (!type->valueType)
    {
        ReadObject(t, type, slot);
        return;
    }
    RtClass* k = ValueClass(type);
    if (t.IsNull() && !IsGenericOf(k, NullableDefinition()))
        Fail("Cannot convert null to the value type %s%s", FullName(type));
    switch (k->byval.kind)
    {
        case kElemBoolean: *static_cast<bool*>(slot) = t.GetBool(); return;
        case kElemChar:
        {
            std::u16string u;
            std::string s = t.GetString();
            Utf8ToUtf16(s.data(), s.size(), u);
            // Counts UTF-16 units: an empty string is refused, and so is a character outside the
            // basic plane, which needs two.
            if (u.size() != 1)
                Fail("Expected one character, got '%s'%s", s);
            *static_cast<char16_t*>(slot) = u[0];
            return;
        }
        case kElemI1: StoreInt<int8_t>(t, slot, INT8_MIN, INT8_MAX, "SByte"); return;
        case kElemU1: StoreInt<uint8_t>(t, slot, 0, UINT8_MAX, "Byte"); return;
        case kElemI2: StoreInt<int16_t>(t, slot, INT16_MIN, INT16_MAX, "Int16"); return;
        case kElemU2: StoreInt<uint16_t>(t, slot, 0, UINT16_MAX, "UInt16"); return;
        case kElemI4: StoreInt<int32_t>(t, slot, INT32_MIN, INT32_MAX, "Int32"); return;
        case kElemU4: StoreInt<uint32_t>(t, slot, 0, UINT32_MAX, "UInt32"); return;
        case kElemI8: case kElemI: StoreInt<int64_t>(t, slot, INT64_MIN, INT64_MAX, "Int64"); return;
        case kElemU8: case kElemU:
        {
            const ojson& j = J(t.Node());
            // The full range up to UINT64_MAX is accepted here, which GetInt64 would not allow.
            // Negative numbers and fractions are refused.
            if (!j.is_number_integer() || (j.is_number_integer() && !j.is_number_unsigned() && j.get<int64_t>() < 0))
                Fail("Value is not a valid UInt64%s%s");
            *static_cast<uint64_t*>(slot) = j.get<uint64_t>();
            return;
        }
        case kElemR4: case kElemR8:
        {
            double d;
            if (t.IsString())
            {
                if (!TryParseDouble(t.GetString(), d))
                    Fail("Could not convert string '%s' to a number%s", t.GetString());
            }
            else
                d = t.GetDouble();
            if (k->byval.kind == kElemR4)
                *static_cast<float*>(slot) = static_cast<float>(d);
            else
                *static_cast<double*>(slot) = d;
            return;
        }
        default: break;
    }
    if (k == ClassOf<DateTime>() || k == ClassOf<TimeSpan>())
    {
        std::string text = t.GetString();
        bool ok = k == ClassOf<DateTime>() ? DateTime::TryParseIso8601(text, *static_cast<DateTime*>(slot))
                                           : TimeSpan::TryParse(text, *static_cast<TimeSpan*>(slot));
        if (!ok)
            Fail("Could not convert string '%s' to %s", text, FullName(k));
        return;
    }
    if (k == ClassOf<BigInteger>())
    {
        BigInteger& out = *static_cast<BigInteger*>(slot);
        // Numbers are accepted as well as the string form that WriteValue produces.
        if (t.IsInteger())
            out = BigInteger(t.GetInt64());
        else if (t.IsFloat())
            out = BigInteger::FromDouble(t.GetDouble());
        else if (!t.IsString() || !BigInteger::TryParse(t.GetString(), out))
            Fail("Could not convert %s to a big integer%s", t.IsString() ? "'" + t.GetString() + "'" : std::string(t.KindName()));
        return;
    }
    char* base = static_cast<char*>(slot) - 16;
    if (IsGenericOf(k, NullableDefinition()))
    {
        RtField* has = FieldNamed(k, "hasValue");
        RtField* val = FieldNamed(k, "value");
        *reinterpret_cast<bool*>(base + has->offset) = !t.IsNull();
        // On null only the flag is set; the value part of the slot is left as it was.
        if (!t.IsNull())
            ReadValue(t, val->type->klass, base + val->offset);
        return;
    }
    RefuseOpaqueStruct(k);
    if (!t.IsObject())
        Fail("Expected an object for %s, got %s", FullName(k), t.KindName());
    DepthGuard g(m_Depth, m_Settings.maxDepth);
    ReadFields(t, k, base);
}

void Serializer::ReadObject(const JsonValue& t, RtClass* declared, void* slot)
{
    RefuseDelegate(declared, std::string());
    RtObject** out = static_cast<RtObject**>(slot);
    if (t.IsNull())
    {
        *out = nullptr;
        return;
    }
    DepthGuard g(m_Depth, m_Settings.maxDepth);
    if (declared == CoreClass(kCoreString))
    {
        const ojson& j = J(t.Node());
        // A number or boolean is accepted for a string and keeps its JSON text: 12 gives "12" and
        // true gives "true". Arrays and objects are refused.
        std::string s = j.is_string() ? j.get<std::string>() : (j.is_primitive() ? j.dump() : std::string());
        if (j.is_structured())
            Fail("Expected a string, got %s%s", t.KindName());
        *out = reinterpret_cast<RtObject*>(String::FromUTF8(s.data(), s.size()).Get());
        return;
    }
    // A plain value read into an object slot takes its natural type: text, boolean, a 64-bit
    // integer or a double.
    if (declared == CoreClass(kCoreObject) && J(t.Node()).is_primitive())
    {
        const ojson& j = J(t.Node());
        if (j.is_string())
        {
            // Borrowed from the parsed tree without a copy, which is fine because the tree lives
            // until Deserialize returns.
            const std::string& s = j.get_ref<const std::string&>();
            *out = reinterpret_cast<RtObject*>(String::FromUTF8(s.data(), s.size()).Get());
        }
        else if (j.is_boolean())
        {
            const bool b = j.get<bool>();
            *out = BoxRaw(CoreClass(kCoreBoolean), &b);
        }
        else if (j.is_number_unsigned() && j.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            Fail("Value %s is outside the range of Int64%s", j.dump());
        else if (j.is_number_integer())
        {
            const int64_t v = j.get<int64_t>();
            *out = BoxRaw(CoreClass(kCoreInt64), &v);
        }
        else
        {
            const double v = j.get<double>();
            *out = BoxRaw(CoreClass(kCoreDouble), &v);
        }
        return;
    }
    if (declared->rank == 1 || IsGenericOf(declared, ListDefinition()))
    {
        if (!t.IsArray())
            Fail("Expected an array for %s, got %s", FullName(declared), t.KindName());
        const bool list = declared->rank != 1;
        RtClass* e = list ? declared->genericArgs[0] : declared->elementClass;
        const size_t n = t.Size();
        // The element count comes from the parsed document, so it is bounded by the input.
        RtArrayHeader* a = NewArrayRaw(e, static_cast<int64_t>(n));
        RtObject* result = a;
        if (list)
        {
            result = AllocObject(declared);
            // The constructor must run before _items and _size are filled in, or it could reset
            // them.
            RunDefaultConstructor(result, nullptr);
            char* lb = reinterpret_cast<char*>(result);
            *reinterpret_cast<RtArrayHeader**>(lb + FieldNamed(declared, "_items")->offset) = a;
            *reinterpret_cast<int32_t*>(lb + FieldNamed(declared, "_size")->offset) = static_cast<int32_t>(n);
        }
        *out = result; // reachable from the caller's slot while the elements are read
        const int es = ElementSizeOf(e);
        for (size_t i = 0; i < n; ++i)
            ReadValue(t.At(i), e, reinterpret_cast<char*>(a) + 32 + i * es);
        return;
    }
    if (IsGenericOf(declared, DictionaryDefinition()) || IsGenericOf(declared, HashSetDefinition()))
    {
        const bool set = IsGenericOf(declared, HashSetDefinition());
        if (set ? !t.IsArray() : !t.IsObject())
            Fail("Expected %s for %s", set ? "an array" : "an object", FullName(declared));
        RtObject* d = AllocObject(declared);
        RunDefaultConstructor(d, nullptr);
        *out = d;
        // The entries go in through the managed methods, so hashing and growth follow the
        // collection's own rules. set_Item lets a later equal key replace an earlier one, where a
        // dictionary's Add would raise.
        RtMethod* add = MethodNamed(declared, set ? "Add" : "set_Item");
        RtClass* kc = declared->genericArgs[0];
        RtClass* vc = set ? nullptr : declared->genericArgs[1];
        // Keys and values are read into boxes so the collector sees references while we work.
        RtObject* keyBox = kc->valueType ? AllocObject(kc) : nullptr;
        RtObject* valBox = vc && vc->valueType ? AllocObject(vc) : nullptr;
        RtObject* keyRef = nullptr;
        RtObject* valRef = nullptr;
        const ojson& j = J(t.Node());
        auto call = [&] {
            // Invoke takes a pointer to the data for a value type and the reference itself for a
            // class. The array is rebuilt on each call because keyRef and valRef change with each
            // entry.
            void* args[2] = {kc->valueType ? static_cast<void*>(reinterpret_cast<char*>(keyBox) + 16) : keyRef,
                             vc ? (vc->valueType ? static_cast<void*>(reinterpret_cast<char*>(valBox) + 16) : valRef) : nullptr};
            RtObject* exc = nullptr;
            Invoke(add, d, args, &exc);
            // The exception is collected and raised again here, so a failing insert ends the read.
            if (exc)
                Raise(reinterpret_cast<System::Exception*>(exc));
        };
        if (set)
        {
            for (size_t i = 0; i < j.size(); ++i)
            {
                ReadValue(JsonValue(&j[i]), kc, kc->valueType ? static_cast<void*>(reinterpret_cast<char*>(keyBox) + 16) : &keyRef);
                call();
            }
            return;
        }
        for (auto it = j.begin(); it != j.end(); ++it)
        {
            // A JSON key is text, so it is wrapped as a string token and read like any value: for
            // an Int32 key, "7" goes through StoreInt's string branch and becomes 7.
            ojson keyToken = it.key();
            ReadValue(JsonValue(&keyToken), kc, kc->valueType ? static_cast<void*>(reinterpret_cast<char*>(keyBox) + 16) : &keyRef);
            ReadValue(JsonValue(&it.value()), vc, vc->valueType ? static_cast<void*>(reinterpret_cast<char*>(valBox) + 16) : &valRef);
            call();
        }
        return;
    }
    if (!t.IsObject())
        Fail("Expected an object for %s, got %s", FullName(declared), t.KindName());
    RtClass* k = declared;
    const ojson& j = J(t.Node());
    auto typeIt = j.find("$type");
    if (typeIt != j.end())
    {
        if (!typeIt->is_string())
            Fail("$type must be a string%s%s");
        // The document can only choose among registered types, and the choice must also fit the
        // declared type; otherwise the slot would hold an object of the wrong class. "$type" is
        // honoured whether or not writeTypeNames is set.
        const RtClass* named = AllowedByName(typeIt->get<std::string>());
        if (named == nullptr)
            Fail("Type '%s' is not allowed in JSON documents%s", typeIt->get<std::string>());
        if (!IsAssignableTo(named, declared))
            Fail("Type '%s' is not a %s", typeIt->get<std::string>(), FullName(declared));
        k = const_cast<RtClass*>(named);
    }
    // Tested after "$type" is applied, so an interface or object slot can be read when the
    // document names a concrete type.
    if ((k->flags & (kTypeAbstract | kTypeInterface)) != 0 || k == CoreClass(kCoreObject))
        Fail("Could not create an instance of type %s: it is abstract or an interface%s", FullName(k));
    if (k->valueType)
    {
        // Reached when a reference slot, such as an interface, receives a struct. It is boxed, and
        // the box is stored in the slot before its data is read.
        RtObject* box = AllocObject(k);
        *out = box;
        ReadValue(t, k, reinterpret_cast<char*>(box) + 16);
        return;
    }
    RtObject* o = AllocObject(k);
    RtObject* exc = nullptr;
    // The constructor runs first, so members that the document leaves out keep the values it gave
    // them.
    RunDefaultConstructor(o, &exc);
    if (exc)
        Raise(reinterpret_cast<System::Exception*>(exc));
    *out = o;
    ReadFields(t, k, reinterpret_cast<char*>(o));
}

void Serializer::ReadFields(const JsonValue& t, RtClass* k, char* base)
{
    const std::vector<Member>& members = MembersOf(k);
    const ojson& j = J(t.Node());
    // The document drives the loop, not the member list: a missing member is no error, and its
    // field is left alone.
    for (auto it = j.begin(); it != j.end(); ++it)
    {
        const std::string& key = it.key();
        if (key == "$type")
            continue;
        const Member* hit = nullptr;
        // An exact match is sought among all members before case is ignored, so with members "id"
        // and "ID" each key finds its own. In the second pass the sizes must be equal, so a mere
        // prefix does not match.
        for (const Member& m : members)
            if (m.name == key)
            {
                hit = &m;
                break;
            }
        if (hit == nullptr)
            for (const Member& m : members)
                if (m.name.size() == key.size() && strncasecmp(m.name.c_str(), key.c_str(), key.size()) == 0)
                {
                    hit = &m;
                    break;
                }
        if (hit == nullptr)
        {
            if (m_Settings.errorOnUnknownMember)
                Fail("%s: no such member in %s", key, FullName(k));
            continue; // unknown members are ignored
        }
        // Without the strict setting, errors pass through unchanged. With it, each level on the
        // way out adds its member name to the message.
        if (!m_Settings.errorOnUnknownMember)
        {
            ReadValue(JsonValue(&it.value()), hit->field->type->klass, base + hit->field->offset);
            continue;
        }
        try
        {
            ReadValue(JsonValue(&it.value()), hit->field->type->klass, base + hit->field->offset);
        }
        catch (const ManagedException& e)
        {
            // Inner members already put their names in front: "outer.inner: message".
            const std::string inner = e.Message();
            // A message counts as named if its first space directly follows its first colon.
            // "Value 300 is out of range for Byte" does not, so it becomes "hp: Value 300..."; one
            // level up that does, and becomes "player.hp: Value 300...".
            const bool named = e.Is<JsonSerializationException>() && inner.find(": ") != std::string::npos &&
                               inner.find(' ') == inner.find(": ") + 1;
            // The text is passed as an argument and not as the format, so percent signs in keys or
            // values are printed as they are.
            Fail("%s", key + (named ? "." : ": ") + inner);
        }
    }
}
} // namespace Vantix::Json
