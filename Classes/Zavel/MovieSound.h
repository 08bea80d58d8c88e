// The sound of a movie played over the paused game: the movie file's audio track decoded by the
// media kit, fed into a clip of its own as the movie's clock runs, and played on a channel of
// the audio kit outside every source, so the game's pause does not silence it. Main thread.
#pragma once

#include <memory>
#include <string>

class AudioClip;
class MovieAudioFeed;
class SoundChannel;

class MovieSound
{
public:
    MovieSound();
    ~MovieSound();
    MovieSound(const MovieSound&) = delete;
    MovieSound& operator=(const MovieSound&) = delete;

    // False with the reason: no running audio manager, no audio track, a clip that cannot play.
    bool Start(const std::string& path, float volume, std::string& error);
    // Queues the sound up to the movie's time; follows its pause and volume.
    void Update(double movieSeconds, bool playing, float volume);
    // The movie moved to `movieSeconds`: the sound goes on from there (paused if it was).
    void Seek(double movieSeconds);
    void Stop();
    bool IsStarted() const { return m_Clip != nullptr; }

private:
    // A clip and a channel of their own fed from `movieSeconds` on; false when none can play.
    bool Begin(double movieSeconds);
    void DropChannel();

    std::unique_ptr<MovieAudioFeed> m_Feed;
    std::unique_ptr<SoundChannel> m_Channel;
    AudioClip* m_Clip = nullptr;
    float m_Volume = -1.0f;
    bool m_Playing = false;
};
