// The keychain's item calls in the shape the application's helpers use them: a query or attribute
// record (the dictionary's keys this game sets), a status code, and the item's data. Generic
// passwords only; an item is identified by its service and account. Backed by the item files of
// Keychain.h. Main thread only.
#pragma once

#include <cstdint>
#include <string>

typedef int32_t OSStatus;

constexpr OSStatus errSecSuccess = 0;
constexpr OSStatus errSecParam = -50;
constexpr OSStatus errSecIO = -36;
constexpr OSStatus errSecNotAvailable = -25291; // the keychain cannot be read or written
constexpr OSStatus errSecDuplicateItem = -25299;
constexpr OSStatus errSecItemNotFound = -25300;

enum class SecItemClass
{
    None,
    GenericPassword,
};

struct SecItemAttributes
{
    SecItemClass itemClass = SecItemClass::None;
    std::string account;
    std::string generic; // the generic attribute; kept by callers, not part of the item's identity
    std::string service;
    bool matchLimitOne = false;
    bool returnData = false;
    bool hasValueData = false;
    std::string valueData;

    void SetValueData(const std::string& data)
    {
        hasValueData = true;
        valueData = data;
    }
};

// The matching item's data into *result (when the query asks for data and result is not null).
// errSecItemNotFound when there is none; errSecNotAvailable when the keychain cannot be read.
OSStatus SecItemCopyMatching(const SecItemAttributes& query, std::string* result);
// A new item with the attributes' value data; errSecDuplicateItem when the item exists.
OSStatus SecItemAdd(const SecItemAttributes& attributes);
// Sets the value data of the item the query matches; errSecItemNotFound when there is none.
OSStatus SecItemUpdate(const SecItemAttributes& query, const SecItemAttributes& attributesToUpdate);
