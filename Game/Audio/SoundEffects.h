// The game's one audio component: short effects by id from the audio table of the master data on
// the effect source, the music playlist on the music source and ambient loops on the ambient
// source, with the player's saved volumes. Music and effects switch to the slow-motion mixer
// group while the camera's slow motion runs. Found by type in the loaded scenes; it listens to
// the message bus for volume changes, pause and resume requests and the audio status.
#pragma once

#include "Game/Input/PointerState.h"
#include "Managed/ZavelEngine/Audio/Audio.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
struct SoundEffects : ZavelEngine::CodeBehaviour
{
    using ClipRef = Vantix::Ref<ZavelEngine::AudioClip>;
    using SourceRef = Vantix::Ref<ZavelEngine::AudioSource>;
    using GroupRef = Vantix::Ref<ZavelEngine::Audio::AudioMixerGroup>;

    VANTIX_OBJECT(SoundEffects);
    // Scene settings.
    VANTIX_FIELD(bool, musicEnabled) = true;
    VANTIX_FIELD(int32_t, firstTrackIndex) = 0; // -1: the first track is drawn at random too
    VANTIX_FIELD(Vantix::ArrayRef<ClipRef>, playlist);
    VANTIX_FIELD(SourceRef, effectSource);
    VANTIX_FIELD(SourceRef, musicSource);
    VANTIX_FIELD(SourceRef, ambientSource);
    VANTIX_FIELD(GroupRef, normalGroup);
    VANTIX_FIELD(GroupRef, slowMotionGroup);
    VANTIX_FIELD(Vantix::ArrayRef<ClipRef>, effectClips);
    VANTIX_FIELD(Vantix::ArrayRef<ClipRef>, ambientClips);
    // Run-time state.
    VANTIX_FIELD(bool, paused, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(int32_t, lastTrackIndex, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(Vantix::ListRef<int32_t>, candidateTracks, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, hasPlayed, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(int32_t, currentAmbientIndex, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(Vantix::StringRef, currentAmbientClipName, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, ambientBaseVolume, Vantix::kFieldNotSerialized) = 0.5f;
    VANTIX_FIELD((Vantix::DictionaryRef<Vantix::StringRef, ClipRef>), clipCache, Vantix::kFieldNotSerialized);

    // Played when the camera's slow motion starts.
    static constexpr const char* kSlowMotionEffectId = "slowMotion";

    SoundEffects();
    // Not in the background; listens to the bus; everything muted until the settings arrive;
    // the clip cache filled.
    void Start();

    // volume < 0: the table's volume; clamped to 0..1. An unknown id or clip plays nothing.
    void Play(Vantix::StringRef effectId, float volume);
    ClipRef GetClip(Vantix::StringRef clipName);
    float GetClipLength(Vantix::StringRef effectId);
    float GetEffectVolume(Vantix::StringRef effectId);

    // Percent 0..100; 0 also mutes the source.
    void SetEffectsVolume(int32_t percent);
    void SetAmbientVolume(int32_t percent);
    void SetMusicVolume(int32_t percent);
    // The bus's settings messages (SettingsService::kSoundVolumeMessage, kMusicVolumeMessage).
    void OnSoundVolume(int32_t percent);
    void OnMusicVolume(int32_t percent);
    // The saved volumes, then ambient table B.
    void ApplySettings();
    // The game state is loaded (GameRoot::kGameStartedMessage): the street's loop starts (unless
    // one plays already) and the saved volumes apply.
    void OnGameStarted();

    // Starts the next track when music is on and the source is neither playing nor paused.
    void EnsureMusic();
    void PlayNextTrack();
    void PlayAmbient();
    void OnPlayAmbient() { PlayAmbient(); }
    void ApplyAmbientVolume(Vantix::DictionaryRef<Vantix::StringRef, float> table);
    void ApplyAmbientTableA();
    void ApplyAmbientTableB();

    void PauseAll();
    void ResumeAll();
    void SetPaused(bool value);
    void OnPauseAudio() { PauseAll(); }
    // Four requests that each resume everything.
    void OnResumeAudio() { ResumeAll(); }
    void OnRewardedVideoFinished() { ResumeAll(); }
    void OnRewardedVideoFailed() { ResumeAll(); }
    void OnPopupClosed() { ResumeAll(); }
    // 0 resumes, 1 and 2 pause, anything else does nothing.
    void OnApplicationState(int32_t state);
    // The bus's audio status (AudioStatusReceiver::kStatusMessage).
    void OnAudioStatusChanged(AudioState state) { OnApplicationState(static_cast<int32_t>(state)); }

    // Only while music plays: music and effects on the slow-motion group, and its effect. The
    // camera controller calls these as its time scale drops below 1 and returns to 1.
    void EnterSlowMotion();
    void LeaveSlowMotion();

    // The loaded scenes' sound effects, or null where none is loaded (tools, tests, a scene on its
    // own): world objects play nothing there rather than failing.
    static Vantix::Ref<SoundEffects> FindLoaded();

    // Fills the clip cache from the effect clips (the first clip of a name wins).
    void CacheClips();
};

// Plays an effect by id on the scene's sound effects with the table's volume.
struct SoundEffectPlayer
{
    static void Play(Vantix::StringRef effectId);
};
} // namespace Game
