// Outputs: SDL2 audio, the null output and the WAV writers.
#include "Platform/AudioKit/AudioKitInternal.h"
#include "Platform/AudioKit/WavFile.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>

namespace AudioKit
{

namespace
{

std::mutex gDefaultOutputLock;
FMOD_OUTPUTTYPE gDefaultOutput = FMOD_OUTPUTTYPE_AUTODETECT;
std::string gDefaultWavPath;

// Paces at real time and discards.
class NullOutput : public Output
{
public:
    explicit NullOutput(bool realTime) : m_RealTime(realTime) {}
    bool Open(int sampleRate, int, unsigned bufferFrames, int) override
    {
        m_BlockSeconds = double(bufferFrames) / double(sampleRate);
        m_Next = std::chrono::steady_clock::now();
        return true;
    }
    void Write(const float*, unsigned) override
    {
        m_Next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(m_BlockSeconds));
    }
    bool WantsBlock() override { return !m_RealTime || std::chrono::steady_clock::now() >= m_Next; }
    std::chrono::steady_clock::time_point NextBlockDue() override { return m_RealTime ? m_Next : std::chrono::steady_clock::now(); }
    bool KeepsTimeAlone() override { return true; }
    void Close() override {}

protected:
    bool m_RealTime;
    double m_BlockSeconds = 0;
    std::chrono::steady_clock::time_point m_Next;
};

class WavOutput : public NullOutput
{
public:
    WavOutput(bool realTime, std::string path) : NullOutput(realTime), m_Path(std::move(path)) {}
    bool Open(int sampleRate, int channels, unsigned bufferFrames, int numBuffers) override
    {
        m_Channels = channels;
        return NullOutput::Open(sampleRate, channels, bufferFrames, numBuffers) && m_Writer.Open(m_Path.c_str(), sampleRate, channels);
    }
    void Write(const float* samples, unsigned frames) override
    {
        m_Writer.Write(samples, frames);
        NullOutput::Write(samples, frames);
    }
    void Close() override { m_Writer.Close(); }

private:
    std::string m_Path;
    int m_Channels = 2;
    WavWriter m_Writer;
};

class SdlOutput : public Output
{
public:
    ~SdlOutput() override { Close(); }
    bool Open(int sampleRate, int channels, unsigned bufferFrames, int numBuffers) override
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        m_Initialised = true;
        SDL_AudioSpec want{}, have{};
        want.freq = sampleRate;
        want.format = AUDIO_F32SYS;
        want.channels = Uint8(channels);
        want.samples = Uint16(bufferFrames > 8192 ? 8192 : bufferFrames);
        m_Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_Device == 0)
            return false;
        m_FrameBytes = unsigned(channels) * sizeof(float);
        m_SampleRate = have.freq > 0 ? have.freq : sampleRate;
        m_Target = bufferFrames * unsigned(numBuffers > 1 ? numBuffers : 2) * m_FrameBytes;
        SDL_PauseAudioDevice(m_Device, 0);
        return true;
    }
    void Write(const float* samples, unsigned frames) override { SDL_QueueAudio(m_Device, samples, frames * m_FrameBytes); }
    bool WantsBlock() override { return SDL_GetQueuedAudioSize(m_Device) < m_Target; }
    std::chrono::steady_clock::time_point NextBlockDue() override
    {
        // The device drains the queue at its rate: due when it falls below the target.
        const Uint32 queued = SDL_GetQueuedAudioSize(m_Device);
        const auto now = std::chrono::steady_clock::now();
        if (queued < m_Target)
            return now;
        const double seconds = double(queued - m_Target + m_FrameBytes) / (double(m_FrameBytes) * double(m_SampleRate));
        return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }
    bool KeepsTimeAlone() override { return false; } // the device is fed, silence included
    void Close() override
    {
        if (m_Device != 0)
            SDL_CloseAudioDevice(m_Device);
        m_Device = 0;
        if (m_Initialised)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_Initialised = false;
    }

private:
    SDL_AudioDeviceID m_Device = 0;
    bool m_Initialised = false;
    unsigned m_FrameBytes = 8;
    unsigned m_Target = 0;
    int m_SampleRate = 48000;
};

} // namespace

void SetDefaultOutput(FMOD_OUTPUTTYPE type, const char* wavPath)
{
    std::lock_guard<std::mutex> guard(gDefaultOutputLock);
    gDefaultOutput = type;
    gDefaultWavPath = wavPath != nullptr ? wavPath : "";
}

FMOD_OUTPUTTYPE ResolveAutomaticOutput(std::string& wavPath)
{
    {
        std::lock_guard<std::mutex> guard(gDefaultOutputLock);
        if (gDefaultOutput != FMOD_OUTPUTTYPE_AUTODETECT)
        {
            wavPath = gDefaultWavPath;
            return gDefaultOutput;
        }
    }
    // A device only when SDL finds one; otherwise the null output.
    return CountDrivers(FMOD_OUTPUTTYPE_SDL) > 0 ? FMOD_OUTPUTTYPE_SDL : FMOD_OUTPUTTYPE_NOSOUND;
}

int CountDrivers(FMOD_OUTPUTTYPE type)
{
    switch (type)
    {
        case FMOD_OUTPUTTYPE_WAVWRITER:
        case FMOD_OUTPUTTYPE_WAVWRITER_NRT:
        case FMOD_OUTPUTTYPE_NOSOUND_NRT:
            return 1;
        case FMOD_OUTPUTTYPE_SDL:
        {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
                return 0;
            const int n = SDL_GetNumAudioDevices(0);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return n > 0 ? n : 0;
        }
        default:
            return 0;
    }
}

FMOD_SPEAKERMODE DriverSpeakerMode(FMOD_OUTPUTTYPE type)
{
    if (type != FMOD_OUTPUTTYPE_SDL)
        return FMOD_SPEAKERMODE_7POINT1; // files and null outputs take any layout
    FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_STEREO;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return mode;
    SDL_AudioSpec spec{};
    if (SDL_GetNumAudioDevices(0) > 0 && SDL_GetAudioDeviceSpec(0, 0, &spec) == 0)
        mode = spec.channels >= 8 ? FMOD_SPEAKERMODE_7POINT1
             : spec.channels >= 6 ? FMOD_SPEAKERMODE_5POINT1
             : spec.channels >= 4 ? FMOD_SPEAKERMODE_QUAD
             : spec.channels == 1 ? FMOD_SPEAKERMODE_MONO : FMOD_SPEAKERMODE_STEREO;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return mode;
}

bool IsRealTimeOutput(FMOD_OUTPUTTYPE type)
{
    return type != FMOD_OUTPUTTYPE_NOSOUND_NRT && type != FMOD_OUTPUTTYPE_WAVWRITER_NRT;
}

std::unique_ptr<Output> CreateOutput(FMOD_OUTPUTTYPE type, const std::string& wavPath)
{
    switch (type)
    {
        case FMOD_OUTPUTTYPE_NOSOUND: return std::make_unique<NullOutput>(true);
        case FMOD_OUTPUTTYPE_NOSOUND_NRT: return std::make_unique<NullOutput>(false);
        case FMOD_OUTPUTTYPE_WAVWRITER: return std::make_unique<WavOutput>(true, wavPath);
        case FMOD_OUTPUTTYPE_WAVWRITER_NRT: return std::make_unique<WavOutput>(false, wavPath);
        case FMOD_OUTPUTTYPE_SDL: return std::make_unique<SdlOutput>();
        default: return nullptr;
    }
}

} // namespace AudioKit
