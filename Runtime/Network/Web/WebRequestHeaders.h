// Header maps of web requests and responses: names compare without regard to ASCII case, the
// first spelling stored is kept, and request headers pass a token/value check before they are set.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct CaseBlindLess
{
    bool operator()(const std::string& a, const std::string& b) const;
};

class HeaderHelper
{
public:
    using Map = std::map<std::string, std::string, CaseBlindLess>;

    // The checked set of a request header: 0, or the error code of the first failed check.
    int SetChecked(const std::string& name, const std::string& value);
    // Inserts or replaces without checks (the transfer's own headers, parsed responses).
    void SetUnchecked(const std::string& name, const std::string& value);
    // Inserts only when no entry of that name exists (the first spelling wins).
    void AddIfAbsent(const std::string& name, const std::string& value);
    const std::string* Find(const std::string& name) const;
    // Parses the shell's "Name: value" lines (line feeds, carriage returns tolerated).
    void ParseBlock(const char* text);
    // "Name: value\r\n" for every entry in map order.
    std::string ToText() const;

    const Map& Entries() const { return m_Map; }
    size_t Size() const { return m_Map.size(); }
    void Clear() { m_Map.clear(); }

    static bool IsTokenName(const std::string& name);
    static bool IsValidValue(const std::string& value);
    static bool IsRefusedName(const std::string& name);

private:
    Map m_Map;
};

// One transfer attempt's answer.
class StatusHelper
{
public:
    int64_t GetCode() const { return m_Code; }
    void SetCode(int64_t code) { m_Code = code; }
    bool IsError() const { return m_Code >= 400; }
    bool IsRedirect() const { return IsRedirectCode(m_Code); }
    bool IsFinal() const { return !IsRedirect() && m_Code != 100 && m_Code != 101; }
    static bool IsRedirectCode(int64_t code) { return code >= 300 && code <= 307 && code != 304 && code != 306; }

private:
    int64_t m_Code = 0;
};

struct ResponseHelper
{
    StatusHelper status;
    HeaderHelper headers;
};
