// Rich-text markup: tags "b", "i", "color", "size", "material" and "quad" (with its attributes),
// compared without case through each code unit's low 8 bits.
#include "Runtime/TextRendering/TextFormat.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Runtime/Core/Strings/StringUtility.h"

namespace TextRendering
{
namespace
{
// The index of a name is its tag number, and for the first six also its bit in TextFormatFlags:
// "size" is at 3, and 1 << 3 is kFormatSize. Entries from 6 on are attributes of a quad.
// Reordering the table breaks both the flags and the switch in ReadAttribute.
const char* const kTagNames[] = {"b", "i", "color", "size", "material", "quad", "x", "y", "width", "height"};
constexpr int kTagCount = 10;
constexpr int kQuadTag = 5;

char Fold(uint16_t unit)
{
    char c = char(unit & 0xff);
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Whether the name starts at p (without running past the end).
bool NameAt(const uint16_t* text, int length, int p, const char* name)
{
    const int n = int(std::strlen(name));
    if (p < 0 || p + n > length)
        return false;
    for (int i = 0; i < n; ++i)
        if (Fold(text[p + i]) != name[i])
            return false;
    return true;
}

// Expects lower case, which ParseColorString provides, and gives -1 for a character that is no
// digit.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads a value at p ("=" then units up to the terminator); p is left on the terminator.
std::string ReadValue(const uint16_t* text, int length, int& p, bool stopAtSpace)
{
    std::string value;
    // Without '=' the value is empty and p stays where it is.
    if (p >= length || text[p] != '=')
        return value;
    ++p;
    while (p < length && text[p] != '>' && !(stopAtSpace && text[p] == ' '))
        value.push_back(char(text[p++] & 0xff));
    // Strips one pair of matching quotes, if there is something between them. The quotes don't
    // protect a '>' or, inside a quad, a space, because the loop above has already stopped there.
    if (value.size() >= 3 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// k is an index into kTagNames. Inside a quad the flag set here joins kFormatImage, so a quad with
// a size carries both flags and the layout applies both.
void ReadAttribute(int k, const std::string& value, TextFormatChange& record)
{
    switch (k)
    {
        case 2:
            record.flags |= kFormatColor;
            // A colour that can't be parsed becomes opaque white and not the colour in force
            // around the tag.
            if (!ParseColorString(value, record.format.color))
                record.format.color = Color32(255, 255, 255, 255);
            break;
        case 3:
            record.flags |= kFormatSize;
            record.format.size = int(StringToInt(value.c_str()));
            break;
        case 4:
            record.flags |= kFormatMaterial;
            record.format.material = int(StringToInt(value.c_str()));
            break;
        case 6:
        case 7:
        case 8:
        case 9:
        {
            // "nan", "inf" and values too large for a float parse too; they would reach the
            // mesh, so they count as values that do not parse.
            float v = 0.0f;
            if (std::sscanf(value.c_str(), "%f", &v) == 1 && std::isfinite(v))
            {
                // k - 6 indexes this array, so its order has to follow "x", "y", "width", "height"
                // in kTagNames. A value that was turned down leaves the default, 0 for a position
                // and 1 for a size.
                float* fields[] = {&record.format.imageRect.x, &record.format.imageRect.y, &record.format.imageRect.width,
                                   &record.format.imageRect.height};
                *fields[k - 6] = v;
            }
            break;
        }
        default: break; // "b", "i" and "quad" carry nothing inside a quad tag
    }
}

// Steps over units that begin no known name followed by '=', and ends with p on the '>' or at the
// end of the text.
void ParseQuadAttributes(const uint16_t* text, int length, int& p, TextFormatChange& record)
{
    while (p < length && text[p] != '>')
    {
        bool matched = false;
        for (int k = 0; k < kTagCount && !matched; ++k)
        {
            const int n = int(std::strlen(kTagNames[k]));
            if (NameAt(text, length, p, kTagNames[k]) && p + n < length && text[p + n] == '=')
            {
                p += n;
                // Stops at a space because another attribute may follow, and the outer loop goes
                // on from there.
                ReadAttribute(k, ReadValue(text, length, p, true), record);
                matched = true;
            }
        }
        if (!matched)
            ++p;
    }
}
} // namespace

// Leaves color untouched when it returns false, so the caller chooses the fallback.
bool ParseColorString(const std::string& value, Color32& color)
{
    std::string v;
    for (char c : value)
        v.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    if (!v.empty() && v[0] == '#')
    {
        const size_t n = v.size() - 1;
        if (n != 3 && n != 4 && n != 6 && n != 8)
            return false;
        // Alpha starts at 255, so the forms without an alpha channel are opaque.
        uint8_t channels[4] = {0, 0, 0, 255};
        const size_t per = n <= 4 ? 1 : 2;
        for (size_t i = 0; i < n / per; ++i)
        {
            int value8 = 0;
            for (size_t d = 0; d < per; ++d)
            {
                const int h = HexDigit(v[1 + i * per + d]);
                if (h < 0)
                    return false;
                value8 = value8 * 16 + h;
            }
            // Multiplying by 17 repeats a single digit: 'f' gives 255, and '8' gives 136, the same
            // as "88".
            channels[i] = uint8_t(per == 1 ? value8 * 17 : value8);
        }
        color = Color32(channels[0], channels[1], channels[2], channels[3]);
        return true;
    }
    struct Named
    {
        const char* name;
        uint32_t rgb;
    };
    static const Named kNames[] = {
        {"red", 0xff0000},     {"cyan", 0x00ffff},   {"blue", 0x0000ff},   {"darkblue", 0x0000a0}, {"lightblue", 0xadd8e6},
        {"purple", 0x800080},  {"yellow", 0xffff00}, {"lime", 0x00ff00},   {"fuchsia", 0xff00ff},  {"white", 0xffffff},
        {"silver", 0xc0c0c0},  {"grey", 0x808080},   {"black", 0x000000},  {"orange", 0xffa500},   {"brown", 0xa52a2a},
        {"maroon", 0x800000},  {"green", 0x008000},  {"olive", 0x808000},  {"navy", 0x000080},     {"teal", 0x008080},
        {"aqua", 0x00ffff},    {"magenta", 0xff00ff},
    };
    for (const Named& named : kNames)
        if (v == named.name)
        {
            color = Color32(uint8_t(named.rgb >> 16), uint8_t(named.rgb >> 8), uint8_t(named.rgb), 255);
            return true;
        }
    return false;
}

// Works in two passes: the first finds the tags and reads their values, the second checks the
// nesting over the finished records. A '<' that begins no known tag is left as text.
std::vector<TextFormatChange> ParseFormatChanges(const uint16_t* text, int length)
{
    std::vector<TextFormatChange> records;
    if (text == nullptr || length <= 0)
        return records;
    int p = 0;
    while (p < length)
    {
        if (text[p] != '<' || p + 1 >= length)
        {
            ++p;
            continue;
        }
        const bool closing = text[p + 1] == '/';
        const int nameStart = closing ? p + 2 : p + 1;
        int k = 0, end = -1;
        for (; k < kTagCount; ++k)
        {
            if (!NameAt(text, length, nameStart, kTagNames[k]))
                continue;
            const int after = nameStart + int(std::strlen(kTagNames[k]));
            if (after >= length)
                continue;
            // NameAt tests only the beginning, so the unit after the name decides: "bold" matches
            // "b" but is turned down because 'o' follows.
            const uint16_t c = text[after];
            if ((!closing && c == '=') || c == '>' || (k == kQuadTag && c == ' '))
            {
                end = after;
                break;
            }
        }
        if (end < 0)
        {
            ++p;
            continue;
        }
        TextFormatChange record;
        record.start = p;
        // An attribute name used as a tag of its own gets kFormatClosing alone. No open tag has
        // matching flags, so the nesting check then drops the records of the whole text.
        record.flags = k <= kQuadTag ? (1u << k) | (closing ? kFormatClosing : 0u) : kFormatClosing;
        // ReadValue moves end from the '=' to the '>'. Spaces are part of the value here, as these
        // tags take no further attributes.
        if (!closing && (k == 2 || k == 3 || k == 4))
            ReadAttribute(k, ReadValue(text, length, end, false), record);
        else if (!closing && k == kQuadTag)
            ParseQuadAttributes(text, length, end, record);
        // A value that runs to the end of the text without '>' leaves end past the last unit;
        // pulling it back keeps the record inside the text.
        if (end >= length)
            end = length - 1;
        record.length = end - record.start + 1;
        records.push_back(record);
        if (k == kQuadTag)
        {
            // A quad closes itself.
            TextFormatChange implicitClose = record;
            // With no length it hides no characters, and the copied flags let the nesting check
            // pair it with its opening record.
            implicitClose.length = 0;
            implicitClose.flags |= kFormatClosing;
            records.push_back(implicitClose);
        }
        p = end + 1;
    }

    // Tags must nest: a closing tag matches the innermost open one and every tag is closed.
    std::vector<uint32_t> open;
    for (const TextFormatChange& record : records)
    {
        // Flags are compared and values are not, so a closing tag needs only the kind of the
        // innermost open one: after bold then italic, italic has to close first.
        if ((record.flags & kFormatClosing) == 0)
            open.push_back(record.flags);
        else if (!open.empty() && open.back() == (record.flags & ~uint32_t(kFormatClosing)))
            open.pop_back();
        else
            return {};
    }
    if (!open.empty())
        return {};
    return records;
}
} // namespace TextRendering
