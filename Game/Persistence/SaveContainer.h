// The save file format: an 8-byte header (magic, container version) and an XXTEA-enciphered body
// holding a gzip stream of a compact JSON document and, from version 2 on, a CRC-32 of the
// compressed bytes. Version 1 files (no checksum) are still read and say so. The document wraps
// the state's JSON (the payload) with its data version and two stamps; older data versions are
// brought up to date by migration steps before anyone sees the payload.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Game
{
enum SaveResult : int32_t
{
    kSaveOk = 0,
    kSaveChecksumMismatch = 1,
    kSaveChecksumFailed = 2,
    kSaveMoveAsideFailed = 3,
    kSaveBackupNotDeleted = 6,
    kSaveFolderFailed = 8,
    kSaveEncipherFailed = 9,
    kSaveQueueFailed = 10,
    kSaveMissing = 11,
    kSaveReadFailed = 12,
    kSaveWriteFailed = 13,
    kSaveInvalidPath = 14,
    kSaveNotAContainer = 15,
    kSaveMigrationStepFailed = 16,
    kSaveMigrationCycle = 17,
    kSaveMigrationNoPayload = 18,
    kSaveVersionTooNew = 19,
    kSaveNoMigrationStep = 20,
    kSaveNoPayload = 21,
    kSaveRestoreFailed = 22,
    kSaveDecodeFailed = 24,
    kSaveVersionMissing = 25,
    kSaveUnsupportedContainer = 26,
    kSaveBuildFailed = 27,
    kSaveSerializeFailed = 28,
    kSaveRemoteFailed = 29,
    kSaveFolderInUse = 30, // another player holds the save folder: nothing written
};

// Changes a payload of one data version in place into the next; false when it cannot.
using MigrationStep = std::function<bool(nlohmann::ordered_json& payload, int32_t& nextVersion)>;
using MigrationTable = std::map<int32_t, MigrationStep>;

struct DecodedSave
{
    int32_t storedVersion = 0;
    int64_t firstStamp = 0;
    int64_t secondStamp = 0;
    int32_t containerVersion = 0;
    bool checksummed = false;  // false for version 1 containers, which carry no checksum
    std::string payload;       // compact JSON of the payload after migration
    std::string message;       // for the log: what went wrong, or that a version 1 file had no checksum
};

struct SaveContainer
{
    static constexpr uint32_t kMagic = 0x27EADB42u;
    static constexpr int32_t kVersion = 2;
    // Arrays and objects nested deeper than this in a payload are refused, by Encode and by
    // Decode alike (the document adds one level around the payload).
    static constexpr size_t kMaxPayloadDepth = 512;

    // The document's property names.
    static constexpr const char* kPayloadKey = "payload";
    static constexpr const char* kVersionKey = "version";
    static constexpr const char* kFirstStampKey = "created";
    static constexpr const char* kSecondStampKey = "saved";

    // `payloadJson` must be a JSON object. Returns 0 or the failing step's code (28, 2, 9, 27).
    static int32_t Encode(const std::string& payloadJson, int32_t dataVersion, int64_t firstStamp, int64_t secondStamp,
                          const std::vector<uint8_t>& key, std::vector<uint8_t>& out, std::string* message = nullptr);

    // A checksum mismatch stops decoding there: nothing of a body that fails its check is
    // decompressed or parsed. `table` may be null (then only the current version is accepted).
    static int32_t Decode(const uint8_t* data, size_t size, const std::vector<uint8_t>& key, int32_t currentVersion,
                          const MigrationTable* table, DecodedSave& out);

    // Runs the steps from `stored` to `current` over the payload.
    static int32_t Migrate(const MigrationTable* table, int32_t current, nlohmann::ordered_json& payload, int32_t stored,
                           std::string& message);

    // Whether bytes are a whole container (the safe file reader's check on a left-over copy).
    static bool LooksWhole(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& key);

    // Compact JSON with \u escapes, as nlohmann's dump(-1, ' ', true) writes it, without recursion.
    static std::string WriteCompact(const nlohmann::ordered_json& value);
    // The deepest nesting of arrays and objects in JSON text (brackets inside strings do not count).
    static size_t NestingDepth(const std::string& text);
};
} // namespace Game
