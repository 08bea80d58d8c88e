#include "Runtime/EngineServices/Platform/HardwareStatistics.h"

#include <cmath>

#include "Platform/Foundation/HttpPost.h"
#include "Platform/Foundation/MemoryStatistics.h"
#include "Platform/UIKit/DeviceProfile.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/Core/Utilities/RuntimePlatform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/EngineServices/Platform/DeviceInfo.h"
#include "Runtime/EngineServices/Platform/PlatformPreferences.h"
#include "Runtime/EngineServices/Platform/PlatformServices.h"

namespace
{
const char kEngineVersion[] = "5.3.4f1";

// Truncation toward zero, defined for every float.
int TruncateToInt(float v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0f)
        return 2147483647;
    if (v <= -2147483648.0f)
        return (-2147483647 - 1);
    return (int)v;
}

// A host name with an optional port and nothing that could change the URL's meaning.
bool IsPlainHost(const std::string& host)
{
    if (host.empty() || host.size() > 253)
        return false;
    for (char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':'))
            return false;
    return true;
}

std::string Md5Hex(const std::string& bytes)
{
    uint8_t digest[16];
    ComputeMD5(bytes.data(), bytes.size(), digest);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest)
    {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}
}

std::string UrlEncodeFormValue(const std::string& text)
{
    static const char kReserved[] = "@&;:<>=?\"'/\\!#%+";
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text)
    {
        if (c == ' ')
            out += '+';
        else if (c < 0x20 || c > 0x7E || std::string_view(kReserved).find((char)c) != std::string_view::npos)
        {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
        else
            out += (char)c;
    }
    return out;
}

std::string RemoveDriverFromVersion(const std::string& version, const std::string& driver)
{
    if (driver.empty() || driver.size() > version.size())
        return version;
    size_t at = version.find(driver);
    if (at == std::string::npos || at < 2)
        return version;
    return version.substr(0, at - 1) + version.substr(at + driver.size());
}

HardwareReportValues CollectHardwareReportValues(const HardwareReportSettings& settings, const GraphicsCapabilities* caps,
                                                 int renderer, const HardwareReportScreen& screen)
{
    HardwareReportValues v;
    v.os = std::string(GetSystemName()) + " " + GetSystemVersion();
    v.cpu = GetProcessorArchitectureName();
    if (caps != nullptr)
    {
        v.gfxName = caps->rendererString;
        v.gfxVendor = caps->vendorString;
        v.gfxDriver = caps->driverVersionString;
        v.gfxVersion = RemoveDriverFromVersion(caps->versionString, v.gfxDriver);
        v.gfxShader = caps->shaderCapsLevel;
        static const int kTexFormats[] = {12, 33, 34, 36, 47, 57, 20, 17, 18};
        for (int i = 0; i < 9; ++i)
            if (kTexFormats[i] < kTexFormatCount && caps->supportsTextureFormat[kTexFormats[i]])
                v.gfxTex |= 1 << (i + 1);
        static const int kRTFormats[] = {1, 3, 2, 11, 8, 14, 13};
        for (int i = 0; i < 7; ++i)
            if (caps->supportsRenderTextureFormat[kRTFormats[i]])
                v.gfxRT |= 1 << (i + 1);
        const bool bits[14] = {true,
                               caps->npotSupport == 2,
                               caps->hasComputeShaders,
                               caps->hasInstancing,
                               caps->hasRenderToCubemap,
                               caps->hasShadowCompareSampling,
                               caps->hasSparseTextures != 0,
                               caps->hasVertexHalfFloat,
                               caps->hasMultiSample,
                               caps->hasBlendLogicOps, // never on OpenGL ES
                               caps->hasSRGBReadWrite,
                               caps->has3DRenderTextures,
                               caps->hasTimerQuery,
                               caps->has3DTextures};
        v.gfxFlags = 0;
        for (int i = 0; i < 14; ++i)
            if (bits[i])
                v.gfxFlags |= 1 << i;
        v.vram = TruncateToInt(caps->videoMemoryMB);
    }
    v.hasDevice = renderer >= 0;
    v.gfxApi = renderer;
    v.cpuCount = GetProcessorCount();
    v.ram = GetPhysicalMemoryMB();
    v.screen = std::to_string(screen.width) + " x " + std::to_string(screen.height);
    v.dpi = screen.hasScreenManager ? TruncateToInt(screen.dpi) : 0;
    uint32_t flags = (1u << 1) | (1u << 6) | (1u << 11) | (1u << 30) | (1u << 31);
    if (caps != nullptr && caps->supportsRenderTextureFormat[kRTFormatDepth])
        flags |= 1u << 24;
    if (caps != nullptr && caps->hasNativeShadowMap)
        flags |= 1u << 25;
    v.flags = (int)flags;
    v.appId = settings.bundleIdentifier;
    v.uuid = settings.sendDeviceIdentifier ? GetDeviceUniqueIdentifier() : std::string();
    v.model = GetDeviceModel();
    v.build = settings.buildVersion;
    v.projectId = settings.cloudProjectId;
    return v;
}

std::string BuildHardwareReportBody(const HardwareReportValues& v, const std::string& salt)
{
    auto num = [](int n) { return std::to_string(n); };
    std::string body;
    body += "os=" + UrlEncodeFormValue(v.os);
    body += "&cpu=" + UrlEncodeFormValue(v.cpu);
    body += "&gfxname=" + UrlEncodeFormValue(v.gfxName);
    body += "&gfxvendor=" + UrlEncodeFormValue(v.gfxVendor);
    body += "&gfxversion=" + UrlEncodeFormValue(v.gfxVersion);
    body += "&gfxdriver=" + UrlEncodeFormValue(v.gfxDriver);
    body += "&gfxshader=" + num(v.gfxShader);
    if (v.hasDevice)
        body += "&gfxapi=" + num(v.gfxApi);
    body += "&gfxtex=" + num(v.gfxTex);
    body += "&gfxrt=" + num(v.gfxRT);
    body += "&gfxflags=" + num(v.gfxFlags);
    body += "&cpucount=" + num(v.cpuCount);
    body += "&cpufreq=0";
    body += "&ram=" + num(v.ram);
    body += "&vram=" + num(v.vram);
    body += "&screen=" + UrlEncodeFormValue(v.screen);
    body += "&dpi=" + num(v.dpi);
    body += "&platform=" + num(GetRuntimePlatform());
    body += "&flags=" + num(v.flags);
    body += "&hash=" + Md5Hex(salt + v.uuid + v.os + v.cpu + v.gfxName + v.gfxVendor + v.gfxVersion);
    body += "&appId=" + UrlEncodeFormValue(v.appId);
    body += "&uuid=" + v.uuid;
    body += "&model=" + v.model;
    body += std::string("&zavel=") + kEngineVersion;
    body += "&build=" + v.build;
    if (!v.projectId.empty())
        body += "&projectId=" + v.projectId;
    return body;
}

bool SendHardwareStatistics(HardwareStatisticsRequest& holder, const HardwareReportSettings& settings,
                            const HardwareReportScreen& screen)
{
    if (!IsHumanControllingUs() || IsRunningNativeTests() || !settings.submitAnalytics || !IsPlainHost(settings.serviceHost))
        return false;
    if (GetPreferenceString("StatsDone", "") == "yes")
        return false;
    SetPreferenceString("StatsDone", "yes");

    const bool hasDevice = IsGfxDevice();
    HardwareReportValues values =
        CollectHardwareReportValues(settings, &GetGraphicsCaps(), hasDevice ? GetGfxDevice().GetRenderer() : -1, screen);
    std::string body = BuildHardwareReportBody(values, settings.salt);
    ReleaseHardwareStatisticsRequest(holder);
    holder.request = HttpPostRequest::Start("https://" + settings.serviceHost + "/HWStats.cgi", body,
                                            {{"Content-Type", "application/x-www-form-urlencoded"}});
    return true;
}

void ReleaseHardwareStatisticsRequest(HardwareStatisticsRequest& holder)
{
    if (holder.request != nullptr)
    {
        holder.request->Release();
        holder.request = nullptr;
    }
}
