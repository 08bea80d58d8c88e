// ZavelEngine.Cloud.Service.CloudService: a script's handle on the engine's cloud service of one
// type (Analytics 1, EditorAnalytics 2). Objects of the same type share the engine's handler.
#pragma once

#include "Managed/ZavelEngine/Diagnostics/CloudServiceConfig.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine::Cloud::Service
{
enum class CloudServiceType : int32_t
{
    UnknownType = 0,
    Analytics = 1,
    EditorAnalytics = 2,
};

enum class CloudEventFlags : int32_t
{
    None = 0,
    FlushImmediately = 1,
    PersistImmediately = 2,
};

struct CloudService : System::Object
{
    VANTIX_OBJECT(CloudService);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr; // the engine's handler

    explicit CloudService(CloudServiceType type);
    bool Initialize(Vantix::StringRef projectId);
    bool StartEventHandler(Vantix::StringRef sessionInfo, int32_t maxNumberOfEventInQueue, int32_t maxEventTimeoutInSec);
    bool PauseEventHandler(bool flushEvents);
    bool StopEventHandler();
    bool QueueEvent(Vantix::StringRef eventData, CloudEventFlags flags);
    // Headers go as name, value, ... in the dictionary's order.
    bool StartEventDispatcher(Vantix::Ref<CloudServiceConfig> config,
                              Vantix::DictionaryRef<Vantix::StringRef, Vantix::StringRef> headers);
    bool InternalStartEventDispatcher(Vantix::Ref<CloudServiceConfig> config, Vantix::ArrayRef<Vantix::StringRef> headers);
    bool PauseEventDispatcher();
    bool StopEventDispatcher();
    void ResetNetworkRetryIndex();
    bool SaveFile(Vantix::StringRef fileName, Vantix::StringRef data);
    // Downloads `url` into the service folder; `methodName` is then called on `target` with
    // (string file name, string ETag, bool changed, int response code) on the main thread.
    bool SaveFileFromServer(Vantix::StringRef fileName, Vantix::StringRef url,
                            Vantix::DictionaryRef<Vantix::StringRef, Vantix::StringRef> headers, Vantix::Ref<System::Object> target,
                            Vantix::StringRef methodName);
    Vantix::StringRef RestoreFile(Vantix::StringRef fileName);
    Vantix::StringRef get_serviceFolderName();
    void Dispose();
    void Finalize() { Dispose(); }
    static Vantix::ArrayRef<Vantix::StringRef> FlattenHeaders(Vantix::DictionaryRef<Vantix::StringRef, Vantix::StringRef> headers);
};
} // namespace ZavelEngine::Cloud::Service

VANTIX_ENUM(ZavelEngine::Cloud::Service::CloudServiceType, "ZavelEngine.dll", "ZavelEngine.Cloud.Service", "CloudServiceType",
            UnknownType, Analytics, EditorAnalytics);
VANTIX_FLAGS_ENUM(ZavelEngine::Cloud::Service::CloudEventFlags, "ZavelEngine.dll", "ZavelEngine.Cloud.Service", "CloudEventFlags",
                  None, FlushImmediately, PersistImmediately);

void RegisterZavelEngineCloudServiceClasses();
