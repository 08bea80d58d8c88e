// The plain C entry points of the keychain's unique-user-id item, as managed code calls them
// directly: texts pass as zero-terminated UTF-8; a copied text is freed with FreeNativeString.
// The item is a generic password with account "UniqueUserID" in the service
// "<bundle identifier>.KeyChainService". Main thread only.
#pragma once

extern "C"
{
    // The bundle identifier the service name is built from; the application sets it at start-up.
    void KeychainSetBundleIdentifier(const char* bundleIdentifier);
    // A newly allocated copy of the stored id, or null when there is none or it cannot be read.
    char* KeychainCopyUniqueUserId(void);
    // The same read telling the cases apart: 0 found (*out set), 1 no item, 2 the keychain
    // cannot be read (a caller must not take this for "no id" and replace the stored one).
    int KeychainReadUniqueUserId(char** out);
    // Adds the item or updates its value; 0 when nothing was stored.
    int KeychainStoreUniqueUserId(const char* id);
    void FreeNativeString(char* text);
}
