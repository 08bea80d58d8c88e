// Camera capture on this machine: frames from a source reach the controller as textures, and a
// machine or path without a camera says so.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "Classes/Tests/VideoFakes.h"
#include "Classes/Zavel/V4L2CaptureDevice.h"
#include "Platform/Media/Tests/TestClip.h"
#include "Platform/Media/VideoCapture.h"
#include "Platform/UIKit/UIApplication.h"

namespace
{
// An in-memory source that hands out its frames in the order they were added.
struct QueuedFrames : media::CaptureFrameSource
{
    bool ReadFrame(media::MovieFrame& frame, std::string& error) override
    {
        // The text is set before the queue is looked at. An empty queue with no text means no
        // frame yet; with text it means the source has failed.
        error = failure;
        if (frames.empty())
            return false;
        frame = std::move(frames.front());
        frames.pop_front();
        return true;
    }
    void Add(int width, int height, uint8_t blue)
    {
        media::MovieFrame f;
        f.width = width;
        f.height = height;
        // One value fills all four channels, alpha included, so frames of the same size differ
        // only in this byte and in their time.
        f.bgra.assign(size_t(width) * height * 4, blue);
        // The time comes from the queue's present length: the first frame added gets 0/30, the
        // second 1/30. Adding after frames were taken out would count from the shorter queue.
        f.time = {int64_t(frames.size()), 30};
        frames.push_back(std::move(f));
    }
    std::deque<media::MovieFrame> frames;
    std::string failure;
};

std::vector<uintptr_t> s_Arrived;

class CameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        backend.Install();
        SetCameraPermissionSource([] { return 1; });
        SetWebCamFrameArrivedCallback([](uintptr_t texture, void*) { s_Arrived.push_back(texture); });
        s_Arrived.clear();
        // The application object is shared by the whole process, so each test starts it afresh.
        // Its run loop is what polls a started capture.
        UIApplication::ResetForTests();
        UIApplication::Shared().Launch(app, nullptr);
    }
    void TearDown() override
    {
        // Capture stops first, while the run loop that polls it and the backend that releases its
        // textures are still in place.
        capture.Stop();
        UIApplication::ResetForTests();
        SetWebCamFrameArrivedCallback(nullptr);
        SetCameraPermissionSource(nullptr);
        backend.Uninstall();
    }
    UIApplicationDelegate app;
    video_fakes::FakeTextureCacheBackend backend;
    video_fakes::FakeCamera camera;
    QueuedFrames source;
    // Declared last and so destroyed first: it is given pointers to the source and the camera
    // above.
    CameraCapture capture;
};
} // namespace

TEST_F(CameraTest, FramesFromTheSourceArriveAsTexturesOnTheRunLoop)
{
    // Six frames are more than the four that one pass takes, so both the limit and the remainder
    // show.
    for (int i = 0; i < 6; ++i)
        source.Add(32, 24, uint8_t(i));
    ASSERT_TRUE(capture.OpenSource(&source, &camera, 640, 480, 30.0f));
    EXPECT_EQ(capture.Poll(), 0) << "nothing before the start";
    std::string error;
    ASSERT_TRUE(capture.Start(error)) << error;
    UIApplication::Shared().RunOnePass(0);
    EXPECT_EQ(s_Arrived.size(), 4u) << "four per pass at most";
    // At most 50 passes of 0.02 s, about one second: if the link does not fire, the assertion
    // below fails instead of the test hanging.
    for (int pass = 0; pass < 50 && s_Arrived.size() < 6; ++pass)
        UIApplication::Shared().RunOnePass(0.02); // the link fires at the display's rate
    ASSERT_EQ(s_Arrived.size(), 6u);
    EXPECT_NE(s_Arrived.front(), 0u);
    EXPECT_NE(s_Arrived[0], s_Arrived[1]) << "each frame its own texture";
    // The controller reports the frames' own size, not the 640 x 480 that was asked for.
    EXPECT_EQ(capture.GetController().GetWidth(), 32u);
    EXPECT_EQ(capture.GetController().GetHeight(), 24u);
    EXPECT_EQ(backend.liveTextures, 1) << "only the last frame's texture is kept";

    source.failure = "VIDIOC_DQBUF: No such device";
    testing::internal::CaptureStdout();
    // The queue is empty by now, so the read fails with the text above. Poll counts no frame and
    // prints the error.
    EXPECT_EQ(capture.Poll(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[camera]Error: VIDIOC_DQBUF: No such device\n");

    capture.Stop();
    EXPECT_EQ(backend.liveTextures, 0);
    EXPECT_FALSE(capture.GetController().IsRunning());
}

// Without a camera, a movie file stands in for one: its frames reach the engine as textures at
// their own times, over and over.
TEST_F(CameraTest, AMovieFileStandsInForTheCamera)
{
    media_test::TempFolder folder;
    const std::string path = folder.File("camera.mkv");
    std::string error;
    ASSERT_TRUE(media::WriteMovie(path, media_test::ClipSpec(media::MovieWriteSpec::kFFV1), error)) << error; // 10 frames, 10 a second
    double clock = 50.0;
    // The source reads time through this lambda, so the test moves the movie on by changing clock
    // and does not have to sleep.
    media::MovieFileFrameSource file([&clock] { return clock; });
    ASSERT_TRUE(file.Open(path, error)) << error;
    EXPECT_EQ(file.GetWidth(), 64);
    ASSERT_TRUE(capture.OpenSource(&file, &camera, 64, 32, 10.0f));
    ASSERT_TRUE(capture.Start(error)) << error;
    // Polls until no further frame is due. This ends because the clock stands still meanwhile.
    auto pollAll = [&] {
        while (capture.Poll() > 0)
        {
        }
    };
    pollAll();
    EXPECT_EQ(s_Arrived.size(), 1u) << "the first frame at once";
    clock += 0.35;
    pollAll();
    // The frames due by 0.35 s are those at 0, 0.1, 0.2 and 0.3 s.
    EXPECT_EQ(s_Arrived.size(), 4u) << "then each at its time";
    clock += 0.9; // 1.25 s: the ten frames, then the movie again from its start
    pollAll();
    // By 1.25 s the ten frames at 0 to 0.9 s have come, then the first three of the second round
    // at 1.0, 1.1 and 1.2 s: 13 in all.
    EXPECT_EQ(s_Arrived.size(), 13u);
    EXPECT_EQ(capture.GetController().GetWidth(), 64u);
    EXPECT_EQ(capture.GetController().GetHeight(), 32u);
    capture.Stop();

    // A file that is not a movie stands in for nothing.
    std::ofstream(folder.File("notes.mkv")) << "no pictures here";
    media::MovieFileFrameSource notMovie;
    EXPECT_FALSE(notMovie.Open(folder.File("notes.mkv"), error));
    EXPECT_FALSE(error.empty());
    media::MovieFrame frame;
    // After a failed Open the source counts as closed, and reading from it gives an error of its
    // own.
    EXPECT_FALSE(notMovie.ReadFrame(frame, error));
    EXPECT_EQ(error, "no movie is open");
}

TEST_F(CameraTest, NoCameraIsReportedCleanly)
{
    std::string error;
    EXPECT_FALSE(capture.Start(error));
    EXPECT_EQ(error, "no camera is open");

    // The first path does not exist. The second exists and can be opened but is no capture device,
    // so it needs a different message.
    const struct
    {
        const char* path;
        const char* says;
    } cases[] = {
        {"/dev/video-none-here", "no video capture device at /dev/video-none-here"},
        {"/dev/null", "/dev/null is not a video capture device"},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(capture.Open(c.path, 640, 480, 30.0f, error)) << c.path;
        EXPECT_EQ(error, c.says);
        EXPECT_FALSE(capture.GetController().HasSession());
    }
    // What follows depends on the machine, so it comes last: the checks above have run even where
    // the rest is skipped.
    if (!media::ListCaptureDevices().empty())
        GTEST_SKIP() << "this machine has a camera: the no-camera answer is not reachable";
    EXPECT_FALSE(capture.Open("", 640, 480, 30.0f, error));
    EXPECT_EQ(error, "no camera: this machine has no video capture device");
}

TEST_F(CameraTest, WithoutPermissionNothingIsCaptured)
{
    SetCameraPermissionSource([] { return 2; });
    source.Add(8, 8, 1);
    EXPECT_FALSE(capture.OpenSource(&source, &camera, 640, 480, 30.0f));
    std::string error;
    EXPECT_FALSE(capture.Start(error));
    EXPECT_EQ(capture.Poll(), 0);
    // The frame is still queued, so the source was not read at all.
    EXPECT_EQ(source.frames.size(), 1u);
}
