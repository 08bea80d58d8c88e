/*
 * Keeps screen state in two places: the manager's pending request fields, and a file-wide phone
 * state that the shell reads and writes. A resolution request goes into both. At the end of the
 * frame the manager's copy is applied and cleared, while the phone's copy stays and decides the
 * screen size at the next view layout. Orientation requests are stored twice as well, but a layout
 * may replace the phone's copy with the orientation really shown. The phone state is a plain
 * global, so it can be written before the manager is created and outlives its destruction.
 */
#include "Runtime/EngineServices/Screen/ScreenManager.h"

#include <cstdio>
#include <new>
#include <utility>

#include "Platform/UIKit/ApplicationState.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/EngineServices/Screen/DeviceFacts.h"

namespace
{
ScreenManager* s_ScreenManager = nullptr;
IPhoneScreenState s_State;
void (*s_ScreenSizeChanged)() = nullptr;

bool IsPortrait(int o) { return o == kPortrait || o == kPortraitUpsideDown; }
bool IsLandscape(int o) { return o == kLandscapeLeft || o == kLandscapeRight; }

// A requested size follows the orientation: portrait wants it tall, landscape wide.
void FixRequestedSizeForOrientation(int orientation)
{
    IPhoneScreenState& s = s_State;
    // A size of 0 or less means nothing is requested, and swapping it with a real value would move
    // the request to the other side.
    if (s.requestedWidth <= 0 || s.requestedHeight <= 0)
        return;
    // 640 x 1136 becomes 1136 x 640 in landscape. A square size, or an orientation that is neither
    // portrait nor landscape, leaves the request alone.
    if ((IsPortrait(orientation) && s.requestedHeight < s.requestedWidth) ||
        (IsLandscape(orientation) && s.requestedWidth < s.requestedHeight))
        std::swap(s.requestedWidth, s.requestedHeight);
}

int EffectiveOrientation()
{
    // Before a request or layout this is 0, unknown, so a size requested that early is stored
    // unswapped.
    return s_State.requestedOrientation == kAutoRotation ? s_State.currentOrientation : s_State.requestedOrientation;
}
}

// ---------------------------------------------------------------------------------------------
// ScreenManager

void ScreenManager::RequestResolution(int width, int height, int fullScreen, int refreshRate)
{
    m_RequestedWidth = width;
    m_RequestedHeight = height;
    m_RequestedFullScreen = fullScreen;
    m_RequestedRefreshRate = refreshRate;
}

bool ScreenManager::ApplyRequestedResolution()
{
    // Four times -1 is the idle state. One field set is enough to count as a request, and the
    // others are then filled from the current values.
    if (m_RequestedWidth == -1 && m_RequestedHeight == -1 && m_RequestedFullScreen == -1 && m_RequestedRefreshRate == -1)
        return false;
    int width = m_RequestedWidth == -1 ? GetWidth() : m_RequestedWidth;
    int height = m_RequestedHeight == -1 ? GetHeight() : m_RequestedHeight;
    // Only 1 means full screen here; another value besides -1 asks for windowed.
    bool fullScreen = m_RequestedFullScreen == -1 ? GetFullScreen() : m_RequestedFullScreen == 1;
    int refresh = m_RequestedRefreshRate == -1 ? GetCurrentResolution().refreshRate : m_RequestedRefreshRate;
    SetResolutionNow(width, height, fullScreen, refresh);
    // Cleared whatever SetResolutionNow returned, so a request is tried once and not again each
    // frame. The phone's SetResolutionNow just returns true; there the size takes effect through
    // the phone state.
    m_RequestedWidth = m_RequestedHeight = m_RequestedFullScreen = m_RequestedRefreshRate = -1;
    return true;
}

void ScreenManager::SetCursorInsideScreen(bool inside)
{
    m_CursorInside = inside;
    // Lock state 1 keeps the cursor hidden, whether it enters or leaves the screen.
    if (HasCursor())
        ShowCursorNow(GetCursorLockState() != 1);
}

void ScreenManager::SetCursorLockAllowed(bool allowed)
{
    m_CursorLockAllowed = allowed;
    // Withdrawing permission releases a held lock at once; granting it again does not restore the
    // lock.
    if (!allowed)
        LockCursorNow(false);
}

void ScreenManager::SetRequestedFullScreen(bool fullScreen)
{
    // Compared with a request still pending, so that a change made and undone in one frame
    // leaves the undoing request, not the first.
    const bool current = m_RequestedFullScreen != -1 ? m_RequestedFullScreen != 0 : GetFullScreen();
    // From windowed, true then false in one frame stores 1 and then 0. The other fields are
    // untouched, so a request made only here keeps the current size.
    if (fullScreen != current)
        m_RequestedFullScreen = fullScreen ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// ScreenManagerIPhone

void ScreenManagerIPhone::RequestResolution(int width, int height, int fullScreen, int refreshRate)
{
    ScreenManager::RequestResolution(width, height, fullScreen, refreshRate);
    s_State.requestedWidth = width;
    s_State.requestedHeight = height;
    // Runs after both sides are stored, since it compares them. It turns only the phone state's
    // copy; the base class fields keep the numbers as passed.
    FixRequestedSizeForOrientation(EffectiveOrientation());
}

ScreenManager::Resolution ScreenManagerIPhone::GetCurrentResolution() const
{
    return {s_State.screenWidth, s_State.screenHeight, 60};
}

// Only two answers exist, because just the idle timer's on/off state is kept: setting 30 turns the
// timer on and reads back as 15.
int ScreenManagerIPhone::GetSleepTimeout() const { return IsIdleTimerDisabled() ? -1 : 15; }

void ScreenManagerIPhone::SetSleepTimeout(int value) { SetIdleTimerDisabled(value == -1); }

int ScreenManagerIPhone::GetWidth() const { return s_State.screenWidth; }

int ScreenManagerIPhone::GetHeight() const { return s_State.screenHeight; }

float ScreenManagerIPhone::GetDPI() const { return GetDeviceFacts().screenDpi; }

void ScreenManagerIPhone::SetRequestedOrientation(int orientation)
{
    m_RequestedOrientation = orientation;
    s_State.requestedOrientation = orientation;
    // The new orientation must be stored first, as EffectiveOrientation reads it. With
    // auto-rotation the size is fitted to the current orientation instead.
    FixRequestedSizeForOrientation(EffectiveOrientation());
}

int ScreenManagerIPhone::GetScreenOrientation() const { return s_State.currentOrientation; }

void ScreenManagerIPhone::SetScreenOrientationNow(int)
{
    // The phone's orientation is set by the view layout in UpdateScreenSizeAndOrientation, so this
    // override changes nothing.
    printf("DO NOT CALL ScreenManagerIPhone::SetScreenOrientation\n");
}

void ScreenManagerIPhone::SetAllowedOrientation(uint32_t bits, bool enabled)
{
    if (enabled)
        m_AllowedOrientations |= bits;
    else
        m_AllowedOrientations &= ~bits;
    // The mask is updated first, so that a platform query made during the call sees the new set.
    // The call is made even when the mask did not change.
    if (void (*attempt)() = GetDeviceFacts().attemptRotationToDeviceOrientation)
        attempt();
}

// ---------------------------------------------------------------------------------------------
// Creation and the shell-facing state

ScreenManager* GetScreenManagerPtr() { return s_ScreenManager; }

ScreenManager& GetScreenManager()
{
    // Creates the manager on demand, unlike GetScreenManagerPtr, which can return null.
    if (s_ScreenManager == nullptr)
        CreateScreenManager();
    return *s_ScreenManager;
}

void CreateScreenManager()
{
    if (s_ScreenManager != nullptr)
        return;
    // The object is built in memory from the engine's allocator, so DestroyScreenManager has to
    // run the destructor itself and free with the same label; a plain delete would not match.
    void* memory = MemAlloc(sizeof(ScreenManagerIPhone), 16, kMemManager, 0, __FILE__, __LINE__);
    s_ScreenManager = new (memory) ScreenManagerIPhone();
}

void DestroyScreenManager()
{
    if (s_ScreenManager == nullptr)
        return;
    s_ScreenManager->~ScreenManager();
    MemFree(s_ScreenManager, kMemManager);
    s_ScreenManager = nullptr;
}

void InitScreenOrientationFromSettings()
{
    PlayerSettings* settings = GetPlayerSettings();
    if (settings == nullptr)
        return;
    ScreenManager& screen = GetScreenManager();
    // The bits are 1 << (orientation - 1): landscape right is 4, hence 8, and landscape left is 3,
    // hence 4. A false setting clears its bit.
    screen.SetAllowedOrientation(1, settings->allowedAutorotateToPortrait);
    screen.SetAllowedOrientation(2, settings->allowedAutorotateToPortraitUpsideDown);
    screen.SetAllowedOrientation(8, settings->allowedAutorotateToLandscapeRight);
    screen.SetAllowedOrientation(4, settings->allowedAutorotateToLandscapeLeft);
    ApplyDefaultScreenOrientation(settings->defaultScreenOrientation);
}

void ApplyDefaultScreenOrientation(int defaultOrientation)
{
    // The settings list landscape right before left, the reverse of the enum: 2 requests
    // orientation 4, and 3 requests 3. A value outside 0 to 4 leaves the earlier request in place.
    static const int kRequest[] = {kPortrait, kPortraitUpsideDown, kLandscapeRight, kLandscapeLeft, kAutoRotation};
    if (defaultOrientation < 0 || defaultOrientation > 4)
        return;
    GetScreenManager().SetRequestedOrientation(kRequest[defaultOrientation]);
}

IPhoneScreenState& GetIPhoneScreenState() { return s_State; }

void ResetIPhoneScreenState() { s_State = IPhoneScreenState(); }

int UpdateScreenSizeAndOrientation(int viewWidth, int viewHeight, int orientation)
{
    IPhoneScreenState& s = s_State;
    s.viewWidth = viewWidth;
    s.viewHeight = viewHeight;
    s.currentOrientation = orientation;
    // Without an orientation only the view size and the unknown state are recorded; the screen
    // size and the requests keep their values.
    if (orientation == kOrientationUnknown)
        return 0;
    // The view's shape wins over what the platform says.
    if (viewHeight < viewWidth && IsPortrait(orientation))
        orientation = orientation == kPortrait ? kLandscapeLeft : kLandscapeRight;
    else if (viewWidth < viewHeight && IsLandscape(orientation))
        orientation = orientation == kLandscapeLeft ? kPortraitUpsideDown : kPortrait;
    s.currentOrientation = orientation;
    // Must come before the screen size is derived: a request of 640 x 1136 in a landscape view is
    // turned first and gives a 1136 x 640 screen.
    FixRequestedSizeForOrientation(orientation);
    // A fixed request, or none yet, is replaced by the orientation shown. Auto-rotation has to
    // survive, or the next EffectiveOrientation would stop following the device.
    if (s.requestedOrientation != kAutoRotation)
        s.requestedOrientation = orientation;
    // Width and height fall back to the view separately. The size listener is not called from
    // here.
    s.screenWidth = s.requestedWidth > 0 ? s.requestedWidth : viewWidth;
    s.screenHeight = s.requestedHeight > 0 ? s.requestedHeight : viewHeight;
    return orientation;
}

void GetRequestedResolution(int* width, int* height)
{
    if (width != nullptr)
        *width = s_State.requestedWidth > 0 ? s_State.requestedWidth : s_State.screenWidth;
    if (height != nullptr)
        *height = s_State.requestedHeight > 0 ? s_State.requestedHeight : s_State.screenHeight;
}

int GetRequestedOrientation() { return EffectiveOrientation(); }

bool IsAutoRotationRequested() { return s_State.requestedOrientation == kAutoRotation; }

bool IsOrientationEnabled(int orientation)
{
    // The range check keeps the shift within 0 to 3 and rejects unknown and auto-rotation. Without
    // a manager nothing is enabled, and none is created just to ask.
    if (orientation < kPortrait || orientation > kLandscapeRight || s_ScreenManager == nullptr)
        return false;
    return (s_ScreenManager->GetAllowedOrientations() & (1u << (orientation - 1))) != 0;
}

void SetScreenSizeChangedListener(void (*listener)()) { s_ScreenSizeChanged = listener; }

void SetMainScreenSize(int width, int height)
{
    // Compared before the new size is stored; the listener runs after both sides are stored, so it
    // reads the new size.
    const bool changed = s_State.screenWidth != width || s_State.screenHeight != height;
    s_State.screenWidth = width;
    s_State.screenHeight = height;
    if (changed && s_ScreenSizeChanged != nullptr)
        s_ScreenSizeChanged();
}
