// Shared helpers of the texture tests: a fixture with the texture classes registered, a
// recording device and log capture, and a byte writer for stored forms written by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Textures/Texture2D.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"
#include "TestSupport/Serialization/ObjectBytes.h"
#include "TestSupport/Serialization/StreamBytes.h"

class TextureTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    Texture2D* MakeTexture2D(const char* name = "TestTexture");
    bool LogContains(const std::string& text) const;
    void ClearLog();

    RecordingGfxDevice m_Device;
    GraphicsCapabilities m_SavedCaps;
    std::vector<int> m_Created;
};

// The stored Texture2D layout, written field by field.
struct StoredTexture2D
{
    int32_t width = 2, height = 2, completeImageSize = -1, format = 7, mipCount = 2;
    bool readable = true;
    int32_t imageCount = 1, dimension = 2;
    int32_t filter = 7, aniso = 3, wrap = -3;
    int32_t usage = 0, colorSpace = 1;
    int64_t byteCount = -1; // -1: the pixels' size
    std::vector<uint8_t> pixels = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
    bool bigEndian = false;
    uint32_t streamOffset = 0, streamSize = 0; // m_StreamData
    std::string streamPath;
    int cubemapSources = -1; // a Cubemap's list of source textures follows when 0 or more

    std::vector<uint8_t> Write() const
    {
        ByteWriter w(bigEndian);
        w.String("Stored");
        w.I32(width).I32(height);
        w.I32(completeImageSize >= 0 ? completeImageSize : int32_t(pixels.size()) / std::max(imageCount, 1));
        w.I32(format).I32(mipCount);
        w.U8(readable).U8(1).Align();
        w.I32(imageCount).I32(dimension);
        w.I32(filter).I32(aniso).F32(0.5f).I32(wrap);
        w.I32(usage).I32(colorSpace);
        w.U32(uint32_t(byteCount >= 0 ? byteCount : int64_t(pixels.size()))).Raw(pixels.data(), pixels.size()).Align();
        w.U32(streamOffset).U32(streamSize).String(streamPath); // m_StreamData
        if (cubemapSources >= 0)
        {
            w.U32(uint32_t(cubemapSources));
            for (int i = 0; i < cubemapSources; ++i)
                w.I32(0).Put<int64_t>(0);
        }
        return w.bytes;
    }
};

