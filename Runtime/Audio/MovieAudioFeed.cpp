#include "Runtime/Audio/MovieAudioFeed.h"

#include <algorithm>
#include <cmath>

#include "Platform/Media/MovieFile.h"
#include "Runtime/Audio/AudioClip.h"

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
    // The kit mixes at most eight channels; a wider track is folded down.
    const int channels = std::clamp(file.GetAudioChannels(), 1, 8);
    const int rate = file.GetAudioSampleRate();
    std::vector<float> samples;
    if (rate <= 0 || !file.DecodeAudio(rate, channels, samples, error))
    {
        error = path + ": " + (error.empty() ? std::string("no sample rate") : error);
        return false;
    }
    m_Samples = std::move(samples);
    m_Rate = rate;
    m_Channels = channels;
    m_FramesFed = 0;
    return true;
}

bool MovieAudioFeed::Attach(AudioClip* clip)
{
    if (clip == nullptr || m_Rate <= 0)
        return false;
    if (m_Clip != nullptr && m_Clip != clip)
        m_Clip->DetachMovie(this);
    return clip->InitMovie(this, m_Channels, m_Rate);
}

double MovieAudioFeed::GetDurationSeconds() const
{
    return m_Rate > 0 ? double(m_Samples.size() / size_t(m_Channels)) / m_Rate : 0.0;
}

void MovieAudioFeed::FeedUntil(double seconds, double leadSeconds)
{
    if (m_Clip == nullptr || m_Rate <= 0 || !std::isfinite(seconds + leadSeconds))
        return;
    const size_t total = m_Samples.size() / size_t(m_Channels);
    const double until = std::max(0.0, seconds + leadSeconds) * m_Rate;
    const size_t target = until >= double(total) ? total : size_t(until);
    if (target <= m_FramesFed)
        return;
    const size_t from = m_FramesFed * size_t(m_Channels);
    const size_t count = (target - m_FramesFed) * size_t(m_Channels);
    m_Clip->QueueAudioData(m_Samples.data() + from, unsigned(count * sizeof(float)));
    m_FramesFed = target;
}

void MovieAudioFeed::FeedFrom(double seconds)
{
    const size_t total = m_Channels > 0 ? m_Samples.size() / size_t(m_Channels) : 0;
    const double at = std::isfinite(seconds) ? std::max(0.0, seconds) * m_Rate : 0.0;
    m_FramesFed = at >= double(total) ? total : size_t(at);
}
