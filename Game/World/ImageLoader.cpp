/*
 * Loads textures by resource path, turns them into sprites and shows them on UI images or sprite
 * renderers. A public call builds the path, which is also the sprite cache key, gets an entry from
 * ResourceCache and runs a coroutine on a persistent host object; the coroutine waits, makes or
 * reuses the sprite, shows it and calls back. Cabbie and district art can also be tracked by the
 * images waiting for it, so that it is released when the last one lets go. The ImageLoader
 * constructor makes the host and must run before a load or release.
 */
#include "Game/World/ImageLoader.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Services/ResourceCache.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
using ZavelEngine::Sprite;
using Targets = Ref<Vantix::HashSet<ImageRef>>;

// gc-visible: its one instance is a function-local static
struct LoaderStatics
{
    bool releaseMode = true;
    bool debugSwitch = false;
    Ref<ImageLoaderHost> host;
    // Art path to the images registered for it. A path whose last image leaves is removed, so a
    // stored set is not left empty.
    Vantix::DictionaryRef<StringRef, Targets> waiting = Vantix::New<Vantix::Dictionary<StringRef, Targets>>();
};
// Static storage: the collector scans it.
LoaderStatics& Statics()
{
    static LoaderStatics s;
    return s;
}

bool IsEmpty(StringRef id) { return id.Get() == nullptr || id->length == 0; }
// Names made only of spaces count as blank here, while IsEmpty, used for ids, lets them through.
bool IsBlank(StringRef name) { return name.Get() == nullptr || name->Trim()->length == 0; }
StringRef Path(const char* prefix, StringRef name) { return Vantix::Format("{0}{1}", Vantix::Str(prefix), name); }

Ref<ImageLoaderHost> Host()
{
    Ref<ImageLoaderHost> host = Statics().host;
    // The test also fails for a host that was made and since destroyed, so a load during shutdown
    // throws as well.
    if (!ZavelEngine::Object::OperatorBool(host))
        Vantix::Throw<System::InvalidOperationException>("The image loader was not made");
    return host;
}

// The request owns its native operation until it is destroyed or collected, and the cache keeps
// its entries for the process: a request left in an entry would hold the operation to the end.
// A finished load keeps its texture as a preloaded entry does; one let go unfinished keeps nothing.
void LetGoOfRequest(Ref<ResourceCacheEntry> entry, Ref<ZavelEngine::Texture2D> texture)
{
    Ref<ZavelEngine::ResourceRequest> request = entry->request;
    if (request.Get() == nullptr)
        return;
    // With the request gone, `preloaded` is the only place TextureOf can still find the texture.
    // Without a texture the entry ends up with neither, which Done reads as finished, so another
    // load waiting on it ends without an image.
    if (ZavelEngine::Object::OperatorBool(texture))
        entry->preloaded = texture.As<ZavelEngine::Object>();
    entry->request = nullptr;
    request->InternalDestroy();
}

// A load waits for the entry's request: the host lets go of it if it goes first.
void Track(Ref<ImageLoaderHost> host, Ref<ResourceCacheEntry> entry)
{
    // Loads that share an entry list it once, so the single Remove at the end of a load is enough
    // to clear it.
    if (entry->request.Get() != nullptr && !host->pending->Contains(entry))
        host->pending->Add(entry);
}

// Starts a load for whatever path it is given. Blank names are stopped in LoadChecked; callers
// that come here directly do without that check.
void StartImage(StringRef path, ImageRef target, ImageLoadedCallback callback)
{
    Ref<ImageLoadRequest> load = Vantix::New<ImageLoadRequest>();
    load->path = path;
    load->target = target;
    load->callback = callback;
    load->host = Host();
    load->request = ResourceCache::GetOrLoadAsync(path);
    Track(load->host, load->request);
    load->host->StartCoroutine(load->Run());
}

void LoadChecked(const char* prefix, ImageRef target, StringRef name, ImageLoadedCallback callback = nullptr)
{
    // With a blank name the target keeps its present image and the callback is not invoked.
    if (!IsBlank(name))
        StartImage(Path(prefix, name), target, callback);
}

Ref<CabbieDefinition> Cabbie(StringRef id) { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetCabbieDefinitions()->Get(id); }
Ref<DistrictDefinition> District(StringRef id) { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetDistrictDefinitions()->Get(id); }

// The loaded texture of a cache entry: the preloaded object or the finished request's asset.
Ref<ZavelEngine::Texture2D> TextureOf(Ref<ResourceCacheEntry> entry)
{
    Ref<ZavelEngine::Object> asset = entry->preloaded;
    if (asset.Get() == nullptr && entry->request.Get() != nullptr)
        asset = entry->request->get_asset();
    // An asset that is not a texture becomes null here, and RunLoad then treats it as a failed
    // load.
    return asset.TryAs<ZavelEngine::Texture2D>();
}

// An entry with neither an object nor a request counts as done; otherwise a coroutine waiting on
// it would poll forever.
bool Done(Ref<ResourceCacheEntry> entry) { return entry->preloaded.Get() != nullptr || entry->request.Get() == nullptr || entry->request->get_isDone(); }

Ref<Sprite> MakeSprite(Ref<ZavelEngine::Texture2D> texture)
{
    // The sprite covers the whole texture with its pivot in the lower left corner: a 256 by 128
    // texture gives the rectangle (0, 0, 256, 128).
    const ZavelEngine::Rect whole(0.0f, 0.0f, static_cast<float>(texture->get_width()), static_cast<float>(texture->get_height()));
    return Sprite::Create(texture, whole, ZavelEngine::Vector2(0.0f, 0.0f));
}

// Cache enabled: the sprite is kept under its path; disabled: the sprite the target showed before goes.
void Keep(Ref<ImageLoaderHost> host, StringRef path, Ref<Sprite> sprite, Ref<Sprite> previous)
{
    // With the cache on, the previous sprite may be shared with other targets through its path, so
    // it is left alone. With it off, nothing else keeps track of the old sprite, and it is
    // destroyed as soon as its successor exists.
    if (host->cacheEnabled)
        host->spriteCache->Set(path, sprite);
    else if (ZavelEngine::Object::OperatorBool(previous))
        ZavelEngine::Object::Destroy(previous);
}
} // namespace

ImageLoaderHost::ImageLoaderHost()
    : spriteCache(Vantix::New<Vantix::Dictionary<StringRef, Ref<Sprite>>>()),
      pending(Vantix::New<Vantix::List<Ref<ResourceCacheEntry>>>())
{
}

void ImageLoaderHost::OnDestroy()
{
    // The host's coroutines stop with it, so no RunLoad will come to take these entries out. The
    // null texture makes them keep nothing.
    for (int32_t i = 0; i < pending->Count(); ++i)
        LetGoOfRequest((*pending)[i], nullptr);
    pending->Clear();
}

void ImageLoaderHost::Release(StringRef path)
{
    Ref<Sprite> sprite;
    // With release mode off the sprite stays cached, and a later load of the path reuses it.
    if (!spriteCache->TryGetValue(path, sprite) || !ImageLoader::GetReleaseMode())
        return;
    if (ZavelEngine::Object::OperatorBool(sprite))
    {
        // The texture is reached through the sprite, so it has to be unloaded before the sprite is
        // destroyed.
        if (Ref<ZavelEngine::Texture2D> texture = sprite->get_texture(); ZavelEngine::Object::OperatorBool(texture))
            ZavelEngine::Resources::UnloadAsset(texture);
        // At once: the path may be loaded again within the frame and must not find it half-gone.
        ZavelEngine::Object::DestroyImmediate(sprite);
    }
    // Runs for an already destroyed sprite too: Cached tests only for a null reference and would
    // go on handing out the dead one.
    spriteCache->Remove(path);
}

namespace
{
// The sprite the cache holds for the path, when the cache is on; else null.
Ref<Sprite> Cached(Ref<ImageLoaderHost> host, StringRef path)
{
    Ref<Sprite> sprite;
    if (host->cacheEnabled)
        host->spriteCache->TryGetValue(path, sprite);
    return sprite;
}

// The loaded texture's sprite. A load of the same path that finished while this one waited made
// it already: a second one would replace it in the cache and never be released.
Ref<Sprite> SpriteOf(Ref<ImageLoaderHost> host, StringRef path, Ref<ZavelEngine::Texture2D> texture, Ref<Sprite> previous)
{
    if (Ref<Sprite> sprite = Cached(host, path); sprite.Get() != nullptr)
        return sprite;
    Ref<Sprite> sprite = MakeSprite(texture);
    Keep(host, path, sprite, previous);
    return sprite;
}

void Show(ImageRef target, Ref<Sprite> sprite)
{
    // The target may have been destroyed while the load waited; the sprite is then made and cached
    // but not shown.
    if (ZavelEngine::Object::OperatorBool(target))
        target->SetSprite(sprite);
}

void Show(SpriteRendererRef target, Ref<Sprite> sprite)
{
    if (ZavelEngine::Object::OperatorBool(target))
        target->set_sprite(sprite);
}

Ref<Sprite> Previous(ImageRef target)
{
    return ZavelEngine::Object::OperatorBool(target) ? target->GetSprite() : Ref<Sprite>();
}

Ref<Sprite> Previous(SpriteRendererRef target)
{
    return ZavelEngine::Object::OperatorBool(target) ? target->get_sprite() : Ref<Sprite>();
}
} // namespace

namespace
{
// The two requests differ only in their target's type.
template<class Request>
Ref<Vantix::Iterator> RunLoad(Ref<Request> r)
{
    // A sprite already in the cache skips the wait, so the image appears in the coroutine's first
    // step.
    if (Ref<Sprite> cached = Cached(r->host, r->path); cached.Get() == nullptr)
    {
        while (!Done(r->request))
            co_yield nullptr;
        r->texture = TextureOf(r->request);
        // Done before the texture is checked, so a failed load also gives up its request and
        // leaves the pending list.
        LetGoOfRequest(r->request, r->texture);
        r->host->pending->Remove(r->request);
        // A failed load leaves the target's image as it was and does not invoke the callback.
        if (!ZavelEngine::Object::OperatorBool(r->texture))
            co_return;
        // The previous sprite is read after the wait, so the one replaced is what the target shows
        // now and not what it showed when the load began.
        r->sprite = SpriteOf(r->host, r->path, r->texture, Previous(r->target));
    }
    else
        r->sprite = cached;
    Show(r->target, r->sprite);
    // Invoked even if the target was destroyed in the meantime, so a callback has to be ready for
    // such a target.
    if (r->callback.Get() != nullptr)
        r->callback->Invoke(r->target);
}
} // namespace

Ref<Vantix::Iterator> ImageLoadRequest::Run() { return RunLoad(Ref<ImageLoadRequest>(this)); }

Ref<Vantix::Iterator> SpriteLoadRequest::Run() { return RunLoad(Ref<SpriteLoadRequest>(this)); }

ImageLoader::ImageLoader()
{
    Singleton<ImageLoader>::Construct(this);
    LoaderStatics& s = Statics();
    const int32_t memory = ZavelEngine::SystemInfo::get_systemMemorySize();
    s.releaseMode = IsReleaseModeFor(memory);
    GameLog::Info(Vantix::Format("Image loader: {0} MB of memory", memory));
    Ref<ZavelEngine::GameObject> hostObject = ZavelEngine::GameObject::Create(Vantix::Str(kHostName));
    // The host carries the sprite cache and the running loads, so it has to outlive scene changes.
    ZavelEngine::Object::DontDestroyOnLoad(hostObject);
    s.host = hostObject->AddComponent<ImageLoaderHost>();

    const int64_t start = GameClock::NowMilliseconds();
    for (const char* folder : {kPrefix5, kPrefix3, kPrefix2, kPrefix1, kPrefix4})
        ResourceCache::PreloadFolder(Vantix::Str(folder));
    // Cabbie and district art is loaded up front only when release mode is off, that is, when
    // sprites are kept once cached. Otherwise it is loaded as it is asked for.
    if (!s.releaseMode)
    {
        GameLog::Info(Vantix::Str("Image loader: preloading cabbie and district art"));
        ResourceCache::PreloadFolder(Vantix::Str(kCabbieArt));
        ResourceCache::PreloadFolder(Vantix::Str(kDistrictArt));
    }
    GameLog::Info(Vantix::Format("Image loader: preloaded in {0} ms", GameClock::NowMilliseconds() - start));
}

bool ImageLoader::GetReleaseMode() { return Statics().releaseMode; }
// Affects later releases only; whether the art was preloaded was settled in the constructor.
void ImageLoader::SetReleaseModeForTests(bool on) { Statics().releaseMode = on; }
Ref<ImageLoaderHost> ImageLoader::GetHost() { return Statics().host; }
// Returns a reference, so a caller can set the switch as well as read it.
bool& ImageLoader::DebugSwitch() { return Statics().debugSwitch; }

void ImageLoader::LoadImageWithPrefix1(ImageRef target, StringRef name) { LoadChecked(kPrefix1, target, name); }
void ImageLoader::LoadImageWithPrefix1B(ImageRef target, StringRef name) { LoadChecked(kPrefix1, target, name); }
void ImageLoader::LoadImageWithPrefix2(ImageRef target, StringRef name) { LoadChecked(kPrefix2, target, name); }
void ImageLoader::LoadImageWithPrefix3(ImageRef target, StringRef name) { LoadChecked(kPrefix3, target, name); }
void ImageLoader::LoadImageWithPrefix4(ImageRef target, StringRef name) { StartImage(Path(kPrefix4, name), target, nullptr); }
void ImageLoader::LoadImageWithPrefix5(ImageRef target, StringRef name, ImageLoadedCallback callback) { LoadChecked(kPrefix5, target, name, callback); }
void ImageLoader::LoadImageWithPrefix6(ImageRef target, StringRef name) { StartImage(Path(kPrefix6, name), target, nullptr); }
void ImageLoader::LoadImageWithPrefix7(ImageRef target, StringRef name) { StartImage(Path(kPrefix7, name), target, nullptr); }
void ImageLoader::LoadImageWithPrefix8(ImageRef target, StringRef name) { StartImage(Path(kPrefix8, name), target, nullptr); }
void ImageLoader::LoadImageWithPrefix9(ImageRef target, StringRef name) { StartImage(Path(kPrefix9, name), target, nullptr); }
void ImageLoader::LoadImageWithPrefix10(ImageRef target, StringRef name, ImageLoadedCallback callback) { LoadChecked(kPrefix10, target, name, callback); }

void ImageLoader::LoadSpriteWithPrefix5(SpriteRendererRef target, StringRef name, SpriteLoadedCallback callback)
{
    if (IsBlank(name))
        return;
    // The counterpart of StartImage for sprite renderers; both requests then run through the same
    // RunLoad.
    Ref<SpriteLoadRequest> load = Vantix::New<SpriteLoadRequest>();
    load->path = Path(kPrefix5, name);
    load->target = target;
    load->callback = callback;
    load->host = Host();
    load->request = ResourceCache::GetOrLoadAsync(load->path);
    Track(load->host, load->request);
    load->host->StartCoroutine(load->Run());
}

void ImageLoader::ReleaseImageWithPrefix10(StringRef name)
{
    if (!IsBlank(name))
        Host()->Release(Path(kPrefix10, name));
}

void ImageLoader::LoadArtImage(ImageRef target, StringRef name, ImageLoadedCallback callback) { LoadChecked(kArtFolder, target, name, callback); }

void ImageLoader::ReleaseArtImage(StringRef name)
{
    if (!IsBlank(name))
        Host()->Release(Path(kArtFolder, name));
}

// The definition must exist (KeyNotFoundException); a cabbie without art of its own shows the default.
StringRef ImageLoader::CabbieArtPath(StringRef cabbieId)
{
    Cabbie(cabbieId);
    return Path(kCabbieArt, Singleton<MasterDataManager>::GetInstance()->GetNameLookup()->GetCabbieArtName(cabbieId));
}
StringRef ImageLoader::DistrictArtPath(StringRef districtId) { return Path(kDistrictArt, District(districtId)->imageName); }

void ImageLoader::LoadCabbieImage(ImageRef target, StringRef cabbieId, ImageRef waiting, ImageLoadedCallback callback)
{
    StringRef path = CabbieArtPath(cabbieId);
    // The image registered is `waiting`, which need not be `target`; a later release has to name
    // that same image to take it out of the set. It is registered before the load starts, since a
    // cached image can finish within StartImage.
    if (waiting.Get() != nullptr)
        RegisterWaiting(path, waiting);
    StartImage(path, target, callback);
}

void ImageLoader::LoadDistrictImage(ImageRef target, StringRef districtId, ImageRef waiting, ImageLoadedCallback callback)
{
    StringRef path = DistrictArtPath(districtId);
    if (waiting.Get() != nullptr)
        RegisterWaiting(path, waiting);
    StartImage(path, target, callback);
}

void ImageLoader::LoadCabbiePortrait(ImageRef target, StringRef cabbieId)
{
    // The result is not used: the call is there to fail on an unknown id before a path is built.
    Cabbie(cabbieId);
    StartImage(Path(kCabbiePortraits, Singleton<MasterDataManager>::GetInstance()->GetNameLookup()->GetCabbieAltArtName(cabbieId)), target, nullptr);
}

void ImageLoader::SetCabbieImage(StringRef cabbieId, ImageRef target)
{
    // No waiting image is passed, so this target is not counted among those that hold the art.
    if (!IsEmpty(cabbieId))
        LoadCabbieImage(target, cabbieId, nullptr, nullptr);
}

void ImageLoader::SetDistrictImage(StringRef districtId, ImageRef target)
{
    if (!IsEmpty(districtId))
        LoadDistrictImage(target, districtId, nullptr, nullptr);
}

namespace
{
// At quit the host's object can go before the images' users: its cache went with it, so there is
// nothing left to release. A loader that was never made is still a fault.
void ReleaseOnHost(StringRef path)
{
    // A reference that is set but no longer alive means the host was destroyed, and the call ends
    // quietly. A null reference goes on to Host, which throws.
    Ref<ImageLoaderHost> host = Statics().host;
    if (host.Get() != nullptr && !ZavelEngine::Object::OperatorBool(host))
        return;
    Host()->Release(path);
}

// Releases the image when the target was the last one waiting for it.
void ReleaseFor(ImageRef target, StringRef path)
{
    if (ImageLoader::UnregisterTarget(path, target))
        ReleaseOnHost(path);
}

// Releases the image whoever waits for it.
void ReleaseAll(Vantix::DictionaryRef<StringRef, Targets> waiting, StringRef path)
{
    Targets set;
    if (waiting->TryGetValue(path, set))
    {
        // The set is emptied and its path dropped first, so images that release themselves later
        // find no registration left.
        set->Clear();
        waiting->Remove(path);
    }
    ReleaseOnHost(path);
}
} // namespace

void ImageLoader::ReleaseCabbieImage(ImageRef target, StringRef cabbieId)
{
    if (!IsEmpty(cabbieId))
        ReleaseFor(target, CabbieArtPath(cabbieId));
}

void ImageLoader::ReleaseDistrictImage(ImageRef target, StringRef districtId)
{
    if (!IsEmpty(districtId))
        ReleaseFor(target, DistrictArtPath(districtId));
}

// There is no check for an empty id here, unlike in ReleaseCabbieImage: the id goes straight to
// the definition lookup.
void ImageLoader::ReleaseCabbieArt(StringRef cabbieId) { ReleaseAll(Statics().waiting, CabbieArtPath(cabbieId)); }
void ImageLoader::ReleaseDistrictArt(StringRef districtId) { ReleaseAll(Statics().waiting, DistrictArtPath(districtId)); }

void ImageLoader::RegisterWaiting(StringRef path, ImageRef target)
{
    Targets set;
    if (!Statics().waiting->TryGetValue(path, set))
    {
        set = Vantix::New<Vantix::HashSet<ImageRef>>();
        Statics().waiting->Add(path, set);
    }
    // Being a set, it holds an image once however often it registers, so one unregister is enough
    // to remove it.
    set->Add(target);
}

bool ImageLoader::UnregisterTarget(StringRef path, ImageRef target)
{
    Targets set;
    // A null target or a path nobody registered for answers true, so ReleaseFor goes on to release
    // the image. With a null target the registered images stay in their set.
    if (target.Get() == nullptr || !Statics().waiting->TryGetValue(path, set))
        return true;
    set->Remove(target);
    // With images A and B registered, removing A answers false and the art stays; removing B then
    // empties the set, drops the path and answers true.
    if (set->Count() > 0)
        return false;
    Statics().waiting->Remove(path);
    return true;
}

int32_t ImageLoader::WaitingCount(StringRef path)
{
    Targets set;
    return Statics().waiting->TryGetValue(path, set) ? set->Count() : 0;
}

Ref<ZavelEngine::ResourceRequest> ImageLoader::LoadResource(StringRef name, ZavelEngine::TypeRef type)
{
    // Goes straight to the engine, past the sprite cache and the host: the caller gets the request
    // itself, or null for a blank name.
    return IsBlank(name) ? Ref<ZavelEngine::ResourceRequest>() : ZavelEngine::Resources::LoadAsync(name, type);
}

void ImageLoader::ResetForTests()
{
    LoaderStatics& s = Statics();
    s.releaseMode = true;
    s.debugSwitch = false;
    // Only the reference is dropped and the host object is not destroyed. Loads throw until
    // another ImageLoader is constructed.
    s.host = nullptr;
    s.waiting->Clear();
}
} // namespace Game

VANTIX_DEFINE(Game::ImageLoaderHost, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ImageLoaderHost", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ImageLoadRequest, System::Object, "Assembly-CSharp.dll", "Game", "ImageLoadRequest", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::SpriteLoadRequest, System::Object, "Assembly-CSharp.dll", "Game", "SpriteLoadRequest", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ImageLoader, System::Object, "Assembly-CSharp.dll", "Game", "ImageLoader", Vantix::kTypePublic) {}
