/*
 * Test fixture that records log messages in one shared list, so a test can run shader code and
 * then count what it reported.
 */
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

std::vector<std::string>& CapturedLog()
{
    // Built on first call and shared by all tests in the process.
    static std::vector<std::string> log;
    return log;
}

namespace
{
void RecordLog(const char* message, const char*, int, bool) { CapturedLog().push_back(message); }
} // namespace

void ShaderRegistryTest::SetUp()
{
    // Engine start-up: the reported-once set, the name registry and the default pass context.
    StaticInitRegistry::ExecuteInitializations();
    // Entries from an earlier test would otherwise be counted in this one.
    CapturedLog().clear();
    ResetLogStateForTests();
    RegisterLogHandler(&RecordLog);
    FastPropertyName::InitRegistry();
    ShaderKeywordMap::CreateWithBuiltins();
}

void ShaderRegistryTest::TearDown()
{
    ShaderKeywordMap::Destroy();
    Shaders::SetColorSpaceQuery(nullptr);
    ResetLogStateForTests();
}

int ShaderRegistryTest::LogCount(const std::string& text)
{
    int n = 0;
    // Counts messages, not occurrences: "x" in {"x x", "ax"} gives 2, and empty text matches every
    // message.
    for (const auto& m : CapturedLog())
        n += m.find(text) != std::string::npos;
    return n;
}
