/*
 * Keeps a user id in the keychain and a single text value in an encrypted file. The id is looked
 * up, or made and stored, when the storage is constructed, and is cached in m_UniqueUserId. File
 * access goes through SecureValueFile, which frames, checksums and encrypts the text with the key
 * in KeySlot; that key must be set before a file is read or written, while the id calls do not
 * need it.
 */
#include "Game/Persistence/SecureStorage.h"

#include "Game/Core/GameLog.h"
#include "Game/Core/SafeFile.h"
#include "Game/Persistence/Checksum.h"
#include "Game/Persistence/RandomId.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Game/Common/Singleton.h"
#include "Platform/Services/Keychain.h"
#include "Platform/Vantix/VantixString.h"

namespace Game
{
namespace
{
// The secure value file's key, set by the storage's construction (static storage: scanned).
Vantix::ArrayRef<uint8_t>& KeySlot()
{
    // Returned by reference, so the constructor and SetKey replace the key by assigning to the
    // call's result.
    static Vantix::ArrayRef<uint8_t> s_Key;
    return s_Key;
}

// Low byte first whatever the machine's own byte order: 0x12345678 is stored as 78 56 34 12.
// GetU32 must mirror it.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The caller must make sure four bytes are there. The top byte is widened to unsigned before the
// shift, because shifting it as an int could reach the sign bit.
uint32_t GetU32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
} // namespace

// The id is filed under this name: "a.b" gives "a.b.KeyChainService". With another suffix ObtainId
// would no longer find the ids already stored and would make new ones.
std::string SecureStorageCore::ServiceName(const std::string& bundleIdentifier)
{
    return bundleIdentifier + ".KeyChainService";
}

std::string SecureStorageCore::NewId()
{
    return NewRandomId();
}

// Returns an id in every case; `stored`, when given, tells whether the keychain holds it. An id
// that is not stored lasts for this run only, and the next run may get a different one.
std::string SecureStorageCore::ObtainId(const std::string& bundleIdentifier, bool* stored)
{
    const std::string service = ServiceName(bundleIdentifier);
    std::string id;
    const KeychainStatus status = KeychainCopyGenericPassword(service, kAccount, id);
    if (status == KeychainStatus::Found)
    {
        if (stored)
            *stored = true;
        return id;
    }
    id = NewId();
    bool kept = false;
    // Stored only when the keychain clearly has no entry. After any other failure an id may exist
    // that just cannot be read now, and storing would risk overwriting it.
    if (status == KeychainStatus::Absent)
        kept = KeychainStoreGenericPassword(service, kAccount, id);
    else
        GameLog::WriteWarning(3, Vantix::Str("The keychain cannot be read: the user id of this run is not stored"));
    if (status == KeychainStatus::Absent && !kept)
        GameLog::WriteWarning(3, Vantix::Str("The new user id could not be stored in the keychain"));
    if (stored)
        *stored = kept;
    return id;
}

// Returns the id to use from now on. An empty or unchanged id keeps `current` and skips the
// keychain; a failed store is only logged, and the new id is still returned.
std::string SecureStorageCore::ReplaceId(const std::string& bundleIdentifier, const std::string& current, const std::string& id)
{
    if (id.empty() || id == current)
        return current;
    if (!KeychainStoreGenericPassword(ServiceName(bundleIdentifier), kAccount, id))
        GameLog::WriteWarning(3, Vantix::Str("The user id could not be stored in the keychain"));
    return id;
}

// Layout: magic and version in the clear, 4 bytes each, then the encrypted body of a CRC-32, the
// text's length and the text. The checksum covers the length as well as the text.
std::vector<uint8_t> SecureValueFile::Encode(const std::string& value, const std::vector<uint8_t>& key)
{
    std::vector<uint8_t> payload;
    // The length goes out in groups of 7 bits, lowest first, with the top bit set while more
    // follow: 300 becomes AC 02. An empty text still writes one 00 byte.
    for (size_t n = value.size();; n >>= 7)
    {
        payload.push_back(static_cast<uint8_t>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0)));
        if (n < 0x80)
            break;
    }
    payload.insert(payload.end(), value.begin(), value.end());
    std::vector<uint8_t> body;
    PutU32(body, Crc32::Compute(payload.data(), payload.size()));
    body.insert(body.end(), payload.begin(), payload.end());
    std::vector<uint8_t> file;
    PutU32(file, kMagic);
    PutU32(file, kVersion);
    const std::vector<uint8_t> sealed = Xxtea::Encrypt(body, key);
    file.insert(file.end(), sealed.begin(), sealed.end());
    return file;
}

bool SecureValueFile::Decode(const std::vector<uint8_t>& file, const std::vector<uint8_t>& key, std::string& value)
{
    value.clear();
    // The size is tested first, so both header reads stay inside the buffer.
    if (file.size() < 8 || GetU32(file.data()) != kMagic || GetU32(file.data() + 4) != kVersion)
        return false;
    const auto body = Xxtea::Decrypt(std::vector<uint8_t>(file.begin() + 8, file.end()), key);
    // The smallest valid body is 5 bytes: 4 of checksum and one length byte for an empty text.
    if (!body || body->size() < 5)
        return false;
    const uint8_t* p = body->data() + 4;
    const uint8_t* end = body->data() + body->size();
    // Compared before the length is trusted for anything. A wrong key that still yields a body is
    // stopped here, barring a chance match.
    if (GetU32(body->data()) != Crc32::Compute(p, static_cast<size_t>(end - p)))
        return false;
    uint64_t length = 0;
    for (int shift = 0;; shift += 7)
    {
        // Stops at the end of the body and after five length bytes (shifts 0, 7, 14, 21 and 28),
        // so a run of set top bits cannot go on forever. Five groups hold 35 bits, hence the
        // 64-bit `length`.
        if (p == end || shift > 28)
            return false;
        const uint8_t b = *p++;
        length |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80))
            break;
    }
    if (length != static_cast<uint64_t>(end - p))
        return false; // cut short, or bytes after the text
    value.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
    return true;
}

int32_t SecureStorageCore::WriteFile(const std::string& path, const std::string& value, const std::vector<uint8_t>& key)
{
    const std::vector<uint8_t> file = SecureValueFile::Encode(value, key);
    return SafeFileCore::Write(path, file.data(), file.size());
}

bool SecureStorageCore::ReadFile(const std::string& path, const std::vector<uint8_t>& key, std::string& value)
{
    value.clear();
    std::vector<uint8_t> file;
    // Lets the file reader judge a copy by a full decode into a scratch string. The accepted bytes
    // are decoded again below, so `value` stays empty unless the read succeeds.
    const auto whole = [&key](const std::vector<uint8_t>& copy) {
        std::string scratch;
        return SecureValueFile::Decode(copy, key, scratch);
    };
    if (SafeFileCore::Read(path, file, whole) != kSafeFileOk)
        return false;
    return SecureValueFile::Decode(file, key, value);
}

SecureStorage::SecureStorage(Vantix::ArrayRef<uint8_t> key)
{
    Singleton<SecureStorage>::Construct(this);
    KeySlot() = key;
    m_UniqueUserId = Vantix::Str(SecureStorageCore::ObtainId(BundleIdentifier()).c_str());
}

// Takes the key unchecked; a null or wrongly sized one shows up as an exception at the next file
// read or write.
void SecureStorage::SetKey(Vantix::ArrayRef<uint8_t> key) { KeySlot() = key; }

void SecureStorage::set_UniqueUserId(Vantix::StringRef id)
{
    if (id.Get() == nullptr || id->length == 0 || System::String::Equals(id.Get(), m_UniqueUserId.Get()))
        return;
    m_UniqueUserId = id;
    // The empty `current` makes ReplaceId go on to the store, as the comparison with the old id
    // was already made above. The cached id stays changed even if the store fails.
    SecureStorageCore::ReplaceId(BundleIdentifier(), std::string(), id->ToUTF8());
}

// Asks the keychain, not the cached id, so an id that could not be stored gives false here. On
// failure `id` is an empty string, never null.
bool SecureStorage::TryGetUniqueUserId(Vantix::StringRef& id)
{
    std::string value;
    if (KeychainCopyGenericPassword(SecureStorageCore::ServiceName(BundleIdentifier()), SecureStorageCore::kAccount, value) ==
        KeychainStatus::Found)
    {
        id = Vantix::Str(value.c_str());
        return true;
    }
    id = Vantix::Str("");
    return false;
}

// Writes to the keychain only; m_UniqueUserId keeps its value. Unlike the property setter it
// throws on null and passes an empty id on.
void SecureStorage::SetUniqueUserId(Vantix::StringRef id)
{
    if (id.Get() == nullptr)
        Vantix::ThrowArgumentNull("id");
    if (!KeychainStoreGenericPassword(SecureStorageCore::ServiceName(BundleIdentifier()), SecureStorageCore::kAccount, id->ToUTF8()))
        GameLog::WriteWarning(3, Vantix::Str("The user id could not be stored in the keychain"));
}

Vantix::StringRef SecureStorage::GetFilePath()
{
    Vantix::StringRef folder = ZavelEngine::Application::get_persistentDataPath();
    const std::string base = folder.Get() != nullptr ? folder->ToUTF8() : std::string();
    // Without a data folder the bare file name is used, which resolves against the working
    // directory.
    return Vantix::Str((base.empty() ? std::string(kFileName) : base + "/" + kFileName).c_str());
}

bool SecureStorage::ReadFile(Vantix::StringRef path, Vantix::StringRef& value)
{
    std::string text;
    // A null path gives false and an empty value before Key() is reached. With a path, a missing
    // key still throws instead of returning false.
    const bool ok = path.Get() != nullptr && SecureStorageCore::ReadFile(path->ToUTF8(), Key(), text);
    value = Vantix::Str(ok ? text.c_str() : "");
    return ok;
}

int32_t SecureStorage::WriteFile(Vantix::StringRef path, Vantix::StringRef value)
{
    if (path.Get() == nullptr)
        Vantix::ThrowArgumentNull("path");
    if (value.Get() == nullptr)
        Vantix::ThrowArgumentNull("value");
    return SecureStorageCore::WriteFile(path->ToUTF8(), value->ToUTF8(), Key());
}

std::string SecureStorage::BundleIdentifier()
{
    Vantix::StringRef id = ZavelEngine::Application::get_bundleIdentifier();
    return id.Get() != nullptr ? id->ToUTF8() : std::string();
}

std::vector<uint8_t> SecureStorage::Key()
{
    const Vantix::ArrayRef<uint8_t>& key = KeySlot();
    // XXTEA works with a 128-bit key, hence exactly 16 bytes. Checked at each use, because the
    // slot can be replaced at any time.
    if (key.Get() == nullptr || key->Length() != 16)
        Vantix::Throw<System::InvalidOperationException>("the secure storage has no key: construct it with the key from the settings");
    return std::vector<uint8_t>(key->Data(), key->Data() + key->Length());
}
} // namespace Game

VANTIX_DEFINE(Game::SecureStorage, System::Object, "Assembly-CSharp.dll", "Game", "SecureStorage", Vantix::kTypePublic) {}
