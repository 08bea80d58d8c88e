// The platform's video side for the tests: images that count their references, a texture
// cache that records what it is asked, a movie source with a hand-moved clock and a camera.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Classes/Zavel/CameraCapture.h"
#include "Classes/Zavel/CMVideoSampling.h"
#include "Classes/Zavel/CVTextureCache.h"
#include "Classes/Zavel/VideoPlayer.h"

namespace video_fakes
{
// Retain and Release only move the counter, and nothing is deleted at zero, so a test can read
// references at any time while the real owner (a stack variable or a unique_ptr) keeps the image
// alive. A final count of 1 means each Retain was matched by a Release.
class FakeImage : public VideoImageBuffer
{
public:
    FakeImage(size_t w, size_t h) : width(w), height(h) {}
    void Retain() override { ++references; }
    void Release() override { --references; }
    size_t GetWidth() const override { return width; }
    size_t GetHeight() const override { return height; }
    size_t width, height;
    int references = 1; // the owner's
};

// Keeps live counts rather than objects: creation adds one and release takes one away, so a leak
// shows as a count above zero. One backend can be installed at a time, because the api source
// finds it through the shared Current().
class FakeTextureCacheBackend : public VideoTextureCacheBackend
{
public:
    void Install()
    {
        Current() = this;
        SetVideoTextureCacheBackend(this);
        // The lambda captures nothing and reads api afresh on each call, so a test may change api
        // after Install. Current() is set first because the lambda dereferences it.
        SetVideoTextureCacheApiSource([] { return Current()->api; });
    }
    void Uninstall()
    {
        SetVideoTextureCacheBackend(nullptr);
        // The api source is removed before Current() becomes null; in the other order a call in
        // between would go through a null pointer.
        SetVideoTextureCacheApiSource(nullptr);
        Current() = nullptr;
    }

    int CreateCache(int, void** cache) override
    {
        // A refused call leaves both the count and the caller's pointer untouched.
        if (failCache != 0)
            return failCache;
        ++liveCaches;
        *cache = &cacheToken;
        return 0;
    }
    void FlushCache(void*) override { ++flushes; }
    void ReleaseCache(void*) override { --liveCaches; }
    int CreateTexture(void*, VideoImageBuffer*, const VideoTextureDesc& desc, void** texture) override
    {
        // Recorded before the failure check, so descs also holds requests that were refused.
        descs.push_back(desc);
        if (failTexture != 0)
            return failTexture;
        // The handle is just the next number, 101 for the first texture, with nothing behind it to
        // dereference. GetTextureName returns the same number, so different textures have
        // different names.
        ++liveTextures;
        *texture = reinterpret_cast<void*>(uintptr_t(++nextTexture));
        return 0;
    }
    void ReleaseTexture(void*) override { --liveTextures; }
    uintptr_t GetTextureName(void* texture) override { return reinterpret_cast<uintptr_t>(texture); }
    VideoImageBuffer* CreatePixelBuffer(const VideoPixelBufferDesc& desc) override
    {
        // The fake keeps ownership in made. A caller's Release lowers the count from 1 to 0, but
        // the image lives as long as the backend.
        made.emplace_back(new FakeImage(desc.width, desc.height));
        return made.back().get();
    }
    void ConfigureGLTexture(uintptr_t name) override { configured.push_back(name); }

    int api = 3;
    int failCache = 0, failTexture = 0;
    int liveCaches = 0, liveTextures = 0, flushes = 0;
    uintptr_t nextTexture = 100;
    int cacheToken = 0;
    std::vector<VideoTextureDesc> descs;
    std::vector<uintptr_t> configured;
    std::vector<std::unique_ptr<FakeImage>> made;

private:
    static FakeTextureCacheBackend*& Current()
    {
        static FakeTextureCacheBackend* s_Current = nullptr;
        return s_Current;
    }
};

// A movie of `frames` frames at 30 per second whose clock the test moves.
class FakeVideoSource : public VideoSource
{
public:
    explicit FakeVideoSource(int frames) : frameCount(frames)
    {
        for (int i = 0; i < frames; ++i)
            images.emplace_back(new FakeImage(64, 32));
    }
    std::string GetLoadError() const override { return loadError; }
    bool IsPlayable() const override { return playable; }
    void GetNaturalSize(double& w, double& h) const override
    {
        w = 1280;
        h = 720;
    }
    MediaTime GetDuration() const override { return MediaTime::Make(frameCount, 30); }
    MediaTime GetCurrentTime() const override { return now; }
    float GetRate() const override { return rate; }
    void SetRate(float r) override { rate = r; }
    // Moves only the clock. The read position next stays where it is, and StartReading sets it to
    // frame 0 whatever the clock says.
    void Seek(const MediaTime& t) override { now = t; }
    bool StartReading(std::string& error) override
    {
        if (!readerError.empty())
        {
            error = readerError;
            return false;
        }
        reading = true;
        next = 0;
        return true;
    }
    bool IsReading() const override { return reading; }
    // Hands out the frames in order, each with one reference the caller must release. Frame 2 is
    // stamped 2/30 s. Asking after the last frame ends the reading and leaves sample as it was.
    bool CopyNextSample(VideoSampleBuffer& sample) override
    {
        if (next >= frameCount)
        {
            reading = false;
            return false;
        }
        images[size_t(next)]->Retain();
        sample = {images[size_t(next)].get(), next, 30};
        ++next;
        ++copied;
        return true;
    }
    void CancelReading() override { reading = false; }
    void SetAudioVolume(float v) override { volume = v; }

    int frameCount;
    std::vector<std::unique_ptr<FakeImage>> images;
    std::string loadError, readerError;
    bool playable = true;
    MediaTime now = MediaTime::Zero();
    float rate = 0.0f;
    bool reading = false;
    // StartReading resets next but not copied, which is the total over all readings.
    int next = 0, copied = 0;
    float volume = 1.0f;
};

class FakeCamera : public CaptureDevice
{
public:
    bool CanMakeInput() const override { return input; }
    bool SupportsPreset(const CapturePreset& preset) const override
    {
        // An empty list accepts every preset; only the width is compared.
        for (int w : unsupportedWidths)
            if (w == preset.width)
                return false;
        return true;
    }
    bool HasActiveFormat() const override { return activeFormat; }
    std::vector<FrameRateRange> GetFrameRateRanges() const override { return ranges; }
    bool LockForConfiguration() override
    {
        // Refused attempts count too, so with lockable false locks rises although there is nothing
        // to unlock.
        ++locks;
        return lockable;
    }
    void UnlockForConfiguration() override { ++unlocks; }
    bool RespondsToActiveFrameDurations() const override { return true; }
    void SetActiveMinFrameDuration(const MediaTime& d) override { minDuration = d; }
    void SetActiveMaxFrameDuration(const MediaTime& d) override { maxDuration = d; }

    bool input = true, activeFormat = true, lockable = true;
    std::vector<int> unsupportedWidths;
    std::vector<FrameRateRange> ranges;
    int locks = 0, unlocks = 0;
    MediaTime minDuration, maxDuration;
};

// Durations are the inverse of rates, so the highest rate gives the shortest duration: Range(2,
// 30) runs from 1/30 s to 1/2 s. The casts drop fractions, so pass whole rates of at least 1.
inline FrameRateRange Range(double minRate, double maxRate)
{
    FrameRateRange r;
    r.minFrameRate = minRate;
    r.maxFrameRate = maxRate;
    r.minFrameDuration = MediaTime::Make(1, int32_t(maxRate));
    r.maxFrameDuration = MediaTime::Make(1, int32_t(minRate));
    return r;
}
} // namespace video_fakes
