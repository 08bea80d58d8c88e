// Camera capture for the engine's web-camera texture: one camera, the session preset nearest
// the requested width, the frame-rate range nearest the requested rate, and every frame turned
// into a texture (CMVideoSampling.h) and handed to the engine.
//
// This machine has no camera framework: the camera is an interface the program (or a test)
// implements. Main thread; frames arrive on it too.
#pragma once

#include <cstdint>
#include <vector>

#include "Classes/Zavel/CMVideoSampling.h"
#include "Classes/Zavel/MediaTime.h"

struct CapturePreset
{
    int width, height;
};
// The platform's presets of those sizes, in the order they are tried: 352 x 288, 640 x 480,
// 1280 x 720, 1920 x 1080.
const CapturePreset* GetCapturePresets(int& count);
// The preset used when none of the table can be: the platform's high-quality preset.
constexpr int kCapturePresetHigh = -1;

struct FrameRateRange
{
    double minFrameRate = 0, maxFrameRate = 0;
    MediaTime minFrameDuration, maxFrameDuration;
};

class CaptureDevice
{
public:
    virtual ~CaptureDevice() = default;
    // False when no input can be made for it.
    virtual bool CanMakeInput() const = 0;
    virtual bool CanMakeOutput() const { return true; }
    // Whether a session on this device can run at the preset.
    virtual bool SupportsPreset(const CapturePreset& preset) const = 0;
    virtual bool HasActiveFormat() const = 0;
    virtual std::vector<FrameRateRange> GetFrameRateRanges() const = 0;
    virtual bool LockForConfiguration() = 0;
    virtual void UnlockForConfiguration() = 0;
    // Older devices do not answer the active frame durations.
    virtual bool RespondsToActiveFrameDurations() const = 0;
    virtual void SetActiveMinFrameDuration(const MediaTime& duration) = 0;
    virtual void SetActiveMaxFrameDuration(const MediaTime& duration) = 0;
};

// The camera permission (0 not asked yet, 1 allowed, 2 denied or restricted); by default 0.
void SetCameraPermissionSource(int (*source)());
// Where frames go: the engine's web-camera texture, with the texture of each frame.
void SetWebCamFrameArrivedCallback(void (*callback)(uintptr_t texture, void* userData));

// Index into the preset table, or kCapturePresetHigh (reported "Cannot pick capture preset").
int PickCapturePreset(const CaptureDevice& device, int width, int height);
// Index of the supported range that gets nearest the rate (first on ties); -1 without an
// active format, and -1 reported "Cannot pick frame rate range" when the format has no range.
int PickFrameRateRange(const CaptureDevice& device, float fps);

class CameraCaptureController
{
public:
    CameraCaptureController() = default;
    ~CameraCaptureController() { Stop(); }
    CameraCaptureController(const CameraCaptureController&) = delete;
    CameraCaptureController& operator=(const CameraCaptureController&) = delete;

    // False (touching nothing) without permission, or when input or output cannot be made.
    bool InitCapture(CaptureDevice* device, int width, int height, float fps);
    void Start();
    void Pause();
    void Stop();
    // One captured frame.
    void CaptureOutput(const VideoSampleBuffer& buffer);

    void SetUserData(void* userData) { m_UserData = userData; }
    bool IsRunning() const { return m_Running; }
    bool HasSession() const { return m_Session; }
    int GetPreset() const { return m_Preset; }
    // The output's minimum frame duration, set when the device's own rates were left alone.
    const MediaTime& GetOutputMinFrameDuration() const { return m_OutputMinFrameDuration; }
    bool DiscardsLateFrames() const { return m_DiscardsLateFrames; }
    uint64_t GetWidth() const { return m_Width; }
    uint64_t GetHeight() const { return m_Height; }

private:
    CaptureDevice* m_Device = nullptr;
    bool m_Session = false;
    bool m_Running = false;
    bool m_DiscardsLateFrames = false;
    int m_Preset = kCapturePresetHigh;
    MediaTime m_OutputMinFrameDuration;
    CMVideoSampling m_Sampling = {};
    bool m_SamplingReady = false;
    void* m_UserData = nullptr;
    uint64_t m_Width = 0, m_Height = 0;
};
