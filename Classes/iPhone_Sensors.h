// The device's sensors and game controllers, fed into the engine's input state: the
// accelerometer on its own sample queue, the gyroscope and device motion once per frame, every
// connected game controller as joystick axes and button keys, and the location service's
// delegate. Vectors follow the engine view's content orientation, so readings turn with the
// screen as the player holds it.
//
// Main thread, except the accelerometer handler (the sample queue's thread).
#pragma once

#include "Platform/Services/LocationService.h"

struct EngineShellHooks;

// Content orientation codes: 1 portrait, 2 portrait upside down, 3 landscape left,
// 4 landscape right.
struct SensorVector
{
    float x, y, z;
};
struct SensorQuaternion
{
    float x, y, z, w;
};
SensorVector RotateVectorToOrientation(SensorVector v, int orientation);
SensorQuaternion RotateAttitudeToOrientation(SensorQuaternion attitude, int orientation);
// Degrees, in [0, 360).
float RotateHeadingToOrientation(float heading, int orientation);

// The engine view's content orientation, asked afresh for every vector. Without a source the
// screen manager's orientation is used (portrait before it exists).
void SetContentOrientationSource(int (*source)());
int GetSensorContentOrientation();

// Gyroscope and device-motion updates are off unless enabled (before StartMotionSensors).
void SetGyroscopeEnabled(bool enabled);
bool IsGyroscopeEnabled();
void SetGyroscopeUpdateInterval(float seconds);

void StartMotionSensors();
void StopMotionSensors();
void SampleMotionSensors();
// Waits until the accelerometer samples taken so far have reached the engine.
void FlushAccelerometerSamples();
// The frequency the accelerometer is started with: the player settings' samples per second
// (0 without settings). Tests replace it; null restores the settings.
void SetAccelerometerFrequencySource(int (*source)());

// Once per frame, after the touch frame is published.
void UpdateJoysticks();
// The touch frame the engine publishes, then the joysticks: what the shell installs as the
// engine's touch-frame hook.
void PublishTouchFrameAndJoysticks();

// Points the engine's sensor hooks (motion start, per-frame sample, touch frame) at this
// module. The application installs it at launch.
void InstallSensorShellHooks(EngineShellHooks& hooks);

// Location: 0 stopped, 2 running, 3 failed.
enum
{
    kLocationServiceStopped = 0,
    kLocationServiceRunning = 2,
    kLocationServiceFailed = 3,
};

class LocationServiceDelegate : public LocationManagerDelegate
{
public:
    void DidUpdateLocations(const std::vector<PlatformLocation>& locations) override;
    void DidUpdateHeading(const PlatformHeading& heading) override;
    bool ShouldDisplayHeadingCalibration() override { return false; }
    void DidFailWithError(int code) override;
};

// Makes the location manager and its delegate on first use (one-kilometre accuracy, 500 m
// distance filter) and starts location, and with `heading` also heading, updates.
void StartLocationService(bool heading);
void StopLocationService();
LocationManager* GetLocationManager();
int GetLocationServiceStatus();
int GetHeadingServiceStatus();

// Everything back to the state at process start (tests).
void ResetSensorsForTests();
