// The game's resource loader singleton. Its class-wide cache of loaded assets and pending loads
// (resource path -> entry) is made on first use by a loading operation, not by the constructor,
// and then serves the process's life whatever instance is registered. ResourceCache's loading
// operations keep their entries in it.
#pragma once

#include "Game/Services/ResourceCache.h"

namespace Game
{
struct ResourceLoader : System::Object
{
    VANTIX_OBJECT(ResourceLoader);

    // Registers the instance; a second one raises InvalidOperationException and the first stays.
    ResourceLoader();

    // The class-wide cache, made empty on first use (thread-safe, once).
    static Vantix::DictionaryRef<Vantix::StringRef, Vantix::Ref<ResourceCacheEntry>> Cache();
    static bool CacheExists();
};
} // namespace Game
