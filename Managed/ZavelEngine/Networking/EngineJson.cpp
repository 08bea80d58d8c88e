/*
 * Reads JSON text into managed objects and writes managed objects back as JSON. Reader is a
 * recursive-descent parser that moves one position through the text and yields JsonObject,
 * JsonArray, strings, boxed numbers, boxed bools or null. Write goes the other way: it handles the
 * types it knows itself and asks an IJsonWriteStrategy to replace the rest with something it can
 * write. The reflection strategy does so by collecting public members into a JsonObject, using a
 * member table shared by all threads. Both directions stop at the same nesting depth, and a
 * failure anywhere fails the whole operation.
 */
#include "Managed/ZavelEngine/Networking/EngineJson.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Platform/Vantix/VantixTime.h"
#include "Platform/Vantix/VantixUri.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
using Obj = Ref<System::Object>;

Obj AsObject(RtObject* o)
{
    return Obj(reinterpret_cast<System::Object*>(o));
}

// ---- reading ------------------------------------------------------------------------------
// Strict to RFC 8259: the text is one value with whitespace around it (a leading byte-order
// mark is allowed), commas stand exactly between members and elements, strings hold no raw
// control characters or unknown escapes, and numbers follow the grammar. The answers read here
// come from the network: a text that is not JSON fails the read instead of giving a guess.
class Reader
{
public:
    // The view does not own the text, so the string behind it has to outlive the reader;
    // TryDeserializeObject holds it for that time.
    explicit Reader(std::u16string_view text) : m_Text(text) {}

    bool Document(Obj& out)
    {
        if (!m_Text.empty() && m_Text[0] == u'\uFEFF')
            ++m_Pos;
        if (!Value(out, 0))
            return false;
        // Just whitespace may follow the value. Without the end test, 1 2 would be accepted as 1.
        SkipSpace();
        return m_Pos == m_Text.size();
    }

private:
    bool Value(Obj& out, int depth)
    {
        // The root has depth 0 and each object or array adds one, so a value at kMaxDepth still
        // passes and one below it fails. This bounds the recursion, and with it the stack that a
        // deeply nested text can use.
        if (depth > EngineJson::kMaxDepth)
            return false;
        SkipSpace();
        if (m_Pos >= m_Text.size())
            return false;
        const char16_t c = m_Text[m_Pos];
        if (c == '"')
        {
            StringRef s;
            if (!String(s))
                return false;
            out = Obj(s.Get());
            return true;
        }
        if (c == '{')
            return ObjectValue(out, depth);
        if (c == '[')
            return ArrayValue(out, depth);
        // The first character alone picks the branch, and Number checks the rest. Forms such as +1
        // and .5 match no branch and fail.
        if (c == '-' || (c >= '0' && c <= '9'))
            return Number(out);
        if (Word(u"true"))
        {
            out = AsObject(Box(true));
            return true;
        }
        if (Word(u"false"))
        {
            out = AsObject(Box(false));
            return true;
        }
        if (Word(u"null"))
        {
            // JSON null is a null reference, so the return value, not out, tells a null that was
            // read from a failure.
            out = nullptr;
            return true;
        }
        return false;
    }

    void SkipSpace()
    {
        while (m_Pos < m_Text.size() && (m_Text[m_Pos] == ' ' || m_Text[m_Pos] == '\t' || m_Text[m_Pos] == '\n' || m_Text[m_Pos] == '\r'))
            ++m_Pos;
    }
    // Skips whitespace and takes c when it comes next.
    bool Take(char16_t c)
    {
        SkipSpace();
        if (m_Pos >= m_Text.size() || m_Text[m_Pos] != c)
            return false;
        ++m_Pos;
        return true;
    }
    bool Word(std::u16string_view w)
    {
        // What follows the word is not looked at. In truex the word is taken, and the x then fails
        // in the caller, which expects a comma, a closing bracket or the end.
        if (m_Text.substr(m_Pos, w.size()) != w)
            return false;
        m_Pos += w.size();
        return true;
    }
    bool ObjectValue(Obj& out, int depth)
    {
        Ref<JsonObject> o = New<JsonObject>();
        ++m_Pos;
        // The closing brace is accepted right after the opening one or after a value, but not
        // after a comma, where a key must follow. So {} passes and {"a":1,} fails.
        if (!Take('}'))
            for (;;)
            {
                SkipSpace();
                StringRef key;
                // The quote is tested before String is called because String steps over one
                // character without looking at it.
                if (m_Pos >= m_Text.size() || m_Text[m_Pos] != '"' || !String(key) || !Take(':'))
                    return false;
                Obj value;
                if (!Value(value, depth + 1))
                    return false;
                o->Set(key, value); // a repeated name keeps the last value
                if (Take('}'))
                    break;
                if (!Take(','))
                    return false;
            }
        out = Obj(o.Get());
        return true;
    }
    bool ArrayValue(Obj& out, int depth)
    {
        Ref<JsonArray> a = New<JsonArray>();
        ++m_Pos;
        // As in ObjectValue, the empty form is handled before the loop. In [1,] the comma leads
        // back to Value, which fails on the bracket.
        if (!Take(']'))
            for (;;)
            {
                Obj value;
                if (!Value(value, depth + 1))
                    return false;
                a->Add(value);
                if (Take(']'))
                    break;
                if (!Take(','))
                    return false;
            }
        out = Obj(a.Get());
        return true;
    }
    bool Hex4(uint32_t& v)
    {
        // m_Pos does not go past the end of the text, so this unsigned difference cannot wrap. The
        // position moves on after four good digits and stays put on failure.
        if (m_Text.size() - m_Pos < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
        {
            const char16_t c = m_Text[m_Pos + i];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0)
                return false;
            // Each digit shifts the earlier ones up by four bits: 00e9 gives 0, 0, 14 and then 14
            // * 16 + 9 = 233.
            v = v * 16 + static_cast<uint32_t>(d);
        }
        m_Pos += 4;
        return true;
    }
    bool String(StringRef& out)
    {
        ++m_Pos; // the opening quote
        // The text is built unit by unit because an escape is longer than what it stands for.
        // Units outside escapes are copied unchanged, so surrogates that stand unescaped in the
        // text are not checked for pairing.
        std::u16string s;
        while (m_Pos < m_Text.size())
        {
            const char16_t c = m_Text[m_Pos++];
            if (c == '"')
            {
                out = System::String::FromUTF16(s.data(), static_cast<int32_t>(s.size()));
                return true;
            }
            if (c < 0x20)
                return false; // control characters must be escaped
            if (c != '\\')
            {
                s += c;
                continue;
            }
            // A backslash as the last character has nothing to escape; reading on would pass the
            // end of the text.
            if (m_Pos >= m_Text.size())
                return false;
            const char16_t e = m_Text[m_Pos++];
            switch (e)
            {
                case '"': case '\\': case '/': s += e; break;
                case 'b': s += u'\b'; break;
                case 'f': s += u'\f'; break;
                case 'n': s += u'\n'; break;
                case 'r': s += u'\r'; break;
                case 't': s += u'\t'; break;
                case 'u':
                {
                    uint32_t v = 0;
                    if (!Hex4(v) || (v >= 0xDC00 && v <= 0xDFFF))
                        return false; // cut, not hexadecimal, or a lone low surrogate
                    if (v >= 0xD800 && v <= 0xDBFF)
                    {
                        uint32_t low = 0;
                        if (m_Text.substr(m_Pos, 2) != u"\\u")
                            return false;
                        m_Pos += 2;
                        if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF)
                            return false;
                        s += static_cast<char16_t>(v);
                        s += static_cast<char16_t>(low);
                    }
                    else
                        s += static_cast<char16_t>(v);
                    break;
                }
                default: return false; // not one of the eight escapes
            }
        }
        // The text ended before the closing quote.
        return false;
    }
    bool Digit(size_t at) const { return at < m_Text.size() && m_Text[at] >= '0' && m_Text[at] <= '9'; }
    // number = [ "-" ] ( "0" / 1-9 *DIGIT ) [ "." 1*DIGIT ] [ ( "e" / "E" ) [ "-" / "+" ] 1*DIGIT ]
    bool Number(Obj& out)
    {
        // The scan runs on its own index, and m_Pos moves once the whole number fits the grammar.
        // Digit checks the bounds, so the loops can run up to the end of the text.
        size_t end = m_Pos;
        if (m_Text[end] == '-')
            ++end;
        if (!Digit(end))
            return false;
        // A leading zero stands alone: in 012 the number ends after the 0, and the caller then
        // fails on the 1.
        if (m_Text[end] == '0')
            ++end;
        else
            while (Digit(end))
                ++end;
        // The spelling decides the type, not the value: 100 becomes an int64, while 100.0 and 1e2
        // become doubles. Getters that test for an exact kind depend on this.
        bool real = false;
        if (end < m_Text.size() && m_Text[end] == '.')
        {
            real = true;
            if (!Digit(++end))
                return false;
            while (Digit(end))
                ++end;
        }
        if (end < m_Text.size() && (m_Text[end] == 'e' || m_Text[end] == 'E'))
        {
            real = true;
            ++end;
            if (end < m_Text.size() && (m_Text[end] == '+' || m_Text[end] == '-'))
                ++end;
            if (!Digit(end))
                return false;
            while (Digit(end))
                ++end;
        }
        // Only ASCII is left in the run: narrowing each unit keeps it.
        std::string run(end - m_Pos, '\0');
        for (size_t i = m_Pos; i < end; ++i)
            run[i - m_Pos] = static_cast<char>(m_Text[i]);
        m_Pos = end;
        const char* first = run.data();
        const char* last = run.data() + run.size();
        if (!real)
        {
            // Integers past 64 bits are a limit of this reader (RFC 8259 allows limits on range).
            int64_t v = 0;
            // from_chars ignores the locale and reports overflow: 9223372036854775807 is read, and
            // one more fails. The end pointer confirms that the whole run was used.
            const auto r = std::from_chars(first, last, v);
            if (r.ec != std::errc() || r.ptr != last)
                return false;
            out = AsObject(Box(v));
            return true;
        }
        // A value past the range of a double either way is refused like a long integer.
        double d = 0;
        const auto r = std::from_chars(first, last, d);
        if (r.ec != std::errc() || r.ptr != last)
            return false;
        out = AsObject(Box(d));
        return true;
    }

    std::u16string_view m_Text;
    size_t m_Pos = 0;
};

// ---- writing ------------------------------------------------------------------------------
bool Write(std::string& out, const Obj& value, int depth, const Ref<IJsonWriteStrategy>& strategy);

void WriteString(std::string& out, const std::string& utf8)
{
    out += '"';
    // The bytes are taken as unsigned so that those of a multi-byte UTF-8 sequence, 0x80 and up,
    // do not look smaller than 0x20. They are copied unescaped.
    for (unsigned char c : utf8)
    {
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F)
                {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                }
                else
                    out += static_cast<char>(c);
        }
    }
    out += '"';
}

void WriteDouble(std::string& out, double d)
{
    if (!std::isfinite(d))
    {
        out += "null"; // JSON has no infinities or NaN
        return;
    }
    // A negative zero's shortest text "-0" reads back as the integer 0: keep its fraction.
    if (d == 0 && std::signbit(d))
    {
        out += "-0.0";
        return;
    }
    // to_chars gives the shortest text that reads back as the same double. The limit used below
    // lies just under the int64 maximum of about 9.22e18. 12345678901234567168, for example, is
    // shorter in digits than with an exponent, so it is converted again, to
    // 1.2345678901234567e+19.
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, d);
    // The shortest text of a large whole double can be all digits, which reads back as an
    // integer past 64 bits (refused): such a value is written with an exponent.
    if (std::fabs(d) >= 9.2e18 && std::string_view(text, size_t(r.ptr - text)).find_first_of(".e") == std::string_view::npos)
        r = std::to_chars(text, text + sizeof text, d, std::chars_format::scientific);
    out.append(text, r.ptr);
}

template<class T> bool Is(RtClass* k) { return k == ClassOf<T>(); }

bool WritePrimitive(std::string& out, RtObject* o, RtClass* k)
{
    // The caller must pass a boxed value type, since the raw pointer is read as the type that k
    // names. For a type not listed nothing is written and false comes back, so Write can still
    // turn to the strategy. The 8- and 16-bit types have at most five digits, which WriteDouble
    // leaves as plain digits.
    void* p = UnboxRaw(o);
    if (Is<bool>(k)) out += *static_cast<bool*>(p) ? "true" : "false";
    else if (Is<int32_t>(k)) out += std::to_string(*static_cast<int32_t*>(p));
    else if (Is<int64_t>(k)) out += std::to_string(*static_cast<int64_t*>(p));
    else if (Is<uint32_t>(k)) out += std::to_string(*static_cast<uint32_t*>(p));
    else if (Is<uint64_t>(k)) out += std::to_string(*static_cast<uint64_t*>(p));
    else if (Is<int16_t>(k)) WriteDouble(out, *static_cast<int16_t*>(p));
    else if (Is<uint16_t>(k)) WriteDouble(out, *static_cast<uint16_t*>(p));
    else if (Is<int8_t>(k)) WriteDouble(out, *static_cast<int8_t*>(p));
    else if (Is<uint8_t>(k)) WriteDouble(out, *static_cast<uint8_t*>(p));
    else if (Is<float>(k))
    {
        // Converted as a float, not widened first: 0.1f is written as 0.1, where the widened
        // double would need 0.10000000149011612.
        const float f = *static_cast<float*>(p);
        if (!std::isfinite(f))
            out += "null";
        else
        {
            char text[32];
            const auto r = std::to_chars(text, text + sizeof text, f);
            out.append(text, r.ptr);
        }
    }
    else if (Is<double>(k)) WriteDouble(out, *static_cast<double*>(p));
    else
        return false;
    return true;
}

bool WriteMembers(std::string& out, const DictionaryRef<StringRef, Obj>& members, int depth, const Ref<IJsonWriteStrategy>& strategy)
{
    out += '{';
    bool first = true;
    for (auto kv : *members)
    {
        if (!first)
            out += ',';
        first = false;
        WriteString(out, kv.key.Get() != nullptr ? kv.key->ToUTF8() : std::string());
        out += ':';
        // A failure leaves half an object in out. Nothing is taken back, because SerializeObject
        // drops the whole text when Write returns false.
        if (!Write(out, kv.value, depth + 1, strategy))
            return false;
    }
    out += '}';
    return true;
}

bool Write(std::string& out, const Obj& value, int depth, const Ref<IJsonWriteStrategy>& strategy)
{
    if (depth > EngineJson::kMaxDepth)
        return false; // a cycle or a structure too deep to read back
    if (value.Get() == nullptr)
    {
        out += "null";
        return true;
    }
    RtObject* o = reinterpret_cast<RtObject*>(value.Get());
    // The tests below compare exact classes. An object of a derived class matches none of them and
    // reaches the strategy.
    RtClass* k = value->GetClass();
    if (k == ClassOf<System::String>())
    {
        WriteString(out, reinterpret_cast<System::String*>(value.Get())->ToUTF8());
        return true;
    }
    if (k == ClassOf<JsonObject>())
        return WriteMembers(out, reinterpret_cast<JsonObject*>(value.Get())->Members(), depth, strategy);
    if (k == ClassOf<System::Collections::Generic::Dictionary<StringRef, Obj>>())
        return WriteMembers(out, DictionaryRef<StringRef, Obj>(reinterpret_cast<System::Collections::Generic::Dictionary<StringRef, Obj>*>(value.Get())), depth, strategy);
    if (k == ClassOf<System::Collections::Hashtable>())
    {
        // The non-generic dictionary: a string key in string form, any other key written as a value.
        out += '{';
        bool first = true;
        for (auto kv : *reinterpret_cast<System::Collections::Hashtable*>(value.Get())->Map())
        {
            if (!first)
                out += ',';
            first = false;
            if (!Write(out, kv.key, depth + 1, strategy))
                return false;
            out += ':';
            if (!Write(out, kv.value, depth + 1, strategy))
                return false;
        }
        out += '}';
        return true;
    }
    if (k == ClassOf<JsonArray>() || k == ClassOf<System::Collections::Generic::List<Obj>>() || k == ClassOf<System::Collections::ArrayList>())
    {
        // The three list types are brought to one list of objects, so a single loop writes them
        // all.
        ListRef<Obj> items = k == ClassOf<JsonArray>() ? reinterpret_cast<JsonArray*>(value.Get())->m_Items
                             : k == ClassOf<System::Collections::ArrayList>()
                                 ? ListRef<Obj>(reinterpret_cast<System::Collections::ArrayList*>(value.Get())->List())
                                 : ListRef<Obj>(reinterpret_cast<System::Collections::Generic::List<Obj>*>(value.Get()));
        out += '[';
        for (int32_t i = 0; i < items->Count(); ++i)
        {
            if (i > 0)
                out += ',';
            if (!Write(out, (*items)[i], depth + 1, strategy))
                return false;
        }
        out += ']';
        return true;
    }
    // Just one-dimensional arrays are handled here; an array of higher rank goes on to the
    // strategy.
    if (k->elementClass != nullptr && k->rank == 1)
    {
        // A managed array is enumerable: its elements, value-type ones boxed one at a time.
        RtArray* array = reinterpret_cast<RtArray*>(o);
        RtClass* element = k->elementClass;
        // The distance between elements: for value types the instance size less 16, which
        // SerializeEnumImpl also uses as the size of the bare value, and for references one
        // pointer.
        const int32_t size = element->valueType ? int32_t(element->instanceSize - 16) : int32_t(sizeof(void*));
        const uintptr_t n = rt_array_length(array);
        out += '[';
        for (uintptr_t i = 0; i < n; ++i)
        {
            if (i > 0)
                out += ',';
            char* at = rt_array_addr_with_size(array, size, i);
            const Obj item = element->valueType ? AsObject(rt_object_box(element, at)) : AsObject(*reinterpret_cast<RtObject**>(at));
            if (!Write(out, item, depth + 1, strategy))
                return false;
        }
        out += ']';
        return true;
    }
    // Enums are kept out so that the strategy decides their form. valueType is tested first
    // because WritePrimitive unboxes without a check.
    if (k->valueType && !k->isEnum && WritePrimitive(out, o, k))
        return true;
    // Anything else is written as what the strategy gives in its place.
    Obj replacement;
    if (strategy.Get() == nullptr || !strategy->TrySerializeNonPrimitiveObject(value, replacement))
        return false;
    // The replacement may itself need replacing. The raised depth makes sure that a strategy which
    // keeps giving back such values ends at kMaxDepth and not in endless recursion.
    return Write(out, replacement, depth + 1, strategy);
}

// A type's readable members in the order the strategy writes them: properties with a public
// instance getter, then public instance fields, each class before its bases. Found once per type:
// classes are never unregistered, so the table may keep their metadata for the process.
struct MemberSource
{
    // Points into the runtime's metadata, like the two below it. One of property and field is set
    // and the other is null, which tells the reader of the member how to fetch it.
    const std::string* name;
    const RtProperty* property;
    const RtField* field;
};

const std::vector<MemberSource>& MemberSources(RtClass* k)
{
    static std::mutex s_Lock;
    static std::unordered_map<const RtClass*, std::vector<MemberSource>> s_Table;
    // Held while a new entry is filled, so another thread cannot see a half-built list. The
    // reference stays valid after the lock is gone: entries are not erased, and an unordered_map
    // keeps its elements in place when it grows.
    std::lock_guard<std::mutex> held(s_Lock);
    auto found = s_Table.find(k);
    if (found != s_Table.end())
        return found->second;
    std::vector<MemberSource>& sources = s_Table[k];
    // The walk goes from the type itself up to, but not including, System.Object. A getter with
    // parameters, as an indexer has, is left out because there would be no argument to call it
    // with.
    for (RtClass* c = k; c != nullptr && c != ClassOf<System::Object>(); c = c->parent)
        for (const RtProperty* p : c->properties)
            if (p->getter != nullptr && (p->getter->attrs & 0x7) == kMethodPublic && !(p->getter->attrs & kMethodStatic) &&
                p->getter->params.empty())
                sources.push_back({&p->name, p, nullptr});
    for (RtClass* c = k; c != nullptr && c != ClassOf<System::Object>(); c = c->parent)
        for (const RtField* f : c->fields)
            if ((f->attrs & 0x7) == kFieldPublic && !(f->attrs & kFieldStatic) && f->type != nullptr && f->type->klass != nullptr)
                sources.push_back({&f->name, nullptr, f});
    return sources;
}

// The members under their JSON names; a later member of a name already taken replaces that
// entry's source in place. The names stay in a managed list, rooted so the collector sees them.
struct ReadableMembers
{
    Root<System::Collections::Generic::List<StringRef>> names;
    std::vector<MemberSource> sources;
};

ReadableMembers FindReadableMembers(ReflectionJsonStrategy& strategy, RtClass* k)
{
    // names and sources run in parallel: the name at index i belongs to the source at index i, so
    // the two must grow together.
    ReadableMembers members{Root<System::Collections::Generic::List<StringRef>>(New<System::Collections::Generic::List<StringRef>>()), {}};
    for (const MemberSource& source : MemberSources(k))
    {
        StringRef name = strategy.MapMemberNameToJsonFieldName(Str(source.name->c_str()));
        int32_t same = -1;
        for (int32_t i = 0; i < members.names->Count() && same < 0; ++i)
            if (System::String::Equals((*members.names.Get())[i].Get(), name.Get()))
                same = i;
        // The first member of a name fixes its place in the output and the last one supplies the
        // value: for a, b, a the result is a, b, with a read from the third source.
        if (same >= 0)
            members.sources[size_t(same)] = source;
        else
        {
            members.names->Add(name);
            members.sources.push_back(source);
        }
    }
    return members;
}
} // namespace

bool ReflectionJsonStrategy::TrySerializeNonPrimitiveObject(Obj value, Obj& replacement)
{
    // The known types have to be tried first; otherwise a DateTime or an enum would be written as
    // an object made of its members.
    return TrySerializeKnownTypes(value, replacement) || TrySerializeUnknownTypes(value, replacement);
}

Obj ReflectionJsonStrategy::SerializeEnumImpl(Obj value)
{
    RtClass* k = value->GetClass();
    // Starts at zero because the copy fills just the low bytes of a narrower enum. An 8-bit -1
    // arrives as 255; shifting it up by 56 bits and back down spreads its sign, giving -1. An
    // 8-byte value needs no shift.
    int64_t v = 0;
    const size_t size = k->enumUnderlying != nullptr ? size_t(k->enumUnderlying->instanceSize - 16) : 4;
    std::memcpy(&v, UnboxRaw(reinterpret_cast<RtObject*>(value.Get())), std::min(sizeof v, size));
    // Sign-extend the underlying value from its own width.
    if (size < sizeof v)
        v = int64_t(uint64_t(v) << (64 - 8 * size)) >> (64 - 8 * size);
    return AsObject(Box(static_cast<double>(v)));
}

bool ReflectionJsonStrategy::TrySerializeKnownTypesImpl(Obj value, Obj& replacement)
{
    // False here means that the type is not one of the known ones, not that writing failed; the
    // caller goes on to the unknown types.
    if (value.Get() == nullptr)
        return false;
    RtClass* k = value->GetClass();
    if (k == ClassOf<Vantix::DateTime>())
    {
        const auto* t = static_cast<const Vantix::DateTime*>(UnboxRaw(reinterpret_cast<RtObject*>(value.Get())));
        replacement = Obj(Str(t->ToUniversalTime().ToString(kDateTimeWriteFormat).c_str()).Get());
        return true;
    }
    // Unlike the exact class tests in Write, this accepts classes derived from Uri as well.
    if (IsAssignableTo(k, ClassOf<System::Uri>()))
    {
        replacement = Obj(reinterpret_cast<System::Uri*>(value.Get())->ToString().Get());
        return true;
    }
    if (k->valueType && k->isEnum)
    {
        replacement = SerializeEnum(value);
        return true;
    }
    return false;
}

bool ReflectionJsonStrategy::TrySerializeUnknownTypesImpl(Obj value, Obj& replacement)
{
    if (value.Get() == nullptr)
        ThrowArgumentNull("value");
    RtClass* k = value->GetClass();
    if (k->name.empty())
        return false;
    Ref<JsonObject> members = New<JsonObject>();
    RtObject* o = reinterpret_cast<RtObject*>(value.Get());
    // Kept in a local for the whole loop: its root holds the mapped names while getters run and
    // allocate.
    const ReadableMembers readable = FindReadableMembers(*this, k);
    for (size_t i = 0; i < readable.sources.size(); ++i)
    {
        const MemberSource& m = readable.sources[i];
        Obj read;
        // This runs the property's managed code, so writing an object has whatever side effects
        // its getters have.
        if (m.property != nullptr)
            read = AsObject(InvokeMethodOrRaise(m.property->getter, o, nullptr));
        else
        {
            const char* at = reinterpret_cast<const char*>(o) + m.field->offset;
            RtClass* t = m.field->type->klass;
            // A value-type field lies inside the object and is boxed to become an object of its
            // own; a reference field is read as it stands.
            read = t->valueType ? AsObject(BoxRaw(t, at)) : *reinterpret_cast<const Obj*>(at);
        }
        // Add refuses a name that is already there. FindReadableMembers has merged equal names, so
        // that does not arise here.
        members->Add((*readable.names.Get())[int32_t(i)], read);
    }
    // Nothing is written yet: Write goes on with this object and in turn replaces those member
    // values that need it.
    replacement = Obj(members.Get());
    return true;
}

JsonObject::JsonObject()
{
    // Created with the object, so the methods below can use the dictionary without a null check.
    m_Members = New<System::Collections::Generic::Dictionary<StringRef, Obj>>();
}
// Set overwrites the value of an existing key, which the reader uses for repeated names; Add
// throws on one.
void JsonObject::Set(StringRef key, Obj value) { m_Members->Set(key, value); }
void JsonObject::Add(StringRef key, Obj value) { m_Members->Add(key, value); }
bool JsonObject::TryGetValue(StringRef key, Obj& value) { return m_Members->TryGetValue(key, value); }
bool JsonObject::ContainsKey(StringRef key) { return m_Members->ContainsKey(key); }
int32_t JsonObject::Count() { return m_Members->Count(); }
// Null when some value inside cannot be written, whereas JsonArray::ToString gives an empty string
// in that case.
StringRef JsonObject::ToString() { return EngineJson::SerializeObject(Obj(this)); }

JsonArray::JsonArray()
{
    m_Items = New<System::Collections::Generic::List<Obj>>();
}
void JsonArray::Add(Obj value) { m_Items->Add(value); }
int32_t JsonArray::Count() { return m_Items->Count(); }
Obj JsonArray::Get(int32_t index) { return (*m_Items)[index]; }
StringRef JsonArray::ToString()
{
    StringRef text = EngineJson::SerializeObject(Obj(this));
    return text.Get() != nullptr ? text : Str("");
}

bool EngineJson::TryDeserializeObject(StringRef text, Obj& value)
{
    value = nullptr;
    // Null text counts as a successful read of null. Empty text does not: it goes to the reader,
    // which finds no value and fails.
    if (text.Get() == nullptr)
        return true;
    Reader reader(text->View());
    Obj read;
    if (!reader.Document(read))
        return false;
    // Assigned once the whole text has been accepted, so after a failure the caller sees null and
    // no partly read object.
    value = read;
    return true;
}

StringRef EngineJson::SerializeObject(Obj value) { return SerializeObject(value, CurrentStrategy()); }

StringRef EngineJson::SerializeObject(Obj value, Ref<IJsonWriteStrategy> strategy)
{
    std::string out;
    // Saves the first few reallocations and sets no limit; longer text still grows the string.
    out.reserve(2000);
    if (!Write(out, value, 0, strategy))
        return nullptr;
    // Str takes the text up to the first zero byte. There is none inside, because WriteString
    // escapes control characters, zero included.
    return Str(out.c_str());
}

Ref<IJsonWriteStrategy> EngineJson::CurrentStrategy()
{
    // The shared strategy lives for the process (its root is never released, so no handle is
    // freed after the runtime has stopped).
    static Root<ReflectionJsonStrategy>& s_Shared = *new Root<ReflectionJsonStrategy>(New<ReflectionJsonStrategy>());
    return Ref<IJsonWriteStrategy>(reinterpret_cast<IJsonWriteStrategy*>(s_Shared.Get().Get()));
}
} // namespace ZavelEngine

// Managed code finds these types under ZavelEngine.Analytics, while the C++ types live directly in
// ZavelEngine. The strings are what counts for lookups by managed name.
VANTIX_DEFINE(ZavelEngine::JsonObject, System::Object, "ZavelEngine.dll", "ZavelEngine.Analytics", "JsonObject", kTypePublic) {}
VANTIX_DEFINE(ZavelEngine::JsonArray, System::Object, "ZavelEngine.dll", "ZavelEngine.Analytics", "JsonArray", kTypePublic) {}
VANTIX_DEFINE_INTERFACE(ZavelEngine::IJsonWriteStrategy, "ZavelEngine.dll", "ZavelEngine.Analytics", "IJsonWriteStrategy") {}
VANTIX_DEFINE(ZavelEngine::ReflectionJsonStrategy, System::Object, "ZavelEngine.dll", "ZavelEngine.Analytics", "ReflectionJsonStrategy",
              kTypePublic) {}

void RegisterZavelEngineJsonClasses()
{
    // The list mirrors the definitions above; a managed type added there needs its own line here.
    RegisterManagedClass<ZavelEngine::JsonObject>();
    RegisterManagedClass<ZavelEngine::JsonArray>();
    RegisterManagedClass<ZavelEngine::IJsonWriteStrategy>();
    RegisterManagedClass<ZavelEngine::ReflectionJsonStrategy>();
}
