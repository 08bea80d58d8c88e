// A movie file read through FFmpeg: its first video track as 32-bit BGRA frames with their
// presentation times, seeking, and its first audio track decoded to interleaved float samples.
// One reader per user; not thread-safe. FFmpeg's headers stay in the source file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace media
{
// A presentation time: value / timescale seconds.
struct MovieTime
{
    int64_t value = 0;
    int32_t timescale = 1;
    double Seconds() const { return timescale > 0 ? double(value) / timescale : 0.0; }
};

struct MovieFrame
{
    std::vector<uint8_t> bgra; // width * height * 4, rows top to bottom, no padding
    int width = 0, height = 0;
    MovieTime time;
};

class MovieFile
{
public:
    MovieFile();
    ~MovieFile();
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    // False with the reason (a missing file, no known container, no decodable track).
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const;
    bool HasVideo() const;
    bool HasAudio() const;
    int GetWidth() const;
    int GetHeight() const;
    // The container's duration in microseconds (the longest track), 0 when unknown.
    int64_t GetDurationMicros() const;
    // The video track's own duration when the container states it, else GetDurationMicros.
    int64_t GetVideoDurationMicros() const;

    // The next frame; false at the end or on a decoding error (`error` says which: empty at the end).
    bool ReadVideoFrame(MovieFrame& frame, std::string& error);
    // The next ReadVideoFrame returns the first frame shown at or after `seconds` (clamped at 0).
    bool SeekVideo(double seconds, std::string& error);

    int GetAudioSampleRate() const;
    int GetAudioChannels() const;
    // The whole audio track, converted to interleaved float at the rate and channel count given.
    bool DecodeAudio(int sampleRate, int channels, std::vector<float>& samples, std::string& error);

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};

// What WriteMovie encodes: `frames` video frames of width x height at `fps`, each filled by
// `fill` (BGRA, width * 4 per row), and optional 16-bit audio. The container follows the path's
// extension (.mkv, .avi, .mp4); the codec is FFV1 (lossless) or MJPEG.
struct MovieWriteSpec
{
    enum Codec
    {
        kFFV1,
        kMJPEG,
    };
    Codec codec = kFFV1;
    int width = 64, height = 32, fps = 10, frames = 10;
    std::function<void(int frame, uint8_t* bgra)> fill;
    int audioRate = 0, audioChannels = 0;
    std::vector<int16_t> audio; // interleaved
};
bool WriteMovie(const std::string& path, const MovieWriteSpec& spec, std::string& error);
} // namespace media
