/*
 * Answers the engine's questions about the device and the installed application, and caches the
 * answers that take work to find. The application record, install mode, language, storyboard name
 * and vendor identifier share one state object and its mutex; each value is worked out on first
 * request under that lock. The record itself comes and goes with the static-initialisation
 * registry, so the getters that use it also cope with its absence. Reachability is read from the
 * network interfaces on every call, and the remaining getters pass straight on to other modules.
 */
#include "Runtime/EngineServices/Platform/DeviceInfo.h"

#include <ifaddrs.h>
#include <mutex>
#include <new>
#include <net/if.h>
#include <sys/socket.h>

#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/Uuid.h"
#include "Platform/UIKit/ApplicationState.h"
#include "Platform/UIKit/DeviceProfile.h"
#include "Platform/UIKit/MainBundle.h"
#include "Platform/UIKit/UserDefaults.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Utilities/PersistentDataFolder.h"

namespace
{
struct DeviceInfoState
{
    Mutex mutex;
    ApplicationInfo* app = nullptr; // the registry's record, see CreateApplicationInfo
    // -1 means undecided. The field is kept apart from the record's installMode because 0 there
    // can mean either not yet read or no readable profile.
    int installModeDecided = -1;
    int languageCode = -1;
    bool storyboardRead = false;
    std::string storyboard;
    // Tells a missing name from an empty one: only a missing name is returned as null.
    bool storyboardPresent = false;
    std::string vendorId;
};

// A function-local static is built on first use, so the registry's start-up pass finds the mutex
// ready in whatever order the program's globals are built.
DeviceInfoState& State()
{
    static DeviceInfoState s_State;
    return s_State;
}

struct LanguageRow
{
    const char* name;
    int code;
};

// The record is made by the registry's start-up pass and freed by its shutdown pass, under
// Manager; the version string goes before the bundle identifier, as the members are declared.
void CreateApplicationInfo(void*)
{
    Mutex::AutoLock lock(State().mutex);
    if (State().app != nullptr)
        return;
    void* memory = MemAlloc(sizeof(ApplicationInfo), 16, kMemManager, 0, "", __LINE__);
    if (memory != nullptr)
        State().app = new (memory) ApplicationInfo();
}

void DestroyApplicationInfo(void*)
{
    Mutex::AutoLock lock(State().mutex);
    if (State().app == nullptr)
        return;
    // The record was built with placement new in memory from MemAlloc, so it is destroyed by hand
    // and the memory goes back under the same label.
    State().app->~ApplicationInfo();
    MemFree(State().app, kMemManager);
    State().app = nullptr;
}

StaticInitRegistrar s_ApplicationInfoRegistrar(&CreateApplicationInfo, &DestroyApplicationInfo, 0, nullptr);

// Searched in this order; the first whole-name match wins, then the first two-letter match.
const LanguageRow kLanguages[] = {
    {"af", 0}, {"ar", 1}, {"eu", 2}, {"be", 3}, {"bg", 4}, {"ca", 5}, {"zh", 6}, {"zh-Hans", 40},
    {"zh-Hant", 41}, {"zh-HK", 41}, {"hr", 31}, {"cs", 7}, {"da", 8}, {"nl", 9}, {"en", 10}, {"et", 11},
    {"fo", 12}, {"fi", 13}, {"fr", 14}, {"de", 15}, {"el", 16}, {"he", 17}, {"iw", 17}, {"hu", 18},
    {"is", 19}, {"id", 20}, {"in", 20}, {"it", 21}, {"ja", 22}, {"ko", 23}, {"lv", 24}, {"lt", 25},
    {"no", 26}, {"nb", 26}, {"pl", 27}, {"pt", 28}, {"ro", 29}, {"ru", 30}, {"sr", 31}, {"sk", 32},
    {"sl", 33}, {"es", 34}, {"sv", 35}, {"th", 36}, {"tr", 37}, {"uk", 38}, {"vi", 39},
};
static_assert(sizeof(kLanguages) / sizeof(kLanguages[0]) == 47, "the language table has 47 rows");

// Latin-1 bytes to UTF-8, as the profile is read in that encoding.
std::string Latin1ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text)
    {
        if (c < 0x80)
            out += (char)c;
        else
        {
            // Codes 0x80 to 0xFF take two bytes: 0xE9 becomes 0xC3 0xA9.
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}
}

ApplicationInfo* GetApplicationInfo()
{
    Mutex::AutoLock lock(State().mutex);
    return State().app;
}

std::string GetBundleIdentifier()
{
    Mutex::AutoLock lock(State().mutex);
    ApplicationInfo* app = State().app;
    if (app == nullptr)
        return GetMainBundleIdentifier();
    // An empty answer does not count as cached: the bundle is asked again next time.
    if (app->bundleIdentifier.empty())
        app->bundleIdentifier = GetMainBundleIdentifier();
    return app->bundleIdentifier;
}

namespace
{
std::string ReadApplicationVersion()
{
    std::string version = GetMainBundleInfoString("CFBundleVersion");
    if (version.empty())
        version = GetMainBundleInfoString("CFBundleShortVersionString");
    return version;
}
}

std::string GetApplicationVersion()
{
    Mutex::AutoLock lock(State().mutex);
    ApplicationInfo* app = State().app;
    if (app == nullptr)
        return ReadApplicationVersion();
    if (app->version.empty())
        app->version = ReadApplicationVersion();
    return app->version;
}

int InstallModeFromProfileText(std::string_view text)
{
    // A provisioning profile wraps its property list in signed binary data, so the XML is cut out
    // by its tags. The cut stops before the closing tag, which is then added back.
    size_t start = text.find("<plist");
    if (start == std::string_view::npos)
        return 0;
    size_t end = text.find("</plist>", start);
    if (end == std::string_view::npos)
        return 0;
    std::string xml = Latin1ToUtf8(text.substr(start, end - start)) + "</plist>";
    PlistPtr root = ParseXmlPropertyList(xml);
    if (!root || root->kind != PlistKind::kDictionary)
        return 0;
    if (root->entries.empty())
        return 1;
    // The order decides the mode: the all-devices flag wins even when a device list is present,
    // and an empty list counts as none and gives 1.
    PlistPtr all = root->Find("ProvisionsAllDevices");
    if (all && all->IsTrue())
        return 4;
    PlistPtr devices = root->Find("ProvisionedDevices");
    if (devices && devices->kind == PlistKind::kArray && !devices->items.empty())
    {
        // A missing entitlement counts as debugging not allowed and gives 3.
        PlistPtr entitlements = root->Find("Entitlements");
        PlistPtr debug = entitlements ? entitlements->Find("get-task-allow") : nullptr;
        return debug && debug->IsTrue() ? 2 : 3;
    }
    return 1;
}

int GetInstallMode()
{
    Mutex::AutoLock lock(State().mutex);
    ApplicationInfo* app = State().app;
    if (app != nullptr && app->installMode != 0)
        return app->installMode;
    if (State().installModeDecided < 0)
    {
        int mode = 0;
        std::string path = GetMainBundleResourcePath("embedded", "mobileprovision");
        std::string text;
        if (!path.empty() && ReadSmallFile(path, text, 4u << 20))
            mode = InstallModeFromProfileText(text);
        State().installModeDecided = mode;
    }
    // Copied into the record so that the next call returns from the first test. A mode of 0 falls
    // through to the decided value instead, without reading the file again.
    if (app != nullptr)
        app->installMode = State().installModeDecided;
    return State().installModeDecided;
}

const char* GetLaunchStoryboardName()
{
    Mutex::AutoLock lock(State().mutex);
    if (!State().storyboardRead)
    {
        PlistPtr value = GetMainBundleInfoDictionary()->Find("UILaunchStoryboardName");
        State().storyboardPresent = value && value->kind == PlistKind::kString;
        State().storyboard = State().storyboardPresent ? value->text : std::string();
        State().storyboardRead = true;
    }
    // The pointer leads into the cached string and holds until the cache is reset.
    return State().storyboardPresent ? State().storyboard.c_str() : nullptr;
}

int SystemLanguageFromName(std::string_view name)
{
    for (const LanguageRow& row : kLanguages)
        if (name == row.name)
            return row.code;
    // "en-GB" has no row of its own and takes the code of "en", 10. Names shorter than two
    // characters skip this pass and give 42.
    if (name.size() >= 2)
        for (const LanguageRow& row : kLanguages)
            if (std::string_view(row.name).substr(0, 2) == name.substr(0, 2))
                return row.code;
    return kSystemLanguageUnknown;
}

int GetSystemLanguage()
{
    Mutex::AutoLock lock(State().mutex);
    if (State().languageCode < 0)
    {
        std::string preferred = GetPreferredLanguage();
        State().languageCode = preferred.empty() ? kSystemLanguageUnknown : SystemLanguageFromName(preferred);
    }
    return State().languageCode;
}

int GetInternetReachability()
{
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    int result = 0;
    for (struct ifaddrs* it = list; it != nullptr; it = it->ifa_next)
    {
        // getifaddrs may list an interface several times, once per address, and ifa_addr may be
        // null, so that is tested before the family is read.
        if (it->ifa_addr == nullptr || (it->ifa_flags & IFF_LOOPBACK) || !(it->ifa_flags & IFF_UP) ||
            !(it->ifa_flags & IFF_RUNNING))
            continue;
        if (it->ifa_addr->sa_family == AF_INET || it->ifa_addr->sa_family == AF_INET6)
        {
            result = 2;
            // Leaves the loop and not the function, so that the list is still freed.
            break;
        }
    }
    freeifaddrs(list);
    return result;
}

bool GetIdleTimerEnabled() { return !IsIdleTimerDisabled(); }
void SetIdleTimerEnabled(bool enabled) { SetIdleTimerDisabled(!enabled); }

int GetDeviceGeneration() { return GetDeviceProfile().generation; }
const char* GetDeviceModel() { return GetDeviceProfile().modelIdentifier; }
const char* GetDeviceName() { return GetDeviceProfile().deviceName; }
const char* GetSystemName() { return GetDeviceProfile().systemName; }
const char* GetSystemVersion() { return GetDeviceProfile().systemVersion; }
float GetDeviceScreenDpi() { return GetDeviceProfile().dpi; }

std::string GetDeviceUniqueIdentifier()
{
    Mutex::AutoLock lock(State().mutex);
    if (!State().vendorId.empty())
        return State().vendorId;
    std::string store = UserDefaults::GetStorePath();
    // With a store at /cfg/app/prefs the identifier lives in /cfg/app/vendor-id. A UUID in text
    // form has 36 characters; whatever follows them, such as a line break, is cut off, and a
    // shorter file is replaced by a new identifier.
    std::string path = store.empty() ? std::string() : store.substr(0, store.find_last_of('/')) + "/vendor-id";
    std::string text;
    if (!path.empty() && ReadSmallFile(path, text, 64) && text.size() >= 36)
        State().vendorId = text.substr(0, 36);
    else
    {
        State().vendorId = GenerateUUIDString();
        // Without a store path or its folder the identifier is kept in memory only, and a later
        // run makes another.
        if (!path.empty() && CreateFolderWithParents(path.substr(0, path.find_last_of('/'))))
            WriteFileAtomically(path, State().vendorId);
    }
    return State().vendorId;
}

int GetProcessorCount() { return GetMachineProcessorCount(); }
int GetProcessorCountForJobs() { return GetMachineProcessorCount(); }
std::string GetDocumentsPath() { return GetPersistentDataFolder(); }

void ResetDeviceInfoForTests()
{
    Mutex::AutoLock lock(State().mutex);
    // Emptied in place and not freed, so pointers from GetApplicationInfo stay valid.
    if (State().app != nullptr)
        *State().app = ApplicationInfo();
    State().installModeDecided = -1;
    State().languageCode = -1;
    State().storyboardRead = false;
    State().storyboard.clear();
    State().storyboardPresent = false;
    State().vendorId.clear();
}
