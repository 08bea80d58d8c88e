// Audio clip assets: the serialized description of a clip's sound data (where it lies in a
// resource file and how to open it) turned into a kit sound through the sound manager.
#pragma once

#include <atomic>
#include <cstdint>

#include "Runtime/Audio/sound/AudioList.h"
#include "Runtime/Audio/sound/SoundChannel.h"
#include "Runtime/Audio/sound/SoundHandle.h"
#include "Runtime/Objects/NamedObject.h"

enum AudioCompressionFormat
{
    kAudioCompressionPCM = 0,
    kAudioCompressionAAC = 7,
};

enum AudioLoadType
{
    kDecompressOnLoad = 0,
    kCompressedInMemory = 1,
    kStreaming = 2,
};

// The kit's sound type numbering.
enum AudioType
{
    kAudioTypeUnknown = 0,
    kAudioTypeIT = 10,
    kAudioTypeMOD = 12,
    kAudioTypeMPEG = 13,
    kAudioTypeOGGVORBIS = 14,
    kAudioTypeS3M = 17,
    kAudioTypeWAV = 20,
    kAudioTypeXM = 21,
};
AudioType GetAudioTypeFromExtension(const char* extension);
bool IsSupportedStreamAudioType(const char* extension);

class SampleClip : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(SampleClip, NamedObject, 271)
public:
    explicit SampleClip(MemLabelId label);
    ~SampleClip() override;
    void CleanupBeforeDelete() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    virtual SoundHandle::LoadState GetLoadState() const;
    bool LoadAudioData();
    void LoadSound();
    void ReleaseSound();
    bool UnloadAudioData();
    SoundChannel CreateChannel(bool paused, uint64_t startTime);
    uint32_t CalculateFMODMode() const;
    uint32_t CalculateSoundFlags() const;
    int EffectiveLoadType() const;

    int m_Frequency = 0;
    int m_Channels = 0;
    int m_BitsPerSample = 0;
    bool m_IsTrackerFormat = false;
    float m_Length = 0;
    int m_LoadType = kDecompressOnLoad;
    SoundHandle m_Sound;
    int m_SubsoundIndex = 0;
    bool m_PreloadAudioData = true;
    bool m_LoadInBackground = false;
    bool m_Legacy3D = false;
    StreamedResource m_Resource;
    int m_CompressionFormat = kAudioCompressionPCM;
    AudioListNode<SampleClip> m_ModifiedClipsNode;
    std::atomic<int> m_PlayCount{0};
    bool m_LoadedOnDemand = false;
};

class AudioClip : public SampleClip
{
    ZAVEL_DECLARE_OBJECT_CLASS(AudioClip, SampleClip, 83)
public:
    explicit AudioClip(MemLabelId label);
    ~AudioClip() override;
    void CleanupBeforeDelete() override;
    void PostLoadThreaded() override;
    void PostLoadActivate(int mode) override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    bool ReloadSound();
    SoundHandle CreateSound();
    float GetLength() const;
    bool HasPreparedSound() const { return m_PreparedSound != nullptr; }

private:
    SoundHandle::Instance* m_PreparedSound = nullptr;
};

template<class TransferFunction> void AudioClip::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_LoadType, "m_LoadType");
    transfer.Transfer(m_Channels, "m_Channels");
    transfer.Transfer(m_Frequency, "m_Frequency");
    transfer.Transfer(m_BitsPerSample, "m_BitsPerSample");
    transfer.Transfer(m_Length, "m_Length");
    transfer.Transfer(m_IsTrackerFormat, "m_IsTrackerFormat");
    transfer.Align();
    transfer.Transfer(m_SubsoundIndex, "m_SubsoundIndex");
    transfer.Transfer(m_PreloadAudioData, "m_PreloadAudioData");
    transfer.Transfer(m_LoadInBackground, "m_LoadInBackground");
    transfer.Transfer(m_Legacy3D, "m_Legacy3D");
    transfer.Align();
    transfer.Transfer(m_Resource, "m_Resource");
    transfer.Transfer(m_CompressionFormat, "m_CompressionFormat");
    transfer.Align();
}
