// Enum value names: registration of the enumerators and the text forms of System.Enum.
#include "Platform/Vantix/VantixEnum.h"

#include <algorithm>
#include <charconv>
#include <strings.h>

#include "Platform/Vantix/VantixMetadata.h"

namespace Vantix
{
RtClass* RegisterEnumValues(RtClass* k, std::initializer_list<EnumEntry> values, bool flags)
{
    BeginClassRegistration();
    if (k->enumValues.empty())
    {
        for (const EnumEntry& e : values)
            k->enumValues.emplace_back(e.name, e.value);
        // GetValues order: by value as an unsigned number; declaration order among equal values.
        std::stable_sort(k->enumValues.begin(), k->enumValues.end(),
                         [](const auto& a, const auto& b) { return static_cast<uint64_t>(a.second) < static_cast<uint64_t>(b.second); });
        k->enumFlags = flags;
    }
    EndClassRegistration();
    return k;
}

const char* EnumGetName(const RtClass* k, int64_t value)
{
    for (const auto& e : k->enumValues)
        if (e.second == value)
            return e.first.c_str();
    return nullptr;
}

std::string EnumToString(const RtClass* k, int64_t value)
{
    if (const char* n = EnumGetName(k, value))
        return n;
    if (k->enumFlags && value != 0)
    {
        // The largest enumerators first, as the managed runtime picks them; listed in value order.
        uint64_t rest = static_cast<uint64_t>(value);
        std::vector<const std::string*> parts;
        for (size_t i = k->enumValues.size(); i-- > 0 && rest != 0;)
        {
            uint64_t v = static_cast<uint64_t>(k->enumValues[i].second);
            if (v != 0 && (rest & v) == v)
            {
                rest &= ~v;
                parts.push_back(&k->enumValues[i].first);
            }
        }
        if (rest == 0)
        {
            std::string out;
            for (size_t i = parts.size(); i-- > 0;)
                out += *parts[i] + (i ? ", " : "");
            return out;
        }
    }
    const bool isUnsigned = k->enumUnderlying && (k->enumUnderlying->byval.kind == kElemU1 || k->enumUnderlying->byval.kind == kElemU2 ||
                                                  k->enumUnderlying->byval.kind == kElemU4 || k->enumUnderlying->byval.kind == kElemU8);
    return isUnsigned ? std::to_string(static_cast<uint64_t>(value)) : std::to_string(value);
}

bool EnumTryParse(const RtClass* k, std::string_view text, bool ignoreCase, int64_t& out)
{
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r')))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || (s.back() >= '\t' && s.back() <= '\r')))
            s.remove_suffix(1);
        return s;
    };
    text = trim(text);
    if (text.empty())
        return false;
    if ((text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == '+')
    {
        std::string_view digits = text[0] == '+' ? text.substr(1) : text;
        int64_t v = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size())
            return false;
        out = v;
        return true;
    }
    int64_t result = 0;
    while (true)
    {
        size_t comma = text.find(',');
        std::string_view part = trim(text.substr(0, comma));
        bool found = false;
        for (const auto& e : k->enumValues)
            if (e.first.size() == part.size() &&
                (ignoreCase ? strncasecmp(e.first.data(), part.data(), part.size()) == 0 : e.first == part))
            {
                result |= e.second;
                found = true;
                break;
            }
        if (!found)
            return false;
        if (comma == std::string_view::npos)
            break;
        text = text.substr(comma + 1);
    }
    out = result;
    return true;
}

int64_t EnumRawValue(const RtClass* k, const void* p)
{
    switch (k->enumUnderlying ? k->enumUnderlying->byval.kind : static_cast<uint8_t>(kElemI4))
    {
        case kElemI1: return *static_cast<const int8_t*>(p);
        case kElemU1: return *static_cast<const uint8_t*>(p);
        case kElemI2: return *static_cast<const int16_t*>(p);
        case kElemU2: return *static_cast<const uint16_t*>(p);
        case kElemU4: return *static_cast<const uint32_t*>(p);
        case kElemI8:
        case kElemU8: return *static_cast<const int64_t*>(p);
        default: return *static_cast<const int32_t*>(p);
    }
}

int32_t EnumCount(const RtClass* k) { return static_cast<int32_t>(k->enumValues.size()); }
int64_t EnumValueAt(const RtClass* k, int32_t i) { return k->enumValues.at(static_cast<size_t>(i)).second; }
const char* EnumNameAt(const RtClass* k, int32_t i) { return k->enumValues.at(static_cast<size_t>(i)).first.c_str(); }

void ThrowEnumParse(const RtClass* k, std::string_view text)
{
    ThrowFormat(ClassOf<System::ArgumentException>(), "Requested value '%.*s' was not found in %s.",
                static_cast<int>(text.size() > 200 ? 200 : text.size()), text.data(), k->name.c_str());
}
} // namespace Vantix
