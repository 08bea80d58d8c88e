/*
 * Keeps the one dictionary of resource entries in a function-local static, apart from any loader
 * instance, so that it can be used before a loader is constructed.
 */
#include "Game/Services/ResourceLoader.h"

#include <atomic>

#include "Game/Common/Singleton.h"

namespace Game
{
namespace
{
// Lets CacheExists answer without calling Cache(), which would make the dictionary merely by being
// asked.
std::atomic<bool> g_CacheMade{false};
} // namespace

ResourceLoader::ResourceLoader()
{
    Singleton<ResourceLoader>::Construct(this);
}

Vantix::DictionaryRef<Vantix::StringRef, Vantix::Ref<ResourceCacheEntry>> ResourceLoader::Cache()
{
    // Static storage: scanned by the collector; made once, under the runtime's static-init rule.
    static Vantix::DictionaryRef<Vantix::StringRef, Vantix::Ref<ResourceCacheEntry>> s_Cache = [] {
        auto cache = Vantix::New<System::Collections::Generic::Dictionary<Vantix::StringRef, Vantix::Ref<ResourceCacheEntry>>>();
        g_CacheMade = true;
        return cache;
    }();
    return s_Cache;
}

bool ResourceLoader::CacheExists()
{
    return g_CacheMade;
}
} // namespace Game

VANTIX_DEFINE(Game::ResourceLoader, System::Object, "Assembly-CSharp.dll", "Game", "ResourceLoader", Vantix::kTypePublic) {}
