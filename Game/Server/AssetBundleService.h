// The game's additional content: the bundle manifest from a manifest URL, then every bundle it
// lists from a base URL, each through the engine's download cache keyed by the bundle's hash.
// The downloads run as coroutines on a hidden runner object that survives scene loads; when all
// are in (or given up on), the service completes and sets the flow condition the game's flow
// waits for. Failed attempts are retried with the server client's growing delays, up to
// ServerRequestRules::kMaxAttempts per download, and an attempt that does not finish within the
// attempt time limit is dropped: a manifest or bundle the server lacks is reported and skipped,
// so the flow never waits for ever. Main thread only.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Networking/WWW.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixCoroutine.h"

namespace Game
{
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;
using AssetBundleListRef = ListRef<Ref<ZavelEngine::AssetBundle>>;

struct AssetBundleRunner : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AssetBundleRunner);
    VANTIX_FIELD(AssetBundleListRef, bundles); // loaded so far, in manifest order

    Ref<Vantix::Iterator> DownloadManifest(StringRef manifestUrl, StringRef baseUrl);
    Ref<Vantix::Iterator> DownloadBundle(StringRef name, ZavelEngine::Hash128 hash, StringRef baseUrl);
};

struct AssetBundleService : System::Object
{
    VANTIX_OBJECT(AssetBundleService);
    VANTIX_FIELD(AssetBundleListRef, bundles);
    VANTIX_FIELD(Ref<AssetBundleRunner>, runner);
    VANTIX_FIELD(bool, done) = false;
    VANTIX_FIELD(bool, started) = false;
    VANTIX_FIELD(float, progress) = 0.0f;
    VANTIX_FIELD(int32_t, total) = 0;
    VANTIX_FIELD(Ref<ZavelEngine::WWW>, currentDownload);
    VANTIX_FIELD(int32_t, index) = -1;
    VANTIX_FIELD(ListRef<StringRef>, failed); // names (or the manifest URL) given up on
    // Seconds one attempt may take (by the game clock) before it is dropped and counted as failed.
    VANTIX_FIELD(float, attemptTimeLimit) = kDefaultAttemptTimeLimit;

    static constexpr float kDefaultAttemptTimeLimit = 120.0f;
    static constexpr const char* kRunnerName = "AssetBundleRunner";
    static constexpr const char* kManifestAssetName = "AssetBundleManifest";
    // Bundles of this prefix are left out (tools' content, never shipped to players).
    static constexpr const char* kExcludedPrefix = "editor";
    static constexpr const char* kLoadedCondition = "assetBundlesLoaded";

    AssetBundleService();

    // Once: later calls do nothing.
    void StartDownload(StringRef manifestUrl, StringRef baseUrl);
    // Keeps the bundles (may be null), ends the runner, sets the flow condition. Once.
    void Complete(AssetBundleListRef loaded);
    bool IsStarted() const { return started; }
    bool IsDone() const { return done; }
    AssetBundleListRef Bundles() const { return bundles; }
    ListRef<StringRef> FailedDownloads() const { return failed; }
    // 0..1, never decreasing: the bundles done plus the share of the one in flight.
    float Progress();

    void ResetProgress(int32_t count);
    void ReportFailure(StringRef what, StringRef reason);

    static bool IsDownloadOk(Ref<ZavelEngine::WWW> download);
    static Ref<ZavelEngine::AsyncOperation> LoadSceneAsync(StringRef sceneName, ZavelEngine::SceneManagement::LoadSceneMode mode);
};
} // namespace Game
