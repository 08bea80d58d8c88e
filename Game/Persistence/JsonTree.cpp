/*
 * Keeps a JSON-like tree whose leaves are stored as text, and converts it to and from JSON text
 * and a compact tagged binary form. Parse and the binary reader build nodes through the Make
 * functions and Add; Save and PrintTree walk the tree with an explicit stack, and the Base64 and
 * file variants wrap Save and Load. Looking up an absent key, or an index past an array's end,
 * gives a placeholder that remembers its parent. The first write or typed read through it creates
 * a real node and links it upward to the nearest existing container.
 */
#include "Game/Persistence/JsonTree.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>

#include "Game/Persistence/RandomId.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixTime.h"

namespace Game
{
namespace
{
// These values are the first byte of each node in saved data, so renumbering one makes existing
// saves unreadable or misread. A new kind of node needs a new number and a case in Read.
enum Tag : uint8_t
{
    kTagArray = 1,
    kTagObject = 2,
    kTagText = 3,
    kTagInt = 4,
    kTagDouble = 5,
    kTagBool = 6,
    kTagFloat = 7,
};

// to_chars without a precision gives the shortest text that parses back to the same value of type
// T, independent of locale. The type matters: 0.1f gives "0.1", but the same value widened to
// double gives a much longer text. Write relies on this when it compares texts.
template<class T>
std::string Shortest(T v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Bytes of multi-byte UTF-8 characters match none of the cases and pass through unchanged, so the
// text keeps its encoding.
std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s)
    {
        switch (c)
        {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Picks the length by range and puts six bits in each continuation byte. For 0x20AC the third
// branch gives 0xE2, 0x82, 0xAC. Surrogates are not filtered here; Parse combines or replaces them
// before calling.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Strips spaces and tabs at both ends and keeps those inside. Text made of nothing else gives an
// empty string, and the early return keeps npos out of substr.
std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Binary form: little-endian numbers, texts with a 7-bit length prefix.
void PutString(std::vector<uint8_t>& out, const std::string& s)
{
    // Seven bits per byte, lowest first, with the high bit set while more follow. A size of 300 is
    // written as 0xAC 0x02. The loop tests its end after the push, so an empty text still gets its
    // one zero byte.
    for (size_t n = s.size();; n >>= 7)
    {
        out.push_back(static_cast<uint8_t>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0)));
        if (n < 0x80)
            break;
    }
    out.insert(out.end(), s.begin(), s.end());
}

// Copies the value's bytes as they lie in memory, so the little-endian layout follows from the
// machine's own. Callers must fix T to the width that Read expects for the tag, as PutRaw<int32_t>
// does for counts.
template<class T>
void PutRaw(std::vector<uint8_t>& out, T v)
{
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.insert(out.end(), b, b + sizeof(T));
}

// A forward cursor over a byte vector. It keeps a reference, so the vector must outlive the
// reader. Each read passes through Need first, which keeps m_Pos at or below the size.
class ByteReader
{
public:
    explicit ByteReader(const std::vector<uint8_t>& b) : m_B(b) {}
    template<class T>
    T Raw()
    {
        // The check comes before the copy, so a truncated input throws instead of reading past the
        // end. memcpy is used because the position need not be aligned for T.
        Need(sizeof(T));
        T v;
        std::memcpy(&v, m_B.data() + m_Pos, sizeof(T));
        m_Pos += sizeof(T);
        return v;
    }
    std::string String()
    {
        uint64_t n = 0;
        for (int shift = 0;; shift += 7)
        {
            // Shifts 0, 7, 14, 21 and 28 allow five length bytes; a sixth is refused, which also
            // bounds the loop on input whose high bits are all set.
            if (shift > 28)
                throw JsonTreeError("bad text length in the binary form");
            const uint8_t b = Raw<uint8_t>();
            n |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80))
                break;
        }
        // Checked while n is still 64 bits wide, before the string is allocated, so a huge length
        // in damaged data costs no memory.
        Need(n);
        std::string s(reinterpret_cast<const char*>(m_B.data() + m_Pos), static_cast<size_t>(n));
        m_Pos += static_cast<size_t>(n);
        return s;
    }
    size_t Left() const { return m_B.size() - m_Pos; }

private:
    void Need(uint64_t n) const
    {
        // Compares with what is left rather than adding n to m_Pos, since that sum could wrap
        // around for a large n.
        if (n > m_B.size() - m_Pos)
            throw JsonTreeError("binary form ends early");
    }
    const std::vector<uint8_t>& m_B;
    size_t m_Pos = 0;
};

// `depth`: the arrays and objects around the node being read.
JsonTreeNode::Ptr Read(ByteReader& in, size_t depth)
{
    const uint8_t tag = in.Raw<uint8_t>();
    switch (tag)
    {
    case kTagArray:
    case kTagObject:
    {
        // The root is read at depth 0, so exactly kMaxDepth nested containers are accepted. Read
        // calls itself for each child, and this limit is what bounds its use of the call stack.
        if (depth >= JsonTreeNode::kMaxDepth)
            throw JsonTreeError("binary form nested more than " + std::to_string(JsonTreeNode::kMaxDepth) + " deep");
        const int32_t count = in.Raw<int32_t>();
        // Each element takes at least one byte, its tag, so a count above the remaining bytes
        // cannot be genuine and is refused before the loop starts.
        if (count < 0 || static_cast<size_t>(count) > in.Left())
            throw JsonTreeError("bad element count in the binary form");
        JsonTreeNode::Ptr node = tag == kTagArray ? JsonTreeNode::MakeArray() : JsonTreeNode::MakeObject();
        for (int32_t i = 0; i < count; ++i)
        {
            if (tag == kTagArray)
                node->Add(Read(in, depth + 1));
            else
            {
                // The key is read in its own statement because it precedes the value in the
                // stream. Inside a single call, the order of the two reads would be unspecified.
                const std::string key = in.String();
                node->Add(key, Read(in, depth + 1));
            }
        }
        return node;
    }
    case kTagText: return JsonTreeNode::MakeValue(in.String());
    // Numbers and booleans go through the same setters that Write probed with, so the text rebuilt
    // here equals the one that was saved.
    case kTagInt: { auto v = JsonTreeNode::MakeValue(""); v->SetInt(in.Raw<int32_t>()); return v; }
    case kTagDouble: { auto v = JsonTreeNode::MakeValue(""); v->SetDouble(in.Raw<double>()); return v; }
    case kTagBool: { auto v = JsonTreeNode::MakeValue(""); v->SetBool(in.Raw<uint8_t>() != 0); return v; }
    case kTagFloat: { auto v = JsonTreeNode::MakeValue(""); v->SetFloat(in.Raw<float>()); return v; }
    default: throw JsonTreeError("unknown tag in the binary form: " + std::to_string(tag));
    }
}

} // namespace

// Tells an absent node from a real one without creating anything, unlike the typed getters, which
// make a placeholder turn into a node.
bool IsNone(const JsonTreeNode::Ptr& node)
{
    return !node || node->IsPlaceholder();
}

std::optional<std::string> ValueText(const JsonTreeNode::Ptr& node)
{
    if (IsNone(node))
        return std::nullopt;
    return node->Value();
}

JsonTreeNode::Ptr JsonTreeNode::MakeValue(const std::string& text) { return std::make_shared<JsonTreeValue>(text); }
JsonTreeNode::Ptr JsonTreeNode::MakeArray() { return std::make_shared<JsonTreeArray>(); }
JsonTreeNode::Ptr JsonTreeNode::MakeObject() { return std::make_shared<JsonTreeObject>(); }

// The platform's invariant number parsers: white space around and one leading sign allowed; a
// value out of the type's range is a failure.
int32_t JsonTreeNode::AsInt()
{
    int64_t v = 0;
    // Parsing at 64 bits lets an out-of-range number be seen before it is narrowed: "3000000000"
    // parses, fails the upper limit and gives 0, the same result as text that is no number.
    if (!Vantix::TryParseInt64(Value(), v) || v < INT32_MIN || v > INT32_MAX)
        return 0;
    return static_cast<int32_t>(v);
}
float JsonTreeNode::AsFloat()
{
    double v = 0;
    // A finite double beyond the float range, such as "1e39", gives 0 instead of reaching the
    // cast, where the conversion would be undefined. Infinities and NaN are let through to the
    // cast if the parser yields them.
    if (!Vantix::TryParseDouble(Value(), v) || (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max()))
        return 0.0f;
    return static_cast<float>(v);
}
void JsonTreeNode::SetFloat(float v) { SetValue(Shortest(v)); }
double JsonTreeNode::AsDouble()
{
    double v = 0;
    return Vantix::TryParseDouble(Value(), v) ? v : 0.0;
}
void JsonTreeNode::SetDouble(double v) { SetValue(Shortest(v)); }
// "true" and "false" are matched without regard to ASCII case or surrounding spaces and tabs.
// Other text counts as true unless it is empty, so "0" is true.
bool JsonTreeNode::AsBool()
{
    const std::string t = Trim(Value());
    std::string lower;
    for (char c : t)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower == "true")
        return true;
    if (lower == "false")
        return false;
    return !Value().empty();
}

std::string JsonTreeNode::Print(const std::string* prefix) const
{
    (void)prefix;
    return "JsonTreeNode";
}

void JsonTreeNode::Write(std::vector<uint8_t>& out) const
{
    (void)out;
}

std::vector<uint8_t> JsonTreeNode::Save() const
{
    // Depth-first with a stack of its own: a tree built deeper than any reader accepts is still
    // written, not a stack overflow.
    struct Open
    {
        // Exactly one of array and object is set; next is the index of the child to visit when
        // this entry is on top again.
        const JsonTreeArray* array;
        const JsonTreeObject* object;
        size_t next;
    };
    static const JsonTreeValue kEmpty;
    std::vector<uint8_t> out;
    std::vector<Open> stack;
    auto begin = [&](const JsonTreeNode* node) {
        // A null child is written as a default value node, because the count already written
        // includes it and the reader expects a node there.
        if (node == nullptr)
            node = &kEmpty;
        if (const auto* array = dynamic_cast<const JsonTreeArray*>(node))
        {
            out.push_back(kTagArray);
            PutRaw<int32_t>(out, static_cast<int32_t>(array->Items().size()));
            stack.push_back({array, nullptr, 0});
        }
        else if (const auto* object = dynamic_cast<const JsonTreeObject*>(node))
        {
            out.push_back(kTagObject);
            PutRaw<int32_t>(out, static_cast<int32_t>(object->Entries().size()));
            stack.push_back({nullptr, object, 0});
        }
        else
            node->Write(out);
    };
    begin(this);
    while (!stack.empty())
    {
        // A copy, not a reference: begin may push onto the stack and reallocate it. For the same
        // reason next is advanced in the stack before begin is called.
        const Open top = stack.back();
        const size_t count = top.array ? top.array->Items().size() : top.object->Entries().size();
        if (top.next == count)
        {
            stack.pop_back();
            continue;
        }
        ++stack.back().next;
        if (top.array)
            begin(top.array->Items()[top.next].get());
        else
        {
            const auto& [key, value] = top.object->Entries()[top.next];
            PutString(out, key);
            begin(value.get());
        }
    }
    return out;
}

// A null prefix selects the compact form; otherwise each child and each closing bracket starts a
// new line. With an empty prefix, an object holding "a" with an array of "1" puts "a" after two
// spaces, "1" after four, the ] after two and the } at the margin.
std::string JsonTreeNode::PrintTree(const std::string* prefix) const
{
    // Depth-first with a stack of its own, as Save. A node `level` arrays or objects down is
    // indented by the prefix and two spaces per level.
    struct Open
    {
        const JsonTreeArray* array;
        const JsonTreeObject* object;
        size_t next, level;
    };
    std::string out;
    std::vector<Open> stack;
    // Dereferences prefix, so it may be called only when prefix is not null; both calls below are
    // guarded.
    auto newLine = [&](size_t level) {
        out += '\n';
        out += *prefix;
        out.append(level * 2, ' ');
    };
    auto begin = [&](const JsonTreeNode* node, size_t level) {
        if (node == nullptr)
            out += "null";
        else if (const auto* array = dynamic_cast<const JsonTreeArray*>(node))
        {
            out += '[';
            stack.push_back({array, nullptr, 0, level});
        }
        else if (const auto* object = dynamic_cast<const JsonTreeObject*>(node))
        {
            out += '{';
            stack.push_back({nullptr, object, 0, level});
        }
        else
            out += node->Print(prefix); // a leaf's text does not depend on its indent
    };
    begin(this, 0);
    while (!stack.empty())
    {
        const Open top = stack.back();
        const size_t count = top.array ? top.array->Items().size() : top.object->Entries().size();
        if (top.next == count)
        {
            // The closing bracket takes the container's own level, one less than its children. An
            // empty container in the indented form also gets its closing bracket on a new line.
            if (prefix)
                newLine(top.level);
            out += top.array ? ']' : '}';
            stack.pop_back();
            continue;
        }
        ++stack.back().next;
        if (top.next)
            out += prefix ? ", " : ",";
        if (prefix)
            newLine(top.level + 1);
        if (top.array)
            begin(top.array->Items()[top.next].get(), top.level + 1);
        else
        {
            const auto& [key, value] = top.object->Entries()[top.next];
            out += "\"" + Escape(key) + (prefix ? "\": " : "\":");
            begin(value.get(), top.level + 1);
        }
    }
    return out;
}

// Reads one node from the start and does not look at bytes after it. Empty input throws, as even
// the first tag is missing.
JsonTreeNode::Ptr JsonTreeNode::Load(const std::vector<uint8_t>& bytes)
{
    ByteReader in(bytes);
    return Read(in, 0);
}

std::string JsonTreeNode::SaveToBase64() const
{
    const std::vector<uint8_t> b = Save();
    return Vantix::Encoding::ToBase64(b.data(), b.size());
}

JsonTreeNode::Ptr JsonTreeNode::LoadFromBase64(const std::string& text)
{
    std::string bytes;
    if (!Vantix::Encoding::FromBase64(text, bytes))
        throw JsonTreeError("not Base64 text");
    return Load(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void JsonTreeNode::SaveToFile(const std::string& path) const
{
    const std::vector<uint8_t> bytes = Save();
    std::error_code error;
    const std::filesystem::path file(path);
    // The error code is not examined: if the directory could not be made, opening the file below
    // fails and that is what gets reported.
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw JsonTreeError("cannot write " + path);
}

JsonTreeNode::Ptr JsonTreeNode::LoadFromFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw JsonTreeError("cannot read " + path);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Load(bytes);
}

namespace
{
// Being noreturn, it lets the functions below that have a result type end without a return
// statement.
[[noreturn]] void CompressionNotSupported() { throw JsonTreeError("compression is not supported"); }
} // namespace

std::vector<uint8_t> JsonTreeNode::SaveCompressed() const { CompressionNotSupported(); }
void JsonTreeNode::SaveToCompressedFile(const std::string&) const { CompressionNotSupported(); }
std::string JsonTreeNode::SaveToCompressedBase64() const { CompressionNotSupported(); }
JsonTreeNode::Ptr JsonTreeNode::LoadFromCompressed(const std::vector<uint8_t>&) { CompressionNotSupported(); }
JsonTreeNode::Ptr JsonTreeNode::LoadFromCompressedFile(const std::string&) { CompressionNotSupported(); }
JsonTreeNode::Ptr JsonTreeNode::LoadFromCompressedBase64(const std::string&) { CompressionNotSupported(); }

// A single pass over the characters. Unquoted and quoted text both collect in token; a colon moves
// it to key, and a comma or closing bracket adds it to the current container as a text value. The
// stack holds the open containers. Spaces and tabs outside quotes are dropped, and line breaks are
// dropped everywhere. Text without a container gives null.
JsonTreeNode::Ptr JsonTreeNode::Parse(const std::string& text)
{
    std::vector<Ptr> stack;
    Ptr current;
    std::string token, key;
    bool quoted = false;
    uint32_t highSurrogate = 0;
    // In an object, a token without a key is discarded here; passing an empty key on to Add would
    // store it under a random id.
    auto addToken = [&](const std::string& k) {
        if (!current)
            return;
        if (current->AsArray())
            current->Add(MakeValue(token));
        else if (!k.empty())
            current->Add(k, MakeValue(token));
    };
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        // Each character other than a backslash clears the pending half, so two surrogate escapes
        // combine only when they are adjacent.
        if (c != '\\')
            highSurrogate = 0;
        switch (c)
        {
        case '\t':
        case ' ':
            if (quoted)
                token += c;
            break;
        case '\n':
        case '\r':
            break;
        case '"':
            quoted = !quoted;
            break;
        case '{':
        case '[':
            if (quoted)
            {
                token += c;
                break;
            }
            // Checked before the push, so kMaxDepth levels are accepted, the same limit that Read
            // applies to the binary form.
            if (stack.size() >= kMaxDepth)
                throw JsonTreeError("text nested more than " + std::to_string(kMaxDepth) + " deep");
            {
                // The node is attached to its parent while still empty. Both share it, so children
                // added later appear in the tree. A container without a key inside an object is
                // still parsed but not attached.
                Ptr node = c == '{' ? MakeObject() : MakeArray();
                stack.push_back(node);
                if (current)
                {
                    const std::string k = Trim(key);
                    if (current->AsArray())
                        current->Add(node);
                    else if (!k.empty())
                        current->Add(k, node);
                }
                key.clear();
                token.clear();
                current = node;
            }
            break;
        case '}':
        case ']':
            if (quoted)
            {
                token += c;
                break;
            }
            if (stack.empty())
                throw JsonTreeError("too many closing brackets");
            stack.pop_back();
            // The last element has no comma after it, so the bracket adds it. After a closed child
            // or in an empty container the token is empty and nothing is added.
            if (!token.empty())
                addToken(Trim(key));
            key.clear();
            token.clear();
            // When the outermost container closes, current is left pointing at it, and that is how
            // the root reaches the return below.
            if (!stack.empty())
                current = stack.back();
            break;
        case ':':
            if (quoted)
            {
                token += c;
                break;
            }
            key = token;
            token.clear();
            break;
        case ',':
            if (quoted)
            {
                token += c;
                break;
            }
            if (!token.empty())
                addToken(key);
            key.clear();
            token.clear();
            break;
        case '\\':
            // Steps onto the escaped character so the main loop does not treat it as syntax;
            // without this, an escaped quote would end the text.
            ++i;
            if (!quoted || i >= text.size())
                break;
            switch (text[i])
            {
            case 't': token += '\t'; break;
            case 'r': token += '\r'; break;
            case 'n': token += '\n'; break;
            case 'b': token += '\b'; break;
            case 'f': token += '\f'; break;
            case 'u':
            {
                uint32_t unit = 0;
                // i stands on the u, so the four digits are at i + 1 to i + 4, and the last of
                // them must lie inside the text.
                if (i + 4 >= text.size())
                    throw JsonTreeError("\\u escape cut short");
                for (int k = 1; k <= 4; ++k)
                {
                    const char h = text[i + k];
                    const int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
                    if (d < 0)
                        throw JsonTreeError("bad \\u escape");
                    unit = unit * 16 + static_cast<uint32_t>(d);
                }
                i += 4;
                if (unit >= 0xD800 && unit < 0xDC00)
                {
                    highSurrogate = unit;
                    // Continues the outer loop, jumping over the reset after the inner switch that
                    // would erase the half just stored.
                    continue; // its low half follows, or it is dropped
                }
                if (unit >= 0xDC00 && unit < 0xE000)
                {
                    // Each half carries ten bits. For D83D followed by DE00 the sum is 0x10000 +
                    // 0xF400 + 0x200 = 0x1F600. A low half without a high one becomes the
                    // replacement character U+FFFD.
                    if (highSurrogate)
                        AppendUtf8(token, 0x10000 + ((highSurrogate - 0xD800) << 10) + (unit - 0xDC00));
                    else
                        AppendUtf8(token, 0xFFFD);
                }
                else
                    AppendUtf8(token, unit);
                break;
            }
            // Covers the escaped quote and backslash that Escape writes, and keeps the character
            // after other unlisted escapes.
            default: token += text[i];
            }
            highSurrogate = 0;
            break;
        default:
            token += c;
        }
    }
    if (quoted)
        throw JsonTreeError("unbalanced quotation marks");
    return current;
}

// --- array

void JsonTreeNode::ReleaseAll(std::vector<Ptr> pending)
{
    while (!pending.empty())
    {
        Ptr node = std::move(pending.back());
        pending.pop_back();
        // A node someone else still holds keeps its subtree; the last owner's children are
        // taken out first, so its destructor finds nothing left to release.
        if (node && node.use_count() == 1)
            node->TakeHeld(pending);
    }
}

void JsonTreeArray::TakeHeld(std::vector<Ptr>& out)
{
    for (Ptr& item : m_Items)
        out.push_back(std::move(item));
    m_Items.clear();
}

// Hands the children to ReleaseAll before the members are destroyed; otherwise each level of
// nesting would add another destructor call to the stack.
JsonTreeObject::~JsonTreeObject()
{
    std::vector<Ptr> held;
    TakeHeld(held);
    ReleaseAll(std::move(held));
}

void JsonTreeObject::TakeHeld(std::vector<Ptr>& out)
{
    for (auto& entry : m_Entries)
        out.push_back(std::move(entry.second));
    m_Entries.clear();
}

JsonTreePlaceholder::~JsonTreePlaceholder()
{
    std::vector<Ptr> held;
    TakeHeld(held);
    ReleaseAll(std::move(held));
}

// A placeholder owns its parent as well as the node it made, so a long chain of lookups is
// released through the same loop. Either pointer may be null.
void JsonTreePlaceholder::TakeHeld(std::vector<Ptr>& out)
{
    out.push_back(std::move(m_Parent));
    out.push_back(std::move(m_Made));
}

JsonTreeNode::Ptr JsonTreeArray::Get(size_t index)
{
    if (index < m_Items.size())
        return m_Items[index];
    // The placeholder has no key, so the node it becomes is appended at the end, whatever index
    // was asked for.
    return std::make_shared<JsonTreePlaceholder>(shared_from_this(), std::nullopt);
}

// An index past the end appends without filling the gap: Set(10, x) on two items puts x at index
// 2.
void JsonTreeArray::Set(size_t index, Ptr item)
{
    if (index < m_Items.size())
        m_Items[index] = std::move(item);
    else
        m_Items.push_back(std::move(item));
}

JsonTreeNode::Ptr JsonTreeArray::Get(const std::string& key)
{
    (void)key;
    return std::make_shared<JsonTreePlaceholder>(shared_from_this(), std::nullopt);
}

JsonTreeNode::Ptr JsonTreeArray::RemoveAt(size_t index)
{
    if (index >= m_Items.size())
        return nullptr;
    // Copied before the erase so that the caller receives a live node.
    Ptr node = m_Items[index];
    m_Items.erase(m_Items.begin() + static_cast<std::ptrdiff_t>(index));
    return node;
}

JsonTreeNode::Ptr JsonTreeArray::Remove(const Ptr& node)
{
    // Compares pointers, not contents, and removes the first match; an equal but separate node is
    // not found.
    for (size_t i = 0; i < m_Items.size(); ++i)
        if (m_Items[i] == node)
            return RemoveAt(i);
    return nullptr;
}

// --- object

JsonTreeNode::Ptr JsonTreeObject::Get(size_t index)
{
    // Past the end this gives null, not a placeholder as the array does, and the indexed Set
    // ignores such an index: there is no key to store an entry under.
    return index < m_Entries.size() ? m_Entries[index].second : nullptr;
}

void JsonTreeObject::Set(size_t index, Ptr item)
{
    if (index < m_Entries.size())
        m_Entries[index].second = std::move(item);
}

JsonTreeNode::Ptr JsonTreeObject::Get(const std::string& key)
{
    for (auto& [k, v] : m_Entries)
        if (k == key)
            return v;
    return std::make_shared<JsonTreePlaceholder>(shared_from_this(), key);
}

// Replaces an existing entry in place, which keeps its position and keeps keys unique; a new key
// goes to the end. The search is linear.
void JsonTreeObject::Set(const std::string& key, Ptr item)
{
    for (auto& [k, v] : m_Entries)
        if (k == key)
        {
            v = std::move(item);
            return;
        }
    m_Entries.emplace_back(key, std::move(item));
}

// An empty key is swapped for a random id, so keyless items do not overwrite one another. A key
// already present has its value replaced.
void JsonTreeObject::Add(const std::string& key, Ptr item)
{
    Set(key.empty() ? NewRandomId() : key, std::move(item));
}

JsonTreeNode::Ptr JsonTreeObject::Remove(const std::string& key)
{
    for (size_t i = 0; i < m_Entries.size(); ++i)
        if (m_Entries[i].first == key)
            return RemoveAt(i);
    return nullptr;
}

JsonTreeNode::Ptr JsonTreeObject::RemoveAt(size_t index)
{
    if (index >= m_Entries.size())
        return nullptr;
    Ptr node = m_Entries[index].second;
    m_Entries.erase(m_Entries.begin() + static_cast<std::ptrdiff_t>(index));
    return node;
}

JsonTreeNode::Ptr JsonTreeObject::Remove(const Ptr& node)
{
    for (size_t i = 0; i < m_Entries.size(); ++i)
        if (m_Entries[i].second == node)
            return RemoveAt(i);
    return nullptr;
}

std::vector<JsonTreeNode::Ptr> JsonTreeObject::Children() const
{
    std::vector<Ptr> out;
    for (const auto& e : m_Entries)
        out.push_back(e.second);
    return out;
}

// --- value

std::string JsonTreeValue::Print(const std::string* prefix) const
{
    (void)prefix;
    return "\"" + Escape(m_Text) + "\"";
}

void JsonTreeValue::Write(std::vector<uint8_t>& out) const
{
    // The narrowest form that gives back exactly this text.
    JsonTreeValue probe;
    // The casts are needed because the typed getters are not const: a placeholder's versions
    // change the tree. The base versions just read the text.
    const int32_t i = const_cast<JsonTreeValue*>(this)->AsInt();
    probe.SetInt(i);
    if (probe.Value() == m_Text)
    {
        out.push_back(kTagInt);
        PutRaw(out, i);
        return;
    }
    // Float is tried before double as it takes four bytes rather than eight. "0.1" is stored as a
    // float, while "1.50" prints back as "1.5" in both, matches no boolean either, and ends up as
    // text.
    const float f = const_cast<JsonTreeValue*>(this)->AsFloat();
    probe.SetFloat(f);
    if (probe.Value() == m_Text)
    {
        out.push_back(kTagFloat);
        PutRaw(out, f);
        return;
    }
    const double d = const_cast<JsonTreeValue*>(this)->AsDouble();
    probe.SetDouble(d);
    if (probe.Value() == m_Text)
    {
        out.push_back(kTagDouble);
        PutRaw(out, d);
        return;
    }
    const bool b = const_cast<JsonTreeValue*>(this)->AsBool();
    probe.SetBool(b);
    if (probe.Value() == m_Text)
    {
        out.push_back(kTagBool);
        out.push_back(b ? 1 : 0);
        return;
    }
    out.push_back(kTagText);
    PutString(out, m_Text);
}

// --- placeholder

JsonTreeNode::Ptr JsonTreePlaceholder::Become(Ptr node)
{
    if (m_Made)
        return m_Made;
    m_Made = std::move(node);
    if (m_Parent)
    {
        if (m_Key)
            m_Parent->Set(*m_Key, m_Made);
        else
            m_Parent->Add(m_Made);
        // Once linked, the parent is no longer needed, and dropping it stops the placeholder from
        // keeping that part of the tree alive.
        m_Parent = nullptr;
    }
    return m_Made;
}

JsonTreeNode::Ptr JsonTreePlaceholder::Get(size_t index)
{
    if (m_Made)
        return m_Made->Get(index);
    (void)index;
    // A lookup alone leaves the tree unchanged; it just extends the chain, with this placeholder
    // as the parent of the next.
    return std::make_shared<JsonTreePlaceholder>(shared_from_this(), std::nullopt);
}
void JsonTreePlaceholder::Set(size_t index, Ptr item) { Become(MakeArray())->Set(index, std::move(item)); }
JsonTreeNode::Ptr JsonTreePlaceholder::Get(const std::string& key)
{
    if (m_Made)
        return m_Made->Get(key);
    return std::make_shared<JsonTreePlaceholder>(shared_from_this(), key);
}
void JsonTreePlaceholder::Set(const std::string& key, Ptr item) { Become(MakeObject())->Set(key, std::move(item)); }
void JsonTreePlaceholder::Add(Ptr item) { Become(MakeArray())->Add(std::move(item)); }
void JsonTreePlaceholder::Add(const std::string& key, Ptr item) { Become(MakeObject())->Add(key, std::move(item)); }
// Even a typed read adds a node: asking an absent entry for its number stores "0" in the tree.
// Callers that must not change the tree can test with IsNone first.
int32_t JsonTreePlaceholder::AsInt() { return Become(MakeValue("0"))->AsInt(); }
void JsonTreePlaceholder::SetInt(int32_t v) { Become(MakeValue(""))->SetInt(v); }
float JsonTreePlaceholder::AsFloat() { return Become(MakeValue("0"))->AsFloat(); }
void JsonTreePlaceholder::SetFloat(float v) { Become(MakeValue(""))->SetFloat(v); }
double JsonTreePlaceholder::AsDouble() { return Become(MakeValue("0"))->AsDouble(); }
void JsonTreePlaceholder::SetDouble(double v) { Become(MakeValue(""))->SetDouble(v); }
bool JsonTreePlaceholder::AsBool() { return Become(MakeValue("false"))->AsBool(); }
void JsonTreePlaceholder::SetBool(bool v) { Become(MakeValue(""))->SetBool(v); }
// Links an empty array if nothing was made yet. If a node exists already, the answer comes from
// that node, whatever its kind.
JsonTreeArray* JsonTreePlaceholder::AsArray() { return Become(MakeArray())->AsArray(); }
JsonTreeObject* JsonTreePlaceholder::AsObject() { return Become(MakeObject())->AsObject(); }
} // namespace Game
