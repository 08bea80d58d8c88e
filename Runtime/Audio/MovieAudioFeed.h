// A movie file's audio track fed into a clip as the movie plays: the track is decoded (media
// kit) at its own rate and channel count when opened, and FeedUntil queues the samples up to
// the movie's time plus a lead, so the clip's stream never waits on the decoder. Main thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Runtime/Audio/MovieAudioClip.h"

class MovieAudioFeed final : public AudioMovie
{
public:
    MovieAudioFeed() = default;
    ~MovieAudioFeed() override;
    MovieAudioFeed(const MovieAudioFeed&) = delete;
    MovieAudioFeed& operator=(const MovieAudioFeed&) = delete;

    // False with the reason: no file, no audio track, a track that does not decode.
    bool Open(const std::string& path, std::string& error);
    // Makes the clip play this movie's audio (one clip at a time).
    bool Attach(AudioClip* clip);
    // Queues samples up to `seconds` of the movie plus `leadSeconds`; never the same twice.
    void FeedUntil(double seconds, double leadSeconds = 0.25);
    // After a seek: the next samples queued are those from `seconds` on (the clip's own queue
    // is the caller's to drop).
    void FeedFrom(double seconds);

    void SetAudioClip(AudioClip* clip) override { m_Clip = clip; }
    AudioClip* GetAudioClip() const { return m_Clip; }
    int GetSampleRate() const { return m_Rate; }
    int GetChannels() const { return m_Channels; }
    double GetDurationSeconds() const;
    size_t GetFramesFed() const { return m_FramesFed; }

private:
    std::vector<float> m_Samples; // interleaved
    int m_Rate = 0, m_Channels = 0;
    size_t m_FramesFed = 0;
    AudioClip* m_Clip = nullptr;
};
