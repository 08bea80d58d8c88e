/*
 * Checks how video images become textures and how the Metal surface is planned, with a counting
 * backend in place of the platform's texture cache. Sampling tests go through init, sample and
 * release, then compare the backend's live counts and the images' reference counts to show that
 * nothing is kept too long. The backend's api field switches the same calls between OpenGL ES and
 * Metal. The surface plan needs no backend: a table of sizes, sample counts and flags is compared
 * with the plan and with the frame start chosen from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/Tests/VideoFakes.h"
#include "Classes/Zavel/CMVideoSampling.h"
#include "Classes/Zavel/CVTextureCache.h"
#include "Classes/Zavel/MetalHelper.h"

namespace
{
using namespace video_fakes;

// A new fixture is built for each test, so the counts start at zero and an api or failure set by
// one test does not reach the next.
class VideoSamplingTest : public ::testing::Test
{
protected:
    void SetUp() override { backend.Install(); }
    void TearDown() override { backend.Uninstall(); }
    FakeTextureCacheBackend backend;
};

TEST_F(VideoSamplingTest, EachSampleReplacesTheLastAndFlushesOnlyAfterTheFirst)
{
    CMVideoSampling sampling;
    VideoSamplingInit(&sampling);
    ASSERT_NE(sampling.cvTextureCache, nullptr);
    // Before any sample there is no texture, and 0 stands for that.
    EXPECT_EQ(VideoSamplingLastTexture(&sampling), 0u);

    // Both live on the stack, which works because the fake's Release never deletes.
    FakeImage first(640, 480), second(320, 240);
    size_t width = 0, height = 0;
    const uintptr_t a = VideoSamplingSampleBuffer(&sampling, {&first, 0, 30}, &width, &height);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    EXPECT_EQ(backend.flushes, 0); // nothing to flush before the first texture
    EXPECT_EQ(first.references, 2); // the sampler keeps the image
    ASSERT_EQ(backend.descs.size(), 1u);
    // The default api takes the OpenGL ES path, where a BGRA source is paired with an RGBA
    // internal format.
    EXPECT_EQ(backend.descs[0].glInternalFormat, kVideoGLInternalFormatRGBA);
    EXPECT_EQ(backend.descs[0].glFormat, kVideoGLFormatBGRA);
    EXPECT_EQ(backend.configured, (std::vector<uintptr_t>{a})); // linear, clamped

    const uintptr_t b = VideoSamplingSampleBuffer(&sampling, {&second, 1, 30}, &width, &height);
    EXPECT_NE(b, a);
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(backend.flushes, 1);
    EXPECT_EQ(first.references, 1); // the earlier image is let go
    // Two textures have been made by now, so one live texture means the first was released.
    EXPECT_EQ(backend.liveTextures, 1);
    EXPECT_EQ(VideoSamplingLastTexture(&sampling), b);

    // Release has to give back the last image, its texture and the cache, and clear the cache
    // pointer; the checks below take these one by one.
    VideoSamplingRelease(&sampling);
    EXPECT_EQ(second.references, 1);
    EXPECT_EQ(backend.liveTextures, 0);
    EXPECT_EQ(backend.liveCaches, 0);
    EXPECT_EQ(sampling.cvTextureCache, nullptr);
}

TEST_F(VideoSamplingTest, WithoutACacheEverySampleIsZeroButTheSizeIsKnown)
{
    // Any value but 0 makes the fake refuse the cache, and the same number must appear in the log.
    backend.failCache = -12345;
    testing::internal::CaptureStdout();
    CMVideoSampling sampling;
    VideoSamplingInit(&sampling);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error at CVOpenGLESTextureCacheCreate: -12345\n");
    FakeImage image(1280, 720);
    size_t width = 0, height = 0;
    // Sampling twice shows that a missing cache stays harmless beyond the first call. The size
    // comes from the image, so it is filled in although the texture is 0.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(VideoSamplingSampleBuffer(&sampling, {&image, i, 30}, &width, &height), 0u);
        EXPECT_EQ(width, 1280u);
        EXPECT_EQ(height, 720u);
    }
    VideoSamplingRelease(&sampling);
    // Only the owner's reference is left after two failed samples and a release.
    EXPECT_EQ(image.references, 1);

    // A texture that cannot be made is reported with its status and gives 0 too.
    backend.failCache = 0;
    backend.failTexture = -6683;
    // The same struct is set up again after its release. This time the cache is made, so the
    // failure comes from the texture step.
    VideoSamplingInit(&sampling);
    // Capturing starts after the init, so the exact comparison covers only what sampling prints.
    testing::internal::CaptureStdout();
    EXPECT_EQ(VideoSamplingSampleBuffer(&sampling, {&image, 0, 30}, &width, &height), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error at CVOpenGLESTextureCacheCreateTextureFromImage: -6683\n");
    VideoSamplingRelease(&sampling);
}

TEST_F(VideoSamplingTest, TheSelectedApiDecidesFormatsAndGetters)
{
    // Set before the cache is created, so every call up to the switch back to 3 takes the Metal
    // path.
    backend.api = 4;
    void* cache = CreateCVTextureCache();
    FakeImage image(16, 16);
    void* texture = CreateTextureFromCVTextureCache(cache, &image, 16, 16);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(backend.descs.back().metalPixelFormat, kVideoMetalPixelFormatBGRA8);
    // The OpenGL fields stay at zero on the Metal path; only the Metal pixel format is filled in.
    EXPECT_EQ(backend.descs.back().glFormat, 0u);
    EXPECT_NE(GetMetalTextureFromCVTextureCache(texture), nullptr);
    EXPECT_EQ(GetGLTextureFromCVTextureCache(texture), 0u); // misuse: reported, 0
    ConfigureCVTextureForSampling(GetTextureFromCVTextureCache(texture));
    EXPECT_TRUE(backend.configured.empty()); // Metal textures carry their own sampling

    const VideoPixelBufferDesc metal = DescribePixelBufferForTextureCache(8, 4);
    EXPECT_EQ(metal.pixelFormat, 1111970369u);
    EXPECT_TRUE(metal.metalCompatible);
    EXPECT_FALSE(metal.openGLESCompatible);
    EXPECT_TRUE(metal.ioSurfaceBacked);

    VideoImageBuffer* pixels = nullptr;
    // Gives back two things the caller must let go of separately: the texture as the result and
    // the pixel buffer through the last argument.
    void* readable = CreateReadableTextureFromCVTextureCache(cache, 8, 4, &pixels);
    ASSERT_NE(readable, nullptr);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->GetWidth(), 8u);
    pixels->Release();
    ReleaseCVTexture(readable);
    ReleaseCVTexture(texture);
    // The cache goes last, after the textures made from it.
    ReleaseCVTextureCache(cache);

    // No new Install is needed, because the api source reads this field whenever it is asked.
    backend.api = 3;
    EXPECT_TRUE(DescribePixelBufferForTextureCache(8, 4).openGLESCompatible);
    // A null texture gives null back, also when OpenGL ES is the selected api.
    EXPECT_EQ(GetMetalTextureFromCVTextureCache(nullptr), nullptr);
}

TEST(VideoTextureCache, WithoutABackendNothingIsMade)
{
    // Outside the fixture, so the global backend is cleared here rather than relying on an earlier
    // test's teardown.
    SetVideoTextureCacheBackend(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CreateCVTextureCache(), nullptr);
    EXPECT_EQ(CreatePixelBufferForTextureCache(4, 4), nullptr);
    // Searches the output instead of comparing all of it, so anything the pixel buffer call prints
    // does not matter.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error at CVOpenGLESTextureCacheCreate: -6660"),
              std::string::npos);
}

TEST(MetalSurface, PlansFollowSizesSamplesAndColourSpace)
{
    // The engine draws straight to the drawable only when sizes match, there is no multisampling
    // and no texture cache. A smaller render size or a cache adds a colour target and a copy. With
    // 320 on 640 and 2 samples both targets exist: the samples resolve into the colour target,
    // which is then copied to the drawable.
    const struct
    {
        const char* name;
        uint32_t render, drawable;
        int msaa;
        bool srgb, cache;
        bool colorTarget, aaTarget;
        int engineColor;
        MetalFrameStart frame;
    } cases[] = {
        {"same size", 640, 640, 1, false, false, false, false, kMetalEngineColorDrawable, kMetalFrameRenderToDrawable},
        {"aa at drawable size", 640, 640, 4, false, false, false, true, kMetalEngineColorAAResolvedToDrawable,
         kMetalFrameResolveToDrawable},
        {"smaller render", 320, 640, 0, true, false, true, false, kMetalEngineColorTarget, kMetalFrameCopyToDrawable},
        {"smaller with aa", 320, 640, 2, false, false, true, true, kMetalEngineColorAAResolvedToTarget,
         kMetalFrameCopyToDrawable},
        {"cache at same size", 640, 640, 1, false, true, true, false, kMetalEngineColorTarget,
         kMetalFrameCopyToDrawable},
    };
    for (const auto& c : cases)
    {
        // Each size is passed as both width and height, so all surfaces here are square.
        const MetalSurfacePlan p = PlanMetalSurface(c.render, c.render, c.drawable, c.drawable, c.msaa, c.srgb, c.cache);
        // The srgb flag alone decides the format, whatever the sizes and samples.
        EXPECT_EQ(p.colorFormat, c.srgb ? 81u : 80u) << c.name;
        EXPECT_EQ(p.colorTarget, c.colorTarget) << c.name;
        EXPECT_EQ(p.systemBuffers, c.colorTarget) << c.name;
        EXPECT_EQ(p.textureCache, c.cache) << c.name;
        EXPECT_EQ(p.aaTarget, c.aaTarget) << c.name;
        EXPECT_EQ(p.engineColor, c.engineColor) << c.name;
        EXPECT_EQ(DecideMetalFrameStart(true, true, p), c.frame) << c.name;
        // A false first flag skips the frame even though the second is true. With the first true,
        // a false second flag detaches the cameras, whatever the plan says.
        EXPECT_EQ(DecideMetalFrameStart(false, true, p), kMetalFrameSkip) << c.name;
        EXPECT_EQ(DecideMetalFrameStart(true, false, p), kMetalFrameDetachCameras) << c.name;
        // Depth and stencil always exist, at the render size and the colour's sample count.
        EXPECT_EQ(p.depthDesc.pixelFormat, 252u) << c.name;
        EXPECT_EQ(p.stencilDesc.pixelFormat, 253u) << c.name;
        EXPECT_EQ(p.depthDesc.width, c.render) << c.name;
        // Sample counts of 0 and 1 both mean no multisampling and give 1 here, never 0; a count of
        // 4 gives 4.
        EXPECT_EQ(p.depthDesc.sampleCount, c.aaTarget ? uint32_t(c.msaa) : 1u) << c.name;
        // The descriptions of the optional targets are checked only where the plan asks for that
        // target.
        if (c.colorTarget)
        {
            EXPECT_STREQ(p.colorTargetDesc.label, "targetColorRT") << c.name;
            EXPECT_EQ(p.colorTargetDesc.pixelFormat, p.colorFormat) << c.name;
        }
        if (c.aaTarget)
        {
            EXPECT_EQ(p.aaTargetDesc.textureType, kMetalTextureType2DMultisample) << c.name;
            EXPECT_EQ(p.aaTargetDesc.sampleCount, uint32_t(c.msaa)) << c.name;
            EXPECT_STREQ(p.aaTargetDesc.label, "targetAAColorRT") << c.name;
        }
    }
}
}
