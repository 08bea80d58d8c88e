// The app-analytics SDK's bridge: four plain entry points the game calls, over a stand-in SDK
// that keeps every call (no analytics service exists here). Nothing is sent or configured until
// AnalyticsConfigure is called with enabled set; the option set is chosen by bundle identifier:
// the test build's identifier gets the test set, any other the release set. The option values
// are settings the program hands over with AnalyticsSetConfiguration. Main thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct AnalyticsOptions
{
    std::string appId;
    std::string bundleId;
    std::string senderNumber;
    std::string apiKey;
    std::string clientId;
};

struct AnalyticsConfiguration
{
    std::string runningBundleId; // the application's own identifier
    std::string testBundleId;    // the test build's identifier
    AnalyticsOptions test;
    AnalyticsOptions release;
};

extern "C"
{
void AnalyticsConfigure(int enabled, const char* userId);
void AnalyticsSetUserId(const char* userId);
void AnalyticsLogEvent(const char* name, const char** texts, int count);
void AnalyticsSetUserProperty(const char* name, const char* value);
}

void AnalyticsSetConfiguration(const AnalyticsConfiguration& configuration);

// What the stand-in SDK received.
struct AnalyticsSdkRecord
{
    bool configured = false;
    AnalyticsOptions options; // the set the SDK was configured with
    std::string userId;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> events;
    std::vector<std::pair<std::string, std::string>> userProperties;
};
const AnalyticsSdkRecord& AnalyticsSdkCalls();
void ResetAnalyticsBridgeForTests();
