/*
 * Keeps each item as one file, named after its service and account, and reads or writes it whole.
 * The folder is worked out again on every call, so a test folder takes effect at once. Only a file
 * that does not exist counts as absent; every other trouble is a failure.
 */
#include "Platform/Services/Keychain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Platform/Foundation/Folders.h"

namespace
{
std::string g_Folder;
bool g_ReadsFail = false;
bool g_StoresFail = false;

// Empty when the user has no configuration folder: then there is no keychain to use.
std::string Folder()
{
    if (!g_Folder.empty())
        return g_Folder;
    const std::string base = GetUserConfigFolder();
    return base.empty() ? std::string() : base + "/keychain";
}

// Item file names: the hex of service and account, so no text can leave the folder.
std::string Hex(const std::string& s)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The bytes must be unsigned: a negative char would index outside the digit table.
    for (unsigned char c : s)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string ItemPath(const std::string& service, const std::string& account)
{
    // The dot never occurs in hex, so two different pairs cannot share a name: "ab" and "c" give
    // "6162.63", while "a" and "bc" give "61.6263".
    return Folder() + "/" + Hex(service) + "." + Hex(account);
}
} // namespace

KeychainStatus KeychainCopyGenericPassword(const std::string& service, const std::string& account, std::string& value)
{
    value.clear();
    if (g_ReadsFail || Folder().empty())
        return KeychainStatus::Failed;
    const int fd = ::open(ItemPath(service, account).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? KeychainStatus::Absent : KeychainStatus::Failed;
    char buffer[4096];
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // The limit is tested before each append and again at end of file, so exactly 1 MiB passes
        // and one byte more fails. The value is cleared so that no partial text reaches the
        // caller.
        if (n < 0 || value.size() > (1u << 20))
        {
            ::close(fd);
            value.clear();
            return KeychainStatus::Failed;
        }
        if (n == 0)
            break;
        value.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return KeychainStatus::Found;
}

bool KeychainStoreGenericPassword(const std::string& service, const std::string& account, const std::string& value)
{
    if (g_StoresFail)
        return false;
    const std::string folder = Folder();
    if (folder.empty() || !CreateFolderWithParents(folder))
        return false;
    ::chmod(folder.c_str(), 0700);
    const std::string path = ItemPath(service, account);
    if (!WriteFileAtomically(path, value))
        return false;
    return ::chmod(path.c_str(), 0600) == 0;
}

void SetKeychainFolderForTests(const std::string& folder)
{
    g_Folder = folder;
}

void SetKeychainFailuresForTests(bool readsFail, bool storesFail)
{
    g_ReadsFail = readsFail;
    g_StoresFail = storesFail;
}
