// The one-time hardware statistics report: a form-encoded POST of the device's hardware and
// graphics facts to a statistics service, sent at most once per installation (preference
// "StatsDone"). It is sent only when a service host is configured, a human runs the player
// (no "-batchmode", "-automated" or native-test run) and the player settings allow analytics.
// The device's vendor identifier is included only when the player settings opt in.
// Main thread.
#pragma once

#include <string>

class HttpPostRequest;
struct GraphicsCapabilities;

// What the player settings and build settings say; the player's start-up fills it.
struct HardwareReportSettings
{
    bool submitAnalytics = false;
    // Opt-in for sending the device's vendor identifier ("&uuid=" stays empty otherwise).
    bool sendDeviceIdentifier = false;
    std::string bundleIdentifier; // player settings "bundleIdentifier"
    std::string cloudProjectId;   // player settings "cloudProjectId"; empty leaves the field out
    std::string buildVersion;     // build settings "m_Version"
    // Host (and optional port) of the statistics service; empty sends nothing.
    std::string serviceHost;
    // The 28-character text that starts the hash input, shared with the service.
    std::string salt = kDefaultSalt;

    static constexpr const char* kDefaultSalt = "zavel-hardware-report-salt-1";
};

struct HardwareReportScreen
{
    bool hasScreenManager = false;
    unsigned width = 0;
    unsigned height = 0;
    float dpi = 0.0f;
};

// The raw values of the report, in report order.
struct HardwareReportValues
{
    std::string os, cpu, gfxName, gfxVendor, gfxVersion, gfxDriver;
    int gfxShader = 0;
    bool hasDevice = false;
    int gfxApi = 0;
    int gfxTex = 1, gfxRT = 1, gfxFlags = 1;
    int cpuCount = 0, ram = 0, vram = 0;
    std::string screen;
    int dpi = 0;
    int flags = 0;
    std::string appId, uuid, model, build, projectId;
};

// Gathers the values (the version text already without the driver text); `caps` may be null
// (no graphics: zero capabilities), `renderer` < 0 means no device.
HardwareReportValues CollectHardwareReportValues(const HardwareReportSettings& settings, const GraphicsCapabilities* caps,
                                                 int renderer, const HardwareReportScreen& screen);
// The form body in report order, with the hash over salt, uuid, os, cpu and graphics texts.
std::string BuildHardwareReportBody(const HardwareReportValues& values, const std::string& salt);
// The version text with the first occurrence of the driver text (found at index 2 or later) and
// the one character before it removed.
std::string RemoveDriverFromVersion(const std::string& version, const std::string& driver);
// Form escaping: space to "+", controls, bytes above 0x7E and @&;:<>=?"'/\!#%+ to "%xx".
std::string UrlEncodeFormValue(const std::string& text);

// Holds the report's request until shutdown.
struct HardwareStatisticsRequest
{
    HttpPostRequest* request = nullptr;
};

// Composes and starts the report when the conditions hold; "StatsDone" is written before the
// request starts. Returns true when a report was started. Uses the current graphics
// capabilities and device.
bool SendHardwareStatistics(HardwareStatisticsRequest& holder, const HardwareReportSettings& settings,
                            const HardwareReportScreen& screen);
void ReleaseHardwareStatisticsRequest(HardwareStatisticsRequest& holder);
