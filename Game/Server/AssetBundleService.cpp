#include "Game/Server/AssetBundleService.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Flow/FlowController.h"
#include "Game/Server/ServerRequestRules.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/Networking/WWW.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixMetadata.h"

namespace Game
{
namespace ZE = ZavelEngine;

namespace
{
bool IsEmpty(StringRef s) { return s.Get() == nullptr || s->length == 0; }
StringRef Concat(StringRef a, StringRef b) { return Vantix::Str(((a.Get() ? a->ToUTF8() : "") + (b.Get() ? b->ToUTF8() : "")).c_str()); }
Ref<AssetBundleService> Service() { return Singleton<AssetBundleService>::GetInstance(); }
// Whether an attempt begun at `start` (game clock, ms) has run past the limit. A clock set back
// counts as no time passed.
bool TimedOut(int64_t start)
{
    Ref<AssetBundleService> service = Service();
    const float limit = service.Get() != nullptr ? service->attemptTimeLimit : AssetBundleService::kDefaultAttemptTimeLimit;
    const int64_t elapsed = GameClock::ReadUtcMilliseconds() - start;
    return elapsed > 0 && elapsed >= GameClock::SecondsToMilliseconds(limit);
}
// A download's error text, or the reason it is unusable.
StringRef FailureOf(Ref<ZE::WWW> download, bool timedOut)
{
    if (timedOut)
        return Vantix::Str("no answer within the time limit");
    StringRef error = download->get_error();
    return IsEmpty(error) ? Vantix::Str("the download holds no asset bundle") : error;
}
} // namespace

// ---- Runner ----------------------------------------------------------------------------------

Ref<Vantix::Iterator> AssetBundleRunner::DownloadManifest(StringRef manifestUrl, StringRef baseUrl)
{
    while (!ZE::Caching::get_ready())
        co_yield nullptr;
    GameLog::Info(Vantix::Format("Asset bundles from {0}", baseUrl));

    Ref<ZE::AssetBundleManifest> manifest;
    StringRef reason;
    int32_t attempts = 0;
    while (manifest.Get() == nullptr && attempts < ServerRequestRules::kMaxAttempts)
    {
        const float delay = ServerRequestRules::RetryDelay(attempts);
        if (delay > 0)
        {
            GameLog::Info(Vantix::Format("Asset bundle manifest: retrying in {0} s (attempt {1})", delay, attempts + 1));
            co_yield Vantix::New<ZE::WaitForSeconds>(delay);
        }
        ++attempts;
        GameLog::Info(Vantix::Format("Asset bundle manifest: {0}", manifestUrl));
        Ref<ZE::WWW> download;
        bool timedOut = false;
        try
        {
            download = ZE::WWW::LoadFromCacheOrDownload(manifestUrl, 0);
        }
        catch (const Vantix::ManagedException& e)
        {
            GameLog::Error(Vantix::Str(e.Message().c_str()));
            reason = Vantix::Str(e.Message().c_str());
            continue;
        }
        for (const int64_t start = GameClock::ReadUtcMilliseconds(); !download->get_isDone(); co_yield nullptr)
            if (TimedOut(start))
            {
                timedOut = true;
                break;
            }
        try
        {
            Ref<ZE::AssetBundle> holder = !timedOut && AssetBundleService::IsDownloadOk(download) ? download->get_assetBundle() : nullptr;
            if (holder.Get() != nullptr)
            {
                Ref<ZE::AssetBundleRequest> request =
                    holder->LoadAssetAsync<ZE::AssetBundleManifest>(Vantix::Str(AssetBundleService::kManifestAssetName));
                co_yield request;
                manifest = request->get_asset().TryAs<ZE::AssetBundleManifest>();
                if (manifest.Get() == nullptr)
                {
                    // The bundle stays loaded and cached: another attempt would find the same.
                    reason = Vantix::Str("the bundle holds no manifest");
                    attempts = ServerRequestRules::kMaxAttempts;
                }
            }
            else
                reason = FailureOf(download, timedOut);
            if (manifest.Get() == nullptr)
                GameLog::Error(Vantix::Format("Asset bundle manifest {0}: {1}", manifestUrl, reason));
        }
        catch (const Vantix::ManagedException& e)
        {
            GameLog::Exception(e);
            reason = Vantix::Str(e.Message().c_str());
        }
        download->Dispose();
    }

    ListRef<StringRef> names = Vantix::New<System::Collections::Generic::List<StringRef>>();
    if (manifest.Get() == nullptr)
        Service()->ReportFailure(manifestUrl, reason);
    else
    {
        try
        {
            Vantix::ArrayRef<StringRef> all = manifest->GetAllAssetBundles();
            const std::string excluded = AssetBundleService::kExcludedPrefix;
            for (int32_t i = 0; all.Get() != nullptr && i < all->Length(); ++i)
                if ((*all)[i].Get() != nullptr && (*all)[i]->ToUTF8().rfind(excluded, 0) != 0)
                    names->Add((*all)[i]);
        }
        catch (const Vantix::ManagedException& e)
        {
            GameLog::Error(Vantix::Str(e.Message().c_str()));
            names->Clear();
        }
    }
    Service()->ResetProgress(names->Count());
    if (names->Count() == 0)
        GameLog::Info(Vantix::Str("No asset bundles to download"));
    for (int32_t i = 0; i < names->Count(); ++i)
    {
        ++Service()->index;
        co_yield DownloadBundle((*names)[i], manifest->GetAssetBundleHash((*names)[i]), baseUrl);
    }
    Service()->Complete(bundles);
}

Ref<Vantix::Iterator> AssetBundleRunner::DownloadBundle(StringRef name, ZE::Hash128 hash, StringRef baseUrl)
{
    const StringRef url = Concat(baseUrl, name);
    GameLog::Info(Vantix::Format("Asset bundle {0}", url));
    Ref<ZE::AssetBundle> loaded;
    StringRef reason;
    int32_t attempts = 0;
    while (loaded.Get() == nullptr && attempts < ServerRequestRules::kMaxAttempts)
    {
        const float delay = ServerRequestRules::RetryDelay(attempts);
        if (delay > 0)
        {
            GameLog::Info(Vantix::Format("Asset bundle {0}: retrying in {1} s (attempt {2})", name, delay, attempts + 1));
            co_yield Vantix::New<ZE::WaitForSeconds>(delay);
        }
        ++attempts;
        GameLog::Info(Vantix::Format("Asset bundle {0}: attempt {1}", name, attempts));
        Ref<ZE::WWW> download;
        bool timedOut = false;
        try
        {
            download = ZE::WWW::LoadFromCacheOrDownload(url, hash, 0);
        }
        catch (const Vantix::ManagedException& e)
        {
            GameLog::Error(Vantix::Str(e.Message().c_str()));
            reason = Vantix::Str(e.Message().c_str());
            continue;
        }
        Service()->currentDownload = download;
        for (const int64_t start = GameClock::ReadUtcMilliseconds(); !download->get_isDone(); co_yield nullptr)
            if (TimedOut(start))
            {
                timedOut = true;
                break;
            }
        try
        {
            if (!timedOut && AssetBundleService::IsDownloadOk(download))
                loaded = download->get_assetBundle();
            if (loaded.Get() == nullptr)
            {
                reason = FailureOf(download, timedOut);
                GameLog::Error(Vantix::Format("Asset bundle {0}: {1}", url, reason));
            }
        }
        catch (const Vantix::ManagedException& e)
        {
            GameLog::Exception(e);
            reason = Vantix::Str(e.Message().c_str());
        }
        download->Dispose();
    }
    if (loaded.Get() != nullptr)
        bundles->Add(loaded);
    else
        Service()->ReportFailure(name, reason);
}

// ---- Service ---------------------------------------------------------------------------------

AssetBundleService::AssetBundleService()
{
    Singleton<AssetBundleService>::Construct(this);
    failed = Vantix::New<System::Collections::Generic::List<StringRef>>();
}

void AssetBundleService::StartDownload(StringRef manifestUrl, StringRef baseUrl)
{
    if (started)
        return;
    started = true;
    Ref<ZE::GameObject> host = ZE::GameObject::Create(Vantix::Str(kRunnerName));
    ZE::Object::DontDestroyOnLoad(host);
    runner = host->AddComponent<AssetBundleRunner>();
    runner->bundles = Vantix::New<System::Collections::Generic::List<Ref<ZE::AssetBundle>>>();
    runner->StartCoroutine(runner->DownloadManifest(manifestUrl, baseUrl));
}

void AssetBundleService::Complete(AssetBundleListRef loaded)
{
    if (done)
        return;
    bundles = loaded;
    if (runner.Get() != nullptr && ZE::Object::OperatorBool(runner))
        if (Ref<ZE::GameObject> host = runner->get_gameObject(); ZE::Object::OperatorBool(host))
            ZE::Object::Destroy(host);
    runner = nullptr;
    done = true;
    started = true;
    if (Ref<FlowController> flow = Singleton<FlowController>::GetInstance(); flow.Get() != nullptr)
        flow->SetCondition(Vantix::Str(kLoadedCondition), true);
}

void AssetBundleService::ResetProgress(int32_t count)
{
    progress = 0.0f;
    total = count;
    index = -1;
}

// Shown whatever the game log's settings: the game goes on without this content.
void AssetBundleService::ReportFailure(StringRef what, StringRef reason)
{
    failed->Add(what);
    ZE::Debug::LogError(Vantix::Format("Asset bundle download given up: {0} ({1})", what, reason));
}

float AssetBundleService::Progress()
{
    if (total <= 0)
        return 0.0f;
    float fraction = 0.0f;
    if (currentDownload.Get() != nullptr)
    {
        try
        {
            fraction = currentDownload->get_isDone() ? 1.0f : currentDownload->get_progress();
        }
        catch (const Vantix::ManagedException&)
        {
            fraction = 0.0f; // disposed between attempts
        }
    }
    const float candidate = static_cast<float>(index) / static_cast<float>(total) + fraction / static_cast<float>(total);
    if (candidate > progress)
        progress = candidate;
    return progress;
}

bool AssetBundleService::IsDownloadOk(Ref<ZE::WWW> download)
{
    if (download.Get() == nullptr || !download->get_isDone())
        return false;
    StringRef error = download->get_error();
    return IsEmpty(error);
}

Ref<ZE::AsyncOperation> AssetBundleService::LoadSceneAsync(StringRef sceneName, ZE::SceneManagement::LoadSceneMode mode)
{
    return ZE::SceneManagement::SceneManager::LoadSceneAsyncByName(sceneName, mode);
}
} // namespace Game

VANTIX_DEFINE(Game::AssetBundleRunner, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AssetBundleRunner", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::AssetBundleService, System::Object, "Assembly-CSharp.dll", "Game", "AssetBundleService", Vantix::kTypePublic) {}
