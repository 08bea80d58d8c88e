/*
 * Turns a clip's stored settings into a kit sound and starts channels on it. A preloaded clip can
 * have its sound built by PostLoadThreaded and handed to the sound manager by PostLoadActivate;
 * otherwise ReloadSound calls CreateSound, which chooses between movie, resource, download and
 * script sources by looking at the legacy data. The static callbacks run on the kit's side: the
 * script ones find their clip through the sound's user data, the file ones find their download
 * through the sound's name. Queued sample bytes are shared between producer and reader under one
 * mutex.
 */
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/MovieAudioClip.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Audio/AudioCustomFilter.h"
#include "Runtime/Audio/AudioKitResult.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Thread.h"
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
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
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
    // Ogg Vorbis is a known type but is refused here, in line with InitStream, which rejects it
    // too.
    const AudioType t = GetAudioTypeFromExtension(extension);
    return t != kAudioTypeUnknown && t != kAudioTypeOGGVORBIS;
}

// ---------------------------------------------------------------------------------------------

SampleClip::SampleClip(MemLabelId label) : NamedObject(label), m_ModifiedClipsNode(this) {}

SampleClip::~SampleClip() = default;

void SampleClip::CleanupBeforeDelete()
{
    // Unlinks the node while the clip is still whole, so that no list is left pointing at a
    // deleted clip.
    m_ModifiedClipsNode.RemoveFromList();
    Super::CleanupBeforeDelete();
}

SoundHandle::LoadState SampleClip::GetLoadState() const
{
    if (IsAudioDisabled())
        return SoundHandle::kUnloaded;
    return m_Sound.GetLoadState();
}

// Adjusts the stored load type by channel count and length. A stereo clip of 0.3 s set to stream
// is kept compressed in memory instead, while one of 0.5 s still streams. With three or more
// channels, a non-PCM clip set to compressed in memory is streamed, and other settings stay as
// they are.
int SampleClip::EffectiveLoadType() const
{
    if (m_Channels < 3)
        return m_LoadType == kStreaming && m_Length < 0.5f ? kCompressedInMemory : m_LoadType;
    return m_LoadType == kCompressedInMemory && m_CompressionFormat != kAudioCompressionPCM ? kStreaming : m_LoadType;
}

uint32_t SampleClip::CalculateFMODMode() const
{
    const int format = m_CompressionFormat;
    // The two results differ just in the hardware or software flag; looping and 3D are requested
    // either way.
    uint32_t mode = (format == 4 || format == 5 || format == 8) ? (FMOD_LOOP_NORMAL | FMOD_3D | FMOD_HARDWARE)
                                                                : (FMOD_LOOP_NORMAL | FMOD_3D | FMOD_SOFTWARE);
    if (m_IsTrackerFormat)
    {
        // FMOD needs this flag to work out exact lengths and positions for tracker music. Tracker
        // clips also never get FMOD_NONBLOCKING, so their opening blocks even when background
        // loading is set.
        mode |= FMOD_ACCURATETIME;
        if (m_LoadInBackground)
            ErrorStringObject("At present background loading of tracked music files is not supported and will therefore block the system. Consider changing the load type of the AudioClip such that it is loaded when the scene is initialized.", GetInstanceID());
    }
    else if (m_LoadInBackground)
        mode |= FMOD_NONBLOCKING;
    // Uses the effective type, not m_LoadType, so a short streaming clip doesn't get
    // FMOD_CREATESTREAM. An unknown value adds no creation flag.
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
    // The stream test follows the effective load type through the computed mode, while the tracker
    // test reads the stored m_LoadType directly.
    if ((CalculateFMODMode() & FMOD_CREATESTREAM) != 0 || (m_IsTrackerFormat && m_LoadType == kCompressedInMemory))
        return 2;
    return 0;
}

void SampleClip::LoadSound()
{
    if (IsAudioDisabled() || GetSoundManager() == nullptr)
        return;
    // When this condition fails m_Sound is left as it was, so callers that need a fresh result
    // must release it first, as ReloadSound does.
    if ((m_PreloadAudioData || m_LoadedOnDemand) && m_Resource.HasSource())
        m_Sound = GetSoundManager()->GetHandle(m_Resource, m_SubsoundIndex, CalculateFMODMode(), CalculateSoundFlags(), this, false);
}

// Loads a clip that isn't preloaded. True means that the request was accepted or that audio is
// disabled, not that the sound is ready: GetLoadState tells that. A preloaded clip, or a second
// call without an unload between, returns false.
bool SampleClip::LoadAudioData()
{
    if (IsAudioDisabled())
        return true;
    if (m_PreloadAudioData || m_LoadedOnDemand)
        return false;
    // Must be set before LoadSound, which does nothing for a clip that is neither preloaded nor
    // marked as loaded on demand.
    m_LoadedOnDemand = true;
    LoadSound();
    if (SoundManager* manager = GetSoundManager())
        manager->RegisterModifiedClip(this);
    return true;
}

void SampleClip::ReleaseSound() { m_Sound.Release(); }

// Reverses LoadAudioData. Preloaded clips are refused with an error, and a clip that wasn't loaded
// on demand returns false without a message.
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
    // Read before the release below, since the warning concerns the state at the time of the call.
    // The unload goes ahead whether or not the warning is logged.
    const SoundHandle::LoadState state = m_Sound.GetLoadState();
    if (m_Sound.IsValid() && state != SoundHandle::kLoaded && state != SoundHandle::kFailed)
        ReportLogMessage("Dynamically unloading a sound that hasn't finished loading yet. If you see this message a lot, some scripts may be doing too many dynamic load/unload operations which will negatively affect performance.",
                         0, __FILE__, __LINE__, kLogModeScriptingWarning, GetInstanceID());
    // With the flag down, LoadSound ignores the clip, so CreateChannel can't bring the data back
    // by itself; LoadAudioData has to be called again.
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
    // A clip without a sound gets one more attempt here, under the same conditions as in
    // LoadSound.
    if (!m_Sound.IsValid())
        LoadSound();
    SoundChannel channel = m_Sound.CreateChannel(paused);
    // A start time of 0 means no delay. Otherwise the 64-bit DSP clock value is passed as two
    // 32-bit halves: 0x100000002 becomes high 1 and low 2.
    if (channel.IsValid() && startTime != 0)
        AUDIO_REPORT(channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, unsigned(startTime >> 32), unsigned(startTime)),
                     "channel->setDelay (FMOD_DELAYTYPE_DSPCLOCK_START, Zavel_HiWord(startTime), Zavel_LoWord(startTime))");
    return channel;
}

// ---------------------------------------------------------------------------------------------

AudioClip::AudioClip(MemLabelId label) : SampleClip(label) {}

AudioClip::~AudioClip()
{
    if (m_LegacyData != nullptr)
    {
        // The handle keeps the managed object reachable, so it has to be freed before the struct
        // that stores its number goes away.
        if (m_LegacyData->scriptObjectHandle != 0)
            rt_gchandle_free(m_LegacyData->scriptObjectHandle);
        delete m_LegacyData;
        m_LegacyData = nullptr;
    }
    // A prepared sound that was never integrated is released with the clip.
    if (m_PreparedSound != nullptr)
    {
        // The instance is destroyed in place and its memory returned to kMemAudio, in two steps,
        // rather than with delete.
        m_PreparedSound->~Instance();
        MemFree(m_PreparedSound, kMemAudio);
        m_PreparedSound = nullptr;
    }
}

void AudioClip::CleanupBeforeDelete()
{
    // The clip lets go of its sound before it gives up the movie and the download, which the
    // sound's callbacks read from.
    m_Sound.Release();
    // The field is emptied before the call, so anything that SetAudioClip runs in turn already
    // sees the clip without a movie.
    if (m_LegacyData != nullptr && m_LegacyData->movie != nullptr)
        std::exchange(m_LegacyData->movie, nullptr)->SetAudioClip(nullptr);
    if (m_LegacyData != nullptr && m_LegacyData->download != nullptr)
    {
        // The download's pointer back to this clip is cleared while the reference is still held;
        // after Release the download may no longer exist. This Release matches the AddRef in
        // InitStream.
        m_LegacyData->download->SetAudioClip(nullptr);
        m_LegacyData->download->Release();
        m_LegacyData->download = nullptr;
    }
    Super::CleanupBeforeDelete();
}

void AudioClip::PostLoadThreaded()
{
    // On the loading thread: only the kit sound is created; the manager's lists wait for the
    // main thread.
    if (IsAudioDisabled() || !m_PreloadAudioData || !m_Resource.HasSource() || m_PreparedSound != nullptr)
        return;
    // If creation fails, m_PreparedSound stays null and PostLoadActivate finds nothing to
    // integrate. The null check above keeps a second call from overwriting a sound that is still
    // waiting.
    SoundHandle::Instance* instance = nullptr;
    if (CreateSoundInstance(&instance, m_Resource.m_Source.c_str(), CalculateFMODMode(), this, m_Resource.m_Size, m_Resource.m_Offset, nullptr) == FMOD_OK)
        m_PreparedSound = instance;
}

void AudioClip::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // Without bit 2 in the mode the sound is created here and now. With it, the step is limited to
    // integrating what PostLoadThreaded prepared.
    if ((mode & 2) == 0)
    {
        ReloadSound();
        return;
    }
    if (m_PreparedSound != nullptr && GetSoundManager() != nullptr)
    {
        m_Sound = GetSoundManager()->IntegrateFMODSound(m_PreparedSound, m_Resource, CalculateSoundFlags(), m_SubsoundIndex, SoundHandle::kLoadingBase);
        // The manager has taken the instance over; clearing the pointer stops the destructor from
        // freeing it again.
        m_PreparedSound = nullptr;
    }
}

bool AudioClip::ReloadSound()
{
    // Release comes first because CreateSound can return m_Sound unchanged for a resource clip.
    // Without it, a reload that did nothing would hand back the old sound and count as a success.
    m_Sound.Release();
    m_Sound = CreateSound();
    return m_Sound.IsValid();
}

// Clips without legacy data report their stored length. For the others a movie gives 0, and a
// download or script clip asks the sound itself, so 2500 ms becomes 2.5 s and a missing sound
// gives 0.
float AudioClip::GetLength() const
{
    if (m_LegacyData == nullptr)
        return m_Length;
    if (m_LegacyData->movie != nullptr)
        return 0.0f;
    const SoundHandle::API* api = m_Sound.operator->();
    return api != nullptr ? api->GetLengthMS() * 0.001f : 0.0f;
}

AudioClip::LegacyData& AudioClip::CreateLegacyData()
{
    if (m_LegacyData == nullptr)
        m_LegacyData = new LegacyData();
    return *m_LegacyData;
}

namespace
{
Mutex& QueuedDataMutex()
{
    // One mutex serves the queues of all clips. As a function-local static it is built on first
    // use, which C++ makes thread-safe.
    static Mutex m;
    return m;
}

// The clip of a kit sound, through the sound's user data.
AudioClip* ClipOfSound(Sound* sound)
{
    void* user = nullptr;
    if (sound == nullptr || sound->getUserData(&user) != FMOD_OK)
        return nullptr;
    SoundHandle::Instance* instance = SoundUserDataGeneric::Get<SoundHandle::Instance>(user);
    // The downcast isn't checked at run time, so this helper is meant for sounds whose instance
    // belongs to an AudioClip.
    return instance != nullptr ? static_cast<AudioClip*>(instance->m_Clip) : nullptr;
}

// Attaches the calling thread to the managed runtime for the length of a scope. The main thread
// and threads already attached are left alone, and the destructor detaches just what this object
// attached, so an outer attachment survives.
struct ThreadAttachment
{
    RtThread* attached = nullptr;
    ThreadAttachment()
    {
        if (!Thread::CurrentThreadIsMainThread() && rt_thread_current() == nullptr)
            attached = rt_thread_attach(rt_get_root_domain());
    }
    ~ThreadAttachment()
    {
        if (attached != nullptr)
            rt_thread_detach(attached);
    }
};

void LogManagedException(RtObject* exception, int instanceID)
{
    // The message text belongs to the caller and is freed below, after it has been logged.
    char* message = rt_exception_get_message(exception);
    ReportLogMessage(message != nullptr ? message : "exception in an audio callback", 0, __FILE__, __LINE__, kLogModeScriptingException, instanceID);
    std::free(message);
}

// What a download-fed sound reads through: its position in the download.
struct DownloadReadHandle
{
    // A plain pointer without a reference of its own: the download must outlive the handle, and
    // the reference that keeps it is the clip's, taken in InitStream.
    AudioDownload* download;
    uint64_t position;
    // The estimate made at opening. It limits seeks; reads are limited by the bytes that have
    // arrived.
    uint64_t size;
};
} // namespace

bool AudioClip::GetQueuedAudioData(void* destination, unsigned byteCount)
{
    if (m_LegacyData == nullptr)
    {
        ErrorStringMsg("Trying to call %s on non-legacy AudioClip!", "bool AudioClip::GetQueuedAudioData(void **, unsigned int)");
        return false;
    }
    Mutex::AutoLock guard(QueuedDataMutex());
    dynamic_array<uint8_t>& q = m_LegacyData->queued;
    // All or nothing: a short queue leaves both the queue and the destination untouched. With 6000
    // bytes queued, a request for 4096 succeeds and leaves 1904, and the same request again fails.
    if (q.size() < byteCount)
        return false;
    std::memcpy(destination, q.data(), byteCount);
    // Removing from the front moves the remaining bytes down, so the cost grows with the amount
    // still queued.
    q.erase(q.begin(), q.begin() + byteCount);
    return true;
}

void AudioClip::QueueAudioData(const void* source, unsigned byteCount)
{
    if (m_LegacyData == nullptr || byteCount == 0)
        return;
    Mutex::AutoLock guard(QueuedDataMutex());
    dynamic_array<uint8_t>& q = m_LegacyData->queued;
    const size_t before = q.size();
    // The bytes already queued are kept and the new tail is left unset, because the copy below
    // fills all of it.
    q.resize_uninitialized(before + byteCount);
    std::memcpy(q.data() + before, source, byteCount);
}

bool AudioClip::InitStream(AudioDownload* download, bool stream, bool sample, int audioType)
{
    LegacyData& legacy = CreateLegacyData();
    // Without a download the call merely turns the clip into a legacy clip, ready for queued data.
    if (download == nullptr)
        return true;
    std::string extension;
    {
        const std::string url = download->GetUrl() != nullptr ? download->GetUrl() : "";
        // The query and fragment go first, as they may hold dots and slashes. For
        // "a.b/song.MP3?v=1.2" the path is "a.b/song.MP3" and the extension "mp3"; for "a.b/song"
        // the last dot lies before the slash, so there is none.
        const size_t query = url.find_first_of("?#");
        const std::string path = url.substr(0, query);
        const size_t dot = path.find_last_of('.');
        const size_t slash = path.find_last_of('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            extension = path.substr(dot + 1);
        for (char& c : extension)
            c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    // A type given by the caller wins; the extension is consulted just for 0, and if that fails
    // too the stream is refused.
    if (audioType == 0)
        audioType = GetAudioTypeFromExtension(extension.c_str());
    if (audioType == 0)
    {
        ErrorStringMsg("Unable to determine the audio type from the URL (%s) . Please specify the type.", download->GetUrl());
        return false;
    }
    if (stream && (audioType == kAudioTypeIT || audioType == kAudioTypeMOD || audioType == kAudioTypeS3M || audioType == kAudioTypeXM))
    {
        ErrorString("Tracker files (XM/IT/MOD/S3M) cannot be streamed in realtime but must be fully downloaded before they can play.");
        return false;
    }
    if (audioType == kAudioTypeOGGVORBIS)
    {
        ErrorStringMsg("Streaming of '%s' on this platform is not supported", extension.c_str());
        return false;
    }
    legacy.audioType = audioType;
    // The clip takes its own reference, given back in CleanupBeforeDelete. The checks above come
    // before this point, so a refused download is neither referenced nor linked to the clip.
    download->AddRef();
    download->SetAudioClip(this);
    legacy.download = download;
    legacy.externalSource = true;
    legacy.downloadStream = stream;
    legacy.downloadSample = sample;
    {
        Mutex::AutoLock guard(QueuedDataMutex());
        legacy.queued.reserve(65536);
    }
    // The result is ignored on purpose of the return value: a non-streamed download that is still
    // running yields no sound yet, InitStream still returns true, and ReloadSound has to be called
    // again once the data is complete.
    ReloadSound();
    return true;
}

bool AudioClip::InitScriptSound(int lengthSamples, int channels, int frequency, bool stream, void* managedObject, Vantix::RtMethod* readMethod,
                                Vantix::RtMethod* setPositionMethod)
{
    // Checked before anything is changed, so a refused call leaves the clip as it was. Both ends
    // of the ranges, 1 to 8 channels and 1000 to 192000 Hz, are accepted.
    if (lengthSamples <= 0 || channels < 1 || channels > 8 || frequency < 1000 || frequency > 192000)
        return false;
    LegacyData& legacy = CreateLegacyData();
    legacy.scriptSound = true;
    legacy.lengthSamples = lengthSamples;
    legacy.stream = stream;
    legacy.format = FMOD_SOUND_FORMAT_PCMFLOAT;
    legacy.audioType = FMOD_SOUND_TYPE_USER;
    // A repeated call replaces the managed object, and the earlier handle would otherwise keep the
    // old one alive.
    if (legacy.scriptObjectHandle != 0)
        rt_gchandle_free(legacy.scriptObjectHandle);
    legacy.scriptObjectHandle = managedObject != nullptr ? rt_gchandle_new(static_cast<RtObject*>(managedObject), 0) : 0;
    legacy.readMethod = readMethod;
    legacy.setPositionMethod = setPositionMethod;
    m_Channels = channels;
    m_Frequency = frequency;
    // The length counts samples per channel, so 88200 at 44100 Hz is 2 s whatever the channel
    // count.
    m_Length = float(lengthSamples) / float(frequency);
    return ReloadSound();
}

SoundHandle AudioClip::CreateSound()
{
    if (IsAudioDisabled() || GetSoundManager() == nullptr)
        return SoundHandle();
    LegacyData* legacy = m_LegacyData;
    // The order of the tests decides the source: a movie comes before a download, and a download
    // before a script. Legacy data with none of the three falls back to the clip's resource.
    if (legacy != nullptr && legacy->movie != nullptr)
        return CreateMovieSound();
    if (legacy == nullptr || (legacy->download == nullptr && !legacy->scriptSound))
    {
        LoadSound();
        return m_Sound;
    }
    if (legacy->download != nullptr)
    {
        if (!legacy->downloadStream && legacy->download->GetProgress() < 1.0f)
            return SoundHandle();
        // The kit opens the download through the stream callbacks; the name carries the download.
        char name[32];
        // StreamFileOpen parses this text back into the pointer, so the format must stay the same
        // in both places.
        std::snprintf(name, sizeof(name), "%p", static_cast<void*>(legacy->download));
        SoundHandle::Instance* instance = GetAudioManager().CreateSoundFromData(name, legacy->audioType, legacy->format, m_Frequency, m_Channels,
                                                                               legacy->downloadStream, legacy->downloadSample, this);
        if (instance == nullptr)
            return SoundHandle();
        return GetSoundManager()->GetHandleFromFMODSound(instance, 0, this);
    }
    // Script sound: the kit asks the script for samples through the read callback.
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof(info);
    info.suggestedsoundtype = FMOD_SOUND_TYPE(legacy->audioType);
    info.format = FMOD_SOUND_FORMAT(legacy->format);
    info.defaultfrequency = m_Frequency;
    info.numchannels = m_Channels;
    // Four bytes per float sample, multiplied in 64 bits so that long clips don't wrap before the
    // clamp. Two channels of 88200 samples give 705600 bytes.
    const uint64_t bytes = uint64_t(m_Channels) * uint64_t(legacy->lengthSamples) * 4u;
    info.length = unsigned(std::min<uint64_t>(bytes, 0xFFFFFFFEu));
    info.pcmreadcallback = ScriptPCMReadCallback;
    info.pcmsetposcallback = ScriptPCMSetPositionCallback;
    const uint32_t mode = legacy->stream ? 0x4D2u : 0x552u;
    // The manager writes the new sound into m_Sound, which is why the success path returns that
    // member.
    if (!AUDIO_REPORT(GetSoundManager()->CreateSoundInternal(GetName(), mode, &info, m_Sound, 0, this),
                      "GetSoundManager()->CreateSoundInternal (GetName(), mode, &exinfo, m_Sound, 0, this)"))
        return SoundHandle();
    return m_Sound;
}

FMOD_RESULT AudioClip::ScriptPCMReadCallback(Sound* sound, void* data, unsigned datalen)
{
    AudioClip* clip = ClipOfSound(sound);
    if (clip == nullptr)
        return FMOD_ERR_FILE_EOF;
    LegacyData* legacy = clip->m_LegacyData;
    if (legacy == nullptr)
    {
        ErrorStringMsg("Trying to call %s on non-legacy AudioClip!", "static FMOD_RESULT AudioClip::ScriptPCMReadCallback(FMOD_SOUND *, void *, unsigned int)");
        return FMOD_ERR_FILE_EOF;
    }
    // Needed before any managed call, as the kit may run this on a thread the runtime doesn't
    // know. Declared ahead of the lock guard, it is destroyed after it, so the lock is released
    // before the thread detaches.
    ThreadAttachment attachment;
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return FMOD_OK;
    AudioScriptBuffers& buffers = manager->GetFilterBuffers();
    // The sample array comes from the audio manager and is shared, so the lock covers the script
    // call and the copy; released earlier, another callback could overwrite the samples.
    Mutex::AutoLock guard(buffers.m_PCMLock);
    const uintptr_t floats = datalen / 4;
    RtArray* array = buffers.GetPCMArray(floats);
    float* samples = ManagedFloatData(array);
    void* object = legacy->scriptObjectHandle != 0 ? rt_gchandle_get_target(legacy->scriptObjectHandle) : nullptr;
    if (samples == nullptr || object == nullptr || legacy->readMethod == nullptr)
        return FMOD_OK;
    void* args[1] = {array};
    RtObject* exception = nullptr;
    // A script exception comes back through the last argument and is logged here, instead of
    // passing through the kit's own frames.
    rt_api_runtime_invoke(legacy->readMethod, object, args, &exception);
    if (exception != nullptr)
    {
        LogManagedException(exception, clip->GetInstanceID());
        return FMOD_OK;
    }
    // The array holds datalen / 4 floats: copy those, and clear what a length not divisible by
    // four leaves over.
    const size_t copied = size_t(floats) * 4;
    // For a datalen of 4098 the script fills 1024 floats, 4096 bytes are copied and the last 2 are
    // zeroed.
    std::memcpy(data, samples, copied);
    std::memset(static_cast<uint8_t*>(data) + copied, 0, datalen - copied);
    return FMOD_OK;
}

FMOD_RESULT AudioClip::ScriptPCMSetPositionCallback(Sound* sound, int, unsigned position, FMOD_TIMEUNIT)
{
    AudioClip* clip = ClipOfSound(sound);
    if (clip == nullptr)
        return FMOD_ERR_FILE_COULDNOTSEEK;
    LegacyData* legacy = clip->m_LegacyData;
    if (legacy == nullptr)
    {
        ErrorStringMsg("Trying to call %s on non-legacy AudioClip!", "static FMOD_RESULT AudioClip::ScriptPCMSetPositionCallback(FMOD_SOUND *, int, unsigned int, FMOD_TIMEUNIT)");
        return FMOD_ERR_FILE_COULDNOTSEEK;
    }
    ThreadAttachment attachment;
    void* object = legacy->scriptObjectHandle != 0 ? rt_gchandle_get_target(legacy->scriptObjectHandle) : nullptr;
    if (object == nullptr || legacy->setPositionMethod == nullptr)
        return FMOD_OK;
    // The runtime takes value arguments by address, so the position needs a local that lives until
    // the invoke returns.
    int32_t value = int32_t(position);
    void* args[1] = {&value};
    RtObject* exception = nullptr;
    rt_api_runtime_invoke(legacy->setPositionMethod, object, args, &exception);
    if (exception != nullptr)
        LogManagedException(exception, clip->GetInstanceID());
    return FMOD_OK;
}

FMOD_RESULT AudioClip::StreamFileOpen(const char* name, int, unsigned* filesize, void** handle, void**)
{
    if (name == nullptr || filesize == nullptr || handle == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    void* pointer = nullptr;
    if (std::sscanf(name, "%p", &pointer) != 1 || pointer == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    AudioDownload* download = static_cast<AudioDownload*>(pointer);
    // Size and progress are read under one lock so that they describe the same moment; the
    // estimate below divides one by the other.
    download->LockPartialData();
    const size_t received = download->GetPartialSize();
    const float progress = download->GetProgress();
    // The size is estimated from what arrived and the progress; no progress yet means no
    // estimate (the kit asks again later).
    if (received == 0 || !(progress > 0.0f))
    {
        download->UnlockPartialData();
        return FMOD_ERR_NOTREADY;
    }
    // With 250000 bytes at progress 0.25 the estimate is 1000000. Progress is capped at 1, and the
    // result at the largest 32-bit value because the kit takes an unsigned size.
    const double estimate = double(received) / double(std::min(progress, 1.0f));
    const uint64_t size = estimate >= 4294967295.0 ? 0xFFFFFFFFu : uint64_t(estimate);
    *filesize = unsigned(size);
    *handle = new DownloadReadHandle{download, 0, size};
    download->UnlockPartialData();
    return FMOD_OK;
}

FMOD_RESULT AudioClip::StreamFileClose(void* handle, void*)
{
    if (handle == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // Frees the read position alone; the download stays with the clip.
    delete static_cast<DownloadReadHandle*>(handle);
    return FMOD_OK;
}

FMOD_RESULT AudioClip::StreamFileRead(void* handle, void* buffer, unsigned size, unsigned* read, void*)
{
    if (handle == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    DownloadReadHandle* h = static_cast<DownloadReadHandle*>(handle);
    h->download->LockPartialData();
    const uint64_t arrived = h->download->GetPartialSize();
    // Guards the unsigned subtraction below, which would wrap to a huge count if the position were
    // ahead of the data.
    if (arrived < h->position)
    {
        h->download->UnlockPartialData();
        return FMOD_ERR_NOTREADY;
    }
    // With 1000 bytes arrived, position 900 and 256 requested, 100 bytes are copied, the position
    // becomes 1000 and the call returns end of file with 100 in read.
    const uint64_t count = std::min<uint64_t>(arrived - h->position, size);
    std::memcpy(buffer, h->download->GetPartialData() + h->position, size_t(count));
    h->position += count;
    h->download->UnlockPartialData();
    if (read != nullptr)
        *read = unsigned(count);
    return count < size ? FMOD_ERR_FILE_EOF : FMOD_OK;
}

FMOD_RESULT AudioClip::StreamFileSeek(void* handle, unsigned position, void*)
{
    if (handle == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    DownloadReadHandle* h = static_cast<DownloadReadHandle*>(handle);
    h->download->LockPartialData();
    const uint64_t arrived = h->download->GetPartialSize();
    h->download->UnlockPartialData();
    // A seek may go no further than the bytes received so far or the size estimated at opening. A
    // refused seek leaves the position unchanged.
    if (arrived < position || position > h->size)
        return FMOD_ERR_FILE_COULDNOTSEEK;
    h->position = position;
    return FMOD_OK;
}
