// The player's unique user id, kept in the keychain, and the secure value file (one enciphered,
// checksummed text). A keychain that cannot be read is not an empty one: the game then uses a
// fresh id for this run and leaves the keychain alone, so a real id is never overwritten.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Game
{
// The secure value file: magic, version 1, then XXTEA of (CRC-32 of the payload, payload), the
// payload a 7-bit length-prefixed UTF-8 text; integers little-endian. Decode answers false for
// anything but a whole, matching file, short or undecipherable bodies included.
struct SecureValueFile
{
    static constexpr uint32_t kMagic = 0x332A1501u;
    static constexpr uint32_t kVersion = 1;

    static std::vector<uint8_t> Encode(const std::string& value, const std::vector<uint8_t>& key);
    static bool Decode(const std::vector<uint8_t>& file, const std::vector<uint8_t>& key, std::string& value);
};

struct SecureStorageCore
{
    static constexpr const char* kAccount = "UniqueUserID";

    // "<bundle id>.KeyChainService"
    static std::string ServiceName(const std::string& bundleIdentifier);
    // A random id: 36 characters, lower-case hexadecimal in 8-4-4-4-12 groups.
    static std::string NewId();

    // The id in the keychain; a new one stored there when the keychain has none. `stored` is
    // false when the id lives for this run only (the keychain failed).
    static std::string ObtainId(const std::string& bundleIdentifier, bool* stored = nullptr);
    // Replaces the id: nothing happens for an empty id or the current one. Returns the id in use.
    static std::string ReplaceId(const std::string& bundleIdentifier, const std::string& current, const std::string& id);

    // The secure value file at a path, written with a backup; Read is false for anything the
    // file's decoder refuses.
    static int32_t WriteFile(const std::string& path, const std::string& value, const std::vector<uint8_t>& key);
    static bool ReadFile(const std::string& path, const std::vector<uint8_t>& key, std::string& value);
};
} // namespace Game

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixString.h"

namespace Game
{
// The game's secure storage: constructed first among the singletons at start-up, it holds the
// player's unique user id for the run. `key` is the secure value file's key (a setting).
struct SecureStorage : System::Object
{
    VANTIX_OBJECT(SecureStorage);
    VANTIX_FIELD(Vantix::StringRef, m_UniqueUserId, Vantix::kFieldPrivate);

    static constexpr const char* kFileName = "secure.dat";

    explicit SecureStorage(Vantix::ArrayRef<uint8_t> key);
    // The file's key, for a storage made before the settings that hold it were loaded.
    static void SetKey(Vantix::ArrayRef<uint8_t> key);

    Vantix::StringRef get_UniqueUserId() const { return m_UniqueUserId; }
    // Nothing happens for a null or empty id or the current one; else the id is kept and stored.
    void set_UniqueUserId(Vantix::StringRef id);

    // True and the keychain's id when it has one; false and "" when it has none or cannot be read.
    static bool TryGetUniqueUserId(Vantix::StringRef& id);
    static void SetUniqueUserId(Vantix::StringRef id);
    static Vantix::StringRef GetFilePath();
    static bool ReadFile(Vantix::StringRef path, Vantix::StringRef& value);
    static int32_t WriteFile(Vantix::StringRef path, Vantix::StringRef value);

private:
    static std::string BundleIdentifier();
    static std::vector<uint8_t> Key();
};
} // namespace Game
