/*
 * Answers the engine's questions about the device by asking the profile, the bundle, the folders
 * or the system and keeping the answer in one process-wide cache. The string getters pass a slot
 * of that cache and a fresh value to Keep, which hands back the kept text. Model, generation and
 * screen density form a chain, each computed from the one before. The backup, font and permission
 * functions keep nothing.
 */
#include "Classes/Zavel/DeviceSettings.h"

#include "Platform/Services/AdvertisingIdentifier.h"
#include "Platform/UIKit/DeviceProfile.h"
#include "Platform/UIKit/MainBundle.h"
#include "Runtime/Core/Utilities/PersistentDataFolder.h"
#include "Runtime/EngineServices/Platform/DeviceInfo.h"

#include <sys/xattr.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace shell
{
namespace
{
    // The platform's attribute, in the user namespace Linux requires.
    const char* const kBackupAttribute = "user.com.apple.MobileBackup";

    struct Cache
    {
        // An empty optional means not asked yet, so an empty string from a source still counts as
        // an answer and is kept.
        std::optional<std::string> model, vendor, unique, deviceName, systemName, systemVersion, language, bundle,
            documents, library, caches;
        int generation = 0;
        float dpi = -1.0f;
        int processors = 0;
        std::optional<std::string> advertising;
    };

    Cache& Kept()
    {
        static Cache cache;
        return cache;
    }

    const char* Keep(std::optional<std::string>& slot, const std::string& value)
    {
        // Only the first value is stored and later ones are ignored, so the returned pointer stays
        // good while the slot is left alone. The caller still computes the value on each call.
        if (!slot)
            slot = value;
        return slot->c_str();
    }

    // n: the integer that follows the prefix (0 when none does).
    bool Prefix(const char* m, const char* prefix, int* n = nullptr)
    {
        const size_t len = strlen(prefix);
        if (strncmp(m, prefix, len) != 0)
            return false;
        // atoi gives 0 when no digits follow; "iPad4,7" with the prefix "iPad4," gives 7.
        if (n)
            *n = atoi(m + len);
        return true;
    }

    std::string LibraryFolder()
    {
        std::string documents = GetPersistentDataFolderSource();
        while (documents.size() > 1 && documents.back() == '/')
            documents.pop_back();
        // Library lies beside the documents folder: "/data/app/Documents/" has lost its last slash
        // above, is cut before "/Documents" and gives "/data/app/Library". A path without a slash
        // gives "./Library".
        const size_t slash = documents.rfind('/');
        const std::string home = slash == std::string::npos ? std::string(".") : documents.substr(0, slash);
        return home + "/Library";
    }
}

const char* GetDeviceModelIdentifier() { return Keep(Kept().model, GetDeviceProfile().modelIdentifier); }

int DeviceGenerationForModel(const char* m)
{
    if (m == nullptr)
        return 0;
    int n = 0;
    if (strcmp(m, "iPhone2,1") == 0)
        return 3;
    // The comma closes the family number, so "iPhone30,1" does not match this row.
    if (Prefix(m, "iPhone3,"))
        return 8;
    if (Prefix(m, "iPhone4,"))
        return 11;
    if (Prefix(m, "iPhone5,", &n))
        return n > 2 ? 17 : 13;
    if (Prefix(m, "iPhone6,"))
        return 18;
    // Nine characters each, the 7,2 row first.
    if (Prefix(m, "iPhone7,2"))
        return 21;
    if (Prefix(m, "iPhone7,1"))
        return 22;
    if (Prefix(m, "iPhone8,1"))
        return 25;
    if (Prefix(m, "iPhone8,2"))
        return 26;
    if (strcmp(m, "iPod4,1") == 0)
        return 9;
    if (Prefix(m, "iPod5,"))
        return 14;
    if (Prefix(m, "iPad2,", &n))
        return n > 4 ? 15 : 10;
    if (Prefix(m, "iPad3,", &n))
        return n > 3 ? 16 : 12;
    if (Prefix(m, "iPad4,", &n))
        return n >= 7 ? 23 : n >= 4 ? 20 : 19;
    // Numbers below 3 drop through to the family rows: "iPad5,1" gives 10002, "iPad5,3" gives 24.
    if (Prefix(m, "iPad5,", &n) && n >= 3)
        return 24;
    if (Prefix(m, "iPad6,", &n) && (n == 7 || n == 8 || n == 3 || n == 4))
        return n >= 7 ? 27 : 28;
    // The bare family names must stay last, because they match every model that starts with them
    // and would hide any row placed after them.
    if (Prefix(m, "iPhone"))
        return 10001;
    if (Prefix(m, "iPad"))
        return 10002;
    if (Prefix(m, "iPod"))
        return 10003;
    return 0;
}

int GetDeviceGeneration()
{
    // 0 stands for both not computed and unknown, so an unknown model is looked up again on each
    // call.
    if (Kept().generation == 0)
        Kept().generation = DeviceGenerationForModel(GetDeviceModelIdentifier());
    return Kept().generation;
}

float ScreenDpiForGeneration(int g)
{
    // Each nonzero code DeviceGenerationForModel returns has a case here; a new code without one
    // would read as 0 dpi.
    switch (g)
    {
    case 3: case 15:
        return 163;
    case 8: case 9: case 11: case 13: case 14: case 17: case 18: case 20: case 21: case 23: case 25: case 28:
    case 10001: case 10003:
        return 326;
    case 10:
        return 132;
    case 12: case 16: case 19: case 24: case 27: case 10002:
        return 264;
    case 22: case 26:
        return 401;
    default:
        return 0;
    }
}

float GetScreenDpi()
{
    // Here -1 means not computed, so the 0 of an unknown generation is kept like any other answer.
    if (Kept().dpi < 0)
        Kept().dpi = ScreenDpiForGeneration(GetDeviceGeneration());
    return Kept().dpi;
}

int QueryProcessorCount()
{
    if (Kept().processors <= 0)
        Kept().processors = GetMachineProcessorCount();
    return Kept().processors;
}

const char* GetAdvertisingIdentifier()
{
    // No identifier means no advertising framework: the kept value (none at first) stands.
    const std::string current = ::GetAdvertisingIdentifier();
    if (!current.empty() && (!Kept().advertising || *Kept().advertising != current))
        Kept().advertising = current;
    return Kept().advertising ? Kept().advertising->c_str() : nullptr;
}

// The leading :: picks the global function; without it this one would call itself.
bool IsAdvertisingTrackingEnabled() { return ::IsAdvertisingTrackingEnabled(); }

const char* GetVendorIdentifier() { return Keep(Kept().vendor, ::GetDeviceUniqueIdentifier()); }
const char* GetDeviceUniqueIdentifier() { return Keep(Kept().unique, ::GetDeviceUniqueIdentifier()); }
const char* GetDeviceName() { return Keep(Kept().deviceName, GetDeviceProfile().deviceName); }
const char* GetSystemName() { return Keep(Kept().systemName, GetDeviceProfile().systemName); }
const char* GetSystemVersion() { return Keep(Kept().systemVersion, GetDeviceProfile().systemVersion); }

const char* GetPreferredLanguage()
{
    if (Kept().language)
        return Kept().language->c_str();
    const std::string language = ::GetPreferredLanguage();
    if (language.empty())
        return nullptr;
    return Keep(Kept().language, language);
}

const char* GetBundlePath() { return Keep(Kept().bundle, GetMainBundlePath()); }
const char* GetDocumentsPath() { return Keep(Kept().documents, GetPersistentDataFolder()); }
const char* GetLibraryPath() { return Keep(Kept().library, LibraryFolder()); }
const char* GetCachesPath() { return Keep(Kept().caches, LibraryFolder() + "/Caches"); }

bool SetFileExcludedFromBackup(const char* path, bool excluded)
{
    if (path == nullptr)
        return false;
    if (excluded)
    {
        const unsigned char one = 1;
        // With flags 0 the call creates the attribute or replaces it, so excluding a file twice
        // succeeds both times.
        return setxattr(path, kBackupAttribute, &one, 1, 0) == 0;
    }
    // The system call fails when the attribute is absent, so false can also mean that the file was
    // not excluded.
    return removexattr(path, kBackupAttribute) == 0;
}

const char* const* GetFontFallbackList()
{
    static const char* const kFonts[] = {
        "Hiragino Kaku Gothic ProN", "Heiti TC", "Heiti SC", "AppleSDGothic Neo", "Apple SD Gothic Neo",
        ".Sukhumvit Set UI", "AppleGothic", "Noto Sans Yi", "Helvetica", "Helvetica Neue", "Arial Hebrew",
        "Kohinoor Devanagari", "Kohinoor Bangla", "Kohinoor Telugu", "Lao Sangam MN", ".LastResort", nullptr,
    };
    return kFonts;
}

int QueryCapturePermission(int kind)
{
    if (kind != 1 && kind != 2)
        return 2;
    // No capture device here answers the authorisation query: as on systems before it existed.
    return 1;
}

// Frees the kept strings, so pointers handed out earlier must not be used afterwards.
void ResetDeviceSettingsForTests() { Kept() = Cache(); }
}
