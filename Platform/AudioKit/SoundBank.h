// The kit's sound bank: the container an audio clip's "m_Resource" locates (path, byte offset,
// byte size). Each entry is one subsound; a clip plays the entry its subsound index names.
//
// Layout, little-endian:
//   header (16 bytes): "ZSB1", uint32 version (1), uint32 entry count, uint32 header size
//                      (16 + 64 x count; entry data follows it)
//   entry (64 bytes):  uint32 codec (1 PCM16, 2 PCM float, 3 Ogg Vorbis stream), uint32 channels
//                      (1..8), uint32 frequency (1..192000), uint32 length in frames, uint32 loop
//                      start, uint32 loop end (frames, end exclusive; 0 and 0 = whole sound),
//                      uint64 data offset (from the bank's start), uint64 data size,
//                      char name[24] (NUL-padded)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace AudioKit
{

enum SoundBankCodec : uint32_t
{
    kBankCodecPCM16 = 1,
    kBankCodecPCMFloat = 2,
    kBankCodecVorbis = 3,
};

const uint32_t kSoundBankHeaderSize = 16;
const uint32_t kSoundBankEntrySize = 64;
const uint32_t kSoundBankMaxEntries = 4096;
const int kSoundBankMaxChannels = 8;
const uint32_t kSoundBankMaxFrequency = 192000;

struct SoundBankEntry
{
    uint32_t codec = kBankCodecPCM16;
    uint32_t channels = 1;
    uint32_t frequency = 44100;
    uint32_t lengthFrames = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint64_t dataOffset = 0;
    uint64_t dataSize = 0;
    std::string name;
};

// Checks a bank header against the bytes the caller has; fills the entries or gives an error text.
bool ParseSoundBank(const uint8_t* data, uint64_t size, std::vector<SoundBankEntry>& entries, std::string& error);
// Reads only the header's entry count and header size (for readers that fetch the table next).
bool ParseSoundBankHeader(const uint8_t* data, uint64_t size, uint32_t& count, uint32_t& headerSize, std::string& error);

// Writes a bank: entries give codec, channels, frequency, length and loop points; payloads the
// encoded bytes of each entry (PCM interleaved, or a whole Ogg Vorbis stream).
std::vector<uint8_t> WriteSoundBank(const std::vector<SoundBankEntry>& entries, const std::vector<std::vector<uint8_t>>& payloads);

// Encodes interleaved float samples as PCM16 payload bytes.
std::vector<uint8_t> EncodePCM16(const float* samples, size_t sampleCount);

} // namespace AudioKit
