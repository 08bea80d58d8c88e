/*
 * Stateless rules: ShouldRetry caps the attempts that RetryDelay spaces out, and EncodeForm checks
 * and escapes a whole form before it returns any of it.
 */
#include "Game/Server/ServerRequestRules.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace Game
{
namespace
{
std::string Escape(const std::string& s)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Bytes are read unsigned so that both halves index digits within 0 to 15; the byte 0xC3
    // becomes %C3.
    for (unsigned char c : s)
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~')
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}
} // namespace

float ServerRequestRules::RetryDelay(int32_t attempt)
{
    if (attempt <= 0)
        return 0.0f;
    if (attempt > 16)
        return 10.0f;
    // Attempt 1 waits 0.1 s and attempt 7 waits 6.4 s; attempt 8 would wait 12.8 s, so the cap
    // holds from there on.
    return std::min(0.1f * std::ldexp(1.0f, attempt - 1), 10.0f);
}

bool ServerRequestRules::ShouldRetry(bool retryWanted, int32_t attempt, bool gotHttpResponse)
{
    // With 12 attempts allowed, attempt 10 may be followed by attempt 11, which is the last.
    return retryWanted && !gotHttpResponse && attempt + 1 < kMaxAttempts;
}

std::string ServerRequestRules::EncodeForm(const std::vector<std::string>& fields)
{
    if (fields.size() % 2 != 0)
        throw std::invalid_argument("form fields come in name/value pairs; got " + std::to_string(fields.size()) + " texts");
    std::set<std::string> names;
    std::string body;
    for (size_t i = 0; i < fields.size(); i += 2)
    {
        if (!names.insert(fields[i]).second)
            throw std::invalid_argument("form field \"" + fields[i] + "\" is given twice");
        if (!body.empty())
            body += '&';
        body += Escape(fields[i]) + "=" + Escape(fields[i + 1]);
    }
    return body;
}
} // namespace Game
