/*
 * Each handler appends its hook name and the property list it was given to one process-wide list,
 * kept in order of arrival until it is cleared.
 */
#include "Platform/Services/PushNotifications.h"

namespace
{
std::vector<PushNotifications::Call>& Calls()
{
    static std::vector<PushNotifications::Call> s_Calls; // main thread
    return s_Calls;
}

void Keep(const char* hook, const PlistPtr& value) { Calls().push_back({hook, value}); }
} // namespace

void PushNotifications::HandleLaunchLocal(const PlistPtr& userInfo) { Keep("launchLocal", userInfo); }
void PushNotifications::HandleLaunchRemote(const PlistPtr& payload) { Keep("launchRemote", payload); }
void PushNotifications::HandleLocal(const PlistPtr& userInfo) { Keep("local", userInfo); }
void PushNotifications::HandleRemote(const PlistPtr& payload) { Keep("remote", payload); }
// The reference is to the live list, so a later handler call or reset changes what its holder
// sees.
const std::vector<PushNotifications::Call>& PushNotifications::GetCalls() { return Calls(); }
void PushNotifications::ResetForTests() { Calls().clear(); }
