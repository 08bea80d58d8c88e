// Resources loaded once: per path either an object loaded ahead with its folder, or the
// asynchronous request that is bringing it in. Entries live for the process (main thread only);
// ResetForTests empties the cache.
#pragma once

#include "Managed/ZavelEngine/Core/Scene.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

struct ResourceCacheEntry : System::Object
{
    VANTIX_OBJECT(ResourceCacheEntry);
    VANTIX_FIELD(Ref<ZavelEngine::Object>, preloaded);          // set for a preloaded entry
    VANTIX_FIELD(Ref<ZavelEngine::ResourceRequest>, request);   // set for a pending entry
};

struct ResourceCache : System::Object
{
    VANTIX_OBJECT(ResourceCache);
    ResourceCache();
    // Every object of the folder under "<folder><name>" (no separator added); a key seen
    // before keeps its first entry.
    static void PreloadFolder(StringRef folder);
    // The path's entry; a path not seen before starts one asynchronous load.
    static Ref<ResourceCacheEntry> GetOrLoadAsync(StringRef path);
    static int32_t Count();
    static void ResetForTests();
};

// The server client's header value (ServerClient sends every request with it).
struct RequestRunnerQueue
{
    // The application version when it is a whole 32-bit number, else the default text.
    static StringRef VersionHeaderValue(StringRef applicationVersion);
    static StringRef GetVersionHeaderValue();
};
} // namespace Game
