// Whole-file reads and writes that survive the process being killed at any point of a write.
// A write goes to a temporary file beside the target, is flushed to the disk, renamed over the
// target in one step and the folder is flushed too; so the target always holds either the old
// or the new content, never a part. A read takes the newest copy that is valid: the target, or
// a temporary copy left by a write that was killed after it was complete (when a validator says
// it is whole). Results are numeric codes, never exceptions. Callers serialise access to a path.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixString.h"

namespace Game
{
enum SafeFileResult : int32_t
{
    kSafeFileOk = 0,
    kSafeFileFolderFailed = 8,     // the folder could not be created
    kSafeFileMissing = 11,         // neither the file nor a valid copy exists (read)
    kSafeFileReadFailed = 12,      // the file exists but could not be read
    kSafeFileWriteFailed = 13,     // the new content could not be written; the old file is untouched
    kSafeFileInvalidPath = 14,
    kSafeFileRestoreFailed = 22,   // a newer valid copy could not be moved into place (read)
};

// Steps of a write, in order; a test hook runs at each (the kill test stops the process there).
enum class SafeFileStep : int32_t
{
    TempOpened,
    HalfWritten,
    Written,
    Flushed,
    Renamed,
    FolderFlushed,
};

struct SafeFileCore
{
    static constexpr const char* kTempSuffix = ".tmp";

    // Whether bytes read from a copy are a whole file (null: only the target counts).
    using Validator = std::function<bool(const std::vector<uint8_t>&)>;

    static int32_t Write(const std::string& path, const uint8_t* data, size_t size);
    static int32_t Read(const std::string& path, std::vector<uint8_t>& out, const Validator& valid = nullptr);
    static void SetStepHook(void (*hook)(SafeFileStep step)); // test hook; null removes it
};

// The managed face used by the save and secure-storage code.
struct SafeFile
{
    static int32_t ReadAllBytes(Vantix::StringRef path, Vantix::ArrayRef<uint8_t>& bytes);
    static int32_t WriteAllBytes(Vantix::StringRef path, Vantix::ArrayRef<uint8_t> bytes);
};
} // namespace Game
