// A value of a readable source file and where it sits in it, for the source readers: every
// accessor checks the value's kind and range and fails with the file and the field's path.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

// Thrown inside the readers only; each turns it into its own error text.
struct SourceError
{
    std::string text;
};

// A reader starts from a root node and walks down with At and Item, which extend the path as they
// go, so a bad value deep in the file is reported as, say, "layers[2].tileSize[0]". The node holds
// only a reference to its value, so the parsed document must outlive each node made from it; file
// and path are copies.
class SourceNode
{
public:
    using json = nlohmann::json;

    SourceNode(const json& value, const std::string& file, const std::string& path) : m_Value(value), m_File(file), m_Path(path) {}

    // The root has an empty path, and then the message is just the file and the reason.
    [[noreturn]] void Fail(const std::string& why) const
    {
        throw SourceError{m_File + ": " + (m_Path.empty() ? std::string() : m_Path + ": ") + why};
    }
    std::string Where() const { return m_File + ": " + m_Path; }
    const json& Value() const { return m_Value; }
    const std::string& File() const { return m_File; }
    const std::string& Path() const { return m_Path; }

    // An object whose keys are all among `known`: a misspelt key is an error, not a default.
    void ExpectObject(std::initializer_list<const char*> known) const
    {
        if (!m_Value.is_object())
            Fail("expected an object");
        for (auto it = m_Value.begin(); it != m_Value.end(); ++it)
        {
            bool ok = false;
            for (const char* k : known)
                ok = ok || it.key() == k;
            // The child node is built only so that the error carries the unknown key's own path.
            if (!ok)
                SourceNode(it.value(), m_File, Join(it.key())).Fail("unknown field");
        }
    }
    // A key whose value is null still counts as present; IsNull tells the two apart.
    bool Has(const std::string& key) const { return m_Value.is_object() && m_Value.contains(key); }
    bool IsArray() const { return m_Value.is_array(); }
    bool IsNull() const { return m_Value.is_null(); }
    SourceNode At(const std::string& key) const
    {
        // There is no value to bind for a missing key, so the parent's value stands in while the
        // path names the key.
        if (!Has(key))
            SourceNode(m_Value, m_File, Join(key)).Fail("missing");
        return SourceNode(m_Value[key], m_File, Join(key));
    }
    size_t Size() const
    {
        if (!m_Value.is_array())
            Fail("expected an array");
        return m_Value.size();
    }
    // The index is not checked: the value must be an array and i below Size().
    SourceNode Item(size_t i) const { return SourceNode(m_Value[i], m_File, m_Path + "[" + std::to_string(i) + "]"); }

    // Any finite number a float holds.
    float Float() const
    {
        if (!m_Value.is_number())
            Fail("expected a number");
        const double d = m_Value.get<double>();
        // The limit lies just under the largest float (about 3.4e38), so the narrowing below
        // cannot overflow.
        if (!std::isfinite(d) || std::fabs(d) > 3.0e38)
            Fail("out of range");
        return float(d);
    }
    float Float(float least, float most) const
    {
        if (!m_Value.is_number())
            Fail("expected a number");
        const double d = m_Value.get<double>();
        if (!std::isfinite(d) || d < least || d > most)
            Fail("must be between " + Number(least) + " and " + Number(most));
        return float(d);
    }
    int64_t Integer(int64_t least, int64_t most) const
    {
        // A number written 2.0 is parsed as floating point and is refused, though its value is
        // whole.
        if (!m_Value.is_number_integer())
            Fail("expected a whole number");
        // An unsigned value above INT64_MAX would turn negative if read as signed. It is pinned to
        // INT64_MAX instead, so the range test refuses it whenever `most` is smaller.
        const int64_t v = m_Value.is_number_unsigned() && m_Value.get<uint64_t>() > uint64_t(INT64_MAX) ? INT64_MAX : m_Value.get<int64_t>();
        if (v < least || v > most)
            Fail("must be between " + std::to_string(least) + " and " + std::to_string(most));
        return v;
    }
    bool Bool() const
    {
        if (!m_Value.is_boolean())
            Fail("expected true or false");
        return m_Value.get<bool>();
    }
    // A text that is not empty.
    std::string String() const
    {
        std::string s = Text();
        if (s.empty())
            Fail("must not be empty");
        return s;
    }
    // A text that may be empty.
    std::string Text() const
    {
        if (!m_Value.is_string())
            Fail("expected a text");
        return m_Value.get<std::string>();
    }
    // One of `names`; the index of the one given.
    int Choice(std::initializer_list<const char*> names) const
    {
        // The order of `names` is the meaning of the result: with {"a", "b"}, the text "b" gives
        // 1. The list for the error grows as names fail to match, so it is complete when the loop
        // ends.
        const std::string s = String();
        int i = 0;
        std::string list;
        for (const char* n : names)
        {
            if (s == n)
                return i;
            list += (i == 0 ? "\"" : ", \"") + std::string(n) + "\"";
            ++i;
        }
        Fail("expected one of " + list);
    }
    template<size_t N> std::array<float, N> Floats() const
    {
        ExpectCount(N);
        std::array<float, N> out;
        for (size_t i = 0; i < N; ++i)
            out[i] = Item(i).Float();
        return out;
    }
    template<size_t N> std::array<float, N> Floats(float least, float most) const
    {
        ExpectCount(N);
        std::array<float, N> out;
        for (size_t i = 0; i < N; ++i)
            out[i] = Item(i).Float(least, most);
        return out;
    }

private:
    void ExpectCount(size_t n) const
    {
        if (!m_Value.is_array() || m_Value.size() != n)
            Fail("expected " + std::to_string(n) + " numbers");
    }
    static std::string Number(float v)
    {
        // A stream prints 0.5 as "0.5", where std::to_string would give "0.500000".
        std::ostringstream s;
        s << v;
        return s.str();
    }
    std::string Join(const std::string& key) const { return m_Path.empty() ? key : m_Path + "." + key; }

    const json& m_Value;
    std::string m_File;
    std::string m_Path;
};
