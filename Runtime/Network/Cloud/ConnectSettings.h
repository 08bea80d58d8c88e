// ZavelConnectSettings (class 310, manager slot 22): the project's analytics settings as saved in
// the global managers file (enabled, start by itself, a test mode with its own event and
// configuration URLs). ZavelAnalyticsManager (class 303, slot 21) has no data; it carries the
// internal calls that give managed code the device's identifiers. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Objects/GameManager.h"

class ZavelConnectSettings;

// Two flags written before the analytics settings; kept as read and written back unchanged.
struct ConnectLeadingFlags
{
    bool first = false;
    bool second = false;
    static const char* GetTypeString() { return "ConnectLeadingFlags"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "m_Flag0", 1);
        transfer.Transfer(second, "m_Flag1", 1);
        transfer.Align();
    }
};

struct ZavelAnalyticsSettings
{
    ZavelConnectSettings* owner = nullptr; // not serialized
    bool m_Enabled = false;
    bool m_InitializeOnStartup = true;
    bool m_TestMode = false;
    std::string m_TestEventUrl;
    std::string m_TestConfigUrl;

    static const char* GetTypeString() { return "ZavelAnalyticsSettings"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Enabled, "m_Enabled", 1);
        transfer.Transfer(m_InitializeOnStartup, "m_InitializeOnStartup", 1);
        transfer.Transfer(m_TestMode, "m_TestMode", 1);
        transfer.Align();
        transfer.Transfer(m_TestEventUrl, "m_TestEventUrl");
        transfer.Align();
        transfer.Transfer(m_TestConfigUrl, "m_TestConfigUrl");
        transfer.Align();
    }
};

class ZavelConnectSettings : public GlobalGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(ZavelConnectSettings, GlobalGameManager, 310)
public:
    explicit ZavelConnectSettings(MemLabelId label);
    void SetDefaultValues() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Leading, "m_LeadingFlags");
        transfer.Transfer(m_Analytics, "ZavelAnalyticsSettings");
        transfer.Align();
    }

    ConnectLeadingFlags m_Leading;
    ZavelAnalyticsSettings m_Analytics;
};

class ZavelAnalyticsManager : public GlobalGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(ZavelAnalyticsManager, GlobalGameManager, 303)
public:
    explicit ZavelAnalyticsManager(MemLabelId label) : GlobalGameManager(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};

// The settings in slot 22, or null.
ZavelConnectSettings* GetConnectSettingsPtr();

void QueueNetworkClassRegistrations();
void RegisterConnectSettingsInternalCalls();
