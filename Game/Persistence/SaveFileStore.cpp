/*
 * Joins the container format to the file layer and reads the cipher keys from JSON settings. Write
 * encodes first and goes to the disk only if that succeeds. Read lets the file layer choose a copy
 * that opens under the given key, then decodes that copy in full. Both keys pass through one
 * hexadecimal parser.
 */
#include "Game/Persistence/SaveFileStore.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Game/Core/SafeFile.h"

namespace Game
{
namespace
{
// The error names the setting but does not repeat its value, so key text does not reach a log
// through it.
bool HexKey(const nlohmann::json& doc, const char* name, std::vector<uint8_t>& out, std::string& error)
{
    const auto it = doc.find(name);
    if (it == doc.end() || !it->is_string() || !PersistenceKeys::ParseHex(it->get<std::string>(), out))
    {
        error = std::string(name) + " must be 32 hexadecimal digits";
        return false;
    }
    return true;
}
} // namespace

bool PersistenceKeys::Parse(const std::string& text, PersistenceKeys& out, std::string& error)
{
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
    {
        error = "persistence settings are not a JSON object";
        return false;
    }
    // The second key is looked up only if the first was good, so the error names the first bad
    // one. `out` may then be partly filled: use it only on true.
    return HexKey(doc, "containerKey", out.container, error) && HexKey(doc, "secureStorageKey", out.secureStorage, error);
}

bool PersistenceKeys::Load(const std::string& path, PersistenceKeys& out, std::string& error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
    {
        error = "cannot read persistence settings " + path;
        return false;
    }
    std::ostringstream text;
    // An empty file leaves the text empty, which Parse refuses as not being JSON.
    text << f.rdbuf();
    return Parse(text.str(), out, error);
}

bool PersistenceKeys::ParseHex(const std::string& hex, std::vector<uint8_t>& out)
{
    out.clear();
    if (hex.size() != 32)
        return false;
    for (size_t i = 0; i < 32; i += 2)
    {
        int value = 0;
        for (size_t j = i; j < i + 2; ++j)
        {
            const char c = hex[j];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0)
            {
                out.clear();
                return false;
            }
            // "4f" gives 4, then 4 * 16 + 15 = 79.
            value = value * 16 + d;
        }
        out.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

int32_t SaveFileStore::Write(const std::string& path, const std::string& payloadJson, int32_t dataVersion, int64_t firstStamp,
                             int64_t secondStamp, const std::vector<uint8_t>& key, std::string* message)
{
    std::vector<uint8_t> bytes;
    const int32_t rc = SaveContainer::Encode(payloadJson, dataVersion, firstStamp, secondStamp, key, bytes, message);
    if (rc != kSaveOk)
        return rc;
    return SafeFileCore::Write(path, bytes.data(), bytes.size());
}

int32_t SaveFileStore::Read(const std::string& path, const std::vector<uint8_t>& key, int32_t currentVersion,
                            const MigrationTable* table, DecodedSave& out)
{
    std::vector<uint8_t> bytes;
    // The check needs the key because a copy is judged by deciphering, verifying and decompressing
    // it.
    const int32_t rc = SafeFileCore::Read(path, bytes, [&key](const std::vector<uint8_t>& copy) { return SaveContainer::LooksWhole(copy, key); });
    if (rc != kSafeFileOk)
    {
        out = DecodedSave{};
        out.message = "cannot read " + path;
        // The file layer's code goes back to the caller unchanged.
        return rc;
    }
    return SaveContainer::Decode(bytes.data(), bytes.size(), key, currentVersion, table, out);
}
} // namespace Game
