// A download whose first bytes are an archive signature streams into an asset-bundle load
// operation while it arrives: the transfer's connection thread feeds it, the main thread sees
// it become ready at the next frame after its last byte and takes the loaded bundle.
//
// Threads: Feed runs on the connection thread; IsDone, StepAll, TakeAssetBundle on the main
// thread. The live list, the reference counts and the linking are guarded by the list's mutex;
// the flags are atomics, so the main thread can poll without the lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Runtime/Core/Hash/Hash128.h"

class AssetBundleLoadFromStreamAsyncOperation;

class WWWAssetBundleStream
{
public:
    // Unlinked and unreferenced: the creator takes the first reference. With `cache`, the
    // bundle is written into the download cache under the entry of (url, hash).
    static WWWAssetBundleStream* Create(const std::string& url, const Hash128& hash, uint32_t crc, bool cache);
    // Whether the string at the start of the bytes (to its zero byte or to their end) is one of
    // the archive signatures.
    static bool IsArchiveSignature(const uint8_t* data, size_t size);

    void Retain();
    void Release();

    // Connection thread. Does nothing once the bundle was taken.
    void Feed(const uint8_t* bytes, size_t count, bool final);
    // Failed, or all data fed and seen by a frame step.
    bool IsDone() const;
    // After the last data: the bundle went into the download cache.
    bool IsCached() const { return m_Cached.load(std::memory_order_acquire); }
    bool HasFailed() const { return m_Failed.load(std::memory_order_acquire); }
    std::string GetError() const;
    // The size the archive announces (0 until its header is read).
    uint64_t GetExpectedSize();
    void SetThreadPriority(int priority);
    // Sleeps until the last data was fed, then makes the stream ready (main thread).
    void WaitAllFed();
    // Finishes the load on the main thread; the bundle's instance id, 0 on failure.
    int32_t TakeAssetBundle();

    // Once a frame on the main thread: streams whose data is all in become ready.
    static void StepAll();
    // Module clean-up: every stream still listed loses the list's view of it.
    static void UnlinkAll();
    // Streams in the live list (tests).
    static size_t LiveCount();

private:
    WWWAssetBundleStream() = default;
    ~WWWAssetBundleStream();
    void SetFailed(const std::string& error);

    WWWAssetBundleStream* m_Prev = nullptr;
    WWWAssetBundleStream* m_Next = nullptr;
    int m_References = 0;
    std::atomic<bool> m_Ready{false};
    std::atomic<bool> m_AllDataFed{false};
    std::atomic<bool> m_Failed{false};
    std::atomic<bool> m_Cached{false};
    std::string m_Error; // guarded by the list's mutex
    AssetBundleLoadFromStreamAsyncOperation* m_Operation = nullptr;
    int32_t m_BundleID = 0;
    uint64_t m_TotalFed = 0;
};
