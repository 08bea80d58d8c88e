// A movie file's audio track fed into a clip as the movie plays: the track is decoded (media
// kit) when opened and converted to the movie sound's format (one channel, the mean of the
// track's, resampled to 22050 Hz, 16-bit), and FeedUntil queues the samples up to the movie's
// time plus a lead, so the clip's stream never waits on the decoder. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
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
    // Queues samples up to `seconds` of the movie plus `leadSeconds`; never the same twice. The
    // lead covers the kit's read-ahead: its stream reads 4096 frames (0.19 s at 22050 Hz) at a
    // time, ahead of what it plays.
    void FeedUntil(double seconds, double leadSeconds = 0.5);
    // After a seek: the next samples queued are those from `seconds` on (the clip's own queue
    // is the caller's to drop).
    void FeedFrom(double seconds);

    void SetAudioClip(AudioClip* clip) override { m_Clip = clip; }
    AudioClip* GetAudioClip() const { return m_Clip; }
    // What is queued: kMovieSoundFrequency and kMovieSoundChannels once open, 0 before.
    int GetSampleRate() const { return m_Rate; }
    int GetChannels() const { return m_Rate > 0 ? kMovieSoundChannels : 0; }
    double GetDurationSeconds() const;
    size_t GetFramesFed() const { return m_FramesFed; }

private:
    std::vector<int16_t> m_Samples; // one channel
    int m_Rate = 0;
    size_t m_FramesFed = 0;
    AudioClip* m_Clip = nullptr;
};
