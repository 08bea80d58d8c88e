// Owns every kit sound the engine creates for clips: opens them from streamed resources,
// follows their non-blocking opening once per frame, and releases them when nothing refers to
// them. Main thread only.
#pragma once

#include <cstdint>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Audio/sound/AudioList.h"
#include "Runtime/Audio/sound/SoundHandle.h"

class SampleClip;

struct SoundStats
{
    int loading = 0;
    int loaded = 0;
    int disposed = 0;
    int disposedWhileLoading = 0;
};

// Creates a kit sound (on any thread: it touches no list of the manager).
AudioKit::FMOD_RESULT CreateSoundInstance(SoundHandle::Instance** out, const char* name, uint32_t mode, SampleClip* clip,
                                          uint64_t size, uint64_t offset, AudioKit::FMOD_CREATESOUNDEXINFO* info);
AudioKit::Sound* GetSubSound(AudioKit::Sound* sound, int index);
void ApplyAACLoopPoints(SampleClip* clip, AudioKit::Sound* sound);

class SoundManager
{
public:
    SoundManager();
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    SoundHandle GetHandle(const StreamedResource& resource, int subSoundIndex, uint32_t mode, uint32_t flags, SampleClip* clip, bool forceNew);
    SoundHandle IntegrateFMODSound(SoundHandle::Instance* instance, const StreamedResource& resource, uint32_t flags, int subSoundIndex, SoundHandle::LoadState state);
    SoundHandle GetHandleFromFMODSound(SoundHandle::Instance* instance, uint32_t flags, SampleClip* clip);
    AudioKit::FMOD_RESULT CreateSoundInternal(const char* name, uint32_t mode, AudioKit::FMOD_CREATESOUNDEXINFO* info, SoundHandle& handle, uint32_t flags, SampleClip* clip);
    void DisposeSound(SoundHandle::Instance* instance);
    void DynamicUnload(SoundHandle::Instance* instance);
    void UpdateChannels();
    void Update();
    void FlushDisposedSounds();
    void RegisterModifiedClip(SampleClip* clip);
    void UnloadDynamicClip(SampleClip* clip);
    void OnExitPlayMode();
    // Raised from the engine's exit-play-mode list (registered while the manager exists).
    static void OnExitPlayModeStatic();

    const SoundStats& GetStats() const { return m_SoundStats; }
    size_t CountLoading() const { return m_LoadingSounds.size(); }
    size_t CountLoaded() const { return m_LoadedSounds.size(); }
    size_t CountDisposed() const { return m_DisposedSounds.size(); }
    size_t CountChannels() const { return m_AllChannels.size(); }

    AudioList<SoundChannelInstance> m_AllChannels;
    AudioList<SoundHandle::Instance> m_LoadingSounds;
    AudioList<SoundHandle::Instance> m_LoadedSounds;
    AudioList<SoundHandle::Instance> m_DisposedSounds;
    SoundStats m_SoundStats;
    AudioList<SampleClip> m_ModifiedClips;

private:
    void StartPendingChannel(SoundHandle::Instance* instance, SoundChannelInstance* channel);
    void DestroyInstance(SoundHandle::Instance* instance);
};

SoundManager* GetSoundManager();
