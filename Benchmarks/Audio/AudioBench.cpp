// Mixing 64 voices of 44.1 kHz stereo with 3D attenuation and two effect units through the kit,
// against a plain loop doing the same resampling, gains and summing; and Vorbis decoding through
// the kit against libvorbisfile alone; the same voices with a reverb zone and on 5.1. "rt_factor"
// is seconds of audio per second of CPU. The real-time mixer's own CPU with nothing to play,
// against the same mixer with one silent voice it must mix ("cpu_ms_per_s": the process's CPU
// per second of wall time, the mixer thread's nearly alone).
#include <benchmark/benchmark.h>

#include <vorbis/vorbisfile.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "Platform/AudioKit/AudioKit.h"
#include "Platform/AudioKit/SoundBank.h"
#include "TestSupport/Audio/OggVorbisEncode.h"

using namespace AudioKit;

namespace
{
const int kVoices = 64;
const int kSourceRate = 44100;
const int kOutputRate = 48000;
// Frames per mixed block: 1024 / 48,000 is about 21.3 ms of audio.
const unsigned kBlock = 1024;

// Repeatable noise from a linear congruential generator whose 32-bit state wraps on purpose. The
// upper 24 bits, minus 2^23 and divided by 2^24, give values from -0.5 to just under 0.5. The same
// seed gives the same samples, so the kit and the plain loop mix equal input.
std::vector<float> Noise(size_t samples, uint32_t seed)
{
    std::vector<float> out(samples);
    for (float& x : out)
    {
        seed = seed * 1664525u + 1013904223u;
        x = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 24);
    }
    return out;
}

std::vector<uint8_t> StereoBank()
{
    // One second of interleaved stereo: 44,100 frames need 88,200 samples, while lengthFrames
    // counts frames.
    const std::vector<float> samples = Noise(size_t(kSourceRate) * 2, 7);
    SoundBankEntry e;
    e.channels = 2;
    e.frequency = kSourceRate;
    e.lengthFrames = kSourceRate;
    return WriteSoundBank({e}, {EncodePCM16(samples.data(), samples.size())});
}

FMOD_RESULT GainRead(DSPState*, float* in, float* out, unsigned length, int inch, int)
{
    // length counts frames, so the interleaved buffer holds length * inch samples.
    for (unsigned i = 0; i < length * unsigned(inch); ++i)
        out[i] = in[i] * 0.8f;
    return FMOD_OK;
}

// Filter memory that outlives the callback: a block continues where the last one ended. Starting
// from 0 in each block would put a step at every block border.
float gLowpassState[2] = {0, 0};
FMOD_RESULT LowpassRead(DSPState*, float* in, float* out, unsigned length, int inch, int)
{
    for (unsigned f = 0; f < length; ++f)
        for (int c = 0; c < inch && c < 2; ++c)
        {
            // One-pole smoothing: each sample moves the state a fifth of the way to the input. A
            // constant input of 1 from rest gives 0.2, 0.36, 0.488.
            gLowpassState[c] += 0.2f * (in[f * unsigned(inch) + unsigned(c)] - gLowpassState[c]);
            out[f * unsigned(inch) + unsigned(c)] = gLowpassState[c];
        }
    return FMOD_OK;
}

// Full gain up to distance 1, then the inverse: 0.25 at distance 4. BM_PlainSum64Voices repeats
// this formula and must change with it.
float Rolloff(Channel*, float distance) { return distance <= 1.0f ? 1.0f : 1.0f / distance; }

void BM_KitMix64Voices3DTwoEffects(benchmark::State& state)
{
    System* system = nullptr;
    System_Create(&system);
    // The non-real-time output mixes inside update() instead of on a timed thread, one block per
    // call. The benchmark loop and rt_factor rest on that. Output, buffer size and format have to
    // be set before init.
    system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
    system->setDSPBufferSize(kBlock, 4);
    system->setSoftwareFormat(kOutputRate, FMOD_SOUND_FORMAT_PCM16, 0, 8, FMOD_DSP_RESAMPLER_LINEAR);
    // 128 channels leave room for the 64 voices, so starting one never takes the channel of
    // another.
    system->init(128, 0, nullptr);
    system->set3DRolloffCallback(Rolloff);
    const std::vector<uint8_t> bank = StereoBank();
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof(info);
    info.length = unsigned(bank.size());
    Sound* container = nullptr;
    // Looping matters here: the source lasts one second, and voices that ended would make later
    // iterations cheaper.
    system->createSound(reinterpret_cast<const char*>(bank.data()), FMOD_OPENMEMORY | FMOD_CREATESAMPLE | FMOD_LOOP_NORMAL | FMOD_3D, &info, &container);
    Sound* sound = nullptr;
    // The bank opens as a container; the playable sound is its first entry.
    container->getSubSound(0, &sound);
    for (int i = 0; i < kVoices; ++i)
    {
        Channel* ch = nullptr;
        system->playSound(FMOD_CHANNEL_FREE, sound, false, &ch);
        // An 8 by 8 grid with x from -4 to 3 and z from 1 to 8; voice 10 sits at (-2, 0, 2). No
        // voice is closer than 1 to the origin.
        const FMOD_VECTOR pos{float(i % 8) - 4.0f, 0, float(i / 8) + 1.0f};
        ch->set3DAttributes(&pos, nullptr);
    }
    ChannelGroup* master = nullptr;
    system->getMasterChannelGroup(&master);
    FMOD_DSP_DESCRIPTION gain{}, lowpass{};
    std::strcpy(gain.name, "Gain");
    gain.read = GainRead;
    std::strcpy(lowpass.name, "Lowpass");
    lowpass.read = LowpassRead;
    DSP *a = nullptr, *b = nullptr;
    system->createDSP(&gain, &a);
    system->createDSP(&lowpass, &b);
    // Attached to the master group, the two effects run once on the summed signal, not once per
    // voice. Both are linear, so their order does not change the sound.
    master->addDSP(a, nullptr);
    master->addDSP(b, nullptr);
    for (auto _ : state)
        system->update();
    // Seconds of audio mixed, 1024 / 48,000 per iteration, turned into a rate: 100 means a hundred
    // times faster than playback.
    state.counters["rt_factor"] = benchmark::Counter(double(state.iterations()) * kBlock / kOutputRate, benchmark::Counter::kIsRate);
    system->release();
}
BENCHMARK(BM_KitMix64Voices3DTwoEffects);

// The same 64 3D voices with the reverb of a zone around the listener (range 0: none, 1: a zone)
// on a stereo (2) or 5.1 (6) output: what the reverb and the wider mix cost.
void BM_KitMix64VoicesReverbSurround(benchmark::State& state)
{
    System* system = nullptr;
    System_Create(&system);
    system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
    // Chosen before init, like the output and format, as the mix is laid out for that number of
    // speakers.
    system->setSpeakerMode(state.range(1) == 6 ? FMOD_SPEAKERMODE_5POINT1 : FMOD_SPEAKERMODE_STEREO);
    system->setDSPBufferSize(kBlock, 4);
    system->setSoftwareFormat(kOutputRate, FMOD_SOUND_FORMAT_PCM16, 0, 8, FMOD_DSP_RESAMPLER_LINEAR);
    system->init(128, 0, nullptr);
    system->set3DRolloffCallback(Rolloff);
    const std::vector<uint8_t> bank = StereoBank();
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof(info);
    info.length = unsigned(bank.size());
    Sound* container = nullptr;
    system->createSound(reinterpret_cast<const char*>(bank.data()), FMOD_OPENMEMORY | FMOD_CREATESAMPLE | FMOD_LOOP_NORMAL | FMOD_3D, &info, &container);
    Sound* sound = nullptr;
    container->getSubSound(0, &sound);
    for (int i = 0; i < kVoices; ++i)
    {
        Channel* ch = nullptr;
        system->playSound(FMOD_CHANNEL_FREE, sound, false, &ch);
        // Here z runs from -4 to 3, so the voices surround the origin instead of lying in front of
        // it. Voice 36 is exactly at the origin, where Rolloff returns 1.
        const FMOD_VECTOR pos{float(i % 8) - 4.0f, 0, float(i / 8) - 4.0f};
        ch->set3DAttributes(&pos, nullptr);
    }
    if (state.range(0) == 1)
    {
        Reverb* zone = nullptr;
        system->createReverb(&zone);
        const FMOD_VECTOR origin{0, 0, 0};
        // Full effect within 10 units and fading out at 20. The listener is never moved from the
        // origin, so it stays in the full zone.
        zone->set3DAttributes(&origin, 10, 20);
        FMOD_REVERB_PROPERTIES hall;
        hall.Room = -500;
        hall.DecayTime = 3;
        zone->setProperties(&hall);
    }
    for (auto _ : state)
        system->update();
    state.counters["rt_factor"] = benchmark::Counter(double(state.iterations()) * kBlock / kOutputRate, benchmark::Counter::kIsRate);
    system->release();
}
BENCHMARK(BM_KitMix64VoicesReverbSurround)->Args({0, 2})->Args({1, 2})->Args({0, 6})->Args({1, 6});

// The same voices summed by hand: linear resampling, 3D gain and pan, two effects.
void BM_PlainSum64Voices(benchmark::State& state)
{
    const std::vector<float> source = Noise(size_t(kSourceRate) * 2, 7);
    std::vector<double> position(kVoices, 0.0);
    std::vector<float> left(kVoices), right(kVoices);
    for (int i = 0; i < kVoices; ++i)
    {
        const float x = float(i % 8) - 4.0f, z = float(i / 8) + 1.0f;
        const float d = std::sqrt(x * x + z * z);
        const float g = d <= 1 ? 1 : 1 / d;
        const float pan = x / d;
        // The farther speaker is turned down by the pan, the nearer keeps the distance gain. Voice
        // 0 at x -4, z 1: d is about 4.12, g 0.243, pan -0.97, so left is 0.243 and right about
        // 0.007. As z is at least 1, d is never zero.
        left[size_t(i)] = g * (pan <= 0 ? 1 : 1 - pan);
        right[size_t(i)] = g * (pan >= 0 ? 1 : 1 + pan);
    }
    std::vector<float> out(kBlock * 2);
    // 0.91875 source frames per output frame. The fraction carries over between blocks in
    // position; dropping it would cause a jump at each block border.
    const double step = double(kSourceRate) / kOutputRate;
    float lp[2] = {0, 0};
    for (auto _ : state)
    {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int v = 0; v < kVoices; ++v)
        {
            double p = position[size_t(v)];
            for (unsigned f = 0; f < kBlock; ++f)
            {
                const size_t i = size_t(p);
                // The last source frame blends into frame 0, so the loop has no gap and j never
                // leaves the source.
                const size_t j = (i + 1) % size_t(kSourceRate);
                const float t = float(p - double(i));
                const float l = source[i * 2] + (source[j * 2] - source[i * 2]) * t;
                const float r = source[i * 2 + 1] + (source[j * 2 + 1] - source[i * 2 + 1]) * t;
                out[f * 2] += l * left[size_t(v)];
                out[f * 2 + 1] += r * right[size_t(v)];
                p += step;
                // Subtracts the length instead of resetting to 0, which keeps the fraction:
                // 44,099.5 + 0.91875 becomes 0.41875. p stays below the length, so i is a valid
                // frame.
                if (p >= kSourceRate)
                    p -= kSourceRate;
            }
            position[size_t(v)] = p;
        }
        for (unsigned f = 0; f < kBlock; ++f)
            for (int c = 0; c < 2; ++c)
            {
                // Gain and lowpass with the factors of GainRead and LowpassRead, applied once to
                // the sum as on the master group.
                lp[c] += 0.2f * (out[f * 2 + unsigned(c)] * 0.8f - lp[c]);
                out[f * 2 + unsigned(c)] = lp[c];
            }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rt_factor"] = benchmark::Counter(double(state.iterations()) * kBlock / kOutputRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainSum64Voices);

std::vector<uint8_t> EncodeVorbis(int frames, int rate)
{
    const std::vector<float> noise = Noise(size_t(frames) * 2, 3);
    std::vector<float> samples(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
    {
        // A tone of about 351 Hz at 44.1 kHz with some noise, so the encoder has more than a pure
        // sine to code. The peak stays within 0.35.
        const float tone = 0.3f * std::sin(float(i) * 0.05f);
        samples[size_t(i) * 2] = tone + 0.1f * noise[size_t(i) * 2];
        samples[size_t(i) * 2 + 1] = tone + 0.1f * noise[size_t(i) * 2 + 1];
    }
    return EncodeOggVorbis(samples, 2, rate, 0.4f, 99);
}

const std::vector<uint8_t>& VorbisFixture()
{
    // Encoded once, on first use, before the timed loops start. Both decoding benchmarks share it,
    // and their factor of 4.0 is its length in seconds.
    static const std::vector<uint8_t> data = EncodeVorbis(kSourceRate * 4, kSourceRate);
    return data;
}

void BM_VorbisDecodeThroughKit(benchmark::State& state)
{
    System* system = nullptr;
    System_Create(&system);
    system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
    system->init(4, 0, nullptr);
    const std::vector<uint8_t>& ogg = VorbisFixture();
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof(info);
    info.length = unsigned(ogg.size());
    for (auto _ : state)
    {
        Sound* sound = nullptr;
        // Loading as a sample decodes the whole stream into memory within this call, so creating
        // and releasing the sound is the decoding cost.
        system->createSound(reinterpret_cast<const char*>(ogg.data()), FMOD_OPENMEMORY | FMOD_CREATESAMPLE, &info, &sound);
        sound->release();
    }
    state.counters["rt_factor"] = benchmark::Counter(double(state.iterations()) * 4.0, benchmark::Counter::kIsRate);
    system->release();
}
BENCHMARK(BM_VorbisDecodeThroughKit);

struct MemoryStream
{
    const std::vector<uint8_t>* data;
    size_t pos;
};

void BM_VorbisDecodeLibvorbisfile(benchmark::State& state)
{
    const std::vector<uint8_t>& ogg = VorbisFixture();
    // Only the read callback is set. Without a seek callback, libvorbisfile treats the source as a
    // plain forward stream.
    ov_callbacks cb{};
    cb.read_func = [](void* ptr, size_t size, size_t n, void* user) -> size_t {
        MemoryStream* s = static_cast<MemoryStream*>(user);
        // Clamped to the bytes left, so the end of the data returns 0, which the library takes as
        // end of stream. Like fread, the result counts items, not bytes.
        const size_t bytes = std::min(size * n, s->data->size() - s->pos);
        std::memcpy(ptr, s->data->data() + s->pos, bytes);
        s->pos += bytes;
        return size != 0 ? bytes / size : 0;
    };
    std::vector<float> pcm(size_t(kSourceRate) * 4 * 2);
    for (auto _ : state)
    {
        MemoryStream s{&ogg, 0};
        OggVorbis_File vf;
        // Opening belongs to the measurement, since the kit also has to parse the headers each
        // time it creates the sound.
        ov_open_callbacks(&s, &vf, nullptr, 0, cb);
        size_t frames = 0;
        for (;;)
        {
            float** out = nullptr;
            int section = 0;
            // Returns frames per channel; 0 is the end and a negative value an error, and both
            // stop the loop. The planes in out belong to the library and last until the next call,
            // so they are interleaved into pcm at once.
            const long got = ov_read_float(&vf, &out, 4096, &section);
            if (got <= 0)
                break;
            for (long i = 0; i < got && frames + size_t(i) < pcm.size() / 2; ++i)
            {
                pcm[(frames + size_t(i)) * 2] = out[0][i];
                pcm[(frames + size_t(i)) * 2 + 1] = out[1][i];
            }
            frames += size_t(got);
        }
        ov_clear(&vf);
        benchmark::DoNotOptimize(pcm.data());
    }
    state.counters["rt_factor"] = benchmark::Counter(double(state.iterations()) * 4.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VorbisDecodeLibvorbisfile);
double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Arg 0: nothing plays; arg 1: one looping voice at volume 0 (the mixer mixes every block).
void BM_RealTimeMixerIdle(benchmark::State& state)
{
    System* system = nullptr;
    System_Create(&system);
    // Unlike the NRT output, this one mixes on its own thread in real time, so the loop below
    // sleeps and never calls update().
    system->setOutput(FMOD_OUTPUTTYPE_NOSOUND);
    system->setDSPBufferSize(kBlock, 4);
    system->setSoftwareFormat(kOutputRate, FMOD_SOUND_FORMAT_PCM16, 0, 8, FMOD_DSP_RESAMPLER_LINEAR);
    system->init(32, 0, nullptr);
    const std::vector<uint8_t> bank = StereoBank();
    if (state.range(0) != 0)
    {
        FMOD_CREATESOUNDEXINFO info{};
        info.cbsize = sizeof(info);
        info.length = unsigned(bank.size());
        Sound* container = nullptr;
        Sound* sound = nullptr;
        Channel* ch = nullptr;
        system->createSound(reinterpret_cast<const char*>(bank.data()), FMOD_OPENMEMORY | FMOD_CREATESAMPLE | FMOD_LOOP_NORMAL | FMOD_2D, &info,
                            &container);
        container->getSubSound(0, &sound);
        system->playSound(FMOD_CHANNEL_FREE, sound, false, &ch);
        ch->setVolume(0.0f);
    }
    double cpu = 0, wall = 0;
    for (auto _ : state)
    {
        // The process clock includes the mixer thread, while the sleeping main thread adds next to
        // nothing.
        const double c0 = ProcessCpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const double used = ProcessCpuSeconds() - c0;
        cpu += used;
        // Measured rather than assumed to be 250 ms, because a sleep may last longer than asked.
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        // With manual timing, the reported time is the CPU used during one sleep, not the sleep
        // itself.
        state.SetIterationTime(used);
    }
    unsigned frames = 0;
    // The low 32 bits are enough: at 48 kHz they wrap only after almost 25 hours.
    system->getDSPClock(nullptr, &frames);
    state.counters["cpu_ms_per_s"] = 1000.0 * cpu / wall;
    state.counters["clock_s"] = double(frames) / kOutputRate; // the clock kept real time either way
    system->release();
}
// The fixed count makes a run last about 2 s. Left to choose, the library would see tiny manual
// times and repeat the 250 ms sleep a great many times.
BENCHMARK(BM_RealTimeMixerIdle)->Arg(0)->Arg(1)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
} // namespace
