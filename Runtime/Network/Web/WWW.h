// The older download object: one reference-counted download of one URL, started at creation,
// with an optional body (sent as POST) and request headers. The platform class iPhoneWWW runs
// it over the same shell connection as web requests, letting the shell follow redirects.
// A download whose data turns out to be an archive streams it into an asset bundle while it
// arrives (WWWAssetBundleStream); WWWCached serves bundles from the download cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Core/Hash/Hash128.h"

class AssetBundle;
class AudioClip;
class Object;
class WWWAssetBundleStream;

class WWW
{
public:
    using HeaderList = std::vector<std::pair<std::string, std::string>>;

    // A new download with one reference; the transfer starts at once. A body that is null or of
    // length 0 or less sends a GET. URLs beginning "http" carry the engine version header.
    static WWW* Create(const char* url, const void* body, int bodyLength, const HeaderList& headers, bool cache = false,
                       uint64_t hashLow = 0, uint64_t hashHigh = 0, uint32_t crc = 0);

    void Retain() { m_References.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    virtual const uint8_t* GetData() = 0;
    virtual const uint8_t* GetPartialData() = 0;
    virtual size_t GetSize() = 0;
    virtual size_t GetPartialSize() = 0;
    virtual double GetETA() = 0;
    virtual void LockPartialData() = 0;
    virtual void UnlockPartialData() = 0;
    virtual void Cancel() = 0;
    // With a bundle stream: the stream's done test (a frame after its last data), or a
    // transfer that ended without completing its data (cancelled); else IsTransferDone.
    virtual bool IsDone();
    virtual float GetProgress() = 0;
    virtual float GetUploadProgress() = 0;
    // Empty when there is no error.
    virtual std::string GetError() = 0;
    virtual void SetError(const std::string& error) { m_Error = error; }
    virtual std::string GetUrl() = 0;
    virtual std::string GetResponseHeaders() { return m_ResponseHeaders; }
    virtual bool IsDownloadComplete() = 0;
    virtual void BlockUntilDone() = 0;
    virtual bool HasAccessPolicy() { return true; }
    virtual int GetType() = 0;
    WWWAssetBundleStream* GetAssetBundleStream() const { return m_Stream.load(std::memory_order_acquire); }
    // With a stream: whether its bundle went into the download cache; else the cache flag.
    virtual bool IsCached();
    virtual int GetThreadPriority() { return m_ThreadPriority.load(); }
    virtual void SetThreadPriority(int priority);
    // The clip that streams from this download: set and read by the audio module, not owned.
    virtual AudioClip* GetAudioClip() { return m_AudioClip; }
    virtual void SetAudioClip(AudioClip* clip) { m_AudioClip = clip; }
    virtual bool IsTransferDone() = 0;

    // Connection thread: called after data arrived (final false) and once when the transfer
    // completes (final true). The first data decides whether the download is an archive.
    void FeedAssetBundleStream(bool final);

    // Seconds left at the rate so far: (expected - received) / (received / elapsed), the
    // elapsed time taken as at least 0.1 s.
    static double EstimateTimeLeft(uint64_t received, uint64_t expected, double startTime, double now);
    // Seconds since the module's clock started (the engine's start-up clock here).
    static double Now();

protected:
    WWW(bool cache, uint64_t hashLow, uint64_t hashHigh, uint32_t crc)
        : m_Cache(cache), m_HashLow(hashLow), m_HashHigh(hashHigh), m_Crc(crc) {}
    // Releases the bundle stream; a platform class ends its transfer before this runs.
    virtual ~WWW();

    std::atomic<WWWAssetBundleStream*> m_Stream{nullptr}; // one reference; set once, on the connection thread
    bool m_FormatChecked = false;               // connection thread only
    size_t m_BytesFed = 0;                      // connection thread only
    AudioClip* m_AudioClip = nullptr;
    std::string m_Error;
    bool m_Cache;
    uint64_t m_HashLow, m_HashHigh;
    uint32_t m_Crc;
    // Set by scripts while the connection thread may be making the bundle stream: both sides
    // store first and look at the other second, so the stream gets the newest priority.
    std::atomic<int> m_ThreadPriority{2};
    std::string m_ResponseHeaders;

private:
    std::atomic<int> m_References{1};
};

// The bundle a download carries, on the main thread: null until its data is complete; then it
// waits until done and gives the bundle of its stream (or of a WWWCached's cache), or null when
// the data is no bundle or failed to load.
AssetBundle* GetAssetBundleFromWWW(WWW& download);

// Lets a coroutine yield on a download: holds a reference on it and checks it once a frame
// through a delayed call bound to the behaviour (instance id 0 without one). When it is done,
// calls resume(behaviour, userData) and cancels itself; cancelling, also when the behaviour goes
// away, releases the download and calls cleanup(userData). Main thread only.
void ScheduleWaitForWWW(WWW* download, void (*resume)(Object* behaviour, void* userData), Object* behaviour, void* userData,
                        void (*cleanup)(void* userData));
// Removes the waits of the behaviour whose user data is userData, or all of its waits for null
// user data (their clean-ups run); the number removed.
int CancelWaitForWWW(Object* behaviour, void* userData);
