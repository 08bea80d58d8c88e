// Property-list values (the platform's dictionaries, arrays, strings, numbers, dates and data)
// and a reader for the XML form. Notification user information, the bundle's information file
// and provisioning profiles use them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Nesting limit of the reader and of every converter over outside data.
constexpr int kPlistMaxDepth = 64;

struct PlistValue;
using PlistPtr = std::shared_ptr<PlistValue>;

enum class PlistKind
{
    kDictionary,
    kArray,
    kString,
    kData,
    kDate,   // seconds since 2001-01-01 00:00 UTC
    kNumber, // see typeCode
    kOther,  // a value of a kind the converters refuse (tests)
};

struct PlistValue
{
    PlistKind kind = PlistKind::kString;
    // Numbers carry the one-character type code of the platform's number objects:
    // 'c' boolean, 'i' 32-bit, 'q' 64-bit, 'f' single, 'd' double (others are kept as given).
    std::string typeCode;
    int64_t integer = 0;
    double real = 0.0;
    std::string text;        // string; data bytes
    double date = 0.0;
    std::vector<std::pair<std::string, PlistPtr>> entries; // dictionary, insertion order, unique keys
    std::vector<PlistPtr> items;                            // array

    static PlistPtr MakeDictionary();
    static PlistPtr MakeArray();
    static PlistPtr MakeString(std::string_view s);
    static PlistPtr MakeData(std::string_view bytes);
    static PlistPtr MakeDate(double secondsSince2001);
    static PlistPtr MakeBool(bool b);
    static PlistPtr MakeInt32(int32_t v);
    static PlistPtr MakeInt64(int64_t v);
    static PlistPtr MakeFloat(float v);
    static PlistPtr MakeDouble(double v);

    // Dictionary look-up; null when absent or not a dictionary.
    PlistPtr Find(std::string_view key) const;
    // Dictionary store: replaces an entry with the same key, else appends.
    void Set(std::string_view key, PlistPtr value);
    // Numbers and booleans as the platform reads them; 0 for other kinds.
    bool BoolValue() const;
    int64_t IntegerValue() const;
    double DoubleValue() const;
    bool IsTrue() const { return kind == PlistKind::kNumber && BoolValue(); }
    // Deep copy. Values nested deeper than kPlistMaxDepth below this one are left out (they
    // come from outside, and copying them would recurse without bound).
    PlistPtr DeepCopy() const;
};

// Parses the XML form ("<plist><dict>..." with key, dict, array, string, data (base64), date
// (ISO 8601 UTC), integer, real, true, false). Null with `error` set on malformed input, nesting
// deeper than kPlistMaxDepth or numbers out of range; never reads past `xml`.
PlistPtr ParseXmlPropertyList(std::string_view xml, std::string* error = nullptr);
// Writes the XML form (dictionaries, arrays, strings, data, dates, numbers).
std::string WriteXmlPropertyList(const PlistValue& root);
