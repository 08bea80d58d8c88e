/*
 * Fills the loader's shared dictionary by two routes, a whole folder at once or one path through
 * an asynchronous request. GetOrLoadAsync hands out the entries of both, so its callers must look
 * at which field is set. The version header functions keep nothing and forward to the server
 * client.
 */
#include "Game/Services/ResourceCache.h"

#include "Game/Common/Singleton.h"
#include "Game/Server/ServerClient.h"
#include "Game/Services/ResourceLoader.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
// The loader's class-wide cache: one store of entries whichever front asks.
Vantix::DictionaryRef<StringRef, Ref<ResourceCacheEntry>> Cache() { return ResourceLoader::Cache(); }
} // namespace

ResourceCache::ResourceCache() { Singleton<ResourceCache>::Construct(this); }

void ResourceCache::PreloadFolder(StringRef folder)
{
    Vantix::ArrayRef<Ref<ZavelEngine::Object>> objects = ZavelEngine::Resources::LoadAll(folder, ZavelEngine::TypeOf<ZavelEngine::Object>());
    for (int32_t i = 0; i < objects->Length(); ++i) // a null array or element is a null reference
    {
        Ref<ZavelEngine::Object> o = (*objects)[i];
        // The folder text needs its own trailing separator: "Icons/" and "Coin" give "Icons/Coin",
        // the path GetOrLoadAsync must then be asked for, while "Icons" would give "IconsCoin".
        StringRef key = System::String::Concat(folder.Get(), o->get_name().Get());
        if (Cache()->ContainsKey(key))
            continue;
        Ref<ResourceCacheEntry> e = Vantix::New<ResourceCacheEntry>();
        e->preloaded = o;
        Cache()->Add(key, e);
    }
}

Ref<ResourceCacheEntry> ResourceCache::GetOrLoadAsync(StringRef path)
{
    Ref<ResourceCacheEntry> e;
    // A pending entry has no preloaded object and is returned as it stands, so repeated calls for
    // one path share one request.
    if (Cache()->TryGetValue(path, e))
    {
        // A preloaded asset that nothing held across a scene load was unloaded: load it again.
        if (e->preloaded.Get() == nullptr || ZavelEngine::Object::OperatorBool(e->preloaded))
            return e;
        // The dead entry must go first, because Add raises an exception on a key that is still
        // present.
        Cache()->Remove(path);
    }
    e = Vantix::New<ResourceCacheEntry>();
    e->request = ZavelEngine::Resources::LoadAsync(path, ZavelEngine::TypeOf<ZavelEngine::Object>());
    Cache()->Add(path, e);
    return e;
}

int32_t ResourceCache::Count() { return Cache()->Count(); }
void ResourceCache::ResetForTests() { Cache()->Clear(); }

StringRef RequestRunnerQueue::VersionHeaderValue(StringRef applicationVersion)
{
    return ServerClient::VersionHeaderValue(applicationVersion);
}

StringRef RequestRunnerQueue::GetVersionHeaderValue() { return ServerClient::VersionHeaderValue(); }
} // namespace Game

VANTIX_DEFINE(Game::ResourceCacheEntry, System::Object, "Assembly-CSharp.dll", "Game", "ResourceCacheEntry", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ResourceCache, System::Object, "Assembly-CSharp.dll", "Game", "ResourceCache", Vantix::kTypePublic) {}
