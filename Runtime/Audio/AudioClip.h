// Audio clip assets: the serialized description of a clip's sound data (where it lies in a
// resource file and how to open it) turned into a kit sound through the sound manager.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Platform/AudioKit/AudioKit.h"

#include "Runtime/Audio/sound/AudioList.h"
#include "Runtime/Audio/sound/SoundChannel.h"
#include "Runtime/Audio/sound/SoundHandle.h"
#include "Runtime/Core/Containers/dynamic_array.h"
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
    kAudioTypeRaw = 16,
    kAudioTypeS3M = 17,
    kAudioTypeWAV = 20,
    kAudioTypeXM = 21,
};
AudioType GetAudioTypeFromExtension(const char* extension);
bool IsSupportedStreamAudioType(const char* extension);

class AudioClip;
class AudioMovie;
namespace Vantix { struct RtMethod; }

// What a clip needs of the download that feeds it (the networking layer's download implements it).
class AudioDownload
{
public:
    virtual ~AudioDownload() = default;
    virtual const char* GetUrl() const = 0;
    virtual void LockPartialData() = 0;
    virtual void UnlockPartialData() = 0;
    virtual const uint8_t* GetPartialData() const = 0;
    virtual size_t GetPartialSize() const = 0;
    virtual float GetProgress() const = 0; // 0..1, 1 when finished
    virtual bool IsDone() const = 0;
    virtual void SetAudioClip(AudioClip* clip) = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
};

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

    // Clips fed by a download or by script callbacks.
    struct LegacyData
    {
        int audioType = 0;
        int format = 0; // kit sample format of script data
        dynamic_array<uint8_t> queued{kMemAudioData};
        bool scriptSound = false;
        int lengthSamples = 0;
        bool stream = true;
        AudioDownload* download = nullptr;
        bool externalSource = false;
        // The clip's managed object and the methods its sample callbacks call.
        uint32_t scriptObjectHandle = 0;
        Vantix::RtMethod* readMethod = nullptr;
        Vantix::RtMethod* setPositionMethod = nullptr;
        bool downloadStream = false;
        bool downloadSample = false;
        AudioMovie* movie = nullptr; // not owned; feeds `queued` (MovieAudioClip.h)
    };
    LegacyData& CreateLegacyData();
    LegacyData* GetLegacyData() const { return m_LegacyData; }
    bool InitStream(AudioDownload* download, bool stream, bool sample, int audioType);
    // A clip whose samples a script produces (managed object kept through a GC handle).
    bool InitScriptSound(int lengthSamples, int channels, int frequency, bool stream, void* managedObject,
                         Vantix::RtMethod* readMethod, Vantix::RtMethod* setPositionMethod);
    bool GetQueuedAudioData(void* destination, unsigned byteCount);
    // Appends samples for the read callbacks (under the queued-data lock).
    void QueueAudioData(const void* source, unsigned byteCount);
    // A clip whose samples a movie's audio track queues, in the movie sound's format
    // (MovieAudioClip.h).
    bool InitMovie(AudioMovie* movie);
    AudioMovie* GetMovie() const;
    // The movie goes away: the clip stops reading it (its sound is released).
    void DetachMovie(AudioMovie* movie);
    static AudioKit::FMOD_RESULT moviepcmread(AudioKit::Sound* sound, void* data, unsigned datalen);

    static AudioKit::FMOD_RESULT ScriptPCMReadCallback(AudioKit::Sound* sound, void* data, unsigned datalen);
    static AudioKit::FMOD_RESULT ScriptPCMSetPositionCallback(AudioKit::Sound* sound, int subsound, unsigned position, AudioKit::FMOD_TIMEUNIT type);
    static AudioKit::FMOD_RESULT StreamFileOpen(const char* name, int unicode, unsigned* filesize, void** handle, void** userdata);
    static AudioKit::FMOD_RESULT StreamFileClose(void* handle, void* userdata);
    static AudioKit::FMOD_RESULT StreamFileRead(void* handle, void* buffer, unsigned size, unsigned* read, void* userdata);
    static AudioKit::FMOD_RESULT StreamFileSeek(void* handle, unsigned position, void* userdata);

private:
    SoundHandle CreateMovieSound();
    SoundHandle::Instance* m_PreparedSound = nullptr;
    LegacyData* m_LegacyData = nullptr;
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
