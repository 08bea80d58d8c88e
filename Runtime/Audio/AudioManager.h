// The audio subsystem's global manager: owns the kit system and its fixed channel-group tree,
// keeps the project's audio settings and the lists of pending and playing sources, listeners
// and mixers, and runs the audio steps of each frame. Main thread only, except the kit-facing
// callbacks noted below.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Audio/sound/AudioList.h"
#include "Runtime/Audio/sound/SoundHandle.h"
#include "Runtime/Objects/GameManager.h"

namespace Zavel { class Component; }
using Zavel::Component;
class AudioSource;
class AudioClip;
class SampleClip;
struct AudioEffectEntry;
struct AudioEffectState;
class AudioListener;
class AudioReverbZone;
class AudioMixer;
class SoundManager;
class AudioScriptBuffers;
struct Vector3f;

// The DSP clock effect units see: advanced on the mixer thread by the master unit.
struct DSPClockMirror
{
    std::atomic<uint64_t> clock{0};
    std::atomic<uint32_t> flags{0}; // bit 0: the manager has updated; bit 1: the player is paused
    std::atomic<int> sampleRate{0};
    int dspBufferSize = 0;
};
DSPClockMirror& GetDSPClockMirror();

// When a source or listener reads its position: decided on first use.
enum AudioUpdateMode
{
    kAudioUpdateUndecided = 0,
    kAudioUpdateFixed = 1,
    kAudioUpdateFrame = 2,
};
// Rigidbody's class id: what decides the update mode and where a source's velocity comes from.
enum { kAudioRigidbodyClassID = 54 };

class AudioManager : public GlobalGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(AudioManager, GlobalGameManager, 11)
public:
    explicit AudioManager(MemLabelId label);
    ~AudioManager() override;

    void SetDefaultValues() override;
    void CheckConsistency() override;
    void PostLoadActivate(int mode) override;
    void CleanupBeforeDelete() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // Per frame and per fixed step (the audio module calls these; the player loop drives it).
    void Update(float deltaTime);
    void FixedUpdate(float fixedDeltaTime);
    // 1 (fixed step) when the component's game object or any parent carries a rigidbody, else 2
    // (frame): a body moved by the physics has a position worth reading only after each step.
    static int UpdateModeFor(const Component& component);
    // The effect plug-in named by "m_SpatializerPlugin" among those offering a spatializer;
    // null when none is named or it is not loaded.
    AudioEffectEntry* FindSpatializer() const;
    void SetListenerPause(bool pause);
    void SetPlayerPause(bool pause);
    bool GetListenerPause() const { return m_ListenerPause; }
    bool SelectOutputDriver(const AudioKit::FMOD_GUID* id);
    void StoreOutputDeviceId(const AudioKit::FMOD_GUID* id);

    bool StartSoundSystem();
    void StopSoundSystem();
    void RestartSoundSystem();
    bool IsAudioDisabled() const { return m_DisableAudio; }

    AudioKit::System* GetFMODSystem() const { return m_FMODSystem; }
    AudioKit::ChannelGroup* GetChannelGroup_FMODMaster() const { return m_ChannelGroup_FMODMaster; }
    AudioKit::ChannelGroup* GetChannelGroup_FX_IgnoreVolume() const { return m_ChannelGroup_FX_IgnoreVol; }
    AudioKit::ChannelGroup* GetChannelGroup_FX_UseVolume() const { return m_ChannelGroup_FX_UseVol; }
    AudioKit::ChannelGroup* GetChannelGroup_NoFX_IgnoreVolume() const { return m_ChannelGroup_NoFX_IgnoreVol; }
    AudioKit::ChannelGroup* GetChannelGroup_NoFX_UseVolume() const { return m_ChannelGroup_NoFX_UseVol; }
    SoundManager* GetSoundManager() const { return m_SoundManager; }
    // Kit sounds over a clip's outside data. Both answer null without a system; a sound the kit
    // refuses is kept as the last error and not logged here (the clip decides what to report).
    // nameOrData is what the file callbacks open (a download's name); soundType an audio type.
    SoundHandle::Instance* CreateSoundFromData(const char* nameOrData, int soundType, int format, int frequency, int channels,
                                               bool isStream, bool isCompressedSample, SampleClip* owner);
    // An endless user stream read from the clip's movie; null when the clip plays no movie.
    SoundHandle::Instance* CreatePCMStreamSound(AudioClip& clip);
    // The managed arrays and locks of script filters and script-fed clips (made on first use).
    AudioScriptBuffers& GetFilterBuffers();

    uint64_t QueryDSPClock() const;
    int GetOutputSampleRate() const;
    bool IsSourcePaused(bool ignoreListenerPause) const;
    void QueueSourceStart(AudioSource& source, double startValue);
    void RegisterPlayingSource(AudioSource& source);
    void UnregisterSource(AudioSource& source);
    void CancelPendingStart(AudioSource& source);
    void RegisterReverbZone(AudioReverbZone& zone);
    size_t CountReverbZones() const { return m_ReverbZones.size(); }
    void RegisterListener(AudioListener& listener);
    void UnregisterListener(AudioListener& listener);
    AudioListener* GetFirstListener() const;
    void SetListenerAttributes(const Vector3f& position, const Vector3f& velocity, const Vector3f& forward, const Vector3f& up);
    void RerouteAll();
    void RegisterMixer(AudioMixer& mixer);
    void UnregisterMixer(AudioMixer& mixer);
    // Cleans up every registered mixer whose output group belongs to the given mixer.
    void CleanupMixersFeeding(AudioMixer& mixer);
    size_t CountPendingSources() const { return m_PendingSources.size(); }
    size_t CountPlayingSources() const { return m_PlayingSources.size(); }

    float GetVolume() const { return m_Volume; }
    void SetVolume(float volume);
    float GetRolloffScale() const { return m_RolloffScale; }
    const std::string& GetLastErrorString() const { return m_LastErrorString; }
    AudioKit::FMOD_RESULT GetLastError() const { return m_LastError; }
    // A clip sound the kit refused: kept as the last error, not logged (the clip reports it).
    void StoreKitError(AudioKit::FMOD_RESULT result);
    uint64_t GetPausedDSPTime() const { return m_PausedDSPTime; }
    int GetActiveSpeakerMode() const { return m_ActiveSpeakerMode; }

    // Serialized settings.
    float m_Volume = 1.0f;
    float m_RolloffScale = 1.0f;
    float m_DopplerFactor = 1.0f;
    int m_DefaultSpeakerMode = 2;
    int m_SampleRate = 0;
    int m_DSPBufferSize = 0;
    int m_VirtualVoiceCount = 512;
    int m_RealVoiceCount = 32;
    std::string m_SpatializerPlugin;
    bool m_DisableAudio = false;

private:
    bool OpenOutput();
    bool ReportResult(AudioKit::FMOD_RESULT result, const char* message);
    void RouteReverbThroughMaster();
    void StartPendingSources();
    void RefreshPauseState();
    void DeliverConfigurationChanged();
    void DeleteScriptBuffers();
    static AudioKit::FMOD_RESULT DeviceListChangedCallback(AudioKit::System* system, AudioKit::FMOD_SYSTEM_CALLBACKTYPE type, void*, void*);

    AudioKit::System* m_FMODSystem = nullptr;
    AudioKit::ChannelGroup* m_ChannelGroup_FMODMaster = nullptr;
    AudioKit::ChannelGroup* m_ChannelGroup_FX_IgnoreVol = nullptr;
    AudioKit::ChannelGroup* m_ChannelGroup_FX_UseVol = nullptr;
    AudioKit::ChannelGroup* m_ChannelGroup_NoFX_IgnoreVol = nullptr;
    AudioKit::ChannelGroup* m_ChannelGroup_NoFX_UseVol = nullptr;
    AudioKit::DSP* m_MasterDSP = nullptr;
    AudioEffectEntry* m_MasterEffect = nullptr; // the master unit's definition, wrapped
    int m_DriverSpeakerMode = 2;
    unsigned m_DriverCaps = 0;
    // The output settings the running system was started with.
    int m_ActiveSpeakerMode = 2;
    int m_ActiveSampleRate = 0;
    int m_ActiveDSPBufferSize = 0;
    int m_ActiveVirtualVoiceCount = 512;
    int m_ActiveRealVoiceCount = 32;
    float m_AppliedVolume = 1.0f;
    bool m_ListenerPause = false;
    bool m_PlayerPause = false;
    uint64_t m_PausedDSPTime = 0;
    uint64_t m_PauseStartDSPTime = 0;
    std::string m_LastErrorString;
    AudioKit::FMOD_RESULT m_LastError = AudioKit::FMOD_OK;
    SoundManager* m_SoundManager = nullptr;
    bool m_ConfigurationChangePending = false;
    bool m_DeviceWasChanged = false;
    bool m_ResetRequested = false;
    int m_ConfigurationDepth = 0;
    AudioKit::FMOD_GUID m_OutputDeviceId{};
    AudioScriptBuffers* m_ScriptBuffers = nullptr;

public:
    AudioList<AudioSource> m_PendingSources;
    AudioList<AudioSource> m_PlayingSources;
    AudioList<AudioListener> m_Listeners;
    AudioList<AudioMixer> m_Mixers;
    AudioList<AudioReverbZone> m_ReverbZones;
};

template<class TransferFunction> void AudioManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Volume, "m_Volume", 0x800);
    transfer.Transfer(m_RolloffScale, "Rolloff Scale");
    transfer.Transfer(m_DopplerFactor, "Doppler Factor");
    transfer.Transfer(m_DefaultSpeakerMode, "Default Speaker Mode");
    transfer.Transfer(m_SampleRate, "m_SampleRate");
    transfer.Transfer(m_DSPBufferSize, "m_DSPBufferSize");
    transfer.Transfer(m_VirtualVoiceCount, "m_VirtualVoiceCount");
    transfer.Transfer(m_RealVoiceCount, "m_RealVoiceCount");
    transfer.Transfer(m_SpatializerPlugin, "m_SpatializerPlugin");
    transfer.Transfer(m_DisableAudio, "m_DisableAudio");
    transfer.Align();
}

// The manager in slot 3 of the manager registry, or null.
AudioManager* GetAudioManagerPtr();
AudioManager& GetAudioManager();
AudioKit::System* GetFMODSystem();
// Whether audio calls are to do nothing (no manager, or audio disabled).
bool IsAudioDisabled();

// The managed side's configuration-changed message (AudioSettings.InvokeOnAudioConfigurationChanged);
// the scripting bindings install the handler.
typedef void (*AudioConfigurationChangedHandler)(bool deviceWasChanged);
void SetAudioConfigurationChangedHandler(AudioConfigurationChangedHandler handler);
void InvokeAudioConfigurationChanged(bool deviceWasChanged);

// 1 - (1 - a)^(1/t) with fast base-2 polynomials; 1 when t <= 0.
float SmoothingCoefficient(float a, float t);

// Kit-facing callbacks (memory, files, rolloff, the master unit).
void* AudioMemAlloc(unsigned size, unsigned type, const char* source);
void* AudioMemRealloc(void* ptr, unsigned size, unsigned type, const char* source);
void AudioMemFree(void* ptr, unsigned type, const char* source);
float RolloffCallback(AudioKit::Channel* channel, float distance);
int MasterDSPProcess(AudioEffectState* state, float* in, float* out, unsigned length, int inChannels, int outChannels);

// Queues the audio module's classes with the class registry (the build's registration list
// calls this at start-up, before the queued classes are registered).
void QueueAudioClassRegistrations();
