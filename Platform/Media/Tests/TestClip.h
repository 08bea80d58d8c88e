// A small movie the tests write themselves: each frame's top half has a colour of its own, the
// bottom half one shared colour, with a stereo tone whose samples are known. Header only, so the
// shell's tests use it too.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Platform/Media/MovieFile.h"

namespace media_test
{
inline void TopColour(int frame, uint8_t bgra[4])
{
    bgra[0] = uint8_t(20 + frame * 20);
    bgra[1] = 200;
    bgra[2] = 40;
    bgra[3] = 255;
}
constexpr uint8_t kBottom[4] = {10, 10, 220, 255};

// Left channel a ramp, right channel its negation: sample k of the left is (k % 2000) * 8 - 8000.
inline int16_t LeftSample(size_t k) { return int16_t(int(k % 2000) * 8 - 8000); }

inline media::MovieWriteSpec ClipSpec(media::MovieWriteSpec::Codec codec, int frames = 10, int fps = 10)
{
    media::MovieWriteSpec spec;
    spec.codec = codec;
    spec.width = 64;
    spec.height = 32;
    spec.fps = fps;
    spec.frames = frames;
    spec.fill = [w = spec.width, h = spec.height](int frame, uint8_t* px) {
        uint8_t top[4];
        TopColour(frame, top);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    px[(size_t(y) * w + x) * 4 + c] = y < h / 2 ? top[c] : kBottom[c];
    };
    spec.audioRate = 8000;
    spec.audioChannels = 2;
    const size_t count = size_t(spec.audioRate) * frames / fps;
    for (size_t k = 0; k < count; ++k)
    {
        spec.audio.push_back(LeftSample(k));
        spec.audio.push_back(int16_t(-LeftSample(k)));
    }
    return spec;
}

// A folder of its own for one test, removed with everything in it.
class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zavel-media-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_Path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!m_Path.empty())
            std::filesystem::remove_all(m_Path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string File(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};
} // namespace media_test
