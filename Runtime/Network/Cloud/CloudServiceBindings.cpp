// Internal calls of the managed CloudService: each managed object is bound to the one handler
// of its service type (first field), and forwards every operation to it.
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Network/Cloud/CloudServiceHandler.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingApi.h"

using Cloud::CloudServiceHandler;
using Cloud::ICloudServiceHandler;

namespace
{
constexpr const char* kDestroyed = "CloudServiceHandler has already been destroyed";

// Every call from managed code goes through the handler's interface.
ICloudServiceHandler* Handler(RtObject* self)
{
    return Scripting::HandleToNative<CloudServiceHandler>(self, kDestroyed);
}

std::string Text(RtObject* s)
{
    return Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(s));
}

void Require(RtObject* s, const char* message)
{
    if (s == nullptr)
        Scripting::RaiseNullExceptionFormat("%s", message);
}

void Icall_InternalCreate(RtObject* self, int32_t type)
{
    // No manager loaded (the managers file lacks it): no handler can be made.
    CloudWebServicesManager* manager = GetCloudWebServicesManagerPtr();
    CloudServiceHandler* handler = manager != nullptr ? manager->GetOrCreateHandler(type) : nullptr;
    if (handler == nullptr)
    {
        // Reported as an error of the fatal kind, and not raised: the object stays unbound.
        ReportLogMessage("Unable to initialize CloudServiceHandler", 0, __FILE__, __LINE__, kLogModeError | kLogModeFatal, 0);
        return;
    }
    handler->Retain();
    Scripting::SetHandle(self, handler);
}

void Icall_InternalDestroy(RtObject* self)
{
    if (self == nullptr)
        return;
    auto* handler = *reinterpret_cast<CloudServiceHandler**>(reinterpret_cast<char*>(self) + 16);
    if (handler == nullptr)
        return;
    Scripting::SetHandle(self, nullptr);
    handler->Release();
}

int32_t Icall_Initialize(RtObject* self, RtObject* projectId)
{
    Require(projectId, "ProjectId is null");
    return Handler(self)->Initialize(Text(projectId)) ? 1 : 0;
}

int32_t Icall_StartEventHandler(RtObject* self, RtObject* sessionInfo, int32_t maxEvents, int32_t interval)
{
    Require(sessionInfo, "sessionInfo is null");
    return Handler(self)->StartEventHandler(Text(sessionInfo), maxEvents, interval) ? 1 : 0;
}

int32_t Icall_PauseEventHandler(RtObject* self, int32_t flush) { return Handler(self)->PauseEventHandler(flush != 0) ? 1 : 0; }
int32_t Icall_StopEventHandler(RtObject* self) { return Handler(self)->StopEventHandler() ? 1 : 0; }
// The managed CloudServiceConfig's eight fields in declaration order after the object header:
// four int32, three strings, an int32 array.
template<class T> T FieldAt(RtObject* o, size_t offset)
{
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(o) + offset);
}

int32_t Icall_StartEventDispatcher(RtObject* self, RtObject* config, RtObject* headerArray)
{
    Require(config, "serviceConfig is null");
    ICloudServiceHandler* handler = Handler(self);
    Cloud::CloudServiceConfig c;
    c.maxEventsPerRequest = FieldAt<int32_t>(config, 16);
    c.sessionExpirySeconds = FieldAt<int32_t>(config, 20);
    c.maxContinuousRequests = FieldAt<int32_t>(config, 24);
    c.continuousRequestPauseSeconds = FieldAt<int32_t>(config, 28);
    auto text = [](RtObject* s) { return s != nullptr ? Text(s) : std::string(); };
    c.sessionHeaderKey = text(FieldAt<RtObject*>(config, 32));
    c.eventsKey = text(FieldAt<RtObject*>(config, 40));
    c.eventsUrl = text(FieldAt<RtObject*>(config, 48));
    if (auto* intervals = reinterpret_cast<ScriptingArrayPtr>(FieldAt<RtObject*>(config, 56)))
        for (size_t i = 0, n = Scripting::GetArrayLengthNoCheck(intervals); i < n; ++i)
            c.networkRetryIntervals.push_back(*static_cast<int32_t*>(Scripting::GetArrayElementAddress(intervals, i, 4)));
    std::vector<std::string> headers;
    if (auto* array = reinterpret_cast<ScriptingArrayPtr>(headerArray))
        for (size_t i = 0, n = Scripting::GetArrayLengthNoCheck(array); i < n; ++i)
            headers.push_back(text(reinterpret_cast<RtObject*>(Scripting::GetArrayElementRef(array, i))));
    return handler->StartEventDispatcher(c, headers) ? 1 : 0;
}
int32_t Icall_PauseEventDispatcher(RtObject* self) { return Handler(self)->PauseEventDispatcher() ? 1 : 0; }
int32_t Icall_StopEventDispatcher(RtObject* self) { return Handler(self)->StopEventDispatcher() ? 1 : 0; }
void Icall_ResetNetworkRetryIndex(RtObject* self) { Handler(self)->ResetNetworkRetryIndex(); }

int32_t Icall_QueueEvent(RtObject* self, RtObject* data, int32_t flags)
{
    Require(data, "eventData is null");
    ICloudServiceHandler* handler = Handler(self);
    auto event = Cloud::MakeCloudEvent();
    event->data = Text(data);
    event->flags = static_cast<uint32_t>(flags);
    return handler->QueueEvent(std::move(event)) ? 1 : 0;
}

// The completion target stays alive through a GC handle until the download is gone.
struct TargetHandle
{
    uint32_t handle = 0;
    ~TargetHandle()
    {
        if (handle != 0)
            Scripting::FreeGCHandle(handle);
    }
};

int32_t Icall_SaveFileFromServer(RtObject* self, RtObject* fileName, RtObject* url, RtObject* headerArray, RtObject* target,
                                 RtObject* methodName)
{
    Require(fileName, "fileName is null");
    Require(url, "url is null");
    ICloudServiceHandler* handler = Handler(self);
    std::vector<std::string> headers;
    if (auto* array = reinterpret_cast<ScriptingArrayPtr>(headerArray))
        for (size_t i = 0, n = Scripting::GetArrayLengthNoCheck(array); i < n; ++i)
        {
            RtObject* s = reinterpret_cast<RtObject*>(Scripting::GetArrayElementRef(array, i));
            headers.push_back(s != nullptr ? Text(s) : std::string());
        }
    auto held = std::make_shared<TargetHandle>();
    if (target != nullptr)
        held->handle = Scripting::NewGCHandle(target);
    const std::string method = methodName != nullptr ? Text(methodName) : std::string();
    auto done = [held, method](const std::string& file, const std::string& etag, bool changed, int32_t code) {
        ScriptingObjectPtr object = held->handle != 0 ? Scripting::GetGCHandleTarget(held->handle) : nullptr;
        if (object == nullptr || method.empty())
            return;
        ScriptingInvocation call(object, method.c_str());
        call.arguments.AddStringStd(file);
        call.arguments.AddStringStd(etag);
        call.arguments.AddBoolean(changed);
        call.arguments.AddInt(code);
        ScriptingExceptionPtr exception = nullptr;
        call.Invoke(&exception); // a throwing completion is logged by the invocation
    };
    return handler->SaveFileFromServer(Text(fileName), Text(url), headers, done) ? 1 : 0;
}

int32_t Icall_SaveFile(RtObject* self, RtObject* fileName, RtObject* data)
{
    Require(fileName, "fileName is null");
    Require(data, "data is null");
    return Handler(self)->SaveFile(Text(fileName), Text(data)) ? 1 : 0;
}

ScriptingStringPtr Icall_RestoreFile(RtObject* self, RtObject* fileName)
{
    Require(fileName, "fileName is null");
    std::string data;
    if (!Handler(self)->RestoreFile(Text(fileName), data))
        return nullptr;
    return Scripting::NewStringWithLength(data.data(), static_cast<int32_t>(data.size()));
}

ScriptingStringPtr Icall_ServiceFolderName(RtObject* self)
{
    return Scripting::NewString(Scripting::HandleToNative<CloudServiceHandler>(self, kDestroyed)->ServiceFolder().c_str());
}
} // namespace

void RegisterCloudServiceInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.Cloud.Service.CloudService::InternalCreate", reinterpret_cast<const void*>(&Icall_InternalCreate)},
        {"ZavelEngine.Cloud.Service.CloudService::InternalDestroy", reinterpret_cast<const void*>(&Icall_InternalDestroy)},
        {"ZavelEngine.Cloud.Service.CloudService::Initialize", reinterpret_cast<const void*>(&Icall_Initialize)},
        {"ZavelEngine.Cloud.Service.CloudService::StartEventHandler", reinterpret_cast<const void*>(&Icall_StartEventHandler)},
        {"ZavelEngine.Cloud.Service.CloudService::PauseEventHandler", reinterpret_cast<const void*>(&Icall_PauseEventHandler)},
        {"ZavelEngine.Cloud.Service.CloudService::StopEventHandler", reinterpret_cast<const void*>(&Icall_StopEventHandler)},
        {"ZavelEngine.Cloud.Service.CloudService::InternalStartEventDispatcher", reinterpret_cast<const void*>(&Icall_StartEventDispatcher)},
        {"ZavelEngine.Cloud.Service.CloudService::PauseEventDispatcher", reinterpret_cast<const void*>(&Icall_PauseEventDispatcher)},
        {"ZavelEngine.Cloud.Service.CloudService::StopEventDispatcher", reinterpret_cast<const void*>(&Icall_StopEventDispatcher)},
        {"ZavelEngine.Cloud.Service.CloudService::ResetNetworkRetryIndex", reinterpret_cast<const void*>(&Icall_ResetNetworkRetryIndex)},
        {"ZavelEngine.Cloud.Service.CloudService::QueueEvent", reinterpret_cast<const void*>(&Icall_QueueEvent)},
        {"ZavelEngine.Cloud.Service.CloudService::InternalSaveFileFromServer", reinterpret_cast<const void*>(&Icall_SaveFileFromServer)},
        {"ZavelEngine.Cloud.Service.CloudService::SaveFile", reinterpret_cast<const void*>(&Icall_SaveFile)},
        {"ZavelEngine.Cloud.Service.CloudService::RestoreFile", reinterpret_cast<const void*>(&Icall_RestoreFile)},
        {"ZavelEngine.Cloud.Service.CloudService::get_serviceFolderName", reinterpret_cast<const void*>(&Icall_ServiceFolderName)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
