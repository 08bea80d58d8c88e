/*
 * Lets a clip take its sound from a movie. InitMovie links the two in both directions and sets the
 * sample format, CreateMovieSound wraps a user stream in a handle, and moviepcmread fills a sound
 * from the clip's queued data, finding the clip through the sound's user data.
 */
#include "Runtime/Audio/MovieAudioClip.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioKitResult.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/sound/SoundManager.h"
#include "Runtime/Core/Log/LogReport.h"

using namespace AudioKit;

bool AudioClip::InitMovie(AudioMovie* movie)
{
    if (movie == nullptr)
        return false;
    LegacyData& legacy = CreateLegacyData();
    // A clip has one movie at a time, so a different earlier one is told to let go; passing the
    // same movie again skips this.
    if (legacy.movie != nullptr && legacy.movie != movie)
        legacy.movie->SetAudioClip(nullptr);
    legacy.movie = movie;
    legacy.externalSource = true;
    legacy.format = FMOD_SOUND_FORMAT_PCM16;
    m_Channels = kMovieSoundChannels;
    m_Frequency = kMovieSoundFrequency;
    m_BitsPerSample = 16;
    movie->SetAudioClip(this);
    ReloadSound();
    return true;
}

AudioMovie* AudioClip::GetMovie() const { return m_LegacyData != nullptr ? m_LegacyData->movie : nullptr; }

void AudioClip::DetachMovie(AudioMovie* movie)
{
    // Only the current movie can detach: after a switch from A to B, a late call from A changes
    // nothing and B's sound stays.
    if (m_LegacyData == nullptr || movie == nullptr || m_LegacyData->movie != movie)
        return;
    m_Sound.Release();
    m_LegacyData->movie = nullptr;
}

SoundHandle AudioClip::CreateMovieSound()
{
    // An endless user stream: the movie decides when it ends by stopping its source.
    SoundHandle::Instance* instance = GetAudioManager().CreatePCMStreamSound(*this);
    if (instance == nullptr)
        return SoundHandle();
    return GetSoundManager()->GetHandleFromFMODSound(instance, 0, this);
}

FMOD_RESULT AudioClip::moviepcmread(Sound* sound, void* data, unsigned datalen)
{
    void* user = nullptr;
    if (sound == nullptr || sound->getUserData(&user) != FMOD_OK)
        return FMOD_ERR_FILE_NOTFOUND;
    SoundHandle::Instance* instance = SoundUserDataGeneric::Get<SoundHandle::Instance>(user);
    AudioClip* clip = instance != nullptr ? static_cast<AudioClip*>(instance->m_Clip) : nullptr;
    if (clip == nullptr)
        return FMOD_ERR_FILE_NOTFOUND;
    if (clip->m_LegacyData == nullptr)
    {
        ErrorStringMsg("Trying to call %s on non-legacy AudioClip!",
                       "static FMOD_RESULT AudioClip::moviepcmread(FMOD_SOUND *, void *, unsigned int)");
        return FMOD_ERR_FILE_NOTFOUND;
    }
    // Failure here means not ready, unlike the broken links above, which report file not found.
    // The length is in bytes: 4096 holds 2048 16-bit samples, counted over all channels.
    return clip->GetQueuedAudioData(data, datalen) ? FMOD_OK : FMOD_ERR_NOTREADY;
}
