// Turns each video sample (from the video player or the camera) into a texture the engine can
// bind, through a video texture cache (CVTextureCache.h). Used where the sample buffers arrive.
#pragma once

#include <cstddef>
#include <cstdint>

class VideoImageBuffer;

// A sample as the platform hands it over: its image and presentation time.
struct VideoSampleBuffer
{
    VideoImageBuffer* image = nullptr;
    int64_t timeValue = 0;
    int32_t timeScale = 1;
};

struct CMVideoSampling
{
    void* cvTextureCache;
    void* cvTextureCacheTexture; // of the last image
    VideoImageBuffer* cvImageBuffer; // retained, of the last sample
};

void VideoSamplingInit(CMVideoSampling* sampling);
void VideoSamplingRelease(CMVideoSampling* sampling);
// The texture of the sample (GL name, or Metal texture as an integer); 0 when none could be
// made. The image's size is reported either way.
uintptr_t VideoSamplingSampleBuffer(CMVideoSampling* sampling, const VideoSampleBuffer& buffer, size_t* width,
                                    size_t* height);
uintptr_t VideoSamplingLastTexture(const CMVideoSampling* sampling);
