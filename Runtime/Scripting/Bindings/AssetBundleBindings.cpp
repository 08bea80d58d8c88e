// Internal calls of asset bundles, their load requests and manifests, and of the bundle cache:
// ZavelEngine.AssetBundle, AssetBundleRequest, AssetBundleCreateRequest, AssetBundleManifest and
// Caching. The requests are handle wrappers of their native operation (AsyncOperation's layout).
#include "Runtime/Scripting/Bindings/AssetBundleBindings.h"

#include <cstring>
#include <string>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Loading/AssetBundle.h"
#include "Runtime/Loading/AssetBundleLoadAssetOperation.h"
#include "Runtime/Loading/AssetBundleLoading.h"
#include "Runtime/Loading/AssetBundleManifest.h"
#include "Runtime/Loading/CachingManager.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Scripting/Bindings/SceneBindings.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingManager.h"

namespace
{
// The operations live behind AsyncOperation pointers; the managed request class says which.
AssetBundleLoadFromAsyncOperation* CreateOperation(RtObject* self)
{
    return static_cast<AssetBundleLoadFromAsyncOperation*>(Scripting::HandleToNative<AsyncOperation>(self, Scripting::kDisposedGetRef));
}
AssetBundleLoadAssetOperation* LoadOperation(RtObject* self)
{
    return static_cast<AssetBundleLoadAssetOperation*>(Scripting::HandleToNative<AsyncOperation>(self, Scripting::kDisposedGetRef));
}
RtObject* WrapperOf(Object* o) { return o != nullptr ? Scripting::GetOrCreateScriptingObject(o) : nullptr; }
std::string Text(RtObject* s) { return Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(s)); }

RtObject* AssetBundleCreateRequest_get_assetBundle(RtObject* self)
{
    const InstanceID id = CreateOperation(self)->GetAssetBundleInstanceID();
    return id != 0 ? WrapperOf(Object::FindOrLoadByInstanceID(id)) : nullptr;
}
void AssetBundleCreateRequest_DisableCompatibilityChecks(RtObject* self) { CreateOperation(self)->DisableCompatibilityChecks(); }

RtObject* AssetBundleRequest_get_asset(RtObject* self) { return WrapperOf(LoadOperation(self)->GetLoadedAsset()); }
RtObject* AssetBundleRequest_get_allAssets(RtObject* self)
{
    dynamic_array<Object*> assets(kMemDynamicArray);
    LoadOperation(self)->GetAllLoadedAssets(assets);
    ScriptingArrayPtr array = Scripting::NewArray(Scripting::GetManagedClassForClassID(0), sizeof(void*), static_cast<intptr_t>(assets.size()));
    for (size_t i = 0; i < assets.size(); ++i)
        Scripting::SetArrayElementRef(array, i, WrapperOf(assets[i]));
    return reinterpret_cast<RtObject*>(array);
}

RtObject* AssetBundle_LoadAssetAsync_Internal(RtObject* self, RtObject* name, RtObject* type)
{
    AssetBundle& bundle = *Scripting::ScriptingObjectToNative<AssetBundle>(self);
    ScriptingClassPtr klass = type != nullptr ? Scripting::ClassFromSystemType(type) : nullptr;
    AssetBundleLoadAssetOperation* op = AssetBundleLoadAssetAsync(bundle, Text(name), ManagedAssetTypeTest(klass), false);
    return WrapAsyncOperationAs(op, GetCommonScriptingClasses().assetBundleRequest);
}

RtObject* AssetBundleManifest_GetAllAssetBundles(RtObject* self)
{
    const AssetBundleManifest& manifest = *Scripting::ScriptingObjectToNative<AssetBundleManifest>(self);
    dynamic_array<std::string> names(kMemDynamicArray);
    manifest.GetAllAssetBundles(names);
    static RtClass* const s_String = rt_class_from_name(rt_get_corlib(), "System", "String");
    ScriptingArrayPtr array = Scripting::NewArray(s_String, sizeof(void*), static_cast<intptr_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        Scripting::SetArrayElementRef(array, i, reinterpret_cast<ScriptingObjectPtr>(Scripting::NewString(names[i].c_str())));
    return reinterpret_cast<RtObject*>(array);
}
// An unknown name is warned about by the manifest and answers the zero hash.
void AssetBundleManifest_GetAssetBundleHash(RtObject* self, RtObject* name, Hash128* out)
{
    AssetBundleManifest& manifest = *Scripting::ScriptingObjectToNative<AssetBundleManifest>(self);
    const Hash128 hash = manifest.GetAssetBundleHash(Text(name).c_str());
    std::memcpy(out, &hash, sizeof(Hash128));
}

int32_t Caching_get_ready() { return Scripting::BoolResult(IsCachingReady()); }
} // namespace

AssetTypeTest ManagedAssetTypeTest(ScriptingClassPtr klass)
{
    return [klass](Object& o) {
        ScriptingObjectPtr wrapper = Scripting::GetOrCreateScriptingObject(&o);
        return wrapper != nullptr && (klass == nullptr || Scripting::IsSubclassOf(Scripting::GetObjectClass(wrapper), klass));
    };
}

void RegisterAssetBundleBindingsInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.AssetBundleCreateRequest::get_assetBundle", reinterpret_cast<const void*>(&AssetBundleCreateRequest_get_assetBundle)},
        {"ZavelEngine.AssetBundleCreateRequest::DisableCompatibilityChecks",
         reinterpret_cast<const void*>(&AssetBundleCreateRequest_DisableCompatibilityChecks)},
        {"ZavelEngine.AssetBundleRequest::get_asset", reinterpret_cast<const void*>(&AssetBundleRequest_get_asset)},
        {"ZavelEngine.AssetBundleRequest::get_allAssets", reinterpret_cast<const void*>(&AssetBundleRequest_get_allAssets)},
        {"ZavelEngine.AssetBundle::LoadAssetAsync_Internal", reinterpret_cast<const void*>(&AssetBundle_LoadAssetAsync_Internal)},
        {"ZavelEngine.AssetBundleManifest::GetAllAssetBundles", reinterpret_cast<const void*>(&AssetBundleManifest_GetAllAssetBundles)},
        {"ZavelEngine.AssetBundleManifest::INTERNAL_CALL_GetAssetBundleHash", reinterpret_cast<const void*>(&AssetBundleManifest_GetAssetBundleHash)},
        {"ZavelEngine.Caching::get_ready", reinterpret_cast<const void*>(&Caching_get_ready)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
