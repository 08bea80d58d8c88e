/*
 * Plays a movie's audio track through a clip and a channel made for it. Start opens the file into
 * a feed, Begin builds the clip and channel for a given movie time, Update tops up the queue and
 * passes on volume and pause, and Seek replaces clip and channel but keeps the feed. A non-null
 * m_Clip marks the started state, so Update, Seek and Stop do nothing before Start or after a
 * failed one.
 */
#include "Classes/Zavel/MovieSound.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/MovieAudioFeed.h"
#include "Runtime/Audio/sound/SoundChannel.h"
#include "Runtime/Objects/ClassRegistry.h"

MovieSound::MovieSound() = default;

MovieSound::~MovieSound() { Stop(); }

bool MovieSound::Start(const std::string& path, float volume, std::string& error)
{
    Stop();
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || manager->GetFMODSystem() == nullptr || manager->IsAudioDisabled())
    {
        error = "no audio output is running";
        return false;
    }
    auto feed = std::make_unique<MovieAudioFeed>();
    if (!feed->Open(path, error))
        return false;
    m_Feed = std::move(feed);
    m_Volume = volume;
    // Set before Begin, which derives the channel's pause from it: a newly started movie's sound
    // runs at once.
    m_Playing = true;
    if (!Begin(0.0))
    {
        m_Feed.reset();
        error = "the movie's sound cannot be played";
        return false;
    }
    return true;
}

bool MovieSound::Begin(double movieSeconds)
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || m_Feed == nullptr)
        return false;
    AudioClip* clip = static_cast<AudioClip*>(
        ClassRegistry::CreateObject(AudioClip::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (clip == nullptr)
        return false;
    clip->SetDefaultValues();
    SoundChannel channel;
    if (m_Feed->Attach(clip))
    {
        // The feed gets its start time and queues its first sound before the channel is made on
        // the clip.
        m_Feed->FeedFrom(movieSeconds);
        m_Feed->FeedUntil(movieSeconds);
        // Paused until its volume and the movie's pause are set.
        channel = clip->CreateChannel(true, 0);
    }
    // A failed Attach leaves the channel as constructed, so this one test covers both failures.
    // m_Clip is not set yet, so the clip must be destroyed here.
    if (!channel.IsValid())
    {
        Object::DestroyAndFree(clip);
        return false;
    }
    channel->setChannelGroup(manager->GetChannelGroup_NoFX_UseVolume());
    m_Clip = clip;
    m_Channel = std::make_unique<SoundChannel>(channel);
    if (SoundChannelInstance* instance = m_Channel->GetInstance())
    {
        instance->m_SourceVolume = m_Volume;
        instance->UpdateVolume();
        instance->m_Paused = !m_Playing;
        instance->UpdatePauseState();
    }
    return true;
}

void MovieSound::Update(double movieSeconds, bool playing, float volume)
{
    if (m_Clip == nullptr)
        return;
    m_Feed->FeedUntil(movieSeconds);
    SoundChannelInstance* channel = m_Channel->GetInstance();
    // Leaves m_Volume and m_Playing at their old values, so a change that arrives now is still
    // seen as one by a later Update that finds an instance.
    if (channel == nullptr)
        return;
    if (volume != m_Volume)
    {
        m_Volume = volume;
        channel->m_SourceVolume = volume;
        channel->UpdateVolume();
    }
    if (playing != m_Playing)
    {
        m_Playing = playing;
        channel->m_Paused = !playing;
        channel->UpdatePauseState();
    }
}

void MovieSound::Seek(double movieSeconds)
{
    if (m_Clip == nullptr)
        return;
    // The clip's queue and its stream's read-ahead hold the sound after the old time: a fresh
    // clip and channel start at the new one. The decoded track stays.
    DropChannel();
    // Begin applies the stored m_Volume and m_Playing, so a paused movie stays paused. If it
    // fails, m_Clip is already null and IsStarted turns false.
    if (!Begin(movieSeconds))
        m_Feed.reset();
}

void MovieSound::DropChannel()
{
    if (m_Channel)
        if (SoundChannelInstance* channel = m_Channel->GetInstance())
            channel->Stop();
    m_Channel.reset();
    // The clip tells the feed it is gone.
    Object::DestroyAndFree(m_Clip);
    m_Clip = nullptr;
}

void MovieSound::Stop()
{
    if (m_Clip == nullptr)
        return;
    DropChannel();
    m_Feed.reset();
}
