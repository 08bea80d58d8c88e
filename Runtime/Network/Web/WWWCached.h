// A download of an asset bundle through the download cache: a bundle already cached for the
// URL and version hash loads from disk; otherwise it is downloaded (streaming into the cache
// when the cache is ready) and then loaded from the cache. Only the bundle is reachable: bytes
// and text are refused. Main thread only.
//
// States: checking the cache -> found, or downloading -> loading from the cache -> found; or
// failed (done with an error text). A download that could not go into the cache ends with the
// download's own result; a bundle stream that fails while storing is downloaded once more
// without the cache.
#pragma once

#include "Runtime/Network/Web/WWW.h"

class AssetBundleLoadFromCacheAsyncOperation;

class WWWCached : public WWW
{
public:
    static constexpr int kType = 2;

    WWWCached(const char* url, const Hash128& hash, uint32_t crc);

    // Raw data is refused with an error.
    const uint8_t* GetData() override;
    const uint8_t* GetPartialData() override;
    size_t GetSize() override;
    size_t GetPartialSize() override;
    double GetETA() override;
    void LockPartialData() override {}
    void UnlockPartialData() override {}
    void Cancel() override;
    float GetProgress() override;
    float GetUploadProgress() override { return 0.0f; }
    std::string GetError() override;
    std::string GetUrl() override { return m_Url; }
    bool IsDownloadComplete() override { return true; } // the bundle getter waits for the end
    void BlockUntilDone() override;
    int GetType() override { return kType; }
    void SetThreadPriority(int priority) override;
    // The state step; true when the object holds its result.
    bool IsTransferDone() override { return Update(); }

    // False (with the error reported) when the download failed.
    bool HasDownloadedOK();
    // Waits until done, then the bundle of the download or of the cache load, or null.
    AssetBundle* GetAssetBundle();

    // Whether a download or a cache load is running (tests).
    bool IsDownloading() const { return m_Download != nullptr; }
    bool IsLoadingFromCache() const { return m_LoadingFromCache; }

private:
    ~WWWCached() override;
    bool Update();
    void StartCacheLoad();
    void StartDownload(bool storeInCache);
    void ReleaseDownload();
    void ReleaseCacheLoad();
    // The bundle of a finished cache load, or null.
    AssetBundle* CacheLoadBundle() const;

    std::string m_Url;
    bool m_LoadingFromCache = false;
    bool m_Done = false;
    bool m_DownloadStoresInCache = false;
    WWW* m_Download = nullptr;
    AssetBundleLoadFromCacheAsyncOperation* m_CacheLoad = nullptr;
    bool m_BundleTaken = false;
};
