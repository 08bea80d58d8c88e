/*
 * Forwards the operations of a cloud service object to the engine through internal calls, each
 * picked by its managed signature. The constructor makes the engine's side of the object before
 * the other calls can use it, and Dispose gives it back. Managed strings, arrays and objects cross
 * as plain object pointers, and truth values cross as 32-bit integers that are turned back into
 * bool here. Header dictionaries are flattened to a string array first, because the engine's
 * entries take arrays.
 */
#include "Managed/ZavelEngine/Networking/CloudService.h"

#include "Managed/ZavelEngine/Networking/WWW.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine::Cloud::Service
{
namespace
{
// Wraps the pointer without copying the text; a null result stays a null string reference, which
// callers have to expect.
StringRef StringResult(RtObject* s)
{
    return StringRef(reinterpret_cast<System::String*>(s));
}
// A null string goes to the engine as a null pointer; it is not replaced by an empty string.
RtObject* Arg(const StringRef& s)
{
    return reinterpret_cast<RtObject*>(s.Get());
}
} // namespace

// Name, value, name, value... in the dictionary's order; null for no dictionary: as a download's.
ArrayRef<StringRef> CloudService::FlattenHeaders(DictionaryRef<StringRef, StringRef> headers) { return WWW::FlattenHeaders(headers); }

CloudService::CloudService(CloudServiceType type)
{
    // The function type describes the native arguments, with this in front, while the string lists
    // the managed parameters alone. The two have to be changed together, since the type decides
    // how the arguments are passed.
    VANTIX_ICALL(void (*)(CloudService*, int32_t),
                 "ZavelEngine.Cloud.Service.CloudService::InternalCreate(ZavelEngine.Cloud.Service.CloudServiceType)")(
        this, static_cast<int32_t>(type));
}

bool CloudService::Initialize(StringRef projectId)
{
    return VANTIX_ICALL(int32_t (*)(CloudService*, RtObject*), "ZavelEngine.Cloud.Service.CloudService::Initialize(System.String)")(
               this, Arg(projectId)) != 0;
}

bool CloudService::StartEventHandler(StringRef sessionInfo, int32_t maxNumberOfEventInQueue, int32_t maxEventTimeoutInSec)
{
    return VANTIX_ICALL(int32_t (*)(CloudService*, RtObject*, int32_t, int32_t),
                        "ZavelEngine.Cloud.Service.CloudService::StartEventHandler(System.String,System.Int32,System.Int32)")(
               this, Arg(sessionInfo), maxNumberOfEventInQueue, maxEventTimeoutInSec) != 0;
}

bool CloudService::PauseEventHandler(bool flushEvents)
{
    // The native parameter is an int32_t, so the bool is spelled out as 1 or 0.
    return VANTIX_ICALL(int32_t (*)(CloudService*, int32_t), "ZavelEngine.Cloud.Service.CloudService::PauseEventHandler(System.Boolean)")(
               this, flushEvents ? 1 : 0) != 0;
}

bool CloudService::StopEventHandler()
{
    return VANTIX_ICALL(int32_t (*)(CloudService*), "ZavelEngine.Cloud.Service.CloudService::StopEventHandler()")(this) != 0;
}

bool CloudService::QueueEvent(StringRef eventData, CloudEventFlags flags)
{
    return VANTIX_ICALL(int32_t (*)(CloudService*, RtObject*, int32_t),
                        "ZavelEngine.Cloud.Service.CloudService::QueueEvent(System.String,ZavelEngine.Cloud.Service.CloudEventFlags)")(
               this, Arg(eventData), static_cast<int32_t>(flags)) != 0;
}

bool CloudService::StartEventDispatcher(Ref<CloudServiceConfig> config, DictionaryRef<StringRef, StringRef> headers)
{
    // Split in two because the engine's entry takes a string array: this half accepts the
    // dictionary, and the Internal one also serves a caller that already has the flat form.
    return InternalStartEventDispatcher(config, FlattenHeaders(headers));
}

bool CloudService::InternalStartEventDispatcher(Ref<CloudServiceConfig> config, ArrayRef<StringRef> headers)
{
    return VANTIX_ICALL(int32_t (*)(CloudService*, RtObject*, RtObject*),
                        "ZavelEngine.Cloud.Service.CloudService::InternalStartEventDispatcher(ZavelEngine.Cloud.Service.CloudServiceConfig,"
                        "System.String[])")(this, reinterpret_cast<RtObject*>(config.Get()), reinterpret_cast<RtObject*>(headers.Get())) != 0;
}

bool CloudService::PauseEventDispatcher()
{
    return VANTIX_ICALL(int32_t (*)(CloudService*), "ZavelEngine.Cloud.Service.CloudService::PauseEventDispatcher()")(this) != 0;
}

bool CloudService::StopEventDispatcher()
{
    return VANTIX_ICALL(int32_t (*)(CloudService*), "ZavelEngine.Cloud.Service.CloudService::StopEventDispatcher()")(this) != 0;
}

void CloudService::ResetNetworkRetryIndex()
{
    VANTIX_ICALL(void (*)(CloudService*), "ZavelEngine.Cloud.Service.CloudService::ResetNetworkRetryIndex()")(this);
}

bool CloudService::SaveFileFromServer(StringRef fileName, StringRef url, DictionaryRef<StringRef, StringRef> headers,
                                      Ref<System::Object> target, StringRef methodName)
{
    ArrayRef<StringRef> flat = FlattenHeaders(headers);
    // A missing method name is sent as an empty string, so the engine gets a string object for
    // this argument. The file name, URL and target are passed as they come, null included.
    if (methodName.Get() == nullptr)
        methodName = System::String::Empty();
    return VANTIX_ICALL(int32_t (*)(CloudService*, RtObject*, RtObject*, RtObject*, RtObject*, RtObject*),
                        "ZavelEngine.Cloud.Service.CloudService::InternalSaveFileFromServer(System.String,System.String,System.String[],"
                        "System.Object,System.String)")(this, Arg(fileName), Arg(url), reinterpret_cast<RtObject*>(flat.Get()),
                                                        reinterpret_cast<RtObject*>(target.Get()), Arg(methodName)) != 0;
}

bool CloudService::SaveFile(StringRef fileName, StringRef data)
{
    return VANTIX_ICALL(int32_t (*)(CloudService*, RtObject*, RtObject*),
                        "ZavelEngine.Cloud.Service.CloudService::SaveFile(System.String,System.String)")(this, Arg(fileName), Arg(data)) != 0;
}

StringRef CloudService::RestoreFile(StringRef fileName)
{
    return StringResult(VANTIX_ICALL(RtObject * (*)(CloudService*, RtObject*),
                                     "ZavelEngine.Cloud.Service.CloudService::RestoreFile(System.String)")(this, Arg(fileName)));
}

StringRef CloudService::get_serviceFolderName()
{
    return StringResult(VANTIX_ICALL(RtObject * (*)(CloudService*), "ZavelEngine.Cloud.Service.CloudService::get_serviceFolderName()")(this));
}

void CloudService::Dispose()
{
    // Finalize runs this as well, so an object that a script never disposed still gives up the
    // engine's handler when it is collected.
    VANTIX_ICALL(void (*)(CloudService*), "ZavelEngine.Cloud.Service.CloudService::InternalDestroy()")(this);
}
} // namespace ZavelEngine::Cloud::Service

// The namespace and class name given here are the ones that the internal-call strings above begin
// with, so a rename has to reach both.
VANTIX_DEFINE(ZavelEngine::Cloud::Service::CloudService, System::Object, "ZavelEngine.dll", "ZavelEngine.Cloud.Service", "CloudService",
              kTypePublic | kTypeSealed) {}

void RegisterZavelEngineCloudServiceClasses()
{
    RegisterManagedClass<ZavelEngine::Cloud::Service::CloudService>();
}
