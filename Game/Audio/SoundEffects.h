// The game's sound effects: plays effects by id from the audio table of the master data on one
// engine audio source, with the player's volume. Found by type in the loaded scenes.
#pragma once

#include "Managed/ZavelEngine/Audio/Audio.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
struct SoundEffects : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SoundEffects);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::AudioSource>, effectSource);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::AudioSource>, musicSource);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::AudioSource>, ambientSource);
    VANTIX_FIELD(Vantix::ArrayRef<Vantix::Ref<ZavelEngine::AudioClip>>, effectClips);
    VANTIX_FIELD(bool, paused) = false;
    VANTIX_FIELD((Vantix::DictionaryRef<Vantix::StringRef, Vantix::Ref<ZavelEngine::AudioClip>>), clipCache);

    void Start();
    // volume < 0: the table's volume. An unknown id or clip plays nothing.
    void Play(Vantix::StringRef effectId, float volume);
    Vantix::Ref<ZavelEngine::AudioClip> GetClip(Vantix::StringRef clipName);
    float GetClipLength(Vantix::StringRef effectId);
    float GetEffectVolume(Vantix::StringRef effectId);
    void SetEffectsVolume(int32_t percent);
    void SetAmbientVolume(int32_t percent);
    void SetMusicVolume(int32_t percent);
    void PauseAll();
    void ResumeAll();
    void SetPaused(bool value);

    // Fills the clip cache from the effect clips (the first clip of a name wins).
    void CacheClips();
};

// Plays an effect by id on the scene's sound effects with the table's volume.
struct SoundEffectPlayer
{
    static void Play(Vantix::StringRef effectId);
};
} // namespace Game
