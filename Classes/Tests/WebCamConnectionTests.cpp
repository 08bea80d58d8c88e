// The shell's cameras behind the engine's web-camera texture: captured frames reach the texture as
// a texture and as pixels, and a movie file stands in for a camera that Play starts and Stop ends.
#include <gtest/gtest.h>

#include "Classes/Tests/AppShellFixture.h"
#include "Classes/Tests/VideoFakes.h"
#include "Classes/ZavelAppController.h"
#include "Classes/Zavel/CameraCapture.h"
#include "Classes/Zavel/WebCamConnection.h"
#include "Platform/Media/Tests/TestClip.h"
#include "Platform/UIKit/UIApplication.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Textures/WebCamTexture.h"

void QueueTexturesClassRegistrations();

namespace
{
using namespace video_fakes;

// An engine web-camera texture, destroyed with its scope.
struct ScopedWebCam
{
    ScopedWebCam()
    {
        ClassRegistry::StaticInitialize();
        if (ClassRegistry::FindClass(WebCamTexture::kClassID) == nullptr)
        {
            if (ClassRegistry::FindClass(Texture::kClassID) == nullptr)
            {
                if (ClassRegistry::FindClass(NamedObject::kClassID) == nullptr)
                    QueueObjectModelClassRegistrations();
                QueueTexturesClassRegistrations();
            }
            else
                ClassRegistry::QueueRegistration(WebCamTexture::kClassID, &WebCamTexture::RegisterClass, nullptr, nullptr, nullptr);
            ClassRegistry::RegisterAllQueued();
        }
        texture = static_cast<WebCamTexture*>(ClassRegistry::CreateObject(WebCamTexture::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }
    ~ScopedWebCam()
    {
        texture->CleanupBeforeDelete();
        Object::DestroyAndFree(texture);
    }
    WebCamTexture* texture = nullptr;
};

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
} // namespace

TEST(WebCamConnection, CameraFramesReachTheWebCamTexture)
{
    SetWebCamFrameArrivedCallback(nullptr);
    ConnectWebCamToShell();
    ScopedWebCam webcam;
    const uintptr_t native = CaptureOneFrame(*webcam.texture);
    SetWebCamFrameArrivedCallback(nullptr);
    SetWebCamBackend(nullptr);
    EXPECT_NE(native, 0u);
    EXPECT_TRUE(webcam.texture->GetDidUpdateThisFrame());
}

// With a movie file standing in for the camera, Play captures it: its pictures reach the texture
// at their own times, as textures and as pixels, Pause holds them and Stop ends the capture.
TEST(WebCamConnection, AMovieCameraPlaysIntoTheTextureUntilStopped)
{
    media_test::TempFolder folder;
    const std::string path = folder.File("lobby camera.mkv");
    std::string error;
    ASSERT_TRUE(media::WriteMovie(path, media_test::ClipSpec(media::MovieWriteSpec::kFFV1), error)) << error; // 64 x 32, 10 frames
    FakeTextureCacheBackend backend;
    backend.Install();
    UIApplicationDelegate app;
    UIApplication::ResetForTests();
    UIApplication::Shared().Launch(app, nullptr);
    SetWebCamMovieFile(path);
    ConnectWebCamToShell();
    {
        const std::vector<WebCamDeviceInfo> devices = GetWebCamBackend()->listDevices();
        ASSERT_FALSE(devices.empty());
        EXPECT_EQ(devices.front().name, "lobby camera.mkv") << "the movie camera comes first";

        ScopedWebCam webcam;
        WebCamTexture& t = *webcam.texture;
        t.SetDeviceName("lobby camera.mkv");
        ASSERT_TRUE(t.Play());
        EXPECT_TRUE(t.IsPlaying());
        for (int pass = 0; pass < 20 && t.GetNativeTexture() == 0; ++pass)
            UIApplication::Shared().RunOnePass(0.02);
        EXPECT_NE(t.GetNativeTexture(), 0u);
        EXPECT_TRUE(t.GetDidUpdateThisFrame());
        EXPECT_EQ(t.GetDataWidth(), 64);
        EXPECT_EQ(t.GetDataHeight(), 32);
        // A picture of the movie: the top row's colour of one of its frames is in the last row of
        // the pixels, as RGBA.
        ASSERT_EQ(t.GetPixels32().size(), 64u * 32 * 4);
        const uint8_t* lastRow = t.GetPixels32().data() + size_t(31) * 64 * 4;
        bool found = false;
        for (int frame = 0; frame < 10 && !found; ++frame)
        {
            uint8_t top[4];
            media_test::TopColour(frame, top);
            found = lastRow[0] == top[2] && lastRow[1] == top[1] && lastRow[2] == top[0];
        }
        EXPECT_TRUE(found) << int(lastRow[0]) << " " << int(lastRow[1]) << " " << int(lastRow[2]);

        t.Pause();
        ClearWebCamFrameFlags();
        for (int pass = 0; pass < 10; ++pass)
            UIApplication::Shared().RunOnePass(0.02);
        EXPECT_FALSE(t.GetDidUpdateThisFrame()) << "a held camera gives no pictures";
        ASSERT_TRUE(t.Play());
        t.Stop();
        EXPECT_FALSE(t.IsPlaying());
        EXPECT_EQ(backend.liveTextures, 0) << "the capture let its texture go";

        // A camera that is not there is refused with the reason.
        t.SetDeviceName("/dev/no-such-camera");
        EXPECT_FALSE(t.Play());
    }
    SetWebCamMovieFile(std::string());
    SetWebCamBackend(nullptr);
    SetWebCamFrameArrivedCallback(nullptr);
    UIApplication::ResetForTests();
    backend.Uninstall();
}

// The program connects the camera itself when it launches.
TEST_F(AppShellTest, LaunchConnectsTheCameraToTheWebCamTexture)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    SetWebCamFrameArrivedCallback(nullptr);
    SetWebCamBackend(nullptr);
    UIApplication::Shared().Launch(*app, &events);
    EXPECT_NE(GetWebCamBackend(), nullptr);
    ScopedWebCam webcam;
    const uintptr_t native = CaptureOneFrame(*webcam.texture);
    SetWebCamFrameArrivedCallback(nullptr);
    EXPECT_NE(native, 0u);
}
