// Clips fed by a movie's audio track: the movie queues its decoded samples (16-bit signed,
// one channel at 22050 Hz) into the clip as it plays (AudioClip::QueueAudioData), and the
// clip's kit stream reads them through AudioClip::moviepcmread. A read that finds too few
// samples plays silence for that block.
#pragma once

class AudioClip;

// The format of every movie sound, whatever the track's own.
constexpr int kMovieSoundChannels = 1;
constexpr int kMovieSoundFrequency = 22050;

// The movie side: told which clip it feeds (null when the clip goes away).
class AudioMovie
{
public:
    virtual ~AudioMovie() = default;
    virtual void SetAudioClip(AudioClip* clip) = 0;
};
