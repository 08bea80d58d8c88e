// Facts about the device and the installed application for the engine, the managed bindings
// and the hardware report. Values come from the device profile, the application bundle and the
// real machine (Platform/UIKit, Platform/Foundation). Main thread unless noted.
#pragma once

#include <string>
#include <string_view>

// The application information the scripting layer's queries read. The record exists from the
// static initialisation registry's start-up pass to its shutdown pass (null outside them); it
// starts empty with install mode 0, and each getter below fills its value on first use.
struct ApplicationInfo
{
    std::string bundleIdentifier;
    std::string version;
    int installMode = 0;
};
ApplicationInfo* GetApplicationInfo();

// Bundle identifier and version ("CFBundleVersion", else "CFBundleShortVersionString");
// read from the bundle the first time they are asked for while empty (every time while there
// is no record).
std::string GetBundleIdentifier();
std::string GetApplicationVersion();

// How the application was installed, decided once per process from the bundle's
// "embedded.mobileprovision" (any thread): 0 no readable profile; 1 a profile without a device
// list; 2 a device list with debugging allowed; 3 a device list without; 4 all devices.
int GetInstallMode();
// The decision on a profile's text (ISO Latin-1), exposed for tests.
int InstallModeFromProfileText(std::string_view text);

// "UILaunchStoryboardName" of the bundle's information, read once; null when absent.
const char* GetLaunchStoryboardName();

// System-language code (0..41; 42 none) of the preferred language, looked up once.
int GetSystemLanguage();
int SystemLanguageFromName(std::string_view name);
constexpr int kSystemLanguageUnknown = 42;

// 0 not reachable, 1 carrier data network, 2 local network. Linux: 2 when an interface other
// than loopback is up with an address, else 0 (never 1). Read on every call.
int GetInternetReachability();

bool GetIdleTimerEnabled();
void SetIdleTimerEnabled(bool enabled);

// Device profile values, unchanged.
int GetDeviceGeneration();
const char* GetDeviceModel();
const char* GetDeviceName();
const char* GetSystemName();
const char* GetSystemVersion();
float GetDeviceScreenDpi();
// The device's identifier for the vendor: a random UUID made on first use and kept in the
// user's config folder beside the preferences, so it stays stable per installation.
std::string GetDeviceUniqueIdentifier();
// Real machine facts (any thread).
int GetProcessorCount();
int GetProcessorCountForJobs();
// The documents folder (the core runtime's persistent data folder).
std::string GetDocumentsPath();

// Tests: forget every cached value (bundle values, language, install mode, storyboard, vendor id).
void ResetDeviceInfoForTests();
