/*
 * Puts a camera behind the capture controller's device interface and pumps its frames into the
 * controller. Opening builds the camera and its device adapter, then sets up the controller with
 * them; starting begins the stream and hooks polling to the run loop. Each poll wraps the ready
 * frames as images and hands them on. Stopping drops the source and camera, so frames flow again
 * only after another open.
 */
#include "Classes/Zavel/V4L2CaptureDevice.h"

#include <cstdio>

#include "Classes/Zavel/MovieTextureCache.h"
#include "Classes/Zavel/MovieVideoSource.h"
#include "Platform/Media/VideoCapture.h"
#include "Platform/UIKit/DisplayLink.h"
#include "Platform/UIKit/UIApplication.h"

bool V4L2CaptureDevice::CanMakeInput() const { return m_Camera.IsOpen(); }

bool V4L2CaptureDevice::SupportsPreset(const CapturePreset& preset) const
{
    // Only an exact match of both sides counts; a nearby size is refused.
    const std::vector<media::CaptureSize> sizes = m_Camera.GetSizes();
    for (const media::CaptureSize& s : sizes)
        if (s.width == preset.width && s.height == preset.height)
            return true;
    return false;
}

bool V4L2CaptureDevice::HasActiveFormat() const { return m_Camera.IsOpen() && m_Camera.GetFormatSize().width > 0; }

std::vector<FrameRateRange> V4L2CaptureDevice::GetFrameRateRanges() const
{
    std::vector<FrameRateRange> ranges;
    for (const media::CaptureInterval& i : m_Camera.GetIntervals(m_Camera.GetFormatSize()))
    {
        // A zero numerator would divide by zero below, and a negative part gives no usable rate.
        if (i.numerator <= 0 || i.denominator <= 0)
            continue;
        FrameRateRange r;
        // An interval is seconds per frame, so the rate is its inverse: 1/30 gives 30 frames per
        // second. Minimum and maximum are equal because one interval is one fixed rate.
        r.minFrameRate = r.maxFrameRate = double(i.denominator) / i.numerator;
        r.minFrameDuration = r.maxFrameDuration = MediaTime::Make(i.numerator, i.denominator);
        ranges.push_back(r);
    }
    return ranges;
}

void V4L2CaptureDevice::SetActiveMinFrameDuration(const MediaTime& duration)
{
    std::string error;
    // The value is narrowed to int for the camera, so anything above INT32_MAX is ignored, as are
    // invalid and non-positive durations. A refusal by the camera is only logged.
    if (duration.IsValid() && duration.value > 0 && duration.value <= INT32_MAX &&
        !m_Camera.SetInterval({int(duration.value), duration.timescale}, error))
        printf("[camera]Error: %s\n", error.c_str());
}

CameraCapture::CameraCapture() = default;

CameraCapture::~CameraCapture() { Stop(); }

bool CameraCapture::Open(const std::string& devicePath, int width, int height, float fps, std::string& error)
{
    Stop();
    std::string path = devicePath;
    if (path.empty())
    {
        const std::vector<std::string> devices = media::ListCaptureDevices();
        if (devices.empty())
        {
            error = "no camera: this machine has no video capture device";
            return false;
        }
        path = devices.front();
    }
    InstallGfxVideoTextureCache();
    // Held locally until the format is accepted, so a failure here leaves the members empty, as
    // Stop left them.
    auto camera = std::make_unique<media::V4L2Camera>();
    if (!camera->Open(path, error) || !camera->SetFormat({width, height}, error))
        return false;
    auto device = std::make_unique<V4L2CaptureDevice>(*camera);
    // Moving the pointer does not move the camera itself, so the reference held by the device
    // stays good.
    m_Camera = std::move(camera);
    m_Device = std::move(device);
    if (!OpenSource(m_Camera.get(), m_Device.get(), width, height, fps))
    {
        error = "the camera cannot be used (permission denied, or no input)";
        m_Device.reset();
        m_Camera.reset();
        return false;
    }
    return true;
}

bool CameraCapture::OpenSource(media::CaptureFrameSource* source, CaptureDevice* device, int width, int height, float fps)
{
    if (!m_Controller.InitCapture(device, width, height, fps))
        return false;
    // Not owned: a source passed in from outside must live until Stop clears this pointer.
    m_Source = source;
    return true;
}

bool CameraCapture::Start(std::string& error)
{
    if (!m_Controller.HasSession())
    {
        error = "no camera is open";
        return false;
    }
    // There is no camera when the frames come through OpenSource; then only the controller is
    // started.
    if (m_Camera && !m_Camera->Start(error))
        return false;
    m_Controller.Start();
    // A repeated Start keeps the existing link, so Poll is not hooked to the run loop twice.
    if (!m_Link)
    {
        m_Link.reset(new DisplayLink([this] { Poll(); }));
        m_Link->AddToRunLoop(UIApplication::Shared());
    }
    return true;
}

void CameraCapture::Stop()
{
    // The link goes first, so no poll runs during the teardown. The device refers to the camera
    // and is therefore released before it.
    if (m_Link)
        m_Link->Invalidate();
    m_Link.reset();
    if (m_Camera)
        m_Camera->Stop();
    m_Controller.Stop();
    m_Source = nullptr;
    m_Device.reset();
    m_Camera.reset();
}

int CameraCapture::Poll()
{
    if (!m_Source || !m_Controller.IsRunning())
        return 0;
    int handed = 0;
    media::MovieFrame frame;
    std::string error;
    // At most four per pass, so a burst cannot stall the frame; the rest wait for the next.
    while (handed < 4 && m_Source->ReadFrame(frame, error))
    {
        // The tap must run before the pixels are moved into the image below. A buffer that does
        // not hold width * height * 4 bytes skips the tap but still reaches the controller.
        if (m_PixelTap && frame.bgra.size() == size_t(frame.width) * size_t(frame.height) * 4)
            m_PixelTap(frame.bgra.data(), frame.width, frame.height);
        MovieImage* image = new MovieImage(size_t(frame.width), size_t(frame.height), std::move(frame.bgra));
        m_Controller.CaptureOutput({image, frame.time.value, frame.time.timescale});
        image->Release();
        ++handed;
    }
    if (!error.empty())
        printf("[camera]Error: %s\n", error.c_str());
    return handed;
}
