// One playback of one sound. The instance exists before its kit channel does: it buffers every
// parameter set while it waits and applies them in one fixed order once the channel is attached.
#pragma once

#include <atomic>
#include <cstdint>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Audio/sound/AudioList.h"
#include "Runtime/Audio/sound/SoundHandle.h"
#include "Runtime/Audio/sound/SoundUserData.h"
#include "Runtime/Core/Utilities/WeakPtr.h"

class AudioSource;

class SoundChannelSharedDefs
{
};

// The record behind a playback. Handles do not own it: it is destroyed by the END callback, by the
// destructor of its sound, or by CreateChannel when the kit refuses to play it.
class SoundChannelInstance : public SoundChannelSharedDefs
{
public:
    static constexpr const char* kSoundUserDataTypeName = "SoundChannelInstance";
    static uint32_t GetSoundUserDataTag();
    typedef AudioKit::FMOD_RESULT FMOD_RESULT;

    // Pairs each parameter with a pending mark. The value stays after it has been sent, which is
    // how getDelay can answer without the kit.
    struct ParameterBuffer
    {
        AudioKit::FMOD_VECTOR pos{0, 0, 0}, vel{0, 0, 0};
        float dopplerlevel = 0, minDist = 0, maxDist = 0, panlevel = 0, spread = 0, pan = 0;
        AudioKit::ChannelGroup* group = nullptr;
        // One slot for each delay type, with the 64-bit clock value split into a high and a low
        // half.
        unsigned delayhi[AudioKit::FMOD_DELAYTYPE_MAX] = {};
        unsigned delaylo[AudioKit::FMOD_DELAYTYPE_MAX] = {};
        unsigned position_pcm = 0;
        int priority = 0;
        AudioKit::FMOD_REVERB_CHANNELPROPERTIES reverbproperties{0, 0, 0, nullptr};
        bool mute = false;
        bool loop = false;
        // Pending marks.
        bool posPending = false, velPending = false, dopplerPending = false, minDistPending = false, maxDistPending = false;
        bool panlevelPending = false, spreadPending = false, groupPending = false, panPending = false, positionPending = false;
        bool priorityPending = false, reverbPending = false, mutePending = false, loopPending = false;
        bool delayhiPending[AudioKit::FMOD_DELAYTYPE_MAX] = {};
        bool delayloPending[AudioKit::FMOD_DELAYTYPE_MAX] = {};
        // Must be true whenever another mark is set, because Apply returns at once when it is
        // false.
        bool anyPending = false;
        void Apply(AudioKit::Channel* channel);
    };

    SoundChannelInstance(const SoundHandle& sound, bool paused);
    ~SoundChannelInstance();
    // Copying is ruled out because the list nodes, the user data and the shared data hold this
    // object's address.
    SoundChannelInstance(const SoundChannelInstance&) = delete;
    SoundChannelInstance& operator=(const SoundChannelInstance&) = delete;

    FMOD_RESULT set3DAttributes(const AudioKit::FMOD_VECTOR* pos, const AudioKit::FMOD_VECTOR* vel);
    FMOD_RESULT set3DDopplerLevel(float level);
    FMOD_RESULT set3DMinMaxDistance(float minDist, float maxDist);
    FMOD_RESULT set3DPanLevel(float level);
    FMOD_RESULT set3DSpread(float spread);
    FMOD_RESULT setChannelGroup(AudioKit::ChannelGroup* group);
    FMOD_RESULT setDelay(AudioKit::FMOD_DELAYTYPE type, unsigned hi, unsigned lo);
    FMOD_RESULT setPan(float pan);
    FMOD_RESULT setPriority(int priority);
    FMOD_RESULT setReverbProperties(const AudioKit::FMOD_REVERB_CHANNELPROPERTIES* props);
    FMOD_RESULT setMute(bool mute);
    FMOD_RESULT SetLoop(bool loop);
    FMOD_RESULT SetPositionPCM(unsigned samples);
    FMOD_RESULT getDelay(AudioKit::FMOD_DELAYTYPE type, unsigned* hi, unsigned* lo);
    FMOD_RESULT getReverbProperties(AudioKit::FMOD_REVERB_CHANNELPROPERTIES* props);
    FMOD_RESULT isPlaying(bool* playing);

    void UpdateVolume();
    void UpdatePitch();
    void UpdatePauseState();
    void SetFMODChannel(AudioKit::Channel* channel);
    // Safe to repeat: sent marks are cleared, while volume, pitch and pause are simply set again.
    void ApplyBufferedParameters();
    // The instance may be gone when this returns, so reach it again through a handle and not
    // through a kept pointer.
    void Stop();
    void Update();
    static AudioKit::FMOD_RESULT FMODChannelCallback(AudioKit::Channel* channel, AudioKit::FMOD_CHANNEL_CALLBACKTYPE type, void*, void*);

    AudioKit::Channel* GetFMODChannel() const { return m_FMODChannel; }
    // True from the time the channel is queued until the kit starts it or a requested stop is
    // noticed by SoundManager::Update.
    bool IsPending() const { return m_PendingNode.IsInList(); }
    WeakPtr<SoundChannelInstance>::SharedData* GetSharedData() const { return m_ChannelData; }

    ParameterBuffer m_Buffer;
    SoundUserDataGeneric m_UserData;
    // Null before the kit channel is attached and again once it has ended; the setters choose
    // between buffering and sending by this.
    AudioKit::Channel* m_FMODChannel = nullptr;
    // Keeps the sound referenced for as long as the playback exists.
    SoundHandle m_SoundHandle;
    // Links into the sound's m_ChannelList, which holds both waiting and attached channels.
    AudioListNode<SoundChannelInstance> m_ChannelListNode;
    AudioListNode<SoundChannelInstance> m_PendingNode;
    AudioListNode<SoundChannelInstance> m_AllChannelsNode;
    float m_SourceVolume = 1.0f;
    float m_OneShotVolume = 1.0f;
    float m_Pitch = 1.0f;
    // The rate read from the kit channel on attachment; UpdatePitch scales it.
    float m_BaseFrequency = 1.0f;
    bool m_Paused = false;
    // Set by Stop on a waiting channel; SoundManager::Update then drops it from the pending list
    // instead of starting it.
    bool m_StopRequested = false;
    // Cleared before the owner is notified, so one end gives one ChannelStopped call.
    AudioSource* m_Owner = nullptr;
    uint32_t m_Flags = 0; // bit 0: the one-shot scale applies
    // The owner's distance attenuation, computed on the main thread; the kit's rolloff callback
    // reads only this on the mixer thread.
    std::atomic<float> m_RolloffGain{1.0f};
    // Holds one reference of its own from construction to destruction, so the handles' target can
    // be cleared at the end.
    WeakPtr<SoundChannelInstance>::SharedData* m_ChannelData = nullptr;

    bool IsOneShot() const { return (m_Flags & 1) != 0; }
    // Changes bit 0 alone: flags of 6 become 7 when set and go back to 6 when cleared.
    void SetOneShot(bool v) { m_Flags = v ? (m_Flags | 1) : (m_Flags & ~1u); }
};

// A weak, reference-counted handle. It turns invalid by itself when the playback ends and does not
// keep it alive.
class SoundChannel
{
public:
    typedef WeakPtr<SoundChannelInstance>::SharedData SharedData;
    SoundChannel() = default;
    explicit SoundChannel(SharedData* data);
    SoundChannel(const SoundChannel& o);
    SoundChannel& operator=(const SoundChannel& o);
    ~SoundChannel();

    static SoundChannel Create(const SoundHandle& sound, bool paused);
    SoundChannelInstance* operator->() const;
    SoundChannelInstance* GetInstance() const { return m_Data != nullptr ? m_Data->GetTarget() : nullptr; }
    bool IsValid() const { return GetInstance() != nullptr; }
    SharedData* GetSharedData() const { return m_Data; }
    // Compares identity, so two empty handles are equal, and handles on the same ended playback
    // remain equal.
    bool operator==(const SoundChannel& o) const { return m_Data == o.m_Data; }

private:
    SharedData* m_Data = nullptr;
};
