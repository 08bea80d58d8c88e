/*
 * Answers what device the game runs on: its profile, language, processor count and architecture. A
 * profile is chosen by the test override first, then by the "device" option, then by the first
 * table entry, and the "size" option can replace its screen. Bad options are logged and fall back
 * to a usable value, so callers get a valid profile.
 */
#include "Platform/UIKit/DeviceProfile.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Options/CommandLine.h"

namespace
{
// Generations and densities follow the shell's model table, so the shell's own look-ups agree.
const DeviceProfile kProfiles[] = {
    {"phone", "iPhone8,1", "Zavel Phone", "iOS", "10.3.3", 750, 1334, 326.0f, 25, false, true},
    {"phone-large", "iPhone8,2", "Zavel Phone", "iOS", "10.3.3", 1080, 1920, 401.0f, 26, false, true},
    {"phone-small", "iPhone6,1", "Zavel Phone", "iOS", "9.3.5", 640, 1136, 326.0f, 18, false, true},
    {"tablet", "iPad5,3", "Zavel Tablet", "iOS", "10.3.3", 1536, 2048, 264.0f, 24, true, true},
};

// Not owned and not copied: the profile must outlive its use here, and null ends the override.
const DeviceProfile* g_TestProfile = nullptr;
}

const DeviceProfile* GetDeviceProfiles(int& count)
{
    count = (int)(sizeof(kProfiles) / sizeof(kProfiles[0]));
    return kProfiles;
}

const DeviceProfile* FindDeviceProfile(const std::string& name)
{
    for (const DeviceProfile& p : kProfiles)
        if (name == p.name)
            return &p;
    return nullptr;
}

namespace
{
const DeviceProfile& NamedDeviceProfile()
{
    std::string wanted = GetFirstCommandLineValue("device");
    if (wanted.empty())
        return kProfiles[0];
    if (const DeviceProfile* p = FindDeviceProfile(wanted))
        return *p;
    std::string message = "Unknown device profile \"" + wanted + "\"; using \"" + kProfiles[0].name + "\"";
    ReportLogMessageOnce(message.c_str(), kLogModeScriptingWarning, 0);
    return kProfiles[0];
}
} // namespace

bool ParseScreenSize(const std::string& text, int& width, int& height)
{
    const size_t x = text.find('x');
    // At most 11 characters leaves at most 9 digits for a number, so atoi cannot overflow an int.
    // A second x fails the digit check below.
    if (x == std::string::npos || x == 0 || x + 1 >= text.size() || text.size() > 11)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != x && (text[i] < '0' || text[i] > '9'))
            return false;
    const int w = std::atoi(text.substr(0, x).c_str());
    const int h = std::atoi(text.substr(x + 1).c_str());
    if (w < 16 || h < 16 || w > 8192 || h > 8192)
        return false;
    // Written only on success, so a refused text leaves the caller's values alone.
    width = w;
    height = h;
    return true;
}

const DeviceProfile& GetDeviceProfile()
{
    if (g_TestProfile != nullptr)
        return *g_TestProfile;
    const DeviceProfile& named = NamedDeviceProfile();
    // "-size WxH": the named profile with another screen, kept portrait like the table (the
    // content's orientation turns it).
    const std::string size = GetFirstCommandLineValue("size");
    if (size.empty())
        return named;
    int w = 0, h = 0;
    if (!ParseScreenSize(size, w, h))
    {
        std::string message = "Screen size \"" + size + "\" is not WIDTHxHEIGHT (16 to 8192 pixels each); using the profile's";
        ReportLogMessageOnce(message.c_str(), kLogModeScriptingWarning, 0);
        return named;
    }
    // Static so that the returned reference stays valid, and per thread so that threads do not
    // write over each other. The next call on the same thread fills it again.
    static thread_local DeviceProfile sized;
    sized = named;
    // 1920x1080 and 1080x1920 both give a width of 1080 and a height of 1920.
    sized.screenWidth = std::min(w, h);
    sized.screenHeight = std::max(w, h);
    return sized;
}

void SetDeviceProfileForTests(const DeviceProfile* profile) { g_TestProfile = profile; }

std::string LanguageFromLocaleName(const std::string& locale)
{
    // Cuts off encoding and modifier: "de_DE.UTF-8" becomes "de_DE" and then "de-DE", while
    // "C.UTF-8" becomes "C", which names no language.
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return std::string();
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

namespace
{
constexpr const char* kFallbackLanguage = "en";
}

std::string GetPreferredLanguage()
{
    std::string option = GetFirstCommandLineValue("language");
    if (!option.empty())
        return option;
    // A phone's list of languages is never empty: where the locale names none, the phone's own
    // first language stands, so the game does not show its text keys.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = getenv(var);
        if (value != nullptr && value[0] != '\0')
        {
            // The first variable that is set decides, even when it names no language: LC_ALL=C
            // with LANG=de_DE gives "en", not "de-DE".
            const std::string language = LanguageFromLocaleName(value);
            return language.empty() ? std::string(kFallbackLanguage) : language;
        }
    }
    return std::string(kFallbackLanguage);
}

int GetMachineProcessorCount()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, which becomes 1, so callers can divide by the count or start
    // that many threads.
    return n < 1 ? 1 : (int)std::min<long>(n, 4096);
}

const char* GetProcessorArchitectureName()
{
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "i386";
#elif defined(__arm__)
    return "arm";
#else
    return "UNKNOWN";
#endif
}
