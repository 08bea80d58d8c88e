/*
 * Collects text as UTF-16 units in a growable managed array, and splits and joins managed strings.
 * The Append overloads funnel into AppendUnits, which makes room, copies the units and advances
 * _length; ToString then builds a separate string from the used part. Join runs on such a builder,
 * while Split works directly on the source string, noting ranges first so that its result array
 * can be allocated at the exact size.
 */
#include "Platform/Vantix/VantixStringBuilder.h"

#include <cstring>
#include <vector>

#include "Platform/Vantix/VantixException.h"

VANTIX_DEFINE(Vantix::StringBuilder, System::Object, "mscorlib.dll", "System.Text", "StringBuilder",
              Vantix::kTypePublic | Vantix::kTypeSealed)
{
    b.Method<&VantixSelf::ToString>("ToString");
}

namespace Vantix
{
void StringBuilder::AppendUnits(const char16_t* u, int32_t n)
{
    // An empty append returns before allocating, so _chars can still be null when ToString runs.
    if (n <= 0)
        return;
    int64_t need = static_cast<int64_t>(_length) + n;
    if (need > INT32_MAX / 2)
        ThrowArgumentOutOfRange("length", "Capacity exceeds maximum capacity.");
    int32_t cap = _chars.Get() ? _chars.Get()->Length() : 0;
    if (need > cap)
    {
        // Doubles from a floor of 16, or jumps straight to the need: a full 16-unit buffer grows
        // to 32 for one more unit, but to 56 for 40 more.
        int64_t c = cap < 16 ? 16 : static_cast<int64_t>(cap) * 2;
        if (c < need)
            c = need;
        ArrayRef<char16_t> grown = System::Array<char16_t>::New(c);
        if (_length)
            std::memcpy(grown.Get()->Data(), _chars.Get()->Data(), static_cast<size_t>(_length) * 2);
        _chars = grown;
    }
    std::memcpy(_chars.Get()->Data() + _length, u, static_cast<size_t>(n) * 2);
    _length += n;
}

StringBuilder* StringBuilder::Append(const String* s)
{
    if (s)
        AppendUnits(s->chars, s->length);
    return this;
}
StringBuilder* StringBuilder::Append(const char* utf8)
{
    if (utf8)
    {
        std::u16string u;
        Utf8ToUtf16(utf8, std::strlen(utf8), u);
        AppendUnits(u.data(), static_cast<int32_t>(u.size()));
    }
    return this;
}
StringBuilder* StringBuilder::Append(char16_t c)
{
    AppendUnits(&c, 1);
    return this;
}
StringBuilder* StringBuilder::Append(const FormatArg& v) { return Append(FormatValue(v, nullptr).c_str()); }
StringBuilder* StringBuilder::AppendLine(const char* utf8)
{
    Append(utf8);
    return Append(u'\n');
}
Ref<String> StringBuilder::ToString() const
{
    return String::FromUTF16(_chars.Get() ? _chars.Get()->Data() : nullptr, _length);
}

ArrayRef<Ref<String>> Split(const String* s, std::u16string_view seps, bool removeEmpty)
{
    if (s == nullptr)
        ThrowNullReference();
    std::vector<std::pair<int32_t, int32_t>> parts;
    int32_t start = 0;
    // The loop includes i == length so that the end closes the last piece: "a,,b" gives (0,1),
    // (2,0) and (3,1). An empty string gives one empty piece, or none with removeEmpty.
    for (int32_t i = 0; i <= s->length; ++i)
        if (i == s->length || seps.find(s->chars[i]) != std::u16string_view::npos)
        {
            if (!removeEmpty || i > start)
                parts.emplace_back(start, i - start);
            start = i + 1;
        }
    ArrayRef<Ref<String>> out = System::Array<Ref<String>>::New(static_cast<int64_t>(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i)
        out.Get()->Data()[i] = String::FromUTF16(s->chars + parts[i].first, parts[i].second);
    return out;
}

Ref<String> Join(const String* separator, const System::Array<Ref<String>>* values)
{
    if (values == nullptr)
        ThrowArgumentNull("value");
    Ref<StringBuilder> sb = New<StringBuilder>();
    for (int32_t i = 0; i < values->Length(); ++i)
    {
        // A null element adds no text but keeps its separator.
        if (i)
            sb->Append(separator);
        sb->Append(values->Data()[i].Get());
    }
    return sb->ToString();
}
} // namespace Vantix
