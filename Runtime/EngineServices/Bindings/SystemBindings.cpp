// Internal calls of ZavelEngine.SystemInfo, Screen and QualitySettings: device facts of the
// profile and the real machine, the screen manager and the current quality level.
#include "Runtime/EngineServices/Bindings/SystemBindings.h"

#include <string>

#include "Platform/Foundation/MemoryStatistics.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/EngineServices/Platform/DeviceInfo.h"
#include "Runtime/EngineServices/Platform/PlatformServices.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/Scripting/InternalCallConventions.h"

namespace
{
// Goes through c_str(), so text after an embedded zero character would not reach the managed
// string.
RtObject* NewString(const std::string& s) { return reinterpret_cast<RtObject*>(Scripting::NewString(s.c_str())); }

// Kept once known; an answer of 0 (unknown) is asked again next time.
int s_SystemMemoryMB = 0;

RtObject* SystemInfo_get_operatingSystem() { return NewString(GetOperatingSystemString()); }
RtObject* SystemInfo_get_processorType() { return NewString(GetProcessorTypeString()); }
int32_t SystemInfo_get_systemMemorySize()
{
    // Shifting right by 20 turns bytes into whole mebibytes and drops the remainder: 3221225472
    // bytes give 3072. Anything under one mebibyte also gives 0 and so counts as unknown.
    if (s_SystemMemoryMB == 0)
        s_SystemMemoryMB = static_cast<int>(GetPhysicalMemoryBytes() >> 20);
    return s_SystemMemoryMB;
}
int32_t SystemInfo_get_supportsRenderTextures() { return Scripting::BoolResult(GetGraphicsCaps().supportsRenderTextures); }
int32_t SystemInfo_SupportsRenderTextureFormat(int32_t format)
{
    // The range check has to come first, because format is used below as a direct index into the
    // capability array. Valid values run from 0 to kRTFormatCount - 1.
    if (format < 0 || format >= kRTFormatCount)
        Scripting::RaiseArgumentException("Failed SupportsRenderTextureFormat; format is not a valid RenderTextureFormat");
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    // The general render texture switch overrides the per-format flag: with it off, every valid
    // format answers false.
    return Scripting::BoolResult(caps.supportsRenderTextures && caps.supportsRenderTextureFormat[format]);
}
RtObject* SystemInfo_get_deviceName() { return NewString(GetDeviceName()); }
RtObject* SystemInfo_get_deviceModel() { return NewString(GetDeviceModel()); }
int32_t SystemInfo_get_deviceType() { return 1; } // a handheld, on every device

// Before start-up made the screen manager the screen reads as empty.
int32_t Screen_get_width() { return GetScreenManagerPtr() != nullptr ? GetScreenManager().GetWidth() : 0; }
// The pointer test guards the reference accessor, which is only called once a manager is known to
// exist. The other screen getters follow the same order.
int32_t Screen_get_height() { return GetScreenManagerPtr() != nullptr ? GetScreenManager().GetHeight() : 0; }
float Screen_get_dpi() { return GetScreenManagerPtr() != nullptr ? GetScreenManager().GetDPI() : 0.0f; }
int32_t Screen_get_fullScreen() { return Scripting::BoolResult(GetScreenManagerPtr() != nullptr && GetScreenManager().GetFullScreen()); }
void Screen_set_fullScreen(int32_t fullScreen)
{
    // A request made before the screen manager exists is dropped, not stored, so the caller has to
    // repeat it later. The integer from the managed side is turned into a bool by BoolArg, the
    // counterpart of BoolResult in the getter.
    if (GetScreenManagerPtr() != nullptr)
        GetScreenManager().SetRequestedFullScreen(Scripting::BoolArg(fullScreen));
}

int32_t QualitySettings_get_pixelLightCount()
{
    // Reads the quality level that is current at the moment of the call, so the answer can change
    // when the level does. Without quality settings it is 0.
    const QualitySettings* q = GetQualitySettings();
    return q != nullptr ? q->GetCurrent().pixelLightCount : 0;
}
void QualitySettings_set_pixelLightCount(int32_t count)
{
    // Without quality settings the new count is lost without an error. The value is passed on as
    // given, negative numbers included.
    if (QualitySettings* q = GetQualitySettings())
        q->SetPixelLightCount(count);
}
int32_t QualitySettings_get_activeColorSpace() { return GetActiveColorSpace(); }
} // namespace

// The cache is static and lasts for the whole process, so a test that changes the reported memory
// has to clear it to make the next read ask again.
void ResetSystemBindingsForTests() { s_SystemMemoryMB = 0; }

void RegisterSystemBindingsInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    // The cast to const void* drops the function's type, so the compiler cannot check a row. The
    // name must match the managed method, and the parameters and return type must match what the
    // managed side calls with. A new wrapper cannot be reached from scripts until it has a row
    // here.
    const Entry entries[] = {
        {"ZavelEngine.SystemInfo::get_operatingSystem", reinterpret_cast<const void*>(&SystemInfo_get_operatingSystem)},
        {"ZavelEngine.SystemInfo::get_processorType", reinterpret_cast<const void*>(&SystemInfo_get_processorType)},
        {"ZavelEngine.SystemInfo::get_systemMemorySize", reinterpret_cast<const void*>(&SystemInfo_get_systemMemorySize)},
        {"ZavelEngine.SystemInfo::get_supportsRenderTextures", reinterpret_cast<const void*>(&SystemInfo_get_supportsRenderTextures)},
        {"ZavelEngine.SystemInfo::SupportsRenderTextureFormat", reinterpret_cast<const void*>(&SystemInfo_SupportsRenderTextureFormat)},
        {"ZavelEngine.SystemInfo::get_deviceName", reinterpret_cast<const void*>(&SystemInfo_get_deviceName)},
        {"ZavelEngine.SystemInfo::get_deviceModel", reinterpret_cast<const void*>(&SystemInfo_get_deviceModel)},
        {"ZavelEngine.SystemInfo::get_deviceType", reinterpret_cast<const void*>(&SystemInfo_get_deviceType)},
        {"ZavelEngine.Screen::get_width", reinterpret_cast<const void*>(&Screen_get_width)},
        {"ZavelEngine.Screen::get_height", reinterpret_cast<const void*>(&Screen_get_height)},
        {"ZavelEngine.Screen::get_dpi", reinterpret_cast<const void*>(&Screen_get_dpi)},
        {"ZavelEngine.Screen::get_fullScreen", reinterpret_cast<const void*>(&Screen_get_fullScreen)},
        {"ZavelEngine.Screen::set_fullScreen", reinterpret_cast<const void*>(&Screen_set_fullScreen)},
        {"ZavelEngine.QualitySettings::get_pixelLightCount", reinterpret_cast<const void*>(&QualitySettings_get_pixelLightCount)},
        {"ZavelEngine.QualitySettings::set_pixelLightCount", reinterpret_cast<const void*>(&QualitySettings_set_pixelLightCount)},
        {"ZavelEngine.QualitySettings::get_activeColorSpace", reinterpret_cast<const void*>(&QualitySettings_get_activeColorSpace)},
    };
    // The table is local and gone after the return, but the names are string literals and the
    // functions are static code, so both pointers stay valid.
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
