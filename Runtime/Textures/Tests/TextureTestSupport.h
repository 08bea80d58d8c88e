// Shared helpers of the texture tests: a fixture with the texture classes registered, a
// recording device and log capture, and a byte writer for stored forms written by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Textures/Texture2D.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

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

class ByteWriter
{
public:
    explicit ByteWriter(bool bigEndian = false) : m_Big(bigEndian) {}
    template<class T> ByteWriter& Put(T value)
    {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &value, sizeof(T));
        if (m_Big)
            for (size_t i = 0; i < sizeof(T) / 2; ++i)
                std::swap(b[i], b[sizeof(T) - 1 - i]);
        bytes.insert(bytes.end(), b, b + sizeof(T));
        return *this;
    }
    ByteWriter& U8(uint8_t v) { return Put(v); }
    ByteWriter& U32(uint32_t v) { return Put(v); }
    ByteWriter& I32(int32_t v) { return Put(v); }
    ByteWriter& F32(float v) { return Put(v); }
    ByteWriter& Raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    ByteWriter& Align()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        return *this;
    }
    ByteWriter& String(const std::string& s)
    {
        U32(uint32_t(s.size()));
        Raw(s.data(), s.size());
        return Align();
    }
    std::vector<uint8_t> bytes;

private:
    bool m_Big;
};

void ReadObjectBytes(Object& object, const std::vector<uint8_t>& bytes, bool bigEndian);
std::vector<uint8_t> WriteObjectBytes(Object& object);
