/*
 * Serves a bundle request as a small state machine over two possible sources, a cache load
 * (m_CacheLoad) and an inner download (m_Download). With caching enabled it begins with the cache
 * load, otherwise with a plain download. Update looks at whichever is present, swaps one for the
 * other as results come in, and leaves the one holding the result in place for the getters.
 * BlockUntilDone polls for the end in a sleeping loop. GetAssetBundleFromWWW is the entry for
 * callers that may hold either kind of download.
 */
#include "Runtime/Network/Web/WWWCached.h"

#include <chrono>
#include <thread>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/AssetBundle.h"
#include "Runtime/Loading/AssetBundleLoading.h"
#include "Runtime/Loading/AssetBundleManager.h"
#include "Runtime/Loading/CachingManager.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Network/Web/WWWAssetBundleStream.h"
#include "Runtime/Objects/BaseObject.h"

namespace
{
constexpr const char* kRawDataRefused = "WWWCached data can only be accessed using the assetBundle property!";
void ReportDownloadFailed(const std::string& error)
{
    ErrorStringMsg("You are trying to load data from a www stream which had the following error when downloading.\n%s", error.c_str());
}
constexpr auto kBlockingPollInterval = std::chrono::milliseconds(50);

// The blocking loops call this to keep the preload manager going while their thread runs no
// frames.
void StepPreloadManager()
{
    if (PreloadManager* manager = GetPreloadManager())
        manager->UpdateFrame();
}
} // namespace

// A null URL becomes an empty string. The hash goes to the base as two halves, which
// StartCacheLoad joins again.
WWWCached::WWWCached(const char* url, const Hash128& hash, uint32_t crc)
    : WWW(false, hash.u.halves[0], hash.u.halves[1], crc), m_Url(url != nullptr ? url : "")
{
    if (GetCachingManager().IsCachingEnabled())
        StartCacheLoad();
    else
        StartDownload(false);
}

WWWCached::~WWWCached()
{
    ReleaseCacheLoad();
    ReleaseDownload();
}

const uint8_t* WWWCached::GetData()
{
    ErrorString(kRawDataRefused);
    return nullptr;
}
const uint8_t* WWWCached::GetPartialData()
{
    ErrorString(kRawDataRefused);
    return nullptr;
}
size_t WWWCached::GetSize()
{
    ErrorString(kRawDataRefused);
    return 0;
}
size_t WWWCached::GetPartialSize()
{
    ErrorString(kRawDataRefused);
    return 0;
}

// No bundle pointer is kept: each call looks the bundle up by instance id, and an unfinished load,
// an error code or a zero id gives null.
AssetBundle* WWWCached::CacheLoadBundle() const
{
    if (m_CacheLoad == nullptr || !m_CacheLoad->IsDone() || m_CacheLoad->GetErrorCode() != 0)
        return nullptr;
    const InstanceID id = m_CacheLoad->GetAssetBundleInstanceID();
    return id != 0 ? FindObjectOfType<AssetBundle>(id) : nullptr;
}

double WWWCached::GetETA()
{
    if (m_LoadingFromCache || CacheLoadBundle() != nullptr)
        return 0.0;
    return m_Download != nullptr ? m_Download->GetETA() : 0.0;
}

// The first cache lookup reports 0, a running download its own fraction, and the load that follows
// a stored download 1. The value can therefore reach 1 before the bundle is available.
float WWWCached::GetProgress()
{
    if (m_LoadingFromCache || CacheLoadBundle() != nullptr)
        return 1.0f;
    return m_Download != nullptr ? m_Download->GetProgress() : 0.0f;
}

std::string WWWCached::GetError()
{
    if (!m_Error.empty())
        return m_Error;
    return m_Download != nullptr ? m_Download->GetError() : std::string();
}

bool WWWCached::HasDownloadedOK()
{
    const std::string error = GetError();
    if (error.empty())
        return true;
    ReportDownloadFailed(error);
    return false;
}

// The priority is remembered as well as passed on, because StartDownload gives it to a download
// that begins later.
void WWWCached::SetThreadPriority(int priority)
{
    m_ThreadPriority = priority;
    if (m_Download != nullptr)
        m_Download->SetThreadPriority(priority);
}

void WWWCached::ReleaseDownload()
{
    if (m_Download != nullptr)
        m_Download->Release();
    m_Download = nullptr;
}

void WWWCached::ReleaseCacheLoad()
{
    if (m_CacheLoad != nullptr)
        m_CacheLoad->Release();
    m_CacheLoad = nullptr;
}

void WWWCached::StartCacheLoad()
{
    Hash128 hash;
    hash.u.halves[0] = m_HashLow;
    hash.u.halves[1] = m_HashHigh;
    m_CacheLoad = new AssetBundleLoadFromCacheAsyncOperation(m_Url);
    m_CacheLoad->SetVersionHash(hash);
    m_CacheLoad->SetExpectedCRC(m_Crc);
    m_CacheLoad->Start();
}

// Drops the previous download first, so there is at most one. Any text or stream still needed from
// the old one must be read before this call.
void WWWCached::StartDownload(bool storeInCache)
{
    ReleaseDownload();
    PrintfConsole("starting www download: %s\n", m_Url.c_str());
    m_DownloadStoresInCache = storeInCache;
    m_Download = WWW::Create(m_Url.c_str(), nullptr, 0, HeaderList(), storeInCache, m_HashLow, m_HashHigh, m_Crc);
    m_Download->SetThreadPriority(m_ThreadPriority);
}

// One call makes at most one transition. Steps that start another source or record an error return
// false, and a recorded error shows as done on the next call through m_Done.
bool WWWCached::Update()
{
    if (m_Done)
        return true;
    if (m_Download != nullptr)
    {
        if (!m_Download->IsDone())
            return false;
        const bool stored = m_Download->IsCached();
        const std::string error = m_Download->GetError();
        if (stored && error.empty())
        {
            // Set before the second cache load, so that if this load also misses, the download
            // that follows is not asked to store again.
            m_LoadingFromCache = true;
            PrintfConsole("loading from cache: %s\n", m_Url.c_str());
            ReleaseDownload();
            StartCacheLoad();
            return false;
        }
        if (error.empty())
            return true; // the download holds the result
        // A bundle that failed on its way into the cache gets one plain download.
        WWWAssetBundleStream* stream = m_Download->GetAssetBundleStream();
        if (m_DownloadStoresInCache && stream != nullptr && !stream->GetError().empty())
        {
            StartDownload(false);
            return false;
        }
        // The error was copied from the download above, so it outlives the release below.
        SetError(error);
        m_Done = true;
        ReleaseDownload();
        return false;
    }
    if (m_CacheLoad == nullptr || !m_CacheLoad->IsDone())
        return false;
    const int result = m_CacheLoad->GetErrorCode();
    if (result == 0 && m_CacheLoad->GetAssetBundleInstanceID() != 0)
    {
        AssetBundle* bundle = CacheLoadBundle();
        // The load succeeded but its object can no longer be found: the request ends without an
        // error text, and the getter returns null.
        if (bundle == nullptr)
            return true;
        std::string message;
        if (CheckAssetBundleRuntimeCompatibility(*bundle, m_Url, message))
            return true;
        SetError(message);
        m_Done = true;
        return false;
    }
    // These two results are final, because another download is not tried for them. The message is
    // taken before the load that owns it is released.
    if (result == kAssetBundleLoadIncompatible || result == kAssetBundleLoadAlreadyLoaded)
    {
        SetError(m_CacheLoad->GetErrorMessage());
        m_Done = true;
        ReleaseCacheLoad();
        return false;
    }
    // Not in the cache (or unreadable there): download it, into the cache once it is ready.
    const bool store = !m_LoadingFromCache && GetCachingManager().GetCurrentCache() != nullptr && IsCachingReady();
    StartDownload(store);
    ReleaseCacheLoad();
    return false;
}

void WWWCached::BlockUntilDone()
{
    while (!IsDone())
    {
        if (m_Download != nullptr)
            m_Download->BlockUntilDone();
        if (m_CacheLoad != nullptr)
            StepPreloadManager();
        if (IsDone())
            break;
        std::this_thread::sleep_for(kBlockingPollInterval);
    }
}

// Blocks until a pending cache load has finished, since its bundle can only be found and unloaded
// then. m_BundleTaken spares a bundle that GetAssetBundle already handed out.
void WWWCached::Cancel()
{
    if (m_Download != nullptr)
        m_Download->Cancel();
    if (m_CacheLoad != nullptr && !m_BundleTaken)
    {
        // A bundle the caller never took is not left loaded behind its back.
        while (!m_CacheLoad->IsDone())
        {
            StepPreloadManager();
            if (!m_CacheLoad->IsDone())
                std::this_thread::sleep_for(kBlockingPollInterval);
        }
        if (AssetBundle* bundle = CacheLoadBundle())
            UnloadAssetBundleStorage(bundle, true);
    }
    m_Done = true;
}

// A download still present after the wait is the one holding the result, so it is asked before the
// cache load. Only the cache branch marks the bundle as taken, for Cancel.
AssetBundle* WWWCached::GetAssetBundle()
{
    BlockUntilDone();
    if (m_Download != nullptr)
        return GetAssetBundleFromWWW(*m_Download);
    if (m_CacheLoad != nullptr)
    {
        m_BundleTaken = true;
        return CacheLoadBundle();
    }
    return nullptr;
}

// The type is compared before the cast, and the cached kind does its own waiting. For a plain
// download an error is reported first, and an incomplete one returns null at once instead of
// blocking.
AssetBundle* GetAssetBundleFromWWW(WWW& download)
{
    if (download.GetType() == WWWCached::kType)
    {
        WWWCached& cached = static_cast<WWWCached&>(download);
        if (!cached.HasDownloadedOK())
            return nullptr;
        return cached.GetAssetBundle();
    }
    // A failed download says why instead of leaving the script with a silent null.
    const std::string error = download.GetError();
    if (!error.empty())
    {
        ReportDownloadFailed(error);
        return nullptr;
    }
    if (!download.IsDownloadComplete())
        return nullptr;
    download.BlockUntilDone();
    WWWAssetBundleStream* stream = download.GetAssetBundleStream();
    if (stream == nullptr)
        return nullptr;
    const int32_t id = stream->TakeAssetBundle();
    return id != 0 ? FindObjectOfType<AssetBundle>(id) : nullptr;
}
