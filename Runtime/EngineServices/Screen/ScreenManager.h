// The screen manager: the engine's single source of the screen's size, refresh rate, full-screen
// flag, orientation and cursor state, and where script requests for a new resolution or
// orientation wait until the end of the frame. ScreenManager holds the platform-neutral request
// logic; ScreenManagerIPhone keeps the phone's state, which the shell updates through the
// functions at the end of this header. One instance, made at start-up. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// Orientation numbers shared by shell and engine; the allowed mask has bit 1 << (o - 1).
enum ScreenOrientation
{
    kOrientationUnknown = 0,
    kPortrait = 1,
    kPortraitUpsideDown = 2,
    kLandscapeLeft = 3,
    kLandscapeRight = 4,
    kAutoRotation = 5, // requests only
};

class ScreenManager
{
public:
    struct Resolution
    {
        int width = 0;
        int height = 0;
        int refreshRate = 0;
    };

    ScreenManager() = default;
    virtual ~ScreenManager() = default;
    ScreenManager(const ScreenManager&) = delete;
    ScreenManager& operator=(const ScreenManager&) = delete;

    // A -1 field keeps the current value when the request is applied.
    virtual void RequestResolution(int width, int height, int fullScreen, int refreshRate);
    // End of frame: applies a pending request; false when there is none.
    virtual bool ApplyRequestedResolution();
    virtual bool SetResolutionNow(int width, int height, bool fullScreen, int refreshRate) { return false; }
    virtual void SelectDisplayForRendering(int index) {}
    virtual std::vector<Resolution> GetResolutions() const { return {}; }
    virtual Resolution GetCurrentResolution() const { return {GetWidth(), GetHeight(), 0}; }
    virtual bool HasCursor() const { return true; }
    virtual void ShowCursorNow(bool show) {}
    virtual int GetCursorLockState() const { return 0; }
    virtual void LockCursorNow(bool lock) {}
    virtual bool GetCursorVisible() const { return true; }
    virtual void SetCursorVisible(bool visible) {}
    virtual int GetSleepTimeout() const { return -1; }
    virtual void SetSleepTimeout(int value) {}
    virtual bool GetCursorInsideScreen() const { return m_CursorInside; }
    virtual void SetCursorInsideScreen(bool inside);
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual float GetDPI() const = 0;
    virtual bool GetFullScreen() const = 0;
    virtual bool IsStereoscopic() const = 0;
    virtual void SetRequestedOrientation(int orientation) = 0;
    virtual int GetScreenOrientation() const = 0;
    virtual void SetScreenOrientationNow(int orientation) = 0;
    // Sets or clears the bits in the allowed-orientation mask.
    virtual void SetAllowedOrientation(uint32_t bits, bool enabled) = 0;

    void SetCursorLockAllowed(bool allowed);
    bool GetCursorLockAllowed() const { return m_CursorLockAllowed; }
    // The managed full-screen setter: a request only when the value changes.
    void SetRequestedFullScreen(bool fullScreen);
    uint32_t GetAllowedOrientations() const { return m_AllowedOrientations; }
    int GetRequestedOrientationField() const { return m_RequestedOrientation; }

    int GetRequestedWidth() const { return m_RequestedWidth; }
    int GetRequestedHeight() const { return m_RequestedHeight; }
    int GetRequestedFullScreen() const { return m_RequestedFullScreen; }
    int GetRequestedRefreshRate() const { return m_RequestedRefreshRate; }

protected:
    int32_t m_RequestedWidth = -1;
    int32_t m_RequestedHeight = -1;
    int32_t m_RequestedFullScreen = -1;
    int32_t m_RequestedRefreshRate = -1;
    bool m_CursorVisible = true;
    bool m_CursorLockAllowed = true;
    bool m_CursorInside = false;
    bool m_FullScreen = false;
    uint32_t m_AllowedOrientations = 0;
    int32_t m_RequestedOrientation = 0;
};

class ScreenManagerIPhone : public ScreenManager
{
public:
    void RequestResolution(int width, int height, int fullScreen, int refreshRate) override;
    bool SetResolutionNow(int width, int height, bool fullScreen, int refreshRate) override { return true; }
    Resolution GetCurrentResolution() const override;
    int GetSleepTimeout() const override;
    void SetSleepTimeout(int value) override;
    int GetWidth() const override;
    int GetHeight() const override;
    float GetDPI() const override;
    bool GetFullScreen() const override { return m_FullScreen; }
    bool IsStereoscopic() const override { return false; }
    void SetRequestedOrientation(int orientation) override;
    int GetScreenOrientation() const override;
    void SetScreenOrientationNow(int orientation) override;
    void SetAllowedOrientation(uint32_t bits, bool enabled) override;
};

ScreenManager* GetScreenManagerPtr();
ScreenManager& GetScreenManager();
void CreateScreenManager();
void DestroyScreenManager();

// After the global managers are loaded: the allowed orientations and the default orientation of
// the player settings (their default 0..3 requests portrait, upside down, landscape right and
// left; 4 asks for auto-rotation).
void InitScreenOrientationFromSettings();
void ApplyDefaultScreenOrientation(int defaultOrientation);

// The phone's screen state, which the shell reads and writes (one set per process).
struct IPhoneScreenState
{
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t requestedWidth = -1;
    int32_t requestedHeight = -1;
    int32_t currentOrientation = 0;
    int32_t requestedOrientation = 0;
};
IPhoneScreenState& GetIPhoneScreenState();
void ResetIPhoneScreenState();

// Called by the shell whenever its view is laid out; returns the corrected orientation (0 when
// the platform reported none).
int UpdateScreenSizeAndOrientation(int viewWidth, int viewHeight, int orientation);
// The requested size, or the screen size where nothing (0 or less) is requested.
void GetRequestedResolution(int* width, int* height);
// The requested orientation, or the current one while auto-rotation is requested.
int GetRequestedOrientation();
bool IsAutoRotationRequested();
bool IsOrientationEnabled(int orientation);
// The size of the main surface the frame draws into; a change reaches the size listener.
void SetMainScreenSize(int width, int height);
// Told when SetMainScreenSize changes the screen size (the camera module installs it, so that
// on-screen cameras re-derive their aspect). Null removes it.
void SetScreenSizeChangedListener(void (*listener)());
