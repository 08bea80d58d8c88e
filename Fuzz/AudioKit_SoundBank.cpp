// The kit's readers of outside data: sound banks and WAV files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/AudioKit/SoundBank.h"
#include "Platform/AudioKit/WavFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<AudioKit::SoundBankEntry> entries;
    std::string error;
    AudioKit::ParseSoundBank(data, size, entries, error);
    AudioKit::WavData wav;
    AudioKit::ParseWav(data, size, wav, error);
    return 0;
}
