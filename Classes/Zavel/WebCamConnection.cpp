#include "Classes/Zavel/WebCamConnection.h"

#include <memory>
#include <vector>

#include "Classes/Zavel/CVTextureCache.h"
#include "Classes/Zavel/CameraCapture.h"
#include "Classes/Zavel/DeviceSettings.h"
#include "Classes/Zavel/MovieTextureCache.h"
#include "Classes/Zavel/V4L2CaptureDevice.h"
#include "Platform/Media/VideoCapture.h"
#include "Runtime/Textures/WebCamTexture.h"

namespace
{
std::string& MovieFile()
{
    static std::string s_Path;
    return s_Path;
}

// A movie file as the capture controller's device: it can always be used, offers every preset
// and runs at any rate from 1 to 60 frames a second (its frames keep their own times).
class MovieFileCaptureDevice final : public CaptureDevice
{
public:
    bool CanMakeInput() const override { return true; }
    bool SupportsPreset(const CapturePreset&) const override { return true; }
    bool HasActiveFormat() const override { return true; }
    std::vector<FrameRateRange> GetFrameRateRanges() const override
    {
        FrameRateRange r;
        r.minFrameRate = 1;
        r.maxFrameRate = 60;
        r.minFrameDuration = MediaTime::Make(1, 60);
        r.maxFrameDuration = MediaTime::Make(1, 1);
        return {r};
    }
    bool LockForConfiguration() override { return true; }
    void UnlockForConfiguration() override {}
    bool RespondsToActiveFrameDurations() const override { return true; }
    void SetActiveMinFrameDuration(const MediaTime&) override {}
    void SetActiveMaxFrameDuration(const MediaTime&) override {}
};

// One running capture for one texture.
struct WebCamCapture
{
    std::unique_ptr<media::MovieFileFrameSource> file;
    MovieFileCaptureDevice fileDevice;
    CameraCapture capture;
};

std::vector<WebCamDeviceInfo> ListDevices()
{
    std::vector<WebCamDeviceInfo> devices;
    if (!MovieFile().empty())
        devices.push_back({GetWebCamMovieCameraName(), false});
    for (const std::string& path : media::ListCaptureDevices())
        devices.push_back({path, false});
    return devices;
}

void* StartCapture(WebCamTexture& texture, const std::string& device, int width, int height, float fps, std::string& error)
{
    // What a camera gives when nothing is asked: 640 x 480 at 30 frames a second.
    if (width <= 0 || height <= 0)
    {
        width = 640;
        height = 480;
    }
    if (!(fps > 0.0f))
        fps = 30.0f;
    auto capture = std::make_unique<WebCamCapture>();
    const bool useFile = !MovieFile().empty() && (device.empty() || device == GetWebCamMovieCameraName());
    if (useFile)
    {
        // Frames become textures of the graphics device, unless another cache was put in place.
        if (GetVideoTextureCacheBackend() == nullptr)
            InstallGfxVideoTextureCache();
        capture->file = std::make_unique<media::MovieFileFrameSource>();
        if (!capture->file->Open(MovieFile(), error))
            return nullptr;
        if (!capture->capture.OpenSource(capture->file.get(), &capture->fileDevice, width, height, fps))
        {
            error = "the camera cannot be used (permission denied)";
            return nullptr;
        }
    }
    else if (!capture->capture.Open(device, width, height, fps, error))
        return nullptr;
    capture->capture.GetController().SetUserData(&texture);
    WebCamTexture* target = &texture;
    capture->capture.SetPixelTap([target](const uint8_t* bgra, int w, int h) { target->FramePixelsArrived(bgra, w, h); });
    if (!capture->capture.Start(error))
        return nullptr;
    return capture.release();
}

void PauseCapture(void* capture) { static_cast<WebCamCapture*>(capture)->capture.GetController().Pause(); }
void ResumeCapture(void* capture) { static_cast<WebCamCapture*>(capture)->capture.GetController().Start(); }
void StopCapture(void* capture) { delete static_cast<WebCamCapture*>(capture); }

const WebCamBackend kBackend = {&ListDevices, &StartCapture, &PauseCapture, &ResumeCapture, &StopCapture};
} // namespace

void ConnectWebCamToShell()
{
    // A capture asks the device settings for the video permission (kind 1) before it starts.
    SetCameraPermissionSource([] { return shell::QueryCapturePermission(1); });
    SetWebCamFrameArrivedCallback(&WebCamTextureFrameArrived);
    SetWebCamBackend(&kBackend);
}

void SetWebCamMovieFile(const std::string& path) { MovieFile() = path; }

std::string GetWebCamMovieCameraName()
{
    const std::string& path = MovieFile();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
