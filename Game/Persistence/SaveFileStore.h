// Save containers on disk: written through the crash-safe file writer (temporary file, flush,
// rename) and read back taking the newest copy that is a whole container. The keys come from the
// persistence settings file, never from the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Game/Persistence/SaveContainer.h"

namespace Game
{
struct PersistenceKeys
{
    std::vector<uint8_t> container;      // the save container's cipher key
    std::vector<uint8_t> secureStorage;  // the secure value file's cipher key

    // {"containerKey": "<32 hex digits>", "secureStorageKey": "<32 hex digits>"}; false with a
    // reason when a key is missing or not 16 bytes of hex.
    static bool Parse(const std::string& text, PersistenceKeys& out, std::string& error);
    static bool Load(const std::string& path, PersistenceKeys& out, std::string& error);
    // 32 hexadecimal digits into 16 bytes; false for anything else.
    static bool ParseHex(const std::string& hex, std::vector<uint8_t>& out);
};

struct SaveFileStore
{
    static int32_t Write(const std::string& path, const std::string& payloadJson, int32_t dataVersion, int64_t firstStamp,
                         int64_t secondStamp, const std::vector<uint8_t>& key, std::string* message = nullptr);
    // 11 when there is no file (first start), 12 or 22 when it cannot be read or restored, else
    // the decoder's result.
    static int32_t Read(const std::string& path, const std::vector<uint8_t>& key, int32_t currentVersion,
                        const MigrationTable* table, DecodedSave& out);
};
} // namespace Game
