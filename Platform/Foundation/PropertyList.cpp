#include "Platform/Foundation/PropertyList.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

PlistPtr PlistValue::MakeDictionary()
{
    auto v = std::make_shared<PlistValue>();
    v->kind = PlistKind::kDictionary;
    return v;
}
PlistPtr PlistValue::MakeArray()
{
    auto v = std::make_shared<PlistValue>();
    v->kind = PlistKind::kArray;
    return v;
}
PlistPtr PlistValue::MakeString(std::string_view s)
{
    auto v = std::make_shared<PlistValue>();
    v->kind = PlistKind::kString;
    v->text = std::string(s);
    return v;
}
PlistPtr PlistValue::MakeData(std::string_view bytes)
{
    auto v = MakeString(bytes);
    v->kind = PlistKind::kData;
    return v;
}
PlistPtr PlistValue::MakeDate(double secondsSince2001)
{
    auto v = std::make_shared<PlistValue>();
    v->kind = PlistKind::kDate;
    v->date = secondsSince2001;
    return v;
}
namespace
{
PlistPtr MakeNumber(const char* code, int64_t i, double d)
{
    auto v = std::make_shared<PlistValue>();
    v->kind = PlistKind::kNumber;
    v->typeCode = code;
    v->integer = i;
    v->real = d;
    return v;
}
}
PlistPtr PlistValue::MakeBool(bool b) { return MakeNumber("c", b ? 1 : 0, b ? 1.0 : 0.0); }
PlistPtr PlistValue::MakeInt32(int32_t x) { return MakeNumber("i", x, (double)x); }
PlistPtr PlistValue::MakeInt64(int64_t x) { return MakeNumber("q", x, (double)x); }
PlistPtr PlistValue::MakeFloat(float x) { return MakeNumber("f", 0, (double)x); }
PlistPtr PlistValue::MakeDouble(double x) { return MakeNumber("d", 0, x); }

PlistPtr PlistValue::Find(std::string_view key) const
{
    if (kind != PlistKind::kDictionary)
        return nullptr;
    for (const auto& e : entries)
        if (e.first == key)
            return e.second;
    return nullptr;
}

void PlistValue::Set(std::string_view key, PlistPtr value)
{
    for (auto& e : entries)
        if (e.first == key)
        {
            e.second = std::move(value);
            return;
        }
    entries.emplace_back(std::string(key), std::move(value));
}

bool PlistValue::BoolValue() const { return kind == PlistKind::kNumber && (typeCode == "f" || typeCode == "d" ? real != 0.0 : integer != 0); }

int64_t PlistValue::IntegerValue() const
{
    if (kind != PlistKind::kNumber)
        return 0;
    if (typeCode == "f" || typeCode == "d")
    {
        // Out-of-range and NaN conversions are undefined in C++: saturate instead.
        if (std::isnan(real))
            return 0;
        if (real >= 9223372036854775807.0)
            return INT64_MAX;
        if (real <= -9223372036854775808.0)
            return INT64_MIN;
        return (int64_t)real;
    }
    return integer;
}

double PlistValue::DoubleValue() const
{
    if (kind != PlistKind::kNumber)
        return 0.0;
    return typeCode == "f" || typeCode == "d" ? real : (double)integer;
}

namespace
{
PlistPtr CopyLimited(const PlistValue& v, int depth)
{
    auto copy = std::make_shared<PlistValue>(v);
    copy->entries.clear();
    copy->items.clear();
    if (depth >= kPlistMaxDepth)
        return copy;
    for (const auto& e : v.entries)
        if (e.second)
            if (PlistPtr child = CopyLimited(*e.second, depth + 1))
                copy->entries.emplace_back(e.first, child);
    for (const PlistPtr& item : v.items)
        if (item)
            copy->items.push_back(CopyLimited(*item, depth + 1));
    return copy;
}
}

PlistPtr PlistValue::DeepCopy() const { return CopyLimited(*this, 1); }

// ------------------------------------------------------------------------------------------------
// [SECTION] XML reader

namespace
{
struct XmlReader
{
    std::string_view s;
    size_t pos = 0;
    std::string error;

    bool Fail(const char* what)
    {
        if (error.empty())
        {
            char buf[160];
            snprintf(buf, sizeof(buf), "property list: %s at byte %zu", what, pos);
            error = buf;
        }
        return false;
    }

    void SkipSpaceAndComments()
    {
        for (;;)
        {
            while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r'))
                ++pos;
            if (s.substr(pos, 4) == "<!--")
            {
                size_t end = s.find("-->", pos + 4);
                pos = end == std::string_view::npos ? s.size() : end + 3;
            }
            else if (s.substr(pos, 2) == "<?" || s.substr(pos, 2) == "<!")
            {
                size_t end = s.find('>', pos);
                pos = end == std::string_view::npos ? s.size() : end + 1;
            }
            else
                return;
        }
    }

    // Reads "<name>", "<name/>" or "</name>"; attributes are skipped.
    bool ReadTag(std::string& name, bool& closing, bool& empty)
    {
        SkipSpaceAndComments();
        if (pos >= s.size() || s[pos] != '<')
            return Fail("expected a tag");
        size_t end = s.find('>', pos);
        if (end == std::string_view::npos)
            return Fail("unterminated tag");
        std::string_view inner = s.substr(pos + 1, end - pos - 1);
        pos = end + 1;
        closing = !inner.empty() && inner[0] == '/';
        if (closing)
            inner.remove_prefix(1);
        empty = !inner.empty() && inner.back() == '/';
        if (empty)
            inner.remove_suffix(1);
        size_t nameEnd = inner.find_first_of(" \t\r\n");
        name = std::string(inner.substr(0, nameEnd));
        return !name.empty() || Fail("empty tag");
    }

    bool ExpectClose(const std::string& name)
    {
        std::string got;
        bool closing = false, empty = false;
        if (!ReadTag(got, closing, empty))
            return false;
        return (closing && got == name) || Fail("mismatched closing tag");
    }

    // Character data up to the next "<", with the five predefined entities and numeric ones.
    bool ReadText(std::string& out)
    {
        size_t end = s.find('<', pos);
        if (end == std::string_view::npos)
            return Fail("unterminated text");
        std::string_view raw = s.substr(pos, end - pos);
        pos = end;
        out.clear();
        for (size_t i = 0; i < raw.size(); ++i)
        {
            if (raw[i] != '&')
            {
                out += raw[i];
                continue;
            }
            size_t semi = raw.find(';', i);
            if (semi == std::string_view::npos || semi - i > 10)
                return Fail("bad entity");
            std::string_view ent = raw.substr(i + 1, semi - i - 1);
            if (ent == "lt") out += '<';
            else if (ent == "gt") out += '>';
            else if (ent == "amp") out += '&';
            else if (ent == "quot") out += '"';
            else if (ent == "apos") out += '\'';
            else if (ent.size() > 1 && ent[0] == '#')
            {
                bool hex = ent[1] == 'x';
                std::string digits(ent.substr(hex ? 2 : 1));
                char* stop = nullptr;
                errno = 0;
                unsigned long cp = strtoul(digits.c_str(), &stop, hex ? 16 : 10);
                if (digits.empty() || *stop != '\0' || errno != 0 || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                    return Fail("bad character reference");
                if (cp < 0x80) out += (char)cp;
                else if (cp < 0x800) { out += (char)(0xC0 | (cp >> 6)); out += (char)(0x80 | (cp & 0x3F)); }
                else if (cp < 0x10000) { out += (char)(0xE0 | (cp >> 12)); out += (char)(0x80 | ((cp >> 6) & 0x3F)); out += (char)(0x80 | (cp & 0x3F)); }
                else { out += (char)(0xF0 | (cp >> 18)); out += (char)(0x80 | ((cp >> 12) & 0x3F)); out += (char)(0x80 | ((cp >> 6) & 0x3F)); out += (char)(0x80 | (cp & 0x3F)); }
            }
            else
                return Fail("unknown entity");
            i = semi;
        }
        return true;
    }

    PlistPtr ReadValue(int depth)
    {
        if (depth > kPlistMaxDepth)
        {
            Fail("nesting too deep");
            return nullptr;
        }
        std::string name;
        bool closing = false, empty = false;
        if (!ReadTag(name, closing, empty))
            return nullptr;
        if (closing)
        {
            Fail("unexpected closing tag");
            return nullptr;
        }
        if (name == "true" || name == "false")
        {
            if (!empty && !ExpectClose(name))
                return nullptr;
            return PlistValue::MakeBool(name == "true");
        }
        if (name == "dict")
        {
            auto dict = PlistValue::MakeDictionary();
            if (empty)
                return dict;
            for (;;)
            {
                std::string tag;
                if (!ReadTag(tag, closing, empty))
                    return nullptr;
                if (closing && tag == "dict")
                    return dict;
                if (closing || tag != "key")
                {
                    Fail("expected a key");
                    return nullptr;
                }
                std::string key;
                if (!empty && (!ReadText(key) || !ExpectClose("key")))
                    return nullptr;
                PlistPtr value = ReadValue(depth + 1);
                if (!value)
                    return nullptr;
                dict->Set(key, value);
            }
        }
        if (name == "array")
        {
            auto array = PlistValue::MakeArray();
            if (empty)
                return array;
            for (;;)
            {
                SkipSpaceAndComments();
                if (s.substr(pos, 8) == "</array>")
                {
                    pos += 8;
                    return array;
                }
                PlistPtr item = ReadValue(depth + 1);
                if (!item)
                    return nullptr;
                array->items.push_back(item);
            }
        }
        std::string text;
        if (!empty && (!ReadText(text) || !ExpectClose(name)))
            return nullptr;
        if (name == "string")
            return PlistValue::MakeString(text);
        if (name == "integer")
        {
            char* stop = nullptr;
            errno = 0;
            long long v = strtoll(text.c_str(), &stop, 10);
            if (text.empty() || *stop != '\0' || errno != 0)
            {
                Fail("bad integer");
                return nullptr;
            }
            return PlistValue::MakeInt64(v);
        }
        if (name == "real")
        {
            char* stop = nullptr;
            double v = strtod(text.c_str(), &stop);
            if (text.empty() || *stop != '\0')
            {
                Fail("bad real");
                return nullptr;
            }
            return PlistValue::MakeDouble(v);
        }
        if (name == "data")
        {
            std::string bytes;
            uint32_t acc = 0;
            int bits = 0;
            for (char c : text)
            {
                int v;
                if (c >= 'A' && c <= 'Z') v = c - 'A';
                else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
                else if (c >= '0' && c <= '9') v = c - '0' + 52;
                else if (c == '+') v = 62;
                else if (c == '/') v = 63;
                else if (c == '=' || c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
                else
                {
                    Fail("bad base64");
                    return nullptr;
                }
                acc = (acc << 6) | (uint32_t)v;
                bits += 6;
                if (bits >= 8)
                {
                    bits -= 8;
                    bytes += (char)((acc >> bits) & 0xFF);
                }
            }
            return PlistValue::MakeData(bytes);
        }
        if (name == "date")
        {
            int y, mo, d, h, mi, sec;
            char z = 0;
            if (sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &sec, &z) != 7 || z != 'Z' ||
                mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60)
            {
                Fail("bad date");
                return nullptr;
            }
            struct tm t = {};
            t.tm_year = y - 1900;
            t.tm_mon = mo - 1;
            t.tm_mday = d;
            t.tm_hour = h;
            t.tm_min = mi;
            t.tm_sec = sec;
            return PlistValue::MakeDate((double)timegm(&t) - 978307200.0);
        }
        Fail("unknown element");
        return nullptr;
    }
};

void AppendEscaped(std::string& out, std::string_view text)
{
    for (char c : text)
    {
        switch (c)
        {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c;
        }
    }
}

void WriteValue(std::string& out, const PlistValue& v)
{
    switch (v.kind)
    {
    case PlistKind::kDictionary:
        out += "<dict>";
        for (const auto& e : v.entries)
        {
            out += "<key>";
            AppendEscaped(out, e.first);
            out += "</key>";
            if (e.second)
                WriteValue(out, *e.second);
            else
                out += "<string></string>";
        }
        out += "</dict>";
        break;
    case PlistKind::kArray:
        out += "<array>";
        for (const auto& item : v.items)
            if (item)
                WriteValue(out, *item);
        out += "</array>";
        break;
    case PlistKind::kString:
    case PlistKind::kOther:
        out += "<string>";
        AppendEscaped(out, v.text);
        out += "</string>";
        break;
    case PlistKind::kData:
    {
        static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        out += "<data>";
        size_t i = 0;
        const auto* b = reinterpret_cast<const unsigned char*>(v.text.data());
        for (; i + 2 < v.text.size(); i += 3)
        {
            uint32_t n = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
            out += kDigits[n >> 18]; out += kDigits[(n >> 12) & 63]; out += kDigits[(n >> 6) & 63]; out += kDigits[n & 63];
        }
        if (i < v.text.size())
        {
            uint32_t n = b[i] << 16;
            if (i + 1 < v.text.size())
                n |= b[i + 1] << 8;
            out += kDigits[n >> 18];
            out += kDigits[(n >> 12) & 63];
            out += i + 1 < v.text.size() ? kDigits[(n >> 6) & 63] : '=';
            out += '=';
        }
        out += "</data>";
        break;
    }
    case PlistKind::kDate:
    {
        time_t t = (time_t)std::floor(v.date + 978307200.0);
        struct tm parts;
        gmtime_r(&t, &parts);
        char buf[40];
        strftime(buf, sizeof(buf), "<date>%Y-%m-%dT%H:%M:%SZ</date>", &parts);
        out += buf;
        break;
    }
    case PlistKind::kNumber:
        if (v.typeCode == "c")
            out += v.integer != 0 ? "<true/>" : "<false/>";
        else if (v.typeCode == "f" || v.typeCode == "d")
        {
            char buf[64];
            snprintf(buf, sizeof(buf), "<real>%.17g</real>", v.real);
            out += buf;
        }
        else
        {
            char buf[64];
            snprintf(buf, sizeof(buf), "<integer>%" PRId64 "</integer>", v.integer);
            out += buf;
        }
        break;
    }
}
}

PlistPtr ParseXmlPropertyList(std::string_view xml, std::string* error)
{
    XmlReader r;
    r.s = xml;
    std::string name;
    bool closing = false, empty = false;
    PlistPtr root;
    if (r.ReadTag(name, closing, empty))
    {
        if (name != "plist" || closing || empty)
            r.Fail("expected <plist>");
        else if ((root = r.ReadValue(1)) && !r.ExpectClose("plist"))
            root = nullptr;
    }
    if (!r.error.empty())
        root = nullptr;
    if (error != nullptr)
        *error = r.error;
    return root;
}

std::string WriteXmlPropertyList(const PlistValue& root)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    WriteValue(out, root);
    out += "</plist>\n";
    return out;
}
