/*
 * Copies the game's analytics calls into one in-memory record and drops them while g_Configured is
 * zero. AnalyticsSetConfiguration has to come before AnalyticsConfigure, which copies the chosen
 * options at that moment.
 */
#include "Platform/Services/AnalyticsBridge.h"

namespace
{
AnalyticsConfiguration g_Configuration;
AnalyticsSdkRecord g_Sdk;
int g_Configured = 0;

std::string Text(const char* s)
{
    // Building a std::string from null is undefined, so null becomes empty text.
    return s != nullptr ? std::string(s) : std::string();
}
} // namespace

void AnalyticsSetConfiguration(const AnalyticsConfiguration& configuration)
{
    g_Configuration = configuration;
}

extern "C" void AnalyticsConfigure(int enabled, const char* userId)
{
    // Set before AnalyticsSetUserId is called below, which ignores ids while this is zero.
    // Disabling keeps what was already recorded.
    g_Configured = enabled;
    if (!enabled)
        return;
    // An empty test identifier never matches, so unset settings select the release set.
    const bool test = !g_Configuration.testBundleId.empty() && g_Configuration.runningBundleId == g_Configuration.testBundleId;
    g_Sdk.options = test ? g_Configuration.test : g_Configuration.release;
    g_Sdk.options.bundleId = g_Configuration.runningBundleId; // always the running application's
    g_Sdk.configured = true;
    AnalyticsSetUserId(userId);
}

extern "C" void AnalyticsSetUserId(const char* userId)
{
    if (g_Configured)
        g_Sdk.userId = Text(userId);
}

extern "C" void AnalyticsLogEvent(const char* name, const char** texts, int count)
{
    if (!g_Configured)
        return;
    std::vector<std::pair<std::string, std::string>> parameters;
    // A count of 5 gives two pairs, from i = 0 and i = 2.
    for (int i = 0; texts != nullptr && i + 1 < count; i += 2) // an unpaired last text is ignored
        parameters.emplace_back(Text(texts[i]), Text(texts[i + 1]));
    g_Sdk.events.emplace_back(Text(name), std::move(parameters));
}

extern "C" void AnalyticsSetUserProperty(const char* name, const char* value)
{
    if (g_Configured)
        g_Sdk.userProperties.emplace_back(Text(name), Text(value));
}

const AnalyticsSdkRecord& AnalyticsSdkCalls()
{
    return g_Sdk;
}

void ResetAnalyticsBridgeForTests()
{
    g_Configuration = AnalyticsConfiguration();
    g_Sdk = AnalyticsSdkRecord();
    g_Configured = 0;
}
