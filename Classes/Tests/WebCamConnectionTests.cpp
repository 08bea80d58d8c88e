#include <gtest/gtest.h>

#include "Classes/Tests/AppShellFixture.h"
#include "Classes/Tests/VideoFakes.h"
#include "Classes/ZavelAppController.h"
#include "Classes/Zavel/CameraCapture.h"
#include "Classes/Zavel/WebCamConnection.h"
#include "Runtime/Textures/WebCamTexture.h"

namespace
{
using namespace video_fakes;

// One captured frame through a running capture whose user data is the web-camera texture; the
// native texture the frame became, or 0 when none was made.
uintptr_t CaptureOneFrame(WebCamTexture& webcam)
{
    FakeTextureCacheBackend backend;
    backend.Install();
    SetCameraPermissionSource([] { return 1; });
    FakeCamera camera;
    camera.ranges = {Range(2, 30)};
    uintptr_t made = 0;
    FakeImage frame(640, 480); // held by the capture until it stops
    {
        CameraCaptureController controller;
        if (controller.InitCapture(&camera, 640, 480, 30.0f))
        {
            controller.SetUserData(&webcam);
            controller.Start();
            controller.CaptureOutput({&frame, 0, 30});
            made = webcam.GetNativeTexture();
        }
    }
    SetCameraPermissionSource(nullptr);
    backend.Uninstall();
    return made;
}

TEST(WebCamConnection, CameraFramesReachTheWebCamTexture)
{
    SetWebCamFrameArrivedCallback(nullptr);
    ConnectWebCamToShell();
    WebCamTexture webcam;
    const uintptr_t native = CaptureOneFrame(webcam);
    SetWebCamFrameArrivedCallback(nullptr);
    EXPECT_NE(native, 0u);
    EXPECT_TRUE(webcam.GetDidUpdateThisFrame());
}

// The program connects the camera itself when it launches.
TEST_F(AppShellTest, LaunchConnectsTheCameraToTheWebCamTexture)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    SetWebCamFrameArrivedCallback(nullptr);
    UIApplication::Shared().Launch(*app, &events);
    WebCamTexture webcam;
    const uintptr_t native = CaptureOneFrame(webcam);
    SetWebCamFrameArrivedCallback(nullptr);
    EXPECT_NE(native, 0u);
    EXPECT_TRUE(webcam.GetDidUpdateThisFrame());
}
}
