// Reference-counted handles on kit sounds, and the instances behind them.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Audio/sound/AudioList.h"
#include "Runtime/Audio/sound/SoundUserData.h"
#include "Runtime/Core/IO/AsyncReadManager.h"
#include "Runtime/Core/Utilities/WeakPtr.h"

namespace AudioKit { class Sound; }
class SampleClip;
class SoundChannel;
class SoundChannelInstance;
class SoundManager;

// Counts as a user of the sound: when the last handle goes, a loaded or failed instance is queued
// for disposal.
class SoundHandle
{
public:
    enum LoadState
    {
        kUnloaded = 0,
        kLoadingBase = 1,
        // The container is open and the chosen sound inside it is still being opened.
        kLoadingSubSound = 2,
        kLoaded = 3,
        kFailed = 4,
    };

    class Instance;
    typedef WeakPtr<Instance>::SharedData SharedData;

    // What a handle offers its holders.
    class API
    {
    public:
        explicit API(Instance* instance) : m_Instance(instance) {}
        LoadState GetLoadState() const;
        float GetLengthMS() const;
    private:
        Instance* m_Instance;
    };

    SoundHandle() = default;
    explicit SoundHandle(SharedData* data);
    SoundHandle(const SoundHandle& o);
    SoundHandle& operator=(const SoundHandle& o);
    ~SoundHandle();

    // The instance's view, or null when the handle is empty or the instance is gone.
    const API* operator->() const;
    Instance* GetInstance() const { return m_Data != nullptr ? m_Data->GetTarget() : nullptr; }
    bool IsValid() const { return GetInstance() != nullptr; }
    LoadState GetLoadState() const;
    // Empties this handle; calling it on an empty handle does nothing.
    void Release();
    SoundChannel CreateChannel(bool paused);
    SharedData* GetSharedData() const { return m_Data; }

    class Instance
    {
    public:
        static constexpr const char* kSoundUserDataTypeName = "SoundHandle::Instance";
        static uint32_t GetSoundUserDataTag();

        explicit Instance(SampleClip* clip);
        ~Instance();
        Instance(const Instance&) = delete;
        Instance& operator=(const Instance&) = delete;

        void UpdateLoadState();
        SoundChannel CreateChannel(SoundHandle& handle, bool paused);
        void ReleaseIfNotReferenced();
        void Dispose();
        // Includes the instance's own reference, so 1 means that no handle is left.
        int GetHandleRefCount() const { return m_HandleData != nullptr ? m_HandleData->GetRefCount() : 0; }

        // Places the instance in the manager's loading, loaded or disposed list.
        AudioListNode<Instance> m_ManagerNode;
        SoundUserDataGeneric m_UserData;
        int m_SubSoundIndex = -1;
        AudioList<SoundChannelInstance> m_ChannelList;
        // The container when m_Sound is a sound inside it; null when m_Sound is the whole sound.
        AudioKit::Sound* m_FSB = nullptr;
        AudioKit::Sound* m_Sound = nullptr;
        LoadState m_LoadState = kLoadingBase;
        uint32_t m_Mode = 0;
        SampleClip* m_Clip = nullptr;
        // Bit 0 lets GetHandle share the instance; bit 1 limits it to one playback, with copies
        // made for more.
        uint32_t m_Flags = 0;
        StreamedResource m_StreamedResource;
        // The members of m_ChannelList that still wait for a kit channel.
        AudioList<SoundChannelInstance> m_PendingChannels;
        // Ring of copies of the same sound. An instance alone points to itself, so the links are
        // never null.
        Instance* m_CopyNext = this;
        Instance* m_CopyPrev = this;
        // Number of manager updates spent in the loading list.
        int m_LoadingUpdates = 0;
        bool m_Disposed = false;
        SharedData* m_HandleData = nullptr;

        void LinkCopyAfter(Instance* copy);
        void UnlinkCopy();
    };

private:
    void Drop();
    SharedData* m_Data = nullptr;
    // Storage for what operator-> returns, so that pointer must not outlive the handle.
    mutable API m_API{nullptr};
};
