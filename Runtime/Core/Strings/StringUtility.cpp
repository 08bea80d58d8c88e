#include "Runtime/Core/Strings/StringUtility.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string ToLowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ToLowerAscii(c);
    return out;
}

bool StrStartsWith(const char* text, const char* prefix)
{
    for (; *prefix != '\0'; ++prefix, ++text)
        if (*text != *prefix)
            return false;
    return true;
}

bool StrEndsWith(const char* text, size_t textLength, const char* suffix, size_t suffixLength)
{
    if (textLength < suffixLength)
        return false;
    return std::memcmp(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

bool StrEndsWithIgnoreCase(const char* text, size_t textLength, const char* suffix, size_t suffixLength)
{
    if (textLength < suffixLength)
        return false;
    const char* tail = text + textLength - suffixLength;
    for (size_t i = 0; i < suffixLength; ++i)
        if (ToLowerAscii(tail[i]) != ToLowerAscii(suffix[i]))
            return false;
    return true;
}

int StrCmp(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    while (*x != 0 && *x == *y)
        ++x, ++y;
    return int(*x) - int(*y);
}

int StrICmp(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y)
    {
        const unsigned char cx = static_cast<unsigned char>(ToLowerAscii(static_cast<char>(*x)));
        const unsigned char cy = static_cast<unsigned char>(ToLowerAscii(static_cast<char>(*y)));
        if (cx != cy || cx == 0)
            return int(cx) - int(cy);
    }
}

std::string ConcatStrings(std::string_view a, std::string_view b)
{
    std::string out;
    out.reserve(a.size() + b.size());
    out.append(a);
    out.append(b);
    return out;
}

string_temp ConcatWithSeparator(std::string_view a, std::string_view separator, std::string_view b)
{
    string_temp out;
    out.reserve(a.size() + separator.size() + b.size());
    out.append(a);
    if (!a.empty() && !b.empty())
        out.append(separator);
    out.append(b);
    return out;
}

std::vector<std::string> SplitString(const char* text, size_t length, char separator)
{
    std::vector<std::string> out;
    SplitInto(std::string_view(text, length), separator, out, 0);
    return out;
}

void SplitInto(std::string_view text, char separator, std::vector<std::string>& out, int pieceLimit)
{
    if (pieceLimit == 1)
    {
        if (!text.empty())
            out.emplace_back(text);
        return;
    }
    int appended = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != separator)
            continue;
        if (i > start)
        {
            out.emplace_back(text.substr(start, i - start));
            ++appended;
        }
        start = i + 1;
        if (pieceLimit >= 2 && appended == pieceLimit - 1)
        {
            // Separators right after the last counted piece are skipped too: a,,b,c with
            // limit 2 gives a and b,c.
            while (start < text.size() && text[start] == separator)
                ++start;
            break;
        }
    }
    if (start < text.size())
        out.emplace_back(text.substr(start));
}

std::string Trim(std::string_view text, std::string_view set)
{
    if (set.empty())
        return std::string(text);
    const size_t first = text.find_first_not_of(set);
    if (first == std::string_view::npos)
        return std::string();
    const size_t last = text.find_last_not_of(set);
    return std::string(text.substr(first, last - first + 1));
}

long StringToInt(const char* text)
{
    // strtol rather than atol: the same parse, but saturating instead of undefined on overflow.
    return std::strtol(text, nullptr, 10);
}

std::string IntToString(int value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%i", value);
    return buffer;
}

float StringToFloat(const char* text, int* outCount)
{
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    double value = 0.0;
    while (*p >= '0' && *p <= '9')
        value = value * 10.0 + (*p++ - '0');
    if (*p == '.')
    {
        ++p;
        double weight = 0.1;
        while (*p >= '0' && *p <= '9')
        {
            value += (*p++ - '0') * weight;
            weight *= 0.1;
        }
    }
    if (outCount != nullptr)
        *outCount = static_cast<int>(p - text);
    return static_cast<float>(negative ? -value : value);
}

int FormatToBuffer(char* buffer, size_t size, const char* format, va_list args)
{
    return std::vsnprintf(buffer, size, format, args);
}

std::string FormatStringV(const char* format, va_list args)
{
    char buffer[kFormatStringBufferSize];
    const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    if (n < 0)
        return std::string();
    return std::string(buffer);
}

std::string FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = FormatStringV(format, args);
    va_end(args);
    return out;
}

string_temp FormatStringTemp(const char* format, ...)
{
    char buffer[kFormatStringBufferSize];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return n < 0 ? string_temp() : string_temp(buffer);
}

namespace
{
    uint32_t Digit10(int value)
    {
        // The parser reads digits without checking them; keep every field within 0-9.
        return static_cast<uint32_t>(((value % 10) + 10) % 10);
    }
}

uint32_t VersionStringToNumber(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return 0;
    const char* p = text;
    int major = *p++ - '0';
    if (*p >= '0' && *p <= '9')
        major = major * 10 + (*p++ - '0');

    int minor = 0, patch = 0;
    bool ended = false;
    if (*p == '.')
    {
        if (p[1] == '\0')
            ended = true;
        else
        {
            minor = p[1] - '0';
            p += 2;
            if (*p == '.')
            {
                if (p[1] == '\0')
                    ended = true;
                else
                {
                    patch = p[1] - '0';
                    p += 2;
                }
            }
        }
    }

    char stage = 'r';
    int revision = 0;
    if (!ended && *p != '\0')
    {
        stage = *p++;
        for (int i = 0; i < 3 && *p != '\0'; ++i)
            revision = revision * 10 + (*p++ - '0');
    }

    uint32_t stageCode = 0;
    switch (ToLowerAscii(stage))
    {
        case 'd': stageCode = 0x2000; break;
        case 'a': stageCode = 0x4000; break;
        case 'b': stageCode = 0x6000; break;
        case 'f': case 'r': stageCode = 0x8000; break;
        case 'p': stageCode = 0xA000; break;
        default: break;
    }

    return (Digit10(major / 10) << 28) | (Digit10(major) << 24) | (Digit10(minor) << 20) | (Digit10(patch) << 16) |
           stageCode | (Digit10(revision / 100) << 8) | (Digit10(revision / 10) << 4) | Digit10(revision);
}
