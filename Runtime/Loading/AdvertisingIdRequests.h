// Answers "ZavelEngine.Application::RequestAdvertisingIdentifierAsync": every pending delegate is
// called with (identifier, tracking enabled, error text) inside the request that made it, since
// the platform answers at once. Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct ScriptingObject;

// What the requests need of the managed runtime; the scripting bridge installs it.
class AdvertisingIdScripting
{
public:
    virtual ~AdvertisingIdScripting() = default;
    virtual uint32_t NewGCHandle(ScriptingObject* delegate) = 0;
    // Null when the target was collected.
    virtual ScriptingObject* GetGCHandleTarget(uint32_t handle) = 0;
    virtual void FreeGCHandle(uint32_t handle) = 0;
    // Calls the delegate's "Invoke" (identifier, tracking, error); a managed exception is logged
    // through the scripting layer's exception log and not passed on.
    virtual void InvokeDelegate(ScriptingObject* delegate, const std::string& identifier, bool trackingEnabled,
                                const std::string& errorMessage) = 0;
};

// The platform's answer: fills identifier and tracking flag; true on success.
typedef bool (*AdvertisingIdRefreshFunc)(std::string& identifier, bool& trackingEnabled);
// The default refresh asks the Services kit's advertising-support stand-in.
bool RefreshAdvertisingIdentifierFromPlatform(std::string& identifier, bool& trackingEnabled);

class AdvertisingIdRequestManager
{
public:
    AdvertisingIdRequestManager();
    ~AdvertisingIdRequestManager();
    AdvertisingIdRequestManager(const AdvertisingIdRequestManager&) = delete;
    AdvertisingIdRequestManager& operator=(const AdvertisingIdRequestManager&) = delete;

    // Queues the delegate, refreshes the answer and calls every pending delegate once; true.
    // False (with an error) only when no scripting interface is installed.
    bool RequestAdvertisingIdentifierAsync(ScriptingObject* delegate);

    void SetScripting(AdvertisingIdScripting* scripting) { m_Scripting = scripting; }
    void SetRefreshFunction(AdvertisingIdRefreshFunc refresh) { m_Refresh = refresh; }

    const std::string& GetAdvertisingIdentifier() const { return m_AdvertisingIdentifier; }
    bool IsTrackingEnabled() const { return m_TrackingEnabled; }
    size_t GetPendingCount() const;

private:
    std::string m_AdvertisingIdentifier;
    bool m_TrackingEnabled = false;
    std::string m_ErrorMessage; // always empty on this platform
    struct PendingList;
    PendingList* m_Pending;
    AdvertisingIdScripting* m_Scripting = nullptr;
    AdvertisingIdRefreshFunc m_Refresh = &RefreshAdvertisingIdentifierFromPlatform;
};

// The process-wide manager: created by the static-init registry's initialisers (or on first use)
// and destroyed by its clean-up pass; DestroyAdvertisingIdRequestManager resets it for tests.
AdvertisingIdRequestManager& GetAdvertisingIdRequestManager();
void DestroyAdvertisingIdRequestManager();
