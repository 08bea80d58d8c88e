// Internal calls of ZavelEngine.WWW: a handle wrapper whose handle is the download, of which the
// wrapper owns one reference.
#include <cstring>
#include <string>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixObject.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Loading/AssetBundle.h"
#include "Runtime/Network/Web/WWWCached.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptCoroutine.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
constexpr int kCachedDownload = WWWCached::kType;

WWW* Download(RtObject* self) { return Scripting::HandleToNative<WWW>(self, Scripting::kDisposedWWW); }
std::string Text(RtObject* s) { return s != nullptr ? Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(s)) : std::string(); }
RtArray* NewBytes(const uint8_t* data, size_t size)
{
    RtArray* array = Scripting::NewArray(Vantix::ClassOf<uint8_t>(), 1, static_cast<intptr_t>(size));
    if (size > 0)
        std::memcpy(Scripting::GetArrayElementAddress(array, 0, 1), data, size);
    return array;
}

void Icall_WWW_InitWWW(RtObject* self, RtObject* url, RtArray* body, RtArray* headers)
{
    WWW::HeaderList list;
    const size_t count = headers != nullptr ? Scripting::GetArrayLengthNoCheck(headers) : 0;
    for (size_t i = 0; i + 1 < count; i += 2) // an odd last element is ignored
    {
        std::string name = Text(Scripting::GetArrayElementRef(headers, i));
        std::string value = Text(Scripting::GetArrayElementRef(headers, i + 1));
        bool replaced = false;
        for (auto& entry : list)
            if (entry.first == name)
            {
                entry.second = value;
                replaced = true;
            }
        if (!replaced)
            list.emplace_back(std::move(name), std::move(value));
    }
    const size_t bodyLength = body != nullptr ? Scripting::GetArrayLengthNoCheck(body) : 0;
    const void* bodyData = bodyLength > 0 ? Scripting::GetArrayElementAddress(body, 0, 1) : nullptr;
    WWW* download = WWW::Create(Text(url).c_str(), bodyData, static_cast<int>(bodyLength), list);
    Scripting::SetHandle(self, download);
}
// A bundle through the download cache, keyed by the URL and the version hash.
void Icall_WWW_INTERNAL_CALL_WWW(RtObject* self, RtObject* url, const Hash128* hash, uint32_t crc)
{
    const Hash128 key = hash != nullptr ? *hash : Hash128();
    Scripting::SetHandle(self, new WWWCached(Text(url).c_str(), key, crc));
}
ScriptingObjectPtr Icall_WWW_get_assetBundle(RtObject* self)
{
    AssetBundle* bundle = GetAssetBundleFromWWW(*Download(self));
    return bundle != nullptr ? Scripting::GetOrCreateScriptingObject(bundle) : nullptr;
}
void Icall_WWW_DestroyWWW(RtObject* self, int32_t cancel)
{
    WWW* download = self != nullptr ? *reinterpret_cast<WWW**>(reinterpret_cast<char*>(self) + Scripting::kHandleOffset) : nullptr;
    if (download == nullptr)
        return;
    Scripting::SetHandle(self, nullptr);
    if (Scripting::BoolArg(cancel))
        download->Cancel();
    download->Release();
}
int32_t Icall_WWW_get_isDone(RtObject* self) { return Scripting::BoolResult(Download(self)->IsDone()); }
float Icall_WWW_get_progress(RtObject* self) { return Download(self)->GetProgress(); }
ScriptingStringPtr Icall_WWW_get_error(RtObject* self)
{
    const std::string error = Download(self)->GetError();
    return error.empty() ? nullptr : Scripting::NewStringWithLength(error.data(), static_cast<int32_t>(error.size()));
}
ScriptingStringPtr Icall_WWW_get_responseHeadersString(RtObject* self)
{
    const std::string headers = Download(self)->GetResponseHeaders();
    return Scripting::NewStringWithLength(headers.data(), static_cast<int32_t>(headers.size()));
}
RtArray* Icall_WWW_get_bytes(RtObject* self)
{
    WWW* download = Download(self);
    if (download->GetType() == kCachedDownload)
    {
        ErrorString("WWWCached data can only be accessed using the assetBundle property!");
        return nullptr;
    }
    if (!download->HasAccessPolicy())
        Scripting::RaiseSecurityException("No valid crossdomain policy available to allow access");
    if (download->GetError().empty() && !download->IsDownloadComplete())
        return NewBytes(nullptr, 0);
    // After an error the transfer may still be appending: the size is read first (it takes the
    // lock itself and only grows), the bytes under the partial-data lock.
    const size_t size = download->GetPartialSize();
    download->LockPartialData();
    const uint8_t* data = download->GetPartialData();
    std::string copy(reinterpret_cast<const char*>(data), data != nullptr ? size : 0);
    download->UnlockPartialData();
    return NewBytes(reinterpret_cast<const uint8_t*>(copy.data()), copy.size());
}
// A new texture holding the downloaded image. Before the data is complete, or when it is no
// image, the texture gets the loader's placeholder so scripts always receive a usable texture.
ScriptingObjectPtr Icall_WWW_GetTexture(RtObject* self, int32_t markNonReadable)
{
    WWW* download = Download(self);
    if (download->GetType() == kCachedDownload)
    {
        ErrorString("WWWCached data can only be accessed using the assetBundle property!");
        return nullptr;
    }
    auto* texture = static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (texture == nullptr)
        return nullptr;
    // Like a texture made by a script: LoadImage initialises it (the picture or the placeholder).
    if (!download->IsDownloadComplete())
        texture->LoadImage(nullptr, 0, 0, Scripting::BoolArg(markNonReadable));
    else
    {
        // The size takes the partial-data lock itself, so it is read before the lock is held.
        const size_t size = download->GetPartialSize();
        download->LockPartialData();
        const uint8_t* data = download->GetPartialData();
        texture->LoadImage(data, data != nullptr ? size : 0, 0, Scripting::BoolArg(markNonReadable));
        download->UnlockPartialData();
    }
    texture->UploadLoadedImage();
    // Pixels the web security policy does not let the script see stay on the GPU only.
    if (!download->HasAccessPolicy())
        texture->SetIsReadable(false);
    return Scripting::GetOrCreateScriptingObject(texture);
}
} // namespace

void RegisterWWWInternalCalls()
{
    // Scripts that yield a download resume when it is done.
    CoroutineDownloadWait wait;
    wait.scheduleWait = [](void* download, void (*resume)(Object*, void*), Object* behaviour, void* userData, void (*cleanup)(void*)) {
        ScheduleWaitForWWW(static_cast<WWW*>(download), resume, behaviour, userData, cleanup);
    };
    wait.cancelWait = &CancelWaitForWWW;
    SetCoroutineDownloadWait(wait);

    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.WWW::InitWWW", reinterpret_cast<const void*>(&Icall_WWW_InitWWW)},
        {"ZavelEngine.WWW::INTERNAL_CALL_WWW", reinterpret_cast<const void*>(&Icall_WWW_INTERNAL_CALL_WWW)},
        {"ZavelEngine.WWW::get_assetBundle", reinterpret_cast<const void*>(&Icall_WWW_get_assetBundle)},
        {"ZavelEngine.WWW::DestroyWWW", reinterpret_cast<const void*>(&Icall_WWW_DestroyWWW)},
        {"ZavelEngine.WWW::get_isDone", reinterpret_cast<const void*>(&Icall_WWW_get_isDone)},
        {"ZavelEngine.WWW::get_progress", reinterpret_cast<const void*>(&Icall_WWW_get_progress)},
        {"ZavelEngine.WWW::get_error", reinterpret_cast<const void*>(&Icall_WWW_get_error)},
        {"ZavelEngine.WWW::get_responseHeadersString", reinterpret_cast<const void*>(&Icall_WWW_get_responseHeadersString)},
        {"ZavelEngine.WWW::get_bytes", reinterpret_cast<const void*>(&Icall_WWW_get_bytes)},
        {"ZavelEngine.WWW::GetTexture", reinterpret_cast<const void*>(&Icall_WWW_GetTexture)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
