/*
 * Writes float audio as 16-bit PCM WAV and decodes WAV bytes back into interleaved floats. On the
 * writing side, Open puts out a header with a zero size, each Write appends samples and adds to
 * the byte count, and Close rewrites the header with the final size. On the reading side,
 * ReadWavFile loads the whole file and hands it to ParseWav, which walks the chunks, takes the
 * layout from "fmt " and converts the first "data" chunk it reaches.
 */
#include "Platform/AudioKit/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace AudioKit
{

// Builds the value byte by byte, lowest first, so neither the host's byte order nor the alignment
// of p matters.
static uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
static uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool WavWriter::Open(const char* path, int sampleRate, int channels)
{
    // Finishes a recording still in progress, so one writer can be reused; this happens even when
    // the new arguments are then refused.
    Close();
    if (path == nullptr || channels < 1 || sampleRate < 1)
        return false;
    m_File = std::fopen(path, "wb");
    if (m_File == nullptr)
        return false;
    m_Channels = channels;
    m_SampleRate = sampleRate;
    m_DataBytes = 0;
    // Reserves the 44 header bytes, so that samples start right after them.
    WriteHeader(0);
    return true;
}

void WavWriter::WriteHeader(uint32_t dataBytes)
{
    uint8_t h[44];
    auto put32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) h[at + i] = uint8_t(v >> (8 * i)); };
    auto put16 = [&](int at, uint16_t v) { h[at] = uint8_t(v); h[at + 1] = uint8_t(v >> 8); };
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36: with 1000 data bytes it
    // is 1036.
    put32(4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, uint16_t(m_Channels));
    put32(24, uint32_t(m_SampleRate));
    put32(28, uint32_t(m_SampleRate * m_Channels * 2));
    put16(32, uint16_t(m_Channels * 2));
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, dataBytes);
    std::fseek(m_File, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof(h), m_File);
    // Goes back to the end so that the next Write appends instead of overwriting samples.
    std::fseek(m_File, 0, SEEK_END);
}

void WavWriter::Write(const float* samples, size_t frames)
{
    if (m_File == nullptr)
        return;
    const size_t n = frames * size_t(m_Channels);
    m_Scratch.resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        const float c = std::clamp(samples[i], -1.0f, 1.0f);
        // Scaling by 32767 keeps both ends inside int16: 1.0 gives 32767 and -1.0 gives -32767.
        m_Scratch[i] = int16_t(std::lrint(c * 32767.0f));
    }
    std::fwrite(m_Scratch.data(), 2, n, m_File);
    m_DataBytes += n * 2;
}

void WavWriter::Close()
{
    // Makes a repeated call harmless, which the destructor and Open rely on.
    if (m_File == nullptr)
        return;
    // A RIFF size field holds 32 bits; longer recordings keep the largest size it can state.
    WriteHeader(uint32_t(std::min<uint64_t>(m_DataBytes, 0xFFFFFFFFu - 36)));
    std::fclose(m_File);
    m_File = nullptr;
}

bool ParseWav(const uint8_t* data, size_t size, WavData& out, std::string& error)
{
    // The size test comes first, so a short or empty buffer is refused before any byte is read.
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
    {
        error = "not a RIFF/WAVE file";
        return false;
    }
    size_t pos = 12;
    bool haveFormat = false;
    int format = 0;
    // Cleared only after the signature matches; a later failure can leave the format fields filled
    // in.
    out = WavData();
    while (pos + 8 <= size)
    {
        const uint32_t chunkSize = U32(data + pos + 4);
        const uint8_t* body = data + pos + 8;
        // Cannot wrap, because the loop condition guarantees 8 bytes at pos.
        const size_t available = size - pos - 8;
        if (std::memcmp(data + pos, "fmt ", 4) == 0)
        {
            if (chunkSize < 16 || chunkSize > available)
            {
                error = "bad fmt chunk";
                return false;
            }
            format = U16(body);
            out.channels = U16(body + 2);
            out.sampleRate = int(U32(body + 4));
            out.bitsPerSample = U16(body + 14);
            // With this tag the sample format code sits at offset 24 of the body, so 26 bytes must
            // be present to read it.
            if (format == 0xFFFE && chunkSize >= 26)
                format = U16(body + 24);
            haveFormat = true;
        }
        else if (std::memcmp(data + pos, "data", 4) == 0)
        {
            if (!haveFormat)
            {
                error = "data chunk before fmt chunk";
                return false;
            }
            const bool pcm = format == 1 && (out.bitsPerSample == 8 || out.bitsPerSample == 16 || out.bitsPerSample == 24 || out.bitsPerSample == 32);
            const bool flt = format == 3 && out.bitsPerSample == 32;
            if ((!pcm && !flt) || out.channels < 1 || out.channels > 8 || out.sampleRate < 1 || out.sampleRate > 192000)
            {
                error = "unsupported WAV sample format";
                return false;
            }
            out.isFloat = flt;
            // A writer that never finished leaves the size open; take what is there.
            const size_t bytes = std::min<size_t>(chunkSize, available);
            const int width = out.bitsPerSample / 8;
            // Rounds down to whole frames: 10 bytes of 16-bit stereo give 10 / 2 / 2 * 2 = 4
            // samples, and the last 2 bytes are dropped.
            const size_t count = bytes / size_t(width) / size_t(out.channels) * size_t(out.channels);
            out.samples.resize(count);
            for (size_t i = 0; i < count; ++i)
            {
                const uint8_t* s = body + i * size_t(width);
                float v = 0;
                // Integer formats are divided by half their range, so 16-bit -32768 becomes -1.0
                // and 32767 lands just below 1.0. 8-bit data is unsigned with silence at 128.
                // 24-bit data is placed in the top three bytes and shifted back down to extend its
                // sign. Floats keep their value, except that NaN and infinity become 0.
                if (flt)
                {
                    uint32_t bits = U32(s);
                    std::memcpy(&v, &bits, 4);
                    if (!std::isfinite(v))
                        v = 0;
                }
                else if (width == 1)
                    v = (float(s[0]) - 128.0f) / 128.0f;
                else if (width == 2)
                    v = float(int16_t(U16(s))) / 32768.0f;
                else if (width == 3)
                    v = float(int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24) >> 8) / 8388608.0f;
                else
                    v = float(double(int32_t(U32(s))) / 2147483648.0);
                out.samples[i] = v;
            }
            return true;
        }
        // Chunks are padded to even sizes.
        const uint64_t next = uint64_t(pos) + 8 + chunkSize + (chunkSize & 1);
        // The sum is 64-bit, so a huge chunk size cannot wrap and send pos backwards. A 5-byte
        // chunk advances pos by 8 + 5 + 1 = 14.
        if (next > size)
            break;
        pos = size_t(next);
    }
    error = "no data chunk";
    return false;
}

bool ReadWavFile(const char* path, WavData& out, std::string& error)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
    {
        error = "cannot open file";
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return ParseWav(bytes.data(), bytes.size(), out, error);
}

} // namespace AudioKit
