/*
 * Turns bytes into padded Base64 text and back, and makes any byte run into valid UTF-8. The
 * encoder indexes one alphabet string and the decoder searches the same string, so its order fixes
 * both directions. The functions keep no state, and the UTF-8 one is independent of the other two.
 */
#include "Game/Persistence/Base64.h"

#include <cstring>

namespace Game
{
namespace
{
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string EncodeBase64(const std::vector<uint8_t>& b)
{
    std::string out;
    out.reserve((b.size() + 2) / 3 * 4);
    for (size_t i = 0; i < b.size(); i += 3)
    {
        // Missing bytes of the last group count as zero: the single byte 0x41 gives n = 0x410000,
        // digits 16 and 16, and the text "QQ==".
        const uint32_t n = (b[i] << 16) | (i + 1 < b.size() ? b[i + 1] << 8 : 0) | (i + 2 < b.size() ? b[i + 2] : 0);
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += i + 1 < b.size() ? kBase64[(n >> 6) & 63] : '=';
        out += i + 2 < b.size() ? kBase64[n & 63] : '=';
    }
    return out;
}

std::optional<std::vector<uint8_t>> DecodeBase64(const std::string& text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<uint8_t> b;
    b.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4)
    {
        uint32_t n = 0;
        int pad = 0;
        for (size_t k = 0; k < 4; ++k)
        {
            const char c = text[i + k];
            // The zero test is needed because strchr also finds the string's own terminator, which
            // would let a zero byte pass as digit 64.
            const char* at = c ? std::strchr(kBase64, c) : nullptr;
            // Once one '=' is counted a digit is refused, so "QQ=A" fails.
            if (c == '=' && i + 4 == text.size() && k >= 2)
                ++pad;
            else if (!at || pad)
                return std::nullopt;
            n = (n << 6) | (at ? static_cast<uint32_t>(at - kBase64) : 0);
        }
        b.push_back(static_cast<uint8_t>(n >> 16));
        if (pad < 2)
            b.push_back(static_cast<uint8_t>(n >> 8));
        if (pad < 1)
            b.push_back(static_cast<uint8_t>(n));
    }
    return b;
}

std::string Utf8WithReplacements(const uint8_t* s, size_t count)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(count);
    size_t i = 0;
    while (i < count)
    {
        const uint8_t c = s[i];
        if (c < 0x80)
        {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The sequence's length and the range of its second byte (which rules out overlong
        // forms, surrogates and values past U+10FFFF).
        size_t length = 0;
        uint8_t low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF)
        {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        }
        // Zero marks a byte that cannot start a sequence: a stray continuation byte, C0, C1, or F5
        // and up.
        if (length == 0)
        {
            out += kReplacement;
            ++i;
            continue;
        }
        // The longest valid beginning of the sequence is replaced as one.
        size_t k = 1;
        for (; k < length && i + k < count; ++k)
        {
            const uint8_t t = s[i + k];
            const uint8_t lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
            if (t < lo || t > hi)
                break;
        }
        // For E2 82 41 the loop stops at k = 2: two bytes become one replacement and 41 is then
        // read afresh as 'A'. As k is at least 1, the outer loop always advances.
        if (k == length)
            out.append(reinterpret_cast<const char*>(s + i), length);
        else
            out += kReplacement;
        i += k;
    }
    return out;
}
} // namespace Game
