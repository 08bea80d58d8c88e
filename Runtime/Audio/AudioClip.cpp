#include "Runtime/Audio/AudioClip.h"

#include <cctype>
#include <cstring>
#include <string>

#include "Runtime/Audio/AudioKitResult.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/sound/SoundManager.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

using namespace AudioKit;

ZAVEL_IMPLEMENT_CLASS(SampleClip)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(SampleClip)
ZAVEL_IMPLEMENT_CLASS(AudioClip)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(AudioClip)

AudioType GetAudioTypeFromExtension(const char* extension)
{
    if (extension == nullptr)
        return kAudioTypeUnknown;
    std::string e(extension);
    for (char& c : e)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (e == "ogg") return kAudioTypeOGGVORBIS;
    if (e == "mp2" || e == "mp3") return kAudioTypeMPEG;
    if (e == "wav") return kAudioTypeWAV;
    if (e == "it") return kAudioTypeIT;
    if (e == "xm") return kAudioTypeXM;
    if (e == "s3m") return kAudioTypeS3M;
    if (e == "mod") return kAudioTypeMOD;
    return kAudioTypeUnknown;
}

bool IsSupportedStreamAudioType(const char* extension)
{
    const AudioType t = GetAudioTypeFromExtension(extension);
    return t != kAudioTypeUnknown && t != kAudioTypeOGGVORBIS;
}

// ---------------------------------------------------------------------------------------------

SampleClip::SampleClip(MemLabelId label) : NamedObject(label), m_ModifiedClipsNode(this) {}

SampleClip::~SampleClip() = default;

void SampleClip::CleanupBeforeDelete()
{
    m_ModifiedClipsNode.RemoveFromList();
    Super::CleanupBeforeDelete();
}

SoundHandle::LoadState SampleClip::GetLoadState() const
{
    if (IsAudioDisabled())
        return SoundHandle::kUnloaded;
    return m_Sound.GetLoadState();
}

int SampleClip::EffectiveLoadType() const
{
    if (m_Channels < 3)
        return m_LoadType == kStreaming && m_Length < 0.5f ? kCompressedInMemory : m_LoadType;
    return m_LoadType == kCompressedInMemory && m_CompressionFormat != kAudioCompressionPCM ? kStreaming : m_LoadType;
}

uint32_t SampleClip::CalculateFMODMode() const
{
    const int format = m_CompressionFormat;
    uint32_t mode = (format == 4 || format == 5 || format == 8) ? (FMOD_LOOP_NORMAL | FMOD_3D | FMOD_HARDWARE)
                                                                : (FMOD_LOOP_NORMAL | FMOD_3D | FMOD_SOFTWARE);
    if (m_IsTrackerFormat)
    {
        mode |= FMOD_ACCURATETIME;
        if (m_LoadInBackground)
            ErrorStringObject("At present background loading of tracked music files is not supported and will therefore block the system. Consider changing the load type of the AudioClip such that it is loaded when the scene is initialized.", GetInstanceID());
    }
    else if (m_LoadInBackground)
        mode |= FMOD_NONBLOCKING;
    switch (EffectiveLoadType())
    {
        case kStreaming: mode |= FMOD_CREATESTREAM; break;
        case kCompressedInMemory: mode |= FMOD_CREATECOMPRESSEDSAMPLE; break;
        case kDecompressOnLoad: mode |= FMOD_CREATESAMPLE; break;
        default: break;
    }
    return mode;
}

uint32_t SampleClip::CalculateSoundFlags() const
{
    if ((CalculateFMODMode() & FMOD_CREATESTREAM) != 0 || (m_IsTrackerFormat && m_LoadType == kCompressedInMemory))
        return 2;
    return 0;
}

void SampleClip::LoadSound()
{
    if (IsAudioDisabled() || GetSoundManager() == nullptr)
        return;
    if ((m_PreloadAudioData || m_LoadedOnDemand) && m_Resource.HasSource())
        m_Sound = GetSoundManager()->GetHandle(m_Resource, m_SubsoundIndex, CalculateFMODMode(), CalculateSoundFlags(), this, false);
}

bool SampleClip::LoadAudioData()
{
    if (IsAudioDisabled())
        return true;
    if (m_PreloadAudioData || m_LoadedOnDemand)
        return false;
    m_LoadedOnDemand = true;
    LoadSound();
    if (SoundManager* manager = GetSoundManager())
        manager->RegisterModifiedClip(this);
    return true;
}

void SampleClip::ReleaseSound() { m_Sound.Release(); }

bool SampleClip::UnloadAudioData()
{
    if (IsAudioDisabled())
        return true;
    if (m_PreloadAudioData)
    {
        ErrorStringObject("Currently only clips that are not pre-loaded can be unloaded via UnloadAudioData().", GetInstanceID());
        return false;
    }
    if (!m_LoadedOnDemand)
        return false;
    const SoundHandle::LoadState state = m_Sound.GetLoadState();
    if (m_Sound.IsValid() && state != SoundHandle::kLoaded && state != SoundHandle::kFailed)
        ReportLogMessage("Dynamically unloading a sound that hasn't finished loading yet. If you see this message a lot, some scripts may be doing too many dynamic load/unload operations which will negatively affect performance.",
                         0, __FILE__, __LINE__, kLogModeScriptingWarning, GetInstanceID());
    m_LoadedOnDemand = false;
    if (SoundManager* manager = GetSoundManager())
        manager->UnloadDynamicClip(this);
    m_Sound.Release();
    return true;
}

SoundChannel SampleClip::CreateChannel(bool paused, uint64_t startTime)
{
    if (IsAudioDisabled())
        return SoundChannel();
    if (!m_Sound.IsValid())
        LoadSound();
    SoundChannel channel = m_Sound.CreateChannel(paused);
    if (channel.IsValid() && startTime != 0)
        AUDIO_REPORT(channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, unsigned(startTime >> 32), unsigned(startTime)),
                     "channel->setDelay (FMOD_DELAYTYPE_DSPCLOCK_START, Zavel_HiWord(startTime), Zavel_LoWord(startTime))");
    return channel;
}

// ---------------------------------------------------------------------------------------------

AudioClip::AudioClip(MemLabelId label) : SampleClip(label) {}

AudioClip::~AudioClip()
{
    // A prepared sound that was never integrated is released with the clip.
    if (m_PreparedSound != nullptr)
    {
        m_PreparedSound->~Instance();
        MemFree(m_PreparedSound, kMemAudio);
        m_PreparedSound = nullptr;
    }
}

void AudioClip::CleanupBeforeDelete()
{
    m_Sound.Release();
    Super::CleanupBeforeDelete();
}

void AudioClip::PostLoadThreaded()
{
    // On the loading thread: only the kit sound is created; the manager's lists wait for the
    // main thread.
    if (IsAudioDisabled() || !m_PreloadAudioData || !m_Resource.HasSource() || m_PreparedSound != nullptr)
        return;
    SoundHandle::Instance* instance = nullptr;
    if (CreateSoundInstance(&instance, m_Resource.m_Source.c_str(), CalculateFMODMode(), this, m_Resource.m_Size, m_Resource.m_Offset, nullptr) == FMOD_OK)
        m_PreparedSound = instance;
}

void AudioClip::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    if ((mode & 2) == 0)
    {
        ReloadSound();
        return;
    }
    if (m_PreparedSound != nullptr && GetSoundManager() != nullptr)
    {
        m_Sound = GetSoundManager()->IntegrateFMODSound(m_PreparedSound, m_Resource, CalculateSoundFlags(), m_SubsoundIndex, SoundHandle::kLoadingBase);
        m_PreparedSound = nullptr;
    }
}

bool AudioClip::ReloadSound()
{
    m_Sound.Release();
    m_Sound = CreateSound();
    return m_Sound.IsValid();
}

SoundHandle AudioClip::CreateSound()
{
    LoadSound();
    return m_Sound;
}

float AudioClip::GetLength() const { return m_Length; }
