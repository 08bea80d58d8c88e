/*
 * Turns the item calls into reads and stores of generic passwords. A call first checks its record,
 * then looks the item up, and only then copies data out or writes. Add and update end in the same
 * Store, so the lookup before it is what tells them apart.
 */
#include "Platform/Services/SecItem.h"

#include <utility>

#include "Platform/Services/Keychain.h"

namespace
{
bool IsGenericPasswordQuery(const SecItemAttributes& a)
{
    return a.itemClass == SecItemClass::GenericPassword && !a.service.empty() && !a.account.empty();
}

// The item's current state: errSecSuccess (value set), errSecItemNotFound or errSecNotAvailable.
OSStatus Look(const SecItemAttributes& query, std::string& value)
{
    switch (KeychainCopyGenericPassword(query.service, query.account, value))
    {
    case KeychainStatus::Found: return errSecSuccess;
    case KeychainStatus::Absent: return errSecItemNotFound;
    // A failed read must not pass for a missing item, or SecItemAdd would go on to store over an
    // item it could not see.
    default: return errSecNotAvailable;
    }
}

OSStatus Store(const SecItemAttributes& query, const std::string& data)
{
    return KeychainStoreGenericPassword(query.service, query.account, data) ? errSecSuccess : errSecIO;
}
} // namespace

OSStatus SecItemCopyMatching(const SecItemAttributes& query, std::string* result)
{
    if (!IsGenericPasswordQuery(query))
        return errSecParam;
    std::string value;
    const OSStatus status = Look(query, value);
    // Without returnData or a result pointer the call is a plain existence check; on failure
    // *result keeps its old content.
    if (status == errSecSuccess && query.returnData && result != nullptr)
        *result = std::move(value);
    return status;
}

OSStatus SecItemAdd(const SecItemAttributes& attributes)
{
    if (!IsGenericPasswordQuery(attributes) || !attributes.hasValueData)
        return errSecParam;
    std::string existing;
    const OSStatus status = Look(attributes, existing);
    if (status == errSecSuccess)
        return errSecDuplicateItem;
    if (status != errSecItemNotFound)
        return status;
    return Store(attributes, attributes.valueData);
}

OSStatus SecItemUpdate(const SecItemAttributes& query, const SecItemAttributes& attributesToUpdate)
{
    if (!IsGenericPasswordQuery(query) || !attributesToUpdate.hasValueData)
        return errSecParam;
    std::string existing;
    const OSStatus status = Look(query, existing);
    if (status != errSecSuccess)
        return status;
    // Service and account come from the query; those in attributesToUpdate are ignored.
    return Store(query, attributesToUpdate.valueData);
}
