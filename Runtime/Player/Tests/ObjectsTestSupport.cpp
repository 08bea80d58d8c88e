#include "Runtime/Player/Tests/ObjectsTestSupport.h"

#include "Runtime/Core/Log/LogReport.h"

namespace objects_test
{
namespace
{
std::vector<std::string>& Captured()
{
    static std::vector<std::string> s;
    return s;
}
void Handler(const char* message, const char*, int, bool) { Captured().push_back(message ? message : ""); }
}

LogCapture::LogCapture()
{
    Captured().clear();
    RegisterLogHandler(&Handler);
}
LogCapture::~LogCapture()
{
    ResetLogStateForTests();
    Captured().clear();
}
const std::vector<std::string>& LogCapture::Messages() const { return Captured(); }
bool LogCapture::Contains(const std::string& text) const
{
    for (const std::string& m : Captured())
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}
void LogCapture::Clear() { Captured().clear(); }
}
