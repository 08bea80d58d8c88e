/*
 * Checks how controller, motion and location readings come out as joystick keys and axes, turned
 * vectors and service states. The fixture puts a live input manager in the manager registry and
 * plugs scripted controllers and motion hardware in underneath. A test changes the scripted state,
 * runs a frame or flushes samples, then reads the result through the input manager or the sensor
 * getters. Orientation and accelerometer frequency come from two file-level variables read through
 * callbacks. The registry, sensor state and hooks outlive a single test, so what is installed has
 * to be taken out again.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <memory>

#include "Classes/ShellInput.h"
#include "Classes/UI/Keyboard.h"
#include "Classes/Zavel/ShellEngine.h"
#include "Classes/iPhone_Sensors.h"
#include "Platform/Sensors/GameController.h"
#include "Platform/Sensors/MotionManager.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Input/KeyCodes.h"
#include "Runtime/EngineServices/Input/TouchInput.h"

namespace
{
// The sources are plain functions without state of their own, so their values sit at file level.
// Tests assign them directly and SetUp puts back 1 and 60.
int s_Orientation = 1;
int Orientation() { return s_Orientation; }
int s_Frequency = 60;
int Frequency() { return s_Frequency; }

// A live input manager in its registry slot, scripted controllers and sensors.
class SensorsTest : public ::testing::Test
{
protected:
    // Builds from the bottom up: classes, manager object, registry slot, then scripted devices.
    // The resets come before the sources and devices are installed, so that they cannot undo them.
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        // Class registration outlives a test, so it runs only while the input manager class cannot
        // be found.
        if (ClassRegistry::FindClass(InputManager::kClassID) == nullptr)
        {
            // Other tests in the same process may have registered the base classes already; they
            // are queued only when missing.
            if (ClassRegistry::FindClass(GlobalGameManager::kClassID) == nullptr)
                QueueObjectModelClassRegistrations();
            QueueInputClassRegistrations();
            ClassRegistry::RegisterAllQueued();
            GetManagerRegistry().InitializeClassIDs();
        }
        input = static_cast<InputManager*>(
            ClassRegistry::CreateObject(InputManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        ASSERT_NE(input, nullptr);
        // UpdateJoysticks takes no argument, so it has to find the manager through this slot.
        GetManagerRegistry().Set(kInputManagerSlot, input);

        ResetSensorsForTests();
        ResetTouchInputForTests();
        s_Orientation = 1;
        s_Frequency = 60;
        SetContentOrientationSource(&Orientation);
        SetAccelerometerFrequencySource(&Frequency);
        auto scripted = std::make_unique<ScriptedGameControllers>();
        // Ownership moves to the setter below. The raw pointer lets a test go on scripting the
        // controllers and is good only while that framework stays installed; motion works the same
        // way.
        controllers = scripted.get();
        SetGameControllerFrameworkForTests(std::move(scripted));
        auto hardware = std::make_unique<ScriptedMotionHardware>(true, true, true);
        motion = hardware.get();
        SetMotionHardware(std::move(hardware));
    }

    // The scripted devices go first, and the slot is emptied before the manager is destroyed, so
    // that the registry is not left with a pointer to a freed object.
    void TearDown() override
    {
        ResetSensorsForTests();
        ResetGameControllerFrameworkForTests();
        SetMotionHardware(nullptr);
        ResetTouchInputForTests();
        GetManagerRegistry().Set(kInputManagerSlot, nullptr);
        Object::DestroyAndFree(input);
    }

    // One frame of the player: the edges of the last frame end, then the controllers are read.
    void Frame()
    {
        input->EndFrameReset();
        UpdateJoysticks();
    }
    // Joysticks count from 1 in key names, and a name without a number asks for the any-joystick
    // key.
    bool Key(const char* name) const { return input->GetKey(StringToKeyCode(name)); }
    // Joysticks count from 1 but axes from 0. Buttons also show as the axis of the same number:
    // button A is key 14 and axis 14.
    float Axis(int joystick, int axis) const { return input->GetJoystickPosition(joystick, axis); }

    InputManager* input = nullptr;
    ScriptedGameControllers* controllers = nullptr;
    ScriptedMotionHardware* motion = nullptr;
};

// For orientation 3, x = 0.5 moves to y = 0.5, for 4 to y = -0.5, and 2 only flips its sign.
// Headings grow by 90, 270 and 180 degrees, so 10 becomes 100, 280 and 190. Orientation 0 behaves
// like 1.
TEST(SensorsOrientation, VectorsAttitudesAndHeadingsFollowTheContentOrientation)
{
    const struct
    {
        int orientation;
        SensorVector vector;
        SensorQuaternion attitude; // of the identity attitude
        float heading;             // of 10 degrees
    } cases[] = {
        {1, {0.5f, 0.0f, -0.87f}, {0, 0, 0, 1}, 10.0f},
        {2, {-0.5f, 0.0f, -0.87f}, {0, 0, 1, 0}, 190.0f},
        {3, {0.0f, 0.5f, -0.87f}, {0, 0, 0.70710677f, -0.70710677f}, 100.0f},
        {4, {0.0f, -0.5f, -0.87f}, {0, 0, -0.70710677f, -0.70710677f}, 280.0f},
        {0, {0.5f, 0.0f, -0.87f}, {0, 0, 0, 1}, 10.0f},
    };
    for (const auto& c : cases)
    {
        const SensorVector v = RotateVectorToOrientation({0.5f, 0.0f, -0.87f}, c.orientation);
        EXPECT_FLOAT_EQ(v.x, c.vector.x) << c.orientation;
        EXPECT_FLOAT_EQ(v.y, c.vector.y) << c.orientation;
        EXPECT_FLOAT_EQ(v.z, c.vector.z) << c.orientation;
        // Turning the identity gives the bare turn. The signs count too: q and -q are the same
        // rotation, yet only the listed one passes.
        const SensorQuaternion q = RotateAttitudeToOrientation({0, 0, 0, 1}, c.orientation);
        EXPECT_FLOAT_EQ(q.x, c.attitude.x) << c.orientation;
        EXPECT_FLOAT_EQ(q.y, c.attitude.y) << c.orientation;
        EXPECT_FLOAT_EQ(q.z, c.attitude.z) << c.orientation;
        EXPECT_FLOAT_EQ(q.w, c.attitude.w) << c.orientation;
        EXPECT_FLOAT_EQ(RotateHeadingToOrientation(10.0f, c.orientation), c.heading) << c.orientation;
    }
    // The attitude goes on the left of the product: a quarter turn about x then the landscape
    // turn is not the same as the other order.
    const float h = 0.70710677f;
    // Only y tells the two orders apart. The turn for 3 is (0, 0, h, -h); with the attitude on the
    // left y is -(h * h) = -0.5, with the turn on the left it would be +0.5, while x, z and w stay
    // the same.
    const SensorQuaternion q = RotateAttitudeToOrientation({h, 0, 0, h}, 3);
    EXPECT_NEAR(q.x, -0.5f, 1e-6f);
    EXPECT_NEAR(q.y, -0.5f, 1e-6f);
    EXPECT_NEAR(q.z, 0.5f, 1e-6f);
    EXPECT_NEAR(q.w, -0.5f, 1e-6f);
}

// Orientation 3 maps (x, y) to (-y, x), so (0.5, 0) arrives as (0, 0.5) and (0, 1) as (-1, 0). The
// second delta time is the gap between the stamps, 2.5 - 2.0 = 0.5.
TEST_F(SensorsTest, AccelerometerSamplesArriveRotatedAtTheSettingsFrequency)
{
    s_Orientation = 3;
    StartMotionSensors();
    motion->PushAccelerometerSample({{0.5, 0.0, -0.87}, 2.0});
    motion->PushAccelerometerSample({{0.0, 1.0, 0.0}, 2.5});
    FlushAccelerometerSamples();

    ASSERT_EQ(GetAccelerometerSampleCount(), 2);
    AccelerationEvent first, second;
    ASSERT_TRUE(GetAccelerometerSample(0, first));
    ASSERT_TRUE(GetAccelerometerSample(1, second));
    EXPECT_FLOAT_EQ(first.x, 0.0f);
    EXPECT_FLOAT_EQ(first.y, 0.5f);
    EXPECT_FLOAT_EQ(first.z, -0.87f);
    EXPECT_FLOAT_EQ(second.x, -1.0f);
    EXPECT_FLOAT_EQ(second.deltaTime, 0.5f);

    // A second start keeps the running accelerometer; a stop drops it, and samples taken
    // afterwards reach nobody.
    StartMotionSensors();
    StopMotionSensors();
    // Had this sample got through, the last x would be -9 after the turn instead of the -1 left by
    // the second sample.
    motion->PushAccelerometerSample({{9.0, 9.0, 9.0}, 3.0});
    FlushAccelerometerSamples();
    float last[3];
    GetLastAcceleration(last);
    EXPECT_FLOAT_EQ(last[0], -1.0f);
}

TEST_F(SensorsTest, AccelerometerFrequencyDecidesWhetherItStarts)
{
    // The platform's interval is 1 / frequency in single precision.
    for (int frequency : {60, 1, 0, -5})
    {
        // Each pass starts from a reset, so both sources are set again and the queue is emptied,
        // or an earlier sample could be counted here. The scripted hardware has to outlast this
        // reset, since motion is used below.
        ResetSensorsForTests();
        SetContentOrientationSource(&Orientation);
        SetAccelerometerFrequencySource(&Frequency);
        s_Frequency = frequency;
        ClearAccelerometerQueue();
        StartMotionSensors();
        motion->PushAccelerometerSample({{0.1, 0.2, 0.3}, 1.0});
        FlushAccelerometerSamples();
        // Frequencies 60 and 1 let the sample through; 0 and -5 keep the accelerometer off and the
        // count at 0.
        EXPECT_EQ(GetAccelerometerSampleCount(), frequency >= 1 ? 1 : 0) << frequency;
    }
}

TEST_F(SensorsTest, PerFrameSampleReportsGyroAndDeviceMotion)
{
    // Nothing running: zero vectors and the identity attitude.
    SampleMotionSensors();
    GyroState g = GetGyroState();
    EXPECT_EQ(g.rotationRate[0], 0.0f);
    EXPECT_EQ(g.gravity[2], 0.0f);
    EXPECT_EQ(g.attitude[3], 1.0f);

    // Different numbers show which source feeds which result: rotationRate comes from the gyro's
    // (1, 2, 3), rotationRateUnbiased from the device motion's (4, 5, 6).
    motion->SetGyro({1.0, 2.0, 3.0});
    DeviceMotionSample dm;
    dm.rotationRate = {4.0, 5.0, 6.0};
    dm.gravity = {0.0, -1.0, 0.0};
    dm.userAcceleration = {0.25, 0.0, 0.0};
    dm.attitude = {0.0, 0.0, 0.0, 1.0};
    motion->SetDeviceMotion(dm);

    // The gyroscope setting is off by default: the readings stay unused.
    StartMotionSensors();
    SampleMotionSensors();
    EXPECT_EQ(GetGyroState().rotationRate[0], 0.0f);
    StopMotionSensors();

    SetGyroscopeEnabled(true);
    // Orientation 2 flips x and y and keeps z: (1, 2, 3) reads (-1, -2, 3) and gravity y goes from
    // -1 to 1. The identity attitude becomes (0, 0, 1, 0).
    s_Orientation = 2;
    StartMotionSensors();
    SampleMotionSensors();
    g = GetGyroState();
    EXPECT_FLOAT_EQ(g.rotationRate[0], -1.0f);
    EXPECT_FLOAT_EQ(g.rotationRate[1], -2.0f);
    EXPECT_FLOAT_EQ(g.rotationRate[2], 3.0f);
    EXPECT_FLOAT_EQ(g.rotationRateUnbiased[0], -4.0f);
    EXPECT_FLOAT_EQ(g.gravity[1], 1.0f);
    EXPECT_FLOAT_EQ(g.userAcceleration[0], -0.25f);
    EXPECT_FLOAT_EQ(g.attitude[2], 1.0f);
    EXPECT_FLOAT_EQ(g.attitude[3], 0.0f);
}

TEST_F(SensorsTest, ControllerButtonsSetPerJoystickAndAnyJoystickKeysForOneFrame)
{
    controllers->Connect();
    // The first controller stays idle, so key 2 on and key 1 off show that joystick numbers follow
    // the order of connection.
    GameController& second = controllers->Connect();
    second.state.buttonA = {1.0f, true};
    Frame();
    EXPECT_TRUE(Key("joystick 2 button 14"));
    EXPECT_TRUE(Key("joystick button 14"));
    EXPECT_FALSE(Key("joystick 1 button 14"));
    EXPECT_EQ(Axis(2, 14), 1.0f);

    // The next read has to write the release back in three places: the joystick's key, the
    // any-joystick key and the axis.
    second.state.buttonA = {};
    Frame();
    EXPECT_FALSE(Key("joystick 2 button 14"));
    EXPECT_FALSE(Key("joystick button 14"));
    EXPECT_EQ(Axis(2, 14), 0.0f);
}

TEST_F(SensorsTest, ProfilesDecideWhichAxesAndButtonsAreRead)
{
    // These references are used after later Connect calls, so a controller's address must not
    // change when more are added.
    GameController& extended = controllers->Connect();
    GameController& standard = controllers->Connect();
    GameController& bare = controllers->Connect();
    // Equal readings on all three leave the profile as the only difference. The first keeps the
    // default profile: its sticks fill axes 0 to 3 with y negated, 0.5 becoming -0.5. The standard
    // profile puts the d-pad on axes 0 and 1, (-1, 1) becoming (-1, -1), and leaves 2 and 3 at 0.
    for (GameController* c : {&extended, &standard, &bare})
    {
        c->state.leftStickX = 0.25f;
        c->state.leftStickY = 0.5f;
        c->state.rightStickX = -0.75f;
        c->state.rightStickY = 1.0f;
        c->state.dpadX = -1.0f;
        c->state.dpadY = 1.0f;
        c->state.dpadUp = {1.0f, true};
        c->state.leftTrigger = {0.3f, false}; // a light touch moves the axis but is no press
        c->state.buttonX = {1.0f, true};
    }
    standard.state.profile = kControllerProfileStandard;
    bare.state.profile = kControllerProfileNone;
    Frame();

    const struct
    {
        int joystick;
        float axes[4];
        float up, leftTrigger, x;
    } cases[] = {
        {1, {0.25f, -0.5f, -0.75f, -1.0f}, 1.0f, 1.0f, 1.0f},
        {2, {-1.0f, -1.0f, 0.0f, 0.0f}, 1.0f, 0.0f, 1.0f},
        {3, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        for (int a = 0; a < 4; ++a)
            EXPECT_EQ(Axis(c.joystick, a), c.axes[a]) << c.joystick << " axis " << a;
        EXPECT_EQ(Axis(c.joystick, 4), c.up) << c.joystick;
        EXPECT_EQ(Axis(c.joystick, 10), c.leftTrigger) << c.joystick;
        EXPECT_EQ(Axis(c.joystick, 15), c.x) << c.joystick;
    }
    EXPECT_TRUE(Key("joystick 1 button 4"));
    EXPECT_TRUE(Key("joystick 2 button 15"));
    EXPECT_FALSE(Key("joystick 1 button 10"));
    EXPECT_FALSE(Key("joystick 3 button 4"));
    // Joystick 3 is read last and reports no button, which must not clear the shared key that the
    // earlier ones set.
    EXPECT_TRUE(Key("joystick button 4"));
}

// Motion fills 13 axes: gravity 15 to 17, user acceleration 18 to 20, rotation rate 21 to 23,
// attitude 24 to 27. Button X puts 1 on axis 15 and gravity x then replaces it with 0.1, while key
// 15 stays down. In the other order axis 15 would read 1.
TEST_F(SensorsTest, ControllerMotionFillsTheUpperAxesAfterTheButtons)
{
    GameController& pad = controllers->Connect();
    pad.state.buttonX = {1.0f, true}; // button 15 shares axis 15 with gravity x
    pad.state.hasMotion = true;
    pad.state.motion.gravity = {0.1, 0.2, 0.3};
    pad.state.motion.userAcceleration = {0.4, 0.5, 0.6};
    pad.state.motion.rotationRate = {0.7, 0.8, 0.9};
    pad.state.motion.attitude = {0.0, 0.6, 0.0, 0.8};
    s_Orientation = 2; // controller motion is not turned with the screen
    Frame();
    const float expected[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.0f, 0.6f, 0.0f, 0.8f};
    for (int k = 0; k < 13; ++k)
        EXPECT_FLOAT_EQ(Axis(1, 15 + k), expected[k]) << 15 + k;
    EXPECT_TRUE(Key("joystick 1 button 15"));
}

TEST_F(SensorsTest, PauseShowsAsButtonZeroForOneFrameAndTwoPausesCancel)
{
    GameController* pads[5];
    for (GameController*& p : pads)
        p = &controllers->Connect();
    Frame(); // installs the pause handlers
    for (GameController* p : pads)
        ASSERT_NE(p->GetPauseHandler(), nullptr);

    // Presses between two frames act like a flipped mark: one shows as button 0 at the next read,
    // two leave nothing to show.
    pads[0]->PressPause();
    pads[1]->PressPause();
    pads[1]->PressPause();
    pads[4]->PressPause(); // beyond the fourth: no pause mark
    Frame();
    EXPECT_TRUE(Key("joystick 1 button 0"));
    EXPECT_TRUE(Key("joystick button 0"));
    EXPECT_FALSE(Key("joystick 2 button 0"));
    EXPECT_FALSE(Key("joystick 5 button 0"));

    Frame();
    EXPECT_FALSE(Key("joystick 1 button 0"));
    EXPECT_FALSE(Key("joystick button 0"));

    // A handler someone else installed stays.
    GameController& own = controllers->Connect();
    // Set before the first Frame that sees this controller, so the read meets a handler already in
    // place and must leave it alone.
    own.SetPauseHandler([](GameController*) {});
    const GameController::PauseHandler before = own.GetPauseHandler();
    Frame();
    EXPECT_EQ(own.GetPauseHandler(), before);
}

TEST_F(SensorsTest, WithoutTheFrameworkOnlyTheAnyJoystickKeysAreReleased)
{
    SetGameControllerFrameworkForTests(nullptr);
    for (int code = 0; code < kKeyCodeCount; ++code)
        input->SetKeyState(code, true);
    Frame();
    // The 17 any-joystick codes, buttons 0 to 16, are released even with no framework;
    // per-joystick keys keep their last state. Code 0 is set above but not checked.
    for (int code = 1; code < kKeyCodeCount; ++code)
    {
        const bool anyJoystick = code >= kKeyCodeJoystickButton0 && code < kKeyCodeJoystickButton0 + 17;
        EXPECT_EQ(input->GetKey(code), !anyJoystick) << KeyCodeToString(code);
    }
}

TEST_F(SensorsTest, ControllersPastTheLastJoystickRowAreHarmless)
{
    // Thirteen controllers go past the last row, where writing a key or an axis would miss the
    // tables. Joystick 11 must still be read in full.
    for (int i = 0; i < 13; ++i)
        controllers->Connect().state.buttonB = {1.0f, true};
    Frame();
    EXPECT_TRUE(Key("joystick 11 button 13"));
    EXPECT_TRUE(Key("joystick button 13"));
    EXPECT_EQ(Axis(11, 13), 1.0f);
}

TEST_F(SensorsTest, InstalledHooksRunJoysticksAfterTheTouchFrame)
{
    EngineShellHooks hooks;
    InstallSensorShellHooks(hooks);
    ASSERT_NE(hooks.publishTouchFrame, nullptr);
    const uint32_t frame = GetTouchFrameNumber();
    controllers->Connect().state.buttonY = {1.0f, true};
    // Stands in for Frame(): this one call has to raise the touch frame number by 1 and also read
    // the controllers, so button Y shows as button 12.
    hooks.publishTouchFrame();
    EXPECT_EQ(GetTouchFrameNumber(), frame + 1);
    EXPECT_TRUE(Key("joystick 1 button 12"));
    EXPECT_EQ(hooks.startMotionSensors, &StartMotionSensors);
    EXPECT_EQ(hooks.sampleMotionSensors, &SampleMotionSensors);
}

TEST_F(SensorsTest, TheProgramsInstallerWiresEngineAndShell)
{
    // Switched on first, because off is the default and the installer's switching it off could not
    // be seen otherwise.
    SetGyroscopeEnabled(true);
    // This also replaces the fixture's orientation source, which would report 1 and not the 0
    // expected below.
    InstallShellInputServices();
    const EngineShellHooks& engine = GetEngineShellHooks();
    const ShellServiceHooks& shell = GetShellServiceHooks();
    EXPECT_FALSE(IsGyroscopeEnabled());
    EXPECT_EQ(engine.publishTouchFrame, &FeedInputScriptAndPublishTouches);
    EXPECT_EQ(engine.sampleMotionSensors, &SampleMotionSensors);
    EXPECT_EQ(shell.keyboardInitialize, &InitializeShellKeyboard);
    EXPECT_EQ(shell.startMotionSensors, &StartMotionSensors);
    EXPECT_EQ(shell.stopMotionSensors, &StopMotionSensors);
    EXPECT_NE(shell.keyboardStartReorientation, nullptr);
    // Without an engine view the content orientation is unknown and vectors pass unchanged.
    EXPECT_EQ(GetSensorContentOrientation(), 0);
    // Both hook tables are global and would carry these services into later tests.
    ResetEngineShellHooks();
    ResetShellServiceHooks();
}

TEST_F(SensorsTest, LocationDelegateReportsTheLastFixAndTurnsHeadings)
{
    EXPECT_EQ(GetLocationServiceStatus(), kLocationServiceStopped);
    StartLocationService(true);
    LocationManager* manager = GetLocationManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetDesiredAccuracy(), kLocationAccuracyKilometer);
    EXPECT_EQ(manager->GetDistanceFilter(), 500.0);
    EXPECT_FALSE(manager->GetDelegate()->ShouldDisplayHeadingCalibration());

    PlatformLocation older, newer;
    older.latitude = 1.0;
    newer.timestamp = 1.7e9;
    newer.latitude = 52.5;
    newer.longitude = 13.4;
    newer.altitude = 34.0;
    newer.horizontalAccuracy = 65.0;
    newer.verticalAccuracy = 10.0;
    // With two fixes in one report the last in the list counts: latitude 52.5, not 1.0.
    ASSERT_TRUE(manager->ReportLocations({older, newer}));
    EXPECT_EQ(GetLocationServiceStatus(), kLocationServiceRunning);
    const LocationSample l = GetLocationData();
    EXPECT_EQ(l.timestamp, 1.7e9);
    EXPECT_FLOAT_EQ(l.latitude, 52.5f);
    EXPECT_FLOAT_EQ(l.verticalAccuracy, 10.0f);

    // Orientation 3 adds 90 degrees and wraps at 360: 10 becomes 100, and 350 becomes 440 - 360 =
    // 80. The raw field turns like a vector, (1, 2) to (-2, 1).
    s_Orientation = 3;
    PlatformHeading heading;
    heading.magneticHeading = 10.0;
    heading.trueHeading = 350.0;
    heading.x = 1.0;
    heading.y = 2.0;
    heading.z = 3.0;
    heading.timestamp = 5.0;
    ASSERT_TRUE(manager->ReportHeading(heading));
    EXPECT_EQ(GetHeadingServiceStatus(), kLocationServiceRunning);
    const HeadingSample h = GetHeadingData();
    EXPECT_FLOAT_EQ(h.magneticHeading, 100.0f);
    EXPECT_FLOAT_EQ(h.trueHeading, 80.0f);
    EXPECT_FLOAT_EQ(h.rawX, -2.0f);
    EXPECT_FLOAT_EQ(h.rawY, 1.0f);
    EXPECT_EQ(h.timestamp, 5.0);

    // One error marks both services as failed, though both were running.
    ASSERT_TRUE(manager->ReportError(1));
    EXPECT_EQ(GetLocationServiceStatus(), kLocationServiceFailed);
    EXPECT_EQ(GetHeadingServiceStatus(), kLocationServiceFailed);

    StopLocationService();
    EXPECT_EQ(GetLocationServiceStatus(), kLocationServiceStopped);
    // The manager fetched before the stop is used again here, so it has to outlive the stop.
    EXPECT_FALSE(manager->ReportLocations({newer}));
}

// The whole path from SDL2's game controller interface, with a virtual controller.
TEST_F(SensorsTest, VirtualSdlControllerReachesTheJoystickKeys)
{
    // The scripted framework goes first so that SDL's can take its place; controllers must not be
    // used from here on.
    ResetGameControllerFrameworkForTests();
    GameControllerFramework* framework = LoadGameControllerFramework();
    if (framework == nullptr)
        GTEST_SKIP() << "SDL2's game controller interface does not start here";
    // Returns a device index, or a negative number on failure. Opening that index gives the handle
    // through which the test sets buttons and axes.
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                 SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    ASSERT_NE(joystick, nullptr);

    Frame(); // picks the controller up
    ASSERT_EQ(framework->Controllers().size(), 1u);
    // SDL applies virtual values at its next joystick update, so they show only after the next
    // Frame.
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, 32767); // pushed down
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_START, 1);
    Frame(); // the pause press is seen and reported with this frame
    EXPECT_TRUE(Key("joystick 1 button 14"));
    EXPECT_FLOAT_EQ(Axis(1, 1), 1.0f);
    EXPECT_TRUE(Key("joystick 1 button 0"));
    Frame(); // still held: no new press
    EXPECT_FALSE(Key("joystick 1 button 0"));

    // Button A is still held when the device goes away, so the any-joystick key going off shows
    // that a disconnect leaves no key stuck.
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(device);
    Frame();
    EXPECT_TRUE(framework->Controllers().empty());
    EXPECT_FALSE(Key("joystick button 14"));
    ResetGameControllerFrameworkForTests();
}
}
