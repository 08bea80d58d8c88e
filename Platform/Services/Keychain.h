// Stand-in for the platform keychain's generic-password items: one file per item under the
// user's configuration folder (readable by the user only), added or updated in one atomic write.
// A read tells a missing item apart from a keychain that cannot be read, so callers never take
// a failed read for "no item" and overwrite what is there. Main thread only.
#pragma once

#include <string>

enum class KeychainStatus
{
    Found,
    Absent,
    Failed,
};

KeychainStatus KeychainCopyGenericPassword(const std::string& service, const std::string& account, std::string& value);
// Adds the item or updates its value; false when nothing was stored.
bool KeychainStoreGenericPassword(const std::string& service, const std::string& account, const std::string& value);

// Tests: keep items under `folder` (empty: the default place again); make reads or stores fail.
void SetKeychainFolderForTests(const std::string& folder);
void SetKeychainFailuresForTests(bool readsFail, bool storesFail);
