// Cabbie and district pictures, portraits and the game's other images: textures among the
// engine's resources under fixed folders, loaded by name asynchronously, turned into sprites and
// put into UI images or sprite renderers. Sprites may be kept in a cache; on devices with little
// memory (release mode) a texture no screen shows any more is unloaded. Main thread only.
#pragma once

#include "Game/Services/ResourceCache.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixCoroutine.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;
using ImageRef = Ref<ZavelEngine::UI::Image>;
using SpriteRendererRef = Ref<ZavelEngine::SpriteRenderer>;
using ImageLoadedCallback = Ref<System::Delegate<void(ImageRef)>>;
using SpriteLoadedCallback = Ref<System::Delegate<void(SpriteRendererRef)>>;

// Runs the loads and keeps the sprite cache; lives on its own object that survives scene loads.
struct ImageLoaderHost : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ImageLoaderHost);
    VANTIX_FIELD(bool, cacheEnabled) = true;
    VANTIX_FIELD((Vantix::DictionaryRef<StringRef, Ref<ZavelEngine::Sprite>>), spriteCache);
    // The cache entries whose requests this host's loads wait for, in the order they started.
    VANTIX_FIELD((Vantix::ListRef<Ref<ResourceCacheEntry>>), pending);

    ImageLoaderHost();
    // In release mode the cached sprite's texture is unloaded and the sprite destroyed; outside
    // it the sprite stays cached for good.
    void Release(StringRef path);
    // The host goes at quit: the requests still loading are let go (the cache keeps its entries
    // for the process, so nothing else ever would).
    void OnDestroy();
};

// One load of an image into a UI image (ImageLoadRequest) or a sprite renderer (SpriteLoadRequest).
struct ImageLoadRequest : System::Object
{
    VANTIX_OBJECT(ImageLoadRequest);
    VANTIX_FIELD(StringRef, path);
    VANTIX_FIELD(ImageRef, target);
    VANTIX_FIELD(ImageLoadedCallback, callback);
    VANTIX_FIELD(Ref<ResourceCacheEntry>, request);
    VANTIX_FIELD(Ref<ZavelEngine::Texture2D>, texture);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, sprite);
    VANTIX_FIELD(Ref<ImageLoaderHost>, host);
    Ref<Vantix::Iterator> Run();
};

struct SpriteLoadRequest : System::Object
{
    VANTIX_OBJECT(SpriteLoadRequest);
    VANTIX_FIELD(StringRef, path);
    VANTIX_FIELD(SpriteRendererRef, target);
    VANTIX_FIELD(SpriteLoadedCallback, callback);
    VANTIX_FIELD(Ref<ResourceCacheEntry>, request);
    VANTIX_FIELD(Ref<ZavelEngine::Texture2D>, texture);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, sprite);
    VANTIX_FIELD(Ref<ImageLoaderHost>, host);
    Ref<Vantix::Iterator> Run();
};

struct ImageLoader : System::Object
{
    VANTIX_OBJECT(ImageLoader);

    static constexpr int32_t kMemoryThresholdMB = 1900;
    static constexpr const char* kHostName = "ImageLoader";
    // Folders of the image kinds (an image path is folder + name).
    static constexpr const char* kPrefix1 = "Images/Icons/";
    static constexpr const char* kPrefix2 = "Images/Badges/";
    static constexpr const char* kPrefix3 = "Images/Banners/";
    static constexpr const char* kPrefix4 = "Images/Groups/";
    static constexpr const char* kPrefix5 = "Images/Trunks/";
    static constexpr const char* kPrefix6 = "Images/Events/";
    static constexpr const char* kPrefix7 = "Images/Offers/";
    static constexpr const char* kPrefix8 = "Images/Items/";
    static constexpr const char* kPrefix9 = "Images/Scenery/";
    static constexpr const char* kPrefix10 = "Images/Remote/";
    static constexpr const char* kCabbieArt = "Images/Cabbies/";
    static constexpr const char* kDistrictArt = "Images/Districts/";
    static constexpr const char* kCabbiePortraits = "Images/Portraits/";
    // Pictures named by the master data (the rewarded advertisement screen's art).
    static constexpr const char* kArtFolder = "Images/Art/";

    // Registers the singleton, picks the mode from the device's memory, makes the host and
    // preloads the folders every device keeps (and, outside release mode, the art folders).
    ImageLoader();
    // Devices under the threshold unload what no screen shows.
    static bool IsReleaseModeFor(int32_t memoryMB) { return memoryMB < kMemoryThresholdMB; }
    static bool GetReleaseMode();
    // Tests: the mode of a device with the other amount of memory.
    static void SetReleaseModeForTests(bool on);
    static Ref<ImageLoaderHost> GetHost();
    // Flipped by the developer console before a restart.
    static bool& DebugSwitch();

    static void LoadImageWithPrefix1(ImageRef target, StringRef name);
    static void LoadImageWithPrefix1B(ImageRef target, StringRef name);
    static void LoadImageWithPrefix2(ImageRef target, StringRef name);
    static void LoadImageWithPrefix3(ImageRef target, StringRef name);
    static void LoadImageWithPrefix4(ImageRef target, StringRef name); // loads even a blank name
    static void LoadImageWithPrefix5(ImageRef target, StringRef name, ImageLoadedCallback callback);
    static void LoadSpriteWithPrefix5(SpriteRendererRef target, StringRef name, SpriteLoadedCallback callback);
    static void LoadImageWithPrefix6(ImageRef target, StringRef name); // 6 to 9 load blank names too
    static void LoadImageWithPrefix7(ImageRef target, StringRef name);
    static void LoadImageWithPrefix8(ImageRef target, StringRef name);
    static void LoadImageWithPrefix9(ImageRef target, StringRef name);
    static void LoadImageWithPrefix10(ImageRef target, StringRef name, ImageLoadedCallback callback);
    static void ReleaseImageWithPrefix10(StringRef name);
    // A picture of the art folder; an empty name does nothing.
    static void LoadArtImage(ImageRef target, StringRef name, ImageLoadedCallback callback);
    static void ReleaseArtImage(StringRef name);

    // The definition's art; an id the definitions lack raises KeyNotFoundException. A waiting
    // target keeps the image until it is released for that target.
    static void LoadCabbieImage(ImageRef target, StringRef cabbieId, ImageRef waiting, ImageLoadedCallback callback);
    static void LoadDistrictImage(ImageRef target, StringRef districtId, ImageRef waiting, ImageLoadedCallback callback);
    static void LoadCabbiePortrait(ImageRef target, StringRef cabbieId);
    // The cached image or its load; nothing for an empty id.
    static void SetCabbieImage(StringRef cabbieId, ImageRef target);
    static void SetDistrictImage(StringRef districtId, ImageRef target);
    static void ReleaseCabbieImage(ImageRef target, StringRef cabbieId);
    static void ReleaseDistrictImage(ImageRef target, StringRef districtId);
    static void ReleaseCabbieArt(StringRef cabbieId);
    static void ReleaseDistrictArt(StringRef districtId);

    static void RegisterWaiting(StringRef path, ImageRef target);
    // True when nothing waits for the path any more (or the target was not given).
    static bool UnregisterTarget(StringRef path, ImageRef target);
    static int32_t WaitingCount(StringRef path);
    // An asynchronous request for a name that is not blank, else null.
    static Ref<ZavelEngine::ResourceRequest> LoadResource(StringRef name, ZavelEngine::TypeRef type);

    static StringRef CabbieArtPath(StringRef cabbieId);
    static StringRef DistrictArtPath(StringRef districtId);
    static void ResetForTests();
};
} // namespace Game
