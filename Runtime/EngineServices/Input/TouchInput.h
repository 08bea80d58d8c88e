// Touches and sensor samples. The shell (or a test) hands each batch of platform touches to
// ProcessTouchEvents; up to 128 live touches keep fixed slots, the events of one frame fold into
// one record per finger, and PublishTouchFrame (once per unpaused frame, before the player loop)
// publishes a compacted snapshot that the input bindings read, then emulates a mouse from the
// touches for the input manager and the GUI event queue. The latest motion, location and
// accelerometer samples arrive through the setters below.
//
// Threads: touches, publishing and the bindings run on the main thread without locks; the
// accelerometer queue has its own mutex because sensor callbacks may come from another thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Vector2.h"

// The managed touch record, read byte for byte by managed code.
struct ZavelTouch
{
    enum Phase
    {
        kBegan = 0,
        kMoved = 1,
        kStationary = 2,
        kEnded = 3,
        kCancelled = 4,
    };
    int32_t fingerId;            // the slot index
    Vector2f position;           // screen pixels, origin bottom left
    Vector2f rawPosition;        // measuring view points, origin top left
    Vector2f positionDelta;      // accumulated over the frame (screen pixels)
    float timeDelta;             // accumulated over the frame (seconds)
    int32_t tapCount;
    int32_t phase;
    int32_t type;                // 0 direct, 1 indirect, 2 stylus
    float force;
    float maximumPossibleForce;
    float majorRadius;
    float majorRadiusTolerance;
    float altitudeAngle;
    float azimuthAngle;
};
static_assert(sizeof(ZavelTouch) == 68, "the managed side reads 68 bytes");
static_assert(offsetof(ZavelTouch, positionDelta) == 20 && offsetof(ZavelTouch, phase) == 36 &&
                  offsetof(ZavelTouch, azimuthAngle) == 64,
              "managed field offsets");

// A platform view that touches land in: its origin in window points (top left) and its size.
struct TouchView
{
    Vector2f origin;
    Vector2f size;
    bool multipleTouchEnabled = false;
    // The trait the force-touch test reads: 2 means available.
    int forceTouchCapability = 1;
};

// One platform touch as the shell reports it. Locations are in window points; the measuring
// view's origin is subtracted from them.
struct PlatformTouch
{
    const void* identity = nullptr; // stable per physical touch
    const TouchView* view = nullptr;
    int32_t phase = ZavelTouch::kBegan;
    int32_t type = 0;
    double timestamp = 0.0;
    int32_t tapCount = 1;
    Vector2f location;
    Vector2f previousLocation;
    Vector2f preciseLocation;
    Vector2f precisePreviousLocation;
    float force = 1.0f;
    float maximumPossibleForce = 1.0f;
    float majorRadius = 0.0f;
    float majorRadiusTolerance = 0.0f;
    float altitudeAngle = 0.0f;
    float azimuthAngle = 0.0f;
};

// Shell entry points: the touches of the callback and the event's whole touch set. The four
// behave alike; the phase comes from each touch.
void ProcessTouchEvents(const PlatformTouch* touches, size_t count, const PlatformTouch* allTouches, size_t allCount);
void SendTouchesBegan(const PlatformTouch* touches, size_t count, const PlatformTouch* allTouches, size_t allCount);
void SendTouchesMoved(const PlatformTouch* touches, size_t count, const PlatformTouch* allTouches, size_t allCount);
void SendTouchesEnded(const PlatformTouch* touches, size_t count, const PlatformTouch* allTouches, size_t allCount);
void SendTouchesCancelled(const PlatformTouch* touches, size_t count, const PlatformTouch* allTouches, size_t allCount);

// Mode 1: touches are measured in the engine view; mode 0: they are ignored; other modes: neither.
void RegisterViewForTouches(const TouchView* view, int mode);
void UnregisterViewForTouches(const TouchView* view);
// The engine's own view (the shell sets it when it makes the view).
void SetTouchEngineView(TouchView* view);
TouchView* GetTouchEngineView();
// The shell turns precise stylus locations off at start-up.
void SetPreciseStylusEnabled(bool enabled);

// Engine side.
void InitTouchInput();
void PublishTouchFrame();
// Frees every touch, empties the accelerometer queue and ends the device's orientation
// notifications.
void ShutdownTouchInput();
void StopOrientationNotifications();
void ResetTouchSlots();
uint32_t GetTouchFrameNumber();

// Input bindings.
int GetTouchCount();
bool GetTouch(int index, ZavelTouch& out);
int GetActiveTouchCount();
void SetMultiTouchEnabled(bool enabled);
// A mouse reported by the shell (WindowInput.h).
bool IsMousePresent();

// Screen pixels (origin bottom left) of a point in a view's points (origin top left).
Vector2f TouchPointToScreen(const Vector2f& point, const TouchView& view);

// Sensor samples.
struct AccelerationEvent
{
    float x, y, z;
    float deltaTime; // seconds since the previous sample, 0 for the first
};
void QueueAccelerometerSample(float x, float y, float z, double timestamp);
void ClearAccelerometerQueue();
int GetAccelerometerSampleCount();
bool GetAccelerometerSample(int index, AccelerationEvent& out);
void GetLastAcceleration(float out[3]);

struct GyroState
{
    float rotationRate[3] = {0, 0, 0};
    float rotationRateUnbiased[3] = {0, 0, 0};
    float gravity[3] = {0, 0, 0};
    float userAcceleration[3] = {0, 0, 0};
    float attitude[4] = {0, 0, 0, 1}; // x, y, z, w
};
void SetGyroRotationRate(float x, float y, float z);
void SetGyroRotationRateUnbiased(float x, float y, float z);
void SetGyroGravity(float x, float y, float z);
void SetGyroUserAcceleration(float x, float y, float z);
void SetGyroAttitude(float x, float y, float z, float w);
GyroState GetGyroState();

struct LocationSample
{
    double timestamp = 0.0;
    float latitude = 0, longitude = 0, altitude = 0, horizontalAccuracy = 0, verticalAccuracy = 0;
};
struct HeadingSample
{
    float magneticHeading = 0, trueHeading = 0, rawX = 0, rawY = 0, rawZ = 0;
    double timestamp = 0.0;
};
void SetLocationData(double timestamp, float latitude, float longitude, float altitude, float horizontalAccuracy,
                     float verticalAccuracy);
void SetHeadingData(float magneticHeading, float trueHeading, float rawX, float rawY, float rawZ, double timestamp);
LocationSample GetLocationData();
HeadingSample GetHeadingData();

// Everything back to the state at process start (tests).
void ResetTouchInputForTests();
