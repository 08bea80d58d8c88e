// Facts about the device and the process that the shell hands the engine: model, generation
// and screen density, identifiers, names and versions, the preferred language, the standard
// folders, the processor count, capture permission, backup exclusion of files and the fallback
// font list. The phone's identity comes from the device profile (Platform/UIKit); Linux facts
// from the machine. Most answers are computed once and kept; the strings stay valid for the
// process. Main thread.
//
// In namespace shell: the engine's platform layer answers some of the same questions under the
// same names from the same sources.
#pragma once

namespace shell
{
    // The hardware model string (the device profile's).
    const char* GetDeviceModelIdentifier();
    // The generation code of the model; 0 (not kept) for an unknown family.
    int GetDeviceGeneration();
    int DeviceGenerationForModel(const char* modelIdentifier);
    // Dots per inch by generation (0 for unknown ones); kept once computed.
    float GetScreenDpi();
    float ScreenDpiForGeneration(int generation);
    // Asked again while the kept value is not positive.
    int QueryProcessorCount();

    // Null while the advertising service has never answered; a changed identifier replaces the
    // kept string.
    const char* GetAdvertisingIdentifier();
    bool IsAdvertisingTrackingEnabled();
    const char* GetVendorIdentifier();
    const char* GetDeviceUniqueIdentifier();
    const char* GetDeviceName();
    const char* GetSystemName();
    const char* GetSystemVersion();
    // Null (and nothing kept) while the user has no preferred language.
    const char* GetPreferredLanguage();
    const char* GetBundlePath();
    const char* GetDocumentsPath();
    const char* GetLibraryPath();
    const char* GetCachesPath();

    // Sets (flag) or removes the backup-exclusion attribute of the file; the system call's success.
    bool SetFileExcludedFromBackup(const char* path, bool excluded);
    // Sixteen font names, then null.
    const char* const* GetFontFallbackList();
    // 1 video, 2 audio: 0 not determined, 1 authorised, 2 refused; any other kind gives 2.
    int QueryCapturePermission(int kind);

    // Tests: forget every kept value.
    void ResetDeviceSettingsForTests();
}
