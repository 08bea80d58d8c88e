/*
 * Plays effects, music and ambient loops on three audio sources and keeps their volume, mixer
 * group and pause state. An effect id leads to an entry in the audio table, whose clip name is
 * looked up in a cache that Start fills, so effects are silent before Start. Start also sets all
 * volumes to zero, and ApplySettings later brings in the saved ones. Ambient volume has two parts,
 * a base from the settings and a factor per clip from one of two tables, so a table has to be
 * applied again after the base changes. The paused flag, shared by the pause and music methods,
 * keeps a paused track from being replaced.
 */
#include "Game/Audio/SoundEffects.h"

#include <algorithm>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
// Gives null while the manager or its data is missing. Entry treats that as an unknown effect,
// while the ambient table methods raise on it.
Vantix::Ref<AudioSettings> AudioTable()
{
    Vantix::Ref<MasterDataManager> manager = Singleton<MasterDataManager>::GetInstance();
    if (manager.Get() == nullptr || manager->GetData().Get() == nullptr)
        return nullptr;
    return manager->GetData()->GetAudioSettings();
}

// An empty id, a missing table and an unknown id all end in null, so callers have one case to
// handle.
Vantix::Ref<SoundEffectEntry> Entry(Vantix::StringRef id)
{
    if (System::String::IsNullOrEmpty(id.Get()))
        return nullptr;
    Vantix::Ref<AudioSettings> audio = AudioTable();
    Vantix::Ref<SoundEffectEntry> entry;
    if (audio.Get() == nullptr || audio->effects.Get() == nullptr || !audio->effects->TryGetValue(id, entry))
        return nullptr;
    return entry;
}

// Turns a percentage into the source's 0 to 1 scale: 35 gives 0.35 unmuted, 0 gives 0 and mutes.
// The value is not clamped here, so callers keep it within 0 to 100.
void SetPercent(const SoundEffects::SourceRef& source, int32_t percent)
{
    Vantix::CheckNotNull(source.Get());
    source->set_volume(static_cast<float>(percent) / 100.0f);
    source->set_mute(percent == 0);
}

// An unassigned scene reference raises here rather than being skipped.
ZavelEngine::AudioSource& AudioSourceOf(const SoundEffects::SourceRef& source) { return *Vantix::CheckNotNull(source.Get()); }
} // namespace

SoundEffects::SoundEffects()
{
    candidateTracks = Vantix::New<Vantix::List<int32_t>>();
    // The name serves as a dictionary key in ApplyAmbientVolume, which can run before PlayAmbient
    // has chosen a clip, so it must not be null.
    currentAmbientClipName = Vantix::Str("");
}

void SoundEffects::Start()
{
    ZavelEngine::Application::set_runInBackground(false);
    // The bus is optional: without it the component still starts but receives no messages.
    if (Vantix::Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->AddListener(get_gameObject());
    SetEffectsVolume(0);
    // This also sets the ambient base to 0, so a loop started before the settings arrive stays
    // silent whatever its table factor.
    SetAmbientVolume(0);
    SetMusicVolume(0);
    CacheClips();
}

// Builds a new dictionary on each call, so clips no longer in effectClips disappear from the
// cache. Without an array the cache is empty but not null; a null clip inside the array raises.
void SoundEffects::CacheClips()
{
    clipCache = Vantix::New<Vantix::Dictionary<Vantix::StringRef, ClipRef>>();
    for (int32_t i = 0; effectClips.Get() != nullptr && i < effectClips->Length(); ++i)
    {
        ClipRef clip = (*effectClips)[i];
        Vantix::StringRef name = Vantix::CheckNotNull(clip.Get())->get_name();
        if (!clipCache->ContainsKey(name))
            clipCache->Set(name, clip);
    }
}

// Returns null for an empty name, an unknown name, or a call made before CacheClips has run.
SoundEffects::ClipRef SoundEffects::GetClip(Vantix::StringRef clipName)
{
    ClipRef clip;
    if (System::String::IsNullOrEmpty(clipName.Get()) || clipCache.Get() == nullptr || !clipCache->TryGetValue(clipName, clip))
        return nullptr;
    return clip;
}

void SoundEffects::Play(Vantix::StringRef effectId, float volume)
{
    Vantix::Ref<SoundEffectEntry> entry = Entry(effectId);
    if (entry.Get() == nullptr)
        return;
    ClipRef clip = GetClip(entry->clip);
    if (clip.Get() == nullptr)
        return;
    // Zero is a real volume and only a negative one selects the table's. With 0.7 in the table, -1
    // plays at 0.7, 0 is silent and 1.5 is clamped to 1.
    const float chosen = volume >= 0 ? volume : entry->volume;
    AudioSourceOf(effectSource).PlayOneShot(clip, std::clamp(chosen, 0.0f, 1.0f));
}

// An unknown effect or clip has length 0, so a caller that waits for the sound to end does not
// wait at all.
float SoundEffects::GetClipLength(Vantix::StringRef effectId)
{
    Vantix::Ref<SoundEffectEntry> entry = Entry(effectId);
    ClipRef clip = entry.Get() != nullptr ? GetClip(entry->clip) : nullptr;
    return clip.Get() != nullptr ? clip->get_length() : 0.0f;
}

// Returns the table's value as it stands, without the clamping that Play applies and without
// checking that the clip exists.
float SoundEffects::GetEffectVolume(Vantix::StringRef effectId)
{
    Vantix::Ref<SoundEffectEntry> entry = Entry(effectId);
    return entry.Get() != nullptr ? entry->volume : 0.0f;
}

// ---- volumes -------------------------------------------------------------------------------

void SoundEffects::SetEffectsVolume(int32_t percent) { SetPercent(effectSource, percent); }

void SoundEffects::SetAmbientVolume(int32_t percent)
{
    SetPercent(ambientSource, percent);
    // Keeps the unscaled volume. ApplyAmbientVolume multiplies from this base each time, so
    // applying tables repeatedly does not compound their factors.
    ambientBaseVolume = ambientSource->get_volume();
}

void SoundEffects::SetMusicVolume(int32_t percent) { SetPercent(musicSource, percent); }

void SoundEffects::OnSoundVolume(int32_t percent)
{
    SetEffectsVolume(percent);
    SetAmbientVolume(percent);
}

void SoundEffects::OnMusicVolume(int32_t percent) { SetMusicVolume(percent); }

// An ambient loop started here gets table A first, but ApplySettings ends with table B, so B's
// factor is the one that remains.
void SoundEffects::OnGameStarted()
{
    if (!AudioSourceOf(ambientSource).get_isPlaying())
        PlayAmbient();
    ApplySettings();
}

void SoundEffects::ApplySettings()
{
    Vantix::Ref<SettingsFacade> settings = GameServices::Get()->GetSettings();
    const int32_t sound = settings->GetSoundVolume();
    SetEffectsVolume(sound);
    SetAmbientVolume(sound);
    SetMusicVolume(settings->GetMusicVolume());
    // Has to come after SetAmbientVolume, which puts the source back to the plain base. With sound
    // at 80 and a factor of 0.5, the base is 0.8 and the loop ends at 0.4.
    ApplyAmbientTableB();
}

// ---- music and ambience ----------------------------------------------------------------------

void SoundEffects::EnsureMusic()
{
    // A paused source does not count as playing, so without the paused test a pause would start
    // another track.
    if (musicEnabled && !paused && !AudioSourceOf(musicSource).get_isPlaying())
        PlayNextTrack();
}

void SoundEffects::PlayNextTrack()
{
    ZavelEngine::AudioSource& music = AudioSourceOf(musicSource);
    music.set_outputAudioMixerGroup(normalGroup);
    const int32_t count = Vantix::CheckNotNull(playlist.Get())->Length();
    int32_t index = 0;
    // The configured first track is used once, until something has played. After that the choice
    // is random, or index 0 when the playlist has a single track.
    if (firstTrackIndex != -1 && !hasPlayed)
        index = firstTrackIndex;
    else if (count >= 2)
    {
        // Never the track that just played.
        candidateTracks->Clear();
        for (int32_t i = 0; i < count; ++i)
            if (i != lastTrackIndex)
                candidateTracks->Add(i);
        // The upper bound is exclusive. With four tracks and track 2 played last, the candidates
        // are 0, 1 and 3, and a draw from 0 to 2 picks a position in that list, not a track
        // number.
        index = (*candidateTracks)[ZavelEngine::Random::RangeInt(0, candidateTracks->Count())];
    }
    lastTrackIndex = index;
    music.Stop();
    music.set_clip((*playlist)[index]);
    music.Play();
    // The new track is running, so a pause left from before must not keep EnsureMusic from
    // following it with another.
    paused = false;
    hasPlayed = true;
}

void SoundEffects::PlayAmbient()
{
    // An empty array means no ambience and leaves the source untouched; a missing array raises.
    if (Vantix::CheckNotNull(ambientClips.Get())->Length() == 0)
        return;
    ZavelEngine::AudioSource& ambient = AudioSourceOf(ambientSource);
    ambient.set_outputAudioMixerGroup(normalGroup);
    currentAmbientIndex = ZavelEngine::Random::RangeInt(0, ambientClips->Length());
    ClipRef clip = (*ambientClips)[currentAmbientIndex];
    // Set before the table is applied below, since the factor is looked up by this name; the old
    // name would give the previous loop's factor.
    currentAmbientClipName = Vantix::CheckNotNull(clip.Get())->get_name();
    ambient.Stop();
    ambient.set_clip(clip);
    ambient.set_loop(true);
    // Applied before Play so that the loop starts at its scaled volume instead of jumping to it.
    ApplyAmbientTableA();
    ambient.Play();
}

void SoundEffects::ApplyAmbientVolume(Vantix::DictionaryRef<Vantix::StringRef, float> table)
{
    Vantix::CheckNotNull(table.Get());
    ZavelEngine::AudioSource& ambient = AudioSourceOf(ambientSource);
    // The base goes in first, so a clip that the table does not list plays at the base and keeps
    // no factor from an earlier table. With a base of 0.6, a factor of 0.5 gives 0.3, and a factor
    // of 2 is clamped and gives 0.6.
    ambient.set_volume(ambientBaseVolume);
    float factor = 0;
    if (table->TryGetValue(currentAmbientClipName, factor))
        ambient.set_volume(ambientBaseVolume * std::clamp(factor, 0.0f, 1.0f));
}

void SoundEffects::ApplyAmbientTableA() { ApplyAmbientVolume(Vantix::CheckNotNull(AudioTable().Get())->ambientTableA); }
void SoundEffects::ApplyAmbientTableB() { ApplyAmbientVolume(Vantix::CheckNotNull(AudioTable().Get())->ambientTableB); }

// ---- pause and mix -----------------------------------------------------------------------------

void SoundEffects::PauseAll()
{
    for (const SourceRef* source : {&effectSource, &ambientSource, &musicSource})
        AudioSourceOf(*source).Pause();
    paused = true;
}

// Besides resuming, this puts all three sources on the normal mixer group, so a resume during slow
// motion also ends its sound routing.
void SoundEffects::ResumeAll()
{
    for (const SourceRef* source : {&effectSource, &ambientSource, &musicSource})
    {
        AudioSourceOf(*source).UnPause();
        (*source)->set_outputAudioMixerGroup(normalGroup);
    }
    paused = false;
}

void SoundEffects::SetPaused(bool value)
{
    if (value)
        PauseAll();
    else
        ResumeAll();
}

void SoundEffects::OnApplicationState(int32_t state)
{
    if (state == 0)
    {
        GameLog::Info(Vantix::Str("SoundEffects: audio restored, resuming"));
        ResumeAll();
    }
    else if (state == 1 || state == 2)
    {
        GameLog::Info(Vantix::Format("SoundEffects: audio state {0}, pausing", state));
        PauseAll();
    }
}

void SoundEffects::EnterSlowMotion()
{
    if (!AudioSourceOf(musicSource).get_isPlaying())
        return;
    // Routed before Play below, so the slow-motion effect itself goes through the slow-motion
    // group.
    AudioSourceOf(effectSource).set_outputAudioMixerGroup(slowMotionGroup);
    musicSource->set_outputAudioMixerGroup(slowMotionGroup);
    Play(Vantix::Str(kSlowMotionEffectId), -1.0f);
}

// Does not ask whether music is playing, since the track may have ended after EnterSlowMotion;
// setting the normal group again changes nothing. The ambient source is left alone because
// EnterSlowMotion never moved it.
void SoundEffects::LeaveSlowMotion()
{
    AudioSourceOf(effectSource).set_outputAudioMixerGroup(normalGroup);
    AudioSourceOf(musicSource).set_outputAudioMixerGroup(normalGroup);
}

// The search only decides whether a component is loaded; the object returned comes from the
// singleton, not from the search result.
Vantix::Ref<SoundEffects> SoundEffects::FindLoaded()
{
    Vantix::ArrayRef<Vantix::Ref<SoundEffects>> found = ZavelEngine::Object::FindObjectsOfType<SoundEffects>();
    return found.Get() != nullptr && found->Length() > 0 ? LazyComponentSingleton<SoundEffects>::GetInstance() : nullptr;
}

void SoundEffectPlayer::Play(Vantix::StringRef effectId) { LazyComponentSingleton<SoundEffects>::GetInstance()->Play(effectId, -1.0f); }
} // namespace Game

// Enters in the class metadata the handlers for volume, pause, resume and status requests, along
// with the ambient table methods. Methods such as EnsureMusic and EnterSlowMotion are not listed,
// so they are reached by direct calls.
VANTIX_DEFINE(Game::SoundEffects, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SoundEffects", Vantix::kTypePublic)
{
    VANTIX_METHOD(SetPaused);
    VANTIX_METHOD(OnSoundVolume);
    VANTIX_METHOD(OnMusicVolume);
    VANTIX_METHOD(OnGameStarted);
    VANTIX_METHOD(OnPlayAmbient);
    VANTIX_METHOD(ApplyAmbientTableA);
    VANTIX_METHOD(ApplyAmbientTableB);
    VANTIX_METHOD(OnPauseAudio);
    VANTIX_METHOD(OnResumeAudio);
    VANTIX_METHOD(OnRewardedVideoFinished);
    VANTIX_METHOD(OnRewardedVideoFailed);
    VANTIX_METHOD(OnPopupClosed);
    VANTIX_METHOD(OnAudioStatusChanged);
}
