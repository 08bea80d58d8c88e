// The ordered, duplicate-free list of errors and warnings of one shader parse and build.
#pragma once

#include <set>
#include <string>

namespace Quarnelle
{
struct ShaderError
{
    std::string message;
    std::string details;
    std::string file;
    int platform = -1;
    int line = 0;
    bool warning = false;
    bool keep = false;
};

// Errors before warnings, then file, line, platform and message.
struct CompareShaderErrors
{
    bool operator()(const ShaderError& a, const ShaderError& b) const;
};

class ShaderErrors
{
public:
    using Set = std::set<ShaderError, CompareShaderErrors>;

    // A record with empty details and file and platform -1.
    void AddShaderError(const std::string& message, int line, bool warning, bool keep = false);
    void Add(const ShaderError& e) { m_Errors.insert(e); }
    // Drops the records of earlier parses (those without the keep flag).
    void ClearNonKept();
    bool HasErrors() const;
    bool Empty() const { return m_Errors.empty(); }
    size_t Size() const { return m_Errors.size(); }
    bool Contains(const std::string& message) const;
    const Set& Records() const { return m_Errors; }

private:
    Set m_Errors;
};
} // namespace Quarnelle
