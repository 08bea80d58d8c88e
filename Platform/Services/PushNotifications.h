// Stand-in for the push-notification component: the application delegate hands it the user
// information of local notifications and the payloads of remote ones, at launch and when the user
// opens one. Here it only keeps what it was given, one call each; nothing is shown or sent.
// Main thread.
#pragma once

#include <string>
#include <vector>

#include "Platform/Foundation/PropertyList.h"

namespace PushNotifications
{
// The application was launched from a notification.
void HandleLaunchLocal(const PlistPtr& userInfo);
void HandleLaunchRemote(const PlistPtr& payload);
// The user opened a notification while the application ran.
void HandleLocal(const PlistPtr& userInfo);
void HandleRemote(const PlistPtr& payload);

struct Call
{
    std::string hook; // "launchLocal", "launchRemote", "local", "remote"
    PlistPtr value;
};
const std::vector<Call>& GetCalls();
void ResetForTests();
} // namespace PushNotifications
