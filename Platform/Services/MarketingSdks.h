// Stand-ins for the outside marketing packages the game's adapters call: an install-attribution
// tracker, a social-network SDK and an offer-wall network. None exists on this platform: each
// keeps the calls it receives (tests read them) and answers what a test scripts.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct MarketingSdkCalls
{
    std::vector<std::string> tracker;  // "devKey x", "appId x", "debug 1", "user x", "callback x", "launch", "uninstall x"
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> trackerEvents;
    std::vector<std::string> trackerPurchases; // "product price currency transaction"
    std::vector<std::string> social;           // "init", "activate", "purchase amount currency"
    std::vector<std::string> offerWall;        // "debug 1", "connect a b c", "user x", "value"
};
MarketingSdkCalls& MarketingSdkRecord();
void ResetMarketingSdksForTests();

namespace AttributionTracker
{
void SetDevKey(const std::string& key);
void SetAppId(const std::string& id);
void SetDebug(bool debug);
void SetCustomerUserId(const std::string& id);
// The game object that receives the tracker's callback messages, by name.
void SetCallbackHost(const std::string& objectName);
void TrackAppLaunch();
void TrackRichEvent(const std::string& name, const std::map<std::string, std::string>& values);
void ValidateAndTrackPurchase(const std::string& product, const std::string& price, const std::string& currency,
                              const std::string& transaction, const std::map<std::string, std::string>& extra);
void RegisterUninstall(const std::string& deviceToken);
} // namespace AttributionTracker

namespace SocialSdk
{
// The completion runs at once unless a test holds it back.
void Init(std::function<void()> completion);
bool IsInitialized();
void ActivateApp();
void LogPurchase(float amount, const std::string& currency);
void HoldInitializationForTests(bool hold); // true: Init completes only on ReleaseInitialization
void ReleaseInitializationForTests();
} // namespace SocialSdk

namespace OfferWallNetwork
{
bool PlatformObjectExists(); // false unless a test says otherwise
void SetDebug(bool debug);
void Connect(const std::string& appKey, const std::string& secret, const std::string& placement);
void SetUserId(const std::string& id);
int GetValue();
void SetPlatformObjectForTests(bool exists, int value);
} // namespace OfferWallNetwork
