// The player's source on this machine: a local movie file decoded by the media kit, with a clock
// that runs at the player's rate. Frames come out as reference-counted BGRA images that the
// graphics-device texture cache (MovieTextureCache.h) uploads. Main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/Zavel/CVTextureCache.h"
#include "Classes/Zavel/VideoPlayer.h"

namespace media
{
class MovieFile;
}

// One decoded frame: width * height BGRA pixels, rows top to bottom. Starts with one reference.
class MovieImage final : public VideoImageBuffer
{
public:
    MovieImage(size_t width, size_t height, std::vector<uint8_t> pixels = {});
    void Retain() override { m_References.fetch_add(1, std::memory_order_relaxed); }
    void Release() override;
    size_t GetWidth() const override { return m_Width; }
    size_t GetHeight() const override { return m_Height; }
    const uint8_t* GetPixels() const { return m_Pixels.data(); }
    uint8_t* GetPixels() { return m_Pixels.data(); }
    size_t GetByteSize() const { return m_Pixels.size(); }

private:
    ~MovieImage() override = default;
    std::atomic<int> m_References{1};
    size_t m_Width, m_Height;
    std::vector<uint8_t> m_Pixels;
};

// The path of a local movie: "file:///a/b.mkv", "file:/a/b.mkv" or a plain path. Empty for any
// other scheme (nothing is fetched from the network).
std::string MoviePathFromUrl(const std::string& url);

// A file URL for a plain path (absolute or from the working folder); other URLs stay as given.
std::string MovieUrlFromPath(const std::string& pathOrUrl);

class MovieVideoSource final : public VideoSource
{
public:
    // `clock` gives seconds (a steady clock when empty). The file is opened at once; a failure
    // is the load error.
    explicit MovieVideoSource(const std::string& url, std::function<double()> clock = {});
    ~MovieVideoSource() override;

    std::string GetLoadError() const override { return m_LoadError; }
    bool IsPlayable() const override;
    void GetNaturalSize(double& width, double& height) const override;
    MediaTime GetDuration() const override;
    MediaTime GetCurrentTime() const override;
    float GetRate() const override { return m_Rate; }
    void SetRate(float rate) override;
    void Seek(const MediaTime& time) override;
    bool StartReading(std::string& error) override;
    bool IsReading() const override { return m_Reading; }
    bool CopyNextSample(VideoSampleBuffer& sample) override;
    void CancelReading() override { m_Reading = false; }
    void SetAudioVolume(float volume) override { m_Volume = volume; }

    float GetAudioVolume() const { return m_Volume; }
    // True once when the clock, running, has passed the end (again after a seek back).
    bool TakeReachedEnd();
    // Why the frames stopped before the movie's end (a decoding error, or a file cut short:
    // the last frame ends well before the video track's stated duration); empty otherwise.
    const std::string& GetReadError() const { return m_ReadError; }
    const std::string& GetPath() const { return m_Path; }

private:
    double NowSeconds() const;
    double DurationSeconds() const;

    std::function<double()> m_Clock;
    std::string m_Path, m_LoadError, m_ReadError;
    double m_LastFrameSeconds = -1.0, m_FrameInterval = 0.0; // of the frames read since the last seek
    std::unique_ptr<media::MovieFile> m_File;
    float m_Rate = 0.0f, m_Volume = 1.0f;
    double m_BaseTime = 0.0, m_BaseClock = 0.0; // the movie time at a clock reading
    bool m_Reading = false, m_EndReported = false;
};
