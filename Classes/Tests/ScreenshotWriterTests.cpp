// The screenshot writer thread: a captured image is stored as a PNG off the main thread, one
// writer at a time, and the join waits for the file.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/Zavel/DisplayManager.h"
#include "Classes/Zavel/Screenshot.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Images/OwnedImage.h"
#include "Runtime/Player/ScreenshotWriter.h"

namespace
{
std::mutex s_ErrorsLock;
std::vector<std::string> s_Errors;

// The writer reports from its own thread.
void CatchErrors(const char* message, const char*, int logType, bool)
{
    if (logType != kLogTypeError)
        return;
    std::lock_guard<std::mutex> lock(s_ErrorsLock);
    s_Errors.push_back(message);
}

// Pixel i of the image: red i, green 255 - i, blue a hash of i (so the PNG does not shrink to
// nothing), alpha 40 where the format has alpha: the picture keeps the colours, never the alpha.
uint8_t Channel(size_t i, int c) { return c == 0 ? uint8_t(i) : c == 1 ? uint8_t(255 - i) : uint8_t((i * 2654435761u) >> 13); }

Images::OwnedImage* Pattern(int width, int height, int format)
{
    Images::OwnedImage* image = new Images::OwnedImage(width, height, format);
    const int channels = format == Images::kImageRGB24 ? 3 : 4;
    const Images::ImageRef& v = image->View();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t* p = v.Row(y) + size_t(x) * size_t(channels);
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            for (int c = 0; c < 3; ++c)
                p[c] = Channel(i, c);
            if (channels == 4)
                p[3] = 40;
        }
    return image;
}

struct Decoded
{
    bool ok = false;
    int width = 0, height = 0;
    bool alpha = false;
    std::vector<uint8_t> rgb;
};

Decoded Decode(const std::string& path)
{
    Decoded d;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return d;
    d.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGB;
    d.rgb.resize(PNG_IMAGE_SIZE(image));
    d.ok = png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr) != 0;
    d.width = int(image.width);
    d.height = int(image.height);
    return d;
}

// The picture of Pattern(width, height, any format).
void ExpectPattern(const std::string& path, int width, int height)
{
    const Decoded d = Decode(path);
    ASSERT_TRUE(d.ok) << path;
    EXPECT_EQ(d.width, width);
    EXPECT_EQ(d.height, height);
    EXPECT_FALSE(d.alpha) << "a screenshot is stored without alpha";
    size_t wrong = 0;
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        for (int c = 0; c < 3; ++c)
            wrong += d.rgb[i * 3 + size_t(c)] != Channel(i, c) ? 1 : 0;
    EXPECT_EQ(wrong, 0u) << path;
}

class ScreenshotWriterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zavel-shot-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        s_Errors.clear();
        RegisterLogHandler(&CatchErrors);
    }
    void TearDown() override
    {
        JoinScreenshotWriter();
        ResetLogStateForTests();
        std::filesystem::remove_all(m_Dir);
    }
    std::vector<std::string> Errors()
    {
        std::lock_guard<std::mutex> lock(s_ErrorsLock);
        return s_Errors;
    }
    std::string Path(const char* name) const { return (m_Dir / name).string(); }

    std::filesystem::path m_Dir;
};
} // namespace

TEST_F(ScreenshotWriterTest, NothingCapturedIsReportedAndStartsNoWriter)
{
    // With no writer ever started in this test the join has nothing to wait for.
    JoinScreenshotWriter();
    EXPECT_FALSE(ScreenshotWriterThread.GetPlatformThread().hasHandle);
    struct Case
    {
        const char* name;
        bool (*capture)(const std::string& path);
    };
    const Case cases[] = {
        {"no image", [](const std::string& path) { return StartScreenshotWriter(path, nullptr); }},
        {"an empty image", [](const std::string& path) { return StartScreenshotWriter(path, new Images::OwnedImage()); }},
        // No display has a surface here: the main display gives no frame.
        {"no display", [](const std::string& path) {
             const bool started = CaptureMainDisplayScreenshot(path);
             DisplayManager::DestroyInstance();
             return started;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        s_Errors.clear();
        const std::string path = Path("none.png");
        EXPECT_FALSE(c.capture(path));
        EXPECT_EQ(Errors(), std::vector<std::string>{"Failed to capture screen shot"});
        EXPECT_FALSE(ScreenshotWriterThread.GetPlatformThread().hasHandle) << "no writer started";
        JoinScreenshotWriter();
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// Two screenshots in a row: the second waits until the first is stored, and each file holds its
// own picture, whatever format it was captured in.
TEST_F(ScreenshotWriterTest, EachCaptureIsStoredAfterThePreviousOne)
{
    const std::string first = Path("first.png"), second = Path("second.png");
    ASSERT_TRUE(StartScreenshotWriter(first, Pattern(1024, 768, Images::kImageRGBA32)));
    ASSERT_TRUE(StartScreenshotWriter(second, Pattern(7, 5, Images::kImageRGB24)));
    // Handing over the second waited for the first writer: its file is whole already.
    ExpectPattern(first, 1024, 768);
    JoinScreenshotWriter();
    EXPECT_FALSE(ScreenshotWriterThread.GetPlatformThread().hasHandle);
    ExpectPattern(second, 7, 5);
    const ScreenshotResult result = GetLastScreenshotResult();
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.path, second);
    EXPECT_EQ(result.width, 7);
    EXPECT_EQ(result.height, 5);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ScreenshotWriterTest, AFileThatCannotBeWrittenIsReported)
{
    const std::string path = Path("missing/folder/shot.png");
    ASSERT_TRUE(StartScreenshotWriter(path, Pattern(4, 4, Images::kImageRGBA32)));
    JoinScreenshotWriter();
    EXPECT_EQ(Errors(), std::vector<std::string>{"Failed to store screen shot"});
    const ScreenshotResult result = GetLastScreenshotResult();
    EXPECT_FALSE(result.written);
    EXPECT_NE(result.error.find(path), std::string::npos) << result.error;
    EXPECT_FALSE(std::filesystem::exists(path));
    // The next screenshot is stored as usual.
    s_Errors.clear();
    ASSERT_TRUE(StartScreenshotWriter(Path("next.png"), Pattern(3, 2, Images::kImageRGBA32)));
    JoinScreenshotWriter();
    ExpectPattern(Path("next.png"), 3, 2);
    EXPECT_TRUE(Errors().empty());
}
