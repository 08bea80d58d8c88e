/*
 * Decodes a movie's whole audio track once, in Open, into a 16-bit buffer, then hands out slices
 * of it by movie time. Attach refuses until an Open has succeeded, because the rate is 0 before
 * that. FeedUntil queues what lies between the m_FramesFed cursor and the target time, and
 * FeedFrom moves that cursor without queuing anything.
 */
#include "Runtime/Audio/MovieAudioFeed.h"

#include <algorithm>
#include <cmath>

#include "Platform/Media/MovieFile.h"
#include "Runtime/Audio/AudioClip.h"

namespace
{
// Interleaved float frames to one 16-bit channel: the mean of the channels, so a sound in every
// channel keeps its level; clipped to the 16-bit range.
std::vector<int16_t> ToMovieSound(const std::vector<float>& samples, int channels)
{
    // Open clamps the channel count to 1 or more, so this cannot divide by zero; an incomplete
    // last frame is dropped.
    const size_t frames = samples.size() / size_t(channels);
    std::vector<int16_t> out(frames);
    for (size_t f = 0; f < frames; ++f)
    {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += samples[f * size_t(channels) + size_t(c)];
        const float mean = sum / float(channels);
        // NaN would pass through clamp and has no defined integer value, so a non-finite mean
        // becomes silence.
        const float level = std::isfinite(mean) ? std::clamp(mean, -1.0f, 1.0f) : 0.0f;
        // Full scale up is 32768, one too many for int16_t, and ends as 32767; full scale down
        // fits exactly as -32768.
        out[f] = int16_t(std::clamp(std::lrint(level * 32768.0f), -32768L, 32767L));
    }
    return out;
}
} // namespace

MovieAudioFeed::~MovieAudioFeed()
{
    if (m_Clip != nullptr)
        m_Clip->DetachMovie(this);
}

bool MovieAudioFeed::Open(const std::string& path, std::string& error)
{
    media::MovieFile file;
    if (!file.Open(path, error))
        return false;
    if (!file.HasAudio())
    {
        error = path + ": no audio track";
        return false;
    }
    // The decoder resamples (with its own filter); the downmix and the 16-bit step are ours.
    const int channels = std::clamp(file.GetAudioChannels(), 1, 8);
    std::vector<float> samples;
    if (!file.DecodeAudio(kMovieSoundFrequency, channels, samples, error))
    {
        error = path + ": " + (error.empty() ? std::string("the audio track does not decode") : error);
        return false;
    }
    m_Samples = ToMovieSound(samples, channels);
    m_Rate = kMovieSoundFrequency;
    m_FramesFed = 0;
    return true;
}

bool MovieAudioFeed::Attach(AudioClip* clip)
{
    if (clip == nullptr || m_Rate <= 0)
        return false;
    if (m_Clip != nullptr && m_Clip != clip)
        m_Clip->DetachMovie(this);
    // m_Clip is not set here; it changes through SetAudioClip alone.
    return clip->InitMovie(this);
}

double MovieAudioFeed::GetDurationSeconds() const
{
    return m_Rate > 0 ? double(m_Samples.size()) / m_Rate : 0.0;
}

void MovieAudioFeed::FeedUntil(double seconds, double leadSeconds)
{
    if (m_Clip == nullptr || m_Rate <= 0 || !std::isfinite(seconds + leadSeconds))
        return;
    const size_t total = m_Samples.size();
    const double until = std::max(0.0, seconds + leadSeconds) * m_Rate;
    // Compared as doubles before the cast, since converting a value too large for size_t is
    // undefined. With 33075 frames fed, a call for 1.5 s plus the 0.5 s lead gives 44100, so 11025
    // samples (22050 bytes) are queued.
    const size_t target = until >= double(total) ? total : size_t(until);
    if (target <= m_FramesFed)
        return;
    m_Clip->QueueAudioData(m_Samples.data() + m_FramesFed, unsigned((target - m_FramesFed) * sizeof(int16_t)));
    m_FramesFed = target;
}

void MovieAudioFeed::FeedFrom(double seconds)
{
    const size_t total = m_Samples.size();
    // A time that is not finite restarts the feed at the first sample.
    const double at = std::isfinite(seconds) ? std::max(0.0, seconds) * m_Rate : 0.0;
    m_FramesFed = at >= double(total) ? total : size_t(at);
}
