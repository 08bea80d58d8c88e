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
    AudioClip* clip = static_cast<AudioClip*>(
        ClassRegistry::CreateObject(AudioClip::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (clip == nullptr)
    {
        error = "no audio clip can be made";
        return false;
    }
    clip->SetDefaultValues();
    SoundChannel channel;
    if (feed->Attach(clip))
    {
        feed->FeedUntil(0.0);
        channel = clip->CreateChannel(true, 0);
    }
    if (!channel.IsValid())
    {
        feed.reset();
        Object::DestroyAndFree(clip);
        error = "the movie's sound cannot be played";
        return false;
    }
    channel->setChannelGroup(manager->GetChannelGroup_NoFX_UseVolume());
    m_Feed = std::move(feed);
    m_Clip = clip;
    m_Channel = std::make_unique<SoundChannel>(channel);
    m_Volume = -1.0f;
    m_Playing = false;
    Update(0.0, true, volume);
    return true;
}

void MovieSound::Update(double movieSeconds, bool playing, float volume)
{
    if (m_Clip == nullptr)
        return;
    m_Feed->FeedUntil(movieSeconds);
    SoundChannelInstance* channel = m_Channel->GetInstance();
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

void MovieSound::Stop()
{
    if (m_Clip == nullptr)
        return;
    if (SoundChannelInstance* channel = m_Channel->GetInstance())
        channel->Stop();
    m_Channel.reset();
    m_Feed.reset();
    Object::DestroyAndFree(m_Clip);
    m_Clip = nullptr;
}
