/*
 * Drives the camera capture controller with a fake camera and a fake texture cache, so the results
 * do not depend on a real device. The fixture installs the cache backend, a permission source and
 * a frame callback for each test and takes them out afterwards. The hooks capture nothing, so they
 * work through file-level variables that SetUp resets. Two tests call the preset and frame rate
 * pickers directly; the others take a controller through init, start, frames, pause and stop, or
 * through a refused init.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include <vector>

#include "Classes/Tests/VideoFakes.h"
#include "Classes/Zavel/CameraCapture.h"

namespace
{
using namespace video_fakes;

// What the permission hook answers. Init goes ahead with 0 and is refused with 2.
int s_Permission = 0;
std::vector<uintptr_t> s_Frames;

class CameraCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        backend.Install();
        s_Permission = 0;
        s_Frames.clear();
        SetCameraPermissionSource([] { return s_Permission; });
        SetWebCamFrameArrivedCallback([](uintptr_t texture, void* userData) {
            // The address of s_Frames doubles as the user data, so a test that delivers frames
            // must pass it to SetUserData first.
            EXPECT_EQ(userData, &s_Frames);
            s_Frames.push_back(texture);
        });
        // Both ranges start at 2, so the pickers can tell them apart only by the top rate or by
        // their order.
        camera.ranges = {Range(2, 30), Range(2, 60)};
    }
    void TearDown() override
    {
        // Stop has to come before Uninstall: the controller's cache and textures are released
        // through the backend that made them.
        controller.Stop();
        SetCameraPermissionSource(nullptr);
        SetWebCamFrameArrivedCallback(nullptr);
        backend.Uninstall();
    }
    FakeTextureCacheBackend backend;
    FakeCamera camera;
    CameraCaptureController controller;
};

// The expected indexes follow the widths 352, 640, 1280 and 1920. A width the session cannot use
// is passed over, and only when all four are unusable does the answer become kCapturePresetHigh.
TEST_F(CameraCaptureTest, PresetIsTheNearestWidthTheSessionCanUse)
{
    const struct
    {
        int width;
        std::vector<int> unsupported;
        int preset; // index, or kCapturePresetHigh
    } cases[] = {
        {800, {}, 1},           // 640 (160 away) against 1280 (480)
        {1000, {}, 2},          // 1280 (280) against 640 (360)
        {960, {}, 1},           // a tie of 320 keeps the earlier preset
        {100, {}, 0},
        {5000, {}, 3},
        {100000, {}, 3},        // far wider than any camera: the widest preset, nothing overflows
        {-100000, {}, 0},
        {INT32_MIN, {}, 0},
        {1000, {1280}, 1},      // the nearest the session can use
        {300, {352}, 1},        // the first one can be unusable too
        {640, {352, 640, 1280, 1920}, kCapturePresetHigh},
    };
    for (const auto& c : cases)
    {
        camera.unsupportedWidths = c.unsupported;
        EXPECT_EQ(PickCapturePreset(camera, c.width, 0), c.preset) << c.width;
    }
}

TEST_F(CameraCaptureTest, FrameRateRangeIsTheNearestFirstOnTies)
{
    EXPECT_EQ(PickFrameRateRange(camera, 60.0f), 1);
    EXPECT_EQ(PickFrameRateRange(camera, 24.0f), 0); // both reach 24: the first wins
    EXPECT_EQ(PickFrameRateRange(camera, 1.0f), 0);
    camera.ranges = {Range(2, 15), Range(20, 24)};
    // 30 lies above both ranges: it is 6 away from 24 and 15 away from 15, so the second range is
    // nearer.
    EXPECT_EQ(PickFrameRateRange(camera, 30.0f), 1);
    camera.ranges.clear();
    // With nothing to choose from the answer is -1, which is not a valid index.
    EXPECT_EQ(PickFrameRateRange(camera, 30.0f), -1);
    camera.activeFormat = false;
    EXPECT_EQ(PickFrameRateRange(camera, 30.0f), -1);
}

TEST_F(CameraCaptureTest, InitConfiguresTheDeviceOrTheOutput)
{
    ASSERT_TRUE(controller.InitCapture(&camera, 1280, 720, 60.0f));
    EXPECT_TRUE(controller.HasSession());
    EXPECT_EQ(controller.GetPreset(), 2);
    EXPECT_TRUE(controller.DiscardsLateFrames());
    EXPECT_EQ(camera.minDuration.timescale, 60); // the 2..60 range's durations
    // A duration is the inverse of a rate, so the shortest one carries the top rate and the
    // longest one the bottom rate.
    EXPECT_EQ(camera.maxDuration.timescale, 2);
    EXPECT_FALSE(controller.GetOutputMinFrameDuration().IsValid());
    EXPECT_EQ(camera.locks, camera.unlocks);

    // Without an active format the device keeps its rates and the output is limited instead.
    FakeCamera plain;
    plain.activeFormat = false;
    CameraCaptureController other;
    ASSERT_TRUE(other.InitCapture(&plain, 640, 480, 30.0f));
    EXPECT_FALSE(plain.minDuration.IsValid());
    EXPECT_EQ(other.GetOutputMinFrameDuration().value, 1);
    EXPECT_EQ(other.GetOutputMinFrameDuration().timescale, 30);
}

TEST_F(CameraCaptureTest, RefusalsTouchNothing)
{
    s_Permission = 2;
    EXPECT_FALSE(controller.InitCapture(&camera, 640, 480, 30.0f));
    // No lock was taken, so permission is checked before the device is touched.
    EXPECT_EQ(camera.locks, 0);
    EXPECT_FALSE(controller.HasSession());
    EXPECT_EQ(backend.liveCaches, 0);

    s_Permission = 1;
    // Permission now passes and the camera gives no input, so this refusal comes later but must
    // still leave no session or cache behind.
    camera.input = false;
    EXPECT_FALSE(controller.InitCapture(&camera, 640, 480, 30.0f));
    EXPECT_FALSE(controller.HasSession());
    EXPECT_EQ(backend.liveCaches, 0);
}

TEST_F(CameraCaptureTest, FramesBecomeTexturesForTheEngine)
{
    ASSERT_TRUE(controller.InitCapture(&camera, 640, 480, 30.0f));
    controller.SetUserData(&s_Frames);
    // The size comes from arriving frames, so it is zero until the first one, whatever InitCapture
    // asked for.
    EXPECT_EQ(controller.GetWidth(), 0u);
    controller.Start();
    EXPECT_TRUE(controller.IsRunning());
    FakeImage frame(640, 480);
    controller.CaptureOutput({&frame, 0, 30});
    controller.CaptureOutput({&frame, 1, 30});
    ASSERT_EQ(s_Frames.size(), 2u);
    EXPECT_NE(s_Frames[0], 0u);
    EXPECT_EQ(controller.GetWidth(), 640u);
    EXPECT_EQ(controller.GetHeight(), 480u);
    controller.Pause();
    EXPECT_FALSE(controller.IsRunning());
    controller.Stop();
    EXPECT_FALSE(controller.HasSession());
    // One reference is left on the image, so the controller gave back what it took for both
    // deliveries.
    EXPECT_EQ(frame.references, 1);
    EXPECT_EQ(backend.liveCaches, 0);
    EXPECT_EQ(backend.liveTextures, 0);
}
}
