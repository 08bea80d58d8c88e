/*
 * Logs the adapters' calls in one shared record and answers from values a test has set. The state
 * is file-wide and unlocked, so it carries over from one test to the next until it is reset. Only
 * the social SDK has a sequence: Init stores a completion, and the release step marks the SDK
 * ready and runs it, either at once or when a test lets go.
 */
#include "Platform/Services/MarketingSdks.h"

#include <cstdio>

namespace
{
MarketingSdkCalls g_Calls;
bool g_SocialReady = false;
bool g_SocialHold = false;
std::function<void()> g_SocialCompletion;
bool g_OfferWallExists = false;
int g_OfferWallValue = 0;
} // namespace

MarketingSdkCalls& MarketingSdkRecord()
{
    return g_Calls;
}

// Assigns into the same record object, so a reference from MarketingSdkRecord stays usable and
// simply sees empty lists. A completion still held back is dropped without being run.
void ResetMarketingSdksForTests()
{
    g_Calls = MarketingSdkCalls();
    g_SocialReady = g_SocialHold = false;
    g_SocialCompletion = nullptr;
    g_OfferWallExists = false;
    g_OfferWallValue = 0;
}

namespace AttributionTracker
{
void SetDevKey(const std::string& key) { g_Calls.tracker.push_back("devKey " + key); }
void SetAppId(const std::string& id) { g_Calls.tracker.push_back("appId " + id); }
void SetDebug(bool debug) { g_Calls.tracker.push_back(std::string("debug ") + (debug ? "1" : "0")); }
void SetCustomerUserId(const std::string& id) { g_Calls.tracker.push_back("user " + id); }
void SetCallbackHost(const std::string& objectName) { g_Calls.tracker.push_back("callback " + objectName); }
void TrackAppLaunch() { g_Calls.tracker.push_back("launch"); }
// Events go to their own list, so their order relative to the lines in the tracker list is not
// kept.
void TrackRichEvent(const std::string& name, const std::map<std::string, std::string>& values)
{
    g_Calls.trackerEvents.emplace_back(name, values);
}
// The last map is accepted but not recorded. The other fields are joined by single spaces, so a
// field that itself contains a space cannot be split out again.
void ValidateAndTrackPurchase(const std::string& product, const std::string& price, const std::string& currency,
                              const std::string& transaction, const std::map<std::string, std::string>&)
{
    g_Calls.trackerPurchases.push_back(product + " " + price + " " + currency + " " + transaction);
}
void RegisterUninstall(const std::string& deviceToken) { g_Calls.tracker.push_back("uninstall " + deviceToken); }
} // namespace AttributionTracker

namespace SocialSdk
{
void Init(std::function<void()> completion)
{
    g_Calls.social.push_back("init");
    g_SocialCompletion = std::move(completion);
    // While held, Init returns with the completion stored and readiness unchanged.
    if (!g_SocialHold)
        ReleaseInitializationForTests();
}
bool IsInitialized() { return g_SocialReady; }
void ActivateApp() { g_Calls.social.push_back("activate"); }
void LogPurchase(float amount, const std::string& currency)
{
    char text[64];
    // An amount of 4.99 in USD is logged as "purchase 4.99 USD"; a line longer than 63 characters
    // is cut off to fit the buffer.
    std::snprintf(text, sizeof text, "purchase %.2f %s", amount, currency.c_str());
    g_Calls.social.push_back(text);
}
void HoldInitializationForTests(bool hold) { g_SocialHold = hold; }
void ReleaseInitializationForTests()
{
    // Set before the completion runs, so code inside it already sees IsInitialized return true.
    g_SocialReady = true;
    // The completion runs from a local, so it may call Init again without replacing the function
    // being executed. An empty one is skipped.
    if (auto completion = std::move(g_SocialCompletion))
        completion();
}
} // namespace SocialSdk

namespace OfferWallNetwork
{
bool PlatformObjectExists() { return g_OfferWallExists; }
void SetDebug(bool debug) { g_Calls.offerWall.push_back(std::string("debug ") + (debug ? "1" : "0")); }
void Connect(const std::string& appKey, const std::string& secret, const std::string& placement)
{
    g_Calls.offerWall.push_back("connect " + appKey + " " + secret + " " + placement);
}
void SetUserId(const std::string& id) { g_Calls.offerWall.push_back("user " + id); }
// Reading the value also adds a log line, so each query shows up in the record.
int GetValue()
{
    g_Calls.offerWall.push_back("value");
    return g_OfferWallValue;
}
void SetPlatformObjectForTests(bool exists, int value)
{
    g_OfferWallExists = exists;
    g_OfferWallValue = value;
}
} // namespace OfferWallNetwork
