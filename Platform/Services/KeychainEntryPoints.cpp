#include "Platform/Services/KeychainEntryPoints.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Services/Keychain.h"

namespace
{
constexpr const char* kAccount = "UniqueUserID";

std::string& BundleIdentifier()
{
    static std::string id;
    return id;
}

std::string ServiceName() { return BundleIdentifier() + ".KeyChainService"; }

char* CopyText(const std::string& text)
{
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
        std::string value;
        switch (KeychainCopyGenericPassword(ServiceName(), kAccount, value))
        {
        case KeychainStatus::Found:
            *out = CopyText(value);
            return *out != nullptr ? 0 : 2;
        case KeychainStatus::Absent: return 1;
        default: return 2;
        }
    }

    char* KeychainCopyUniqueUserId(void)
    {
        char* text = nullptr;
        KeychainReadUniqueUserId(&text);
        return text;
    }

    int KeychainStoreUniqueUserId(const char* id)
    {
        return KeychainStoreGenericPassword(ServiceName(), kAccount, id != nullptr ? id : "") ? 1 : 0;
    }

    void FreeNativeString(char* text) { std::free(text); }
}
