// Video capture devices over V4L2 (/dev/video*): the capture devices present, their frame sizes
// and frame intervals, and streaming through memory-mapped buffers with each frame converted to
// BGRA (YUYV, RGB, BGR and motion-JPEG devices). One user per device; not thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Media/MovieFile.h"

namespace media
{
struct CaptureSize
{
    int width = 0, height = 0;
};

// A frame interval of a size, in seconds per frame: numerator / denominator.
struct CaptureInterval
{
    int numerator = 1, denominator = 30;
};

// The device paths that are video capture devices ("/dev/video0" ...), sorted; empty when the
// machine has none.
std::vector<std::string> ListCaptureDevices();

// Where captured frames come from: a V4L2 device, or a test's own source.
class CaptureFrameSource
{
public:
    virtual ~CaptureFrameSource() = default;
    // The next frame when one is ready (never blocks); false otherwise, `error` set on failure.
    virtual bool ReadFrame(MovieFrame& frame, std::string& error) = 0;
};

// A camera stand-in for a machine without one: the frames of a movie file, each given once its
// time has come on the clock (counted from the first read), the movie starting over at its end.
class MovieFileFrameSource final : public CaptureFrameSource
{
public:
    // `clock` gives seconds (a steady clock when empty).
    explicit MovieFileFrameSource(std::function<double()> clock = {});
    ~MovieFileFrameSource() override;
    // False with the reason (not a movie, no picture track).
    bool Open(const std::string& path, std::string& error);
    int GetWidth() const;
    int GetHeight() const;
    bool ReadFrame(MovieFrame& frame, std::string& error) override;

private:
    std::function<double()> m_Clock;
    std::unique_ptr<MovieFile> m_File;
    MovieFrame m_Next;
    bool m_HasNext = false;
    double m_Start = -1.0;     // the clock at the first read
    double m_LoopOffset = 0.0; // movie time of earlier passes
};

class V4L2Camera final : public CaptureFrameSource
{
public:
    V4L2Camera();
    ~V4L2Camera() override;
    V4L2Camera(const V4L2Camera&) = delete;
    V4L2Camera& operator=(const V4L2Camera&) = delete;

    // False with the reason: no such device, not a capture device, no format we can convert.
    bool Open(const std::string& path, std::string& error);
    void Close();
    bool IsOpen() const;
    const std::string& GetName() const;
    // The sizes the chosen pixel format offers (stepwise ranges give their corners and steps).
    std::vector<CaptureSize> GetSizes() const;
    // The intervals a size offers (empty when the device does not say).
    std::vector<CaptureInterval> GetIntervals(const CaptureSize& size) const;
    // Sets the size (the device may pick the nearest it has: GetFormatSize tells).
    bool SetFormat(const CaptureSize& size, std::string& error);
    CaptureSize GetFormatSize() const;
    bool SetInterval(const CaptureInterval& interval, std::string& error);

    bool Start(std::string& error);
    void Stop();
    bool IsStreaming() const;
    bool ReadFrame(MovieFrame& frame, std::string& error) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};
} // namespace media
