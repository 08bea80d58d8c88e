/*
 * Keeps shader errors and warnings in a sorted set, whose comparator decides both the order of the
 * records and which of them count as duplicates.
 */
#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"

namespace Quarnelle
{
bool CompareShaderErrors::operator()(const ShaderError& a, const ShaderError& b) const
{
    if (a.warning != b.warning)
        return !a.warning;
    if (int c = a.file.compare(b.file))
        return c < 0;
    if (a.line != b.line)
        return a.line < b.line;
    if (a.platform != b.platform)
        return a.platform < b.platform;
    // Neither details nor keep is compared, so two records that differ only there are equal to the
    // set and the second insert is ignored: the first one's keep flag stays.
    return a.message.compare(b.message) < 0;
}

void ShaderErrors::AddShaderError(const std::string& message, int line, bool warning, bool keep)
{
    ShaderError e;
    e.message = message;
    e.line = line;
    e.warning = warning;
    e.keep = keep;
    m_Errors.insert(e);
}

void ShaderErrors::ClearNonKept()
{
    for (auto it = m_Errors.begin(); it != m_Errors.end();)
        it = it->keep ? std::next(it) : m_Errors.erase(it);
}

bool ShaderErrors::HasErrors() const
{
    for (const ShaderError& e : m_Errors)
        if (!e.warning)
            return true;
    return false;
}

bool ShaderErrors::Contains(const std::string& message) const
{
    for (const ShaderError& e : m_Errors)
        if (e.message == message)
            return true;
    return false;
}
} // namespace Quarnelle
