// The device the player presents itself as. Game and UI code branch on phone facts (model,
// screen, density, generation), so the player keeps the phone's identity on Linux: a profile is
// chosen with the command-line option "-device NAME" (default "phone"); the language comes from
// "-language CODE" or the environment. Processor count and memory are the real machine's.
// Read anywhere after start-up; selected on the main thread.
#pragma once

#include <string>

struct DeviceProfile
{
    const char* name;            // the "-device" value
    const char* modelIdentifier; // the hardware model string ("hw.machine")
    const char* deviceName;
    const char* systemName;
    const char* systemVersion;
    int screenWidth;  // pixels, portrait
    int screenHeight; // pixels, portrait
    float dpi;
    int generation; // the device generation code the shell reports
    bool isTablet;
    bool touchSupported;
};

// "WxH" (16 to 8192 pixels each) into width and height; false, leaving them, for anything else.
bool ParseScreenSize(const std::string& text, int& width, int& height);

// Every known profile; `count` receives their number.
const DeviceProfile* GetDeviceProfiles(int& count);
// The profile with that name, or null.
const DeviceProfile* FindDeviceProfile(const std::string& name);
// The active profile: the "-device" option's profile when it names one (an unknown name is
// reported once and the default used), else "phone". Never null.
const DeviceProfile& GetDeviceProfile();
// Tests: use this profile (null goes back to the command line's choice).
void SetDeviceProfileForTests(const DeviceProfile* profile);

// The user's preferred language as the platform writes it ("en-GB", "zh-Hans"): the
// "-language" option, else LC_ALL / LC_MESSAGES / LANG ("en_GB.UTF-8" gives "en-GB"); "en" when
// none says one ("C" and "POSIX" say none), as a phone always has a language.
std::string GetPreferredLanguage();
// "en_GB.UTF-8@euro" -> "en-GB"; empty for "", "C" and "POSIX".
std::string LanguageFromLocaleName(const std::string& locale);

// Real machine facts.
int GetMachineProcessorCount();
// The processor architecture the process runs on ("x86_64", "arm64"), "UNKNOWN" when none.
const char* GetProcessorArchitectureName();
