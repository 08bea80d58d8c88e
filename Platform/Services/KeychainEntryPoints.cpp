/*
 * Wraps one generic-password item in a C interface: every call builds the same query from the
 * current bundle identifier and passes it to the SecItem functions, then reduces their status to a
 * small integer or a pointer. Changing the bundle identifier makes later calls address a different
 * item.
 */
#include "Platform/Services/KeychainEntryPoints.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Services/SecItem.h"

namespace
{
constexpr const char* kAccount = "UniqueUserID";

std::string& BundleIdentifier()
{
    static std::string id;
    return id;
}

std::string ServiceName() { return BundleIdentifier() + ".KeyChainService"; }

// The query both entry points start from: class, account, generic attribute and service.
SecItemAttributes Query()
{
    SecItemAttributes query;
    query.itemClass = SecItemClass::GenericPassword;
    query.account = kAccount;
    query.generic = kAccount;
    query.service = ServiceName();
    return query;
}

char* CopyText(const std::string& text)
{
    // Allocated with malloc because FreeNativeString releases it with free. The extra byte holds
    // the terminator.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}
} // namespace

extern "C"
{
    void KeychainSetBundleIdentifier(const char* bundleIdentifier) { BundleIdentifier() = bundleIdentifier != nullptr ? bundleIdentifier : ""; }

    int KeychainReadUniqueUserId(char** out)
    {
        if (out == nullptr)
            return 2;
        *out = nullptr;
        SecItemAttributes query = Query();
        query.matchLimitOne = true;
        query.returnData = true;
        std::string value;
        // The status tells a missing item from a keychain that cannot be read.
        switch (SecItemCopyMatching(query, &value))
        {
        case errSecSuccess:
            *out = CopyText(value);
            // A failed allocation reports 2, not 1, so it is not mistaken for a missing id.
            return *out != nullptr ? 0 : 2;
        case errSecItemNotFound: return 1;
        default: return 2;
        }
    }

    char* KeychainCopyUniqueUserId(void)
    {
        char* text = nullptr;
        // The status can be dropped here because the pointer stays null unless the read succeeded.
        KeychainReadUniqueUserId(&text);
        return text;
    }

    int KeychainStoreUniqueUserId(const char* id)
    {
        const std::string data = id != nullptr ? id : "";
        SecItemAttributes attributes = Query();
        attributes.SetValueData(data);
        OSStatus status = SecItemAdd(attributes);
        // An existing item makes the add fail as a duplicate; the update then finds it by the same
        // query and carries only the new data.
        if (status == errSecDuplicateItem)
        {
            SecItemAttributes update;
            update.SetValueData(data);
            status = SecItemUpdate(Query(), update);
        }
        return status == errSecSuccess ? 1 : 0;
    }

    void FreeNativeString(char* text) { std::free(text); }
}
