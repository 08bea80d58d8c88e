#include "Game/Audio/SoundEffects.h"

#include <algorithm>

#include "Game/Common/Singleton.h"
#include "Game/MasterData/MasterDataManager.h"

namespace Game
{
namespace
{
Vantix::Ref<SoundEffectEntry> Entry(Vantix::StringRef id)
{
    if (System::String::IsNullOrEmpty(id.Get()))
        return nullptr;
    Vantix::Ref<MasterDataManager> manager = Singleton<MasterDataManager>::GetInstance();
    if (manager.Get() == nullptr || manager->GetData().Get() == nullptr)
        return nullptr;
    Vantix::Ref<AudioSettings> audio = manager->GetData()->GetAudioSettings();
    Vantix::Ref<SoundEffectEntry> entry;
    if (audio.Get() == nullptr || audio->effects.Get() == nullptr || !audio->effects->TryGetValue(id, entry))
        return nullptr;
    return entry;
}

void SetPercent(const Vantix::Ref<ZavelEngine::AudioSource>& source, int32_t percent)
{
    Vantix::CheckNotNull(source.Get());
    source->set_volume(static_cast<float>(percent) / 100.0f);
    source->set_mute(percent == 0);
}

template<class F> void EachSource(SoundEffects& s, F f)
{
    for (const Vantix::Ref<ZavelEngine::AudioSource>* source : {&s.effectSource, &s.ambientSource, &s.musicSource})
        f(*Vantix::CheckNotNull(source->Get()));
}
} // namespace

void SoundEffects::Start()
{
    SetEffectsVolume(0);
    SetAmbientVolume(0);
    SetMusicVolume(0);
    CacheClips();
}

void SoundEffects::CacheClips()
{
    clipCache = Vantix::New<Vantix::Dictionary<Vantix::StringRef, Vantix::Ref<ZavelEngine::AudioClip>>>();
    for (int32_t i = 0; effectClips.Get() != nullptr && i < effectClips->Length(); ++i)
    {
        Vantix::Ref<ZavelEngine::AudioClip> clip = (*effectClips)[i];
        Vantix::StringRef name = Vantix::CheckNotNull(clip.Get())->get_name();
        if (!clipCache->ContainsKey(name))
            clipCache->Set(name, clip);
    }
}

Vantix::Ref<ZavelEngine::AudioClip> SoundEffects::GetClip(Vantix::StringRef clipName)
{
    Vantix::Ref<ZavelEngine::AudioClip> clip;
    if (System::String::IsNullOrEmpty(clipName.Get()) || clipCache.Get() == nullptr || !clipCache->TryGetValue(clipName, clip))
        return nullptr;
    return clip;
}

void SoundEffects::Play(Vantix::StringRef effectId, float volume)
{
    Vantix::Ref<SoundEffectEntry> entry = Entry(effectId);
    if (entry.Get() == nullptr)
        return;
    Vantix::Ref<ZavelEngine::AudioClip> clip = GetClip(entry->clip);
    if (clip.Get() == nullptr)
        return;
    const float chosen = volume >= 0 ? volume : entry->volume;
    Vantix::CheckNotNull(effectSource.Get())->PlayOneShot(clip, std::clamp(chosen, 0.0f, 1.0f));
}

float SoundEffects::GetClipLength(Vantix::StringRef effectId)
{
    Vantix::Ref<SoundEffectEntry> entry = Entry(effectId);
    Vantix::Ref<ZavelEngine::AudioClip> clip = entry.Get() != nullptr ? GetClip(entry->clip) : nullptr;
    return clip.Get() != nullptr ? clip->get_length() : 0.0f;
}

float SoundEffects::GetEffectVolume(Vantix::StringRef effectId)
{
    Vantix::Ref<SoundEffectEntry> entry = Entry(effectId);
    return entry.Get() != nullptr ? entry->volume : 0.0f;
}

void SoundEffects::SetEffectsVolume(int32_t percent) { SetPercent(effectSource, percent); }
void SoundEffects::SetAmbientVolume(int32_t percent) { SetPercent(ambientSource, percent); }
void SoundEffects::SetMusicVolume(int32_t percent) { SetPercent(musicSource, percent); }

void SoundEffects::PauseAll()
{
    EachSource(*this, [](ZavelEngine::AudioSource& s) { s.Pause(); });
    paused = true;
}

void SoundEffects::ResumeAll()
{
    EachSource(*this, [](ZavelEngine::AudioSource& s) { s.UnPause(); });
    paused = false;
}

void SoundEffects::SetPaused(bool value)
{
    if (value)
        PauseAll();
    else
        ResumeAll();
}

void SoundEffectPlayer::Play(Vantix::StringRef effectId) { LazyComponentSingleton<SoundEffects>::GetInstance()->Play(effectId, -1.0f); }
} // namespace Game

VANTIX_DEFINE(Game::SoundEffects, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SoundEffects", Vantix::kTypePublic)
{
    VANTIX_METHOD(SetPaused);
}
