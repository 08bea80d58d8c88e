/*
 * Carries platform sensor readings into the engine's input values. Nearly everything shares the
 * one SensorState behind State(): StartMotionSensors builds the motion manager and sample queue
 * from the settings kept there, SampleMotionSensors copies the current readings to the engine, and
 * UpdateJoysticks turns each controller's state into numbered axes and named keys. Accelerometer
 * samples take another path, from the queue's thread straight to the engine, and share only an
 * atomic orientation with the rest. Location and heading arrive through delegate callbacks, which
 * also move the service status. InstallSensorShellHooks connects motion and joysticks to the
 * engine, so the gyroscope settings must be made before the start hook runs.
 */
#include "Classes/iPhone_Sensors.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>

#include "Platform/Sensors/GameController.h"
#include "Platform/Sensors/MotionManager.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Input/KeyCodes.h"
#include "Runtime/EngineServices/Input/TouchInput.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"

namespace
{
// =====================================================================================
// [SECTION] State
// =====================================================================================
constexpr int BTN_COUNT = 17;
// Only the first four controllers in the framework's list have a pause mark; for later ones button
// 0 is reported as released.
constexpr int kPauseMarks = 4;

// The key "joystick button N", which belongs to no particular controller: it is down while at
// least one controller reports button N as pressed.
struct AnyJoystickButton
{
    int keyCode = 0;
    // Rebuilt every frame: UpdateJoysticks clears it, then each controller's report ORs its own
    // state in.
    bool pressed = false;
};

// The main thread's state, held in one object so that ResetSensorsForTests can restore the start
// values by assigning a fresh one. The accelerometer handler must stay out of it, because it runs
// on another thread without a lock.
struct SensorState
{
    int (*orientationSource)() = nullptr;
    int (*frequencySource)() = nullptr;

    // Both exist from StartMotionSensors to StopMotionSensors. The manager is given the queue by
    // reference, so the queue has to outlive it.
    std::unique_ptr<MotionManager> motionManager;
    std::unique_ptr<SampleQueue> sampleQueue;
    bool gyroscopeEnabled = false;
    // Seconds. It is read when updates are started, so a change takes effect at the next
    // StartMotionSensors.
    float gyroscopeInterval = 0.0f;

    bool joysticksInitialized = false;
    GameControllerFramework* controllers = nullptr;
    AnyJoystickButton anyButtons[BTN_COUNT];
    // Set by the pause handler and consumed by the next UpdateJoysticks, which makes a pause press
    // last one frame.
    bool pauseMarks[kPauseMarks] = {};

    // Moved by the delegate callbacks and StopLocationService, not by a start: a service started
    // for the first time still reads as stopped until its first update or failure.
    int locationStatus = kLocationServiceStopped;
    int headingStatus = kLocationServiceStopped;
    std::unique_ptr<LocationManager> locationManager;
    std::unique_ptr<LocationServiceDelegate> locationDelegate;
};

SensorState& State()
{
    // Built on the first call, so it is usable whatever the order in which other static objects
    // are initialised.
    static SensorState s_State;
    return s_State;
}

// The engine's input entry points for the shell.
void SetJoystickAxisValue(int joystick, int axis, float value)
{
    // Before the input manager exists the value is dropped, not kept for later.
    if (InputManager* input = GetInputManager())
        input->SetJoystickPosition(joystick, axis, value);
}

void SetJoystickKeyState(int code, bool pressed)
{
    // Names past the last joystick have code 0, which the manager ignores.
    if (InputManager* input = GetInputManager())
        input->SetKeyState(code, pressed);
}

int KeyCodeFromName(const char* name) { return StringToKeyCode(name); }

int AccelerometerFrequency()
{
    if (State().frequencySource)
        return State().frequencySource();
    // The 0 returned without settings is below the minimum of 1 that StartMotionSensors asks for,
    // so the accelerometer then stays off.
    const PlayerSettings* settings = GetPlayerSettings();
    return settings ? settings->accelerometerFrequency : 0;
}

// For the main thread only, since it asks for the orientation afresh; the accelerometer handler
// works from its stored copy instead.
SensorVector Rotated(const MotionVector& v)
{
    return RotateVectorToOrientation({float(v.x), float(v.y), float(v.z)}, GetSensorContentOrientation());
}

// The accelerometer's thread must not reach into the view or the screen manager: the main
// thread leaves the orientation here at start and every frame.
std::atomic<int> s_AccelerometerOrientation{kPortrait};

// On the sample queue's thread.
void OnAccelerometerSample(const AccelerometerSample& sample)
{
    const MotionVector& a = sample.acceleration;
    // Relaxed order is enough because the orientation is a lone value and no other data is handed
    // over with it. A sample taken while the screen turns may still use the previous frame's
    // orientation.
    const SensorVector v = RotateVectorToOrientation({float(a.x), float(a.y), float(a.z)},
                                                     s_AccelerometerOrientation.load(std::memory_order_relaxed));
    QueueAccelerometerSample(v.x, v.y, v.z, sample.timestamp);
}
}

// =====================================================================================
// [SECTION] Orientation
// =====================================================================================
SensorVector RotateVectorToOrientation(SensorVector v, int orientation)
{
    // Turns x and y in quarter steps about the z axis, which never changes. For example (1, 2, 3)
    // becomes (-1, -2, 3) upside down, (-2, 1, 3) in landscape left and (2, -1, 3) in landscape
    // right. Portrait and unknown codes leave the vector as it is.
    switch (orientation)
    {
        case kPortraitUpsideDown: return {-v.x, -v.y, v.z};
        case kLandscapeLeft: return {-v.y, v.x, v.z};
        case kLandscapeRight: return {v.y, -v.x, v.z};
        default: return v;
    }
}

SensorQuaternion RotateAttitudeToOrientation(SensorQuaternion a, int orientation)
{
    // The sine and cosine of 45 degrees: a quaternion holds half the angle, so this value in z and
    // w makes a quarter turn about z.
    const float h = 0.70710677f;
    SensorQuaternion q;
    switch (orientation)
    {
        // A half turn about z, with w = cos 90 = 0. The landscape cases are the quarter turns;
        // since q and -q describe the same rotation, their negative w is only a choice of sign.
        // The identity attitude (0, 0, 0, 1) in landscape left gives (0, 0, 0.707, -0.707).
        case kPortraitUpsideDown: q = {0, 0, 1, 0}; break;
        case kLandscapeLeft: q = {0, 0, h, -h}; break;
        case kLandscapeRight: q = {0, 0, -h, -h}; break;
        default: return a;
    }
    // Hamilton product, the attitude on the left.
    return {a.w * q.x + a.x * q.w + a.y * q.z - a.z * q.y, a.w * q.y - a.x * q.z + a.y * q.w + a.z * q.x,
            a.w * q.z + a.x * q.y - a.y * q.x + a.z * q.w, a.w * q.w - a.x * q.x - a.y * q.y - a.z * q.z};
}

float RotateHeadingToOrientation(float heading, int orientation)
{
    float d = 0.0f;
    switch (orientation)
    {
        case kPortraitUpsideDown: d = -180.0f; break;
        case kLandscapeLeft: d = -270.0f; break;
        case kLandscapeRight: d = -90.0f; break;
        default: break;
    }
    // Adding 360 first keeps the sum from going negative for headings from 0 up, since the largest
    // offset is -270, and fmod brings it back below 360. In landscape right, 10 gives 10 + 360 -
    // 90 = 280; in landscape left, 90 gives 180.
    return std::fmod(heading + 360.0f + d, 360.0f);
}

void SetContentOrientationSource(int (*source)()) { State().orientationSource = source; }

int GetSensorContentOrientation()
{
    // An installed source wins even when the screen manager exists.
    if (State().orientationSource)
        return State().orientationSource();
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen ? screen->GetScreenOrientation() : kPortrait;
}

// =====================================================================================
// [SECTION] Motion sensors
// =====================================================================================
void SetGyroscopeEnabled(bool enabled) { State().gyroscopeEnabled = enabled; }
bool IsGyroscopeEnabled() { return State().gyroscopeEnabled; }
void SetGyroscopeUpdateInterval(float seconds) { State().gyroscopeInterval = seconds; }
void SetAccelerometerFrequencySource(int (*source)()) { State().frequencySource = source; }

// May be called again while running: the existing manager is kept and only the gyroscope part is
// repeated, so a newly enabled gyroscope or a changed interval takes effect without a second
// accelerometer start.
void StartMotionSensors()
{
    SensorState& s = State();
    const bool existed = s.motionManager != nullptr;
    if (!s.sampleQueue)
        s.sampleQueue.reset(new SampleQueue);
    if (!existed)
        s.motionManager.reset(new MotionManager);
    MotionManager& motion = *s.motionManager;

    if (s.gyroscopeEnabled)
    {
        if (motion.IsGyroAvailable())
        {
            motion.StartGyroUpdates();
            motion.SetGyroUpdateInterval(s.gyroscopeInterval);
        }
        if (motion.IsDeviceMotionAvailable())
        {
            motion.StartDeviceMotionUpdates();
            motion.SetDeviceMotionUpdateInterval(s.gyroscopeInterval);
        }
    }

    // The accelerometer was dealt with when the manager was made; a new frequency therefore needs
    // StopMotionSensors first.
    if (existed)
        return;
    // Stored before updates begin, so that the first sample is already turned the right way.
    s_AccelerometerOrientation.store(GetSensorContentOrientation(), std::memory_order_relaxed);
    const int frequency = AccelerometerFrequency();
    if (motion.IsAccelerometerAvailable() && frequency >= 1)
    {
        motion.StartAccelerometerUpdates(*s.sampleQueue, &OnAccelerometerSample);
        // Samples per second become seconds between samples: 50 gives 0.02. The check for at least
        // 1 above also rules out a division by zero.
        motion.SetAccelerometerUpdateInterval(1.0f / float(frequency));
    }
}

// Does nothing harmful when the sensors never started. The settings for the gyroscope stay, so a
// later start uses them again.
void StopMotionSensors()
{
    SensorState& s = State();
    if (s.motionManager)
    {
        s.motionManager->StopGyroUpdates();
        s.motionManager->StopDeviceMotionUpdates();
        s.motionManager->StopAccelerometerUpdates();
    }
    // The manager goes before the queue it delivers to; the other order would leave it with a
    // dangling reference.
    s.motionManager.reset();
    s.sampleQueue.reset();
}

void FlushAccelerometerSamples()
{
    if (State().sampleQueue)
        State().sampleQueue->Flush();
}

void SampleMotionSensors()
{
    // Refreshes the copy for the accelerometer's thread once per frame, even when no manager
    // exists.
    s_AccelerometerOrientation.store(GetSensorContentOrientation(), std::memory_order_relaxed);
    MotionVector gyro;
    DeviceMotionSample motion;
    if (const MotionManager* manager = State().motionManager.get())
    {
        // A failed read is replaced by a default sample, so that nothing it may have left behind
        // reaches the engine. Without a manager the defaults are published as well.
        if (!manager->GetGyroData(gyro))
            gyro = MotionVector();
        if (!manager->GetDeviceMotion(motion))
            motion = DeviceMotionSample();
    }
    SensorVector v = Rotated(gyro);
    SetGyroRotationRate(v.x, v.y, v.z);
    v = Rotated(motion.rotationRate);
    SetGyroRotationRateUnbiased(v.x, v.y, v.z);
    v = Rotated(motion.userAcceleration);
    SetGyroUserAcceleration(v.x, v.y, v.z);
    v = Rotated(motion.gravity);
    SetGyroGravity(v.x, v.y, v.z);
    const MotionAttitude& a = motion.attitude;
    const SensorQuaternion q = RotateAttitudeToOrientation({float(a.x), float(a.y), float(a.z), float(a.w)},
                                                           GetSensorContentOrientation());
    SetGyroAttitude(q.x, q.y, q.z, q.w);
}

// =====================================================================================
// [SECTION] Game controllers
// =====================================================================================
namespace
{
// Runs once, from the first UpdateJoysticks, because the key codes depend only on the names.
void InitJoysticks()
{
    SensorState& s = State();
    s.controllers = LoadGameControllerFramework();
    for (int n = 0; n < BTN_COUNT; ++n)
    {
        char name[32];
        snprintf(name, sizeof(name), "joystick button %d", n);
        s.anyButtons[n].keyCode = KeyCodeFromName(name);
        s.anyButtons[n].pressed = false;
    }
    s.joysticksInitialized = true;
}

void ReportAggregatedJoystickButton(int joystick, int button, bool pressed)
{
    if (button >= BTN_COUNT)
    {
        ReportLogMessage("buttonNum < BTN_COUNT", 0, __FILE__, __LINE__, kLogModeAssert, 0);
        return;
    }
    // Large enough for any two ints: 17 fixed characters, up to 11 for each number and the
    // terminator make 40.
    char name[40];
    snprintf(name, sizeof(name), "joystick %d button %d", joystick, button);
    SetJoystickKeyState(KeyCodeFromName(name), pressed);
    // ORed, not assigned: otherwise a second controller with the button up would release what the
    // first one holds.
    State().anyButtons[button].pressed |= pressed;
}

// Reports a button twice: as a key and as an axis of the same number. The axis is flattened to 0
// or 1, so a trigger pulled to 0.3 reads as 1 there, while the key follows the element's own
// pressed flag.
void ReportJoystickButton(int joystick, int button, const ControllerButton& element)
{
    ReportAggregatedJoystickButton(joystick, button, element.pressed);
    SetJoystickAxisValue(joystick, button, element.value != 0.0f ? 1.0f : 0.0f);
}

// Finds the controller by its place in the list, the same index UpdateJoysticks uses to read the
// mark.
void OnControllerPaused(GameController* controller)
{
    const GameControllerFramework* framework = State().controllers;
    if (framework == nullptr)
        return;
    const std::vector<GameController*>& list = framework->Controllers();
    for (size_t i = 0; i < list.size() && i < kPauseMarks; ++i)
        if (list[i] == controller)
            State().pauseMarks[i] = !State().pauseMarks[i];
}

// Fills axes 15 to 27: gravity from 15, user acceleration from 18, rotation rate from 21 and the
// attitude from 24 with w last at 27. The readings are passed on without turning them to the
// content orientation.
void WriteMotion(int joystick, const ControllerMotion& m)
{
    const float values[] = {float(m.gravity.x),          float(m.gravity.y),          float(m.gravity.z),
                            float(m.userAcceleration.x), float(m.userAcceleration.y), float(m.userAcceleration.z),
                            float(m.rotationRate.x),     float(m.rotationRate.y),     float(m.rotationRate.z),
                            float(m.attitude.x),         float(m.attitude.y),         float(m.attitude.z),
                            float(m.attitude.w)};
    for (int k = 0; k < 13; ++k)
        SetJoystickAxisValue(joystick, 15 + k, values[k]);
}
}

void UpdateJoysticks()
{
    SensorState& s = State();
    if (!s.joysticksInitialized)
        InitJoysticks();
    // Every aggregate starts the frame released; one that no controller reports is then published
    // as up.
    for (AnyJoystickButton& b : s.anyButtons)
        b.pressed = false;

    static const std::vector<GameController*> kNone;
    if (s.controllers)
        s.controllers->Refresh();
    // An empty list stands in when there is no framework, so the loop is skipped but the aggregate
    // keys below are still published.
    const std::vector<GameController*>& list = s.controllers ? s.controllers->Controllers() : kNone;
    for (size_t i = 0; i < list.size(); ++i)
    {
        GameController& controller = *list[i];
        // Joystick numbers in key names and axes start at 1: the first controller is "joystick 1".
        const int j = int(i) + 1;
        // A handler that is already set is kept.
        if (controller.GetPauseHandler() == nullptr)
            controller.SetPauseHandler(&OnControllerPaused);
        const ControllerState& c = controller.state;
        if (c.profile == kControllerProfileExtended)
        {
            SetJoystickAxisValue(j, 0, c.leftStickX);
            // Vertical axes change sign: a stick value of 1 is written as -1.
            SetJoystickAxisValue(j, 1, -c.leftStickY);
            SetJoystickAxisValue(j, 2, c.rightStickX);
            SetJoystickAxisValue(j, 3, -c.rightStickY);
        }
        else if (c.profile == kControllerProfileStandard)
        {
            // This profile has no sticks read here, so the directional pad drives the two main
            // axes.
            SetJoystickAxisValue(j, 0, c.dpadX);
            SetJoystickAxisValue(j, 1, -c.dpadY);
        }
        if (c.profile == kControllerProfileExtended || c.profile == kControllerProfileStandard)
        {
            ReportJoystickButton(j, 4, c.dpadUp);
            ReportJoystickButton(j, 5, c.dpadRight);
            ReportJoystickButton(j, 6, c.dpadDown);
            ReportJoystickButton(j, 7, c.dpadLeft);
            ReportJoystickButton(j, 8, c.leftShoulder);
            ReportJoystickButton(j, 9, c.rightShoulder);
            if (c.profile == kControllerProfileExtended)
            {
                ReportJoystickButton(j, 10, c.leftTrigger);
                ReportJoystickButton(j, 11, c.rightTrigger);
            }
            ReportJoystickButton(j, 12, c.buttonY);
            ReportJoystickButton(j, 13, c.buttonB);
            ReportJoystickButton(j, 14, c.buttonA);
            ReportJoystickButton(j, 15, c.buttonX);
        }
        if (c.hasMotion)
            WriteMotion(j, c.motion);
        const bool paused = i < kPauseMarks && s.pauseMarks[i];
        // Button 0 has no element on the controller's side; it carries the pause mark.
        ReportAggregatedJoystickButton(j, 0, paused);
        if (i < kPauseMarks)
            s.pauseMarks[i] = false;
    }
    // Published only after all controllers have reported, when each OR is complete.
    for (const AnyJoystickButton& b : s.anyButtons)
        SetJoystickKeyState(b.keyCode, b.pressed);
}

void PublishTouchFrameAndJoysticks()
{
    PublishTouchFrame();
    UpdateJoysticks();
}

void InstallSensorShellHooks(EngineShellHooks& hooks)
{
    hooks.startMotionSensors = &StartMotionSensors;
    hooks.sampleMotionSensors = &SampleMotionSensors;
    hooks.publishTouchFrame = &PublishTouchFrameAndJoysticks;
}

// =====================================================================================
// [SECTION] Location
// =====================================================================================
void LocationServiceDelegate::DidUpdateLocations(const std::vector<PlatformLocation>& locations)
{
    // Any callback counts as running, even an empty batch, which leaves the last position in
    // place.
    State().locationStatus = kLocationServiceRunning;
    if (locations.empty())
        return;
    // Only the last entry of a batch is used.
    const PlatformLocation& l = locations.back();
    SetLocationData(l.timestamp, float(l.latitude), float(l.longitude), float(l.altitude),
                    float(l.horizontalAccuracy), float(l.verticalAccuracy));
}

void LocationServiceDelegate::DidUpdateHeading(const PlatformHeading& heading)
{
    // Both headings and the raw vector are turned with one orientation value, so they agree with
    // each other.
    State().headingStatus = kLocationServiceRunning;
    const int orientation = GetSensorContentOrientation();
    const SensorVector raw = RotateVectorToOrientation({float(heading.x), float(heading.y), float(heading.z)},
                                                       orientation);
    SetHeadingData(RotateHeadingToOrientation(float(heading.magneticHeading), orientation),
                   RotateHeadingToOrientation(float(heading.trueHeading), orientation), raw.x, raw.y, raw.z,
                   heading.timestamp);
}

void LocationServiceDelegate::DidFailWithError(int code)
{
    // One error marks both services as failed; the next successful update of either sets that one
    // back to running.
    State().locationStatus = kLocationServiceFailed;
    State().headingStatus = kLocationServiceFailed;
}

void StartLocationService(bool heading)
{
    SensorState& s = State();
    if (!s.locationManager)
    {
        // The manager gets a plain pointer to the delegate, so State() owns both. Passing false
        // for heading does not stop heading updates already under way.
        s.locationDelegate.reset(new LocationServiceDelegate);
        s.locationManager.reset(new LocationManager);
        s.locationManager->SetDelegate(s.locationDelegate.get());
        s.locationManager->SetDesiredAccuracy(kLocationAccuracyKilometer);
        s.locationManager->SetDistanceFilter(500.0);
    }
    s.locationManager->StartUpdatingLocation();
    if (heading)
        s.locationManager->StartUpdatingHeading();
}

void StopLocationService()
{
    SensorState& s = State();
    if (s.locationManager)
    {
        s.locationManager->StopUpdatingLocation();
        s.locationManager->StopUpdatingHeading();
    }
    // Set even if no manager was ever made. The manager itself is kept for the next start.
    s.locationStatus = kLocationServiceStopped;
    s.headingStatus = kLocationServiceStopped;
}

LocationManager* GetLocationManager() { return State().locationManager.get(); }
int GetLocationServiceStatus() { return State().locationStatus; }
int GetHeadingServiceStatus() { return State().headingStatus; }

void ResetSensorsForTests()
{
    // Stops the sample thread's deliveries before the state is replaced.
    StopMotionSensors();
    State() = SensorState();
    s_AccelerometerOrientation.store(kPortrait);
}
