// 16-bit PCM WAV files: the writer behind the kit's WAV outputs, and a reader for tests and tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace AudioKit
{

class WavWriter
{
public:
    WavWriter() = default;
    ~WavWriter() { Close(); }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool Open(const char* path, int sampleRate, int channels);
    // Interleaved floats, clamped to -1..1.
    void Write(const float* samples, size_t frames);
    // Writes the final sizes into the header.
    void Close();
    bool IsOpen() const { return m_File != nullptr; }

private:
    void WriteHeader(uint32_t dataBytes);
    FILE* m_File = nullptr;
    int m_Channels = 0;
    int m_SampleRate = 0;
    uint64_t m_DataBytes = 0;
    std::vector<int16_t> m_Scratch;
};

struct WavData
{
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    bool isFloat = false;
    std::vector<float> samples; // interleaved
    size_t Frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

// Reads RIFF/WAVE with PCM 8/16/24/32 or float 32 data from memory; bounds-checked.
bool ParseWav(const uint8_t* data, size_t size, WavData& out, std::string& error);
bool ReadWavFile(const char* path, WavData& out, std::string& error);

} // namespace AudioKit
