// Camera capture on this machine: a V4L2 camera (Platform/Media/VideoCapture.h) behind the
// capture controller's device interface, and the capture that opens one, sets its size and
// rate, and hands each frame to the controller from the run loop. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Classes/Zavel/CameraCapture.h"

class DisplayLink;
namespace media
{
class CaptureFrameSource;
class V4L2Camera;
}

class V4L2CaptureDevice final : public CaptureDevice
{
public:
    explicit V4L2CaptureDevice(media::V4L2Camera& camera) : m_Camera(camera) {}
    bool CanMakeInput() const override;
    bool SupportsPreset(const CapturePreset& preset) const override;
    bool HasActiveFormat() const override;
    // One range per frame interval the current size offers.
    std::vector<FrameRateRange> GetFrameRateRanges() const override;
    bool LockForConfiguration() override { return CanMakeInput(); }
    void UnlockForConfiguration() override {}
    bool RespondsToActiveFrameDurations() const override { return true; }
    // The device has one frame interval: the shortest duration asked for sets it.
    void SetActiveMinFrameDuration(const MediaTime& duration) override;
    void SetActiveMaxFrameDuration(const MediaTime&) override {}

private:
    media::V4L2Camera& m_Camera;
};

class CameraCapture
{
public:
    CameraCapture();
    ~CameraCapture();
    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    // Opens `devicePath` (the first capture device when empty) at the size nearest the one
    // asked; false with the reason ("no camera" on a machine without one).
    bool Open(const std::string& devicePath, int width, int height, float fps, std::string& error);
    // Frames from elsewhere (tests, a file): the controller is set up with `device`; textures
    // go through whatever texture cache is installed.
    bool OpenSource(media::CaptureFrameSource* source, CaptureDevice* device, int width, int height, float fps);
    // Streams and polls on every run-loop pass.
    bool Start(std::string& error);
    void Stop();
    // Hands the frames ready now to the controller; the count handed.
    int Poll();
    // Sees each frame's pixels (32-bit BGRA, rows top first) before the controller gets it.
    void SetPixelTap(std::function<void(const uint8_t* bgra, int width, int height)> tap) { m_PixelTap = std::move(tap); }

    CameraCaptureController& GetController() { return m_Controller; }

private:
    std::unique_ptr<media::V4L2Camera> m_Camera;
    std::unique_ptr<V4L2CaptureDevice> m_Device;
    media::CaptureFrameSource* m_Source = nullptr;
    CameraCaptureController m_Controller;
    std::unique_ptr<DisplayLink> m_Link;
    std::function<void(const uint8_t*, int, int)> m_PixelTap;
};
