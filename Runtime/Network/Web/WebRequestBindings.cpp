// Internal calls of ZavelEngine.Experimental.Networking: the web request and its handlers. Each
// managed wrapper is a handle wrapper whose first field is the native object; the request's
// wrapper owns one reference of the request, a handler's wrapper one of the handler, and a
// handler holds a strong handle on its wrapper until the wrapper is destroyed.
#include <cstring>
#include <string>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixObject.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Network/Web/WebRequest.h"
#include "Runtime/Scripting/Bindings/SceneBindings.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
constexpr const char* kRequestDestroyed = "ZavelWebRequest has already been destroyed";
constexpr const char* kUploadDestroyed = "UploadHandler has already been destroyed";
constexpr const char* kDownloadDestroyed = "DownloadHandler has already been destroyed";

template<class T> T* Peek(RtObject* self)
{
    return self != nullptr ? *reinterpret_cast<T**>(reinterpret_cast<char*>(self) + Scripting::kHandleOffset) : nullptr;
}

ZavelWebRequest* Request(RtObject* self) { return Scripting::HandleToNative<ZavelWebRequest>(self, kRequestDestroyed); }
// The request, checked to be still in its first state.
ZavelWebRequest* Unsent(RtObject* self, const char* sentMessage)
{
    ZavelWebRequest* request = Request(self);
    if (request->GetState() != kWebRequestNew)
        Scripting::RaiseInvalidOperationException("%s", sentMessage);
    return request;
}
void RaiseForCode(int code)
{
    if (code == 0)
        return;
    const char* message = GetWebRequestErrorMessage(code);
    Scripting::RaiseInvalidOperationException("%s", message != nullptr ? message : "Unknown error");
}
std::string Text(RtObject* s) { return s != nullptr ? Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(s)) : std::string(); }

// A handler keeps its wrapper alive until the wrapper's InternalDestroy.
template<class H> void Attach(H* handler, RtObject* wrapper)
{
    if (handler->GetWrapperHandle() != 0)
        Scripting::FreeGCHandle(handler->GetWrapperHandle());
    handler->SetWrapperHandle(Scripting::NewGCHandle(wrapper));
}
template<class H> void DestroyHandler(RtObject* self)
{
    H* handler = Peek<H>(self);
    if (handler == nullptr)
        return;
    if (handler->GetWrapperHandle() != 0)
    {
        Scripting::FreeGCHandle(handler->GetWrapperHandle());
        handler->SetWrapperHandle(0);
    }
    Scripting::SetHandle(self, nullptr);
    handler->Release();
}
template<class H> RtObject* WrapperOf(H* handler, const char* destroyed)
{
    if (handler == nullptr)
        return nullptr;
    RtObject* wrapper = handler->GetWrapperHandle() != 0 ? Scripting::GetGCHandleTarget(handler->GetWrapperHandle()) : nullptr;
    if (wrapper == nullptr)
        Scripting::RaiseNullExceptionFormat("%s", destroyed);
    return wrapper;
}

// ---- ZavelWebRequest ------------------------------------------------------------------------
void Icall_Request_InternalCreate(RtObject* self)
{
    ZavelWebRequest* request = CreateWebRequest();
    if (request == nullptr)
    {
        ErrorString("Unable to initialize ZavelWebRequest");
        return;
    }
    Scripting::SetHandle(self, request);
}
void Icall_Request_InternalDestroy(RtObject* self)
{
    ZavelWebRequest* request = Peek<ZavelWebRequest>(self);
    if (request == nullptr)
        return;
    Scripting::SetHandle(self, nullptr);
    request->GetTransport().Abort();
    request->Release();
}
RtObject* Icall_Request_InternalBegin(RtObject* self)
{
    ZavelWebRequest* request = Unsent(self, "ZavelWebRequest has already been sent; cannot begin sending the request again");
    RaiseForCode(request->Begin());
    return WrapAsyncOperation(new ZavelWebRequestAsyncOperation(request));
}
void Icall_Request_InternalSetMethod(RtObject* self, int32_t method)
{
    ZavelWebRequest* request = Unsent(self, "ZavelWebRequest has already been sent and its request method can no longer be altered");
    RaiseForCode(request->SetMethod(method));
}
void Icall_Request_InternalSetCustomMethod(RtObject* self, RtObject* method)
{
    ZavelWebRequest* request = Unsent(self, "ZavelWebRequest has already been sent and its request method can no longer be altered");
    const std::string text = Text(method);
    if (request->GetState() != kWebRequestNew)
        Scripting::RaiseInvalidOperationException("Cannot modify request at this time");
    RaiseForCode(request->SetCustomMethod(text));
}
void Icall_Request_InternalSetUrl(RtObject* self, RtObject* url)
{
    ZavelWebRequest* request = Unsent(self, "ZavelWebRequest has already been sent and its URL cannot be altered");
    const std::string text = Text(url);
    if (request->GetState() != kWebRequestNew)
        Scripting::RaiseInvalidOperationException("Cannot modify request at this time");
    RaiseForCode(request->SetUrl(text));
}
int64_t Icall_Request_get_responseCode(RtObject* self) { return Request(self)->GetResponseCode(); }
int32_t Icall_Request_get_isDone(RtObject* self) { return Scripting::BoolResult(Request(self)->IsDone()); }
int32_t Icall_Request_get_isError(RtObject* self) { return Scripting::BoolResult(Request(self)->IsError()); }
void Icall_Request_InternalSetRequestHeader(RtObject* self, RtObject* name, RtObject* value)
{
    ZavelWebRequest* request = Unsent(self, "ZavelWebRequest has already been sent and its request headers cannot be altered");
    RaiseForCode(request->SetRequestHeader(Text(name), Text(value)));
}
RtObject* Icall_Request_get_uploadHandler(RtObject* self) { return WrapperOf(Request(self)->GetUploadHandler(), kUploadDestroyed); }
void Icall_Request_set_uploadHandler(RtObject* self, RtObject* handler)
{
    ZavelWebRequest* request = Unsent(self, "ZavelWebRequest has already been sent; cannot modify the upload handler");
    RaiseForCode(request->SetUploadHandler(Peek<UploadHandler>(handler)));
}
RtObject* Icall_Request_get_downloadHandler(RtObject* self) { return WrapperOf(Request(self)->GetDownloadHandler(), kDownloadDestroyed); }
void Icall_Request_set_downloadHandler(RtObject* self, RtObject* handler)
{
    ZavelWebRequest* request = Unsent(self, "ZavelWebRequest has already been sent; cannot modify the download handler");
    RaiseForCode(request->SetDownloadHandler(Peek<DownloadHandler>(handler)));
}

// ---- handlers -------------------------------------------------------------------------------
void Icall_Upload_InternalCreateRaw(RtObject* self, RtArray* data)
{
    const size_t length = data != nullptr ? Scripting::GetArrayLengthNoCheck(data) : 0;
    if (data != nullptr && length == 0)
        Scripting::RaiseArgumentException("Cannot create a data handler without payload data");
    UploadHandlerRaw* handler = new UploadHandlerRaw(data != nullptr ? Scripting::GetArrayElementAddress(data, 0, 1) : nullptr, length);
    Scripting::SetHandle(self, handler);
    Attach(handler, self);
}
void Icall_Upload_InternalDestroy(RtObject* self) { DestroyHandler<UploadHandler>(self); }
void Icall_UploadRaw_InternalSetContentType(RtObject* self, RtObject* type)
{
    Scripting::HandleToNative<UploadHandler>(self, kUploadDestroyed)->SetContentType(Text(type));
}
void Icall_Download_InternalCreateString(RtObject* self)
{
    DownloadHandlerBuffer* handler = new DownloadHandlerBuffer();
    Scripting::SetHandle(self, handler);
    Attach(handler, self);
}
void Icall_Download_InternalDestroy(RtObject* self) { DestroyHandler<DownloadHandler>(self); }
DownloadHandlerBuffer* Buffer(RtObject* self)
{
    return static_cast<DownloadHandlerBuffer*>(Scripting::HandleToNative<DownloadHandler>(self, kDownloadDestroyed));
}
// The copy is taken under the buffer's lock: the transport may still be appending.
RtArray* Icall_Buffer_InternalGetData(RtObject* self)
{
    DownloadHandlerBuffer* buffer = Buffer(self);
    std::string bytes = buffer->CopyText();
    RtArray* array = Scripting::NewArray(Vantix::ClassOf<uint8_t>(), 1, static_cast<intptr_t>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(Scripting::GetArrayElementAddress(array, 0, 1), bytes.data(), bytes.size());
    return array;
}
ScriptingStringPtr Icall_Buffer_InternalGetText(RtObject* self)
{
    std::string bytes = Buffer(self)->CopyText();
    return Scripting::NewStringWithLength(bytes.data(), static_cast<int32_t>(bytes.size()));
}
} // namespace

void RegisterWebRequestInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.Experimental.Networking.ZavelWebRequest::InternalCreate", reinterpret_cast<const void*>(&Icall_Request_InternalCreate)},
        {"ZavelEngine.Experimental.Networking.ZavelWebRequest::InternalDestroy", reinterpret_cast<const void*>(&Icall_Request_InternalDestroy)},
        {"ZavelEngine.Experimental.Networking.ZavelWebRequest::InternalBegin", reinterpret_cast<const void*>(&Icall_Request_InternalBegin)},
        {"ZavelEngine.Experimental.Networking.ZavelWebRequest::InternalSetMethod", reinterpret_cast<const void*>(&Icall_Request_InternalSetMethod)},
        {"ZavelEngine.Experimental.Networking.ZavelWebRequest::InternalSetCustomMethod", reinterpret_cast<const void*>(&Icall_Request_InternalSetCustomMethod)},
        {"ZavelEngine.Experimental.Networking.ZavelWebRequest::InternalSetUrl", reinterpret_cast<const void*>(&Icall_Request_InternalSetUrl)},
        {"ZavelEngine.Experimental.Networking.ZavelWebRequest::get_responseCode", reinterpret_cast<const void*>(&Icall_Request_get_responseCode)},
        {"ZavelEngine.Experimental.Networking.ZavelWebRequest::get_isDone", reinterpret_cast<const void*>(&Icall_Request_get_isDone)},
        {"ZavelEngine.Experimental.Networking.ZavelWebRequest::get_isError", reinterpret_cast<const void*>(&Icall_Request_get_isError)},
        {"ZavelEngine.Experimental.Networking.ZavelWebRequest::InternalSetRequestHeader", reinterpret_cast<const void*>(&Icall_Request_InternalSetRequestHeader)},
        {"ZavelEngine.Experimental.Networking.ZavelWebRequest::get_uploadHandler", reinterpret_cast<const void*>(&Icall_Request_get_uploadHandler)},
        {"ZavelEngine.Experimental.Networking.ZavelWebRequest::set_uploadHandler", reinterpret_cast<const void*>(&Icall_Request_set_uploadHandler)},
        {"ZavelEngine.Experimental.Networking.ZavelWebRequest::get_downloadHandler", reinterpret_cast<const void*>(&Icall_Request_get_downloadHandler)},
        {"ZavelEngine.Experimental.Networking.ZavelWebRequest::set_downloadHandler", reinterpret_cast<const void*>(&Icall_Request_set_downloadHandler)},
        {"ZavelEngine.Experimental.Networking.UploadHandler::InternalCreateRaw", reinterpret_cast<const void*>(&Icall_Upload_InternalCreateRaw)},
        {"ZavelEngine.Experimental.Networking.UploadHandler::InternalDestroy", reinterpret_cast<const void*>(&Icall_Upload_InternalDestroy)},
        {"ZavelEngine.Experimental.Networking.UploadHandlerRaw::InternalSetContentType", reinterpret_cast<const void*>(&Icall_UploadRaw_InternalSetContentType)},
        {"ZavelEngine.Experimental.Networking.DownloadHandler::InternalCreateString", reinterpret_cast<const void*>(&Icall_Download_InternalCreateString)},
        {"ZavelEngine.Experimental.Networking.DownloadHandler::InternalDestroy", reinterpret_cast<const void*>(&Icall_Download_InternalDestroy)},
        {"ZavelEngine.Experimental.Networking.DownloadHandlerBuffer::InternalGetData", reinterpret_cast<const void*>(&Icall_Buffer_InternalGetData)},
        {"ZavelEngine.Experimental.Networking.DownloadHandlerBuffer::InternalGetText", reinterpret_cast<const void*>(&Icall_Buffer_InternalGetText)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
