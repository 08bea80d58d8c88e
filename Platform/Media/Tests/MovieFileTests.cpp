/*
 * Tests MovieFile against clips that WriteMovie makes on the spot, so no sample files are needed.
 * The fixture writes and opens a fresh clip for each test and runs the tests once per container
 * and codec pair, comparing pixels, times and sound with the values from TestClip.h. Separate
 * tests cover files that cannot be opened and a file with sound only.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "Platform/Media/MovieFile.h"
#include "Platform/Media/Tests/TestClip.h"

using media::MovieFile;
using media::MovieFrame;
using media::MovieWriteSpec;
using namespace media_test;

namespace
{
struct ClipCase
{
    const char* file;
    MovieWriteSpec::Codec codec;
    int tolerance; // per channel: 0 for the lossless codec
};

// FFV1 must return the exact bytes, while MJPEG is lossy and may be off by up to 12 of 255 in a
// channel.
const ClipCase kClips[] = {
    {"clip.mkv", MovieWriteSpec::kFFV1, 0},
    {"clip.avi", MovieWriteSpec::kMJPEG, 12},
};

class MovieFileTest : public ::testing::TestWithParam<ClipCase>
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on an open
    // movie.
    void SetUp() override
    {
        path = folder.File(GetParam().file);
        std::string error;
        ASSERT_TRUE(media::WriteMovie(path, ClipSpec(GetParam().codec), error)) << error;
        ASSERT_TRUE(movie.Open(path, error)) << error;
    }

    // Pixels are found without row padding: x 32, y 4 in a frame 64 wide starts at byte (4 * 64 +
    // 32) * 4 = 1152. Blue, green and red get the codec's tolerance, but alpha must be exactly
    // 255.
    void ExpectPixel(const MovieFrame& f, int x, int y, const uint8_t want[4], const std::string& what)
    {
        const uint8_t* px = &f.bgra[(size_t(y) * f.width + x) * 4];
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(px[c], want[c], GetParam().tolerance) << what << " channel " << c;
        EXPECT_EQ(px[3], 255) << what;
    }

    // Members are destroyed in reverse order, so the reader goes before the folder that holds its
    // file.
    TempFolder folder;
    std::string path;
    MovieFile movie;
};
} // namespace

TEST_P(MovieFileTest, ReadsEveryFrameInOrderWithItsTimeAndPixels)
{
    EXPECT_TRUE(movie.HasVideo());
    EXPECT_TRUE(movie.HasAudio());
    EXPECT_EQ(movie.GetWidth(), 64);
    EXPECT_EQ(movie.GetHeight(), 32);
    EXPECT_NEAR(double(movie.GetDurationMicros()) / 1e6, 1.0, 0.05);

    MovieFrame frame;
    std::string error;
    int count = 0;
    while (movie.ReadVideoFrame(frame, error))
    {
        ASSERT_EQ(frame.width, 64);
        ASSERT_EQ(frame.bgra.size(), size_t(64 * 32 * 4));
        // At 10 fps frame 3 is due at 0.3 s. The margin leaves room for containers that round
        // times to their own units.
        EXPECT_NEAR(frame.time.Seconds(), count * 0.1, 1e-3) << "frame " << count;
        uint8_t top[4];
        TopColour(count, top);
        ExpectPixel(frame, 32, 4, top, "top of frame " + std::to_string(count));
        ExpectPixel(frame, 32, 28, kBottom, "bottom of frame " + std::to_string(count));
        ++count;
    }
    EXPECT_EQ(error, "") << "the end is not an error";
    EXPECT_EQ(count, 10);
    EXPECT_FALSE(movie.ReadVideoFrame(frame, error)) << "stays at the end";
}

TEST_P(MovieFileTest, SeekLandsOnTheFrameShownAtTheTime)
{
    struct
    {
        double seconds;
        int frame; // -1: past the end
    } const cases[] = {{0.55, 5}, {0.0, 0}, {0.9, 9}, {-3.0, 0}, {0.3, 3}, {5.0, -1}};
    // Frame 5 is on show from 0.5 to 0.6 s, so 0.55 gives frame 5 and not 6. The exact start 0.3
    // must not slip to a neighbour through rounding, and -3.0 is clamped to the start. Seeking to
    // 5.0 succeeds; it is the read after it that reports the end, with an empty error. One reader
    // serves all cases, so seeks go both backwards and forwards.
    for (const auto& c : cases)
    {
        std::string error;
        ASSERT_TRUE(movie.SeekVideo(c.seconds, error)) << error;
        MovieFrame frame;
        const bool got = movie.ReadVideoFrame(frame, error);
        EXPECT_EQ(error, "");
        if (c.frame < 0)
        {
            EXPECT_FALSE(got) << "seek to " << c.seconds;
            continue;
        }
        ASSERT_TRUE(got) << "seek to " << c.seconds;
        EXPECT_NEAR(frame.time.Seconds(), c.frame * 0.1, 1e-3) << "seek to " << c.seconds;
        uint8_t top[4];
        TopColour(c.frame, top);
        ExpectPixel(frame, 10, 2, top, "after seek to " + std::to_string(c.seconds));
    }
}

TEST_P(MovieFileTest, DecodesTheAudioTrackAndConvertsItsFormat)
{
    EXPECT_EQ(movie.GetAudioSampleRate(), 8000);
    EXPECT_EQ(movie.GetAudioChannels(), 2);
    std::vector<float> samples;
    std::string error;
    ASSERT_TRUE(movie.DecodeAudio(8000, 2, samples, error)) << error;
    ASSERT_EQ(samples.size(), size_t(8000 * 2));
    // Compares 21 spots across the second of sound. The right channel is the left one negated, so
    // swapped channels would show; dividing by 32768 maps 16-bit values to the float range.
    for (size_t k = 0; k < 8000; k += 397)
    {
        EXPECT_NEAR(samples[k * 2], LeftSample(k) / 32768.0f, 1e-4) << k;
        EXPECT_NEAR(samples[k * 2 + 1], -LeftSample(k) / 32768.0f, 1e-4) << k;
    }

    // Mono at twice the rate: the channels cancel, the length doubles.
    ASSERT_TRUE(movie.DecodeAudio(16000, 1, samples, error)) << error;
    // One second at 16000 Hz; the margin allows for a few samples gained or lost at the ends when
    // resampling.
    EXPECT_NEAR(double(samples.size()), 16000.0, 64.0);
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    // Mixing a sample with its own negative gives silence. Taking just one channel instead of
    // mixing both would leave the tone and fail here.
    EXPECT_LT(peak, 0.01f);

    // The video reader starts over after the audio was read.
    MovieFrame frame;
    ASSERT_TRUE(movie.ReadVideoFrame(frame, error)) << error;
    // A value of 0 is the first frame whatever the timescale.
    EXPECT_EQ(frame.time.value, 0);
}

// Cuts off "clip.", leaving "mkv" or "avi" as the test's suffix; GoogleTest does not accept a dot
// in such names.
INSTANTIATE_TEST_SUITE_P(Containers, MovieFileTest, ::testing::ValuesIn(kClips),
                         [](const auto& info) { return std::string(info.param.file).substr(5); });

TEST(MovieFileErrors, BadFilesAreRefusedWithTheReason)
{
    TempFolder folder;
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // Open reads it.
    std::ofstream(folder.File("text.mkv")) << "this is not a movie at all, only some words in a file";
    std::string error;

    MovieFile movie;
    EXPECT_FALSE(movie.Open(folder.File("missing.mkv"), error));
    EXPECT_NE(error.find("missing.mkv"), std::string::npos) << error;
    EXPECT_FALSE(movie.IsOpen());
    EXPECT_FALSE(movie.Open(folder.File("text.mkv"), error));
    EXPECT_NE(error.find("text.mkv"), std::string::npos) << error;
    MovieFrame frame;
    // After the failed opens the reader must still answer each call with false.
    EXPECT_FALSE(movie.ReadVideoFrame(frame, error));
    EXPECT_FALSE(movie.SeekVideo(0.5, error));
    std::vector<float> samples;
    EXPECT_FALSE(movie.DecodeAudio(8000, 2, samples, error));
    EXPECT_EQ(error, "no audio track");
}

TEST(MovieFileErrors, AnAudioOnlyFileHasNoFrames)
{
    TempFolder folder;
    MovieWriteSpec spec = ClipSpec(MovieWriteSpec::kFFV1);
    // With no frames WriteMovie creates no video stream, and all the sound goes out in its single
    // closing pass.
    spec.frames = 0; // the tone stays
    std::string error;
    const std::string path = folder.File("sound.mkv");
    ASSERT_TRUE(media::WriteMovie(path, spec, error)) << error;
    MovieFile movie;
    ASSERT_TRUE(movie.Open(path, error)) << error;
    EXPECT_FALSE(movie.HasVideo());
    EXPECT_TRUE(movie.HasAudio());
    MovieFrame frame;
    EXPECT_FALSE(movie.ReadVideoFrame(frame, error));
    EXPECT_FALSE(movie.SeekVideo(0.5, error));
    EXPECT_EQ(error, "no video track");
    std::vector<float> samples;
    ASSERT_TRUE(movie.DecodeAudio(8000, 2, samples, error)) << error;
    // Rate and channel count match the file, so the count must be exact here, unlike in the
    // resampling test.
    EXPECT_EQ(samples.size(), size_t(8000 * 2));
    EXPECT_FALSE(movie.DecodeAudio(0, 2, samples, error)) << "no output rate";
    EXPECT_FALSE(movie.DecodeAudio(8000, 9, samples, error)) << "too many channels";
}
