#include "Runtime/Network/Cloud/ConnectSettings.h"

#include "Runtime/Network/Cloud/CloudServiceHandler.h"

#include "Platform/Services/AdvertisingIdentifier.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/EngineServices/Platform/DeviceInfo.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

ZAVEL_IMPLEMENT_CLASS(ZavelConnectSettings)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(ZavelConnectSettings)
ZAVEL_IMPLEMENT_CLASS(ZavelAnalyticsManager)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(ZavelAnalyticsManager)

ZavelConnectSettings::ZavelConnectSettings(MemLabelId label) : GlobalGameManager(label) { m_Analytics.owner = this; }

void ZavelConnectSettings::SetDefaultValues()
{
    m_Analytics.m_Enabled = false;
    m_Analytics.m_InitializeOnStartup = true;
    m_Analytics.m_TestMode = false;
}

ZavelConnectSettings* GetConnectSettingsPtr()
{
    Object* o = GetManagerRegistry().Get(kConnectSettingsSlot);
    return o != nullptr && o->GetDynamicClassID() == ZavelConnectSettings::kClassID ? static_cast<ZavelConnectSettings*>(o) : nullptr;
}

void QueueNetworkClassRegistrations()
{
    ClassRegistry::QueueRegistration(CloudWebServicesManager::kClassID, &CloudWebServicesManager::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(ZavelConnectSettings::kClassID, &ZavelConnectSettings::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(ZavelAnalyticsManager::kClassID, &ZavelAnalyticsManager::RegisterClass, nullptr, nullptr, nullptr);
}

namespace
{
// Without the settings object (a managers file that lacks it) the getters answer the defaults
// instead of reading through a null pointer.
const ZavelAnalyticsSettings& Settings()
{
    static const ZavelAnalyticsSettings s_Defaults;
    ZavelConnectSettings* s = GetConnectSettingsPtr();
    return s != nullptr ? s->m_Analytics : s_Defaults;
}
ScriptingStringPtr Text(const std::string& s) { return Scripting::NewStringWithLength(s.data(), static_cast<int32_t>(s.size())); }

int32_t Icall_GetEnabled() { return Settings().m_Enabled ? 1 : 0; }
int32_t Icall_GetTestMode() { return Settings().m_TestMode ? 1 : 0; }
ScriptingStringPtr Icall_GetTestEventUrl() { return Text(Settings().m_TestEventUrl); }
ScriptingStringPtr Icall_GetTestConfigUrl() { return Text(Settings().m_TestConfigUrl); }

// The advertising settings (slot 17, "ZavelAdsSettings") are not part of this system, so the slot
// is normally empty and the answers are "" and false. A manager placed there is asked only for its
// first stored field, the one-byte enabled flag: its class is not known here, so the flag is read
// from the manager's own stream write (the base manager stores nothing before it).
bool AdsSettingsEnabled()
{
    auto* ads = static_cast<Object*>(GetManagerRegistry().GetUntyped(kAdsSettingsSlot));
    if (ads == nullptr)
        return false;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer transfer;
    transfer.SetupWrite(0, &sink);
    ads->TransferWrite(transfer);
    transfer.CompleteWriting();
    return !bytes.empty() && bytes[0] != 0;
}

ScriptingStringPtr Icall_GetAdsId() { return Text(AdsSettingsEnabled() ? GetAdvertisingIdentifier() : std::string()); }
int32_t Icall_GetAdsTrackingEnabled() { return AdsSettingsEnabled() && IsAdvertisingTrackingEnabled() ? 1 : 0; }
ScriptingStringPtr Icall_GetDeviceUniqueIdentifier() { return Text(GetDeviceUniqueIdentifier()); }
} // namespace

void RegisterConnectSettingsInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.Connect.ZavelAnalyticsSettings::get_enabled", reinterpret_cast<const void*>(&Icall_GetEnabled)},
        {"ZavelEngine.Connect.ZavelAnalyticsSettings::get_testMode", reinterpret_cast<const void*>(&Icall_GetTestMode)},
        {"ZavelEngine.Connect.ZavelAnalyticsSettings::get_testEventUrl", reinterpret_cast<const void*>(&Icall_GetTestEventUrl)},
        {"ZavelEngine.Connect.ZavelAnalyticsSettings::get_testConfigUrl", reinterpret_cast<const void*>(&Icall_GetTestConfigUrl)},
        {"ZavelEngine.Analytics.ZavelAnalyticsManager::get_zavelAdsId", reinterpret_cast<const void*>(&Icall_GetAdsId)},
        {"ZavelEngine.Analytics.ZavelAnalyticsManager::get_zavelAdsTrackingEnabled", reinterpret_cast<const void*>(&Icall_GetAdsTrackingEnabled)},
        {"ZavelEngine.Analytics.ZavelAnalyticsManager::get_deviceUniqueIdentifier",
         reinterpret_cast<const void*>(&Icall_GetDeviceUniqueIdentifier)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
