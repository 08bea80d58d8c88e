#include "Runtime/Network/Web/WebRequestHeaders.h"

#include <cstring>

namespace
{
unsigned char LowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

const char* const kRefusedNames[] = {
    "Accept-Charset", "Accept-Encoding", "Access-Control-Request-Headers", "Access-Control-Request-Method",
    "Connection", "Content-Length", "Date", "DNT", "Expect", "Host", "Keep-Alive", "Origin", "Referer", "TE",
    "Trailer", "Transfer-Encoding", "Upgrade", "User-Agent", "Via", "X-Zavel-Version",
};

bool IsTokenChar(unsigned char c)
{
    if (c < 0x21 || c > 0x7E)
        return false;
    return std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}
}

bool CaseBlindLess::operator()(const std::string& a, const std::string& b) const
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
    {
        unsigned char x = LowerAscii(static_cast<unsigned char>(a[i]));
        unsigned char y = LowerAscii(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

bool HeaderHelper::IsTokenName(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (!IsTokenChar(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool HeaderHelper::IsValidValue(const std::string& value)
{
    bool inQuotes = false;
    for (size_t i = 0; i < value.size(); ++i)
    {
        signed char c = static_cast<signed char>(value[i]);
        if (c == '"')
            inQuotes = !inQuotes;
        else if (c == '\\')
        {
            if (!inQuotes || i + 1 >= value.size())
                return false;
            ++i; // the escaped byte is taken as it stands
        }
        else if (!inQuotes && (c == '(' || c == ')'))
            return false;
        else if (c == '\r')
        {
            // Only a folded line: CR LF then a space or a tab.
            if (i + 2 >= value.size() || value[i + 1] != '\n' || (value[i + 2] != ' ' && value[i + 2] != '\t'))
                return false;
            i += 2;
        }
        else if (c < 0x20 || c == 0x7F)
            return false; // bytes of 0x80 and above are negative here: no UTF-8 in values
    }
    return !inQuotes;
}

bool HeaderHelper::IsRefusedName(const std::string& name)
{
    for (const char* refused : kRefusedNames)
        if (name == refused)
            return true;
    return false;
}

int HeaderHelper::SetChecked(const std::string& name, const std::string& value)
{
    if (!IsTokenName(name))
        return 32;
    if (!IsValidValue(value))
        return 33;
    if (IsRefusedName(name))
        return 34;
    SetUnchecked(name, value);
    return 0;
}

void HeaderHelper::SetUnchecked(const std::string& name, const std::string& value)
{
    auto it = m_Map.find(name);
    if (it != m_Map.end())
        it->second = value;
    else
        m_Map.emplace(name, value);
}

void HeaderHelper::AddIfAbsent(const std::string& name, const std::string& value)
{
    m_Map.emplace(name, value);
}

const std::string* HeaderHelper::Find(const std::string& name) const
{
    auto it = m_Map.find(name);
    return it == m_Map.end() ? nullptr : &it->second;
}

void HeaderHelper::ParseBlock(const char* text)
{
    if (text == nullptr)
        return;
    std::string block(text);
    size_t pos = 0;
    const size_t end = block.size();
    while (pos < end)
    {
        while (pos < end && (block[pos] == '\r' || block[pos] == '\n'))
            ++pos;
        if (pos >= end)
            break;
        size_t lineEnd = block.find('\n', pos);
        if (lineEnd == std::string::npos)
            lineEnd = end;
        std::string line = block.substr(pos, lineEnd - pos);
        pos = lineEnd;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        size_t valueStart = colon + 1;
        while (valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == '\t'))
            ++valueStart;
        SetUnchecked(line.substr(0, colon), line.substr(valueStart));
    }
}

std::string HeaderHelper::ToText() const
{
    std::string out;
    for (const auto& [name, value] : m_Map)
    {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    return out;
}
