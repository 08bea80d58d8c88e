// The kit's internal objects. Only the kit's own sources include this.
#pragma once

#include "Platform/AudioKit/AudioKit.h"
#include "Platform/AudioKit/AudioKitReverb.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace AudioKit
{

// Memory through the callbacks of Memory_Initialize (the C library without them).
void* KitAlloc(size_t size, unsigned type);
void KitFree(void* ptr, unsigned type);

// A float buffer in kit memory of one memory type.
class KitBuffer
{
public:
    explicit KitBuffer(unsigned type) : m_Type(type) {}
    ~KitBuffer() { Reset(); }
    KitBuffer(const KitBuffer&) = delete;
    KitBuffer& operator=(const KitBuffer&) = delete;
    bool Resize(size_t count);
    void Reset();
    float* data() { return m_Data; }
    const float* data() const { return m_Data; }
    size_t size() const { return m_Size; }

private:
    unsigned m_Type;
    float* m_Data = nullptr;
    size_t m_Size = 0;
};

// Bytes of a sound's data: a range of a file (through the file callbacks or the C library) or
// of memory the kit owns.
struct FileCallbacks
{
    FMOD_FILE_OPENCALLBACK open = nullptr;
    FMOD_FILE_CLOSECALLBACK close = nullptr;
    FMOD_FILE_READCALLBACK read = nullptr;
    FMOD_FILE_SEEKCALLBACK seek = nullptr;
};

class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads up to count bytes at offset; gives the bytes read (fewer at the end).
    virtual size_t ReadAt(uint64_t offset, void* buffer, size_t count) = 0;
};

FMOD_RESULT OpenFileSource(const char* name, const FileCallbacks& callbacks, uint64_t offset, uint64_t length,
                           std::shared_ptr<ByteSource>& out);
std::shared_ptr<ByteSource> MakeMemorySource(const uint8_t* data, size_t size);
// A window of another source (a bank entry's data).
std::shared_ptr<ByteSource> MakeSubSource(std::shared_ptr<ByteSource> parent, uint64_t offset, uint64_t size);

// Produces interleaved float frames.
class Decoder
{
public:
    virtual ~Decoder() = default;
    // Frames read (0 at the end).
    virtual int Read(float* out, int frames) = 0;
    virtual bool Seek(uint64_t frame) = 0;
    int channels = 1;
};

// How a playback obtains its own decoder of a sound.
typedef std::function<std::unique_ptr<Decoder>()> DecoderFactory;

struct Sound::Impl
{
    Sound facade{this};
    System::Impl* system = nullptr;
    Sound::Impl* parent = nullptr; // subsounds belong to their container
    std::vector<Sound::Impl*> subsounds;
    std::atomic<int> openState{FMOD_OPENSTATE_LOADING};
    std::atomic<bool> releaseRequested{false};
    FMOD_RESULT openResult = FMOD_OK;
    FMOD_MODE mode = 0;
    FMOD_SOUND_TYPE type = FMOD_SOUND_TYPE_UNKNOWN;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_PCM16;
    int channels = 1;
    int frequency = 44100;
    uint64_t lengthFrames = 0; // UINT64_MAX: endless (user streams)
    uint64_t loopStart = 0;
    uint64_t loopEnd = 0; // exclusive
    void* userData = nullptr;
    // Sample data decoded into memory, or a decoder per playback (streams, compressed samples).
    KitBuffer pcm{FMOD_MEMORY_SAMPLEDATA};
    DecoderFactory makeDecoder;
    std::shared_ptr<ByteSource> source;
    std::vector<uint8_t> compressed; // compressed sample bytes kept in memory
    // User sounds.
    FMOD_SOUND_PCMREADCALLBACK pcmRead = nullptr;
    FMOD_SOUND_PCMSETPOSCALLBACK pcmSetPos = nullptr;
    bool isStream = false;
    Channel::Impl* streamOwner = nullptr; // a stream serves one playback at a time
};

struct DSPConnection::Impl
{
    DSPConnection facade{this};
    DSP::Impl* input = nullptr;
    DSP::Impl* output = nullptr;
    float mix = 1.0f;
};

enum DSPKind
{
    kDSPCustom,
    kDSPSoundCard,
    kDSPGroupHead,
    kDSPChannelHead,
    kDSPMixer,
    kDSPReverb, // "SFX Reverb": the reverb of the channels' sends
};

struct DSP::Impl
{
    DSP facade{this};
    System::Impl* system = nullptr;
    DSPKind kind = kDSPCustom;
    FMOD_DSP_DESCRIPTION description{};
    DSPState state{};
    std::vector<DSPConnection::Impl*> inputs;
    std::vector<DSPConnection::Impl*> outputs;
    std::vector<float> parameters;
    bool active = true;
    bool bypass = false;
    void* userData = nullptr;
    ChannelGroup::Impl* group = nullptr;   // group heads
    Channel::Impl* channel = nullptr;      // channel heads
    KitBuffer buffer{FMOD_MEMORY_DSP_BUFFER};
    uint64_t tick = 0;
    bool visiting = false; // cycle guard while mixing
};

struct ChannelGroup::Impl
{
    ChannelGroup facade{this};
    System::Impl* system = nullptr;
    std::string name;
    ChannelGroup::Impl* parent = nullptr;
    std::vector<ChannelGroup::Impl*> children;
    std::vector<Channel::Impl*> channels;
    DSP::Impl* head = nullptr;
    float volume = 1.0f;
    float pitch = 1.0f;
    // The audio mixer's fader gain of this group: it scales the reverb sends and the audibility
    // of the group's channels (the mixer's fader unit scales their direct signal itself).
    float mixerGain = 1.0f;
    bool paused = false;
    bool mute = false;
    void* userData = nullptr;
};

enum ChannelState
{
    kChannelFree,
    kChannelPlaying,
    kChannelEnded, // finished; its end callback has not run yet
};

struct Channel::Impl
{
    Channel facade{this};
    System::Impl* system = nullptr;
    int index = 0;
    ChannelState state = kChannelFree;
    Sound::Impl* sound = nullptr;
    DSP::Impl* sourceDSP = nullptr; // played in place of a sound
    ChannelGroup::Impl* group = nullptr;
    DSP::Impl* head = nullptr;
    // Playback.
    std::unique_ptr<Decoder> decoder;
    KitBuffer window{FMOD_MEMORY_STREAM_DECODE};
    uint64_t windowStart = 0;
    int windowFrames = 0;
    bool decoderEnded = false;
    // The frame before the window (its predecessor's last): a play position that interpolates
    // across a window's end reads both sides without reading the stream again.
    float windowBefore[8] = {};
    bool hasWindowBefore = false;
    double position = 0; // frames of the sound
    // Parameters.
    FMOD_MODE mode = 0;
    bool paused = false;
    bool mute = false;
    float volume = 1.0f;
    float frequency = 44100.0f;
    float pan = 0.0f;
    int priority = 128;
    uint64_t loopStart = 0;
    uint64_t loopEnd = 0;
    int loopCount = -1;
    uint64_t delay[FMOD_DELAYTYPE_MAX] = {};
    FMOD_VECTOR pos{0, 0, 0};
    FMOD_VECTOR vel{0, 0, 0};
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;
    float panLevel = 1.0f;
    float spread = 0.0f;
    float dopplerLevel = 1.0f;
    FMOD_REVERB_CHANNELPROPERTIES reverb{0, 0, 0, nullptr};
    void* userData = nullptr;
    FMOD_CHANNEL_CALLBACK callback = nullptr;
    // Gains of the last block, ramped from to avoid clicks.
    float lastLeft = -1.0f;
    float lastRight = -1.0f;
    float lastRear = -1.0f; // share sent to the rear pair of a surround output
    float audibility = 0.0f;
};

class Output
{
public:
    virtual ~Output() = default;
    virtual bool Open(int sampleRate, int channels, unsigned bufferFrames, int numBuffers) = 0;
    virtual void Write(const float* samples, unsigned frames) = 0;
    // How many more blocks the output can take now (real-time outputs pace the mixer by it).
    virtual bool WantsBlock() = 0;
    // When WantsBlock will next be true, if nothing else changes.
    virtual std::chrono::steady_clock::time_point NextBlockDue() = 0;
    // Whether the output's time runs without blocks (a clock, not a device that must be fed):
    // the mixer may then rest and write the silence it missed when it wakes.
    virtual bool KeepsTimeAlone() = 0;
    virtual void Close() = 0;
};

std::unique_ptr<Output> CreateOutput(FMOD_OUTPUTTYPE type, const std::string& wavPath);
int CountDrivers(FMOD_OUTPUTTYPE type);
bool IsRealTimeOutput(FMOD_OUTPUTTYPE type);
// The layout the driver of an output type plays natively.
FMOD_SPEAKERMODE DriverSpeakerMode(FMOD_OUTPUTTYPE type);
FMOD_OUTPUTTYPE ResolveAutomaticOutput(std::string& wavPath);

struct Reverb::Impl
{
    Reverb facade{this};
    System::Impl* system = nullptr;
    FMOD_VECTOR position{0, 0, 0};
    float minDistance = 0;
    float maxDistance = 0;
    FMOD_REVERB_PROPERTIES properties;
    bool active = true;
};

struct System::Impl
{
    System* facade = nullptr;
    std::recursive_mutex lock;
    bool initialized = false;
    FMOD_OUTPUTTYPE outputType = FMOD_OUTPUTTYPE_AUTODETECT;
    std::string wavPath;
    int driver = 0;
    FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
    int sampleRate = 48000;
    int outputChannels = 2;
    int maxInputChannels = 8;
    unsigned bufferLength = 1024;
    int numBuffers = 4;
    int softwareChannels = 32;
    FileCallbacks files;
    FMOD_SYSTEM_CALLBACK systemCallback = nullptr;
    FMOD_3D_ROLLOFFCALLBACK rolloffCallback = nullptr;
    float dopplerScale = 1.0f;
    float distanceFactor = 1.0f;
    float rolloffScale = 1.0f;
    FMOD_VECTOR listenerPos{0, 0, 0}, listenerVel{0, 0, 0}, listenerForward{0, 0, 1}, listenerUp{0, 1, 0};
    std::atomic<uint64_t> dspClock{0};
    uint64_t tick = 0;
    void* userData = nullptr;

    std::vector<std::unique_ptr<Channel::Impl>> channels;
    std::vector<Sound::Impl*> sounds;
    std::vector<ChannelGroup::Impl*> groups;
    std::vector<DSP::Impl*> dsps;
    ChannelGroup::Impl* master = nullptr;
    DSP::Impl* soundCard = nullptr;
    std::vector<Channel::Impl*> ended; // waiting for their end callback

    // Reverb: channels add their send (mono, post fader) to reverbSend while a block mixes; the
    // reverb unit renders the previous block's sends, so the order in which the graph reaches
    // it does not matter (one block of extra pre-delay).
    std::vector<Reverb::Impl*> reverbs;
    FMOD_REVERB_PROPERTIES ambientReverb;
    DSP::Impl* reverbUnit = nullptr;
    ReverbNetwork reverbNetwork;
    std::vector<float> reverbSend, reverbSendPrevious;
    float reverbWet = 0; // this block's level at the listener (linear)

    std::unique_ptr<Output> output;
    std::thread mixerThread;
    std::atomic<bool> mixerQuit{false};
    // The mixer sleeps on mixerWake while it rests or waits for the output; calls that may make
    // something sound wake it.
    std::mutex mixerWakeLock;
    std::condition_variable mixerWake;
    bool mixerWakeRequested = false;
    std::atomic<bool> resting{false}; // the mixer rests: nothing sounds and the output keeps time alone
    std::vector<float> silenceBlock;
    KitBuffer mixScratch{FMOD_MEMORY_DSP_BUFFER};

    // Non-blocking opening.
    std::thread loaderThread;
    std::mutex loaderLock;
    std::condition_variable loaderWake;
    std::deque<std::function<void()>> loaderQueue;
    bool loaderQuit = false;

    // Objects.
    DSP::Impl* NewDSP(DSPKind kind, const char* name);
    void FreeDSP(DSP::Impl* dsp);
    ChannelGroup::Impl* NewGroup(const char* name);
    void FreeGroup(ChannelGroup::Impl* group);
    Sound::Impl* NewSound();
    void FreeSound(Sound::Impl* sound);
    static Sound* FacadeOf(Sound::Impl* s) { return s != nullptr ? &s->facade : nullptr; }
    static Channel* FacadeOf(Channel::Impl* c) { return c != nullptr ? &c->facade : nullptr; }
    static ChannelGroup* FacadeOf(ChannelGroup::Impl* g) { return g != nullptr ? &g->facade : nullptr; }
    static DSP* FacadeOf(DSP::Impl* d) { return d != nullptr ? &d->facade : nullptr; }
    static DSPConnection* FacadeOf(DSPConnection::Impl* c) { return c != nullptr ? &c->facade : nullptr; }

    // Graph.
    DSPConnection::Impl* Connect(DSP::Impl* output, DSP::Impl* input);
    void Disconnect(DSPConnection::Impl* connection);
    void AttachChannelToGroup(Channel::Impl* channel, ChannelGroup::Impl* group);
    void DetachChannel(Channel::Impl* channel);
    void ReleaseGroupInternal(ChannelGroup::Impl* group);

    // Mixing (lock held).
    void MixBlock(float* out, unsigned frames);
    float* ProcessDSP(DSP::Impl* dsp, unsigned frames);
    void RenderChannel(Channel::Impl* channel, float* out, unsigned frames);
    // The reverb heard at listener 0: wet level and shape blended from the zones and the ambient.
    void UpdateReverbMix();
    void RenderReverb(float* out, unsigned frames);
    const float* FrameAt(Channel::Impl* channel, uint64_t frame);
    void EndChannel(Channel::Impl* channel);
    void DeliverEndCallbacks();
    void MixerThreadMain();
    // Nothing would sound in the next block: no channel plays unpaused, no unit of the program's
    // may make sound, and the reverb has neither sends nor a tail.
    bool Quiet();
    void CatchUpSilence();
    void WakeMixer();
    void LoaderThreadMain();
    void StopThreads();

    // Sound creation.
    FMOD_RESULT CreateSound(const char* name, FMOD_MODE mode, const FMOD_CREATESOUNDEXINFO* exinfo, Sound** out);
};

// Opens a sound's data (on the caller's thread or the loader thread) into sound.
FMOD_RESULT OpenSoundData(Sound::Impl* sound, const std::string& name, const uint8_t* memory, FMOD_MODE mode,
                          const FMOD_CREATESOUNDEXINFO& info, const FileCallbacks& files);

} // namespace AudioKit
