/*
 * Reads and writes the bank container one byte at a time, so neither direction depends on the
 * host's byte order or struct padding. ParseSoundBank first runs ParseSoundBankHeader, whose
 * limits on the entry count and header size keep the walk over the table inside the data, then
 * checks each entry and stops at the first bad one. WriteSoundBank goes the other way and works
 * out offsets and sizes itself from the payloads, which EncodePCM16 can supply.
 */
#include "Platform/AudioKit/SoundBank.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace AudioKit
{

// Each byte is widened before its shift: a plain byte would promote to int, and a top byte of 0x80
// or more shifted by 24 would reach the sign bit.
static uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
static uint64_t ReadU64(const uint8_t* p) { return uint64_t(ReadU32(p)) | uint64_t(ReadU32(p + 4)) << 32; }
static void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
static void PutU64(std::vector<uint8_t>& out, uint64_t v)
{
    PutU32(out, uint32_t(v));
    PutU32(out, uint32_t(v >> 32));
}

bool ParseSoundBankHeader(const uint8_t* data, uint64_t size, uint32_t& count, uint32_t& headerSize, std::string& error)
{
    // The size test must come before memcmp and the reads below, which touch the first 16 bytes.
    if (data == nullptr || size < kSoundBankHeaderSize || std::memcmp(data, "ZSB1", 4) != 0)
    {
        error = "not a sound bank";
        return false;
    }
    if (ReadU32(data + 4) != 1)
    {
        error = "unsupported sound bank version";
        return false;
    }
    count = ReadU32(data + 8);
    headerSize = ReadU32(data + 12);
    if (count == 0 || count > kSoundBankMaxEntries)
    {
        error = "sound bank entry count out of range";
        return false;
    }
    // The count limit above keeps this product small: 4096 entries give 16 + 64 x 4096 = 262160,
    // far from wrapping 32 bits.
    if (headerSize != kSoundBankHeaderSize + kSoundBankEntrySize * count || headerSize > size)
    {
        error = "sound bank header size does not match its entries or the data";
        return false;
    }
    return true;
}

bool ParseSoundBank(const uint8_t* data, uint64_t size, std::vector<SoundBankEntry>& entries, std::string& error)
{
    uint32_t count = 0, headerSize = 0;
    if (!ParseSoundBankHeader(data, size, count, headerSize, error))
        return false;
    entries.clear();
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* e = data + kSoundBankHeaderSize + i * kSoundBankEntrySize;
        SoundBankEntry entry;
        entry.codec = ReadU32(e);
        entry.channels = ReadU32(e + 4);
        entry.frequency = ReadU32(e + 8);
        entry.lengthFrames = ReadU32(e + 12);
        entry.loopStart = ReadU32(e + 16);
        entry.loopEnd = ReadU32(e + 20);
        entry.dataOffset = ReadU64(e + 24);
        entry.dataSize = ReadU64(e + 32);
        // One byte more than the field, so a name that fills its 24 bytes still ends in a NUL.
        char name[25] = {};
        std::memcpy(name, e + 40, 24);
        entry.name = name;
        // The caller passes error in empty, because any text in it after this chain counts as this
        // entry's failure. The order matters too: dataOffset is compared with size before the
        // subtraction, which therefore cannot wrap, and the channel check keeps frameBytes below
        // from being zero.
        if (entry.codec < kBankCodecPCM16 || entry.codec > kBankCodecVorbis)
            error = "unknown codec";
        else if (entry.channels < 1 || entry.channels > uint32_t(kSoundBankMaxChannels))
            error = "channel count out of range";
        else if (entry.frequency < 1 || entry.frequency > kSoundBankMaxFrequency)
            error = "frequency out of range";
        else if (entry.dataOffset < headerSize || entry.dataOffset > size || entry.dataSize > size - entry.dataOffset)
            error = "data lies outside the bank";
        else if (entry.loopEnd > entry.lengthFrames || entry.loopStart > entry.loopEnd)
            error = "loop points outside the sound";
        else if (entry.codec != kBankCodecVorbis)
        {
            // Mono PCM16 has 2 bytes a frame, so 200 bytes hold 100 frames and a length of 101 is
            // refused. A Vorbis entry skips this, as its byte size does not give its frame count.
            const uint64_t frameBytes = uint64_t(entry.channels) * (entry.codec == kBankCodecPCM16 ? 2 : 4);
            if (entry.dataSize / frameBytes < entry.lengthFrames)
                error = "PCM data shorter than its length";
        }
        if (!error.empty())
        {
            error = "sound bank entry " + std::to_string(i) + ": " + error;
            return false;
        }
        entries.push_back(entry);
    }
    return true;
}

std::vector<uint8_t> WriteSoundBank(const std::vector<SoundBankEntry>& entries, const std::vector<std::vector<uint8_t>>& payloads)
{
    const uint32_t count = uint32_t(entries.size());
    const uint32_t headerSize = kSoundBankHeaderSize + kSoundBankEntrySize * count;
    size_t total = headerSize;
    for (const std::vector<uint8_t>& p : payloads)
        total += p.size();
    // Sized once: the optimiser then sees no insert into a fresh four-byte block (a false alarm).
    std::vector<uint8_t> out{'Z', 'S', 'B', '1'};
    out.reserve(total);
    PutU32(out, 1);
    PutU32(out, count);
    PutU32(out, headerSize);
    // The dataOffset and dataSize of the given entries are ignored. With two entries the table
    // ends at 16 + 2 x 64 = 144, so payloads of 8 bytes land at 144 and 152.
    uint64_t offset = headerSize;
    for (uint32_t i = 0; i < count; ++i)
    {
        const SoundBankEntry& e = entries[i];
        const uint64_t size = i < payloads.size() ? payloads[i].size() : 0;
        PutU32(out, e.codec);
        PutU32(out, e.channels);
        PutU32(out, e.frequency);
        PutU32(out, e.lengthFrames);
        PutU32(out, e.loopStart);
        PutU32(out, e.loopEnd);
        PutU64(out, offset);
        PutU64(out, size);
        char name[24] = {};
        // Longer names are cut to 23 bytes, which leaves a closing NUL in the field.
        std::memcpy(name, e.name.data(), std::min<size_t>(e.name.size(), 23));
        out.insert(out.end(), name, name + 24);
        offset += size;
    }
    // Payloads follow in entry order without gaps, matching the offsets already written; payloads
    // beyond the entry count are left out.
    for (uint32_t i = 0; i < count && i < payloads.size(); ++i)
        out.insert(out.end(), payloads[i].begin(), payloads[i].end());
    return out;
}

std::vector<uint8_t> EncodePCM16(const float* samples, size_t sampleCount)
{
    std::vector<uint8_t> out(sampleCount * 2);
    for (size_t i = 0; i < sampleCount; ++i)
    {
        // Clamping keeps the product within int16 range: 1.0 becomes 32767, -1.0 becomes -32767
        // and anything louder is held there.
        const float c = std::clamp(samples[i], -1.0f, 1.0f);
        const int16_t v = int16_t(std::lrint(c * 32767.0f));
        out[2 * i] = uint8_t(uint16_t(v) & 0xFF);
        out[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
    }
    return out;
}

} // namespace AudioKit
