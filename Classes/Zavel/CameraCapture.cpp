/*
 * Drives one camera from set-up to delivered frames. InitCapture picks a frame-rate range and a
 * preset for the device, then readies the sampler; after that CaptureOutput turns a sample buffer
 * into a texture and passes it to the engine's callback. The permission source and the callback
 * are shared by all controllers, while session, sampler and sizes belong to one. Stop ends the
 * session and releases the sampler, and InitCapture calls it before taking a new device.
 */
#include "Classes/Zavel/CameraCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Runtime/Core/Log/LogReport.h"

namespace
{
const CapturePreset kPresets[] = {{352, 288}, {640, 480}, {1280, 720}, {1920, 1080}};

int (*s_PermissionSource)() = nullptr;
void (*s_FrameArrived)(uintptr_t, void*) = nullptr;

enum
{
    kPermissionDenied = 2,
};
}

const CapturePreset* GetCapturePresets(int& count)
{
    count = int(sizeof(kPresets) / sizeof(kPresets[0]));
    return kPresets;
}

void SetCameraPermissionSource(int (*source)()) { s_PermissionSource = source; }
void SetWebCamFrameArrivedCallback(void (*callback)(uintptr_t, void*)) { s_FrameArrived = callback; }

int PickCapturePreset(const CaptureDevice& device, int width, int height)
{
    // The height plays no part: presets are told apart by width.
    int best = kCapturePresetHigh;
    // Not compared at first: while best is still kCapturePresetHigh, the first supported preset is
    // taken whatever its distance.
    int64_t bestDistance = -10000;
    for (int i = 0; i < int(sizeof(kPresets) / sizeof(kPresets[0])); ++i)
    {
        // In 64 bits: any requested width, however far off, has a distance.
        const int64_t distance = std::llabs(int64_t(kPresets[i].width) - int64_t(width));
        // Strictly nearer, so the smaller preset wins a tie: width 960 is 320 away from both 640
        // and 1280 and gives index 1. Width 1000 is 280 away from 1280 and gives index 2, if the
        // device supports them all.
        const bool nearer = best == kCapturePresetHigh ? true : distance < bestDistance;
        if (nearer && device.SupportsPreset(kPresets[i]))
        {
            best = i;
            bestDistance = distance;
        }
    }
    if (best == kCapturePresetHigh)
        ErrorString("Cannot pick capture preset");
    return best;
}

int PickFrameRateRange(const CaptureDevice& device, float fps)
{
    if (!device.HasActiveFormat())
        return -1;
    const std::vector<FrameRateRange> ranges = device.GetFrameRateRanges();
    if (ranges.empty())
    {
        ErrorString("Cannot pick frame rate range");
        return -1;
    }
    int best = -1;
    double bestDistance = 0.0;
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        // The rate nearest the wish that the range can reach: for 60 fps, a range of 1 to 30 gives
        // 30 and misses by 30, one of 30 to 120 gives 60 and misses by 0, so the second wins.
        const double rate = std::clamp<double>(fps, ranges[i].minFrameRate, ranges[i].maxFrameRate);
        const double distance = std::fabs(fps - rate);
        if (best < 0 || distance < bestDistance)
        {
            best = int(i);
            bestDistance = distance;
        }
    }
    return best;
}

bool CameraCaptureController::InitCapture(CaptureDevice* device, int width, int height, float fps)
{
    const int permission = s_PermissionSource ? s_PermissionSource() : 0;
    if (permission == kPermissionDenied || device == nullptr)
        return false;
    // Comes after the permission and null checks, so those refusals leave a running session as it
    // was. It also releases the old sampler before a new one is initialised below.
    Stop();
    m_Device = device;
    if (!device->CanMakeInput() || !device->CanMakeOutput())
    {
        m_Device = nullptr;
        return false;
    }

    m_DiscardsLateFrames = true;
    m_OutputMinFrameDuration = MediaTime();
    // A device that cannot be locked is no failure: set-up goes on with its frame rates untouched.
    if (device->LockForConfiguration())
    {
        const int range = PickFrameRateRange(*device, fps);
        if (range >= 0)
        {
            const FrameRateRange chosen = device->GetFrameRateRanges()[size_t(range)];
            if (device->RespondsToActiveFrameDurations())
            {
                device->SetActiveMinFrameDuration(chosen.minFrameDuration);
                device->SetActiveMaxFrameDuration(chosen.maxFrameDuration);
            }
        }
        else if (std::isfinite(fps) && fps >= 1.0f && fps <= 1e6f)
        {
            // A media time of one over the rate; rates that are no whole count of frames per
            // second lose their fraction, as the platform's integer timescale does.
            m_OutputMinFrameDuration = MediaTime::Make(1, int32_t(fps));
        }
        device->UnlockForConfiguration();
    }

    m_Preset = PickCapturePreset(*device, width, height);
    m_Session = true;
    VideoSamplingInit(&m_Sampling);
    m_SamplingReady = true;
    m_Width = m_Height = 0;
    return true;
}

void CameraCaptureController::Start()
{
    if (m_Session)
        m_Running = true;
}

void CameraCaptureController::Pause() { m_Running = false; }

void CameraCaptureController::Stop()
{
    m_Running = false;
    m_Session = false;
    m_Device = nullptr;
    // The flag pairs each release with one init, so a second Stop, or the destructor after Stop,
    // releases nothing twice.
    if (m_SamplingReady)
    {
        VideoSamplingRelease(&m_Sampling);
        m_SamplingReady = false;
    }
}

void CameraCaptureController::CaptureOutput(const VideoSampleBuffer& buffer)
{
    if (!m_SamplingReady)
        return;
    size_t width = 0, height = 0;
    const uintptr_t texture = VideoSamplingSampleBuffer(&m_Sampling, buffer, &width, &height);
    m_Width = width;
    m_Height = height;
    if (s_FrameArrived)
        s_FrameArrived(texture, m_UserData);
}
