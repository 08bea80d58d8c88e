#include "Game/Persistence/SecureStorage.h"

#include "Game/Core/GameLog.h"
#include "Game/Core/SafeFile.h"
#include "Game/Persistence/Checksum.h"
#include "Game/Persistence/RandomId.h"
#include "Platform/Services/Keychain.h"
#include "Platform/Vantix/VantixString.h"

namespace Game
{
namespace
{
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
} // namespace

std::string SecureStorageCore::ServiceName(const std::string& bundleIdentifier)
{
    return bundleIdentifier + ".KeyChainService";
}

std::string SecureStorageCore::NewId()
{
    return NewRandomId();
}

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

std::string SecureStorageCore::ReplaceId(const std::string& bundleIdentifier, const std::string& current, const std::string& id)
{
    if (id.empty() || id == current)
        return current;
    if (!KeychainStoreGenericPassword(ServiceName(bundleIdentifier), kAccount, id))
        GameLog::WriteWarning(3, Vantix::Str("The user id could not be stored in the keychain"));
    return id;
}

std::vector<uint8_t> SecureStorageCore::EncodeValue(const std::string& value, const std::vector<uint8_t>& key)
{
    std::vector<uint8_t> payload;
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
    PutU32(file, kFileMagic);
    PutU32(file, 1);
    const std::vector<uint8_t> sealed = Xxtea::Encrypt(body, key);
    file.insert(file.end(), sealed.begin(), sealed.end());
    return file;
}

bool SecureStorageCore::DecodeValue(const std::vector<uint8_t>& file, const std::vector<uint8_t>& key, std::string& value)
{
    value.clear();
    if (file.size() < 8 || GetU32(file.data()) != kFileMagic || GetU32(file.data() + 4) != 1)
        return false;
    const auto body = Xxtea::Decrypt(std::vector<uint8_t>(file.begin() + 8, file.end()), key);
    if (!body || body->size() < 5)
        return false;
    const uint8_t* p = body->data() + 4;
    const uint8_t* end = body->data() + body->size();
    if (GetU32(body->data()) != Crc32::Compute(p, static_cast<size_t>(end - p)))
        return false;
    uint64_t length = 0;
    for (int shift = 0;; shift += 7)
    {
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
    const std::vector<uint8_t> file = EncodeValue(value, key);
    return SafeFileCore::Write(path, file.data(), file.size());
}

bool SecureStorageCore::ReadFile(const std::string& path, const std::vector<uint8_t>& key, std::string& value)
{
    value.clear();
    std::vector<uint8_t> file;
    const auto whole = [&key](const std::vector<uint8_t>& copy) {
        std::string scratch;
        return DecodeValue(copy, key, scratch);
    };
    if (SafeFileCore::Read(path, file, whole) != kSafeFileOk)
        return false;
    return DecodeValue(file, key, value);
}
} // namespace Game
